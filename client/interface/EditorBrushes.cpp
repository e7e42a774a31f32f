// The level editor's brush, its four edits and the root's mouse operations.
#include "interface/EditorBrushes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "interface/EditorSelectors.h"
#include "interface/InterfaceRoot.h"
#include "session/LevelEditorState.h"
#include "world/ClientTrees.h"
#include "world/GameMap.h"
#include "sim/ObjectTypeTable.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace editor {
namespace {

// Radius cap applied by Sanitised; PaintTerrain scans ceil(radius) cells each way, so one
// application covers at most a 129 by 129 square of cells.
constexpr float kMaxRadius = 64.0f;

// A missing setting reads as 0, so every brush field gets a value and the struct's own defaults
// never survive ReadBrushSettings.
float Float(InterfaceRoot& root, uint16_t n) {
  const Setting* s = root.SettingAt(n);
  return s ? s->GetFloat() : 0.0f;
}
int32_t Int(InterfaceRoot& root, uint16_t n) {
  const Setting* s = root.SettingAt(n);
  return s ? s->GetInt() : 0;
}
// The finite test comes first because clamping NaN would keep NaN; so 1.5 gives 1, -0.2 gives 0
// and NaN gives 0.
float Fraction(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Stored-grid offset of a cell (margins included), or -1 outside it.
int64_t Offset(const GameMap& map, int32_t x, int32_t y) {
  // The sum is taken in 64 bits and then cast to unsigned, so a cell left of the margin wraps to a
  // huge value and fails the one upper-bound test; for example x = -5 with BorderX 3 gives -2,
  // which wraps and returns -1.
  const auto column = static_cast<uint32_t>(static_cast<int64_t>(x) + map.BorderX());
  const auto row = static_cast<uint32_t>(static_cast<int64_t>(y) + map.BorderY());
  if (column >= map.PaddedWidth() || row >= map.PaddedHeight()) return -1;
  // Row-major offset: with PaddedWidth 100, row 2 and column 7 give 207.
  const int64_t offset = static_cast<int64_t>(row) * map.PaddedWidth() + column;
  // Each layer's size is checked as well, so callers can index all three layers at any offset this
  // returns.
  if (static_cast<size_t>(offset) >= map.grid.nibbleLayer.size() || static_cast<size_t>(offset) >= map.grid.heightLayer.size() ||
      static_cast<size_t>(offset) >= map.grid.limitLayer.size())
    return -1;
  return offset;
}

bool InStoredGrid(const GameMap& map, int32_t x, int32_t y, int32_t level) {
  return level >= 0 && static_cast<uint32_t>(level) < map.LevelCount() && Offset(map, x, y) >= 0;
}

// Off the grid this returns 0xFF, which no low nibble (0..15) equals, so BlockOf counts such a
// neighbour as a different tile.
uint8_t Ground(const GameMap& map, int32_t x, int32_t y) {
  const int64_t o = Offset(map, x, y);
  return o < 0 ? 0xFF : static_cast<uint8_t>(map.grid.nibbleLayer[static_cast<size_t>(o)] & 0x0F);
}

// The cell and its eight neighbours have ground tile `tile` (a neighbour off the grid differs).
bool BlockOf(const GameMap& map, int32_t x, int32_t y, int32_t tile) {
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx)
      if (Ground(map, x + dx, y + dy) != tile) return false;
  return true;
}

// The cell must be in the stored grid, since the offset is used unchecked; PaintTerrain only calls
// this after BrushKeepsCell has passed.
void PaintTile(GameMap& map, const BrushSettings& s, int32_t x, int32_t y, int32_t tile, int32_t cloneSecond) {
  const int64_t o = Offset(map, x, y);
  // The old second-layer nibble is read before any write, so the ground branch compares against
  // what was there before painting.
  const uint8_t second = static_cast<uint8_t>(map.grid.nibbleLayer[static_cast<size_t>(o)] >> 4);
  // Clone copies both nibbles exactly as they were found at the source cell.
  if (cloneSecond >= 0) {
    NibbleGrid::SetLowNibble(map.grid, x, y, static_cast<uint8_t>(tile));
    NibbleGrid::SetHighNibble(map.grid, x, y, static_cast<uint8_t>(cloneSecond));
  } else if (s.secondLayer) {
    // When the whole 3 by 3 block already has this ground tile, the second layer would add
    // nothing, so it is cleared to 0 instead of set.
    NibbleGrid::SetHighNibble(map.grid, x, y, BlockOf(map, x, y, tile) ? 0 : static_cast<uint8_t>(tile));
  } else {
    NibbleGrid::SetLowNibble(map.grid, x, y, static_cast<uint8_t>(tile));
    // BlockOf runs after the low nibble is written, so the centre counts with its new tile;
    // painting over a full block of the second layer's tile clears that layer.
    if (second == tile && BlockOf(map, x, y, tile)) NibbleGrid::SetHighNibble(map.grid, x, y, 0);
  }
}

}  // namespace

