// Fonts of the system: finding a face's file with fontconfig, rendering its glyphs for the
// 256 byte values of Windows-1252 text with FreeType, and bitmap fonts as display lists.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The Unicode character of a Windows-1252 byte; 0 for the five bytes that have none.
uint32_t Cp1252ToUnicode(uint8_t byte);

struct GlyphImage {
  bool present = false;  // the face has a character for the byte
  int32_t left = 0;      // bitmap left and top from the pen position, pixels (y up)
  int32_t top = 0;
  uint32_t width = 0;
  uint32_t rows = 0;
  // Grey: one coverage byte per pixel, rows top down, `width` bytes each.
  // Mono: one bit per pixel (bit 7 first), rows top down, (width + 7) / 8 bytes each.
  std::vector<uint8_t> pixels;
  float advance = 0.0f;  // pen advance in pixels; 0 without a character
};

struct FaceGlyphs {
  std::array<GlyphImage, 256> glyphs;
  float lineHeight = 0.0f;  // pixels between baselines of the face at this size
};

// Renders every byte's glyph of the font file at `pixelSize` (grey or mono). False with a
// reason when FreeType cannot open the face or render a glyph, or the size is not above 0;
// FreeType is released on every path.
bool RenderFaceGlyphs(const std::string& fontPath, float pixelSize, bool mono, FaceGlyphs& out, std::string& error);

// The full path of the font file of a face ("DejaVu Sans Mono"); empty when fontconfig knows
// no face whose family or full name starts with the given name (letter case ignored).
std::string FindFontFile(const std::string& faceName);

// Builds display lists firstList + 0 .. 254 drawing the face's mono glyphs of bytes 0 to 254
// at `height` pixels with glBitmap (list 255 is left alone: byte 255 draws nothing). Needs a
// current GL context. False when the face is unknown or cannot be rendered, or the height is
// not above 0.
bool CreateBitmapFont(const std::string& faceName, int height, unsigned firstList);

}  // namespace platform
