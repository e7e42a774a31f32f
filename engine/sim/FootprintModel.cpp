// Footprint models: reading a model file's head and building the seven turned masks.
#include "sim/FootprintModel.h"

#include <algorithm>
#include <cmath>

#include "bytes/ByteReader.h"
#include "sys/Files.h"

// The masks sit back to back, so rotation r starts at r x side x side. With side 4 the area is 16,
// and rotation 10 (10 & 7 = 2) starts at byte 32. A model not marked used, or one whose masks are
// shorter than eight areas, gives an empty span.
std::span<const uint8_t> FootprintModel::Mask(uint32_t rotation) const {
  const size_t area = static_cast<size_t>(side) * side;
  if (!used || masks.size() < 8 * area) return {};
  return std::span<const uint8_t>(masks).subspan((rotation & 7) * area, area);
}

// Negative values and any point at or beyond side give 0 before the mask is looked up. Directions
// above 7 wrap through Mask, so direction 9 reads mask 1.
uint8_t FootprintModel::Cell(int direction, int x, int y) const {
  if (direction < 0 || x < 0 || y < 0 || x >= side || y >= side) return 0;
  std::span<const uint8_t> mask = Mask(static_cast<uint32_t>(direction));
  if (mask.empty()) return 0;
  return mask[static_cast<size_t>(y) * side + static_cast<size_t>(x)];
}

void FootprintModel::SetBaseMask(uint8_t n, std::span<const uint8_t> mask0) {
  const size_t area = static_cast<size_t>(n) * n;
  side = n;
  masks.assign(8 * area, 0);
  // Copies at most one area of mask0. A shorter mask0 leaves the rest of mask 0 zero, and bytes
  // beyond the area are ignored.
  std::copy(mask0.begin(), mask0.begin() + static_cast<std::ptrdiff_t>(std::min(area, mask0.size())), masks.begin());
  BuildRotations();
}

bool FootprintModel::Read(std::span<const uint8_t> bytes, std::string& error) {
  ByteReader r(bytes);
  return Read(r, error);
}

bool FootprintModel::Read(ByteReader& r, std::string& error) {
  // When Take fails the magic is not compared. The reads that follow then fail too, and the file
  // is reported as too short.
  std::span<const uint8_t> magic = r.Take(sizeof kMagic);
  if (r.Ok() && !std::equal(magic.begin(), magic.end(), std::begin(kMagic))) {
    r.Fail();
    error = "not a model file (its first five bytes are not the model magic)";
    return false;
  }
  // A u32 between the magic and the height is read past and not kept.
  r.U32();
  const float modelHeight = r.F32();
  const uint8_t modelSide = r.U8();
  if (r.Failed()) {
    error = "footprint model file is too short";
    return false;
  }
  if (modelSide > kMaxSide) {
    r.Fail();
    error = "footprint side " + std::to_string(modelSide) + " is above " + std::to_string(kMaxSide);
    return false;
  }
  if (!std::isfinite(modelHeight)) {
    r.Fail();
    error = "footprint model height is not a number";
    return false;
  }
  const size_t area = static_cast<size_t>(modelSide) * modelSide;
  std::span<const uint8_t> mask0 = r.Take(area);
  if (r.Failed()) {
    error = "footprint model file is too short for its mask";
    return false;
  }
  // The result is built in a separate model and moved in only at the end, so every failure above
  // leaves this model as it was.
  FootprintModel model;
  model.used = true;
  model.height = modelHeight;
  model.SetBaseMask(modelSide, mask0);
  *this = std::move(model);
  return true;
}