BrushSettings Sanitised(BrushSettings s) {
  // A NaN radius fails the > 0 test and becomes 0; 100 becomes 64 and -3 becomes 0.
  s.radius = std::isfinite(s.radius) && s.radius > 0.0f ? std::min(s.radius, kMaxRadius) : 0.0f;
  s.centreStrength = Fraction(s.centreStrength);
  s.rimStrength = Fraction(s.rimStrength);
  s.density = Fraction(s.density);
  s.heightValue = std::clamp(s.heightValue, 0, 255);
  return s;
}

BrushSettings ReadBrushSettings(InterfaceRoot& root) {
  BrushSettings s;
  s.tiles = root.SettingBool(384);
  s.secondLayer = root.SettingBool(385);
  s.heights = root.SettingBool(386);
  s.objects = root.SettingBool(387);
  s.units = root.SettingBool(388);
  s.drag = root.SettingBool(390);
  s.square = root.SettingBool(391);
  s.radius = Float(root, 392);
  s.centreStrength = Float(root, 393);
  s.rimStrength = Float(root, 394);
  s.density = Float(root, 395);
  s.heightValue = Int(root, 396);
  s.clone = root.SettingBool(408);
  s.cloneX = Int(root, 409);
  s.cloneY = Int(root, 410);
  s.anchorX = Int(root, 411);
  s.anchorY = Int(root, 412);
  s.mirrorColumns = root.SettingBool(413);
  s.mirrorRows = root.SettingBool(414);
  s.tile = Int(root, 416);
  s.objectType = Int(root, 432);
  s.unitType = Int(root, 448);
  s.rotation = Int(root, 472);
  s.highestGround = Float(root, 473);
  s.lowestGround = Float(root, 474);
  s.highestSlope = Float(root, 475);
  s.lowestSlope = Float(root, 476);
  s.health = Int(root, 397);
  s.energy = Int(root, 398);
  s.armor = Int(root, 399);
  s.ammo = Int(root, 400);
  s.status = Int(root, 401);
  s.owner = Int(root, 328);
  s.fogPreview = root.SettingBool(251);
  return Sanitised(s);
}

// Tests run cheapest first, and the grid test comes before any layer is read, so the height and
// slope reads stay inside the grid.
bool BrushKeepsCell(const GameMap& map, const BrushSettings& s, int32_t cx, int32_t cy, int32_t level, int32_t x,
                    int32_t y) {
  const double dx = static_cast<double>(x) - cx, dy = static_cast<double>(y) - cy;
  // Compared in double, so large coordinates cannot overflow. With radius 2 around (0,0), cell
  // (1,1) has 2 <= 4 and is kept, while (2,1) has 5 > 4 and is dropped; a square brush skips this
  // and keeps the whole square.
  if (!s.square && dx * dx + dy * dy > static_cast<double>(s.radius) * s.radius) return false;
  if (!InStoredGrid(map, x, y, level)) return false;
  const float ground = map.grid.GroundHeight(x, y);
  // Written as !(bound <= value), so a NaN height fails any finite bound, while a non-finite bound
  // turns its test off.
  if (std::isfinite(s.lowestGround) && !(s.lowestGround <= ground)) return false;
  if (std::isfinite(s.highestGround) && !(ground <= s.highestGround)) return false;
  // Only level 0 reads the stored slope; upper levels count as slope 0 against the slope bounds.
  const float slope =
      level == 0 ? static_cast<float>(map.grid.limitLayer[static_cast<size_t>(Offset(map, x, y))]) : 0.0f;
  if (std::isfinite(s.lowestSlope) && !(s.lowestSlope <= slope)) return false;
  if (std::isfinite(s.highestSlope) && !(slope <= s.highestSlope)) return false;
  return true;
}

