#include "render/Font.h"

#include <string>
#include <vector>

#include "platform/GLExtensions.h"
#include "platform/PlatformFonts.h"
#include "render/GLUpload.h"
#include "render/TextLayout.h"

namespace render {
namespace {

uint32_t PowerOfTwoAtLeast(uint32_t value) {
  uint32_t p = 4;
  while (p < value && p < (1u << 30)) p <<= 1;
  return p;
}

}  // namespace

float Font::Advance(uint8_t byte) const { return ByteAdvance(byte); }

float Font::ByteAdvance(uint8_t byte) const { return freeType_ ? advances_[byte] : size_; }

void Font::Release() {
  if (listBase_ == kNoLists) return;
  glDeleteLists(listBase_, 256);
  for (GLuint& t : textures_) DeleteTexture(t);
  listBase_ = kNoLists;
  advances_.fill(0.0f);
}

bool Font::Build(const std::string& faceName, int32_t size, float scale, float horizontalFactor, bool freeType) {
  Release();
  freeType_ = freeType;
  size_ = static_cast<float>(size);
  if (size <= 0 || !(scale > 0.0f) || (freeType && !(horizontalFactor > 0.0f))) return false;
  const float pixelSize = static_cast<float>(size) * scale;

  if (!freeType) {
    const auto height = static_cast<int>(pixelSize);
    const GLuint base = glGenLists(256);
    if (base == 0) return false;
    if (!platform::CreateBitmapFont(faceName, height, base)) {
      glDeleteLists(base, 256);
      return false;
    }
    listBase_ = base;
    return true;
  }

  scale_ = scale;
  factor_ = horizontalFactor;
  const std::string path = platform::FindFontFile(faceName);
  if (path.empty()) return false;
  platform::FaceGlyphs glyphs;
  std::string error;
  if (!platform::RenderFaceGlyphs(path, pixelSize, false, glyphs, error)) return false;
  // Pixel measures divided by the scale give units in which one line is `size` high.
  scale_ = glyphs.lineHeight / pixelSize * scale;
  const float p = scale_ / factor_;
  const uint32_t largest = MaxTextureSize();

  const GLuint base = glGenLists(256);
  if (base == 0) return false;
  listBase_ = base;
  std::vector<uint8_t> texels;
  for (uint32_t c = 0; c < 256; ++c) {
    const platform::GlyphImage& g = glyphs.glyphs[c];
    advances_[c] = g.advance / p;
    const bool hasBitmap = g.width >= 1 && g.rows >= 1;
    uint32_t tw = 0;
    uint32_t th = 0;
    // The glyph's quad has one transparent texel around the bitmap. Texts are drawn with one
    // line `size` units high, so a glyph comes out a little smaller than its bitmap, and a
    // stroke one texel thin (a point, a hyphen, a comma's tail) would then fall between pixel
    // centres at some positions and vanish; with the border its quad always covers the pixels
    // beside the stroke, and filtering lights them.
    const uint32_t paddedWidth = g.width + 2;
    const uint32_t paddedRows = g.rows + 2;
    if (hasBitmap) {
      // The texture is made before the list is opened: inside it, the upload would be recorded.
      tw = PowerOfTwoAtLeast(paddedWidth);
      th = PowerOfTwoAtLeast(paddedRows);
      if (tw > largest || th > largest) {
        Release();
        return false;
      }
      // Luminance 255 everywhere, the coverage as alpha, 0 outside the glyph.
      texels.assign(size_t(tw) * th * 2, 0);
      for (size_t i = 0; i < texels.size(); i += 2) texels[i] = 255;
      for (uint32_t r = 0; r < g.rows; ++r) {
        for (uint32_t x = 0; x < g.width; ++x)
          texels[((size_t(r) + 1) * tw + x + 1) * 2 + 1] = g.pixels[size_t(r) * g.width + x];
      }
      textures_[c] = UploadTexture(texels, tw, th, 2, GL_LUMINANCE_ALPHA);
      if (textures_[c] == 0) {
        Release();
        return false;
      }
    }
    glNewList(base + c, GL_COMPILE);
    if (hasBitmap) {
      const float w = static_cast<float>(paddedWidth);
      const float rows = static_cast<float>(paddedRows);
      const float s1 = w / static_cast<float>(tw);
      const float t1 = rows / static_cast<float>(th);
      glBindTexture(GL_TEXTURE_2D, textures_[c]);
      glPushMatrix();
      // The bitmap's own corner lies one texel in from the quad's.
      glTranslatef((static_cast<float>(g.left) - 1.0f) / p, (rows - 1.0f - static_cast<float>(g.top)) / scale_, 0.0f);
      glBegin(GL_QUADS);
      glTexCoord2f(0.0f, 0.0f);
      glVertex2f(0.0f, -rows / scale_);
      glTexCoord2f(s1, 0.0f);
      glVertex2f(w / p, -rows / scale_);
      glTexCoord2f(s1, t1);
      glVertex2f(w / p, 0.0f);
      glTexCoord2f(0.0f, t1);
      glVertex2f(0.0f, 0.0f);
      glEnd();
      glPopMatrix();
    }
    glTranslatef(advances_[c], 0.0f, 0.0f);
    glEndList();
  }
  return true;
}

void Font::BeginText() const {
  glEnable(GL_TEXTURE_2D);
  if (listBase_ != kNoLists) glListBase(listBase_);
}

void Font::DrawText(float x, float y, std::string_view text) const {
  if (listBase_ == kNoLists || text.empty()) return;
  glListBase(listBase_);
  const auto count = static_cast<GLsizei>(text.size());
  if (freeType_) {
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glCallLists(count, GL_UNSIGNED_BYTE, text.data());
    glPopMatrix();
  } else {
    glDisable(GL_TEXTURE_2D);
    glRasterPos2f(x, y);
    glCallLists(count, GL_UNSIGNED_BYTE, text.data());
    glEnable(GL_TEXTURE_2D);
  }
}

void Font::DrawTextRightAligned(float x, float y, std::string_view text) const {
  DrawText(x - TextWidth(text), y, text);
}

float Font::TextWidth(std::string_view text) const {
  if (!freeType_) return size_ * static_cast<float>(text.size());
  float width = 0.0f;
  for (char c : text) width += advances_[static_cast<uint8_t>(c)];
  return width;
}

int Font::DrawWrappedText(float x, float y, std::string_view text, float lineStep, float maxWidth, bool draw) const {
  const std::vector<TextLine> lines = WrapText(text, [this](uint8_t b) { return ByteAdvance(b); }, maxWidth);
  if (draw) {
    for (const TextLine& line : lines) {
      DrawText(x, y, text.substr(line.start, line.end - line.start));
      y += lineStep;
    }
  }
  return static_cast<int>(lines.size());
}

}  // namespace render
