// The updaters' unit trees kept by single updates: on random worlds whose units move, turn,
// change layer, spawn units and end, with several updaters at different paces (merging,
// jumping back, re-simulating ticks another one already passed), every tree that is not
// waiting for a rebuild holds exactly the units a rebuild at its tick would hold, with the same
// places and footprints, and answers every query as the rebuilt tree. Chains another updater
// made or discarded reach a tree one unit at a time, without a whole rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "ChurnWorld.h"
#include "UpdaterFixture.h"
#include "sim/UnitFields.h"

using namespace sim;
using updatertest::Game;
using namespace churn;

namespace {

struct TreeComparison {
  uint32_t compared = 0;  // trees compared with a rebuild
  uint32_t units = 0;     // units they held, summed
};

// The updater's tree against the same units rebuilt at its tick: the same units with the same
// items, and the same answers to point, square and radius queries over the whole map.
//
// Units not yet brought in (a pending first version) are left out of the comparison: one made
// by an updater ahead in time stands for a rebuild from the tick before its creation on, while
// nothing tells a kept tree that the tick has come (it comes in when its updater brings it in).
void CompareWithRebuilt(Updater& u, const Game& game, TreeComparison& seen) {
  if (u.TreeStale()) return;  // rebuilt before its next use anyway
  const SpatialTree& kept = u.TreeStorage();
  SpatialTree rebuilt;
  rebuilt.Rebuild(u.Items(), u.CurrentTick());
  const WorldTimeline& world = game.world->world;
  const auto compared = [&](uint16_t object) {
    const TimelineRecord* v = u.CursorVersion(object);
    return v == nullptr || v->Kind() != RecordKind::Pending;
  };
  const auto accept = [&](uint16_t object, const SpatialItem&) { return compared(object); };
  for (uint32_t object = 1; object < world.HighWaterMark(); ++object) {
    const uint16_t o = static_cast<uint16_t>(object);
    if (!compared(o)) continue;
    ASSERT_EQ(kept.Contains(o), rebuilt.Contains(o)) << "object " << object << " at tick " << u.CurrentTick();
    seen.units += kept.Contains(o);
  }
  ASSERT_TRUE(u.TreeStorage().KeptItemsMatchSource()) << "tick " << u.CurrentTick();
  ASSERT_TRUE(u.TreeStorage().WellFormed()) << "tick " << u.CurrentTick();
  const int32_t width = game.tables.width;
  const int32_t height = game.tables.height;
  for (int32_t layer = 0; layer < game.tables.layers; ++layer) {
    for (int32_t y = -1 + layer; y <= height; y += 2) {
      for (int32_t x = -1; x <= width; ++x) {
        ASSERT_EQ(kept.FindAtIf(0, x, y, layer, 0xFF, accept), rebuilt.FindAtIf(0, x, y, layer, 0xFF, accept))
            << x << "," << y;
        ASSERT_EQ(kept.IsSquareFreeIf(x, y, 2, layer, {}, accept), rebuilt.IsSquareFreeIf(x, y, 2, layer, {}, accept))
            << x << "," << y;
      }
    }
    for (int32_t y = layer; y < height; y += 4) {
      for (int32_t x = 0; x < width; x += 4) {
        std::vector<uint16_t> a, b;
        kept.CollectInRadius(x, y, 1 + (x + y) % 6, layer, layer, a);
        rebuilt.CollectInRadius(x, y, 1 + (x + y) % 6, layer, layer, b);
        std::erase_if(a, [&](uint16_t o) { return !compared(o); });
        std::erase_if(b, [&](uint16_t o) { return !compared(o); });
        ASSERT_EQ(a, b) << x << "," << y;
      }
    }
  }
  ++seen.compared;
}

class TreeUpkeep : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TreeUpkeep, TreesKeptBySingleUpdatesAnswerAsRebuiltOnes) {
  const uint32_t seed = GetParam();
  Game game(RandomWorld(seed));
  ChurnHooks hooks;
  hooks.seed = seed;
  std::vector<Updater*> updaters;
  for (const double factor : {1.0, 1.5, 2.0, 3.0}) {
    auto u = std::make_unique<Updater>(game.world->world, game.tables, &hooks);
    u->SetSpeedFactor(factor);
    u->SetRunning(1);
    updaters.push_back(&game.set.Add(std::move(u)));
  }
  TreeComparison seen;
  hooks.check = [&](Updater& u) { CompareWithRebuilt(u, game, seen); };
  for (uint32_t frame = 0; frame < 90; ++frame) {
    game.Frame(2 + Mix(seed, 5, frame, 0) % 6);
    if (::testing::Test::HasFatalFailure()) return;
    // Between frames too: a tree brought in step after a resync or a copy (Tree() takes the
    // units that differ, or rebuilds) answers as a rebuilt one.
    for (Updater* u : updaters) {
      u->Tree();
      CompareWithRebuilt(*u, game, seen);
      if (::testing::Test::HasFatalFailure()) return;
    }
    const uint32_t roll = Mix(seed, 9, frame, 1);
    // A resync where nothing forces one: every cursor taken again, few of them moved.
    if (roll % 3 == 0) updaters[roll / 3 % 4]->SetResync();
    if (roll % 9 == 0) {
      // An extra updater goes back in time and simulates again what others have passed.
      Updater& back = *updaters[1 + roll / 9 % 3];
      back.JumpTo(back.CurrentTick() > 30 ? back.CurrentTick() - 10 - roll / 32 % 20 : 0);
    }
    if (roll % 7 == 0) ++hooks.salt;  // the simulated future changes from here on
  }
  EXPECT_GT(seen.compared, 40u);
  EXPECT_GT(seen.units, 1500u);
  EXPECT_GT(hooks.spawns, 20u);
  EXPECT_GT(hooks.ends, 20u);
  EXPECT_GT(hooks.moves, 500u);
  // Resyncs and copies of few units kept the trees by single updates; jumps, which move many
  // units, rebuilt them.
  uint64_t rechecks = 0, recheckedUnits = 0, rebuilds = 0;
  for (const Updater* u : updaters) {
    rechecks += u->TreeRechecks();
    recheckedUnits += u->TreeRecheckedUnits();
    rebuilds += u->TreeRebuilds();
  }
  EXPECT_GT(rechecks, 100u);
  EXPECT_GT(recheckedUnits, 10u);
  EXPECT_GT(rebuilds, updaters.size());
}

