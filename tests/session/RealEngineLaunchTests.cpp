// The launch against the real engine on the demo level: the loading fractions it reports,
// the key that joins its server, and a clean stop after which a second launch works.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "host/EngineLink.h"
#include "host/ReplayFile.h"
#include "host/ScenarioEntryFile.h"
#include "host/ScenarioSettings.h"
#include "net/MessageClient.h"
#include "net/Sockets.h"
#include "session/GameSession.h"
#include "session/LoadingScreen.h"
#include "session/ScenarioFiles.h"
#include "sys/Files.h"

namespace {

bool NoChildren() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

uint16_t FreePort() {
  TcpServer probe;
  return probe.Listen(false, 0, 1, true) ? probe.Port() : 0;
}

// Waits for the join's answer; empty text when accepted.
std::string WaitJoined(MessageClient& client) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    ClientMessage message;
    const int event = client.Poll(message);
    if (client.State() == ClientJoined) return {};
    if (event == MessageClient::Closed || event == MessageClient::ReadError) return client.ErrorText();
    if (event == MessageClient::Nothing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return "join timed out";
}

class RealEngineLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    sys::MakeDirectories(home.Path() + "/Documents/Vorlen/profiles");
    sys::MakeDirectories(home.Path() + "/Documents/Vorlen/replays");
    sys::MakeDirectories(work.Path() + "/Vorlen_LocalUserData/profiles");
    testing_support::WriteFile(home.Path() + "/Documents/Vorlen/configuration.ini", "");
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home.Path() + "/Documents").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(work.Path());
    SetLoadingScreenHook([this](float f) { fractions.push_back(f); });
  }
  void TearDown() override {
    SetLoadingScreenHook({});
    std::filesystem::current_path(previousFolder);
  }
  GameSessionSettings Settings(uint16_t linkPort) {
    GameSessionSettings settings;
    settings.enginePath = VORLEN_TIDEWARDEN;
    settings.localServerPort = linkPort;
    settings.engineServerPort = FreePort();
    return settings;
  }

  testing_support::TempDir home;
  testing_support::TempDir work;
  std::filesystem::path previousFolder;
  std::vector<float> fractions;
};

TEST_F(RealEngineLaunch, LoadsTheDemoJoinsWithTheKeyAndStopsCleanly) {
  const std::string demo = std::string(VORLEN_LEVELS_FOLDER) + "/demo.tsc";
  GameFilesDescription files;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile(demo, files, error)) << error;
  std::vector<float> expected;
  for (uint16_t word : kScenarioProgressWords) {
    if (word != ProgressLoaded) expected.push_back(static_cast<float>(word / 65535.0));
  }
  ASSERT_EQ(expected.size(), 9u);

  uint16_t linkPort = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first launch" : "second launch on the same port");
    fractions.clear();
    GameSession session(Settings(linkPort), 0);
    session.SetScenarioFile(demo);
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f / 3.0f;
    ASSERT_EQ(session.LaunchEngine(false), std::nullopt);
    linkPort = session.LinkPort();
    EXPECT_EQ(fractions, expected);
    EXPECT_EQ(session.localPlayer, 0u);
    EXPECT_EQ(session.localKey, session.Keys()[0]);
    EXPECT_NE(session.localKey, 0u);

    MessageClient client;
    ASSERT_TRUE(session.ConnectToEngine(client, files));
    EXPECT_EQ(WaitJoined(client), "");
    client.Close();

    const pid_t engine = session.EnginePid();
    session.StopEngine();
    EXPECT_FALSE(session.EngineRunning());
    EXPECT_NE(kill(engine, 0), 0) << "the engine is gone";
    EXPECT_TRUE(NoChildren());
    TcpConnection probe;
    EXPECT_FALSE(TcpConnect(probe, "127.0.0.1", linkPort, false));
  }
  LoadingProgressSpan = 1.0f;
}

