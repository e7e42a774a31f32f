/*
 * Finds a font file for a face name with fontconfig, renders it with FreeType into one image for
 * each byte value of Windows-1252 text, and turns those images into OpenGL display lists.
 * FindFontFile tries an exact full-name listing before a family match. RenderFaceGlyphs maps each
 * byte through Cp1252ToUnicode, loads and renders its glyph, and copies the bitmap into tightly
 * packed top-down rows. CreateBitmapFont chains the two with mono rendering and flips each image
 * for glBitmap. Each FreeType and fontconfig object is held by a unique_ptr with a matching
 * destroy functor, so early returns free it.
 */
#include "platform/PlatformFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <fontconfig/fontconfig.h>

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace platform {
namespace {

// Bytes 0x80 to 0x9F; the others are Latin-1.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Deleters for unique_ptr; in RenderFaceGlyphs the library is declared before the face, so the
// face is destroyed first.
struct LibraryDone {
  void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FaceDone {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};
struct GlyphDone {
  void operator()(FT_Glyph g) const { FT_Done_Glyph(g); }
};

// Row r (top down) of a FreeType bitmap, whichever way its pitch runs.
const uint8_t* Row(const FT_Bitmap& bitmap, unsigned r) {
  // A negative pitch means FreeType stored the rows bottom up, so row r sits at rows - 1 - r; the
  // magnitude is the stored row length, which may be longer than the pixel data.
  const int pitch = bitmap.pitch;
  const unsigned magnitude = static_cast<unsigned>(pitch < 0 ? -pitch : pitch);
  const unsigned stored = pitch < 0 ? bitmap.rows - 1 - r : r;
  return bitmap.buffer + size_t(stored) * magnitude;
}

bool RenderGlyph(FT_Face face, uint8_t byte, bool mono, GlyphImage& out, std::string& error) {
  // Reset first, so a byte with no character leaves present false, no pixels and advance 0.
  out = GlyphImage{};
  const uint32_t character = Cp1252ToUnicode(byte);
  // Cp1252ToUnicode gives 0 for bytes with no character, and glyph index 0 is the face's
  // missing-glyph box, so neither is drawn.
  const FT_UInt index = character == 0 ? 0 : FT_Get_Char_Index(face, character);
  if (index == 0) return true;  // no character: draws nothing, advance 0
  // FT_LOAD_TARGET_MONO hints the outline for one-bit output, which matches the mono render mode
  // used below.
  if (FT_Load_Glyph(face, index, mono ? (FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) : FT_LOAD_DEFAULT) != 0) {
    error = "cannot load the glyph of byte " + std::to_string(byte);
    return false;
  }
  FT_Glyph raw = nullptr;
  if (FT_Get_Glyph(face->glyph, &raw) != 0) {
    error = "cannot copy the glyph of byte " + std::to_string(byte);
    return false;
  }
  std::unique_ptr<FT_GlyphRec_, GlyphDone> glyph(raw);
  // With the last argument 1, a successful conversion frees the outline glyph and stores the
  // bitmap glyph in raw; on failure raw is unchanged and the unique_ptr still frees it.
  if (FT_Glyph_To_Bitmap(&raw, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
    error = "cannot render the glyph of byte " + std::to_string(byte);
    return false;
  }
  // FreeType has already freed the old pointer, so it is released without a free and the new
  // bitmap glyph is taken over.
  glyph.release();
  glyph.reset(raw);
  const auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(raw);
  const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
  const bool isMono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  // Empty bitmaps, such as that of a space, pass whatever pixel mode they report.
  if (bitmap.pixel_mode != (mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY) && bitmap.width != 0) {
    error = "unexpected pixel mode for byte " + std::to_string(byte);
    return false;
  }
  out.present = true;
  // FreeType gives the advance in 26.6 fixed point, so 640 becomes 10 pixels.
  out.advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
  out.left = bitmapGlyph->left;
  out.top = bitmapGlyph->top;
  out.width = bitmap.width;
  out.rows = bitmap.rows;
  // Mono rows pack eight pixels per byte, so width 10 needs 2 bytes; copying row by row drops any
  // padding the pitch adds.
  const size_t rowBytes = isMono ? (size_t(bitmap.width) + 7) / 8 : size_t(bitmap.width);
  out.pixels.resize(rowBytes * bitmap.rows);
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    const uint8_t* row = Row(bitmap, r);
    std::copy_n(row, rowBytes, out.pixels.begin() + static_cast<std::ptrdiff_t>(r * rowBytes));
  }
  return true;
}

}  // namespace

uint32_t Cp1252ToUnicode(uint8_t byte) {
  // Bytes 0x80 to 0x9F come from the table; every other byte equals its Unicode code point.
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

bool RenderFaceGlyphs(const std::string& fontPath, float pixelSize, bool mono, FaceGlyphs& out, std::string& error) {
  // Written as !(x > 0) so that NaN is refused as well; the upper bound keeps pixelSize * 64 small
  // enough for FT_F26Dot6.
  if (!(pixelSize > 0.0f) || pixelSize > 4096.0f) {
    error = "font size " + std::to_string(pixelSize) + " is not above 0 (or is too large)";
    return false;
  }
  FT_Library rawLibrary = nullptr;
  if (FT_Init_FreeType(&rawLibrary) != 0) {
    error = "cannot start FreeType";
    return false;
  }
  std::unique_ptr<FT_LibraryRec_, LibraryDone> library(rawLibrary);
  FT_Face rawFace = nullptr;
  if (FT_New_Face(library.get(), fontPath.c_str(), 0, &rawFace) != 0) {
    error = "cannot open the font file \"" + fontPath + "\"";
    return false;
  }
  std::unique_ptr<FT_FaceRec_, FaceDone> face(rawFace);
  // The size in 26.6 fixed point, so 12.0 becomes 768; with resolution 0 FreeType assumes 72 dpi,
  // where one point is one pixel.
  const auto size26 = static_cast<FT_F26Dot6>(pixelSize * 64.0f);
  if (FT_Set_Char_Size(face.get(), size26, size26, 0, 0) != 0) {
    error = "cannot size the font \"" + fontPath + "\"";
    return false;
  }
  // metrics.height is 26.6 fixed point as well.
  out.lineHeight = static_cast<float>(face->size->metrics.height) / 64.0f;
  for (int c = 0; c < 256; ++c) {
    // One failing byte fails the whole face; out may still hold the glyphs rendered before it.
    if (!RenderGlyph(face.get(), static_cast<uint8_t>(c), mono, out.glyphs[static_cast<size_t>(c)], error)) return false;
  }
  return true;
}

namespace {

struct PatternDone {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ConfigDone {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // The casts to unsigned char are needed because tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// True when one of the pattern's texts under `object` starts with the name.
bool AnyStartsWith(FcPattern* pattern, const char* object, const std::string& name) {
  FcChar8* value = nullptr;
  // Index i walks every value stored under the object until fontconfig reports no more.
  for (int i = 0; FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i) {
    if (StartsWithIgnoringCase(reinterpret_cast<const char*>(value), name)) return true;
  }
  return false;
}

struct FontSetDone {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDone {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};

// The file of the installed face whose full name is `faceName` ("DejaVu Sans Bold"), or empty.
// A family match alone would give the family's regular face for such a name. Among several
// files of that name the smallest path wins, so the choice does not depend on the scan order.
std::string FileByFullName(FcConfig* config, const std::string& faceName) {
  std::unique_ptr<FcPattern, PatternDone> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetDone> objects(FcObjectSetBuild(FC_FILE, FC_FULLNAME, nullptr));
  if (!pattern || !objects) return {};
  FcPatternAddString(pattern.get(), FC_FULLNAME, reinterpret_cast<const FcChar8*>(faceName.c_str()));
  // FcFontList keeps only the fonts whose full name matches the pattern, and the object set asks
  // for just their file and full name.
  std::unique_ptr<FcFontSet, FontSetDone> fonts(FcFontList(config, pattern.get(), objects.get()));
  if (!fonts) return {};
  std::string best;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    const std::string path = reinterpret_cast<const char*>(file);
    // std::string comparison is bytewise, so the same file wins whatever order the list arrives
    // in.
    if (best.empty() || path < best) best = path;
  }
  return best;
}

}  // namespace

std::string FindFontFile(const std::string& faceName) {
  if (faceName.empty()) return {};
  // A configuration of our own for each look-up: fontconfig's global one is never freed.
  std::unique_ptr<FcConfig, ConfigDone> config(FcInitLoadConfigAndFonts());
  if (!config) return {};
  // A full face name ("DejaVu Serif Bold") first, then a family name ("DejaVu Serif").
  if (std::string path = FileByFullName(config.get(), faceName); !path.empty()) return path;
  std::unique_ptr<FcPattern, PatternDone> pattern(FcPatternCreate());
  if (!pattern) return {};
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
  // Both substitution steps run before FcFontMatch so that configured aliases and default
  // properties are filled into the pattern.
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, PatternDone> match(FcFontMatch(config.get(), pattern.get(), &result));
  if (!match || result != FcResultMatch) return {};
  // fontconfig always offers some face; only one of the asked name counts.
  if (!AnyStartsWith(match.get(), FC_FAMILY, faceName) && !AnyStartsWith(match.get(), FC_FULLNAME, faceName))
    return {};
  // For example, a request for "DejaVu Serif" passes on a match of family "DejaVu Serif", while
  // "Sans" would not pass on "DejaVu Sans".
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return {};
  // The string belongs to match, so it is copied into the returned std::string before match is
  // destroyed.
  return reinterpret_cast<const char*>(file);
}

bool CreateBitmapFont(const std::string& faceName, int height, unsigned firstList) {
  if (height <= 0) return false;
  const std::string path = FindFontFile(faceName);
  if (path.empty()) return false;
  FaceGlyphs glyphs;
  std::string error;
  if (!RenderFaceGlyphs(path, static_cast<float>(height), true, glyphs, error)) return false;
  // The caller's unpack alignment is saved and restored afterwards; mono rows are packed to (width
  // + 7) / 8 bytes rather than to the default 4, so alignment 1 is set for the upload.
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::vector<uint8_t> flipped;
  for (unsigned c = 0; c < 255; ++c) {
    const GlyphImage& g = glyphs.glyphs[c];
    const size_t rowBytes = (size_t(g.width) + 7) / 8;
    // glBitmap takes the bottom row first.
    flipped.assign(rowBytes * g.rows, 0);
    for (size_t r = 0; r < g.rows; ++r) {
      std::copy_n(g.pixels.begin() + static_cast<std::ptrdiff_t>(r * rowBytes), rowBytes,
                  flipped.begin() + static_cast<std::ptrdiff_t>((g.rows - 1 - r) * rowBytes));
    }
    glNewList(firstList + c, GL_COMPILE);
    // The origin puts the bitmap at the pen: xorig is -left and yorig is rows - top, so a glyph 10
    // rows tall with top 8 gets yorig 2 and reaches two pixels below the baseline; afterwards the
    // raster position moves on by the advance.
    glBitmap(static_cast<GLsizei>(g.width), static_cast<GLsizei>(g.rows), static_cast<GLfloat>(-g.left),
             static_cast<GLfloat>(static_cast<int32_t>(g.rows) - g.top), g.advance, 0.0f,
             flipped.empty() ? nullptr : flipped.data());
    glEndList();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  return true;
}

}  // namespace platform
