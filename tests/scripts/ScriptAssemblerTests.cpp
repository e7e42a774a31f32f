// The bytecode builder, the assembly text and the disassembler: exact bytes for every
// layout, round trips, the text's error messages, and agreement with the machine's tables.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "ScriptFixture.h"
#include "TestSupport.h"
#include "sim/ScriptMachine.h"
#include "writers/ScriptAssemblyText.h"
#include "writers/ScriptBytecodeWriter.h"
#include "writers/ScriptDisassembler.h"

namespace scripts_test {
namespace {

using content::Imm;
using content::ImmFloat;
using content::Reg;
using content::ScriptAssembler;
using Bytes = std::vector<uint8_t>;

// Runs the builder callback on a fresh assembler and finishes it. A Finish failure is only a
// non-fatal expectation carrying the error text, so the caller still compares whatever bytes came
// back and reports that mismatch too.
Bytes Build(const std::function<void(ScriptAssembler&)>& build) {
  ScriptAssembler a;
  build(a);
  Bytes code;
  std::string error;
  EXPECT_TRUE(a.Finish(code, error)) << error;
  return code;
}

// One encoding case: the assembly text, the builder calls meant to produce the same instruction,
// and the exact bytes both must give.
struct LayoutCase {
  const char* text;
  std::function<void(ScriptAssembler&)> build;
  Bytes bytes;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

// The builder and the text give the same, exact bytes for every layout.
TEST_P(Layouts, EncodeExactly) {
  // Each case is checked three ways: builder to bytes, text to bytes, and bytes to disassembly
  // back to the same bytes.
  const LayoutCase& c = GetParam();
  EXPECT_EQ(Build(c.build), c.bytes) << c.text;
  EXPECT_EQ(Assemble(c.text), c.bytes) << c.text;
  // And the disassembly reads back to them.
  EXPECT_EQ(Assemble(content::DisassembleScript(c.bytes)), c.bytes) << content::DisassembleScript(c.bytes);
}

// Registers are written as two little-endian bytes and immediates as four, so r258 becomes 02 01
// and -2 becomes FE FF FF FF. Jump targets are four-byte offsets. For add, sub and mul the mode
// byte is 2 for "sub 5, r2, r3" and 1 for "mul r1, -1, r3", so the immediate takes four bytes and
// the register two. A text is its opcode, a u16 length, then the raw bytes. The builder's
// bit-field arguments are not stored as given: InsertBits(0, 8) writes 24, 24 and ExtractBits(8,
// 8) writes 16, 24.
INSTANTIATE_TEST_SUITE_P(
    EveryLayout, Layouts,
    ::testing::Values(
        LayoutCase{"set -2, r258", [](ScriptAssembler& a) { a.Set(0xFFFFFFFE, 258); },
                   {0x38, 0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x01}},
        LayoutCase{"copy r1, r65535", [](ScriptAssembler& a) { a.Copy(1, 65535); }, {0x39, 1, 0, 0xFF, 0xFF}},
        LayoutCase{"jump 0x01020304", [](ScriptAssembler& a) { a.Jump(ScriptAssembler::Target::At(0x01020304)); },
                   {0x32, 4, 3, 2, 1}},
        LayoutCase{"top: jnz r3, top\njz r4, top",
                   [](ScriptAssembler& a) {
                     // top is bound at offset 0, so both branches carry target 0. Each branch is 7
                     // bytes: opcode, a two-byte register and a four-byte target, which puts jz at
                     // offset 7.
                     auto top = a.NewLabel();
                     a.Bind(top);
                     a.JumpIfNotZero(3, top);
                     a.JumpIfZero(4, top);
                   },
                   {0x30, 3, 0, 0, 0, 0, 0, 0x31, 4, 0, 0, 0, 0, 0}},
        // Mode bit 1: A is an immediate; bit 0: B is.
        LayoutCase{"add r1, r2, r3", [](ScriptAssembler& a) { a.Binary(0x40, Reg(1), Reg(2), 3); },
                   {0x40, 0, 1, 0, 2, 0, 3, 0}},
        LayoutCase{"sub 5, r2, r3", [](ScriptAssembler& a) { a.Binary(0x41, Imm(5), Reg(2), 3); },
                   {0x41, 2, 5, 0, 0, 0, 2, 0, 3, 0}},
        LayoutCase{"mul r1, -1, r3", [](ScriptAssembler& a) { a.Binary(0x42, Reg(1), Imm(-1), 3); },
                   {0x42, 1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0}},
        LayoutCase{"fadd 1.0, 0.5, r3", [](ScriptAssembler& a) { a.Binary(0x50, ImmFloat(1.0f), ImmFloat(0.5f), 3); },
                   {0x50, 3, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F, 3, 0}},
        LayoutCase{"ftoi r9, r10", [](ScriptAssembler& a) { a.Unary(0x59, Reg(9), 10); }, {0x59, 0, 9, 0, 10, 0}},
        LayoutCase{"itof 7, r10", [](ScriptAssembler& a) { a.Unary(0x5A, Imm(7), 10); },
                   {0x5A, 2, 7, 0, 0, 0, 10, 0}},
        LayoutCase{"printi r4", [](ScriptAssembler& a) { a.Output(0xD8, Reg(4)); }, {0xD8, 0, 4, 0}},
        LayoutCase{"sayf 2.0", [](ScriptAssembler& a) { a.Output(0xDC, ImmFloat(2.0f)); }, {0xDC, 2, 0, 0, 0, 0x40}},
        LayoutCase{R"(print "a\n\x01\"")", [](ScriptAssembler& a) { a.Text(0xDA, "a\n\x01\""); },
                   {0xDA, 4, 0, 'a', '\n', 1, '"'}},
        LayoutCase{R"(configi "")", [](ScriptAssembler& a) { a.Text(0xE8, ""); }, {0xE8, 0, 0}},
        LayoutCase{"insert r5, 24, 24, r6", [](ScriptAssembler& a) { a.InsertBits(Reg(5), 0, 8, 6); },
                   {0x64, 0, 5, 0, 24, 24, 6, 0}},
        LayoutCase{"extract 0x10, 16, 24, r6", [](ScriptAssembler& a) { a.ExtractBits(Imm(16), 8, 8, 6); },
                   {0x65, 2, 0x10, 0, 0, 0, 16, 24, 6, 0}},
        LayoutCase{"query r2, 25, r3", [](ScriptAssembler& a) { a.UnitData(0x22, 2, 25, 3); }, {0x22, 2, 0, 25, 3, 0}},
        LayoutCase{"classvalue r2, 1, r3", [](ScriptAssembler& a) { a.UnitData(0x20, 2, 1, 3); },
                   {0x20, 2, 0, 1, 3, 0}},
        LayoutCase{"typefloat 4, 16, r3", [](ScriptAssembler& a) { a.ClassData(0x25, Imm(4), 16, 3); },
                   {0x25, 2, 4, 0, 0, 0, 16, 3, 0}},
        LayoutCase{"fold r0, r9, avg, f, e\nf:\ne:",
                   [](ScriptAssembler& a) {
                     // The search instruction is 15 bytes: opcode, mode, two-byte register,
                     // two-byte destination, the mode byte 3 (the text's "avg") and two four-byte
                     // targets. Both labels are bound right after it, so both resolve to 15.
                     auto f = a.NewLabel();
                     auto e = a.NewLabel();
                     a.Search(0xE1, Reg(0), 9, 3, f, e);
                     a.Bind(f);
                     a.Bind(e);
                   },
                   {0xE1, 0, 0, 0, 9, 0, 3, 15, 0, 0, 0, 15, 0, 0, 0}},
        LayoutCase{"bestmove r0, 2, r9, 0, 30, 40",
                   [](ScriptAssembler& a) {
                     // Mode 1 here matches the text's register r0 followed by the immediate 2. The
                     // fifth argument is stored as one byte, and fixed targets are written as
                     // given.
                     a.BestMove(Reg(0), Imm(2), 9, 0, ScriptAssembler::Target::At(30), ScriptAssembler::Target::At(40));
                   },
                   {0xE3, 1, 0, 0, 2, 0, 0, 0, 9, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0}},
        LayoutCase{"ext get_var, r4, r10", [](ScriptAssembler& a) { a.Extended("get_var", Reg(4), 10); },
                   {0xFF, 2, 0x29, 1, 0, 0, 4, 0, 10, 0}},
        LayoutCase{"ext end, 0", [](ScriptAssembler& a) { a.Extended("end", Imm(0), std::nullopt); },
                   {0xFF, 3, 64, 0, 0, 0, 0, 0, 0, 0}},
        LayoutCase{"ext r7, 1, r8", [](ScriptAssembler& a) { a.Extended(Reg(7), Imm(1), 8); },
                   {0xFF, 1, 7, 0, 1, 0, 0, 0, 8, 0}},
        // Float immediates that decimal text cannot carry stay in hex.
        LayoutCase{"fadd 0x1, 0x7FC00000, r3",
                   [](ScriptAssembler& a) { a.Binary(0x50, content::ImmBits(1), content::ImmBits(0x7FC00000), 3); },
                   {0x50, 3, 1, 0, 0, 0, 0, 0, 0xC0, 0x7F, 3, 0}},
        LayoutCase{".byte 0x12, 255, 0", [](ScriptAssembler& a) { a.Bytes(Bytes{0x12, 0xFF, 0}); }, {0x12, 0xFF, 0}}));

