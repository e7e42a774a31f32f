// The level editor's selectors over the demo: what each lists, a click on an icon and beside
// the icons, the paging and "select this id" requests run with the editor's reactions.
#include <gtest/gtest.h>

#include "EditorDemoFixture.h"
#include "interface/EditorBrushes.h"

namespace {

using Ids = std::vector<int32_t>;

class EditorSelector : public EditorDemo {
 protected:
  // Lays a selector out at (0, 0, w, h) with 36-unit cells and gaps of 4 (no GL: the layout only).
  void LayOut(UI_EditorSelector& selector, uint16_t cellSetting, float w, float h) {
    root->SetSettingInt(cellSetting, 36);
    root->SetSettingInt(cellSetting + 1, 4);
    selector.Draw(0.0f, 0.0f, w, h);
  }
  void ClickAt(UI_EditorSelector& selector, int32_t x, int32_t y) {
    root->mouseX = x;
    root->mouseY = y;
    selector.OnLeftButtonDown(false);
  }
};

TEST_F(EditorSelector, TheDemoListsItsNamedTilesObjectTypesAndPlaceableUnits) {
  // Tiles: the sky (0, always), ground, water and path, the tiles the demo names.
  EXPECT_EQ(EditorEntries::Tiles(map.get()), (Ids{0, 1, 2, 3}));
  // Terrain objects: "none" (type 0 names no model), then the tree and the rock.
  EXPECT_EQ(EditorEntries::TerrainObjects(map.get()), (Ids{0, 1, 2}));
  // The eraser ("none"), then unit types 0-3: type 0, the red rifleman, is a unit too.
  EXPECT_EQ(EditorEntries::UnitTypes(models.get()), (Ids{editor::kUnitEraser, 0, 1, 2, 3}));
  EXPECT_EQ(EditorEntries::UnitTypes(nullptr), (Ids{editor::kUnitEraser}));
}

TEST_F(EditorSelector, ATileSetThatNamesNoTileListsOneEntry) {
  for (TileRecord& tile : map->grid.tiles)
    std::fill(tile.bytes.begin() + GameMap::kTileNameOffset,
              tile.bytes.begin() + GameMap::kTileNameOffset + GameMap::kTileNameWidth, 0);
  EXPECT_EQ(EditorEntries::Tiles(map.get()), (Ids{0}));
  // Tiles 16 and up are never offered: the grid keeps four bits.
  map->grid.tiles[16].bytes[GameMap::kTileNameOffset] = 'x';
  EXPECT_EQ(EditorEntries::Tiles(map.get()), (Ids{0}));
}

TEST_F(EditorSelector, AUnitTypeWhoseModelHasNoGeometryIsNotListed) {
  const auto model = static_cast<size_t>(models->Type(2)->footprintModel);
  models->models[model].footprint.height = 0.0f;  // the walkers' model (types 2 and 3)
  EXPECT_EQ(EditorEntries::UnitTypes(models.get()), (Ids{editor::kUnitEraser, 0, 1}));
  models->models[model].footprint.height = 2.0f;
  models->models[model].loaded = false;
  EXPECT_EQ(EditorEntries::UnitTypes(models.get()), (Ids{editor::kUnitEraser, 0, 1}));
}

TEST_F(EditorSelector, AClickOnAnIconChoosesItsTypeAndBesideTheIconsChoosesNone) {
  auto& units = Selector<UI_EditorUnitSelect>(EditorSelectorId::kUnit);
  LayOut(units, 450, 200.0f, 120.0f);  // 5 columns of 40, 3 rows visible; 5 entries in row 0
  ASSERT_EQ(units.columns, 5);
  // Shown, a player the demo gives no label (no side's types): each icon chooses its own type.
  root->SetSettingInt(328, 2);
  ClickAt(units, 45, 10);  // the second icon: type 0, a unit like the others
  EXPECT_EQ(root->SettingAt(448)->GetInt(), 0);
  EXPECT_EQ(Text(452), "Red Rifleman");
  EXPECT_EQ(root->SettingAt(464)->GetInt(), 100);
  ClickAt(units, 85, 10);  // the third icon: type 1
  EXPECT_EQ(root->SettingAt(448)->GetInt(), 1);
  EXPECT_EQ(Text(452), "Blue Rifleman");
  EXPECT_EQ(root->SettingAt(464)->GetInt(), 100);
  EXPECT_EQ(root->SettingAt(465)->GetInt(), 50);
  EXPECT_EQ(root->SettingAt(466)->GetInt(), 2);
  EXPECT_EQ(root->SettingAt(467)->GetInt(), 60);
  ClickAt(units, 165, 10);  // the fifth: type 3, the blue walker
  EXPECT_EQ(root->SettingAt(448)->GetInt(), 3);
  EXPECT_EQ(Text(452), "Blue Walker");
  EXPECT_EQ(root->SettingAt(464)->GetInt(), 300);
  // The first icon, and the rows below the icons: the eraser, "None".
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 10}, {10, 50}, {100, 90}}) {
    root->SetSettingInt(448, 3);
    ClickAt(units, x, y);
    EXPECT_EQ(root->SettingAt(448)->GetInt(), editor::kUnitEraser) << x << ", " << y;
    EXPECT_EQ(Text(452), "None");
    for (uint16_t n = 464; n <= 467; ++n) EXPECT_EQ(Text(n), "") << n;
  }

  auto& tiles = Selector<UI_EditorTerrainSelect>(EditorSelectorId::kTerrain);
  LayOut(tiles, 417, 200.0f, 120.0f);
  ClickAt(tiles, 125, 10);  // the path
  EXPECT_EQ(root->SettingAt(416)->GetInt(), 3);
  EXPECT_EQ(Text(419), map->TileName(3));
  EXPECT_FALSE(Text(419).empty());

  auto& objects = Selector<UI_EditorTerrainObjectSelect>(EditorSelectorId::kTerrainObject);
  LayOut(objects, 434, 200.0f, 120.0f);
  ClickAt(objects, 45, 10);
  EXPECT_EQ(root->SettingAt(432)->GetInt(), 1);
}

