// Rendered samples from openal-soft's loopback device, which the caller opens and hands to
// the sound system: nothing is mixed until the test renders, so offsets and placements are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "sound/SoundSystem.h"
#include "sys/Clock.h"

using namespace sound;
using sound_test::ToneOgg;

namespace {

class Loopback : public ::testing::Test {
 protected:
  // The fixture's own loopback device, which the system then owns and closes.
  void SetUp() override {
    ASSERT_NE(loopback.device, nullptr);
    device = loopback.device;
    ASSERT_EQ(system.Init(loopback.device, loopback.attributes.data()), 0);
  }
  double Rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float v : samples) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(samples.size()));
  }
  // Renders `ms` milliseconds in steps of 10 ms and runs the frame's streaming step between
  // them on a clock that moves with the rendered sound, starting at the real clock (a voice
  // counts its refills from the real clock): the refills fall where a machine keeping up with
  // real time has them, however slow this one is. The rendered samples go to `out`.
  void RunFrames(uint32_t ms, std::vector<float>& out) {
    if (clock == 0) clock = sys::MonotonicMs();
    for (uint32_t done = 0; done < ms; done += 10) {
      const std::vector<float> step = loopback.Render(441);
      out.insert(out.end(), step.begin(), step.end());
      clock += 10;
      system.Refill(clock);
    }
  }
  SoundSystem system;
  sound_test::Loopback loopback;
  ALCdevice* device = nullptr;
  testing_support::TempDir dir;
  uint32_t clock = 0;
};

constexpr int kWindow = 441;  // 10 ms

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

// The windows first..last below `level`, as "from-to" runs ("" for none).
std::string QuietWindows(const std::vector<double>& windows, int first, int last, double level) {
  std::string runs;
  for (int i = std::max(first, 0); i <= last; ++i) {
    if (windows[static_cast<size_t>(i)] >= level) continue;
    int end = i;
    while (end < last && windows[static_cast<size_t>(end + 1)] < level) ++end;
    runs += (runs.empty() ? "" : " ") + std::to_string(i) + "-" + std::to_string(end);
    i = end;
  }
  return runs;
}

}  // namespace

TEST_F(Loopback, TheCallersDeviceBelongsToTheSystem) {
  EXPECT_EQ(system.Device(), device);
  EXPECT_EQ(system.Capacity(), 256);
}

TEST_F(Loopback, AStereoSoundAskedToBePlacedPlaysAtTheListener) {
  sound_test::Save(dir / "stereo.ogg", ToneOgg(44100, {0.5, 0.25}));
  sound_test::Save(dir / "mono.ogg", ToneOgg(44100, {0.5}));
  ASSERT_EQ(system.LoadSound(1, 0, dir / "stereo.ogg", 1.0f, true), 1);
  ASSERT_EQ(system.LoadSound(2, 0, dir / "mono.ogg", 1.0f, true), 2);
  auto render = [&](int id, Vec3 at) {
    system.PlaySound(5, id, 0, true, at, {});
    std::vector<float> out = loopback.Render(8192);
    system.StopChannel(5);
    return out;
  };
  const std::vector<float> near = render(1, Vec3{0, 0, 0});
  const std::vector<float> far = render(1, Vec3{300, 0, 0});
  EXPECT_GT(Rms(near), 0.1);
  EXPECT_EQ(near, far);
  // A mono sound is placed: far away it is much quieter.
  EXPECT_LT(Rms(render(2, Vec3{300, 0, 0})) * 20, Rms(render(2, Vec3{0, 1, 0})));
}

TEST_F(Loopback, ALoopingWholeSoundWrapsAnOffsetPastItsEnd) {
  sound_test::Save(dir / "short.ogg", ToneOgg(800, {0.5}));
  ASSERT_EQ(system.LoadSound(1, -1, dir / "short.ogg", 1.0f, false), 1);
  ASSERT_EQ(system.LoadSound(2, 0, dir / "short.ogg", 1.0f, false), 2);
  system.PlaySound(5, 1, 30, true, {}, {});  // 1,323 frames
  ALint offset = -1;
  alGetSourcei(system.VoiceAt(system.VoiceOnChannel(5)).source, AL_SAMPLE_OFFSET, &offset);
  EXPECT_EQ(offset, 1323 % 800);
  EXPECT_GT(Rms(loopback.Render(4096)), 0.1);
  // The one-shot past its end stays silent.
  system.StopChannel(5);
  system.PlaySound(6, 2, 30, true, {}, {});
  EXPECT_FALSE(system.VoiceAt(system.VoiceOnChannel(6)).IsPlaying());
  const std::vector<float> rendered = loopback.Render(4096);
  EXPECT_LT(Rms(std::vector<float>(rendered.begin() + 2048, rendered.end())), 1e-4);
}

