// Playing through the engine's game on the demo scenario, in this process with an injected
// clock: the players' messages (command batches, chat, pause and unpause with timeouts,
// save requests, time rate), the joins and their pause states over loopback, time travel of
// a view and its commands in the past.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "EngineHarness.h"
#include "PlayHelpers.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "host/EngineGame.h"
#include "net/MessageClient.h"
#include "sim/TimelineDump.h"
#include "sim/UnitFields.h"

namespace {

using play_helpers::FakeTime;
using play_helpers::UnitOf;

const std::string kDemoFolder = VORLEN_DEMO_FOLDER;

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

std::vector<uint8_t> Text(const std::string& text, bool terminated = true) {
  std::vector<uint8_t> out(text.begin(), text.end());
  if (terminated) out.push_back(0);
  return out;
}

struct PlayFixture : ::testing::Test {
  testing_support::TempDir data;
  FakeTime time;
  Configuration configuration;
  std::unique_ptr<EngineGame> game;
  std::string scenario = kDemoFolder + "/demo.tsc";

  EngineGame& Make(uint16_t mask, uint16_t enginePort = 0) {
    configuration.userDataFolder = data.Path();
    EngineCommandLine line;
    line.scenarioPath = scenario;
    line.playerMask = mask;
    line.enginePort = enginePort;
    line.clientPort = 0;
    game = std::make_unique<EngineGame>(line, configuration, time.Clock(), [](int) {});
    EXPECT_TRUE(game->Ready());
    game->StartClock();
    if (mask != 0) game->Pause();
    return *game;
  }

