#pragma once
// The client's world of a game opened by StartDemoOnEngine, held as the program holds it: the
// scenario's map, its unit models (without uploads) and the unit table; and an interface root
// linked to them with the scenario's command file read. Header-only: the tests that use it
// already link the world and the interface.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "DemoOnEngine.h"
#include "interface/InterfaceRoot.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

// The game's world updates applied to a unit table (and the command buttons updated on a root,
// when one is given); counts the complete updates that end with units.
struct DemoTableOutlet : ClientGameOutlet {
  world::UnitTable* table = nullptr;
  InterfaceRoot* root = nullptr;
  int completeEnds = 0;
  void ApplyWorldUpdate(uint8_t, int mode, uint32_t tick, std::span<const uint8_t> data, double clock) override {
    table->ApplyWorldUpdate(data, mode == 1, clock, tick);
    if (mode == 1 && table->CompleteCursor() == 0 && table->EndIndex() > 0) ++completeEnds;
  }
  void EndWorldFrame() override { table->EndFrame(false); }
  void UpdateCommandButtons() override {
    if (root != nullptr) root->UpdateCommandButtons();
  }
};

struct DemoWorld {
  std::unique_ptr<GameMap> map;
  std::unique_ptr<UnitModelSet> models;
  std::unique_ptr<world::ModelSetUnitTypes> types;
  std::unique_ptr<world::UnitTable> table;
};

// Loads the map, the models (`models` in `levels`) and the table of `demo`'s game. Fails the
// calling test fatally when a step fails: call it through ASSERT_NO_FATAL_FAILURE.
inline void LoadDemoWorld(DemoOnEngine& demo, const std::string& levels, DemoWorld& out,
                          const std::string& models = "demo.ocs") {
  std::string error;
  ClientGame& game = *demo.game;
  const auto& entries = game.Files().entries;
  out.map = GameMap::LoadScenarioMap(game.Folder(), entries[GameFilesDescription::MapFile].name,
                                     entries[GameFilesDescription::TileSet].name, false, error);
  ASSERT_TRUE(out.map) << error;
  UnitModelSetOptions options;
  options.uploads = false;
  out.models = UnitModelSet::Load(levels + "/" + models, levels, 0, options, error);
  ASSERT_TRUE(out.models) << error;
  out.types = std::make_unique<world::ModelSetUnitTypes>(*out.models);
  out.table = std::make_unique<world::UnitTable>(out.map->Width(), out.map->Height(), out.map->LevelCount(),
                                                 demo.playerCount, out.types.get(), &game.LocalPlayer(),
                                                 demo.session.Scenario().setup);
}

// Puts `root` in the game of `demo` over `world` and reads the scenario's command file
// (`commands` in `levels`). Call through ASSERT_NO_FATAL_FAILURE.
inline void LinkRootToDemo(InterfaceRoot& root, DemoOnEngine& demo, DemoWorld& world, const std::string& levels,
                           const std::string& commands = "demo.uia") {
  ClientGame& game = *demo.game;
  root.inGame = true;
  root.localPlayer = &game.LocalPlayer();
  root.reactionLinks.game = &game;
  root.gameMap = world.map.get();
  root.unitTable = world.table.get();
  root.commandLinks = {world.table.get(), world.models.get(), &world.map->grid, &game.Scenario(), &game};
  std::string error;
  ASSERT_TRUE(root.LoadCommandFilePath(levels + "/" + commands, levels,
                                       static_cast<uint32_t>(world.models->types.types.size()), false, error))
      << error;
}
