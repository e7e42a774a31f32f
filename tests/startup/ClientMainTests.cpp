// The client's whole start-up and end in this process: a windowed start on the main menu
// with gamma 2.0, then SIGTERM. The gamma ramp goes back and the exit code is 0. (Its own
// program: the end shuts SDL down.)
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "TestSupport.h"
#include "platform/Gamma.h"
#include "platform/startup/MessageLoop.h"

namespace {

TEST(ClientMain, SigtermEndsWithTheGammaRampRestoredAndExitZero) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  setenv("VORLEN_NO_MESSAGE_BOXES", "1", 1);
  testing_support::TempDir home;
  testing_support::ScopedHome scopedHome(home.Path());
  std::filesystem::create_directories(home / "Documents/Vorlen");
  testing_support::WriteFile(home / "Documents/Vorlen/configuration.ini",
                             "DisplayFullScreen=0\nDisplayXResolution=320\nDisplayYResolution=240\nGamma=2.0\n");
  std::vector<platform::GammaRamp> set, restored;
  std::promise<void> gammaSet;
  platform::SetGammaObserver([&](const platform::GammaRamp& ramp, bool restoring, bool) {
    (restoring ? restored : set).push_back(ramp);
    if (!restoring && set.size() == 1) gammaSet.set_value();
  });
  // The gamma ramp comes after the quit signals are installed; the signal follows a moment
  // later, while the loop runs (at worst it is taken at the loop's start).
  std::thread signaller([started = gammaSet.get_future()]() mutable {
    if (started.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(getpid(), SIGTERM);
  });
  // The main menu's skin is read from the program's folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(VORLEN_BIN_FOLDER);
  const int exitCode = ClientWinMain({"Vorlen"});
  std::filesystem::current_path(previous);
  signaller.join();
  platform::SetGammaObserver(nullptr);
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0], platform::BuildGammaRamp(2.0f));
  ASSERT_EQ(restored.size(), 1u);  // the ramp found before the change went back
  EXPECT_NE(restored[0], set[0]);
}

}  // namespace
