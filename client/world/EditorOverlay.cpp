// The level editor's grid and level overlays: the brush's cell filters, the previews as
// ground squares, and their drawing.
#include "world/EditorOverlay.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "interface/EditorBrushes.h"
#include "interface/InterfaceRoot.h"
#include "interface/Setting.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace world {
namespace {

// Reads setting n as a float and returns the caller's fallback when the root has no setting at
// that index; ReadEditorBrush passes ±1e30 for the window bounds so that a missing setting leaves
// that side open.
float FloatSetting(InterfaceRoot& root, size_t n, float fallback) {
  const Setting* s = root.SettingAt(n);
  return s ? s->GetFloat() : fallback;
}
// A missing setting reads as 0, so the object type, unit type and rotation default to 0.
int32_t IntSetting(InterfaceRoot& root, size_t n) {
  const Setting* s = root.SettingAt(n);
  return s ? s->GetInt() : 0;
}
// A window bound that is not a number lets everything through on its side.
float Bound(float value, float open) { return std::isnan(value) ? open : value; }

}  // namespace

// Builds a fresh brush from the root's settings on every call, and guards every float so that
// later code never sees a NaN or infinite radius, density or bound.
EditorBrush ReadEditorBrush(InterfaceRoot& root) {
  EditorBrush b;
  b.tiles = root.SettingBool(384);
  b.heights = root.SettingBool(386);
  b.objects = root.SettingBool(387);
  b.units = root.SettingBool(388);
  b.square = root.SettingBool(391);
  const float radius = FloatSetting(root, 392, 0.0f);
  // The isfinite test also rejects NaN. For example, 2.5 stays 2.5, 100 becomes kMaxBrushRadius
  // (64), and -3, +inf or NaN become 0.
  b.radius = std::isfinite(radius) && radius > 0.0f ? std::min(radius, kMaxBrushRadius) : 0.0f;
  const float density = FloatSetting(root, 395, 0.0f);
  // NaN is caught before std::clamp, because clamping NaN would leave it NaN. For example, 1.5
  // becomes 1 and -0.2 becomes 0.
  b.density = std::isnan(density) ? 0.0f : std::clamp(density, 0.0f, 1.0f);
  // The fallback and the open value are the same, so a missing setting and a NaN setting both
  // leave that side of the window open.
  b.highestGround = Bound(FloatSetting(root, 473, 1e30f), 1e30f);
  b.lowestGround = Bound(FloatSetting(root, 474, -1e30f), -1e30f);
  b.highestSlope = Bound(FloatSetting(root, 475, 1e30f), 1e30f);
  b.lowestSlope = Bound(FloatSetting(root, 476, -1e30f), -1e30f);
  b.objectType = IntSetting(root, 432);
  b.unitType = IntSetting(root, 448);
  // The rotation is stored as read; ComputeEditorOverlay maps values outside 0..7 to 0.
  b.rotation = IntSetting(root, 472);
  return b;
}

bool BrushKeepsCell(const GameMap& map, const EditorBrush& brush, int32_t cx, int32_t cy, int32_t level, int32_t x,
                    int32_t y) {
  // The painting brush's own filter, so the preview shows exactly the cells it would paint.
  editor::BrushSettings s;
  s.square = brush.square;
  s.radius = brush.radius;
  s.highestGround = brush.highestGround;
  s.lowestGround = brush.lowestGround;
  s.highestSlope = brush.highestSlope;
  s.lowestSlope = brush.lowestSlope;
  // Density and the paint flags are not passed on, so BrushCells applies the density draw
  // separately, after this filter.
  return editor::BrushKeepsCell(map, s, cx, cy, level, x, y);
}

bool DensityKeeps(int32_t draw, float density) {
  return static_cast<double>(draw) < static_cast<double>(density) * 32768.0;
}

