// The spatial tree: balanced builds by median partition, leaf inserts and unlinks, and the
// point, square and radius queries.
#include "sim/SpatialTree.h"

#include <algorithm>
#include <atomic>
#include <cassert>

namespace {

// Cycles the split axis X, then Y, then Layer, then back to X; the final return only serves an
// enum value outside the three cases.
SpatialTree::Axis NextAxis(SpatialTree::Axis axis) {
  switch (axis) {
    case SpatialTree::Axis::X: return SpatialTree::Axis::Y;
    case SpatialTree::Axis::Y: return SpatialTree::Axis::Layer;
    case SpatialTree::Axis::Layer: return SpatialTree::Axis::X;
  }
  return SpatialTree::Axis::X;
}

// Clamps a coordinate into the tree's range before shifting it by kCoordinateOffset, so the result
// always fits the unsigned 16-bit fields of a node, even for a bound that lies outside the range.
uint16_t StoredBound(int32_t value) {
  value = std::clamp(value, SpatialTree::kLowestCoordinate, SpatialTree::kHighestCoordinate);
  return static_cast<uint16_t>(value + SpatialTree::kCoordinateOffset);
}

}  // namespace

// Every node slot is allocated up front and indexed by object id, so an object's id is also its
// node. The counter is shared by all trees and increments atomically, so each tree gets its own id
// even when trees are built on several threads.
SpatialTree::SpatialTree(const SpatialItemSource* items)
    : nodes_(std::make_unique<SpatialTreeNode[]>(kNodeCount)), items_(items) {
  static std::atomic<uint64_t> trees{0};
  id_ = ++trees;
}

// Checks both the first and the last cell on each axis. A side of 0 counts as one cell, and the
// last layer is topLayer - 1 but never below lowLayer. The 64-bit sums keep a large x plus side
// from overflowing; for example, x = 10 and side = 4 give lastX = 13.
bool SpatialTree::FitsCoordinates(const SpatialItem& item) {
  const int64_t lastX = static_cast<int64_t>(item.x) + (item.side ? item.side - 1 : 0);
  const int64_t lastY = static_cast<int64_t>(item.y) + (item.side ? item.side - 1 : 0);
  const int64_t lastLayer = std::max<int64_t>(item.lowLayer, static_cast<int64_t>(item.topLayer) - 1);
  return item.x >= kLowestCoordinate && item.y >= kLowestCoordinate && item.lowLayer >= kLowestCoordinate &&
         lastX <= kHighestCoordinate && lastY <= kHighestCoordinate && lastLayer <= kHighestCoordinate;
}

// Grows these bounds to the union of both boxes, axis by axis.
void SpatialTree::Bounds::Widen(const Bounds& other) {
  for (int a = 0; a < 3; ++a) {
    low[a] = std::min(low[a], other.low[a]);
    high[a] = std::max(high[a], other.high[a]);
  }
}

// Gives inclusive bounds: x = 5 with side 3 spans 5..7, and layers run from lowLayer to topLayer -
// 1. A side of 0 gives a high that is one below the low.
SpatialTree::Bounds SpatialTree::ItemBounds(const SpatialItem& item) {
  Bounds b;
  const int32_t extent = static_cast<int32_t>(item.side) - 1;
  b.low[0] = item.x;
  b.high[0] = item.x + extent;
  b.low[1] = item.y;
  b.high[1] = item.y + extent;
  b.low[2] = item.lowLayer;
  b.high[2] = item.topLayer - 1;
  return b;
}

// A node stores bounds only on its own split axis. The low and high for that axis are chosen, and
// the axis flag is packed above the masked high. Layer carries no flag bit, so a zero flag reads
// as Layer.
void SpatialTree::SetNodeBounds(uint16_t object, Axis axis, int32_t lowX, int32_t lowY, int32_t lowLayer,
                                int32_t highX, int32_t highY, int32_t highLayer) {
  SpatialTreeNode& node = nodes_[object];
  int32_t low = lowLayer;
  int32_t high = highLayer;
  uint16_t flag = 0;
  if (axis == Axis::X) {
    low = lowX;
    high = highX;
    flag = kAxisX;
  } else if (axis == Axis::Y) {
    low = lowY;
    high = highY;
    flag = kAxisY;
  }
  node.axisAndHigh = static_cast<uint16_t>(flag | (StoredBound(high) & kBoundMask));
  node.low = StoredBound(low);
}

// Turns on kept mode once, and a later call returns at once. The kept copies, the grid block and
// slot arrays are allocated, and every object starts unfiled. The whole tree is gathered into
// pending_ first, and only then is each item loaded and filed, so the snapshot is taken from the
// item source while nothing else is in progress.
void SpatialTree::KeepItems() {
  if (kept_ != nullptr) return;
  kept_ = std::make_unique<KeptItem[]>(kNodeCount);
  gridBlock_ = std::make_unique<uint32_t[]>(kNodeCount);
  gridSlot_ = std::make_unique<uint32_t[]>(kNodeCount);
  std::fill_n(gridBlock_.get(), kNodeCount, kNotFiled);
  // What is in the tree already is kept as it reads now.
  pending_.clear();
  // Each step asks to enter the node and take its upper side as well, so that no subtree is
  // skipped.
  Walk(root_, [&](uint16_t node) {
    pending_.push_back(node);
    Step step;
    step.enter = true;
    step.takeUpper = true;
    return step;
  });
  SpatialItem item;
  for (const uint16_t node : pending_) {
    LoadItem(node, item);
    GridSync(node);
  }
}