TEST_F(RealEngineLaunch, AWrongKeyIsRefused) {
  const std::string demo = std::string(VORLEN_LEVELS_FOLDER) + "/demo.tsc";
  GameFilesDescription files;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile(demo, files, error)) << error;
  GameSession session(Settings(0), 0);
  session.SetScenarioFile(demo);
  ASSERT_EQ(session.LaunchEngine(false), std::nullopt);
  session.localKey ^= 1u;
  MessageClient client;
  ASSERT_TRUE(session.ConnectToEngine(client, files));
  EXPECT_NE(WaitJoined(client), "");
  client.Close();
  session.StopEngine();
  EXPECT_TRUE(NoChildren());
}

TEST_F(RealEngineLaunch, AReplayJoinsWithKeyZero) {
  const std::string demo = std::string(VORLEN_LEVELS_FOLDER) + "/demo.tsc";
  GameFilesDescription files;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile(demo, files, error)) << error;
  const std::string replayPath = home.Path() + "/demo.rrp";
  {
    ReplayWriter writer;
    ReplayHeader header;
    header.scenarioPath = demo;
    header.randomSeed = 7;
    header.humanPlayerMask = 1;
    ASSERT_TRUE(writer.CreateAt(replayPath, header));
  }
  GameSession session(Settings(0), 0);
  session.SetScenarioFile(replayPath);
  ASSERT_EQ(session.LaunchEngine(false), std::nullopt);
  // A replay's engine hands out no keys: the block is all zero.
  EXPECT_EQ(session.Keys(), (std::array<uint32_t, 15>{}));
  EXPECT_EQ(session.localKey, 0u);
  MessageClient client;
  ASSERT_TRUE(session.ConnectToEngine(client, files));
  EXPECT_EQ(WaitJoined(client), "");
  client.Close();
  session.StopEngine();
  EXPECT_TRUE(NoChildren());
}

TEST_F(RealEngineLaunch, WrittenScenarioFilesInASubfolderLoadAndJoin) {
  // The demo's files copied into a subfolder; the current folder is elsewhere (the work
  // folder), and every name is handed to the writers absolute.
  const std::string levels = VORLEN_LEVELS_FOLDER;
  const std::string sub = home.Path() + "/editor/sub";
  std::filesystem::create_directories(sub);
  for (const auto& entry : std::filesystem::directory_iterator(levels)) {
    if (entry.is_regular_file())
      std::filesystem::copy_file(entry.path(), sub + "/" + entry.path().filename().string());
  }
  GameFilesDescription demo;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile(levels + "/demo.tsc", demo, error)) << error;
  ScenarioSettings settings;
  ASSERT_TRUE(LoadScenarioSettings(levels + "/demo.scn", settings, error)) << error;
  settings.scenarioFileName = sub + "/" + settings.scenarioFileName;
  settings.globalScriptFileName = sub + "/" + settings.globalScriptFileName;
  ASSERT_TRUE(WriteScnFile(settings, sub, sub + "/edited.scn"));
  GameFilesDescription signature = demo;
  for (auto& entry : signature.entries) entry.name = sub + "/" + entry.name;
  signature.entries[GameFilesDescription::ScenarioSettingsFile].name = sub + "/edited.scn";
  ASSERT_TRUE(WriteTscFile(signature, sub + "/edited.tsc"));

  GameFilesDescription written;
  ASSERT_TRUE(LoadScenarioEntryFile(sub + "/edited.tsc", written, error)) << error;
  EXPECT_EQ(written.entries[0].name, demo.entries[0].name);
  EXPECT_EQ(written.entries[GameFilesDescription::ScenarioSettingsFile].name, "edited.scn");

  GameSession session(Settings(0), 0);
  session.SetScenarioFile(sub + "/edited.tsc");
  ASSERT_EQ(session.LaunchEngine(false), std::nullopt);
  MessageClient client;
  ASSERT_TRUE(session.ConnectToEngine(client, written));
  EXPECT_EQ(WaitJoined(client), "");
  client.Close();
  session.StopEngine();
  EXPECT_TRUE(NoChildren());
}

}  // namespace
