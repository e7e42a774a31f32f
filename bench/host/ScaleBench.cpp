// The engine at scale, on generated scenarios of the demo's types and scripts with four
// extra updaters: CPU per main-loop pass with a tick due (its counter `tick_share` is that
// time as a share of the tick period, the figure's baseline), beside a pass with no tick
// due on the same game, at 1,000 and 10,000 units. The passes with a tick due are the measured
// run the generator sizes the timeline for (600 ticks): the pool must not run dry in them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "DemoScenario.h"
#include "host/EngineGame.h"

namespace {

struct ScaleGame {
  std::string folder;
  uint32_t now = 1000;
  std::unique_ptr<EngineGame> game;

  bool Open(uint32_t units, bool standing = false, uint32_t layoutSeed = 0, bool wholeMapHunt = false) {
    char pattern[] = "/tmp/vorlen-scale-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    folder = pattern;
    std::string error;
    demo::GeneratedSizes sizes = demo::SizeScenario(units, 4, 600);
    sizes.standing = standing;
    sizes.layoutSeed = layoutSeed;
    sizes.wholeMapHunt = wholeMapHunt;
    if (!demo::WriteGeneratedScenario(folder + "/scale", sizes, error)) return false;
    Configuration configuration;
    configuration.userDataFolder = folder;
    configuration.AIDebugging = 4242;
    // The demo's types see only their own cell: with fog of war no hunt ever finds an enemy.
    configuration.EnableFogOfWar = layoutSeed == 0;
    EngineCommandLine line;
    line.scenarioPath = folder + "/scale/" + demo::kEntryFile;
    line.enginePort = 0;
    game = std::make_unique<EngineGame>(line, configuration,
                                        EngineClock([this] { return now; }, [this](uint32_t ms) { now += ms; }),
                                        [](int) {});
    if (!game->Ready()) return false;
    game->StartClock();
    return true;
  }
  ~ScaleGame() {
    game.reset();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

void PassWithTickDue(benchmark::State& state) {
  ScaleGame scale;
  if (!scale.Open(static_cast<uint32_t>(state.range(0)))) {
    state.SkipWithError("the generated scenario did not load");
    return;
  }
  const uint32_t period = scale.game->Clock().TickPeriod();
  for (auto _ : state) {
    scale.now += period;
    scale.game->Pass();
  }
  state.counters["tick_period_ms"] = period;
  state.counters["present_tick"] = scale.game->Clock().presentTick;
  // CPU per pass over the tick period.
  state.counters["tick_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * period / 1000.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["unit_ticks_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(PassWithTickDue)->Arg(1000)->Arg(10000)->Iterations(600)->Unit(benchmark::kMillisecond);

void PassWithNoTickDue(benchmark::State& state) {
  ScaleGame scale;
  if (!scale.Open(static_cast<uint32_t>(state.range(0)))) {
    state.SkipWithError("the generated scenario did not load");
    return;
  }
  const uint32_t period = scale.game->Clock().TickPeriod();
  for (int n = 0; n < 20; ++n) {
    scale.now += period;
    scale.game->Pass();
  }
  // The game's own sleeps move the clock; keep it short of the next tick.
  const uint32_t standing = scale.now;
  for (auto _ : state) {
    scale.now = standing;
    scale.game->Pass();
  }
}
BENCHMARK(PassWithNoTickDue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Unit-ticks per second of CPU with the demo's real actions and scripts (the units hunt,
// march and fire: combat) beside the same units standing (their default order stays put,
// nothing fires or marches), each over the 600 ticks of the measured run with a tick due
// on every pass.
void UnitTicks(benchmark::State& state) {
  ScaleGame scale;
  const bool standing = state.range(1) != 0;
  if (!scale.Open(static_cast<uint32_t>(state.range(0)), standing)) {
    state.SkipWithError("the generated scenario did not load");
    return;
  }
  const uint32_t period = scale.game->Clock().TickPeriod();
  const uint32_t first = scale.game->Clock().presentTick;
  for (auto _ : state) {
    scale.now += period;
    scale.game->Pass();
  }
  const double ticks = static_cast<double>(scale.game->Clock().presentTick - first);
  state.SetLabel(standing ? "standing" : "combat");
  state.counters["unit_ticks_per_s"] =
      benchmark::Counter(ticks * static_cast<double>(state.range(0)), benchmark::Counter::kIsRate);
}
BENCHMARK(UnitTicks)->Args({1000, 0})->Args({1000, 1})->Iterations(600)->Unit(benchmark::kMillisecond);

// Armies in sight of each other (random layout, overlapping in the middle, no fog of war):
// the hunt that searches near first beside the same game with one whole-map search (the
// baseline; both play the same game, version for version).
void HuntInSight(benchmark::State& state) {
  ScaleGame scale;
  const bool wholeMap = state.range(1) != 0;
  if (!scale.Open(static_cast<uint32_t>(state.range(0)), false, 1, wholeMap)) {
    state.SkipWithError("the generated scenario did not load");
    return;
  }
  const uint32_t period = scale.game->Clock().TickPeriod();
  const uint32_t first = scale.game->Clock().presentTick;
  for (auto _ : state) {
    scale.now += period;
    scale.game->Pass();
  }
  const double ticks = static_cast<double>(scale.game->Clock().presentTick - first);
  state.SetLabel(wholeMap ? "whole-map search" : "near first");
  state.counters["unit_ticks_per_s"] =
      benchmark::Counter(ticks * static_cast<double>(state.range(0)), benchmark::Counter::kIsRate);
}
BENCHMARK(HuntInSight)->Args({1000, 0})->Args({1000, 1})->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
