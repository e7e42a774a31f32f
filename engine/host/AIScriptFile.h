// Reading the AI script file: the byte-code files of the scenario's scripts and, per
// object type, which script runs for each of the 64 values of a unit's `objective`.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/AIScriptSet.h"

// Reads a script file by name into `code` (its whole content); false when it cannot be
// opened, which gives an empty script.
using ScriptFileReader = std::function<bool(const std::string& name, std::vector<uint8_t>& code)>;

struct AIScriptSetParameters {
  uint32_t typeCount = 0;  // the ObjectTypeTable's type slots
  uint32_t nodePoolSize = 0;
  uint32_t cycleLimit = 0;
  std::string globalScriptFileName;
  bool aiDebugging = false;
};

// Reads a whole AI script file image and the scripts it names. On failure `out` is
// unchanged and `error` says why.
bool ReadAIScriptSet(std::span<const uint8_t> bytes, const ScriptFileReader& readScript,
                     const AIScriptSetParameters& parameters, AIScriptSet& out, std::string& error);
// Reads the file at `path`; script file names are resolved against `scriptFolder`.
bool LoadAIScriptSet(const std::string& path, const std::string& scriptFolder, const AIScriptSetParameters& parameters,
                     AIScriptSet& out, std::string& error);
