// Versions created per second, and TrimHistory cost as the pool grows, each beside a baseline
// from the same run (a plain 64-byte copy loop; a trim that finds nothing old).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "sim/RecordPool.h"
#include "sim/WorldTimeline.h"

using namespace sim;

namespace {

constexpr uint32_t kPlayers = 2;
constexpr uint32_t kWindow = 10;

struct BenchWorld {
  RecordPool pool;
  WorldTimeline world;
  BenchWorld(uint32_t capacity, uint32_t period) {
    pool.Init(capacity);
    world.Setup(period, period / 2, pool, kPlayers, kWindow);
  }
  // A unit numbered through CreateObject, or (`object` given) placed at a fixed number the
  // way a loaded state places its objects.
  uint32_t AddUnit(uint32_t tick, int32_t object = -1) {
    const int32_t n = object >= 0 ? object : world.CreateObject(world.GlobalObject(), 0, tick, false, 0);
    const SlotRef slot = pool.Alloc();
    pool.At(slot) = TimelineRecord{};
    pool.At(slot).SetStamp(tick, RecordKind::Pending);
    pool.At(slot).SetNext(kNoSlot);
    world.SetHead(static_cast<uint32_t>(n), slot);
    return static_cast<uint32_t>(n);
  }
};

// Baseline: copying 64-byte versions into a preallocated array.
void BM_CopyVersionsBaseline(benchmark::State& state) {
  std::vector<TimelineRecord> storage(1 << 16);
  TimelineRecord source{};
  source.words.fill(0x12345678u);
  size_t at = 0;
  for (auto _ : state) {
    source.words[2] = static_cast<uint32_t>(at);
    storage[at] = source;
    at = (at + 1) & (storage.size() - 1);
    benchmark::DoNotOptimize(storage.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyVersionsBaseline);

// Copy-on-write style version creation: take a slot, copy the object's last version into it,
// restamp it and link it at the end of the chain, over many objects in turn.
void BM_VersionsCreated(benchmark::State& state) {
  const uint32_t objects = static_cast<uint32_t>(state.range(0));
  const uint32_t capacity = 1u << 20;
  BenchWorld bench(capacity, 1u << 26);
  std::vector<uint32_t> units;
  std::vector<SlotRef> last;
  for (uint32_t i = 0; i < objects; ++i) {
    units.push_back(bench.AddUnit(0));
    last.push_back(bench.world.Head(units.back()));
  }
  uint32_t tick = 1;
  uint32_t next = 0;
  for (auto _ : state) {
    if (bench.pool.UsedCount() > capacity - capacity / 8) {
      state.PauseTiming();
      for (uint32_t i = 0; i < objects; ++i) {
        bench.world.FreeObject(units[i]);
        units[i] = bench.AddUnit(tick);
        last[i] = bench.world.Head(units[i]);
      }
      state.ResumeTiming();
    }
    const SlotRef copy = bench.pool.AllocCopy(last[next]);
    bench.pool.At(copy).Restamp(tick);
    bench.pool.At(copy).SetKind(RecordKind::Written);
    bench.world.LinkAfter(last[next], copy);
    last[next] = copy;
    if (++next == objects) {
      next = 0;
      ++tick;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VersionsCreated)->Arg(100)->Arg(10000);

// A world of `versions` versions: units whose chains hold a version every window ticks over a
// period of 100 windows, all marked as run. TrimHistory at the middle frees the older half of
// every chain; at tick 0 it only walks them.
void TrimBench(benchmark::State& state, bool somethingOld) {
  const uint32_t versions = static_cast<uint32_t>(state.range(0));
  const uint32_t period = 100 * kWindow;
  const uint32_t unitCount = versions / 100;
  const uint32_t trimTick = somethingOld ? period / 2 : 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<BenchWorld>(versions + versions / 4 + 64, period);
    for (uint32_t i = 0; i < unitCount; ++i) {
      const uint32_t unit = bench->AddUnit(0, static_cast<int32_t>(bench->world.FirstUnitObject() + i));
      bench->world.InsertRepeats(bench->world.Head(unit), 1.0);
      bench->world.Mark(unit);  // run this tick: only its old versions go
    }
    state.ResumeTiming();
    bench->world.TrimHistory(trimTick);
    benchmark::DoNotOptimize(bench->pool.UsedCount());
    state.PauseTiming();
    bench.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * versions);
}

void BM_TrimHistoryNothingOldBaseline(benchmark::State& state) { TrimBench(state, false); }
void BM_TrimHistoryHalfOld(benchmark::State& state) { TrimBench(state, true); }
BENCHMARK(BM_TrimHistoryNothingOldBaseline)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrimHistoryHalfOld)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
