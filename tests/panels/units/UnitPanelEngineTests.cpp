// The orders window, the selected units list, the unit messages and the unit information
// windows, drawn in a live root over a real Tidewarden on the demo: a click on a list cell
// selects that unit alone, a click on Stop's cell stops it (its order code in the unit table
// becomes Stop), a unit message (kind 34 through the program's outlet) shows its text and a
// click on its line selects its unit alone. The drawn panels are kept as a picture. On a copy
// of the demo whose units' script makes one of them speak, the engine's own kind 34 reaches the
// window: the text with its unit, fading as it ages, a click selecting that unit.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "DemoOnEngine.h"
#include "EngineHarness.h"
#include "GLTestSupport.h"
#include "TestSupport.h"
#include "host/EngineLink.h"
#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "panels/UnitInfoPanels.h"
#include "panels/UnitMessages.h"
#include "panels/UnitPanelControls.h"
#include "platform/startup/GameOutlet.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "sys/Clock.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "writers/ImageWriter.h"
#include "writers/ScriptAssemblyText.h"
#include "world/UnitTable.h"

namespace {

using engine_harness::EngineHarness;
using engine_harness::EngineLaunch;

const std::string kLevels = VORLEN_LEVELS_FOLDER;
const std::string kDemo = kLevels + "/demo.tsc";
constexpr uint8_t kStop = 2;  // the demo's Stop order and button
constexpr int kSide = 512;
constexpr float kX = 16, kY = 16, kW = 160, kH = 128, kFont = 16;
constexpr int kListCell = 40;
constexpr float kListX = 16, kListY = 160;
constexpr float kMessagesX = 16, kMessagesY = 400, kMessagesW = 480, kMessagesH = 72;

// The program's outlet (unit messages reach the window through it), with the table's
// updates counted.
struct TableOutlet : ProgramGameOutlet {
  explicit TableOutlet(InterfaceRoot& root) : ProgramGameOutlet(root, nullptr), root(&root) {}
  world::UnitTable* table = nullptr;
  InterfaceRoot* root = nullptr;
  int completeEnds = 0;
  void ApplyWorldUpdate(uint8_t, int mode, uint32_t tick, std::span<const uint8_t> data, double clock) override {
    table->ApplyWorldUpdate(data, mode == 1, clock, tick);
    if (mode == 1 && table->CompleteCursor() == 0 && table->EndIndex() > 0) ++completeEnds;
  }
  void EndWorldFrame() override { table->EndFrame(false); }
  void UpdateCommandButtons() override { root->UpdateCommandButtons(); }
};

// The demo (or a copy of it) on a real engine with a live root: the orders window, the selected
// units list, the unit messages and the information windows; the program's outlet; the engine's
// first whole world in the unit table.
struct Live {
  DemoOnEngine demo;
  std::unique_ptr<UnitModelSet> models;
  std::unique_ptr<world::ModelSetUnitTypes> types;
  std::unique_ptr<GameMap> map;
  std::unique_ptr<world::UnitTable> table;
  std::unique_ptr<InterfaceRoot> root;
  std::unique_ptr<TableOutlet> outlet;
  MessageClient client;
  // Runs frames until `done` or the limit; false on the limit or a lost link.
  std::function<bool(const std::function<bool()>&, uint32_t)> until;

  // Fails the calling test fatally when a step fails: call it through ASSERT_NO_FATAL_FAILURE.
  void Start(const std::string& scenario) {
    ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, scenario, "EnableFogOfWar=0\n"));
    EngineHarness& harness = demo.harness;
    const PlayerKeyTable& keys = demo.keys;
    std::unique_ptr<ClientGame>& game = demo.game;
    GameSession& session = demo.session;
    const uint32_t P = demo.playerCount;
    std::string error;
    UnitModelSetOptions options;
    options.uploads = false;
    models = UnitModelSet::Load(kLevels + "/demo.ocs", kLevels, 0, options, error);
    ASSERT_TRUE(models) << error;
    types = std::make_unique<world::ModelSetUnitTypes>(*models);
    const auto& entries = game->Files().entries;
    map = GameMap::LoadScenarioMap(
        game->Folder(), entries[GameFilesDescription::MapFile].name, entries[GameFilesDescription::TileSet].name, false,
        error);
    ASSERT_TRUE(map) << error;
    table = std::make_unique<world::UnitTable>(map->Width(), map->Height(), map->LevelCount(), P, types.get(), &game->LocalPlayer(),
                           session.Scenario().setup);
    game->LocalPlayer().SetUnitLookup(table.get());

