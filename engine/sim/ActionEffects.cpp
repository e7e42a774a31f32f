// Effects of custom actions, kinds 1 to 36: combat, movement, spawning and carrying.
//
// Index: small helpers; firing (kinds 2, 3); steps and turns (10-12); placing (13); class
// change (18); spawning (19-21, 28); carrying (29-33); RunEffect.
#include <algorithm>
#include <bit>
#include <cmath>

#include "sim/ActionInternal.h"
#include "sim/LineOfSight.h"
#include "sim/Visibility.h"

namespace sim::act {

namespace {

// Returned by firing, steps, turns, class change, spawning, placing and look-ahead, whether they
// succeed or fail; Fire returns 0 instead when the firer strikes itself to 0 hp, and ChangeClass
// returns 0 when the new footprint is blocked.
constexpr int32_t kFull = 10;

// A footprint centre cell and its layer.
struct Centre {
  int32_t x = 0, y = 0, layer = 0;
};
// Centre = corner plus the class's half extent at rotation 0; e.g. a unit at x 10, y 4 with half 1
// gives centre (11, 5).
Centre CentreOf(const Updater& u, const TimelineRecord& v) {
  const Footprint f = FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(v)), 0);
  return {static_cast<int32_t>(unit::x.Read(v)) + f.half, static_cast<int32_t>(unit::y.Read(v)) + f.half, Layer(v)};
}

// Rotation that faces along (dx, dy): +y 0, -x+y 1, -x 2, -x-y 3, -y 4, +x-y 5, +x 6, +x+y 7.
uint32_t RotationToward(int64_t dx, int64_t dy) {
  // Each delta is reduced to its sign, which picks the table cell; e.g. dx -3, dy 5 gives sx -1,
  // sy 1, entry [0][2] = 1 (-x+y). A zero offset gives [1][1] = 0, facing +y.
  const int sx = dx < 0 ? -1 : dx > 0 ? 1 : 0;
  const int sy = dy < 0 ? -1 : dy > 0 ? 1 : 0;
  static constexpr uint32_t kTable[3][3] = {// [sx + 1][sy + 1]
                                            {3, 2, 1},
                                            {4, 0, 0},
                                            {5, 6, 7}};
  return kTable[sx + 1][sy + 1];
}

// The view-cone test: the point lies within the unit's cone (its own cells always do).
bool Faces(const Updater& u, const TimelineRecord& v, int32_t x, int32_t y) {
  // Compares the cosine of the angle between the offset to the point and the unit's facing with
  // the type's viewConeCosine.
  const ObjectType* type = TypeOf(u, v);
  const Centre c = CentreOf(u, v);
  const double dx = static_cast<double>(x) - c.x, dy = static_cast<double>(y) - c.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  // Points within half a cell of the centre, and units without a type, always pass.
  if (length < 0.5 || type == nullptr) return true;
  static constexpr double kDir[8][2] = {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}};
  const uint32_t r = static_cast<uint32_t>(unit::rotation.Read(v)) & 7u;
  // Diagonal directions have length sqrt 2, so the direction is normalised here; e.g. rotation 0
  // and a point at (+1, +1) give cosine 1 / sqrt 2, about 0.707, which passes when viewConeCosine
  // is at most that.
  const double fl = std::sqrt(kDir[r][0] * kDir[r][0] + kDir[r][1] * kDir[r][1]);
  const double cosine = (dx * kDir[r][0] + dy * kDir[r][1]) / (length * fl);
  // The 1e-9 margin keeps a point lying exactly on the cone's edge inside despite rounding.
  return cosine >= static_cast<double>(type->viewConeCosine) - 1e-9;
}

// The low two bits of the unit's weapon pick one of the type's four weaponProfiles; a unit without
// a type uses profile 0, and a game without a type table gets a default-constructed profile.
const TypeProfile& ProfileOf(const Updater& u, const TimelineRecord& v) {
  static const TypeProfile kNone{};
  const ObjectTypeTable* types = u.Game().types;
  if (types == nullptr) return kNone;
  const ObjectType* type = TypeOf(u, v);
  const uint32_t slot = static_cast<uint32_t>(unit::weapon.Read(v)) & 3u;
  return types->GetProfile(type != nullptr ? type->weaponProfiles[slot] : 0);
}

// value6 holds the bits of a float, reinterpreted here without conversion.
float HitChanceOf(const ObjectType& type) { return std::bit_cast<float>(type.value6); }
float TurnTimeOf(const ObjectType& type) { return type.TurnTime(); }

// Adds `extra` to both timers, each clamped to 0..1023, so a negative extra lowers them but never
// below 0.
void AddBusy(TimelineRecord& w, int64_t extra) {
  const int64_t busy = std::clamp<int64_t>(unit::ai_service_time.Read(w) + extra, 0, 1023);
  unit::ai_service_time.Write(w, busy);
  unit::service_timeout.Write(w, std::clamp<int64_t>(unit::service_timeout.Read(w) + extra, 0, 1023));
}

// Marks the run as failed and clears the unit's action target.
void FailTarget(ObjectUpdateContext& context, uint32_t unitObject, ActionRun& run) {
  run.result = 0;
  if (TimelineRecord* w = Writable(context, unitObject)) unit::action_target.Write(*w, unit::kNoTarget);
}

// --- firing

