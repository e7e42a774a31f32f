// Decodes AI bytecode instruction by instruction into assembly text.
#include "writers/ScriptDisassembler.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include "bytes/ByteReader.h"
#include "writers/ScriptBytecodeWriter.h"

namespace content {

namespace {

// One operand as decoded: a register or an immediate.
struct Operand {
  // This has the same shape as ScriptOperand: a u16 register number, or the raw 32 bits of an
  // immediate.
  bool immediate = false;
  uint32_t value = 0;
};

// Instruction is one decoded instruction, or one raw byte when info is null; only the fields its
// layout reads are filled.
struct Instruction {
  uint32_t offset = 0;
  uint32_t length = 0;
  const ScriptOpcodeInfo* info = nullptr;  // null: raw bytes
  Operand a, b;
  uint16_t r = 0;   // register operand, result register
  uint16_t d = 0;
  // Only the Extended layout clears this flag; the text output consults it only for that layout.
  bool hasDestination = true;
  bool unusualMode = false;  // mode bits beyond those the layout uses: shown as bytes
  uint8_t byte1 = 0, byte2 = 0;  // query code, field shifts, fold mode
  uint32_t target1 = 0, target2 = 0;
  std::string_view text;
};

// Decodes the instruction at `at`; false when the bytes there form no whole instruction
// (the caller then shows the opcode byte as a byte).
bool Decode(std::span<const uint8_t> code, uint32_t at, Instruction& in) {
  // Reads are not checked one by one. The single Ok() test after the switch decides whether the
  // instruction fitted inside the code.
  ByteReader dec(code);
  dec.Seek(at);
  // An operand chosen by a mode bit: a u32 immediate or a u16 register.
  auto value = [&](bool immediate) { return immediate ? Operand{true, dec.U32()} : Operand{false, dec.U16()}; };
  in = Instruction{};
  in.offset = at;
  // A byte with no table row ends decoding here with false.
  in.info = FindScriptOpcode(dec.U8());
  if (!in.info) return false;
  uint8_t mode = 0;
  // The `allowed` argument holds the mode bits the layout uses. For example, OperandADest allows
  // only 2, so a mode byte of 1 or 3 flags the instruction, and the caller then prints all its
  // bytes raw.
  auto readMode = [&](uint8_t allowed) {
    mode = dec.U8();
    if (mode & ~allowed) in.unusualMode = true;
  };
  switch (in.info->layout) {
    case ScriptLayout::Single:
      break;
    case ScriptLayout::ImmediateDest:
      in.a = {true, dec.U32()};
      in.d = dec.U16();
      break;
    case ScriptLayout::RegisterDest:
      in.r = dec.U16();
      in.d = dec.U16();
      break;
    case ScriptLayout::Jump:
      in.target1 = dec.U32();
      break;
    case ScriptLayout::RegisterJump:
      in.r = dec.U16();
      in.target1 = dec.U32();
      break;
    case ScriptLayout::OperandsABDest:
      readMode(3);
      in.a = value(mode & 2);
      in.b = value(mode & 1);
      in.d = dec.U16();
      break;
    case ScriptLayout::OperandADest:
      readMode(2);
      in.a = value(mode & 2);
      in.d = dec.U16();
      break;
    case ScriptLayout::OperandA:
      readMode(2);
      in.a = value(mode & 2);
      break;
    case ScriptLayout::Text: {
      // The text view points into `code`, so an Instruction must not outlive the buffer it was
      // decoded from.
      const std::span<const uint8_t> text = dec.Take(dec.U16());
      in.text = std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
      break;
    }
    case ScriptLayout::Field:
      readMode(2);
      in.a = value(mode & 2);
      in.byte1 = dec.U8();
      in.byte2 = dec.U8();
      in.d = dec.U16();
      break;
    case ScriptLayout::RegisterQueryDest:
      in.r = dec.U16();
      in.byte1 = dec.U8();
      in.d = dec.U16();
      break;
    case ScriptLayout::OperandAQueryDest:
      readMode(2);
      in.a = value(mode & 2);
      in.byte1 = dec.U8();
      in.d = dec.U16();
      break;
    case ScriptLayout::Search:
    case ScriptLayout::BestMove: {
      const bool withAction = in.info->layout == ScriptLayout::BestMove;
      readMode(withAction ? 3 : 2);
      in.a = value(mode & 2);
      if (withAction) in.b = value(mode & 1);
      in.r = dec.U16();
      in.byte1 = dec.U8();
      in.target1 = dec.U32();
      in.target2 = dec.U32();
      break;
    }
    case ScriptLayout::Extended:
      readMode(3);
      in.a = value(mode & 2);
      in.b = value(mode & 1);
      // A sub-code from a register is taken to carry a destination.
      in.hasDestination = !in.a.immediate || ScriptSubCodeHasDestination(static_cast<int32_t>(in.a.value));
      if (in.hasDestination) in.d = dec.U16();
      break;
  }
  if (!dec.Ok()) return false;
  // The length is the number of bytes consumed. For example, add with mode 1 gives 1+1+2+4+2 = 10.
  in.length = static_cast<uint32_t>(dec.Position()) - at;
  return true;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// A float immediate that reads back to the same bits, else its bits in hex (infinities,
// NaNs and subnormals, which decimal conversion reports as out of range).
std::string FloatText(uint32_t bits) {
  // This covers the float immediates that are infinite, NaN or subnormal; they are printed as hex
  // bits instead of decimals.
  const float f = std::bit_cast<float>(bits);
  if (!std::isfinite(f) || std::fpclassify(f) == FP_SUBNORMAL) return Hex(bits);
  char text[48];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
  std::string s = text;
  // The suffix keeps the text a float in the assembly syntax, which needs a point or an exponent:
  // "2" becomes "2.0" and "-0" becomes "-0.0".
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  // Parsing the text back and comparing bits makes sure the printed number reproduces the exact
  // immediate; any difference falls back to hex.
  if (std::bit_cast<uint32_t>(std::strtof(s.c_str(), nullptr)) != bits) return Hex(bits);
  return s;
}

std::string OperandText(Operand o, ScriptOperandKind kind) {
  // Integer immediates print as signed, so bits 0xFFFFFFFF show as -1.
  if (!o.immediate) return "r" + std::to_string(o.value);
  if (kind == ScriptOperandKind::Float) return FloatText(o.value);
  return std::to_string(static_cast<int32_t>(o.value));
}

std::string Register(uint16_t r) { return "r" + std::to_string(r); }

// Any byte below 0x20 or at 0x7F and above becomes \xHH. For example, a zero byte prints as \x00,
// and byte 0xE9 prints as \xE9.
std::string QuotedText(std::string_view text) {
  std::string s = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      case '\\': s += "\\\\"; break;
      case '"': s += "\\\""; break;
      default:
        if (u < 0x20 || u >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          s += hex;
        } else {
          s += c;
        }
    }
  }
  return s + "\"";
}

// The codes 1 to 4 match ScriptFold. Any other value prints as a decimal number, which the text
// syntax accepts as a fold.
std::string FoldText(uint8_t fold) {
  switch (fold) {
    case 1: return "max";
    case 2: return "min";
    case 3: return "avg";
    case 4: return "sum";
    default: return std::to_string(fold);
  }
}

}  // namespace

