// Fuzz target: the AI script file reader; each named script is made from its name.
#include <cstddef>
#include <cstdint>

#include "host/AIScriptFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto scripts = [](const std::string& name, std::vector<uint8_t>& code) {
    // Names whose length is a multiple of 3, the empty name among them, are reported missing.
    // Other names load with their own bytes as code, so one input can mix found and missing
    // scripts.
    if (name.size() % 3 == 0) return false;
    code.assign(name.begin(), name.end());
    return true;
  };
  AIScriptSetParameters parameters;
  parameters.typeCount = 8;
  parameters.globalScriptFileName = "global";
  AIScriptSet set;
  std::string error;
  if (ReadAIScriptSet({data, size}, scripts, parameters, set, error)) {
    for (uint32_t type = 0; type < 8; ++type)
      for (uint32_t k = 0; k < 64; ++k) {
        uint32_t script = set.CommandFor(type, k);
        // Every command index that was kept must point into scripts; an index past the end traps.
        if (script != AIScriptSet::kNoScript && script >= set.scripts.size()) __builtin_trap();
      }
  }
  return 0;
}
