// Cameras under a real GL context: picking, culling, the ground scan, the shadow camera,
// render targets and their copies. Expected values come from this file's own projection.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "GLTestSupport.h"
#include "platform/GLExtensions.h"
#include "render/Camera.h"

namespace {

// Pi to full double precision, used for the conversions from degrees to radians below.
constexpr double kPi = 3.14159265358979323846;

// Rotates about the x axis by the given number of degrees. At 90 degrees, (0, 1, 0) goes to (0, 0,
// 1).
Vec3d RotateX(const Vec3d& v, double degrees) {
  const double a = degrees * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  return {v[0], v[1] * c - v[2] * s, v[1] * s + v[2] * c};
}
// Rotates about the y axis. At 90 degrees, (1, 0, 0) goes to (0, 0, -1).
Vec3d RotateY(const Vec3d& v, double degrees) {
  const double a = degrees * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  return {v[0] * c + v[2] * s, v[1], -v[0] * s + v[2] * c};
}
// World to eye and back, as the camera's pitch, yaw and position say.
Vec3d ToEye(const Camera& cam, const Vec3d& world) {
  // Subtracts the position first, then applies yaw about y, then pitch about x. The order matters
  // because the two rotations do not commute.
  return RotateX(RotateY({world[0] - cam.x, world[1] - cam.y, world[2] - cam.z}, cam.yaw), cam.pitch);
}
Vec3d ToWorld(const Camera& cam, const Vec3d& eye) {
  // Undoes ToEye in reverse order with negated angles: pitch first, because ToEye applied it last,
  // then yaw, then adding the position back.
  const Vec3d v = RotateY(RotateX(eye, -cam.pitch), -cam.yaw);
  return {v[0] + cam.x, v[1] + cam.y, v[2] + cam.z};
}
// True when the world point projects into the perspective camera's viewport.
bool ProjectsInside(const Camera& cam, const Vec3d& world) {
  const Vec3d e = ToEye(cam, world);
  // The camera looks down eye -z, so depth is -z. A point behind the camera has negative depth and
  // fails the near test.
  const double depth = -e[2];
  if (depth < cam.nearDistance || depth > cam.farDistance) return false;
  // Similar triangles carry the point onto the near plane, where left, right, bottom and top bound
  // the viewport. For example, with near 1 the eye point (2, 0, -4) lands at x 0.5.
  const double px = cam.nearDistance * e[0] / depth, py = cam.nearDistance * e[1] / depth;
  return px >= cam.left && px <= cam.right && py >= cam.bottom && py <= cam.top;
}
double Distance(const Vec3d& a, const Vec3d& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Every test here gets a 160 by 120 context, and kWidth and kHeight give the viewport and the
// aspect ratio 4/3.
class CameraGL : public gltest::GLTest {
 protected:
  CameraGL() : GLTest(kWidth, kHeight) {}
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;
};

TEST_F(CameraGL, TopLeftPixelAtDepthZeroIsTheNearPlaneCorner) {
  Camera cam;
  cam.SetUpPerspective(float(kWidth) / kHeight, 2.0f, 300.0f, kWidth, kHeight, 0, 0);
  cam.SetPosition(3.0f, 40.0f, -7.0f);
  cam.SetAngles(35.0f, 120.0f);
  cam.ApplyWhole();
  // Window point (0, 0) at depth 0 must come back as the near-plane corner built from left, top
  // and -near in eye space. This means UnprojectPoint takes window y 0 as the top edge.
  const Vec3d got = cam.UnprojectPoint(0.0, 0.0, 0.0);
  const Vec3d expected = ToWorld(cam, {cam.left, cam.top, -cam.nearDistance});
  EXPECT_LT(Distance(got, expected), 1e-4) << got[0] << " " << got[1] << " " << got[2];

  // The view direction is the eye's -z, the screen's up the eye's +y.
  const Vec3d forward = ToWorld(cam, {0.0, 0.0, -1.0});
  // ToWorld also adds the camera position, so a direction is the difference of two transformed
  // points.
  const Vec3d origin = ToWorld(cam, {0.0, 0.0, 0.0});
  const Vec3d view = cam.ViewDirection();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(view[i], forward[i] - origin[i], 1e-4);
  const Vec3d up = cam.ScreenUpDirection();
  const Vec3d eyeUp = ToWorld(cam, {0.0, 1.0, 0.0});
  double dot = 0;
  for (int i = 0; i < 3; ++i) dot += up[i] * (eyeUp[i] - origin[i]);
  // The screen-up vector only has to point along eye +y in world space: its dot product with that
  // unit vector must exceed 0.99.
  EXPECT_GT(dot, 0.99);
}

// The frame applies the game camera before anything has set it up: no GL error, the
// viewport set, the identity projection kept.
TEST_F(CameraGL, CameraNotSetUpAppliesWithoutError) {
  // No SetUp call is made, so the projection keeps its identity. Entries 0 and 15 are the two ends
  // of its diagonal.
  Camera cam;
  cam.SetViewport(0, 0, kWidth, kHeight);
  cam.ApplyWhole();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], kWidth);
  EXPECT_EQ(cam.projection[0], 1.0);
  EXPECT_EQ(cam.projection[15], 1.0);
}

