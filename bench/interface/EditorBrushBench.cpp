// One radius-16 brush application placing terrain objects (every free cell of the circle)
// on a 1,024 x 1,024 map holding 10,000 objects, beside one plain pass over the map's cells
// (reading each cell's tile and height byte). The application ends by settling all objects
// once; the map's objects are put back between iterations, outside the timing. Target: the
// application at most 20 times the plain pass.
#include <benchmark/benchmark.h>

#include <memory>

#include "interface/EditorBrushes.h"
#include "sys/Rand15.h"
#include "world/GameMap.h"

namespace {

constexpr int32_t kSide = 1024;

struct Fixture {
  Fixture() {
    MapGrid& g = map.grid;
    g.levelCount = 2;
    g.width = g.height = g.stride = g.totalRows = kSide;
    g.levelHeight = 4.0f;
    g.heightScale = 10.0f;
    g.AllocateLayers();
    g.tiles.resize(256);
    sys::Rand15 random(5);
    for (uint8_t& h : g.heightLayer) h = static_cast<uint8_t>(random.Next() & 63);
    map.objectTypes.resize(2);
    for (uint8_t t = 0; t < 2; ++t) {
      const std::vector<uint8_t> mask(size_t{t + 1u} * (t + 1u), 1);
      map.objectTypes[t].footprint.SetBaseMask(static_cast<uint8_t>(t + 1), mask);
      map.objectTypes[t].footprint.height = 2.0f;
      map.objectTypes[t].footprint.used = true;
    }
    map.ComputeSlopes();
    objects.emplace_back();
    while (objects.size() <= 10000) {
      GameMapObject o;
      o.x = static_cast<int16_t>((random.Next() << 15 | random.Next()) % kSide);
      o.y = static_cast<int16_t>((random.Next() << 15 | random.Next()) % kSide);
      o.type = static_cast<uint8_t>(random.Next() & 1);
      objects.push_back(o);
    }
    map.SetObjects(objects);
    brush.objects = true;
    brush.objectType = 1;
    brush.radius = 16.0f;
    brush.density = 1.0f;
    brush.highestGround = 1e9f;
    brush.lowestGround = -1e9f;
    brush.highestSlope = 255.0f;
    brush.lowestSlope = 0.0f;
  }
  GameMap map;
  std::vector<GameMapObject> objects;
  editor::BrushSettings brush;
};

void BM_BrushPlacesObjects(benchmark::State& state) {
  Fixture f;
  editor::BrushWorld world{f.map, nullptr, nullptr};
  sys::Rand15 draws(1);
  uint32_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.map.SetObjects(f.objects);
    state.ResumeTiming();
    added = editor::PaintTerrain(world, f.brush, kSide / 2, kSide / 2, 0, draws).objectsAdded;
    benchmark::DoNotOptimize(f.map.objects.data());
  }
  state.counters["objects added"] = added;
}
BENCHMARK(BM_BrushPlacesObjects)->Unit(benchmark::kMicrosecond);

// The baseline: every cell's tile and height byte read once.
void BM_PlainPassOverTheMap(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    uint32_t sum = 0;
    const std::vector<uint8_t>& tiles = f.map.grid.nibbleLayer;
    const std::vector<uint8_t>& heights = f.map.grid.heightLayer;
    for (size_t i = 0; i < heights.size(); ++i) sum += static_cast<uint32_t>(tiles[i] & 15) + heights[i];
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainPassOverTheMap)->Unit(benchmark::kMicrosecond);

}  // namespace
