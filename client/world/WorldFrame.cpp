// The world picture of one client frame: RenderWorldFrame, its shadow pass, world layer,
// screen passes and after-image, and the particle streaks.
#include "world/WorldFrame.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/Camera.h"
#include "render/EffectsObjects.h"
#include "render/LightSet.h"
#include "render/RenderEffects.h"
#include "session/ClientGame.h"
#include "session/ParticleField.h"
#include "world/GameMap.h"
#include "world/ModelQueues.h"
#include "world/UnitTable.h"

namespace world {

namespace {

// A viewed time equal to this makes TimeDistance return 0.
constexpr uint32_t kNoTime = 0x0FFFFFFF;

// The screen quad of the glow and cloud passes: screen (0, 0) takes texture (0, 1), so the
// copied frame (bottom row first) shows upright under the screen camera (y down).
void DrawScreenQuad(float w, float h) {
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2f(0.0f, 0.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(0.0f, h);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(w, h);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2f(w, 0.0f);
  glEnd();
}

// The environment of the frame: the light set back to the sun alone, then the unit table's
// sun, ambient colour and fog at t.
void ApplyEnvironment(WorldFrame& f, double t) {
  // With a light set but no unit table or particle field, the set is left cleared.
  if (!f.lights) return;
  f.lights->Clear();
  if (f.units && f.particles) f.units->ApplyEnvironment(t, *f.lights, *f.particles);
}

// Draws the given pass of every level from 0 up; an empty hook draws nothing.
void DrawLevels(WorldFrame& f, uint32_t levels, float timeDistance, int pass, GLuint depthTexture) {
  if (!f.hooks.drawLevel) return;
  for (uint32_t level = 0; level < levels; ++level) f.hooks.drawLevel(level, timeDistance, pass, depthTexture);
}

void DrawTerrain(WorldFrame& f, Camera& camera, float timeDistance, double time) {
  // Fog cells and grid size are passed only while the unit table reports active fog; otherwise the
  // default TerrainFog goes to the map.
  if (!f.drawTerrain || !f.map) return;
  const render::EffectsObjects* effects = render::Effects();
  TerrainFog fog;
  if (f.units && f.units->FogActive()) {
    fog.cells = f.units->FogGrid();
    fog.width = static_cast<int32_t>(f.units->GridWidth());
    fog.height = static_cast<int32_t>(f.units->GridHeight());
  }
  f.map->Draw(camera, effects ? effects->map.get() : nullptr, effects ? effects->mapDepth.get() : nullptr, time, fog,
              timeDistance);
}

void DrawShadowPass(WorldFrame& f, Camera& shadow, float timeDistance, double t, uint32_t levelCount) {
  // The positive offset stores the casters' depths slightly farther than drawn.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(2.0f, 2.0f);
  // Each level is drawn opaque (0) then blended (1), with depth texture 0; an empty hook stops the
  // loop before the first level.
  for (uint32_t level = 0; level < levelCount; ++level) {
    if (!f.hooks.drawLevel) break;
    f.hooks.drawLevel(level, timeDistance, 0, 0);
    f.hooks.drawLevel(level, timeDistance, 1, 0);
  }
  shadow.CopyPreviousMatrices();
  // The terrain time is t plus the tick distance, the same time the main pass uses.
  DrawTerrain(f, shadow, timeDistance, t + f.tickDistance);
  glDisable(GL_POLYGON_OFFSET_FILL);
}

void DrawWorldLayer(WorldFrame& f, Camera& camera, float timeDistance, double t, uint32_t levels) {
  DrawTerrain(f, camera, timeDistance, f.tickDistance + t);
  if (f.editor && f.editorGrid && f.hooks.drawEditorGrid) f.hooks.drawEditorGrid();
  // The map is not checked here: RenderWorldFrame returns before this point when there is none.
  f.map->DrawSky(camera.x, camera.y, camera.z, t, f.skyValue);

  // Unit shadows.
  glDisable(GL_LIGHTING);
  glEnable(GL_FOG);
  glFogi(GL_FOG_MODE, GL_EXP);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // The negative offset pulls the decals toward the camera, so they pass the depth test against
  // the terrain they lie on.
  glPolygonOffset(-2.0f, -2.0f);
  glColor4ub(0, 0, 0, 168);
  if (f.hooks.drawShadowDecals) f.hooks.drawShadowDecals();
  glDisable(GL_POLYGON_OFFSET_FILL);

  // Opaque sub-pass: each level's markers (and editor overlay), then its models.
  for (uint32_t level = 0; level < levels; ++level) {
    // The state is set again for every level, because the previous level's model drawing runs in
    // between.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-2.0f, -2.0f);
    if (f.hooks.drawGroundMarkers) f.hooks.drawGroundMarkers(level);
    if (f.editor && f.hooks.drawEditorOverlay) f.hooks.drawEditorOverlay(level);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_FOG);
    glEnable(GL_LIGHTING);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (f.hooks.drawLevel) f.hooks.drawLevel(level, timeDistance, 0, camera.depthTexture);
  }
  // The copy comes between the two sub-passes, so it holds the opaque models only.
  if (f.depthBlending) CopyFrameBufferToTexture(camera, false, true);

  // Blended sub-pass.
  camera.Apply(0, 0, camera.viewportWidth, camera.viewportHeight, false);
  DrawLevels(f, levels, timeDistance, 1, camera.depthTexture);

  if (f.particles && f.lights) {
    // Light 0 is taken as the sun; each streak channel gets the sun's diffuse plus the ambient:
    // 0.7 and 0.2 give 0.9.
    const render::Light& sun = f.lights->lights[0];
    DrawParticleField(*f.particles, camera.x, camera.y, camera.z, sun.diffuse[0] + f.lights->ambient[0],
                      sun.diffuse[1] + f.lights->ambient[1], sun.diffuse[2] + f.lights->ambient[2], timeDistance, t);
  }
  glDisable(GL_FOG);
}

// The game camera's first colour copy is drawn as a full-screen quad over a cleared window,
// through the post-process program when there is one.
void GlowPass(WorldFrame& f, Camera& game, Camera& screen) {
  const render::EffectsObjects* effects = render::Effects();
  render::PostProcessEffects* glow = effects ? effects->postProcess.get() : nullptr;
  // Without a colour copy the pass would draw an empty texture over the frame: the frame
  // drawn into the window stays as it is.
  if (game.colorTextures.empty() || game.colorTextures[0] == 0) return;
  screen.Apply(0, 0, f.width, f.height, false);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // ONE/ZERO writes the quad's colour as it is; the usual alpha blend is set again after the quad.
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glEnable(GL_TEXTURE_2D);
  if (glow) {
    glow->MakeCurrent();
    glow->SetScreen(game.colorTextures[0], f.width, f.height);
  }
  // The fixed-function path (and a missing program) shows the copy itself.
  if (!glow || !glow->UsesProgram()) glBindTexture(GL_TEXTURE_2D, game.colorTextures[0]);
  DrawScreenQuad(static_cast<float>(f.width), static_cast<float>(f.height));
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  render::EndCurrentEffects();
}

// On both paths the depth test ends disabled.
void CloudPass(WorldFrame& f, Camera& game, Camera& screen, float timeDistance, double t) {
  const render::EffectsObjects* effects = render::Effects();
  render::CloudOverlayEffects* cloud = effects ? effects->cloud.get() : nullptr;
  // Without a program the pass has nothing to add: a plain quad would only cover the frame.
  if (!cloud || !cloud->UsesProgram()) {
    glDisable(GL_DEPTH_TEST);
    return;
  }
  screen.Apply(0, 0, f.width, f.height, false);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  cloud->MakeCurrent();
  cloud->SetParameters(static_cast<float>(t), timeDistance, game.depthTexture);
  DrawScreenQuad(static_cast<float>(f.width), static_cast<float>(f.height));
  render::EndCurrentEffects();
  glDisable(GL_DEPTH_TEST);
}

// The stored picture is blended over the frame at 247/255, then the window is copied back into it.
// Each older frame therefore fades by that factor per frame: after 10 frames its weight is
// (247/255)^10, about 0.73.
bool AfterImagePass(WorldFrame& f) {
  AfterImageState& a = *f.afterImage;
  const float w = static_cast<float>(f.width);
  const float h = static_cast<float>(f.height);
  bool drawn = false;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The y-up projection puts texture row 0 at the bottom, matching the bottom-first rows that
  // glCopyTexSubImage2D stores.
  glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, f.afterImageTexture);
  // While a capture is pending, the texture holds nothing of this run yet, so it is only filled
  // and not blended.
  if (!a.capturePending && f.afterImageTexture != 0) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(255, 255, 255, 247);
    // The stored picture's own alpha is whatever the window kept: only the colour's 247
    // weighs it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(w, h);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, h);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawn = true;
  }
  // Copies width x height pixels from the window's lower-left corner to the texture's origin.
  if (f.afterImageTexture != 0) glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, f.width, f.height);
  a.capturePending = false;
  const double rate = f.game ? f.game->rate : 1.0;
  const double speed = f.game ? f.game->speedFactor : 1.0;
  const uint32_t lastTick = f.game ? f.game->lastEngineTick : 0;
  // A paused game never passes the end tick: its after-image ends like a stopped one's.
  const bool paused = f.game && f.game->paused;
  // Stopping sets a pending capture, so a restarted after-image first stores a picture before
  // blending one.
  if (AfterImageStops(a.endTick, lastTick, rate, speed) || paused) {
    a.on = false;
    a.capturePending = true;
    if (f.setAfterImageSetting) f.setAfterImageSetting(false);
  }
  glMatrixMode(GL_MODELVIEW);
  glDepthMask(GL_TRUE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return drawn;
}

}  // namespace

