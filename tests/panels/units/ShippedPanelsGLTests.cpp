// The game skin's order and unit-list windows as shipped, drawn in a real GL context on screens
// of 640 x 480 and 1280 x 1024 (the design area's two widths, 1024 and 960 units, at the
// smallest and largest scale) and read back: the carried units' list shows its units, the
// order grid and the costs stay inside their windows, no cost number runs over an icon, the
// order buttons are large enough to hit on the smallest screen, and a unit's six gauge bars
// stay inside their window.
// Window rectangles come from the built skin; where cells must lie is worked out here from the
// skin's unit-list cell and the grid rule, not from the panels' code.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "SkinWindows.h"
#include "interface/InterfaceRoot.h"
#include "panels/UnitPanelControls.h"
#include "panels/UnitPanelDrawList.h"
#include "panels/UnitPanelLists.h"
#include "session/LocalPlayerState.h"
#include "world/ModelDrawing.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

const std::string kBuiltSkins = VORLEN_BUILT_SKINS;
const std::string kLevels = VORLEN_LEVELS_FOLDER;

struct Screen {
  int width, height;
};
constexpr Screen kScreens[] = {{640, 480}, {1280, 1024}};

constexpr uint8_t kUnitGauges = 4, kCarriedUnits = 8, kQuickControls = 9, kUnitControls = 10, kControlCost = 12;

