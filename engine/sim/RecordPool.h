// The fixed pool of 64-byte version slots that every timeline chain is built from.
//
// A used bitmap marks the slots in use; a cache of the six lowest free slot numbers, in
// ascending order, keeps allocation constant-time and low in the storage. The game creates
// one pool, sized from its scenario, and keeps it for the whole game.
#pragma once
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/TimelineRecord.h"

class ByteReader;
class ByteWriter;

namespace sim {

// Slot storage: allocated without being written, so its pages come in as they are first used.
using SlotStorage = std::unique_ptr<TimelineRecord[]>;

// Where the slots of a pool block come from: `read` fills `count` slots from `first` on,
// as stored (count x 64 bytes), into `out`; `available` is how many bytes of slots there are.
struct PoolSlotSource {
  size_t available = 0;
  std::function<bool(uint32_t first, uint32_t count, uint8_t* out)> read;
};

// A pool block read from a saved state and checked, not yet in use: its slots already in
// the pool's form (links as slot numbers, free slots filled) in storage of the pool's
// capacity that adopting swaps in, the bitmap and the free cache.
struct RecordPoolImage {
  SlotStorage slots;
  uint32_t span = 0;
  std::vector<uint32_t> bitmap;
  std::array<uint32_t, 6> cache{};
  uint32_t usedCount = 0;
  // Slots some used slot links to; `linkedOnce` while no slot has two such links.
  std::vector<uint32_t> linked;
  bool linkedOnce = true;

  // Every used slot lies below the span (the bitmap holds no bit past it).
  bool IsUsed(SlotRef slot) const {
    return slot < span && ((bitmap[slot >> 5] >> (slot & 31)) & 1u) != 0;
  }
  // The slot a used slot links to, or kNoSlot.
  SlotRef NextOf(SlotRef slot) const { return slots[slot].words[1]; }
  // Every chain from `heads` ends within the used slots and no version is on two chains or
  // twice on one. Where every used slot has at most one link to it, heads included, that
  // holds without walking; otherwise the chains are walked.
  bool ChainsAreSound(std::span<const SlotRef> heads, std::string& error);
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

  // --- the ticks of linked versions
  // Walks along a chain compare the tick of the version a slot links to with a tick; that
  // version lies wherever it was allocated (a unit's repeats sit apart from its written
  // versions), so reading it costs a cache miss per step. Each slot keeps a note beside the
  // pool (8 bytes a slot, an eighth of the pool's size): the link it had and that version's
  // tick, taken when the link was made. A note whose link is not the slot's link is out of
  // date and never used, so a link changed without a note costs only the read. A linked
  // version's tick never changes in place: versions are stamped before they are linked, and
  // only chain heads, which nothing links to, are rewritten where they are. A slot handed out
  // again and a pool read from a block start without notes.
  //
  // The tick of the version `slot` links to (its link must not be kNoSlot).
  uint32_t NextTick(SlotRef slot) const {
    const SlotRef next = At(slot).Next();
    const uint64_t note = notes_[slot];
    if (static_cast<uint32_t>(note) == next + 1u) return static_cast<uint32_t>(note >> 32);
    return At(next).Tick();
  }
  // Takes the note of a slot in use after its link, or the tick of the version it links to,
  // changed.
  void NoteLink(SlotRef slot) {
    const SlotRef next = At(slot).Next();
    notes_[slot] = next == kNoSlot ? 0 : (uint64_t{At(next).Tick()} << 32) | (next + 1u);
    notedEnd_ = std::max(notedEnd_, slot + 1);
  }
  // Gives `slot` the note of `from`, which links where `slot` now links (a version linked in
  // behind `from`, or `from` unlinked from behind `slot`), without reading the version both
  // link to; where the note of `from` is out of date, the version is read.
  void TakeNote(SlotRef slot, SlotRef from) {
    const SlotRef next = At(slot).Next();
    const uint64_t note = notes_[from];
    if (next != kNoSlot && static_cast<uint32_t>(note) == next + 1u) {
      notes_[slot] = note;
      notedEnd_ = std::max(notedEnd_, slot + 1);
    } else {
      NoteLink(slot);
    }
  }
  // Asks for the note of a slot ahead of its use (walks over many objects).
  void PrefetchNote(SlotRef slot) const { __builtin_prefetch(&notes_[slot]); }
  // True when every note in date holds the tick its link's version has (tests).
  bool NotesAgree(std::string& error) const;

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
  std::span<const TimelineRecord> Storage() const { return {storage_.get(), capacity_}; }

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
  // of a used slot must be none or a multiple of 64 naming a used slot. The slots come from
  // `in` after the sizes, or from `source` when given (then `in` goes on at the bitmap),
  // which reads them a run at a time into a small staging buffer. Each record is checked and
  // copied whole, once, into the image's storage (the pool's spare when it has one). The
  // pool's contents are not touched; false with a text on the first fault.
  bool Parse(ByteReader& in, RecordPoolImage& image, std::string& error, const PoolSlotSource* source = nullptr);
  // Takes a checked image over as the pool's contents; the storage it replaces becomes the
  // pool's spare, which the next Parse reads into.
  void Adopt(RecordPoolImage&& image);
  // Parse and, when it succeeds, Adopt.
  bool Read(ByteReader& in, std::string& error);
  // Frees the spare storage and the staging buffer (a game that reads one saved state keeps
  // no second copy).
  void ReleaseSpare();
  bool HasSpare() const { return spare_ != nullptr; }

  // In builds with AddressSanitizer: while on, every free slot is poisoned, so any read or
  // write of a freed version stops the program (tests of long games turn it on). Elsewhere
  // it only records the setting.
  void SetPoisoning(bool on);
  bool Poisoning() const { return poisoning_; }

 private:
  void CheckInUse([[maybe_unused]] SlotRef slot) const;

  // The storage a block is staged in, with the slots in use when it was the pool's storage
  // (every other slot of it holds the fill bytes). Never poisoned.
  SlotStorage TakeSpare(std::vector<uint32_t>& dirty);

  SlotStorage storage_;
  std::vector<uint32_t> bitmap_;
  // Per slot: (tick of the linked version << 32) | (link + 1); 0 for no note. Zeroed pages
  // from the system, so the slots never used cost nothing. Notes below notedEnd_ may be set.
  std::unique_ptr<uint64_t[], void (*)(uint64_t*)> notes_{nullptr, [](uint64_t* p) { std::free(p); }};
  uint32_t notedEnd_ = 0;
  SlotStorage spare_;
  std::vector<uint32_t> spareBitmap_;
  // Where a run of slots read from a file waits to be checked and copied into the storage;
  // kept with the spare.
  SlotStorage staging_;
  uint32_t stagingLength_ = 0;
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
