// What the engine game tests share: an injected clock, a unit of a player in a running game,
// and how far a view must wait and jump to give a command well inside the past.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/EngineGame.h"
#include "sim/UnitFields.h"

namespace play_helpers {

// Milliseconds that move only when the game sleeps (or a test moves them); the sleeps are kept.
struct FakeTime {
  uint32_t now = 1000;
  std::vector<uint32_t> sleeps;
  EngineClock Clock() {
    return EngineClock([this] { return now; },
                       [this](uint32_t ms) {
                         sleeps.push_back(ms);
                         now += ms;
                       });
  }
};

// The first unit of `player` present and active in the updater, after object `after`; 0: none.
inline uint32_t UnitOf(const sim::Updater& u, uint32_t player, uint32_t after = 0) {
  const sim::WorldTimeline& world = u.World();
  for (uint32_t object = std::max(world.FirstUnitObject(), after + 1); object < world.HighWaterMark(); ++object) {
    const sim::TimelineRecord* v = u.CursorVersion(object);
    if (sim::TimelineRecord::IsPresent(v) && v->Active() && sim::unit::owner.Read(*v) == player) return object;
  }
  return 0;
}

// Far enough back that no updater lies near the goal.
inline uint32_t PastDistance(const sim::WorldTimeline& world) {
  return std::max<uint32_t>(world.Period() / 64, world.Window());
}

// Present ticks to run before a view may jump that far back (the updaters move half a tick
// per present tick).
inline uint32_t TicksBeforeJumpingBack(EngineGame& game) {
  const sim::WorldTimeline& world = game.World();
  const uint32_t near = PastDistance(world);
  return 2 * (std::max<uint32_t>(game.Game().jumpCooldown, near) + near + world.Window() * 6);
}

// The tick to jump to: well inside the past of the present updater.
inline uint32_t PastJumpTick(EngineGame& game) {
  const sim::WorldTimeline& world = game.World();
  return game.PresentUpdater().TargetTick() - PastDistance(world) - world.Window() * 3;
}

}  // namespace play_helpers
