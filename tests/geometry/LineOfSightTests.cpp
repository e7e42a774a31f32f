// Line of sight, target cells and the tile map's cell queries, as tables of cases on a small
// map with layers, a hill, a wall and units standing in the way.
#include <gtest/gtest.h>

#include <optional>

#include "GeometryTestWorlds.h"
#include "sim/LineOfSight.h"
#include "sim/Visibility.h"

using namespace geotest;
using sim::HasLineOfSight;
using sim::SightRay;
using sim::TargetCell;

namespace {

// ---- Direction tables ------------------------------------------------------------------

TEST(Directions, MaskAndCodeTables) {
  // Indexed by code, each of the codes 0 to 9 maps to one of the bits 1, 2, 4, 8, 16 or 32 or to a
  // pair of the four low bits (9 = 8 + 1, 5 = 4 + 1, 6 = 4 + 2, 10 = 8 + 2).
  const uint8_t masks[] = {8, 9, 1, 5, 4, 6, 2, 10, 16, 32};
  for (uint32_t code = 0; code < 10; ++code) EXPECT_EQ(sim::DirectionMask(code), masks[code]) << code;
  // Any code past 9, up to the largest 32-bit value, gives an empty mask rather than reading past
  // the table.
  EXPECT_EQ(sim::DirectionMask(10), 0);
  EXPECT_EQ(sim::DirectionMask(0xFFFFFFFFu), 0);
  // Reading a mask back gives its code for 1 to 9; code 0 is left out here because its mask reads
  // back as 0 (checked just below).
  for (uint32_t code = 1; code < 10; ++code) EXPECT_EQ(sim::DirectionCode(masks[code]), code) << code;
  // South alone reads back as 0, although code 0 is south.
  EXPECT_EQ(sim::DirectionCode(8), 0u);
  // Bit sets that are no entry of the table (none, 1 + 2, 4 + 8, 16 + 1, 16 + 32, and 64) also
  // read back as 0, so 0 stands both for code 0 and for no match.
  for (uint32_t bits : {0u, 3u, 12u, 17u, 48u, 64u}) EXPECT_EQ(sim::DirectionCode(bits), 0u) << bits;
}

// ---- Tile map cell queries -------------------------------------------------------------

class CellQueries : public testing::Test {
 protected:
  // Each test gets a freshly loaded hill map; a failed load stops the test in SetUp, before any
  // query runs.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadTileMap(map_, HillMap(), error)) << error;
  }
  TileMap map_;
};

TEST_F(CellQueries, HeightsLayersAndTiles) {
  // Each row gives a cell and layer with the height, inside flag, ground tile and height layer it
  // should have.
  struct Case {
    int32_t x, y, layer;
    float height;
    bool inside;
    uint8_t groundTile;
    int32_t heightLayer;
  } cases[] = {
      {0, 0, 0, 0.0f, true, 0, 0},   // flat ground
      {8, 2, 0, 5.0f, true, 5, 0},   // on the hill
      {8, 2, 1, 2.0f, false, 0, 0},  // layer 1 is inside the hill
      {8, 2, 3, 6.0f, false, 0, 0},  // its floor (3 - 1) x 2 lies below ground 5
      {2, 2, 2, 4.0f, true, 0, 1},
      {2, 2, 4, 8.0f, false, 0, 3},  // beyond the layer count
      {16, 0, 0, 0.0f, false, 0, 0}, // off the map
      {-1, 3, 0, 0.0f, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " layer " << c.layer);
    // Height and height layer are only asked of cells in the map; the inside flag and ground tile
    // are checked for off-map cells too, and there they must be false and 0.
    if (map_.InMap(c.x, c.y)) {
      EXPECT_FLOAT_EQ(map_.CellHeight(c.x, c.y, c.layer), c.height);
      EXPECT_EQ(map_.HeightLayer(c.x, c.y, c.layer), c.heightLayer);
    }
    EXPECT_EQ(map_.IsInsideAtLayer(c.x, c.y, c.layer), c.inside);
    EXPECT_EQ(map_.GroundTile(c.x, c.y, c.layer), c.groundTile);
  }
}

