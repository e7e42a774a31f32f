// Builds the unit panels' draw lists from arbitrary unit records, command buttons and a
// window place on a GL-free root: every quad lies in the list's rectangle, a hit is a listed
// cell or -1, and the hovered command's block stays consistent. The information windows draw
// the first selected record; the whole input is also a unit message (kind 34) and a player
// block (kind 64) for the messages window and the player panels.
//
// Input: f32 x, f32 y, f32 width, f32 height, i32 cell size, i8 columns, i32 first row,
// i32 mouse x, i32 mouse y, i32 hovered button, u8 button count (each u8 available, u8 flags,
// u16 kind mask, u8 hot key); then records: u16 id, u16 type, u16 health, u16 x, u8 level,
// u8 owner, u8 second player, u16 status, u8 selected, u8 speed step, u8 order code,
// u8 weapon, u32 age, u16 remaining, u16 duration.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <vector>

#include "bytes/ByteReader.h"
#include "interface/InterfaceRoot.h"
#include "panels/PlayerPanels.h"
#include "panels/UnitInfoPanels.h"
#include "panels/UnitMessages.h"
#include "panels/UnitPanelControls.h"
#include "panels/UnitPanelLists.h"
#include "session/LocalPlayerState.h"
#include "world/UnitTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader r(data, size);
  const float x = r.F32(), y = r.F32(), width = r.F32(), height = r.F32();
  const int32_t cellSize = r.I32();
  const int8_t columns = static_cast<int8_t>(r.U8());
  const int32_t firstRow = r.I32(), mouseX = r.I32(), mouseY = r.I32(), hovered = r.I32();
  const uint8_t buttonCount = r.U8();
  if (!r.Ok()) return 0;
  static InterfaceRoot root(400, 300, "fuzz.skn", 0, 0, 1.0f, 700);
  static world::UnitTable units(32, 32, 2, 2, nullptr, nullptr, ScenarioSetupBlock{});
  LocalPlayerState player(2, 0);
  std::vector<uint16_t> placed;
  root.inGame = true;
  root.localPlayer = &player;
  root.commandLinks.units = &units;
  root.mouseX = mouseX;
  root.mouseY = mouseY;
  root.commandSet = commands::CommandSet{};
  for (uint8_t i = 0; i < buttonCount && r.Ok(); ++i) {
    commands::CommandButton b;
    b.available = r.U8();
    b.flags = r.U8();
    b.kindMask = r.U16();
    b.hotKey = r.U8();
    root.commandSet.buttons.push_back(b);
  }
  root.commandSet.types.resize(4);
  root.commandSet.types[1] = std::make_unique<TypeCommandTable>();
  root.commandSet.types[1]->definitions[0].button = 1;
  root.commandSet.types[1]->definitions[0].name = "Go";
  while (r.Ok()) {
    const uint16_t id = r.U16();
    world::UnitRecord u;
    u.type = r.U16();
    u.health = r.U16();
    u.x = r.U16();
    u.level = r.U8();
    u.owner = r.U8();
    u.secondPlayer = r.U8();
    u.status = r.U16();
    const uint8_t selected = r.U8();
    u.speedStep = r.U8();
    u.orderCode = r.U8();
    u.weapon = r.U8();
    u.age = r.U32();
    u.motion.remaining = r.U16();
    u.motion.duration = r.U16();
    if (!r.Ok()) break;
    u.present = true;
    units.PlaceRecord(id, u);
    placed.push_back(id);
    if (selected & 1) player.AddToSelection(id);
  }

  panels::PanelDrawList list;
  panels::UI_SelectedUnits selectedList(root, cellSize, columns);
  panels::UI_CarriedUnits carriedList(root, cellSize, columns);
  for (panels::UI_UnitList* l : {static_cast<panels::UI_UnitList*>(&selectedList),
                                 static_cast<panels::UI_UnitList*>(&carriedList)}) {
    l->firstRow = firstRow;
    l->BuildDrawList(x, y, width, height, list);
    const int32_t cell = l->CellAtMouse();
    if (cell < -1 || cell >= l->unitCount) std::abort();
  }
  const panels::ControlGrid grid = panels::ControlGridLayout(width, height, 16.0f);
  const std::vector<uint32_t> shown = panels::GridButtons(root.commandSet.buttons);
  const int32_t b = panels::GridButtonAt(grid, shown, 0.5, 0.5, width, height);
  if (b < -1 || (b >= 0 && static_cast<size_t>(b) >= root.commandSet.buttons.size())) std::abort();
  panels::GatherHoveredCommandInfo(root, hovered, false);
  const commands::HoveredCommandInfo& info = root.hoveredCommand;
  for (size_t k = 0; k < 4; ++k)
    if (info.requirementCounts[k] < 0 || info.requirementCounts[k] > player.SelectionCount()) std::abort();
  // The information windows over the first selected unit.
  panels::UI_UnitInfo unitInfo(root);
  panels::UI_UnitGauges gauges(root);
  panels::UI_UnitDetailedInfo details(root);
  panels::UI_UnitDescription description(root);
  for (panels::UI_UnitInfoBase* w : std::initializer_list<panels::UI_UnitInfoBase*>{&unitInfo, &gauges, &details, &description}) {
    w->fixedFontHeight = static_cast<float>(cellSize & 0x1F);
    w->BuildDrawList(x, y, width, height, list);
  }
  panels::UnitFacts facts;
  if (panels::GatherUnitFacts(root, facts)) {
    for (const auto& line : panels::DetailedLines(facts))
      if (line.size() > 127) std::abort();
  }
  // The input as a unit message and as a player block.
  panels::UI_UnitMessages messages(root, static_cast<uint32_t>(firstRow), columns);
  messages.fixedFontHeight = static_cast<float>(cellSize & 0x1F);
  const std::span<const uint8_t> all(data, size);
  messages.AddPayload(all);
  messages.AddPayload(all.subspan(std::min<size_t>(size, 20)));
  messages.BuildDrawList(x, y, width, height, list);
  for (int32_t i = 0; i < messages.Count(); ++i)
    if (messages.Text(i).size() > panels::UI_UnitMessages::kMaxText) std::abort();
  if (messages.Count() >= messages.Capacity()) std::abort();
  bool paused = false;
  player.ApplyPlayerUpdate(all, 0.0, paused);
  panels::UI_Resources resources(root);
  panels::UI_ChronoEnergy chrono(root);
  panels::UI_Allies allies(root);
  allies.fixedLineHeight = static_cast<float>(cellSize & 0x1F);
  resources.BuildDrawList(x, y, width, height, list);
  chrono.BuildDrawList(x, y, width, height, list);
  allies.BuildDrawList(x, y, width, height, list);
  if (allies.RowAtMouse() < -1) std::abort();
  for (uint32_t p = 0; p < LocalPlayerState::kPlayers; ++p) (void)panels::AlliesLine(player, p);
  for (uint16_t id : placed) units.Record(id) = world::UnitRecord{};
  root.localPlayer = nullptr;
  root.commandLinks.units = nullptr;
  return 0;
}
