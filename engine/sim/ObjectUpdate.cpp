// The per-tick update of one object while an updater simulates tick c + 1: players'
// commands, pending objects brought onto the map (with arrival collisions), vanishing units,
// automatic actions, the objective queue and the choice of the script to run.
//
// Index: UpdateObject; ApplyCommands; BringIn; Vanish; objective queue; CollectOccupants;
// CanPlace.
#include <algorithm>
#include <cmath>

#include "sim/UnitFields.h"
#include "sim/Updater.h"

namespace sim {

namespace {
constexpr uint32_t kStatusClosed = 0x02;
constexpr uint32_t kStatusStopped = 0x08;

uint32_t Clamp10(int64_t value) { return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 0x3FF)); }
}  // namespace

// --- UpdateObject

bool Updater::UpdateObject(ObjectUpdateContext& context) {
  const uint32_t object = context.object;
  const uint32_t players = P();
  const uint32_t c = context.tick;
  const uint32_t t = c + 1;
  context.updater = this;
  context.version = cursors_[object];
  context.modified = false;
  context.instant = false;
  if (context.version == kNoSlot) return false;

  if (object <= players) {
    ApplyCommands(context);
    return false;
  }
  if (object <= 2 * players) return false;

  const bool isGlobal = object == world_.GlobalObject();
  const TimelineRecord& v = world_.Version(context.version);
  if (isGlobal) {
    if (v.KindNumber() > 60) return false;
  } else {
    const unsigned kind = v.KindNumber();
    if (kind == 0) return v.Tick() == c ? BringIn(context) : false;
    const uint32_t action = v.Action();
    if (kind == 1 || kind == 60 || action == 1 || action == 60) {
      if (!v.DelayOverAt(t)) return false;
      Vanish(context);
      return true;
    }
    if (kind > 60) return false;
    if (unit::z.Read(v) == unit::kCarriedLayer) {
      // The holder number comes from the version's bits: it must name an object before it
      // indexes the cursors.
      const uint32_t holder = v.Holder();
      const bool holderPresent = holder < world_.HighWaterMark() && TimelineRecord::IsPresent(CursorVersion(holder));
      if (!holderPresent) {
        Hooks().DestroyUnit(*this, object);
        return true;
      }
    }
  }

  // Run.
  world_.Mark(object);
  const bool due = isGlobal || v.DelayOverAt(t);
  const ObjectType* type = TypeOf(v);
  if (type == nullptr) return false;
  const bool stopped = !isGlobal && (static_cast<uint32_t>(unit::status.Read(v)) & kStatusStopped) != 0;
  const uint32_t actionCount = static_cast<uint32_t>(type->actions.size());
  auto currentAction = [&]() -> const CustomAction* {
    const uint32_t index = world_.Version(context.version).Action();
    return index < actionCount ? &type->actions[index] : nullptr;
  };

  // Automatic actions, along the class's chain. A class file may link the chain into a
  // cycle: no more links are followed than the class has actions.
  uint32_t links = 0;
  for (uint32_t index = type->firstChainedAction; index != CustomAction::kNoChain && index < actionCount &&
                                                  links < actionCount;
       ++links) {
    const CustomAction& action = type->actions[index];
    const uint32_t next = action.chain;
    const CustomAction* inProgress = currentAction();
    const bool allowed = !stopped || index == 1 || action.HasFlag(8);
    const bool timely =
        due || (action.HasFlag(0) && !(action.HasFlag(1) && inProgress != nullptr && inProgress->HasFlag(1)));
    if (allowed && timely && Hooks().CheckConditions(context, *type, index)) {
      const ObjectUpdateHooks::ActionOutcome outcome = Hooks().Perform(context, *type, index);
      if (outcome.unitGone) return true;
      if (outcome.performed && context.instant && context.modified) return true;
    }
    index = next;
  }

  const CustomAction* inProgress = currentAction();
  if (!stopped && (due || (inProgress != nullptr && inProgress->HasFlag(5)))) {
    context.instant = !due && !isGlobal;
    if (!isGlobal) {
      const TimelineRecord& now = world_.Version(context.version);
      if (unit::objective.Read(now) == 0 && unit::QueueLength(now) > 0) {
        if (TimelineRecord* w = MakeSelfWritable(context, 0)) PopOrder(*w);
      }
    }
    const AIScriptSet* scripts = game_.scripts;
    if (scripts != nullptr && !scripts->scripts.empty()) {
      const TimelineRecord& now = world_.Version(context.version);
      uint32_t script = AIScriptSet::kNoScript;
      if (isGlobal) {
        script = static_cast<uint32_t>(scripts->scripts.size() - 1);
      } else {
        const uint32_t cls = static_cast<uint32_t>(unit::class_.Read(now));
        auto runnable = [&](uint32_t index) {
          return index < scripts->scripts.size() && scripts->scripts[index].size >= 1;
        };
        script = scripts->CommandFor(cls, static_cast<uint32_t>(unit::objective.Read(now)));
        if (!runnable(script)) script = scripts->CommandFor(cls, 0);
        if (!runnable(script)) script = AIScriptSet::kNoScript;
      }
      const bool nobody = !isGlobal && unit::owner.Read(now) == kNobody && unit::second_owner.Read(now) == kNobody;
      if (script != AIScriptSet::kNoScript && scripts->scripts[script].size >= 1 && !nobody) {
        Hooks().RunScript(context, script);
      }
    }
  }
  return context.modified;
}

