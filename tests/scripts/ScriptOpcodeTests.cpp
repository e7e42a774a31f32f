// Every instruction that computes: integer and float arithmetic, conversions, bit fields,
// comparisons and math functions, each with its cost; then the instructions that ask the
// world, the extended instruction's dispatch, text and configuration.
#include <bit>
#include <climits>
#include <cmath>

#include "ScriptFixture.h"

namespace scripts_test {
namespace {

using sim::ScriptError;

// One row of the integer table: `source` is assembled and run as it stands, and `cost` is what
// `ext cycles` reads right after it. So a two-instruction source such as set then copy is expected
// to read 2.
struct IntCase {
  const char* source;  // writes r20
  int32_t expected;
  int32_t cost;        // cycles of the whole source
};

class IntResults : public ScriptFixture, public ::testing::WithParamInterface<IntCase> {};

// r20 is seeded with 0x5A5A5A5A first, so a case whose source never writes r20 fails instead of
// passing on a leftover value.
TEST_P(IntResults, GiveTheValueAndCost) {
  const IntCase& c = GetParam();
  Registers().SetInt(20, 0x5A5A5A5A);
  // The appended `ext cycles` does not count itself. Its reading equals the source's own cost: the
  // single `set -7` row reads exactly 1.
  Run(std::string(c.source) + "\next cycles, 0, r21\n");
  EXPECT_EQ(R(20), c.expected) << Shown();
  EXPECT_EQ(R(21), c.cost) << Shown();
  // gtest builds the streamed message only when the expectation fails, so `errors[0]` is read only
  // when at least one error exists.
  EXPECT_TRUE(world.errors.empty()) << world.errors[0];
}

// Arithmetic wraps at 32 bits. For example, 65536 × 65536 = 2^32 keeps 0, and 0x10001 × 0x10001 =
// 0x100020001 keeps 0x20001. Division truncates toward zero (7 / -2 = -3), and the remainder takes
// the dividend's sign. Shift counts are used modulo 32: `shl 1, 33` shifts by 1, `shl 1, -1` by
// 31, and `sar 0x40000000, -2` by 30, giving 1. `angletodir` results are not wrapped into one
// turn, so they can be negative. `isqrt` floors, as in 46340² = 2147395600 ≤ INT_MAX < 46341².
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, IntResults,
    ::testing::Values(
        IntCase{"set -7, r20", -7, 1}, IntCase{"set 9, r30\ncopy r30, r20", 9, 2},
        IntCase{"add 5, -7, r20", -2, 1}, IntCase{"add 2147483647, 1, r20", INT_MIN, 1},
        IntCase{"set -3, r30\nadd r30, r30, r20", -6, 2}, IntCase{"sub -3, -5, r20", 2, 1},
        IntCase{"sub -2147483648, 1, r20", INT_MAX, 1}, IntCase{"sub 0, -2147483648, r20", INT_MIN, 1},
        IntCase{"mul -4, 6, r20", -24, 1}, IntCase{"mul 65536, 65536, r20", 0, 1},
        IntCase{"mul -2147483648, -1, r20", INT_MIN, 1}, IntCase{"mul 0x10001, 0x10001, r20", 0x20001, 1},
        IntCase{"div 7, -2, r20", -3, 1}, IntCase{"div -7, 2, r20", -3, 1}, IntCase{"div 0, -5, r20", 0, 1},
        IntCase{"div -2147483648, -1, r20", INT_MIN, 1}, IntCase{"div -2147483648, 1, r20", INT_MIN, 1},
        IntCase{"div 2147483647, -1, r20", -INT_MAX, 1}, IntCase{"rem 7, -2, r20", 1, 1},
        IntCase{"rem -7, 2, r20", -1, 1}, IntCase{"rem -2147483648, -1, r20", 0, 1},
        IntCase{"rem -7, -7, r20", 0, 1}, IntCase{"rem 0, 3, r20", 0, 1},
        IntCase{"shl 1, 33, r20", 2, 1}, IntCase{"shl 1, -1, r20", INT_MIN, 1}, IntCase{"shl -1, 4, r20", -16, 1},
        IntCase{"shl 5, 0, r20", 5, 1}, IntCase{"sar -16, 2, r20", -4, 1},
        IntCase{"sar -2147483648, 31, r20", -1, 1}, IntCase{"sar 64, 32, r20", 64, 1},
        IntCase{"sar -1, 100, r20", -1, 1}, IntCase{"sar 0x40000000, -2, r20", 1, 1},
        IntCase{"max -5, 3, r20", 3, 1}, IntCase{"max -5, -9, r20", -5, 1},
        IntCase{"max -2147483648, 0, r20", 0, 1}, IntCase{"min -5, -9, r20", -9, 1},
        IntCase{"min -2147483648, 2147483647, r20", INT_MIN, 1}, IntCase{"min 0, 0, r20", 0, 1},
        IntCase{"xor -1, 0x0F0F0F0F, r20", static_cast<int32_t>(0xF0F0F0F0), 1},
        IntCase{"or 0x00FF0000, 0x0F, r20", 0x00FF000F, 1}, IntCase{"and -1, -2147483648, r20", INT_MIN, 1},
        IntCase{"not 0, r20", -1, 1}, IntCase{"not -2147483648, r20", INT_MAX, 1},
        // Bit fields: (24, 24) is the low byte; bits 8-15 are carried as (16, 24).
        IntCase{"extract 0x11223344, 24, 24, r20", 0x44, 1}, IntCase{"extract 0x11223344, 16, 24, r20", 0x33, 1},
        IntCase{"extract -1, 0, 31, r20", 1, 1}, IntCase{"extract 0x80000000, 32, 63, r20", 1, 1},
        IntCase{"set 0x11223344, r20\ninsert 0xAB, 24, 24, r20", 0x112233AB, 2},
        IntCase{"set 0x11223344, r20\ninsert 0xFFAB, 16, 24, r20", 0x1122AB44, 2},
        IntCase{"set -1, r20\ninsert 0, 0, 0, r20", 0, 2},
        // Integer comparisons are signed.
        IntCase{"eq -1, -1, r20", 1, 1}, IntCase{"eq 0, -2147483648, r20", 0, 1},
        IntCase{"lt -1, 0, r20", 1, 1}, IntCase{"lt 0, -1, r20", 0, 1}, IntCase{"lt -2147483648, 2147483647, r20", 1, 1},
        IntCase{"le -5, -5, r20", 1, 1}, IntCase{"le 0, -5, r20", 0, 1},
        IntCase{"gt 0, -1, r20", 1, 1}, IntCase{"gt -2147483648, 0, r20", 0, 1},
        IntCase{"ge -2147483648, -2147483648, r20", 1, 1}, IntCase{"ge -3, 0, r20", 0, 1},
        IntCase{"ne -1, 0xFFFFFFFF, r20", 0, 1}, IntCase{"ne 0, -2147483648, r20", 1, 1},
        // Conversions: float to int truncates; NaN and out-of-range values give INT_MIN.
        IntCase{"ftoi 2.9, r20", 2, 1}, IntCase{"ftoi -2.9, r20", -2, 1}, IntCase{"ftoi -0.0, r20", 0, 1},
        IntCase{"ftoi 0x7FC00000, r20", INT_MIN, 1}, IntCase{"ftoi 0xFFC00000, r20", INT_MIN, 1},
        IntCase{"ftoi 3e9, r20", INT_MIN, 1}, IntCase{"ftoi -3e9, r20", INT_MIN, 1},
        IntCase{"ftoi 0x7F800000, r20", INT_MIN, 1}, IntCase{"ftoi -2147483648.0, r20", INT_MIN, 1},
        IntCase{"ftoi 2147483520.0, r20", 2147483520, 1}, IntCase{"ftoi 2147483648.0, r20", INT_MIN, 1},
        // Angles to the eight directions: 2 pi gives -1, 0 gives 6, pi gives 2.
        IntCase{"angletodir 6.2831855, r20", -1, 1}, IntCase{"angletodir 0.0, r20", 6, 1},
        IntCase{"angletodir 3.14159274, r20", 2, 1}, IntCase{"angletodir 7.5, r20", -3, 1},
        IntCase{"angletodir 11.0, r20", -7, 1},
        IntCase{"angletodir 0x7FC00000, r20", 0, 1},
        IntCase{"isqrt 17, r20", 4, 1}, IntCase{"isqrt 0, r20", 0, 1}, IntCase{"isqrt -4, r20", INT_MIN, 1},
        IntCase{"isqrt 2147483647, r20", 46340, 1},
        IntCase{"iabs -5, r20", 5, 1}, IntCase{"iabs 5, r20", 5, 1}, IntCase{"iabs -2147483648, r20", INT_MIN, 1}));

// One row of the float table, with the same roles as IntCase. Here `expected` is compared bit for
// bit unless it is NaN.
struct FloatCase {
  const char* source;  // writes r20
  float expected;
  int32_t cost;
};

class FloatResults : public ScriptFixture, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(FloatResults, GiveTheValueAndCost) {
  const FloatCase& c = GetParam();
  Registers().SetInt(20, 0x5A5A5A5A);
  Run(std::string(c.source) + "\next cycles, 0, r21\n");
  // NaN payloads and signs are not pinned down; any NaN passes for a NaN row.
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(F(20))) << Shown();
  } else {
    EXPECT_EQ(std::bit_cast<uint32_t>(F(20)), std::bit_cast<uint32_t>(c.expected))
        << F(20) << " instead of " << c.expected << "\n" << Shown();
  }
  EXPECT_EQ(R(21), c.cost) << Shown();
  // Unlike the integer test, no message is streamed here, so a failure shows only that errors were
  // reported.
  EXPECT_TRUE(world.errors.empty());
}

