// The game view's camera: a target pose that keys, the wheel, mouse-look and the look-at
// operations move, and a smoothing step that brings the game camera toward it once a frame.
// Every pose the camera takes passes SetCameraPose, which keeps it finite, between the ground
// and the ceiling, within the pitch bounds and (setting 114) over the map.
//
// Index: helpers; bounds and ground; LookAt, LookAtUnit, LookAtCell, start position;
// SetCameraPose; UpdateCamera and its key steps; zoom; WarpMouse; the reactions' requests.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "config/Configuration.h"
#include "interface/InterfaceRoot.h"
#include "platform/Cursor.h"
#include "session/ClientGame.h"
#include "sound/SoundSystem.h"
#include "sys/Clock.h"
#include "world/CameraZoom.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;
constexpr float kLookDistance = 5.0f;
constexpr float kStartHeightAbove = 30.0f;
constexpr float kResetPitch = 52.0f;
// The largest turn one frame may take: a frame rate near 0 would otherwise spin the view.
constexpr double kMaxStepDegrees = 45.0;
// A wheel notch (or a zoom key press, or the minimap's wheel) is one step, not a movement over
// time: it is sized as at this frame rate, so a slow machine zooms as far per notch as a fast one
// instead of diving toward the ground at a few frames a second.
constexpr double kZoomNotchFrameRate = 30.0;

double WrapHeading(double heading) {
  if (!std::isfinite(heading)) return 0.0;
  double wrapped = std::fmod(heading, 360.0);
  if (wrapped < 0.0) wrapped += 360.0;
  if (wrapped >= 360.0) wrapped = 0.0;
  return wrapped;
}

bool AllFinite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// --- Bounds and ground

bool InterfaceRoot::HasGameView() const { return reactionLinks.game != nullptr && gameMap != nullptr; }

uint32_t InterfaceRoot::NowMs() const { return clock ? clock() : sys::MonotonicMs(); }

float InterfaceRoot::CameraRotationSpeed() const {
  const float speed = store_ ? store_->GetFloat("CameraRotationSpeed", 70.0f) : 70.0f;
  return std::isfinite(speed) ? speed : 70.0f;
}

void InterfaceRoot::PitchBounds(float& low, float& high) const {
  low = settings_.size() > 112 ? settings_[112].GetFloat() : 40.0f;
  high = settings_.size() > 113 ? settings_[113].GetFloat() : 80.0f;
  if (!std::isfinite(low)) low = 40.0f;
  if (!std::isfinite(high)) high = 80.0f;
  // Pitch 0 puts the look-at distance at a tangent's pole and 90 looks along the up axis.
  low = std::clamp(low, 1.0f, 89.0f);
  high = std::clamp(high, 1.0f, 89.0f);
  if (low > high) std::swap(low, high);
}

float InterfaceRoot::OneLevel() const {
  const float level = gameMap ? gameMap->LevelHeight() : 0.0f;
  return std::isfinite(level) && level > 0.0f ? level : 0.0f;
}

float InterfaceRoot::GroundUnder(double x, double y) const {
  if (!gameMap || !std::isfinite(x) || !std::isfinite(y)) return 0.0f;
  if (x < 0.0 || y < 0.0 || x >= gameMap->Width() || y >= gameMap->Height()) return 0.0f;
  const float ground = gameMap->grid.GroundHeight(static_cast<int32_t>(x), static_cast<int32_t>(y));
  return std::isfinite(ground) ? std::max(ground, 0.0f) : 0.0f;
}

// --- Look-at operations

void InterfaceRoot::LookAt(float x, float height, float y, float distance) {
  if (!AllFinite({x, height, y, distance})) return;
  targetHeight = std::max(targetHeight, height + distance);
  // The camera's own angles; a pitch outside 1..89 (never applied) would meet tan's pole.
  const double pitch = std::clamp(static_cast<double>(gameCamera.pitch), 1.0, 89.0);
  const double heading = static_cast<double>(gameCamera.yaw) * kDegrees;
  const double reach = std::tan((90.0 - pitch) * kDegrees) * (static_cast<double>(targetHeight) - height);
  targetX = static_cast<float>(x - std::sin(heading) * reach);
  targetY = static_cast<float>(y + std::cos(heading) * reach);
}

