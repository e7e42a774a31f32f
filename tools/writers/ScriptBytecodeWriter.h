// Builds AI bytecode: one method per instruction layout, labels resolved to u32 offsets
// from the code start, mode bits chosen from the operands, inline texts, search block
// offsets and named sub-codes of the extended instruction. The opcode and sub-code tables
// here are also what the disassembler and the assembly text read.
#pragma once
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/ByteWriter.h"

namespace content {

// The operand layouts after the opcode byte (m = mode byte, A/B = operands chosen by mode
// bits 1/0, d = u16 destination register, r = u16 register, q = u8 query code).
enum class ScriptLayout : uint8_t {
  Single,             // nothing (bytes without an instruction)
  ImmediateDest,      // imm32, d
  RegisterDest,       // r, d
  Jump,               // off32
  RegisterJump,       // r, off32
  OperandsABDest,     // m, A, B, d
  OperandADest,       // m, A, d
  OperandA,           // m, A
  Text,               // u16 n, n bytes
  Field,              // m, A, u8, u8, d
  RegisterQueryDest,  // r, q, d
  OperandAQueryDest,  // m, A, q, d
  Search,             // m, A, R, u8 fold, S32, E32
  BestMove,           // m, A, B, R, u8 fold, S32, E32
  Extended,           // m, A (sub-code), B, [d]
};

enum class ScriptOperandKind : uint8_t { Int, Float };

struct ScriptOpcodeInfo {
  uint8_t opcode;
  std::string_view name;
  ScriptLayout layout;
  ScriptOperandKind operands;  // how immediates are best shown
};

// Every opcode that has an instruction, in opcode order.
std::span<const ScriptOpcodeInfo> ScriptOpcodeList();
const ScriptOpcodeInfo* FindScriptOpcode(uint8_t opcode);
const ScriptOpcodeInfo* FindScriptOpcode(std::string_view name);

struct ScriptSubCodeInfo {
  int32_t code;
  std::string_view name;
  bool hasDestination;
};

// The named sub-codes of the extended instruction (0, 64 and 65 to 344 where in use).
std::span<const ScriptSubCodeInfo> ScriptSubCodeList();
const ScriptSubCodeInfo* FindScriptSubCode(int32_t code);
const ScriptSubCodeInfo* FindScriptSubCode(std::string_view name);
// Whether an extended instruction with this immediate sub-code carries a destination:
// custom actions (1 to 63, negative) and unknown sub-codes do; see the table for the rest.
bool ScriptSubCodeHasDestination(int32_t code);

// Fold modes of the search instructions.
enum class ScriptFold : uint8_t { Max = 1, Min = 2, Average = 3, Sum = 4 };

// An instruction operand: a register whose cell is read, or a 32-bit immediate.
struct ScriptOperand {
  bool immediate = false;
  uint32_t value = 0;
};
inline ScriptOperand Reg(uint16_t r) { return {false, r}; }
inline ScriptOperand Imm(int32_t v) { return {true, static_cast<uint32_t>(v)}; }
inline ScriptOperand ImmBits(uint32_t v) { return {true, v}; }
inline ScriptOperand ImmFloat(float v) { return {true, std::bit_cast<uint32_t>(v)}; }

class ScriptAssembler {
 public:
  struct Label {
    uint32_t id = UINT32_MAX;
  };
  // A jump or block target: a label, or a raw offset from the code start.
  struct Target {
    Target(Label label) : isLabel(true), value(label.id) {}
    static Target At(uint32_t offset) { return Target(false, offset); }
    bool isLabel;
    uint32_t value;

   private:
    Target(bool label, uint32_t v) : isLabel(label), value(v) {}
  };

  Label NewLabel();
  // Binds the label to the current offset (a label is bound once).
  void Bind(Label label);
  uint32_t Offset() const { return static_cast<uint32_t>(out_.Size()); }

  // 0x38 and 0x39.
  void Set(uint32_t value, uint16_t d);
  void SetFloat(float value, uint16_t d) { Set(std::bit_cast<uint32_t>(value), d); }
  void Copy(uint16_t r, uint16_t d);
  // 0x32, 0x30 (cell r not 0), 0x31 (cell r is 0).
  void Jump(Target target);
  void JumpIfNotZero(uint16_t r, Target target);
  void JumpIfZero(uint16_t r, Target target);

  // m, A, B, d: integer and float arithmetic, bit operations, comparisons, distances, 0xD2.
  void Binary(uint8_t opcode, ScriptOperand a, ScriptOperand b, uint16_t d);
  // m, A, d: conversions, angles, 0x63 and the math functions.
  void Unary(uint8_t opcode, ScriptOperand a, uint16_t d);
  // m, A: the number printing and saying instructions.
  void Output(uint8_t opcode, ScriptOperand a);
  // An inline text: 0xDA, 0xDD, 0xDE, 0xDF, 0xE8, 0xE9.
  void Text(uint8_t opcode, std::string_view text);
  // 0x64 and 0x65 with their two shift bytes as stored.
  void Field(uint8_t opcode, ScriptOperand a, uint8_t first, uint8_t second, uint16_t d);
  // The same for a field of `width` bits at bit `position`.
  void InsertBits(ScriptOperand a, uint8_t position, uint8_t width, uint16_t d);
  void ExtractBits(ScriptOperand a, uint8_t position, uint8_t width, uint16_t d);
  // 0x20 to 0x23: the object in cell r, query q.
  void UnitData(uint8_t opcode, uint16_t r, uint8_t query, uint16_t d);
  // 0x24 and 0x25: class A, query q.
  void ClassData(uint8_t opcode, ScriptOperand a, uint8_t query, uint16_t d);
  // 0xE1, 0xE2, 0xE4: the value block follows this instruction up to `filter`, the filter
  // block runs from `filter` to `end`, where execution continues.
  void Search(uint8_t opcode, ScriptOperand unit, uint16_t result, uint8_t fold, Target filter, Target end);
  // 0xE3.
  void BestMove(ScriptOperand unit, ScriptOperand action, uint16_t result, uint8_t fold, Target filter, Target end);
  // 0xFF: the destination must be given exactly when the sub-code has one (a register
  // sub-code is not checked).
  void Extended(ScriptOperand subCode, ScriptOperand value, std::optional<uint16_t> d);
  void Extended(std::string_view subCodeName, ScriptOperand value, std::optional<uint16_t> d);

  // Bytes as they stand (unused opcodes, malformed code for tests).
  void Bytes(std::span<const uint8_t> bytes);
  void Byte(uint8_t value);

  // The first error met while building, empty when none.
  const std::string& Error() const { return error_; }
  // Resolves the labels; false (with `error`) for a build error or an unbound label.
  bool Finish(std::vector<uint8_t>& code, std::string& error);

 private:
  void Fault(std::string text);
  bool Expect(uint8_t opcode, ScriptLayout layout);
  void Mode(ScriptOperand a, std::optional<ScriptOperand> b);
  void Value(ScriptOperand operand);
  void Offset32(Target target);

  struct Fixup {
    uint32_t at;
    uint32_t label;
  };
  ByteWriter out_;
  std::vector<int64_t> labels_;  // bound offset, or -1
  std::vector<Fixup> fixups_;
  std::string error_;
};

}  // namespace content