// Fills a compact record, or leaves it empty with present false when the side needs more than 16
// bits or the item falls outside the coordinate range. The narrowing casts depend on
// FitsCoordinates having accepted the item.
bool SpatialTree::Kept(const SpatialItem& item, KeptItem& kept) {
  kept = KeptItem{};
  if (item.side > 0xFFFF || !FitsCoordinates(item)) return false;
  kept.mask = item.mask;
  kept.x = static_cast<int16_t>(item.x);
  kept.y = static_cast<int16_t>(item.y);
  kept.lowLayer = static_cast<int16_t>(item.lowLayer);
  kept.topLayer = item.topLayer;
  kept.side = static_cast<uint16_t>(item.side);
  kept.present = true;
  return true;
}

// Reads the live item. In kept mode it also replaces the stored copy, or clears it when the item
// is missing or out of range. keptSide_ only grows here, so it holds the largest side kept since
// the last Clear.
bool SpatialTree::LoadItem(uint16_t object, SpatialItem& item) {
  const bool found = GetItem(object, item);
  if (kept_ != nullptr) {
    // An item outside the range never goes in, so it need not be kept.
    if (!found || !Kept(item, kept_[object])) {
      kept_[object] = KeptItem{};
    } else {
      keptSide_ = std::max<uint32_t>(keptSide_, item.side);
    }
  }
  return found;
}

// Takes a fresh snapshot of one item that is in the tree and refiles it in the block grid. It does
// nothing when kept mode is off or the object is not in the tree.
void SpatialTree::RefreshItem(uint16_t object) {
  if (kept_ == nullptr || !Contains(object)) return;
  SpatialItem item;
  LoadItem(object, item);
  GridSync(object);
}

// Compares, node by node, the live item from GetItem with what ReadItem gives the tree, field by
// field. The walk stops at the first difference. With kept mode off, or an empty tree, there is
// nothing to compare and the result is true.
bool SpatialTree::KeptItemsMatchSource() const {
  if (kept_ == nullptr || root_ == 0) return true;
  bool match = true;
  Walk(root_, [&](uint16_t node) {
    SpatialItem live;
    SpatialItem kept;
    const bool hasLive = GetItem(node, live);
    const bool hasKept = ReadItem(node, kept);
    if (hasLive != hasKept ||
        (hasLive && (live.x != kept.x || live.y != kept.y || live.lowLayer != kept.lowLayer ||
                     live.topLayer != kept.topLayer || live.side != kept.side || live.mask != kept.mask))) {
      match = false;
    }
    Step step;
    step.enter = true;
    step.takeUpper = true;
    step.stop = !match;
    return step;
  });
  return match;
}

// Checks that the root has no parent, that child and parent links agree, and that no node has the
// same child twice. For each node with a readable item it climbs to the root, checking that every
// node on the way bounds the item on its axis, and that each ancestor's split puts the item on the
// side it hangs from.
bool SpatialTree::WellFormed() const {
  if (root_ == 0) return true;
  if (nodes_[root_].parent != 0) return false;
  bool sound = true;
  Walk(root_, [&](uint16_t node) {
    const SpatialTreeNode& n = nodes_[node];
    for (const uint16_t child : {n.lower, n.upper}) {
      if (child != 0 && nodes_[child].parent != node) sound = false;
    }
    if (n.lower != 0 && n.lower == n.upper) sound = false;
    SpatialItem item;
    if (ReadItem(node, item)) {
      const Bounds b = ItemBounds(item);
      uint16_t child = node;
      // The climb starts at the node itself, so the node's own bounds are checked too; reaching
      // parent 0 before the root means the chain is broken.
      for (uint16_t above = node;;) {
        const SpatialTreeNode& a = nodes_[above];
        const int axis = static_cast<int>(NodeAxis(a));
        if (b.low[axis] < NodeLow(a) || b.high[axis] > NodeHigh(a)) sound = false;
        if (above != node) {
          SpatialItem split;
          if (ReadItem(above, split)) {
            const int32_t key = ItemKey(item, NodeAxis(a));
            const int32_t splitKey = ItemKey(split, NodeAxis(a));
            // From a lower child the key may not exceed the ancestor's key, and from an upper
            // child it may not fall below it. For example, a split key of 10 with an item keyed 12
            // under the lower side fails.
            if (a.lower == child ? key > splitKey : key < splitKey) sound = false;
          }
        }
        if (above == root_) break;
        child = above;
        above = nodes_[above].parent;
        if (above == 0) {
          sound = false;
          break;
        }
      }
    }
    Step step;
    step.enter = true;
    step.takeUpper = true;
    step.stop = !sound;
    return step;
  });
  return sound;
}

// Empties the tree and the grid. The kept copies stay allocated, but keptSide_ starts again from
// 0.
void SpatialTree::Clear() {
  std::fill_n(nodes_.get(), kNodeCount, SpatialTreeNode{});
  root_ = 0;
  keptSide_ = 0;
  GridClear();
}

