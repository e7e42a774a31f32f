// The client's picture of a game's ground: the stored tile and height grids with their
// border, the slopes, the tile set's tiles, texture-set names and terrain object types, and
// the placed terrain objects with the tree over them. Read with the engine's map file and
// tile set readers, so the client refuses exactly what the engine refuses and agrees with it
// on passability, slopes, terrain tops and which object stands on a cell.
//
// Contents: GameMapObject, TerrainObjectType, TileTextureSet, GameMap (loading, saving,
// empty maps, slopes, settling, cell queries).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/Image.h"
#include "render/ModelRecord.h"
#include "sim/FootprintModel.h"
#include "sim/SpatialTree.h"
#include "world/MapGrid.h"

// One placed terrain object. Entry 0 of a map's list is a sentinel that is never drawn,
// saved or found.
struct GameMapObject {
  int16_t x = -10000;  // corner of the footprint, in playable cells
  int16_t y = -10000;
  int16_t level = 0;
  uint8_t rotation = 0;  // eighths of a turn (0..7)
  uint8_t type = 0;      // index into the terrain object types
  int16_t top = 1;       // one above the highest level it blocks (computed when settled)
};

// A kind of terrain object: the model named by the tile set, its footprint as the engine
// reads it, and the period of its animation.
struct TerrainObjectType {
  std::string modelName;  // empty: the tile set names none
  FootprintModel footprint;
  uint16_t period = 0;
  // The model's meshes and pictures, made with the tile textures (GL); its footprint and
  // loaded flag are the engine's.
  render::ModelRecord model;
  bool HasModel() const { return footprint.used; }
};

// The textures of one tile texture set: per animation frame a colour, surface, specular and
// gloss texture (0 where an optional image is missing), and the reference colours of frame
// 0's colour image in linear light.
struct TileTextureSet {
  uint32_t frameCount = 0;
  std::vector<uint32_t> colour, surface, specular, gloss;
  std::array<float, 3> darkest{};
  std::array<float, 3> mean{};
  std::array<float, 3> brightest{};
};

class Camera;
namespace render {
class MapEffects;
class MapEffectsDepthOnly;
}  // namespace render

// The fog of war the terrain is drawn with: a byte per playable cell (0 in sight), row by
// row; cells outside it get 0.3. Empty: no fog at all.
struct TerrainFog {
  std::span<const uint8_t> cells;
  int32_t width = 0;
  int32_t height = 0;
};

class GameMap {
 public:
  // Byte offsets of a tile record's fields the client reads (the engine keeps bytes 0-27).
  static constexpr size_t kTileScaleOffset = 8;
  static constexpr size_t kTileSetIndexOffset = 12;
  static constexpr size_t kTileScrollSOffset = 16;
  static constexpr size_t kTileScrollTOffset = 20;
  static constexpr size_t kTilePeriodOffset = 24;
  static constexpr size_t kTileNameOffset = 28;  // 24 bytes: non-empty = offered for painting
  static constexpr size_t kTileNameWidth = 24;

  // Gives the bytes of a file named inside the tile set, or nothing when it cannot be read.
  using FileSource = std::function<std::optional<std::vector<uint8_t>>(const std::string& name)>;

  GameMap();
  ~GameMap();
  GameMap(const GameMap&) = delete;
  GameMap& operator=(const GameMap&) = delete;

  // The map file through the engine's reader. Null with `error` set when it cannot be read
  // or the engine would refuse it.
  static std::unique_ptr<GameMap> Load(const std::string& path, std::string& error);
  static std::unique_ptr<GameMap> LoadBytes(std::span<const uint8_t> bytes, std::string& error);
  // The tile set through the engine's reader (terrain model names resolved against
  // `folder`), then settles the terrain objects. False with `error` set, the map unchanged,
  // when it cannot be read or the engine would refuse it with this map's objects.
  bool LoadTileSet(const std::string& path, const std::string& folder, std::string& error);
  bool LoadTileSetBytes(std::span<const uint8_t> bytes, const FileSource& models, std::string& error);

  // What a game opening a scenario calls: the map file and the tile set, both named relative
  // to the scenario's folder. Null with `error` set; a tile set that cannot be opened gives
  // the text "Could not load tile set (.til).". Either failure is shown titled
  // kLoadErrorTitle.
  static constexpr char kLoadErrorTitle[] = "Error Loading Scenario";
  // With `uploadTextures` (a GL context is current) the tile textures are made too.
  static std::unique_ptr<GameMap> LoadScenarioMap(const std::string& folder, const std::string& mapFile,
                                                  const std::string& tileSetFile, bool uploadTextures,
                                                  std::string& error);

