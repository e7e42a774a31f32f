// The demo game played by its scripts alone: the updaters are built as the engine builds
// them, every one with the GameHooks chain, and stepped for hundreds of ticks without a
// single player command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DemoScenario.h"
#include "TestSupport.h"
#include "config/Configuration.h"
#include "host/GameHooks.h"
#include "host/GameLoader.h"
#include "sim/TimelineDump.h"
#include "sim/UnitFields.h"

namespace {

struct UnitState {
  int64_t x = 0, y = 0, hp = 0, owner = -1;
  bool active = false;
};

struct DemoRun {
  std::vector<UnitState> start;
  std::vector<UnitState> end;
  uint32_t presentTick = 0;
  uint64_t hash = 0;
  uint32_t endRequests = 0;
  std::vector<uint32_t> removed;  // the players the global script took out of the game
  uint32_t broadcasts = 0;        // its "one side is left" signals
};

UnitState StateOf(const sim::TimelineRecord* v) {
  if (v == nullptr) return {};
  return {sim::unit::x.Read(*v), sim::unit::y.Read(*v), sim::unit::hp.Read(*v), sim::unit::owner.Read(*v),
          v->Active()};
}

// Each unit as the present updater holds it (`start`: as the scenario placed it).
std::vector<UnitState> UnitsOf(const LoadedGame& game, const sim::Updater& updater, bool start) {
  std::vector<UnitState> units;
  for (uint32_t object : game.unitObjects)
    units.push_back(StateOf(start ? &game.world->Version(game.world->Head(object)) : updater.CursorVersion(object)));
  return units;
}

// The demo's orders (the codes a client sends) and sides.
constexpr uint32_t kHuntOrder = 1, kStopOrder = 2, kAttackOrder = 4;
constexpr uint32_t kRed = 0, kBlue = 1;

// Red's player, as a player leads a fight: every red unit attacks the same enemy, the one
// red sees that is nearest to all red units (the least sum of squared distances), and is
// ordered again only when it no longer carries that order out. With no enemy in sight, a
// unit whose order ended (it stopped) hunts on towards them. The orders reach the present
// as a client's command batch does.
void GiveFocusedOrders(const LoadedGame& game, sim::Updater& present) {
  struct Placed {
    uint32_t object;
    int64_t x, y;
    uint32_t order, target;
  };
  std::vector<Placed> own, seen;
  for (uint32_t object : game.unitObjects) {
    const sim::TimelineRecord* v = present.CursorVersion(object);
    if (v == nullptr || !v->Active() || sim::unit::hp.Read(*v) <= 0) continue;
    const Placed unit{object, sim::unit::x.Read(*v), sim::unit::y.Read(*v),
                      static_cast<uint32_t>(sim::unit::objective.Read(*v)),
                      static_cast<uint32_t>(sim::unit::objparams.Read(*v))};
    const int64_t owner = sim::unit::owner.Read(*v);
    if (owner == kRed) own.push_back(unit);
    if (owner == kBlue && present.IsVisible(kRed, object)) seen.push_back(unit);
  }
  const Placed* focus = nullptr;
  int64_t focusSum = 0;
  for (const Placed& e : seen) {
    int64_t sum = 0;
    for (const Placed& o : own) sum += (o.x - e.x) * (o.x - e.x) + (o.y - e.y) * (o.y - e.y);
    if (focus == nullptr || sum < focusSum) {
      focus = &e;
      focusSum = sum;
    }
  }
  for (const Placed& o : own) {
    if (focus == nullptr) {
      if (o.order == kStopOrder) present.RecordUnitCommand(kRed, o.object, kHuntOrder, 0, false, false, false);
    } else if (o.order != kAttackOrder || (o.target & 0xFFFF) != focus->object) {
      present.RecordUnitCommand(kRed, o.object, kAttackOrder, focus->object, true, false, false);
    }
  }
}

// Loads the demo and plays `passes` engine passes of two time units each. With `scripts`
// off the units have the custom actions alone (no AI scripts run). `entry`: the entry file
// in `folder`; `fogOfWar`: units see only what their side sees, as in a campaign level or a
// game under the default configuration; `allDownAt`: before that pass (when not 0) every
// unit's hit points are set to 0 (only the units of the owners in `downOwners`, a bit per
// owner); `ordersEvery`: red's player gives its orders once in that many ticks of the
// present (0: red is left alone), see GiveFocusedOrders; `revisitBack`: right after the units
// fall, a player's updater goes back that many ticks and runs at twice the present's pace
// until it reaches the present, as a player's view does after an order in the past: the
// ticks it passes are simulated again, without the fall.
DemoRun PlayDemo(const std::string& folder, uint32_t passes, bool scripts,
               const std::string& entry = demo::kEntryFile, bool fogOfWar = false, uint32_t allDownAt = 0,
               uint32_t ordersEvery = 0, uint32_t downOwners = 0xFFFF, uint32_t revisitBack = 0) {
  DemoRun run;
  LoadOptions options;
  options.playerMask = 0x0001;
  LoadResult result = LoadGameFromEntryFile(folder + "/" + entry, options);
  EXPECT_TRUE(result.Loaded()) << result.error;
  if (!result.Loaded()) return run;
  LoadedGame& game = *result.game;

  Configuration configuration;
  sim::RecordingScriptHost host;
  sim::UpdaterSet updaters;
  GameHooks hooks(game, configuration, 42, host, &updaters);
  // Red's player has joined, as the engine tells the scripts before each pass: the game's
  // end is told to the joined players.
  hooks.State().joinedMask = options.playerMask;
  sim::GameTables tables;
  tables.types = game.types.get();
  tables.map = game.tileMap.get();
  tables.scripts = scripts ? game.scripts.get() : nullptr;
  tables.fogOfWar = fogOfWar;
  tables.newObjectMarkTicks =
      static_cast<double>(game.settings.newObjectMarkingTime) * static_cast<double>(game.settings.ticksPerSecond);

  // As the engine builds them: one updater per placement, the first the present updater.
  sim::Updater* present = nullptr;
  for (const UpdaterPlacement& placement : game.updaters) {
    auto updater = std::make_unique<sim::Updater>(*game.world, tables, hooks.Hooks(), placement.speed);
    updater->JumpTo(placement.tick);
    updater->SetSpeedFactor(placement.speedFactor);
    updater->SetRunning(placement.runningCount);
    if (placement.resync) updater->SetResync();
    sim::Updater& added = updaters.Add(std::move(updater));
    if (placement.role == UpdaterPlacement::Role::Present) present = &added;
  }
  EXPECT_NE(present, nullptr);
  if (present == nullptr) return run;
  for (const ViewStart& view : game.views)
    if (view.player < tables.followed.size()) tables.followed[view.player] = present;
  present->SetRunning(1);
  updaters.OrderUpdaters();
  run.start = UnitsOf(game, *present, true);

  uint32_t nextOrders = 0;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    if (ordersEvery > 0 && present->CurrentTick() >= nextOrders) {
      GiveFocusedOrders(game, *present);
      nextOrders = present->CurrentTick() + ordersEvery;
    }
    if (pass == allDownAt && allDownAt > 0) {
      // Every unit's hit points are gone at once, as the present updater holds them.
      for (uint32_t object : game.unitObjects)
        if (const sim::TimelineRecord* v = present->CursorVersion(object);
            v != nullptr && v->Active() && (downOwners >> (sim::unit::owner.Read(*v) & 15) & 1) != 0)
          sim::unit::hp.Write(*const_cast<sim::TimelineRecord*>(v), 0);
      if (revisitBack > 0) {
        auto revisit = std::make_unique<sim::Updater>(*game.world, tables, hooks.Hooks(), 0.5);
        revisit->JumpTo(present->CurrentTick() - revisitBack);
        revisit->SetSpeedFactor(2.0);
        revisit->SetRunning(1);
        updaters.Add(std::move(revisit));
      }
    }
    updaters.AdvanceAll(2);
    updaters.OrderUpdaters();
    updaters.StepAll();
  }
  run.end = UnitsOf(game, *present, false);
  run.presentTick = present->CurrentTick();
  run.hash = sim::TimelineHash(*game.world);
  run.endRequests = host.endRequests;
  run.removed = host.removed;
  run.broadcasts = host.broadcasts;
  return run;
}