// Kept as a double so each expected angle is computed in double and rounded to float once, by its
// static_cast.
constexpr double kPi = 3.141592653589793;

// Costs are 1, except sin, cos, tan, log, abs, asin, acos and atan2, which cost 3. Float `abs`
// thus costs more than `iabs`. NaN operands propagate: `fmax -1.0, NaN` gives NaN, where std::fmax
// would give -1.0. `atan2 -0.0, -1.0` keeps the zero's sign and gives -π. `itof` of -2147483648 is
// exact because that is -2^31.
INSTANTIATE_TEST_SUITE_P(
    FloatArithmetic, FloatResults,
    ::testing::Values(
        FloatCase{"fadd 1.5, -2.25, r20", -0.75f, 1}, FloatCase{"fsub -1.0, -1.0, r20", 0.0f, 1},
        FloatCase{"fmul -3.0, 0.5, r20", -1.5f, 1}, FloatCase{"fdiv 1.0, -4.0, r20", -0.25f, 1},
        FloatCase{"fdiv 1.0, 0x7FC00000, r20", NAN, 1},
        FloatCase{"fmax 1.0, -1.0, r20", 1.0f, 1}, FloatCase{"fmax -1.0, 0x7FC00000, r20", NAN, 1},
        FloatCase{"fmin 1.0, -1.0, r20", -1.0f, 1}, FloatCase{"fmin -2.0, -2.5, r20", -2.5f, 1},
        FloatCase{"fpow 2.0, 10.0, r20", 1024.0f, 1}, FloatCase{"fpow -8.0, 0.5, r20", NAN, 1},
        FloatCase{"itof -3, r20", -3.0f, 1}, FloatCase{"itof -2147483648, r20", -2147483648.0f, 1},
        // Directions to angles: 6 is 0; -1 and 7 are the same direction.
        FloatCase{"dirtoangle 6, r20", 0.0f, 1},
        FloatCase{"dirtoangle -1, r20", static_cast<float>(7 * 2 * kPi / 8), 1},
        FloatCase{"dirtoangle 7, r20", static_cast<float>(7 * 2 * kPi / 8), 1},
        FloatCase{"dirtoangle -2147483648, r20", static_cast<float>(6 * 2 * kPi / 8), 1},
        FloatCase{"sqrt 2.25, r20", 1.5f, 1}, FloatCase{"sqrt -1.0, r20", NAN, 1},
        FloatCase{"sin 0.0, r20", 0.0f, 3}, FloatCase{"cos 0.0, r20", 1.0f, 3},
        FloatCase{"tan 0.5, r20", static_cast<float>(std::tan(0.5)), 3}, FloatCase{"log 1.0, r20", 0.0f, 3},
        FloatCase{"log 0.0, r20", -INFINITY, 3}, FloatCase{"abs -2.5, r20", 2.5f, 3},
        FloatCase{"asin 1.0, r20", static_cast<float>(kPi / 2), 3}, FloatCase{"acos 1.0, r20", 0.0f, 3},
        FloatCase{"asin 2.0, r20", NAN, 3},
        FloatCase{"atan2 1.0, -1.0, r20", static_cast<float>(3 * kPi / 4), 3},
        FloatCase{"atan2 -0.0, -1.0, r20", static_cast<float>(-kPi), 3},
        // Float comparisons write 1.0 or 0.0; NaN is equal to nothing.
        FloatCase{"feq 1.0, 1.0, r20", 1.0f, 1}, FloatCase{"feq 0.0, -0.0, r20", 1.0f, 1},
        FloatCase{"feq 0x7FC00000, 0x7FC00000, r20", 0.0f, 1}, FloatCase{"fne 0x7FC00000, 0x7FC00000, r20", 1.0f, 1},
        FloatCase{"fne -1.0, -1.0, r20", 0.0f, 1}, FloatCase{"flt -1.0, 0.0, r20", 1.0f, 1},
        FloatCase{"flt 0.0, -1.0, r20", 0.0f, 1}, FloatCase{"fle -1.5, -1.5, r20", 1.0f, 1},
        FloatCase{"fgt -1.0, -2.0, r20", 1.0f, 1}, FloatCase{"fge -3.0, 0x7FC00000, r20", 0.0f, 1}));

