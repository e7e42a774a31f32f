// The world timeline: set-up, object creation, repeats, discarding re-simulated versions,
// trimming and freeing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "SimScenario.h"
#include "sim/WorldTimeline.h"

using namespace sim;
using simtest::ScenarioBuilder;
using simtest::TestWorld;

namespace {

// Collects the tick of each version in an object's chain, following Next from the head until
// kNoSlot. An object with no head gives an empty vector, which the trim table below reads as "the
// object was freed".
std::vector<uint32_t> ChainTicks(const WorldTimeline& world, uint32_t object) {
  std::vector<uint32_t> ticks;
  for (SlotRef at = world.Head(object); at != kNoSlot; at = world.Next(at)) ticks.push_back(world.Version(at).Tick());
  return ticks;
}

// Makes the same walk as ChainTicks but collects raw kind numbers, so the expected lists compare
// numbers rather than RecordKind names.
std::vector<unsigned> ChainKinds(const WorldTimeline& world, uint32_t object) {
  std::vector<unsigned> kinds;
  for (SlotRef at = world.Head(object); at != kNoSlot; at = world.Next(at)) kinds.push_back(world.Version(at).KindNumber());
  return kinds;
}

// A bare world of `players` players with no objects at all.
struct BareWorld {
  RecordPool pool;
  WorldTimeline world;
  // Sets up the world with period 1000, horizon 500 and window 10, and `capacity` pool slots. No
  // object gets a head here, not even the player states or the global object.
  explicit BareWorld(uint32_t players, uint32_t capacity = 1024) {
    EXPECT_TRUE(pool.Init(capacity));
    EXPECT_TRUE(world.Setup(1000, 500, pool, players, 10));
  }
  // Gives an object a fresh one-version chain through the pool and SetHead directly, bypassing
  // CreateObject. Tests use it to occupy numbers as a loaded state would, or to give a newly
  // created number its first version.
  SlotRef Head(uint32_t object, uint32_t tick, RecordKind kind) {
    const SlotRef slot = pool.Alloc();
    pool.At(slot) = TimelineRecord{};
    pool.At(slot).SetStamp(tick, kind);
    pool.At(slot).SetNext(kNoSlot);
    world.SetHead(object, slot);
    return slot;
  }
};

}  // namespace

TEST(WorldTimeline, SetupLaysOutTheObjectsAndClampsTheHorizon) {
  BareWorld bare(2);
  WorldTimeline& world = bare.world;
  // With two players the objects before the units are numbered: command chains 1 and 2, player
  // states 3 and 4, global object 5, units from 6. The mark is 5 in this bare world, while
  // ScenarioBuilder::Build, which also gives the global object a head, requires it to equal the
  // first unit object.
  EXPECT_EQ(world.HighWaterMark(), 5u);
  EXPECT_EQ(world.GlobalObject(), 5u);
  EXPECT_EQ(world.FirstUnitObject(), 6u);
  EXPECT_EQ(world.PlayerStateObject(0), 3);
  EXPECT_EQ(world.PlayerStateObject(1), 4);
  EXPECT_EQ(world.PlayerStateObject(2), -1);
  // There is one history per player plus one, and sent maxima start at -1.
  EXPECT_EQ(world.PlayerHistories().size(), 3u);
  EXPECT_EQ(world.PlayerHistories()[0].sentMaxima[0], -1);

  struct Case {
    uint32_t period, horizon, window, expectedHorizon, expectedWindow;
  };
  // Each case re-runs Setup on the same world with one player. The horizon is capped at period
  // minus 4 (999 becomes 996 for period 1000) and falls to 0 when the period is 4 or less, even
  // for the unsigned maximum. A window of 0 is raised to 1.
  for (const Case& c : {Case{1000, 500, 10, 500, 10}, Case{1000, 999, 10, 996, 10}, Case{3, 2, 0, 0, 1},
                        Case{4, 0xFFFFFFFFu, 1, 0, 1}}) {
    ASSERT_TRUE(world.Setup(c.period, c.horizon, bare.pool, 1, c.window));
    EXPECT_EQ(world.Horizon(), c.expectedHorizon) << c.period;
    EXPECT_EQ(world.Window(), c.expectedWindow) << c.period;
  }
  // Setup returns false for 16 players on this pool.
  EXPECT_FALSE(world.Setup(1000, 10, bare.pool, 16, 10));
}