bool RemoveTerrainObject(GameMap& map, size_t index) { return map.RemoveObject(index); }

bool AddTerrainObject(GameMap& map, int32_t column, int32_t row, int32_t level, int32_t rotation, int32_t type) {
  // Type 0 is refused here because the brush uses object type 0 to erase; a type must also fit the
  // byte field and have a model.
  if (type <= 0 || static_cast<size_t>(type) >= map.objectTypes.size() || type > 255 ||
      !map.objectTypes[static_cast<size_t>(type)].HasModel())
    return false;
  if (rotation < 0 || rotation > 7 || level < 0 || static_cast<uint32_t>(level) >= map.LevelCount()) return false;
  // Columns and rows may reach into the left and top margins (down to minus the border) and must
  // fit the 16-bit fields.
  if (column < -map.BorderX() || row < -map.BorderY() || column > INT16_MAX || row > INT16_MAX) return false;
  GameMapObject o;
  o.x = static_cast<int16_t>(column);
  o.y = static_cast<int16_t>(row);
  o.level = static_cast<int16_t>(level);
  o.rotation = static_cast<uint8_t>(rotation);
  o.type = static_cast<uint8_t>(type);
  return map.AppendObject(o);
}

bool UnitBrushErases(int32_t unitType, const ObjectTypeTable* types) {
  // Any negative id erases, kUnitEraser included; type 0 erases only when there is no type table
  // or it has no type 0.
  return unitType < 0 || (unitType == 0 && (!types || !types->Find(0)));
}

bool OwnerInGame(const world::UnitTable& units, int32_t owner) {
  return owner >= 0 && static_cast<uint32_t>(owner) < units.PlayerCount();
}

std::string OwnerNotInGameMessage(int32_t owner) {
  // For example owner 3 gives "No unit placed: player 3 was not in the game when the level
  // opened."
  const std::string player = "player " + std::to_string(owner);
  // Short enough for the line beside an open level settings panel.
  if (owner < 0 || owner >= 15) return "No unit placed: there is no " + player + ".\n";
  // The unit table keeps the players the level was opened with, whatever "In the game" has
  // been set to since.
  return "No unit placed: " + player + " was not in the game when the level opened.\n";
}

bool PlaceUnit(world::UnitTable& units, const ObjectTypeTable& types, const BrushSettings& s, int32_t type,
               int32_t column, int32_t row, int32_t level, int32_t rotation) {
  // A negative type is never looked up and fails as an unknown type.
  const ObjectType* t = type >= 0 ? types.Find(static_cast<uint32_t>(type)) : nullptr;
  if (!t || rotation < 0 || rotation > 7 || column < 0 || row < 0 || column > 0xFFFF || row > 0xFFFF || level < 0 ||
      level >= static_cast<int32_t>(world::kCarriedLevel))
    return false;
  if (!OwnerInGame(units, s.owner)) return false;
  // Linear scan for the first slot that is not present, starting at FirstUnitSlot; a full table
  // places nothing.
  uint32_t slot = units.FirstUnitSlot();
  while (slot < world::UnitTable::kSlots && units.Record(static_cast<uint16_t>(slot)).present) ++slot;
  if (slot >= world::UnitTable::kSlots) return false;
  // -1 or above the type's maximum takes the maximum.
  const auto value = [](int32_t v, int32_t maximum) {
    maximum = std::max(maximum, 0);
    return v < 0 || v > maximum ? maximum : v;
  };
  world::UnitRecord r;
  r.x = static_cast<uint16_t>(column);
  r.y = static_cast<uint16_t>(row);
  r.present = true;
  r.detailed = true;
  r.type = static_cast<uint16_t>(type);
  r.level = static_cast<uint8_t>(level);
  r.rotation = static_cast<uint8_t>(rotation);
  r.startRotation = r.rotation;
  r.owner = static_cast<uint8_t>(s.owner);
  r.secondPlayer = 0xFF;
  r.health = static_cast<uint16_t>(value(s.health, t->maxHp));
  r.energy = static_cast<uint16_t>(value(s.energy, t->maxEnergy));
  r.status = static_cast<uint16_t>(std::clamp(s.status, 0, 0xFFFF));
  // Armor and ammo maxima are capped at 255 because the record fields are single bytes.
  r.armor = static_cast<uint8_t>(value(s.armor, std::min<int32_t>(t->maxArmor, 255)));
  r.ammo = static_cast<uint8_t>(value(s.ammo, std::min<int32_t>(t->maxAmmo, 255)));
  r.speedStep = 2;
  r.motion.state = world::kActionIdle;
  units.PlaceRecord(static_cast<uint16_t>(slot), r);
  // The unit joins the tree at once, so later cells of the same application see it in their
  // free-square test.
  units.InsertIntoTree(static_cast<uint16_t>(slot));
  return true;
}

