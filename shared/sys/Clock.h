// Monotonic millisecond clock and sleeping.
#pragma once
#include <cstdint>

namespace sys {

// Milliseconds since an arbitrary start, wrapping at 2^32 like a multimedia timer.
// Compare two readings only by their unsigned difference (later - earlier).
uint32_t MonotonicMs();

// True when `later` is at or after `earlier` on the wrapping clock (within half its range).
inline bool NotBefore(uint32_t later, uint32_t earlier) {
  return static_cast<uint32_t>(later - earlier) < 0x80000000u;
}

// Sleeps at least `ms` milliseconds (continues after signal interruptions).
void SleepMs(uint32_t ms);

}  // namespace sys
