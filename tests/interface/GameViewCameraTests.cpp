// The interface camera on a real GL context with an injected frame rate: smoothing, the short
// way round, keys within the bounds whatever the settings hold, zoom at the floor, look-at
// operations, mouse-look modes and the reactions that move the camera (shown in 121-125).
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "GameViewFixture.h"
#include "interface/BuiltInReactions.h"

namespace {

using gameview_test::GameViewTest;
using gameview_test::kDegrees;
using gameview_test::kHeight;
using gameview_test::kWidth;

bool Finite(const Camera& c) {
  return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.pitch) &&
         std::isfinite(c.yaw);
}

class CameraTest : public GameViewTest {
 protected:
  void SetUp() override {
    GameViewTest::SetUp();
    root->SetSettingInt(114, 0);  // these cases look at the steps, not the map bound
  }
};

TEST_F(CameraTest, SmoothingSevenAtThirtyFramesKeepsThatShareOfTheDistance) {
  root->SetCameraPose(20.0f, 20.0f, 30.0f, 60.0f, 0.0f);
  root->targetX = 30.0f;
  root->targetHeight = 20.0f;
  root->targetY = 30.0f;
  root->targetPitch = 60.0f;
  root->targetHeading = 0.0f;
  root->UpdateCamera();
  const double kept = (30.0 - root->gameCamera.x) / 10.0;
  EXPECT_NEAR(kept, std::pow(10.0, -7.0 / 30.0), 1e-4);
  EXPECT_NEAR(kept, 0.584, 1e-3);
  // The pose is published as floats in 121-125.
  EXPECT_FLOAT_EQ(root->SettingAt(121)->GetFloat(), root->gameCamera.x);
  EXPECT_FLOAT_EQ(root->SettingAt(122)->GetFloat(), 20.0f);
  EXPECT_FLOAT_EQ(root->SettingAt(124)->GetFloat(), 60.0f);
}

TEST_F(CameraTest, HeadingTurnsTheShortWayThroughZero) {
  root->SetCameraPose(30.0f, 20.0f, 30.0f, 60.0f, 350.0f);
  root->targetX = 30.0f, root->targetHeight = 20.0f, root->targetY = 30.0f, root->targetPitch = 60.0f;
  root->targetHeading = 10.0f;
  std::vector<float> headings;
  for (int frame = 0; frame < 40; ++frame) {
    root->UpdateCamera();
    headings.push_back(root->gameCamera.yaw);
  }
  for (float h : headings) EXPECT_TRUE(h >= 349.9f || h <= 10.01f) << h;
  EXPECT_NEAR(headings.back(), 10.0f, 0.01f);
  bool crossed = false;
  for (size_t i = 1; i < headings.size(); ++i) crossed |= headings[i - 1] > 300.0f && headings[i] < 60.0f;
  EXPECT_TRUE(crossed);
}

TEST_F(CameraTest, HostileSettingsAndHeldKeysKeepAFinitePoseWithinThePitchBounds) {
  struct Case {
    float low, high, strength;
    double fps;
  };
  const float nan = std::nanf("");
  for (const Case& c : {Case{0, 90, -5, 0.000001}, Case{90, 0, nan, 1e9}, Case{nan, INFINITY, INFINITY, 0.0},
                        Case{45, 45, 7, 30}}) {
    root->SetSettingFloat(112, c.low);
    root->SetSettingFloat(113, c.high);
    root->SetSettingFloat(102, c.strength);
    root->smoothedFrameRate = c.fps;
    root->SetSettingInt(114, 80);
    root->SetCameraPose(32.0f, 20.0f, 32.0f, 60.0f, 0.0f);
    for (size_t key = 88; key <= 99; ++key)
      if (key != 94 && key != 95) root->SetSettingBool(key, 1);
    root->UpdateMousePosition(10, 10);
    for (int frame = 0; frame < 30; ++frame) {
      root->UpdateCamera();
      ASSERT_TRUE(Finite(root->gameCamera)) << c.low << " " << c.high << " frame " << frame;
      EXPECT_GE(root->gameCamera.pitch, 1.0f);
      EXPECT_LE(root->gameCamera.pitch, 89.0f);
      EXPECT_GE(root->gameCamera.y, 4.0f);  // never below one level over the ground
      EXPECT_LE(root->gameCamera.y, root->maxCameraHeight);
    }
  }
}

