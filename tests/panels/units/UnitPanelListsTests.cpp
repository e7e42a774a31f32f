// The unit lists over real unit records: the iterators, the hit test and its mended edges
// (columns below 1, a cell size below 1, a carried list without a selection), and the cells'
// quads. A GL-free root: the lists need no font.
#include <gtest/gtest.h>

#include <memory>

#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "panels/UnitPanelLists.h"
#include "session/LocalPlayerState.h"
#include "world/UnitTable.h"

namespace {

class UnitLists : public ::testing::Test {
 protected:
  UnitLists()
      : root(400, 300, "probe.skn", 0, 0, 1.0f, 700),
        player(2, 0),
        units(16, 16, 1, 2, nullptr, nullptr, ScenarioSetupBlock{}) {
    SkinFile skin;
    skin.designWidth = 400;
    skin.designHeight = 300;
    skin.settingCount = 700;
    root.BuildFromSkin(skin, nullptr);
    root.inGame = true;
    root.localPlayer = &player;
    root.commandLinks.units = &units;
  }
  // A present unit of player 0 at slot id; carried by `carrier` when not 0.
  void Place(uint16_t id, uint16_t carrier = 0) {
    world::UnitRecord r;
    r.present = true;
    r.detailed = true;
    if (carrier != 0) {
      r.level = world::kCarriedLevel;
      r.x = carrier;
    }
    units.PlaceRecord(id, r);
  }
  void MouseAt(int32_t x, int32_t y) {
    root.mouseX = x;
    root.mouseY = y;
  }
  InterfaceRoot root;
  LocalPlayerState player;
  world::UnitTable units;
  panels::PanelDrawList list;
};

TEST_F(UnitLists, SelectedCellsAndTheHitTest) {
  for (uint16_t id = 10; id < 17; ++id) {
    Place(id);
    player.AddToSelection(id);
  }
  panels::UI_SelectedUnits selected(root, 40, 3);
  selected.BuildDrawList(100, 100, 120, 80, list);  // 3 columns of 40, 2 visible rows
  EXPECT_EQ(selected.unitCount, 7);
  EXPECT_EQ(selected.rowCount, 3);
  EXPECT_EQ(selected.visibleRows, 2);
  EXPECT_FALSE(root.SettingBool(228));
  EXPECT_TRUE(root.SettingBool(229));
  struct Case {
    int32_t x, y, cell;
    uint16_t hovered;
  };
  for (const Case c : {Case{105, 105, 0, 10}, Case{185, 105, 2, 12}, Case{145, 145, 4, 14}, Case{99, 105, -1, 0},
                       Case{220, 105, -1, 0}, Case{105, 180, -1, 0}}) {
    player.hoveredUnit = 0;
    MouseAt(c.x, c.y);
    EXPECT_EQ(selected.CellAtMouse(), c.cell) << c.x << "," << c.y;
    EXPECT_EQ(player.hoveredUnit, c.hovered) << c.x << "," << c.y;
  }
  // Scrolled one row down: the second row's first cell is unit 16 (index 6); beyond it none.
  selected.firstRow = 1;
  selected.BuildDrawList(100, 100, 120, 80, list);
  EXPECT_TRUE(root.SettingBool(228));
  EXPECT_FALSE(root.SettingBool(229));
  MouseAt(105, 145);
  EXPECT_EQ(selected.CellAtMouse(), 6);
  MouseAt(145, 145);
  EXPECT_EQ(selected.CellAtMouse(), -1);  // between cells beyond the last unit
}

TEST_F(UnitLists, MendedEdges) {
  Place(10);
  player.AddToSelection(10);
  // Columns below 1 count as 1.
  panels::UI_SelectedUnits noColumns(root, 40, 0);
  EXPECT_EQ(noColumns.columns, 1);
  noColumns.BuildDrawList(0, 0, 40, 40, list);
  MouseAt(10, 10);
  EXPECT_EQ(noColumns.CellAtMouse(), 0);
  // A cell size below 1 draws and hits nothing.
  panels::UI_SelectedUnits noSize(root, 0, 4);
  noSize.BuildDrawList(0, 0, 40, 40, list);
  EXPECT_TRUE(list.quads.empty());
  EXPECT_EQ(noSize.CellAtMouse(), -1);
  EXPECT_FALSE(root.SettingBool(228));
  EXPECT_FALSE(root.SettingBool(229));
}

TEST_F(UnitLists, EmptySelectionDrawsNothingAndClearsScrollSettings) {
  root.SetSettingBool(228, 1);
  root.SetSettingBool(229, 1);
  panels::UI_SelectedUnits selected(root, 40, 3);
  selected.BuildDrawList(0, 0, 120, 80, list);
  EXPECT_TRUE(list.quads.empty());
  EXPECT_FALSE(root.SettingBool(228));
  EXPECT_FALSE(root.SettingBool(229));
}

TEST_F(UnitLists, CarriedUnitsOfTheFirstSelectedUnit) {
  Place(10);
  Place(11);
  Place(20, 10);
  Place(21, 11);
  Place(22, 10);
  Place(23, 10);
  panels::UI_CarriedUnits carried(root, 40, 3);
  EXPECT_EQ(carried.UnitCount(), 0);  // without a selection
  EXPECT_EQ(carried.FirstUnit(0), 0);
  player.AddToSelection(10);
  EXPECT_EQ(carried.UnitCount(), 3);
  EXPECT_EQ(carried.FirstUnit(1), 22);
  EXPECT_EQ(carried.NextUnit(), 23);
  EXPECT_EQ(carried.NextUnit(), 0);
  EXPECT_EQ(carried.FirstUnit(0), 20);  // restarts
  EXPECT_EQ(carried.FirstUnit(2), 23);
  EXPECT_EQ(carried.FirstUnit(3), 0);
  EXPECT_EQ(carried.slotCursor, static_cast<int32_t>(units.FirstUnitSlot()) - 1);
}

TEST_F(UnitLists, ChosenByReactions238And239ThenScrolledBy227) {
  // Ten selected units in 3 columns, 2 visible rows of 4; unit 10 carries five.
  for (uint16_t id = 10; id < 20; ++id) {
    Place(id);
    player.AddToSelection(id);
  }
  for (uint16_t id = 30; id < 37; ++id) Place(id, 10);
  ASSERT_TRUE(root.SetBuiltInWindow(7, std::make_unique<panels::UI_SelectedUnits>(root, 40, 3)));
  ASSERT_TRUE(root.SetBuiltInWindow(8, std::make_unique<panels::UI_CarriedUnits>(root, 40, 3)));
  auto& selected = dynamic_cast<panels::UI_UnitList&>(*root.GetBuiltInWindow(7));
  auto& carried = dynamic_cast<panels::UI_UnitList&>(*root.GetBuiltInWindow(8));
  // Scrolling is rate-limited: each step comes a second after the last.
  uint32_t now = 0;
  selected.clock = carried.clock = [&now] { return now; };
  struct Case {
    uint16_t choose;
    panels::UI_UnitList* moved;
    panels::UI_UnitList* still;
  };
  for (const Case c : {Case{238, &selected, &carried}, Case{239, &carried, &selected}}) {
    selected.firstRow = carried.firstRow = 0;
    selected.BuildDrawList(0, 0, 120, 80, list);
    carried.BuildDrawList(0, 100, 120, 80, list);
    root.SettingAt(c.choose)->SetIntRaw(1);
    BuiltInReactions::Run(root);
    EXPECT_EQ(root.activeList, c.choose == 238 ? 7u : 8u);
    now += 1000;
    root.SettingAt(227)->SetIntRaw(1);
    BuiltInReactions::Run(root);
    EXPECT_EQ(c.moved->firstRow, 1) << c.choose;
    EXPECT_EQ(c.still->firstRow, 0) << c.choose;
  }
}

TEST(HealthFraction, ZeroMaximumDrawsNoBar) {
  struct Case {
    int32_t health, maximum;
    float f;
  };
  for (const Case c : {Case{8, 10, 0.8f}, Case{0, 10, 0.0f}, Case{20, 10, 1.0f}, Case{5, 0, -1.0f}, Case{5, -3, -1.0f}})
    EXPECT_FLOAT_EQ(panels::HealthFraction(c.health, c.maximum), c.f) << c.health << "/" << c.maximum;
}

}  // namespace
