// The unit selector's icons drawn into a real GL context over the demo's unit model set: the
// team band takes the colour of the player in setting 328, and changes with it at the next
// draw; the chosen entry's cell, the eraser's included, is filled in the window text colour;
// the erasers show a red cross.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <functional>

#include "GLTestSupport.h"
#include "interface/EditorBrushes.h"
#include "interface/EditorSelectors.h"
#include "interface/InterfaceRoot.h"
#include "world/UnitModelSet.h"

namespace {

class EditorSelectorGL : public gltest::GLTest {
 protected:
  EditorSelectorGL() : GLTest(128, 128) {}
  void Pixels2D() {
    glViewport(0, 0, Width(), Height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, Width(), Height(), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The demo's unit model set (a failure says why it could not be read).
  static std::unique_ptr<UnitModelSet> DemoModels() {
    UnitModelSetOptions options;
    std::string error;
    std::unique_ptr<UnitModelSet> models =
        UnitModelSet::Load(VORLEN_LEVELS_FOLDER "/demo.ocs", VORLEN_LEVELS_FOLDER, 0, options, error);
    if (!models) ADD_FAILURE() << error;
    return models;
  }
  // Pixels where one channel clearly leads the other two: red-led, blue-led.
  std::pair<int, int> RedAndBlue() {
    const std::vector<uint8_t> px = gltest::ReadPixelsRGBA(0, 0, Width(), Height());
    int red = 0, blue = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
      const int r = px[i], g = px[i + 1], b = px[i + 2];
      red += r > g + 60 && r > b + 60 ? 1 : 0;
      blue += b > g + 60 && b > r + 60 ? 1 : 0;
    }
    return {red, blue};
  }
};

TEST_F(EditorSelectorGL, UnitIconsTakeTheShownPlayersColourAtTheNextDraw) {
  std::unique_ptr<UnitModelSet> models = DemoModels();
  ASSERT_TRUE(models);
  SkinFile skin;
  skin.settingCount = 700;
  InterfaceRoot root(Width(), Height(), "probe.skn", 0, 0, 1.0f, skin.settingCount);
  root.BuildFromSkin(skin, nullptr);
  root.commandLinks.models = models.get();
  UI_EditorUnitSelect units(root);

  root.SetSettingInt(328, 0);  // red
  Pixels2D();
  units.DrawEntry(1, 16, 16, 96, 96);
  const auto [red0, blue0] = RedAndBlue();
  EXPECT_GT(red0, 20);
  EXPECT_EQ(blue0, 0);

  root.SetSettingInt(328, 1);  // blue
  Pixels2D();
  units.DrawEntry(1, 16, 16, 96, 96);
  const auto [red1, blue1] = RedAndBlue();
  EXPECT_EQ(red1, 0);
  EXPECT_GT(blue1, 20);
  // Type 0 (the red rifleman) has its icon like the others.
  Pixels2D();
  units.DrawEntry(0, 16, 16, 96, 96);
  EXPECT_GT(RedAndBlue().second, 20);
  models.reset();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The eraser of the unit and the terrain-object selectors draws its red cross whoever's
// colour is shown: both diagonals through the cell's middle half, its corners and edges
// left clear. (It drew nothing: unchosen, the entry that erases was an empty cell.)
TEST_F(EditorSelectorGL, TheErasersShowTheirCross) {
  std::unique_ptr<UnitModelSet> models = DemoModels();
  ASSERT_TRUE(models);
  SkinFile skin;
  skin.settingCount = 700;
  InterfaceRoot root(Width(), Height(), "probe.skn", 0, 0, 1.0f, skin.settingCount);
  root.BuildFromSkin(skin, nullptr);
  root.commandLinks.models = models.get();
  root.SetSettingInt(328, 1);  // blue
  UI_EditorUnitSelect units(root);
  UI_EditorTerrainObjectSelect objects(root);
  // Red at window pixel (x, y) (rows top down).
  const auto redAt = [&](int x, int y) {
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, Height() - 1 - y, 1, 1);
    return p[0] > 150 && p[0] > p[1] + 80 && p[0] > p[2] + 80;
  };
  struct Case {
    const char* what;
    std::function<void()> draw;
  };
  const Case cases[] = {{"unit eraser", [&] { units.DrawEntry(editor::kUnitEraser, 16, 16, 96, 96); }},
                        {"object eraser", [&] { objects.DrawEntry(0, 16, 16, 96, 96); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pixels2D();
    c.draw();
    // The cell is 16..112: the cross runs from 40 to 88 on both diagonals.
    for (int d : {44, 56, 64, 72, 84}) {
      EXPECT_TRUE(redAt(d, d)) << d;
      EXPECT_TRUE(redAt(d, 128 - d)) << d;
    }
    for (auto [x, y] : {std::pair{20, 20}, std::pair{64, 20}, std::pair{20, 64}, std::pair{108, 108}})
      EXPECT_FALSE(redAt(x, y)) << x << "," << y;
    EXPECT_EQ(RedAndBlue().second, 0);
  }
  models.reset();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The whole selector drawn with each entry chosen in turn: the chosen cell (the 40-pixel
// square of a 36-pixel icon and its 4-pixel gap) shows the window text colour around its
// icon, the eraser's cell, which holds no icon, all over; no other cell does.
TEST_F(EditorSelectorGL, TheChosenEntryTheEraserIncludedIsDrawnChosen) {
  std::unique_ptr<UnitModelSet> models = DemoModels();
  ASSERT_TRUE(models);
  constexpr SkinColour kText{40, 200, 40, 255};
  SkinFile skin;
  skin.settingCount = 700;
  skin.windowTextColour = kText;
  std::string error;
  std::unique_ptr<InterfaceRoot> root = InterfaceRoot::CreateFromSkin(
      Width(), Height(), "probe.skn", skin, 0, 0, 1.0f, nullptr, nullptr, true, error);
  ASSERT_TRUE(root) << error;
  root->commandLinks.models = models.get();
  root->SetSettingInt(450, 36);
  root->SetSettingInt(451, 4);
  UI_EditorUnitSelect units(*root);
  // Three columns of 40 over 120 pixels: the eraser, types 0 and 1 in the first row.
  constexpr float kCell = 40.0f;
  const std::vector<int32_t> firstRow{editor::kUnitEraser, 0, 1};
  auto textAt = [&](int x, int y) {
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, Height() - 1 - y, 1, 1);
    return std::abs(p[0] - kText.r) <= 3 && std::abs(p[1] - kText.g) <= 3 && std::abs(p[2] - kText.b) <= 3;
  };
  for (size_t chosen = 0; chosen < firstRow.size(); ++chosen) {
    root->SetSettingInt(448, firstRow[chosen]);
    Pixels2D();
    units.Draw(0.0f, 0.0f, 3 * kCell, kCell);
    ASSERT_EQ(units.columns, 3);
    for (size_t cell = 0; cell < firstRow.size(); ++cell) {
      const int left = static_cast<int>(cell * kCell);
      // The gap's corner beside the icon, and, in the eraser's cell, a point beside its
      // cross where no icon lies over the fill.
      EXPECT_EQ(textAt(left + 1, 1), cell == chosen) << "chosen " << chosen << ", cell " << cell;
      if (cell == 0) {
        EXPECT_EQ(textAt(left + 20, 6), cell == chosen) << "chosen " << chosen;
      }
    }
  }
  models.reset();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
