// The client game against a real Tidewarden on the demo level: the link is joined and read
// by ClientGame::Update, commands go out through the local player's queue, and what comes
// back reaches the settings, the selection and the console.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "EngineHarness.h"
#include "RecordingOutlet.h"
#include "writers/ScriptAssemblyText.h"
#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "host/EngineLink.h"
#include "host/ScenarioEntryFile.h"
#include "host/ScenarioSettings.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "session/ScenarioFiles.h"
#include "sys/Clock.h"

namespace {

using engine_harness::EngineHarness;
using engine_harness::EngineLaunch;

const std::string kDemo = std::string(VORLEN_LEVELS_FOLDER) + "/demo.tsc";

// A unit item of a world update: its object, owner and objective (the order it follows).
struct SeenUnit {
  uint32_t object = 0;
  uint32_t owner = 0;
  uint32_t objective = 0;
};

// Calls `visit(sub, at)` for each whole item of a world update's payload (a u8 count, then
// items of fixed length by sub-kind, `at` the item's first byte) and returns the last sub-kind
// met, or 255 when an item is cut short or unknown or there is none.
template <class Visit>
uint8_t ForEachItem(std::span<const uint8_t> data, Visit&& visit) {
  static const size_t lengths[] = {1, 22, 33, 63, 39, 21};
  ByteReader in(data);
  in.U8();
  uint8_t last = 255;
  while (in.Ok() && in.Remaining() > 0) {
    const size_t at = in.Position();
    const uint8_t sub = data[at];
    if (sub > 5 || lengths[sub] > in.Remaining()) return 255;
    visit(sub, at);
    last = sub;
    in.Take(lengths[sub]);
  }
  return last;
}

// The unit items (sub-kinds 3 and 4) of a world update's payload; their words 2 to 9 follow
// the sub-kind, the number and the age.
std::vector<SeenUnit> SeenUnits(std::span<const uint8_t> data) {
  std::vector<SeenUnit> out;
  ForEachItem(data, [&](uint8_t sub, size_t at) {
    if (sub != 3 && sub != 4) return;
    ByteReader item(data.subspan(at + 7, 16));
    const uint32_t word2 = item.U32();
    const uint32_t word3 = item.U32();
    item.U32();
    const uint32_t word5 = item.U32();
    out.push_back({word5 & 0xFFFF, word3 >> 28, word2 >> 26});
  });
  return out;
}

// The world items (sub-kind 2) of a world update's payload: the global object's words 2 to 9.
std::vector<std::array<uint32_t, 8>> SeenWorlds(std::span<const uint8_t> data) {
  std::vector<std::array<uint32_t, 8>> out;
  ForEachItem(data, [&](uint8_t sub, size_t at) {
    if (sub != 2) return;
    ByteReader item(data.subspan(at + 1, 32));
    std::array<uint32_t, 8> words{};
    for (uint32_t& w : words) w = item.U32();
    out.push_back(words);
  });
  return out;
}

// One client game joined to the engine as one player.
struct JoinedGame {
  std::unique_ptr<ClientGame> game;
  MessageClient client;
  RecordingOutlet outlet;
  std::vector<uint8_t> kinds;
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> worldUpdates;
  // Every message as the dispatch fuzzer reads it: kind, u32 parameter, u16 length, bytes.
  std::vector<std::vector<uint8_t>> recorded;