// The difference is taken in doubles so a viewed time below the present gives a negative value
// rather than wrapping. With span 100 and present 100, a viewed time of 150 gives 0.5, and a
// viewed time of 400 gives 3, clamped to 1.
float TimeDistance(uint32_t span, uint32_t viewedTime, uint32_t present) {
  if (span == 0 || viewedTime == kNoTime) return 0.0f;
  const double d = (static_cast<double>(viewedTime) - static_cast<double>(present)) / static_cast<double>(span);
  if (!std::isfinite(d)) return 0.0f;
  return static_cast<float>(std::clamp(d, -1.0, 1.0));
}

float GameTimeDistance(const ClientGame& game, uint32_t span) {
  const LocalPlayerState& player = game.LocalPlayer();
  const uint32_t viewed = player.LocalPlayer();
  const std::vector<uint32_t>& times = player.Block().playerTimes;
  // Both bounds are checked: the player limit and the length of the times vector.
  if (viewed >= LocalPlayerState::kPlayers || viewed >= times.size()) return 0.0f;
  return TimeDistance(span, times[viewed], player.Block().presentTime);
}

// With levelHeight 10 and a camera at 25, floor(2.5)+1 gives 3 levels. A camera at -5 gives
// floor(-0.5)+1 = 0, which falls below 1, so level 0 alone is drawn. A level count of 0 draws
// none.
uint32_t LevelsDrawn(uint32_t levelCount, float cameraHeight, float levelHeight, bool allLevels) {
  uint32_t n = std::min<uint32_t>(levelCount, static_cast<uint32_t>(kQueueLevels));
  if (allLevels) return n;
  if (!std::isfinite(cameraHeight) || !std::isfinite(levelHeight) || levelHeight <= 0.0f) return std::min(n, 1u);
  const double below = std::floor(static_cast<double>(cameraHeight) / levelHeight) + 1.0;
  if (below < 1.0) return std::min(n, 1u);
  return below >= n ? n : static_cast<uint32_t>(below);
}

