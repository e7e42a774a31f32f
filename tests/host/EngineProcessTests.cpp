// The real engine program started by the loopback client harness on the demo scenario: its
// progress words and keys, its exits, joins to its server, and a replay of the demo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoGame.h"
#include "EngineHarness.h"
#include "TestSupport.h"
#include "SavedDemo.h"
#include "host/EngineGame.h"
#include "host/EngineLink.h"
#include "host/GameLoader.h"
#include "host/ReplayFile.h"
#include "net/MessageClient.h"
#include "net/Sockets.h"
#include "sys/Text1252.h"
#include "writers/ScriptAssemblyText.h"

using engine_harness::DemoGame;
using engine_harness::EngineHarness;
using engine_harness::EngineLaunch;
using engine_harness::ExitedWith;

namespace {

const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

uint16_t ClosedPort() {
  // Held bound for the whole run: a port just freed could be taken by another program.
  static const testing_support::RefusingPort refusing;
  return refusing.port;
}

DemoGame LoadDemo() { return engine_harness::LoadDemo(kDemo); }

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
  EXPECT_EQ(harness.WaitExit(), ExitedWith(1));
  EXPECT_FALSE(harness.AcceptLink(100));
}

TEST_F(EngineProcess, ClosingTheLinkEndsTheEngineWithExitCodeOne) {
  Start(Demo(), kScenarioWords);
  harness.SendOnLink({1, 2, 3, 4, 5});  // read and discarded
  EXPECT_FALSE(harness.WaitExit(300).ended);
  harness.CloseLink();
  EXPECT_EQ(harness.WaitExit(), ExitedWith(1));
}

