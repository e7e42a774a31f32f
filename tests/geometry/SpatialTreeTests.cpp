// The spatial tree against a brute-force scan of the same items: point, square and radius
// queries after balanced builds, after inserts, and after unlinks; plus the edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "sim/FootprintModel.h"
#include "sim/SpatialTree.h"

namespace {

// Items kept in plain arrays: a model (with its eight masks) and a rotation per object.
class ItemTable : public SpatialItemSource {
 public:
  struct Entry {
    bool present = false;
    int32_t x = 0, y = 0, lowLayer = 0, topLayer = 1;
    uint32_t rotation = 0;
    size_t model = 0;
  };

  bool GetItem(uint16_t object, SpatialItem& item) const override {
    if (object >= entries.size() || !entries[object].present) return false;
    const Entry& e = entries[object];
    const FootprintModel& m = models[e.model];
    item.x = e.x;
    item.y = e.y;
    item.lowLayer = e.lowLayer;
    item.topLayer = e.topLayer;
    item.side = m.side;
    item.mask = m.side ? m.Mask(e.rotation).data() : nullptr;
    return true;
  }

  std::vector<FootprintModel> models;
  std::vector<Entry> entries;
};

FootprintModel RandomModel(std::mt19937& rng, uint8_t side) {
  FootprintModel m;
  m.used = true;
  m.side = side;
  m.masks.assign(8u * side * side, 0);
  for (size_t i = 0; i < size_t{side} * side; ++i) {
    // A third of the cells uncovered, the rest with one or two blocking bits.
    const uint32_t pick = rng() % 6;
    m.masks[i] = pick < 2 ? 0 : static_cast<uint8_t>(pick - 1);
  }
  m.BuildRotations();
  return m;
}

// Brute-force answers over every present item.
struct BruteForce {
  const ItemTable& table;

  std::set<uint16_t> CoveringPoint(int32_t x, int32_t y, int32_t layer, uint8_t bits) const {
    std::set<uint16_t> out;
    for (size_t o = 1; o < table.entries.size(); ++o) {
      SpatialItem it;
      if (!table.GetItem(static_cast<uint16_t>(o), it) || !it.mask) continue;
      if (it.lowLayer != layer) continue;
      const int32_t dx = x - it.x, dy = y - it.y;
      if (dx < 0 || dy < 0 || dx >= static_cast<int32_t>(it.side) || dy >= static_cast<int32_t>(it.side)) continue;
      if (it.MaskAt(dx, dy) & bits) out.insert(static_cast<uint16_t>(o));
    }
    return out;
  }

  bool SquareFree(int32_t x, int32_t y, int32_t side, int32_t layer, const std::vector<uint8_t>& mask) const {
    for (size_t o = 1; o < table.entries.size(); ++o) {
      SpatialItem it;
      if (!table.GetItem(static_cast<uint16_t>(o), it) || !it.mask) continue;
      if (layer < it.lowLayer || layer >= it.topLayer) continue;
      for (int32_t j = 0; j < side; ++j) {
        for (int32_t i = 0; i < side; ++i) {
          if (!mask.empty() && !mask[static_cast<size_t>(j * side + i)]) continue;
          const int32_t dx = x + i - it.x, dy = y + j - it.y;
          if (dx < 0 || dy < 0 || dx >= static_cast<int32_t>(it.side) || dy >= static_cast<int32_t>(it.side)) continue;
          if (it.MaskAt(dx, dy)) return false;
        }
      }
    }
    return true;
  }

  std::set<uint16_t> InRadius(int32_t cx, int32_t cy, int32_t r, int32_t lowLayer, int32_t highLayer) const {
    std::set<uint16_t> out;
    for (size_t o = 1; o < table.entries.size(); ++o) {
      SpatialItem it;
      if (!table.GetItem(static_cast<uint16_t>(o), it) || !it.mask) continue;
      if (it.lowLayer > highLayer || it.topLayer - 1 < lowLayer) continue;
      for (uint32_t dy = 0; dy < it.side; ++dy) {
        for (uint32_t dx = 0; dx < it.side; ++dx) {
          if (!it.MaskAt(static_cast<int32_t>(dx), static_cast<int32_t>(dy))) continue;
          const int64_t ex = it.x + static_cast<int64_t>(dx) - cx, ey = it.y + static_cast<int64_t>(dy) - cy;
          if (ex * ex + ey * ey <= int64_t{r} * r) out.insert(static_cast<uint16_t>(o));
        }
      }
    }
    return out;
  }
};

class SpatialTreeRandom : public ::testing::Test {
 protected:
  void Fill(size_t count, uint32_t seed) {
    rng.seed(seed);
    for (uint8_t side : {0, 1, 2, 3, 4, 5, 7, 9}) table.models.push_back(RandomModel(rng, side));
    table.entries.assign(count + 1, {});
    for (size_t o = 1; o <= count; ++o) {
      ItemTable::Entry& e = table.entries[o];
      e.present = true;
      e.model = rng() % table.models.size();
      e.rotation = rng() % 8;
      // Negative coordinates on purpose; a few at the ends of the stored range.
      e.x = static_cast<int32_t>(rng() % 300) - 150;
      e.y = static_cast<int32_t>(rng() % 300) - 150;
      if (rng() % 50 == 0) e.x = SpatialTree::kLowestCoordinate;
      if (rng() % 50 == 0) e.y = SpatialTree::kHighestCoordinate - std::max<int32_t>(table.models[e.model].side, 1) + 1;
      e.lowLayer = static_cast<int32_t>(rng() % 5) - 1;
      // Units span one layer; terrain objects several.
      e.topLayer = e.lowLayer + 1 + ((rng() % 3 == 0) ? static_cast<int32_t>(rng() % 4) : 0);
    }
  }

  std::vector<uint16_t> AllObjects() const {
    std::vector<uint16_t> objects;
    for (size_t o = 1; o < table.entries.size(); ++o) objects.push_back(static_cast<uint16_t>(o));
    return objects;
  }

