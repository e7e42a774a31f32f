// FindUnitVersion: the starting updater and the strictly-below rule.
#include <gtest/gtest.h>

#include "SimScenario.h"
#include "sim/UnitLookup.h"

using sim::FindUnitVersion;
using sim::kNoSlot;
using sim::UpdaterPosition;

namespace {

struct LookupWorld {
  std::unique_ptr<simtest::TestWorld> game =
      simtest::ScenarioBuilder().Players(1).Unit({.owner = 0}).Unit({.owner = 0, .tick = 5}).Build();
  uint32_t unit = game->units[0];
  uint32_t late = game->units[1];  // its chain starts at tick 5
  sim::SlotRef v0 = game->world.Head(unit);
  sim::SlotRef v10 = game->AddVersion(unit, 10, sim::RecordKind::Written);
  sim::SlotRef v20 = game->AddVersion(unit, 20, sim::RecordKind::Written);
  sim::SlotRef v30 = game->AddVersion(unit, 30, sim::RecordKind::Written);
  sim::RecordCursors at10{game->world};
  sim::RecordCursors at25{game->world};
  sim::RecordCursors at40{game->world};

  LookupWorld() {
    at10[unit] = v10;
    at25[unit] = v20;
    at40[unit] = v30;
  }
};

}  // namespace

TEST(FindUnitVersion, FromTheChainHeadAVersionStampedAtTheTickIsNotReached) {
  LookupWorld w;
  const sim::WorldTimeline& world = w.game->world;
  struct Case {
    uint32_t tick;
    sim::SlotRef expected;
  };
  const Case cases[] = {{0, w.v0}, {5, w.v0}, {10, w.v0}, {11, w.v10}, {20, w.v10}, {25, w.v20}, {30, w.v20},
                        {31, w.v30}, {1000, w.v30}};
  for (const Case& c : cases) EXPECT_EQ(FindUnitVersion(world, {}, static_cast<uint16_t>(w.unit), c.tick), c.expected) << c.tick;
  // A start version later than the tick is returned as it is.
  EXPECT_EQ(FindUnitVersion(world, {}, static_cast<uint16_t>(w.late), 2), world.Head(w.late));
  // No chain: none.
  EXPECT_EQ(FindUnitVersion(world, {}, 60000, 10), kNoSlot);
}

TEST(FindUnitVersion, StartsAtTheLastRunningUpdaterNotAboveTheTick) {
  LookupWorld w;
  const sim::WorldTimeline& world = w.game->world;
  const uint16_t unit = static_cast<uint16_t>(w.unit);
  const UpdaterPosition ordered[] = {{10, 1, &w.at10}, {25, 1, &w.at25}, {40, 1, &w.at40}};
  EXPECT_EQ(FindUnitVersion(world, ordered, unit, 35), w.v30);   // from the updater at 25
  EXPECT_EQ(FindUnitVersion(world, ordered, unit, 12), w.v10);   // from the updater at 10
  EXPECT_EQ(FindUnitVersion(world, ordered, unit, 45), w.v30);   // from the updater at 40
  // The walk stops at the first updater above the tick, whatever follows it.
  const UpdaterPosition unordered[] = {{10, 1, &w.at10}, {40, 1, &w.at40}, {25, 1, &w.at25}};
  EXPECT_EQ(FindUnitVersion(world, unordered, unit, 30), w.v20);
  // An updater's own cursor is a start version: stamped at the tick itself, it is returned.
  const UpdaterPosition exact[] = {{25, 1, &w.at25}};
  EXPECT_EQ(FindUnitVersion(world, exact, unit, 25), w.v20);
  EXPECT_EQ(FindUnitVersion(world, exact, unit, 30), w.v20);
}

TEST(FindUnitVersion, StoppedUpdatersAreSkippedAndAnEmptyCursorGivesNone) {
  LookupWorld w;
  const sim::WorldTimeline& world = w.game->world;
  const uint16_t unit = static_cast<uint16_t>(w.unit);
  sim::RecordCursors empty(w.game->world);
  const UpdaterPosition stopped[] = {{10, 0, &w.at40}, {20, 1, &w.at10}};
  EXPECT_EQ(FindUnitVersion(world, stopped, unit, 25), w.v20);
  const UpdaterPosition none[] = {{10, 1, &empty}};
  EXPECT_EQ(FindUnitVersion(world, none, unit, 25), kNoSlot);
  // Every updater above the tick: start at the head.
  const UpdaterPosition above[] = {{40, 1, &w.at40}};
  EXPECT_EQ(FindUnitVersion(world, above, unit, 15), w.v10);
}
