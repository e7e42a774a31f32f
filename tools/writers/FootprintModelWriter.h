// Writer of footprint model files: a model file with its footprint and no meshes or
// images, which the engine reads for the footprint and the client loads as an empty model.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct FootprintModelFile {
  uint32_t head = 1;
  float height = 1.0f;
  uint8_t size = 1;               // N
  std::vector<uint8_t> mask{1};   // N x N bytes, row by row; bit 0 and bit 1 block
};

// The file's bytes; empty when the mask is not N x N.
std::vector<uint8_t> EncodeFootprintModel(const FootprintModelFile& model);
bool WriteFootprintModelFile(const std::string& path, const FootprintModelFile& model);

}  // namespace content
