// The game's ScriptWorld: texts, configuration, unit/class/player queries with their
// privacy rules, distances, the search candidates, custom actions and the script hooks.
// The extended instruction's sub-codes live in ScriptSubCodes.cpp, the best move in
// BestMove.cpp.
//
// Index: run and text; queries (unit, world object, player); class values; distances;
// searches; custom actions; ScriptHooks.
#include "sim/GameScriptWorld.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "sim/LineOfSight.h"
#include "sim/TileMap.h"
#include "sim/UnitFields.h"

namespace sim {

namespace {

// The object number by which scripts name the working copy in queries.
constexpr uint32_t kWorkingCopy = ScriptContext::kWorkingCopy;
// Narrows to 32 bits; values outside the int32 range wrap modulo 2^32 rather than saturate.
int32_t I(int64_t v) { return static_cast<int32_t>(v); }

}  // namespace

// False for a null version, so callers can pass a cursor lookup directly.
bool GameScriptWorld::HasHiddenFlag(const TimelineRecord* v) {
  constexpr uint32_t kStatusHidden = 1u << 17;  // status flag 0x02 (word 6 bit 17)
  return v != nullptr && (v->words[6] & kStatusHidden) != 0;
}

GameScriptWorld::GameScriptWorld(ScriptGameState& state, ScriptHostOperations& host, ObjectUpdateHooks& actions,
                                 uint32_t nodePoolSize)
    : state_(state), host_(host), actions_(actions), search_(nodePoolSize) {}

// ---------------------------------------------------------------- run and text

uint32_t GameScriptWorld::PlayerCount(const ScriptMachine& m) const { return Ctx(m).updater->World().PlayerCount(); }

// Clears the per-run state at the start of each script run. The iterators of queries 42 to 44
// start over, and the random seed and best-move flags are reset.
void GameScriptWorld::BeginRun(ScriptMachine& m) {
  GameScriptContext& c = Ctx(m);
  c.iteratorUnit.fill(0);
  c.iteratorFound.fill(0);
  c.randomSeeded = false;
  c.inBestMove = false;
}

bool GameScriptWorld::IsWatchedByOwner(const ScriptMachine& m) const {
  const GameScriptContext& c = Ctx(m);
  const uint32_t owner = c.owner;
  // Owners at or beyond the player count or the table size are never watched.
  if (owner >= m.PlayerCount() || owner >= WorldTimeline::kMaxPlayers) return false;
  return c.updater->Game().followed[owner] == c.updater && c.updater->Game().focused[owner] == c.objectNumber;
}

void GameScriptWorld::AppendErrorText(ScriptMachine& m, std::string_view message) { Ctx(m).updater->Texts().Append(message); }

void GameScriptWorld::Print(ScriptMachine& m, std::string_view text) {
  // The global script prints to every player. A unit script prints only to its owner, and an owner
  // outside the players prints nothing.
  if (m.IsGlobalScript()) {
    for (uint32_t p = 0; p < m.PlayerCount() && p < WorldTimeline::kMaxPlayers; ++p) state_.printed[p] += text;
  } else if (Ctx(m).owner < m.PlayerCount()) {
    state_.printed[Ctx(m).owner] += text;
  }
}

void GameScriptWorld::Say(ScriptMachine& m, std::string_view text) {
  const GameScriptContext& c = Ctx(m);
  if (m.IsGlobalScript()) {
    // The global script takes the listener from register 1 and speaks as object 0.
    const uint32_t player = m.Registers().Bits(1);
    if (player < m.PlayerCount() && player < WorldTimeline::kMaxPlayers) host_.AppendText(player, 0, text);
    return;
  }
  // A unit speaks to its owner only from the step that brings the owner's view to its next
  // tick, so that a tick simulated again (or by another updater) says nothing twice.
  const uint32_t owner = c.owner;
  if (owner >= m.PlayerCount() || owner >= WorldTimeline::kMaxPlayers) return;
  const Updater* followed = c.updater->Game().followed[owner];
  // The comparison is done in 64 bits so that tick + 1 cannot wrap. At tick 4294967295 the target
  // would have to be 4294967296, which no 32-bit target tick matches; it does not become 0.
  if (followed == nullptr || uint64_t{followed->TargetTick()} != uint64_t{c.tick} + 1) return;
  host_.AppendText(owner, static_cast<uint16_t>(c.objectNumber), text);
}

void GameScriptWorld::StartText(ScriptMachine& m, std::string_view text) {
  // The player comes from register 1, as in Say.
  const uint32_t player = m.Registers().Bits(1);
  if (player < m.PlayerCount() && player < WorldTimeline::kMaxPlayers) host_.StartText(player, text);
}

void GameScriptWorld::FlushText(ScriptMachine& m, uint32_t player) {
  if (player >= m.PlayerCount() || player >= WorldTimeline::kMaxPlayers) return;
  // The flush is counted per player in the shared state before the host is told.
  ++state_.flushes[player];
  host_.FlushText(player);
}

std::optional<std::string_view> GameScriptWorld::ConfigurationValue(std::string_view key, bool matchPrefix) const {
  if (!matchPrefix) {
    auto it = state_.configuration.find(key);
    if (it == state_.configuration.end()) return std::nullopt;
    return std::string_view(it->second);
  }
  // With a prefix, the loop runs at most once. The first key not below the prefix is the only
  // candidate looked at, so keys alpha and beta.x with prefix b find beta.x.
  for (auto it = state_.configuration.lower_bound(key); it != state_.configuration.end(); ++it) {
    if (it->first.compare(0, key.size(), key) == 0) return std::string_view(it->second);
    break;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- queries

inline const TimelineRecord* GameScriptWorld::VersionFor(ScriptMachine& m, uint32_t object) const {
  const GameScriptContext& c = Ctx(m);
  // The working copy is answered only after TakeUpdateWorkingCopy has filled it; numbers beyond
  // the object table have no version.
  if (object == kWorkingCopy) return c.haveWorkingCopy ? &c.workingCopy : nullptr;
  if (object >= Updater::kObjects) return nullptr;
  return c.updater->CursorVersion(object);
}

inline bool GameScriptWorld::MaySee(ScriptMachine& m, uint32_t object, const TimelineRecord& v) const {
  const GameScriptContext& c = Ctx(m);
  // Sight holds in four cases: the working copy or a global script; the object is visible to the
  // running owner; the object is carried by the running unit; or it is what carries the running
  // unit.
  if (object == kWorkingCopy || m.IsGlobalScript()) return true;
  if (c.updater->IsVisible(c.owner, object)) return true;
  if (v.Holder() == c.objectNumber) return true;
  const TimelineRecord* self = c.updater->CursorVersion(c.objectNumber);
  return self != nullptr && self->Holder() == object;
}

bool GameScriptWorld::IsPrivateFrom(ScriptMachine& m, const TimelineRecord& v) const {
  const GameScriptContext& c = Ctx(m);
  if (m.IsGlobalScript()) return false;
  const uint32_t owner = static_cast<uint32_t>(unit::owner.Read(v));
  // Units of no owner, of the running owner, or of an owner allied with the running player are not
  // private.
  if (owner == ScriptContext::kNobody || owner == c.owner) return false;
  return !c.updater->Alliances().IsAllied(owner, c.owner);
}

int32_t GameScriptWorld::Query(ScriptMachine& m, uint32_t object, uint8_t q, int32_t& value) {
  GameScriptContext& c = Ctx(m);
  const uint32_t players = m.PlayerCount();
  // Object numbers below the player count name players.
  if (object < players) return PlayerQuery(m, object, q, value);
  const TimelineRecord* v = VersionFor(m, object);
  // The global object is answered from its own fields, before the activity and sight checks;
  // without a version it gives -1.
  if (object == c.updater->World().GlobalObject()) {
    if (v == nullptr) {
      value = -1;
      return 1;
    }
    return WorldObjectQuery(m, *v, q, value);
  }
  if (!TimelineRecord::IsActive(v) || !MaySee(m, object, *v)) {
    // An inactive unit and an unseen unit both answer -1 at cost 1, so a script cannot tell them
    // apart.
    value = -1;
    return 1;
  }
  // Fields that every script seeing the unit may read, answered as UnitQuery would without
  // its set-up: a search asks one of them of hundreds of candidates.
  switch (q) {
    case 21: value = I(unit::rotation.Read(*v)); return 1;
    case 23: value = I(unit::class_.Read(*v)); return 1;
    case 24: value = I(unit::owner.Read(*v)); return 1;
    case 25: value = I(unit::hp.Read(*v)); return 1;
    default: return UnitQuery(m, object, *v, q, value);
  }
}

int32_t GameScriptWorld::UnitQuery(ScriptMachine& m, uint32_t object, const TimelineRecord& v, uint8_t q,
                                   int32_t& value) {
  GameScriptContext& c = Ctx(m);
  Updater& u = *c.updater;
  const WorldTimeline& world = u.World();
  const ObjectTypeTable* types = u.Game().types;
  // Per-object tables are read at the real object behind the working copy.
  const uint32_t realObject = object == kWorkingCopy ? c.workingObject : object;
  const uint32_t cls = static_cast<uint32_t>(unit::class_.Read(v));
  // Worked out only by the queries that need them: a search asks one or two cheap fields of
  // hundreds of candidates.
  const auto half = [&] { return types != nullptr ? types->HalfExtent(cls) : 0; };
  const bool carried = unit::z.Read(v) == 31;
  const auto hidden = [&] {
    return !m.IsGlobalScript() && object != c.objectNumber &&
           (HasHiddenFlag(u.CursorVersion(c.objectNumber)) || HasHiddenFlag(&v));
  };
  const auto isPrivate = [&] { return IsPrivateFrom(m, v); };
  const uint32_t owner = static_cast<uint32_t>(unit::owner.Read(v));
  // priv hides a value (as 0) from a script whose player is not allied with the owner. secret also
  // hides it when either the running unit or the subject has the hidden flag, unless the subject
  // is the running unit itself or the script is global.
  auto priv = [&](int64_t x) { return isPrivate() ? 0 : I(x); };
  auto secret = [&](int64_t x) { return isPrivate() || hidden() ? 0 : I(x); };
  const bool inTable = realObject < Updater::kObjects;

  switch (q) {
    case 0: value = priv(v.Tick()); break;
    // Age counts from the world's age origin: a unit with origin 40, asked at tick 100, answers
    // 60.
    case 1: value = priv(inTable ? int64_t{c.tick} - world.AgeOrigin(realObject) : 0); break;
    case 2: value = priv(inTable ? world.CreationTick(realObject) : 0); break;
    case 3: value = priv(inTable ? world.UnitNumber(realObject) : 0); break;
    case 4: value = priv(inTable ? world.SourceObject(realObject) : 0); break;
    case 5: value = I(v.KindNumber()); break;
    case 6: {
      // The service time is kept relative to the version's tick. A value of 10 at a version of
      // tick 100, asked at tick 105, leaves 5; a time already passed gives 0.
      const int64_t left = unit::ai_service_time.Read(v) + int64_t{v.Tick()} - c.tick;
      value = priv(left > 0 ? left : 0);
      break;
    }
    case 7: value = secret(unit::ap.Read(v)); break;
    case 8: value = secret(unit::script_field3.Read(v)); break;
    case 9: value = secret(unit::script_field2.Read(v)); break;
    case 10: value = secret(unit::script_field1.Read(v)); break;
    case 11: value = secret(unit::objective.Read(v)); break;
    case 12: value = secret(unit::objparams.Read(v)); break;
    case 13: value = secret(unit::queue_length.Read(v)); break;
    case 14: case 22: case 28: case 33: case 38: case 62: value = -1; break;
    case 15:
      // Packs the footprint centre: x in bits 0-11, y in 12-23, layer from bit 24. A unit at (10,
      // 20) on layer 2 with half extent 1 gives 11 | 21 << 12 | 2 << 24. Unlike 16 to 20, this is
      // answered for carried units too.
      value = I((unit::x.Read(v) + half()) | ((unit::y.Read(v) + half()) << 12) | (unit::z.Read(v) << 24));
      break;
    // A carried unit (layer 31) has no map position, so its coordinates read -1. Queries 16 and 18
    // add the half extent to give the centre; 17 and 19 give the stored position.
    case 16: value = carried ? -1 : I(unit::x.Read(v) + half()); break;
    case 18: value = carried ? -1 : I(unit::y.Read(v) + half()); break;
    case 17: value = carried ? -1 : I(unit::x.Read(v)); break;
    case 19: value = carried ? -1 : I(unit::y.Read(v)); break;
    case 20: value = carried ? -1 : I(unit::z.Read(v)); break;
    case 21: value = I(unit::rotation.Read(v)); break;
    case 23: value = I(cls); break;
    case 24: value = I(owner); break;
    case 25: value = I(unit::hp.Read(v)); break;
    case 26: value = priv(unit::energy.Read(v)); break;
    case 27: value = I(unit::status.Read(v)); break;
    // Queries 29 to 32 each read one of bits 16 to 19 of word 6; query 30 reads the hidden flag.
    case 29: case 30: case 31: case 32: value = I((v.words[6] >> (16 + (q - 29))) & 1u); break;
    // The stored speed is two above the answered one, so a stored 2 answers 0.
    case 34: value = I(unit::speed.Read(v) - 2); break;
    case 35: value = priv(unit::experience.Read(v)); break;
    case 36: value = priv(unit::armor.Read(v)); break;
    case 37: value = I(unit::weapon.Read(v)); break;
    case 39: value = priv(unit::ammo.Read(v)); break;
    // A subject with the hidden flag shows no commander, even to itself or to a global script.
    case 40: value = HasHiddenFlag(&v) ? 0 : secret(unit::commander.Read(v)); break;
    case 41: value = priv(v.Holder()); break;
    case 42: case 43: case 44: {
      if (isPrivate()) {
        value = 0;
        break;
      }
      const size_t k = q - 42u;
      // Asking about the same unit again resumes after the last object found, while asking about
      // another unit starts over after the global object. Units 5 and 9 commanded by unit 3 give
      // 5, 9, 0, then 5 again, because a stored 0 restarts the scan.
      const uint32_t start = c.iteratorUnit[k] == object ? c.iteratorFound[k] : world.GlobalObject();
      c.iteratorUnit[k] = object;
      value = 0;
      for (uint32_t o = std::max(start, world.GlobalObject()) + 1; o < world.HighWaterMark() && o < Updater::kObjects;
           ++o) {
        const TimelineRecord* w = u.CursorVersion(o);
        if (!TimelineRecord::IsActive(w) || o == realObject) continue;
        // Query 42 looks for units this one commands, 43 for units it carries, and 44 for other
        // objects with the same unit number (only when the subject is in the object table).
        const bool match = q == 42   ? static_cast<uint32_t>(unit::commander.Read(*w)) == realObject
                           : q == 43 ? w->Holder() == realObject
                                     : inTable && world.UnitNumber(o) == world.UnitNumber(realObject);
        if (match) {
          value = I(o);
          break;
        }
      }
      // The object found, or 0, is where the next ask about the same unit resumes.
      c.iteratorFound[k] = static_cast<uint32_t>(value);
      break;
    }
    // The AI host's unit measures are not kept by this engine: no measure, 0.
    case 45: case 46: value = 0; break;
    case 47: value = secret(unit::objparams.Read(v) & 0xFFF); break;
    case 48: value = secret((unit::objparams.Read(v) >> 12) & 0xFFF); break;
    case 49: value = secret((unit::objparams.Read(v) >> 24) & 31); break;
    case 50: value = secret(unit::action.Read(v)); break;
    case 51: value = secret(unit::service_timeout.Read(v)); break;
    case 52: value = secret(unit::action_target.Read(v)); break;
    case 53: value = secret(unit::hit_layer.Read(v)); break;
    case 54: value = secret(unit::hit_direction.Read(v)); break;
    case 55: case 56: case 57: case 58: case 59: case 60: case 61: {
      // The running unit's current profile: its class's profile for its weapon slot.
      const TimelineRecord* self =
          world.IsUnit(c.objectNumber) && c.objectNumber < Updater::kObjects ? u.CursorVersion(c.objectNumber) : nullptr;
      const ObjectType* own = self != nullptr && types != nullptr
                                  ? types->Find(static_cast<uint32_t>(unit::class_.Read(*self)))
                                  : nullptr;
      static const TypeProfile kNone{};
      const TypeProfile& p =
          types == nullptr ? kNone
                           : types->GetProfile(own != nullptr ? own->weaponProfiles[unit::weapon.Read(*self) & 3] : 0);
      // Vertical reach and range are stored as signed 8- and 16-bit values. Queries 56 and 58
      // answer their squares, so a range of -3 answers 9 for 58.
      const int32_t vertical = static_cast<int8_t>(p.value9);
      const int32_t range = static_cast<int16_t>(p.value8);
      switch (q) {
        case 55: value = vertical; break;
        case 56: value = vertical * vertical; break;
        case 57: value = range; break;
        case 58: value = range * range; break;
        case 59: value = static_cast<int8_t>(p.value10); break;
        case 60: value = p.value11; break;
        // Query 61 answers bit 0 of the profile's value4, the same bit that lets queries 64 and 65
        // reach units that are not visible.
        default: value = p.value4 & 1; break;
      }
      break;
    }
    case 63: value = 1; break;
    // Whether (64, 66) and where (65, 67, 70) the running unit can act on this one: the
    // nearest cell of its footprint within the running unit's weapon profile's range (64,
    // 65; visible units only unless the profile says otherwise), its class's range (66, 67;
    // visible units only), or at any distance in sight (70).
    case 64: case 65: case 66: case 67: case 70: {
      const TimelineRecord* self =
          world.IsUnit(c.objectNumber) && c.objectNumber < Updater::kObjects ? u.CursorVersion(c.objectNumber) : nullptr;
      std::optional<TargetCell> cell;
      // Without a readable running unit, a type table or a subject in the object table there is no
      // cell, which answers as out of reach.
      if (self != nullptr && types != nullptr && inTable) {
        float range = 0.0f, height = 0.0f;
        bool visibleOnly = false;
        if (q == 64 || q == 65) {
          const ObjectType* own = types->Find(static_cast<uint32_t>(unit::class_.Read(*self)));
          const TypeProfile& p = types->GetProfile(own != nullptr ? own->weaponProfiles[unit::weapon.Read(*self) & 3] : 0);
          range = p.value8;
          height = p.value9;
          visibleOnly = (p.value4 & 1) == 0;
        } else if (q == 66 || q == 67) {
          const int64_t own = unit::class_.Read(*self);
          // Class values 7 and 9 give range and height; negative values count as 0.
          range = static_cast<float>(std::max(0, ClassValueOf(*types, own, 7)));
          height = static_cast<float>(std::max(0, ClassValueOf(*types, own, 9)));
          visibleOnly = true;
        }
        cell = FindTargetCell(u.Geometry(), c.objectNumber, realObject, range, height, visibleOnly, true,
                              &u.Visibility());
      }
      if (q == 64 || q == 66) {
        value = cell.has_value() ? 1 : 0;
      } else {
        // The cell packs as in query 15. No cell gives 0x1FFFFFFF, all bits of the three fields
        // set (4095, 4095, layer 31).
        value = cell.has_value() ? I((cell->x & 0xFFF) | ((cell->y & 0xFFF) << 12) | ((cell->layer & 0x1F) << 24))
                                 : I(0x1FFFFFFF);
      }
      break;
    }
    // The terrain measures at the unit's centre: none kept, 0.
    case 68: case 69: value = 0; break;
    // Whether the class's footprint, turned by the unit's rotation, stands on a blocking tile.
    case 73: {
      const TileMap* map = u.Game().map;
      uint32_t side = 0;
      // The class table gives the mask and its side for the unit's rotation. Without a table, a
      // map or a side, the answer is 0.
      const std::span<const uint8_t> mask =
          types != nullptr ? types->GetDirectionalValue(cls, static_cast<uint32_t>(unit::rotation.Read(v)), side)
                           : std::span<const uint8_t>{};
      value = map != nullptr && side > 0 &&
                      map->FootprintHasTileFlag(I(unit::x.Read(v)), I(unit::y.Read(v)), I(unit::z.Read(v)), side, mask)
                  ? 1
                  : 0;
      break;
    }
    // Queries 71 and 72 ask the alliance in the two argument orders between the running player and
    // the owner; an unowned subject answers -1.
    case 71: value = owner == ScriptContext::kNobody ? -1 : (u.Alliances().IsAllied(c.owner, owner) ? 1 : 0); break;
    case 72: value = owner == ScriptContext::kNobody ? -1 : (u.Alliances().IsAllied(owner, c.owner) ? 1 : 0); break;
    case 74: {
      const uint32_t arrival = inTable ? world.ArrivalTick(realObject) : kNoTick;
      // Gives the ticks since arrival: arrived at 90 and asked at tick 100 gives 10. A unit with
      // no arrival tick gives -1.
      value = arrival == kNoTick ? -1 : I(int64_t{c.tick} - arrival);
      break;
    }
    // Only the global script reads the second owner.
    case 75: value = m.IsGlobalScript() ? I(unit::second_owner.Read(v)) : -1; break;
    default: value = -1; break;
  }
  return 1;
}

int32_t GameScriptWorld::WorldObjectQuery(ScriptMachine& m, const TimelineRecord& v, uint8_t q, int32_t& value) {
  const GameScriptContext& c = Ctx(m);
  // Reads a field of `width` bits starting at bit `first` of a word. Every width used is below 32,
  // so the mask shift is defined.
  auto bits = [&](int word, int first, int width) { return I((v.words[word] >> first) & ((1u << width) - 1u)); };
  switch (q) {
    case 6: {
      const int64_t left = unit::ai_service_time.Read(v) + int64_t{v.Tick()} - c.tick;
      value = left > 0 ? I(left) : 0;
      break;
    }
    case 7: value = I(v.words[5]); break;
    case 11: value = bits(2, 26, 6); break;
    case 76: value = bits(4, 27, 5); break;
    case 77: value = bits(3, 12, 5); break;
    case 78: value = bits(3, 17, 5); break;
    case 79: value = bits(4, 12, 5); break;
    case 80: value = bits(4, 17, 5); break;
    case 81: value = bits(4, 22, 5); break;
    case 82: value = bits(4, 0, 6); break;
    case 83: value = bits(4, 6, 6); break;
    case 84: value = bits(9, 0, 5); break;
    case 85: value = bits(9, 5, 5); break;
    case 86: value = bits(9, 10, 5); break;
    case 87: value = bits(8, 18, 7); break;
    case 88: value = bits(7, 0, 8); break;
    // These 5-bit fields hold a value offset by 15: a stored 0 answers -15 and a stored 31 answers
    // 16.
    case 89: value = bits(7, 8, 5) - 15; break;
    case 90: value = bits(7, 13, 5) - 15; break;
    case 91: value = bits(7, 18, 5) - 15; break;
    default: value = -1; break;
  }
  return 1;
}

int32_t GameScriptWorld::PlayerQuery(ScriptMachine& m, uint32_t player, uint8_t q, int32_t& value) {
  GameScriptContext& c = Ctx(m);
  Updater& u = *c.updater;
  uint32_t asked = player;
  // A global script always asks about the player in register 1, whatever the object argument; a
  // unit script may ask only about its owner.
  if (m.IsGlobalScript()) {
    asked = m.Registers().Bits(1);
  } else if (player != c.owner) {
    // For another player, query 63 answers -1 instead of raising the permission error.
    if (q == 63) {
      value = -1;
      return 1;
    }
    return Fail(ScriptError::PermissionDenied);
  }
  // A player outside the player count, or one without a state record, answers -1.
  const TimelineRecord* s = asked < m.PlayerCount() ? u.World().Pool().Find(u.PlayerState(asked)) : nullptr;
  if (s == nullptr) {
    value = -1;
    return 1;
  }
  // Queries 130 to 145 answer 0 to a unit script whose running unit has the hidden flag. Query 63
  // and unknown queries are not affected.
  const bool zeroed = q >= 130 && q <= 145 && !m.IsGlobalScript() && HasHiddenFlag(u.CursorVersion(c.objectNumber));
  switch (q) {
    case 63: value = 1; return 1;
    case 130: value = I(player::power.Read(*s)); break;
    case 131: value = I(player::materials.Read(*s)); break;
    case 132: value = I(player::reserve_soldiers.Read(*s)); break;
    case 133: value = I(player::rare_materials.Read(*s)); break;
    case 134: value = I(player::ally_mask.Read(*s)); break;
    case 135: value = I(player::vision_mask.Read(*s)); break;
    case 136: value = I(player::field_e.Read(*s)); break;
    case 137: value = I(player::cust1.Read(*s)); break;
    case 138: value = I(player::cust2.Read(*s)); break;
    case 139: value = I(player::cust3.Read(*s)); break;
    case 140: value = I(player::cust4.Read(*s)); break;
    case 141: value = I(player::cust5.Read(*s)); break;
    case 142: value = I(player::cust6.Read(*s)); break;
    case 143: value = I(player::cust7.Read(*s)); break;
    case 144: value = I(player::field_f.Read(*s)); break;
    case 145: value = I(player::field_g.Read(*s)); break;
    default: value = -1; return 1;
  }
  if (zeroed) value = 0;
  return 1;
}

// ---------------------------------------------------------------- class values

int32_t GameScriptWorld::ClassValueOf(const ObjectTypeTable& types, int64_t cls, uint8_t q) {
  // Classes outside the uint32 range, or missing from the table, give -1.
  if (cls < 0 || cls > UINT32_MAX) return -1;
  const ObjectType* t = types.Find(static_cast<uint32_t>(cls));
  if (t == nullptr) return -1;
  const FootprintModel* model = types.ModelOf(static_cast<uint32_t>(cls));
  // s16 sign-extends the low 16 bits: a stored 0xFFFF is -1, so query 8 answers 1.
  auto s16 = [](uint32_t v) { return static_cast<int32_t>(static_cast<int16_t>(v)); };
  switch (q) {
    case 1: return s16(t->value2);
    case 2: return static_cast<int32_t>(t->value3);
    case 3: return t->maxHp;
    case 4: return t->maxEnergy;
    case 5: return t->maxArmor;
    case 6: return t->maxAmmo;
    case 7: return s16(t->value4);
    case 8: return s16(t->value4) * s16(t->value4);
    case 9: return s16(t->value5);
    case 10: return s16(t->value5) * s16(t->value5);
    case 11: return t->typeFlags;
    // The side is given for any model, but the cell count only for a used one.
    case 12: return model != nullptr ? model->side : 0;
    case 13: return model != nullptr && model->used ? model->cellCount : 0;
    case 14: return t->value7;
    case 15: return t->maxSlope;
    default: return -1;
  }
}

int32_t GameScriptWorld::UnitClassValue(ScriptMachine& m, uint32_t object, uint8_t q, int32_t& value) {
  // Players answer at cost 1. Units answer at cost 2, except that an inactive unit answers -1 at
  // cost 1.
  if (object < m.PlayerCount()) {
    // A player: q 17 is its view value from the scenario, every other q 0.
    const GameTables& game = Ctx(m).updater->Game();
    value = q == 17 && object < game.viewValues.size() ? game.viewValues[object] : 0;
    return 1;
  }
  const TimelineRecord* v = VersionFor(m, object);
  if (!TimelineRecord::IsActive(v)) {
    value = -1;
    return 1;
  }
  // A unit that is active but not seen is an error here, unlike the -1 that Query answers.
  if (!MaySee(m, object, *v)) return Fail(ScriptError::InvalidInstruction);
  const ObjectTypeTable* types = Ctx(m).updater->Game().types;
  value = types != nullptr ? ClassValueOf(*types, unit::class_.Read(*v), q) : -1;
  return 2;
}

int32_t GameScriptWorld::UnitClassFloat(ScriptMachine& m, uint32_t object, uint8_t q, float& value) {
  // Players have no class float, so asking about one is an error.
  if (object < m.PlayerCount()) return Fail(ScriptError::PlayersUnitData);
  const TimelineRecord* v = VersionFor(m, object);
  if (!TimelineRecord::IsActive(v)) {
    value = -1.0f;
    return 1;
  }
  if (!MaySee(m, object, *v)) return Fail(ScriptError::InvalidInstruction);
  const ObjectTypeTable* types = Ctx(m).updater->Game().types;
  const ObjectType* type = types != nullptr ? types->Find(static_cast<uint32_t>(unit::class_.Read(*v))) : nullptr;
  // The class float is the class's turn time.
  value = q == 16 && type != nullptr ? type->TurnTime() : -1.0f;
  return 2;
}

// Answers at cost 2, while ClassFloat answers at cost 1.
int32_t GameScriptWorld::ClassValue(ScriptMachine& m, int32_t objectClass, uint8_t q, int32_t& value) {
  const ObjectTypeTable* types = Ctx(m).updater->Game().types;
  value = types != nullptr ? ClassValueOf(*types, objectClass, q) : -1;
  return 2;
}

int32_t GameScriptWorld::ClassFloat(ScriptMachine& m, int32_t objectClass, uint8_t q, float& value) {
  const ObjectTypeTable* types = Ctx(m).updater->Game().types;
  const ObjectType* type =
      types != nullptr && objectClass >= 0 ? types->Find(static_cast<uint32_t>(objectClass)) : nullptr;
  value = q == 16 && type != nullptr ? type->TurnTime() : -1.0f;
  return 1;
}

// ---------------------------------------------------------------- distances

int32_t GameScriptWorld::DistanceSquared(ScriptMachine& m, uint8_t opcode, uint32_t a, uint32_t b, int32_t& value) {
  GameScriptContext& c = Ctx(m);
  Updater& u = *c.updater;
  // Bit 0 of the opcode makes b a packed position instead of an object.
  const bool toPosition = (opcode & 1) != 0;
  value = -1;
  // Numbers above the working copy answer -1 at cost 1. Players, the global object, carried,
  // inactive or unseen units, and positions off the map answer -1 at cost 2.
  if (a > kWorkingCopy || (!toPosition && b > kWorkingCopy)) return 1;
  const uint32_t worldObject = u.World().GlobalObject();
  if (a <= worldObject || (!toPosition && b <= worldObject)) return 2;
  const ObjectTypeTable* types = u.Game().types;
  const TileMap& map = u.Geometry().map;
  struct Point {
    int32_t x, y, layer;
    bool centre;
  };
  auto unitPoint = [&](uint32_t object, Point& p) {
    const TimelineRecord* v = VersionFor(m, object);
    if (!TimelineRecord::IsActive(v) || !MaySee(m, object, *v) || unit::z.Read(*v) == 31) return false;
    const uint32_t cls = static_cast<uint32_t>(unit::class_.Read(*v));
    // The class's half extent and even side (as HalfExtent and HasEvenSide) from one lookup.
    const FootprintModel* model = types != nullptr ? types->FootprintOf(cls).model : nullptr;
    // The centre offset is (side - 1) / 2: side 4 gives 1 and side 5 gives 2. An even side, or no
    // model, sets the flag handed to the map's distance.
    const int32_t half = model != nullptr && model->side > 0 ? (model->side - 1) / 2 : 0;
    p = {I(unit::x.Read(*v)) + half, I(unit::y.Read(*v)) + half, I(unit::z.Read(*v)),
         model == nullptr || (model->side & 1) == 0};
    return true;
  };
  Point pa{}, pb{};
  if (!unitPoint(a, pa)) return 2;
  if (toPosition) {
    // The position packs as in query 15: x in bits 0-11, y in 12-23, layer in 24-28.
    pb = {I(b & 0xFFF), I((b >> 12) & 0xFFF), I((b >> 24) & 31), false};
    if (!map.IsInsideAtLayer(pb.x, pb.y, pb.layer)) return 2;
  } else if (!unitPoint(b, pb)) {
    return 2;
  }
  // Opcodes up to 0xC1 measure both plane and height, 0xC2 and 0xC3 the plane only, and 0xC4 and
  // above the height only.
  const bool plane = opcode <= 0xC3;
  const bool height = opcode <= 0xC1 || opcode >= 0xC4;
  const float d = map.DistanceSquared(pa.x, pa.y, pa.layer, pb.x, pb.y, pb.layer, plane, height, pa.centre, pb.centre);
  // 2147483520 is the largest float below 2^31, which keeps the cast in range. A distance beyond
  // it, or one that is not finite, answers INT32_MIN.
  value = std::isfinite(d) && d < 2147483520.0f && d > -2147483520.0f ? static_cast<int32_t>(d) : INT32_MIN;
  return 2;
}

// ---------------------------------------------------------------- searches

int32_t GameScriptWorld::SearchQuery(ScriptMachine& m, uint32_t object, VisibleUnitsQuery& query) {
  GameScriptContext& c = Ctx(m);
  Updater& u = *c.updater;
  const TimelineRecord* v = VersionFor(m, object);
  // An inactive subject gives 0, and no search takes place.
  if (!TimelineRecord::IsActive(v)) return 0;
  if (!m.IsGlobalScript()) {
    // A unit script may not search around the global object, nor around a unit whose owner is not
    // allied with it.
    if (object == u.World().GlobalObject()) return Fail(ScriptError::PermissionDenied);
    if (!u.Alliances().IsAllied(static_cast<uint32_t>(unit::owner.Read(*v)), c.owner)) {
      return Fail(ScriptError::PermissionDenied);
    }
  }
  const ObjectTypeTable* types = u.Game().types;
  const uint32_t cls = static_cast<uint32_t>(unit::class_.Read(*v));
  const int32_t half = types != nullptr ? types->HalfExtent(cls) : 0;
  // Register 5 sets the range; -1 there means the class range (class value 7, at least 0).
  const int32_t r5 = m.Registers().Int(5);
  const int32_t range = r5 != -1 ? r5 : (types != nullptr ? std::max(0, ClassValueOf(*types, cls, 7)) : 0);
  const int32_t heightSpan = types != nullptr ? std::max(0, ClassValueOf(*types, cls, 9)) : 0;
  query.unit = object == kWorkingCopy ? c.workingObject : object;
  query.player = static_cast<uint32_t>(unit::owner.Read(*v));
  // The search centre is the footprint centre, which is the position plus the half extent.
  query.x = I(unit::x.Read(*v)) + half;
  query.y = I(unit::y.Read(*v)) + half;
  query.layer = I(unit::z.Read(*v));
  query.range = range;
  query.heightSpan = heightSpan;
  return 1;
}

int32_t GameScriptWorld::BeginSearch(ScriptMachine& m, uint32_t object, std::vector<uint32_t>& candidates) {
  // Cleared first, so that an owner list from an earlier search cannot answer for this one.
  searchOwners_ = SearchOwners{};
  VisibleUnitsQuery query;
  const int32_t started = SearchQuery(m, object, query);
  if (started <= 0) return started;
  Updater& u = *Ctx(m).updater;
  VisibleUnitsCache local;
  // Without the updater's cache, a local one serves this call only.
  VisibleUnitsCache& cache = u.VisibleUnits() != nullptr ? *u.VisibleUnits() : local;
  const std::vector<uint16_t>& found = cache.CollectVisibleInRange(u.Geometry(), u.Visibility(), query, true);
  candidates.assign(found.begin(), found.end());
  uint64_t owners = 0;
  int32_t lastOwner = -1;
  if (cache.ListOwners(owners, lastOwner)) {
    // The owner list is tied to the candidates' storage and size. KnownAnswers checks both, so
    // refilling or reallocating the vector turns it off.
    searchOwners_ = SearchOwners{candidates.data(), candidates.size(), query.player, owners, lastOwner};
  }
  return 1;
}

int32_t GameScriptWorld::SummarizeSearch(ScriptMachine& m, uint32_t object, uint64_t stopOwners,
                                         ScriptSearchSummary& summary) {
  searchOwners_ = SearchOwners{};
  summary = ScriptSearchSummary{};
  VisibleUnitsQuery query;
  const int32_t started = SearchQuery(m, object, query);
  if (started <= 0) return started;
  // The candidates are active units the searching player sees: a script of that player (or
  // the global script) may see each, and query 24 answers its owner at cost 1.
  if (!m.IsGlobalScript() && Ctx(m).owner != query.player) return 1;
  Updater& u = *Ctx(m).updater;
  const UpdaterGeometry& geometry = u.Geometry();
  const VisibilityState& sight = u.Visibility();
  const StoppedSummary state{sight.Serial(), sight.Generation(), sight.Tick(), query.player, query.range, &geometry.tree};
  // A state the cache could not summarize before is not tried again. It is identified by the sight
  // data's serial, generation and tick, the player, the range and the tree.
  if (std::find(stoppedSummaries_.begin(), stoppedSummaries_.end(), state) != stoppedSummaries_.end()) return 1;
  VisibleUnitsCache local;
  VisibleUnitsCache& cache = u.VisibleUnits() != nullptr ? *u.VisibleUnits() : local;
  // Scripts search inside their updater's step, the only writer while they run.
  const VisibleUnitsSummary found = cache.SummarizeVisibleInRange(geometry, sight, query, stopOwners, u.CurrentTick());
  if (!found.known) {
    // States that could not be summarized go into a ring: the oldest entry is overwritten, and the
    // index wraps at the array size.
    stoppedSummaries_[nextStopped_] = state;
    nextStopped_ = (nextStopped_ + 1) % stoppedSummaries_.size();
    return 1;
  }
  summary = ScriptSearchSummary{true, found.count, found.last, found.owners, found.lastOwner};
  return 1;
}

bool GameScriptWorld::KnownAnswers(ScriptMachine& m, std::span<const uint32_t> objects, uint8_t q, uint64_t& values,
                                   int32_t& last) {
  // The candidates are active units the searching player sees, so a script of that player
  // (or the global script) may see each, and query 24 answers its owner at cost 1.
  if (q != 24 || searchOwners_.list == nullptr || objects.data() != searchOwners_.list ||
      objects.size() != searchOwners_.size || objects.empty()) {
    return false;
  }
  if (!m.IsGlobalScript() && Ctx(m).owner != searchOwners_.player) return false;
  values = searchOwners_.owners;
  last = searchOwners_.lastOwner;
  return true;
}

// ---------------------------------------------------------------- custom actions

void TakeUpdateWorkingCopy(GameScriptContext& c) {
  // Nothing is taken until a look-ahead has filled the update's working copy at least once.
  if (c.update == nullptr || c.update->workingCopy.fills == 0) return;
  c.workingCopy = c.update->workingCopy.version;
  c.workingObject = c.update->workingCopy.object;
  c.haveWorkingCopy = true;
}

int32_t GameScriptWorld::CustomAction(ScriptMachine& m, int32_t action, int32_t value, int32_t& destination) {
  GameScriptContext& c = Ctx(m);
  Updater& u = *c.updater;
  const TimelineRecord* self = u.CursorVersion(c.objectNumber);
  const ObjectTypeTable* types = u.Game().types;
  const ObjectType* type =
      self != nullptr && types != nullptr ? types->Find(static_cast<uint32_t>(unit::class_.Read(*self))) : nullptr;
  // Only a unit of a class with that action, inside the object update, can act.
  if (action < 0 || type == nullptr || static_cast<size_t>(action) >= type->actions.size() || c.update == nullptr ||
      !u.World().IsUnit(c.objectNumber)) {
    return Fail(ScriptError::InvalidCustomAction);
  }
  const uint32_t fillsBefore = c.update->workingCopy.fills;
  // The action takes the script's value as its parameter, register 4 as its target and
  // register 6 as its minimum duration; the script gets the action result back.
  ScriptActionCall call;
  call.parameter = static_cast<uint32_t>(value);
  call.target = m.Registers().Bits(4);
  call.minimumDuration = m.Registers().Bits(6);
  // The call lives in this stack frame, so the pointer is set only for Perform and cleared right
  // after it.
  c.update->scriptCall = &call;
  const ObjectUpdateHooks::ActionOutcome outcome = actions_.Perform(*c.update, *type, static_cast<uint32_t>(action));
  c.update->scriptCall = nullptr;
  // A look-ahead of this action is what the script reads at 65,536 from now on.
  if (c.update->workingCopy.fills != fillsBefore) TakeUpdateWorkingCopy(c);
  c.actionResult = static_cast<int32_t>(call.result);
  destination = c.actionResult;
  // A unit that is gone ends the script run (0); otherwise the action costs 5 cycles.
  if (outcome.unitGone) return 0;
  return 5;
}

// ---------------------------------------------------------------- hooks

ScriptHooks::ScriptHooks(ObjectUpdateHooks& inner, ScriptGameState& state, ScriptHostOperations& host,
                         const AIScriptSet& scripts)
    : inner_(inner),
      scripts_(scripts),
      world_(state, host, *this, scripts.nodePoolSize),
      machine_(world_, static_cast<int32_t>(std::min<uint32_t>(scripts.cycleLimit, INT32_MAX)), scripts.aiDebugging) {}

void ScriptHooks::RunScript(ObjectUpdateContext& context, uint32_t script) {
  // An unknown script number does nothing, and a script is never started while the machine is
  // already running one.
  if (script >= scripts_.scripts.size() || machine_.IsRunning()) return;
  const AIScriptSet::Script& s = scripts_.scripts[script];
  const TimelineRecord* now = context.updater->World().Pool().Find(context.version);
  if (now == nullptr) return;
  GameScriptContext run;
  run.objectNumber = context.object;
  run.tick = context.tick;
  run.update = &context;
  run.updater = context.updater;
  const bool global = context.object == context.updater->World().GlobalObject();
  // The global object runs with no owner; a unit runs as its current owner.
  run.owner = global ? ScriptContext::kNobody : static_cast<uint8_t>(unit::owner.Read(*now));
  // A look-ahead of the unit's chained actions in this update is the script's working copy.
  if (context.workingCopy.fills != 0) TakeUpdateWorkingCopy(run);
  // Runs at most the declared size, and never past the stored code.
  const size_t size = std::min<size_t>(s.size, s.code.size());
  machine_.Run(run, std::span<const uint8_t>(s.code.data(), size));
}

}  // namespace sim
