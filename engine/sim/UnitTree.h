// An updater's unit tree: the SpatialTree whose items are the unit versions in force at the
// updater's tick, read through its record cursors.
//
// How an updater uses it: it owns one `UnitItems` (bound to its WorldTimeline, its
// RecordCursors and the game's ObjectTypeTable) and one SpatialTree. When all its cursors are
// taken again (a jump, a resync, a copy from another updater), before the tree's next use it
// takes out, in or to their new place the units whose items differ from what the tree keeps,
// or calls `tree.Rebuild(items, currentTick)` when many differ; otherwise it keeps the tree in
// step one unit at a time as it moves, appears or vanishes. Queries read the positions the
// tree keeps, so a cursor must not move while the tree is in use without the tree following.
//
// Move rule of `SpatialTree::IsSquareFreeForUnit` (with a tick): a unit blocks when its move
// marker is 0 (it stands still), when its busy period is over at the tick (its step is done),
// or when the mover's planar direction lies within `allowedSteps` eighths of a turn of the
// unit's rotation (moving along with it would run into it). A mover direction of 8 or 9 is a
// move between layers and never matches a rotation.
#pragma once
#include <cstdint>

#include "sim/ObjectTypeTable.h"
#include "sim/SpatialTree.h"
#include "sim/WorldTimeline.h"

namespace sim {

class UnitItems : public SpatialItemSource {
 public:
  UnitItems(const WorldTimeline& world, const RecordCursors& cursors, const ObjectTypeTable& types)
      : world_(world), cursors_(cursors), types_(types) {}

  // The object's unit on the map: position, layer and the class's mask for its rotation.
  // False for non-units, objects without a cursor, carried units and classes without a model.
  bool GetItem(uint16_t object, SpatialItem& item) const override;

  // The version the updater's cursor points to; null when there is none.
  const TimelineRecord* VersionOf(uint32_t object) const {
    if (object >= WorldTimeline::kObjectNumbers) return nullptr;
    const SlotRef slot = cursors_[object];
    return slot == kNoSlot ? nullptr : &world_.Version(slot);
  }
  // True when the unit belongs in the tree at `tick` (see SpatialTree::Rebuild).
  bool StandsAt(uint32_t object, uint32_t tick) const;
  // True when the unit at its cursor blocks a mover going `moverDirection` at `tick`.
  bool BlocksMover(uint32_t object, uint32_t tick, uint32_t moverDirection, uint32_t allowedSteps) const;

  const WorldTimeline& World() const { return world_; }
  const RecordCursors& Cursors() const { return cursors_; }
  const ObjectTypeTable& Types() const { return types_; }

 private:
  const WorldTimeline& world_;
  const RecordCursors& cursors_;
  const ObjectTypeTable& types_;
};

}  // namespace sim
