/*
 * Builds .til bytes: magic, u32 value, 256 length-prefixed names, 256 raw 52-byte tile records,
 * then a u8 model count and each model's name, plus its u16 when named. Failures yield empty
 * bytes, which SaveTileSet reports without saving.
 */
#include "writers/TileSetWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {

void SetTileCostFactor(std::array<uint8_t, 52>& tile, float factor) {
  ByteWriter(tile.data() + 4, 4).F32(factor);
}

std::vector<uint8_t> WriteTileSet(const TileSetContent& tileSet) {
  // The count is written below as a single byte, so 256 models would wrap to 0.
  if (tileSet.models.size() > 0xFF) return {};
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
  // A name longer than its u8 length stops the writer: the rest would be missing.
  if (!w.Ok()) return {};
  return w.Take();
}

bool SaveTileSet(const std::string& path, const TileSetContent& tileSet) {
  const std::vector<uint8_t> bytes = WriteTileSet(tileSet);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