// The firing unit `firer` shoots at (x, y, layer). `checks`: the point checks of a shot at
// a position (kind 3, and kind 2 with a profile that needs no line).
int32_t Fire(ObjectUpdateContext& context, const ActionEffect& e, uint32_t firer, int32_t x, int32_t y, int32_t layer,
             bool checks, ActionRun& run) {
  Updater& u = *context.updater;
  // A missing or carried firer fails without costing any busy time.
  const TimelineRecord* fv = VersionOf(u, firer);
  if (fv == nullptr || IsCarried(*fv)) {
    run.result = 0;
    return kFull;
  }
  const TypeProfile profile = ProfileOf(u, *fv);
  // The low 10 bits of value7 are added to the firer's busy time before any check, so a shot that
  // fails its checks still costs that time.
  if (TimelineRecord* w = Writable(context, firer)) AddBusy(*w, profile.value7 & 0x3FFu);
  // Looked up again after Writable rather than reusing fv, and copied, so the checks below read
  // the firer as it stands once the busy time is added.
  fv = VersionOf(u, firer);
  const TimelineRecord firerNow = *fv;
  const Centre fc = CentreOf(u, firerNow);
  const TileMap* map = u.Game().map;
  // Point checks in order: inside the map on that layer, within the view cone, height difference,
  // range from the centre, then the line check; the first failure ends the shot.
  if (checks) {
    bool ok = map == nullptr || map->IsInsideAtLayer(x, y, layer);
    ok = ok && Faces(u, firerNow, x, y);
    if (ok && map != nullptr) {
      // The absolute height difference must not exceed value9; e.g. heights 12 and 5 with value9 6
      // give 49 > 36 and fail.
      const double dh = static_cast<double>(map->CellHeight(x, y, layer)) - map->CellHeight(fc.x, fc.y, fc.layer);
      ok = dh * dh <= static_cast<double>(profile.value9) * profile.value9;
    }
    if (ok) {
      const Footprint f = FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(firerNow)), 0);
      // An even footprint side has no single centre cell, so range is measured from half a cell
      // further along both axes.
      const double even = (f.side % 2 == 0) ? 0.5 : 0.0;
      const double dx = x - (fc.x + even), dy = y - (fc.y + even);
      ok = dx * dx + dy * dy <= static_cast<double>(profile.value8) * profile.value8;
    }
    // Bit 0 of value4 clear means the shot also needs CanHitPoint to pass within range value8.
    if (ok && (profile.value4 & 1u) == 0) {
      ok = CanHitPoint(u.Geometry(), firer, x, y, layer, profile.value8, 0.0f, profile.value9);
    }
    if (!ok) {
      FailTarget(context, firer, run);
      return kFull;
    }
  }

  // Everything the shot can strike: objects within radius value11 of the point, with value10
  // passed as a signed byte.
  DiscHits hits;
  CollectInDisc(u.Geometry(), x, y, layer, profile.value11, static_cast<int8_t>(profile.value10), hits);
  // Damage = value1 plus value3 draws, each reduced modulo value2 + 1; e.g. value1 5, value2 3,
  // value3 2 gives 5..11.
  int64_t d = profile.value1;
  for (uint32_t roll = 0; roll < profile.value3; ++roll) d += Draw(context, run) % (uint32_t{profile.value2} + 1u);
  OperatorSubject none;
  // The effect's operator acts on the damage as a negative hp change, with the value clamped to
  // int32 and then negated back.
  d = -static_cast<int64_t>(
      ApplyAttributeOperator(e.op, static_cast<int32_t>(std::clamp<int64_t>(-d, INT32_MIN, INT32_MAX)), e.value,
                             none, 0));
  const ObjectType* firerType = TypeOf(u, firerNow);
  // The damage table entry that applies is the one of the firer's weapon profile.
  const uint32_t firerProfile = firerType != nullptr ? firerType->weaponProfiles[unit::weapon.Read(firerNow) & 3] : 0;
  // p is the profile's hit chance and q the struck type's; p + q - pq is the chance that at least
  // one applies, e.g. 0.5 and 0.2 give 0.6.
  const float p = profile.value5;
  const uint32_t firerOwner = static_cast<uint32_t>(unit::owner.Read(firerNow));
  bool firerDestroyed = false;
  for (size_t i = 0; i < hits.objects.size(); ++i) {
    const uint32_t struck = hits.objects[i];
    const TimelineRecord* sv = VersionOf(u, struck);
    // Non-units, inactive objects, immune units and typeless units are skipped before any draw, so
    // they consume no random numbers.
    if (!u.World().IsUnit(struck) || !TimelineRecord::IsActive(sv)) continue;
    if ((static_cast<uint32_t>(unit::status.Read(*sv)) & kStatusImmune) != 0) continue;
    const ObjectType* st = TypeOf(u, *sv);
    if (st == nullptr) continue;
    const double q = HitChanceOf(*st);
    const double chance = p + q - p * q;
    // A draw scaled to 0..1 above the chance is a miss.
    if (static_cast<double>(Draw(context, run)) / 32767.0 > chance) continue;
    TimelineRecord* w = Touch(context, struck);
    if (w == nullptr) continue;
    // A falloff of 0 cannot scale: such a profile does its full damage everywhere.
    const double share = profile.value12 == 0 ? 1.0 : 1.0 - static_cast<double>(hits.distances[i]) / profile.value12;
    const int32_t damage = SaturateToInt32(static_cast<double>(d) * share);
    int64_t hp = unit::hp.Read(*w);
    const auto entry = std::find_if(st->damage.begin(), st->damage.end(),
                                    [&](const DamageEntry& de) { return de.profile == firerProfile; });
    // A damage entry for the firer's weapon profile replaces plain subtraction: its operator is
    // applied to hp with factor x damage passed as float bits.
    if (entry != st->damage.end()) {
      OperatorSubject s;
      s.hp = static_cast<int32_t>(hp);
      s.maxHp = st->maxHp;
      s.object = struck;
      const float scaled = static_cast<float>(static_cast<double>(entry->factor) * damage);
      hp = ApplyAttributeOperator(entry->op, static_cast<int32_t>(hp), std::bit_cast<uint32_t>(scaled), s, 0);
    } else {
      hp -= damage;
    }
    // Hp stays within 0..maxHp, a negative maxHp counting as 0.
    hp = std::clamp<int64_t>(hp, 0, std::max<int16_t>(st->maxHp, 0));
    unit::hp.Write(*w, hp);
    const Centre sc = CentreOf(u, *w);
    // 2 when firer and struck share a layer, 1 when the firer is on a lower layer, 3 when it is on
    // a higher one.
    unit::hit_layer.Write(*w, fc.layer == sc.layer ? 2 : fc.layer < sc.layer ? 1 : 3);
    // The direction from the struck unit's centre toward the firer's centre.
    unit::hit_direction.Write(*w, RotationToward(int64_t{fc.x} - sc.x, int64_t{fc.y} - sc.y));
    const uint32_t struckOwner = static_cast<uint32_t>(unit::owner.Read(*w));
    // Experience is granted whenever a struck unit ends at 0 hp, when the firer's type has flag
    // 0x04 and the struck type's value2, read as int16, is positive; it is capped at 63.
    if (hp == 0) {
      if (struck == firer) firerDestroyed = true;
      if (firerType != nullptr && (firerType->typeFlags & 0x04u) != 0 && static_cast<int16_t>(st->value2) > 0) {
        if (TimelineRecord* fw = Writable(context, firer)) {
          unit::experience.Write(*fw, std::min<int64_t>(unit::experience.Read(*fw) + 1, 63));
        }
      }
    }
    // Every hit counts history category 1 for the struck owner, and category 3 for the firer's
    // owner only when the owners differ.
    CountHistory(u, struckOwner, 1);
    if (firerOwner != struckOwner) CountHistory(u, firerOwner, 3);
  }
  // 0 tells the caller the firer struck itself to 0 hp.
  return firerDestroyed ? 0 : kFull;
}

