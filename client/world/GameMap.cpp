// The game map: loading through the engine's readers, saving through the map file writer,
// new empty maps, slopes, settling the terrain objects and the cell queries.
//
// Contents: current map, tile record fields, Load, LoadTileSet, LoadScenarioMap,
// CreateEmpty, Save, ComputeSlopes, SettleTerrainObjects, cell queries, AnimationFrame.
#include "world/GameMap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include <stb/stb_image_write.h>

#include "bytes/ByteReader.h"
#include "host/FileText.h"
#include "sim/TileMap.h"
#include "sys/Files.h"
#include "sys/Text1252.h"
#include "world/UnitModelSet.h"
#include "writers/MapFileWriter.h"

namespace {

// Set by SettleTerrainObjects and cleared by the destructor only when it points at the dying map;
// Current() may return null.
GameMap* currentMap = nullptr;

// A map's objects as the engine's tile map keeps them, for the shared tops rule.
TerrainObject AsEngineObject(const GameMapObject& o) {
  // Only the position, level, rotation and type are passed on; the engine computes the top from
  // them.
  TerrainObject t;
  t.x = o.x;
  t.y = o.y;
  t.layer = o.level;
  t.rotation = o.rotation;
  t.model = o.type;
  return t;
}

// The byte of an angle in whole degrees, rounded as the slope rules round.
uint8_t DegreesByte(double degrees) {
  // Adding 0.5 before truncating rounds halves up: 12.5 gives 13, 12.49 gives 12. The negated test
  // also sends NaN to 0, and values above 255 are clamped to 255.
  const double rounded = degrees + 0.5;
  if (!(rounded >= 0.0)) return 0;
  return static_cast<uint8_t>(std::min(rounded, 255.0));
}

}  // namespace

// tree_ is given the address of items_, which looks objects up through this map.
GameMap::GameMap() : items_(*this), tree_(std::make_unique<SpatialTree>(&items_)) {}

GameMap::~GameMap() {
  // The pointer is cleared only if it names this map, so another current map is kept.
  if (currentMap == this) currentMap = nullptr;
  UnitModelSet::ForgetMap(this);
  ReleaseTextures();
}

GameMap* GameMap::Current() { return currentMap; }

// ---- Tile record fields -----------------------------------------------------------------

float GameMap::TileFloat(uint8_t tile, size_t offset) const {
  const auto& bytes = grid.tiles[tile].bytes;
  uint32_t bits = 0;
  // The four bytes are read little-endian whatever the host order. For example, 00 00 80 3F gives
  // 0x3F800000, which is 1.0f. offset + 3 must lie inside the record.
  for (size_t i = 0; i < 4; ++i) bits |= uint32_t{bytes[offset + i]} << (8 * i);
  return std::bit_cast<float>(bits);
}

uint32_t GameMap::TileTextureSetIndex(uint8_t tile) const {
  const auto& bytes = grid.tiles[tile].bytes;
  uint32_t value = 0;
  // Same little-endian assembly as TileFloat, kept as an integer.
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{bytes[kTileSetIndexOffset + i]} << (8 * i);
  return value;
}

std::string GameMap::TileName(uint8_t tile) const {
  const auto& bytes = grid.tiles[tile].bytes;
  const auto* first = bytes.data() + kTileNameOffset;
  // The search stops at width - 1, so a name with no zero byte in that span is cut to width - 1
  // characters.
  const auto* end = std::find(first, first + kTileNameWidth - 1, uint8_t{0});  // always terminated
  return std::string(first, end);
}

// ---- Loading ----------------------------------------------------------------------------

std::unique_ptr<GameMap> GameMap::Load(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) {
    // A read failure names the path here; parse errors get the path attached on the next failure
    // branch.
    error = "Could not load map file: " + sys::TextFromFileName(path);
    return nullptr;
  }
  std::unique_ptr<GameMap> map = LoadBytes(bytes, error);
  if (!map) error = filetext::WithPath(path, error);
  return map;
}

