// The menu skin's music on a live root over openal-soft's loopback device: the built piece is
// loaded as sound 0 and plays on the music channel from the menu's first run, goes on past its
// end, takes the Options slider's value as its gain, stops with the menu, and a missing file
// leaves the menu silent without a word.
#include <AL/al.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "SoundFixtures.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "sound/Sound.h"
#include "sound/SoundSystem.h"
#include "sys/Clock.h"

namespace {

const std::string kBuiltSkins = VORLEN_BUILT_SKINS;

double Rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float v : samples) sum += static_cast<double>(v) * v;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

class MenuMusic : public gltest::GLTest {
 protected:
  MenuMusic() : GLTest(320, 240) {}
  void SetUp() override {
    GLTest::SetUp();
    ASSERT_NE(loopback.device, nullptr);
    ASSERT_EQ(sounds.Init(loopback.device, loopback.attributes.data()), 0);
    sounds.SetMusicVolume(1.0f);
    std::string error;
    ASSERT_TRUE(LoadSkinFile(kBuiltSkins + "/menu.skn", skin, error)) << error;
  }
  void TearDown() override {
    root.reset();
    sounds.Shutdown();
    GLTest::TearDown();
  }
  // The program runs from the folder that holds skins/: the test's current folder stands for it.
  void PlaceMusic() {
    std::filesystem::create_directories(Folder() + "/skins");
    std::filesystem::copy_file(kBuiltSkins + "/MenuMusic.ogg", Folder() + "/skins/MenuMusic.ogg");
  }
  // A 1024 x 768 menu: its design area is the screen, as on the menu's own tests.
  void BuildMenu() {
    std::string error;
    root = InterfaceRoot::CreateFromSkin(1024, 768, kBuiltSkins + "/menu.skn", skin, 0, 0, 1.0f, nullptr, &sounds,
                                         false, error);
    ASSERT_TRUE(root) << error;
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 8 && root->settingsChanged; ++i) root->ApplySettingChanges(nowMs += 33);
  }
  void Click(int x, int y) {
    root->UpdateMousePosition(x, y);
    Settle();
    root->OnLeftButtonDown(false);
    Settle();
    root->OnLeftButtonUp();
    Settle();
  }
  float MusicGain() const {
    ALfloat gain = -1.0f;
    alGetSourcef(sounds.VoiceAt(sounds.VoiceOnChannel(sound::kMusicChannel)).source, AL_GAIN, &gain);
    return gain;
  }

  sound_test::Loopback loopback;
  sound::SoundSystem sounds;
  ::SkinFile skin;
  std::unique_ptr<InterfaceRoot> root;
  uint32_t nowMs = 1000;
};

TEST_F(MenuMusic, TheMenusMusicPlaysOnTheMusicChannelPastItsEndAtTheSlidersVolume) {
  ASSERT_EQ(skin.musicName, "skins/MenuMusic.ogg");
  PlaceMusic();
  BuildMenu();
  ASSERT_TRUE(root->SkinMusicPresent());
  const sound::Sound* music = sounds.SoundAt(0);
  ASSERT_NE(music, nullptr) << "the menu's music is sound 0";
  EXPECT_TRUE(music->IsStreaming());
  EXPECT_EQ(music->loop, -1);
  const int voice = sounds.VoiceOnChannel(sound::kMusicChannel);
  ASSERT_GE(voice, 0) << "playing on the music channel from the first run";
  EXPECT_EQ(sounds.VoiceAt(voice).sound, music);
  EXPECT_FLOAT_EQ(MusicGain(), 1.0f);

  // 50 seconds, longer than the 48-second piece, refilled as the frames do: still playing, and
  // heard at its end as at its start.
  std::vector<double> loudness;
  uint32_t refillMs = sys::MonotonicMs();
  for (int second = 0; second < 50; ++second) {
    sounds.Refill(refillMs += 1000);
    loudness.push_back(Rms(loopback.Render(44100)));
  }
  ALint state = 0;
  alGetSourcei(sounds.VoiceAt(voice).source, AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_PLAYING);
  EXPECT_EQ(sounds.VoiceOnChannel(sound::kMusicChannel), voice);
  for (int second = 0; second < 50; ++second) EXPECT_GT(loudness[static_cast<size_t>(second)], 0.01) << second;

  // The Options page (its button at 177, 526), then a press three quarters along the music
  // track (x 552..852, y 234..250): the music's gain is 0.75 at once.
  Click(177, 526);
  Click(552 + 225, 242);
  EXPECT_FLOAT_EQ(root->SettingAt(73)->GetFloat(), 0.75f);
  EXPECT_FLOAT_EQ(sounds.MusicVolume(), 0.75f);
  EXPECT_FLOAT_EQ(MusicGain(), 0.75f);
  Click(552 + 30, 242);
  EXPECT_FLOAT_EQ(MusicGain(), 0.1f);

  // The menu gives way (to a game, the editor or the end): its music stops and sound 0 goes.
  root.reset();
  EXPECT_LT(sounds.VoiceOnChannel(sound::kMusicChannel), 0);
  EXPECT_EQ(sounds.SoundAt(0), nullptr);
}

TEST_F(MenuMusic, AMissingMusicFileLeavesTheMenuSilentAndWorking) {
  BuildMenu();
  EXPECT_EQ(sounds.SoundAt(0), nullptr);
  EXPECT_LT(sounds.VoiceOnChannel(sound::kMusicChannel), 0);
  Click(177, 526);
  Click(552 + 225, 242);
  EXPECT_FLOAT_EQ(sounds.MusicVolume(), 0.75f);
  EXPECT_LT(sounds.VoiceOnChannel(sound::kMusicChannel), 0);
}

}  // namespace
