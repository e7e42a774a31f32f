// The view a frame draws through. Here only the drawable viewport; the cameras' matrices,
// frusta and render targets come with the effects base.
#pragma once
#include <cstdint>

class Camera {
 public:
  // Viewport in drawable pixels, origin at the bottom left.
  int32_t viewportX = 0;
  int32_t viewportY = 0;
  int32_t viewportWidth = 0;
  int32_t viewportHeight = 0;

  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  // Draws into the window's frame buffer over the camera's whole viewport (needs a current
  // GL context). A camera without a viewport leaves the viewport as it is.
  void Apply() const;
};
