#pragma once
// The client's point and area queries over its two spatial trees (the map's terrain objects
// and the unit table's units): what stands on a cell, which unit a point hits, and whether a
// rectangle on a level is free. Both trees are the engine's SpatialTree; these add the
// client's item tests as its predicates.

#include <cstdint>
#include <span>

#include "sim/SpatialTree.h"

class GameMap;

namespace world {

class UnitTable;
struct UnitRecord;

inline constexpr uint32_t kNoTimeTick = 0x0FFFFFFF;

// A point: cell, level, the mask bits a footprint byte must share, and the unit whose own
// test is "either of the two low bits" (0: none).
struct PointQuery {
  int32_t x = 0;
  int32_t y = 0;
  int32_t level = 0;
  uint8_t mask = 3;
  uint16_t ignoredUnit = 0;
};

// A rectangle [x0, x1) x [y0, y1) on a level: the items to leave out, the mask bits a
// footprint byte must share, and the tick at which a unit's current action counts as done
// (kNoTimeTick: every unit counts).
struct AreaQuery {
  std::span<const uint16_t> ignore;
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t level = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  uint8_t mask = 0xFF;
  uint32_t timeTick = kNoTimeTick;
};

// Whether the unit's current action has ended at `tick`: its progress (tick - action start)
// / max(1, duration) is at least 1.
bool IsTransitionComplete(const UnitRecord& unit, uint32_t tick);

// The unit's footprint at its cell and rotation covers the point on its level: for the
// ignored unit a byte with either low bit, for others one sharing a bit with the mask.
bool UnitContainsPoint(const SpatialItem& item, uint16_t unit, const PointQuery& point);
// The object stands on the point's level and its rotated footprint covers the point with a
// byte sharing a bit with the mask. False for the sentinel and objects beyond the list.
bool TerrainObjectContainsPoint(const GameMap& map, uint16_t object, const PointQuery& point);

// The first unit (lowest number) whose footprint contains the point; 0 when none.
uint16_t FindUnitAtPoint(const UnitTable& table, const PointQuery& point);

// The query wrappers over a tree with the point (x, y, level, mask 3, no ignored unit):
// the object found (0 none); through the units' own hit test; the found terrain object's
// type index (0 none).
uint16_t FindNodeAt(const SpatialTree& tree, int32_t x, int32_t y, int32_t level);
uint16_t FindNodeAtAlt(const UnitTable& table, int32_t x, int32_t y, int32_t level);
uint8_t FindItemAt(const GameMap& map, int32_t x, int32_t y, int32_t level);

// No unit that counts overlaps the rectangle on the level: not ignored, and with a time tick
// only units without a running event or whose action is complete then.
bool IsAreaFreeOfUnits(const UnitTable& table, const AreaQuery& query);
// No terrain object (not ignored) spanning the level overlaps the rectangle.
bool IsAreaFreeOfTerrainObjects(const GameMap& map, const AreaQuery& query);

}  // namespace world