std::vector<std::pair<int32_t, int32_t>> BrushCells(const GameMap& map, const EditorBrush& brush, int32_t cx,
                                                    int32_t cy, int32_t level, sys::Rand15& random) {
  std::vector<std::pair<int32_t, int32_t>> cells;
  // The radius is clamped again so that a hand-built brush cannot exceed 64. Radius 2.3 gives
  // reach 3, a 7 x 7 square of 49 candidate cells; radius 0 gives only the centre cell.
  const int32_t reach = static_cast<int32_t>(std::ceil(std::clamp(brush.radius, 0.0f, kMaxBrushRadius)));
  // The loop runs in 64-bit so that cy ± reach cannot overflow near the int32 limits; positions
  // beyond int32 are skipped on the next line.
  for (int64_t y = int64_t{cy} - reach; y <= int64_t{cy} + reach; ++y) {
    for (int64_t x = int64_t{cx} - reach; x <= int64_t{cx} + reach; ++x) {
      if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
      const int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
      if (!BrushKeepsCell(map, brush, cx, cy, level, px, py)) continue;
      // The draw is taken only after the shape and window filter passes. Because cells are visited
      // row by row, reordering the filters or the loops changes which cells a given random state
      // keeps.
      if (!DensityKeeps(random.Next(), brush.density)) continue;
      cells.emplace_back(px, py);
    }
  }
  return cells;
}

void AppendFootprintPreview(std::vector<GroundQuad>& out, const FootprintWorld& world, int32_t x, int32_t y,
                            int32_t level, const PreviewFootprint& footprint, bool check) {
  // Without a map, with side 0, or with a mask shorter than side x side, nothing is appended; this
  // keeps the mask index below in range.
  if (!world.map || footprint.side == 0 || footprint.mask.size() < size_t{footprint.side} * footprint.side) return;
  const GameMap& map = *world.map;
  // Levels above 255 are refused because GroundQuad::level is stored as a byte.
  if (level < 0 || static_cast<uint32_t>(level) >= map.LevelCount() || level > 255) return;
  const int64_t side = footprint.side;
  // This is computed once, in 64-bit, against the playable width and height. For example, x = -1
  // or x + side = Width() + 1 marks the whole square as outside.
  const bool outside = x < 0 || y < 0 || int64_t{x} + side > map.Width() || int64_t{y} + side > map.Height();
  for (int64_t row = 0; row < side; ++row) {
    for (int64_t column = 0; column < side; ++column) {
      const int64_t cx64 = x + column, cy64 = y + row;
      if (cx64 > INT32_MAX || cy64 > INT32_MAX) continue;
      const int32_t cx = static_cast<int32_t>(cx64), cy = static_cast<int32_t>(cy64);
      bool blocked = false;
      // When the square is outside, the mask is not consulted, so every one of the side x side
      // cells, unmasked ones included, is emitted as blocked.
      if (check && outside) {
        blocked = true;
      } else {
        if (footprint.mask[static_cast<size_t>(row * side + column)] == 0) continue;
        if (check) {
          // A cell is blocked when it is not passable for the slope limit or FindObjectAt returns
          // a nonzero object index. Without `check`, every masked cell is free.
          blocked = !map.grid.IsPassableAt(cx, cy, level, false, world.slopeLimit) ||
                    map.FindObjectAt(cx, cy, level, 0xFF) != 0;
          if (!blocked && world.units) {
            const uint16_t unit = world.units->FindUnitAtPoint(cx, cy, level);
            // When unitBlocks is empty, any unit that is found blocks the cell.
            blocked = unit != 0 && (!world.unitBlocks || world.unitBlocks(unit));
          }
        }
      }
      // Cells off the stored grid are dropped whatever their blocked state.
      if (map.StoredIndex(cx, cy) < 0) continue;
      GroundQuad q;
      q.animation = blocked ? kBlockedCellAnimation : kFreeCellAnimation;
      q.level = static_cast<uint8_t>(level);
      // The +0.5 puts the square at the centre of the cell; map y becomes world z.
      q.x = static_cast<float>(cx) + 0.5f;
      q.z = static_cast<float>(cy) + 0.5f;
      q.height = map.grid.GetHeightAt(cx, cy, level);
      q.side = 1.0f;
      out.push_back(q);
    }
  }
}