// Quickselect puts the median place, count / 2, in order: keys before it are at most its key and
// keys after it at least its key. Keys equal to the median's are then moved next to it on both
// sides. For the keys 1, 2, 3, 3, 3 the median place is 2, holding a 3. An empty range returns 0.
size_t SpatialTree::Partition(Entry* entries, size_t count) {
  if (count == 0) return 0;
  const size_t median = count / 2;
  size_t lo = 0;
  size_t hi = count - 1;
  // Hoare selection: narrow [lo, hi] to the side that holds the median place.
  while (lo < hi) {
    // The pivot is a key inside the range, so both scans stop on it and i and j stay within [lo,
    // hi].
    const int16_t pivot = entries[lo + (hi - lo) / 2].key;
    size_t i = lo;
    size_t j = hi;
    for (;;) {
      while (entries[i].key < pivot) ++i;
      while (entries[j].key > pivot) --j;
      if (i >= j) break;
      std::swap(entries[i], entries[j]);
      ++i;
      --j;
    }
    // Now [lo, j] <= pivot <= [j + 1, hi].
    if (median <= j) {
      hi = j;
    } else {
      lo = j + 1;
    }
  }
  // Gather the keys equal to the median's on both sides next to it.
  const int16_t key = entries[median].key;
  size_t write = median;
  // Counts down from median - 1 to 0 inclusive; the test i-- > 0 avoids wrapping the unsigned
  // index below zero.
  for (size_t i = median; i-- > 0;) {
    if (entries[i].key == key) std::swap(entries[i], entries[--write]);
  }
  write = median + 1;
  for (size_t i = median + 1; i < count; ++i) {
    if (entries[i].key == key) std::swap(entries[i], entries[write++]);
  }
  return median;
}

// Builds a balanced subtree recursively. The median entry becomes the subtree's root, and each
// level below splits on the next axis. The returned object is the root, or 0 for no entries. The
// bounds passed back cover every item in the subtree on all three axes, although each node stores
// only its own axis.
uint16_t SpatialTree::BuildRange(Entry* entries, size_t count, Axis axis, Bounds& bounds) {
  bounds = Bounds{};
  if (count == 0) return 0;
  SpatialItem item;
  if (count == 1) {
    const uint16_t object = entries[0].object;
    ReadItem(object, item);
    bounds = ItemBounds(item);
    nodes_[object].lower = 0;
    nodes_[object].upper = 0;
    SetNodeBounds(object, axis, bounds.low[0], bounds.low[1], bounds.low[2], bounds.high[0], bounds.high[1],
                  bounds.high[2]);
    return object;
  }
  // Many items are never split on the layer first: layers hold few distinct values.
  if (count > 7 && axis == Axis::Layer) axis = Axis::X;
  // When every key is equal on the chosen axis, the next axis is tried, up to three axes. On the
  // third attempt the axis is taken even if all its keys are equal.
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool allEqual = true;
    for (size_t i = 0; i < count; ++i) {
      ReadItem(entries[i].object, item);
      entries[i].key = static_cast<int16_t>(ItemKey(item, axis));
      if (entries[i].key != entries[0].key) allEqual = false;
    }
    if (!allEqual || attempt == 2) break;
    axis = NextAxis(axis);
  }
  const size_t m = Partition(entries, count);
  const uint16_t object = entries[m].object;
  Bounds lowerBounds;
  Bounds upperBounds;
  const uint16_t lower = BuildRange(entries, m, NextAxis(axis), lowerBounds);
  const uint16_t upper = BuildRange(entries + m + 1, count - m - 1, NextAxis(axis), upperBounds);
  SpatialTreeNode& node = nodes_[object];
  node.lower = lower;
  node.upper = upper;
  // A child's parent link is set here by its parent, and the root's parent is set by the caller.
  if (lower) nodes_[lower].parent = object;
  if (upper) nodes_[upper].parent = object;
  ReadItem(object, item);
  bounds = ItemBounds(item);
  bounds.Widen(lowerBounds);
  bounds.Widen(upperBounds);
  SetNodeBounds(object, axis, bounds.low[0], bounds.low[1], bounds.low[2], bounds.high[0], bounds.high[1],
                bounds.high[2]);
  return object;
}

// Replaces the whole tree. Object 0, unreadable items and items out of range are skipped. Sorting
// by id and removing duplicates puts each object in once and makes the build independent of the
// input order. LoadItem runs first, so in kept mode BuildRange reads fresh copies.
void SpatialTree::Build(std::span<const uint16_t> objects) {
  Clear();
  entries_.clear();
  entries_.reserve(objects.size());
  SpatialItem item;
  for (uint16_t object : objects) {
    if (object == 0 || !LoadItem(object, item) || !FitsCoordinates(item)) continue;
    entries_.push_back({object, 0});
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.object < b.object; });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.object == b.object; }),
                 entries_.end());
  Bounds bounds;
  // The root always starts on X, and the grid filing after the build sees the final links.
  root_ = BuildRange(entries_.data(), entries_.size(), Axis::X, bounds);
  if (root_) nodes_[root_].parent = 0;
  for (const Entry& entry : entries_) GridSync(entry.object);
}

// Adds one leaf without rebalancing. It fails for object 0, an object already in the tree, or an
// item that is unreadable or out of range. The descent widens each visited node's bounds, and the
// new leaf splits on the axis after its parent's. A lone root gets Y.
bool SpatialTree::Insert(uint16_t object) {
  if (object == 0 || Contains(object)) return false;
  SpatialItem item;
  if (!LoadItem(object, item) || !FitsCoordinates(item)) return false;
  const Bounds b = ItemBounds(item);
  SpatialTreeNode& leaf = nodes_[object];
  leaf = SpatialTreeNode{};
  if (root_ == 0) {
    root_ = object;
    SetNodeBounds(object, Axis::Y, b.low[0], b.low[1], b.low[2], b.high[0], b.high[1], b.high[2]);
    GridSync(object);
    return true;
  }
  uint16_t node = root_;
  for (;;) {
    SpatialTreeNode& n = nodes_[node];
    const Axis axis = NodeAxis(n);
    // Widen this ancestor's bounds on its own axis to cover the new item.
    WidenNode(node, b);
    SpatialItem nodeItem;
    // Equal keys go to the upper side, and so does a node with no readable item. For example, a
    // node keyed x = 10 sends a new item with x = 10 upper.
    const bool goUpper = !ReadItem(node, nodeItem) || ItemKey(item, axis) >= ItemKey(nodeItem, axis);
    uint16_t& link = goUpper ? n.upper : n.lower;
    if (link == 0) {
      link = object;
      leaf.parent = node;
      SetNodeBounds(object, NextAxis(axis), b.low[0], b.low[1], b.low[2], b.high[0], b.high[1], b.high[2]);
      GridSync(object);
      return true;
    }
    node = link;
  }
}

