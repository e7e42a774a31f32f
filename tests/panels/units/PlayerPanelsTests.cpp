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

}  // namespace
