// The skins' music on a live root over openal-soft's loopback device: the menu's and the game's
// built pieces are loaded as sound 0 and play on the music channel from the first run, go on
// past their end and stop with their root; the music takes the Options slider's value as its
// gain at once; a missing file leaves the menu silent, said in one line on stderr.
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
  }
  void TearDown() override {
    root.reset();
    sounds.Shutdown();
    GLTest::TearDown();
  }
  void LoadSkin(const std::string& name) {
    std::string error;
    ASSERT_TRUE(LoadSkinFile(kBuiltSkins + "/" + name, skin, error)) << error;
  }
  // The program runs from the folder that holds skins/: the test's current folder stands for it.
  void PlaceMusic(const std::string& name) {
    std::filesystem::create_directories(Folder() + "/skins");
    std::filesystem::copy_file(kBuiltSkins + "/" + name, Folder() + "/skins/" + name);
  }
  // A 1024 x 768 screen: the menu's design area is the screen, as on the menu's own tests.
  void BuildRoot(const std::string& name) {
    std::string error;
    root = InterfaceRoot::CreateFromSkin(1024, 768, kBuiltSkins + "/" + name, skin, 0, 0, 1.0f, nullptr, &sounds,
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

TEST_F(MenuMusic, EachSkinsMusicPlaysOnTheMusicChannelPastItsEndUntilTheRootGoes) {
  const struct {
    const char* skin;
    const char* music;
    int seconds;  // the piece's length
  } cases[] = {{"menu.skn", "MenuMusic.ogg", 48}, {"game.skn", "GameMusic.ogg", 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skin);
    LoadSkin(c.skin);
    ASSERT_EQ(skin.musicName, std::string("skins/") + c.music);
    PlaceMusic(c.music);
    BuildRoot(c.skin);
    ASSERT_TRUE(root->SkinMusicPresent());
    const sound::Sound* music = sounds.SoundAt(0);
    ASSERT_NE(music, nullptr) << "the skin's music is sound 0";
    EXPECT_TRUE(music->IsStreaming());
    EXPECT_EQ(music->loop, -1);
    const int voice = sounds.VoiceOnChannel(sound::kMusicChannel);
    ASSERT_GE(voice, 0) << "playing on the music channel from the first run";
    EXPECT_EQ(sounds.VoiceAt(voice).sound, music);
    EXPECT_FLOAT_EQ(MusicGain(), 1.0f);

    // Started again two seconds before its end and refilled as the frames do: it goes on from
    // its start, heard every second.
    sounds.PlaySound(sound::kMusicChannel, 0, (c.seconds - 2) * 1000, true, {}, {});
    const int again = sounds.VoiceOnChannel(sound::kMusicChannel);
    ASSERT_GE(again, 0);
    std::vector<double> loudness;
    uint32_t refillMs = sys::MonotonicMs();
    for (int second = 0; second < 5; ++second) {
      sounds.Refill(refillMs += 1000);
      loudness.push_back(Rms(loopback.Render(44100)));
    }
    ALint state = 0;
    alGetSourcei(sounds.VoiceAt(again).source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    for (size_t second = 0; second < loudness.size(); ++second) EXPECT_GT(loudness[second], 0.01) << second;

    // The root gives way (the menu to a game, the game to the menu): its music stops and sound 0 goes.
    root.reset();
    EXPECT_LT(sounds.VoiceOnChannel(sound::kMusicChannel), 0);
    EXPECT_EQ(sounds.SoundAt(0), nullptr);
  }
}

TEST_F(MenuMusic, TheOptionsSliderSetsTheMusicsGainAtOnce) {
  LoadSkin("menu.skn");
  PlaceMusic("MenuMusic.ogg");
  BuildRoot("menu.skn");
  ASSERT_GE(sounds.VoiceOnChannel(sound::kMusicChannel), 0);
  // The Options page (its button at 177, 526), then presses along the music track (x 552..852,
  // y 234..250): three quarters, then a tenth.
  Click(177, 526);
  Click(552 + 225, 242);
  EXPECT_FLOAT_EQ(root->SettingAt(73)->GetFloat(), 0.75f);
  EXPECT_FLOAT_EQ(sounds.MusicVolume(), 0.75f);
  EXPECT_FLOAT_EQ(MusicGain(), 0.75f);
  Click(552 + 30, 242);
  EXPECT_FLOAT_EQ(MusicGain(), 0.1f);
}

TEST_F(MenuMusic, AMissingMusicFileLeavesTheMenuSilentAndWorking) {
  LoadSkin("menu.skn");
  testing::internal::CaptureStderr();
  BuildRoot("menu.skn");
  Click(177, 526);
  Click(552 + 225, 242);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sounds.SoundAt(0), nullptr);
  EXPECT_FLOAT_EQ(sounds.MusicVolume(), 0.75f);
  EXPECT_LT(sounds.VoiceOnChannel(sound::kMusicChannel), 0);
  // One line when the screen is built; the music's start asked by the Options page says nothing.
  EXPECT_EQ(said, "Vorlen: music " + skin.musicName +
                      " does not load (missing, or not Ogg Vorbis); the screen plays none\n");
}

}  // namespace
