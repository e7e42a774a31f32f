// Fuzz target: world updates into a headless unit table. The input is a message sequence as
// recorded from a demo session (u8 kind, u32 tick, u16 length, the payload), for two players;
// kinds 65-68 reach the table, each followed by a frame step with fog of war on. After every
// frame the table's invariants hold: no player slot is a unit, the cursors stay in the table,
// the fog grid holds 0..61, a present full unit has a known type, queues hold at most five.
#include <cstdint>
#include <cstdlib>

#include "bytes/ByteReader.h"
#include "world/UnitTable.h"

namespace {

struct FuzzTypes : world::UnitTypeSource {
  bool Known(uint32_t type) const override { return type < 4; }
  uint16_t SightRadius(uint32_t type) const override { return static_cast<uint16_t>(type * 3); }
  int32_t HalfExtent(uint32_t type) const override { return static_cast<int32_t>(type % 2); }
};

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzTypes types;
  LocalPlayerState player(2, 0);
  player.rows[0].allianceMask2 = 0x2;
  world::UnitTable table(48, 40, 3, 2, &types, &player, ScenarioSetupBlock{});
  ByteReader in(std::span<const uint8_t>(data, size));
  while (in.Has(7)) {
    const uint8_t kind = in.U8();
    const uint32_t tick = in.U32();
    const uint16_t length = in.U16();
    if (!in.Has(length)) break;
    const std::span<const uint8_t> payload(data + in.Position(), length);
    in.Take(length);
    if (kind < 65 || kind > 68) continue;
    table.ApplyWorldUpdate(payload, kind >= 67, tick * 0.01, tick);
    table.EndFrame(true);
    Check(table.EndIndex() >= 0 && table.EndIndex() <= static_cast<int32_t>(world::UnitTable::kSlots));
    Check(table.CompleteCursor() >= 0 && table.CompleteCursor() < static_cast<int32_t>(world::UnitTable::kSlots));
    for (uint32_t s = 0; s < table.FirstUnitSlot(); ++s) Check(!table.Record(static_cast<uint16_t>(s)).present);
    for (int32_t s = 0; s < table.EndIndex(); ++s) {
      const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
      Check(r.queuedCount <= 5 && r.energy < 512);
      if (r.present && r.detailed) Check(types.Known(r.type));
      if (r.Action() == world::kActionIdle) Check(r.motion.duration == 0 || r.motion.remaining != 0);
    }
    for (uint8_t cell : table.FogGrid()) Check(cell <= world::UnitTable::kFogHidden);
    (void)table.FindTopCommander(static_cast<uint16_t>(tick));
    (void)table.IsInCommandLoop(static_cast<uint16_t>(tick));
    (void)table.EnvironmentAt(tick * 0.01);
  }
  return 0;
}
