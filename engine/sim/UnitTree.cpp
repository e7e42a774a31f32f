// The unit tree of an updater: items read from the versions in force, the rebuild at a tick,
// and the placement test with its move rule.
#include "sim/UnitTree.h"

#include <algorithm>

#include "sim/UnitFields.h"

namespace sim {

bool UnitItems::GetItem(uint16_t object, SpatialItem& item) const {
  if (!world_.IsUnit(object)) return false;
  const TimelineRecord* v = VersionOf(object);
  if (!v) return false;
  const uint32_t layer = static_cast<uint32_t>(unit::z.Read(*v));
  if (layer == unit::kCarriedLayer) return false;
  // As ObjectTypeTable::GetDirectionalValue, from the class's kept footprint.
  const ObjectTypeTable::ClassFootprint& footprint = types_.FootprintOf(static_cast<uint32_t>(unit::class_.Read(*v)));
  if (footprint.masks == nullptr) return false;
  // Masks are stored one rotation after another, with area entries each: rotation 2 starts at
  // masks + 2 * area.
  const uint32_t rotation = static_cast<uint32_t>(unit::rotation.Read(*v)) % FootprintModel::kDirections;
  item.x = static_cast<int32_t>(unit::x.Read(*v));
  item.y = static_cast<int32_t>(unit::y.Read(*v));
  item.lowLayer = static_cast<int32_t>(layer);
  // An item covers exactly one layer: low 3 gives top 4.
  item.topLayer = static_cast<int32_t>(layer) + 1;
  item.side = footprint.model->side;
  item.mask = footprint.masks + size_t{rotation} * footprint.area;
  return true;
}

bool UnitItems::StandsAt(uint32_t object, uint32_t tick) const {
  if (!world_.IsUnit(object)) return false;
  const TimelineRecord* v = VersionOf(object);
  // Versions with a kind number of 61 or above never stand in the tree.
  if (!v || v->KindNumber() >= 61) return false;
  if (static_cast<uint32_t>(unit::z.Read(*v)) == unit::kCarriedLayer) return false;
  if (v->Kind() == RecordKind::Pending) {
    // A pending unit counts only at its own creation, on the tick it comes in.
    const uint32_t at = v->Tick();
    // Tick + 1 is accepted so a unit appearing on the next tick already stands. At tick 10, a
    // pending version stamped 11 counts when the object's creation tick is 11, not when it is 9.
    if (at != tick && at != tick + 1) return false;
    if (at != world_.CreationTick(object)) return false;
  }
  return true;
}

bool UnitItems::BlocksMover(uint32_t object, uint32_t tick, uint32_t moverDirection, uint32_t allowedSteps) const {
  const TimelineRecord* v = VersionOf(object);
  if (!v) return false;
  if (unit::move_marker.Read(*v) == 0) return true;
  if (v->DelayOverAt(tick)) return true;
  // Directions above 7 reach here only for moves between layers, which a moving unit does not
  // block.
  if (moverDirection > 7) return false;
  const uint32_t rotation = static_cast<uint32_t>(unit::rotation.Read(*v));
  // The unsigned difference masked to three bits is the circular gap, and the shorter way round is
  // compared. For mover 1 and rotation 7, (1 - 7) & 7 = 2 and min(2, 6) = 2, so the unit blocks
  // when allowedSteps is 2 or more.
  const uint32_t apart = (moverDirection - rotation) & 7u;
  return std::min(apart, 8u - apart) <= allowedSteps;
}

}  // namespace sim

void SpatialTree::Rebuild(const sim::UnitItems& units, uint32_t tick) {
  items_ = &units;
  std::vector<uint16_t> standing;
  const sim::WorldTimeline& world = units.World();
  // The loop is capped at kObjectNumbers, the bound VersionOf accepts, and standing units are
  // collected in ascending object order.
  const uint32_t end = std::min(world.HighWaterMark(), sim::WorldTimeline::kObjectNumbers);
  for (uint32_t object = world.FirstUnitObject(); object < end; ++object) {
    if (units.StandsAt(object, tick)) standing.push_back(static_cast<uint16_t>(object));
  }
  Build(standing);
}

bool SpatialTree::IsSquareFreeForUnit(const sim::UnitItems& units, int32_t x, int32_t y, int32_t side, int32_t layer,
                                      std::span<const uint8_t> mask, std::span<const uint16_t> excluded, uint32_t tick,
                                      uint32_t moverDirection, uint32_t allowedSteps) const {
  // Only items on the mover's own layer count, and excluded objects never block. With tick
  // kNoTick, every other item blocks without the move rule.
  return IsSquareFreeIf(x, y, side, layer, mask, [&](uint16_t object, const SpatialItem& item) {
    if (item.lowLayer != layer) return false;
    if (std::find(excluded.begin(), excluded.end(), object) != excluded.end()) return false;
    return tick == sim::kNoTick || units.BlocksMover(object, tick, moverDirection, allowedSteps);
  });
}