TEST_F(CameraTest, PitchKeysStopAtTheBounds) {
  root->SetCameraPose(32.0f, 20.0f, 32.0f, 60.0f, 0.0f);
  root->targetX = 32.0f, root->targetHeight = 20.0f, root->targetY = 32.0f, root->targetPitch = 60.0f;
  root->SetSettingBool(99, 1);
  for (int frame = 0; frame < 200; ++frame) root->UpdateCamera();
  EXPECT_FLOAT_EQ(root->targetPitch, 80.0f);
  root->SetSettingBool(99, 0);
  root->SetSettingBool(98, 1);
  for (int frame = 0; frame < 200; ++frame) root->UpdateCamera();
  EXPECT_FLOAT_EQ(root->targetPitch, 40.0f);
}

TEST_F(CameraTest, ZoomInAtOneLevelOverTheGroundDoesNotMove) {
  root->SetCameraPose(32.0f, 4.0f, 32.0f, 60.0f, 0.0f);
  root->targetX = 32.0f, root->targetHeight = 4.0f, root->targetY = 32.0f, root->targetPitch = 60.0f;
  root->SetSettingBool(89, 1);
  root->UpdateCamera();
  EXPECT_FLOAT_EQ(root->targetHeight, 4.0f);
  EXPECT_FLOAT_EQ(root->targetX, 32.0f);
  EXPECT_FLOAT_EQ(root->targetY, 32.0f);
  // The wheel's zoom refuses the same step.
  root->SetSettingBool(89, 0);
  root->OnMouseWheel(1.0f);
  EXPECT_FLOAT_EQ(root->targetHeight, 4.0f);
}

// A notch is one step whatever the frame rate: at 3 frames a second one notch in no longer
// takes the camera most of the way to the ground.
TEST_F(CameraTest, AWheelNotchZoomsTheSameStepAtEveryFrameRate) {
  const double s = std::tan(70.0 / 30.0 * kDegrees) * 20.0 * 4.0;
  for (double fps : {3.0, 30.0, 240.0}) {
    root->smoothedFrameRate = fps;
    root->SetCameraPose(32.0f, 20.0f, 32.0f, 60.0f, 0.0f);
    root->targetX = 32.0f, root->targetHeight = 20.0f, root->targetY = 32.0f, root->targetPitch = 60.0f;
    root->targetHeading = 0.0f;
    root->OnMouseWheel(1.0f);
    EXPECT_NEAR(root->targetHeight, 20.0 - s * std::sin(60.0 * kDegrees), 1e-3) << fps;
    EXPECT_NEAR(root->targetY, 32.0 - s * std::cos(60.0 * kDegrees), 1e-3) << fps;
  }
}

TEST_F(CameraTest, ArrowKeysMoveTheTargetAlongTheHeading) {
  root->SetCameraPose(32.0f, 20.0f, 32.0f, 60.0f, 90.0f);
  root->targetX = 32.0f, root->targetHeight = 20.0f, root->targetY = 32.0f, root->targetPitch = 60.0f;
  root->targetHeading = 90.0f;
  root->SetSettingBool(91, 1);  // forward: at heading 90 along +x
  root->UpdateCamera();
  const double d = std::tan(70.0 / 30.0 * kDegrees) * 20.0;
  EXPECT_NEAR(root->targetX, 32.0 + d, 1e-3);
  EXPECT_NEAR(root->targetY, 32.0, 1e-3);
}

TEST_F(CameraTest, LookAtUnitOfACarriedUnitLooksAtItsCarrier) {
  Fill({{6, 1, 0, 20, 30}, {7, 1, 0, 0, 0, 0, 6}});
  ASSERT_TRUE(table->Record(7).Carried());
  root->SetCameraPose(32.0f, 20.0f, 32.0f, 60.0f, 0.0f);
  root->targetHeight = 20.0f;
  root->LookAtUnit(7);
  // From distance 5 over the carrier's centre (20.5, 30.5), the current pitch and heading 0.
  EXPECT_NEAR(root->targetX, 20.5, 1e-4);
  EXPECT_NEAR(root->targetY, 30.5 + std::tan(30.0 * kDegrees) * 20.0, 1e-3);
  EXPECT_FLOAT_EQ(root->targetHeight, 20.0f);  // LookAt never lowers the camera
}