  void Send(int player, uint8_t kind, const std::vector<uint8_t>& data) {
    ServerMessage message;
    message.player = player;
    message.kind = kind;
    message.data = data;
    game->Receive(MessageServer::Message, message);
  }
  void Join(int player) {
    ServerMessage message;
    message.player = player;
    game->Receive(MessageServer::Joined, message);
  }
  // Passes with the clock moving `ms` each, until `ticks` present ticks have gone by.
  void RunTicks(uint32_t ticks, uint32_t ms = 30) {
    const uint32_t goal = game->Clock().presentTick + ticks;
    for (int pass = 0; pass < 100000 && game->Clock().presentTick < goal; ++pass) {
      time.now += ms;
      game->Pass();
    }
  }
  std::vector<uint8_t> UnitCommand(uint32_t object, uint8_t order) {
    return Bytes({1, 3, static_cast<int>(object & 0xFF), static_cast<int>(object >> 8), order});
  }
};

// --- save requests

TEST(SaveRequestPathTest, OnlyStsFilesInsideTheProfilesFolder) {
  const std::string folder = "/home/u/Vorlen/profiles";
  struct Case {
    std::vector<uint8_t> data;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Text("game.sts"), folder + "/game.sts"},
      {Text(folder + "/alice/game.sts"), folder + "/alice/game.sts"},
      {Text("../game.sts"), ""},
      {Text("alice/../../game.sts"), ""},
      {Text(folder + "/../game.sts"), ""},
      {Text("/tmp/game.sts"), ""},
      {Text("/home/u/Vorlen/profilesX/game.sts"), ""},
      {Text("game.txt"), ""},
      {Text(".sts"), ""},
      {Text("game.sts", false), ""},  // no terminator
      {Bytes({'a', 0, 'b', '.', 's', 't', 's', 0}), ""},
      {Bytes({0}), ""},
      {{}, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(SaveRequestPath(cases[i].data, folder), cases[i].expected) << i;
}

TEST_F(PlayFixture, SaveRequestWritesOnlyInsideTheProfilesFolderAndOnlyWhilePaused) {
  EngineGame& g = Make(1);
  Join(0);
  ASSERT_FALSE(g.WaitingForPlayers());
  ASSERT_TRUE(g.Paused());  // one human player: paused until asked to go on
  const std::string inside = g.ProfilesFolder() + "/mine.sts";
  Send(0, 40, Text(inside));
  EXPECT_TRUE(std::filesystem::exists(inside));
  EXPECT_EQ(g.LastSavePath(), inside);

  const std::string escaped = data.Path() + "/escaped.sts";
  Send(0, 40, Text(g.ProfilesFolder() + "/../escaped.sts"));
  Send(0, 40, Text(escaped));
  EXPECT_FALSE(std::filesystem::exists(escaped));

  Send(0, 37, {});  // running: requests are ignored
  ASSERT_FALSE(g.Paused());
  const std::string running = g.ProfilesFolder() + "/running.sts";
  Send(0, 40, Text(running));
  EXPECT_FALSE(std::filesystem::exists(running));
}

// The byte offset of the elapsed game time in a saved state of this game: behind the magic,
// the version, the file entries, the indexes and the seed, the updater blocks, the
// histories and the views' bookmarks.
size_t ElapsedOffset(const EngineGame& g) {
  size_t at = 5 + 4;
  for (const GameFilesDescription::Entry& entry : g.Game().files.entries) at += 1 + entry.name.size() + 3 * 4;
  at += 2 + 2 + 4;
  const size_t players = g.Game().playerCount;
  const size_t extra = g.ExtraUpdaters().size();
  at += (1 + players + extra) * (4 + 8 + (players + 1) * 32);
  at += (players + 1) * 160 * 32;
  at += players * 8 * 4;
  return at;
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST_F(PlayFixture, SavedWhilePausedStartedAgainAndSavedAgainDiffersOnlyInTheElapsedTime) {
  EngineGame& g = Make(1);
  Join(0);
  Send(0, 37, {});
  const uint32_t unit = UnitOf(g.PresentUpdater(), 0);
  ASSERT_NE(unit, 0u);
  RunTicks(40);
  Send(0, 16, UnitCommand(unit, 9));
  RunTicks(60);
  Send(0, 38, {});
  ASSERT_TRUE(g.Paused());
  time.now += 777;  // paused: the elapsed time stands still
  const std::string first = g.ProfilesFolder() + "/first.sts";
  Send(0, 40, Text(first));
  ASSERT_EQ(g.LastSavePath(), first);
  const uint64_t hash = sim::TimelineHash(g.World());
  const uint32_t presentTick = g.PresentUpdater().TargetTick();

  // Started on the save (paused, as the engine starts a game with human players), unpaused
  // for 40 ms of game time without a tick, paused and saved again.
  scenario = first;
  game.reset();
  EngineGame& again = Make(1);
  ASSERT_TRUE(again.SavedState().has_value());
  EXPECT_EQ(sim::TimelineHash(again.World()), hash);
  EXPECT_EQ(again.PresentUpdater().TargetTick(), presentTick);
  Join(0);
  Send(0, 37, {});
  ASSERT_FALSE(again.Paused());
  time.now += 40;
  Send(0, 38, {});
  ASSERT_TRUE(again.Paused());
  const std::string second = again.ProfilesFolder() + "/second.sts";
  Send(0, 40, Text(second));
  ASSERT_EQ(again.LastSavePath(), second);

  const std::vector<uint8_t> a = testing_support::ReadBytes(first);
  std::vector<uint8_t> b = testing_support::ReadBytes(second);
  ASSERT_EQ(a.size(), b.size());
  const size_t at = ElapsedOffset(again);
  ASSERT_LE(at + 4, a.size());
  EXPECT_EQ(U32At(b, at), U32At(a, at) + 40);
  std::copy(a.begin() + static_cast<std::ptrdiff_t>(at), a.begin() + static_cast<std::ptrdiff_t>(at + 4),
            b.begin() + static_cast<std::ptrdiff_t>(at));
  EXPECT_TRUE(a == b) << "the saves differ beyond the elapsed time";
}

// The demo's global script keeps, per side, the latest tick at which any of its units stood
// (variables 8 and 9), and whether the game's end was told (variable 0). A saved game keeps
// them: loaded, the script goes on from what it had seen instead of from nothing, which
// would take a side whose last units fell just before the save out of the game at once.
TEST_F(PlayFixture, ASavedGameKeepsItsScriptsVariables) {
  EngineGame& g = Make(1);
  Join(0);
  Send(0, 37, {});
  RunTicks(40);
  Send(0, 38, {});
  ASSERT_TRUE(g.Paused());
  const std::vector<int32_t> variables(g.ScriptVariables().begin(), g.ScriptVariables().end());
  ASSERT_EQ(variables.size(), kScriptVariableCount);
  ASSERT_GT(variables[8], 0) << "red's units were seen standing";
  ASSERT_GT(variables[9], 0) << "blue's units were seen standing";
  const std::string path = g.ProfilesFolder() + "/kept.sts";
  Send(0, 40, Text(path));
  ASSERT_EQ(g.LastSavePath(), path);

  scenario = path;
  game.reset();
  EngineGame& again = Make(1);
  ASSERT_TRUE(again.SavedState().has_value());
  EXPECT_EQ(again.SavedState()->scriptVariables, variables);
  EXPECT_TRUE(std::equal(variables.begin(), variables.end(), again.ScriptVariables().begin(),
                         again.ScriptVariables().end()));
}

// --- time rate

TEST_F(PlayFixture, TimeRateNeedsFourFiniteNonNegativeBytesAndOneHumanPlayer) {
  EngineGame& g = Make(1);
  auto rate = [](float r) {
    std::vector<uint8_t> out(4);
    ByteWriter(out.data(), out.size()).F32(r);
    return out;
  };
  Send(0, 71, {0, 0});
  Send(0, 71, rate(std::nanf("")));
  Send(0, 71, rate(INFINITY));
  Send(0, 71, rate(-1.0f));
  EXPECT_EQ(g.Clock().TimeRate(), configuration.DefaultGlobalTimeRate);
  Send(0, 71, rate(2.0f));
  EXPECT_EQ(g.Clock().TimeRate(), 2.0f);
  // A tiny rate is taken, but the loop still wakes to poll its clients.
  Send(0, 71, rate(1e-30f));
  EXPECT_EQ(g.Clock().TimeRate(), 1e-30f);
  time.sleeps.clear();
  g.Pass();
  ASSERT_EQ(time.sleeps.size(), 1u);
  EXPECT_LE(time.sleeps[0], EngineClock::kLongestSleepMs);

  EngineGame& two = Make(3);
  Send(0, 71, rate(2.0f));
  EXPECT_EQ(two.Clock().TimeRate(), configuration.DefaultGlobalTimeRate);
}

// --- command batches

TEST_F(PlayFixture, CommandBatchStopsAtACutItemAndIgnoresBadPlayersAndObjects) {
  EngineGame& g = Make(0);
  RunTicks(4);
  ClientView& view = g.Views()[0];
  const uint32_t chain = g.World().CommandObject(0);
  const uint32_t before = g.World().ChainLength(chain);
  const uint32_t unit = UnitOf(*view.followed, 0);
  ASSERT_NE(unit, 0u);

  // Bookmark 1, then a unit command cut short: the bookmark is set, no command written.
  Send(0, 16, Bytes({2, 6, 1, 2, static_cast<int>(unit & 0xFF)}));
  EXPECT_EQ(view.bookmarks[1], view.followed->TargetTick());
  EXPECT_EQ(g.World().ChainLength(chain), before);
  // A code above 15 is skipped alone; an alliance towards player 15 (>= P) and a command
  // for an object past the created ones write nothing; the focus is still taken.
  Send(0, 16, Bytes({4, 200, 8, 15, 3, 0xF0, 0xFF, 5, 4, 7, 0}));
  EXPECT_EQ(g.World().ChainLength(chain), before);
  EXPECT_EQ(view.focusedObject, 7u);
  EXPECT_EQ(g.ViewState().tables->focused[0], 7u) << "script errors follow the focus";
  // A whole command for an own unit is written.
  Send(0, 16, UnitCommand(unit, 5));
  EXPECT_EQ(g.World().ChainLength(chain), before + 1);
  // Not for another player's unit.
  const uint32_t theirs = UnitOf(*view.followed, 1);
  ASSERT_NE(theirs, 0u);
  Send(0, 16, UnitCommand(theirs, 5));
  EXPECT_EQ(g.World().ChainLength(chain), before + 1);
}

TEST_F(PlayFixture, PastCommandCostStaysANumberWithEnvironmentValueZero) {
  EngineGame& g = Make(0);
  RunTicks(20);
  ViewGame state = g.ViewState();
  state.environmentValue = 0;
  ClientView view = g.Views()[0];
  for (double maximum : {0.0, 100.0}) {
    view.energyMaximum = maximum;
    view.energy = 50.0;
    view.PayPastCommand(state, g.PresentUpdater().TargetTick() - 5);
    EXPECT_TRUE(std::isfinite(view.energy)) << maximum;
    EXPECT_TRUE(std::isfinite(view.energySpent)) << maximum;
  }
}

// --- chat and texts

TEST_F(PlayFixture, TextItemsAreCutToTheirBatchAndBadTargetsDropped) {
  EngineGame& g = Make(0);
  Send(0, 32, Bytes({1, 'h', 'i'}));
  EXPECT_EQ(g.Views()[1].eventBatch, Bytes({'h', 'i'}));
  EXPECT_EQ(g.Views()[1].lastItemType, 0);
  Send(0, 32, Bytes({5, 'x'}));  // no such player
  Send(0, 32, Bytes({1}));       // nothing to say
  EXPECT_EQ(g.Views()[1].eventBatch, Bytes({'h', 'i'}));

  const std::vector<uint8_t> longText(3000, 'a');
  Send(1, 33, longText);
  for (const ClientView& view : g.Views()) EXPECT_EQ(view.eventBatch.size(), ClientView::kBatchBytes - 1);

  ClientView& view = g.Views()[0];
  ViewGame& state = g.ViewState();
  view.StartText(state, std::vector<uint8_t>(300, 'b'));  // 300 does not fit a u8 length
  EXPECT_TRUE(view.textBatch.empty());
  view.StartText(state, std::vector<uint8_t>(200, 'b'));
  EXPECT_EQ(view.textBatch.size(), 201u);
  EXPECT_EQ(view.textBatch[0], 200);
  view.FlushText(state);
  view.AppendText(0x1234, std::vector<uint8_t>(5000, 'c'));
  EXPECT_EQ(view.textBatch.size(), ClientView::kBatchBytes - 1);
}

// --- pause, unpause and timeouts

TEST_F(PlayFixture, TimeoutsLetOnlyThePausingPlayerUnpauseAndEndByThemselves) {
  EngineGame& g = Make(0x8003);
  Join(0);
  EXPECT_TRUE(g.WaitingForPlayers());
  EXPECT_TRUE(g.Paused());
  Join(1);
  EXPECT_FALSE(g.WaitingForPlayers());
  EXPECT_FALSE(g.Paused());  // a network game goes on once everybody is there

  const int16_t left = g.Views()[0].timeoutsLeft;
  ASSERT_GT(left, 0);
  Send(0, 38, {});
  EXPECT_TRUE(g.Paused());
  EXPECT_EQ(g.Timeouts().inProgress, 1);
  EXPECT_EQ(g.Timeouts().pausingPlayer, 0);
  EXPECT_EQ(g.Views()[0].timeoutsLeft, left - 1);
  Send(1, 37, {});
  EXPECT_TRUE(g.Paused());
  // The timeout runs out; the game stays paused, and then anybody may unpause it.
  time.now += g.Timeouts().durationMs + 1;
  g.Pass();
  EXPECT_EQ(g.Timeouts().inProgress, 0);
  EXPECT_TRUE(g.Paused());
  Send(1, 37, {});
  EXPECT_FALSE(g.Paused());

  // Without timeouts left a pause has no time limit and anybody may end it.
  g.Views()[1].timeoutsLeft = 0;
  Send(1, 38, {});
  EXPECT_TRUE(g.Paused());
  EXPECT_EQ(g.Timeouts().inProgress, 0);
  Send(0, 37, {});
  EXPECT_FALSE(g.Paused());
}

// --- over loopback

struct LoopbackPlay : PlayFixture {
  engine_harness::EngineHarness harness;

  std::string JoinOver(MessageClient& client, uint32_t player, const std::string& name) {
    const GameFilesDescription files = game->Game().files;
    const std::string error = harness.JoinWhileServing(client, player, game->Keys()[player], files, name, [&] {
      time.now += 1;
      game->Pass();
    });
    for (int pass = 0; pass < 5; ++pass) game->Pass();
    return error;
  }

  // Messages of one kind that reach the client within a short time, while the game runs.
  std::vector<engine_harness::ReceivedMessage> Collect(MessageClient& client, int passes, uint32_t ms = 30) {
    std::vector<engine_harness::ReceivedMessage> out;
    for (int pass = 0; pass < passes; ++pass) {
      time.now += ms;
      game->Pass();
      while (auto m = harness.ReadMessage(client, 5)) out.push_back(*m);
    }
    return out;
  }
};

TEST_F(LoopbackPlay, NetworkGameWaitsForTheSecondPlayerAndALateJoinerGetsThePauseState) {
  EngineGame& g = Make(0x8003, harness.EnginePort());
  MessageClient first;
  ASSERT_EQ(JoinOver(first, 0, "anna"), "");
  EXPECT_TRUE(g.Paused());
  MessageClient second;
  ASSERT_EQ(JoinOver(second, 1, "bert"), "");
  EXPECT_FALSE(g.Paused());
  // Both got the full roster with both names, and the unpause.
  const auto messages = Collect(first, 3);
  bool roster = false;
  bool unpaused = false;
  for (const auto& m : messages) {
    if (m.kind == 26 && m.data.size() == 2 + 2 + 4 + 2 + 4) roster = true;
    if (m.kind == 39 && m.data == Bytes({0})) unpaused = true;
  }
  EXPECT_TRUE(roster);
  EXPECT_TRUE(unpaused);
}

TEST_F(LoopbackPlay, LateJoinerOfARunningGameGetsThePauseState) {
  // One human of a network game: running after its join; a late joiner is told so.
  EngineGame& solo = Make(0x8001, harness.EnginePort());
  MessageClient human;
  ASSERT_EQ(JoinOver(human, 0, "anna"), "");
  EXPECT_FALSE(solo.Paused());
  MessageClient late;
  ASSERT_EQ(JoinOver(late, 1, "late"), "");
  const auto lateMessages = Collect(late, 2);
  bool afterRoster = false;
  bool pauseState = false;
  for (const auto& m : lateMessages) {
    if (m.kind == 26) afterRoster = true;
    if (m.kind == 39 && afterRoster && m.data == Bytes({0})) pauseState = true;
  }
  EXPECT_TRUE(pauseState);
}

// A player who joins after another has left the game (its link lost and joined again, or a
// loaded game) is told of that player too, not only of itself.
TEST_F(LoopbackPlay, AJoinerIsToldOfEveryPlayerAlreadyOutOfTheGame) {
  EngineGame& g = Make(0x8003, harness.EnginePort());
  MessageClient anna, bert;
  ASSERT_EQ(JoinOver(anna, 0, "anna"), "");
  ASSERT_EQ(JoinOver(bert, 1, "bert"), "");
  g.RemovePlayer(0);
  const auto removed = [](const std::vector<engine_harness::ReceivedMessage>& messages) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : messages)
      if (m.kind == 24) out.push_back(m.data);
    return out;
  };
  EXPECT_EQ(removed(Collect(bert, 2)), (std::vector<std::vector<uint8_t>>{Bytes({0})}));
  bert.Close();
  Collect(anna, 2);
  MessageClient again;
  ASSERT_EQ(JoinOver(again, 1, "bert"), "");
  EXPECT_EQ(removed(Collect(again, 2)), (std::vector<std::vector<uint8_t>>{Bytes({0})}));
  // Anna, out of the game, joins again: told of herself alone, bert still plays.
  anna.Close();
  Collect(again, 2);
  MessageClient annaAgain;
  ASSERT_EQ(JoinOver(annaAgain, 0, "anna"), "");
  EXPECT_EQ(removed(Collect(annaAgain, 2)), (std::vector<std::vector<uint8_t>>{Bytes({0})}));
}

TEST_F(LoopbackPlay, AJoinerLearnsTheGamesTimeRateAfterItsFirstWorldUpdate) {
  configuration.DefaultGlobalTimeRate = 1.5f;
  Make(1, harness.EnginePort());
  MessageClient client;
  ASSERT_EQ(JoinOver(client, 0, "anna"), "");
  const auto messages = Collect(client, 2);
  size_t firstUpdate = messages.size();
  size_t rate = messages.size();
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].kind >= 65 && messages[i].kind <= 68 && firstUpdate == messages.size()) firstUpdate = i;
    if (messages[i].kind == 72 && rate == messages.size()) rate = i;
  }
  ASSERT_LT(rate, messages.size()) << "no time rate";
  EXPECT_LT(firstUpdate, rate);
  std::vector<uint8_t> expected(4);
  ByteWriter(expected.data(), expected.size()).F32(1.5f);
  EXPECT_EQ(messages[rate].data, expected);
  EXPECT_EQ(messages[rate].parameter, 0u);
}

