// One 64-byte version of a simulated object, and the kind code stored in its tick stamp.
//
// Word 0 holds the tick (bits 0-27) and a 4-bit kind code (bits 28-31); word 1 links the next
// later version of the same object as a slot number of the RecordPool (kNoSlot at the end of
// the chain). Words 2-15 are the payload, whose meaning depends on the object (see
// UnitFields.h). A version never holds a pointer, so saved states store it word for word.
#pragma once
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

namespace sim {

// A slot of the RecordPool, or kNoSlot.
using SlotRef = uint32_t;
inline constexpr SlotRef kNoSlot = 0xFFFFFFFFu;

// Ticks are 28-bit; this value stands for "no tick".
inline constexpr uint32_t kNoTick = 0x0FFFFFFFu;
inline constexpr uint32_t kTickMask = 0x0FFFFFFFu;

// The kind of a version as read. Codes 0 and 1 read as 0 and 1, codes 2-15 as 57-70; every
// comparison uses the kind number, only the stamp stores the code. Kinds 57-59 mean one thing
// in a command object and another in a unit chain, hence the paired names.
enum class RecordKind : uint8_t {
  Pending = 0,        // object not present yet; brought in when an updater reaches this tick
  Vanishing = 1,      // unit going away once its delay is over
  Spawned = 57,       // unit chain: event that created another object at this tick
  RelationCommand = 57,
  Refreshed = 58,     // unit chain: refreshed or touched version
  SecondRelationCommand = 58,
  Written = 59,       // unit chain: copy-on-write version
  UnitCommand = 59,
  TimeJump = 60,      // unit leaves for another tick, creating its copy there
  Removed = 61,       // not present from this tick on
  Ended = 62,         // the unit has ended
  Repeat = 63,        // repeated copy, or refreshed version of an absent object
  Unused64 = 64, Unused65, Unused66, Unused67, Unused68, Unused69, Unused70 = 70,
};

// Kind number <-> stored 4-bit code.
constexpr RecordKind KindFromCode(uint32_t code) {
  code &= 15u;
  return static_cast<RecordKind>(code < 2 ? code : code + 55);
}
constexpr bool IsStorableKind(RecordKind kind) {
  const unsigned k = static_cast<unsigned>(kind);
  return k <= 1 || (k >= 57 && k <= 70);
}
constexpr uint32_t CodeFromKind(RecordKind kind) {
  const unsigned k = static_cast<unsigned>(kind);
  return k < 2 ? k : k - 55;
}
constexpr unsigned KindNumber(RecordKind kind) { return static_cast<unsigned>(kind); }

struct alignas(64) TimelineRecord {
  std::array<uint32_t, 16> words;

  uint32_t Tick() const { return words[0] & kTickMask; }
  constexpr RecordKind Kind() const { return KindFromCode(words[0] >> 28); }
  constexpr unsigned KindNumber() const { return static_cast<unsigned>(Kind()); }
  SlotRef Next() const { return words[1]; }

  // Ticks beyond 28 bits are clamped to the largest tick (never wrapped to an early one).
  void SetTick(uint32_t tick) { words[0] = (words[0] & ~kTickMask) | (tick > kTickMask ? kTickMask : tick); }
  void SetKind(RecordKind kind);
  void SetStamp(uint32_t tick, RecordKind kind) {
    SetTick(tick);
    SetKind(kind);
  }
  void SetNext(SlotRef next) { words[1] = next; }

  // Present: the object exists in this version (kind neither 0 nor 61 or above).
  constexpr bool Present() const {
    const unsigned k = KindNumber();
    return k != 0 && k < 61;
  }
  // Active: present and neither leaving by a time jump (60) nor vanishing (1).
  constexpr bool Active() const {
    const unsigned k = KindNumber();
    return Present() && k != 60 && k != 1;
  }

  // The unit's delay fields in word 2: `action` (bits 0-5) and `ai_service_time` (6-15).
  uint32_t Action() const { return words[2] & 0x3Fu; }
  uint32_t Delay() const { return (words[2] >> 6) & 0x3FFu; }

  // True when the busy period that began at this version's tick is over at `tick`.
  bool DelayOverAt(uint32_t tick) const { return uint64_t{Tick()} + Delay() <= tick; }

  // Moves the version to `tick`, keeping what is left of its delay (at least 0).
  void Restamp(uint32_t tick);

  // The object holding a carried unit (layer 31): bits 0-23 of word 4; 0 when on the map.
  uint32_t Holder() const { return ((words[4] >> 24) & 31u) == 31u ? (words[4] & 0xFFFFFFu) : 0u; }

  // The kind codes (bits 28-31 of word 0) of active versions, one bit per code, so that a walk
  // over many versions tests each with one shift.
  static constexpr uint32_t ActiveKindCodes() {
    uint32_t codes = 0;
    for (uint32_t code = 0; code < 16; ++code) {
      TimelineRecord v{};
      v.words[0] = code << 28;
      if (v.Active()) codes |= uint32_t{1} << code;
    }
    return codes;
  }
  // Active() as 1 or 0, read through ActiveKindCodes.
  static uint32_t ActiveBit(const TimelineRecord& v) {
    constexpr uint32_t kCodes = ActiveKindCodes();
    return (kCodes >> (v.words[0] >> 28)) & 1u;
  }

  // The same tests on a possibly missing version (null reads as "no version").
  static bool IsPresent(const TimelineRecord* v) { return v != nullptr && v->Present(); }
  static bool IsActive(const TimelineRecord* v) { return v != nullptr && v->Active(); }
  static bool IsDelayOver(const TimelineRecord* v, uint32_t tick) { return v != nullptr && v->DelayOverAt(tick); }
  static uint32_t GetHolder(const TimelineRecord* v) { return v != nullptr ? v->Holder() : 0u; }
};

static_assert(sizeof(TimelineRecord) == 64, "a version is exactly sixteen 32-bit words");

inline void TimelineRecord::SetKind(RecordKind kind) {
  assert(IsStorableKind(kind));
  words[0] = (words[0] & kTickMask) | (CodeFromKind(kind) << 28);
}

inline void TimelineRecord::Restamp(uint32_t tick) {
  const uint64_t busyUntil = uint64_t{Tick()} + Delay();
  // What is left of the delay, kept within its 10 bits (only a move to an earlier tick can
  // make it larger than the old delay).
  const uint64_t left = std::min<uint64_t>(busyUntil > tick ? busyUntil - tick : 0, 0x3FFu);
  SetTick(tick);
  words[2] = (words[2] & ~(0x3FFu << 6)) | (static_cast<uint32_t>(left) << 6);
}

}  // namespace sim
