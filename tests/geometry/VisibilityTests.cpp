// Alliances, fog of war and the unit lists built on them, on the standard small world.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "GeometryTestWorlds.h"
#include "sim/Visibility.h"

using namespace geotest;
using sim::AllianceTable;
using sim::VisibilityState;

namespace {

// ---- Alliances -------------------------------------------------------------------------

TEST(Alliances, OnlyMutualOffersMakeAnAlliance) {
  // Player 0 offers to 1 and 2; 1 offers to nobody; 2 offers to 0.
  auto world = MakeWorld({}, 3, {{.allyMask = 0b110}, {.allyMask = 0}, {.allyMask = 0b001}});
  AllianceTable alliances(3);
  alliances.Update(world->game->world, *world->cursors);
  EXPECT_FALSE(alliances.IsAllied(0, 1));
  EXPECT_FALSE(alliances.IsAllied(1, 0));
  EXPECT_EQ(alliances.Entry(0, 1), 0);  // the one-sided offer leaves no entry behind
  EXPECT_TRUE(alliances.IsAllied(0, 2));
  EXPECT_TRUE(alliances.IsAllied(2, 0));
  for (uint32_t p = 0; p < 3; ++p) EXPECT_TRUE(alliances.IsAllied(p, p)) << p;
}

TEST(Alliances, PlayersOutsideTheGameAreNeverAllied) {
  auto world = MakeWorld({}, 2, {{.allyMask = 0x7FFF}, {.allyMask = 0x7FFF}});
  AllianceTable alliances(2);
  // A fresh table is all zero: nobody is allied with anybody but itself.
  for (uint32_t a = 0; a < sim::kPlayerSlots; ++a) {
    for (uint32_t b = 0; b < sim::kPlayerSlots; ++b) EXPECT_EQ(alliances.Entry(a, b), 0);
  }
  EXPECT_FALSE(alliances.IsAllied(0, 1));
  alliances.Update(world->game->world, *world->cursors);
  EXPECT_TRUE(alliances.IsAllied(0, 1));
  // Offers to numbers at or above the player count are not players of this game.
  EXPECT_FALSE(alliances.IsAllied(0, 2));
  EXPECT_FALSE(alliances.IsAllied(2, 2));
  EXPECT_FALSE(alliances.IsAllied(15, 15));
  EXPECT_FALSE(alliances.IsAllied(0, 15));
  EXPECT_FALSE(alliances.IsAllied(99, 0));
  EXPECT_EQ(alliances.Entry(0, 2), 0);
}

TEST(Alliances, APlayerWithoutAStateVersionOffersNothing) {
  auto world = MakeWorld({}, 2, {{.allyMask = 0b10}, {.allyMask = 0b01}});
  (*world->cursors)[static_cast<uint32_t>(world->game->world.PlayerStateObject(1))] = sim::kNoSlot;
  AllianceTable alliances(2);
  alliances.Update(world->game->world, *world->cursors);
  EXPECT_FALSE(alliances.IsAllied(0, 1));
  EXPECT_TRUE(alliances.IsAllied(1, 1));
}

// ---- Visibility ------------------------------------------------------------------------

struct Seen {
  size_t unit;
  uint32_t player;
  bool visible;
};

void Expect(const GeometryWorld& world, const VisibilityState& visibility, std::initializer_list<Seen> seen) {
  for (const Seen& s : seen) {
    EXPECT_EQ(visibility.IsVisible(s.player, world.Unit(s.unit)), s.visible)
        << "unit " << s.unit << " player " << s.player;
  }
}


TEST(Visibility, FogOfWarOnAndOff) {
  // 0: scout of player 0; 1: blind unit of player 1 within its sight; 2: one far away;
  // 3: a hidden unit of player 1 far away.
  auto world = MakeWorld({{kScout, 2, 12, 0, 0}, {kBlind, 5, 12, 0, 1}, {kBlind, 14, 14, 0, 1},
                          {kBlind, 14, 6, 0, 1, 15, true}});
  VisibilityState visibility(2);
  visibility.Update(world->Geometry(), 0, true);
  Expect(*world, visibility,
         {{0, 0, true}, {1, 0, true}, {2, 0, false}, {3, 0, false},
          {0, 1, false}, {1, 1, true}, {2, 1, true}, {3, 1, true},
          {0, 15, true}, {2, 15, true}, {2, 16, false}});

  visibility.Update(world->Geometry(), 0, false);
  Expect(*world, visibility, {{2, 0, true}, {0, 1, true}, {3, 0, false}, {3, 1, true}});
}

TEST(Visibility, RightToSeeEveryUnitSkipsHiddenOnes) {
  auto world = MakeWorld({{kScout, 2, 12, 0, 0}, {kBlind, 14, 14, 0, 1}, {kBlind, 14, 6, 0, 1, 15, true}});
  world->game->Head(static_cast<uint32_t>(world->game->world.PlayerStateObject(0))).words[2] |= 1u << 26;
  VisibilityState visibility(2);
  visibility.Update(world->Geometry(), 0, true);
  Expect(*world, visibility, {{1, 0, true}, {2, 0, false}, {0, 1, false}});
}

TEST(Visibility, OwnerFifteenGivesNoSightButIsSeen) {
  // A neutral scout next to player 1's unit; a neutral blind unit next to player 0's scout.
  auto world = MakeWorld({{kScout, 2, 12, 0, 0}, {kScout, 13, 14, 0, 15}, {kBlind, 14, 14, 0, 1},
                          {kBlind, 4, 12, 0, 15}});
  VisibilityState visibility(2);
  visibility.Update(world->Geometry(), 0, true);
  Expect(*world, visibility, {{2, 0, false}, {1, 0, false}, {3, 0, true}, {3, 1, false}, {1, 15, true}});
}

TEST(Visibility, HiddenUnitSeenOnlyWithMatchingDetection) {
  // Player 1's hidden unit right next to player 0's scout, which does not detect its class.
  const std::vector<Placed> base{{kScout, 2, 12, 0, 0}, {kHider, 4, 12, 0, 1, 15, true}};
  {
    auto world = MakeWorld(base);
    VisibilityState visibility(2);
    visibility.Update(world->Geometry(), 0, true);
    Expect(*world, visibility, {{1, 0, false}, {1, 1, true}});
  }
  {
    std::vector<Placed> units = base;
    units.push_back({kDetector, 2, 13, 0, 0});
    auto world = MakeWorld(units);
    VisibilityState visibility(2);
    visibility.Update(world->Geometry(), 0, true);
    Expect(*world, visibility, {{1, 0, true}});
  }
  {
    // A detector of the wrong bits does not help.
    std::vector<Placed> units = base;
    units.push_back({kDetector, 2, 13, 0, 0});
    auto world = MakeWorld(units);
    world->types.types[kDetector]->value6 = 0x04;
    VisibilityState visibility(2);
    visibility.Update(world->Geometry(), 0, true);
    Expect(*world, visibility, {{1, 0, false}});
  }
}

TEST(Visibility, VisionSharingIsOneWay) {
  // Player 1 shares its view with player 0; player 2's unit stands next to player 1's scout.
  auto world = MakeWorld({{kScout, 2, 2, 0, 0}, {kScout, 14, 14, 0, 1}, {kBlind, 13, 13, 0, 2},
                          {kBlind, 4, 2, 0, 2}},
                         3, {{}, {.visionMask = 0b001}, {}});
  VisibilityState visibility(3);
  visibility.Update(world->Geometry(), 0, true);
  Expect(*world, visibility,
         {{1, 0, true}, {2, 0, true}, {2, 1, true}, {3, 0, true}, {3, 1, false}, {0, 1, false}, {1, 2, false}});
}

TEST(Visibility, SecondOwnerSeesTheUnitAndWhatItSees) {
  auto world = MakeWorld({{kScout, 14, 14, 0, 1, 0}, {kBlind, 12, 14, 0, 1}, {kBlind, 2, 2, 0, 1}});
  VisibilityState visibility(2);
  visibility.Update(world->Geometry(), 0, true);
  Expect(*world, visibility, {{0, 0, true}, {1, 0, true}, {2, 0, false}});
}

TEST(Visibility, LineOfSightBlockedByTerrainUnlessTheClassNeedsNone) {
  // The wall at (5, 10) stands between the viewer at (2, 10) and the enemy at (7, 10).
  for (const auto& [viewerType, expected] : {std::pair{kScout, false}, std::pair{kFreeSight, true}}) {
    auto world = MakeWorld({{viewerType, 2, 10, 0, 0}, {kBlind, 7, 10, 0, 1}, {kBlind, 6, 12, 0, 1}});
    VisibilityState visibility(2);
    visibility.Update(world->Geometry(), 0, true);
    Expect(*world, visibility, {{1, 0, expected}, {2, 0, true}});
  }
}

TEST(Visibility, ChangesBetweenTicksAreReported) {
  auto world = MakeWorld({{kScout, 2, 12, 0, 0}, {kBlind, 5, 12, 0, 1}, {kBlind, 14, 14, 0, 1}});
  VisibilityState visibility(2);
  visibility.Update(world->Geometry(), 0, true);
  EXPECT_FALSE(visibility.IsVisible(0, world->Unit(2)));
  // At tick 5 the far unit has come close and the near one has left.
  world->game->AddVersion(world->Unit(2), 5, sim::RecordKind::Written, [](sim::TimelineRecord& v) {
    sim::unit::x.Write(v, 4);
    sim::unit::y.Write(v, 13);
  });
  world->game->AddVersion(world->Unit(1), 5, sim::RecordKind::Written, [](sim::TimelineRecord& v) {
    sim::unit::x.Write(v, 12);
    sim::unit::y.Write(v, 1);
  });
  world->TakeCursors(5);
  visibility.Update(world->Geometry(), 5, true);
  Expect(*world, visibility, {{2, 0, true}, {1, 0, false}});
  EXPECT_TRUE(visibility.WasVisible(0, world->Unit(1)));
  EXPECT_TRUE(visibility.Changed(world->Unit(1)));
  EXPECT_TRUE(visibility.Changed(world->Unit(2)));
  EXPECT_FALSE(visibility.Changed(world->Unit(0)));
  // A copy carries both sets.
  VisibilityState copy(2);
  copy.CopyFrom(visibility);
  EXPECT_TRUE(copy.IsVisible(0, world->Unit(2)));
  EXPECT_TRUE(copy.Changed(world->Unit(1)));
  EXPECT_NE(copy.Serial(), visibility.Serial());
}

// Changed answers from the sets as they stand after every way they change: an update, a
// repeat, a mark by hand, a roll and a copy, also for object numbers above the mark.
TEST(Visibility, ChangedFollowsEveryChangeOfTheSets) {
  auto world = MakeWorld({{kScout, 2, 12, 0, 0}, {kBlind, 5, 12, 0, 1}, {kBlind, 14, 14, 0, 1}});
  const uint32_t mark = world->game->world.HighWaterMark();
  VisibilityState visibility(2);
  VisibilityState other(2);
  other.Update(world->Geometry(), 0, false);
  const auto expectChangedMatchesSets = [&](const char* step) {
    for (uint32_t o = 0; o < mark + 40; ++o) {
      const bool differs = visibility.IsVisible(0, o) != visibility.WasVisible(0, o) ||
                           visibility.IsVisible(1, o) != visibility.WasVisible(1, o);
      ASSERT_EQ(visibility.Changed(o), differs) << step << " object " << o;
    }
  };
  struct Step {
    const char* name;
    std::function<void()> apply;
  };
  const Step steps[] = {
      {"first update", [&] { visibility.Update(world->Geometry(), 0, true); }},
      {"marked by hand", [&] { visibility.See(1u, world->Unit(2)); }},
      {"marked above the mark", [&] { visibility.See(3u, mark + 20); }},
      {"second update", [&] { visibility.Update(world->Geometry(), 1, true); }},
      {"repeat", [&] { visibility.Repeat(mark, 2); }},
      {"marked after the repeat", [&] { visibility.See(2u, world->Unit(0)); }},
      {"roll", [&] { visibility.Roll(mark); }},
      {"update without fog", [&] { visibility.Update(world->Geometry(), 3, false); }},
      {"copy", [&] { visibility.CopyFrom(other); }},
      {"update after the copy", [&] { visibility.Update(world->Geometry(), 4, true); }},
  };
  for (const Step& step : steps) {
    step.apply();
    expectChangedMatchesSets(step.name);
    if (HasFatalFailure()) return;
  }
}

// A copy equals its source in every bit of both sets, for every player slot and object
// number, whatever the copy held before (here: other sets, from other units and ticks).
TEST(Visibility, CopyEqualsTheSourceInEveryBit) {
  auto world = MakeWorld({{kScout, 2, 12, 0, 0}, {kBlind, 5, 12, 0, 1}, {kScout, 14, 14, 0, 1},
                          {kScout, 3, 13, 0, 1, 0}, {kBlind, 12, 2, 0, 0}});
  VisibilityState source(2);
  VisibilityState copy(2);
  copy.Update(world->Geometry(), 0, true);
  copy.Update(world->Geometry(), 1, false);
  source.Update(world->Geometry(), 0, false);
  sim::unit::x.Write(world->game->Head(world->Unit(1)), 3);
  world->TakeCursors(0);
  source.Update(world->Geometry(), 1, true);
  // The two differ before the copy: without fog of war player 1 sees the unit at (12, 2).
  ASSERT_NE(copy.IsVisible(1, world->Unit(4)), source.IsVisible(1, world->Unit(4)));
  copy.CopyFrom(source);
  for (uint32_t p = 0; p <= sim::kPlayerSlots; ++p) {
    for (uint32_t o = 0; o < sim::WorldTimeline::kObjectNumbers; ++o) {
      ASSERT_EQ(copy.IsVisible(p, o), source.IsVisible(p, o)) << "player " << p << " object " << o;
      ASSERT_EQ(copy.WasVisible(p, o), source.WasVisible(p, o)) << "player " << p << " object " << o;
    }
  }
  EXPECT_EQ(copy.Tick(), source.Tick());
}

// ---- CollectVisibleInRange and its kept list -------------------------------------------

TEST(VisibleUnits, ListIsSortedVisibleActiveAndWithoutTheAsker) {
  auto world = MakeWorld({{kScout, 2, 12, 0, 0}, {kBlind, 5, 12, 0, 1}, {kBlind, 3, 13, 0, 0},
                          {kHider, 4, 12, 0, 1, 15, true}, {kBlind, 14, 14, 0, 1}});
  VisibilityState visibility(2);
  visibility.Update(world->Geometry(), 0, true);
  sim::VisibleUnitsCache cache;
  const sim::VisibleUnitsQuery query{world->Unit(0), 0, 2, 12, 0, 5, 2};
  std::vector<uint16_t> expected{static_cast<uint16_t>(world->Unit(1)), static_cast<uint16_t>(world->Unit(2))};
  EXPECT_EQ(cache.CollectVisibleInRange(world->Geometry(), visibility, query, false), expected);
  // The global object gets every present unit.
  sim::VisibleUnitsQuery global = query;
  global.unit = world->game->world.GlobalObject();
  EXPECT_EQ(cache.CollectVisibleInRange(world->Geometry(), visibility, global, false).size(), 5u);
}

// Long lists (crowded cells, a wide range) come out ascending and each unit once, as a
// brute-force walk over the units finds them.
TEST(VisibleUnits, LongListsAreSortedAndDistinct) {
  std::vector<Placed> placed;
  uint32_t state = 12345;
  for (int n = 0; n < 300; ++n) {
    state = state * 1103515245u + 12345u;
    placed.push_back({kBlind, (state >> 8) % 16, (state >> 16) % 16, 0, (state >> 4) % 2});
  }
  auto world = MakeWorld(placed);
  VisibilityState visibility(2);
  visibility.Update(world->Geometry(), 0, false);  // no fog: every unit is seen
  sim::VisibleUnitsCache cache;
  for (const int32_t range : {1, 4, 30}) {
    const sim::VisibleUnitsQuery query{world->Unit(7), 1, 8, 8, 0, range, 10};
    std::vector<uint16_t> expected;
    for (size_t i = 0; i < placed.size(); ++i) {
      const int32_t dx = static_cast<int32_t>(placed[i].x) - 8, dy = static_cast<int32_t>(placed[i].y) - 8;
      if (i != 7 && dx * dx + dy * dy <= range * range) expected.push_back(static_cast<uint16_t>(world->Unit(i)));
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), range == 1 ? 0u : 40u);
    EXPECT_EQ(cache.CollectVisibleInRange(world->Geometry(), visibility, query, false), expected) << range;
  }
}

