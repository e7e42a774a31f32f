// Pixels drawn by the effects classes, against values computed here from the programs'
// rules: identity transforms, no fog, one white sun, plain texture formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "EffectClassesSupport.h"

namespace {

using namespace effects_test;

// Tests each effects program by drawing into a 64 by 64 window and reading pixels back, then
// comparing them with values worked out in the test itself. The ReadBack fixture builds the
// effects resources through Make, hands out textures and one shared full-window square, deletes
// them in TearDown and checks that no GL error is left. Each test clears with PlainScene, binds a
// program with MakeCurrent, sets its material or parameters, draws, calls End and only then reads
// pixels. Parameterised suites repeat a test for the shader and fixed-function paths, for
// EffectsConfiguration levels or for filters. With a 64 pixel side, clip x -1..1 spans columns
// 0..63, so clip 0 falls on column 32.
constexpr int kSide = 64;
// Green 0.25 reads back as 64, the value that ExpectClear and the drawn-or-not checks look for.
const float kClear[4] = {0.0f, 0.25f, 0.0f, 1.0f};  // (0, 64, 0, 255)

class ReadBack : public gltest::GLTest {
 protected:
  ReadBack() : GLTest(kSide, kSide) {}
  // Deletes every texture made by Solid, Texture and Alpha16, the square and the effects resources
  // before the base teardown, so a GL error raised by a test or by a release fails that test.
  void TearDown() override {
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    mesh_.Release();
    resources.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLTest::TearDown();
  }
  // Requires the shader path and fills the noise texture with one constant value, 128 unless
  // given; tests that also run without shaders call resources.Create themselves.
  void Make(const Configuration& c, uint8_t noise = 128) {
    ASSERT_TRUE(platform::ShadersEnabled);
    resources.Create(c, ConstantNoise(noise));
    ASSERT_NE(render::Effects(), nullptr);
  }
  const render::EffectsObjects& E() const { return *render::Effects(); }
  GLuint Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Recording the name is what lets TearDown delete it; the caller gets the same name back.
    textures_.push_back(SolidTexture(r, g, b, a));
    return textures_.back();
  }
  GLuint Texture(int w, int h, const std::vector<uint8_t>& rgba) {
    textures_.push_back(MakeTexture(w, h, rgba));
    return textures_.back();
  }
  // A 1 x 1 texture with 16 bits per channel, for alpha values between the byte steps.
  GLuint Alpha16(float alpha) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const float texel[4] = {1.0f, 1.0f, 1.0f, alpha};
    // GL_RGBA16 stores 0.5 almost exactly instead of rounding it to 127 or 128 out of 255, which
    // the terrain object cases depend on.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, 1, 1, 0, GL_RGBA, GL_FLOAT, texel);
    glBindTexture(GL_TEXTURE_2D, 0);
    textures_.push_back(name);
    return name;
  }
  const Mesh& Square() {
    // Built on first use, with count 0 meaning not yet made; every later draw in the same test
    // reuses this square over the whole clip space.
    if (mesh_.count == 0) mesh_ = SquareMesh(-1, -1, 1, 1);
    return mesh_;
  }

  render::EffectsResources resources;

 private:
  std::vector<GLuint> textures_;
  Mesh mesh_;
};

// Only red, green and blue are compared; tests that care about alpha check p[3] themselves.
void ExpectNear(const std::array<int, 4>& p, double r, double g, double b, double tolerance = 2.0) {
  EXPECT_NEAR(p[0], r, tolerance);
  EXPECT_NEAR(p[1], g, tolerance);
  EXPECT_NEAR(p[2], b, tolerance);
}

// An exact match with kClear as bytes means the draw left this pixel untouched.
void ExpectClear(const std::array<int, 4>& p) {
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 64);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 255);
}

// Unit program arguments with every effect off.
struct UnitDraw {
  // Texture names for the main, team and alpha inputs; 0 is the value the first unit test uses for
  // a missing team texture.
  GLuint main = 0, team = 0, alpha = 0;
  const render::TeamColour* teamColour = nullptr;
  // Both go to SetMaterial; destroyed 1 is the value DestroyedUnitDrawsNothing expects to draw
  // nothing.
  float rim = 2.0f, destroyed = 0.0f;
};

