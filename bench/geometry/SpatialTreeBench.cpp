// Spatial tree queries for 1,000 and 10,000 footprints, each beside a brute-force scan of
// the same items in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "sim/FootprintModel.h"
#include "sim/SpatialTree.h"

namespace {

// Serves footprints to the tree by object id from a table filled once with fixed seeds, so tree
// and scan benchmarks at the same count see identical items.
class Items : public SpatialItemSource {
 public:
  // One placed footprint: its top-left cell, its layer, a rotation in 0..7 and an index into
  // models.
  struct Entry {
    int32_t x, y, layer;
    uint32_t rotation;
    size_t model;
  };

  // Builds five models of side 1 to 5; each mask buffer holds eight rotations of side*side bytes,
  // and only the first side*side bytes are set here, each cell with chance three in four, before
  // BuildRotations.
  explicit Items(size_t count) {
    std::mt19937 rng(42);
    for (uint8_t side = 1; side <= 5; ++side) {
      FootprintModel m;
      m.used = true;
      m.side = side;
      m.masks.assign(8u * side * side, 0);
      for (size_t i = 0; i < size_t{side} * side; ++i) m.masks[i] = static_cast<uint8_t>(rng() % 4 ? 1 : 0);
      // Forces one solid cell so that no model is empty.
      m.masks[0] = 1;
      m.BuildRotations();
      models.push_back(m);
    }
    // About one footprint per 30 cells, as on a busy map.
    extent = static_cast<int32_t>(std::sqrt(static_cast<double>(count) * 30.0));
    // Slot 0 stays unused so ids run 1..count and 0 can mean no item; ids are cast to uint16_t, so
    // count must stay below 65536. With count 1000, extent is 173 and positions fall in -86..86.
    entries.resize(count + 1);
    for (size_t o = 1; o <= count; ++o) {
      entries[o] = {static_cast<int32_t>(rng() % static_cast<uint32_t>(extent)) - extent / 2,
                    static_cast<int32_t>(rng() % static_cast<uint32_t>(extent)) - extent / 2,
                    static_cast<int32_t>(rng() % 3), static_cast<uint32_t>(rng() % 8), rng() % models.size()};
    }
  }

  // Rejects id 0 and ids past the table. The item spans its own layer up to the next one, and its
  // mask points into models, so models must not grow while the tree holds items.
  bool GetItem(uint16_t object, SpatialItem& item) const override {
    if (object == 0 || object >= entries.size()) return false;
    const Entry& e = entries[object];
    const FootprintModel& m = models[e.model];
    item = {e.x, e.y, e.layer, e.layer + 1, m.side, m.Mask(e.rotation).data()};
    return true;
  }

  // Every valid id, 1 to count, in ascending order.
  std::vector<uint16_t> All() const {
    std::vector<uint16_t> v;
    for (size_t o = 1; o < entries.size(); ++o) v.push_back(static_cast<uint16_t>(o));
    return v;
  }

  // Brute-force forms of the three queries.
  uint16_t ScanFindAt(int32_t x, int32_t y, int32_t layer, uint8_t bits) const {
    // Returns the lowest id whose mask cell under (x, y) on that layer shares a bit with bits, or
    // 0 if there is none.
    SpatialItem it;
    for (size_t o = 1; o < entries.size(); ++o) {
      GetItem(static_cast<uint16_t>(o), it);
      const int32_t dx = x - it.x, dy = y - it.y;
      if (it.lowLayer == layer && dx >= 0 && dy >= 0 && dx < static_cast<int32_t>(it.side) &&
          dy < static_cast<int32_t>(it.side) && (it.MaskAt(dx, dy) & bits)) {
        return static_cast<uint16_t>(o);
      }
    }
    return 0;
  }

  // Clips the query square to each item's box and fails at the first solid cell. For a square at
  // (0,0) of side 3 and an item at (2,1) of side 2, only cells (2,1) and (2,2) are tested.
  bool ScanSquareFree(int32_t x, int32_t y, int32_t side, int32_t layer) const {
    SpatialItem it;
    for (size_t o = 1; o < entries.size(); ++o) {
      GetItem(static_cast<uint16_t>(o), it);
      if (layer != it.lowLayer) continue;
      for (int32_t cy = std::max(y, it.y); cy < std::min(y + side, it.y + static_cast<int32_t>(it.side)); ++cy) {
        for (int32_t cx = std::max(x, it.x); cx < std::min(x + side, it.x + static_cast<int32_t>(it.side)); ++cx) {
          if (it.MaskAt(cx - it.x, cy - it.y)) return false;
        }
      }
    }
    return true;
  }

  // An item is a hit if any solid cell lies within r of the centre, measured from the cell's
  // corner. The result counts what out already held, so callers clear it first.
  size_t ScanRadius(int32_t cx, int32_t cy, int32_t r, int32_t layer, std::vector<uint16_t>& out) const {
    SpatialItem it;
    for (size_t o = 1; o < entries.size(); ++o) {
      GetItem(static_cast<uint16_t>(o), it);
      if (it.lowLayer != layer) continue;
      bool hit = false;
      for (int32_t dy = 0; dy < static_cast<int32_t>(it.side) && !hit; ++dy) {
        for (int32_t dx = 0; dx < static_cast<int32_t>(it.side) && !hit; ++dx) {
          const int32_t ex = it.x + dx - cx, ey = it.y + dy - cy;
          hit = it.MaskAt(dx, dy) && ex * ex + ey * ey <= r * r;
        }
      }
      if (hit) out.push_back(static_cast<uint16_t>(o));
    }
    return out.size();
  }

