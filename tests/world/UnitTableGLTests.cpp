// The fog texture with a GL context current: made at the first frame, then updated, and its
// texels are the fog grid's; without a context nothing is made. The demo's rifleman, its
// models uploaded, is picked where its picture stands.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "GLTestSupport.h"
#include "WorldUpdateItems.h"
#include "render/LightSet.h"
#include "session/ParticleField.h"
#include "world/UnitModelSet.h"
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

namespace {

// The demo's models as the game loads them (uploaded): the rifleman stands as a picture of its
// 16 x 8 image across its one cell, the walker is a mesh. A ray from a 45-degree view through
// the rifleman's chest passes high over its cell (its footprint is 0.3 high) and still picks it;
// one over its head does not.
TEST_F(FogTexture, TheDemoRiflemanIsPickedByItsPicture) {
  const std::string folder = VORLEN_DEMO_LEVELS;
  std::string error;
  std::unique_ptr<UnitModelSet> set = UnitModelSet::Load(folder + "/demo.ocs", folder, 0, UnitModelSetOptions{}, error);
  ASSERT_TRUE(set) << error;
  ASSERT_EQ(set->Name(0), "Red Rifleman");
  ASSERT_EQ(set->Name(2), "Red Walker");
  world::ModelSetUnitTypes types(*set);
  world::UnitTypeSource::UprightPicture picture;
  ASSERT_TRUE(types.Picture(0, picture));
  EXPECT_EQ(picture.side, 1.0f);
  EXPECT_EQ(picture.imageHeight, 16);
  EXPECT_EQ(picture.imageWidth, 8);
  EXPECT_EQ(picture.origin, (std::array<float, 3>{0.0f, 0.5f, 0.0f}));
  EXPECT_FALSE(types.Picture(2, picture));
  ASSERT_LT(types.Height(0), 0.5f);

  LocalPlayerState player{2, 0};
  world::UnitTable table{16, 16, 4, 2, &types, &player, ScenarioSetupBlock{}};
  const auto bytes = Message().Unit(UnitVersion(6, 0, 0, 5, 7)).End().Bytes();
  table.ApplyWorldUpdate(bytes, true, 1.0, 100);
  table.EndFrame(false);
  // The picture: 2 cells long (16 / 8 of its width), turned back 45 degrees from its lower
  // edge on row 7.5 (the cell's middle plus the half-cell origin, less half the side), so
  // its point at fraction f of the way up lies at height f * sqrt(2) over row 7.5 - f * sqrt(2).
  const auto ray = [](double f) {
    const double h = f * std::sqrt(2.0), y = 7.5 - h;
    // Seen from +y and above at 45 degrees: the ray runs along (0, -1, -1).
    return std::pair{std::array<double, 3>{5.5, y + 2.0, h + 2.0}, std::array<double, 3>{5.5, y - 6.0, h - 6.0}};
  };
  for (const double f : {0.2, 0.5, 0.8}) {
    const auto [from, to] = ray(f);
    int32_t x = -1, y = -1, level = -1;
    EXPECT_EQ(table.PickUnitAlongRay(from, to, true, 0, x, y, level), 6) << f;
    EXPECT_EQ(x, 5) << f;
    EXPECT_EQ(y, 7) << f;
    EXPECT_EQ(level, 0) << f;
  }
  const auto [from, to] = ray(1.2);
  int32_t x = -1, y = -1, level = -1;
  EXPECT_EQ(table.PickUnitAlongRay(from, to, true, 0, x, y, level), 0);
  EXPECT_EQ(y, static_cast<int32_t>(7.5 - 2.4 * std::sqrt(2.0)));  // the ground behind it
  set.reset();
}

}  // namespace