// The demo's end is told (kind 28) once one side is left in the game. A game saved after
// that keeps what its script had seen, and is told again to the player who loads it: the
// loaded game shows its end as the saved one did.
TEST_F(LoopbackPlay, AGameSavedAfterItsEndTellsTheEndAgainOnceLoaded) {
  const auto told = [](const std::vector<engine_harness::ReceivedMessage>& messages) {
    return std::count_if(messages.begin(), messages.end(), [](const auto& m) { return m.kind == 28; });
  };
  EngineGame& g = Make(1, harness.EnginePort());
  MessageClient client;
  ASSERT_EQ(JoinOver(client, 0, "anna"), "");
  ASSERT_TRUE(client.Send(37, {}));
  Collect(client, 5);
  ASSERT_FALSE(g.Paused());
  g.RemovePlayer(1);
  EXPECT_EQ(told(Collect(client, 20)), 1) << "told once";
  ASSERT_TRUE(client.Send(38, {}));
  Collect(client, 3);
  ASSERT_TRUE(g.Paused());
  const std::string path = g.ProfilesFolder() + "/ended.sts";
  ASSERT_TRUE(client.Send(40, Text(path)));
  Collect(client, 3);
  ASSERT_EQ(g.LastSavePath(), path);
  client.Close();

  scenario = path;
  game.reset();
  EngineGame& again = Make(1, harness.EnginePort());
  MessageClient loaded;
  ASSERT_EQ(JoinOver(loaded, 0, "anna"), "");
  ASSERT_TRUE(loaded.Send(37, {}));
  EXPECT_EQ(told(Collect(loaded, 20)), 1) << "told again, once";
  EXPECT_FALSE(again.Paused());
}

