// Copy-on-write, commands written at the updater's tick + 1 and applied by the per-tick
// update, arrival collisions, the objective queue and the automatic action chain.
#include <gtest/gtest.h>

#include <ostream>

#include "UpdaterFixture.h"
#include "sim/UnitFields.h"

using namespace sim;
using updatertest::Game;

namespace {

// Builds a two-player world of one 32 x 32 layer with a single unit type whose footprint is side x
// side cells, then adds the given units in order; the tests read game.world->units by the position
// each unit had in this list.
std::unique_ptr<simtest::TestWorld> World(std::vector<simtest::TestUnit> units, uint32_t side = 1) {
  simtest::ScenarioBuilder builder;
  builder.Players(2).Period(10000).Horizon(5000).Window(10).RepeatRate(1.0).PoolCapacity(1 << 14).Map(1, 32, 32);
  // With side 2, each unit covers 4 cells, which the collision and placement tests count on.
  builder.UnitType({.footprintSide = side});
  for (const simtest::TestUnit& u : units) builder.Unit(u);
  return builder.Build();
}

// Every version of tick `tick` in the object's chain, in chain order.
std::vector<TimelineRecord> VersionsAt(const WorldTimeline& world, uint32_t object, uint32_t tick) {
  // Walks the chain from Head through Next until kNoSlot and copies every version of the given
  // tick, so the result stays usable after later writes move or change the chain.
  std::vector<TimelineRecord> found;
  for (SlotRef at = world.Head(object); at != kNoSlot; at = world.Next(at)) {
    if (world.Version(at).Tick() == tick) found.push_back(world.Version(at));
  }
  return found;
}

// The updater stands at tick 12, so MakeWritable writes the version of tick 13; a second call in
// that tick must hand back the same record and leave the cursor on the same slot, not copy again.
TEST(CopyOnWrite, SecondChangeInATickWritesTheSameVersion) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 12);
  const uint32_t unit0 = game.world->units[0];
  TimelineRecord* first = u.MakeWritable(u.Cursor(unit0), unit0);
  ASSERT_NE(first, nullptr);
  const SlotRef slot = u.Cursor(unit0);
  TimelineRecord* second = u.MakeWritable(u.Cursor(unit0), unit0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(u.Cursor(unit0), slot);
  EXPECT_EQ(first->Tick(), 13u);
  EXPECT_EQ(first->Kind(), RecordKind::Written);
}

// Searches keep a unit's active bit and owner beside its cursor once its own update in the
// step is over; another unit's update may still write the same version in place (a hit), and
// that forgets what every updater kept of it before the writes.
TEST(CopyOnWrite, AWriteInPlaceForgetsWhatSearchesKeptOfTheVersion) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}}));
  Updater& u = game.AddUpdater();
  Updater& other = game.AddUpdater();
  game.RunTo(u, 12);
  const uint32_t unit0 = game.world->units[0];
  // The first write creates the Written version of tick 13; pointing the second updater's cursor
  // at that slot makes both updaters keep entries of one and the same version.
  ASSERT_NE(u.MakeWritable(u.Cursor(unit0), unit0), nullptr);
  other.SetCursor(unit0, u.Cursor(unit0));
  const RecordPool& pool = game.world->pool;
  for (const Updater* keeper : {&u, &other}) {
    keeper->Cursors().KeptEntries();
    // KeepAtCursor stores what the cursor's version holds; a nonzero entry shows each updater kept
    // something before the second write.
    keeper->Cursors().KeepAtCursor(unit0, pool);
    EXPECT_NE(keeper->Cursors().KeptEntries()[unit0], 0u);
  }
  // Same tick and same version, so this is a hit written in place; turning it Ended and giving it
  // owner 1 would leave stale kept entries, and KeptAgree passes for both updaters only if the
  // write forgot them, including the updater that did not write.
  TimelineRecord* again = u.MakeWritable(u.Cursor(unit0), unit0);
  ASSERT_NE(again, nullptr);
  again->SetKind(RecordKind::Ended);
  unit::owner.Write(*again, 1);
  for (const Updater* keeper : {&u, &other}) {
    std::string error;
    EXPECT_TRUE(keeper->Cursors().KeptAgree(pool, error)) << error;
  }
}