// The four flags pick the parts that are added; the rows below trace which flag does what.
TEST_F(CellQueries, DistanceSquaredAddsPlaneAndHeightParts) {
  // Plane only, corners and centres.
  EXPECT_FLOAT_EQ(map_.DistanceSquared(0, 0, 0, 3, 4, 0, true, false, false, false), 25.0f);
  // With the third flag the plane differences 3 and 4 each shrink by a half, to 2.5 and 3.5 (6.25
  // + 12.25 = 18.5); adding the fourth flag brings the sum back to 25.
  EXPECT_FLOAT_EQ(map_.DistanceSquared(0, 0, 0, 3, 4, 0, true, false, true, false), 2.5f * 2.5f + 3.5f * 3.5f);
  EXPECT_FLOAT_EQ(map_.DistanceSquared(0, 0, 0, 3, 4, 0, true, false, true, true), 25.0f);
  // Height only: the hill (5) against layer 3 (6) and flat ground.
  EXPECT_FLOAT_EQ(map_.DistanceSquared(8, 2, 0, 0, 0, 3, false, true, false, false), 1.0f);
  EXPECT_FLOAT_EQ(map_.DistanceSquared(8, 2, 0, 0, 0, 0, false, true, false, false), 25.0f);
  // Both parts together: plane differences 3 and 4, heights 5 and 0, giving 9 + 16 + 25 = 50.
  EXPECT_FLOAT_EQ(map_.DistanceSquared(8, 2, 0, 5, 6, 0, true, true, false, false), 9.0f + 16.0f + 25.0f);
  // With every flag off, nothing is added and the distance is 0 even between different cells.
  EXPECT_FLOAT_EQ(map_.DistanceSquared(8, 2, 0, 5, 6, 0, false, false, false, false), 0.0f);
}

TEST_F(CellQueries, TileKindIsZeroOnAFloatingLayer) {
  EXPECT_EQ(map_.TileKind(8, 2, 0), 3);  // low 4 bits of the hill's 0x13
  EXPECT_EQ(map_.TileKind(8, 2, 2), 3);  // layer height 4 is not above ground 5
  EXPECT_EQ(map_.TileKind(8, 2, 3), 0);  // 6 is
  EXPECT_EQ(map_.TileKind(0, 0, 0), 0);
  // A cell off the map gives kind 0, the same as flat ground.
  EXPECT_EQ(map_.TileKind(99, 2, 0), 0);
}

TEST_F(CellQueries, TestDispatchChoosesTheStepTest) {
  const uint8_t one[] = {1};
  // The plain step may end at the map's last column; the layered one may not.
  EXPECT_TRUE(map_.TestDispatch(false, 14, 5, 0, 0x02, 1, one, false, 255));
  // With the same arguments, the layered test refuses a step from column 14.
  EXPECT_FALSE(map_.TestDispatch(true, 14, 5, 0, 0x02, 1, one, false, 255));
  // Starting one column further left, at 13, the layered test passes.
  EXPECT_TRUE(map_.TestDispatch(true, 13, 5, 0, 0x02, 1, one, false, 255));
}

// ---- HasLineOfSight --------------------------------------------------------------------

struct RayCase {
  const char* name;
  // The units placed on the hill map; which one is seen is given by `seenUnit`.
  std::vector<Placed> units;  // units[0] is the viewer when `viewerIsUnit`
  bool viewerIsUnit;
  int32_t vx, vy, vl;
  int32_t sx, sy, sl;
  // Reach of the ray; the cases below show that a cell range + 1 away is still reached.
  float range;
  // The largest height difference the ray accepts; compare the two tolerance cases in the table.
  float tolerance;
  int seenUnit;  // index into units, -1 for none
  bool expected;
};

// Lets a failing case print by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const RayCase& c) { return out << c.name; }

class RayCases : public testing::TestWithParam<RayCase> {};

