// The updaters of a loaded game: the tables every updater reads, the game's shared list of
// visible units and the UpdaterSet, built from the LoadedGame's placements.
//
// The updaters keep references to the tables and the cache and to the game's world, map,
// class table and scripts: keep the LoadedGame alive, and the GameUpdaters where it is (it
// is handed out behind a pointer so that those references stay put).
#pragma once
#include <cstdint>
#include <memory>

#include "host/GameLoader.h"
#include "sim/Updater.h"
#include "sim/Visibility.h"

// What a game decides beyond its scenario files.
struct GameUpdaterOptions {
  // Program-wide: on in campaign levels, else the configuration's fog-of-war key.
  bool fogOfWar = false;
  // The delay (ticks, 10 bits) a copy arriving from another tick waits.
  uint32_t arrivalDelay = 0;
};

struct GameUpdaters {
  sim::GameTables tables;
  sim::VisibleUnitsCache visibleUnits;
  // In the game's order: the present updater (index 0), the extra updaters, then one per
  // player, as LoadedGame::updaters lists them.
  sim::UpdaterSet set;
};

// The tables every updater of `game` reads: its class table, map and scripts, the map's
// size, the new-object marking time in ticks, the fog-of-war flag and the arrival delay
// from `options`, and the visible-units cache (may be null).
sim::GameTables MakeGameTables(const LoadedGame& game, const GameUpdaterOptions& options,
                               sim::VisibleUnitsCache* visibleUnits);

// One updater placed as `placement` says: at its tick (current, target and advance start,
// kept inside the timeline), with its speed, speed factor, running count and resync flag.
std::unique_ptr<sim::Updater> MakePlacedUpdater(sim::WorldTimeline& world, const sim::GameTables& tables,
                                                sim::ObjectUpdateHooks* hooks, const UpdaterPlacement& placement);

// One updater per placement of `game.updaters`, each at its placement's tick (current,
// target and advance start), with its speed, speed factor and running count, the whole
// set ordered once. `hooks` (null: the defaults) must outlive the set.
std::unique_ptr<GameUpdaters> BuildUpdaterSet(LoadedGame& game, sim::ObjectUpdateHooks* hooks,
                                              const GameUpdaterOptions& options = {});
