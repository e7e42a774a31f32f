// The orders grid's layout and hit test, and the hovered command's information gathered
// over a selection of unit records.
#include <gtest/gtest.h>

#include <cmath>

#include "interface/InterfaceRoot.h"
#include "platform/Keys.h"
#include "panels/UnitPanelControls.h"
#include "session/LocalPlayerState.h"
#include "world/UnitTable.h"

namespace {

using panels::ControlGrid;
using panels::ControlGridLayout;
using panels::GridButtonAt;
using panels::GridButtons;

// Sets only availability and flags and leaves every other field at its default; the grid tests
// below rely on these two fields alone.
commands::CommandButton Button(uint8_t available, uint8_t flags = 0) {
  commands::CommandButton b;
  b.available = available;
  b.flags = flags;
  return b;
}

// Worked case 160 x 128, f 16: area height 88, s = sqrt(160 * 88 / 48) ≈ 17.13, n = floor(9.34) =
// 9, m = ceil(48 / 9) = 6, cell = 88 / 6 ≈ 14.67, so columns = lround(10.9) = 11 and rows = 6,
// giving 66 cells ≥ 48.
TEST(ControlGrid, FortyEightCellsFitTheAreaUnderTheTitle) {
  struct Case {
    float w, h, f;
  };
  for (const Case c : {Case{160, 128, 16}, Case{300, 90, 10}, Case{64, 400, 8}}) {
    const ControlGrid g = ControlGridLayout(c.w, c.h, c.f);
    ASSERT_FALSE(g.Empty()) << c.w << "x" << c.h;
    const double areaH = c.h - 2.5 * c.f;
    // From the rule: s = sqrt(L S / 48), n = floor(L / s), m = ceil(48 / n), cell = S / m.
    const double longer = std::max<double>(c.w, areaH), shorter = std::min<double>(c.w, areaH);
    const double n = std::floor(longer / std::sqrt(longer * shorter / 48.0));
    const double cell = shorter / std::ceil(48.0 / n);
    EXPECT_NEAR(g.cellSize, cell, 1e-4);
    EXPECT_EQ(g.columns, static_cast<int32_t>(std::lround(c.w / cell)));
    EXPECT_FLOAT_EQ(g.top, 2.5f * c.f);
    // The small epsilon keeps an exact fit such as 88 / 14.67 = 6 from rounding down to 5.
    const double rows = std::floor(areaH / cell + 1e-6);
    EXPECT_GE(static_cast<double>(g.columns) * rows, 48.0);
  }
}

// Each triple lacks a usable area: zero or negative width, a height of 40 equal to the 2.5 font
// heights of title space, font 0, NaN, or an infinite height. The hit test must then miss even at
// an inner point.
TEST(ControlGrid, NoAreaOrNoFontGivesNoCellsAndNoHit) {
  const std::vector<uint32_t> shown{1, 2, 3};
  for (const auto& [w, h, f] : std::vector<std::array<float, 3>>{
           {0, 128, 16}, {160, 40, 16}, {160, 128, 0}, {-5, 128, 16}, {NAN, 128, 16}, {160, INFINITY, 16}}) {
    const ControlGrid g = ControlGridLayout(w, h, f);
    EXPECT_TRUE(g.Empty()) << w << " " << h << " " << f;
    EXPECT_EQ(GridButtonAt(g, shown, 0.1, 0.9, w, h), -1);
  }
}

TEST(ControlGrid, HiddenButtonsTakeNoCellAndHitsCountOnlyShownOnes) {
  // 0 unavailable, 1 shown, 2 flag 0x10 (no cell), 3 unavailable, 4 flag 0x4 (a cell), 5 shown.
  const std::vector<commands::CommandButton> buttons{Button(0),       Button(1), Button(1, panels::kFlagNoCell),
                                                     Button(0),       Button(1, panels::kFlagNoClick), Button(1)};
  // Unavailable buttons and the no-cell flag drop out, while the no-click flag still takes a cell;
  // the shown list keeps the buttons' order.
  EXPECT_EQ(GridButtons(buttons), (std::vector<uint32_t>{1, 4, 5}));
}

TEST(ControlGrid, HitTestByCell) {
  const float w = 160, h = 128, f = 16;
  const ControlGrid g = ControlGridLayout(w, h, f);
  ASSERT_FALSE(g.Empty());
  std::vector<uint32_t> shown;
  for (uint32_t b = 1; b <= 20; ++b) shown.push_back(b);
  // GridButtonAt takes the point as fractions of the window plus its size, so pixels are divided
  // by w and h here; cell k answers shown[k], which is k + 1.
  auto at = [&](double px, double py) { return GridButtonAt(g, shown, px / w, py / h, w, h); };
  const float c = g.cellSize, top = g.top;
  EXPECT_EQ(at(c * 0.5, top + c * 0.5), 1);
  EXPECT_EQ(at(c * 1.5, top + c * 0.5), 2);
  // The first cell of the second row is shown[columns], that is columns + 1.
  EXPECT_EQ(at(c * 0.5, top + c * 1.5), static_cast<int32_t>(g.columns) + 1);
  EXPECT_EQ(at(c * 0.5, top - 1.0), -1);  // the title space
  EXPECT_EQ(at(-1.0, top + 1.0), -1);     // left of the window
  // With 11 columns the 20 buttons fill only the first two rows, so the fifth row is empty.
  EXPECT_EQ(at(c * 0.5, top + c * 4.5), -1);  // past the last shown button
  // A point right of the last column is no button, not the next row's first.
  if (g.columns * c < w - 0.5f) {
    EXPECT_EQ(at(w - 0.25, top + c * 0.5), -1);
  }
  // A two-column copy puts x = 2.5 cells in a third column that does not exist, which must miss
  // rather than wrap to button 3.
  ControlGrid narrow = g;
  narrow.columns = 2;
  EXPECT_EQ(GridButtonAt(narrow, shown, (2.5 * c) / w, (top + 0.5 * c) / h, w, h), -1);
}

// The hovered command's block over real unit records.
class HoveredInfo : public ::testing::Test {
 protected:
  // Types 1 and 2 both define command 5 on button 2 with costs 10, 20, 0, 1, a health requirement
  // of 3 or 5, an ammunition requirement of 7 and level 4 or 2; type 0 has no table.
  HoveredInfo()
      : root(800, 600, "probe.skn", 0, 0, 1.0f, 700),
        player(2, 0),
        units(16, 16, 1, 2, nullptr, nullptr, ScenarioSetupBlock{}) {
    root.inGame = true;
    root.localPlayer = &player;
    root.commandLinks.units = &units;
    root.commandSet.buttons.resize(4);
    for (auto& b : root.commandSet.buttons) b.available = 1;
    root.commandSet.types.resize(3);
    for (uint16_t t = 1; t <= 2; ++t) {
      auto table = std::make_unique<TypeCommandTable>();
      CommandDefinition& d = table->definitions[5];
      d.button = 2;
      d.name = "Stop";
      d.label = "Stops every order.";
      d.values = {10, 20, 0, 1, static_cast<uint16_t>(t == 1 ? 3 : 5), 0, 0, 7};
      d.level = static_cast<uint8_t>(t == 1 ? 4 : 2);
      root.commandSet.types[t] = std::move(table);
    }
  }
  // Each unit is also selected, so every gather below counts it.
  void AddUnit(uint16_t id, uint16_t type, uint16_t health, uint8_t ammo) {
    world::UnitRecord r;
    r.present = true;
    r.type = type;
    r.health = health;
    r.ammo = ammo;
    units.PlaceRecord(id, r);
    player.AddToSelection(id);
  }
  InterfaceRoot root;
  LocalPlayerState player;
  world::UnitTable units;
};

// Two units with tables give cost sums twice 10, 20, 0, 1 and a level minimum of min(4, 2) = 2;
// setting 267 turns on for a filled block, 268 stays off without a hot key.
TEST_F(HoveredInfo, SumsRangesCountsAndLevelOverTheSelection) {
  AddUnit(10, 1, 4, 9);
  AddUnit(11, 2, 4, 2);
  AddUnit(12, 0, 100, 100);  // a type without commands: skipped
  panels::GatherHoveredCommandInfo(root, 2, false);
  const commands::HoveredCommandInfo& info = root.hoveredCommand;
  EXPECT_EQ(info.button, 2);
  EXPECT_EQ(root.hoveredCommandButton, 2);
  EXPECT_EQ(info.label, "Stop");  // no hot key: the name alone
  EXPECT_EQ(info.description, "Stops every order.");
  EXPECT_EQ(info.costSums, (std::array<int32_t, 4>{20, 40, 0, 2}));
  // Health requirements 3 and 5 over health 4 and 4: range 3-5, one unit meets it.
  EXPECT_EQ(info.requirementMinima[0], 3);
  EXPECT_EQ(info.requirementMaxima[0], 5);
  EXPECT_EQ(info.requirementCounts[0], 1);
  // Ammunition 7 over 9 and 2.
  EXPECT_EQ(info.requirementMinima[3], 7);
  EXPECT_EQ(info.requirementMaxima[3], 7);
  EXPECT_EQ(info.requirementCounts[3], 1);
  EXPECT_EQ(info.levelMinimum, 2);
  EXPECT_TRUE(root.SettingBool(267));
  EXPECT_FALSE(root.SettingBool(268));
}

TEST_F(HoveredInfo, CostItemsOfTheSelection) {
  AddUnit(10, 1, 4, 9);
  AddUnit(11, 2, 4, 2);
  panels::GatherHoveredCommandInfo(root, 2, false);
  PlayerRow row;
  row.resource1 = 20;  // covers 20
  row.resource2 = 39;  // short of 40
  row.resource4 = 2;
  // Only nonzero cost sums become items, so four cost sums yield three items before the two
  // requirement items.
  const std::vector<panels::CostItem> items = panels::CostItems(root.hoveredCommand, &row, 2);
  ASSERT_EQ(items.size(), 5u);
  // Costs in the order resource 1, 2, 4 (resource 3 costs nothing), then requirements.
  EXPECT_EQ(items[0].icon, 0);
  EXPECT_EQ(items[0].text, "20");
  EXPECT_TRUE(items[0].met);
  EXPECT_EQ(items[1].text, "40");
  EXPECT_FALSE(items[1].met);
  EXPECT_EQ(items[2].icon, 3);
  EXPECT_TRUE(items[2].met);
  EXPECT_EQ(items[3].icon, 4);
  EXPECT_EQ(items[3].text, "3-5");  // health requirements 3 and 5
  EXPECT_FALSE(items[3].met);       // only one of two meets it
  EXPECT_EQ(items[4].icon, 7);
  EXPECT_EQ(items[4].text, "7");    // ammunition 7 and 7
  // A negative stock affords nothing.
  row.resource1 = -1;
  row.resource4 = 0xFFFFFFF0u;
  const std::vector<panels::CostItem> poor = panels::CostItems(root.hoveredCommand, &row, 2);
  EXPECT_FALSE(poor[0].met);
  EXPECT_FALSE(poor[2].met);
}

TEST_F(HoveredInfo, HotKeyNamedInTheLabel) {
  AddUnit(10, 1, 4, 9);
  root.commandSet.buttons[2].hotKey = 'S';
  panels::GatherHoveredCommandInfo(root, 2, true);
  // With the third argument true the label becomes the name followed by the platform's key name in
  // brackets, and setting 268 turns on.
  EXPECT_EQ(root.hoveredCommand.label, "Stop (" + platform::GetKeyName('S') + ")");
  EXPECT_TRUE(root.SettingBool(268));
}

TEST_F(HoveredInfo, NothingHoveredOrNoDefinitionClearsTheBlock) {
  AddUnit(10, 1, 4, 9);
  // -1 hovers nothing, 3 is a button no type defines, and 99 lies past the four buttons; each
  // leaves an empty label, zero sums, minima at kLargeMinimum, level 255 and setting 267 off.
  for (int32_t hovered : {-1, 3, 99}) {
    panels::GatherHoveredCommandInfo(root, hovered, false);
    const commands::HoveredCommandInfo& info = root.hoveredCommand;
    EXPECT_TRUE(info.label.empty()) << hovered;
    EXPECT_EQ(info.costSums, (std::array<int32_t, 4>{}));
    EXPECT_EQ(info.requirementMinima[0], commands::HoveredCommandInfo::kLargeMinimum);
    EXPECT_EQ(info.levelMinimum, 255);
    EXPECT_FALSE(root.SettingBool(267));
  }
}

// This fixture never builds windows from a skin, so the update finds no orders window and resets
// the hovered button from 2 to -1.
TEST_F(HoveredInfo, UpdateWithoutWindowsHoversNothing) {
  AddUnit(10, 1, 4, 9);
  root.hoveredCommandButton = 2;
  panels::UpdateHoveredCommandInfo(root);
  EXPECT_EQ(root.hoveredCommandButton, -1);
}

}  // namespace
