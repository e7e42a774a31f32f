// FindUnitVersion: the updaters' cursors as starting points into a chain.
#include "sim/UnitLookup.h"

namespace sim {

SlotRef FindUnitVersion(const WorldTimeline& world, std::span<const UpdaterPosition> ordered, uint16_t object,
                        uint32_t tick) {
  if (world.Head(object) == kNoSlot) return kNoSlot;
  SlotRef start = world.Head(object);
  // Updaters not running are skipped, and the loop stops at the first tick above `tick`, so the
  // last running one at or below it sets the start. One without cursors gives kNoSlot, and the
  // lookup then fails.
  for (const UpdaterPosition& updater : ordered) {
    if (updater.runningCount == 0) continue;
    if (updater.tick > tick) break;
    start = updater.cursors != nullptr ? (*updater.cursors)[object] : kNoSlot;
  }
  if (start == kNoSlot) return kNoSlot;
  if (world.Version(start).Tick() > tick) return start;
  SlotRef at = start;
  for (SlotRef next = world.Next(at); next != kNoSlot && world.Version(next).Tick() < tick; next = world.Next(at)) {
    at = next;
  }
  return at;
}

}  // namespace sim