  void Open(const std::string& scenario, uint32_t player, uint32_t key, uint16_t port, const std::string& name) {
    std::string error;
    game = ClientGame::Open(scenario, false, false, error);
    ASSERT_TRUE(game) << error;
    GameSession session(player);
    session.SetScenarioFile(scenario);
    ASSERT_EQ(session.ScenarioReadError(), "");
    game->SetScenario(session.Scenario(), player);
    game->SetOutlet(&outlet);
    game->messageObserver = [this](uint8_t kind, uint32_t parameter, std::span<const uint8_t> data) {
      ByteWriter out;
      out.U8(kind).U32(parameter).U16(static_cast<uint16_t>(data.size())).Raw(data);
      recorded.push_back(out.Take());
      kinds.push_back(kind);
      if (kind >= 65 && kind <= 68) worldUpdates.emplace_back(kind, std::vector<uint8_t>(data.begin(), data.end()));
    };
    ASSERT_TRUE(client.Connect("127.0.0.1", port, 0, name, &game->Files(), nullptr, player, key));
    game->SetEngine(&client);
  }
  // With VORLEN_RECORD_DISPATCH_CORPUS naming a folder: the session's first messages, and up
  // to three of every kind, as seeds of the dispatch fuzzer.
  void WriteCorpus(const std::string& prefix) const {
    const char* folder = std::getenv("VORLEN_RECORD_DISPATCH_CORPUS");
    if (folder == nullptr) return;
    std::vector<uint8_t> first;
    for (size_t i = 0; i < recorded.size() && i < 24; ++i) first.insert(first.end(), recorded[i].begin(), recorded[i].end());
    testing_support::WriteFile(std::string(folder) + "/" + prefix + "_start", first);
    std::map<uint8_t, std::vector<uint8_t>> byKind;
    std::map<uint8_t, int> taken;
    for (const std::vector<uint8_t>& m : recorded) {
      if (taken[m[0]]++ >= 3) continue;
      byKind[m[0]].insert(byKind[m[0]].end(), m.begin(), m.end());
    }
    for (const auto& [kind, bytes] : byKind)
      testing_support::WriteFile(std::string(folder) + "/" + prefix + "_kind_" + std::to_string(kind), bytes);
  }
  size_t Count(uint8_t kind) const { return static_cast<size_t>(std::count(kinds.begin(), kinds.end(), kind)); }
};

// Frames of every game until `done` holds or 20 s pass (a liveness limit, longer in the
// sanitizer build).
bool PumpUntil(std::initializer_list<JoinedGame*> games, const std::function<bool()>& done) {
  const uint32_t start = sys::MonotonicMs();
  const auto limitMs = static_cast<uint32_t>(testing_support::LimitMs(20000));
  while (!done()) {
    if (sys::MonotonicMs() - start > limitMs) return false;
    for (JoinedGame* g : games) {
      g->game->Update();
      if (g->game->ConnectionLost()) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ClientGameEngine : public ::testing::Test {
 protected:
  void Start(const std::string& scenario, uint16_t playerMask) {
    EngineLaunch launch;
    launch.scenarioPath = scenario;
    launch.playerMask = playerMask;
    ASSERT_TRUE(harness.Launch(launch));
    ASSERT_TRUE(harness.AcceptLink()) << harness.EngineOutput();
    ASSERT_FALSE(harness.ReadProgressWords().empty());
    std::vector<uint8_t> block;
    ASSERT_TRUE(harness.ReadKeyBlock(block)) << harness.EngineOutput();
    keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));
  }
  void TearDown() override { harness.Kill(); }

  EngineHarness harness;
  PlayerKeyTable keys{};
};

TEST_F(ClientGameEngine, RoundTripsOfPauseSpeedJumpAndOrders) {
  Start(kDemo, 1);
  JoinedGame a;
  ASSERT_NO_FATAL_FAILURE(a.Open(kDemo, 0, keys[0], harness.EnginePort(), "anna"));
  // The join: the roster names the player, a whole world arrives.
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.game->LocalPlayer().displayNames[0] == "anna" && a.Count(67) + a.Count(68) > 0; }))
      << harness.EngineOutput();
  EXPECT_TRUE(a.game->paused);

  // Unpause (37): kind 39, settings 45 and 46.
  ASSERT_TRUE(a.client.Send(37, {}));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(39) > 0; }));
  EXPECT_FALSE(a.game->paused);
  EXPECT_EQ(a.outlet.Int(45), 0);
  EXPECT_EQ(a.outlet.Int(46), 0);

  // An own unit from the world updates.
  uint32_t unit = 0;
  for (const auto& [kind, data] : a.worldUpdates)
    for (const SeenUnit& u : SeenUnits(data))
      if (u.owner == 0 && unit == 0) unit = u.object;
  ASSERT_NE(unit, 0u);

  // A kind-2 order on it comes back as its objective in a later world update.
  constexpr uint8_t kOrder = 9;
  PlayerCommand& order = a.game->LocalPlayer().AddCommand(2, 0, 0);
  order.target = static_cast<uint16_t>(unit);
  order.smallValue = kOrder;
  a.game->LocalPlayer().SendQueuedCommands();
  const size_t before = a.worldUpdates.size();
  ASSERT_TRUE(PumpUntil({&a}, [&] {
    for (size_t i = before; i < a.worldUpdates.size(); ++i)
      for (const SeenUnit& u : SeenUnits(a.worldUpdates[i].second))
        if (u.object == unit && u.objective == kOrder) return true;
    return false;
  })) << "the order never reached the client";

  // Item 14 stops the view: kind 70 with speed 0.0, which sets 274 on and 275 off. This early
  // in the game the view lies in the changeable window, where the engine puts a stopped view
  // back to normal speed at its next pass (a second kind 70): the stop is checked in what the
  // client did with the first kind 70, which a slow frame may find undone already.
  const size_t recordedBefore = a.recorded.size();
  const size_t callsBefore = a.outlet.calls.size();
  a.game->LocalPlayer().AddCommand(14, 0, 0);
  a.game->LocalPlayer().SendQueuedCommands();
  const auto speeds = [&] {
    std::vector<double> out;
    for (size_t i = recordedBefore; i < a.recorded.size(); ++i) {
      ByteReader in(a.recorded[i]);
      if (in.U8() != 70) continue;
      in.U32();
      if (in.U16() == 8) out.push_back(in.F64());
    }
    return out;
  };
  const auto stoppedSettings = [&] {
    for (size_t i = callsBefore; i + 1 < a.outlet.calls.size(); ++i)
      if (a.outlet.calls[i] == "int 274=1") return a.outlet.calls[i + 1] == "int 275=0";
    return false;
  };
  ASSERT_TRUE(PumpUntil({&a}, [&] { return !speeds().empty() && stoppedSettings(); })) << [&] {
    std::string seen = "speeds of kind 70:";
    for (double speed : speeds()) seen += " " + std::to_string(speed);
    return seen;
  }();
  EXPECT_EQ(speeds().front(), 0.0);
  // Item 15 gives normal speed (275), whether the engine had put it back already or not.
  a.game->LocalPlayer().AddCommand(15, 0, 0);
  a.game->LocalPlayer().SendQueuedCommands();
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.outlet.Int(275) == 1; }));
  EXPECT_EQ(a.outlet.Int(274), 0);
  EXPECT_EQ(a.game->speedFactor, 1.0);

  // Once the player block says jumps are allowed (the cooldown is over; setting 283), a
  // jump ahead in the time line: kind 69 (the view ahead of its time: 287), then a whole
  // world after the jump (kind 68).
  ASSERT_TRUE(PumpUntil({&a}, [&] {
    return a.game->LocalPlayer().Block().presentTime >= a.game->Scenario().jumpCooldown && a.outlet.Int(283) == 1;
  }));
  const uint32_t period = a.game->Scenario().PeriodTicks();
  a.game->LocalPlayer().AddCommand(1, 0, 0).value = period / 2;
  a.game->LocalPlayer().SendQueuedCommands();
  const size_t fullBefore = a.Count(68);
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(69) > 0 && a.Count(68) > fullBefore; }))
      << harness.EngineOutput();
  EXPECT_EQ(a.outlet.Int(287), 1);
  a.WriteCorpus("play");
  EXPECT_GE(a.game->lastEngineTick, period / 2 - a.game->Scenario().window);
}

