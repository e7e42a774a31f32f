// The tile map: the map file and tile set readers, the terrain tops and tree, and the
// passability and step tests.
//
// Contents: run-length grids, ReadMapBytes, ReadTileSetBytes, terrain tops and tree,
// height helpers, IsCellPassable, FootprintHasTileFlag, CanStep, CanStepLayered, CanMoveTo.
#include "sim/TileMap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "bytes/ByteReader.h"
#include "sim/RunLength.h"
#include "sys/Files.h"

namespace {

// Float to int with NaN as 0 and the result held far from the int limits.
int32_t SaturatedInt(double value) {
  // Values beyond plus or minus 2^30 are clamped there before the cast, so the cast never sees a
  // value outside the int32 range; 5e9 becomes 1073741824 and -5e9 becomes -1073741824.
  constexpr double kLimit = 1 << 30;
  // Only NaN compares unequal to itself; catching it here matters because clamp would hand NaN
  // straight to the cast, and casting NaN to an integer is undefined.
  if (!(value == value)) return 0;
  return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit));
}

// East gives +1 and West gives -1, so a value carrying both bits, or neither, gives 0.
int32_t StepX(uint8_t directions) {
  return ((directions & TileMap::kLeaveEast) ? 1 : 0) - ((directions & TileMap::kLeaveWest) ? 1 : 0);
}

// South gives +1, so rows grow southward; North and South together cancel to 0.
int32_t StepY(uint8_t directions) {
  return ((directions & TileMap::kLeaveSouth) ? 1 : 0) - ((directions & TileMap::kLeaveNorth) ? 1 : 0);
}

// Zero is refused, which lets later code use width - 1 and height - 1 without wrapping.
bool ValidSide(uint32_t value) { return value >= 1 && value <= TileMap::kMaxSide; }

// Masks are row-major side x side grids; longer masks pass and only the first side*side bytes are
// read. For example, side 3 needs at least 9 bytes.
bool MaskFits(std::span<const uint8_t> mask, uint32_t side) {
  return mask.size() >= static_cast<size_t>(side) * side;
}

}  // namespace

// The tree reads its items through terrainItems_, which looks up this map's objects and models, so
// what the tree holds depends on data_ and models_ at the moment Build runs.
TileMap::TileMap() : terrainItems_(*this), terrainTree_(std::make_unique<SpatialTree>(&terrainItems_)) {}

// ---- Map file --------------------------------------------------------------------------

