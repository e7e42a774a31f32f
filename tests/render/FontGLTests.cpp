// Fonts under a real GL context: glyphs drawn on both paths compared with the test's own
// FreeType rendering, widths, wrapping hand-counted on DejaVu Sans Mono, and failures.
#include <gtest/gtest.h>

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "GLTestSupport.h"
#include "platform/PlatformFonts.h"
#include "render/Font.h"

namespace {

constexpr const char* kMono = "DejaVu Sans Mono";
constexpr int kSize = 32;

// The test's own rendering of one character of a face (DejaVu Sans Mono at kSize pixels unless
// told otherwise).
struct Reference {
  int left = 0, top = 0, width = 0, rows = 0;
  std::vector<uint8_t> coverage;  // rows top down, 0..255 (mono: 0 or 255)
};

Reference Render(uint32_t character, bool mono, const char* faceName = kMono, float pixelSize = kSize) {
  Reference ref;
  const std::string path = platform::FindFontFile(faceName);
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
    const auto size26 = static_cast<FT_F26Dot6>(pixelSize * 64.0f);
    FT_Set_Char_Size(face, size26, size26, 0, 0);
    FT_Load_Char(face, character, mono ? (FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) : FT_LOAD_RENDER);
    FT_GlyphSlot slot = face->glyph;
    if (mono && slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) FT_Render_Glyph(slot, FT_RENDER_MODE_MONO);
    ref.left = slot->bitmap_left;
    ref.top = slot->bitmap_top;
    ref.width = int(slot->bitmap.width);
    ref.rows = int(slot->bitmap.rows);
    for (int r = 0; r < ref.rows; ++r) {
      const uint8_t* row = slot->bitmap.buffer + r * slot->bitmap.pitch;
      for (int x = 0; x < ref.width; ++x) {
        ref.coverage.push_back(mono ? ((row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0) : row[x]);
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return ref;
}

class FontGL : public gltest::GLTest {
 protected:
  void SetUp() override {
    gltest::GLTest::SetUp();
    glViewport(0, 0, Width(), Height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, Width(), Height(), 0, -1, 1);  // y down, pixel edges on integers
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
  }

  // The red channel of the window, rows top down.
  std::vector<uint8_t> Screen() {
    const std::vector<uint8_t> rgba = gltest::ReadPixelsRGBA(0, 0, Width(), Height());
    std::vector<uint8_t> red(size_t(Width()) * Height());
    for (int y = 0; y < Height(); ++y) {
      for (int x = 0; x < Width(); ++x) red[size_t(y) * Width() + x] = rgba[(size_t(Height() - 1 - y) * Width() + x) * 4];
    }
    return red;
  }

  // Every pixel of the screen against the reference glyph placed with its pen at (x0, y0).
  void ExpectGlyph(const Reference& ref, int x0, int y0, int tolerance) {
    const std::vector<uint8_t> screen = Screen();
    int lit = 0;
    for (int y = 0; y < Height(); ++y) {
      for (int x = 0; x < Width(); ++x) {
        const int gx = x - (x0 + ref.left);
        const int gy = y - (y0 - ref.top);
        const int expected =
            gx >= 0 && gy >= 0 && gx < ref.width && gy < ref.rows ? ref.coverage[size_t(gy) * ref.width + gx] : 0;
        const int got = screen[size_t(y) * Width() + x];
        lit += got != 0;
        ASSERT_LE(std::abs(got - expected), tolerance) << "pixel " << x << ", " << y;
      }
    }
    EXPECT_GT(lit, 20);
  }
};

TEST_F(FontGL, FreeTypeGlyphAtOneTexelPerPixelMatchesFreeType) {
  render::Font font;
  ASSERT_TRUE(font.Build(kMono, kSize, 1.0f, 1.0f, true));
  const float scale = font.Scale();
  ASSERT_GT(scale, 1.0f) << "the line height is above the size";
  font.BeginText();
  glPushMatrix();
  glScalef(scale, scale, 1.0f);  // one unit of the font: `scale` pixels
  font.DrawText(40.0f / scale, 100.0f / scale, "A");
  glPopMatrix();
  ExpectGlyph(Render('A', false), 40, 100, 2);
  font.Release();
  font.Release();
  EXPECT_FALSE(font.Built());
}

// Letters beyond ASCII, held as their Windows-1252 bytes, are drawn as the face's glyph of
// their character on both paths: é, ö, Ø, ç, and the euro sign and Œ from 0x80-0x9F.
TEST_F(FontGL, Windows1252LettersAreDrawnAsTheirCharacters) {
  const struct {
    char byte;
    uint32_t character;
  } cases[] = {{'\xE9', 0xE9}, {'\xF6', 0xF6}, {'\xD8', 0xD8}, {'\xE7', 0xE7}, {'\x80', 0x20AC}, {'\x8C', 0x152}};
  for (const bool freeType : {true, false}) {
    render::Font font;
    ASSERT_TRUE(font.Build(kMono, kSize, 1.0f, 1.0f, freeType));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.character) + (freeType ? " FreeType" : " bitmap"));
      glClear(GL_COLOR_BUFFER_BIT);
      const float scale = freeType ? font.Scale() : 1.0f;
      if (freeType) font.BeginText();
      glPushMatrix();
      glScalef(scale, scale, 1.0f);
      font.DrawText(40.0f / scale, 100.0f / scale, std::string(1, c.byte));
      glPopMatrix();
      ExpectGlyph(Render(c.character, !freeType), 40, 100, freeType ? 2 : 0);
    }
    font.Release();
  }
}

TEST_F(FontGL, BitmapGlyphIsItsMonoBitmap) {
  render::Font font;
  ASSERT_TRUE(font.Build(kMono, kSize, 1.0f, 1.0f, false));
  font.DrawText(40.0f, 100.0f, "g");
  ExpectGlyph(Render('g', true), 40, 100, 0);
  font.Release();
}

// At 800 x 600 the menu's small font (DejaVu Sans, 14 units of a design 768 high) is drawn in
// design units, where one line is 14 units high and so each glyph a little smaller than the
// bitmap it was rendered from. A stroke one pixel thin (a hyphen, a point, the comma's tail)
// still lights the screen over it wherever within a pixel the text starts. At about 1.16
// texels a pixel, some pixel centre lies within 0.58 texel of a texel's centre along each axis
// and filtering gives it about 0.4 of that texel there: at least a sixth of the stroke's own
// coverage for a point, thin both ways.
TEST_F(FontGL, ThinStrokesOfSmallTextShowAtEveryPixelOffset) {
  constexpr float kDesignScale = 600.0f / 768.0f;
  constexpr int kSmall = 14;
  render::Font font;
  ASSERT_TRUE(font.Build("DejaVu Sans", kSmall, kDesignScale, 1.0f, true));
  for (const char c : {'-', '.', ','}) {
    const Reference ref = Render(static_cast<uint8_t>(c), false, "DejaVu Sans", kSmall * kDesignScale);
    ASSERT_FALSE(ref.coverage.empty()) << c;
    const int strongest = *std::max_element(ref.coverage.begin(), ref.coverage.end());
    for (int quarter = 0; quarter < 16; ++quarter) {
      glClear(GL_COLOR_BUFFER_BIT);
      const float x = 40.0f + static_cast<float>(quarter % 4) / 4.0f;
      const float y = 100.0f + static_cast<float>(quarter / 4) / 4.0f;
      font.BeginText();
      glPushMatrix();
      glScalef(kDesignScale, kDesignScale, 1.0f);  // design units, as the interface draws
      font.DrawText(x / kDesignScale, y / kDesignScale, std::string(1, c));
      glPopMatrix();
      const std::vector<uint8_t> screen = Screen();
      const int brightest = *std::max_element(screen.begin(), screen.end());
      EXPECT_GE(brightest * 6, strongest) << "'" << c << "' with its pen at " << x << ", " << y;
    }
  }
  font.Release();
}

TEST_F(FontGL, WidthsAndBytesWithoutCharacters) {
  render::Font font;
  ASSERT_TRUE(font.Build(kMono, 20, 1.0f, 1.0f, true));
  const float a = font.Advance('a');
  ASSERT_GT(a, 0.0f);
  EXPECT_FLOAT_EQ(font.TextWidth("abc"), 3 * a);
  EXPECT_FLOAT_EQ(font.Advance(0x81), 0.0f) << "no character in Windows-1252";
  EXPECT_FLOAT_EQ(font.TextWidth("a\x81" "b"), 2 * a);
  EXPECT_GT(font.Advance(0xE9), 0.0f) << "e acute has its glyph";
  font.Release();

  ASSERT_TRUE(font.Build(kMono, 20, 1.0f, 1.0f, false));
  EXPECT_FLOAT_EQ(font.TextWidth("a\x81\xFF"), 60.0f) << "size per byte";
  // Byte 255 has no list on the bitmap path: it draws nothing.
  font.DrawText(40.0f, 100.0f, "\xFF");
  for (uint8_t v : Screen()) ASSERT_EQ(v, 0);
  font.Release();
}

TEST_F(FontGL, BitmapRightAlignedTextEndsAtX) {
  render::Font font;
  ASSERT_TRUE(font.Build(kMono, kSize, 1.0f, 1.0f, false));
  font.DrawTextRightAligned(200.0f, 100.0f, "MMM");
  const std::vector<uint8_t> screen = Screen();
  int leftmost = Width(), rightmost = -1;
  for (int y = 0; y < Height(); ++y) {
    for (int x = 0; x < Width(); ++x) {
      if (screen[size_t(y) * Width() + x]) {
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
    }
  }
  EXPECT_LT(rightmost, 200);
  EXPECT_GE(leftmost, 200 - 3 * kSize);
  font.Release();
}

TEST_F(FontGL, WrapsBreakWhereHandCounted) {
  render::Font font;
  ASSERT_TRUE(font.Build(kMono, 20, 1.0f, 1.0f, true));
  const float a = font.Advance('x');  // every glyph of the mono face
  struct Case {
    const char* text;
    float widthInGlyphs;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"hello world", 8, {"hello ", "world"}},             // the blank stays at the line's end
      {"hello  world", 8, {"hello  ", "world"}},
      {"one-two", 5, {"one", "-two"}},                      // "-" goes to the next line
      {"snake_case", 7, {"snake", "_case"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},            // no break point: at the overflow
      {"abc", 0.5f, {"a", "b", "c"}},                       // a glyph wider than the width
      {"ab cd\nef", 0, {"ab cd", "ef"}},                    // width 0: hard breaks only
      {"ab\r\ncd", 0, {"ab", "cd"}},                        // CR LF: one break
      {"ab\n\ncd", 0, {"ab", "cd"}},                        // LF LF: one break
      {"ab\n\n\ncd", 0, {"ab", "", "cd"}},
      {"", 5, {}},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const float width = c.widthInGlyphs == 0 ? 0.0f : c.widthInGlyphs * a + a / 4;
    EXPECT_EQ(font.DrawWrappedText(0, 0, text, 10, width, false), int(c.lines.size()))
        << "\"" << text << "\"";
  }
  font.Release();

  ASSERT_TRUE(font.Build(kMono, 10, 1.0f, 1.0f, false));
  EXPECT_EQ(font.DrawWrappedText(0, 0, "abcdefg", 10, 35, false), 3) << "10 per byte: abc def g";
  font.Release();
}

TEST_F(FontGL, WrappedLinesAreDrawnOneStepApart) {
  render::Font font;
  ASSERT_TRUE(font.Build(kMono, kSize, 1.0f, 1.0f, false));
  // "MM MM" at 2.5 glyphs per line: two lines, the second 60 pixels lower.
  EXPECT_EQ(font.DrawWrappedText(20.0f, 60.0f, "MM MM", 60.0f, 2.5f * kSize, true), 2);
  const std::vector<uint8_t> screen = Screen();
  const auto litRows = [&](int from, int to) {
    int lit = 0;
    for (int y = from; y < to; ++y) {
      for (int x = 0; x < Width(); ++x) lit += screen[size_t(y) * Width() + x] != 0;
    }
    return lit;
  };
  EXPECT_GT(litRows(60 - kSize, 60), 0) << "first line above its baseline";
  EXPECT_GT(litRows(120 - kSize, 120), 0) << "second line above its baseline";
  EXPECT_EQ(litRows(125, Height()), 0);
  font.Release();
}

TEST_F(FontGL, UnknownFaceAndBadSizesFail) {
  render::Font font;
  for (bool freeType : {true, false}) {
    EXPECT_FALSE(font.Build("No Such Face Anywhere", 12, 1.0f, 1.0f, freeType));
    EXPECT_FALSE(font.Build(kMono, 0, 1.0f, 1.0f, freeType));
    EXPECT_FALSE(font.Build(kMono, 12, 0.0f, 1.0f, freeType));
    EXPECT_FALSE(font.Built());
  }
  EXPECT_FALSE(font.Build(kMono, 12, 1.0f, 0.0f, true));
  EXPECT_FALSE(font.Build(kMono, 12, 1.0f, -1.0f, true));
  EXPECT_TRUE(platform::FindFontFile("dejavu sans mono").ends_with("DejaVuSansMono.ttf"));
  EXPECT_EQ(platform::FindFontFile("No Such Face Anywhere"), "");
}

// Every face of fonts-dejavu-core by its family or full name, in any case.
TEST(FontFiles, FamiliesAndFullNamesOfTheCoreFaces) {
  const std::pair<const char*, const char*> cases[] = {
      {"DejaVu Sans", "/DejaVuSans.ttf"},
      {"DejaVu Sans Bold", "/DejaVuSans-Bold.ttf"},
      {"dejavu sans bold", "/DejaVuSans-Bold.ttf"},
      {"DejaVu Sans Mono", "/DejaVuSansMono.ttf"},
      {"DejaVu Sans Mono Bold", "/DejaVuSansMono-Bold.ttf"},
      {"DejaVu Serif", "/DejaVuSerif.ttf"},
      {"DejaVu Serif Bold", "/DejaVuSerif-Bold.ttf"},
  };
  for (const auto& [face, file] : cases) {
    EXPECT_TRUE(platform::FindFontFile(face).ends_with(file)) << face << ": " << platform::FindFontFile(face);
  }
  EXPECT_EQ(platform::FindFontFile("DejaVu Sans Heavy Nonexistent"), "");
}

}  // namespace