// The second key frame reuses the first frame's normals and tangents and takes vertices2 when it
// is non-zero, so interpolation only moves positions.
void DrawUnit(render::UnitEffects& unit, const Mesh& m, const UnitDraw& d, float interpolation = 0.5f,
              GLuint vertices2 = 0) {
  unit.MakeCurrent();
  unit.SetMaterial(nullptr, d.main, d.team, 0, d.alpha, 0, 0, 0, d.teamColour, 0, 0, 0, 1, 0, 0, d.rim, 2, 1000, 1,
                   d.destroyed, 0);
  unit.DrawKeyFrames(m.vertices, m.normals, m.tangents, vertices2 ? vertices2 : m.vertices, m.normals, m.tangents,
                     m.texcoords, interpolation, m.count);
  unit.End();
}

// ---------------------------------------------------------------- unit

TEST_F(ReadBack, UnitWithoutTeamTextureShowsNoTeamTint) {
  Make(EffectsConfiguration(1, 1, 0, 0, false));
  const render::TeamColour red{{255, 0, 0, 255}};
  // Aggregate order is main, team, alpha, team colour and rim, so rim is 0 here.
  UnitDraw d{Solid(255, 255, 255, 255), 0, Solid(255, 255, 255, 255), &red, 0.0f};
  PlainScene(0, 0, 1, kClear);
  DrawUnit(*E().unit, Square(), d);
  // The byte the tests expect for white at full light, from the support helper.
  const double lit = Exposed(1.0);
  ExpectNear(Pixel(32, 32), lit, lit, lit);
  // The same draw with a team texture of full alpha is tinted all red.
  d.team = Solid(0, 0, 0, 255);
  PlainScene(0, 0, 1, kClear);
  DrawUnit(*E().unit, Square(), d);
  // A team texture with full alpha is expected to replace white with the red team colour under the
  // same light, so green and blue drop to 0.
  ExpectNear(Pixel(32, 32), lit, 0, 0);
}

TEST_F(ReadBack, DestroyedUnitDrawsNothing) {
  Make(EffectsConfiguration(1, 0, 0, 0, false));
  UnitDraw d{Solid(255, 255, 255, 255), 0, Solid(255, 255, 255, 255)};
  d.destroyed = 1.0f;
  PlainScene(0, 0, 1, kClear);
  DrawUnit(*E().unit, Square(), d);
  // Left, centre and right of the middle row must all keep the clear colour.
  for (int x : {4, 32, 60}) ExpectClear(Pixel(x, 32));
}

TEST_F(ReadBack, AlphaBetweenTheCutsIsDrawnButCastsNoShadow) {
  Make(EffectsConfiguration(1, 0, 0, 0, false));
  // 77 of 255 is 0.30, so the unit program still draws it and keeps that alpha, while the
  // depth-only program must drop it.
  const GLuint alpha = Solid(255, 255, 255, 77);  // 0.30
  UnitDraw d{Solid(255, 255, 255, 255), 0, alpha};
  PlainScene(0, 0, 1, kClear);
  DrawUnit(*E().unit, Square(), d);
  const double lit = Exposed(1.0);
  const auto p = Pixel(32, 32);
  ExpectNear(p, lit, lit, lit);
  EXPECT_NEAR(p[3], 77, 1);

  render::UnitEffectsDepthOnly& depth = *E().unitDepth;
  // Alpha 77 must be discarded by the depth-only program and alpha 128 written; a written fragment
  // reads back black and a dropped one leaves the clear colour.
  for (const auto& [texel, drawn] : {std::pair{uint8_t(77), false}, std::pair{uint8_t(128), true}}) {
    PlainScene(0, 0, 1, kClear);
    depth.MakeCurrent();
    depth.SetMaterial(Solid(255, 255, 255, texel), 0, 0, 1000, 1, 0);
    const Mesh& m = Square();
    depth.DrawKeyFrames(m.vertices, m.normals, m.tangents, m.vertices, m.normals, m.tangents, m.texcoords, 0.5f,
                        m.count);
    depth.End();
    if (drawn) {
      // Tolerance 0: the depth-only draw must give exact black.
      ExpectNear(Pixel(32, 32), 0, 0, 0, 0);
    } else {
      ExpectClear(Pixel(32, 32));
    }
  }
}

