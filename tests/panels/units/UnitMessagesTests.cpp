// The unit messages window over real unit records and an injected clock: the ring, cutting,
// fading and expiry, the lines' places, the row under the mouse and the mended edges
// (capacity below 2, display time 0, a wrapping clock, font height 0); the game skin's window,
// which takes the mouse only while messages show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "SkinWindows.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "panels/UnitMessages.h"
#include "session/LocalPlayerState.h"
#include "world/UnitTable.h"

namespace {

constexpr float kFont = 10.0f;

class UnitMessages : public ::testing::Test {
 protected:
  UnitMessages()
      : root(400, 300, "probe.skn", 0, 0, 1.0f, 700),
        player(2, 0),
        units(16, 16, 1, 2, nullptr, nullptr, ScenarioSetupBlock{}) {
    SkinFile skin;
    skin.designWidth = 400;
    skin.designHeight = 300;
    skin.settingCount = 700;
    root.BuildFromSkin(skin, nullptr);
    root.inGame = true;
    root.localPlayer = &player;
    root.commandLinks.units = &units;
    root.clock = [this] { return now; };
  }
  void Place(uint16_t id, uint8_t owner) {
    world::UnitRecord r;
    r.present = true;
    r.detailed = true;
    r.owner = owner;
    units.PlaceRecord(id, r);
  }
  panels::UI_UnitMessages Window(uint32_t displayMs, int32_t capacity) {
    panels::UI_UnitMessages w(root, displayMs, capacity);
    w.fixedFontHeight = kFont;
    return w;
  }
  static std::vector<std::string> Texts(const panels::PanelDrawList& list) {
    std::vector<std::string> t;
    for (const auto& text : list.texts) t.push_back(text.text);
    return t;
  }
  uint32_t now = 1000;
  InterfaceRoot root;
  LocalPlayerState player;
  world::UnitTable units;
  panels::PanelDrawList list;
};

TEST_F(UnitMessages, RingKeepsCapacityLessOneAndCutsTexts) {
  struct Case {
    int32_t capacity, added;
    std::vector<std::string> kept;
  };
  for (const Case& c : {Case{4, 5, {"m2", "m3", "m4"}}, Case{4, 2, {"m0", "m1"}}, Case{1, 3, {"m2"}},
                        Case{0, 1, {"m0"}}, Case{-5, 2, {"m1"}}}) {
    auto w = Window(1000, c.capacity);
    for (int i = 0; i < c.added; ++i) w.AddMessage("m" + std::to_string(i), static_cast<uint16_t>(10 + i));
    std::vector<std::string> kept;
    for (int32_t i = 0; i < w.Count(); ++i) kept.push_back(w.Text(i));
    EXPECT_EQ(kept, c.kept) << "capacity " << c.capacity << ", " << c.added << " added";
  }
  auto w = Window(1000, 4);
  w.AddMessage(std::string(200, 'x'), 10);
  EXPECT_EQ(w.Text(0), std::string(127, 'x'));
  w.AddMessage(std::string("ab\0cd", 5), 11);
  EXPECT_EQ(w.Text(1), "ab");
  EXPECT_TRUE(root.SettingBool(152));
  EXPECT_TRUE(root.SettingBool(153));
}

TEST_F(UnitMessages, PayloadIsUnitThenText) {
  auto w = Window(1000, 8);
  const std::vector<uint8_t> none{0x0C, 0x00};
  w.AddPayload(none);
  EXPECT_EQ(w.Count(), 0);
  const std::vector<uint8_t> one{0x0C, 0x01, 'h', 'i'};
  w.AddPayload(one);
  ASSERT_EQ(w.Count(), 1);
  EXPECT_EQ(w.Unit(0), 0x010C);
  EXPECT_EQ(w.Text(0), "hi");
}

TEST_F(UnitMessages, LinesStackFromTheBottomAndFade) {
  Place(10, 1);
  auto w = Window(1000, 8);
  w.AddMessage("old", 10);
  now += 500;
  w.AddMessage("new", 11);  // unit 11 is not present: no icon
  w.BuildDrawList(20, 100, 200, 80, list);
  ASSERT_EQ(Texts(list), (std::vector<std::string>{"new", "old"}));
  const SkinColour& c = root.WindowTextColour();
  EXPECT_FLOAT_EQ(list.texts[0].x, 20 + 1.5f * kFont);
  EXPECT_FLOAT_EQ(list.texts[0].y, 100 + 80 - kFont);
  EXPECT_FLOAT_EQ(list.texts[1].y, 100 + 80 - kFont - 1.5f * kFont);
  EXPECT_EQ(list.texts[0].colour[3], c.a);                                   // age 0
  EXPECT_EQ(list.texts[1].colour[3], static_cast<uint8_t>(std::lround(c.a * 0.75)));  // a = 0.5
  // One icon, the present unit's, at x with side 1.5 f, in its owner's colour, faded.
  ASSERT_EQ(list.quads.size(), 1u);
  EXPECT_EQ(list.quads[0].button, -2 - 10);
  EXPECT_FLOAT_EQ(list.quads[0].x0, 20);
  EXPECT_FLOAT_EQ(list.quads[0].x1 - list.quads[0].x0, 1.5f * kFont);
  EXPECT_EQ(list.quads[0].colour[3], 191);
  // The old one expires first; once the newest has, setting 153 goes false.
  now += 501;
  w.BuildDrawList(20, 100, 200, 80, list);
  EXPECT_EQ(Texts(list), std::vector<std::string>{"new"});
  EXPECT_TRUE(root.SettingBool(153));
  now += 500;
  w.BuildDrawList(20, 100, 200, 80, list);
  EXPECT_TRUE(list.texts.empty());
  EXPECT_FALSE(root.SettingBool(153));
}

TEST_F(UnitMessages, OnlyLinesThatFitAreDrawn) {
  auto w = Window(1000, 16);
  for (int i = 0; i < 10; ++i) w.AddMessage("m" + std::to_string(i), 10);
  w.BuildDrawList(0, 100, 200, 40, list);  // baselines 130, 115; the next would be at 100 - ok; 85 above
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"m9", "m8", "m7"}));
}

