// The engine clock with an injected millisecond clock and sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/EngineClock.h"

namespace {

struct ClockFixture : ::testing::Test {
  uint32_t now = 1000;
  std::vector<uint32_t> sleeps;
  EngineClock clock{[this] { return now; }, [this](uint32_t ms) {
                      sleeps.push_back(ms);
                      now += ms;
                    }};

  void StartAt(int32_t rate) {
    clock.clockRate = rate;
    clock.Start();
  }
};

TEST_F(ClockFixture, RateTwentyGivesFiftyMsPeriodAndItsSleeps) {
  StartAt(20);
  EXPECT_EQ(clock.TickPeriod(), 50u);
  EXPECT_EQ(clock.Pass(), 0u);
  EXPECT_EQ(clock.Pass(), 0u);
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{25, 25}));
  // 50 ms later one tick is due, the pass advances the present without sleeping.
  EXPECT_EQ(clock.Pass(), 1u);
  EXPECT_EQ(clock.presentTick, 1u);
  EXPECT_EQ(sleeps.size(), 2u);

  sleeps.clear();
  clock.Pause();
  EXPECT_EQ(clock.Pass(), 0u);
  EXPECT_EQ(clock.Pass(), 0u);
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{50, 50}));
  EXPECT_EQ(clock.ClockTick(), 1u);  // frozen while paused
}

TEST_F(ClockFixture, PresentMovesAtMostOneTickPerPass) {
  StartAt(20);
  now += 1000;  // 20 ticks due at once
  EXPECT_EQ(clock.ClockTick(), 20u);
  for (int pass = 1; pass <= 20; ++pass) {
    EXPECT_EQ(clock.Pass(), 1u);
    EXPECT_EQ(clock.presentTick, static_cast<uint32_t>(pass));
  }
  EXPECT_EQ(clock.Pass(), 0u);
}

TEST_F(ClockFixture, UnpauseExcludesThePause) {
  StartAt(20);
  now += 500;
  clock.Pause();
  now += 60000;
  EXPECT_EQ(clock.ClockTick(), 10u);
  clock.Pause();  // a second pause keeps the first start
  now += 1000;
  clock.Unpause();
  EXPECT_EQ(clock.ClockTick(), 10u);
  now += 100;
  EXPECT_EQ(clock.ClockTick(), 12u);
}

TEST_F(ClockFixture, RateChangeAtTickOneHundredContinuesWithoutJump) {
  StartAt(20);
  now += 5000;
  ASSERT_EQ(clock.ClockTick(), 100u);
  ASSERT_TRUE(clock.UpdateClock(2.0));
  EXPECT_EQ(clock.ClockTick(), 100u);
  EXPECT_EQ(clock.TickPeriod(), 25u);
  now += 50;
  EXPECT_EQ(clock.ClockTick(), 102u);
  ASSERT_TRUE(clock.UpdateClock(0.5));
  EXPECT_EQ(clock.ClockTick(), 102u);
  now += 1000;
  EXPECT_EQ(clock.ClockTick(), 112u);
}

TEST_F(ClockFixture, HoursOfPlayDoNotJump) {
  // 200 ticks/s: a 32-bit product of elapsed ms and rate wraps after about six hours.
  StartAt(200);
  uint32_t previous = 0;
  for (uint64_t hour = 1; hour <= 48; ++hour) {
    now = 1000 + static_cast<uint32_t>(hour * 3600 * 1000);
    uint32_t tick = clock.ClockTick();
    EXPECT_EQ(tick, static_cast<uint32_t>(hour * 3600 * 200)) << "hour " << hour;
    EXPECT_GT(tick, previous);
    previous = tick;
  }
  // The same holds across a rebase after many hours.
  ASSERT_TRUE(clock.UpdateClock(1.0));
  EXPECT_EQ(clock.ClockTick(), previous);
}

TEST_F(ClockFixture, MillisecondClockWrapDoesNotJump) {
  now = 0xFFFFFF00u;
  StartAt(20);
  now += 0x200;  // wraps past 2^32
  EXPECT_EQ(clock.ClockTick(), 512u * 20 / 1000);
}

TEST_F(ClockFixture, StartResumesFromSavedElapsedTime) {
  clock.clockBase = 12345;  // elapsed ms saved with the game
  StartAt(20);
  EXPECT_EQ(clock.presentTick, 246u);
  EXPECT_EQ(clock.Elapsed(), 12345u);
  EXPECT_EQ(clock.ClockTick(), 246u);
}

