/*
 * Parses and validates ".scn" settings files. ReadScenarioSettings reads the magic and version,
 * then every field in file order into a local ScenarioSettings. It checks the reader once for a
 * short file and runs Validate, and only then moves the result into `out`. The derived tick and
 * record counts multiply ticks per second by a length in double and saturate, so Validate can
 * compare them with its bounds without overflow. MaxExtraUpdaters bounds the extra updaters by the
 * room left in one player information message.
 */
#include "host/ScenarioSettings.h"

#include <cmath>
#include <cstring>

#include "bytes/ByteReader.h"
#include "host/FileText.h"

namespace {

// Largest message of the message layer, header included.
constexpr uint32_t kMessageLimit = 2816;
// The player information message without its per-player and per-updater ticks: header 11,
// flags 1, energy 8, present tick 4, eight bookmarks 32, the largest history graph (index
// and count bytes, then at most 159 changed samples of an index byte and two words: all 160
// go without index bytes), three u16 masks 6, pausing player and its timeout 5, pool use 4.
constexpr uint32_t kLargestGraph = 1 + 1 + 159 * 5;
// Sums to 868 bytes: 11 + 1 + 8 + 4 + 32 + 797 + 6 + 5 + 4.
constexpr uint32_t kPlayerInfoFixed = 11 + 1 + 8 + 4 + 32 + kLargestGraph + 6 + 5 + 4;

uint32_t SaturateToU32(double value) {
  // The negated comparison sends both negative values and NaN to 0. Without the upper clamp,
  // converting a double at or above 2^32 to uint32_t would be undefined.
  if (!(value >= 0.0)) return 0;
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

// Reads one record's fields in file order without checking for a short input; the caller checks
// the reader once after all fifteen records.
void ReadPlayer(ByteReader& in, ScenarioPlayerRecord& p) {
  p.present = in.U8();
  for (uint8_t& b : p.playerBytes) b = in.U8();
  p.label = filetext::FixedField(in, ScenarioSettings::kLabelWidth);
  p.description = filetext::Terminated(in.Text16());
  p.fileName = filetext::FixedField(in, ScenarioSettings::kNameWidth);
  p.power = in.U32();
  p.materials = in.U32();
  p.reserveSoldiers = in.U32();
  p.rareMaterials = in.U32();
  p.allyMask = in.U16();
  p.resourceValueB = in.U16();
  p.cust1 = in.U32();
  p.cust2 = in.U32();
  for (uint16_t& v : p.cust3to7) v = in.U16();
  p.resourceFlags = in.U16();
  p.viewValue = in.U16();
  p.energyStart = in.U32();
  p.energyRate = in.F32();
  p.energyMaximum = in.U32();
  for (uint16_t& v : p.playerValues) v = in.U16();
}

}  // namespace

int ScenarioSettings::PlayerCount() const {
  // Scans from the last record down, so with only records 0 and 4 present the count is 5.
  for (int i = kPlayerRecords - 1; i >= 0; --i)
    if (players[static_cast<size_t>(i)].present != 0) return i + 1;
  return 0;
}

uint32_t ScenarioSettings::PeriodTicks() const {
  return SaturateToU32(static_cast<double>(ticksPerSecond) * timelineLength);
}

uint32_t ScenarioSettings::HorizonTicks() const {
  return SaturateToU32(static_cast<double>(ticksPerSecond) * horizon);
}

uint64_t ScenarioSettings::PoolCapacity() const {
  // Multiplies the length by 250 in 64-bit integers so it cannot wrap in 32 bits, then by ticks
  // per second in double; e.g. 600 s x 250 x 20 = 3,000,000 records. The clamp value is the
  // largest double below 2^64, because converting 2^64 or more to uint64_t is undefined.
  double capacity = static_cast<double>(static_cast<uint64_t>(timelineLength) * 250u) * static_cast<double>(ticksPerSecond);
  if (!(capacity >= 0.0)) return 0;
  if (capacity >= 18446744073709549568.0) return UINT64_MAX;
  return static_cast<uint64_t>(capacity);
}

uint32_t ScenarioSettings::ClockRate() const { return SaturateToU32(static_cast<double>(ticksPerSecond) * 2.0); }

uint32_t ScenarioSettings::MaxExtraUpdaters(int players) {
  // Each player adds 4 bytes; with 15 players fixed is 868 + 60 = 928, leaving (2816 - 928) / 4 =
  // 472 extra updaters.
  uint32_t perPlayer = 4u * static_cast<uint32_t>(players < 0 ? 0 : players);
  uint32_t fixed = kPlayerInfoFixed + perPlayer;
  return fixed >= kMessageLimit ? 0 : (kMessageLimit - fixed) / 4;
}

std::string ScenarioSettings::Validate() const {
  if (version != kVersion) return "unsupported settings version " + std::to_string(version);
  // Ticks per second is checked before the derived counts use it; NaN fails isfinite, and zero or
  // below would give an empty period or pool.
  if (!std::isfinite(ticksPerSecond) || ticksPerSecond <= 0.0f) return "ticks per second must be a finite number above 0";
  uint64_t capacity = PoolCapacity();
  if (capacity > kMaxPoolCapacity)
    return "timeline too long: " + std::to_string(capacity) + " records exceed the pool ceiling of " +
           std::to_string(kMaxPoolCapacity);
  uint32_t period = PeriodTicks();
  if (period < kMinPeriodTicks) return "timeline period of " + std::to_string(period) + " ticks is below 8";
  // The window must be 1 to period - 1 ticks; e.g. 20 ticks per second over 600 s gives a period
  // of 12,000, so windows 1 to 11,999 pass.
  if (window == 0 || window >= period)
    return "window of " + std::to_string(window) + " ticks must lie between 0 and the period of " +
           std::to_string(period) + " ticks";
  if (scriptTableSize1 < kMinNodePool || scriptTableSize1 > kMaxNodePool)
    return "script table size 1 (" + std::to_string(scriptTableSize1) + ") must lie between 11 and " +
           std::to_string(kMaxNodePool);
  if (environmentValue < 1) return "environment value must be at least 1";
  // Uses PlayerCount, so absent records before the last present one still take message room.
  uint32_t maxExtra = MaxExtraUpdaters(PlayerCount());
  if (extraUpdaterCount > maxExtra)
    return "extra-updater count " + std::to_string(extraUpdaterCount) + " exceeds " + std::to_string(maxExtra);
  if (!std::isfinite(updaterFactor)) return "updater factor must be a finite number";
  for (float value : environment)
    if (!std::isfinite(value)) return "environment values must be finite numbers";
  for (const ScenarioPlayerRecord& p : players)
    if (!std::isfinite(p.energyRate)) return "player energy rates must be finite numbers";
  return {};
}

bool ReadScenarioSettings(std::span<const uint8_t> bytes, ScenarioSettings& out, std::string& error) {
  ByteReader in(bytes);
  ScenarioSettings s;
  std::span<const uint8_t> magic = in.Take(5);
  s.version = in.U32();
  // The short-file check comes before the memcmp because a short input can leave `magic` empty.
  // The five bytes are "CHSCN" itself, with no zero byte.
  if (in.Failed()) {
    error = "settings file too short";
    return false;
  }
  if (std::memcmp(magic.data(), "CHSCN", 5) != 0) {
    error = "not a scenario settings file (magic \"CHSCN\" expected)";
    return false;
  }
  if (s.version != ScenarioSettings::kVersion) {
    error = "unsupported settings version " + std::to_string(s.version);
    return false;
  }
  s.headerValue1 = in.U32();
  s.jumpCooldown = in.U32();
  s.ticksPerSecond = in.F32();
  s.scriptTableSize1 = in.U32();
  s.scriptTableSize2 = in.U32();
  s.extraUpdaterCount = in.U32();
  s.updaterFactor = in.F32();
  s.timelineLength = in.U32();
  s.horizon = in.U32();
  s.headerValue10 = in.U32();
  s.headerValue11 = in.U32();
  s.newObjectMarkingTime = in.U32();
  s.window = in.U32();
  s.typeTableValue = in.U16();
  s.scenarioFileName = filetext::FixedField(in, ScenarioSettings::kNameWidth);
  s.globalScriptFileName = filetext::FixedField(in, ScenarioSettings::kNameWidth);
  s.headerValue12 = in.U16();
  for (ScenarioPlayerRecord& p : s.players) ReadPlayer(in, p);
  for (float& v : s.environment) v = in.F32();
  s.environmentValue = in.U16();
  for (uint8_t& b : s.flagBytes) b = in.U8();
  for (uint8_t& b : s.setup.e) b = in.U8();
  for (uint32_t& v : s.setup.values) v = in.U32();
  for (int8_t& b : s.setup.s) b = in.I8();
  // One check covers every read after the version.
  if (in.Failed()) {
    error = "settings file too short (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  std::string invalid = s.Validate();
  if (!invalid.empty()) {
    error = "bad settings file: " + invalid;
    return false;
  }
  out = std::move(s);
  return true;
}

bool LoadScenarioSettings(const std::string& path, ScenarioSettings& out, std::string& error) {
  return filetext::LoadFile(path, "scenario settings", error,
                            [&](std::span<const uint8_t> bytes) { return ReadScenarioSettings(bytes, out, error); });
}