TEST_F(EditorSelector, PagingAndSelectRequestsRunWithTheEditorsReactions) {
  auto& units = Selector<UI_EditorUnitSelect>(EditorSelectorId::kUnit);
  LayOut(units, 450, 80.0f, 40.0f);  // 2 columns, one row visible: rows {eraser, 0} {1, 2} {3}
  ASSERT_EQ(units.itemCount, 3);
  ASSERT_EQ(units.visibleRows, 1);
  root->SetSettingBool(454, 1);  // page down
  EditorReactions::Run(*root);
  EXPECT_EQ(units.firstRow, 1);
  EXPECT_FALSE(root->SettingBool(454));
  root->SetSettingBool(453, 1);  // page up
  EditorReactions::Run(*root);
  EXPECT_EQ(units.firstRow, 0);
  // 449 selects the entry of the type in 448 (its name and values follow).
  root->SetSettingInt(448, 2);
  root->SetSettingBool(449, 1);
  EditorReactions::Run(*root);
  EXPECT_EQ(Text(452), "Red Walker");
  EXPECT_EQ(root->SettingAt(465)->GetInt(), 80);
  EXPECT_FALSE(root->SettingBool(449));
  // Without a selector a request is only reset.
  root->SetBuiltInWindow(EditorSelectorId::kTerrain, nullptr);
  root->SetSettingBool(421, 1);
  EditorReactions::Run(*root);
  EXPECT_FALSE(root->SettingBool(421));
}

// The unit brush places units of the shown player (328): "< Player" and "Player >" turn a
// type named for the old player's side into the same type of the new player's, its name and
// maxima following, so a blue player is not given red riflemen (which red fire cannot hurt).
TEST_F(EditorSelector, TheUnitBrushTakesTheShownPlayersTypeOfTheSameKind) {
  const auto showPlayer = [&](int32_t player) {
    root->SetSettingInt(328, player);
    root->SetSettingBool(329, 1);  // as the skin's player buttons ask
    EditorReactions::Run(*root);
  };
  EditorSelectors::Choose(*root, EditorSelectorId::kUnit, 0);
  ASSERT_EQ(Text(452), "Red Rifleman");
  showPlayer(1);
  EXPECT_EQ(root->SettingAt(448)->GetInt(), 1);
  EXPECT_EQ(Text(452), "Blue Rifleman");
  showPlayer(0);
  EXPECT_EQ(root->SettingAt(448)->GetInt(), 0);
  EXPECT_EQ(Text(452), "Red Rifleman");
  EditorSelectors::Choose(*root, EditorSelectorId::kUnit, 2);
  showPlayer(1);
  EXPECT_EQ(root->SettingAt(448)->GetInt(), 3);
  EXPECT_EQ(Text(452), "Blue Walker");
  EXPECT_EQ(root->SettingAt(464)->GetInt(), 300);
  // A player without a label (not in the demo) has no side's types: the brush stays as it is,
  // and going on from there to a labelled player leaves it too.
  showPlayer(2);
  EXPECT_EQ(root->SettingAt(448)->GetInt(), 3);
  showPlayer(1);
  EXPECT_EQ(Text(452), "Blue Walker");
  showPlayer(0);
  EXPECT_EQ(Text(452), "Red Walker");
  // The eraser stays the eraser.
  EditorSelectors::Choose(*root, EditorSelectorId::kUnit, editor::kUnitEraser);
  showPlayer(1);
  EXPECT_EQ(root->SettingAt(448)->GetInt(), editor::kUnitEraser);
  EXPECT_EQ(Text(452), "None");
}

