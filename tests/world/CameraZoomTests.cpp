// The game camera's zoom step: refused steps leave the pose as it was; an allowed step
// moves along the view; toward the cursor the ground point under the cursor stays under it
// (checked with the test's own projection, in a real GL context for the camera's unproject).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GLTestSupport.h"
#include "render/Camera.h"
#include "world/CameraZoom.h"
#include "world/GameMap.h"
#include "writers/MapFileWriter.h"

namespace {

using world::CameraPose;
using world::ZoomStep;

constexpr double kDeg = M_PI / 180.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 64 x 64 map of four levels two high; every height byte `height` under the scale 10.
std::unique_ptr<GameMap> FlatMap(uint8_t height) {
  content::MapFileContent m;
  m.width = m.height = 64;
  m.storedWidth = m.storedHeight = 68;
  m.columnOffset = m.rowOffset = 2;
  m.layerCount = 4;
  m.layerHeight = 2.0f;
  m.heightScale = 10.0f;
  m.tiles.assign(68 * 68, 1);
  m.heights.assign(68 * 68, height);
  std::string error;
  auto map = GameMap::LoadBytes(content::WriteMapFile(m), error);
  EXPECT_TRUE(map) << error;
  return map;
}

bool Same(const CameraPose& a, const CameraPose& b) {
  return a.x == b.x && a.height == b.height && a.z == b.z && a.pitch == b.pitch && a.heading == b.heading;
}

TEST(CameraZoom, RefusedStepsLeaveThePose) {
  const auto flat = FlatMap(0);
  const auto raised = FlatMap(255);  // ground at 10
  struct Case {
    const char* what;
    const GameMap* map;
    float height;
    float amount;
    double fps;
    float speed;
  } cases[] = {
      {"out above the ceiling", flat.get(), 59.0f, -1.0f, 30.0, 70.0f},
      {"in below one level over the ground", flat.get(), 2.5f, 3.0f, 30.0, 70.0f},
      {"in below one level over raised ground", raised.get(), 12.5f, 3.0f, 30.0, 70.0f},
      {"on the ground: step 0", flat.get(), 0.0f, 1.0f, 30.0, 70.0f},
      {"on raised ground: step 0", raised.get(), 10.0f, -1.0f, 30.0, 70.0f},
      {"no amount", flat.get(), 30.0f, 0.0f, 30.0, 70.0f},
      {"frame rate 0", flat.get(), 30.0f, 1.0f, 0.0, 70.0f},
      {"frame rate below 0", flat.get(), 30.0f, 1.0f, -5.0, 70.0f},
      {"frame rate NaN", flat.get(), 30.0f, 1.0f, std::nan(""), 70.0f},
      {"frame rate infinite", flat.get(), 30.0f, 1.0f, INFINITY, 70.0f},
      {"90 degrees a frame", flat.get(), 30.0f, 1.0f, 30.0, 2700.0f},
      {"amount NaN", flat.get(), 30.0f, kNaN, 30.0, 70.0f},
      {"amount infinite", flat.get(), 30.0f, INFINITY, 30.0, 70.0f},
  };
  for (const Case& c : cases) {
    CameraPose pose{32.0f, c.height, 40.0f, 52.0f, 30.0f};
    const CameraPose before = pose;
    ZoomStep step;
    step.amount = c.amount;
    step.framesPerSecond = c.fps;
    step.rotationSpeed = c.speed;
    step.ceiling = 60.0f;
    EXPECT_FALSE(world::ZoomGameCamera(pose, c.map, step)) << c.what;
    EXPECT_TRUE(Same(pose, before)) << c.what;
  }
}

TEST(CameraZoom, AStepMovesAlongTheViewAndKeepsOneLevelOverTheGround) {
  const auto flat = FlatMap(0);
  for (float amount : {1.0f, -1.0f}) {
    CameraPose pose{32.0f, 30.0f, 40.0f, 52.0f, 30.0f};
    ZoomStep step;
    step.amount = amount;
    step.framesPerSecond = 30.0;
    step.ceiling = 60.0f;
    ASSERT_TRUE(world::ZoomGameCamera(pose, flat.get(), step));
    const double s = std::tan(70.0 / 30.0 * kDeg) * 30.0 * 4.0 * amount;
    EXPECT_NEAR(pose.height, 30.0 - s * std::sin(52 * kDeg), 1e-4);
    EXPECT_NEAR(pose.x, 32.0 + std::sin(30 * kDeg) * s * std::cos(52 * kDeg), 1e-4);
    EXPECT_NEAR(pose.z, 40.0 - std::cos(30 * kDeg) * s * std::cos(52 * kDeg), 1e-4);
    EXPECT_EQ(pose.pitch, 52.0f);
    EXPECT_EQ(pose.heading, 30.0f);
  }
  // Off the map no ground refuses the step, but the new place still keeps the camera one
  // level over the surface there (0 off the map).
  CameraPose far{500.0f, 1.0f, 500.0f, 52.0f, 0.0f};
  ZoomStep step;
  step.amount = 2.0f;
  step.ceiling = 60.0f;
  ASSERT_TRUE(world::ZoomGameCamera(far, flat.get(), step));
  EXPECT_FLOAT_EQ(far.height, 2.0f);
  EXPECT_LT(far.z, 500.0f);
}

// Toward the cursor, with the camera's own unproject (a real GL context).
class CameraZoomGL : public gltest::GLTest {
 protected:
  CameraZoomGL() : GLTest(320, 240) {}
};

// The pixel (x from the left, y from the top) of a world point seen from a pose, by the
// test's own perspective: 55 degrees vertical, the window's aspect.
std::array<double, 2> Project(const CameraPose& pose, double w, double h, const std::array<double, 3>& p) {
  const double pitch = pose.pitch * kDeg, heading = pose.heading * kDeg;
  const std::array<double, 3> f = {std::sin(heading) * std::cos(pitch), -std::sin(pitch),
                                   -std::cos(heading) * std::cos(pitch)};
  const std::array<double, 3> r = {std::cos(heading), 0.0, std::sin(heading)};
  const std::array<double, 3> u = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  const std::array<double, 3> d = {p[0] - pose.x, p[1] - pose.height, p[2] - pose.z};
  const auto dot = [&](const std::array<double, 3>& a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
  const double t = std::tan(27.5 * kDeg);
  const double nx = dot(r) / (dot(f) * t * (w / h));
  const double ny = dot(u) / (dot(f) * t);
  return {(nx + 1.0) / 2.0 * w, (1.0 - ny) / 2.0 * h};
}

// The ground point (y = 0) under a pixel, by the same projection run backwards.
std::array<double, 3> GroundUnder(const CameraPose& pose, double w, double h, double px, double py) {
  const double pitch = pose.pitch * kDeg, heading = pose.heading * kDeg;
  const std::array<double, 3> f = {std::sin(heading) * std::cos(pitch), -std::sin(pitch),
                                   -std::cos(heading) * std::cos(pitch)};
  const std::array<double, 3> r = {std::cos(heading), 0.0, std::sin(heading)};
  const std::array<double, 3> u = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  const double t = std::tan(27.5 * kDeg);
  const double nx = px / w * 2.0 - 1.0, ny = 1.0 - py / h * 2.0;
  std::array<double, 3> dir;
  for (int i = 0; i < 3; ++i) dir[i] = f[i] + r[i] * nx * t * (w / h) + u[i] * ny * t;
  const double k = -pose.height / dir[1];
  return {pose.x + dir[0] * k, 0.0, pose.z + dir[2] * k};
}

TEST_F(CameraZoomGL, TowardTheCursorTheGroundPointUnderItStays) {
  const auto flat = FlatMap(0);
  Camera camera;
  camera.SetUpPerspective(320.0f / 240.0f, 1.5f, 1000.0f, 320, 240, 0, 0);
  camera.SetPosition(1.0f, 2.0f, 3.0f);
  camera.SetAngles(10.0f, 20.0f);
  for (float amount : {1.0f, 2.0f, -1.0f}) {
    for (const auto& cursor : {std::array<double, 2>{60.0, 200.0}, std::array<double, 2>{290.0, 40.0}}) {
      CameraPose pose{32.0f, 30.0f, 50.0f, 52.0f, 20.0f};
      const std::array<double, 3> ground = GroundUnder(pose, 320, 240, cursor[0], cursor[1]);
      const CameraPose plain = [&] {
        CameraPose p = pose;
        ZoomStep s;
        s.amount = amount;
        s.ceiling = 200.0f;
        world::ZoomGameCamera(p, flat.get(), s);
        return p;
      }();
      ZoomStep step;
      step.amount = amount;
      step.ceiling = 200.0f;
      step.camera = &camera;
      step.cursorX = cursor[0];
      step.cursorY = cursor[1];
      ASSERT_TRUE(world::ZoomGameCamera(pose, flat.get(), step));
      const std::array<double, 2> seen = Project(pose, 320, 240, ground);
      EXPECT_NEAR(seen[0], cursor[0], 1.0) << amount;
      EXPECT_NEAR(seen[1], cursor[1], 1.0) << amount;
      EXPECT_NEAR(pose.height, plain.height, 1e-5);  // the correction is horizontal
      EXPECT_GT(std::hypot(pose.x - plain.x, pose.z - plain.z), 0.1);
      // The camera's own pose is put back.
      EXPECT_EQ(camera.x, 1.0f);
      EXPECT_EQ(camera.y, 2.0f);
      EXPECT_EQ(camera.z, 3.0f);
      EXPECT_EQ(camera.pitch, 10.0f);
      EXPECT_EQ(camera.yaw, 20.0f);
    }
  }
}

TEST_F(CameraZoomGL, ACursorRayAlongThePlaneGetsNoCorrection) {
  const auto flat = FlatMap(0);
  Camera camera;
  camera.SetUpPerspective(320.0f / 240.0f, 1.5f, 1000.0f, 320, 240, 0, 0);
  // Level view: the centre row's ray runs along the horizontal plane.
  CameraPose pose{32.0f, 30.0f, 50.0f, 0.0f, 0.0f};
  CameraPose plain = pose;
  ZoomStep step;
  step.amount = 1.0f;
  step.ceiling = 200.0f;
  world::ZoomGameCamera(plain, flat.get(), step);
  step.camera = &camera;
  step.cursorX = 160.0;
  step.cursorY = 120.0;
  world::ZoomGameCamera(pose, flat.get(), step);
  EXPECT_FLOAT_EQ(pose.x, plain.x);
  EXPECT_FLOAT_EQ(pose.z, plain.z);
}

}  // namespace