void InterfaceRoot::LookAtUnit(uint16_t unit) {
  if (observer) Note("LookAtUnit " + std::to_string(unit));
  if (!HasGameView() || !unitTable) return;
  const uint16_t outer = unitTable->ResolveOutermostUnit(unit);
  const world::UnitRecord& r = unitTable->Record(outer);
  if (!r.present || !r.detailed) return;
  const std::array<float, 3>& p = r.worldPosition;  // (map y, height, map x)
  if (p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f) {
    // Not drawn yet: the centre of its footprint stands in for the drawn position.
    const std::array<double, 3> centre = unitTable->GetUnitCenter(outer);
    LookAt(static_cast<float>(centre[0]), static_cast<float>(r.level * static_cast<double>(OneLevel())),
           static_cast<float>(centre[1]), kLookDistance);
    return;
  }
  LookAt(p[2], p[1], p[0], kLookDistance);
}

void InterfaceRoot::LookAtCell(int32_t x, int32_t y, int32_t level) {
  if (!HasGameView()) return;
  const GameMap& map = *gameMap;
  if (x < 0 || y < 0 || level < 0 || static_cast<uint32_t>(x) >= map.Width() || static_cast<uint32_t>(y) >= map.Height() ||
      static_cast<uint32_t>(level) >= map.LevelCount())
    return;
  const float levelHeight = OneLevel();
  const float ground = map.grid.GroundHeight(x, y);
  // A level whose floor lies under the terrain there cannot be looked at.
  if (level > 0 && ground > static_cast<float>(level - 1) * levelHeight) return;
  float height = static_cast<float>(level) * levelHeight;
  if (level == 0) height = std::max(height, ground);
  LookAt(static_cast<float>(x), height, static_cast<float>(y), kLookDistance);
}

void InterfaceRoot::PlaceCameraAtStart(int32_t x, int32_t y, int32_t level) {
  if (!HasGameView()) return;
  const GameMap& map = *gameMap;
  float ground = 0.0f;
  if (x >= 0 && y >= 0 && level >= 0 && static_cast<uint32_t>(x) < map.Width() &&
      static_cast<uint32_t>(y) < map.Height()) {
    ground = static_cast<float>(level) * OneLevel();
    if (level == 0) ground = std::max(ground, map.grid.GroundHeight(x, y));
  }
  targetHeight = kStartHeightAbove + ground;
  LookAtCell(x, y, level);
  SetCameraPose(targetX, targetHeight, targetY, targetPitch, targetHeading);
  homePosition = {gameCamera.x, gameCamera.y, gameCamera.z};
  targetX = gameCamera.x;
  targetHeight = gameCamera.y;
  targetY = gameCamera.z;
  targetPitch = gameCamera.pitch;
  targetHeading = gameCamera.yaw;
}

// --- SetCameraPose