int32_t Attack(ObjectUpdateContext& context, const ActionEffect& e, uint32_t actor, uint32_t subject,
               ActionRun& run) {
  Updater& u = *context.updater;
  const TimelineRecord* av = VersionOf(u, actor);
  const TimelineRecord* sv = VersionOf(u, subject);
  // A missing actor or subject, or a carried actor, fails without any cost.
  if (av == nullptr || sv == nullptr || IsCarried(*av)) {
    run.result = 0;
    return kFull;
  }
  const Centre sc = CentreOf(u, *sv);
  // Attacking itself skips the view-cone test.
  if (subject != actor && !Faces(u, *av, sc.x, sc.y)) {
    FailTarget(context, actor, run);
    return kFull;
  }
  const TypeProfile profile = ProfileOf(u, *av);
  // Profiles needing a line must find a target cell first; that search stands in for the point
  // checks, so Fire runs with checks off. Other profiles get the full point checks at the
  // subject's centre.
  if ((profile.value4 & 1u) == 0) {
    const auto cell = FindTargetCell(u.Geometry(), actor, subject, profile.value8, profile.value9, false, true, nullptr);
    if (!cell.has_value()) {
      FailTarget(context, actor, run);
      return kFull;
    }
    return Fire(context, e, actor, sc.x, sc.y, sc.layer, false, run);
  }
  return Fire(context, e, actor, sc.x, sc.y, sc.layer, true, run);
}

// --- steps and turns

// The movement factor F of steps and turns: the profile's movement time factor, times (for a
// class without type flag 0x02) the cost factor of the tile under the footprint centre
// (cx, cy) on `layer`.
double MoveFactor(const Updater& u, const TimelineRecord& v, const ObjectType* type, int32_t cx, int32_t cy,
                  int32_t layer) {
  const double profile = ProfileOf(u, v).value6;
  const TileMap* map = u.Game().map;
  if (map == nullptr || type == nullptr || type->IgnoresTileCost()) return profile;
  return profile * static_cast<double>(map->CostFactor(cx, cy, layer));
}

// Shortest number of eighth turns between two rotations 0..7; e.g. 1 and 7 give d 6, then min(6,
// 2) = 2.
uint32_t EighthTurns(uint32_t a, uint32_t b) {
  const uint32_t d = a > b ? a - b : b - a;
  return std::min(d, 8u - d);
}