TEST_F(EngineProcess, MissingScenarioClosesTheLinkWithExitCodeOne) {
  ASSERT_TRUE(harness.Launch(Demo(harness.WorkFolder() + "/none.tsc")));
  ASSERT_TRUE(harness.AcceptLink());
  EXPECT_EQ(harness.ReadProgressWords(), std::vector<uint16_t>{ProgressKeysMade});
  EXPECT_EQ(harness.WaitExit(), ExitedWith(1));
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
  EXPECT_EQ(harness.WaitExit(), ExitedWith(1));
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

// A level an earlier build saved under a Windows-1252 file name ("\xd6dland.tsc") is
// recorded into a replay whose name holds the level's letters in UTF-8, as every other
// program on the system reads file names.
TEST_F(EngineProcess, AReplayOfALevelNamedBeyondAsciiHasAUtf8FileName) {
  harness.WriteConfiguration("LogGameReplayData=1\n");
  testing_support::TempDir dir;
  const std::string folder = dir / "levels";
  std::filesystem::copy(std::string(VORLEN_DEMO_FOLDER), folder, std::filesystem::copy_options::recursive);
  std::filesystem::rename(folder + "/demo.tsc", folder + "/\xd6" "dland.tsc");
  EngineLaunch launch = Demo(folder + "/\xd6" "dland.tsc");
  launch.profile = "Zo\xeb";
  Start(launch, kScenarioWords);
  std::vector<std::string> replays;
  for (const auto& entry : std::filesystem::directory_iterator(harness.UserDataFolder() + "/replays"))
    if (entry.path().extension() == ".rrp") replays.push_back(entry.path().filename().string());
  ASSERT_EQ(replays.size(), 1u);
  const std::string& name = replays[0];
  const std::string tail = "-\xc3\x96" "dland.rrp";
  ASSERT_GT(name.size(), tail.size());
  EXPECT_EQ(name.substr(name.size() - tail.size()), tail) << name;
  harness.Kill();
}

// The engine's error lines reach the terminal in UTF-8: a replay "\xd6dland.rrp" of the level
// "\xd6dland.tsc", changed since, is refused naming both by their letters, where the line
// used to carry the game's one-byte text for one (a broken sign on a terminal) and the
// other's UTF-8 as it was.
TEST_F(EngineProcess, AnErrorLineNamesAReplayAndItsLevelBeyondAsciiInUtf8) {
  testing_support::TempDir dir;
  const std::string folder = dir / "levels";
  std::filesystem::copy(std::string(VORLEN_DEMO_FOLDER), folder, std::filesystem::copy_options::recursive);
  const std::string level = folder + "/\xc3\x96" "dland.tsc";
  std::filesystem::rename(folder + "/demo.tsc", level);
  const std::string replay = harness.WorkFolder() + "/\xc3\x96" "dland.rrp";
  {
    ReplayWriter writer;
    ASSERT_TRUE(writer.CreateAt(replay, ReplayHeader{level, 42, 1}));
  }
  testing_support::WriteFile(KeptLevelIndexPath(replay), "the level as it was recorded");
  ASSERT_TRUE(harness.Launch(Demo(replay)));
  ASSERT_TRUE(harness.AcceptLink());
  EXPECT_EQ(harness.WaitExit(), ExitedWith(1));
  const std::string output = harness.EngineOutput();
  EXPECT_NE(output.find("/\xc3\x96" "dland.rrp: its level \xc3\x96" "dland.tsc has changed since it was recorded"),
            std::string::npos)
      << output;
  EXPECT_TRUE(sys::IsWellFormedUtf8(output)) << output;
}

// The engine's error lines reach the terminal in UTF-8: a replay of "\xd6dland" that cannot
// be written (its folder is a file) is named by the level's letters, each once, neither as
// the game's one-byte text nor turned into UTF-8 twice.
TEST_F(EngineProcess, AnErrorLineNamesALevelBeyondAsciiInUtf8) {
  harness.WriteConfiguration("LogGameReplayData=1\n");
  testing_support::TempDir dir;
  const std::string folder = dir / "levels";
  std::filesystem::copy(std::string(VORLEN_DEMO_FOLDER), folder, std::filesystem::copy_options::recursive);
  std::filesystem::rename(folder + "/demo.tsc", folder + "/\xc3\x96" "dland.tsc");
  std::filesystem::remove_all(harness.UserDataFolder() + "/replays");
  testing_support::WriteFile(harness.UserDataFolder() + "/replays", "not a folder");
  Start(Demo(folder + "/\xc3\x96" "dland.tsc"), kScenarioWords);
  const std::string output = harness.EngineOutput();
  EXPECT_NE(output.find("This game is not recorded as a replay: "), std::string::npos) << output;
  EXPECT_NE(output.find("-\xc3\x96" "dland.rrp: "), std::string::npos) << output;
  EXPECT_TRUE(sys::IsWellFormedUtf8(output)) << output;
  EXPECT_EQ(output.find("\xc3\x83"), std::string::npos) << output;
  harness.Kill();
}

// A level whose name is too long for a replay's file name beside the date is recorded all
// the same: the name is cut between two letters so that the file's name keeps within 255
// bytes, and the replay names the level it was played on.
TEST_F(EngineProcess, ALevelWithANameTooLongForAReplaysFileIsRecordedUnderItsNameCut) {
  harness.WriteConfiguration("LogGameReplayData=1\n");
  // 240 bytes: 200 letters, then 20 accented ones of two bytes each in UTF-8.
  std::string name(200, 'a');
  for (int i = 0; i < 20; ++i) name += "\xC3\xA9";
  // The demo's files beside the engine, its index under the long name, opened by a path
  // relative to the engine's folder (a whole path would pass the header's 255 bytes).
  const std::filesystem::path demoFolder = std::filesystem::path(kDemo).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(demoFolder))
    if (entry.is_regular_file() && entry.path().extension() != ".tsc")
      std::filesystem::copy_file(entry.path(), harness.WorkFolder() + "/" + entry.path().filename().string());
  const std::string level = name + ".tsc";
  std::filesystem::copy_file(kDemo, harness.WorkFolder() + "/" + level);
  Start(Demo(level), kScenarioWords);

  std::vector<std::filesystem::path> replays;
  for (const auto& entry : std::filesystem::directory_iterator(harness.UserDataFolder() + "/replays"))
    if (entry.path().extension() == ".rrp") replays.push_back(entry.path());
  ASSERT_EQ(replays.size(), 1u) << harness.EngineOutput();
  const std::string own = replays[0].filename().string();
  // "<date>-" and ".rrp" leave 231 bytes; the 231st is the second half of a letter, so the
  // name keeps 230 and the file's name is 254 bytes long.
  EXPECT_EQ(own.size(), 254u);
  EXPECT_EQ(own.substr(19), "-" + name.substr(0, 230) + ".rrp");
  ReplayFile file;
  std::string error;
  ASSERT_TRUE(LoadReplay(replays[0].string(), file, error)) << error;
  EXPECT_EQ(file.header.scenarioPath, level);
  EXPECT_EQ(harness.EngineOutput().find("not recorded"), std::string::npos) << harness.EngineOutput();
}

