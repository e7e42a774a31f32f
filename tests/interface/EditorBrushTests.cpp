// The level editor's brush on the demo: shapes, density, tiles and the second layer, heights
// with their slopes, objects and units refused on each other, rotations drawn per cell, the
// right button's sample, the mouse's editor branches, and an edited level read back by the
// engine's loader.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "EditorDemoFixture.h"
#include "host/GameLoader.h"
#include "interface/EditorBrushes.h"
#include "sim/TileMap.h"
#include "world/ClientTrees.h"

namespace {

class EditorBrush : public EditorDemo {
 protected:
  // Tiles only, density 1, every ground height and slope accepted.
  editor::BrushSettings TileBrush(float radius, int32_t tile) {
    editor::BrushSettings s;
    s.tiles = true;
    s.radius = radius;
    s.density = 1.0f;
    s.tile = tile;
    s.highestGround = 1e9f;
    s.lowestGround = -1e9f;
    s.highestSlope = 255.0f;
    s.lowestSlope = 0.0f;
    return s;
  }
  editor::BrushResult Paint(const editor::BrushSettings& s, int32_t x, int32_t y, int32_t level = 0) {
    editor::BrushWorld world{*map, table.get(), &models->types};
    return editor::PaintTerrain(world, s, x, y, level, draws);
  }
  uint8_t Ground(int32_t x, int32_t y) { return map->grid.nibbleLayer[static_cast<size_t>(map->StoredIndex(x, y))] & 15; }
  uint8_t Second(int32_t x, int32_t y) { return map->grid.nibbleLayer[static_cast<size_t>(map->StoredIndex(x, y))] >> 4; }
  uint8_t Height(int32_t x, int32_t y) { return map->grid.heightLayer[static_cast<size_t>(map->StoredIndex(x, y))]; }
  // The cells whose ground tile differs from the map as opened.
  std::set<std::pair<int32_t, int32_t>> Changed(const std::vector<uint8_t>& before) {
    std::set<std::pair<int32_t, int32_t>> cells;
    for (int32_t y = -map->BorderY(); y < static_cast<int32_t>(map->PaddedHeight()) - map->BorderY(); ++y)
      for (int32_t x = -map->BorderX(); x < static_cast<int32_t>(map->PaddedWidth()) - map->BorderX(); ++x)
        if (map->grid.nibbleLayer[static_cast<size_t>(map->StoredIndex(x, y))] !=
            before[static_cast<size_t>(map->StoredIndex(x, y))])
          cells.insert({x, y});
    return cells;
  }
  uint32_t PresentUnits() const {
    uint32_t n = 0;
    for (int32_t id = 1; id < table->EndIndex(); ++id) n += table->Record(static_cast<uint16_t>(id)).present ? 1 : 0;
    return n;
  }

  sys::Rand15 draws{1};
};

TEST_F(EditorBrush, RadiusZeroTouchesOnlyTheCursorCellRoundOrSquare) {
  for (const bool square : {false, true}) {
    const std::vector<uint8_t> before = map->grid.nibbleLayer;
    editor::BrushSettings s = TileBrush(0.0f, 3);
    s.square = square;
    EXPECT_EQ(Paint(s, 10, 5).tilesPainted, 1u);
    const std::set<std::pair<int32_t, int32_t>> expected{{10, 5}};
    EXPECT_EQ(Changed(before), expected) << square;
    map->grid.nibbleLayer = before;
  }
}

TEST_F(EditorBrush, DensityZeroPaintsNothingAndOnePaintsEveryEligibleCell) {
  const std::vector<uint8_t> before = map->grid.nibbleLayer;
  editor::BrushSettings s = TileBrush(3.0f, 3);
  s.density = 0.0f;
  EXPECT_EQ(Paint(s, 10, 10).tilesPainted, 0u);
  EXPECT_TRUE(Changed(before).empty());
  // Density 1: the 29 cells within 3 of the centre (counted here), 49 with the square brush.
  s.density = 1.0f;
  uint32_t inside = 0;
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) inside += dx * dx + dy * dy <= 9 ? 1 : 0;
  EXPECT_EQ(Paint(s, 10, 10).tilesPainted, inside);
  s.square = true;
  EXPECT_EQ(Paint(s, 10, 10).tilesPainted, 49u);
  // The ground height filter leaves out cells outside [474, 473].
  s.highestGround = -1.0f;
  EXPECT_EQ(Paint(s, 10, 10).tilesPainted, 0u);
}

