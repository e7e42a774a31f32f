// The updater's unit tree: which units a rebuild takes in, the covering-unit query, the
// placement test with its exclusion list and move rule, and the type table's helpers.
#include <gtest/gtest.h>

#include "GeometryTestWorlds.h"
#include "sim/UnitTree.h"

using namespace geotest;

namespace {

// Spawns one pending unit of unit 0 at `tick`, standing at (x, y).
uint32_t SpawnAt(GeometryWorld& world, uint32_t tick, uint32_t x, uint32_t y) {
  const std::vector<uint32_t> spawned = world.game->Spawn(world.Unit(0), tick, 1);
  EXPECT_EQ(spawned.size(), 1u);
  sim::TimelineRecord& head = world.game->Head(spawned.at(0));
  sim::unit::x.Write(head, x);
  sim::unit::y.Write(head, y);
  return spawned.at(0);
}

TEST(UnitTree, RebuildTakesUnitsStandingOnTheMapAtTheTick) {
  // 0: present; 1: carried; 2: removed at tick 3; then two pending units spawned at ticks 4
  // and 9.
  simtest::ScenarioBuilder builder;
  builder.Unit({.x = 1, .y = 1}).Unit({.x = 2, .y = 2, .z = sim::unit::kCarriedLayer}).Unit({.x = 3, .y = 3});
  GeometryWorld world(HillMap(), StandardTypes(), builder.Build());
  world.game->AddVersion(world.Unit(2), 3, sim::RecordKind::Removed);
  const uint32_t units[5] = {world.Unit(0), world.Unit(1), world.Unit(2), SpawnAt(world, 4, 4, 4),
                             SpawnAt(world, 9, 5, 5)};

  struct Case {
    uint32_t tick;
    bool expected[5];
  } cases[] = {
      {2, {true, false, true, false, false}},
      {3, {true, false, false, true, false}},  // the spawn of tick 4 comes in at tick 3 + 1
      {4, {true, false, false, true, false}},
      {7, {true, false, false, false, false}},  // a pending head past its creation: out
      {8, {true, false, false, false, true}},
  };
  for (const Case& c : cases) {
    world.TakeCursors(c.tick);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(world.tree.Contains(static_cast<uint16_t>(units[i])), c.expected[i])
          << "tick " << c.tick << " unit " << i;
    }
  }
  world.TakeCursors(2);
  EXPECT_EQ(world.tree.FindUnitCovering(1, 1, 0), world.Unit(0));
  EXPECT_EQ(world.tree.FindUnitCovering(1, 1, 1), 0);
  EXPECT_EQ(world.tree.FindUnitCovering(2, 2, 0), 0);
}

TEST(UnitTree, PendingVersionCountsOnlyAtItsCreationTick) {
  simtest::ScenarioBuilder builder;
  builder.Unit({.x = 1, .y = 1});
  GeometryWorld world(HillMap(), StandardTypes(), builder.Build());
  const uint32_t spawned = SpawnAt(world, 4, 4, 4);
  world.TakeCursors(4);
  EXPECT_TRUE(world.tree.Contains(static_cast<uint16_t>(spawned)));
  // The same head restamped to a tick that is not its creation tick.
  world.game->Head(spawned).SetTick(5);
  world.TakeCursors(4);
  EXPECT_FALSE(world.tree.Contains(static_cast<uint16_t>(spawned)));
}

struct MoveRuleCase {
  const char* name;
  uint32_t marker;    // move marker of the standing unit
  uint32_t rotation;  // its rotation
  uint32_t tick;      // query tick (kNoTick: no move rule); its busy period ends at tick 8
  uint32_t moverDirection;
  uint32_t allowedSteps;
  bool free;
};

std::ostream& operator<<(std::ostream& out, const MoveRuleCase& c) { return out << c.name; }

class MoveRule : public testing::TestWithParam<MoveRuleCase> {};

TEST_P(MoveRule, Square) {
  const MoveRuleCase& c = GetParam();
  auto world = MakeWorld({{kScout, 5, 5}});
  sim::TimelineRecord& v = world->game->Head(world->Unit(0));
  sim::unit::move_marker.Write(v, c.marker);
  sim::unit::rotation.Write(v, c.rotation);
  world->TakeCursors(0);
  EXPECT_EQ(world->tree.IsSquareFreeForUnit(*world->items, 4, 4, 2, 0, {}, {}, c.tick, c.moverDirection,
                                            c.allowedSteps),
            c.free);
}

INSTANTIATE_TEST_SUITE_P(Table, MoveRule,
                         testing::Values(MoveRuleCase{"no tick", 3, 2, sim::kNoTick, 6, 0, false},
                                         MoveRuleCase{"standing still", 0, 2, 4, 6, 0, false},
                                         MoveRuleCase{"step done", 3, 2, 8, 6, 0, false},
                                         MoveRuleCase{"mid step across", 3, 2, 4, 6, 1, true},
                                         MoveRuleCase{"mid step same way", 3, 2, 4, 2, 0, false},
                                         MoveRuleCase{"within one step", 3, 2, 4, 3, 1, false},
                                         MoveRuleCase{"around the ring", 3, 0, 4, 7, 1, false},
                                         MoveRuleCase{"two steps off", 3, 0, 4, 6, 1, true},
                                         MoveRuleCase{"layer move", 3, 2, 4, 8, 7, true}),
                         CaseName());