TEST_P(RayCases, Ray) {
  const RayCase& c = GetParam();
  auto world = MakeWorld(c.units);
  ASSERT_TRUE(world->loaded) << world->loadError;
  SightRay ray;
  ray.viewerX = c.vx;
  ray.viewerY = c.vy;
  ray.viewerLayer = c.vl;
  // Viewer and seen cell both get height 1, so the cases differ only in cells, layers, range,
  // tolerance and the units in the way.
  ray.eyeHeight = 1.0f;
  ray.seenX = c.sx;
  ray.seenY = c.sy;
  ray.seenLayer = c.sl;
  ray.seenHeight = 1.0f;
  ray.range = c.range;
  ray.heightTolerance = c.tolerance;
  // Object 0 stands for no object, so a point viewer has no unit of its own.
  ray.viewerObject = c.viewerIsUnit ? world->Unit(0) : 0;
  // When a unit is named as the seen one, its own cells never block the ray (the "target never
  // blocks" case).
  ray.seenObject = c.seenUnit >= 0 ? world->Unit(static_cast<size_t>(c.seenUnit)) : 0;
  EXPECT_EQ(HasLineOfSight(world->Geometry(), ray), c.expected);
}

// A scout on row 5 at column 8; most cases look west along that row to column 2, six cells away.
const Placed kViewerRow5{kScout, 8, 5};

INSTANTIATE_TEST_SUITE_P(
    Table, RayCases,
    testing::Values(
        RayCase{"clear row", {kViewerRow5}, true, 8, 5, 0, 2, 5, 0, 6.0f, 10.0f, -1, true},
        RayCase{"exactly range + 1 away", {kViewerRow5}, true, 8, 5, 0, 2, 5, 0, 5.0f, 10.0f, -1, true},
        RayCase{"range + 1.01 away", {kViewerRow5}, true, 8, 5, 0, 2, 5, 0, 4.99f, 10.0f, -1, false},
        RayCase{"tall unit in between", {kViewerRow5, {kTower, 5, 5}}, true, 8, 5, 0, 2, 5, 0, 8, 10, -1, false},
        RayCase{"unit below the ray", {kViewerRow5, {kLow, 5, 5}}, true, 8, 5, 0, 2, 5, 0, 8, 10, -1, true},
        RayCase{"unit as high as the ray", {kViewerRow5, {kLevel, 5, 5}}, true, 8, 5, 0, 2, 5, 0, 8, 10, -1, true},
        RayCase{"unit above the ray", {kViewerRow5, {kHigh, 5, 5}}, true, 8, 5, 0, 2, 5, 0, 8, 10, -1, false},
        RayCase{"unit on another layer", {kViewerRow5, {kTower, 5, 5, 1}}, true, 8, 5, 0, 2, 5, 0, 8, 10, -1, true},
        RayCase{"target never blocks", {kViewerRow5, {kWideTall, 2, 5}}, true, 8, 5, 0, 2, 5, 0, 8, 10, 1, true},
        RayCase{"other unit's cells block", {kViewerRow5, {kWideTall, 2, 5}}, true, 8, 5, 0, 2, 5, 0, 8, 10, -1,
                false},
        RayCase{"terrain object of model 0", {{kScout, 8, 10}}, true, 8, 10, 0, 2, 10, 0, 8, 10, -1, false},
        RayCase{"beside the terrain object", {{kScout, 8, 11}}, true, 8, 11, 0, 2, 11, 0, 8, 10, -1, true},
        RayCase{"hill in between", {{kScout, 12, 2}}, true, 12, 2, 0, 2, 2, 0, 10, 10, -1, false},
        RayCase{"over the hill on layer 3", {{kScout, 12, 2, 3}}, true, 12, 2, 3, 2, 2, 3, 10, 10, -1, true},
        RayCase{"layer 2 runs into the hill", {{kScout, 12, 2, 2}}, true, 12, 2, 2, 2, 2, 2, 10, 10, -1, false},
        RayCase{"height difference above tolerance", {{kScout, 8, 2}}, true, 8, 2, 0, 4, 2, 0, 8, 4.0f, -1, false},
        RayCase{"height difference within tolerance", {{kScout, 8, 2}}, true, 8, 2, 0, 4, 2, 0, 8, 5.0f, -1, true},
        RayCase{"viewer off the map", {}, false, 20, 5, 0, 2, 5, 0, 30, 10, -1, false},
        RayCase{"seen cell off the map", {kViewerRow5}, true, 8, 5, 0, 8, -2, 0, 30, 10, -1, false},
        RayCase{"a cell sees itself", {}, false, 4, 4, 0, 4, 4, 0, 0, 0, -1, true},
        RayCase{"point viewer reached", {}, false, 8, 5, 0, 2, 5, 0, 6, 10, -1, true}),
    CaseName());

