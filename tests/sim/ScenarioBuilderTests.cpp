// The scenario builder lays its units out exactly as numbering them one by one through
// WorldTimeline::CreateObject does, and the world it gives behaves the same afterwards.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "SimScenario.h"
#include "sim/WorldTimeline.h"

using namespace sim;
using simtest::ScenarioBuilder;
using simtest::TestUnit;
using simtest::TestWorld;

namespace {

struct Case {
  std::string name;
  uint32_t players;
  uint32_t units;
  double repeatRate;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

ScenarioBuilder Settings(const Case& c) {
  ScenarioBuilder builder;
  builder.Players(c.players).Window(7).Period(300).Horizon(100).RepeatRate(c.repeatRate).PoolCapacity(
      c.units * (c.repeatRate > 0.0 ? 48 : 2) + 8192);
  builder.UnitType({}).UnitType({.maxHp = 300, .footprintSide = 2});
  builder.Player(0, {.power = 5, .materials = 70});
  return builder;
}

std::vector<TestUnit> Units(const Case& c) {
  std::mt19937 random(c.units * 31 + c.players);
  std::vector<TestUnit> units;
  for (uint32_t i = 0; i < c.units; ++i) {
    units.push_back({.type = static_cast<uint32_t>(random() % 2),
                     .owner = static_cast<uint32_t>(random() % (c.players + 1)),
                     .x = static_cast<uint32_t>(random() % 16),
                     .y = static_cast<uint32_t>(random() % 16),
                     .energy = static_cast<uint32_t>(random() % 9),
                     .tick = static_cast<uint32_t>(random() % 5 == 0 ? random() % 40 : 0)});
  }
  return units;
}

// The units placed one by one: each numbered by CreateObject (source the global object,
// creation tick 0), its first version written and repeated behind.
std::unique_ptr<TestWorld> OneByOne(const Case& c, const std::vector<TestUnit>& units) {
  auto game = Settings(c).Build();
  if (!game) return game;
  WorldTimeline& world = game->world;
  for (const TestUnit& spec : units) {
    const int32_t created = world.CreateObject(world.GlobalObject(), 0, spec.tick, false, 0);
    EXPECT_GE(created, 0);
    if (created < 0) return nullptr;
    const SlotRef slot = game->pool.Alloc();
    game->pool.At(slot) = game->UnitVersion(spec);
    world.SetHead(static_cast<uint32_t>(created), slot);
    if (c.repeatRate > 0.0) world.InsertRepeats(slot, c.repeatRate);
    game->units.push_back(static_cast<uint32_t>(created));
  }
  return game;
}

std::unique_ptr<TestWorld> Built(const Case& c, const std::vector<TestUnit>& units) {
  ScenarioBuilder builder = Settings(c);
  for (const TestUnit& spec : units) builder.Unit(spec);
  return builder.Build();
}

// Every table, chain head, unit number use and pool slot of the two worlds is the same.
void ExpectSameWorld(const TestWorld& a, const TestWorld& b) {
  const WorldTimeline& x = a.world;
  const WorldTimeline& y = b.world;
  EXPECT_EQ(a.units, b.units);
  ASSERT_EQ(x.HighWaterMark(), y.HighWaterMark());
  for (uint32_t object = 0; object < WorldTimeline::kObjectNumbers; ++object) {
    ASSERT_EQ(x.Head(object), y.Head(object)) << object;
    ASSERT_EQ(x.AgeOrigin(object), y.AgeOrigin(object)) << object;
    ASSERT_EQ(x.ArrivalTick(object), y.ArrivalTick(object)) << object;
    ASSERT_EQ(x.CreationTick(object), y.CreationTick(object)) << object;
    ASSERT_EQ(x.UnitNumber(object), y.UnitNumber(object)) << object;
    ASSERT_EQ(x.SourceObject(object), y.SourceObject(object)) << object;
    ASSERT_EQ(x.UnitNumberUses(object), y.UnitNumberUses(object)) << object;
    ASSERT_EQ(x.IsMarked(object), y.IsMarked(object)) << object;
  }
  ASSERT_EQ(a.pool.UsedCount(), b.pool.UsedCount());
  ASSERT_TRUE(std::ranges::equal(a.pool.Bitmap(), b.pool.Bitmap()));
  for (SlotRef slot = 0; slot < a.pool.Capacity(); ++slot) {
    if (!a.pool.IsUsed(slot)) continue;
    ASSERT_EQ(std::memcmp(&a.pool.At(slot), &b.pool.At(slot), sizeof(TimelineRecord)), 0) << "slot " << slot;
  }
}

// What a game does next with the world: spawns, a unit freed and its number taken again, a
// discarded spawn of the global object found again, spawns into a full pool of numbers.
std::vector<int64_t> Afterwards(TestWorld& game) {
  WorldTimeline& world = game.world;
  std::vector<int64_t> seen;
  const auto created = [&](uint32_t source, uint32_t creationTick, uint32_t tick, bool jumped) {
    const int32_t n = world.CreateObject(source, creationTick, tick, jumped, 2);
    seen.push_back(n);
    if (n >= 0) {
      if (world.Head(static_cast<uint32_t>(n)) == kNoSlot) {
        const SlotRef slot = game.pool.Alloc();
        game.pool.At(slot) = game.UnitVersion({.tick = tick});
        world.SetHead(static_cast<uint32_t>(n), slot);
      }
      seen.push_back(world.UnitNumber(static_cast<uint32_t>(n)));
    }
  };
  if (!game.units.empty()) {
    for (uint32_t object : game.Spawn(game.units.front(), 40, 2)) seen.push_back(object);
  }
  if (game.units.size() > 2) {
    const uint32_t middle = game.units[game.units.size() / 2];
    world.FreeObject(middle);
    created(game.units.back(), 4, 4, true);  // takes the freed number, shares the source's unit number
    created(world.GlobalObject(), 9, 9, false);
    // A unit of the builder whose head the game discarded: the global object's event at tick 0
    // gets it back.
    const uint32_t discarded = game.units[1];
    world.Version(world.Head(discarded)).SetStamp(world.Version(world.Head(discarded)).Tick(), RecordKind::Removed);
    created(world.GlobalObject(), 0, 0, false);
  }
  for (int i = 0; i < 3; ++i) created(world.GlobalObject(), 12, 12, false);
  seen.push_back(world.HighWaterMark());
  seen.push_back(game.pool.Alloc());
  return seen;
}

class ScenarioBuilderLayout : public ::testing::TestWithParam<Case> {};

TEST_P(ScenarioBuilderLayout, EqualsUnitsNumberedOneByOne) {
  const Case& c = GetParam();
  const std::vector<TestUnit> units = Units(c);
  auto expected = OneByOne(c, units);
  auto built = Built(c, units);
  ASSERT_TRUE(expected && built);
  ExpectSameWorld(*expected, *built);
  EXPECT_EQ(Afterwards(*expected), Afterwards(*built));
  ExpectSameWorld(*expected, *built);
}

INSTANTIATE_TEST_SUITE_P(Worlds, ScenarioBuilderLayout,
                         ::testing::Values(Case{"NoUnits", 2, 0, 0.0}, Case{"OneUnit", 2, 1, 0.0},
                                           Case{"ThreeUnitsNoPlayers", 0, 3, 0.0},
                                           Case{"RepeatedUnits", 3, 40, 1.0}, Case{"FifteenPlayers", 15, 200, 0.0},
                                           Case{"ManyUnits", 4, 3000, 0.0}),
                         [](const auto& info) { return info.param.name; });

// The units fill the object numbers up to the mark's limit; one more fails the build.
TEST(ScenarioBuilderLimit, UnitsFillTheObjectNumbersAndOneMoreFails) {
  for (uint32_t players : {0u, 2u, 15u}) {
    SCOPED_TRACE(players);
    const uint32_t room = WorldTimeline::kMaxHighWaterMark - (2 * players + 2);
    ScenarioBuilder builder;
    builder.Players(players).PoolCapacity(room + 4096);
    for (uint32_t i = 0; i < room; ++i) builder.Unit({.x = i % 16, .tick = i % 3});
    auto full = builder.Build();
    ASSERT_TRUE(full);
    WorldTimeline& world = full->world;
    EXPECT_EQ(world.HighWaterMark(), WorldTimeline::kMaxHighWaterMark);
    ASSERT_EQ(full->units.size(), room);
    EXPECT_EQ(full->units.back(), WorldTimeline::kMaxHighWaterMark - 1);
    EXPECT_EQ(world.UnitNumber(full->units.back()), room);
    EXPECT_EQ(world.AgeOrigin(full->units.back()), (room - 1) % 3);
    EXPECT_EQ(world.CreateObject(world.GlobalObject(), 5, 5, false, 0), -1);

    builder.Unit({});
    std::unique_ptr<TestWorld> over;
    EXPECT_NONFATAL_FAILURE(over = builder.Build(), "no object number left for a test unit");
    EXPECT_FALSE(over);
  }
}

}  // namespace