// The walk over object numbers that wide ranges take lists exactly what the tree walk
// lists, on random worlds: mixed types (2 x 2 footprints, hidden units, units on upper
// layers), fog of war on and off, every range from nothing to the whole map.
TEST(VisibleUnits, NumberWalkListsWhatTheTreeWalkLists) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    Draw next{seed * 2654435761u};
    const std::vector<Placed> placed = RandomMixedUnits(next, 120, 15, 2);
    auto world = MakeWorld(placed);
    for (const bool fog : {true, false}) {
      VisibilityState visibility(2);
      visibility.Update(world->Geometry(), 0, fog);
      sim::VisibleUnitsCache byTree;
      sim::VisibleUnitsCache byNumbers;
      byTree.ForceWalk(sim::VisibleUnitsCache::Walk::Tree);
      byNumbers.ForceWalk(sim::VisibleUnitsCache::Walk::Numbers);
      size_t listed = 0;
      for (int q = 0; q < 60; ++q) {
        const size_t asker = next(static_cast<uint32_t>(placed.size()));
        const sim::VisibleUnitsQuery query{world->Unit(asker), placed[asker].owner,
                                           static_cast<int32_t>(next(18)) - 1, static_cast<int32_t>(next(18)) - 1,
                                           static_cast<int32_t>(placed[asker].z), static_cast<int32_t>(next(24)) - 1,
                                           static_cast<int32_t>(next(6))};
        const std::vector<uint16_t> expected = byTree.CollectVisibleInRange(world->Geometry(), visibility, query, false);
        listed += expected.size();
        EXPECT_EQ(byNumbers.CollectVisibleInRange(world->Geometry(), visibility, query, false), expected)
            << "seed " << seed << " fog " << fog << " query " << q;
      }
      EXPECT_GT(listed, 500u) << "seed " << seed;
    }
  }
}

