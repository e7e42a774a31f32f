// Feeds arbitrary bytes to the map file reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/TileMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TileMap* map = new TileMap();
  std::string error;
  if (map->ReadMapBytes({data, size}, error)) {
    // Walk what was read so a bad grid shows up here.
    unsigned sum = 0;
    for (uint32_t y = 0; y < map->Height(); ++y) {
      for (uint32_t x = 0; x < map->Width(); ++x) sum += map->TileByte(static_cast<int32_t>(x), static_cast<int32_t>(y)) + map->Slope(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    (void)sum;
  }
  return 0;
}
