// Cell look-ups on the client map's layered grids.
#include "world/MapGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

float CeilFloat(float x) { return std::ceil(x); }

bool IdList::Contains(std::span<const uint16_t> list, uint16_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

namespace {

// A header value from a file that is not finite would turn every comparison into false.
float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

// Negative stride or row counts count as 0, so a bad header gives empty layers rather than a huge
// allocation. Each layer is replaced and zero-filled; the tile records are left as they are.
void MapGrid::AllocateLayers() {
  const size_t size = static_cast<size_t>(std::max(stride, 0)) * static_cast<size_t>(std::max(totalRows, 0));
  nibbleLayer.assign(size, 0);
  heightLayer.assign(size, 0);
  limitLayer.assign(size, 0);
}

// Origins are added in 64 bits, so large coordinates cannot wrap. The layer's own size is checked
// last, so a layer shorter than stride x totalRows still gives -1. Example: origins 4, 4 and
// stride 72 put cell (0, 0) at 4 x 72 + 4 = 292, and cell (-4, -4) at 0.
int64_t MapGrid::CellOffset(int32_t c, int32_t r, size_t layerSize) const {
  const int64_t column = int64_t{c} + columnOrigin;
  const int64_t row = int64_t{r} + rowOrigin;
  if (column < 0 || column >= stride || row < 0 || row >= totalRows) return -1;
  const int64_t offset = row * stride + column;
  return offset < static_cast<int64_t>(layerSize) ? offset : -1;
}

// False for 0, NaN and the infinities.
bool MapGrid::HasUsableLevelHeight() const { return std::isfinite(levelHeight) && levelHeight != 0.0f; }

// Casting to unsigned makes a negative level fail as well. Columns are not checked.
bool MapGrid::Contains(int32_t r, int32_t level) const {
  const int64_t row = int64_t{r} + rowOrigin;
  return row >= 0 && row < totalRows &&
         static_cast<uint32_t>(level) < static_cast<uint32_t>(levelCount);
}

// Example: with a height scale of 20, byte 255 gives 20.0 and byte 128 gives about 10.04. A height
// scale that is not finite makes every ground height 0.
float MapGrid::GroundHeight(int32_t c, int32_t r) const {
  const int64_t offset = CellOffset(c, r, heightLayer.size());
  if (offset < 0) return 0.0f;
  return static_cast<float>(static_cast<double>(heightLayer[offset]) * Finite(heightScale) / 255.0);
}

// The unsigned casts also reject negative coordinates and levels. Example: with a level height of
// 4 and ground at 3, level 1 needs ground at or below 0 and is closed, while level 2 needs ground
// at or below 4 and is open.
bool MapGrid::IsCellOpen(int32_t c, int32_t r, int32_t level) const {
  if (static_cast<uint32_t>(c) >= static_cast<uint32_t>(width) || static_cast<uint32_t>(r) >= static_cast<uint32_t>(height) ||
      static_cast<uint32_t>(level) >= static_cast<uint32_t>(levelCount))
    return false;
  if (level <= 0) return true;
  return GroundHeight(c, r) <= static_cast<float>(level - 1) * Finite(levelHeight);
}

// Above level 0 the ground is ignored and only the floor counts.
float MapGrid::GetHeightAt(int32_t c, int32_t r, int32_t level) const {
  const float ground = level == 0 ? GroundHeight(c, r) : 0.0f;
  return std::max(ground, static_cast<float>(level) * Finite(levelHeight));
}

uint8_t MapGrid::NibbleByte(int32_t c, int32_t r) const {
  const int64_t offset = CellOffset(c, r, nibbleLayer.size());
  return offset < 0 ? 0 : nibbleLayer[offset];
}

// Level 0 is never hidden. Ground below 0 is compared as 0, so on such a cell every level above 0
// with a floor at or above 0 hides the nibbles.
bool MapGrid::NibbleHidden(int32_t c, int32_t r, int32_t level) const {
  return level != 0 && static_cast<float>(level) * Finite(levelHeight) >= std::max(GroundHeight(c, r), 0.0f);
}

uint8_t MapGrid::GetLowNibble(int32_t c, int32_t r, int32_t level) const {
  return NibbleHidden(c, r, level) ? 0 : NibbleByte(c, r) & 0x0F;
}

uint8_t MapGrid::GetHighNibble(int32_t c, int32_t r, int32_t level) const {
  return NibbleHidden(c, r, level) ? 0 : NibbleByte(c, r) >> 4;
}

// When the level's floor is already at or above the ground, the answer is the next level, capped
// at the last level. Otherwise the answer is the first level past the ground, saturated to the
// int32 range. Example: level height 4, ground 10, level 1 gives ceil(2.5) + 1 = 4.
int32_t MapGrid::GetLevelAbove(int32_t c, int32_t r, int32_t level) const {
  const float ground = GroundHeight(c, r);
  const int32_t next = std::min(level == std::numeric_limits<int32_t>::max() ? level : level + 1, levelCount - 1);
  // Without a usable level height every level's floor lies at 0: nothing to divide by.
  if (!HasUsableLevelHeight() || static_cast<float>(level) * levelHeight >= ground) return next;
  const double above = std::ceil(static_cast<double>(ground) / levelHeight) + 1.0;
  if (above >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (above <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(above);
}

// The subtraction is done in 64 bits, so levels near the int32 minimum cannot overflow. The
// minimum itself gives 0.
int32_t MapGrid::GetLevelBelow(int32_t c, int32_t r, int32_t level) const {
  if (level == std::numeric_limits<int32_t>::min()) return 0;
  return static_cast<float>(int64_t{level} - 2) * Finite(levelHeight) >= GroundHeight(c, r) ? level - 1 : 0;
}

// On a level above 0 the record of tile 0 decides, and the cell's ground must lie at or below the
// level's previous floor. On level 0 the cell's low nibble picks the record. Bit 7 must always be
// set, and bit 6 only when the second class is asked for. Above level 0 any limit of 0 or more
// passes. On level 0 the limit must reach the cell's limit byte, which counts as 0 outside the
// layer.
bool MapGrid::IsPassableAt(int32_t c, int32_t r, int32_t level, bool needSecondClass, int32_t limit) const {
  if (static_cast<uint32_t>(c) >= static_cast<uint32_t>(width) || static_cast<uint32_t>(r) >= static_cast<uint32_t>(height) ||
      static_cast<uint32_t>(level) >= static_cast<uint32_t>(levelCount))
    return false;
  size_t tile = 0;
  if (level > 0) {
    if (GroundHeight(c, r) > static_cast<float>(level - 1) * Finite(levelHeight)) return false;
  } else {
    tile = NibbleByte(c, r) & 0x0F;
  }
  if (tile >= tiles.size()) return false;
  const uint8_t flags = tiles[tile].Flags();
  if (!(flags & 0x80)) return false;
  if (needSecondClass && !(flags & 0x40)) return false;
  if (level > 0) return limit >= 0;
  const int64_t offset = CellOffset(c, r, limitLayer.size());
  return limit >= (offset < 0 ? 0 : limitLayer[offset]);
}

// Computed in double so that large coordinate differences do not lose precision before they are
// squared.
float MapGrid::SampleArea(int32_t c1, int32_t r1, int32_t level1, int32_t c2, int32_t r2, int32_t level2) const {
  const double dx = static_cast<double>(c1) - c2;
  const double dy = static_cast<double>(r1) - r2;
  const double dz = double{GetHeightAt(c1, r1, level1)} - GetHeightAt(c2, r2, level2);
  return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

namespace NibbleGrid {

namespace {
// Writes only the chosen half of the byte and keeps the other half.
void SetNibble(MapGrid& grid, int32_t c, int32_t r, uint8_t value, bool high) {
  const int64_t offset = grid.CellOffset(c, r, grid.nibbleLayer.size());
  if (offset < 0) return;
  uint8_t& cell = grid.nibbleLayer[offset];
  const uint8_t nibble = value & 0x0F;
  cell = high ? static_cast<uint8_t>((cell & 0x0F) | (nibble << 4)) : static_cast<uint8_t>((cell & 0xF0) | nibble);
}
}  // namespace

void SetLowNibble(MapGrid& grid, int32_t c, int32_t r, uint8_t value) { SetNibble(grid, c, r, value, false); }
void SetHighNibble(MapGrid& grid, int32_t c, int32_t r, uint8_t value) { SetNibble(grid, c, r, value, true); }

}  // namespace NibbleGrid
