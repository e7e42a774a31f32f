// Start-up without a sound device (openal-soft's backend "nonexistent"): reported, and silent.
#include <gtest/gtest.h>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "sound/SoundSystem.h"
#include "sys/Clock.h"
#include "sys/FatalError.h"

using namespace sound;

TEST(NoDevice, InitReportsAndEveryCallDoesNothing) {
  testing_support::TempDir dir;
  // The tone is written to a real file, so the load calls below can fail only because no device
  // opened, not because the file is missing.
  sound_test::Save(dir / "tone.ogg", sound_test::ToneOgg(30000, {0.3}));
  SoundSystem system;
  testing::internal::CaptureStderr();
  // With no device, Init returns -1 and prints its report to stderr, and Capacity stays 0, so the
  // system holds no voices for any later call to use.
  EXPECT_EQ(system.Init(), -1);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Sound Error: Failed to initialize OpenAL"), std::string::npos) << printed;
  EXPECT_EQ(system.Capacity(), 0);

  EXPECT_EQ(system.LoadSound(1, 0, dir / "tone.ogg", 1.0f, true), -1);
  EXPECT_FALSE(system.StoreSound(1, CreateSoundFromFile(dir / "tone.ogg", 0, 1.0f, true)));
  EXPECT_EQ(system.SoundAt(1), nullptr);
  // Each call here runs with no device and an empty pool; the checks after it show that no voice
  // was taken and that the pitch stays 1.0 even after SetPitch(2.0f).
  system.PlaySound(0, 1, 0, true, {}, {});
  system.PlayInterfaceSound(1, true, {}, {});
  system.StopChannel(0);
  system.SetChannelPosition(0, {}, {});
  system.SetListener({}, {}, {0, 1, 0}, {0, 0, 1});
  system.SetEffectsVolume(0.5f);
  system.SetMusicVolume(0.5f);
  system.SetCinematicVolume(0.5f);
  system.SetPitch(2.0f);
  system.ReleaseSounds(0, 1999);
  system.Refill(sys::MonotonicMs());
  EXPECT_EQ(system.VoiceOnChannel(0), -1);
  EXPECT_EQ(system.Pitch(), 1.0f);

  // A device the caller failed to open counts the same.
  testing::internal::CaptureStderr();
  EXPECT_EQ(system.Init(nullptr, nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to initialize OpenAL"), std::string::npos);
  // Shutdown after a failed Init is also expected to return without harm.
  system.Shutdown();
}

TEST(NoDevice, TheReportGoesThroughTheInstalledReporter) {
  std::string title, text;
  // SetFatalReporter returns the reporter it replaces, and it is put back before the test ends so
  // later tests report as before; the lambda holds references to title and text.
  sys::FatalReporter previous = sys::SetFatalReporter([&](const std::string& t, const std::string& x) {
    title = t;
    text = x;
  });
  SoundSystem system;
  EXPECT_EQ(system.Init(), -1);
  sys::SetFatalReporter(previous);
  EXPECT_EQ(title, "Sound Error");
  EXPECT_EQ(text, "Failed to initialize OpenAL");
}
