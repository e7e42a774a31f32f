// The AI script file: the byte-code files of the scenario's scripts and, per object type,
// which script runs for each of the 64 values of a unit's `objective`. Every script's
// code is followed by 12 zero bytes, so an instruction read near the end stays in bounds.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct AIScriptSet {
  static constexpr int kObjectives = 64;
  static constexpr uint32_t kNoScript = 0xFFFFFFFF;
  static constexpr size_t kCodePadding = 12;

  struct Script {
    uint32_t size = 0;          // the file's size; 0 for a missing file
    std::vector<uint8_t> code;  // size + 12 bytes, the last 12 zero; empty when missing
    bool operator==(const Script&) const = default;
  };

  // Q scripts of the file, then the global script (entry Q).
  std::vector<Script> scripts;
  // typeCount x 64 script indexes, kNoScript where the file gives none.
  std::vector<uint32_t> commandTable;
  uint32_t typeCount = 0;
  uint32_t nodePoolSize = 0;  // best-move search nodes (script table size 1)
  uint32_t cycleLimit = 0;    // cycle budget of one script run (script table size 2)
  bool aiDebugging = false;
  std::vector<std::string> dropped;  // why each dropped command block or entry was dropped

  // The script index for a type and objective, kNoScript when none or out of range.
  uint32_t CommandFor(uint32_t type, uint32_t objective) const;
  const Script* GlobalScript() const { return scripts.empty() ? nullptr : &scripts.back(); }
};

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