TEST(WorldTimeline, CreateObjectNumbersFromTheMarkAndReusesFreedNumbers) {
  BareWorld bare(2);
  WorldTimeline& world = bare.world;
  // A new object takes the number at the mark, which is 5 in this bare world. CreateObject leaves
  // a new object without a head, so the test gives each one a head itself before creating the
  // next.
  EXPECT_EQ(world.CreateObject(3, 10, 10, false, 0), 5);
  bare.Head(5, 10, RecordKind::Pending);
  // Age 4 at tick 11 puts the age origin at 11 - 4 = 7. Because the object did not jump, its
  // arrival tick stays kNoTick.
  EXPECT_EQ(world.CreateObject(3, 11, 11, false, 4), 6);
  bare.Head(6, 11, RecordKind::Pending);
  EXPECT_EQ(world.CreateObject(3, 12, 12, false, 0), 7);
  bare.Head(7, 12, RecordKind::Pending);
  EXPECT_EQ(world.HighWaterMark(), 8u);
  EXPECT_EQ(world.AgeOrigin(6), 7u);
  EXPECT_EQ(world.SourceObject(6), 3u);
  EXPECT_EQ(world.CreationTick(6), 11u);
  EXPECT_EQ(world.ArrivalTick(6), kNoTick);
  // Unit numbers are handed out 1, 2, 3 in creation order.
  EXPECT_EQ(world.UnitNumber(5), 1u);
  EXPECT_EQ(world.UnitNumber(6), 2u);
  EXPECT_EQ(world.UnitNumber(7), 3u);

  // Freeing clears the head and the unit number, and drops the use count of unit number 2 to zero.
  world.FreeObject(6);
  EXPECT_EQ(world.Head(6), kNoSlot);
  EXPECT_EQ(world.UnitNumber(6), 0u);
  EXPECT_EQ(world.UnitNumberUses(2), 0u);
  // The freed object number 6 is taken again ahead of the mark, so the mark stays at 8.
  EXPECT_EQ(world.CreateObject(4, 20, 20, false, 0), 6);
  EXPECT_EQ(world.UnitNumber(6), 2u);  // the lowest unused unit number
  EXPECT_EQ(world.HighWaterMark(), 8u);
}

TEST(WorldTimeline, ACopyThatJumpedSharesItsSourcesUnitNumber) {
  auto game = ScenarioBuilder().Players(2).Unit({}).Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  const uint32_t source = game->units[0];
  const uint16_t number = world.UnitNumber(source);
  ASSERT_NE(number, 0);
  // Created at tick 40 but arriving at tick 25 with age 30. As a jumped copy it shares the
  // source's unit number instead of taking a new one, which raises that number's use count to 2.
  const int32_t copy = world.CreateObject(source, 40, 25, true, 30);
  ASSERT_GT(copy, 0);
  EXPECT_EQ(world.UnitNumber(static_cast<uint32_t>(copy)), number);
  EXPECT_EQ(world.UnitNumberUses(number), 2u);
  EXPECT_EQ(world.ArrivalTick(static_cast<uint32_t>(copy)), 25u);
  // 32 - 25 = 7 ticks since arrival. The source never arrived, so it reports kNoTick.
  EXPECT_EQ(world.TicksSinceArrival(static_cast<uint32_t>(copy), 32), 7u);
  EXPECT_EQ(world.TicksSinceArrival(source, 32), kNoTick);
  EXPECT_EQ(world.AgeOrigin(static_cast<uint32_t>(copy)), 25u - 30u);  // ages count modulo 2^32
}

