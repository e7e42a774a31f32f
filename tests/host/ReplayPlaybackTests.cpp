// A game recorded into its replay and played back from it: a player joins over loopback,
// unpauses, commands units, chats, pauses, travels into the past and commands a unit there,
// changes the time rate; the game built from the ".rrp" must come to the same timeline and
// write the same simulation logs as the game that was played.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "EngineHarness.h"
#include "PlayHelpers.h"
#include "SavedDemo.h"
#include "TestSupport.h"
#include "host/ClientView.h"
#include "host/EngineGame.h"
#include "host/EngineLink.h"
#include "host/GameLoader.h"
#include "host/ReplayFile.h"
#include "host/ScenarioEntryFile.h"
#include "host/SimulationLogs.h"
#include "net/MessageClient.h"
#include "sim/TimelineDump.h"
#include "sim/UnitFields.h"
#include "sys/FatalError.h"
#include "writers/ScriptAssemblyText.h"
#include "writers/TscWriter.h"

namespace {

namespace fs = std::filesystem;
using play_helpers::FakeTime;
using play_helpers::UnitOf;

const std::string kDemoFolder = VORLEN_DEMO_FOLDER;

// The demo's global script replaced by one that dumps the updater it runs in, every run.
const char kLoggingGlobalScript[] =
    "    ext write_logs, 0\n"
    "    ext end, 0\n";

// The same, ending the engine once the present reaches tick 120.
const char kLoggingAndEndingGlobalScript[] =
    "    ext write_logs, 0\n"
    "    ext present_tick, 0, r1\n"
    "    lt r1, 120, r2\n"
    "    jnz r2, rest\n"
    "    ext end_game, 0\n"
    "rest:\n"
    "    ext end, 0\n";

// The demo scenario copied into `folder`, with its global script replaced.
void CopyDemoWithGlobalScript(const std::string& folder, const char* source) {
  fs::copy(kDemoFolder, folder, fs::copy_options::recursive);
  std::vector<uint8_t> code;
  std::string error;
  ASSERT_TRUE(content::AssembleScriptText(source, code, error)) << error;
  testing_support::WriteFile(folder + "/global.bin", code);
}

// Runs the body with the process's working folder set to `folder` (the logs go there).
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// The logs with each updater's address replaced by its rank of first appearance: the
// addresses differ between two processes (and two games), the order of the updaters' lines
// does not.
std::string WithUpdaterRanks(const std::string& log) {
  std::map<std::string, int> ranks;
  std::istringstream in(log);
  std::ostringstream out;
  std::string line;
  for (bool header = true; std::getline(in, line); header = false) {
    const size_t first = line.find(',');
    const size_t second = first == std::string::npos ? first : line.find(',', first + 1);
    if (header || second == std::string::npos) {
      out << line << '\n';
      continue;
    }
    const std::string id = line.substr(first + 1, second - first - 1);
    const int rank = ranks.emplace(id, static_cast<int>(ranks.size())).first->second;
    out << line.substr(0, first + 1) << "updater" << rank << line.substr(second) << '\n';
  }
  return out.str();
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

std::vector<uint8_t> TickBytes(uint32_t tick) {
  return {static_cast<uint8_t>(tick & 0xFF), static_cast<uint8_t>((tick >> 8) & 0xFF),
          static_cast<uint8_t>((tick >> 16) & 0xFF)};
}

struct GameOutcome {
  uint32_t presentTick = 0;
  uint64_t hash = 0;
  std::string dump;
  std::string unitLog;
  std::string resourceLog;
};

struct ReplayRoundTrip : ::testing::Test {
  testing_support::TempDir dir;
  engine_harness::EngineHarness harness;  // the loopback client side and a free engine port
  Configuration configuration;
  std::string scenario;

  void SetUp() override {
    CopyDemoWithGlobalScript(dir / "demo", kLoggingGlobalScript);
    scenario = dir / "demo/demo.tsc";
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "live");
    configuration.userDataFolder = dir / "data";
    configuration.LogGameReplayData = true;
  }

  std::unique_ptr<EngineGame> Build(FakeTime& time, const std::string& path, uint16_t mask, uint16_t port) {
    EngineCommandLine line;
    line.scenarioPath = path;
    line.playerMask = mask;
    line.enginePort = port;
    line.clientPort = 0;
    auto game = std::make_unique<EngineGame>(line, configuration, time.Clock(), [](int) {});
    EXPECT_TRUE(game->Ready());
    return game;
  }

  // Both runs give the player the energy that commands in the past cost, at tick 0.
  static void GiveEnergy(EngineGame& game) {
    for (ClientView& view : game.Views()) view.energy = view.energyMaximum = 1e9;
  }

  static GameOutcome Outcome(EngineGame& game) {
    GameOutcome out;
    out.presentTick = game.Clock().presentTick;
    out.hash = sim::TimelineHash(game.World());
    out.dump = sim::DumpTimeline(game.World());
    return out;
  }

  static void ReadLogs(const std::string& folder, GameOutcome& out) {
    out.unitLog = WithUpdaterRanks(testing_support::ReadFile(folder + "/" + kUnitLogName));
    out.resourceLog = WithUpdaterRanks(testing_support::ReadFile(folder + "/" + kResourceLogName));
  }

  // The played game. Returns its outcome; `replayPath` is the replay it recorded. Without
  // `intoThePast` the view stays in the present.
  GameOutcome PlayLive(std::string& replayPath, bool intoThePast = true) {
    GameOutcome outcome;
    WorkingFolder folder(dir / "live");
    FakeTime time;
    {
      std::unique_ptr<EngineGame> owned = Build(time, scenario, 1, harness.EnginePort());
      if (!owned || !owned->Ready()) return outcome;
      EngineGame& game = *owned;
      GiveEnergy(game);
      game.StartClock();
      game.Pause();
      EXPECT_TRUE(game.Recording().IsOpen());

      auto pass = [&](uint32_t ms = 30) {
        time.now += ms;
        game.Pass();
        Drain();
      };
      auto runTicks = [&](uint32_t ticks) {
        const uint32_t goal = game.Clock().presentTick + ticks;
        for (int n = 0; n < 200000 && game.Clock().presentTick < goal; ++n) pass();
      };
      // A message sent now is taken by one of the next passes.
      auto send = [&](uint8_t kind, const std::vector<uint8_t>& data) {
        EXPECT_TRUE(client_.Send(kind, data));
        for (int n = 0; n < 3; ++n) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          pass(1);
        }
      };

      const GameFilesDescription files = game.Game().files;
      const std::string joinError = harness.JoinWhileServing(client_, 0, game.Keys()[0], files, "anna", [&] {
        time.now += 1;
        game.Pass();
      });
      EXPECT_EQ(joinError, "");
      if (!joinError.empty()) return outcome;
      for (int n = 0; n < 5; ++n) pass(1);

      send(37, {});  // unpause
      EXPECT_FALSE(game.Paused());
      runTicks(10);
      const uint32_t first = UnitOf(game.PresentUpdater(), 0);
      const uint32_t second = UnitOf(game.PresentUpdater(), 0, first);
      EXPECT_NE(first, 0u);
      EXPECT_NE(second, 0u);
      send(16, Bytes({1, 3, static_cast<int>(first & 0xFF), static_cast<int>(first >> 8), 9}));
      runTicks(10);
      send(33, Bytes({'h', 'i', 0}));
      send(38, {});  // pause (a timeout)
      for (int n = 0; n < 20; ++n) pass();
      EXPECT_TRUE(game.Paused());
      send(37, {});
      EXPECT_FALSE(game.Paused());

      // Into the past once jumping is allowed and the timeline reaches back far enough.
      runTicks(play_helpers::TicksBeforeJumpingBack(game));
      ClientView& view = game.Views()[0];
      if (intoThePast) {
        EXPECT_TRUE(view.jumpAllowed);
        const uint32_t past = play_helpers::PastJumpTick(game);
        std::vector<uint8_t> jump{1, 1};
        for (uint8_t b : TickBytes(past)) jump.push_back(b);
        jump.push_back(0);
        send(16, jump);
        EXPECT_NE(view.followed, &game.PresentUpdater());
        runTicks(2);
        send(16, Bytes({1, 3, static_cast<int>(second & 0xFF), static_cast<int>(second >> 8), 11}));
        send(16, Bytes({1, 12}));  // double speed back to the present
        for (int n = 0; n < 20000 && view.followed != &game.PresentUpdater(); ++n) pass();
        EXPECT_EQ(view.followed, &game.PresentUpdater()) << "the view never came back to the present";
      } else {
        send(16, Bytes({1, 3, static_cast<int>(second & 0xFF), static_cast<int>(second >> 8), 11}));
        runTicks(10);
      }

      // The global time rate, then quiet ticks to the end.
      send(71, Bytes({0, 0, 0, 0x40}));  // 2.0
      runTicks(20);
      send(71, Bytes({0, 0, 0x80, 0x3F}));  // 1.0
      runTicks(20);
      outcome = Outcome(game);
      replayPath = game.Recording().Path();
      client_.Close();
    }  // the game goes: its logs and its replay are closed
    ReadLogs(dir / "live", outcome);
    return outcome;
  }