TEST_F(EditorBrush, ATileOverABlockOfItClearsTheCentresSecondTile) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) NibbleGrid::SetLowNibble(map->grid, 10 + dx, 10 + dy, 3);
  NibbleGrid::SetHighNibble(map->grid, 10, 10, 3);
  NibbleGrid::SetHighNibble(map->grid, 9, 10, 3);  // an edge cell of the block: its block is not all 3
  Paint(TileBrush(0.0f, 3), 10, 10);
  EXPECT_EQ(Ground(10, 10), 3);
  EXPECT_EQ(Second(10, 10), 0);
  Paint(TileBrush(0.0f, 3), 9, 10);
  EXPECT_EQ(Second(9, 10), 3);
  // The second layer: tile 2 where the block is not all 2, cleared where it is.
  editor::BrushSettings second = TileBrush(0.0f, 2);
  second.secondLayer = true;
  Paint(second, 10, 10);
  EXPECT_EQ(Ground(10, 10), 3);
  EXPECT_EQ(Second(10, 10), 2);
  // A tile outside 0..15 paints nothing.
  const std::vector<uint8_t> before = map->grid.nibbleLayer;
  EXPECT_EQ(Paint(TileBrush(2.0f, 16), 10, 10).tilesPainted, 0u);
  EXPECT_EQ(Paint(TileBrush(2.0f, -1), 10, 10).tilesPainted, 0u);
  EXPECT_TRUE(Changed(before).empty());
}

TEST_F(EditorBrush, HeightsBlendTowardTheValueAndRecomputeOneMoreRingOfSlopes) {
  editor::BrushSettings s = TileBrush(2.0f, 0);
  s.tiles = false;
  s.heights = true;
  s.heightValue = 200;
  s.centreStrength = 1.0f;
  s.rimStrength = 0.0f;
  // At the map's corner: the brush reaches into the margin.
  const int32_t cx = 0, cy = 0;
  const uint8_t rimBefore = Height(cx + 2, cy);
  Paint(s, cx, cy);
  EXPECT_EQ(Height(cx, cy), 200);  // full strength at the centre
  EXPECT_EQ(Height(cx + 2, cy), rimBefore);  // none at the rim (w = 0)
  const uint8_t half = Height(cx + 1, cy);  // w = 0.5
  EXPECT_NEAR(half, std::trunc(0.5 * rimBefore + 0.5 * 200 + 0.5), 1.0);
  // Every cell within ceil(R + 1) (circle of R + 2) of the grid carries the map's slope.
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      if (dx * dx + dy * dy > 16 || map->StoredIndex(cx + dx, cy + dy) < 0) continue;
      EXPECT_EQ(map->grid.limitLayer[static_cast<size_t>(map->StoredIndex(cx + dx, cy + dy))],
                map->SlopeAt(cx + dx, cy + dy))
          << dx << ", " << dy;
    }
  // Out-of-range settings read from the root are clamped: no NaN, no byte overflow.
  root->SetSettingFloat(392, std::nanf(""));
  root->SetSettingFloat(393, 7.0f);
  root->SetSettingFloat(394, -3.0f);
  root->SetSettingInt(396, 9999);
  const editor::BrushSettings read = editor::ReadBrushSettings(*root);
  EXPECT_EQ(read.radius, 0.0f);
  EXPECT_EQ(read.centreStrength, 1.0f);
  EXPECT_EQ(read.rimStrength, 0.0f);
  EXPECT_EQ(read.heightValue, 255);
  root->SetSettingFloat(392, 1e9f);
  EXPECT_EQ(editor::ReadBrushSettings(*root).radius, 64.0f);
}