// The world's settings (fog colour, wind, transitions: words 3, 4 and 6 to 9 of the world
// item) stay the scenario's while the demo runs: the world object is of the Red Rifleman's
// class, but takes none of its automatic actions.
// A game's first orders wait for the engine's admission, up to the link's hold: the engine
// acts on those in order once it has admitted the link; one beyond the hold is dropped, and
// the console says so once, in the neutral colour.
TEST_F(ClientGameEngine, OrdersBeyondTheHoldBeforeTheJoinAreDroppedAndSaid) {
  Start(kDemo, 1);
  JoinedGame a;
  a.client.HoldUntilJoined(2);
  ASSERT_NO_FATAL_FAILURE(a.Open(kDemo, 0, keys[0], harness.EnginePort(), "anna"));
  ASSERT_NE(a.client.State(), ClientJoined);
  EXPECT_TRUE(a.client.Send(37, {}));  // resume
  a.game->LocalPlayer().AddCommand(12, 0, 0);  // double speed
  a.game->LocalPlayer().SendQueuedCommands();
  EXPECT_FALSE(a.client.Send(38, {}));  // pause: one too many
  a.game->Update();
  ASSERT_EQ(a.outlet.console.size(), 1u);
  EXPECT_EQ(a.outlet.console[0], "Not sent: 1 order given before the game had connected to its engine (at most 2 wait for it)");
  EXPECT_EQ(a.outlet.consoleColours[0], 255);

  const auto doubled = [&] {
    for (const std::vector<uint8_t>& m : a.recorded) {
      ByteReader in(m);
      if (in.U8() != 70) continue;
      in.U32();
      if (in.U16() == 8 && in.F64() == 2.0) return true;
    }
    return false;
  };
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(39) > 0 && doubled(); })) << harness.EngineOutput();
  EXPECT_FALSE(a.game->paused) << "the dropped pause reached the engine";
  EXPECT_EQ(a.outlet.console.size(), 1u) << "said once";
}

