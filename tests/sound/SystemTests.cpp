// The sound system on openal-soft's null backend with its 256 sources: voices, channels,
// the sound table, volumes, pitch and the streaming step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "sound/SoundSystem.h"
#include "sys/Clock.h"

using namespace sound;
using sound_test::ToneOgg;
using testing_support::TempDir;

namespace {

constexpr Vec3 kNear{0.0f, 1.0f, 0.0f};
constexpr Vec3 kFar{0.0f, 100.0f, 0.0f};
constexpr Vec3 kStill{};

class System : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(system.Init(), 0);
    sound_test::Save(dir / "loop.ogg", ToneOgg(900, {0.3}));
    sound_test::Save(dir / "stream.ogg", ToneOgg(52920, {0.3}));
    sound_test::Save(dir / "short.ogg", ToneOgg(26460, {0.3}));
    sound_test::Save(dir / "music.ogg", ToneOgg(30000, {0.3, 0.3}));
  }
  // Id 1: a positional whole-buffer loop; 2: a positional 1.2 s stream; 3: a 0.6 s stream;
  // 4: a stereo (never positional) stream that loops.
  void LoadAll() {
    ASSERT_EQ(system.LoadSound(1, -1, dir / "loop.ogg", 1.0f, true), 1);
    ASSERT_EQ(system.LoadSound(2, 0, dir / "stream.ogg", 1.0f, true), 2);
    ASSERT_EQ(system.LoadSound(3, 0, dir / "short.ogg", 1.0f, true), 3);
    ASSERT_EQ(system.LoadSound(4, -1, dir / "music.ogg", 1.0f, false), 4);
  }
  float Gain(int channel) {
    ALfloat gain = -1;
    alGetSourcef(system.VoiceAt(system.VoiceOnChannel(channel)).source, AL_GAIN, &gain);
    return gain;
  }
  float PitchOf(int channel) {
    ALfloat pitch = -1;
    alGetSourcef(system.VoiceAt(system.VoiceOnChannel(channel)).source, AL_PITCH, &pitch);
    return pitch;
  }
  ALint SourceInt(int channel, ALenum what) {
    ALint value = -1;
    alGetSourcei(system.VoiceAt(system.VoiceOnChannel(channel)).source, what, &value);
    return value;
  }
  // Every voice busy with the looping sound near the listener, on channels 100.. .
  void FillPool() {
    for (int i = 0; i < system.Capacity(); ++i) system.PlaySound(100 + i, 1, 0, false, kNear, kStill);
    for (int i = 0; i < system.Capacity(); ++i) ASSERT_GE(system.VoiceOnChannel(100 + i), 0);
  }

  SoundSystem system;
  TempDir dir;
};

}  // namespace

TEST_F(System, NullBackendGivesTwoHundredFiftySixVoices) { EXPECT_EQ(system.Capacity(), 256); }

TEST_F(System, AFullPoolRefusesAFartherEffect) {
  LoadAll();
  FillPool();
  system.PlaySound(1000, 1, 0, false, kFar, kStill);
  EXPECT_EQ(system.VoiceOnChannel(1000), -1);
  // A nearer, louder effect takes a voice.
  system.SetEffectsVolume(2.0f);
  system.PlaySound(1000, 1, 0, false, kNear, kStill);
  EXPECT_GE(system.VoiceOnChannel(1000), 0);
}

