// Player totals and the history graph (see PlayerTotals.h), and the updater's last step of
// a tick: adding each player's resources to its running entry and writing the entries into
// the histories at each sample boundary.
#include "sim/PlayerTotals.h"

#include <algorithm>
#include <cmath>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "sim/UnitFields.h"
#include "sim/Updater.h"

namespace sim {

namespace {
// The five-bit value of a graph point: negative and NaN give 0, large values 31.
uint16_t FiveBits(double value) {
  // The negated comparison also sends NaN to 0; the cast truncates, so 3.9 would become 3, though
  // callers pass values already rounded or raised with ceil.
  if (!(value > 0.0)) return 0;
  return static_cast<uint16_t>(std::min(value, 31.0));
}

// The sum is taken in 64 bits and then clamped, so for example INT32_MAX plus 5 stays at INT32_MAX
// instead of wrapping to a negative count.
int32_t SaturatingAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}
}  // namespace

// Example: period 800, tick 805 gives 805 x 160 / 800 = 161, and 161 mod 160 = 1. The 64-bit
// product keeps large ticks from overflowing.
uint32_t SampleIndex(uint32_t tick, uint32_t period) {
  if (period == 0) return 0;
  return static_cast<uint32_t>((uint64_t{tick} * PlayerHistory::kSampleCount / period) % PlayerHistory::kSampleCount);
}

// With period 800 each sample spans five ticks: 805 x 160 mod 800 = 0 opens one, while 806 x 160
// mod 800 = 160 does not. With a period under 160, every tick opens a sample.
bool OpensSample(uint32_t tick, uint32_t period) {
  if (period == 0) return false;
  return (uint64_t{tick} * PlayerHistory::kSampleCount) % period < PlayerHistory::kSampleCount;
}

// Fields are only ever raised, never lowered; each is compared on its own, so the visiting order
// has no effect.
void MergeSample(HistorySample& sample, const HistorySample& entry, bool followed) {
  for (int field : {0, 1, 3, 6, 5, 4, 7}) {
    if (entry.f[field] > sample.f[field]) {
      sample.f[field] = entry.f[field];
      sample.changed = 1;
    }
  }
  if (followed && entry.f[1] > sample.f[2]) {
    sample.f[2] = entry.f[1];
    sample.changed = 1;
  }
}

// Each amount is clamped at zero before 1 is added, so empty resources give a product of 1 and a
// value of 0. Example: all four amounts 2 gives 3^4 - 1 = 80, whose fourth root is about 2.99,
// truncated to 2.
int32_t ResourceValue(int64_t power, int64_t materials, int64_t rareMaterials, int64_t reserveSoldiers) {
  const double product = (static_cast<double>(std::max<int64_t>(power, 0)) + 1.0) *
                         (static_cast<double>(std::max<int64_t>(materials, 0)) + 1.0) *
                         (static_cast<double>(std::max<int64_t>(rareMaterials, 0)) + 1.0) *
                         (static_cast<double>(std::max<int64_t>(reserveSoldiers, 0)) + 1.0);
  return static_cast<int32_t>(std::trunc(std::pow(product - 1.0, 0.25)));
}

