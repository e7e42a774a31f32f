// FindTargetCell and the visibility update for 1,000 and 10,000 units, each beside a
// brute-force baseline in the same run: the same searches with every tree query replaced by
// a scan over all units.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "GeometryWorld.h"
#include "sim/LineOfSight.h"
#include "sim/UnitFields.h"
#include "sim/Visibility.h"

namespace {

constexpr uint32_t kPlayers = 4;
enum : uint32_t { kScout, kBlind };

// A busy map: about one unit per 30 cells, low ground with some hills, four players.
struct BenchWorld {
  explicit BenchWorld(size_t count) {
    const uint32_t side = static_cast<uint32_t>(std::sqrt(static_cast<double>(count) * 30.0));
    geotest::MapSpec map;
    map.width = map.height = side;
    map.layers = 4;
    map.layerHeight = 2.0f;
    map.ground = [](uint32_t x, uint32_t y) -> uint8_t { return (x / 7 + y / 5) % 11 == 0 ? 3 : 0; };
    std::mt19937 rng(7);
    simtest::ScenarioBuilder builder;
    builder.Players(kPlayers).PoolCapacity(static_cast<uint32_t>(count) + 256);
    for (size_t i = 0; i < count; ++i) {
      const auto next = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
      builder.Unit({.type = next(10) < 7 ? kScout : kBlind, .owner = next(kPlayers), .x = next(side), .y = next(side)});
    }
    world = std::make_unique<geotest::GeometryWorld>(
        map, std::vector<geotest::TypeSpec>{geotest::MakeType(1, 1.0f, 6, 2), geotest::MakeType(1, 1.0f, -1)},
        builder.Build());
    // Pairs within a few cells of each other, as scripts and sight ask for.
    for (size_t i = 0; i < world->game->units.size() && pairs.size() < 512; ++i) {
      for (size_t j = i + 1; j < world->game->units.size(); ++j) {
        const auto& a = world->game->Head(world->Unit(i));
        const auto& b = world->game->Head(world->Unit(j));
        const int64_t dx = sim::unit::x.Read(a) - sim::unit::x.Read(b);
        const int64_t dy = sim::unit::y.Read(a) - sim::unit::y.Read(b);
        if (dx * dx + dy * dy <= 36 && dx * dx + dy * dy > 0) {
          pairs.push_back({world->Unit(i), world->Unit(j)});
          break;
        }
      }
    }
  }