TEST_F(CameraTest, LookAtCellOffTheMapOrUnderTheGroundDoesNothing) {
  root->targetX = 1.0f, root->targetY = 2.0f, root->targetHeight = 20.0f;
  for (auto [x, y, level] : {std::tuple{-1, 5, 0}, std::tuple{64, 5, 0}, std::tuple{5, 64, 0}, std::tuple{5, 5, 3}}) {
    root->LookAtCell(x, y, level);
    EXPECT_EQ(root->targetX, 1.0f);
    EXPECT_EQ(root->targetY, 2.0f);
  }
  map.grid.heightLayer[static_cast<size_t>(map.StoredIndex(5, 5))] = 255;  // ground 10: above level 1's floor
  root->LookAtCell(5, 5, 2);
  EXPECT_EQ(root->targetX, 1.0f);
  root->LookAtCell(5, 5, 0);
  EXPECT_NE(root->targetX, 1.0f);
  EXPECT_GE(root->targetHeight, 15.0f);  // ground 10 + 5
}

TEST_F(CameraTest, ANonFinitePoseIsRefusedAndTheTargetFollowsTheLastGoodOne) {
  root->SetCameraPose(30.0f, 20.0f, 31.0f, 60.0f, 10.0f);
  root->targetX = std::nanf("");
  root->UpdateCamera();
  EXPECT_TRUE(Finite(root->gameCamera));
  EXPECT_EQ(root->gameCamera.x, 30.0f);
  EXPECT_EQ(root->targetX, 30.0f);
}

TEST_F(CameraTest, TheMapBoundPushesTheViewBackOverTheMap) {
  root->SetSettingInt(114, 80);
  root->SetCameraPose(-200.0f, 10.0f, 32.0f, 80.0f, 0.0f);
  EXPECT_GT(root->gameCamera.x, -10.0f);
  EXPECT_EQ(root->targetX, root->gameCamera.x);  // the clamp became the target
  // The ground points of the descending corner rays lie inside the map rectangle.
  for (int k = 0; k < 4; ++k) {
    const Vec3d& a = root->gameCamera.corners[2 * k];
    const Vec3d& b = root->gameCamera.corners[2 * k + 1];
    if (!(a[1] > b[1])) continue;
    const double t = a[1] / (a[1] - b[1]);
    EXPECT_GE(a[0] + (b[0] - a[0]) * t, -7.0 - 1e-3) << k;
  }
  // A ceiling below the ground plus a level: the ground wins.
  root->maxCameraHeight = 1.0f;
  root->SetCameraPose(32.0f, 20.0f, 32.0f, 60.0f, 0.0f);
  EXPECT_FLOAT_EQ(root->gameCamera.y, 4.0f);
}

// From the ceiling, where the view is wider than the map, the wheel and the zoom key still take
// the camera down: the map bound centres a view wider than the map instead of sending it back up
// to the ceiling after every step.
TEST_F(CameraTest, ZoomingInFromAViewWiderThanTheMapComesDown) {
  root->SetSettingInt(114, 80);
  const float ceiling = root->maxCameraHeight;
  for (const bool wheel : {true, false}) {
    root->SetCameraPose(32.0f, ceiling, 40.0f, 52.0f, 0.0f);
    ASSERT_FLOAT_EQ(root->gameCamera.y, ceiling);
    root->targetX = root->gameCamera.x, root->targetHeight = ceiling, root->targetY = root->gameCamera.z;
    root->targetPitch = 52.0f, root->targetHeading = 0.0f;
    root->SetSettingBool(89, wheel ? 0 : 1);
    for (int frame = 0; frame < 20; ++frame) {
      if (wheel && frame < 3) root->OnMouseWheel(1.0f);
      root->UpdateCamera();
    }
    root->SetSettingBool(89, 0);
    EXPECT_LT(root->gameCamera.y, ceiling - 5.0f) << (wheel ? "wheel" : "key");
  }
}

