// Feeds arbitrary bytes to the command file reader; a file it reads has every slot evaluated
// against a few unit records, the buttons rebuilt for a selection of them, and the orders'
// time and the estimates computed. The engine's reader must agree on accepting it.
#include <cstddef>
#include <cstdint>
#include <climits>

#include "CommandTestWorld.h"
#include "host/AIScriptFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  constexpr uint32_t kTypes = 6;
  CommandFileContent file;
  std::string error;
  // Both readers get the same bytes and type count, and the trap at 325 fires unless they accept
  // or refuse together.
  const bool read = ReadCommandFile(bytes, kTypes, file, error);
  AIScriptSetParameters parameters;
  parameters.typeCount = kTypes;
  AIScriptSet engine;
  std::string engineError;
  const bool engineRead =
      ReadAIScriptSet(bytes, [](const std::string&, std::vector<uint8_t>&) { return false; }, parameters, engine,
                      engineError);
  if (read != engineRead) __builtin_trap();
  if (!read) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (file.bytesRead > size || file.types.size() != kTypes) __builtin_trap();

  commands::CommandSet set;
  // Take moves the read content into the set; file is not used afterwards.
  set.Take(std::move(file));
  commandtest::FixedWorld world;
  world.units[40] = commandtest::Unit(0, 0, 1, 1);
  world.units[41] = commandtest::Unit(0, 1, 15, 15);
  world.units[41].level = 1;
  world.units[41].orderCode = 3;
  // queuedCount 200 against five queued codes, with targets of all-ones and 0x1FFFFFFF, feeds the
  // queue walk counts and ids well past what is stored.
  world.units[41].queuedCount = 200;
  world.units[41].queuedCodes = {63, 1, 2, 3, 4};
  world.units[41].queuedTargets = {40, 0xFFFFFFFFu, 41, 5 | (5u << 12), 0x1FFFFFFF};
  world.units[42] = commandtest::Unit(1, 5, 4095, 4095);
  world.units[42].level = world::kCarriedLevel;
  world.units[42].motion.duration = 0;
  world.units[43] = commandtest::Unit(15, 2);
  // INT_MIN resources and a 1e300 clock push the condition and time arithmetic to its extremes.
  world.rows[0].resource1 = INT_MIN;
  world.clock = 1e300;
  world.selectionCount = 3;
  for (const auto& table : set.types) {
    if (!table) continue;
    for (const CommandSlot& slot : table->slots)
      for (uint16_t id : {40, 41, 42, 43, 7}) commands::CheckCommandConditions(slot, id, world);
  }
  const std::vector<uint16_t> selection{40, 41};
  set.Rebuild(selection, 0, world);
  int32_t x = 0, y = 0;
  for (uint16_t id : {40, 41, 42}) set.UnitQueuedOrdersTime(id, x, y, world);
  commands::CommandSet::Estimate estimate;
  estimate.queued = true;
  estimate.overView = true;
  estimate.cellX = 4000;
  for (size_t b = 0; b < set.buttons.size() && b < 64; ++b) {
    estimate.button = static_cast<int32_t>(b);
    // At most 64 buttons are estimated with queued, overview and a far cell. None may exceed
    // kTimeCap.
    if (set.EstimateCommandTime(100, estimate, selection, world) > commands::kTimeCap) __builtin_trap();
  }
  return 0;
}
