// A small game for updater tests: a test world with its object types, game tables, hooks
// that move units by their objective, and a driver of the engine's per-frame order (advance,
// step, move the timeline's window, send extra updaters back to the start).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "SimScenario.h"
#include "sim/AIScriptSet.h"
#include "sim/ObjectTypeTable.h"
#include "sim/Updater.h"

namespace updatertest {

// Objective 1 moves a unit one cell east each time its script runs (busy 3 ticks); a
// script-recording hook also records a command for itself, as AI scripts do.
constexpr uint32_t kMoveEast = 1;

class TestHooks : public sim::ObjectUpdateHooks {
 public:
  void RunScript(sim::ObjectUpdateContext& context, uint32_t script) override;
  uint32_t scriptRuns = 0;
  bool recordCommands = false;  // each unit run records "objective 2" for its own unit
};

struct Game {
  std::unique_ptr<simtest::TestWorld> world;
  ObjectTypeTable types;
  AIScriptSet scripts;
  sim::GameTables tables;
  TestHooks hooks;
  sim::UpdaterSet set;
  uint32_t lastTrimStart = 0;

  // Makes the world's types into an ObjectTypeTable with square footprints and scripts for
  // every type and objective.
  explicit Game(std::unique_ptr<simtest::TestWorld> built);
  sim::Updater& AddUpdater(double factor = 1.0, int32_t running = 1);
  // One engine frame: advance every updater by `elapsed`, step them, move the window and
  // trim, send extra updaters (all but the first) at the end back to the start.
  void Frame(uint32_t elapsed);
  // Advances just `u` (others running or stopped) and steps the set until `u` holds `tick`
  // or more; a stopped `u` is started for the run and stopped again. Bounded: false when
  // `u` cannot get there (the timeline ends first, its speed factor is 0), which is also
  // reported as a test failure.
  bool RunTo(sim::Updater& u, uint32_t tick);
};

// The dump lines of versions at or after `tick` (object header lines kept).
std::string DumpFrom(const sim::WorldTimeline& world, uint32_t tick);

}  // namespace updatertest
