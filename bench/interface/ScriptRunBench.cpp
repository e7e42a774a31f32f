// The game skin's script run (ApplySettingChanges with a changed setting) beside a walk that
// only decodes the same statements, measured in the same run; the run should stay within
// 8 times the walk. A numeric script's run must not touch the heap: allocations are counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "interface/InterfaceRoot.h"
#include "interface/ScriptLayout.h"

namespace {

// Counts every heap allocation made through the replaced global operator new; only differences
// taken across a measured loop are reported, so allocations by the benchmark library or by setup
// outside that loop do not show.
std::atomic<size_t> allocations{0};

void* Allocate(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // A request of zero bytes asks malloc for one, because operator new must return a distinct
  // non-null pointer even for size 0, and malloc(0) may return null.
  void* p = std::malloc(size == 0 ? 1 : size);
  // A replaced operator new must throw std::bad_alloc on failure rather than return null, so
  // callers keep the behaviour they expect.
  if (!p) throw std::bad_alloc();
  return p;
}

void Release(void* p) { std::free(p); }

}  // namespace

// These global replacements route every new and delete in the whole program through Allocate and
// Release, including the skin loader and InterfaceRoot.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The sized forms ignore the size, since free needs only the pointer.
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

SkinFile LoadGameSkin() {
  SkinFile skin;
  std::string error;
  // A skin that fails to load aborts the program, because both game-skin benchmarks need it.
  if (!LoadSkinFile(VORLEN_GAME_SKIN, skin, error)) std::abort();
  return skin;
}

// Decodes every statement (conditions read, operands measured) and does nothing else.
size_t DecodeWalk(const std::vector<uint8_t>& script) {
  // Each statement is read as a condition count byte, that many 16-bit conditions, an opcode byte,
  // then operands whose length OperandSize derives from the opcode and the bytes after it.
  size_t statements = 0;
  size_t pos = 0;
  while (pos < script.size()) {
    // A new reader starts at pos for each statement, so its Position counts from the statement's
    // start.
    ByteReader reader(script.data() + pos, script.size() - pos);
    const uint8_t count = reader.U8();
    uint32_t conditions = 0;
    for (uint8_t i = 0; i < count; ++i) conditions += reader.U16();
    const uint8_t opcode = reader.U8();
    // A truncated header or an opcode with no known operand size ends the walk early, so a damaged
    // script gives a smaller count instead of reading past the end.
    if (reader.Failed()) break;
    // Adding pos to the reader's position gives the operands' offset within the whole script.
    const size_t at = pos + reader.Position();
    const auto size = script_layout::OperandSize(opcode, script.data() + at, script.size() - at);
    if (!size) break;
    // DoNotOptimize keeps the condition reads from being dropped as unused work.
    benchmark::DoNotOptimize(conditions);
    pos = at + *size;
    ++statements;
  }
  return statements;
}

void BM_GameSkinDecodeWalk(benchmark::State& state) {
  const SkinFile skin = LoadGameSkin();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWalk(skin.script));
  // The statement count is taken once, after the timed loop, so it adds nothing to the measured
  // time.
  state.counters["statements"] = static_cast<double>(DecodeWalk(skin.script));
}
BENCHMARK(BM_GameSkinDecodeWalk);

void BM_GameSkinScriptRun(benchmark::State& state) {
  const SkinFile skin = LoadGameSkin();
  InterfaceRoot root(1024, 768, "game.skn", 0, 0, 1.0f);
  root.BuildFromSkin(skin, nullptr);
  root.UpdateMousePosition(900, 700);
  uint32_t now = 1;
  // One run before counting starts keeps allocations made by a first run out of
  // allocations_per_run.
  root.ApplySettingChanges(now);
  const size_t before = allocations.load();
  for (auto _ : state) {
    // Raising settingsChanged before every call, with a new time each call, makes each iteration a
    // run with a changed setting.
    root.settingsChanged = true;
    root.ApplySettingChanges(++now);
  }
  state.counters["allocations_per_run"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GameSkinScriptRun);

// Window statements, arithmetic and comparisons only: no text, no allocation.
void BM_NumericScriptRun(benchmark::State& state) {
  std::vector<uint8_t> script;
  ByteWriter w(script);
  // Every statement gets a zero condition count and then its opcode, the same header DecodeWalk
  // reads; the operands follow through the chained writer calls.
  auto op = [&w](uint8_t opcode) { w.U8(0).U8(opcode); };
  op(36), w.U16(600).I32(3);
  op(37), w.U16(601).F32(0.5f);
  // There are seven statements for each of the eight windows, plus the two before the loop: 58
  // statements in all.
  for (uint16_t window = 1; window <= 8; ++window) {
    op(1), w.U16(window);
    op(3), w.I16(static_cast<int16_t>(window * 10)).I16(20);
    op(11), w.I16(40).I16(-1);
    op(72), w.U16(602).U16(600).U16(601);
    op(75), w.U16(603).U16(600).U16(602);
    op(89), w.U16(604).U16(602).U16(603);
    op(39), w.U16(605).F32(0).F32(1).I16(0).I16(40);
  }
  SkinFile skin;
  skin.designWidth = 400;
  skin.designHeight = 300;
  skin.windowCount = 8;
  // There are eight parent entries, one for each of the eight windows.
  skin.parents = {0, 1, 2, 0, 4, 0, 6, 7};
  skin.script = script;
  InterfaceRoot root(800, 600, "numeric", 0, 0, 1.0f);
  root.BuildFromSkin(skin, nullptr);
  root.ApplySettingChanges(1);
  const size_t before = allocations.load();
  uint32_t now = 1;
  for (auto _ : state) {
    root.settingsChanged = true;
    // The mouse x moves by one pixel each iteration and wraps at 800, so successive runs see
    // changing input.
    root.UpdateMousePosition(static_cast<int32_t>(now % 800), 300);
    root.ApplySettingChanges(++now);
  }
  const size_t used = allocations.load() - before;
  state.counters["allocations"] = static_cast<double>(used);
  // Any allocation at all fails the benchmark instead of only being reported.
  if (used != 0) state.SkipWithError("a numeric script run allocated");
}
BENCHMARK(BM_NumericScriptRun);

}  // namespace
