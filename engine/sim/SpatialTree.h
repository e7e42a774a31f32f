// The spatial tree over square footprints on a layered grid: which object covers a cell,
// whether a square is free, and which objects lie within a radius.
//
// One node per object number (node 0 means "no node"), so nothing is allocated per query or
// per build. A node splits its subtree on x, y or the layer, and keeps the inclusive bounds
// of every item below it on that axis, stored + 8191 so that coordinates from -8191 to 8191
// fit its 14-bit field. Items are read through a `SpatialItemSource` (the unit versions in
// force for an updater's tree, the terrain objects for the terrain tree, the client's own
// records for its trees), so the tree itself knows nothing of where positions come from.
// The caller unlinks or rebuilds before an item moves.
//
// A tree may keep each item as it read it when the item went in (`KeepItems`), so that
// queries read positions and footprints from the tree instead of from the item source; its
// owner then calls `RefreshItem` whenever an item changes in place without moving (a turn).
//
// Contents: SpatialItem, SpatialItemSource, SpatialTreeNode, SpatialTree (Build, Insert,
// Unlink, FindAt, IsSquareFree, CollectInRadius and their predicate forms; the unit-tree
// members Rebuild, FindUnitCovering and IsSquareFreeForUnit, defined with UnitTree.h).
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace sim {
class UnitItems;
}

// What the tree needs of one item: its footprint's corner, the layers it spans, its side
// and the mask of its current rotation.
struct SpatialItem {
  int32_t x = 0;
  int32_t y = 0;
  int32_t lowLayer = 0;  // lowest layer
  int32_t topLayer = 1;  // one above the highest layer it spans
  uint32_t side = 0;     // cells per side (0: covers nothing)
  // side x side bytes, row by row (y then x); a nonzero byte is a covered cell whose bits
  // say which kinds of blocking it has. Null covers nothing.
  const uint8_t* mask = nullptr;

  uint8_t MaskAt(int32_t dx, int32_t dy) const { return mask[static_cast<size_t>(dy) * side + static_cast<size_t>(dx)]; }
};

// Where a tree reads its items. False when the object has no item now (it is then skipped).
class SpatialItemSource {
 public:
  virtual ~SpatialItemSource() = default;
  virtual bool GetItem(uint16_t object, SpatialItem& item) const = 0;
};

// Five u16 fields, in this order, as the engine and the client both keep them.
struct SpatialTreeNode {
  uint16_t lower = 0;        // items whose key on this node's axis is not above this node's key
  uint16_t upper = 0;        // items whose key is not below it
  uint16_t parent = 0;       // 0 for the root
  uint16_t axisAndHigh = 0;  // bit 15: splits on x; bit 14: on y; neither: on the layer; bits 0-13: high bound + 8191
  uint16_t low = 0;          // low bound + 8191
};

class SpatialTree {
 public:
  static constexpr size_t kNodeCount = 65536;
  static constexpr int32_t kCoordinateOffset = 8191;
  static constexpr int32_t kLowestCoordinate = -8191;
  static constexpr int32_t kHighestCoordinate = 8191;
  static constexpr uint16_t kAxisX = 0x8000;
  static constexpr uint16_t kAxisY = 0x4000;
  static constexpr uint16_t kBoundMask = 0x3FFF;

  enum class Axis : uint8_t { X = 0, Y = 1, Layer = 2 };

  explicit SpatialTree(const SpatialItemSource* items = nullptr);
  SpatialTree(const SpatialTree&) = delete;
  SpatialTree& operator=(const SpatialTree&) = delete;

  void SetItems(const SpatialItemSource* items) { items_ = items; }
  // From now on the tree keeps every item as read when it went in (or was last refreshed)
  // and answers from those copies; the answers are the ones of reading the source, as long
  // as the owner refreshes an item that changes while in the tree. The items' masks must
  // stay where they are while the tree holds them.
  void KeepItems();
  bool KeepsItems() const { return kept_ != nullptr; }
  // Reads the object's item from the source again (a kept tree; the object in the tree).
  // Its place and side must be the ones it went in with; its mask may differ.
  void RefreshItem(uint16_t object);
  // True when every object in a kept tree holds what its source gives now (or the tree keeps
  // nothing): the check that the owner refreshed what it changed.
  bool KeptItemsMatchSource() const;
  // True when the object is in a kept tree, kept exactly as `item` (the item a rebuild
  // would give it): nothing about it needs updating.
  bool HoldsAsKept(uint16_t object, const SpatialItem& item) const {
    if (kept_ == nullptr || !Contains(object)) return false;
    const KeptItem& k = kept_[object];
    return k.present && k.x == item.x && k.y == item.y && k.lowLayer == item.lowLayer &&
           k.topLayer == item.topLayer && k.side == item.side && k.mask == item.mask;
  }
  // True when the links and bounds are sound: each node's parent links back to it, and every
  // item lies within the bounds of each node above it, on that node's side of its split
  // (the check of the tests that keep a tree by single updates).
  bool WellFormed() const;
  const SpatialItemSource* Items() const { return items_; }
  // A kept tree answers radius queries from its block grid (below); off, from the tree walk
  // over the kept items. Both list the same objects; the switch is for the tests that
  // compare them.
  void UseBlockGrid(bool on) { useGrid_ = on; }
  // What a kept tree holds, as a count of changes: each object that goes in or out, moves or
  // is refreshed counts one, and the last kChangeLogSize of them are logged; a cleared tree
  // counts more than the log holds. A caller that keeps something per object of the tree
  // catches up from the log, or starts again when it is too far behind. `Id` tells trees
  // apart (never reused in a run).
  static constexpr uint64_t kChangeLogSize = 256;
  uint64_t Id() const { return id_; }
  uint64_t Changes() const { return changes_; }
  uint16_t ChangedObject(uint64_t change) const { return changeLog_[change % kChangeLogSize]; }
  // The kept item of an object in a kept tree; false when it is not in the tree or has none.
  bool KeptItemOf(uint16_t object, SpatialItem& item) const {
    return kept_ != nullptr && Contains(object) && ReadItem(object, item);
  }