TEST_F(System, AStoppedVoiceIsTheNextOneTaken) {
  LoadAll();
  FillPool();
  const int stopped = system.VoiceOnChannel(150);
  system.StopChannel(150);
  EXPECT_EQ(system.VoiceOnChannel(150), -1);
  EXPECT_EQ(system.VoiceAt(stopped).channel, -1);
  // A stream on the voice a loop left: it plays its queued chunks in turn, not looping.
  system.PlaySound(2000, 2, 0, false, kNear, kStill);
  EXPECT_EQ(system.VoiceOnChannel(2000), stopped);
  EXPECT_EQ(SourceInt(2000, AL_LOOPING), AL_FALSE);
  EXPECT_TRUE(system.VoiceAt(stopped).streaming);
  // Playing on a busy channel stops its sound first, so it finds that voice even in a full pool.
  system.PlaySound(2000, 1, 0, false, kFar, kStill);
  EXPECT_EQ(system.VoiceOnChannel(2000), stopped);
  EXPECT_EQ(SourceInt(2000, AL_LOOPING), AL_TRUE);
}

TEST_F(System, ChannelsAndIdsOutOfRangeAreIgnored) {
  LoadAll();
  for (int channel : {-1, -0x10000, 0x20000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    system.PlaySound(channel, 1, 0, true, kNear, kStill);
    system.StopChannel(channel);
    system.SetChannelPosition(channel, kFar, kStill);
    EXPECT_EQ(system.VoiceOnChannel(channel), -1);
  }
  for (int id : {-1, 2000, std::numeric_limits<int>::max()}) {
    system.PlaySound(5, id, 0, true, kNear, kStill);
    system.PlayInterfaceSound(id, true, kNear, kStill);
    EXPECT_EQ(system.LoadSound(id, 0, dir / "loop.ogg", 1.0f, true), -1);
    EXPECT_EQ(system.SoundAt(id), nullptr);
  }
  EXPECT_EQ(system.VoiceOnChannel(5), -1);
  for (int i = 0; i < system.Capacity(); ++i) EXPECT_EQ(system.VoiceAt(i).sound, nullptr);
  // The highest id's interface channel is in range.
  ASSERT_EQ(system.LoadSound(1999, -1, dir / "loop.ogg", 1.0f, false), 1999);
  system.PlayInterfaceSound(1999, true, kNear, kStill);
  EXPECT_GE(system.VoiceOnChannel(1999 + 0x10000), 0);
}

TEST_F(System, UnplacedSoundsPlayOnlyWhenForced) {
  LoadAll();
  system.PlaySound(7, 4, 0, false, kNear, kStill);
  EXPECT_EQ(system.VoiceOnChannel(7), -1);
  system.PlaySound(7, 4, 0, true, kFar, kStill);
  ASSERT_GE(system.VoiceOnChannel(7), 0);
  EXPECT_EQ(SourceInt(7, AL_SOURCE_RELATIVE), AL_TRUE);
  ALfloat x = 1, y = 1, z = 1;
  alGetSource3f(system.VoiceAt(system.VoiceOnChannel(7)).source, AL_POSITION, &x, &y, &z);
  EXPECT_EQ(x + y + z, 0.0f);
  // Moving an unplaced sound does nothing; a placed one moves, also on the partner channel.
  system.SetChannelPosition(7, kFar, kStill);
  alGetSource3f(system.VoiceAt(system.VoiceOnChannel(7)).source, AL_POSITION, &x, &y, &z);
  EXPECT_EQ(y, 0.0f);
  system.PlaySound(8 + 0x10000, 1, 0, false, kNear, kStill);
  system.SetChannelPosition(8, Vec3{3, 4, 5}, kStill);
  alGetSource3f(system.VoiceAt(system.VoiceOnChannel(8 + 0x10000)).source, AL_POSITION, &x, &y, &z);
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(y, 4.0f);
  EXPECT_EQ(z, 5.0f);
  EXPECT_EQ(SourceInt(8 + 0x10000, AL_SOURCE_RELATIVE), AL_FALSE);
}

TEST_F(System, VolumesFollowTheChannelsCategory) {
  LoadAll();
  system.SetEffectsVolume(0.8f);
  system.SetMusicVolume(0.6f);
  system.SetCinematicVolume(0.4f);
  const int channels[] = {0, 1, 0x10001, 0x10000, 2, 0x1FFFF};
  for (int channel : channels) system.PlaySound(channel, 4, 0, true, kNear, kStill);
  const float expected[] = {0.6f, 0.4f, 0.4f, 0.8f, 0.8f, 0.8f};
  for (size_t i = 0; i < std::size(channels); ++i) EXPECT_FLOAT_EQ(Gain(channels[i]), expected[i]) << channels[i];

  system.SetMusicVolume(0.25f);
  EXPECT_FLOAT_EQ(Gain(0), 0.25f);
  EXPECT_FLOAT_EQ(Gain(2), 0.8f);
  EXPECT_FLOAT_EQ(Gain(1), 0.4f);
  system.SetCinematicVolume(0.1f);
  EXPECT_FLOAT_EQ(Gain(0x10001), 0.1f);
  EXPECT_FLOAT_EQ(Gain(0x10000), 0.8f);
  // Volumes OpenAL would refuse become 0, never leaving the old gain.
  for (float bad : {-1.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    system.SetEffectsVolume(0.8f);
    system.SetEffectsVolume(bad);
    EXPECT_EQ(system.EffectsVolume(), 0.0f);
    EXPECT_EQ(Gain(2), 0.0f);
  }
}

TEST_F(System, PitchSparesTheMusicAndItsInterfaceChannel) {
  LoadAll();
  system.SetPitch(1.5f);
  for (int channel : {0, 0x10000, 1, 2, 0x10001}) system.PlaySound(channel, 4, 0, true, kNear, kStill);
  EXPECT_FLOAT_EQ(PitchOf(0), 1.0f);
  EXPECT_FLOAT_EQ(PitchOf(0x10000), 1.0f);
  EXPECT_FLOAT_EQ(PitchOf(1), 1.5f);
  EXPECT_FLOAT_EQ(PitchOf(2), 1.5f);
  system.SetPitch(0.5f);
  EXPECT_FLOAT_EQ(PitchOf(0), 1.0f);
  EXPECT_FLOAT_EQ(PitchOf(0x10001), 0.5f);
  system.SetPitch(std::nanf(""));
  EXPECT_EQ(system.Pitch(), 0.5f);
}

TEST_F(System, ReleaseSoundsSparesInterfaceChannels) {
  LoadAll();
  system.SetPitch(2.0f);
  system.PlaySound(0, 4, 0, true, kNear, kStill);
  system.PlaySound(0xFFFF, 1, 0, true, kNear, kStill);
  system.PlaySound(0x10000 + 4, 4, 0, true, kNear, kStill);
  system.ReleaseSounds(1, 3);
  EXPECT_EQ(system.VoiceOnChannel(0), -1);
  EXPECT_EQ(system.VoiceOnChannel(0xFFFF), -1);
  EXPECT_GE(system.VoiceOnChannel(0x10004), 0);
  EXPECT_TRUE(system.VoiceAt(system.VoiceOnChannel(0x10004)).IsPlaying());
  EXPECT_EQ(system.Pitch(), 1.0f);
  EXPECT_EQ(system.SoundAt(1), nullptr);
  EXPECT_EQ(system.SoundAt(3), nullptr);
  EXPECT_NE(system.SoundAt(4), nullptr);
  // Ranges reaching outside the table are clipped; a sound still playing is stopped first.
  system.ReleaseSounds(-100, 1'000'000);
  EXPECT_EQ(system.SoundAt(4), nullptr);
  EXPECT_EQ(system.VoiceOnChannel(0x10004), -1);
  for (int i = 0; i < system.Capacity(); ++i) EXPECT_EQ(system.VoiceAt(i).sound, nullptr);
  system.Refill(sys::MonotonicMs() + 1000);
}

TEST_F(System, ReplacingASoundStopsItsVoicesFirst) {
  LoadAll();
  system.PlaySound(9, 2, 0, true, kNear, kStill);
  const int voice = system.VoiceOnChannel(9);
  ASSERT_GE(voice, 0);
  ASSERT_EQ(system.LoadSound(2, 0, dir / "short.ogg", 1.0f, true), 2);
  EXPECT_EQ(system.VoiceOnChannel(9), -1);
  EXPECT_EQ(system.VoiceAt(voice).sound, nullptr);
  EXPECT_FALSE(system.VoiceAt(voice).streaming);
  system.Refill(sys::MonotonicMs() + 1000);
  // A failed load keeps the old sound, and its voices.
  system.PlaySound(9, 2, 0, true, kNear, kStill);
  const Sound* before = system.SoundAt(2);
  EXPECT_EQ(system.LoadSound(2, 0, dir / "missing.ogg", 1.0f, true), -1);
  EXPECT_EQ(system.SoundAt(2), before);
  EXPECT_GE(system.VoiceOnChannel(9), 0);
}

TEST_F(System, OnlyChunksWithDataAreQueued) {
  LoadAll();
  // 0.6 s: one full chunk and one of 0.1 s.
  system.PlaySound(3, 3, 0, true, kNear, kStill);
  EXPECT_EQ(SourceInt(3, AL_BUFFERS_QUEUED), 2);
  system.PlaySound(2, 2, 0, true, kNear, kStill);
  EXPECT_EQ(SourceInt(2, AL_BUFFERS_QUEUED), 3);
  // A one-shot started past its end plays nothing; a looping one wraps.
  system.PlaySound(3, 3, 5000, true, kNear, kStill);
  const int voice = system.VoiceOnChannel(3);
  EXPECT_FALSE(system.VoiceAt(voice).streaming);
  EXPECT_FALSE(system.VoiceAt(voice).IsPlaying());
  system.PlaySound(4, 4, 2000, true, kNear, kStill);  // 30,000 frames loop; 2 s = 88,200
  EXPECT_EQ(system.VoiceAt(system.VoiceOnChannel(4)).streamPosition, (88200 % 30000 + 4 * 22050) % 30000);
  EXPECT_EQ(SourceInt(4, AL_BUFFERS_QUEUED), 4);
}

TEST_F(System, RefillWaitsHalfASecondOnTheWrappingClock) {
  LoadAll();
  // The stream looped: the device plays in real time, and a loaded machine may take longer
  // than the stream played once lasts before the last refill below.
  ASSERT_EQ(system.LoadSound(5, -1, dir / "stream.ogg", 1.0f, true), 5);
  system.PlaySound(2, 5, 0, true, kNear, kStill);
  const Voice& voice = system.VoiceAt(system.VoiceOnChannel(2));
  const uint32_t started = voice.lastRefillMs;
  system.Refill(started + 499);
  EXPECT_EQ(voice.lastRefillMs, started);
  // Half the clock's range later reads as earlier, not as a long wait.
  system.Refill(started + 500 + 0x80000000u);
  EXPECT_EQ(voice.lastRefillMs, started);
  system.Refill(started + 500);
  EXPECT_EQ(voice.lastRefillMs, started + 500);
  EXPECT_TRUE(voice.streaming);
}

TEST_F(System, ShutdownStopsVoicesAndSoundIsOffAfterwards) {
  LoadAll();
  system.PlaySound(2, 2, 0, true, kNear, kStill);
  system.PlaySound(3, 1, 0, true, kNear, kStill);
  system.Shutdown();
  EXPECT_EQ(system.Capacity(), 0);
  EXPECT_EQ(system.Device(), nullptr);
  EXPECT_EQ(system.LoadSound(1, 0, dir / "loop.ogg", 1.0f, true), -1);
  system.PlaySound(2, 2, 0, true, kNear, kStill);
  system.Refill(sys::MonotonicMs() + 1000);
  // And it starts again.
  ASSERT_EQ(system.Init(), 0);
  EXPECT_EQ(system.Capacity(), 256);
}
