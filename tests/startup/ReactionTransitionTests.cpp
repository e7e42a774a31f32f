// The skin's transition requests against a real engine: playing a file alone starts a
// Tidewarden on it, stopping and restarting leave no process behind, pause and resume stop
// and run the engine's ticks, and the way back to the main menu ends the engine.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "config/Configuration.h"
#include "net/Sockets.h"
#include "platform/startup/ClientProgram.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"
#include "sys/Files.h"

namespace {

const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

bool NoChildren() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

bool ProcessGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0; }

uint16_t FreePort() {
  TcpServer probe;
  return probe.Listen(false, 0, 1, true) ? probe.Port() : 0;
}

// The arguments of a running process.
std::vector<std::string> CommandLine(pid_t pid) {
  std::string bytes;
  sys::ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline", bytes);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\0') {
      args.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  return args;
}

class ReactionTransitions : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingRequest = RequestCode::kNone;
    sys::MakeDirectories(home.Path() + "/Documents/Vorlen/profiles");
    sys::MakeDirectories(home.Path() + "/Documents/Vorlen/replays");
    sys::MakeDirectories(work.Path() + "/Vorlen_LocalUserData/profiles");
    testing_support::WriteFile(home.Path() + "/Documents/Vorlen/configuration.ini", "");
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home.Path() + "/Documents").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(work.Path());
    configuration = Configuration::ReadFromFolder(work.Path());
    program = std::make_unique<ClientProgram>(configuration, 0);
    GameSessionSettings settings;
    settings.enginePath = VORLEN_TIDEWARDEN;
    settings.localServerPort = 0;
    settings.engineServerPort = FreePort();
    program->session = std::make_unique<GameSession>(settings, 0);
    program->windowGeometry = [] { return WindowGeometry{800, 600, 0, 0}; };
    program->OpenFirstScreen(nullptr, false);
  }
  void TearDown() override {
    program.reset();
    PendingRequest = RequestCode::kNone;
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f;
    std::filesystem::current_path(previousFolder);
  }
  // The skin's writes, then the frame's script run and reactions.
  void Frame(const std::function<void(InterfaceRoot&)>& writes) {
    writes(*program->root);
    frameMs += 16;
    program->root->ApplySettingChanges(frameMs);
  }
  // Plays the demo alone the way a skin asks for it: 184 names the file, 185 starts it.
  void PlayDemo() {
    Frame([](InterfaceRoot& root) {
      root.SetSettingString(184, kDemo);
      root.SetSettingBool(185, 1);
    });
    ASSERT_EQ(PendingRequest, RequestCode::kScenario);
    program->RunPendingRequest();
    ASSERT_TRUE(program->game);
    program->root->inGame = true;  // as the live root of a game is built
    ASSERT_TRUE(program->session->EngineRunning());
    ASSERT_EQ(program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetInt(), 0);
  }

  testing_support::TempDir home;
  testing_support::TempDir work;
  std::filesystem::path previousFolder;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
  uint32_t frameMs = 1000;
};

TEST_F(ReactionTransitions, PlayingAFileStartsTheEngineOnItAndTheMenuEndsIt) {
  program->campaigns.campaign = 1;
  program->campaigns.level = 2;
  PlayDemo();
  EXPECT_EQ(program->campaigns.campaign, -1);
  EXPECT_EQ(program->campaigns.level, -1);
  const pid_t engine = program->session->EnginePid();
  const std::vector<std::string> args = CommandLine(engine);
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], VORLEN_TIDEWARDEN);
  EXPECT_TRUE(args[1] == kDemo || args[1] == "\"" + kDemo + "\"") << args[1];

  // 58 outside a campaign: the main menu, and no engine left.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(58, 1); });
  EXPECT_EQ(PendingRequest, RequestCode::kMainMenu);
  program->RunPendingRequest();
  EXPECT_FALSE(program->game);
  EXPECT_TRUE(ProcessGone(engine));
  EXPECT_TRUE(NoChildren());
}

TEST_F(ReactionTransitions, StopAndRestartLeaveNoProcess) {
  PlayDemo();
  const pid_t first = program->session->EnginePid();
  // 59: the engine stops in this frame, the scenario starts again in the next.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(59, 1); });
  EXPECT_TRUE(ProcessGone(first));
  EXPECT_TRUE(NoChildren());
  EXPECT_FALSE(program->session->EngineRunning());
  EXPECT_EQ(PendingRequest, RequestCode::kScenario);
  program->RunPendingRequest();
  ASSERT_TRUE(program->session->EngineRunning());
  const pid_t second = program->session->EnginePid();
  EXPECT_NE(second, first);

  // 187 stops it where it is.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(187, 1); });
  EXPECT_TRUE(ProcessGone(second));
  EXPECT_TRUE(NoChildren());
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  EXPECT_TRUE(program->game);

  // 49 goes back to the main menu.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(49, 1); });
  EXPECT_EQ(PendingRequest, RequestCode::kMainMenu);
  program->RunPendingRequest();
  EXPECT_FALSE(program->game);
  EXPECT_TRUE(NoChildren());
}

TEST_F(ReactionTransitions, QuitStopsTheEngineAndEndsTheLoop) {
  PlayDemo();
  const pid_t engine = program->session->EnginePid();
  Frame([](InterfaceRoot& root) { root.SetSettingBool(50, 1); });
  EXPECT_EQ(PendingRequest, RequestCode::kQuit);
  program->RunPendingRequest();
  EXPECT_TRUE(program->quitRequested);
  EXPECT_TRUE(ProcessGone(engine));
  EXPECT_TRUE(NoChildren());
}

// The highest tick in the headers of the engine's world updates that arrive within `ms`
// (0 when none arrives).
uint32_t LatestUpdateTick(MessageClient& link, uint32_t ms) {
  uint32_t latest = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    ClientMessage message;
    const int event = link.Poll(message);
    if (event == MessageClient::Message && message.kind >= 65 && message.kind <= 68)
      latest = std::max(latest, message.parameter);
    if (event == MessageClient::Closed || event == MessageClient::ReadError) break;
    if (event == MessageClient::Nothing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return latest;
}

TEST_F(ReactionTransitions, PauseStopsTheEnginesTicksAndResumeLetsThemRun) {
  PlayDemo();
  MessageClient& link = *program->networkClient;
  const auto joinEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (link.State() != ClientJoined && link.IsConnected() && std::chrono::steady_clock::now() < joinEnd) {
    ClientMessage message;
    if (link.Poll(message) == MessageClient::Nothing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(link.State(), ClientJoined);

  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });  // resume
  const uint32_t early = LatestUpdateTick(link, 400);
  const uint32_t running = LatestUpdateTick(link, 800);
  EXPECT_GT(running, early);

  Frame([](InterfaceRoot& root) { root.SetSettingBool(43, 1); });  // pause
  const uint32_t paused = std::max(running, LatestUpdateTick(link, 300));  // what was under way
  const uint32_t later = LatestUpdateTick(link, 800);
  EXPECT_LE(later, paused);

  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });
  EXPECT_GT(LatestUpdateTick(link, 800), paused);

  // Back to the menu: the menu's root, and no engine left.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(49, 1); });
  program->RunPendingRequest();
  EXPECT_FALSE(program->game);
  ASSERT_TRUE(program->root);
  EXPECT_EQ(program->root->SkinFile(), "skins/menu.skn");
  EXPECT_TRUE(NoChildren());
}

}  // namespace
