// The client's point and area queries over the terrain-object and unit trees.
#include "world/ClientTrees.h"

#include <algorithm>
#include <cmath>

#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace world {

namespace {

// A linear search over the list; an empty span ignores nothing.
bool Ignored(std::span<const uint16_t> ignore, uint16_t object) {
  return std::find(ignore.begin(), ignore.end(), object) != ignore.end();
}

// Reads the item's footprint byte at the point, taken relative to the item's corner. The result is
// 0 outside the side-by-side square or when the item has no mask. The differences are computed in
// int64 so that far-apart coordinates cannot overflow.
uint8_t ByteAt(const SpatialItem& item, int32_t x, int32_t y) {
  const int64_t dx = static_cast<int64_t>(x) - item.x;
  const int64_t dy = static_cast<int64_t>(y) - item.y;
  if (!item.mask || dx < 0 || dy < 0 || dx >= item.side || dy >= item.side) return 0;
  return item.MaskAt(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
}

}  // namespace

bool IsTransitionComplete(const UnitRecord& unit, uint32_t tick) {
  const UnitTransition& m = unit.motion;
  // The action's start is updateTime minus the time already elapsed (duration - remaining). For
  // updateTime 100, duration 10 and remaining 4, the start is 94, and tick 104 gives progress 1.0,
  // so the action is complete.
  const double start = m.updateTime - (static_cast<double>(m.duration) - static_cast<double>(m.remaining));
  // The divisor is at least 1, so a zero duration completes as soon as tick reaches the start.
  const double progress = (static_cast<double>(tick) - start) / std::max<double>(1.0, m.duration);
  return progress >= 1.0;
}

bool UnitContainsPoint(const SpatialItem& item, uint16_t unit, const PointQuery& point) {
  if (point.level != item.lowLayer) return false;
  const uint8_t shape = ByteAt(item, point.x, point.y);
  // The ignored unit matches on either of the low two bits, whatever point.mask is.
  if (unit == point.ignoredUnit) return (shape & 3) != 0;
  return (shape & point.mask) != 0;
}

bool TerrainObjectContainsPoint(const GameMap& map, uint16_t object, const PointQuery& point) {
  if (object == 0 || object >= map.objects.size()) return false;
  const GameMapObject& o = map.objects[object];
  if (o.level != point.level || o.type >= map.objectTypes.size()) return false;
  const FootprintModel& footprint = map.objectTypes[o.type].footprint;
  const int64_t dx = static_cast<int64_t>(point.x) - o.x;
  const int64_t dy = static_cast<int64_t>(point.y) - o.y;
  if (dx < 0 || dy < 0 || dx >= footprint.side || dy >= footprint.side) return false;
  // rotation % 8 picks one of eight masks, and the size check guards a mask shorter than side *
  // side.
  const auto mask = footprint.Mask(o.rotation % 8);
  const size_t at = static_cast<size_t>(dy) * footprint.side + static_cast<size_t>(dx);
  return at < mask.size() && (mask[at] & point.mask) != 0;
}

uint16_t FindUnitAtPoint(const UnitTable& table, const PointQuery& point) {
  // The tree is asked with mask 0xFF; the point's own mask is applied in UnitContainsPoint.
  return table.Tree().FindAtIf(0, point.x, point.y, point.level, 0xFF,
                               [&](uint16_t unit, const SpatialItem& item) {
                                 return UnitContainsPoint(item, unit, point);
                               });
}

uint16_t FindNodeAt(const SpatialTree& tree, int32_t x, int32_t y, int32_t level) {
  return tree.FindAt(x, y, level, 3);
}

uint16_t FindNodeAtAlt(const UnitTable& table, int32_t x, int32_t y, int32_t level) {
  return FindUnitAtPoint(table, PointQuery{x, y, level, 3, 0});
}

uint8_t FindItemAt(const GameMap& map, int32_t x, int32_t y, int32_t level) {
  const uint16_t object = FindNodeAt(map.ObjectTree(), x, y, level);
  return object != 0 && object < map.objects.size() ? map.objects[object].type : 0;
}

bool IsAreaFreeOfUnits(const UnitTable& table, const AreaQuery& query) {
  return table.Tree().IsRectangleFreeIf(
      query.x0, query.y0, query.x1, query.y1, query.level, query.mask, [&](uint16_t unit, const SpatialItem&) {
        if (Ignored(query.ignore, unit)) return false;
        const UnitRecord& r = table.Record(unit);
        // With kNoTimeTick, every unit that is not ignored counts. Otherwise a unit with a running
        // event counts only once its action is complete at timeTick.
        return query.timeTick == kNoTimeTick || r.event == 0 || IsTransitionComplete(r, query.timeTick);
      });
}

bool IsAreaFreeOfTerrainObjects(const GameMap& map, const AreaQuery& query) {
  return map.ObjectTree().IsRectangleFreeIf(query.x0, query.y0, query.x1, query.y1, query.level, query.mask,
                                            [&](uint16_t object, const SpatialItem&) {
                                              // Objects are filtered only by the ignore list;
                                              // terrain objects have no time test.
                                              return !Ignored(query.ignore, object);
                                            });
}

}  // namespace world