// A Spawned version already sits at tick 13, the tick writes go to; MakeWritable must copy it into
// a new slot linked right after it and move the cursor there, leaving the Spawned record
// untouched.
TEST(CopyOnWrite, EventVersionOfTheTickIsNeverEditedInPlace) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 12);
  const uint32_t unit0 = game.world->units[0];
  const SlotRef event = game.world->AddVersion(unit0, 13, RecordKind::Spawned);
  u.SetCursor(unit0, event);
  TimelineRecord* w = u.MakeWritable(event, unit0);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(u.Cursor(unit0), event);
  EXPECT_EQ(game.world->world.Next(event), u.Cursor(unit0));
  EXPECT_EQ(game.world->V(event).Kind(), RecordKind::Spawned);
}

// The old version was written at tick 0 with a delay of 50; the copy made for tick 30 keeps 50 -
// 30 = 20, so the delay keeps counting from where it stood.
TEST(CopyOnWrite, CopyKeepsWhatIsLeftOfTheDelay) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 29);
  const uint32_t unit0 = game.world->units[0];
  const SlotRef old = game.world->AddVersion(unit0, 0, RecordKind::Written, [](TimelineRecord& v) {
    unit::ai_service_time.Write(v, 50);
  });
  TimelineRecord* w = u.MakeWritable(old, unit0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Tick(), 30u);
  EXPECT_EQ(unit::ai_service_time.Read(*w), 20);
}

// By tick 40 the delay written at tick 21 has run out; the self-writable copy has both timers at
// zero, keeps the action read from the cursor just before, and marks the context as modified.
TEST(CopyOnWrite, SelfWritableWithNoDelayLeavesTheAction) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 20);
  const uint32_t unit0 = game.world->units[0];
  TimelineRecord* before = u.MakeWritable(u.Cursor(unit0), unit0);
  unit::action.Write(*before, 7);
  game.RunTo(u, 40);  // its delay has run out
  ObjectUpdateContext context{&u, unit0, u.Cursor(unit0), u.CurrentTick()};
  const int64_t action = unit::action.Read(*u.CursorVersion(unit0));
  TimelineRecord* w = u.MakeSelfWritable(context, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(unit::ai_service_time.Read(*w), 0);
  EXPECT_EQ(unit::service_timeout.Read(*w), 0);
  EXPECT_EQ(unit::action.Read(*w), action);
  EXPECT_TRUE(context.modified);
}

// Both commands go into player 0's command object at tick 10, one past the updater's tick, in the
// order they were recorded; running to tick 10 applies them.
TEST(Commands, TwoCommandsOfOneTickStayInOrder) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}, {.owner = 0, .x = 5, .y = 1}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 9);
  const uint32_t a = game.world->units[0];
  const uint32_t b = game.world->units[1];
  ASSERT_TRUE(u.RecordUnitCommand(0, a, 3, 77, true, false, false));
  ASSERT_TRUE(u.RecordUnitCommand(0, b, 4, 88, true, false, false));
  const auto commands = VersionsAt(game.world->world, game.world->world.CommandObject(0), 10);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].Kind(), RecordKind::UnitCommand);
  // The low 16 bits of words[2] hold the commanded object, the low 29 bits of words[3] hold the
  // parameter, and bit 29 holds the first of the three flags, passed true here.
  EXPECT_EQ(commands[0].words[2] & 0xFFFFu, a);
  EXPECT_EQ(commands[1].words[2] & 0xFFFFu, b);
  EXPECT_EQ(commands[1].words[3] & 0x1FFFFFFFu, 88u);
  EXPECT_EQ((commands[1].words[3] >> 29) & 1u, 1u);
  game.RunTo(u, 10);
  EXPECT_EQ(unit::objective.Read(*u.CursorVersion(a)), 3);
  EXPECT_EQ(unit::objparams.Read(*u.CursorVersion(a)), 77);
  EXPECT_EQ(unit::objective.Read(*u.CursorVersion(b)), 4);
  EXPECT_TRUE(u.IsChanged(a));
}

