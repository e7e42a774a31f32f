// A player's history of 160 samples over the timeline, drawn as a small graph by the clients.
// The world holds one per player plus one for the world; the updaters fill them.
#pragma once
#include <array>
#include <cstdint>

namespace sim {

// One sample (and one updater running entry): eight counters and a changed byte. f5 is a sum
// and f7 the count of values added to it.
struct HistorySample {
  std::array<int32_t, 8> f{};
  uint8_t changed = 1;
};

struct PlayerHistory {
  static constexpr uint32_t kSampleCount = 160;

  std::array<HistorySample, kSampleCount> samples{};
  // Maxima A to E of the last graph sent; -1 before the first.
  std::array<int32_t, 5> sentMaxima{-1, -1, -1, -1, -1};

  // Zeroes every sample, marks each changed, forgets the sent maxima.
  void Init() {
    for (HistorySample& s : samples) s = HistorySample{};
    sentMaxima.fill(-1);
  }
};

}  // namespace sim
