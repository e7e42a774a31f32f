// The minimap's draw list and the cell under points from arbitrary window rectangles, map
// sizes, dots, fog and view places: nothing outside the map is hit, lists stay bounded.
//
// Input: f32 x, y, width, height; u16 map width, u16 map height (kept to 256 x 256); f32 view
// x, y; u8 view flag; u8 flags (bit 0 an outline of eight f32 follows, bit 1 pings shown);
// u32 clock; then per record u16 x, u16 y, u8 owner, u8 kind (bit 0 a blinking dot, bit 1 a
// ping of that player with age owner / 100 instead of a dot); fog bytes are the input's bytes
// repeated over the cells. Outline edges are clipped onto the map.
#include <cstddef>
#include <cmath>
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
  const uint8_t flags = r.U8();
  if ((flags & 1) != 0) {
    in.hasOutline = true;
    for (auto& corner : in.outline) corner = {r.F32(), r.F32()};
  }
  in.showPings = (flags & 2) != 0;
  in.nowMs = r.U32();
  if (!r.Ok()) return 0;
  std::vector<uint8_t> fog(static_cast<size_t>(in.mapWidth) * in.mapHeight);
  for (size_t i = 0; i < fog.size(); ++i) fog[i] = data[i % size] & 1;
  in.fog = &fog;
  while (r.Remaining() >= 6 && in.dots.size() + in.pings.size() < 5000) {
    panels::MinimapDot d;
    d.x = r.U16();
    d.y = r.U16();
    d.owner = r.U8();
    const uint8_t kind = r.U8();
    d.blinks = (kind & 1) != 0;
    d.slot = static_cast<uint16_t>(d.x ^ d.y);
    if ((kind & 2) != 0)
      in.pings.push_back({d.owner, d.x, d.y, static_cast<float>(d.owner) / 100.0f});
    else
      in.dots.push_back(d);
  }
  const panels::DrawList list = panels::ComputeMinimapDrawList(in);
  if (list.quads.size() > 2 + fog.size() + in.dots.size()) __builtin_trap();
  if (list.lines.size() > 32 + 4 * in.pings.size()) __builtin_trap();
  panels::MinimapArea area;
  if (in.hasOutline && panels::ComputeMinimapArea(in, area)) {
    const float right = area.left + area.cell * static_cast<float>(in.mapWidth);
    const float bottom = area.top + area.cell * static_cast<float>(in.mapHeight);
    const float slack = 1e-3f * (1.0f + std::fabs(right) + std::fabs(bottom));
    if (!in.showPings)
      for (const panels::DrawLine& l : list.lines)
        if (l.x0 < area.left - slack || l.x0 > right + slack || l.y1 < area.top - slack || l.y1 > bottom + slack)
          __builtin_trap();
  }
  for (const panels::MinimapDot& d : in.dots) {
    uint32_t cx = 0, cy = 0;
    if (panels::MinimapCellAt(in, in.x + d.x * 0.37, in.y + d.y * 0.41, cx, cy) &&
        (cx >= in.mapWidth || cy >= in.mapHeight))
      __builtin_trap();
  }
  return 0;
}
