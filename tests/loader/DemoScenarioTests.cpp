// The demo scenario: written by its tool at build time and by the library, it loads with
// both sides' units on the map, every type able to move, fire, fall, attack and turn, and
// the orders a player gives it; the build writes it without removing anything else from
// the levels folder.
#include <gtest/gtest.h>

#include "DemoScenario.h"
#include "TestSupport.h"
#include "host/GameLoader.h"
#include "sim/UnitFields.h"

using testing_support::TempDir;

namespace {

void ExpectDemo(const LoadResult& result) {
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  EXPECT_TRUE(game.dropped.empty()) << game.dropped.front();
  EXPECT_EQ(game.playerCount, 2u);
  EXPECT_EQ(game.tileMap->Width(), 32u);
  EXPECT_EQ(game.tileMap->Height(), 32u);
  EXPECT_EQ(game.tileMap->LayerCount(), 2u);
  ASSERT_EQ(game.types->types.size(), 4u);
  for (uint32_t cls = 0; cls < 4; ++cls) {
    const ObjectType* type = game.types->Find(cls);
    ASSERT_NE(type, nullptr) << cls;
    ASSERT_NE(game.types->ModelOf(cls), nullptr) << cls;
    ASSERT_EQ(type->actions.size(), 10u) << cls;
    // Fall, fire and march are the automatic actions, in that order.
    EXPECT_EQ(type->firstChainedAction, 1u) << cls;
    EXPECT_EQ(type->actions[1].chain, 2u) << cls;
    EXPECT_EQ(type->actions[2].chain, 3u) << cls;
    EXPECT_EQ(type->actions[3].chain, CustomAction::kNoChain) << cls;
  }
  // Order code k runs script k: hunt (the default and its order), stop, move, attack; no
  // other order has a script. The global script is its own file; every byte of the AI
  // script file is read.
  ASSERT_EQ(game.scripts->scripts.size(), 6u);
  for (const AIScriptSet::Script& script : game.scripts->scripts) EXPECT_GT(script.size, 0u);
  EXPECT_EQ(game.scripts->scripts[0].code, game.scripts->scripts[1].code);
  for (uint32_t k = 1; k < 5; ++k)
    EXPECT_NE(game.scripts->GlobalScript()->code, game.scripts->scripts[k].code) << k;
  EXPECT_TRUE(game.scripts->dropped.empty()) << game.scripts->dropped.front();
  for (uint32_t cls = 0; cls < 4; ++cls) {
    for (uint32_t k = 0; k < AIScriptSet::kObjectives; ++k)
      EXPECT_EQ(game.scripts->CommandFor(cls, k), k < 5 ? k : AIScriptSet::kNoScript) << cls << " " << k;
  }

  ASSERT_EQ(game.unitObjects.size(), 16u);
  int perOwner[2] = {0, 0};
  for (uint32_t object : game.unitObjects) {
    const sim::TimelineRecord& v = game.world->Version(game.world->Head(object));
    const int64_t owner = sim::unit::owner.Read(v);
    ASSERT_LT(owner, 2);
    ++perOwner[owner];
    const ObjectType* type = game.types->Find(static_cast<uint32_t>(sim::unit::class_.Read(v)));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(sim::unit::hp.Read(v), type->maxHp);
    EXPECT_TRUE(game.tileMap->InMap(sim::unit::x.Read(v), sim::unit::y.Read(v)));
  }
  EXPECT_EQ(perOwner[0], 8);
  EXPECT_EQ(perOwner[1], 8);
  EXPECT_EQ(game.updaters.size(), 1u + 2u + 2u);
}

}  // namespace

TEST(DemoScenario, WrittenByTheLibraryLoads) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(demo::WriteDemoScenario(dir / "demo", error)) << error;
  LoadOptions options;
  options.playerMask = 0x0001;
  ExpectDemo(LoadGameFromEntryFile(dir / "demo" + "/" + demo::kEntryFile, options));
}

TEST(DemoScenario, WrittenAtBuildTimeLoads) {
  LoadOptions options;
  options.playerMask = 0x0003;
  ExpectDemo(LoadGameFromEntryFile(std::string(VORLEN_DEMO_FOLDER) + "/" + demo::kEntryFile, options));
}

TEST(DemoScenario, ToolRefusesAMissingFolderArgument) {
  testing_support::ProcessResult run = testing_support::RunProcess(VORLEN_MAKE_DEMO, {});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.output.find("usage"), std::string::npos);
}