void InterfaceRoot::SetCameraPose(float x, float height, float y, float pitch, float heading) {
  if (!HasGameView()) return;
  if (!AllFinite({x, height, y, pitch, heading})) {
    // The last good pose stays, and the target follows it so the next step is sound again.
    targetX = gameCamera.x;
    targetHeight = gameCamera.y;
    targetY = gameCamera.z;
    targetPitch = gameCamera.pitch;
    targetHeading = gameCamera.yaw;
    return;
  }
  const GameMap& map = *gameMap;
  bool clamped = false;
  auto clampTo = [&clamped](float value, float low, float high) {
    const float result = std::min(std::max(value, low), high);
    if (result != value) clamped = true;
    return result;
  };
  const float floor = GroundUnder(x, y) + OneLevel();
  // The ground wins over a ceiling that lies below it.
  height = clampTo(height, floor, std::max(maxCameraHeight, floor));
  float low = 40.0f, high = 80.0f;
  PitchBounds(low, high);
  pitch = clampTo(pitch, low, high);

  auto apply = [&] {
    gameCamera.SetPosition(x, height, y);
    gameCamera.SetAngles(pitch, heading);
    gameCamera.ApplyWhole(true);
  };
  apply();

  if (SettingBool(114)) {
    // The ground points of the view's four corner rays against the map rectangle.
    const double minX = 1.0 - map.BorderX(), maxX = static_cast<double>(map.PaddedWidth()) - map.BorderX() - 1.0;
    const double minY = 3.0 - map.BorderY(), maxY = static_cast<double>(map.PaddedHeight()) - map.BorderY() - 3.0;
    // One push per axis: toward the map when one side shows past it, onto the middle of the
    // two overshoots when the view is wider than the map. The height stays as asked: sent back
    // to the ceiling, a view wider than the map there could never be zoomed in by a step that
    // leaves it wider. A few passes settle the pose, so a pose accepted here comes back
    // unchanged when applied again (each frame applies it).
    constexpr double kSlack = 1e-3;
    for (int pass = 0; pass < 8; ++pass) {
      double pushLeft = 0.0, pushRight = 0.0, pushTop = 0.0, pushBottom = 0.0;
      for (int k = 0; k < 4; ++k) {
        const Vec3d& a = gameCamera.corners[2 * k];
        const Vec3d& b = gameCamera.corners[2 * k + 1];
        const double drop = a[1] - b[1];
        // A ray that does not descend never meets the ground (the top rays at a low pitch).
        if (!(drop > 1e-9)) continue;
        const double t = a[1] / drop;
        const double gx = a[0] + (b[0] - a[0]) * t;
        const double gy = a[2] + (b[2] - a[2]) * t;
        if (!std::isfinite(gx) || !std::isfinite(gy)) continue;
        pushLeft = std::max(pushLeft, minX - gx);
        pushRight = std::max(pushRight, gx - maxX);
        pushTop = std::max(pushTop, minY - gy);
        pushBottom = std::max(pushBottom, gy - maxY);
      }
      const bool bothX = pushLeft > kSlack && pushRight > kSlack;
      const bool bothY = pushTop > kSlack && pushBottom > kSlack;
      const double shiftX = bothX ? (pushLeft - pushRight) / 2.0 : pushLeft > kSlack ? pushLeft
                                                                   : pushRight > kSlack ? -pushRight
                                                                                        : 0.0;
      const double shiftY = bothY ? (pushTop - pushBottom) / 2.0 : pushTop > kSlack ? pushTop
                                                                   : pushBottom > kSlack ? -pushBottom
                                                                                         : 0.0;
      const float newHeight = std::max(height, GroundUnder(x, y) + OneLevel());
      if (std::fabs(shiftX) <= kSlack && std::fabs(shiftY) <= kSlack && newHeight == height) break;
      clamped = true;
      x = static_cast<float>(x + shiftX);
      y = static_cast<float>(y + shiftY);
      height = std::max(height, GroundUnder(x, y) + OneLevel());
      apply();
    }
  }

  if (clamped) {
    targetX = x;
    targetHeight = height;
    targetY = y;
    targetPitch = pitch;
    targetHeading = heading;
  }
  const float pose[5] = {x, height, y, pitch, heading};
  for (size_t i = 0; i < 5; ++i)
    if (Setting* setting = SettingAt(121 + i)) setting->SetFloatRaw(pose[i]);

  if (sounds && sounds->Capacity() > 0) {
    const Vec3d view = gameCamera.ViewDirection();
    const Vec3d up = gameCamera.ScreenUpDirection();
    sounds->SetListener({x, height, y}, {0.0f, 0.0f, 0.0f},
                        {static_cast<float>(view[0]), static_cast<float>(view[1]), static_cast<float>(view[2])},
                        {static_cast<float>(up[0]), static_cast<float>(up[1]), static_cast<float>(up[2])});
  }
}

// --- UpdateCamera