bool FootprintModel::Load(const std::string& path, std::string& error) {
  // Both the bare name "." and a path ending in "/." reset the model to the default, unused one,
  // and the load counts as a success.
  if (path == "." || path.ends_with("/.")) {
    *this = FootprintModel{};
    return true;
  }
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) {
    *this = FootprintModel{};
    return true;
  }
  // Only a readable but damaged file fails. The path is put in front of the reason, and Read has
  // left the model unchanged.
  if (!Read(bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

void FootprintModel::RotateMask(std::span<const uint8_t> source, uint32_t n, float angle, std::span<uint8_t> out) {
  // Cells are turned about the square's middle: with n = 4 the middle is 1.5, between the two
  // central cells.
  const float c = static_cast<float>(n - 1) * 0.5f;
  const float cosA = std::cos(angle);
  const float sinA = std::sin(angle);
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      const float fx = static_cast<float>(x) - c;
      const float fy = static_cast<float>(y) - c;
      // Truncation toward zero, as the cells were always sampled.
      const float sxf = cosA * fx - sinA * fy + c + 0.5f;
      const float syf = sinA * fx + cosA * fy + c + 0.5f;
      uint8_t value = 0;
      if (sxf > -1.0f && syf > -1.0f && sxf < static_cast<float>(n) && syf < static_cast<float>(n)) {
        const int32_t sx = static_cast<int32_t>(sxf);
        const int32_t sy = static_cast<int32_t>(syf);
        if (sx >= 0 && sy >= 0 && sx < static_cast<int32_t>(n) && sy < static_cast<int32_t>(n)) {
          value = source[static_cast<size_t>(sy) * n + static_cast<size_t>(sx)];
        }
      }
      out[static_cast<size_t>(y) * n + x] = value;
    }
  }
}

void FootprintModel::BuildRotations() {
  const uint32_t n = side;
  const size_t area = static_cast<size_t>(n) * n;
  if (masks.size() < 8 * area) masks.resize(8 * area, 0);
  std::span<uint8_t> all(masks);
  std::span<const uint8_t> mask0 = all.subspan(0, area);
  if (n > 0) {
    // A grid at double resolution, in which each cell of mask 0 becomes a 2 x 2 block.
    const uint32_t fineSide = 2 * n;
    std::vector<uint8_t> fine(static_cast<size_t>(fineSide) * fineSide);
    std::vector<uint8_t> fineTurned(fine.size());
    std::vector<uint8_t> scaledDown(area);
    for (uint32_t y = 0; y < fineSide; ++y) {
      for (uint32_t x = 0; x < fineSide; ++x) fine[static_cast<size_t>(y) * fineSide + x] = mask0[(y / 2) * n + x / 2];
    }
    for (uint32_t d = 1; d < 8; ++d) {
      // Rotation d is d eighths of a full turn with a negative sign: d = 1 gives about -0.785
      // radians, and d = 4 gives half a turn.
      const float angle = static_cast<float>(d) * 0.125f * -6.2831855f;
      std::span<uint8_t> direct = all.subspan(d * area, area);
      RotateMask(mask0, n, angle, direct);
      // The fine rotation keeps thin shapes that the direct one can lose between cells.
      RotateMask(fine, fineSide, angle, fineTurned);
      // Shrinks the turned fine grid back to n x n. Each bit (1 and 2) of a cell is set when at
      // least two of its four fine cells have it, so fine bits 1, 1, 0, 0 give the bit set.
      for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
          int bit0 = 0;
          int bit1 = 0;
          for (uint32_t j = 0; j < 2; ++j) {
            for (uint32_t i = 0; i < 2; ++i) {
              const uint8_t v = fineTurned[static_cast<size_t>(2 * y + j) * fineSide + 2 * x + i];
              bit0 += v & 1;
              bit1 += (v >> 1) & 1;
            }
          }
          scaledDown[static_cast<size_t>(y) * n + x] =
              static_cast<uint8_t>((bit0 >= 2 ? 1 : 0) | (bit1 >= 2 ? 2 : 0));
        }
      }
      const auto nonzero = [](std::span<const uint8_t> m) {
        size_t count = 0;
        for (uint8_t v : m) count += v != 0;
        return count;
      };
      // The shrunken mask replaces the direct rotation only when it has strictly more nonzero
      // cells; on a tie the direct one stays.
      if (nonzero(scaledDown) > nonzero(direct)) std::copy(scaledDown.begin(), scaledDown.end(), direct.begin());
    }
  }
  // Counts mask 0 only. With at most 128 per side the count is at most 16384 and fits in 16 bits;
  // with side 0 no rotation is built and the count is 0.
  size_t cells = 0;
  for (uint8_t v : mask0) cells += v != 0;
  cellCount = static_cast<uint16_t>(cells);
}