class DemoScripts : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(demo::WriteDemoScenario(dir_ / "demo", error)) << error;
  }
  std::string Folder() const { return dir_ / "demo"; }
  testing_support::TempDir dir_;
};

TEST_F(DemoScripts, UnitsMoveAndFightWithoutCommands) {
  const DemoRun run = PlayDemo(Folder(), 400, true);
  ASSERT_GE(run.presentTick, 300u);
  ASSERT_EQ(run.start.size(), 16u);
  int movedAcross = 0, movedAlong = 0, hurtOrFallen = 0;
  for (size_t i = 0; i < run.start.size(); ++i) {
    if (!run.end[i].active || run.end[i].hp < run.start[i].hp) ++hurtOrFallen;
    if (run.end[i].y != run.start[i].y) ++movedAcross;
    if (run.end[i].x != run.start[i].x) ++movedAlong;
  }
  EXPECT_GT(movedAcross, 0) << "the hunt lines units up with their enemies";
  EXPECT_GT(movedAlong, 0) << "the hunt leads units towards their enemies";
  EXPECT_GT(hurtOrFallen, 0) << "the hunt shoots at the enemies it sees";
  EXPECT_EQ(run.endRequests, 0u) << "the global script only ends its own run";
}

TEST_F(DemoScripts, WithoutScriptsNobodyMovesOrIsHurt) {
  // The demo's units neither march nor fire on their own: every step and every hit above is
  // a script's.
  const DemoRun run = PlayDemo(Folder(), 400, false);
  ASSERT_EQ(run.start.size(), 16u);
  for (size_t i = 0; i < run.start.size(); ++i) {
    EXPECT_TRUE(run.end[i].active) << "unit " << i;
    EXPECT_EQ(run.end[i].x, run.start[i].x) << "unit " << i;
    EXPECT_EQ(run.end[i].y, run.start[i].y) << "unit " << i;
    EXPECT_EQ(run.end[i].hp, run.start[i].hp) << "unit " << i;
  }
}