  // The game built from the replay, run to the given present tick without any client.
  // `meddle` runs once, at present tick 30, to act as a live client watching the playback.
  GameOutcome PlayBack(const std::string& replayPath, uint32_t endTick, const std::string& work,
                       const std::function<void(EngineGame&)>& meddle = {}) {
    GameOutcome outcome;
    fs::create_directories(work);
    WorkingFolder folder(work);
    FakeTime time;
    configuration.LogGameReplayData = false;
    {
      std::unique_ptr<EngineGame> owned = Build(time, replayPath, 0, 0);
      if (!owned || !owned->Ready()) return outcome;
      EngineGame& game = *owned;
      EXPECT_TRUE(game.Playback());
      GiveEnergy(game);
      game.StartClock();
      bool meddled = !meddle;
      for (int n = 0; n < 400000 && game.Clock().presentTick < endTick; ++n) {
        time.now += 30;
        game.Pass();
        if (!meddled && game.Clock().presentTick == 30) {
          meddled = true;
          meddle(game);
        }
      }
      outcome = Outcome(game);
    }
    ReadLogs(work, outcome);
    return outcome;
  }


  // Reads whatever the engine sent, so its sends never stall.
  void Drain() {
    ClientMessage message;
    for (int n = 0; n < 10000 && client_.Poll(message) == MessageClient::Message; ++n) {
    }
  }