TEST_F(EditorBrush, AnObjectOverAUnitAndAUnitOverAnObjectAreRefused) {
  // The rock (type 2, 2 x 2) over the riflemen standing at (3, 8).
  editor::BrushSettings s = TileBrush(0.0f, 0);
  s.tiles = false;
  s.objects = true;
  s.objectType = 2;
  const size_t objects = map->objects.size();
  EXPECT_EQ(Paint(s, 3, 8).objectsAdded, 0u);
  EXPECT_EQ(map->objects.size(), objects);
  // On open ground it stands, with its top from the tops rule, and is found at once.
  EXPECT_EQ(Paint(s, 12, 12).objectsAdded, 1u);
  ASSERT_EQ(map->objects.size(), objects + 1);
  EXPECT_EQ(map->objects.back().x, 12);  // k = (2 - 1) / 2 = 0
  EXPECT_NE(map->FindObjectAt(12, 12, 0, 0xFF), 0);
  // A unit over it is refused.
  s.objects = false;
  s.units = true;
  s.unitType = 1;
  s.owner = 1;
  const uint32_t units = PresentUnits();
  EXPECT_EQ(Paint(s, 13, 13).unitsPlaced, 0u);
  EXPECT_EQ(PresentUnits(), units);
  // Erasing: object type 0 removes it, never the sentinel.
  s.units = false;
  s.objects = true;
  s.objectType = 0;
  EXPECT_EQ(Paint(s, 12, 12).objectsRemoved, 1u);
  EXPECT_EQ(map->objects.size(), objects);
  EXPECT_FALSE(editor::RemoveTerrainObject(*map, 0));
}

TEST_F(EditorBrush, APlacedUnitTakesTheSettingsAndTheTypesMaximaAndCanBeErased) {
  editor::BrushSettings s = TileBrush(0.0f, 0);
  s.tiles = false;
  s.units = true;
  s.unitType = 3;  // blue walker, 3 x 3: k = 1
  s.owner = 1;
  s.rotation = 4;
  s.health = -1;
  s.energy = 500;  // above the maximum: the maximum
  s.armor = 3;
  s.ammo = -1;
  const uint32_t units = PresentUnits();
  ASSERT_EQ(Paint(s, 15, 12).unitsPlaced, 1u);
  EXPECT_EQ(PresentUnits(), units + 1);
  const uint16_t id = table->FindUnitAtPoint(15, 12, 0);
  ASSERT_NE(id, 0);
  EXPECT_GE(id, table->FirstUnitSlot());
  const world::UnitRecord& r = table->Record(id);
  EXPECT_EQ(r.x, 14);
  EXPECT_EQ(r.y, 11);
  EXPECT_EQ(r.type, 3);
  EXPECT_EQ(r.owner, 1);
  EXPECT_EQ(r.rotation, 4);
  EXPECT_EQ(r.health, 300);
  EXPECT_EQ(r.energy, 80);
  EXPECT_EQ(r.armor, 3);
  EXPECT_EQ(r.ammo, 20);
  EXPECT_EQ(r.secondPlayer, 0xFF);
  EXPECT_EQ(r.speedStep, 2);
  EXPECT_EQ(r.Action(), world::kActionIdle);
  // A second one over it is refused; an owner the scenario lacks places nothing; so does a
  // rotation outside -1..7 or an unknown type.
  EXPECT_EQ(Paint(s, 15, 12).unitsPlaced, 0u);
  s.owner = 5;
  EXPECT_EQ(Paint(s, 20, 20).unitsPlaced, 0u);
  s.owner = 0;
  s.rotation = 8;
  EXPECT_EQ(Paint(s, 20, 20).unitsPlaced, 0u);
  s.rotation = 0;
  s.unitType = 900;
  EXPECT_EQ(Paint(s, 20, 20).unitsPlaced, 0u);
  // The eraser removes the unit under the cursor.
  s.unitType = editor::kUnitEraser;
  EXPECT_EQ(Paint(s, 15, 12).unitsRemoved, 1u);
  EXPECT_EQ(table->FindUnitAtPoint(15, 12, 0), 0);
  EXPECT_FALSE(editor::RemoveUnit(*table, 1));  // a player slot
}

TEST_F(EditorBrush, UnitTypeZeroIsPlacedWhereTheClassFileDefinesItAndErasesWhereItDoesNot) {
  // The demo's type 0 is the red rifleman: the brush places one, and erases nothing.
  editor::BrushSettings s = TileBrush(0.0f, 0);
  s.tiles = false;
  s.units = true;
  s.unitType = 0;
  s.owner = 0;
  const uint32_t units = PresentUnits();
  ASSERT_EQ(Paint(s, 20, 20).unitsPlaced, 1u);
  EXPECT_EQ(PresentUnits(), units + 1);
  const uint16_t id = table->FindUnitAtPoint(20, 20, 0);
  ASSERT_NE(id, 0);
  EXPECT_EQ(table->Record(id).type, 0);
  EXPECT_EQ(table->Record(id).health, 100);
  EXPECT_EQ(Paint(s, 20, 20).unitsRemoved, 0u);
  EXPECT_EQ(PresentUnits(), units + 1);

  struct Case {
    int32_t type;
    bool withTypes;
    bool erases;
  };
  for (const Case& c : {Case{editor::kUnitEraser, true, true}, Case{-7, true, true}, Case{0, true, false},
                        Case{1, true, false}, Case{0, false, true}, Case{1, false, false}})
    EXPECT_EQ(editor::UnitBrushErases(c.type, c.withTypes ? &models->types : nullptr), c.erases)
        << c.type << " " << c.withTypes;
}

