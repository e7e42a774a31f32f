// The script's sound statement on openal-soft's null backend: modes 0 and 2 play on the music
// and cinematic channels, 1 and 3 as interface sounds, other modes play nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ScriptBuilder.h"
#include "TestSupport.h"
#include "interface/InterfaceRoot.h"
#include "sound/Sound.h"
#include "sound/SoundSystem.h"
#include "writers/OggVorbisWriter.h"

namespace {

// Sound runs on openal-soft's null backend, named before any thread starts.
[[maybe_unused]] const bool nullSound = testing_support::NameNullSoundBackend();

TEST(ScriptSound, ModesPickTheirChannels) {
  sound::SoundSystem sounds;
  ASSERT_EQ(sounds.Init(), 0);
  constexpr uint16_t kFirstId = 10;
  for (int i = 0; i < 4; ++i) {
    const std::vector<uint8_t> ogg = content::EncodeOggVorbis(content::MakeTone(22050, 22050, 440.0 + 100 * i, {0.5}));
    ASSERT_TRUE(sounds.StoreSound(kFirstId + i, sound::CreateSoundFromMemory(ogg, sound::kMemoryOggVorbis, 1.0f)));
  }
  ScriptBuilder s;
  s.Op(17).U8(0).U16(0);  // music channel
  s.Op(17).U8(2).U16(1);  // cinematic channel
  s.Op(17).U8(3).U16(2);  // interface, forced
  s.Op(17).U8(7).U16(3);  // no such mode
  SkinFile skin;
  skin.script = s.Bytes();
  InterfaceRoot root(800, 600, "t", 0, 0, 1.0f);
  root.BuildFromSkin(skin, nullptr);
  root.sounds = &sounds;
  root.firstSkinSoundId = kFirstId;
  root.ApplySettingChanges(1);
  EXPECT_GE(sounds.VoiceOnChannel(sound::kMusicChannel), 0);
  EXPECT_GE(sounds.VoiceOnChannel(sound::kCinematicChannel), 0);
  EXPECT_GE(sounds.VoiceOnChannel(sound::kInterfaceChannelBase + kFirstId + 2), 0);
  EXPECT_LT(sounds.VoiceOnChannel(sound::kInterfaceChannelBase + kFirstId + 3), 0);
  EXPECT_LT(sounds.VoiceOnChannel(kFirstId + 3), 0);
}

}  // namespace
