// Units leaving the present: destruction (with the class's destruction action and the
// units carried), the effect-list runner of stop and time-jump lists, and time jumps.
#include <algorithm>
#include <vector>

#include "sim/ActionInternal.h"

namespace sim {

namespace {

using act::VersionOf;

// The units that `carrier` carries now (active, or pending and stamped with `tick`).
std::vector<uint32_t> CarriedBy(const Updater& u, uint32_t carrier, uint32_t tick, bool pendingToo) {
  std::vector<uint32_t> out;
  const WorldTimeline& w = u.World();
  // A pass over every unit object's cursor version, matched by holder; Destroy and CanJump call it
  // once per carrier at each level of carrying.
  for (uint32_t o = w.FirstUnitObject(); o < w.HighWaterMark(); ++o) {
    if (o == carrier) continue;
    const TimelineRecord* v = u.CursorVersion(o);
    if (v == nullptr || !act::IsCarried(*v) || v->Holder() != carrier) continue;
    // Pending versions count only when pendingToo is set and they are stamped exactly `tick`:
    // Destroy passes context.tick + 1, so a unit due to appear inside the carrier at the next tick
    // ends with it.
    if (v->Active() || (pendingToo && v->KindNumber() == 0 && v->Tick() == tick)) out.push_back(o);
  }
  return out;
}

void Destroy(ObjectUpdateContext& context, uint32_t object, bool runDestruction, ActionRun& run, uint32_t depth) {
  Updater& u = *context.updater;
  const TimelineRecord* v = VersionOf(u, object);
  if (v == nullptr || !u.World().IsUnit(object)) return;
  const TimelineRecord before = *v;
  TimelineRecord* w = act::Writable(context, object);
  if (w == nullptr) return;
  // Hit points go to 0 before the destruction lists run, so their attribute changes act on a
  // version already at 0 hp.
  unit::hp.Write(*w, 0);
  if (runDestruction && u.Game().types != nullptr) {
    const uint32_t own = static_cast<uint32_t>(unit::class_.Read(*w));
    uint32_t cls = own;
    bool stop = false;
    // Runs at most 20 destruction lists (action 1 of each class): kind 18 names the class whose
    // list runs next, and kind 15 stops. With own class 5 naming 9 and class 9 naming 5, both
    // lists run and the chain ends on returning to 5.
    for (uint32_t lists = 0; lists < 20 && !stop; ++lists) {
      const ObjectType* type = u.Game().types->Find(cls);
      // A list naming a class that does not exist ends the destruction effects.
      if (type == nullptr || type->actions.size() < 2) break;
      uint32_t next = cls;
      for (const ActionEffect& e : type->actions[1].effects) {
        if (e.onSelf == 0) continue;
        if (e.kind == 0) {
          act::ChangeAttribute(context, e, object, run);
        } else if (e.kind == 18) {
          next = e.value;
        } else if (e.kind == 15) {
          stop = true;
          break;
        }
      }
      if (next == own) break;
      cls = next;
    }
    // Fetched again after the effects acted on the object; if none comes back, the unit is not
    // marked ended.
    w = act::Writable(context, object);
    if (w == nullptr) return;
  }
  w->SetKind(RecordKind::Ended);
  unit::action.Write(*w, 62);
  u.MarkChanged(object);
  act::CountHistory(u, static_cast<uint32_t>(unit::owner.Read(*w)), 1);
  // Carrying has no cycles, so the recursion ends; the depth bound guards stored chains.
  if (depth < 64) {
    // UpdateTreeFor for this object runs only after every carried unit is destroyed.
    for (uint32_t carried : CarriedBy(u, object, context.tick + 1, true)) {
      Destroy(context, carried, runDestruction, run, depth + 1);
    }
  }
  u.UpdateTreeFor(object, &before);
}

bool CanJump(const Updater& u, uint32_t object, uint32_t tick, const ActionRun& run, uint32_t depth) {
  const uint32_t arrival = u.World().ArrivalTick(object);
  const uint32_t recovery = run.settings != nullptr ? run.settings->jumpRecovery : 0;
  // A unit that arrived by a jump may not leave for `recovery` ticks: with arrival 100 and
  // recovery 30, tick 129 is refused and tick 130 allowed. The tick >= arrival test keeps the
  // unsigned difference from wrapping.
  if (arrival != kNoTick && tick >= arrival && tick - arrival < recovery) return false;
  if (depth >= 64) return false;
  // One carried unit that cannot jump blocks the whole group, and reaching depth 64 refuses the
  // jump.
  for (uint32_t carried : CarriedBy(u, object, tick, false)) {
    if (!CanJump(u, carried, tick, run, depth + 1)) return false;
  }
  return true;
}

// `mayArrive` false: the unit departs without a copy (its carrier got none).
void Jump(ObjectUpdateContext& context, uint32_t object, uint32_t targetTick, uint32_t carrier, ActionRun& run,
          uint32_t depth, bool mayArrive) {
  Updater& u = *context.updater;
  WorldTimeline& world = u.World();
  const TimelineRecord* v = VersionOf(u, object);
  if (v == nullptr) return;
  const ObjectType* type = act::TypeOf(u, *v);
  // If the class's time-jump effect list fails, the unit stays and nothing below is done.
  if (type != nullptr && !type->timeJumpEffects.empty() &&
      !ApplyEffectList(context, object, type->timeJumpEffects, run)) {
    return;
  }
  v = VersionOf(u, object);
  const TimelineRecord before = *v;
  const uint32_t t = context.tick + 1;
  // Taken before this unit changes; past carrying depth 64 no units go along.
  const std::vector<uint32_t> carried = depth < 64 ? CarriedBy(u, object, context.tick, false) : std::vector<uint32_t>{};

  // The arrival: a new object (or the one an earlier pass made) from g + 1 on.
  uint32_t copy = 0;
  // No copy is made when mayArrive is false, or when the target is at or before the world's start
  // and FindDiscardedSpawn finds none. A negative CreateObject result also leaves copy at 0, and
  // the unit departs without arriving.
  if (mayArrive && (targetTick > world.Start() || world.FindDiscardedSpawn(object, t, true) != 0)) {
    const int32_t made =
        world.CreateObject(object, t, targetTick + 1, true, context.tick - world.AgeOrigin(object));
    if (made >= 0) copy = static_cast<uint32_t>(made);
  }
  if (copy != 0) {
    TimelineRecord first = before;
    first.SetStamp(targetTick + 1, RecordKind::Pending);
    first.SetNext(kNoSlot);
    unit::action.Write(first, 60);
    if (carrier != 0) unit::SetCarried(first, carrier);
    // Carried units arrive with objective 0; only the unit that jumps keeps its own.
    if (object != context.object) unit::objective.Write(first, 0);
    act::WriteFirstVersion(u, copy, first);
  }

  TimelineRecord* w = act::Writable(context, object);
  if (w == nullptr) return;
  w->SetKind(RecordKind::TimeJump);
  unit::action.Write(*w, 60);
  // Capped at 1023, the top of the 10-bit delay fields; 0 without settings.
  const int64_t transition = run.settings != nullptr ? std::min<uint32_t>(run.settings->transitionTime, 1023) : 0;
  unit::ai_service_time.Write(*w, transition);
  unit::service_timeout.Write(*w, transition);
  unit::action_target.Write(*w, targetTick & unit::kNoTarget);
  u.MarkChanged(object);
  u.UpdateTreeFor(object, &before);
  act::CountHistory(u, static_cast<uint32_t>(unit::owner.Read(before)), 6);

  // Carried units go along. Without a copy of the carrier they depart without copies of their
  // own rather than arriving inside a carrier that does not exist.
  for (uint32_t c : carried) Jump(context, c, targetTick, copy, run, depth + 1, copy != 0);
}

}  // namespace

void DestroyUnitNow(ObjectUpdateContext& context, uint32_t object, bool runDestruction, ActionRun& run) {
  Destroy(context, object, runDestruction, run, 0);
}

bool CanTimeJump(ObjectUpdateContext& context, uint32_t object, const ActionRun& run) {
  return CanJump(*context.updater, object, context.tick, run, 0);
}

void TimeJump(ObjectUpdateContext& context, uint32_t object, uint32_t targetTick, uint32_t carrier, ActionRun& run) {
  Jump(context, object, targetTick, carrier, run, 0, true);
}

bool ApplyEffectList(ObjectUpdateContext& context, uint32_t object, std::span<const ActionEffect> effects,
                     ActionRun& run) {
  return act::RunEffectList(context, object, effects, run, false);
}

bool act::RunEffectList(ObjectUpdateContext& context, uint32_t object, std::span<const ActionEffect> effects,
                        ActionRun& run, bool stopList) {
  for (const ActionEffect& e : effects) {
    if (e.onSelf == 0) continue;
    int32_t cost = 1;
    // Kinds 1 and 7-9 are passed over at cost 1. Any unlisted kind fails the whole list, as does a
    // cost of 0, and effects already run stay applied.
    switch (e.kind) {
      case 0: cost = act::ChangeAttribute(context, e, object, run); break;
      case 4:
      case 5:
      case 6:
      case 18:
      case 26:
      case 15:
      case 16:
      case 17:
      case 22:
      case 24:
      case 25:
      case 27:
      case 34: cost = act::RunEffect(context, e, object, object, run, stopList); break;
      case 1:
      case 7:
      case 8:
      case 9: break;
      default: return false;
    }
    if (cost == 0) return false;
  }
  return true;
}

namespace act {

int32_t TimeJumpEffect(ObjectUpdateContext& context, uint32_t subject, ActionRun& run) {
  Updater& u = *context.updater;
  const TimelineRecord* v = VersionOf(u, subject);
  // Carried units cannot jump alone; like a jump that is too long, this gives result 0 and returns
  // 12.
  if (v == nullptr || IsCarried(*v)) {
    run.result = 0;
    return 12;
  }
  const uint32_t target = run.parameter & kTickMask;
  // Distance counts both ways: from tick 450, targets 400 and 500 are both 50 away. Without
  // settings the longest jump is 0, so only the current tick passes.
  const uint32_t distance = target > context.tick ? target - context.tick : context.tick - target;
  const uint32_t longest = run.settings != nullptr ? run.settings->longestJump : 0;
  if (distance > longest) {
    run.result = 0;
    return 12;
  }
  // If the unit or anything it carries cannot jump, the unit is destroyed instead, with its
  // destruction list.
  if (!CanTimeJump(context, subject, run)) {
    DestroyUnitNow(context, subject, true, run);
    return 0;
  }
  TimeJump(context, subject, target, 0, run);
  return 10;
}

}  // namespace act

}  // namespace sim
