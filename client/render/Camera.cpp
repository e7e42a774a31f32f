// Camera set-up for a frame: the drawable viewport.
#include "render/Camera.h"

#include <GL/gl.h>

void Camera::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  viewportX = x;
  viewportY = y;
  viewportWidth = width < 0 ? 0 : width;
  viewportHeight = height < 0 ? 0 : height;
}

void Camera::Apply() const {
  if (viewportWidth <= 0 || viewportHeight <= 0) return;
  glViewport(viewportX, viewportY, viewportWidth, viewportHeight);
  glDisable(GL_SCISSOR_TEST);
}
