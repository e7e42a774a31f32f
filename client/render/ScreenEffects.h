// The two screen-space programs drawn over full-screen quads (vertices in pixels, texture
// coordinates 0 to 1): CloudOverlayEffects (animated noise clouds following the time
// distance) and PostProcessEffects (a glow around bright pixels of the copied screen).
#pragma once
#include <cstdint>

#include "render/RenderEffects.h"

namespace render {

class CloudOverlayEffects : public RenderEffects {
 public:
  CloudOverlayEffects();
  // Acts only while this object is current; with shaders off it binds texture 0.
  void SetParameters(double timeOffset, double timeDistance, GLuint texture);

  GLint timeOffset = -1, timeDistance = -1, mainTexture = -1, noiseTexture = -1;

 protected:
  void BeginPass() override;
  void EndPass() override;
};

class PostProcessEffects : public RenderEffects {
 public:
  PostProcessEffects();
  // Acts only while this object is current; a width or height below 1 counts as 1. With
  // shaders off it binds texture 0.
  void SetScreen(GLuint texture, int32_t width, int32_t height);

  GLint mainTexture = -1, screenWidth = -1, screenHeight = -1;

 protected:
  void BeginPass() override;
  void EndPass() override;
};

}  // namespace render
