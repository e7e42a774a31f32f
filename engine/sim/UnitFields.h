// The named bit fields of unit, player-state and global-object versions.
//
// Each object class has ONE table below of (word, first bit, width, signed, bias); every
// accessor is generated from it. Reading gives the field's value (sign-extended when signed,
// bias removed); writing saturates the value to the field's range, so a class maximum, period
// or resource from a file or script that does not fit is stored as the largest (or smallest)
// value the field holds, never wrapped to a small one. The names are those of the columns of
// the simulation logs.
//
// Use: `unit::hp.Read(version)`, `unit::hp.Write(version, 120)`; `unit::kFields` lists every
// unit field in word order (logs, dumps, tests).
#pragma once
#include <cstdint>
#include <span>

#include "sim/TimelineRecord.h"

namespace sim {

struct FieldSpec {
  const char* name;
  uint8_t word;
  uint8_t firstBit;
  uint8_t width;
  bool isSigned;
  uint8_t bias;  // stored value = value + bias (fields that hold a small signed range)

  constexpr uint32_t LowMask() const { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }
  constexpr uint32_t Mask() const { return LowMask() << firstBit; }
  constexpr int64_t Min() const { return isSigned ? -(int64_t{1} << (width - 1)) : -int64_t{bias}; }
  constexpr int64_t Max() const {
    return isSigned ? (int64_t{1} << (width - 1)) - 1 : int64_t{LowMask()} - int64_t{bias};
  }

  // The stored bits, unshifted.
  constexpr uint32_t Bits(const TimelineRecord& r) const { return (r.words[word] >> firstBit) & LowMask(); }
  constexpr void SetBits(TimelineRecord& r, uint32_t bits) const {
    r.words[word] = (r.words[word] & ~Mask()) | ((bits & LowMask()) << firstBit);
  }