TEST_F(ClientGameEngine, TheDemosWorldSettingsStayAsLoadedWhileItRuns) {
  Start(kDemo, 1);
  JoinedGame a;
  ASSERT_NO_FATAL_FAILURE(a.Open(kDemo, 0, keys[0], harness.EnginePort(), "anna"));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(67) + a.Count(68) > 0; })) << harness.EngineOutput();
  ASSERT_TRUE(a.client.Send(37, {}));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(39) > 0 && a.game->lastEngineTick >= 60; }))
      << harness.EngineOutput();
  std::vector<std::array<uint32_t, 8>> worlds;
  for (const auto& [kind, data] : a.worldUpdates)
    for (const auto& w : SeenWorlds(data)) worlds.push_back(w);
  ASSERT_FALSE(worlds.empty());
  for (const auto& w : worlds) {
    for (size_t word : {3u, 4u, 6u, 7u, 8u, 9u}) EXPECT_EQ(w[word - 2], worlds.front()[word - 2]) << "word " << word;
  }
}

// At the highest game speed the engine sends a few thousand messages a second. A frame that
// comes late, as a slowly drawn window's do, takes every message that waits for it, so the
// view, the time line and the clock are as far on as the engine when it is drawn. The game's
// clock stands still here, so the frame's time for messages never runs out.
TEST_F(ClientGameEngine, AtTheHighestSpeedALateFrameTakesEveryMessageThatWaits) {
  Start(kDemo, 1);
  JoinedGame a;
  ASSERT_NO_FATAL_FAILURE(a.Open(kDemo, 0, keys[0], harness.EnginePort(), "anna"));
  a.game->SetTimeSource([] { return 5000u; });
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(67) + a.Count(68) > 0; })) << harness.EngineOutput();
  ASSERT_TRUE(a.client.Send(37, {}));
  ByteWriter rate;
  rate.F32(1024.0f);
  ASSERT_TRUE(a.client.Send(71, rate.Bytes()));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.outlet.floats.count(48) != 0 && a.outlet.floats[48] == 1024.0f; })) << harness.EngineOutput();

  // No frame while the engine runs on: its messages pile up in the link, given room for
  // them. 192 KB is far more than 512 of the demo's messages, about 190 bytes each.
  constexpr int kWaitingBytes = 192 * 1024;
  const int room = 1024 * 1024;
  ASSERT_EQ(setsockopt(a.client.Tcp().NativeSocket(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room), 0);
  int waiting = 0;
  const uint32_t start = sys::MonotonicMs();
  while (ioctl(a.client.Tcp().NativeSocket(), FIONREAD, &waiting) == 0 && waiting < kWaitingBytes) {
    ASSERT_LT(sys::MonotonicMs() - start, static_cast<uint32_t>(testing_support::LimitMs(20000)))
        << waiting << " bytes wait";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(waiting, kWaitingBytes);

  // One frame takes all of it: every message on the wire is its 11-byte header and payload.
  const size_t before = a.recorded.size();
  a.game->Update();
  ASSERT_FALSE(a.game->ConnectionLost());
  size_t taken = 0;
  for (size_t i = before; i < a.recorded.size(); ++i) taken += 11 + (a.recorded[i].size() - 7);
  EXPECT_GE(taken, static_cast<size_t>(waiting)) << a.recorded.size() - before << " messages taken";
}

TEST_F(ClientGameEngine, ChatReachesTheOtherPlayerUnderTheSendersNameAndAWhisperOnlyItsTarget) {
  Start(kDemo, 0x8003);
  JoinedGame a;
  JoinedGame b;
  ASSERT_NO_FATAL_FAILURE(a.Open(kDemo, 0, keys[0], harness.EnginePort(), "anna"));
  ASSERT_NO_FATAL_FAILURE(b.Open(kDemo, 1, keys[1], harness.EnginePort(), "bert"));
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] {
    return b.game->LocalPlayer().displayNames[0] == "anna" && a.game->LocalPlayer().displayNames[1] == "bert";
  })) << harness.EngineOutput();
  ASSERT_TRUE(a.game->LocalPlayer().SendInGameChat("hello all", -1));
  ASSERT_TRUE(a.game->LocalPlayer().SendInGameChat("for bert", 1));
  const auto has = [](const JoinedGame& g, const std::string& line) {
    return std::find(g.outlet.console.begin(), g.outlet.console.end(), line) != g.outlet.console.end();
  };
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return has(b, "anna: hello all") && has(b, "anna: for bert") && has(a, "anna: hello all"); }));
  // A few more frames: the whisper never reaches its sender.
  const uint32_t until = sys::MonotonicMs() + 200;
  PumpUntil({&a, &b}, [&] { return sys::MonotonicMs() > until; });
  EXPECT_FALSE(has(a, "anna: for bert"));
  b.WriteCorpus("chat");
  const auto at = std::find(b.outlet.console.begin(), b.outlet.console.end(), "anna: hello all");
  EXPECT_EQ(b.outlet.consoleColours[static_cast<size_t>(at - b.outlet.console.begin())], 0);
}

