// A player's kept candidates for the wide searches: every unit the player sees that stands in
// the updater's kept tree, in ascending object number, with the place and layers the tree
// keeps for it. The number walk of a wide search reads the player's sight bits and each seen
// unit's kept item anew for every search; the list is built once and then follows the tree
// through its change log (a unit moved, gone in or out) until the player's sight changes, so a
// search only tests the distance of each entry.
//
// The list answers the tree's own test (ItemWithinRadius) for each entry: a footprint of up to
// 16 x 16 cells that covers every cell of its square (every one-cell entry) by the distance of
// its nearest cell here, anything else by asking the tree unless its square lies wholly beyond
// or within the range. It lists nothing of the units' versions: the caller reads those at the
// time of the search.
//
// For a search whose range covers only part of the map, the list is also filed by blocks of
// its entries' corners, so that the search reads only the blocks its disc meets and tests no
// entry of a block that lies wholly within it. The filing follows the list entry by entry:
// an entry that changes leaves its block for the one it stands in now.
#pragma once
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/SpatialTree.h"

namespace sim {

class VisibilityState;

class KeptCandidates {
 public:
  struct Entry {
    int16_t x = 0;
    int16_t y = 0;
    int16_t lowLayer = 0;
    uint16_t object = 0;
    int32_t topLayer = 0;
    uint16_t side = 0;
    // True when the footprint covers a cell (a one-cell footprint: within range when its
    // distance is); false for a wide footprint not looked over (the tree decides).
    bool covered = false;
    // True when the footprint covers every cell of its square (looked over as for `covered`,
    // so every one-cell entry): then its nearest cell is covered, and it is within range when
    // that cell is.
    bool full = false;
  };

  // The list of `player` (below 64) for objects below `end`, brought in step with the tree and
  // the visibility state; empty for other players.
  const std::vector<Entry>& For(const SpatialTree& tree, const VisibilityState& visibility, uint32_t player,
                                uint32_t end);
  // `visit(object)` for each entry of the list of `player` (as For gives it) that Within
  // passes for the disc of `radius` (at least 0) around (cx, cy) and the layers from
  // `lowLayer` to `highLayer`, in no promised order.
  template <class Visit>
  void ForEachWithin(const SpatialTree& tree, const VisibilityState& visibility, uint32_t player, uint32_t end,
                     int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer, Visit&& visit) {
    ForEachWithin(
        tree, visibility, player, end, cx, cy, radius, lowLayer, highLayer,
        [&](uint16_t object, unsigned passes) {
          if (passes != 0) visit(object);
        },
        [&](const uint16_t* objects, size_t count) {
          for (size_t i = 0; i < count; ++i) visit(objects[i]);
        });
  }
  // The same entries, those of a block that passes whole given at once as
  // `visitBlock(objects, count)` (count at least 1) and the others one by one as
  // `visit(object, passes)`: with passes 1 for each entry that passes, and with passes 0 for
  // some that do not (so that the caller can take each without a branch).
  template <class Visit, class VisitBlock>
  void ForEachWithin(const SpatialTree& tree, const VisibilityState& visibility, uint32_t player, uint32_t end,
                     int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer, Visit&& visit,
                     VisitBlock&& visitBlock) {
    ForEachWithin(tree, visibility, player, end, cx, cy, radius, lowLayer, highLayer, visit, visitBlock,
                  [&](const uint16_t* objects, const uint32_t* places, const uint16_t* sides, size_t count, int32_t x,
                      int32_t y, int64_t radiusSquared) {
                    for (size_t i = 0; i < count; ++i) {
                      visit(objects[i], NearestWithin(places[i], sides[i], x, y, radiusSquared));
                    }
                  });
  }
  // The same, and the entries that cover every cell of their square (`full`: every one-cell
  // entry) of a block whose entries all meet the layer window, but that does not pass whole,
  // given at once as `visitNear(objects, places, sides, count, cx, cy, radiusSquared)` (count
  // at least 1, sides as side - 1): each passes when its nearest cell is within the radius
  // (PackWithin picks those); the block's other entries are given to `visit` as ever. The
  // cells of the block's entries then lie within 32,767 cells of the centre on each axis.
  template <class Visit, class VisitBlock, class VisitNear>
  void ForEachWithin(const SpatialTree& tree, const VisibilityState& visibility, uint32_t player, uint32_t end,
                     int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer, int32_t highLayer, Visit&& visit,
                     VisitBlock&& visitBlock, VisitNear&& visitNear);
  // A filed entry's place as the blocks keep it beside its object: x in the low half, y in
  // the high half, 16 bits each.
  static uint32_t Place(const Entry& e) {
    return static_cast<uint16_t>(e.x) | (uint32_t{static_cast<uint16_t>(e.y)} << 16);
  }
  static int32_t PlaceX(uint32_t place) { return static_cast<int16_t>(place & 0xFFFFu); }
  static int32_t PlaceY(uint32_t place) { return static_cast<int16_t>(place >> 16); }
  // Whether the nearest cell of the square at `place` with sides `sideLess` + 1 lies within
  // the radius of (cx, cy), as 1 or 0.
  static unsigned NearestWithin(uint32_t place, uint16_t sideLess, int32_t cx, int32_t cy, int64_t radiusSquared) {
    const int64_t x0 = int64_t{PlaceX(place)} - cx;
    const int64_t y0 = int64_t{PlaceY(place)} - cy;
    const int64_t nearX = std::max<int64_t>({x0, -(x0 + sideLess), 0});
    const int64_t nearY = std::max<int64_t>({y0, -(y0 + sideLess), 0});
    return static_cast<unsigned>(nearX * nearX + nearY * nearY <= radiusSquared);
  }
  // Writes to `out` (room for `count`) the objects of the squares (places, sides as side - 1)
  // whose nearest cell lies within the radius of (cx, cy), in no promised order, and returns
  // how many. Every square's cells must lie within 32,767 cells of the centre on each axis
  // and the radius be below 32,768. `lanes` 16 tests sixteen squares at once where the
  // processor has 512-bit lanes and a 16-bit compress (else as 8), the rest as 8 does; 8
  // tests eight at once where the processor can, and the last fewer than eight by masked
  // loads where it has them unless `maskedRest` is false (then one at a time); 1 tests one at
  // a time (the same answer).
  static size_t PackWithin(const uint16_t* objects, const uint32_t* places, const uint16_t* sides, size_t count,
                           int32_t cx, int32_t cy, int64_t radiusSquared, uint16_t* out, unsigned lanes = 8,
                           bool maskedRest = true);
  // The side of the filed blocks, as a power of two (clamped to 1-12): a list filed with
  // another side is filed again at its next search. Every side gives the same entries.
  // Searches of the hunt's ranges (up to 64 cells) run fastest with the default 64-cell
  // blocks: a block costs more to reach than its entries cost to test together, and a
  // search then reads a few blocks; tests take small blocks so that more lie wholly within
  // a disc.
  void SetBlockShift(int32_t shift);
  int32_t BlockShift() const { return blockShift_; }
  static constexpr int32_t kDefaultBlockShift = 6;
  static constexpr int32_t kLeastBlockShift = 1;
  static constexpr int32_t kMostBlockShift = 12;
  // How many times lists were filed by blocks (tests).
  uint64_t Filings() const { return filings_; }
  // How many lists were built whole and how many changes were caught up from the log (tests).
  uint64_t Builds() const { return builds_; }
  uint64_t CaughtUp() const { return caughtUp_; }