// Instructions that end the script with an error; the global script so that every error
// is shown. `after` must stay unset.
struct ErrorCase {
  // Assembler text of the failing instruction, plus any labels it needs.
  const char* source;
  // Compared through ErrorText, so the test checks the reported text rather than a code.
  ScriptError error;
};

// Combines the fixture with an ErrorCase parameter.
class ErrorResults : public ScriptFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorResults, EndTheScriptWithTheirText) {
  const ErrorCase& c = GetParam();
  // r29 is cleared so that the appended `set 1, r29` shows whether execution went on after the
  // error.
  Registers().SetInt(29, 0);
  // The padding keeps the searches clear of the code end.
  Run(std::string(c.source) + "\nset 1, r29\nset 0, r28\nset 0, r28\n");
  // ASSERT rather than EXPECT: the next line reads `errors[0]`, which would be out of range if
  // nothing was reported.
  ASSERT_EQ(world.errors.size(), 1u) << Shown();
  EXPECT_EQ(world.errors[0], ErrorText(c.error)) << Shown();
  EXPECT_EQ(R(29), 0) << "the script went on\n" << Shown();
}

// A zero divisor wins over the INT_MIN / -1 case, and -0.0 counts as zero for fdiv. StandInWorld
// has two players, so object numbers 0 and 1 are player numbers. Its UnitClassFloat rejects those
// numbers with PlayersUnitData, which the last row relies on. `bestmove 65536` is outside the unit
// numbers and gets InvalidUnitNumber instead.
INSTANTIATE_TEST_SUITE_P(
    Failures, ErrorResults,
    ::testing::Values(
        ErrorCase{"div 1, 0, r20", ScriptError::DivideByZero}, ErrorCase{"rem -1, 0, r20", ScriptError::DivideByZero},
        ErrorCase{"div -2147483648, 0, r20", ScriptError::DivideByZero},
        ErrorCase{"fdiv 1.0, 0.0, r20", ScriptError::DivideByZero},
        ErrorCase{"fdiv 1.0, -0.0, r20", ScriptError::DivideByZero},
        // Searches about a player number, with a bad fold mode, a bad best-move unit.
        ErrorCase{"fold 1, r20, sum, f, f\nf:", ScriptError::PlayersUnitData},
        ErrorCase{"set 0, r30\nffold r30, r20, sum, f, f\nf:", ScriptError::PlayersUnitData},
        ErrorCase{"fold 20, r20, 5, f, f\nf:", ScriptError::InvalidQueryType},
        ErrorCase{"fold 20, r20, 0, f, f\nf:", ScriptError::InvalidQueryType},
        ErrorCase{"bestunit 20, r20, avg, f, f\nf:", ScriptError::InvalidQueryType},
        ErrorCase{"bestmove 65536, 0, r20, 0, f, f\nf:", ScriptError::InvalidUnitNumber},
        ErrorCase{"bestmove 1, 0, r20, 0, f, f\nf:", ScriptError::PlayersUnitData},
        ErrorCase{"set 1, r30\nclassfloat r30, 16, r20", ScriptError::PlayersUnitData}));

