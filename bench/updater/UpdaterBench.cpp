// Unit-ticks per second for one updater stepping idle and moving units, beside a bare pass
// over the same units' versions (the least a tick can cost); and the time for the updaters to
// catch up after a command given 100 and 1,000 ticks in the past.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "sim/AIScriptSet.h"
#include "sim/ObjectTypeTable.h"
#include "sim/UnitFields.h"
#include "sim/Updater.h"
#include "sim/WorldTimeline.h"

using namespace sim;

namespace {

constexpr uint32_t kPlayers = 2;
constexpr uint32_t kWindow = 10;
constexpr int32_t kSide = 256;

// Units with objective 1 walk east and back along their row, one cell per run.
class MovingHooks : public ObjectUpdateHooks {
 public:
  void RunScript(ObjectUpdateContext& context, uint32_t) override {
    Updater& u = *context.updater;
    if (!u.World().IsUnit(context.object)) return;
    const TimelineRecord now = u.World().Version(context.version);
    if (unit::objective.Read(now) != 1) return;
    TimelineRecord* w = u.MakeSelfWritable(context, 2);
    if (w == nullptr) return;
    const int64_t x = unit::x.Read(now);
    unit::x.Write(*w, (x + 1) % kSide);
    unit::move_marker.Write(*w, 1);
    u.UpdateTreeFor(context.object, &now);
  }
};

struct BenchGame {
  RecordPool pool;
  WorldTimeline world;
  ObjectTypeTable types;
  AIScriptSet scripts;
  GameTables tables;
  MovingHooks hooks;
  UpdaterSet set;
  uint32_t lastTrim = 0;
  uint32_t keptTicks;

  // Moving units write a version every other tick; `keptTicks` of history are kept.
  BenchGame(uint32_t units, bool moving, uint32_t kept = 60) : keptTicks(kept) {
    pool.Init(std::min<uint32_t>(RecordPool::kMaxCapacity, units * (kept + 4 * kWindow) + 4096));
    world.Setup(1000000, 500, pool, kPlayers, kWindow);
    FootprintModel model;
    const std::vector<uint8_t> mask{1};
    model.SetBaseMask(1, mask);
    model.used = true;
    types.footprintModels.push_back(model);
    ObjectType type;
    CustomAction first;
    first.baseDuration = 2;
    type.actions.push_back(first);
    types.types.emplace_back(type);
    types.definedTypes = 1;
    AIScriptSet::Script script;
    script.size = 1;
    script.code.assign(13, 0);
    scripts.scripts = {script, script};
    scripts.typeCount = 1;
    scripts.commandTable.assign(AIScriptSet::kObjectives, 0);
    tables.types = &types;
    tables.scripts = &scripts;
    tables.width = kSide;
    tables.height = kSide;

    auto head = [&](uint32_t object, RecordKind kind) {
      const SlotRef slot = pool.Alloc();
      pool.At(slot) = TimelineRecord{};
      pool.At(slot).SetStamp(0, kind);
      pool.At(slot).SetNext(kNoSlot);
      world.SetHead(object, slot);
      return slot;
    };
    for (uint32_t o = 0; o <= kPlayers; ++o) head(o, RecordKind::Pending);
    for (uint32_t p = 0; p < kPlayers; ++p) head(kPlayers + 1 + p, RecordKind::Refreshed);
    head(world.GlobalObject(), RecordKind::Written);
    for (uint32_t i = 0; i < units; ++i) {
      const int32_t n = world.CreateObject(world.GlobalObject(), 0, 0, false, 0);
      TimelineRecord& v = pool.At(head(static_cast<uint32_t>(n), RecordKind::Pending));
      unit::owner.Write(v, i % kPlayers);
      unit::second_owner.Write(v, 15);
      unit::x.Write(v, i % kSide);
      unit::y.Write(v, (i / kSide) % kSide);
      unit::z.Write(v, 0);
      unit::hp.Write(v, 100);
      if (moving) unit::objective.Write(v, 1);
    }
  }

  Updater& Add() {
    auto u = std::make_unique<Updater>(world, tables, &hooks);
    u->SetRunning(1);
    return set.Add(std::move(u));
  }

  // One engine frame for `elapsed` time units: advance, step, keep the history short.
  void Frame(uint32_t elapsed) {
    set.AdvanceAll(elapsed);
    set.StepAll();
    const uint32_t present = set.At(0).CurrentTick();
    if (present > keptTicks && present - keptTicks > lastTrim + 2 * kWindow) {
      lastTrim = present - keptTicks;
      world.TrimHistory(lastTrim);
    }
  }
};

void StepUnits(benchmark::State& state, bool moving) {
  const uint32_t units = static_cast<uint32_t>(state.range(0));
  BenchGame game(units, moving);
  game.Add();
  game.Frame(2);  // brings every unit in
  for (auto _ : state) game.Frame(2);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * units);
  state.counters["pool_used"] = game.pool.UsedCount();
}

void BM_StepIdleUnits(benchmark::State& state) { StepUnits(state, false); }
void BM_StepMovingUnits(benchmark::State& state) { StepUnits(state, true); }

// Baseline: one pass over the same units reading each one's version, as a step's least work.
void BM_BaselineVersionPass(benchmark::State& state) {
  const uint32_t units = static_cast<uint32_t>(state.range(0));
  BenchGame game(units, false);
  Updater& u = game.Add();
  game.Frame(2);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t o = game.world.FirstUnitObject(); o < game.world.HighWaterMark(); ++o) {
      if (const TimelineRecord* v = u.CursorVersion(o)) sum += v->words[4];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * units);
}

// The time for every updater to catch up after a command `ticks` in the past: a present
// updater stands at tick 1,200 with 1,000 moving units; a player's updater 1 tick before the
// command tick records it and re-simulates up to the present, which then becomes its copy.
// Its baseline is BM_StepMovingUnits/1000: the same units stepped by one updater alone.
void BM_CatchUpAfterCommandInThePast(benchmark::State& state) {
  const uint32_t ticks = static_cast<uint32_t>(state.range(0));
  constexpr uint32_t kPresent = 1200;
  constexpr uint32_t kUnits = 1000;
  uint64_t stepped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto game = std::make_unique<BenchGame>(kUnits, true, kPresent + 100);
    Updater& present = game->Add();
    Updater& player = game->Add();
    player.SetRunning(0);
    while (present.CurrentTick() < kPresent) game->Frame(200);
    player.JumpTo(kPresent - ticks - 1);
    player.SetRunning(1);
    game->set.StepAll();
    player.RecordUnitCommand(0, game->world.FirstUnitObject(), 0, 0, false, false, false);
    state.ResumeTiming();
    const uint32_t from = player.CurrentTick();
    // One frame whose advance takes the player's updater exactly to the present (speed 0.5).
    player.Advance(2 * (present.CurrentTick() - player.CurrentTick()));
    game->set.StepAll();
    stepped += player.CurrentTick() - from;
    state.PauseTiming();
    game.reset();
    state.ResumeTiming();
  }
  state.counters["ticks_resimulated"] = static_cast<double>(stepped) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_BaselineVersionPass)->Arg(1000)->Arg(5000)->Arg(20000);
BENCHMARK(BM_StepIdleUnits)->Arg(1000)->Arg(5000)->Arg(20000);
BENCHMARK(BM_StepMovingUnits)->Arg(1000)->Arg(5000)->Arg(20000);
BENCHMARK(BM_CatchUpAfterCommandInThePast)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