// A script with every instruction, written as a demo scenario's script would be.
constexpr const char* kEveryInstruction = R"(
; every instruction once
start:
    classvalue r0, 1, r20
    classfloat r0, 16, r21
    query r0, 25, r22
    query2 r0, 26, r23
    typevalue 3, 2, r24
    typefloat r24, 16, r25
    jnz r22, next
    jz r22, start
next:
    jump later
later:
    set 0x7FFFFFFF, r26
    copy r26, r27
    add r1, 2, r28
    sub r1, 2, r28
    mul r1, 2, r28
    div r1, 2, r28
    rem r1, 2, r28
    shl r1, 2, r28
    sar r1, 2, r28
    max r1, 2, r28
    min r1, 2, r28
    fadd r1, 2.5, r28
    fsub r1, 2.5, r28
    fmul r1, 2.5, r28
    fdiv r1, 2.5, r28
    fmax r1, -2.5e-7, r28
    fmin r1, 2.5, r28
    fpow r1, 0.5, r28
    ftoi 1.5, r28
    itof -7, r28
    dirtoangle 3, r28
    angletodir 1.25, r28
    xor r1, 2, r28
    or r1, 2, r28
    and r1, 2, r28
    not r1, r28
    insert r1, 24, 24, r28
    extract r1, 24, 24, r28
    eq r1, 2, r28
    lt r1, 2, r28
    le r1, 2, r28
    gt r1, 2, r28
    ge r1, 2, r28
    ne r1, 2, r28
    feq r1, 2.0, r28
    flt r1, 2.0, r28
    fle r1, 2.0, r28
    fgt r1, 2.0, r28
    fge r1, 2.0, r28
    fne r1, 2.0, r28
    dist r0, r4, r28
    distpos r0, 0x10203, r28
    distxy r0, r4, r28
    distxypos r0, 0x10203, r28
    distz r0, r4, r28
    distzpos r0, 0x10203, r28
    isqrt 16, r28
    sqrt 2.0, r28
    sin 1.0, r28
    cos 1.0, r28
    tan 1.0, r28
    log 1.0, r28
    iabs -1, r28
    abs -1.0, r28
    asin 0.5, r28
    acos 0.5, r28
    atan2 1.0, 2.0, r28
    printi r28
    printf 0.25
    print "tab\there"
    sayi 5
    sayf r11
    say "hello"
    starttext "news"
    sayconfig "PlayerName"
    fold r0, r29, max, f1, e1
    copy r2, r3
