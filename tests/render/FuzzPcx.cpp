// Feeds arbitrary bytes to the PCX reader as one plane and as three.
#include <cstddef>
#include <cstdint>

#include "render/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  render::Image image;
  for (int32_t planes : {1, 3}) {
    if (render::DecodePcx({data, size}, planes, image) &&
        image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(planes))
      __builtin_trap();
  }
  return 0;
}
