// What the world renderer keeps in a game's root: the camera's ceiling, the random point
// table, the shadow and game cameras' render targets and the screen copy texture.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "interface/InterfaceRoot.h"
#include "render/GLUpload.h"
#include "sys/Rand15.h"

// The ceiling sits 0.4 of a level above the top level plus at least 20 units: 3 levels of height
// 10 give 3.4 * 10 + 20 = 54; a non-finite result becomes 0.
float InterfaceRoot::MaxCameraHeightFor(uint32_t levelCount, float levelHeight) {
  const float height = (static_cast<float>(levelCount) + 0.4f) * levelHeight + std::max(levelHeight, 20.0f);
  return std::isfinite(height) ? height : 0.0f;
}

void InterfaceRoot::BuildRandomPointTable(uint32_t seed) {
  RandomPointTable& table = randomPoints;
  table.height = maxCameraHeight;
  // The horizontal reach is the ceiling divided by tan 27.5° (about 0.52), so roughly 1.92 times
  // the height.
  table.reach = maxCameraHeight / static_cast<float>(std::tan(27.5 * M_PI / 180.0));
  // The scale counts 800 screen pixels as 1 and treats a zero-sized screen as 1 pixel.
  table.scale = static_cast<float>(std::max(std::max(screenWidth_, screenHeight_), 1)) / 800.0f;
  sys::Rand15 random(seed);
  const float across = table.reach / 32768.0f;
  const float up = table.height / 32768.0f;
  table.points.resize(RandomPointTable::kPoints);
  for (std::array<float, 3>& p : table.points) {
    p[0] = static_cast<float>(random.Next()) * across;
    p[1] = static_cast<float>(random.Next()) * up;
    p[2] = static_cast<float>(random.Next()) * across;
  }
}

void InterfaceRoot::CreateWorldRenderTargets(int32_t shadowMapSize, int32_t sampleCount, float mapWidth,
                                             float mapHeight, float mapTop, float heightScale) {
  // Releasing first frees any earlier targets, but it also empties the random point table, so
  // BuildRandomPointTable has to run after this.
  ReleaseWorldRenderTargets();
  if (shadowMapSize > 0) {
    // The box's start bounds: the map's diagonal and height range either way of the light.
    const float reach = std::hypot(std::max(mapWidth, 1.0f), std::max(mapHeight, 1.0f)) + std::max(mapTop, 0.0f);
    // The shadow box's top is heightScale times about √2, so 100 gives 141.4; a non-finite scale
    // gives 0.
    const float top = std::isfinite(heightScale) ? heightScale * 1.41421f : 0.0f;
    shadowCamera.SetUpShadowMap(-reach, reach, top, shadowMapSize, shadowMapSize);
    shadowCamera.CreateRenderTargets(0, 0);
  }
  gameCamera.CreateRenderTargets(sampleCount, 1);
  // The size is clamped to at least 1 so the copy texture never gets a zero dimension.
  const int32_t w = std::max(screenWidth_, 1);
  const int32_t h = std::max(screenHeight_, 1);
  glGenTextures(1, &screenCopyTexture);
  glBindTexture(GL_TEXTURE_2D, screenCopyTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Only the storage is allocated here, with no pixels uploaded.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void InterfaceRoot::ReleaseWorldRenderTargets() {
  shadowCamera.ReleaseRenderTargets();
  gameCamera.ReleaseRenderTargets();
  render::DeleteTexture(screenCopyTexture);
  // Zeroed so a later release or create does not act on the deleted texture name.
  screenCopyTexture = 0;
  randomPoints.points.clear();
  randomPoints.points.shrink_to_fit();
}
