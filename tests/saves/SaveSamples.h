// Sample games, saved states and replays shared by the saved-file tests, the fuzz targets
// and their seed corpora.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "SimScenario.h"
#include "host/ReplayFile.h"
#include "host/SavedStateFile.h"
#include "net/GameFilesDescription.h"

namespace savesamples {

inline constexpr uint32_t kPlayers = 2;
inline constexpr uint32_t kExtraUpdaters = 3;
inline constexpr uint32_t kPoolCapacity = 256;

GameFilesDescription Files();

// A world of two players and a few units with several versions each, some versions freed
// again so that the pool has holes, and a filled history.
std::unique_ptr<simtest::TestWorld> World();
// A world of the same scenario straight after loading (what a saved state is read into).
std::unique_ptr<simtest::TestWorld> FreshWorld();

// A game state that fits `World()`, with kExtraUpdaters extra updaters and distinct values
// in every field.
SavedGameState GameState();

// The encoded saved state of World() and GameState().
std::vector<uint8_t> SavedStateBytes();

ReplayFile Replay();
std::vector<uint8_t> ReplayBytes(const ReplayFile& replay);

}  // namespace savesamples
