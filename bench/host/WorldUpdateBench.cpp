// Cost of a world update to one joined loopback client: a full update and a change update
// (one unit in a hundred changed) for 1,000 and 10,000 units and 2 and 8 players, beside
// the baseline of a change update that finds nothing to send; a full update, sent and encoded
// alone (with and without unit types), beside a memcpy of the bytes it sends (headers included).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>

#include "ViewedWorld.h"

namespace {

struct UpdateWorld : engine_harness::ViewedWorld {
  bool ready = false;
  // A unit type as a game has: the units' action 0 aims at nothing (flag 4), the others aim.
  ObjectTypeTable types;

  UpdateWorld(uint32_t units, uint32_t players) {
    simtest::ScenarioBuilder builder;
    builder.Players(players).Window(10).Period(1000).Horizon(500).Map(1, 128, 128).UnitType({});
    builder.PoolCapacity(units * 4 + 4096);
    for (uint32_t i = 0; i < units; ++i) builder.Unit({.owner = i % players, .x = i % 100, .y = i / 100});
    ready = Open(builder.Build(), players, 8 << 20, 0x2000, "bench").empty();
    if (!ready) return;
    present->Visibility().Roll(world->world.HighWaterMark());
    for (uint32_t object : world->units) present->Visibility().See(0x7FFF, object);
    ObjectType type;
    for (int a = 0; a < 8; ++a) {
      CustomAction action;
      action.flags = a == 0 ? 0x10 : 0;
      type.actions.push_back(action);
    }
    types.types.emplace_back(type);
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

// The full update's encoding alone: its messages, headers included, built into a reused
// buffer, ready for the send queue (the socket's send is left out).
void FullUpdateEncode(benchmark::State& state) {
  UpdateWorld& w = WorldFor(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  if (!w.ready) return state.SkipWithError("no joined client");
  ClientView& view = w.views[0];
  view.sendFull = true;
  WorldUpdateEncoder encoder;
  size_t bytes = 0;
  for (auto _ : state) {
    view.EncodeWorldUpdate(w.game, encoder);
    benchmark::DoNotOptimize(encoder.MessageCount());
  }
  for (size_t i = 0; i < encoder.MessageCount(); ++i) bytes += encoder.Message(i).size();
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same with the unit types given, as a game gives them (every unit's class is looked up).
void FullUpdateEncodeWithTypes(benchmark::State& state) {
  UpdateWorld& w = WorldFor(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  if (!w.ready) return state.SkipWithError("no joined client");
  ClientView& view = w.views[0];
  view.sendFull = true;
  w.game.types = &w.types;
  WorldUpdateEncoder encoder;
  for (auto _ : state) {
    view.EncodeWorldUpdate(w.game, encoder);
    benchmark::DoNotOptimize(encoder.MessageCount());
  }
  w.game.types = nullptr;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Baseline of the full update: copying its bytes, message headers included: the encoded
// update itself, checked to be exactly what the client receives of it.
void FullUpdateMemcpyBaseline(benchmark::State& state) {
  UpdateWorld& w = WorldFor(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  if (!w.ready) return state.SkipWithError("no joined client");
  ClientView& view = w.views[0];
  view.sendFull = true;
  WorldUpdateEncoder encoder;
  view.EncodeWorldUpdate(w.game, encoder);
  std::vector<uint8_t> from;
  for (size_t i = 0; i < encoder.MessageCount(); ++i) {
    const auto message = encoder.Message(i);
    from.insert(from.end(), message.begin(), message.end());
  }
  view.SendWorldUpdate(w.game);
  size_t received = 0;
  while (auto message = w.harness.ReadMessage(w.client, 20)) received += kServerHeaderSize + message->data.size();
  if (from.empty()) return state.SkipWithError("nothing sent");
  if (received != from.size()) return state.SkipWithError("the client received other bytes than were encoded");
  const size_t bytes = from.size();
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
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
BENCHMARK(FullUpdateEncode)->Apply(Sizes);
BENCHMARK(FullUpdateEncodeWithTypes)->Apply(Sizes);
BENCHMARK(FullUpdateMemcpyBaseline)->Apply(Sizes);
BENCHMARK(ChangeUpdateOnePercent)->Apply(Sizes);
BENCHMARK(ChangeUpdateNothingChanged)->Apply(Sizes);