// The map bound applied again to a pose it accepted leaves it where it is: every frame applies
// the pose anew, so a clamp that moved an accepted pose would walk the camera away over frames.
// Both the fixture's map and a small one, narrower than the view at the camera's ceiling.
TEST_F(CameraTest, TheMapBoundKeepsAPoseItAccepted) {
  struct Pose {
    float x, height, y, pitch, heading;
  };
  const Pose poses[] = {{29, 20, 40, 52, 0}, {29, 30, 20, 52, 0},  {3, 12, 32, 60, 0},   {60, 20, 62, 52, 0},
                        {-40, 25, 90, 45, 30}, {32, 60, 32, 40, 0}, {29, 40, 29, 52, 90}, {10, 15, 5, 70, 200}};
  for (const int side : {64, 20}) {
    map.grid.width = map.grid.height = side;
    map.grid.stride = map.grid.totalRows = side + 16;
    map.grid.AllocateLayers();
    root->SetSettingInt(114, 80);
    for (const Pose& p : poses) {
      root->SetCameraPose(p.x, p.height, p.y, p.pitch, p.heading);
      const std::array<float, 3> first = {root->gameCamera.x, root->gameCamera.y, root->gameCamera.z};
      for (int frame = 0; frame < 10; ++frame) {
        root->SetCameraPose(root->gameCamera.x, root->gameCamera.y, root->gameCamera.z, root->gameCamera.pitch,
                            root->gameCamera.yaw);
        ASSERT_NEAR(root->gameCamera.x, first[0], 2e-3) << side << " pose x " << p.x << " frame " << frame;
        ASSERT_NEAR(root->gameCamera.z, first[2], 2e-3) << side << " pose x " << p.x << " frame " << frame;
        ASSERT_NEAR(root->gameCamera.y, first[1], 2e-3) << side << " pose x " << p.x << " frame " << frame;
      }
    }
  }
}

TEST_F(CameraTest, OrbitModeMapsTheBandToAWholeTurnAndWrapsTheCursor) {
  root->WarpMouse(2);
  ASSERT_EQ(root->captureMode, 2);
  // 112/113 at 40/80, W = 320: the band runs from 40 to 280 (240 pixels).
  root->UpdateMousePosition(160, 120);
  EXPECT_FLOAT_EQ(root->targetHeading, 180.0f);
  EXPECT_FLOAT_EQ(root->targetPitch, 60.0f);
  warps.clear();
  root->UpdateMousePosition(300, 60);
  ASSERT_EQ(warps.size(), 1u);
  EXPECT_EQ(warps[0], std::pair(60, 60));
  EXPECT_FLOAT_EQ(root->targetHeading, 30.0f);
  EXPECT_FLOAT_EQ(root->targetPitch, 50.0f);
  root->UpdateMousePosition(10, 60);
  EXPECT_EQ(warps.back(), std::pair(250, 60));
  EXPECT_FLOAT_EQ(root->targetHeading, 315.0f);

  // Entering again warps to where the angles map; equal bounds put it at mid-height.
  root->SetSettingInt(112, 60);
  root->SetSettingInt(113, 60);
  root->targetHeading = 90.0f;
  root->WarpMouse(2);
  EXPECT_EQ(warps.back(), std::pair(40 + 60, kHeight / 2));
}

TEST_F(CameraTest, PanModeMovesTheTargetByTheOffsetFromTheCentre) {
  root->SetCameraPose(32.0f, 20.0f, 32.0f, 60.0f, 0.0f);
  root->targetX = 32.0f, root->targetY = 32.0f;
  root->WarpMouse(3);
  EXPECT_EQ(warps.back(), std::pair(kWidth / 2, kHeight / 2));
  root->UpdateMousePosition(kWidth / 2, kHeight / 2);
  EXPECT_FLOAT_EQ(root->targetX, 32.0f);
  root->UpdateMousePosition(kWidth * 3 / 4, kHeight / 2);  // fx = 0.75: dx = 0.5 x 20
  EXPECT_NEAR(root->targetX, 42.0f, 1e-4);
  EXPECT_NEAR(root->targetY, 32.0f, 1e-4);
  EXPECT_EQ(warps.back(), std::pair(kWidth / 2, kHeight / 2));
  root->WarpMouse(0);
  EXPECT_EQ(root->captureMode, 0);
}