  uint16_t Root() const { return root_; }
  bool Empty() const { return root_ == 0; }
  const SpatialTreeNode& Node(uint16_t object) const { return nodes_[object]; }
  // True when the object's node is part of the tree.
  bool Contains(uint16_t object) const { return object != 0 && (object == root_ || nodes_[object].parent != 0); }

  // True when the item lies where the 14-bit bounds can hold it; items outside are never
  // put into the tree (a map is at most 4,096 cells wide, so real items always fit).
  static bool FitsCoordinates(const SpatialItem& item);

  // Replaces the tree by a balanced one over the given objects (object 0, objects without an
  // item and objects that do not fit are left out; each object once).
  void Build(std::span<const uint16_t> objects);
  void Clear();

  // Adds one object as a leaf. False when it is 0, already in the tree, has no item, or does
  // not fit the coordinate range.
  bool Insert(uint16_t object);
  // Removes a leaf. False when the object is not in the tree or still has subtrees.
  bool Unlink(uint16_t object);
  // Moves an object of a kept tree to where its source now puts it without taking it out:
  // possible when every ancestor's split still sends it to the side it hangs from and, for a
  // node with subtrees, its key on its own axis still splits them (a new key is checked
  // against a small subtree only). The bounds of the node and its ancestors grow on their
  // axes to cover the item, as an insert's would. Answers are those of taking it out and
  // putting it back. False, with nothing changed, when it cannot (the caller then removes
  // and inserts it).
  bool MoveInPlace(uint16_t object);
  // Removes any node: a leaf is unlinked; an inner node's place is taken by a node of its
  // subtree whose key keeps every split as it was (the least key of the upper side on the
  // place's axis, or the greatest of the lower side), whose own place is taken the same way,
  // down to a leaf. Every other item stays in the tree as it was; only when a node on that
  // way has no item to split by is the subtree built again, in place, over its other items
  // (ones without an item now left out). False when not in the tree.
  bool Remove(uint16_t object);

  // The lowest-numbered object in the subtree of `start` (0: the root) whose footprint covers
  // (x, y) on exactly its lowest layer `layer` with a mask byte that shares a bit with `bits`;
  // 0 when none. Answers never depend on the tree's shape: the same items built at once or
  // added one by one give the same object.
  uint16_t FindAt(uint16_t start, int32_t x, int32_t y, int32_t layer, uint8_t bits) const;
  uint16_t FindAt(int32_t x, int32_t y, int32_t layer, uint8_t bits) const { return FindAt(root_, x, y, layer, bits); }

  // True when no item covers, on one of the layers it spans, a cell of the square
  // [x, x + side) x [y, y + side) whose byte in `mask` (side x side bytes, row by row; empty:
  // every cell) is nonzero. True for an empty tree; false for a mask shorter than side x side.
  bool IsSquareFree(int32_t x, int32_t y, int32_t side, int32_t layer, std::span<const uint8_t> mask) const;

  // A square of `side` (at least 1) cells whose first corner lies (x0, y0) from a disc's
  // centre: -1 when its nearest cell lies beyond the disc, 1 when even its farthest cell
  // lies within it, 0 when the footprint's mask decides.
  static int SquareAgainstDisc(int64_t x0, int64_t y0, int64_t side, int64_t radiusSquared) {
    const int64_t x1 = x0 + side - 1;
    const int64_t y1 = y0 + side - 1;
    const int64_t nearX = x0 > 0 ? x0 : x1 < 0 ? -x1 : 0;
    const int64_t nearY = y0 > 0 ? y0 : y1 < 0 ? -y1 : 0;
    if (nearX * nearX + nearY * nearY > radiusSquared) return -1;
    const int64_t farX = std::max(-x0, x1);
    const int64_t farY = std::max(-y0, y1);
    return farX * farX + farY * farY <= radiusSquared ? 1 : 0;
  }

