// Feeds arbitrary bytes to the texture set parser and, behind it, to the texture list reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes/ByteReader.h"
#include "render/ModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  render::TextureSetData set;
  std::string error;
  render::ParseTextureSet({data, size}, set, error);
  ByteReader list(data, size);
  std::vector<render::TextureListEntry> entries;
  render::ReadTextureList(list, entries, error);
  return 0;
}