// ---- CanHitPoint -----------------------------------------------------------------------

TEST(CanHitPoint, RangeFromTheCentreMinimumRangeAndBlockers) {
  // The same scout at 2, 5, once with nothing in the row and once with a tower at 4, 5, between it
  // and the point at 6, 5.
  auto open = MakeWorld({{kScout, 2, 5}});
  auto blocked = MakeWorld({{kScout, 2, 5}, {kTower, 4, 5}});
  const uint32_t a = open->Unit(0);
  // The point lies 4 cells from the scout, so range 5 reaches it and range 3 does not.
  EXPECT_TRUE(sim::CanHitPoint(open->Geometry(), a, 6, 5, 0, 5.0f, 0.0f, 10.0f));
  EXPECT_FALSE(sim::CanHitPoint(open->Geometry(), a, 6, 5, 0, 3.0f, 0.0f, 10.0f));
  EXPECT_TRUE(sim::CanHitPoint(open->Geometry(), a, 6, 5, 0, 3.0f, 5.0f, 10.0f));  // raised to the minimum
  EXPECT_FALSE(sim::CanHitPoint(blocked->Geometry(), blocked->Unit(0), 6, 5, 0, 5.0f, 0.0f, 10.0f));
  // An object number no unit has is answered with false.
  EXPECT_FALSE(sim::CanHitPoint(open->Geometry(), 9999, 6, 5, 0, 5.0f, 0.0f, 10.0f));  // no such unit
}

// ---- FindTargetCell --------------------------------------------------------------------

struct TargetCase {
  const char* name;
  // Extra units go after the two fixed ones, so in the cases the source is unit 0 and the target
  // is unit 1.
  std::vector<Placed> extra;  // beside source (scout at 2, 5) and target (2 x 2 at 6, 6)
  float range;
  bool withSight;
  std::optional<TargetCell> expected;
};

std::ostream& operator<<(std::ostream& out, const TargetCase& c) { return out << c.name; }

