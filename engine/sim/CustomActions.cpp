// Custom actions: the arithmetic of operators and comparisons, the attribute table, the
// conditions, CustomAction::Perform and the hooks that the per-tick object update calls.
//
// Index: arithmetic; shared helpers; attributes (read, write); kind 0; conditions; Perform;
// ActionHooks.
#include "sim/CustomActions.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "sim/ActionInternal.h"
#include "sim/UnitFields.h"

namespace sim {

// --- arithmetic

int32_t SaturateToInt32(double value) {
  // NaN gives 0, and values at or beyond the int32 range are clamped before the cast, because
  // casting an out-of-range double to int32_t is undefined. Inside the range the cast truncates
  // toward zero: 3e9 gives INT32_MAX, and -2.7 gives -2.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// valueBits is read two ways. As float bits it gives v, which the arithmetic cases scale and
// subtract. As raw integer bits it gives vi, which the bitwise cases 1 and 2 and the plain store
// in case 22 use. Most cases return current minus (some amount × v), so a negative v adds. For
// example, case 7 with maxHp 100, hp 40 and v 0.5 returns current − 30. An unknown op returns 0.
int32_t ApplyAttributeOperator(int32_t op, int32_t current, uint32_t valueBits, const OperatorSubject& s,
                               uint32_t random) {
  const double c = current;
  const double v = static_cast<double>(std::bit_cast<float>(valueBits));
  const int32_t vi = static_cast<int32_t>(valueBits);
  auto minus = [&](double amount) { return SaturateToInt32(c - amount * v); };
  switch (op) {
    case 0: return SaturateToInt32(c - v);
    case 1: return current | vi;
    case 2: return current & vi;
    case 3: return minus(s.hp);
    case 4: return minus(s.energy);
    case 5: return minus(s.ammo);
    case 6: return minus(s.armor);
    case 7: return minus(static_cast<double>(s.maxHp) - s.hp);
    case 8: return minus(static_cast<double>(s.maxEnergy) - s.energy);
    case 9: return minus(static_cast<double>(s.maxAmmo) - s.ammo);
    case 10: return minus(static_cast<double>(s.maxArmor) - s.armor);
    // Only the low 15 bits of random are used, so dividing by 32767 gives a fraction from 0 to 1
    // and at most v is subtracted. For example, random 16384 with v 10 subtracts about 5.0.
    case 11: return SaturateToInt32(c - static_cast<double>(random & 0x7FFF) * v / 32767.0);
    case 12: return minus((static_cast<double>(s.maxHp) + s.hp) * 0.5);
    case 13: return minus((static_cast<double>(s.maxEnergy) + s.energy) * 0.5);
    case 14: return minus((static_cast<double>(s.maxAmmo) + s.ammo) * 0.5);
    case 15: return minus((static_cast<double>(s.maxArmor) + s.armor) * 0.5);
    // Cases 16-19 take the maximum minus half the current value, with the halved value masked to
    // 15, 8, 7 and 2 bits. For example, hp 300 halves to 150, which is unchanged by 0x7FFF, so
    // maxHp 400 gives an amount of 250.
    case 16: return minus(static_cast<double>(s.maxHp) - ((static_cast<uint32_t>(s.hp) >> 1) & 0x7FFFu));
    case 17: return minus(static_cast<double>(s.maxEnergy) - ((static_cast<uint32_t>(s.energy) >> 1) & 0xFFu));
    case 18: return minus(static_cast<double>(s.maxAmmo) - ((static_cast<uint32_t>(s.ammo) >> 1) & 0x7Fu));
    case 19: return minus(static_cast<double>(s.maxArmor) - ((static_cast<uint32_t>(s.armor) >> 1) & 0x3u));
    case 20: return minus(s.carried);
    case 21: {
      // The shift is masked: a position beyond 31 wraps rather than being undefined; bits
      // shifted past bit 31 are dropped.
      const uint32_t shift = valueBits & 31u;
      // The low 16 bits of the object number replace 16 bits of current starting at bit shift.
      // With shift 8, object 0x1234 and current 0, the result is 0x123400. With shift 20 only the
      // object's low 12 bits land inside the 32-bit result.
      const uint64_t mask = uint64_t{0xFFFF} << shift;
      const uint64_t placed = uint64_t{s.object & 0xFFFFu} << shift;
      const uint64_t result = (uint64_t{static_cast<uint32_t>(current)} & ~mask) | placed;
      return static_cast<int32_t>(static_cast<uint32_t>(result));
    }
    // The integer bits are stored as they are, with no float conversion, so whole values keep
    // their exact bits.
    case 22: return vi;
    default: return 0;
  }
}

// In cases 0-5, v is compared as a signed number, so v = 0xFFFFFFFF equals a = -1. Cases 6 and 7
// test bits unsigned: 6 holds if any bit of v is set in a, and 7 holds if none is. Case 10 tests
// divisibility. The comparisons ConditionHolds handles itself (8, 9, 11, 12) and any other value
// fall to false.
bool CompareValues(uint32_t comparison, int32_t a, uint32_t v) {
  const int32_t sv = static_cast<int32_t>(v);
  switch (comparison) {
    case 0: return a == sv;
    case 1: return a != sv;
    case 2: return a > sv;
    case 3: return a < sv;
    case 4: return a >= sv;
    case 5: return a <= sv;
    case 6: return (static_cast<uint32_t>(a) & v) != 0;
    case 7: return (static_cast<uint32_t>(a) & v) == 0;
    case 10:
      // Computed wide: INT_MIN modulo -1 is 0 instead of a trap; modulo 0 never holds.
      if (sv == 0) return false;
      return int64_t{a} % int64_t{sv} == 0;
    default: return false;
  }
}

// The low two bits of speed choose a factor, the scaled base is rounded up, and the result is kept
// within 0..1023 both before and after the minimum is applied. For example, base 10 gives 40 at
// speed 0 and ceil(4.0) = 4 at speed 3. A negative base gives 0 unless minimum raises it, and a
// minimum of 2000 still ends at 1023.
uint32_t ActionDuration(int32_t baseDuration, uint32_t speed, uint32_t minimum) {
  static constexpr double kFactors[4] = {4.0, 2.0, 1.0, 0.4};
  const double scaled = std::ceil(kFactors[speed & 3u] * static_cast<double>(baseDuration));
  int64_t duration = scaled < 0.0 ? 0 : static_cast<int64_t>(std::min(scaled, 1023.0));
  duration = std::max<int64_t>(duration, minimum);
  return static_cast<uint32_t>(std::min<int64_t>(duration, 1023));
}

// --- shared helpers

namespace act {

// The draw is deterministic: it is mixed from the tick, the acting object and this run's draw
// counter. The same inputs replay the same value, and the post-increment makes each later draw in
// the run differ. The result lies in 0..32767.
uint32_t Draw(const ObjectUpdateContext& context, ActionRun& run) {
  uint64_t z = (uint64_t{context.tick} << 32) ^ (uint64_t{context.object} << 16) ^ run.draws++;
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<uint32_t>(z % 32768u);
}

// Returns null when the object has no version or cannot be made writable. For the running object,
// context.version is re-read from the cursor after MakeWritable, so that later steps of this
// update use the record being written. The object is marked changed before any field is written.
TimelineRecord* Writable(ObjectUpdateContext& context, uint32_t object) {
  Updater& u = *context.updater;
  if (VersionOf(u, object) == nullptr) return nullptr;
  TimelineRecord* w = u.MakeWritable(kNoSlot, object);
  if (w == nullptr) return nullptr;
  if (object == context.object) context.version = u.Cursor(object);
  u.MarkChanged(object);
  return w;
}

TimelineRecord* Touch(ObjectUpdateContext& context, uint32_t subject) {
  TimelineRecord* w = Writable(context, subject);
  if (w == nullptr) return nullptr;
  // t is the next tick. The delay test below asks whether the unit is free to start something new
  // at t.
  const uint32_t t = context.tick + 1;
  const unsigned kind = w->KindNumber();
  // A spawn event, a jump or an ended unit keeps its kind; everything else is "touched".
  if (kind != 57 && kind != 60 && kind != 62 && kind != 1) w->SetKind(RecordKind::Refreshed);
  // When the delay is over, the unit's action is set to 58, its timers and move marker are
  // cleared, and its rotation becomes the start rotation for the next step.
  if (w->DelayOverAt(t)) {
    unit::action.Write(*w, 58);
    unit::ai_service_time.Write(*w, 0);
    unit::service_timeout.Write(*w, 0);
    unit::move_marker.Write(*w, 0);
    unit::start_rotation.Write(*w, unit::rotation.Read(*w));
  }
  return w;
}

// Replaces the object's first version. Returns false only when the object had no head and the pool
// could not give a slot. The object's cursors are reset to the head in every case.
bool WriteFirstVersion(Updater& u, uint32_t object, const TimelineRecord& first) {
  WorldTimeline& world = u.World();
  const SlotRef head = world.Head(object);
  // A head rewritten in place, then every cursor of the object taken to it.
  world.BeforeChange(0);
  bool written = true;
  if (head == kNoSlot) {
    const SlotRef slot = world.Pool().Alloc();
    if (slot != kNoSlot) {
      world.Version(slot) = first;
      world.SetHead(object, slot);
      world.InsertRepeats(slot, u.Speed() * u.SpeedFactor());
    } else {
      written = false;
    }
  } else {
    // Assigning first overwrites the link to the next version as well. The link is therefore saved
    // first and restored afterwards, which keeps the rest of the chain attached.
    const SlotRef next = world.Version(head).Next();
    world.Version(head) = first;
    world.Version(head).SetNext(next);
  }
  world.ResetCursorsToHead(object);
  return written;
}

// Without a type table the default Footprint is returned. Mask fills f.side through its second
// argument for the given rotation.
Footprint FootprintOf(const Updater& u, uint32_t cls, uint32_t rotation) {
  Footprint f;
  const ObjectTypeTable* types = u.Game().types;
  if (types == nullptr) return f;
  // One look at the class's kept footprint gives what GetDirectionalValue, HalfExtent and
  // GetCellCount each look up again: steps and placements ask for it several times a move.
  const ObjectTypeTable::ClassFootprint& kept = types->FootprintOf(cls);
  f.mask = kept.Mask(rotation, f.side);
  f.half = kept.HalfExtent();
  f.cells = kept.CellCount();
  return f;
}

// A side of 0 means the class has no footprint, and such an object is never free to be placed.
// When ignore is nonzero, its low 16 bits form a one-entry exclusion list, so the object's own
// cells do not block the test; when it is 0, the list is empty.
bool FreeFor(Updater& u, uint32_t cls, uint32_t rotation, int32_t x, int32_t y, int32_t layer, uint32_t ignore) {
  const Footprint f = FootprintOf(u, cls, rotation);
  if (f.side == 0) return false;
  const uint16_t self = static_cast<uint16_t>(ignore);
  return u.CanPlace(x, y, f.side, layer, 8, f.mask, std::span<const uint16_t>(&self, ignore != 0 ? 1 : 0), false);
}

// Counts only the units carried directly, not those they carry in turn.
uint32_t CarriedCount(const Updater& u, uint32_t carrier) {
  uint32_t count = 0;
  ForEachCarried(u, carrier, [&](uint32_t) { ++count; });
  return count;
}

// The object's own cells plus, recursively, the cells of everything it carries. For example, a
// 4-cell carrier holding two 1-cell units gives 6. Past depth 64 only the object's own cells
// count.
uint32_t TotalCells(const Updater& u, uint32_t object, uint32_t depth) {
  const TimelineRecord* v = VersionOf(u, object);
  if (v == nullptr || u.Game().types == nullptr) return 0;
  uint32_t cells = u.Game().types->GetCellCount(static_cast<uint32_t>(unit::class_.Read(*v)));
  // Carrying never forms a cycle (see CarriesAtAnyDepth); the depth bound guards stored
  // chains that came from elsewhere.
  if (depth >= 64) return cells;
  ForEachCarried(u, object, [&](uint32_t o) { cells += TotalCells(u, o, depth + 1); });
  return cells;
}

// Excludes the carrier's own cells, so the example above gives a load of 2.
uint32_t LoadOf(const Updater& u, uint32_t carrier) {
  uint32_t load = 0;
  ForEachCarried(u, carrier, [&](uint32_t o) { load += TotalCells(u, o, 1); });
  return load;
}

// An owner outside the player count, or an index of 8 or more, is ignored silently. For example,
// adding 10 to INT32_MAX − 5 stores INT32_MAX.
void CountHistory(Updater& u, uint32_t owner, uint32_t index, int32_t amount) {
  if (owner >= u.World().PlayerCount() || index >= 8) return;
  HistorySample& entry = u.PlayerEntry(owner);
  // Saturated: a class file's value added again and again must not wrap the counter.
  entry.f[index] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{entry.f[index]} + amount, INT32_MIN, INT32_MAX));
}

}  // namespace act

