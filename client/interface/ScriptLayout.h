// Operand layouts of the interface script's statements, declared once for the interpreter,
// the skin compiler and its decompiler. A statement is a u8 condition count, that many u16
// conditions, a u8 opcode and the opcode's operands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace script_layout {

enum class Shape : uint8_t {
  kFixed,      // `width` bytes
  kCounted16,  // `width` bytes, a u16 count n, n x `element` bytes
  kKeyName,    // a u8 length n, n bytes of key name, a u16 setting
};

struct Layout {
  Shape shape = Shape::kFixed;
  uint8_t width = 0;
  uint8_t element = 0;
};

// The layout of an opcode; opcodes without operands (unknown ones included) are fixed width 0.
Layout LayoutOf(uint8_t opcode);

// The operand bytes of a statement whose operands start at `bytes`, with `available` bytes
// left; none when the statement is cut.
std::optional<size_t> OperandSize(uint8_t opcode, const uint8_t* bytes, size_t available);

// Opcode 46's block length is counted from its operand; lengths below 2 count as 2 (a block
// always skips at least its own operand).
inline size_t BlockSkip(uint16_t length) { return length < 2 ? 2 : length; }

}  // namespace script_layout
