// Helpers shared by the custom action, effect and destruction code (not a public header).
#pragma once
#include <cstdint>
#include <span>

#include "sim/CustomActions.h"
#include "sim/UnitFields.h"

namespace sim::act {

inline constexpr uint32_t kStatusImmune = 0x04;
inline constexpr uint32_t kPackedNone = 0x1FFFFFFFu;

// A unit's version in force for the updater; null for numbers beyond the high-water mark.
inline const TimelineRecord* VersionOf(const Updater& u, uint32_t object) {
  if (object >= Updater::kObjects || object >= u.World().HighWaterMark()) return nullptr;
  return u.CursorVersion(object);
}
inline const ObjectType* TypeOf(const Updater& u, const TimelineRecord& v) {
  const ObjectTypeTable* types = u.Game().types;
  return types != nullptr ? types->Find(static_cast<uint32_t>(unit::class_.Read(v))) : nullptr;
}
inline bool IsCarried(const TimelineRecord& v) { return unit::z.Read(v) == unit::kCarriedLayer; }
inline int32_t Layer(const TimelineRecord& v) { return static_cast<int32_t>(unit::z.Read(v)); }

// A position packed into a parameter: x in bits 0-11, y in 12-23, layer in 24-28; all of
// bits 0-28 set means none (false).
inline bool DecodePosition(uint32_t packed, int32_t& x, int32_t& y, int32_t& layer) {
  if ((packed & kPackedNone) == kPackedNone) return false;
  x = static_cast<int32_t>(packed & 0xFFFu);
  y = static_cast<int32_t>((packed >> 12) & 0xFFFu);
  layer = static_cast<int32_t>((packed >> 24) & 0x1Fu);
  return true;
}

// A pseudo-random number 0-32767, the same for the same tick, object and draw count, so a
// re-simulated tick draws what it drew before.
uint32_t Draw(const ObjectUpdateContext& context, ActionRun& run);

// The subject's writable version at tick + 1, refreshed as a struck or touched unit: kind
// 58; when its busy period is over, action 58, busy 0, move marker 0, start rotation.
TimelineRecord* Touch(ObjectUpdateContext& context, uint32_t subject);
// The writable version of `object` at tick + 1 (the context's version follows it for the
// context's own object).
TimelineRecord* Writable(ObjectUpdateContext& context, uint32_t object);

// Writes `first` as the head version of a new object (a re-simulated object's old head is
// overwritten, its chain kept) and moves every cursor of the object to the head. False when
// the pool has no room.
bool WriteFirstVersion(Updater& u, uint32_t object, const TimelineRecord& first);

// Footprint data of a class.
struct Footprint {
  uint32_t side = 0;
  int32_t half = 0;
  std::span<const uint8_t> mask;
  uint32_t cells = 0;
};
Footprint FootprintOf(const Updater& u, uint32_t cls, uint32_t rotation);

// Calls `visit(object)` for each active unit that `carrier` carries directly.
template <typename Visit>
void ForEachCarried(const Updater& u, uint32_t carrier, Visit&& visit) {
  const WorldTimeline& w = u.World();
  for (uint32_t o = w.FirstUnitObject(); o < w.HighWaterMark(); ++o) {
    const TimelineRecord* v = u.CursorVersion(o);
    if (o != carrier && TimelineRecord::IsActive(v) && IsCarried(*v) && v->Holder() == carrier) visit(o);
  }
}

// True when a unit of class `cls` turned to `rotation` fits at (x, y, layer): a footprint,
// inside the map, free of terrain and of units other than `ignore` (0: none).
bool FreeFor(Updater& u, uint32_t cls, uint32_t rotation, int32_t x, int32_t y, int32_t layer, uint32_t ignore);

// Sum of the footprint cell counts of the active units `carrier` carries (each with its own load).
uint32_t LoadOf(const Updater& u, uint32_t carrier);
uint32_t TotalCells(const Updater& u, uint32_t object, uint32_t depth = 0);
uint32_t CarriedCount(const Updater& u, uint32_t carrier);

// Adds `amount` to counter `index` of player `owner`'s current history entry.
void CountHistory(Updater& u, uint32_t owner, uint32_t index, int32_t amount = 1);

// Kinds 1-36 (ActionEffects.cpp): the cost, or 0 to end the action. `inStopList`: the effect
// belongs to a stop list, where a stop does not start the stop list again.
int32_t RunEffect(ObjectUpdateContext& context, const ActionEffect& effect, uint32_t actor, uint32_t subject,
                  ActionRun& run, bool inStopList = false);
// ApplyEffectList, told whether `effects` is a stop list. A stop list whose effects stop the
// unit again (itself, or through a class change to a class whose list does) would otherwise
// start itself without end.
bool RunEffectList(ObjectUpdateContext& context, uint32_t object, std::span<const ActionEffect> effects,
                   ActionRun& run, bool stopList);
int32_t TimeJumpEffect(ObjectUpdateContext& context, uint32_t subject, ActionRun& run);
// Kind 0.
int32_t ChangeAttribute(ObjectUpdateContext& context, const ActionEffect& effect, uint32_t subject, ActionRun& run);

}  // namespace sim::act
