/*
 * Monotonic millisecond readings, truncated to 32 bits, and sleeps on the same clock.
 */
#include "sys/Clock.h"

#include <cerrno>
#include <ctime>

namespace sys {

uint32_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
  timespec request{};
  request.tv_sec = ms / 1000u;
  request.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
  // On EINTR the unslept remainder is written back into request, so each retry sleeps only what is
  // left.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &request) == EINTR) {
  }
}

}  // namespace sys