// Returns true when unitObject is the carrier itself or any holder above it, which is the case
// where putting unitObject into carrier would close a loop. The walk makes at most kObjects + 1
// steps.
bool CarriesAtAnyDepth(const Updater& updater, uint32_t unitObject, uint32_t carrier) {
  // Walk up from `carrier` through its holders; reaching `unitObject` means a cycle.
  uint32_t at = carrier;
  for (uint32_t steps = 0; steps <= Updater::kObjects; ++steps) {
    if (at == unitObject) return true;
    const TimelineRecord* v = act::VersionOf(updater, at);
    if (v == nullptr || !act::IsCarried(*v)) return false;
    at = v->Holder();
  }
  return true;  // a stored cycle above us: refuse as well
}

// --- attributes

namespace {

using act::DecodePosition;
using act::VersionOf;

// Indexed directly by codes 0-15.
constexpr const FieldSpec* kPlayerCodes[16] = {
    &player::power,     &player::materials, &player::reserve_soldiers, &player::rare_materials,
    &player::ally_mask, &player::vision_mask, &player::field_e,        &player::field_f,
    &player::field_g,   &player::cust1,     &player::cust2,            &player::cust3,
    &player::cust4,     &player::cust5,     &player::cust6,            &player::cust7};

// Codes 16-30 (28: carried, no field).
constexpr const FieldSpec* kUnitCodes[15] = {
    &unit::class_, &unit::owner,  &unit::hp,        &unit::energy,     &unit::status,
    &unit::speed,  &unit::armor,  &unit::weapon,    &unit::ammo,       &unit::commander,
    &unit::experience, &unit::action, nullptr,      &unit::objective,  &unit::objparams};

// Codes 39-54 name the fields of codes 16-30 (target side); 51 and 52 have none.
int32_t TargetToUnitCode(int32_t code) {
  // For example, 39 maps to 16 (class) and 50 maps to 27. 53 and 54 skip to 29 and 30. 51, 52 and
  // anything else give -1 and are handled by their callers.
  if (code >= 39 && code <= 50) return code - 23;
  if (code == 53) return 29;
  if (code == 54) return 30;
  return -1;
}

// Tests the object at its own class and rotation, with its own cells excluded from the collision
// test.
bool FitsAt(Updater& u, uint32_t object, const TimelineRecord& v, int32_t x, int32_t y, int32_t layer) {
  return act::FreeFor(u, static_cast<uint32_t>(unit::class_.Read(v)), static_cast<uint32_t>(unit::rotation.Read(v)), x,
                      y, layer, object);
}

// Returns nullopt only for codes that have no reading here. The tile codes 31-33 give -1 for a
// carried unit, because it stands on no tile.
std::optional<int32_t> ReadUnitSide(ObjectUpdateContext& context, int32_t code, uint32_t object,
                                    const TimelineRecord& v, const ActionRun& run) {
  Updater& u = *context.updater;
  const TileMap* map = u.Game().map;
  const bool carried = act::IsCarried(v);
  // Only the tile codes read the footprint; the plain fields (most reads) skip the lookup.
  const auto footprint = [&] {
    return act::FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(v)),
                            static_cast<uint32_t>(unit::rotation.Read(v)));
  };
  const int32_t x = static_cast<int32_t>(unit::x.Read(v));
  const int32_t y = static_cast<int32_t>(unit::y.Read(v));
  switch (code) {
    case 28: return carried ? 1 : 0;
    case 31: {
      if (carried) return -1;
      const act::Footprint f = footprint();
      // The tile is read at the footprint's centre cell, found by adding half to x and y. Without
      // a map the result is 0.
      return map != nullptr ? map->TileKind(x + f.half, y + f.half, act::Layer(v)) : 0;
    }
    case 32: return carried ? -1 : (FitsAt(u, object, v, x, y, act::Layer(v)) ? 1 : 0);
    case 33: {
      if (carried) return -1;
      const act::Footprint f = footprint();
      return map != nullptr && f.side > 0 && map->FootprintHasTileFlag(x, y, act::Layer(v), f.side, f.mask) ? 1 : 0;
    }
    // The number of ticks since the object's age origin, computed in unsigned arithmetic and then
    // cast.
    case 34: return static_cast<int32_t>(context.tick - u.World().AgeOrigin(object));
    case 35: return unit::hit_layer.Read(v) != 0 ? 1 : 0;
    case 36: {
      int32_t px, py, pl;
      // run.parameter is read as an encoded position. If it does not decode, the answer is 0
      // rather than "absent".
      if (!DecodePosition(run.parameter, px, py, pl)) return 0;
      return FitsAt(u, object, v, px, py, pl) ? 1 : 0;
    }
    default: break;
  }
  // This also covers code 27 (action). Code 28's null entry was already answered above.
  if (code >= 16 && code <= 30 && kUnitCodes[code - 16] != nullptr) {
    return static_cast<int32_t>(kUnitCodes[code - 16]->Read(v));
  }
  return std::nullopt;
}

}  // namespace

