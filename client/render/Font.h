// Fonts for interface text: 256 display lists, one per byte of Windows-1252 text, so that a
// string is drawn with one glCallLists. The FreeType path draws each glyph as a textured quad
// (coordinates x right, y down, the baseline at y); the bitmap path draws the face's mono
// glyphs at a raster position.
#pragma once
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace render {

class Font {
 public:
  static constexpr GLuint kNoLists = ~0u;

  // Builds the font; `freeType` picks the path, kept until the next Build. False (and
  // nothing left) when the face is unknown or cannot be rendered, the size or scale (and on
  // the FreeType path the horizontal factor) is not above 0, or a glyph needs a texture
  // larger than the adapter's largest. Needs a current context.
  bool Build(const std::string& faceName, int32_t size, float scale, float horizontalFactor, bool freeType);
  // Deletes the lists and textures; a second call does nothing.
  void Release();

  // Enables texturing and sets the list base for a run of DrawText calls.
  void BeginText() const;
  void DrawText(float x, float y, std::string_view text) const;
  // The text ends at x on both paths.
  void DrawTextRightAligned(float x, float y, std::string_view text) const;
  // FreeType path: the sum of the advances; bitmap path: size per byte.
  float TextWidth(std::string_view text) const;
  // Draws (when asked) the text's lines one line step apart, breaking at CR and LF and, with
  // a width that is not 0, where a line would grow wider; gives the number of lines.
  int DrawWrappedText(float x, float y, std::string_view text, float lineStep, float maxWidth, bool draw) const;

  bool Built() const { return listBase_ != kNoLists; }
  bool FreeType() const { return freeType_; }
  GLuint ListBase() const { return listBase_; }
  float Size() const { return size_; }
  float Scale() const { return scale_; }
  float HorizontalFactor() const { return factor_; }
  float Advance(uint8_t byte) const;

 private:
  float ByteAdvance(uint8_t byte) const;

  GLuint listBase_ = kNoLists;
  bool freeType_ = true;
  float size_ = 0.0f;
  float scale_ = 1.0f;
  float factor_ = 1.0f;
  std::array<GLuint, 256> textures_{};
  std::array<float, 256> advances_{};
};

}  // namespace render
