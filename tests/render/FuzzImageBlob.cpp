// Feeds arbitrary bytes to the blob reader, as a stream of length-prefixed blobs; the first
// byte picks the requested channel count.
#include <cstddef>
#include <cstdint>

#include "bytes/ByteReader.h"
#include "render/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ByteReader reader(data + 1, size - 1);
  render::Image image;
  const int32_t channels = data[0] % 5;
  while (reader.Ok() && !reader.AtEnd()) {
    if (image.LoadFromStream(reader, channels) && image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels)) __builtin_trap();
  }
  return 0;
}
