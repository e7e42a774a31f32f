// The unit selector's icons drawn into a real GL context over the demo's unit model set: the
// team band takes the colour of the player in setting 328, and changes with it at the next
// draw.
#include <gtest/gtest.h>

#include <GL/gl.h>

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
  UnitModelSetOptions options;
  std::string error;
  std::unique_ptr<UnitModelSet> models =
      UnitModelSet::Load(VORLEN_LEVELS_FOLDER "/demo.ocs", VORLEN_LEVELS_FOLDER, 0, options, error);
  ASSERT_TRUE(models) << error;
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
  // Type 0 (the red rifleman) has its icon like the others; the eraser draws nothing.
  Pixels2D();
  units.DrawEntry(0, 16, 16, 96, 96);
  EXPECT_GT(RedAndBlue().second, 20);
  Pixels2D();
  units.DrawEntry(editor::kUnitEraser, 16, 16, 96, 96);
  EXPECT_EQ(RedAndBlue(), (std::pair<int, int>{0, 0}));
  models.reset();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
