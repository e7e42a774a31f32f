// Cost of a world update to one joined loopback client: a full update and a change update
// (one unit in a hundred changed) for 1,000 and 10,000 units and 2 and 8 players, beside
// the baseline of a change update that finds nothing to send.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "EngineHarness.h"
#include "SimScenario.h"
#include "host/ClientView.h"
#include "host/EngineServer.h"
#include "net/MessageClient.h"

namespace {

struct UpdateWorld {
  std::unique_ptr<simtest::TestWorld> world;
  sim::GameTables tables;
  sim::UpdaterSet updaters;
  sim::Updater* present = nullptr;
  MessageServer server;
  engine_harness::EngineHarness harness;
  MessageClient client;
  std::vector<ClientView> views;
  ViewGame game;
  GameFilesDescription files;
  bool ready = false;

  UpdateWorld(uint32_t units, uint32_t players) {
    simtest::ScenarioBuilder builder;
    builder.Players(players).Window(10).Period(1000).Horizon(500).Map(1, 128, 128).UnitType({});
    builder.PoolCapacity(units * 4 + 4096);
    for (uint32_t i = 0; i < units; ++i) builder.Unit({.owner = i % players, .x = i % 100, .y = i / 100});
    world = builder.Build();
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

    PlayerKeyTable keys{};
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = 0x2000 + static_cast<uint32_t>(i);
    EngineServerSetup setup;
    setup.port = harness.EnginePort();
    setup.playerCount = static_cast<int>(players);
    setup.description = &files;
    setup.keys = keys;
    setup.sendBufferSize = 8 << 20;
    if (!OpenEngineServer(server, setup)) return;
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
    ready = harness.JoinWhileServing(client, 0, keys[0], files, "bench", [&] { server.Poll(message); }).empty();
    present->Visibility().Roll(world->world.HighWaterMark());
    for (uint32_t object : world->units) present->Visibility().See(0x7FFF, object);
  }

  void Drain() {
    // Everything sent so far, so the send buffer starts empty for the next update.
    while (harness.ReadMessage(client, 2)) {
    }
  }
};

UpdateWorld& WorldFor(uint32_t units, uint32_t players) {
  static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<UpdateWorld>> worlds;
  auto& slot = worlds[{units, players}];
  if (!slot) slot = std::make_unique<UpdateWorld>(units, players);
  return *slot;
}

void FullUpdate(benchmark::State& state) {
  UpdateWorld& w = WorldFor(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  if (!w.ready) return state.SkipWithError("no joined client");
  ClientView& view = w.views[0];
  for (auto _ : state) {
    view.sendFull = true;
    view.SendWorldUpdate(w.game);
    state.PauseTiming();
    w.Drain();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// `changedEvery` 0: nothing changed (the baseline scan).
void ChangeUpdate(benchmark::State& state, uint32_t changedEvery) {
  UpdateWorld& w = WorldFor(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  if (!w.ready) return state.SkipWithError("no joined client");
  ClientView& view = w.views[0];
  view.sendFull = false;
  view.jumped = false;
  for (auto _ : state) {
    state.PauseTiming();
    w.present->Advance(0);
    if (changedEvery != 0)
      for (size_t i = 0; i < w.world->units.size(); i += changedEvery) w.present->MarkChanged(w.world->units[i]);
    view.lastSentTick = ClientView::kNothingSent;
    state.ResumeTiming();
    view.SendWorldUpdate(w.game);
    state.PauseTiming();
    w.Drain();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ChangeUpdateOnePercent(benchmark::State& state) { ChangeUpdate(state, 100); }
void ChangeUpdateNothingChanged(benchmark::State& state) { ChangeUpdate(state, 0); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t units : {1000, 10000})
    for (int64_t players : {2, 8}) b->Args({units, players});
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(FullUpdate)->Apply(Sizes);
BENCHMARK(ChangeUpdateOnePercent)->Apply(Sizes);
BENCHMARK(ChangeUpdateNothingChanged)->Apply(Sizes);
