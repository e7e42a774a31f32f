// The handlers of the AI bytecode and the opcode table that dispatches to them.
//
// Index: arithmetic helpers; moves and jumps; integer, float and bit arithmetic;
// conversions and angles; comparisons; math functions; text and configuration; unit and
// class data and distances (through the world); searches; the extended instruction; the
// table.
//
// Integer arithmetic wraps in unsigned 32 bits; INT_MIN / -1 gives INT_MIN with remainder
// 0; shift counts are taken modulo 32; a float converted to int32 that is NaN or out of
// range gives INT_MIN. Handlers return their cost, 0 to stop, or a negative error code.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/ScriptMachine.h"

namespace sim {

namespace {

constexpr uint8_t kImmediateA = 2;
constexpr uint8_t kImmediateB = 1;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kFloatTrue = 1.0f;
constexpr float kFloatFalse = 0.0f;

int32_t AsInt(uint32_t v) { return static_cast<int32_t>(v); }
float AsFloat(uint32_t v) { return std::bit_cast<float>(v); }

// Truncation toward zero; NaN and values outside int32 give INT_MIN.
int32_t SaturatedInt(double v) {
  if (v >= -2147483648.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  return INT32_MIN;
}

// Reads operand A and B of the common layout (m, A, B).
struct TwoOperands {
  uint32_t a;
  uint32_t b;
};
// The longest form of (m, A, B): the mode byte and two immediates.
constexpr uint32_t kLongestAB = 9;
// Operands A and B from bytes known to hold the longest form; `length` receives the bytes used.
inline TwoOperands DecodeAB(const ScriptMachine& m, const uint8_t* p, uint32_t& length) {
  const uint8_t mode = p[0];
  uint32_t at = 1;
  uint32_t a, b;
  if (mode & kImmediateA) {
    a = ScriptMachine::U32At(p + at);
    at += 4;
  } else {
    a = m.Registers().Bits(ScriptMachine::U16At(p + at));
    at += 2;
  }
  if (mode & kImmediateB) {
    b = ScriptMachine::U32At(p + at);
    at += 4;
  } else {
    b = m.Registers().Bits(ScriptMachine::U16At(p + at));
    at += 2;
  }
  length = at;
  return {a, b};
}
// Near the code end: every read checked (bytes past the end read as zero). Kept out of
// line so that the handlers' common path stays small.
[[gnu::noinline]] TwoOperands ReadABChecked(ScriptMachine& m, uint32_t& ip) {
  const uint8_t mode = m.ReadU8(ip);
  const uint32_t a = m.ReadOperand(mode, kImmediateA, ip);
  const uint32_t b = m.ReadOperand(mode, kImmediateB, ip);
  return {a, b};
}
inline TwoOperands ReadAB(ScriptMachine& m, uint32_t& ip) {
  if (const uint8_t* p = m.Fixed(ip, kLongestAB)) {
    uint32_t length;
    const TwoOperands ab = DecodeAB(m, p, length);
    ip += length;
    return ab;
  }
  return ReadABChecked(m, ip);
}
// The common layout with a destination register: (m, A, B, D).
struct ThreeOperands {
  uint32_t a;
  uint32_t b;
  uint16_t d;
};
[[gnu::noinline]] ThreeOperands ReadABDChecked(ScriptMachine& m, uint32_t& ip) {
  const TwoOperands ab = ReadABChecked(m, ip);
  const uint16_t d = m.ReadU16(ip);
  return {ab.a, ab.b, d};
}
inline ThreeOperands ReadABD(ScriptMachine& m, uint32_t& ip) {
  if (const uint8_t* p = m.Fixed(ip, kLongestAB + 2)) {
    uint32_t length;
    const TwoOperands ab = DecodeAB(m, p, length);
    const uint16_t d = ScriptMachine::U16At(p + length);
    ip += length + 2;
    return {ab.a, ab.b, d};
  }
  return ReadABDChecked(m, ip);
}
uint32_t ReadA(ScriptMachine& m, uint32_t& ip) {
  const uint8_t mode = m.ReadU8(ip);
  return m.ReadOperand(mode, kImmediateA, ip);
}

// An inline text (u16 length, bytes); false when it runs past the code end.
bool ReadText(ScriptMachine& m, uint32_t& ip, std::string_view& text) {
  const uint16_t length = m.ReadU16(ip);
  if (static_cast<uint64_t>(ip) + length > m.CodeEnd()) return false;
  text = std::string_view(reinterpret_cast<const char*>(m.Code().data()) + ip, length);
  ip += length;
  return true;
}

bool IsGlobalPlayer(const ScriptMachine& m, uint32_t player) { return player < m.PlayerCount(); }

// ---------------------------------------------------------------- moves and jumps

int32_t OpUnused(ScriptMachine&, uint32_t&) { return 1; }

int32_t OpSetImmediate(ScriptMachine& m, uint32_t& ip) {
  if (const uint8_t* p = m.Fixed(ip, 6)) {
    m.Registers().SetBits(ScriptMachine::U16At(p + 4), ScriptMachine::U32At(p));
    ip += 6;
    return 1;
  }
  const uint32_t value = m.ReadU32(ip);
  m.Registers().SetBits(m.ReadU16(ip), value);
  return 1;
}

int32_t OpCopy(ScriptMachine& m, uint32_t& ip) {
  if (const uint8_t* p = m.Fixed(ip, 4)) {
    m.Registers().SetBits(ScriptMachine::U16At(p + 2), m.Registers().Bits(ScriptMachine::U16At(p)));
    ip += 4;
    return 1;
  }
  const uint32_t value = m.Registers().Bits(m.ReadU16(ip));
  m.Registers().SetBits(m.ReadU16(ip), value);
  return 1;
}

// Jump targets are offsets from the code start; one at or past the end ends the script
// (or the nested block) normally.
int32_t OpJump(ScriptMachine& m, uint32_t& ip) {
  ip = m.ReadU32(ip);
  return 1;
}

template <bool kWhenZero>
int32_t OpJumpIf(ScriptMachine& m, uint32_t& ip) {
  if (const uint8_t* p = m.Fixed(ip, 6)) {
    const bool isZero = m.Registers().Bits(ScriptMachine::U16At(p)) == 0;
    ip = isZero == kWhenZero ? ScriptMachine::U32At(p + 2) : ip + 6;
    return 1;
  }
  const bool isZero = m.Registers().Bits(m.ReadU16(ip)) == 0;
  const uint32_t target = m.ReadU32(ip);
  if (isZero == kWhenZero) ip = target;
  return 1;
}

// ---------------------------------------------------------------- integer arithmetic

template <uint32_t (*kOp)(uint32_t, uint32_t)>
int32_t OpBinary(ScriptMachine& m, uint32_t& ip) {
  const ThreeOperands ab = ReadABD(m, ip);
  m.Registers().SetBits(ab.d, kOp(ab.a, ab.b));
  return 1;
}

uint32_t Add(uint32_t a, uint32_t b) { return a + b; }
uint32_t Subtract(uint32_t a, uint32_t b) { return a - b; }
uint32_t Multiply(uint32_t a, uint32_t b) { return a * b; }
uint32_t ShiftLeft(uint32_t a, uint32_t b) { return a << (b & 31); }
uint32_t ShiftRight(uint32_t a, uint32_t b) { return static_cast<uint32_t>(AsInt(a) >> (b & 31)); }
uint32_t Larger(uint32_t a, uint32_t b) { return AsInt(a) > AsInt(b) ? a : b; }
uint32_t Smaller(uint32_t a, uint32_t b) { return AsInt(a) < AsInt(b) ? a : b; }
uint32_t Xor(uint32_t a, uint32_t b) { return a ^ b; }
uint32_t Or(uint32_t a, uint32_t b) { return a | b; }
uint32_t And(uint32_t a, uint32_t b) { return a & b; }

template <bool kRemainder>
int32_t OpDivide(ScriptMachine& m, uint32_t& ip) {
  const ThreeOperands ab = ReadABD(m, ip);
  const uint16_t d = ab.d;
  const int32_t a = AsInt(ab.a);
  const int32_t b = AsInt(ab.b);
  if (b == 0) return Fail(ScriptError::DivideByZero);
  int32_t result;
  if (b == -1) {
    // The one quotient that does not fit: INT_MIN / -1 wraps to INT_MIN, remainder 0.
    result = kRemainder ? 0 : AsInt(0u - ab.a);
  } else {
    result = kRemainder ? a % b : a / b;
  }
  m.Registers().SetInt(d, result);
  return 1;
}

// ---------------------------------------------------------------- float arithmetic

template <float (*kOp)(float, float)>
int32_t OpFloatBinary(ScriptMachine& m, uint32_t& ip) {
  const ThreeOperands ab = ReadABD(m, ip);
  m.Registers().SetFloat(ab.d, kOp(AsFloat(ab.a), AsFloat(ab.b)));
  return 1;
}

float FloatAdd(float a, float b) { return a + b; }
float FloatSubtract(float a, float b) { return a - b; }
float FloatMultiply(float a, float b) { return a * b; }
float FloatLarger(float a, float b) { return a > b ? a : b; }
float FloatSmaller(float a, float b) { return b > a ? a : b; }
float FloatPower(float a, float b) { return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b))); }

