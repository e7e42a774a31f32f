// The kept candidates of the wide searches: a cache that keeps them across searches lists and
// summarizes what the plain number walk does, while units move, turn, change layer, owner or
// kind, leave the tree or come back, the tree is rebuilt, more changes pile up than its log
// holds, and the players' sight is taken again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "GeometryTestWorlds.h"
#include "sim/UnitFields.h"
#include "sim/Visibility.h"

using namespace geotest;
using sim::VisibilityState;
using sim::VisibleUnitsCache;

namespace {

// A fast path's summary against the plain walk's.
void ExpectSameSummary(const sim::VisibleUnitsSummary& got, const sim::VisibleUnitsSummary& want) {
  EXPECT_EQ(got.known, want.known);
  // A stopped summary tells nothing more: the search then lists.
  if (!want.known) return;
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(got.last, want.last);
  EXPECT_EQ(got.owners, want.owners);
  EXPECT_EQ(got.lastOwner, want.lastOwner);
}

// One random change to a unit's version other than its place: it turns, changes layer or
// owner, or takes another kind (written, removed, jumped away, vanishing).
void ChangeAnythingButPlace(sim::TimelineRecord& v, Draw& next) {
  switch (next(4)) {
    case 0: sim::unit::rotation.Write(v, next(8)); break;
    case 1: sim::unit::z.Write(v, next(2)); break;
    case 2: sim::unit::owner.Write(v, next(3)); break;
    default: {
      static const sim::RecordKind kinds[] = {sim::RecordKind::Written, sim::RecordKind::Written,
                                              sim::RecordKind::Removed, sim::RecordKind::TimeJump,
                                              sim::RecordKind::Vanishing};
      v.SetKind(kinds[next(std::size(kinds))]);
    }
  }
}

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
  VisibleUnitsCache chosen;  // lists by the kept walk for the wide ranges; summarizes by the filed blocks
  VisibleUnitsCache blocks;  // summaries through the kept lists filed by blocks, whatever the range
  blocks.ForceWalk(VisibleUnitsCache::Walk::KeptBlocks);
  VisibleUnitsCache single;  // the same, each found unit's version read one at a time
  single.ForceWalk(VisibleUnitsCache::Walk::KeptBlocks);
  single.ForceLanes(1);
  // Summaries that keep what they read beside the cursors, and take it from there the next
  // time, sixteen, eight and one at a time (all read and fill the one table).
  VisibleUnitsCache keeping;
  VisibleUnitsCache keepingEight;
  keepingEight.ForceLanes(8);
  VisibleUnitsCache keepingSingle;
  keepingSingle.ForceLanes(1);
  size_t listed = 0;
  uint32_t keptHeld = 0;
  for (int round = 0; round < 60; ++round) {
    // Edits to the units' versions, the tree kept in step one unit at a time (or rebuilt).
    const uint32_t edits = round % 17 == 16 ? 300 : next(6);
    for (uint32_t e = 0; e < edits; ++e) {
      const size_t index = next(static_cast<uint32_t>(placed.size()));
      const uint16_t object = static_cast<uint16_t>(world->Unit(index));
      // Whoever rewrites a version in place forgets what was kept of it first.
      world->game->world.ForgetKept(object);
      sim::TimelineRecord& v = world->game->V((*world->cursors)[object]);
      if (next(3) == 0) {
        sim::unit::x.Write(v, std::clamp<int64_t>(sim::unit::x.Read(v) + int64_t(next(5)) - 2, 0, 15));
        sim::unit::y.Write(v, std::clamp<int64_t>(sim::unit::y.Read(v) + int64_t(next(5)) - 2, 0, 15));
      } else {
        ChangeAnythingButPlace(v, next);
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
      for (VisibleUnitsCache* cache : {&kept, &chosen, &blocks, &single}) {
        EXPECT_EQ(cache->CollectVisibleInRange(world->Geometry(), sight, query, false), expected);
        ExpectSameSummary(cache->SummarizeVisibleInRange(world->Geometry(), sight, query, stop), want);
      }
      for (VisibleUnitsCache* cache : {&keeping, &keepingEight, &keepingSingle}) {
        ExpectSameSummary(cache->SummarizeVisibleInRange(world->Geometry(), sight, query, stop, 0), want);
      }
    }
    std::string error;
    uint32_t held = 0;
    ASSERT_TRUE(world->cursors->KeptAgree(world->game->pool, error, &held)) << error;
    keptHeld = std::max(keptHeld, held);
  }
  EXPECT_GT(listed, 1000u);
  EXPECT_GT(keptHeld, 20u) << "the summaries kept hardly anything";
  // The lists were caught up from the tree's log, and built again after a rebuild, a change
  // of sight or more changes than the log holds.
  EXPECT_GT(kept.Candidates().CaughtUp(), 50u);
  EXPECT_GT(kept.Candidates().Builds(), 10u);
  EXPECT_GT(blocks.Candidates().Filings(), 10u);
  // The chosen walk summarizes through the filed blocks whatever the range.
  EXPECT_GT(chosen.Candidates().Filings(), 10u);
}

INSTANTIATE_TEST_SUITE_P(RandomWorlds, KeptCandidatesRandom, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

// More types beside the standard ones: two whose entries cover no cell as the lists count it
// (a 2 x 2 footprint with an empty mask, and one of 18 x 18, wider than the lists look over),
// a 3 x 3 footprint with one corner left out (its nearest cell may be the empty one: tested one
// by one) and a full 3 x 3 one (tested together with the one-cell entries by its nearest cell).
constexpr uint32_t kEmptyMask = kTypeCount;
constexpr uint32_t kVeryWide = kTypeCount + 1;
constexpr uint32_t kNotched = kTypeCount + 2;
constexpr uint32_t kSquare = kTypeCount + 3;

std::vector<TypeSpec> TypesWithUncovered() {
  std::vector<TypeSpec> types = StandardTypes();
  TypeSpec empty = MakeType(2, 1.0f);
  empty.mask.assign(4, 0);
  types.push_back(empty);
  types.push_back(MakeType(18, 1.0f));
  TypeSpec notched = MakeType(3, 1.0f);
  notched.mask = {0, 1, 1, 1, 1, 1, 1, 1, 1};
  types.push_back(notched);
  types.push_back(MakeType(3, 1.0f));
  return types;
}

// The geometry tests' units and types (and the two above) on a flat-ish map of `side` cells
// a side.
std::unique_ptr<GeometryWorld> WideWorld(const std::vector<Placed>& placed, uint32_t side, uint32_t players) {
  MapSpec map;
  map.width = map.height = side;
  map.ground = [](uint32_t x, uint32_t y) -> uint8_t { return (x / 9 + y / 7) % 13 == 0 ? 3 : 0; };
  simtest::ScenarioBuilder builder;
  builder.Players(players);
  for (const Placed& u : placed) builder.Unit({.type = u.type, .owner = u.owner, .x = u.x, .y = u.y, .z = u.z});
  auto world = std::make_unique<GeometryWorld>(map, TypesWithUncovered(), builder.Build());
  for (size_t i = 0; i < placed.size(); ++i) {
    sim::TimelineRecord& head = world->game->Head(world->Unit(i));
    sim::unit::second_owner.Write(head, placed[i].secondOwner);
    if (placed[i].hidden) sim::unit::status.Write(head, 1);
  }
  return world;
}

// On a map wide enough for many blocks: the summaries through the kept lists filed by blocks
// tell what the plain number walk tells, while units move across blocks and out of the filed
// window, turn, change layer, owner or kind, leave the tree and come back, the tree is rebuilt
// and the players' sight is taken again; searches from inside and outside the map, near and
// far, so that blocks are met whole, by their edge and not at all.
class KeptBlocksRandom : public ::testing::TestWithParam<uint32_t> {};

TEST_P(KeptBlocksRandom, FiledBlocksTellWhatTheNumberWalkTells) {
  const uint32_t seed = GetParam();
  Draw next{seed * 40503u + 17u};
  constexpr uint32_t kSide = 96;
  std::vector<Placed> placed = RandomMixedUnits(next, 500, kSide, 3);
  // A few entries that cover no cell: the blocks they stand in are never taken whole. Some
  // 3 x 3 footprints, full and notched (units turn, so the notch moves).
  for (size_t i = 0; i < placed.size(); i += 40) placed[i].type = i % 80 == 0 ? kEmptyMask : kVeryWide;
  for (size_t i = 3; i < placed.size(); i += 10) placed[i].type = i % 20 == 3 ? kSquare : kNotched;
  const auto owned = WideWorld(placed, kSide, 3);
  GeometryWorld& world = *owned;
  world.tree.KeepItems();
  world.tree.Rebuild(*world.items, 0);
  ASSERT_TRUE(world.tree.KeepsItems());
  VisibilityState sight(3);
  bool fog = true;
  sight.Update(world.Geometry(), 0, fog);
  VisibleUnitsCache blocks;  // kept across every round, as an updater keeps its cache
  blocks.ForceWalk(VisibleUnitsCache::Walk::KeptBlocks);
  VisibleUnitsCache single;  // the same, each found unit's version read one at a time
  single.ForceWalk(VisibleUnitsCache::Walk::KeptBlocks);
  single.ForceLanes(1);
  // The same with blocks of 16 cells (many lie wholly within a disc) and of 2 cells.
  VisibleUnitsCache small;
  small.ForceWalk(VisibleUnitsCache::Walk::KeptBlocks);
  small.ForceBlockShift(4);
  VisibleUnitsCache tiny;
  tiny.ForceWalk(VisibleUnitsCache::Walk::KeptBlocks);
  tiny.ForceBlockShift(1);
  size_t counted = 0;
  size_t stopped = 0;
  for (int round = 0; round < 40; ++round) {
    // A few edits between searches (the list and its blocks follow them), sometimes many.
    const uint32_t edits = round % 13 == 12 ? 200 : next(12);
    for (uint32_t e = 0; e < edits; ++e) {
      const size_t index = next(static_cast<uint32_t>(placed.size()));
      const uint16_t object = static_cast<uint16_t>(world.Unit(index));
      sim::TimelineRecord& v = world.game->V((*world.cursors)[object]);
      if (next(7) < 2) {
        // Mostly short steps; now and then a jump across the map or just off its edge.
        const int64_t reach = next(4) == 0 ? 60 : 3;
        const int64_t dx = int64_t(next(static_cast<uint32_t>(2 * reach + 1))) - reach;
        const int64_t dy = int64_t(next(static_cast<uint32_t>(2 * reach + 1))) - reach;
        sim::unit::x.Write(v, std::clamp<int64_t>(sim::unit::x.Read(v) + dx, -2, kSide + 1));
        sim::unit::y.Write(v, std::clamp<int64_t>(sim::unit::y.Read(v) + dy, -2, kSide + 1));
      } else {
        ChangeAnythingButPlace(v, next);
      }
      const bool stands = world.items->StandsAt(object, 0);
      if (world.tree.Contains(object) && stands && world.tree.MoveInPlace(object)) continue;
      if (world.tree.Contains(object)) world.tree.Remove(object);
      if (stands) world.tree.Insert(object);
    }
    if (round % 9 == 8) world.tree.Rebuild(*world.items, 0);
    ASSERT_TRUE(world.tree.KeptItemsMatchSource()) << "round " << round;
    if (round % 7 == 6) {
      fog = !fog;
      sight.Update(world.Geometry(), 0, fog);
    }
    for (int q = 0; q < 10; ++q) {
      const size_t asker = next(static_cast<uint32_t>(placed.size()));
      const int32_t range = next(3) == 0 ? static_cast<int32_t>(next(8)) : static_cast<int32_t>(next(70));
      const sim::VisibleUnitsQuery query{world.Unit(asker), next(3), static_cast<int32_t>(next(kSide + 20)) - 10,
                                         static_cast<int32_t>(next(kSide + 20)) - 10, static_cast<int32_t>(next(2)),
                                         range, static_cast<int32_t>(next(6))};
      SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round << " query " << q);
      VisibleUnitsCache plain;
      plain.ForceWalk(VisibleUnitsCache::Walk::Numbers);
      const uint64_t stop = next(2) == 0 ? 0 : uint64_t{1} << next(3);
      const sim::VisibleUnitsSummary want = plain.SummarizeVisibleInRange(world.Geometry(), sight, query, stop);
      stopped += want.known ? 0 : 1;
      counted += want.known ? want.count : 0;
      for (VisibleUnitsCache* cache : {&blocks, &single, &small, &tiny}) {
        ExpectSameSummary(cache->SummarizeVisibleInRange(world.Geometry(), sight, query, stop), want);
      }
    }
  }
  EXPECT_GT(counted, 3000u);
  EXPECT_GT(stopped, 20u);
  EXPECT_GT(blocks.Candidates().CaughtUp(), 100u);
  EXPECT_GT(blocks.Candidates().Filings(), 5u);
  EXPECT_EQ(blocks.Candidates().BlockShift(), sim::KeptCandidates::kDefaultBlockShift);
  EXPECT_EQ(small.Candidates().BlockShift(), 4);
  // Blocks wholly within the disc were taken whole (their entries' objects copied at once).
  EXPECT_GT(small.WholeBlocks(), 100u);
  EXPECT_GT(tiny.WholeBlocks(), 1000u);
  // Blocks of one-cell entries that met the disc's edge were tested together by their places.
  EXPECT_GT(blocks.NearBlocks(), 300u);
  EXPECT_GT(small.NearBlocks(), 1000u);
}

// The block side is clamped to what the filing can hold, and a change files the lists again
// (the next search's summary is the same as with any other side).
TEST(KeptBlocks, BlockSideIsClampedAndAChangeFilesAgain) {
  const auto world = WideWorld({{kScout, 5, 5, 0, 0}, {kScout, 40, 9, 0, 0}, {kScout, 70, 70, 0, 0}}, 96, 2);
  world->tree.KeepItems();
  world->tree.Rebuild(*world->items, 0);
  VisibilityState sight(2);
  sight.Update(world->Geometry(), 0, true);
  const sim::VisibleUnitsQuery query{world->Unit(0), 0, 5, 5, 0, 40, 2};
  VisibleUnitsCache cache;
  cache.ForceWalk(VisibleUnitsCache::Walk::KeptBlocks);
  struct Case {
    int32_t asked;
    int32_t kept;
  };
  // Each side differs from the one before.
  const Case cases[] = {{-5, sim::KeptCandidates::kLeastBlockShift}, {3, 3}, {0, sim::KeptCandidates::kLeastBlockShift},
                        {6, 6}, {40, sim::KeptCandidates::kMostBlockShift}};
  uint64_t filings = cache.Candidates().Filings();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "asked " << c.asked);
    cache.ForceBlockShift(c.asked);
    EXPECT_EQ(cache.Candidates().BlockShift(), c.kept);
    const sim::VisibleUnitsSummary summary = cache.SummarizeVisibleInRange(world->Geometry(), sight, query, 0);
    EXPECT_TRUE(summary.known);
    EXPECT_EQ(summary.count, 1u);
    EXPECT_EQ(summary.last, world->Unit(1));
    EXPECT_GT(cache.Candidates().Filings(), filings);
    filings = cache.Candidates().Filings();
  }
  // The same side again keeps the filing.
  cache.ForceBlockShift(sim::KeptCandidates::kMostBlockShift);
  cache.SummarizeVisibleInRange(world->Geometry(), sight, query, 0);
  EXPECT_EQ(cache.Candidates().Filings(), filings);
}

