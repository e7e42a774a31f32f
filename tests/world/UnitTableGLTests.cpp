// The fog texture with a GL context current: made at the first frame, then updated, and its
// texels are the fog grid's; without a context nothing is made.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "GLTestSupport.h"
#include "WorldUpdateItems.h"
#include "render/LightSet.h"
#include "session/ParticleField.h"
#include "world/UnitTable.h"

namespace {

using world_items::Message;
using world_items::UnitVersion;

struct RadiusTwo : world::UnitTypeSource {
  bool Known(uint32_t type) const override { return type == 2; }
  uint16_t SightRadius(uint32_t) const override { return 2; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
};

class FogTexture : public gltest::GLTest {};

std::vector<uint8_t> ReadTexture(GLuint texture, size_t texels) {
  std::vector<uint8_t> out(texels, 0xEE);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

TEST_F(FogTexture, HoldsTheGridAfterEachFrame) {
  RadiusTwo types;
  LocalPlayerState player{1, 0};
  world::UnitTable table{16, 8, 1, 1, &types, &player, ScenarioSetupBlock{}};
  EXPECT_EQ(table.FogTexture(), 0u);
  const auto bytes = Message().Unit(UnitVersion(4, 2, 0, 3, 4)).End().Bytes();
  table.ApplyWorldUpdate(bytes, true, 1.0, 100);
  table.EndFrame(true);
  ASSERT_NE(table.FogTexture(), 0u);
  // The radius-2 ramp around (3, 4), written out by hand; everything else hidden.
  std::vector<uint8_t> expected(16 * 8, 61);
  const auto put = [&](int x, int y, uint8_t v) { expected[static_cast<size_t>(y) * 16 + static_cast<size_t>(x)] = v; };
  put(3, 4, 0);
  for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) put(3 + dx, 4 + dy, 15);
  for (auto [dx, dy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) put(3 + dx, 4 + dy, 30);
  EXPECT_EQ(ReadTexture(table.FogTexture(), expected.size()), expected);
  GLint filter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR);

  // Fog of war off: the same texture, all clear.
  const GLuint texture = table.FogTexture();
  table.ApplyWorldUpdate(bytes, true, 2.0, 101);
  table.EndFrame(false);
  EXPECT_EQ(table.FogTexture(), texture);
  EXPECT_EQ(ReadTexture(texture, expected.size()), std::vector<uint8_t>(expected.size(), 0));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

namespace {

TEST_F(FogTexture, TheEnvironmentSetsTheSunTheParticlesAndTheGLFog) {
  ScenarioSetupBlock setup;
  setup.e = {255, 0, 0, 0, 255, 0, 0, 90, 255, 0, 0, 100};  // ambient red, sun green, fog red
  setup.values[0] = 3;
  setup.s = {15, 0, -15};
  world::UnitTable table{16, 8, 1, 1, nullptr, nullptr, setup};
  render::LightSet lights(8, 8);
  ParticleField particles;
  particles.Configure(2.0f, 10.0f, 5.0f);
  table.ApplyEnvironment(5.0, lights, particles);
  EXPECT_FLOAT_EQ(lights.ambient[0], 1.0f);
  EXPECT_FLOAT_EQ(lights.ambient[1], 0.0f);
  EXPECT_FLOAT_EQ(lights.lights[0].diffuse[1], 1.0f);
  EXPECT_FLOAT_EQ(lights.lights[0].position[3], 0.0f);
  EXPECT_FLOAT_EQ(particles.Density(), 3.0f * 3.0f * 2.015f);
  EXPECT_FLOAT_EQ(particles.Tint()[0], 15.0f * 2.0f / 15.0f);
  EXPECT_FLOAT_EQ(particles.Tint()[2], -15.0f * 2.0f / 15.0f);
  GLfloat density = 0;
  glGetFloatv(GL_FOG_DENSITY, &density);
  EXPECT_NEAR(density, 100 * 0.08 * 0.0078125, 1e-6);
  GLfloat colour[4] = {};
  glGetFloatv(GL_FOG_COLOR, colour);
  EXPECT_NEAR(colour[0], 1.0f, 1e-6);  // fog red x (ambient red + sun red)
  EXPECT_NEAR(colour[1], 0.0f, 1e-6);
  EXPECT_NEAR(colour[3], 1.0f, 1e-6);
}

}  // namespace