// The unit's item (sub-kind 3 or 4) in a world update message, with word 2 and word 5.
struct UnitItem {
  uint8_t subKind;
  uint32_t word2;
  uint32_t object;
};
std::vector<UnitItem> UnitItems(const engine_harness::ReceivedMessage& m) {
  static const size_t lengths[] = {1, 22, 33, 63, 39, 21};
  std::vector<UnitItem> out;
  size_t at = 1;
  while (at < m.data.size() && m.data[at] <= 5) {
    const uint8_t k = m.data[at];
    if (at + lengths[k] > m.data.size()) break;
    if (k == 3 || k == 4) {
      auto u32 = [&](size_t p) {
        return m.data[p] | m.data[p + 1] << 8 | m.data[p + 2] << 16 | static_cast<uint32_t>(m.data[p + 3]) << 24;
      };
      out.push_back({k, u32(at + 7), u32(at + 19) & 0xFFFF});
    }
    at += lengths[k];
  }
  return out;
}

TEST_F(LoopbackPlay, CommandBatchReachesTheUnitInTheFollowingUpdates) {
  EngineGame& g = Make(1, harness.EnginePort());
  MessageClient client;
  ASSERT_EQ(JoinOver(client, 0, "anna"), "");
  ASSERT_TRUE(client.Send(37, {}));
  Collect(client, 10);
  ASSERT_FALSE(g.Paused());
  const uint32_t unit = UnitOf(g.PresentUpdater(), 0);
  ASSERT_NE(unit, 0u);
  constexpr uint8_t kOrder = 9;
  ASSERT_TRUE(client.Send(16, UnitCommand(unit, kOrder)));
  bool seen = false;
  for (int round = 0; round < 40 && !seen; ++round) {
    for (const auto& m : Collect(client, 2)) {
      if (m.kind < 65 || m.kind > 68) continue;
      for (const UnitItem& item : UnitItems(m)) {
        if (item.object == unit && (item.word2 >> 26) == kOrder) seen = true;
      }
    }
  }
  EXPECT_TRUE(seen) << "the commanded unit's objective never reached the client";
}

