// The record pool: bitmap allocation with a cache of the six lowest free slots.
#include "sim/RecordPool.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "sys/FatalError.h"

#if defined(__SANITIZE_ADDRESS__)
#define SIM_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_POOL_ASAN 1
#endif
#endif
#ifdef SIM_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace sim {

namespace {
void PoisonSlot([[maybe_unused]] TimelineRecord* slot, [[maybe_unused]] bool poisoned) {
#ifdef SIM_POOL_ASAN
  if (poisoned) {
    ASAN_POISON_MEMORY_REGION(slot, RecordPool::kSlotSize);
  } else {
    ASAN_UNPOISON_MEMORY_REGION(slot, RecordPool::kSlotSize);
  }
#endif
}
}  // namespace

RecordPool::~RecordPool() { SetPoisoning(false); }

void RecordPool::SetPoisoning(bool on) {
  poisoning_ = on;
  for (uint32_t slot = 0; slot < capacity_; ++slot) {
    if (!IsUsed(slot)) PoisonSlot(&storage_[slot], on);
  }
}

uint32_t RecordPool::CapacityFor(double timelineSeconds, double tickRate) {
  const double slots = (timelineSeconds * 250.0) * tickRate;
  if (!(slots > 0.0)) return 0;  // also NaN
  if (slots >= static_cast<double>(kMaxCapacity)) return kMaxCapacity;
  return static_cast<uint32_t>(slots);
}

namespace {
// Versions are read all over the pool (each unit's chain, the units a search finds): with
// small pages, a pool of millions of versions misses the address translation cache on
// nearly every such read, and the page tables it then walks are themselves too large to
// stay cached. Large pages, where the system grants them for the asking, cover the pool with
// a few hundred translations. Asked before the slots are first written, so that the pages
// come large from the start; nothing else changes.
void AskForLargePages([[maybe_unused]] void* first, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(first) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(first) + bytes) & ~(kLargePage - 1);
  // A refusal (no such pages on this system) leaves the small ones.
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Storage for `count` slots, not written; null when the memory cannot be had.
SlotStorage AllocateSlots(uint32_t count) {
  SlotStorage slots(new (std::nothrow) TimelineRecord[count]);
  if (slots) AskForLargePages(slots.get(), size_t{count} * sizeof(TimelineRecord));
  return slots;
}

void FillSlots(TimelineRecord* first, size_t count) {
  std::memset(static_cast<void*>(first), RecordPool::kFillByte, count * RecordPool::kSlotSize);
}
}  // namespace

bool RecordPool::Init(uint32_t capacity) {
  SetPoisoning(false);
  storage_.reset();
  bitmap_.clear();
  ReleaseSpare();
  capacity_ = 0;
  usedCount_ = 0;
  for (uint32_t k = 0; k < kCacheLength; ++k) cache_[k] = k;
  if (capacity > kMaxCapacity) return false;
  // Every slot starts as the fill bytes: written once, not zeroed first.
  storage_ = AllocateSlots(capacity);
  if (!storage_) return false;
  try {
    bitmap_.assign((capacity + 31) / 32, 0u);
  } catch (const std::bad_alloc&) {
    storage_.reset();
    bitmap_ = {};
    return false;
  }
  notes_.reset(static_cast<uint64_t*>(std::calloc(capacity == 0 ? 1 : capacity, sizeof(uint64_t))));
  notedEnd_ = 0;
  if (!notes_) {
    storage_.reset();
    bitmap_ = {};
    return false;
  }
  FillSlots(storage_.get(), capacity);
  capacity_ = capacity;
  return true;
}

bool RecordPool::NotesAgree(std::string& error) const {
  for (uint32_t slot = 0; slot < notedEnd_; ++slot) {
    if (!IsUsed(slot)) continue;
    const SlotRef next = storage_[slot].Next();
    const uint64_t note = notes_[slot];
    if (next == kNoSlot || static_cast<uint32_t>(note) != next + 1u) continue;
    if (!IsUsed(next) || static_cast<uint32_t>(note >> 32) != storage_[next].Tick()) {
      error = "slot " + std::to_string(slot) + " notes tick " + std::to_string(note >> 32) + " for slot " +
              std::to_string(next) + ", which is at " + std::to_string(storage_[next].Tick());
      return false;
    }
  }
  return true;
}

void RecordPool::ReleaseSpare() {
  spare_.reset();
  spareBitmap_ = {};
  staging_.reset();
  stagingLength_ = 0;
}