// The parameter switches shaders on or off; the fixed-function run cannot use Make, which asserts
// that shaders are enabled.
class UnitFrames : public ReadBack, public ::testing::WithParamInterface<bool> {};

TEST_P(UnitFrames, InterpolatedHalfwayWithShadersFrameOneWithout) {
  const bool shaders = GetParam();
  // Set before Create so the resources are built for the chosen path.
  platform::ShadersEnabled = shaders;
  resources.Create(EffectsConfiguration(1, 1, 0, 0, false), ConstantNoise(128));
  // One triangle around x -0.5 in frame 1 and +0.5 in frame 2 (clip units).
  auto triangle = [](float cx) { return std::vector<float>{cx - 0.2f, -0.2f, 0, cx + 0.2f, -0.2f, 0, cx, 0.3f, 0}; };
  Mesh m;
  m.vertices = MakeBuffer(triangle(-0.5f));
  // Frame 2 is the same triangle moved to clip x +0.5, passed to DrawUnit as vertices2.
  const GLuint frame2 = MakeBuffer(triangle(0.5f));
  m.normals = MakeBuffer({0, 0, 1, 0, 0, 1, 0, 0, 1});
  m.tangents = MakeBuffer({1, 0, 0, 1, 0, 0, 1, 0, 0});
  m.texcoords = MakeBuffer({0, 0, 1, 0, 0.5f, 1});
  m.count = 3;
  const GLuint white = Solid(255, 255, 255, 255);
  PlainScene(0, 0, 1, kClear);
  // Unlit white textured state for the fixed-function draw, so its triangle shows the white
  // texture.
  glDisable(GL_LIGHTING);
  glColor4f(1, 1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  DrawUnit(*render::Effects()->unit, m, UnitDraw{white, 0, white}, 0.5f, frame2);
  glDisable(GL_TEXTURE_2D);
  // Pixel columns: clip x -0.5 is column 16, 0 is column 32.
  const int covered = shaders ? 32 : 16;
  const int empty = shaders ? 16 : 32;
  EXPECT_GT(Pixel(covered, 30)[0], 150);
  ExpectClear(Pixel(empty, 30));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The buffers made in this test are freed here, because the fixture only releases its own
  // square.
  gl::glDeleteBuffersARB(1, &frame2);
  m.Release();
}

INSTANTIATE_TEST_SUITE_P(Paths, UnitFrames, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Names the two instances Shaders and FixedFunction.
                           return info.param ? std::string("Shaders") : std::string("FixedFunction");
                         });

// ---------------------------------------------------------------- flat unit

void DrawFlatQuad() {
  // A full-clip quad with texture coordinates 0..1 that sets no normal of its own, drawn through
  // the flat unit program.
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex3f(-1, -1, 0);
  glTexCoord2f(1, 0);
  glVertex3f(1, -1, 0);
  glTexCoord2f(1, 1);
  glVertex3f(1, 1, 0);
  glTexCoord2f(0, 1);
  glVertex3f(-1, 1, 0);
  glEnd();
}

