// One zoom step of the game camera's target pose.
#include "world/CameraZoom.h"

#include <cmath>

#include "render/Camera.h"
#include "world/GameMap.h"

namespace world {

namespace {

constexpr double kDegrees = M_PI / 180.0;

// The ground under a world point when its cell lies in the stored grid of a map with levels.
bool GroundUnder(const GameMap* map, double x, double z, float& ground) {
  if (!map || map->LevelCount() == 0 || !std::isfinite(x) || !std::isfinite(z)) return false;
  if (std::fabs(x) > 1e6 || std::fabs(z) > 1e6) return false;
  const auto cx = static_cast<int32_t>(std::lround(x));
  const auto cz = static_cast<int32_t>(std::lround(z));
  if (map->StoredIndex(cx, cz) < 0) return false;
  ground = std::max(0.0f, map->GroundHeight(cx, cz));
  return true;
}

// Where the cursor's ray from the camera placed at (x, height, z) meets the plane y = h;
// false for a ray (nearly) parallel to the plane.
bool CursorOnPlane(Camera& camera, const CameraPose& pose, float x, float height, float z, double h,
                   const ZoomStep& step, double& outX, double& outZ) {
  camera.SetPosition(x, height, z);
  camera.SetAngles(pose.pitch, pose.heading);
  camera.Apply(0, 0, camera.viewportWidth, camera.viewportHeight, true);
  const Vec3d a = camera.UnprojectPoint(step.cursorX, step.cursorY, 0.0);
  const Vec3d b = camera.UnprojectPoint(step.cursorX, step.cursorY, 1.0);
  const double dy = b[1] - a[1];
  const double length = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + dy * dy + (b[2] - a[2]) * (b[2] - a[2]));
  if (!(length > 0.0) || std::fabs(dy / length) < 1e-6) return false;
  const double f = (h - a[1]) / dy;
  outX = a[0] + (b[0] - a[0]) * f;
  outZ = a[2] + (b[2] - a[2]) * f;
  return std::isfinite(outX) && std::isfinite(outZ);
}

}  // namespace

bool ZoomGameCamera(CameraPose& pose, const GameMap* map, const ZoomStep& step) {
  if (!std::isfinite(step.framesPerSecond) || step.framesPerSecond <= 0.0) return false;
  const double rotation = step.rotationSpeed / step.framesPerSecond;
  if (!std::isfinite(rotation) || std::fabs(rotation) >= 90.0) return false;

  // 1. Height above the ground under the camera.
  float ground = 0.0f;
  const bool onMap = GroundUnder(map, pose.x, pose.z, ground);
  const double above = onMap ? pose.height - ground : pose.height;

  // 2.-3. The step along the view and its vertical part.
  const double s = std::tan(rotation * kDegrees) * above * 4.0 * step.amount;
  if (!std::isfinite(s) || s == 0.0) return false;
  const double tilt = pose.pitch * kDegrees;
  const double dy = -s * std::sin(tilt);
  double h = pose.height + dy;

  // 4. Out above the ceiling, or in below one level over the ground: refused.
  const float levelHeight = map ? map->LevelHeight() : 0.0f;
  if (dy >= 0.0 && h > step.ceiling) return false;
  if (dy < 0.0 && onMap && h < static_cast<double>(ground) + levelHeight) return false;

  // 5. The horizontal part along the heading.
  const double turn = pose.heading * kDegrees;
  double x = pose.x + std::sin(turn) * s * std::cos(tilt);
  double z = pose.z - std::cos(turn) * s * std::cos(tilt);

  // 6. Never below one level over what stands at the new place.
  if (map && std::isfinite(x) && std::isfinite(z) && std::fabs(x) < 1e6 && std::fabs(z) < 1e6) {
    const float surface = map->SurfaceHeightAt(static_cast<int32_t>(std::lround(x)),
                                               static_cast<int32_t>(std::lround(z)));
    h = std::max(h, static_cast<double>(surface) + levelHeight);
  }

  // 7. Toward the cursor: shift so that the cursor's ray keeps meeting the plane at the new
  // height where it did from the old place.
  if (step.camera) {
    Camera& camera = *step.camera;
    const float keptX = camera.x, keptY = camera.y, keptZ = camera.z;
    const float keptPitch = camera.pitch, keptYaw = camera.yaw;
    double p1x = 0.0, p1z = 0.0, p2x = 0.0, p2z = 0.0;
    if (CursorOnPlane(camera, pose, pose.x, pose.height, pose.z, h, step, p1x, p1z) &&
        CursorOnPlane(camera, pose, static_cast<float>(x), static_cast<float>(h), static_cast<float>(z), h, step, p2x,
                      p2z)) {
      x += p1x - p2x;
      z += p1z - p2z;
    }
    camera.SetPosition(keptX, keptY, keptZ);
    camera.SetAngles(keptPitch, keptYaw);
  }

  if (!std::isfinite(x) || !std::isfinite(h) || !std::isfinite(z)) return false;
  // 8. The new target position.
  pose.x = static_cast<float>(x);
  pose.height = static_cast<float>(h);
  pose.z = static_cast<float>(z);
  return true;
}

}  // namespace world
