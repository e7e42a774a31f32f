// Writers of the AI script file (the script list and, per object type, its 64 command
// definitions and 48 command slots) and of raw byte-code files.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

inline constexpr uint32_t kNoScript = 0xFFFFFFFF;
inline constexpr uint8_t kEmptySlot = 0xFF;

// One of a type's 64 command definitions, indexed by order code (the unit's `objective`).
struct UiaCommand {
  uint32_t script = kNoScript;  // script index (also the command's button); kNoScript for none
  std::string name;             // at most 31 bytes are kept (a 32-byte terminated field)
  std::string label;            // the description; at most 255 bytes
  std::array<uint16_t, 8> values{};
  uint8_t level = 255;
  int8_t slotLink = -1;  // the slot used for this order; -1 none
  uint8_t targetMode = 0;  // 0: the slot's kind decides; 2: a map position; 3: a unit
};

// A command slot condition: operand, comparison, value.
struct UiaCondition {
  int16_t operand = 0;
  int16_t comparison = 0;
  int32_t value = 0;
};

// One of a type's 48 command slots: how a command is offered and issued.
struct UiaSlot {
  uint8_t definition = kEmptySlot;  // index of its definition; kEmptySlot: unused
  std::vector<UiaCondition> conditions;
  uint8_t kind = 0;
  uint32_t parameter = 0;
  uint8_t kindBit = 0;
  std::string hotKey;  // a key name, or "$" and a setting's name; at most 255 bytes
  uint8_t flags = 0;
  uint16_t delay = 0;       // ticks
  uint16_t travelCost = 0;  // ticks per map cell
  uint16_t sound = 0;
};

struct UiaTypeBlock {
  uint16_t type = 0;
  std::array<UiaCommand, 64> commands;
  std::array<UiaSlot, 48> slots;
};

struct UiaFile {
  std::vector<std::string> scripts;  // byte-code file names (at most 255 bytes each)
  std::vector<UiaTypeBlock> types;
};

// The file's bytes. Empty when a name or text is too long or a count does not fit.
std::vector<uint8_t> EncodeAIScriptFile(const UiaFile& file);
bool WriteAIScriptFile(const std::string& path, const UiaFile& file);

// A script that ends at once: a jump to its own end.
std::vector<uint8_t> StopScriptBytecode();
// A byte-code file is its code, as is.
bool WriteBytecodeFile(const std::string& path, const std::vector<uint8_t>& code);

}  // namespace content