int32_t Step(ObjectUpdateContext& context, const ActionEffect& e, uint32_t subject, bool newStart, ActionRun& run) {
  Updater& u = *context.updater;
  const TimelineRecord* v = VersionOf(u, subject);
  if (v == nullptr || IsCarried(*v)) {
    run.result = 0;
    return kFull;
  }
  const TimelineRecord before = *v;
  const ObjectType* type = TypeOf(u, before);
  // Low six bits: 1 -x, 2 +x, 4 -y, 8 +y, 16 one layer up, 32 down; bits 8..15 give the step
  // length.
  const uint32_t bits = run.parameter & 63u;
  const uint32_t lengthBits = (run.parameter >> 8) & 0xFFu;
  const int32_t value = static_cast<int32_t>(e.value);
  // Length code 0xFF means -1, any other code c means c + 1, e.g. 2 gives 3.
  int32_t s = lengthBits == 0xFF ? -1 : static_cast<int32_t>(lengthBits) + 1;
  // A length that doesn't suit the effect's value falls back to 1: -1 needs value -1, and a length
  // s of 2 or more needs value >= s - 1; e.g. s 3 with value 1 gives 1, with value 2 keeps 3.
  if (s == -1 ? value != -1 : (s >= 2 && int64_t{s} > int64_t{value} + 1)) s = 1;
  const uint32_t planar = bits & 15u;
  const uint32_t oldRotation = static_cast<uint32_t>(unit::rotation.Read(before));
  uint32_t rotation = oldRotation;
  const bool layerChange = (bits & 48u) != 0;
  // A step only up or only down keeps the rotation; a planar step faces its direction (opposing
  // bits cancel, and a zero direction faces 0); every other combination faces 0.
  if (layerChange && planar == 0 && (bits & 48u) != 48u) {
    rotation = oldRotation;
  } else if (!layerChange && planar != 0) {
    const int dx = ((planar & 2u) ? 1 : 0) - ((planar & 1u) ? 1 : 0);
    const int dy = ((planar & 8u) ? 1 : 0) - ((planar & 4u) ? 1 : 0);
    rotation = (dx == 0 && dy == 0) ? 0 : RotationToward(dx, dy);
  } else {
    rotation = 0;
  }
  // Type flag bit 0 allows layer changes; a layer bit without it makes the step fail.
  const bool mayChangeLayer = type != nullptr && (type->typeFlags & 1u) != 0;
  const Footprint f = FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(before)), oldRotation);
  int32_t x = static_cast<int32_t>(unit::x.Read(before)), y = static_cast<int32_t>(unit::y.Read(before));
  int32_t layer = Layer(before);
  const TileMap* map = u.Game().map;
  bool ok = !(layerChange && !mayChangeLayer);
  if (ok && map != nullptr) {
    // mayChangeLayer implies a type, so type is only dereferenced where it exists.
    ok = mayChangeLayer ? map->CanStepLayered(x, y, layer, static_cast<uint8_t>(bits), f.side, f.mask, type->maxSlope)
                        : map->CanStep(x, y, layer, static_cast<uint8_t>(bits), f.side, f.mask, false,
                                       type != nullptr ? type->maxSlope : 0);
  }
  int32_t nx = x, ny = y, nl = layer;
  // Each set direction bit moves the corner by s cells; e.g. x 10 with bit 2 and s 3 gives 13.
  if (ok) {
    const int32_t step = s;
    if (bits & 1u) nx -= step;
    if (bits & 2u) nx += step;
    if (bits & 4u) ny -= step;
    if (bits & 8u) ny += step;
    const int32_t layers = u.Game().map != nullptr ? static_cast<int32_t>(map->LayerCount()) : u.Game().layers;
    // Up goes one layer higher, capped at the top layer (never below 0).
    if (bits & 16u) nl = std::min(layer + 1, std::max(layers - 1, 0));
    // Down goes to the layer the map gives under the footprint centre, or one lower (floored at 0)
    // without a map.
    if (bits & 32u) nl = map != nullptr ? map->HeightLayer(x + f.half, y + f.half, layer) : std::max(layer - 1, 0);
    const Footprint nf = FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(before)), rotation);
    const uint16_t self = static_cast<uint16_t>(subject);
    // The new spot is tested with the footprint at the new rotation, ignoring the unit itself.
    ok = nx >= 0 && u.CanPlace(nx, ny, nf.side, nl, 8, nf.mask, std::span<const uint16_t>(&self, 1), false);
  }
  // The record is written even when the step fails, since the busy time below is recomputed either
  // way.
  TimelineRecord* w = Writable(context, subject);
  if (w == nullptr) return kFull;
  double length = 1.0;
  if (!ok) {
    run.result = 0;
  } else {
    unit::x.Write(*w, nx);
    unit::y.Write(*w, ny);
    unit::z.Write(*w, nl);
    unit::rotation.Write(*w, rotation);
    unit::start_rotation.Write(*w, newStart ? rotation : oldRotation);
    if (layerChange) {
      // A layer change costs the layer height times the layers crossed; a planar step costs its
      // straight-line length, e.g. sqrt 2 for a one-cell diagonal.
      length = map != nullptr ? std::fabs(static_cast<double>(map->LayerHeight()) * (nl - layer)) : 1.0;
      // 1 for up, 2 for down; planar steps store 5, 6, 7 for lengths 1..3, 4 for -1, and 5
      // otherwise.
      unit::move_marker.Write(*w, (bits & 16u) ? 1 : 2);
    } else {
      const double dx = nx - x, dy = ny - y;
      length = std::sqrt(dx * dx + dy * dy);
      unit::move_marker.Write(*w, s == 1 ? 5 : s == 2 ? 6 : s == 3 ? 7 : s == -1 ? 4 : 5);
    }
    // The spatial index is given the old record so it can move the unit from its old place.
    u.UpdateTreeFor(subject, &before);
  }
  // The tile under the footprint centre from before the step, on the layer after it.
  const double factor = MoveFactor(u, before, type, x + f.half, y + f.half, nl);
  // A positive value splits the cost over value + 1 steps, e.g. value 3 gives a quarter; otherwise
  // the whole cost applies.
  const double share = (static_cast<double>(value) + 1.0) > 1.0 ? 1.0 / (static_cast<double>(value) + 1.0) : 1.0;
  double extra = 0.0;
  // A successful step that turns adds TurnTime x eighth turns x factor, truncated.
  if (ok && rotation != oldRotation && type != nullptr) {
    extra = std::trunc(static_cast<double>(TurnTimeOf(*type)) * EighthTurns(oldRotation, rotation) * factor);
  }
  const double d = static_cast<double>(unit::ai_service_time.Read(*w));
  // The current busy time is rescaled rather than added to; e.g. busy 20, factor 1, length sqrt 2,
  // share 0.5 gives 14.14, rounded up to 15 before the turn cost is added. A failed step keeps
  // length 1 and no turn cost.
  const float base = static_cast<float>(d * factor * length * share);
  const double busy = std::trunc(std::ceil(static_cast<double>(base)) + extra);
  // A NaN result becomes 0; the rest is clamped to 0..1023, and both timers get the same value.
  const int64_t period = std::isnan(busy) ? 0 : static_cast<int64_t>(std::clamp(busy, 0.0, 1023.0));
  unit::ai_service_time.Write(*w, period);
  unit::service_timeout.Write(*w, period);
  return kFull;
}

int32_t Turn(ObjectUpdateContext& context, uint32_t subject, ActionRun& run) {
  Updater& u = *context.updater;
  const TimelineRecord* v = VersionOf(u, subject);
  if (v == nullptr) return kFull;
  const TimelineRecord before = *v;
  // Only the low three bits of the parameter are used as the rotation.
  const uint32_t rotation = run.parameter & 7u;
  // A carried unit just takes the new rotation: no placement test and no cost.
  if (IsCarried(before)) {
    if (TimelineRecord* w = Writable(context, subject)) unit::rotation.Write(*w, rotation);
    return kFull;
  }
  const Footprint f = FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(before)), rotation);
  const uint16_t self = static_cast<uint16_t>(subject);
  // The footprint at the new rotation must fit where the unit stands, ignoring itself.
  if (!u.CanPlace(static_cast<int32_t>(unit::x.Read(before)), static_cast<int32_t>(unit::y.Read(before)), f.side,
                  Layer(before), 8, f.mask, std::span<const uint16_t>(&self, 1), false)) {
    run.result = 0;
    return kFull;
  }
  TimelineRecord* w = Writable(context, subject);
  if (w == nullptr) return kFull;
  const uint32_t old = static_cast<uint32_t>(unit::rotation.Read(before));
  unit::rotation.Write(*w, rotation);
  unit::start_rotation.Write(*w, old);
  u.UpdateTreeFor(subject, &before);
  const ObjectType* type = TypeOf(u, before);
  // Unlike Step, the turn cost is added to the existing busy time rather than replacing it.
  if (old != rotation && type != nullptr) {
    const double factor = MoveFactor(u, before, type, static_cast<int32_t>(unit::x.Read(before)) + f.half,
                                     static_cast<int32_t>(unit::y.Read(before)) + f.half, Layer(before));
    const double extra = std::trunc(static_cast<double>(TurnTimeOf(*type)) * EighthTurns(old, rotation) * factor);
    if (!std::isnan(extra)) AddBusy(*w, static_cast<int64_t>(std::clamp(extra, 0.0, 1023.0)));
  }
  return kFull;
}