// A paused game's clock stands still, so the periodic player information does not come; a
// view that jumps while paused is still told where it went, or its time line would go on
// showing the moment it left.
TEST_F(LoopbackPlay, AJumpWhilePausedIsToldInThePlayerInformation) {
  EngineGame& g = Make(1, harness.EnginePort());
  MessageClient client;
  ASSERT_EQ(JoinOver(client, 0, "anna"), "");
  ASSERT_TRUE(client.Send(37, {}));
  ClientView& view = g.Views()[0];
  for (int pass = 0; pass < 2000 && !(view.jumpAllowed && g.Clock().presentTick > 2); ++pass) Collect(client, 1);
  ASSERT_TRUE(view.jumpAllowed);
  g.Pause();
  Collect(client, 3, 2000);
  const uint32_t before = view.followed->TargetTick();
  const uint32_t ahead = before + g.World().Period() / 2;
  Send(0, 16, {1, 0, static_cast<uint8_t>(ahead), static_cast<uint8_t>(ahead >> 8), static_cast<uint8_t>(ahead >> 16), 0});
  ASSERT_NE(view.followed->TargetTick(), before);
  bool told = false;
  for (const auto& m : Collect(client, 3, 2000))
    if (m.kind == 64 && m.parameter == view.followed->TargetTick()) told = true;
  EXPECT_TRUE(g.Paused());
  EXPECT_TRUE(told) << "no player information with the viewed tick " << view.followed->TargetTick();
}