TEST(WorldTimeline, ObjectNumbersRunOutBeforeTheTablesEnd) {
  // 70,000 pool slots are enough for a head on every number up to the limit.
  BareWorld bare(1, 70000);
  WorldTimeline& world = bare.world;
  // Occupy every number below 65,534 directly (as a loaded state would), then create.
  for (uint32_t n = 3; n < 65534; ++n) bare.Head(n, 0, RecordKind::Pending);
  EXPECT_EQ(world.HighWaterMark(), 65534u);
  // With the mark at 65,534, the one number still free is 65,534 itself; taking it moves the mark
  // to 65,535.
  EXPECT_EQ(world.CreateObject(2, 0, 0, false, 0), 65534);
  bare.Head(65534, 0, RecordKind::Pending);
  EXPECT_EQ(world.HighWaterMark(), 65535u);
  // No number is left: creation fails before the mark reaches 65,536, and keeps failing
  // without moving the mark.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(world.CreateObject(2, 0, 0, false, 0), -1);
    EXPECT_EQ(world.HighWaterMark(), 65535u);
  }
  // Freeing a single number makes creation succeed again, with exactly that number, while the mark
  // stays at its limit.
  world.FreeObject(40000);
  EXPECT_EQ(world.CreateObject(2, 0, 0, false, 0), 40000);
  world.TrimHistory(5);  // walks every object up to the mark
  EXPECT_EQ(world.HighWaterMark(), 65535u);
}

TEST(WorldTimeline, InsertRepeatsFillsTheTimelineEveryWindow) {
  BareWorld bare(1);
  WorldTimeline& world = bare.world;  // period 1000, window 10
  const SlotRef head = bare.Head(3, 955, RecordKind::Pending);
  // Word 6 is set on the head so the last repeat can show that repeats carry the version's words
  // along.
  world.Version(head).words[6] = 77;
  world.InsertRepeats(head, 0.5);
  // With window 10, each repeat lies 10 ticks after the one before: 955 + 10k for k = 1 to 4,
  // stopping at 995 inside the 1000-tick period.
  EXPECT_EQ(ChainTicks(world, 3), (std::vector<uint32_t>{955, 965, 975, 985, 995}));
  // The head keeps its own kind, and every inserted repeat has the same kind number.
  EXPECT_EQ(ChainKinds(world, 3), (std::vector<unsigned>{0, 63, 63, 63, 63}));
  EXPECT_EQ(world.Version(world.LastVersion(3)).words[6], 77u);

  // Rate 0 or a version beyond the end of the timeline: nothing.
  world.SetStart(100);
  const SlotRef zeroRate = bare.Head(4, 500, RecordKind::Pending);
  world.InsertRepeats(zeroRate, 0.0);
  EXPECT_EQ(world.ChainLength(4), 1u);
  // With start 100 and period 1000, tick 1100 is the last tick of the timeline. A version at 1101
  // gets no repeat, while one at 1090 gets exactly one, at 1100.
  const SlotRef beyond = bare.Head(5, 1101, RecordKind::Pending);
  world.InsertRepeats(beyond, 1.0);
  EXPECT_EQ(world.ChainLength(5), 1u);
  const SlotRef atEnd = bare.Head(6, 1090, RecordKind::Pending);
  world.InsertRepeats(atEnd, 1.0);
  EXPECT_EQ(ChainTicks(world, 6), (std::vector<uint32_t>{1090, 1100}));
}