// A tree that keeps its items answers the number walk from them in place (wider footprints
// decided at once where the whole square lies inside or outside the range), and a summary
// (count, last unit, owners) tells what the list holds: on random worlds both match the list
// of the plain tree's walk, for both walks (the tree's through its block grid and through its
// links), every range, fog of war on and off, units in the tree that are not active, and a
// stop set of owners ends the summary exactly when a listed unit has such an owner.
class VisibleUnitsKept : public ::testing::TestWithParam<uint32_t> {};

TEST_P(VisibleUnitsKept, KeptNumberWalkAndSummaryTellWhatThePlainTreeLists) {
  const uint32_t seed = GetParam();
  Draw next{seed * 2246822519u + 7u};
  std::vector<Placed> placed = RandomMixedUnits(next, 150, 16, 3);
  auto plain = MakeWorld(placed, 3);
  auto kept = MakeWorld(placed, 3);
  // Some units stand in the tree but are not active: leaving by a time jump or vanishing.
  for (size_t i = 0; i < placed.size(); ++i) {
    const uint32_t draw = next(8);
    if (draw > 1) continue;
    const sim::RecordKind kind = draw == 0 ? sim::RecordKind::TimeJump : sim::RecordKind::Vanishing;
    for (GeometryWorld* w : {plain.get(), kept.get()}) w->game->V((*w->cursors)[w->Unit(i)]).SetKind(kind);
  }
  kept->tree.KeepItems();
  kept->tree.Rebuild(*kept->items, 0);
  ASSERT_TRUE(kept->tree.KeepsItems());
  std::vector<uint32_t> ownerOf(sim::WorldTimeline::kObjectNumbers, 99);
  for (size_t i = 0; i < placed.size(); ++i) {
    ASSERT_EQ(plain->Unit(i), kept->Unit(i));
    ownerOf[kept->Unit(i)] = placed[i].owner;
  }
  for (const bool fog : {true, false}) {
    VisibilityState plainSight(3);
    VisibilityState keptSight(3);
    plainSight.Update(plain->Geometry(), 0, fog);
    keptSight.Update(kept->Geometry(), 0, fog);
    sim::VisibleUnitsCache reference;
    reference.ForceWalk(sim::VisibleUnitsCache::Walk::Tree);
    size_t listed = 0;
    size_t stopped = 0;
    for (int q = 0; q < 80; ++q) {
      const size_t asker = next(static_cast<uint32_t>(placed.size()));
      const sim::VisibleUnitsQuery query{kept->Unit(asker), placed[asker].owner,
                                         static_cast<int32_t>(next(20)) - 2, static_cast<int32_t>(next(20)) - 2,
                                         static_cast<int32_t>(placed[asker].z), static_cast<int32_t>(next(26)) - 1,
                                         static_cast<int32_t>(next(6))};
      const std::vector<uint16_t> expected =
          reference.CollectVisibleInRange(plain->Geometry(), plainSight, query, false);
      listed += expected.size();
      uint64_t owners = 0;
      for (const uint16_t o : expected) owners |= uint64_t{1} << ownerOf[o];
      const uint64_t stop = next(2) == 0 ? 0 : uint64_t{1} << next(3);
      // The tree walk twice: through the block grid and through the tree's links; the number
      // walk; the player's kept candidates filed by blocks.
      for (const int way : {0, 1, 2, 3}) {
        const auto walk = way == 2   ? sim::VisibleUnitsCache::Walk::Numbers
                          : way == 3 ? sim::VisibleUnitsCache::Walk::KeptBlocks
                                     : sim::VisibleUnitsCache::Walk::Tree;
        kept->tree.UseBlockGrid(way != 1);
        sim::VisibleUnitsCache cache;
        cache.ForceWalk(walk);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " fog " << fog << " query " << q << " way " << way);
        const sim::VisibleUnitsSummary summary =
            cache.SummarizeVisibleInRange(kept->Geometry(), keptSight, query, stop);
        EXPECT_EQ(cache.CollectVisibleInRange(kept->Geometry(), keptSight, query, false), expected);
        EXPECT_EQ(summary.known, (owners & stop) == 0);
        if ((owners & stop) != 0) {
          ++stopped;
          continue;
        }
        EXPECT_EQ(summary.count, expected.size());
        EXPECT_EQ(summary.owners, owners);
        EXPECT_EQ(summary.last, expected.empty() ? 0u : uint32_t{expected.back()});
        EXPECT_EQ(summary.lastOwner, expected.empty() ? -1 : static_cast<int32_t>(ownerOf[expected.back()]));
      }
    }
    EXPECT_GT(listed, 800u);
    EXPECT_GT(stopped, 20u);
  }
}

