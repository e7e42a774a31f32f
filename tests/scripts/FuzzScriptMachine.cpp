// Runs random bytecode through the script machine over the stand-in world, again with every
// search block run through the dispatch loop (the same registers and cycles), then through
// the disassembler and the assembly text, which must give back the same bytes.
//
// Input: byte 0 the cycle limit / 4, byte 1 flags (bit 0 AI debugging, bit 1 watched,
// bit 2 global script, bits 3-4 the search answer, bits 5-6 the extended answer), byte 2
// the player count, then the code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "StandInWorld.h"
#include "sim/ScriptMachine.h"
#include "writers/ScriptAssemblyText.h"
#include "writers/ScriptDisassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static scripts_test::StandInWorld world;
  world.keepText = false;
  const uint8_t flags = data[1];
  world.watched = (flags & 2) != 0;
  const int32_t searchAnswers[4] = {1, 0, -7, 1};
  const int32_t extendedAnswers[4] = {1, 0, -12, -3};
  world.searchStart = searchAnswers[(flags >> 3) & 3];
  world.extendedResult = extendedAnswers[(flags >> 5) & 3];
  world.players = data[2] % 5;
  world.candidates = {world.players, 2 * world.players + 2, 65535};

  sim::ScriptMachine machine(world, data[0] * 4, (flags & 1) != 0);
  const std::vector<uint8_t> code(data + 3, data + size);
  sim::ScriptContext context{(flags & 4) ? 2 * world.players + 1 : 2 * world.players + 2, 0, 1};
  sim::ScriptContext referenceContext = context;
  machine.Run(context, code);
  if (machine.IsRunning()) std::abort();

  // The same run with every search block through the dispatch loop: the same registers and
  // the same cycle count.
  sim::ScriptMachine reference(world, data[0] * 4, (flags & 1) != 0);
  reference.DecodeSearchBlocks(false);
  reference.Run(referenceContext, code);
  if (reference.CycleCount() != machine.CycleCount()) std::abort();
  for (uint32_t r = 0; r < sim::ScriptRegisters::kCount; ++r) {
    if (reference.Registers().Bits(static_cast<uint16_t>(r)) != machine.Registers().Bits(static_cast<uint16_t>(r))) {
      std::abort();
    }
  }

  const std::string text = content::DisassembleScript(code);
  std::vector<uint8_t> again;
  std::string error;
  if (!content::AssembleScriptText(text, again, error) || again != code) std::abort();
  return 0;
}