// --- fighting under the fog

// Each side comes to see the other under the fog, and an attack order given at a seen enemy
// hurts it: the order reaches the unit with its target, and the shots' rays find it.
TEST_F(PlayFixture, AnAttackOrderAtASeenEnemyHurtsIt) {
  EngineGame& g = Make(0);
  const sim::Updater& present = g.PresentUpdater();
  uint32_t enemy = 0;
  for (int round = 0; round < 60 && enemy == 0; ++round) {
    RunTicks(5);
    for (uint32_t b = UnitOf(present, 1); b != 0 && enemy == 0; b = UnitOf(present, 1, b))
      if (present.Visibility().IsVisible(0, b)) enemy = b;
  }
  ASSERT_NE(enemy, 0u) << "no blue unit ever came into red's sight";
  // The red unit nearest the seen enemy takes the order.
  const sim::TimelineRecord* seen = present.CursorVersion(enemy);
  ASSERT_NE(seen, nullptr);
  const auto distance = [&](uint32_t object) {
    const sim::TimelineRecord* v = present.CursorVersion(object);
    const int64_t dx = sim::unit::x.Read(*v) - sim::unit::x.Read(*seen);
    const int64_t dy = sim::unit::y.Read(*v) - sim::unit::y.Read(*seen);
    return dx * dx + dy * dy;
  };
  uint32_t shooter = UnitOf(present, 0);
  ASSERT_NE(shooter, 0u);
  for (uint32_t r = UnitOf(present, 0, shooter); r != 0; r = UnitOf(present, 0, r))
    if (distance(r) < distance(shooter)) shooter = r;
  const int64_t hpBefore = sim::unit::hp.Read(*seen);
  g.Views()[0].energy = g.Views()[0].energyMaximum = 1e9;
  constexpr uint8_t kAttack = 4;
  Send(0, 16, Bytes({1, 2, static_cast<int>(shooter & 0xFF), static_cast<int>(shooter >> 8), kAttack,
                     static_cast<int>(enemy & 0xFF), static_cast<int>((enemy >> 8) & 0xFF), 0, 0}));
  bool ordered = false;
  bool hurt = false;
  for (int round = 0; round < 60 && !hurt; ++round) {
    RunTicks(5);
    const sim::TimelineRecord* order = present.CursorVersion(shooter);
    if (order != nullptr && sim::unit::objective.Read(*order) == kAttack) ordered = true;
    const sim::TimelineRecord* now = present.CursorVersion(enemy);
    hurt = now == nullptr || !sim::TimelineRecord::IsPresent(now) || !now->Active() ||
           sim::unit::hp.Read(*now) < hpBefore;
  }
  EXPECT_TRUE(ordered) << "the attack order never reached the red unit";
  EXPECT_TRUE(hurt) << "the seen enemy was never hurt";
}

