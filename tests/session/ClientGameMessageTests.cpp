// The client game's handling of each engine message: payloads of the shape the engine
// writes reach their owners, any other shape is ignored, split world updates keep their
// bookkeeping once per tick, the pump takes every waiting message each frame within a bound
// on its time, and a lost link is reported once.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "MessageTestFixture.h"
#include "RecordingOutlet.h"
#include "WorldUpdateItems.h"
#include "bytes/ByteWriter.h"
#include "net/MessageHeader.h"
#include "session/ClientGame.h"

namespace {

ScenarioSettings TwoPlayers() {
  ScenarioSettings settings;
  settings.players[0].present = 1;
  settings.players[1].present = 1;
  settings.extraUpdaterCount = 1;
  settings.ticksPerSecond = 10.0f;
  settings.window = 8;  // the world-update interval in ticks
  return settings;
}

class ClientGameMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    game = ClientGame::CreateEmptyLevel();
    game->SetTimeSource([this] { return now; });
    game->SetScenario(TwoPlayers(), 1);
    game->SetOutlet(&outlet);
  }
  void Handle(uint8_t kind, std::vector<uint8_t> payload, uint32_t parameter = 0) {
    game->HandleEngineMessage(kind, parameter, payload);
  }
  std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

  uint32_t now = 1000;
  std::unique_ptr<ClientGame> game;
  RecordingOutlet outlet;
};

TEST_F(ClientGameMessages, ClockCountsTicks) {
  EXPECT_EQ(game->multiplier, 20);  // 2 x 10 ticks per second
  EXPECT_EQ(game->updateInterval, 8u);
  game->SetPaused(false, 1000);
  game->clockStartMs = 1000;
  EXPECT_DOUBLE_EQ(game->GetClockTime(3000), 20.0);  // two seconds, 10 ticks each
}

TEST_F(ClientGameMessages, DefeatAndVictory) {
  Handle(24, {0});
  EXPECT_EQ(game->LocalPlayer().defeatMask, 1);
  EXPECT_EQ(outlet.Int(56), -1);
  Handle(25, {1});
  EXPECT_EQ(game->LocalPlayer().victoryMask, 2);
  EXPECT_EQ(outlet.Int(52), 1);
  Handle(24, {15});
  Handle(24, {255});
  Handle(24, {1, 0});
  Handle(24, {});
  EXPECT_EQ(game->LocalPlayer().defeatMask, 1);
  EXPECT_EQ(outlet.Int(2), 1);
}

TEST_F(ClientGameMessages, Roster) {
  ByteWriter out;
  out.U16(0x0003).U8(0).U8(3).Raw("Ann", 3);
  out.U8(20).U8(70);  // stored as player 14; cut to 63 bytes, skipped whole
  for (int i = 0; i < 70; ++i) out.U8(static_cast<uint8_t>('a' + i % 26));
  out.U8(1).U8(3).Raw("B\0b", 3);  // read up to a terminator
  out.U8(2).U8(9).Raw("cut", 3);  // cut short: dropped
  Handle(26, out.Take());
  const LocalPlayerState& p = game->LocalPlayer();
  EXPECT_EQ(p.rosterWord, 3);
  EXPECT_EQ(p.displayNames[0], "Ann");
  EXPECT_EQ(p.displayNames[14].size(), 63u);
  EXPECT_EQ(p.displayNames[1], "B");
  EXPECT_EQ(p.displayNames[2], "");
  // The 2-byte form changes the word and keeps the names.
  Handle(26, {0x01, 0x00});
  EXPECT_EQ(p.rosterWord, 1);
  EXPECT_EQ(p.displayNames[0], "Ann");
  Handle(26, {0x07});
  EXPECT_EQ(p.rosterWord, 1);
}

TEST_F(ClientGameMessages, ScriptSignalOnceAndOnlyUndecided) {
  Handle(28, {1});
  EXPECT_EQ(outlet.Int(57), -1);
  Handle(28, {});
  EXPECT_EQ(outlet.Int(57), 1);
  outlet.ints[57] = 0;
  Handle(25, {1});
  Handle(28, {});
  EXPECT_EQ(outlet.Int(57), 0) << "the local player has won already";
}

