// The launch against the real engine on the demo level: the loading fractions it reports,
// the key that joins its server, and a clean stop after which a second launch works.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "GLTestSupport.h"
#include "TestSupport.h"
#include "bytes/ByteReader.h"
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

// waitpid(-1, WNOHANG) gives -1 with ECHILD only when the process has no child at all. A running
// child gives 0, and a finished one is reaped and gives its pid, so either makes this false.
// Calling it therefore also reaps one finished child.
bool NoChildren() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Waits for the join's answer; empty text when accepted.
std::string WaitJoined(MessageClient& client) {
  // Ten seconds, passed through LimitMs, bound the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
  while (std::chrono::steady_clock::now() < deadline) {
    ClientMessage message;
    const int event = client.Poll(message);
    // Acceptance shows as the client's state turning to ClientJoined. A refusal shows as a closed
    // link or a read error, whose text is returned, so an empty result means joined.
    if (client.State() == ClientJoined) return {};
    if (event == MessageClient::Closed || event == MessageClient::ReadError) return client.ErrorText();
    // Sleeps only when nothing arrived, so queued messages are read one after another without a
    // pause.
    if (event == MessageClient::Nothing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return "join timed out";
}

// The names of a full roster message (kind 26: u16 mask, then player, length, name).
std::vector<std::pair<int, std::string>> RosterNames(std::span<const uint8_t> payload) {
  std::vector<std::pair<int, std::string>> names;
  ByteReader in(payload);
  // Skips the u16 mask at the front, leaving only the player, length and name records.
  in.U16();
  while (in.Ok() && in.Remaining() > 0) {
    const int player = in.U8();
    // The length is a single byte, so each name holds at most 255 bytes.
    const size_t length = in.U8();
    const std::span<const uint8_t> name = in.Take(length);
    // A record cut short sets the reader's failure, and the loop ends there, keeping only the
    // whole records before it.
    if (in.Failed()) break;
    names.emplace_back(player, std::string(name.begin(), name.end()));
  }
  return names;
}

// Waits for a full roster from the engine; its names, or none.
std::vector<std::pair<int, std::string>> WaitRoster(MessageClient& client) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
  while (std::chrono::steady_clock::now() < deadline) {
    ClientMessage message;
    const int event = client.Poll(message);
    // Other kinds, and a roster of only its two mask bytes, are skipped and the wait goes on.
    if (event == MessageClient::Message && message.kind == 26 && message.data.size() > 2) return RosterNames(message.data);
    if (event == MessageClient::Closed || event == MessageClient::ReadError) break;
    if (event == MessageClient::Nothing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Empty when the link drops or the deadline passes without a roster.
  return {};
}

// Under a real window: the loading frames are drawn, besides being recorded by the hook.
class RealEngineLaunch : public gltest::GLTest {
 protected:
  RealEngineLaunch() : GLTest(320, 240) {}
  void SetUp() override {
    GLTest::SetUp();
    SetLoadingScreenOutput(LoadingScreenOutput{320, 240, nullptr});
    // The profiles folder goes inside the work folder, which SetUp then makes the current folder.
    sys::MakeDirectories(work.Path() + "/Vorlen_LocalUserData/profiles");
    testing_support::UseProgramHome(home.Path());
    // The folder is saved so that TearDown can return to it before the temporary work folder is
    // removed.
    previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(work.Path());
    // The hook records the raw fraction of each loading frame. The bar drawn on screen is scaled
    // by LoadingProgressBase and LoadingProgressSpan, but the recorded values are not.
    SetLoadingScreenHook([this](float f) { fractions.push_back(f); });
    std::string error;
    // demoFiles is the description that each test joins with or compares against.
    ASSERT_TRUE(LoadScenarioEntryFile(demoPath, demoFiles, error)) << error;
  }
  void TearDown() override {
    // The hook captures this fixture, so it is cleared before the fixture and its fractions vector
    // go away.
    SetLoadingScreenHook({});
    SetLoadingScreenOutput(LoadingScreenOutput{});
    std::filesystem::current_path(previousFolder);
    GLTest::TearDown();
  }
  GameSessionSettings Settings(uint16_t linkPort) {
    GameSessionSettings settings;
    settings.enginePath = VORLEN_TIDEWARDEN;
    settings.localServerPort = linkPort;
    // The engine's server gets a fresh free port on each call, while the link port is chosen by
    // the caller.
    settings.engineServerPort = testing_support::FreePort();
    return settings;
  }

  testing_support::TempDir home;
  testing_support::TempDir work;
  std::filesystem::path previousFolder;
  std::vector<float> fractions;
  // The demo's scenario and its files as the client reads them.
  const std::string demoPath = std::string(VORLEN_LEVELS_FOLDER) + "/demo.tsc";
  GameFilesDescription demoFiles;
};

TEST_F(RealEngineLaunch, LoadsTheDemoJoinsWithTheKeyAndStopsCleanly) {
  // Each progress word except ProgressLoaded becomes a fraction of 65535, so 0xFFFF gives 1.0. The
  // demo's launch must report exactly these nine fractions, in this order.
  std::vector<float> expected;
  for (uint16_t word : kScenarioProgressWords) {
    if (word != ProgressLoaded) expected.push_back(static_cast<float>(word / 65535.0));
  }
  ASSERT_EQ(expected.size(), 9u);

  // Port 0 on the first round, then the port the first launch used, so the second launch proves
  // the stop released it.
  uint16_t linkPort = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first launch" : "second launch on the same port");
    fractions.clear();
    GameSession session(Settings(linkPort), 0);
    session.SetScenarioFile(demoPath);
    // These are shared globals set before each launch: the bar starts at 0 and fills at most a
    // third of the width.
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f / 3.0f;
    // No value means the launch succeeded.
    ASSERT_EQ(session.LaunchEngine(false), std::nullopt);
    linkPort = session.LinkPort();
    EXPECT_EQ(fractions, expected);
    // The last frame drawn: the bar ends at 0xCCCC / 65535 of a third, about 85 of 320 pixels.
    const std::vector<uint8_t> bar = gltest::ReadPixelsRGBA(0, 6, 320, 1);
    // Four bytes per RGBA pixel, so these are the red bytes of pixels 80 and 90 on row 6. Pixel 80
    // lies inside the bar, which ends near pixel 85, and pixel 90 lies past its end.
    EXPECT_EQ(bar[80 * 4], 255);
    EXPECT_EQ(bar[90 * 4], 0);
    EXPECT_EQ(session.localPlayer, 0u);
    // The local key is the first entry of the key block and must not be zero.
    EXPECT_EQ(session.localKey, session.Keys()[0]);
    EXPECT_NE(session.localKey, 0u);

    MessageClient client;
    // The roster checked below must carry this name for player 0.
    session.profileName = "Tester";
    ASSERT_TRUE(session.ConnectToEngine(client, demoFiles));
    EXPECT_EQ(WaitJoined(client), "");
    EXPECT_EQ(WaitRoster(client), (std::vector<std::pair<int, std::string>>{{0, "Tester"}}));
    client.Close();

    // The pid is read before the stop so that it can be probed afterwards. kill with signal 0
    // sends nothing and fails only once the process is gone and reaped.
    const pid_t engine = session.EnginePid();
    session.StopEngine();
    EXPECT_FALSE(session.EngineRunning());
    EXPECT_NE(kill(engine, 0), 0) << "the engine is gone";
    EXPECT_TRUE(NoChildren());
    // Nothing may still listen on the link port, or the second round could not bind it.
    EXPECT_FALSE(testing_support::ThisProcessListensOn(linkPort));
  }
  // Restores the full-width span for later tests.
  LoadingProgressSpan = 1.0f;
}

TEST_F(RealEngineLaunch, AWrongKeyIsRefused) {
  GameSession session(Settings(0), 0);
  session.SetScenarioFile(demoPath);
  ASSERT_EQ(session.LaunchEngine(false), std::nullopt);
  // Flipping the lowest bit makes a key one bit off from the one handed out, which the engine must
  // refuse.
  session.localKey ^= 1u;
  MessageClient client;
  ASSERT_TRUE(session.ConnectToEngine(client, demoFiles));
  EXPECT_NE(WaitJoined(client), "");
  client.Close();
  session.StopEngine();
  EXPECT_TRUE(NoChildren());
}

// An engine killed during the game is reaped by the session's next updates instead of
// lingering as a finished process until the player leaves the game; the stop that follows
// has nothing left to signal.
TEST_F(RealEngineLaunch, AnEngineKilledDuringTheGameIsReapedByTheSessionsUpdates) {
  GameSession session(Settings(0), 0);
  session.SetScenarioFile(demoPath);
  ASSERT_EQ(session.LaunchEngine(false), std::nullopt);
  MessageClient client;
  ASSERT_TRUE(session.ConnectToEngine(client, demoFiles));
  ASSERT_EQ(WaitJoined(client), "");
  const pid_t engine = session.EnginePid();
  ASSERT_GT(engine, 0);
  // The engine is killed without warning, as a crash would end it.
  ASSERT_EQ(kill(engine, SIGKILL), 0);
  // The link drops, as the game sees it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
  int event = MessageClient::Nothing;
  while (event != MessageClient::Closed && event != MessageClient::ReadError &&
         std::chrono::steady_clock::now() < deadline) {
    ClientMessage message;
    event = client.Poll(message);
    if (event == MessageClient::Nothing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(event == MessageClient::Closed || event == MessageClient::ReadError);
  // The frames go on: the session's updates reap the engine.
  while (session.EnginePid() != 0 && std::chrono::steady_clock::now() < deadline) {
    // Only the session's own updates may reap the engine here, until they clear its pid to 0.
    session.Update();
    if (session.EnginePid() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(session.EnginePid(), 0);
  EXPECT_TRUE(NoChildren()) << "no finished engine left behind";
  EXPECT_TRUE(session.EngineRunning()) << "the game counts its engine as started until it is stopped";
  client.Close();
  session.StopEngine();
  EXPECT_FALSE(session.EngineRunning());
  EXPECT_TRUE(NoChildren());
}

TEST_F(RealEngineLaunch, AGamePlayedAloneSeatsTheLocalPlayerFirstAndTheAIForTheRest) {
  ScenarioSettings settings;
  std::string error;
  ASSERT_TRUE(LoadScenarioSettings(std::string(VORLEN_LEVELS_FOLDER) + "/demo.scn", settings, error)) << error;

  GameSession session(Settings(0), 0);
  // Hosting with an empty scenario path fails.
  EXPECT_FALSE(session.HostGame("", "", "", false));
  session.profileName = "Ann";
  ASSERT_TRUE(session.HostGame("", demoPath, "", false));
  EXPECT_EQ(session.Signature(), demoFiles);
  EXPECT_EQ(session.Scenario(), settings);
  int first = -1;
  for (int p = 0; p < 15; ++p) {
    SCOPED_TRACE(p);
    const bool present = settings.players[static_cast<size_t>(p)].present != 0;
    if (present && first < 0) first = p;
    // Among the 15 seats, the first present one takes the profile name, later present ones take
    // "\\AI/", and absent ones are empty. With seats 0 and 2 present, seat 0 is "Ann" and seat 2
    // is "\\AI/".
    const std::string name = !present ? "" : p == first ? "Ann" : "\\AI/";
    EXPECT_EQ(session.PlayerNames()[static_cast<size_t>(p)], name);
  }
  ASSERT_GE(first, 0);
  // Connection 0 is the local player's, seated at the first present seat, and no other connection
  // has a seat.
  EXPECT_EQ(session.connectionPlayer[0], first);
  for (size_t c = 1; c < 15; ++c) EXPECT_EQ(session.connectionPlayer[c], -1);

  ASSERT_EQ(session.LaunchEngine(false), std::nullopt);
  EXPECT_EQ(session.localPlayer, static_cast<uint32_t>(first));
  MessageClient client;
  ASSERT_TRUE(session.ConnectToEngine(client, session.Signature()));
  EXPECT_EQ(WaitJoined(client), "");
  client.Close();
  session.StopEngine();
  EXPECT_TRUE(NoChildren());
}

TEST_F(RealEngineLaunch, AReplayJoinsWithKeyZero) {
  const std::string replayPath = home.Path() + "/demo.rrp";
  {
    ReplayWriter writer;
    ReplayHeader header;
    header.scenarioPath = demoPath;
    header.randomSeed = 7;
    header.humanPlayerMask = 1;
    ASSERT_TRUE(writer.CreateAt(replayPath, header));
  }
  GameSession session(Settings(0), 0);
  session.SetScenarioFile(replayPath);
  EXPECT_EQ(session.Signature(), demoFiles) << "a replay's files are its scenario's";
  ASSERT_EQ(session.LaunchEngine(false), std::nullopt);
  // A replay's engine hands out no keys: the block is all zero.
  EXPECT_EQ(session.Keys(), (std::array<uint32_t, 15>{}));
  EXPECT_EQ(session.localKey, 0u);
  MessageClient client;
  ASSERT_TRUE(session.ConnectToEngine(client, demoFiles));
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
  // Only regular files are copied, so any subfolders of the levels folder are left out.
  for (const auto& entry : std::filesystem::directory_iterator(levels)) {
    if (entry.is_regular_file())
      std::filesystem::copy_file(entry.path(), sub + "/" + entry.path().filename().string());
  }
  GameFilesDescription demo;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile(levels + "/demo.tsc", demo, error)) << error;
  ScenarioSettings settings;
  ASSERT_TRUE(LoadScenarioSettings(levels + "/demo.scn", settings, error)) << error;
  // Every name given to the writers is made absolute.
  settings.scenarioFileName = sub + "/" + settings.scenarioFileName;
  settings.globalScriptFileName = sub + "/" + settings.globalScriptFileName;
  ASSERT_TRUE(WriteScnFile(settings, sub, sub + "/edited.scn"));
  GameFilesDescription signature = demo;
  for (auto& entry : signature.entries) entry.name = sub + "/" + entry.name;
  // The settings entry is pointed at the edited copy instead of the demo's own file.
  signature.entries[GameFilesDescription::ScenarioSettingsFile].name = sub + "/edited.scn";
  ASSERT_TRUE(WriteTscFile(signature, sub + "/edited.tsc"));

  GameFilesDescription written;
  ASSERT_TRUE(LoadScenarioEntryFile(sub + "/edited.tsc", written, error)) << error;
  // Read back, the names are plain file names again: entry 0 matches the demo's, and the settings
  // entry is "edited.scn".
  EXPECT_EQ(written.entries[0].name, demo.entries[0].name);
  EXPECT_EQ(written.entries[GameFilesDescription::ScenarioSettingsFile].name, "edited.scn");

  GameSession session(Settings(0), 0);
  session.SetScenarioFile(sub + "/edited.tsc");
  ASSERT_EQ(session.LaunchEngine(false), std::nullopt);
  MessageClient client;
  // The join uses the description read back from the written file, not the one built in memory.
  ASSERT_TRUE(session.ConnectToEngine(client, written));
  EXPECT_EQ(WaitJoined(client), "");
  client.Close();
  session.StopEngine();
  EXPECT_TRUE(NoChildren());
}

}  // namespace