// A level whose path is too long for the replay's header cannot be recorded: the engine says
// so, and the game goes on.
TEST_F(EngineProcess, ALevelWhosePathIsTooLongForAReplayIsPlayedAndTheMissingReplayIsSaid) {
  harness.WriteConfiguration("LogGameReplayData=1\n");
  const std::string folder = harness.WorkFolder() + "/" + std::string(200, 'f');
  std::filesystem::create_directory(folder);
  const std::filesystem::path demoFolder = std::filesystem::path(kDemo).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(demoFolder))
    if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
  const std::string level = folder + "/" + std::string(60, 'n') + ".tsc";
  std::filesystem::rename(folder + "/demo.tsc", level);
  Start(Demo(level), kScenarioWords);
  const std::string output = harness.EngineOutput();
  EXPECT_NE(output.find("This game is not recorded as a replay: its level's path is longer than 255 bytes"),
            std::string::npos)
      << output;
  MessageClient client;
  EXPECT_EQ(harness.Join(client, 0, keys[0], demo.files), "");
}

}  // namespace

namespace {

struct SeenUnit {
  uint32_t object = 0;
  uint32_t owner = 0;
  uint32_t objective = 0;
};

// The unit items (sub-kinds 3 and 4) of a world update message.
std::vector<SeenUnit> SeenUnits(const engine_harness::ReceivedMessage& m) {
  static const size_t lengths[] = {1, 22, 33, 63, 39, 21};
  std::vector<SeenUnit> out;
  auto u32 = [&](size_t p) {
    return m.data[p] | m.data[p + 1] << 8 | m.data[p + 2] << 16 | static_cast<uint32_t>(m.data[p + 3]) << 24;
  };
  for (size_t at = 1; at < m.data.size() && m.data[at] <= 5 && at + lengths[m.data[at]] <= m.data.size();
       at += lengths[m.data[at]]) {
    if (m.data[at] != 3 && m.data[at] != 4) continue;
    out.push_back({u32(at + 19) & 0xFFFF, u32(at + 11) >> 28, u32(at + 7) >> 26});
  }
  return out;
}

}  // namespace

