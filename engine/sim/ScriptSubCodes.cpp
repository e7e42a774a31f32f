// The extended instruction's sub-codes that the game answers: the unit setters and unit
// questions (72 to 148), the map and clock questions, and the global script's operations
// (256 to 344).
//
// Index: random numbers; writable versions; Extended (dispatch); unit setters; global
// operations.
#include <cmath>
#include <numbers>

#include "sim/GameScriptWorld.h"
#include "sim/LineOfSight.h"
#include "sim/UnitFields.h"
#include "sys/Rand15.h"

namespace sim {

namespace {

// Narrows to 32 bits by plain conversion, so a value above INT32_MAX wraps instead of saturating.
int32_t I(int64_t v) { return static_cast<int32_t>(v); }
// Returns the float's raw IEEE bit pattern as an int, so the script can hold a float in an integer
// result.
int32_t FloatBits(float f) { return static_cast<int32_t>(std::bit_cast<uint32_t>(f)); }
// Converts toward zero, and gives INT32_MIN for NaN, infinities and anything past the int32 range.
// For example, 3.9 becomes 3, -2.5 becomes -2, and 3e9 becomes INT32_MIN.
int32_t Truncated(double v) {
  if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
struct Position {
  int32_t x, y, layer;
};
// Packed layout: bits 0-11 are x, bits 12-23 are y, and bits 24-28 are the layer. For example,
// 0x03002005 unpacks to x=5, y=2, layer=3.
Position Unpack(int32_t packed) {
  const uint32_t p = static_cast<uint32_t>(packed);
  return {I(p & 0xFFF), I((p >> 12) & 0xFFF), I((p >> 24) & 31)};
}
// Inverse of Unpack. Each part is masked to its width first, so x=4096 wraps to 0 rather than
// spilling into y.
int32_t Pack(int32_t x, int32_t y, int32_t layer) {
  return I((static_cast<uint32_t>(x) & 0xFFF) | ((static_cast<uint32_t>(y) & 0xFFF) << 12) |
           ((static_cast<uint32_t>(layer) & 31) << 24));
}

}  // namespace

// ---------------------------------------------------------------- random numbers

int32_t GameScriptWorld::NextRandom(const Updater& updater, GameScriptContext& c, uint32_t gameSeed) {
  // Seeded lazily, once per context. The seed comes from the unit's position, the game seed, the
  // tick and the object number, all in wrapping 32-bit arithmetic. A missing version seeds with
  // position zero.
  if (!c.randomSeeded) {
    // A working copy made by sub-code 296 stands in for the unit when the script addresses it by
    // the kWorkingCopy number.
    const TimelineRecord* v = c.objectNumber == ScriptContext::kWorkingCopy && c.haveWorkingCopy
                                  ? &c.workingCopy
                                  : updater.CursorVersion(c.objectNumber);
    uint32_t x = 0, y = 0, layer = 0;
    if (v != nullptr) {
      x = static_cast<uint32_t>(unit::x.Read(*v));
      y = static_cast<uint32_t>(unit::y.Read(*v));
      layer = static_cast<uint32_t>(unit::z.Read(*v));
    }
    c.randomState = ((y * 391624983u + layer * 325891459u + x * 312017767u) * 839041956u) -
                    ((gameSeed + c.tick) * 1740738345u) + c.objectNumber * 2023301686u;
    c.randomSeeded = true;
  }
  // Every call after seeding advances the state once, so repeated calls in one context give a
  // sequence rather than one value.
  c.randomState = sys::Rand15Step(c.randomState);
  return I(sys::Rand15Value(c.randomState));
}

// ---------------------------------------------------------------- writable versions

TimelineRecord* GameScriptWorld::OwnWritable(ScriptMachine& m, bool markChanged) {
  GameScriptContext& c = Ctx(m);
  Updater& u = *c.updater;
  // Builds on the update's own version when one is in progress, so writes in the same update chain
  // onto each other instead of restarting from the cursor.
  const SlotRef from = c.update != nullptr ? c.update->version : u.Cursor(c.objectNumber);
  TimelineRecord* w = u.MakeWritable(from, c.objectNumber);
  if (w == nullptr) return nullptr;
  if (c.update != nullptr) {
    // Records the cursor slot after the writable copy is made, so the next call starts from the
    // copy just written.
    c.update->version = u.Cursor(c.objectNumber);
    if (markChanged) c.update->modified = true;
  }
  // Writes passed with markChanged false still produce a writable version, but the object is not
  // flagged as changed.
  if (markChanged) u.MarkChanged(c.objectNumber);
  return w;
}

// Two modes. With statusTest, bad numbers are reported through error and hidden units are refused.
// Without it, the number is masked to 16 bits and any non-unit simply gives null with error 0.
// Null with no error means "not writable, silently".
TimelineRecord* GameScriptWorld::OtherUnitForWrite(ScriptMachine& m, uint32_t object, bool statusTest, int32_t& error) {
  GameScriptContext& c = Ctx(m);
  Updater& u = *c.updater;
  const WorldTimeline& world = u.World();
  error = 0;
  if (statusTest) {
    // Only units are written: the world object and the player objects are not.
    if (object < world.FirstUnitObject()) {
      error = Fail(ScriptError::PlayersUnitData);
      return nullptr;
    }
    if (object >= Updater::kObjects) {
      error = Fail(ScriptError::InvalidUnitNumber);
      return nullptr;
    }
  } else {
    object &= 0xFFFFu;
    if (!world.IsUnit(object)) return nullptr;
  }
  const TimelineRecord* v = u.CursorVersion(object);
  if (!TimelineRecord::IsActive(v)) return nullptr;
  if (statusTest) {
    if (HasHiddenFlag(v)) return nullptr;
    // A unit script whose own unit is hidden cannot write other units either; the global script is
    // exempt.
    if (!m.IsGlobalScript() && HasHiddenFlag(u.CursorVersion(c.objectNumber))) return nullptr;
  }
  if (!m.IsGlobalScript()) {
    const uint32_t owner = static_cast<uint32_t>(unit::owner.Read(*v));
    // Both owners must be real player indices before alliance is checked, so an unowned unit or
    // script owner refuses the write.
    if (owner >= m.PlayerCount() || c.owner >= m.PlayerCount()) return nullptr;
    if (owner != c.owner && !u.Alliances().IsAllied(owner, c.owner)) return nullptr;
  }
  // Writing the script's own unit inside an update goes through the update's version and advances
  // it, the same way OwnWritable does.
  if (object == c.objectNumber && c.update != nullptr) {
    TimelineRecord* w = u.MakeWritable(c.update->version, object);
    c.update->version = u.Cursor(object);
    return w;
  }
  return u.MakeWritable(kNoSlot, object);
}

// ---------------------------------------------------------------- dispatch

int32_t GameScriptWorld::Extended(ScriptMachine& m, int32_t subCode, int32_t value, int32_t* d) {
  // Each sub-code writes its result through d and returns a separate fixed number, which differs
  // per case.
  if (subCode >= script_subcode::kFirstGlobal) return GlobalOperation(m, subCode, value, d);
  return UnitSetter(m, subCode, value, d);
}

int32_t GameScriptWorld::UnitSetter(ScriptMachine& m, int32_t subCode, int32_t value, int32_t* d) {
  GameScriptContext& c = Ctx(m);
  Updater& u = *c.updater;
  const WorldTimeline& world = u.World();
  ScriptRegisters& r = m.Registers();
  const TileMap& map = u.Geometry().map;
  int32_t dummy = 0;
  // With no result pointer, results go to a local, so every case can assign out unconditionally.
  int32_t& out = d != nullptr ? *d : dummy;
  const bool ownIsUnit = world.IsUnit(c.objectNumber);
  // Null when the script's object is not a unit, which makes every own-unit setter below a no-op.
  const TimelineRecord* self = ownIsUnit ? u.CursorVersion(c.objectNumber) : nullptr;
  const ObjectTypeTable* types = u.Game().types;

  // Own field writes: nothing when the script's object is not a unit or the value is equal.
  auto setOwn = [&](const FieldSpec& field, int64_t v, bool mark) {
    if (self == nullptr) return;
    // Skipping equal values avoids creating a writable version, or marking a change, for a write
    // that changes nothing.
    if (field.Read(*self) == v) return;
    TimelineRecord* w = OwnWritable(m, mark);
    if (w != nullptr) field.Write(*w, v);
  };
  auto setOther = [&](const FieldSpec& field, int64_t v, bool mark) -> int32_t {
    int32_t error = 0;
    // The target unit number is taken from register 4.
    const uint32_t other = r.Bits(4);
    // The number is checked before anything is compared.
    if (other < world.FirstUnitObject()) return Fail(ScriptError::PlayersUnitData);
    if (other >= Updater::kObjects) return Fail(ScriptError::InvalidUnitNumber);
    const TimelineRecord* now = u.CursorVersion(other);
    // An equal value on an active unit counts as done without any permission check.
    if (now != nullptr && field.Read(*now) == v && TimelineRecord::IsActive(now)) return 1;
    // A null result with error 0, for example a hidden or unallied unit, still returns 1 with
    // nothing written.
    TimelineRecord* w = OtherUnitForWrite(m, other, true, error);
    if (error < 0) return error;
    if (w != nullptr) {
      field.Write(*w, v);
      if (mark) u.MarkChanged(other);
    }
    return 1;
  };
  // Clamps to 0..limit-1, and a limit of 0 or less gives 0. With limit 256, 300 becomes 255 and -4
  // becomes 0.
  auto clampTo = [](int64_t v, int64_t limit) { return v < 0 ? 0 : (v > limit - 1 ? std::max<int64_t>(limit - 1, 0) : v); };

  switch (subCode) {
    // The own-unit setters always report 1 and return 5, whether or not anything was written.
    case 72: out = 1; setOwn(unit::ap, value, false); return 5;
    case 73: out = 1; setOwn(unit::script_field3, value & 7, false); return 5;
    case 74: out = 1; setOwn(unit::script_field2, value & 7, false); return 5;
    case 75: out = 1; setOwn(unit::script_field1, value & 7, false); return 5;
    case 76: out = 1; setOwn(unit::objective, value & 63, true); return 5;
    // The 29-bit mask matches the width of the packed x/y/layer position produced by Pack.
    case 77: out = 1; setOwn(unit::objparams, static_cast<uint32_t>(value) & 0x1FFFFFFFu, false); return 5;
    // Replaces one coordinate of the packed objparams and keeps the other two. The game's
    // dimensions are used when positive, otherwise the map's. For example, with width 128,
    // sub-code 78 with value 200 stores x=127.
    case 78: case 79: case 80: {
      out = 1;
      if (self == nullptr) return 5;
      const uint32_t params = static_cast<uint32_t>(unit::objparams.Read(*self));
      Position p = Unpack(I(params));
      if (subCode == 78) p.x = I(clampTo(value, u.Game().width > 0 ? u.Game().width : map.Width()));
      if (subCode == 79) p.y = I(clampTo(value, u.Game().height > 0 ? u.Game().height : map.Height()));
      if (subCode == 80) p.layer = I(clampTo(value, u.Game().layers > 0 ? u.Game().layers : map.LayerCount()));
      setOwn(unit::objparams, static_cast<uint32_t>(Pack(p.x, p.y, p.layer)), false);
      return 5;
    }
    case 81: return setOther(unit::ap, value, false);
    case 82: return setOther(unit::objective, value & 63, true);
    case 83: return setOther(unit::objparams, static_cast<uint32_t>(value) & 0x1FFFFFFFu, false);
    case 84:
      out = 5;
      // At most five orders are queued; a sixth push is ignored. Register 10 supplies the second
      // order argument.
      if (self != nullptr && unit::queue_length.Read(*self) < 5) {
        TimelineRecord* w = OwnWritable(m, true);
        if (w != nullptr) Updater::PushOrder(*w, static_cast<uint32_t>(value), r.Bits(10), true);
      }
      return 0;
    // Sub-code 85 pops one order, 88 empties the queue and 90 clears bits 27-31 of word 6. Each
    // returns early when there is nothing to clear, so no change is marked.
    case 85: case 88: case 90:
      out = 1;
      if (self == nullptr) return 5;
      if (subCode == 90 && ((self->words[6] >> 27) & 31u) == 0) return 5;
      if (subCode != 90 && unit::queue_length.Read(*self) == 0) return 5;
      if (TimelineRecord* w = OwnWritable(m, true)) {
        if (subCode == 85) Updater::PopOrder(*w);
        if (subCode == 88) unit::queue_length.Write(*w, 0);
        if (subCode == 90) w->words[6] &= ~(31u << 27);
      }
      return 5;
    case 86: case 87: case 89: {
      int32_t error = 0;
      // Uses the non-status mode of OtherUnitForWrite, so refusals never produce an error here.
      // out is 5 when the write happened and 1 otherwise.
      const uint32_t other = r.Bits(4) & 0xFFFFu;
      TimelineRecord* w = OtherUnitForWrite(m, other, false, error);
      out = w != nullptr ? 5 : 1;
      if (w != nullptr) {
        if (subCode == 86) Updater::PushOrder(*w, static_cast<uint32_t>(value), r.Bits(10), true);
        if (subCode == 87) Updater::PopOrder(*w);
        if (subCode == 89) unit::queue_length.Write(*w, 0);
        u.MarkChanged(other);
      }
      return 5;
    }
    // Writes a custom field on the player-state object of the unit's owner, not on the unit.
    case 96: case 97: case 98: case 99: case 100: case 101: case 102: {
      out = 1;
      if (self == nullptr || HasHiddenFlag(self)) return 10;
      const uint32_t owner = static_cast<uint32_t>(unit::owner.Read(*self));
      if (owner >= m.PlayerCount()) return 10;
      static constexpr const FieldSpec* kCust[] = {&player::cust1, &player::cust2, &player::cust3, &player::cust4,
                                                   &player::cust5, &player::cust6, &player::cust7};
      const FieldSpec& field = *kCust[subCode - 96];
      // Sub-codes 96 and 97 store the full unsigned 32 bits; the rest keep the low 16. For
      // example, -1 stores 4294967295 or 65535 respectively.
      const int64_t stored = subCode <= 97 ? int64_t{static_cast<uint32_t>(value)} : (value & 0xFFFF);
      const uint32_t stateObject = static_cast<uint32_t>(world.PlayerStateObject(owner));
      TimelineRecord* w = u.MakeWritable(kNoSlot, stateObject);
      if (w != nullptr) {
        field.Write(*w, stored);
        u.MarkChanged(stateObject);
      }
      return 10;
    }
    case 105: out = NextRandom(u, c, state_.randomSeed); return 1;
    // The value is a packed position, and anything off the map answers 0. The global script gets 1
    // for sub-code 112 and the bare unit at the tile for 113 and 114; a unit script is limited by
    // its class values 7 (reach) and 9 (vertical).
    case 112: case 113: case 114: {
      const Position p = Unpack(value);
      if (!map.IsInsideAtLayer(p.x, p.y, p.layer)) {
        out = 0;
        return 3;
      }
      if (m.IsGlobalScript()) {
        if (subCode == 112) {
          out = 1;
          return 1;
        }
        out = UnitAt(u.Geometry(), p.x, p.y, p.layer, 0);
        return 5;
      }
      if (self == nullptr || types == nullptr) {
        out = 0;
        return 3;
      }
      const uint32_t cls = static_cast<uint32_t>(unit::class_.Read(*self));
      const float reach = static_cast<float>(std::max(0, ClassValueOf(*types, cls, 7)));
      const float vertical = static_cast<float>(std::max(0, ClassValueOf(*types, cls, 9)));
      if (subCode == 112) {
        out = CanHitPoint(u.Geometry(), c.objectNumber, p.x, p.y, p.layer, reach, 0.0f, vertical) ? 1 : 0;
        return 13;
      }
      const uint16_t found = UnitAt(u.Geometry(), p.x, p.y, p.layer, 0);
      // Visibility is only checked when the script's owner is a real player index.
      bool ok = found != 0 && (c.owner >= m.PlayerCount() || u.IsVisible(c.owner, found));
      if (ok && subCode == 113) {
        const int32_t half = types->HalfExtent(cls);
        // Measures from the unit's centre, its position plus the half extent. For example, a unit
        // at (10,10) with half 1 and a target at (14,14) gives 9+9=18, within reach 5 (25).
        const int64_t dx = int64_t{p.x} - (unit::x.Read(*self) + half);
        const int64_t dy = int64_t{p.y} - (unit::y.Read(*self) + half);
        ok = dx * dx + dy * dy <= static_cast<int64_t>(reach) * static_cast<int64_t>(reach);
      }
      out = ok ? found : 0;
      return 10;
    }
    case 115: case 116: {
      if (self == nullptr || types == nullptr || types->Find(static_cast<uint32_t>(unit::class_.Read(*self))) == nullptr) {
        out = subCode == 115 ? -1 : 0;
        return subCode == 115 ? 10 : 5;
      }
      const uint32_t cls = static_cast<uint32_t>(unit::class_.Read(*self));
      // Even-sided classes have their centre half a tile further on.
      const double half = types->HalfExtent(cls) + (types->HasEvenSide(cls) ? 0.5 : 0.0);
      const double dx = (value & 0xFFF) - (static_cast<double>(unit::x.Read(*self)) + half);
      const double dy = ((value >> 12) & 0xFFF) - (static_cast<double>(unit::y.Read(*self)) + half);
      const double length = std::sqrt(dx * dx + dy * dy);
      if (subCode == 116) {
        // The eighth of the turn nearest to the vector; rotation 0 faces +y, 2 faces -x.
        const double angle = std::atan2(-dx, dy);
        int code = static_cast<int>(std::lround(angle / (std::numbers::pi / 4.0)));
        out = ((code % 8) + 8) % 8;
        return 5;
      }
      // A target on the unit's own centre counts as inside the view cone.
      if (length == 0.0) {
        out = 1;
        return 10;
      }
      static constexpr double kFacing[8][2] = {{0, 1}, {-0.7071, 0.7071}, {-1, 0}, {-0.7071, -0.7071},
                                               {0, -1}, {0.7071, -0.7071}, {1, 0},  {0.7071, 0.7071}};
      const auto& f = kFacing[unit::rotation.Read(*self)];
      // This is the cosine between the unit's facing (taken from its rotation) and the target
      // direction. It is compared with the class's view-cone cosine.
      const double dot = (f[0] * dx + f[1] * dy) / length;
      out = dot >= types->Find(cls)->viewConeCosine ? 1 : 0;
      return 10;
    }
    case 117: out = -1; return 10;  // placement masks are the unit-behaviour code's: refused
    case 118: out = 0; return 20;
    // Sub-code 119 gives the tile kind and 120 the ground tile; off-map positions give -1.
    case 119: case 120: {
      const Position p = Unpack(value);
      if (!map.IsInsideAtLayer(p.x, p.y, p.layer)) {
        out = -1;
      } else {
        out = subCode == 119 ? map.TileKind(p.x, p.y, p.layer) : map.GroundTile(p.x, p.y, p.layer);
      }
      return 20;
    }
    case 123: out = I(map.Width()); return 1;
    case 124: out = I(map.Height()); return 1;
    case 125: out = I(map.LayerCount()); return 1;
    case 126: out = Truncated(map.LayerHeight()); return 1;
    // Sub-code 129 only tests the bounds. Sub-codes 128 and 127 repack the same x and y with the
    // layer given by HeightLayer and AscentLayer respectively, and give -1 off the map.
    case 127: case 128: case 129: {
      const Position p = Unpack(value);
      const bool inside = map.IsInsideAtLayer(p.x, p.y, p.layer);
      if (subCode == 129) {
        out = inside ? 1 : 0;
        return 2;
      }
      if (!inside) {
        out = -1;
        return 1;
      }
      if (subCode == 128) {
        out = Pack(p.x, p.y, map.HeightLayer(p.x, p.y, p.layer));
        return 1;
      }
      out = Pack(p.x, p.y, AscentLayer(map, p.x, p.y, p.layer));
      return 1;
    }
    // Seconds are converted to ticks by multiplying by ticksPerSecond and truncating.
    case 136: out = Truncated(state_.headerValue11 * state_.ticksPerSecond); return 1;
    case 137: out = Truncated(state_.newObjectMarkSeconds * state_.ticksPerSecond); return 1;
    // The int16 cast sign-extends, so 0xFFFF reads as -1.
    case 138: out = types != nullptr ? static_cast<int16_t>(types->typeTableValue) : 0; return 1;
    case 139: out = I(c.tick); return 1;
    // Ticks are converted back to seconds. For example, 50 ticks at 20 per second gives 2. A rate
    // of zero or less answers 0 instead of dividing.
    case 140: out = state_.ticksPerSecond > 0 ? Truncated(value / state_.ticksPerSecond) : 0; return 1;
    case 141: out = Truncated(value * state_.ticksPerSecond); return 1;
    case 144: case 145: case 146: case 147: {
      // The global script names the player in register 1; a unit script always acts for its own
      // owner.
      const uint32_t player = m.IsGlobalScript() ? r.Bits(1) : c.owner;
      if (player >= m.PlayerCount() || player >= WorldTimeline::kMaxPlayers) return 10;
      const Updater* followed = u.Game().followed[player];
      // The player's followed updater must be at this updater's target tick. Sub-codes 144 and 145
      // always need this; 146 and 147 need it only for unit scripts.
      const bool sameTick = followed != nullptr && followed->TargetTick() == u.TargetTick();
      if (subCode <= 145) {
        if (!sameTick) return 10;
        // A positive value must name an active, visible unit in the created range. A value of 0 or
        // less is passed on as-is, masked to 16 bits.
        if (value > 0) {
          const uint32_t object = static_cast<uint32_t>(value);
          if (object < world.FirstUnitObject() || object >= world.HighWaterMark() || object >= Updater::kObjects ||
              !TimelineRecord::IsActive(u.CursorVersion(object)) || !u.IsVisible(player, object)) {
            return 10;
          }
        }
        host_.ShowUnit(player, static_cast<uint32_t>(value) & 0xFFFFu, subCode == 145);
        return 10;
      }
      if (!m.IsGlobalScript() && !sameTick) return 10;
      if (subCode == 146) {
        host_.JumpView(player, static_cast<uint32_t>(value));
      } else {
        static constexpr double kRates[] = {0.0, 0.5, 1.0, 2.0};
        // Rate codes 0-3 map to 0, 0.5, 1 and 2; any other value gives 1.0.
        host_.SetViewTimeRate(player, value >= 0 && value <= 3 ? kRates[value] : 1.0);
      }
      return 10;
    }
    case 148: {
      const TimelineRecord* g = u.CursorVersion(world.GlobalObject());
      static constexpr const FieldSpec* kValues[] = {&global::value0, &global::value1, &global::value2, &global::value3};
      // Reads one of the four global values; an index outside 0-3, or no global version, gives -1.
      out = value >= 0 && value <= 3 && g != nullptr ? I(kValues[value]->Read(*g)) : -1;
      return 5;
    }
    default:
      out = 0;
      return 0;
  }
}

// ---------------------------------------------------------------- global operations

int32_t GameScriptWorld::GlobalOperation(ScriptMachine& m, int32_t subCode, int32_t value, int32_t* d) {
  GameScriptContext& c = Ctx(m);
  Updater& u = *c.updater;
  WorldTimeline& world = u.World();
  ScriptRegisters& r = m.Registers();
  const uint32_t players = m.PlayerCount();
  int32_t dummy = 0;
  int32_t& out = d != nullptr ? *d : dummy;
  UpdaterSet* set = state_.updaters;
  // The first updater in the set is the present one, and the rest are extras numbered from 0. For
  // example, with a set of size 3, extras is 2 and extra(1) is set->At(2). Without a set, this
  // updater is the present one.
  Updater& present = set != nullptr && set->Size() > 0 ? set->At(0) : u;
  const uint32_t extras = set != nullptr && set->Size() > 0 ? static_cast<uint32_t>(set->Size() - 1) : 0;
  auto extra = [&](int32_t b) -> Updater* {
    return b >= 0 && static_cast<uint32_t>(b) < extras ? &set->At(static_cast<size_t>(b) + 1) : nullptr;
  };
  // Float register 11 is read once and used as the argument of sub-codes 268, 270 and 276.
  const float r11 = r.Float(11);
  auto writeGlobal = [&]() -> TimelineRecord* {
    // The global object is marked changed as soon as it is made writable, before the caller writes
    // its field.
    TimelineRecord* w = u.MakeWritable(kNoSlot, world.GlobalObject());
    if (w != nullptr) u.MarkChanged(world.GlobalObject());
    return w;
  };
  auto followedBy = [&](int32_t b) -> const Updater* {
    if (b < 0 || static_cast<uint32_t>(b) >= players) return nullptr;
    const Updater* f = u.Game().followed[static_cast<size_t>(b)];
    // A player following no updater is treated as following the present one.
    return f != nullptr ? f : &present;
  };

  switch (subCode) {
    case 256: host_.SendToAll(); return 1;
    case 257: host_.EndEngine(); return 0;
    case 258:
      // Bit n of the value removes player n, for the first 15 players only.
      for (uint32_t n = 0; n < 15 && n < players; ++n) {
        if ((static_cast<uint32_t>(value) >> n) & 1u) host_.RemovePlayer(n);
      }
      out = 1;
      return 2;
    case 259: {
      std::array<bool, 16> grouped{};
      int32_t groups = 0;
      // Counts alliance groups greedily from the lowest player. Player b joins a's group only when
      // each ally mask names the other. For example, with players 0 and 1 mutually allied and
      // player 2 alone, the count is 2.
      for (uint32_t a = 0; a < players; ++a) {
        if (grouped[a]) continue;
        ++groups;
        grouped[a] = true;
        const TimelineRecord* sa = world.Pool().Find(u.PlayerState(a));
        for (uint32_t b = a + 1; b < players; ++b) {
          const TimelineRecord* sb = world.Pool().Find(u.PlayerState(b));
          if (grouped[b] || sa == nullptr || sb == nullptr) continue;
          if (((player::ally_mask.Read(*sa) >> b) & 1) != 0 && ((player::ally_mask.Read(*sb) >> a) & 1) != 0) {
            grouped[b] = true;
          }
        }
      }
      out = groups;
      return 3;
    }
    case 260: out = state_.inGameMask; return 1;
    // Has one bit per player: three players give 7.
    case 261: out = I((uint64_t{1} << players) - 1); return 1;
    case 262: out = static_cast<int16_t>(state_.joinedMask); return 1;
    case 263: out = static_cast<int16_t>(state_.rosterMask); return 1;
    case 264: state_.rosterMask = static_cast<uint16_t>(value); return 1;
    // Reports one less than the present updater's target tick.
    case 266: out = I(int64_t{present.TargetTick()} - 1); return 1;
    case 267: out = FloatBits(static_cast<float>(present.SpeedFactor())); return 1;
    case 268: case 276: {
      Updater* target = subCode == 268 ? &present : extra(value);
      // Only a finite factor that is not negative is taken.
      if (target == nullptr || !std::isfinite(r11) || r11 < 0.0f) {
        out = -1;
        return 1;
      }
      target->SetSpeedFactor(r11);
      out = 0;
      return 1;
    }
    case 269:
      out = 0;
      r.SetInt(11, Truncated(host_.TimeRate()));
      return 0;
    case 270:
      // A time rate of 0 would stop the clock for good; only finite rates above 0 are taken.
      if (!std::isfinite(r11) || r11 <= 0.0f) {
        out = -1;
        return 1;
      }
      host_.SetTimeRate(r11);
      out = 0;
      return 1;
    case 272: out = I(extras); return 1;
    case 273: out = extra(value) != nullptr ? I(extra(value)->CurrentTick()) : -1; return 1;
    case 274:
      if (extra(value) == nullptr) {
        out = -1;
        return 1;
      }
      extra(value)->JumpTo(r.Bits(10));
      out = 0;
      return 1;
    // Unknown extras report the bit pattern of -1.0f, which is distinguishable from any real
    // factor.
    case 275: out = extra(value) != nullptr ? FloatBits(static_cast<float>(extra(value)->SpeedFactor())) : FloatBits(-1.0f); return 1;
    case 280: {
      const Updater* f = followedBy(value);
      out = f != nullptr ? I(int64_t{f->TargetTick()} - 1) : -1;
      return 1;
    }
    case 281: {
      const Updater* f = followedBy(value);
      if (f == nullptr) {
        out = -1;
        return 1;
      }
      const double factor = f->SpeedFactor();
      // Buckets the factor to the same 0-3 codes that sub-code 147 takes. For example, 1.5 gives
      // 3. Factors above 2 fall back to 0.
      out = factor == 0.0 ? 0 : factor <= 0.5 ? 1 : factor <= 1.0 ? 2 : factor <= 2.0 ? 3 : 0;
      return 1;
    }
    // Reports one more than the world's start.
    case 282: out = I(int64_t{world.Start()} + 1); return 1;
    case 283: out = I(world.Period()); return 1;
    case 284: out = Truncated(state_.headerValue10 * state_.ticksPerSecond); return 1;
    case 285: out = Truncated(state_.horizonSeconds * state_.ticksPerSecond); return 1;
    // Energy is kept by the client views, which the simulation does not see: refused.
    case 286: case 287: case 289: out = FloatBits(-1.0f); return 1;
    case 288: out = -1; return 1;
    case 290: out = state_.environment; return 1;
    case 296: {
      // Copies the unit's version in force at time value into the context's working copy,
      // restamped to the current tick. The kWorkingCopy number is handed back so later calls,
      // NextRandom among them, can read that snapshot. out stays 0 on failure.
      const uint32_t object = r.Bits(4);
      out = 0;
      // Only an object number of the created range names a unit.
      if (object < world.FirstUnitObject() || object >= world.HighWaterMark() || object >= Updater::kObjects) return 20;
      const SlotRef slot = world.VersionInForce(object, static_cast<uint32_t>(value));
      const TimelineRecord* v = world.Pool().Find(slot);
      if (!TimelineRecord::IsActive(v)) return 20;
      c.workingCopy = *v;
      c.workingObject = object;
      c.workingCopy.Restamp(c.tick);
      c.haveWorkingCopy = true;
      out = I(ScriptContext::kWorkingCopy);
      return 20;
    }
    case 297: out = value >= 0 && value < I(ScriptGameState::kVariables) ? state_.variables[static_cast<size_t>(value)] : -1; return 1;
    case 298: {
      // The variable index comes from register 4 and the new value from value.
      const uint32_t index = r.Bits(4);
      if (index >= ScriptGameState::kVariables) {
        out = -1;
        return 1;
      }
      state_.variables[index] = value;
      out = 1;
      return 1;
    }
    case 299: {
      // The index comes from register 4. An index above 3, or an equal value, returns without
      // making the global writable.
      const uint32_t index = r.Bits(4);
      static constexpr const FieldSpec* kValues[] = {&global::value0, &global::value1, &global::value2, &global::value3};
      if (index > 3) return 10;
      const TimelineRecord* g = u.CursorVersion(world.GlobalObject());
      if (g != nullptr && kValues[index]->Read(*g) == value) return 10;
      if (TimelineRecord* w = writeGlobal()) kValues[index]->Write(*w, value);
      return 10;
    }
    case 300: state_.commandLock = 1; out = 1; return 1;
    case 301: state_.commandLock = 0; out = 1; return 1;
    case 302: case 303: case 304: case 305: case 306: case 307: case 308: case 309:
    case 310: case 311: case 312: case 313: case 314: case 315: case 316: case 317: {
      // Sub-code -> setting index (0 for S1).
      static constexpr uint8_t kSetting[] = {7, 0, 1, 4, 5, 6, 2, 3, 13, 14, 15, 12, 8, 9, 10, 11};
      const FieldSpec& field = global::kSettingCurrent[kSetting[subCode - 302]];
      out = 1;
      const TimelineRecord* g = u.CursorVersion(world.GlobalObject());
      if (g != nullptr && field.Read(*g) == value) return 5;
      if (TimelineRecord* w = writeGlobal()) field.Write(*w, value);
      return 5;
    }
    case 320: {
      out = 1;
      const uint32_t object = r.Bits(4);
      if (!world.IsUnit(object)) return 5;  // only units have owners
      const TimelineRecord* v = u.CursorVersion(object);
      // Owners are stored in 4 bits, so value 17 assigns owner 1. An unchanged owner skips the
      // write.
      if (!TimelineRecord::IsActive(v) || unit::owner.Read(*v) == (value & 15)) return 5;
      if (TimelineRecord* w = u.MakeWritable(kNoSlot, object)) {
        unit::owner.Write(*w, value & 15);
        u.MarkChanged(object);
      }
      return 5;
    }
    case 321: case 322: case 323: {
      // The player comes from register 1. Ally and vision masks keep 15 bits, and field_g keeps 6.
      const uint32_t who = r.Bits(1);
      if (who >= players) return 5;
      const uint32_t stateObject = static_cast<uint32_t>(world.PlayerStateObject(who));
      if (TimelineRecord* w = u.MakeWritable(kNoSlot, stateObject)) {
        if (subCode == 321) player::ally_mask.Write(*w, value & 0x7FFF);
        if (subCode == 322) player::vision_mask.Write(*w, value & 0x7FFF);
        if (subCode == 323) player::field_g.Write(*w, value & 63);
        u.MarkChanged(stateObject);
      }
      out = 1;
      return 5;
    }
    case 324: case 325: {
      const uint32_t who = r.Bits(1);
      if (who < players) {
        // Records a command for the player in register 1, with register 4 as the unit and register
        // 10 as the second argument. Sub-code 325 differs only in the seventh argument.
        u.RecordUnitCommand(who, r.Bits(4), static_cast<uint32_t>(value), r.Bits(10), true, true, subCode == 325,
                            Updater::CommandSource::Script);
      }
      return 10;
    }
    case 328: {
      out = 1;
      if (TimelineRecord* w = writeGlobal()) {
        // Every current setting is copied into its previous slot before the timers are set, so the
        // old values stay readable.
        for (uint32_t k = 0; k < global::kSettingCount; ++k) {
          global::kSettingPrevious[k].SetBits(*w, global::kSettingCurrent[k].Bits(*w));
        }
        // The value is clamped to 0..1023 and written to both fields. For example, 5000 becomes
        // 1023 and -3 becomes 0.
        const uint32_t busy = static_cast<uint32_t>(std::clamp(value, 0, 0x3FF));
        unit::ai_service_time.Write(*w, busy);
        unit::service_timeout.Write(*w, busy);
      }
      return 5;
    }
    case 336: host_.WriteSimulationLogs(u); return 10;
    case 337: host_.RequestAutosave(); return 10;
    // Reports 1 while a replay is running and 0 otherwise.
    case 344: out = state_.replaying ? 1 : 0; return 1;
    default:
      out = 0;
      return 0;
  }
}

}  // namespace sim
