// Decoding run-length coded grids without ever writing past the grid.
#include "sim/RunLength.h"

#include <algorithm>

#include "bytes/ByteReader.h"

namespace RunLength {

uint64_t MinimumEncodedSize(uint64_t cells) { return 2 * ((cells + 126) / 127); }

bool Decode(ByteReader& reader, std::span<uint8_t> grid) {
  size_t filled = 0;
  // Every pass reads at least the control byte, so a finite input always ends the loop.
  while (filled < grid.size()) {
    const uint8_t control = reader.U8();
    if (reader.Failed()) return false;
    const size_t room = grid.size() - filled;
    if (control & 0x80) {
      std::span<const uint8_t> literal = reader.Take(control & 0x7F);
      if (reader.Failed()) return false;
      const size_t used = std::min(literal.size(), room);
      std::copy_n(literal.begin(), used, grid.begin() + static_cast<ptrdiff_t>(filled));
      filled += used;
    } else {
      const uint8_t value = reader.U8();
      if (reader.Failed()) return false;
      const size_t used = std::min<size_t>(control, room);
      std::fill_n(grid.begin() + static_cast<ptrdiff_t>(filled), used, value);
      filled += used;
    }
  }
  return true;
}

}  // namespace RunLength
