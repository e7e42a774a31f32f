// The version of an object in force at a given tick, found from the nearest updater below
// that tick (the AI scripts' lookup of another unit's past or future state).
#pragma once
#include <cstdint>
#include <span>

#include "sim/TimelineRecord.h"
#include "sim/WorldTimeline.h"

namespace sim {

// Where one updater stands: its current tick, its running count (0: not running) and its
// record cursors.
struct UpdaterPosition {
  uint32_t tick = 0;
  uint32_t runningCount = 0;
  const RecordCursors* cursors = nullptr;
};

// The version of `object` in force at `tick`, or kNoSlot. `ordered` lists the game's
// updaters in tick order. The walk starts from the cursor of the last running updater whose
// tick is not above `tick` (the chain head when there is none) and follows the links only
// while the next version's tick is strictly below `tick`: a version stamped exactly `tick`
// is not reached from an earlier one. A start version later than `tick` is returned as is.
SlotRef FindUnitVersion(const WorldTimeline& world, std::span<const UpdaterPosition> ordered, uint16_t object,
                        uint32_t tick);

}  // namespace sim