TEST_F(EditorBrush, RotationMinusOneDrawsOneRotationPerCell) {
  editor::BrushSettings s = TileBrush(2.0f, 0);
  s.tiles = false;
  s.units = true;
  s.unitType = 1;
  s.owner = 1;
  s.rotation = -1;
  s.square = true;
  ASSERT_EQ(Paint(s, 14, 14).unitsPlaced, 25u);
  // Per cell in row order: the density draw, then the rotation draw (value mod 8).
  sys::Rand15 expected(1);
  std::set<int> seen;
  for (int32_t y = 12; y <= 16; ++y)
    for (int32_t x = 12; x <= 16; ++x) {
      expected.Next();
      const int rotation = expected.Next() % 8;
      const uint16_t id = table->FindUnitAtPoint(x, y, 0);
      ASSERT_NE(id, 0) << x << ", " << y;
      EXPECT_EQ(table->Record(id).rotation, rotation) << x << ", " << y;
      seen.insert(rotation);
    }
  EXPECT_GT(seen.size(), 3u);
}

TEST_F(EditorBrush, TheRightButtonSamplesTheCellIntoTheSettings) {
  root->SetSettingBool(384, 1);
  root->SetSettingBool(386, 1);
  root->SetSettingBool(388, 1);
  root->hoveredCellX = 3;
  root->hoveredCellY = 8;  // a red rifleman of the demo
  root->hoveredLevel = 0;
  EditorSampleAtCursor(*root);
  EXPECT_EQ(root->SettingAt(416)->GetInt(), Ground(3, 8));
  EXPECT_EQ(root->SettingAt(396)->GetInt(), Height(3, 8));
  EXPECT_EQ(root->SettingAt(448)->GetInt(), 0);  // type 0: the red rifleman
  EXPECT_EQ(Text(452), "Red Rifleman");
  EXPECT_EQ(root->SettingAt(397)->GetInt(), 100);
  EXPECT_EQ(root->SettingAt(400)->GetInt(), 60);
  root->hoveredCellX = 28;
  root->hoveredCellY = 3;  // a blue walker's corner
  EditorSampleAtCursor(*root);
  EXPECT_EQ(root->SettingAt(448)->GetInt(), 3);
  EXPECT_EQ(Text(452), "Blue Walker");
  root->hoveredCellX = 12;
  root->hoveredCellY = 12;  // nobody: the eraser
  EditorSampleAtCursor(*root);
  EXPECT_EQ(root->SettingAt(448)->GetInt(), editor::kUnitEraser);
  EXPECT_EQ(Text(452), "None");
}

TEST_F(EditorBrush, TheMouseButtonsPaintAndSampleInTheEditorAndStrokesEndOnRelease) {
  root->SetSettingBool(388, 1);
  root->SetSettingInt(448, 1);
  root->SetSettingInt(328, 1);
  root->SetSettingFloat(395, 1.0f);
  root->SetSettingFloat(473, 1e6f);
  root->SetSettingFloat(474, -1.0f);
  root->SetSettingFloat(475, 255.0f);
  root->SetSettingBool(390, 1);
  root->hoveredCellX = 12;
  root->hoveredCellY = 20;
  const uint32_t units = PresentUnits();
  // The painting itself, as the left button's editor branch calls it, starts a stroke.
  EditorPaintTerrain(*root);
  EXPECT_EQ(PresentUnits(), units + 1);
  editorState.flags[0] = 1;
  root->leftButtonDown = true;
  root->hoveredCellX = 13;
  EditorDragUpdate(*root);  // held and dragged: the tool repeats
  EXPECT_EQ(PresentUnits(), units + 2);
  root->leftButtonDown = false;
  EditorDragUpdate(*root);  // released: the stroke ends
  EXPECT_EQ(editorState.flags[0], 0);
  root->hoveredCellX = 14;
  EditorDragUpdate(*root);
  EXPECT_EQ(PresentUnits(), units + 2);
  // Outside the editor nothing is painted.
  root->levelEditor = nullptr;
  EditorPaintTerrain(*root);
  EXPECT_EQ(PresentUnits(), units + 2);
}