  MessageClient client_;
};

TEST_F(ReplayRoundTrip, PlaybackGivesTheSameTimelineAndLogsAsThePlayedGame) {
  std::string replayPath;
  const GameOutcome live = PlayLive(replayPath);
  ASSERT_FALSE(replayPath.empty());
  ASSERT_GT(live.presentTick, 0u);

  ReplayFile replay;
  std::string error;
  ASSERT_TRUE(LoadReplay(replayPath, replay, error)) << error;
  EXPECT_EQ(replay.header.scenarioPath, scenario);
  EXPECT_EQ(replay.header.humanPlayerMask, 1u);
  // The join, the unpauses, the commands, the chat, the pause and the time rates.
  EXPECT_GE(replay.records.size(), 10u);

  const GameOutcome played = PlayBack(replayPath, live.presentTick, dir / "play");
  ASSERT_EQ(played.presentTick, live.presentTick);
  EXPECT_FALSE(live.unitLog.empty());
  EXPECT_NE(live.unitLog.find('\n'), std::string::npos);
  EXPECT_GT(std::count(live.unitLog.begin(), live.unitLog.end(), '\n'), 100);
  EXPECT_EQ(played.hash, live.hash);
  if (played.hash != live.hash) {
    // The first line where the dumps part, to say where the runs went apart.
    std::istringstream a(live.dump), b(played.dump);
    std::string la, lb;
    for (int n = 0; std::getline(a, la) && std::getline(b, lb); ++n)
      if (la != lb) {
        ADD_FAILURE() << "dumps part at line " << n << ":\n live: " << la << "\n play: " << lb;
        break;
      }
  }
  EXPECT_TRUE(played.unitLog == live.unitLog) << "unit logs differ";
  EXPECT_TRUE(played.resourceLog == live.resourceLog) << "resource logs differ";

  // A client watching the playback cannot change the recorded game: its own command
  // batches, its resignation and its leaving are ignored.
  const GameOutcome watched = PlayBack(replayPath, live.presentTick, dir / "watched", [](EngineGame& game) {
    ServerMessage message;
    message.player = 0;
    const uint32_t unit = UnitOf(game.PresentUpdater(), 0);
    message.kind = kCommandBatchKind;
    const std::vector<uint8_t> batch{1, 3, static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8), 11};
    message.data = batch;
    game.Receive(MessageServer::Message, message);
    message.kind = kResignKind;
    message.data = {};
    game.Receive(MessageServer::Message, message);
    EXPECT_TRUE(game.Views()[0].inGame);
    game.Receive(MessageServer::Left, message);
  });
  EXPECT_EQ(watched.hash, live.hash);
  EXPECT_TRUE(watched.unitLog == live.unitLog) << "a watching client changed the replayed game";

  // Without its command batches the same replay comes to another timeline: the comparison
  // above sees what the commands did.
  ReplayFile stripped = replay;
  std::erase_if(stripped.records, [](const ReplayRecord& r) { return r.kind == kCommandBatchKind; });
  const std::string strippedPath = dir / "stripped.rrp";
  {
    ReplayWriter writer;
    ASSERT_TRUE(writer.CreateAt(strippedPath, stripped.header));
    for (const ReplayRecord& record : stripped.records) ASSERT_TRUE(writer.Append(record));
  }
  const GameOutcome uncommanded = PlayBack(strippedPath, live.presentTick, dir / "stripped");
  ASSERT_EQ(uncommanded.presentTick, live.presentTick);
  EXPECT_NE(uncommanded.hash, live.hash);
  EXPECT_FALSE(uncommanded.unitLog == live.unitLog);
}

