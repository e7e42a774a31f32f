// A command world of fixed unit records, player rows and a small map, and command files
// made with the content writer, shared by the command button tests, fuzz target and bench.
#pragma once
#include <array>
#include <unordered_map>

#include "interface/CommandButtons.h"
#include "world/MapGrid.h"
#include "writers/AIScriptWriter.h"

namespace commandtest {

class FixedWorld : public commands::CommandWorld {
 public:
  FixedWorld() {
    grid.levelCount = 2;
    grid.width = 16;
    grid.height = 16;
    grid.stride = 16;
    grid.totalRows = 16;
    grid.levelHeight = 2.0f;
    grid.heightScale = 255.0f;
    grid.AllocateLayers();
  }
  const world::UnitRecord& Unit(uint16_t id) const override {
    auto found = units.find(id);
    return found != units.end() ? found->second : none;
  }
  const PlayerRow* Row(uint32_t player) const override { return player < rows.size() ? &rows[player] : nullptr; }
  int32_t ViewValue(uint32_t player) const override { return player < viewValues.size() ? viewValues[player] : 0; }
  int32_t SelectionCount() const override { return selectionCount; }
  int32_t CommandPage() const override { return page; }
  double GameClock() const override { return clock; }
  int32_t TypeRadius(uint32_t type) const override { return type == 1 ? 1 : 0; }
  const MapGrid* Grid() const override { return withMap ? &grid : nullptr; }

  std::unordered_map<uint16_t, world::UnitRecord> units;
  world::UnitRecord none{};
  std::array<PlayerRow, 15> rows{};
  std::array<int32_t, 15> viewValues{};
  int32_t selectionCount = 0;
  int32_t page = 0;
  double clock = 0.0;
  MapGrid grid;
  bool withMap = true;
};

// A unit of `owner` and `type` at (x, y), busy (action 58).
inline world::UnitRecord Unit(uint8_t owner, uint16_t type, uint16_t x = 2, uint16_t y = 3) {
  world::UnitRecord r;
  r.owner = owner;
  r.type = type;
  r.x = x;
  r.y = y;
  r.present = true;
  r.detailed = true;
  r.motion.state = world::kActionIdle;
  r.target = commands::kNoPosition;
  r.worldPosition = {static_cast<float>(y), 0.0f, static_cast<float>(x)};
  return r;
}

// One slot of `definition` (whose button is `button`) in a type block.
inline content::UiaSlot& AddSlot(content::UiaTypeBlock& block, size_t slot, uint8_t definition, uint32_t button,
                                 uint8_t kind, uint8_t kindBit, const char* key = "", uint32_t parameter = 0) {
  block.commands[definition].script = button;
  content::UiaSlot& s = block.slots[slot];
  s.definition = definition;
  s.kind = kind;
  s.kindBit = kindBit;
  s.hotKey = key;
  s.parameter = parameter;
  return s;
}

}  // namespace commandtest
