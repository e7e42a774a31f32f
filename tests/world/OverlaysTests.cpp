// Overlay computation without GL: sprite animation frames by the wall clock, gauge colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "world/Overlays.h"

namespace {

// Animations: 0 one frame; 1 three frames at 0/100/200 ms (textures 0, 1, 2), period 300;
// 2 looping with period 0; 3 a frame on texture 9 (beyond the table); 4 left empty.
InterfaceRoot& AnimationRoot() {
  static InterfaceRoot root(800, 600, "t", 0, 0, 1.0f);
  static const bool built = [] {
    SkinFile skin;
    skin.textures.resize(3);
    skin.animations[0] = {0, 1, {{0, 2, 0, 0, 4, 4}}};
    skin.animations[1] = {300, 3, {{0, 0, 0, 0, 4, 4}, {100, 1, 0, 0, 4, 4}, {200, 2, 0, 0, 4, 4}}};
    skin.animations[2] = {0, 2, {{0, 0, 0, 0, 4, 4}, {10, 1, 0, 0, 4, 4}}};
    skin.animations[3] = {100, 1, {{0, 9, 0, 0, 4, 4}}};
    skin.animations[4] = {100, -3, {}};
    root.BuildFromSkin(skin, nullptr);
    return true;
  }();
  (void)built;
  return root;
}

struct FrameCase {
  const char* what;
  size_t animation;
  uint32_t startMs;
  bool looping;
  uint32_t nowMs;
  int texture;  // -1: nothing shown
};

TEST(OverlayAnimations, FrameByTheWallClock) {
  const FrameCase cases[] = {
      {"one frame, early", 0, 0, true, 0, 2},
      {"one frame, late", 0, 0, false, 987654, 2},
      {"non-looping, past its last start", 1, 1000, false, 5000, 2},
      {"looping, wraps to the first frame", 1, 1000, true, 1000 + 300 * 7 + 50, 0},
      {"frames at 0/100/200, time 150", 1, 1000, false, 1150, 1},
      {"a frame starting at the time is not shown yet", 1, 0, false, 100, 0},
      {"start after now: unsigned difference, no wrap trouble", 1, 10, true, 5, 1},
      {"looping with period 0: frame 0", 2, 0, true, 50, 0},
      {"not looping, period 0: by elapsed", 2, 0, false, 50, 1},
      {"texture index out of range", 3, 0, true, 10, -1},
      {"an animation the skin left empty", 4, 0, true, 10, -1},
      {"beyond the twenty animations", 20, 0, true, 10, -1},
  };
  for (const FrameCase& c : cases) {
    const SkinSpriteFrame* frame =
        world::AnimatedTextureFrame(AnimationRoot(), c.animation, c.nowMs, {c.startMs, c.looping});
    if (c.texture < 0) {
      EXPECT_EQ(frame, nullptr) << c.what;
    } else {
      ASSERT_NE(frame, nullptr) << c.what;
      EXPECT_EQ(frame->texture, c.texture) << c.what;
    }
  }
}

TEST(OverlayAnimations, BindingNeedsAnUploadedTexture) {
  // The GL-free root has no uploaded textures: nothing is bound, nothing drawn.
  EXPECT_FALSE(world::BindAnimatedTextureFrame(AnimationRoot(), 0, 0));
}

TEST(OverlayGauges, ColourBands) {
  struct {
    float fraction;
    world::GaugeRgb rgb;
  } const cases[] = {
      {-1.0f, {255, 0, 0}},  {0.0f, {255, 0, 0}},     {0.29f, {255, 0, 0}},  {0.3f, {255, 0, 0}},
      {0.4f, {255, 127, 0}}, {0.5f, {255, 255, 0}},   {0.6f, {127, 255, 0}}, {0.7f, {0, 255, 0}},
      {1.0f, {0, 255, 0}},   {5.0f, {0, 255, 0}},     {std::numeric_limits<float>::quiet_NaN(), {255, 0, 0}},
      {std::numeric_limits<float>::infinity(), {0, 255, 0}},
  };
  for (const auto& c : cases) {
    const world::GaugeRgb got = world::GaugeColour(c.fraction);
    EXPECT_EQ(got, c.rgb) << c.fraction << " gave " << int(got.r) << "," << int(got.g) << "," << int(got.b);
  }
}

}  // namespace
