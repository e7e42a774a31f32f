// The local player's command queue, selection and control groups.
#include <gtest/gtest.h>

#include "session/LocalPlayerState.h"

namespace {

TEST(LocalPlayerState, AFullQueueReusesItsLastRecord) {
  LocalPlayerState player;
  for (uint32_t i = 0; i < 2048; ++i) player.AddCommand(i, 1, 2).value = i;
  ASSERT_EQ(player.CommandCount(), 2048);
  PlayerCommand& last = player.AddCommand(9999, 3, 4);
  last.value = 77;
  EXPECT_EQ(player.CommandCount(), 2048);
  EXPECT_EQ(player.Command(2047), (PlayerCommand{9999, 77, 0, 3, 4}));
  EXPECT_EQ(player.Command(2046).kind, 2046u);
  player.SendQueuedCommands();
  EXPECT_EQ(player.CommandCount(), 0);
  EXPECT_EQ(player.SentCommands().size(), 2048u);
  EXPECT_EQ(player.SentCommands().back().value, 77u);
}

TEST(LocalPlayerState, SelectionHoldsEachUnitOnceUpTo256) {
  LocalPlayerState player;
  EXPECT_EQ(player.FirstSelectedUnit(), 0);
  for (int i = 0; i < 300; ++i) player.AddToSelection(static_cast<uint16_t>(i % 280 + 1));
  EXPECT_EQ(player.SelectionCount(), 256);
  EXPECT_EQ(player.FirstSelectedUnit(), 1);
}

TEST(LocalPlayerState, ControlGroups) {
  LocalPlayerState player;
  player.AddToSelection(5);
  player.AddToSelection(6);
  player.StoreControlGroup(3);
  player.ClearSelection();
  EXPECT_FALSE(player.RecallControlGroup(3, false, false));  // recalled
  EXPECT_EQ(player.SelectionCount(), 2);
  EXPECT_TRUE(player.RecallControlGroup(3, false, false));  // already the group
  player.ClearSelection();
  player.AddToSelection(9);
  EXPECT_FALSE(player.RecallControlGroup(3, false, true));  // added to the selection
  EXPECT_EQ(player.SelectionCount(), 3);
  player.ClearSelection();
  player.StoreControlGroup(3);  // an empty selection empties the group
  EXPECT_TRUE(player.Group(3).empty());
  EXPECT_FALSE(player.RecallControlGroup(12, false, false));  // no such group: nothing
}

}  // namespace
