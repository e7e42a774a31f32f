// The fixed pool of 64-byte version slots that every timeline chain is built from.
//
// A used bitmap marks the slots in use; a cache of the six lowest free slot numbers, in
// ascending order, keeps allocation constant-time and low in the storage. The game creates
// one pool, sized from its scenario, and keeps it for the whole game.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/TimelineRecord.h"

class ByteReader;
class ByteWriter;

namespace sim {

// A pool block read from a saved state and checked, not yet in use: the slots up to the
// stored span as stored (links as byte offsets; they stay in the reader's bytes, which must
// outlive the image, so a load copies them only once, into the pool), the bitmap and the
// free cache.
struct RecordPoolImage {
  std::span<const uint8_t> stored;
  uint32_t span = 0;
  std::vector<uint32_t> bitmap;
  std::array<uint32_t, 6> cache{};
  uint32_t usedCount = 0;

  // Every used slot lies below the span (the bitmap holds no bit past it).
  bool IsUsed(SlotRef slot) const {
    return slot < span && ((bitmap[slot >> 5] >> (slot & 31)) & 1u) != 0;
  }
  // The slot a used slot's stored link names, or kNoSlot.
  SlotRef NextOf(SlotRef slot) const {
    const uint8_t* b = stored.data() + size_t{slot} * 64 + 4;
    const uint32_t offset = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return offset == 0xFFFFFFFFu ? kNoSlot : offset / 64;
  }
  bool ChainsAreSound(std::span<const SlotRef> heads, std::string& error) const;
};

class RecordPool {
 public:
  static constexpr uint32_t kSlotSize = 64;
  static constexpr uint32_t kCacheLength = 6;
  // Slot byte offsets must fit in 32 bits below 0xFFFFFFFF (saved states store them).
  static constexpr uint32_t kMaxCapacity = (1u << 26) - 1;
  // The byte that fills fresh storage and every freed slot.
  static constexpr uint8_t kFillByte = 0xEF;

  // Capacity for a timeline: 250 versions per tick of its period, saturated to kMaxCapacity
  // (negative, NaN or huge settings never wrap into a small or random pool).
  static uint32_t CapacityFor(double timelineSeconds, double tickRate);

  RecordPool() = default;
  ~RecordPool();
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;

  // Sets the pool up empty with `capacity` slots filled with kFillByte. False (and an empty
  // pool) when the capacity is above kMaxCapacity or the memory cannot be had.
  bool Init(uint32_t capacity);

  // A free slot, or kNoSlot when the pool has none to give. A failed call changes nothing:
  // bitmap, cache and used count stay exactly as they were. The slot's bytes are left as they
  // were (fill bytes). Allocation fails once no free slot lies above the highest cached one,
  // so the last few free slots are never handed out.
  SlotRef TryAlloc();

  // A free slot; running out ends the game through sys::Fatal (the simulation cannot go on
  // without one). This is the only exhaustion path of the simulation.
  SlotRef Alloc();

  // Returns a slot. Slots outside the pool or not in use are ignored. The slot is refilled
  // with kFillByte, so a stale reference reads a version of an unknown kind with an invalid
  // link instead of plausible old data.
  void Free(SlotRef slot);

  // Takes a slot and copies `source` into it with its link cleared.
  SlotRef AllocCopy(SlotRef source);

  TimelineRecord& At(SlotRef slot) {
    CheckInUse(slot);
    return storage_[slot];
  }
  const TimelineRecord& At(SlotRef slot) const {
    CheckInUse(slot);
    return storage_[slot];
  }
  // The version of a slot, or null for kNoSlot.
  TimelineRecord* Find(SlotRef slot) { return slot == kNoSlot ? nullptr : &At(slot); }
  const TimelineRecord* Find(SlotRef slot) const { return slot == kNoSlot ? nullptr : &At(slot); }

  bool IsUsed(SlotRef slot) const {
    return slot < capacity_ && ((bitmap_[slot >> 5] >> (slot & 31)) & 1u) != 0;
  }
  uint32_t Capacity() const { return capacity_; }
  uint32_t UsedCount() const { return usedCount_; }
  uint32_t BitmapWordCount() const { return static_cast<uint32_t>(bitmap_.size()); }
  std::span<const uint32_t> Bitmap() const { return bitmap_; }
  const std::array<uint32_t, kCacheLength>& FreeCache() const { return cache_; }
  // Raw storage, in use or not (not to be read at free slots while they are poisoned).
  std::span<const TimelineRecord> Storage() const { return storage_; }

  // --- the pool block of a saved state
  // Slots stored: 32 x (index of the last nonzero bitmap word + 1), at least 32, never more
  // than the capacity.
  uint32_t SlotSpan() const;
  // Slot size, capacity, bitmap word count, cache length, used count, the slot span, the
  // slots up to the span with each link written as a byte offset (slot x 64, 0xFFFFFFFF for
  // none; free slots store none), the bitmap and the free cache.
  void Write(ByteWriter& out) const;
  // The block in three parts, for writers that stream it: the six sizes; slots [first,
  // first + count) as stored (count x 64 bytes into `out`); the bitmap and the free cache.
  void WriteHead(ByteWriter& out) const;
  void WriteSlots(uint32_t first, uint32_t count, uint8_t* out) const;
  void WriteTail(ByteWriter& out) const;
  // Reads and checks a pool block against this pool: the four sizes must be this pool's; the
  // used count must match the bitmap, which holds no bit past the capacity; the span must be
  // the one the bitmap gives; the cache must hold free slots in ascending order; every link
  // of a used slot must be none or a multiple of 64 naming a used slot. The pool is not
  // touched; false with a text on the first fault.
  bool Parse(ByteReader& in, RecordPoolImage& image, std::string& error) const;
  // Takes a checked image over as the pool's contents.
  void Adopt(RecordPoolImage&& image);
  // Parse and, when it succeeds, Adopt.
  bool Read(ByteReader& in, std::string& error);

  // In builds with AddressSanitizer: while on, every free slot is poisoned, so any read or
  // write of a freed version stops the program (tests of long games turn it on). Elsewhere
  // it only records the setting.
  void SetPoisoning(bool on);
  bool Poisoning() const { return poisoning_; }

 private:
  void CheckInUse([[maybe_unused]] SlotRef slot) const;

  std::vector<TimelineRecord> storage_;
  std::vector<uint32_t> bitmap_;
  std::array<uint32_t, kCacheLength> cache_{};
  uint32_t capacity_ = 0;
  uint32_t usedCount_ = 0;
  bool poisoning_ = false;
};

inline void RecordPool::CheckInUse([[maybe_unused]] SlotRef slot) const {
#ifndef NDEBUG
  // A reference to a freed slot is a use after free of a version: stop at once in checked builds.
  assert(IsUsed(slot) && "reference to a slot that is not in use");
#endif
}

}  // namespace sim