  std::vector<FootprintModel> models;
  std::vector<Entry> entries;
  int32_t extent = 0;
};

// A query cell and layer, drawn over the same extent and three layers as the items.
struct Query {
  int32_t x, y, layer;
};

// Uses seed 7, so every benchmark at a given count runs the same 1024 queries.
std::vector<Query> Queries(const Items& items) {
  std::mt19937 rng(7);
  std::vector<Query> q(1024);
  for (Query& one : q) {
    one = {static_cast<int32_t>(rng() % static_cast<uint32_t>(items.extent)) - items.extent / 2,
           static_cast<int32_t>(rng() % static_cast<uint32_t>(items.extent)) - items.extent / 2,
           static_cast<int32_t>(rng() % 3)};
  }
  return q;
}

// Rebuilds over the same id list on every iteration, so only Build is timed.
void BM_TreeBuild(benchmark::State& state) {
  Items items(static_cast<size_t>(state.range(0)));
  SpatialTree tree(&items);
  const std::vector<uint16_t> all = items.All();
  for (auto _ : state) {
    tree.Build(all);
    benchmark::DoNotOptimize(tree.Root());
  }
}

// One query of the fixed list per iteration, the list taken round.
template <class Run>
void EachQuery(benchmark::State& state, const Items& items, Run&& run) {
  const std::vector<Query> queries = Queries(items);
  size_t i = 0;
  // Masking with 1023 cycles through the 1024 queries without a modulo.
  for (auto _ : state) benchmark::DoNotOptimize(run(queries[i++ & 1023]));
}

void BM_TreeFindAt(benchmark::State& state) {
  Items items(static_cast<size_t>(state.range(0)));
  SpatialTree tree(&items);
  tree.Build(items.All());
  // Mask 0xFF matches any nonzero mask cell, as in the scan.
  EachQuery(state, items, [&](const Query& q) { return tree.FindAt(q.x, q.y, q.layer, 0xFF); });
}

void BM_ScanFindAt(benchmark::State& state) {
  Items items(static_cast<size_t>(state.range(0)));
  EachQuery(state, items, [&](const Query& q) { return items.ScanFindAt(q.x, q.y, q.layer, 0xFF); });
}

void BM_TreeIsSquareFree(benchmark::State& state) {
  Items items(static_cast<size_t>(state.range(0)));
  SpatialTree tree(&items);
  tree.Build(items.All());
  EachQuery(state, items, [&](const Query& q) { return tree.IsSquareFree(q.x, q.y, 3, q.layer, {}); });
}

void BM_ScanIsSquareFree(benchmark::State& state) {
  Items items(static_cast<size_t>(state.range(0)));
  EachQuery(state, items, [&](const Query& q) { return items.ScanSquareFree(q.x, q.y, 3, q.layer); });
}

void BM_TreeCollectInRadius(benchmark::State& state) {
  Items items(static_cast<size_t>(state.range(0)));
  SpatialTree tree(&items);
  tree.Build(items.All());
  std::vector<uint16_t> out;
  // Returning the buffer pointer keeps the collected ids observed without copying them.
  EachQuery(state, items, [&](const Query& q) {
    out.clear();
    tree.CollectInRadius(q.x, q.y, 10, q.layer, q.layer, out);
    return out.data();
  });
}

// The same over a tree that keeps its items (as the updaters' trees do): the kept-item walk.
void BM_KeptTreeCollectInRadius(benchmark::State& state) {
  Items items(static_cast<size_t>(state.range(0)));
  SpatialTree tree(&items);
  tree.Build(items.All());
  // Turned on after Build, so the radius queries take the kept-item walk.
  tree.KeepItems();
  std::vector<uint16_t> out;
  EachQuery(state, items, [&](const Query& q) {
    out.clear();
    tree.CollectInRadius(q.x, q.y, 10, q.layer, q.layer, out);
    return out.data();
  });
}

void BM_ScanCollectInRadius(benchmark::State& state) {
  Items items(static_cast<size_t>(state.range(0)));
  std::vector<uint16_t> out;
  EachQuery(state, items, [&](const Query& q) {
    out.clear();
    return items.ScanRadius(q.x, q.y, 10, q.layer, out);
  });
}

}  // namespace

// Each query is registered at both counts, so its tree and scan forms sit side by side in one run.
BENCHMARK(BM_TreeBuild)->Arg(1000)->Arg(10000);
BENCHMARK(BM_TreeFindAt)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ScanFindAt)->Arg(1000)->Arg(10000);
BENCHMARK(BM_TreeIsSquareFree)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ScanIsSquareFree)->Arg(1000)->Arg(10000);
BENCHMARK(BM_TreeCollectInRadius)->Arg(1000)->Arg(10000);
BENCHMARK(BM_KeptTreeCollectInRadius)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ScanCollectInRadius)->Arg(1000)->Arg(10000);
