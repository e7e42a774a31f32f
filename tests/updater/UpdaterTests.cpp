// Updaters moving along the timeline: advance and speed factor, stopped updaters, jumps,
// copies, the order of stepping with merging, and convergence of a command given in the past.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "UpdaterFixture.h"
#include "sim/TimelineDump.h"
#include "sim/UnitFields.h"

using namespace sim;
using updatertest::Game;

namespace {

std::unique_ptr<simtest::TestWorld> SmallWorld(uint32_t period = 2000, uint32_t window = 10) {
  return simtest::ScenarioBuilder()
      .Players(2)
      .Period(period)
      .Horizon(period / 2)
      .Window(window)
      .RepeatRate(1.0)
      .PoolCapacity(1 << 16)
      .Map(1, 32, 32)
      .Unit({.owner = 0, .x = 2, .y = 2})
      .Unit({.owner = 1, .x = 2, .y = 6})
      .Unit({.owner = 0, .x = 2, .y = 10})
      .Build();
}

struct AdvanceCase {
  double factor;
  uint32_t elapsed;
  std::vector<uint32_t> ticksPerFrame;
};

void PrintTo(const AdvanceCase& c, std::ostream* out) { *out << "factor " << c.factor << " elapsed " << c.elapsed; }

class AdvanceTable : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(AdvanceTable, TicksPerFrame) {
  Game game(SmallWorld());
  Updater& u = game.AddUpdater(GetParam().factor);
  for (uint32_t expected : GetParam().ticksPerFrame) {
    const uint32_t before = u.CurrentTick();
    game.set.AdvanceAll(GetParam().elapsed);
    game.set.StepAll();
    EXPECT_EQ(u.CurrentTick() - before, expected);
    EXPECT_EQ(u.CurrentTick(), u.TargetTick());
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, AdvanceTable,
                         ::testing::Values(AdvanceCase{1.0, 10, {5, 5, 5, 5, 5}},
                                           AdvanceCase{0.5, 10, {2, 2, 3, 2, 3}},
                                           AdvanceCase{0.0, 10, {0, 0, 0}},
                                           AdvanceCase{2.0, 3, {3, 3, 3}}));

TEST(Updater, BadSpeedFactorsAreClampedAndTargetStopsAtTheEnd) {
  Game game(SmallWorld(1000));
  Updater& u = game.AddUpdater();
  u.SetSpeedFactor(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(u.SpeedFactor(), 0.0);
  u.SetSpeedFactor(-3.0);
  EXPECT_EQ(u.SpeedFactor(), 0.0);
  u.SetSpeedFactor(std::numeric_limits<double>::infinity());
  EXPECT_EQ(u.SpeedFactor(), Updater::kMaxSpeedFactor);
  u.Advance(0xFFFFFFFFu);
  EXPECT_EQ(u.TargetTick(), 1000u);  // start 0 + period 1000
  u.Advance(0xFFFFFFFFu);
  EXPECT_EQ(u.TargetTick(), 1000u);
}

TEST(Updater, StoppedUpdaterIsNotMoved) {
  Game game(SmallWorld());
  Updater& u = game.AddUpdater(1.0, 0);
  game.set.AdvanceAll(100);
  game.set.StepAll();
  EXPECT_EQ(u.TargetTick(), 0u);
  EXPECT_EQ(u.CurrentTick(), 0u);
  EXPECT_EQ(u.CarriedFraction(), 0.0);
}

struct JumpCase {
  uint32_t asked;
  uint32_t landed;
};

void PrintTo(const JumpCase& c, std::ostream* out) { *out << "tick " << c.asked; }

class JumpTable : public ::testing::TestWithParam<JumpCase> {};

TEST_P(JumpTable, ClampedIntoTheTimeline) {
  Game game(SmallWorld(1000, 10));
  game.world->world.SetStart(100);
  Updater& u = game.AddUpdater();
  u.JumpTo(GetParam().asked);
  EXPECT_EQ(u.CurrentTick(), GetParam().landed);
  EXPECT_EQ(u.TargetTick(), GetParam().landed);
  EXPECT_EQ(u.AdvanceStart(), GetParam().landed);
  EXPECT_TRUE(u.Resync());
  EXPECT_FALSE(u.Merged());
}

INSTANTIATE_TEST_SUITE_P(Ticks, JumpTable,
                         ::testing::Values(JumpCase{5, 110}, JumpCase{99, 110}, JumpCase{100, 100},
                                           JumpCase{500, 500}, JumpCase{1100, 1100}, JumpCase{1101, 1090},
                                           JumpCase{0xFFFFFFFFu, 1090}));

TEST(Updater, CopyTakesTickCursorsAndVisibilityButKeepsItsOwnPace) {
  Game game(SmallWorld());
  Updater& source = game.AddUpdater(1.0);
  Updater& copy = game.AddUpdater(3.0, 0);
  game.tables.fogOfWar = true;
  game.RunTo(source, 20);
  const uint32_t unit = game.world->units[0];
  ASSERT_TRUE(source.IsVisible(0, unit));  // its owner sees it
  ASSERT_FALSE(copy.IsVisible(0, unit));   // never stepped
  copy.Advance(0);
  copy.CopyFrom(source);
  EXPECT_EQ(copy.CurrentTick(), 20u);
  for (uint32_t object = 0; object < game.world->world.HighWaterMark(); ++object) {
    EXPECT_EQ(copy.Cursor(object), source.Cursor(object)) << object;
    for (uint32_t player = 0; player < sim::kPlayerSlots; ++player) {
      EXPECT_EQ(copy.IsVisible(player, object), source.IsVisible(player, object)) << player << " " << object;
      EXPECT_EQ(copy.WasVisible(player, object), source.WasVisible(player, object)) << player << " " << object;
    }
  }
  for (uint32_t a = 0; a < sim::kPlayerSlots; ++a) {
    for (uint32_t b = 0; b < sim::kPlayerSlots; ++b) EXPECT_EQ(copy.Alliances().Entry(a, b), source.Alliances().Entry(a, b));
  }
  EXPECT_EQ(copy.TargetTick(), 0u);
  EXPECT_EQ(copy.SpeedFactor(), 3.0);
  EXPECT_EQ(copy.Running(), 0);
}

// An updater brought in step again derives alliances and visibility anew only when what they
// are derived from changed. Either way the current sets are what a derivation from scratch
// gives, and the previous sets are the current ones from before, as a derivation rolls them.
using VisibleBits = std::vector<bool>;

VisibleBits CurrentBits(Game& game, const Updater& u) {
  VisibleBits bits;
  for (uint32_t object = 0; object < game.world->world.HighWaterMark(); ++object) {
    for (uint32_t player = 0; player < sim::kPlayerSlots; ++player) bits.push_back(u.IsVisible(player, object));
  }
  return bits;
}

void ResyncAndCompare(Game& game, Updater& u) {
  const VisibleBits before = CurrentBits(game, u);
  u.SetResync();
  u.SyncWithAhead(nullptr);
  u.RefreshDerivedState();
  VisibilityState scratch(game.world->world.PlayerCount());
  scratch.Update(u.Geometry(), u.CurrentTick(), game.tables.fogOfWar);
  AllianceTable alliances;
  alliances.Update(game.world->world, u.Cursors());
  EXPECT_EQ(u.Visibility().Tick(), u.CurrentTick());
  size_t bit = 0;
  for (uint32_t object = 0; object < game.world->world.HighWaterMark(); ++object) {
    for (uint32_t player = 0; player < sim::kPlayerSlots; ++player, ++bit) {
      EXPECT_EQ(u.IsVisible(player, object), scratch.IsVisible(player, object)) << player << " " << object;
      EXPECT_EQ(u.WasVisible(player, object), before[bit]) << player << " " << object;
    }
  }
  for (uint32_t a = 0; a < sim::kPlayerSlots; ++a) {
    for (uint32_t b = 0; b < sim::kPlayerSlots; ++b) EXPECT_EQ(u.Alliances().Entry(a, b), alliances.Entry(a, b));
  }
}

TEST(DerivedState, ResyncDerivesAgainOnlyWhatChangedAndAlwaysMatchesAFreshDerivation) {
  Game game(SmallWorld());
  game.tables.fogOfWar = true;
  Updater& u = game.AddUpdater(1.0);
  game.RunTo(u, 20);
  ResyncAndCompare(game, u);
  const uint64_t generation = u.Visibility().Generation();
  ResyncAndCompare(game, u);  // nothing changed: the sets are kept, rolled as a derivation rolls them
  EXPECT_GT(u.Visibility().Generation(), generation);

  // A version rewritten in place (the same slot, as a reused slot would be): a unit handed
  // to a player who did not see it is seen by that player at once.
  uint32_t unit = 0;
  uint32_t player = 0;
  for (uint32_t candidate : game.world->units) {
    for (uint32_t p = 0; p < 2; ++p) {
      if (!u.IsVisible(p, candidate)) unit = candidate, player = p;
    }
  }
  ASSERT_NE(unit, 0u) << "every unit is seen by both players";
  unit::owner.Write(game.world->V(u.Cursor(unit)), player);
  ResyncAndCompare(game, u);
  EXPECT_TRUE(u.IsVisible(player, unit));

  // The same after steps: their moves are derived again.
  game.RunTo(u, 30);
  ResyncAndCompare(game, u);
  ResyncAndCompare(game, u);
}

// A resync from the chains' heads at the same tick keeps the units' cursors when nothing that
// could move them happened since the last one; each kind of change that could makes it take
// them again. Either way every cursor is the version in force (the last before T; the head
// when the chain starts at T or later).
TEST(Resync, UnitCursorsAreKeptOnlyWhileNothingAtOrBeforeTheTickChanged) {
  enum class Change { None, LaterVersion, EarlierVersion, LaterChain, CursorMoved, Jumped };
  for (const Change change : {Change::None, Change::LaterVersion, Change::EarlierVersion, Change::LaterChain,
                              Change::CursorMoved, Change::Jumped}) {
    SCOPED_TRACE(static_cast<int>(change));
    Game game(SmallWorld());
    WorldTimeline& world = game.world->world;
    Updater& u = game.AddUpdater(1.0);
    // An object number below the mark with no chain yet, for a chain made later.
    const int32_t made = world.CreateObject(0, 40, 40, false, 0);
    ASSERT_GT(made, 0);
    game.RunTo(u, 20);
    const uint32_t t = u.CurrentTick() + 1;
    const auto resync = [&] {
      u.SetResync();
      u.SyncWithAhead(nullptr);
    };
    const auto expectInForce = [&] {
      for (uint32_t object = 0; object < world.HighWaterMark(); ++object) {
        SlotRef expected = world.VersionInForce(object, u.CurrentTick());
        if (expected == kNoSlot) expected = world.Head(object);
        EXPECT_EQ(u.Cursor(object), expected) << object;
      }
    };
    resync();  // takes every cursor from the heads
    expectInForce();
    const uint64_t kept = u.UnitResyncsKept();
    resync();  // nothing changed: kept
    EXPECT_EQ(u.UnitResyncsKept(), kept + 1);
    expectInForce();

    const uint32_t unit = game.world->units[1];
    const SlotRef cursor = u.Cursor(unit);
    SlotRef added = kNoSlot;
    switch (change) {
      case Change::None: break;
      case Change::LaterVersion:
      case Change::EarlierVersion: {
        // A version behind the chain's last, after T (a step ahead wrote it), or right behind
        // the cursor before T (a command in the past changed the unit where it stands).
        const SlotRef at = change == Change::LaterVersion ? world.LastVersion(unit) : cursor;
        added = world.Pool().AllocCopy(at);
        ASSERT_NE(added, kNoSlot);
        world.Version(added).SetTick(change == Change::LaterVersion ? world.Version(at).Tick() + 1 : t - 1);
        world.LinkAfter(at, added);
        break;
      }
      case Change::LaterChain: {
        // A chain made ahead of T on a number below the mark: the cursor is its head.
        const SlotRef first = world.Pool().AllocCopy(u.Cursor(unit));
        ASSERT_NE(first, kNoSlot);
        world.Version(first).SetTick(t + 5);
        world.Version(first).SetNext(kNoSlot);
        world.SetHead(static_cast<uint32_t>(made), first);
        break;
      }
      case Change::CursorMoved: u.SetCursor(unit, kNoSlot); break;
      case Change::Jumped: u.JumpTo(t - 12); break;  // back to where the unit stood elsewhere
    }
    resync();
    const bool unchanged = change == Change::None || change == Change::LaterVersion;
    EXPECT_EQ(u.UnitResyncsKept(), kept + (unchanged ? 2 : 1));
    expectInForce();
    if (change != Change::Jumped) {
      EXPECT_EQ(u.Cursor(unit), change == Change::EarlierVersion ? added : cursor);
    }
    if (change == Change::LaterChain) {
      EXPECT_EQ(u.Cursor(static_cast<uint32_t>(made)), world.Head(static_cast<uint32_t>(made)));
    }
  }
}

TEST(UpdaterSet, UpdaterReachingAnotherBecomesItsCopy) {
  Game game(SmallWorld());
  Updater& slow = game.AddUpdater(1.0);
  Updater& fast = game.AddUpdater(2.0);
  for (int frame = 0; frame < 3; ++frame) game.Frame(10);
  // Both start at 0: the fast one is stepped first (larger target), the slow one becomes its
  // copy on every tick they share, and the fast one goes on alone.
  EXPECT_EQ(slow.CurrentTick(), 15u);
  EXPECT_EQ(fast.CurrentTick(), 30u);
  game.set.OrderUpdaters();
  EXPECT_EQ(game.set.Ordered()[0], &slow);
  EXPECT_EQ(slow.Behind(), &fast);
  EXPECT_EQ(fast.Ahead(), &slow);
  EXPECT_EQ(slow.Ahead(), nullptr);
}

TEST(UpdaterSet, StoppedUpdatersAreLeftOutOfTheLinks) {
  Game game(SmallWorld());
  Updater& a = game.AddUpdater();
  Updater& stopped = game.AddUpdater(1.0, 0);
  Updater& b = game.AddUpdater();
  b.JumpTo(50);
  stopped.JumpTo(20);
  game.set.OrderUpdaters();
  EXPECT_EQ(a.Behind(), &b);
  EXPECT_EQ(b.Ahead(), &a);
  EXPECT_EQ(stopped.Ahead(), nullptr);
}

// --- convergence of a command given in the past

struct RunResult {
  std::string dumpFromK;
  uint64_t hash;
  int64_t finalX;
};

constexpr uint32_t kCommandTick = 40;
constexpr uint32_t kEnd = 120;

RunResult RunWithCommandInTime() {
  Game game(SmallWorld());
  Updater& present = game.AddUpdater();
  game.RunTo(present, kCommandTick - 1);
  const uint32_t unit0 = game.world->units[0];
  EXPECT_TRUE(present.RecordUnitCommand(0, unit0, updatertest::kMoveEast, 0, false, false, false));
  game.RunTo(present, kEnd);
  return {updatertest::DumpFrom(game.world->world, kCommandTick), TimelineHash(game.world->world),
          unit::x.Read(*present.CursorVersion(unit0))};
}

RunResult RunWithCommandInThePast() {
  Game game(SmallWorld());
  Updater& present = game.AddUpdater();
  Updater& lower = game.AddUpdater(1.0, 0);
  game.RunTo(present, kEnd);
  // A player's view follows a lower updater: it gives the command at the same tick.
  lower.JumpTo(kCommandTick - 1);
  lower.SetRunning(1);
  game.set.StepAll();  // synchronised with the chains at its tick
  const uint32_t unit0 = game.world->units[0];
  EXPECT_TRUE(lower.RecordUnitCommand(0, unit0, updatertest::kMoveEast, 0, false, false, false));
  game.RunTo(lower, kEnd);
  EXPECT_EQ(present.CurrentTick(), kEnd);
  EXPECT_EQ(present.Cursor(unit0), lower.Cursor(unit0));  // merged: the present is a copy
  return {updatertest::DumpFrom(game.world->world, kCommandTick), TimelineHash(game.world->world),
          unit::x.Read(*present.CursorVersion(unit0))};
}

TEST(Convergence, CommandGivenInThePastGivesTheSameFuture) {
  const RunResult inTime = RunWithCommandInTime();
  const RunResult inPast = RunWithCommandInThePast();
  EXPECT_GT(inTime.finalX, 2);  // the command moved the unit
  EXPECT_EQ(inPast.finalX, inTime.finalX);
  EXPECT_EQ(inPast.dumpFromK, inTime.dumpFromK);
}

TEST(Convergence, SameFixtureTwiceGivesTheSameHash) {
  EXPECT_EQ(RunWithCommandInThePast().hash, RunWithCommandInThePast().hash);
  EXPECT_EQ(RunWithCommandInTime().hash, RunWithCommandInTime().hash);
}

TEST(Convergence, EveryUpdaterPassingTheTickAppliesTheCommand) {
  Game game(SmallWorld());
  Updater& present = game.AddUpdater();
  Updater& lower = game.AddUpdater(1.0, 0);
  Updater& sweeper = game.AddUpdater(1.0, 0);
  game.RunTo(present, 80);
  lower.JumpTo(29);
  lower.SetRunning(1);
  game.set.StepAll();
  const uint32_t unit0 = game.world->units[0];
  ASSERT_TRUE(lower.RecordUnitCommand(0, unit0, updatertest::kMoveEast, 0, false, false, false));
  lower.SetRunning(0);  // its view leaves it: it never simulates tick 30 itself
  sweeper.JumpTo(0);
  sweeper.SetRunning(1);
  game.RunTo(sweeper, 40);
  EXPECT_EQ(unit::objective.Read(*sweeper.CursorVersion(unit0)), updatertest::kMoveEast);
  EXPECT_GT(unit::x.Read(*sweeper.CursorVersion(unit0)), 2);
  // The present, ahead of the sweeper, still holds its old future until a pass reaches it.
  EXPECT_EQ(unit::objective.Read(*present.CursorVersion(unit0)), 0);
  game.RunTo(sweeper, 80);
  EXPECT_EQ(unit::objective.Read(*present.CursorVersion(unit0)), updatertest::kMoveEast);
  EXPECT_EQ(present.Cursor(unit0), sweeper.Cursor(unit0));
}

// --- memory over a long game

TEST(PoolUse, StaysFlatOverALongGameWithExtraUpdatersSweeping) {
  Game game(simtest::ScenarioBuilder()
                .Players(2)
                .Period(1000)
                .Horizon(400)
                .Window(10)
                .RepeatRate(1.0)
                .PoolCapacity(1 << 16)
                .Map(1, 32, 32)
                .Unit({.owner = 0, .x = 2, .y = 2})
                .Unit({.owner = 1, .x = 2, .y = 6})
                .Build());
  // With AddressSanitizer, any use of a freed version stops the test.
  game.world->pool.SetPoisoning(true);
  Updater& present = game.AddUpdater();
  game.AddUpdater(3.0);
  Updater& sweeper = game.AddUpdater(3.0);
  sweeper.JumpTo(500);
  const uint32_t unit0 = game.world->units[0];
  uint32_t usedAt20k = 0;
  uint32_t highest = 0;
  uint32_t highestAfter20k = 0;
  uint32_t commands = 0;
  while (present.CurrentTick() < 100000) {
    game.Frame(2);
    if (present.CurrentTick() % 97 == 0) {
      // Commands now and then, on and off the move, some of them in the past.
      Updater& giver = (commands % 3 == 0) ? sweeper : present;
      giver.RecordUnitCommand(0, unit0, commands % 2 == 0 ? updatertest::kMoveEast : 0, 0, false, false, false);
      ++commands;
    }
    const uint32_t used = game.world->pool.UsedCount();
    highest = std::max(highest, used);
    if (present.CurrentTick() == 20000) usedAt20k = used;
    if (present.CurrentTick() > 20000) highestAfter20k = std::max(highestAfter20k, used);
  }
  ASSERT_GT(usedAt20k, 0u);
  // Repeats, refreshes, trims and discards balance: no growth after the first 20,000 ticks.
  EXPECT_LE(highestAfter20k, highest);
  EXPECT_LE(highestAfter20k, usedAt20k + usedAt20k / 4) << "pool use grew from " << usedAt20k;
  EXPECT_LT(highest, 2000u);
  game.world->pool.SetPoisoning(false);
}

#if defined(__SANITIZE_ADDRESS__)
#define UPDATER_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UPDATER_TESTS_ASAN 1
#endif
#endif

#ifdef UPDATER_TESTS_ASAN
TEST(PoolUse, ReadingAFreedVersionStopsWhilePoisoning) {
  RecordPool pool;
  ASSERT_TRUE(pool.Init(64));
  pool.SetPoisoning(true);
  const SlotRef slot = pool.Alloc();
  pool.At(slot).words[2] = 7;  // in use: fine
  pool.Free(slot);
  const volatile uint32_t* freed = &pool.Storage()[slot].words[2];
  EXPECT_DEATH((void)*freed, "use-after-poison");
  pool.SetPoisoning(false);
}
#endif

}  // namespace

// --- one updater far behind another

// The fixture's run of a stopped updater behind a far-ahead one ends (it used to spin: a
// stopped updater is never stepped), and runs that cannot arrive report it instead.
TEST(FarBehind, RunToStepsAStoppedUpdaterBehindAFarAheadOne) {
  Game game(SmallWorld());
  Updater& ahead = game.AddUpdater();
  ASSERT_TRUE(game.RunTo(ahead, 60));
  Updater& behind = game.AddUpdater(1.0, 0);
  ASSERT_TRUE(game.RunTo(behind, 20));
  EXPECT_EQ(behind.CurrentTick(), 20u);
  EXPECT_FALSE(behind.IsRunning()) << "stopped again after the run";
  EXPECT_EQ(ahead.CurrentTick(), 60u);
  // A tick past the timeline's end cannot be reached; nor can any tick at factor 0.
  bool reached = true;
  EXPECT_NONFATAL_FAILURE(reached = game.RunTo(behind, 2 * 2000 + 5), "short of");
  EXPECT_FALSE(reached);
  behind.SetSpeedFactor(0.0);
  EXPECT_NONFATAL_FAILURE(reached = game.RunTo(behind, behind.CurrentTick() + 1), "short of");
  EXPECT_FALSE(reached);
}

// The host's path: every frame advances all updaters and steps the set. Whatever the
// updaters' ticks, targets and running counts, a frame ends with every running updater at
// its target and stopped ones where they were.
TEST(FarBehind, FramesStepEachRunningUpdaterToItsTargetAndNoFurther) {
  Game game(SmallWorld());
  Updater& ahead = game.AddUpdater();
  ASSERT_TRUE(game.RunTo(ahead, 60));
  Updater& behind = game.AddUpdater(1.0, 1);
  Updater& stopped = game.AddUpdater(1.0, 0);
  Updater& fast = game.AddUpdater(4.0, 1);  // catches up with `ahead` and merges into it
  for (uint32_t frame = 1; frame <= 10; ++frame) {
    game.set.AdvanceAll(10);
    game.set.StepAll();
    EXPECT_EQ(ahead.CurrentTick(), 60 + 5 * frame);
    EXPECT_EQ(behind.CurrentTick(), 5 * frame);
    EXPECT_EQ(stopped.CurrentTick(), 0u);
    for (Updater* u : game.set.Ordered()) {
      if (u->IsRunning()) {
        EXPECT_TRUE(u->ReachedTarget()) << frame;
      }
    }
  }
  EXPECT_EQ(fast.CurrentTick(), 200u);
  // A running updater whose target lies behind its tick (it was copied past it) is left
  // where it is; the pass still ends.
  behind.JumpTo(190);
  behind.SetSpeedFactor(0.0);
  game.set.AdvanceAll(10);
  game.set.StepAll();
  EXPECT_EQ(behind.CurrentTick(), 190u);
  EXPECT_EQ(fast.CurrentTick(), 220u);
}