// Errors that the world's handlers return go through the machine unchanged.
TEST_F(ScriptFixture, WorldErrorsEndTheScript) {
  // Each pass resets the collected output first, so only that pass's single error text is counted.
  for (const ScriptError e : {ScriptError::MultipleCustomActions, ScriptError::InvalidCustomAction}) {
    world.Clear();
    // CustomAction still writes action × 1000 + value before returning this failure, so `ext 3, 0`
    // leaves 3000.
    world.customActionResult = sim::Fail(e);
    Registers().SetInt(29, 0);
    Run("ext 3, 0, r20\nset 1, r29");
    ASSERT_EQ(world.errors.size(), 1u);
    EXPECT_EQ(world.errors[0], ErrorText(e));
    EXPECT_EQ(R(20), 3000) << "the handler's work stays done";
    EXPECT_EQ(R(29), 0);
  }
}

// Only the nine codes have texts: another negative result ends the run without a report.
TEST_F(ScriptFixture, UnknownErrorCodesEndTheRunWithoutText) {
  // -12 is negative but not one of the known codes. `get_var` reaches Extended, which returns it
  // for every sub-code.
  world.extendedResult = -12;
  Registers().SetInt(29, 0);
  Run("ext get_var, 1, r20\nset 1, r29");
  EXPECT_TRUE(world.errors.empty());
  EXPECT_EQ(R(29), 0);
}

// Every byte string below holds a length word of 5 (low byte first) but only two text bytes.
TEST_F(ScriptFixture, TextsRunningPastTheCodeEndFail) {
  // print, say, starttext, sayconfig, configi, configf with a length past the end; the
  // config-say fails from a unit script too.
  for (const uint8_t opcode : {0xDA, 0xDD, 0xDE, 0xDF, 0xE8, 0xE9}) {
    world.Clear();
    // Opcode, two-byte length, then the text; the text is three bytes short of its length.
    RunBytes({opcode, 0x05, 0x00, 'a', 'b'});
    ASSERT_EQ(world.errors.size(), 1u) << std::hex << int{opcode};
    EXPECT_EQ(world.errors[0], ErrorText(ScriptError::InvalidInstruction));
  }
  // The same switch that, together with `watched`, lets a unit script print in
  // UnitScriptsPrintOnlyWhenWatchedWithDebugging.
  UseMachine(kLimit, true);
  world.watched = true;
  world.Clear();
  // sayconfig is not skipped in a unit script; its length is still checked, and it fails.
  RunBytes({0xDF, 0x05, 0x00, 'a', 'b'}, Unit());
  EXPECT_EQ(world.errors.size(), 1u);
  // A length word cut by the code end fails as well; a text ending exactly at it does not.
  world.Clear();
  // Only one byte of the two-byte length word is present.
  RunBytes({0xDA, 0x02}, Global());
  EXPECT_EQ(world.errors.size(), 1u);
  world.Clear();
  // Length 2 followed by exactly two bytes: the text needs no terminator and ends at the code end.
  RunBytes({0xDA, 0x02, 0x00, 'o', 'k'}, Global());
  EXPECT_TRUE(world.errors.empty());
  EXPECT_EQ(world.printed, std::vector<std::string>{"ok"});
}