TEST(UnitTree, SquareTestSkipsExcludedUnitsAndOtherLayers) {
  auto world = MakeWorld({{kScout, 5, 5}, {kScout, 7, 5, 1}});
  const uint16_t first = static_cast<uint16_t>(world->Unit(0));
  const uint16_t excluded[] = {first};
  const uint8_t corners[] = {0, 1, 1, 0};  // the mover's own footprint: only two cells
  EXPECT_FALSE(world->tree.IsSquareFreeForUnit(*world->items, 5, 5, 1, 0, {}, {}, sim::kNoTick, 0, 0));
  EXPECT_TRUE(world->tree.IsSquareFreeForUnit(*world->items, 5, 5, 1, 0, {}, excluded, sim::kNoTick, 0, 0));
  EXPECT_TRUE(world->tree.IsSquareFreeForUnit(*world->items, 7, 5, 1, 0, {}, {}, sim::kNoTick, 0, 0));
  EXPECT_FALSE(world->tree.IsSquareFreeForUnit(*world->items, 7, 5, 1, 1, {}, {}, sim::kNoTick, 0, 0));
  EXPECT_TRUE(world->tree.IsSquareFreeForUnit(*world->items, 4, 4, 2, 0, corners, {}, sim::kNoTick, 0, 0));
  EXPECT_FALSE(world->tree.IsSquareFreeForUnit(*world->items, 5, 4, 2, 0, corners, {}, sim::kNoTick, 0, 0));
}

TEST(ObjectTypeTableHelpers, UnknownClassesReadAsNoFootprint) {
  ObjectTypeTable table =
      MakeTypes({MakeType(3, 2.5f, 0, 0, 0, 0, 0, {1, 0, 0, 1, 1, 0, 1, 1, 1}), MakeType(2, 1.0f)});
  table.types.emplace_back();  // an empty slot
  ObjectType broken;
  broken.footprintModel = 7;   // out of range
  table.types.emplace_back(broken);
  table.profiles.push_back(TypeProfile{.value1 = 9});

  EXPECT_EQ(table.GetSide(0), 3u);
  EXPECT_EQ(table.GetCellCount(0), 6u);
  EXPECT_FLOAT_EQ(table.GetHeight(0), 2.5f);
  EXPECT_EQ(table.GetHalfExtent(0), 1);
  EXPECT_FALSE(table.HasEvenSide(0));
  EXPECT_TRUE(table.HasEvenSide(1));
  uint32_t side = 0;
  EXPECT_EQ(table.GetDirectionalValue(0, 8, side).size(), 9u);  // rotation taken mod 8
  EXPECT_EQ(side, 3u);
  EXPECT_EQ(table.FootprintCell(0, 0, 10, 10, 2, 10, 11, 2), 1);
  EXPECT_EQ(table.FootprintCell(0, 0, 10, 10, 2, 11, 11, 2), 1);
  EXPECT_EQ(table.FootprintCell(0, 0, 10, 10, 2, 11, 10, 2), 0);
  EXPECT_EQ(table.FootprintCell(0, 0, 10, 10, 2, 10, 11, 1), 0);  // other layer
  EXPECT_EQ(table.FootprintCell(0, 0, 10, 10, 2, 13, 11, 2), 0);  // outside
  EXPECT_EQ(table.FootprintCell(0, 0, 10, 10, 2, 9, 11, 2), 0);
  for (uint32_t unknown : {2u, 3u, 99u}) {
    EXPECT_EQ(table.GetSide(unknown), 0u);
    EXPECT_EQ(table.GetCellCount(unknown), 0u);
    EXPECT_EQ(table.GetHeight(unknown), 0.0f);
    EXPECT_EQ(table.GetHalfExtent(unknown), 0);
    EXPECT_TRUE(table.HasEvenSide(unknown));
    EXPECT_TRUE(table.GetDirectionalValue(unknown, 0, side).empty());
    EXPECT_EQ(side, 0u);
    EXPECT_EQ(table.FootprintCell(unknown, 0, 0, 0, 0, 0, 0, 0), 0);
  }
  EXPECT_EQ(table.GetProfile(1).value1, 9);
  EXPECT_EQ(table.GetProfile(2), table.profiles[0]);
  EXPECT_EQ(table.GetProfile(0xFFFFFFFFu), table.profiles[0]);
}

// The kept footprints follow the table: a class added later, a copy whose models differ, and
// a model changed in place followed by ForgetFootprints all answer from the table as it is.
TEST(ObjectTypeTableHelpers, KeptFootprintsFollowTheTable) {
  ObjectTypeTable table = MakeTypes({MakeType(3, 1.0f), MakeType(1, 1.0f)});
  uint32_t side = 0;
  EXPECT_EQ(table.GetDirectionalValue(1, 0, side).size(), 1u);
  EXPECT_EQ(table.GetSide(2), 0u);

  ObjectType third = *table.Find(0);  // a third class on the 3 x 3 model
  table.types.emplace_back(third);
  EXPECT_EQ(table.GetSide(2), 3u);
  EXPECT_EQ(table.ModelOf(2), &table.footprintModels[0]);

  ObjectTypeTable copy = table;
  copy.footprintModels[0].SetBaseMask(2, std::vector<uint8_t>(4, 1));
  EXPECT_EQ(copy.GetDirectionalValue(0, 9, side).size(), 4u);
  EXPECT_EQ(side, 2u);
  EXPECT_EQ(copy.GetHalfExtent(2), 0);
  EXPECT_EQ(table.GetDirectionalValue(0, 9, side).size(), 9u);  // the original keeps its own
  EXPECT_EQ(table.GetHalfExtent(2), 1);

  table.types[1]->footprintModel = 0;  // in place: the table is told
  table.ForgetFootprints();
  EXPECT_EQ(table.GetSide(1), 3u);
  EXPECT_EQ(table.GetDirectionalValue(1, 3, side).data(), table.footprintModels[0].Mask(3).data());
}

}  // namespace
