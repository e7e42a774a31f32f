// Reads assembly text line by line into the bytecode builder.
#include "writers/ScriptAssemblyText.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>

#include "writers/ScriptBytecodeWriter.h"

namespace content {

namespace {

// Strips whitespace at both ends, which also removes a '\r' left by CRLF line endings.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The first character must be a letter or '_', and later ones letters, digits, '_' or '.'. So
// 'loop.end' is a valid name, and so is 'r5'.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (const char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
  }
  return true;
}

// Splits the operand list at commas outside quoted texts.
std::vector<std::string_view> SplitOperands(std::string_view s) {
  std::vector<std::string_view> parts;
  // A blank list gives no operands, but a trailing comma gives an empty last part: 'r1,' yields
  // 'r1' and '', and the empty part later fails to parse.
  if (Trim(s).empty()) return parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Inside quotes a backslash skips the next character, so an escaped quote does not end the
    // text.
    if (quoted && s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && s[i] == ',') {
      parts.push_back(Trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(Trim(s.substr(start)));
  return parts;
}

// Where the comment starts (';' or '#' outside a quoted text), or npos.
size_t CommentStart(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // Uses the same quote tracking as SplitOperands, so a ';' or '#' inside a text stays part of
    // it.
    if (quoted && line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && (line[i] == ';' || line[i] == '#')) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Turns one source line at a time into calls on the shared ScriptAssembler. It keeps the label
// table across lines and records the first error together with its line number.
class LineAssembler {
 public:
  explicit LineAssembler(ScriptAssembler& out) : out_(out) {}

  // Assembles one line (without its comment); false with `error_` set.
  bool Line(std::string_view line, int number);
  bool Finish(std::vector<uint8_t>& code, std::string& error);
  const std::string& Error() const { return error_; }

 private:
  bool Fail(std::string text) {
    // Only the first message is kept, so a later builder error cannot hide the original cause.
    if (error_.empty()) error_ = "line " + std::to_string(line_) + ": " + text;
    return false;
  }
  bool Instruction(std::string_view mnemonic, const std::vector<std::string_view>& ops);
  bool Count(const std::vector<std::string_view>& ops, size_t n, std::string_view mnemonic);

  std::optional<uint16_t> Register(std::string_view s);
  std::optional<int64_t> Integer(std::string_view s, int64_t low, int64_t high);
  std::optional<uint32_t> Immediate(std::string_view s);
  std::optional<ScriptOperand> Operand(std::string_view s);
  std::optional<ScriptAssembler::Target> Target(std::string_view s);
  std::optional<std::string> Text(std::string_view s);
  std::optional<uint8_t> Fold(std::string_view s);
  ScriptAssembler::Label LabelNamed(std::string_view name);

  // firstLine records where the label was first mentioned, for reporting a label that is never
  // placed; `placed` catches a second definition.
  struct LabelUse {
    ScriptAssembler::Label label;
    int firstLine = 0;
    bool placed = false;
  };
  ScriptAssembler& out_;
  std::map<std::string, LabelUse, std::less<>> labels_;
  std::string error_;
  int line_ = 0;
};

// Creates the label on its first mention, so a jump can refer to a label defined further down;
// later mentions reuse that same label.
ScriptAssembler::Label LineAssembler::LabelNamed(std::string_view name) {
  auto it = labels_.find(name);
  if (it == labels_.end()) it = labels_.emplace(std::string(name), LabelUse{out_.NewLabel(), line_, false}).first;
  return it->second.label;
}

std::optional<uint16_t> LineAssembler::Register(std::string_view s) {
  // Rejects 'r' alone and any name not starting with r or R.
  if (s.size() < 2 || (s[0] != 'r' && s[0] != 'R')) {
    Fail("expected a register (r0 to r65535), found '" + std::string(s) + "'");
    return std::nullopt;
  }
  uint32_t value = 0;
  for (const char c : s.substr(1)) {
    // The limit is tested after each digit, so 'r70000' fails on its fifth digit.
    if (!std::isdigit(static_cast<unsigned char>(c)) || (value = value * 10 + static_cast<uint32_t>(c - '0')) > 0xFFFF) {
      Fail("expected a register (r0 to r65535), found '" + std::string(s) + "'");
      return std::nullopt;
    }
  }
  return static_cast<uint16_t>(value);
}

std::optional<int64_t> LineAssembler::Integer(std::string_view s, int64_t low, int64_t high) {
  std::string text(s);
  bool negative = false;
  std::string_view digits = text;
  // One sign is allowed before the digits, so '-0x10' gives -16.
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  // A bare '0x' has nothing after the prefix, so it stays base 10 and fails on the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  // Twelve digits cannot overflow; more are refused before any arithmetic.
  bool good = !digits.empty() && digits.size() <= 12;
  int64_t value = 0;
  for (const char c : good ? digits : std::string_view()) {
    // Hex letters are accepted in either case, and any other character makes the parse fail.
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) ? std::tolower(c) - 'a' + 10
                                                                                      : -1;
    if (digit < 0) {
      good = false;
      break;
    }
    value = value * base + digit;
  }
  if (negative) value = -value;
  // The range is checked after the sign is applied, so the bounds apply to the signed value.
  if (!good || value < low || value > high) {
    Fail("expected a number from " + std::to_string(low) + " to " + std::to_string(high) + ", found '" + text + "'");
    return std::nullopt;
  }
  return value;
}

std::optional<uint32_t> LineAssembler::Immediate(std::string_view s) {
  // Any hex prefix forces integer parsing, so '0x1e' is read as hex even though it contains an
  // 'e'.
  const bool hex = s.find("0x") != std::string_view::npos || s.find("0X") != std::string_view::npos;
  if (!hex && s.find_first_of(".eE") != std::string_view::npos) {
    std::string text(s);
    char* end = nullptr;
    errno = 0;
    const float f = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE) {
      Fail("bad float '" + text + "'");
      return std::nullopt;
    }
    // The float's bit pattern becomes the 32-bit immediate; for example, 1.5 gives 0x3FC00000.
    return std::bit_cast<uint32_t>(f);
  }
  // Negative values down to INT32_MIN are allowed and wrap to their two's-complement bits, so -1
  // becomes 0xFFFFFFFF.
  const std::optional<int64_t> v = Integer(s, INT32_MIN, UINT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<ScriptOperand> LineAssembler::Operand(std::string_view s) {
  // Any token starting with r or R is taken as a register, so a malformed one reports a register
  // error rather than a number error.
  if (!s.empty() && (s[0] == 'r' || s[0] == 'R')) {
    const std::optional<uint16_t> r = Register(s);
    if (!r) return std::nullopt;
    return Reg(*r);
  }
  const std::optional<uint32_t> v = Immediate(s);
  if (!v) return std::nullopt;
  return ImmBits(*v);
}

std::optional<ScriptAssembler::Target> LineAssembler::Target(std::string_view s) {
  // Identifiers name labels and numbers give absolute positions. Because 'r5' is an identifier, it
  // is taken as a label here, not a register.
  if (IsIdentifier(s)) return ScriptAssembler::Target(LabelNamed(s));
  const std::optional<int64_t> v = Integer(s, 0, UINT32_MAX);
  if (!v) return std::nullopt;
  return ScriptAssembler::Target::At(static_cast<uint32_t>(*v));
}

std::optional<std::string> LineAssembler::Text(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
    Fail("expected a quoted text");
    return std::nullopt;
  }
  std::string text;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] != '\\') {
      text += s[i];
      continue;
    }
    // A backslash must be followed by a character other than the closing quote, so a text ending
    // in a lone backslash fails.
    if (i + 2 >= s.size()) {
      Fail("text ends inside an escape");
      return std::nullopt;
    }
    const char c = s[++i];
    switch (c) {
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case '0': text += '\0'; break;
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      case 'x': {
        // Both hex digits must come before the closing quote; '\x41' adds 'A'.
        if (i + 3 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
          Fail("\\x needs two hex digits");
          return std::nullopt;
        }
        text += static_cast<char>(std::strtoul(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
        i += 2;
        break;
      }
      default:
        Fail(std::string("unknown escape \\") + c);
        return std::nullopt;
    }
  }
  return text;
}

std::optional<uint8_t> LineAssembler::Fold(std::string_view s) {
  // The four fold names map to 1 through 4; any other fold is given as a number from 0 to 255.
  if (s == "max") return 1;
  if (s == "min") return 2;
  if (s == "avg") return 3;
  if (s == "sum") return 4;
  const std::optional<int64_t> v = Integer(s, 0, 255);
  if (!v) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

// Reports the expected and found operand counts, using the singular 'operand' when exactly one is
// expected.
bool LineAssembler::Count(const std::vector<std::string_view>& ops, size_t n, std::string_view mnemonic) {
  if (ops.size() == n) return true;
  return Fail("'" + std::string(mnemonic) + "' takes " + std::to_string(n) + " operand" + (n == 1 ? "" : "s") +
              ", found " + std::to_string(ops.size()));
}

bool LineAssembler::Line(std::string_view line, int number) {
  line_ = number;
  const size_t comment = CommentStart(line);
  // The comment is cut off before label parsing, so a colon inside a comment is never taken as a
  // label.
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  line = Trim(line);
  // Leading labels: "name:".
  while (true) {
    const size_t colon = line.find(':');
    // A quote before the colon means the colon sits inside a text operand, so label scanning stops
    // there.
    if (colon == std::string_view::npos || line.find('"') < colon) break;
    const std::string_view name = Trim(line.substr(0, colon));
    // An unquoted colon among the operands, as in 'jmp a:b', also ends up here, because 'jmp a' is
    // not an identifier.
    if (!IsIdentifier(name)) return Fail("bad label name '" + std::string(name) + "'");
    // LabelNamed runs first, so a label already used by a forward jump keeps its identity when it
    // is placed.
    LabelNamed(name);
    LabelUse& use = labels_.find(name)->second;
    if (use.placed) return Fail("label '" + std::string(name) + "' placed twice");
    use.placed = true;
    // Several labels may lead one line, as in 'a: b: nop', and each is passed to Bind before the
    // instruction is emitted.
    out_.Bind(use.label);
    line = Trim(line.substr(colon + 1));
  }
  if (line.empty()) return true;
  size_t space = 0;
  while (space < line.size() && !std::isspace(static_cast<unsigned char>(line[space]))) ++space;
  std::string mnemonic(line.substr(0, space));
  // Mnemonics are case-insensitive, while operands keep their case.
  for (char& c : mnemonic) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Instruction(mnemonic, SplitOperands(line.substr(space)));
}

bool LineAssembler::Instruction(std::string_view mnemonic, const std::vector<std::string_view>& ops) {
  // .byte emits each listed value as a raw byte, each checked to the range 0 to 255.
  if (mnemonic == ".byte") {
    if (ops.empty()) return Fail("'.byte' needs at least one value");
    for (const std::string_view op : ops) {
      const std::optional<int64_t> v = Integer(op, 0, 255);
      if (!v) return false;
      out_.Byte(static_cast<uint8_t>(*v));
    }
    return true;
  }
  // Any other mnemonic must be in the opcode table, and its layout decides how many operands it
  // takes and how they are parsed.
  const ScriptOpcodeInfo* info = FindScriptOpcode(mnemonic);
  if (!info) return Fail("unknown instruction '" + std::string(mnemonic) + "'");
  const uint8_t op = info->opcode;
  switch (info->layout) {
    case ScriptLayout::Single:
      if (!Count(ops, 0, mnemonic)) return false;
      out_.Byte(op);
      break;
    case ScriptLayout::ImmediateDest: {
      if (!Count(ops, 2, mnemonic)) return false;
      const auto v = Immediate(ops[0]);
      // Each operand is parsed only if the previous one succeeded, so the reported error concerns
      // the first bad operand.
      const auto d = v ? Register(ops[1]) : std::nullopt;
      if (!d) return false;
      out_.Set(*v, *d);
      break;
    }
    case ScriptLayout::RegisterDest: {
      if (!Count(ops, 2, mnemonic)) return false;
      const auto r = Register(ops[0]);
      const auto d = r ? Register(ops[1]) : std::nullopt;
      if (!d) return false;
      out_.Copy(*r, *d);
      break;
    }
    case ScriptLayout::Jump: {
      if (!Count(ops, 1, mnemonic)) return false;
      const auto t = Target(ops[0]);
      if (!t) return false;
      out_.Jump(*t);
      break;
    }
    case ScriptLayout::RegisterJump: {
      if (!Count(ops, 2, mnemonic)) return false;
      const auto r = Register(ops[0]);
      const auto t = r ? Target(ops[1]) : std::nullopt;
      if (!t) return false;
      // Opcode 0x30 goes to JumpIfNotZero, and every other opcode with this layout goes to
      // JumpIfZero.
      if (op == 0x30) {
        out_.JumpIfNotZero(*r, *t);
      } else {
        out_.JumpIfZero(*r, *t);
      }
      break;
    }
    case ScriptLayout::OperandsABDest: {
      if (!Count(ops, 3, mnemonic)) return false;
      const auto a = Operand(ops[0]);
      const auto b = a ? Operand(ops[1]) : std::nullopt;
      const auto d = b ? Register(ops[2]) : std::nullopt;
      if (!d) return false;
      out_.Binary(op, *a, *b, *d);
      break;
    }
    case ScriptLayout::OperandADest: {
      if (!Count(ops, 2, mnemonic)) return false;
      const auto a = Operand(ops[0]);
      const auto d = a ? Register(ops[1]) : std::nullopt;
      if (!d) return false;
      out_.Unary(op, *a, *d);
      break;
    }
    case ScriptLayout::OperandA: {
      if (!Count(ops, 1, mnemonic)) return false;
      const auto a = Operand(ops[0]);
      if (!a) return false;
      out_.Output(op, *a);
      break;
    }
    case ScriptLayout::Text: {
      if (!Count(ops, 1, mnemonic)) return false;
      const auto text = Text(ops[0]);
      if (!text) return false;
      out_.Text(op, *text);
      break;
    }
    case ScriptLayout::Field: {
      if (!Count(ops, 4, mnemonic)) return false;
      const auto a = Operand(ops[0]);
      // The two middle operands are plain numbers from 0 to 255, not registers or immediates.
      const auto first = a ? Integer(ops[1], 0, 255) : std::nullopt;
      const auto second = first ? Integer(ops[2], 0, 255) : std::nullopt;
      const auto d = second ? Register(ops[3]) : std::nullopt;
      if (!d) return false;
      out_.Field(op, *a, static_cast<uint8_t>(*first), static_cast<uint8_t>(*second), *d);
      break;
    }
    case ScriptLayout::RegisterQueryDest: {
      if (!Count(ops, 3, mnemonic)) return false;
      const auto r = Register(ops[0]);
      const auto q = r ? Integer(ops[1], 0, 255) : std::nullopt;
      const auto d = q ? Register(ops[2]) : std::nullopt;
      if (!d) return false;
      out_.UnitData(op, *r, static_cast<uint8_t>(*q), *d);
      break;
    }
    case ScriptLayout::OperandAQueryDest: {
      if (!Count(ops, 3, mnemonic)) return false;
      const auto a = Operand(ops[0]);
      const auto q = a ? Integer(ops[1], 0, 255) : std::nullopt;
      const auto d = q ? Register(ops[2]) : std::nullopt;
      if (!d) return false;
      out_.ClassData(op, *a, static_cast<uint8_t>(*q), *d);
      break;
    }
    case ScriptLayout::Search: {
      if (!Count(ops, 5, mnemonic)) return false;
      const auto a = Operand(ops[0]);
      const auto r = a ? Register(ops[1]) : std::nullopt;
      const auto fold = r ? Fold(ops[2]) : std::nullopt;
      const auto filter = fold ? Target(ops[3]) : std::nullopt;
      const auto end = filter ? Target(ops[4]) : std::nullopt;
      if (!end) return false;
      out_.Search(op, *a, *r, *fold, *filter, *end);
      break;
    }
    case ScriptLayout::BestMove: {
      if (!Count(ops, 6, mnemonic)) return false;
      const auto a = Operand(ops[0]);
      const auto b = a ? Operand(ops[1]) : std::nullopt;
      const auto r = b ? Register(ops[2]) : std::nullopt;
      const auto fold = r ? Fold(ops[3]) : std::nullopt;
      const auto filter = fold ? Target(ops[4]) : std::nullopt;
      const auto end = filter ? Target(ops[5]) : std::nullopt;
      if (!end) return false;
      out_.BestMove(*a, *b, *r, *fold, *filter, *end);
      break;
    }
    case ScriptLayout::Extended: {
      // Among these layouts, ext is the only one with a variable operand count, since its
      // destination is optional.
      if (ops.size() != 2 && ops.size() != 3) return Fail("'ext' takes a sub-code, a value and maybe a destination");
      std::optional<ScriptOperand> sub;
      // A named sub-code becomes an immediate. An unknown identifier is an error unless it starts
      // with r or R, in which case it is parsed as a register.
      if (const ScriptSubCodeInfo* named = FindScriptSubCode(ops[0])) {
        sub = Imm(named->code);
      } else if (IsIdentifier(ops[0]) && ops[0][0] != 'r' && ops[0][0] != 'R') {
        return Fail("unknown sub-code '" + std::string(ops[0]) + "'");
      } else {
        sub = Operand(ops[0]);
      }
      const auto value = sub ? Operand(ops[1]) : std::nullopt;
      if (!value) return false;
      std::optional<uint16_t> d;
      // Register is tried only when a third operand exists; without one, the destination stays
      // empty.
      if (ops.size() == 3 && !(d = Register(ops[2]))) return false;
      out_.Extended(*sub, *value, d);
      break;
    }
  }
  // The builder may refuse a call as well, and its message is reported with this line's number.
  if (!out_.Error().empty()) return Fail(out_.Error());
  return true;
}

bool LineAssembler::Finish(std::vector<uint8_t>& code, std::string& error) {
  // The map is ordered by name, so among several unplaced labels the first in name order is
  // reported, at the line of its first mention.
  for (const auto& [name, use] : labels_) {
    if (!use.placed) {
      line_ = use.firstLine;
      Fail("label '" + name + "' is never placed");
      error = error_;
      return false;
    }
  }
  // The builder produces the final code only after every label has been placed.
  return out_.Finish(code, error);
}

}  // namespace

bool AssembleScriptText(std::string_view source, std::vector<uint8_t>& code, std::string& error) {
  ScriptAssembler out;
  LineAssembler lines(out);
  int number = 0;
  // Lines are split on '\n' only and numbered from 1. A final newline adds no extra empty line,
  // because the loop ends once the text is used up.
  while (!source.empty()) {
    const size_t newline = source.find('\n');
    const std::string_view line = source.substr(0, newline);
    source = newline == std::string_view::npos ? std::string_view() : source.substr(newline + 1);
    // Assembly stops at the first failing line, and nothing after it is assembled.
    if (!lines.Line(line, ++number)) {
      error = lines.Error();
      return false;
    }
  }
  return lines.Finish(code, error);
}

}  // namespace content