SlotStorage RecordPool::TakeSpare(std::vector<uint32_t>& dirty) {
  dirty = std::move(spareBitmap_);
  spareBitmap_ = {};
  return std::move(spare_);
}

SlotRef RecordPool::TryAlloc() {
  // Find the refill for the cache's last place before changing anything, so a failure leaves
  // the pool exactly as it was. The search starts above the highest cached index and skips
  // full bitmap words 32 slots at a time.
  uint32_t candidate = cache_[kCacheLength - 1] + 1;
  uint32_t refill = kNoSlot;
  while (candidate < capacity_) {
    const uint32_t word = bitmap_[candidate >> 5];
    if (word == 0xFFFFFFFFu) {
      candidate = (candidate | 31u) + 1;
      continue;
    }
    if (((word >> (candidate & 31)) & 1u) == 0) {
      refill = candidate;
      break;
    }
    ++candidate;
  }
  if (refill == kNoSlot) return kNoSlot;

  const uint32_t slot = cache_[0];
  bitmap_[slot >> 5] |= 1u << (slot & 31);
  notes_[slot] = 0;  // a note from the slot's last use never stands for a link made now
  for (uint32_t k = 0; k + 1 < kCacheLength; ++k) cache_[k] = cache_[k + 1];
  cache_[kCacheLength - 1] = refill;
  ++usedCount_;
  if (poisoning_) PoisonSlot(&storage_[slot], false);
  return slot;
}

SlotRef RecordPool::Alloc() {
  const SlotRef slot = TryAlloc();
  if (slot == kNoSlot) {
    sys::Fatal("Error", "The game ran out of timeline record slots (" + std::to_string(capacity_) +
                            " slots); the timeline is too long for this scenario.");
  }
  return slot;
}

void RecordPool::Free(SlotRef slot) {
  if (!IsUsed(slot)) return;
  bitmap_[slot >> 5] &= ~(1u << (slot & 31));
  --usedCount_;
  std::memset(static_cast<void*>(&storage_[slot]), kFillByte, kSlotSize);
  if (poisoning_) PoisonSlot(&storage_[slot], true);
  for (uint32_t k = 0; k < kCacheLength; ++k) {
    if (cache_[k] > slot) {
      for (uint32_t m = kCacheLength - 1; m > k; --m) cache_[m] = cache_[m - 1];
      cache_[k] = slot;
      return;
    }
  }
  // Above every cached index: a later refill finds it.
}

SlotRef RecordPool::AllocCopy(SlotRef source) {
  const SlotRef slot = Alloc();
  storage_[slot] = At(source);
  storage_[slot].SetNext(kNoSlot);
  return slot;
}

}  // namespace sim

// --- the pool block of a saved state

namespace sim {

namespace {

constexpr uint32_t kNoOffset = 0xFFFFFFFFu;

// The slot span for a bitmap: 32 x (last nonzero word + 1), at least 32, at most `capacity`.
uint32_t SpanFor(std::span<const uint32_t> bitmap, uint32_t capacity) {
  size_t last = 0;
  for (size_t w = bitmap.size(); w-- > 0;) {
    if (bitmap[w] != 0) {
      last = w;
      break;
    }
  }
  const uint64_t span = 32 * (uint64_t{last} + 1);
  return static_cast<uint32_t>(std::min<uint64_t>(span, capacity));
}

}  // namespace

uint32_t RecordPool::SlotSpan() const { return SpanFor(bitmap_, capacity_); }

namespace {
[[maybe_unused]] uint32_t GetLittle(const uint8_t* b) {  // machines of the other byte order only
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// A little-endian word of stored bytes.
uint32_t LittleWord(const uint8_t* b) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, b, 4);
    return word;
  } else {
    return GetLittle(b);
  }
}

// A stored used slot (64 little-endian bytes) as a version whose link is `link`, copied
// whole. A saved state's slots are written once and not read again while it is read: where
// the processor has streaming stores, each record goes past the cache in one whole line, so
// the storage's old contents are never fetched only to be overwritten. StoreFence() ends a
// series of such records.
void StoreRecord(const uint8_t* stored, uint32_t link, TimelineRecord* to) {
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    const auto* from = reinterpret_cast<const __m128i*>(stored);
    auto* into = reinterpret_cast<__m128i*>(to->words.data());
    // Word 1 of the first quarter is the link.
    const __m128i keep = _mm_set_epi32(-1, -1, 0, -1);
    const __m128i first = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(from), keep),
                                       _mm_set_epi32(0, 0, static_cast<int32_t>(link), 0));
    _mm_stream_si128(into, first);
    _mm_stream_si128(into + 1, _mm_loadu_si128(from + 1));
    _mm_stream_si128(into + 2, _mm_loadu_si128(from + 2));
    _mm_stream_si128(into + 3, _mm_loadu_si128(from + 3));
    return;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(static_cast<void*>(to), stored, RecordPool::kSlotSize);
  } else {
    for (uint32_t w = 0; w < 16; ++w) to->words[w] = GetLittle(stored + 4 * w);
  }
  to->words[1] = link;
}

