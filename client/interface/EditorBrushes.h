// The level editor's brush: one application at the cursor cell paints ground tiles, the
// second tile layer and heights, and places or erases terrain objects and units, as the
// editor settings say; the right button samples the cell back into those settings. The core
// works on a map, a unit table and the unit types without the interface (the fuzzer and the
// benchmark drive it directly); the root's functions read the settings and the cursor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/Rand15.h"

class GameMap;
class InterfaceRoot;
struct ObjectTypeTable;
namespace world {
class UnitTable;
}

namespace editor {

// The unit selector's "none" entry, with which the unit brush erases. Type 0 is a real unit
// type wherever the class file defines it (the demo's first rifleman), so the eraser takes an
// id that no type has.
inline constexpr int32_t kUnitEraser = -1;

// Whether the unit brush erases with `unitType`: the eraser, or type 0 when the unit types
// define no type 0 (it then stands for "none", as a skin that never chose a unit leaves it).
bool UnitBrushErases(int32_t unitType, const ObjectTypeTable* types);

// The editor settings, read once per application, each within its range.
struct BrushSettings {
  bool tiles = false;        // 384
  bool secondLayer = false;  // 385
  bool heights = false;      // 386
  bool objects = false;      // 387
  bool units = false;        // 388
  bool drag = false;         // 390
  bool square = false;       // 391
  float radius = 0.0f;       // 392: 0..64 (not finite or negative: 0)
  float centreStrength = 0.0f;  // 393: 0..1
  float rimStrength = 0.0f;     // 394: 0..1
  float density = 1.0f;         // 395: 0..1
  int32_t heightValue = 0;      // 396: 0..255
  bool clone = false;           // 408
  int32_t cloneX = 0, cloneY = 0;    // 409, 410
  int32_t anchorX = 0, anchorY = 0;  // 411, 412
  bool mirrorColumns = false, mirrorRows = false;  // 413, 414
  int32_t tile = 0;         // 416: outside 0..15 paints no tiles
  int32_t objectType = 0;   // 432: 0 erases
  int32_t unitType = kUnitEraser;  // 448: see UnitBrushErases
  int32_t rotation = 0;     // 472: -1 random; outside -1..7 places nothing
  float highestGround = 0.0f, lowestGround = 0.0f;  // 473, 474 (not finite: no bound)
  float highestSlope = 0.0f, lowestSlope = 0.0f;    // 475, 476 (not finite: no bound)
  int32_t health = -1, energy = -1, armor = -1, ammo = -1, status = 0;  // 397-401
  int32_t owner = 0;        // 328
  bool fogPreview = false;  // 251
};

// Every value within its range: radius 0..64 (not finite or negative: 0), strengths and
// density 0..1 (not finite: 0), height value 0..255.
BrushSettings Sanitised(BrushSettings s);
BrushSettings ReadBrushSettings(InterfaceRoot& root);

// What a brush edits. `types` (the unit types) may be null (no units placed); `units` may be null.
struct BrushWorld {
  GameMap& map;
  world::UnitTable* units = nullptr;
  const ObjectTypeTable* types = nullptr;
};

// What one application changed.
struct BrushResult {
  uint32_t tilesPainted = 0;
  uint32_t heightsPainted = 0;
  uint32_t objectsAdded = 0;
  uint32_t objectsRemoved = 0;
  uint32_t unitsPlaced = 0;
  uint32_t unitsRemoved = 0;
  // The unit brush met a cell with a unit type chosen while its owner is not in the game:
  // nothing is placed for such an owner (the engine would drop the unit).
  bool ownerNotInGame = false;
};

// Whether units of `owner` can be placed: a player the unit table has (one below the last
// player in the game); the engine drops units of any other owner.
bool OwnerInGame(const world::UnitTable& units, int32_t owner);

// The editor's line for a unit brush that placed nothing because its owner is not in the game.
std::string OwnerNotInGameMessage(int32_t owner);

// Whether a cell passes the brush's steps 1-4 (shape, grid, ground height, slope) around the
// centre (cx, cy) on level L; the preview and the brush share it.
bool BrushKeepsCell(const GameMap& map, const BrushSettings& s, int32_t cx, int32_t cy, int32_t level, int32_t x,
                    int32_t y);

// One application at (cx, cy, level) with the settings sanitised; draws come from `draws`
// (density, random rotations).
// Objects added enter the object tree at once and placed units the unit tree; the map's
// objects are settled, the unit tree rebuilt and the fog refreshed once at the end.
BrushResult PaintTerrain(BrushWorld& world, const BrushSettings& s, int32_t cx, int32_t cy, int32_t level,
                         sys::Rand15& draws);

// The four edits. Remove object: never the sentinel. Add object: a known type with a model,
// rotation 0..7, below 0xFFFE objects and not left of / above the margins. Place unit: a
// known type, owner a player of the table, a free slot from 2P + 2; the unit enters the unit
// tree. Remove unit: only unit slots that are present.
bool RemoveTerrainObject(GameMap& map, size_t index);
bool AddTerrainObject(GameMap& map, int32_t column, int32_t row, int32_t level, int32_t rotation, int32_t type);
bool PlaceUnit(world::UnitTable& units, const ObjectTypeTable& types, const BrushSettings& s, int32_t type,
               int32_t column, int32_t row, int32_t level, int32_t rotation);
bool RemoveUnit(world::UnitTable& units, uint32_t id);

// After units changed: the unit tree rebuilt; the fog grid cleared (preview off) or refilled,
// and uploaded when a GL context is current.
void RefreshUnits(world::UnitTable& units, bool fogPreview, bool upload);

}  // namespace editor

// The root's editor operations (nothing outside the level editor or without a world).
// One application at the hovered cell.
void EditorPaintTerrain(InterfaceRoot& root);
// The right button: the hovered cell's tile, height, object type and unit into the settings.
void EditorSampleAtCursor(InterfaceRoot& root);
// Per mouse move: repeats the running stroke's tool while its button is held and 390 is on;
// a released button ends its stroke.
void EditorDragUpdate(InterfaceRoot& root);
// The setting that holds the line saying why the unit brush placed nothing (empty when it
// last placed or erased without such a refusal).
inline constexpr uint16_t kEditorUnitMessage = 484;
// Ends the left-button stroke; when it changed the ground or its objects, asks for the
// minimap's terrain picture again (setting 252).
void EditorEndLeftStroke(InterfaceRoot& root);