// The loop runs three times, adding 10 each pass, so r21 = 30. The following `jz` is taken because
// r20 is then 0, which skips `set 99`.
TEST_F(ScriptFixture, JumpsGoToOffsetsFromTheCodeStart) {
  Run(R"(
      set 3, r20
      set 0, r21
    loop:
      add r21, 10, r21
      sub r20, 1, r20
      jnz r20, loop
      jz r20, skip
      set 99, r21
    skip:
      set 0, r22
      jz r22, 0xFFFFFFFF       ; past the end: the script ends normally
      set 1, r22
  )");
  EXPECT_EQ(R(21), 30) << Shown();
  // r22 stays 0 because the jump past the end stopped the script before `set 1, r22`.
  EXPECT_EQ(R(22), 0);
  EXPECT_TRUE(world.errors.empty());
}

// The five unused bytes cost one cycle each, and `set` costs one, so `ext cycles` reads 6.
TEST_F(ScriptFixture, UnusedOpcodesCostOneAndTakeOneByte) {
  Run(".byte 0x00, 0x01, 0x37, 0xFE, 0xE5\nset 4, r20\next cycles, 0, r21");
  EXPECT_EQ(R(20), 4);
  // This reading shows execution resumed at the very next byte after each unused opcode.
  EXPECT_EQ(R(21), 6);
}

// `set` followed by a four-byte immediate of 42, low byte first; the destination word lies wholly
// past the end.
TEST_F(ScriptFixture, OperandsPastTheCodeEndReadAsZero) {
  // "set" cut after its immediate: the destination reads as r0.
  RunBytes({0x38, 0x2A, 0x00, 0x00, 0x00});
  EXPECT_EQ(R(0), 42);
  EXPECT_TRUE(world.errors.empty());
}

// Handlers read an instruction that fits before the code end straight from its bytes and
// check each read near the end. Every instruction of the table, cut after each of its bytes,
// must do what the same cut followed by zero bytes does (the zeros then lie inside the
// code): the same registers, the same error texts.
TEST_F(ScriptFixture, InstructionsCutAtTheCodeEndReadAsIfZerosFollowed) {
  // A named byte encoding of one instruction, cut at every length below.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"ne, registers", {0x75, 0x00, 0x14, 0x00, 0x15, 0x00, 0x16, 0x00}},
      {"lt, immediate A", {0x71, 0x02, 0x05, 0x00, 0x00, 0x00, 0x15, 0x00, 0x16, 0x00}},
      {"add, immediates", {0x40, 0x03, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x16, 0x00}},
      {"div, immediate B", {0x43, 0x01, 0x14, 0x00, 0x03, 0x00, 0x00, 0x00, 0x16, 0x00}},
      {"fadd, immediate A", {0x50, 0x02, 0x00, 0x00, 0x80, 0x3F, 0x17, 0x00, 0x16, 0x00}},
      {"fgt, registers", {0x83, 0x00, 0x17, 0x00, 0x18, 0x00, 0x16, 0x00}},
      {"set", {0x38, 0x2A, 0x01, 0x00, 0x00, 0x16, 0x00}},
      {"copy", {0x39, 0x14, 0x00, 0x16, 0x00}},
      {"jz, taken", {0x31, 0x19, 0x00, 0x00, 0x01, 0x00, 0x00}},
      {"jnz, not taken", {0x30, 0x19, 0x00, 0x00, 0x01, 0x00, 0x00}},
      {"query", {0x22, 0x14, 0x00, 0x18, 0x16, 0x00}},
      {"dist", {0xC0, 0x00, 0x14, 0x00, 0x15, 0x00, 0x16, 0x00}},
      {"ext zero", {0xFF, 0x03, 0x7A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00}},
  };
  // Seeds r12..r39 with 1000 + r so that a write to the wrong register shows. It then fixes the
  // operands the cases read, clears errors, runs, and returns r0..r39 with the error texts, which
  // EXPECT_EQ compares as a pair.
  const auto snapshot = [&](std::vector<uint8_t> code) {
    for (uint16_t r = 12; r < 40; ++r) Registers().SetInt(r, 1000 + r);
    Registers().SetInt(20, 84);
    Registers().SetInt(21, -3);
    Registers().SetFloat(23, 2.5f);
    Registers().SetFloat(24, -1.5f);
    Registers().SetInt(25, 0);
    world.errors.clear();
    RunBytes(std::move(code));
    std::vector<int32_t> seen;
    for (uint16_t r = 0; r < 40; ++r) seen.push_back(R(r));
    return std::make_pair(seen, world.errors);
  };
  for (const Case& c : cases) {
    // Runs from a one-byte cut up to the whole instruction, so the full encoding is also compared
    // with its zero-padded copy.
    for (size_t cut = 1; cut <= c.bytes.size(); ++cut) {
      std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      std::vector<uint8_t> padded = bytes;
      // Sixteen zero bytes cover every operand the longest case could still need.
      padded.resize(bytes.size() + 16, 0);
      EXPECT_EQ(snapshot(bytes), snapshot(padded)) << c.name << ", cut after " << cut << " bytes";
    }
  }
  // The whole instructions themselves do what they say.
  snapshot(cases[0].bytes);
  // 84 and -3 differ, so `ne` writes 1.
  EXPECT_EQ(R(22), 1);
  snapshot(cases[2].bytes);
  EXPECT_EQ(R(22), 0x01020304 + 0x05060708);
  snapshot(cases[3].bytes);
  // r20 is 84 from the snapshot, and 84 / 3 = 28.
  EXPECT_EQ(R(22), 28);
  snapshot(cases[4].bytes);
  // r23 holds 2.5, and 2.5 + 1.0 = 3.5.
  EXPECT_FLOAT_EQ(F(22), 3.5f);
  snapshot(cases[6].bytes);
  EXPECT_EQ(R(22), 0x12A);
  snapshot(cases[10].bytes);
  // Query writes object × 100 + query; here the object comes from r20 (84), giving 8424.
  EXPECT_EQ(R(22), 84 * 100 + 24);
}