  // Every object with a covered cell within `radius` of (cx, cy) (squared distance at most
  // radius^2) whose layers meet [lowLayer, highLayer]; appended to `out` in ascending object
  // number.
  void CollectInRadius(int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer,
                       std::vector<uint16_t>& out) const;
  // The same objects in no promised order, for callers that treat them as a set (the
  // visibility passes): spares the sort.
  void CollectInRadiusAsSet(int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer,
                            std::vector<uint16_t>& out) const;
  // Calls `visit(object)` once for each object CollectInRadius lists, in no promised order,
  // without gathering them first (a caller that filters and orders them itself).
  template <class Visit>
  void ForEachInRadius(int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer,
                       Visit&& visit) const;
  // The test CollectInRadius makes of each object: true when it is in the tree with a
  // covered cell within `radius` of (cx, cy) and layers meeting [lowLayer, highLayer]. A
  // caller that walks the objects in number order with it lists what CollectInRadius lists.
  bool ItemWithinRadius(uint16_t object, int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer,
                        int32_t highLayer) const {
    SpatialItem item;
    if (!Contains(object) || !ReadItem(object, item) || item.lowLayer > highLayer || item.topLayer <= lowLayer)
      return false;
    if (item.side == 1 && item.mask != nullptr && radius >= 0) {
      // A one-cell footprint (most units), as WithinRadius tests it, without the call.
      const int64_t dx = int64_t{item.x} - cx;
      const int64_t dy = int64_t{item.y} - cy;
      return item.mask[0] != 0 && dx * dx + dy * dy <= int64_t{radius} * radius;
    }
    return WithinRadius(item, cx, cy, radius);
  }
  // ItemWithinRadius of the objects `base` + i for every set bit i of `objects`: calls
  // `visit(object)` for each that passes, lowest first. Kept items are tested in place; the
  // number walk of wide searches asks this of every unit a player sees.
  template <class Visit>
  void ForEachWithinRadiusOf(uint32_t base, uint64_t objects, int32_t cx, int32_t cy, int32_t radius,
                             int32_t lowLayer, int32_t highLayer, Visit&& visit) const {
    if (kept_ == nullptr || radius < 0 || base > kNodeCount - 64) {
      for (; objects != 0; objects &= objects - 1) {
        const uint32_t object = base + static_cast<uint32_t>(std::countr_zero(objects));
        if (object < kNodeCount && ItemWithinRadius(static_cast<uint16_t>(object), cx, cy, radius, lowLayer, highLayer))
          visit(static_cast<uint16_t>(object));
      }
      return;
    }
    const KeptItem* const kept = kept_.get();
    const SpatialTreeNode* const nodes = nodes_.get();
    const uint16_t root = root_;
    const int64_t radiusSquared = int64_t{radius} * radius;
    for (; objects != 0; objects &= objects - 1) {
      const uint16_t node = static_cast<uint16_t>(base + static_cast<uint32_t>(std::countr_zero(objects)));
      const KeptItem& k = kept[node];
      if (!k.present || k.lowLayer > highLayer || k.topLayer <= lowLayer || k.mask == nullptr) continue;
      if (node == 0 || (nodes[node].parent == 0 && node != root)) continue;
      const int64_t dx = int64_t{k.x} - cx;
      const int64_t dy = int64_t{k.y} - cy;
      const bool within = k.side == 1 ? dx * dx + dy * dy <= radiusSquared && k.mask[0] != 0
                                      : KeptWithinRadius(k, dx, dy, radius);
      if (within) visit(node);
    }
  }

  // The same queries with a caller's filter (an exclusion list, a move rule, the client's own
  // hit tests): `accept(object, item)` is asked only for items that pass the geometric test.
  // FindAtIf asks in ascending object number and returns the first accepted, so a filter that
  // counts or gathers what it is shown sees the same sequence whatever the tree's shape.
  template <class Accept>
  uint16_t FindAtIf(uint16_t start, int32_t x, int32_t y, int32_t layer, uint8_t bits, Accept&& accept) const;
  template <class Accept>
  bool IsSquareFreeIf(int32_t x, int32_t y, int32_t side, int32_t layer, std::span<const uint8_t> mask,
                      Accept&& accept) const;

  // True when no accepted item spans `layer` and covers, with a mask byte sharing a bit with
  // `bits`, a cell of the rectangle [x0, x1) x [y0, y1). True for an empty tree or rectangle.
  template <class Accept>
  bool IsRectangleFreeIf(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t layer, uint8_t bits,
                         Accept&& accept) const;
  // Whether the item spans `layer` and covers a cell of the rectangle whose mask byte shares
  // a bit with `bits`.
  static bool OverlapsRectangle(const SpatialItem& item, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                int32_t layer, uint8_t bits);

  // --- An updater's unit tree (UnitTree.cpp / UnitTree.h)
  // Binds the tree to `units` and builds it over every unit that stands on the map at
  // `tick`: a version of kind below 61, not carried, and a pending (kind 0) version only
  // when it is the object's creation at `tick` or `tick` + 1.
  void Rebuild(const sim::UnitItems& units, uint32_t tick);
  // The first unit whose footprint covers (x, y) on `layer`; 0 when none.
  uint16_t FindUnitCovering(int32_t x, int32_t y, int32_t layer) const { return FindAt(root_, x, y, layer, 0xFF); }
  // The placement test against units: IsSquareFree over the units standing on `layer`,
  // skipping `excluded`. With `tick` other than kNoTick, a unit in the middle of a step
  // blocks only as the move rule of UnitTree.h says (`moverDirection` 0-7, or 8/9 for a
  // move between layers; `allowedSteps` on the ring of eight directions).
  bool IsSquareFreeForUnit(const sim::UnitItems& units, int32_t x, int32_t y, int32_t side, int32_t layer,
                           std::span<const uint8_t> mask, std::span<const uint16_t> excluded, uint32_t tick,
                           uint32_t moverDirection, uint32_t allowedSteps) const;

