// The canonical timeline dump: equal worlds dump alike whatever pool slots they use, and any
// change to a tick, kind, payload word or object's bookkeeping shows in the hash.
#include <gtest/gtest.h>

#include "SimScenario.h"
#include "sim/TimelineDump.h"

using namespace sim;
using simtest::ScenarioBuilder;
using simtest::TestWorld;

namespace {

std::unique_ptr<TestWorld> Sample(bool scatterSlots) {
  auto game = ScenarioBuilder()
                  .Players(2)
                  .Window(10)
                  .Period(200)
                  .RepeatRate(1.0)
                  .Player(0, {.power = -7, .materials = 300})
                  .UnitType({.maxHp = 40})
                  .Unit({.owner = 0, .x = 3, .y = 4})
                  .Unit({.owner = 1, .x = 9, .y = 9})
                  .Build();
  if (scatterSlots) {
    // Take and return a few slots so that later versions land elsewhere in the pool.
    std::vector<SlotRef> taken;
    for (int i = 0; i < 13; ++i) taken.push_back(game->pool.Alloc());
    for (size_t i = 0; i < taken.size(); i += 2) game->pool.Free(taken[i]);
  }
  game->AddVersion(game->units[0], 15, RecordKind::Written, [](TimelineRecord& v) { unit::hp.Write(v, 30); });
  game->Spawn(game->units[1], 22, 2);
  game->AddUnitCommand(0, 23, game->units[0], 4, 77);
  game->AddRelationCommand(1, 24, 0, true);
  return game;
}

}  // namespace

TEST(TimelineDump, SameWorldSameHashWhateverTheSlots) {
  auto a = Sample(false);
  auto b = Sample(true);
  EXPECT_EQ(DumpTimeline(a->world), DumpTimeline(b->world));
  EXPECT_EQ(TimelineHash(a->world), TimelineHash(b->world));
}

TEST(TimelineDump, ListsObjectsVersionsAndPayload) {
  auto game = Sample(false);
  const std::string dump = DumpTimeline(game->world);
  EXPECT_NE(dump.find("world players 2 mark 10 start 0 period 200 horizon 196 window 10\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("object 6 unit 1 source 5 created 0 arrival 268435455 age_origin 0\n"), std::string::npos);
  EXPECT_NE(dump.find("  15 59 "), std::string::npos);
  EXPECT_NE(dump.find("  22 57 "), std::string::npos);
}

TEST(TimelineDump, EveryKindOfChangeShowsInTheHash) {
  const uint64_t base = TimelineHash(Sample(false)->world);
  struct Case {
    const char* name;
    void (*change)(TestWorld&);
  };
  const Case cases[] = {
      {"payload", [](TestWorld& g) { g.V(g.world.LastVersion(g.units[0])).words[15] ^= 1; }},
      {"tick", [](TestWorld& g) { g.V(g.world.LastVersion(g.units[0])).SetTick(199); }},
      {"kind", [](TestWorld& g) { g.Head(g.units[1]).SetKind(RecordKind::Removed); }},
      {"extra version", [](TestWorld& g) { g.AddVersion(g.units[1], 40, RecordKind::Refreshed); }},
      {"freed object", [](TestWorld& g) { g.world.FreeObject(g.units[1]); }},
      {"start", [](TestWorld& g) { g.world.SetStart(1); }},
  };
  for (const Case& c : cases) {
    auto game = Sample(false);
    c.change(*game);
    EXPECT_NE(TimelineHash(game->world), base) << c.name;
  }
}

TEST(TimelineDump, ReSimulatingAndTrimmingIsDeterministic) {
  // The same sequence of spawns, re-simulated ticks and trims gives the same timeline,
  // whichever pool slots it happens to use.
  auto run = [](bool scatterSlots) {
    auto game = Sample(scatterSlots);
    WorldTimeline& world = game->world;
    for (uint32_t tick = 30; tick < 150; tick += 3) {
      const uint32_t actor = game->units[tick % 2];
      game->AddVersion(actor, tick, RecordKind::Written, [tick](TimelineRecord& v) { unit::ap.Write(v, tick); });
      game->Spawn(actor, tick + 1, 1 + tick % 2);
      game->AddUnitCommand(tick % 2, tick, actor, 2, tick);
      // Re-simulate the spawn tick once: the same objects come back.
      SlotRef cursor = world.VersionInForce(actor, tick);
      world.DiscardVersionsAt(tick + 1, actor, cursor);
      game->Spawn(actor, tick + 1, 1 + tick % 2);
      if (tick % 30 == 0 && tick >= 60) {
        world.SetStart(tick - 20);
        world.TrimHistory(tick - 20 - world.Window() - 1);
      }
    }
    return DumpTimeline(world);
  };
  const std::string first = run(false);
  EXPECT_EQ(run(false), first);
  EXPECT_EQ(run(true), first);
}
