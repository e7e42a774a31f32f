// Whole draws: the demo's large model through the unit program and its fallback against the
// silhouette projected here from its written positions, and a shadow from the depth
// programs falling on the ground drawn by the map program.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "EffectClassesSupport.h"
#include "ModelText.h"
#include "TestSupport.h"
#include "render/ModelFile.h"

namespace {

using namespace effects_test;

// Draws whole scenes through the effects programs in a 128 by 128 window. DemoModel writes the
// bundled models to a temporary folder, parses large.mdl and draws its first frame through the
// unit program with shaders on or off. It then compares the pixels with a silhouette rasterised on
// the CPU from the same positions. Shadow renders a box and the ground into a depth texture from
// the light with the depth programs, then draws the ground with the map program using that texture
// and checks one pixel inside the projected shadow and one far outside it. SceneGL owns the
// effects resources and checks for a GL error at teardown.
constexpr int kSide = 128;
const float kClear[4] = {0.0f, 0.25f, 0.0f, 1.0f};

class SceneGL : public gltest::GLTest {
 protected:
  SceneGL() : GLTest(kSide, kSide) {}
  // Releases the resources each test created; tests delete their own buffers and textures before
  // this runs.
  void TearDown() override {
    resources.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLTest::TearDown();
  }
  render::EffectsResources resources;
};

// ---------------------------------------------------------------- demo model silhouette

bool InsideTriangle(double px, double py, const float* a, const float* b, const float* c) {
  // 2D cross product of an edge with the point; the point is inside when all three signs agree,
  // zero counting as both, so either winding and points on an edge pass.
  auto edge = [&](const float* p, const float* q) { return (q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0]); };
  const double e0 = edge(a, b), e1 = edge(b, c), e2 = edge(c, a);
  return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

class DemoModel : public SceneGL, public ::testing::WithParamInterface<bool> {};

TEST_P(DemoModel, LargeModelCoversItsProjectedSilhouette) {
  const bool shaders = GetParam();
  testing_support::TempDir dir;
  std::vector<std::string> written;
  std::string error;
  // large.mdl must be among the files written from the data folder.
  ASSERT_TRUE(modeltext::WriteModelsFromFolder(VORLEN_DATA_MODELS, dir.Path(), written, error)) << error;
  render::ModelFileData model;
  ASSERT_TRUE(render::ParseModelFile(testing_support::ReadBytes(dir / "large.mdl"), model, {}, error)) << error;
  const render::MeshData& mesh = model.mesh;
  ASSERT_FALSE(mesh.frames.empty());
  // Positions are read as consecutive triples of vertices, one triangle each, both for the bounds
  // and for the silhouette.
  const uint32_t count = mesh.DrawnVertexCount();
  ASSERT_GE(count, 3u);
  const std::vector<float>& positions = mesh.frames[0].positions;

  // Set before Create so the resources match the chosen path.
  platform::ShadersEnabled = shaders;
  resources.Create(EffectsConfiguration(1, 2, 0, 0, false), ConstantNoise(128));
  render::UnitEffects& unit = *render::Effects()->unit;

  // Seen along -z, the x-y bounds with a margin fill the window.
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  for (uint32_t v = 0; v < count; ++v)
    for (int k = 0; k < 2; ++k) {
      lo[k] = std::min(lo[k], positions[v * 3 + k]);
      hi[k] = std::max(hi[k], positions[v * 3 + k]);
    }
  // A square view 1.3 times the larger extent, centred on the bounds, so the model spans about 77%
  // of the window along its wider axis.
  const double side = std::max(hi[0] - lo[0], hi[1] - lo[1]) * 1.3;
  const double cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2;
  const double left = cx - side / 2, bottom = cy - side / 2;

  PlainScene(0, 0, 1, kClear);
  glMatrixMode(GL_PROJECTION);
  // Multiplies onto the projection that PlainScene left, giving a view in model units.
  glOrtho(left, left + side, bottom, bottom + side, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  const GLuint vertices = MakeBuffer(positions);
  const GLuint normals = MakeBuffer(mesh.frames[0].normals);
  const GLuint tangents = MakeBuffer(mesh.frames[0].tangents);
  const GLuint texcoords = MakeBuffer(mesh.uv);
  const GLuint white = SolidTexture(255, 255, 255, 255);
  glDisable(GL_LIGHTING);
  glColor4f(1, 1, 1, 1);
  unit.MakeCurrent();
  unit.SetMaterial(nullptr, white, 0, 0, white, 0, 0, 0, nullptr, 0, 0, 0, 1, 0, 0, 2, 2, 1000, 1, 0, 0);
  // Interpolation 0 with both frames in the same buffers draws frame 0 exactly as stored in
  // positions.
  unit.DrawKeyFrames(vertices, normals, tangents, vertices, normals, tangents, texcoords, 0.0f,
                     static_cast<int32_t>(count));
  unit.End();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const std::vector<uint8_t> pixels = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  std::vector<int> expected(size_t(kSide) * kSide, 0);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Centre of pixel (x, y) in model units, the same sample point the rasteriser is expected to
      // use.
      const double px = left + (x + 0.5) * side / kSide, py = bottom + (y + 0.5) * side / kSide;
      // Stops at the first covering triangle; t + 2 < count skips an incomplete final triangle.
      for (uint32_t t = 0; t + 2 < count && !expected[size_t(y) * kSide + x]; t += 3)
        if (InsideTriangle(px, py, &positions[t * 3], &positions[t * 3 + 3], &positions[t * 3 + 6]))
          expected[size_t(y) * kSide + x] = 1;
    }
  int covered = 0, wrong = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const uint8_t* p = &pixels[(size_t(y) * kSide + x) * 4];
      // Any red, green or blue off the clear colour counts as drawn; alpha is ignored.
      const int drawn = !(p[0] == 0 && p[1] == 64 && p[2] == 0) ? 1 : 0;
      const int want = expected[size_t(y) * kSide + x];
      covered += want;
      if (drawn == want) continue;
      // A difference is allowed only on the silhouette's edge: within one pixel of the
      // other state.
      bool nearEdge = false;
      // A mismatch is forgiven only when a neighbour within one pixel has the other expected
      // state.
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < kSide && ny < kSide && expected[size_t(ny) * kSide + nx] != want)
            nearEdge = true;
        }
      if (!nearEdge) ++wrong;
    }
  // More than a tenth of the 16384 pixels must be covered, so an empty draw cannot pass.
  EXPECT_GT(covered, kSide * kSide / 10) << "the model fills a good part of the window";
  EXPECT_EQ(wrong, 0);
  for (GLuint b : {vertices, normals, tangents, texcoords}) gl::glDeleteBuffersARB(1, &b);
  glDeleteTextures(1, &white);
}