TEST(WorldTimeline, DiscardVersionsAtKeepsPendingAndRemovedAndDropsTheRest) {
  auto game = ScenarioBuilder().Players(1).Unit({.tick = 0}).Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  const uint32_t u = game->units[0];
  // AddVersion links a version after any versions with the same tick. So tick 10 holds Written,
  // Removed, Refreshed and Vanishing, in that order.
  game->AddVersion(u, 9, RecordKind::Written);
  game->AddVersion(u, 10, RecordKind::Written);
  game->AddVersion(u, 10, RecordKind::Removed);
  game->AddVersion(u, 10, RecordKind::Refreshed);
  game->AddVersion(u, 10, RecordKind::Vanishing);
  game->AddVersion(u, 11, RecordKind::Written);
  // Tick 3 is linked right after the head, ahead of tick 9, so the chain stays in tick order. The
  // caller's cursor points at it.
  SlotRef cursor = game->AddVersion(u, 3, RecordKind::Written);
  game->AddVersion(u, 4, RecordKind::Written);  // the cursor moves forward over it
  world.DiscardVersionsAt(10, u, cursor);
  // Only one of the four tick-10 versions survives; versions at the other ticks are untouched.
  EXPECT_EQ(ChainTicks(world, u), (std::vector<uint32_t>{0, 3, 4, 9, 10, 11}));
  EXPECT_EQ(ChainKinds(world, u), (std::vector<unsigned>{0, 59, 59, 59, 61, 59}));
  EXPECT_EQ(world.Version(cursor).Tick(), 10u);  // moved onto the kept version of the tick

  // A pending cursor more than one tick behind leaves the chain alone.
  auto late = ScenarioBuilder().Players(1).Unit({.tick = 0}).Build();
  const uint32_t v = late->units[0];
  late->AddVersion(v, 20, RecordKind::Written);
  // The cursor is the head at tick 0, twenty ticks before the discard tick.
  SlotRef pending = late->world.Head(v);
  late->world.DiscardVersionsAt(20, v, pending);
  EXPECT_EQ(late->world.ChainLength(v), 2u);
  EXPECT_EQ(pending, late->world.Head(v));
}

TEST(WorldTimeline, AnActionWithTwoSpawnsReSimulatedTwiceYieldsTheSameTwoObjects) {
  auto game = ScenarioBuilder().Players(2).Window(10).Unit({.owner = 1}).Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  const uint32_t spawner = game->units[0];
  // The tick-1 version sits between the head and the tick-30 Spawned version. After each discard
  // the chain is the head plus this version.
  game->AddVersion(spawner, 1, RecordKind::Written);  // the unit is in play
  // Spawn adds a Spawned version at tick 30 and creates two objects from the mark.
  const std::vector<uint32_t> first = game->Spawn(spawner, 30, 2);
  ASSERT_EQ(first.size(), 2u);
  const uint32_t mark = world.HighWaterMark();
  const uint16_t numberA = world.UnitNumber(first[0]);
  const uint16_t numberB = world.UnitNumber(first[1]);

  for (int pass = 0; pass < 2; ++pass) {
    // Each pass discards from a cursor at tick 29, one tick before the spawn.
    SlotRef cursor = world.VersionInForce(spawner, 29);
    world.DiscardVersionsAt(30, spawner, cursor);
    // Both spawned objects are marked discarded, not only the first.
    EXPECT_EQ(game->Head(first[0]).Kind(), RecordKind::Removed);
    EXPECT_EQ(game->Head(first[1]).Kind(), RecordKind::Removed);
    // The Spawned version at tick 30 is gone, leaving the head and tick 1.
    EXPECT_EQ(world.ChainLength(spawner), 2u);

    // Spawning again with the same source and tick returns both discarded objects in the same
    // order without moving the mark. Spawn restamps their heads as Pending.
    EXPECT_EQ(game->Spawn(spawner, 30, 2), first) << "pass " << pass;
    EXPECT_EQ(world.HighWaterMark(), mark);
    EXPECT_EQ(game->Head(first[0]).Kind(), RecordKind::Pending);
    EXPECT_EQ(game->Head(first[1]).Kind(), RecordKind::Pending);
    EXPECT_EQ(world.UnitNumber(first[0]), numberA);
    EXPECT_EQ(world.UnitNumber(first[1]), numberB);
  }
  // No pending ghost objects beside the two.
  uint32_t pendingFromSpawner = 0;
  // Any extra object created instead of reusing a discarded one would carry the spawner as its
  // source and push the count above 2.
  for (uint32_t n = world.FirstUnitObject(); n < world.HighWaterMark(); ++n) {
    if (world.Head(n) != kNoSlot && world.SourceObject(n) == spawner) ++pendingFromSpawner;
  }
  EXPECT_EQ(pendingFromSpawner, 2u);
}

