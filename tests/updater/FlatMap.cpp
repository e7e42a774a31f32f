/*
 * Builds both files in memory, with every cell on tile 0 at height 0, then hands the written bytes
 * to the map's two readers.
 */
#include "FlatMap.h"

#include <optional>
#include <vector>

#include "writers/MapFileWriter.h"
#include "writers/TileSetWriter.h"

namespace updatertest {

bool LoadFlatMap(TileMap& map, uint32_t width, uint32_t height, uint32_t layers, std::string& error,
                 float costFactor) {
  content::MapFileContent file;
  file.width = file.storedWidth = width;
  file.height = file.storedHeight = height;
  file.layerCount = layers;
  file.layerHeight = 2.0f;
  file.heightScale = 255.0f;
  file.tiles.assign(size_t{width} * height, 0);
  file.heights.assign(size_t{width} * height, 0);
  content::TileSetContent tiles;
  tiles.tiles[0][0] = 0xBF;
  content::SetTileCostFactor(tiles.tiles[0], costFactor);
  // The tile set is read only if the map bytes were accepted. The callback answers nullopt for
  // every name it is asked for.
  return map.ReadMapBytes(content::WriteMapFile(file), error) &&
         map.ReadTileSetBytes(
             content::WriteTileSet(tiles),
             [](const std::string&) -> std::optional<std::vector<uint8_t>> { return std::nullopt; }, error);
}

}  // namespace updatertest