TEST_F(DemoScripts, TwoRunsGiveTheSameTimeline) {
  const DemoRun first = PlayDemo(Folder(), 300, true);
  const DemoRun second = PlayDemo(Folder(), 300, true);
  EXPECT_EQ(first.presentTick, second.presentTick);
  EXPECT_EQ(first.hash, second.hash);
  const DemoRun unscripted = PlayDemo(Folder(), 300, false);
  EXPECT_NE(first.hash, unscripted.hash);
}

// A game left alone is lost: blue's hunt seeks red out and destroys it, and the global script
// takes red out of the game, never blue, and tells the players once that one side is left.
int StandingUnits(const DemoRun& run, uint32_t owner) {
  int standing = 0;
  for (const UnitState& unit : run.end)
    if (unit.active && unit.hp > 0 && unit.owner == owner) ++standing;
  return standing;
}

void ExpectRedDestroyed(const DemoRun& run) {
  int standing[2] = {0, 0};
  for (const UnitState& unit : run.end)
    if (unit.active && unit.hp > 0 && unit.owner >= 0 && unit.owner < 2) ++standing[unit.owner];
  EXPECT_EQ(standing[0], 0) << "red is destroyed";
  EXPECT_GT(standing[1], 0) << "blue holds the field";
  ASSERT_FALSE(run.removed.empty());
  EXPECT_TRUE(std::all_of(run.removed.begin(), run.removed.end(), [](uint32_t player) { return player == 0; }))
      << "only red leaves the game";
  EXPECT_EQ(run.broadcasts, 1u);
  EXPECT_EQ(run.endRequests, 0u);
}

TEST_F(DemoScripts, LeftAloneBlueDestroysRed) {
  for (bool fogOfWar : {false, true}) {
    SCOPED_TRACE(fogOfWar ? "fog of war" : "no fog");
    const DemoRun run = PlayDemo(Folder(), 1000, true, demo::kEntryFile, fogOfWar);
    ASSERT_EQ(run.end.size(), 16u);
    ExpectRedDestroyed(run);
  }
}

// A level of the demo with one rifleman a side ("duel.tsc" in `folder`).
void WriteDuel(const std::string& folder) {
  demo::LevelVariant level;
  level.name = "duel";
  level.units = demo::ArmyLayout({1, 0}, {1, 0});
  std::string error;
  ASSERT_TRUE(demo::WriteLevelVariant(folder, level, error)) << error;
}

// The last units of both sides fall in the same tick: both sides leave the game and the
// players are told, so the game ends (with no winner) instead of running on undecided.
TEST(DemoGameEnd, BothSidesGoneInOneTickEndTheGame) {
  testing_support::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteDuel(dir / "duel"));
  // The decision waits until the fall lies farther back than the time line reaches (30 s).
  const DemoRun run = PlayDemo(dir / "duel", 400, true, "duel.tsc", false, 20);
  ASSERT_EQ(run.end.size(), 2u);
  for (const UnitState& unit : run.end) EXPECT_FALSE(unit.active && unit.hp > 0);
  EXPECT_NE(std::find(run.removed.begin(), run.removed.end(), 0u), run.removed.end()) << "red leaves the game";
  EXPECT_NE(std::find(run.removed.begin(), run.removed.end(), 1u), run.removed.end()) << "blue leaves the game";
  EXPECT_EQ(run.broadcasts, 1u) << "the players are told once";
  EXPECT_EQ(run.endRequests, 0u);
}