TEST_F(EngineProcess, NetworkGameStartsWhenBothPlayersJoinAndACommandReachesTheUnit) {
  EngineLaunch launch = Demo();
  launch.playerMask = 0x8003;
  Start(launch, kScenarioWords);
  MessageClient first;
  ASSERT_EQ(harness.Join(first, 0, keys[0], demo.files, "anna"), "");
  // The joining player gets its information, its speed, the whole world and the roster;
  // the game still waits for the second player.
  std::vector<uint8_t> kinds;
  uint32_t unit = 0;
  for (int i = 0; i < 40; ++i) {
    auto m = harness.ReadMessage(first, 300);
    if (!m) break;
    kinds.push_back(m->kind);
    if (m->kind >= 65 && m->kind <= 68)
      for (const SeenUnit& u : SeenUnits(*m))
        if (u.owner == 0 && unit == 0) unit = u.object;
    EXPECT_NE(m->kind, 39) << "paused games do not announce a pause state before everybody is there";
  }
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds[0], 64);
  EXPECT_EQ(kinds[1], 70);
  EXPECT_TRUE(kinds[2] == 67 || kinds[2] == 68);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), 26), kinds.end());
  ASSERT_NE(unit, 0u) << "no unit of player 0 in the full update";

  MessageClient second;
  ASSERT_EQ(harness.Join(second, 1, keys[1], demo.files, "bert"), "");
  bool unpaused = false;
  for (int i = 0; i < 200 && !unpaused; ++i) {
    auto m = harness.ReadMessage(first, 300);
    if (!m) break;
    unpaused = m->kind == 39 && m->data == std::vector<uint8_t>{0};
  }
  ASSERT_TRUE(unpaused);

  constexpr uint8_t kOrder = 9;
  const std::vector<uint8_t> batch{1, 3, static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8), kOrder};
  ASSERT_TRUE(first.Send(16, batch));
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    auto m = harness.ReadMessage(first, 1000);
    if (!m) break;
    if (m->kind < 65 || m->kind > 68) continue;
    for (const SeenUnit& u : SeenUnits(*m))
      if (u.object == unit && u.objective == kOrder) seen = true;
  }
  EXPECT_TRUE(seen) << "the commanded unit's objective never reached the client";
  harness.Kill();
}

// Launches `launch` on `engine`, joins player 0 and reads the whole world the join brings
// (it comes before the roster, kind 26): whether the demo's far enemy 20 was in it. Under the
// fog player 0 cannot see it at the start.
constexpr uint32_t kFarEnemy = 20;

void SeeTheFarEnemyAtTheJoin(EngineHarness& engine, const EngineLaunch& launch, const GameFilesDescription& files,
                             bool& enemySeen) {
  ASSERT_TRUE(engine.Launch(launch));
  ASSERT_TRUE(engine.AcceptLink()) << engine.EngineOutput();
  ASSERT_FALSE(engine.ReadProgressWords().empty());
  std::vector<uint8_t> block;
  ASSERT_TRUE(engine.ReadKeyBlock(block)) << engine.EngineOutput();
  const PlayerKeyTable keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));
  MessageClient client;
  ASSERT_EQ(engine.Join(client, 0, keys[0], files, "anna"), "") << engine.EngineOutput();
  bool ownSeen = false, roster = false;
  enemySeen = false;
  for (int i = 0; i < 60 && !roster; ++i) {
    auto m = engine.ReadMessage(client, 2000);
    if (!m) break;
    roster = m->kind == 26;
    if (m->kind < 65 || m->kind > 68) continue;
    for (const SeenUnit& u : SeenUnits(*m)) {
      ownSeen = ownSeen || u.owner == 0;
      enemySeen = enemySeen || u.object == kFarEnemy;
    }
  }
  ASSERT_TRUE(roster) << engine.EngineOutput();
  EXPECT_TRUE(ownSeen);
}