TEST(WorldTimeline, DiscardingATimeJumpMarksOnlyItsArrivingCopy) {
  auto game = ScenarioBuilder().Players(1).Unit({}).Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  const uint32_t traveller = game->units[0];
  // The tick-1 version is the cursor for the discard below.
  const SlotRef inPlay = game->AddVersion(traveller, 1, RecordKind::Written);
  game->AddVersion(traveller, 50, RecordKind::TimeJump);
  // Creates an object from the traveller at tick 50: either a jumped copy arriving at tick 20 or a
  // plain object present from tick 50. Each gets a Pending head at the matching tick, carrying the
  // given action value.
  auto place = [&](bool jumped, uint32_t action) {
    const int32_t n = world.CreateObject(traveller, 50, jumped ? 20 : 50, jumped, 0);
    EXPECT_GT(n, 0);
    TimelineRecord first = game->UnitVersion({.tick = jumped ? 20u : 50u});
    unit::action.Write(first, action);
    const SlotRef slot = game->pool.Alloc();
    game->pool.At(slot) = first;
    world.SetHead(static_cast<uint32_t>(n), slot);
    return static_cast<uint32_t>(n);
  };
  const uint32_t copy = place(true, 60);
  const uint32_t plain = place(false, 0);  // same source and tick, but no arriving copy

  SlotRef cursor = inPlay;
  // Discarding from tick 50 drops the TimeJump version, marks the jumped copy's head Removed and
  // leaves the plain object Pending.
  world.DiscardVersionsAt(50, traveller, cursor);
  EXPECT_EQ(game->Head(copy).Kind(), RecordKind::Removed);
  EXPECT_EQ(game->Head(plain).Kind(), RecordKind::Pending);
  // The lookup keys on source, creation tick and whether the object arrived by a jump. The plain
  // object was not discarded, so the lookup without a jump returns 0.
  EXPECT_EQ(world.FindDiscardedSpawn(traveller, 50, true), copy);
  EXPECT_EQ(world.FindDiscardedSpawn(traveller, 50, false), 0u);
  // Re-creating the jump with the same key takes back the discarded copy's number.
  EXPECT_EQ(world.CreateObject(traveller, 50, 20, true, 0), static_cast<int32_t>(copy));
}

TEST(WorldTimeline, DiscardGeneratedAtRemovesOnlyGeneratedCommandsOfTheTick) {
  auto game = ScenarioBuilder().Players(2).Unit({}).Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  const uint32_t u = game->units[0];
  // The arguments are player, tick, object, order, value and generated; the generated flag is bit
  // 24 of word 2.
  game->AddUnitCommand(0, 10, u, 3, 1, true);
  game->AddUnitCommand(0, 11, u, 4, 2, false);
  game->AddUnitCommand(0, 11, u, 5, 3, true);
  // This Removed version on player 0's command chain also has bit 24 set, yet it survives below.
  game->AddVersion(world.CommandObject(0), 11, RecordKind::Removed, [](TimelineRecord& v) { v.words[2] |= 1u << 24; });
  game->AddUnitCommand(0, 11, u, 6, 4, true);
  game->AddUnitCommand(0, 12, u, 7, 5, true);
  // Tick 11 loses its two generated commands. The non-generated command and the flagged Removed
  // version stay, and ticks 10 and 12 are untouched.
  world.DiscardGeneratedAt(world.CommandObject(0), 11);
  EXPECT_EQ(ChainTicks(world, 1), (std::vector<uint32_t>{0, 10, 11, 11, 12}));
  EXPECT_EQ(ChainKinds(world, 1), (std::vector<unsigned>{0, 59, 59, 61, 59}));
}

