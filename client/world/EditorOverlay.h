#pragma once
// The level editor's drawing over the world: the grid of cells passable for the chosen unit
// type, and on each level the preview of what the brush would touch (the cells one
// application would paint, or the footprint a placed object or unit would take, free cells
// and blocked cells in their own sprite animations). The previews are computed without GL
// as ground squares and drawn by the ground-marker drawer.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sys/Rand15.h"
#include "world/Overlays.h"

class Camera;
class GameMap;
class InterfaceRoot;
class UnitModelSet;

namespace world {

class UnitTable;

// Sprite animations of the previews: a brush cell, a free and a blocked footprint cell.
inline constexpr uint8_t kBrushCellAnimation = 0;
inline constexpr uint8_t kFreeCellAnimation = 10;
inline constexpr uint8_t kBlockedCellAnimation = 11;
// The largest brush radius in cells.
inline constexpr float kMaxBrushRadius = 64.0f;

// The brush as the editor's settings give it, clamped to what can be painted: a radius that is
// not finite or negative is 0, above 64 it is 64; the density is held to 0..1 (not a number:
// 0); the height and slope windows that are not numbers let every cell through.
struct EditorBrush {
  bool tiles = false;    // 384
  bool heights = false;  // 386
  bool objects = false;  // 387
  bool units = false;    // 388
  bool square = false;   // 391
  float radius = 0.0f;   // 392
  float density = 1.0f;  // 395
  float highestGround = 1e30f, lowestGround = -1e30f;  // 473, 474 (world units)
  float highestSlope = 1e30f, lowestSlope = -1e30f;    // 475, 476 (slope bytes)
  int32_t objectType = 0;  // 432
  int32_t unitType = 0;    // 448
  int32_t rotation = 0;    // 472; -1: random per cell
};

EditorBrush ReadEditorBrush(InterfaceRoot& root);

// The brush's filters for one cell (x, y) of an application at (cx, cy) on `level`: inside the
// shape (circular: squared distance at most R * R), inside the stored grid on an existing
// level, ground height (height byte x height scale / 255) and slope byte (0 above level 0)
// inside their windows. The density draw is not part of it.
bool BrushKeepsCell(const GameMap& map, const EditorBrush& brush, int32_t cx, int32_t cy, int32_t level, int32_t x,
                    int32_t y);

// Whether a 15-bit draw keeps a cell at `density`: r < density x 32,768 (density 0 keeps
// nothing, 1 everything).
bool DensityKeeps(int32_t draw, float density);

// Every cell one application at (cx, cy) on `level` would visit and keep, row by row; the
// density draws come from `random`, one per cell that passed the other filters.
std::vector<std::pair<int32_t, int32_t>> BrushCells(const GameMap& map, const EditorBrush& brush, int32_t cx,
                                                    int32_t cy, int32_t level, sys::Rand15& random);

// Footprint of a placed type at a rotation: its side and mask (side x side, row by row).
struct PreviewFootprint {
  uint32_t side = 0;
  std::vector<uint8_t> mask;
};

// What the footprint preview asks of the world.
struct FootprintWorld {
  const GameMap* map = nullptr;
  const UnitTable* units = nullptr;
  // Whether the unit standing with a record blocks a footprint: detailed, owner 15 or a type
  // with flag 0x40.
  std::function<bool(uint16_t unit)> unitBlocks;
  int32_t slopeLimit = 0;  // of the movement class the cells are checked for
};

// The footprint's cells with the corner at (x, y) on `level`: with `check`, a square reaching
// outside the playable map blocks every cell; otherwise unmasked cells are skipped and a
// masked cell is blocked (animation 11) when it is not passable, a terrain object or a
// blocking unit stands on it, else free (animation 10). Cells outside the stored grid or on a
// level the map lacks are left out.
void AppendFootprintPreview(std::vector<GroundQuad>& out, const FootprintWorld& world, int32_t x, int32_t y,
                            int32_t level, const PreviewFootprint& footprint, bool check);

// The editor's overlay of one level with the cursor at (cx, cy) on `cursorLevel`: on level 0,
// with tiles or heights on, or objects on with a radius above 0, the brush cells (animation 0)
// at their ground height; with objects on and radius 0 the footprint of the object type, with
// units on and radius 0 that of the unit type, at the cursor less half the side. Footprints
// come from `footprintOf` (false: nothing drawn).
struct EditorOverlayInput {
  const EditorBrush* brush = nullptr;
  FootprintWorld world;
  int32_t cursorX = 0, cursorY = 0, cursorLevel = 0;
  bool cursorShown = false;
  std::function<bool(bool object, int32_t type, int32_t rotation, PreviewFootprint& out)> footprintOf;
};
std::vector<GroundQuad> ComputeEditorOverlay(const EditorOverlayInput& in, uint32_t level, sys::Rand15& random);

// Draws a level's overlay squares (the ground-marker drawer: depth test off, texture matrix).
void DrawEditorLevelOverlay(const std::vector<GroundQuad>& cells, const InterfaceRoot& root, uint32_t level,
                            uint32_t nowMs);

// The editor's grid: polygon offset -2, -2, then the map's passability grid for the slope
// limit of the chosen unit type's movement class.
void DrawEditorGrid(GameMap& map, Camera& camera, int32_t slopeLimit);

}  // namespace world
