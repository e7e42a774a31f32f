// Saved state throughput for a pool of one million slots, beside a plain copy of a file of
// the same size (the floor any saved state write or read stands on).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/SavedStateFile.h"
#include "sim/RecordPool.h"
#include "sim/WorldTimeline.h"
#include "sys/Files.h"

namespace {

constexpr uint32_t kSlots = 1000000;
constexpr uint32_t kPlayers = 2;
constexpr uint32_t kUnits = 1000;

struct BenchGame {
  sim::RecordPool pool;
  sim::WorldTimeline world;
  SavedGameState state;
};

// A world whose pool is nine-tenths full: every object with a long chain.
std::unique_ptr<BenchGame> MakeGame(bool fill) {
  auto game = std::make_unique<BenchGame>();
  if (!game->pool.Init(kSlots) || !game->world.Setup(100000, 50000, game->pool, kPlayers, 10)) return nullptr;
  if (fill) {
    const uint32_t objects = 2 * kPlayers + 2 + kUnits;
    const uint32_t perObject = kSlots / 10 * 9 / objects;
    for (uint32_t object = 0; object < objects; ++object) {
      sim::SlotRef previous = sim::kNoSlot;
      for (uint32_t v = 0; v < perObject; ++v) {
        const sim::SlotRef slot = game->pool.Alloc();
        sim::TimelineRecord& r = game->pool.At(slot);
        for (uint32_t w = 0; w < 16; ++w) r.words[w] = object * 131 + v * 7 + w;
        r.SetStamp(v * 10, sim::RecordKind::Written);
        r.SetNext(sim::kNoSlot);
        if (previous == sim::kNoSlot) {
          game->world.SetHead(object, slot);
        } else {
          game->world.LinkAfter(previous, slot);
        }
        previous = slot;
      }
    }
  }
  SavedGameState& s = game->state;
  s.present.entries.resize(kPlayers + 1);
  s.playerUpdaters.assign(kPlayers, s.present);
  s.views.resize(kPlayers);
  return game;
}

struct Files {
  std::string folder;
  Files() {
    char pattern[] = "/tmp/saves_bench_XXXXXX";
    folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
  }
  ~Files() { sys::RemoveTree(folder); }
};

Files& TempFiles() {
  static Files files;
  return files;
}

BenchGame& Saved() {
  static std::unique_ptr<BenchGame> game = MakeGame(true);
  return *game;
}

const std::string& SavedPath() {
  static const std::string path = [] {
    const std::string p = TempFiles().folder + "/bench.sts";
    std::string error;
    WriteSavedState(p, GameFilesDescription{}, Saved().state, Saved().world, error);
    return p;
  }();
  return path;
}

void BM_SavedStateWrite(benchmark::State& state) {
  BenchGame& game = Saved();
  const std::string path = TempFiles().folder + "/write.sts";
  std::string error;
  for (auto _ : state) {
    if (!WriteSavedState(path, GameFilesDescription{}, game.state, game.world, error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_SavedStateWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SavedStateRead(benchmark::State& state) {
  const std::string& path = SavedPath();
  auto loaded = MakeGame(false);
  std::string error;
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    GameFilesDescription files;
    SavedGameState read;
    if (!sys::ReadWholeFile(path, bytes) || !ReadSavedStateHead(bytes, path, files, error) ||
        !ReadSavedStateBody(bytes, 0, loaded->world, read, error)) {
      state.SkipWithError(error.c_str());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_SavedStateRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: a plain copy of a file of the same size.
void BM_PlainFileCopy(benchmark::State& state) {
  const std::string& path = SavedPath();
  const std::string copy = TempFiles().folder + "/copy.bin";
  for (auto _ : state) {
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
