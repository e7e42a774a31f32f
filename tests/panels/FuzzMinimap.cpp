// The minimap's draw list and the cell under points from arbitrary window rectangles, map
// sizes, dots, fog and view places: nothing outside the map is hit, lists stay bounded.
//
// Input: f32 x, y, width, height; u16 map width, u16 map height (kept to 256 x 256); f32 view
// x, y; u8 view flag; then u16 x, u16 y, u8 owner per dot; fog bytes are the input's bytes
// repeated over the cells.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytes/ByteReader.h"
#include "panels/Minimap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader r(data, size);
  panels::MinimapInputs in;
  in.x = r.F32();
  in.y = r.F32();
  in.width = r.F32();
  in.height = r.F32();
  in.mapWidth = r.U16() % 257;
  in.mapHeight = r.U16() % 257;
  in.viewX = r.F32();
  in.viewY = r.F32();
  in.hasView = (r.U8() & 1) != 0;
  if (!r.Ok()) return 0;
  std::vector<uint8_t> fog(static_cast<size_t>(in.mapWidth) * in.mapHeight);
  for (size_t i = 0; i < fog.size(); ++i) fog[i] = data[i % size] & 1;
  in.fog = &fog;
  while (r.Remaining() >= 5 && in.dots.size() < 5000) {
    panels::MinimapDot d;
    d.x = r.U16();
    d.y = r.U16();
    d.owner = r.U8();
    in.dots.push_back(d);
  }
  const panels::DrawList list = panels::ComputeMinimapDrawList(in);
  if (list.quads.size() > 2 + fog.size() + in.dots.size()) __builtin_trap();
  for (const panels::MinimapDot& d : in.dots) {
    uint32_t cx = 0, cy = 0;
    if (panels::MinimapCellAt(in, in.x + d.x * 0.37, in.y + d.y * 0.41, cx, cy) &&
        (cx >= in.mapWidth || cy >= in.mapHeight))
      __builtin_trap();
  }
  return 0;
}