  // Random queries of every kind, each checked against the brute-force scan.
  void CheckQueries(const SpatialTree& tree, int rounds) {
    BruteForce brute{table};
    auto coordinate = [&]() {
      if (rng() % 40 == 0) return rng() % 2 ? SpatialTree::kLowestCoordinate : SpatialTree::kHighestCoordinate;
      return static_cast<int32_t>(rng() % 330) - 165;
    };
    for (int q = 0; q < rounds; ++q) {
      const int32_t x = coordinate(), y = coordinate();
      const int32_t layer = static_cast<int32_t>(rng() % 6) - 1;
      const uint8_t bits = static_cast<uint8_t>(1 + rng() % 3);
      const std::set<uint16_t> covering = brute.CoveringPoint(x, y, layer, bits);
      const uint16_t found = tree.FindAt(x, y, layer, bits);
      if (covering.empty()) {
        ASSERT_EQ(found, 0) << "point " << x << "," << y << " layer " << layer;
      } else {
        ASSERT_EQ(found, *covering.begin()) << "point " << x << "," << y << " layer " << layer << ": not the lowest";
      }

      const int32_t side = 1 + static_cast<int32_t>(rng() % 6);
      std::vector<uint8_t> mask;
      if (rng() % 2) {
        mask.resize(static_cast<size_t>(side * side));
        for (uint8_t& m : mask) m = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : 1);
      }
      ASSERT_EQ(tree.IsSquareFree(x, y, side, layer, mask), brute.SquareFree(x, y, side, layer, mask))
          << "square " << x << "," << y << " side " << side << " layer " << layer;

      const int32_t r = static_cast<int32_t>(rng() % 12);
      const int32_t lowLayer = static_cast<int32_t>(rng() % 5) - 1;
      const int32_t highLayer = lowLayer + static_cast<int32_t>(rng() % 3);
      std::vector<uint16_t> got;
      tree.CollectInRadius(x, y, r, lowLayer, highLayer, got);
      std::set<uint16_t> gotSet(got.begin(), got.end());
      ASSERT_EQ(gotSet.size(), got.size()) << "an object listed twice";
      ASSERT_TRUE(std::is_sorted(got.begin(), got.end())) << "not in object order";
      std::vector<uint16_t> asSet;
      tree.CollectInRadiusAsSet(x, y, r, lowLayer, highLayer, asSet);
      std::sort(asSet.begin(), asSet.end());
      ASSERT_EQ(asSet, got);
      ASSERT_EQ(gotSet, brute.InRadius(x, y, r, lowLayer, highLayer)) << "radius " << r << " at " << x << "," << y;
    }
  }

  // Every parent link leads back to the root and every node lies within its ancestors'
  // bounds on their axes.
  void CheckStructure(const SpatialTree& tree) {
    size_t seen = 0;
    std::vector<uint16_t> pending;
    if (tree.Root()) pending.push_back(tree.Root());
    while (!pending.empty()) {
      const uint16_t node = pending.back();
      pending.pop_back();
      ++seen;
      const SpatialTreeNode& n = tree.Node(node);
      for (uint16_t child : {n.lower, n.upper}) {
        if (!child) continue;
        ASSERT_EQ(tree.Node(child).parent, node);
        pending.push_back(child);
      }
    }
    size_t contained = 0;
    for (size_t o = 1; o < table.entries.size(); ++o) contained += tree.Contains(static_cast<uint16_t>(o));
    EXPECT_EQ(seen, contained);
  }

  // Every node's bounds on its axis cover each item of its subtree; lower subtrees hold keys
  // not above the node's, upper ones keys not below it.
  void CheckSplitsAndBounds(const SpatialTree& tree) {
    std::vector<uint16_t> pending;
    if (tree.Root()) pending.push_back(tree.Root());
    while (!pending.empty()) {
      const uint16_t node = pending.back();
      pending.pop_back();
      const SpatialTreeNode& n = tree.Node(node);
      const int a = static_cast<int>(SpatialTree::NodeAxis(n));
      const auto key = [&](uint16_t o) {
        const ItemTable::Entry& e = table.entries[o];
        return a == 0 ? e.x : a == 1 ? e.y : e.lowLayer;
      };
      std::vector<uint16_t> below{node};
      for (size_t i = 0; i < below.size(); ++i) {
        const uint16_t o = below[i];
        SpatialItem item;
        ASSERT_TRUE(table.GetItem(o, item));
        const int32_t low = a == 0 ? item.x : a == 1 ? item.y : item.lowLayer;
        const int32_t high = a == 2 ? item.topLayer - 1 : low + static_cast<int32_t>(item.side) - 1;
        ASSERT_LE(SpatialTree::NodeLow(n), low) << "node " << node << " item " << o;
        ASSERT_GE(SpatialTree::NodeHigh(n), high) << "node " << node << " item " << o;
        for (uint16_t child : {tree.Node(o).lower, tree.Node(o).upper}) {
          if (child) below.push_back(child);
        }
        if (o == node) continue;
        // Which side of `node` the item hangs from.
        uint16_t side = o;
        while (tree.Node(side).parent != node) side = tree.Node(side).parent;
        if (side == n.lower) {
          ASSERT_LE(key(o), key(node));
        } else {
          ASSERT_GE(key(o), key(node));
        }
      }
      for (uint16_t child : {n.lower, n.upper}) {
        if (child) pending.push_back(child);
      }
    }
  }

  std::mt19937 rng;
  ItemTable table;
};

TEST_F(SpatialTreeRandom, BuiltTreeAgreesWithBruteForce) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    table = ItemTable{};
    Fill(3000, seed);
    SpatialTree tree(&table);
    tree.Build(AllObjects());
    CheckStructure(tree);
    CheckQueries(tree, 2000);
  }
}

TEST_F(SpatialTreeRandom, SmallBuildsAgreeWithBruteForce) {
  // Sizes around the point where the layer axis is no longer taken first.
  for (size_t count : {1u, 2u, 3u, 7u, 8u, 9u, 20u}) {
    table = ItemTable{};
    Fill(count, static_cast<uint32_t>(100 + count));
    SpatialTree tree(&table);
    tree.Build(AllObjects());
    CheckQueries(tree, 300);
  }
}

TEST_F(SpatialTreeRandom, InsertedTreeAgreesWithBruteForce) {
  Fill(3000, 7);
  SpatialTree tree(&table);
  std::vector<uint16_t> order = AllObjects();
  std::shuffle(order.begin(), order.end(), rng);
  for (uint16_t o : order) ASSERT_TRUE(tree.Insert(o));
  for (uint16_t o : order) EXPECT_FALSE(tree.Insert(o)) << "inserted twice";
  CheckStructure(tree);
  CheckQueries(tree, 2000);
}

