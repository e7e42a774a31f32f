// The console's windows drawn in a real GL context and read back: the hidden input and its
// caret on an injected clock, a tagged line's square in its player's colour, wrapped rows
// filling the output from the bottom, and reaction 183 emptying it. Expected pixels come from
// the font drawing the same text by itself, or from the colours the test chose. Also the
// menu's console page as a picture for people.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <filesystem>

#include "GLTestSupport.h"
#include "interface/BuiltInReactions.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "platform/GLExtensions.h"
#include "platform/Keys.h"
#include "writers/ImageWriter.h"
#include "writers/SkinWriter.h"

namespace {

constexpr int kSide = 256;
constexpr std::array<uint8_t, 3> kPlayerColour{200, 40, 90};

SkinTextureBlobs WhiteTexture() {
  SkinTextureBlobs blobs;
  std::vector<uint8_t> rgb(4 * 4 * 3, 255), alpha(4 * 4, 255);
  blobs.colour = content::MakeImageBlob(content::BlobFormat::Png, 4, 4, 3, rgb);
  blobs.alpha = content::MakeImageBlob(content::BlobFormat::Png, 4, 4, 1, alpha);
  return blobs;
}

// A region's pixels, RGB only.
std::vector<uint8_t> Region(int x, int y, int w, int h) {
  const std::vector<uint8_t> rgba = gltest::ReadPixelsRGBA(x, kSide - y - h, w, h);
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return rgb;
}

bool AnyLit(const std::vector<uint8_t>& rgb) {
  return std::any_of(rgb.begin(), rgb.end(), [](uint8_t v) { return v > 40; });
}

class ConsoleLive : public gltest::GLTest {
 protected:
  ConsoleLive() : GLTest(kSide, kSide) {}

  void SetUp() override {
    GLTest::SetUp();
    SkinFile skin;
    skin.designWidth = kSide;
    skin.designHeight = kSide;
    skin.windowCount = 3;
    skin.parents.assign(3, 0);
    skin.settingCount = 600;
    skin.windowTextColour = SkinColour{0, 255, 0, 255};
    skin.textures.push_back(WhiteTexture());
    skin.fonts.push_back(SkinFont{16, "DejaVu Sans"});
    std::string error;
    root = InterfaceRoot::CreateFromSkin(kSide, kSide, "test.skn", skin, 0, 0, 1.0f, nullptr, nullptr, false, error);
    ASSERT_TRUE(root) << error;
    font = root->FontAt(0);
    ASSERT_NE(font, nullptr);
    lineHeight = font->Size();
    ASSERT_GT(lineHeight, 4.0f);
    output = ConsoleOutput(*root);
    ASSERT_NE(output, nullptr);
    output->playerColour = [](uint8_t) { return kPlayerColour; };
  }

