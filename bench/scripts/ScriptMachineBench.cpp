// Instructions per second of the script machine on an arithmetic loop, beside the same
// loop written in C++; each run also reports the heap allocations it made (expected 0).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "StandInWorld.h"
#include "sim/ScriptMachine.h"
#include "writers/ScriptAssemblyText.h"

namespace {

constexpr int32_t kIterations = 10000;
// Two instructions before the loop, five per iteration.
constexpr int64_t kInstructions = 2 + 5 * int64_t{kIterations};

constexpr const char* kLoop = R"(
      set 0, r20
      set 10000, r21
    loop:
      add r20, 3, r20
      mul r20, 7, r22
      xor r22, r20, r20
      sub r21, 1, r21
      jnz r21, loop
)";

void BM_ScriptArithmeticLoop(benchmark::State& state) {
  scripts_test::StandInWorld world;
  world.keepText = false;
  sim::ScriptMachine machine(world, INT32_MAX, false);
  std::vector<uint8_t> code;
  std::string error;
  if (!content::AssembleScriptText(kLoop, code, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  sim::ScriptContext context{5, sim::ScriptContext::kNobody, 0};
  machine.Run(context, code);
  const long before = scripts_test::allocations.load();
  for (auto _ : state) {
    machine.Run(context, code);
    benchmark::DoNotOptimize(machine.Registers().Int(20));
  }
  state.counters["allocations_per_run"] =
      benchmark::Counter(static_cast<double>(scripts_test::allocations.load() - before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kInstructions);
}
BENCHMARK(BM_ScriptArithmeticLoop);

// The baseline: the same operations in C++, counted as the same number of instructions.
void BM_NativeArithmeticLoop(benchmark::State& state) {
  for (auto _ : state) {
    uint32_t a = 0;
    uint32_t product = 0;
    int32_t counter = kIterations;
    benchmark::DoNotOptimize(counter);
    while (counter != 0) {
      a += 3;
      product = a * 7;
      a ^= product;
      --counter;
      benchmark::DoNotOptimize(a);
    }
    benchmark::DoNotOptimize(product);
  }
  state.SetItemsProcessed(state.iterations() * kInstructions);
}
BENCHMARK(BM_NativeArithmeticLoop);

}  // namespace