// 1.5 x 1.5 = 2.25 truncates to 2; 0.5 x 1 gives 0, which is raised to 1; a product of 10 gives 3.
float ParticleLineWidth(float a, float b) {
  const double product = static_cast<double>(a) * b;
  if (!std::isfinite(product)) return 1.0f;
  return static_cast<float>(std::clamp(std::trunc(product), 1.0, 3.0));
}

// Walks the slots from FirstUnitSlot up to EndIndex, skipping records that are not present.
size_t MarkDrawnUnits(UnitTable& units, double t, bool followLeaving, double timelineStart, double timelineSpan) {
  size_t drawn = 0;
  for (int32_t s = static_cast<int32_t>(units.FirstUnitSlot()); s < units.EndIndex(); ++s) {
    const auto id = static_cast<uint16_t>(s);
    if (!units.Record(id).present) continue;
    drawn += units.IsUnitDrawn(id, t, followLeaving, timelineStart, timelineSpan) ? 1 : 0;
  }
  return drawn;
}

bool AfterImageStops(uint32_t endTick, uint32_t lastEngineTick, double rate, double speedFactor) {
  // The end tick must lie strictly below the last tick: an equal tick keeps the after-image
  // running.
  return endTick < lastEngineTick || rate * speedFactor == 0.0;
}