  // Draws only the built-in window `id` over the rectangle.
  void DrawOnly(uint8_t id, float x, float y, float w, float h, uint32_t nowMs) {
    Clear();
    root->designCamera.ApplyWhole(true);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    root->drawNowMs = nowMs;
    root->GetBuiltInWindow(id)->Draw(x, y, w, h);
    glFinish();
  }
  // The font alone drawing `text` as a line of the window at (x, y).
  void DrawReference(const std::string& text, float x, float y, float w) {
    Clear();
    root->designCamera.ApplyWhole(true);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    font->BeginText();
    font->DrawWrappedText(x, y + lineHeight, text, lineHeight, w, true);
    glFinish();
  }
  static void Clear() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  std::unique_ptr<InterfaceRoot> root;
  const render::Font* font = nullptr;
  float lineHeight = 0.0f;
  UI_ConsolePlayerTaggedOutput* output = nullptr;
};

TEST_F(ConsoleLive, HiddenInputShowsStarsAndTheCaretBlinksEvery500Ms) {
  for (char c : std::string("abc")) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
  root->SetSettingBool(146, 1);
  struct Case {
    uint32_t now;
    const char* shown;
  };
  for (const Case& c : {Case{0, "***_"}, Case{499, "***_"}, Case{500, "***"}, Case{999, "***"}, Case{1000, "***_"}}) {
    DrawOnly(ConsoleWindowId::kInput, 10, 20, 200, 30, c.now);
    const std::vector<uint8_t> drawn = Region(0, 0, kSide, 64);
    DrawReference(c.shown, 10, 20, 200);
    EXPECT_EQ(drawn, Region(0, 0, kSide, 64)) << c.now;
  }
  root->SetSettingBool(146, 0);
  DrawOnly(ConsoleWindowId::kInput, 10, 20, 200, 30, 0);
  const std::vector<uint8_t> plain = Region(0, 0, kSide, 64);
  DrawReference("abc_", 10, 20, 200);
  EXPECT_EQ(plain, Region(0, 0, kSide, 64));
}

// A line longer than its window shows its end, with the caret, in the window's rows: nothing
// is drawn below the window over what lies there. The expected end is the most of the line
// whose width fits the window with the caret, drawn by the font alone; while the caret is
// off the same characters stay where they were, without it.
TEST_F(ConsoleLive, ALongInputLineShowsItsEndInsideTheWindow) {
  const std::string typed(300, 'a');
  for (char c : typed) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
  ASSERT_EQ(root->ConsoleInputLine(), typed);
  const float x = 10, y = 20, w = 200;
  struct Case {
    uint32_t now;
    float rows;  // the window's height in rows
    const char* caret;
  };
  for (const Case& c : {Case{0, 1.5f, "_"}, Case{500, 1.5f, ""}, Case{0, 0.5f, "_"}, Case{0, 2.0f, "_"}}) {
    // The most 'a's that fit before the caret in each of the rows.
    const int rows = std::max(1, static_cast<int>(c.rows));
    std::string lastRow = "_";
    while (font->TextWidth("a" + lastRow) <= w) lastRow = "a" + lastRow;
    if (std::string(c.caret).empty()) lastRow.pop_back();
    std::string fullRow;
    while (font->TextWidth(fullRow + "a") <= w) fullRow += "a";
    std::string expected = lastRow;
    for (int r = 1; r < rows; ++r) expected = fullRow + expected;
    DrawOnly(ConsoleWindowId::kInput, x, y, w, c.rows * lineHeight, c.now);
    const std::vector<uint8_t> drawn = Region(0, 0, kSide, kSide);
    DrawReference(expected, x, y, w);
    EXPECT_EQ(drawn, Region(0, 0, kSide, kSide)) << c.now << " " << c.rows;
  }
}

TEST_F(ConsoleLive, TaggedLineSquareHasItsPlayersColourAndRowsFillFromTheBottom) {
  const float x = 8, y = 16, w = 200;
  const int rows = 6;
  const float h = rows * lineHeight + 2;
  output->AppendText("tagged\n", 2);
  output->AppendText("untagged\n", 200);
  DrawOnly(ConsoleWindowId::kOutput, x, y, w, h, 0);
  // The last line's row is the bottom row, the tagged line's the one above it.
  const float bottomRow = y + (rows - 1) * lineHeight;
  const float taggedRow = bottomRow - lineHeight;
  auto pixel = [&](float px, float py) { return Region(static_cast<int>(px), static_cast<int>(py), 1, 1); };
  EXPECT_EQ(pixel(x + lineHeight / 2, taggedRow + lineHeight / 2),
            (std::vector<uint8_t>{kPlayerColour[0], kPlayerColour[1], kPlayerColour[2]}));
  EXPECT_EQ(pixel(x + lineHeight / 2, bottomRow + lineHeight / 2), (std::vector<uint8_t>{0, 0, 0}))
      << "a tag from 15 draws no square";
  // Text: lit in both rows (right of the square), nothing above them.
  const int textX = static_cast<int>(x + 1.5f * lineHeight);
  EXPECT_TRUE(AnyLit(Region(textX, static_cast<int>(taggedRow), 60, static_cast<int>(lineHeight))));
  EXPECT_TRUE(AnyLit(Region(textX, static_cast<int>(bottomRow), 60, static_cast<int>(lineHeight))));
  EXPECT_FALSE(AnyLit(Region(0, 0, kSide, static_cast<int>(taggedRow) - 1)));

  // A line that wraps into several rows takes the bottom rows; the others move up.
  const std::string longLine(60, 'w');
  const float textWidth = w - 1.5f * lineHeight;
  const int wrapped = font->DrawWrappedText(0, 0, longLine, lineHeight, textWidth, false);
  ASSERT_GE(wrapped, 2);
  ASSERT_LE(wrapped + 2, rows);
  output->AppendText(longLine + "\n", 1);
  DrawOnly(ConsoleWindowId::kOutput, x, y, w, h, 0);
  const float longTop = y + static_cast<float>(rows - wrapped) * lineHeight;
  for (int r = 0; r < wrapped; ++r)
    EXPECT_TRUE(AnyLit(Region(textX, static_cast<int>(longTop + r * lineHeight), 100, static_cast<int>(lineHeight))))
        << "row " << r;
  EXPECT_EQ(pixel(x + lineHeight / 2, longTop + lineHeight / 2),
            (std::vector<uint8_t>{kPlayerColour[0], kPlayerColour[1], kPlayerColour[2]}));
  EXPECT_EQ(pixel(x + lineHeight / 2, longTop - 2 * lineHeight + lineHeight / 2),
            (std::vector<uint8_t>{kPlayerColour[0], kPlayerColour[1], kPlayerColour[2]}))
      << "the tagged line moved up above the untagged one";

  // 183 empties the output.
  root->SetSettingBool(183, 1);
  BuiltInReactions::Run(*root);
  DrawOnly(ConsoleWindowId::kOutput, x, y, w, h, 0);
  EXPECT_FALSE(AnyLit(Region(0, 0, kSide, kSide)));
}

// A wrapped line with more rows than are left above the newer lines shows its last rows in
// them: every row of the window is lit, and nothing is drawn above or below the window. The
// same for a newest line taller than the whole window.
TEST_F(ConsoleLive, AWrappedLineThatNoLongerFitsShowsItsLastRows) {
  const float x = 8, y = 40, w = 200;
  const int rows = 3;
  const float h = rows * lineHeight;
  const std::string longLine(120, 'w');
  const int wrapped = font->DrawWrappedText(0, 0, longLine, lineHeight, w - 1.5f * lineHeight, false);
  ASSERT_GT(wrapped, rows);
  const int textX = static_cast<int>(x + 1.5f * lineHeight);
  struct Case {
    const char* name;
    bool newerLine;
  };
  for (const Case& c : {Case{"older long line", true}, Case{"newest long line", false}}) {
    SCOPED_TRACE(c.name);
    root->SetSettingBool(183, 1);
    BuiltInReactions::Run(*root);
    output->AppendText(longLine + "\n", 200);
    if (c.newerLine) output->AppendText("end\n", 200);
    DrawOnly(ConsoleWindowId::kOutput, x, y, w, h, 0);
    for (int r = 0; r < rows; ++r)
      EXPECT_TRUE(AnyLit(Region(textX, static_cast<int>(y + r * lineHeight) + 1, 100, static_cast<int>(lineHeight) - 2)))
          << "row " << r;
    EXPECT_FALSE(AnyLit(Region(0, 0, kSide, static_cast<int>(y) - 1)));
    const int below = static_cast<int>(std::ceil(y + h)) + 1;
    EXPECT_FALSE(AnyLit(Region(0, below, kSide, kSide - below)));
  }
}

TEST_F(ConsoleLive, WindowsTooSmallForALineDrawNothing) {
  output->AppendText("hello\n", 1);
  DrawOnly(ConsoleWindowId::kOutput, 8, 8, 200, lineHeight / 2, 0);
  EXPECT_FALSE(AnyLit(Region(0, 0, kSide, kSide)));
  CommunityChatOutput(*root)->AppendText("> hi\n");
  DrawOnly(ConsoleWindowId::kCommunityChat, 8, 8, 200, lineHeight * 2, 0);
  EXPECT_TRUE(AnyLit(Region(0, 0, kSide, kSide)));
  DrawOnly(ConsoleWindowId::kCommunityChat, 8, 8, 200, 0, 0);
  EXPECT_FALSE(AnyLit(Region(0, 0, kSide, kSide)));
}

// The menu's console page at 1280 x 1024 with lines in both outputs and a typed line: the
// picture lands in build/pictures/console-menu.png.
class ConsolePicture : public gltest::GLTest {
 protected:
  ConsolePicture() : GLTest(64, 64) {}
};

TEST_F(ConsolePicture, MenuConsolePage) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  const int w = 1280, h = 1024;
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  std::string error;
  auto root = InterfaceRoot::Create(w, h, std::string(VORLEN_BUILT_SKINS) + "/menu.skn", 0, 0, 1.0f, nullptr, nullptr,
                                    false, error);
  ASSERT_TRUE(root) << error;
  root->UpdateMousePosition(5, 5);
  // F11 opens the console page (the menu's setting 628; page 600 is 8).
  root->settingsChanged = true;
  root->ApplySettingChanges(900);  // the first run binds the keys
  const auto& f11 = root->keyTables[InterfaceRoot::kPressTable][platform::ParseKeyName("f11")];
  ASSERT_NE(std::find(f11.begin(), f11.end(), 628), f11.end());
  root->SetSettingBool(628, 1);
  for (uint32_t now : {1000u, 1033u, 1066u}) {
    root->settingsChanged = true;
    root->ApplySettingChanges(now);
  }
  EXPECT_EQ(root->SettingAt(600)->GetInt(), 8);
  EXPECT_TRUE(root->SettingBool(145)) << "the console page takes the keyboard";
  UI_ConsolePlayerTaggedOutput* output = ConsoleOutput(*root);
  ASSERT_NE(output, nullptr);
  output->playerColour = [](uint8_t p) {
    return p == 0 ? std::array<uint8_t, 3>{230, 60, 60} : std::array<uint8_t, 3>{60, 120, 230};
  };
  output->AppendText("> who\n/1 : ann\n/2 : bob\n");
  output->AppendText("ann: hello everybody\n", 0);
  output->AppendText("bob: hi ann, ready when you are\n", 1);
  CommunityChatOutput(*root)->AppendText("* Now talking in #vorlen\n<carol> anyone up for a game?\n> hi\n");
  for (char c : std::string("/player bob see you")) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
  glViewport(0, 0, w, h);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  root->DrawWindows(2000);
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4), rows(pixels.size());
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  const size_t stride = static_cast<size_t>(w) * 4;
  for (size_t y = 0; y < static_cast<size_t>(h); ++y)
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>((static_cast<size_t>(h) - 1 - y) * stride), stride,
                rows.begin() + static_cast<std::ptrdiff_t>(y * stride));
  for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;
  std::filesystem::create_directories(VORLEN_PICTURES);
  EXPECT_TRUE(content::WritePng(std::string(VORLEN_PICTURES) + "/console-menu.png", w, h, 4, rows));
}