std::unique_ptr<GameMap> GameMap::LoadBytes(std::span<const uint8_t> bytes, std::string& error) {
  TileMap reader;
  TileMap::StoredGrids stored;
  // The reader fills `stored` with the padded grids and their offsets; on failure `error` already
  // holds its message.
  if (!reader.ReadMapBytes(bytes, error, &stored)) return nullptr;

  auto map = std::make_unique<GameMap>();
  map->revision = reader.Revision();
  MapGrid& g = map->grid;
  g.levelCount = static_cast<int32_t>(reader.LayerCount());
  g.width = static_cast<int32_t>(reader.Width());
  g.height = static_cast<int32_t>(reader.Height());
  // stride and totalRows are the padded, stored size; width and height are the playable area
  // inside it.
  g.stride = static_cast<int32_t>(stored.storedWidth);
  g.totalRows = static_cast<int32_t>(stored.storedHeight);
  // The border is where the engine finds the playable area, whatever padding it leaves.
  g.columnOrigin = static_cast<int32_t>(stored.columnOffset);
  g.rowOrigin = static_cast<int32_t>(stored.rowOffset);
  g.levelHeight = reader.LayerHeight();
  g.heightScale = reader.HeightScale();
  // The grids are moved out of `stored`, which is not used afterwards.
  g.nibbleLayer = std::move(stored.tiles);
  g.heightLayer = std::move(stored.heights);
  // The slope layer is sized to match the heights before ComputeSlopes, and the 256 tile records
  // stay blank until a tile set is loaded.
  g.limitLayer.assign(g.heightLayer.size(), 0);
  g.tiles.assign(256, TileRecord{});
  map->ComputeSlopes();
  map->MarkUsedTiles();

  const std::vector<TerrainObject>& read = reader.TerrainObjects();
  // Slot 0 is left default as a sentinel; real objects start at index 1, which is the numbering
  // the spatial tree uses.
  map->objects.assign(read.size(), GameMapObject{});
  for (size_t i = 1; i < read.size(); ++i) {
    GameMapObject& o = map->objects[i];
    o.x = read[i].x;
    o.y = read[i].y;
    o.level = read[i].layer;
    o.rotation = read[i].rotation;
    o.type = read[i].model;
    // This top is provisional until SettleTerrainObjects runs with the tile set's footprints.
    o.top = static_cast<int16_t>(o.level + 1);
  }
  return map;
}

void GameMap::MarkUsedTiles() {
  // Each stored byte holds two 4-bit tile indexes. For example, 0x3A marks tiles 10 and 3, so only
  // tiles 0..15 are ever marked here.
  tileUsed.fill(0);
  for (uint8_t cell : grid.nibbleLayer) {
    tileUsed[cell & 0x0F] = 1;
    tileUsed[cell >> 4] = 1;
  }
}

bool GameMap::LoadTileSet(const std::string& path, const std::string& folder, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) {
    error = "Could not load tile set (.til).";
    return false;
  }
  // Model names are resolved relative to the scenario folder; an unreadable file gives nullopt for
  // the reader to report.
  const FileSource source = [&folder](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    std::vector<uint8_t> file;
    if (!sys::ReadWholeFile(filetext::Resolve(folder, name), file)) return std::nullopt;
    return file;
  };
  if (!LoadTileSetBytes(bytes, source, error)) {
    error = filetext::WithPath(path, error);
    return false;
  }
  return true;
}

