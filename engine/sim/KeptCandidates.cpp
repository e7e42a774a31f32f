#include "sim/KeptCandidates.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "sim/Visibility.h"

namespace sim {

namespace {

size_t PackOneByOne(const uint16_t* objects, const uint32_t* places, const uint16_t* sides, size_t from, size_t count,
                    int32_t cx, int32_t cy, int64_t radiusSquared, uint16_t* out, size_t n) {
  for (size_t i = from; i < count; ++i) {
    out[n] = objects[i];
    n += KeptCandidates::NearestWithin(places[i], sides[i], cx, cy, radiusSquared);
  }
  return n;
}

#if defined(__x86_64__)
// For each set of eight lanes (a bit per lane), the byte shuffle that moves the 16-bit
// lanes set to the front, in order.
constexpr std::array<std::array<uint8_t, 16>, 256> MakePackShuffles() {
  std::array<std::array<uint8_t, 16>, 256> table{};
  for (uint32_t mask = 0; mask < 256; ++mask) {
    uint32_t to = 0;
    for (uint32_t lane = 0; lane < 8; ++lane) {
      if (((mask >> lane) & 1u) == 0) continue;
      table[mask][2 * to] = static_cast<uint8_t>(2 * lane);
      table[mask][2 * to + 1] = static_cast<uint8_t>(2 * lane + 1);
      ++to;
    }
    for (; to < 8; ++to) table[mask][2 * to] = table[mask][2 * to + 1] = 0x80;
  }
  return table;
}
alignas(16) constexpr std::array<std::array<uint8_t, 16>, 256> kPackShuffles = MakePackShuffles();

// Which of eight squares lie within range, a bit per square: the offsets of their nearest
// cells from the centre as 16-bit pairs (the first corner's offset, or the far corner's
// negated, or 0, whichever is greatest) and their squared lengths by one multiply-add (each
// below 2^31 for offsets within 32,767). `placeLanes` holds the eight places, `sideLanes`
// their sides less one.
[[gnu::target("avx2")]] inline uint32_t WithinEight(__m256i placeLanes, __m128i sideLanes, __m256i centre,
                                                    __m256i limit) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i first = _mm256_sub_epi16(placeLanes, centre);
  // Each side on both halves of its lane: the far corner's offset, negated.
  const __m256i sideLess = _mm256_cvtepu16_epi32(sideLanes);
  const __m256i far = _mm256_add_epi16(first, _mm256_or_si256(sideLess, _mm256_slli_epi32(sideLess, 16)));
  const __m256i offsets = _mm256_max_epi16(_mm256_max_epi16(first, _mm256_sub_epi16(zero, far)), zero);
  const __m256i lengths = _mm256_madd_epi16(offsets, offsets);
  const uint32_t beyond =
      static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(lengths, limit))));
  return ~beyond & 0xFFu;
}

[[gnu::target("avx2")]] inline uint32_t WithinEight(const uint32_t* places, const uint16_t* sides, __m256i centre,
                                                    __m256i limit) {
  return WithinEight(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(places)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(sides)), centre, limit);
}

// The centre's low 16 bits on each axis, in every lane: the offsets from it wrap to the true
// ones.
[[gnu::target("avx2")]] inline __m256i CentreLanes(int32_t cx, int32_t cy) {
  return _mm256_set1_epi32(static_cast<int>(static_cast<uint16_t>(cx) | (uint32_t{static_cast<uint16_t>(cy)} << 16)));
}

// The last `rest` (1 to 7) squares of a block: masked loads read only theirs and a masked
// store writes only the objects taken. Nothing is copied aside first: those small copies, and
// the wide loads that then read what was just stored in parts, cost more than the eights.
[[gnu::target("avx2,avx512f,avx512bw,avx512vl")]] size_t PackRestMasked(const uint16_t* objects,
                                                                         const uint32_t* places,
                                                                         const uint16_t* sides, size_t rest,
                                                                         int32_t cx, int32_t cy,
                                                                         int64_t radiusSquared, uint16_t* out) {
  const __mmask8 lanes = static_cast<__mmask8>((1u << rest) - 1u);
  const uint32_t within =
      WithinEight(_mm256_maskz_loadu_epi32(lanes, places), _mm_maskz_loadu_epi16(lanes, sides), CentreLanes(cx, cy),
                  _mm256_set1_epi32(static_cast<int>(radiusSquared))) &
      lanes;
  const __m128i packed =
      _mm_shuffle_epi8(_mm_maskz_loadu_epi16(lanes, objects),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(kPackShuffles[within].data())));
  const uint32_t taken = static_cast<uint32_t>(std::popcount(within));
  _mm_mask_storeu_epi16(out, static_cast<__mmask8>((1u << taken) - 1u), packed);
  return taken;
}

