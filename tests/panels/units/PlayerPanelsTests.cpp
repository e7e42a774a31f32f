// The resources panel's places, icons and amounts, and the chrono gauge's parts and
// settings, on a GL-free root.
#include <gtest/gtest.h>

#include "interface/InterfaceRoot.h"
#include "panels/PlayerPanels.h"
#include "session/LocalPlayerState.h"

namespace {

TEST(ChronoGauge, PartsAndSettings) {
  struct Case {
    double energy, value, cost;
    double e;
    bool unaffordable, beyond;
  };
  for (const Case c : {
           Case{50, 100, 0.0, 0.5, false, false},    // no pending cost
           Case{50, 100, 0.2, 0.5, false, false},    // affordable: spent part 0.3..0.5
           Case{250, 100, 0.4, 1.0, false, false},   // energy above the value: full
           Case{50, 100, 0.8, 0.5, true, false},     // missing part 0.5..0.8
           Case{50, 100, 1.5, 0.5, true, true},      // above the whole gauge: no cost part
           Case{50, 0, 0.5, 1.0, false, false},      // no cost value: full
           Case{-20, 100, 0.1, -0.2, true, false},   // negative energy affords nothing
       }) {
    const panels::ChronoGauge g = panels::ComputeChronoGauge(c.energy, c.value, c.cost);
    EXPECT_DOUBLE_EQ(g.e, c.e) << c.energy << " " << c.value << " " << c.cost;
    EXPECT_EQ(g.unaffordable, c.unaffordable) << c.energy << " " << c.value << " " << c.cost;
    EXPECT_EQ(g.beyondGauge, c.beyond) << c.energy << " " << c.value << " " << c.cost;
  }
}

class Resources : public ::testing::Test {
 protected:
  Resources() : root(400, 300, "probe.skn", 0, 0, 1.0f, 700), player(2, 0) {
    SkinFile skin;
    skin.designWidth = 400;
    skin.designHeight = 300;
    skin.settingCount = 700;
    root.BuildFromSkin(skin, nullptr);
    root.localPlayer = &player;
  }
  InterfaceRoot root;
  LocalPlayerState player;
  panels::PanelDrawList list;
};

TEST_F(Resources, SeenResourcesKeepTheirIconsInTheirOrder) {
  panels::UI_Resources panel(root);
  PlayerRow& row = player.rows[0];
  row.resource1 = -3;  // the first resource shows when non-zero
  row.resource4 = 7;   // value 5: third in the order
  panel.BuildDrawList(0, 0, 200, 24, list);
  ASSERT_EQ(list.quads.size(), 2u);
  EXPECT_FLOAT_EQ(list.quads[0].s0, 0.0f);
  EXPECT_FLOAT_EQ(list.quads[1].s0, 2.0f / 8);
  EXPECT_FLOAT_EQ(list.quads[1].x0, 50.0f);  // side by side: the second place
  ASSERT_EQ(list.texts.size(), 2u);
  EXPECT_EQ(list.texts[0].text, "-3");
  EXPECT_EQ(list.texts[1].text, "7");
  EXPECT_FALSE(list.texts[1].rightAligned);
  // Dropped back to 0: the icon stays and shows "0"; a value that is not positive is not seen.
  row.resource4 = 0;
  row.resource2 = 0x80000000u;  // negative as a signed amount
  panel.BuildDrawList(0, 0, 200, 24, list);
  ASSERT_EQ(list.texts.size(), 2u);
  EXPECT_EQ(list.texts[1].text, "0");
}

TEST_F(Resources, TallWindowStacksRightAlignedAmounts) {
  panels::UI_Resources panel(root);
  player.rows[0].resource1 = 5;
  player.rows[0].resource3 = 9;
  panel.BuildDrawList(10, 20, 60, 200, list);
  ASSERT_EQ(list.texts.size(), 2u);
  EXPECT_TRUE(list.texts[0].rightAligned);
  EXPECT_FLOAT_EQ(list.texts[0].x, 70.0f);
  EXPECT_FLOAT_EQ(list.quads[1].s0, 3.0f / 8);  // value 3 is the fourth icon
}

TEST_F(Resources, NoPlayerDrawsNothing) {
  root.localPlayer = nullptr;
  panels::UI_Resources panel(root);
  panel.BuildDrawList(0, 0, 200, 24, list);
  EXPECT_TRUE(list.quads.empty());
  EXPECT_TRUE(list.texts.empty());
}

TEST(AlliesLines, StandingSharingAndConnection) {
  LocalPlayerState player(4, 1);
  player.displayNames = {"anna", "me", "", "carl"};
  PlayerRow& own = player.rows[1];
  struct Case {
    uint16_t offer, offered, send, receive, connected, lost, resigned;
    const char* line;
  };
  for (const Case c : {
           Case{0, 0, 0, 0, 2, 0, 0, "anna: enemy [DISCONNECTED]"},
           Case{1, 1, 1, 1, 1 | 2, 0, 0, "anna: ally, sharing data "},
           Case{1, 0, 0, 1, 1, 0, 0, "anna: offering alliance, receiving data "},
           Case{0, 1, 1, 0, 1, 0, 0, "anna: requested alliance, sending data "},
           Case{1, 1, 0, 0, 1, 1, 0, "anna: lost "},
           // A player who resigned (the engine's message 25) gave up: not an ally nor an enemy.
           Case{1, 1, 0, 0, 1, 0, 1, "anna: surrendered "},
           Case{0, 0, 0, 0, 0, 0, 1, "anna: surrendered [DISCONNECTED]"},
           Case{0, 0, 0, 0, 1, 1, 1, "anna: lost "},
       }) {
    own.value6 = c.offer;
    own.allianceMask1 = c.offered;
    own.value7 = c.send;
    own.allianceMask2 = c.receive;
    player.rosterWord = c.connected;
    player.defeatMask = c.lost;
    player.victoryMask = c.resigned;
    EXPECT_EQ(panels::AlliesLine(player, 0), c.line);
  }
  // The viewed player and unnamed seats are not listed.
  EXPECT_EQ(panels::ListedPlayers(player), (std::vector<uint32_t>{0, 3}));
}

TEST(AlliesLines, Timeouts) {
  EXPECT_EQ(panels::TimeoutsLine(65535), "");
  EXPECT_EQ(panels::TimeoutsLine(0), "Timeouts Left: 0");
  EXPECT_EQ(panels::TimeoutsLine(65534), "Timeouts Left: -2");
  EXPECT_EQ(panels::TimeoutTakenLine(75000), "timeout taken. 1:15 remaining");
  EXPECT_EQ(panels::TimeoutTakenLine(0x80000000u), "timeout taken. 0:00 remaining");
  EXPECT_EQ(panels::TimeoutTakenLine(0xFFFFFFFFu), "timeout taken.");
}

TEST_F(Resources, AlliesRowClickChoosesThePlayerAndEmptiesTheSelection) {
  player.displayNames = {"me", "bea", "", "dan"};
  player.AddToSelection(40);
  panels::UI_Allies allies(root);
  allies.fixedLineHeight = 10;
  allies.BuildDrawList(0, 0, 200, 60, list);
  EXPECT_EQ(list.texts.size(), 2u);
  // Row r = int(y / 10 + 0.75): y 13 is row 2 (dan); y 40 is past the last listed row.
  root.mouseX = 20;
  root.mouseY = 40;
  allies.OnLeftButtonDown(false);
  EXPECT_EQ(player.alliesPanelPlayer, -1);
  EXPECT_EQ(player.SelectionCount(), 1);
  root.mouseY = 13;
  allies.OnLeftButtonDown(false);
  EXPECT_EQ(player.alliesPanelPlayer, 3);
  EXPECT_EQ(player.SelectionCount(), 0);
  allies.BuildDrawList(0, 0, 200, 60, list);
  EXPECT_TRUE(root.SettingBool(33));
}

}  // namespace