INSTANTIATE_TEST_SUITE_P(RandomWorlds, VisibleUnitsKept, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

TEST(VisibleUnits, KeptListIsNeverHandedToAnotherUpdaterOrTick) {
  auto world = MakeWorld({{kScout, 2, 12, 0, 0}, {kBlind, 5, 12, 0, 1}});
  // At tick 5 the enemy has gone out of range.
  world->game->AddVersion(world->Unit(1), 5, sim::RecordKind::Written,
                          [](sim::TimelineRecord& v) { sim::unit::x.Write(v, 14); });
  VisibilityState first(2);
  first.Update(world->Geometry(), 0, true);

  // A second updater at tick 5 over the same world.
  sim::RecordCursors laterCursors(world->game->world);
  TakeCursorsAt(world->game->world, laterCursors, 5);
  sim::UnitItems laterItems(world->game->world, laterCursors, world->types);
  SpatialTree laterTree;
  laterTree.Rebuild(laterItems, 5);
  const sim::UpdaterGeometry later{laterItems, laterTree, world->map};
  VisibilityState second(2);
  second.Update(later, 5, true);

  sim::VisibleUnitsCache cache;
  const sim::VisibleUnitsQuery query{world->Unit(0), 0, 2, 12, 0, 5, 2};
  const std::vector<uint16_t> near{static_cast<uint16_t>(world->Unit(1))};
  EXPECT_EQ(cache.CollectVisibleInRange(world->Geometry(), first, query, true), near);
  // The same unit asking the same of the other updater gets that updater's answer.
  EXPECT_TRUE(cache.CollectVisibleInRange(later, second, query, true).empty());
  EXPECT_EQ(cache.CollectVisibleInRange(world->Geometry(), first, query, true), near);

  // The first updater moves on to tick 5: the kept list of tick 0 is not handed out.
  world->TakeCursors(5);
  first.Update(world->Geometry(), 5, true);
  EXPECT_TRUE(cache.CollectVisibleInRange(world->Geometry(), first, query, true).empty());

  // Within one state and tick the kept list is reused when the caller allows it, and only
  // then: a unit that moved since (written in place here) shows only in a fresh list.
  world->TakeCursors(0);
  first.Update(world->Geometry(), 0, true);
  EXPECT_EQ(cache.CollectVisibleInRange(world->Geometry(), first, query, true), near);
  sim::unit::x.Write(world->game->V((*world->cursors)[world->Unit(1)]), 3);
  world->tree.Rebuild(*world->items, 0);
  EXPECT_EQ(cache.CollectVisibleInRange(world->Geometry(), first, query, true), near);
  sim::VisibleUnitsQuery other = query;
  other.range = 0;
  EXPECT_TRUE(cache.CollectVisibleInRange(world->Geometry(), first, other, true).empty());
  other.range = 1;
  EXPECT_EQ(cache.CollectVisibleInRange(world->Geometry(), first, other, true), near);
}

// ---- CollectInDisc ---------------------------------------------------------------------

TEST(CollectInDisc, UnitsOnceWithLeastDistanceInFoundOrder) {
  // 0: 2 x 2 at (6, 8), nearest cell 2 away; 1: at (9, 6), 3 away; 2: out of the disc;
  // 3: on layer 1 right at the centre.
  auto world = MakeWorld({{kBig, 6, 8}, {kScout, 9, 6}, {kScout, 10, 10}, {kScout, 6, 6, 1}});
  sim::DiscHits hits;
  sim::CollectInDisc(world->Geometry(), 6, 6, 0, 3, 0, hits);
  const auto u = [&](size_t i) { return static_cast<uint16_t>(world->Unit(i)); };
  EXPECT_EQ(hits.objects, (std::vector<uint16_t>{u(1), u(0)}));
  EXPECT_EQ(hits.distances, (std::vector<uint16_t>{3, 2}));
  // A height span of one layer reaches layer 1 too.
  sim::CollectInDisc(world->Geometry(), 6, 6, 0, 3, 2, hits);
  EXPECT_EQ(hits.objects, (std::vector<uint16_t>{u(1), u(0), u(3)}));
  EXPECT_EQ(hits.distances, (std::vector<uint16_t>{3, 2, 0}));
  // Off the map: nothing.
  sim::CollectInDisc(world->Geometry(), -4, 6, 0, 3, 2, hits);
  EXPECT_TRUE(hits.objects.empty());
}

}  // namespace