// Eight squares at a time, the objects within range moved to the front of eight and stored
// together; the last (fewer than eight) by masked loads and stores where the processor has
// them (`maskedRest`), else one at a time.
[[gnu::target("avx2")]] size_t PackEightByEight(const uint16_t* objects, const uint32_t* places, const uint16_t* sides,
                                                size_t count, int32_t cx, int32_t cy, int64_t radiusSquared,
                                                uint16_t* out, bool maskedRest) {
  const __m256i centre = CentreLanes(cx, cy);
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(radiusSquared));
  size_t n = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const uint32_t within = WithinEight(places + i, sides + i, centre, limit);
    const __m128i packed =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(objects + i)),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(kPackShuffles[within].data())));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), packed);
    n += static_cast<size_t>(std::popcount(within));
  }
  const size_t rest = count - i;
  if (rest == 0) return n;
  if (maskedRest) return n + PackRestMasked(objects + i, places + i, sides + i, rest, cx, cy, radiusSquared, out + n);
  return PackOneByOne(objects, places, sides, i, count, cx, cy, radiusSquared, out, n);
}

// Sixteen squares at a time where the processor has 512-bit lanes and a 16-bit compress: the
// same test as WithinEight on twice the lanes, the objects within range compressed to the
// front in order and stored together; what is left after the sixteens goes to the eights.
[[gnu::target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi2")]] size_t PackSixteenBySixteen(
    const uint16_t* objects, const uint32_t* places, const uint16_t* sides, size_t count, int32_t cx, int32_t cy,
    int64_t radiusSquared, uint16_t* out, bool maskedRest) {
  const __m512i centre = _mm512_set1_epi32(
      static_cast<int>(static_cast<uint16_t>(cx) | (uint32_t{static_cast<uint16_t>(cy)} << 16)));
  const __m512i limit = _mm512_set1_epi32(static_cast<int>(radiusSquared));
  const __m512i zero = _mm512_setzero_si512();
  size_t n = 0;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i first = _mm512_sub_epi16(_mm512_loadu_si512(places + i), centre);
    // (The zero-masked forms over every lane: the plain ones start from an undefined value.)
    const __m512i sideLess =
        _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sides + i)));
    const __m512i far =
        _mm512_add_epi16(first, _mm512_or_si512(sideLess, _mm512_maskz_slli_epi32(0xFFFF, sideLess, 16)));
    const __m512i offsets = _mm512_max_epi16(_mm512_max_epi16(first, _mm512_sub_epi16(zero, far)), zero);
    const __m512i lengths = _mm512_madd_epi16(offsets, offsets);
    const __mmask16 within = _mm512_cmple_epi32_mask(lengths, limit);
    const __m256i packed =
        _mm256_maskz_compress_epi16(within, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(objects + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n), packed);
    n += static_cast<size_t>(std::popcount(static_cast<uint32_t>(within)));
  }
  if (i == count) return n;
  return n + PackEightByEight(objects + i, places + i, sides + i, count - i, cx, cy, radiusSquared, out + n,
                              maskedRest);
}
#endif

}  // namespace

size_t KeptCandidates::PackWithin(const uint16_t* objects, const uint32_t* places, const uint16_t* sides, size_t count,
                                  int32_t cx, int32_t cy, int64_t radiusSquared, uint16_t* out, unsigned lanes,
                                  bool maskedRest) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool masked = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl");
  static const bool wide = masked && __builtin_cpu_supports("avx512vbmi2");
  if (lanes >= 16 && wide) {
    return PackSixteenBySixteen(objects, places, sides, count, cx, cy, radiusSquared, out, masked && maskedRest);
  }
  if (lanes >= 8 && avx2) {
    return PackEightByEight(objects, places, sides, count, cx, cy, radiusSquared, out, masked && maskedRest);
  }
#else
  (void)maskedRest;
#endif
  return PackOneByOne(objects, places, sides, 0, count, cx, cy, radiusSquared, out, 0);
}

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
  const bool small = entry.side >= 1 && entry.side <= 16;
  entry.covered = small && std::any_of(item.mask, item.mask + cells, [](uint8_t cell) { return cell != 0; });
  entry.full = small && std::all_of(item.mask, item.mask + cells, [](uint8_t cell) { return cell != 0; });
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

void KeptCandidates::MoveFiled(List& list, size_t block, size_t from, size_t to) {
  if (from == to) return;
  std::vector<Entry>& entries = list.blocks[block];
  entries[to] = entries[from];
  list.blockObjects[block][to] = list.blockObjects[block][from];
  list.blockPlaces[block][to] = list.blockPlaces[block][from];
  list.blockSides[block][to] = list.blockSides[block][from];
  list.placeOf[entries[to].object] = (uint64_t{block} << 32) | to;
}