// Player states, command objects, the global object, the high-water-mark number, an unknown player
// and a relation to player 16 are all refused, and the command chain keeps its single version.
TEST(Commands, OnlyUnitsCanBeCommanded) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 5);
  WorldTimeline& world = game.world->world;
  const uint32_t stateOfPlayer1 = static_cast<uint32_t>(world.PlayerStateObject(1));
  EXPECT_FALSE(u.RecordUnitCommand(0, stateOfPlayer1, 1, 0, false, false, false));
  EXPECT_FALSE(u.RecordUnitCommand(0, world.CommandObject(1), 1, 0, false, false, false));
  EXPECT_FALSE(u.RecordUnitCommand(0, world.GlobalObject(), 1, 0, false, false, false));
  EXPECT_FALSE(u.RecordUnitCommand(0, world.HighWaterMark(), 1, 0, false, false, false));
  EXPECT_FALSE(u.RecordUnitCommand(2, game.world->units[0], 1, 0, false, false, false));  // no player 2
  EXPECT_FALSE(u.RecordRelationCommand(0, 16, true));
  EXPECT_EQ(world.ChainLength(world.CommandObject(0)), 1u);

  // A command naming a player state that reached the chain some other way does nothing.
  const SlotRef stateBefore = u.Cursor(stateOfPlayer1);
  // A copy of the version taken before the run, since the slot's contents may change.
  const TimelineRecord before = world.Version(stateBefore);
  // AddUnitCommand puts the command on the chain without RecordUnitCommand's checks; the update
  // must still leave the player state's words as they were.
  game.world->AddUnitCommand(0, 6, stateOfPlayer1, 5, 0xFFFF);
  game.RunTo(u, 6);
  EXPECT_EQ(world.Version(u.Cursor(stateOfPlayer1)).words, before.words);
}

// Player 1 does not own the unit: the command is recorded but not applied, the objective stays 0,
// and the unit is not marked changed.
TEST(Commands, NonOwnersCommandIsIgnored) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 9);
  const uint32_t unit0 = game.world->units[0];
  ASSERT_TRUE(u.RecordUnitCommand(1, unit0, 5, 0, false, false, false));  // recorded, not applied
  game.RunTo(u, 12);
  EXPECT_EQ(unit::objective.Read(*u.CursorVersion(unit0)), 0);
  EXPECT_FALSE(u.IsChanged(unit0));

  // The co-owner may command it.
  TimelineRecord* w = u.MakeWritable(u.Cursor(unit0), unit0);
  // This write lands in the version of tick 13; after running to 13, player 1's command goes to
  // tick 14 and is applied there.
  unit::second_owner.Write(*w, 1);
  game.RunTo(u, 13);
  ASSERT_TRUE(u.RecordUnitCommand(1, unit0, 5, 0, false, false, false));
  game.RunTo(u, 14);
  EXPECT_EQ(unit::objective.Read(*u.CursorVersion(unit0)), 5);
}

