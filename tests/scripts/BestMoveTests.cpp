// The best-move query over a real updater on a walled 12 x 12 map: the first step and its
// count, pool exhaustion, a start at the goal, and the refusals.
#include "GameWorldFixture.h"

namespace scripts_test {
namespace {

using sim::ScriptError;

int32_t Packed(int32_t x, int32_t y, int32_t layer = 0) { return x | (y << 12) | (layer << 24); }

TEST(BestMove, GoesAroundTheWallToTheGoal) {
  GameWorld game(Walled());
  game.RunUnit(kToGoal);
  const int32_t result = game.R().Int(20);
  EXPECT_EQ(game.R().Int(29), 1) << game.Shown();
  EXPECT_EQ(result & 0x80000000, 0) << "the goal was reached";
  EXPECT_EQ(game.R().Int(10), Packed(10, 5));
  // Diagonally towards the gap: +x+y, three more steps the same way.
  EXPECT_EQ(result & 0xFF, 10);
  EXPECT_EQ((result >> 16) & 0xFF, 3);
}

TEST(BestMove, ALayeredClassTakesTheLayeredStepsOnASingleLayer) {
  // The layered step keeps off the map's last row, so the gap at y = 11 is closed to it.
  GameWorldOptions options = Walled();
  options.typeFlags = 1;
  GameWorld closed(options);
  closed.RunUnit(kToGoal);
  EXPECT_NE(closed.R().Int(20) & 0x80000000, 0);
  options = Walled(4096, 9);
  options.typeFlags = 1;
  GameWorld open(options);
  open.RunUnit(kToGoal);
  const int32_t result = open.R().Int(20);
  EXPECT_EQ(result & 0x80000000, 0) << open.Shown();
  EXPECT_EQ(open.R().Int(10), Packed(10, 5));
  EXPECT_EQ(result & 0xFF, 10);
}

TEST(BestMove, AnExhaustedPoolSetsBit31AndPicksTheLeastKey) {
  GameWorld game(Walled(24));
  game.RunUnit(kToGoal);
  const int32_t result = game.R().Int(20);
  EXPECT_NE(result & 0x80000000, 0);
  // The node picked is nearer the goal than the start (the least g / 64 + 16 h).
  const int32_t end = game.R().Int(10);
  const int32_t x = end & 0xFFF;
  const int32_t y = (end >> 12) & 0xFFF;
  EXPECT_LT((x - 10) * (x - 10) + (y - 5) * (y - 5), 81);
  EXPECT_NE(result & 0xFF, 0) << "a first step is still given";
}

TEST(BestMove, AStartAtTheGoalGivesZero) {
  GameWorldOptions options = Walled();
  options.units[0].x = 10;
  GameWorld game(options);
  game.RunUnit(kToGoal);
  EXPECT_EQ(game.R().Int(20), 0);
  EXPECT_EQ(game.R().Int(10), Packed(10, 5));
}

// A unit the scenario placed off the map: a class that changes layers asks the map's
// heights only where there are cells, and the search ends with nowhere to go.
TEST(BestMove, AStartOffTheMapFindsNoStep) {
  GameWorldOptions options = Walled();
  options.typeFlags = 1;
  options.units[0].x = 200;
  options.units[0].y = 300;
  GameWorld game(options);
  game.RunUnit(kToGoal);
  EXPECT_EQ(game.R().Int(29), 1) << game.Shown();
  EXPECT_EQ(static_cast<uint32_t>(game.R().Int(20)), 0x80000000u);
  EXPECT_EQ(game.R().Int(10), Packed(200, 300));
}

TEST(BestMove, ASmallPoolIsRefused) {
  GameWorld game(Walled(10));
  game.R().SetInt(20, 77);
  game.RunUnit(kToGoal);
  EXPECT_EQ(game.R().Int(20), 0);
  EXPECT_EQ(game.R().Int(29), 1);
}

TEST(BestMove, AnUnknownActionIsError6) {
  GameWorldOptions options = Walled();
  options.aiDebugging = true;
  GameWorld game(options);
  game.tables.focused[0] = game.Unit(0);
  game.tables.followed[0] = game.updater.get();
  game.RunUnit("bestmove r0, 3, r20, 0, f, d\nf:\nd:\nset 1, r29\nset 0, r28\nset 0, r28");
  EXPECT_EQ(game.R().Int(29), 0);
  EXPECT_NE(game.Texts().find(std::string(sim::ScriptErrorMessage(6))), std::string::npos) << game.Texts() << game.Shown();
}

TEST(BestMove, ABestMoveInsideTheValueBlockFailsThatNodeOnly) {
  GameWorld game(Walled());
  // Every node's value block fails (error 1, shown for the global script); the search still
  // ends, with bit 31, and the script goes on.
  const std::string mover = std::to_string(game.Unit(0));
  game.RunGlobal("bestmove " + mover + ", 0, r20, 0, filter, done\n"
                 "bestmove " + mover + ", 0, r21, 0, f2, d2\nf2:\nd2:\n"
                 "filter:\ndone:\nset 1, r29");
  EXPECT_EQ(game.R().Int(29), 1) << game.Shown();
  EXPECT_NE(game.R().Int(20) & 0x80000000, 0);
  EXPECT_NE(game.Texts().find(std::string(sim::ScriptErrorMessage(1))), std::string::npos);
}

TEST(BestMove, AStoppingValueBlockScoresTheWorstAndTheSearchGoesOn) {
  GameWorld game(Walled(200));
  const std::string mover = std::to_string(game.Unit(0));
  game.RunGlobal("bestmove " + mover + ", 0, r20, 0, filter, done\next 64, 0\nfilter:\ndone:\nset 1, r29");
  EXPECT_EQ(game.R().Int(29), 1);
  EXPECT_NE(game.R().Int(20) & 0x80000000, 0);
}

TEST(BestMove, CostsSaturateInsteadOfWrapping) {
  GameWorld game(Walled(200));
  // A huge step duration and goal factor: 64-bit costs, no wrap to a negative goal.
  game.RunUnit("set 2147483647, r6\nset 2147483647, r8\n" + std::string(kToGoal));
  EXPECT_EQ(game.R().Int(29), 1);
  EXPECT_EQ(game.R().Int(20), 0) << "every score passes the saturated goal: the start is the goal";
}

}  // namespace
}  // namespace scripts_test
