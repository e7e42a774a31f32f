// Taking in a complete world update of 1,000 and 10,000 units: decoding its messages into the
// unit table, then the frame's fog fill, beside a memcpy of the same message bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "WorldUpdateItems.h"
#include "world/UnitTable.h"

namespace {

struct BenchTypes : world::UnitTypeSource {
  bool Known(uint32_t type) const override { return type < 4; }
  uint16_t SightRadius(uint32_t) const override { return 6; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
};

// A complete update of `units` units (two players, units from slot 6) in messages of at most
// 71 full items, as the engine batches them; the last ends with the end item.
std::vector<std::vector<uint8_t>> CompleteUpdate(uint32_t units) {
  std::vector<std::vector<uint8_t>> messages;
  world_items::Message m;
  for (uint32_t i = 0; i < units; ++i) {
    m.Unit(world_items::UnitVersion(6 + i, i % 4, i % 2, i % 250, (i / 250) % 250));
    if (m.count == 71) {
      messages.push_back(m.Bytes());
      m = {};
    }
  }
  m.End();
  messages.push_back(m.Bytes());
  return messages;
}

struct Fixture {
  BenchTypes types;
  LocalPlayerState player{2, 0};
  std::unique_ptr<world::UnitTable> table =
      std::make_unique<world::UnitTable>(256, 256, 4, 2, &types, &player, ScenarioSetupBlock{});
};

void BM_DecodeCompleteUpdate(benchmark::State& state) {
  const auto messages = CompleteUpdate(static_cast<uint32_t>(state.range(0)));
  Fixture f;
  double clock = 0.0;
  for (auto _ : state) {
    for (const auto& m : messages) f.table->ApplyWorldUpdate(m, true, clock, 100);
    clock += 1.0;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FrameFogFill(benchmark::State& state) {
  const auto messages = CompleteUpdate(static_cast<uint32_t>(state.range(0)));
  Fixture f;
  for (const auto& m : messages) f.table->ApplyWorldUpdate(m, true, 0.0, 100);
  for (auto _ : state) {
    f.table->FillFog();
    benchmark::DoNotOptimize(f.table->FogGrid().data());
  }
}

// The frame's tree rebuild over the table the update filled, reported beside the decode.
void BM_FrameTreeRebuild(benchmark::State& state) {
  const auto messages = CompleteUpdate(static_cast<uint32_t>(state.range(0)));
  Fixture f;
  for (const auto& m : messages) f.table->ApplyWorldUpdate(m, true, 0.0, 100);
  for (auto _ : state) {
    f.table->RebuildTree();
    benchmark::ClobberMemory();
  }
}

// Baseline: copying the same message bytes.
void BM_MemcpyMessages(benchmark::State& state) {
  const auto messages = CompleteUpdate(static_cast<uint32_t>(state.range(0)));
  std::vector<uint8_t> sink(4096);
  for (auto _ : state) {
    for (const auto& m : messages) {
      std::memcpy(sink.data(), m.data(), m.size());
      benchmark::DoNotOptimize(sink.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_MemcpyMessages)->Arg(1000)->Arg(10000);
BENCHMARK(BM_DecodeCompleteUpdate)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FrameFogFill)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FrameTreeRebuild)->Arg(1000)->Arg(10000);
