// The interpreter of the AI bytecode: one shared register file, a dispatch loop over a
// 256-entry opcode table with cycle accounting, nested runs for the search blocks, and the
// error texts. Everything a script learns about or does to the world goes through the
// `ScriptWorld` that the machine is built with.
//
// Index: ScriptError and its texts; ScriptRegisters; ScriptContext; ScriptWorld;
// ScriptMachine (run, nested run, error report, operand reads used by the handlers).
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sim {

class ScriptMachine;

// The failures a handler can return (as the negative code).
enum class ScriptError : int32_t {
  InvalidInstruction = 1,
  DivideByZero = 2,
  CycleLimitExceeded = 3,
  PlayersUnitData = 4,
  InvalidQueryType = 5,
  InvalidUnitNumber = 6,
  PermissionDenied = 7,
  MultipleCustomActions = 8,
  InvalidCustomAction = 9,
};

constexpr int32_t Fail(ScriptError error) { return -static_cast<int32_t>(error); }

// The text of error `code` (1 to 9), beginning and ending with a line feed; empty for any
// other code.
std::string_view ScriptErrorMessage(int32_t code);

// The 65,536 cells of 32 bits that every script run shares. A cell holds an int32 or the
// bits of a float; each instruction decides how it reads its operands.
class ScriptRegisters {
 public:
  static constexpr uint32_t kCount = 65536;

  int32_t Int(uint16_t r) const { return static_cast<int32_t>(cells_[r]); }
  uint32_t Bits(uint16_t r) const { return cells_[r]; }
  float Float(uint16_t r) const { return std::bit_cast<float>(cells_[r]); }
  void SetInt(uint16_t r, int32_t v) { cells_[r] = static_cast<uint32_t>(v); }
  void SetBits(uint16_t r, uint32_t v) { cells_[r] = v; }
  void SetFloat(uint16_t r, float v) { cells_[r] = std::bit_cast<uint32_t>(v); }
  int32_t& IntCell(uint16_t r) { return reinterpret_cast<int32_t&>(cells_[r]); }
  void Clear() { cells_.fill(0); }

 private:
  std::array<uint32_t, kCount> cells_{};
};

// What the machine needs to know about the object whose script runs. The world's per-unit
// update fills it before `ScriptMachine::Run`. The world extends it (by deriving) with the
// fields its handlers need: the command table, the modified flag, the action result, the
// running `Updater`, the object's version current at the tick, the working copy (a
// `TimelineRecord` with an object number of its own, addressed as unit 65,536) and the
// best-move search's node pool, hash table and heap. The machine itself reads only these.
struct ScriptContext {
  static constexpr uint32_t kWorkingCopy = 0x10000;
  static constexpr uint8_t kNobody = 15;

  uint32_t objectNumber = 0;  // the running object (0 to 65,535)
  uint8_t owner = kNobody;    // owner of the object's version current at the start of the run
  uint32_t tick = 0;          // the tick that the running Updater simulates
};

// What the best-move instruction (0xE3) asks of the world's search; the blocks are
// offsets from the code start, run through `ScriptMachine::RunRange`.
struct ScriptBestMove {
  uint32_t unit = 0;        // operand A (below 65,536, at or above the player count)
  int32_t action = 0;       // operand B
  uint32_t valueStart = 0;  // the value block: [valueStart, filterStart)
  uint32_t filterStart = 0; // S
  uint32_t end = 0;         // E
};

// The candidates of a search told without listing them (ScriptWorld::SummarizeSearch).
struct ScriptSearchSummary {
  bool known = false;
  uint32_t count = 0;
  uint32_t last = 0;        // the last candidate
  uint64_t owners = 0;      // query 24 of every candidate, one bit per answer
  int32_t lastOwner = -1;   // query 24 of the last candidate
};

// The machine's door to the world. Every call gets the machine, which gives the registers
// (1, 4, 10 and 11 are inputs of many operations), the context and `RunRange`. Results
// follow the handler contract: a cost in cycles (1 or more), 0 to stop the script, or a
// negative `ScriptError` code. Values are written only with a positive result.
class ScriptWorld {
 public:
  virtual ~ScriptWorld() = default;

  // The number of players (and of player views). The world object is 2 x this + 1.
  virtual uint32_t PlayerCount(const ScriptMachine& machine) const = 0;
  // Step 1 of a run: clear the unit-data family's private words (iterators) and the
  // remembered unit of the cached candidate list.
  virtual void BeginRun(ScriptMachine&) {}
  // True when the running unit's owner is a player whose view follows the running Updater
  // and has this object focused.
  virtual bool IsWatchedByOwner(const ScriptMachine& machine) const = 0;

  // Text: error messages go to the running Updater's text ring; printed texts to the event
  // batches (every player for the global script, the owner for a unit); said texts to the
  // text batches. The machine has already decided that the text may be shown.
  virtual void AppendErrorText(ScriptMachine& machine, std::string_view message) = 0;
  virtual void Print(ScriptMachine& machine, std::string_view text) = 0;
  virtual void Say(ScriptMachine& machine, std::string_view text) = 0;
  // Global script only: a new text batch for player r1 (already checked below the count).
  virtual void StartText(ScriptMachine& machine, std::string_view text) = 0;
  // End of a run: flush player `player`'s text batch (the owner, or every player after the
  // global script).
  virtual void FlushText(ScriptMachine& machine, uint32_t player) = 0;

  // The value of a `configuration.ini` key: the key equal to `key`, or with `matchPrefix`
  // the first key that starts with `key`. Empty when there is none.
  virtual std::optional<std::string_view> ConfigurationValue(std::string_view key, bool matchPrefix) const = 0;

  // Unit and class data (0x20 to 0x25); `object` is at most 65,536.
  virtual int32_t UnitClassValue(ScriptMachine& machine, uint32_t object, uint8_t query, int32_t& value) = 0;
  virtual int32_t UnitClassFloat(ScriptMachine& machine, uint32_t object, uint8_t query, float& value) = 0;
  virtual int32_t Query(ScriptMachine& machine, uint32_t object, uint8_t query, int32_t& value) = 0;
  virtual int32_t ClassValue(ScriptMachine& machine, int32_t objectClass, uint8_t query, int32_t& value) = 0;
  virtual int32_t ClassFloat(ScriptMachine& machine, int32_t objectClass, uint8_t query, float& value) = 0;
  // Squared distances (0xC0 to 0xC5): `opcode` picks the unit/position form and the parts.
  virtual int32_t DistanceSquared(ScriptMachine& machine, uint8_t opcode, uint32_t a, uint32_t b, int32_t& value) = 0;

  // Searches 0xE1, 0xE2, 0xE4 after the machine's own checks (A is a unit number from the
  // player count up to 65,536): negative = error (7), 0 = A is not active, 1 = the
  // candidates (in the order they are to be tried) were appended to `candidates`, which
  // the machine hands over empty and keeps per nesting level.
  virtual int32_t BeginSearch(ScriptMachine& machine, uint32_t unit, std::vector<uint32_t>& candidates) = 0;
  // What Query(q) would answer for each of `objects` (the candidates BeginSearch just gave),
  // when the world knows it without asking each: every answer costs 1 and lies in 0-63;
  // `values` gets the bit of each answer, `last` the answer for the last object. False
  // when it does not know.
  virtual bool KnownAnswers(ScriptMachine&, std::span<const uint32_t> /*objects*/, uint8_t /*q*/,
                            uint64_t& /*values*/, int32_t& /*last*/) {
    return false;
  }
  // BeginSearch for a search whose filter needs only each candidate's owner: the same checks
  // and result, but with 1 the candidates are told by `summary` (their count, the last,
  // and query 24 of each as KnownAnswers would give it) instead of listed. `summary.known`
  // is false when the world cannot tell, or when some candidate's owner has its bit in
  // `stopOwners`; the machine then calls BeginSearch.
  virtual int32_t SummarizeSearch(ScriptMachine&, uint32_t /*unit*/, uint64_t /*stopOwners*/,
                                  ScriptSearchSummary& summary) {
    summary = ScriptSearchSummary{};
    return 1;
  }
  // The best move (0xE3) after the machine's decoding; `result` goes to the result register.
  virtual int32_t BestMove(ScriptMachine& machine, const ScriptBestMove& request, int32_t& result) = 0;

  // The extended instruction: a custom action (sub-code 1 to 63 or negative), and every
  // other sub-code in use that the machine does not answer itself. `destination` is null
  // for the sub-codes without a destination operand.
  virtual int32_t CustomAction(ScriptMachine& machine, int32_t action, int32_t value, int32_t& destination) = 0;
  virtual int32_t Extended(ScriptMachine& machine, int32_t subCode, int32_t value, int32_t* destination) = 0;
};

// Sub-codes of the extended instruction.
namespace script_subcode {
constexpr int32_t kNothing = 0;
constexpr int32_t kLastCustomAction = 63;
constexpr int32_t kEnd = 64;
constexpr int32_t kCycleCount = 104;
constexpr int32_t kZero = 122;
constexpr int32_t kFirstGlobal = 256;
constexpr int32_t kLast = 344;
// True for the sub-codes 65 to 344 that have an operation.
bool IsInUse(int32_t subCode);
// False for the sub-codes whose instruction ends after operand B.
bool HasDestination(int32_t subCode);
}  // namespace script_subcode

// One instruction of a search block decoded once per search (see ScriptMachine::RunDecoded):
// the opcode, the mode byte, the query byte, operands A and B (register numbers, or the
// immediates that the mode names) and the destination register.
struct ScriptDecodedStep {
  uint8_t opcode = 0;
  uint8_t mode = 0;
  uint8_t query = 0;
  uint16_t d = 0;
  uint32_t a = 0;
  uint32_t b = 0;
};

using ScriptHandler = int32_t (*)(ScriptMachine& machine, uint32_t& ip);
using ScriptOpcodeTable = std::array<ScriptHandler, 256>;
// The handler of every opcode byte; unused bytes share one that costs 1 and does nothing.
const ScriptOpcodeTable& ScriptOpcodes();

class ScriptMachine {
 public:
  // Nested runs (search blocks) deeper than this end the run with error 1, so a block that
  // points back at its own instruction cannot exhaust the stack.
  static constexpr int kMaxNestedDepth = 16;

  // `cycleLimit` is the scenario's cycle budget of one run; `aiDebugging` the configured
  // `AIDebugging` switch. The registers are allocated here, once.
  ScriptMachine(ScriptWorld& world, int32_t cycleLimit, bool aiDebugging);
  ScriptMachine(const ScriptMachine&) = delete;
  ScriptMachine& operator=(const ScriptMachine&) = delete;

  // Runs one script for the object of `context`; `code` is the script's code (its length is
  // the code end; reads past it give zeros, as the zero padding after a loaded script).
  void Run(ScriptContext& context, std::span<const uint8_t> code);
  // Runs [start, end) of the running script as a nested run: true when a handler stopped it
  // or failed (already reported), false when it ran to its end or found the cycle count at
  // the limit. Register 2 is the same afterwards.
  bool RunRange(uint32_t start, uint32_t end);
  // RunRange over a block that was decoded once into `steps` (straight-line code whose
  // instructions all lie inside the block): the same cycle accounting, nesting limit,
  // register 2 and outcome, each instruction performed by `run` instead of its handler.
  // `perform(machine, step)` returns what the step's handler would.
  template <typename Perform>
  bool RunDecoded(std::span<const ScriptDecodedStep> steps, Perform&& perform) {
    if (depth_ >= kMaxNestedDepth) {
      ReportError(Fail(ScriptError::InvalidInstruction));
      return true;
    }
    const uint32_t savedCandidate = registers_->Bits(2);
    ++depth_;
    int32_t outcome = 1;  // ran to its end, or found the cycle count at the limit
    for (const ScriptDecodedStep& step : steps) {
      if (cycleCount_ >= cycleLimit_) break;
      const int32_t result = perform(*this, step);
      if (result <= 0) {
        outcome = result;
        break;
      }
      cycleCount_ += result;
    }
    --depth_;
    registers_->SetBits(2, savedCandidate);
    if (outcome < 0) {
      ReportError(outcome);
      return true;
    }
    return outcome == 0;
  }
  // Searches decode their blocks once when they can (on by default); off, every block runs
  // through the dispatch loop (the reference the decoded runs are compared with).
  void DecodeSearchBlocks(bool on) { decodeSearchBlocks_ = on; }
  bool DecodesSearchBlocks() const { return decodeSearchBlocks_; }
  // Shows the message of a negative handler result where the rules allow.
  void ReportError(int32_t result);

  bool IsGlobalScript() const { return context_ && context_->objectNumber == 2 * playerCount_ + 1; }
  bool IsRunning() const { return context_ != nullptr; }
  bool AIDebugging() const { return aiDebugging_; }
  int32_t CycleLimit() const { return cycleLimit_; }
  // Cycles used so far by this run (saturated to int32).
  int32_t CycleCount() const { return cycleCount_ > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cycleCount_); }
  int NestedDepth() const { return depth_; }
  // Cycles of instructions a handler evaluated itself, as if they had run.
  void ChargeCycles(int64_t cycles) { cycleCount_ += cycles; }
  // Whether a search may evaluate a plain rejecting filter itself (on by default; the
  // tests compare both ways).
  bool FilterShortcut() const { return filterShortcut_; }
  void SetFilterShortcut(bool on) { filterShortcut_ = on; }
  uint32_t PlayerCount() const { return playerCount_; }

  ScriptRegisters& Registers() { return *registers_; }
  const ScriptRegisters& Registers() const { return *registers_; }
  ScriptContext& Context() { return *context_; }
  const ScriptContext& Context() const { return *context_; }
  ScriptWorld& World() { return world_; }
  uint32_t CodeEnd() const { return static_cast<uint32_t>(code_.size()); }
  std::span<const uint8_t> Code() const { return code_; }
  // The candidate list of a search instruction at the current nesting level (empty).
  std::vector<uint32_t>& CandidateList() {
    std::vector<uint32_t>& list = candidateLists_[static_cast<size_t>(depth_)];
    list.clear();
    return list;
  }

  // Operand reads for the handlers: little-endian at `ip`, advancing it; bytes past the
  // code end read as zero.
  uint8_t ReadU8(uint32_t& ip) const {
    uint8_t v = ip < code_.size() ? code_[ip] : 0;
    ++ip;
    return v;
  }
  uint16_t ReadU16(uint32_t& ip) const {
    if (code_.size() >= 2 && ip <= code_.size() - 2) {
      uint16_t v = static_cast<uint16_t>(code_[ip] | (code_[ip + 1] << 8));
      ip += 2;
      return v;
    }
    uint16_t lo = ReadU8(ip);
    return static_cast<uint16_t>(lo | (ReadU8(ip) << 8));
  }
  uint32_t ReadU32(uint32_t& ip) const {
    if (code_.size() >= 4 && ip <= code_.size() - 4) {
      uint32_t v = static_cast<uint32_t>(code_[ip]) | (static_cast<uint32_t>(code_[ip + 1]) << 8) |
                   (static_cast<uint32_t>(code_[ip + 2]) << 16) | (static_cast<uint32_t>(code_[ip + 3]) << 24);
      ip += 4;
      return v;
    }
    uint32_t lo = ReadU16(ip);
    return lo | (static_cast<uint32_t>(ReadU16(ip)) << 16);
  }
  // Operand A (mode bit 1) or B (mode bit 0): a u32 immediate, or a u16 register's cell.
  uint32_t ReadOperand(uint8_t mode, uint8_t immediateBit, uint32_t& ip) const {
    if (mode & immediateBit) return ReadU32(ip);
    return registers_->Bits(ReadU16(ip));
  }
  // The `n` bytes at `ip` when all of them lie before the code end, else null. A handler
  // checks its longest fixed-size form once with this and then reads its operands straight
  // from the bytes; near the code end it falls back to the reads above.
  const uint8_t* Fixed(uint32_t ip, uint32_t n) const {
    return uint64_t{ip} + n <= code_.size() ? code_.data() + ip : nullptr;
  }
  static uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
  static uint32_t U32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }

 private:
  // Dispatches from `ip` until `end`: 0 or a negative handler result, or how it ended.
  int32_t Loop(uint32_t& ip, uint32_t end);

  ScriptWorld& world_;
  std::unique_ptr<ScriptRegisters> registers_;
  const ScriptOpcodeTable* table_;
  int32_t cycleLimit_;
  bool aiDebugging_;
  bool decodeSearchBlocks_ = true;

  ScriptContext* context_ = nullptr;
  std::span<const uint8_t> code_;
  int64_t cycleCount_ = 0;
  uint32_t playerCount_ = 0;
  int depth_ = 0;
  bool filterShortcut_ = true;
  // One list per nesting level, so a search inside a search block keeps the outer list;
  // their capacity is kept from run to run.
  std::array<std::vector<uint32_t>, kMaxNestedDepth + 1> candidateLists_;
};

}  // namespace sim