bool GameMap::LoadTileSetBytes(std::span<const uint8_t> bytes, const FileSource& models, std::string& error) {
  TileMap reader;
  TileMap::TileSetExtras extras;
  if (!reader.ReadTileSetBytes(bytes, models, error, &extras)) return false;
  const std::vector<FootprintModel>& footprints = reader.TerrainModels();
  // The engine refuses these with the objects of the map it has read.
  for (size_t i = 1; i < objects.size(); ++i) {
    const GameMapObject& o = objects[i];
    if (o.type >= footprints.size()) {
      error = "terrain object " + std::to_string(i) + " names model " + std::to_string(o.type) + " of " +
              std::to_string(footprints.size());
      return false;
    }
    const int32_t side = footprints[o.type].side;
    // The far cell is corner + side - 1. For example, side 4 at x 8189 reaches 8192 and is
    // refused.
    if (o.x + side - 1 > SpatialTree::kHighestCoordinate || o.y + side - 1 > SpatialTree::kHighestCoordinate) {
      error = "terrain object " + std::to_string(i) + " reaches beyond 8191";
      return false;
    }
  }
  tileSetRevision = reader.TileSetValue();
  textureSetNames = extras.tileNames;
  for (size_t t = 0; t < 256; ++t) grid.tiles[t].bytes = extras.tiles[t];
  // The old models are released before the type list is replaced.
  for (TerrainObjectType& type : objectTypes) type.model.Release();
  objectTypes.assign(footprints.size(), TerrainObjectType{});
  for (size_t m = 0; m < footprints.size(); ++m) {
    objectTypes[m].modelName = extras.modelNames[m];
    objectTypes[m].footprint = footprints[m];
    objectTypes[m].period = extras.modelPeriods[m];
  }
  // Tops are recomputed with the new footprints, the tree is rebuilt, and this map becomes
  // current.
  SettleTerrainObjects();
  return true;
}

std::unique_ptr<GameMap> GameMap::LoadScenarioMap(const std::string& folder, const std::string& mapFile,
                                                  const std::string& tileSetFile, bool uploadTextures,
                                                  std::string& error) {
  // The steps run in order: map, tile set, then textures if requested. Any failure returns null
  // with `error` set by the failing step.
  std::unique_ptr<GameMap> map = Load(filetext::Resolve(folder, mapFile), error);
  if (!map) return nullptr;
  if (!map->LoadTileSet(filetext::Resolve(folder, tileSetFile), folder, error)) return nullptr;
  if (uploadTextures && !map->LoadTileTextures(folder, error)) return nullptr;
  return map;
}

std::unique_ptr<GameMap> GameMap::CreateEmpty(uint32_t width, uint32_t height, uint32_t levelCount,
                                              uint32_t paddedWidth, uint32_t paddedHeight, float levelHeight,
                                              float heightScale, const std::string& tileSetPath,
                                              const std::string& folder, std::string& error) {
  // Built as a map file and read back, so a new level holds only what the engine accepts.
  content::MapFileContent file;
  file.revision = 0;
  file.width = width;
  file.height = height;
  file.layerCount = levelCount;
  file.storedWidth = paddedWidth;
  file.storedHeight = paddedHeight;
  // This centres the playable area in the padding. For example, padded 70 and width 64 give offset
  // 3; padding narrower than the map gives offset 0.
  file.columnOffset = paddedWidth >= width ? (paddedWidth - width) / 2 : 0;
  file.rowOffset = paddedHeight >= height ? (paddedHeight - height) / 2 : 0;
  file.layerHeight = levelHeight;
  file.heightScale = heightScale;
  // The product is checked in 64-bit before any allocation of padded width x padded height bytes.
  if (uint64_t{paddedWidth} * paddedHeight > uint64_t{TileMap::kMaxSide} * TileMap::kMaxSide) {
    error = "padded map size " + std::to_string(paddedWidth) + " x " + std::to_string(paddedHeight) + " is too large";
    return nullptr;
  }
  // Every cell's byte starts at 1 and every height at 0.
  file.tiles.assign(size_t{paddedWidth} * paddedHeight, 1);
  file.heights.assign(size_t{paddedWidth} * paddedHeight, 0);
  std::unique_ptr<GameMap> map = LoadBytes(content::WriteMapFile(file), error);
  if (!map) return nullptr;
  if (!map->LoadTileSet(tileSetPath, folder, error)) return nullptr;
  // This replaces the nibble-based marks from LoadBytes: a tile counts as used when its float at
  // kTileScaleOffset is nonzero.
  for (size_t t = 0; t < 256; ++t) {
    map->tileUsed[t] = map->TileFloat(static_cast<uint8_t>(t), kTileScaleOffset) != 0.0f ? 1 : 0;
  }
  return map;
}