// A free slot's fill bytes, stored as StoreRecord stores.
void StoreFill(TimelineRecord* to) {
#if defined(__SSE2__)
  const __m128i fill = _mm_set1_epi8(static_cast<char>(RecordPool::kFillByte));
  auto* into = reinterpret_cast<__m128i*>(to->words.data());
  for (int quarter = 0; quarter < 4; ++quarter) _mm_stream_si128(into + quarter, fill);
#else
  FillSlots(to, 1);
#endif
}

// Orders the streaming stores before it ahead of every later store.
void StoreFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

void PutLittle(uint8_t* b, uint32_t word) {
  b[0] = static_cast<uint8_t>(word);
  b[1] = static_cast<uint8_t>(word >> 8);
  b[2] = static_cast<uint8_t>(word >> 16);
  b[3] = static_cast<uint8_t>(word >> 24);
}
}  // namespace

void RecordPool::WriteHead(ByteWriter& out) const {
  out.U32(kSlotSize).U32(capacity_).U32(BitmapWordCount()).U32(kCacheLength).U32(usedCount_).U32(SlotSpan());
}

void RecordPool::WriteSlots(uint32_t first, uint32_t count, uint8_t* out) const {
  // A free slot always holds the fill bytes, so it is written as such without reading it
  // (free slots may be poisoned).
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t slot = first + k;
    uint8_t* b = out + size_t{k} * kSlotSize;
    if (!IsUsed(slot)) {
      std::memset(b, kFillByte, kSlotSize);
      PutLittle(b + 4, kNoOffset);
      continue;
    }
    const TimelineRecord& record = storage_[slot];
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(b, record.words.data(), kSlotSize);
    } else {
      for (uint32_t w = 0; w < 16; ++w) PutLittle(b + 4 * w, record.words[w]);
    }
    // The link is stored as a byte offset.
    const uint32_t link = record.words[1];
    PutLittle(b + 4, link != kNoSlot ? link * kSlotSize : kNoOffset);
  }
}

void RecordPool::WriteTail(ByteWriter& out) const {
  for (const uint32_t word : bitmap_) out.U32(word);
  for (const uint32_t cached : cache_) out.U32(cached);
}

void RecordPool::Write(ByteWriter& out) const {
  WriteHead(out);
  // Slots go out as whole 64-byte records, a run of them at a time.
  const uint32_t span = SlotSpan();
  constexpr uint32_t kRun = 64;
  uint8_t stored[kRun * kSlotSize];
  for (uint32_t first = 0; first < span; first += kRun) {
    const uint32_t count = std::min(kRun, span - first);
    WriteSlots(first, count, stored);
    out.Raw(stored, size_t{count} * kSlotSize);
  }
  WriteTail(out);
}