// ---------------------------------------------------------------- unit and class data

TEST_F(ScriptFixture, UnitAndClassDataComeFromTheWorld) {
  // In StandInWorld, Query and ClassValue give object × 100 + query, and the float forms give
  // object + query / 100. DistanceSquared gives opcode × 1000 + a − b, so the expected values
  // below are computed from those rules.
  Run(R"(
      set 20, r30
      query r30, 25, r40
      query2 r30, 3, r41
      classvalue r30, 2, r42
      classfloat r30, 16, r43
      typevalue 4, 3, r44
      typefloat r30, 16, r45
      set 65536, r31
      query r31, 7, r46            ; the working copy is still a unit
      set 65537, r32
      query r32, 7, r47            ; beyond it there is no unit
      classvalue r32, 1, r48
      classfloat r32, 16, r49
      dist 30, 40, r50
      distpos 30, 40, r51
      distxy r30, 4, r52
      distxypos 30, 4, r53
      distz 30, 4, r54
      distzpos 30, 4, r55
      ext cycles, 0, r56
  )");
  EXPECT_EQ(R(40), 2025);
  EXPECT_EQ(R(41), 2003);
  EXPECT_EQ(R(42), 2002);
  EXPECT_FLOAT_EQ(F(43), 20.16f);
  EXPECT_EQ(R(44), 403);
  EXPECT_FLOAT_EQ(F(45), 20.16f);
  // 65536 × 100 + 7 = 6553607, so the world still answered for 65536.
  EXPECT_EQ(R(46), 6553607);
  // For 65537 the world is not asked: integer forms give -1 and the float form gives -1.0.
  EXPECT_EQ(R(47), -1);
  EXPECT_EQ(R(48), -1);
  EXPECT_EQ(F(49), -1.0f);
  // With a = 30 and b = 40, 30 − 40 adds -10 to the opcode term. The `xy` and `z` forms below use
  // b = 4, giving +26, or +16 when a comes from r30 (20).
  EXPECT_EQ(R(50), 0xC0 * 1000 - 10);
  EXPECT_EQ(R(51), 0xC1 * 1000 - 10);
  EXPECT_EQ(R(52), 0xC2 * 1000 + 16);
  EXPECT_EQ(R(53), 0xC3 * 1000 + 26);
  EXPECT_EQ(R(54), 0xC4 * 1000 + 26);
  EXPECT_EQ(R(55), 0xC5 * 1000 + 26);
  // 3 sets, 1+1+2+2+2+1 world costs, 1 + 1 + 1 + 1 for the numbers beyond 65,536, 6 x 2.
  EXPECT_EQ(R(56), 3 + 9 + 4 + 12) << Shown();
  EXPECT_TRUE(world.errors.empty()) << world.errors[0];
}

// ---------------------------------------------------------------- the extended instruction

TEST_F(ScriptFixture, ExtendedSubCodesDispatch) {
  // r30 supplies the same sub-code number that `get_var` assembles to, which is 297, as the
  // recorded calls show.
  Registers().SetInt(30, 297);
  Run(R"(
      ext nothing, 5, r20
      ext 3, 7, r21          ; custom action 3
      ext -2, 1, r22         ; negative numbers are custom actions too
      ext get_var, 5, r23
      ext show_unit, 9       ; no destination: the next instruction follows at once
      set 1, r24
      ext r30, 6, r25        ; a sub-code from a register
      ext notify_all, 0      ; global script only, no destination
      ext zero, 0, r26
      ext cycles, 0, r27
  )");
  EXPECT_EQ(R(20), 0);
  // Sub-code 3 is a custom action and goes to CustomAction: 3 × 1000 + 7.
  EXPECT_EQ(R(21), 3007);
  // -2 × 1000 + 1, computed with unsigned wrap, comes back as -1999.
  EXPECT_EQ(R(22), -1999);
  // Extended writes sub-code + value: 297 + 5 = 302.
  EXPECT_EQ(R(23), 302);
  EXPECT_EQ(R(24), 1);
  EXPECT_EQ(R(25), 303);
  EXPECT_EQ(R(26), 0);
  EXPECT_EQ(R(27), 9);
  // Only sub-codes handed to Extended are recorded. `nothing`, the custom actions, `zero` and
  // `cycles` never appear.
  const std::vector<std::pair<int32_t, int32_t>> calls = {{297, 5}, {144, 9}, {297, 6}, {256, 0}};
  EXPECT_EQ(world.extendedCalls, calls);
  // `show_unit` and `notify_all` have no destination, so Extended receives a null pointer for
  // them.
  EXPECT_EQ(world.extendedHadDestination, (std::vector<bool>{true, false, true, false}));
  EXPECT_TRUE(world.errors.empty());
}

