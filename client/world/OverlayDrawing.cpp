// Drawing the computed overlays: ground markers and ring cells per level, then the animated
// lines between units and the gauges with their status icons.
#include <GL/gl.h>

#include <cmath>

#include "interface/InterfaceRoot.h"
#include "render/Camera.h"
#include "render/RenderEffects.h"
#include "world/Overlays.h"

namespace world {

namespace {

// Binds the sprite animation's frame when it changes; false while that animation shows nothing.
class AnimationBinder {
 public:
  AnimationBinder(const InterfaceRoot& root, uint32_t nowMs, AnimationClock orderMarker)
      : root_(root), now_(nowMs), orderMarker_(orderMarker) {}
  bool Use(uint8_t animation) {
    if (animation != current_) {
      current_ = animation;
      bound_ = BindAnimatedTextureFrame(root_, animation, now_, animation == kOrderMarker ? orderMarker_ : AnimationClock{});
    }
    return bound_;
  }

 private:
  const InterfaceRoot& root_;
  static constexpr uint8_t kOrderMarker = 9;
  uint32_t now_;
  AnimationClock orderMarker_;
  int32_t current_ = -1;
  bool bound_ = false;
};

// The squares on `level` (every level when `anyLevel`).
void DrawSquares(const std::vector<GroundQuad>& quads, uint32_t level, AnimationBinder& binder, bool anyLevel = false) {
  bool open = false;
  int32_t animation = -1;
  uint8_t alpha = 0;
  for (const GroundQuad& q : quads) {
    if (!anyLevel && q.level != level) continue;
    if (q.animation != animation) {
      if (open) glEnd();
      open = false;
      animation = q.animation;
      if (!binder.Use(q.animation)) continue;
      glBegin(GL_QUADS);
      open = true;
    }
    if (!open) continue;
    if (q.alpha != alpha) {
      alpha = q.alpha;
      glColor4ub(255, 255, 255, alpha);
    }
    const float h = q.side / 2.0f;
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(q.x - h, q.height, q.z - h);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(q.x - h, q.height, q.z + h);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(q.x + h, q.height, q.z + h);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(q.x + h, q.height, q.z - h);
  }
  if (open) glEnd();
  glColor4ub(255, 255, 255, 255);
}

// A strip from a to b turned to face the viewer (inside glBegin(GL_TRIANGLES)); texture s
// across, t along from `phase`, once per world unit.
void DrawLineRibbon(const std::array<float, 3>& a, const std::array<float, 3>& b, const Vec3d& view, float width,
                    double phase) {
  const double d[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  double side[3] = {view[1] * d[2] - view[2] * d[1], view[2] * d[0] - view[0] * d[2], view[0] * d[1] - view[1] * d[0]};
  const double squared = side[0] * side[0] + side[1] * side[1] + side[2] * side[2];
  // The side is a unit vector (a ribbon keeps its width at any length); none when degenerate.
  const double scale = squared < 0.0001 ? 0.0 : 0.5 * width / std::sqrt(squared);
  for (double& v : side) v *= scale;
  const double t0 = phase, t1 = phase + std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  auto vertex = [&](const std::array<float, 3>& p, double sign, double s, double t) {
    glTexCoord2d(s, t);
    glVertex3d(p[0] + sign * side[0], p[1] + sign * side[1], p[2] + sign * side[2]);
  };
  vertex(a, -1.0, 0.0, t0);
  vertex(a, 1.0, 1.0, t0);
  vertex(b, 1.0, 1.0, t1);
  vertex(a, -1.0, 0.0, t0);
  vertex(b, 1.0, 1.0, t1);
  vertex(b, -1.0, 0.0, t1);
}

}  // namespace

void DrawGroundMarkers(const OverlayScene& scene, const InterfaceRoot& root, uint32_t level, uint32_t nowMs) {
  if (scene.markers.empty() && scene.ringCells.empty()) return;
  render::EndCurrentEffects();
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FOG);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glMatrixMode(GL_TEXTURE);
  AnimationBinder binder(root, nowMs, scene.orderMarker);
  DrawSquares(scene.ringCells, level, binder);
  DrawSquares(scene.markers, level, binder);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
}

void DrawOverlayLinesAndGauges(const OverlayScene& scene, const InterfaceRoot& root, const Camera& gameCamera,
                               uint32_t nowMs, float hierarchySpeed, float chronoporteeSpeed, float orderSpeed) {
  render::EndCurrentEffects();
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FOG);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  if (!scene.lines.empty()) {
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    const Vec3d view = gameCamera.ViewDirection();
    size_t i = 0;
    while (i < scene.lines.size()) {
      const uint8_t animation = scene.lines[i].animation;
      size_t j = i;
      while (j < scene.lines.size() && scene.lines[j].animation == animation) ++j;
      if (BindAnimatedTextureFrame(root, animation, nowMs, {})) {
        const float speed = animation == 2 ? hierarchySpeed : (animation == 4 ? chronoporteeSpeed : orderSpeed);
        const double phase = LinePhase(nowMs, speed) + (animation == 4 ? 0.5 : 0.0);
        glBegin(GL_TRIANGLES);
        uint8_t alpha = 0;
        glColor4ub(255, 255, 255, 255);
        for (size_t k = i; k < j; ++k) {
          const OverlayLine& line = scene.lines[k];
          if (line.alpha != alpha) {
            alpha = line.alpha;
            glColor4ub(255, 255, 255, alpha);
          }
          DrawLineRibbon(line.a, line.b, view, 1.0f, phase);
        }
        glEnd();
      }
      i = j;
    }
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }
  if (!scene.orderPreviewCells.empty()) {
    // The build orders' footprints, where their lines end.
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    AnimationBinder binder(root, nowMs, scene.orderMarker);
    DrawSquares(scene.orderPreviewCells, 0, binder, true);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }
  if (!scene.gauges.empty()) {
    // The billboard frame of each unit (translate to the unit, turn by minus the camera's
    // turn, move 0.6 x half the footprint along z, tilt by minus the camera's tilt), applied
    // here so that all bars go in one batch and all icons in another.
    const double turn = -gameCamera.yaw * M_PI / 180.0, tilt = -gameCamera.pitch * M_PI / 180.0;
    const double ct = std::cos(turn), st = std::sin(turn), cp = std::cos(tilt), sp = std::sin(tilt);
    auto vertex = [&](const UnitGauge& g, float x, float y) {
      // (x, y) in the billboard plane, y up; after the tilt (x, y cp, y sp + lift), then the turn.
      const double lift = 0.6 * g.halfFootprint;
      const double bx = x, by = y * cp, bz = y * sp + lift;
      glVertex3d(g.anchor[0] + bx * ct + bz * st, g.anchor[1] + by, g.anchor[2] - bx * st + bz * ct);
    };
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    for (const UnitGauge& g : scene.gauges) {
      for (uint32_t k = g.firstBar; k < g.firstBar + g.barCount && k < scene.bars.size(); ++k) {
        const GaugeBar& b = scene.bars[k];
        glColor4ub(b.rgba[0], b.rgba[1], b.rgba[2], b.rgba[3]);
        vertex(g, b.x0, -b.y0);
        vertex(g, b.x0, -b.y1);
        vertex(g, b.x1, -b.y1);
        vertex(g, b.x1, -b.y0);
      }
    }
    glEnd();
    const GLuint icons = root.TextureName(3);
    if (icons != 0) {
      // A 2 x 2 block of 0.4 x 0.4 icons right of the gauge's anchor.
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, icons);
      glColor4ub(255, 255, 255, 255);
      const float left = 0.9f;
      glBegin(GL_QUADS);
      for (const UnitGauge& g : scene.gauges) {
        for (int k = 0; k < 4; ++k) {
          if ((g.icons & (1 << k)) == 0) continue;
          const float x = left + 0.4f * static_cast<float>(k % 2), y = -0.4f * static_cast<float>(k / 2);
          const float s0 = static_cast<float>(k) / 4.0f, s1 = static_cast<float>(k + 1) / 4.0f;
          glTexCoord2f(s0, 0.0f);
          vertex(g, x, y);
          glTexCoord2f(s0, 1.0f);
          vertex(g, x, y - 0.4f);
          glTexCoord2f(s1, 1.0f);
          vertex(g, x + 0.4f, y - 0.4f);
          glTexCoord2f(s1, 0.0f);
          vertex(g, x + 0.4f, y);
        }
      }
      glEnd();
    }
  }
  glPopAttrib();
  glColor4ub(255, 255, 255, 255);
}

}  // namespace world