// The pixels of a frame, looked up in screen pixels (y down).
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* At(int x, int y) const {
    return &rgba[(static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  }
  bool Lit(int x, int y) const {
    const uint8_t* p = At(x, y);
    return p[0] > 8 || p[1] > 8 || p[2] > 8;
  }
};

class ShippedPanels : public gltest::GLTest {
 protected:
  // A root over the built game skin on `screen`, drawn into an off-screen target of that size,
  // its unit panels over this test's unit table, selection and the demo's unit types.
  void Open(const Screen& screen) {
    // The last screen's root and target go first: one root lives at a time, and a target
    // binds the window's framebuffer again when it goes.
    if (root) root->commandSet.buttons.clear();
    root.reset();
    target.reset();
    target = std::make_unique<gltest::OffscreenTarget>(screen.width, screen.height);
    ASSERT_TRUE(target->Complete());
    this->screen = screen;
    if (!models) {
      std::string error;
      UnitModelSetOptions options;
      options.uploads = false;
      models = UnitModelSet::Load(kLevels + "/demo.ocs", kLevels, 0, options, error);
      ASSERT_TRUE(models) << error;
    }
    player = std::make_unique<LocalPlayerState>(2, 0);
    units = std::make_unique<world::UnitTable>(16, 16, 1, 2, nullptr, nullptr, ScenarioSetupBlock{});
    std::string error;
    root = InterfaceRoot::Create(screen.width, screen.height, kBuiltSkins + "/game.skn", 0, 0, 1.0f, nullptr, nullptr,
                                 true, error);
    ASSERT_TRUE(root) << error;
    root->localPlayer = player.get();
    root->commandLinks.units = units.get();
    root->commandLinks.models = models.get();
    panels::BuildUnitPanels(*root);
    for (int i = 0; i < 8 && root->settingsChanged; ++i) root->ApplySettingChanges(1000 + 33 * i);
    // The mouse away from every panel.
    root->mouseX = screen.width / 2;
    root->mouseY = screen.height / 3;
  }
  void TearDown() override {
    if (root) root->commandSet.buttons.clear();
    root.reset();
    target.reset();
    if (icon != 0) glDeleteTextures(1, &icon);
    GLTest::TearDown();
  }
  double Scale() const { return static_cast<double>(screen.height) / root->DesignHeight(); }
  WindowRect RectOf(uint8_t builtIn) const {
    const size_t i = skin_windows::BuiltInWindowIndex(*root, builtIn);
    if (i == 0) ADD_FAILURE() << "no window shows built-in " << int{builtIn};
    return i != 0 ? root->GetWindowRect(i) : WindowRect{};
  }
  // Black, then a design-unit view of the whole screen as the window drawer sets it.
  void Begin() {
    glViewport(0, 0, screen.width, screen.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, root->DesignWidth(), root->DesignHeight(), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  Frame Read() {
    glFinish();
    return {screen.width, screen.height, gltest::ReadPixelsRGBA(0, 0, screen.width, screen.height)};
  }
  // Every lit pixel lies on the window's rectangle (pixels that it covers in part count as on it).
  void ExpectAllInside(const Frame& f, const WindowRect& r, const char* what) {
    const double s = Scale();
    const int left = static_cast<int>(std::floor(r.x * s)), right = static_cast<int>(std::ceil((r.x + r.width) * s));
    const int top = static_cast<int>(std::floor(r.y * s)), bottom = static_cast<int>(std::ceil((r.y + r.height) * s));
    int outside = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        if (f.Lit(x, y) && (x < left || x >= right || y < top || y >= bottom)) {
          if (outside++ == 0) firstX = x, firstY = y;
        }
    EXPECT_EQ(outside, 0) << what << " drawn outside its window (pixels " << left << ".." << right << " x " << top
                          << ".." << bottom << "), first at (" << firstX << ", " << firstY << ")";
  }
  void AddUnit(uint16_t id, uint8_t level, uint16_t x) {
    world::UnitRecord r;
    r.present = true;
    r.detailed = true;
    r.type = 0;
    r.owner = 0;
    r.secondPlayer = 15;
    r.health = 0;
    r.level = level;
    r.x = x;
    units->PlaceRecord(id, r);
  }

  Screen screen{};
  std::unique_ptr<gltest::OffscreenTarget> target;
  std::unique_ptr<UnitModelSet> models;
  std::unique_ptr<LocalPlayerState> player;
  std::unique_ptr<world::UnitTable> units;
  std::unique_ptr<InterfaceRoot> root;
  GLuint icon = 0;

  void CheckCarriedUnits();
  void CheckOrderGrid();
  void CheckCosts();
  void CheckGauges();
};

// A carrier holding units shows them in the carried units' list, one cell each in the owner's
// tint. The list used to be lower than one cell of the skin's unit lists, so no row showed.
void ShippedPanels::CheckCarriedUnits() {
  SCOPED_TRACE("carried units");
  constexpr uint16_t kCarrier = 10;
  AddUnit(kCarrier, 0, 3);
  AddUnit(11, world::kCarriedLevel, kCarrier);
  AddUnit(12, world::kCarriedLevel, kCarrier);
  player->AddToSelection(kCarrier);
  const WindowRect r = RectOf(kCarriedUnits);
  const double cell = root->unitListFirst;
  const int columns = root->unitListSecond;
  ASSERT_GT(cell, 0.0);
  ASSERT_GT(columns, 0);
  ASSERT_GE(r.height, cell) << "the list is lower than one cell";
  Begin();
  root->GetBuiltInWindow(kCarriedUnits)->Draw(r.x, r.y, r.width, r.height);
  const Frame f = Read();
  ExpectAllInside(f, r, "the carried units");
  // The cell ground: the skin's white cell texture in the owner's colour at alpha 64, over
  // black. Probed left of the middle of each cell, clear of the frame, marks and bar; the
  // cells share the width (a narrow strip at the right edge is the scroll indicator's).
  const std::array<uint8_t, 4>& owner = world::ColourOfOwner(world::DefaultPlayerColours(), 0);
  const double columnWidth = r.width / columns;
  for (int k = 0; k < 3; ++k) {
    const int px = static_cast<int>((r.x + (k + 0.3) * columnWidth) * Scale());
    const int py = static_cast<int>((r.y + 0.4 * cell) * Scale());
    const uint8_t* p = f.At(px, py);
    for (int c = 0; c < 3; ++c) {
      const int expected = k < 2 ? static_cast<int>(std::lround(owner[static_cast<size_t>(c)] * 64 / 255.0)) : 0;
      EXPECT_NEAR(p[c], expected, 3) << "cell " << k << " channel " << c << " at (" << px << ", " << py << ")";
    }
  }
}

// A full grid of orders (48 buttons) stays inside the orders window: its last column ends at
// the window's right edge at most, and that column is drawn.
void ShippedPanels::CheckOrderGrid() {
  SCOPED_TRACE("orders");
  if (icon == 0) {
    const std::vector<uint8_t> white(16 * 16 * 4, 255);
    glGenTextures(1, &icon);
    glBindTexture(GL_TEXTURE_2D, icon);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  root->commandSet.buttons.resize(49);
  for (size_t b = 1; b < root->commandSet.buttons.size(); ++b) {
    commands::CommandButton& button = root->commandSet.buttons[b];
    button.available = 1;
    button.fourState = 1;
    button.iconTexture = icon;
  }
  const WindowRect r = RectOf(kUnitControls);
  // The grid rule: 48 cells in the area under 2.5 font heights, columns the width over the
  // cell rounded.
  ASSERT_NE(root->FontAt(0), nullptr);
  const double font = root->FontAt(0)->Size();
  const double areaH = r.height - 2.5 * font;
  const double longer = std::max<double>(r.width, areaH), shorter = std::min<double>(r.width, areaH);
  const double n = std::floor(longer / std::sqrt(longer * shorter / 48.0));
  const double cell = shorter / std::ceil(48.0 / n);
  const int columns = static_cast<int>(std::lround(r.width / cell));
  EXPECT_LE(columns * cell, r.width + 1e-3) << columns << " columns of " << cell;
  // A button a new player can hit and tell apart: at least 14 pixels on every screen (cells
  // of 16 units were 10 pixels at 640 x 480). The cost row and the quick orders' cross lie
  // clear of the buttons.
  EXPECT_GE(cell * Scale(), 14.0) << "cells of " << cell << " units";
  const double gridTop = r.y + 2.5 * font;
  for (const uint8_t other : {kControlCost, kQuickControls}) {
    const WindowRect o = RectOf(other);
    const bool apart = o.x + o.width <= r.x + 1e-3 || o.x >= r.x + r.width - 1e-3 || o.y + o.height <= gridTop + 1e-3 ||
                       o.y >= r.y + r.height - 1e-3;
    EXPECT_TRUE(apart) << "built-in " << int{other} << " lies over the order buttons";
  }
  Begin();
  root->GetBuiltInWindow(kUnitControls)->Draw(r.x, r.y, r.width, r.height);
  const Frame f = Read();
  ExpectAllInside(f, r, "the orders");
  // The middle of the first row's first and last cells is drawn.
  for (int k : {0, columns - 1}) {
    const int px = static_cast<int>((r.x + (k + 0.5) * cell) * Scale());
    const int py = static_cast<int>((r.y + 2.5 * font + 0.5 * cell) * Scale());
    EXPECT_TRUE(f.Lit(px, py)) << "column " << k << " at (" << px << ", " << py << ")";
  }
  root->commandSet.buttons.clear();
}

// Costs of several digits and a requirement range stay inside the cost window, and no number
// is drawn over an icon: the numbers alone and the icons alone, each drawn on black, light no
// pixel in common. Every item shows.
void ShippedPanels::CheckCosts() {
  SCOPED_TRACE("costs");
  const Screen& s = screen;
  AddUnit(10, 0, 3);
  player->AddToSelection(10);
  player->rows[0].resource1 = 5000;
  commands::HoveredCommandInfo& info = root->hoveredCommand;
  info = commands::HoveredCommandInfo{};
  info.button = 1;
  info.label = "Build";
  info.costSums = {1250, 300, 0, 45};
  info.requirementMinima[0] = 100;
  info.requirementMaxima[0] = 250;
  info.requirementCounts[0] = 1;
  const WindowRect r = RectOf(kControlCost);
  auto* cost = dynamic_cast<panels::UI_UnitControlCost*>(root->GetBuiltInWindow(kControlCost));
  ASSERT_NE(cost, nullptr);
  panels::PanelDrawList list;
  cost->BuildDrawList(r.x, r.y, r.width, r.height, list);
  EXPECT_EQ(list.texts.size(), 4u) << "three costs and one requirement";

  Begin();
  cost->Draw(r.x, r.y, r.width, r.height);
  ExpectAllInside(Read(), r, "the costs");

  panels::PanelDrawList numbers = list, icons = list;
  numbers.quads.clear();
  icons.texts.clear();
  Begin();
  panels::DrawPanelList(numbers, root->FontAt(0));
  const Frame text = Read();
  Begin();
  panels::DrawPanelList(icons, nullptr);
  const Frame marks = Read();
  int both = 0, textPixels = 0, iconPixels = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      textPixels += text.Lit(x, y);
      iconPixels += marks.Lit(x, y);
      both += text.Lit(x, y) && marks.Lit(x, y);
    }
  EXPECT_GT(textPixels, 0);
  EXPECT_GT(iconPixels, 0);
  EXPECT_EQ(both, 0) << "pixels where a number lies over an icon";
}

// A unit with all six bars (health, energy, armor, ammunition, a carrier's load and the running
// action) keeps them inside the gauges window, which lies on the screen: the bars stack 1.7
// font heights apart from 1.7 under the top and the action's 2 under the last, so the action's
// bar ends 10.5 font heights down. Its filled half and its empty half are read back. The demo
// has no such type: its first type is given the four maxima, a capacity and a progress-shown
// first action for the check, and taken back afterwards.
void ShippedPanels::CheckGauges() {
  SCOPED_TRACE("gauges");
  ObjectType* type = models->types.Find(0);
  ASSERT_NE(type, nullptr);
  const ObjectType kept = *type;
  type->maxHp = 100;
  type->maxEnergy = 50;
  type->maxArmor = 20;
  type->maxAmmo = 30;
  type->typeFlags &= static_cast<uint16_t>(~0x180u);
  type->value7 = 4;  // the capacity
  if (type->actions.empty()) type->actions.emplace_back();
  type->actions[0].flags |= 1;  // shows progress
  AddUnit(10, 0, 3);
  world::UnitRecord r10 = units->Record(10);
  r10.health = 60;
  r10.motion.state = 0;
  // Half done at game time 0: started 50 ticks before its update at time 0, 100 ticks long.
  r10.motion.updateTime = 0.0;
  r10.motion.duration = 100;
  r10.motion.remaining = 50;
  units->PlaceRecord(10, r10);
  AddUnit(11, world::kCarriedLevel, 10);
  player->AddToSelection(10);

  const WindowRect r = RectOf(kUnitGauges);
  ASSERT_NE(root->FontAt(0), nullptr);
  const double f = root->FontAt(0)->Size();
  const double actionBottom = r.y + 1.7 * f * 5 + 2.0 * f;
  EXPECT_LE(actionBottom, r.y + r.height + 1e-3) << "the action's bar ends below the window";
  EXPECT_LE(r.y + r.height, root->DesignHeight() + 1e-3) << "the window reaches below the screen";
  Begin();
  root->GetBuiltInWindow(kUnitGauges)->Draw(r.x, r.y, r.width, r.height);
  const Frame frame = Read();
  ExpectAllInside(frame, r, "the gauges");
  // The action's bar in (210, 210, 210): its left half over the gauge texture's white full part,
  // its right half over the dark empty part. Probed a fifth of the bar above its bottom, where
  // the bar's centred label (the order's name) does not reach.
  const int py = static_cast<int>((actionBottom - 0.2 * f) * Scale());
  const uint8_t* done = frame.At(static_cast<int>((r.x + 0.2 * r.width) * Scale()), py);
  const uint8_t* left = frame.At(static_cast<int>((r.x + 0.8 * r.width) * Scale()), py);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(done[c], 210, 3) << "the action's done part, channel " << c;
    EXPECT_LT(left[c], 100) << "the action's part still to do, channel " << c;
  }
  *type = kept;
  player->ClearSelection();
}

// One root a screen for all the checks: building the game skin's root is the slow part.
TEST_F(ShippedPanels, TheOrderAndUnitListWindowsOnTwoScreens) {
  for (const Screen& s : kScreens) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    Open(s);
    if (HasFatalFailure()) return;
    CheckCarriedUnits();
    CheckOrderGrid();
    CheckCosts();
    CheckGauges();
  }
}

}  // namespace
