// Feeds arbitrary bytes to the model file parser, with a small texture limit so that big
// billboard entries are refused quickly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "render/ModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  render::ModelFileData model;
  render::ModelLimits limits;
  limits.maxTextureSize = 1024;
  std::string error;
  if (render::ParseModelFile({data, size}, model, limits, error)) {
    for (const render::MeshFrame& f : model.mesh.frames) {
      if (f.positions.size() != size_t{model.mesh.vertexCount} * 3) __builtin_trap();
    }
  }
  return 0;
}