// A game opened from a saved state records a replay that names its own copy of that saved
// state, beside it in the replays folder: the player may save over the saved game or delete
// it, and the engine still opens the replay, whose playback comes to the same timeline and
// logs as the played game.
TEST_F(ReplayRoundTrip, AGameOpenedFromASavedStatePlaysBackFromItsReplay) {
  std::string error;
  ASSERT_TRUE(WriteDemoSavedState(dir / "demo", dir / "saved", 0, scenario, error, true)) << error;
  const std::string saved = testing_support::ReadFile(scenario);
  std::string replayPath;
  const GameOutcome live = PlayLive(replayPath, false);
  ASSERT_FALSE(replayPath.empty());
  ASSERT_GT(live.presentTick, 0u);
  ReplayFile replay;
  ASSERT_TRUE(LoadReplay(replayPath, replay, error)) << error;
  const fs::path copy = fs::path(replayPath).replace_extension(".sts");
  EXPECT_EQ(replay.header.scenarioPath, copy.string());
  EXPECT_EQ(testing_support::ReadFile(copy), saved);

  // The saved game saved over (a later state of the same game), then deleted.
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "saved over");
    std::string again;
    ASSERT_TRUE(WriteDemoSavedState(dir / "demo", dir / "saved", 5000, again, error, true)) << error;
    ASSERT_NE(testing_support::ReadFile(scenario), saved);
    if (deleted) fs::remove(scenario);
    const GameOutcome played = PlayBack(replayPath, live.presentTick, dir / (deleted ? "play-deleted" : "play"));
    ASSERT_EQ(played.presentTick, live.presentTick);
    EXPECT_GT(std::count(live.unitLog.begin(), live.unitLog.end(), '\n'), 100);
    EXPECT_EQ(played.hash, live.hash);
    EXPECT_TRUE(played.unitLog == live.unitLog) << "unit logs differ";
    EXPECT_TRUE(played.resourceLog == live.resourceLog) << "resource logs differ";
  }
}

// Watching the replay of a game opened from a saved game, whose header names the copy of the
// state kept beside it under the replay's dated name, records under the game's own name: the
// Replays page lists "<date>-save.rrp" again, not a name that gathers one more date with each
// watching.
TEST_F(ReplayRoundTrip, WatchingAReplayOfASavedGameRecordsUnderTheGamesName) {
  std::string error;
  ASSERT_TRUE(WriteDemoSavedState(dir / "demo", dir / "saved", 0, scenario, error, true)) << error;
  FakeTime time;
  WorkingFolder folder(dir / "live");
  // Recordings started in the same second take "-2", "-3" ... after the name, and a watching
  // started in the same second as the recording it watches keeps that number in its name.
  const std::regex named(R"(\d{4}\.\d\d\.\d\d_\d\d\.\d\d\.\d\d-save(-\d+)*\.rrp)");
  std::string replayPath = scenario;
  for (const char* step : {"played", "watched", "watched again"}) {
    SCOPED_TRACE(step);
    std::unique_ptr<EngineGame> game = Build(time, replayPath, replayPath == scenario ? 1 : 0, 0);
    ASSERT_TRUE(game && game->Ready());
    replayPath = game->Recording().Path();
    EXPECT_TRUE(std::regex_match(fs::path(replayPath).filename().string(), named)) << replayPath;
  }
}

// --- the real engine program, on the real clock

struct StartedEngine {
  PlayerKeyTable keys{};
};

// Launches the engine, takes its link, progress words and keys.
void StartEngine(engine_harness::EngineHarness& harness, const std::string& path, uint16_t mask, StartedEngine& out) {
  engine_harness::EngineLaunch launch;
  launch.scenarioPath = path;
  launch.playerMask = mask;
  ASSERT_TRUE(harness.Launch(launch));
  ASSERT_TRUE(harness.AcceptLink()) << harness.EngineOutput();
  const std::vector<uint16_t> words = harness.ReadProgressWords();
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words.back(), ProgressLoaded) << harness.EngineOutput();
  std::vector<uint8_t> block;
  ASSERT_TRUE(harness.ReadKeyBlock(block)) << harness.EngineOutput();
  out.keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));
}

// A unit of player 0 as the scenario places it.
uint32_t FirstUnitOfPlayerZero(const LoadedGame& game) {
  const sim::WorldTimeline& world = *game.world;
  for (uint32_t object = world.FirstUnitObject(); object < world.HighWaterMark(); ++object) {
    const sim::SlotRef head = world.Head(object);
    if (head != sim::kNoSlot && sim::unit::owner.Read(world.Version(head)) == 0) return object;
  }
  return 0;
}