// The icons are drawn in the shown player's colour, the red rifleman's and the blue one's
// alike: a click on either chooses the rifleman of the shown player's side. A right-button
// sample takes the unit's own type, whoever is shown.
TEST_F(EditorSelector, AClickOnAUnitIconChoosesThatKindOnTheShownPlayersSide) {
  auto& units = Selector<UI_EditorUnitSelect>(EditorSelectorId::kUnit);
  LayOut(units, 450, 200.0f, 120.0f);  // row 0: the eraser, types 0 to 3
  struct Case {
    int32_t shown, x, expected;
  };
  for (const Case& c : {Case{0, 45, 0}, Case{0, 85, 0}, Case{0, 165, 2}, Case{1, 45, 1}, Case{1, 85, 1},
                        Case{1, 125, 3}, Case{1, 5, editor::kUnitEraser}}) {
    root->SetSettingInt(328, c.shown);
    ClickAt(units, c.x, 10);
    EXPECT_EQ(root->SettingAt(448)->GetInt(), c.expected) << "player " << c.shown << ", x " << c.x;
  }
  root->SetSettingInt(328, 1);
  ClickAt(units, 45, 10);
  EXPECT_EQ(Text(452), "Blue Rifleman");
  EditorSelectors::Choose(*root, EditorSelectorId::kUnit, 0);
  EXPECT_EQ(root->SettingAt(448)->GetInt(), 0);
  EXPECT_EQ(Text(452), "Red Rifleman");
}

TEST_F(EditorSelector, AUnitTypeIsTurnedToAPlayersSideOnlyWhenItNamesAnotherPlayer) {
  ScenarioSettings scenario = game->Scenario();
  struct Case {
    int32_t type, player, expected;
  };
  // Players 0 and 1 are "Red" and "Blue"; 2 has no label; -1 and 15 are no players.
  for (const Case& c : {Case{0, 1, 1}, Case{1, 0, 0}, Case{2, 1, 3}, Case{3, 1, 3}, Case{0, 0, 0}, Case{0, 2, 0},
                        Case{0, -1, 0}, Case{0, 15, 0}, Case{editor::kUnitEraser, 1, editor::kUnitEraser}})
    EXPECT_EQ(EditorEntries::UnitTypeForSide(models.get(), c.type, scenario, c.player), c.expected)
        << "type " << c.type << " for player " << c.player;
  // A third player labelled "Green" has no types of its own: a red rifleman stays one.
  scenario.players[2].label = "Green";
  EXPECT_EQ(EditorEntries::UnitTypeForSide(models.get(), 0, scenario, 2), 0);
  // Labels that are no whole word of a name turn nothing.
  scenario.players[0].label = "Re";
  EXPECT_EQ(EditorEntries::UnitTypeForSide(models.get(), 0, scenario, 1), 0);
  EXPECT_EQ(EditorEntries::UnitTypeForSide(nullptr, 0, game->Scenario(), 1), 0);
}

TEST_F(EditorSelector, AUnitTypeFollowsAPlayerOnlyByAWholeWordOfItsLabel) {
  struct Case {
    int32_t type;
    const char* from;
    const char* to;
    int32_t expected;
  };
  for (const Case& c : {Case{0, "Red", "Blue", 1}, Case{0, "red ", " BLUE", 1}, Case{3, "Blue", "Red", 2},
                        Case{0, "Re", "Blue", 0}, Case{0, "Red Rifleman", "Blue Rifleman", 1},
                        Case{0, "Rifleman", "Walker", 2}, Case{0, "Red", "Green", 0}, Case{0, "", "Blue", 0},
                        Case{0, "Red", "", 0}, Case{0, "Red", "red", 0}, Case{editor::kUnitEraser, "Red", "Blue",
                                                                              editor::kUnitEraser}}) {
    EXPECT_EQ(EditorEntries::UnitTypeForPlayer(models.get(), c.type, c.from, c.to), c.expected)
        << c.type << " from \"" << c.from << "\" to \"" << c.to << "\"";
  }
  EXPECT_EQ(EditorEntries::UnitTypeForPlayer(nullptr, 0, "Red", "Blue"), 0);
}

}  // namespace