// A save keeps the elapsed game time (12345 ms); the game is loaded at any time rate. The clock
// stands at the present of that elapsed time while paused and then goes on from it at the rate.
TEST_F(ClockFixture, AResumedClockGoesOnFromItsPresentWhateverTheRate) {
  for (const float rate : {4.0f, 0.5f, 1.0f}) {
    EngineClock loaded{[this] { return now; }, [this](uint32_t ms) { now += ms; }};
    loaded.clockRate = 20;
    loaded.clockBase = 12345;
    ASSERT_TRUE(loaded.SetTimeRate(rate));
    loaded.Start();
    loaded.Pause();
    EXPECT_EQ(loaded.presentTick, 246u) << rate;
    EXPECT_EQ(loaded.ClockTick(), 246u) << rate;
    for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(loaded.Pass(), 0u) << rate;
    EXPECT_EQ(loaded.presentTick, 246u) << rate;
    loaded.Unpause();
    now += 1000;
    EXPECT_EQ(loaded.ClockTick(), 246u + static_cast<uint32_t>(20 * rate)) << rate;
  }
}

TEST_F(ClockFixture, OnlyFiniteRatesAtOrAboveZeroAreTaken) {
  StartAt(20);
  now += 5000;
  const double refused[] = {-1.0, -0.0001, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::nan("")};
  for (double rate : refused) {
    EXPECT_FALSE(clock.UpdateClock(rate)) << rate;
    EXPECT_FALSE(clock.SetTimeRate(rate)) << rate;
    EXPECT_EQ(clock.TimeRate(), 1.0f);
    EXPECT_EQ(clock.ClockTick(), 100u);
  }
  EXPECT_FALSE(clock.UpdateClock(1.0, std::nan("")));
  EXPECT_EQ(clock.lastRebase, 0u);
}

TEST_F(ClockFixture, StoppedClockNeverDividesByZeroNorAdvances) {
  StartAt(20);
  ASSERT_TRUE(clock.UpdateClock(0.0));
  EXPECT_EQ(clock.TickPeriod(), 0u);
  for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(clock.Pass(), 0u);
  EXPECT_EQ(clock.presentTick, 0u);
  EXPECT_EQ(sleeps, std::vector<uint32_t>(5, EngineClock::kStoppedClockSleepMs));

  EngineClock noRate([this] { return now; }, [](uint32_t) {});
  noRate.clockRate = 0;
  noRate.Start();
  EXPECT_EQ(noRate.TickPeriod(), 0u);
  EXPECT_EQ(noRate.Pass(), 0u);
  EXPECT_EQ(noRate.ClockTick(), 0u);
}

TEST_F(ClockFixture, FastClockAdvancesOnlyAsFarAsTheClockAndNotWhilePaused) {
  StartAt(4000);  // four ticks per millisecond
  EXPECT_EQ(clock.TickPeriod(), 0u);
  EXPECT_EQ(clock.Pass(), 0u);  // nothing due yet: the pass sleeps until the clock's next millisecond
  EXPECT_EQ(sleeps, std::vector<uint32_t>{1});
  for (int pass = 0; pass < 4; ++pass) EXPECT_EQ(clock.Pass(), 1u);
  EXPECT_EQ(sleeps.size(), 1u) << "a pass with a tick due does not sleep";
  EXPECT_EQ(clock.presentTick, 4u);
  clock.Pause();
  EXPECT_EQ(clock.Pass(), 0u);
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1, 1}));
}

// A clock whose half tick is under a millisecond (fast speeds) moves only with the millisecond
// clock: a pass with nothing due sleeps a millisecond instead of none, so the engine does not
// spin a core between the clock's steps, and every tick still comes at its millisecond.
TEST_F(ClockFixture, AFastClockSleepsAMillisecondWhenNothingIsDue) {
  const struct {
    double timeRate;
    uint32_t ticksPerMs;  // at the clock rate 40
  } cases[] = {{25.0, 1}, {64.0, 2}, {128.0, 5}, {1024.0, 40}};
  StartAt(40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeRate);
    ASSERT_TRUE(clock.UpdateClock(c.timeRate));
    while (clock.presentTick != clock.ClockTick()) ASSERT_EQ(clock.Pass(), 1u);
    EXPECT_EQ(clock.IdleSleepMs(), 1u);
    for (int step = 0; step < 10; ++step) {
      sleeps.clear();
      const uint32_t before = clock.presentTick;
      ASSERT_EQ(clock.Pass(), 0u);
      ASSERT_EQ(sleeps, std::vector<uint32_t>{1});
      // The millisecond slept made the clock's next ticks due; passes take them without sleeping.
      uint32_t taken = 0;
      for (; clock.presentTick != clock.ClockTick(); ++taken) ASSERT_EQ(clock.Pass(), 1u);
      EXPECT_GE(taken, c.ticksPerMs);
      EXPECT_LE(taken, c.ticksPerMs + 1);
      EXPECT_EQ(clock.presentTick, before + taken);
      EXPECT_EQ(sleeps.size(), 1u) << "only the pass that found nothing due slept";
    }
  }
}

