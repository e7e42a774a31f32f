// What a listener hears: openal-soft's wave backend renders in real time into a float WAV
// file (ALSOFT_CONF names it; SOUND_WAVE_FILE tells the test), read back as RMS over windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "sound/SoundSystem.h"
#include "sys/Clock.h"

using namespace sound;
using sound_test::ToneOgg;

namespace {

constexpr int kRate = 44100;

// Bytes of the wave file so far (the backend writes through stdio, so in blocks).
uintmax_t WrittenBytes(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Runs the frame's streaming step every 10 ms until the wave file holds `ms` milliseconds more
// output than when it began. The backend renders against the clock, but on a loaded machine
// its thread falls behind and catches up later: a wait of `ms` of wall time could stop the
// sound before that much of it was rendered.
void RunFrames(SoundSystem& system, const std::string& waveFile, uint32_t ms) {
  constexpr uintmax_t kFrameBytes = 2 * sizeof(float);
  const uintmax_t wanted = WrittenBytes(waveFile) + uintmax_t{ms} * kRate / 1000 * kFrameBytes;
  const uint32_t start = sys::MonotonicMs();
  const auto limit = static_cast<uint32_t>(testing_support::LimitMs(static_cast<int>(ms) + 60000));
  while (WrittenBytes(waveFile) < wanted) {
    if (sys::MonotonicMs() - start > limit) {
      ADD_FAILURE() << "the wave file did not grow by " << ms << " ms of sound";
      return;
    }
    system.Refill(sys::MonotonicMs());
    sys::SleepMs(10);
  }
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

// RMS of the part of one channel that is a tone of `frequency` Hz, over consecutive windows of
// 50 ms (a whole number of periods of both tones below, so each window sees one tone only).
std::vector<double> ToneRms(const sound_test::Wave& wave, double frequency) {
  constexpr int kToneWindow = 2205;
  std::vector<double> out;
  for (int64_t first = 0; first + kToneWindow <= wave.Frames(); first += kToneWindow) {
    double re = 0, im = 0;
    for (int64_t i = first; i < first + kToneWindow; ++i) {
      const double phase = 2 * M_PI * frequency * static_cast<double>(i) / kRate;
      const double v = wave.samples[static_cast<size_t>(i * wave.channels)];
      re += v * std::cos(phase);
      im += v * std::sin(phase);
    }
    // Amplitude 2|X|/N; RMS of a sine is its amplitude / sqrt(2).
    out.push_back(2 * std::hypot(re, im) / kToneWindow / std::sqrt(2.0));
  }
  return out;
}

TEST_F(Wave, MusicVolumeHalvesTheMusicAndLeavesEffects) {
  // Music at 440 Hz on channel 0, an effect at 1,000 Hz on channel 4, both looping.
  sound_test::Save(dir / "music.ogg", ToneOgg(44100, {0.4}, kRate, 440.0));
  sound_test::Save(dir / "effect.ogg", ToneOgg(44100, {0.4}, kRate, 1000.0));
  {
    SoundSystem system;
    ASSERT_EQ(system.Init(), 0);
    ASSERT_EQ(system.LoadSound(1, -1, dir / "music.ogg", 1.0f, false), 1);
    ASSERT_EQ(system.LoadSound(2, -1, dir / "effect.ogg", 1.0f, false), 2);
    system.SetMusicVolume(1.0f);
    system.SetEffectsVolume(1.0f);
    system.PlaySound(0, 1, 0, true, {}, {});
    system.PlaySound(4, 2, 0, true, {}, {});
    RunFrames(system, waveFile, 700);
    system.SetMusicVolume(0.5f);
    RunFrames(system, waveFile, 700);
  }
  sound_test::Wave wave;
  ASSERT_TRUE(sound_test::ReadFloatWave(waveFile, wave));
  const std::vector<double> music = ToneRms(wave, 440.0);
  const std::vector<double> effect = ToneRms(wave, 1000.0);
  const auto [first, last] = LoudSpan(effect, 0.05);
  ASSERT_GT(last - first, 20);  // over a second
  // 300 ms just after the start and just before the end, far from the change in the middle.
  auto mean = [](const std::vector<double>& windows, int from, int to) {
    double sum = 0;
    for (int i = from; i < to; ++i) sum += windows[static_cast<size_t>(i)];
    return sum / (to - from);
  };
  const double musicBefore = mean(music, first + 2, first + 8);
  const double musicAfter = mean(music, last - 7, last - 1);
  const double effectBefore = mean(effect, first + 2, first + 8);
  const double effectAfter = mean(effect, last - 7, last - 1);
  EXPECT_GT(musicBefore, 0.05);
  EXPECT_NEAR(musicAfter / musicBefore, 0.5, 0.025);
  EXPECT_NEAR(effectAfter / effectBefore, 1.0, 0.05);
}
