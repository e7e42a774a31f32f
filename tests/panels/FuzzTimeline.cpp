// The time line's draw list and click items from arbitrary values: player state, span, clock
// rate, pings, skin parameters, targeting and mouse. Every click sends at most the items of one
// case and every tick sent lies on the bar; lists stay bounded.
//
// Input: u32 ticks per second (bits of an f32), u32 time-line seconds, u16 label count, u16 tick
// divisor, u32 ping ms, u8 flags, f64 energy, u32 present, u32 own time, u32 other time, i32
// energy maximum, u32 horizon, u32 value 10, u32 value 11, u16 divisor, i32 pending kind,
// f32 bar x, y, width, height, i32 mouse x, y, then records (u8 action, u8 argument):
// 0 left click, 1 right click, 2 ping of a player, 3 mouse move, 4 draw, 5 targeting began,
// 6 capture mode.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "host/ScenarioSettings.h"
#include "interface/InterfaceRoot.h"
#include "panels/Timeline.h"
#include "session/LocalPlayerState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader r(data, size);
  const uint32_t tpsBits = r.U32();
  const uint32_t seconds = r.U32();
  const uint16_t labels = r.U16(), divisor = r.U16();
  const uint32_t pingMs = r.U32();
  const uint8_t flags = r.U8();
  const double energy = r.F64();
  const uint32_t present = r.U32(), own = r.U32(), other = r.U32();
  const int32_t energyMaximum = r.I32();
  const uint32_t horizon = r.U32(), value10 = r.U32(), value11 = r.U32();
  const uint16_t environment = r.U16();
  const int32_t pending = r.I32();
  const float x = r.F32(), y = r.F32(), w = r.F32(), h = r.F32();
  const int32_t mouseX = r.I32(), mouseY = r.I32();
  if (!r.Ok()) return 0;

  SkinFile skin;
  skin.designWidth = 800;
  skin.designHeight = 600;
  skin.settingCount = 700;
  InterfaceRoot root(800, 600, "fuzz.skn", 0, 0, 1.0f, skin.settingCount);
  root.BuildFromSkin(skin, nullptr);
  root.inGame = true;
  LocalPlayerState player(2, 0, 3);
  root.localPlayer = &player;
  ScenarioSettings scenario;
  std::memcpy(&scenario.ticksPerSecond, &tpsBits, sizeof tpsBits);
  scenario.timelineLength = seconds;
  scenario.horizon = horizon;
  scenario.headerValue10 = value10;
  scenario.headerValue11 = value11;
  scenario.environmentValue = environment;
  scenario.players[0].present = 1;
  scenario.players[1].present = 1;
  scenario.players[0].energyMaximum = energyMaximum;
  root.commandLinks.scenario = &scenario;
  for (uint32_t s : {253u, 254u, 255u, 282u}) root.SetSettingBool(s, (flags >> (s % 8)) & 1);
  {
    ByteWriter out;
    out.U8(flags).F64(energy).U32(present).U32(own).U32(other);
    for (uint32_t k = 0; k < 3; ++k) out.U32(present + k * 97);
    for (uint32_t b = 0; b < 8; ++b) out.U32(b % 2 ? present / (b + 1) : 0xFFFFFFFFu);
    out.Raw(std::vector<uint8_t>{3, 1, 7, 0x21, 0x04, 0x42, 0x84});
    out.U16(0).U16(0).U16(3).U8(255);
    out.F32(0.0f);
    bool paused = false;
    player.ApplyPlayerUpdate(out.Take(), 0.0, paused);
  }
  player.AddToSelection(40);
  root.mouseX = mouseX;
  root.mouseY = mouseY;

  uint32_t now = 1;
  panels::UI_Timeline timeline(root, divisor, pingMs, labels);
  timeline.clock = [&now] { return now; };
  const int64_t span = timeline.Span();
  auto check = [&] {
    for (const PlayerCommand& c : player.SentCommands())
      if ((c.kind == 0 || c.kind == 5) && c.value > std::min<int64_t>(span, panels::kMaxTick)) __builtin_trap();
    const panels::DrawList list = timeline.ComputeDrawList(x, y, w, h);
    if (list.texts.size() > 5000 || list.lines.size() > 5000 || list.quads.size() > 10000) __builtin_trap();
  };
  for (int step = 0; step < 64 && r.Remaining() >= 2; ++step) {
    const uint8_t action = r.U8(), argument = r.U8();
    now += argument * 37u;
    switch (action % 7) {
      case 0:
        root.targeting = pending != 0;
        root.pendingCommandKind = pending;
        timeline.OnLeftButtonDown(false);
        break;
      case 1: timeline.OnRightButtonDown(); break;
      case 2: timeline.AddPing(argument); break;
      case 3:
        // Wide, then kept within the int range: the mouse at INT_MIN moved left stays there.
        root.mouseX = static_cast<int32_t>(std::clamp<int64_t>(int64_t{mouseX} + static_cast<int8_t>(argument),
                                                               INT32_MIN, INT32_MAX));
        timeline.OnMouseMove();
        break;
      case 4: break;
      case 5:
        root.targeting = (argument & 1) != 0;
        root.pendingCommandKind = argument >> 1;
        timeline.TargetingBegan();
        break;
      default: root.captureMode = argument % 4; break;
    }
    check();
  }
  check();
  return 0;
}
