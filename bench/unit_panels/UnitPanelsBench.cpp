// All in-game unit and player panels (information, lists, orders, costs, resources, allies,
// chrono energy, unit messages) computing and drawing their lists in a live root over the
// demo's unit types, with 256 selected units and 20,000 in the table, beside drawing the
// same lists, captured once, through the plain list drawer (one textured quad pass, texts
// through the same font). Timed in turn in every iteration; "x_replay" is the full work's
// time over the replay's (needs a display).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "panels/PlayerPanels.h"
#include "panels/UnitInfoPanels.h"
#include "panels/UnitMessages.h"
#include "panels/UnitPanelControls.h"
#include "panels/UnitPanelLists.h"
#include "session/LocalPlayerState.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

// Design size of the skin and of the GL window; Frame's glOrtho(0, kWidth, kHeight, 0) maps one
// unit to one pixel with y growing downward, so the window rectangles below are in pixels from the
// top left.
constexpr int kWidth = 1024, kHeight = 768;
// Selection takes every other slot from the first one, so the 256 selected units span the first
// 512 table slots.
constexpr int kTableUnits = 20000, kSelected = 256;
const std::string kLevels = VORLEN_LEVELS_FOLDER;

// A built-in window's id in the root and the rectangle it is both drawn into and captured at.
struct Window {
  uint8_t id;
  float x, y, w, h;
};
// The game skin's panel places, roughly.
const std::vector<Window> kWindows = {
    {3, 200, 576, 220, 48},   {4, 200, 624, 220, 136}, {5, 610, 468, 220, 96},  {6, 428, 576, 400, 40},
    {7, 428, 620, 400, 84},   {8, 428, 708, 400, 24},  {9, 692, 576, 160, 56},  {10, 692, 636, 320, 128},
    {11, 860, 576, 150, 56},  {12, 860, 520, 150, 50}, {18, 8, 76, 200, 24},    {19, 8, 104, 200, 60},
    {20, 8, 168, 200, 16},    {34, 200, 478, 400, 80}};

// Each panel class is tried in turn and every one that matches appends to the same list; a window
// of none of these classes, or an id the root has no window for, gives an empty list.
panels::PanelDrawList Capture(InterfaceRoot& root, const Window& w) {
  panels::PanelDrawList list;
  UI_BuiltInWindowBase* window = root.GetBuiltInWindow(w.id);
  if (auto* info = dynamic_cast<panels::UI_UnitInfoBase*>(window)) info->BuildDrawList(w.x, w.y, w.w, w.h, list);
  if (auto* units = dynamic_cast<panels::UI_UnitList*>(window)) units->BuildDrawList(w.x, w.y, w.w, w.h, list);
  if (auto* quick = dynamic_cast<panels::UI_UnitQuickControls*>(window)) quick->BuildDrawList(w.x, w.y, w.w, w.h, list);
  if (auto* grid = dynamic_cast<panels::UI_UnitControls*>(window)) grid->BuildDrawList(w.x, w.y, w.w, w.h, list);
  if (auto* details = dynamic_cast<panels::UI_UnitControlDetails*>(window))
    details->BuildDrawList(w.x, w.y, w.w, w.h, list);
  if (auto* cost = dynamic_cast<panels::UI_UnitControlCost*>(window)) cost->BuildDrawList(w.x, w.y, w.w, w.h, list);
  if (auto* resources = dynamic_cast<panels::UI_Resources*>(window))
    resources->BuildDrawList(w.x, w.y, w.w, w.h, list);
  if (auto* allies = dynamic_cast<panels::UI_Allies*>(window)) allies->BuildDrawList(w.x, w.y, w.w, w.h, list);
  if (auto* chrono = dynamic_cast<panels::UI_ChronoEnergy*>(window)) chrono->BuildDrawList(w.x, w.y, w.w, w.h, list);
  if (auto* messages = dynamic_cast<panels::UI_UnitMessages*>(window))
    messages->BuildDrawList(w.x, w.y, w.w, w.h, list);
  return list;
}

// Both the live work and the replay start from this same projection and a cleared colour buffer,
// so neither inherits the other's state.
void Frame() {
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, kHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClear(GL_COLOR_BUFFER_BIT);
}