bool RemoveUnit(world::UnitTable& units, uint32_t id) {
  // Player slots below FirstUnitSlot are refused; each removal rebuilds the whole unit tree.
  if (id < units.FirstUnitSlot() || id >= world::UnitTable::kSlots) return false;
  world::UnitRecord& r = units.Record(static_cast<uint16_t>(id));
  if (!r.present) return false;
  r.present = false;
  units.RebuildTree();
  return true;
}

void RefreshUnits(world::UnitTable& units, bool fogPreview, bool upload) {
  units.RebuildTree();
  units.ShowSightPreview(fogPreview);
  if (upload) units.UploadGridTexture();
}

BrushResult PaintTerrain(BrushWorld& world, const BrushSettings& given, int32_t cx, int32_t cy, int32_t level,
                         sys::Rand15& draws) {
  // Settings are sanitised again here, so a caller that builds BrushSettings directly gets the
  // same ranges as ReadBrushSettings.
  const BrushSettings s = Sanitised(given);
  BrushResult result;
  GameMap& map = world.map;
  if (level < 0 || static_cast<uint32_t>(level) >= map.LevelCount()) return result;
  // Radius 2.5 gives reach 3, a 7 by 7 scan that the shape test then trims.
  const auto reach = static_cast<int32_t>(std::ceil(s.radius));
  // A draw below density × 32768 keeps the cell: density 0.5 keeps draws below 16384, and density
  // 0 keeps none.
  const double densityLimit = static_cast<double>(s.density) * 32768.0;
  const bool tileInRange = s.tile >= 0 && s.tile <= 15;
  const bool rotationInRange = s.rotation >= -1 && s.rotation <= 7;
  bool objectsChanged = false;
  bool unitsChanged = false;
  // The loop runs in 64 bits so cx ± reach cannot overflow near the int32 limits.
  for (int64_t y = int64_t{cy} - reach; y <= int64_t{cy} + reach; ++y) {
    for (int64_t x = int64_t{cx} - reach; x <= int64_t{cx} + reach; ++x) {
      // Cells beyond half the int32 range are skipped, so later int32 sums such as x0 + n - 1 stay
      // in range.
      if (x < INT32_MIN / 2 || x > INT32_MAX / 2 || y < INT32_MIN / 2 || y > INT32_MAX / 2) continue;
      const auto xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
      if (!BrushKeepsCell(map, s, cx, cy, level, xi, yi)) continue;
      // One draw is taken per cell that passed BrushKeepsCell, and a random rotation takes a
      // second one, even when nothing is then placed; the sequence of draws depends on this order.
      if (!(draws.Next() < densityLimit)) continue;
      const int32_t rotation = s.rotation == -1 ? draws.Next() % 8 : s.rotation;

      int32_t tile = s.tile, cloneSecond = -1, heightValue = s.heightValue;
      if (s.clone) {
        // Source = (cell - anchor), negated for a mirrored axis, plus the clone origin; with
        // anchor (10,10), clone (40,5) and cell (12,11) mirrored in columns, the source is (38,6).
        const int64_t sx = (x - s.anchorX) * (s.mirrorColumns ? -1 : 1) + s.cloneX;
        const int64_t sy = (y - s.anchorY) * (s.mirrorRows ? -1 : 1) + s.cloneY;
        if (sx >= INT32_MIN && sx <= INT32_MAX && sy >= INT32_MIN && sy <= INT32_MAX && map.LevelCount() > 0) {
          const int64_t o = Offset(map, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
          // A source outside the stored grid leaves the tile and height from the settings, with no
          // second layer.
          if (o >= 0) {
            const uint8_t nibbles = map.grid.nibbleLayer[static_cast<size_t>(o)];
            tile = nibbles & 0x0F;
            cloneSecond = nibbles >> 4;
            heightValue = map.grid.heightLayer[static_cast<size_t>(o)];
          }
        }
      }
      // Tiles are painted only on level 0; a cloned cell carries its own tile, so it paints even
      // when the tile setting is out of range.
      if (s.tiles && level == 0 && tile >= 0 && tile <= 15 && (tileInRange || cloneSecond >= 0)) {
        PaintTile(map, s, xi, yi, tile, cloneSecond);
        ++result.tilesPainted;
      }
      if (s.heights && level == 0) {
        // The weight falls linearly from 1 at the centre to 0 at the radius. With radius 4 and d =
        // 2, w is 0.5; with centre strength 1 and rim strength 0, a is 0.5, so height 100 painted
        // towards 200 becomes 150.
        const double d = std::sqrt(static_cast<double>((x - cx) * (x - cx) + (y - cy) * (y - cy)));
        // The max with 1 avoids dividing by zero at radius 0, where only the centre cell (d = 0, w
        // = 1) is reached.
        const double w = std::clamp(1.0 - d / std::max<double>(s.radius, 1.0), 0.0, 1.0);
        const double a = (1.0 - w) * s.rimStrength + w * s.centreStrength;
        uint8_t& height = map.grid.heightLayer[static_cast<size_t>(Offset(map, xi, yi))];
        // Adding 0.5 and truncating rounds halves up, since both terms are non-negative.
        const double painted = std::trunc((1.0 - a) * height + a * heightValue + 0.5);
        height = static_cast<uint8_t>(std::clamp(painted, 0.0, 255.0));
        ++result.heightsPainted;
      }
      // A rotation outside -1..7 stops erasing as well as placing.
      if (s.objects && rotationInRange) {
        if (s.objectType == 0) {
          // A result of 0 means no object was found; slot 0 is the sentinel, which is never
          // removed.
          const uint16_t found = map.FindObjectAt(xi, yi, level, 0xFF);
          if (found != 0 && RemoveTerrainObject(map, found)) {
            ++result.objectsRemoved;
            objectsChanged = true;
          }
        } else if (s.objectType > 0 && static_cast<size_t>(s.objectType) < map.objectTypes.size() &&
                   map.objectTypes[static_cast<size_t>(s.objectType)].HasModel()) {
          const FootprintModel& model = map.objectTypes[static_cast<size_t>(s.objectType)].footprint;
          const int32_t side = model.side;
          // The footprint is centred on the cell: a side of 3 gives k = 1, with the top-left
          // corner at (x - 1, y - 1).
          const int32_t k = (side - 1) / 2;
          const std::span<const uint8_t> mask = model.Mask(static_cast<uint32_t>(rotation));
          const bool freeOfUnits =
              !world.units || world.units->Tree().IsSquareFree(xi - k, yi - k, side, level, mask);
          if (map.ObjectTree().IsSquareFree(xi - k, yi - k, side, level, mask) && freeOfUnits &&
              AddTerrainObject(map, xi - k, yi - k, level, rotation, s.objectType)) {
            ++result.objectsAdded;
            objectsChanged = true;
          }
        }
      }
      if (s.units && rotationInRange && world.units) {
        world::UnitTable& units = *world.units;
        if (UnitBrushErases(s.unitType, world.types)) {
          const uint16_t found = units.FindUnitAtPoint(xi, yi, level);
          if (found != 0 && RemoveUnit(units, found)) {
            ++result.unitsRemoved;
            unitsChanged = true;
          }
        } else if (world.types && s.unitType >= 0 && world.types->Find(static_cast<uint32_t>(s.unitType)) &&
                   !OwnerInGame(units, s.owner)) {
          result.ownerNotInGame = true;
        } else if (world.types && s.unitType >= 0 && world.types->Find(static_cast<uint32_t>(s.unitType))) {
          uint32_t side = 0;
          const std::span<const uint8_t> mask =
              world.types->GetDirectionalValue(static_cast<uint32_t>(s.unitType), static_cast<uint32_t>(rotation), side);
          const int32_t k = world.types->HalfExtent(static_cast<uint32_t>(s.unitType));
          // A side of 0 from the type means no footprint, and the side > 0 test below then refuses
          // the cell.
          const int32_t n = static_cast<int32_t>(std::max<uint32_t>(side, 1));
          const int32_t x0 = xi - k, y0 = yi - k;
          if (side > 0 && map.grid.IsCellOpen(x0, y0, level) && map.grid.IsCellOpen(x0 + n - 1, y0 + n - 1, level) &&
              map.ObjectTree().IsSquareFree(x0, y0, n, level, mask) && units.Tree().IsSquareFree(x0, y0, n, level, mask) &&
              PlaceUnit(units, *world.types, s, s.unitType, x0, y0, level, rotation)) {
            ++result.unitsPlaced;
            unitsChanged = true;
          }
        }
      }
    }
  }
  // Slopes are recomputed out to radius + 2 (squared limit; radius 3 gives 25), so cells just
  // outside the painted ones, whose slope also depends on changed heights, are refreshed too.
  if (result.heightsPainted > 0) {
    const auto ring = static_cast<int32_t>(std::ceil(s.radius + 1.0f));
    const double limit = (static_cast<double>(s.radius) + 2.0) * (s.radius + 2.0);
    for (int32_t dy = -ring; dy <= ring; ++dy) {
      for (int32_t dx = -ring; dx <= ring; ++dx) {
        if (!s.square && static_cast<double>(dx) * dx + static_cast<double>(dy) * dy > limit) continue;
        const int64_t x = int64_t{cx} + dx, y = int64_t{cy} + dy;
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
        const int64_t o = Offset(map, static_cast<int32_t>(x), static_cast<int32_t>(y));
        if (o < 0) continue;
        map.grid.limitLayer[static_cast<size_t>(o)] = map.SlopeAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
      }
    }
  }
  // Tops follow the ground: heights or objects changed settle the objects once.
  if (objectsChanged || (result.heightsPainted > 0 && map.objects.size() > 1)) map.SettleTerrainObjects();
  // The texture is not uploaded here; EditorPaintTerrain uploads it only when graphics are built.
  if (unitsChanged && world.units) RefreshUnits(*world.units, s.fogPreview, false);
  return result;
}

}  // namespace editor

