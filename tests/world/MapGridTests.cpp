// Cell look-ups of the client map grid: bounds, margins, heights, levels and passability.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "world/MapGrid.h"

namespace {

// 4 x 3 visible cells inside margins of 2 columns and 1 row on the low sides; level height
// 10, height scale 51 (byte 100 is height 20). Tiles: 0 passable, 1 passable and second
// class, 2 blocked.
MapGrid SmallGrid() {
  // The margins fill the layers: stride 8 is 2 low, 4 visible and 2 high columns, and totalRows 5
  // is 1, 3 and 1 rows.
  MapGrid grid;
  grid.levelCount = 3;
  grid.width = 4;
  grid.height = 3;
  grid.stride = 8;
  grid.totalRows = 5;
  grid.columnOrigin = 2;
  grid.rowOrigin = 1;
  grid.levelHeight = 10.0f;
  grid.heightScale = 51.0f;
  // AllocateLayers runs after the sizes are set, and the layers then hold stride x totalRows = 40
  // bytes; the nibble test writes index 39 as the last byte.
  grid.AllocateLayers();
  grid.tiles.resize(3);
  // Bit 0x80 makes a tile passable and 0x40 adds the second class, as the passability cases for
  // tiles 0, 1 and 2 show.
  grid.tiles[0].bytes[0] = 0x80;
  grid.tiles[1].bytes[0] = 0xC0;
  grid.tiles[2].bytes[0] = 0x00;
  return grid;
}

// The margins shift every index: (-2, -1) maps to 0, and (5, 3) maps to (3 + 1) x 8 + (5 + 2) =
// 39.
size_t At(const MapGrid& grid, int c, int r) {
  return static_cast<size_t>((r + grid.rowOrigin) * grid.stride + (c + grid.columnOrigin));
}

// Writes the same index in all three layers, so one call sets a cell's height byte, nibble byte
// and limit byte together.
void SetCell(MapGrid& grid, int c, int r, uint8_t height, uint8_t nibbles, uint8_t limit) {
  grid.heightLayer[At(grid, c, r)] = height;
  grid.nibbleLayer[At(grid, c, r)] = nibbles;
  grid.limitLayer[At(grid, c, r)] = limit;
}

TEST(MapGrid, Table) {
  MapGrid grid = SmallGrid();
  // Byte 0x21 holds tile 1 in the low nibble and the second tile 2 in the high one.
  SetCell(grid, 0, 0, 0, 0x21, 7);    // ground 0, tile 1, second tile 2
  SetCell(grid, 1, 0, 25, 0x30, 0);   // ground 5, tile 0
  SetCell(grid, 2, 0, 100, 0x52, 0);  // ground 20, tile 2
  SetCell(grid, 3, 0, 125, 0x05, 0);  // ground 25, tile 5 (no such tile)

  struct Case {
    const char* label;
    int c, r, level;
    bool open;
    float height;
    int low, high, above, below;
  };
  // Level n is open only where its floor (n - 1) x 10 reaches the ground. From level 0 the level
  // above is the first such level, even past levelCount: ground 20 gives 3, since (3 - 1) x 10 =
  // 20. Outside columns read height 0 and nibbles 0. A negative level reads like level 0 but is
  // never open.
  const Case cases[] = {
      {"flat ground, level 0", 0, 0, 0, true, 0.0f, 1, 2, 1, 0},
      {"flat ground, level 1", 0, 0, 1, true, 10.0f, 0, 0, 2, 0},
      {"flat ground, level 2", 0, 0, 2, true, 20.0f, 0, 0, 2, 1},
      {"ground 5, level 0", 1, 0, 0, true, 5.0f, 0, 3, 2, 0},
      {"ground 5, level 1: floor above the ground hides the tiles", 1, 0, 1, false, 10.0f, 0, 0, 2, 0},
      {"ground 5, level 2", 1, 0, 2, true, 20.0f, 0, 0, 2, 0},
      {"ground 20, level 0", 2, 0, 0, true, 20.0f, 2, 5, 3, 0},
      {"ground 20, level 1: under the ground", 2, 0, 1, false, 10.0f, 2, 5, 3, 0},
      {"ground 25, level 1", 3, 0, 1, false, 10.0f, 5, 0, 4, 0},
      {"column beyond the width", 4, 0, 0, false, 0.0f, 0, 0, 1, 0},
      {"negative column", -1, 0, 0, false, 0.0f, 0, 0, 1, 0},
      {"level beyond the count", 0, 0, 3, false, 30.0f, 0, 0, 2, 2},
      {"negative level", 0, 0, -1, false, 0.0f, 1, 2, 1, 0},
  };
  for (const Case& c : cases) {
    // All cases share one loop, so the label tells which case a failed expectation came from.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(grid.IsCellOpen(c.c, c.r, c.level), c.open);
    EXPECT_FLOAT_EQ(grid.GetHeightAt(c.c, c.r, c.level), c.height);
    EXPECT_EQ(grid.GetLowNibble(c.c, c.r, c.level), c.low);
    EXPECT_EQ(grid.GetHighNibble(c.c, c.r, c.level), c.high);
    EXPECT_EQ(grid.GetLevelAbove(c.c, c.r, c.level), c.above);
    EXPECT_EQ(grid.GetLevelBelow(c.c, c.r, c.level), c.below);
  }
}

TEST(MapGrid, Passability) {
  MapGrid grid = SmallGrid();
  // The limit byte 7 lets the cell pass only with a limit of at least 7.
  SetCell(grid, 0, 0, 0, 0x01, 7);   // tile 1, limit 7
  SetCell(grid, 1, 0, 0, 0x00, 0);   // tile 0
  SetCell(grid, 2, 0, 0, 0x02, 0);   // tile 2: blocked
  SetCell(grid, 3, 0, 0, 0x09, 0);   // tile 9: beyond the table
  SetCell(grid, 0, 1, 100, 0x01, 0); // ground 20
  struct Case {
    const char* label;
    int c, r, level;
    bool second;
    int limit;
    bool passable;
  };
  const Case cases[] = {
      {"limit at the cell's", 0, 0, 0, false, 7, true},
      {"limit below the cell's", 0, 0, 0, false, 6, false},
      {"second class asked and set", 0, 0, 0, true, 7, true},
      {"second class asked, not set", 1, 0, 0, true, 0, false},
      {"blocked tile", 2, 0, 0, false, 255, false},
      {"tile beyond the table", 3, 0, 0, false, 255, false},
      {"level 1 over flat ground: tile 0, limit 0", 2, 0, 1, false, 0, true},
      {"level 1 with negative limit", 2, 0, 1, false, -1, false},
      {"level 1 under the ground", 0, 1, 1, false, 0, false},
      {"level 2 at ground 20: (2-1) x 10 < 20", 0, 1, 2, false, 0, false},
      {"outside", 4, 0, 0, false, 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(grid.IsPassableAt(c.c, c.r, c.level, c.second, c.limit), c.passable);
  }
}

TEST(MapGrid, NibbleWritesReachTheMarginsAndNoFurther) {
  MapGrid grid = SmallGrid();
  // (-2, -1) is the corner of both low margins.
  NibbleGrid::SetLowNibble(grid, -2, -1, 0x7);  // first byte of the layer
  EXPECT_EQ(grid.nibbleLayer[0], 0x07);
  NibbleGrid::SetHighNibble(grid, -2, -1, 0x3);
  EXPECT_EQ(grid.nibbleLayer[0], 0x37);
  NibbleGrid::SetLowNibble(grid, -2, -1, 0xFA);  // only the low 4 bits count
  EXPECT_EQ(grid.nibbleLayer[0], 0x3A);
  NibbleGrid::SetLowNibble(grid, 5, 3, 0x1);  // last byte of the layer
  EXPECT_EQ(grid.nibbleLayer.back(), 0x01);
  const std::vector<uint8_t> before = grid.nibbleLayer;
  // Each pair is one step past a margin: column -3 or 6 (6 + 2 = stride), row -2 or 4 (4 + 1 =
  // totalRows). A write there must change no byte.
  for (auto [c, r] : {std::pair{-3, 0}, std::pair{0, -2}, std::pair{6, 0}, std::pair{0, 4}}) {
    NibbleGrid::SetLowNibble(grid, c, r, 0xF);
    NibbleGrid::SetHighNibble(grid, c, r, 0xF);
  }
  EXPECT_EQ(grid.nibbleLayer, before);
}

TEST(MapGrid, LevelHeightZeroOrNotFiniteIsNeverDividedBy) {
  // With a zero, NaN or infinite level height, level 0 must still find level 1 above and level 2
  // must stay 2. Heights and area samples must not come out as NaN.
  for (float levelHeight : {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(levelHeight);
    MapGrid grid = SmallGrid();
    grid.levelHeight = levelHeight;
    SetCell(grid, 0, 0, 100, 0x21, 0);
    EXPECT_EQ(grid.GetLevelAbove(0, 0, 0), 1);
    EXPECT_EQ(grid.GetLevelAbove(0, 0, 2), 2);
    EXPECT_FALSE(std::isnan(grid.GetHeightAt(0, 0, 1)));
    EXPECT_FALSE(std::isnan(grid.SampleArea(0, 0, 1, 1, 1, 2)));
  }
}

TEST(MapGrid, ContainsAndSampleArea) {
  MapGrid grid = SmallGrid();
  // Column -1 inside the left margin counts as contained but -2 does not. The int32 maximum must
  // be rejected as well.
  EXPECT_TRUE(grid.Contains(-1, 0));
  EXPECT_TRUE(grid.Contains(3, 2));
  EXPECT_FALSE(grid.Contains(4, 0));
  EXPECT_FALSE(grid.Contains(-2, 0));
  EXPECT_FALSE(grid.Contains(0, 3));
  EXPECT_FALSE(grid.Contains(std::numeric_limits<int32_t>::max(), 0));
  SetCell(grid, 3, 2, 100, 0, 0);                        // ground 20
  // The sum reads as 3² + 2² for the steps between cells, plus 20² for the gap between ground 0
  // and ground 20.
  EXPECT_FLOAT_EQ(grid.SampleArea(0, 0, 0, 3, 2, 0), 9 + 4 + 400);
  EXPECT_FLOAT_EQ(grid.SampleArea(0, 0, 2, 3, 2, 0), 9 + 4 + 0);  // floor 20 against ground 20
}

TEST(MapGrid, SmallHelpers) {
  // CeilFloat rounds toward positive infinity, so -1.25 becomes -1 and not -2.
  EXPECT_EQ(CeilFloat(1.25f), 2.0f);
  EXPECT_EQ(CeilFloat(-1.25f), -1.0f);
  const uint16_t ids[] = {4, 9, 65535};
  EXPECT_TRUE(IdList::Contains(ids, 65535));
  EXPECT_FALSE(IdList::Contains(ids, 5));
  // An empty id list contains nothing, not even id 0.
  EXPECT_FALSE(IdList::Contains({}, 0));
}

}  // namespace
