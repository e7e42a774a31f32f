// The minimap's terrain picture: the overhead camera, the off-screen frame buffer and the
// texture made from what it read back.
#include "panels/MinimapTerrain.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/GLExtensions.h"
#include "render/Camera.h"
#include "render/EffectsObjects.h"
#include "render/LightSet.h"
#include "render/SharedEffectTextures.h"
#include "world/GameMap.h"
#include "world/ModelDrawing.h"
#include "world/UnitModelSet.h"

namespace panels {

int32_t TerrainTextureSize(int32_t screenWidth, int32_t screenHeight, int32_t limit) {
  const int32_t side = std::min({screenWidth, screenHeight, limit});
  if (side < 1) return 0;
  int32_t n = 1;
  while (n <= side / 2) n *= 2;
  return n;
}

void TerrainFactors(uint32_t mapWidth, uint32_t mapHeight, float& widthFactor, float& heightFactor) {
  widthFactor = heightFactor = 1.0f;
  if (mapWidth == 0 || mapHeight == 0) return;
  if (mapWidth > mapHeight) heightFactor = static_cast<float>(mapHeight) / static_cast<float>(mapWidth);
  if (mapHeight > mapWidth) widthFactor = static_cast<float>(mapWidth) / static_cast<float>(mapHeight);
}

TerrainTexCoords TerrainMapTexCoords(uint32_t mapWidth, uint32_t mapHeight) {
  TerrainTexCoords c;
  const double m = std::max(mapWidth, mapHeight);
  if (m <= 0.0) return c;
  const double mx = (m - mapWidth) / 2.0, my = (m - mapHeight) / 2.0;
  c.s0 = static_cast<float>(mx / m);
  c.s1 = static_cast<float>((mx + mapWidth) / m);
  c.tTop = static_cast<float>(1.0 - my / m);
  c.tBottom = static_cast<float>(my / m);
  return c;
}

namespace {

bool FrameBufferEntryPoints() {
  return gl::glGenFramebuffersEXT && gl::glBindFramebufferEXT && gl::glDeleteFramebuffersEXT &&
         gl::glGenRenderbuffersEXT && gl::glBindRenderbufferEXT && gl::glDeleteRenderbuffersEXT &&
         gl::glRenderbufferStorageEXT && gl::glFramebufferRenderbufferEXT && gl::glCheckFramebufferStatusEXT;
}

// An N x N frame buffer with colour and depth render buffers; deleted with the object and
// the previous binding restored.
class OffscreenTarget {
 public:
  explicit OffscreenTarget(int32_t n) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous_);
    gl::glGenFramebuffersEXT(1, &frameBuffer_);
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameBuffer_);
    gl::glGenRenderbuffersEXT(2, buffers_);
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffers_[0]);
    gl::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, n, n);
    gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, buffers_[0]);
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffers_[1]);
    gl::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, n, n);
    gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, buffers_[1]);
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    complete_ = gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
  }
  ~OffscreenTarget() {
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous_));
    gl::glDeleteRenderbuffersEXT(2, buffers_);
    gl::glDeleteFramebuffersEXT(1, &frameBuffer_);
  }
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;
  bool Complete() const { return complete_; }

 private:
  GLint previous_ = 0;
  GLuint frameBuffer_ = 0;
  GLuint buffers_[2] = {0, 0};
  bool complete_ = false;
};

// The overhead camera: straight down over the map's centre, an orthographic square of side
// M = the longer map side. It stands far above the map (64 M over the highest level), so the
// lit programs, which take the view direction from the camera's place, see every cell from
// straight above alike; the depth range holds the levels and the ground.
void SetOverheadCamera(Camera& camera, const GameMap& map, int32_t n) {
  const float w = static_cast<float>(map.Width()), h = static_cast<float>(map.Height());
  const float half = std::max(w, h) / 2.0f;
  float top = std::max(map.HeightScale(), static_cast<float>(map.LevelCount()) * map.LevelHeight());
  if (!std::isfinite(top) || top < 0.0f) top = 0.0f;
  top = std::min(top, 1.0e6f);
  const float above = 50.0f + 128.0f * half;
  camera.SetUpTwoDimensional(-half, half, -half, half, above - 10.0f, above + top + 50.0f, n, n, 0, 0);
  camera.SetPosition(w / 2.0f, top + above, h / 2.0f);
  camera.SetAngles(90.0f, 0.0f);
  camera.allLevels = 1;
  // No shadow map for this camera: every shadow lookup lands on the middle of the white
  // stand-in at depth 0, so the whole map is lit (a zero matrix divides by w = 0).
  camera.shadowTextureMatrix.fill(0.0);
  camera.shadowTextureMatrix[12] = 0.5;
  camera.shadowTextureMatrix[13] = 0.5;
  camera.shadowTextureMatrix[15] = 1.0;
}