// Fog of war with the configuration's EnableFogOfWar=0: a saved campaign level keeps the
// campaign's fog whichever campaign the launch names (a new run of the client names none), and
// a saved scenario follows the configuration even when the launch names a campaign.
TEST_F(EngineProcess, ASavedGamesFogOfWarFollowsTheCampaignItsFileNames) {
  struct Case {
    const char* name;
    uint16_t savedCampaign;
    int launchCampaign;
    bool fogOn;
  } cases[] = {
      {"campaign save in a new run", 0, -1, true},
      {"campaign save in the same run", 0, 0, true},
      {"scenario save in a new run", 0xFFFF, -1, false},
      {"scenario save with a campaign current", 0xFFFF, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness engine;
    engine.WriteConfiguration("EnableFogOfWar=0\n");
    std::string path, error;
    ASSERT_TRUE(WriteDemoSavedState(VORLEN_DEMO_FOLDER, engine.WorkFolder() + "/saved", 0, path, error, false, true,
                                    c.savedCampaign))
        << error;
    EngineLaunch launch = Demo(path);
    launch.campaignIndex = c.launchCampaign;
    launch.levelIndex = c.launchCampaign;
    bool enemySeen = false;
    ASSERT_NO_FATAL_FAILURE(SeeTheFarEnemyAtTheJoin(engine, launch, demo.files, enemySeen));
    EXPECT_EQ(enemySeen, !c.fogOn);
  }
}

// A campaign level played and recorded with EnableFogOfWar=0 is under the campaign's fog, and
// so is its replay watched from the menu (no campaign named) with the same key: its first
// record keeps the fog. A scenario's replay keeps no such record and follows the key.
TEST_F(EngineProcess, ACampaignLevelsReplayIsWatchedUnderTheFogItWasPlayedWith) {
  for (const int campaign : {0, -1}) {
    SCOPED_TRACE(campaign);
    EngineHarness live;
    live.WriteConfiguration("EnableFogOfWar=0\nLogGameReplayData=1\n");
    EngineLaunch played = Demo();
    played.campaignIndex = campaign;
    played.levelIndex = campaign;
    bool enemySeen = false;
    ASSERT_NO_FATAL_FAILURE(SeeTheFarEnemyAtTheJoin(live, played, demo.files, enemySeen));
    EXPECT_EQ(enemySeen, campaign < 0);
    live.Kill();
    std::vector<std::string> replays;
    for (const auto& entry : std::filesystem::directory_iterator(live.UserDataFolder() + "/replays"))
      if (entry.path().extension() == ".rrp") replays.push_back(entry.path().string());
    ASSERT_EQ(replays.size(), 1u);
    ReplayFile replay;
    std::string error;
    ASSERT_TRUE(LoadReplay(replays[0], replay, error)) << error;
    ASSERT_FALSE(replay.records.empty());
    const bool fogRecorded = replay.records[0] == ReplayRecord{0, kReplayEventFogOfWar, 0, 0, {1}};
    EXPECT_EQ(fogRecorded, campaign >= 0);

    // A watcher is shown every unit, so the playback's own sight is asked of its engine.
    testing_support::TempDir watcherData;
    Configuration configuration;
    configuration.userDataFolder = watcherData.Path();
    configuration.EnableFogOfWar = false;
    EngineCommandLine line;
    line.scenarioPath = replays[0];
    line.playerMask = 1;
    line.enginePort = 0;  // any free port: a game played by hand may hold the default one
    std::vector<int> exits;
    EngineGame watched(line, configuration, EngineClock(), [&exits](int code) { exits.push_back(code); });
    ASSERT_TRUE(watched.Ready()) << ::testing::PrintToString(exits);
    watched.StartClock();
    EXPECT_EQ(watched.PresentUpdater().IsVisible(0, kFarEnemy), campaign < 0);
  }
}

// A player who takes a timeout and then drops (its client killed or gone) does not hold the
// others paused until the timeout runs out, nor for good when its pause had no time limit:
// the game goes on as soon as the engine sees the player leave.
TEST_F(EngineProcess, APausingPlayerWhoLeavesLetsTheGameGoOn) {
  struct Case {
    int initialTimeouts;
    uint8_t timeout;  // the pause state's timeout-in-progress byte
  };
  for (const Case c : {Case{3, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.initialTimeouts);
    EngineHarness engine;
    engine.WriteConfiguration("PlayerInitialTimeouts=" + std::to_string(c.initialTimeouts) + "\n");
    EngineLaunch launch = Demo();
    launch.playerMask = 0x8003;
    ASSERT_TRUE(engine.Launch(launch));
    ASSERT_TRUE(engine.AcceptLink()) << engine.EngineOutput();
    ASSERT_EQ(engine.ReadProgressWords(), kScenarioWords) << engine.EngineOutput();
    std::vector<uint8_t> block;
    ASSERT_TRUE(engine.ReadKeyBlock(block)) << engine.EngineOutput();
    keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));
    MessageClient stays;
    ASSERT_EQ(engine.Join(stays, 0, keys[0], demo.files, "anna"), "");
    std::optional<MessageClient> leaves(std::in_place);
    ASSERT_EQ(engine.Join(*leaves, 1, keys[1], demo.files, "bert"), "");
    // Reads what `stays` is sent until `wanted`; false when the engine goes quiet first.
    auto readUntil = [&](const std::function<bool(const engine_harness::ReceivedMessage&)>& wanted) {
      for (int i = 0; i < 2000; ++i) {
        auto m = engine.ReadMessage(stays, 1000);
        if (!m) return false;
        if (wanted(*m)) return true;
      }
      return false;
    };
    ASSERT_TRUE(readUntil([](const auto& m) { return m.kind == 39 && m.data == std::vector<uint8_t>{0}; }));

    ASSERT_TRUE(leaves->Send(38, {}));
    ASSERT_TRUE(readUntil([&](const auto& m) { return m.kind == 39 && m.data == std::vector<uint8_t>{1, 1, c.timeout}; }));
    leaves.reset();
    // The roster without the leaver, and next the game going on, before any player
    // information that would still tell the game as paused.
    ASSERT_TRUE(readUntil([](const auto& m) { return m.kind == 26 && m.data == std::vector<uint8_t>{1, 0}; }));
    std::optional<engine_harness::ReceivedMessage> next;
    ASSERT_TRUE(readUntil([&](const auto& m) {
      next = m;
      return m.kind == 39 || m.kind == 64;
    }));
    EXPECT_EQ(next->kind, 39);
    EXPECT_EQ(next->data, std::vector<uint8_t>{0});
  }
}