INSTANTIATE_TEST_SUITE_P(Paths, DemoModel, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Shaders") : std::string("FixedFunction");
                         });

// ---------------------------------------------------------------- shadow end to end

// A cube of 36 vertices over [x0, x1] x [y0, y1] x [z0, z1].
struct Box {
  // Flat arrays ready for MakeBuffer: three floats per vertex for positions and normals, two for
  // uv.
  std::vector<float> positions, normals, uv;
};

Box MakeBox(float x0, float x1, float y0, float y1, float z0, float z1) {
  Box b;
  auto face = [&](std::array<std::array<float, 3>, 4> c, std::array<float, 3> n) {
    // Each face becomes two triangles, corners 0-1-2 and 0-2-3, with the face normal repeated and
    // uv fixed at the texture centre; six faces give 36 vertices.
    for (int i : {0, 1, 2, 0, 2, 3}) {
      b.positions.insert(b.positions.end(), c[i].begin(), c[i].end());
      b.normals.insert(b.normals.end(), n.begin(), n.end());
      b.uv.push_back(0.5f);
      b.uv.push_back(0.5f);
    }
  };
  face({{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}}, {0, 0, 1});
  face({{{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}}}, {0, 0, -1});
  face({{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}}, {0, -1, 0});
  face({{{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}}}, {0, 1, 0});
  face({{{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}}, {-1, 0, 0});
  face({{{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}}, {1, 0, 0});
  return b;
}

// The ground: the plane z = 0 over [-4, 4]^2, its normal carried as the map expects
// (x 2: no fog of war, fade 1; y and z the normal's x and z, the y from yNormal 0).
void DrawGround() {
  glBegin(GL_QUADS);
  glNormal3f(2.0f, 0.0f, 1.0f);
  glVertex3f(-4, -4, 0);
  glVertex3f(4, -4, 0);
  glVertex3f(4, 4, 0);
  glVertex3f(-4, 4, 0);
  glEnd();
}

class Shadow : public SceneGL, public ::testing::WithParamInterface<int> {};

TEST_P(Shadow, BoxShadowFallsOnTheGroundAlongTheLight) {
  ASSERT_TRUE(platform::ShadersEnabled);
  resources.Create(EffectsConfiguration(1, 1, 512, GetParam(), false), ConstantNoise(128));
  const render::EffectsObjects& e = *render::Effects();
  // Unit direction towards the sun, halfway between +x and +z.
  const float light[3] = {float(M_SQRT1_2), 0.0f, float(M_SQRT1_2)};  // 45 degrees over the ground

  // The shadow map: a 512 depth texture seen from the light.
  constexpr int kShadowSide = 512;
  GLuint depth = 0, frameBuffer = 0;
  glGenTextures(1, &depth);
  glBindTexture(GL_TEXTURE_2D, depth);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Allocates storage only; the depth pass below fills it.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSide, kShadowSide, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
               nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl::glGenFramebuffersEXT(1, &frameBuffer);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameBuffer);
  gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depth, 0);
  // A depth-only framebuffer: no colour buffer to draw to or read from.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  ASSERT_EQ(gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
  glViewport(0, 0, kShadowSide, kShadowSide);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Ground corners lie at most 4√2 ≈ 2.8 along the light from the origin, so from 10 units out
  // their depths stay within 7.2..12.8, inside 1..30, and across the light they fit within ±6.
  glOrtho(-6, 6, -6, 6, 1, 30);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(light[0] * 10, light[1] * 10, light[2] * 10, 0, 0, 0, 0, 1, 0);
  double lightProjection[16], lightView[16];
  glGetDoublev(GL_PROJECTION_MATRIX, lightProjection);
  glGetDoublev(GL_MODELVIEW_MATRIX, lightView);
  // Pushes the stored depths back so the lit ground does not shadow itself.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(2.0f, 4.0f);

  const Box box = MakeBox(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, 2.0f);
  const GLuint vertices = MakeBuffer(box.positions), normals = MakeBuffer(box.normals),
               tangents = MakeBuffer(std::vector<float>(box.positions.size(), 0.0f)), texcoords = MakeBuffer(box.uv);
  const GLuint opaque = SolidTexture(255, 255, 255, 255);
  e.unitDepth->MakeCurrent();
  e.unitDepth->SetMaterial(opaque, 0, 0.0f, 1000.0f, 1.0f, 0.0f);
  // All 36 vertices of the box, drawn at interpolation 0.
  e.unitDepth->DrawKeyFrames(vertices, normals, tangents, vertices, normals, tangents, texcoords, 0.0f, 36);
  // The ground goes into the same depth map; the box, 1 to 2 units above it, stays nearer the
  // light.
  e.mapDepth->MakeCurrent();
  DrawGround();
  e.mapDepth->End();
  glDisable(GL_POLYGON_OFFSET_FILL);
  // Back to the window for the main pass.
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The shadow texture matrix: bias x light projection x light view (the main view's
  // modelview is the identity).
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // On the modelview stack: translate 0.5 then scale 0.5 maps clip -1..1 to texture 0..1, then the
  // light projection and view take world positions into that range.
  glTranslated(0.5, 0.5, 0.5);
  glScaled(0.5, 0.5, 0.5);
  glMultMatrixd(lightProjection);
  glMultMatrixd(lightView);
  Camera shadowCamera;
  shadowCamera.depthTexture = depth;
  Camera camera;
  camera.shadowCamera = &shadowCamera;
  // Read back column-major into the camera's shadow matrix.
  glGetDoublev(GL_MODELVIEW_MATRIX, camera.shadowTextureMatrix.data());

  // The ground from above, lit by the sun at 45 degrees.
  glViewport(0, 0, kSide, kSide);
  PlainScene(light[0], light[1], light[2], kClear);
  glMatrixMode(GL_PROJECTION);
  // Top-down orthographic view of the ground, so each pixel spans 8 / 128 = 1/16 unit.
  glOrtho(-4, 4, -4, 4, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  const GLuint white = SolidTexture(255, 255, 255, 255);
  e.map->MakeCurrent();
  // The camera carries the shadow camera, so the map program samples the depth texture.
  render::MapEffects::SetMaterial(e.map.get(), &camera, white, 0, 0, 0, 0.0f, 0.0f);
  DrawGround();
  e.map->End();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The box [-0.5, 0.5]^2 x [1, 2] projected along the light onto z = 0 covers
  // x in [-2.5, 0.5], y in [-0.5, 0.5]; (-1.5, 0) is in its middle, (2.5, 2.5) far outside.
  auto pixelOf = [](double wx, double wy) {
    // World -4..4 maps to pixels 0..128: (-1.5, 0) is pixel (40, 64) and (2.5, 2.5) is pixel (104,
    // 104).
    return Pixel(int((wx + 4) / 8 * kSide), int((wy + 4) / 8 * kSide));
  };
  const auto shadowed = pixelOf(-1.5, 0.0);
  const auto lit = pixelOf(2.5, 2.5);
  // The sun is 45 degrees from the ground's +z normal, so the cosine is √½.
  const double expectedLit = Exposed(M_SQRT1_2);
  EXPECT_NEAR(lit[0], expectedLit, 2);
  EXPECT_LT(shadowed[0], 10) << "in the box's shadow";
  EXPECT_LT(shadowed[0] + 100, lit[0]);

  shadowCamera.depthTexture = 0;
  gl::glDeleteFramebuffersEXT(1, &frameBuffer);
  glDeleteTextures(1, &depth);
  glDeleteTextures(1, &white);
  glDeleteTextures(1, &opaque);
  for (GLuint b : {vertices, normals, tangents, texcoords}) gl::glDeleteBuffersARB(1, &b);
}

// Runs with the fourth EffectsConfiguration argument set to 0 and 2.
INSTANTIATE_TEST_SUITE_P(Filters, Shadow, ::testing::Values(0, 2));

}  // namespace
