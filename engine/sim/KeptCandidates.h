// A player's kept candidates for the wide searches: every unit the player sees that stands in
// the updater's kept tree, in ascending object number, with the place and layers the tree
// keeps for it. The number walk of a wide search reads the player's sight bits and each seen
// unit's kept item anew for every search; the list is built once and then follows the tree
// through its change log (a unit moved, gone in or out) until the player's sight changes, so a
// search only tests the distance of each entry.
//
// The list answers the tree's own test (ItemWithinRadius) for each entry: a one-cell footprint
// with a covered cell by its distance here, anything else by asking the tree. It lists nothing
// of the units' versions: the caller reads those at the time of the search.
#pragma once
#include <algorithm>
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
  };

  // The list of `player` (below 64) for objects below `end`, brought in step with the tree and
  // the visibility state; empty for other players.
  const std::vector<Entry>& For(const SpatialTree& tree, const VisibilityState& visibility, uint32_t player,
                                uint32_t end);
  // How many lists were built whole and how many changes were caught up from the log (tests).
  uint64_t Builds() const { return builds_; }
  uint64_t CaughtUp() const { return caughtUp_; }

  // The tree's test of one entry (layers first, then the distance of a one-cell footprint).
  static bool Within(const SpatialTree& tree, const Entry& e, int32_t cx, int32_t cy, int64_t radiusSquared,
                     int32_t radius, int32_t lowLayer, int32_t highLayer) {
    if (e.lowLayer > highLayer || e.topLayer <= lowLayer) return false;
    const int64_t dx = int64_t{e.x} - cx;
    const int64_t dy = int64_t{e.y} - cy;
    if (e.side == 1) return dx * dx + dy * dy <= radiusSquared;
    // A wider square: out when its nearest cell is beyond the range, in when its farthest is
    // within it and it covers a cell; otherwise its mask decides.
    const int where = SpatialTree::SquareAgainstDisc(dx, dy, e.side, radiusSquared);
    if (where < 0) return false;
    if (e.covered && where > 0) return true;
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
  };
  // The entry of a seen object as the tree keeps it now; false when it is not a candidate.
  static bool MakeEntry(const SpatialTree& tree, uint16_t object, Entry& entry);
  void Build(List& list, const SpatialTree& tree, const VisibilityState& visibility, uint32_t player, uint32_t end);
  void Follow(List& list, const SpatialTree& tree, const VisibilityState& visibility, uint32_t player, uint32_t end,
              uint16_t object);

  std::vector<List> lists_;
  std::vector<Entry> none_;
  uint64_t builds_ = 0;
  uint64_t caughtUp_ = 0;
};

}  // namespace sim