// --- ApplyCommands

void Updater::ApplyCommands(ObjectUpdateContext& context) {
  const uint32_t object = context.object;
  if (object == 0) return;  // nobody writes object 0
  const uint32_t player = object - 1;
  const uint32_t t = context.tick + 1;
  const uint32_t players = P();

  for (SlotRef at = cursors_[object]; at != kNoSlot; at = world_.Next(at)) {
    const TimelineRecord command = world_.Version(at);
    if (command.Tick() > t) break;
    if (command.Tick() != t) continue;
    const RecordKind kind = command.Kind();
    if (kind == RecordKind::UnitCommand) {
      const uint32_t target = command.words[2] & 0xFFFFu;
      // A command read from a chain (a saved state, an old pass) is checked like a new one.
      if (!world_.IsUnit(target) || target >= world_.HighWaterMark()) continue;
      const TimelineRecord* unitVersion = CursorVersion(target);
      if (!TimelineRecord::IsPresent(unitVersion)) continue;
      if ((static_cast<uint32_t>(unit::status.Read(*unitVersion)) & kStatusClosed) != 0) continue;
      if (static_cast<uint32_t>(unit::owner.Read(*unitVersion)) != player &&
          static_cast<uint32_t>(unit::second_owner.Read(*unitVersion)) != player) {
        continue;
      }
      TimelineRecord* w = MakeWritable(cursors_[target], target);
      if (w == nullptr) continue;
      const uint32_t order = (command.words[2] >> 16) & 63u;
      const bool first = ((command.words[2] >> 22) & 1u) != 0;
      const bool second = ((command.words[2] >> 23) & 1u) != 0;
      const uint32_t value = command.words[3] & 0x1FFFFFFFu;
      const bool valueFlag = ((command.words[3] >> 29) & 1u) != 0;
      if (!first) {
        unit::objective.Write(*w, order);
        if (valueFlag) unit::objparams.Write(*w, value);
        if (!second) unit::ClearObjectives(*w);
      } else {
        PushOrder(*w, order, value, valueFlag);
      }
      MarkChanged(target);
    } else if (kind == RecordKind::RelationCommand || kind == RecordKind::SecondRelationCommand) {
      const uint32_t other = command.words[3] & 0x1FFFFFFFu;
      if (other >= WorldTimeline::kMaxPlayers || player >= players) continue;
      const uint32_t state = players + 1 + player;
      TimelineRecord* w = MakeWritable(cursors_[state], state);
      if (w == nullptr) continue;
      const FieldSpec& mask = kind == RecordKind::RelationCommand ? player::ally_mask : player::vision_mask;
      uint32_t bits = static_cast<uint32_t>(mask.Read(*w));
      const bool on = ((command.words[2] >> 16) & 1u) != 0;
      bits = on ? bits | (1u << other) : bits & ~(1u << other);
      mask.Write(*w, bits);
      MarkChanged(state);
    }
  }

  // The commands scripts recorded at this tick in an earlier pass have now been applied;
  // the scripts of this pass record them again, so they are removed here and never pile up.
  SlotRef previous = cursors_[object];
  if (previous == kNoSlot) return;
  for (SlotRef next = world_.Next(previous); next != kNoSlot; next = world_.Next(previous)) {
    const TimelineRecord& v = world_.Version(next);
    if (v.Tick() > t) break;
    const unsigned kind = v.KindNumber();
    if (v.Tick() == t && (v.words[2] & kScriptCommandBit) != 0 && kind >= 57 && kind <= 59) {
      world_.UnlinkAfter(object, previous);
    } else {
      previous = next;
    }
  }
}