// The game skin with the console open and the general information shown, over an empty view:
// build/pictures/console-game.png.
TEST_F(ConsolePicture, GameConsoleOpen) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  const int w = 1280, h = 1024;
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  std::string error;
  auto root = InterfaceRoot::Create(w, h, std::string(VORLEN_BUILT_SKINS) + "/game.skn", 0, 0, 1.0f, nullptr, nullptr,
                                    true, error);
  ASSERT_TRUE(root) << error;
  root->setCursorPosition = [](int32_t, int32_t) {};
  root->UpdateMousePosition(5, 5);
  root->settingsChanged = true;
  root->ApplySettingChanges(900);
  // Enter (the game skin's setting 691) opens the console; F11's setting 694 shows the information.
  root->SetSettingBool(691, 1);
  root->SetSettingBool(694, 1);
  for (uint32_t now : {1000u, 1033u, 1066u}) {
    root->settingsChanged = true;
    root->ApplySettingChanges(now);
  }
  EXPECT_TRUE(root->SettingBool(145));
  EXPECT_TRUE(root->SettingBool(147));
  UI_ConsolePlayerTaggedOutput* output = ConsoleOutput(*root);
  ASSERT_NE(output, nullptr);
  output->playerColour = [](uint8_t p) {
    return p == 0 ? std::array<uint8_t, 3>{230, 60, 60} : std::array<uint8_t, 3>{60, 120, 230};
  };
  output->AppendText("> unpause\nGame Unpaused.\n");
  output->AppendText("anna: hello\n", 0);
  output->AppendText("bert: the bridge is ours\n", 1);
  root->ApplySettingChanges(1100);  // the output is sized once it holds lines
  for (char c : std::string("/allies hold the ford")) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
  root->smoothedFrameRate = 59.94;
  glViewport(0, 0, w, h);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  root->DrawWindows(2000);
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4), rows(pixels.size());
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  const size_t stride = static_cast<size_t>(w) * 4;
  for (size_t y = 0; y < static_cast<size_t>(h); ++y)
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>((static_cast<size_t>(h) - 1 - y) * stride), stride,
                rows.begin() + static_cast<std::ptrdiff_t>(y * stride));
  for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;
  std::filesystem::create_directories(VORLEN_PICTURES);
  EXPECT_TRUE(content::WritePng(std::string(VORLEN_PICTURES) + "/console-game.png", w, h, 4, rows));
}

}  // namespace

