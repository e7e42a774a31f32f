// The demo scenario stepped with the action hooks: its units march, fire and fall through
// their automatic actions alone, and the same run gives the same timeline twice.
#include <gtest/gtest.h>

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

DemoOutcome RunDemo(const std::string& folder, uint32_t ticks) {
  DemoOutcome out;
  LoadOptions options;
  options.playerMask = 0x0001;
  LoadResult result = LoadGameFromEntryFile(folder + "/" + demo::kEntryFile, options);
  EXPECT_TRUE(result.Loaded()) << result.error;
  if (!result.Loaded()) return out;
  LoadedGame& game = *result.game;
  sim::GameTables tables;
  tables.types = game.types.get();
  tables.map = game.tileMap.get();
  tables.layers = static_cast<int32_t>(game.tileMap->LayerCount());
  tables.width = static_cast<int32_t>(game.tileMap->Width());
  tables.height = static_cast<int32_t>(game.tileMap->Height());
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

TEST(DemoCombat, UnitsFightToTheDeathTheSameWayTwice) {
  testing_support::TempDir dir;
  std::string error;
  ASSERT_TRUE(demo::WriteDemoScenario(dir / "demo", error)) << error;
  const DemoOutcome first = RunDemo(dir / "demo", 400);
  const DemoOutcome second = RunDemo(dir / "demo", 400);
  EXPECT_GT(first.fallen, 0u);
  EXPECT_GT(first.fallen + first.hurt, 1u);
  EXPECT_EQ(first.hash, second.hash);
  EXPECT_EQ(first.fallen, second.fallen);
  std::printf("fallen %u hurt %u standing %u\n", first.fallen, first.hurt, first.standing);
}

}  // namespace