namespace {

// The demo scenario copied into a folder of its own, with its global script replaced.
void CopyDemoWithGlobalScript(const std::string& folder, const std::string& source) {
  std::filesystem::copy(std::string(VORLEN_DEMO_FOLDER), folder, std::filesystem::copy_options::recursive);
  std::vector<uint8_t> code;
  std::string error;
  ASSERT_TRUE(content::AssembleScriptText(source, code, error)) << error;
  testing_support::WriteFile(folder + "/global.bin", code);
}

}  // namespace

TEST_F(EngineProcess, GlobalScriptEndsTheEngineWithExitCodeZero) {
  testing_support::TempDir dir;
  CopyDemoWithGlobalScript(dir / "demo", "    ext 257, 0\n");
  EngineLaunch launch = Demo(dir / "demo/demo.tsc");
  launch.playerMask = 0;  // no human players: the game runs at once
  Start(launch, kScenarioWords);
  EXPECT_EQ(harness.WaitExit(20000), ExitedWith(0)) << harness.EngineOutput();
}

TEST_F(EngineProcess, DemoGlobalScriptKeepsTheEngineRunning) {
  EngineLaunch launch = Demo();
  launch.playerMask = 0;
  Start(launch, kScenarioWords);
  EXPECT_FALSE(harness.WaitExit(1000).ended) << harness.EngineOutput();
}

namespace {

// Once, in the present at tick 5 or later: show player 0 its units 6 (kind 74) and 7 (kind
// 75) and the far enemy 20, which it cannot see; signal every client; set the time rate 1.5.
constexpr char kReachingScript[] = R"(
    ext tick, 0, r30
    ext present_tick, 0, r31
    ne r30, r31, r32
    jnz r32, done
    lt r30, 5, r32
    jnz r32, done
    ext get_var, 0, r33
    jnz r33, done
    set 0, r4
    ext set_var, 1, r34
    set 0, r1
    ext show_unit, 6
    ext show_unit_alt, 7
    ext show_unit, 20
    ext notify_all, 0
    set 1.5, r11
    ext update_clock, 0, r35
done:
    ext end, 0
)";