  // Building blocks, public so the client's builds can share them.
  struct Entry {
    uint16_t object;
    int16_t key;
  };
  // Moves the entry with the median key (place count / 2) into place, smaller-or-equal keys
  // before it and greater-or-equal keys after it, equal keys gathered next to it; returns
  // the median's place.
  static size_t Partition(Entry* entries, size_t count);
  void SetNodeBounds(uint16_t object, Axis axis, int32_t lowX, int32_t lowY, int32_t lowLayer, int32_t highX,
                     int32_t highY, int32_t highLayer);

  // Decoded bounds and axis of a node.
  static Axis NodeAxis(const SpatialTreeNode& node) {
    if (node.axisAndHigh & kAxisX) return Axis::X;
    if (node.axisAndHigh & kAxisY) return Axis::Y;
    return Axis::Layer;
  }
  static int32_t NodeLow(const SpatialTreeNode& node) { return static_cast<int32_t>(node.low) - kCoordinateOffset; }
  static int32_t NodeHigh(const SpatialTreeNode& node) {
    return static_cast<int32_t>(node.axisAndHigh & kBoundMask) - kCoordinateOffset;
  }

 private:
  struct Bounds {
    int32_t low[3] = {kHighestCoordinate, kHighestCoordinate, kHighestCoordinate};
    int32_t high[3] = {kLowestCoordinate, kLowestCoordinate, kLowestCoordinate};
    void Widen(const Bounds& other);
  };

  static Bounds ItemBounds(const SpatialItem& item);
  // Whether every item of the node's lower subtree has a key on the node's axis not above
  // `key` and every item of its upper subtree one not below it; false also for a subtree
  // too large to look through.
  bool SplitsSubtrees(uint16_t object, int32_t key) const;
  // Grows the node's bounds on its axis to cover `b`.
  void WidenNode(uint16_t object, const Bounds& b);
  static int32_t ItemKey(const SpatialItem& item, Axis axis) {
    switch (axis) {
      case Axis::X: return item.x;
      case Axis::Y: return item.y;
      case Axis::Layer: return item.lowLayer;
    }
    return item.x;
  }
  uint16_t BuildRange(Entry* entries, size_t count, Axis axis, Bounds& bounds);
  // Reads the source.
  bool GetItem(uint16_t object, SpatialItem& item) const { return items_ && items_->GetItem(object, item); }
  // Reads the source and keeps the item (a kept tree).
  bool LoadItem(uint16_t object, SpatialItem& item);
  // The item of an object in the tree: the kept one, or the source's.
  bool ReadItem(uint16_t object, SpatialItem& item) const {
    if (kept_ == nullptr) return GetItem(object, item);
    const KeptItem& k = kept_[object];
    if (!k.present) return false;
    item = AsItem(k);
    return true;
  }

  // An item as kept in the tree: an item in the tree fits the 14-bit coordinate range, so
  // 16-bit fields hold its corner, lowest layer and side.
  struct KeptItem {
    const uint8_t* mask = nullptr;
    int32_t topLayer = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t lowLayer = 0;
    uint16_t side = 0;
    bool present = false;
  };
  static bool Kept(const SpatialItem& item, KeptItem& kept);
  static SpatialItem AsItem(const KeptItem& k) {
    SpatialItem item;
    item.x = k.x;
    item.y = k.y;
    item.lowLayer = k.lowLayer;
    item.topLayer = k.topLayer;
    item.side = k.side;
    item.mask = k.mask;
    return item;
  }
  // WithinRadius of a kept item wider than one cell, (dx, dy) its corner less the centre:
  // decided at once when even its farthest cell lies within the radius (any covered cell
  // will do) or its nearest cell lies beyond it.
  static bool KeptWithinRadius(const KeptItem& k, int64_t dx, int64_t dy, int64_t radius) {
    if (k.side == 0) return false;
    const int where = SquareAgainstDisc(dx, dy, k.side, radius * radius);
    if (where < 0) return false;
    if (where > 0) {
      const size_t area = size_t{k.side} * k.side;
      return std::any_of(k.mask, k.mask + area, [](uint8_t cell) { return cell != 0; });
    }
    return WithinRadius(AsItem(k), int64_t{k.x} - dx, int64_t{k.y} - dy, radius);
  }

  static bool CoversPoint(const SpatialItem& item, int32_t x, int32_t y, int32_t layer, uint8_t bits);
  static bool OverlapsSquare(const SpatialItem& item, int32_t x, int32_t y, int32_t side, int32_t layer,
                             std::span<const uint8_t> mask);
  static bool WithinRadius(const SpatialItem& item, int64_t cx, int64_t cy, int64_t radius);

  // Walks the subtree of `start` without recursion (the parent links lead back), so a tree
  // that inserts made deep cannot exhaust the stack. `enter(node)` says whether to look
  // into the node at all, whether to take its upper subtree, and may stop the walk; the
  // lower subtree of every entered node is always visited after its upper one.
  struct Step {
    bool enter = false;
    bool takeUpper = false;
    bool stop = false;
  };
  template <class Enter>
  uint16_t Walk(uint16_t start, Enter&& enter) const;
  // The walk of every query: visits the nodes whose bounds meet the box [low, high] and asks
  // `test(object, item)` of each item whose key on its node's axis is not past high (the
  // upper subtree of a key past it holds only keys past it too); true stops the walk there
  // and returns that object.
  template <class Test>
  uint16_t WalkBox(uint16_t start, const int64_t (&low)[3], const int64_t (&high)[3], Test&& test) const;
  // The subtrees a radius walk has still to visit, last pushed first out: one per level at
  // most, so the array serves all but a deep tree, which spills into a vector (taken first).
  class NodeStack {
   public:
    void Push(uint16_t node) {
      if (node == 0) return;
      if (depth_ < std::size(local_)) {
        local_[depth_++] = node;
      } else {
        spill_.push_back(node);
      }
    }
    // False when empty.
    bool Pop(uint16_t& node) {
      if (!spill_.empty()) {
        node = spill_.back();
        spill_.pop_back();
        return true;
      }
      if (depth_ == 0) return false;
      node = local_[--depth_];
      return true;
    }