// Once, in the present at tick 5 or later: show player 0 its units 6 (kind 74) and 7 (kind
// 75) and signal every client (kind 28).
constexpr char kShowingScript[] = R"(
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
    ext notify_all, 0
done:
    ext end, 0
)";

TEST_F(ClientGameEngine, AGlobalScriptSelectsTheShownUnitsAndSignalsTheClient) {
  testing_support::TempDir dir;
  std::filesystem::copy(std::string(VORLEN_LEVELS_FOLDER), dir / "demo", std::filesystem::copy_options::recursive);
  std::vector<uint8_t> code;
  std::string error;
  ASSERT_TRUE(content::AssembleScriptText(kShowingScript, code, error)) << error;
  testing_support::WriteFile(dir / "demo/global.bin", code);
  const std::string scenario = dir / "demo/demo.tsc";
  Start(scenario, 1);
  JoinedGame a;
  ASSERT_NO_FATAL_FAILURE(a.Open(scenario, 0, keys[0], harness.EnginePort(), "anna"));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(67) + a.Count(68) > 0; })) << harness.EngineOutput();
  ASSERT_TRUE(a.client.Send(37, {}));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.outlet.Int(57) == 1 && a.Count(75) > 0; })) << harness.EngineOutput();
  const LocalPlayerState& player = a.game->LocalPlayer();
  ASSERT_EQ(player.SelectionCount(), 2);
  EXPECT_EQ(player.SelectedUnit(0), 6);
  EXPECT_EQ(player.SelectedUnit(1), 7);
  a.WriteCorpus("script");
}

// The demo copied into `folder` with a view in the past costing 5 energy a tick (the demo's
// 1,000 last 200 ticks there) and no jump cooldown; the path of its ".tsc".
std::string DemoWithDearPast(const std::filesystem::path& folder) {
  std::filesystem::copy(std::string(VORLEN_LEVELS_FOLDER), folder, std::filesystem::copy_options::recursive);
  ScenarioSettings settings;
  std::string error;
  EXPECT_TRUE(LoadScenarioSettings(folder / "demo.scn", settings, error)) << error;
  settings.environment[2] = 5.0f;
  settings.jumpCooldown = 0;
  // The writer takes every name absolute and stores it relative to the folder.
  settings.scenarioFileName = (folder / settings.scenarioFileName).string();
  settings.globalScriptFileName = (folder / settings.globalScriptFileName).string();
  EXPECT_TRUE(WriteScnFile(settings, folder.string(), (folder / "dear.scn").string()));
  // The index names the new settings, with their check values.
  GameFilesDescription signature;
  EXPECT_TRUE(LoadScenarioEntryFile((folder / "demo.tsc").string(), signature, error)) << error;
  for (auto& entry : signature.entries) entry.name = (folder / entry.name).string();
  signature.entries[GameFilesDescription::ScenarioSettingsFile].name = (folder / "dear.scn").string();
  EXPECT_TRUE(WriteTscFile(signature, (folder / "dear.tsc").string()));
  return (folder / "dear.tsc").string();
}