INSTANTIATE_TEST_SUITE_P(Seeds, TreeUpkeep, ::testing::Values(1u, 2u, 3u, 4u));

// A unit placed on the map while an updater runs (as a loader places one): the next step takes
// it into the tree alone, and the alliances and visibility derived then see it.
TEST(TreeUpkeep, AChainMadeElsewhereJoinsTheTreeWithoutARebuild) {
  Game game(RandomWorld(11));
  game.tables.fogOfWar = true;
  Updater& u = game.AddUpdater();
  game.RunTo(u, 20);
  ASSERT_FALSE(u.TreeStale());
  const uint64_t rebuilds = u.TreeRebuilds();
  WorldTimeline& world = game.world->world;
  const uint32_t object = world.HighWaterMark();
  const SlotRef slot = world.Pool().Alloc();
  ASSERT_NE(slot, kNoSlot);
  world.Version(slot) = game.world->UnitVersion({.type = 1, .owner = 2, .x = 12, .y = 13, .tick = 0});
  world.Version(slot).SetKind(RecordKind::Written);
  ASSERT_TRUE(world.PlaceInitialObject(object, slot));
  ASSERT_EQ(u.Cursor(object), kNoSlot);
  game.RunTo(u, 21);
  EXPECT_EQ(u.TreeRebuilds(), rebuilds);
  EXPECT_FALSE(u.TreeStale());
  EXPECT_TRUE(u.TreeStorage().Contains(static_cast<uint16_t>(object)));
  EXPECT_EQ(u.TreeStorage().FindAt(13, 14, 0, 0xFF), object);
  EXPECT_TRUE(u.IsVisible(2, object));
  TreeComparison seen;
  CompareWithRebuilt(u, game, seen);
  EXPECT_EQ(seen.compared, 1u);
}