// A relation to player 1 sets bit 1 of the mask, giving 2; the second relation command sets the
// vision mask the same way.
TEST(Commands, RelationCommandsSetAndClearTheMasks) {
  Game game(World({}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 3);
  ASSERT_TRUE(u.RecordRelationCommand(0, 1, true));
  ASSERT_TRUE(u.RecordSecondRelationCommand(0, 1, true));
  game.RunTo(u, 4);
  const TimelineRecord* state = game.world->world.Pool().Find(u.PlayerState(0));
  EXPECT_EQ(player::ally_mask.Read(*state), 2);
  EXPECT_EQ(player::vision_mask.Read(*state), 2);
  ASSERT_TRUE(u.RecordRelationCommand(0, 1, false));
  game.RunTo(u, 5);
  EXPECT_EQ(player::ally_mask.Read(*game.world->world.Pool().Find(u.PlayerState(0))), 0);
  // Player 15 (nobody) is no bit of the masks.
  ASSERT_TRUE(u.RecordRelationCommand(0, 15, true));
  game.RunTo(u, 6);
  EXPECT_EQ(player::ally_mask.Read(*game.world->world.Pool().Find(u.PlayerState(0))), 0);
}

// Each pass jumps back to tick 0 and runs to 60 again; the command chains of both players keeping
// one total length shows that commands recorded again by the scripts replace the earlier ones
// rather than being appended.
TEST(Commands, ScriptCommandsDoNotPileUpWhenATickIsSimulatedAgain) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}, {.owner = 1, .x = 4, .y = 4}}));
  game.hooks.recordCommands = true;
  Updater& u = game.AddUpdater();
  WorldTimeline& world = game.world->world;
  std::vector<uint32_t> lengths;
  std::string firstDump;
  for (int pass = 0; pass < 4; ++pass) {
    u.JumpTo(0);
    game.RunTo(u, 60);
    lengths.push_back(world.ChainLength(world.CommandObject(0)) + world.ChainLength(world.CommandObject(1)));
  }
  // Above 1 means the scripts did record commands.
  EXPECT_GT(lengths[0], 1u);
  for (uint32_t length : lengths) EXPECT_EQ(length, lengths[0]);
  // What the scripts recorded is applied by the next pass over the tick.
  EXPECT_EQ(unit::objective.Read(*u.CursorVersion(game.world->units[0])), 2);
}

TEST(ObjectiveQueue, HoldsFiveAndDropsTheSixth) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 9);
  const uint32_t unit0 = game.world->units[0];
  // A unit busy with an objective keeps its queue (an idle one takes the first entry).
  ASSERT_TRUE(u.RecordUnitCommand(0, unit0, 9, 0, false, false, false));
  // Six queued commands, codes 10 to 15 with parameters 100 to 105; the queue keeps the first five
  // in order and drops the last.
  for (uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(u.RecordUnitCommand(0, unit0, 10 + i, 100 + i, true, true, false));
  game.RunTo(u, 10);
  const TimelineRecord& v = *u.CursorVersion(unit0);
  ASSERT_EQ(unit::QueueLength(v), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(unit::QueueEntry(v, i).code, 10 + i);
    EXPECT_EQ(unit::QueueEntry(v, i).parameter, 100 + i);
  }
}

// Queued while the unit has no objective, by tick 30 the entry has become the objective with its
// parameter and left the queue empty.
TEST(ObjectiveQueue, IdleUnitTakesTheNextQueuedObjective) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 9);
  const uint32_t unit0 = game.world->units[0];
  ASSERT_TRUE(u.RecordUnitCommand(0, unit0, 12, 345, true, true, false));
  game.RunTo(u, 30);
  const TimelineRecord& v = *u.CursorVersion(unit0);
  EXPECT_EQ(unit::objective.Read(v), 12);
  EXPECT_EQ(unit::objparams.Read(v), 345);
  EXPECT_EQ(unit::QueueLength(v), 0u);
}