TEST_F(CameraGL, OnePixelViewportHasEightDistinctCorners) {
  Camera cam;
  // A single-pixel viewport with near 1 and far 50. All eight frustum corners must still be more
  // than 1e-6 apart, so neither the near nor the far rectangle collapses to a point.
  cam.SetUpPerspective(1.0f, 1.0f, 50.0f, 1, 1, 0, 0);
  cam.Apply(0, 0, 1, 1, false);
  for (size_t i = 0; i < 8; ++i)
    for (size_t j = i + 1; j < 8; ++j) EXPECT_GT(Distance(cam.corners[i], cam.corners[j]), 1e-6) << i << "," << j;
}

TEST_F(CameraGL, SpherePastAPlaneByMoreThanItsRadiusIsHidden) {
  Camera cam;
  cam.SetUpPerspective(float(kWidth) / kHeight, 1.0f, 100.0f, kWidth, kHeight, 0, 0);
  cam.SetPosition(10.0f, 5.0f, 10.0f);
  cam.SetAngles(20.0f, 30.0f);
  cam.ApplyWhole();
  // A point 20 units straight ahead lies inside the frustum. For each side plane it is moved along
  // that plane's normal to a chosen signed distance.
  const Vec3d inside = ToWorld(cam, {0.0, 0.0, -20.0});
  const float radius = 1.5f;
  for (int k = 0; k < 4; ++k) {
    const Vec3d& n = cam.planeNormals[k];
    // Corner 2k lies on plane k, so the signed distance of the inside point measured from that
    // corner must be negative if the normal points outward.
    const Vec3d& p = cam.corners[2 * k];
    double d = 0;
    for (int i = 0; i < 3; ++i) d += (inside[i] - p[i]) * n[i];
    ASSERT_LT(d, 0.0) << "normals point out of the volume";
    for (double past : {radius + 0.01, radius - 0.01, 0.0}) {
      Vec3d q = inside;
      // Adding n times (past - d) moves the signed distance from d to past, given unit normals.
      // For example, d -3 and past 1.51 shift the point by 4.51 units.
      for (int i = 0; i < 3; ++i) q[i] += n[i] * (past - d);
      // A sphere is hidden only when its centre lies more than its radius beyond a plane. Past
      // 1.51 is hidden, while 1.49 and 0 are visible.
      EXPECT_EQ(cam.IsSphereVisible(radius, q[0], q[1], q[2]), past <= radius) << "plane " << k << " past " << past;
    }
  }
  // A shadow camera whose light runs along the ground projects nothing.
  cam.shadow = 1;
  // With shadow set and the light running along x, the same sphere raised 1000 units above the
  // inside point is rejected, while at the inside point it still passes.
  cam.lightDirection = {1.0, 0.0, 0.0};
  EXPECT_FALSE(cam.IsSphereVisible(radius, inside[0], inside[1] + 1000.0, inside[2]));
  EXPECT_TRUE(cam.IsSphereVisible(radius, inside[0], inside[1], inside[2]));
}

