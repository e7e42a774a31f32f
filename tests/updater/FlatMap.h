// A flat, open map for updater tests, fuzz targets and benchmarks: written by the map and
// tile set writers and read back, so the map reader's own checks apply.
#pragma once
#include <cstdint>
#include <string>

#include "sim/TileMap.h"

namespace updatertest {

// Loads into `map` a map of the given size: height 0 everywhere, every tile passable, layers
// 2 units apart; the tile's cost factor bytes hold `costFactor`. False with the reader's text
// in `error` when a reader refuses.
bool LoadFlatMap(TileMap& map, uint32_t width, uint32_t height, uint32_t layers, std::string& error,
                 float costFactor = 0.0f);

}  // namespace updatertest