int32_t OpFloatDivide(ScriptMachine& m, uint32_t& ip) {
  const ThreeOperands ab = ReadABD(m, ip);
  const uint16_t d = ab.d;
  const float b = AsFloat(ab.b);
  if (b == 0.0f) return Fail(ScriptError::DivideByZero);
  m.Registers().SetFloat(d, AsFloat(ab.a) / b);
  return 1;
}

// ---------------------------------------------------------------- conversions, angles, bits

template <uint32_t (*kOp)(uint32_t), int32_t kCost>
int32_t OpUnary(ScriptMachine& m, uint32_t& ip) {
  const uint32_t a = ReadA(m, ip);
  m.Registers().SetBits(m.ReadU16(ip), kOp(a));
  return kCost;
}

uint32_t FloatToInt(uint32_t a) { return static_cast<uint32_t>(SaturatedInt(AsFloat(a))); }
uint32_t IntToFloat(uint32_t a) { return std::bit_cast<uint32_t>(static_cast<float>(AsInt(a))); }
uint32_t DirectionToAngle(uint32_t a) {
  const uint32_t eighths = (6u - a) & 7u;
  return std::bit_cast<uint32_t>(static_cast<float>(eighths * kTwoPi / 8.0));
}
uint32_t AngleToDirection(uint32_t a) {
  const int32_t t = SaturatedInt(6.5 - static_cast<double>(AsFloat(a)) * 8.0 / kTwoPi);
  return static_cast<uint32_t>(t % 8);
}
uint32_t Not(uint32_t a) { return ~a; }

// Bit fields: 0x64 reads its two bytes as (right shift, left shift), 0x65 as (left shift,
// right shift); a field of w bits at bit p is carried as (32 - p - w, 32 - w).
int32_t OpInsertField(ScriptMachine& m, uint32_t& ip) {
  const uint32_t a = ReadA(m, ip);
  const uint32_t right = m.ReadU8(ip) & 31u;
  const uint32_t left = m.ReadU8(ip) & 31u;
  const uint16_t d = m.ReadU16(ip);
  const uint32_t mask = (0xFFFFFFFFu << left) >> right;
  const uint32_t field = (a << left) >> right;
  m.Registers().SetBits(d, (m.Registers().Bits(d) & ~mask) | field);
  return 1;
}