bool AppendGraph(PlayerHistory& history, uint32_t tick, ByteWriter& out, uint32_t period) {
  // The maxima start at 1, so the scaling divisions below never divide by zero.
  std::array<int32_t, 5> maxima{1, 1, 1, 1, 1};
  uint32_t changedCount = 0;
  for (const HistorySample& s : history.samples) {
    if (s.changed != 0) ++changedCount;
    const int64_t average = s.f[5] / std::max<int64_t>(s.f[7] < 2 ? 1 : s.f[7], 1);
    maxima[0] = static_cast<int32_t>(std::max<int64_t>(maxima[0], std::min<int64_t>(average, INT32_MAX)));
    maxima[1] = std::max({maxima[1], s.f[4], s.f[6]});
    maxima[2] = std::max(maxima[2], s.f[1]);
    maxima[3] = std::max(maxima[3], s.f[3]);
    maxima[4] = std::max(maxima[4], s.f[0]);
  }
  // A new maximum rescales every point, so all 160 samples are resent without index bytes.
  // Example: 3 changed samples under unchanged maxima need 2 + 3 x 5 = 17 bytes.
  const bool all = maxima != history.sentMaxima || changedCount == PlayerHistory::kSampleCount;
  const uint32_t count = all ? PlayerHistory::kSampleCount : changedCount;
  const size_t needed = 2 + size_t{count} * (all ? 4 : 5);
  // The whole graph or nothing: a graph cut short would leave the client's copy wrong and
  // the changed bytes cleared for samples never sent.
  if (!out.Fits(needed)) return false;

  // The sent maxima are stored only after the room check has passed.
  history.sentMaxima = maxima;
  out.U8(static_cast<uint8_t>(SampleIndex(tick, period)));
  out.U8(static_cast<uint8_t>(count));
  const double a = maxima[0];
  const double b = maxima[1];
  const double cd = std::max(maxima[2], maxima[3]);
  const double e = maxima[4];
  // When no sample changed, count is 0 and only the two header bytes go out.
  for (uint32_t index = 0; index < PlayerHistory::kSampleCount && count != 0; ++index) {
    HistorySample& s = history.samples[index];
    if (!all && s.changed == 0) continue;
    if (!all) out.U8(static_cast<uint8_t>(index));
    s.changed = 0;
    const double f7 = std::max(1, s.f[7]);
    // Each value is scaled so that its maximum maps to 31. Example: f4 = 50 with b = 100 gives
    // ceil(15.5) = 16 in the low five bits.
    const uint16_t first = static_cast<uint16_t>(FiveBits(std::round(s.f[5] * 31.0 / a / f7)) << 10 |
                                                 FiveBits(std::ceil(s.f[6] * 31.0 / b)) << 5 |
                                                 FiveBits(std::ceil(s.f[4] * 31.0 / b)));
    // The top bit flags a sample whose f2 lies below its f1.
    const uint16_t second = static_cast<uint16_t>((s.f[2] < s.f[1] ? 0x8000u : 0u) |
                                                  FiveBits(std::ceil(s.f[1] * 31.0 / cd)) << 10 |
                                                  FiveBits(std::ceil(s.f[3] * 31.0 / cd)) << 5 |
                                                  FiveBits(std::ceil(s.f[0] * 31.0 / e)));
    out.U16(first);
    out.U16(second);
  }
  return out.Ok();
}

bool PlayerResources::Read(ByteReader& in, HistorySample& sample) {
  // The read goes into a copy, so a short read leaves the sample untouched.
  HistorySample read = sample;
  for (int field : {0, 1, 2, 3, 6, 5, 4, 7}) read.f[field] = in.I32();
  if (in.Failed()) return false;
  sample.f = read.f;
  return true;
}

void PlayerResources::Write(ByteWriter& out, const HistorySample& sample) {
  for (int field : {0, 1, 2, 3, 6, 5, 4, 7}) out.I32(sample.f[field]);
}

// --- the updater's player totals

void Updater::UpdatePlayerHistory() {
  const uint32_t c = current_;
  const uint32_t players = P();
  for (uint32_t p = 0; p < players; ++p) {
    const TimelineRecord* state = world_.Pool().Find(PlayerState(p));
    // A player whose state is missing or is a Repeat record adds nothing this tick.
    if (state == nullptr || state->Kind() == RecordKind::Repeat) continue;
    HistorySample& entry = entries_[p];
    // f5 accumulates the resource value while f7 counts the additions, so f5 / f7 is the average
    // that AppendGraph draws.
    entry.f[5] = SaturatingAdd(entry.f[5],
                               ResourceValue(player::power.Read(*state), player::materials.Read(*state),
                                             player::rare_materials.Read(*state), player::reserve_soldiers.Read(*state)));
    entry.f[7] = SaturatingAdd(entry.f[7], 1);
  }
  const uint32_t period = world_.Period();
  // With no period, the entries keep accumulating and no history is written.
  if (period == 0) return;
  std::span<PlayerHistory> histories = world_.PlayerHistories();
  const uint32_t index = SampleIndex(c, period);
  // When tick c + 1 opens a new sample, tick c closes the current one: the entry's values
  // overwrite the sample's fields, and the entries are then cleared in either branch.
  if (OpensSample(c + 1, period)) {
    if (!entriesValid_) {
      // The first, partial sample is dropped.
      entriesValid_ = true;
    } else {
      for (uint32_t p = 0; p < players && p < histories.size(); ++p) {
        HistorySample& sample = histories[p].samples[index];
        const HistorySample& entry = entries_[p];
        for (int field : {0, 1, 3, 6, 5, 4, 7}) {
          if (sample.f[field] != entry.f[field]) {
            sample.f[field] = entry.f[field];
            sample.changed = 1;
          }
        }
        // Only players this updater follows have f2 set.
        if (FollowsThis(p) && sample.f[2] != entry.f[1]) {
          sample.f[2] = entry.f[1];
          sample.changed = 1;
        }
      }
    }
    ClearPlayerEntries();
  } else {
    // Mid-sample, the running totals so far are merged in, raising fields only.
    for (uint32_t p = 0; p < players && p < histories.size(); ++p) {
      MergeSample(histories[p].samples[index], entries_[p], FollowsThis(p));
    }
  }
}

}  // namespace sim