TEST_F(Loopback, MusicVolumeScalesOnlyTheMusic) {
  sound_test::Save(dir / "tone.ogg", ToneOgg(44100, {0.5}));
  ASSERT_EQ(system.LoadSound(1, -1, dir / "tone.ogg", 1.0f, false), 1);
  system.SetMusicVolume(1.0f);
  system.PlaySound(0, 1, 0, true, {}, {});
  loopback.Render(4096);
  const double full = Rms(loopback.Render(8192));
  system.SetMusicVolume(0.5f);
  loopback.Render(4096);  // the gain change fades in
  const double half = Rms(loopback.Render(8192));
  EXPECT_NEAR(half / full, 0.5, 0.025);
  system.StopChannel(0);
  system.PlaySound(7, 1, 0, true, {}, {});
  loopback.Render(4096);
  EXPECT_NEAR(Rms(loopback.Render(8192)) / full, 1.0, 0.05);
}

// A skin's click plays at its own pitch whatever the game's speed made the global pitch, set
// before it starts or while it plays: a tenth of a second of 440 Hz stays that, instead of a
// low rumble four times as long at a quarter speed. A unit's sound still follows the pitch.
TEST_F(Loopback, AnInterfaceSoundKeepsItsPitchAtEveryGameSpeed) {
  sound_test::Save(dir / "click.ogg", ToneOgg(4410, {0.5}));
  ASSERT_EQ(system.LoadSound(3, 0, dir / "click.ogg", 1.0f, false), 3);
  const auto crossings = [](const std::vector<float>& stereo, size_t from, size_t to) {
    int count = 0;
    for (size_t i = from + 1; i < to; ++i) count += (stereo[2 * i - 2] < 0.0f) != (stereo[2 * i] < 0.0f);
    return count;
  };
  for (const bool pitchFirst : {true, false}) {
    system.SetPitch(1.0f);
    if (pitchFirst) system.SetPitch(0.25f);
    system.PlayInterfaceSound(3, true, {}, {});
    if (!pitchFirst) system.SetPitch(0.25f);
    const std::vector<float> out = loopback.Render(22050);
    // 440 Hz: 80 sign changes in 4,000 frames; the tone is over after 4,410 frames.
    EXPECT_NEAR(crossings(out, 0, 4000), 80, 8) << pitchFirst;
    EXPECT_LT(Rms(std::vector<float>(out.begin() + 2 * 6000, out.end())), 1e-3) << pitchFirst;
    system.StopChannel(3 + kInterfaceChannelBase);
  }
  // The same sound on a unit's channel plays at a quarter speed: still sounding at 6,000 frames.
  system.PlaySound(9, 3, 0, true, {}, {});
  const std::vector<float> slowed = loopback.Render(22050);
  EXPECT_GT(Rms(std::vector<float>(slowed.begin() + 2 * 6000, slowed.begin() + 2 * 12000)), 0.1);
  system.StopChannel(9);
}

// A streamed sound looped twice plays three times its length without a gap, then stops.
TEST_F(Loopback, AStreamLoopedTwiceSoundsThreeTimesItsLength) {
  sound_test::Save(dir / "tone.ogg", ToneOgg(52920, {0.5}));  // 1.2 s
  ASSERT_EQ(system.LoadSound(1, 2, dir / "tone.ogg", 1.0f, false), 1);
  std::vector<float> out;
  RunFrames(100, out);
  system.PlaySound(3, 1, 0, true, {}, {});
  RunFrames(4100, out);
  const std::vector<double> windows = sound_test::WindowRms(out, 2, 0, kWindow);
  const double peak = *std::max_element(windows.begin(), windows.end());
  ASSERT_GT(peak, 0.1);
  const auto [first, last] = LoudSpan(windows, peak * 0.3);
  EXPECT_EQ(first, 10);
  const double seconds = (last - first + 1) * kWindow / 44100.0;
  EXPECT_NEAR(seconds, 3.6, 0.1);
  EXPECT_EQ(QuietWindows(windows, first, last, peak * 0.3), "");
  // Then silence to the end, which comes 0.5 s later.
  ASSERT_GT(windows.size(), static_cast<size_t>(last) + 20);
  for (size_t i = static_cast<size_t>(last) + 3; i < windows.size(); ++i) EXPECT_LT(windows[i], 1e-3) << i;
  EXPECT_FALSE(system.VoiceAt(system.VoiceOnChannel(3)).streaming);
}