f1: set 1, r3
e1: bestunit r0, r29, min, f2, e2
    copy r2, r3
f2: set 1, r3
e2: bestmove r0, 1, r29, 0, f3, e3
    copy r2, r3
f3:
e3: ffold r0, r29, sum, f4, e4
    itof r2, r3
f4: set 1, r3
e4: configi "CycleLimit"
    configf "Gamma"
    ext nothing, 0, r30
    ext 5, r4, r30
    ext cycles, 0, r30
    ext show_unit, r4
    ext set_other_ap, 3
    ext is_replay, 0, r30
    .byte 0x00, 0x33
    ext end, 0
)";

// Uses kEveryInstruction, which also holds raw .byte data and both kinds of ext sub-code.
TEST(ScriptAssembler, EveryOpcodeRoundTripsThroughTheDisassembler) {
  const Bytes code = Assemble(kEveryInstruction);
  ASSERT_FALSE(code.empty());
  // Every instruction of the opcode table is in the script.
  const std::string text = content::DisassembleScript(code);
  // Each opcode name is searched for with four-space indentation and a trailing space. A name is
  // found only if the disassembler puts it at the start of an instruction line followed by an
  // operand.
  for (const content::ScriptOpcodeInfo& info : content::ScriptOpcodeList()) {
    EXPECT_NE(text.find("    " + std::string(info.name) + " "), std::string::npos) << info.name;
  }
  // Besides the bytes, the disassembled text must reassemble and then disassemble to identical
  // text. Label names and number formats are therefore fixed by the bytes alone.
  EXPECT_EQ(Assemble(text), code) << text;
  // The text of the disassembly is stable: disassembling again gives it unchanged.
  EXPECT_EQ(content::DisassembleScript(Assemble(text)), text);
}

