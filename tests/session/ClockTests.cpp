// The game clock of the client game: rate, scale, banking, pauses and long games.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "session/ClientGame.h"

namespace {

// A running clock started at `start` (ms) with multiplier 1, rate 1, scale 2: one game
// second per second.
std::unique_ptr<ClientGame> RunningClock(uint32_t start, int32_t multiplier = 1) {
  std::unique_ptr<ClientGame> game = ClientGame::CreateEmptyLevel();
  uint32_t now = start;
  game->SetTimeSource([&now] { return now; });
  game->StartClocks(true);
  game->SetTimeSource(nullptr);
  game->multiplier = multiplier;
  return game;
}

TEST(GameClock, Table) {
  struct Case {
    const char* label;
    uint32_t start;
    int32_t multiplier;
    float rate;
    double scale;
    uint32_t now;
    double expected;
  };
  const Case cases[] = {
      {"at the start", 1000, 1, 1.0f, 2.0, 1000, 0.0},
      {"two seconds", 1000, 1, 1.0f, 2.0, 3000, 2.0},
      {"rate 2", 1000, 1, 2.0f, 2.0, 3000, 4.0},
      {"scale 1 halves", 1000, 1, 1.0f, 1.0, 3000, 1.0},
      {"millisecond clock wrapped", 0xFFFFFF00u, 1, 1.0f, 2.0, 0x100, 0.512},
      // 31 hours at multiplier 40: the product passes 2^32 (a 32-bit product wraps).
      {"31 hours x 40", 0, 40, 1.0f, 2.0, 111600000u, 111600000.0 * 40 / 1000.0},
      {"negative rate runs back", 0, 1, -1.0f, 2.0, 500, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto game = RunningClock(c.start, c.multiplier);
    game->rate = c.rate;
    game->scale = c.scale;
    EXPECT_DOUBLE_EQ(game->GetClockTime(c.now), c.expected);
  }
}

TEST(GameClock, RateAndScaleChangesBankTheTimeSoFar) {
  auto game = RunningClock(1000);
  game->SetClockRate(0.5f, 3000);  // 2 s banked
  EXPECT_DOUBLE_EQ(game->GetClockTime(3000), 2.0);
  EXPECT_DOUBLE_EQ(game->GetClockTime(5000), 3.0);
  game->SetClockScale(8.0, 5000);  // 3 s banked; then 4 x 0.5: twice as fast
  EXPECT_DOUBLE_EQ(game->GetClockTime(6000), 5.0);
}

TEST(GameClock, BankedFractionsAreKept) {
  auto game = RunningClock(0);
  game->rate = 0.3f;
  double expected = 0.0;
  for (uint32_t now = 1; now <= 10; ++now) {
    game->SetClockRate(0.3f, now);  // banks 0.3 ms of game time each time
    expected += static_cast<double>(0.3f) / 1000.0;
  }
  EXPECT_NEAR(game->GetClockTime(10), expected, 1e-9);
  EXPECT_GT(game->GetClockTime(10), 0.0029);  // truncation would leave 0
}

TEST(GameClock, ValuesThatAreNotFiniteAreIgnored) {
  auto game = RunningClock(0);
  game->SetClockRate(std::numeric_limits<float>::quiet_NaN(), 100);
  game->SetClockRate(std::numeric_limits<float>::infinity(), 100);
  game->SetClockScale(std::numeric_limits<double>::quiet_NaN(), 100);
  game->SetClockScale(-std::numeric_limits<double>::infinity(), 100);
  EXPECT_EQ(game->rate, 1.0f);
  EXPECT_EQ(game->scale, 2.0);
  EXPECT_DOUBLE_EQ(game->GetClockTime(300), 0.3);
}

TEST(GameClock, APausedClockStands) {
  auto game = RunningClock(0);
  game->SetPaused(true, 1000);
  EXPECT_DOUBLE_EQ(game->GetClockTime(1000), 1.0);
  EXPECT_DOUBLE_EQ(game->GetClockTime(50000), 1.0);
  EXPECT_DOUBLE_EQ(game->GetClockTime(0x80001000u), 1.0);
  game->SetClockRate(3.0f, 90000);  // banking while paused banks the frozen time
  EXPECT_DOUBLE_EQ(game->GetClockTime(90000), 1.0);
  game->SetPaused(false, 90000);
  EXPECT_DOUBLE_EQ(game->GetClockTime(90010), 1.03);
}

TEST(GameClock, StartClocksOutsideTheEditorStaysPaused) {
  std::unique_ptr<ClientGame> game = ClientGame::CreateEmptyLevel();
  uint32_t now = 777;
  game->SetTimeSource([&now] { return now; });
  game->StartClocks(false);
  EXPECT_TRUE(game->paused);
  now = 5000;
  EXPECT_DOUBLE_EQ(game->GetClockTime(), 0.0);
  game->StartClocks(true);
  EXPECT_FALSE(game->paused);
  now = 5100;
  EXPECT_DOUBLE_EQ(game->GetClockTime(), 0.1);
}

}  // namespace