// Two squares touch without overlapping.
bool Adjacent(int32_t ax, int32_t ay, uint32_t aSide, int32_t bx, int32_t by, uint32_t bSide) {
  // Squares are half-open, [a, a + side). Sharing an edge segment or only a corner counts as
  // touching; e.g. (0,0) side 2 touches (2,1) side 1 along an edge and (2,2) side 1 at a corner.
  const int64_t ax1 = int64_t{ax} + aSide, ay1 = int64_t{ay} + aSide, bx1 = int64_t{bx} + bSide, by1 = int64_t{by} + bSide;
  const bool overlapX = ax < bx1 && bx < ax1, overlapY = ay < by1 && by < ay1;
  if (overlapX && overlapY) return false;
  const bool touchX = ax1 == bx || bx1 == ax, touchY = ay1 == by || by1 == ay;
  return (touchX && (overlapY || touchY)) || (touchY && overlapX);
}

// The first free cell of the ring around the unit's footprint for class `cls`.
bool FindRingCell(Updater& u, const TimelineRecord& around, uint32_t cls, uint32_t rotation, int32_t& outX,
                  int32_t& outY) {
  // The searched cells are the corners at which the new footprint, side n, would touch the unit's
  // square; e.g. a unit at (10,10) side 2 with n 1 has its +y row at y 12, x 9..12.
  const Footprint f = FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(around)), 0);
  const Footprint nf = FootprintOf(u, cls, rotation);
  // A class with no footprint side never fits.
  if (nf.side == 0) return false;
  const int32_t x0 = static_cast<int32_t>(unit::x.Read(around)), y0 = static_cast<int32_t>(unit::y.Read(around));
  const int32_t side = static_cast<int32_t>(std::max<uint32_t>(f.side, 1));
  const int32_t n = static_cast<int32_t>(nf.side);
  const int32_t layer = Layer(around);
  auto test = [&](int32_t x, int32_t y) {
    // FreeFor is given 0 for its last argument, so no object is left out of the test.
    if (!FreeFor(u, cls, rotation, x, y, layer, 0)) return false;
    outX = x;
    outY = y;
    return true;
  };
  // +y row (x rising), +x column (y falling), -y row (x falling), -x column (y rising).
  for (int32_t x = x0 - n; x <= x0 + side; ++x) if (test(x, y0 + side)) return true;
  for (int32_t y = y0 + side; y >= y0 - n; --y) if (test(x0 + side, y)) return true;
  for (int32_t x = x0 + side; x >= x0 - n; --x) if (test(x, y0 - n)) return true;
  for (int32_t y = y0 - n; y <= y0 + side; ++y) if (test(x0 - n, y)) return true;
  return false;
}

// --- class change (kind 18)

int32_t ChangeClass(ObjectUpdateContext& context, uint32_t subject, uint32_t cls, ActionRun& run) {
  Updater& u = *context.updater;
  const ObjectTypeTable* types = u.Game().types;
  const TimelineRecord* v = VersionOf(u, subject);
  const ObjectType* next = types != nullptr ? types->Find(cls) : nullptr;
  // Unknown classes, classes wider than the class field and missing units fail without any change.
  if (v == nullptr || next == nullptr || cls > unit::class_.Max()) {
    run.result = 0;
    return kFull;
  }
  const TimelineRecord before = *v;
  const uint32_t oldCls = static_cast<uint32_t>(unit::class_.Read(before));
  const ObjectType* old = types->Find(oldCls);
  int32_t nx = static_cast<int32_t>(unit::x.Read(before)), ny = static_cast<int32_t>(unit::y.Read(before));
  if (IsCarried(before)) {
    const uint32_t carrier = before.Holder();
    const TimelineRecord* cv = VersionOf(u, carrier);
    const ObjectType* ct = cv != nullptr ? TypeOf(u, *cv) : nullptr;
    // A carried unit changes class only if the carrier's load, with the old class's cells swapped
    // for the new class's, stays within the carrier type's value7; e.g. load 6, old 2 cells, new 4
    // gives 8.
    const int64_t load = int64_t{LoadOf(u, carrier)} - types->GetCellCount(oldCls) + types->GetCellCount(cls);
    if (ct == nullptr || load > ct->value7) {
      run.result = 0;
      return kFull;
    }
  } else {
    // The footprint centre is kept: new corner = old corner + old half - new half; e.g. x 10, old
    // half 1, new half 2 gives 9.
    const int32_t cx = nx + types->HalfExtent(oldCls), cy = ny + types->HalfExtent(oldCls);
    nx = cx - types->HalfExtent(cls);
    ny = cy - types->HalfExtent(cls);
    if (!FreeFor(u, cls, static_cast<uint32_t>(unit::rotation.Read(before)), nx, ny, Layer(before), subject)) {
      run.result = 0;
      // A blocked spot returns 0, not kFull.
      return 0;
    }
  }
  TimelineRecord* w = Writable(context, subject);
  if (w == nullptr) return kFull;
  // Values scale with the change in maximum; e.g. hp 30 of 60 becomes 50 of 100. From a maximum of
  // 0, energy and armor jump to the new maximum while hp keeps its value.
  auto rescale = [](int64_t value, int16_t oldMax, int16_t newMax, bool setWhenZero) -> int64_t {
    if (oldMax == 0) return setWhenZero ? newMax : value;
    return static_cast<int64_t>(static_cast<double>(value) * newMax / oldMax);
  };
  const int16_t oldHp = old ? old->maxHp : 0, oldEnergy = old ? old->maxEnergy : 0, oldArmor = old ? old->maxArmor : 0;
  unit::hp.Write(*w, std::clamp<int64_t>(rescale(unit::hp.Read(*w), oldHp, next->maxHp, false), 0,
                                         std::max<int16_t>(next->maxHp, 0)));
  unit::energy.Write(*w, std::clamp<int64_t>(rescale(unit::energy.Read(*w), oldEnergy, next->maxEnergy, true), 0,
                                             std::max<int16_t>(next->maxEnergy, 0)));
  unit::armor.Write(*w, std::clamp<int64_t>(rescale(unit::armor.Read(*w), oldArmor, next->maxArmor, true), 0,
                                            std::max<int16_t>(next->maxArmor, 0)));
  // Ammo is only capped, never scaled.
  unit::ammo.Write(*w, std::min<int64_t>(unit::ammo.Read(*w), std::max<int16_t>(next->maxAmmo, 0)));
  unit::class_.Write(*w, cls);
  // A carried unit's position and index entry are left as they were.
  if (!IsCarried(before)) {
    unit::x.Write(*w, nx);
    unit::y.Write(*w, ny);
    u.UpdateTreeFor(subject, &before);
  }
  return kFull;
}

