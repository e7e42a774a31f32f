// Writer of the object class file: name table, footprint model references, named entries,
// type profiles and object types with their custom actions, conditions and effects.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct OcsCondition {
  int16_t attribute = 0;
  uint16_t comparison = 0;
  uint32_t value = 0;
};

struct OcsEffect {
  int8_t kind = 0;
  uint8_t onSelf = 0;
  int16_t parameter = 0;
  float probability = 1.0f;
  uint32_t value = 0;  // f32 bits for arithmetic effects (see FloatBits)
  int16_t op = 0;
};

struct OcsDamage {
  uint16_t profile = 0;
  uint16_t op = 0;
  float factor = 0.0f;
};

struct OcsAction {
  uint16_t slot = 0;
  std::string name;  // 32-byte field
  uint16_t flags = 0;
  std::array<uint16_t, 8> values{};  // duration, three class ranges, reach
  uint8_t byte1 = 0;                 // vertical reach
  uint8_t chain = 0;                 // nonzero: one of the type's automatic actions
  uint16_t value9 = 0;
  uint16_t value10 = 0;
  std::vector<OcsCondition> conditions;
  std::vector<OcsEffect> effects;
};

struct OcsProfile {
  std::string name;  // 32-byte field
  uint16_t value1 = 0, value2 = 0, value3 = 0;
  uint8_t value4 = 0;
  float value5 = 0.0f, value6 = 0.0f;
  uint16_t value7 = 1, value8 = 0;
  uint8_t value9 = 0, value10 = 0, value11 = 0, value12 = 0;
};

// One type slot. An empty name writes an empty slot (nothing after the name).
struct OcsType {
  std::string name;  // 32-byte field
  int16_t footprintModel = 0;
  std::string text;
  uint16_t value2 = 0;
  uint32_t value3 = 0;
  uint16_t maxHp = 0, maxEnergy = 0, maxArmor = 0, maxAmmo = 0;
  uint16_t value4 = 0, value5 = 0;
  uint32_t value6 = 0;
  uint16_t value7 = 0;
  uint16_t maxSlope = 0;
  uint16_t viewConeAngle = 0;  // degrees
  uint32_t value8 = 0;
  std::string shortTextA;  // 16-byte fields: the energy and ammunition labels
  std::string shortTextB;
  std::array<uint32_t, 4> weaponProfiles{};
  std::vector<OcsDamage> damage;
  uint16_t typeFlags = 0;
  uint8_t directionMask = 0;
  uint8_t directionValue = 0;
  // The client's idle track, ring radius (taken as i16) and loop period.
  std::array<uint16_t, 3> trailing{};
  std::vector<OcsEffect> stopEffects;
  std::vector<OcsEffect> timeJumpEffects;
  int16_t lastAction = -1;  // the type gets lastAction + 1 action slots
  std::vector<OcsAction> actions;
};

// An entry of the name table: a texture name and the file of its texture set.
struct OcsName {
  std::string kept;
  std::string other;
};

struct OcsModelRef {
  uint16_t value = 0;
  std::string fileName;  // "." for no model
};

// A named entry: a sound file with its loop (value 1, taken as i16), positional flag
// (value 2) and reference distance (value 3, f32 bits).
struct OcsNamedEntry {
  std::string name;  // an empty name writes only its length byte
  uint16_t value1 = 0;
  uint8_t value2 = 0;
  uint32_t value3 = 0;
};

struct OcsFile {
  uint32_t value1 = 1;
  uint32_t value2 = 1;
  std::vector<OcsName> names;
  std::vector<OcsModelRef> models;
  std::vector<OcsNamedEntry> namedEntries;
  std::vector<OcsProfile> profiles;
  std::vector<OcsType> types;
};

uint32_t FloatBits(float value);

// The file's bytes; empty when a count or text is too long for its field.
std::vector<uint8_t> EncodeObjectClassFile(const OcsFile& file);
bool WriteObjectClassFile(const std::string& path, const OcsFile& file);

}  // namespace content
