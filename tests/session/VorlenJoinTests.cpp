// The Vorlen program joins an engine started by hand: Tidewarden runs with client port 0 and
// replay logging on, then `Vorlen "levels/demo.tsc" 0` under the display connects to it from
// its game frame; the engine's replay holds the join and the player's name.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "EngineHarness.h"
#include "TestSupport.h"
#include "host/ReplayFile.h"

extern char** environ;

namespace {

const std::string kBin = VORLEN_BIN_FOLDER;

// The joins (player, name) in the replays of `folder`.
std::vector<std::pair<int, std::string>> RecordedJoins(const std::string& folder) {
  std::vector<std::pair<int, std::string>> joins;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return joins;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".rrp") continue;
    ReplayFile file;
    std::string why;
    if (!LoadReplay(entry.path().string(), file, why)) continue;
    for (const ReplayRecord& r : file.records)
      if (r.event == kReplayEventJoined) joins.emplace_back(r.player, std::string(r.data.begin(), r.data.end()));
  }
  return joins;
}

TEST(VorlenJoin, AnEngineStartedByHandRecordsTheClientsJoin) {
  if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  engine_harness::EngineHarness harness;
  harness.WriteConfiguration("LogGameReplayData=1\n");
  engine_harness::EngineLaunch launch;
  launch.scenarioPath = "levels/demo.tsc";
  launch.clientPort = 0;
  launch.playerMask = 1;
  launch.engine = kBin + "/Tidewarden";
  // Both programs name the scenario by the same relative path: the engine's working folder
  // gets the client's levels folder.
  std::filesystem::create_directory_symlink(kBin + "/levels", harness.WorkFolder() + "/levels");
  ASSERT_TRUE(harness.Launch(launch));
  const std::string start = std::filesystem::current_path().string();

  testing_support::TempDir home;
  std::filesystem::create_directories(home / "Documents/Vorlen");
  testing_support::WriteFile(home / "Documents/Vorlen/configuration.ini",
                             "DisplayFullScreen=0\nDisplayXResolution=320\nDisplayYResolution=240\nEngineServerPort=" +
                                 std::to_string(harness.EnginePort()) + "\n");
  std::vector<std::string> env = {"HOME=" + home.Path(), "VORLEN_NO_MESSAGE_BOXES=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 && entry.rfind("VORLEN_", 0) != 0)
      env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = kBin + "/Vorlen";
  std::string file = "levels/demo.tsc";
  std::string player = "0";
  char* argv[] = {program.data(), file.data(), player.data(), nullptr};
  std::filesystem::current_path(kBin);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data());
  std::filesystem::current_path(start);
  ASSERT_EQ(spawned, 0);

  // Start-up (shader programs, the skin) takes a while under load and the sanitizers.
  std::vector<std::pair<int, std::string>> joins;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int status = 0;
  bool exited = false;
  while (std::chrono::steady_clock::now() < deadline) {
    joins = RecordedJoins(harness.UserDataFolder() + "/replays");
    if (!joins.empty()) break;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!exited) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) != pid; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  harness.Kill();
  EXPECT_FALSE(exited) << "Vorlen ended before it joined";
  EXPECT_EQ(joins, (std::vector<std::pair<int, std::string>>{{0, "default"}})) << harness.EngineOutput();
}

}  // namespace