TEST(ReplayProcess, EngineStartedOnItsReplayWritesTheSameLogsAsThePlayedGame) {
  testing_support::TempDir dir;
  CopyDemoWithGlobalScript(dir / "demo", kLoggingAndEndingGlobalScript);
  const std::string scenario = dir / "demo/demo.tsc";
  LoadResult loaded = LoadGameFromEntryFile(scenario, LoadOptions{});
  ASSERT_TRUE(loaded.Loaded());
  const uint32_t unit = FirstUnitOfPlayerZero(*loaded.game);
  ASSERT_NE(unit, 0u);

  // The played game: a player joins, unpauses, commands a unit, pauses and unpauses; the
  // global script ends the engine at tick 120.
  engine_harness::EngineHarness live;
  live.WriteConfiguration("LogGameReplayData=1\nDefaultGlobalTimeRate=4\n");
  StartedEngine started;
  StartEngine(live, scenario, 1, started);
  if (HasFatalFailure()) return;
  MessageClient client;
  ASSERT_EQ(live.Join(client, 0, started.keys[0], loaded.game->files, "anna"), "");
  ASSERT_TRUE(client.Send(37, {}));
  const auto begun = std::chrono::steady_clock::now();
  int step = 0;
  engine_harness::ExitStatus status;
  while (!(status = live.WaitExit(20)).ended) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
    if (ms > 60000) break;
    ClientMessage message;
    while (client.Poll(message) == MessageClient::Message) {
    }
    if (step == 0 && ms > 400) {
      ++step;
      const std::vector<uint8_t> batch{1, 3, static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8), 9};
      client.Send(16, batch);
    } else if (step == 1 && ms > 800) {
      ++step;
      client.Send(38, {});
    } else if (step == 2 && ms > 1000) {
      ++step;
      client.Send(37, {});
    }
  }
  ASSERT_TRUE(status.ended) << "the global script never ended the game\n" << live.EngineOutput();
  EXPECT_EQ(status.exitCode, 0) << live.EngineOutput();
  EXPECT_EQ(step, 3) << "the game ended before every message was sent";

  std::vector<std::string> replays;
  for (const auto& entry : fs::directory_iterator(live.UserDataFolder() + "/replays"))
    if (entry.path().extension() == ".rrp") replays.push_back(entry.path().string());
  ASSERT_EQ(replays.size(), 1u);
  ReplayFile replay;
  std::string error;
  ASSERT_TRUE(LoadReplay(replays[0], replay, error)) << error;
  EXPECT_GE(replay.records.size(), 5u);  // join, unpause, command, pause, unpause

  // The engine started on the replay, without any client joining.
  engine_harness::EngineHarness play;
  play.WriteConfiguration("DefaultGlobalTimeRate=4\n");
  StartEngine(play, replays[0], 0, started);
  if (HasFatalFailure()) return;
  status = play.WaitExit(60000);
  ASSERT_TRUE(status.ended) << play.EngineOutput();
  EXPECT_EQ(status.exitCode, 0) << play.EngineOutput();

  const std::string liveLog = testing_support::ReadFile(live.WorkFolder() + "/" + kUnitLogName);
  const std::string playLog = testing_support::ReadFile(play.WorkFolder() + "/" + kUnitLogName);
  EXPECT_GT(std::count(liveLog.begin(), liveLog.end(), '\n'), 100);
  EXPECT_TRUE(WithUpdaterRanks(playLog) == WithUpdaterRanks(liveLog)) << "unit logs differ";
  EXPECT_TRUE(WithUpdaterRanks(testing_support::ReadFile(play.WorkFolder() + "/" + kResourceLogName)) ==
              WithUpdaterRanks(testing_support::ReadFile(live.WorkFolder() + "/" + kResourceLogName)))
      << "resource logs differ";
}

// A recorded game ends with its player leaving (the game goes when its client does); the
// playback stops at that tick and stays there, so the watcher is not shown a game that runs
// on for ever without its players. A recording cut short (its engine died: no leaving was
// written, or the last record is cut off) stops at its last whole record, past which
// nothing of the game is known.
TEST_F(ReplayRoundTrip, ThePlaybackStopsWhereTheRecordedGameEnded) {
  FakeTime time;
  std::string replayPath;
  uint32_t endTick = 0;
  {
    WorkingFolder folder(dir / "live");
    std::unique_ptr<EngineGame> game = Build(time, scenario, 1, harness.EnginePort());
    ASSERT_TRUE(game && game->Ready());
    game->StartClock();
    game->Pause();
    const GameFilesDescription files = game->Game().files;
    ASSERT_EQ(harness.JoinWhileServing(client_, 0, game->Keys()[0], files, "anna", [&] {
      time.now += 1;
      game->Pass();
    }), "");
    ASSERT_TRUE(client_.Send(37, {}));
    bool chatted = false;
    for (int n = 0; n < 20000 && game->Clock().presentTick < 40; ++n) {
      time.now += 30;
      game->Pass();
      Drain();
      if (!chatted && game->Clock().presentTick >= 20) chatted = client_.Send(33, Bytes({'h', 'i', 0}));
    }
    ASSERT_FALSE(game->Paused());
    endTick = game->Clock().presentTick;
    replayPath = game->Recording().Path();
  }  // the game goes with its player still joined
  ReplayFile replay;
  std::string error;
  ASSERT_TRUE(LoadReplay(replayPath, replay, error)) << error;
  ASSERT_GE(replay.records.size(), 2u);
  EXPECT_EQ(replay.records.back().event, kReplayEventLeft);
  EXPECT_EQ(replay.records.back().player, 0u);
  EXPECT_EQ(replay.records.back().tick, endTick);
  const ReplayRecord& chat = replay.records[replay.records.size() - 2];
  ASSERT_EQ(chat.kind, 33);
  ASSERT_GE(chat.tick, 20u);
  ASSERT_LT(chat.tick, endTick);

  // The same file as a dead engine leaves it: without the leaving, or with it cut short.
  const std::vector<uint8_t> whole = testing_support::ReadBytes(replayPath);
  ASSERT_GT(whole.size(), kReplayRecordHeadSize);
  const std::string withoutLeaving = dir / "live/without-leaving.rrp";
  const std::string leavingCut = dir / "live/leaving-cut.rrp";
  testing_support::WriteFile(withoutLeaving, std::vector<uint8_t>(whole.begin(), whole.end() - kReplayRecordHeadSize));
  testing_support::WriteFile(leavingCut, std::vector<uint8_t>(whole.begin(), whole.end() - 5));

  configuration.LogGameReplayData = false;
  WorkingFolder folder(dir / "live");
  struct Case {
    std::string path;
    uint32_t end;  // the tick of the last whole record
  };
  for (const Case& c : {Case{replayPath, endTick}, Case{withoutLeaving, chat.tick}, Case{leavingCut, chat.tick}}) {
    // Watched without a pause, and paused by the watcher at the very tick of the end: either
    // way the end pauses the game as nobody's pause, the mark of the end for the watcher.
    for (const bool watcherPauses : {false, true}) {
      SCOPED_TRACE(c.path + (watcherPauses ? ": the watcher pauses at the end's tick" : ": watched on"));
      std::unique_ptr<EngineGame> playback = Build(time, c.path, 0, 0);
      ASSERT_TRUE(playback && playback->Ready());
      playback->StartClock();
      ServerMessage watcher;
      watcher.player = 0;
      playback->Receive(MessageServer::Joined, watcher);  // the watcher comes, as a client's does
      for (int n = 0; n < 20000 && !playback->PlaybackEnded() && playback->Clock().presentTick <= c.end + 20; ++n) {
        time.now += 30;
        playback->Pass();
        if (watcherPauses && playback->Clock().presentTick == c.end && !playback->Paused()) {
          watcher.kind = 38;
          playback->Receive(MessageServer::Message, watcher);
          ASSERT_TRUE(playback->Paused());
        }
      }
      ASSERT_TRUE(playback->PlaybackEnded()) << "present " << playback->Clock().presentTick << ", end " << c.end;
      EXPECT_TRUE(playback->Paused());
      EXPECT_EQ(playback->Timeouts().pausingPlayer, 255);
      EXPECT_GE(playback->Clock().presentTick, c.end);
      EXPECT_LE(playback->Clock().presentTick, c.end + 1);
      // A watcher's Resume does not run the ended game on.
      watcher.kind = 37;
      playback->Receive(MessageServer::Message, watcher);
      EXPECT_TRUE(playback->Paused());
    }
  }
}