// A fast view in the past comes back to the present both when it catches up and when its
// energy runs out, each time with the same speed report; only the second says why on the
// console, as a slow view out of energy does.
TEST_F(ClientGameEngine, AFastViewOutOfEnergySaysWhyAndOneThatCatchesUpDoesNot) {
  testing_support::TempDir dir;
  const std::string scenario = DemoWithDearPast(dir / "demo");
  Start(scenario, 1);
  JoinedGame a;
  ASSERT_NO_FATAL_FAILURE(a.Open(scenario, 0, keys[0], harness.EnginePort(), "anna"));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(67) + a.Count(68) > 0; })) << harness.EngineOutput();
  ASSERT_TRUE(a.client.Send(37, {}));
  ByteWriter rate;
  rate.F32(16.0f);  // 160 ticks a second
  ASSERT_TRUE(a.client.Send(71, rate.Bytes()));
  LocalPlayerState& player = a.game->LocalPlayer();
  const auto own = [&] { return player.Block().playerTimes.at(0); };
  const auto present = [&] { return player.Block().presentTime; };
  constexpr char kOutOfEnergy[] = "Out of chrono energy: the view is back in the present.";

  // Back `lag` ticks, then twice as fast, until a speed report takes the view to the present
  // and the player block after it has come: its energy goes to `energyAfter`.
  const auto fastFromThePast = [&](uint32_t at, uint32_t lag, double& energyAfter) {
    ASSERT_TRUE(PumpUntil({&a}, [&] { return present() >= at; })) << harness.EngineOutput();
    const size_t moves = a.Count(69);
    player.AddCommand(1, 0, 0).value = present() - lag;
    player.SendQueuedCommands();
    ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(69) > moves && own() < present(); })) << harness.EngineOutput();
    // From here on: the speed reports in order, and the energy of each player block that
    // follows the second.
    const size_t from = a.recorded.size();
    const auto seen = [&](std::vector<double>& speeds, std::vector<double>& energies) {
      speeds.clear();
      energies.clear();
      for (size_t i = from; i < a.recorded.size(); ++i) {
        ByteReader in(a.recorded[i]);
        const uint8_t kind = in.U8();
        in.U32();
        const uint16_t length = in.U16();
        if (kind == 70 && length == 8) speeds.push_back(in.F64());
        if (kind == 64 && speeds.size() >= 2 && length >= 9) {
          in.U8();
          energies.push_back(in.F64());
        }
      }
    };
    std::vector<double> speeds, energies;
    player.AddCommand(12, 0, 0);
    player.SendQueuedCommands();
    ASSERT_TRUE(PumpUntil({&a}, [&] {
      seen(speeds, energies);
      return !energies.empty();
    })) << harness.EngineOutput();
    ASSERT_EQ(speeds, (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(own(), present());
    energyAfter = energies.front();
  };

  // 40 ticks back (up to 59 as jumps land on the window's ticks): caught up within about
  // 100 ticks, with at most about 500 of the 1,000 spent.
  double energy = 0.0;
  ASSERT_NO_FATAL_FAILURE(fastFromThePast(100, 40, energy));
  EXPECT_GT(energy, 100.0);
  EXPECT_TRUE(a.outlet.console.empty()) << a.outlet.console.front();
  // 160 ticks back: the energy left lasts at most about 120 ticks, with the view still behind.
  ASSERT_NO_FATAL_FAILURE(fastFromThePast(200, 160, energy));
  EXPECT_LE(energy, 1.0);
  ASSERT_EQ(a.outlet.console.size(), 1u);
  EXPECT_EQ(a.outlet.console[0], kOutOfEnergy);
}

// A pause taken says at once who took it: the engine's player blocks follow the game's clock,
// which stands still while the game is paused, and the pause message names the player.
// Where each unit a player knows of stands, as the world updates told it: object number to
// owner, class and position word (word 4), from visible items (sub-kinds 3 and 4, words 3 and
// 4) and unseen ones (sub-kind 5: e1's owner, e2's object and class, e3); a removed unit
// (event kind 61 or above in word 5) leaves the map.
using KnownUnits = std::map<uint32_t, std::array<uint32_t, 3>>;
void ApplyUnits(KnownUnits& known, std::span<const uint8_t> data) {
  ForEachItem(data, [&](uint8_t sub, size_t at) {
    if (sub == 3 || sub == 4) {
      ByteReader item(data.subspan(at + 7, 16));
      item.U32();
      const uint32_t word3 = item.U32();
      const uint32_t word4 = item.U32();
      const uint32_t word5 = item.U32();
      if ((word5 >> 16) >= 61)
        known.erase(word5 & 0xFFFF);
      else
        known[word5 & 0xFFFF] = {word3 >> 28, word3 & 0xFFF, word4};
    } else if (sub == 5) {
      ByteReader item(data.subspan(at + 1, 12));
      const uint32_t e1 = item.U32();
      const uint32_t e2 = item.U32();
      const uint32_t e3 = item.U32();
      known[(e2 >> 12) & 0xFFFF] = {e1 >> 28, e2 & 0xFFF, e3};
    }
  });
}

