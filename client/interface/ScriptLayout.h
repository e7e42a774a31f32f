// Operand layouts of the interface script's statements, declared once for the interpreter,
// the skin compiler and its decompiler. A statement is a u8 condition count, that many u16
// conditions (bit 15: the setting must be false), a u8 opcode and the opcode's operands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace script_layout {

// Operand codes, in the order the operands stand:
//   w window u16, s setting u16, x texture u16, n sound u16, F font u8,
//   H u16, h i16, b u8, i i32, u u32, f f32, c RGBA (4 x u8),
//   t text (u16 length, bytes), k key name (u8 length, bytes),
//   A frames (u16 count, 14 bytes each: u32 end, u16 texture, u16 a, u16 b, i16 c, i16 d).
// A counted operand (t, k, A) may only stand last, except k, which is followed by one s.
struct OpcodeInfo {
  const char* mnemonic = nullptr;  // null: an opcode without operands or effect
  const char* operands = "";
};

const OpcodeInfo& Info(uint8_t opcode);
// The opcode of a mnemonic.
std::optional<uint8_t> OpcodeOf(std::string_view mnemonic);

// The operand bytes of a statement whose operands start at `bytes`, with `available` bytes
// left; none when the statement is cut.
std::optional<size_t> OperandSize(uint8_t opcode, const uint8_t* bytes, size_t available);

inline constexpr uint8_t kBlock = 46;
// Opcode 46's block length is counted from its operand; lengths below 2 count as 2 (a block
// always skips at least its own operand).
inline size_t BlockSkip(uint16_t length) { return length < 2 ? 2 : length; }

}  // namespace script_layout