// --- spawning (kinds 19, 20, 21, 28)

int32_t Spawn(ObjectUpdateContext& context, const ActionEffect& e, uint32_t subject, ActionRun& run) {
  Updater& u = *context.updater;
  WorldTimeline& world = u.World();
  const ObjectTypeTable* types = u.Game().types;
  const uint32_t cls = e.value;
  const TimelineRecord* sv = VersionOf(u, subject);
  const ObjectType* type = types != nullptr && cls <= unit::class_.Max() ? types->Find(cls) : nullptr;
  // The result starts at 0, so every early return below reports failure.
  run.result = 0;
  if (sv == nullptr || type == nullptr) return kFull;
  const TimelineRecord source = *sv;
  int32_t x = 0, y = 0, layer = 0;
  bool carried = false;
  // 19 puts the new unit on the first free cell around an uncarried source; 20 and 21 on the free
  // position decoded from the parameter, 20 also needing it to touch the uncarried source on the
  // same layer; other kinds (28) put it inside the source when the source's capacity value7
  // allows.
  if (e.kind == 19) {
    if (IsCarried(source) || !FindRingCell(u, source, cls, 0, x, y)) return kFull;
    layer = Layer(source);
  } else if (e.kind == 20 || e.kind == 21) {
    if (!DecodePosition(run.parameter, x, y, layer) || !FreeFor(u, cls, 0, x, y, layer, 0)) return kFull;
    if (e.kind == 20) {
      const Footprint sf = FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(source)), 0);
      const Footprint nf = FootprintOf(u, cls, 0);
      if (IsCarried(source) || Layer(source) != layer ||
          !Adjacent(static_cast<int32_t>(unit::x.Read(source)), static_cast<int32_t>(unit::y.Read(source)), sf.side,
                    x, y, nf.side)) {
        return kFull;
      }
    }
  } else {
    const ObjectType* st = TypeOf(u, source);
    if (st == nullptr || int64_t{LoadOf(u, subject)} + types->GetCellCount(cls) > st->value7) return kFull;
    carried = true;
  }
  // The new object's first version is stamped one tick after the current one.
  const uint32_t t = context.tick + 1;
  const int32_t made = world.CreateObject(subject, t, t, false, 0);
  // A negative result means no object was created.
  if (made < 0) return kFull;
  const uint32_t object = static_cast<uint32_t>(made);
  TimelineRecord first{};
  first.SetStamp(t, RecordKind::Pending);
  first.SetNext(kNoSlot);
  // Words 2-15 start cleared (the record above is zeroed), then the fields are set.
  const uint32_t base = type->actions.empty() ? 0 : static_cast<uint32_t>(std::clamp<int>(type->actions[0].baseDuration, 0, 1023));
  unit::ai_service_time.Write(first, base);
  unit::service_timeout.Write(first, base);
  unit::class_.Write(first, cls);
  unit::owner.Write(first, unit::owner.Read(source));
  unit::hp.Write(first, std::max<int16_t>(type->maxHp, 0));
  // Every spawn starts at speed 2, and second_owner 15 is the value case 16 writes for nobody.
  unit::speed.Write(first, 2);
  unit::armor.Write(first, std::max<int16_t>(type->maxArmor, 0));
  unit::second_owner.Write(first, 15);
  unit::action_target.Write(first, unit::kNoTarget);
  if (carried) {
    unit::SetCarried(first, subject);
  } else {
    unit::x.Write(first, x);
    unit::y.Write(first, y);
    unit::z.Write(first, layer);
  }
  // A re-simulated spawn writes its old head again.
  if (!WriteFirstVersion(u, object, first)) return kFull;
  // A carried spawn has no place on the map, so it is not added to the spatial index.
  if (!carried) u.UpdateTreeFor(object, nullptr);
  TimelineRecord* w = Writable(context, subject);
  // The source's record is marked Spawned.
  if (w != nullptr) w->SetKind(RecordKind::Spawned);
  // The new object's number is the run's result.
  run.result = object;
  run.actionStarted = true;
  CountHistory(u, static_cast<uint32_t>(unit::owner.Read(source)), 0);
  return kFull;
}

// --- carrying (kinds 29-33)

bool PutIn(ObjectUpdateContext& context, uint32_t unitObject, uint32_t carrier) {
  Updater& u = *context.updater;
  const ObjectTypeTable* types = u.Game().types;
  const TimelineRecord* v = VersionOf(u, unitObject);
  const TimelineRecord* cv = VersionOf(u, carrier);
  // Only active units can be loaded.
  if (v == nullptr || cv == nullptr || types == nullptr || !TimelineRecord::IsActive(v)) return false;
  // Never into itself nor into a unit it carries at any depth.
  if (CarriesAtAnyDepth(u, unitObject, carrier)) return false;
  const ObjectType* ct = TypeOf(u, *cv);
  // The carrier's current load plus the unit's total cells must stay within the carrier type's
  // value7.
  if (ct == nullptr || int64_t{LoadOf(u, carrier)} + TotalCells(u, unitObject) > ct->value7) return false;
  const TimelineRecord before = *v;
  TimelineRecord* w = Writable(context, unitObject);
  if (w == nullptr) return false;
  unit::SetCarried(*w, carrier);
  u.UpdateTreeFor(unitObject, &before);
  return true;
}

