// The minimap's draw list drawn under Xvfb and read back: a 2:1 map's black margins, the
// plain ground, unit dots in their owners' colours at their cells, the fog's half shade, and
// the view's mark held on the map's border when the view lies far beyond it. Expected places
// come from the inputs (a 20 x 10 map in a 200 x 200 window: 10 pixels a cell, the map from
// row 50 to 150); colours from the owner table and blending over the ground.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "PanelListDrawing.h"
#include "interface/InterfaceRoot.h"
#include "panels/Minimap.h"

namespace {

using panel_drawing::Pixel;

constexpr Pixel kBlack{0, 0, 0};
constexpr Pixel kGround{70, 110, 50};
constexpr Pixel kRed{220, 40, 40};   // owner 0
constexpr Pixel kBlue{40, 90, 230};  // owner 1
constexpr Pixel kWhite{255, 255, 255};

class MinimapDrawing : public panel_drawing::PanelListDrawing {
 protected:
  void SetUp() override {
    PanelListDrawing::SetUp();
    if (HasFatalFailure()) return;
    in.x = 0;
    in.y = 0;
    in.width = 200;
    in.height = 200;
    in.mapWidth = 20;
    in.mapHeight = 10;
  }
  // Over a grey clear, so black margins are told from nothing drawn.
  void Draw() { DrawList(panels::ComputeMinimapDrawList(in), 0.5f); }
  static bool Near(const Pixel& got, const Pixel& want, int tolerance = 3) {
    for (size_t k = 0; k < 3; ++k)
      if (std::abs(got[k] - want[k]) > tolerance) return false;
    return true;
  }
  // The centre pixel of map cell (cx, cy).
  Pixel Cell(int cx, int cy) { return At(cx * 10 + 5, 50 + cy * 10 + 5); }
  panels::MinimapInputs in;
};

}  // namespace

TEST_F(MinimapDrawing, TwoToOneMapHasBlackMarginsAboveAndBelowAndDotsInOwnerColoursAtTheirCells) {
  in.dots = {panels::MinimapDot{3, 2, 0}, panels::MinimapDot{17, 7, 1}};
  Draw();
  for (int x : {5, 100, 195}) {
    EXPECT_TRUE(Near(At(x, 20), kBlack)) << x;
    EXPECT_TRUE(Near(At(x, 180), kBlack)) << x;
  }
  EXPECT_TRUE(Near(Cell(0, 0), kGround));
  EXPECT_TRUE(Near(Cell(19, 9), kGround));
  EXPECT_TRUE(Near(Cell(3, 2), kRed));
  EXPECT_TRUE(Near(Cell(17, 7), kBlue));
  // The neighbours of a dot keep the ground: a dot covers its own cell.
  EXPECT_TRUE(Near(Cell(4, 2), kGround));
  EXPECT_TRUE(Near(Cell(3, 3), kGround));
}

TEST_F(MinimapDrawing, FogHalfShadesOnlyTheHiddenCells) {
  std::vector<uint8_t> fog(20 * 10, 0);
  for (int x = 8; x < 12; ++x) fog[5 * 20 + x] = 1;
  in.fog = &fog;
  Draw();
  // Black at alpha 128 over the ground.
  const Pixel shaded{kGround[0] * 127 / 255, kGround[1] * 127 / 255, kGround[2] * 127 / 255};
  for (int x = 8; x < 12; ++x) EXPECT_TRUE(Near(Cell(x, 5), shaded)) << x;
  EXPECT_TRUE(Near(Cell(7, 5), kGround));
  EXPECT_TRUE(Near(Cell(12, 5), kGround));
  EXPECT_TRUE(Near(Cell(9, 4), kGround));
}

TEST_F(MinimapDrawing, AViewFarBeyondTheMapIsMarkedOnItsBorder) {
  in.hasView = true;
  in.viewX = -500.0f;  // far left of the map
  in.viewY = 5.0f;     // its middle row's top edge: pixel row 100
  Draw();
  // The mark's horizontal stroke runs along row 100 from the left border into the map.
  auto whiteNear = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      if (Near(At(x, y + dy), kWhite)) return true;
    return false;
  };
  EXPECT_TRUE(whiteNear(3, 100));
  EXPECT_TRUE(whiteNear(12, 100));
  EXPECT_FALSE(whiteNear(60, 100)) << "the mark stays at the border";
  EXPECT_TRUE(Near(Cell(10, 2), kGround));
}

TEST_F(MinimapDrawing, TheViewsOutlineRunsAlongTheBordersTheViewReachesPast) {
  // The window moved to (20, 20): the map spans x 20..220 and y 70..170, 10 pixels a cell,
  // so the window's edge cannot hide a line on the map's border.
  in.x = 20;
  in.y = 20;
  in.hasOutline = true;
  in.outlineColour = {255, 255, 255, 255};
  auto px = [](double cellX) { return static_cast<int>(20 + 10 * cellX); };
  auto py = [](double cellY) { return static_cast<int>(70 + 10 * cellY); };
  // Any pixel of the 3 x 3 block around (x, y) is the outline's white.
  auto whiteNear = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (Near(At(x + dx, y + dy), kWhite)) return true;
    return false;
  };
  struct Case {
    const char* what;
    std::array<std::array<float, 2>, 4> view;
    std::vector<std::array<int, 2>> white, ground;  // pixels
  } cases[] = {
      // The camera at the south edge: the view's near corners lie beyond row 10. Its sides
      // cross the south border at x = 17.2 and 2.8 cells; the border between them closes it.
      {"past the south border",
       {{{4, 4}, {16, 4}, {18, 14}, {2, 14}}},
       {{px(10), py(10)}, {px(4), py(10)}, {px(16), py(10)}, {px(10), py(4)}, {px(3.4), py(7)}, {px(16.6), py(7)}},
       {{px(1.5), py(10) - 2}, {px(19), py(10) - 2}, {px(10), py(9)}}},
      // Zoomed out past every border: the outline is the map's border all round.
      {"around the whole map",
       {{{-5, -5}, {25, -5}, {40, 30}, {-20, 30}}},
       {{px(10), py(0)}, {px(10), py(10)}, {px(0), py(5)}, {px(20), py(5)}},
       {{px(10), py(5)}, {px(2), py(2)}}},
  };
  for (const Case& c : cases) {
    in.outline = c.view;
    Draw();
    for (const auto& p : c.white) EXPECT_TRUE(whiteNear(p[0], p[1])) << c.what << " at " << p[0] << "," << p[1];
    for (const auto& p : c.ground) EXPECT_TRUE(Near(At(p[0], p[1]), kGround)) << c.what << " at " << p[0] << "," << p[1];
  }
}