// True when the world update's last item is the end of a whole world (sub-kind 0).
bool EndsAWholeWorld(std::span<const uint8_t> data) {
  return ForEachItem(data, [](uint8_t, size_t) {}) == 0;
}

struct WorldSeen {
  uint32_t tick = 0;  // of the last world update
  KnownUnits units;
};

// From a player information (kind 64) of the recorded messages, the first or the last: the
// tick of player p's view and the energy.
std::pair<uint32_t, double> ViewOf(const JoinedGame& g, uint32_t p, bool last) {
  std::pair<uint32_t, double> found{0xFFFFFFFFu, -1.0};
  for (const std::vector<uint8_t>& m : g.recorded) {
    ByteReader in(m);
    if (in.U8() != 64) continue;
    in.U32();
    const size_t length = in.U16();
    if (length < 13 + 4 * (p + 1)) continue;
    in.U8();
    const double energy = in.F64();
    in.U32();
    for (uint32_t q = 0; q < p; ++q) in.U32();
    found = {in.U32(), energy};
    if (!last) break;
  }
  return found;
}
WorldSeen Seen(const JoinedGame& g, size_t from = 0) {
  WorldSeen seen;
  for (size_t i = from; i < g.recorded.size(); ++i) {
    ByteReader in(g.recorded[i]);
    const uint8_t kind = in.U8();
    const uint32_t parameter = in.U32();
    const size_t length = in.U16();
    if (kind < 65 || kind > 68) continue;
    seen.tick = parameter;
    ApplyUnits(seen.units, std::span<const uint8_t>(g.recorded[i]).subspan(7, length));
  }
  return seen;
}