// The demo has players 0 and 1 in the game: a click with the unit brush for player 2 (or no
// player) places nothing and says why on the editor's message line; the next click for a
// player in the game places its unit and empties the line.
TEST_F(EditorBrush, AUnitForAPlayerNotInTheGameIsRefusedWithALineThatSaysWhy) {
  ASSERT_EQ(table->PlayerCount(), 2u);
  root->SetSettingBool(388, 1);
  root->SetSettingInt(448, 1);
  root->SetSettingFloat(395, 1.0f);
  root->SetSettingFloat(473, 1e6f);
  root->SetSettingFloat(474, -1.0f);
  root->SetSettingFloat(475, 255.0f);
  root->hoveredCellY = 20;
  const uint32_t units = PresentUnits();
  const struct {
    int32_t owner;
    const char* line;
  } kRefused[] = {
      {2, "No unit placed: player 2 was not in the game when the level opened.\n"},
      {14, "No unit placed: player 14 was not in the game when the level opened.\n"},
      {-1, "No unit placed: there is no player -1.\n"},
      {15, "No unit placed: there is no player 15.\n"},
  };
  int32_t x = 12;
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.owner);
    root->SetSettingInt(328, c.owner);
    root->hoveredCellX = x;
    EditorPaintTerrain(*root);
    EXPECT_EQ(PresentUnits(), units);
    EXPECT_EQ(Text(kEditorUnitMessage), c.line);
    editor::BrushSettings s = editor::ReadBrushSettings(*root);
    EXPECT_TRUE(Paint(s, x, 20).ownerNotInGame);
    x += 3;
  }
  root->SetSettingInt(328, 1);
  root->hoveredCellX = 12;
  EditorPaintTerrain(*root);
  EXPECT_EQ(PresentUnits(), units + 1);
  EXPECT_EQ(Text(kEditorUnitMessage), "");
  // Only the unit brush speaks: tiles for player 2 paint as before, without a line.
  root->SetSettingBool(388, 0);
  root->SetSettingBool(384, 1);
  root->SetSettingInt(328, 2);
  EditorPaintTerrain(*root);
  EXPECT_EQ(Text(kEditorUnitMessage), "");
}

// The minimap's terrain picture (drawn again on setting 252) follows the painting: a stroke
// that changed the ground or its objects asks for it once, when the button is released, not
// while painting; one that placed only units (drawn live as dots) or painted no cell does not.
TEST_F(EditorBrush, AStrokeThatChangesTheGroundRedrawsTheMinimapWhenItEnds) {
  root->SetSettingFloat(392, 0.0f);
  root->SetSettingFloat(393, 1.0f);
  root->SetSettingFloat(394, 1.0f);
  root->SetSettingFloat(395, 1.0f);
  root->SetSettingFloat(473, 1e6f);
  root->SetSettingFloat(474, -1.0f);
  root->SetSettingFloat(475, 255.0f);
  root->SetSettingInt(472, 0);
  root->SetSettingInt(328, 1);
  struct Case {
    const char* what;
    uint16_t tool;
    uint16_t valueSetting;
    int32_t value;
    int32_t x, y;
    bool redrawn;
  };
  for (const Case& c : {Case{"tiles", 384, 416, 2, 12, 20, true}, Case{"heights", 386, 396, 200, 13, 22, true},
                        Case{"objects", 387, 432, 1, 16, 10, true}, Case{"units", 388, 448, 1, 12, 26, false},
                        Case{"tiles outside the map", 384, 416, 2, -1000, -1000, false}}) {
    SCOPED_TRACE(c.what);
    for (uint16_t tool : {384, 386, 387, 388}) root->SetSettingBool(tool, tool == c.tool ? 1 : 0);
    root->SetSettingInt(c.valueSetting, c.value);
    root->SetSettingBool(252, 0);
    root->hoveredCellX = c.x;
    root->hoveredCellY = c.y;
    root->leftButtonDown = true;
    EditorPaintTerrain(*root);
    editorState.flags[0] = 1;
    EXPECT_FALSE(root->SettingBool(252)) << "not while painting";
    root->OnLeftButtonUp();
    EXPECT_EQ(editorState.flags[0], 0);
    EXPECT_EQ(root->SettingBool(252) != 0, c.redrawn);
    // Released once: a second release asks nothing more.
    root->SetSettingBool(252, 0);
    root->leftButtonDown = true;
    root->OnLeftButtonUp();
    EXPECT_FALSE(root->SettingBool(252));
  }
}

