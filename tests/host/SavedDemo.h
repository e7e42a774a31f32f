// A saved state of the demo scenario at its start, written into a copy of the demo folder
// (so that the scenario's files resolve beside it). With `absoluteNames` it names them from
// the root, as the engine's own saves do; with `inGame` its players are still in the game
// (without, they are out of it, as players who lost before the save); `campaignIndex` is the
// campaign the save names (0xFFFF: none).
#pragma once
#include <filesystem>
#include <string>

#include "host/GameLoader.h"
#include "host/SavedStateFile.h"

inline bool WriteDemoSavedState(const std::string& demoFolder, const std::string& folder, uint32_t elapsedMs,
                                std::string& savePath, std::string& error, bool absoluteNames = false,
                                bool inGame = false, uint16_t campaignIndex = 0xFFFF) {
  std::filesystem::copy(demoFolder, folder,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  LoadResult result = LoadGameFromEntryFile(folder + "/demo.tsc", LoadOptions{});
  if (!result.Loaded()) {
    error = result.error;
    return false;
  }
  const LoadedGame& game = *result.game;
  const uint32_t p = game.playerCount;
  SavedUpdater updater;
  updater.entries.resize(p + 1);
  SavedGameState state;
  state.randomSeed = 77;
  state.campaignIndex = campaignIndex;
  state.levelIndex = campaignIndex == 0xFFFF ? 0xFFFF : 1;
  state.present = updater;
  state.playerUpdaters.assign(p, updater);
  state.extraUpdaters.assign(game.extraUpdaterCount, updater);
  state.views.resize(p);
  for (SavedView& view : state.views) view.inGame = inGame;
  state.elapsedMs = elapsedMs;
  savePath = folder + "/save.sts";
  const GameFilesDescription files = absoluteNames ? WithAbsoluteFileNames(game.files, folder) : game.files;
  return WriteSavedState(savePath, files, state, *game.world, error);
}
