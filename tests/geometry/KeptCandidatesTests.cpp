// The kept candidates of the wide searches: a cache that keeps them across searches lists and
// summarizes what the plain number walk does, while units move, turn, change layer, owner or
// kind, leave the tree or come back, the tree is rebuilt, more changes pile up than its log
// holds, and the players' sight is taken again.
#include <gtest/gtest.h>

#include <algorithm>

#include "GeometryTestWorlds.h"
#include "sim/UnitFields.h"
#include "sim/Visibility.h"

using namespace geotest;
using sim::VisibilityState;
using sim::VisibleUnitsCache;

namespace {

class KeptCandidatesRandom : public ::testing::TestWithParam<uint32_t> {};

TEST_P(KeptCandidatesRandom, KeptListsFollowTheTreeAndTellWhatTheNumberWalkLists) {
  const uint32_t seed = GetParam();
  Draw next{seed * 2654435761u + 11u};
  std::vector<Placed> placed = RandomMixedUnits(next, 120, 16, 3);
  auto world = MakeWorld(placed, 3);
  world->tree.KeepItems();
  world->tree.Rebuild(*world->items, 0);
  ASSERT_TRUE(world->tree.KeepsItems());
  VisibilityState sight(3);
  bool fog = true;
  sight.Update(world->Geometry(), 0, fog);
  // Kept across every round, as an updater keeps its cache.
  VisibleUnitsCache kept;
  kept.ForceWalk(VisibleUnitsCache::Walk::Kept);
  VisibleUnitsCache chosen;  // picks the kept walk itself for the wide ranges
  size_t listed = 0;
  for (int round = 0; round < 60; ++round) {
    // Edits to the units' versions, the tree kept in step one unit at a time (or rebuilt).
    const uint32_t edits = round % 17 == 16 ? 300 : next(6);
    for (uint32_t e = 0; e < edits; ++e) {
      const size_t index = next(static_cast<uint32_t>(placed.size()));
      const uint16_t object = static_cast<uint16_t>(world->Unit(index));
      sim::TimelineRecord& v = world->game->V((*world->cursors)[object]);
      switch (next(6)) {
        case 0:
        case 1:
          sim::unit::x.Write(v, std::clamp<int64_t>(sim::unit::x.Read(v) + int64_t(next(5)) - 2, 0, 15));
          sim::unit::y.Write(v, std::clamp<int64_t>(sim::unit::y.Read(v) + int64_t(next(5)) - 2, 0, 15));
          break;
        case 2: sim::unit::rotation.Write(v, next(8)); break;
        case 3: sim::unit::z.Write(v, next(2)); break;
        case 4: sim::unit::owner.Write(v, next(3)); break;
        default: {
          static const sim::RecordKind kinds[] = {sim::RecordKind::Written, sim::RecordKind::Written,
                                                  sim::RecordKind::Removed, sim::RecordKind::TimeJump,
                                                  sim::RecordKind::Vanishing};
          v.SetKind(kinds[next(std::size(kinds))]);
        }
      }
      // Sometimes left out of step for a moment: rebuilt below before any search.
      if (round % 11 == 10) continue;
      const bool stands = world->items->StandsAt(object, 0);
      if (world->tree.Contains(object) && stands && world->tree.MoveInPlace(object)) continue;
      if (world->tree.Contains(object)) world->tree.Remove(object);
      if (stands) world->tree.Insert(object);
    }
    if (round % 11 == 10) world->tree.Rebuild(*world->items, 0);
    ASSERT_TRUE(world->tree.KeptItemsMatchSource()) << "round " << round;
    if (round % 7 == 6) {
      fog = !fog;
      sight.Update(world->Geometry(), 0, fog);
    }
    for (int q = 0; q < 12; ++q) {
      const size_t asker = next(static_cast<uint32_t>(placed.size()));
      const sim::VisibleUnitsQuery query{world->Unit(asker), next(3), static_cast<int32_t>(next(20)) - 2,
                                         static_cast<int32_t>(next(20)) - 2, static_cast<int32_t>(next(2)),
                                         static_cast<int32_t>(next(26)) - 1, static_cast<int32_t>(next(6))};
      SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round << " query " << q);
      VisibleUnitsCache plain;
      plain.ForceWalk(VisibleUnitsCache::Walk::Numbers);
      const std::vector<uint16_t> expected = plain.CollectVisibleInRange(world->Geometry(), sight, query, false);
      listed += expected.size();
      const uint64_t stop = next(2) == 0 ? 0 : uint64_t{1} << next(3);
      const sim::VisibleUnitsSummary want = plain.SummarizeVisibleInRange(world->Geometry(), sight, query, stop);
      for (VisibleUnitsCache* cache : {&kept, &chosen}) {
        const sim::VisibleUnitsSummary got = cache->SummarizeVisibleInRange(world->Geometry(), sight, query, stop);
        EXPECT_EQ(cache->CollectVisibleInRange(world->Geometry(), sight, query, false), expected);
        EXPECT_EQ(got.known, want.known);
        // A stopped summary tells nothing more: the search then lists.
        if (!want.known) continue;
        EXPECT_EQ(got.count, want.count);
        EXPECT_EQ(got.last, want.last);
        EXPECT_EQ(got.owners, want.owners);
        EXPECT_EQ(got.lastOwner, want.lastOwner);
      }
    }
  }
  EXPECT_GT(listed, 1000u);
  // The lists were caught up from the tree's log, and built again after a rebuild, a change
  // of sight or more changes than the log holds.
  EXPECT_GT(kept.Candidates().CaughtUp(), 50u);
  EXPECT_GT(kept.Candidates().Builds(), 10u);
}

INSTANTIATE_TEST_SUITE_P(RandomWorlds, KeptCandidatesRandom, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
