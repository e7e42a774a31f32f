// The update hooks of a loaded game: the custom actions wrapped by the AI scripts, with the
// game-wide script state the scripts read and keep. The game builds one GameHooks before its
// updaters and hands Hooks() to every updater it makes.
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "host/GameLoader.h"
#include "sim/AIScriptSet.h"
#include "sim/CustomActions.h"
#include "sim/GameScriptWorld.h"
#include "sim/Updater.h"

class Configuration;

class GameHooks {
 public:
  // `game` and `host` must outlive the hooks; `updaters` (may be null) is the game's updater
  // set, read by the scripts' updater sub-codes (its first updater is the present one).
  // `randomSeed` is the game's seed of the scripts' and actions' random draws.
  GameHooks(const LoadedGame& game, const Configuration& configuration, uint32_t randomSeed,
            sim::ScriptHostOperations& host, sim::UpdaterSet* updaters);
  GameHooks(const GameHooks&) = delete;
  GameHooks& operator=(const GameHooks&) = delete;

  // What every updater of the game is built with.
  sim::ObjectUpdateHooks* Hooks() { return scripts_.get(); }
  sim::ActionHooks& Actions() { return actions_; }
  sim::ScriptHooks& Scripts() { return *scripts_; }
  // The script variables, command lock, masks and texts the scripts keep across runs.
  sim::ScriptGameState& State() { return state_; }
  const sim::ScriptGameState& State() const { return state_; }
  sim::ScriptHostOperations& Host() { return host_; }

  // A saved state's script variables: as many as both hold are taken, the rest become 0.
  void RestoreVariables(std::span<const int32_t> saved);

 private:
  sim::ScriptGameState state_;
  sim::ActionHooks actions_;
  AIScriptSet noScripts_;  // stands in when the game has no script set
  sim::ScriptHostOperations& host_;
  std::unique_ptr<sim::ScriptHooks> scripts_;
};

// The busy period (ticks) of a departing or unloaded unit in games whose settings name none.
inline constexpr uint32_t kDefaultTransitionTicks = 4;
