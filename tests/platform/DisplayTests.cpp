// Display-mode choice and gamma ramps, as pure functions over their inputs.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/DisplayModes.h"
#include "platform/Gamma.h"

namespace {

using platform::DisplayMode;
using platform::DisplayModeChoice;

// One row of the mode table: the modes on offer, the current mode, the asked width, height,
// frequency and depth, and the expected result, a keepDesktop flag and an index into `modes` (-1
// when no listed mode is chosen).
struct ModeCase {
  const char* what;
  std::vector<DisplayMode> modes;
  DisplayMode current;
  int width, height, frequency, depth;
  bool keepDesktop;
  int index;
};

// gtest finds this overload by argument-dependent lookup, so a failing row is reported by its
// `what` label rather than as a byte dump of the struct.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.what; }

class ModeChoiceTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeChoiceTest, Chooses) {
  const ModeCase& c = GetParam();
  // All six inputs go in, and both outputs are checked, so a row can tell "keep the desktop" apart
  // from "no candidate, keep the current mode".
  DisplayModeChoice choice = platform::ChooseDisplayMode(c.modes, c.current, c.width, c.height, c.frequency, c.depth);
  EXPECT_EQ(choice.keepDesktop, c.keepDesktop);
  EXPECT_EQ(choice.index, c.index);
}

// The cases read each mode as width, height, frequency, depth. 800x600 at 32 bits appears at both
// 60 and 75, so the asked frequency picks index 1 or 2. Index 4 is the only 16-bit mode.
const std::vector<DisplayMode> kModes = {
    {640, 480, 60, 32}, {800, 600, 60, 32}, {800, 600, 75, 32}, {1024, 768, 60, 32}, {800, 600, 60, 16}};
// It has the same values as index 3. Its 60 is the frequency that a zero in the "frequency 0" row
// resolves to, which gives index 1.
const DisplayMode kDesktop{1024, 768, 60, 32};

// Worked rows: "nearest" asks 1000x700 at 60/32 and expects 1024x768 at index 3. In "equal
// distance", 700 and 900 are each 100 from 800, and the later one (index 1) wins. A frequency of
// 85 or a depth of 8 matches nothing, which gives -1 with keepDesktop false.
INSTANTIATE_TEST_SUITE_P(
    Table, ModeChoiceTest,
    ::testing::Values(
        ModeCase{"width 0 keeps the desktop", kModes, kDesktop, 0, 600, 60, 32, true, -1},
        ModeCase{"height 0 keeps the desktop", kModes, kDesktop, 800, 0, 60, 32, true, -1},
        ModeCase{"exact", kModes, kDesktop, 800, 600, 60, 32, false, 1},
        ModeCase{"frequency 0 is the current one", kModes, kDesktop, 800, 600, 0, 32, false, 1},
        ModeCase{"other frequency", kModes, kDesktop, 800, 600, 75, 32, false, 2},
        ModeCase{"depth 0 is 32", kModes, kDesktop, 800, 600, 60, 0, false, 1},
        ModeCase{"depth 16", kModes, kDesktop, 810, 590, 60, 16, false, 4},
        ModeCase{"24 bits are 32", {{800, 600, 60, 24}}, kDesktop, 800, 600, 60, 32, false, 0},
        ModeCase{"nearest", kModes, kDesktop, 1000, 700, 60, 32, false, 3},
        ModeCase{"no candidate: current again", kModes, kDesktop, 800, 600, 85, 32, false, -1},
        ModeCase{"no candidate of that depth", kModes, kDesktop, 800, 600, 60, 8, false, -1},
        ModeCase{"equal distance: the later", {{700, 600, 60, 32}, {900, 600, 60, 32}}, kDesktop, 800, 600, 60, 32,
                 false, 1},
        ModeCase{"refresh 0 matches any (Xvfb)", {{1280, 1024, 0, 24}}, DisplayMode{1280, 1024, 0, 24}, 800, 600, 85,
                 32, false, 0},
        ModeCase{"empty list", {}, kDesktop, 800, 600, 60, 32, false, -1}));

TEST(GammaRamp, OneIsTheIdentityStep) {
  platform::GammaRamp ramp = platform::BuildGammaRamp(1.0f);
  // At gamma 1 entry i is i * 255, so entry 255 is 65025.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ramp[i], i * 255) << i;
}

// At gamma 2 each entry adds 383. 171 * 383 = 65493 still fits in 65535, but 172 * 383 = 65876
// does not, so every entry from 172 on holds the cap.
TEST(GammaRamp, TwoHasStep383CappedFromEntry172) {
  platform::GammaRamp ramp = platform::BuildGammaRamp(2.0f);
  EXPECT_EQ(ramp[1], 383);
  EXPECT_EQ(ramp[171], 171 * 383);  // 65493, the last below the cap
  for (int i = 172; i < 256; ++i) EXPECT_EQ(ramp[i], 65535) << i;
}

// A hand-edited gamma whose ramp would show nothing, all black or all white but entry 0,
// would leave no picture to mend it on: it gives the identity ramp, as a non-finite one.
TEST(GammaRamp, OneThatWouldShowNothingCountsAsOne) {
  const platform::GammaRamp identity = platform::BuildGammaRamp(1.0f);
  // The whole 256-entry ramp is compared at once. Both large negative and large positive values
  // fall back to the gamma-1 ramp.
  for (float gamma : {-1.0f, -3.0f, -1.0e30f, 513.0f, 1.0e30f})
    EXPECT_EQ(platform::BuildGammaRamp(gamma), identity) << gamma;
}

// Just short of showing nothing, the step stands: -0.99 gives step 1, 512 gives step 65408.
TEST(GammaRamp, JustShortOfNothingKeepsItsStep) {
  const platform::GammaRamp dim = platform::BuildGammaRamp(-0.99f);
  // At -0.99 the step is 1, so entry i equals i and the ramp is only just above all black.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(dim[i], i) << i;
  const platform::GammaRamp bright = platform::BuildGammaRamp(512.0f);
  EXPECT_EQ(bright[0], 0);
  EXPECT_EQ(bright[1], 65408);
  // At 512 the step is 65408. Entry 2 would be 130816, so every entry from 2 on is capped. Entry 0
  // stays 0 in every ramp these tests show.
  for (int i = 2; i < 256; ++i) ASSERT_EQ(bright[i], 65535) << i;
}

TEST(GammaRamp, NonFiniteCountsAsOne) {
  platform::GammaRamp identity = platform::BuildGammaRamp(1.0f);
  // NaN and both infinities give the same gamma-1 ramp as the out-of-range values above.
  EXPECT_EQ(platform::BuildGammaRamp(std::nanf("")), identity);
  EXPECT_EQ(platform::BuildGammaRamp(INFINITY), identity);
  EXPECT_EQ(platform::BuildGammaRamp(-INFINITY), identity);
}

}  // namespace