// Both players of a network game give orders, one of them in the past; the host pauses and
// saves; the engine started on the save with both players again shows each of them its view's
// moment and every unit where it stood when the game was saved, and runs once both are back.
TEST_F(ClientGameEngine, ANetworkGameSavedByItsHostLoadsAsBothPlayersLeftIt) {
  // Game time runs four times as fast, so that jumps are allowed sooner.
  harness.WriteConfiguration("DefaultGlobalTimeRate=4.000000\n");
  Start(kDemo, 0x8003);
  const std::string saved = harness.UserDataFolder() + "/profiles/net.default.sts";
  WorldSeen before[2];
  std::pair<uint32_t, double> viewBefore[2];
  {
    JoinedGame a, b;
    ASSERT_NO_FATAL_FAILURE(a.Open(kDemo, 0, keys[0], harness.EnginePort(), "anna"));
    ASSERT_NO_FATAL_FAILURE(b.Open(kDemo, 1, keys[1], harness.EnginePort(), "bert"));
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return !a.game->paused && !b.game->paused; })) << harness.EngineOutput();
    const auto own = [](const JoinedGame& g, uint32_t player) {
      for (const auto& [object, unit] : Seen(g).units)
        if (unit[0] == player) return object;
      return 0u;
    };
    const uint32_t annsUnit = own(a, 0), bertsUnit = own(b, 1);
    ASSERT_NE(annsUnit, 0u);
    ASSERT_NE(bertsUnit, 0u);
    const auto order = [](JoinedGame& g, uint32_t unit) {
      PlayerCommand& command = g.game->LocalPlayer().AddCommand(2, 0, 0);
      command.target = static_cast<uint16_t>(unit);
      command.smallValue = 9;
      g.game->LocalPlayer().SendQueuedCommands();
    };
    order(a, annsUnit);
    // Bert, once jumps are allowed, goes back in time and orders there.
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] {
      return b.game->LocalPlayer().Block().presentTime >= b.game->Scenario().jumpCooldown && b.outlet.Int(283) == 1;
    }));
    const uint32_t present = b.game->LocalPlayer().Block().presentTime;
    b.game->LocalPlayer().AddCommand(1, 0, 0).value = present / 2;
    b.game->LocalPlayer().SendQueuedCommands();
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Count(69) > 0; })) << harness.EngineOutput();
    order(b, bertsUnit);
    order(a, annsUnit);
    // Both orders reach the engine before the pause that follows them on the same links.

    // The host pauses and saves.
    ASSERT_TRUE(a.client.Send(38, {}));
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.game->paused && b.game->paused; }));
    std::vector<uint8_t> path(saved.begin(), saved.end());
    path.push_back(0);
    ASSERT_TRUE(a.client.Send(40, path));
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return std::filesystem::exists(saved); })) << harness.EngineOutput();
    before[0] = Seen(a);
    before[1] = Seen(b);
    viewBefore[0] = ViewOf(a, 0, true);
    viewBefore[1] = ViewOf(b, 1, true);
    ASSERT_LT(viewBefore[1].first, viewBefore[0].first) << "bert's view is in the past";
  }
  harness.Kill();

  EngineHarness again;
  again.WriteConfiguration("DefaultGlobalTimeRate=4.000000\n");
  EngineLaunch launch;
  launch.scenarioPath = saved;
  launch.playerMask = 0x8003;
  ASSERT_TRUE(again.Launch(launch));
  ASSERT_TRUE(again.AcceptLink()) << again.EngineOutput();
  ASSERT_FALSE(again.ReadProgressWords().empty());
  std::vector<uint8_t> block;
  ASSERT_TRUE(again.ReadKeyBlock(block)) << again.EngineOutput();
  const PlayerKeyTable newKeys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));
  JoinedGame a, b;
  ASSERT_NO_FATAL_FAILURE(a.Open(saved, 0, newKeys[0], again.EnginePort(), "anna"));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(67) + a.Count(68) > 0 && a.Count(64) > 0; })) << again.EngineOutput();
  EXPECT_TRUE(a.game->paused) << "a network game waits for its other player";
  ASSERT_NO_FATAL_FAILURE(b.Open(saved, 1, newKeys[1], again.EnginePort(), "bert"));
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Count(67) + b.Count(68) > 0 && b.Count(64) > 0; }))
      << again.EngineOutput();
  const JoinedGame* games[2] = {&a, &b};
  for (int p = 0; p < 2; ++p) {
    // What the join's whole world showed: the messages up to its end item.
    const JoinedGame& g = *games[p];
    size_t end = 0;
    for (size_t i = 0; i < g.recorded.size() && end == 0; ++i) {
      ByteReader in(g.recorded[i]);
      const uint8_t kind = in.U8();
      in.U32();
      const size_t length = in.U16();
      if (kind == 67 || kind == 68)
        if (EndsAWholeWorld(std::span<const uint8_t>(g.recorded[i]).subspan(7, length))) end = i + 1;
    }
    ASSERT_NE(end, 0u) << "player " << p;
    JoinedGame first;
    first.recorded.assign(g.recorded.begin(), g.recorded.begin() + static_cast<std::ptrdiff_t>(end));
    const WorldSeen after = Seen(first);
    EXPECT_EQ(after.tick, viewBefore[p].first) << "player " << p;
    EXPECT_EQ(ViewOf(g, static_cast<uint32_t>(p), false), viewBefore[p]) << "player " << p;
    EXPECT_EQ(after.units, before[p].units) << "player " << p;
    EXPECT_EQ(g.game->LocalPlayer().displayNames[p], p == 0 ? "anna" : "bert");
  }
  // Both back: the game goes on.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return !a.game->paused && !b.game->paused; })) << again.EngineOutput();
  again.Kill();
}

TEST_F(ClientGameEngine, APauseTakenNamesItsPlayerAtOnce) {
  Start(kDemo, 1);
  JoinedGame a;
  ASSERT_NO_FATAL_FAILURE(a.Open(kDemo, 0, keys[0], harness.EnginePort(), "anna"));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(67) + a.Count(68) > 0; })) << harness.EngineOutput();
  ASSERT_TRUE(a.client.Send(37, {}));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return !a.game->paused && a.Count(64) > 0; })) << harness.EngineOutput();
  const LocalPlayerState& player = a.game->LocalPlayer();
  EXPECT_EQ(player.Block().pausingPlayer, 255);
  ASSERT_TRUE(a.client.Send(38, {}));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.game->paused; })) << harness.EngineOutput();
  EXPECT_EQ(player.Block().pausingPlayer, 0);
  EXPECT_TRUE(player.AlliesPanelHasLines());
  ASSERT_TRUE(a.client.Send(37, {}));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return !a.game->paused; })) << harness.EngineOutput();
  EXPECT_EQ(player.Block().pausingPlayer, 255);
}

}  // namespace
