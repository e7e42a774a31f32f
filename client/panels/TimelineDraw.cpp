// The time line's GL side: drawing its list, and building the window into the root.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "panels/Timeline.h"
#include "render/Font.h"
#include "session/LocalPlayerState.h"
#include "world/Overlays.h"

namespace panels {

namespace {

void Colour(const Rgba& c) { glColor4ub(c.r, c.g, c.b, c.a); }

}  // namespace

// Draws quads first, then lines, then texts, so lines and labels lie over the fills; alpha
// blending lets translucent colours such as the cursor palette's show what lies beneath.
void DrawTimelineList(const InterfaceRoot& root, const DrawList& list) {
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (const DrawQuad& q : list.quads) {
    // Animation quads keep t from 0 to 1 over their frame; only GL-texture quads take the list's
    // t0 and t1.
    float s0 = q.s0, s1 = q.s1, t0 = 0.0f, t1 = 1.0f;
    bool textured = false;
    bool frameMatrix = false;
    if (q.animation >= 0) {
      // The sprite animation's shown frame (its phase given as the elapsed time) through the
      // texture matrix, so coordinates 0..1 cover the frame; no frame draws nothing.
      glMatrixMode(GL_TEXTURE);
      // When no frame binds, the matrix mode goes back to model view before the quad is skipped,
      // so later matrix calls don't hit the texture matrix.
      if (!world::BindAnimatedTextureFrame(root, static_cast<size_t>(q.animation), q.animationMs)) {
        glMatrixMode(GL_MODELVIEW);
        continue;
      }
      glMatrixMode(GL_MODELVIEW);
      glEnable(GL_TEXTURE_2D);
      textured = true;
      frameMatrix = true;
    } else if (q.texture != 0) {
      t0 = q.t0;
      t1 = q.t1;
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, q.texture);
      textured = true;
    } else {
      glDisable(GL_TEXTURE_2D);
    }
    glBegin(GL_QUADS);
    // The top colour goes with the y0 edge and the bottom colour with the y1 edge, which gives the
    // activity graph its vertical fade.
    Colour(q.top);
    if (textured) glTexCoord2f(s0, t0);
    glVertex2f(q.x0, q.y0);
    if (textured) glTexCoord2f(s1, t0);
    glVertex2f(q.x1, q.y0);
    Colour(q.bottom);
    if (textured) glTexCoord2f(s1, t1);
    glVertex2f(q.x1, q.y1);
    if (textured) glTexCoord2f(s0, t1);
    glVertex2f(q.x0, q.y1);
    glEnd();
    if (frameMatrix) {
      // Resets the texture matrix so this frame's transform doesn't carry over to later textured
      // quads.
      glMatrixMode(GL_TEXTURE);
      glLoadIdentity();
      glMatrixMode(GL_MODELVIEW);
    }
    if (textured) glBindTexture(GL_TEXTURE_2D, 0);
  }
  glDisable(GL_TEXTURE_2D);
  // All lines go in one batch, each vertex pair taking its own colour.
  glBegin(GL_LINES);
  for (const DrawLine& l : list.lines) {
    Colour(l.colour);
    glVertex2f(l.x0, l.y0);
    glVertex2f(l.x1, l.y1);
  }
  glEnd();
  const render::Font* font = root.FontAt(0);
  // Without a built font, the texts are skipped and the quads and lines still draw.
  if (font != nullptr && font->Built() && !list.texts.empty()) {
    font->BeginText();
    for (const DrawText& t : list.texts) {
      Colour(t.colour);
      font->DrawText(t.x, t.y, t.text);
    }
  }
  glEnable(GL_TEXTURE_2D);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void UI_Timeline::Draw(float x, float y, float width, float height) {
  // The list is computed even without built graphics, so pings are still pruned and the click
  // flash still ends.
  const DrawList list = ComputeDrawList(x, y, width, height);
  if (root_.GraphicsBuilt()) DrawTimelineList(root_, list);
}

void BuildTimelineWindow(InterfaceRoot& root, uint32_t pingDisplayMs) {
  // Only in a game, and once per root; a second call leaves the existing window in place.
  if (!root.inGame || root.GetBuiltInWindow(UI_Timeline::kId) != nullptr) return;
  auto window = std::make_unique<UI_Timeline>(root, root.timelineSecond, pingDisplayMs, root.timelineFirst);
  const SkinColour& c = root.timelineColour;
  window->timelineColour = {c.r, c.g, c.b, c.a};
  root.SetBuiltInWindow(UI_Timeline::kId, std::move(window));
}

UI_Timeline* TimelineWindow(const InterfaceRoot& root) {
  // Null when no window holds id 16 or the one there is another type.
  return dynamic_cast<UI_Timeline*>(root.GetBuiltInWindow(UI_Timeline::kId));
}

}  // namespace panels