  // Whether the entry's layers meet `lowLayer`..`highLayer`.
  static bool MeetsLayers(const Entry& e, int32_t lowLayer, int32_t highLayer) {
    return e.lowLayer <= highLayer && e.topLayer > lowLayer;
  }
  // The tree's test of one entry (layers first, then the distance of a one-cell footprint).
  static bool Within(const SpatialTree& tree, const Entry& e, int32_t cx, int32_t cy, int64_t radiusSquared,
                     int32_t radius, int32_t lowLayer, int32_t highLayer) {
    if (!MeetsLayers(e, lowLayer, highLayer)) return false;
    const int64_t dx = int64_t{e.x} - cx;
    const int64_t dy = int64_t{e.y} - cy;
    if (e.side == 1) return dx * dx + dy * dy <= radiusSquared;
    // A wider square: out when its nearest cell is beyond the range, in when its farthest is
    // within it and it covers a cell, or when its nearest is and it covers every cell;
    // otherwise its mask decides.
    const int where = SpatialTree::SquareAgainstDisc(dx, dy, e.side, radiusSquared);
    if (where < 0) return false;
    if ((e.covered && where > 0) || e.full) return true;
    return tree.ItemWithinRadius(e.object, cx, cy, radius, lowLayer, highLayer);
  }

