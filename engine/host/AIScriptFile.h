// Reading the AI script file: the byte-code files of the scenario's scripts and, per
// object type, which script runs for each of the 64 values of a unit's `objective`.
#pragma once
#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/AIScriptSet.h"

class ByteReader;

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

// --- The same file as the client reads it: the script list names the command buttons (an
// entry less its last four characters is the button's icon), and each command block is a
// unit type's command table. Both readers go through ReadTypeCommandBlock, so they accept
// the same files and stay in step on the same bytes.

struct CommandCondition {
  int16_t operand = 0;
  int16_t comparison = 0;
  int32_t value = 0;
};

// One of a type's 64 definitions, indexed by order code. `button` is also the objective's
// script.
struct CommandDefinition {
  static constexpr int8_t kNoSlot = -1;
  uint32_t button = AIScriptSet::kNoScript;
  std::string name;   // at most 31 characters
  std::string label;
  std::array<uint16_t, 8> values{};
  uint8_t level = 0;
  int8_t slotLink = kNoSlot;  // -1..47
  uint8_t targetMode = 0;
};

// One of a type's 48 command slots.
struct CommandSlot {
  static constexpr uint8_t kEmpty = 0xFF;
  uint8_t definition = kEmpty;  // below 64, or kEmpty
  std::vector<CommandCondition> conditions;
  uint8_t kind = 0;
  uint32_t parameter = 0;
  uint8_t kindBit = 0;  // a bit from 16 sets none
  uint8_t hotKey = 0;   // resolved from the name by the client; 0 none
  std::string hotKeyName;
  uint8_t flags = 0;
  uint16_t delay = 0;
  uint16_t travelCost = 0;
  uint16_t sound = 0;
  // 1 << kind bit, 0 for a bit beyond the mask's 16.
  uint16_t KindMask() const { return kindBit < 16 ? static_cast<uint16_t>(1u << kindBit) : uint16_t{0}; }
};

struct TypeCommandTable {
  static constexpr size_t kDefinitions = 64;
  static constexpr size_t kSlots = 48;
  std::array<CommandDefinition, kDefinitions> definitions;
  std::array<CommandSlot, kSlots> slots;
};

// Reads one type's 64 definitions and 48 slots; `table` null skips them (nothing kept).
// Counts are checked against the bytes left; a slot naming definition 64-254 becomes empty
// and a slot link outside -1..47 becomes -1. False (the reader failed) when the block is cut.
bool ReadTypeCommandBlock(ByteReader& in, TypeCommandTable* table);

struct CommandFileContent {
  // The script list: entry i names button i.
  std::vector<std::string> buttonNames;
  // One table per type slot (typeCount of them), null for a type the file gives none.
  std::vector<std::unique_ptr<TypeCommandTable>> types;
  // Why each dropped command block was dropped.
  std::vector<std::string> dropped;
  size_t bytesRead = 0;
};

// Reads the command file image; blocks for a type index at or beyond `typeCount` are read
// and dropped. On failure `out` is unchanged and `error` says why.
bool ReadCommandFile(std::span<const uint8_t> bytes, uint32_t typeCount, CommandFileContent& out, std::string& error);
// The icon base name of a script-list entry: the entry less its last four characters, empty
// for an entry of four characters or fewer (no icon).
std::string CommandIconBaseName(const std::string& entry);