TEST_F(ClientGameMessages, ChatLines) {
  Handle(26, {0x03, 0x00, 0, 3, 'A', 'n', 'n'});
  // Line feeds and carriage returns (alone or with a line feed) end lines alike: a text after
  // a carriage return still shows with its sender's name.
  std::vector<uint8_t> batch = Bytes("hi there\r\nsecond\rBob: not Bob\n");
  batch.push_back(0);
  Handle(33, batch);
  std::vector<uint8_t> debug = Bytes("trace");
  debug.push_back(15);
  Handle(33, debug);
  Handle(33, {0});   // no text: ignored
  Handle(33, {});
  std::vector<uint8_t> terminated = {'x', 0, 'y', 1};
  Handle(33, terminated);
  EXPECT_EQ(outlet.console, (std::vector<std::string>{"Ann: hi there", "Ann: second", "Ann: Bob: not Bob",
                                                      ":Debug: trace", ": x"}));
  EXPECT_EQ(outlet.consoleColours, (std::vector<uint8_t>{0, 0, 0, 255, 1}));
}

TEST_F(ClientGameMessages, UnitMessagesAndNamedSettings) {
  Handle(34, {0x05, 0x00});
  Handle(34, {0x05, 0x00, 'o', 'k'});
  EXPECT_EQ(outlet.unitMessages, (std::vector<std::string>{"5 ok"}));
  outlet.knownNames["Goal"] = 1;
  Handle(35, {4, 'G', 'o', 'a', 'l', 'w', 'i', 'n'});
  Handle(35, {4, 'N', 'o', 'n', 'e', 'x'});   // no such setting
  Handle(35, {9, 'G', 'o', 'a', 'l'});         // a name beyond the payload
  Handle(35, {});
  EXPECT_EQ(outlet.named, (std::map<std::string, std::string>{{"Goal", "win"}}));
  std::vector<uint8_t> longText = {4, 'G', 'o', 'a', 'l'};
  longText.resize(longText.size() + 3000, 'z');
  Handle(35, longText);
  EXPECT_EQ(outlet.named["Goal"].size(), 1024u);
}

TEST_F(ClientGameMessages, Pings) {
  Handle(36, {3, 10, 0, 20, 0});
  Handle(36, {4, 0xFF, 0xFF, 0xFF, 0xFF});  // off the map: the time line only
  Handle(36, {4, 100, 0, 1, 0});            // outside this map
  Handle(36, {4, 1, 0, 1});
  EXPECT_EQ(outlet.mapPings, (std::vector<std::array<uint32_t, 3>>{{3, 10, 20}}));
  EXPECT_EQ(outlet.timelinePings.size(), 3u);
  EXPECT_EQ(outlet.timelinePings[1], (std::array<uint32_t, 3>{4, 0xFFFF, 0xFFFF}));
}

TEST_F(ClientGameMessages, PauseStates) {
  Handle(39, {0});
  EXPECT_FALSE(game->paused);
  EXPECT_EQ(outlet.Int(45), 0);
  EXPECT_EQ(outlet.Int(46), 0);
  Handle(39, {1, 0, 1});  // player 0 is another player
  EXPECT_TRUE(game->paused);
  EXPECT_EQ(outlet.Int(45), 1);
  EXPECT_EQ(outlet.Int(46), 1);
  Handle(39, {0});
  Handle(39, {1, 1, 0});  // the local player
  EXPECT_EQ(outlet.Int(46), 0);
  Handle(39, {0});
  Handle(39, {1, 255, 0});  // nobody
  EXPECT_EQ(outlet.Int(46), 0);
  Handle(39, {0});
  for (const std::vector<uint8_t>& bad : std::vector<std::vector<uint8_t>>{{1}, {1, 0}, {2, 0, 0}, {0, 0}, {}})
    Handle(39, bad);
  EXPECT_FALSE(game->paused);
}