TEST_F(ReadBack, FlatUnitNotCompletedIsTransparentTeamColourAndNoTeamAlphaDrawsNothing) {
  Make(EffectsConfiguration(1, 1, 0, 0, false));
  render::UnitEffects2D& flat = *E().flatUnit;
  const GLuint white = Solid(255, 255, 255, 255);
  const render::TeamColour green{{0, 255, 0, 255}};
  PlainScene(0, 0, 1, kClear);
  flat.MakeCurrent();
  // Green team colour, no team texture and an eighth argument of 0: the expected result is the
  // team colour with alpha 0.
  flat.SetDrawParameters(white, 0, 0, &green, false, false, false, 0.0f, 0.0f);
  DrawFlatQuad();
  flat.End();
  const auto p = Pixel(32, 32);
  ExpectNear(p, 0, 255, 0, 1);
  EXPECT_EQ(p[3], 0);

  // The same draw with a team colour of alpha 0 and an eighth argument of 1 must leave the clear
  // colour.
  const render::TeamColour clear{{255, 0, 0, 0}};
  PlainScene(0, 0, 1, kClear);
  flat.MakeCurrent();
  flat.SetDrawParameters(white, 0, 0, &clear, false, false, false, 1.0f, 0.0f);
  DrawFlatQuad();
  flat.End();
  ExpectClear(Pixel(32, 32));
}

// Runs with the second EffectsConfiguration argument set to 0 and 1.
class FlatUnitLevels : public ReadBack, public ::testing::WithParamInterface<int> {};