// Red's last unit falls in the present, while an order in the past can still save it: red
// stays in the game (commands from a player out of the game are refused) until the fall lies
// farther back than the time line lets a player reach (30 s, 300 ticks); a view that goes
// back and plays the time again without the fall brings red back into the present, and red
// stays in the game for good.
TEST(DemoGameEnd, ASideStaysInTheGameWhileAnOrderInThePastCanSaveIt) {
  testing_support::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteDuel(dir / "duel"));
  struct Case {
    const char* name;
    uint32_t passes, revisitBack;
    bool redLeaves, redStands;
  };
  const Case cases[] = {
      {"within reach of the fall", 300, 0, false, false},
      {"past the reach of the fall", 360, 0, true, false},
      {"saved by a view in the past", 60, 10, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoRun run = PlayDemo(dir / "duel", c.passes, true, "duel.tsc", false, 20, 0, 1u << kRed, c.revisitBack);
    const bool redLeft = std::find(run.removed.begin(), run.removed.end(), kRed) != run.removed.end();
    EXPECT_EQ(redLeft, c.redLeaves);
    EXPECT_EQ(std::find(run.removed.begin(), run.removed.end(), kBlue), run.removed.end()) << "blue stays in the game";
    EXPECT_EQ(run.broadcasts, c.redLeaves ? 1u : 0u) << "the players are told when red leaves, once";
    EXPECT_EQ(StandingUnits(run, kRed), c.redStands ? 1 : 0);
    EXPECT_EQ(StandingUnits(run, kBlue), 1);
  }
}

// Every shipped campaign level is lost when red is left alone (under the fog of war every
// campaign level is played with): the player has to win it with orders.
TEST(CampaignLevels, EveryShippedLevelIsLostWhenLeftAlone) {
  const std::string folder = VORLEN_CAMPAIGN_FOLDER;
  std::vector<std::string> levels;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".tsc") levels.push_back(entry.path().filename().string());
  EXPECT_GE(levels.size(), 4u);
  for (const std::string& level : levels) {
    SCOPED_TRACE(level);
    ExpectRedDestroyed(PlayDemo(folder, 1500, true, level, true));
  }
}

// The demo and every shipped campaign level are fights a player decides, either way with a
// margin (under the fog of war they are played with): left alone, blue destroys red and keeps
// at least two units; red's player, giving its orders once a second (20 ticks), destroys blue
// and keeps at least two units. The demo is lost when left alone, but these orders win it only
// at some paces of giving them (their timing decides its close fight): its orders are not
// asserted.
TEST(CampaignLevels, EveryShippedLevelIsWonByFocusedOrdersAndTheDemoLostLeftAlone) {
  constexpr uint32_t kOrdersEvery = 20;
  constexpr uint32_t kPasses = 1500;
  testing_support::TempDir dir;
  std::string error;
  ASSERT_TRUE(demo::WriteDemoScenario(dir / "demo", error)) << error;
  struct Level {
    std::string folder, entry;
    bool wonByOrders;
  };
  std::vector<Level> levels = {{dir / "demo", demo::kEntryFile, false}};
  const std::string campaign = VORLEN_CAMPAIGN_FOLDER;
  for (const auto& entry : std::filesystem::directory_iterator(campaign))
    if (entry.path().extension() == ".tsc") levels.push_back({campaign, entry.path().filename().string(), true});
  EXPECT_GE(levels.size(), 5u);
  for (const Level& level : levels) {
    SCOPED_TRACE(level.entry);
    const DemoRun alone = PlayDemo(level.folder, kPasses, true, level.entry, true);
    EXPECT_EQ(StandingUnits(alone, kRed), 0) << "left alone, red is destroyed";
    EXPECT_GE(StandingUnits(alone, kBlue), 2) << "left alone, blue wins with a margin";
    if (!level.wonByOrders) continue;
    const DemoRun led = PlayDemo(level.folder, kPasses, true, level.entry, true, 0, kOrdersEvery);
    EXPECT_EQ(StandingUnits(led, kBlue), 0) << "by orders, blue is destroyed";
    EXPECT_GE(StandingUnits(led, kRed), 2) << "by orders, red wins with a margin";
    EXPECT_FALSE(led.removed.empty()) << "blue leaves the game";
    EXPECT_TRUE(std::all_of(led.removed.begin(), led.removed.end(), [](uint32_t player) { return player == kBlue; }))
        << "only blue leaves the game";
    EXPECT_EQ(led.broadcasts, 1u);
  }
}

}  // namespace
