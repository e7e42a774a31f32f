// The static terrain of a game: the grid of tile kinds and ground heights, the stack of
// layers above it, the tile set's movement flags and the terrain objects with their
// footprints and the tree over them. Read once from the map file and the tile set, then
// only asked whether footprints may stand on or step across cells.
//
// Contents: TerrainObject, TileMap (readers, height helpers, passability and step tests).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/FootprintModel.h"
#include "sim/SpatialTree.h"

struct TerrainObject {
  int16_t x = 0;
  int16_t y = 0;
  int16_t layer = 0;     // lowest layer
  uint8_t rotation = 0;  // bits 0-2 used
  uint8_t model = 0;     // index into the terrain models
  int16_t topLayer = 1;  // one above the highest layer it spans (computed)
};

class TileMap {
 public:
  // Limits of a map file's header.
  static constexpr uint32_t kMaxSide = 4096;
  static constexpr uint32_t kMaxLayerCount = 31;  // layer 31 means "carried"
  static constexpr size_t kTileRecordSize = 28;
  static constexpr size_t kTileCount = 256;
  // Bounds of the header's layer height and height scale: within them every height on the
  // map, divided by the layer height, stays far inside an int32, so the layer of a height
  // is always a defined conversion.
  static constexpr float kMinLayerHeight = 1.0f / 1024.0f;
  static constexpr float kMaxLayerHeight = 65536.0f;
  static constexpr float kMaxHeightScale = 65536.0f;

  // Movement flags of a tile record's byte 0.
  static constexpr uint8_t kLeaveWest = 0x01;
  static constexpr uint8_t kLeaveEast = 0x02;
  static constexpr uint8_t kLeaveNorth = 0x04;
  static constexpr uint8_t kLeaveSouth = 0x08;
  static constexpr uint8_t kClimb = 0x10;
  static constexpr uint8_t kDescend = 0x20;
  static constexpr uint8_t kSpecial = 0x40;
  static constexpr uint8_t kPassable = 0x80;

  // Gives the bytes of a model file named in a tile set, or nothing when it cannot be opened.
  using ModelFileSource = std::function<std::optional<std::vector<uint8_t>>(const std::string& name)>;

  TileMap();
  TileMap(const TileMap&) = delete;
  TileMap& operator=(const TileMap&) = delete;

  // What the map file holds that the engine itself does not keep: the stored grids whole,
  // with the offsets of the map inside them (the client draws the border too).
  struct StoredGrids {
    uint32_t storedWidth = 0;
    uint32_t storedHeight = 0;
    uint32_t columnOffset = 0;
    uint32_t rowOffset = 0;
    std::vector<uint8_t> tiles;    // storedWidth x storedHeight, row by row
    std::vector<uint8_t> heights;  // likewise
  };
  // What the tile set holds that the engine skips: the tile names, every tile's whole
  // 52-byte record, and per terrain model its file name and the u16 that follows it.
  static constexpr size_t kFullTileRecordSize = 52;
  struct TileSetExtras {
    std::array<std::string, kTileCount> tileNames;
    std::array<std::array<uint8_t, kFullTileRecordSize>, kTileCount> tiles{};
    std::vector<std::string> modelNames;  // empty for an entry without a name
    std::vector<uint16_t> modelPeriods;
  };

  // Reads a map file. On failure the map is unchanged and `error` says why. With `stored`,
  // the stored grids are handed out too (only on success).
  bool ReadMap(const std::string& path, std::string& error);
  bool ReadMapBytes(std::span<const uint8_t> bytes, std::string& error, StoredGrids* stored = nullptr);
  // Reads a tile set after the map: the tile records and the terrain models, then the
  // terrain objects' tops and the terrain tree. Model file names are taken as given, or
  // inside `modelFolder` when it is not empty. On failure the map is unchanged.
  bool ReadTileSet(const std::string& path, std::string& error, const std::string& modelFolder = {});
  bool ReadTileSetBytes(std::span<const uint8_t> bytes, const ModelFileSource& models, std::string& error,
                        TileSetExtras* extras = nullptr);

  // The slope rule of the map reader, shared with the client: for each cell of the width x
  // height window whose corner lies at (columnOffset, rowOffset) of grids `stride` bytes wide,
  // the steepest angle to a neighbour inside the window, in whole degrees, written at the
  // same place of `slopes`.
  static void ComputeSlopeWindow(std::span<const uint8_t> heights, size_t stride, size_t columnOffset,
                                 size_t rowOffset, uint32_t width, uint32_t height, float heightScale,
                                 std::span<uint8_t> slopes);
  // The terrain top rule, shared with the client: the layer above the highest one the object
  // spans on a width x height map, or layer + 1 for an object that does not count (no
  // footprint corner on the map, or a layer not below the layer count). `ground` gives the
  // ground height of a cell of the map.
  static int16_t TerrainTopLayer(const TerrainObject& object, const FootprintModel& model, uint32_t width,
                                 uint32_t height, uint32_t layerCount, float layerHeight,
                                 const std::function<float(int32_t, int32_t)>& ground);

