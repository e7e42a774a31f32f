#include "writers/FootprintModelWriter.h"

#include "writers/ModelFileWriter.h"
#include "writers/WriterFiles.h"

namespace content {

// The footprint-only case of a model file: no tracks, the texture-entry form with no entries.
std::vector<uint8_t> EncodeFootprintModel(const FootprintModelFile& model) {
  ModelFileSource source;
  source.head = model.head;
  source.height = model.height;
  source.size = model.size;
  source.mask = model.mask;
  return EncodeModelFile(source);
}

bool WriteFootprintModelFile(const std::string& path, const FootprintModelFile& model) {
  std::vector<uint8_t> bytes = EncodeFootprintModel(model);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