namespace {

// The editor's world through the root; false outside the level editor or without a map.
bool EditorWorld(InterfaceRoot& root, GameMap*& map) {
  // The map pointer is set even when this returns false.
  map = root.reactionLinks.editorMap;
  return root.levelEditor != nullptr && map != nullptr;
}

}  // namespace

void EditorPaintTerrain(InterfaceRoot& root) {
  GameMap* map = nullptr;
  if (!EditorWorld(root, map)) return;
  const editor::BrushSettings s = editor::ReadBrushSettings(root);
  const UnitModelSet* models = root.commandLinks.models;
  // Without linked models the type table is null, so the unit brush can only erase.
  editor::BrushWorld world{*map, root.unitTable, models ? &models->types : nullptr};
  const editor::BrushResult result =
      editor::PaintTerrain(world, s, root.hoveredCellX, root.hoveredCellY, root.hoveredLevel, root.levelEditor->draws);
  if ((result.unitsPlaced > 0 || result.unitsRemoved > 0) && root.unitTable && root.GraphicsBuilt())
    root.unitTable->UploadGridTexture();
  if (result.tilesPainted > 0 || result.heightsPainted > 0 || result.objectsAdded > 0 || result.objectsRemoved > 0)
    root.levelEditor->terrainChanged = true;
  // Units for an owner not in the game are left out: the line under the bar says why, until
  // the unit brush is applied again for an owner in the game.
  if (s.units) {
    const std::string message = result.ownerNotInGame ? editor::OwnerNotInGameMessage(s.owner) : std::string();
    Setting* shown = root.SettingAt(kEditorUnitMessage);
    const bool showing = shown && shown->GetBool();
    // The setting is rewritten only when the line differs from what is shown, so repeated
    // applications during a drag do not keep marking it changed.
    const bool same = message.empty() ? !showing : showing && *shown->GetString() == message;
    if (shown && !same) root.SetSettingString(kEditorUnitMessage, message);
  }
  if (root.observer)
    root.observer("EditorPaintTerrain " + std::to_string(result.tilesPainted) + " " +
                  std::to_string(result.heightsPainted) + " " + std::to_string(result.objectsAdded) + " " +
                  std::to_string(result.unitsPlaced));
}