// --- time travel

TEST_F(PlayFixture, CommandGivenInThePastReachesThePresent) {
  EngineGame& g = Make(0);
  const sim::WorldTimeline& world = g.World();
  RunTicks(play_helpers::TicksBeforeJumpingBack(g));
  ClientView& view = g.Views()[0];
  ASSERT_TRUE(view.jumpAllowed);
  const uint32_t now = g.PresentUpdater().TargetTick();
  const uint32_t past = play_helpers::PastJumpTick(g);
  // Exact jump into the past, then a command there, then double speed back to the present.
  Send(0, 16, Bytes({1, 1, static_cast<int>(past & 0xFF), static_cast<int>((past >> 8) & 0xFF),
                     static_cast<int>((past >> 16) & 0xFF), 0}));
  ASSERT_NE(view.followed, &g.PresentUpdater());
  EXPECT_LT(view.followed->TargetTick(), now);
  RunTicks(2);  // the view's updater takes its place
  const uint32_t unit = UnitOf(*view.followed, 0);
  ASSERT_NE(unit, 0u);
  constexpr uint8_t kOrder = 11;
  view.energy = view.energyMaximum = 1e9;
  Send(0, 16, UnitCommand(unit, kOrder));
  Send(0, 16, Bytes({1, 12}));
  EXPECT_EQ(view.followed->SpeedFactor(), 2.0);
  for (int pass = 0; pass < 20000 && view.followed != &g.PresentUpdater(); ++pass) {
    time.now += 30;
    g.Pass();
  }
  ASSERT_EQ(view.followed, &g.PresentUpdater()) << "the view never came back to the present";
  RunTicks(2);
  // The command went into the chain at the past tick, and the present shows its result.
  const sim::TimelineRecord* v = g.PresentUpdater().CursorVersion(unit);
  ASSERT_NE(v, nullptr);
  bool commanded = false;
  for (sim::SlotRef s = world.Head(unit); s != sim::kNoSlot; s = world.Next(s))
    if (world.Version(s).Tick() > past && world.Version(s).Tick() < now &&
        sim::unit::objective.Read(world.Version(s)) == kOrder)
      commanded = true;
  EXPECT_TRUE(commanded) << "no re-simulated version carries the order";
}

}  // namespace