  constexpr int64_t Read(const TimelineRecord& r) const {
    const uint32_t bits = Bits(r);
    if (isSigned && width < 64 && ((bits >> (width - 1)) & 1u) != 0) return int64_t{bits} - (int64_t{1} << width);
    return int64_t{bits} - int64_t{bias};
  }
  // Saturates to [Min, Max]; returns the value stored.
  constexpr int64_t Write(TimelineRecord& r, int64_t value) const {
    const int64_t clamped = value < Min() ? Min() : value > Max() ? Max() : value;
    SetBits(r, static_cast<uint32_t>(static_cast<uint64_t>(clamped + bias)));
    return clamped;
  }
};

// Unit version (objects 2P + 2 and up).
#define SIM_UNIT_FIELDS(X)                                                                     \
  X(action, "action", 2, 0, 6, false, 0)                 /* custom action in progress */     \
  X(ai_service_time, "ai_service_time", 2, 6, 10, false, 0) /* busy period from the stamp */ \
  X(service_timeout, "service_timeout", 2, 16, 10, false, 0)                                 \
  X(objective, "objective", 2, 26, 6, false, 0)                                              \
  X(class_, "class", 3, 0, 12, false, 0)                 /* ObjectType index */              \
  X(commander, "commander", 3, 12, 16, false, 0)         /* unit number of the commander */  \
  X(owner, "owner", 3, 28, 4, false, 0)                  /* 15: nobody */                    \
  X(x, "x", 4, 0, 12, false, 0)                                                              \
  X(y, "y", 4, 12, 12, false, 0)                                                             \
  X(z, "z", 4, 24, 5, false, 0)                          /* 31: carried */                   \
  X(holder, "holder", 4, 0, 24, false, 0)                /* carrier object when z is 31 */   \
  X(rotation, "rotation", 4, 29, 3, false, 0)                                                \
  X(ap, "ap", 5, 0, 32, true, 0)                         /* free for scripts and actions */  \
  X(hp, "hp", 6, 0, 16, false, 0)                                                            \
  X(status, "status", 6, 16, 9, false, 0)                                                    \
  X(weapon, "weapon", 6, 25, 2, false, 0)                                                    \
  X(hit_direction, "hit_direction", 6, 27, 3, false, 0)                                      \
  X(hit_layer, "hit_layer", 6, 30, 2, false, 0)          /* 1 lower, 2 same, 3 higher */     \
  X(objparams, "objparams", 7, 0, 29, false, 0)                                              \
  X(move_marker, "move_marker", 7, 29, 3, false, 0)                                          \
  X(energy, "energy", 8, 0, 9, false, 0)                                                     \
  X(ammo, "ammo", 8, 9, 8, false, 0)                                                         \
  X(experience, "experience", 8, 17, 6, false, 0)                                            \
  X(speed, "speed", 8, 23, 2, false, 0)                                                      \
  X(armor, "armor", 8, 25, 3, false, 0)                                                      \
  X(second_owner, "second_owner", 8, 28, 4, false, 0)    /* 15: none */                      \
  X(action_target, "action_target", 9, 0, 29, false, 0)  /* 0x1FFFFFFF: none */              \
  X(start_rotation, "start_rotation", 9, 29, 3, false, 0)                                    \
  X(queue_param0, "queue_param0", 10, 0, 29, false, 0)                                       \
  X(queue_length, "queue_length", 10, 29, 3, false, 0)                                       \
  X(queue_param1, "queue_param1", 11, 0, 29, false, 0)                                       \
  X(queue_take0, "queue_take0", 11, 29, 1, false, 0)                                         \
  X(queue_take1, "queue_take1", 11, 30, 1, false, 0)                                         \
  X(queue_take2, "queue_take2", 11, 31, 1, false, 0)                                         \
  X(queue_param2, "queue_param2", 12, 0, 29, false, 0)                                       \
  X(script_field1, "script_field1", 12, 29, 3, false, 0)                                     \
  X(queue_param3, "queue_param3", 13, 0, 29, false, 0)                                       \
  X(script_field2, "script_field2", 13, 29, 3, false, 0)                                     \
  X(queue_param4, "queue_param4", 14, 0, 29, false, 0)                                       \
  X(script_field3, "script_field3", 14, 29, 3, false, 0)                                     \
  X(queue_code0, "queue_code0", 15, 0, 6, false, 0)                                          \
  X(queue_code1, "queue_code1", 15, 6, 6, false, 0)                                          \
  X(queue_code2, "queue_code2", 15, 12, 6, false, 0)                                         \
  X(queue_code3, "queue_code3", 15, 18, 6, false, 0)                                         \
  X(queue_code4, "queue_code4", 15, 24, 6, false, 0)                                         \
  X(queue_take3, "queue_take3", 15, 30, 1, false, 0)                                         \
  X(queue_take4, "queue_take4", 15, 31, 1, false, 0)

// Player state version (objects P + 1 to 2P): the player's resources.
#define SIM_PLAYER_FIELDS(X)                                                  \
  X(field_f, "field_f", 2, 0, 4, false, 0)                                    \
  X(power, "power", 2, 4, 22, true, 0)                                        \
  X(field_g, "field_g", 2, 26, 6, false, 0)                                   \
  X(materials, "materials", 3, 0, 19, false, 0)                               \
  X(reserve_soldiers, "reserve_soldiers", 3, 19, 13, false, 0)                \
  X(field_e, "field_e", 4, 0, 16, false, 0)                                   \
  X(cust3, "cust3", 4, 16, 16, false, 0)                                      \
  X(ally_mask, "ally_mask", 5, 0, 15, false, 0)   /* offers alliance to j */  \
  X(rare_materials, "rare_materials", 5, 15, 17, false, 0)                    \
  X(cust1, "cust1", 6, 0, 32, false, 0)                                       \
  X(cust2, "cust2", 7, 0, 32, false, 0)                                       \
  X(cust4, "cust4", 8, 0, 16, false, 0)                                       \
  X(cust5, "cust5", 8, 16, 16, false, 0)                                      \
  X(cust6, "cust6", 9, 0, 16, false, 0)                                       \
  X(cust7, "cust7", 9, 16, 16, false, 0)                                      \
  X(vision_mask, "vision_mask", 10, 0, 15, false, 0) /* shares its view with j */

// Global object version (object 2P + 1): sixteen settings, each a current and a previous
// value, and four 32-bit global values that only the global script writes. S10 to S12 hold
// -15 to 16, stored + 15.
#define SIM_GLOBAL_FIELDS(X)                                  \
  X(s1, "s1", 3, 12, 5, false, 0)                             \
  X(s2, "s2", 3, 17, 5, false, 0)                             \
  X(s1_previous, "s1_previous", 3, 22, 5, false, 0)           \
  X(s2_previous, "s2_previous", 3, 27, 5, false, 0)           \
  X(s3, "s3", 4, 0, 6, false, 0)                              \
  X(s4, "s4", 4, 6, 6, false, 0)                              \
  X(s5, "s5", 4, 12, 5, false, 0)                             \
  X(s6, "s6", 4, 17, 5, false, 0)                             \
  X(s7, "s7", 4, 22, 5, false, 0)                             \
  X(s8, "s8", 4, 27, 5, false, 0)                             \
  X(s3_previous, "s3_previous", 6, 0, 6, false, 0)            \
  X(s4_previous, "s4_previous", 6, 6, 6, false, 0)            \
  X(s5_previous, "s5_previous", 6, 12, 5, false, 0)           \
  X(s6_previous, "s6_previous", 6, 17, 5, false, 0)           \
  X(s7_previous, "s7_previous", 6, 22, 5, false, 0)           \
  X(s8_previous, "s8_previous", 6, 27, 5, false, 0)           \
  X(s9, "s9", 7, 0, 8, false, 0)                              \
  X(s10, "s10", 7, 8, 5, false, 15)                           \
  X(s11, "s11", 7, 13, 5, false, 15)                          \
  X(s12, "s12", 7, 18, 5, false, 15)                          \
  X(s12_previous, "s12_previous", 7, 23, 5, false, 15)        \
  X(s9_previous, "s9_previous", 8, 0, 8, false, 0)            \
  X(s10_previous, "s10_previous", 8, 8, 5, false, 15)         \
  X(s11_previous, "s11_previous", 8, 13, 5, false, 15)        \
  X(s13, "s13", 8, 18, 7, false, 0)                           \
  X(s13_previous, "s13_previous", 8, 25, 7, false, 0)         \
  X(s14, "s14", 9, 0, 5, false, 0)                            \
  X(s15, "s15", 9, 5, 5, false, 0)                            \
  X(s16, "s16", 9, 10, 5, false, 0)                           \
  X(s14_previous, "s14_previous", 9, 15, 5, false, 0)         \
  X(s15_previous, "s15_previous", 9, 20, 5, false, 0)         \
  X(s16_previous, "s16_previous", 9, 25, 5, false, 0)         \
  X(value0, "value0", 10, 0, 32, true, 0)                     \
  X(value1, "value1", 11, 0, 32, true, 0)                     \
  X(value2, "value2", 12, 0, 32, true, 0)                     \
  X(value3, "value3", 13, 0, 32, true, 0)

#define SIM_FIELD_CONSTANT(id, name, word, bit, width, isSigned, bias) \
  inline constexpr FieldSpec id{name, word, bit, width, isSigned, bias};
#define SIM_FIELD_ENTRY(id, name, word, bit, width, isSigned, bias) id,

namespace unit {
SIM_UNIT_FIELDS(SIM_FIELD_CONSTANT)
inline constexpr FieldSpec kFields[] = {SIM_UNIT_FIELDS(SIM_FIELD_ENTRY)};

// Layer value of a unit that is carried rather than on the map.
inline constexpr uint32_t kCarriedLayer = 31;
// Action target value that means "none".
inline constexpr uint32_t kNoTarget = 0x1FFFFFFFu;
// Objective queue capacity.
inline constexpr uint32_t kQueueCapacity = 5;

inline constexpr FieldSpec kQueueParam[kQueueCapacity] = {queue_param0, queue_param1, queue_param2, queue_param3,
                                                          queue_param4};
inline constexpr FieldSpec kQueueCode[kQueueCapacity] = {queue_code0, queue_code1, queue_code2, queue_code3,
                                                         queue_code4};
inline constexpr FieldSpec kQueueTake[kQueueCapacity] = {queue_take0, queue_take1, queue_take2, queue_take3,
                                                         queue_take4};

struct QueuedObjective {
  uint32_t code = 0;       // 6 bits
  uint32_t parameter = 0;  // 29 bits
  bool takeParameter = false;
};

// Queue length, limited to the capacity (a stored 6 or 7 counts as a full queue).
uint32_t QueueLength(const TimelineRecord& v);
QueuedObjective QueueEntry(const TimelineRecord& v, uint32_t index);
// Appends at the end; a full queue is left unchanged (false).
bool PushObjective(TimelineRecord& v, const QueuedObjective& entry);
// Takes entry 0 into `objective` (and `objparams` when its flag is set) and moves the rest
// down; an empty queue is left unchanged (false).
bool PopObjective(TimelineRecord& v);
// Empties the queue; the entries stay as they are.
inline void ClearObjectives(TimelineRecord& v) { queue_length.Write(v, 0); }

// Puts the unit off the map, carried by `holderObject`.
inline void SetCarried(TimelineRecord& v, uint32_t holderObject) {
  z.Write(v, kCarriedLayer);
  holder.Write(v, holderObject);
}
}  // namespace unit

namespace player {
SIM_PLAYER_FIELDS(SIM_FIELD_CONSTANT)
inline constexpr FieldSpec kFields[] = {SIM_PLAYER_FIELDS(SIM_FIELD_ENTRY)};
}  // namespace player

namespace global {
SIM_GLOBAL_FIELDS(SIM_FIELD_CONSTANT)
inline constexpr FieldSpec kFields[] = {SIM_GLOBAL_FIELDS(SIM_FIELD_ENTRY)};

inline constexpr uint32_t kSettingCount = 16;
// Setting k (0 for S1) as its current and previous places.
inline constexpr FieldSpec kSettingCurrent[kSettingCount] = {s1, s2, s3, s4, s5, s6, s7, s8,
                                                             s9, s10, s11, s12, s13, s14, s15, s16};
inline constexpr FieldSpec kSettingPrevious[kSettingCount] = {
    s1_previous,  s2_previous,  s3_previous,  s4_previous,  s5_previous,  s6_previous,  s7_previous,  s8_previous,
    s9_previous, s10_previous, s11_previous, s12_previous, s13_previous, s14_previous, s15_previous, s16_previous};

// Writes setting `index` (0 for S1), moving its current value into its previous place first.
// Out-of-range indexes change nothing (false).
bool WriteSetting(TimelineRecord& v, uint32_t index, int64_t value);
}  // namespace global

#undef SIM_FIELD_CONSTANT
#undef SIM_FIELD_ENTRY

}  // namespace sim
