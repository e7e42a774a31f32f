// Fuzz target: an object list ("COLO") read into a small headless unit table as the level
// editor reads it. Whatever the bytes, every unit on the table sits in a unit slot, has a
// type of the table, a cell inside the map and a level below its count, and the list the
// table writes reads back to the same units and the same bytes.
#include <cstdint>
#include <cstdlib>

#include "host/ObjectLayout.h"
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

ObjectTypeTable MakeTypes() {
  ObjectTypeTable table;
  table.types.resize(4);
  for (size_t i = 1; i < 4; ++i) {
    ObjectType type;
    type.maxHp = static_cast<int16_t>(100 * i);
    type.maxEnergy = 50;
    type.maxArmor = 10;
    type.maxAmmo = static_cast<int16_t>(i == 3 ? -1 : 20);
    table.types[i] = type;
  }
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzTypes source;
  static const ObjectTypeTable types = MakeTypes();
  constexpr uint32_t kWidth = 24, kHeight = 20, kLevels = 3, kPlayers = 2;
  LocalPlayerState player(kPlayers, 0);
  world::UnitTable table(kWidth, kHeight, kLevels, kPlayers, &source, &player, ScenarioSetupBlock{});
  std::string error;
  if (!table.LoadPlacedUnits(std::span<const uint8_t>(data, size), types, error)) {
    Check(!error.empty() && table.EndIndex() == 0);
    return 0;
  }
  size_t present = 0;
  for (int32_t s = 0; s < table.EndIndex(); ++s) {
    const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
    if (!r.present) continue;
    ++present;
    Check(static_cast<uint32_t>(s) >= table.FirstUnitSlot());
    Check(types.Find(r.type) != nullptr && r.owner < kPlayers);
    Check(r.x < kWidth && r.y < kHeight && r.level < kLevels);
    Check(r.health <= static_cast<uint16_t>(types.Find(r.type)->maxHp));
  }
  const std::vector<uint8_t> saved = table.ObjectListBytes();
  std::vector<ObjectLayoutRecord> records;
  Check(ReadObjectLayout(saved, records, error) && records.size() == present);
  world::UnitTable again(kWidth, kHeight, kLevels, kPlayers, &source, &player, ScenarioSetupBlock{});
  Check(again.LoadPlacedUnits(saved, types, error));
  Check(again.ObjectListBytes() == saved);
  return 0;
}