bool RecordPool::Parse(ByteReader& in, RecordPoolImage& image, std::string& error, const PoolSlotSource* source) {
  const uint32_t slotSize = in.U32();
  const uint32_t capacity = in.U32();
  const uint32_t wordCount = in.U32();
  const uint32_t cacheLength = in.U32();
  const uint32_t usedCount = in.U32();
  const uint32_t span = in.U32();
  if (in.Failed()) {
    error = "record pool block cut short";
    return false;
  }
  if (slotSize != kSlotSize || capacity != capacity_ || wordCount != BitmapWordCount() ||
      cacheLength != kCacheLength) {
    error = "record pool of another size (slot size " + std::to_string(slotSize) + ", capacity " +
            std::to_string(capacity) + "; this game has " + std::to_string(capacity_) + " slots)";
    return false;
  }
  if (span > capacity_) {
    error = "record pool span above its capacity";
    return false;
  }
  // The bitmap and cache come after the slots: read them first so the links can be checked
  // while the slots are taken in.
  const size_t slotBytes = size_t{span} * kSlotSize;
  // Slots in memory after the sizes are copied from where they stand.
  const bool direct = source == nullptr;
  const uint8_t* directSlots = nullptr;
  if (direct) {
    const std::span<const uint8_t> stored = in.Take(slotBytes);
    if (in.Failed()) {
      error = "record pool block cut short";
      return false;
    }
    directSlots = stored.data();
  } else if (source->available < slotBytes) {
    error = "record pool block cut short";
    return false;
  }
  RecordPoolImage staged;
  staged.bitmap.resize(wordCount);
  for (uint32_t& word : staged.bitmap) word = in.U32();
  for (uint32_t& cached : staged.cache) cached = in.U32();
  if (in.Failed()) {
    error = "record pool block cut short";
    return false;
  }
  uint32_t counted = 0;
  for (const uint32_t word : staged.bitmap) counted += static_cast<uint32_t>(std::popcount(word));
  if (counted != usedCount) {
    error = "record pool used count does not match its bitmap";
    return false;
  }
  if (capacity_ % 32 != 0 && wordCount != 0 && (staged.bitmap.back() >> (capacity_ % 32)) != 0) {
    error = "record pool bitmap marks slots past the capacity";
    return false;
  }
  if (span != SpanFor(staged.bitmap, capacity_)) {
    error = "record pool span does not match its bitmap";
    return false;
  }
  staged.usedCount = usedCount;
  // The cache lists free slots in ascending order. A pool of fewer than six slots keeps the
  // numbers it started with, which lie past its end and are never handed out.
  for (uint32_t k = 0; k < kCacheLength; ++k) {
    const uint32_t cached = staged.cache[k];
    const bool ordered = k == 0 || staged.cache[k - 1] < cached;
    const bool free = cached < capacity_ ? ((staged.bitmap[cached >> 5] >> (cached & 31)) & 1u) == 0
                                         : capacity_ < kCacheLength;
    if (!ordered || !free) {
      error = "record pool free cache names a used or impossible slot";
      return false;
    }
  }

  // The slots, a run at a time, into the storage the image will hand to the pool: each run
  // is read into a small staging buffer that stays in the cache, then every record is checked
  // and copied out whole in one pass, used ones with their links as slot numbers (each
  // checked), free ones as the fill bytes, in streaming stores (StoreRecord). The spare
  // storage is taken when there is one; otherwise fresh storage is allocated.
  std::vector<uint32_t> dirty;
  staged.slots = TakeSpare(dirty);
  const bool fresh = !staged.slots;
  if (fresh) staged.slots = AllocateSlots(capacity_);
  constexpr uint32_t kRun = 8192;  // 512 KiB: read, checked and copied while in the cache
  const uint32_t runLength = std::min(kRun, span);
  try {
    if (!staged.slots) throw std::bad_alloc();
    if (!direct && span > 0 && (!staging_ || stagingLength_ < runLength)) {
      staging_.reset();
      stagingLength_ = 0;
      staging_ = AllocateSlots(runLength);
      if (!staging_) throw std::bad_alloc();
      stagingLength_ = runLength;
    }
    staged.linked.assign(std::max(wordCount, 1u), 0u);  // one word at least: the last run is written back
  } catch (const std::bad_alloc&) {
    if (!fresh) {
      spare_ = std::move(staged.slots);
      spareBitmap_ = std::move(dirty);
    }
    error = "not enough memory to read the record pool";
    return false;
  }
  // A failure from here on hands taken spare storage back, every slot below `written` (read
  // from the file, checked or not) counted among those that may hold anything but the fill
  // bytes; fresh storage is dropped.
  const auto giveBack = [&](uint32_t written) {
    if (fresh) return;
    std::fill(dirty.begin(), dirty.begin() + (written + 31) / 32, ~0u);
    spare_ = std::move(staged.slots);
    spareBitmap_ = std::move(dirty);
  };
  staged.span = span;
  TimelineRecord* const slots = staged.slots.get();
  const uint32_t* const usedBits = staged.bitmap.data();
  uint32_t* const linkedBits = staged.linked.data();
  uint32_t twice = 0;  // nonzero once some slot has two links to it
  uint32_t runWord = 0;
  uint32_t runBits = 0;
  for (uint32_t first = 0; first < span; first += kRun) {
    const uint32_t count = std::min(kRun, span - first);
    const uint8_t* stored = nullptr;
    if (direct) {
      stored = directSlots + size_t{first} * kSlotSize;
    } else {
      stored = reinterpret_cast<const uint8_t*>(staging_.get());
      if (!source->read(first, count, reinterpret_cast<uint8_t*>(staging_.get()))) {
        StoreFence();
        error = "record pool block cut short";
        giveBack(first + count);
        return false;
      }
    }
    for (uint32_t slot = first; slot < first + count; ++slot, stored += kSlotSize) {
      TimelineRecord* const record = slots + slot;
      if (((usedBits[slot >> 5] >> (slot & 31)) & 1u) == 0) {
        StoreFill(record);
        continue;
      }
      // The link is stored as a byte offset; none is the same word in both forms.
      const uint32_t offset = LittleWord(stored + 4);
      if (offset == kNoOffset) {
        StoreRecord(stored, kNoSlot, record);
        continue;
      }
      const uint32_t target = offset / kSlotSize;
      if (offset % kSlotSize != 0 || target >= span || ((usedBits[target >> 5] >> (target & 31)) & 1u) == 0) {
        StoreFence();
        error = "version in slot " + std::to_string(slot) + " links outside the used slots (offset " +
                std::to_string(offset) + ")";
        giveBack(first + count);
        return false;
      }
      StoreRecord(stored, target, record);
      // Targets in the same bitmap word as the last are gathered in a register (chains tend
      // to run through neighbouring slots), so the bitmap is not written slot after slot.
      const uint32_t word = target >> 5;
      const uint32_t bit = 1u << (target & 31);
      if (word != runWord) {
        twice |= linkedBits[runWord] & runBits;
        linkedBits[runWord] |= runBits;
        runWord = word;
        runBits = 0;
      }
      twice |= runBits & bit;
      runBits |= bit;
    }
  }
  StoreFence();
  twice |= linkedBits[runWord] & runBits;
  linkedBits[runWord] |= runBits;
  staged.linkedOnce = twice == 0;
  // Past the span every slot is free: fresh storage is filled whole, the spare only where it
  // held versions.
  if (fresh) {
    FillSlots(slots + span, capacity_ - span);
  } else {
    for (uint32_t slot = span; slot < capacity_;) {
      const uint32_t word = dirty[slot >> 5] >> (slot & 31);
      if (word == 0) {
        slot = (slot | 31u) + 1;
        continue;
      }
      if (word & 1u) FillSlots(slots + slot, 1);
      ++slot;
    }
  }
  image = std::move(staged);
  return true;
}

