// Ticks per second of one updater over 200 units in combat (each fires at the enemy line
// every few ticks, marches, and falls when its hit points are gone), beside the same world
// stepped without actions (the units only stand).
#include <benchmark/benchmark.h>

#include <bit>
#include <memory>
#include <string>

#include "FlatMap.h"
#include "SimScenario.h"
#include "sim/CustomActions.h"
#include "sim/ObjectTypeTable.h"
#include "sim/TileMap.h"
#include "sim/UnitFields.h"
#include "sim/Updater.h"

namespace {

// Map side in cells, and units per player.
constexpr uint32_t kSide = 64;
constexpr uint32_t kPerSide = 100;

// An effect on the acting unit itself that always applies (probability 1).
ActionEffect OnSelf(int8_t kind, int16_t parameter = 0, uint32_t value = 0, int16_t op = 0) {
  ActionEffect e;
  e.kind = kind;
  e.onSelf = 1;
  e.parameter = parameter;
  e.probability = 1.0f;
  e.value = value;
  e.op = op;
  return e;
}

// x takes the low 12 bits and y the bits from 12 up: (36, 32) gives 36 + 131072 = 131108. An x of
// 4096 or more would spill into y.
uint32_t Packed(uint32_t x, uint32_t y) { return x | (y << 12); }

// One type per side: stand, fall (hp 0), fire at the enemy's line (every 4 ticks), march.
ObjectType SideType(uint32_t side) {
  ObjectType t;
  t.maxHp = 100;
  t.maxAmmo = 200;
  t.maxSlope = 255;
  // Stores the bit pattern of the float 0.3 in an integer field.
  t.value6 = std::bit_cast<uint32_t>(0.3f);
  t.weaponProfiles = {1, 1, 1, 1};
  CustomAction stand;
  stand.baseDuration = 4;
  stand.reach = 0xFFFF;
  // Fall, fire and march start as copies of stand, so they keep its duration 4 and reach unless a
  // field is set again (fire sets duration 0).
  CustomAction fall = stand;
  fall.chain = 2;
  fall.flags = 1u << 8;
  fall.conditions = {{18, 5, 0}};
  fall.effects = {OnSelf(15)};
  CustomAction fire = stand;
  fire.baseDuration = 0;
  fire.chain = 3;
  fire.conditions = {{18, 2, 0}, {38, 10, 4}};
  // Side 0 stands in columns 20 to 28 and aims at x 36; side 1 stands in columns 35 to 43 and aims
  // at x 27. Both aim at row 32, inside the rows 7 to 45 both sides occupy.
  const uint32_t aimX = side == 0 ? 36 : 27;
  fire.effects = {OnSelf(0, 37, Packed(aimX, 32), 22), OnSelf(3)};
  CustomAction march = stand;
  march.chain = CustomAction::kNoChain;
  march.conditions = {{18, 2, 0}};
  march.effects = {OnSelf(0, 37, side == 0 ? 2u : 1u, 22), OnSelf(10)};
  t.actions = {stand, fall, fire, march};
  t.firstChainedAction = 1;
  return t;
}

struct CombatGame {
  std::unique_ptr<simtest::TestWorld> world;
  TileMap map;
  ObjectTypeTable types;
  sim::GameTables tables;
  sim::ActionHooks hooks;
  std::unique_ptr<sim::Updater> updater;

  // Without actions each type keeps only stand and has no chain, so the same world is stepped with
  // its units standing.
  explicit CombatGame(bool withActions) {
    simtest::ScenarioBuilder b;
    b.Players(2).PoolCapacity(1u << 18).Period(100000).Window(10).Map(1, kSide, kSide);
    b.UnitType({.name = "red", .maxHp = 100, .actionDuration = 0});
    b.UnitType({.name = "blue", .maxHp = 100, .actionDuration = 0});
    for (uint32_t i = 0; i < kPerSide; ++i) {
      // Twenty rows of five per side, two cells apart; each unit faces the other side (rotation 6
      // against 2).
      b.Unit({.type = 0, .owner = 0, .x = 20 + (i % 5) * 2, .y = 7 + (i / 5) * 2, .rotation = 6});
      b.Unit({.type = 1, .owner = 1, .x = 43 - (i % 5) * 2, .y = 7 + (i / 5) * 2, .rotation = 2});
    }
    world = b.Build();
    std::string error;
    updatertest::LoadFlatMap(map, kSide, kSide, 2, error);
    FootprintModel model;
    const std::vector<uint8_t> mask{1};
    model.SetBaseMask(1, mask);
    model.used = true;
    types.footprintModels.push_back(model);
    for (uint32_t side = 0; side < 2; ++side) {
      ObjectType t = SideType(side);
      if (!withActions) {
        t.actions.resize(1);
        t.firstChainedAction = CustomAction::kNoChain;
      }
      types.types.emplace_back(t);
    }
    types.definedTypes = 2;
    TypeProfile gun;
    gun.value1 = 8;
    gun.value2 = 4;
    gun.value3 = 1;
    gun.value4 = 0x01;
    gun.value5 = 0.5f;
    gun.value6 = 1.0f;
    gun.value7 = 2;
    gun.value8 = 30;
    gun.value9 = 10;
    gun.value11 = 4;
    gun.value12 = 6;
    types.profiles.push_back(gun);
    tables.types = &types;
    tables.map = &map;
    tables.layers = 2;
    tables.width = kSide;
    tables.height = kSide;
    // The updater keeps the world, tables and hooks. Being declared last, it is destroyed before
    // them.
    updater = std::make_unique<sim::Updater>(world->world, tables, &hooks);
    updater->SetSpeedFactor(1.0);
    updater->SetRunning(1);
  }
};

void Run(benchmark::State& state, bool withActions) {
  auto game = std::make_unique<CombatGame>(withActions);
  uint32_t ticks = 0;
  for (auto _ : state) {
    // After 400 ticks the game is rebuilt with timing paused, so every timed step runs in a world
    // younger than 400 ticks and the rebuild is not measured.
    if (game->updater->CurrentTick() >= 400) {
      state.PauseTiming();
      game = std::make_unique<CombatGame>(withActions);
      state.ResumeTiming();
    }
    game->updater->Step();
    ++ticks;
  }
  // As a rate the tick count is divided by the elapsed time, giving ticks per second.
  state.counters["ticks_per_s"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate);
}

void BM_Combat200Units(benchmark::State& state) { Run(state, true); }
void BM_Standing200UnitsBaseline(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_Combat200Units);
BENCHMARK(BM_Standing200UnitsBaseline);

}  // namespace