TEST_F(CameraGL, ScanCoversEveryCellInView) {
  // The scan runs over a 64 by 64 ground grid for nine pitch and heading pairs, and each result is
  // compared with a brute-force projection of every cell.
  constexpr int kMap = 64;
  for (float pitch : {40.0f, 60.0f, 90.0f}) {
    for (float heading : {0.0f, 45.0f, 200.0f}) {
      Camera cam;
      cam.SetUpPerspective(float(kWidth) / kHeight, 1.0f, 400.0f, kWidth, kHeight, 0, 0);
      cam.SetPosition(30.0f, 18.0f, 34.0f);
      cam.SetAngles(pitch, heading);
      cam.ApplyWhole();
      cam.BeginVisibleAreaScan(0.0f, 0.0f, kMap, 0.0f, kMap - 1, 0.0f);
      // Each row starts as the empty span (1, 0), so a row the scan never reports contains no
      // cells.
      std::vector<std::pair<int, int>> spans(kMap, {1, 0});
      int32_t row = 0, first = 0, last = 0;
      int rows = 0;
      while (cam.NextVisibleRow(row, first, last)) {
        // A cap of 1000 rows turns a scan that does not end into a failure instead of a stuck
        // test.
        ASSERT_LT(++rows, 1000);
        ASSERT_GE(row, 0);
        ASSERT_LT(row, kMap);
        EXPECT_GE(first, 0);
        EXPECT_LE(last, kMap - 1);
        spans[size_t(row)] = {first, last};
      }
      // Every cell in view is scanned. The scan's fixed pads (a cell of margin at the far
      // corners, two cells where a chain turns, a column on each side) keep every scanned
      // cell within 7 cells of one in view (measured: 4 to 7).
      std::vector<std::vector<bool>> seen(kMap, std::vector<bool>(kMap, false));
      // A cell counts as in view when its centre, at ground height 0, projects inside the
      // viewport.
      for (int r = 0; r < kMap; ++r)
        for (int c = 0; c < kMap; ++c) seen[size_t(r)][size_t(c)] = ProjectsInside(cam, {c + 0.5, 0.0, r + 0.5});
      int missing = 0, extra = 0, farthest = 0;
      for (int r = 0; r < kMap; ++r) {
        for (int c = 0; c < kMap; ++c) {
          const bool scanned = c >= spans[size_t(r)].first && c <= spans[size_t(r)].second;
          if (seen[size_t(r)][size_t(c)] && !scanned) ++missing;
          // Only cells that were scanned but are not in view go on to the distance search below.
          if (seen[size_t(r)][size_t(c)] || !scanned) continue;
          ++extra;
          // Finds the Chebyshev distance from this cell to the nearest cell in view. The start
          // value 99 is larger than any distance on a 64-cell grid.
          int nearest = 99;
          for (int rr = 0; rr < kMap; ++rr)
            for (int cc = 0; cc < kMap; ++cc)
              if (seen[size_t(rr)][size_t(cc)]) nearest = std::min(nearest, std::max(std::abs(rr - r), std::abs(cc - c)));
          farthest = std::max(farthest, nearest);
        }
      }
      EXPECT_EQ(missing, 0) << "pitch " << pitch << " heading " << heading;
      // The number of extra cells is only reported; the bound applies to how far they reach from
      // the view.
      EXPECT_LE(farthest, 7) << "pitch " << pitch << " heading " << heading << ": " << extra << " extra cells";
    }
  }
}

// Degenerate views stay inside the bounds and end: a level camera (its upper edges never
// reach the ground), a camera below the ground, and matrices that cannot be inverted.
TEST_F(CameraGL, DegenerateScansStayInBounds) {
  struct Case {
    float y, pitch;
  } cases[] = {{10.0f, 0.0f}, {10.0f, -30.0f}, {-5.0f, 45.0f}, {10.0f, 90.0f}};
  for (const Case& c : cases) {
    Camera cam;
    // A far plane of 1e6 keeps distant ground inside the frustum, so only the grid limits of 0 to
    // 63 can bound the rows.
    cam.SetUpPerspective(float(kWidth) / kHeight, 1.0f, 1e6f, kWidth, kHeight, 0, 0);
    cam.SetPosition(20.0f, c.y, 20.0f);
    cam.SetAngles(c.pitch, 10.0f);
    cam.ApplyWhole();
    cam.BeginVisibleAreaScan(4.0f, 0.0f, 64.0f, 0.0f, 63.0f, 0.0f);
    int32_t row = 0, first = 0, last = 0, rows = 0;
    while (cam.NextVisibleRow(row, first, last)) {
      // A cap of 200 rows, more than three times the grid height, stops a scan that does not end.
      ASSERT_LT(++rows, 200) << c.y << " " << c.pitch;
      EXPECT_GE(row, 0);
      EXPECT_LT(row, 64);
      EXPECT_GE(first, 0);
      EXPECT_LE(last, 63);
    }
  }
  Camera broken;
  broken.SetUpPerspective(1.0f, 1.0f, 10.0f, kWidth, kHeight, 0, 0);
  broken.ApplyWhole();
  // Zeroing the modelview after ApplyWhole leaves a matrix with no inverse. Both calls must then
  // return the zero vector rather than a garbage value.
  broken.modelview = {};  // singular: no inverse
  EXPECT_EQ(broken.UnprojectPoint(3.0, 4.0, 0.5), (Vec3d{0.0, 0.0, 0.0}));
  EXPECT_EQ(broken.ViewDirection(), (Vec3d{0.0, 0.0, 0.0}));
}