// A save request in a recorded game saved that game when it was made. Played back, it must
// not write the file again: that would put the playback's state over the player's save (or
// over a later one under its name) with nobody asking, at start-up (a save made before the
// first Resume comes back while the playback still waits, paused) or wherever the watcher has
// paused at its tick. The watcher's own save still saves.
TEST_F(ReplayRoundTrip, APlaybackNeverWritesTheRecordedSavesAgain) {
  FakeTime time;
  std::string replayPath;
  std::string atStart, inTheMiddle;
  uint32_t middleTick = 0;
  {
    WorkingFolder folder(dir / "live");
    std::unique_ptr<EngineGame> game = Build(time, scenario, 1, 0);
    ASSERT_TRUE(game && game->Ready());
    game->StartClock();
    game->Pause();
    atStart = game->ProfilesFolder() + "/at-start.sts";
    inTheMiddle = game->ProfilesFolder() + "/in-the-middle.sts";
    ServerMessage player;
    player.player = 0;
    game->Receive(MessageServer::Joined, player);
    auto send = [&](uint8_t kind, const std::string& path) {
      std::vector<uint8_t> body(path.begin(), path.end());
      if (!path.empty()) body.push_back(0);
      player.kind = kind;
      player.data = body;
      game->Receive(MessageServer::Message, player);
    };
    send(40, atStart);  // saved before the first Resume
    send(37, "");
    for (int n = 0; n < 20000 && game->Clock().presentTick < 20; ++n) {
      time.now += 30;
      game->Pass();
    }
    send(38, "");
    middleTick = game->Clock().presentTick;
    send(40, inTheMiddle);
    send(37, "");
    for (int n = 0; n < 20000 && game->Clock().presentTick < 30; ++n) {
      time.now += 30;
      game->Pass();
    }
    replayPath = game->Recording().Path();
  }
  for (const std::string& saved : {atStart, inTheMiddle}) {
    ASSERT_TRUE(fs::exists(saved)) << saved;
    fs::remove(saved);
  }

  configuration.LogGameReplayData = false;
  WorkingFolder folder(dir / "live");
  std::unique_ptr<EngineGame> playback = Build(time, replayPath, 0, 0);
  ASSERT_TRUE(playback && playback->Ready());
  playback->StartClock();
  playback->Pause();  // as the engine starts a game with human players
  ServerMessage watcher;
  watcher.player = 0;
  playback->Receive(MessageServer::Joined, watcher);
  const std::string watchersOwn = playback->ProfilesFolder() + "/watchers-own.sts";
  bool watcherSaved = false;
  for (int n = 0; n < 20000 && !playback->PlaybackEnded(); ++n) {
    time.now += 30;
    playback->Pass();
    if (!watcherSaved && playback->Clock().presentTick == middleTick) {
      watcherSaved = true;
      watcher.kind = 38;
      playback->Receive(MessageServer::Message, watcher);
      ASSERT_TRUE(playback->Paused());
      EXPECT_FALSE(fs::exists(atStart)) << "saved again at start-up";
      std::vector<uint8_t> body(watchersOwn.begin(), watchersOwn.end());
      body.push_back(0);
      watcher.kind = 40;
      watcher.data = body;
      playback->Receive(MessageServer::Message, watcher);
      watcher.data = {};
      playback->Pass();  // the recorded save of this tick comes in while the watcher's pause holds
      watcher.kind = 37;
      playback->Receive(MessageServer::Message, watcher);
    }
  }
  ASSERT_TRUE(watcherSaved);
  ASSERT_TRUE(playback->PlaybackEnded());
  EXPECT_TRUE(fs::exists(watchersOwn));
  EXPECT_FALSE(fs::exists(atStart));
  EXPECT_FALSE(fs::exists(inTheMiddle));
}