// ---- Saving -----------------------------------------------------------------------------

std::vector<uint8_t> GameMap::FileBytes(uint32_t fileRevision) const {
  // Slot 0 is the sentinel, so size - 1 is the object count. More than 65535 objects, or an empty
  // list (where size - 1 wraps), give an empty result.
  if (objects.size() - 1 > 0xFFFF) return {};
  content::MapFileContent file;
  file.revision = fileRevision;
  file.width = Width();
  file.height = Height();
  file.layerCount = LevelCount();
  file.storedWidth = PaddedWidth();
  file.storedHeight = PaddedHeight();
  file.columnOffset = static_cast<uint32_t>(BorderX());
  file.rowOffset = static_cast<uint32_t>(BorderY());
  file.layerHeight = LevelHeight();
  file.heightScale = HeightScale();
  file.tiles = grid.nibbleLayer;
  file.heights = grid.heightLayer;
  file.objects.reserve(objects.size() - 1);
  // Objects are written in index order from 1, so the file order matches their indices.
  for (size_t i = 1; i < objects.size(); ++i) {
    const GameMapObject& o = objects[i];
    file.objects.push_back({o.x, o.y, o.level, o.rotation, o.type});
  }
  return content::WriteMapFile(file);
}

bool GameMap::Save(const std::string& path, std::string& error) {
  // The count is checked first to produce a message, because FileBytes would only return nothing.
  if (objects.size() - 1 > 0xFFFF) {
    error = "The map holds " + std::to_string(objects.size() - 1) + " terrain objects; a map file holds at most 65535.";
    return false;
  }
  const std::vector<uint8_t> bytes = FileBytes(revision + 1);
  if (!sys::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    error = "Could not write the map file " + sys::TextFromFileName(path) + ".";
    return false;
  }
  // The revision advances only after a successful write, so a failed save leaves it unchanged.
  ++revision;
  return true;
}

// ---- Slopes -----------------------------------------------------------------------------

float GameMap::GroundHeight(int32_t x, int32_t y) const {
  const int64_t at = StoredIndex(x, y);
  // Cells off the stored grid have height 0. For example, byte 51 with scale 10 gives 51 x 10 /
  // 255 = 2.0.
  if (at < 0) return 0.0f;
  // The engine's arithmetic, so tops and level tests agree with it to the last bit.
  return static_cast<float>(grid.heightLayer[static_cast<size_t>(at)]) * HeightScale() / 255.0f;
}

uint8_t GameMap::BorderSlope(int32_t column, int32_t row) const {
  const auto h = [this](int32_t c, int32_t r) {
    return static_cast<double>(grid.heightLayer[static_cast<size_t>(r) * grid.stride + static_cast<size_t>(c)]) *
           HeightScale() / 255.0;
  };
  const double here = h(column, row);
  double steepest = 0.0;
  for (int32_t r = row - 1; r <= row + 1; ++r) {
    for (int32_t c = column - 1; c <= column + 1; ++c) {
      if ((c == column && r == row) || c < 0 || r < 0 || c >= grid.stride || r >= grid.totalRows) continue;
      const double angle = std::fabs(std::atan2(h(c, r) - here, 1.0)) * 360.0 / (2.0 * std::numbers::pi);
      steepest = std::max(steepest, angle);
    }
  }
  return DegreesByte(steepest);
}

