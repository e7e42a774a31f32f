// Frame limiter.
#include "platform/startup/FrameLimiter.h"

std::optional<uint32_t> FrameLimiterStep(uint32_t& lastFrameMs, double& smoothedFrameRate, uint32_t& sleepCounter,
                                         uint32_t nowMs, float targetFrameRate) {
  // Compared as signed values: a clock that crossed 2^31 since the last frame gives no sample.
  double sample = smoothedFrameRate;
  // Example: last 1000, now 1020 gives 20 ms and a sample of 50; equal times keep the old rate as
  // the sample.
  if (static_cast<int32_t>(nowMs) > static_cast<int32_t>(lastFrameMs))
    sample = 1000.0 / static_cast<double>(static_cast<uint32_t>(nowMs - lastFrameMs));
  // Old 60, sample 50: 0.731239 × 60 + 0.268761 × 50 ≈ 57.31.
  smoothedFrameRate = kFrameRateKeep * smoothedFrameRate + kFrameRateTake * sample;
  lastFrameMs = nowMs;
  std::optional<uint32_t> sleep;
  if (targetFrameRate > 0.0f) {
    if (smoothedFrameRate > targetFrameRate)
      ++sleepCounter;
    else if (sleepCounter != 0)
      --sleepCounter;
    // A counter of 9 sleeps 2 ms; 1 to 3 sleep 0 ms.
    if (sleepCounter != 0) sleep = sleepCounter / 4;
  }
  // Keeps the smoothed rate above zero.
  if (smoothedFrameRate == 0.0) smoothedFrameRate = 0.000001;
  return sleep;
}
