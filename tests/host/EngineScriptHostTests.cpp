// The engine's script host through the game's hooks chain, in one process: the demo game is
// loaded, its hooks built with GameHooks, and scripts run for its global object and a unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DemoScenario.h"
#include "TestSupport.h"
#include "config/Configuration.h"
#include "host/EngineScriptHost.h"
#include "host/GameHooks.h"
#include "sim/UnitFields.h"
#include "sys/Files.h"
#include "writers/ScriptAssemblyText.h"

namespace {

// Each test gets a freshly written and loaded demo game, a host and hooks built on it, and one
// stepped updater. hooks_ is declared after host_ and updaters_ and holds references to both, so
// C++ destroys it before them.
class ScriptHostGame : public testing::Test {
 protected:
  // The order of steps matters: the game must load before the hooks are built from it, and the
  // hooks must exist before the updater that takes hooks_->Hooks().
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(demo::WriteDemoScenario(dir_ / "demo", error)) << error;
    LoadOptions options;
    options.playerMask = 0x0001;
    options.configuration.AIDebugging = 17;  // unit errors shown for the focused unit
    LoadResult result = LoadGameFromEntryFile(dir_ / (std::string("demo/") + demo::kEntryFile), options);
    ASSERT_TRUE(result.Loaded()) << result.error;
    game_ = std::move(result.game);

    // At 20 ticks a second on the fake millisecond source, the TimeRate test's extra 5000 ms reads
    // back as 100 ticks.
    clock_.clockRate = 20;
    clock_.Start();
    // The exit callback records both the code and an "exit" event in events_, so tests can check
    // that "close" from closeServer comes first.
    host_ = std::make_unique<EngineScriptHost>(clock_, [this](int code) {
      exits_.push_back(code);
      events_.push_back("exit");
    });
    host_->closeServer = [this] { events_.push_back("close"); };
    // The 17 passed here is read back as State().randomSeed in HooksCarryTheGameState.
    hooks_ = std::make_unique<GameHooks>(*game_, configuration_, 17, *host_, &updaters_);

    tables_.types = game_->types.get();
    tables_.map = game_->tileMap.get();
    tables_.scripts = game_->scripts.get();
    // updaters_ owns the updater, and updater_ only points into it. OrderUpdaters runs after the
    // Add, with the speed and running state already set.
    updater_ = &updaters_.Add(std::make_unique<sim::Updater>(*game_->world, tables_, hooks_->Hooks()));
    updater_->SetSpeedFactor(1.0);
    updater_->SetRunning(1);
    updaters_.OrderUpdaters();
    // Each test starts from a world that has already been stepped three times, not from the state
    // as loaded.
    for (int i = 0; i < 3; ++i) updater_->Step();
  }

  // Run assembles the text and pads it with kCodePadding zero bytes. It builds a context at the
  // updater's current tick and runs the script on the hooks' machine. It then keeps register 29.
  // Scripts end with "set 1, r29", so a result of 0 means the run stopped at the ext before it.
  void Run(const std::string& source, uint32_t object) {
    std::string error;
    code_.clear();
    ASSERT_TRUE(content::AssembleScriptText(source, code_, error)) << error;
    code_.resize(code_.size() + AIScriptSet::kCodePadding, 0);
    sim::GameScriptContext context;
    context.objectNumber = object;
    context.tick = updater_->CurrentTick();
    context.updater = updater_;
    const sim::TimelineRecord* now = updater_->CursorVersion(object);
    // The global object, or an object with no version at the cursor, runs as kNobody. Otherwise
    // the script runs as the unit's owner, narrowed to uint8_t.
    context.owner = object == game_->world->GlobalObject() || now == nullptr
                        ? sim::ScriptContext::kNobody
                        : static_cast<uint8_t>(sim::unit::owner.Read(*now));
    hooks_->Scripts().Machine().Run(context, code_);
    registers_ = hooks_->Scripts().Machine().Registers().IntCell(29);
  }

  // The lines are joined with no separator, so tests can only search the result for a substring.
  std::string Texts() const {
    std::string all;
    for (uint32_t i = 0; i < updater_->Texts().LineCount(); ++i) all += std::string(updater_->Texts().Line(i));
    return all;
  }

  testing_support::TempDir dir_;
  std::unique_ptr<LoadedGame> game_;
  // ms_ is the time that clock_ reads. Tests move the clock by adding to it, starting from 1000.
  uint32_t ms_ = 1000;
  // The clock reads ms_ through this each time it is asked, and the second callable ignores its
  // argument.
  EngineClock clock_{[this] { return ms_; }, [](uint32_t) {}};
  Configuration configuration_;
  std::vector<int> exits_;
  std::vector<std::string> events_;
  std::unique_ptr<EngineScriptHost> host_;
  sim::UpdaterSet updaters_;
  sim::GameTables tables_;
  std::unique_ptr<GameHooks> hooks_;
  sim::Updater* updater_ = nullptr;
  std::vector<uint8_t> code_;
  int32_t registers_ = 0;
};