// Takes out a leaf only; an inner node returns false and stays in the tree. Once it is out,
// Contains no longer holds for it, and GridSync unfiles it.
bool SpatialTree::Unlink(uint16_t object) {
  if (!Contains(object)) return false;
  SpatialTreeNode& node = nodes_[object];
  if (node.lower || node.upper) return false;
  if (object == root_) {
    root_ = 0;
  } else {
    SpatialTreeNode& parent = nodes_[node.parent];
    if (parent.lower == object) parent.lower = 0;
    if (parent.upper == object) parent.upper = 0;
  }
  node = SpatialTreeNode{};
  GridSync(object);
  return true;
}

// A leaf is unlinked. An inner node is replaced by a chain of takers, each filling the place of
// the one above it, so the tree keeps its shape.
bool SpatialTree::Remove(uint16_t object) {
  if (!Contains(object)) return false;
  if (!nodes_[object].lower && !nodes_[object].upper) return Unlink(object);
  // The way down: each place is taken by the node of its subtree with the least key on the
  // place's axis among its upper side (every lower key is at most the place's own, so at
  // most the taker's), or, with no upper side, the greatest of its lower side. The taker
  // stayed within every ancestor's split and bounds, and the place's bounds cover it.
  takers_.clear();
  for (uint16_t at = object;;) {
    const SpatialTreeNode& n = nodes_[at];
    if (!n.lower && !n.upper) break;
    SpatialItem item;
    if (!ReadItem(at, item)) return RemoveByRebuild(object);  // no key to split by
    // If the subtree holds no readable item, there is no taker and the whole subtree is rebuilt
    // instead.
    const uint16_t taker = n.upper ? ExtremeOnAxis(n.upper, NodeAxis(n), true) : ExtremeOnAxis(n.lower, NodeAxis(n), false);
    if (taker == 0) return RemoveByRebuild(object);
    takers_.push_back(taker);
    at = taker;
  }
  // From the bottom: the last taker, a leaf, leaves its place; each taker then takes the
  // place above it, and the object is out.
  const uint16_t last = takers_.back();
  SpatialTreeNode& above = nodes_[nodes_[last].parent];
  if (above.lower == last) above.lower = 0;
  if (above.upper == last) above.upper = 0;
  // Works bottom-up so that each taker copies its place's node before that node is itself
  // overwritten. Going top-down, the first taker would lose its own links before the next taker
  // read them.
  for (size_t i = takers_.size(); i-- > 0;) TakePlace(i == 0 ? object : takers_[i - 1], takers_[i]);
  // The object's node is cleared only after takers_[0] has copied it.
  nodes_[object] = SpatialTreeNode{};
  GridSync(object);
  return true;
}

// Finds the node with the least or greatest key on the axis, using pending_ as the stack, so
// callers must not be iterating pending_ at the same time. Ties go to the lower id. A node that
// splits on the axis lets the search skip the side that cannot hold a better key.
uint16_t SpatialTree::ExtremeOnAxis(uint16_t start, Axis axis, bool least) {
  uint16_t best = 0;
  int32_t bestKey = 0;
  std::vector<uint16_t>& pending = pending_;
  pending.clear();
  pending.push_back(start);
  while (!pending.empty()) {
    const uint16_t n = pending.back();
    pending.pop_back();
    const SpatialTreeNode& node = nodes_[n];
    SpatialItem item;
    const bool has = ReadItem(n, item);
    if (has) {
      const int32_t key = ItemKey(item, axis);
      if (best == 0 || (least ? key < bestKey : key > bestKey) || (key == bestKey && n < best)) {
        best = n;
        bestKey = key;
      }
    }
    // A node that splits on the axis: its upper keys are not below its own, its lower ones
    // not above it.
    const bool splits = has && NodeAxis(node) == axis;
    if (node.lower && !(splits && !least)) pending.push_back(node.lower);
    if (node.upper && !(splits && least)) pending.push_back(node.upper);
  }
  return best;
}

// The taker copies the place's whole node, then the place's parent, or the root, and the place's
// children are pointed at the taker. The place's own node is left as it was.
void SpatialTree::TakePlace(uint16_t place, uint16_t taker) {
  const SpatialTreeNode at = nodes_[place];
  nodes_[taker] = at;  // its links, axis and bounds
  if (place == root_) {
    root_ = taker;
  } else {
    SpatialTreeNode& parent = nodes_[at.parent];
    if (parent.lower == place) parent.lower = taker;
    if (parent.upper == place) parent.upper = taker;
  }
  if (at.lower) nodes_[at.lower].parent = taker;
  if (at.upper) nodes_[at.upper].parent = taker;
}