std::string DisassembleScript(std::span<const uint8_t> code) {
  // Only the first 4 GiB are decoded, so every offset fits in uint32_t.
  if (code.size() > UINT32_MAX) code = code.first(UINT32_MAX);
  const uint32_t end = static_cast<uint32_t>(code.size());

  // First pass: where instructions start and what they jump to.
  std::vector<Instruction> instructions;
  std::set<uint32_t> starts;
  std::set<uint32_t> targets;
  for (uint32_t at = 0; at < end;) {
    Instruction in;
    // A failed decode becomes a single raw byte, and decoding resumes at the very next byte.
    if (!Decode(code, at, in)) {
      in = Instruction{};
      in.offset = at;
      in.length = 1;
    }
    starts.insert(at);
    // An instruction with unusual mode bits keeps its decoded length, so all of its bytes, not
    // only the opcode, are printed raw.
    if (in.unusualMode) in.info = nullptr;
    const ScriptLayout layout = in.info ? in.info->layout : ScriptLayout::Single;
    // Targets come only from recognised instructions; bytes shown raw contribute none.
    if (layout == ScriptLayout::Jump || layout == ScriptLayout::RegisterJump) targets.insert(in.target1);
    if (layout == ScriptLayout::Search || layout == ScriptLayout::BestMove) {
      targets.insert(in.target1);
      targets.insert(in.target2);
    }
    instructions.push_back(in);
    at += in.length;
  }
  // Adding the end offset lets a jump or block end that points just past the last byte still get a
  // label, printed after the loop.
  starts.insert(end);
  // A target gets a label only if it lands on an instruction start. A target inside an instruction
  // or beyond the end prints as a raw decimal offset.
  auto labelled = [&](uint32_t t) { return targets.count(t) && starts.count(t); };
  auto target = [&](uint32_t t) { return labelled(t) ? "L" + std::to_string(t) : std::to_string(t); };

  std::string out;
  std::string pendingBytes;
  // Runs of raw bytes are gathered into one .byte line. They are flushed before each label and
  // instruction, so the output keeps the byte order.
  auto flushBytes = [&] {
    if (!pendingBytes.empty()) out += "    .byte " + pendingBytes + "\n";
    pendingBytes.clear();
  };
  for (const Instruction& in : instructions) {
    if (labelled(in.offset)) {
      flushBytes();
      out += "L" + std::to_string(in.offset) + ":\n";
    }
    if (!in.info) {
      for (uint32_t i = 0; i < in.length; ++i) {
        if (!pendingBytes.empty()) pendingBytes += ", ";
        pendingBytes += Hex(code[in.offset + i]);
      }
      continue;
    }
    flushBytes();
    const ScriptOperandKind kind = in.info->operands;
    std::string line = "    " + std::string(in.info->name);
    std::string ops;
    switch (in.info->layout) {
      case ScriptLayout::Single:
        break;
      case ScriptLayout::ImmediateDest:
        ops = OperandText(in.a, kind) + ", " + Register(in.d);
        break;
      case ScriptLayout::RegisterDest:
        ops = Register(in.r) + ", " + Register(in.d);
        break;
      case ScriptLayout::Jump:
        ops = target(in.target1);
        break;
      case ScriptLayout::RegisterJump:
        ops = Register(in.r) + ", " + target(in.target1);
        break;
      case ScriptLayout::OperandsABDest:
        ops = OperandText(in.a, kind) + ", " + OperandText(in.b, kind) + ", " + Register(in.d);
        break;
      case ScriptLayout::OperandADest:
        ops = OperandText(in.a, kind) + ", " + Register(in.d);
        break;
      case ScriptLayout::OperandA:
        ops = OperandText(in.a, kind);
        break;
      case ScriptLayout::Text:
        ops = QuotedText(in.text);
        break;
      case ScriptLayout::Field:
        ops = OperandText(in.a, kind) + ", " + std::to_string(in.byte1) + ", " + std::to_string(in.byte2) + ", " +
              Register(in.d);
        break;
      case ScriptLayout::RegisterQueryDest:
        ops = Register(in.r) + ", " + std::to_string(in.byte1) + ", " + Register(in.d);
        break;
      case ScriptLayout::OperandAQueryDest:
        ops = OperandText(in.a, kind) + ", " + std::to_string(in.byte1) + ", " + Register(in.d);
        break;
      case ScriptLayout::Search:
        ops = OperandText(in.a, kind) + ", " + Register(in.r) + ", " + FoldText(in.byte1) + ", " +
              target(in.target1) + ", " + target(in.target2);
        break;
      case ScriptLayout::BestMove:
        // Unlike Search, the BestMove fold byte prints as a plain number rather than a name.
        ops = OperandText(in.a, kind) + ", " + OperandText(in.b, kind) + ", " + Register(in.r) + ", " +
              std::to_string(in.byte1) + ", " + target(in.target1) + ", " + target(in.target2);
        break;
      case ScriptLayout::Extended: {
        // The sub-code shows by name only when it is immediate and has a table row; otherwise it
        // shows as a number or register.
        const ScriptSubCodeInfo* sub = in.a.immediate ? FindScriptSubCode(static_cast<int32_t>(in.a.value)) : nullptr;
        ops = sub ? std::string(sub->name) : OperandText(in.a, kind);
        ops += ", " + OperandText(in.b, kind);
        if (in.hasDestination) ops += ", " + Register(in.d);
        break;
      }
    }
    if (!ops.empty()) line += " " + ops;
    out += line + "\n";
  }
  flushBytes();
  // This label exists only when some target equals the code size, for example a search block whose
  // end is the last byte.
  if (labelled(end)) out += "L" + std::to_string(end) + ":\n";
  return out;
}

}  // namespace content