TEST_F(SpatialTreeRandom, InsertsIntoABuiltTreeAgreeWithBruteForce) {
  Fill(3000, 11);
  std::vector<uint16_t> order = AllObjects();
  std::shuffle(order.begin(), order.end(), rng);
  SpatialTree tree(&table);
  tree.Build(std::span<const uint16_t>(order).first(1500));
  for (size_t i = 1500; i < order.size(); ++i) ASSERT_TRUE(tree.Insert(order[i]));
  CheckStructure(tree);
  CheckQueries(tree, 2000);
}

TEST_F(SpatialTreeRandom, UnlinkedLeavesAreGoneAndTheRestStillFound) {
  Fill(3000, 13);
  SpatialTree tree(&table);
  tree.Build(AllObjects());
  // Remove leaves until half the items are gone; an item removed from the tree is removed
  // from the brute-force table too.
  size_t removed = 0;
  while (removed < 1500) {
    const uint16_t o = static_cast<uint16_t>(1 + rng() % 3000);
    if (!tree.Contains(o)) continue;
    const SpatialTreeNode& n = tree.Node(o);
    if (n.lower || n.upper) {
      EXPECT_FALSE(tree.Unlink(o)) << "an inner node was unlinked";
      continue;
    }
    ASSERT_TRUE(tree.Unlink(o));
    EXPECT_FALSE(tree.Unlink(o));
    table.entries[o].present = false;
    ++removed;
  }
  CheckStructure(tree);
  CheckQueries(tree, 2000);
  // Put some back as leaves.
  for (size_t o = 1; o < table.entries.size() && removed > 700; ++o) {
    if (table.entries[o].present) continue;
    table.entries[o].present = true;
    ASSERT_TRUE(tree.Insert(static_cast<uint16_t>(o)));
    --removed;
  }
  CheckStructure(tree);
  CheckQueries(tree, 1000);
}

// A tree kept by single updates (inserts, removals, moves) answers every query exactly as the
// same items rebuilt at once: the same object, the same list in the same order, and a filter
// that gathers what it is shown sees the same sequence.
// The same with the tree keeping its items (taken up after the first build), turns in place
// refreshed: it answers as the rebuilt tree that reads the source.
TEST_F(SpatialTreeRandom, TreeKeptBySingleUpdatesAnswersAsTheSameTreeRebuilt) {
  size_t movedInPlace = 0;
  size_t movedThrough = 0;
  for (const bool keepItems : {false, true})
  for (uint32_t seed : {21u, 22u, 23u}) {
    SCOPED_TRACE(keepItems ? "keeping its items" : "reading the source");
    table = ItemTable{};
    Fill(1500, seed);
    // Crowd the items into a small area so that many share cells.
    for (size_t o = 1; o < table.entries.size(); ++o) {
      table.entries[o].x = static_cast<int32_t>(rng() % 40) - 20;
      table.entries[o].y = static_cast<int32_t>(rng() % 40) - 20;
      table.entries[o].present = rng() % 2 == 0;
    }
    SpatialTree kept(&table);
    std::vector<uint16_t> present;
    for (size_t o = 1; o < table.entries.size(); ++o) {
      if (table.entries[o].present) present.push_back(static_cast<uint16_t>(o));
    }
    kept.Build(present);
    if (keepItems) kept.KeepItems();
    for (int round = 0; round < 6; ++round) {
      for (int update = 0; update < 400; ++update) {
        const uint16_t o = static_cast<uint16_t>(1 + rng() % (table.entries.size() - 1));
        ItemTable::Entry& e = table.entries[o];
        if (!e.present) {
          e.present = true;
          if (!kept.Insert(o)) e.present = false;
          continue;
        }
        if (rng() % 4 == 0) {
          e.rotation = rng() % 8;  // turned where it stands: the tree keeps its place
          kept.RefreshItem(o);
          continue;
        }
        // Leaves and inner nodes alike leave or move in place.
        if (rng() % 2) {
          ASSERT_TRUE(kept.Remove(o));
          ASSERT_FALSE(kept.Contains(o));
          e.present = false;  // removed
        } else {
          const ItemTable::Entry was = e;
          e.x += static_cast<int32_t>(rng() % 5) - 2;  // moved
          e.y += static_cast<int32_t>(rng() % 5) - 2;
          if (rng() % 3 == 0) {
            const int32_t span = e.topLayer - e.lowLayer;
            e.lowLayer = static_cast<int32_t>(rng() % 4);
            e.topLayer = e.lowLayer + span;
          }
          e.rotation = rng() % 8;
          // A kept tree moves it without taking it out where its splits allow.
          if (kept.MoveInPlace(o)) {
            ++movedInPlace;
            continue;
          }
          ++movedThrough;
          ItemTable::Entry moved = e;
          e = was;
          ASSERT_FALSE(keepItems && !kept.KeptItemsMatchSource()) << "a refused move changed the tree";
          e = moved;
          ASSERT_TRUE(kept.Remove(o));
          ASSERT_FALSE(kept.Contains(o));
          ASSERT_TRUE(kept.Insert(o));
        }
      }
      CheckSplitsAndBounds(kept);
      SpatialTree rebuilt(&table);
      rebuilt.Build(AllObjects());
      CheckStructure(kept);
      ASSERT_EQ(kept.KeepsItems(), keepItems);
      ASSERT_TRUE(kept.KeptItemsMatchSource());
      for (int q = 0; q < 1500; ++q) {
        const int32_t x = static_cast<int32_t>(rng() % 50) - 25, y = static_cast<int32_t>(rng() % 50) - 25;
        const int32_t layer = static_cast<int32_t>(rng() % 6) - 1;
        const uint8_t bits = static_cast<uint8_t>(1 + rng() % 3);
        ASSERT_EQ(kept.FindAt(x, y, layer, bits), rebuilt.FindAt(x, y, layer, bits));
        std::vector<uint16_t> seenKept, seenRebuilt;
        const uint16_t skip = static_cast<uint16_t>(1 + rng() % 1500);
        const uint16_t a = kept.FindAtIf(0, x, y, layer, bits, [&](uint16_t f, const SpatialItem&) {
          seenKept.push_back(f);
          return f != skip && f % 3 == 0;
        });
        const uint16_t b = rebuilt.FindAtIf(0, x, y, layer, bits, [&](uint16_t f, const SpatialItem&) {
          seenRebuilt.push_back(f);
          return f != skip && f % 3 == 0;
        });
        ASSERT_EQ(a, b);
        ASSERT_EQ(seenKept, seenRebuilt);
        const int32_t side = 1 + static_cast<int32_t>(rng() % 4);
        ASSERT_EQ(kept.IsSquareFree(x, y, side, layer, {}), rebuilt.IsSquareFree(x, y, side, layer, {}));
        const int32_t r = static_cast<int32_t>(rng() % 10);
        std::vector<uint16_t> inKept, inRebuilt;
        kept.CollectInRadius(x, y, r, layer, layer + 1, inKept);
        rebuilt.CollectInRadius(x, y, r, layer, layer + 1, inRebuilt);
        ASSERT_EQ(inKept, inRebuilt);
      }
      CheckQueries(kept, 300);
    }
  }
  // Only a kept tree moves in place; both ways are taken often.
  EXPECT_GT(movedInPlace, 200u);
  EXPECT_GT(movedThrough, 200u);
}

