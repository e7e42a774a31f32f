// The operand layout table of the interface script.
#include "interface/ScriptLayout.h"

#include <array>

#include "bytes/ByteReader.h"

namespace script_layout {
namespace {

struct Row {
  uint8_t opcode;
  const char* mnemonic;
  const char* operands;
};

// Each opcode should appear only once: BuildTable keeps the last row for an opcode, but OpcodeOf
// returns the first. Opcodes left out (22, 23, 27–31, 47, 51–55 and the rest) keep a default
// OpcodeInfo, with a null mnemonic and no operands.
constexpr Row kRows[] = {
    {1, "window", "w"},
    {2, "anchor", "ff"},
    {3, "position", "hh"},
    {4, "map-x", "sffhh"},
    {5, "map-y", "sffhh"},
    {6, "to-mouse", ""},
    {7, "centre-on-mouse", ""},
    {8, "drag-box", ""},
    {9, "move", "uhhhh"},
    {10, "move-eased", "uhhhh"},
    {11, "size", "hh"},
    {12, "resize", "uHHHH"},
    {13, "resize-eased", "uHHHH"},
    {14, "picture", "xHHhh"},
    {15, "animation-once", "uA"},
    {16, "animation-loop", "uA"},
    {17, "sound", "bn"},
    {18, "builtin", "b"},
    {19, "text", "Ft"},
    {20, "text2", "Ft"},
    {21, "text-coloured", "cFt"},
    {24, "setting-text", "Fs"},
    {25, "setting-text2", "Fs"},
    {26, "setting-text-coloured", "cFs"},
    {32, "set-true", "s"},
    {33, "set-false", "s"},
    {34, "toggle", "s"},
    {35, "set-text", "st"},
    {36, "set-int", "si"},
    {37, "set-float", "sf"},
    {38, "copy-text", "ss"},
    {39, "mouse-x-value", "sffhh"},
    {40, "mouse-y-value", "sffhh"},
    {41, "hint", "t"},
    {42, "hint-from", "s"},
    {43, "hint-to", "s"},
    {44, "after-true", "su"},
    {45, "after-false", "su"},
    {46, "skip", "H"},
    {48, "to-text", "ss"},
    {49, "to-text-zero", "ss"},
    {50, "player-name", "ss"},
    {56, "bind-press", "ks"},
    {57, "bind-release", "ks"},
    {58, "bind-hold", "ks"},
    {59, "bind-press-from", "ss"},
    {60, "bind-release-from", "ss"},
    {61, "bind-hold-from", "ss"},
    {62, "unbind-press", "ks"},
    {63, "unbind-release", "ks"},
    {64, "unbind-hold", "ks"},
    {65, "unbind-press-from", "ss"},
    {66, "unbind-release-from", "ss"},
    {67, "unbind-hold-from", "ss"},
    {72, "add", "sss"},
    {73, "sub", "sss"},
    {74, "mul", "sss"},
    {75, "div", "sss"},
    {76, "mod", "sss"},
    {77, "max", "sss"},
    {78, "min", "sss"},
    {79, "pow", "sss"},
    {80, "sin", "ss"},
    {81, "cos", "ss"},
    {82, "tan", "ss"},
    {83, "log", "ss"},
    {84, "abs", "ssH"},  // the third operand is never read
    {85, "asin", "ss"},
    {86, "acos", "ss"},
    {87, "atan2", "sss"},
    {88, "eq", "sss"},
    {89, "lt", "sss"},
    {90, "le", "sss"},
    {91, "gt", "sss"},
    {92, "ge", "sss"},
    {93, "ne", "sss"},
    {94, "or", "sss"},
    {95, "and", "sss"},
    {96, "not", "ss"},
    {97, "bit-or", "sss"},
    {98, "bit-and", "sss"},
    {99, "bit-not", "ss"},
    {104, "concat", "sss"},
    {105, "cut-suffix", "sss"},
    {106, "to-int", "ss"},
    {107, "to-float", "ss"},
};

// Runs at compile time. The table has 256 entries, one per possible uint8_t, so Info and
// OperandSize can index it with any opcode byte without a range check.
constexpr std::array<OpcodeInfo, 256> BuildTable() {
  std::array<OpcodeInfo, 256> table{};
  for (const Row& row : kRows) table[row.opcode] = OpcodeInfo{row.mnemonic, row.operands};
  return table;
}

constexpr std::array<OpcodeInfo, 256> kTable = BuildTable();

}  // namespace

const OpcodeInfo& Info(uint8_t opcode) { return kTable[opcode]; }

// A linear scan of kRows, not of the table, so a null mnemonic of an unlisted opcode is never
// compared.
std::optional<uint8_t> OpcodeOf(std::string_view mnemonic) {
  for (const Row& row : kRows)
    if (mnemonic == row.mnemonic) return row.opcode;
  return std::nullopt;
}

// Walks the opcode's operand codes in order, skipping each fixed width. A counted operand reads
// its own length prefix first. Example: "Ft" over bytes {font 1, length 5, five text bytes} skips
// 1 + 2 + 5 = 8. Any read or skip past `available` makes the reader fail, and the statement then
// counts as cut.
std::optional<size_t> OperandSize(uint8_t opcode, const uint8_t* bytes, size_t available) {
  ByteReader reader(bytes, available);
  for (const char* code = kTable[opcode].operands; *code; ++code) {
    switch (*code) {
      case 'b':
      case 'F': reader.Skip(1); break;
      case 'w':
      case 's':
      case 'x':
      case 'n':
      case 'H':
      case 'h': reader.Skip(2); break;
      case 'i':
      case 'u':
      case 'f':
      case 'c': reader.Skip(4); break;
      // The u16 prefix has already been consumed by U16(), so the skip covers only the text bytes.
      case 't': reader.Skip(reader.U16()); break;
      case 'k': reader.Skip(reader.U8()); break;
      // The count is widened to size_t before multiplying. Example: count 3 gives 2 + 42 bytes
      // after the prefix.
      case 'A': reader.Skip(size_t{reader.U16()} * 14); break;
      // A code outside the legend takes no bytes.
      default: break;
    }
  }
  if (reader.Failed()) return std::nullopt;
  // The bytes consumed from `bytes`, prefixes included, e.g. 8 in the "Ft" example above.
  return reader.Position();
}

}  // namespace script_layout
