// The scenario's AI byte code as the script machine reads it: the script table (each
// script's code followed by 12 zero bytes, so an instruction read near the end stays in
// bounds; the global script last) and, per object type, the script of each of the 64
// values of a unit's `objective`. Filled once by the AI script file reader of the host.
#pragma once
#include <cstdint>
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
  // typeCount x 64 script indexes, each below scripts.size() or kNoScript.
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
