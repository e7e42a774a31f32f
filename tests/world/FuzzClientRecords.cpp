// Fuzz target: values that come from skins and map files through the client's shared
// records. The first bytes are a map grid's header (levels, sizes, margins, level height and
// height scale, any bit pattern) and cell queries; the rest is a setting's text. Nothing may
// read or write outside a layer, divide by zero or convert out of range.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "bytes/ByteReader.h"
#include "interface/Setting.h"
#include "world/MapGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(std::span<const uint8_t>(data, size));
  MapGrid grid;
  grid.levelCount = static_cast<int8_t>(in.U8());
  grid.width = static_cast<int8_t>(in.U8());
  grid.height = static_cast<int8_t>(in.U8());
  grid.stride = in.U8() % 64;
  grid.totalRows = in.U8() % 64;
  grid.columnOrigin = static_cast<int8_t>(in.U8());
  grid.rowOrigin = static_cast<int8_t>(in.U8());
  grid.levelHeight = in.F32();
  grid.heightScale = in.F32();
  grid.AllocateLayers();
  grid.tiles.resize(in.U8() % 20);
  for (size_t i = 0; i < grid.nibbleLayer.size(); ++i) {
    grid.nibbleLayer[i] = static_cast<uint8_t>(i * 37);
    grid.heightLayer[i] = static_cast<uint8_t>(i * 11);
    grid.limitLayer[i] = static_cast<uint8_t>(i * 5);
  }
  for (size_t i = 0; i < grid.tiles.size(); ++i) grid.tiles[i].bytes[0] = static_cast<uint8_t>(i * 0x40);
  const uint8_t queries = in.U8();
  for (uint8_t q = 0; q < queries && !in.Failed(); ++q) {
    const int32_t c = static_cast<int8_t>(in.U8()), r = static_cast<int8_t>(in.U8());
    const int32_t level = static_cast<int8_t>(in.U8());
    volatile float sink = grid.GetHeightAt(c, r, level) + grid.SampleArea(c, r, level, r, c, level + 1);
    (void)sink;
    (void)grid.IsCellOpen(c, r, level);
    (void)grid.Contains(r, level);
    (void)grid.GetLowNibble(c, r, level);
    (void)grid.GetHighNibble(c, r, level);
    (void)grid.GetLevelAbove(c, r, level);
    (void)grid.GetLevelBelow(c, r, level);
    (void)grid.IsPassableAt(c, r, level, q & 1, static_cast<int8_t>(q));
    NibbleGrid::SetLowNibble(grid, c, r, q);
    NibbleGrid::SetHighNibble(grid, r, c, q);
  }

  const size_t rest = in.Remaining();
  const std::string text(reinterpret_cast<const char*>(data + (size - rest)), rest);
  Setting setting;
  setting.SetStringRaw(text);
  (void)setting.GetBool();
  (void)setting.GetInt();
  (void)setting.GetFloat();
  Setting number;
  number.SetFloatRaw(setting.GetFloat());
  (void)number.GetInt();
  (void)number.GetString();
  return 0;
}
