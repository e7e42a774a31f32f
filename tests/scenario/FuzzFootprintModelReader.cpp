// Fuzz target: the footprint part of model files and the facings built from it.
#include <cstddef>
#include <cstdint>

#include "host/FootprintModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FootprintModel model;
  std::string error;
  if (ReadFootprintModel({data, size}, model, error)) {
    for (int d = 0; d < FootprintModel::kDirections; ++d)
      if (model.Mask(static_cast<uint32_t>(d)).size() != static_cast<size_t>(model.side) * model.side) __builtin_trap();
  }
  return 0;
}
