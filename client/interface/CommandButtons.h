// The command buttons of a game: the scenario's command file read into one button per
// script-list entry and one command table per unit type, the conditions a slot puts on a
// unit, the rebuilding of the buttons from the selection, and the time estimates the time
// line draws. GL-free: the root uploads the icons and sends the records.
//
// Index: CommandButton; CommandWorld (what the conditions read); conditions; CommandSet.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/AIScriptFile.h"
#include "session/LocalPlayerState.h"
#include "world/UnitTable.h"

struct MapGrid;

namespace commands {

inline constexpr uint32_t kNoPosition = 0x1FFFFFFF;
inline constexpr uint32_t kTimeCap = 0x0FFFFFFE;

// Button flag bits.
inline constexpr uint8_t kFlagShift = 0x01;
inline constexpr uint8_t kFlagAfterTarget = 0x02;
inline constexpr uint8_t kFlagPage = 0x08;

struct CommandButton {
  uint32_t kind = 0;
  uint32_t parameter = 0;
  uint16_t kindMask = 0;
  uint8_t hotKey = 0;
  uint8_t flags = 0;
  uint8_t mergedLevel = 0;
  uint16_t delay = 0;
  uint16_t travelCost = 0;
  uint8_t available = 0;
  uint8_t twoState = 0;
  uint8_t fourState = 0;
  uint32_t iconTexture = 0;
};

// What the conditions and estimates read besides the slot: the unit records, the players'
// rows and scenario view values, the selection size, the command page, the game clock, the
// unit types' radius and the map.
class CommandWorld {
 public:
  virtual ~CommandWorld() = default;
  virtual const world::UnitRecord& Unit(uint16_t id) const = 0;
  // Null for a player without a row.
  virtual const PlayerRow* Row(uint32_t player) const = 0;
  virtual int32_t ViewValue(uint32_t player) const = 0;
  virtual int32_t SelectionCount() const = 0;
  virtual int32_t CommandPage() const = 0;
  virtual double GameClock() const = 0;
  // (footprint size - 1) / 2 of the type; 0 for a type without a model.
  virtual int32_t TypeRadius(uint32_t type) const = 0;
  // Null without a map: every position is off it.
  virtual const MapGrid* Grid() const = 0;
};

// The value operand `operand` reads for the unit (operand 0 is handled by the caller).
int32_t ReadOperand(int16_t operand, uint16_t unitId, const world::UnitRecord& unit, const CommandWorld& world);
// Comparison `comparison` of x with v for the unit (8 and 9 measure from the unit).
bool CompareOperand(int16_t comparison, int32_t x, int32_t v, uint16_t unitId, const world::UnitRecord& unit,
                    const CommandWorld& world);
// True when every condition of the slot holds for the unit (an empty list holds); a unit
// whose owner is 15 or more fails.
bool CheckCommandConditions(const CommandSlot& slot, uint16_t unitId, const CommandWorld& world);

// What the command-information windows show of the hovered button: its label and
// description, the selection's cost sums per resource, the requirement range over the
// selection and how many units meet each requirement, and the smallest command level.
struct HoveredCommandInfo {
  static constexpr int32_t kLargeMinimum = 0x7FFFFFFF;
  int32_t button = -1;
  std::string label;
  std::string description;
  std::array<int32_t, 4> costSums{};
  std::array<int32_t, 4> requirementMinima{kLargeMinimum, kLargeMinimum, kLargeMinimum, kLargeMinimum};
  std::array<int32_t, 4> requirementMaxima{};
  std::array<int32_t, 4> requirementCounts{};
  uint8_t levelMinimum = 255;
};

class CommandSet {
 public:
  std::vector<CommandButton> buttons;
  // Indexed by unit type; null for a type without commands.
  std::vector<std::unique_ptr<TypeCommandTable>> types;
  std::vector<std::string> iconNames;  // icon base names, empty for none

  // From a read command file (buttons zeroed, tables moved in).
  void Take(CommandFileContent&& file);
  const TypeCommandTable* TableFor(uint32_t type) const {
    return type < types.size() ? types[type].get() : nullptr;
  }
  // Availability and merged values of buttons 1.. from the selection; every button
  // unavailable when nothing is selected or a selected unit is neither owned nor second-owned
  // by `localPlayer`.
  void Rebuild(std::span<const uint16_t> selection, uint32_t localPlayer, const CommandWorld& world);
  // Ticks the unit's current and queued orders still take (at most five queued orders);
  // (x, y) the cell where the last of them ends.
  int64_t UnitQueuedOrdersTime(uint16_t unitId, int32_t& x, int32_t& y, const CommandWorld& world) const;

  // Indexes each table's slots by their definition's button (Take builds it; call it again
  // after changing `types` by hand).
  void IndexSlots();

  struct Estimate {
    int32_t button = -1;  // the hovered button, or the pending one
    bool queued = false;  // modifier flag 1: behind the unit's orders
    bool overView = false;
    int32_t cellX = 0, cellY = 0;
  };
  // The tick by which the command would be done by all selected units, at least `base` and
  // at most kTimeCap; `base` when the estimate names no button.
  uint32_t EstimateCommandTime(uint32_t base, const Estimate& estimate, std::span<const uint16_t> selection,
                               const CommandWorld& world) const;

 private:
  // Per type: (button, slot) for every used slot, by button then slot order.
  std::vector<std::vector<std::pair<uint32_t, uint8_t>>> slotsByButton_;
};

}  // namespace commands