// Gray (100,100,100) at amount 0.5: the luminance is 100, since the weights sum to 1. The sepia
// step gives (152,101,75) and the luminance step gives (126,100,87), each value truncated. Only
// the first step's amount is held to ±0.5. At amount -1 the colour moves away from sepia and then
// away from its luminance: toned x 2 - luminance.
std::array<uint8_t, 3> ApplySepiaTint(std::array<uint8_t, 3> rgb, float amount) {
  if (!std::isfinite(amount)) return rgb;
  const double k = amount;
  const double luminance = 0.2125 * rgb[0] + 0.7154 * rgb[1] + 0.0721 * rgb[2];
  const double a = std::clamp(k, -0.5, 0.5);
  static constexpr std::array<double, 3> kTarget = {0.8 * 255.0, 0.4 * 255.0, 0.2 * 255.0};
  const auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); };
  std::array<uint8_t, 3> out{};
  for (size_t c = 0; c < 3; ++c) {
    const uint8_t toned = byte(rgb[c] * (1.0 - a) + a * kTarget[c]);
    out[c] = byte(toned * (1.0 - k) + luminance * k);
  }
  return out;
}

std::array<uint8_t, 4> StreakColour(const std::array<uint8_t, 4>& colour, const std::array<float, 3>& light,
                                    float timeDistance) {
  std::array<uint8_t, 3> lit{};
  for (size_t c = 0; c < 3; ++c) {
    const float v = colour[c] * light[c];
    // A non-finite product gives 0 for that channel; the alpha is copied from the colour unlit.
    lit[c] = static_cast<uint8_t>(std::isfinite(v) ? std::clamp(v, 0.0f, 255.0f) : 0.0f);
  }
  const std::array<uint8_t, 3> tinted = ApplySepiaTint(lit, timeDistance);
  return {tinted[0], tinted[1], tinted[2], colour[3]};
}

void DrawParticleField(ParticleField& field, float cameraX, float cameraY, float cameraZ, float red, float green,
                       float blue, float timeDistance, double t) {
  // The field advances before the early returns, so its time moves on even in a frame that draws
  // nothing.
  field.Advance(t);
  const std::vector<ParticleField::Point>& points = field.Points();
  // The negated comparisons also reject NaN.
  if (points.empty() || !(field.Density() > 0.0f)) return;
  const float box = field.Scale1();
  const float tall = field.Scale0();
  if (!(box > 0.0f) || !(tall > 0.0f) || !std::isfinite(box) || !std::isfinite(tall)) return;
  // Each streak runs from where its point was one unit of time ago (the tail) to the point
  // (the head), in the field's two colours lit by the light and toned by the time distance.
  const std::array<float, 3> light = {red, green, blue};
  struct Vertex {
    uint8_t r, g, b, a;
    float x, y, z;
  };
  // The buffer is kept between calls, so it is reallocated only when the point count grows past
  // its capacity.
  static std::vector<Vertex> vertices;
  vertices.resize(points.size() * 2);
  std::array<uint8_t, 4> headColour{}, tailColour{}, lastA{}, lastB{};
  bool coloured = false;
  for (size_t i = 0; i < points.size(); ++i) {
    const ParticleField::Point& p = points[i];
    // Every point usually carries the same two colours: tint them once.
    if (!coloured || p.colourA != lastA || p.colourB != lastB) {
      headColour = StreakColour(p.colourA, light, timeDistance);
      tailColour = StreakColour(p.colourB, light, timeDistance);
      lastA = p.colourA;
      lastB = p.colourB;
      coloured = true;
    }
    const std::array<float, 3> tail = field.TailOf(i);
    // Vertex 2i is the tail and 2i+1 the head, so GL_LINES draws one segment per point.
    vertices[2 * i] = {tailColour[0], tailColour[1], tailColour[2], tailColour[3], tail[0], tail[1], tail[2]};
    vertices[2 * i + 1] = {headColour[0], headColour[1], headColour[2], headColour[3], p.x, p.y, p.z};
  }
  glDisable(GL_TEXTURE_2D);
  // The streaks carry their lit colours: GL's lighting would replace them by whatever the
  // material the last model left gives (flat grey streaks).
  const GLboolean lighting = glIsEnabled(GL_LIGHTING);
  glDisable(GL_LIGHTING);
  glLineWidth(ParticleLineWidth(field.A(), field.Density()));
  glDepthMask(GL_FALSE);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // The translation centres the box on the camera, for points given from the box's corner.
  glTranslatef(cameraX - box / 2.0f, cameraY - tall / 2.0f, cameraZ - box / 2.0f);
  // glInterleavedArrays enables the colour and vertex arrays; both are disabled again after the
  // draw.
  glInterleavedArrays(GL_C4UB_V3F, 0, vertices.data());
  glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices.size()));
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glPopMatrix();
  glDepthMask(GL_TRUE);
  glLineWidth(1.0f);
  // Lighting is restored only if it was on; texturing is always left enabled.
  if (lighting) glEnable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
}

