// A small real game for the script world's tests: three players (0 and 1 allied, 2 their
// enemy) on a 12 x 12 map, one square unit type, an updater stepped to tick 2, and a script
// machine over the game's ScriptWorld with a recording host.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AssembleForTest.h"
#include "SimScenario.h"
#include "sim/GameScriptWorld.h"
#include "sim/UnitFields.h"
#include "writers/MapFileWriter.h"
#include "writers/TileSetWriter.h"
#include "writers/ScriptDisassembler.h"

namespace scripts_test {

// Counts the custom actions it is asked to perform, keeps what scripts hand them and gives
// scripts `result` back.
class CountingActions : public sim::ObjectUpdateHooks {
 public:
  ActionOutcome Perform(sim::ObjectUpdateContext& context, const ObjectType&, uint32_t action) override {
    performed.push_back(action);
    if (context.scriptCall != nullptr) {
      calls.push_back(*context.scriptCall);
      context.scriptCall->result = result;
    }
    return {true, false};
  }
  std::vector<uint32_t> performed;
  std::vector<sim::ScriptActionCall> calls;
  uint32_t result = 1;
};

struct GameWorldOptions {
  uint32_t poolSize = 4096;
  int32_t cycleLimit = 100000;
  bool aiDebugging = false;
  uint16_t typeFlags = 0;  // 1: the class may change layers
  // Units: (owner, x, y); the first is the one whose scripts run.
  std::vector<simtest::TestUnit> units = {{.owner = 0, .x = 1, .y = 5},
                                          {.owner = 1, .x = 3, .y = 3},
                                          {.owner = 2, .x = 8, .y = 8}};
};

class GameWorld {
 public:
  explicit GameWorld(const GameWorldOptions& options = {}) {
    simtest::ScenarioBuilder builder;
    builder.Players(3).Map(1, 12, 12).UnitType({.footprintSide = 1, .actionDuration = 8});
    builder.Player(0, {.allyMask = 0b010}).Player(1, {.allyMask = 0b001}).Player(2, {});
    for (const simtest::TestUnit& unit : options.units) builder.Unit(unit);
    world = builder.Build();
    FootprintModel model;
    std::vector<uint8_t> mask(1, 1);
    model.SetBaseMask(1, mask);
    model.used = true;
    types.footprintModels.push_back(model);
    ObjectType type;
    type.footprintModel = 0;
    type.maxHp = 100;
    type.value4 = 6;  // range
    type.value5 = 2;  // height span
    type.typeFlags = options.typeFlags;
    CustomAction action;
    action.baseDuration = 8;
    type.actions = {action, action, action};
    types.types.emplace_back(type);
    types.definedTypes = 1;
    LoadFlatMap();
    tables.map = &map;
    tables.types = &types;
    tables.width = 12;
    tables.height = 12;
    tables.layers = 1;
    scripts.nodePoolSize = options.poolSize;
    scripts.cycleLimit = static_cast<uint32_t>(options.cycleLimit);
    scripts.aiDebugging = options.aiDebugging;
    hooks = std::make_unique<sim::ScriptHooks>(actions, state, host, scripts);
    updater = std::make_unique<sim::Updater>(world->world, tables, hooks.get());
    updater->SetRunning(1);
    updater->SetSpeedFactor(1.0);
    updater->Advance(4);
    while (updater->CurrentTick() < updater->TargetTick()) updater->Step();
  }

  // A flat 12 x 12 map of one layer whose tiles let every unit pass.
  void LoadFlatMap() {
    content::MapFileContent file;
    file.width = file.storedWidth = 12;
    file.height = file.storedHeight = 12;
    file.tiles.assign(144, 0);
    file.heights.assign(144, 0);
    content::TileSetContent tiles;
    tiles.tiles[0][0] = 0xBF;
    std::string error;
    ASSERT_TRUE(map.ReadMapBytes(content::WriteMapFile(file), error)) << error;
    ASSERT_TRUE(map.ReadTileSetBytes(content::WriteTileSet(tiles), [](const std::string&) {
      return std::optional<std::vector<uint8_t>>();
    }, error)) << error;
  }

  uint32_t Unit(size_t i) const { return world->units[i]; }
  uint32_t GlobalObject() const { return world->world.GlobalObject(); }
  sim::ScriptMachine& Machine() { return hooks->Machine(); }
  sim::ScriptRegisters& R() { return Machine().Registers(); }
  const sim::TimelineRecord& Now(uint32_t object) { return *updater->CursorVersion(object); }
  uint32_t Versions(uint32_t object) const { return world->world.ChainLength(object); }

  // Runs `source` for `object` (a unit or the global object) outside the object update.
  void Run(std::string_view source, uint32_t object) {
    code = Assemble(source);
    context = sim::GameScriptContext{};
    context.objectNumber = object;
    context.tick = updater->CurrentTick();
    context.updater = updater.get();
    context.owner = object == GlobalObject() ? sim::ScriptContext::kNobody
                                             : static_cast<uint8_t>(sim::unit::owner.Read(Now(object)));
    Machine().Run(context, code);
  }
  void RunUnit(std::string_view source) { Run(source, Unit(0)); }
  void RunGlobal(std::string_view source) { Run(source, GlobalObject()); }
  std::string Shown() const { return "script:\n" + content::DisassembleScript(code); }
  // Every text line the updater's ring holds, joined.
  std::string Texts() const {
    std::string all;
    for (uint32_t i = 0; i < updater->Texts().LineCount(); ++i) all += std::string(updater->Texts().Line(i));
    return all;
  }

  std::unique_ptr<simtest::TestWorld> world;
  ObjectTypeTable types;
  TileMap map;
  AIScriptSet scripts;
  sim::GameTables tables;
  sim::ScriptGameState state;
  sim::RecordingScriptHost host;
  CountingActions actions;
  std::unique_ptr<sim::ScriptHooks> hooks;
  std::unique_ptr<sim::Updater> updater;
  sim::GameScriptContext context;
  std::vector<uint8_t> code;
};

// The best-move scene: the mover at (1, 5); a wall of units along x = 6 from y = 0 to
// `wallEnd`, open above it.
inline GameWorldOptions Walled(uint32_t poolSize = 4096, uint32_t wallEnd = 10) {
  GameWorldOptions options;
  options.poolSize = poolSize;
  options.units = {{.owner = 0, .x = 1, .y = 5}};
  for (uint32_t y = 0; y <= wallEnd; ++y) options.units.push_back({.owner = 2, .x = 6, .y = y});
  return options;
}

// A best move whose value block scores a cell by its squared distance to (10, 5); r29 is
// set when the script goes on after it.
inline constexpr const char* kToGoal = R"(
    bestmove r0, 0, r20, 0, filter, done
    query r2, 17, r30
    query r2, 19, r31
    sub r30, 10, r30
    sub r31, 5, r31
    mul r30, r30, r30
    mul r31, r31, r31
    add r30, r31, r3
  filter:
  done:
    set 1, r29
)";

}  // namespace scripts_test