void GameMap::ComputeSlopes() {
  // Every stored cell first gets its border slope; the playable cells are then zeroed and
  // overwritten by the engine's window, so a map without levels ends up flat there.
  grid.limitLayer.assign(grid.heightLayer.size(), 0);
  for (int32_t row = 0; row < grid.totalRows; ++row) {
    for (int32_t column = 0; column < grid.stride; ++column) {
      grid.limitLayer[static_cast<size_t>(row) * grid.stride + static_cast<size_t>(column)] = BorderSlope(column, row);
    }
  }
  // Playable cells: the engine's rule, which looks at playable neighbours only; a map
  // without levels has flat ground there, as in the engine.
  std::span<uint8_t> slopes(grid.limitLayer);
  for (int32_t y = 0; y < grid.height; ++y) {
    // This is the start of playable row y in the stored layout: (y + rowOrigin) x stride +
    // columnOrigin.
    const size_t start = (static_cast<size_t>(y) + grid.rowOrigin) * grid.stride + grid.columnOrigin;
    std::fill_n(slopes.begin() + static_cast<ptrdiff_t>(start), grid.width, uint8_t{0});
  }
  if (grid.levelCount != 0) {
    TileMap::ComputeSlopeWindow(grid.heightLayer, static_cast<size_t>(grid.stride), static_cast<size_t>(grid.columnOrigin),
                                static_cast<size_t>(grid.rowOrigin), Width(), Height(), HeightScale(), slopes);
  }
}

uint8_t GameMap::SlopeAt(int32_t x, int32_t y) const {
  const int64_t at = StoredIndex(x, y);
  // Cells off the stored grid report 255.
  if (at < 0) return 255;
  if (x >= 0 && y >= 0 && x < grid.width && y < grid.height) {
    if (grid.levelCount == 0) return 0;
    // One cell of the engine's window: its own slope rule over a 3 x 3 window around it.
    const int32_t x0 = std::max(x - 1, 0), y0 = std::max(y - 1, 0);
    // The window is clipped to the playable area. A corner cell such as (0, 0) gets x0 = y0 = 0
    // and x1 = y1 = 1, a 2 x 2 window with w = h = 2.
    const int32_t x1 = std::min(x + 1, grid.width - 1), y1 = std::min(y + 1, grid.height - 1);
    // Neighbours outside the playable area do not count, so a window clipped to it gives
    // the cell the same slope as the whole map would.
    const uint32_t w = static_cast<uint32_t>(x1 - x0 + 1), h = static_cast<uint32_t>(y1 - y0 + 1);
    std::array<uint8_t, 9> heights{};
    std::array<uint8_t, 9> slopes{};
    for (uint32_t r = 0; r < h; ++r) {
      for (uint32_t c = 0; c < w; ++c) {
        heights[r * w + c] = grid.heightLayer[static_cast<size_t>(StoredIndex(x0 + static_cast<int32_t>(c), y0 + static_cast<int32_t>(r)))];
      }
    }
    TileMap::ComputeSlopeWindow(heights, w, 0, 0, w, h, HeightScale(), slopes);
    // The cell's position inside the clipped window is its offset from (x0, y0).
    return slopes[static_cast<size_t>(y - y0) * w + static_cast<size_t>(x - x0)];
  }
  // Border cells use the stored-grid rule, shifted into stored coordinates.
  return BorderSlope(x + grid.columnOrigin, y + grid.rowOrigin);
}

// ---- Terrain objects --------------------------------------------------------------------

bool GameMap::ObjectItems::GetItem(uint16_t object, SpatialItem& item) const {
  // Index 0, out-of-range indexes and objects whose type has no model are not items, so the tree
  // skips them.
  if (object == 0 || object >= map_.objects.size()) return false;
  const GameMapObject& o = map_.objects[object];
  if (o.type >= map_.objectTypes.size() || !map_.objectTypes[o.type].HasModel()) return false;
  const FootprintModel& model = map_.objectTypes[o.type].footprint;
  item.x = o.x;
  item.y = o.y;
  item.lowLayer = o.level;
  item.topLayer = o.top;
  item.side = model.side;
  // The mask is chosen by the object's rotation and points into the type's footprint data.
  item.mask = model.Mask(o.rotation).data();
  return true;
}

void GameMap::SetObjects(std::vector<GameMapObject> list) {
  // Slot 0 is guaranteed to exist and to hold a default object before the list is taken.
  if (list.empty()) list.emplace_back();
  list[0] = GameMapObject{};
  objects = std::move(list);
  SettleTerrainObjects();
}