// Writes the new position with no placement test; callers test the spot first.
bool PutOut(ObjectUpdateContext& context, uint32_t unitObject, int32_t x, int32_t y, int32_t layer, ActionRun& run) {
  Updater& u = *context.updater;
  const TimelineRecord* v = VersionOf(u, unitObject);
  if (v == nullptr) return false;
  const TimelineRecord before = *v;
  TimelineRecord* w = Writable(context, unitObject);
  if (w == nullptr) return false;
  unit::x.Write(*w, x);
  unit::y.Write(*w, y);
  unit::z.Write(*w, layer);
  unit::move_marker.Write(*w, 3);
  // Busy time is raised to at least the settings' transition time (capped at 1023); without
  // settings nothing is raised.
  const int64_t least = run.settings != nullptr ? std::min<uint32_t>(run.settings->transitionTime, 1023) : 0;
  unit::ai_service_time.Write(*w, std::max(unit::ai_service_time.Read(*w), least));
  unit::service_timeout.Write(*w, std::max(unit::service_timeout.Read(*w), least));
  u.UpdateTreeFor(unitObject, &before);
  return true;
}

int32_t Carry(ObjectUpdateContext& context, const ActionEffect& e, uint32_t actor, uint32_t subject, ActionRun& run) {
  Updater& u = *context.updater;
  const WorldTimeline& world = u.World();
  switch (e.kind) {
    case 29: {
      // The unit number comes from the action's parameter: checked before it indexes anything.
      const uint32_t moved = run.parameter;
      const TimelineRecord* mv = world.IsUnit(moved) ? VersionOf(u, moved) : nullptr;
      // The global object may load any unit; any other actor may only move a unit it holds itself,
      // into the subject.
      const bool anyUnit = actor == world.GlobalObject();
      if (mv == nullptr || !TimelineRecord::IsActive(mv) || (!anyUnit && mv->Holder() != actor) ||
          !PutIn(context, moved, subject)) {
        run.result = 0;
      }
      return 3;
    }
    case 30:
      // Kind 30 loads the subject into the actor.
      if (!PutIn(context, subject, actor)) run.result = 0;
      return 8;
    default: break;
  }
  const TimelineRecord* sv = VersionOf(u, subject);
  const TimelineRecord* av = VersionOf(u, actor);
  // Unloading (31..33) needs the subject held by the actor and the actor itself not carried.
  if (sv == nullptr || av == nullptr || sv->Holder() != actor || !IsCarried(*sv) || IsCarried(*av)) {
    run.result = 0;
    return 8;
  }
  const uint32_t cls = static_cast<uint32_t>(unit::class_.Read(*sv));
  const uint32_t rotation = static_cast<uint32_t>(unit::rotation.Read(*sv));
  int32_t x = 0, y = 0, layer = Layer(*av);
  bool found = false;
  // 31 uses the first free cell around the actor; 32 and 33 use the decoded free position, 32 also
  // needing it to touch the actor on the actor's layer.
  if (e.kind == 31) {
    found = FindRingCell(u, *av, cls, rotation, x, y);
  } else {
    found = DecodePosition(run.parameter, x, y, layer) && FreeFor(u, cls, rotation, x, y, layer, subject);
    if (found && e.kind == 32) {
      const Footprint af = FootprintOf(u, static_cast<uint32_t>(unit::class_.Read(*av)), 0);
      const Footprint sf = FootprintOf(u, cls, rotation);
      found = Layer(*av) == layer && Adjacent(static_cast<int32_t>(unit::x.Read(*av)),
                                              static_cast<int32_t>(unit::y.Read(*av)), af.side, x, y, sf.side);
    }
  }
  if (!found || !PutOut(context, subject, x, y, layer, run)) run.result = 0;
  return 8;
}

// Kind 23: the subject's version of tick + parameter (the last stamped before it, or the one
// at it when that ends the chain) into the object update's working copy.
int32_t LookAhead(ObjectUpdateContext& context, uint32_t subject, ActionRun& run) {
  Updater& u = *context.updater;
  run.result = 0;
  if (run.workingCopy == nullptr || VersionOf(u, subject) == nullptr) return kFull;
  const WorldTimeline& world = u.World();
  // The limit is capped at kTickMask; e.g. cursor tick 100 with parameter 5 gives 105.
  const uint64_t limit = std::min<uint64_t>(uint64_t{context.tick} + run.parameter, kTickMask);
  SlotRef at = u.Cursor(subject);
  // A version in force that already lies beyond the limit leaves the working copy untouched.
  if (world.Version(at).Tick() > limit) return kFull;
  for (SlotRef next = world.Next(at); next != kNoSlot; next = world.Next(at)) {
    const uint32_t tick = world.Version(next).Tick();
    // The walk stops at the last version before the limit, taking one at the limit only when it
    // ends the chain; e.g. with versions at 102, 105 and 108 and limit 105 it keeps 102, but with
    // 102 and 105 it keeps 105.
    if (tick < limit || (tick == limit && world.Next(next) == kNoSlot)) {
      at = next;
    } else {
      break;
    }
  }
  run.workingCopy->version = world.Version(at);
  run.workingCopy->object = subject;
  // fills counts every fill, and the result marks the working copy as the reference.
  ++run.workingCopy->fills;
  run.result = kWorkingCopyReference;
  return kFull;
}

}  // namespace

int32_t TimeJumpEffect(ObjectUpdateContext& context, uint32_t subject, ActionRun& run);

