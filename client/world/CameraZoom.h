#pragma once
// One zoom step of the game camera: along its view (or along the cursor's ray), kept between
// one level above the ground and the camera's ceiling. It moves the camera's target pose,
// which the camera's smoothing then follows; the wheel calls it.

#include <cstdint>

class Camera;
class GameMap;

namespace world {

// The game camera's target: look-from position (x, height, z) and angles in degrees.
struct CameraPose {
  float x = 0.0f;
  float height = 0.0f;
  float z = 0.0f;
  float pitch = 0.0f;    // tilt below the horizon
  float heading = 0.0f;  // turn about the vertical
};

struct ZoomStep {
  float amount = 0.0f;  // wheel notches, positive toward the ground
  double framesPerSecond = 30.0;  // the smoothed frame rate
  float rotationSpeed = 70.0f;    // CameraRotationSpeed, degrees per second
  float ceiling = 0.0f;           // the root's maximum camera height
  // Toward the cursor: the camera (its matrices and viewport are used, its own pose is put
  // back afterwards) and the cursor in window pixels (y from the top).
  Camera* camera = nullptr;
  double cursorX = 0.0;
  double cursorY = 0.0;
};

// Moves `pose` by one step; false (the pose unchanged) when the step is refused or is no
// step: a frame rate that is not above 0 or not finite, a rotation of 90 degrees or more per
// frame, a step of 0 (the camera on the ground) or not finite, a climb above the ceiling, a
// descent below one level above the ground under the camera.
bool ZoomGameCamera(CameraPose& pose, const GameMap* map, const ZoomStep& step);

}  // namespace world
