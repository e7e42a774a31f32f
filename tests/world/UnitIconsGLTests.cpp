// Unit icons drawn into a real GL context and read back.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <vector>

#include "GLTestSupport.h"
#include "world/UnitIcons.h"

namespace {

// Fixture for drawing icons into the window: textures it makes are kept in textures_ and deleted
// in TearDown.
class UnitIcons : public gltest::GLTest {
 protected:
  // Makes a w x h texture in which every texel is rgba, with nearest filtering so that read-back
  // pixels keep the exact colour.
  GLuint Texture(int w, int h, std::array<uint8_t, 4> rgba) {
    std::vector<uint8_t> texels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = rgba[i % 4];
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    textures_.push_back(t);
    return t;
  }
  // Sets up a pixel-space projection over the whole window and clears it to black, so that Covered
  // sees only what the icon drew.
  void Pixels2D() {
    glViewport(0, 0, Width(), Height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, Width(), 0, Height(), -1, 1);  // one unit per pixel, y up as GL reads back
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Bounding box of the non-black pixels.
  std::array<int, 4> Covered() {
    // Reads the whole window back with row 0 at the bottom, so the returned x and y match the
    // coordinates given to the draw call.
    const std::vector<uint8_t> px = gltest::ReadPixelsRGBA(0, 0, Width(), Height());
    int x0 = Width(), y0 = Height(), x1 = -1, y1 = -1;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(Width()) + static_cast<size_t>(x)) * 4];
        // A pixel counts as drawn if any of its colour channels is non-zero; alpha is ignored.
        if (p[0] | p[1] | p[2]) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
      }
    if (x1 < 0) return {0, 0, 0, 0};  // nothing drawn
    // The box is returned as x, y, width, height; for example, pixels 40..59 give width 20.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
  void TearDown() override {
    // Deletes the textures before the base tear-down, while the context is still there.
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    gltest::GLTest::TearDown();
  }
  std::vector<GLuint> textures_;
};

TEST_F(UnitIcons, WideIconKeepsItsAspect) {
  render::ModelRecord model;
  model.kind = 1;
  model.iconTexture = Texture(64, 32, {200, 200, 200, 255});
  model.iconWidth = 64;
  model.iconHeight = 32;
  Pixels2D();
  // The 64 x 32 icon with side 20 is 20 wide and 20 x 32 / 64 = 10 high, with its lower-left
  // corner at (40, 50).
  world::DrawColouredQuad2D(std::nullopt, model, 40, 50, 20);
  EXPECT_EQ(Covered(), (std::array<int, 4>{40, 50, 20, 10}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(UnitIcons, TeamPassTintsAndZeroSidesDrawNothing) {
  render::ModelRecord model;
  model.kind = 1;
  model.iconTexture = Texture(16, 32, {0, 0, 0, 255});
  model.iconTeamTexture = Texture(16, 32, {255, 255, 255, 255});
  model.iconWidth = 16;
  model.iconHeight = 32;
  Pixels2D();
  world::DrawColouredQuad2D(std::array<uint8_t, 4>{0, 255, 0, 255}, model, 10, 10, 40);
  EXPECT_EQ(Covered(), (std::array<int, 4>{10, 10, 20, 40}));  // tall: 40 x 16 / 32 wide
  // (20, 20) lies inside the 20 x 40 box. The black main texture plus the white team texture
  // tinted green reads back as pure green.
  const std::vector<uint8_t> px = gltest::ReadPixelsRGBA(20, 20, 1, 1);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 0);

  // A zero icon width, a zero icon height or a default record each leave the cleared window black.
  Pixels2D();
  model.iconWidth = 0;
  world::DrawColouredQuad2D(std::nullopt, model, 10, 10, 40);
  model.iconWidth = 16;
  model.iconHeight = 0;
  world::DrawColouredQuad2D(std::nullopt, model, 10, 10, 40);
  render::ModelRecord empty;  // billboard without images
  world::DrawColouredQuad2D(std::nullopt, empty, 10, 10, 40);
  EXPECT_EQ(Covered(), (std::array<int, 4>{0, 0, 0, 0}));
}

}  // namespace