bool TileMap::ReadMap(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  // A file that cannot be read gets a message naming the path, while parse errors below get the
  // path prefixed to the parser's own message.
  if (!sys::ReadWholeFile(path, bytes)) {
    error = "Could not load map file: " + path;
    return false;
  }
  if (!ReadMapBytes(bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool TileMap::ReadMapBytes(std::span<const uint8_t> bytes, std::string& error, StoredGrids* storedOut) {
  // Reads go through the stream in order, and a read past the end is only noticed where Failed is
  // checked, once after the whole header.
  ByteReader r(bytes);
  r.Skip(5);  // "CMAP" and a zero byte from the level editor; other writers vary
  MapData map;
  map.revision = r.U32();
  map.height = r.U32();
  map.width = r.U32();
  map.layerCount = r.U32();
  // The stored grid can be larger than the map; the map is the width x height window at
  // (columnOffset, rowOffset) inside it.
  const uint32_t storedHeight = r.U32();
  const uint32_t storedWidth = r.U32();
  const uint32_t columnOffset = r.U32();
  const uint32_t rowOffset = r.U32();
  map.layerHeight = r.F32();
  map.heightScale = r.F32();
  if (r.Failed()) {
    error = "map file is too short for its header";
    return false;
  }
  if (!ValidSide(map.width) || !ValidSide(map.height)) {
    error = "map size " + std::to_string(map.width) + " x " + std::to_string(map.height) +
            " is not between 1 and 4096 on each side";
    return false;
  }
  if (!ValidSide(storedWidth) || !ValidSide(storedHeight)) {
    error = "stored map size " + std::to_string(storedWidth) + " x " + std::to_string(storedHeight) +
            " is not between 1 and 4096 on each side";
    return false;
  }
  // The sums are widened to 64 bits so that a huge offset cannot wrap. For example, offset 4000
  // with width 200 gives 4200, which exceeds a stored width of 4096.
  if (uint64_t{columnOffset} + map.width > storedWidth || uint64_t{rowOffset} + map.height > storedHeight) {
    error = "map area lies outside its stored grid";
    return false;
  }
  if (map.layerCount > kMaxLayerCount) {
    error = "map has " + std::to_string(map.layerCount) + " layers, more than 31";
    return false;
  }
  // The test is written negated so that a NaN layer height fails it as well.
  if (!(map.layerHeight >= kMinLayerHeight && map.layerHeight <= kMaxLayerHeight)) {
    error = "map layer height is not a number from 1/1024 to 65536";
    return false;
  }
  // fabs of NaN compares false, so a NaN scale is refused here too.
  if (!(std::fabs(map.heightScale) <= kMaxHeightScale)) {
    error = "map height scale is not a number from -65536 to 65536";
    return false;
  }
  const uint64_t storedCells = uint64_t{storedWidth} * storedHeight;
  // Each run of two bytes gives at most 127 cells; refuse before allocating for a file
  // that cannot hold its two grids.
  if (r.Remaining() < 2 * RunLength::MinimumEncodedSize(storedCells)) {
    error = "map file is too short for its grids";
    return false;
  }
  // A single full-size buffer is reused for both grids, and only the window is copied out of it.
  std::vector<uint8_t> stored(storedCells);
  const char* gridNames[2] = {"tile", "height"};
  std::vector<uint8_t> tiles;
  std::vector<uint8_t> heights;
  std::vector<uint8_t>* inner[2] = {&tiles, &heights};
  StoredGrids kept;
  std::vector<uint8_t>* keptGrids[2] = {&kept.tiles, &kept.heights};
  // The tile grid is decoded first and the height grid second, in that order from the stream.
  for (int g = 0; g < 2; ++g) {
    // Only when stored grids are returned is the buffer zeroed before each decode, so the kept
    // height grid holds no tile bytes in any cell Decode does not write.
    if (storedOut) stored.assign(storedCells, 0);
    if (!RunLength::Decode(r, stored)) {
      error = std::string("map file ends inside its ") + gridNames[g] + " grid";
      return false;
    }
    inner[g]->resize(uint64_t{map.width} * map.height);
    for (uint32_t row = 0; row < map.height; ++row) {
      // Copies the window row by row. With stored width 10 and offsets column 2, row 1, map row 0
      // starts at stored index 1*10+2 = 12.
      const auto from = stored.begin() + static_cast<ptrdiff_t>((uint64_t{rowOffset} + row) * storedWidth + columnOffset);
      std::copy(from, from + map.width, inner[g]->begin() + static_cast<ptrdiff_t>(uint64_t{row} * map.width));
    }
    // The full stored grid is kept, not just the window.
    if (storedOut) *keptGrids[g] = stored;
  }
  const uint16_t objectCount = r.U16();
  if (r.Failed()) {
    error = "map file ends before its terrain objects";
    return false;
  }
  // Slot 0 stays empty so that object ids start at 1; GetItem refuses id 0.
  map.objects.resize(size_t{objectCount} + 1);
  for (size_t i = 1; i <= objectCount; ++i) {
    TerrainObject& o = map.objects[i];
    o.x = r.I16();
    o.y = r.I16();
    o.layer = r.I16();
    o.rotation = r.U8();
    o.model = r.U8();
    if (r.Failed()) {
      error = "map file ends inside terrain object " + std::to_string(i);
      return false;
    }
    // Positions and base layer must already lie in the tree's coordinate range, because the tree
    // indexes objects by them.
    if (o.x < SpatialTree::kLowestCoordinate || o.x > SpatialTree::kHighestCoordinate ||
        o.y < SpatialTree::kLowestCoordinate || o.y > SpatialTree::kHighestCoordinate ||
        o.layer < SpatialTree::kLowestCoordinate || o.layer > SpatialTree::kHighestCoordinate) {
      error = "terrain object " + std::to_string(i) + " lies outside -8191..8191";
      return false;
    }
    // This is a provisional top, one layer above the base; ComputeTerrainTops replaces it once a
    // tile set supplies model heights.
    o.topLayer = static_cast<int16_t>(o.layer + 1);
  }

  // Slope grid: the steepest climb to a neighbour, in whole degrees.
  std::vector<uint8_t> slopes(tiles.size(), 0);
  // With no layers, every slope stays 0.
  if (map.layerCount != 0) {
    ComputeSlopeWindow(heights, map.width, 0, 0, map.width, map.height, map.heightScale, slopes);
  }
  for (size_t b = 0; b < map.groundOfByte.size(); ++b) {
    // This table maps a height byte to ground height. Byte 0 gives 0 and byte 255 gives
    // heightScale; with scale 51, byte 5 gives 1.0.
    map.groundOfByte[b] = static_cast<float>(b) * map.heightScale / 255.0f;
  }
  map.cells.resize(tiles.size());
  for (size_t i = 0; i < map.cells.size(); ++i) map.cells[i] = GridCell{tiles[i], heights[i], slopes[i], 0};

  if (storedOut) {
    kept.storedWidth = storedWidth;
    kept.storedHeight = storedHeight;
    kept.columnOffset = columnOffset;
    kept.rowOffset = rowOffset;
    *storedOut = std::move(kept);
  }
  // The map is replaced only after every check has passed, so any earlier failure leaves the
  // previous map untouched.
  data_ = std::move(map);
  // A new map needs its tile set read again.
  tileSetValue_ = 0;
  // Tile records, models and tree entries belong to the old objects, so they are cleared until
  // ReadTileSet runs again.
  tileRecords_ = {};
  models_.clear();
  terrainTree_->Clear();
  return true;
}

void TileMap::ComputeSlopeWindow(std::span<const uint8_t> heights, size_t stride, size_t columnOffset,
                                 size_t rowOffset, uint32_t width, uint32_t height, float heightScale,
                                 std::span<uint8_t> slopes) {
  // Window coordinates are turned into an index of the larger stored grid, so the same routine
  // serves both a full map and a sub-window.
  const auto at = [&](int32_t x, int32_t y) { return (rowOffset + static_cast<size_t>(y)) * stride + columnOffset + static_cast<size_t>(x); };
  const auto ground = [&](int32_t x, int32_t y) { return static_cast<float>(heights[at(x, y)]) * heightScale / 255.0f; };
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // The cell's own height is floored at 0 but its neighbours' heights are not, which matters
      // when heightScale is negative.
      const float here = std::max(ground(x, y), 0.0f);
      int32_t steepest = 0;
      for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
        for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
          if ((nx == x && ny == y) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const float there = ground(nx, ny);
          // Each neighbour, diagonals included, counts as one cell away, so the angle is atan of
          // the height difference converted to degrees. A difference of 1 gives 45.
          const double angle = std::fabs(std::atan(static_cast<double>(there - here)) * 360.0 / (2.0 * std::numbers::pi));
          // Adding 0.5 before truncating rounds to the nearest degree: 44.6 becomes 45.
          steepest = std::max(steepest, SaturatedInt(angle + 0.5));
        }
      }
      slopes[at(x, y)] = static_cast<uint8_t>(std::min(steepest, 255));
    }
  }
}