TEST_P(FlatUnitLevels, WithoutBumpTextureLitWithTheFlatNormal) {
  Make(EffectsConfiguration(1, GetParam(), 0, 0, false));
  render::UnitEffects2D& flat = *E().flatUnit;
  const GLuint white = Solid(255, 255, 255, 255);
  // Sun along +z meets the flat normal head-on; a sun along +x grazes it.
  for (const auto& [sunX, sunZ, expected] : {std::tuple{0.0f, 1.0f, Exposed(1.0)}, std::tuple{1.0f, 0.0f, 0.0}}) {
    PlainScene(sunX, 0, sunZ, kClear);
    flat.MakeCurrent();
    flat.SetDrawParameters(white, 0, 0, nullptr, false, false, false, 1.0f, 0.0f);
    DrawFlatQuad();
    flat.End();
    ExpectNear(Pixel(32, 32), expected, expected, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, FlatUnitLevels, ::testing::Values(0, 1));

// ---------------------------------------------------------------- map

void DrawMapQuad(float normalX) {
  // The normal's x is not a direction: the map program reads it as packed fade and fog-of-war
  // values.
  glBegin(GL_QUADS);
  glNormal3f(normalX, 0.0f, 0.0f);
  glVertex3f(-1, -1, 0);
  glVertex3f(1, -1, 0);
  glVertex3f(1, 1, 0);
  glVertex3f(-1, 1, 0);
  glEnd();
}

// In these cases the fractional part of normalX is the fog-of-war level, and the whole parts 0, 2
// and 3 give alpha 0, 1 and 0.5.
struct MapCase {
  float normalX;
  double alpha;
  double fogOfWar;
};

class MapNormals : public ReadBack, public ::testing::WithParamInterface<int> {};

TEST_P(MapNormals, NormalXCarriesFadeAndFogOfWar) {
  Make(EffectsConfiguration(1, GetParam(), 0, 0, false));
  render::MapEffects& map = *E().map;
  const GLuint white = Solid(255, 255, 255, 255);
  // For example 3.25 is expected to give alpha 0.5 (128 as a byte) and fog 0.25.
  const MapCase cases[] = {{0.25f, 0.0, 0.25}, {2.25f, 1.0, 0.25}, {3.25f, 0.5, 0.25}, {2.5f, 1.0, 0.5}};
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.normalX);
    PlainScene(0, 1, 0, kClear);  // base normal (0, yNormal, 0) faces the sun
    map.MakeCurrent();
    // No camera is passed here, so the draw uses no shadow input.
    render::MapEffects::SetMaterial(&map, nullptr, white, 0, 0, 0, 0.0f, 1.0f);
    DrawMapQuad(c.normalX);
    map.End();
    // Fog of war darkens linearly and reaches black at 0.5: fog 0.25 halves the lit value and fog
    // 0.5 gives 0.
    const double rgb = Exposed(1.0) * std::max(0.0, 1.0 - 2.0 * c.fogOfWar);
    const auto p = Pixel(32, 32);
    ExpectNear(p, rgb, rgb, rgb);
    EXPECT_NEAR(p[3], 255.0 * c.alpha, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, MapNormals, ::testing::Values(0, 1, 2));

TEST_F(ReadBack, MinimapMapNeverSamplesItsShadowUnit) {
  Make(EffectsConfiguration(1, 1, 2048, 2, false));
  // A shadow camera whose depth map holds 0 everywhere: every fragment lies behind it.
  Camera shadow;
  glGenTextures(1, &shadow.depthTexture);
  glBindTexture(GL_TEXTURE_2D, shadow.depthTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const std::vector<float> zeros(16, 0.0f);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT, zeros.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  Camera camera;
  camera.shadowCamera = &shadow;
  // Column-major: the identity plus a 0.5 translation on each axis, so the quad at z 0 gets shadow
  // depth 0.5, which is beyond the stored 0; x and y fall outside 0..1 at the edges, but every
  // texel is 0 anyway.
  camera.shadowTextureMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0.5, 0.5, 1};
  const GLuint white = Solid(255, 255, 255, 255);
  // The main map program must read the shadow and go black, while the minimap one must ignore the
  // camera's shadow and stay fully lit.
  for (render::MapEffects* map : {E().map.get(), E().minimapMap.get()}) {
    PlainScene(0, 1, 0, kClear);
    map->MakeCurrent();
    render::MapEffects::SetMaterial(map, &camera, white, 0, 0, 0, 0.0f, 1.0f);
    // Normal x 2 gives alpha 1 and no fog of war, as in the MapNormals cases.
    DrawMapQuad(2.0f);
    map->End();
    const double expected = map == E().map.get() ? 0.0 : Exposed(1.0);
    ExpectNear(Pixel(32, 32), expected, expected, expected);
  }
  // The depth texture belongs to the test rather than the fixture, so it is deleted here.
  glDeleteTextures(1, &shadow.depthTexture);
  shadow.depthTexture = 0;
}

// ---------------------------------------------------------------- terrain object

TEST_F(ReadBack, TerrainObjectAlphaCutSoftEdgeAndDarkening) {
  Make(EffectsConfiguration(1, 0, 0, 0, false));
  render::TerrainObjectEffects& object = *E().terrainObject;
  const GLuint white = Solid(255, 255, 255, 255);
  // expectedAlpha -1 marks a fragment that must not show; rgb is the expected lit value otherwise.
  struct Case {
    GLuint alpha;
    float darkening;
    int expectedAlpha;  // -1: cut
    double rgb;
  };
  const double lit = Exposed(1.0);
  // With alpha mapped to 3 sqrt(a - 0.4): 0.5 gives 3 × 0.316 = 0.949, so 242 as a byte, and 0.52
  // gives 1.04, clamped to 255. Darkening 0.5 on a white texture is expected to give black.
  const Case cases[] = {{Solid(255, 255, 255, 102), 0.0f, -1, 0},  // 0.4
                        {Solid(255, 255, 255, 90), 0.0f, -1, 0},   // below 0.4
                        {Alpha16(0.5f), 0.0f, 242, lit},
                        {Alpha16(0.52f), 0.0f, 255, lit},
                        {white, 0.5f, 255, 0.0}};
  for (const Case& c : cases) {
    PlainScene(0, 0, 1, kClear);
    object.MakeCurrent();
    object.SetMaterial(nullptr, white, c.alpha, 0, 0, 0, 0.0f, c.darkening);
    const Mesh& m = Square();
    object.DrawKeyFrames(m.vertices, m.normals, m.tangents, m.vertices, m.normals, m.tangents, m.texcoords, 0.5f,
                         m.count);
    object.End();
    const auto p = Pixel(32, 32);
    if (c.expectedAlpha < 0) {
      // 102 / 255 is 0.4 up to the driver's conversion: either cut, or an alpha of
      // 3 sqrt(a - 0.4) that rounds to 0 and blends to nothing.
      const bool cut = p == std::array<int, 4>{0, 64, 0, 255};
      EXPECT_TRUE(cut || p[3] == 0) << p[3];
    } else {
      ExpectNear(p, c.rgb, c.rgb, c.rgb);
      EXPECT_NEAR(p[3], c.expectedAlpha, 1);
    }
  }
}

// ---------------------------------------------------------------- post-process and clouds

// Pixel-space transforms and a full-window quad with texture coordinates 0..1.
void DrawScreenQuad() {
  // Replaces both matrices, so everything drawn later in the same test uses pixel coordinates.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kSide, 0, kSide, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(1, 0);
  glVertex2f(kSide, 0);
  glTexCoord2f(1, 1);
  glVertex2f(kSide, kSide);
  glTexCoord2f(0, 1);
  glVertex2f(0, kSide);
  glEnd();
}

// Hands the program the screen texture and its 64 by 64 size, then covers the window once.
void PostProcess(render::PostProcessEffects& post, GLuint screen) {
  post.MakeCurrent();
  post.SetScreen(screen, kSide, kSide);
  DrawScreenQuad();
  post.End();
}

TEST_F(ReadBack, PostProcessLeavesAScreenWithoutBrightPixelsUnchanged) {
  Make(EffectsConfiguration(1, 0, 0, 0, false));
  std::vector<uint8_t> screen(size_t(kSide) * kSide * 4);
  // A fixed seed for the linear congruential step gives the same screen on every run.
  uint32_t state = 12345;
  for (uint8_t& b : screen) {
    state = state * 1103515245u + 12345u;
    // Mod 201 caps each byte at 200, which is 0.78 of full, so no pixel counts as bright and the
    // output must match the input.
    b = static_cast<uint8_t>((state >> 16) % 201);  // never above 0.8
  }
  PlainScene(0, 0, 1, kClear);
  PostProcess(*E().postProcess, Texture(kSide, kSide, screen));
  const std::vector<uint8_t> out = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  ASSERT_EQ(out.size(), screen.size());
  int worst = 0;
  // Largest difference over every byte, alpha included; 1 allows for rounding only.
  for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(int(out[i]) - int(screen[i])));
  EXPECT_LE(worst, 1);
}

TEST_F(ReadBack, PostProcessGlowsAroundOneWhitePixel) {
  Make(EffectsConfiguration(1, 0, 0, 0, false));
  std::vector<uint8_t> screen(size_t(kSide) * kSide * 4, 0);
  const int cx = 20, cy = 40;
  // One white texel at (20, 40) on a black screen.
  for (int i = 0; i < 4; ++i) screen[(size_t(cy) * kSide + cx) * 4 + i] = 255;
  PlainScene(0, 0, 1, kClear);
  PostProcess(*E().postProcess, Texture(kSide, kSide, screen));
  const std::vector<uint8_t> out = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int r = out[(size_t(y) * kSide + x) * 4];
      const int dx = std::abs(x - cx), dy = std::abs(y - cy);
      // The white pixel stays 255, its eight neighbours get about half (127) and every other pixel
      // stays 0; ASSERT stops at the first stray glow.
      if (dx == 0 && dy == 0) {
        EXPECT_EQ(r, 255);
      } else if (dx <= 1 && dy <= 1) {
        EXPECT_NEAR(r, 127, 1) << x << "," << y;
      } else {
        ASSERT_EQ(r, 0) << x << "," << y;
      }
    }
  }
}

