// The level editor's brush preview and footprint preview computed without GL: which cells a
// brush application keeps (shape, grid, height and slope windows, density), the clamping of
// its settings, and the free and blocked cells of a placement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "EditorOverlayFixture.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "world/EditorOverlay.h"

namespace {

using editor_overlay_test::kMapSide;
using editor_overlay_test::MakeMap;
using Cell = std::pair<int32_t, int32_t>;

std::set<Cell> Cells(const std::vector<Cell>& cells) { return {cells.begin(), cells.end()}; }

world::EditorBrush Brush(float radius, bool square = false) {
  world::EditorBrush b;
  b.tiles = true;
  b.radius = radius;
  b.square = square;
  return b;
}

TEST(EditorBrushCells, ShapesRadiusZeroAndTheStoredGrid) {
  auto map = MakeMap();
  ASSERT_TRUE(map);
  struct Case {
    const char* name;
    float radius;
    bool square;
    int32_t cx, cy;
  };
  const Case cases[] = {{"radius 0 round", 0.0f, false, 5, 5},   {"radius 0 square", 0.0f, true, 5, 5},
                        {"radius 2.5 round", 2.5f, false, 8, 8}, {"radius 2 square", 2.0f, true, 8, 8},
                        {"round at a corner", 3.0f, false, 0, 0}, {"square past the edge", 2.0f, true, 16, 3}};
  for (const Case& c : cases) {
    sys::Rand15 random;
    const auto cells = Cells(world::BrushCells(*map, Brush(c.radius, c.square), c.cx, c.cy, 0, random));
    // Expected: every cell of the square around the centre within the shape and the stored
    // grid (playable -1..16).
    std::set<Cell> expected;
    const int reach = static_cast<int>(std::ceil(c.radius));
    for (int y = c.cy - reach; y <= c.cy + reach; ++y)
      for (int x = c.cx - reach; x <= c.cx + reach; ++x) {
        const bool inShape = c.square || (x - c.cx) * (x - c.cx) + (y - c.cy) * (y - c.cy) <= c.radius * c.radius;
        const bool stored = x >= -1 && x <= kMapSide && y >= -1 && y <= kMapSide;
        if (inShape && stored) expected.insert({x, y});
      }
    EXPECT_EQ(cells, expected) << c.name;
  }
  // Radius 0 touches only the cursor cell.
  sys::Rand15 random;
  EXPECT_EQ(world::BrushCells(*map, Brush(0.0f), 5, 5, 0, random), (std::vector<Cell>{{5, 5}}));
  // A level the map lacks keeps nothing.
  EXPECT_TRUE(world::BrushCells(*map, Brush(2.0f), 5, 5, 2, random).empty());
}

TEST(EditorBrushCells, HeightAndSlopeWindows) {
  // Heights rise by 10 per column: ground height = 10 x column (height scale 255).
  auto map = MakeMap([](int x, int) { return static_cast<uint8_t>(std::clamp(x, 0, 15) * 10); });
  ASSERT_TRUE(map);
  world::EditorBrush b = Brush(16.0f, true);
  b.lowestGround = 30.0f;
  b.highestGround = 60.0f;
  sys::Rand15 random;
  std::set<int32_t> columns;
  for (const Cell& c : world::BrushCells(*map, b, 8, 8, 0, random)) columns.insert(c.first);
  EXPECT_EQ(columns, (std::set<int32_t>{3, 4, 5, 6}));
  // The slope window: a flat map has slope 0 everywhere; a window above 0 keeps nothing on
  // level 0, and on level 1 the slope counts as 0.
  auto flat = MakeMap();
  world::EditorBrush s = Brush(2.0f);
  s.lowestSlope = 1.0f;
  EXPECT_TRUE(world::BrushCells(*flat, s, 8, 8, 0, random).empty());
  s.lowestSlope = 0.0f;
  s.highestSlope = 0.0f;
  EXPECT_FALSE(world::BrushCells(*flat, s, 8, 8, 1, random).empty());
}

TEST(EditorBrushCells, DensityDrawsFromTheGivenGenerator) {
  auto map = MakeMap();
  world::EditorBrush b = Brush(4.0f, true);
  b.density = 0.0f;
  sys::Rand15 random(7);
  EXPECT_TRUE(world::BrushCells(*map, b, 8, 8, 0, random).empty());
  b.density = 1.0f;
  EXPECT_EQ(world::BrushCells(*map, b, 8, 8, 0, random).size(), 81u);
  // Half: the kept cells are exactly those whose draw lies below 16,384, in row order.
  b.density = 0.5f;
  sys::Rand15 a(99), mirror(99);
  const auto kept = world::BrushCells(*map, b, 8, 8, 0, a);
  std::vector<Cell> expected;
  for (int y = 4; y <= 12; ++y)
    for (int x = 4; x <= 12; ++x)
      if (mirror.Next() < 16384) expected.push_back({x, y});
  EXPECT_EQ(kept, expected);
  EXPECT_FALSE(world::DensityKeeps(0, 0.0f));
  EXPECT_TRUE(world::DensityKeeps(32767, 1.0f));
  EXPECT_TRUE(world::DensityKeeps(16383, 0.5f));
  EXPECT_FALSE(world::DensityKeeps(16384, 0.5f));
}

TEST(EditorBrushSettings, ReadAndClamped) {
  SkinFile skin;
  skin.designWidth = 100;
  skin.designHeight = 100;
  skin.settingCount = 700;
  InterfaceRoot root(100, 100, "probe.skn", 0, 0, 1.0f, skin.settingCount);
  root.BuildFromSkin(skin, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float radius, density, expectedRadius, expectedDensity;
  } cases[] = {{nan, nan, 0, 0}, {-3, -1, 0, 0}, {inf, inf, 0, 1}, {1e9f, 2, 64, 1}, {5.5f, 0.25f, 5.5f, 0.25f}};
  for (const auto& c : cases) {
    root.SetSettingFloat(392, c.radius);
    root.SetSettingFloat(395, c.density);
    const world::EditorBrush b = world::ReadEditorBrush(root);
    EXPECT_EQ(b.radius, c.expectedRadius) << c.radius;
    EXPECT_EQ(b.density, c.expectedDensity) << c.density;
  }
  // Windows that are not numbers let every cell through.
  root.SetSettingFloat(473, nan);
  root.SetSettingFloat(474, nan);
  root.SetSettingBool(384, 1);
  root.SetSettingBool(391, 1);
  root.SetSettingFloat(392, 1.0f);
  root.SetSettingFloat(395, 1.0f);
  auto map = MakeMap();
  sys::Rand15 random;
  EXPECT_EQ(world::BrushCells(*map, world::ReadEditorBrush(root), 8, 8, 0, random).size(), 9u);
}

// The footprint preview: a rock on (4, 4), water (impassable) on column 6, the map's edge.
TEST(EditorFootprintPreview, FreeAndBlockedCells) {
  auto map = MakeMap({}, [](int x, int) { return static_cast<uint8_t>(x == 6 ? 2 : 1); });
  ASSERT_TRUE(map);
  map->SetObjects({GameMapObject{}, GameMapObject{4, 4, 0, 0, 0, 1}});
  world::FootprintWorld w;
  w.map = map.get();
  w.slopeLimit = 255;
  world::PreviewFootprint f;
  f.side = 3;
  f.mask = {1, 1, 1, 1, 0, 1, 1, 1, 1};  // the middle is unmasked
  std::vector<world::GroundQuad> cells;
  world::AppendFootprintPreview(cells, w, 3, 3, 0, f, true);
  std::set<Cell> free, blocked;
  for (const auto& q : cells) {
    const Cell c{static_cast<int32_t>(q.x), static_cast<int32_t>(q.z)};
    (q.animation == world::kBlockedCellAnimation ? blocked : free).insert(c);
    EXPECT_EQ(q.level, 0);
  }
  // Row by row: (3..5, 3..5) without the middle (4, 4), which holds the rock but is unmasked.
  EXPECT_EQ(free, (std::set<Cell>{{3, 3}, {4, 3}, {5, 3}, {3, 4}, {5, 4}, {3, 5}, {4, 5}, {5, 5}}));
  EXPECT_TRUE(blocked.empty());
  // Over the rock and the water: those cells are blocked.
  cells.clear();
  world::AppendFootprintPreview(cells, w, 4, 4, 0, world::PreviewFootprint{3, std::vector<uint8_t>(9, 1)}, true);
  for (const auto& q : cells) {
    const int32_t x = static_cast<int32_t>(q.x), y = static_cast<int32_t>(q.z);
    const bool shouldBlock = (x == 4 && y == 4) || x == 6;
    EXPECT_EQ(q.animation == world::kBlockedCellAnimation, shouldBlock) << x << "," << y;
  }
  EXPECT_EQ(cells.size(), 9u);
  // Without checking nothing is blocked.
  cells.clear();
  world::AppendFootprintPreview(cells, w, 4, 4, 0, world::PreviewFootprint{3, std::vector<uint8_t>(9, 1)}, false);
  for (const auto& q : cells) EXPECT_EQ(q.animation, world::kFreeCellAnimation);
  // Reaching past the playable map: every cell blocked, the ones off the stored grid left out.
  cells.clear();
  world::AppendFootprintPreview(cells, w, 15, 15, 0, world::PreviewFootprint{3, std::vector<uint8_t>(9, 1)}, true);
  EXPECT_EQ(cells.size(), 4u);  // (15..16) x (15..16): 16 is the border, 17 lies off the grid
  for (const auto& q : cells) EXPECT_EQ(q.animation, world::kBlockedCellAnimation);
  // A level the map lacks, a short mask: nothing.
  cells.clear();
  world::AppendFootprintPreview(cells, w, 4, 4, 2, world::PreviewFootprint{3, std::vector<uint8_t>(9, 1)}, true);
  world::AppendFootprintPreview(cells, w, 4, 4, 0, world::PreviewFootprint{3, std::vector<uint8_t>(4, 1)}, true);
  EXPECT_TRUE(cells.empty());
}

// Which preview a level shows for the tools and the radius.
TEST(EditorOverlayScene, BrushOnLevelZeroFootprintAtRadiusZero) {
  auto map = MakeMap();
  world::EditorBrush b;
  world::EditorOverlayInput in;
  in.brush = &b;
  in.world.map = map.get();
  in.world.slopeLimit = 255;
  in.cursorX = 8;
  in.cursorY = 8;
  in.cursorShown = true;
  in.footprintOf = [](bool object, int32_t type, int32_t, world::PreviewFootprint& out) {
    if (type != 1) return false;
    out.side = object ? 3 : 2;
    out.mask.assign(out.side * out.side, 1);
    return true;
  };
  const auto count = [&](uint32_t level, uint8_t animation) {
    sys::Rand15 random;
    size_t n = 0;
    for (const auto& q : world::ComputeEditorOverlay(in, level, random)) n += q.animation == animation;
    return n;
  };
  // Nothing on: nothing.
  EXPECT_EQ(count(0, 0) + count(0, 10), 0u);
  b.heights = true;
  b.radius = 1.0f;
  EXPECT_EQ(count(0, world::kBrushCellAnimation), 5u);
  EXPECT_EQ(count(1, world::kBrushCellAnimation), 0u) << "the brush preview is on level 0 only";
  // Objects with a radius: the brush; at radius 0 the footprint of type 432, centred.
  b.heights = false;
  b.objects = true;
  b.objectType = 1;
  EXPECT_EQ(count(0, world::kBrushCellAnimation), 5u);
  b.radius = 0.0f;
  EXPECT_EQ(count(0, world::kBrushCellAnimation), 0u);
  EXPECT_EQ(count(0, world::kFreeCellAnimation), 9u);
  sys::Rand15 random;
  const auto cells = world::ComputeEditorOverlay(in, 0, random);
  EXPECT_EQ(cells.front().x, 7.5f);  // corner (8 - 1, 8 - 1)
  EXPECT_EQ(cells.front().z, 7.5f);
  // Units too: type 448's footprint of side 2 at the cursor less (2 - 1) / 2 = 0.
  b.units = true;
  b.unitType = 1;
  EXPECT_EQ(count(0, world::kFreeCellAnimation), 13u);
  b.objectType = 5;  // no such type: its footprint is not drawn
  EXPECT_EQ(count(0, world::kFreeCellAnimation), 4u);
  // The cursor off the game view: nothing.
  in.cursorShown = false;
  EXPECT_EQ(count(0, world::kFreeCellAnimation), 0u);
}

}  // namespace