// --- BringIn

bool Updater::BringIn(ObjectUpdateContext& context) {
  const uint32_t object = context.object;
  const TimelineRecord before = world_.Version(context.version);
  const uint32_t owner = static_cast<uint32_t>(unit::owner.Read(before));
  if (before.Action() == 60 && owner <= P() && owner < entries_.size()) {
    int32_t& arrivals = entries_[owner].f[4];
    if (arrivals < INT32_MAX) ++arrivals;
  }

  const bool onMap = unit::z.Read(before) != unit::kCarriedLayer;
  int64_t hpAfter = -1;
  if (onMap) {
    const FootprintModel* model = ModelOf(before);
    if (model != nullptr && model->side > 0) {
      CollectOccupants(static_cast<int32_t>(unit::x.Read(before)), static_cast<int32_t>(unit::y.Read(before)),
                       static_cast<int32_t>(unit::z.Read(before)), model->side,
                       model->Mask(static_cast<uint32_t>(unit::rotation.Read(before))), occupants_);
      std::erase_if(occupants_, [object](const Occupant& o) { return o.object == object; });
      if (!occupants_.empty()) {
        const std::vector<Occupant> occupants = occupants_;
        int64_t sum = 0;
        for (const Occupant& o : occupants) sum += unit::hp.Read(*CursorVersion(o.object));
        const int64_t hp = unit::hp.Read(before);
        if (hp < sum) {
          // The arrival loses: each occupant takes the arrival's hit points per occupied
          // cell for every cell it shares. A mask without cells counts as one cell.
          const double perCell = static_cast<double>(hp) / std::max<uint32_t>(model->cellCount, 1);
          for (const Occupant& o : occupants) {
            TimelineRecord* w = MakeWritable(cursors_[o.object], o.object);
            if (w == nullptr) continue;
            const int64_t loss = static_cast<int64_t>(std::trunc(o.cells * perCell + 0.5));
            unit::hp.Write(*w, std::max<int64_t>(unit::hp.Read(*w) - loss, 0));
            MarkChanged(o.object);
          }
          Hooks().DestroyUnit(*this, object);
          return true;
        }
        for (const Occupant& o : occupants) Hooks().DestroyUnit(*this, o.object);
        hpAfter = std::max<int64_t>(hp - sum, 1);
      }
    }
  }

  TimelineRecord* w = MakeWritable(cursors_[object], object);
  if (w == nullptr) return true;
  context.version = cursors_[object];
  if (hpAfter >= 0) unit::hp.Write(*w, hpAfter);
  unit::move_marker.Write(*w, 0);
  unit::start_rotation.Write(*w, unit::rotation.Read(*w));
  if (onMap) UpdateTreeFor(object, &before);
  context.modified = true;

  const ObjectType* type = TypeOf(before);
  if (before.Action() == 60) {
    unit::action.Write(*w, 63);
    unit::ai_service_time.Write(*w, Clamp10(game_.arrivalDelay));
    unit::service_timeout.Write(*w, Clamp10(game_.arrivalDelay));
  } else {
    if (type != nullptr && before.Action() < type->actions.size()) {
      if (Hooks().Perform(context, *type, before.Action()).unitGone) return true;
    }
    w = &world_.Version(cursors_[object]);
    const uint32_t base = type != nullptr && !type->actions.empty() ? Clamp10(type->actions[0].baseDuration) : 0;
    unit::action.Write(*w, 0);
    unit::ai_service_time.Write(*w, base);
    unit::service_timeout.Write(*w, base);
  }
  w->SetKind(RecordKind::Written);
  MarkChanged(object);
  unit::action_target.Write(*w, unit::kNoTarget);
  world_.Mark(object);
  return true;
}