// Labels are renamed L0, L1 and so on. Integer immediates come back signed and floats in decimal.
// The inline text is re-escaped, and unknown opcodes stay as .byte lines.
TEST(ScriptAssembler, DisassemblyIsReadable) {
  const Bytes code = Assemble("top:\n  add r1, -2, r3\n  fmul r4, 0.5, r4\n  jnz r3, top\n  say \"hi\\n\"\n  ext get_var, 4, r10\n  .byte 0x12\n");
  EXPECT_EQ(content::DisassembleScript(code),
            "L0:\n"
            "    add r1, -2, r3\n"
            "    fmul r4, 0.5, r4\n"
            "    jnz r3, L0\n"
            "    say \"hi\\n\"\n"
            "    ext get_var, 4, r10\n"
            "    .byte 0x12\n");
}

// Any bytes at all disassemble into text that reassembles to the very same bytes.
TEST(ScriptAssembler, RandomBytesRoundTrip) {
  // A fixed seed keeps every round the same from run to run, so a failing text can be reproduced.
  std::mt19937 random(12345);
  const Bytes every = Assemble(kEveryInstruction);
  for (int round = 0; round < 400; ++round) {
    Bytes code;
    // Even rounds use 0 to 119 random bytes, so the empty script is among the possible inputs.
    if (round % 2 == 0) {
      code.resize(random() % 120);
      for (uint8_t& b : code) b = static_cast<uint8_t>(random());
    } else {
      // Real code with a few bytes changed and its tail cut.
      code = every;
      // Four bytes are overwritten at random places. The resize then keeps fewer bytes than there
      // were, so at least one byte is always cut and instructions may end mid-operand.
      for (int i = 0; i < 4; ++i) code[random() % code.size()] = static_cast<uint8_t>(random());
      code.resize(random() % code.size());
    }
    // Whatever the bytes decode to, assembling the text must succeed and rebuild them exactly.
    const std::string text = content::DisassembleScript(code);
    Bytes again;
    std::string error;
    ASSERT_TRUE(content::AssembleScriptText(text, again, error)) << error << "\n" << text;
    ASSERT_EQ(again, code) << text;
  }
}

// The first instruction has mode byte 0xFC, which has bits set beyond the two operand bits. The
// text instruction after it claims 9 bytes of text but has only one. The whole 12 bytes come back
// as a single hexadecimal .byte line.
TEST(ScriptAssembler, UnusualModeBitsAndCutInstructionsStayBytes) {
  const Bytes unusual = {0x40, 0xFC, 1, 0, 2, 0, 3, 0, 0xDA, 9, 0, 'x'};
  const std::string text = content::DisassembleScript(unusual);
  EXPECT_EQ(text, "    .byte 0x40, 0xFC, 0x1, 0x0, 0x2, 0x0, 0x3, 0x0, 0xDA, 0x9, 0x0, 0x78\n");
  EXPECT_EQ(Assemble(text), unusual);
}

