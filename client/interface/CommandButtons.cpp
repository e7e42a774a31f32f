/*
 * Decides which command buttons a selection can use and how long a command would take. Take resets
 * one button per name in a read command file and moves in the per-type tables. Rebuild walks
 * buttons 1 and up over every selected unit, testing each slot through CheckCommandConditions,
 * which reads a value with ReadOperand and tests it with CompareOperand. EstimateCommandTime then
 * uses the delay and travel cost that Rebuild merged into a button, so it reflects the selection
 * as of the last Rebuild, plus each unit's queued orders from UnitQueuedOrdersTime.
 */
#include "interface/CommandButtons.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "world/MapGrid.h"

namespace commands {

namespace {

// Owners 0 to 14 are players; CheckCommandConditions rejects a unit whose owner is this or more.
constexpr uint32_t kPlayers = 15;

// Reinterprets the bits, so a field of 2^31 or more reads as a negative value.
int32_t AsInt(uint32_t value) { return static_cast<int32_t>(value); }

// Ticks left of the unit's current action: duration x (1 - min(progress, 1)), rounded.
int32_t TicksLeft(const world::UnitRecord& unit, double clock) {
  const UnitTransition& m = unit.motion;
  const double progress = GetCountOrOne(m.updateTime, m.duration, m.remaining, clock);
  // Progress is capped at 1, so a finished action leaves 0; for example duration 40 at progress
  // 0.25 leaves 30 ticks.
  const double left = static_cast<double>(m.duration) * (1.0 - std::min(progress, 1.0));
  return std::isfinite(left) ? static_cast<int32_t>(std::lround(left)) : 0;
}

// Inside the map's visible cells and levels.
bool OnMap(const MapGrid& grid, int64_t x, int64_t y, int64_t level) {
  return x >= 0 && y >= 0 && level >= 0 && x < grid.width && y < grid.height && level < grid.levelCount;
}

}  // namespace

int32_t ReadOperand(int16_t operand, uint16_t /*unitId*/, const world::UnitRecord& u, const CommandWorld& world) {
  // Only operands 1 to 8 read the owner's row; a missing row makes them 0.
  const PlayerRow* row = operand >= 1 && operand <= 8 ? world.Row(u.owner) : nullptr;
  switch (operand) {
    case 1: return row ? row->resource1 : 0;
    case 2: return row ? AsInt(row->resource2) : 0;
    case 3: return row ? AsInt(row->resource3) : 0;
    case 4: return row ? AsInt(row->resource4) : 0;
    case 5: return row ? AsInt(row->value4) : 0;
    case 6: return row ? AsInt(row->state) : 0;
    case 7: return row ? AsInt(row->flags) : 0;
    case 8: return row ? AsInt(row->value1) : 0;
    case 9: return u.type;
    case 10: return u.owner;
    case 11: return u.health;
    case 12: return u.energy;
    case 13: return u.status;
    case 14: return u.hitLayer;    // the record's second extra value
    case 15: return u.armor;
    case 16: return u.moveMarker;  // the record's first extra value
    case 17: return u.ammo;
    case 18: return u.commander;
    case 19: return u.experience;
    case 20: return u.Action();
    case 21: return u.Carried() ? 1 : 0;
    case 22: return u.orderCode;
    case 23: return AsInt(u.target);
    case 24: return u.level;
    case 25: return TicksLeft(u, world.GameClock());
    case 26: return u.motion.duration;
    case 27: return world.ViewValue(u.owner);
    case 28: return world.SelectionCount();
    case 29: return world.CommandPage();
    // Unknown operands read 0 rather than failing the condition.
    default: return 0;
  }
}

bool CompareOperand(int16_t comparison, int32_t x, int32_t v, uint16_t unitId, const world::UnitRecord& u,
                    const CommandWorld& world) {
  switch (comparison) {
    case 0: return x == v;
    case 1: return x != v;
    case 2: return x > v;
    case 3: return x < v;
    case 4: return x >= v;
    case 5: return x <= v;
    case 6: return (x & v) != 0;
    case 7: return (x & v) == 0;
    case 8:
    case 9: {
      const uint32_t packed = static_cast<uint32_t>(x);
      // The unset position fails both 8 and 9, as does a missing map.
      if (packed == kNoPosition) return false;
      const MapGrid* grid = world.Grid();
      if (!grid) return false;
      const int64_t radius = world.TypeRadius(u.type);
      // Measures from the unit's footprint centre, its cell plus the type radius.
      const int64_t ux = int64_t{u.x} + radius, uy = int64_t{u.y} + radius;
      // Packed position: x in bits 0-11, y in bits 12-23, level in bits 24-28; 0x01002003 is x 3,
      // y 2, level 1.
      const int64_t px = packed & 0xFFF, py = (packed >> 12) & 0xFFF, pl = (packed >> 24) & 31;
      // No height is read outside the grid: a position or unit off the map fails both.
      if (!OnMap(*grid, ux, uy, u.level) || !OnMap(*grid, px, py, pl)) return false;
      const double d = grid->SampleArea(static_cast<int32_t>(ux), static_cast<int32_t>(uy), u.level,
                                        static_cast<int32_t>(px), static_cast<int32_t>(py), static_cast<int32_t>(pl));
      // v is squared in 64 bits so a large v cannot overflow; 8 holds when d is at most v squared,
      // 9 when it is above.
      const double limit = static_cast<double>(int64_t{v} * int64_t{v});
      if (!std::isfinite(d)) return false;
      return comparison == 8 ? d <= limit : d > limit;
    }
    case 10:
      // A zero divisor fails the test instead of dividing by zero.
      if (v == 0) return false;
      if (v == -1) return true;  // INT_MIN mod -1 is 0
      return x % v == 0;
    // Shifts x right by the low five bits of v and matches the next 16 bits against the unit's id;
    // x 0x00050000 with v 16 holds for unit 5.
    case 11: return ((static_cast<uint32_t>(x) >> (static_cast<uint32_t>(v) & 31)) & 0xFFFF) == unitId;
    // Unknown comparisons pass.
    default: return true;
  }
}

bool CheckCommandConditions(const CommandSlot& slot, uint16_t unitId, const CommandWorld& world) {
  const world::UnitRecord& unit = world.Unit(unitId);
  if (unit.owner >= kPlayers) return false;
  for (const CommandCondition& c : slot.conditions) {
    // An operand of 0 ends the list as a failure for the whole slot.
    if (c.operand == 0) return false;
    const int32_t x = ReadOperand(c.operand, unitId, unit, world);
    if (!CompareOperand(c.comparison, x, c.value, unitId, unit, world)) return false;
  }
  return true;
}

void CommandSet::Take(CommandFileContent&& file) {
  // Buttons return to their defaults, one per name, and iconNames stays parallel to them by index.
  buttons.assign(file.buttonNames.size(), CommandButton{});
  iconNames.clear();
  for (const std::string& name : file.buttonNames) iconNames.push_back(CommandIconBaseName(name));
  types = std::move(file.types);
}

void CommandSet::Rebuild(std::span<const uint16_t> selection, uint32_t localPlayer, const CommandWorld& world) {
  size_t own = 0;
  for (uint16_t id : selection) {
    const world::UnitRecord& u = world.Unit(id);
    if (u.owner == localPlayer || u.secondPlayer == localPlayer) ++own;
  }
  // A mixed or empty selection turns every button off, including button 0.
  if (selection.empty() || own != selection.size()) {
    for (CommandButton& b : buttons) b.available = 0;
    return;
  }
  // Starts at 1, so button 0 keeps whatever availability it had.
  for (size_t b = 1; b < buttons.size(); ++b) {
    CommandButton& button = buttons[b];
    button.available = 1;
    bool first = true;
    for (uint16_t id : selection) {
      const world::UnitRecord& u = world.Unit(id);
      // A unit whose action is 0 disables every button.
      if (u.Action() == 0) {
        button.available = 0;
        break;
      }
      const TypeCommandTable* table = TableFor(u.type);
      bool matched = false;
      if (table) {
        for (const CommandSlot& s : table->slots) {
          if (s.definition == CommandSlot::kEmpty) continue;
          const CommandDefinition& definition = table->definitions[s.definition];
          if (definition.button != b || !CheckCommandConditions(s, id, world)) continue;
          matched = true;
          // The first matching slot across the selection sets the button's values; a later slot
          // merges only when kind, hot key and flags match and, for kind 0, the parameter too,
          // taking the lowest level and largest delay and travel cost. A slot that matches without
          // merging still counts as a match.
          if (first) {
            button.kind = s.kind;
            button.parameter = s.parameter;
            button.kindMask = s.KindMask();
            button.hotKey = s.hotKey;
            button.flags = s.flags;
            button.mergedLevel = definition.level;
            button.delay = s.delay;
            button.travelCost = s.travelCost;
            first = false;
          } else if (s.kind == button.kind && (s.kind != 0 || s.parameter == button.parameter) &&
                     s.hotKey == button.hotKey && s.flags == button.flags) {
            button.kindMask |= s.KindMask();
            button.mergedLevel = std::min(button.mergedLevel, definition.level);
            button.delay = std::max(button.delay, s.delay);
            button.travelCost = std::max(button.travelCost, s.travelCost);
          }
        }
      }
      if (!matched) {
        button.available = 0;
        break;
      }
    }
  }
}

int64_t CommandSet::UnitQueuedOrdersTime(uint16_t unitId, int32_t& x, int32_t& y, const CommandWorld& world) const {
  const world::UnitRecord& u = world.Unit(unitId);
  // The drawn position (world x along rows, z along columns) in cells.
  double px = u.worldPosition[2], py = u.worldPosition[0];
  if (!std::isfinite(px) || !std::isfinite(py)) {
    px = u.x;
    py = u.y;
  }
  int64_t time = 0;
  const TypeCommandTable* table = TableFor(u.type);
  if (table) {
    // The queued count is capped at the stored codes, so a larger count never reads past them.
    const size_t queued = std::min<size_t>(u.queuedCount, u.queuedCodes.size());
    // Step 0 is the current order, steps 1 onward the queued ones in turn.
    for (size_t i = 0; i <= queued; ++i) {
      const uint8_t code = i == 0 ? u.orderCode : u.queuedCodes[i - 1];
      const uint32_t target = i == 0 ? u.orderTarget : u.queuedTargets[i - 1];
      if (code >= TypeCommandTable::kDefinitions) continue;
      const CommandDefinition& definition = table->definitions[code];
      if (definition.slotLink < 0) continue;
      const CommandSlot& slot = table->slots[static_cast<size_t>(definition.slotLink)];
      const uint32_t mode = definition.targetMode != 0 ? definition.targetMode : slot.kind;
      bool position = false, unitTarget = false;
      // Target mode 2, or mode 0 with slot kind 4 to 7, aims at a packed position; mode 3, or mode
      // 0 with kind 2, aims at a unit. Any other order adds no time.
      if (definition.targetMode == 2 || (definition.targetMode == 0 && mode >= 4 && mode <= 7)) position = true;
      if (definition.targetMode == 3 || (definition.targetMode == 0 && mode == 2)) unitTarget = true;
      double qx = 0, qy = 0;
      if (position) {
        qx = target & 0xFFF;
        qy = (target >> 12) & 0xFFF;
      } else if (unitTarget) {
        const uint16_t other = static_cast<uint16_t>(target & 0xFFFF);
        if (target > 0xFFFF) continue;
        const world::UnitRecord& t = world.Unit(other);
        // An absent, carried or undetailed target unit is skipped, and the next leg measures from
        // the last point reached.
        if (!t.present || t.Carried() || !t.detailed) continue;
        const int32_t radius = world.TypeRadius(t.type);
        qx = static_cast<double>(t.x) + radius;
        qy = static_cast<double>(t.y) + radius;
      } else {
        continue;
      }
      // Each leg costs the slot delay plus travel cost times the Manhattan distance, rounded;
      // delay 10, cost 2, from (3,4) to (6,8) adds 10 + 2 x 7 = 24.
      time += slot.delay + std::llround(slot.travelCost * (std::fabs(px - qx) + std::fabs(py - qy)));
      px = qx;
      py = qy;
    }
  }
  // Clamped so the conversion to 32 bits stays in range.
  x = static_cast<int32_t>(std::clamp(px, -2147483648.0, 2147483647.0));
  y = static_cast<int32_t>(std::clamp(py, -2147483648.0, 2147483647.0));
  return time;
}

uint32_t CommandSet::EstimateCommandTime(uint32_t base, const Estimate& estimate,
                                         std::span<const uint16_t> selection, const CommandWorld& world) const {
  // A button index out of range leaves the estimate at base.
  if (estimate.button < 0 || static_cast<size_t>(estimate.button) >= buttons.size()) return base;
  const CommandButton& b = buttons[static_cast<size_t>(estimate.button)];
  int64_t best = base;
  for (uint16_t id : selection) {
    const world::UnitRecord& u = world.Unit(id);
    int64_t t = base;
    // With the after-target flag a unit starts from its later target time instead of base.
    if ((b.flags & kFlagAfterTarget) != 0 && u.target != kNoPosition && u.target > t) t = u.target;
    t += b.delay;
    int32_t sx = u.x, sy = u.y;
    // Queued estimates add the unit's pending orders and move the travel start to where they end.
    if (estimate.queued) t += UnitQueuedOrdersTime(id, sx, sy, world);
    if (estimate.overView)
      t += std::llround(b.travelCost * (std::fabs(static_cast<double>(sx) - estimate.cellX) + std::fabs(static_cast<double>(sy) - estimate.cellY)));
    best = std::max(best, t);
  }
  // The slowest unit decides; base 100 with unit times 150 and 130 gives 150, and the result never
  // exceeds kTimeCap.
  return static_cast<uint32_t>(std::max<int64_t>(base, std::min<int64_t>(best, kTimeCap)));
}

}  // namespace commands