    // A live root whose one window is the orders window.
    SkinFile skin;
    skin.designWidth = kSide;
    skin.designHeight = kSide;
    skin.windowCount = 7;
    skin.parents.assign(7, 0);
    skin.messageCapacity = 8;
    skin.windowTextColour = {235, 235, 225, 255};
    skin.panelTextColour = {60, 60, 120, 255};
    skin.settingCount = 700;
    skin.unitListFirst = kListCell;
    skin.unitListSecond = 5;
    skin.fonts.push_back(SkinFont{static_cast<uint16_t>(kFont), "DejaVu Sans"});
    skin.script = {18, 10, 18, 7, 18, 34, 18, 3, 18, 4, 18, 5, 18, 6};
    root = InterfaceRoot::CreateFromSkin(kSide, kSide, "orders.skn", skin, 0, 0, 1.0f, nullptr, nullptr, true, error);
    ASSERT_TRUE(root) << error;
    WindowRecord& w = root->Window(1);
    w.x = kX;
    w.y = kY;
    w.width = kW;
    w.height = kH;
    w.definition = 0;
    WindowRecord& list = root->Window(2);
    list.x = kListX;
    list.y = kListY;
    list.width = 5 * kListCell;
    list.height = 2 * kListCell;
    list.definition = 2;
    // Unit messages along the bottom; the information windows on the right.
    const std::array<std::array<float, 4>, 5> places{{{kMessagesX, kMessagesY, kMessagesW, kMessagesH},
                                                      {260, 16, 240, 56},
                                                      {260, 76, 240, 120},
                                                      {260, 200, 240, 130},
                                                      {260, 336, 240, 60}}};
    for (size_t i = 0; i < places.size(); ++i) {
      WindowRecord& r = root->Window(3 + i);
      r.x = places[i][0];
      r.y = places[i][1];
      r.width = places[i][2];
      r.height = places[i][3];
      r.definition = static_cast<uint32_t>(4 + 2 * i);
    }
    root->SetSettingBool(256, 1);  // bars show their numbers
    root->reactionLinks.game = game.get();
    root->gameMap = map.get();
    root->unitTable = table.get();
    root->localPlayer = &game->LocalPlayer();
    root->commandLinks = {table.get(), models.get(), &map->grid, &game->Scenario(), game.get()};
    ASSERT_TRUE(root->LoadCommandFilePath(kLevels + "/demo.uia", kLevels,
                                          static_cast<uint32_t>(models->types.types.size()), false, error))
        << error;
    panels::BuildUnitPanels(*root);

    outlet = std::make_unique<TableOutlet>(*root);
    outlet->table = table.get();
    game->SetOutlet(outlet.get());
    ASSERT_TRUE(client.Connect("127.0.0.1", harness.EnginePort(), 0, "anna", &game->Files(), nullptr, 0, keys[0]));
    game->SetEngine(&client);
    until = [this](const std::function<bool()>& done, uint32_t limitMs) {
      return PumpGameUntil(*demo.game, done, limitMs, [&] {
        demo.game->LocalPlayer().PruneSelection(demo.game->frameClock);
        root->UpdateCommandButtons();
      });
    };
    ASSERT_TRUE(until([&] { return outlet->completeEnds > 0; }, 20000)) << harness.EngineOutput();
  }
};

class OrdersOnEngine : public gltest::GLTest {
 protected:
  OrdersOnEngine() : GLTest(kSide, kSide) {}
};