int32_t OpExtractField(ScriptMachine& m, uint32_t& ip) {
  const uint32_t a = ReadA(m, ip);
  const uint32_t left = m.ReadU8(ip) & 31u;
  const uint32_t right = m.ReadU8(ip) & 31u;
  m.Registers().SetBits(m.ReadU16(ip), (a << left) >> right);
  return 1;
}

// ---------------------------------------------------------------- comparisons

template <bool (*kTest)(int32_t, int32_t)>
int32_t OpCompare(ScriptMachine& m, uint32_t& ip) {
  const ThreeOperands ab = ReadABD(m, ip);
  m.Registers().SetInt(ab.d, kTest(AsInt(ab.a), AsInt(ab.b)) ? 1 : 0);
  return 1;
}

template <bool (*kTest)(float, float)>
int32_t OpFloatCompare(ScriptMachine& m, uint32_t& ip) {
  const ThreeOperands ab = ReadABD(m, ip);
  m.Registers().SetFloat(ab.d, kTest(AsFloat(ab.a), AsFloat(ab.b)) ? kFloatTrue : kFloatFalse);
  return 1;
}

template <typename T> bool Equal(T a, T b) { return a == b; }
template <typename T> bool Less(T a, T b) { return a < b; }
template <typename T> bool LessOrEqual(T a, T b) { return a <= b; }
template <typename T> bool Greater(T a, T b) { return a > b; }
template <typename T> bool GreaterOrEqual(T a, T b) { return a >= b; }
template <typename T> bool NotEqual(T a, T b) { return !(a == b); }

// ---------------------------------------------------------------- math functions

// Float functions are computed in double precision and stored as float.
template <double (*kFunction)(double), int32_t kCost>
int32_t OpMath(ScriptMachine& m, uint32_t& ip) {
  const uint32_t a = ReadA(m, ip);
  m.Registers().SetFloat(m.ReadU16(ip), static_cast<float>(kFunction(static_cast<double>(AsFloat(a)))));
  return kCost;
}

double Sqrt(double v) { return std::sqrt(v); }
double Sin(double v) { return std::sin(v); }
double Cos(double v) { return std::cos(v); }
double Tan(double v) { return std::tan(v); }
double Log(double v) { return std::log(v); }
double Abs(double v) { return std::fabs(v); }
double Asin(double v) { return std::asin(v); }
double Acos(double v) { return std::acos(v); }

uint32_t IntSqrt(uint32_t a) { return static_cast<uint32_t>(SaturatedInt(std::sqrt(static_cast<double>(AsInt(a))))); }
uint32_t IntAbs(uint32_t a) { return AsInt(a) < 0 ? 0u - a : a; }

int32_t OpAtan2(ScriptMachine& m, uint32_t& ip) {
  const TwoOperands ab = ReadAB(m, ip);
  const double angle = std::atan2(static_cast<double>(AsFloat(ab.a)), static_cast<double>(AsFloat(ab.b)));
  m.Registers().SetFloat(m.ReadU16(ip), static_cast<float>(angle));
  return 3;
}

// ---------------------------------------------------------------- text and configuration

// Printed text reaches players only from the global script, or from the unit that its
// owner watches with AI debugging on.
void Print(ScriptMachine& m, std::string_view text) {
  if (m.IsGlobalScript() || (m.AIDebugging() && m.World().IsWatchedByOwner(m))) m.World().Print(m, text);
}

std::string_view FormatInt(char (&buffer)[64], uint32_t value) {
  const int n = std::snprintf(buffer, sizeof buffer, "%d", AsInt(value));
  return std::string_view(buffer, n < 0 ? 0 : static_cast<size_t>(n));
}
std::string_view FormatFloat(char (&buffer)[64], uint32_t value) {
  const int n = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(AsFloat(value)));
  return std::string_view(buffer, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

template <bool kSay, bool kFloat>
int32_t OpTextValue(ScriptMachine& m, uint32_t& ip) {
  const uint32_t a = ReadA(m, ip);
  char buffer[64];
  const std::string_view text = kFloat ? FormatFloat(buffer, a) : FormatInt(buffer, a);
  if (kSay) {
    m.World().Say(m, text);
  } else {
    Print(m, text);
  }
  return 1;
}

template <bool kSay>
int32_t OpText(ScriptMachine& m, uint32_t& ip) {
  std::string_view text;
  if (!ReadText(m, ip, text)) return Fail(ScriptError::InvalidInstruction);
  if (kSay) {
    m.World().Say(m, text);
  } else {
    Print(m, text);
  }
  return 1;
}

int32_t OpStartText(ScriptMachine& m, uint32_t& ip) {
  std::string_view text;
  if (!ReadText(m, ip, text)) return Fail(ScriptError::InvalidInstruction);
  if (m.IsGlobalScript() && IsGlobalPlayer(m, m.Registers().Bits(1))) m.World().StartText(m, text);
  return 1;
}

// A configuration key: the inline text (a prefix of the key), or with length 0 the
// zero-terminated string right after the length word.
bool ReadConfigurationValue(ScriptMachine& m, uint32_t& ip, std::optional<std::string_view>& value) {
  std::string_view text;
  if (!ReadText(m, ip, text)) return false;
  if (!text.empty()) {
    value = m.World().ConfigurationValue(text, true);
  } else {
    const std::span<const uint8_t> rest = m.Code().subspan(ip);
    const void* nul = std::memchr(rest.data(), 0, rest.size());
    const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - rest.data()) : rest.size();
    value = m.World().ConfigurationValue(std::string_view(reinterpret_cast<const char*>(rest.data()), length), false);
  }
  return true;
}