std::optional<int32_t> ReadUnitAttribute(ObjectUpdateContext& context, int32_t code, uint32_t subject,
                                         const ActionRun& run) {
  Updater& u = *context.updater;
  const TimelineRecord* v = VersionOf(u, subject);
  // Codes 37 and 38 are answered before the subject is looked up, so they work even when the
  // subject has no version.
  if (code == 37) return static_cast<int32_t>(run.parameter);
  if (code == 38) return static_cast<int32_t>(context.tick);
  if (v == nullptr) return std::nullopt;
  const uint32_t owner = static_cast<uint32_t>(unit::owner.Read(*v));
  if (code >= 0 && code <= 15) {
    const SlotRef state = u.PlayerState(owner);
    if (owner >= u.World().PlayerCount() || state == kNoSlot) return 0;
    return static_cast<int32_t>(kPlayerCodes[code]->Read(u.World().Version(state)));
  }
  // Player codes read the owner's player state. An owner that is not a player, or that has no
  // state, reads as 0.
  if (code >= 16 && code <= 36) return ReadUnitSide(context, code, subject, *v, run);
  if (code == 60) {
    // The owner's view value; an owner that is no player (15: nobody's) has none.
    if (owner >= u.World().PlayerCount() || owner >= WorldTimeline::kMaxPlayers) return std::nullopt;
    return static_cast<int32_t>(u.Game().viewValues[owner]);
  }
  // Codes 39-59 need the run's target. Any other code left at this point has no reading.
  if (code < 39 || code > 59) return std::nullopt;
  // Target codes: the run's target must be a unit with a version.
  const uint32_t target = run.target;
  const TimelineRecord* tv = target != 0 && u.World().IsUnit(target) ? VersionOf(u, target) : nullptr;
  if (tv == nullptr) return std::nullopt;
  const int32_t same = TargetToUnitCode(code);
  if (same >= 0) return ReadUnitSide(context, same, target, *tv, run);
  switch (code) {
    case 51: {
      const uint32_t other = static_cast<uint32_t>(unit::owner.Read(*tv));
      // 1 when the target has the same owner as the subject or an allied owner.
      return other == owner || u.Alliances().IsAllied(owner, other) ? 1 : 0;
    }
    case 52: return act::IsCarried(*tv) ? 1 : 0;
    // Codes 55-59 read the target's tile kind, tile flag, age, hit layer and position fit through
    // the unit codes 31 and 33-36.
    case 55: return ReadUnitSide(context, 31, target, *tv, run);
    case 56: return ReadUnitSide(context, 33, target, *tv, run);
    case 57: return ReadUnitSide(context, 34, target, *tv, run);
    case 58: return ReadUnitSide(context, 35, target, *tv, run);
    case 59: return ReadUnitSide(context, 36, target, *tv, run);
    default: return std::nullopt;
  }
}