// Clears every node under the object. Items that still load and fit are rebuilt into a balanced
// subtree on the removed node's axis and hung where the object was. Items that fail are left out
// of the tree and unfiled. Sorting by id makes the rebuild deterministic.
bool SpatialTree::RemoveByRebuild(uint16_t object) {
  const SpatialTreeNode node = nodes_[object];
  // Gather the subtree's other items; every node of the subtree is cleared.
  entries_.clear();
  SpatialItem item;
  std::vector<uint16_t>& pending = pending_;
  pending.clear();
  if (node.lower) pending.push_back(node.lower);
  if (node.upper) pending.push_back(node.upper);
  while (!pending.empty()) {
    const uint16_t n = pending.back();
    pending.pop_back();
    const SpatialTreeNode& sub = nodes_[n];
    if (sub.lower) pending.push_back(sub.lower);
    if (sub.upper) pending.push_back(sub.upper);
    nodes_[n] = SpatialTreeNode{};
    if (LoadItem(n, item) && FitsCoordinates(item)) {
      entries_.push_back({n, 0});
    } else {
      GridSync(n);  // out of the tree now
    }
  }
  nodes_[object] = SpatialTreeNode{};
  // The same items keep their keys, so the rebuilt subtree still sorts as its ancestors
  // expect; the ancestors' bounds stay wide enough.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.object < b.object; });
  Bounds bounds;
  const uint16_t rebuilt = BuildRange(entries_.data(), entries_.size(), NodeAxis(node), bounds);
  if (object == root_) {
    root_ = rebuilt;
    if (rebuilt) nodes_[rebuilt].parent = 0;
  } else {
    SpatialTreeNode& parent = nodes_[node.parent];
    if (parent.lower == object) parent.lower = rebuilt;
    if (parent.upper == object) parent.upper = rebuilt;
    if (rebuilt) nodes_[rebuilt].parent = node.parent;
  }
  // The object is out; the subtree's other items are in the tree again, each as just read.
  GridSync(object);
  for (const Entry& entry : entries_) GridSync(entry.object);
  return true;
}

// Confirms that every node below the object lies on its side of key on the object's axis. It
// returns false, meaning the split cannot be confirmed, after 32 nodes, when the fixed stack is
// full, or on an unreadable item, so no heap memory is used.
bool SpatialTree::SplitsSubtrees(uint16_t object, int32_t key) const {
  const SpatialTreeNode& node = nodes_[object];
  const Axis axis = NodeAxis(node);
  // A small subtree is looked through whole; a larger one is left to Remove and Insert.
  constexpr size_t kMostLookedAt = 32;
  uint16_t stack[kMostLookedAt];
  bool upper[kMostLookedAt];
  size_t count = 0;
  size_t looked = 0;
  if (node.lower) stack[count] = node.lower, upper[count++] = false;
  if (node.upper) stack[count] = node.upper, upper[count++] = true;
  while (count > 0) {
    if (++looked > kMostLookedAt) return false;
    --count;
    const uint16_t n = stack[count];
    const bool onUpper = upper[count];
    SpatialItem item;
    if (!ReadItem(n, item)) return false;
    const int32_t k = ItemKey(item, axis);
    if (onUpper ? k < key : k > key) return false;
    const SpatialTreeNode& sub = nodes_[n];
    for (const uint16_t child : {sub.lower, sub.upper}) {
      if (child == 0) continue;
      if (count == kMostLookedAt) return false;
      stack[count] = child;
      upper[count++] = onUpper;
    }
  }
  return true;
}

// Grows the node's stored bounds on its own axis to cover b, keeping its axis flag bits. Bounds
// never shrink here.
void SpatialTree::WidenNode(uint16_t object, const Bounds& b) {
  SpatialTreeNode& n = nodes_[object];
  const int a = static_cast<int>(NodeAxis(n));
  const int32_t low = std::min(NodeLow(n), b.low[a]);
  const int32_t high = std::max(NodeHigh(n), b.high[a]);
  n.axisAndHigh = static_cast<uint16_t>((n.axisAndHigh & (kAxisX | kAxisY)) | (StoredBound(high) & kBoundMask));
  n.low = StoredBound(low);
}