// The cloud colour and alpha at one pixel with every noise lookup 1.
std::array<double, 4> CloudAt(int x, int y, double timeDistance) {
  // Pixel centre in 0..1 screen coordinates.
  const double sx = (x + 0.5) / kSide, sy = (y + 0.5) / kSide;
  // The five octave weights with every lookup 1 add up to 1.6, so the noise is 0.35 × 1.6 = 0.56.
  const double noise = 0.35 * (1 + 0.25 + 0.20 + 0.10 + 0.05);
  // Distance from the centre, doubled so that the edge midpoints sit at 1, then raised to 1.2; the
  // centre pixel (32, 32) gives 0.0221^1.2 ≈ 0.010.
  const double d = std::pow(2.0 * std::hypot(sx - 0.5, sy - 0.5), 1.2);
  // Where d × 0.56 exceeds 0.35, that is d above 0.625, rows with y mod 4 equal to 2 or 3 are
  // dropped; alpha -1 marks a pixel the program must leave unchanged.
  if (d * noise > 0.35 && std::fmod((y + 0.5) * 0.25, 1.0) > 0.5) return {0, 0, 0, -1};  // dropped
  const double t = timeDistance;
  // The time distance sets both the tint, limited to ±0.5, and its strength; t 0 leaves the colour
  // at the noise value and alpha 0.
  const double tintShift = std::clamp(-t, -0.5, 0.5);
  const double sepia[3] = {0.8, 0.4, 0.2};
  std::array<double, 4> out{};
  for (int i = 0; i < 3; ++i) {
    const double tint = 1.0 + (sepia[i] - 1.0) * tintShift;
    // At t 1 the shift is -0.5, so red's tint is 1.1 and its colour is 0.56 × (1 - 0.1) = 0.504.
    out[i] = noise * (1.0 + (tint - 1.0) * -t);
  }
  // At t 1 the centre pixel's alpha is 0.6 × 0.010 ≈ 0.006, which is why the centre stays as it
  // was.
  out[3] = 0.6 * d * std::abs(t);
  return out;
}