namespace {

// Class change through an attribute store: the tree follows as for a class-change effect.
void StoreClass(ObjectUpdateContext& context, uint32_t subject, int64_t value) {
  Updater& u = *context.updater;
  const TimelineRecord before = *VersionOf(u, subject);
  TimelineRecord* w = act::Writable(context, subject);
  if (w == nullptr) return;
  unit::class_.Write(*w, value);
  u.UpdateTreeFor(subject, &before);
}

}  // namespace

// Returns false when the write could not be made, and true both when it was made and when the code
// has no stored field to write. Code 37 writes run.parameter clamped to int32, whatever the
// subject.
bool WriteUnitAttribute(ObjectUpdateContext& context, int32_t code, uint32_t subject, int64_t value, ActionRun& run) {
  Updater& u = *context.updater;
  if (code == 37) {
    run.parameter = static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
    return true;
  }
  // Negative values are refused for every code except 0.
  if (value < 0 && code != 0) return false;
  const TimelineRecord* v = VersionOf(u, subject);
  if (v == nullptr) return false;
  const uint32_t owner = static_cast<uint32_t>(unit::owner.Read(*v));
  if (code >= 0 && code <= 15) {
    const int32_t stateObject = u.World().PlayerStateObject(owner);
    if (stateObject < 0) return false;
    TimelineRecord* w = u.MakeWritable(kNoSlot, static_cast<uint32_t>(stateObject));
    if (w == nullptr) return false;
    u.MarkChanged(static_cast<uint32_t>(stateObject));
    kPlayerCodes[code]->Write(*w, value);  // saturates to the field (power: 22 signed bits)
    return true;
  }
  int32_t field = code;
  // Target codes write the same field on the subject that is passed in, not on the run's target.
  if (code >= 39) field = TargetToUnitCode(code);
  // This covers 27 (action) and 28 (carried), and also every code that maps to no field, such as
  // 31-38, 51, 52 and 60. All of them report success without writing anything.
  if (field < 16 || field > 30 || field == 27 || field == 28) return true;  // no stored field
  const ObjectType* type = act::TypeOf(u, *v);
  int64_t limit = INT64_MAX;
  switch (field) {
    case 17: limit = u.World().PlayerCount(); break;
    case 18: limit = type != nullptr ? type->maxHp : 0; break;
    case 19: limit = type != nullptr ? type->maxEnergy : 0; break;
    case 22: limit = type != nullptr ? type->maxArmor : 0; break;
    case 24: limit = type != nullptr ? type->maxAmmo : 0; break;
    default: break;
  }
  // The cap is floored at 0. For example, hp 500 written to a class with maxHp 300 stores 300, and
  // a subject with no type stores 0 for these capped fields.
  value = std::min(value, std::max<int64_t>(limit, 0));
  if (field == 16) {
    StoreClass(context, subject, value);
    return true;
  }
  TimelineRecord* w = act::Writable(context, subject);
  if (w == nullptr) return false;
  kUnitCodes[field - 16]->Write(*w, value);  // saturates to the field's width
  return true;
}

