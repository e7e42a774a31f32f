// Line of sight and target cells: the ray test over terrain, units and terrain objects, and
// the nearest-cell search built on it.
//
// Index: direction tables; obstacle lookups; HasLineOfSight; CanHitPoint; FindTargetCell.
#include "sim/LineOfSight.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/UnitFields.h"
#include "sim/Visibility.h"

namespace sim {

// ---- Direction tables ------------------------------------------------------------------

uint8_t DirectionMask(uint32_t code) {
  static constexpr uint8_t kMasks[10] = {8, 9, 1, 5, 4, 6, 2, 10, 16, 32};
  return code < 10 ? kMasks[code] : 0;
}

// Inverts DirectionMask for codes 1 to 9. Code 0's mask falls through to the default, which also
// yields 0, so every code round-trips.
uint32_t DirectionCode(uint32_t bits) {
  switch (bits) {
    case 1: return 2;
    case 2: return 6;
    case 4: return 4;
    case 5: return 3;
    case 6: return 5;
    case 9: return 1;
    case 10: return 7;
    case 16: return 8;
    case 32: return 9;
    default: return 0;  // south (8) included: code 0 is also "no direction"
  }
}

// ---- Obstacle lookups ------------------------------------------------------------------

uint32_t StaticObstacleAt(const TileMap& map, int32_t x, int32_t y, int32_t layer) {
  // Object index 0 means no object, and an index past the terrain object list is treated as none
  // rather than read.
  const uint16_t object = map.TerrainTree().FindAt(x, y, layer, 2);
  if (object == 0 || object >= map.TerrainObjects().size()) return 0;
  return map.TerrainObjects()[object].model;
}

uint16_t UnitAt(const UpdaterGeometry& geometry, int32_t x, int32_t y, int32_t layer, uint32_t ignore) {
  // With ignore 0 no unit is skipped, because the tree never reports object 0 as a hit.
  return geometry.tree.FindAtIf(0, x, y, layer, 0xFF,
                                [ignore](uint16_t object, const SpatialItem&) { return object != ignore; });
}

namespace {

// Holds the placement fields of a unit record, read once, so the searches below do not decode the
// record repeatedly.
struct UnitPlace {
  const TimelineRecord* version = nullptr;
  uint32_t cls = 0;
  int32_t x = 0, y = 0, layer = 0;
  uint32_t rotation = 0;
};

UnitPlace PlaceOf(const TimelineRecord& v) {
  return {&v,
          static_cast<uint32_t>(unit::class_.Read(v)),
          static_cast<int32_t>(unit::x.Read(v)),
          static_cast<int32_t>(unit::y.Read(v)),
          static_cast<int32_t>(unit::z.Read(v)),
          static_cast<uint32_t>(unit::rotation.Read(v))};
}


// True when the ray, cast from each covered cell of the footprint whose corner is (x, y) in
// turn as its viewer cell, has line of sight from one of them.
bool SeenFromFootprint(const UpdaterGeometry& geometry, SightRay ray, int32_t x, int32_t y, uint32_t side,
                       std::span<const uint8_t> mask) {
  // Cells are tried row by row and the first cell with sight wins. The ray is a by-value copy, so
  // moving its viewer cell does not reach the caller. The mask must hold side * side bytes.
  for (uint32_t j = 0; j < side; ++j) {
    for (uint32_t i = 0; i < side; ++i) {
      if (!mask[size_t{j} * side + i]) continue;
      ray.viewerX = x + static_cast<int32_t>(i);
      ray.viewerY = y + static_cast<int32_t>(j);
      if (HasLineOfSight(geometry, ray)) return true;
    }
  }
  return false;
}

// Steps of a ray are bounded by twice its range, and no ray across a map of at most 4,096
// cells a side needs more than this many half-cell steps to leave it.
constexpr int64_t kMaxRaySteps = 4 * 8192;

}  // namespace

// ---- HasLineOfSight --------------------------------------------------------------------

bool HasLineOfSight(const UpdaterGeometry& geometry, const SightRay& ray) {
  const TileMap& map = geometry.map;
  if (!map.InMap(ray.viewerX, ray.viewerY) || !map.InMap(ray.seenX, ray.seenY)) return false;
  // Only NaN is refused for range and tolerance, because NaN would make every later comparison
  // false.
  if (!std::isfinite(ray.eyeHeight) || !std::isfinite(ray.seenHeight) || std::isnan(ray.range) ||
      std::isnan(ray.heightTolerance))
    return false;
  const float dx = static_cast<float>(ray.viewerX - ray.seenX);
  const float dy = static_cast<float>(ray.viewerY - ray.seenY);
  const float distance = std::sqrt(dx * dx + dy * dy);
  // Written as a negated <= so that a NaN distance also fails. The extra cell is slack: with range
  // 5, cells 6 apart still pass.
  if (!(distance <= ray.range + 1.0f)) return false;
  const float viewerGround = map.CellHeight(ray.viewerX, ray.viewerY, ray.viewerLayer);
  const float seenGround = map.CellHeight(ray.seenX, ray.seenY, ray.seenLayer);
  const float rise = viewerGround - seenGround;
  // Squares make the test independent of which cell is higher. With tolerance 2 and grounds 10 and
  // 7, 9 > 4 refuses the ray.
  if (rise * rise > ray.heightTolerance * ray.heightTolerance) return false;
  // A ray that never leaves its cell would run out of steps; one cell sees itself.
  if (ray.viewerX == ray.seenX && ray.viewerY == ray.seenY && ray.viewerLayer == ray.seenLayer) return true;

  // The ray walks from the seen cell toward the viewer in half-cell steps, with at least 2 steps.
  // A distance of 5 gives 10 steps.
  const float steps = 2.0f * std::max(1.0f, distance);
  const float stepX = dx / steps;
  const float stepY = dy / steps;
  // The height step is truncated toward zero. A 15-unit drop over 10 steps climbs 1 per step, not
  // 1.5.
  const float stepH = std::trunc(((viewerGround + ray.eyeHeight) - (seenGround + ray.seenHeight)) / steps);
  const float startX = static_cast<float>(ray.seenX) + 0.5f;
  const float startY = static_cast<float>(ray.seenY) + 0.5f;
  const float startH = seenGround + ray.seenHeight;
  const float layerHeight = map.LayerHeight();
  // A range of 5 allows 11 steps. A negative range still allows 1.
  const int64_t maxSteps = std::min<int64_t>(kMaxRaySteps, static_cast<int64_t>(std::max(0.0f, 2.0f * ray.range)) + 1);
  const ObjectTypeTable& types = geometry.Types();

  // Starting from the seen cell means samples still inside it are skipped, so the seen cell is
  // never tested as an obstacle.
  int32_t previousX = ray.seenX;
  int32_t previousY = ray.seenY;
  for (int64_t k = 1; k <= maxSteps; ++k) {
    // Positions from the start rather than summed steps, so long rays do not drift.
    const float at = static_cast<float>(k);
    const int32_t cellX = static_cast<int32_t>(std::floor(startX + at * stepX));
    const int32_t cellY = static_cast<int32_t>(std::floor(startY + at * stepY));
    // Each cell is tested once, even though it is sampled about twice per unit of distance.
    if (cellX == previousX && cellY == previousY) continue;
    previousX = cellX;
    previousY = cellY;
    if (!map.InMap(cellX, cellY)) return false;
    const float rayHeight = startH + at * stepH;
    const float ground = map.GroundHeight(cellX, cellY);
    // Casting truncates toward zero, so a height of -0.5 layers becomes layer 0.
    int32_t layer = static_cast<int32_t>(std::clamp(rayHeight / layerHeight, -1.0f, 64.0f));
    if (layer < static_cast<int32_t>(ground / layerHeight)) layer = 0;
    // With layer height 10 and ground 25, a ray at 23 is in layer 2, whose floor at 20 lies inside
    // the ground, so the ray is blocked. A ray at 15 is reset to layer 0 by the line above and is
    // judged by the height test below.
    if (layer > 0 && static_cast<float>(layer) * layerHeight < ground) return false;

    float obstacle = 0.0f;
    // The seen object's own cells never block the ray.
    const uint16_t blocker = geometry.tree.FindAtIf(
        0, cellX, cellY, layer, 0xFF,
        [&ray](uint16_t object, const SpatialItem&) { return object != ray.seenObject; });
    if (blocker != 0) {
      // Reaching any cell of the viewer object ends the walk with success before its height is
      // considered.
      if (blocker == ray.viewerObject) return true;
      if (const TimelineRecord* v = geometry.VersionOf(blocker)) {
        // A unit blocks up to its class's model height. A unit with no record leaves the obstacle
        // at 0.
        obstacle = types.GetHeight(static_cast<uint32_t>(unit::class_.Read(*v)));
      }
    } else if (ray.viewerObject == 0 && cellX == ray.viewerX && cellY == ray.viewerY) {
      return true;
    }
    // The terrain object itself rather than its model index: model 0 is a model too.
    const uint16_t terrain = map.TerrainTree().FindAt(cellX, cellY, layer, 2);
    if (terrain != 0 && terrain < map.TerrainObjects().size()) {
      const uint32_t model = map.TerrainObjects()[terrain].model;
      // The taller of the unit and the terrain model counts. A model index outside the list adds
      // nothing.
      if (model < map.TerrainModels().size()) obstacle = std::max(obstacle, map.TerrainModels()[model].height);
    }
    if (rayHeight < map.CellHeight(cellX, cellY, layer) + obstacle) return false;
  }
  // Running out of steps before reaching the viewer counts as no sight.
  return false;
}

// ---- CanHitPoint -----------------------------------------------------------------------

bool CanHitPoint(const UpdaterGeometry& geometry, uint32_t attacker, int32_t x, int32_t y, int32_t layer, float range,
                 float minimumRange, float heightTolerance) {
  const TimelineRecord* v = geometry.VersionOf(attacker);
  if (!TimelineRecord::IsPresent(v)) return false;
  const UnitPlace a = PlaceOf(*v);
  // A unit in the carried layer cannot hit anything.
  if (static_cast<uint32_t>(a.layer) == unit::kCarriedLayer) return false;
  uint32_t side = 0;
  const std::span<const uint8_t> mask = geometry.Types().GetDirectionalValue(a.cls, a.rotation, side);
  if (mask.empty()) return false;
  range = std::max(range, minimumRange);
  // Side 3 gives 1.0 and side 2 gives 0.5, so an attacker at (10,10) with side 3 measures from
  // (11,11).
  const float centre = static_cast<float>(side - 1) * 0.5f;
  const float dx = static_cast<float>(x) - (static_cast<float>(a.x) + centre);
  const float dy = static_cast<float>(y) - (static_cast<float>(a.y) + centre);
  // The negated form also refuses a NaN range.
  if (!(dx * dx + dy * dy <= range * range)) return false;
  // seenHeight and seenObject stay 0: the ray aims at the ground of the point itself.
  // SeenFromFootprint sets the viewer cell for each footprint cell.
  SightRay ray;
  ray.eyeHeight = geometry.Types().GetHeight(a.cls);
  ray.seenX = x;
  ray.seenY = y;
  ray.seenLayer = layer;
  ray.range = range;
  ray.heightTolerance = heightTolerance;
  ray.viewerObject = attacker;
  ray.viewerLayer = a.layer;
  return SeenFromFootprint(geometry, ray, a.x, a.y, side, mask);
}

// ---- FindTargetCell --------------------------------------------------------------------

namespace {

struct Candidate {
  int32_t x;
  int32_t y;
  float key;
};

}  // namespace

std::optional<TargetCell> FindTargetCell(const UpdaterGeometry& geometry, uint32_t source, uint32_t target, float range,
                                         float height, bool visibleOnly, bool withSight,
                                         const VisibilityState* visibility) {
  const TimelineRecord* sv = geometry.VersionOf(source);
  const TimelineRecord* tv = geometry.VersionOf(target);
  if (!TimelineRecord::IsPresent(sv) || !TimelineRecord::IsPresent(tv)) return std::nullopt;
  const UnitPlace o = PlaceOf(*sv);
  // A unit targeting itself gets its own cell back before the visibility and carried checks.
  if (source == target) return TargetCell{o.x, o.y, o.layer};
  if (visibleOnly) {
    const uint32_t owner = static_cast<uint32_t>(unit::owner.Read(*sv));
    // A null visibility state refuses the target whenever visibleOnly is set.
    if (!visibility || !visibility->IsVisible(owner, target)) return std::nullopt;
  }
  const UnitPlace u = PlaceOf(*tv);
  if (static_cast<uint32_t>(o.layer) == unit::kCarriedLayer || static_cast<uint32_t>(u.layer) == unit::kCarriedLayer)
    return std::nullopt;

  const ObjectTypeTable& types = geometry.Types();
  uint32_t targetSide = 0;
  const std::span<const uint8_t> targetMask = types.GetDirectionalValue(u.cls, u.rotation, targetSide);
  uint32_t sourceSide = 0;
  const std::span<const uint8_t> sourceMask = types.GetDirectionalValue(o.cls, o.rotation, sourceSide);
  // Sides above the load limit are refused there; a table filled otherwise must still not
  // make the candidate list overflow.
  if (targetMask.empty() || targetSide > FootprintModel::kMaxSide) return std::nullopt;

  // The candidate list is kept between calls; one thread runs the simulation.
  static thread_local std::vector<Candidate> candidates;
  // Reserving the full capacity once means push_back never reallocates, because the list stops at
  // kMaxTargetCandidates.
  if (candidates.capacity() < kMaxTargetCandidates) candidates.reserve(kMaxTargetCandidates);
  candidates.clear();
  // The side is checked for 0 because side - 1 is unsigned and would wrap.
  const float centre = sourceSide > 0 ? static_cast<float>(sourceSide - 1) * 0.5f : 0.0f;
  const float centreX = static_cast<float>(o.x) + centre;
  const float centreY = static_cast<float>(o.y) + centre;
  const bool anyDistance = range < 1.0f;
  const float reach = range * range;
  for (uint32_t j = 0; j < targetSide; ++j) {
    for (uint32_t i = 0; i < targetSide; ++i) {
      if (!targetMask[size_t{j} * targetSide + i]) continue;
      const int32_t x = u.x + static_cast<int32_t>(i);
      const int32_t y = u.y + static_cast<int32_t>(j);
      const float dx = static_cast<float>(x) - centreX;
      const float dy = static_cast<float>(y) - centreY;
      // The key is a squared distance. A side-1 source at (0,0) and cell (3,4) give 25, which
      // passes with range 5 (reach 25).
      const float key = dx * dx + dy * dy;
      // A target in mid-step is tried in the same order: nearest first.
      if (anyDistance || key <= reach) {
        if (candidates.size() == kMaxTargetCandidates) break;
        candidates.push_back({x, y, key});
      }
    }
  }
  if (candidates.empty()) return std::nullopt;
  // A stable sort keeps ties in row-major mask order, so equal distances always resolve to the
  // same cell.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
  // Without a sight test, the nearest cell wins. The layer is always the target's.
  if (!withSight || anyDistance) return TargetCell{candidates.front().x, candidates.front().y, u.layer};

  if (sourceMask.empty()) return std::nullopt;
  SightRay ray;
  ray.viewerLayer = o.layer;
  ray.eyeHeight = types.GetHeight(o.cls);
  ray.seenLayer = u.layer;
  ray.seenHeight = types.GetHeight(u.cls);
  ray.range = range;
  ray.heightTolerance = height;
  // The target's own cells cannot block the rays, and reaching any source cell ends them
  // successfully.
  ray.seenObject = target;
  ray.viewerObject = source;
  // Candidates are tried nearest first, and the first one that any source cell sees is returned.
  for (const Candidate& c : candidates) {
    ray.seenX = c.x;
    ray.seenY = c.y;
    if (SeenFromFootprint(geometry, ray, o.x, o.y, sourceSide, sourceMask)) return TargetCell{c.x, c.y, u.layer};
  }
  return std::nullopt;
}

}  // namespace sim
