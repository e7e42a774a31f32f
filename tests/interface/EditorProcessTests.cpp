// Vorlen opened on a copy of the demo in the level editor ("levels/demo.tsc" -1), driven
// with xdotool: the editor draws its bar and the level, "Save" rewrites the level's files
// (the object list byte-equal, the map with its revision raised) and the engine's loader
// reads the saved level back; "Menu" returns to the main menu and its Quit ends Vorlen
// with 0. The screen is kept as build/pictures/editor.png. Clicks that wait together are
// each taken where they happened.
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <thread>

#include "EditorOnScreen.h"
#include "host/GameLoader.h"

namespace {

using namespace editor_on_screen;

class EditorOnScreen : public EditorProcess {};

TEST_F(EditorOnScreen, SavesTheDemoUnchangedAndReturnsToTheMenu) {
  const std::vector<uint8_t> objects = Bytes(folder / "levels/demo.olo");
  const std::vector<uint8_t> mapBefore = Bytes(folder / "levels/demo.cmap");
  const std::string window = Start();
  ASSERT_FALSE(window.empty()) << "no window";
  // At 1280 x 1024 the design is 960 x 768 at 4/3 pixels per unit.
  ASSERT_TRUE(EditorShown(window));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  KeepPicture(window, "editor.png");

  Click(window, 275 * 4 / 3, 18 * 4 / 3);
  WaitUntil([&] { return Bytes(folder / "levels/demo.cmap") != mapBefore; }, SaveLimit());
  const std::vector<uint8_t> mapAfter = Bytes(folder / "levels/demo.cmap");
  ASSERT_EQ(mapAfter.size(), mapBefore.size());
  EXPECT_NE(mapAfter, mapBefore);
  EXPECT_EQ(Bytes(folder / "levels/demo.olo"), objects);

  // "Menu" (design 728..838 by 5..31) opens the main menu: its first page button's edge.
  Click(window, 783 * 4 / 3, 18 * 4 / 3);
  MoveMouse(window, 640, 1000);
  EXPECT_TRUE(WaitForColour(window, 43, 229, {150, 180, 240}));
  // The menu's Quit (design 30..260 by 602..642) ends Vorlen with 0.
  Click(window, 193, 830);
  EXPECT_TRUE(EndsByItself());

  const LoadResult loaded = LoadGameFromEntryFile(folder / "levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  EXPECT_EQ(loaded.game->unitObjects.size(), 16u);
}

// Clicks that wait together while Vorlen cannot take them (here: stopped; otherwise a slow
// frame) are each taken where they happened: the Tiles and Heights toggles (design 10..57 and
// 61..108 by 508..528) both turn on, though the pointer has left them before Vorlen goes on.
TEST_F(EditorOnScreen, ClicksThatWaitTogetherAreEachTakenWhereTheyHappened) {
  const std::string window = Start();
  ASSERT_FALSE(window.empty()) << "no window";
  ASSERT_TRUE(EditorShown(window));
  // Both toggles' faces in the skin's "tool-off" colour.
  const std::array<int, 3> off{45, 65, 105}, on{175, 105, 25};
  ASSERT_TRUE(WaitForColour(window, 12 * 4 / 3, 510 * 4 / 3, off));
  ASSERT_TRUE(WaitForColour(window, 63 * 4 / 3, 510 * 4 / 3, off));

  ASSERT_EQ(kill(child, SIGSTOP), 0);
  Click(window, 33 * 4 / 3, 518 * 4 / 3, std::chrono::milliseconds(50), std::chrono::milliseconds(50));
  Click(window, 84 * 4 / 3, 518 * 4 / 3, std::chrono::milliseconds(50), std::chrono::milliseconds(50));
  MoveMouse(window, 700, 1000);
  ASSERT_EQ(kill(child, SIGCONT), 0);
  EXPECT_TRUE(WaitForColour(window, 12 * 4 / 3, 510 * 4 / 3, on)) << "Tiles";
  EXPECT_TRUE(WaitForColour(window, 63 * 4 / 3, 510 * 4 / 3, on)) << "Heights";
}

}  // namespace
