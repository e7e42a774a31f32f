// What a game's root keeps for the world renderer: the camera's ceiling, the random point
// table drawn from the client's 15-bit generator, the cameras' render targets and the screen
// copy texture, all released with the root.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>

#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"

namespace {

TEST(WorldTargets, TheCeilingOfTheCamera) {
  // The three cases expect 28.8, 132 and 20.4; the added term is 20 for the first and last cases
  // but 30 when the second argument is 30.
  EXPECT_FLOAT_EQ(InterfaceRoot::MaxCameraHeightFor(4, 2.0f), 4.4f * 2.0f + 20.0f);
  EXPECT_FLOAT_EQ(InterfaceRoot::MaxCameraHeightFor(3, 30.0f), 3.4f * 30.0f + 30.0f);
  EXPECT_FLOAT_EQ(InterfaceRoot::MaxCameraHeightFor(0, 1.0f), 0.4f + 20.0f);
}

TEST(WorldTargets, TheRandomPointTableComesFromTheFifteenBitGenerator) {
  // The width of 1000 sets the table's scale to 1000 / 800 = 1.25.
  InterfaceRoot root(1000, 600, "none.skn", 0, 0, 1.0f);
  // The field is set directly, and the table copies it as its height.
  root.maxCameraHeight = 40.0f;
  root.BuildRandomPointTable(7);
  const auto& t = root.randomPoints;
  EXPECT_FLOAT_EQ(t.height, 40.0f);
  // Computed in double: 40 / tan(27.5°) ≈ 76.84.
  EXPECT_NEAR(t.reach, 40.0 / std::tan(27.5 * M_PI / 180.0), 1e-4);
  EXPECT_FLOAT_EQ(t.scale, 1000.0f / 800.0f);
  ASSERT_EQ(t.points.size(), 131072u);
  // The generator's own steps, by hand: state x 214013 + 2531011, bits 16-30.
  uint32_t state = 7;
  // Mirrors the generator from seed 7. The first step gives state 4029102, whose bits 16-30 give
  // 61.
  const auto next = [&] {
    state = state * 214013u + 2531011u;
    return static_cast<float>((state >> 16) & 32767u);
  };
  // Each point takes three draws in x, y, z order, so the three checked points consume the first
  // nine draws.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(t.points[i][0], next() * (t.reach / 32768.0f)) << i;
    EXPECT_FLOAT_EQ(t.points[i][1], next() * (40.0f / 32768.0f)) << i;
    EXPECT_FLOAT_EQ(t.points[i][2], next() * (t.reach / 32768.0f)) << i;
  }
  // Draws stay below 32768, so every coordinate stays under reach or 40. A highest y above 39.9
  // needs some draw of at least 32686.
  float highest = 0.0f;
  for (const auto& p : t.points) {
    ASSERT_GE(p[0], 0.0f);
    ASSERT_LT(p[0], t.reach);
    ASSERT_LT(p[1], 40.0f);
    highest = std::max(highest, p[1]);
  }
  EXPECT_GT(highest, 39.9f);
}

class WorldTargetsGL : public gltest::GLTest {
 protected:
  WorldTargetsGL() : GLTest(200, 150) {}
};

TEST_F(WorldTargetsGL, TargetsAreMadeForTheShadowSizeAndReleasedWithTheRoot) {
  // Size 0 checks that no shadow framebuffer is made, while the game camera and copy texture still
  // are.
  for (int32_t shadowSize : {0, 256}) {
    GLuint shadowDepth = 0, gameDepth = 0, gameColour = 0, copy = 0;
    {
      // The root lives only inside this block, so the checks after it see its GL names already
      // deleted.
      InterfaceRoot root(200, 150, "none.skn", 0, 0, 1.0f);
      root.maxCameraHeight = 30.0f;
      root.ResetGameCamera();
      root.CreateWorldRenderTargets(shadowSize, 0, 64.0f, 64.0f, 8.0f, 10.0f);
      EXPECT_EQ(root.shadowCamera.textureFrameBuffer != 0, shadowSize > 0);
      if (shadowSize > 0) {
        EXPECT_EQ(root.shadowCamera.viewportWidth, shadowSize);
        EXPECT_EQ(root.shadowCamera.viewportHeight, shadowSize);
        EXPECT_EQ(root.shadowCamera.targetWidth, shadowSize);
        // The expected top is 10 × 1.41421 ≈ 14.142, taken from the last argument.
        EXPECT_FLOAT_EQ(root.shadowCamera.top, 10.0f * 1.41421f);
        shadowDepth = root.shadowCamera.depthTexture;
        EXPECT_TRUE(glIsTexture(shadowDepth));
      }
      ASSERT_EQ(root.gameCamera.colorTextures.size(), 1u);
      gameDepth = root.gameCamera.depthTexture;
      gameColour = root.gameCamera.colorTextures[0];
      copy = root.screenCopyTexture;
      EXPECT_TRUE(glIsTexture(gameDepth));
      EXPECT_TRUE(glIsTexture(gameColour));
      ASSERT_TRUE(glIsTexture(copy));
      glBindTexture(GL_TEXTURE_2D, copy);
      GLint w = 0, h = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
      EXPECT_EQ(w, 200);
      EXPECT_EQ(h, 150);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (shadowSize > 0) {
      EXPECT_FALSE(glIsTexture(shadowDepth));
    }
    EXPECT_FALSE(glIsTexture(gameDepth));
    EXPECT_FALSE(glIsTexture(gameColour));
    EXPECT_FALSE(glIsTexture(copy));
    // Creating and releasing the targets must leave no pending GL error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

}  // namespace
