// Writes map files ("CMAP"): the header, the run-length coded tile and height grids, and
// the terrain objects, exactly as the engine's tile map reads them.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace content {

struct MapTerrainObject {
  int16_t x = 0;
  int16_t y = 0;
  int16_t layer = 0;
  uint8_t rotation = 0;
  uint8_t model = 0;
};

struct MapFileContent {
  uint32_t revision = 1;
  uint32_t height = 0;  // the map's own rows and columns (the inner part of the stored grids)
  uint32_t width = 0;
  uint32_t layerCount = 1;
  uint32_t storedHeight = 0;
  uint32_t storedWidth = 0;
  uint32_t columnOffset = 0;
  uint32_t rowOffset = 0;
  float layerHeight = 1.0f;
  float heightScale = 255.0f;
  std::vector<uint8_t> tiles;    // storedWidth x storedHeight, row by row
  std::vector<uint8_t> heights;  // likewise
  std::vector<MapTerrainObject> objects;
};

// Run-length codes `grid`: runs of three or more equal bytes as (count, value) pairs of at
// most 127, everything else as literal stretches of at most 127 bytes; once four or fewer
// bytes are left after the last run, they close the grid as one literal stretch.
std::vector<uint8_t> EncodeRunLength(std::span<const uint8_t> grid);

// The whole file. The header is written as given (tests write bad ones on purpose); the
// grids are coded as they are. Empty for more than 65,535 terrain objects (a u16 count).
std::vector<uint8_t> WriteMapFile(const MapFileContent& map);
bool SaveMapFile(const std::string& path, const MapFileContent& map);

}  // namespace content
