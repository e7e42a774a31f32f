// The reactions on a live root: the volumes scale the rendered amplitude of music, effects and
// cinematic voices on openal-soft's loopback device, the skin's music starts and stops once
// on changes of its setting, and the mouse-look modes put the real cursor where X reports it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "SoundFixtures.h"
#include "XPointer.h"
#include "interface/InterfaceRoot.h"
#include "sound/Sound.h"
#include "sound/SoundSystem.h"

namespace {

double Rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float v : samples) sum += static_cast<double>(v) * v;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

class ReactionLive : public gltest::GLTest {
 protected:
  ReactionLive() : GLTest(320, 240) {}
  void SetUp() override {
    GLTest::SetUp();
    ASSERT_NE(loopback.device, nullptr);
    ASSERT_EQ(sounds.Init(loopback.device, loopback.attributes.data()), 0);
    sound_test::Save(Folder() + "/music.ogg", sound_test::ToneOgg(44100, {0.5}));
    SkinFile skin;
    skin.designWidth = 320;
    skin.designHeight = 240;
    skin.musicName = Folder() + "/music.ogg";
    std::string error;
    root = InterfaceRoot::CreateFromSkin(320, 240, "probe.skn", skin, 0, 0, 1.0f, nullptr, &sounds, false, error);
    ASSERT_TRUE(root) << error;
    root->observer = [this](const std::string& call) {
      if (call.rfind("reaction ", 0) == 0) acted.push_back(call);
    };
  }
  void TearDown() override {
    root.reset();
    sounds.Shutdown();
    GLTest::TearDown();
  }
  void Frame() {
    frameMs += 16;
    root->settingsChanged = true;
    root->ApplySettingChanges(frameMs);
  }
  // The RMS of what plays now, after the gain changes have faded in.
  double Loudness() {
    loopback.Render(4096);
    return Rms(loopback.Render(8192));
  }

  sound_test::Loopback loopback;
  sound::SoundSystem sounds;
  std::unique_ptr<InterfaceRoot> root;
  std::vector<std::string> acted;
  uint32_t frameMs = 1000;
};

TEST_F(ReactionLive, MusicStartsAndStopsOnceOnChangesOfItsSetting) {
  ASSERT_TRUE(root->SkinMusicPresent());
  EXPECT_LT(Loudness(), 1e-4);
  root->SetSettingBool(72, 1);
  Frame();
  const int voice = sounds.VoiceOnChannel(sound::kMusicChannel);
  ASSERT_GE(voice, 0);
  EXPECT_TRUE(root->musicPlaying);
  EXPECT_GT(Loudness(), 0.1);
  // Reruns with 72 still true neither restart nor stop it.
  Frame();
  Frame();
  EXPECT_EQ(sounds.VoiceOnChannel(sound::kMusicChannel), voice);
  EXPECT_TRUE(root->SettingBool(72));  // a state setting
  root->SetSettingBool(72, 0);
  Frame();
  Frame();
  EXPECT_FALSE(root->musicPlaying);
  EXPECT_LT(Loudness(), 1e-4);
  EXPECT_EQ(acted, (std::vector<std::string>{"reaction 72", "reaction 72"}));
}

TEST_F(ReactionLive, VolumesScaleTheirOwnVoices) {
  sound_test::Save(Folder() + "/tone.ogg", sound_test::ToneOgg(44100, {0.5}));
  ASSERT_EQ(sounds.LoadSound(100, -1, Folder() + "/tone.ogg", 1.0f, false), 100);
  struct Case {
    const char* label;
    int channel;
    uint16_t value, apply;
  };
  const Case cases[] = {
      {"music", sound::kMusicChannel, 73, 74},
      {"effects", 7, 75, 76},
      {"cinematic", sound::kCinematicChannel, 77, 78},
  };
  for (const Case& c : cases) {
    sounds.PlaySound(c.channel, 100, 0, true, {}, {});
    const double full = Loudness();
    ASSERT_GT(full, 0.1) << c.label;
    root->SetSettingFloat(c.value, 0.5f);
    root->SetSettingBool(c.apply, 1);
    Frame();
    EXPECT_FALSE(root->SettingBool(c.apply)) << c.label;
    EXPECT_NEAR(Loudness() / full, 0.5, 0.025) << c.label;
    // Beyond 1 counts as 1; a value that is not a number is ignored.
    root->SetSettingFloat(c.value, 7.0f);
    root->SetSettingBool(c.apply, 1);
    Frame();
    EXPECT_NEAR(Loudness() / full, 1.0, 0.05) << c.label;
    root->SetSettingFloat(c.value, std::nanf(""));
    root->SetSettingBool(c.apply, 1);
    Frame();
    EXPECT_NEAR(Loudness() / full, 1.0, 0.05) << c.label;
    root->SetSettingFloat(c.value, -3.0f);
    root->SetSettingBool(c.apply, 1);
    Frame();
    EXPECT_LT(Loudness(), 1e-4) << c.label;
    // The other two kinds of voice keep their volume.
    for (const Case& other : cases) {
      if (other.channel == c.channel) continue;
      sounds.PlaySound(other.channel, 100, 0, true, {}, {});
      EXPECT_NEAR(Loudness() / full, 1.0, 0.05) << c.label << " beside " << other.label;
      sounds.StopChannel(other.channel);
    }
    sounds.StopChannel(c.channel);
    root->SetSettingFloat(c.value, 1.0f);
    root->SetSettingBool(c.apply, 1);
    Frame();
  }
}

// The pointer as X reports it, relative to the test window.
bool PointerInWindow(int& x, int& y) {
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  int left = 0, top = 0;
  if (!window) return false;
  SDL_GetWindowPosition(window, &left, &top);
  int rootX = 0, rootY = 0;
  if (!QueryPointerOnScreen(rootX, rootY)) return false;
  x = rootX - left;
  y = rootY - top;
  return true;
}

TEST_F(ReactionLive, MouseLookModesWarpTheRealCursor) {
  ASSERT_NE(SDL_GL_GetCurrentWindow(), nullptr);
  root->inGame = true;  // outside a game the orbit request is dropped
  root->UpdateMousePosition(40, 30);
  int x = -1, y = -1;
  root->SetSettingBool(94, 1);
  Frame();
  EXPECT_EQ(root->captureMode, 3);
  ASSERT_TRUE(PointerInWindow(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(160, 120));  // the centre
  root->SetSettingBool(94, 0);
  Frame();
  EXPECT_EQ(root->captureMode, 0);
  ASSERT_TRUE(PointerInWindow(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(40, 30));  // back where the mouse was
  // Orbit: heading 90 is a quarter into the band 40 .. 280; pitch 50 a quarter of 40 .. 80.
  root->targetHeading = 90.0f;
  root->targetPitch = 50.0f;
  root->SetSettingBool(100, 1);
  Frame();
  EXPECT_EQ(root->captureMode, 2);
  ASSERT_TRUE(PointerInWindow(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(40 + 60, 60));
  root->SetSettingBool(100, 0);
  Frame();
  EXPECT_EQ(root->captureMode, 0);
}

}  // namespace