   private:
    uint16_t local_[256];
    std::vector<uint16_t> spill_;
    size_t depth_ = 0;
  };
  // The radius walk over a kept tree: reads the kept items in place, and prunes lower
  // subtrees by their node's key too.
  template <class Visit>
  void ForEachKeptInRadius(int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer,
                           Visit&& visit) const;

  // The block grid of a kept tree: every object in the tree with a kept item is filed, with
  // a copy of that item, under the 8 x 8-cell block of its footprint's corner, so a radius
  // query reads the few blocks its square meets in place instead of chasing the tree's
  // links. Blocks are counted from -8192; the grid spans a window of at most 256 x 256 of
  // them that grows to take new items, with blocks of twice the side where items spread
  // wider than that (never on a map: 256 blocks of 8 cells span 2,048 cells).
  // What a radius query tests of a filed item, in 16 bytes (as in KeptItem); a wider
  // footprint's mask is read from its kept item.
  struct GridEntry {
    int16_t x = 0;
    int16_t y = 0;
    int16_t lowLayer = 0;
    uint16_t side = 0;
    uint16_t object = 0;
    // 1: a one-cell footprint whose cell is covered; 2: a wider one with a mask; 3: as 2,
    // known to cover a cell.
    uint8_t covers = 0;
    int32_t topLayer = 0;
  };
  static_assert(sizeof(GridEntry) == 16);
  static constexpr int32_t kMaxGridSide = 256;
  static constexpr uint32_t kNotFiled = UINT32_MAX;
  int32_t BlockOf(int64_t coordinate) const {
    return static_cast<int32_t>((coordinate - kLowestCoordinate + 1) >> gridShift_);
  }
  static GridEntry Filed(uint16_t object, const KeptItem& k) {
    uint8_t covers = k.mask == nullptr ? 0 : k.side == 1 ? (k.mask[0] != 0 ? 1 : 0) : 2;
    // Small footprints (units) are looked over once here, so that a query that holds the
    // whole square within its radius lists them without reading the mask.
    if (covers == 2 && k.side <= 16) {
      const size_t cells = size_t{k.side} * k.side;
      if (std::any_of(k.mask, k.mask + cells, [](uint8_t b) { return b != 0; })) covers = 3;
    }
    return GridEntry{k.x, k.y, k.lowLayer, k.side, object, covers, k.topLayer};
  }
  // The filed item as a query tests it, its mask from its kept item.
  SpatialItem ItemOf(const GridEntry& e) const {
    SpatialItem item;
    item.x = e.x;
    item.y = e.y;
    item.lowLayer = e.lowLayer;
    item.topLayer = e.topLayer;
    item.side = e.side;
    item.mask = kept_[e.object].mask;
    return item;
  }
  // Files, moves or takes out the object so that the grid holds it exactly when it is in the
  // tree with a kept item, as kept now.
  void GridSync(uint16_t object);
  void GridAdd(uint16_t object, const KeptItem& k);
  void GridTake(uint16_t object);
  void GridClear();
  // Widens the window to hold the block of cell (x, y), at least doubling it on a side that
  // grows, and refiles every item.
  void GridFit(int32_t x, int32_t y);
  template <class Visit>
  void ForEachGridInRadius(int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer,
                           Visit&& visit) const;
  // The box walk over the block grid, for a kept tree that uses it: asks `test(object, item)`
  // of every filed item whose square meets the cells [x0, x1] x [y0, y1] (any layer), block by
  // block; true stops the walk there and returns that object, 0 when none. A box query's
  // tests decide by the item alone, so they accept here exactly the items they accept in the
  // tree walk (in another order: the callers answer whether any, or sort what they gather).
  // False in `used` (and 0) when the grid is off or the box spans too many blocks for it:
  // the caller walks the tree then. It reads the few blocks under the box instead of the
  // nodes on the way down from the root, scattered over the node and kept-item tables.
  template <class Test>
  uint16_t GridBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool& used, Test&& test) const;

  std::vector<std::vector<GridEntry>> blocks_;
  std::unique_ptr<uint32_t[]> gridBlock_;  // each object's block in the window, or kNotFiled
  std::unique_ptr<uint32_t[]> gridSlot_;   // its place in that block
  int32_t gridShift_ = 3;  // blocks of 8 x 8 cells
  int32_t gridX0_ = 0;
  int32_t gridY0_ = 0;
  int32_t gridWidth_ = 0;
  int32_t gridHeight_ = 0;
  // The widest side filed since the grid was last cleared: no filed item is wider.
  uint32_t gridSide_ = 0;
  size_t gridCount_ = 0;
  bool useGrid_ = true;

  std::unique_ptr<SpatialTreeNode[]> nodes_;
  std::vector<Entry> entries_;
  std::vector<uint16_t> pending_;
  std::vector<uint16_t> takers_;  // scratch of Remove: the nodes that move up, in order
  // Remove's parts: the node of `start`'s subtree with an item and the least (or greatest)
  // key on `axis` (0: none); `taker`, out of the tree, put in `place`'s place; the old way of
  // removing an inner node (its subtree built again without it).
  uint16_t ExtremeOnAxis(uint16_t start, Axis axis, bool least);
  void TakePlace(uint16_t place, uint16_t taker);
  bool RemoveByRebuild(uint16_t object);
  uint16_t root_ = 0;
  const SpatialItemSource* items_ = nullptr;
  std::unique_ptr<KeptItem[]> kept_;
  // The widest side of an item kept since the tree was last cleared: no item in the tree
  // is wider.
  uint32_t keptSide_ = 0;
  uint64_t id_ = 0;
  uint64_t changes_ = 0;
  std::array<uint16_t, kChangeLogSize> changeLog_{};
};

