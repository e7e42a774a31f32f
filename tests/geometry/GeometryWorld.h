// A small world for the geometry tests and benchmarks: a tile map written by the content
// writers and read back, an object type table with footprints and sight, a test world of
// units, and one updater's cursors and unit tree over it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SimScenario.h"
#include "sim/LineOfSight.h"
#include "sim/ObjectTypeTable.h"
#include "sim/TileMap.h"
#include "sim/UnitTree.h"
#include "sim/Visibility.h"
#include "writers/FootprintModelWriter.h"
#include "writers/MapFileWriter.h"
#include "writers/TileSetWriter.h"

namespace geotest {

// Ground heights are whole numbers: the height byte itself (height scale 255).
struct MapSpec {
  uint32_t width = 16;
  uint32_t height = 16;
  uint32_t layers = 4;
  float layerHeight = 2.0f;
  std::function<uint8_t(uint32_t, uint32_t)> ground;
  std::function<uint8_t(uint32_t, uint32_t)> tile;  // tile bytes; none: all 0
  std::vector<content::FootprintModelFile> models;  // terrain models, by index
  std::vector<content::MapTerrainObject> objects;
};

inline bool LoadTileMap(TileMap& map, const MapSpec& spec, std::string& error) {
  content::MapFileContent file;
  file.width = file.storedWidth = spec.width;
  file.height = file.storedHeight = spec.height;
  file.layerCount = spec.layers;
  file.layerHeight = spec.layerHeight;
  file.heightScale = 255.0f;
  file.tiles.assign(size_t{spec.width} * spec.height, 0);
  file.heights.assign(size_t{spec.width} * spec.height, 0);
  if (spec.ground) {
    for (uint32_t y = 0; y < spec.height; ++y) {
      for (uint32_t x = 0; x < spec.width; ++x) file.heights[size_t{y} * spec.width + x] = spec.ground(x, y);
    }
  }
  if (spec.tile) {
    for (uint32_t y = 0; y < spec.height; ++y) {
      for (uint32_t x = 0; x < spec.width; ++x) file.tiles[size_t{y} * spec.width + x] = spec.tile(x, y);
    }
  }
  file.objects = spec.objects;
  content::TileSetContent tiles;
  tiles.tiles[0][0] = 0xBF;
  for (size_t i = 0; i < spec.models.size(); ++i) tiles.models.push_back({"model" + std::to_string(i), 0});
  if (!map.ReadMapBytes(content::WriteMapFile(file), error)) return false;
  return map.ReadTileSetBytes(
      content::WriteTileSet(tiles),
      [&spec](const std::string& name) -> std::optional<std::vector<uint8_t>> {
        const size_t index = std::stoul(name.substr(5));
        return content::EncodeFootprintModel(spec.models.at(index));
      },
      error);
}

struct TypeSpec {
  uint8_t side = 1;
  float height = 1.0f;  // obstacle height of the model
  int16_t sightRadius = 0;
  int16_t sightHeight = 0;
  uint8_t detection = 0;
  uint8_t detectability = 0;
  uint16_t flags = 0;
  std::vector<uint8_t> mask;  // side x side; empty: every cell
};

inline TypeSpec MakeType(uint8_t side, float height, int16_t sightRadius = 0, int16_t sightHeight = 0,
                         uint8_t detection = 0, uint8_t detectability = 0, uint16_t flags = 0,
                         std::vector<uint8_t> mask = {}) {
  TypeSpec type;
  type.side = side;
  type.height = height;
  type.sightRadius = sightRadius;
  type.sightHeight = sightHeight;
  type.detection = detection;
  type.detectability = detectability;
  type.flags = flags;
  type.mask = std::move(mask);
  return type;
}

inline ObjectTypeTable MakeTypes(const std::vector<TypeSpec>& specs) {
  ObjectTypeTable table;
  for (const TypeSpec& spec : specs) {
    FootprintModel model;
    model.used = true;
    model.height = spec.height;
    std::vector<uint8_t> mask = spec.mask;
    if (mask.empty()) mask.assign(size_t{spec.side} * spec.side, 1);
    model.SetBaseMask(spec.side, mask);
    ObjectType type;
    type.footprintModel = static_cast<int16_t>(table.footprintModels.size());
    type.value3 = static_cast<uint16_t>(spec.sightRadius) | (uint32_t{static_cast<uint16_t>(spec.sightHeight)} << 16);
    type.value6 = spec.detection | (uint32_t{spec.detectability} << 8);
    type.typeFlags = spec.flags;
    table.footprintModels.push_back(std::move(model));
    table.types.emplace_back(std::move(type));
  }
  table.definedTypes = static_cast<uint16_t>(specs.size());
  return table;
}

// One updater's view of a test world: cursors on the versions in force and the unit tree.
class GeometryWorld {
 public:
  GeometryWorld(const MapSpec& mapSpec, const std::vector<TypeSpec>& typeSpecs,
                std::unique_ptr<simtest::TestWorld> world, bool present = true)
      : types(MakeTypes(typeSpecs)), game(std::move(world)) {
    std::string error;
    loaded = LoadTileMap(map, mapSpec, error);
    loadError = error;
    if (present) {
      // The builder's heads are pending; these units stand on the map from the start.
      for (uint32_t u : game->units) game->Head(u).SetKind(sim::RecordKind::Written);
    }
    cursors = std::make_unique<sim::RecordCursors>(game->world);
    items = std::make_unique<sim::UnitItems>(game->world, *cursors, types);
    TakeCursors(0);
  }

  // Every cursor on the version in force at `tick` (a chain that starts later: its head),
  // then the tree rebuilt, as an updater does after taking its cursors again.
  void TakeCursors(uint32_t tick) {
    for (uint32_t o = 0; o < game->world.HighWaterMark(); ++o) {
      sim::SlotRef slot = game->world.VersionInForce(o, tick);
      if (slot == sim::kNoSlot) slot = game->world.Head(o);
      (*cursors)[o] = slot;
    }
    tick_ = tick;
    tree.Rebuild(*items, tick);
  }

  sim::UpdaterGeometry Geometry() const { return {*items, tree, map}; }
  uint32_t Tick() const { return tick_; }
  uint32_t Unit(size_t index) const { return game->units.at(index); }

  TileMap map;
  bool loaded = false;
  std::string loadError;
  ObjectTypeTable types;
  std::unique_ptr<simtest::TestWorld> game;
  std::unique_ptr<sim::RecordCursors> cursors;
  std::unique_ptr<sim::UnitItems> items;
  SpatialTree tree;

 private:
  uint32_t tick_ = 0;
};

}  // namespace geotest