// A cursor left on a chain that is gone (its versions freed, as a discarded chain's): the tree
// drops the unit without reading the freed versions, and without a rebuild.
TEST(TreeUpkeep, AChainGoneElsewhereLeavesTheTreeWithoutARebuild) {
  Game game(RandomWorld(12));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 20);
  ASSERT_FALSE(u.TreeStale());
  const SpatialTree& tree = u.TreeStorage();
  // An inner node, so that its subtree is rebuilt around it.
  uint32_t object = 0;
  for (uint32_t candidate : game.world->units) {
    const SpatialTreeNode& n = tree.Node(static_cast<uint16_t>(candidate));
    if (tree.Contains(static_cast<uint16_t>(candidate)) && n.lower != 0 && n.upper != 0) object = candidate;
  }
  ASSERT_NE(object, 0u);
  const uint64_t rebuilds = u.TreeRebuilds();
  const SlotRef cursor = u.Cursor(object);
  game.world->world.FreeObject(object);
  u.SetCursor(object, cursor);
  game.RunTo(u, 21);
  EXPECT_EQ(u.Cursor(object), kNoSlot);
  EXPECT_EQ(u.TreeRebuilds(), rebuilds);
  EXPECT_FALSE(tree.Contains(static_cast<uint16_t>(object)));
  TreeComparison seen;
  CompareWithRebuilt(u, game, seen);
  EXPECT_EQ(seen.compared, 1u);
}

// A resync takes every cursor again: when few units differ from what the tree keeps, the
// tree takes just those (no rebuild) and answers as a rebuilt one; when many do (as after a
// jump), it is rebuilt.
TEST(TreeUpkeep, AResyncOfFewUnitsKeepsTheTreeAndOneOfManyRebuildsIt) {
  Game game(RandomWorld(13));
  Updater& u = game.AddUpdater();
  game.RunTo(u, 40);
  ASSERT_FALSE(u.TreeStale());
  const uint64_t rebuilds = u.TreeRebuilds();
  const uint64_t rechecks = u.TreeRechecks();
  u.SetResync();
  game.RunTo(u, 41);
  EXPECT_EQ(u.TreeRebuilds(), rebuilds);
  EXPECT_EQ(u.TreeRechecks(), rechecks + 1);
  TreeComparison seen;
  CompareWithRebuilt(u, game, seen);

  // Units moved under the tree without it following, as a resync finds them.
  WorldTimeline& world = game.world->world;
  const auto moveUnits = [&](uint32_t count) {
    uint32_t moved = 0;
    for (const uint32_t object : game.world->units) {
      if (moved == count) break;
      const SlotRef cursor = u.Cursor(object);
      if (cursor == kNoSlot || !u.TreeStorage().Contains(static_cast<uint16_t>(object))) continue;
      TimelineRecord& v = world.Version(cursor);
      const int32_t x = static_cast<int32_t>(unit::x.Read(v));
      const int32_t y = static_cast<int32_t>(unit::y.Read(v));
      unit::x.Write(v, x < 12 ? x + 9 : x - 9);
      unit::y.Write(v, y < 12 ? y + 7 : y - 7);
      ++moved;
    }
    return moved;
  };
  ASSERT_EQ(moveUnits(3), 3u);
  u.SetResync();
  u.SyncWithAhead(nullptr);
  ASSERT_TRUE(u.TreeStale());
  u.Tree();
  EXPECT_EQ(u.TreeRebuilds(), rebuilds);
  EXPECT_EQ(u.TreeRechecks(), rechecks + 2);
  EXPECT_GE(u.TreeRecheckedUnits(), 3u);
  CompareWithRebuilt(u, game, seen);

  ASSERT_GT(moveUnits(1000), 30u);
  u.SetResync();
  u.SyncWithAhead(nullptr);
  u.Tree();
  EXPECT_EQ(u.TreeRebuilds(), rebuilds + 1);
  EXPECT_EQ(u.TreeRechecks(), rechecks + 2);
  CompareWithRebuilt(u, game, seen);
  EXPECT_EQ(seen.compared, 3u);
}

}  // namespace
