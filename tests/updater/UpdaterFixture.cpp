/*
 * Implements the updater test game. TestHooks moves units whose objective is kMoveEast one cell
 * per script run and keeps each updater's tree in step. Game turns a test world into type and
 * script tables and adds updaters to one shared set. It then drives them, either by whole frames
 * or by a bounded run of a single updater. DumpFrom filters a timeline dump by tick.
 */
#include "UpdaterFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sim/TimelineDump.h"
#include "sim/UnitFields.h"

namespace updatertest {

using sim::RecordKind;
using sim::TimelineRecord;

void TestHooks::RunScript(sim::ObjectUpdateContext& context, uint32_t) {
  ++scriptRuns;
  sim::Updater& u = *context.updater;
  const sim::WorldTimeline& world = u.World();
  if (!world.IsUnit(context.object)) return;
  // A copy read before the unit is made writable, so it still holds the position from before this
  // run's write; it is what UpdateTreeFor receives.
  const TimelineRecord now = world.Version(context.version);
  if (recordCommands) {
    u.RecordUnitCommand(static_cast<uint32_t>(sim::unit::owner.Read(now)), context.object, 2, 0, false, false, false,
                        sim::Updater::CommandSource::Script);
  }
  if (sim::unit::objective.Read(now) != kMoveEast) return;
  const int64_t x = sim::unit::x.Read(now);
  // The unit stops one cell short of the edge: on a width of 32, x 30 moves to 31 and x 31 stays.
  if (x + 2 > u.Game().width) return;
  TimelineRecord* w = u.MakeSelfWritable(context, 3);
  // With no writable version the unit is left unmoved, and the tree is not touched.
  if (w == nullptr) return;
  sim::unit::x.Write(*w, x + 1);
  sim::unit::move_marker.Write(*w, 1);
  u.UpdateTreeFor(context.object, &now);
}

Game::Game(std::unique_ptr<simtest::TestWorld> built) : world(std::move(built)) {
  for (const simtest::TestUnitType& t : world->types) {
    FootprintModel model;
    const uint8_t side = static_cast<uint8_t>(t.footprintSide);
    std::vector<uint8_t> mask(size_t{side} * side, 1);
    model.SetBaseMask(side, mask);
    model.used = true;
    ObjectType type;
    // The index of the model pushed at the end of this iteration, so types and models stay paired
    // by position.
    type.footprintModel = static_cast<int16_t>(types.footprintModels.size());
    type.maxHp = static_cast<int16_t>(t.maxHp);
    CustomAction first;
    first.baseDuration = static_cast<int16_t>(t.actionDuration);
    type.actions.push_back(first);
    types.footprintModels.push_back(model);
    types.types.emplace_back(type);
  }
  types.definedTypes = static_cast<uint16_t>(types.types.size());
  AIScriptSet::Script script;
  script.size = 1;
  script.code.assign(1 + AIScriptSet::kCodePadding, 0);
  scripts.scripts = {script, script};  // unit script, then the global script
  scripts.typeCount = static_cast<uint32_t>(types.types.size());
  // One zeroed entry for each type and objective pair.
  scripts.commandTable.assign(size_t{scripts.typeCount} * AIScriptSet::kObjectives, 0);
  tables.types = &types;
  tables.scripts = &scripts;
  tables.layers = static_cast<int32_t>(world->map.layers);
  tables.width = static_cast<int32_t>(world->map.width);
  tables.height = static_cast<int32_t>(world->map.height);
}

sim::Updater& Game::AddUpdater(double factor, int32_t running) {
  auto u = std::make_unique<sim::Updater>(world->world, tables, &hooks);
  u->SetSpeedFactor(factor);
  u->SetRunning(running);
  return set.Add(std::move(u));
}

void Game::Frame(uint32_t elapsed) {
  sim::WorldTimeline& w = world->world;
  set.AdvanceAll(elapsed);
  set.StepAll();
  sim::Updater& present = set.At(0);
  // The window follows the first updater's target: a target of 1500 with a horizon of 1000 gives a
  // start of 500, and the start only ever moves forward.
  const double start = static_cast<double>(present.TargetTick()) - static_cast<double>(w.Horizon());
  if (start > static_cast<double>(w.Start())) {
    const uint32_t newStart = static_cast<uint32_t>(start);
    // Trims only once the start has passed a full window since the last trim. With a window of 10
    // and a start of 500, history before 489 goes.
    if (newStart > w.Window() + 1 && newStart > lastTrimStart + w.Window()) {
      w.TrimHistory(newStart - w.Window() - 1);
      lastTrimStart = newStart;
    }
    w.SetStart(newStart);
  }
  for (size_t i = 1; i < set.Size(); ++i) {
    sim::Updater& extra = set.At(i);
    // Widened to 64 bits so that start plus period cannot wrap.
    if (uint64_t{extra.TargetTick()} >= uint64_t{w.Start()} + w.Period()) extra.JumpTo(w.Start());
  }
}

bool Game::RunTo(sim::Updater& u, uint32_t tick) {
  // A stopped updater is neither advanced nor stepped: it is started for this run and
  // stopped again afterwards, as a view joining and leaving it would.
  const int32_t running = u.Running();
  if (running == 0) u.SetRunning(1);
  const double perTick = u.Speed() * u.SpeedFactor();
  // Every pass must move `u` on; one that cannot (a target past the timeline's end, a
  // factor of 0) ends the run instead of spinning, and so does running out of passes.
  bool reached = u.CurrentTick() >= tick;
  // Allows one pass per remaining tick plus one, since each successful pass gains at least a tick.
  for (uint32_t passes = 0; !reached && passes <= tick - u.CurrentTick() + 1 && perTick > 0.0; ++passes) {
    const uint32_t before = u.CurrentTick();
    // Asks for just enough elapsed time to cover the gap: 5 ticks at 0.5 ticks per unit asks for
    // 10.
    const double elapsed = std::ceil(static_cast<double>(tick - before) / perTick);
    u.Advance(static_cast<uint32_t>(std::min(elapsed, double{UINT32_MAX})));
    set.StepAll();
    reached = u.CurrentTick() >= tick;
    if (u.CurrentTick() <= before) break;
  }
  if (running == 0) u.SetRunning(0);
  if (!reached) ADD_FAILURE() << "RunTo: the updater stopped at tick " << u.CurrentTick() << " short of " << tick;
  return reached;
}

std::string DumpFrom(const sim::WorldTimeline& world, uint32_t tick) {
  std::istringstream in(sim::DumpTimeline(world));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // Version lines are indented by two spaces and begin with their tick. Those before `tick` are
    // dropped, and every other line is kept.
    if (line.rfind("  ", 0) == 0 && std::stoul(line.substr(2)) < tick) continue;
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace updatertest