namespace {

std::vector<uint8_t> JumpItem(uint8_t code, uint32_t tick) {
  return Bytes({1, code, static_cast<int>(tick & 0xFF), static_cast<int>((tick >> 8) & 0xFF),
                static_cast<int>((tick >> 16) & 0xFF), static_cast<int>(tick >> 24)});
}

// The cooldown holds jumps away from the present, not the way back: right after a jump a
// view may go back to the present, paused (the present tick the cooldown counts stands still)
// or not, and the way back starts the cooldown again.
TEST_F(PlayFixture, RightAfterAJumpAViewComesBackToThePresentPausedOrNot) {
  for (const bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    EngineGame& g = Make(0);
    RunTicks(play_helpers::TicksBeforeJumpingBack(g));
    ClientView& view = g.Views()[0];
    view.energy = view.energyMaximum = 1e9;
    ASSERT_TRUE(view.jumpAllowed);
    if (paused) g.Pause();
    for (int pass = 0; pass < 3; ++pass) time.now += 30, g.Pass();
    const uint32_t past = play_helpers::PastJumpTick(g);
    Send(0, 16, JumpItem(0, past));
    ASSERT_NE(view.followed, &g.PresentUpdater()) << "the jump was refused";
    for (int pass = 0; pass < 3; ++pass) time.now += 30, g.Pass();
    EXPECT_FALSE(view.jumpAllowed);
    Send(0, 16, Bytes({1, 7, 8}));  // back to the present
    EXPECT_EQ(view.followed, &g.PresentUpdater()) << "To present did nothing";
    // The cooldown runs again: the next jump away waits for it.
    Send(0, 16, JumpItem(0, past));
    EXPECT_EQ(view.followed, &g.PresentUpdater());
  }
}

}  // namespace
