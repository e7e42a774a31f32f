// The command sound: a command issued to a unit plays its slot's sound (id + 1) on the unit's
// second channel (id + 0x10000), rendered through openal-soft's loopback device; the demo's
// orders answer with the game skin's order tone.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CommandTestWorld.h"
#include "SkinWindows.h"
#include "SoundFixtures.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "sound/OggStream.h"
#include "sound/Sound.h"
#include "sound/SoundSystem.h"
#include "world/UnitModelSet.h"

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

// In the demo every order button's slot names the game skin's order tone (440 Hz, 80 ms, the
// skin's third sound, whose id follows the level's sounds), never one of the level's own
// sounds: a move order does not answer with a rifle shot.
TEST(CommandSound, TheDemosOrdersAnswerWithTheSkinsOrderTone) {
  const std::string levels = VORLEN_LEVELS_FOLDER;
  std::string error;
  UnitModelSetOptions options;
  options.uploads = false;
  const std::unique_ptr<UnitModelSet> models = UnitModelSet::Load(levels + "/demo.ocs", levels, 0, options, error);
  ASSERT_TRUE(models) << error;
  const int levelSounds = models->SoundCount();
  ASSERT_GT(levelSounds, 0);
  const std::unique_ptr<InterfaceRoot> root = skin_windows::EmptyGameRoot();
  ASSERT_TRUE(root->LoadCommandFilePath(levels + "/demo.uia", levels,
                                        static_cast<uint32_t>(models->types.types.size()), false, error))
      << error;
  SkinFile skin;
  ASSERT_TRUE(LoadSkinFile(std::string(VORLEN_BUILT_SKINS) + "/game.skn", skin, error)) << error;
  // The skin's sound ids follow the level's: skin sound i is id levelSounds + 1 + i.
  constexpr size_t kOrderTone = 2;
  ASSERT_GT(skin.sounds.size(), kOrderTone);
  const auto milliseconds = [](const SkinSound& record) {
    sound::OggStream stream;
    if (!stream.OpenMemory(record.bytes) || stream.Format().rate <= 0) return -1.0;
    return 1000.0 * static_cast<double>(stream.TotalFrames()) / static_cast<double>(stream.Format().rate);
  };
  EXPECT_NEAR(milliseconds(skin.sounds[kOrderTone]), 80.0, 1.0);
  int slots = 0;
  for (const auto& table : root->commandSet.types) {
    if (!table) continue;
    for (const CommandSlot& slot : table->slots) {
      if (slot.definition == CommandSlot::kEmpty) continue;
      ++slots;
      const int id = slot.sound + 1;
      EXPECT_EQ(id, levelSounds + 1 + static_cast<int>(kOrderTone)) << "slot of definition " << int{slot.definition};
    }
  }
  EXPECT_GT(slots, 0);
}