TEST_F(CameraGL, ShadowCameraMapsTheGroundIntoTheShadowTexture) {
  Camera game;
  game.SetUpPerspective(float(kWidth) / kHeight, 1.0f, 200.0f, kWidth, kHeight, 0, 0);
  game.SetPosition(32.0f, 25.0f, 60.0f);
  game.SetAngles(50.0f, 20.0f);
  game.ApplyWhole();
  Camera shadow;
  shadow.SetUpShadowMap(-500.0f, 500.0f, 0.0f, 64, 64);
  // Links the game camera to the shadow camera and fills the game camera's shadow texture matrix.
  // The light points mostly downward, along y -1.
  Camera::SetUpShadowCamera(shadow, game, 6.0f, {0.3, -1.0, 0.2});
  EXPECT_EQ(game.shadowCamera, &shadow);
  for (int k = 0; k < 4; ++k) {
    // The odd-indexed saved corners are the points where the frustum edges reach the ground, so
    // their y must be 0.
    const Vec3d& ground = shadow.savedCorners[2 * k + 1];
    EXPECT_NEAR(ground[1], 0.0, 1e-9);
    // World -> the game camera's eye -> shadow texture coordinates.
    const Vec3d eye = TransformPointProjective(game.modelview, ground);
    const Vec3d st = TransformPointProjective(game.shadowTextureMatrix, eye);
    EXPECT_GE(st[0], -1e-4) << k;
    EXPECT_LE(st[0], 1.0 + 1e-4) << k;
    EXPECT_GE(st[1], -1e-4) << k;
    EXPECT_LE(st[1], 1.0 + 1e-4) << k;
    EXPECT_GT(st[2], 0.0) << k;
    EXPECT_LT(st[2], 1.0) << k;
  }
  // The frustum is the shadow camera's whole box until the ground points come back.
  shadow.RestoreSavedCorners();
  EXPECT_EQ(shadow.corners, shadow.savedCorners);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CameraGL, SampleCountClampedToTheAdapter) {
  GLint maxSamples = 0;
  // The request for 8 samples is capped at this limit, which is also recorded in the test output
  // so a run shows the adapter's value.
  glGetIntegerv(GL_MAX_SAMPLES_EXT, &maxSamples);
  RecordProperty("GL_MAX_SAMPLES", maxSamples);
  Camera cam;
  cam.SetUpPerspective(1.0f, 1.0f, 10.0f, 32, 32, 0, 0);
  cam.CreateRenderTargets(8, 1);
  EXPECT_EQ(cam.samples, std::min(8, maxSamples));
  if (maxSamples == 4) {
    EXPECT_EQ(cam.samples, 4);
  }
  EXPECT_NE(cam.multisampleFrameBuffer, 0u);
  // Release must empty the colour texture list and zero the depth texture name.
  cam.ReleaseRenderTargets();
  EXPECT_TRUE(cam.colorTextures.empty());
  EXPECT_EQ(cam.depthTexture, 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CameraGL, NoColourTargetsGivesDepthOnly) {
  Camera cam;
  cam.SetUpShadowMap(-10.0f, 10.0f, 1.0f, 64, 64);
  // With zero samples and zero colour targets the result is a depth-only frame buffer. Its draw
  // buffer must be GL_NONE for the completeness check to pass without any colour attachment.
  cam.CreateRenderTargets(0, 0);
  EXPECT_TRUE(cam.colorTextures.empty());
  EXPECT_NE(cam.depthTexture, 0u);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, cam.textureFrameBuffer);
  GLint drawBuffer = -1;
  glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
  EXPECT_EQ(drawBuffer, GL_NONE);
  EXPECT_EQ(gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
  // Keeping the frame buffer leaves the caller's binding; otherwise the window's is bound.
  GLint bound = -1;
  cam.ApplyWhole(true);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
  EXPECT_EQ(GLuint(bound), cam.textureFrameBuffer);
  cam.ApplyWhole(false);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
  EXPECT_EQ(bound, 0);
  cam.ReleaseRenderTargets();
}

TEST_F(CameraGL, ImpossibleTargetsAreFatal) {
  // The threadsafe style runs the child as a fresh run of the test binary instead of forking a
  // process that holds a live GL context.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Camera cam;
        cam.SetUpPerspective(1.0f, 1.0f, 10.0f, 32, 32, 0, 0);
        cam.CreateRenderTargets(0, 4096);
      },
      testing::ExitedWithCode(1), "Insufficient number of render targets for Frame Buffer Object \\(FBO\\)");
  // A width of 1 << 20 (1048576) pixels cannot be backed by the render targets, so building the
  // frame buffer fails.
  EXPECT_EXIT(
      {
        Camera cam;
        cam.SetUpPerspective(1.0f, 1.0f, 10.0f, 1 << 20, 32, 0, 0);
        cam.CreateRenderTargets(0, 1);
      },
      testing::ExitedWithCode(1), "Error initializing Frame Buffer Object \\(FBO\\)");
}