TEST_F(ReadBack, CloudOverlayFollowsTheTimeDistance) {
  // Noise value 255 makes every noise lookup 1, matching CloudAt.
  Make(EffectsConfiguration(1, 0, 0, 0, false), 255);
  std::vector<uint8_t> screen(size_t(kSide) * kSide * 4);
  // A varied background, so blending over it shows in every channel.
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>((i * 37) % 251);
  const GLuint background = Texture(kSide, kSide, screen);
  for (double t : {0.0, 1.0}) {
    SCOPED_TRACE(t);
    PlainScene(0, 0, 1, kClear);
    // The screen first, then the clouds blended over it.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, background);
    glColor4f(1, 1, 1, 1);
    DrawScreenQuad();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // Source-over blending, the same formula as the expected value below.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    render::CloudOverlayEffects& cloud = *E().cloud;
    cloud.MakeCurrent();
    // The second parameter is the time distance that CloudAt models.
    cloud.SetParameters(0.0, t, 0);
    DrawScreenQuad();
    cloud.End();
    glDisable(GL_BLEND);
    const std::vector<uint8_t> out = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
    int changed = 0, droppedRowsChanged = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const size_t at = (size_t(y) * kSide + x) * 4;
        const std::array<double, 4> c = CloudAt(x, y, t);
        for (int i = 0; i < 3; ++i) {
          const double under = screen[at + i];
          // A dropped pixel must keep the background; any other pixel is the cloud colour blended
          // over it with the cloud's alpha.
          const double expected = c[3] < 0 ? under : c[i] * 255.0 * c[3] + under * (1.0 - c[3]);
          ASSERT_NEAR(out[at + i], expected, 3.0) << x << "," << y << " channel " << i;
          if (std::abs(out[at + i] - under) > 3) ++changed;
          if (c[3] < 0 && out[at + i] != under) ++droppedRowsChanged;
        }
      }
    }
    if (t == 0.0) {
      // At t 0 alpha is 0 everywhere, so no byte may move by more than 3.
      EXPECT_EQ(changed, 0);
    }
    if (t == 1.0) {
      EXPECT_GT(changed, 1000) << "the edges are clouded";
      EXPECT_EQ(droppedRowsChanged, 0);
      // The centre stays as it was, a dense edge row pair is dropped.
      for (int i = 0; i < 3; ++i) {
        const size_t centre = (size_t(32) * kSide + 32) * 4 + i;
        EXPECT_NEAR(out[centre], screen[centre], 2);
      }
      // At the left edge, row 30 is a dropped row and row 28 a kept one.
      EXPECT_LT(CloudAt(0, 30, 1.0)[3], 0);
      EXPECT_GE(CloudAt(0, 28, 1.0)[3], 0);
    }
  }
}

