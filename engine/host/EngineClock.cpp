// EngineClock: elapsed game time, clock ticks, rebasing, pauses and the pass's sleep.
#include "host/EngineClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sys/Clock.h"

namespace {

bool ValidRate(double rate) { return std::isfinite(rate) && rate >= 0.0; }

// Truncates toward zero into 0..2^32-1; NaN gives 0.
uint32_t SaturatedU32(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

}  // namespace

EngineClock::EngineClock() : EngineClock(sys::MonotonicMs, sys::SleepMs) {}

EngineClock::EngineClock(MillisecondClock now, SleepFunction sleep) : now_(std::move(now)), sleep_(std::move(sleep)) {}

bool EngineClock::SetTimeRate(double rate) {
  if (!ValidRate(rate)) return false;
  timeRate_ = static_cast<float>(rate);
  return true;
}

uint32_t EngineClock::Elapsed() const { return (paused ? pauseStart : Now()) - clockBase; }

uint32_t EngineClock::ClockTick() const {
  uint32_t sinceRebase = Elapsed() - lastRebase;
  int64_t rate = clockRate > 0 ? clockRate : 0;
  double ticks = static_cast<double>(static_cast<uint64_t>(sinceRebase) * static_cast<uint64_t>(rate)) *
                 static_cast<double>(timeRate_) / 1000.0;
  return baseTicks + SaturatedU32(ticks);
}

double EngineClock::TickRate() const {
  return static_cast<double>(clockRate > 0 ? clockRate : 0) * static_cast<double>(timeRate_);
}

uint32_t EngineClock::TickPeriod() const {
  double rate = TickRate();
  if (!(rate > 0.0)) return 0;
  return SaturatedU32(1000.0 / rate);
}

bool EngineClock::UpdateClock(double newTimeRate, double multiplier) {
  if (!ValidRate(newTimeRate) || !ValidRate(multiplier)) return false;
  uint32_t elapsed = Elapsed();
  uint32_t sinceRebase = elapsed - lastRebase;
  int64_t rate = clockRate > 0 ? clockRate : 0;
  double ticks = static_cast<double>(static_cast<uint64_t>(sinceRebase) * static_cast<uint64_t>(rate)) * multiplier *
                 static_cast<double>(timeRate_) / 1000.0;
  baseTicks += SaturatedU32(ticks);
  lastRebase = elapsed;
  timeRate_ = static_cast<float>(newTimeRate);
  return true;
}

void EngineClock::Start() {
  uint64_t rate = clockRate > 0 ? static_cast<uint64_t>(clockRate) : 0;
  const uint32_t resumed = clockBase;
  presentTick = static_cast<uint32_t>(rate * clockBase / 1000);
  clockBase = Now() - clockBase;
  // The clock goes on from that present at the time rate in force. Counted at that rate from
  // the game's start instead, a resumed game's clock would stand ahead of its present (at a
  // rate above 1), which then ran on by itself while the game waits for its players.
  baseTicks = presentTick;
  lastRebase = resumed;
}

void EngineClock::Pause() {
  if (paused) return;
  paused = true;
  pauseStart = Now();
}

void EngineClock::Unpause() {
  if (!paused) return;
  paused = false;
  clockBase += Now() - pauseStart;
}

uint32_t EngineClock::IdleSleepMs() const {
  double rate = TickRate();
  if (!(rate > 0.0)) return kStoppedClockSleepMs;
  if (paused) return TickPeriod() > 0 ? std::min(TickPeriod(), kLongestSleepMs) : 1;
  // Half a tick, but at least a millisecond: a clock this fast (half a tick under 1 ms) moves
  // only when the millisecond clock does, so a pass before then finds nothing due either, and
  // not sleeping would spin a core between the clock's steps.
  return std::clamp<uint32_t>(SaturatedU32(500.0 / rate), 1, kLongestSleepMs);
}

uint32_t EngineClock::Pass() {
  // The present follows the clock: it moves a tick only while the clock tick is past it (the
  // difference read as signed). Moving it on every pass whenever the clock is faster than a
  // tick per ms would let it run as fast as the passes go, ahead of the clock, and it would
  // then keep racing even after the time rate is set back to normal.
  const uint32_t due = ClockTick() - presentTick;
  if (due == 0 || due > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    uint32_t sleepMs = IdleSleepMs();
    if (sleepMs > 0) sleep_(sleepMs);
    return 0;
  }
  ++presentTick;
  return 1;
}

uint32_t PlayerInformationPeriodMs(double rate) {
  if (!std::isfinite(rate) || rate <= 0.0) return 1000;
  return SaturatedU32(1000.0 / rate);
}

bool HistorySampleBegins(uint32_t tick, uint32_t period) {
  if (period == 0) return false;
  return (static_cast<uint64_t>(tick) * 160 + 160) % period < 160;
}

uint32_t HistorySampleIndex(uint32_t tick, uint32_t period) {
  if (period == 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(tick) * 160 / period % 160);
}