// A replay keeps beside it the entry file of the level it was recorded on. Edited in the
// level editor since (a file changed, the entry file written anew), the level is another
// board: the engine refuses the replay, and says why, instead of playing the recorded orders
// on it. The level as it was still plays, and a replay of the playback keeps the level too.
TEST_F(ReplayRoundTrip, AReplayOfALevelEditedSinceItWasRecordedIsRefused) {
  FakeTime time;
  std::string replayPath;
  {
    WorkingFolder folder(dir / "live");
    std::unique_ptr<EngineGame> game = Build(time, scenario, 1, harness.EnginePort());
    ASSERT_TRUE(game && game->Ready());
    replayPath = game->Recording().Path();
  }
  ASSERT_FALSE(replayPath.empty());
  const std::string recordedOn = testing_support::ReadFile(scenario);
  EXPECT_EQ(KeptLevelIndexPath(replayPath), fs::path(replayPath).replace_extension(".tsc").string());
  EXPECT_EQ(testing_support::ReadFile(KeptLevelIndexPath(replayPath)), recordedOn);

  WorkingFolder folder(dir / "live");
  std::string playbackReplay;
  {
    std::unique_ptr<EngineGame> playback = Build(time, replayPath, 0, 0);
    ASSERT_TRUE(playback && playback->Ready());
    EXPECT_TRUE(playback->Playback());
    playbackReplay = playback->Recording().Path();
  }
  ASSERT_FALSE(playbackReplay.empty());
  EXPECT_EQ(testing_support::ReadFile(KeptLevelIndexPath(playbackReplay)), recordedOn);

  GameFilesDescription files;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile(scenario, files, error)) << error;
  std::array<std::string, 6> names;
  for (size_t slot = 0; slot < names.size(); ++slot) names[slot] = files.entries[slot].name;
  const std::string settings = dir / "demo/" + files.entries[GameFilesDescription::ScenarioSettingsFile].name;
  std::string bytes = testing_support::ReadFile(settings);
  bytes.back() = static_cast<char>(bytes.back() ^ 1);
  testing_support::WriteFile(settings, bytes);
  ASSERT_TRUE(content::WriteTscFile(scenario, names));
  ASSERT_NE(testing_support::ReadFile(scenario), recordedOn);

  configuration.LogGameReplayData = false;
  for (const std::string& replay : {replayPath, playbackReplay}) {
    SCOPED_TRACE(replay);
    std::vector<std::string> reports;
    const sys::FatalReporter before = sys::SetFatalReporter(
        [&reports](const std::string& title, const std::string& text) { reports.push_back(title + ": " + text); });
    int exitCode = -1;
    EngineCommandLine line;
    line.scenarioPath = replay;
    line.clientPort = 0;
    line.enginePort = 0;
    EngineGame refused(line, configuration, time.Clock(), [&exitCode](int code) { exitCode = code; });
    sys::SetFatalReporter(before);
    EXPECT_FALSE(refused.Ready());
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Error Loading Scenario: " + replay + ": its level demo.tsc has changed since it was recorded");
  }
}

// True once the engine tells `client` that the game runs (a pause state of 0), within the
// liveness limit.
bool TheGameRuns(engine_harness::EngineHarness& engine, MessageClient& client) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
  while (std::chrono::steady_clock::now() < end) {
    const std::optional<engine_harness::ReceivedMessage> message = engine.ReadMessage(client, 1000);
    if (message && message->kind == client_kind::kPauseState && !message->data.empty() && message->data[0] == 0)
      return true;
  }
  return false;
}