void EditorSampleAtCursor(InterfaceRoot& root) {
  GameMap* map = nullptr;
  if (!EditorWorld(root, map)) return;
  const int32_t x = root.hoveredCellX, y = root.hoveredCellY, level = root.hoveredLevel;
  // Uses the map's StoredIndex rather than the brush's own grid offset.
  const int64_t o = map->StoredIndex(x, y);
  if (o < 0 || level < 0 || static_cast<uint32_t>(level) >= map->LevelCount()) return;
  const uint8_t nibbles = map->grid.nibbleLayer[static_cast<size_t>(o)];
  if (root.SettingBool(384)) {
    const int32_t second = nibbles >> 4;
    // With the second layer on and a non-zero high nibble, the second-layer tile is sampled;
    // otherwise the ground tile is.
    EditorSelectors::Choose(root, EditorSelectorId::kTerrain,
                            root.SettingBool(385) && second != 0 ? second : (nibbles & 0x0F));
  }
  // Only level 0 has stored heights; sampling any other level sets 0.
  if (root.SettingBool(386)) root.SetSettingInt(396, level == 0 ? map->grid.heightLayer[static_cast<size_t>(o)] : 0);
  if (root.SettingBool(387)) {
    const uint16_t found = map->FindObjectAt(x, y, level, 0xFF);
    EditorSelectors::Choose(root, EditorSelectorId::kTerrainObject,
                            found != 0 && found < map->objects.size() ? map->objects[found].type : 0);
  }
  if (root.SettingBool(388) && root.unitTable) {
    const uint16_t unit = world::FindUnitAtPoint(*root.unitTable, world::PointQuery{x, y, level, 3, 0});
    if (unit == 0) {
      // An empty cell selects the eraser, so the next unit application erases.
      EditorSelectors::Choose(root, EditorSelectorId::kUnit, editor::kUnitEraser);
    } else {
      const world::UnitRecord& r = root.unitTable->Record(unit);
      EditorSelectors::Choose(root, EditorSelectorId::kUnit, r.type);
      // Sampled values change no setting's "changed" mark.
      const auto raw = [&root](uint16_t n, int32_t v) {
        if (Setting* s = root.SettingAt(n)) s->SetIntRaw(v);
      };
      // The 0xFFFF and 0xFF markers become -1, which PlaceUnit turns back into the type's maximum.
      raw(397, r.health == 0xFFFF ? -1 : r.health);
      raw(398, r.energy);
      raw(401, r.status);
      raw(399, r.armor == 0xFF ? -1 : r.armor);
      raw(400, r.ammo == 0xFF ? -1 : r.ammo);
    }
  }
}