void BM_UnitPanels(benchmark::State& state) {
  gltest::ScopedGLWindow glWindow(kWidth, kHeight);
  if (!glWindow.Failure().empty()) {
    state.SkipWithError(glWindow.Failure().c_str());
    return;
  }
  std::string error;
  UnitModelSetOptions options;
  options.uploads = false;
  std::unique_ptr<UnitModelSet> models = UnitModelSet::Load(kLevels + "/demo.ocs", kLevels, 0, options, error);
  if (!models) {
    state.SkipWithError(("demo types: " + error).c_str());
    return;
  }
  // The type count is the modulus for each unit's type below, so the demo must yield at least one
  // type.
  const auto typeCount = static_cast<uint32_t>(models->types.types.size());
  world::ModelSetUnitTypes types(*models);
  LocalPlayerState player(2, 0);
  world::UnitTable table(256, 256, 1, 2, &types, &player, ScenarioSetupBlock{});

  SkinFile skin;
  skin.designWidth = kWidth;
  skin.designHeight = kHeight;
  skin.windowCount = static_cast<uint16_t>(kWindows.size());
  skin.parents.assign(kWindows.size(), 0);
  skin.settingCount = 700;
  skin.unitListFirst = 40;
  skin.unitListSecond = 10;
  skin.messageCapacity = 16;
  skin.windowTextColour = {235, 235, 225, 255};
  skin.fonts.push_back(SkinFont{16, "DejaVu Sans"});
  for (const Window& w : kWindows) skin.script.insert(skin.script.end(), {18, w.id});
  std::unique_ptr<InterfaceRoot> root =
      InterfaceRoot::CreateFromSkin(kWidth, kHeight, "bench.skn", skin, 0, 0, 1.0f, nullptr, nullptr, true, error);
  if (!root) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Window records start at 1, so kWindows[i] is placed into record i + 1, in the order the script
  // lists them.
  for (size_t i = 0; i < kWindows.size(); ++i) {
    WindowRecord& r = root->Window(1 + i);
    r.x = kWindows[i].x;
    r.y = kWindows[i].y;
    r.width = kWindows[i].w;
    r.height = kWindows[i].h;
    r.definition = static_cast<uint32_t>(2 * i);
  }
  root->localPlayer = &player;
  root->unitTable = &table;
  root->commandLinks.units = &table;
  root->commandLinks.models = models.get();
  root->SetSettingBool(256, 1);
  root->LoadCommandFilePath(kLevels + "/demo.uia", kLevels, typeCount, false, error);
  panels::BuildUnitPanels(*root);

  // 20,000 units of both players; the first selected one carries ten.
  const uint32_t first = table.FirstUnitSlot();
  // Types cycle through the demo's types and owners alternate 0, 1. Positions fill rows of 256:
  // unit 19,999 lands at x 31, y 78.
  for (int i = 0; i < kTableUnits; ++i) {
    world::UnitRecord r;
    r.present = r.detailed = true;
    r.type = static_cast<uint16_t>(static_cast<uint32_t>(i) % typeCount);
    r.owner = static_cast<uint8_t>(i % 2);
    r.health = static_cast<uint16_t>(20 + i % 80);
    r.status = static_cast<uint16_t>(i % 16);
    r.speedStep = static_cast<uint8_t>(i % 4);
    r.x = static_cast<uint16_t>(i % 256);
    r.y = static_cast<uint16_t>(i / 256 % 256);
    // Units 1 to 10 are carried: their x holds the slot of unit 0 (the first slot), which is
    // itself selected, so the first selected unit carries ten.
    if (i >= 1 && i <= 10) {
      r.level = world::kCarriedLevel;
      r.x = static_cast<uint16_t>(first);
    }
    table.PlaceRecord(static_cast<uint16_t>(first + static_cast<uint32_t>(i)), r);
  }
  // Only even offsets are selected, and i % 2 is 0 for each of them, so every selected unit
  // belongs to player 0.
  for (int i = 0; i < 2 * kSelected; i += 2) player.AddToSelection(static_cast<uint16_t>(first + static_cast<uint32_t>(i)));
  // Runs after the selection is made, so the buttons are computed from the 256 selected units.
  root->UpdateCommandButtons();
  player.displayNames[1] = "Bob";
  if (auto* messages = panels::UnitMessagesWindow(*root))
    for (int i = 0; i < 12; ++i) messages->AddMessage("Unit " + std::to_string(i) + " reports", static_cast<uint16_t>(first + i));
  // The point (720, 660) lies inside window 10 (x 692 to 1012, y 636 to 764).
  root->mouseX = 720;
  root->mouseY = 660;

  // The lists are captured once, before timing, from the same state the live loop draws. The quad
  // and text totals are reported as counters.
  std::vector<panels::PanelDrawList> captured;
  size_t quads = 0, texts = 0;
  for (const Window& w : kWindows) {
    captured.push_back(Capture(*root, w));
    quads += captured.back().quads.size();
    texts += captured.back().texts.size();
  }
  const render::Font* font = root->FontAt(0);
  double workTotal = 0.0, replayTotal = 0.0;
  for (auto _ : state) {
    Frame();
    auto start = std::chrono::steady_clock::now();
    // The hook may be unset; when set it counts as part of the live work.
    if (root->updateHoveredCommandInfo) root->updateHoveredCommandInfo();
    for (const Window& w : kWindows) root->GetBuiltInWindow(w.id)->Draw(w.x, w.y, w.w, w.h);
    // glFinish makes the GPU's work fall inside the measured span, not into the next phase.
    glFinish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only the live work is reported as the iteration's time; the replay is summed apart for the
    // ratio.
    state.SetIterationTime(seconds);
    workTotal += seconds;
    Frame();
    start = std::chrono::steady_clock::now();
    for (const panels::PanelDrawList& list : captured) panels::DrawPanelList(list, font);
    glFinish();
    replayTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Live time over replay time, e.g. 3.0 when the live panels take three times the replay; 0 if no
  // replay time was summed.
  state.counters["x_replay"] = replayTotal > 0.0 ? workTotal / replayTotal : 0.0;
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["texts"] = static_cast<double>(texts);
  root->commandSet.buttons.clear();
}

}  // namespace

// Manual time makes the reported time the live panel work alone.
BENCHMARK(BM_UnitPanels)->UseManualTime()->Unit(benchmark::kMicrosecond);