template <class Enter>
uint16_t SpatialTree::Walk(uint16_t start, Enter&& enter) const {
  if (start == 0) return 0;
  uint16_t node = start;
  for (;;) {
    Step step = enter(node);
    if (step.stop) return node;
    const SpatialTreeNode& n = nodes_[node];
    uint16_t next = 0;
    if (step.enter) next = (step.takeUpper && n.upper) ? n.upper : n.lower;
    if (next) {
      node = next;
      continue;
    }
    // Climb until a parent whose lower subtree is still to visit.
    for (;;) {
      if (node == start) return 0;
      const uint16_t parent = nodes_[node].parent;
      const SpatialTreeNode& p = nodes_[parent];
      if (node == p.upper && p.lower) {
        node = p.lower;
        break;
      }
      node = parent;
    }
  }
}

template <class Test>
uint16_t SpatialTree::WalkBox(uint16_t start, const int64_t (&low)[3], const int64_t (&high)[3], Test&& test) const {
  return Walk(start, [&](uint16_t node) {
    Step step;
    const SpatialTreeNode& n = nodes_[node];
    const int a = static_cast<int>(NodeAxis(n));
    if (low[a] > NodeHigh(n) || high[a] < NodeLow(n)) return step;
    step.enter = true;
    SpatialItem item;
    if (!ReadItem(node, item)) {
      step.takeUpper = true;  // no key to steer by: look everywhere
      return step;
    }
    if (ItemKey(item, NodeAxis(n)) > high[a]) return step;
    step.takeUpper = true;
    step.stop = test(node, item);
    return step;
  });
}

template <class Accept>
uint16_t SpatialTree::FindAtIf(uint16_t start, int32_t x, int32_t y, int32_t layer, uint8_t bits,
                               Accept&& accept) const {
  const int64_t point[3] = {x, y, layer};
  // Gather every item covering the point (a handful at most), then offer them to `accept` in
  // object order. Small counts stay on the stack.
  uint16_t local[32];
  std::vector<uint16_t> more;
  size_t count = 0;
  const auto gather = [&](uint16_t object, const SpatialItem& item) {
    if (CoversPoint(item, x, y, layer, bits)) {
      if (count < std::size(local)) {
        local[count] = object;
      } else {
        if (more.empty()) more.assign(local, local + count);
        more.push_back(object);
      }
      ++count;
    }
    return false;
  };
  // The whole tree's items covering the point are the filed ones there.
  bool gridded = false;
  if (start == 0 || start == root_) GridBox(x, y, x, y, gridded, gather);
  if (!gridded) WalkBox(start ? start : root_, point, point, gather);
  if (count == 0) return 0;
  uint16_t* first = more.empty() ? local : more.data();
  std::sort(first, first + count);
  SpatialItem item;
  for (size_t i = 0; i < count; ++i) {
    ReadItem(first[i], item);
    if (accept(first[i], static_cast<const SpatialItem&>(item))) return first[i];
  }
  return 0;
}

template <class Accept>
bool SpatialTree::IsSquareFreeIf(int32_t x, int32_t y, int32_t side, int32_t layer, std::span<const uint8_t> mask,
                                 Accept&& accept) const {
  if (side <= 0) return true;
  // A mask shorter than its square is the caller's mistake; answer "not free" rather than
  // read past it.
  if (!mask.empty() && mask.size() < static_cast<size_t>(side) * static_cast<size_t>(side)) return false;
  const int64_t low[3] = {x, y, layer};
  const int64_t high[3] = {static_cast<int64_t>(x) + side - 1, static_cast<int64_t>(y) + side - 1, layer};
  const auto test = [&](uint16_t object, const SpatialItem& item) {
    return OverlapsSquare(item, x, y, side, layer, mask) && accept(object, item);
  };
  bool gridded = false;
  const uint16_t found = GridBox(low[0], low[1], high[0], high[1], gridded, test);
  if (gridded) return found == 0;
  return WalkBox(root_, low, high, test) == 0;
}

