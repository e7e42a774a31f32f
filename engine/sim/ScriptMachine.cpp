// The script machine's run loop, nested runs, error texts and the sub-code tables of the
// extended instruction. The handlers of the opcodes are in ScriptOpcodes.cpp.
#include "sim/ScriptMachine.h"

#include <algorithm>
#include <cassert>

namespace sim {

namespace {

// Each message is a 128-byte field in the data the scenarios were written against; the
// texts themselves are what a script author sees.
constexpr std::array<std::string_view, 10> kErrorMessages = {
    "",
    "\nERROR ---Invalid Instruction---\n",
    "\nERROR ---Divide by Zero---\n",
    "\nERROR ---Cycle Limit Exceeded---\n",
    "\nERROR ---Cannot Access Data from Players' Units---\n",
    "\nERROR ---Invalid Query Type---\n",
    "\nERROR ---Invalid Unit Number---\n",
    "\nERROR ---Permission Denied---\n",
    "\nERROR ---Attempted to Perform Multiple Custom Actions---\n",
    "\nERROR ---Attempted to Perform Invalid Custom\tAction---\n",
};

// How a dispatch loop ended, beside a handler's 0 (stopped) or negative (failed) result.
constexpr int32_t kRanToEnd = 1;
constexpr int32_t kAtLimit = 2;

}  // namespace

std::string_view ScriptErrorMessage(int32_t code) {
  if (code < 1 || code > 9) return {};
  return kErrorMessages[static_cast<size_t>(code)];
}

namespace script_subcode {

bool IsInUse(int32_t s) {
  struct Range {
    int32_t first, last;
  };
  static constexpr Range kInUse[] = {
      {72, 90},   {96, 102},  {104, 105}, {112, 120}, {122, 129}, {136, 141}, {144, 148},
      {256, 264}, {266, 270}, {272, 276}, {280, 290}, {296, 317}, {320, 325}, {328, 328},
      {336, 337}, {344, 344},
  };
  for (const Range& r : kInUse) {
    if (s >= r.first && s <= r.last) return true;
  }
  return false;
}

bool HasDestination(int32_t s) {
  switch (s) {
    case kEnd:
    case 81: case 82: case 83:
    case 144: case 145: case 146: case 147:
    case 256: case 257: case 264:
    case 299: case 324: case 325:
    case 336: case 337:
      return false;
    default:
      return true;
  }
}

}  // namespace script_subcode

ScriptMachine::ScriptMachine(ScriptWorld& world, int32_t cycleLimit, bool aiDebugging)
    : world_(world),
      registers_(std::make_unique<ScriptRegisters>()),
      table_(&ScriptOpcodes()),
      cycleLimit_(cycleLimit),
      aiDebugging_(aiDebugging) {}

// Inlined into both kinds of run: a search runs its blocks once per candidate.
inline int32_t ScriptMachine::Loop(uint32_t& ip, uint32_t end) {
  const ScriptOpcodeTable& table = *table_;
  const uint8_t* code = code_.data();
  while (ip < end) {
    if (cycleCount_ >= cycleLimit_) return kAtLimit;
    const uint8_t opcode = code[ip++];
    const int32_t result = table[opcode](*this, ip);
    if (result <= 0) return result;
    cycleCount_ += result;
  }
  return kRanToEnd;
}

void ScriptMachine::Run(ScriptContext& context, std::span<const uint8_t> code) {
  assert(!context_ && "script runs never interleave");
  // Offsets inside a script are u32; a longer buffer is cut to what they can address.
  if (code.size() > UINT32_MAX) code = code.first(UINT32_MAX);
  context_ = &context;
  code_ = code;
  cycleCount_ = 0;
  depth_ = 0;
  playerCount_ = world_.PlayerCount(*this);

  ScriptRegisters& r = *registers_;
  r.SetInt(0, static_cast<int32_t>(context.objectNumber));
  r.SetInt(1, IsGlobalScript() ? static_cast<int32_t>(playerCount_) : context.owner);
  r.SetInt(2, 0);
  r.SetInt(3, 0);
  r.SetInt(4, 0);
  r.SetInt(5, -1);
  r.SetInt(6, 0);
  r.SetInt(7, 2);
  r.SetInt(8, 0);
  r.SetInt(9, 0);
  r.SetInt(10, -1);
  r.SetFloat(11, -1.0f);
  world_.BeginRun(*this);

  uint32_t ip = 0;
  int32_t outcome = Loop(ip, CodeEnd());
  if (outcome == kAtLimit) {
    ReportError(Fail(ScriptError::CycleLimitExceeded));
  } else if (outcome == kRanToEnd) {
    // The cost of the last instruction may have reached the limit.
    if (cycleCount_ >= cycleLimit_) ReportError(Fail(ScriptError::CycleLimitExceeded));
  } else if (outcome < 0) {
    ReportError(outcome);
  }

  // Text said during the run goes out now: to the owner when it is a player, to every
  // player after the global script.
  if (IsGlobalScript()) {
    for (uint32_t player = 0; player < playerCount_; ++player) world_.FlushText(*this, player);
  } else if (context.owner < playerCount_) {
    world_.FlushText(*this, context.owner);
  }
  context_ = nullptr;
  code_ = {};
}

bool ScriptMachine::RunRange(uint32_t start, uint32_t end) {
  assert(context_);
  if (depth_ >= kMaxNestedDepth) {
    ReportError(Fail(ScriptError::InvalidInstruction));
    return true;
  }
  const uint32_t savedCandidate = registers_->Bits(2);
  ++depth_;
  uint32_t ip = start;
  int32_t outcome = Loop(ip, std::min(end, CodeEnd()));
  --depth_;
  registers_->SetBits(2, savedCandidate);
  if (outcome < 0) {
    ReportError(outcome);
    return true;
  }
  return outcome == 0;
}

void ScriptMachine::ReportError(int32_t result) {
  // Only the nine known codes have a text; anything else ends the run without one.
  std::string_view message = ScriptErrorMessage(-result);
  if (message.empty()) return;
  if (!IsGlobalScript() && !(aiDebugging_ && world_.IsWatchedByOwner(*this))) return;
  world_.AppendErrorText(*this, message);
}

}  // namespace sim