TEST(WorldTimeline, DropCommandsForRemovesOnlyUnitCommandsNamingTheObject) {
  auto game = ScenarioBuilder().Players(2).Unit({}).Unit({}).Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  const uint32_t u = game->units[0];
  const uint32_t other = game->units[1];
  game->AddUnitCommand(0, 5, u, 1, 0);
  game->AddRelationCommand(0, 6, 1, true, false, u);  // word 2 happens to hold u's number
  game->AddUnitCommand(0, 7, other, 1, 0);
  game->AddRelationCommand(1, 8, 0, true, true, u);
  game->AddUnitCommand(1, 9, u, 2, 0);
  // Player 0 loses u's unit command at tick 5 but keeps the relation command at 6 and the other
  // unit's command at 7. Player 1 loses u's unit command at 9 and keeps its second-kind relation
  // command at 8.
  world.DropCommandsFor(u);
  EXPECT_EQ(ChainKinds(world, 1), (std::vector<unsigned>{0, 57, 59}));
  EXPECT_EQ(ChainTicks(world, 1), (std::vector<uint32_t>{0, 6, 7}));
  EXPECT_EQ(ChainKinds(world, 2), (std::vector<unsigned>{0, 58}));
}

TEST(WorldTimeline, TrimKeepsCommandHeadsAndRelationCommandsOfATrimmedUnit) {
  auto game = ScenarioBuilder().Players(2).Window(10).Unit({}).Unit({}).Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  const uint32_t doomed = game->units[0];
  const uint32_t survivor = game->units[1];
  // After tick 20 the doomed unit has only a Repeat at tick 200.
  game->AddVersion(doomed, 20, RecordKind::Ended);
  game->AddVersion(doomed, 200, RecordKind::Repeat);
  game->AddVersion(survivor, 150, RecordKind::Written);
  game->AddVersion(survivor, 200, RecordKind::Written);
  game->AddUnitCommand(0, 5, doomed, 1, 0);
  // This command at tick 190 is newer than the trim tick, yet it still goes along with its freed
  // unit.
  game->AddUnitCommand(0, 190, doomed, 1, 0);
  game->AddRelationCommand(0, 195, 1, true, false, doomed);
  game->AddUnitCommand(1, 196, survivor, 1, 0);
  const uint16_t doomedNumber = world.UnitNumber(doomed);
  // The mark keeps the survivor through this trim, and the trim clears the mark afterwards.
  world.Mark(survivor);

  world.TrimHistory(100);
  EXPECT_EQ(world.Head(doomed), kNoSlot);
  EXPECT_EQ(world.UnitNumberUses(doomedNumber), 0u);
  EXPECT_EQ(ChainTicks(world, 1), (std::vector<uint32_t>{0, 195}));  // head kept, relation command kept
  EXPECT_EQ(ChainKinds(world, 1), (std::vector<unsigned>{0, 57}));
  EXPECT_EQ(ChainTicks(world, 2), (std::vector<uint32_t>{0, 196}));
  EXPECT_EQ(ChainTicks(world, survivor), (std::vector<uint32_t>{0, 150, 200}));
  EXPECT_FALSE(world.IsMarked(survivor));
  // Player state objects are not freed for being a single old version.
  EXPECT_NE(world.Head(3), kNoSlot);
  EXPECT_NE(world.Head(4), kNoSlot);
}

TEST(WorldTimeline, TrimTable) {
  // Chains of a unit after its head (tick 0, kind 0); trim at R = 100 with window 10, so a
  // version is old when its tick + 11 < 100.
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, RecordKind>> later;
    bool marked;
    std::vector<uint32_t> ticksAfter;  // empty: the object is freed
  };
  // Worked ticks: 50 and 88 are old (88 + 11 = 99 < 100), while 95 is not (106). The head at tick
  // 0 stays whenever the object survives.
  const Case cases[] = {
      {"old versions after the head go", {{50, RecordKind::Written}, {88, RecordKind::Written}, {95, RecordKind::Written}, {120, RecordKind::Written}}, false, {0, 95, 120}},
      {"not present from the trim tick on", {{95, RecordKind::Written}, {100, RecordKind::Removed}}, false, {}},
      {"pending later keeps it", {{95, RecordKind::Written}, {100, RecordKind::Pending}}, false, {0, 95, 100}},
      {"marked objects stay", {{95, RecordKind::Written}, {100, RecordKind::Removed}}, true, {0, 95, 100}},
      {"present later keeps it", {{100, RecordKind::Written}}, false, {0, 100}},
      {"single old version goes", {}, false, {}},
      {"single old version goes even when marked", {}, true, {}},
  };
  // Each case builds a fresh world, so no state carries over between cases.
  for (const Case& c : cases) {
    auto game = ScenarioBuilder().Players(1).Window(10).Unit({}).Build();
    ASSERT_TRUE(game);
    const uint32_t u = game->units[0];
    for (const auto& [tick, kind] : c.later) game->AddVersion(u, tick, kind);
    if (c.marked) game->world.Mark(u);
    game->world.TrimHistory(100);
    EXPECT_EQ(ChainTicks(game->world, u), c.ticksAfter) << c.name;
  }
}