// A sub-code that stops the script, with the r20 value expected once it has stopped.
struct StopCase {
  const char* source;
  int32_t destination;  // r20 afterwards
};

class ExtendedStops : public ScriptFixture, public ::testing::WithParamInterface<StopCase> {};

// Sub-code 64, unknown sub-codes and a world result of 0 end the script without a text.
TEST_P(ExtendedStops, EndTheScriptQuietly) {
  // r20 starts at 77. `ext end` has no destination and leaves it there. The other rows end at 0,
  // not at sub-code + value as Extended would write.
  Registers().SetInt(20, 77);
  Registers().SetInt(29, 0);
  Run(std::string(GetParam().source) + "\nset 1, r29");
  EXPECT_EQ(R(20), GetParam().destination) << Shown();
  EXPECT_EQ(R(29), 0) << Shown();
  EXPECT_TRUE(world.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Extended, ExtendedStops,
                         ::testing::Values(StopCase{"ext end, 0", 77}, StopCase{"ext 65, 1, r20", 0},
                                           StopCase{"ext 103, 1, r20", 0}, StopCase{"ext 345, 1, r20", 0},
                                           StopCase{"ext 2147483647, 1, r20", 0}, StopCase{"ext 343, 1, r20", 0}));

TEST_F(ScriptFixture, GlobalSubCodesAreRefusedToUnitScripts) {
  // A watched unit script with this setting has its error texts kept, so the refusal can be
  // checked.
  UseMachine(kLimit, true);
  world.watched = true;
  Registers().SetInt(29, 0);
  Run("ext notify_all, 0\nset 1, r29", Unit());
  ASSERT_EQ(world.errors.size(), 1u);
  EXPECT_EQ(world.errors[0], ErrorText(ScriptError::PermissionDenied));
  // The refusal happens before Extended is called.
  EXPECT_TRUE(world.extendedCalls.empty());
  EXPECT_EQ(R(29), 0);
  // A sub-code of 256 or more is refused before its destination is read; unknown ones too.
  world.Clear();
  // 400 is not a global sub-code, yet it is still refused with PermissionDenied rather than
  // stopping quietly.
  Run("ext 400, 0, r20", Unit());
  EXPECT_EQ(world.errors, std::vector<std::string>{ErrorText(ScriptError::PermissionDenied)});
}

TEST_F(ScriptFixture, AWorldResultOfZeroStopsTheScript) {
  // 0 is returned for every sub-code, so `time_rate` stops the script without a text.
  world.extendedResult = 0;
  Registers().SetInt(29, 0);
  Run("ext time_rate, 0, r20\nset 1, r29");
  EXPECT_EQ(R(29), 0);
  EXPECT_TRUE(world.errors.empty());
}

// ---------------------------------------------------------------- text and configuration

TEST_F(ScriptFixture, GlobalScriptTextGoesOut) {
  // printf and sayf use six decimals. Only the later `starttext` is recorded.
  Run(R"(
      printi -5
      printf 1.5
      print "plain"
      sayi 2147483647
      sayf -0.25
      say "hello\n"
      starttext "ignored: r1 is the player count"
      set 1, r1
      starttext "batch"
  )");
  EXPECT_EQ(world.printed, (std::vector<std::string>{"-5", "1.500000", "plain"}));
  EXPECT_EQ(world.said, (std::vector<std::string>{"2147483647", "-0.250000", "hello\n"}));
  EXPECT_EQ(world.started, std::vector<std::string>{"batch"});
  // Flush records player numbers in call order.
  EXPECT_EQ(world.flushed, (std::vector<uint32_t>{0, 1}));
}

TEST_F(ScriptFixture, HugeFloatsPrintWhole) {
  // The largest finite float, negative infinity, then NaN.
  Run("printf 0x7F7FFFFF\nprintf 0xFF800000\nprintf 0x7FC00000");
  ASSERT_EQ(world.printed.size(), 3u);
  EXPECT_EQ(world.printed[0], "340282346638528859811704183484516925440.000000");
  // Only the count is checked for the NaN line, so its text is left open.
  EXPECT_EQ(world.printed[1], "-inf");
}

// `say` goes out in every run. In the first two runs, print, printi and starttext produce nothing.
// Only the last run, which both enables the switch and is watched, prints.
TEST_F(ScriptFixture, UnitScriptsPrintOnlyWhenWatchedWithDebugging) {
  const char* script = "printi 1\nprint \"x\"\nsay \"said\"\nstarttext \"no\"\nsayconfig \"Key\"";
  world.configuration = {{"Key", "value"}};
  world.watched = true;
  Run(script, Unit());
  EXPECT_TRUE(world.printed.empty());
  EXPECT_EQ(world.said, std::vector<std::string>{"said"});
  EXPECT_TRUE(world.started.empty());

  UseMachine(kLimit, true);
  world.Clear();
  world.watched = false;
  Run(script, Unit());
  EXPECT_TRUE(world.printed.empty());

  world.Clear();
  world.watched = true;
  Run(script, Unit());
  EXPECT_EQ(world.printed, (std::vector<std::string>{"1", "x"}));
  EXPECT_EQ(world.said, std::vector<std::string>{"said"});
}

// The owner number receives the flush at the end of the run.
TEST_F(ScriptFixture, OnlyAPlayerOwnersTextIsFlushed) {
  Run("set 1, r20", Unit(1));
  EXPECT_EQ(world.flushed, std::vector<uint32_t>{1});
  world.Clear();
  Run("set 1, r20", Unit(sim::ScriptContext::kNobody));
  EXPECT_TRUE(world.flushed.empty());
  // An owner number at or above the player count names no view.
  world.Clear();
  // 7 is at or above the two players, so no flush happens.
  Run("set 1, r20", Unit(7));
  EXPECT_TRUE(world.flushed.empty());
}

TEST_F(ScriptFixture, AStopAsFirstInstructionStillFlushes) {
  // The script stops before `say`, yet the owner's text is still flushed.
  Run("ext end, 0\nsay \"never\"", Unit(0));
  EXPECT_TRUE(world.said.empty());
  EXPECT_EQ(world.flushed, std::vector<uint32_t>{0});
}

TEST_F(ScriptFixture, ConfigurationValuesAreRead) {
  // Store order matters: keys are searched front to back, and the first prefix match wins.
  world.configuration = {{"CycleSpeed", "  -42abc"}, {"CycleOther", "7"}, {"Gamma", "1.25"},
                         {"Huge", "99999999999"}, {"looking", "12"}, {"Word", "x"}};
  Run(R"(
      configi "Cycle"          ; the first key that starts with the text
      copy r10, r20
      configi "Huge"
      copy r10, r21
      configi "Missing"
      copy r10, r22
      configf "Gamma"
      copy r11, r23
      configf "Nope"
      copy r11, r24
      configi "Word"
      copy r10, r25
      ext cycles, 0, r26
  )");
  // Leading spaces are skipped and parsing stops at the first letter.
  EXPECT_EQ(R(20), -42);
  // 99999999999 does not fit and saturates to INT_MAX.
  EXPECT_EQ(R(21), INT_MAX);
  EXPECT_EQ(R(22), 0);
  EXPECT_EQ(F(23), 1.25f);
  EXPECT_EQ(F(24), 0.0f);
  // A value with no leading digits reads as 0, the same as a missing key.
  EXPECT_EQ(R(25), 0);
  // The six copies cost one cycle each, which leaves 48 for the six configuration reads.
  EXPECT_EQ(R(26), 6 * 8 + 6);
}

TEST_F(ScriptFixture, AnEmptyTextNamesTheKeyThatFollowsIt) {
  // "lookingglass" comes first, so a prefix search for "looking" would find it; reading 12 shows
  // the key after an empty text is matched exactly.
  world.configuration = {{"lookingglass", "5"}, {"looking", "12"}};
  // The key is the zero-terminated string after the length word (its letters are unused
  // opcodes, so they then run as one-cycle instructions).
  content::ScriptAssembler a;
  a.Text(0xE8, "");
  const std::string key = "looking";
  // size() + 1 includes the terminating zero byte.
  a.Bytes(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size() + 1));
  a.Copy(10, 20);
  std::vector<uint8_t> code;
  std::string error;
  ASSERT_TRUE(a.Finish(code, error)) << error;
  RunBytes(code);
  EXPECT_EQ(R(20), 12);
  // Cut off by the code end, the key ends there.
  code.resize(3 + key.size());
  RunBytes(code);
  EXPECT_EQ(R(10), 12);
}

TEST_F(ScriptFixture, SayConfigurationSpeaksToPlayerOne) {
  world.configuration = {{"Greeting", "hi there"}};
  // "Greet" matches "Greeting" by prefix. "None" matches nothing, and the `set 1, r1` between them
  // is the only change before the later sayconfigs.
  Run("sayconfig \"Greet\"\next cycles, 0, r20\nset 1, r1\nsayconfig \"Greet\"\nsayconfig \"None\"\next cycles, 0, r21");
  EXPECT_EQ(world.said, std::vector<std::string>{"hi there"});
  EXPECT_EQ(R(20), 1) << "r1 = player count is no player";
  // The sum reads as the first sayconfig at 1, `ext cycles` at 1 and `set` at 1. Each of the two
  // later sayconfigs adds 5.
  EXPECT_EQ(R(21), 1 + 1 + 1 + 5 + 5);
}

}  // namespace
}  // namespace scripts_test
