// The ground markers drawn under Xvfb with a skin of solid sprite animations, read back
// through a straight-down orthographic view: world (x, z) in 0..16 fills the 256 x 256 window.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>

#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "world/Overlays.h"
#include "writers/ImageWriter.h"

namespace {

constexpr int kSide = 256;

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

class OverlaysGL : public gltest::GLTest {
 protected:
  OverlaysGL() : GLTest(kSide, kSide) {}

  std::unique_ptr<InterfaceRoot> Root() {
    SkinFile skin;
    skin.designWidth = kSide;
    skin.designHeight = kSide;
    skin.settingCount = 600;
    skin.textures = {Solid(255, 0, 0), Solid(0, 255, 0), Solid(0, 0, 255), Solid(255, 255, 0)};
    skin.animations[5] = {0, 1, {{0, 0, 0, 0, 4, 4}}};
    skin.animations[6] = {0, 1, {{0, 1, 0, 0, 4, 4}}};
    skin.animations[7] = {0, 1, {{0, 2, 0, 0, 4, 4}}};
    skin.animations[12] = {0, 1, {{0, 3, 0, 0, 4, 4}}};
    skin.animations[8] = {0, 1, {{0, 9, 0, 0, 4, 4}}};  // texture beyond the table: nothing
    std::string error;
    auto root = InterfaceRoot::CreateFromSkin(kSide, kSide, "test.skn", skin, 0, 0, 1.0f, nullptr, nullptr, false, error);
    EXPECT_TRUE(root) << error;
    return root;
  }

  // Straight down: world x to the right, world z down the window.
  static void LookDown() {
    glViewport(0, 0, kSide, kSide);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 16.0, -16.0, 0.0, -50.0, 50.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // The pixel over world point (x, z), computed from the view alone.
  static std::array<uint8_t, 4> At(float x, float z) {
    const int column = static_cast<int>(x * kSide / 16.0f), row = static_cast<int>((16.0f - z) * kSide / 16.0f);
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(column, row, 1, 1);
    return {p[0], p[1], p[2], p[3]};
  }
};

world::GroundQuad Marker(uint8_t animation, float x, float z, uint8_t alpha = 255, uint8_t level = 0) {
  world::GroundQuad q;
  q.animation = animation;
  q.x = x;
  q.z = z;
  q.side = 1.2f;
  q.alpha = alpha;
  q.level = level;
  return q;
}

TEST_F(OverlaysGL, SelectionMarkersInTheirColoursAndTheFaintCopy) {
  auto root = Root();
  ASSERT_TRUE(root);
  world::OverlayScene scene;
  scene.markers = {Marker(5, 2.5f, 3.5f), Marker(6, 8.5f, 8.5f), Marker(7, 12.5f, 4.5f), Marker(5, 4.5f, 12.5f, 100),
                   Marker(5, 10.5f, 12.5f, 255, 1), Marker(8, 14.5f, 14.5f)};
  LookDown();
  world::DrawGroundMarkers(scene, *root, 0, 0);
  EXPECT_EQ(At(2.5f, 3.5f), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(At(8.5f, 8.5f), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(At(12.5f, 4.5f), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  const auto faint = At(4.5f, 12.5f);
  EXPECT_NEAR(faint[0], 100, 2) << "alpha 100 over black";
  EXPECT_EQ(At(10.5f, 12.5f)[0], 0) << "a level-1 marker is not drawn on level 0";
  EXPECT_EQ(At(14.5f, 14.5f)[0] + At(14.5f, 14.5f)[1] + At(14.5f, 14.5f)[2], 0) << "texture out of range: nothing";
  // The marker's side: 1.2 cells = 19.2 pixels around (2.5, 3.5) -> lit 0.55 in, dark 0.65 out.
  EXPECT_EQ(At(2.5f + 0.55f, 3.5f)[0], 255);
  EXPECT_EQ(At(2.5f + 0.65f, 3.5f)[0], 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OverlaysGL, RingCellsCoverTheLatticeDisc) {
  auto root = Root();
  ASSERT_TRUE(root);
  world::OverlayScene scene;
  world::OverlayInput in;
  world::AppendRingCells(scene.ringCells, 6, 7, 3, 16, 16, 0, 12, in);
  for (world::GroundQuad& q : scene.ringCells) q.side = 1.0f;
  LookDown();
  world::DrawGroundMarkers(scene, *root, 0, 0);
  size_t lit = 0, expected = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool inside = (x - 6) * (x - 6) + (y - 7) * (y - 7) <= 9;
      expected += inside;
      const auto p = At(x + 0.5f, y + 0.5f);
      const bool yellow = p[0] == 255 && p[1] == 255 && p[2] == 0;
      lit += yellow;
      EXPECT_EQ(yellow, inside) << x << "," << y;
    }
  }
  EXPECT_EQ(lit, expected);
}

}  // namespace
