#include "sim/KeptCandidates.h"

#include <algorithm>
#include <bit>

#include "sim/Visibility.h"

namespace sim {

bool KeptCandidates::MakeEntry(const SpatialTree& tree, uint16_t object, Entry& entry) {
  SpatialItem item;
  if (!tree.KeptItemOf(object, item) || item.mask == nullptr) return false;
  // A one-cell footprint without a covered cell is never within any range.
  if (item.side == 1 && item.mask[0] == 0) return false;
  // Kept items fit the tree's 14-bit coordinates.
  entry.x = static_cast<int16_t>(item.x);
  entry.y = static_cast<int16_t>(item.y);
  entry.lowLayer = static_cast<int16_t>(item.lowLayer);
  entry.object = object;
  entry.topLayer = item.topLayer;
  entry.side = static_cast<uint16_t>(item.side);
  // Small footprints (units) are looked over once here; a wide one is left to the tree.
  const size_t cells = size_t{entry.side} * entry.side;
  entry.covered = entry.side >= 1 && entry.side <= 16 &&
                  std::any_of(item.mask, item.mask + cells, [](uint8_t cell) { return cell != 0; });
  return true;
}

void KeptCandidates::Build(List& list, const SpatialTree& tree, const VisibilityState& visibility, uint32_t player,
                           uint32_t end) {
  ++builds_;
  list.entries.clear();
  const uint32_t words = (end + 63) / 64;
  for (uint32_t word = 0; word < words; ++word) {
    uint64_t bits = visibility.VisibleWord(player, word);
    if (word == 0) bits &= ~uint64_t{1};  // object 0 is never an item
    if (word == words - 1 && end % 64 != 0) bits &= (uint64_t{1} << (end % 64)) - 1;
    for (; bits != 0; bits &= bits - 1) {
      const uint32_t object = word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
      Entry entry;
      if (MakeEntry(tree, static_cast<uint16_t>(object), entry)) list.entries.push_back(entry);
    }
  }
}

void KeptCandidates::Follow(List& list, const SpatialTree& tree, const VisibilityState& visibility, uint32_t player,
                            uint32_t end, uint16_t object) {
  ++caughtUp_;
  std::vector<Entry>& entries = list.entries;
  const auto at = std::lower_bound(entries.begin(), entries.end(), object,
                                   [](const Entry& e, uint16_t o) { return e.object < o; });
  const bool listed = at != entries.end() && at->object == object;
  Entry entry;
  const bool candidate =
      object != 0 && object < end && visibility.IsVisible(player, object) && MakeEntry(tree, object, entry);
  if (candidate && listed) {
    *at = entry;
  } else if (candidate) {
    entries.insert(at, entry);
  } else if (listed) {
    entries.erase(at);
  }
}

const std::vector<KeptCandidates::Entry>& KeptCandidates::For(const SpatialTree& tree,
                                                              const VisibilityState& visibility, uint32_t player,
                                                              uint32_t end) {
  if (player >= 64 || !tree.KeepsItems()) {
    none_.clear();
    return none_;
  }
  if (lists_.size() <= player) lists_.resize(player + 1);
  List& list = lists_[player];
  const Key key{tree.Id(), &visibility, visibility.Serial(), visibility.Generation(), visibility.Tick(), end};
  const uint64_t changes = tree.Changes();
  if (!list.valid || list.key != key || changes < list.synced ||
      changes - list.synced > SpatialTree::kChangeLogSize) {
    Build(list, tree, visibility, player, end);
  } else {
    for (uint64_t change = list.synced; change < changes; ++change) {
      Follow(list, tree, visibility, player, end, tree.ChangedObject(change));
    }
  }
  list.valid = true;
  list.key = key;
  list.synced = changes;
  return list.entries;
}

}  // namespace sim
