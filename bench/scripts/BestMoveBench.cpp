// Best-move queries per second with a 4,096-node pool on the walled 12 x 12 map (around a
// wall to the far side), beside a plain breadth-first search over the same grid in C++.
#include <benchmark/benchmark.h>

#include <array>
#include <deque>

#include "GameWorldFixture.h"

namespace {

void BM_BestMoveQuery(benchmark::State& state) {
  scripts_test::GameWorldOptions options = scripts_test::Walled();
  options.cycleLimit = 1000000;
  scripts_test::GameWorld game(options);
  const std::vector<uint8_t> code = scripts_test::Assemble(scripts_test::kToGoal);
  game.code = code;
  for (auto _ : state) {
    game.context = sim::GameScriptContext{};
    game.context.objectNumber = game.Unit(0);
    game.context.owner = 0;
    game.context.tick = game.updater->CurrentTick();
    game.context.updater = game.updater.get();
    game.Machine().Run(game.context, game.code);
    benchmark::DoNotOptimize(game.R().Int(20));
  }
  state.counters["queries_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
  state.counters["nodes"] = game.hooks->World().Search().Count();
}
BENCHMARK(BM_BestMoveQuery);

// Baseline: the same wall, an eight-way breadth-first search in C++.
void BM_PlainGridSearch(benchmark::State& state) {
  std::array<std::array<bool, 12>, 12> wall{};
  for (int y = 0; y <= 10; ++y) wall[y][6] = true;
  for (auto _ : state) {
    std::array<std::array<int, 12>, 12> seen{};
    std::deque<std::pair<int, int>> open{{1, 5}};
    seen[5][1] = 1;
    while (!open.empty()) {
      auto [x, y] = open.front();
      open.pop_front();
      if (x == 10 && y == 5) break;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= 12 || ny >= 12 || wall[ny][nx] || seen[ny][nx]) continue;
          seen[ny][nx] = seen[y][x] + 1;
          open.emplace_back(nx, ny);
        }
      }
    }
    benchmark::DoNotOptimize(seen[5][10]);
  }
  state.counters["queries_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainGridSearch);

}  // namespace