template <class Accept>
bool SpatialTree::IsRectangleFreeIf(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t layer, uint8_t bits,
                                    Accept&& accept) const {
  if (x1 <= x0 || y1 <= y0 || bits == 0) return true;
  const int64_t low[3] = {x0, y0, layer};
  const int64_t high[3] = {static_cast<int64_t>(x1) - 1, static_cast<int64_t>(y1) - 1, layer};
  return WalkBox(root_, low, high, [&](uint16_t object, const SpatialItem& item) {
    return OverlapsRectangle(item, x0, y0, x1, y1, layer, bits) && accept(object, item);
  }) == 0;
}

template <class Visit>
void SpatialTree::ForEachInRadius(int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer,
                                  Visit&& visit) const {
  if (radius < 0 || root_ == 0 || lowLayer > highLayer) return;
  if (kept_ != nullptr) {
    if (useGrid_) {
      ForEachGridInRadius(cx, cy, radius, lowLayer, highLayer, visit);
    } else {
      ForEachKeptInRadius(cx, cy, radius, lowLayer, highLayer, visit);
    }
    return;
  }
  std::vector<uint16_t> found;
  CollectInRadiusAsSet(cx, cy, radius, lowLayer, highLayer, found);
  for (const uint16_t object : found) visit(object);
}

template <class Visit>
void SpatialTree::ForEachKeptInRadius(int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer,
                                      Visit&& visit) const {
  const int64_t low[3] = {static_cast<int64_t>(cx) - radius, static_cast<int64_t>(cy) - radius, lowLayer};
  const int64_t high[3] = {static_cast<int64_t>(cx) + radius, static_cast<int64_t>(cy) + radius, highLayer};
  const int64_t radiusSquared = int64_t{radius} * radius;
  // A lower subtree holds keys not above its node's key, so on x and y its items reach at
  // most the widest side kept less one cell past that key: it is skipped when the square
  // starts beyond. (The layer axis keeps the plain bounds test of the subtree's own node.)
  const int64_t reach = static_cast<int64_t>(std::max<uint32_t>(keptSide_, 1)) - 1;
  NodeStack stack;
  stack.Push(root_);
  for (uint16_t node; stack.Pop(node);) {
    const SpatialTreeNode& n = nodes_[node];
    const Axis axis = NodeAxis(n);
    const int a = static_cast<int>(axis);
    if (low[a] > NodeHigh(n) || high[a] < NodeLow(n)) continue;
    const KeptItem& k = kept_[node];
    if (!k.present) {
      // No key to steer by: look everywhere.
      stack.Push(n.lower);
      stack.Push(n.upper);
      continue;
    }
    const int64_t key = axis == Axis::X ? k.x : axis == Axis::Y ? k.y : k.lowLayer;
    if (axis == Axis::Layer || low[a] <= key + reach) stack.Push(n.lower);
    if (key > high[a]) continue;
    stack.Push(n.upper);
    if (k.lowLayer > highLayer || k.topLayer <= lowLayer || k.mask == nullptr) continue;
    if (k.side == 1) {
      // A one-cell footprint (most units), as WithinRadius tests it, without the call.
      const int64_t dx = int64_t{k.x} - cx;
      const int64_t dy = int64_t{k.y} - cy;
      if (dx * dx + dy * dy <= radiusSquared && k.mask[0] != 0) visit(node);
      continue;
    }
    if (WithinRadius(AsItem(k), cx, cy, radius)) visit(node);
  }
}

template <class Test>
uint16_t SpatialTree::GridBox(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool& used, Test&& test) const {
  used = false;
  if (kept_ == nullptr || !useGrid_ || x0 > x1 || y0 > y1) return 0;
  used = true;
  if (gridCount_ == 0) return 0;
  // An item reaches at most the widest filed side less one cell past its corner, so the
  // corners to look at lie in [x0 - reach, x1] x [y0 - reach, y1].
  const int64_t reach = static_cast<int64_t>(std::max<uint32_t>(gridSide_, 1)) - 1;
  const int32_t bx0 = std::max(BlockOf(std::clamp<int64_t>(x0 - reach, kLowestCoordinate - 1, kHighestCoordinate)), gridX0_);
  const int32_t by0 = std::max(BlockOf(std::clamp<int64_t>(y0 - reach, kLowestCoordinate - 1, kHighestCoordinate)), gridY0_);
  const int32_t bx1 =
      std::min(BlockOf(std::clamp<int64_t>(x1, kLowestCoordinate - 1, kHighestCoordinate)), gridX0_ + gridWidth_ - 1);
  const int32_t by1 =
      std::min(BlockOf(std::clamp<int64_t>(y1, kLowestCoordinate - 1, kHighestCoordinate)), gridY0_ + gridHeight_ - 1);
  if (bx0 > bx1 || by0 > by1) return 0;
  // A wide box reads fewer entries by the tree's bounds.
  if (int64_t{bx1 - bx0 + 1} * int64_t{by1 - by0 + 1} > 16) {
    used = false;
    return 0;
  }
  for (int32_t by = by0; by <= by1; ++by) {
    const size_t row = static_cast<size_t>(by - gridY0_) * static_cast<size_t>(gridWidth_);
    for (int32_t bx = bx0; bx <= bx1; ++bx) {
      for (const GridEntry& e : blocks_[row + static_cast<size_t>(bx - gridX0_)]) {
        if (e.covers == 0 || e.x > x1 || e.y > y1 || int64_t{e.x} + e.side <= x0 || int64_t{e.y} + e.side <= y0) {
          continue;
        }
        const SpatialItem item = ItemOf(e);
        if (test(e.object, item)) return e.object;
      }
    }
  }
  return 0;
}

