// Rebuilding the command buttons from a selection of 256 units (64 buttons, 48 slots per
// type, 4 conditions per slot) beside CheckCommandConditions once per selected unit and slot
// of the same tables: the conditions every rebuild evaluates.
#include <benchmark/benchmark.h>

#include <memory>

#include "CommandTestWorld.h"
#include "interface/InterfaceRoot.h"

namespace {

// Unit ids run consecutively from 40, so the 256 units take ids 40 to 295, and every one of them
// is added to the local player's selection.
constexpr uint16_t kFirstUnit = 40;
constexpr int kUnits = 256;
// Types are handed out round-robin by i % kTypes, so each of the four types has 64 of the 256
// units.
constexpr uint16_t kTypes = 4;

// The root holds pointers to player and world, which are members of this fixture, and it is
// declared after them, so it is destroyed before them.
struct Fixture {
  Fixture() {
    content::UiaFile file;
    for (int b = 0; b < 64; ++b) file.scripts.push_back("order" + std::to_string(b) + ".bin");
    for (uint16_t t = 0; t < kTypes; ++t) {
      content::UiaTypeBlock block;
      block.type = t;
      for (size_t s = 0; s < 48; ++s) {
        // A slot's definition is its index plus one: 1 for slot 0, up to 48 for slot 47.
        const uint8_t definition = static_cast<uint8_t>(s + 1);
        content::UiaSlot& slot =
            commandtest::AddSlot(block, s, definition, static_cast<uint32_t>(1 + s % 63), 1, s % 16);
        // Every slot gets the same four conditions, so each slot costs the same to check.
        slot.conditions = {{11, 2, 0}, {10, 3, 15}, {28, 4, 1}, {24, 5, 30}};
      }
      file.types.push_back(block);
    }
    SkinFile skin;
    skin.settingCount = 600;
    root = std::make_unique<InterfaceRoot>(800, 600, "bench.skn", 0, 0, 1.0f, skin.settingCount);
    root->BuildFromSkin(skin, nullptr);
    root->localPlayer = &player;
    root->commandWorld = &world;
    std::string error;
    root->LoadCommandFile(content::EncodeAIScriptFile(file), "", kTypes, false, error);
    for (int i = 0; i < kUnits; ++i) {
      const uint16_t id = static_cast<uint16_t>(kFirstUnit + i);
      world.units[id] = commandtest::Unit(0, static_cast<uint16_t>(i % kTypes));
      world.units[id].health = 100;
      player.AddToSelection(id);
    }
    // The world's selection count is copied once all 256 units are selected.
    world.selectionCount = player.SelectionCount();
  }
  LocalPlayerState player{2, 0, 0};
  commandtest::FixedWorld world;
  std::unique_ptr<InterfaceRoot> root;
};

void BM_UpdateCommandButtons(benchmark::State& state) {
  // The fixture is built before the loop, so its setup is not timed.
  Fixture f;
  for (auto _ : state) {
    f.root->UpdateCommandButtons();
    benchmark::DoNotOptimize(f.root->commandSet.buttons.data());
  }
  // Reports button 1's state after the last rebuild, so the result can be seen.
  state.counters["available"] = static_cast<double>(f.root->commandSet.buttons[1].available);
}

// The baseline: every selected unit's slots checked once.
void BM_CheckEverySlotOnce(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    int holding = 0;
    for (int i = 0; i < kUnits; ++i) {
      const uint16_t id = static_cast<uint16_t>(kFirstUnit + i);
      const TypeCommandTable* table = f.root->commandSet.TableFor(f.world.Unit(id).type);
      // Each iteration makes 256 × 48 = 12,288 checks, with the table looked up by the unit's
      // type. Summing the results into holding and passing the sum to DoNotOptimize keeps the loop
      // from being dropped.
      for (const CommandSlot& slot : table->slots) holding += commands::CheckCommandConditions(slot, id, f.world);
    }
    benchmark::DoNotOptimize(holding);
  }
}

BENCHMARK(BM_UpdateCommandButtons)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckEverySlotOnce)->Unit(benchmark::kMicrosecond);

}  // namespace
