// The hooks chain of a loaded game: ActionHooks inside ScriptHooks, and the script state.
#include "host/GameHooks.h"

#include <algorithm>
#include <cmath>

#include "config/Configuration.h"

GameHooks::GameHooks(const LoadedGame& game, const Configuration& configuration, uint32_t randomSeed,
                     sim::ScriptHostOperations& host, sim::UpdaterSet* updaters)
    : host_(host) {
  const ScenarioSettings& s = game.settings;
  const double ticksPerSecond = std::isfinite(s.ticksPerSecond) && s.ticksPerSecond > 0.0f ? s.ticksPerSecond : 0.0;

  // A unit may jump as far as the horizon reaches, and waits the views' jump cooldown after
  // arriving before it may jump again.
  actions_.settings.longestJump = game.world != nullptr ? game.world->Horizon() : 0;
  actions_.settings.jumpRecovery = game.jumpCooldown;
  actions_.settings.transitionTime = kDefaultTransitionTicks;

  state_.randomSeed = randomSeed;
  state_.ticksPerSecond = ticksPerSecond;
  // The first entry of a key wins, as configuration look-ups find it.
  for (const ConfigEntry& entry : configuration.Entries())
    if (entry.key) state_.configuration.emplace(*entry.key, entry.value);
  state_.rosterMask = game.humanPlayerMask;
  state_.joinedMask = 0;
  for (const ViewStart& view : game.views)
    if (view.inGame && view.player < 15) state_.inGameMask = static_cast<uint16_t>(state_.inGameMask | (1u << view.player));
  state_.headerValue10 = s.headerValue10;
  state_.headerValue11 = s.headerValue11;
  state_.newObjectMarkSeconds = s.newObjectMarkingTime;
  state_.horizonSeconds = s.horizon;
  state_.environment = s.environmentValue;
  state_.updaters = updaters;

  const AIScriptSet& scripts = game.scripts != nullptr ? *game.scripts : noScripts_;
  scripts_ = std::make_unique<sim::ScriptHooks>(actions_, state_, host_, scripts);
}

void GameHooks::RestoreVariables(std::span<const int32_t> saved) {
  state_.variables.fill(0);
  std::copy_n(saved.begin(), std::min(saved.size(), state_.variables.size()), state_.variables.begin());
}
