// Writes tile sets (.til) and the head of the footprint model files they name, exactly as
// the engine's tile map reads them. A model file's meshes and images follow its head; this
// writer gives only the head, which is all the engine reads.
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

std::vector<uint8_t> WriteTileSet(const TileSetContent& tileSet);
bool SaveTileSet(const std::string& path, const TileSetContent& tileSet);

struct FootprintModelContent {
  uint32_t headValue = 0;
  float height = 0.0f;
  uint8_t side = 0;
  std::vector<uint8_t> mask;  // side x side bytes, row by row (y then x)
};

std::vector<uint8_t> WriteFootprintModel(const FootprintModelContent& model);
bool SaveFootprintModel(const std::string& path, const FootprintModelContent& model);

}  // namespace content
