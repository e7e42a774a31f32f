#pragma once
// Fills the per-level draw queues with the drawable units of the unit table: each record's
// fields are checked against the model set and the map before use (records may come from a
// remote engine), its drawing position, phase, track and facing computed, and its light sampled.

#include <array>
#include <cstdint>
#include <vector>

#include "render/LightSet.h"
#include "world/ModelQueues.h"

class UnitModelSet;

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

struct UnitFrame {
  double gameTime = 0.0;
  float levelHeight = 1.0f;
  uint32_t levelCount = 0;  // the map's levels; the table's count bounds it too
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