// A malformed source and the exact error message the text assembler must give for it.
struct TextError {
  const char* source;
  const char* error;
};

class TextErrors : public ::testing::TestWithParam<TextError> {};

// Assembly must fail, and the message must start with the line number, counted from 1.
TEST_P(TextErrors, NameTheLine) {
  Bytes code;
  std::string error;
  EXPECT_FALSE(content::AssembleScriptText(GetParam().source, code, error));
  EXPECT_EQ(error, GetParam().error);
}

// Numbers above 4294967295 are refused whatever their length. Labels are checked for never being
// placed, being placed twice and not starting with a digit. An unknown fold mode name ("most") is
// reported as a bad number from 0 to 255.
INSTANTIATE_TEST_SUITE_P(
    Faults, TextErrors,
    ::testing::Values(
        TextError{"set 1, r2\nfrob r1", "line 2: unknown instruction 'frob'"},
        TextError{"add r1, r2", "line 1: 'add' takes 3 operands, found 2"},
        TextError{"add r1, r2, 5", "line 1: expected a register (r0 to r65535), found '5'"},
        TextError{"copy r65536, r1", "line 1: expected a register (r0 to r65535), found 'r65536'"},
        TextError{"set 4294967296, r1", "line 1: expected a number from -2147483648 to 4294967295, found '4294967296'"},
        TextError{"set 1.5.2, r1", "line 1: bad float '1.5.2'"},
        TextError{"set 111111111111111111111111, r1",
                  "line 1: expected a number from -2147483648 to 4294967295, found '111111111111111111111111'"},
        TextError{"\n\njump nowhere", "line 3: label 'nowhere' is never placed"},
        TextError{"a:\na:", "line 2: label 'a' placed twice"},
        TextError{"print \"abc", "line 1: expected a quoted text"},
        TextError{"print \"a\\q\"", "line 1: unknown escape \\q"},
        TextError{"ext get_var, 1", "line 1: this sub-code needs a destination"},
        TextError{"ext end, 0, r1", "line 1: this sub-code takes no destination"},
        TextError{"ext fly_away, 0, r1", "line 1: unknown sub-code 'fly_away'"},
        TextError{"fold r0, r1, most, a, a\na:", "line 1: expected a number from 0 to 255, found 'most'"},
        TextError{".byte 256", "line 1: expected a number from 0 to 255, found '256'"},
        TextError{"9lives: set 1, r1", "line 1: bad label name '9lives'"}));

// An inline text must fit its u16 length word: 65,535 bytes assemble, one more is refused
// with the line it stands on.
TEST(ScriptAssembler, ATextLongerThanItsLengthWordIsRefused) {
  // The limit comes from the u16 length word written before inline text.
  Bytes code;
  std::string error;
  const std::string longest = "set 1, r1\nprint \"" + std::string(0xFFFF, 'a') + "\"\n";
  ASSERT_TRUE(content::AssembleScriptText(longest, code, error)) << error;
  // 65545 bytes in all: set is 7 (opcode, four-byte immediate, two-byte register), and print is 3
  // (opcode and length word) plus its 65535 text bytes.
  EXPECT_EQ(code.size(), 7u + 3u + 0xFFFFu);
  const std::string tooLong = "set 1, r1\nsay \"" + std::string(0x10000, 'a') + "\"\n";
  EXPECT_FALSE(content::AssembleScriptText(tooLong, code, error));
  EXPECT_EQ(error, "line 2: inline text longer than 65535 bytes");
}

// Builder errors are kept until Finish, which then fails with a message and no line number.
TEST(ScriptAssembler, BuilderFaultsAreReported) {
  ScriptAssembler a;
  // 0x59 is encoded as a one-operand instruction in the layout cases, so a three-operand call is
  // refused.
  a.Binary(0x59, Reg(1), Reg(2), 3);  // 0x59 has one operand
  Bytes code;
  std::string error;
  EXPECT_FALSE(a.Finish(code, error));
  EXPECT_EQ(error, "opcode 0x59 does not have this operand layout");

  ScriptAssembler b;
  // A label that is jumped to but never bound fails only when Finish resolves targets.
  b.Jump(b.NewLabel());
  EXPECT_FALSE(b.Finish(code, error));
  EXPECT_EQ(error, "label used but never placed");

  ScriptAssembler c;
  // These bit-field arguments are refused. Only the failure is checked, not its message.
  c.InsertBits(Reg(1), 30, 4, 2);
  EXPECT_FALSE(c.Finish(code, error));
}