TEST_F(OrdersOnEngine, ClickOnStopsCellStopsTheUnit) {
  Live live;
  ASSERT_NO_FATAL_FAILURE(live.Start(kDemo));
  EngineHarness& harness = live.demo.harness;
  std::unique_ptr<ClientGame>& game = live.demo.game;
  const uint32_t P = live.demo.playerCount;
  world::UnitTable& table = *live.table;
  std::unique_ptr<InterfaceRoot>& root = live.root;
  MessageClient& client = live.client;
  const auto& until = live.until;
  std::vector<uint16_t> own;
  for (uint32_t s = 2 * P + 2; s < 256 && own.size() < 3; ++s) {
    const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
    if (r.present && r.owner == 0 && r.type == 0) own.push_back(static_cast<uint16_t>(s));
  }
  ASSERT_GE(own.size(), 2u);
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game->paused; }, 10000));
  for (uint16_t u : own) game->LocalPlayer().AddToSelection(u);
  ASSERT_EQ(game->LocalPlayer().SelectionCount(), static_cast<int32_t>(own.size()));
  auto draw = [&] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    root->DrawWindows(sys::MonotonicMs());
    glFinish();
  };
  auto click = [&](int32_t x, int32_t y) {
    root->UpdateMousePosition(x, y);
    draw();
    root->OnLeftButtonDown(false);
    root->OnLeftButtonUp();
  };
  // The second list cell: that unit alone is selected.
  click(static_cast<int32_t>(kListX + 1.5f * kListCell), static_cast<int32_t>(kListY + 0.5f * kListCell));
  ASSERT_EQ(game->LocalPlayer().SelectionCount(), 1);
  const uint16_t chosen = game->LocalPlayer().SelectedUnit(0);
  EXPECT_EQ(chosen, own[1]);
  ASSERT_TRUE(until([&] { return root->commandSet.buttons[kStop].available != 0; }, 5000));
  ASSERT_NE(table.Record(chosen).orderCode, kStop);

  // Stop's cell: its place among the shown buttons, by the grid rule.
  const std::vector<uint32_t> shown = panels::GridButtons(root->commandSet.buttons);
  const auto at = std::find(shown.begin(), shown.end(), uint32_t{kStop});
  ASSERT_NE(at, shown.end());
  const double areaH = kH - 2.5 * kFont;
  const double longer = std::max<double>(kW, areaH), shorter = std::min<double>(kW, areaH);
  const double n = std::floor(longer / std::sqrt(longer * shorter / 48.0));
  const double cell = shorter / std::ceil(48.0 / n);
  const auto columns = static_cast<int64_t>(std::lround(kW / cell));
  const int64_t k = at - shown.begin();
  click(static_cast<int32_t>(kX + (static_cast<double>(k % columns) + 0.5) * cell),
        static_cast<int32_t>(kY + 2.5 * kFont + (static_cast<double>(k / columns) + 0.5) * cell));
  EXPECT_TRUE(until([&] { return table.Record(chosen).orderCode == kStop; }, 3000))
      << int{table.Record(chosen).orderCode};

  // A unit message about the first unit, as the engine sends it: it shows, and a click on its
  // line selects that unit alone.
  const std::string said = "Rifleman reporting: enemy in sight";
  std::vector<uint8_t> payload{static_cast<uint8_t>(own[0] & 0xFF), static_cast<uint8_t>(own[0] >> 8)};
  payload.insert(payload.end(), said.begin(), said.end());
  payload.push_back(0);
  game->HandleEngineMessage(34, 0, payload);
  panels::UI_UnitMessages* messages = panels::UnitMessagesWindow(*root);
  ASSERT_NE(messages, nullptr);
  ASSERT_EQ(messages->Count(), 1);
  EXPECT_EQ(messages->Text(0), said);
  EXPECT_EQ(messages->Unit(0), own[0]);
  panels::PanelDrawList lines;
  messages->BuildDrawList(kMessagesX, kMessagesY, kMessagesW, kMessagesH, lines);
  ASSERT_EQ(lines.texts.size(), 1u);
  EXPECT_EQ(lines.texts[0].text, said);
  click(static_cast<int32_t>(kMessagesX + 100), static_cast<int32_t>(kMessagesY + kMessagesH - 0.5f * kFont));
  ASSERT_EQ(game->LocalPlayer().SelectionCount(), 1);
  EXPECT_EQ(game->LocalPlayer().SelectedUnit(0), own[0]);

  // The information windows read the selected rifleman as the demo defines its type and
  // weapon (strength: base 12 plus one spread of a six-faced roll, sqrt(35 / 12)).
  panels::UnitFacts facts;
  ASSERT_TRUE(panels::GatherUnitFacts(*root, facts));
  EXPECT_TRUE(facts.known);
  EXPECT_EQ(facts.name, "Red Rifleman");
  EXPECT_EQ(facts.description, "Infantry of the red side");
  EXPECT_EQ(facts.weaponName, "red rifle");
  EXPECT_EQ(facts.weaponRange, 14);
  EXPECT_EQ(facts.weaponSplash, 3);
  EXPECT_EQ(facts.weaponStrength, 13);
  std::vector<std::string> labels;
  for (const panels::GaugeRow& row : panels::GaugeRows(facts)) labels.push_back(row.label);
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 4),
            (std::vector<std::string>{"Health", "Energy", "Armor", "Ammunition"}));

  // The panels for people: all units selected again (the first one's information shown), a
  // unit message, the mouse over Stop.
  game->LocalPlayer().ClearSelection();
  for (uint16_t u : own) game->LocalPlayer().AddToSelection(u);
  game->HandleEngineMessage(34, 0, payload);
  until([] { return false; }, 200);
  draw();
  const std::vector<uint8_t> pixels = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  std::vector<uint8_t> rgb(static_cast<size_t>(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int c = 0; c < 3; ++c)
        rgb[(static_cast<size_t>(y) * kSide + x) * 3 + c] = pixels[(static_cast<size_t>(kSide - 1 - y) * kSide + x) * 4 + c];
  std::filesystem::create_directories(VORLEN_PICTURES);
  EXPECT_TRUE(content::WritePng(std::string(VORLEN_PICTURES) + "/unit-panels.png", kSide, kSide, 3, rgb));
  game->SetOutlet(nullptr);
  harness.Kill();
}

