// Feeds arbitrary bytes to the tile set reader over a fixed small map. A model name that
// starts with "m" gets a fixed valid model file; any other name gets its own bytes as the
// model file, so damaged model heads are reached too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/TileMap.h"
#include "writers/MapFileWriter.h"
#include "writers/FootprintModelWriter.h"
#include "writers/TileSetWriter.h"

namespace {

TileMap* MakeMap() {
  content::MapFileContent map;
  map.width = map.storedWidth = 6;
  map.height = map.storedHeight = 5;
  map.layerCount = 4;
  map.tiles.assign(30, 0);
  map.heights.assign(30, 40);
  map.objects = {{-2, -2, 0, 1, 0}, {3, 1, 0, 5, 1}, {1, 4, 2, 2, 2}, {-30, 7, 1, 0, 0}};
  TileMap* tileMap = new TileMap();
  std::string error;
  tileMap->ReadMapBytes(content::WriteMapFile(map), error);
  return tileMap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TileMap* map = MakeMap();
  static const std::vector<uint8_t> model = [] {
    content::FootprintModelFile m;
    m.height = 2.0f;
    m.size = 3;
    m.mask = {1, 2, 0, 3, 1, 0, 1, 1, 1};
    return content::EncodeFootprintModel(m);
  }();
  const TileMap::ModelFileSource source = [](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    if (!name.empty() && name[0] == 'm') return model;
    return std::vector<uint8_t>(name.begin(), name.end());
  };
  std::string error;
  if (map->ReadTileSetBytes({data, size}, source, error)) {
    const std::vector<uint8_t> one = {1};
    map->TerrainTree().FindAt(0, 0, 0, 0xFF);
    map->TerrainTree().IsSquareFree(-3, -3, 8, 1, {});
    map->CanStepLayered(1, 1, 0, TileMap::kLeaveEast | TileMap::kClimb, 1, one, 45);
  }
  return 0;
}