// ---- Tile set --------------------------------------------------------------------------

bool TileMap::ReadTileSet(const std::string& path, std::string& error, const std::string& modelFolder) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) {
    error = "Could not load tile set (.til).";
    return false;
  }
  ModelFileSource source = [&modelFolder](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    // An empty folder, or a name starting with '/', uses the name as it is. Otherwise folder
    // "models" with name "rock" reads "models/rock".
    const std::string file = (modelFolder.empty() || (!name.empty() && name[0] == '/')) ? name : modelFolder + "/" + name;
    std::vector<uint8_t> model;
    if (!sys::ReadWholeFile(file, model)) return std::nullopt;
    return model;
  };
  if (!ReadTileSetBytes(bytes, source, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool TileMap::ReadTileSetBytes(std::span<const uint8_t> bytes, const ModelFileSource& modelFiles, std::string& error,
                               TileSetExtras* extrasOut) {
  ByteReader r(bytes);
  r.Skip(5);
  const uint32_t value = r.U32();
  TileSetExtras extras;
  for (size_t i = 0; i < kTileCount; ++i) {
    // Each name is length-prefixed by one byte, and the names are stored only when extras are
    // requested.
    std::span<const uint8_t> name = r.Take(r.U8());  // tile names: the client's
    if (extrasOut) extras.tileNames[i].assign(name.begin(), name.end());
  }
  std::array<std::array<uint8_t, kTileRecordSize>, kTileCount> records{};
  for (size_t i = 0; i < kTileCount; ++i) {
    // The full record is read so that extras can keep it, but only its first kTileRecordSize bytes
    // are used by passability.
    r.Bytes(extras.tiles[i].data(), kFullTileRecordSize);
    std::copy_n(extras.tiles[i].begin(), kTileRecordSize, records[i].begin());
  }
  const uint8_t modelCount = r.U8();
  // One check after all the names and records covers every read among them.
  if (r.Failed()) {
    error = "tile set file is too short for its tiles";
    return false;
  }
  std::vector<FootprintModel> models(modelCount);
  extras.modelNames.resize(modelCount);
  extras.modelPeriods.resize(modelCount);
  for (size_t m = 0; m < modelCount; ++m) {
    const uint8_t nameLength = r.U8();
    // An empty name leaves the model at its default with no period read, and the loop skips the
    // inner end-of-file check.
    if (nameLength == 0) continue;
    std::span<const uint8_t> nameBytes = r.Take(nameLength);
    extras.modelPeriods[m] = r.U16();
    if (r.Failed()) {
      error = "tile set file ends inside terrain model " + std::to_string(m);
      return false;
    }
    const std::string name(nameBytes.begin(), nameBytes.end());
    extras.modelNames[m] = name;
    // A "." name has no file behind it, so the model stays unused.
    if (name == ".") continue;
    std::optional<std::vector<uint8_t>> file = modelFiles ? modelFiles(name) : std::nullopt;
    if (!file) continue;  // a model file that is not there leaves the model unused
    // A model file that exists but cannot be parsed fails the whole tile set, and the error names
    // the model.
    if (!models[m].Read(*file, error)) {
      error = "terrain model " + name + ": " + error;
      return false;
    }
  }
  // This catches failed reads on iterations that a continue ended before the inner check.
  if (r.Failed()) {
    error = "tile set file ends inside its terrain models";
    return false;
  }
  for (size_t i = 1; i < data_.objects.size(); ++i) {
    const TerrainObject& o = data_.objects[i];
    // Every object's model index must name one of the models, because ComputeTerrainTops and
    // GetItem index models_ with it.
    if (o.model >= modelCount) {
      error = "terrain object " + std::to_string(i) + " names model " + std::to_string(o.model) + " of " +
              std::to_string(modelCount);
      return false;
    }
    const int32_t side = models[o.model].side;
    // The footprint's far cell must also fit the tree. For example, x 8190 with side 3 reaches
    // 8192 and is refused.
    if (o.x + side - 1 > SpatialTree::kHighestCoordinate || o.y + side - 1 > SpatialTree::kHighestCoordinate) {
      error = "terrain object " + std::to_string(i) + " reaches beyond 8191";
      return false;
    }
  }
  // Nothing is committed until every object has been checked, so a failed read keeps the previous
  // tile set.
  if (extrasOut) *extrasOut = std::move(extras);
  tileSetValue_ = value;
  tileRecords_ = records;
  models_ = std::move(models);
  // Tops must be computed before the tree is built, because GetItem hands each object's topLayer
  // to the tree.
  ComputeTerrainTops();
  BuildTerrainTree();
  return true;
}

int16_t TileMap::TerrainTopLayer(const TerrainObject& o, const FootprintModel& model, uint32_t width, uint32_t height,
                                 uint32_t layerCount, float layerHeight,
                                 const std::function<float(int32_t, int32_t)>& ground) {
  // The footprint covers side x side cells from (x, y), so its centre lies half a side further on.
  const float half = static_cast<float>(model.side) * 0.5f;
  const float cx = static_cast<float>(o.x) + half;
  const float cy = static_cast<float>(o.y) + half;
  const float corners[4][2] = {{cx + half, cy + half}, {cx - half, cy + half}, {cx - half, cy - half}, {cx + half, cy - half}};
  bool counts = false;
  const bool layerInMap = o.layer >= 0 && static_cast<uint32_t>(o.layer) < layerCount;
  for (const auto& corner : corners) {
    const int32_t tx = SaturatedInt(corner[0]);
    const int32_t ty = SaturatedInt(corner[1]);
    // The object is measured against the terrain if any corner falls on a map cell and its base
    // layer exists in the map.
    if (tx >= 0 && ty >= 0 && static_cast<uint32_t>(tx) < width && static_cast<uint32_t>(ty) < height && layerInMap) {
      counts = true;
      break;
    }
  }
  // Otherwise it keeps the plain one-layer height.
  if (!counts) return static_cast<int16_t>(o.layer + 1);
  // The centre is clamped into the map, so the ground is read from a real cell even when the
  // centre lies off the edge.
  const int32_t cellX = SaturatedInt(std::clamp(cx, 0.0f, static_cast<float>(width - 1)));
  const int32_t cellY = SaturatedInt(std::clamp(cy, 0.0f, static_cast<float>(height - 1)));
  float base = static_cast<float>(o.layer) * layerHeight;
  // Only a ground-layer object sits on the terrain, and only when the terrain is higher than the
  // layer's floor.
  if (o.layer == 0) base = std::max(base, ground(cellX, cellY));
  // The top is the first layer boundary at or above the model's top. With layer height 2, layer 1
  // (base 2) and model height 3, ceil(5/2) = 3.
  const int32_t top = SaturatedInt(std::ceil(static_cast<double>((model.height + base) / layerHeight)));
  // The tree keeps layers within -8191..8191.
  return static_cast<int16_t>(std::clamp(top, SpatialTree::kLowestCoordinate, SpatialTree::kHighestCoordinate + 1));
}

void TileMap::ComputeTerrainTops() {
  const auto ground = [this](int32_t x, int32_t y) { return GroundHeight(x, y); };
  for (size_t i = 1; i < data_.objects.size(); ++i) {
    TerrainObject& o = data_.objects[i];
    // Model indices were checked in ReadTileSetBytes before this is called.
    o.topLayer = TerrainTopLayer(o, models_[o.model], data_.width, data_.height, data_.layerCount, data_.layerHeight, ground);
  }
}

bool TileMap::TerrainItems::GetItem(uint16_t object, SpatialItem& item) const {
  // Id 0 and ids past the end have no item.
  if (object == 0 || object >= map_.data_.objects.size()) return false;
  const TerrainObject& o = map_.data_.objects[object];
  // An unused model yields no item, which is how BuildTerrainTree keeps such objects out.
  if (o.model >= map_.models_.size() || !map_.models_[o.model].used) return false;
  const FootprintModel& model = map_.models_[o.model];
  item.x = o.x;
  item.y = o.y;
  item.lowLayer = o.layer;
  item.topLayer = o.topLayer;
  item.side = model.side;
  // The mask points into models_, so it is only good while models_ is unchanged.
  item.mask = model.Mask(o.rotation).data();
  return true;
}

void TileMap::BuildTerrainTree() {
  std::vector<uint16_t> objects;
  objects.reserve(data_.objects.size());
  // Ids fit uint16 because the map file stores the object count as 16 bits.
  for (size_t i = 1; i < data_.objects.size(); ++i) objects.push_back(static_cast<uint16_t>(i));
  terrainTree_->Build(objects);  // objects whose model is unused have no item and stay out
}

// ---- Heights ---------------------------------------------------------------------------

float TileMap::GroundHeight(int32_t x, int32_t y) const {
  // Callers pass unit positions and footprint centres; a cell off the map reads no grid.
  if (!InMap(x, y)) return 0.0f;
  // Bytes are looked up in the table built when the map was read rather than scaled on each call.
  return data_.groundOfByte[HeightByte(x, y)];
}

float TileMap::CellHeight(int32_t x, int32_t y, int32_t layer) const {
  // On layer 0 the height is raised to the terrain. With layer height 4 and ground 2.5, layer 0
  // gives 2.5 and layer 2 gives 8.
  const float floor = static_cast<float>(layer) * data_.layerHeight;
  return std::max(floor, layer == 0 ? GroundHeight(x, y) : 0.0f);
}

int32_t TileMap::HeightLayer(int32_t x, int32_t y, int32_t layer) const {
  // Returns layer - 1 when the floor two layers down is still at or above the ground, and
  // otherwise 0. With layer height 4 and ground 3, layer 3 gives 2 and layer 1 gives 0.
  return static_cast<float>(layer - 2) * data_.layerHeight >= GroundHeight(x, y) ? layer - 1 : 0;
}

int32_t TileMap::ClimbLayer(int32_t layer, float ground) const {
  // Standing on or above the ground moves up one layer, capped at the top layer. Below the ground,
  // it jumps above it: ground 9 with layer height 4 gives ceil(2.25)+1 = 4.
  if (static_cast<float>(layer) * data_.layerHeight >= ground) {
    int32_t next = layer + 1;
    if (next >= static_cast<int32_t>(data_.layerCount)) next = static_cast<int32_t>(data_.layerCount) - 1;
    return next;
  }
  return SaturatedInt(std::ceil(static_cast<double>(ground / data_.layerHeight))) + 1;
}

// ---- Passability and steps -------------------------------------------------------------

uint8_t TileMap::FlagsAt(int32_t x, int32_t y, int32_t layer) const {
  // Cells above the ground layer all take the flags of tile record 0.
  if (layer > 0) return tileRecords_[0][0];
  // The low four bits of the tile byte choose one of the 16 records.
  return tileRecords_[TileByte(x, y) & 0x0F][0];
}

bool TileMap::IsCellPassable(int32_t x, int32_t y, int32_t layer, bool specialOnly, int32_t maxSlope) const {
  if (!InMap(x, y) || layer < 0 || static_cast<uint32_t>(layer) >= data_.layerCount) return false;
  // A layer whose floor one layer down lies below the ground is inside the terrain. With layer 2,
  // layer height 4 and ground 5, 4 < 5 refuses it.
  if (layer >= 1 && static_cast<float>(layer - 1) * data_.layerHeight < GroundHeight(x, y)) return false;
  const uint8_t flags = FlagsAt(x, y, layer);
  if (!(flags & kPassable)) return false;
  if (specialOnly && !(flags & kSpecial)) return false;
  // Slope limits only the ground layer; upper layers need only maxSlope >= 0, so a negative
  // maxSlope blocks every upper layer.
  return layer == 0 ? Slope(x, y) <= maxSlope : maxSlope >= 0;
}

bool TileMap::FootprintHasTileFlag(int32_t x, int32_t y, int32_t layer, uint32_t side,
                                   std::span<const uint8_t> mask) const {
  // Upper layers never report a tile flag, since their flags do not come from the tile grid.
  if (layer >= 1 || !MaskFits(mask, side)) return false;
  // The whole footprint must be on the map, computed in 64 bits so that x + side cannot overflow.
  if (x < 0 || y < 0 || int64_t{x} + side > data_.width || int64_t{y} + side > data_.height) return false;
  for (uint32_t j = 0; j < side; ++j) {
    for (uint32_t i = 0; i < side; ++i) {
      if (!mask[size_t{j} * side + i]) continue;
      const uint8_t kind = TileByte(x + static_cast<int32_t>(i), y + static_cast<int32_t>(j)) & 0x0F;
      // The first covered cell whose tile kind is special is enough.
      if (tileRecords_[kind][0] & kSpecial) return true;
    }
  }
  return false;
}

// Every covered cell of the footprint at (x, y) must be passable at (nx, ny) on `layer` and
// its own tile must allow every direction of the step.
bool TileMap::FootprintCanMove(int32_t x, int32_t y, int32_t nx, int32_t ny, int32_t layer, uint8_t directions,
                               uint32_t side, std::span<const uint8_t> mask, bool specialOnly, int32_t maxSlope) const {
  // Only mask cells that are set are tested; callers check the mask size first.
  for (uint32_t j = 0; j < side; ++j) {
    for (uint32_t i = 0; i < side; ++i) {
      if (!mask[size_t{j} * side + i]) continue;
      const int32_t fromX = x + static_cast<int32_t>(i);
      const int32_t fromY = y + static_cast<int32_t>(j);
      // The cell the footprint moves onto is tested first.
      if (!IsCellPassable(nx + static_cast<int32_t>(i), ny + static_cast<int32_t>(j), layer, specialOnly, maxSlope)) {
        return false;
      }
      // A ground cell outside the map has no tile to leave.
      if (layer <= 0 && !InMap(fromX, fromY)) return false;
      // The tile being left must carry every direction bit: a diagonal East|South step needs both
      // bits set.
      if ((FlagsAt(fromX, fromY, layer) & directions) != directions) return false;
    }
  }
  return true;
}

bool TileMap::CanStep(int32_t x, int32_t y, int32_t layer, uint8_t directions, uint32_t side,
                      std::span<const uint8_t> mask, bool specialOnly, int32_t maxSlope) const {
  if (!MaskFits(mask, side)) return false;
  const int64_t nx = int64_t{x} + StepX(directions);
  const int64_t ny = int64_t{y} + StepY(directions);
  // The moved footprint must lie wholly on the map, computed in 64 bits.
  if (nx < 0 || nx + side > data_.width || ny < 0 || ny + side > data_.height) return false;
  return FootprintCanMove(x, y, static_cast<int32_t>(nx), static_cast<int32_t>(ny), layer, directions, side, mask,
                          specialOnly, maxSlope);
}

bool TileMap::CanStepLayered(int32_t x, int32_t y, int32_t layer, uint8_t directions, uint32_t side,
                             std::span<const uint8_t> mask, int32_t maxSlope) const {
  if (!MaskFits(mask, side)) return false;
  const int64_t nx = int64_t{x} + StepX(directions);
  const int64_t ny = int64_t{y} + StepY(directions);
  // One column and one row less than a plain step allows.
  if (nx < 0 || nx + side >= data_.width || ny < 0 || ny + side >= data_.height) return false;
  // This is the footprint's centre cell offset, rounding down for even sides: side 3 and side 4
  // both give 1.
  const int32_t c = (static_cast<int32_t>(side) - 1) / 2;
  const int32_t centreX = x + c;
  const int32_t centreY = y + c;
  int32_t newLayer = layer;
  // Climbing and descending pick the new layer from the ground under the centre cell.
  if (directions & (kClimb | kDescend)) {
    if (!InMap(centreX, centreY)) return false;
    if (directions & kClimb) newLayer = ClimbLayer(layer, GroundHeight(centreX, centreY));
    // If both bits are set, the descent result wins because it is computed last.
    if (directions & kDescend) newLayer = HeightLayer(centreX, centreY, layer);
  }
  // For example, a climb reaching layer 5 on a 4-layer map is refused here, as is the -1
  // ClimbLayer gives on a map with no layers.
  if (newLayer < 0 || static_cast<uint32_t>(newLayer) >= data_.layerCount) return false;
  // Layered steps never restrict movement to special tiles.
  return FootprintCanMove(x, y, static_cast<int32_t>(nx), static_cast<int32_t>(ny), newLayer, directions, side, mask,
                          false, maxSlope);
}

bool TileMap::CanMoveTo(int32_t x0, int32_t y0, int32_t layer0, int32_t x1, int32_t y1, int32_t layer1, uint32_t side,
                        std::span<const uint8_t> mask, bool layered, bool specialOnly, int32_t maxSlope) const {
  // Every check uses the same footprint, mask and options, with TestDispatch chosen by layered.
  const auto step = [&](int32_t x, int32_t y, int32_t layer, uint8_t directions) {
    return TestDispatch(layered, x, y, layer, directions, side, mask, specialOnly, maxSlope);
  };
  // Only the last step into (x1, y1) is tested, one per axis, from the neighbouring cell on the
  // side of the start, on the target layer. For example, y0 < y1 tests a southward step from one
  // row north.
  if (y0 < y1 && !step(x1, y1 - 1, layer1, kLeaveSouth)) return false;
  if (y0 > y1 && !step(x1, y1 + 1, layer1, kLeaveNorth)) return false;
  if (x0 < x1 && !step(x1 - 1, y1, layer1, kLeaveEast)) return false;
  if (x0 > x1 && !step(x1 + 1, y1, layer1, kLeaveWest)) return false;
  // A change of layer is tested as a climb or descent ending at the target cell.
  if (layer0 != layer1) {
    if (!InMap(x1, y1)) return false;
    // The starting layer is rebuilt from the target layer: ClimbLayer when coming down, and
    // HeightLayer when going up.
    if (layer0 > layer1) {
      // Going down: start from the layer a climb onto layer1's cell would have come from.
      if (!step(x1, y1, ClimbLayer(layer1, GroundHeight(x1, y1)), kDescend)) return false;
    } else {
      // Going up: start from the layer a descent from layer1 would reach.
      if (!step(x1, y1, HeightLayer(x1, y1, layer1), kClimb)) return false;
    }
  }
  // All the checks needed for the move have passed.
  return true;
}