// The assembler's tables describe the machine's: the same opcodes have instructions, and
// the same sub-codes are in use and carry a destination.
TEST(ScriptAssembler, TablesAgreeWithTheMachine) {
  // The handler in slot 0x00 is taken as the marker for an opcode the machine lacks. Any slot
  // whose handler differs from it counts as in use, and 0x00 itself is counted as unused.
  const sim::ScriptOpcodeTable& table = sim::ScriptOpcodes();
  const sim::ScriptHandler unused = table[0x00];
  int inUse = 0;
  // All 256 opcode slots must agree with the assembler's table, and exactly 81 must be in use.
  for (int op = 0; op < 256; ++op) {
    const bool machine = table[static_cast<size_t>(op)] != unused;
    EXPECT_EQ(machine, content::FindScriptOpcode(static_cast<uint8_t>(op)) != nullptr) << std::hex << op;
    inUse += machine;
  }
  EXPECT_EQ(inUse, 81);
  // Only sub-codes 65 to 400 are compared. For each one in use, whether it writes a destination
  // must also match, since the text assembler enforces this.
  for (int32_t s = 65; s <= 400; ++s) {
    const content::ScriptSubCodeInfo* info = content::FindScriptSubCode(s);
    EXPECT_EQ(sim::script_subcode::IsInUse(s), info != nullptr) << s;
    if (info) {
      EXPECT_EQ(sim::script_subcode::HasDestination(s), info->hasDestination) << s;
    }
  }
}

// vorlen-assemble turns a text file into the bytecode file, and -d back into text.
TEST(AssembleTool, AssemblesAndDisassemblesFiles) {
  // The tool is run as a separate process on files in a temporary directory, and its output and
  // exit codes are checked.
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "ai.txt", std::string(kEveryInstruction));
  auto result = testing_support::RunProcess(VORLEN_ASSEMBLE_PATH, {dir / "ai.txt", dir / "ai.bin"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(testing_support::ReadBytes(dir / "ai.bin"), Assemble(kEveryInstruction));

  // -d disassembles the file. The result is compared after reassembly, not as text, because the
  // source's labels and layout differ from the disassembly.
  result = testing_support::RunProcess(VORLEN_ASSEMBLE_PATH, {"-d", dir / "ai.bin", dir / "back.txt"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Assemble(testing_support::ReadFile(dir / "back.txt")), Assemble(kEveryInstruction));

  // A bad source exits with 1, and the message is prefixed with the file name before "line N".
  testing_support::WriteFile(dir / "bad.txt", std::string("set 1, r1\nbogus\n"));
  result = testing_support::RunProcess(VORLEN_ASSEMBLE_PATH, {dir / "bad.txt", dir / "bad.bin"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("bad.txt: line 2: unknown instruction 'bogus'"), std::string::npos) << result.output;

  // A missing input file also exits with 1, while running with no arguments exits with 2.
  result = testing_support::RunProcess(VORLEN_ASSEMBLE_PATH, {dir / "missing.txt", dir / "x.bin"});
  EXPECT_EQ(result.exitCode, 1);
  result = testing_support::RunProcess(VORLEN_ASSEMBLE_PATH, {});
  EXPECT_EQ(result.exitCode, 2);
}

// The bytecode the build produced from its script source must match what the assembler produces
// from that source now.
TEST(AssembleTool, TheBuildAssemblesScriptSources) {
  EXPECT_EQ(testing_support::ReadBytes(BUILD_ASSEMBLED_SCRIPT),
            Assemble(testing_support::ReadFile(BUILD_ASSEMBLED_SOURCE)));
}

}  // namespace
}  // namespace scripts_test
