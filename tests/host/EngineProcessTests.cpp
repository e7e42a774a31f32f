// The real engine program started by the loopback client harness on the demo scenario: its
// progress words and keys, its exits, joins to its server, and a replay of the demo.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "SavedDemo.h"
#include "host/EngineLink.h"
#include "host/GameLoader.h"
#include "host/ReplayFile.h"
#include "net/MessageClient.h"
#include "net/Sockets.h"

using engine_harness::EngineHarness;
using engine_harness::EngineLaunch;

namespace {

const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

uint16_t ClosedPort() {
  TcpServer probe;
  if (!probe.Listen(false, 0, 1, true)) return 0;
  uint16_t port = probe.Port();
  probe.CloseAll();
  return port;
}

struct DemoGame {
  GameFilesDescription files;
  uint32_t playerCount = 0;
};

DemoGame LoadDemo() {
  LoadResult result = LoadGameFromEntryFile(kDemo, LoadOptions{});
  DemoGame demo;
  if (result.Loaded()) {
    demo.files = result.game->files;
    demo.playerCount = result.game->playerCount;
  }
  return demo;
}

struct EngineProcess : ::testing::Test {
  EngineHarness harness;
  DemoGame demo = LoadDemo();
  PlayerKeyTable keys{};

  void SetUp() override { ASSERT_GT(demo.playerCount, 0u) << "the demo scenario did not load"; }

  EngineLaunch Demo(const std::string& path = kDemo) {
    EngineLaunch launch;
    launch.scenarioPath = path;
    launch.playerMask = 1;
    return launch;
  }

  void Start(const EngineLaunch& launch, const std::vector<uint16_t>& words) {
    ASSERT_TRUE(harness.Launch(launch));
    ASSERT_TRUE(harness.AcceptLink()) << harness.EngineOutput();
    EXPECT_EQ(harness.ReadProgressWords(), words) << harness.EngineOutput();
    std::vector<uint8_t> block;
    ASSERT_TRUE(harness.ReadKeyBlock(block)) << harness.EngineOutput();
    keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));
  }
};

const std::vector<uint16_t> kScenarioWords(kScenarioProgressWords.begin(), kScenarioProgressWords.end());

TEST_F(EngineProcess, ScenarioSendsItsProgressWordsThenKeysOfItsPlayersOnly) {
  Start(Demo(), kScenarioWords);
  for (size_t n = demo.playerCount; n < keys.size(); ++n) EXPECT_EQ(keys[n], 0u) << n;
  EXPECT_TRUE(std::any_of(keys.begin(), keys.begin() + demo.playerCount, [](uint32_t k) { return k != 0; }));
  EXPECT_FALSE(harness.WaitExit(200).ended) << harness.EngineOutput();
  EXPECT_EQ(harness.UnreadLinkBytes(), 0u);
}

TEST_F(EngineProcess, NoListenerEndsWithExitCodeOneAndNothingSent) {
  EngineLaunch launch = Demo();
  launch.clientPort = ClosedPort();
  ASSERT_TRUE(harness.Launch(launch));
  auto status = harness.WaitExit();
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_EQ(status.signal, 0);
  EXPECT_FALSE(harness.AcceptLink(100));
}

TEST_F(EngineProcess, ClosingTheLinkEndsTheEngineWithExitCodeOne) {
  Start(Demo(), kScenarioWords);
  harness.SendOnLink({1, 2, 3, 4, 5});  // read and discarded
  EXPECT_FALSE(harness.WaitExit(300).ended);
  harness.CloseLink();
  auto status = harness.WaitExit();
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.exitCode, 1);
  EXPECT_EQ(status.signal, 0);
}

TEST_F(EngineProcess, MissingScenarioClosesTheLinkWithExitCodeOne) {
  ASSERT_TRUE(harness.Launch(Demo(harness.WorkFolder() + "/none.tsc")));
  ASSERT_TRUE(harness.AcceptLink());
  EXPECT_EQ(harness.ReadProgressWords(), std::vector<uint16_t>{ProgressKeysMade});
  auto status = harness.WaitExit();
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.exitCode, 1);
}