// The allies panel names who paused from the player block, which the engine sends on the
// game's clock, still while paused: the pause messages say who paused at once.
TEST_F(ClientGameMessages, ThePauseMessagesSayWhoPausedBeforeTheNextPlayerBlock) {
  const LocalPlayerState& player = game->LocalPlayer();
  struct Case {
    std::vector<uint8_t> message;
    uint8_t pausing;
  };
  const Case cases[] = {
      {{1, 1, 0}, 1},      // the local player
      {{0}, 255},          // going on
      {{1, 0, 1}, 0},      // another player's time-out
      {{1, 0, 1}, 0},      // said again
      {{0}, 255},
      {{1, 255, 0}, 255},  // nobody: a playback at its end
      {{1, 0}, 255},       // another shape: ignored
  };
  for (const Case& c : cases) {
    Handle(39, c.message);
    EXPECT_EQ(player.Block().pausingPlayer, c.pausing) << c.message.size() << " " << int{c.message[0]};
    EXPECT_EQ(player.Block().timeoutRemainingMs, 0xFFFFFFFFu);
    EXPECT_EQ(player.AlliesPanelHasLines(), c.pausing != 255);
  }
}

TEST_F(ClientGameMessages, TheTickIsKeptOnlyFromKindsThatCarryIt) {
  Handle(65, {1, 2}, 77);
  EXPECT_EQ(game->lastEngineTick, 77u);
  Handle(33, {'a', '\n', 0}, 5);
  Handle(26, {0, 0}, 6);
  EXPECT_EQ(game->lastEngineTick, 77u);
  Handle(75, {0, 0}, 80);
  EXPECT_EQ(game->lastEngineTick, 80u);
}

TEST_F(ClientGameMessages, ARunningAfterImageKeepsBlendingOverTheNextUpdate) {
  EXPECT_FALSE(game->firstUpdate66);
  EXPECT_TRUE(game->firstUpdate68);  // a loaded game: off, the first frame only captures
  Handle(66, {1}, 100);
  EXPECT_TRUE(game->firstUpdate66);
  EXPECT_TRUE(game->firstUpdate68);
  game->firstUpdate68 = false;  // the frame captured
  Handle(68, {1}, 104);
  EXPECT_TRUE(game->firstUpdate66);
  EXPECT_FALSE(game->firstUpdate68) << "a running after-image is not captured afresh";
  game->firstUpdate66 = false;  // the frame stopped it
  game->firstUpdate68 = true;
  Handle(66, {1}, 120);
  EXPECT_TRUE(game->firstUpdate68);
}

// Whole updates (kind 68) come while the view runs on, in step; only one whose tick moved in
// time (not after the previous world update's, or more than two intervals of 8 after it)
// starts the after-image; kind 66 always does. Each row starts from a stopped after-image.
TEST_F(ClientGameMessages, OnlyAWholeUpdateThatMovedInTimeStartsTheAfterImage) {
  const std::vector<uint8_t> whole =
      world_items::Message().Unit(world_items::UnitVersion(7, 1, 0, 5, 6)).End().Bytes();
  struct Row {
    uint8_t kind;
    uint32_t tick;
    bool starts;
    const char* what;
  };
  const Row rows[] = {
      {68, 100, true, "the first update"},
      {68, 101, false, "in step"},
      {68, 103, false, "in step, a tick skipped"},
      {65, 104, false, "changes"},
      {68, 120, false, "two intervals on"},
      {68, 137, true, "more than two intervals on: a jump forward"},
      {68, 130, true, "a jump back"},
      {67, 131, false, "a whole update without a jump"},
      {68, 131, true, "the same tick again"},
      {68, 132, false, "in step"},
      {66, 133, true, "catching up always starts"},
      {68, 134, false, "in step"},
  };
  double lastDistance = 0.0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The frame stopped the after-image and cleared setting 286.
    game->firstUpdate66 = false;
    game->firstUpdate68 = true;
    game->afterImageEnd = 0;
    outlet.ints[286] = 0;
    const uint32_t previous68 = game->previous68Tick;
    Handle(row.kind, whole, row.tick);
    Handle(row.kind, whole, row.tick);  // a split update: its bookkeeping runs once
    EXPECT_EQ(game->firstUpdate66, row.starts);
    EXPECT_EQ(outlet.Int(286), row.starts ? 1 : 0);
    EXPECT_TRUE(game->firstUpdate68) << "a start from off captures afresh";
    if (row.starts) EXPECT_EQ(game->afterImageEnd, row.tick + (row.kind == 66 ? 10u : 2u));
    else EXPECT_EQ(game->afterImageEnd, 0u);
    if (row.kind == 68) {
      // The tick distance is kept whether or not the after-image starts.
      lastDistance = previous68 == 0xFFFFFFFFu ? 0.0 : static_cast<double>(row.tick) - previous68;
      EXPECT_EQ(game->tickDistance68, lastDistance);
    }
    EXPECT_EQ(outlet.worldUpdates.back().tick, row.tick);
    EXPECT_EQ(outlet.worldUpdates.back().bytes, whole.size());
  }

  // A running after-image is neither extended nor captured afresh by updates in step: it
  // ends at the end its start gave it.
  game->firstUpdate66 = false;
  Handle(68, whole, 200);
  ASSERT_TRUE(game->firstUpdate66);
  game->firstUpdate68 = false;  // the frame captured
  for (uint32_t tick = 201; tick <= 210; ++tick) Handle(68, whole, tick);
  EXPECT_EQ(game->afterImageEnd, 202u);
  EXPECT_FALSE(game->firstUpdate68);
}

