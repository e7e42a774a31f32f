// A profile's campaign played against the real engine: a profile made from typed input,
// campaign levels launched with the profile's campaign, level and name on the engine's
// command line, the engine's level-end signal saving the progress, a typed save written by
// the engine and listed, the saved game loaded with its campaign and level, and a replay
// launched outside the campaign.
//
// The test campaign's levels are the demo's field with a global script that sends the
// level-end signal (script call 256) once, a few ticks into the game.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DemoScenario.h"
#include "CampaignTestLevels.h"
#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "host/ReplayFile.h"
#include "net/MessageClient.h"
#include "net/Sockets.h"
#include "session/CampaignFlow.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "session/ProfileManager.h"
#include "sys/Files.h"
#include "writers/CampaignWriter.h"
#include "writers/ScriptAssemblyText.h"

namespace {

constexpr uint8_t kLevelEnd = 28;
constexpr uint8_t kPauseState = 39;

// Polls the engine link until a message of `kind` arrives (true) or 20 s pass.
bool WaitForKind(MessageClient& client, uint8_t kind, std::vector<uint8_t>* payload = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(20000));
  while (std::chrono::steady_clock::now() < deadline) {
    ClientMessage message;
    const int event = client.Poll(message);
    if (event == MessageClient::Message && message.kind == kind) {
      if (payload) payload->assign(message.data.begin(), message.data.end());
      return true;
    }
    if (event == MessageClient::Closed || event == MessageClient::ReadError) return false;
    if (event == MessageClient::Nothing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(20000));
  while (std::chrono::steady_clock::now() < deadline) {
    if (sys::FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class CampaignEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    userFolder = home.Path() + "/Documents/Vorlen";
    sys::MakeDirectories(userFolder + "/profiles");
    sys::MakeDirectories(userFolder + "/replays");
    sys::MakeDirectories(work.Path() + "/Vorlen_LocalUserData/profiles");
    testing_support::WriteFile(userFolder + "/configuration.ini", "");
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home.Path() + "/Documents").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(work.Path());
    WriteTestCampaign();
  }
  void TearDown() override { std::filesystem::current_path(previousFolder); }

  // Campaign 0: two levels; campaign 1: one. Every level ends itself a few ticks in.
  void WriteTestCampaign() {
    std::string error;
    const std::vector<content::CampaignEntry> campaigns = testing_support::WriteQuickCampaign(work.Path(), error);
    ASSERT_FALSE(campaigns.empty()) << error;
    levelChecks = {campaigns[0].levels[0].firstCheck, campaigns[0].levels[0].secondCheck};
    lastLevelChecks = {campaigns[0].levels.back().firstCheck, campaigns[0].levels.back().secondCheck};
  }

  GameSessionSettings Settings() const {
    GameSessionSettings settings;
    settings.enginePath = VORLEN_TIDEWARDEN;
    settings.localServerPort = 0;
    settings.engineServerPort = testing_support::FreePort();
    return settings;
  }

  // HostGame with the file, the profile's campaign, level and name, then the launch.
  void Launch(GameSession& session, const ProfileManager& profiles, const std::string& path) {
    ASSERT_TRUE(session.HostGame("", path, "", false)) << path;
    ApplyProfileToSession(profiles, session);
    ASSERT_EQ(session.LaunchEngine(false), std::nullopt) << path;
  }

  void Join(GameSession& session, MessageClient& client) {
    ASSERT_TRUE(session.ConnectToEngine(client, session.Signature()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
    while (client.State() != ClientJoined && std::chrono::steady_clock::now() < deadline) {
      ClientMessage message;
      const int event = client.Poll(message);
      ASSERT_NE(event, MessageClient::Closed) << client.ErrorText();
      if (event == MessageClient::Nothing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(client.State(), ClientJoined);
  }
  // A game played alone starts paused: the player resumes it (kind 37).
  static void Resume(MessageClient& client) { ASSERT_TRUE(client.Send(37, {})); }

  testing_support::TempDir home;
  testing_support::TempDir work;
  std::string userFolder;
  std::filesystem::path previousFolder;
  std::pair<uint32_t, uint32_t> levelChecks;
  std::pair<uint32_t, uint32_t> lastLevelChecks;
};

TEST_F(CampaignEngine, ProfileCampaignLevelsSavesAndAReplay) {
  ProfileManager profiles(userFolder);
  const ProfileActionResult made = CreateProfileFromInput(profiles, "ann");
  ASSERT_TRUE(made.selected);
  ASSERT_TRUE(profiles.HasCampaign()) << profiles.LastError();
  const std::string profileFile = userFolder + "/profiles/ann.plr";

  // Campaign 0, level 0, as the campaign-level list starts it.
  const std::optional<std::string> first = StartCampaignLevel(profiles, 0, 0);
  ASSERT_EQ(first, "./campaign/quick0.tsc");
  {
    GameSession session(Settings(), 0);
    ASSERT_NO_FATAL_FAILURE(Launch(session, profiles, *first));
    EXPECT_EQ(testing_support::CampaignArguments(session.EnginePid()), (std::vector<std::string>{"0", "0", "\"ann\""}));
    MessageClient client;
    ASSERT_NO_FATAL_FAILURE(Join(session, client));
    ASSERT_NO_FATAL_FAILURE(Resume(client));
    ASSERT_TRUE(WaitForKind(client, kLevelEnd));
    bool setting57 = false;
    setting57 = TakeLevelEndSignal(profiles, true, false, setting57);
    EXPECT_TRUE(setting57);
    EXPECT_EQ(profiles.CurrentLevel(), 1);
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(profileFile);
    ASSERT_EQ(bytes.size(), 93u);
    ByteReader record(bytes.data() + 13, 10);
    EXPECT_EQ(record.U16(), 1);
    EXPECT_EQ(record.U32(), levelChecks.first);
    EXPECT_EQ(record.U32(), levelChecks.second);
    client.Close();
    session.StopEngine();
  }

  // 58: the next level, then its end (the last level: the campaign kept finished), then a
  // typed save in the running game.
  const NextLevelStep next = NextCampaignLevel(profiles, true);
  ASSERT_EQ(next.kind, NextLevelStep::HostLevel);
  const std::string savePath = userFolder + "/profiles/first try_.ann.sts";
  {
    GameSession session(Settings(), 0);
    ASSERT_NO_FATAL_FAILURE(Launch(session, profiles, next.path));
    EXPECT_EQ(testing_support::CampaignArguments(session.EnginePid()), (std::vector<std::string>{"0", "1", "\"ann\""}));
    MessageClient client;
    ASSERT_NO_FATAL_FAILURE(Join(session, client));
    ASSERT_NO_FATAL_FAILURE(Resume(client));
    ASSERT_TRUE(WaitForKind(client, kLevelEnd));
    EXPECT_TRUE(TakeLevelEndSignal(profiles, true, false, false));
    EXPECT_EQ(profiles.CurrentLevel(), -1);
    const std::vector<uint8_t> finished = testing_support::ReadBytes(profileFile);
    ASSERT_EQ(finished.size(), 93u);
    ByteReader record(finished.data() + 13, 10);
    EXPECT_EQ(record.U16(), 2);
    EXPECT_EQ(record.U32(), lastLevelChecks.first);
    EXPECT_EQ(record.U32(), lastLevelChecks.second);

    // 170 in the running game: the pause request goes first, so the engine takes the save.
    ASSERT_TRUE(profiles.SavedStates().RequestSave(client, "first try!", false));
    std::vector<uint8_t> pause;
    ASSERT_TRUE(WaitForKind(client, kPauseState, &pause));
    ASSERT_FALSE(pause.empty());
    EXPECT_EQ(pause[0], 1);
    // The engine renames the file into place whole.
    EXPECT_TRUE(WaitForFile(savePath));
    client.Close();
    session.StopEngine();
  }

  // 172: the list shows the save; HostGame with it (request 1) loads it, and the client
  // game reads campaign 0, level 1 from its head.
  profiles.SavedStates().Refresh();
  ASSERT_EQ(profiles.SavedStates().List().Count(), 1u);
  EXPECT_EQ(profiles.SavedStates().List().Entries()[0].name, "first try_");
  profiles.SavedStates().SelectPath(0);
  EXPECT_EQ(profiles.SavedStates().SelectedPath(), savePath);
  {
    GameSession session(Settings(), 0);
    ASSERT_NO_FATAL_FAILURE(Launch(session, profiles, savePath));
    std::string error;
    std::unique_ptr<ClientGame> game = ClientGame::Open(savePath, false, false, error);
    ASSERT_TRUE(game) << error;
    EXPECT_EQ(game->SavedCampaign(), 0);
    EXPECT_EQ(game->SavedLevel(), 1);
    EXPECT_TRUE(TakeSavedStateCampaign(profiles, game->SavedCampaign(), game->SavedLevel(), game->IsCampaign()));
    EXPECT_EQ(profiles.CurrentCampaign(), 0);
    EXPECT_EQ(profiles.CurrentLevel(), 1);
    MessageClient client;
    ASSERT_NO_FATAL_FAILURE(Join(session, client));
    client.Close();
    session.StopEngine();
  }

  // 184 with a replay's path: outside the campaign, the engine started on that file; 185
  // leaves the campaign too.
  const std::string replayPath = home.Path() + "/quick0.rrp";
  {
    ReplayWriter writer;
    ReplayHeader header;
    header.scenarioPath = *first;
    header.randomSeed = 7;
    header.humanPlayerMask = 1;
    ASSERT_TRUE(writer.CreateAt(replayPath, header));
  }
  LeaveCampaign(profiles);
  EXPECT_EQ(profiles.CurrentCampaign(), -1);
  EXPECT_EQ(profiles.CurrentLevel(), -1);
  {
    GameSession session(Settings(), 0);
    ASSERT_NO_FATAL_FAILURE(Launch(session, profiles, replayPath));
    const std::vector<std::string> arguments = testing_support::ProcessArguments(session.EnginePid());
    ASSERT_GE(arguments.size(), 8u);
    EXPECT_EQ(arguments[1], "\"" + replayPath + "\"");
    EXPECT_EQ(testing_support::CampaignArguments(session.EnginePid()), (std::vector<std::string>{"-1", "-1", "\"ann\""}));
    session.StopEngine();
  }
  profiles.SetCurrent(0, 1);
  LeaveCampaign(profiles);  // 185
  EXPECT_EQ(profiles.CurrentCampaign(), -1);
  EXPECT_EQ(profiles.CurrentLevel(), -1);
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "no engine is left running";
}

TEST_F(CampaignEngine, EveryShippedCampaignLevelLoadsInTheEngine) {
  CampaignData shipped;
  std::string error;
  const std::string bin = VORLEN_BIN_FOLDER;
  ASSERT_TRUE(LoadCampaignFile(bin + "/campaign.cpg", shipped, error)) << error;
  for (const CampaignRecord& campaign : shipped.campaigns) {
    for (const CampaignLevel& level : campaign.levels) {
      SCOPED_TRACE(level.file);
      GameSession session(Settings(), 0);
      ASSERT_TRUE(session.HostGame("", bin + "/" + level.file, "", false));
      EXPECT_EQ(session.LaunchEngine(false), std::nullopt);
      MessageClient client;
      ASSERT_NO_FATAL_FAILURE(Join(session, client));
      client.Close();
      session.StopEngine();
    }
  }
}

}  // namespace
