// The client map's layered byte grids (tile nibbles, ground heights, slope limits) with the
// tile records, and the cell look-ups the interface, world and panels share.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Ceiling of a float, as a float.
float CeilFloat(float x);

namespace IdList {
// True when the value occurs in the counted list of ids.
bool Contains(std::span<const uint16_t> list, uint16_t value);
}  // namespace IdList

// One tile record; its first byte holds the flags (bit 7 passable, bit 6 the second
// passability class).
struct TileRecord {
  std::array<uint8_t, 52> bytes{};
  uint8_t Flags() const { return bytes[0]; }
};

// Every cell (column c, row r) of a layer lies at (r + rowOrigin) x stride + (c + columnOrigin),
// so negative coordinates address the margins. Reads outside a layer give 0 and writes
// outside change nothing, whatever the header says.
struct MapGrid {
  int32_t levelCount = 0;
  int32_t width = 0;      // visible cells
  int32_t height = 0;
  int32_t stride = 0;     // bytes per layer row
  int32_t totalRows = 0;  // rows of each layer, margins included
  int32_t columnOrigin = 0;
  int32_t rowOrigin = 0;
  float levelHeight = 0.0f;
  float heightScale = 0.0f;
  std::vector<uint8_t> nibbleLayer;  // low nibble: ground tile; high nibble: second tile
  std::vector<uint8_t> heightLayer;
  std::vector<uint8_t> limitLayer;
  std::vector<TileRecord> tiles;

  // Allocates the three layers (stride x totalRows bytes each, zeroed).
  void AllocateLayers();

  // r + row origin < total rows and L < level count, both as unsigned.
  bool Contains(int32_t r, int32_t level) const;
  // Inside the visible area, level below the count, and a level above 0 has its floor's
  // predecessor, (L - 1) x level height, at or above the ground.
  bool IsCellOpen(int32_t c, int32_t r, int32_t level) const;
  // Ground height of a cell: height byte x height scale / 255 (0 outside the layer).
  float GroundHeight(int32_t c, int32_t r) const;
  // max(ground height (level 0 only), L x level height).
  float GetHeightAt(int32_t c, int32_t r, int32_t level) const;
  // The ground tile (low) and second tile (high) of a cell; 0 on a level whose floor lies
  // at or above the ground.
  uint8_t GetLowNibble(int32_t c, int32_t r, int32_t level) const;
  uint8_t GetHighNibble(int32_t c, int32_t r, int32_t level) const;
  // The next level whose floor lies above the cell's ground.
  int32_t GetLevelAbove(int32_t c, int32_t r, int32_t level) const;
  // L - 1 when (L - 2) x level height is at or above the ground, else 0.
  int32_t GetLevelBelow(int32_t c, int32_t r, int32_t level) const;
  bool IsPassableAt(int32_t c, int32_t r, int32_t level, bool needSecondClass, int32_t limit) const;
  // Squared distance of two cells, heights as GetHeightAt gives them.
  float SampleArea(int32_t c1, int32_t r1, int32_t level1, int32_t c2, int32_t r2, int32_t level2) const;

  // Offset of a cell in a layer, or -1 outside it.
  int64_t CellOffset(int32_t c, int32_t r, size_t layerSize) const;
  // A level height that can be divided by and multiplied without producing NaN.
  bool HasUsableLevelHeight() const;

 private:
  uint8_t NibbleByte(int32_t c, int32_t r) const;
  bool NibbleHidden(int32_t c, int32_t r, int32_t level) const;
};

// The writers of the tile nibbles (the level editor's brushes): inside the layer, margins
// included; outside nothing. Only the low 4 bits of the value are used.
namespace NibbleGrid {
void SetLowNibble(MapGrid& grid, int32_t c, int32_t r, uint8_t value);
void SetHighNibble(MapGrid& grid, int32_t c, int32_t r, uint8_t value);
}  // namespace NibbleGrid