TEST_F(ClientGameMessages, SplitWorldUpdatesKeepTheirBookkeepingOncePerTick) {
  const uint32_t scattersBefore = game->particles.Scatters();
  Handle(66, {1}, 100);
  Handle(66, {2}, 100);
  Handle(66, {3}, 100);
  EXPECT_EQ(game->particles.Scatters(), scattersBefore + 1);
  EXPECT_EQ(game->afterImageEnd, 110u);  // 100 + 8 x 5 / 4
  EXPECT_TRUE(game->firstUpdate66);
  Handle(68, {1}, 200);
  Handle(68, {1}, 200);
  EXPECT_EQ(game->tickDistance68, 0.0);  // the first counts from itself
  Handle(68, {1}, 230);
  Handle(68, {1}, 230);
  EXPECT_EQ(game->tickDistance68, 30.0);
  EXPECT_EQ(game->afterImageEnd, 232u);  // 230 + 8 / 4
  Handle(68, {1}, 210);                  // a jump back
  EXPECT_EQ(game->tickDistance68, -20.0);
  Handle(65, {}, 231);
  Handle(67, {5, 6}, 232);
  ASSERT_EQ(outlet.worldUpdates.size(), 10u);
  EXPECT_EQ(outlet.worldUpdates[0].mode, 0);
  EXPECT_EQ(outlet.worldUpdates[3].mode, 1);
  EXPECT_EQ(outlet.worldUpdates[8].mode, 0);
  EXPECT_EQ(outlet.worldUpdates[9].mode, 1);
  EXPECT_EQ(outlet.worldUpdates[9].bytes, 2u);
  EXPECT_EQ(outlet.Int(286), 1);
}

TEST_F(ClientGameMessages, SpeedAndTimeRate) {
  struct Case {
    double speed;
    uint16_t on;
  };
  const Case cases[] = {{1.0, 275}, {0.0, 274}, {2.0, 272}, {0.5, 273}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ByteWriter out;
    out.F64(c.speed);
    Handle(70, out.Take(), 9);
    EXPECT_EQ(game->speedFactor, c.speed);
    EXPECT_EQ(game->scale, c.speed);
    for (uint16_t s = 272; s <= 275; ++s) EXPECT_EQ(outlet.Int(s), s == c.on ? 1 : 0) << s;
  }
  EXPECT_EQ(outlet.pitches, (std::vector<float>{1.0f, 2.0f, 0.5f}));
  EXPECT_NE(std::find(outlet.calls.begin(), outlet.calls.end(), "StopUnitSounds"), outlet.calls.end());
  ByteWriter nan;
  nan.F64(std::numeric_limits<double>::quiet_NaN());
  Handle(70, nan.Take());
  Handle(70, {0, 0, 0, 0});
  ByteWriter huge;
  huge.F64(1e300);  // would make the clock infinite
  Handle(70, huge.Take());
  EXPECT_EQ(game->speedFactor, 0.5);

  ByteWriter rate;
  rate.F32(-2.0f);
  Handle(72, rate.Take());
  EXPECT_EQ(game->rate, -2.0f);
  EXPECT_EQ(outlet.floats[48], 0.0f);
  ByteWriter inf;
  inf.F32(std::numeric_limits<float>::infinity());
  Handle(72, inf.Take());
  Handle(72, {0, 0});
  EXPECT_EQ(game->rate, -2.0f);
}

