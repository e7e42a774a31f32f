// Writer of the scenario settings file (".scn", magic "CHSCN", version 1).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct ScnPlayer {
  uint8_t present = 0;
  std::array<uint8_t, 3> playerBytes{};
  std::string label;        // at most 63 characters are kept
  std::string description;  // at most 65,535 bytes
  std::string fileName;     // at most 255 characters are kept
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
};

// Defaults make a small valid scenario: 10 ticks per second, a 600-second timeline.
struct ScnFile {
  uint32_t version = 1;
  uint32_t headerValue1 = 0;
  uint32_t jumpCooldown = 0;
  float ticksPerSecond = 10.0f;
  uint32_t scriptTableSize1 = 2000;
  uint32_t scriptTableSize2 = 10000;
  uint32_t extraUpdaterCount = 0;
  float updaterFactor = 1.0f;
  uint32_t timelineLength = 600;
  uint32_t horizon = 60;
  uint32_t headerValue10 = 0;
  uint32_t headerValue11 = 0;
  uint32_t newObjectMarkingTime = 0;
  uint32_t window = 100;
  uint16_t typeTableValue = 0;
  std::string scenarioFileName;
  std::string globalScriptFileName;
  uint16_t headerValue12 = 0;
  std::array<ScnPlayer, 15> players{};
  std::array<float, 5> environment{};
  uint16_t environmentValue = 1;
  std::array<uint8_t, 3> flagBytes{};
  std::array<uint8_t, 12> setupBytes{};
  std::array<uint32_t, 4> setupValues{};
  std::array<int8_t, 11> setupSignedBytes{};
};

// The file's bytes; empty when a text is too long for its length field.
std::vector<uint8_t> EncodeScn(const ScnFile& file);
bool WriteScnFile(const std::string& path, const ScnFile& file);

}  // namespace content
