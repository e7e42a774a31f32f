// Sprite animation frames for overlays and the gauge colours.
#include <GL/gl.h>

#include <cmath>

#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "world/Overlays.h"

namespace world {

const SkinSpriteFrame* AnimatedTextureFrame(const InterfaceRoot& root, size_t animation, uint32_t nowMs,
                                            AnimationClock clock) {
  const uint32_t elapsed = nowMs - clock.startMs;
  // The root applies the period when looping; a looping animation with period 0 shows its
  // first frame (asked at elapsed 0, no frame starts below it).
  const SkinSpriteFrame* frame = root.AnimationFrame(animation, elapsed, clock.looping);
  if (frame && clock.looping && root.AnimationPeriod(animation) == 0) frame = root.AnimationFrame(animation, 0, false);
  return frame;
}

bool BindAnimatedTextureFrame(const InterfaceRoot& root, size_t animation, uint32_t nowMs, AnimationClock clock) {
  const SkinSpriteFrame* frame = AnimatedTextureFrame(root, animation, nowMs, clock);
  if (!frame || frame->texture >= root.Textures().size()) return false;
  const SkinTexture& texture = root.Textures()[frame->texture];
  if (texture.width == 0 || texture.height == 0) return false;
  glBindTexture(GL_TEXTURE_2D, texture.name);
  const double w = texture.width;
  const double h = texture.height;
  glLoadIdentity();
  glTranslated(frame->x / w, frame->y / h, 0.0);
  glScaled(frame->width / w, frame->height / h, 1.0);
  return true;
}

GaugeRgb GaugeColour(float fraction) {
  if (!(fraction >= 0.3f)) return {255, 0, 0};  // also NaN
  if (fraction < 0.5f) return {255, static_cast<uint8_t>((fraction - 0.3f) * 5.0f * 255.0f), 0};
  if (fraction < 0.7f) return {static_cast<uint8_t>(255.0f - (fraction - 0.5f) * 5.0f * 255.0f), 255, 0};
  return {0, 255, 0};
}

}  // namespace world
