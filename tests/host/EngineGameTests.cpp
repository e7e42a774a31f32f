// The engine's game in this process on the demo scenario, with an injected clock and sleep:
// the tick period and sleeps, a rate change without a jump, waiting for the human players,
// energy paid while paused told at once, the timeline window, a missing tile set and the
// autosave name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineHarness.h"
#include "NonLoopbackAddress.h"
#include "PlayHelpers.h"
#include "SavedDemo.h"
#include "bytes/ByteReader.h"
#include "TestSupport.h"
#include "host/ClientView.h"
#include "host/EngineGame.h"
#include "sim/UnitFields.h"
#include "sys/FatalError.h"

namespace {

using play_helpers::FakeTime;
using testing_support::NonLoopbackAddress;

const std::string kDemoFolder = VORLEN_DEMO_FOLDER;

struct GameFixture : ::testing::Test {
  testing_support::TempDir data;
  FakeTime time;
  std::vector<int> exits;
  Configuration configuration;

  std::unique_ptr<EngineGame> Make(uint16_t mask = 0, const std::string& path = kDemoFolder + "/demo.tsc",
                                   std::optional<std::string> profile = {}, uint16_t enginePort = 0,
                                   bool restart = false) {
    configuration.userDataFolder = data.Path();
    EngineCommandLine line;
    line.scenarioPath = path;
    line.playerMask = mask;
    line.enginePort = enginePort;
    line.clientPort = 0;
    line.profileName = profile;
    line.restart = restart;
    return std::make_unique<EngineGame>(line, configuration, time.Clock(), [this](int code) { exits.push_back(code); });
  }
};

TEST_F(GameFixture, ClockRateTwentyGivesFiftyMsPeriodAndItsSleeps) {
  auto game = Make();
  ASSERT_TRUE(game->Ready());
  game->Clock().clockRate = 20;
  game->StartClock();
  EXPECT_EQ(game->Clock().TickPeriod(), 50u);
  time.sleeps.clear();
  game->Pass();  // nothing due: half a tick
  ASSERT_EQ(time.sleeps.size(), 1u);
  EXPECT_EQ(time.sleeps[0], 25u);
  game->Pause();
  time.sleeps.clear();
  game->Pass();
  ASSERT_EQ(time.sleeps.size(), 1u);
  EXPECT_EQ(time.sleeps[0], 50u);
  EXPECT_EQ(game->Clock().presentTick, 0u);  // a paused clock never makes a tick due
}

TEST_F(GameFixture, RateChangeAtTickOneHundredContinuesWithoutAJump) {
  auto game = Make();
  ASSERT_TRUE(game->Ready());
  game->Clock().clockRate = 20;
  game->StartClock();
  time.now += 5000;
  EXPECT_EQ(game->Clock().ClockTick(), 100u);
  ASSERT_TRUE(game->Clock().UpdateClock(2.0));
  EXPECT_EQ(game->Clock().ClockTick(), 100u);
  time.now += 50;
  EXPECT_EQ(game->Clock().ClockTick(), 102u);
  // The present follows one tick per pass, never in a burst.
  for (uint32_t pass = 1; pass <= 5; ++pass) {
    game->Pass();
    EXPECT_EQ(game->Clock().presentTick, pass);
  }
}

TEST_F(GameFixture, StaysPausedUntilItsHumanPlayersJoined) {
  engine_harness::EngineHarness harness;
  configuration.LogGameReplayData = true;
  auto game = Make(1, kDemoFolder + "/demo.tsc", {}, harness.EnginePort());
  ASSERT_TRUE(game->Ready());
  game->StartClock();
  game->Pause();
  for (int pass = 0; pass < 5; ++pass) game->Pass();
  EXPECT_TRUE(game->Paused());
  EXPECT_TRUE(game->WaitingForPlayers());

  MessageClient client;
  const GameFilesDescription files = game->Game().files;
  ASSERT_EQ(harness.JoinWhileServing(client, 0, game->Keys()[0], files, "", [&] { game->Pass(); }), "");
  for (int pass = 0; pass < 50 && game->WaitingForPlayers(); ++pass) {
    game->Pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // An empty name counts as joined: the game does not wait for ever. A game of one human
  // player stays paused until its client asks to go on.
  EXPECT_EQ(game->JoinedMask() & 1u, 1u);
  EXPECT_FALSE(game->WaitingForPlayers());
  EXPECT_TRUE(game->Paused());
  ASSERT_TRUE(client.Send(37, {}));
  client.Flush();
  for (int pass = 0; pass < 200 && game->Paused(); ++pass) {
    game->Pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(game->Paused());

  // The join went into the replay being recorded, behind its header.
  ASSERT_TRUE(game->Recording().IsOpen());
  ReplayFile replay;
  std::string replayError;
  ASSERT_TRUE(LoadReplay(game->Recording().Path(), replay, replayError)) << replayError;
  EXPECT_EQ(replay.header.scenarioPath, game->Game().files.path);
  EXPECT_EQ(replay.header.humanPlayerMask, 1u);
  EXPECT_EQ(replay.header.randomSeed, game->RandomSeed());
  // The join, then the unpause request.
  ASSERT_EQ(replay.records.size(), 2u);
  EXPECT_EQ(replay.records[0].event, kReplayEventJoined);
  EXPECT_EQ(replay.records[0].player, 0u);
  EXPECT_EQ(replay.records[1].kind, 37u);
}

// A command in the past given while the game is paused (no timeout running) pays its energy,
// and the player hears of it at once: the periodic player information waits on the game's
// clock, which stands still while the game is paused.
TEST_F(GameFixture, EnergyPaidWhilePausedIsToldAtOnce) {
  engine_harness::EngineHarness harness;
  configuration.PlayerInitialTimeouts = 0;
  auto game = Make(1, kDemoFolder + "/demo.tsc", {}, harness.EnginePort());
  ASSERT_TRUE(game->Ready());
  game->StartClock();
  MessageClient client;
  ASSERT_EQ(harness.JoinWhileServing(client, 0, game->Keys()[0], game->Game().files, "", [&] { game->Pass(); }), "");
  const uint32_t period = std::max<uint32_t>(game->Clock().TickPeriod(), 1);
  // Passes with the clock moving on; each in a few milliseconds of real time for the socket.
  auto passUntil = [&](const std::function<bool()>& done) {
    for (int pass = 0; pass < 20000 && !done(); ++pass) {
      time.now += period;
      game->Pass();
      if (pass % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  ASSERT_TRUE(passUntil([&] { return !game->WaitingForPlayers(); }));
  ASSERT_TRUE(client.Send(37, {}));  // run
  client.Flush();
  ClientView& view = game->Views()[0];
  sim::Updater& present = game->PresentUpdater();
  const uint32_t back = play_helpers::PastDistance(game->World()) * 2;
  ASSERT_TRUE(passUntil([&] { return !game->Paused() && present.TargetTick() > 2 * back && view.jumpAllowed; }));
  ASSERT_TRUE(client.Send(38, {}));  // pause
  client.Flush();
  ASSERT_TRUE(passUntil([&] { return game->Paused(); }));
  const uint32_t goal = present.TargetTick() - back;
  const std::vector<uint8_t> jump = {1, 1, static_cast<uint8_t>(goal), static_cast<uint8_t>(goal >> 8),
                                     static_cast<uint8_t>(goal >> 16), static_cast<uint8_t>(goal >> 24)};
  ASSERT_TRUE(client.Send(16, jump));
  client.Flush();
  ASSERT_TRUE(passUntil([&] { return view.followed != &present && view.followed->TargetTick() + back / 2 < present.TargetTick(); }));
  const uint32_t unit = play_helpers::UnitOf(*view.followed, 0);
  ASSERT_NE(unit, 0u);
  // What the jump sent, and nothing the clock would send while paused.
  for (int pass = 0; pass < 50; ++pass) time.now += period, game->Pass();
  while (harness.ReadMessage(client, 50)) {
  }

  const double before = view.energy;
  const std::vector<uint8_t> order = {1, 3, static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8), 2};
  ASSERT_TRUE(client.Send(16, order));
  client.Flush();
  ASSERT_TRUE(passUntil([&] { return view.energy < before; })) << "the command in the past was not paid";
  EXPECT_TRUE(game->Paused());
  std::optional<double> told;
  while (auto m = harness.ReadMessage(client, 500)) {
    if (m->kind != client_kind::kPlayerInformation || m->data.size() < 9) continue;
    ByteReader in(m->data);
    in.U8();
    told = in.F64();
  }
  ASSERT_TRUE(told.has_value()) << "no player information while paused";
  EXPECT_EQ(*told, view.energy);
}

TEST_F(GameFixture, OnlyANetworkGameOpensItsServerBeyondLoopback) {
  std::optional<std::string> address = NonLoopbackAddress();
  if (!address) GTEST_SKIP() << "no non-loopback IPv4 address";
  for (uint16_t mask : {uint16_t{1}, uint16_t{0x8001}}) {
    auto game = Make(mask);
    ASSERT_TRUE(game->Ready());
    TcpConnection viaLoopback, viaNetwork;
    EXPECT_TRUE(TcpConnect(viaLoopback, "127.0.0.1", game->Server().Port(), false));
    EXPECT_EQ(TcpConnect(viaNetwork, *address, game->Server().Port(), false), mask == 0x8001) << *address;
  }
}

TEST_F(GameFixture, TimelineWindowFollowsThePresent) {
  auto game = Make();
  ASSERT_TRUE(game->Ready());
  game->StartClock();
  sim::WorldTimeline& world = game->World();
  const uint32_t horizon = world.Horizon();
  const uint32_t goal = horizon + world.Period() + world.Window() + 20;
  const uint32_t period = game->Clock().TickPeriod();
  // Every history sample carries a mark that only the window's clearing removes at once.
  for (sim::PlayerHistory& history : world.PlayerHistories())
    for (sim::HistorySample& sample : history.samples) sample.changed = 0;
  bool sawTrim = false;
  for (int pass = 0; pass < 400000 && game->PresentUpdater().TargetTick() <= goal; ++pass) {
    time.now += period == 0 ? 1 : period;
    game->Pass();
    sawTrim = sawTrim || game->LastTrimStart() != 0;
    for (sim::Updater* extra : game->ExtraUpdaters())
      ASSERT_LE(extra->TargetTick(), world.Start() + world.Period());
  }
  ASSERT_GT(game->PresentUpdater().TargetTick(), goal);
  EXPECT_EQ(world.Start(), game->PresentUpdater().TargetTick() - horizon);
  EXPECT_TRUE(sawTrim);
  EXPECT_GT(game->LastTrimStart() + world.Window(), world.Start());
  // Over the run the window passed more than a whole period: every sample began again.
  for (const sim::PlayerHistory& history : world.PlayerHistories())
    for (const sim::HistorySample& sample : history.samples) EXPECT_EQ(sample.changed, 1);
  EXPECT_TRUE(exits.empty());
}

TEST_F(GameFixture, MissingTileSetIsReportedAndEndsWithExitCodeZero) {
  testing_support::TempDir copy;
  std::filesystem::copy(kDemoFolder, copy.Path(), std::filesystem::copy_options::recursive);
  for (const auto& entry : std::filesystem::directory_iterator(copy.Path()))
    if (entry.path().extension() == ".til") std::filesystem::remove(entry.path());
  std::vector<std::string> titles;
  auto previous = sys::SetFatalReporter([&](const std::string& title, const std::string&) { titles.push_back(title); });
  auto game = Make(0, copy.Path() + "/demo.tsc");
  sys::SetFatalReporter(previous);
  EXPECT_FALSE(game->Ready());
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(titles, std::vector<std::string>{"Error Loading Scenario"});
}

TEST_F(GameFixture, UnreadableFilesEndWithExitCodeOne) {
  testing_support::TempDir dir;
  const std::string savedState = dir.Path() + "/a.sts";
  testing_support::WriteFile(savedState, std::string("CSTS\0", 5));
  for (const std::string& path : {dir.Path() + "/none.tsc", savedState}) {
    exits.clear();
    auto game = Make(0, path);
    EXPECT_FALSE(game->Ready()) << path;
    EXPECT_EQ(exits, std::vector<int>{1}) << path;
  }
}

TEST_F(GameFixture, SavedStateResumesFromItsElapsedTime) {
  testing_support::TempDir folder;
  std::string path, error;
  ASSERT_TRUE(WriteDemoSavedState(kDemoFolder, folder.Path(), 5000, path, error)) << error;
  auto game = Make(0, path);
  ASSERT_TRUE(game->Ready()) << (exits.empty() ? -1 : exits[0]);
  ASSERT_TRUE(game->SavedState().has_value());
  EXPECT_EQ(game->RandomSeed(), 77u);
  game->StartClock();
  EXPECT_EQ(game->Clock().presentTick, game->Game().clockRate * 5000u / 1000u);
  EXPECT_EQ(game->Clock().Elapsed(), 5000u);

  // A body cut short is refused as a whole.
  std::vector<uint8_t> bytes = testing_support::ReadBytes(path);
  bytes.resize(bytes.size() - 100);
  testing_support::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  exits.clear();
  auto cut = Make(0, path);
  EXPECT_FALSE(cut->Ready());
  EXPECT_EQ(exits, std::vector<int>{1});
}

// A saved game whose player was already out of it (a player who lost before the save) tells
// the player so on joining the loaded game, before anything the game says later: otherwise
// the scenario's end signal, sent once one side is left, shows that player "Victory!". A
// player still in the game hears nothing of the kind.
TEST_F(GameFixture, APlayerOutOfTheSavedGameIsToldSoOnJoiningIt) {
  for (const bool inGame : {false, true}) {
    SCOPED_TRACE(inGame ? "in the game" : "out of the game");
    testing_support::TempDir folder;
    std::string path, error;
    ASSERT_TRUE(WriteDemoSavedState(kDemoFolder, folder.Path(), 0, path, error, false, inGame)) << error;
    engine_harness::EngineHarness harness;
    auto game = Make(1, path, {}, harness.EnginePort());
    ASSERT_TRUE(game->Ready());
    ASSERT_EQ(game->Views()[0].inGame, inGame);
    game->StartClock();
    MessageClient client;
    const GameFilesDescription files = game->Game().files;
    ASSERT_EQ(harness.JoinWhileServing(client, 0, game->Keys()[0], files, "anna", [&] { game->Pass(); }), "");
    // The game's answer to Resume comes after everything the join brought.
    ASSERT_TRUE(client.Send(37, {}));
    bool removed = false;
    bool resumed = false;
    for (int n = 0; n < 2000 && !resumed; ++n) {
      time.now += 30;
      game->Pass();
      while (std::optional<engine_harness::ReceivedMessage> message = harness.ReadMessage(client, 0)) {
        if (message->kind == client_kind::kPlayerRemoved && message->data == std::vector<uint8_t>{0}) removed = true;
        if (message->kind == client_kind::kPauseState && message->data == std::vector<uint8_t>{0}) resumed = true;
      }
    }
    ASSERT_TRUE(resumed);
    EXPECT_EQ(removed, !inGame);
  }
}

// Passes with the clock moving 30 ms each, until the present tick reaches `goal`.
void RunUntil(EngineGame& game, FakeTime& time, uint32_t goal) {
  for (int pass = 0; pass < 100000 && game.Clock().presentTick < goal; ++pass) {
    time.now += 30;
    game.Pass();
  }
}

TEST_F(GameFixture, ReplayedJoinsTakeTheirRecordedNames) {
  const std::string path = data.Path() + "/names.rrp";
  const std::string longName(70, 'b');
  {
    ReplayWriter writer;
    ASSERT_TRUE(writer.CreateAt(path, ReplayHeader{kDemoFolder + "/demo.tsc", 42, 3}));
    ASSERT_TRUE(writer.Append(ReplayRecord{0, kReplayEventJoined, 0, 0, {'a', 'n', 'n', 'a'}}));
    ASSERT_TRUE(writer.Append(ReplayRecord{0, kReplayEventJoined, 0, 1, {longName.begin(), longName.end()}}));
  }
  auto game = Make(0, path);
  ASSERT_TRUE(game->Ready());
  ASSERT_TRUE(game->Playback());
  game->StartClock();
  game->Pass();
  EXPECT_EQ(game->JoinedMask(), 3u);
  EXPECT_EQ(game->Views()[0].name, "anna");
  EXPECT_EQ(game->Views()[1].name, longName.substr(0, 63));
}

using play_helpers::UnitOf;

// The tick of the first version of `object` that carries `order` as its objective; none: 0.
uint32_t OrderedAt(const sim::WorldTimeline& world, uint32_t object, uint32_t order) {
  for (sim::SlotRef s = world.Head(object); s != sim::kNoSlot; s = world.Next(s))
    if (sim::unit::objective.Read(world.Version(s)) == order) return world.Version(s).Tick();
  return 0;
}

TEST_F(GameFixture, RestartPlaysTheSavedCommandsAgainFromTheScenarioStart) {
  constexpr uint32_t kOrder = 9;
  // The save goes into the profiles folder, away from the scenario's files.
  auto played = Make();
  ASSERT_TRUE(played->Ready());
  played->StartClock();
  RunUntil(*played, time, 10);
  const uint32_t unit = UnitOf(played->PresentUpdater(), 0);
  ASSERT_NE(unit, 0u);
  ServerMessage command;
  command.player = 0;
  command.kind = 16;
  const std::vector<uint8_t> commandBytes{1, 3, static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8),
                                          kOrder};
  command.data = commandBytes;
  played->Receive(MessageServer::Message, command);
  const uint32_t chain = played->World().CommandObject(0);
  const uint32_t commandTick = played->World().Version(played->World().LastVersion(chain)).Tick();
  ASSERT_GT(commandTick, 0u);
  RunUntil(*played, time, played->Clock().presentTick + 2 * commandTick + 40);
  ASSERT_GT(OrderedAt(played->World(), unit, kOrder), 0u) << "the command never reached its unit";

  played->Pause();
  const std::string path = played->ProfilesFolder() + "/restart.sts";
  ServerMessage save;
  save.player = 0;
  save.kind = 40;
  std::vector<uint8_t> saveBytes(path.begin(), path.end());
  saveBytes.push_back(0);
  save.data = saveBytes;
  played->Receive(MessageServer::Message, save);
  ASSERT_EQ(played->LastSavePath(), path);
  const uint32_t savedTick = played->Clock().presentTick;
  const uint32_t savedChainLength = played->World().ChainLength(chain);
  played.reset();

  // Without the option the game goes on where it was saved, the order already given.
  auto resumed = Make(0, path);
  ASSERT_TRUE(resumed->Ready()) << (exits.empty() ? -1 : exits[0]);
  resumed->StartClock();
  EXPECT_EQ(resumed->Clock().presentTick, savedTick);
  EXPECT_GT(OrderedAt(resumed->World(), unit, kOrder), 0u);
  resumed.reset();

  auto fresh = Make();
  ASSERT_TRUE(fresh->Ready());
  auto restarted = Make(0, path, {}, 0, true);
  ASSERT_TRUE(restarted->Ready());
  restarted->StartClock();
  sim::WorldTimeline& world = restarted->World();
  EXPECT_EQ(restarted->Clock().presentTick, 0u);
  EXPECT_EQ(world.Start(), 0u);
  EXPECT_EQ(restarted->PresentUpdater().TargetTick(), fresh->PresentUpdater().TargetTick());
  // Every object but the commands is the scenario's again: the units stand where they start.
  EXPECT_EQ(world.HighWaterMark(), fresh->World().HighWaterMark());
  ASSERT_EQ(restarted->Game().unitObjects, fresh->Game().unitObjects);
  for (uint32_t object = world.PlayerCount() + 1; object < world.HighWaterMark(); ++object) {
    ASSERT_EQ(world.ChainLength(object), fresh->World().ChainLength(object)) << object;
    if (world.Head(object) == sim::kNoSlot) continue;
    EXPECT_EQ(world.Version(world.Head(object)).words, fresh->World().Version(fresh->World().Head(object)).words)
        << object;
    EXPECT_EQ(world.UnitNumber(object), fresh->World().UnitNumber(object)) << object;
  }
  for (uint32_t n = 1; n < 64; ++n) EXPECT_EQ(world.UnitNumberUses(n), fresh->World().UnitNumberUses(n)) << n;
  EXPECT_EQ(OrderedAt(world, unit, kOrder), 0u);
  for (const sim::PlayerHistory& history : world.PlayerHistories())
    for (const sim::HistorySample& sample : history.samples) EXPECT_EQ(sample.f, (std::array<int32_t, 8>{}));
  // The saved commands are kept and given again once the game passes their tick.
  EXPECT_EQ(world.ChainLength(chain), savedChainLength);
  RunUntil(*restarted, time, 2 * commandTick + 40);
  EXPECT_GE(OrderedAt(world, unit, kOrder), commandTick) << "the saved command was not played again";
  EXPECT_TRUE(exits.empty());
}

TEST_F(GameFixture, AutosaveNamesItsFileOnlyWithAProfile) {
  std::tm local{};
  local.tm_year = 124;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  auto without = Make();
  ASSERT_TRUE(without->Ready());
  EXPECT_EQ(without->AutosavePath(local), "");
  auto with = Make(0, kDemoFolder + "/demo.tsc", "alice");
  ASSERT_TRUE(with->Ready());
  EXPECT_EQ(with->AutosavePath(local), data.Path() + "/profiles/Autosave_2024.01.02_03.04.05_demo.alice.sts");
}

}  // namespace
