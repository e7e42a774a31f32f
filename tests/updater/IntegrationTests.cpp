// A plain updater (no custom visibility, alliance or tree hooks) doing the whole per-tick
// work: fog of war from the units' sight, the unit tree for placement, repeatable runs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FlatMap.h"
#include "UpdaterFixture.h"
#include "sim/TileMap.h"
#include "sim/TimelineDump.h"

namespace {

using sim::Updater;
using updatertest::Game;

constexpr uint32_t kSightRadius = 4;
constexpr uint16_t kSeesWithoutRay = 0x400;

// Player 0's scout walks east along row 2 past player 1's watcher at (12, 2); a third unit
// stands at (4, 10). Fog of war is on; every class sees 4 cells without the ray test.
// A flat one-layer 32 x 32 map written by the map and tile set writers and read back.
std::unique_ptr<TileMap> FlatMap() {
  auto map = std::make_unique<TileMap>();
  std::string error;
  EXPECT_TRUE(updatertest::LoadFlatMap(*map, 32, 32, 1, error)) << error;
  return map;
}

// The map outlives the game that reads it.
struct FoggyWorld {
  std::unique_ptr<TileMap> map;
  std::unique_ptr<Game> game;
  Game* operator->() { return game.get(); }
  Game& operator*() { return *game; }
};

FoggyWorld FoggyGame() {
  FoggyWorld world;
  world.map = FlatMap();
  auto game = std::make_unique<Game>(simtest::ScenarioBuilder()
                                         .Players(2)
                                         .Period(4000)
                                         .Horizon(2000)
                                         .Window(10)
                                         .RepeatRate(1.0)
                                         .PoolCapacity(1 << 16)
                                         .Map(1, 32, 32)
                                         .Unit({.owner = 0, .x = 2, .y = 2})
                                         .Unit({.owner = 1, .x = 12, .y = 2})
                                         .Unit({.owner = 1, .x = 4, .y = 10})
                                         .Build());
  for (std::optional<ObjectType>& type : game->types.types) {
    type->value3 = kSightRadius | (2u << 16);
    type->typeFlags |= kSeesWithoutRay;
  }
  game->tables.fogOfWar = true;
  game->tables.map = world.map.get();
  world.game = std::move(game);
  return world;
}

struct Sighting {
  uint32_t firstSeen = 0;
  uint32_t lastSeen = 0;
};

// Runs `u` to `end`, the scout ordered east at the start; the ticks at which player 1 saw it.
Sighting WatchScout(Game& game, Updater& u, uint32_t end) {
  const uint32_t scout = game.world->units[0];
  if (u.CurrentTick() < 2) game.RunTo(u, 2);  // the units come in at tick 1
  EXPECT_TRUE(u.RecordUnitCommand(0, scout, updatertest::kMoveEast, 0, false, false, false));
  Sighting seen;
  while (u.CurrentTick() < end) {
    game.RunTo(u, u.CurrentTick() + 1);
    EXPECT_TRUE(u.IsVisible(0, scout)) << "its owner always sees it, tick " << u.CurrentTick();
    const bool now = u.IsVisible(1, scout);
    if (now != u.WasVisible(1, scout)) {
      EXPECT_TRUE(u.IsChanged(scout)) << u.CurrentTick();
    }
    if (now && seen.firstSeen == 0) seen.firstSeen = u.CurrentTick();
    if (now) seen.lastSeen = u.CurrentTick();
  }
  return seen;
}

TEST(Integration, ScoutBecomesVisibleInSightAndHiddenAgainWhenItLeaves) {
  auto game = FoggyGame();
  Updater& u = game->AddUpdater();
  const uint32_t scout = game->world->units[0];
  game->RunTo(u, 1);
  EXPECT_FALSE(u.IsVisible(1, scout));  // 10 cells away
  const Sighting seen = WatchScout(*game, u, 200);
  ASSERT_GT(seen.firstSeen, 0u) << "never came into sight";
  EXPECT_LT(seen.lastSeen, 200u) << "never left sight";
  EXPECT_FALSE(u.IsVisible(1, scout));
  EXPECT_GT(seen.lastSeen - seen.firstSeen, 2 * kSightRadius);  // crossed the whole disc
  // Player 1 sees its own units throughout; player 0 sees the far unit at (4, 10) only
  // when the scout was near it (never: row 2 is 8 rows away).
  EXPECT_TRUE(u.IsVisible(1, game->world->units[2]));
  EXPECT_FALSE(u.IsVisible(0, game->world->units[2]));
}

TEST(Integration, PlacementIsBlockedByUnitsOfTheRealTree) {
  auto game = FoggyGame();
  Updater& u = game->AddUpdater();
  game->RunTo(u, 3);
  const std::vector<uint8_t> one{1};
  const uint16_t stander = static_cast<uint16_t>(game->world->units[2]);
  // The unit standing at (4, 10) blocks a mover in any direction.
  for (uint32_t direction = 0; direction < 10; ++direction) {
    EXPECT_FALSE(u.CanPlace(4, 10, 1, 0, direction, one, {}, true)) << direction;
  }
  EXPECT_TRUE(u.CanPlace(5, 10, 1, 0, 2, one, {}, true));
  EXPECT_TRUE(u.CanPlace(4, 10, 1, 0, 2, one, std::vector<uint16_t>{stander}, true));
  EXPECT_FALSE(u.CanPlace(3, 9, 2, 0, 2, std::vector<uint8_t>(4, 1), {}, false));
  // The tree follows the scout as it walks: its old cell frees, its new one blocks.
  const uint32_t scout = game->world->units[0];
  ASSERT_TRUE(u.RecordUnitCommand(0, scout, updatertest::kMoveEast, 0, false, false, false));
  game->RunTo(u, 40);
  const sim::TimelineRecord* v = u.CursorVersion(scout);
  ASSERT_NE(v, nullptr);
  const int32_t x = static_cast<int32_t>(sim::unit::x.Read(*v));
  ASSERT_GT(x, 2);
  EXPECT_TRUE(u.CanPlace(2, 2, 1, 0, 0, one, {}, false));
  EXPECT_FALSE(u.CanPlace(x, 2, 1, 0, 0, one, {}, false));
}

TEST(Integration, SameRunTwiceGivesTheSameTimeline) {
  uint64_t hashes[2] = {};
  for (uint64_t& hash : hashes) {
    auto game = FoggyGame();
    Updater& u = game->AddUpdater();
    game->AddUpdater(3.0);
    WatchScout(*game, u, 150);
    hash = sim::TimelineHash(game->world->world);
  }
  EXPECT_EQ(hashes[0], hashes[1]);
}

// Two updaters of one game at different ticks: the one past the scout's sighting shows it
// to player 1, the one before it does not, and both keep their own tree and sight.
TEST(Integration, TwoUpdatersAtDifferentTicksSeeDifferentThings) {
  uint32_t firstSeen = 0;
  {
    auto probe = FoggyGame();
    firstSeen = WatchScout(*probe, probe->AddUpdater(), 120).firstSeen;
  }
  ASSERT_GT(firstSeen, 8u) << "the scout must start out of sight";
  auto game = FoggyGame();
  const uint32_t scout = game->world->units[0];
  Updater& ahead = game->AddUpdater();
  WatchScout(*game, ahead, firstSeen + 2);
  Updater& behind = game->AddUpdater(1.0, 0);  // stopped, as an extra updater no view follows
  ASSERT_TRUE(game->RunTo(behind, firstSeen - 3));
  ASSERT_EQ(ahead.CurrentTick(), firstSeen + 2);
  ASSERT_EQ(behind.CurrentTick(), firstSeen - 3);
  EXPECT_TRUE(ahead.IsVisible(1, scout));
  EXPECT_FALSE(behind.IsVisible(1, scout));
  EXPECT_TRUE(ahead.IsVisible(0, scout));
  EXPECT_TRUE(behind.IsVisible(0, scout));
  EXPECT_LT(sim::unit::x.Read(*behind.CursorVersion(scout)), sim::unit::x.Read(*ahead.CursorVersion(scout)));
  // The one behind, run on past the sighting, sees the scout as well.
  ASSERT_TRUE(game->RunTo(behind, firstSeen + 1));
  EXPECT_TRUE(behind.IsVisible(1, scout));
}

// A walking unit in the mover's way: one coming head-on (its rotation opposite the mover's
// direction, give or take an eighth of a turn) blocks; one moving the same way, or across,
// may be passed while its step lasts; with passing not allowed, it always blocks.
TEST(Integration, MovingUnitBlocksHeadOnButNotOneMovingTheSameWay) {
  auto game = FoggyGame();
  Updater& u = game->AddUpdater();
  const uint32_t scout = game->world->units[0];
  ASSERT_TRUE(game->RunTo(u, 2));
  ASSERT_TRUE(u.RecordUnitCommand(0, scout, updatertest::kMoveEast, 0, false, false, false));
  // The first tick at which the scout has just stepped and is still busy.
  const sim::TimelineRecord* v = nullptr;
  for (uint32_t tick = 3; tick < 40 && v == nullptr; ++tick) {
    ASSERT_TRUE(game->RunTo(u, tick));
    const sim::TimelineRecord* now = u.CursorVersion(scout);
    ASSERT_NE(now, nullptr);
    if (sim::unit::move_marker.Read(*now) != 0 && !now->DelayOverAt(u.CurrentTick())) v = now;
  }
  ASSERT_NE(v, nullptr) << "the scout never walked";
  const int32_t x = static_cast<int32_t>(sim::unit::x.Read(*v));
  const int32_t y = static_cast<int32_t>(sim::unit::y.Read(*v));
  const uint32_t rotation = static_cast<uint32_t>(sim::unit::rotation.Read(*v));
  const std::vector<uint8_t> one{1};
  struct Case {
    uint32_t turn;  // the mover's direction: the scout's rotation turned this many eighths
    bool blocks;
  };
  const Case cases[] = {{4, true}, {3, true}, {5, true},     // head-on
                        {0, false}, {1, false}, {7, false},  // the same way
                        {2, false}, {6, false}};             // across
  for (const Case& c : cases) {
    const uint32_t direction = (rotation + c.turn) % 8;
    EXPECT_EQ(u.CanPlace(x, y, 1, 0, direction, one, {}, true), !c.blocks) << "turn " << c.turn;
    EXPECT_FALSE(u.CanPlace(x, y, 1, 0, direction, one, {}, false)) << "turn " << c.turn;
  }
  // A move between layers has no planar direction: never head-on.
  EXPECT_TRUE(u.CanPlace(x, y, 1, 0, 8, one, {}, true));
  EXPECT_TRUE(u.CanPlace(x, y, 1, 0, 9, one, {}, true));
}

}  // namespace
