/*
 * Builds the GameTables every updater reads from a loaded game and its options, then one Updater
 * per placement of the game. BuildUpdaterSet stores the tables in the returned heap object before
 * it makes any updater, so each updater refers to that copy. It orders the set once, after every
 * updater has been added.
 */
#include "host/GameUpdaters.h"

#include <cmath>

sim::GameTables MakeGameTables(const LoadedGame& game, const GameUpdaterOptions& options,
                               sim::VisibleUnitsCache* visibleUnits) {
  sim::GameTables tables;
  tables.types = game.types.get();
  tables.map = game.tileMap.get();
  tables.scripts = game.scripts.get();
  if (game.tileMap != nullptr) {
    tables.layers = static_cast<int32_t>(game.tileMap->LayerCount());
    tables.width = static_cast<int32_t>(game.tileMap->Width());
    tables.height = static_cast<int32_t>(game.tileMap->Height());
  }
  const double marking =
      static_cast<double>(game.settings.newObjectMarkingTime) * static_cast<double>(game.settings.ticksPerSecond);
  // Seconds times ticks per second, cut toward zero: 1.25 s at 30 ticks per second gives 37.5,
  // stored as 37. An infinite or NaN product stores 0.
  tables.newObjectMarkTicks = std::isfinite(marking) ? std::trunc(marking) : 0.0;
  // Only the low 10 bits are kept, so 0x500 becomes 0x100.
  tables.arrivalDelay = options.arrivalDelay & 0x3FFu;
  tables.fogOfWar = options.fogOfWar;
  tables.visibleUnits = visibleUnits;
  for (size_t p = 0; p < game.views.size() && p < tables.viewValues.size(); ++p)
    tables.viewValues[p] = game.views[p].viewValue;
  return tables;
}

std::unique_ptr<sim::Updater> MakePlacedUpdater(sim::WorldTimeline& world, const sim::GameTables& tables,
                                                sim::ObjectUpdateHooks* hooks, const UpdaterPlacement& placement) {
  auto u = std::make_unique<sim::Updater>(world, tables, hooks, placement.speed);
  u->SetSpeedFactor(placement.speedFactor);
  // JumpTo keeps the tick inside the timeline and sets current, target and advance start.
  u->JumpTo(placement.tick);
  if (placement.resync) u->SetResync();
  u->SetRunning(placement.runningCount);
  return u;
}

std::unique_ptr<GameUpdaters> BuildUpdaterSet(LoadedGame& game, sim::ObjectUpdateHooks* hooks,
                                              const GameUpdaterOptions& options) {
  auto updaters = std::make_unique<GameUpdaters>();
  updaters->tables = MakeGameTables(game, options, &updaters->visibleUnits);
  // Without a world the tables are still filled, but the set stays empty.
  if (game.world == nullptr) return updaters;
  for (const UpdaterPlacement& placement : game.updaters)
    updaters->set.Add(MakePlacedUpdater(*game.world, updaters->tables, hooks, placement));
  updaters->set.OrderUpdaters();
  return updaters;
}