 private:
  struct Key {
    uint64_t tree = 0;
    const VisibilityState* visibility = nullptr;
    uint64_t serial = 0;
    uint64_t generation = 0;
    uint32_t tick = 0;
    uint32_t end = 0;
    bool operator==(const Key&) const = default;
  };
  struct List {
    bool valid = false;
    Key key;
    uint64_t synced = 0;  // the tree's change count the list follows
    std::vector<Entry> entries;
    // The entries filed by blocks of 2^shift cells a side counted from (originX, originY):
    // block (bx, by) is blocks[by * blocksWide + bx], and no filed item reaches more than
    // `reach` cells past its corner. Valid only while `filedValid`; an entry that changes
    // moves between blocks, or is kept `loose` (tested one by one) when it falls outside the
    // window or reaches farther. `placeOf` tells, per object number, where it is filed; it
    // reaches only as far as the highest object ever filed (those beyond are filed nowhere).
    bool filedValid = false;
    int32_t shift = kDefaultBlockShift;
    int64_t originX = 0;
    int64_t originY = 0;
    int64_t blocksWide = 0;
    int64_t blocksHigh = 0;
    int64_t reach = 0;
    std::vector<std::vector<Entry>> blocks;
    // Per block, its entries' objects in the same places, and bounds of its entries' layers
    // with how many of them cover no cell: a block wholly within a disc whose entries all
    // cover a cell and meet the layer window passes whole, and the entries of one whose
    // entries all meet it need no layer test. The bounds may be wider than the entries (an
    // entry that leaves does not narrow them until the block is empty or filed again), never
    // narrower.
    struct Span {
      int32_t highestLow = INT32_MIN;
      int32_t lowestTop = INT32_MAX;
      uint32_t uncovered = 0;
      uint32_t partial = 0;  // entries whose footprint does not cover every cell of its square
    };
    // A block's partial entries (span.partial of them) come first, its full ones after them.
    std::vector<std::vector<uint16_t>> blockObjects;
    std::vector<std::vector<uint32_t>> blockPlaces;  // their places (Place), in the same order
    std::vector<std::vector<uint16_t>> blockSides;   // their sides less one, in the same order
    std::vector<Span> spans;
    std::vector<Entry> loose;
    std::vector<uint64_t> placeOf;  // block << 32 | place in it; kNotFiled or kLoose
  };
  // Entries kept loose before the list is filed again.
  static constexpr size_t kLooseLimit = 64;
  static constexpr uint64_t kNotFiled = UINT64_MAX;
  static constexpr uint64_t kLoose = UINT64_MAX - 1;
  // Files one entry of a filed list (loose when it falls outside the blocks).
  static void FileEntry(List& list, const Entry& entry);
  // Takes an object's entry out of a filed list, if it holds one.
  static void UnfileEntry(List& list, uint16_t object);
  // Copies a block's filed entry from one place to another (with its object and place) and
  // notes where its object is filed now.
  static void MoveFiled(List& list, size_t block, size_t from, size_t to);
  // The entry of a seen object as the tree keeps it now; false when it is not a candidate.
  static bool MakeEntry(const SpatialTree& tree, uint16_t object, Entry& entry);
  void Build(List& list, const SpatialTree& tree, const VisibilityState& visibility, uint32_t player, uint32_t end);
  void Follow(List& list, const SpatialTree& tree, const VisibilityState& visibility, uint32_t player, uint32_t end,
              uint16_t object);

  // The list of `player` brought in step (as For) and filed by blocks; null when it has none.
  List* Filed(const SpatialTree& tree, const VisibilityState& visibility, uint32_t player, uint32_t end);
  void File(List& list);
  // Forgets the filing (the list was built whole or changed too much).
  static void Unfile(List& list);
  template <class Visit, class VisitBlock, class VisitNear>
  static void WalkBlocks(const SpatialTree& tree, const List& list, int32_t cx, int32_t cy, int32_t radius,
                         int32_t lowLayer, int32_t highLayer, Visit& visit, VisitBlock& visitBlock,
                         VisitNear& visitNear);

