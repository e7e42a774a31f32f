#include "sim/FootprintModel.h"

#include <cassert>
#include <cmath>

uint8_t FootprintModel::Cell(int direction, int x, int y) const {
  if (!used || direction < 0 || direction >= kDirections || x < 0 || y < 0 || x >= size || y >= size) return 0;
  const std::vector<uint8_t>& mask = masks[static_cast<size_t>(direction)];
  size_t at = static_cast<size_t>(y) * size + static_cast<size_t>(x);
  return at < mask.size() ? mask[at] : 0;
}

void FootprintModel::SetBaseMask(uint8_t n, std::vector<uint8_t> mask0) {
  assert(mask0.size() == static_cast<size_t>(n) * n);
  size = n;
  masks[0] = std::move(mask0);
  BuildRotations();
}

std::vector<uint8_t> FootprintModel::RotateMask(const std::vector<uint8_t>& source, int n, float angle) {
  std::vector<uint8_t> out(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
  const double c = (n - 1) * 0.5;
  const double cosA = std::cos(static_cast<double>(angle));
  const double sinA = std::sin(static_cast<double>(angle));
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Truncation toward zero, as the rotation has always been computed; |values| < 2n.
      int sx = static_cast<int>(std::trunc(cosA * (x - c) - sinA * (y - c) + c + 0.5));
      int sy = static_cast<int>(std::trunc(sinA * (x - c) + cosA * (y - c) + c + 0.5));
      if (sx >= 0 && sx < n && sy >= 0 && sy < n)
        out[static_cast<size_t>(y) * n + x] = source[static_cast<size_t>(sy) * n + sx];
    }
  }
  return out;
}

namespace {

size_t CountNonzero(const std::vector<uint8_t>& mask) {
  size_t count = 0;
  for (uint8_t cell : mask) count += cell != 0;
  return count;
}

}  // namespace

void FootprintModel::BuildRotations() {
  const int n = size;
  masks[0].resize(static_cast<size_t>(n) * n, 0);
  const int fine = 2 * n;
  std::vector<uint8_t> scaledUp(static_cast<size_t>(fine) * fine, 0);
  for (int y = 0; y < fine; ++y)
    for (int x = 0; x < fine; ++x) scaledUp[static_cast<size_t>(y) * fine + x] = masks[0][static_cast<size_t>(y / 2) * n + x / 2];

  for (int d = 1; d < kDirections; ++d) {
    const float angle = static_cast<float>(d) * 0.125f * -6.2831855f;
    std::vector<uint8_t> direct = RotateMask(masks[0], n, angle);

    // The rotation at double resolution keeps thin shapes that the direct one loses; a
    // coarse cell takes a blocking bit when at least two of its four fine cells have it.
    std::vector<uint8_t> rotatedFine = RotateMask(scaledUp, fine, angle);
    std::vector<uint8_t> scaledDown(static_cast<size_t>(n) * n, 0);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        int bit0 = 0, bit1 = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            uint8_t cell = rotatedFine[static_cast<size_t>(2 * y + dy) * fine + 2 * x + dx];
            bit0 += cell & 1;
            bit1 += (cell >> 1) & 1;
          }
        }
        scaledDown[static_cast<size_t>(y) * n + x] = static_cast<uint8_t>((bit0 >= 2 ? 1 : 0) | (bit1 >= 2 ? 2 : 0));
      }
    }
    masks[static_cast<size_t>(d)] = CountNonzero(scaledDown) > CountNonzero(direct) ? std::move(scaledDown) : std::move(direct);
  }
  occupiedCells = static_cast<uint16_t>(CountNonzero(masks[0]));
}