// A 2 x 2 unit whose corner lies in the block column just left of the disc's square but
// whose right column lies on the disc's edge: the filed blocks reach back by the widest
// footprint and find it.
TEST(KeptBlocks, WideFootprintReachingIntoTheDiscFromTheBlockBefore) {
  // Seen by player 0: its own units. The lowest corner (1) puts the blocks' edges at x = 48,
  // 64, ...; the square of the search from x = 57 with range 8 starts at x = 49.
  const auto world = WideWorld({{kScout, 1, 1, 0, 0}, {kBig, 48, 60, 0, 0}, {kScout, 57, 70, 0, 0}}, 96, 2);
  world->tree.KeepItems();
  world->tree.Rebuild(*world->items, 0);
  VisibilityState sight(2);
  sight.Update(world->Geometry(), 0, true);
  const sim::VisibleUnitsQuery query{world->Unit(2), 0, 57, 60, 0, 8, 2};
  for (const auto walk : {VisibleUnitsCache::Walk::Numbers, VisibleUnitsCache::Walk::KeptBlocks}) {
    VisibleUnitsCache cache;
    cache.ForceWalk(walk);
    const sim::VisibleUnitsSummary summary = cache.SummarizeVisibleInRange(world->Geometry(), sight, query, 0);
    EXPECT_TRUE(summary.known);
    EXPECT_EQ(summary.count, 1u);
    EXPECT_EQ(summary.last, world->Unit(1));
  }
}