TEST(WorldTimeline, TrimMovesCursorsOffFreedVersions) {
  auto game = ScenarioBuilder().Players(2).Window(10).Unit({}).Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  const uint32_t u = game->units[0];
  const SlotRef oldCommand = game->AddUnitCommand(0, 20, u, 1, 0);
  game->AddUnitCommand(0, 300, u, 1, 0);
  const SlotRef oldUnitVersion = game->AddVersion(u, 40, RecordKind::Written);
  game->AddVersion(u, 300, RecordKind::Written);
  const uint32_t gone = game->Spawn(u, 50, 1)[0];  // single old version: freed by the trim

  // These cursor sets are registered with the world. The trim moves a cursor on a freed version to
  // its object's head, or to kNoSlot when the object itself is freed.
  RecordCursors updaterA(world);
  RecordCursors updaterB(world);
  updaterA[1] = oldCommand;
  updaterB[1] = oldCommand;
  updaterA[u] = oldUnitVersion;
  updaterA[gone] = world.Head(gone);
  {
    RecordCursors detached(world);  // destroyed before the trim: no longer touched
    detached[1] = oldCommand;
  }
  world.TrimHistory(200);
  EXPECT_EQ(updaterA[1], world.Head(1));
  EXPECT_EQ(updaterB[1], world.Head(1));
  EXPECT_EQ(updaterA[u], world.Head(u));
  EXPECT_EQ(updaterA[gone], kNoSlot);
  // Each moved cursor points at a slot that is still allocated.
  for (const SlotRef cursor : {updaterA[1], updaterB[1], updaterA[u]}) EXPECT_TRUE(game->pool.IsUsed(cursor));
}

TEST(WorldTimeline, DiscardMovesOtherUpdatersCursorsBack) {
  auto game = ScenarioBuilder().Players(1).Unit({}).Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  const uint32_t u = game->units[0];
  SlotRef cursor = game->AddVersion(u, 5, RecordKind::Written);
  const SlotRef before = game->AddVersion(u, 9, RecordKind::Written);
  const SlotRef rewritten = game->AddVersion(u, 10, RecordKind::Written);
  RecordCursors ahead(world);
  ahead[u] = rewritten;
  // A cursor on the dropped tick-10 version is moved back to tick 9, the last kept version. The
  // caller's own cursor at tick 5 moves forward onto that same version.
  world.DiscardVersionsAt(10, u, cursor);
  EXPECT_EQ(ahead[u], before);
  EXPECT_EQ(cursor, before);

  RecordCursors other(world);
  other[u] = cursor;
  // Every registered cursor for u goes back to its head, whatever version it was on.
  world.ResetCursorsToHead(u);
  EXPECT_EQ(ahead[u], world.Head(u));
  EXPECT_EQ(other[u], world.Head(u));
}

TEST(WorldTimeline, PoolAccountingStaysExactThroughCreateDiscardAndTrim) {
  // Every head gets repeats at rate 1.0, so chains grow from repeats as well as from added
  // versions, spawns and commands.
  auto game = ScenarioBuilder().Players(2).Window(5).Period(400).RepeatRate(1.0).PoolCapacity(20000).Unit({}).Unit({}).Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  for (uint32_t tick = 1; tick < 300; tick += 7) {
    game->AddVersion(game->units[tick % 2], tick, RecordKind::Written);
    if (tick % 3 == 0) game->Spawn(game->units[0], tick, 2);
    game->AddUnitCommand(tick % 2, tick, game->units[1], 1, tick);
  }
  world.SetStart(150);
  // The trim tick is 144: start 150 minus window 5 minus 1.
  world.TrimHistory(150 - 5 - 1);
  uint32_t linked = 0;
  // The chain lengths of all objects below the mark must add up to the pool's used count, so no
  // allocated slot sits outside a chain.
  for (uint32_t n = 0; n < world.HighWaterMark(); ++n) linked += world.ChainLength(n);
  EXPECT_EQ(linked, game->pool.UsedCount());
}

