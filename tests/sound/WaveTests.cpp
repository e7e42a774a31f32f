// What a listener hears: openal-soft's wave backend renders in real time into a float WAV
// file (ALSOFT_CONF names it; SOUND_WAVE_FILE tells the test), read back as RMS over windows.
#include <gtest/gtest.h>

#include <algorithm>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "sound/SoundSystem.h"
#include "sys/Clock.h"

using namespace sound;
using sound_test::ToneOgg;

namespace {

constexpr int kRate = 44100;
constexpr int kWindow = 441;  // 10 ms

// Runs the frame's streaming step every 10 ms for `ms` milliseconds of wall time.
void RunFrames(SoundSystem& system, uint32_t ms) {
  const uint32_t start = sys::MonotonicMs();
  while (!sys::NotBefore(sys::MonotonicMs(), start + ms)) {
    system.Refill(sys::MonotonicMs());
    sys::SleepMs(10);
  }
}

// RMS windows of the left channel of the finished file (mono sounds play on both).
std::vector<double> Windows(const std::string& path) {
  sound_test::Wave wave;
  EXPECT_TRUE(sound_test::ReadFloatWave(path, wave));
  EXPECT_EQ(wave.rate, kRate);
  EXPECT_EQ(wave.channels, 2);
  return sound_test::WindowRms(wave.samples, std::max(wave.channels, 1), 0, kWindow);
}

// Index of the first and last window at or above `level`, -1 for none.
std::pair<int, int> LoudSpan(const std::vector<double>& windows, double level) {
  int first = -1, last = -1;
  for (size_t i = 0; i < windows.size(); ++i) {
    if (windows[i] >= level) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
    }
  }
  return {first, last};
}

class Wave : public ::testing::Test {
 protected:
  std::string waveFile = sound_test::RequiredEnv("SOUND_WAVE_FILE");
  testing_support::TempDir dir;
};

}  // namespace

TEST_F(Wave, AStreamLoopedTwiceSoundsThreeTimesItsLength) {
  sound_test::Save(dir / "tone.ogg", ToneOgg(52920, {0.5}));  // 1.2 s
  {
    SoundSystem system;
    ASSERT_EQ(system.Init(), 0);
    ASSERT_EQ(system.LoadSound(1, 2, dir / "tone.ogg", 1.0f, false), 1);
    RunFrames(system, 100);
    system.PlaySound(3, 1, 0, true, {}, {});
    RunFrames(system, 4100);
  }
  const std::vector<double> windows = Windows(waveFile);
  const double peak = *std::max_element(windows.begin(), windows.end());
  ASSERT_GT(peak, 0.1);
  const auto [first, last] = LoudSpan(windows, peak * 0.3);
  const double seconds = (last - first + 1) * kWindow / static_cast<double>(kRate);
  EXPECT_NEAR(seconds, 3.6, 0.1);
  // Then silence to the end of the file, which runs at least 0.2 s longer.
  ASSERT_GT(windows.size(), static_cast<size_t>(last) + 20);
  for (size_t i = static_cast<size_t>(last) + 3; i < windows.size(); ++i) EXPECT_LT(windows[i], 1e-3) << i;
}

TEST_F(Wave, AnEndlessLoopHasNoGapAtItsLoopPoint) {
  sound_test::Save(dir / "tone.ogg", ToneOgg(17640, {0.5}));  // 0.4 s: loops at every 0.4 s
  {
    SoundSystem system;
    ASSERT_EQ(system.Init(), 0);
    ASSERT_EQ(system.LoadSound(1, -1, dir / "tone.ogg", 1.0f, false), 1);
    system.PlaySound(3, 1, 0, true, {}, {});
    RunFrames(system, 1300);
  }
  const std::vector<double> windows = Windows(waveFile);
  const double peak = *std::max_element(windows.begin(), windows.end());
  ASSERT_GT(peak, 0.1);
  const auto [first, last] = LoudSpan(windows, peak * 0.3);
  ASSERT_GT(last - first, 100);  // over a second: two loop points at least
  // 5 ms windows: no two quiet ones in a row, which a gap of 20 ms would leave.
  sound_test::Wave wave;
  ASSERT_TRUE(sound_test::ReadFloatWave(waveFile, wave));
  const std::vector<double> fine = sound_test::WindowRms(wave.samples, wave.channels, 0, kWindow / 2);
  for (size_t i = static_cast<size_t>(first) * 2 + 2; i + 1 < static_cast<size_t>(last) * 2; ++i) {
    EXPECT_FALSE(fine[i] < peak * 0.3 && fine[i + 1] < peak * 0.3) << i;
  }
}

TEST_F(Wave, MusicVolumeHalvesTheMusicAndLeavesEffects) {
  sound_test::Save(dir / "tone.ogg", ToneOgg(44100, {0.5}));
  double music = 0, halfMusic = 0, effect = 0, effectAfter = 0;
  {
    SoundSystem system;
    ASSERT_EQ(system.Init(), 0);
    ASSERT_EQ(system.LoadSound(1, -1, dir / "tone.ogg", 1.0f, false), 1);
    system.SetMusicVolume(1.0f);
    system.SetEffectsVolume(1.0f);
    // Four phases of 300 ms: effect, music, music at half volume, effect.
    system.PlaySound(4, 1, 0, true, {}, {});
    RunFrames(system, 300);
    system.StopChannel(4);
    system.PlaySound(0, 1, 0, true, {}, {});
    RunFrames(system, 300);
    system.SetMusicVolume(0.5f);
    RunFrames(system, 300);
    system.StopChannel(0);
    system.PlaySound(4, 1, 0, true, {}, {});
    RunFrames(system, 300);
  }
  const std::vector<double> windows = Windows(waveFile);
  const auto [first, last] = LoudSpan(windows, 0.05);
  ASSERT_GE(first, 0);
  // The middle 100 ms of each phase, counted from the first sound.
  auto phase = [&, first = first](int n) {
    double sum = 0;
    for (int i = first + n * 30 + 10; i < first + n * 30 + 20; ++i) sum += windows[static_cast<size_t>(i)];
    return sum / 10;
  };
  effect = phase(0);
  music = phase(1);
  halfMusic = phase(2);
  effectAfter = phase(3);
  EXPECT_NEAR(music / effect, 1.0, 0.05);
  EXPECT_NEAR(halfMusic / music, 0.5, 0.025);
  EXPECT_NEAR(effectAfter / effect, 1.0, 0.05);
}