TEST_F(ScriptHostGame, GlobalScriptEndsTheEngineWithCodeZeroAfterClosingTheServer) {
  Run("ext end_game, 0\nset 1, r29", game_->world->GlobalObject());
  EXPECT_EQ(exits_, (std::vector<int>{0}));
  EXPECT_EQ(events_, (std::vector<std::string>{"close", "exit"}));
  EXPECT_TRUE(host_->Ended());
  EXPECT_EQ(registers_, 0) << "the run ends at the request";
}

// The unit is made its owner's focused unit in the followed updater. That lets the refused
// request's error text reach the updater's lines, which Texts() searches.
TEST_F(ScriptHostGame, UnitScriptMayNotEndTheEngine) {
  const uint32_t unit = game_->unitObjects.front();
  const uint32_t owner = static_cast<uint32_t>(sim::unit::owner.Read(*updater_->CursorVersion(unit)));
  tables_.followed[owner] = updater_;
  tables_.focused[owner] = unit;
  Run("ext 257, 0\nset 1, r29", unit);
  EXPECT_TRUE(exits_.empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(host_->Ended());
  EXPECT_EQ(registers_, 0);
  const std::string denied(sim::ScriptErrorMessage(static_cast<int32_t>(sim::ScriptError::PermissionDenied)));
  EXPECT_NE(Texts().find(denied), std::string::npos) << Texts();
}

// Worked numbers: 5000 ms at 20 ticks a second gives 100 ticks. After the rate becomes 2.0, one
// more second adds 20 × 2 = 40 ticks, giving 140, with no jump at the change itself.
TEST_F(ScriptHostGame, TimeRateChangesTheClockWithoutAJump) {
  std::vector<float> told;
  host_->timeRateChanged = [&](float rate) { told.push_back(rate); };
  ms_ += 5000;  // 100 ticks at 20 per second
  ASSERT_EQ(clock_.ClockTick(), 100u);
  Run("set 2.0, r11\next update_clock, 0, r20\nset 1, r29", game_->world->GlobalObject());
  EXPECT_EQ(registers_, 1);
  EXPECT_FLOAT_EQ(clock_.TimeRate(), 2.0f);
  EXPECT_EQ(told, std::vector<float>{2.0f}) << "the clients are told the new rate";
  EXPECT_EQ(clock_.ClockTick(), 100u) << "no jump at the change";
  ms_ += 1000;
  EXPECT_EQ(clock_.ClockTick(), 140u);

  // The rate reads back through the host, truncated.
  Run("ext 269, 0, r20", game_->world->GlobalObject());
  EXPECT_EQ(hooks_->Scripts().Machine().Registers().IntCell(11), 2);
}

// A rate of -1.0 is turned down. The rate stays 1.0, no client is told, and the tick is still the
// 100 that 5000 ms gives at 20 a second.
TEST_F(ScriptHostGame, RefusedTimeRateLeavesTheClock) {
  bool told = false;
  host_->timeRateChanged = [&](float) { told = true; };
  ms_ += 5000;
  Run("set -1.0, r11\next update_clock, 0, r20", game_->world->GlobalObject());
  EXPECT_FLOAT_EQ(clock_.TimeRate(), 1.0f);
  EXPECT_FALSE(told);
  EXPECT_EQ(clock_.ClockTick(), 100u);
}

TEST_F(ScriptHostGame, AutosaveRequestIsTakenOnce) {
  Run("ext 337, 0", game_->world->GlobalObject());
  EXPECT_TRUE(host_->AutosaveRequested());
  EXPECT_TRUE(host_->TakeAutosaveRequest());
  EXPECT_FALSE(host_->TakeAutosaveRequest());
}

// std::to_string formats a double with six decimals, hence "0.500000". The bare host has no
// callbacks set, and the test only needs each call to return.
TEST_F(ScriptHostGame, ViewOperationsReachTheCallbacks) {
  std::vector<std::string> seen;
  host_->jumpView = [&](uint32_t p, uint32_t t) { seen.push_back("jump " + std::to_string(p) + " " + std::to_string(t)); };
  host_->setViewTimeRate = [&](uint32_t p, double r) { seen.push_back("rate " + std::to_string(p) + " " + std::to_string(r)); };
  host_->removePlayer = [&](uint32_t p) { seen.push_back("remove " + std::to_string(p)); };
  host_->sendToAll = [&] { seen.push_back("all"); };
  host_->JumpView(1, 40);
  host_->SetViewTimeRate(0, 0.5);
  host_->RemovePlayer(1);
  host_->SendToAll();
  EXPECT_EQ(seen, (std::vector<std::string>{"jump 1 40", "rate 0 0.500000", "remove 1", "all"}));
  // Without callbacks nothing happens.
  EngineScriptHost bare(clock_, [](int) {});
  bare.JumpView(0, 1);
  bare.ShowUnit(0, 40, true);
  bare.SendToAll();
  bare.RemovePlayer(0);
}

// The logs directory goes to the host's constructor but is created only afterwards; it exists
// before WriteSimulationLogs runs. rfind(header, 0) == 0 checks that the file starts with the
// header.
TEST_F(ScriptHostGame, SimulationLogsAreWrittenForTheUpdater) {
  EngineScriptHost logging(clock_, [](int) {}, dir_ / "logs");
  ASSERT_TRUE(sys::MakeDirectories(dir_ / "logs"));
  logging.WriteSimulationLogs(*updater_);
  const std::string units = testing_support::ReadFile(dir_ / (std::string("logs/") + kUnitLogName));
  EXPECT_EQ(units.rfind(kUnitLogHeader, 0), 0u);
  EXPECT_GT(std::count(units.begin(), units.end(), '\n'), 16);
}

TEST_F(ScriptHostGame, HooksCarryTheGameState) {
  const sim::ScriptGameState& state = hooks_->State();
  EXPECT_EQ(state.randomSeed, 17u);
  EXPECT_DOUBLE_EQ(state.ticksPerSecond, 10.0);
  EXPECT_EQ(state.rosterMask, game_->humanPlayerMask);
  EXPECT_EQ(state.inGameMask, 0b11);
  EXPECT_EQ(state.updaters, &updaters_);
  EXPECT_DOUBLE_EQ(state.horizonSeconds, 30.0);
  EXPECT_EQ(state.environment, 200u);  // the demo's rate: commands in the past cost little
  EXPECT_EQ(hooks_->Actions().settings.longestJump, game_->world->Horizon());
}

// The slot at 5000 % kVariables is set first, so the restores below must overwrite it. A vector 10
// longer than the table fills every slot with 3, and its extra values are ignored. A two-value
// vector sets slots 0 and 1 and leaves slot 2 at 0, not at the earlier 3.
TEST_F(ScriptHostGame, SavedVariablesAreTakenWithinTheTable) {
  hooks_->State().variables[5000 % sim::ScriptGameState::kVariables] = 9;
  std::vector<int32_t> saved(sim::ScriptGameState::kVariables + 10, 3);
  hooks_->RestoreVariables(saved);
  EXPECT_EQ(hooks_->State().variables.front(), 3);
  EXPECT_EQ(hooks_->State().variables.back(), 3);
  hooks_->RestoreVariables(std::vector<int32_t>{7, 8});
  EXPECT_EQ(hooks_->State().variables[1], 8);
  EXPECT_EQ(hooks_->State().variables[2], 0);
  Run("ext get_var, 1, r29", game_->world->GlobalObject());
  EXPECT_EQ(registers_, 8) << "the scripts read what was restored";
}

}  // namespace

