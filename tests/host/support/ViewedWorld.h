// A built world seen through the engine's views, for the world update tests and benchmarks:
// a present updater and one updater per player, every view following the present one, the
// engine's server open on a port of its own choosing and player 0 joined over loopback.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "SimScenario.h"
#include "host/ClientView.h"
#include "host/EngineServer.h"
#include "net/MessageClient.h"

namespace engine_harness {

struct ViewedWorld {
  std::unique_ptr<simtest::TestWorld> world;
  sim::GameTables tables;
  sim::UpdaterSet updaters;
  sim::Updater* present = nullptr;
  MessageServer server;
  EngineHarness harness;
  MessageClient client;
  std::vector<ClientView> views;
  ViewGame game;
  GameFilesDescription files;
  PlayerKeyTable keys{};

  // Takes the built world of `players` players and runs its updaters a few ticks (the units
  // are brought in); opens the server with keys `keyBase` + n and the configured send
  // buffer size; joins player 0 as `name`. The join's error text, or empty.
  std::string Open(std::unique_ptr<simtest::TestWorld> built, uint32_t players, int32_t sendBufferSize,
                   uint32_t keyBase, const std::string& name) {
    world = std::move(built);
    present = &updaters.Add(std::make_unique<sim::Updater>(world->world, tables));
    std::vector<sim::Updater*> own;
    for (uint32_t i = 0; i < players; ++i)
      own.push_back(&updaters.Add(std::make_unique<sim::Updater>(world->world, tables)));
    present->SetRunning(static_cast<int32_t>(players));
    updaters.OrderUpdaters();
    updaters.AdvanceAll(0);
    updaters.StepAll();
    updaters.AdvanceAll(6);
    updaters.OrderUpdaters();
    updaters.StepAll();

    for (size_t i = 0; i < keys.size(); ++i) keys[i] = keyBase + static_cast<uint32_t>(i);
    EngineServerSetup setup;
    // Port 0: the server takes a free port itself, so no other test can take it meanwhile.
    setup.port = 0;
    setup.playerCount = static_cast<int>(players);
    setup.description = &files;
    setup.keys = keys;
    setup.sendBufferSize = sendBufferSize;
    if (!OpenEngineServer(server, setup)) return "the server did not open";
    harness.UseEnginePort(server.Port());

    views.resize(players);
    for (uint32_t i = 0; i < players; ++i) {
      views[i].player = static_cast<int32_t>(i);
      views[i].followed = present;
    }
    game.server = &server;
    game.world = &world->world;
    game.tables = &tables;
    game.present = present;
    game.playerUpdaters = own;
    game.views = &views;
    ServerMessage message;
    return harness.JoinWhileServing(client, 0, keys[0], files, name, [&] { server.Poll(message); });
  }
};

}  // namespace engine_harness
