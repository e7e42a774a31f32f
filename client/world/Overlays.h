#pragma once
// Frame overlays: the animated sprite frames that markers, rings and lines are drawn with,
// the gauge colours, the ground markers of each level and the overlay pass after the world
// frame (lines between units, gauges, then the interface windows).

#include <cstddef>
#include <cstdint>

class InterfaceRoot;
struct SkinSpriteFrame;

namespace world {

// When a sprite animation started and whether it loops. Animations start at 0 and loop
// unless their user restarts them (the order marker, the time cursors).
struct AnimationClock {
  uint32_t startMs = 0;
  bool looping = true;
};

// The frame of sprite animation `animation` shown at `nowMs` (wall clock): elapsed = now -
// start (unsigned difference), modulo the period when looping (a period of 0 shows frame 0);
// the last frame whose start lies below elapsed, frame 0 when none. Null when the animation is
// empty or the frame's texture lies beyond the root's texture table.
const SkinSpriteFrame* AnimatedTextureFrame(const InterfaceRoot& root, size_t animation, uint32_t nowMs,
                                            AnimationClock clock = {});

// Binds the shown frame's texture and sets the current texture matrix so that texture
// coordinates 0..1 cover the frame's rectangle; the caller has put GL_TEXTURE in matrix mode.
// False (nothing bound, matrix untouched) when AnimatedTextureFrame gives no frame or the
// frame's texture was not uploaded or has no size: the caller then skips what it would draw.
bool BindAnimatedTextureFrame(const InterfaceRoot& root, size_t animation, uint32_t nowMs, AnimationClock clock = {});

struct GaugeRgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const GaugeRgb&) const = default;
};

// A gauge's colour for a filled fraction: red below 0.3, red to yellow up to 0.5, yellow to
// green up to 0.7, green from there; truncated bytes. A fraction that is not a number is red.
GaugeRgb GaugeColour(float fraction);

}  // namespace world
