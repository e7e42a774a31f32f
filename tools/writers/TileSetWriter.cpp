#include "writers/TileSetWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {

std::vector<uint8_t> WriteTileSet(const TileSetContent& tileSet) {
  ByteWriter w;
  w.Raw("CTIL", 5);
  w.U32(tileSet.value);
  for (const std::string& name : tileSet.tileNames) w.Text8(name);
  for (const auto& tile : tileSet.tiles) w.Raw(tile.data(), tile.size());
  w.U8(static_cast<uint8_t>(tileSet.models.size()));
  for (const TileSetModelEntry& model : tileSet.models) {
    w.Text8(model.fileName);
    if (!model.fileName.empty()) w.U16(model.extra);
  }
  return w.Take();
}

bool SaveTileSet(const std::string& path, const TileSetContent& tileSet) {
  return SaveBytes(path, WriteTileSet(tileSet));
}

}  // namespace content
