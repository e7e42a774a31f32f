// The client's command line and its frame limiter.
#include <gtest/gtest.h>

#include <vector>

#include "platform/startup/CommandLine.h"
#include "platform/startup/FrameLimiter.h"

namespace {

// Each row gives the arguments, the file and player expected, whether the editor is chosen, and
// whether the line is refused. Rows show that quotes are stripped, leading spaces and trailing
// letters are tolerated, "-1" chooses the editor with player 0, 15, -2 and an overflowing number
// are refused, and an empty quoted name gives no file.
TEST(ClientCommandLine, Table) {
  struct Case {
    std::vector<std::string> args;
    const char* file;  // null: none
    int32_t player;
    bool editor;
    bool refused;
  };
  const Case cases[] = {
      {{"Vorlen"}, nullptr, 0, false, false},
      {{"Vorlen", "levels/demo.tsc", "3"}, "levels/demo.tsc", 3, false, false},
      {{"Vorlen", "\"levels/my demo.tsc\"", "3"}, "levels/my demo.tsc", 3, false, false},
      {{"Vorlen", "levels/demo.tsc"}, "levels/demo.tsc", 0, false, false},
      {{"Vorlen", "levels/demo.tsc", "-1"}, "levels/demo.tsc", 0, true, false},
      {{"Vorlen", "levels/demo.tsc", "  14"}, "levels/demo.tsc", 14, false, false},
      {{"Vorlen", "levels/demo.tsc", "x"}, "levels/demo.tsc", 0, false, false},
      {{"Vorlen", "levels/demo.tsc", "2abc"}, "levels/demo.tsc", 2, false, false},
      {{"Vorlen", "levels/demo.tsc", "15"}, nullptr, 0, false, true},
      {{"Vorlen", "levels/demo.tsc", "-2"}, nullptr, 0, false, true},
      {{"Vorlen", "levels/demo.tsc", "99999999999"}, nullptr, 0, false, true},
      {{"Vorlen", "\"\"", "1"}, nullptr, 1, false, false},
  };
  for (const Case& c : cases) {
    // Names the row by its third argument, else its second, so a failure points at the input that
    // caused it.
    SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : (c.args.size() > 1 ? c.args[1] : "none"));
    const ClientCommandLine line = ParseClientCommandLine(c.args);
    // A refused line is checked only for its error text; its file and player are not compared.
    if (c.refused) {
      EXPECT_EQ(line.error, "Invalid player number");
      continue;
    }
    EXPECT_FALSE(line.error);
    EXPECT_EQ(line.file.has_value(), c.file != nullptr);
    // The text is compared only when both sides have a file; a mismatch in presence is already
    // reported by the check above.
    if (c.file && line.file) {
      EXPECT_EQ(*line.file, c.file);
    }
    EXPECT_EQ(line.localPlayer, c.player);
    EXPECT_EQ(line.editor, c.editor);
  }
}

// Holds the last frame time, the smoothed rate and the sleep counter, which FrameLimiterStep
// updates in place, so each test can seed them and read them back after a step.
struct Limiter {
  uint32_t last = 0;
  double smoothed = 0.0;
  uint32_t counter = 0;
  std::optional<uint32_t> Step(uint32_t now, float cap) { return FrameLimiterStep(last, smoothed, counter, now, cap); }
};

TEST(FrameLimiter, SameMillisecondKeepsTheSmoothedRate) {
  Limiter limiter{1000, 60.0, 0};
  limiter.Step(1000, 0.0f);
  EXPECT_DOUBLE_EQ(limiter.smoothed, 60.0);
}

TEST(FrameLimiter, NoCapNeverSleepsAndKeepsTheCounter) {
  Limiter limiter{1000, 500.0, 9};
  for (uint32_t now = 1001; now < 1100; ++now) EXPECT_FALSE(limiter.Step(now, 0.0f));
  EXPECT_EQ(limiter.counter, 9u);
}

// Every 5 ms step is a sample of exactly 200 fps, so the smoothed rate never moves; value_or(999)
// would expose a step that returned no sleep.
TEST(FrameLimiter, At200FpsACapOf60SleepsLongerEveryFourFrames) {
  Limiter limiter{0, 200.0, 0};
  std::vector<uint32_t> sleeps;
  uint32_t now = 0;
  for (int frame = 0; frame < 8; ++frame) {
    now += 5;  // 200 frames per second
    sleeps.push_back(limiter.Step(now, 60.0f).value_or(999));
  }
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{0, 0, 0, 1, 1, 1, 1, 2}));
  EXPECT_DOUBLE_EQ(limiter.smoothed, 200.0);
}

// Running at 30 fps under a cap of 60, the counter drops by one per step: at 1 the step returns 0
// (a yield), and at 0 it returns no sleep.
TEST(FrameLimiter, CounterFallsBelowTheCap) {
  Limiter limiter{0, 30.0, 2};
  EXPECT_EQ(limiter.Step(40, 60.0f), 0u);  // counter 1: a yield
  EXPECT_FALSE(limiter.Step(80, 60.0f));   // counter 0: no sleep
  EXPECT_FALSE(limiter.Step(120, 60.0f));  // stays 0
  EXPECT_EQ(limiter.counter, 0u);
}

TEST(FrameLimiter, ClockCrossings) {
  Limiter crossing{0x7FFFFFF0u, 100.0, 0};
  crossing.Step(0x80000005u, 0.0f);  // signed: not later
  EXPECT_DOUBLE_EQ(crossing.smoothed, 100.0);
  EXPECT_EQ(crossing.last, 0x80000005u);

  // 0xFFFFFFFB plus 10 wraps to 5, so the step sees 10 ms and takes a sample of 100 fps.
  Limiter wrap{0xFFFFFFFBu, 100.0, 0};
  wrap.Step(5, 0.0f);  // 10 ms later across 2^32: a normal sample of 100 fps
  EXPECT_DOUBLE_EQ(wrap.smoothed, kFrameRateKeep * 100.0 + kFrameRateTake * 100.0);
  Limiter sample{0xFFFFFFFBu, 0.0, 0};
  sample.Step(15, 0.0f);  // 20 ms: 50 fps
  EXPECT_DOUBLE_EQ(sample.smoothed, kFrameRateTake * 50.0);
}

// With no time passed and a rate of 0, the rate is raised to 0.000001 rather than left at zero.
TEST(FrameLimiter, SmoothedRateNeverStaysZero) {
  Limiter limiter{5, 0.0, 0};
  limiter.Step(5, 0.0f);
  EXPECT_DOUBLE_EQ(limiter.smoothed, 0.000001);
}

}  // namespace