INSTANTIATE_TEST_SUITE_P(RandomWorlds, KeptBlocksRandom, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// `count` random squares of sides 1 to 16 whose cells lie within `spread` (at most 32,767)
// of the centre on each axis, numbered from `firstObject`, and those whose nearest cell lies
// within `radius` of the centre, worked out in whole numbers, in order.
struct RandomSquares {
  std::vector<uint16_t> objects;
  std::vector<uint32_t> places;
  std::vector<uint16_t> sides;
  std::vector<uint16_t> want;
};
RandomSquares MakeRandomSquares(Draw& next, size_t count, int64_t spread, int32_t cx, int32_t cy, int64_t radius,
                                uint16_t firstObject) {
  RandomSquares squares;
  for (size_t i = 0; i < count; ++i) {
    const int64_t sideLess = next(16);
    const int64_t x = cx - spread + static_cast<int64_t>(next(static_cast<uint32_t>(2 * spread + 1 - sideLess)));
    const int64_t y = cy - spread + static_cast<int64_t>(next(static_cast<uint32_t>(2 * spread + 1 - sideLess)));
    sim::KeptCandidates::Entry e;
    e.x = static_cast<int16_t>(x);
    e.y = static_cast<int16_t>(y);
    squares.objects.push_back(static_cast<uint16_t>(firstObject + i));
    squares.places.push_back(sim::KeptCandidates::Place(e));
    squares.sides.push_back(static_cast<uint16_t>(sideLess));
    const int64_t nearX = std::clamp<int64_t>(cx, x, x + sideLess) - cx;
    const int64_t nearY = std::clamp<int64_t>(cy, y, y + sideLess) - cy;
    if (nearX * nearX + nearY * nearY <= radius * radius) squares.want.push_back(squares.objects.back());
  }
  return squares;
}

// PackWithin eight at a time (the last squares masked where the processor can, and one at a
// time) and one at a time against the nearest cell of each square worked out in whole
// numbers: squares of sides 1 to 16 around centres at and near the map's corners, cells up to
// 32,767 from the centre, radii from 0 to 32,767, counts of 1 to 40 (every number of last
// squares after the whole eights).
TEST(KeptBlocks, PackWithinTakesTheSquaresWhoseNearestCellIsWithinTheRadius) {
  Draw next{977u};
  size_t taken = 0;
  size_t tested = 0;
  for (int round = 0; round < 400; ++round) {
    // Places are 16-bit: squares up to 32,767 cells off lie around a centre at 0.
    const int64_t spread = round % 3 == 0 ? 32767 : round % 3 == 1 ? 200 : 20;
    const int32_t cx = spread > 16384 || round % 4 == 0 ? 0 : static_cast<int32_t>(next(16384));
    const int32_t cy = spread > 16384 ? 0 : round % 4 == 1 ? 16383 : static_cast<int32_t>(next(16384));
    const int64_t radius = round % 5 == 0 ? static_cast<int64_t>(next(32768)) : static_cast<int64_t>(next(64));
    const size_t count = next(40) + 1;
    const auto [objects, places, sides, want] = MakeRandomSquares(next, count, spread, cx, cy, radius, 1);
    for (const auto& [lanes, maskedRest] : {std::pair{8u, true}, std::pair{8u, false}, std::pair{1u, true}}) {
      // Room for `count` objects, then guards that no pass may write (nor the last squares'
      // masked store past the objects it takes).
      constexpr uint16_t kGuard = 0xBEEF;
      std::vector<uint16_t> out(count + 8, kGuard);
      const size_t n = sim::KeptCandidates::PackWithin(objects.data(), places.data(), sides.data(), count, cx, cy,
                                                       radius * radius, out.data(), lanes, maskedRest);
      ASSERT_LE(n, count);
      for (size_t i = count; i < out.size(); ++i) {
        EXPECT_EQ(out[i], kGuard) << "round " << round << " lanes " << lanes << " masked " << maskedRest;
      }
      out.resize(n);
      std::sort(out.begin(), out.end());
      EXPECT_EQ(out, want) << "round " << round << " lanes " << lanes << " masked " << maskedRest;
    }
    taken += want.size();
    tested += count;
  }
  EXPECT_GT(taken, 500u);
  EXPECT_LT(taken, tested - 500u);
}

// PackWithin sixteen at a time (then eight, then the last squares masked or one at a time)
// against the nearest cell of each square worked out in whole numbers, for counts of 1 to 80
// (every split into sixteens, an eight and the last squares), squares of sides 1 to 16 up to
// 32,767 cells from the centre and radii up to 32,767; nothing is written past the room given.
TEST(KeptBlocks, PackWithinSixteenAtATimeTakesTheSameSquares) {
  Draw next{4099u};
  size_t taken = 0;
  size_t tested = 0;
  for (int round = 0; round < 480; ++round) {
    const int64_t spread = round % 3 == 0 ? 32767 : round % 3 == 1 ? 300 : 24;
    const int32_t cx = spread > 16384 ? 0 : static_cast<int32_t>(next(16384));
    const int32_t cy = spread > 16384 ? 0 : static_cast<int32_t>(next(16384));
    const int64_t radius = round % 4 == 0 ? static_cast<int64_t>(next(32768)) : static_cast<int64_t>(next(80));
    const size_t count = static_cast<size_t>(round % 80) + 1;
    const auto [objects, places, sides, want] = MakeRandomSquares(next, count, spread, cx, cy, radius, 1000);
    for (const bool maskedRest : {true, false}) {
      constexpr uint16_t kGuard = 0xBEEF;
      std::vector<uint16_t> out(count + 16, kGuard);
      const size_t n = sim::KeptCandidates::PackWithin(objects.data(), places.data(), sides.data(), count, cx, cy,
                                                       radius * radius, out.data(), 16, maskedRest);
      ASSERT_LE(n, count);
      for (size_t i = count; i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "round " << round;
      // The objects taken keep their order.
      out.resize(n);
      EXPECT_EQ(out, want) << "round " << round << " masked " << maskedRest;
    }
    taken += want.size();
    tested += count;
  }
  EXPECT_GT(taken, 1000u);
  EXPECT_LT(taken, tested - 1000u);
}

}  // namespace