class TargetCases : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetCases, Search) {
  const TargetCase& c = GetParam();
  // The source belongs to owner 0 and the target to owner 1.
  std::vector<Placed> units{{kScout, 2, 5, 0, 0}, {kBig, 6, 6, 0, 1}};
  units.insert(units.end(), c.extra.begin(), c.extra.end());
  auto world = MakeWorld(units);
  EXPECT_EQ(sim::FindTargetCell(world->Geometry(), world->Unit(0), world->Unit(1), c.range, 10.0f, false,
                                c.withSight, nullptr),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetCases,
    testing::Values(TargetCase{"nearest", {}, 10.0f, false, TargetCell{6, 6, 0}},
                    TargetCase{"nearest in sight", {}, 10.0f, true, TargetCell{6, 6, 0}},
                    TargetCase{"nearest blocked", {{kTower, 4, 5}}, 10.0f, true, TargetCell{6, 7, 0}},
                    TargetCase{"every cell blocked", {{kTower, 4, 5}, {kTower, 4, 6}, {kTower, 3, 6}, {kTower, 3, 5}},
                               10.0f, true, std::nullopt},
                    TargetCase{"out of range", {}, 3.0f, false, std::nullopt},
                    TargetCase{"range 4 reaches one cell", {}, 4.2f, false, TargetCell{6, 6, 0}},
                    TargetCase{"range below 1 ignores sight", {{kTower, 4, 5}}, 0.5f, true, TargetCell{6, 6, 0}}),
    CaseName());

TEST(FindTargetCell, SelfMissingCarriedAndAbsentUnits) {
  auto world = MakeWorld({{kScout, 2, 5, 0, 0}, {kBig, 6, 6, 0, 1}, {kScout, 3, 3, sim::unit::kCarriedLayer, 1},
                          {kScout, 9, 9, 0, 1}});
  const auto g = world->Geometry();
  // A unit searching for itself gets its own cell, 2, 5 on layer 0.
  EXPECT_EQ(sim::FindTargetCell(g, world->Unit(0), world->Unit(0), 1, 1, false, true, nullptr), (TargetCell{2, 5, 0}));
  // A carried unit is not found, neither as the target nor as the source.
  EXPECT_EQ(sim::FindTargetCell(g, world->Unit(0), world->Unit(2), 99, 9, false, false, nullptr), std::nullopt);
  EXPECT_EQ(sim::FindTargetCell(g, world->Unit(2), world->Unit(0), 99, 9, false, false, nullptr), std::nullopt);
  // An object number no unit has gives no cell.
  EXPECT_EQ(sim::FindTargetCell(g, world->Unit(0), 60000, 99, 9, false, false, nullptr), std::nullopt);
  // A target that has left (kind 61) is not found.
  world->game->AddVersion(world->Unit(3), 4, sim::RecordKind::Removed);
  // The cursors are taken again at time 4, so the search reads the removed version just added.
  world->TakeCursors(4);
  EXPECT_EQ(sim::FindTargetCell(world->Geometry(), world->Unit(0), world->Unit(3), 99, 9, false, false, nullptr),
            std::nullopt);
}

TEST(FindTargetCell, VisibleOnlyNeedsTheOwnersSight) {
  auto world = MakeWorld({{kScout, 2, 5, 0, 0}, {kBig, 6, 6, 0, 1}});
  sim::VisibilityState visibility(2);
  const auto g = world->Geometry();
  // With the visible-only flag set, a target nobody has seen is refused, and so is any target when
  // no sight is given.
  EXPECT_EQ(sim::FindTargetCell(g, world->Unit(0), world->Unit(1), 10, 10, true, false, &visibility), std::nullopt);
  EXPECT_EQ(sim::FindTargetCell(g, world->Unit(0), world->Unit(1), 10, 10, true, false, nullptr), std::nullopt);
  visibility.See(1u << 1, world->Unit(1));  // another player's sight does not count
  EXPECT_EQ(sim::FindTargetCell(g, world->Unit(0), world->Unit(1), 10, 10, true, false, &visibility), std::nullopt);
  // Bit 0 is the sight of player 0, the source's owner; only that bit makes the target count as
  // visible.
  visibility.See(1u << 0, world->Unit(1));
  EXPECT_EQ(sim::FindTargetCell(g, world->Unit(0), world->Unit(1), 10, 10, true, false, &visibility),
            (TargetCell{6, 6, 0}));
}

TEST(FindTargetCell, FootprintAboveTheSideLimitIsRefusedNotOverflowed) {
  // Such a model is refused when loaded; a table filled otherwise must still be safe.
  auto world = MakeWorld({{kScout, 2, 5, 0, 0}, {kHuge, 10, 0, 0, 1}});
  // A footprint side of 130 is above the limit; the search gives no cell rather than filling past
  // its list.
  ASSERT_EQ(world->types.GetSide(kHuge), 130u);
  EXPECT_EQ(sim::FindTargetCell(world->Geometry(), world->Unit(0), world->Unit(1), 0.0f, 10.0f, false, false, nullptr),
            std::nullopt);
  // The largest side that loads fills the list exactly and still answers.
  std::vector<TypeSpec> types = StandardTypes();
  // 128 is the largest side that loads.
  types[kHuge].side = 128;
  simtest::ScenarioBuilder builder;
  builder.Unit({.type = kScout, .x = 2, .y = 5}).Unit({.type = kHuge, .owner = 1, .x = 10, .y = 0});
  // The world is built from the changed type table directly, so the huge type really has side 128.
  GeometryWorld largest(HillMap(), types, builder.Build());
  // Even with range 0, the answer is the huge unit's cell at 10, 5, on the source's own row.
  EXPECT_EQ(sim::FindTargetCell(largest.Geometry(), largest.Unit(0), largest.Unit(1), 0.0f, 10.0f, false, false,
                                nullptr),
            (TargetCell{10, 5, 0}));
}

}  // namespace
