#include "writers/MapFileWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {

std::vector<uint8_t> EncodeRunLength(std::span<const uint8_t> grid) {
  std::vector<uint8_t> out;
  const size_t n = grid.size();
  const auto literal = [&](size_t from, size_t length) {
    out.push_back(static_cast<uint8_t>(0x80 | length));
    out.insert(out.end(), grid.begin() + static_cast<ptrdiff_t>(from), grid.begin() + static_cast<ptrdiff_t>(from + length));
  };
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 127 && grid[i + run] == grid[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(grid[i]);
      i += run;
      continue;
    }
    // The last few bytes close the grid as one literal stretch, runs of two or not.
    if (i + 4 >= n) {
      literal(i, n - i);
      break;
    }
    // Grow a literal stretch until its last two bytes and the next one are equal: those
    // three open the next run.
    size_t length = 2;
    while (i + length < n && length < 127) {
      const size_t next = i + length;
      if (grid[next - 2] == grid[next - 1] && grid[next - 1] == grid[next]) {
        length -= 2;
        break;
      }
      ++length;
    }
    literal(i, length);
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