TEST(ObjectiveQueue, PlainCommandEmptiesTheQueueUnlessAskedToKeepIt) {
  Game game(World({{.owner = 0, .x = 1, .y = 1}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 9);
  const uint32_t unit0 = game.world->units[0];
  // The writable version is at tick 10; objective 9 keeps the unit busy so that the two pushed
  // orders stay in the queue.
  TimelineRecord* w = u.MakeWritable(u.Cursor(unit0), unit0);
  unit::objective.Write(*w, 9);
  Updater::PushOrder(*w, 7, 1, true);
  Updater::PushOrder(*w, 7, 2, true);
  game.RunTo(u, 10);
  // With the last flag true, the plain command leaves both queued orders; with it false, below,
  // the queue is emptied.
  ASSERT_TRUE(u.RecordUnitCommand(0, unit0, 3, 0, false, false, true));  // second flag: keep
  game.RunTo(u, 11);
  EXPECT_EQ(unit::QueueLength(*u.CursorVersion(unit0)), 2u);
  ASSERT_TRUE(u.RecordUnitCommand(0, unit0, 3, 0, false, false, false));
  game.RunTo(u, 12);
  EXPECT_EQ(unit::QueueLength(*u.CursorVersion(unit0)), 0u);
}

// --- arrival collisions

struct CollisionCase {
  int64_t residentHp;
  int64_t arrivingHp;
  int64_t residentHpAfter;  // -1: destroyed
  int64_t arrivingHpAfter;  // -1: destroyed
};

// Lets gtest print a case as its two starting hit point values in failure messages.
void PrintTo(const CollisionCase& c, std::ostream* out) {
  *out << "resident " << c.residentHp << " arriving " << c.arrivingHp;
}

class ArrivalCollision : public ::testing::TestWithParam<CollisionCase> {};

// The resident of owner 0 stands at (4, 4) from the start and the unit of owner 1 arrives at (5,
// 5) at tick 20; by tick 25 the collision is settled, and -1 in a case means the unit must be
// absent.
TEST_P(ArrivalCollision, StrongerSideWins) {
  const CollisionCase c = GetParam();
  // 2 x 2 footprints: the arrival covers one cell of each resident.
  Game game(World({{.owner = 0, .x = 4, .y = 4, .hp = c.residentHp},
                   {.owner = 1, .x = 5, .y = 5, .hp = c.arrivingHp, .tick = 20}},
                  2));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 25);
  const uint32_t resident = game.world->units[0];
  const uint32_t arriving = game.world->units[1];
  const TimelineRecord& r = *u.CursorVersion(resident);
  const TimelineRecord& a = *u.CursorVersion(arriving);
  if (c.residentHpAfter < 0) {
    EXPECT_FALSE(r.Present());
  } else {
    EXPECT_TRUE(r.Present());
    EXPECT_EQ(unit::hp.Read(r), c.residentHpAfter);
  }
  if (c.arrivingHpAfter < 0) {
    EXPECT_FALSE(a.Present());
  } else {
    EXPECT_TRUE(a.Present());
    EXPECT_EQ(unit::hp.Read(a), c.arrivingHpAfter);
  }
}

// Each value runs StrongerSideWins once.
INSTANTIATE_TEST_SUITE_P(
    BothWays, ArrivalCollision,
    ::testing::Values(
        // Weaker arrival: destroyed; the resident loses 1 shared cell x (41 / 4 cells) = 10.25 -> 10.
        CollisionCase{100, 41, 90, -1},
        // Stronger arrival: the resident is destroyed, the arrival keeps 150 - 100.
        CollisionCase{100, 150, -1, 50},
        // Equal: the arrival wins with at least 1 hit point left.
        CollisionCase{100, 100, -1, 1}));

// Both units are 1 x 1 on the same cell; with a cell count of 0 treated as 1, the resident loses
// 30 x 1 / 1 = 30 and keeps 70, while the weaker arrival is destroyed.
TEST(ArrivalCollision, NoCellsInTheFootprintCountsAsOne) {
  Game game(World({{.owner = 0, .x = 4, .y = 4, .hp = 100}, {.owner = 1, .x = 4, .y = 4, .hp = 30, .tick = 20}}));
  game.types.footprintModels[0].cellCount = 0;
  Updater& u = game.AddUpdater();
  game.RunTo(u, 25);
  EXPECT_EQ(unit::hp.Read(*u.CursorVersion(game.world->units[0])), 70);
  EXPECT_FALSE(u.CursorVersion(game.world->units[1])->Present());
}

// The unit comes in at tick 20; until then its cursor is on the Pending version, and after running
// to 21 it is on the version written at tick 21.
TEST(BringIn, PendingUnitWaitsForItsTick) {
  Game game(World({{.owner = 0, .x = 4, .y = 4, .tick = 20}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 19);
  EXPECT_EQ(u.CursorVersion(game.world->units[0])->Kind(), RecordKind::Pending);
  game.RunTo(u, 21);
  const TimelineRecord& v = *u.CursorVersion(game.world->units[0]);
  EXPECT_EQ(v.Kind(), RecordKind::Written);
  EXPECT_EQ(v.Tick(), 21u);
  EXPECT_EQ(unit::action_target.Read(v), unit::kNoTarget);
  EXPECT_EQ(unit::ai_service_time.Read(v), 8);  // the class's first action's duration
}

// --- carried units and the automatic action chain

TEST(CarriedUnit, HolderNumberOutsideTheObjectsEndsTheUnit) {
  // The unit is put on the carried layer, and the low 24 bits of words[4] are set to their largest
  // value while the top byte is kept; no object has that number, so by tick 30 the unit is gone.
  Game game(World({{.owner = 0, .x = 4, .y = 4}}));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 5);
  const uint32_t unit0 = game.world->units[0];
  TimelineRecord* w = u.MakeWritable(u.Cursor(unit0), unit0);
  unit::z.Write(*w, unit::kCarriedLayer);
  w->words[4] = (w->words[4] & 0xFF000000u) | 0xFFFFFFu;  // holder 16,777,215
  game.RunTo(u, 30);
  EXPECT_FALSE(u.CursorVersion(unit0)->Present());
}

// Counts the condition checks the chain walk makes; since it returns false, no condition ever
// holds.
class CountingHooks : public updatertest::TestHooks {
 public:
  bool CheckConditions(ObjectUpdateContext&, const ObjectType&, uint32_t) override {
    ++checks;
    return false;
  }
  uint32_t checks = 0;
};

// Actions 0 and 2 link to each other, so a walk that did not stop would loop forever.
TEST(AutomaticActions, CycleInTheChainIsWalkedOnce) {
  Game game(World({{.owner = 0, .x = 4, .y = 4}}));
  ObjectType& type = *game.types.types[0];
  type.actions.resize(3);
  type.actions[0].chain = 2;
  type.actions[2].chain = 0;  // a file that links the chain back on itself
  type.firstChainedAction = 0;
  CountingHooks hooks;
  // The updater is built directly so that it uses the counting hooks; the first Advance and Step
  // bring the unit in before counting starts.
  Updater u(game.world->world, game.tables, &hooks);
  u.SetRunning(1);
  u.Advance(2);
  u.Step();  // brings the unit in
  const uint32_t before = hooks.checks;
  u.Advance(2);
  u.Step();
  // One more step may check at most 3 links for each of the two objects walked, 6 in all.
  EXPECT_LE(hooks.checks - before, 3u * 2);  // the unit and the global object, each at most 3 links
}

// The unit is 2 x 2 at (4, 4), covering cells 4 to 5 on both axes, and each placement uses a full
// 2 x 2 mask.
TEST(CanPlace, MapEdgesUnitsAndExclusions) {
  Game game(World({{.owner = 0, .x = 4, .y = 4}}, 2));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 3);
  const uint16_t unit0 = static_cast<uint16_t>(game.world->units[0]);
  const std::vector<uint8_t> mask(4, 1);
  EXPECT_TRUE(u.CanPlace(0, 0, 2, 0, 0, mask, {}, false));
  // From x 31, a footprint 2 wide reaches x 32, past the 32-cell map.
  EXPECT_FALSE(u.CanPlace(31, 0, 2, 0, 0, mask, {}, false));
  EXPECT_FALSE(u.CanPlace(-1, 0, 2, 0, 0, mask, {}, false));
  EXPECT_FALSE(u.CanPlace(0, 0, 2, 1, 0, mask, {}, false));  // one layer only
  // A 2 x 2 footprint at (5, 5) overlaps the unit's cell at (5, 5); naming the unit as an
  // exclusion below lets it fit.
  EXPECT_FALSE(u.CanPlace(5, 5, 2, 0, 0, mask, {}, false));
  const uint16_t exclusions[] = {unit0};
  EXPECT_TRUE(u.CanPlace(5, 5, 2, 0, 0, mask, exclusions, false));
  std::vector<Updater::Occupant> occupants;
  // The query from (3, 3) reports the unit once, with all 4 of its cells.
  u.CollectOccupants(3, 3, 0, 3, {}, occupants);
  ASSERT_EQ(occupants.size(), 1u);
  EXPECT_EQ(occupants[0].object, unit0);
  EXPECT_EQ(occupants[0].cells, 4u);
}

}  // namespace
