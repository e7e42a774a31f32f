// The level editor's overlays drawn under Xvfb and read back through a straight-down
// orthographic view (world x, z in 0..16 fill the 256 x 256 window): the brush preview in
// sprite animation 0, the footprint preview in 10 (free) and 11 (blocked), and the grid drawn
// over the ground it lies on.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "EditorOverlayFixture.h"
#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "render/Camera.h"
#include "world/EditorOverlay.h"
#include "writers/ImageWriter.h"

namespace {

constexpr int kSide = 256;
using Pixel = std::array<uint8_t, 4>;

SkinTextureBlobs Solid(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb, alpha;
  for (int i = 0; i < 16; ++i) {
    rgb.insert(rgb.end(), {r, g, b});
    alpha.push_back(255);
  }
  SkinTextureBlobs blobs;
  blobs.colour = content::MakeImageBlob(content::BlobFormat::Png, 4, 4, 3, rgb);
  blobs.alpha = content::MakeImageBlob(content::BlobFormat::Png, 4, 4, 1, alpha);
  return blobs;
}

class EditorOverlayGL : public gltest::GLTest {
 protected:
  EditorOverlayGL() : GLTest(kSide, kSide) {}

  // Animation 0 yellow, 10 green, 11 red.
  std::unique_ptr<InterfaceRoot> Root() {
    SkinFile skin;
    skin.designWidth = kSide;
    skin.designHeight = kSide;
    skin.settingCount = 700;
    skin.textures = {Solid(255, 255, 0), Solid(0, 255, 0), Solid(255, 0, 0)};
    skin.animations[0] = {0, 1, {{0, 0, 0, 0, 4, 4}}};
    skin.animations[10] = {0, 1, {{0, 1, 0, 0, 4, 4}}};
    skin.animations[11] = {0, 1, {{0, 2, 0, 0, 4, 4}}};
    std::string error;
    auto root = InterfaceRoot::CreateFromSkin(kSide, kSide, "test.skn", skin, 0, 0, 1.0f, nullptr, nullptr, false, error);
    EXPECT_TRUE(root) << error;
    return root;
  }