TEST_F(EngineProcess, JoinsAreRefusedWithWrongKeyOrPlayerAndAcceptedWithTheirKey) {
  Start(Demo(), kScenarioWords);
  const uint32_t p = demo.playerCount;
  struct Case {
    uint32_t player;
    uint32_t key;
    bool accepted;
  } cases[] = {{0, keys[0] + 1, false}, {p, keys[p < 15 ? p : 0], false}, {p, keys[0], false}, {0, keys[0], true}};
  for (const Case& c : cases) {
    MessageClient client;
    EXPECT_EQ(harness.Join(client, c.player, c.key, demo.files), c.accepted ? "" : "Invalid authentication")
        << c.player;
  }
}

TEST_F(EngineProcess, CommandLineWithoutQuoteEndsWithExitCodeZero) {
  testing_support::ProcessOptions options;
  options.workingDirectory = harness.WorkFolder();
  options.env["HOME"] = harness.Home();
  options.env["XDG_DOCUMENTS_DIR"] = harness.Home() + "/Documents";
  auto result = testing_support::RunProcess(engine_harness::DefaultEnginePath(), {"maps/a.scn", "1"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.signal, 0);
}

TEST_F(EngineProcess, ReplaySendsTheScenarioWordsThenZeroKeys) {
  const std::string path = harness.WorkFolder() + "/demo.rrp";
  {
    ReplayWriter writer;
    ASSERT_TRUE(writer.CreateAt(path, ReplayHeader{kDemo, 42, 1}));
    ASSERT_TRUE(writer.Append(ReplayRecord{5, kReplayEventJoined, 0, 0, {'a'}}));
  }
  Start(Demo(path), kScenarioWords);
  for (uint32_t key : keys) EXPECT_EQ(key, 0u);
}

TEST_F(EngineProcess, SavedStateAddsItsWordBeforeLoaded) {
  std::string path, error;
  ASSERT_TRUE(WriteDemoSavedState(VORLEN_DEMO_FOLDER, harness.WorkFolder() + "/saved", 1000, path, error)) << error;
  std::vector<uint16_t> words = kScenarioWords;
  words.insert(words.end() - 1, ProgressSavedStateHeads);
  Start(Demo(path), words);
  for (size_t n = demo.playerCount; n < keys.size(); ++n) EXPECT_EQ(keys[n], 0u) << n;
  EXPECT_FALSE(harness.WaitExit(200).ended) << harness.EngineOutput();
}

TEST_F(EngineProcess, DamagedReplayEndsWithExitCodeOne) {
  const std::string path = harness.WorkFolder() + "/cut.rrp";
  testing_support::WriteFile(path, std::string("CRRP\0\x01\x01", 7));
  ASSERT_TRUE(harness.Launch(Demo(path)));
  ASSERT_TRUE(harness.AcceptLink());
  EXPECT_EQ(harness.ReadProgressWords(), std::vector<uint16_t>{ProgressKeysMade});
  auto status = harness.WaitExit();
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.exitCode, 1);
}

TEST_F(EngineProcess, TwoEnginesRecordingInTheSameSecondKeepTwoReplays) {
  harness.WriteConfiguration("LogGameReplayData=1\n");
  EngineHarness second;
  second.WriteConfiguration("LogGameReplayData=1\n");
  // Both engines share one user data folder: the second's HOME is pointed at the first's.
  EngineLaunch launch = Demo();
  Start(launch, kScenarioWords);
  EngineLaunch other = Demo();
  other.env["HOME"] = harness.Home();
  other.env["XDG_DOCUMENTS_DIR"] = harness.Home() + "/Documents";
  ASSERT_TRUE(second.Launch(other));
  ASSERT_TRUE(second.AcceptLink());
  EXPECT_EQ(second.ReadProgressWords(), kScenarioWords);
  std::vector<uint8_t> block;
  ASSERT_TRUE(second.ReadKeyBlock(block));
  std::vector<std::string> replays;
  for (const auto& entry : std::filesystem::directory_iterator(harness.UserDataFolder() + "/replays"))
    if (entry.path().extension() == ".rrp") replays.push_back(entry.path().string());
  ASSERT_EQ(replays.size(), 2u);
  for (const std::string& replay : replays) {
    ReplayFile file;
    std::string error;
    ASSERT_TRUE(LoadReplay(replay, file, error)) << error;
    EXPECT_EQ(file.header.humanPlayerMask, 1u);
  }
}

}  // namespace