  // A new level: every tile byte 1, every height 0, no objects; border = half the padding.
  // The tile set is read as by LoadTileSet, then exactly the tiles with a non-zero texture
  // scale are marked used. Null with `error` for sizes the map file could not hold or a
  // tile set that cannot be read.
  static std::unique_ptr<GameMap> CreateEmpty(uint32_t width, uint32_t height, uint32_t levelCount,
                                              uint32_t paddedWidth, uint32_t paddedHeight, float levelHeight,
                                              float heightScale, const std::string& tileSetPath,
                                              const std::string& folder, std::string& error);

  // Writes the map file (revision + 1) through a temporary file renamed over `path`, so a
  // failed save keeps the old file. False with `error` when it cannot be written or the map
  // holds more than 65,535 objects; the revision then stays.
  bool Save(const std::string& path, std::string& error);
  // The file bytes Save would write for revision `revision`; empty for too many objects.
  std::vector<uint8_t> FileBytes(uint32_t revision) const;

  // Slopes of every stored cell: playable cells by the engine's rule (playable neighbours
  // only), border cells from all their stored neighbours.
  void ComputeSlopes();
  // The slope of one cell by that rule, in playable coordinates; 255 outside the stored grid.
  uint8_t SlopeAt(int32_t x, int32_t y) const;
  // Every object's top and the object tree; publishes this map as the current map.
  void SettleTerrainObjects();
  // Replaces the objects (entry 0 is made the sentinel) and settles them.
  void SetObjects(std::vector<GameMapObject> objects);
  // The level editor's object edits. Append: the object's top from the tops rule and into the
  // tree at once (no settling of the others); false at 0xFFFE objects. Remove: never the
  // sentinel; the entries after it move down and the tree is rebuilt.
  bool AppendObject(GameMapObject object);
  bool RemoveObject(size_t index);

  // --- Textures and drawing (TerrainDrawing.cpp); they need a current GL context.
  // The frames of every named texture set: "<name>-<f>-rgb" (must exist, or the set ends),
  // "-h" (a height map, kept as a normal map), "-s" and "-g" (optional), resolved against
  // `folder`; and the reference colours of frame 0. False with `error` when a picture that
  // exists cannot be made into a texture.
  // Also makes the terrain object types' models; they look no texture up in any table.
  bool LoadTileTextures(const std::string& folder, std::string& error);
  // The level editor draws every tile it offers for painting (a non-empty name).
  void MarkPaintableTilesUsed();
  void ReleaseTextures();
  // The ground: one layer pass per used tile type with frames, ground tiles then second
  // tiles; a depth-only camera (mode 0) draws positions only through `depthOnly`.
  void Draw(Camera& camera, render::MapEffects* effects, render::MapEffectsDepthOnly* depthOnly, double time,
            const TerrainFog& fog = {}, float timeEffect = 0.0f);
  // The sky dome of tile type 0's texture around (x, y, z).
  void DrawSky(float x, float y, float z, double time, float distance) const;
  // The level editor's grid display: every visible vertex of the ground green (alpha 70)
  // where a unit of the movement class may stand on level 0 (IsCellFree), red elsewhere.
  // Only cells of the stored grid are visited.
  void DrawPassabilityGrid(Camera& camera, bool secondFlag, int32_t slopeLimit);
  // A decal over the n x n cells around (x, y) that follows the ground (or the level's
  // floor), textured 0..1 across, turned by `angle` degrees when it is not negative; mode -1
  // puts its vertices on cell centres. Clipped to the stored grid; nothing outside it, on a
  // level at or above the count, or for n = 0.
  void DrawGroundPatch(float x, float y, int32_t level, int32_t n, float angle, int32_t mode);

  // --- Height maps (level editor).
  // A one-channel picture by base name (a 3-letter extension is cut off `fileName` first)
  // into the height grid: 0 done (slopes recomputed), 1 no picture loads, 2 its size is not
  // the padded size.
  int ImportHeightmap(std::string& fileName);
  // The height grid as an uncompressed 24-bit grey TGA: 0 written, 1 not.
  int ExportHeightmap(const std::string& fileName) const;

  // Darkest, mean and brightest colour of a picture in linear light; black for an empty one.
  static std::array<std::array<float, 3>, 3> ReferenceColours(const render::Image& image);

  // The map that settled last, while it lives.
  static GameMap* Current();