// Copies a configuration value into a terminated buffer for the C conversions.
const char* Terminated(char (&buffer)[64], std::string_view value) {
  const size_t n = std::min(value.size(), sizeof buffer - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = 0;
  return buffer;
}

int32_t OpSayConfiguration(ScriptMachine& m, uint32_t& ip) {
  std::optional<std::string_view> value;
  if (!m.IsGlobalScript() || !IsGlobalPlayer(m, m.Registers().Bits(1))) {
    std::string_view text;
    return ReadText(m, ip, text) ? 1 : Fail(ScriptError::InvalidInstruction);
  }
  if (!ReadConfigurationValue(m, ip, value)) return Fail(ScriptError::InvalidInstruction);
  if (value) m.World().Say(m, *value);
  return 5;
}

int32_t OpConfigurationInt(ScriptMachine& m, uint32_t& ip) {
  std::optional<std::string_view> value;
  if (!ReadConfigurationValue(m, ip, value)) return Fail(ScriptError::InvalidInstruction);
  int32_t result = 0;
  if (value) {
    char buffer[64];
    const long long parsed = std::strtoll(Terminated(buffer, *value), nullptr, 10);
    result = static_cast<int32_t>(std::clamp<long long>(parsed, INT32_MIN, INT32_MAX));
  }
  m.Registers().SetInt(10, result);
  return 8;
}

int32_t OpConfigurationFloat(ScriptMachine& m, uint32_t& ip) {
  std::optional<std::string_view> value;
  if (!ReadConfigurationValue(m, ip, value)) return Fail(ScriptError::InvalidInstruction);
  float result = 0.0f;
  if (value) {
    char buffer[64];
    result = std::strtof(Terminated(buffer, *value), nullptr);
  }
  m.Registers().SetFloat(11, result);
  return 8;
}

// ---------------------------------------------------------------- unit and class data

// Object numbers above the working copy's name no unit at all.
constexpr uint32_t kLastObject = ScriptContext::kWorkingCopy;

void Store(ScriptRegisters& r, uint16_t d, int32_t value) { r.SetInt(d, value); }
void Store(ScriptRegisters& r, uint16_t d, float value) { r.SetFloat(d, value); }

// 0x20 to 0x23: the object in register r, query q, destination d; the answer (-1 where the
// world has none) is written only with a positive result.
template <typename T, int32_t (ScriptWorld::*kAsk)(ScriptMachine&, uint32_t, uint8_t, T&)>
int32_t OpUnitData(ScriptMachine& m, uint32_t& ip) {
  uint32_t object;
  uint8_t query;
  uint16_t d;
  if (const uint8_t* p = m.Fixed(ip, 5)) {
    object = m.Registers().Bits(ScriptMachine::U16At(p));
    query = p[2];
    d = ScriptMachine::U16At(p + 3);
    ip += 5;
  } else {
    object = m.Registers().Bits(m.ReadU16(ip));
    query = m.ReadU8(ip);
    d = m.ReadU16(ip);
  }
  T value = static_cast<T>(-1);
  const int32_t result = object > kLastObject ? 1 : (m.World().*kAsk)(m, object, query, value);
  if (result > 0) Store(m.Registers(), d, value);
  return result;
}

// 0x24 and 0x25: class A, query q, destination d.
template <typename T, int32_t (ScriptWorld::*kAsk)(ScriptMachine&, int32_t, uint8_t, T&)>
int32_t OpClassData(ScriptMachine& m, uint32_t& ip) {
  const int32_t objectClass = AsInt(ReadA(m, ip));
  const uint8_t query = m.ReadU8(ip);
  const uint16_t d = m.ReadU16(ip);
  T value = static_cast<T>(-1);
  const int32_t result = (m.World().*kAsk)(m, objectClass, query, value);
  if (result > 0) Store(m.Registers(), d, value);
  return result;
}

template <uint8_t kOpcode>
int32_t OpDistance(ScriptMachine& m, uint32_t& ip) {
  const ThreeOperands ab = ReadABD(m, ip);
  const uint16_t d = ab.d;
  int32_t value = -1;
  const int32_t result = m.World().DistanceSquared(m, kOpcode, ab.a, ab.b, value);
  if (result > 0) m.Registers().SetInt(d, value);
  return result;
}

// ---------------------------------------------------------------- searches

// The operands after the opcode: m, A, [B], R, M, S, E.
struct SearchOperands {
  uint32_t unit;
  uint32_t action;
  uint16_t result;
  uint8_t fold;
  uint32_t filterStart;
  uint32_t end;
};

// False when the fold mode and block offsets do not lie well inside the script.
bool ReadSearch(ScriptMachine& m, uint32_t& ip, bool withAction, SearchOperands& s) {
  const uint8_t mode = m.ReadU8(ip);
  s.unit = m.ReadOperand(mode, kImmediateA, ip);
  s.action = withAction ? m.ReadOperand(mode, kImmediateB, ip) : 0;
  s.result = m.ReadU16(ip);
  if (static_cast<uint64_t>(ip) + 17 > m.CodeEnd()) return false;
  s.fold = m.ReadU8(ip);
  s.filterStart = m.ReadU32(ip);
  s.end = m.ReadU32(ip);
  // Both blocks lie inside the script, after the instruction, in order.
  return ip <= s.filterStart && s.filterStart <= s.end && s.end <= m.CodeEnd();
}

// A search runs its filter block (and for accepted candidates its value block) once per
// candidate, often hundreds of times. A block of straight-line unit queries, distances and
// integer comparisons is decoded once per search and run without decoding; any other block
// runs through the dispatch loop. Both read the same bytes and give the same results.
class DecodedBlock {
 public:
  static constexpr uint32_t kMaxSteps = 8;

  // False when [start, end) is anything but such instructions lying wholly inside it.
  bool Decode(const ScriptMachine& m, uint32_t start, uint32_t end) {
    count_ = 0;
    const std::span<const uint8_t> code = m.Code();
    if (end > code.size()) return false;
    uint32_t ip = start;
    while (ip < end) {
      if (count_ == kMaxSteps) return false;
      ScriptDecodedStep& step = steps_[count_];
      const uint8_t* p = code.data() + ip;
      const uint32_t room = end - ip;
      step.opcode = p[0];
      uint32_t length;
      if (step.opcode == 0x22 || step.opcode == 0x23) {
        // (register, query, destination)
        length = 6;
        if (room < length) return false;
        step.a = ScriptMachine::U16At(p + 1);
        step.query = p[3];
        step.d = ScriptMachine::U16At(p + 4);
      } else if ((step.opcode >= 0x70 && step.opcode <= 0x75) || (step.opcode >= 0xC0 && step.opcode <= 0xC5)) {
        // (mode, A, B, destination)
        if (room < 2) return false;
        step.mode = p[1];
        const uint32_t aLength = (step.mode & kImmediateA) ? 4 : 2;
        const uint32_t bLength = (step.mode & kImmediateB) ? 4 : 2;
        length = 2 + aLength + bLength + 2;
        if (room < length) return false;
        step.a = aLength == 4 ? ScriptMachine::U32At(p + 2) : ScriptMachine::U16At(p + 2);
        step.b = bLength == 4 ? ScriptMachine::U32At(p + 2 + aLength) : ScriptMachine::U16At(p + 2 + aLength);
        step.d = ScriptMachine::U16At(p + 2 + aLength + bLength);
      } else {
        return false;
      }
      ip += length;
      ++count_;
    }
    return true;
  }

  // RunRange over the decoded block.
  bool Run(ScriptMachine& m) const {
    return m.RunDecoded(std::span(steps_.data(), count_),
                        [](ScriptMachine& machine, const ScriptDecodedStep& step) { return Perform(machine, step); });
  }

 private:
  static uint32_t Operand(const ScriptRegisters& r, uint8_t mode, uint8_t immediateBit, uint32_t operand) {
    return (mode & immediateBit) ? operand : r.Bits(static_cast<uint16_t>(operand));
  }
  // What the instruction's handler does, from its decoded operands.
  static inline int32_t Perform(ScriptMachine& m, const ScriptDecodedStep& step);

  std::array<ScriptDecodedStep, kMaxSteps> steps_{};
  uint32_t count_ = 0;
};

enum class FoldKind { Int, BestUnit, Float };

inline int32_t DecodedBlock::Perform(ScriptMachine& m, const ScriptDecodedStep& step) {
  ScriptRegisters& r = m.Registers();
  const uint8_t op = step.opcode;
  if (op == 0x22 || op == 0x23) {
    const uint32_t object = r.Bits(static_cast<uint16_t>(step.a));
    int32_t value = -1;
    const int32_t result = object > kLastObject ? 1 : m.World().Query(m, object, step.query, value);
    if (result > 0) r.SetInt(step.d, value);
    return result;
  }
  const uint32_t a = Operand(r, step.mode, kImmediateA, step.a);
  const uint32_t b = Operand(r, step.mode, kImmediateB, step.b);
  if (op >= 0xC0) {
    int32_t value = -1;
    const int32_t result = m.World().DistanceSquared(m, op, a, b, value);
    if (result > 0) r.SetInt(step.d, value);
    return result;
  }
  const int32_t x = AsInt(a), y = AsInt(b);
  bool holds;
  switch (op) {
    case 0x70: holds = x == y; break;
    case 0x71: holds = x < y; break;
    case 0x72: holds = x <= y; break;
    case 0x73: holds = x > y; break;
    case 0x74: holds = x >= y; break;
    default: holds = x != y; break;
  }
  r.SetInt(step.d, holds ? 1 : 0);
  return 1;
}

// A filter block of exactly two instructions, "query r2, q, rA" then an integer comparison
// of rA with a constant or with a register the block does not write, into r3 (the hunt's
// "a unit of another player"), is evaluated without the interpreter when it rejects every
// candidate: the world answers each query, and the registers, the cycle count and every
// limit check end as running the block for each candidate would leave them.
struct OwnFilter {
  uint8_t q = 0;
  uint16_t a = 0;  // rA
  uint8_t compare = 0;
  bool (*test)(int32_t, int32_t) = nullptr;
  int32_t bound = 0;
  // The answers 0-63 the filter would accept, one bit each (asked of every search with the
  // filter, so worked out from the bound rather than by trying each answer).
  uint64_t Accepted() const {
    // The answers below n.
    const auto below = [](int64_t n) {
      return n <= 0 ? uint64_t{0} : n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    };
    const int64_t b = bound;
    const uint64_t at = b >= 0 && b < 64 ? uint64_t{1} << b : 0;
    uint64_t accepted = 0;
    switch (compare) {
      case 0x70: accepted = at; break;
      case 0x71: accepted = below(b); break;
      case 0x72: accepted = below(b + 1); break;
      case 0x73: accepted = ~below(b + 1); break;
      case 0x74: accepted = ~below(b); break;
      default: accepted = ~at; break;
    }
#ifndef NDEBUG
    for (int32_t answer = 0; answer < 64; ++answer) {
      assert(test(answer, bound) == (((accepted >> answer) & 1u) != 0));
    }
#endif
    return accepted;
  }
};

// False when the filter block has another form, or running it would meet the nesting limit.
bool ReadOwnFilter(ScriptMachine& m, const SearchOperands& s, OwnFilter& f) {
  if (!m.FilterShortcut() || m.NestedDepth() >= ScriptMachine::kMaxNestedDepth) return false;
  const std::span<const uint8_t> code = m.Code();
  uint32_t ip = s.filterStart;
  if (static_cast<uint64_t>(ip) + 6 > s.end || (code[ip] != 0x22 && code[ip] != 0x23)) return false;
  ++ip;
  const uint16_t object = m.ReadU16(ip);
  f.q = m.ReadU8(ip);
  f.a = m.ReadU16(ip);
  // Queries 42-44 move the world's iterators: each call counts.
  if (object != 2 || f.a == 2 || f.a == 3 || (f.q >= 42 && f.q <= 44)) return false;
  if (static_cast<uint64_t>(ip) + 2 > s.end) return false;
  f.compare = code[ip++];
  switch (f.compare) {
    case 0x70: f.test = &Equal<int32_t>; break;
    case 0x71: f.test = &Less<int32_t>; break;
    case 0x72: f.test = &LessOrEqual<int32_t>; break;
    case 0x73: f.test = &Greater<int32_t>; break;
    case 0x74: f.test = &GreaterOrEqual<int32_t>; break;
    case 0x75: f.test = &NotEqual<int32_t>; break;
    default: return false;
  }
  const uint8_t mode = code[ip++];
  if (mode & kImmediateA) return false;
  const uint64_t length = 2 + 2 + ((mode & kImmediateB) ? 4 : 2) + 2;
  if (static_cast<uint64_t>(ip) - 2 + length != s.end) return false;
  if (m.ReadU16(ip) != f.a) return false;
  if (mode & kImmediateB) {
    f.bound = AsInt(m.ReadU32(ip));
  } else {
    const uint16_t b = m.ReadU16(ip);
    if (b == 2 || b == 3 || b == f.a) return false;
    f.bound = m.Registers().Int(b);
  }
  return m.ReadU16(ip) == 3;
}

// What running the filter block over `count` candidates that it all rejects leaves: the
// last candidate in r2, its answer in rA, 0 in r3, and 1 + 1 cycles per candidate. False,
// with nothing changed, when the machine would reach its cycle limit on the way (checked
// before each instruction; the last check comes before the last compare).
bool ChargeAllRejected(ScriptMachine& m, const OwnFilter& f, uint64_t count, uint32_t last, int32_t lastAnswer) {
  const int64_t n = static_cast<int64_t>(count);
  if (int64_t{m.CycleCount()} + 2 * n - 1 >= m.CycleLimit()) return false;
  ScriptRegisters& r = m.Registers();
  r.SetBits(2, last);
  r.SetInt(f.a, lastAnswer);
  r.SetInt(3, 0);
  m.ChargeCycles(2 * n);
  return true;
}

// The filter evaluated over a candidate list. False, with nothing changed, when some
// candidate could be accepted, fail or reach a limit: the search then runs its blocks as usual.
bool AllRejectedByOwnFilter(ScriptMachine& m, const SearchOperands& s, const std::vector<uint32_t>& candidates) {
  OwnFilter f;
  if (candidates.empty() || !ReadOwnFilter(m, s, f)) return false;
  int32_t last = -1;
  uint64_t values = 0;
  if (m.World().KnownAnswers(m, candidates, f.q, values, last)) {
    if ((values & f.Accepted()) != 0) return false;
    return ChargeAllRejected(m, f, candidates.size(), candidates.back(), last);
  }
  // The machine checks the count before each instruction and stops at the limit.
  int64_t cycles = m.CycleCount();
  const int64_t limit = m.CycleLimit();
  for (const uint32_t candidate : candidates) {
    if (cycles >= limit) return false;
    int32_t value = -1;
    const int32_t cost = candidate > kLastObject ? 1 : m.World().Query(m, candidate, f.q, value);
    if (cost <= 0 || f.test(value, f.bound)) return false;
    cycles += cost;
    if (cycles >= limit) return false;
    cycles += 1;
    last = value;
  }
  ScriptRegisters& r = m.Registers();
  r.SetBits(2, candidates.back());
  r.SetInt(f.a, last);
  r.SetInt(3, 0);
  m.ChargeCycles(cycles - m.CycleCount());
  return true;
}

template <FoldKind kKind>
int32_t OpSearch(ScriptMachine& m, uint32_t& ip) {
  SearchOperands s;
  if (!ReadSearch(m, ip, false, s)) return Fail(ScriptError::InvalidInstruction);
  ScriptRegisters& r = m.Registers();
  if (s.unit < m.PlayerCount()) return Fail(ScriptError::PlayersUnitData);
  if (s.unit > kLastObject) {
    if (kKind == FoldKind::Float) {
      r.SetFloat(s.result, -1.0f);
    } else {
      r.SetInt(s.result, -1);
    }
    return 1;
  }
  const uint8_t lastFold = kKind == FoldKind::BestUnit ? 2 : 4;
  std::vector<uint32_t>& candidates = m.CandidateList();
  // With the owner filter, the world first tells the candidates without listing them; when
  // the filter turns them all away, nothing more is needed.
  bool summarized = false;
  OwnFilter ownFilter;
  if (ReadOwnFilter(m, s, ownFilter) && ownFilter.q == 24) {
    ScriptSearchSummary summary;
    const int32_t started = m.World().SummarizeSearch(m, s.unit, ownFilter.Accepted(), summary);
    if (started < 0) return started;
    if (started == 0) {
      r.SetBits(s.result, 0);  // 0 and 0.0 alike
      ip = s.end;
      return 10;
    }
    if (summary.known) {
      if (s.fold < 1 || s.fold > lastFold) return Fail(ScriptError::InvalidQueryType);
      summarized = summary.count == 0 ||
                   ChargeAllRejected(m, ownFilter, summary.count, summary.last, summary.lastOwner);
    }
  }
  if (!summarized) {
    const int32_t started = m.World().BeginSearch(m, s.unit, candidates);
    if (started < 0) return started;
    if (started == 0) {
      r.SetBits(s.result, 0);  // 0 and 0.0 alike
      ip = s.end;
      return 10;
    }
    if (s.fold < 1 || s.fold > lastFold) return Fail(ScriptError::InvalidQueryType);
  }

  const uint32_t valueStart = ip;
  const bool noneAccepted = summarized || AllRejectedByOwnFilter(m, s, candidates);
  DecodedBlock filterBlock, valueBlock;
  const bool decode = !noneAccepted && m.DecodesSearchBlocks() && candidates.size() > 1;
  const bool filterDecoded = decode && filterBlock.Decode(m, s.filterStart, s.end);
  const bool valueDecoded = decode && valueBlock.Decode(m, valueStart, s.filterStart);
  int64_t sum = 0;
  int32_t best = s.fold == 1 ? INT32_MIN : INT32_MAX;
  float floatSum = 0.0f;
  float floatBest = s.fold == 1 ? -1e10f : 1e10f;
  uint32_t bestUnit = 0;
  bool haveBest = false;
  uint32_t accepted = 0;
  for (const uint32_t candidate : noneAccepted ? std::span<const uint32_t>() : std::span<const uint32_t>(candidates)) {
    r.SetBits(2, candidate);
    if (filterDecoded ? filterBlock.Run(m) : m.RunRange(s.filterStart, s.end)) return 0;
    if (r.Bits(3) == 0) continue;
    r.SetBits(2, candidate);
    if (valueDecoded ? valueBlock.Run(m) : m.RunRange(valueStart, s.filterStart)) return 0;
    ++accepted;
    if (kKind == FoldKind::Int) {
      const int32_t v = r.Int(3);
      sum += v;
      if (s.fold == 1 && v > best) best = v;
      if (s.fold == 2 && v < best) best = v;
    } else if (kKind == FoldKind::BestUnit) {
      const int32_t v = r.Int(3);
      if (!haveBest || (s.fold == 1 ? v > best : v < best)) {
        best = v;
        bestUnit = candidate;
        haveBest = true;
      }
    } else {
      const float v = r.Float(3);
      floatSum += v;
      if (s.fold == 1 && v > floatBest) floatBest = v;
      if (s.fold == 2 && v < floatBest) floatBest = v;
    }
  }
  if (kKind == FoldKind::Int) {
    int32_t value = best;
    // The sum is kept wide; the result wraps to 32 bits like every integer result.
    if (s.fold == 3) value = accepted ? static_cast<int32_t>(sum / accepted) : 0;
    if (s.fold == 4) value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
    r.SetInt(s.result, value);
  } else if (kKind == FoldKind::BestUnit) {
    r.SetBits(s.result, bestUnit);
  } else {
    float value = floatBest;
    if (s.fold == 3) value = accepted ? floatSum / static_cast<float>(accepted) : 0.0f;
    if (s.fold == 4) value = floatSum;
    r.SetFloat(s.result, value);
  }
  ip = s.end;
  return 10;
}

int32_t OpBestMove(ScriptMachine& m, uint32_t& ip) {
  SearchOperands s;
  if (!ReadSearch(m, ip, true, s)) return Fail(ScriptError::InvalidInstruction);
  if (s.unit < m.PlayerCount()) return Fail(ScriptError::PlayersUnitData);
  if (s.unit >= kLastObject) return Fail(ScriptError::InvalidUnitNumber);
  const ScriptBestMove request{s.unit, AsInt(s.action), ip, s.filterStart, s.end};
  int32_t value = 0;
  const int32_t result = m.World().BestMove(m, request, value);
  if (result <= 0) return result;
  m.Registers().SetInt(s.result, value);
  ip = s.end;
  return result;
}

// ---------------------------------------------------------------- extended instruction

int32_t OpExtended(ScriptMachine& m, uint32_t& ip) {
  namespace sc = script_subcode;
  const TwoOperands ab = ReadAB(m, ip);
  const int32_t subCode = AsInt(ab.a);
  const int32_t value = AsInt(ab.b);
  ScriptRegisters& r = m.Registers();
  if (subCode == sc::kNothing) {
    r.SetInt(m.ReadU16(ip), 0);
    return 1;
  }
  if (subCode <= sc::kLastCustomAction) return m.World().CustomAction(m, subCode, value, r.IntCell(m.ReadU16(ip)));
  // Nothing more is read: the destination belongs to an instruction that never runs.
  if (subCode >= sc::kFirstGlobal && !m.IsGlobalScript()) return Fail(ScriptError::PermissionDenied);
  if (subCode == sc::kEnd) return 0;
  if (subCode > sc::kLast || !sc::IsInUse(subCode)) {
    // An unknown operation ends the script quietly.
    r.SetInt(m.ReadU16(ip), 0);
    return 0;
  }
  if (!sc::HasDestination(subCode)) return m.World().Extended(m, subCode, value, nullptr);
  const uint16_t d = m.ReadU16(ip);
  switch (subCode) {
    case sc::kCycleCount:
      r.SetInt(d, m.CycleCount());
      return 1;
    case sc::kZero:
      r.SetInt(d, 0);
      return 1;
    default:
      return m.World().Extended(m, subCode, value, &r.IntCell(d));
  }
}

// ---------------------------------------------------------------- the table

constexpr ScriptOpcodeTable BuildTable() {
  ScriptOpcodeTable t{};
  for (ScriptHandler& h : t) h = &OpUnused;
  t[0x20] = &OpUnitData<int32_t, &ScriptWorld::UnitClassValue>;
  t[0x21] = &OpUnitData<float, &ScriptWorld::UnitClassFloat>;
  t[0x22] = &OpUnitData<int32_t, &ScriptWorld::Query>;
  t[0x23] = &OpUnitData<int32_t, &ScriptWorld::Query>;
  t[0x24] = &OpClassData<int32_t, &ScriptWorld::ClassValue>;
  t[0x25] = &OpClassData<float, &ScriptWorld::ClassFloat>;
  t[0x30] = &OpJumpIf<false>;
  t[0x31] = &OpJumpIf<true>;
  t[0x32] = &OpJump;
  t[0x38] = &OpSetImmediate;
  t[0x39] = &OpCopy;
  t[0x40] = &OpBinary<Add>;
  t[0x41] = &OpBinary<Subtract>;
  t[0x42] = &OpBinary<Multiply>;
  t[0x43] = &OpDivide<false>;
  t[0x44] = &OpDivide<true>;
  t[0x45] = &OpBinary<ShiftLeft>;
  t[0x46] = &OpBinary<ShiftRight>;
  t[0x47] = &OpBinary<Larger>;
  t[0x48] = &OpBinary<Smaller>;
  t[0x50] = &OpFloatBinary<FloatAdd>;
  t[0x51] = &OpFloatBinary<FloatSubtract>;
  t[0x52] = &OpFloatBinary<FloatMultiply>;
  t[0x53] = &OpFloatDivide;
  t[0x54] = &OpFloatBinary<FloatLarger>;
  t[0x55] = &OpFloatBinary<FloatSmaller>;
  t[0x56] = &OpFloatBinary<FloatPower>;
  t[0x59] = &OpUnary<FloatToInt, 1>;
  t[0x5A] = &OpUnary<IntToFloat, 1>;
  t[0x5B] = &OpUnary<DirectionToAngle, 1>;
  t[0x5C] = &OpUnary<AngleToDirection, 1>;
  t[0x60] = &OpBinary<Xor>;
  t[0x61] = &OpBinary<Or>;
  t[0x62] = &OpBinary<And>;
  t[0x63] = &OpUnary<Not, 1>;
  t[0x64] = &OpInsertField;
  t[0x65] = &OpExtractField;
  t[0x70] = &OpCompare<Equal<int32_t>>;
  t[0x71] = &OpCompare<Less<int32_t>>;
  t[0x72] = &OpCompare<LessOrEqual<int32_t>>;
  t[0x73] = &OpCompare<Greater<int32_t>>;
  t[0x74] = &OpCompare<GreaterOrEqual<int32_t>>;
  t[0x75] = &OpCompare<NotEqual<int32_t>>;
  t[0x80] = &OpFloatCompare<Equal<float>>;
  t[0x81] = &OpFloatCompare<Less<float>>;
  t[0x82] = &OpFloatCompare<LessOrEqual<float>>;
  t[0x83] = &OpFloatCompare<Greater<float>>;
  t[0x84] = &OpFloatCompare<GreaterOrEqual<float>>;
  t[0x85] = &OpFloatCompare<NotEqual<float>>;
  t[0xC0] = &OpDistance<0xC0>;
  t[0xC1] = &OpDistance<0xC1>;
  t[0xC2] = &OpDistance<0xC2>;
  t[0xC3] = &OpDistance<0xC3>;
  t[0xC4] = &OpDistance<0xC4>;
  t[0xC5] = &OpDistance<0xC5>;
  t[0xC8] = &OpUnary<IntSqrt, 1>;
  t[0xC9] = &OpMath<Sqrt, 1>;
  t[0xCA] = &OpMath<Sin, 3>;
  t[0xCB] = &OpMath<Cos, 3>;
  t[0xCC] = &OpMath<Tan, 3>;
  t[0xCD] = &OpMath<Log, 3>;
  t[0xCE] = &OpUnary<IntAbs, 1>;
  t[0xCF] = &OpMath<Abs, 3>;
  t[0xD0] = &OpMath<Asin, 3>;
  t[0xD1] = &OpMath<Acos, 3>;
  t[0xD2] = &OpAtan2;
  t[0xD8] = &OpTextValue<false, false>;
  t[0xD9] = &OpTextValue<false, true>;
  t[0xDA] = &OpText<false>;
  t[0xDB] = &OpTextValue<true, false>;
  t[0xDC] = &OpTextValue<true, true>;
  t[0xDD] = &OpText<true>;
  t[0xDE] = &OpStartText;
  t[0xDF] = &OpSayConfiguration;
  t[0xE1] = &OpSearch<FoldKind::Int>;
  t[0xE2] = &OpSearch<FoldKind::BestUnit>;
  t[0xE3] = &OpBestMove;
  t[0xE4] = &OpSearch<FoldKind::Float>;
  t[0xE8] = &OpConfigurationInt;
  t[0xE9] = &OpConfigurationFloat;
  t[0xFF] = &OpExtended;
  return t;
}

constexpr ScriptOpcodeTable kOpcodeTable = BuildTable();

}  // namespace

const ScriptOpcodeTable& ScriptOpcodes() { return kOpcodeTable; }

}  // namespace sim
