// The minimap: the map's place in the window (margins for a 2:1 map), the cell under a point,
// dots and fog in the draw list, and clicks that centre the view.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "panels/Minimap.h"
#include "world/GameMap.h"

namespace {

panels::MinimapInputs TwoToOne() {
  panels::MinimapInputs in;
  in.x = 10;
  in.y = 20;
  in.width = 100;
  in.height = 100;
  in.mapWidth = 20;
  in.mapHeight = 10;
  return in;
}

}  // namespace

TEST(MinimapArea, WideMapsGetMarginsAboveAndBelow) {
  panels::MinimapArea a;
  ASSERT_TRUE(panels::ComputeMinimapArea(TwoToOne(), a));
  EXPECT_FLOAT_EQ(a.cell, 5.0f);
  EXPECT_FLOAT_EQ(a.left, 10.0f);
  EXPECT_FLOAT_EQ(a.top, 20.0f + 25.0f);
  panels::MinimapInputs empty = TwoToOne();
  empty.mapHeight = 0;
  EXPECT_FALSE(panels::ComputeMinimapArea(empty, a));
  EXPECT_TRUE(panels::ComputeMinimapDrawList(empty).quads.empty());
  empty = TwoToOne();
  empty.width = 0;
  EXPECT_FALSE(panels::ComputeMinimapArea(empty, a));
}

TEST(MinimapArea, CellsUnderPointsStayOnTheMap) {
  const panels::MinimapInputs in = TwoToOne();
  struct Case {
    double x, y;
    bool hit;
    uint32_t cx, cy;
  } cases[] = {{10, 45, true, 0, 0},      {109.999, 94.999, true, 19, 9}, {60, 30, false, 0, 0},
               {60, 100, false, 0, 0},    {9, 50, false, 0, 0},           {std::nan(""), 50, false, 0, 0}};
  for (const Case& c : cases) {
    uint32_t cx = 99, cy = 99;
    EXPECT_EQ(panels::MinimapCellAt(in, c.x, c.y, cx, cy), c.hit) << c.x << "," << c.y;
    if (c.hit) {
      EXPECT_EQ(cx, c.cx);
      EXPECT_EQ(cy, c.cy);
    }
  }
}

TEST(MinimapList, DotsInOwnerColoursAtTheirCellsAndFogRuns) {
  panels::MinimapInputs in = TwoToOne();
  in.dots = {{3, 4, 1}, {25, 1, 0}};  // the second lies off the map
  std::vector<uint8_t> fog(200, 0);
  for (int c = 5; c < 9; ++c) fog[20 * 2 + c] = 61;  // one run in row 2
  in.fog = &fog;
  const panels::DrawList list = panels::ComputeMinimapDrawList(in);
  // Margins, ground, one fog run, one dot.
  ASSERT_EQ(list.quads.size(), 4u);
  const panels::DrawQuad& run = list.quads[2];
  EXPECT_FLOAT_EQ(run.x0, 10 + 25.0f);
  EXPECT_FLOAT_EQ(run.x1, 10 + 45.0f);
  EXPECT_FLOAT_EQ(run.y0, 45 + 10.0f);
  const panels::DrawQuad& dot = list.quads[3];
  EXPECT_EQ(dot.top, panels::PlayerRgba(1));
  EXPECT_FLOAT_EQ((dot.x0 + dot.x1) / 2, 10 + 17.5f);
  EXPECT_FLOAT_EQ((dot.y0 + dot.y1) / 2, 45 + 22.5f);
}

TEST(MinimapList, AFarViewIsMarkedOnTheBorder) {
  panels::MinimapInputs in = TwoToOne();
  in.hasView = true;
  in.viewX = 500;
  in.viewY = -40;
  const panels::DrawList list = panels::ComputeMinimapDrawList(in);
  ASSERT_EQ(list.lines.size(), 2u);
  EXPECT_FLOAT_EQ(list.lines[1].x0, 110.0f);
  EXPECT_FLOAT_EQ(list.lines[0].y0, 45.0f);
}

TEST(MinimapClicks, ALeftClickCentresTheViewAndAMarginDoesNothing) {
  SkinFile skin;
  skin.designWidth = 800;
  skin.designHeight = 600;
  skin.settingCount = 700;
  InterfaceRoot root(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
  root.BuildFromSkin(skin, nullptr);
  root.inGame = true;
  panels::UI_Map map(root);
  std::vector<std::pair<int32_t, int32_t>> centred;
  map.centreView = [&](int32_t x, int32_t y) { centred.emplace_back(x, y); };
  map.Draw(10, 20, 100, 100);
  // Without a map nothing is hit.
  root.mouseX = 60;
  root.mouseY = 70;
  map.OnLeftButtonDown(false);
  EXPECT_TRUE(centred.empty());
  EXPECT_EQ(root.captureMode, 1) << "the press captures the mouse";
  map.OnLeftButtonUp();
  EXPECT_EQ(root.captureMode, 0);

  // The demo's map: the window's centre is the map's centre cell; a margin hits nothing.
  std::string error;
  const std::unique_ptr<GameMap> demo = GameMap::Load(std::string(VORLEN_DEMO_FOLDER) + "/demo.cmap", error);
  ASSERT_TRUE(demo) << error;
  root.gameMap = demo.get();
  const uint32_t w = demo->Width(), h = demo->Height();
  ASSERT_GT(w, 0u);
  ASSERT_GT(h, 0u);
  map.OnLeftButtonDown(false);
  ASSERT_EQ(centred.size(), 1u);
  EXPECT_EQ(centred[0], (std::pair<int32_t, int32_t>(static_cast<int32_t>(w / 2), static_cast<int32_t>(h / 2))));
  root.mouseX = 5;  // left of the window and its map
  map.OnLeftButtonDown(false);
  EXPECT_EQ(centred.size(), 1u);
}
