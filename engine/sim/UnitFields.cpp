// The objective queue of a unit version and the paired global settings.
#include "sim/UnitFields.h"

#include <algorithm>

namespace sim {
namespace unit {

uint32_t QueueLength(const TimelineRecord& v) {
  return std::min(queue_length.Bits(v), kQueueCapacity);
}

QueuedObjective QueueEntry(const TimelineRecord& v, uint32_t index) {
  // Indexes past the capacity read as an empty entry (code 0, parameter 0, flag off).
  if (index >= kQueueCapacity) return {};
  return {kQueueCode[index].Bits(v), kQueueParam[index].Bits(v), kQueueTake[index].Bits(v) != 0};
}

static void WriteEntry(TimelineRecord& v, uint32_t index, const QueuedObjective& entry) {
  kQueueCode[index].Write(v, entry.code);
  kQueueParam[index].Write(v, entry.parameter);
  // Write saturates, so a code over 63 is stored as 63 and a parameter over 29 bits as the largest
  // 29-bit value.
  kQueueTake[index].Write(v, entry.takeParameter ? 1 : 0);
}

bool PushObjective(TimelineRecord& v, const QueuedObjective& entry) {
  const uint32_t length = QueueLength(v);
  if (length >= kQueueCapacity) return false;
  WriteEntry(v, length, entry);
  queue_length.Write(v, length + 1);
  return true;
}

bool PopObjective(TimelineRecord& v) {
  const uint32_t length = QueueLength(v);
  if (length == 0) return false;
  const QueuedObjective first = QueueEntry(v, 0);
  objective.Write(v, first.code);
  if (first.takeParameter) objparams.Write(v, first.parameter);
  // Entries shift down one slot and the last used slot keeps its old contents: A, B, C becomes B,
  // C, C with length 2.
  for (uint32_t i = 1; i < length; ++i) WriteEntry(v, i - 1, QueueEntry(v, i));
  queue_length.Write(v, length - 1);
  return true;
}

}  // namespace unit

namespace global {

bool WriteSetting(TimelineRecord& v, uint32_t index, int64_t value) {
  if (index >= kSettingCount) return false;
  // The current value's raw bits are copied, so the bias carries over: with s10 at -3 (stored 12),
  // a write of 40 leaves s10_previous at -3 and s10 saturated to 16.
  kSettingPrevious[index].SetBits(v, kSettingCurrent[index].Bits(v));
  kSettingCurrent[index].Write(v, value);
  return true;
}

}  // namespace global
}  // namespace sim