struct Received {
  std::vector<engine_harness::ReceivedMessage> messages;
  // Index of the first message of `kind` (or of a world update for 0), messages.size() if none.
  size_t First(uint8_t kind) const {
    for (size_t i = 0; i < messages.size(); ++i) {
      const uint8_t k = messages[i].kind;
      if (kind == 0 ? (k >= 65 && k <= 68) : k == kind) return i;
    }
    return messages.size();
  }
  size_t Count(uint8_t kind) const {
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(), [&](const auto& m) { return m.kind == kind; }));
  }
  // The view tick of the first world update at or after message i.
  std::optional<uint32_t> UpdateTickFrom(size_t i) const {
    for (; i < messages.size(); ++i)
      if (messages[i].kind >= 65 && messages[i].kind <= 68) return messages[i].parameter;
    return std::nullopt;
  }
  // The tick of the last world update before message i.
  std::optional<uint32_t> UpdateTickBefore(size_t i) const {
    for (size_t n = std::min(i, messages.size()); n-- > 0;)
      if (messages[n].kind >= 65 && messages[n].kind <= 68) return messages[n].parameter;
    return std::nullopt;
  }
  // The sub-kind of the last item about `object` in the world updates before message i.
  int LastSubKindBefore(size_t i, uint32_t object) const {
    static const size_t lengths[] = {1, 22, 33, 63, 39, 21};
    int last = -1;
    for (size_t n = 0; n < i && n < messages.size(); ++n) {
      const auto& m = messages[n];
      if (m.kind < 65 || m.kind > 68) continue;
      auto u32 = [&](size_t p) {
        return m.data[p] | m.data[p + 1] << 8 | m.data[p + 2] << 16 | static_cast<uint32_t>(m.data[p + 3]) << 24;
      };
      for (size_t at = 1; at < m.data.size() && m.data[at] <= 5 && at + lengths[m.data[at]] <= m.data.size();
           at += lengths[m.data[at]]) {
        const uint8_t sub = m.data[at];
        if ((sub == 3 || sub == 4) && (u32(at + 19) & 0xFFFF) == object) last = sub;
        if (sub == 5 && ((u32(at + 5) >> 12) & 0xFFFF) == object) last = sub;
      }
    }
    return last;
  }
};

std::vector<uint8_t> U16Bytes(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> F32Bytes(float f) {
  std::vector<uint8_t> out(4);
  std::memcpy(out.data(), &f, 4);
  return out;
}

}  // namespace

TEST_F(EngineProcess, GlobalScriptShowsUnitsToAPlayerAndSignalsAndSetsTheRateForAll) {
  testing_support::TempDir dir;
  CopyDemoWithGlobalScript(dir / "demo", kReachingScript);
  EngineLaunch launch = Demo(dir / "demo/demo.tsc");
  launch.playerMask = 0x8003;
  Start(launch, kScenarioWords);
  MessageClient first;
  MessageClient second;
  ASSERT_EQ(harness.Join(first, 0, keys[0], demo.files, "anna"), "");
  ASSERT_EQ(harness.Join(second, 1, keys[1], demo.files, "bert"), "");
  Received a;
  Received b;
  const auto rated = [](const Received& r) {
    return std::any_of(r.messages.begin(), r.messages.end(),
                       [](const auto& m) { return m.kind == 72 && m.data == F32Bytes(1.5f); });
  };
  // Read both until the script has run, then a second more.
  int after = -1;
  for (int round = 0; round < 600 && after != 0; ++round) {
    while (auto m = harness.ReadMessage(first, 5)) a.messages.push_back(*m);
    while (auto m = harness.ReadMessage(second, 5)) b.messages.push_back(*m);
    if (after < 0 && rated(a) && rated(b)) after = 50;
    if (after > 0) --after;
  }
  harness.Kill();
  ASSERT_EQ(after, 0) << "the script's rate never reached both players";

  // Each joiner is told the game's rate after its first world update.
  for (const Received* r : {&a, &b}) {
    ASSERT_LT(r->First(0), r->messages.size());
    ASSERT_LT(r->First(72), r->messages.size());
    EXPECT_LT(r->First(0), r->First(72));
    EXPECT_EQ(r->messages[r->First(72)].data, F32Bytes(1.0f));
    EXPECT_EQ(r->Count(28), 1u) << "the signal goes out once";
    EXPECT_TRUE(r->messages[r->First(28)].data.empty());
  }

  // Player 0 is shown its units with its view's tick: past the world update before the
  // message and not beyond the next one (the followed updater can take several ticks in one
  // pass); the enemy it cannot see is not shown.
  const auto withinItsUpdates = [&a](size_t i) {
    const std::optional<uint32_t> before = a.UpdateTickBefore(i), after = a.UpdateTickFrom(i);
    const uint32_t tick = a.messages[i].parameter;
    EXPECT_TRUE(before && after && *before <= tick && tick <= *after)
        << tick << " between " << before.value_or(0) << " and " << after.value_or(0);
  };
  const size_t shown = a.First(74);
  ASSERT_LT(shown, a.messages.size());
  EXPECT_EQ(a.messages[shown].data, U16Bytes(6));
  withinItsUpdates(shown);
  const size_t second75 = a.First(75);
  ASSERT_LT(second75, a.messages.size());
  EXPECT_EQ(a.messages[second75].data, U16Bytes(7));
  withinItsUpdates(second75);
  EXPECT_EQ(a.Count(74), 1u) << "unit 20 is out of sight";
  EXPECT_EQ(a.LastSubKindBefore(shown, 20), 5) << "unit 20 was in sight after all";
  EXPECT_EQ(b.Count(74) + b.Count(75), 0u);
}

