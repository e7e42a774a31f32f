// The record pool: bitmap allocation with a cache of the six lowest free slots.
#include "sim/RecordPool.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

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

bool RecordPool::Init(uint32_t capacity) {
  SetPoisoning(false);
  storage_.clear();
  bitmap_.clear();
  capacity_ = 0;
  usedCount_ = 0;
  for (uint32_t k = 0; k < kCacheLength; ++k) cache_[k] = k;
  if (capacity > kMaxCapacity) return false;
  try {
    storage_.resize(capacity);
    bitmap_.assign((capacity + 31) / 32, 0u);
  } catch (const std::bad_alloc&) {
    storage_ = {};
    bitmap_ = {};
    return false;
  }
  if (capacity != 0) std::memset(static_cast<void*>(storage_.data()), kFillByte, size_t{capacity} * kSlotSize);
  capacity_ = capacity;
  return true;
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