// This is called per level. Brush cells appear only on level 0 when the cursor is there, and a
// negative cursorLevel counts as 0 for them. Footprints need radius 0, a cursorLevel of 0 or more
// equal to `level`, and a footprintOf callback.
std::vector<GroundQuad> ComputeEditorOverlay(const EditorOverlayInput& in, uint32_t level, sys::Rand15& random) {
  std::vector<GroundQuad> cells;
  if (!in.brush || !in.world.map || !in.cursorShown) return cells;
  const EditorBrush& brush = *in.brush;
  const GameMap& map = *in.world.map;
  if (level == 0 && static_cast<uint32_t>(std::max(in.cursorLevel, 0)) == level &&
      (brush.tiles || brush.heights || (brush.objects && brush.radius > 0.0f))) {
    // BrushCells consumes draws from `random`, so the kept cells depend on the generator's state
    // at each call.
    for (const auto& [x, y] : BrushCells(map, brush, in.cursorX, in.cursorY, 0, random)) {
      GroundQuad q;
      q.animation = kBrushCellAnimation;
      q.x = static_cast<float>(x) + 0.5f;
      q.z = static_cast<float>(y) + 0.5f;
      q.height = map.grid.GetHeightAt(x, y, 0);
      cells.push_back(q);
    }
  }
  // A positive radius means area painting, so no footprint is shown; an empty footprintOf also
  // ends the computation here.
  if (brush.radius > 0.0f || in.cursorLevel < 0 || static_cast<uint32_t>(in.cursorLevel) != level ||
      !in.footprintOf) {
    return cells;
  }
  // A random rotation previews the unturned footprint.
  const int32_t rotation = brush.rotation >= 0 && brush.rotation <= 7 ? brush.rotation : 0;
  // The object footprint comes first, then the unit footprint; both can be appended to the same
  // list.
  for (const bool object : {true, false}) {
    if (object ? !brush.objects : !brush.units) continue;
    PreviewFootprint footprint;
    if (!in.footprintOf(object, object ? brush.objectType : brush.unitType, rotation, footprint)) continue;
    if (footprint.side == 0) continue;
    // This centres the footprint on the cursor. Side 3 gives k 1 (the cursor is the middle cell);
    // side 4 also gives k 1, so the cursor is the second cell of each row. The side - 1 cannot
    // wrap, because side 0 is skipped above.
    const int32_t k = static_cast<int32_t>((footprint.side - 1) / 2);
    AppendFootprintPreview(cells, in.world, in.cursorX - k, in.cursorY - k, in.cursorLevel, footprint, true);
  }
  return cells;
}

void DrawEditorLevelOverlay(const std::vector<GroundQuad>& cells, const InterfaceRoot& root, uint32_t level,
                            uint32_t nowMs) {
  // An empty list draws nothing; otherwise the squares are copied into a scene as its markers.
  if (cells.empty()) return;
  OverlayScene scene;
  scene.markers = cells;
  DrawGroundMarkers(scene, root, level, nowMs);
}

void DrawEditorGrid(GameMap& map, Camera& camera, int32_t slopeLimit) {
  // The attribute pushes keep the polygon offset, depth mask and vertex array state from leaking
  // into later drawing.
  glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT |
               GL_TEXTURE_BIT | GL_LIGHTING_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // The negative offset pulls the grid toward the viewer so it wins the depth test against the
  // coplanar ground.
  glPolygonOffset(-2.0f, -2.0f);
  // Depth writes are off so that the grid does not hide anything drawn after it.
  glDepthMask(GL_FALSE);
  map.DrawPassabilityGrid(camera, false, slopeLimit);
  glPopClientAttrib();
  glPopAttrib();
  // After the pop, depth writes are left on whatever their state before the call.
  glDepthMask(GL_TRUE);
}

}  // namespace world