TEST_F(ClientGameMessages, ViewMovedComparesWithTheLocalPlayersTime) {
  ByteWriter block;
  block.U8(0).F64(0).U32(500).U32(10).U32(300).U32(0);
  for (int b = 0; b < 8; ++b) block.U32(0);
  block.U8(0).U8(0).U16(0).U16(0).U16(0).U8(255).F32(0.5f);
  Handle(64, block.Take(), 300);
  EXPECT_EQ(game->globalGameValue, 0.5f);
  Handle(69, {0x2C, 0x01, 0, 0});  // 300: neither
  EXPECT_EQ(outlet.Int(287), -1);
  EXPECT_EQ(outlet.Int(288), -1);
  Handle(69, {0x2D, 0x01, 0, 0});
  EXPECT_EQ(outlet.Int(287), 1);
  Handle(69, {0x00, 0x01, 0, 0});
  EXPECT_EQ(outlet.Int(288), 1);
}

// A view whose chrono energy runs out is sent back to the present by the engine with its new
// speed alone (kind 70 at the present's tick); the console then says why the view moved. A
// jump the player asked for comes as a view move (kind 69) and says nothing, nor does a
// speed change where the view stands. A fast view from the past gets the same report when it
// catches up with the present: the player block that follows tells the two apart, as an
// exhausted view's energy is 0 plus at most one present tick's gain (here 2 x 1.5).
TEST_F(ClientGameMessages, AViewSentToThePresentForWantOfEnergySaysWhy) {
  ScenarioSettings scenario = TwoPlayers();
  scenario.environment[0] = 2.0f;
  scenario.players[1].energyRate = 1.5f;
  game->SetScenario(scenario, 1);
  constexpr double kNoBlock = -1.0;
  struct Case {
    uint32_t own, present;
    double speedBefore;
    uint32_t tick;       // of the speed report
    double energyAfter;  // of the player block after it
    bool said;
  };
  const Case cases[] = {
      {300, 500, 1.0, 510, kNoBlock, true},   // from the past
      {300, 500, 0.0, 505, kNoBlock, true},   // from a stopped view in the past
      {700, 500, 1.0, 505, kNoBlock, true},   // from the future
      {700, 500, 2.0, 505, kNoBlock, true},   // from the future, fast
      {300, 500, 1.0, 300, kNoBlock, false},  // a speed change in the past
      {300, 500, 2.0, 505, kNoBlock, false},  // a fast view, no block yet
      {300, 500, 2.0, 505, 400.0, false},     // a fast view that caught up
      {300, 500, 2.0, 505, 3.5, false},       // one that caught up with little left
      {300, 500, 2.0, 505, 0.0, true},        // a fast view out of energy
      {300, 500, 2.0, 505, 3.0, true},        // the same, a tick's gain later
      {700, 500, 0.5, 702, kNoBlock, false},  // a speed change in the future
      {500, 500, 1.0, 505, kNoBlock, false},  // already in the present
  };
  const auto block = [](uint32_t present, uint32_t own, double energy) {
    ByteWriter out;
    out.U8(0).F64(energy).U32(present).U32(present).U32(own).U32(0);  // the local player is 1
    for (int b = 0; b < 8; ++b) out.U32(0);
    out.U8(0).U8(0).U16(0).U16(0).U16(0).U8(255).F32(0.0f);
    return out.Take();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own << " " << c.present << " " << c.speedBefore << " " << c.tick << " "
                                    << c.energyAfter);
    ByteWriter before;
    before.F64(c.speedBefore);
    Handle(70, before.Take(), c.own);
    Handle(64, block(c.present, c.own, 0.0), c.own);
    outlet.console.clear();
    ByteWriter speed;
    speed.F64(1.0);
    Handle(70, speed.Take(), c.tick);
    if (c.energyAfter != kNoBlock) {
      Handle(64, block(c.tick, c.tick, c.energyAfter), c.tick);
      // Only the first block after the report tells.
      Handle(64, block(c.tick, c.tick, 0.0), c.tick);
    }
    if (c.said) {
      ASSERT_EQ(outlet.console.size(), 1u);
      EXPECT_EQ(outlet.console[0], "Out of chrono energy: the view is back in the present.");
      EXPECT_EQ(outlet.consoleColours.back(), 255);
    } else {
      EXPECT_TRUE(outlet.console.empty());
    }
  }
  // A jump the player asked for: the view moves (kind 69) and no speed report follows.
  outlet.console.clear();
  Handle(69, {0xF4, 0x01, 0, 0}, 500);
  EXPECT_TRUE(outlet.console.empty());
}

