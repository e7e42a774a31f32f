#include "writers/MapFileWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {

std::vector<uint8_t> EncodeRunLength(std::span<const uint8_t> grid) {
  std::vector<uint8_t> out;
  size_t i = 0;
  const size_t n = grid.size();
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 127 && grid[i + run] == grid[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(grid[i]);
      i += run;
      continue;
    }
    // A literal block up to the next run of three.
    size_t length = 0;
    while (i + length < n && length < 127) {
      const size_t at = i + length;
      if (at + 2 < n && grid[at] == grid[at + 1] && grid[at] == grid[at + 2]) break;
      ++length;
    }
    out.push_back(static_cast<uint8_t>(0x80 | length));
    out.insert(out.end(), grid.begin() + static_cast<ptrdiff_t>(i), grid.begin() + static_cast<ptrdiff_t>(i + length));
    i += length;
  }
  return out;
}

std::vector<uint8_t> WriteMapFile(const MapFileContent& map) {
  if (map.objects.size() > 0xFFFF) return {};
  ByteWriter w;
  w.Raw("CMAP", 5);
  w.U32(map.revision);
  w.U32(map.height).U32(map.width).U32(map.layerCount);
  w.U32(map.storedHeight).U32(map.storedWidth);
  w.U32(map.columnOffset).U32(map.rowOffset);
  w.F32(map.layerHeight).F32(map.heightScale);
  w.Raw(EncodeRunLength(map.tiles));
  w.Raw(EncodeRunLength(map.heights));
  w.U16(static_cast<uint16_t>(map.objects.size()));
  for (const MapTerrainObject& o : map.objects) {
    w.I16(o.x).I16(o.y).I16(o.layer).U8(o.rotation).U8(o.model);
  }
  return w.Take();
}

bool SaveMapFile(const std::string& path, const MapFileContent& map) {
  const std::vector<uint8_t> bytes = WriteMapFile(map);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