// One grey sun from above, slightly slanted so that slopes show, and a faint ambient light.
void LightFromAbove(render::LightSet& lights) {
  render::Light sun{};
  const float d[3] = {0.3f, 1.0f, 0.2f};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int k = 0; k < 3; ++k) {
    sun.diffuse[k] = 0.6f;
    sun.position[k] = d[k] / length;
  }
  sun.diffuse[3] = 1.0f;
  sun.position[3] = 0.0f;
  sun.radius = 99999.0f;
  sun.secondRadius = 0.0f;
  lights.Clear();
  lights.SetSun(sun, 0.02f, 0.02f, 0.02f);
  lights.Apply();
}

}  // namespace

bool RenderTerrainPicture(GameMap& map, const UnitModelSet* models, int32_t n, std::vector<uint8_t>& rgb) {
  rgb.clear();
  if (n < 1 || map.Width() == 0 || map.Height() == 0 || !FrameBufferEntryPoints()) return false;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  bool drawn = false;
  {
    OffscreenTarget target(n);
    if (target.Complete()) {
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      glClearDepth(1.0);
      glDepthMask(GL_TRUE);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glDisable(GL_SCISSOR_TEST);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LEQUAL);
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

      Camera camera;
      SetOverheadCamera(camera, map, n);
      camera.ApplyWhole(true);

      // The shared light set is the frame's: it gets its own lights back afterwards.
      render::LightSet* lights = render::Lights();
      render::LightSet kept = lights != nullptr ? *lights : render::LightSet(1, 2);
      if (lights != nullptr) LightFromAbove(*lights);
      glFogf(GL_FOG_DENSITY, 0.00001f);

      const render::EffectsObjects* effects = render::Effects();
      // No fog given: the whole map is in sight; the unit table's grid is not touched.
      map.Draw(camera, effects ? effects->map.get() : nullptr, effects ? effects->mapDepth.get() : nullptr, 0.0,
               TerrainFog{}, 0.0f);
      if (models != nullptr) {
        // Terrain objects only: no unit table, so no units and no fog under the objects.
        world::DrawContext context;
        context.camera = &camera;
        context.effects = effects;
        context.set = models;
        context.map = &map;
        context.band0 = -1.0f;
        context.band1 = 2.0f;
        context.playerColours = world::DefaultPlayerColours();
        std::unique_ptr<world::WorldQueue> queue = world::MakeWorldQueue();
        world::QueueWorld(*queue, context);
        for (uint32_t level = 0; level < map.LevelCount(); ++level) world::DrawLevel(*queue, level, context, 0);
      }
      if (lights != nullptr) *lights = kept;

      glFinish();
      // X11 leaves covered window pixels undefined; the frame buffer's are ours. Rows are
      // packed tightly (3 bytes a pixel need not be a multiple of 4).
      rgb.assign(static_cast<size_t>(n) * static_cast<size_t>(n) * 3, 0);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
      glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
      glReadPixels(0, 0, n, n, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
      drawn = true;
    }
  }
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopClientAttrib();
  glPopAttrib();
  return drawn;
}

uint32_t MakeTerrainTexture(const std::vector<uint8_t>& rgb, int32_t n) {
  if (n < 1 || rgb.size() != static_cast<size_t>(n) * static_cast<size_t>(n) * 3) return 0;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (!gl::glGenerateMipmapEXT) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, n, n, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  if (gl::glGenerateMipmapEXT) gl::glGenerateMipmapEXT(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  glPopClientAttrib();
  return texture;
}

}  // namespace panels