// The time line's start follows the engine's rule from each player block's present tick:
// 0 until the present is more than the horizon (here 3 s = 30 ticks) past it, then
// present - horizon; never back, and a block that is not read moves nothing.
TEST_F(ClientGameMessages, TheTimeLineStartFollowsThePresentByTheHorizon) {
  ScenarioSettings settings = TwoPlayers();
  settings.horizon = 3;
  game->SetScenario(settings, 1);
  const auto block = [](uint32_t present) {
    ByteWriter out;
    out.U8(0).F64(0).U32(present).U32(10).U32(present).U32(0);
    for (int b = 0; b < 8; ++b) out.U32(0);
    out.U8(0).U8(0).U16(0).U16(0).U16(0).U8(255).F32(0.5f);
    return out.Take();
  };
  struct Step {
    uint32_t present;
    uint32_t start;
  };
  const Step steps[] = {{0, 0}, {29, 0}, {30, 0}, {31, 1}, {500, 470}, {400, 470}, {501, 471},
                        {0xFFFFFFFFu, 0xFFFFFFFFu - 30}};
  for (const Step& s : steps) {
    Handle(64, block(s.present), s.present);
    EXPECT_EQ(game->timelineStart, s.start) << s.present;
  }
  std::vector<uint8_t> cut = block(1000);
  cut.resize(10);
  Handle(64, cut);
  EXPECT_EQ(game->timelineStart, 0xFFFFFFFFu - 30);
  // A new game starts from tick 0.
  EXPECT_EQ(ClientGame::CreateEmptyLevel()->timelineStart, 0u);
}

TEST_F(ClientGameMessages, ShownUnitsAreSelected) {
  Handle(75, {5, 0});
  Handle(75, {3, 0});
  EXPECT_EQ(game->LocalPlayer().SelectionCount(), 2);
  EXPECT_EQ(game->LocalPlayer().FirstSelectedUnit(), 3);  // sorted
  Handle(74, {9, 0});
  EXPECT_EQ(game->LocalPlayer().SelectionCount(), 1);
  EXPECT_EQ(game->LocalPlayer().FirstSelectedUnit(), 9);
  Handle(74, {0, 0});  // none: the selection is emptied
  EXPECT_EQ(game->LocalPlayer().SelectionCount(), 0);
  Handle(75, {2, 0, 4, 0});  // not a count and a list
  Handle(75, {7});
  EXPECT_EQ(game->LocalPlayer().SelectionCount(), 0);
  EXPECT_EQ(std::count(outlet.calls.begin(), outlet.calls.end(), "UpdateCommandButtons"), 4);
}

// The pump against a real message server on loopback.
class ClientGamePump : public nettest::MessageLayerTest {
 protected:
  void SetUp() override {
    MessageLayerTest::SetUp();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(JoinClient(client, "Player", 1));
    game = ClientGame::CreateEmptyLevel();
    game->SetScenario(TwoPlayers(), 1);
    game->SetOutlet(&outlet);
    game->SetEngine(&client);
  }
  MessageClient client;
  std::unique_ptr<ClientGame> game;
  RecordingOutlet outlet;
};

// Sends `total` selection messages (kind 75, 13 bytes each on the wire), their header
// parameters counting from 0, and waits until all of them wait in the client's socket.
void SendSelections(MessageServer& server, MessageClient& client, int total) {
  for (int i = 0; i < total; ++i) {
    const std::array<uint8_t, 2> unit{static_cast<uint8_t>(i % 250 + 1), 0};
    ASSERT_EQ(server.SendToSlot(0, 75, unit, static_cast<uint32_t>(i)), 0);
  }
  ASSERT_TRUE(nettest::WaitFor([&] {
    int waiting = 0;
    return ioctl(client.Tcp().NativeSocket(), FIONREAD, &waiting) == 0 && waiting == total * 13;
  }));
}