// Updates a moved item without relinking, when the tree's order still holds. `before` is what the
// tree reads now, and `now` is the live item. Any false return leaves the kept copy, the links and
// the bounds unchanged, so the caller can fall back to Remove and Insert.
bool SpatialTree::MoveInPlace(uint16_t object) {
  if (kept_ == nullptr || !Contains(object)) return false;
  SpatialItem now;
  KeptItem check;
  if (!GetItem(object, now) || !Kept(now, check)) return false;
  SpatialItem before;
  if (!ReadItem(object, before)) return false;
  const SpatialTreeNode& node = nodes_[object];
  const bool leaf = !node.lower && !node.upper;
  const Bounds b = ItemBounds(now);
  const Bounds was = ItemBounds(before);
  // The axes the item's extent moved on; on the others every split and bound that held for
  // it still holds.
  bool moved[3];
  // For example, an item that moved only on X leaves every split and bound on Y and Layer
  // untouched, so those nodes are not checked.
  for (int a = 0; a < 3; ++a) moved[a] = was.low[a] != b.low[a] || was.high[a] != b.high[a];
  const auto movedOn = [&](const SpatialTreeNode& n) { return moved[static_cast<int>(NodeAxis(n))]; };
  // The subtrees were split by this node's key: a new key must still split them (looked at
  // for a small subtree only).
  if (!leaf && movedOn(node)) {
    const int32_t key = ItemKey(now, NodeAxis(node));
    if (key != ItemKey(before, NodeAxis(node)) && !SplitsSubtrees(object, key)) return false;
  }
  // Each ancestor keeps lower keys not above its own and upper keys not below it.
  for (uint16_t child = object; child != root_;) {
    const uint16_t parent = nodes_[child].parent;
    const SpatialTreeNode& p = nodes_[parent];
    if (movedOn(p)) {
      SpatialItem split;
      if (!ReadItem(parent, split)) return false;
      const int32_t key = ItemKey(now, NodeAxis(p));
      const int32_t splitKey = ItemKey(split, NodeAxis(p));
      if (p.lower == child ? key > splitKey : key < splitKey) return false;
    }
    child = parent;
  }
  // The new copy is stored only after every check has passed.
  kept_[object] = check;
  keptSide_ = std::max<uint32_t>(keptSide_, check.side);
  GridSync(object);
  // A leaf's bounds are its item's own; the bounds of an inner node and of every ancestor
  // grow on their axis to cover the item where it moved, as an insert would grow them.
  if (leaf) {
    SetNodeBounds(object, NodeAxis(node), b.low[0], b.low[1], b.low[2], b.high[0], b.high[1], b.high[2]);
  } else if (movedOn(node)) {
    WidenNode(object, b);
  }
  // Only ancestors that split on an axis the item moved on are widened.
  for (uint16_t child = object; child != root_;) {
    const uint16_t parent = nodes_[child].parent;
    if (movedOn(nodes_[parent])) WidenNode(parent, b);
    child = parent;
  }
  return true;
}

// ---- The block grid --------------------------------------------------------------------

void SpatialTree::GridSync(uint16_t object) {
  // Does nothing outside kept mode. Each call records the object in a ring of kChangeLogSize
  // entries, with changes_ counting all calls. An object that is out of the tree, or has no kept
  // copy, is unfiled. One still in the same block is rewritten in place, and any other is moved to
  // its new block.
  if (kept_ == nullptr) return;
  changeLog_[changes_ % kChangeLogSize] = object;
  ++changes_;
  const KeptItem& k = kept_[object];
  const uint32_t block = gridBlock_[object];
  if (!Contains(object) || !k.present) {
    if (block != kNotFiled) GridTake(object);
    return;
  }
  if (block != kNotFiled) {
    const int32_t bx = BlockOf(k.x) - gridX0_;
    const int32_t by = BlockOf(k.y) - gridY0_;
    if (bx >= 0 && by >= 0 && bx < gridWidth_ && by < gridHeight_ &&
        block == static_cast<uint32_t>(by) * static_cast<uint32_t>(gridWidth_) + static_cast<uint32_t>(bx)) {
      // gridSide_ only grows, so it holds at least the largest side filed since the last clear.
      blocks_[block][gridSlot_[object]] = Filed(object, k);
      gridSide_ = std::max<uint32_t>(gridSide_, k.side);
      return;
    }
    GridTake(object);
  }
  GridAdd(object, k);
}

// Makes sure the window covers the item's block, then appends the entry. The recorded block and
// slot let GridTake find it without searching.
void SpatialTree::GridAdd(uint16_t object, const KeptItem& k) {
  GridFit(k.x, k.y);
  const int32_t bx = BlockOf(k.x);
  const int32_t by = BlockOf(k.y);
  const uint32_t block =
      static_cast<uint32_t>(by - gridY0_) * static_cast<uint32_t>(gridWidth_) + static_cast<uint32_t>(bx - gridX0_);
  std::vector<GridEntry>& entries = blocks_[block];
  gridBlock_[object] = block;
  gridSlot_[object] = static_cast<uint32_t>(entries.size());
  entries.push_back(Filed(object, k));
  gridSide_ = std::max<uint32_t>(gridSide_, k.side);
  ++gridCount_;
}

// Removes the entry in constant time by moving the block's last entry into the freed slot and
// updating that object's slot.
void SpatialTree::GridTake(uint16_t object) {
  std::vector<GridEntry>& entries = blocks_[gridBlock_[object]];
  const uint32_t slot = gridSlot_[object];
  // The block's last entry takes the freed place.
  if (slot + 1 != entries.size()) {
    entries[slot] = entries.back();
    gridSlot_[entries[slot].object] = slot;
  }
  entries.pop_back();
  gridBlock_[object] = kNotFiled;
  --gridCount_;
}

// changes_ moves ahead by more than the ring holds, so the log does not list every change across a
// clear. The window keeps its size and place.
void SpatialTree::GridClear() {
  if (kept_ == nullptr) return;
  changes_ += kChangeLogSize + 1;
  for (std::vector<GridEntry>& entries : blocks_) {
    for (const GridEntry& e : entries) gridBlock_[e.object] = kNotFiled;
    entries.clear();
  }
  gridCount_ = 0;
  gridSide_ = 0;
}