// A sound looped for ever goes on over its loop points and the refills without a gap.
TEST_F(Loopback, AnEndlessLoopHasNoGapAtItsLoopPoint) {
  sound_test::Save(dir / "tone.ogg", ToneOgg(17640, {0.5}));  // 0.4 s: loops at every 0.4 s
  ASSERT_EQ(system.LoadSound(1, -1, dir / "tone.ogg", 1.0f, false), 1);
  system.PlaySound(3, 1, 0, true, {}, {});
  std::vector<float> out;
  RunFrames(3000, out);
  // 5 ms windows: none quiet from the first to the last rendered, where a gap of 20 ms would
  // leave four.
  const std::vector<double> fine = sound_test::WindowRms(out, 2, 0, kWindow / 2);
  const double peak = *std::max_element(fine.begin(), fine.end());
  ASSERT_GT(peak, 0.1);
  const auto [first, last] = LoudSpan(fine, peak * 0.3);
  EXPECT_LE(first, 1);
  EXPECT_GE(last, static_cast<int>(fine.size()) - 1);
  EXPECT_EQ(QuietWindows(fine, first, last, peak * 0.3), "");
}

// Music and an effect playing together: halving the music volume halves the music only, across
// the music stream's refills. Each tone is measured apart from the other over 50 ms windows (a
// whole number of periods of both tones).
TEST_F(Loopback, MusicVolumeHalvesTheMusicAndLeavesEffects) {
  sound_test::Save(dir / "music.ogg", ToneOgg(44100, {0.4}, 44100, 440.0));
  sound_test::Save(dir / "effect.ogg", ToneOgg(44100, {0.4}, 44100, 1000.0));
  ASSERT_EQ(system.LoadSound(1, -1, dir / "music.ogg", 1.0f, false), 1);
  ASSERT_EQ(system.LoadSound(2, -1, dir / "effect.ogg", 1.0f, false), 2);
  system.SetMusicVolume(1.0f);
  system.SetEffectsVolume(1.0f);
  system.PlaySound(0, 1, 0, true, {}, {});
  system.PlaySound(4, 2, 0, true, {}, {});
  std::vector<float> out;
  RunFrames(700, out);
  system.SetMusicVolume(0.5f);
  RunFrames(700, out);
  const auto tone = [&out](double frequency) {
    constexpr size_t kToneWindow = 2205;
    std::vector<double> windows;
    for (size_t first = 0; (first + kToneWindow) * 2 <= out.size(); first += kToneWindow) {
      double re = 0, im = 0;
      for (size_t i = first; i < first + kToneWindow; ++i) {
        const double phase = 2 * M_PI * frequency * static_cast<double>(i) / 44100.0;
        re += out[2 * i] * std::cos(phase);
        im += out[2 * i] * std::sin(phase);
      }
      // Amplitude 2|X|/N; RMS of a sine is its amplitude / sqrt(2).
      windows.push_back(2 * std::hypot(re, im) / kToneWindow / std::sqrt(2.0));
    }
    return windows;
  };
  const std::vector<double> music = tone(440.0);
  const std::vector<double> effect = tone(1000.0);
  ASSERT_EQ(music.size(), 28u);
  // 300 ms after the start and before the end, far from the change in the middle.
  const auto mean = [](const std::vector<double>& windows, int from, int to) {
    double sum = 0;
    for (int i = from; i < to; ++i) sum += windows[static_cast<size_t>(i)];
    return sum / (to - from);
  };
  const double musicBefore = mean(music, 2, 8);
  const double effectBefore = mean(effect, 2, 8);
  EXPECT_GT(musicBefore, 0.05);
  EXPECT_GT(effectBefore, 0.05);
  EXPECT_NEAR(mean(music, 21, 27) / musicBefore, 0.5, 0.025);
  EXPECT_NEAR(mean(effect, 21, 27) / effectBefore, 1.0, 0.05);
}
