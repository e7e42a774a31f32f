#include "writers/FootprintModelWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {

std::vector<uint8_t> EncodeFootprintModel(const FootprintModelFile& model) {
  if (model.mask.size() != static_cast<size_t>(model.size) * model.size) return {};
  ByteWriter out;
  out.Raw("CMDL", 5);
  out.U32(model.head);
  out.F32(model.height);
  out.U8(model.size);
  out.Raw(model.mask.data(), model.mask.size());
  out.U32(0).U32(0).U32(0);  // the three values after the masks
  out.U8(0);                 // no animations
  out.U8(1);                 // texture-entry form ...
  out.U16(0);                // ... with no entries: no images, no mesh
  return out.Take();
}

bool WriteFootprintModelFile(const std::string& path, const FootprintModelFile& model) {
  std::vector<uint8_t> bytes = EncodeFootprintModel(model);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
