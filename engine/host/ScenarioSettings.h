// The scenario settings file (".scn"): the time frame of the match, the AI table sizes,
// the fifteen scenario player records and the environment and setup values of the world.
// ReadScenarioSettings checks every value the loader computes with before it is used.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ScenarioPlayerRecord {
  uint8_t present = 0;
  std::array<uint8_t, 3> playerBytes{};
  std::string label;         // 64-byte field
  std::string description;   // u16-counted text
  std::string fileName;      // 256-byte field
  uint32_t power = 0;
  uint32_t materials = 0;
  uint32_t reserveSoldiers = 0;
  uint32_t rareMaterials = 0;
  uint16_t allyMask = 0;
  uint16_t resourceValueB = 0;
  uint32_t cust1 = 0;
  uint32_t cust2 = 0;
  std::array<uint16_t, 5> cust3to7{};
  uint16_t resourceFlags = 0;
  uint16_t viewValue = 0;
  uint32_t energyStart = 0;
  float energyRate = 0.0f;
  uint32_t energyMaximum = 0;
  std::array<uint16_t, 3> playerValues{};
  bool operator==(const ScenarioPlayerRecord&) const = default;
};

// The world object's starting values: bytes e1-e12, four u32 values, signed bytes s1-s11.
struct ScenarioSetupBlock {
  std::array<uint8_t, 12> e{};
  std::array<uint32_t, 4> values{};
  std::array<int8_t, 11> s{};
  bool operator==(const ScenarioSetupBlock&) const = default;
};

struct ScenarioSettings {
  static constexpr int kPlayerRecords = 15;
  static constexpr size_t kNameWidth = 256;
  static constexpr size_t kLabelWidth = 64;
  static constexpr uint32_t kVersion = 1;

  // Bounds of the checks (see Validate).
  static constexpr uint32_t kMinPeriodTicks = 8;
  static constexpr uint32_t kMinNodePool = 11;           // the search stops at size - 10
  static constexpr uint32_t kMaxNodePool = 1u << 20;     // 72-byte nodes: 72 MiB at most
  static constexpr uint64_t kMaxPoolCapacity = 1u << 24; // 64-byte records: 1 GiB at most

  uint32_t version = 0;
  uint32_t headerValue1 = 0;
  uint32_t jumpCooldown = 0;
  float ticksPerSecond = 0.0f;
  uint32_t scriptTableSize1 = 0;  // best-move node pool size
  uint32_t scriptTableSize2 = 0;  // cycle limit of a script run
  uint32_t extraUpdaterCount = 0;
  float updaterFactor = 0.0f;
  uint32_t timelineLength = 0;    // seconds
  uint32_t horizon = 0;           // seconds
  uint32_t headerValue10 = 0;
  uint32_t headerValue11 = 0;
  uint32_t newObjectMarkingTime = 0;  // seconds
  uint32_t window = 0;                // ticks
  uint16_t typeTableValue = 0;
  std::string scenarioFileName;
  std::string globalScriptFileName;
  uint16_t headerValue12 = 0;
  std::array<ScenarioPlayerRecord, kPlayerRecords> players{};
  std::array<float, 5> environment{};
  uint16_t environmentValue = 0;  // divisor of the cost of a command in the past
  std::array<uint8_t, 3> flagBytes{};
  ScenarioSetupBlock setup;

  // One more than the last present player record (absent records before it count).
  int PlayerCount() const;
  // Ticks per second x timeline length, truncated (saturated to u32).
  uint32_t PeriodTicks() const;
  // Ticks per second x horizon, truncated (saturated to u32).
  uint32_t HorizonTicks() const;
  // Record pool capacity: (T x 250) x ticks per second, truncated, in 64 bits.
  uint64_t PoolCapacity() const;
  // 2 x ticks per second, truncated (saturated to u32).
  uint32_t ClockRate() const;
  // The largest extra-updater count whose target ticks still fit, with `players` players
  // and the largest history graph, into one player information message.
  static uint32_t MaxExtraUpdaters(int players);

  // The checks every value the loader computes with must pass; empty when they pass,
  // else the reason.
  std::string Validate() const;

  bool operator==(const ScenarioSettings&) const = default;
};

// The time line's first tick after the present updater reached `presentTarget`: once the
// present is more than the horizon past the start, the start moves up to present - horizon.
// It never moves back. The engine moves its window by it; the client, whose player block
// does not carry the start, follows it from the block's present tick.
inline uint32_t TimelineStartAfter(uint32_t start, uint32_t presentTarget, uint32_t horizonTicks) {
  const double target = presentTarget;
  const double horizon = horizonTicks;
  if (!(target - horizon > static_cast<double>(start))) return start;
  return static_cast<uint32_t>(target - horizon);
}

// Reads a whole ".scn" file image. On success `out` takes the settings; on any failure
// (magic other than "CHSCN", short file, version other than 1, a value that fails
// Validate) `out` is left as it was and `error` says why.
bool ReadScenarioSettings(std::span<const uint8_t> bytes, ScenarioSettings& out, std::string& error);
bool LoadScenarioSettings(const std::string& path, ScenarioSettings& out, std::string& error);
