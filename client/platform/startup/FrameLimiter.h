// The frame-rate cap: a smoothed frame rate and a sleep that grows by 1 ms every four frames
// above the cap and shrinks below it.
#pragma once
#include <cstdint>
#include <optional>

// Smoothing weights of the old value and the new sample (exact as written; they sum to 1).
inline constexpr double kFrameRateKeep = 0.731239;
inline constexpr double kFrameRateTake = 0.268761;

// One frame of the limiter over the interface root's three fields. `nowMs` is the wrapping
// millisecond clock; `targetFrameRate` 0 (or NaN, or below) means no cap. The sleep the
// frame takes (0 still yields the processor), none when it takes none.
std::optional<uint32_t> FrameLimiterStep(uint32_t& lastFrameMs, double& smoothedFrameRate, uint32_t& sleepCounter,
                                         uint32_t nowMs, float targetFrameRate);