  uint32_t Revision() const { return data_.revision; }
  uint32_t TileSetValue() const { return tileSetValue_; }
  uint32_t LayerCount() const { return data_.layerCount; }
  uint32_t Width() const { return data_.width; }
  uint32_t Height() const { return data_.height; }
  float LayerHeight() const { return data_.layerHeight; }
  float HeightScale() const { return data_.heightScale; }
  bool InMap(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < data_.width && y < data_.height; }
  uint8_t TileByte(int32_t x, int32_t y) const { return data_.cells[Cell(x, y)].tile; }
  uint8_t HeightByte(int32_t x, int32_t y) const { return data_.cells[Cell(x, y)].height; }
  uint8_t Slope(int32_t x, int32_t y) const { return data_.cells[Cell(x, y)].slope; }
  const std::array<uint8_t, kTileRecordSize>& TileRecord(uint8_t kind) const { return tileRecords_[kind]; }
  // The movement cost factor of the tile under a cell on a layer: the f32 at bytes 4-7 of its
  // tile record. One that is not finite or not above 0, and a cell outside the map, give 1.0,
  // so tile sets that leave those bytes 0 keep the plain timing.
  float CostFactor(int32_t x, int32_t y, int32_t layer) const;
  const std::vector<FootprintModel>& TerrainModels() const { return models_; }
  // Entry 0 is unused.
  const std::vector<TerrainObject>& TerrainObjects() const { return data_.objects; }
  const SpatialTree& TerrainTree() const { return *terrainTree_; }

  // Ground height of a cell: height byte x height scale / 255; 0 outside the map, which has
  // no ground.
  float GroundHeight(int32_t x, int32_t y) const;
  // Height of a cell on a layer: max(layer x layer height, the ground on layer 0, else 0).
  float CellHeight(int32_t x, int32_t y, int32_t layer) const;
  // The layer a descent from `layer` reaches: layer - 1 when (layer - 2) x layer height is
  // not below the ground, else 0.
  int32_t HeightLayer(int32_t x, int32_t y, int32_t layer) const;

  // Cell queries of the line-of-sight code (TileMapHeights.cpp); cells outside the map give
  // false, 0 or the plain layer height instead of reading past the grids.
  // x, y and layer inside the map, and a layer above 0 not buried in the ground there.
  bool IsInsideAtLayer(int32_t x, int32_t y, int32_t layer) const;
  // The height byte on layer 0, else 0.
  uint8_t GroundTile(int32_t x, int32_t y, int32_t layer) const;
  // The tile kind (low 4 bits of the tile byte); 0 on a layer above 0 that floats above the
  // ground there.
  uint8_t TileKind(int32_t x, int32_t y, int32_t layer) const;
  // Squared distance of two cells: the plane part when `plane` is set (a centred end counts
  // from its cell's middle), plus the squared height difference when `height` is set.
  float DistanceSquared(int32_t x1, int32_t y1, int32_t layer1, int32_t x2, int32_t y2, int32_t layer2, bool plane,
                        bool height, bool centre1, bool centre2) const;
  // The layered step test when `layered` is set, else the plain one (which alone reads
  // `specialOnly`).
  bool TestDispatch(bool layered, int32_t x, int32_t y, int32_t layer, uint8_t directions, uint32_t side,
                    std::span<const uint8_t> mask, bool specialOnly, int32_t maxSlope) const;

  bool IsCellPassable(int32_t x, int32_t y, int32_t layer, bool specialOnly, int32_t maxSlope) const;
  bool FootprintHasTileFlag(int32_t x, int32_t y, int32_t layer, uint32_t side, std::span<const uint8_t> mask) const;
  bool CanStep(int32_t x, int32_t y, int32_t layer, uint8_t directions, uint32_t side, std::span<const uint8_t> mask,
               bool specialOnly, int32_t maxSlope) const;
  bool CanStepLayered(int32_t x, int32_t y, int32_t layer, uint8_t directions, uint32_t side,
                      std::span<const uint8_t> mask, int32_t maxSlope) const;
  bool CanMoveTo(int32_t x0, int32_t y0, int32_t layer0, int32_t x1, int32_t y1, int32_t layer1, uint32_t side,
                 std::span<const uint8_t> mask, bool layered, bool specialOnly, int32_t maxSlope) const;

 private:
  // What the engine keeps of one cell, together: a step test reads a cell's tile and slope
  // and often its height, so one cache line serves them all on a large map.
  struct GridCell {
    uint8_t tile = 0;
    uint8_t height = 0;
    uint8_t slope = 0;
    uint8_t unused = 0;
  };
  struct MapData {
    uint32_t revision = 0;
    uint32_t layerCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float layerHeight = 1.0f;
    float heightScale = 0.0f;
    std::vector<GridCell> cells;  // width x height, row by row
    // The ground height of each height byte, worked out once as GroundHeight gives it.
    std::array<float, 256> groundOfByte{};
    std::vector<TerrainObject> objects;
  };

  class TerrainItems : public SpatialItemSource {
   public:
    explicit TerrainItems(const TileMap& map) : map_(map) {}
    bool GetItem(uint16_t object, SpatialItem& item) const override;

   private:
    const TileMap& map_;
  };

  size_t Cell(int32_t x, int32_t y) const { return static_cast<size_t>(y) * data_.width + static_cast<size_t>(x); }
  uint8_t FlagsAt(int32_t x, int32_t y, int32_t layer) const;
  bool FootprintCanMove(int32_t x, int32_t y, int32_t nx, int32_t ny, int32_t layer, uint8_t directions, uint32_t side,
                        std::span<const uint8_t> mask, bool specialOnly, int32_t maxSlope) const;
  // The layer a climb from `layer` reaches over ground height g.
  int32_t ClimbLayer(int32_t layer, float ground) const;
  void ComputeTerrainTops();
  void BuildTerrainTree();

  // What the map file gives; read into a fresh one and moved in whole, so a refused file
  // leaves the map as it was.
  MapData data_;
  uint32_t tileSetValue_ = 0;
  std::array<std::array<uint8_t, kTileRecordSize>, kTileCount> tileRecords_{};
  std::vector<FootprintModel> models_;
  TerrainItems terrainItems_;
  std::unique_ptr<SpatialTree> terrainTree_;
};
