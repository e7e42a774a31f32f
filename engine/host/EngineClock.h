// The engine's game clock: turns wall-clock milliseconds into clock ticks at the clock rate
// times the time rate, excludes pauses, and decides per main-loop pass whether the present
// advances one tick or the loop sleeps (half a tick when idle, a full tick while paused).
#pragma once
#include <cstdint>
#include <functional>

class EngineClock {
 public:
  using MillisecondClock = std::function<uint32_t()>;  // wrapping at 2^32
  using SleepFunction = std::function<void(uint32_t ms)>;

  // Sleep of a pass while the time rate is 0: no tick can become due, but the loop still
  // polls its clients.
  static constexpr uint32_t kStoppedClockSleepMs = 10;
  // The longest sleep of a pass: a very slow clock (a tiny time rate from a client or a
  // script) still polls its clients at least once a second instead of sleeping for hours.
  static constexpr uint32_t kLongestSleepMs = 1000;

  // Defaults: the system's monotonic milliseconds and sleep.
  EngineClock();
  EngineClock(MillisecondClock now, SleepFunction sleep);

  // --- Fields (the clock base before Start holds the elapsed game time to resume from) ---
  uint32_t clockBase = 0;
  uint32_t lastRebase = 0;  // elapsed ms at the last time-rate change
  uint32_t baseTicks = 0;   // clock ticks at the last rebase
  bool paused = false;
  uint32_t pauseStart = 0;
  int32_t clockRate = 0;    // ticks per second at time rate 1
  uint32_t presentTick = 0;

  float TimeRate() const { return timeRate_; }
  // Sets the starting time rate; false (and unchanged) unless finite and at or above 0.
  bool SetTimeRate(double rate);

  // e: game milliseconds since the clock's start, pauses excluded (frozen while paused).
  uint32_t Elapsed() const;
  // K: base ticks + (e - last rebase) x clock rate x time rate / 1000, truncated; the
  // product is wide, so hours of play do not wrap it.
  uint32_t ClockTick() const;
  // r = clock rate x time rate, and its whole-millisecond period 1000 / r (0 when r is
  // above 1000 or when the clock stands still).
  double TickRate() const;
  uint32_t TickPeriod() const;

  // Rebases at the present elapsed time and takes the new time rate, so the clock tick goes
  // on from where it is. False (nothing changed) for a rate or multiplier that is not finite
  // or below 0.
  bool UpdateClock(double newTimeRate, double multiplier = 1.0);

  // Once, after loading: present tick from the resumed elapsed time, then the clock base
  // becomes the millisecond clock minus that elapsed time, and the clock ticks on from that
  // present at the time rate in force.
  void Start();
  // Pause freezes e (a second Pause changes nothing); Unpause moves the base forward by the
  // pause's length.
  void Pause();
  void Unpause();

  // The clock part of one main-loop pass: the due count d (0 or 1; the present moves at most
  // one tick per pass and never past the clock tick), sleeping when nothing is due.
  uint32_t Pass();
  // How long a pass with no tick due sleeps: at least 1 ms, never above kLongestSleepMs.
  uint32_t IdleSleepMs() const;

  uint32_t Now() const { return now_(); }

 private:
  MillisecondClock now_;
  SleepFunction sleep_;
  float timeRate_ = 1.0f;
};

// The player information period: 1000 / rate ms, truncated; a rate that is not above 0 (or
// not finite) gives one second rather than a division by zero.
uint32_t PlayerInformationPeriodMs(double rate);

// The history graph splits the timeline's period into 160 samples. A sample begins at tick t
// when (t x 160 + 160) mod period < 160, and t lies in sample (t x 160 / period) mod 160.
// Products are 64-bit (ticks reach 2^28); a period of 0 has no samples (false, 0).
bool HistorySampleBegins(uint32_t tick, uint32_t period);
uint32_t HistorySampleIndex(uint32_t tick, uint32_t period);
