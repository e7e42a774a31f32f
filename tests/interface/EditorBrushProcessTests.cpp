// Vorlen opened on a copy of the demo in the level editor ("levels/demo.tsc" -1), driven with
// xdotool: a click in the unit selector chooses the red rifleman, the tool toggles switch
// tiles, heights and objects on, a click in the terrain selector chooses the path, clicks in
// the game view place a unit on a painted, raised cell and a rock elsewhere; "Save" writes the
// level and the engine's loader reads all of it back. The screen is kept as
// build/pictures/editor-brushes.png.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <thread>

#include "EditorOnScreen.h"
#include "host/GameLoader.h"
#include "sim/TileMap.h"

namespace {

using namespace editor_on_screen;

class EditorBrushOnScreen : public EditorProcess {
 protected:
  // A click at a design point, with longer pauses: each one changes what the next one does.
  void Click(double x, double y) {
    EditorProcess::Click(window, static_cast<int>(x * 4 / 3), static_cast<int>(y * 4 / 3),
                         std::chrono::milliseconds(200), std::chrono::milliseconds(400));
  }

  std::string window;
};

TEST_F(EditorBrushOnScreen, APlacedUnitPaintedGroundAndAnObjectAreSavedAndReadByTheEngine) {
  const std::vector<uint8_t> mapBefore = Bytes(folder / "levels/demo.cmap");
  const LoadResult before = LoadGameFromEntryFile(folder / "levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(before.Loaded()) << before.error;
  std::set<std::pair<uint32_t, uint32_t>> demoCells;
  for (const InitialObject& o : before.game->initialObjects) demoCells.insert({o.record.x, o.record.y});
  size_t rocksBefore = 0;
  for (const TerrainObject& o : before.game->tileMap->TerrainObjects()) rocksBefore += o.model == 2 ? 1 : 0;

  window = Start();
  ASSERT_FALSE(window.empty()) << "no window";
  ASSERT_TRUE(EditorShown(window));
  // The Tiles toggle off: its face (design 10..57 by 508..528) in the skin's "tool-off" colour.
  EXPECT_TRUE(WaitForColour(window, 12 * 4 / 3, 510 * 4 / 3, {45, 65, 105}));

  // Unit selector (design 10, 386; cells of 40): the first icon is the eraser, the second
  // unit type 0, the red rifleman.
  Click(70, 406);
  // Tiles and heights on (units start on); the path, fourth in the terrain selector.
  Click(33, 518);
  Click(84, 518);
  EXPECT_TRUE(WaitForColour(window, 12 * 4 / 3, 510 * 4 / 3, {175, 105, 25}));
  Click(150, 106);
  // One click in the open field below the path: unit, tile and height on the cell.
  Click(480, 400);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  KeepPicture(window, "editor-brushes.png");
  // Then only objects: the rock (third entry of the object selector, design 10, 236, after
  // none and the tree), away from the unit.
  Click(33, 518);
  Click(84, 518);
  Click(186, 518);
  Click(135, 518);
  Click(110, 256);
  Click(560, 250);

  Click(275, 18);  // Save
  // The map is the first of the level's files the save writes, all in one frame; the quit
  // request is taken after that frame, so once the client has ended the whole level is on disk.
  // Asked before the save, the quit would drop the Save click still waiting in the queue.
  ASSERT_TRUE(WaitUntil([&] { return Bytes(folder / "levels/demo.cmap") != mapBefore; }, SaveLimit()))
      << "the level was not saved";
  kill(child, SIGTERM);
  ASSERT_TRUE(EndsByItself()) << "the client did not end on the quit request";

  const LoadResult loaded = LoadGameFromEntryFile(folder / "levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  ASSERT_EQ(loaded.game->initialObjects.size(), 17u);
  const InitialObject* placed = nullptr;
  for (const InitialObject& o : loaded.game->initialObjects)
    if (!demoCells.count({o.record.x, o.record.y})) placed = &o;
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->record.cls, 0);
  EXPECT_EQ(placed->record.owner, 0);  // the shown player
  const TileMap& tiles = *loaded.game->tileMap;
  const auto x = static_cast<int32_t>(placed->record.x), y = static_cast<int32_t>(placed->record.y);
  EXPECT_EQ(tiles.TileKind(x, y, 0), 3);
  EXPECT_FLOAT_EQ(tiles.GroundHeight(x, y), 128.0f * tiles.HeightScale() / 255.0f);
  size_t rocks = 0;
  for (const TerrainObject& o : tiles.TerrainObjects()) rocks += o.model == 2 ? 1 : 0;
  EXPECT_EQ(rocks, rocksBefore + 1);
}

}  // namespace