// Terrain object type 0 is the eraser: the demo's drawn objects (the tree and the rock) are
// other types, so each can be placed on open ground and erased again.
TEST_F(EditorBrush, EveryDrawnTerrainObjectOfTheDemoCanBePlacedAndErased) {
  ASSERT_FALSE(map->objectTypes.empty());
  EXPECT_FALSE(map->objectTypes[0].HasModel()) << "type 0 stands for none";
  std::set<uint8_t> used;
  for (size_t i = 1; i < map->objects.size(); ++i) used.insert(map->objects[i].type);
  size_t drawn = 0;
  for (uint8_t type : used) {
    SCOPED_TRACE(static_cast<int>(type));
    ASSERT_LT(type, map->objectTypes.size());
    EXPECT_TRUE(map->objectTypes[type].HasModel());
    EXPECT_NE(type, 0) << "the map's objects are of types the editor can place";
  }
  editor::BrushSettings s = TileBrush(0.0f, 0);
  s.tiles = false;
  s.objects = true;
  for (size_t type = 1; type < map->objectTypes.size(); ++type) {
    if (!map->objectTypes[type].HasModel()) continue;
    SCOPED_TRACE(map->objectTypes[type].modelName);
    ++drawn;
    const size_t objects = map->objects.size();
    s.objectType = static_cast<int32_t>(type);
    ASSERT_EQ(Paint(s, 12, 12).objectsAdded, 1u);
    EXPECT_EQ(map->objects.back().type, type);
    s.objectType = 0;
    EXPECT_EQ(Paint(s, 12, 12).objectsRemoved, 1u);
    EXPECT_EQ(map->objects.size(), objects);
  }
  EXPECT_EQ(drawn, 2u) << "the tree and the rock";
}

TEST_F(EditorBrush, AnEditedLevelSavedIsReadByTheEngine) {
  editor::BrushSettings s = TileBrush(1.0f, 3);
  s.heights = true;
  s.heightValue = 90;
  s.centreStrength = 1.0f;
  s.rimStrength = 1.0f;
  Paint(s, 20, 6);
  s.tiles = s.heights = false;
  s.objects = true;
  s.objectType = 2;  // the rock
  s.radius = 0.0f;
  ASSERT_EQ(Paint(s, 22, 22).objectsAdded, 1u);
  s.objects = false;
  s.units = true;
  s.unitType = 1;
  s.owner = 1;
  s.rotation = 2;
  ASSERT_EQ(Paint(s, 17, 9).unitsPlaced, 1u);
  std::string error;
  ASSERT_TRUE(map->Save("levels/demo.cmap", error)) << error;
  ASSERT_TRUE(table->SaveObjectList("levels/demo.olo"));

  const LoadResult loaded = LoadGameFromEntryFile("levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  ASSERT_EQ(loaded.game->initialObjects.size(), 17u);
  bool found = false;
  for (const InitialObject& o : loaded.game->initialObjects)
    if (o.record.x == 17 && o.record.y == 9) {
      found = true;
      EXPECT_EQ(o.record.cls, 1);
      EXPECT_EQ(o.record.owner, 1);
      EXPECT_EQ(o.record.rotation, 2);
    }
  EXPECT_TRUE(found);
  const TileMap& tiles = *loaded.game->tileMap;
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 6}, {19, 6}, {21, 6}, {20, 5}, {20, 7}}) {
    EXPECT_EQ(tiles.TileKind(x, y, 0), 3) << x << ", " << y;
    EXPECT_FLOAT_EQ(tiles.GroundHeight(x, y), map->grid.GroundHeight(x, y)) << x << ", " << y;
  }
  EXPECT_FLOAT_EQ(tiles.GroundHeight(20, 6), 90.0f * map->HeightScale() / 255.0f);
  bool rock = false;
  for (const TerrainObject& o : tiles.TerrainObjects()) rock |= o.x == 22 && o.y == 22 && o.model == 2;
  EXPECT_TRUE(rock);
}

}  // namespace
