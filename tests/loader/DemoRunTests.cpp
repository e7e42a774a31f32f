// The demo scenario run by the game's updaters built from its placements: a thousand ticks
// of marching through the real tree and map, repeatable to the last version.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "DemoScenario.h"
#include "TestSupport.h"
#include "host/GameLoader.h"
#include "host/GameUpdaters.h"
#include "sim/TimelineDump.h"
#include "sim/UnitFields.h"

using testing_support::TempDir;

namespace {

// The demo's march (its last automatic action): one cell towards the other side each time
// the unit is free, when the square ahead is free of units and terrain.
constexpr uint32_t kMarch = 3;
// Direction values passed to CanPlace and the model's Mask, and written into the unit's rotation
// field when it marches.
constexpr uint32_t kEast = 0;
constexpr uint32_t kWest = 4;

class MarchHooks : public sim::ObjectUpdateHooks {
 public:
  // These hooks accept only the march action, and only for objects the world counts as units;
  // every other action is left unperformed.
  bool CheckConditions(sim::ObjectUpdateContext& context, const ObjectType&, uint32_t action) override {
    return action == kMarch && context.updater->World().IsUnit(context.object);
  }
  ActionOutcome Perform(sim::ObjectUpdateContext& context, const ObjectType&, uint32_t) override {
    sim::Updater& u = *context.updater;
    const sim::TimelineRecord now = u.World().Version(context.version);
    // An empty outcome means nothing was performed: the unit's version is absent, or its delay is
    // not over by the next tick.
    if (!now.Present() || !now.DelayOverAt(context.tick + 1)) return {};
    const uint32_t cls = static_cast<uint32_t>(sim::unit::class_.Read(now));
    const FootprintModel* model = u.Game().types->ModelOf(cls);
    if (model == nullptr) return {};
    // Owner 0 marches east and every other owner west, e.g. a blue unit at x = 5 tries x = 4.
    const bool east = sim::unit::owner.Read(now) == 0;
    const uint32_t direction = east ? kEast : kWest;
    const int32_t x = static_cast<int32_t>(sim::unit::x.Read(now)) + (east ? 1 : -1);
    const int32_t y = static_cast<int32_t>(sim::unit::y.Read(now));
    const int32_t layer = static_cast<int32_t>(sim::unit::z.Read(now));
    const uint16_t self = static_cast<uint16_t>(context.object);
    // The unit's own id is passed to CanPlace as an exception, so its current footprint does not
    // block the cell it moves into.
    if (!u.CanPlace(x, y, model->side, layer, direction, model->Mask(direction), {&self, 1}, true)) return {};
    sim::TimelineRecord* w = u.MakeSelfWritable(context, 4);
    // If no writable version can be made, the move is dropped and nothing is counted.
    if (w == nullptr) return {};
    sim::unit::x.Write(*w, x);
    sim::unit::rotation.Write(*w, direction);
    sim::unit::move_marker.Write(*w, 1);
    // `now` is a copy taken before the writes, so it still holds the old position that the tree
    // update is handed.
    u.UpdateTreeFor(context.object, &now);
    ++moves;
    return {.performed = true};
  }
  uint64_t moves = 0;
};

// The results one run yields; a second run must reproduce `moves` and `hash` exactly.
struct DemoRun {
  uint64_t hash = 0;
  uint64_t moves = 0;
  uint32_t presentTick = 0;
  uint32_t unitsMoved = 0;
};

DemoRun RunDemo(uint32_t ticks) {
  DemoRun run;
  TempDir dir;
  std::string error;
  EXPECT_TRUE(demo::WriteDemoScenario(dir / "demo", error)) << error;
  LoadOptions options;
  options.playerMask = 0x0003;
  LoadResult loaded = LoadGameFromEntryFile(dir / "demo" + "/" + demo::kEntryFile, options);
  EXPECT_TRUE(loaded.Loaded()) << loaded.error;
  if (!loaded.Loaded()) return run;
  LoadedGame& game = *loaded.game;
  // Starting columns come from each unit's head version, before any updater runs; they are
  // compared with the present's cursor at the end.
  std::map<uint32_t, int64_t> startX;
  for (uint32_t object : game.unitObjects) {
    startX[object] = sim::unit::x.Read(game.world->Version(game.world->Head(object)));
  }

  MarchHooks hooks;
  std::unique_ptr<GameUpdaters> updaters = BuildUpdaterSet(game, &hooks, {.fogOfWar = true});
  // The set built from the placements must mirror them one for one: count, tick and running count.
  EXPECT_EQ(updaters->set.Size(), game.updaters.size());
  EXPECT_EQ(updaters->tables.map, game.tileMap.get());
  EXPECT_TRUE(updaters->tables.fogOfWar);
  EXPECT_EQ(updaters->tables.visibleUnits, &updaters->visibleUnits);
  for (size_t i = 0; i < game.updaters.size(); ++i) {
    EXPECT_EQ(updaters->set.At(i).CurrentTick(), game.updaters[i].tick) << i;
    EXPECT_EQ(updaters->set.At(i).Running(), game.updaters[i].runningCount) << i;
  }
  // The host starts the present updater when a view follows it.
  sim::Updater& present = updaters->set.At(0);
  present.SetRunning(1);
  const uint32_t start = present.CurrentTick();
  // Frames of 20 time units (10 ticks at speed 0.5), a bounded count.
  for (uint32_t frame = 0; frame < ticks / 10 && present.CurrentTick() < start + ticks; ++frame) {
    // Time is advanced before each step so that every updater has its share of the frame to
    // simulate.
    updaters->set.AdvanceAll(20);
    updaters->set.StepAll();
  }
  run.presentTick = present.CurrentTick() - start;
  run.moves = hooks.moves;
  for (uint32_t object : game.unitObjects) {
    const sim::TimelineRecord* v = present.CursorVersion(object);
    // A unit with no cursor version counts as not moved.
    if (v != nullptr && sim::unit::x.Read(*v) != startX[object]) ++run.unitsMoved;
  }
  // Hashes the whole world timeline, so any difference between the two runs shows up here.
  run.hash = sim::TimelineHash(*game.world);
  return run;
}

TEST(DemoRun, ThousandTicksOfTheDemoMoveUnitsAndRepeatExactly) {
  const DemoRun first = RunDemo(1000);
  EXPECT_EQ(first.presentTick, 1000u);
  EXPECT_GT(first.moves, 0u);
  EXPECT_GT(first.unitsMoved, 0u);
  // The second run writes and loads a fresh scenario in its own temporary folder, so equal counts
  // and hashes show the run repeats exactly.
  const DemoRun second = RunDemo(1000);
  EXPECT_EQ(second.presentTick, 1000u);
  EXPECT_EQ(second.moves, first.moves);
  EXPECT_EQ(second.hash, first.hash);
}

TEST(DemoRun, GameWithoutAWorldGivesAnEmptySet) {
  LoadedGame game;
  // A default LoadedGame has no world; with null hooks the set must come out empty, and stepping
  // it must do nothing.
  std::unique_ptr<GameUpdaters> updaters = BuildUpdaterSet(game, nullptr);
  EXPECT_EQ(updaters->set.Size(), 0u);
  EXPECT_EQ(updaters->tables.types, nullptr);
  updaters->set.StepAll();
}

}  // namespace