void InterfaceRoot::UpdateCamera() {
  Note("UpdateCamera");
  if (HasGameView()) StepGameCamera();
  if (sounds) sounds->Refill(sys::MonotonicMs());
}

bool InterfaceRoot::MouseRayAtHeight(float x, float height, float y, double h, double& px, double& py) {
  const float keep[3] = {gameCamera.x, gameCamera.y, gameCamera.z};
  gameCamera.SetPosition(x, height, y);
  gameCamera.ApplyWhole(true);
  const Vec3d a = gameCamera.UnprojectPoint(mouseX, mouseY, 0.0);
  const Vec3d b = gameCamera.UnprojectPoint(mouseX, mouseY, 1.0);
  gameCamera.SetPosition(keep[0], keep[1], keep[2]);
  const double dy = b[1] - a[1];
  if (!(std::fabs(dy) > 1e-9)) return false;
  const double t = (h - a[1]) / dy;
  px = a[0] + (b[0] - a[0]) * t;
  py = a[2] + (b[2] - a[2]) * t;
  return std::isfinite(px) && std::isfinite(py);
}

void InterfaceRoot::StepGameCamera() {
  if (SettingBool(126) && localPlayer && localPlayer->SelectionCount() == 1) LookAtUnit(localPlayer->SelectedUnit(0));

  const double fps = std::isfinite(smoothedFrameRate) ? std::max(smoothedFrameRate, 1.0) : 30.0;
  const bool zoomOut = SettingBool(88), zoomIn = SettingBool(89);
  const bool anyMove = zoomOut || zoomIn || SettingBool(90) || SettingBool(91) || SettingBool(92) || SettingBool(93);
  const bool anyTurn = SettingBool(96) || SettingBool(97) || SettingBool(98) || SettingBool(99);
  if (anyMove || anyTurn) {
    const double step = std::min(CameraRotationSpeed() / fps, kMaxStepDegrees);
    const double g = static_cast<double>(targetHeight) - GroundUnder(targetX, targetY);
    const double d = std::tan(step * kDegrees) * g;
    const double p = static_cast<double>(gameCamera.pitch) * kDegrees;
    const double a = static_cast<double>(gameCamera.yaw) * kDegrees;
    double x = targetX, h = targetHeight, y = targetY;

    // A zoom toward the cursor keeps the ground point under it where it was.
    auto followCursor = [&](double newX, double newH, double newY) {
      double q1x = 0, q1y = 0, q2x = 0, q2y = 0;
      if (!MouseRayAtHeight(targetX, targetHeight, targetY, newH, q1x, q1y) ||
          !MouseRayAtHeight(static_cast<float>(newX), static_cast<float>(newH), static_cast<float>(newY), newH, q2x,
                            q2y))
        return false;  // a ray parallel to the plane: the move stays along the view
      x = newX + (q1x - q2x);
      y = newY + (q1y - q2y);
      h = newH;
      return true;
    };
    if (zoomOut) {
      const double newH = h + std::sin(p) * d;
      if (newH <= maxCameraHeight) {
        const double newY = y + std::cos(a) * std::cos(p) * d, newX = x - std::sin(a) * std::cos(p) * d;
        if (!(SettingBool(131) && followCursor(newX, newH, newY))) {
          x = newX;
          y = newY;
          h = newH;
        }
      }
    }
    if (zoomIn) {
      const double newH = h - std::sin(p) * d;
      if (newH >= GroundUnder(x, y) + OneLevel()) {
        const double newY = y - std::cos(a) * std::cos(p) * d, newX = x + std::sin(a) * std::cos(p) * d;
        if (!(SettingBool(130) && followCursor(newX, newH, newY))) {
          x = newX;
          y = newY;
          h = newH;
        }
      }
    }
    if (SettingBool(90)) y += std::cos(a) * d, x -= std::sin(a) * d;
    if (SettingBool(91)) y -= std::cos(a) * d, x += std::sin(a) * d;
    if (SettingBool(92)) y += std::sin(a) * d, x += std::cos(a) * d;
    if (SettingBool(93)) y -= std::sin(a) * d, x -= std::cos(a) * d;

    double heading = targetHeading, pitch = targetPitch;
    if (SettingBool(96)) heading -= step;
    if (SettingBool(97)) heading += step;
    if (SettingBool(98)) pitch -= step;
    if (SettingBool(99)) pitch += step;
    float low = 40.0f, high = 80.0f;
    PitchBounds(low, high);
    pitch = std::clamp(pitch, static_cast<double>(low), static_cast<double>(high));
    h = std::max(h, static_cast<double>(GroundUnder(x, y) + OneLevel()));
    if (AllFinite({x, h, y, heading, pitch})) {
      targetX = static_cast<float>(x);
      targetHeight = static_cast<float>(h);
      targetY = static_cast<float>(y);
      targetHeading = static_cast<float>(WrapHeading(heading));
      targetPitch = static_cast<float>(pitch);
    }
  }

  // Smoothing: each frame keeps k of the distance to the target.
  float strength = settings_.size() > 102 ? settings_[102].GetFloat() : 7.0f;
  if (!std::isfinite(strength) || strength < 0.0f) strength = 7.0f;
  const double k = std::pow(10.0, -static_cast<double>(strength) / fps);
  auto blend = [k](double target, double current) { return target * (1.0 - k) + current * k; };
  const double th = static_cast<double>(targetHeading) * kDegrees, ch = static_cast<double>(gameCamera.yaw) * kDegrees;
  const double hx = blend(std::cos(th), std::cos(ch)), hy = blend(std::sin(th), std::sin(ch));
  // Opposite headings blended half and half cancel out: the target's heading is taken then.
  const double heading = std::hypot(hx, hy) > 1e-9 ? WrapHeading(std::atan2(hy, hx) / kDegrees) : targetHeading;
  SetCameraPose(static_cast<float>(blend(targetX, gameCamera.x)), static_cast<float>(blend(targetHeight, gameCamera.y)),
                static_cast<float>(blend(targetY, gameCamera.z)), static_cast<float>(blend(targetPitch, gameCamera.pitch)),
                static_cast<float>(heading));
  MouseMoved();
}