TEST_F(SpatialTreeRandom, StartingFindAtBelowTheRootSearchesOnlyThatSubtree) {
  Fill(500, 17);
  SpatialTree tree(&table);
  tree.Build(AllObjects());
  const uint16_t start = tree.Node(tree.Root()).upper;
  ASSERT_NE(start, 0);
  // Every object of the subtree is found from its start, and never one outside it.
  std::set<uint16_t> subtree;
  std::vector<uint16_t> pending{start};
  while (!pending.empty()) {
    const uint16_t n = pending.back();
    pending.pop_back();
    subtree.insert(n);
    for (uint16_t c : {tree.Node(n).lower, tree.Node(n).upper}) {
      if (c) pending.push_back(c);
    }
  }
  for (uint16_t o : subtree) {
    SpatialItem it;
    ASSERT_TRUE(table.GetItem(o, it));
    for (uint32_t dy = 0; dy < it.side; ++dy) {
      for (uint32_t dx = 0; dx < it.side; ++dx) {
        const uint8_t bits = it.MaskAt(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
        if (!bits) continue;
        const uint16_t found = tree.FindAt(start, it.x + static_cast<int32_t>(dx), it.y + static_cast<int32_t>(dy), it.lowLayer, bits);
        ASSERT_NE(found, 0);
        EXPECT_TRUE(subtree.count(found));
      }
    }
  }
}

// ---- Edge cases ------------------------------------------------------------------------

class SpatialTreeCases : public ::testing::Test {
 protected:
  uint16_t Add(int32_t x, int32_t y, int32_t layer, size_t model, int32_t top = INT32_MIN) {
    ItemTable::Entry e;
    e.present = true;
    e.x = x;
    e.y = y;
    e.lowLayer = layer;
    e.topLayer = top == INT32_MIN ? layer + 1 : top;
    e.model = model;
    table.entries.push_back(e);
    return static_cast<uint16_t>(table.entries.size() - 1);
  }

  void SetUp() override {
    table.entries.resize(1);
    // Model 0: 3 x 3 with a hole in the middle and bit 2 only in the top-left corner.
    FootprintModel ring;
    ring.used = true;
    ring.side = 3;
    ring.masks.assign(72, 0);
    const uint8_t cells[9] = {3, 1, 1, 1, 0, 1, 1, 1, 1};
    std::copy(cells, cells + 9, ring.masks.begin());
    for (int d = 1; d < 8; ++d) std::copy(cells, cells + 9, ring.masks.begin() + d * 9);
    table.models.push_back(ring);
    // Model 1: a single full cell.
    FootprintModel one;
    one.used = true;
    one.side = 1;
    one.masks.assign(8, 1);
    table.models.push_back(one);
  }

  std::vector<uint16_t> All() const {
    std::vector<uint16_t> v;
    for (size_t o = 1; o < table.entries.size(); ++o) v.push_back(static_cast<uint16_t>(o));
    return v;
  }

  ItemTable table;
};

TEST_F(SpatialTreeCases, EmptyTreeIsFreeAndFindsNothing) {
  SpatialTree tree(&table);
  tree.Build({});
  EXPECT_TRUE(tree.Empty());
  EXPECT_EQ(tree.FindAt(0, 0, 0, 0xFF), 0);
  EXPECT_TRUE(tree.IsSquareFree(-5, -5, 10, 0, {}));
  std::vector<uint16_t> out;
  tree.CollectInRadius(0, 0, 100, 0, 5, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(tree.Unlink(1));
}

TEST_F(SpatialTreeCases, ItemsThatShareOneXAreSplitOnY) {
  for (int i = 0; i < 12; ++i) Add(-40, i * 3 - 20, 0, 1);
  SpatialTree tree(&table);
  tree.Build(All());
  EXPECT_EQ(SpatialTree::NodeAxis(tree.Node(tree.Root())), SpatialTree::Axis::Y);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(tree.FindAt(-40, i * 3 - 20, 0, 1), i + 1);
  EXPECT_EQ(tree.FindAt(-40, -19, 0, 1), 0);
}

TEST_F(SpatialTreeCases, IdenticalItemsStillBuildAndAreAllReachable) {
  for (int i = 0; i < 40; ++i) Add(5, 5, 2, 1);
  SpatialTree tree(&table);
  tree.Build(All());
  std::vector<uint16_t> out;
  tree.CollectInRadius(5, 5, 0, 2, 2, out);
  EXPECT_EQ(out.size(), 40u);
  EXPECT_NE(tree.FindAt(5, 5, 2, 1), 0);
}

// Two units on one cell: added as leaves in either order or built at once, the lower number
// is found and the list runs in object order.
TEST_F(SpatialTreeCases, ItemsSharingACellAnswerByObjectNumberWhateverTheShape) {
  for (int i = 0; i < 9; ++i) Add(i * 10, 0, 0, 1);
  table.entries[5].x = 55;
  table.entries[9].x = 55;  // 5 and 9 share (55, 0)
  SpatialTree built(&table), late(&table);
  built.Build(All());
  std::vector<uint16_t> firstPart;
  for (uint16_t o = 1; o <= 8; ++o) {
    if (o != 5) firstPart.push_back(o);
  }
  late.Build(firstPart);
  ASSERT_TRUE(late.Insert(9));
  ASSERT_TRUE(late.Insert(5));
  for (const SpatialTree* tree : {&built, &late}) {
    EXPECT_EQ(tree->FindAt(55, 0, 0, 1), 5);
    std::vector<uint16_t> out;
    tree->CollectInRadius(55, 0, 0, 0, 0, out);
    EXPECT_EQ(out, (std::vector<uint16_t>{5, 9}));
  }
}

TEST_F(SpatialTreeCases, SquareTouchingOnlyUncoveredOrUnmaskedCellsIsFree) {
  Add(10, 10, 0, 0);  // ring: (11, 11) uncovered
  SpatialTree tree(&table);
  tree.Build(All());
  EXPECT_TRUE(tree.IsSquareFree(11, 11, 1, 0, {}));
  EXPECT_FALSE(tree.IsSquareFree(11, 11, 2, 0, {}));
  // A 2 x 2 mover whose only set mask byte lands on the hole.
  const std::vector<uint8_t> onlyFirst = {1, 0, 0, 0};
  EXPECT_TRUE(tree.IsSquareFree(11, 11, 2, 0, onlyFirst));
  EXPECT_FALSE(tree.IsSquareFree(10, 10, 2, 0, onlyFirst));
  // Another layer is free.
  EXPECT_TRUE(tree.IsSquareFree(10, 10, 3, 1, {}));
}

TEST_F(SpatialTreeCases, PointAtTheExactHighBoundIsFound) {
  const uint16_t a = Add(-8191, 0, 0, 0);
  const uint16_t b = Add(8189, -8191, 0, 0);
  Add(0, 0, 0, 1);
  SpatialTree tree(&table);
  tree.Build(All());
  EXPECT_EQ(tree.FindAt(-8189, 2, 0, 1), a);
  EXPECT_EQ(tree.FindAt(8191, -8189, 0, 1), b);
  EXPECT_EQ(tree.FindAt(8191, -8191, 0, 1), b);
  EXPECT_EQ(tree.FindAt(8192, -8191, 0, 1), 0);
}

TEST_F(SpatialTreeCases, FindAtMatchesMaskBitsAndLowestLayerOnly) {
  const uint16_t tall = Add(0, 0, 1, 0, 4);  // spans layers 1-3
  SpatialTree tree(&table);
  tree.Build(All());
  EXPECT_EQ(tree.FindAt(0, 0, 1, 2), tall);  // corner has bit 2
  EXPECT_EQ(tree.FindAt(1, 0, 1, 2), 0);     // other cells only bit 1
  EXPECT_EQ(tree.FindAt(1, 0, 1, 1), tall);
  EXPECT_EQ(tree.FindAt(1, 0, 2, 1), 0);  // a point query takes the lowest layer only
  EXPECT_FALSE(tree.IsSquareFree(1, 0, 1, 3, {}));  // a square query every layer spanned
  EXPECT_TRUE(tree.IsSquareFree(1, 0, 1, 4, {}));
  EXPECT_TRUE(tree.IsSquareFree(1, 0, 1, 0, {}));
}

TEST_F(SpatialTreeCases, ItemsOutsideTheStoredRangeAreRefused) {
  const uint16_t tooLow = Add(-8192, 0, 0, 1);
  const uint16_t tooFar = Add(8190, 0, 0, 0);  // 3 wide: reaches 8192
  const uint16_t fits = Add(8191, 8191, 0, 1);
  SpatialTree tree(&table);
  EXPECT_FALSE(tree.Insert(tooLow));
  EXPECT_FALSE(tree.Insert(tooFar));
  EXPECT_TRUE(tree.Insert(fits));
  EXPECT_FALSE(tree.Insert(0));
  tree.Build(All());
  EXPECT_FALSE(tree.Contains(tooLow));
  EXPECT_FALSE(tree.Contains(tooFar));
  EXPECT_EQ(tree.FindAt(8191, 8191, 0, 1), fits);
}

TEST_F(SpatialTreeCases, FirstInsertBecomesRootOnY) {
  const uint16_t a = Add(3, 4, 0, 1);
  const uint16_t b = Add(5, 4, 0, 1);
  SpatialTree tree(&table);
  ASSERT_TRUE(tree.Insert(a));
  EXPECT_EQ(tree.Root(), a);
  EXPECT_EQ(SpatialTree::NodeAxis(tree.Node(a)), SpatialTree::Axis::Y);
  ASSERT_TRUE(tree.Insert(b));  // same y: not below the key, so upper, with the layer axis
  EXPECT_EQ(tree.Node(a).upper, b);
  EXPECT_EQ(tree.Node(b).parent, a);
  EXPECT_EQ(SpatialTree::NodeAxis(tree.Node(b)), SpatialTree::Axis::Layer);
  EXPECT_FALSE(tree.Unlink(a));  // not a leaf
  EXPECT_TRUE(tree.Unlink(b));
  EXPECT_TRUE(tree.Unlink(a));
  EXPECT_TRUE(tree.Empty());
}

// A kept tree of three single cells on x = 0: the root at y = 10 (split on y), 5 below it,
// 15 above. One of them moves along y: in place where every split still holds (an inner
// node's new key checked against its subtree, the ancestors' bounds grown to the new place),
// otherwise refused with nothing changed. Either way the answers are the rebuilt tree's.
TEST_F(SpatialTreeCases, MoveInPlaceKeepsEverySplitAndGrowsBoundsToTheNewPlace) {
  struct Case {
    int which;  // 0 the root, 1 the lower leaf, 2 the upper leaf
    int32_t y;
    bool inPlace;
  };
  const Case cases[] = {
      {0, 12, true},   // between its subtrees' keys
      {0, 5, true},    // equal to the lower key
      {0, 15, true},   // equal to the upper key
      {0, 4, false},   // below the lower subtree's key
      {0, 16, false},  // above the upper subtree's key
      {2, 30, true},   // beyond the root's bounds, on its side of the split
      {1, -20, true},
      {2, 8, false},   // across the root's split
      {1, 11, false},
  };
  for (const Case& c : cases) {
    table.entries.resize(1);
    const uint16_t objects[3] = {Add(0, 10, 0, 1), Add(0, 5, 0, 1), Add(0, 15, 0, 1)};
    SpatialTree kept(&table);
    for (uint16_t o : objects) ASSERT_TRUE(kept.Insert(o));
    kept.KeepItems();
    const uint16_t moved = objects[c.which];
    table.entries[moved].y = c.y;
    const bool inPlace = kept.MoveInPlace(moved);
    EXPECT_EQ(inPlace, c.inPlace) << "object " << moved << " to y " << c.y;
    if (!inPlace) {
      // Refused: the tree still holds the item where it was.
      EXPECT_FALSE(kept.KeptItemsMatchSource());
      ASSERT_TRUE(kept.Remove(moved));
      ASSERT_TRUE(kept.Insert(moved));
    }
    EXPECT_TRUE(kept.KeptItemsMatchSource());
    if (inPlace) {
      EXPECT_EQ(kept.Root(), objects[0]);
    }
    SpatialTree rebuilt(&table);
    rebuilt.Build(All());
    for (int32_t y = -25; y <= 35; ++y) {
      ASSERT_EQ(kept.FindAt(0, y, 0, 1), rebuilt.FindAt(0, y, 0, 1)) << "y " << y;
      ASSERT_EQ(kept.IsSquareFree(-1, y, 2, 0, {}), rebuilt.IsSquareFree(-1, y, 2, 0, {})) << "y " << y;
      std::vector<uint16_t> inKept, inRebuilt;
      kept.CollectInRadius(0, y, 3, 0, 0, inKept);
      rebuilt.CollectInRadius(0, y, 3, 0, 0, inRebuilt);
      ASSERT_EQ(inKept, inRebuilt) << "y " << y;
    }
    EXPECT_EQ(kept.FindAt(0, c.y, 0, 1), moved);
  }
}

TEST_F(SpatialTreeCases, DeepInsertChainIsWalkedWithoutRecursion) {
  // Ascending inserts always go upper: one long chain.
  for (int i = 0; i < 5000; ++i) Add(i - 2500, i - 2500, i % 8000, 1);
  SpatialTree tree(&table);
  for (uint16_t o : All()) ASSERT_TRUE(tree.Insert(o));
  EXPECT_EQ(tree.FindAt(2499, 2499, 4999, 1), 5000);
  EXPECT_FALSE(tree.IsSquareFree(2499, 2499, 1, 4999, {}));
  std::vector<uint16_t> out;
  tree.CollectInRadius(-2500, -2500, 1, 0, 10000, out);
  EXPECT_EQ(out, std::vector<uint16_t>{1});
}

TEST_F(SpatialTreeCases, PartitionPutsTheMedianInPlaceWithEqualKeysBeside) {
  std::mt19937 rng(5);
  for (size_t count : {1u, 2u, 3u, 10u, 101u, 1000u}) {
    std::vector<SpatialTree::Entry> entries(count);
    for (size_t i = 0; i < count; ++i) entries[i] = {static_cast<uint16_t>(i), static_cast<int16_t>(rng() % 9 - 4)};
    std::vector<int16_t> keys;
    for (auto& e : entries) keys.push_back(e.key);
    std::sort(keys.begin(), keys.end());
    const size_t m = SpatialTree::Partition(entries.data(), count);
    ASSERT_EQ(m, count / 2);
    EXPECT_EQ(entries[m].key, keys[m]);
    for (size_t i = 0; i < m; ++i) EXPECT_LE(entries[i].key, entries[m].key);
    for (size_t i = m + 1; i < count; ++i) EXPECT_GE(entries[i].key, entries[m].key);
    // Equal keys form one run around the median.
    size_t first = m, last = m;
    while (first > 0 && entries[first - 1].key == entries[m].key) --first;
    while (last + 1 < count && entries[last + 1].key == entries[m].key) ++last;
    const size_t equal = static_cast<size_t>(std::count(keys.begin(), keys.end(), entries[m].key));
    EXPECT_EQ(last - first + 1, equal);
  }
}

}  // namespace

namespace {

TEST_F(SpatialTreeCases, MaskShorterThanItsSquareIsNeverFree) {
  SpatialTree tree(&table);
  const std::vector<uint8_t> three = {1, 1, 1};
  EXPECT_FALSE(tree.IsSquareFree(0, 0, 2, 0, three));
  Add(50, 50, 0, 1);
  tree.Build(All());
  EXPECT_FALSE(tree.IsSquareFree(0, 0, 2, 0, three));
  EXPECT_TRUE(tree.IsSquareFree(0, 0, 2, 0, std::vector<uint8_t>(4, 1)));
}

}  // namespace

// The radius walk over a tree that keeps its items (which also skips lower subtrees by their
// key) lists what the walk over the same tree reading its source lists, on random worlds with
// footprints of every side, built, grown by inserts and thinned by removals.
TEST_F(SpatialTreeRandom, KeptRadiusWalkListsWhatTheSourceWalkLists) {
  for (uint32_t seed : {31u, 32u, 33u}) {
    table = ItemTable{};
    Fill(2500, seed);
    std::vector<uint16_t> order = AllObjects();
    std::shuffle(order.begin(), order.end(), rng);
    SpatialTree kept(&table);
    SpatialTree read(&table);
    const std::span<const uint16_t> first = std::span<const uint16_t>(order).first(1200);
    kept.Build(first);
    read.Build(first);
    kept.KeepItems();
    for (size_t i = 1200; i < order.size(); ++i) {
      ASSERT_EQ(kept.Insert(order[i]), read.Insert(order[i]));
    }
    for (int removal = 0; removal < 300; ++removal) {
      const uint16_t o = order[rng() % order.size()];
      if (!kept.Contains(o)) continue;
      ASSERT_TRUE(kept.Remove(o));
      ASSERT_TRUE(read.Remove(o));
    }
    for (int q = 0; q < 3000; ++q) {
      const int32_t x = static_cast<int32_t>(rng() % 340) - 170, y = static_cast<int32_t>(rng() % 340) - 170;
      const int32_t r = q % 10 == 0 ? static_cast<int32_t>(rng() % 200) : static_cast<int32_t>(rng() % 20);
      const int32_t lowLayer = static_cast<int32_t>(rng() % 6) - 2;
      const int32_t highLayer = lowLayer + static_cast<int32_t>(rng() % 4) - 1;
      std::vector<uint16_t> fromKept, fromRead;
      kept.CollectInRadiusAsSet(x, y, r, lowLayer, highLayer, fromKept);
      read.CollectInRadiusAsSet(x, y, r, lowLayer, highLayer, fromRead);
      std::sort(fromKept.begin(), fromKept.end());
      std::sort(fromRead.begin(), fromRead.end());
      ASSERT_EQ(fromKept, fromRead) << "radius " << r << " at " << x << "," << y << " layers " << lowLayer << "-"
                                    << highLayer;
      std::vector<uint16_t> sortedKept;
      kept.CollectInRadius(x, y, r, lowLayer, highLayer, sortedKept);
      ASSERT_EQ(sortedKept, fromRead);
    }
  }
}

// Radius queries over a grid crowded with items, a one-cell item on every cell of a square
// and wider ones over it: every cell on a disc's edge holds an item, so a block taken too
// few, or taken whole where part of it lies beyond the radius, changes the answer. Centres
// in and around the square, radii across the block sizes, against the brute-force scan.
TEST_F(SpatialTreeRandom, BlockGridAnswersEveryCellOnTheEdgeOfADisc) {
  rng.seed(7);
  table = ItemTable{};
  for (uint8_t side : {1, 2, 3, 5, 9}) table.models.push_back(RandomModel(rng, side));
  // The one-cell model covers its cell.
  table.models[0].masks.assign(8, 1);
  table.entries.assign(1, {});
  const int32_t x0 = -37, y0 = 21, size = 48;
  for (int32_t y = y0; y < y0 + size; ++y) {
    for (int32_t x = x0; x < x0 + size; ++x) {
      ItemTable::Entry e;
      e.present = true;
      e.x = x;
      e.y = y;
      e.model = 0;
      table.entries.push_back(e);
    }
  }
  for (int n = 0; n < 300; ++n) {
    ItemTable::Entry e;
    e.present = true;
    e.model = 1 + rng() % (table.models.size() - 1);
    e.rotation = rng() % 8;
    e.x = x0 + static_cast<int32_t>(rng() % size);
    e.y = y0 + static_cast<int32_t>(rng() % size);
    table.entries.push_back(e);
  }
  SpatialTree tree(&table);
  tree.KeepItems();
  tree.Build(AllObjects());
  BruteForce brute{table};
  size_t listed = 0;
  for (int q = 0; q < 400; ++q) {
    const int32_t cx = x0 - 10 + static_cast<int32_t>(rng() % (size + 20));
    const int32_t cy = y0 - 10 + static_cast<int32_t>(rng() % (size + 20));
    const int32_t r = static_cast<int32_t>(rng() % 40);
    std::vector<uint16_t> fromGrid;
    tree.CollectInRadius(cx, cy, r, 0, 0, fromGrid);
    const std::set<uint16_t> expected = brute.InRadius(cx, cy, r, 0, 0);
    ASSERT_EQ(std::set<uint16_t>(fromGrid.begin(), fromGrid.end()), expected)
        << "radius " << r << " at " << cx << "," << cy;
    listed += fromGrid.size();
  }
  EXPECT_GT(listed, 100000u);
}

// A kept tree answers radius queries from its block grid: the grid lists what the tree walk
// over the same kept items lists, and what the brute-force scan lists, after every kind of
// update (builds, inserts, leaves unlinked, inner nodes removed, moves in place across
// blocks, turns, items that vanish from the source while in the tree, a clear and a rebuild),
// with items spread from one end of the stored range to the other so that the grid's window
// grows in every direction.
TEST_F(SpatialTreeRandom, BlockGridListsWhatTheTreeWalkLists) {
  size_t listed = 0;
  size_t occupied = 0;  // box queries that met an item
  for (uint32_t seed : {41u, 42u, 43u, 44u}) {
    SCOPED_TRACE(seed);
    table = ItemTable{};
    Fill(1800, seed);
    for (size_t o = 1; o < table.entries.size(); ++o) {
      ItemTable::Entry& e = table.entries[o];
      // Most near the middle, crowded; some anywhere in the range.
      if (rng() % 8 == 0) {
        const int32_t side = std::max<int32_t>(static_cast<int32_t>(table.models[e.model].side), 1);
        e.x = SpatialTree::kLowestCoordinate + static_cast<int32_t>(rng() % (16383 - static_cast<uint32_t>(side)));
        e.y = SpatialTree::kLowestCoordinate + static_cast<int32_t>(rng() % (16383 - static_cast<uint32_t>(side)));
      }
      e.present = rng() % 3 != 0;
    }
    std::vector<uint16_t> present;
    for (size_t o = 1; o < table.entries.size(); ++o) {
      if (table.entries[o].present) present.push_back(static_cast<uint16_t>(o));
    }
    SpatialTree tree(&table);
    // Seeds alternate: kept from the start (every item filed one by one), or kept after a build.
    if (seed % 2) tree.KeepItems();
    tree.Build(std::span<const uint16_t>(present).first(present.size() / 2));
    tree.KeepItems();
    for (size_t i = present.size() / 2; i < present.size(); ++i) ASSERT_TRUE(tree.Insert(present[i]));
    BruteForce brute{table};
    const auto check = [&](int queries) {
      for (int q = 0; q < queries; ++q) {
        const bool far = q % 7 == 0;
        const int32_t x = far ? static_cast<int32_t>(rng() % 16383) - 8191 : static_cast<int32_t>(rng() % 340) - 170;
        const int32_t y = far ? static_cast<int32_t>(rng() % 16383) - 8191 : static_cast<int32_t>(rng() % 340) - 170;
        const uint32_t pick = rng() % 20;
        const int32_t r = pick == 0   ? static_cast<int32_t>(rng() % 9000)
                          : pick < 4 ? static_cast<int32_t>(rng() % 200)
                                     : static_cast<int32_t>(rng() % 24);
        const int32_t lowLayer = static_cast<int32_t>(rng() % 6) - 2;
        const int32_t highLayer = lowLayer + static_cast<int32_t>(rng() % 4) - 1;
        std::vector<uint16_t> fromGrid, fromWalk;
        tree.UseBlockGrid(true);
        tree.CollectInRadius(x, y, r, lowLayer, highLayer, fromGrid);
        tree.UseBlockGrid(false);
        tree.CollectInRadius(x, y, r, lowLayer, highLayer, fromWalk);
        tree.UseBlockGrid(true);
        ASSERT_EQ(fromGrid, fromWalk) << "radius " << r << " at " << x << "," << y << " layers " << lowLayer << "-"
                                      << highLayer;
        // An empty layer range lists nothing (the brute-force scan would take it as a span).
        if (lowLayer > highLayer) {
          ASSERT_TRUE(fromGrid.empty());
          continue;
        }
        std::set<uint16_t> expected;
        for (const uint16_t o : brute.InRadius(x, y, r, lowLayer, highLayer)) {
          if (tree.Contains(o)) expected.insert(o);
        }
        ASSERT_EQ(std::set<uint16_t>(fromGrid.begin(), fromGrid.end()), expected) << "radius " << r;
        listed += fromGrid.size();
        // The box queries near the same place: the placement test of a square (with and
        // without a mask, with a filter) and the point lookups.
        const int32_t pick2 = static_cast<int32_t>(rng() % 16);
        const int32_t side = pick2 == 0 ? static_cast<int32_t>(rng() % 60) : 1 + static_cast<int32_t>(rng() % 4);
        const int32_t layer = static_cast<int32_t>(rng() % 4) - 1;
        std::vector<uint8_t> mask;
        if (rng() % 2) {
          mask.resize(static_cast<size_t>(side) * static_cast<size_t>(side));
          for (uint8_t& b : mask) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : 1);
        }
        const auto odd = [](uint16_t object, const SpatialItem&) { return object % 3 != 0; };
        // Half the time at an item's corner (mostly taken), else at the radius query's centre.
        int32_t px = x, py = y;
        if (rng() % 2) {
          const ItemTable::Entry& at = table.entries[1 + rng() % (table.entries.size() - 1)];
          px = at.x + static_cast<int32_t>(rng() % 3);
          py = at.y + static_cast<int32_t>(rng() % 3);
        }
        const int32_t bx = px - static_cast<int32_t>(rng() % 3);
        const int32_t boxY = py - static_cast<int32_t>(rng() % 3);
        bool freeByGrid[2], freeByWalk[2];
        uint16_t atByGrid[2], atByWalk[2];
        for (bool grid : {true, false}) {
          tree.UseBlockGrid(grid);
          (grid ? freeByGrid : freeByWalk)[0] = tree.IsSquareFree(bx, boxY, side, layer, mask);
          (grid ? freeByGrid : freeByWalk)[1] = tree.IsSquareFreeIf(bx, boxY, side, layer, mask, odd);
          (grid ? atByGrid : atByWalk)[0] = tree.FindAt(0, px, py, layer, 0xFF);
          (grid ? atByGrid : atByWalk)[1] = tree.FindAtIf(tree.Root(), px, py, layer, 0x02, odd);
        }
        tree.UseBlockGrid(true);
        for (int k = 0; k < 2; ++k) {
          ASSERT_EQ(freeByGrid[k], freeByWalk[k]) << "square " << side << " at " << bx << "," << boxY << " layer " << layer;
          ASSERT_EQ(atByGrid[k], atByWalk[k]) << "point " << px << "," << py << " layer " << layer;
          occupied += (freeByGrid[k] ? 0 : 1) + (atByGrid[k] != 0 ? 1 : 0);
        }
      }
    };
    check(200);
    for (int round = 0; round < 5; ++round) {
      for (int update = 0; update < 600; ++update) {
        const uint16_t o = static_cast<uint16_t>(1 + rng() % (table.entries.size() - 1));
        ItemTable::Entry& e = table.entries[o];
        if (!tree.Contains(o)) {
          e.present = true;
          if (!tree.Insert(o)) e.present = false;
          continue;
        }
        switch (rng() % 5) {
          case 0:  // turned in place
            e.rotation = rng() % 8;
            tree.RefreshItem(o);
            break;
          case 1:  // gone from the source while in the tree: kept out of every answer
            e.present = false;
            if (const uint16_t parent = tree.Node(o).parent; parent != 0 && rng() % 2) {
              // Its parent removed before it was refreshed: it stays in as kept until then.
              SpatialItem before;
              ASSERT_TRUE(tree.KeptItemOf(o, before));
              ASSERT_TRUE(tree.Remove(parent));
              table.entries[parent].present = false;
              SpatialItem after;
              ASSERT_TRUE(tree.KeptItemOf(o, after));
              ASSERT_EQ(after.x, before.x);
              ASSERT_EQ(after.y, before.y);
            }
            tree.RefreshItem(o);
            if (rng() % 2) {
              ASSERT_TRUE(tree.Remove(o));
            } else {
              e.present = true;
              tree.RefreshItem(o);
            }
            break;
          case 2: {  // moved, often into another block
            const int32_t step = rng() % 3 == 0 ? 20 : 3;
            e.x = std::clamp<int32_t>(e.x + static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * step + 1)) - step,
                                      -8000, 8000);
            e.y = std::clamp<int32_t>(e.y + static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * step + 1)) - step,
                                      -8000, 8000);
            if (!tree.MoveInPlace(o)) {
              ASSERT_TRUE(tree.Remove(o));
              ASSERT_TRUE(tree.Insert(o));
            }
            break;
          }
          case 3:  // a leaf unlinked, an inner node removed
            if (!tree.Unlink(o)) {
              ASSERT_TRUE(tree.Remove(o));
            }
            e.present = false;
            break;
          default:
            e.present = false;
            ASSERT_TRUE(tree.Remove(o));
            break;
        }
      }
      check(150);
    }
    // A clear empties the grid; a build files everything again.
    tree.Clear();
    check(20);
    tree.Build(AllObjects());
    check(150);
  }
  EXPECT_GT(listed, 20000u);
  EXPECT_GT(occupied, 500u);
}
