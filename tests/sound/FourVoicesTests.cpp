// Voice stealing in a pool of four (openal-soft's null backend with `sources = 4`).
#include <gtest/gtest.h>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "sound/SoundSystem.h"

using namespace sound;
using testing_support::TempDir;

namespace {

constexpr Vec3 kStill{};

class FourVoices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(system.Init(), 0);
    sound_test::Save(dir / "loop.ogg", sound_test::ToneOgg(900, {0.3}));
    sound_test::Save(dir / "music.ogg", sound_test::ToneOgg(30000, {0.3, 0.3}));
    ASSERT_EQ(system.LoadSound(1, -1, dir / "loop.ogg", 1.0f, true), 1);
    ASSERT_EQ(system.LoadSound(2, -1, dir / "music.ogg", 1.0f, false), 2);
  }
  SoundSystem system;
  TempDir dir;
};

}  // namespace

TEST_F(FourVoices, ThePoolHasFourVoices) { EXPECT_EQ(system.Capacity(), 4); }

TEST_F(FourVoices, TheLeastAudiblePlacedVoiceIsStolen) {
  // Audibility = reference distance / distance: 0.5, 0.25, 0.25; the music is not placed.
  system.PlaySound(10, 1, 0, false, Vec3{2, 0, 0}, kStill);
  system.PlaySound(11, 1, 0, false, Vec3{0, 4, 0}, kStill);
  system.PlaySound(12, 1, 0, false, Vec3{0, 0, -4}, kStill);
  system.PlaySound(0, 2, 0, true, Vec3{50, 0, 0}, kStill);
  ASSERT_EQ(system.VoiceOnChannel(10), 0);
  ASSERT_EQ(system.VoiceOnChannel(11), 1);
  ASSERT_EQ(system.VoiceOnChannel(12), 2);
  ASSERT_EQ(system.VoiceOnChannel(0), 3);

  // A new effect at the listener (audibility 1): the first of the two quietest goes.
  system.PlaySound(20, 1, 0, false, Vec3{0, 0.5f, 0}, kStill);
  EXPECT_EQ(system.VoiceOnChannel(20), 1);
  EXPECT_EQ(system.VoiceOnChannel(11), -1);
  system.PlaySound(21, 1, 0, false, Vec3{0, 0, 0}, kStill);
  EXPECT_EQ(system.VoiceOnChannel(21), 2);
  system.PlaySound(22, 1, 0, false, Vec3{0, 0, 0}, kStill);
  EXPECT_EQ(system.VoiceOnChannel(22), 0);
  // Now every placed voice is as audible as a new one, and the music is never taken.
  system.PlaySound(23, 1, 0, false, Vec3{0, 0, 0}, kStill);
  EXPECT_EQ(system.VoiceOnChannel(23), -1);
  EXPECT_EQ(system.VoiceOnChannel(0), 3);
  EXPECT_TRUE(system.VoiceAt(3).streaming);
}

TEST_F(FourVoices, TheNewSoundsAudibilityIsTheEffectsVolume) {
  for (int channel = 10; channel < 14; ++channel) system.PlaySound(channel, 1, 0, false, Vec3{4, 0, 0}, kStill);
  system.SetEffectsVolume(0.2f);  // 0.2 < 0.25
  system.PlaySound(20, 1, 0, false, Vec3{0, 0, 0}, kStill);
  EXPECT_EQ(system.VoiceOnChannel(20), -1);
  system.SetEffectsVolume(0.3f);
  system.PlaySound(20, 1, 0, false, Vec3{0, 0, 0}, kStill);
  EXPECT_EQ(system.VoiceOnChannel(20), 0);
  // The listener moves next to three of the voices: the one left behind is the quietest.
  system.SetListener(Vec3{4, 0, 0}, kStill, Vec3{0, 1, 0}, Vec3{0, 0, 1});
  system.SetEffectsVolume(0.9f);
  system.PlaySound(21, 1, 0, false, Vec3{4, 0, 0}, kStill);
  EXPECT_EQ(system.VoiceOnChannel(21), 0);
  // Now all four are louder (1.0) than anything new (0.9).
  system.PlaySound(22, 1, 0, false, Vec3{4, 0, 0}, kStill);
  EXPECT_EQ(system.VoiceOnChannel(22), -1);
}