// --- kind 0

namespace act {

// Reads the current value (an absent value counts as 0), builds the subject's stats, applies the
// operator and writes the result back. Returns 5 on success. On failure it returns 0 and sets
// run.result to 0, and that 0 makes PerformCustomAction stop.
int32_t ChangeAttribute(ObjectUpdateContext& context, const ActionEffect& effect, uint32_t subject, ActionRun& run) {
  Updater& u = *context.updater;
  const int32_t code = effect.parameter;
  const TimelineRecord* v = VersionOf(u, subject);
  // Player codes need the subject's owner to be an actual player; otherwise the change fails
  // before anything is read.
  if (code >= 0 && code <= 15 && (v == nullptr || unit::owner.Read(*v) >= u.World().PlayerCount())) {
    run.result = 0;
    return 0;
  }
  // Target codes address the subject here (the subject already is the target).
  int32_t readCode = code;
  if (code >= 39 && code <= 54 && TargetToUnitCode(code) >= 0) readCode = TargetToUnitCode(code);
  const std::optional<int32_t> current = ReadUnitAttribute(context, readCode, subject, run);
  OperatorSubject s;
  if (v != nullptr) {
    const ObjectType* type = TypeOf(u, *v);
    s.hp = static_cast<int32_t>(unit::hp.Read(*v));
    s.energy = static_cast<int32_t>(unit::energy.Read(*v));
    s.ammo = static_cast<int32_t>(unit::ammo.Read(*v));
    s.armor = static_cast<int32_t>(unit::armor.Read(*v));
    if (type != nullptr) {
      s.maxHp = type->maxHp;
      s.maxEnergy = type->maxEnergy;
      s.maxAmmo = type->maxAmmo;
      s.maxArmor = type->maxArmor;
    }
    // The carried units are counted only for op 20, the only case that uses the count.
    if (effect.op == 20) s.carried = static_cast<int32_t>(CarriedCount(u, subject));
    s.object = subject;
  }
  // A draw is taken only for op 11. Other ops leave run.draws unchanged, so later probability
  // draws in the run stay the same.
  const uint32_t random = effect.op == 11 ? Draw(context, run) : 0;
  const int32_t next = ApplyAttributeOperator(effect.op, current.value_or(0), effect.value, s, random);
  // A negative result fails, except for codes 0 and 37, which may hold negative values.
  if (next < 0 && code != 0 && code != 37) {
    run.result = 0;
    return 0;
  }
  if (!WriteUnitAttribute(context, readCode, subject, next, run) && code != 37) {
    run.result = 0;
    return 0;
  }
  return 5;
}

}  // namespace act