  std::vector<List> lists_;
  std::vector<Entry> none_;
  int32_t blockShift_ = kDefaultBlockShift;
  uint64_t builds_ = 0;
  uint64_t caughtUp_ = 0;
  uint64_t filings_ = 0;
};

template <class Visit, class VisitBlock, class VisitNear>
void KeptCandidates::ForEachWithin(const SpatialTree& tree, const VisibilityState& visibility, uint32_t player,
                                   uint32_t end, int32_t cx, int32_t cy, int32_t radius, int32_t lowLayer,
                                   int32_t highLayer, Visit&& visit, VisitBlock&& visitBlock, VisitNear&& visitNear) {
  if (radius < 0 || lowLayer > highLayer) return;
  const List* list = Filed(tree, visibility, player, end);
  if (list == nullptr) return;
  const int64_t radiusSquared = int64_t{radius} * radius;
  for (const Entry& e : list->loose) {
    if (Within(tree, e, cx, cy, radiusSquared, radius, lowLayer, highLayer)) visit(e.object, 1u);
  }
  WalkBlocks(tree, *list, cx, cy, radius, lowLayer, highLayer, visit, visitBlock, visitNear);
}

template <class Visit, class VisitBlock, class VisitNear>
void KeptCandidates::WalkBlocks(const SpatialTree& tree, const List& list, int32_t cx, int32_t cy, int32_t radius,
                                int32_t lowLayer, int32_t highLayer, Visit& visit, VisitBlock& visitBlock,
                                VisitNear& visitNear) {
  if (list.blocksWide == 0 || list.blocksHigh == 0) return;
  const int64_t radiusSquared = int64_t{radius} * radius;
  const int32_t shift = list.shift;
  const int64_t side = int64_t{1} << shift;
  // The corners to look at lie in [c - radius - reach, c + radius] on x and y.
  const int64_t lowX = int64_t{cx} - radius - list.reach - list.originX;
  const int64_t lowY = int64_t{cy} - radius - list.reach - list.originY;
  const int64_t highX = int64_t{cx} + radius - list.originX;
  const int64_t highY = int64_t{cy} + radius - list.originY;
  if (highX < 0 || highY < 0) return;
  const int64_t bx0 = lowX < 0 ? 0 : lowX >> shift;
  const int64_t by0 = lowY < 0 ? 0 : lowY >> shift;
  const int64_t bx1 = std::min(list.blocksWide - 1, highX >> shift);
  const int64_t by1 = std::min(list.blocksHigh - 1, highY >> shift);
  const std::vector<Entry>* const blocks = list.blocks.data();
  for (int64_t by = by0; by <= by1; ++by) {
    // The cells the block row's items can cover, against the centre on y.
    const int64_t y0 = list.originY + (by << shift) - cy;
    const int64_t y1 = y0 + side - 1 + list.reach;
    const int64_t nearY = y0 > 0 ? y0 : y1 < 0 ? -y1 : 0;
    if (nearY * nearY > radiusSquared) continue;
    const int64_t farY = std::max(-y0, y1);
    const size_t row = static_cast<size_t>(by * list.blocksWide);
    for (int64_t bx = bx0; bx <= bx1; ++bx) {
      const int64_t x0 = list.originX + (bx << shift) - cx;
      const int64_t x1 = x0 + side - 1 + list.reach;
      const int64_t nearX = x0 > 0 ? x0 : x1 < 0 ? -x1 : 0;
      if (nearX * nearX + nearY * nearY > radiusSquared) continue;
      const int64_t farX = std::max(-x0, x1);
      // Every cell an item of this block can cover lies within the radius: an item that
      // covers a cell is within range whatever its place.
      const bool inner = farX * farX + farY * farY <= radiusSquared;
      const size_t block = row + static_cast<size_t>(bx);
      const List::Span& span = list.spans[block];
      if (span.highestLow <= highLayer && span.lowestTop > lowLayer) {
        // Every entry meets the layer window.
        if (inner && span.uncovered == 0) {
          const std::vector<uint16_t>& objects = list.blockObjects[block];
          if (!objects.empty()) visitBlock(objects.data(), objects.size());
          continue;
        }
        // Full footprints (each covers its nearest cell: within range when that cell is) are
        // tested together while the cells of the block's entries fit 16 bits from the centre;
        // the partial ones (every entry that covers no cell among them) one by one.
        if (radius < 32768 && x0 >= -32767 && y0 >= -32767 && x1 <= 32767 && y1 <= 32767) {
          const std::vector<uint16_t>& objects = list.blockObjects[block];
          if (objects.size() > span.partial) {
            visitNear(objects.data() + span.partial, list.blockPlaces[block].data() + span.partial,
                      list.blockSides[block].data() + span.partial, objects.size() - span.partial, cx, cy,
                      radiusSquared);
          }
          const Entry* const partial = blocks[block].data();
          for (uint32_t i = 0; i < span.partial; ++i) {
            if (Within(tree, partial[i], cx, cy, radiusSquared, radius, lowLayer, highLayer)) {
              visit(partial[i].object, 1u);
            }
          }
          continue;
        }
        // A one-cell footprint is within range when its distance is; a wider one as Within
        // tells.
        for (const Entry& e : blocks[block]) {
          const int64_t dx = int64_t{e.x} - cx;
          const int64_t dy = int64_t{e.y} - cy;
          if (e.side == 1) {
            visit(e.object, static_cast<unsigned>(dx * dx + dy * dy <= radiusSquared));
          } else if (Within(tree, e, cx, cy, radiusSquared, radius, lowLayer, highLayer)) {
            visit(e.object, 1u);
          }
        }
        continue;
      }
      for (const Entry& e : blocks[block]) {
        if (inner && e.covered) {
          if (MeetsLayers(e, lowLayer, highLayer)) visit(e.object, 1u);
          continue;
        }
        if (Within(tree, e, cx, cy, radiusSquared, radius, lowLayer, highLayer)) visit(e.object, 1u);
      }
    }
  }
}

}  // namespace sim
