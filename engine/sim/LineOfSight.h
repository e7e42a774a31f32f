// Line of sight and target cells over the layered terrain, evaluated in one updater's state
// (its unit tree and the versions its cursors point to).
//
// How an updater uses it: it keeps an `UpdaterGeometry` over its UnitItems, its unit tree
// (rebuilt whenever its tree-dirty flag is set, see UnitTree.h) and the game's TileMap, and
// passes it with its VisibilityState to these functions. Nothing here keeps state of its own
// except FindTargetCell's candidate list, a scratch buffer reused between calls.
//
// Contents: DirectionMask/DirectionCode, UpdaterGeometry, StaticObstacleAt, UnitAt,
// SightRay/HasLineOfSight, CanHitPoint, FindTargetCell.
#pragma once
#include <cstdint>
#include <optional>

#include "sim/ObjectTypeTable.h"
#include "sim/SpatialTree.h"
#include "sim/TileMap.h"
#include "sim/UnitTree.h"

namespace sim {

class VisibilityState;

// Direction bits of the eight planar rotations (0-7) and the two layer moves (8 up, 9 down):
// 1 west (-x), 2 east (+x), 4 north (-y), 8 south (+y), 16 up a layer, 32 down a layer.
// Any other code gives 0.
uint8_t DirectionMask(uint32_t code);
// The code of a set of direction bits; 0 for a set that is no single code's (8 included).
uint32_t DirectionCode(uint32_t bits);

// What the geometry queries read of an updater.
struct UpdaterGeometry {
  const UnitItems& units;   // world, record cursors, class table
  const SpatialTree& tree;  // the unit tree, built over `units`
  const TileMap& map;

  const WorldTimeline& World() const { return units.World(); }
  const ObjectTypeTable& Types() const { return units.Types(); }
  const TimelineRecord* VersionOf(uint32_t object) const { return units.VersionOf(object); }
};

// The model index of the terrain object whose footprint covers the cell (blocking bit 2),
// 0 when none (a terrain object of model 0 reads as none here; the ray test looks at the
// object itself).
uint32_t StaticObstacleAt(const TileMap& map, int32_t x, int32_t y, int32_t layer);
// The unit covering the cell in the updater's tree, other than `ignore`; 0 when none.
uint16_t UnitAt(const UpdaterGeometry& geometry, int32_t x, int32_t y, int32_t layer, uint32_t ignore);

struct SightRay {
  int32_t viewerX = 0, viewerY = 0, viewerLayer = 0;
  float eyeHeight = 0.0f;  // above the viewer's cell
  int32_t seenX = 0, seenY = 0, seenLayer = 0;
  float seenHeight = 0.0f;  // above the seen cell
  float range = 0.0f;
  float heightTolerance = 0.0f;  // largest height difference of the two cells
  uint32_t seenObject = 0;       // never an obstacle
  uint32_t viewerObject = 0;     // the ray succeeds on reaching one of its cells
};

// True when a ray cast from the seen cell toward the viewer reaches a cell of the viewer
// object (or, without a viewer object, the viewer's cell) before the ground, a layer floor,
// a unit or a terrain object stops it. Two cells the same are in sight of each other.
bool HasLineOfSight(const UpdaterGeometry& geometry, const SightRay& ray);

// True when the point lies within the attacker's range of its footprint centre (the range
// raised to `minimumRange` when smaller) and some cell of the attacker's footprint has line
// of sight to it.
bool CanHitPoint(const UpdaterGeometry& geometry, uint32_t attacker, int32_t x, int32_t y, int32_t layer, float range,
                 float minimumRange, float heightTolerance);

struct TargetCell {
  int32_t x = 0;
  int32_t y = 0;
  int32_t layer = 0;
  bool operator==(const TargetCell&) const = default;
};

// Most cells a target's footprint can offer (a side of at most FootprintModel::kMaxSide).
inline constexpr size_t kMaxTargetCandidates = 16384;

// The nearest cell of `target`'s footprint that `source` can act on: within `range` of the
// source's footprint centre (any cell when range < 1), and with `withSight`, in line of sight
// of one of the source's cells within the height tolerance `height`. With `visibleOnly` the
// target must be visible to the source's owner in `visibility`. Nothing when either unit is
// missing or absent, the source is carried, or the target is carried.
std::optional<TargetCell> FindTargetCell(const UpdaterGeometry& geometry, uint32_t source, uint32_t target, float range,
                                         float height, bool visibleOnly, bool withSight,
                                         const VisibilityState* visibility);

}  // namespace sim