// The client launches a replay for its player: the engine starts paused and waits for the
// watcher, who joins only once the client has loaded. The recorded unpause (tick 0) must
// still start the playback then.
TEST(ReplayProcess, AWatcherWhoJoinsLateSeesThePlaybackRun) {
  const std::string scenario = kDemoFolder + "/demo.tsc";
  LoadResult loaded = LoadGameFromEntryFile(scenario, LoadOptions{});
  ASSERT_TRUE(loaded.Loaded());

  engine_harness::EngineHarness live;
  live.WriteConfiguration("LogGameReplayData=1\n");
  StartedEngine started;
  StartEngine(live, scenario, 1, started);
  if (HasFatalFailure()) return;
  MessageClient client;
  ASSERT_EQ(live.Join(client, 0, started.keys[0], loaded.game->files, "anna"), "");
  ASSERT_TRUE(client.Send(37, {}));
  // The engine records the unpause before it tells the players the game runs.
  ASSERT_TRUE(TheGameRuns(live, client)) << "the live game stayed paused\n" << live.EngineOutput();
  live.Kill();
  std::vector<std::string> replays;
  for (const auto& entry : fs::directory_iterator(live.UserDataFolder() + "/replays"))
    if (entry.path().extension() == ".rrp") replays.push_back(entry.path().string());
  ASSERT_EQ(replays.size(), 1u);

  engine_harness::EngineHarness play;
  StartEngine(play, replays[0], 1, started);
  if (HasFatalFailure()) return;
  // Many passes go by before the watcher comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  MessageClient watcher;
  ASSERT_EQ(play.Join(watcher, 0, started.keys[0], loaded.game->files, "watcher"), "") << play.EngineOutput();
  EXPECT_TRUE(TheGameRuns(play, watcher)) << "the playback stayed paused\n" << play.EngineOutput();
  play.Kill();
}

}  // namespace

namespace {

// A game saved while it ran at a time rate of 2 or 0.5, loaded and played on at that rate with
// orders, pauses and uneven frames, plays back from its replay (watched at the normal rate)
// to the same timeline: the saved state's clock resumes at a present of its own, and the
// recorded orders come back at the very ticks they were given.
TEST_F(ReplayRoundTrip, AGameLoadedFromAStateSavedAtAnotherRatePlaysBackTheSame) {
  for (const float rate : {2.0f, 0.5f}) {
    SCOPED_TRACE(rate);
    configuration.DefaultGlobalTimeRate = rate;
    configuration.LogGameReplayData = true;
    FakeTime time;
    const std::string suffix = rate > 1.0f ? "-fast" : "-slow";
    ServerMessage player;
    player.player = 0;
    const auto receive = [&](EngineGame& game, uint8_t kind, std::vector<uint8_t> data = {}) {
      player.kind = kind;
      player.data = std::move(data);
      game.Receive(MessageServer::Message, player);
    };
    const auto run = [&](EngineGame& game, uint32_t ticks, uint32_t ms) {
      const uint32_t goal = game.Clock().presentTick + ticks;
      for (int n = 0; n < 200000 && game.Clock().presentTick < goal; ++n) {
        time.now += ms;
        game.Pass();
      }
    };
    const auto join = [&](EngineGame& game) {
      game.StartClock();
      game.Pause();
      player.data = {};
      game.Receive(MessageServer::Joined, player);
      receive(game, 37);
    };

    // Saved a while into the game, paused as a save asks.
    std::string savePath;
    {
      fs::create_directories(dir / ("saving" + suffix));
      WorkingFolder folder(dir / ("saving" + suffix));
      std::unique_ptr<EngineGame> game = Build(time, scenario, 1, 0);
      ASSERT_TRUE(game && game->Ready());
      join(*game);
      run(*game, 37, 30);
      receive(*game, 38);
      const std::string name = "at-rate.sts";
      std::vector<uint8_t> body(name.begin(), name.end());
      body.push_back(0);
      receive(*game, 40, body);
      savePath = game->LastSavePath();
    }
    ASSERT_FALSE(savePath.empty());

    GameOutcome live;
    std::string replayPath;
    const std::string liveFolder = dir / ("live" + suffix);
    fs::create_directories(liveFolder);
    {
      WorkingFolder folder(liveFolder);
      std::unique_ptr<EngineGame> game = Build(time, savePath, 1, 0);
      ASSERT_TRUE(game && game->Ready());
      GiveEnergy(*game);
      join(*game);
      const uint32_t unit = UnitOf(game->PresentUpdater(), 0);
      ASSERT_NE(unit, 0u);
      for (int i = 0; i < 6; ++i) {
        run(*game, 3, 17 + i * 7);  // frames shorter and longer than a tick
        receive(*game, 16, Bytes({1, 3, static_cast<int>(unit & 0xFF), static_cast<int>(unit >> 8), 9 + i % 3}));
        receive(*game, 38);
        for (int n = 0; n < 5; ++n) {
          time.now += 30;
          game->Pass();
        }
        receive(*game, 37);
      }
      run(*game, 30, 30);
      live = Outcome(*game);
      replayPath = game->Recording().Path();
    }
    ReadLogs(liveFolder, live);
    configuration.DefaultGlobalTimeRate = 1.0f;
    const GameOutcome played = PlayBack(replayPath, live.presentTick, dir / ("play" + suffix));
    EXPECT_GT(std::count(live.unitLog.begin(), live.unitLog.end(), '\n'), 100);
    EXPECT_EQ(played.presentTick, live.presentTick);
    EXPECT_EQ(played.hash, live.hash);
    EXPECT_TRUE(played.unitLog == live.unitLog) << "unit logs differ";
  }
}

}  // namespace
