// Fuzz target: the frame overlays' computation over arbitrary unit records, types, command
// tables, selections, player rows and settings. Input: u16 settings bits, u16 ally masks, the
// hovered range (i16), hovered and focused ids (u16 each), eight types (u8 footprint, u16 flags,
// i16 ring radius, three i16 maxima), then records (u16 id, u16 x, u16 y, u8 level, u16 type,
// u8 owner, u8 second player, u16 commander, u16 name number, u32 age, u16 health, u16 energy,
// u8 ammo, u8 action, u8 flags (present, detailed, selected, status bits), u8 order code,
// u32 order target, u8 queued count, then five (u8 code, u32 target)). Everything computed
// stays finite, on the map and inside each gauge.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "bytes/ByteReader.h"
#include "session/LocalPlayerState.h"
#include "world/Overlays.h"
#include "world/UnitTable.h"

namespace {

constexpr uint32_t kMapSide = 24;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Types : world::OverlayTypes {
  std::array<world::OverlayType, 8> table{};
  bool Describe(uint32_t type, world::OverlayType& out) const override {
    if (type >= table.size()) return false;
    out = table[type];
    return true;
  }
  bool ShowsProgress(uint32_t type, uint32_t action) const override { return ((type + action) & 1) != 0; }
  bool OrderCommand(uint32_t type, uint32_t code, uint32_t& kind, uint32_t& built) const override {
    if (type >= table.size() || code >= 64 || code % 3 == 0) return false;
    kind = code % 8;
    built = code;
    return true;
  }
  // A footprint from the type's own numbers: side from its footprint byte (some beyond any
  // real one), mask from its flags.
  bool Footprint(uint32_t type, world::OverlayFootprint& out) const override {
    if (type >= table.size()) return false;
    const world::OverlayType& t = table[type];
    out.side = t.footprint % 7 == 6 ? 300u : t.footprint % 7;
    out.mask.assign(t.footprint % 5 == 4 ? 3u : size_t{out.side} * out.side, 0);
    for (size_t k = 0; k < out.mask.size(); ++k) out.mask[k] = static_cast<uint8_t>((t.flags >> (k % 16)) & 1);
    out.movementClass = t.ringRadius;
    return true;
  }
};

struct UnitSource : world::UnitTypeSource {
  bool Known(uint32_t type) const override { return type < 8; }
  uint16_t SightRadius(uint32_t) const override { return 0; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const UnitSource source;
  ByteReader in(std::span<const uint8_t>(data, size));
  const uint16_t settings = in.U16();
  const uint16_t allies = in.U16();
  const int16_t range = static_cast<int16_t>(in.U16());
  const uint16_t hovered = in.U16();
  const uint16_t focus = in.U16();
  Types types;
  for (world::OverlayType& t : types.table) {
    t.footprint = static_cast<uint8_t>(in.U8() % 9);
    t.flags = in.U16();
    t.ringRadius = static_cast<int16_t>(in.U16());
    t.maxHealth = static_cast<int16_t>(in.U16());
    t.maxEnergy = static_cast<int16_t>(in.U16());
    t.maxAmmo = static_cast<int16_t>(in.U16());
  }
  if (!in.Ok()) return 0;
  LocalPlayerState player(2, 0);
  player.rows[0].allianceMask2 = allies;
  player.rows[0].allianceMask1 = allies;
  player.rows[0].value6 = static_cast<uint16_t>(allies >> 1);
  player.hoveredUnit = hovered;
  world::UnitTable table(kMapSide, kMapSide, 3, 2, &source, &player, ScenarioSetupBlock{});
  if (focus != 0) player.SelectOne(focus);
  while (in.Has(40)) {
    const uint16_t id = in.U16();
    world::UnitRecord r;
    r.x = in.U16();
    r.y = in.U16();
    r.level = in.U8();
    r.type = in.U16();
    r.owner = in.U8() & 15;
    r.secondPlayer = in.U8() & 15;
    r.commander = in.U16();
    r.nameNumber = in.U16();
    r.age = in.U32();
    r.health = in.U16();
    r.energy = in.U16();
    r.ammo = in.U8();
    r.motion.state = in.U8();
    r.motion.duration = static_cast<uint16_t>(r.health % 97);
    r.motion.remaining = static_cast<uint16_t>(r.energy % 97);
    const uint8_t flags = in.U8();
    r.present = (flags & 1) != 0;
    r.detailed = (flags & 2) != 0;
    r.status = flags & 0x0E;
    r.orderCode = in.U8();
    r.orderTarget = in.U32();
    r.queuedCount = in.U8();
    for (size_t k = 0; k < 5 && in.Has(5); ++k) {
      r.queuedCodes[k] = in.U8();
      r.queuedTargets[k] = in.U32();
    }
    r.worldPosition = {static_cast<float>(r.y) + 0.5f, static_cast<float>(r.level), static_cast<float>(r.x) + 0.5f};
    table.PlaceRecord(id, r);
    if ((flags & 4) != 0) player.AddToSelection(id);
  }
  world::OverlayInput input;
  input.units = &table;
  input.player = &player;
  input.types = &types;
  input.groundHeight = [](int32_t x, int32_t y, uint32_t level) {
    return static_cast<float>(level) + static_cast<float>((x ^ y) & 3) * 0.25f;
  };
  input.mapWidth = kMapSide;
  input.mapHeight = kMapSide;
  input.levelCount = 3;
  input.setting = [settings](size_t n) { return n >= 240 && n < 256 && ((settings >> (n - 240)) & 1) != 0; };
  input.gameTime = static_cast<double>(settings) * 0.5;
  input.hoveredCommandRange = range;
  input.targeting = (settings & 0x8000) != 0;
  input.pendingKind = settings & 7;
  input.pendingRange = static_cast<uint32_t>(allies & 0x1FF);
  // The order marker and cursor cells from the same words, in and beyond the map.
  input.hoveredCell = (settings & 0x4000) != 0;
  input.hoveredX = static_cast<int32_t>(range % 40) - 4;
  input.hoveredY = static_cast<int32_t>(allies % 40) - 4;
  input.hoveredLevel = static_cast<int32_t>(settings % 5) - 1;
  input.showCursorCell = (settings & 0x2000) != 0;
  input.cursorX = input.hoveredY;
  input.cursorY = input.hoveredX;
  input.cursorLevel = static_cast<int32_t>((settings >> 3) % 5) - 1;
  input.placedType = static_cast<uint32_t>(hovered % 10);
  input.borderX = static_cast<int32_t>(focus % 5) - 1;
  input.borderY = static_cast<int32_t>(focus % 3);
  input.cellPassable = [](int32_t x, int32_t y, uint32_t, int32_t c) { return ((x + y + c) & 3) != 0; };
  input.objectOnCell = [](int32_t x, int32_t y, uint32_t level) { return ((x * 7 + y + static_cast<int32_t>(level)) % 11) == 0; };
  input.sphereVisible = [settings](float radius, double, double, double) {
    return std::isfinite(radius) && ((settings >> 12) & 1) == 0;
  };
  const world::OverlayScene scene = world::ComputeOverlays(input);
  for (const world::GroundQuad& q : scene.ringCells) {
    Check(q.x > 0.0f && q.x < kMapSide && q.z > 0.0f && q.z < kMapSide);
    Check(std::isfinite(q.height));
  }
  Check(scene.ringCells.size() <= size_t{kMapSide} * kMapSide * (1 + 2 * 256));
  for (const world::GroundQuad& q : scene.orderPreviewCells)
    Check(std::isfinite(q.x) && std::isfinite(q.z) && std::isfinite(q.height) && q.level < 3);
  for (const world::GroundQuad& q : scene.markers)
    Check(std::isfinite(q.x) && std::isfinite(q.z) && std::isfinite(q.height) && q.side >= 0.0f);
  for (const world::OverlayLine& l : scene.lines)
    for (size_t k = 0; k < 3; ++k) Check(std::isfinite(l.a[k]) && std::isfinite(l.b[k]));
  for (const world::UnitGauge& g : scene.gauges) {
    Check(size_t{g.firstBar} + g.barCount <= scene.bars.size());
    for (uint32_t k = g.firstBar; k < g.firstBar + g.barCount; ++k) {
      const world::GaugeBar& b = scene.bars[k];
      Check(std::isfinite(b.x0) && std::isfinite(b.x1) && b.x0 <= b.x1 && b.y0 <= b.y1);
    }
  }
  return 0;
}
