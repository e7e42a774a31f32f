// The demo's types stepped with the action hooks: in a generated scenario (whose units keep
// the automatic fire and march) the units march, fire and fall through their automatic
// actions alone and the same run gives the same timeline twice; in the demo, whose units act
// through their scripts, the world object (of class 0 like the Red Rifleman) takes none of
// the automatic actions while a unit still falls.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "DemoScenario.h"
#include "TestSupport.h"
#include "host/GameLoader.h"
#include "sim/CustomActions.h"
#include "sim/TimelineDump.h"
#include "sim/UnitFields.h"

namespace {

struct DemoOutcome {
  uint64_t hash = 0;
  uint32_t hurt = 0;
  uint32_t fallen = 0;
  uint32_t standing = 0;
};

LoadResult LoadDemo(const std::string& folder) {
  LoadOptions options;
  options.playerMask = 0x0001;
  LoadResult result = LoadGameFromEntryFile(folder + "/" + demo::kEntryFile, options);
  EXPECT_TRUE(result.Loaded()) << result.error;
  return result;
}

sim::GameTables TablesOf(const LoadedGame& game) {
  sim::GameTables tables;
  tables.types = game.types.get();
  tables.map = game.tileMap.get();
  tables.layers = static_cast<int32_t>(game.tileMap->LayerCount());
  tables.width = static_cast<int32_t>(game.tileMap->Width());
  tables.height = static_cast<int32_t>(game.tileMap->Height());
  return tables;
}

DemoOutcome RunDemo(const std::string& folder, uint32_t ticks) {
  DemoOutcome out;
  LoadResult result = LoadDemo(folder);
  if (!result.Loaded()) return out;
  LoadedGame& game = *result.game;
  const sim::GameTables tables = TablesOf(game);
  sim::ActionHooks hooks;
  hooks.settings.transitionTime = 4;
  sim::Updater updater(*game.world, tables, &hooks);
  updater.SetSpeedFactor(1.0);
  updater.SetRunning(1);
  for (uint32_t t = 0; t < ticks; ++t) updater.Step();
  for (uint32_t object : game.unitObjects) {
    const sim::TimelineRecord* v = updater.CursorVersion(object);
    const ObjectType* type = v ? game.types->Find(static_cast<uint32_t>(sim::unit::class_.Read(*v))) : nullptr;
    if (v == nullptr || type == nullptr) continue;
    if (!v->Active()) {
      ++out.fallen;
    } else {
      ++out.standing;
      if (sim::unit::hp.Read(*v) < type->maxHp) ++out.hurt;
    }
  }
  out.hash = sim::TimelineHash(*game.world);
  return out;
}

// A small generated scenario: the demo's types, with their automatic fire and march.
TEST(DemoCombat, UnitsFightToTheDeathTheSameWayTwice) {
  testing_support::TempDir dir;
  std::string error;
  ASSERT_TRUE(demo::WriteGeneratedScenario(dir / "demo", demo::SizeScenario(16), error)) << error;
  const DemoOutcome first = RunDemo(dir / "demo", 400);
  const DemoOutcome second = RunDemo(dir / "demo", 400);
  EXPECT_GT(first.fallen, 0u);
  EXPECT_GT(first.fallen + first.hurt, 1u);
  EXPECT_EQ(first.hash, second.hash);
  EXPECT_EQ(first.fallen, second.fallen);
  std::printf("fallen %u hurt %u standing %u\n", first.fallen, first.hurt, first.standing);
}

// The real hooks, counting the actions each object took.
class CountingHooks : public sim::ActionHooks {
 public:
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> taken;  // (object, action) -> times

  ActionOutcome Perform(sim::ObjectUpdateContext& context, const ObjectType& type, uint32_t action) override {
    const ActionOutcome outcome = sim::ActionHooks::Perform(context, type, action);
    if (outcome.performed) ++taken[{context.object, action}];
    return outcome;
  }
  uint32_t Taken(uint32_t object, uint32_t action) const {
    const auto it = taken.find({object, action});
    return it == taken.end() ? 0 : it->second;
  }
};

// The engine runs class 0's automatic actions on the world object, whose bits hold the
// world's settings (fog colour, wind, transitions). The Red Rifleman is class 0: its fall,
// fire and march must not hold there, or the world object vanishes or fires shots and its
// settings are overwritten from the first tick; a unit whose hit points are gone still falls.
// The demo's units neither fire nor march on their own (their scripts shoot and step).
TEST(DemoCombat, WorldObjectTakesNoneOfTheRiflemansActions) {
  testing_support::TempDir dir;
  std::string error;
  ASSERT_TRUE(demo::WriteDemoScenario(dir / "demo", error)) << error;
  LoadResult result = LoadDemo(dir / "demo");
  ASSERT_TRUE(result.Loaded());
  LoadedGame& game = *result.game;
  const sim::GameTables tables = TablesOf(game);
  const uint32_t world = game.world->GlobalObject();
  const sim::TimelineRecord* loaded = game.world->Pool().Find(game.world->Head(world));
  ASSERT_NE(loaded, nullptr);
  const sim::TimelineRecord initial = *loaded;
  ASSERT_EQ(sim::unit::class_.Read(initial), 0) << "the world object is of class 0";
  // Read as a unit's, its owner is no player: what keeps the actions off it.
  EXPECT_GE(sim::unit::owner.Read(initial), game.world->PlayerCount());
  // A red rifleman (class 0, like the world object) starts with its hit points gone.
  ASSERT_FALSE(game.unitObjects.empty());
  const uint32_t downed = game.unitObjects.front();
  sim::TimelineRecord& downedHead = game.world->Version(game.world->Head(downed));
  ASSERT_EQ(sim::unit::class_.Read(downedHead), 0);
  sim::unit::hp.Write(downedHead, 0);

  CountingHooks hooks;
  hooks.settings.transitionTime = 4;
  sim::Updater updater(*game.world, tables, &hooks);
  updater.SetSpeedFactor(1.0);
  updater.SetRunning(1);
  for (uint32_t t = 0; t < 400; ++t) updater.Step();

  for (uint32_t action = 0; action < 10; ++action) EXPECT_EQ(hooks.Taken(world, action), 0u) << "action " << action;
  const sim::TimelineRecord* now = updater.CursorVersion(world);
  ASSERT_NE(now, nullptr);
  for (const sim::FieldSpec& field : sim::global::kFields)
    EXPECT_EQ(field.Read(*now), field.Read(initial)) << field.name;

  EXPECT_EQ(hooks.Taken(downed, 1), 1u) << "the downed rifleman falls";
  const sim::TimelineRecord* fallen = updater.CursorVersion(downed);
  EXPECT_TRUE(fallen == nullptr || !fallen->Active());
  for (uint32_t object : game.unitObjects) {
    if (object != downed) {
      EXPECT_EQ(hooks.Taken(object, 1), 0u) << "unit " << object;
    }
    EXPECT_EQ(hooks.Taken(object, 2), 0u) << "unit " << object << " fired on its own";
    EXPECT_EQ(hooks.Taken(object, 3), 0u) << "unit " << object << " marched on its own";
  }
}

}  // namespace
