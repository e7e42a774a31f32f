// Decoding run-length coded grids without ever writing past the grid.
#include "sim/RunLength.h"

#include <algorithm>

#include "bytes/ByteReader.h"

namespace RunLength {

uint64_t MinimumEncodedSize(uint64_t cells) { return 2 * ((cells + 126) / 127); }

bool Decode(ByteReader& reader, std::span<uint8_t> grid) {
  return ReadRunLengthBytes(reader, grid, 1, grid.size());
}

bool ReadRunLengthBytes(ByteReader& stream, std::span<uint8_t> destination, size_t stride, size_t total) {
  if (stride == 0) return false;
  // The last sample lands at (total - 1) x stride, checked without overflow.
  if (total != 0 && (destination.empty() || total - 1 > (destination.size() - 1) / stride)) return false;
  uint8_t* out = destination.data();
  size_t filled = 0;
  // Every pass reads at least the control byte, so a finite input always ends the loop.
  while (filled < total) {
    const uint8_t control = stream.U8();
    if (stream.Failed()) return false;
    const size_t room = total - filled;
    if (control & 0x80) {
      std::span<const uint8_t> literal = stream.Take(control & 0x7F);
      if (stream.Failed()) return false;
      const size_t used = std::min(literal.size(), room);
      if (stride == 1) {
        std::copy_n(literal.begin(), used, out + filled);
      } else {
        for (size_t i = 0; i < used; ++i) out[(filled + i) * stride] = literal[i];
      }
      filled += used;
    } else {
      const uint8_t value = stream.U8();
      if (stream.Failed()) return false;
      const size_t used = std::min<size_t>(control, room);
      if (stride == 1) {
        std::fill_n(out + filled, used, value);
      } else {
        for (size_t i = 0; i < used; ++i) out[(filled + i) * stride] = value;
      }
      filled += used;
    }
  }
  return true;
}

}  // namespace RunLength
