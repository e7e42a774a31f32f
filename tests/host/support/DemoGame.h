// The demo scenario's game files and player count, loaded in the test's own process; for
// tests that start the engine on it.
#pragma once
#include <cstdint>
#include <string>

#include "host/GameLoader.h"

namespace engine_harness {

struct DemoGame {
  GameFilesDescription files;
  uint32_t playerCount = 0;
};

// The game of the entry file `entry`; no players when it does not load.
inline DemoGame LoadDemo(const std::string& entry) {
  LoadResult result = LoadGameFromEntryFile(entry, LoadOptions{});
  DemoGame demo;
  if (result.Loaded()) {
    demo.files = result.game->files;
    demo.playerCount = result.game->playerCount;
  }
  return demo;
}

}  // namespace engine_harness
