// The players' running totals and the history graph: sample indexes, merging an updater's
// running entry into a history sample, the resource value added each tick, the graph bytes
// of an update message, and one sample as a saved state stores it.
#pragma once
#include <cstdint>

#include "sim/PlayerHistory.h"

class ByteReader;
class ByteWriter;

namespace sim {

// The sample that tick t falls in: (t x 160 / period) mod 160, computed wide; 0 for a
// period of 0.
uint32_t SampleIndex(uint32_t tick, uint32_t period);
// True when tick t opens a new sample: (t x 160) mod period < 160, computed wide.
bool OpensSample(uint32_t tick, uint32_t period);

// Raises f0, f1, f3, f4, f5, f6 and f7 of the sample to the entry's values where those are
// larger (setting the changed byte); with `followed`, f2 to the entry's f1 as well.
void MergeSample(HistorySample& sample, const HistorySample& entry, bool followed);

// The value a player's resources add to f5 each tick: the fourth root of
// (max(0, power) + 1)(materials + 1)(rare + 1)(reserve + 1) - 1, truncated. The product is
// taken in floating point: the four fields together hold up to 70 bits.
int32_t ResourceValue(int64_t power, int64_t materials, int64_t rareMaterials, int64_t reserveSoldiers);

// Appends one player's graph for `tick` to an update message: the sample index, the count
// of samples sent, then each sample (with its index byte unless all 160 are sent) as two
// 16-bit words of 5-bit values. Needs the whole graph's room in `out`: when it does not fit,
// nothing is written, no changed byte is cleared, and the result is false.
bool AppendGraph(PlayerHistory& history, uint32_t tick, ByteWriter& out, uint32_t period);

// One sample as a saved state stores it: eight u32 in the order f0, f1, f2, f3, f6, f5, f4, f7.
struct PlayerResources {
  static bool Read(ByteReader& in, HistorySample& sample);
  static void Write(ByteWriter& out, const HistorySample& sample);
};

}  // namespace sim