void KeptCandidates::FileEntry(List& list, const Entry& entry) {
  // The table of places grows with the highest object filed (by whole pages of entries):
  // a game of a thousand units writes a few pages, not one entry per possible object.
  if (entry.object >= list.placeOf.size()) {
    constexpr size_t kGrowth = 256;
    static_assert(SpatialTree::kNodeCount % kGrowth == 0 && SpatialTree::kNodeCount > UINT16_MAX);
    list.placeOf.resize((size_t{entry.object} / kGrowth + 1) * kGrowth, kNotFiled);
  }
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
  List::Span& span = list.spans[block];
  const bool partial = !entry.full;
  // A partial entry goes in front of the full entries (the first of them moves to the end).
  const size_t slot = partial ? span.partial : entries.size();
  entries.emplace_back();
  list.blockObjects[block].emplace_back();
  list.blockPlaces[block].emplace_back();
  list.blockSides[block].emplace_back();
  MoveFiled(list, block, slot, entries.size() - 1);
  entries[slot] = entry;
  list.blockObjects[block][slot] = entry.object;
  list.blockPlaces[block][slot] = Place(entry);
  // A footprint of no cell is partial (never packed): its side less one is kept as 0.
  list.blockSides[block][slot] = static_cast<uint16_t>(entry.side > 0 ? entry.side - 1 : 0);
  list.placeOf[entry.object] = (uint64_t{block} << 32) | slot;
  span.highestLow = std::max<int32_t>(span.highestLow, entry.lowLayer);
  span.lowestTop = std::min<int32_t>(span.lowestTop, entry.topLayer);
  span.uncovered += entry.covered ? 0u : 1u;
  span.partial += partial ? 1u : 0u;
}

void KeptCandidates::UnfileEntry(List& list, uint16_t object) {
  if (object >= list.placeOf.size()) return;  // never filed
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
  size_t slot = place & 0xFFFFFFFFu;
  List::Span& span = list.spans[block];
  span.uncovered -= entries[slot].covered ? 0u : 1u;
  if (!entries[slot].full) {
    // The last partial entry takes the freed place; its own goes to the last entry below.
    --span.partial;
    MoveFiled(list, block, span.partial, slot);
    slot = span.partial;
  }
  // The block's last entry takes the freed place.
  MoveFiled(list, block, entries.size() - 1, slot);
  entries.pop_back();
  list.blockObjects[block].pop_back();
  list.blockPlaces[block].pop_back();
  list.blockSides[block].pop_back();
  if (entries.empty()) span = List::Span{};
}

void KeptCandidates::Unfile(List& list) {
  if (!list.filedValid) return;
  for (std::vector<Entry>& entries : list.blocks) {
    for (const Entry& e : entries) list.placeOf[e.object] = kNotFiled;
    entries.clear();
  }
  for (std::vector<uint16_t>& objects : list.blockObjects) objects.clear();
  for (std::vector<uint32_t>& places : list.blockPlaces) places.clear();
  for (std::vector<uint16_t>& sides : list.blockSides) sides.clear();
  std::fill(list.spans.begin(), list.spans.end(), List::Span{});
  for (const Entry& e : list.loose) list.placeOf[e.object] = kNotFiled;
  list.loose.clear();
  list.filedValid = false;
}

void KeptCandidates::File(List& list) {
  ++filings_;
  Unfile(list);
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
  // Blocks of 2^blockShift_ cells a side, or wider where the entries spread over more than
  // 256 of them; the window leaves room for units that move out.
  constexpr int64_t kMargin = 16;
  lowX -= kMargin;
  lowY -= kMargin;
  highX += kMargin;
  highY += kMargin;
  int32_t shift = blockShift_;
  while (((highX - lowX) >> shift) >= 256 || ((highY - lowY) >> shift) >= 256) ++shift;
  list.shift = shift;
  list.originX = lowX;
  list.originY = lowY;
  list.blocksWide = ((highX - lowX) >> shift) + 1;
  list.blocksHigh = ((highY - lowY) >> shift) + 1;
  list.reach = int64_t{widest} - 1;
  list.blocks.resize(static_cast<size_t>(list.blocksWide * list.blocksHigh));
  list.blockObjects.resize(list.blocks.size());
  list.blockPlaces.resize(list.blocks.size());
  list.blockSides.resize(list.blocks.size());
  list.spans.assign(list.blocks.size(), List::Span{});
  for (const Entry& e : list.entries) FileEntry(list, e);
}

void KeptCandidates::SetBlockShift(int32_t shift) {
  shift = std::clamp(shift, kLeastBlockShift, kMostBlockShift);
  if (shift == blockShift_) return;
  blockShift_ = shift;
  // Lists filed with the old side are filed again when next searched.
  for (List& list : lists_) Unfile(list);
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