// The demo's own global script: nothing happens while both sides have units; once a side has
// had none left for longer than the time line reaches back, it leaves the game and every
// client is signalled, once for each joined player.
TEST_F(ScriptHostGame, DemoGlobalScriptRemovesABeatenSideAndSignalsOnce) {
  std::vector<uint32_t> removed;
  int signals = 0;
  // Clearing the removed player's bit in inGameMask mirrors what a real removal would do, so later
  // runs of the global script see the player as out.
  host_->removePlayer = [&](uint32_t p) {
    removed.push_back(p);
    hooks_->State().inGameMask = static_cast<uint16_t>(hooks_->State().inGameMask & ~(1u << p));
  };
  host_->sendToAll = [&] { ++signals; };
  hooks_->State().inGameMask = 3;
  hooks_->State().joinedMask = 1;  // red's player has joined: the end is told to joined players
  // Each tick raises the target by one and steps until the updater catches up with it.
  auto run = [&](int ticks) {
    for (int i = 0; i < ticks; ++i) {
      updater_->Advance(1);
      while (updater_->CurrentTick() < updater_->TargetTick()) updater_->Step();
    }
  };
  run(5);
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(signals, 0);
  const sim::WorldTimeline& world = *game_->world;
  for (uint32_t object = world.FirstUnitObject(); object < world.HighWaterMark(); ++object) {
    const sim::TimelineRecord* v = updater_->CursorVersion(object);
    // Every object from the first unit up to the high-water mark whose cursor version belongs to
    // owner 1 is destroyed.
    if (v != nullptr && sim::unit::owner.Read(*v) == 1) hooks_->Actions().DestroyUnit(*updater_, object);
  }
  // Two updates a tick: the fall lies 20 ticks back, still within the 300 ticks an order in
  // the past may reach back, so blue stays in the game; once it lies farther back, blue leaves.
  run(40);
  EXPECT_TRUE(removed.empty()) << "an order in the past may still save blue";
  EXPECT_EQ(signals, 0);
  // After 600 more ticks the fall lies beyond the reach of an order in the past. Blue, player 1,
  // is removed, and with one joined player there is one signal.
  run(600);
  EXPECT_EQ(removed, std::vector<uint32_t>{1});
  EXPECT_EQ(signals, 1);
  run(20);
  EXPECT_EQ(removed, std::vector<uint32_t>{1});
  EXPECT_EQ(signals, 1) << "the signal goes out once";
  // A player who leaves and joins again (after a lost link) is told again, once.
  hooks_->State().joinedMask = 0;
  run(2);
  hooks_->State().joinedMask = 1;
  run(20);
  EXPECT_EQ(signals, 2);
}