  static void LookDown() {
    glViewport(0, 0, kSide, kSide);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 16.0, -16.0, 0.0, -300.0, 300.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  static Pixel At(float x, float z) {
    const int column = static_cast<int>(x * kSide / 16.0f), row = static_cast<int>((16.0f - z) * kSide / 16.0f);
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(column, row, 1, 1);
    return {p[0], p[1], p[2], p[3]};
  }
};

constexpr Pixel kYellow{255, 255, 0, 255}, kGreen{0, 255, 0, 255}, kRed{255, 0, 0, 255}, kBlack{0, 0, 0, 255};

TEST_F(EditorOverlayGL, TheBrushPreviewMarksTheCellsOfTheDisc) {
  auto root = Root();
  ASSERT_TRUE(root);
  // Hills on the right half lie outside the height window and are not marked.
  auto map = editor_overlay_test::MakeMap([](int x, int) { return static_cast<uint8_t>(x >= 10 ? 200 : 0); });
  ASSERT_TRUE(map);
  root->SetSettingBool(384, 1);
  root->SetSettingFloat(392, 3.0f);
  root->SetSettingFloat(395, 1.0f);
  root->SetSettingFloat(473, 100.0f);
  root->SetSettingFloat(474, 0.0f);
  root->SetSettingFloat(475, 255.0f);
  root->SetSettingFloat(476, 0.0f);
  world::EditorBrush brush = world::ReadEditorBrush(*root);
  world::EditorOverlayInput in;
  in.brush = &brush;
  in.world.map = map.get();
  in.cursorX = 8;
  in.cursorY = 7;
  in.cursorShown = true;
  LookDown();
  sys::Rand15 random;
  world::DrawEditorLevelOverlay(world::ComputeEditorOverlay(in, 0, random), *root, 0, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool marked = (x - 8) * (x - 8) + (y - 7) * (y - 7) <= 9 && x < 10;
      EXPECT_EQ(At(x + 0.5f, y + 0.5f), marked ? kYellow : kBlack) << x << "," << y;
    }
  }
  // Level 1 draws nothing of the brush.
  LookDown();
  world::DrawEditorLevelOverlay(world::ComputeEditorOverlay(in, 1, random), *root, 1, 0);
  EXPECT_EQ(At(8.5f, 7.5f), kBlack);
}

TEST_F(EditorOverlayGL, TheFootprintPreviewShowsFreeAndBlockedCells) {
  auto root = Root();
  ASSERT_TRUE(root);
  auto map = editor_overlay_test::MakeMap();
  ASSERT_TRUE(map);
  map->SetObjects({GameMapObject{}, GameMapObject{5, 5, 0, 0, 0, 1}});  // a rock on (5, 5)
  world::EditorBrush brush;
  brush.objects = true;
  brush.objectType = 1;
  world::EditorOverlayInput in;
  in.brush = &brush;
  in.world.map = map.get();
  in.world.slopeLimit = 255;
  in.cursorX = 5;
  in.cursorY = 6;
  in.cursorShown = true;
  in.footprintOf = [](bool, int32_t, int32_t, world::PreviewFootprint& out) {
    out.side = 3;
    out.mask.assign(9, 1);
    return true;
  };
  LookDown();
  sys::Rand15 random;
  world::DrawEditorLevelOverlay(world::ComputeEditorOverlay(in, 0, random), *root, 0, 0);
  for (int y = 4; y <= 8; ++y) {
    for (int x = 3; x <= 7; ++x) {
      const bool inSquare = x >= 4 && x <= 6 && y >= 5 && y <= 7;
      const Pixel expected = !inSquare ? kBlack : (x == 5 && y == 5) ? kRed : kGreen;
      EXPECT_EQ(At(x + 0.5f, y + 0.5f), expected) << x << "," << y;
    }
  }
}

// The grid lies on the ground it marks: drawn after the ground with the depth test on, it
// shows in the passability colours at alpha 70 and leaves no polygon offset or depth-write
// change behind.
TEST_F(EditorOverlayGL, TheGridShowsOverTheGround) {
  auto map = editor_overlay_test::MakeMap({}, [](int x, int) { return static_cast<uint8_t>(x == 6 ? 2 : 1); });
  ASSERT_TRUE(map);
  Camera camera;
  camera.SetUpTwoDimensional(-8.0f, 8.0f, -8.0f, 8.0f, 1.0f, 100.0f, kSide, kSide, 0, 0);
  camera.SetPosition(8.0f, 50.0f, 8.0f);
  camera.SetAngles(90.0f, 0.0f);
  camera.ApplyWhole();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The ground: a flat grey plane at height 0 writing depth.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glColor4ub(0, 0, 0, 255);
  glBegin(GL_QUADS);
  glVertex3f(-2.0f, 0.0f, -2.0f);
  glVertex3f(-2.0f, 0.0f, 20.0f);
  glVertex3f(20.0f, 0.0f, 20.0f);
  glVertex3f(20.0f, 0.0f, -2.0f);
  glEnd();
  glColor4ub(255, 255, 255, 255);
  glDepthFunc(GL_LEQUAL);  // as the program draws its frames
  world::DrawEditorGrid(*map, camera, 255);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The camera centres world (8, 8); vertex (x, y) of the grid lies at world (x + 0.5, y + 0.5).
  const auto read = [](float wx, float wz) {
    const int column = static_cast<int>((wx - 0.0f) / 16.0f * kSide);
    const int row = static_cast<int>((16.0f - wz) / 16.0f * kSide);
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(column, row, 1, 1);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto green = read(3.5f + 0.5f, 8.5f + 0.5f);
  EXPECT_NEAR(green[0], 0, 2);
  EXPECT_NEAR(green[1], 70, 2);
  const auto red = read(6.5f, 8.5f + 0.5f);
  EXPECT_NEAR(red[0], 70, 2);
  EXPECT_NEAR(red[1], 0, 2);
  EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
  GLboolean depthWrites = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  EXPECT_TRUE(depthWrites);
}

}  // namespace