// --- conditions

namespace {

// The attribute is always read for the acting object. If it has no value, the condition does not
// hold.
bool ConditionHolds(ObjectUpdateContext& context, const ActionCondition& c, const ActionRun& run) {
  Updater& u = *context.updater;
  const std::optional<int32_t> read = ReadUnitAttribute(context, c.attribute, context.object, run);
  if (!read.has_value()) return false;
  const int32_t a = *read;
  switch (c.comparison) {
    case 8:
    case 9: {
      int32_t x, y, layer;
      // In cases 8 and 9 the attribute holds an encoded position. Case 8 holds when that point
      // lies within c.value cells of the target's footprint centre, and case 9 when it lies
      // beyond.
      if (!DecodePosition(static_cast<uint32_t>(a), x, y, layer)) return false;
      const TileMap* map = u.Game().map;
      // Without a map, the point is bounded by the game's width and height instead.
      if (map != nullptr ? !map->IsInsideAtLayer(x, y, layer) : (x >= u.Game().width || y >= u.Game().height)) {
        return false;
      }
      const TimelineRecord* tv = run.target != 0 ? VersionOf(u, run.target) : nullptr;
      if (tv == nullptr) return false;
      // The target's footprint half is taken at rotation 0.
      const act::Footprint f = act::FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(*tv)), 0);
      const int64_t dx = int64_t{x} - (unit::x.Read(*tv) + f.half);
      const int64_t dy = int64_t{y} - (unit::y.Read(*tv) + f.half);
      // (2^32 - 1)^2 fits an unsigned 64-bit product, not a signed one.
      const uint64_t limit = uint64_t{c.value} * uint64_t{c.value};
      // For example, the point (10,10) against a target at (5,5) with half 1 gives the centre
      // (6,6), so dx = dy = 4. The squared distance 32 is at most 36 for c.value 6, so the point
      // is within.
      const bool within = static_cast<uint64_t>(dx * dx + dy * dy) <= limit;
      return c.comparison == 8 ? within : !within;
    }
    case 11: {
      // Case 11 is the counterpart of operator 21: it holds when the 16 bits at position value in
      // a equal the low 16 bits of the acting object. For example, a = 0x123400 with value 8
      // matches object 0x1234.
      const uint32_t shifted = static_cast<uint32_t>(a) >> (c.value & 31u);
      return (shifted & 0xFFFFu) == (context.object & 0xFFFFu);
    }
    case 12: {
      const TimelineRecord* v = VersionOf(u, context.object);
      if (v == nullptr || act::IsCarried(*v)) return false;
      const act::Footprint f = act::FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(*v)),
                                                static_cast<uint32_t>(unit::rotation.Read(*v)));
      // The low six bits of a are step directions. For example, a = 10 (bits 2 and 8) steps to
      // x+1, y+1. The map's own test must pass first, and then the stepped position must be free,
      // with the object's own cells ignored.
      const uint8_t bits = static_cast<uint8_t>(a & 63);
      int32_t x = static_cast<int32_t>(unit::x.Read(*v)), y = static_cast<int32_t>(unit::y.Read(*v));
      int32_t layer = act::Layer(*v);
      const TileMap* map = u.Game().map;
      const ObjectType* type = act::TypeOf(u, *v);
      const int32_t slope = type != nullptr ? type->maxSlope : 0;
      if (map != nullptr) {
        const bool layered = type != nullptr && (type->typeFlags & 1u) != 0;
        if (!map->TestDispatch(layered, x, y, layer, bits, f.side, f.mask, false, slope)) return false;
      }
      if (bits & 1) --x;
      if (bits & 2) ++x;
      if (bits & 4) --y;
      if (bits & 8) ++y;
      if (bits & 16) ++layer;
      if (bits & 32) --layer;
      const uint16_t self = static_cast<uint16_t>(context.object);
      return u.CanPlace(x, y, f.side, layer, 8, f.mask, std::span<const uint16_t>(&self, 1), false);
    }
    default: return CompareValues(c.comparison, a, c.value);
  }
}

}  // namespace

// Every condition must hold, so an empty list holds. An action index out of range never holds.
bool CheckActionConditions(ObjectUpdateContext& context, const ObjectType& type, uint32_t action,
                           const ActionRun& run) {
  if (action >= type.actions.size()) return false;
  for (const ActionCondition& c : type.actions[action].conditions) {
    if (!ConditionHolds(context, c, run)) return false;
  }
  return true;
}

// --- Perform

