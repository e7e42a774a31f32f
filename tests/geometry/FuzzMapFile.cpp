// Feeds arbitrary bytes to the map file reader, and the same bytes to the strided run-length
// decoder that shares the map's decoding (the first byte picks the stride, the second the
// sample count).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes/ByteReader.h"
#include "sim/RunLength.h"
#include "sim/TileMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TileMap* map = new TileMap();
  std::string error;
  if (map->ReadMapBytes({data, size}, error)) {
    // Walk what was read so a bad grid shows up here.
    unsigned sum = 0;
    for (uint32_t y = 0; y < map->Height(); ++y) {
      for (uint32_t x = 0; x < map->Width(); ++x) sum += map->TileByte(static_cast<int32_t>(x), static_cast<int32_t>(y)) + map->Slope(static_cast<int32_t>(x), static_cast<int32_t>(y));
    }
    (void)sum;
  }
  if (size >= 2) {
    const size_t stride = data[0] % 5;
    const size_t total = data[1];
    // Sometimes one byte short, to reach the refusal of a destination too small.
    const size_t room = stride * total - ((data[0] & 0x80) && stride * total > 0 ? 1 : 0);
    std::vector<uint8_t> plane(room);
    ByteReader reader(data + 2, size - 2);
    RunLength::ReadRunLengthBytes(reader, plane, stride, total);
  }
  return 0;
}