WorldFrameReport RenderWorldFrame(WorldFrame& f) {
  WorldFrameReport report;
  if (!f.gameCamera || !f.screenCamera || !f.map) return report;
  Camera& game = *f.gameCamera;
  Camera& screen = *f.screenCamera;
  // Width and height are kept at 1 or more for the screen passes and the after-image.
  f.width = std::max(f.width, 1);
  f.height = std::max(f.height, 1);

  // 1. The frame's clock time and its time distance, read once.
  const double t = f.game ? f.game->GetClockTime() : 0.0;
  const float timeDistance = f.game ? GameTimeDistance(*f.game, f.timelineSpan) : 0.0f;
  report.time = t;
  report.timeDistance = timeDistance;
  // The level count is held to kQueueLevels, the same limit LevelsDrawn uses.
  const uint32_t levelCount = std::min<uint32_t>(f.map->LevelCount(), static_cast<uint32_t>(kQueueLevels));
  game.Apply(0, 0, game.viewportWidth, game.viewportHeight, false);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);

  // 2. The shadow pass.
  if (f.shadowMapSize > 0 && f.shadowCamera && f.shadowCamera->textureFrameBuffer != 0) {
    // The shadow pass runs only with a shadow map size, a shadow camera and that camera's frame
    // buffer.
    Camera& shadow = *f.shadowCamera;
    report.shadowPass = true;
    // With no sun, the light points straight down; otherwise it is the negated position of light
    // 0.
    Vec3d light{0.0, -1.0, 0.0};
    if (f.lights && f.lights->maximum > 0) {
      const render::Light& sun = f.lights->lights[0];
      light = {-sun.position[0], -sun.position[1], -sun.position[2]};
    }
    // The map height is the level count times the level height: 4 levels of 8 give 32.
    const float mapHeight = static_cast<float>(f.map->LevelCount()) * f.map->LevelHeight();
    Camera::SetUpShadowCamera(shadow, game, mapHeight, light);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ApplyEnvironment(f, t);
    if (f.units) MarkDrawnUnits(*f.units, t, f.followLeaving, f.timelineStart, f.timelineSpan);
    // The shadow queue uses band values -1 and 2 in place of the frame's bands.
    if (f.hooks.queueModels) f.hooks.queueModels(shadow, t, -1.0f, 2.0f);
    DrawShadowPass(f, shadow, timeDistance, t, levelCount);
    // The game camera is applied again, so the main pass draws into its viewport.
    game.Apply(0, 0, game.viewportWidth, game.viewportHeight, false);
  }

  // 3.-5. The main pass: environment, queues, lights.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The environment is applied and the units marked again, because the main queue is built afresh;
  // the lights are applied only after queueing.
  ApplyEnvironment(f, t);
  if (f.units) MarkDrawnUnits(*f.units, t, f.followLeaving, f.timelineStart, f.timelineSpan);
  if (f.hooks.queueModels) f.hooks.queueModels(game, t, f.band0, f.band1);
  if (f.lights) f.lights->Apply();

  // 6. The world layer.
  report.levelsDrawn = LevelsDrawn(levelCount, game.y, f.map->LevelHeight(), game.allLevels != 0);
  // The camera height is game.y.
  DrawWorldLayer(f, game, timeDistance, t, report.levelsDrawn);

  // 7.-9. The frame's copy, the glow and the clouds onto the screen.
  if (f.drawScreenPasses) {
    // The copy must come before GlowPass, which reads colorTextures[0].
    CopyFrameBufferToTexture(game, true, false);
    GlowPass(f, game, screen);
    CloudPass(f, game, screen, timeDistance, t);
  }

  // 10. The after-image.
  if (f.afterImage && f.afterImage->on) report.afterImageDrawn = AfterImagePass(f);

  // 11. The state the interface's drawing expects.
  glMatrixMode(GL_MODELVIEW);
  // These states are set whatever the earlier passes left.
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  return report;
}

}  // namespace world