namespace {

// Unit 6 (player 0's) says "ready 6" in every run from tick 3 to 59; nobody else says anything.
constexpr char kSayingUnitScript[] = R"(
    ext tick, 0, r30
    lt r30, 3, r32
    jnz r32, done
    lt r30, 60, r32
    jz r32, done
    ne r0, 6, r32
    jnz r32, done
    say "ready "
    sayi r0
done:
    ext end, 0
)";

}  // namespace

TEST_F(EngineProcess, UnitSaysATextToItsOwnerAlone) {
  testing_support::TempDir dir;
  CopyDemoWithGlobalScript(dir / "demo", "    ext end, 0\n");
  std::vector<uint8_t> code;
  std::string error;
  ASSERT_TRUE(content::AssembleScriptText(kSayingUnitScript, code, error)) << error;
  testing_support::WriteFile(dir / "demo/hunt.bin", code);  // every unit's default order
  EngineLaunch launch = Demo(dir / "demo/demo.tsc");
  launch.playerMask = 0x8003;
  Start(launch, kScenarioWords);
  MessageClient first;
  MessageClient second;
  ASSERT_EQ(harness.Join(first, 0, keys[0], demo.files, "anna"), "");
  ASSERT_EQ(harness.Join(second, 1, keys[1], demo.files, "bert"), "");
  Received a;
  Received b;
  // Read both until player 0 has heard the unit, then half a second more.
  int after = -1;
  for (int round = 0; round < 1200 && after != 0; ++round) {
    while (auto m = harness.ReadMessage(first, 5)) a.messages.push_back(*m);
    while (auto m = harness.ReadMessage(second, 5)) b.messages.push_back(*m);
    if (after < 0 && a.Count(34) > 0) after = 50;
    if (after > 0) --after;
  }
  harness.Kill();
  ASSERT_EQ(after, 0) << "the unit's text never reached its owner";

  // Each batch: the unit's number as lead word, then its texts of one run, no terminators.
  const std::vector<uint8_t> expected{6, 0, 'r', 'e', 'a', 'd', 'y', ' ', '6'};
  for (const auto& m : a.messages) {
    if (m.kind != 34) continue;
    EXPECT_EQ(m.data, expected);
  }
  EXPECT_EQ(a.Count(35), 0u);
  EXPECT_EQ(b.Count(34) + b.Count(35), 0u) << "the other player heard the unit";
}