// At the highest game speed the engine sends thousands of messages a second; a frame takes
// all that wait, however many, so the view never falls behind a slowly drawn window. The
// clock stands still, so the frame's time for messages never runs out.
TEST_F(ClientGamePump, TakesEveryWaitingMessageInOneFrame) {
  constexpr int kTotal = 3000;
  game->SetTimeSource([] { return 5000u; });
  std::vector<uint32_t> taken;
  game->messageObserver = [&](uint8_t, uint32_t parameter, std::span<const uint8_t>) { taken.push_back(parameter); };
  ASSERT_NO_FATAL_FAILURE(SendSelections(server, client, kTotal));
  game->Update();
  ASSERT_EQ(taken.size(), static_cast<size_t>(kTotal));
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(taken[static_cast<size_t>(i)], static_cast<uint32_t>(i));
  EXPECT_EQ(game->lastEngineTick, static_cast<uint32_t>(kTotal - 1));
  EXPECT_EQ(std::count(outlet.calls.begin(), outlet.calls.end(), "UpdateCommandButtons"), kTotal);
}

// A flood that lasts longer than a frame's time for messages is taken over several frames,
// each taking some, in order and without loss. The clock moves a millisecond each time it
// is read, so the frame's time runs out after a count of messages, not of real time.
TEST_F(ClientGamePump, AFloodOutlastingTheFramesTimeGoesOnInTheNextFrames) {
  constexpr int kTotal = 200;
  uint32_t clock = 5000;
  game->SetTimeSource([&clock] { return clock++; });
  std::vector<uint32_t> taken;
  game->messageObserver = [&](uint8_t, uint32_t parameter, std::span<const uint8_t>) { taken.push_back(parameter); };
  ASSERT_NO_FATAL_FAILURE(SendSelections(server, client, kTotal));
  std::vector<size_t> perFrame;
  while (taken.size() < static_cast<size_t>(kTotal) && perFrame.size() < static_cast<size_t>(kTotal)) {
    const size_t before = taken.size();
    game->Update();
    perFrame.push_back(taken.size() - before);
  }
  ASSERT_EQ(taken.size(), static_cast<size_t>(kTotal));
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(taken[static_cast<size_t>(i)], static_cast<uint32_t>(i));
  // The frame's time is ClientGame::kMessageTimePerFrameMs clock readings: every frame but
  // the last stops there, and none stops before it has taken a message.
  ASSERT_GE(perFrame.size(), 2u);
  for (size_t frame = 0; frame + 1 < perFrame.size(); ++frame) {
    EXPECT_GE(perFrame[frame], 1u) << "frame " << frame;
    EXPECT_LE(perFrame[frame], static_cast<size_t>(ClientGame::kMessageTimePerFrameMs)) << "frame " << frame;
  }
}

TEST_F(ClientGamePump, ALostLinkIsReportedOnceAndPollingStops) {
  game->Update();
  EXPECT_EQ(outlet.Int(53), -1);
  server.Close();
  ASSERT_TRUE(nettest::WaitFor([&] {
    game->Update();
    return game->ConnectionLost();
  }));
  EXPECT_EQ(outlet.Int(53), 1);
  EXPECT_EQ(outlet.strings[54], "Disconnected from server");
  EXPECT_EQ(outlet.Int(205), 0);
  EXPECT_FALSE(client.IsConnected());
  outlet.ints.clear();
  game->Update();
  EXPECT_TRUE(outlet.ints.empty());
}

// The engine's word that the host has left tells the game's end (setting 221) from a link that
// broke or a kick for another reason, which leave the game running on the engine.
struct LinkEnd {
  const char* what;
  const char* error;  // the engine's error text before it closes; none: the link only breaks
  int hostLeft;
};

class ClientGameLinkEnd : public ClientGamePump, public ::testing::WithParamInterface<LinkEnd> {};

