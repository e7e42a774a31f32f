// The opcode and sub-code tables of the AI bytecode, and the builder that writes it.
#include "writers/ScriptBytecodeWriter.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace content {

namespace {

using L = ScriptLayout;
// One-letter aliases keep the table rows short. The kind only decides how the disassembler prints
// an immediate: Float through FloatText, Int as a signed decimal.
constexpr ScriptOperandKind I = ScriptOperandKind::Int;
constexpr ScriptOperandKind F = ScriptOperandKind::Float;

// Each row ties an opcode byte to its mnemonic, operand layout and immediate kind, in ascending
// opcode order. Lookups scan linearly and take the first match, so a repeated byte or name would
// hide the later row. A byte with no row, such as 0x26, makes FindScriptOpcode return null, and
// the decoder then shows it as a raw byte.
constexpr ScriptOpcodeInfo kOpcodes[] = {
    {0x20, "classvalue", L::RegisterQueryDest, I},
    {0x21, "classfloat", L::RegisterQueryDest, I},
    {0x22, "query", L::RegisterQueryDest, I},
    {0x23, "query2", L::RegisterQueryDest, I},
    {0x24, "typevalue", L::OperandAQueryDest, I},
    {0x25, "typefloat", L::OperandAQueryDest, I},
    {0x30, "jnz", L::RegisterJump, I},
    {0x31, "jz", L::RegisterJump, I},
    {0x32, "jump", L::Jump, I},
    {0x38, "set", L::ImmediateDest, I},
    {0x39, "copy", L::RegisterDest, I},
    {0x40, "add", L::OperandsABDest, I},
    {0x41, "sub", L::OperandsABDest, I},
    {0x42, "mul", L::OperandsABDest, I},
    {0x43, "div", L::OperandsABDest, I},
    {0x44, "rem", L::OperandsABDest, I},
    {0x45, "shl", L::OperandsABDest, I},
    {0x46, "sar", L::OperandsABDest, I},
    {0x47, "max", L::OperandsABDest, I},
    {0x48, "min", L::OperandsABDest, I},
    {0x50, "fadd", L::OperandsABDest, F},
    {0x51, "fsub", L::OperandsABDest, F},
    {0x52, "fmul", L::OperandsABDest, F},
    {0x53, "fdiv", L::OperandsABDest, F},
    {0x54, "fmax", L::OperandsABDest, F},
    {0x55, "fmin", L::OperandsABDest, F},
    {0x56, "fpow", L::OperandsABDest, F},
    {0x59, "ftoi", L::OperandADest, F},
    {0x5A, "itof", L::OperandADest, I},
    {0x5B, "dirtoangle", L::OperandADest, I},
    {0x5C, "angletodir", L::OperandADest, F},
    {0x60, "xor", L::OperandsABDest, I},
    {0x61, "or", L::OperandsABDest, I},
    {0x62, "and", L::OperandsABDest, I},
    {0x63, "not", L::OperandADest, I},
    {0x64, "insert", L::Field, I},
    {0x65, "extract", L::Field, I},
    {0x70, "eq", L::OperandsABDest, I},
    {0x71, "lt", L::OperandsABDest, I},
    {0x72, "le", L::OperandsABDest, I},
    {0x73, "gt", L::OperandsABDest, I},
    {0x74, "ge", L::OperandsABDest, I},
    {0x75, "ne", L::OperandsABDest, I},
    {0x80, "feq", L::OperandsABDest, F},
    {0x81, "flt", L::OperandsABDest, F},
    {0x82, "fle", L::OperandsABDest, F},
    {0x83, "fgt", L::OperandsABDest, F},
    {0x84, "fge", L::OperandsABDest, F},
    {0x85, "fne", L::OperandsABDest, F},
    {0xC0, "dist", L::OperandsABDest, I},
    {0xC1, "distpos", L::OperandsABDest, I},
    {0xC2, "distxy", L::OperandsABDest, I},
    {0xC3, "distxypos", L::OperandsABDest, I},
    {0xC4, "distz", L::OperandsABDest, I},
    {0xC5, "distzpos", L::OperandsABDest, I},
    {0xC8, "isqrt", L::OperandADest, I},
    {0xC9, "sqrt", L::OperandADest, F},
    {0xCA, "sin", L::OperandADest, F},
    {0xCB, "cos", L::OperandADest, F},
    {0xCC, "tan", L::OperandADest, F},
    {0xCD, "log", L::OperandADest, F},
    {0xCE, "iabs", L::OperandADest, I},
    {0xCF, "abs", L::OperandADest, F},
    {0xD0, "asin", L::OperandADest, F},
    {0xD1, "acos", L::OperandADest, F},
    {0xD2, "atan2", L::OperandsABDest, F},
    {0xD8, "printi", L::OperandA, I},
    {0xD9, "printf", L::OperandA, F},
    {0xDA, "print", L::Text, I},
    {0xDB, "sayi", L::OperandA, I},
    {0xDC, "sayf", L::OperandA, F},
    {0xDD, "say", L::Text, I},
    {0xDE, "starttext", L::Text, I},
    {0xDF, "sayconfig", L::Text, I},
    {0xE1, "fold", L::Search, I},
    {0xE2, "bestunit", L::Search, I},
    {0xE3, "bestmove", L::BestMove, I},
    {0xE4, "ffold", L::Search, I},
    {0xE8, "configi", L::Text, I},
    {0xE9, "configf", L::Text, I},
    {0xFF, "ext", L::Extended, I},
};

// D marks a sub-code that carries a u16 destination register and N one that does not. The
// assembler checks this flag, and the decoder uses it to decide whether to read the trailing u16.
// Changing a flag therefore changes how existing bytecode splits into instructions.
constexpr bool D = true;
constexpr bool N = false;

// The rows are in ascending code order. A code missing from this table is still accepted
// everywhere; it is only unnamed and is taken to have a destination.
constexpr ScriptSubCodeInfo kSubCodes[] = {
    {0, "nothing", D},
    {64, "end", N},
    {72, "set_ap", D},
    {73, "set_script3", D},
    {74, "set_script2", D},
    {75, "set_script1", D},
    {76, "set_objective", D},
    {77, "set_objparams", D},
    {78, "set_objparams_x", D},
    {79, "set_objparams_y", D},
    {80, "set_objparams_layer", D},
    {81, "set_other_ap", N},
    {82, "set_other_objective", N},
    {83, "set_other_objparams", N},
    {84, "push_objective", D},
    {85, "pop_objective", D},
    {86, "push_other_objective", D},
    {87, "pop_other_objective", D},
    {88, "clear_objectives", D},
    {89, "clear_other_objectives", D},
    {90, "clear_hit", D},
    {96, "set_cust1", D},
    {97, "set_cust2", D},
    {98, "set_cust3", D},
    {99, "set_cust4", D},
    {100, "set_cust5", D},
    {101, "set_cust6", D},
    {102, "set_cust7", D},
    {104, "cycles", D},
    {105, "random", D},
    {112, "can_act_at", D},
    {113, "unit_in_reach_at", D},
    {114, "unit_at", D},
    {115, "in_view_cone", D},
    {116, "direction_to", D},
    {117, "placement_mask", D},
    {118, "has_free_cell", D},
    {119, "tile_kind", D},
    {120, "ground_tile", D},
    {122, "zero", D},
    {123, "map_width", D},
    {124, "map_height", D},
    {125, "layer_count", D},
    {126, "layer_height", D},
    {127, "layer_above_ground", D},
    {128, "height_layer", D},
    {129, "is_inside", D},
    {136, "header11_ticks", D},
    {137, "marking_ticks", D},
    {138, "type_table_value", D},
    {139, "tick", D},
    {140, "ticks_to_seconds", D},
    {141, "seconds_to_ticks", D},
    {144, "show_unit", N},
    {145, "show_unit_alt", N},
    {146, "jump_view", N},
    {147, "set_view_rate", N},
    {148, "global_value", D},
    {256, "notify_all", N},
    {257, "end_game", N},
    {258, "remove_players", D},
    {259, "alliance_groups", D},
    {260, "in_game_mask", D},
    {261, "player_mask", D},
    {262, "joined_mask", D},
    {263, "roster_mask", D},
    {264, "set_roster_mask", N},
    {266, "present_tick", D},
    {267, "present_speed", D},
    {268, "set_present_speed", D},
    {269, "time_rate", D},
    {270, "update_clock", D},
    {272, "extra_updaters", D},
    {273, "extra_tick", D},
    {274, "extra_jump", D},
    {275, "extra_speed", D},
    {276, "set_extra_speed", D},
    {280, "view_tick", D},
    {281, "view_rate_class", D},
    {282, "timeline_start", D},
    {283, "timeline_period", D},
    {284, "header10_ticks", D},
    {285, "horizon_ticks", D},
    {286, "energy_max", D},
    {287, "energy", D},
    {288, "set_energy", D},
    {289, "energy_spent", D},
    {290, "environment", D},
    {296, "take_version", D},
    {297, "get_var", D},
    {298, "set_var", D},
    {299, "set_global_value", N},
    {300, "lock_commands", D},
    {301, "unlock_commands", D},
    {302, "set_s8", D},
    {303, "set_s1", D},
    {304, "set_s2", D},
    {305, "set_s5", D},
    {306, "set_s6", D},
    {307, "set_s7", D},
    {308, "set_s3", D},
    {309, "set_s4", D},
    {310, "set_s14", D},
    {311, "set_s15", D},
    {312, "set_s16", D},
    {313, "set_s13", D},
    {314, "set_s9", D},
    {315, "set_s10", D},
    {316, "set_s11", D},
    {317, "set_s12", D},
    {320, "set_owner", D},
    {321, "set_ally_mask", D},
    {322, "set_vision_mask", D},
    {323, "set_player_g", D},
    {324, "command_unit", N},
    {325, "command_unit_alt", N},
    {328, "commit_globals", D},
    {336, "write_logs", N},
    {337, "autosave", N},
    {344, "is_replay", D},
};

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const ScriptOpcodeInfo> ScriptOpcodeList() { return kOpcodes; }

// This is a linear scan over the table. It returns null for a byte without a row, which Decode
// treats as "no instruction here".
const ScriptOpcodeInfo* FindScriptOpcode(uint8_t opcode) {
  for (const ScriptOpcodeInfo& info : kOpcodes) {
    if (info.opcode == opcode) return &info;
  }
  return nullptr;
}

// The match is exact and case-sensitive against the table mnemonic.
const ScriptOpcodeInfo* FindScriptOpcode(std::string_view name) {
  for (const ScriptOpcodeInfo& info : kOpcodes) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

std::span<const ScriptSubCodeInfo> ScriptSubCodeList() { return kSubCodes; }

const ScriptSubCodeInfo* FindScriptSubCode(int32_t code) {
  for (const ScriptSubCodeInfo& info : kSubCodes) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

const ScriptSubCodeInfo* FindScriptSubCode(std::string_view name) {
  for (const ScriptSubCodeInfo& info : kSubCodes) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

// Codes without a row default to true. For example, code 5 is not in the table and yields true,
// while 64 ("end") is in the table as N and yields false.
bool ScriptSubCodeHasDestination(int32_t code) {
  const ScriptSubCodeInfo* info = FindScriptSubCode(code);
  return info ? info->hasDestination : true;
}

// Label ids are indices into labels_, handed out densely as 0, 1, 2 and so on. The -1 marks a
// label that is not bound yet.
ScriptAssembler::Label ScriptAssembler::NewLabel() {
  labels_.push_back(-1);
  return Label{static_cast<uint32_t>(labels_.size() - 1)};
}

// A default Label{} (id UINT32_MAX) or an id from another assembler faults here. The bound offset
// is the current output size, so the label names whatever is written next.
void ScriptAssembler::Bind(Label label) {
  if (label.id >= labels_.size()) return Fault("unknown label");
  if (labels_[label.id] >= 0) return Fault("label bound twice");
  labels_[label.id] = Offset();
}

// Only the first message is kept. Later calls still run, but the methods that fault return before
// writing, and Finish reports just this text.
void ScriptAssembler::Fault(std::string text) {
  if (error_.empty()) error_ = std::move(text);
}

// This guards the generic writers against an opcode whose table layout differs from the bytes they
// emit; on a mismatch nothing is written. For example, Binary(0x59, ...) faults because 0x59 is
// OperandADest.
bool ScriptAssembler::Expect(uint8_t opcode, ScriptLayout layout) {
  const ScriptOpcodeInfo* info = FindScriptOpcode(opcode);
  if (info && info->layout == layout) return true;
  char text[64];
  std::snprintf(text, sizeof text, "opcode 0x%02X does not have this operand layout", opcode);
  Fault(text);
  return false;
}

// Bit 1 (value 2) marks A as immediate and bit 0 (value 1) marks B. For add r12, 1, r12, A is a
// register and B an immediate, so the mode is 1. Without a B, bit 0 stays clear, which is exactly
// what the decoder's readMode(2) accepts.
void ScriptAssembler::Mode(ScriptOperand a, std::optional<ScriptOperand> b) {
  uint8_t mode = a.immediate ? 2 : 0;
  if (b && b->immediate) mode |= 1;
  out_.U8(mode);
}

// An immediate takes four bytes and a register two, so an instruction's length depends on its mode
// byte. A register number above 0xFFFF faults and writes nothing for this operand.
void ScriptAssembler::Value(ScriptOperand operand) {
  if (operand.immediate) {
    out_.U32(operand.value);
  } else if (operand.value > 0xFFFF) {
    Fault("register number above 65535");
  } else {
    out_.U16(static_cast<uint16_t>(operand.value));
  }
}

// A raw offset is written as given. A label writes a zero placeholder and records a fixup at the
// current offset, so the label may be bound before or after this use; Finish patches it either
// way.
void ScriptAssembler::Offset32(Target target) {
  if (!target.isLabel) {
    out_.U32(target.value);
    return;
  }
  if (target.value >= labels_.size()) return Fault("unknown label");
  fixups_.push_back({Offset(), target.value});
  out_.U32(0);
}

// These fixed-opcode writers skip Expect, since the opcode and layout cannot disagree.
void ScriptAssembler::Set(uint32_t value, uint16_t d) {
  out_.U8(0x38).U32(value).U16(d);
}

void ScriptAssembler::Copy(uint16_t r, uint16_t d) { out_.U8(0x39).U16(r).U16(d); }

void ScriptAssembler::Jump(Target target) {
  out_.U8(0x32);
  Offset32(target);
}

void ScriptAssembler::JumpIfNotZero(uint16_t r, Target target) {
  out_.U8(0x30).U16(r);
  Offset32(target);
}

void ScriptAssembler::JumpIfZero(uint16_t r, Target target) {
  out_.U8(0x31).U16(r);
  Offset32(target);
}

// The bytes are opcode, mode, A, B, d. With both operands as registers that is 1+1+2+2+2 = 8
// bytes; with B immediate it is 10.
void ScriptAssembler::Binary(uint8_t opcode, ScriptOperand a, ScriptOperand b, uint16_t d) {
  if (!Expect(opcode, L::OperandsABDest)) return;
  out_.U8(opcode);
  Mode(a, b);
  Value(a);
  Value(b);
  out_.U16(d);
}

void ScriptAssembler::Unary(uint8_t opcode, ScriptOperand a, uint16_t d) {
  if (!Expect(opcode, L::OperandADest)) return;
  out_.U8(opcode);
  Mode(a, std::nullopt);
  Value(a);
  out_.U16(d);
}

void ScriptAssembler::Output(uint8_t opcode, ScriptOperand a) {
  if (!Expect(opcode, L::OperandA)) return;
  out_.U8(opcode);
  Mode(a, std::nullopt);
  Value(a);
}

// The u16 length prefix of the Text layout caps the text at 65535 bytes. Longer text faults before
// any byte is written.
void ScriptAssembler::Text(uint8_t opcode, std::string_view text) {
  if (!Expect(opcode, L::Text)) return;
  if (text.size() > 0xFFFF) return Fault("inline text longer than 65535 bytes");
  out_.U8(opcode).Text16(text);
}

// The two bytes are stored as passed; InsertBits and ExtractBits derive them from a bit position
// and width.
void ScriptAssembler::Field(uint8_t opcode, ScriptOperand a, uint8_t first, uint8_t second, uint16_t d) {
  if (!Expect(opcode, L::Field)) return;
  out_.U8(opcode);
  Mode(a, std::nullopt);
  Value(a);
  out_.U8(first).U8(second).U16(d);
}

// The check runs in int, so position plus width cannot wrap around in uint8_t. For a field at
// position 4 with width 8, first = 32-4-8 = 20 and second = 32-8 = 24. A full word (position 0,
// width 32) gives 0 and 0.
void ScriptAssembler::InsertBits(ScriptOperand a, uint8_t position, uint8_t width, uint16_t d) {
  if (width < 1 || position + width > 32) return Fault("bit field outside 32 bits");
  Field(0x64, a, static_cast<uint8_t>(32 - position - width), static_cast<uint8_t>(32 - width), d);
}

void ScriptAssembler::ExtractBits(ScriptOperand a, uint8_t position, uint8_t width, uint16_t d) {
  if (width < 1 || position + width > 32) return Fault("bit field outside 32 bits");
  Field(0x65, a, static_cast<uint8_t>(32 - position - width), static_cast<uint8_t>(32 - width), d);
}

// The object operand here is always a u16 register with no mode byte, unlike ClassData.
void ScriptAssembler::UnitData(uint8_t opcode, uint16_t r, uint8_t query, uint16_t d) {
  if (!Expect(opcode, L::RegisterQueryDest)) return;
  out_.U8(opcode).U16(r).U8(query).U16(d);
}

void ScriptAssembler::ClassData(uint8_t opcode, ScriptOperand a, uint8_t query, uint16_t d) {
  if (!Expect(opcode, L::OperandAQueryDest)) return;
  out_.U8(opcode);
  Mode(a, std::nullopt);
  Value(a);
  out_.U8(query).U16(d);
}

// The block offsets go through Offset32, so filter and end may be labels bound later, once the
// value and filter blocks have been written.
void ScriptAssembler::Search(uint8_t opcode, ScriptOperand unit, uint16_t result, uint8_t fold, Target filter,
                             Target end) {
  if (!Expect(opcode, L::Search)) return;
  out_.U8(opcode);
  Mode(unit, std::nullopt);
  Value(unit);
  out_.U16(result).U8(fold);
  Offset32(filter);
  Offset32(end);
}

// There is no Expect call because the opcode is fixed at 0xE3. The action operand takes the B slot
// and mode bit 0.
void ScriptAssembler::BestMove(ScriptOperand unit, ScriptOperand action, uint16_t result, uint8_t fold,
                               Target filter, Target end) {
  out_.U8(0xE3);
  Mode(unit, action);
  Value(unit);
  Value(action);
  out_.U16(result).U8(fold);
  Offset32(filter);
  Offset32(end);
}

// The destination check runs only for an immediate sub-code; a register sub-code is written as
// given. For example, "end" with a destination faults, and "get_var" without one faults.
void ScriptAssembler::Extended(ScriptOperand subCode, ScriptOperand value, std::optional<uint16_t> d) {
  if (subCode.immediate && ScriptSubCodeHasDestination(static_cast<int32_t>(subCode.value)) != d.has_value()) {
    return Fault(d ? "this sub-code takes no destination" : "this sub-code needs a destination");
  }
  out_.U8(0xFF);
  Mode(subCode, value);
  Value(subCode);
  Value(value);
  if (d) out_.U16(*d);
}

// Imm() makes the sub-code immediate, so the destination check in the other overload always
// applies to named sub-codes.
void ScriptAssembler::Extended(std::string_view subCodeName, ScriptOperand value, std::optional<uint16_t> d) {
  const ScriptSubCodeInfo* info = FindScriptSubCode(subCodeName);
  if (!info) return Fault("unknown sub-code " + std::string(subCodeName));
  Extended(Imm(info->code), value, d);
}

// Raw bytes advance Offset() like any instruction, so labels bound afterwards still point where
// expected.
void ScriptAssembler::Bytes(std::span<const uint8_t> bytes) { out_.Raw(bytes); }

void ScriptAssembler::Byte(uint8_t value) { out_.U8(value); }

// Errors are checked in order: the first build error, then the size, then each fixup.
bool ScriptAssembler::Finish(std::vector<uint8_t>& code, std::string& error) {
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  // Offset() truncates the size to 32 bits, so a mismatch with Size() also catches output beyond 4
  // GiB.
  if (Offset() != out_.Size() || out_.Size() > UINT32_MAX) {
    error = "script longer than 4 GiB";
    return false;
  }
  code = out_.Bytes();
  for (const Fixup& f : fixups_) {
    // If this check fails, `code` already holds the bytes with unpatched zero placeholders.
    if (labels_[f.label] < 0) {
      error = "label used but never placed";
      return false;
    }
    // The target is stored low byte first at the placeholder's offset. For example, a label bound
    // at 0x1234 becomes 34 12 00 00.
    const uint32_t target = static_cast<uint32_t>(labels_[f.label]);
    for (int i = 0; i < 4; ++i) code[f.at + static_cast<uint32_t>(i)] = static_cast<uint8_t>(target >> (8 * i));
  }
  return true;
}

}  // namespace content