// The speed steps of the game, up to the highest and back to normal, with passes far more
// frequent than the clock's ticks (a hundred per millisecond): at every speed the present
// keeps to the clock, a second of play gives rate x 20 ticks, and normal speed is normal again.
TEST_F(ClockFixture, AtEverySpeedThePresentKeepsToTheClockAndNormalSpeedIsNormalAgain) {
  StartAt(20);
  for (const double rate : {2.0, 64.0, 128.0, 1024.0, 16.0, 1.0}) {
    ASSERT_TRUE(clock.UpdateClock(rate));
    const uint32_t from = clock.presentTick;
    const uint32_t end = now + 1000;
    for (uint64_t pass = 1; now < end; ++pass) {
      clock.Pass();
      ASSERT_LE(clock.presentTick, clock.ClockTick()) << "rate " << rate;
      if (pass % 100 == 0) ++now;
    }
    while (clock.presentTick != clock.ClockTick()) ASSERT_EQ(clock.Pass(), 1u);
    EXPECT_NEAR(clock.presentTick - from, 20.0 * rate, 1.0) << "rate " << rate;
  }
}

TEST_F(ClockFixture, TinyTimeRateSleepsAtMostTheLongestSleep) {
  // Half a tick at 20 x 1e-6 ticks per second would be hours without polling a client.
  StartAt(20);
  ASSERT_TRUE(clock.UpdateClock(1e-6));
  EXPECT_EQ(clock.Pass(), 0u);
  clock.Pause();
  EXPECT_EQ(clock.Pass(), 0u);
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{EngineClock::kLongestSleepMs, EngineClock::kLongestSleepMs}));
  // The smallest positive rate saturates the period, and the sleep stays bounded.
  ASSERT_TRUE(clock.UpdateClock(std::numeric_limits<float>::denorm_min()));
  EXPECT_EQ(clock.IdleSleepMs(), EngineClock::kLongestSleepMs);
  clock.Unpause();
  EXPECT_EQ(clock.IdleSleepMs(), EngineClock::kLongestSleepMs);
}

TEST(PlayerInformationPeriod, RatesAndZero) {
  EXPECT_EQ(PlayerInformationPeriodMs(3.0), 333u);
  EXPECT_EQ(PlayerInformationPeriodMs(0.0), 1000u);
  EXPECT_EQ(PlayerInformationPeriodMs(-2.0), 1000u);
  EXPECT_EQ(PlayerInformationPeriodMs(std::nan("")), 1000u);
  EXPECT_EQ(PlayerInformationPeriodMs(1e9), 0u);
}

}  // namespace

namespace {

TEST(HistorySamples, BeginningsAndIndexes) {
  // A period of 1600 ticks: a sample every 10 ticks.
  std::vector<uint32_t> beginnings;
  for (uint32_t t = 0; t < 40; ++t)
    if (HistorySampleBegins(t, 1600)) beginnings.push_back(t);
  EXPECT_EQ(beginnings, (std::vector<uint32_t>{9, 19, 29, 39}));
  EXPECT_EQ(HistorySampleIndex(0, 1600), 0u);
  EXPECT_EQ(HistorySampleIndex(19, 1600), 1u);
  EXPECT_EQ(HistorySampleIndex(1600 + 25, 1600), 2u);
}

TEST(HistorySamples, LateTicksAndZeroPeriod) {
  // Past 2^32 / 160 ticks a 32-bit product would wrap and pick the wrong sample.
  const uint32_t period = 3000000;
  const uint32_t late = 0x0FFFFFF0u;
  EXPECT_EQ(HistorySampleIndex(late, period), static_cast<uint32_t>(uint64_t{late} * 160 / period % 160));
  EXPECT_EQ(HistorySampleIndex(late, period), 76u);
  EXPECT_FALSE(HistorySampleBegins(late, 0));
  EXPECT_EQ(HistorySampleIndex(late, 0), 0u);
}

}  // namespace