int32_t RunEffect(ObjectUpdateContext& context, const ActionEffect& e, uint32_t actor, uint32_t subject,
                  ActionRun& run, bool inStopList) {
  Updater& u = *context.updater;
  switch (e.kind) {
    // These kinds change nothing here.
    case 1:
    case 7:
    case 8:
    case 9: return 5;
    case 2: return Attack(context, e, actor, subject, run);
    case 3: {
      int32_t x, y, layer;
      // An undecodable position fails the subject's target; otherwise the subject fires with point
      // checks.
      if (!DecodePosition(run.parameter, x, y, layer)) {
        FailTarget(context, subject, run);
        return kFull;
      }
      return Fire(context, e, subject, x, y, layer, true, run);
    }
    case 4:
    case 5: {
      // Parameter p in 0..8 picks status bit 0x100 >> p, e.g. 0 gives 0x100 and 8 gives 0x01; 4
      // sets it, 5 clears it. Out-of-range parameters change nothing.
      if (e.parameter < 0 || e.parameter > 8) return 4;
      TimelineRecord* w = Writable(context, subject);
      if (w == nullptr) return 4;
      const uint32_t flag = 0x100u >> e.parameter;
      const uint32_t status = static_cast<uint32_t>(unit::status.Read(*w));
      unit::status.Write(*w, e.kind == 4 ? (status | flag) : (status & ~flag));
      // Setting bit p = 5 also sets action 59 and runs the type's stop effects once; inStopList
      // keeps a stop effect from starting the list again.
      if (e.kind == 4 && e.parameter == 5) {
        unit::action.Write(*w, 59);
        const ObjectType* type = TypeOf(u, *w);
        if (type != nullptr && !type->stopEffects.empty() && !inStopList) {
          RunEffectList(context, subject, type->stopEffects, run, true);
        }
      }
      return 4;
    }
    case 6: {
      TimelineRecord* w = Writable(context, subject);
      if (w != nullptr) {
        // e.value holds float bits added to the speed, with the result clamped to 0..3; e.g. 2 +
        // 1.5 gives 3.
        const double next = static_cast<double>(unit::speed.Read(*w)) + std::bit_cast<float>(e.value);
        unit::speed.Write(*w, SaturateToInt32(std::clamp(next, 0.0, 3.0)));
      }
      return 5;
    }
    case 10:
    // Kind 11 also records the new rotation as the start rotation.
    case 11: return Step(context, e, subject, e.kind == 11, run);
    case 12: return Turn(context, subject, run);
    case 13: {
      const TimelineRecord* v = VersionOf(u, subject);
      int32_t x, y, layer;
      // Placing needs an uncarried subject and a free decoded position for its class and rotation.
      if (v == nullptr || IsCarried(*v) || !DecodePosition(run.parameter, x, y, layer) ||
          !FreeFor(u, static_cast<uint32_t>(unit::class_.Read(*v)), static_cast<uint32_t>(unit::rotation.Read(*v)), x,
                   y, layer, subject)) {
        run.result = 0;
        return kFull;
      }
      const TimelineRecord* av = VersionOf(u, actor);
      const int64_t actorBusy = av != nullptr ? av->Delay() : 0;
      PutOut(context, subject, x, y, layer, run);
      if (TimelineRecord* w = Writable(context, subject)) {
        // The placed unit stays busy at least as long as the actor's delay, capped at 1023; a unit
        // placed by another actor also has its objective reset to 0.
        const int64_t busy = std::min<int64_t>(std::max<int64_t>(unit::ai_service_time.Read(*w), actorBusy), 1023);
        unit::ai_service_time.Write(*w, busy);
        unit::service_timeout.Write(*w, busy);
        if (subject != actor) unit::objective.Write(*w, 0);
      }
      return kFull;
    }
    case 14: return TimeJumpEffect(context, subject, run);
    case 15: {
      TimelineRecord* w = Writable(context, subject);
      if (w != nullptr) {
        // The subject is marked Vanishing, with itself as its action target.
        w->SetKind(RecordKind::Vanishing);
        unit::action_target.Write(*w, subject);
      }
      return 4;
    }
    case 16:
    case 17: {
      TimelineRecord* w = Writable(context, subject);
      if (w != nullptr) {
        if (e.kind == 16) {
          // An owner from a parameter: a number beyond the players means nobody.
          const uint32_t owner = run.parameter < u.World().PlayerCount() ? run.parameter : 15u;
          unit::owner.Write(*w, owner);
        } else {
          // Only the low 16 bits of the parameter become the commander.
          unit::commander.Write(*w, run.parameter & 0xFFFFu);
        }
      }
      return 2;
    }
    case 18: return ChangeClass(context, subject, e.value, run);
    case 19:
    case 20:
    case 21:
    case 28: return Spawn(context, e, subject, run);
    case 22:
      // The low two bits select which of the type's four weapon profiles ProfileOf uses.
      if (TimelineRecord* w = Writable(context, subject)) unit::weapon.Write(*w, e.value & 3u);
      return 3;
    case 23: return LookAhead(context, subject, run);
    case 24:
    case 25:
      if (TimelineRecord* w = Writable(context, subject)) {
        const TimelineRecord* av = VersionOf(u, actor);
        // 24 sets the actor's owner; 25, or a missing actor, sets 15.
        unit::second_owner.Write(*w, e.kind == 24 && av != nullptr ? unit::owner.Read(*av) : 15);
      }
      return 4;
    case 26:
      if (TimelineRecord* w = Writable(context, subject)) {
        // e.value holds float bits, saturated to an integer; the sum is clamped to 0..63.
        const int64_t add = SaturateToInt32(static_cast<double>(std::bit_cast<float>(e.value)));
        unit::experience.Write(*w, std::clamp<int64_t>(unit::experience.Read(*w) + add, 0, 63));
      }
      return 4;
    case 27:
      if (TimelineRecord* w = Writable(context, subject)) unit::experience.Write(*w, 0);
      return 4;
    case 29:
    case 30:
    case 31:
    case 32:
    case 33: return Carry(context, e, actor, subject, run);
    case 34:
      if (TimelineRecord* w = Writable(context, subject)) {
        // Clears the hit direction and layer that Fire writes.
        unit::hit_direction.Write(*w, 0);
        unit::hit_layer.Write(*w, 0);
      }
      return 5;
    case 35: {
      const TimelineRecord* v = VersionOf(u, subject);
      if (v != nullptr) {
        // History category 0 for the subject's owner, with e.value passed as the extra amount.
        CountHistory(u, static_cast<uint32_t>(unit::owner.Read(*v)), 0, static_cast<int32_t>(e.value));
      }
      return 1;
    }
    case 36:
      // The current result, masked by kNoTarget, becomes the subject's action target.
      if (TimelineRecord* w = Writable(context, subject)) unit::action_target.Write(*w, run.result & unit::kNoTarget);
      return 1;
    // Unknown kinds change nothing.
    default: return 5;
  }
}

}  // namespace sim::act
