// The object types of a scenario as the simulation reads them: limits, footprint, weapon
// profiles, damage table and the custom actions with their conditions and effects.
// Plain data, filled by the object class file reader of the engine host.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// One condition of a custom action: attribute code, comparison, value.
struct ActionCondition {
  int16_t attribute = 0;
  uint16_t comparison = 0;
  uint32_t value = 0;
  bool operator==(const ActionCondition&) const = default;
};

// One effect of a custom action (or of a type's stop or time-jump list). `value` is kept
// as its 32 bits: an f32 for arithmetic effects, an integer for the kinds that store one.
struct ActionEffect {
  int8_t kind = 0;
  uint8_t onSelf = 0;
  int16_t parameter = 0;
  float probability = 0.0f;
  uint32_t value = 0;
  int16_t op = 0;
  bool operator==(const ActionEffect&) const = default;
};

// How much a weapon profile hurts this type: profile index, attribute operator, factor.
struct DamageEntry {
  uint16_t profile = 0;
  uint16_t op = 0;
  float factor = 0.0f;
  bool operator==(const DamageEntry&) const = default;
};

// One custom action of a type. An action slot that the file does not define stays all zero.
struct CustomAction {
  static constexpr uint8_t kNoChain = 255;

  int16_t baseDuration = 0;                          // action value 1, ticks
  std::array<std::array<int16_t, 2>, 3> classRanges{};  // action values 2-7: lowest, highest
  uint16_t reach = 0;                                // action value 8; 0xFFFF: no distance rules
  int8_t verticalReach = 0;                          // action byte 1
  // 0 outside the chain of automatic actions; else the next chained action (kNoChain last).
  uint8_t chain = 0;
  uint16_t value9 = 0;
  uint16_t value10 = 0;
  uint16_t flags = 0;  // bits 0-8 of the file's flag word
  std::vector<ActionCondition> conditions;
  std::vector<ActionEffect> effects;

  bool HasFlag(int bit) const { return bit >= 0 && bit < 9 && ((flags >> bit) & 1) != 0; }
  bool operator==(const CustomAction&) const = default;
};

// A weapon or movement profile; entry 0 of the table always exists.
struct TypeProfile {
  uint16_t value1 = 0;
  uint16_t value2 = 0;
  uint16_t value3 = 0;
  uint8_t value4 = 0;
  float value5 = 0.0f;
  float value6 = 0.0f;
  uint16_t value7 = 1;  // the one field that is not 0 in the default profile
  uint16_t value8 = 0;
  uint8_t value9 = 0;
  uint8_t value10 = 0;
  uint8_t value11 = 0;
  uint8_t value12 = 0;
  bool operator==(const TypeProfile&) const = default;
};

// One defined object type (class). The numbered type values are kept as stored; the
// simulation code that reads them gives them their meaning.
struct ObjectType {
  static constexpr int kWeaponSlots = 4;
  // Unit `action` fields hold 6 bits, so a type has at most 64 actions.
  static constexpr int kMaxActions = 64;

  int16_t footprintModel = 0;  // index into the table's footprint models, checked on read
  std::string text;
  uint16_t value2 = 0;
  uint32_t value3 = 0;
  int16_t maxHp = 0;
  int16_t maxEnergy = 0;
  int16_t maxArmor = 0;
  int16_t maxAmmo = 0;
  uint16_t value4 = 0;  // at most 255
  uint16_t value5 = 0;
  uint32_t value6 = 0;
  uint16_t value7 = 0;
  uint16_t maxSlope = 0;
  float viewConeCosine = 0.0f;  // cosine of half the view-cone angle
  uint32_t value8 = 0;  // the turn time, an f32 (ticks per eighth turn)
  std::array<uint32_t, kWeaponSlots> weaponProfiles{};  // each below the profile count
  std::vector<DamageEntry> damage;
  uint16_t typeFlags = 0;
  uint8_t directionMask = 0;   // complement of the stored low 3 bits
  uint8_t directionValue = 0;  // low 3 bits
  std::vector<ActionEffect> stopEffects;
  std::vector<ActionEffect> timeJumpEffects;
  std::vector<CustomAction> actions;
  uint8_t firstChainedAction = CustomAction::kNoChain;

  // The one turn time of the class: steps, turns, the best move and the class float read it.
  float TurnTime() const { return std::bit_cast<float>(value8); }
  // Type flag 0x02: the class moves at the same pace on every tile.
  bool IgnoresTileCost() const { return (typeFlags & 0x02u) != 0; }

  bool operator==(const ObjectType&) const = default;
};
