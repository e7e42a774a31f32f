// Rendered samples from openal-soft's loopback device, which the caller opens and hands to
// the sound system: nothing is mixed until the test renders, so offsets and placements are exact.
#include <gtest/gtest.h>

#include <cmath>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "sound/SoundSystem.h"

using namespace sound;
using sound_test::ToneOgg;

namespace {

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    sound_test::Loopback loopback;
    ASSERT_NE(loopback.device, nullptr);
    device = loopback.device;
    ASSERT_EQ(system.Init(loopback.device, loopback.attributes.data()), 0);
    this->loopback = loopback;
  }
  double Rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float v : samples) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(samples.size()));
  }
  SoundSystem system;
  sound_test::Loopback loopback;
  ALCdevice* device = nullptr;
  testing_support::TempDir dir;
};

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
