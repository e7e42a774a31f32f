// The command sound: a command issued to a unit plays its slot's sound (id + 1) on the unit's
// second channel (id + 0x10000), rendered through openal-soft's loopback device.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CommandTestWorld.h"
#include "SoundFixtures.h"
#include "interface/InterfaceRoot.h"
#include "sound/Sound.h"
#include "sound/SoundSystem.h"

TEST(CommandSound, TheSlotsSoundPlaysOnTheUnitsSecondChannel) {
  sound_test::Loopback loopback;
  ASSERT_NE(loopback.device, nullptr);
  sound::SoundSystem sounds;
  ASSERT_EQ(sounds.Init(loopback.device, loopback.attributes.data()), 0);
  ASSERT_TRUE(sounds.StoreSound(8, sound::CreateSoundFromMemory(sound_test::ToneOgg(44100, {0.5}), 0, 1.0f)));

  SkinFile skin;
  skin.settingCount = 600;
  InterfaceRoot root(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
  root.BuildFromSkin(skin, nullptr);
  root.sounds = &sounds;
  LocalPlayerState player(2, 0, 0);
  commandtest::FixedWorld world;
  world.units[40] = commandtest::Unit(0, 0);
  world.units[41] = commandtest::Unit(0, 0);
  root.localPlayer = &player;
  root.commandWorld = &world;
  content::UiaFile file;
  file.scripts = {"a.bin", "stop.bin", "mute.bin"};
  content::UiaTypeBlock block;
  commandtest::AddSlot(block, 0, 1, 1, 1, 1).sound = 7;
  file.types = {block};
  std::string error;
  ASSERT_TRUE(root.LoadCommandFile(content::EncodeAIScriptFile(file), "", 1, false, error)) << error;
  player.AddToSelection(40);
  root.UpdateCommandButtons();

  // Silence before the command.
  const std::vector<float> before = loopback.Render(4410);
  for (float s : before) ASSERT_EQ(s, 0.0f);
  root.PressCommandButton(1);
  EXPECT_GE(sounds.VoiceOnChannel(40 + 0x10000), 0);
  EXPECT_LT(sounds.VoiceOnChannel(40), 0);
  EXPECT_LT(sounds.VoiceOnChannel(41 + 0x10000), 0) << "not selected";
  const std::vector<double> rms = sound_test::WindowRms(loopback.Render(4410), 2, 0, 4410);
  ASSERT_FALSE(rms.empty());
  EXPECT_GT(rms[0], 0.05);
}