// --- Zoom (the wheel): a step along the view, or toward the cursor.

void InterfaceRoot::ZoomTarget(float amount, bool towardCursor) {
  if (!HasGameView()) return;
  // The step moves the target position, tilted and turned as the camera looks now.
  world::CameraPose pose{targetX, targetHeight, targetY, gameCamera.pitch, gameCamera.yaw};
  world::ZoomStep step;
  step.amount = amount;
  step.framesPerSecond = kZoomNotchFrameRate;
  step.rotationSpeed = static_cast<float>(std::min<double>(CameraRotationSpeed(), kMaxStepDegrees * step.framesPerSecond));
  step.ceiling = maxCameraHeight;
  if (towardCursor) {
    step.camera = &gameCamera;
    step.cursorX = mouseX;
    step.cursorY = mouseY;
  }
  if (!world::ZoomGameCamera(pose, gameMap, step)) return;
  targetX = pose.x;
  targetHeight = pose.height;
  targetY = pose.z;
}

// --- Mouse-look

void InterfaceRoot::WarpMouse(int32_t mode) {
  if (observer) Note("WarpMouse " + std::to_string(mode));
  const int64_t width = std::max(screenWidth_, 1);
  const int64_t height = std::max(screenHeight_, 1);
  int64_t x = mouseX, y = mouseY;
  if (mode == 3) {
    x = width / 2;
    y = height / 2;
  } else if (mode == 2) {
    float p0 = 40.0f, p1 = 80.0f;
    PitchBounds(p0, p1);
    const double heading = WrapHeading(targetHeading);
    double fx = static_cast<double>(width / 8) + heading / 360.0 * static_cast<double>(3 * width / 4);
    // Equal bounds leave no pitch to map: the cursor goes to mid-height.
    double fy = p1 != p0 && std::isfinite(targetPitch) ? (targetPitch - p0) * static_cast<double>(height) / (p1 - p0)
                                                        : static_cast<double>(height / 2);
    fx = std::isfinite(fx) ? std::clamp(fx, 0.0, static_cast<double>(width - 1)) : 0.0;
    fy = std::isfinite(fy) ? std::clamp(fy, 0.0, static_cast<double>(height - 1)) : 0.0;
    x = static_cast<int64_t>(fx);
    y = static_cast<int64_t>(fy);
  }
  if (setCursorPosition)
    setCursorPosition(static_cast<int32_t>(x), static_cast<int32_t>(y));
  else
    platform::WarpCursor(static_cast<int>(x), static_cast<int>(y));
  captureMode = mode;
}