TEST_F(UnitMessages, MendedEdges) {
  // Display time 0 shows nothing.
  auto zero = Window(0, 8);
  zero.AddMessage("x", 10);
  zero.BuildDrawList(0, 0, 200, 80, list);
  EXPECT_TRUE(list.texts.empty());
  EXPECT_FALSE(root.SettingBool(153));
  // Ages are unsigned differences of the wrapping clock.
  now = 0xFFFFFF00u;
  auto wrap = Window(1000, 8);
  wrap.AddMessage("x", 10);
  now = 0x100u;  // 512 ms later
  wrap.BuildDrawList(0, 0, 200, 80, list);
  ASSERT_EQ(list.texts.size(), 1u);
  EXPECT_EQ(list.texts[0].colour[3], static_cast<uint8_t>(std::lround(root.WindowTextColour().a * (1 - 0.512 * 0.512))));
  // Font height 0 hits no row.
  Place(10, 0);
  wrap.fixedFontHeight = 0.0f;
  root.mouseX = 10;
  root.mouseY = 79;
  wrap.BuildDrawList(0, 0, 200, 80, list);
  EXPECT_EQ(wrap.hoveredUnit, 0);
}

TEST_F(UnitMessages, RowUnderTheMouseHighlightsAndHovers) {
  Place(10, 0);
  auto w = Window(1000, 8);
  w.AddMessage("ten", 10);
  w.AddMessage("gone", 12);
  w.AddMessage("eleven", 11);
  Place(11, 1);
  struct Case {
    int32_t mouseY;
    uint16_t hovered, rootHovered;
  };
  // Window at y 100, height 60, f 10: rows of 15 from the bottom (row 0: 145-160).
  for (const Case c : {Case{155, 11, 11}, Case{135, 12, 0}, Case{120, 10, 10}, Case{99, 0, 0}, Case{161, 0, 0}}) {
    player.hoveredUnit = 0;
    root.mouseX = 50;
    root.mouseY = c.mouseY;
    w.BuildDrawList(0, 100, 200, 60, list);
    EXPECT_EQ(w.hoveredUnit, c.hovered) << c.mouseY;
    EXPECT_EQ(player.hoveredUnit, c.rootHovered) << c.mouseY;
    const bool back =
        std::any_of(list.quads.begin(), list.quads.end(), [](const panels::PanelQuad& q) { return q.button == -1; });
    EXPECT_EQ(back, c.hovered != 0) << c.mouseY;
  }
  // A click on the line of a unit that is gone does nothing.
  root.mouseY = 135;
  w.BuildDrawList(0, 100, 200, 60, list);
  player.AddToSelection(10);
  w.OnLeftButtonDown(false);
  w.OnLeftButtonUp();
  w.OnRightButtonDown();
  EXPECT_EQ(player.SelectionCount(), 1);
}

}  // namespace

// The game skin sizes the window only while messages show: an empty one would take the game
// view's clicks, drag boxes and right-click orders over its whole rectangle.
TEST(UnitMessagesGameSkin, WindowTakesTheMouseOnlyWhileMessagesShow) {
  const std::string path = std::string(VORLEN_BUILT_SKINS) + "/game.skn";
  const std::unique_ptr<InterfaceRoot> built = skin_windows::SkinRootWithoutGraphics(path);
  ASSERT_TRUE(built);
  InterfaceRoot& root = *built;
  uint32_t now = 1000;
  root.clock = [&now] { return now; };
  const auto run = [&] {
    root.settingsChanged = true;
    root.ApplySettingChanges(now);
  };
  // The window statements are read by the first script run.
  run();
  const auto builtIn = [&](uint32_t id) { return skin_windows::BuiltInWindowIndex(root, id); };
  const size_t view = builtIn(1), window = builtIn(34);
  ASSERT_NE(view, 0u) << "the game skin has no game view";
  ASSERT_NE(window, 0u) << "the game skin has no unit messages window";
  // A point inside the rectangle the window takes while it shows (design units 200..600 from
  // the left, 290..210 above the bottom), in screen pixels.
  const auto pointAt = [&](double designX, double designY) {
    root.mouseX = static_cast<int32_t>(designX * 1280 / root.DesignWidth());
    root.mouseY = static_cast<int32_t>(designY * 1024 / root.DesignHeight());
  };
  pointAt(400, root.DesignHeight() - 250);
  run();
  EXPECT_EQ(root.HitTestWindows(), view) << "no messages: the game view is under the mouse";

  panels::UI_UnitMessages messages(root, 1000, 8);
  messages.fixedFontHeight = kFont;
  messages.AddMessage("under attack", 10);
  run();
  const WindowRect shown = root.GetWindowRect(window);
  EXPECT_FLOAT_EQ(shown.width, 400.0f);
  EXPECT_FLOAT_EQ(shown.height, 80.0f);
  EXPECT_EQ(root.HitTestWindows(), window);

  // Once the last message has faded the window gives the view back.
  now += 1001;
  panels::PanelDrawList list;
  messages.BuildDrawList(shown.x, shown.y, shown.width, shown.height, list);
  EXPECT_TRUE(list.texts.empty());
  run();
  EXPECT_EQ(root.HitTestWindows(), view);
}