void EditorDragUpdate(InterfaceRoot& root) {
  LevelEditorState* state = root.levelEditor;
  if (!state) return;
  // A drag over the sky beyond the map's edge paints and samples nothing until it is back on it.
  const bool repeat = root.SettingBool(390) && root.hoverOnMap;
  // flags[0] and flags[1] mark the running left and right strokes; without one, a held button
  // repeats nothing.
  if (root.leftButtonDown && state->flags[0] && repeat) EditorPaintTerrain(root);
  if (root.rightButtonDown && state->flags[1] && repeat) EditorSampleAtCursor(root);
  // This runs on every move while the left button is up; repeating it only clears the already
  // cleared flag.
  if (!root.leftButtonDown) EditorEndLeftStroke(root);
  if (!root.rightButtonDown) state->flags[1] = 0;
}

void EditorEndLeftStroke(InterfaceRoot& root) {
  LevelEditorState* state = root.levelEditor;
  if (!state) return;
  state->flags[0] = 0;
  // The minimap's terrain picture catches up once a stroke, not on every painted cell.
  if (state->terrainChanged) {
    state->terrainChanged = false;
    // The terrain-changed mark is cleared before the request, so the next stroke asks again only
    // if it changes terrain itself.
    root.SetSettingBool(252, 1);
  }
}
