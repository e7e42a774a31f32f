// The demo's hunt searches near first and widens to the whole map only when the near find
// cannot be the nearest enemy. On random worlds (armies overlapping in the middle of the
// map, so some units meet enemies close by and others only far away) it must play exactly
// the game of the hunt that searches the whole map at once: the same timeline, version for
// version.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "DemoScenario.h"
#include "PlayHelpers.h"
#include "TestSupport.h"
#include "host/EngineGame.h"
#include "sim/TimelineDump.h"

namespace {

using play_helpers::FakeTime;

struct Played {
  uint64_t timelineHash = 0;
  uint32_t presentTick = 0;
  uint32_t units = 0;
};

Played PlayRandomWorld(uint32_t seed, bool wholeMapHunt, uint32_t ticks, bool fogOfWar = false,
                       bool filterShortcut = true) {
  Played out;
  testing_support::TempDir dir;
  demo::GeneratedSizes sizes = demo::SizeScenario(240, 4, ticks);
  sizes.layoutSeed = seed;
  sizes.wholeMapHunt = wholeMapHunt;
  std::string error;
  EXPECT_TRUE(demo::WriteGeneratedScenario(dir / "world", sizes, error)) << error;
  Configuration configuration;
  configuration.userDataFolder = dir.Path();
  configuration.AIDebugging = 4242;
  // The demo's types see no further than their own cell: under fog of war nobody would ever
  // find an enemy. Without it every unit sees every enemy and the hunt has a choice to make.
  configuration.EnableFogOfWar = fogOfWar;
  EngineCommandLine line;
  line.scenarioPath = dir / "world" + "/" + demo::kEntryFile;
  line.enginePort = 0;
  FakeTime time;
  EngineGame game(line, configuration, time.Clock(), [](int) {});
  EXPECT_TRUE(game.Ready());
  if (!game.Ready()) return out;
  game.UnitScriptMachine()->SetFilterShortcut(filterShortcut);
  game.StartClock();
  const uint32_t period = game.Clock().TickPeriod();
  for (int pass = 0; pass < 10000 && game.Clock().presentTick < ticks; ++pass) {
    time.now += period;
    game.Pass();
  }
  out.timelineHash = sim::TimelineHash(game.World());
  out.presentTick = game.Clock().presentTick;
  const sim::Updater& present = game.PresentUpdater();
  for (uint32_t o = present.World().FirstUnitObject(); o < present.World().HighWaterMark(); ++o) {
    if (sim::TimelineRecord::IsPresent(present.CursorVersion(o))) ++out.units;
  }
  return out;
}

class HuntSearch : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HuntSearch, NearFirstPlaysTheGameOfTheWholeMapSearch) {
  constexpr uint32_t kTicks = 120;
  const Played near = PlayRandomWorld(GetParam(), false, kTicks);
  const Played whole = PlayRandomWorld(GetParam(), true, kTicks);
  ASSERT_EQ(near.presentTick, kTicks);
  ASSERT_EQ(whole.presentTick, kTicks);
  EXPECT_GT(near.units, 150u);
  EXPECT_EQ(near.units, whole.units);
  EXPECT_EQ(near.timelineHash, whole.timelineHash);
}

INSTANTIATE_TEST_SUITE_P(RandomWorlds, HuntSearch, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// The seeds give worlds of their own (the comparison above was also shown to part when the
// near find is accepted a few cells too far).
TEST(HuntSearchWorlds, SeedsGiveDifferentWorlds) {
  EXPECT_NE(PlayRandomWorld(1, false, 20).timelineHash, PlayRandomWorld(2, false, 20).timelineHash);
}

// The searches evaluate the hunt's owner filter themselves (from the owners the unit list
// noted, or by asking each candidate) when it turns every candidate away: the game is the
// one of running the filter block for each candidate. Fog of war on (nobody sees an enemy:
// every search is answered at once) and off (enemies in sight: most are not).
class FilterShortcut : public ::testing::TestWithParam<std::tuple<uint32_t, bool>> {};

TEST_P(FilterShortcut, PlaysTheGameOfRunningTheFilter) {
  constexpr uint32_t kTicks = 60;
  const auto [seed, fog] = GetParam();
  const Played evaluated = PlayRandomWorld(seed, false, kTicks, fog, true);
  const Played interpreted = PlayRandomWorld(seed, false, kTicks, fog, false);
  ASSERT_EQ(evaluated.presentTick, kTicks);
  ASSERT_EQ(interpreted.presentTick, kTicks);
  EXPECT_EQ(evaluated.units, interpreted.units);
  EXPECT_EQ(evaluated.timelineHash, interpreted.timelineHash);
}

INSTANTIATE_TEST_SUITE_P(RandomWorlds, FilterShortcut,
                         ::testing::Combine(::testing::Values(0u, 1u, 2u, 3u), ::testing::Bool()));

}  // namespace
