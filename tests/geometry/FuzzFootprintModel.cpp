// Feeds arbitrary bytes to the footprint model reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/FootprintModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FootprintModel model;
  std::string error;
  if (model.Read({data, size}, error)) {
    for (uint32_t d = 0; d < 8; ++d) (void)model.Mask(d);
  }
  return 0;
}