bool RecordPoolImage::ChainsAreSound(std::span<const SlotRef> heads, std::string& error) {
  // Where no used slot has two links to it, a head that names a used slot nothing links to
  // starts a chain that ends and shares nothing: a loop or a shared version needs a second
  // link into some slot.
  bool quick = linkedOnce;
  for (size_t object = 0; quick && object < heads.size(); ++object) {
    const SlotRef head = heads[object];
    if (head == kNoSlot) continue;
    if (!IsUsed(head)) {
      quick = false;
      break;
    }
    uint32_t& mark = linked[head >> 5];
    const uint32_t bit = 1u << (head & 31);
    quick = (mark & bit) == 0;
    mark |= bit;
  }
  linked = {};
  if (quick) return true;
  // Otherwise the chains are walked (slots no chain reaches may link anywhere among the
  // used ones).
  std::vector<uint8_t> seen(span, 0);
  for (size_t object = 0; object < heads.size(); ++object) {
    for (SlotRef at = heads[object]; at != kNoSlot; at = NextOf(at)) {
      if (!IsUsed(at)) {
        error = "chain of object " + std::to_string(object) + " names a slot not in use";
        return false;
      }
      if (seen[at] != 0) {
        error = "chain of object " + std::to_string(object) + " loops or shares a version with another chain";
        return false;
      }
      seen[at] = 1;
    }
  }
  return true;
}

void RecordPool::Adopt(RecordPoolImage&& image) {
  assert(image.span <= capacity_ && image.bitmap.size() == bitmap_.size() && image.slots);
  // The storage in use becomes the spare, unpoisoned, with its bitmap telling which slots
  // hold versions.
  const bool poisoning = poisoning_;
  if (poisoning) SetPoisoning(false);
  spare_ = std::move(storage_);
  spareBitmap_ = std::move(bitmap_);
  storage_ = std::move(image.slots);
  bitmap_ = std::move(image.bitmap);
  cache_ = image.cache;
  usedCount_ = image.usedCount;
  image = RecordPoolImage{};
  // The versions read replace every chain: no note of the old ones holds.
  std::memset(notes_.get(), 0, size_t{notedEnd_} * sizeof(uint64_t));
  notedEnd_ = 0;
  if (poisoning) SetPoisoning(true);
}

bool RecordPool::Read(ByteReader& in, std::string& error) {
  RecordPoolImage image;
  if (!Parse(in, image, error)) return false;
  Adopt(std::move(image));
  return true;
}

}  // namespace sim
