// Loading the generated 10,000-unit scenario (entry file to a world with its first versions),
// beside its floor in the same run: reading every file of the scenario once plus building the
// same first versions once into a fresh pool and world. The ratio shows whether any step of
// the load grows faster than the units.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DemoScenario.h"
#include "host/GameLoader.h"
#include "sim/RecordPool.h"
#include "sim/WorldTimeline.h"
#include "sys/Files.h"

namespace {

constexpr uint32_t kUnits = 10000;

struct Scenario {
  std::string folder;
  std::string entry;
  bool ok = false;
  Scenario() {
    char pattern[] = "/tmp/vorlen-load-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder = pattern;
    std::string error;
    ok = demo::WriteGeneratedScenario(folder + "/scale", demo::SizeScenario(kUnits, 4, 600), error);
    entry = folder + "/scale/" + demo::kEntryFile;
  }
  ~Scenario() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

Scenario& Generated() {
  static Scenario scenario;
  return scenario;
}

void LoadGeneratedScenario(benchmark::State& state) {
  Scenario& scenario = Generated();
  if (!scenario.ok) return state.SkipWithError("the generated scenario was not written");
  for (auto _ : state) {
    LoadResult result = LoadGameFromEntryFile(scenario.entry, LoadOptions{});
    if (!result.Loaded()) return state.SkipWithError(result.error.c_str());
    benchmark::DoNotOptimize(result.game.get());
  }
  state.counters["units"] = kUnits;
}
BENCHMARK(LoadGeneratedScenario)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: every file of the scenario read whole, and the first versions the loader builds,
// built once from the loaded tables into a fresh pool and world of the same size.
void ReadFilesAndBuildFirstVersionsBaseline(benchmark::State& state) {
  Scenario& scenario = Generated();
  if (!scenario.ok) return state.SkipWithError("the generated scenario was not written");
  LoadResult loaded = LoadGameFromEntryFile(scenario.entry, LoadOptions{});
  if (!loaded.Loaded()) return state.SkipWithError(loaded.error.c_str());
  LoadedGame& game = *loaded.game;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scenario.folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  const uint32_t capacity = game.pool->Capacity();
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    for (const std::string& file : files) {
      if (!sys::ReadWholeFile(file, bytes)) return state.SkipWithError("cannot read a scenario file");
      benchmark::DoNotOptimize(bytes.data());
    }
    auto pool = std::make_unique<sim::RecordPool>();
    auto world = std::make_unique<sim::WorldTimeline>();
    if (!pool->Init(capacity) || !world->Setup(game.settings.PeriodTicks(), game.settings.HorizonTicks(), *pool,
                                               game.playerCount, game.settings.window)) {
      return state.SkipWithError("cannot set up the world");
    }
    CreateCommandObjects(*world);
    CreatePlayerStateObjects(*world, game.settings, game.updaterFactor);
    CreateWorldObject(*world, game.settings, *game.types, game.updaterFactor);
    const std::vector<uint32_t> units =
        CreateInitialObjects(*world, game.initialObjects, *game.types, *game.tileMap, game.updaterFactor);
    benchmark::DoNotOptimize(units.data());
    // The world refers to the pool: it goes first.
    world.reset();
    pool.reset();
  }
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(ReadFilesAndBuildFirstVersionsBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