template <class Visit>
void SpatialTree::ForEachGridInRadius(int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer,
                                      Visit&& visit) const {
  if (gridCount_ == 0) return;
  const int64_t radiusSquared = int64_t{radius} * radius;
  // An item reaches at most the widest filed side less one cell past its corner, so the
  // corners to look at lie in [c - radius - reach, c + radius] on x and y.
  const int64_t reach = static_cast<int64_t>(std::max<uint32_t>(gridSide_, 1)) - 1;
  const int32_t bx0 = std::max(BlockOf(std::max<int64_t>(int64_t{cx} - radius - reach, kLowestCoordinate - 1)), gridX0_);
  const int32_t by0 = std::max(BlockOf(std::max<int64_t>(int64_t{cy} - radius - reach, kLowestCoordinate - 1)), gridY0_);
  const int32_t bx1 =
      std::min(BlockOf(std::min<int64_t>(int64_t{cx} + radius, kHighestCoordinate)), gridX0_ + gridWidth_ - 1);
  const int32_t by1 =
      std::min(BlockOf(std::min<int64_t>(int64_t{cy} + radius, kHighestCoordinate)), gridY0_ + gridHeight_ - 1);
  const int32_t blockSide = int32_t{1} << gridShift_;
  for (int32_t by = by0; by <= by1; ++by) {
    const size_t row = static_cast<size_t>(by - gridY0_) * static_cast<size_t>(gridWidth_);
    // Only the blocks of this row that the disc's chord meets: the row's items cover cells
    // from its first corner row to its last plus the reach, and a cell that far from the
    // centre on y lies within the radius only up to the chord's half width on x (rounded
    // up: a block too many is tested entry by entry, never one too few).
    const int64_t rowLow = (int64_t{by} << gridShift_) + kLowestCoordinate - 1;
    const int64_t rowHigh = rowLow + blockSide - 1 + reach;
    const int64_t rowNearY = cy < rowLow ? rowLow - cy : cy > rowHigh ? cy - rowHigh : 0;
    if (rowNearY > radius) continue;
    const int64_t halfWidth =
        static_cast<int64_t>(std::sqrt(static_cast<double>(radiusSquared - rowNearY * rowNearY))) + 1;
    const int32_t rowX0 = std::max(bx0, BlockOf(std::max<int64_t>(int64_t{cx} - halfWidth - reach, kLowestCoordinate - 1)));
    const int32_t rowX1 = std::min(bx1, BlockOf(std::min<int64_t>(int64_t{cx} + halfWidth, kHighestCoordinate)));
    if (rowX0 > rowX1) continue;
    // The blocks of this row whose every cell an item can cover (its corner's block plus the
    // reach) lies within the radius: there each item is in range whatever its place.
    int64_t innerLow = 1;
    int64_t innerHigh = 0;
    const int64_t rowFarY = std::max(std::abs(rowLow - cy), std::abs(rowHigh - cy));
    if (rowFarY <= radius) {
      const int64_t rest = radiusSquared - rowFarY * rowFarY;
      int64_t w = static_cast<int64_t>(std::sqrt(static_cast<double>(rest)));
      while (w > 0 && w * w > rest) --w;
      while ((w + 1) * (w + 1) <= rest) ++w;
      // Block bx covers corners from (bx << shift) - 8192; its items reach blockSide - 1 +
      // reach cells past that.
      const int64_t offset = 1 - int64_t{kLowestCoordinate};
      innerLow = (int64_t{cx} - w + offset + blockSide - 1) >> gridShift_;
      innerHigh = (int64_t{cx} + w - reach - (blockSide - 1) + offset) >> gridShift_;
    }
    const std::vector<GridEntry>* const rowBlocks = blocks_.data() + row + static_cast<size_t>(rowX0 - gridX0_);
    const size_t rowCount = static_cast<size_t>(rowX1 - rowX0) + 1;
    // Each block's entries live apart: ask for the next block's while this one is read.
    __builtin_prefetch(rowBlocks[0].data());
    for (size_t b = 0; b < rowCount; ++b) {
      if (b + 1 < rowCount) __builtin_prefetch(rowBlocks[b + 1].data());
      const int64_t bx = int64_t{rowX0} + static_cast<int64_t>(b);
      const bool inner = bx >= innerLow && bx <= innerHigh;
      for (const GridEntry& e : rowBlocks[b]) {
        // The tests of the tree walk.
        if (e.covers == 0 || e.lowLayer > highLayer || e.topLayer <= lowLayer) continue;
        if (inner && e.covers != 2) {
          visit(e.object);
          continue;
        }
        if (e.covers == 1) {
          const int64_t dx = int64_t{e.x} - cx;
          const int64_t dy = int64_t{e.y} - cy;
          if (dx * dx + dy * dy <= radiusSquared) visit(e.object);
          continue;
        }
        if (e.side == 0) continue;
        // None of the square within the radius, or all of it (and one cell is covered),
        // answers without the mask.
        const int where = SquareAgainstDisc(int64_t{e.x} - cx, int64_t{e.y} - cy, e.side, radiusSquared);
        if (where < 0) continue;
        if (e.covers == 3 && where > 0) {
          visit(e.object);
          continue;
        }
        if (WithinRadius(ItemOf(e), cx, cy, radius)) visit(e.object);
      }
    }
  }
}