  std::unique_ptr<geotest::GeometryWorld> world;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

BenchWorld& WorldOf(size_t count) {
  static std::unique_ptr<BenchWorld> small, large;
  std::unique_ptr<BenchWorld>& slot = count <= 1000 ? small : large;
  if (!slot) slot = std::make_unique<BenchWorld>(count);
  return *slot;
}

// The unit on a cell by a scan of every unit (the baseline's stand-in for the tree).
uint32_t ScanUnitAt(const geotest::GeometryWorld& w, int32_t x, int32_t y, int32_t layer, uint32_t ignore) {
  for (uint32_t u : w.game->units) {
    const sim::TimelineRecord* v = w.items->VersionOf(u);
    if (u != ignore && sim::unit::x.Read(*v) == x && sim::unit::y.Read(*v) == y && sim::unit::z.Read(*v) == layer)
      return u;
  }
  return 0;
}

// The same ray as HasLineOfSight for single-cell units, each cell looked up by a scan.
bool ScanLineOfSight(const geotest::GeometryWorld& w, uint32_t viewer, uint32_t seen, float range) {
  const sim::TimelineRecord& vv = *w.items->VersionOf(viewer);
  const sim::TimelineRecord& sv = *w.items->VersionOf(seen);
  const int32_t vx = static_cast<int32_t>(sim::unit::x.Read(vv)), vy = static_cast<int32_t>(sim::unit::y.Read(vv));
  const int32_t sx = static_cast<int32_t>(sim::unit::x.Read(sv)), sy = static_cast<int32_t>(sim::unit::y.Read(sv));
  const float dx = static_cast<float>(vx - sx), dy = static_cast<float>(vy - sy);
  const float d = std::sqrt(dx * dx + dy * dy);
  if (d > range + 1.0f) return false;
  const float steps = 2.0f * std::max(1.0f, d);
  int32_t px = sx, py = sy;
  for (int k = 1; k <= static_cast<int>(2.0f * range) + 1; ++k) {
    const int32_t cx = static_cast<int32_t>(std::floor(sx + 0.5f + k * dx / steps));
    const int32_t cy = static_cast<int32_t>(std::floor(sy + 0.5f + k * dy / steps));
    if (cx == px && cy == py) continue;
    px = cx;
    py = cy;
    if (!w.map.InMap(cx, cy)) return false;
    const uint32_t blocker = ScanUnitAt(w, cx, cy, 0, seen);
    if (blocker == viewer) return true;
    if (1.0f < w.map.CellHeight(cx, cy, 0) + (blocker ? 1.0f : 0.0f)) return false;
  }
  return false;
}

void BM_FindTargetCell(benchmark::State& state) {
  BenchWorld& bench = WorldOf(static_cast<size_t>(state.range(0)));
  const sim::UpdaterGeometry geometry = bench.world->Geometry();
  size_t i = 0;
  for (auto _ : state) {
    const auto& [source, target] = bench.pairs[i++ % bench.pairs.size()];
    benchmark::DoNotOptimize(sim::FindTargetCell(geometry, source, target, 6.0f, 2.0f, false, true, nullptr));
  }
}
BENCHMARK(BM_FindTargetCell)->Arg(1000)->Arg(10000);

void BM_FindTargetCellBruteForce(benchmark::State& state) {
  BenchWorld& bench = WorldOf(static_cast<size_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const auto& [source, target] = bench.pairs[i++ % bench.pairs.size()];
    benchmark::DoNotOptimize(ScanLineOfSight(*bench.world, source, target, 6.0f));
  }
}
BENCHMARK(BM_FindTargetCellBruteForce)->Arg(1000)->Arg(10000);

void BM_VisibilityUpdate(benchmark::State& state) {
  BenchWorld& bench = WorldOf(static_cast<size_t>(state.range(0)));
  sim::VisibilityState visibility(kPlayers);
  uint32_t tick = 0;
  for (auto _ : state) visibility.Update(bench.world->Geometry(), ++tick, true);
  state.counters["seen by 0"] = static_cast<double>(
      std::count_if(bench.world->game->units.begin(), bench.world->game->units.end(),
                    [&](uint32_t u) { return visibility.IsVisible(0, u); }));
}
BENCHMARK(BM_VisibilityUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A fresh state every time: every unit looks (the cost of the first update, or of one
// where changes reach every unit), beside the kept lists above.
void BM_VisibilityLookFromEveryUnit(benchmark::State& state) {
  BenchWorld& bench = WorldOf(static_cast<size_t>(state.range(0)));
  uint32_t tick = 0;
  for (auto _ : state) {
    sim::VisibilityState visibility(kPlayers);
    visibility.Update(bench.world->Geometry(), ++tick, true);
    benchmark::DoNotOptimize(visibility.IsVisible(0, bench.world->Unit(0)));
  }
}
BENCHMARK(BM_VisibilityLookFromEveryUnit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Every tick one unit in `range(1)` steps a cell (and back the next tick), then the tree is
// rebuilt and the sets updated: with the kept lists, and from every unit in the same run.
void VisibilityAfterMoves(benchmark::State& state, bool kept) {
  BenchWorld& bench = WorldOf(static_cast<size_t>(state.range(0)));
  geotest::GeometryWorld& w = *bench.world;
  const size_t every = static_cast<size_t>(state.range(1));
  sim::VisibilityState visibility(kPlayers);
  uint32_t tick = 0;
  // The first update looks from every unit: done before the measured ones.
  if (kept) visibility.Update(w.Geometry(), tick, true);
  for (auto _ : state) {
    ++tick;
    for (size_t i = tick % every; i < w.game->units.size(); i += every) {
      sim::TimelineRecord& v = w.game->Head(w.Unit(i));
      const int64_t x = sim::unit::x.Read(v);
      sim::unit::x.Write(v, tick % 2 ? x + 1 : x - 1);
    }
    w.tree.Rebuild(*w.items, 0);
    if (kept) {
      visibility.Update(w.Geometry(), tick, true);
    } else {
      sim::VisibilityState fresh(kPlayers);
      fresh.Update(w.Geometry(), tick, true);
    }
  }
  state.counters["lookers"] = kept ? visibility.LastLookers() : 0;
}
void BM_VisibilityAfterMovesKept(benchmark::State& state) { VisibilityAfterMoves(state, true); }
void BM_VisibilityAfterMovesEveryUnit(benchmark::State& state) { VisibilityAfterMoves(state, false); }
BENCHMARK(BM_VisibilityAfterMovesKept)->Args({1000, 100})->Args({1000, 10})->Args({10000, 100})->Args({10000, 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisibilityAfterMovesEveryUnit)->Args({1000, 100})->Args({1000, 10})->Args({10000, 100})->Args({10000, 10})
    ->Unit(benchmark::kMillisecond);

// The same sight with the radius query replaced by a scan of every unit per viewer.
void BM_VisibilityBruteForce(benchmark::State& state) {
  BenchWorld& bench = WorldOf(static_cast<size_t>(state.range(0)));
  geotest::GeometryWorld& w = *bench.world;
  const sim::UpdaterGeometry geometry = w.Geometry();
  sim::VisibilityState visibility(kPlayers);
  for (auto _ : state) {
    visibility.Roll(w.game->world.HighWaterMark());
    for (uint32_t o : w.game->units) {
      const sim::TimelineRecord& v = *w.items->VersionOf(o);
      const uint32_t owner = static_cast<uint32_t>(sim::unit::owner.Read(v));
      visibility.See(1u << owner, o);
      const sim::ClassSight sight = sim::SightOf(w.types, static_cast<uint32_t>(sim::unit::class_.Read(v)));
      if (sight.radius < 0) continue;
      const int64_t ox = sim::unit::x.Read(v), oy = sim::unit::y.Read(v);
      for (uint32_t u : w.game->units) {
        const sim::TimelineRecord& uv = *w.items->VersionOf(u);
        const int64_t dx = sim::unit::x.Read(uv) - ox, dy = sim::unit::y.Read(uv) - oy;
        if (dx * dx + dy * dy > int64_t{sight.radius} * sight.radius || visibility.IsVisible(owner, u)) continue;
        if (sim::FindTargetCell(geometry, o, u, static_cast<float>(sight.radius), static_cast<float>(sight.height),
                                false, true, nullptr))
          visibility.See(1u << owner, u);
      }
    }
  }
}
BENCHMARK(BM_VisibilityBruteForce)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The summary of a search of range `range(1)` (the hunt's wide search) from each unit in
// turn, with the tree kept as an updater keeps it: through the player's kept candidates
// filed by blocks (what the engine chooses), beside the tree's own block grid in the same run.
struct KeptBenchWorld {
  explicit KeptBenchWorld(size_t count) : bench(count), sight(kPlayers) {
    geotest::GeometryWorld& w = *bench.world;
    w.tree.KeepItems();
    w.tree.Rebuild(*w.items, 0);
    sight.Update(w.Geometry(), 0, true);
  }
  BenchWorld bench;
  sim::VisibilityState sight;
};

void SearchSummary(benchmark::State& state, sim::VisibleUnitsCache::Walk walk, unsigned lanes = 16) {
  static std::unique_ptr<KeptBenchWorld> small, large;
  std::unique_ptr<KeptBenchWorld>& slot = state.range(0) <= 1000 ? small : large;
  if (!slot) slot = std::make_unique<KeptBenchWorld>(static_cast<size_t>(state.range(0)));
  geotest::GeometryWorld& w = *slot->bench.world;
  const sim::UpdaterGeometry geometry = w.Geometry();
  sim::VisibleUnitsCache cache;
  cache.ForceWalk(walk);
  cache.ForceLanes(lanes);
  const int32_t range = static_cast<int32_t>(state.range(1));
  size_t i = 0;
  uint64_t found = 0;
  for (auto _ : state) {
    const uint32_t unit = w.Unit(i++ % w.game->units.size());
    const sim::TimelineRecord& v = *w.items->VersionOf(unit);
    const sim::VisibleUnitsQuery query{unit,
                                       static_cast<uint32_t>(sim::unit::owner.Read(v)),
                                       static_cast<int32_t>(sim::unit::x.Read(v)),
                                       static_cast<int32_t>(sim::unit::y.Read(v)),
                                       0,
                                       range,
                                       2};
    const sim::VisibleUnitsSummary summary = cache.SummarizeVisibleInRange(geometry, slot->sight, query, 0);
    found += summary.count;
    benchmark::DoNotOptimize(summary);
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
void BM_SearchSummaryKeptBlocks(benchmark::State& state) { SearchSummary(state, sim::VisibleUnitsCache::Walk::Choose); }
void BM_SearchSummaryTreeGrid(benchmark::State& state) { SearchSummary(state, sim::VisibleUnitsCache::Walk::Tree); }
BENCHMARK(BM_SearchSummaryKeptBlocks)->Args({10000, 4})->Args({10000, 8})->Args({1000, 24})->Args({10000, 24})->Args({10000, 64});
BENCHMARK(BM_SearchSummaryTreeGrid)->Args({1000, 24})->Args({10000, 24})->Args({10000, 64});
// The kept blocks' summary with the rim blocks' squares tested eight at a time (the baseline
// of the sixteen-lane test the engine takes where the processor has it).
void BM_SearchSummaryKeptBlocksEightLanes(benchmark::State& state) {
  SearchSummary(state, sim::VisibleUnitsCache::Walk::Choose, 8);
}
BENCHMARK(BM_SearchSummaryKeptBlocksEightLanes)->Args({1000, 24})->Args({10000, 24})->Args({10000, 64});

}  // namespace