TEST_P(ClientGameLinkEnd, TheHostsLeavingIsToldApartFromABrokenLink) {
  const LinkEnd& end = GetParam();
  game->Update();
  if (end.error)
    server.Kick(0, end.error);
  else
    server.Close();
  ASSERT_TRUE(nettest::WaitFor([&] {
    game->Update();
    return game->ConnectionLost();
  }));
  EXPECT_EQ(outlet.Int(53), 1);
  if (end.error) {
    EXPECT_EQ(outlet.strings[54], end.error);
  }
  EXPECT_EQ(outlet.Int(221), end.hostLeft);
}

INSTANTIATE_TEST_SUITE_P(Ends, ClientGameLinkEnd,
                         ::testing::Values(LinkEnd{"broken", nullptr, 0}, LinkEnd{"host left", kHostLeftText, 1},
                                           LinkEnd{"kicked", "Kicked from server: too slow", 0}),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace

namespace {

// A scripted hostile engine: every kind the client reads, with payloads of hostile values,
// sent cut at every length over a real link, through the pump.
TEST_F(ClientGamePump, AHostileEngineSendsEveryKindCutAtEveryLength) {
  ByteWriter block;
  block.U8(0xFF).F64(std::numeric_limits<double>::quiet_NaN()).U32(0xFFFFFFFF);
  for (int q = 0; q < 2; ++q) block.U32(0xFFFFFFFF);
  block.U32(0xFFFFFFFF);
  for (int b = 0; b < 8; ++b) block.U32(0);
  block.U8(159).U8(2).U8(159).U16(0xFFFF).U16(0xFFFF).U8(0).U16(0).U16(0);
  block.U16(0xFFFF).U16(0xFFFF).U16(0xFFFF).U8(14).U32(0xFFFFFFFF).F32(std::numeric_limits<float>::infinity());
  std::vector<uint8_t> longName = {255};
  longName.resize(600, 0xFF);
  std::vector<uint8_t> roster = {0xFF, 0xFF, 255, 255};
  roster.resize(300, 'n');
  ByteWriter speed;
  speed.F64(-std::numeric_limits<double>::infinity());
  ByteWriter huge;
  huge.F64(1e308);
  const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> hostile = {
      {24, {255}}, {25, {14}}, {26, roster}, {28, {}}, {33, std::vector<uint8_t>(1500, 0xFF)},
      {33, {'\n', '\n', 200}}, {34, std::vector<uint8_t>(2000, 0)}, {35, longName}, {36, {255, 0xFF, 0xFF, 0, 0}},
      {39, {1, 255, 255}}, {64, block.Take()}, {65, std::vector<uint8_t>(2700, 0xAB)}, {66, {0xFF}},
      {67, {0}}, {68, {0xFF, 0xFF}}, {69, {0xFF, 0xFF, 0xFF, 0xFF}}, {70, speed.Take()}, {70, huge.Take()},
      {72, {0xFF, 0xFF, 0x7F, 0x7F}}, {74, {0xFF, 0xFF}}, {75, {0, 0}}, {200, {1, 2, 3}}};
  size_t sent = 0;
  uint32_t tick = 0xFFFFFFF0u;
  for (const auto& [kind, payload] : hostile) {
    for (size_t cut = 0; cut <= payload.size(); cut += payload.size() > 64 ? 37 : 1) {
      ASSERT_EQ(server.SendToSlot(0, kind, std::span<const uint8_t>(payload.data(), cut), tick++), 0);
      ++sent;
      game->Update();
    }
  }
  const std::array<uint8_t, 2> last{1, 0};
  ASSERT_EQ(server.SendToSlot(0, 75, last, 42), 0);
  ASSERT_TRUE(nettest::WaitFor([&] {
    game->Update();
    return game->lastEngineTick == 42u;
  }));
  EXPECT_FALSE(game->ConnectionLost());
  EXPECT_GT(sent, 100u);
  const LocalPlayerState& player = game->LocalPlayer();
  EXPECT_LE(player.SelectionCount(), LocalPlayerState::kMaxSelection);
  for (const std::string& name : player.displayNames) EXPECT_LE(name.size(), 63u);
  EXPECT_TRUE(std::isfinite(game->speedFactor));
  EXPECT_TRUE(std::isfinite(game->GetClockTime()));
}

}  // namespace