TEST_F(CameraTest, ReactionsMoveTheCameraAndShowInTheSettings) {
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) root->UpdateCamera();
  };
  // 120: the five parameters from 121-125.
  root->SetSettingFloat(121, 25.5f);
  root->SetSettingInt(122, 18);
  root->SetSettingInt(123, 40);
  root->SetSettingFloat(124, 55.0f);
  root->SetSettingInt(125, 90);
  root->SetSettingBool(120, 1);
  BuiltInReactions::Run(*root);
  EXPECT_FALSE(root->SettingBool(120));
  EXPECT_FLOAT_EQ(root->SettingAt(121)->GetFloat(), 25.5f);
  EXPECT_FLOAT_EQ(root->SettingAt(122)->GetFloat(), 18.0f);
  EXPECT_FLOAT_EQ(root->SettingAt(123)->GetFloat(), 40.0f);
  EXPECT_FLOAT_EQ(root->SettingAt(124)->GetFloat(), 55.0f);
  EXPECT_FLOAT_EQ(root->SettingAt(125)->GetFloat(), 90.0f);

  // 101: height back to the home position's, pitch 52, heading 0.
  root->homePosition = {0.0f, 12.0f, 0.0f};
  root->SetSettingBool(101, 1);
  BuiltInReactions::Run(*root);
  frames(200);
  EXPECT_NEAR(root->SettingAt(122)->GetFloat(), 12.0f, 1e-3);
  EXPECT_NEAR(root->SettingAt(124)->GetFloat(), 52.0f, 1e-3);
  EXPECT_NEAR(root->SettingAt(125)->GetFloat(), 0.0f, 1e-3);

  // 115: the cell in 118 (x), 117 (y), 116 (level), seen from distance 5 or more.
  root->SetSettingInt(118, 10);
  root->SetSettingInt(117, 20);
  root->SetSettingInt(116, 0);
  root->SetSettingBool(115, 1);
  BuiltInReactions::Run(*root);
  frames(200);
  const double reach = std::tan(38.0 * kDegrees) * root->SettingAt(122)->GetFloat();
  EXPECT_NEAR(root->SettingAt(121)->GetFloat(), 10.0f, 1e-3);
  EXPECT_NEAR(root->SettingAt(123)->GetFloat(), 20.0 + reach, 1e-2);

  // 129 and 128: one wheel step in, one out.
  const float before = root->SettingAt(122)->GetFloat();
  root->SetSettingBool(129, 1);
  BuiltInReactions::Run(*root);
  frames(200);
  const float zoomedIn = root->SettingAt(122)->GetFloat();
  EXPECT_LT(zoomedIn, before);
  root->SetSettingBool(128, 1);
  BuiltInReactions::Run(*root);
  frames(200);
  EXPECT_GT(root->SettingAt(122)->GetFloat(), zoomedIn);
}

TEST_F(CameraTest, TheStartPositionLooksAtTheCellFromThirtyAbove) {
  root->PlaceCameraAtStart(32, 40, 0);
  EXPECT_FLOAT_EQ(root->gameCamera.y, 30.0f);
  EXPECT_FLOAT_EQ(root->homePosition[1], 30.0f);
  EXPECT_FLOAT_EQ(root->targetHeight, 30.0f);
  EXPECT_FLOAT_EQ(root->gameCamera.x, 32.0f);
  EXPECT_NEAR(root->gameCamera.z, 40.0 + std::tan(38.0 * kDegrees) * 30.0, 1e-3);
  EXPECT_FLOAT_EQ(root->targetPitch, 52.0f);
}

}  // namespace

namespace {

// Below 8 pixels there is no band (3W/4 rounds toward nothing): the angles stay, no warp.
TEST(OrbitMode, AScreenTooNarrowForTheBandKeepsTheAngles) {
  InterfaceRoot root(6, 40, "", 0, 0, 1.0f);
  root.BuildFromSkin(SkinFile{}, nullptr);
  std::vector<std::pair<int32_t, int32_t>> warps;
  root.setCursorPosition = [&](int32_t x, int32_t y) { warps.emplace_back(x, y); };
  root.targetHeading = 123.0f;
  root.targetPitch = 55.0f;
  root.WarpMouse(2);
  warps.clear();
  for (int x : {0, 5, 3}) root.UpdateMousePosition(x, 20);
  EXPECT_TRUE(warps.empty());
  EXPECT_EQ(root.targetHeading, 123.0f);
  EXPECT_EQ(root.targetPitch, 55.0f);
}

}  // namespace
