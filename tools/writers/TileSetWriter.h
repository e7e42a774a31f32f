// Writes tile sets (.til) exactly as the engine's tile map reads them; the footprint model
// files they name come from FootprintModelWriter.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct TileSetModelEntry {
  std::string fileName;  // empty: no model (nothing more is written for it); "." likewise unused
  uint16_t extra = 0;    // the value that follows each named model
};

struct TileSetContent {
  uint32_t value = 0;
  std::array<std::string, 256> tileNames;
  // 52 bytes per tile: byte 0 is its movement flags; the engine keeps the first 28.
  std::array<std::array<uint8_t, 52>, 256> tiles{};
  std::vector<TileSetModelEntry> models;  // at most 255
};

// Sets a tile record's movement cost factor (the f32 at bytes 4-7; steps and turns on the
// tile take that many times as long; 0 there counts as 1.0).
void SetTileCostFactor(std::array<uint8_t, 52>& tile, float factor);

// The whole file; empty for more than 255 models or a name longer than 255 bytes.
std::vector<uint8_t> WriteTileSet(const TileSetContent& tileSet);
bool SaveTileSet(const std::string& path, const TileSetContent& tileSet);

}  // namespace content