// The discarded-spawn index finds what a walk over every object finds: random creations
// (some taking back a discarded number), heads of every kind, freed objects and heads
// turned into discarded spawns in place.
TEST(WorldTimeline, DiscardedSpawnIndexAgreesWithAWalkOverEveryObject) {
  // The fixed seed 5 makes the 6,000 operations repeat exactly from run to run.
  BareWorld bare(2, 1u << 16);
  WorldTimeline& world = bare.world;
  std::mt19937 rng(5);
  // The reference answer is the lowest-numbered unit object with a Removed head whose source and
  // creation tick match, and whose arrival tick is present exactly when `jumped` is true. It
  // returns 0 when there is none.
  const auto walk = [&](uint32_t source, uint32_t creationTick, bool jumped) -> uint32_t {
    for (uint32_t n = world.FirstUnitObject(); n < world.HighWaterMark(); ++n) {
      const SlotRef head = world.Head(n);
      if (head != kNoSlot && world.Version(head).Kind() == RecordKind::Removed && world.SourceObject(n) == source &&
          world.CreationTick(n) == creationTick && (world.ArrivalTick(n) != kNoTick) == jumped)
        return n;
    }
    return 0;
  };
  constexpr RecordKind kKinds[] = {RecordKind::Removed, RecordKind::Pending, RecordKind::Written};
  for (int op = 0; op < 6000; ++op) {
    // Six sources and five creation ticks keep the keys few, so lookups often hit discarded
    // spawns.
    const uint32_t source = world.FirstUnitObject() + rng() % 6;
    const uint32_t creationTick = rng() % 5;
    const bool jumped = rng() % 2 == 0;
    const uint32_t pick = rng() % 10;
    // Picks 0 to 5 create (60%), 6 and 7 change a head's kind in place, and 8 and 9 free an
    // object.
    if (pick < 6) {
      const uint32_t expected = walk(source, creationTick, jumped);
      ASSERT_EQ(world.FindDiscardedSpawn(source, creationTick, jumped), expected) << "op " << op;
      const int32_t n = world.CreateObject(source, creationTick, 10 + creationTick, jumped, 0);
      ASSERT_GT(n, 0);
      // When a discarded spawn was found, its number must be the one handed back. Otherwise the
      // new object gets a head of random kind, which may itself be a discarded spawn for later
      // lookups.
      if (expected != 0) {
        ASSERT_EQ(static_cast<uint32_t>(n), expected);
      } else {
        bare.Head(static_cast<uint32_t>(n), 10, kKinds[rng() % 3]);
      }
    } else if (pick < 8 && world.HighWaterMark() > world.FirstUnitObject()) {
      // A head's kind changes in place (a spawn discarded or written again).
      const uint32_t n = world.FirstUnitObject() + rng() % (world.HighWaterMark() - world.FirstUnitObject());
      // The kind is changed through the pool alone, with no call into the world.
      if (world.Head(n) != kNoSlot) bare.pool.At(world.Head(n)).SetStamp(10, kKinds[rng() % 3]);
    } else if (world.HighWaterMark() > world.FirstUnitObject()) {
      const uint32_t n = world.FirstUnitObject() + rng() % (world.HighWaterMark() - world.FirstUnitObject());
      if (world.Head(n) != kNoSlot) world.FreeObject(n);  // freed
    }
    // The index is checked after every operation, including in-place kind changes and frees.
    ASSERT_EQ(world.FindDiscardedSpawn(source, creationTick, jumped), walk(source, creationTick, jumped));
  }
}
