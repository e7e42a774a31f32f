// The machine itself: the registers set at each run start, the cycle limit, where error
// texts appear, nested runs of the search blocks and their depth limit.
#include <climits>
#include <map>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "ScriptFixture.h"

namespace scripts_test {
namespace {

using sim::ScriptError;

TEST_F(ScriptFixture, RunStartSetsTheFirstTwelveRegisters) {
  const char* copyAll =
      "copy r0, r100\ncopy r1, r101\ncopy r2, r102\ncopy r3, r103\ncopy r4, r104\ncopy r5, r105\n"
      "copy r6, r106\ncopy r7, r107\ncopy r8, r108\ncopy r9, r109\ncopy r10, r110\ncopy r11, r111\n";
  for (uint16_t r = 0; r < 12; ++r) Registers().SetInt(r, 0x7777);
  Run(copyAll, Unit(1));
  const int32_t expected[12] = {20, 1, 0, 0, 0, -1, 0, 2, 0, 0, -1, std::bit_cast<int32_t>(-1.0f)};
  for (uint16_t r = 0; r < 12; ++r) EXPECT_EQ(R(100 + r), expected[r]) << "r" << r;
  // The global script's r1 is the player count.
  Run(copyAll, Global());
  EXPECT_EQ(R(100), 5);
  EXPECT_EQ(R(101), 2);
}

TEST_F(ScriptFixture, HigherRegistersOutliveTheRun) {
  Run("set 5, r100\nset 77, r5\nset 66, r11", Unit());
  sim::ScriptContext other{30, 0, 7};
  Run("copy r100, r101\ncopy r5, r102\ncopy r11, r103", other);
  EXPECT_EQ(R(101), 5);
  EXPECT_EQ(R(102), -1);
  EXPECT_EQ(F(103), -1.0f);
}

struct LimitCase {
  int32_t limit;
  const char* source;
  bool exceeded;
  int32_t r20;  // r20 afterwards (0 before)
};

class CycleLimit : public ScriptFixture, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CycleLimit, EndsTheRunWithError3) {
  const LimitCase& c = GetParam();
  UseMachine(c.limit, false);
  Registers().SetInt(20, 0);
  Run(c.source);
  if (c.exceeded) {
    EXPECT_EQ(world.errors, std::vector<std::string>{ErrorText(ScriptError::CycleLimitExceeded)}) << Shown();
  } else {
    EXPECT_TRUE(world.errors.empty()) << Shown();
  }
  EXPECT_EQ(R(20), c.r20) << Shown();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CycleLimit,
    ::testing::Values(
        // A limit of 0 or less fails before the first instruction, even with no code.
        LimitCase{0, "set 1, r20", true, 0}, LimitCase{-5, "set 1, r20", true, 0}, LimitCase{0, "", true, 0},
        LimitCase{INT_MIN, "set 1, r20", true, 0}, LimitCase{1, "", false, 0},
        // The instruction whose cost reaches the limit fails the run, last or not; its
        // work stays done.
        LimitCase{3, "set 1, r20\nset 2, r20\nset 3, r20", true, 3},
        LimitCase{4, "set 1, r20\nset 2, r20\nset 3, r20", false, 3},
        LimitCase{3, "loop:\nadd r20, 1, r20\njump loop", true, 2},
        LimitCase{2, "sin 0.0, r21", true, 0}, LimitCase{3, "sin 0.0, r21\nset 1, r20", true, 0},
        LimitCase{4, "sin 0.0, r21\nset 1, r20", true, 1},
        LimitCase{5, "sin 0.0, r21\nset 1, r20", false, 1},
        // A stop is no overrun.
        LimitCase{2, "set 1, r20\next end, 0\nset 2, r20", false, 1},
        LimitCase{1000, "loop:\nadd r20, 1, r20\njump loop", true, 500}));

struct ReportCase {
  bool aiDebugging;
  bool watched;
  bool global;
  bool shown;
};

class ErrorReports : public ScriptFixture, public ::testing::WithParamInterface<ReportCase> {};

// A unit's errors appear only with AI debugging on and the unit watched by its owner; the
// global script's always.
TEST_P(ErrorReports, FollowTheDebuggingRule) {
  const ReportCase& c = GetParam();
  UseMachine(kLimit, c.aiDebugging);
  world.watched = c.watched;
  Run("div 1, 0, r20", c.global ? Global() : Unit());
  EXPECT_EQ(world.errors.size(), c.shown ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Reports, ErrorReports,
                         ::testing::Values(ReportCase{false, false, false, false},
                                           ReportCase{false, true, false, false},
                                           ReportCase{true, false, false, false}, ReportCase{true, true, false, true},
                                           ReportCase{false, false, true, true}, ReportCase{true, false, true, true}));

TEST(ScriptErrorMessages, AreTheNineTexts) {
  EXPECT_EQ(sim::ScriptErrorMessage(1), "\nERROR ---Invalid Instruction---\n");
  EXPECT_EQ(sim::ScriptErrorMessage(4), "\nERROR ---Cannot Access Data from Players' Units---\n");
  EXPECT_EQ(sim::ScriptErrorMessage(9), "\nERROR ---Attempted to Perform Invalid Custom\tAction---\n");
  for (int32_t code = 1; code <= 9; ++code) {
    const std::string_view m = sim::ScriptErrorMessage(code);
    EXPECT_TRUE(m.starts_with("\nERROR ---") && m.ends_with("---\n") && m.size() < 128) << code;
  }
  for (const int32_t code : {0, -1, 10, INT_MIN, INT_MAX}) EXPECT_TRUE(sim::ScriptErrorMessage(code).empty());
}

// ---------------------------------------------------------------- searches and nested runs

TEST_F(ScriptFixture, NestedRunsRestoreRegister2) {
  Run(R"(
      fold 20, r21, sum, filter, done
      mul r2, 2, r3          ; value block
      set 12345, r2
    filter:
      set 1, r3
      set 777, r2
    done:
      copy r2, r22
      set 0, r23
      set 0, r23
  )");
  EXPECT_EQ(R(21), 2 * (10 + 11 + 12)) << Shown();
  // r2 is the last candidate that the search set, not what its blocks wrote.
  EXPECT_EQ(R(22), 12);
  EXPECT_TRUE(world.errors.empty());
}

struct FoldCase {
  const char* instruction;  // fold, bestunit or ffold with its result register and mode
  std::vector<uint32_t> candidates;
  int32_t expected;         // int result, or float bits for ffold
};

class Folds : public ScriptFixture, public ::testing::WithParamInterface<FoldCase> {};

// The value is 35 - 3 x candidate (itof of the candidate for the float fold); the filter
// turns candidate 11 away.
TEST_P(Folds, FoldTheAcceptedValues) {
  const FoldCase& c = GetParam();
  world.candidates = c.candidates;
  const bool isFloat = std::string_view(c.instruction).starts_with("ffold");
  Run(std::string(c.instruction) + ", filter, done\n" +
      (isFloat ? "itof r2, r3\n" : "mul r2, -3, r3\nadd r3, 35, r3\n") +
      "filter:\nne r2, 11, r3\ndone:\nset 1, r22\nset 0, r23\nset 0, r23\n");
  EXPECT_EQ(R(21), c.expected) << (isFloat ? F(21) : 0.0f) << "\n" << Shown();
  EXPECT_EQ(R(22), 1);
  EXPECT_TRUE(world.errors.empty());
}

constexpr int32_t Bits(float f) { return std::bit_cast<int32_t>(f); }

INSTANTIATE_TEST_SUITE_P(
    Searches, Folds,
    ::testing::Values(
        FoldCase{"fold 20, r21, max", {10, 11, 12, 14}, 5}, FoldCase{"fold 20, r21, min", {10, 11, 12, 14}, -7},
        FoldCase{"fold 20, r21, sum", {10, 11, 12, 14}, -3}, FoldCase{"fold 20, r21, avg", {10, 11, 12, 14}, -1},
        // The average truncates toward zero: -10 / 4.
        FoldCase{"fold 20, r21, avg", {14, 12, 12, 12}, -2}, FoldCase{"fold 20, r21, avg", {11}, 0},
        FoldCase{"fold 20, r21, sum", {}, 0}, FoldCase{"fold 20, r21, max", {11}, INT_MIN},
        FoldCase{"fold 20, r21, min", {11}, INT_MAX},
        FoldCase{"bestunit 20, r21, max", {10, 11, 12, 14}, 10}, FoldCase{"bestunit 20, r21, min", {10, 11, 12, 14}, 14},
        FoldCase{"bestunit 20, r21, max", {11}, 0},
        FoldCase{"ffold 20, r21, max", {10, 11, 12, 14}, Bits(14.0f)},
        FoldCase{"ffold 20, r21, min", {10, 11, 12, 14}, Bits(10.0f)},
        FoldCase{"ffold 20, r21, sum", {10, 11, 12, 14}, Bits(36.0f)},
        FoldCase{"ffold 20, r21, avg", {10, 11, 12, 14}, Bits(12.0f)},
        FoldCase{"ffold 20, r21, max", {11}, Bits(-1e10f)}, FoldCase{"ffold 20, r21, avg", {11}, Bits(0.0f)}));

// Blocks of unit queries, distances and integer comparisons are decoded once per search;
// every such search must give what the dispatch loop gives: registers, errors, cycles.
struct DecodedSearchCase {
  const char* name;
  int32_t cycleLimit;
  std::vector<uint32_t> candidates;
  const char* source;
};

void PrintTo(const DecodedSearchCase& c, std::ostream* os) { *os << c.name; }

class DecodedSearches : public ScriptFixture, public ::testing::WithParamInterface<DecodedSearchCase> {};

TEST_P(DecodedSearches, GiveWhatTheDispatchLoopGives) {
  const DecodedSearchCase& c = GetParam();
  const auto play = [&](bool decode) {
    UseMachine(c.cycleLimit, false);
    Machine().DecodeSearchBlocks(decode);
    world.Clear();
    world.candidates = c.candidates;
    for (uint16_t r = 12; r < 64; ++r) Registers().SetInt(r, r * 3 - 40);
    Registers().SetInt(21, 1124);
    Run(c.source, Unit());
    std::vector<int32_t> seen;
    for (uint16_t r = 0; r < 64; ++r) seen.push_back(R(r));
    return std::make_pair(seen, world.errors);
  };
  const auto reference = play(false);
  EXPECT_EQ(play(true), reference) << c.name << "\n" << Shown();
}

INSTANTIATE_TEST_SUITE_P(
    Searches, DecodedSearches,
    ::testing::Values(
        DecodedSearchCase{"nearest of another owner", 1000, {10, 11, 12, 14, 11, 9},
                          "bestunit r0, r20, min, filter, done\ndist r0, r2, r3\nfilter:\nquery r2, 24, r22\n"
                          "ne r22, r21, r3\ndone:\next cycles, 0, r60\nset 0, r23\nset 0, r23\nset 0, r23"},
        DecodedSearchCase{"every comparison, immediates on either side", 1000, {10, 11, 12, 14},
                          "fold 20, r20, sum, filter, done\ndistxy r2, 4, r3\ndistzpos 30, r2, r41\n"
                          "filter:\nlt 11, r2, r40\nle r2, 12, r42\nge r2, r2, r43\ngt 70, 5, r44\n"
                          "eq r2, 14, r45\nne r40, r42, r3\ndone:\next cycles, 0, r60\nset 0, r23\nset 0, r23"},
        DecodedSearchCase{"the filter writes register 2", 1000, {10, 11, 12},
                          "fold 20, r20, max, filter, done\nquery r2, 7, r3\nfilter:\nquery r2, 7, r2\n"
                          "gt r2, 1150, r3\ndone:\next cycles, 0, r60\nset 0, r23\nset 0, r23\nset 0, r23"},
        DecodedSearchCase{"the limit inside a block", 14, {10, 11, 12, 14, 15, 16, 17, 18},
                          "fold 20, r20, sum, filter, done\ndist r0, r2, r3\nfilter:\nquery r2, 24, r22\n"
                          "ne r22, r21, r3\ndone:\nset 77, r61\nset 0, r23\nset 0, r23\nset 0, r23"},
        DecodedSearchCase{"candidates beyond the working copy", 1000, {70000, 12, 65537, 65536},
                          "ffold 20, r20, sum, filter, done\nquery r2, 25, r3\nfilter:\nquery r2, 24, r22\n"
                          "ne r22, -1, r3\ndone:\next cycles, 0, r60\nset 0, r23\nset 0, r23\nset 0, r23"},
        DecodedSearchCase{"an empty filter, a value block cut by it", 1000, {10, 11},
                          "set 1, r3\nfold 20, r20, sum, done, done\nquery r2, 5, r3\ndone:\next cycles, 0, r60\n"
                          "set 0, r23\nset 0, r23"},
        DecodedSearchCase{"a decoded search inside a block", 1000, {10, 11, 12},
                          "fold 20, r20, sum, filter, done\ncopy r2, r3\nfilter:\n"
                          "fold 20, r30, sum, innerFilter, innerDone\ndist r2, r0, r3\ninnerFilter:\n"
                          "lt r2, 12, r3\ninnerDone:\nset 1, r3\ndone:\next cycles, 0, r60\nset 0, r23\nset 0, r23"}));

TEST_F(ScriptFixture, BestUnitKeepsTheFirstOfEqualValues) {
  world.candidates = {12, 10, 14};
  Run("bestunit 20, r21, max, filter, done\nset 4, r3\nfilter:\nset 1, r3\ndone:\nset 0, r23\nset 0, r23\nset 0, r23");
  EXPECT_EQ(R(21), 12);
}

TEST_F(ScriptFixture, AFilterThatWritesNothingKeepsTheLastVerdict) {
  world.candidates = {10, 11, 12, 14};
  Run("set 1, r3\nfold 20, r21, sum, done, done\ncopy r2, r3\ndone:\nset 0, r23\nset 0, r23\nset 0, r23");
  EXPECT_EQ(R(21), 47) << Shown();
}

TEST_F(ScriptFixture, SearchesAboutMissingOrInactiveUnits) {
  // An object number beyond 65,536 gives -1 and runs on right after the operands, through
  // the value block as ordinary code.
  Registers().SetInt(25, 0);
  Run("fold 70000, r21, sum, filter, done\nset 555, r25\nfilter:\nset 1, r3\ndone:\nset 0, r23\nset 0, r23");
  EXPECT_EQ(R(21), -1);
  EXPECT_EQ(R(25), 555);
  Run("ffold -1, r21, sum, filter, done\nfilter:\ndone:\nset 0, r23\nset 0, r23\nset 0, r23");
  EXPECT_EQ(F(21), -1.0f);
  // An inactive unit gives 0 and goes on at the end of the blocks.
  world.searchStart = 0;
  Registers().SetInt(25, 0);
  Run("fold 20, r21, max, filter, done\nset 555, r25\nfilter:\nset 1, r3\ndone:\nset 0, r23\nset 0, r23");
  EXPECT_EQ(R(21), 0);
  EXPECT_EQ(R(25), 0);
  // The world's refusal (another player's unit) is its error.
  world.searchStart = sim::Fail(ScriptError::PermissionDenied);
  Run("fold 20, r21, max, filter, done\nfilter:\ndone:\nset 0, r23\nset 0, r23\nset 0, r23");
  EXPECT_EQ(world.errors, std::vector<std::string>{ErrorText(ScriptError::PermissionDenied)});
}

TEST_F(ScriptFixture, ASearchTooCloseToTheCodeEndFails) {
  Run("fold 20, r21, sum, f, f\nf:\nset 1, r22");  // 7 bytes follow its offsets, 8 are needed
  EXPECT_EQ(world.errors, std::vector<std::string>{ErrorText(ScriptError::InvalidInstruction)});
  world.Clear();
  Run("fold 20, r21, sum, f, f\nf:\nset 1, r22\n.byte 0");
  EXPECT_TRUE(world.errors.empty());
}

TEST_F(ScriptFixture, AStopOrErrorInABlockEndsTheWholeScript) {
  Registers().SetInt(29, 0);
  Run("fold 20, r21, sum, filter, done\nfilter:\next end, 0\ndone:\nset 1, r29\nset 0, r23\nset 0, r23");
  EXPECT_EQ(R(29), 0);
  EXPECT_TRUE(world.errors.empty());
  Run("fold 20, r21, sum, filter, done\nfilter:\ndiv 1, 0, r40\ndone:\nset 1, r29\nset 0, r23\nset 0, r23");
  EXPECT_EQ(R(29), 0);
  EXPECT_EQ(world.errors, std::vector<std::string>{ErrorText(ScriptError::DivideByZero)});
}

TEST_F(ScriptFixture, TheLimitInsideABlockIsReportedOnce) {
  UseMachine(50, false);
  Run("fold 20, r21, sum, filter, done\nfilter:\nspin:\njump spin\ndone:\nset 1, r29\nset 0, r23\nset 0, r23");
  EXPECT_EQ(world.errors, std::vector<std::string>{ErrorText(ScriptError::CycleLimitExceeded)});
  EXPECT_FALSE(Machine().IsRunning());
}

// A search whose filter block starts at the search itself nests until the depth limit,
// which ends the run with error 1 instead of exhausting the stack.
TEST_F(ScriptFixture, NestingStopsAtTheDepthLimit) {
  Registers().SetInt(22, 0);
  Run("set 7, r2\nagain:\nfold 20, r21, sum, again, done\ndone:\nset 1, r22\nset 0, r23\nset 0, r23");
  EXPECT_EQ(world.errors, std::vector<std::string>{ErrorText(ScriptError::InvalidInstruction)});
  EXPECT_EQ(R(22), 0);
  EXPECT_EQ(R(2), 7) << "a block that points back at its own instruction is refused before it runs";
}

// Each nesting level has its own candidate list: a search inside a search block leaves the
// outer one's candidates alone.
TEST_F(ScriptFixture, ASearchInsideABlockKeepsTheOuterCandidates) {
  world.candidates = {10, 11, 12, 14};
  world.candidatesByUnit[99] = {500, 501, 502, 503, 504, 505, 506, 507, 508};
  Run(R"(
      fold 20, r21, sum, filter, done
      copy r2, r3
    filter:
      fold 99, r30, sum, innerFilter, innerDone
      copy r2, r3
    innerFilter:
      set 1, r3
    innerDone:
      set 1, r3
    done:
      set 0, r23
      set 0, r23
      set 0, r23
  )");
  EXPECT_EQ(R(21), 47) << Shown();
  EXPECT_EQ(R(30), 500 * 9 + 36);
}

TEST_F(ScriptFixture, BestMoveHandsItsBlocksToTheWorld) {
  Run(R"(
      bestmove 20, 3, r21, 0, filter, done
      add r2, 1000, r3
    filter:
      set 0, r3
    done:
      set 1, r22
      set 0, r23
      set 0, r23
  )");
  ASSERT_EQ(world.bestMoves.size(), 1u);
  const sim::ScriptBestMove& m = world.bestMoves[0];
  EXPECT_EQ(m.unit, 20u);
  EXPECT_EQ(m.action, 3);
  EXPECT_EQ(m.valueStart, 21u);
  EXPECT_EQ(m.filterStart, 21u + 10u);
  EXPECT_EQ(m.end, 21u + 10u + 7u);
  EXPECT_EQ(R(21), 1000);
  EXPECT_EQ(R(22), 1);
}


// ---------------------------------------------------------------- filters evaluated by the search

// A world whose query 24 answers an owner per object (cost 2), refuses one object, and
// notes whether each query came from a nested run of the filter block or from the search.
class OwnerWorld : public StandInWorld {
 public:
  std::map<uint32_t, int32_t> owners;  // objects not listed belong to player 1
  uint32_t refused = 0;                // this object's query fails
  bool knowsOwners = false;            // answers query 24 of a whole list (each then costs 1)
  int nestedQueries = 0;
  int directQueries = 0;
  int32_t Query(sim::ScriptMachine& m, uint32_t object, uint8_t query, int32_t& value) override {
    (m.NestedDepth() > 0 ? nestedQueries : directQueries) += 1;
    if (object == refused) return sim::Fail(ScriptError::InvalidInstruction);
    if (query != 24) return StandInWorld::Query(m, object, query, value);
    value = Owner(object);
    return knowsOwners ? 1 : 2;
  }
  bool KnownAnswers(sim::ScriptMachine&, std::span<const uint32_t> objects, uint8_t q, uint64_t& values,
                    int32_t& last) override {
    if (!knowsOwners || q != 24 || objects.empty()) return false;
    values = 0;
    for (const uint32_t o : objects) {
      if (o == refused || o > sim::ScriptContext::kWorkingCopy) return false;
      values |= uint64_t{1} << Owner(o);
    }
    last = Owner(objects.back());
    return true;
  }
  // Tells the candidates by count, last and owners (from the list BeginSearch gives).
  bool summarizes = false;
  int32_t SummarizeSearch(sim::ScriptMachine& m, uint32_t unit, uint64_t stopOwners,
                          sim::ScriptSearchSummary& summary) override {
    summary = sim::ScriptSearchSummary{};
    if (!summarizes) return 1;
    std::vector<uint32_t> list;
    const int32_t started = BeginSearch(m, unit, list);
    if (started != 1) return started;
    sim::ScriptSearchSummary told{true};
    for (const uint32_t o : list) {
      if (o == refused || o > sim::ScriptContext::kWorkingCopy || ((stopOwners >> Owner(o)) & 1u) != 0) return 1;
      ++told.count;
      told.owners |= uint64_t{1} << Owner(o);
      told.last = o;
      told.lastOwner = Owner(o);
    }
    summary = told;
    return 1;
  }

 private:
  int32_t Owner(uint32_t object) const {
    const auto it = owners.find(object);
    return it != owners.end() ? it->second : 1;
  }
};

struct FilterCase {
  const char* name;
  const char* search;  // the instruction, then "f" and "d" as its block labels
  const char* filter;  // the filter block
  std::vector<uint32_t> candidates;
  std::map<uint32_t, int32_t> owners;
  int32_t limit;
  uint32_t refused;
  bool evaluatedBySearch;  // the search answers without running the filter block
};

class SearchFilters : public ::testing::TestWithParam<FilterCase> {
 protected:
  struct Outcome {
    std::vector<int32_t> registers;
    std::vector<std::string> errors;
    int nested = 0;
    int direct = 0;
  };
  static Outcome RunOnce(const FilterCase& c, bool shortcut, bool knowsOwners = false, bool summarizes = false) {
    OwnerWorld world;
    world.knowsOwners = knowsOwners;
    world.summarizes = summarizes;
    world.candidates = c.candidates;
    world.owners = c.owners;
    world.refused = c.refused;
    sim::ScriptMachine machine(world, c.limit, false);
    machine.SetFilterShortcut(shortcut);
    const std::vector<uint8_t> code = Assemble(std::string("set 1, r21\nset 7, r22\nset 9, r3\nset 4, r2\n") +
                                               c.search + ", f, d\ndist r0, r2, r3\nf:\n" + c.filter +
                                               "\nd:\next cycles, 0, r40\nset 1, r41\n");
    sim::ScriptContext context{20, 1, 7};
    machine.Run(context, code);
    Outcome out;
    for (uint16_t r = 0; r < 48; ++r) out.registers.push_back(machine.Registers().Int(r));
    out.errors = world.errors;
    out.nested = world.nestedQueries;
    out.direct = world.directQueries;
    return out;
  }
};

// The search gives the same registers, cycle count and errors whether it evaluates the
// filter itself or runs the block for each candidate.
TEST_P(SearchFilters, AnswerAsRunningTheBlockDoes) {
  const FilterCase& c = GetParam();
  const Outcome interpreted = RunOnce(c, false);
  const Outcome evaluated = RunOnce(c, true);
  EXPECT_EQ(evaluated.registers, interpreted.registers);
  EXPECT_EQ(evaluated.errors, interpreted.errors);
  EXPECT_EQ(interpreted.direct, 0);
  if (c.evaluatedBySearch) {
    EXPECT_EQ(evaluated.nested, 0);
    EXPECT_EQ(evaluated.direct, static_cast<int>(c.candidates.size()));
  } else {
    EXPECT_EQ(evaluated.nested, interpreted.nested);
  }
  // The same with a world that knows the owners of the whole list.
  const Outcome knownInterpreted = RunOnce(c, false, true);
  const Outcome known = RunOnce(c, true, true);
  EXPECT_EQ(known.registers, knownInterpreted.registers);
  EXPECT_EQ(known.errors, knownInterpreted.errors);
  if (std::string_view(c.name) == "AllOwn") {
    EXPECT_EQ(known.nested + known.direct, 0);
  }
  // And with a world that tells the candidates without listing them.
  const Outcome summarized = RunOnce(c, true, true, true);
  EXPECT_EQ(summarized.registers, knownInterpreted.registers);
  EXPECT_EQ(summarized.errors, knownInterpreted.errors);
  if (c.evaluatedBySearch) {
    EXPECT_EQ(summarized.nested + summarized.direct, 0);
  }
}

const char* kOtherOwner = "query r2, 24, r22\nne r22, r21, r3";

INSTANTIATE_TEST_SUITE_P(
    Searches, SearchFilters,
    ::testing::Values(
        FilterCase{"AllOwn", "bestunit 20, r20, min", kOtherOwner, {10, 11, 12, 14}, {}, 1000, 0, true},
        FilterCase{"OneOther", "bestunit 20, r20, min", kOtherOwner, {10, 11, 12, 14}, {{12, 0}}, 1000, 0, false},
        FilterCase{"LastOther", "fold 20, r20, sum", kOtherOwner, {10, 11, 12, 14}, {{14, 0}}, 1000, 0, false},
        FilterCase{"NoCandidates", "bestunit 20, r20, min", kOtherOwner, {}, {}, 1000, 0, false},
        FilterCase{"IntFolds", "fold 20, r20, max", kOtherOwner, {10, 11, 12}, {}, 1000, 0, true},
        FilterCase{"AverageOfNone", "fold 20, r20, avg", kOtherOwner, {10, 11, 12}, {}, 1000, 0, true},
        FilterCase{"FloatFold", "ffold 20, r20, min", kOtherOwner, {10, 11, 12}, {}, 1000, 0, true},
        // The limit falls inside the candidates' filter runs: the blocks run as usual.
        FilterCase{"LimitAfterAQuery", "bestunit 20, r20, min", kOtherOwner, {10, 11, 12, 14}, {}, 12, 0, false},
        FilterCase{"LimitAfterACompare", "bestunit 20, r20, min", kOtherOwner, {10, 11, 12, 14}, {}, 13, 0, false},
        // Four sets, then 3 cycles per candidate: the last compare starts at 15.
        FilterCase{"LimitAtTheLastCompare", "bestunit 20, r20, min", kOtherOwner, {10, 11, 12, 14}, {}, 15, 0, false},
        FilterCase{"LimitJustBeyond", "bestunit 20, r20, min", kOtherOwner, {10, 11, 12, 14}, {}, 16, 0, true},
        FilterCase{"RefusedQuery", "bestunit 20, r20, min", kOtherOwner, {10, 11, 12}, {}, 1000, 11, false},
        FilterCase{"ImmediateBound", "bestunit 20, r20, min", "query r2, 24, r22\nne r22, 1, r3", {10, 11}, {}, 1000,
                   0, true},
        FilterCase{"LessThan", "bestunit 20, r20, min", "query r2, 24, r22\nlt r22, 1, r3", {10, 11}, {{11, 3}}, 1000,
                   0, true},
        FilterCase{"EqualAccepts", "bestunit 20, r20, min", "query r2, 24, r22\neq r22, 1, r3", {10, 11}, {}, 1000, 0,
                   false},
        FilterCase{"GreaterRejects", "bestunit 20, r20, min", "query r2, 24, r22\ngt r22, 1, r3", {10, 11}, {}, 1000,
                   0, true},
        FilterCase{"BelowZeroRejects", "bestunit 20, r20, min", "query r2, 24, r22\nlt r22, 0, r3", {10, 11}, {}, 1000,
                   0, true},
        FilterCase{"AtLeastNegativeAccepts", "bestunit 20, r20, min", "query r2, 24, r22\nge r22, -5, r3", {10, 11}, {},
                   1000, 0, false},
        FilterCase{"AtMostBeyondTheOwnersAccepts", "bestunit 20, r20, min", "query r2, 24, r22\nle r22, 100, r3",
                   {10, 11}, {}, 1000, 0, false},
        FilterCase{"EqualBeyondTheOwnersRejects", "bestunit 20, r20, min", "query r2, 24, r22\neq r22, 64, r3",
                   {10, 11}, {{10, 63}}, 1000, 0, true},
        // Forms the search leaves to the interpreter.
        FilterCase{"BoundIsTheVerdict", "bestunit 20, r20, min", "query r2, 24, r22\nne r22, r3, r3", {10, 11}, {},
                   1000, 0, false},
        FilterCase{"QueryIntoTheVerdict", "bestunit 20, r20, min", "query r2, 24, r3\nne r3, r21, r3", {10, 11}, {},
                   1000, 0, false},
        FilterCase{"ThirdInstruction", "bestunit 20, r20, min", "query r2, 24, r22\nne r22, r21, r3\nset 5, r23",
                   {10, 11}, {}, 1000, 0, false},
        FilterCase{"AnotherObject", "bestunit 20, r20, min", "query r0, 24, r22\nne r22, r21, r3", {10, 11}, {}, 1000,
                   0, false},
        FilterCase{"BeyondTheObjects", "bestunit 20, r20, min", kOtherOwner, {10, 70000}, {}, 1000, 0, false}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scripts_test
