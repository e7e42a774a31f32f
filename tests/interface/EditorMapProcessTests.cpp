// Vorlen opened on a copy of the demo in the level editor ("levels/demo.tsc" -1), driven
// with xdotool: the grid display (on at the start, the Grid button turns it off) tints open
// ground green at alpha 70; "Save as" with the typed name "edited" and Enter writes the
// level's four files under that name in one frame, and the engine's loader reads the level
// (the demo's 16 units, the map one revision up, the object list byte-equal). The screen
// with the grid and the name input is kept as build/pictures/editor-save-as.png.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

#include "EditorOnScreen.h"
#include "host/GameLoader.h"

namespace {

namespace fs = std::filesystem;
using namespace editor_on_screen;

class EditorMapOnScreen : public EditorProcess {
 protected:
  // Clicks (x, y), moves the pointer off the buttons and waits until the pixel at (px, py)
  // takes `colour`.
  static bool ClickUntil(const std::string& window, int x, int y, int px, int py, std::array<int, 3> colour) {
    Click(window, x, y);
    MoveMouse(window, 700, 1000);
    return WaitForColour(window, px, py, colour);
  }
};

TEST_F(EditorMapOnScreen, GridAndSaveAs) {
  const std::vector<uint8_t> objects = Bytes(folder / "levels/demo.olo");
  const std::string window = Start({"VORLEN_PLAIN_TEXTURE_FORMATS=1"});
  ASSERT_FALSE(window.empty()) << "no window";
  // At 1280 x 1024 the design is 960 x 768 at 4/3 pixels per unit. "Grid" spans design
  // 644..714 by 5..31; while the grid shows, its edge is the lit colour (255, 210, 90).
  MoveMouse(window, 700, 1000);
  ASSERT_TRUE(WaitForColour(window, 644 * 4 / 3 + 3, 5 * 4 / 3 + 3, {255, 210, 90}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Open ground in the view's middle: with the grid, green at alpha 70 over the ground.
  const int gx = 730, gy = 330;
  std::array<int, 3> withGrid{}, ground{};
  ASSERT_TRUE(Pixel(window, gx, gy, withGrid));
  ASSERT_TRUE(ClickUntil(window, 679 * 4 / 3, 18 * 4 / 3, 644 * 4 / 3 + 3, 5 * 4 / 3 + 3, {150, 180, 240}))
      << "the Grid button shows the grid off";
  // On a loaded machine the view follows the button a few frames late, both ways: the ground
  // is read again until the tint matches, and if the first reading came before the view
  // showed the grid, the ground read after the wait is the plain ground, and the grid turned
  // on again (as it is for the picture) is read again until it shows over it.
  const auto expected = [&] {
    return std::array<int, 3>{ground[0] * 185 / 255, 70 + ground[1] * 185 / 255, ground[2] * 185 / 255};
  };
  WaitUntil([&] { return Pixel(window, gx, gy, ground) && Near(withGrid, expected(), 4); }, std::chrono::seconds(10));
  ASSERT_TRUE(ClickUntil(window, 679 * 4 / 3, 18 * 4 / 3, 644 * 4 / 3 + 3, 5 * 4 / 3 + 3, {255, 210, 90}));
  WaitUntil([&] { return Pixel(window, gx, gy, withGrid) && Near(withGrid, expected(), 4); },
            std::chrono::seconds(30));
  EXPECT_TRUE(Near(withGrid, expected(), 4)) << withGrid[0] << "," << withGrid[1] << "," << withGrid[2] << " over "
                                             << ground[0] << "," << ground[1] << "," << ground[2];

  // "Save as" (design 538..638 by 5..31): the name input opens prefilled "levels/".
  // Typed keys reach it once it shows: its Save button's edge (design 640.., 768 - 42..).
  ASSERT_TRUE(ClickUntil(window, 588 * 4 / 3, 18 * 4 / 3, 640 * 4 / 3 + 3, (768 - 42) * 4 / 3 + 3, {150, 180, 240}));
  Shell("timeout 10 xdotool type --delay 50 --window " + window + " edited");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  KeepPicture(window, "editor-save-as.png");
  Shell("timeout 10 xdotool key --window " + window + " Return");
  WaitUntil([&] { return fs::exists(folder / "levels/edited.tsc"); }, SaveLimit());
  ASSERT_TRUE(fs::exists(folder / "levels/edited.tsc"));
  for (const char* name : {"levels/edited.cmap", "levels/edited.olo", "levels/edited.scn"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_EQ(Bytes(folder / "levels/edited.olo"), objects);

  const LoadResult loaded = LoadGameFromEntryFile(folder / "levels/edited.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  EXPECT_EQ(loaded.game->unitObjects.size(), 16u);
  const LoadResult original = LoadGameFromEntryFile(folder / "levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(original.Loaded()) << original.error;
  EXPECT_EQ(loaded.game->tileMap->Revision(), original.game->tileMap->Revision() + 1);
}

}  // namespace
