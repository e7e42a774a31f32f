#pragma once
// Fills the per-level draw queues with the drawable units of the unit table: each record's
// fields are checked against the model set and the map before use (records may come from a
// remote engine), its drawing position, phase, track and facing computed, and its light sampled.

#include <array>
#include <cstdint>
#include <vector>

#include "render/LightSet.h"
#include "world/ModelQueues.h"

class Camera;
class UnitModelSet;
struct MapGrid;

namespace world {

class UnitTable;
struct UnitRecord;

inline constexpr uint16_t kNoTrack = 0xFFFF;

// One queued unit; a level list's unit reference holds its index in UnitQueue::units.
struct UnitInstance {
  uint32_t slot = 0;
  uint32_t model = 0;
  uint16_t track = 0;
  float phase = 0.0f;   // key time of the track, 0..1
  float progress = 0.0f;  // action progress 0..1
  float facing = 0.0f;  // eighths of a turn
};

// The drawn position (y, height, x) of a unit whose centre is `centre`: while it changes cell
// (move kinds 4-7 along `direction`) or level (kind 1: from the level below, 2: from the level
// above) it goes from its start to the centre by `u`. Without a grid level moves start where
// they are.
std::array<float, 3> MoveStartPosition(const std::array<float, 3>& centre, uint8_t kind, uint8_t direction,
                                       int32_t x, int32_t y, int32_t level, const MapGrid* grid, float levelHeight);
std::array<float, 3> DrawnPosition(const std::array<float, 3>& centre, const std::array<float, 3>& start, float u);

struct UnitFrame {
  double gameTime = 0.0;
  float levelHeight = 1.0f;
  uint32_t levelCount = 0;  // the map's levels; the table's count bounds it too
  // The map's grids: a unit on level 0 stands on the ground, and moves between levels start
  // on the level below or above. Null: flat ground, level moves start where they are.
  const MapGrid* grid = nullptr;
  // Units whose bounding sphere this camera does not see are left out; null keeps all.
  const Camera* camera = nullptr;
};

struct UnitQueue {
  std::vector<UnitInstance> units;
  std::vector<render::Light> lights;  // sampled from the queued units' tracks
};

// The unit's track and phase at the frame time (looping states: the type's idle track and
// loop period; otherwise the action's track, or the idle track for an action the type lacks).
void UnitTrackAndPhase(const UnitRecord& record, uint32_t slot, const UnitModelSet& set, double gameTime,
                       uint16_t& track, float& phase, float& progress);

// Queues every drawable unit; writes the drawing position (y, height, x) into each queued
// record. Returns the number queued.
size_t QueueUnits(DrawBatch& batch, UnitTable& table, const UnitModelSet& set, const UnitFrame& frame,
                  UnitQueue& out);

}  // namespace world
