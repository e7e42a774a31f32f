/*
 * Draws a PanelDrawList with immediate-mode OpenGL. Each quad becomes one GL_QUADS with its own
 * colour and texture range. The texture is rebound only when it differs from the previous quad's.
 * After all quads, each text goes through the font in the first alignment mode it sets.
 */
#include "panels/UnitPanelDrawList.h"

#include "render/Font.h"

namespace panels {

void DrawPanelList(const PanelDrawList& list, const render::Font* font) {
  glEnable(GL_TEXTURE_2D);
  GLuint bound = 0;
  glBindTexture(GL_TEXTURE_2D, 0);
  for (const PanelQuad& q : list.quads) {
    // Starting from texture 0, quads that share a texture cost one bind, and texture-0 quads draw
    // with no texture bound.
    if (q.texture != bound) {
      bound = q.texture;
      glBindTexture(GL_TEXTURE_2D, bound);
    }
    glColor4ub(q.colour[0], q.colour[1], q.colour[2], q.colour[3]);
    glBegin(GL_QUADS);
    glTexCoord2f(q.s0, q.t0);
    glVertex2f(q.x0, q.y0);
    glTexCoord2f(q.s0, q.t1);
    glVertex2f(q.x0, q.y1);
    glTexCoord2f(q.s1, q.t1);
    glVertex2f(q.x1, q.y1);
    glTexCoord2f(q.s1, q.t0);
    glVertex2f(q.x1, q.y0);
    glEnd();
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  if (font && !list.texts.empty()) {
    font->BeginText();
    for (const PanelText& t : list.texts) {
      glColor4ub(t.colour[0], t.colour[1], t.colour[2], t.colour[3]);
      // A wrap width wins over centring, and centring wins over right alignment. Centring shifts x
      // left by half the font's measured width.
      if (t.wrapWidth > 0.0f)
        font->DrawWrappedText(t.x, t.y, t.text, t.lineStep, t.wrapWidth, true);
      else if (t.centred)
        font->DrawText(t.x - font->TextWidth(t.text) / 2, t.y, t.text);
      else if (t.rightAligned)
        font->DrawTextRightAligned(t.x, t.y, t.text);
      else
        font->DrawText(t.x, t.y, t.text);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Resets the colour so that later drawing is not tinted by the last quad or text.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace panels
