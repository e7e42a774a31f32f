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
  Unfile(list);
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
  if (!list.filedValid) return;
  // The filing follows: the entry leaves its block and goes where it stands now.
  UnfileEntry(list, object);
  if (candidate) FileEntry(list, entry);
  if (list.loose.size() > kLooseLimit) Unfile(list);
}

void KeptCandidates::FileEntry(List& list, const Entry& entry) {
  const int64_t dx = int64_t{entry.x} - list.originX;
  const int64_t dy = int64_t{entry.y} - list.originY;
  const int64_t bx = dx >> list.shift;
  const int64_t by = dy >> list.shift;
  if (dx < 0 || dy < 0 || bx >= list.blocksWide || by >= list.blocksHigh || int64_t{entry.side} - 1 > list.reach) {
    list.placeOf[entry.object] = kLoose;
    list.loose.push_back(entry);
    return;
  }
  const size_t block = static_cast<size_t>(by * list.blocksWide + bx);
  std::vector<Entry>& entries = list.blocks[block];
  list.placeOf[entry.object] = (uint64_t{block} << 32) | entries.size();
  entries.push_back(entry);
  list.blockObjects[block].push_back(entry.object);
  List::Span& span = list.spans[block];
  span.highestLow = std::max<int32_t>(span.highestLow, entry.lowLayer);
  span.lowestTop = std::min<int32_t>(span.lowestTop, entry.topLayer);
  span.uncovered += entry.covered ? 0u : 1u;
}

void KeptCandidates::UnfileEntry(List& list, uint16_t object) {
  const uint64_t place = list.placeOf[object];
  if (place == kNotFiled) return;
  list.placeOf[object] = kNotFiled;
  if (place == kLoose) {
    const auto at = std::find_if(list.loose.begin(), list.loose.end(), [&](const Entry& e) { return e.object == object; });
    if (at != list.loose.end()) list.loose.erase(at);
    return;
  }
  const size_t block = static_cast<size_t>(place >> 32);
  std::vector<Entry>& entries = list.blocks[block];
  std::vector<uint16_t>& objects = list.blockObjects[block];
  const size_t slot = place & 0xFFFFFFFFu;
  List::Span& span = list.spans[block];
  span.uncovered -= entries[slot].covered ? 0u : 1u;
  // The block's last entry takes the freed place.
  if (slot + 1 != entries.size()) {
    entries[slot] = entries.back();
    objects[slot] = objects.back();
    list.placeOf[entries[slot].object] = (place & ~uint64_t{0xFFFFFFFFu}) | slot;
  }
  entries.pop_back();
  objects.pop_back();
  if (entries.empty()) span = List::Span{};
}

void KeptCandidates::Unfile(List& list) {
  if (!list.filedValid) return;
  for (std::vector<Entry>& entries : list.blocks) {
    for (const Entry& e : entries) list.placeOf[e.object] = kNotFiled;
    entries.clear();
  }
  for (std::vector<uint16_t>& objects : list.blockObjects) objects.clear();
  std::fill(list.spans.begin(), list.spans.end(), List::Span{});
  for (const Entry& e : list.loose) list.placeOf[e.object] = kNotFiled;
  list.loose.clear();
  list.filedValid = false;
}

void KeptCandidates::File(List& list) {
  ++filings_;
  Unfile(list);
  if (list.placeOf.empty()) list.placeOf.assign(SpatialTree::kNodeCount, kNotFiled);
  list.blocksWide = 0;
  list.blocksHigh = 0;
  list.reach = 0;
  list.filedValid = true;
  if (list.entries.empty()) return;
  int64_t lowX = INT64_MAX, lowY = INT64_MAX, highX = INT64_MIN, highY = INT64_MIN;
  uint32_t widest = 1;
  for (const Entry& e : list.entries) {
    lowX = std::min<int64_t>(lowX, e.x);
    lowY = std::min<int64_t>(lowY, e.y);
    highX = std::max<int64_t>(highX, e.x);
    highY = std::max<int64_t>(highY, e.y);
    widest = std::max<uint32_t>(widest, e.side);
  }
  // Blocks of 16 cells (a wide search meets about a hundred), or wider where the entries
  // spread over more than 256 of them (never on a map of up to 4,096 cells a side); the
  // window leaves room for units that move out.
  constexpr int64_t kMargin = 16;
  lowX -= kMargin;
  lowY -= kMargin;
  highX += kMargin;
  highY += kMargin;
  int32_t shift = 4;
  while (((highX - lowX) >> shift) >= 256 || ((highY - lowY) >> shift) >= 256) ++shift;
  list.shift = shift;
  list.originX = lowX;
  list.originY = lowY;
  list.blocksWide = ((highX - lowX) >> shift) + 1;
  list.blocksHigh = ((highY - lowY) >> shift) + 1;
  list.reach = int64_t{widest} - 1;
  list.blocks.resize(static_cast<size_t>(list.blocksWide * list.blocksHigh));
  list.blockObjects.resize(list.blocks.size());
  list.spans.assign(list.blocks.size(), List::Span{});
  for (const Entry& e : list.entries) FileEntry(list, e);
}

KeptCandidates::List* KeptCandidates::Filed(const SpatialTree& tree, const VisibilityState& visibility,
                                            uint32_t player, uint32_t end) {
  if (player >= 64 || !tree.KeepsItems()) return nullptr;
  For(tree, visibility, player, end);
  if (player >= lists_.size() || !lists_[player].valid) return nullptr;
  List& list = lists_[player];
  if (!list.filedValid) File(list);
  return &list;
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