// The game skin with the console holding lines while the engine's error (setting 53 and its
// text 54, design rows 340..364) or its launch error (211, rows 300..340) stands across the
// output's usual place: no pixel of those rows has the console's text colour (235, 235, 225;
// the errors are red), the errors are drawn, and the output's newest line is drawn above them.
TEST_F(ConsolePicture, GameConsoleOutputStaysClearOfTheEngineErrors) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  const int w = 1280, h = 1024;
  const double scale = h / 768.0;
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  const std::string error = "The game's engine stopped: killed by signal 15 (Terminated). Press Menu to return.";
  struct Case {
    const char* name;
    bool engineError;
    bool launchError;
  };
  for (const Case& c : {Case{"engine error", true, false}, Case{"launch error", false, true},
                        Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    std::string failure;
    auto root = InterfaceRoot::Create(w, h, std::string(VORLEN_BUILT_SKINS) + "/game.skn", 0, 0, 1.0f, nullptr,
                                      nullptr, true, failure);
    ASSERT_TRUE(root) << failure;
    root->setCursorPosition = [](int32_t, int32_t) {};
    root->UpdateMousePosition(5, 5);
    root->settingsChanged = true;
    root->ApplySettingChanges(900);
    UI_ConsolePlayerTaggedOutput* output = ConsoleOutput(*root);
    ASSERT_NE(output, nullptr);
    for (int i = 0; i < 10; ++i) output->AppendText("> who\n/1 : default speaks a line " + std::to_string(i) + "\n");
    if (c.engineError) {
      root->SetSettingBool(53, 1);
      root->SetSettingString(54, error);
    }
    if (c.launchError)
      root->SetSettingString(211, "Could not start the game's engine: ./Tidewarden was not found or cannot be run");
    for (uint32_t now : {1000u, 1033u, 1066u}) {
      root->settingsChanged = true;
      root->ApplySettingChanges(now);
    }
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    root->DrawWindows(2000);
    // Pixels of design rows [top, bottom) in the output's column (design x 530..950 of 960)
    // that are the console's text colour, and red ones.
    const auto count = [&](int top, int bottom) {
      const int y0 = static_cast<int>(std::floor(top * scale)), y1 = static_cast<int>(std::ceil(bottom * scale));
      const int x0 = static_cast<int>(std::floor(530 * scale)), x1 = static_cast<int>(std::ceil(950 * scale));
      const std::vector<uint8_t> band = gltest::ReadPixelsRGBA(x0, h - y1, x1 - x0, y1 - y0);
      std::pair<int, int> found{0, 0};
      for (size_t i = 0; i + 3 < band.size(); i += 4) {
        if (band[i] > 120 && band[i + 1] > 120 && band[i + 2] > 110) ++found.first;
        if (band[i] > 150 && band[i] > band[i + 1] + 70 && band[i] > band[i + 2] + 70) ++found.second;
      }
      return found;
    };
    const int errorsTop = c.launchError ? 300 : 340;
    const auto [consoleOverErrors, red] = count(errorsTop, 364);
    EXPECT_EQ(consoleOverErrors, 0) << "console text across the error rows";
    EXPECT_GT(red, 0) << "the error is drawn (it reaches into the column)";
    // The output's last row lies just above the errors (rows of 16 design units).
    EXPECT_GT(count(300 - 24, 300).first, 0) << "the newest console line above the errors";
    // Nothing of the output comes up into the questions' rows at the top right.
    EXPECT_EQ(count(160, 204).first, 0);
  }
}
