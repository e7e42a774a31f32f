// The fixed pool of 64-byte version slots that every timeline chain is built from.
//
// A used bitmap marks the slots in use; a cache of the six lowest free slot numbers, in
// ascending order, keeps allocation constant-time and low in the storage. The game creates
// one pool, sized from its scenario, and keeps it for the whole game.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/TimelineRecord.h"

namespace sim {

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
  // Raw storage, in use or not (for the saved-state writer; not while free slots are poisoned).
  std::span<const TimelineRecord> Storage() const { return storage_; }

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