void GameMap::SettleTerrainObjects() {
  const auto ground = [this](int32_t x, int32_t y) { return GroundHeight(x, y); };
  const FootprintModel none;
  for (size_t i = 1; i < objects.size(); ++i) {
    GameMapObject& o = objects[i];
    // An object with an unknown type is settled with an empty footprint.
    const FootprintModel& model = o.type < objectTypes.size() ? objectTypes[o.type].footprint : none;
    o.top = TileMap::TerrainTopLayer(AsEngineObject(o), model, Width(), Height(), LevelCount(), LevelHeight(), ground);
  }
  std::vector<uint16_t> list;
  list.reserve(objects.size());
  // The tree holds indices 1..min(size - 1, 65535), the range a uint16 can name.
  for (size_t i = 1; i < objects.size() && i <= 0xFFFF; ++i) list.push_back(static_cast<uint16_t>(i));
  tree_->Build(list);
  // Settling is what makes a map current.
  currentMap = this;
}

bool GameMap::AppendObject(GameMapObject o) {
  if (objects.size() >= 0xFFFF) return false;  // 0xFFFE objects besides the sentinel
  const auto ground = [this](int32_t x, int32_t y) { return GroundHeight(x, y); };
  const FootprintModel none;
  const FootprintModel& model = o.type < objectTypes.size() ? objectTypes[o.type].footprint : none;
  // The top is computed exactly as SettleTerrainObjects does, and the tree is updated with a
  // single insert instead of a rebuild.
  o.top = TileMap::TerrainTopLayer(AsEngineObject(o), model, Width(), Height(), LevelCount(), LevelHeight(), ground);
  objects.push_back(o);
  tree_->Insert(static_cast<uint16_t>(objects.size() - 1));
  return true;
}

bool GameMap::RemoveObject(size_t index) {
  if (index == 0 || index >= objects.size()) return false;
  // Erasing shifts every later object down one index, so the tree is rebuilt, and any index held
  // above `index` now names a different object.
  objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(index));
  std::vector<uint16_t> list;
  list.reserve(objects.size());
  for (size_t i = 1; i < objects.size() && i <= 0xFFFF; ++i) list.push_back(static_cast<uint16_t>(i));
  tree_->Build(list);
  return true;
}

uint16_t GameMap::FindObjectAt(int32_t x, int32_t y, int32_t level, uint8_t bits) const {
  return tree_->FindAt(x, y, level, bits);
}

// ---- Cell queries -----------------------------------------------------------------------

float GameMap::SurfaceHeightAt(int32_t x, int32_t y) const {
  // Outside the playable area, or with no levels, the result is 0. Otherwise it is the ground
  // height plus the footprint height of a level-0 object standing there; type 0 adds nothing.
  if (x < 0 || y < 0 || x >= grid.width || y >= grid.height || grid.levelCount <= 0) return 0.0f;
  float height = GroundHeight(x, y);
  const uint16_t object = FindObjectAt(x, y, 0, 0xFF);
  if (object != 0) {
    const uint8_t type = objects[object].type;
    if (type != 0 && type < objectTypes.size()) height += objectTypes[type].footprint.height;
  }
  return height;
}

bool GameMap::IsCellPassable(int32_t x, int32_t y, int32_t level, bool secondFlag, int32_t slopeLimit) const {
  return grid.IsPassableAt(x, y, level, secondFlag, slopeLimit);
}

bool GameMap::IsCellFree(int32_t x, int32_t y, bool secondFlag, int32_t slopeLimit) const {
  // Only level 0 is checked: the cell must be passable and FindObjectAt with bits 3 must find no
  // object.
  return IsCellPassable(x, y, 0, secondFlag, slopeLimit) && FindObjectAt(x, y, 0, 3) == 0;
}