// Every demo unit runs this as its default order: unit 6 says "ready 6" from tick 3 to 29.
constexpr char kSayingUnitScript[] = R"(
    ext tick, 0, r30
    lt r30, 3, r32
    jnz r32, done
    lt r30, 30, r32
    jz r32, done
    ne r0, 6, r32
    jnz r32, done
    say "ready "
    sayi r0
done:
    ext end, 0
)";

// On a copy of the demo whose units run that script: the engine sends the text to its owner
// (kind 34), the unit messages window shows it with its unit, the newest line fades as it ages
// once the unit is silent, and a click on it selects unit 6 alone.
TEST_F(OrdersOnEngine, AUnitScriptsMessageShowsFadesAndSelectsItsUnit) {
  testing_support::TempDir dir;
  std::filesystem::copy(kLevels, dir / "demo", std::filesystem::copy_options::recursive);
  std::vector<uint8_t> code;
  std::string error;
  ASSERT_TRUE(content::AssembleScriptText(kSayingUnitScript, code, error)) << error;
  testing_support::WriteFile(dir / "demo/hunt.bin", code);
  Live live;
  ASSERT_NO_FATAL_FAILURE(live.Start(dir / "demo/demo.tsc"));
  std::unique_ptr<ClientGame>& game = live.demo.game;
  panels::UI_UnitMessages* messages = panels::UnitMessagesWindow(*live.root);
  ASSERT_NE(messages, nullptr);
  ASSERT_TRUE(live.client.Send(37, {}));  // run
  ASSERT_TRUE(live.until([&] { return messages->Count() > 0; }, 20000)) << live.demo.harness.EngineOutput();
  for (int32_t i = 0; i < messages->Count(); ++i) {
    EXPECT_EQ(messages->Text(i), "ready 6") << i;
    EXPECT_EQ(messages->Unit(i), 6) << i;
  }
  // Silent from tick 30 on: the newest line then only ages.
  const auto present = [&] { return game->LocalPlayer().Block().presentTime; };
  ASSERT_TRUE(live.until([&] { return present() >= 40; }, 20000));
  auto textAlpha = [&] {
    panels::PanelDrawList lines;
    messages->BuildDrawList(kMessagesX, kMessagesY, kMessagesW, kMessagesH, lines);
    return lines.texts.empty() ? -1 : int{lines.texts[0].colour[3]};
  };
  const int earlier = textAlpha();
  ASSERT_GT(earlier, 0);
  live.until([] { return false; }, 1500);
  const int later = textAlpha();
  EXPECT_GT(later, 0);
  EXPECT_LT(later, earlier) << "the line does not fade";

  auto draw = [&] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    live.root->DrawWindows(sys::MonotonicMs());
    glFinish();
  };
  live.root->UpdateMousePosition(static_cast<int32_t>(kMessagesX + 100),
                                 static_cast<int32_t>(kMessagesY + kMessagesH - 0.5f * kFont));
  draw();
  live.root->OnLeftButtonDown(false);
  live.root->OnLeftButtonUp();
  ASSERT_EQ(game->LocalPlayer().SelectionCount(), 1);
  EXPECT_EQ(game->LocalPlayer().SelectedUnit(0), 6);
  game->SetOutlet(nullptr);
  live.demo.harness.Kill();
}

}  // namespace
