// Cell queries of the tile map used by line of sight and target searches: inside tests,
// tile kinds, heights and distances.

#include "sim/TileMap.h"

#include <cmath>
#include <span>

#include "bytes/ByteReader.h"

// Layer 0 counts wherever the cell is on the map; a higher layer needs the ground no higher than
// the floor of the layer below it. For example, with layer height 10, layer 2 is inside only where
// the ground is at most 10.
bool TileMap::IsInsideAtLayer(int32_t x, int32_t y, int32_t layer) const {
  if (!InMap(x, y) || layer < 0 || static_cast<uint32_t>(layer) >= data_.layerCount) return false;
  return layer < 1 || GroundHeight(x, y) <= static_cast<float>(layer - 1) * data_.layerHeight;
}

uint8_t TileMap::GroundTile(int32_t x, int32_t y, int32_t layer) const {
  return layer == 0 && InMap(x, y) ? HeightByte(x, y) : 0;
}

// The low 4 bits keep the kind within 0-15. The layer test compares this layer's own floor, not
// the floor below as IsInsideAtLayer does.
uint8_t TileMap::TileKind(int32_t x, int32_t y, int32_t layer) const {
  if (!InMap(x, y)) return 0;
  if (layer > 0 && static_cast<float>(layer) * data_.layerHeight > GroundHeight(x, y)) return 0;
  return TileByte(x, y) & 0x0F;
}

float TileMap::CostFactor(int32_t x, int32_t y, int32_t layer) const {
  if (!InMap(x, y)) return 1.0f;
  // A cell floating above the ground gives kind 0, so it reads tile record 0's factor.
  const auto& record = tileRecords_[TileKind(x, y, layer)];
  ByteReader in(std::span<const uint8_t>(record).subspan(4, 4));
  const float factor = in.F32();
  return std::isfinite(factor) && factor > 0.0f ? factor : 1.0f;
}

float TileMap::DistanceSquared(int32_t x1, int32_t y1, int32_t layer1, int32_t x2, int32_t y2, int32_t layer2,
                               bool plane, bool height, bool centre1, bool centre2) const {
  float sum = 0.0f;
  if (plane) {
    // With only the first end centred, cells (0,0) and (1,0) give dx -0.5 and dy 0.5, so the sum
    // is 0.5.
    const float c1 = centre1 ? 0.5f : 0.0f;
    const float c2 = centre2 ? 0.5f : 0.0f;
    const float dx = static_cast<float>(x1) + c1 - static_cast<float>(x2) - c2;
    const float dy = static_cast<float>(y1) + c1 - static_cast<float>(y2) - c2;
    sum += dx * dx + dy * dy;
  }
  if (height) {
    // A cell outside the map has no ground: only its layer's floor counts.
    const float dh = CellHeight(x1, y1, layer1) - CellHeight(x2, y2, layer2);
    sum += dh * dh;
  }
  return sum;
}

bool TileMap::TestDispatch(bool layered, int32_t x, int32_t y, int32_t layer, uint8_t directions, uint32_t side,
                           std::span<const uint8_t> mask, bool specialOnly, int32_t maxSlope) const {
  // The layered branch drops specialOnly, because CanStepLayered takes no such argument.
  return layered ? CanStepLayered(x, y, layer, directions, side, mask, maxSlope)
                 : CanStep(x, y, layer, directions, side, mask, specialOnly, maxSlope);
}