// --- Vanish

void Updater::Vanish(ObjectUpdateContext& context) {
  const uint32_t object = context.object;
  const TimelineRecord before = world_.Version(context.version);
  TimelineRecord* w = MakeWritable(cursors_[object], object);
  if (w == nullptr) return;
  w->SetKind(RecordKind::Ended);
  unit::action.Write(*w, 62);
  context.version = cursors_[object];
  MarkChanged(object);
  UpdateTreeFor(object, &before);
  if (before.Action() != 1) return;
  // A dying unit takes the units it carries with it.
  for (uint32_t carried = world_.FirstUnitObject(); carried < world_.HighWaterMark(); ++carried) {
    const TimelineRecord* v = CursorVersion(carried);
    if (TimelineRecord::IsPresent(v) && unit::z.Read(*v) == unit::kCarriedLayer && v->Holder() == object) {
      Hooks().DestroyUnit(*this, carried);
    }
  }
}

// --- objective queue

bool Updater::PushOrder(TimelineRecord& v, uint32_t code, uint32_t parameter, bool takeParameter) {
  return unit::PushObjective(v, {code & 63u, parameter & 0x1FFFFFFFu, takeParameter});
}

bool Updater::PopOrder(TimelineRecord& v) { return unit::PopObjective(v); }

// --- CollectOccupants and CanPlace

void Updater::CollectOccupants(int32_t x, int32_t y, int32_t layer, uint32_t side, std::span<const uint8_t> mask,
                               std::vector<Occupant>& out) {
  out.clear();
  const size_t cells = size_t{side} * side;
  if (!mask.empty() && mask.size() < cells) return;
  const SpatialTree& tree = Tree();
  for (uint32_t dy = 0; dy < side; ++dy) {
    for (uint32_t dx = 0; dx < side; ++dx) {
      if (!mask.empty() && mask[size_t{dy} * side + dx] == 0) continue;
      tree.FindAtIf(0, x + static_cast<int32_t>(dx), y + static_cast<int32_t>(dy), layer, 0xFF,
                    [&](uint16_t found, const SpatialItem&) {
                      auto it = std::find_if(out.begin(), out.end(), [found](const Occupant& o) { return o.object == found; });
                      if (it != out.end()) {
                        ++it->cells;
                      } else if (out.size() < kMaxOccupants) {
                        out.push_back({found, 1});
                      }
                      return false;  // keep looking: several units may share the cell
                    });
    }
  }
}

bool Updater::CanPlace(int32_t x, int32_t y, uint32_t side, int32_t layer, uint32_t direction,
                       std::span<const uint8_t> mask, std::span<const uint16_t> exclusions, bool movingMayPass) {
  const int64_t s = side;
  if (x < 0 || y < 0 || int64_t{x} + s > width_ || int64_t{y} + s > height_ || layer < 0 || layer >= layers_) {
    return false;
  }
  // The tree's move rule lets a moving unit pass when the mover's direction lies away from
  // the unit's rotation. Asked with the mover's facing turned half a turn, a unit coming
  // head-on (rotation opposite the mover's) blocks, and one moving the same way (it leaves
  // the square) lets the mover follow. Layer moves (8, 9) stay without a planar direction.
  // A unit still moving at the tick the updater holds may be passed.
  const uint32_t facing = direction < 8 ? (direction + 4) % 8 : 8;
  const bool unitsFree =
      Tree().IsSquareFreeForUnit(items_, x, y, static_cast<int32_t>(side), layer, mask, exclusions,
                                 movingMayPass ? current_ : kNoTick, facing, 1);
  if (!unitsFree) return false;
  if (game_.map != nullptr && !game_.map->TerrainTree().IsSquareFree(x, y, static_cast<int32_t>(side), layer, mask)) {
    return false;
  }
  return true;
}

}  // namespace sim