// Copies: draw a four-colour quad at a known depth through the camera, copy, read back.
class CopyGL : public CameraGL, public testing::WithParamInterface<int> {};

std::vector<uint8_t> ReadColourTexture(GLuint texture, int w, int h) {
  std::vector<uint8_t> texels(size_t(w) * size_t(h) * 4u);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Packing alignment 1 makes each row exactly w times 4 bytes, so the vector can be compared byte
  // for byte with the marked texture.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels;
}

std::vector<float> ReadDepthTexture(GLuint texture, int w, int h) {
  std::vector<float> texels(size_t(w) * size_t(h));
  glBindTexture(GL_TEXTURE_2D, texture);
  // Reads depth as floats in 0 to 1, which can be compared directly with the window depth worked
  // out below.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels;
}

TEST_P(CopyGL, ColourAndDepthMatchTheDrawing) {
  // The instantiation supplies either 0 or 4 samples.
  const int samples = GetParam();
  Camera cam;
  // Orthographic over the pixels; near 1, far 9 in front of the camera.
  cam.SetUpTwoDimensional(0.0f, float(kWidth), 0.0f, float(kHeight), 1.0f, 9.0f, kWidth, kHeight, 0, 0);
  // Two colour targets are created so that, without multisampling, the second can be compared with
  // the first.
  cam.CreateRenderTargets(samples, 2);
  // The exact sample count is required, so an adapter limited to fewer than 4 samples fails here.
  ASSERT_EQ(cam.samples, samples);
  // Mark the textures so that "copies nothing" can be seen.
  const std::vector<uint8_t> mark(size_t(kWidth) * kHeight * 4u, 0x55);
  for (GLuint t : cam.colorTextures) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, mark.data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);

  cam.ApplyWhole();
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // Eye z -3 lies between the near distance 1 and the far distance 9, so the quads pass clipping
  // and the depth test.
  const double zEye = -3.0;  // distance 3
  // The rectangle from 20,16 to 140,100 is split at 80,58 into four coloured quads; everything
  // else keeps the black clear colour.
  const int x0 = 20, y0 = 16, x1 = 140, y1 = 100, mx = 80, my = 58;
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  const int boxes[4][4] = {{x0, y0, mx, my}, {mx, y0, x1, my}, {x0, my, mx, y1}, {mx, my, x1, y1}};
  glBegin(GL_QUADS);
  for (int b = 0; b < 4; ++b) {
    glColor3ub(colours[b][0], colours[b][1], colours[b][2]);
    glVertex3d(boxes[b][0], boxes[b][1], zEye);
    glVertex3d(boxes[b][2], boxes[b][1], zEye);
    glVertex3d(boxes[b][2], boxes[b][3], zEye);
    glVertex3d(boxes[b][0], boxes[b][3], zEye);
  }
  glEnd();
  glColor3ub(255, 255, 255);
  glDisable(GL_DEPTH_TEST);

  // With both flags false the call must leave the marked texture untouched.
  CopyFrameBufferToTexture(cam, false, false);
  EXPECT_EQ(ReadColourTexture(cam.colorTextures[0], kWidth, kHeight), mark) << "both flags false copy nothing";

  CopyFrameBufferToTexture(cam, true, true);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Window depth of an orthographic eye z: ((-2 / (f - n)) z - (f + n) / (f - n)) / 2 + 1 / 2.
  const double n = 1.0, f = 9.0;
  // Worked through with n 1 and f 9: -0.25 times -3 is 0.75, minus 10/8 gives -0.5, and halving
  // and adding 0.5 gives 0.25.
  const double expectedDepth = ((-2.0 / (f - n)) * zEye - (f + n) / (f - n)) * 0.5 + 0.5;
  const auto colour = ReadColourTexture(cam.colorTextures[0], kWidth, kHeight);
  const auto depth = ReadDepthTexture(cam.depthTexture, kWidth, kHeight);
  int checked = 0;
  for (int py = 0; py < kHeight; ++py) {
    for (int px = 0; px < kWidth; ++px) {
      // Pixel centres one pixel clear of every edge.
      const double cx = px + 0.5, cy = py + 0.5;
      int box = -1;
      bool nearEdge = false;
      for (int b = 0; b < 4; ++b) {
        if (cx > boxes[b][0] && cx < boxes[b][2] && cy > boxes[b][1] && cy < boxes[b][3]) box = b;
        // A pixel within 1.5 of any box edge line is skipped, even beyond that box's extent, so
        // rounding and multisample blending along the edges cannot fail the test.
        if (std::fabs(cx - boxes[b][0]) < 1.5 || std::fabs(cx - boxes[b][2]) < 1.5 ||
            std::fabs(cy - boxes[b][1]) < 1.5 || std::fabs(cy - boxes[b][3]) < 1.5)
          nearEdge = true;
      }
      if (nearEdge) continue;
      // The texture is packed tightly in rows of kWidth texels, and the colour buffer holds 4
      // bytes per texel.
      const size_t at = size_t(py) * kWidth + size_t(px);
      const uint8_t* want = box >= 0 ? colours[box] : nullptr;
      for (int c = 0; c < 3; ++c) ASSERT_EQ(colour[at * 4 + c], want ? want[c] : 0) << px << "," << py;
      // Pixels outside the quads keep the clear depth of 1.0.
      ASSERT_NEAR(depth[at], box >= 0 ? expectedDepth : 1.0, 1e-4) << px << "," << py;
      ++checked;
    }
  }
  // More than half the pixels must survive the edge filter, so the check cannot pass with almost
  // nothing compared.
  EXPECT_GT(checked, kWidth * kHeight / 2);
  // Without multisampling every colour texture receives the window's image.
  if (samples == 0) {
    EXPECT_EQ(ReadColourTexture(cam.colorTextures[1], kWidth, kHeight), colour);
  }
  cam.ReleaseRenderTargets();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Samples, CopyGL, testing::Values(0, 4));

TEST_F(CameraGL, PreviousMatricesAndTransforms) {
  Camera cam;
  cam.SetUpPerspective(1.0f, 1.0f, 10.0f, kWidth, kHeight, 0, 0);
  cam.SetPosition(1.0f, 2.0f, 3.0f);
  cam.SetAngles(10.0f, 20.0f);
  cam.ApplyWhole();
  // Stores the modelview, projection and inverse modelview as floats at offsets 0, 16 and 32. The
  // test casts the doubles the same way, so exact equality holds.
  cam.CopyPreviousMatrices();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(cam.previousMatrices[i], float(cam.modelview[i]));
    EXPECT_EQ(cam.previousMatrices[16 + i], float(cam.projection[i]));
    EXPECT_EQ(cam.previousMatrices[32 + i], float(cam.inverseModelview[i]));
  }
  glMatrixMode(GL_MODELVIEW);
  // Must load the camera's modelview into the current GL matrix; it is read back and compared to
  // within 1e-6.
  cam.LoadViewTransform();
  Matrix4d loaded{};
  glGetDoublev(GL_MODELVIEW_MATRIX, loaded.data());
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(loaded[i], cam.modelview[i], 1e-6);
}

}  // namespace
