// Writers of the AI script file (the script list and, per object type, the script of each
// of the 64 objectives) and of raw byte-code files.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

inline constexpr uint32_t kNoScript = 0xFFFFFFFF;

struct UiaTypeBlock {
  uint16_t type = 0;
  std::array<uint32_t, 64> commands;  // script index per objective, kNoScript for none
  UiaTypeBlock() { commands.fill(kNoScript); }
};

struct UiaFile {
  std::vector<std::string> scripts;  // byte-code file names (at most 255 bytes each)
  std::vector<UiaTypeBlock> types;
};

// The file's bytes; the per-entry names, texts and costs that the engine skips are
// written empty. Empty when a name is too long or a count does not fit.
std::vector<uint8_t> EncodeAIScriptFile(const UiaFile& file);
bool WriteAIScriptFile(const std::string& path, const UiaFile& file);

// A script that ends at once: a jump to its own end.
std::vector<uint8_t> StopScriptBytecode();
// A byte-code file is its code, as is.
bool WriteBytecodeFile(const std::string& path, const std::vector<uint8_t>& code);

}  // namespace content