bool GameMap::CanPlaceFootprint(int32_t x, int32_t y, int32_t level, uint32_t n, std::span<const uint8_t> mask,
                                int32_t slopeLimit) const {
  // x + n must stay below the width. For example, with width 64 and n 4, the largest x accepted is
  // 59.
  if (x < 0 || y < 0 || int64_t{x} + n >= grid.width || int64_t{y} + n >= grid.height) return false;
  if (level < 0 || level >= grid.levelCount) return false;
  // A short mask is refused; only the passability of masked cells is checked, not objects or
  // units.
  if (mask.size() < size_t{n} * n) return false;
  for (uint32_t row = 0; row < n; ++row) {
    for (uint32_t column = 0; column < n; ++column) {
      if (mask[size_t{row} * n + column] == 0) continue;
      if (!IsCellPassable(x + static_cast<int32_t>(column), y + static_cast<int32_t>(row), level, false, slopeLimit)) {
        return false;
      }
    }
  }
  return true;
}

// ---- Height maps ------------------------------------------------------------------------

int GameMap::ImportHeightmap(std::string& fileName) {
  // "name.png" and the like: the loader finds the picture by its base name.
  if (fileName.size() > 4 && fileName[fileName.size() - 4] == '.') fileName.resize(fileName.size() - 4);
  render::Image image;
  // Returns 1 when the picture cannot be loaded and 2 when its size or channel count does not
  // match the stored grid. On 0, the heights are replaced in stored row order and the slopes
  // recomputed.
  if (!image.LoadByBaseName(fileName, 1)) return 1;
  if (image.width != grid.stride || image.height != grid.totalRows || image.channels != 1 ||
      image.pixels.size() < grid.heightLayer.size()) {
    return 2;
  }
  std::copy_n(image.pixels.begin(), grid.heightLayer.size(), grid.heightLayer.begin());
  ComputeSlopes();
  return 0;
}

namespace {
void AppendBytes(void* context, void* data, int size) {
  // stb's write callback: each chunk is appended to the vector passed as context.
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}
}  // namespace

int GameMap::ExportHeightmap(const std::string& fileName) const {
  // The whole stored grid, padding included, is written as a 3-channel grey picture. Returns 0 on
  // success and 1 on failure.
  if (grid.stride <= 0 || grid.totalRows <= 0) return 1;
  std::vector<uint8_t> grey;
  grey.reserve(grid.heightLayer.size() * 3);
  for (uint8_t h : grid.heightLayer) grey.insert(grey.end(), {h, h, h});
  std::vector<uint8_t> file;
  const int rle = stbi_write_tga_with_rle;
  // The global RLE switch is cleared for this write and restored afterwards, so the file is
  // uncompressed and other users of stb keep their setting.
  stbi_write_tga_with_rle = 0;
  const int written = stbi_write_tga_to_func(AppendBytes, &file, grid.stride, grid.totalRows, 3, grey.data());
  stbi_write_tga_with_rle = rle;
  if (!written) return 1;
  return sys::WriteFileAtomically(fileName, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()))
             ? 0
             : 1;
}

// ---- Animation --------------------------------------------------------------------------

uint32_t GameMap::AnimationFrame(uint32_t frameCount, float period, double time) {
  // Zero or non-finite inputs, and time 0, give frame 0.
  if (frameCount == 0 || !std::isfinite(period) || period == 0.0f || !std::isfinite(time) || time == 0.0) return 0;
  // f is the number of periods elapsed, wrapped into [0, 1). For example, 8 frames, period 2 and
  // time 5.3 give 2.65, then 0.65, then 5.2, so frame 5. Time -0.5 gives -0.25, then 0.75, so
  // frame 6.
  double f = time / period;
  f -= std::trunc(f);
  if (f < 0.0) f += 1.0;
  const double scaled = std::trunc(frameCount * f);
  // If f rounds up to exactly 1.0 after the +1.0, the frame would equal frameCount; it wraps to 0
  // instead.
  const uint32_t frame = scaled >= frameCount ? frameCount : static_cast<uint32_t>(scaled);
  return frame == frameCount ? 0 : frame;
}