namespace {

// The target test of an effect on another unit. 1: passed; 0: failed (the action ends with
// result 0); -1: quiet end (a carried unit under distance rules).
int TargetTest(Updater& u, const CustomAction& a, uint32_t actor, uint32_t target) {
  const WorldTimeline& w = u.World();
  if (!w.IsUnit(target)) return 0;
  const TimelineRecord* tv = VersionOf(u, target);
  const TimelineRecord* av = VersionOf(u, actor);
  if (!TimelineRecord::IsActive(tv) || av == nullptr) return 0;
  if (a.reach != 0xFFFF) {
    if (act::IsCarried(*av) || act::IsCarried(*tv)) return -1;
    const act::Footprint fa = act::FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(*av)), 0);
    const act::Footprint ft = act::FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(*tv)), 0);
    const int64_t ax = unit::x.Read(*av), ay = unit::y.Read(*av);
    const int64_t tx = unit::x.Read(*tv), ty = unit::y.Read(*tv);
    const TileMap* map = u.Game().map;
    if (map != nullptr) {
      const float d3 = map->DistanceSquared(static_cast<int32_t>(ax + fa.half), static_cast<int32_t>(ay + fa.half),
                                            act::Layer(*av), static_cast<int32_t>(tx + ft.half),
                                            static_cast<int32_t>(ty + ft.half), act::Layer(*tv), true, true, true,
                                            true);
      const double vr = a.verticalReach;
      // Written as a negated <= so that a NaN distance fails the test.
      if (!(static_cast<double>(d3) <= vr * vr)) return 0;
    }
    auto gap = [](int64_t a0, int64_t aSide, int64_t b0, int64_t bSide) -> int64_t {
      // This is the count of cells from the end of one box to the start of the other. For example,
      // an actor at x 0 with side 2 and a target at x 5 gives 5 − 1 = 4. A target at x 2, just
      // touching, gives 1, and overlapping boxes give 0.
      if (a0 + aSide <= b0) return b0 - (a0 + aSide - 1);
      if (b0 + bSide <= a0) return a0 - (b0 + bSide - 1);
      return 0;
    };
    const int64_t gx = gap(ax, fa.side, tx, ft.side), gy = gap(ay, fa.side, ty, ft.side);
    if (gx * gx + gy * gy > int64_t{a.reach} * a.reach) return 0;
  }
  const int64_t cls = unit::class_.Read(*tv);
  for (const auto& range : a.classRanges) {
    if (cls >= range[0] && cls <= range[1]) return 1;
  }
  return 0;
}

// The target an action works on: a chained action without flag 4 takes the unit's stored
// action target, any other the one it was given; 0 unless that names an active unit.
uint32_t ActionTarget(const Updater& u, const CustomAction& a, const TimelineRecord& self, uint32_t given) {
  const uint32_t target =
      !a.HasFlag(4) && a.chain != 0 ? static_cast<uint32_t>(unit::action_target.Read(self)) : given;
  return u.World().IsUnit(target) && TimelineRecord::IsActive(VersionOf(u, target)) ? target : 0;
}

bool ImmuneAllows(const ActionEffect& e) {
  if ((e.kind == 4 || e.kind == 5) && (e.parameter == 5 || e.parameter == 8)) return true;
  if (e.kind == 5 && e.parameter == 6) return true;
  return e.kind == 17;
}

}  // namespace