  // --- Cell queries, playable coordinates.
  // Ground height as the engine computes it; 0 outside the stored grid.
  float GroundHeight(int32_t x, int32_t y) const;
  // Ground plus the height of the object type standing on the cell on level 0; 0 outside
  // the playable area or without levels.
  float SurfaceHeightAt(int32_t x, int32_t y) const;
  // The engine's cell test (tile flags, level floor, slope limit); objects do not count.
  bool IsCellPassable(int32_t x, int32_t y, int32_t level, bool secondFlag, int32_t slopeLimit) const;
  // The passability grid's test: IsCellPassable and no object on the cell on level 0.
  bool IsCellFree(int32_t x, int32_t y, bool secondFlag, int32_t slopeLimit) const;
  // The lowest-numbered object covering (x, y) on exactly its level `level` with a mask byte
  // sharing a bit with `bits`; 0 when none.
  uint16_t FindObjectAt(int32_t x, int32_t y, int32_t level, uint8_t bits) const;
  // The tree over the settled objects (the client's area queries walk it).
  const SpatialTree& ObjectTree() const { return *tree_; }
  // Whether a footprint of side n (mask n x n, row-major) may stand with its corner at
  // (x, y): inside the map with a free last row and column, every masked cell passable.
  bool CanPlaceFootprint(int32_t x, int32_t y, int32_t level, uint32_t n, std::span<const uint8_t> mask,
                         int32_t slopeLimit) const;

  // --- Fields.
  uint32_t revision = 0;
  uint32_t tileSetRevision = 0;
  // The level editor keeps every slope computed while this is set (its setting 477).
  bool slopeFlag = false;
  uint32_t LevelCount() const { return static_cast<uint32_t>(grid.levelCount); }
  uint32_t Width() const { return static_cast<uint32_t>(grid.width); }
  uint32_t Height() const { return static_cast<uint32_t>(grid.height); }
  uint32_t PaddedWidth() const { return static_cast<uint32_t>(grid.stride); }
  uint32_t PaddedHeight() const { return static_cast<uint32_t>(grid.totalRows); }
  int32_t BorderX() const { return grid.columnOrigin; }
  int32_t BorderY() const { return grid.rowOrigin; }
  float LevelHeight() const { return grid.levelHeight; }
  float HeightScale() const { return grid.heightScale; }
  // Stored-grid index of a playable cell; -1 outside the stored grid.
  int64_t StoredIndex(int32_t x, int32_t y) const { return grid.CellOffset(x, y, grid.heightLayer.size()); }

  // Tile bytes (low nibble ground tile, high nibble second tile), height bytes and slopes of
  // the stored grid, origins at the borders; the 256 whole tile records.
  MapGrid grid;
  std::array<std::string, 256> textureSetNames;
  std::array<uint8_t, 256> tileUsed{};
  std::vector<TerrainObjectType> objectTypes;
  std::vector<GameMapObject> objects{GameMapObject{}};  // entry 0: the sentinel
  std::array<TileTextureSet, 256> textureSets{};

  // A tile record's f32 / u32 fields.
  float TileFloat(uint8_t tile, size_t offset) const;
  uint32_t TileTextureSetIndex(uint8_t tile) const;
  // The tile's name (its 24-byte text at offset 28): non-empty ones are offered for painting.
  std::string TileName(uint8_t tile) const;

  // The frame of an animation of `frameCount` frames and period `period` at `time`: 0 for a
  // period or time that is 0 or not finite.
  static uint32_t AnimationFrame(uint32_t frameCount, float period, double time);

 private:
  class ObjectItems : public SpatialItemSource {
   public:
    explicit ObjectItems(const GameMap& map) : map_(map) {}
    bool GetItem(uint16_t object, SpatialItem& item) const override;

   private:
    const GameMap& map_;
  };

  void MarkUsedTiles();
  // The texture set a tile draws with; null when its index is 256 or more or it has no frames.
  const TileTextureSet* TextureSetOf(uint8_t tile) const;
  void DrawLayer(uint8_t tile, int pass, const TileTextureSet& set, Camera& camera, render::MapEffects* effects,
                 double time, const TerrainFog& fog, float timeEffect, bool shaders);
  void DrawDepthOnly(Camera& camera, render::MapEffectsDepthOnly* depthOnly);
  void BeginScan(Camera& camera) const;
  float FogAt(const TerrainFog& fog, int32_t x, int32_t y) const;
  uint8_t HeightByte(int32_t x, int32_t y) const;
  uint8_t TileNibble(int32_t x, int32_t y, int pass) const;

  std::vector<float> rowVertices_;
  uint8_t BorderSlope(int32_t column, int32_t row) const;

  ObjectItems items_;
  std::unique_ptr<SpatialTree> tree_;
};
