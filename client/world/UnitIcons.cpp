/*
 * Works out the size and textures of a flat unit icon from a model record, then draws it as one or
 * two textured quads with fixed-function GL. IconQuadFor picks a mesh model's icon texture or a
 * billboard model's first image and fits it into a square of the requested side.
 * DrawColouredQuad2D draws that quad with the main texture, then draws it again with the team
 * texture tinted in the owner's colour.
 */
#include "world/UnitIcons.h"

#include <cmath>

#include "world/ModelQueues.h"

namespace world {

IconQuad IconQuadFor(const render::ModelRecord& model, float size) {
  IconQuad q;
  // A size of exactly 0 falls back to the footprint side, so a side-3 footprint gives a 3.0 icon.
  const float s = size == 0.0f ? static_cast<float>(model.footprint.side) : size;
  if (!std::isfinite(s) || s <= 0.0f) return q;
  int32_t width = 0, height = 0;
  if (model.kind != 0) {
    if (model.iconTexture == 0) return q;
    width = model.iconWidth;
    height = model.iconHeight;
    q.texture = model.iconTexture;
    q.teamTexture = model.iconTeamTexture;
  } else {
    if (model.billboards.empty()) return q;
    const render::BillboardImage& image = model.billboards.front();
    if (image.main == 0) return q;
    width = image.width;
    height = image.height;
    q.texture = image.main;
    q.teamTexture = image.teamFlag != 0 ? image.team : 0;
    q.t1 = BillboardStripFrame(0, image.rotationMask).scale;
    q.billboard = true;
  }
  if (width <= 0 || height <= 0) return q;
  // The longer image side fills the square. A 64×32 image at s = 2 gives wide 2 and tall 1; a
  // 32×64 image gives wide 1 and tall 2.
  if (height <= width) {
    q.wide = s;
    q.tall = s * static_cast<float>(height) / static_cast<float>(width);
  } else {
    q.wide = s * static_cast<float>(width) / static_cast<float>(height);
    q.tall = s;
  }
  q.draw = true;
  return q;
}

namespace {

void Quad(float x, float y, float wide, float tall, float t1) {
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(x, y);
  glTexCoord2f(0.0f, t1);
  glVertex2f(x, y + tall);
  glTexCoord2f(1.0f, t1);
  glVertex2f(x + wide, y + tall);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(x + wide, y);
  glEnd();
}

}  // namespace

void DrawColouredQuad2D(const std::optional<std::array<uint8_t, 4>>& colour, const render::ModelRecord& model,
                        float x, float y, float size) {
  const IconQuad q = IconQuadFor(model, size);
  if (!q.draw) return;
  // Only billboards reset the texture matrix, so a matrix left by other drawing cannot shift the
  // strip's t range that t1 was computed for.
  if (q.billboard) {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, q.texture);
  // With GL_MODULATE and white RGB, the main pass keeps the texture's own colours and takes only
  // the alpha from the owner's entry.
  glColor4ub(255, 255, 255, colour ? (*colour)[3] : uint8_t{255});
  Quad(x, y, q.wide, q.tall, q.t1);
  if (colour && q.teamTexture != 0) {
    glBindTexture(GL_TEXTURE_2D, q.teamTexture);
    glColor4ub((*colour)[0], (*colour)[1], (*colour)[2], (*colour)[3]);
    Quad(x, y, q.wide, q.tall, q.t1);
  }
  // Colour and binding are restored so drawing that follows is not tinted or textured by this
  // icon.
  glColor4ub(255, 255, 255, 255);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace world