// Cost starts at 2, and each effect adds its own cost. A return of exactly 2 means nothing was
// done: there was no target when flag 3 requires one, the call was a chained action from a script,
// or a condition failed. A return of 0 means the actor vanished, or a step or effect failed.
int32_t PerformCustomAction(ObjectUpdateContext& context, const ObjectType& type, uint32_t actionIndex,
                            ActionRun& run) {
  Updater& u = *context.updater;
  run.result = 0;
  int32_t total = 2;
  const TimelineRecord* self = VersionOf(u, context.object);
  if (self == nullptr) return 0;
  if (actionIndex >= type.actions.size()) return kErrorBadAction;
  const CustomAction& a = type.actions[actionIndex];

  const uint32_t target = ActionTarget(u, a, *self, run.target);
  // The resolved target is stored in the run before the conditions are checked, so conditions and
  // effects all see the same target.
  run.target = target;
  if (target == 0 && a.HasFlag(3)) return 2;
  if (run.fromScript && a.chain != 0) return 2;
  if (!CheckActionConditions(context, type, actionIndex, run)) return 2;

  const uint32_t duration =
      ActionDuration(a.baseDuration, static_cast<uint32_t>(unit::speed.Read(*self)), run.minimumDuration);
  // Within one run, a second action that has a duration is refused once a durational action has
  // started.
  if (run.actionStarted && duration != 0) return kErrorActionStarted;

  const uint32_t t = context.tick + 1;
  TimelineRecord* w = act::Writable(context, context.object);
  if (w == nullptr) return 0;
  run.result = 1;
  if (w->DelayOverAt(t)) {
    unit::move_marker.Write(*w, 0);
    unit::start_rotation.Write(*w, unit::rotation.Read(*w));
  }
  context.modified = true;
  // With flag 4, the target stored on the unit comes from run.parameter, masked with kNoTarget,
  // rather than from the resolved target.
  const uint32_t storedTarget = a.HasFlag(4) ? (run.parameter & unit::kNoTarget) : target;
  // A durational action sets the action index, both timers and the stored target. An instant one
  // only marks the record refreshed, and sets action 59 when the unit's delay is over.
  if (duration != 0) {
    unit::move_marker.Write(*w, 0);
    unit::start_rotation.Write(*w, unit::rotation.Read(*w));
    unit::action.Write(*w, actionIndex);
    unit::ai_service_time.Write(*w, duration);
    unit::service_timeout.Write(*w, duration);
    unit::action_target.Write(*w, storedTarget);
    run.actionStarted = true;
  } else {
    if (w->KindNumber() != 57 && w->KindNumber() != 60) w->SetKind(RecordKind::Refreshed);
    if (w->DelayOverAt(t)) unit::action.Write(*w, 59);
    if (a.HasFlag(6)) unit::action_target.Write(*w, storedTarget);
  }
  u.MarkChanged(context.object);

  // Effects run in order. An effect with probability below 1 is skipped when draw/32767 exceeds
  // it: for example, p 0.25 with a draw of 16384 (about 0.5) is skipped.
  for (const ActionEffect& e : a.effects) {
    if (!(e.probability >= 1.0f)) {
      const uint32_t r = act::Draw(context, run);
      if (static_cast<double>(r) / 32767.0 > static_cast<double>(e.probability)) continue;
    }
    uint32_t subject = context.object;
    // The target test runs again for each effect aimed at the target. If it fails, result is set
    // to 0, the actor's stored target is cleared and the cost so far is returned. Effects already
    // applied stay applied.
    if (e.onSelf == 0 && target != context.object) {
      const int test = target != 0 ? TargetTest(u, a, context.object, target) : 0;
      if (test < 0) return total;
      if (test == 0) {
        run.result = 0;
        if (TimelineRecord* me = act::Writable(context, context.object)) unit::action_target.Write(*me, unit::kNoTarget);
        return total;
      }
      const TimelineRecord* tv = VersionOf(u, target);
      // An immune target skips every effect except the ones ImmuneAllows lists. Skipping one does
      // not end the action.
      if ((static_cast<uint32_t>(unit::status.Read(*tv)) & act::kStatusImmune) != 0 && !ImmuneAllows(e)) continue;
      subject = target;
      if (act::Touch(context, subject) == nullptr) return total;
    }
    // An effect kind outside 0..36 ends the action with an error, even after earlier effects were
    // applied.
    if (e.kind < 0 || e.kind > 36) return kErrorBadAction;
    const int32_t cost = e.kind == 0 ? act::ChangeAttribute(context, e, subject, run)
                                     : act::RunEffect(context, e, context.object, subject, run);
    // Any effect returning 0 ends the whole action with 0, dropping the cost gathered so far.
    if (cost == 0) return 0;
    total += cost;
  }
  return total;
}

// --- ActionHooks

bool ActionHooks::CheckConditions(ObjectUpdateContext& context, const ObjectType& type, uint32_t action) {
  // A fresh run with no given target. Only a chained action without flag 4 sees a target here,
  // namely the unit's stored one.
  ActionRun run;
  run.settings = &settings;
  if (action >= type.actions.size()) return false;
  const TimelineRecord* self = act::VersionOf(*context.updater, context.object);
  if (self != nullptr) run.target = ActionTarget(*context.updater, type.actions[action], *self, 0);
  return CheckActionConditions(context, type, action, run);
}

// When a script call is present, its parameter, target and minimum duration seed the run, and
// run.result is copied back to the call. The action counts as performed when it cost more than 2
// or its result is nonzero. The unit counts as gone when it has no version or its kind is 62 or
// 60.
ObjectUpdateHooks::ActionOutcome ActionHooks::Perform(ObjectUpdateContext& context, const ObjectType& type,
                                                      uint32_t action) {
  ActionRun run;
  run.settings = &settings;
  run.workingCopy = &context.workingCopy;
  ScriptActionCall* call = context.scriptCall;
  if (call != nullptr) {
    run.fromScript = true;
    run.parameter = call->parameter;
    run.target = call->target;
    run.minimumDuration = call->minimumDuration;
  }
  const int32_t cost = PerformCustomAction(context, type, action, run);
  if (call != nullptr) call->result = run.result;
  ActionOutcome outcome;
  outcome.performed = cost > 2 || run.result != 0;
  const TimelineRecord* now = act::VersionOf(*context.updater, context.object);
  outcome.unitGone = now == nullptr || now->KindNumber() == 62 || now->KindNumber() == 60;
  return outcome;
}

void ActionHooks::DestroyUnit(Updater& updater, uint32_t object) {
  ObjectUpdateContext context;
  context.updater = &updater;
  context.object = object;
  context.tick = updater.CurrentTick();
  // An object number at or beyond kObjects gets no cursor; kNoSlot is used instead.
  context.version = object < Updater::kObjects ? updater.Cursor(object) : kNoSlot;
  ActionRun run;
  run.settings = &settings;
  DestroyUnitNow(context, object, false, run);
}

}  // namespace sim