// Grows the window of blocks (origin gridX0_, gridY0_, size gridWidth_ by gridHeight_, blocks of 1
// << gridShift_ cells) until it holds the point's block. If the window would exceed kMaxGridSide,
// the block size doubles and the window is halved, and the widening is retried. Every entry is
// then refiled, with fresh block and slot numbers.
void SpatialTree::GridFit(int32_t x, int32_t y) {
  int32_t bx = BlockOf(x);
  int32_t by = BlockOf(y);
  if (gridWidth_ > 0 && bx >= gridX0_ && by >= gridY0_ && bx < gridX0_ + gridWidth_ && by < gridY0_ + gridHeight_)
    return;
  // Widens [first, first + size) to hold b, at least doubling it towards b (up to the
  // window's limit), within the `count` blocks of an axis.
  const auto widen = [](int32_t& first, int32_t& size, int32_t b, int32_t count) {
    // For example, with kMaxGridSide of at least 8, first = 10, size = 4 and b = 8 give end 14 and
    // first 6, so the window spans 6..13. With b = 20 instead, size becomes 11, reaching block 20.
    if (size == 0) {
      first = b;
      size = 1;
    } else if (b < first) {
      const int32_t end = first + size;
      first = std::max(0, std::min(b, end - std::min(2 * size, kMaxGridSide)));
      size = end - first;
    } else if (b >= first + size) {
      size = std::min(count - first, std::max(b + 1 - first, std::min(2 * size, kMaxGridSide)));
    }
  };
  for (;;) {
    // The number of blocks along one axis at the current block size, which caps how far the window
    // may reach.
    const int32_t count = (SpatialTree::kHighestCoordinate - SpatialTree::kLowestCoordinate + 2) >> gridShift_;
    int32_t x0 = gridX0_, width = gridWidth_, y0 = gridY0_, height = gridHeight_;
    widen(x0, width, bx, count);
    widen(y0, height, by, count);
    if (width <= kMaxGridSide && height <= kMaxGridSide) {
      gridX0_ = x0;
      gridWidth_ = width;
      gridY0_ = y0;
      gridHeight_ = height;
      break;
    }
    // Blocks of twice the side: the window's blocks pair up.
    ++gridShift_;
    const auto halve = [](int32_t& first, int32_t& size) {
      if (size == 0) return;
      // Rounding the end up keeps the old last block covered. For example, blocks 3..6 become
      // 1..3, which covers the old cells of 2..7.
      const int32_t end = (first + size + 1) >> 1;
      first >>= 1;
      size = end - first;
    };
    halve(gridX0_, gridWidth_);
    halve(gridY0_, gridHeight_);
    bx = BlockOf(x);
    by = BlockOf(y);
  }
  std::vector<GridEntry> filed;
  filed.reserve(gridCount_);
  for (std::vector<GridEntry>& entries : blocks_) filed.insert(filed.end(), entries.begin(), entries.end());
  blocks_.clear();
  blocks_.resize(static_cast<size_t>(gridWidth_) * static_cast<size_t>(gridHeight_));
  for (const GridEntry& e : filed) {
    const uint32_t block = static_cast<uint32_t>(BlockOf(e.y) - gridY0_) * static_cast<uint32_t>(gridWidth_) +
                           static_cast<uint32_t>(BlockOf(e.x) - gridX0_);
    gridBlock_[e.object] = block;
    gridSlot_[e.object] = static_cast<uint32_t>(blocks_[block].size());
    blocks_[block].push_back(e);
  }
}

// Hits only on the item's bottom layer, inside its square, where the footprint's mask shares one
// of the requested bits. An item with no mask never hits.
bool SpatialTree::CoversPoint(const SpatialItem& item, int32_t x, int32_t y, int32_t layer, uint8_t bits) {
  if (layer != item.lowLayer || !item.mask) return false;
  const int64_t dx = static_cast<int64_t>(x) - item.x;
  const int64_t dy = static_cast<int64_t>(y) - item.y;
  if (dx < 0 || dy < 0 || dx >= item.side || dy >= item.side) return false;
  return (item.MaskAt(static_cast<int32_t>(dx), static_cast<int32_t>(dy)) & bits) != 0;
}

// Scans only the overlap of the two squares. A cell counts when the item's mask is set there and
// the query mask, read row by row with stride side, is set too. An empty query mask means the full
// square.
bool SpatialTree::OverlapsSquare(const SpatialItem& item, int32_t x, int32_t y, int32_t side, int32_t layer,
                                 std::span<const uint8_t> mask) {
  if (layer < item.lowLayer || layer >= item.topLayer || !item.mask) return false;
  const int64_t x0 = std::max<int64_t>(x, item.x);
  const int64_t y0 = std::max<int64_t>(y, item.y);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(x) + side, static_cast<int64_t>(item.x) + item.side);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(y) + side, static_cast<int64_t>(item.y) + item.side);
  for (int64_t cy = y0; cy < y1; ++cy) {
    for (int64_t cx = x0; cx < x1; ++cx) {
      if (!item.MaskAt(static_cast<int32_t>(cx - item.x), static_cast<int32_t>(cy - item.y))) continue;
      if (mask.empty() || mask[static_cast<size_t>((cy - y) * side + (cx - x))]) return true;
    }
  }
  return false;
}

// The rectangle is half-open, [x0, x1) by [y0, y1). A cell counts when its mask shares one of the
// bits.
bool SpatialTree::OverlapsRectangle(const SpatialItem& item, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                    int32_t layer, uint8_t bits) {
  if (layer < item.lowLayer || layer >= item.topLayer || !item.mask) return false;
  const int64_t fx0 = std::max<int64_t>(x0, item.x);
  const int64_t fy0 = std::max<int64_t>(y0, item.y);
  const int64_t fx1 = std::min<int64_t>(x1, static_cast<int64_t>(item.x) + item.side);
  const int64_t fy1 = std::min<int64_t>(y1, static_cast<int64_t>(item.y) + item.side);
  for (int64_t cy = fy0; cy < fy1; ++cy)
    for (int64_t cx = fx0; cx < fx1; ++cx)
      if (item.MaskAt(static_cast<int32_t>(cx - item.x), static_cast<int32_t>(cy - item.y)) & bits) return true;
  return false;
}

