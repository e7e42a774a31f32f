// Runs random bytecode through the script machine over the game's script world: a small
// real game (three players, a flat 12 x 12 map, units of one class) built afresh for each
// input, so every write, search and best move reaches a real updater.
//
// Input: byte 0 flags (bit 0 global script, bit 1 AI debugging with the unit focused),
// byte 1 the cycle limit / 8, then the code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "GameWorldFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  scripts_test::GameWorldOptions options;
  options.poolSize = 96;
  options.cycleLimit = data[1] * 8;
  options.aiDebugging = (data[0] & 2) != 0;
  scripts_test::GameWorld game(options);
  game.tables.focused[0] = game.Unit(0);
  game.tables.followed[0] = game.updater.get();
  game.code.assign(data + 2, data + size);
  game.context = sim::GameScriptContext{};
  game.context.updater = game.updater.get();
  game.context.tick = game.updater->CurrentTick();
  const bool global = (data[0] & 1) != 0;
  game.context.objectNumber = global ? game.GlobalObject() : game.Unit(0);
  game.context.owner = global ? sim::ScriptContext::kNobody : 0;
  game.Machine().Run(game.context, game.code);
  if (game.Machine().IsRunning()) std::abort();
  return 0;
}