// ---------------------------------------------------------------- projectile

// A depth texture of one value.
GLuint DepthTexture(float value) {
  // The caller owns the texture: 4 by 4 nearest-filtered texels, all equal to value.
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const std::vector<float> texels(16, value);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

// Draws a square facing the camera at eye z -0.5 (window depth 0.25) through the projectile
// program; returns the centre pixel.
std::array<int, 4> DrawProjectile(render::ProjectileEffects& projectile, const Mesh& m, GLuint white,
                                  float softScale, GLuint sceneDepth) {
  PlainScene(0, 0, 1, kClear);
  glMatrixMode(GL_MODELVIEW);
  // Applied after PlainScene, so with an identity projection eye z -0.5 is NDC z -0.5 and window
  // depth (-0.5 + 1) / 2 = 0.25.
  glTranslatef(0, 0, -0.5f);
  Camera camera;
  // Near 1 and far 2 give the linear depth formula used by the soft particle test.
  camera.nearDistance = 1.0f;
  camera.farDistance = 2.0f;
  projectile.MakeCurrent();
  projectile.SetMaterial(&camera, white, white, false, white, false, 0.0f, 0, 0, 0, 0.0f, 1.0f, softScale,
                         sceneDepth, 0, 0, 0, 0, 0);
  projectile.DrawKeyFrames(m.vertices, m.normals, m.tangents, m.vertices, m.normals, m.tangents, m.texcoords, 0.5f,
                           m.count);
  projectile.End();
  return Pixel(32, 32);
}

TEST_F(ReadBack, SoftParticlesFadeTowardsTheSceneBehind) {
  Make(EffectsConfiguration(1, 1, 0, 0, true));
  const GLuint white = Solid(255, 255, 255, 255);
  // Linear depth L(d) = (far - near) / (far - d (far - near)) with near 1, far 2.
  auto linear = [](double d) { return 1.0 / (2.0 - d); };
  const double fragment = 0.25;
  const GLuint atFragment = DepthTexture(0.25f);
  const GLuint behind = DepthTexture(0.75f);
  const double gap = linear(0.75) - linear(fragment);
  struct Case {
    GLuint depth;
    float scale;
    int expectedAlpha;  // -1: discarded
  };
  // Scene depth equal to the fragment's leaves no gap and must be discarded; scale 0.5 / gap makes
  // the fade 0.5, alpha 128, and scale 1 / gap reaches 1, alpha 255.
  const Case cases[] = {{atFragment, 1.0f, -1},
                        {behind, static_cast<float>(0.5 / gap), 128},
                        {behind, static_cast<float>(1.0 / gap), 255}};
  for (const Case& c : cases) {
    const auto p = DrawProjectile(*E().projectile, Square(), white, c.scale, c.depth);
    if (c.expectedAlpha < 0) {
      ExpectClear(p);
    } else {
      EXPECT_NEAR(p[3], c.expectedAlpha, 2);
    }
  }
  glDeleteTextures(1, &atFragment);
  glDeleteTextures(1, &behind);
}

TEST_F(ReadBack, WithoutDepthBlendingTheDepthMapIsNeverRead) {
  Make(EffectsConfiguration(1, 1, 0, 0, false));
  EXPECT_EQ(E().projectile->depthMap, -1);
  const GLuint white = Solid(255, 255, 255, 255);
  const GLuint garbage = DepthTexture(0.25f);  // would discard everything under soft particles
  // A depth texture that would discard every fragment under soft particles must change nothing:
  // the same pixel as with no depth texture, fully opaque.
  const auto withGarbage = DrawProjectile(*E().projectile, Square(), white, 1.0f, garbage);
  const auto without = DrawProjectile(*E().projectile, Square(), white, 1.0f, 0);
  EXPECT_EQ(withGarbage, without);
  EXPECT_EQ(withGarbage[3], 255);
  glDeleteTextures(1, &garbage);
}

}  // namespace