// True when some masked cell lies within radius of the centre, measured by squared distance, which
// avoids square roots. For example, a one-cell item at (3, 4) with centre (0, 0) and radius 5
// gives 9 + 16 = 25, which is not above 25, so it is within.
bool SpatialTree::WithinRadius(const SpatialItem& item, int64_t cx, int64_t cy, int64_t radius) {
  if (radius < 0 || !item.mask || item.side == 0) return false;
  const int64_t s = item.side;
  // A one-cell footprint (most units): its cell alone.
  if (s == 1) return item.mask[0] != 0 && (item.x - cx) * (item.x - cx) + (item.y - cy) * (item.y - cy) <= radius * radius;
  // Quick rejection on the doubled distance between the centre and the footprint's middle.
  const int64_t a = 2 * (cx - item.x) - s;
  const int64_t b = 2 * (cy - item.y) - s;
  // In doubled units no cell lies farther than s from the footprint's middle on an axis, and this
  // reach exceeds the half-diagonal plus the radius, so anything rejected cannot have a cell in
  // range.
  const int64_t reach = (s + 1) / 2 + s + 2 * radius;
  if (a * a + b * b > reach * reach) return false;
  // Only the cells inside both the footprint and the radius's bounding box are scanned.
  const int64_t x0 = std::max<int64_t>(item.x, cx - radius);
  const int64_t x1 = std::min<int64_t>(item.x + s - 1, cx + radius);
  const int64_t y0 = std::max<int64_t>(item.y, cy - radius);
  const int64_t y1 = std::min<int64_t>(item.y + s - 1, cy + radius);
  for (int64_t y = y0; y <= y1; ++y) {
    for (int64_t x = x0; x <= x1; ++x) {
      if (!item.MaskAt(static_cast<int32_t>(x - item.x), static_cast<int32_t>(y - item.y))) continue;
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) return true;
    }
  }
  return false;
}

// Forwards to FindAtIf with a predicate that accepts every object.
uint16_t SpatialTree::FindAt(uint16_t start, int32_t x, int32_t y, int32_t layer, uint8_t bits) const {
  return FindAtIf(start, x, y, layer, bits, [](uint16_t, const SpatialItem&) { return true; });
}

// Forwards to IsSquareFreeIf with a predicate that accepts every object.
bool SpatialTree::IsSquareFree(int32_t x, int32_t y, int32_t side, int32_t layer,
                               std::span<const uint8_t> mask) const {
  return IsSquareFreeIf(x, y, side, layer, mask, [](uint16_t, const SpatialItem&) { return true; });
}

// Only the objects appended by this call are sorted; whatever out held before stays as it was.
void SpatialTree::CollectInRadius(int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer,
                                  std::vector<uint16_t>& out) const {
  const size_t before = out.size();
  CollectInRadiusAsSet(cx, cy, radius, lowLayer, highLayer, out);
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
}

// Appends each object on the layers lowLayer..highLayer that has a cell within radius, in no set
// order. A negative radius, an empty tree or a reversed layer range adds nothing. In kept mode the
// work goes to ForEachInRadius.
void SpatialTree::CollectInRadiusAsSet(int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer,
                                       std::vector<uint16_t>& out) const {
  if (radius < 0 || root_ == 0 || lowLayer > highLayer) return;
  if (kept_ != nullptr) {
    ForEachInRadius(cx, cy, radius, lowLayer, highLayer, [&out](uint16_t object) { out.push_back(object); });
    return;
  }
  const int64_t low[3] = {static_cast<int64_t>(cx) - radius, static_cast<int64_t>(cy) - radius, lowLayer};
  const int64_t high[3] = {static_cast<int64_t>(cx) + radius, static_cast<int64_t>(cy) + radius, highLayer};
  const int64_t radiusSquared = int64_t{radius} * radius;
  // The nodes WalkBox would visit and test, in another order (the caller takes a set): a
  // stack of subtrees still to visit instead of climbing back through the parents.
  NodeStack stack;
  stack.Push(root_);
  SpatialItem item;
  for (uint16_t node; stack.Pop(node);) {
    const SpatialTreeNode& n = nodes_[node];
    const int a = static_cast<int>(NodeAxis(n));
    // A node whose stored bounds on its axis miss the query box is skipped together with its whole
    // subtree.
    if (low[a] > NodeHigh(n) || high[a] < NodeLow(n)) continue;
    if (!ReadItem(node, item)) {
      // No key to steer by: look everywhere.
      stack.Push(n.lower);
      stack.Push(n.upper);
      continue;
    }
    // Lower keys are at most this node's key, so the lower side is always kept. Upper keys are at
    // least this key, so when it is above the box's high, the upper side is dropped.
    stack.Push(n.lower);
    if (ItemKey(item, static_cast<Axis>(a)) > high[a]) continue;
    stack.Push(n.upper);
    // Layers run from lowLayer up to topLayer exclusive, so the item must reach into the query's
    // layer range.
    if (item.lowLayer > highLayer || item.topLayer <= lowLayer) continue;
    if (item.side == 1 && item.mask != nullptr) {
      // A one-cell footprint (most units), as WithinRadius tests it, without the call.
      const int64_t dx = int64_t{item.x} - cx;
      const int64_t dy = int64_t{item.y} - cy;
      if (item.mask[0] != 0 && dx * dx + dy * dy <= radiusSquared) out.push_back(node);
    } else if (WithinRadius(item, cx, cy, radius)) {
      out.push_back(node);
    }
  }
}