// --- The reactions' camera requests

void InterfaceRoot::ResetCameraTarget() {
  targetHeight = homePosition[1];
  targetPitch = kResetPitch;
  targetHeading = 0.0f;
}

void InterfaceRoot::MoveCameraToSettingsCell() {
  const auto value = [this](size_t index) { return index < settings_.size() ? settings_[index].GetInt() : 0; };
  LookAtCell(value(118), value(117), value(116));
}

void InterfaceRoot::SetCameraFromSettings() {
  const auto asFloat = [this](size_t index) { return index < settings_.size() ? settings_[index].GetFloat() : 0.0f; };
  const auto asInt = [this](size_t index) {
    return static_cast<float>(index < settings_.size() ? settings_[index].GetInt() : 0);
  };
  const float pose[5] = {asFloat(121), asInt(122), asInt(123), asFloat(124), asInt(125)};
  if (!AllFinite({pose[0], pose[1], pose[2], pose[3], pose[4]})) return;
  targetX = pose[0];
  targetHeight = pose[1];
  targetY = pose[2];
  targetPitch = pose[3];
  targetHeading = static_cast<float>(WrapHeading(pose[4]));
  SetCameraPose(targetX, targetHeight, targetY, targetPitch, targetHeading);
}

void InterfaceRoot::MouseLookMoved(int32_t x, int32_t y) {
  const int32_t width = std::max(screenWidth_, 1), height = std::max(screenHeight_, 1);
  auto warp = [this](int32_t wx, int32_t wy) {
    if (setCursorPosition)
      setCursorPosition(wx, wy);
    else
      platform::WarpCursor(wx, wy);
  };
  if (captureMode == 3) {
    // Pan: the offset from the centre, scaled by the height above the ground, moves the target.
    if (x == width / 2 && y == height / 2) return;
    const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
    warp(width / 2, height / 2);
    if (!HasGameView()) return;
    const double above = static_cast<double>(gameCamera.y) - GroundUnder(gameCamera.x, gameCamera.z);
    const double dx = (2.0 * fx - 1.0) * above, dy = (2.0 * fy - 1.0) * above;
    const double a = static_cast<double>(gameCamera.yaw) * kDegrees;
    const double nx = targetX + dx * std::cos(a) - dy * std::sin(a);
    const double ny = targetY + dy * std::cos(a) + dx * std::sin(a);
    if (AllFinite({nx, ny})) {
      targetX = static_cast<float>(nx);
      targetY = static_cast<float>(ny);
    }
    return;
  }
  // Orbit: the band from W/8 to 7W/8 maps to a whole turn; the cursor wraps at its edges. A
  // screen too narrow for a band keeps its angles.
  const int32_t band = 3 * width / 4;
  if (width < 8 || band == 0) return;
  if (x >= 7 * width / 8) {
    x -= band;
    warp(x, y);
  } else if (x < width / 8) {
    x += band;
    warp(x, y);
  }
  float p0 = 40.0f, p1 = 80.0f;
  PitchBounds(p0, p1);
  targetHeading = static_cast<float>(WrapHeading(static_cast<double>(x - width / 8) / band * 360.0));
  targetPitch = static_cast<float>(p0 + (static_cast<double>(p1) - p0) * y / height);
  LookAtCell(hoveredCellX, hoveredCellY, hoveredLevel);
}
