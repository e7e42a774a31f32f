// The live interface root in a real GL context: the built skins load at two screen sizes,
// broken skins give their text or build, window drawing read back from the frame buffer,
// input routing to built-in windows, and repeated building and release of the game skin.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "GLTestSupport.h"
#include "ScriptBuilder.h"
#include "TestSupport.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"
#include "panels/Timeline.h"
#include "platform/GLExtensions.h"
#include "sound/Sound.h"
#include "sound/SoundSystem.h"
#include "sys/Files.h"
#include "writers/ImageWriter.h"
#include "writers/OggVorbisWriter.h"
#include "writers/SkinWriter.h"
#include "writers/WriterFiles.h"

namespace {

// Sound runs on openal-soft's null backend, named before any thread starts.
[[maybe_unused]] const bool nullSound = testing_support::NameNullSoundBackend();

constexpr int kSide = 256;

// A colour blob and an alpha blob of a picture given as RGBA texels (rows top-down).
SkinTextureBlobs Blobs(int width, int height, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> rgb, alpha;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    alpha.push_back(rgba[i + 3]);
  }
  SkinTextureBlobs blobs;
  blobs.colour = content::MakeImageBlob(content::BlobFormat::Png, width, height, 3, rgb);
  blobs.alpha = content::MakeImageBlob(content::BlobFormat::Png, width, height, 1, alpha);
  return blobs;
}

SkinTextureBlobs Plain(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return Blobs(width, height, rgba);
}

// A texel colour that differs for every (x, y) of a small picture.
std::array<uint8_t, 4> Texel(int x, int y) {
  return {static_cast<uint8_t>(30 + x * 50), static_cast<uint8_t>(20 + y * 60), static_cast<uint8_t>(200 - x * 20 - y * 10),
          255};
}

// The pixel at design (x, y) of a kSide x kSide window whose design size is its pixel size.
std::array<uint8_t, 4> PixelAt(int x, int y) {
  const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, kSide - 1 - y, 1, 1);
  return {p[0], p[1], p[2], p[3]};
}

bool Lit(int x, int y) {
  const auto p = PixelAt(x, y);
  return p[0] + p[1] + p[2] > 60;
}

class LiveRoot : public gltest::GLTest {
 protected:
  LiveRoot() : GLTest(kSide, kSide) {}

  // A design area of the window's size and `windows` windows under the root.
  SkinFile BaseSkin(uint16_t windows) const {
    SkinFile skin;
    skin.designWidth = kSide;
    skin.designHeight = kSide;
    skin.windowCount = windows;
    skin.parents.assign(windows, 0);
    skin.settingCount = 600;
    return skin;
  }

  std::unique_ptr<InterfaceRoot> Build(const SkinFile& skin, sound::SoundSystem* sounds = nullptr) {
    std::string error;
    auto root = InterfaceRoot::CreateFromSkin(kSide, kSide, "test.skn", skin, 0, 0, 1.0f, nullptr, sounds, false, error);
    EXPECT_TRUE(root) << error;
    return root;
  }

  // Places window i and points its definition at `offset` in the script.
  static void Place(InterfaceRoot& root, size_t i, float x, float y, float w, float h, uint32_t offset) {
    WindowRecord& record = root.Window(i);
    record.x = x;
    record.y = y;
    record.width = w;
    record.height = h;
    record.definition = offset;
  }

  static void Clear() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
};

// --- The built skins

TEST_F(LiveRoot, EachBuiltSkinMakesAMenuRootWithExactlyItsWindows) {
  for (const char* name : {"menu.skn", "game.skn", "LevelEditor.skn"}) {
    const std::string path = std::string(VORLEN_BUILT_SKINS) + "/" + name;
    SkinFile skin;
    std::string error;
    ASSERT_TRUE(LoadSkinFile(path, skin, error)) << error;
    for (auto [w, h] : {std::pair{1280, 1024}, std::pair{1920, 1080}}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(w) + "x" + std::to_string(h));
      auto root = InterfaceRoot::Create(w, h, path, 0, 0, 1.0f, nullptr, nullptr, false, error);
      ASSERT_TRUE(root) << error;
      EXPECT_EQ(root->WindowCount(), size_t{skin.windowCount} + 1);
      EXPECT_EQ(root->Textures().size(), skin.textures.size());
      EXPECT_EQ(root->FontCount(), skin.fonts.size());
      EXPECT_EQ(root->DesignHeight(), 768);
      EXPECT_EQ(root->DesignWidth(), 768 * w / h);
      for (const SkinTexture& t : root->Textures()) EXPECT_TRUE(glIsTexture(t.name));
      // Menu mode builds no in-game window.
      for (uint32_t id = 0; id < 80; ++id) {
        if (!BuiltInWindowId::BuiltInMode(id, false)) {
          EXPECT_EQ(root->GetBuiltInWindow(id), nullptr);
        }
      }
      // After the first script run every drawn window lies inside the design area.
      root->settingsChanged = true;
      root->ApplySettingChanges(1000);
      std::set<uint32_t> ids;
      for (size_t i = 1; i < root->WindowCount(); ++i) {
        if (root->Window(i).definition == WindowRecord::kNone) continue;
        const uint32_t at = root->Window(i).definition;
        if (at + 1 < root->Script().size() && root->Script()[at] == 18) ids.insert(root->Script()[at + 1]);
        const WindowRect r = root->GetWindowRect(i);
        EXPECT_GE(r.x, 0.0f) << i;
        EXPECT_GE(r.y, 0.0f) << i;
        EXPECT_LE(r.x + r.width, static_cast<float>(root->DesignWidth())) << i;
        EXPECT_LE(r.y + r.height, static_cast<float>(root->DesignHeight())) << i;
      }
      // A window for every built-in id of the skin's own mode (the menu's; in game for the
      // game skin; the editor's selectors and minimap for the editor's).
      const std::string skinName = name;
      for (uint32_t id = 1; id < BuiltInWindowId::kLimit; ++id) {
        bool wanted = false;
        if (skinName == "menu.skn") wanted = BuiltInWindowId::BuiltInMode(id, false);
        if (skinName == "game.skn") wanted = id == 1 || BuiltInWindowId::BuiltInMode(id, true);
        if (skinName == "LevelEditor.skn")
          wanted = id == 1 || id == 2 || (id >= 66 && id <= 68) ||
                   (BuiltInWindowId::BuiltInMode(id, true) && BuiltInWindowId::BuiltInMode(id, false));
        if (skinName == "game.skn" && id >= 66 && id <= 68) wanted = false;  // the editor's selectors
        if (wanted) {
          EXPECT_TRUE(ids.count(id)) << "built-in id " << id;
        }
      }
    }
  }
}

// The fill colour of a picture ("texture NAME 4 4" then "  fill R G B A") in a skin source.
std::array<int, 4> SourceFill(const std::string& source, const std::string& texture) {
  std::string text;
  EXPECT_TRUE(sys::ReadWholeFile(source, text)) << source;
  const size_t at = text.find("\ntexture " + texture + " ");
  std::array<int, 4> c{-1, -1, -1, -1};
  if (at == std::string::npos) return c;
  const size_t fill = text.find("fill ", at);
  if (fill != std::string::npos) std::sscanf(text.c_str() + fill, "fill %d %d %d %d", &c[0], &c[1], &c[2], &c[3]);
  return c;
}

// The top-left corners of the menu's buttons on its first page, in design units: the column of
// ten pages at x -450 from the centre, from y 170 every 48 units, and "Play the demo" at -180, 290.
std::vector<std::pair<double, double>> MenuButtonCorners(int designWidth) {
  std::vector<std::pair<double, double>> corners;
  for (int i = 0; i < 10; ++i) corners.emplace_back(designWidth / 2 - 450.0, 170.0 + 48.0 * i);
  corners.emplace_back(designWidth / 2 - 180.0, 290.0);
  return corners;
}

// The menu at 1280 x 1024 and 1920 x 1080 without a hover, drawn into a frame buffer of the
// screen's size: 3 px inside each button's top-left corner, the edge picture's colour of the
// source ("texture edge 4 4", "fill 150 180 240 255"); the title centred on the screen.
class MenuPicture : public gltest::GLTest {
 protected:
  MenuPicture() : GLTest(64, 64) {}
  // The built skin `file` at w x h, or null (its reason reported as a failure).
  static std::unique_ptr<InterfaceRoot> BuiltSkinRoot(int w, int h, const char* file) {
    std::string error;
    auto root = InterfaceRoot::Create(w, h, std::string(VORLEN_BUILT_SKINS) + "/" + file, 0, 0, 1.0f, nullptr,
                                      nullptr, false, error);
    EXPECT_TRUE(root) << error;
    return root;
  }
  // The first script runs, which settle the page.
  static void Settle(InterfaceRoot& root) {
    for (uint32_t now : {1000u, 1033u, 1066u}) {
      root.settingsChanged = true;
      root.ApplySettingChanges(now);
    }
  }
  // The windows drawn over a frame of grey level `under` filling w x h.
  static void DrawOver(InterfaceRoot& root, int w, int h, float under) {
    glViewport(0, 0, w, h);
    glClearColor(under, under, under, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    root.DrawWindows(1100);
  }
};

// At 800 x 600 the version text in the bottom-left corner (design x 12..312, y 738..762)
// shows every character of "1.1.0.0", its points too: seven separate lit marks.
TEST_F(MenuPicture, TheVersionKeepsItsPointsAt800x600) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  constexpr int w = 800, h = 600;
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  auto root = BuiltSkinRoot(w, h, "menu.skn");
  ASSERT_TRUE(root);
  const std::string version = "1.1.0.0";
  root->SetSettingString(177, version);
  root->UpdateMousePosition(400, 5);
  Settle(*root);
  DrawOver(*root, w, h, 0.0f);
  const double scale = h / 768.0;
  const int x0 = static_cast<int>(12 * scale), x1 = static_cast<int>(312 * scale);
  const int y0 = static_cast<int>(738 * scale), y1 = static_cast<int>(std::ceil(766 * scale));
  const int bw = x1 - x0, bh = y1 - y0;
  std::vector<uint8_t> band(static_cast<size_t>(bw) * static_cast<size_t>(bh) * 4);
  glReadPixels(x0, h - y1, bw, bh, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
  // Lit: brighter than half of the text colour's green (235 235 225) over the dark backdrop.
  std::vector<int> mark(static_cast<size_t>(bw) * static_cast<size_t>(bh), 0);
  const auto lit = [&](int x, int y) { return band[(static_cast<size_t>(y) * bw + x) * 4 + 1] > 117; };
  int marks = 0;
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) {
      if (!lit(x, y) || mark[static_cast<size_t>(y) * bw + x] != 0) continue;
      ++marks;
      std::vector<std::pair<int, int>> todo{{x, y}};
      mark[static_cast<size_t>(y) * bw + x] = marks;
      while (!todo.empty()) {
        auto [cx, cy] = todo.back();
        todo.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = cx + dx, ny = cy + dy;
            if (nx < 0 || ny < 0 || nx >= bw || ny >= bh || !lit(nx, ny)) continue;
            int& m = mark[static_cast<size_t>(ny) * bw + nx];
            if (m != 0) continue;
            m = marks;
            todo.emplace_back(nx, ny);
          }
      }
    }
  }
  EXPECT_EQ(marks, static_cast<int>(version.size()));
}

TEST_F(MenuPicture, ButtonsShowTheirPictureColourAtBothSizes) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  const std::array<int, 4> edge = SourceFill(std::string(VORLEN_SKIN_SOURCES) + "/menu.txt", "edge");
  ASSERT_EQ(edge[3], 255);
  for (auto [w, h] : {std::pair{1280, 1024}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    gltest::OffscreenTarget target(w, h);
    ASSERT_TRUE(target.Complete());
    auto root = BuiltSkinRoot(w, h, "menu.skn");
    ASSERT_TRUE(root);
    root->UpdateMousePosition(5, 5);  // over no button
    Settle(*root);
    DrawOver(*root, w, h, 0.0f);
    const double scale = h / 768.0;
    const int designWidth = 768 * w / h;
    for (auto [x, y] : MenuButtonCorners(designWidth)) {
      const int px = static_cast<int>(std::floor(x * scale)) + 3;
      const int py = static_cast<int>(std::floor(y * scale)) + 3;
      std::vector<uint8_t> p(4);
      glReadPixels(px, h - 1 - py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
      EXPECT_NEAR(p[0], edge[0], 2) << x << ", " << y;
      EXPECT_NEAR(p[1], edge[1], 2) << x << ", " << y;
      EXPECT_NEAR(p[2], edge[2], 2) << x << ", " << y;
    }
    // The frame for people: build/pictures/menu-WxH.png (rows top down, opaque).
    {
      std::vector<uint8_t> frame(static_cast<size_t>(w) * static_cast<size_t>(h) * 4), rows(frame.size());
      glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
      const size_t stride = static_cast<size_t>(w) * 4;
      for (size_t y = 0; y < static_cast<size_t>(h); ++y)
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>((static_cast<size_t>(h) - 1 - y) * stride), stride,
                    rows.begin() + static_cast<std::ptrdiff_t>(y * stride));
      for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;  // the screen shows no alpha
      std::filesystem::create_directories(VORLEN_PICTURES);
      EXPECT_TRUE(content::WritePng(std::string(VORLEN_PICTURES) + "/menu-" + std::to_string(w) + "x" +
                                        std::to_string(h) + ".png",
                                    w, h, 4, rows));
    }
    // The title's lit pixels (design rows 80..148, under the emblem) are centred on the screen.
    const int top = static_cast<int>(80 * scale), bottom = static_cast<int>(148 * scale);
    std::vector<uint8_t> band(static_cast<size_t>(w) * static_cast<size_t>(bottom - top) * 4);
    glReadPixels(0, h - bottom, w, bottom - top, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
    int left = w, right = -1;
    for (size_t i = 0; i + 3 < band.size(); i += 4) {
      if (band[i] > 180 && band[i + 1] > 180 && band[i + 2] > 180) {
        const int x = static_cast<int>((i / 4) % static_cast<size_t>(w));
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    ASSERT_GE(right, left) << "no title";
    EXPECT_NEAR((left + right) / 2.0, w / 2.0, 4.0) << left << ".." << right;
    root.reset();
  }
}

// The game screen at 1280 x 1024 drawn twice into a frame buffer of that size, once over a white
// and once over a black frame that stand for the world drawn under the whole screen: the top bar
// (design rows 0..40) and the bottom panel (the last 200 design rows) cover it wholly, so each of
// their pixels is the same over both. The panel's first row is its edge line ("rect 0 0 64 1
// 120 150 200 255" in the source) and the row just above it is still the world's.
TEST_F(MenuPicture, TheGameBarAndPanelCoverTheWorldUnderThem) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  constexpr int w = 1280, h = 1024;
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  auto root = BuiltSkinRoot(w, h, "game.skn");
  ASSERT_TRUE(root);
  root->UpdateMousePosition(w - 1, h / 2);  // over no button
  Settle(*root);
  // Rows top down, RGB.
  const auto draw = [&](float world) {
    DrawOver(*root, w, h, world);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 3);
    for (size_t y = 0; y < static_cast<size_t>(h); ++y)
      for (size_t x = 0; x < static_cast<size_t>(w); ++x)
        for (size_t c = 0; c < 3; ++c) rows[(y * w + x) * 3 + c] = rgba[(((h - 1 - y) * w) + x) * 4 + c];
    return rows;
  };
  const std::vector<uint8_t> overWhite = draw(1.0f);
  const std::vector<uint8_t> overBlack = draw(0.0f);
  const auto at = [&](const std::vector<uint8_t>& rows, int x, int y, int c) {
    return static_cast<int>(rows[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)]);
  };
  const double scale = h / 768.0;
  const int barBottom = static_cast<int>(40 * scale);       // the last row wholly inside the bar
  const double panelTop = (768 - 200) * scale;               // 757.3
  const int firstPanelRow = static_cast<int>(panelTop) + 1;  // the first row wholly inside the panel
  int seeThrough = 0, worst = 0, worstX = 0, worstY = 0;
  for (int y = 0; y < h; ++y) {
    if (y >= barBottom && y < firstPanelRow) continue;
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(at(overWhite, x, y, c) - at(overBlack, x, y, c));
        if (d > 1) ++seeThrough;
        if (d > worst) {
          worst = d;
          worstX = x;
          worstY = y;
        }
      }
    }
  }
  EXPECT_EQ(seeThrough, 0) << "the world shows through by up to " << worst << " at " << worstX << ", " << worstY;
  // Left of the minimap, where no other window draws.
  const int x = 2;
  const std::array<int, 3> edgeLine = {120, 150, 200};
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(at(overBlack, x, firstPanelRow + 1, c), edgeLine[static_cast<size_t>(c)], 4) << c;
    EXPECT_EQ(at(overWhite, x, firstPanelRow - 2, c), 255) << c;
    EXPECT_EQ(at(overBlack, x, firstPanelRow - 2, c), 0) << c;
  }
  root.reset();
}

// The time line's bar (design x from the centre - 240 to + 240, y 58..98) drawn over a white and
// over a black world at 1280 x 1024 is the same: the world, and the order and hierarchy lines
// drawn over it, do not show through. The mouse over the bar still finds the time line itself
// (a built-in window, kind 18, id 16), not the ground under it.
TEST_F(MenuPicture, TheTimeLineCoversTheWorldUnderIt) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  constexpr int w = 1280, h = 1024;
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  auto root = BuiltSkinRoot(w, h, "game.skn");
  ASSERT_TRUE(root);
  root->UpdateMousePosition(w - 1, h / 2);  // over no button
  Settle(*root);
  const double scale = h / 768.0;
  const int designWidth = 768 * w / h;
  const int left = static_cast<int>(std::ceil((designWidth / 2 - 240) * scale));
  const int right = static_cast<int>((designWidth / 2 + 240) * scale);
  const int top = static_cast<int>(std::ceil(58 * scale)), bottom = static_cast<int>(98 * scale);
  const auto band = [&](float world) {
    DrawOver(*root, w, h, world);
    std::vector<uint8_t> rgba(static_cast<size_t>(right - left) * static_cast<size_t>(bottom - top) * 4);
    glReadPixels(left, h - bottom, right - left, bottom - top, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  };
  const std::vector<uint8_t> overWhite = band(1.0f), overBlack = band(0.0f);
  int seeThrough = 0;
  for (size_t i = 0; i < overWhite.size(); ++i)
    if (i % 4 != 3 && std::abs(overWhite[i] - overBlack[i]) > 1) ++seeThrough;
  EXPECT_EQ(seeThrough, 0) << "of " << overWhite.size() / 4 << " pixels";

  root->UpdateMousePosition((left + right) / 2, (top + bottom) / 2);
  const uint16_t hit = root->HitTestWindows();
  const uint32_t definition = root->Window(hit).definition;
  ASSERT_LT(size_t{definition} + 1, root->Script().size());
  EXPECT_EQ(root->Script()[definition], 18);
  EXPECT_EQ(root->Script()[definition + 1], 16);
  root.reset();
}

// At 800 x 600 the time line's labels over its bar ("present", "+30 sec", ...) stand clear of
// the top bar's buttons (design y 6..34; Resume and To present above the bar's middle): the
// rows from the buttons' bottom edge down to the bar hold the labels' letters or the buttons'
// edge, never both, with an empty row between them.
TEST_F(MenuPicture, TheTimeLineLabelsStandClearOfTheTopBarButtons) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  constexpr int w = 800, h = 600;
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  auto root = BuiltSkinRoot(w, h, "game.skn");
  ASSERT_TRUE(root);
  root->inGame = true;
  panels::BuildTimelineWindow(*root, 1000);
  ASSERT_NE(panels::TimelineWindow(*root), nullptr);
  root->UpdateMousePosition(w - 1, h / 2);  // over neither the bar nor a button
  Settle(*root);
  DrawOver(*root, w, h, 0.0f);
  const double scale = h / 768.0;
  const int designWidth = 768 * w / h;
  // The time line's columns, and the rows from the buttons' top to the line's bar.
  const int left = static_cast<int>(std::ceil((designWidth / 2 - 240) * scale));
  const int right = static_cast<int>((designWidth / 2 + 240) * scale);
  const std::vector<uint8_t> rgba = gltest::ReadPixelsRGBA(0, 0, w, h);
  const auto pixel = [&](int x, int y) {  // y from the top
    const size_t i = (static_cast<size_t>(h - 1 - y) * w + static_cast<size_t>(x)) * 4;
    return std::array<int, 3>{rgba[i], rgba[i + 1], rgba[i + 2]};
  };
  // The buttons' edge is the edge picture's colour (150, 180, 240); the labels' letters are
  // light grey.
  const auto edge = [&](int x, int y) {
    const auto p = pixel(x, y);
    return std::abs(p[0] - 150) <= 8 && std::abs(p[1] - 180) <= 8 && std::abs(p[2] - 240) <= 8;
  };
  const auto letter = [&](int x, int y) {
    const auto p = pixel(x, y);
    return p[0] > 120 && p[1] > 120 && std::abs(p[0] - p[2]) < 50;
  };
  // The lowest row of the buttons' edge: lit all along the Resume and To present columns.
  const int buttonsLeft = static_cast<int>(std::ceil(380 * scale)) + 1;
  const int buttonsRight = static_cast<int>(584 * scale) - 1;
  int edgeRow = -1;
  for (int y = 0; y < static_cast<int>(58 * scale); ++y) {
    int along = 0;
    for (int x = buttonsLeft; x < buttonsRight; ++x) along += edge(x, y) ? 1 : 0;
    if (along > (buttonsRight - buttonsLeft) * 3 / 4) edgeRow = y;
  }
  ASSERT_GE(edgeRow, 0) << "no button edge found";
  EXPECT_NEAR(edgeRow, 34 * scale - 1, 1.5);
  // The label "present" stands over the line's left end, between the buttons' edge and the
  // bar; no letter reaches the edge's rows or the row under them.
  int letters = 0, highest = h;
  for (int y = edgeRow + 1; y < static_cast<int>(std::ceil(98 * scale)); ++y)
    for (int x = left; x < right; ++x)
      if (letter(x, y)) {
        ++letters;
        highest = std::min(highest, y);
      }
  EXPECT_GT(letters, 20) << "no label drawn";
  for (int y = edgeRow - 2; y <= edgeRow + 1; ++y)
    for (int x = left; x < right; ++x) EXPECT_FALSE(letter(x, y)) << "a letter touches the buttons at " << x << ", " << y;
  EXPECT_GT(highest, edgeRow + 1);
  root.reset();
}

// A press over the game view dragged beyond its threshold shows the box it selects on release:
// a bright two-pixel line from the press to the mouse over a faint fill, gone once released.
TEST_F(MenuPicture, TheGameViewDragBoxIsDrawnFromThePressToTheMouse) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  constexpr int w = 1024, h = 768;  // the design area's own size: design units are pixels
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  auto root = BuiltSkinRoot(w, h, "game.skn");
  ASSERT_TRUE(root);
  root->inGame = true;
  root->UpdateMousePosition(300, 120);
  root->OnLeftButtonDown(false);
  root->UpdateMousePosition(700, 420);
  root->OnMouseMove();
  Settle(*root);
  // Pixel (x, y) counted from the top, over a black world.
  const auto at = [&](int x, int y) {
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, h - 1 - y, 1, 1);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  DrawOver(*root, w, h, 0.0f);
  const std::array<int, 3> line = {140, 230, 255};
  const std::array<int, 3> fill = {19, 35, 40};  // 40 of 255 of (120, 220, 255) over black
  struct Case {
    int x, y;
    bool onLine;
  };
  // The line's rows and columns: 120-121 and 418-419 down, 300-301 and 698-699 across (the
  // middle of the top row holds the pause text).
  for (const Case c : {Case{620, 120, true}, Case{620, 121, true}, Case{620, 419, true}, Case{300, 300, true},
                       Case{301, 300, true}, Case{699, 300, true}, Case{620, 122, false}, Case{620, 417, false},
                       Case{302, 300, false}, Case{697, 300, false}, Case{500, 270, false}}) {
    const auto p = at(c.x, c.y);
    for (size_t k = 0; k < 3; ++k) {
      if (c.onLine) {
        EXPECT_NEAR(p[k], line[k], 3) << c.x << "," << c.y << " channel " << k;
      } else {
        EXPECT_NEAR(p[k], fill[k], 3) << c.x << "," << c.y << " channel " << k;
      }
    }
  }
  // Outside the box the world stays as it is.
  for (const auto& [x, y] : {std::pair{620, 118}, std::pair{620, 421}, std::pair{298, 300}, std::pair{701, 300}})
    EXPECT_EQ(at(x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;

  root->OnLeftButtonUp();
  Settle(*root);
  DrawOver(*root, w, h, 0.0f);
  for (const auto& [x, y] : {std::pair{620, 120}, std::pair{300, 300}, std::pair{500, 270}})
    EXPECT_EQ(at(x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
  root.reset();
}

// A box dragged from the game view onto the bottom panel (from design row 568) or up over the
// top bar (rows 0..40) keeps its line where it crosses them: the opaque panel and bar do not
// hide it. The line is opaque, so its pixels are its own colour whatever lies under it.
TEST_F(MenuPicture, TheDragBoxIsDrawnOverTheBarAndThePanel) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  constexpr int w = 1024, h = 768;
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  const std::array<int, 3> line = {140, 230, 255};
  const auto at = [&](int x, int y) {
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, h - 1 - y, 1, 1);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  struct Case {
    const char* over;
    int mouseX, mouseY;
    std::vector<std::pair<int, int>> linePixels;
  };
  // Pressed at (300, 300): down to (700, 700) the left, right and bottom lines run through the
  // panel; up to (700, 20) the top line and both sides run through the bar.
  const Case cases[] = {
      {"panel", 700, 700, {{300, 650}, {301, 600}, {699, 650}, {698, 600}, {500, 698}, {450, 699}}},
      {"bar", 700, 20, {{500, 20}, {450, 21}, {300, 30}, {699, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.over);
    auto root = BuiltSkinRoot(w, h, "game.skn");
    ASSERT_TRUE(root);
    root->inGame = true;
    root->UpdateMousePosition(300, 300);
    root->OnLeftButtonDown(false);
    root->UpdateMousePosition(c.mouseX, c.mouseY);
    root->OnMouseMove();
    Settle(*root);
    DrawOver(*root, w, h, 0.0f);
    for (const auto& [x, y] : c.linePixels) {
      const auto p = at(x, y);
      for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(p[k], line[k], 3) << x << "," << y << " channel " << k;
    }
    root->OnLeftButtonUp();
    root.reset();
  }
}

// The level editor's two red error lines (the engine's error and the open error) at three
// screen shapes: every one of their lit red pixels lies right of the tools panel, whose right
// edge is design x 220, and each line shows some.
TEST_F(MenuPicture, TheEditorsErrorLinesStayRightOfTheToolsPanel) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  for (auto [w, h] : {std::pair{1024, 768}, std::pair{1280, 1024}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    gltest::OffscreenTarget target(w, h);
    ASSERT_TRUE(target.Complete());
    auto root = BuiltSkinRoot(w, h, "LevelEditor.skn");
    ASSERT_TRUE(root);
    root->UpdateMousePosition(w - 1, 60);  // over no button
    root->SetSettingBool(53, 1);
    root->SetSettingString(54, "Tidewarden failed to load");
    root->SetSettingString(520, "Could not open level");
    Settle(*root);
    DrawOver(*root, w, h, 0.0f);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const double scale = h / 768.0;
    const int panelRight = static_cast<int>(std::ceil(220 * scale));
    // The text colour is (255, 120, 100); nothing else on the screen is that red.
    const auto red = [](const uint8_t* p) { return p[0] > 150 && p[0] > p[1] + 70 && p[0] > p[2] + 70; };
    // Rows top down: the engine's error at design 700..724, the open error at 724..748.
    for (auto [first, last] : {std::pair{700, 724}, std::pair{724, 748}}) {
      int inside = 0, right = 0;
      for (int y = static_cast<int>(first * scale); y < static_cast<int>(last * scale); ++y) {
        for (int x = 0; x < w; ++x) {
          if (!red(&rgba[(static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4]))
            continue;
          (x < panelRight ? inside : right) += 1;
        }
      }
      EXPECT_EQ(inside, 0) << "red pixels over the panel in design rows " << first << ".." << last;
      EXPECT_GT(right, 0) << "no text in design rows " << first << ".." << last;
    }
    root.reset();
  }
}

// On every menu page that shows the input line (design centre - 184, 542, 618 x 34) no button is
// drawn over it: none of its pixels has the button edge's colour. (The list's Up and Down sat on
// the profiles page's line.)
TEST_F(MenuPicture, NoButtonCoversTheInputLine) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  const std::array<int, 4> edge = SourceFill(std::string(VORLEN_SKIN_SOURCES) + "/menu.txt", "edge");
  ASSERT_EQ(edge[3], 255);
  constexpr int w = 1024, h = 768;  // design units are pixels
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  const struct {
    const char* name;
    int page;
  } pages[] = {{"profiles", 2}, {"options", 7}, {"console", 8}};
  for (const auto& c : pages) {
    SCOPED_TRACE(c.name);
    auto root = BuiltSkinRoot(w, h, "menu.skn");
    ASSERT_TRUE(root);
    root->SetSettingInt(600, c.page);
    root->UpdateMousePosition(w - 1, h - 1);  // over no button
    Settle(*root);
    DrawOver(*root, w, h, 0.0f);
    const int x0 = w / 2 - 184, y0 = 542, bw = 618, bh = 34;
    std::vector<uint8_t> band(static_cast<size_t>(bw) * static_cast<size_t>(bh) * 4);
    glReadPixels(x0, h - y0 - bh, bw, bh, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
    int covered = 0;
    for (size_t i = 0; i + 3 < band.size(); i += 4) {
      if (std::abs(band[i] - edge[0]) <= 2 && std::abs(band[i + 1] - edge[1]) <= 2 && std::abs(band[i + 2] - edge[2]) <= 2)
        ++covered;
    }
    EXPECT_EQ(covered, 0);
    root.reset();
  }
}

// Pixels of a rectangle (x, top y, width, height; rows top down on a screen `screenHeight`
// high) in the window text colour (235, 235, 225): the panels behind the editor's lines are
// darker.
int TextColouredPixels(int x, int top, int width, int height, int screenHeight) {
  const std::vector<uint8_t> band = gltest::ReadPixelsRGBA(x, screenHeight - top - height, width, height);
  int lit = 0;
  for (size_t i = 0; i + 3 < band.size(); i += 4)
    if (band[i] > 120 && band[i + 1] > 120 && band[i + 2] > 110) ++lit;
  return lit;
}

// The level editor's input line (design 230..630 by 728..752 at the bottom) shows only while a
// name or value is typed: with "Save as" closed, the "levels/" it left and the blinking caret
// no longer stand over the game view (nor take the brush's clicks there); opened, the name is
// drawn.
TEST_F(MenuPicture, TheEditorsInputLineShowsOnlyWhileTyping) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  constexpr int w = 1024, h = 768;  // design units are pixels
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  auto root = BuiltSkinRoot(w, h, "LevelEditor.skn");
  ASSERT_TRUE(root);
  root->UpdateMousePosition(w - 1, 300);  // over no button
  const auto litPixels = [&] { return TextColouredPixels(230, 728, 400, 24, h); };
  struct Case {
    const char* what;
    bool saveAsShown;
    bool drawn;
  };
  for (const Case& c : {Case{"Save as closed", false, false}, Case{"Save as open", true, true}}) {
    SCOPED_TRACE(c.what);
    root->SetSettingBool(611, c.saveAsShown ? 1 : 0);
    root->SetHintText("levels/");
    Settle(*root);
    // At 1100 ms the caret is in its shown half-second.
    DrawOver(*root, w, h, 0.0f);
    if (c.drawn) {
      EXPECT_GT(litPixels(), 20);
    } else {
      EXPECT_EQ(litPixels(), 0);
    }
  }
  root.reset();
}

// The level editor's file line (design 10..154 by 8..30, top left) names the open level, and
// a new level, which has no file yet, is said to be one: the line is never blank. (It was
// empty after "New".)
TEST_F(MenuPicture, TheEditorsFileLineNamesTheLevelOrSaysItIsNew) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  constexpr int w = 1024, h = 768;  // design units are pixels
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  auto root = BuiltSkinRoot(w, h, "LevelEditor.skn");
  ASSERT_TRUE(root);
  root->UpdateMousePosition(w - 1, 300);  // over no button
  // Text-coloured pixels of the line, and of its left part alone (where a name's first
  // characters stand).
  const auto lit = [&](int width) { return TextColouredPixels(10, 8, width, 22, h); };
  int newLine = 0;
  for (const char* name : {"", "levels/x.tsc"}) {
    SCOPED_TRACE(name);
    root->SetSettingString(512, name);
    Settle(*root);
    DrawOver(*root, w, h, 0.0f);
    EXPECT_GT(lit(144), 20);
    if (*name == 0) newLine = lit(144);
  }
  // The two lines differ: the new level's is the longer text.
  EXPECT_GT(newLine, lit(144));
  root.reset();
}

// The level editor's open panel: a folder chosen in the left list and taken with "Use folder"
// shows its files on the right and its own folders on the left (with ".." to go back up), so a
// level two folders down can be reached. (The left list used to keep the first folder's.)
TEST_F(MenuPicture, TheEditorsUseFolderShowsTheChosenFoldersOwnFolders) {
  ASSERT_TRUE(platform::LoadFramebufferEntryPoints());
  constexpr int w = 1024, h = 768;  // design units are pixels
  gltest::OffscreenTarget target(w, h);
  ASSERT_TRUE(target.Complete());
  std::filesystem::create_directories("maps/deeper/deepest");
  std::ofstream("maps/first.tsc") << "x";
  std::ofstream("maps/deeper/second.tsc") << "x";
  auto root = BuiltSkinRoot(w, h, "LevelEditor.skn");
  ASSERT_TRUE(root);
  auto* folders = dynamic_cast<UI_DirectoryChooser*>(root->GetBuiltInWindow(64));
  auto* files = dynamic_cast<UI_FileChooser*>(root->GetBuiltInWindow(65));
  ASSERT_TRUE(folders && files);
  // The open panel as "Open" shows it: the current folder on the left, "levels" on the right.
  root->SetSettingBool(606, 1);
  root->SetSettingString(352, ".");
  root->SetSettingBool(353, 1);
  root->UpdateMousePosition(w - 1, h - 1);
  Settle(*root);
  // "Use folder": design (centre - 180, 436), 120 x 26.
  const auto useFolder = [&](const std::string& name) {
    const auto& names = folders->Names();
    const auto at = std::find(names.begin(), names.end(), name);
    ASSERT_NE(at, names.end()) << name;
    folders->SelectItem(static_cast<int32_t>(at - names.begin()));
    root->UpdateMousePosition(w / 2 - 180 + 20, 436 + 10);
    Settle(*root);
    root->OnLeftButtonDown(false);
    root->OnLeftButtonUp();
    Settle(*root);
    root->UpdateMousePosition(w - 1, h - 1);
    Settle(*root);
  };
  const auto has = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  useFolder("maps");
  EXPECT_TRUE(has(files->Names(), "first.tsc"));
  EXPECT_TRUE(has(folders->Names(), "deeper"));
  EXPECT_TRUE(has(folders->Names(), ".."));
  useFolder("deeper");
  EXPECT_TRUE(has(files->Names(), "second.tsc"));
  EXPECT_FALSE(has(files->Names(), "first.tsc"));
  EXPECT_TRUE(has(folders->Names(), "deepest"));
  useFolder("..");
  EXPECT_TRUE(has(files->Names(), "first.tsc"));
  EXPECT_TRUE(has(folders->Names(), "deeper"));
  root.reset();
}

// --- Broken skins

TEST_F(LiveRoot, CutSkinsGiveTheReadersTextAndBrokenValuesStillBuild) {
  const std::string path = std::string(VORLEN_BUILT_SKINS) + "/menu.skn";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(sys::ReadWholeFile(path, bytes));
  std::string error;
  // Structure errors: a file cut anywhere, and a missing file.
  for (size_t cut : {size_t{0}, size_t{4}, size_t{20}, size_t{60}, bytes.size() / 2, bytes.size() - 1}) {
    const std::string cutPath = Folder() + "/cut.skn";
    ASSERT_TRUE(content::SaveBytes(cutPath, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)));
    error.clear();
    EXPECT_FALSE(InterfaceRoot::Create(kSide, kSide, cutPath, 0, 0, 1.0f, nullptr, nullptr, false, error)) << cut;
    EXPECT_FALSE(error.empty()) << cut;
  }
  EXPECT_FALSE(InterfaceRoot::Create(kSide, kSide, Folder() + "/none.skn", 0, 0, 1.0f, nullptr, nullptr, false, error));
  EXPECT_EQ(error, "Could not load skin file " + Folder() + "/none.skn.");

  struct ValueCase {
    const char* label;
    std::function<void(SkinFile&)> change;
  };
  const ValueCase cases[] = {
      {"both design sizes 0", [](SkinFile& s) { s.designWidth = s.designHeight = 0; }},
      {"colour size 0", [](SkinFile& s) { s.textures.push_back({}); }},
      {"undecodable colour", [](SkinFile& s) { s.textures.push_back({{1, 2, 3, 4}, {}}); }},
      {"alpha of another size", [](SkinFile& s) {
         SkinTextureBlobs b = Plain(4, 4, 9, 9, 9);
         b.alpha = Plain(2, 2, 0, 0, 0).alpha;
         s.textures.push_back(b);
       }},
      {"parents beyond the table", [](SkinFile& s) { s.parents.assign(s.windowCount, 60000); }},
      {"time-line parameters 0", [](SkinFile& s) { s.timelineFirst = s.timelineSecond = 0; }},
      {"sound format flag 0", [](SkinFile& s) { s.sounds.push_back({0, {1, 2, 3}}); }},
      {"frames over missing textures", [](SkinFile& s) {
         s.animations[2].frames.push_back({0, 999, 0, 0, 4, 4});
         s.animations[2].frameCount = static_cast<int16_t>(s.animations[2].frames.size());
       }},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.label);
    SkinFile skin;
    ASSERT_TRUE(ReadSkinFile(bytes, skin, error));
    c.change(skin);
    std::vector<uint8_t> out;
    ASSERT_TRUE(content::WriteSkinFile(skin, out, error)) << error << " " << c.label;
    const std::string changed = Folder() + "/changed.skn";
    ASSERT_TRUE(content::SaveBytes(changed, out));
    auto root = InterfaceRoot::Create(kSide, kSide, changed, 0, 0, 1.0f, nullptr, nullptr, false, error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(root->Textures().size(), skin.textures.size());  // stand-ins keep the indexes
    EXPECT_GE(root->timelineFirst, 1);
    EXPECT_GE(root->timelineSecond, 1);
    root->DrawWindows(1000);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(LiveRoot, TextureStandInsAreOneWhiteTexel) {
  SkinFile skin = BaseSkin(0);
  skin.textures.push_back({});
  skin.textures.push_back({{1, 0x89, 'P', 'N'}, {}});
  skin.textures.push_back(Plain(2, 3, 10, 20, 30));
  auto root = Build(skin);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->Textures().size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(root->Textures()[i].width, 1);
    EXPECT_EQ(root->Textures()[i].height, 1);
  }
  EXPECT_EQ(root->Textures()[2].width, 2);
  EXPECT_EQ(root->Textures()[2].height, 3);
  EXPECT_EQ(root->TextureName(3), 0u);
}

TEST_F(LiveRoot, AFontThatCannotBeBuiltGivesItsText) {
  SkinFile skin = BaseSkin(0);
  skin.fonts.push_back({16, "DejaVu Sans"});
  skin.fonts.push_back({16, "No Such Face At All"});
  std::string error;
  EXPECT_FALSE(InterfaceRoot::CreateFromSkin(kSide, kSide, "t.skn", skin, 0, 0, 1.0f, nullptr, nullptr, false, error));
  EXPECT_EQ(error, "Could not load font No Such Face At All.");
}

// --- Drawing, read back (design size = screen size)

TEST_F(LiveRoot, PicturesShowTheirTexelsByTheRule) {
  SkinFile skin = BaseSkin(2);
  std::vector<uint8_t> square, wide;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const auto texel = Texel(x % 4, y);
      if (x < 4) square.insert(square.end(), texel.begin(), texel.end());
      wide.insert(wide.end(), texel.begin(), texel.end());
    }
  skin.textures.push_back(Blobs(4, 4, square));
  skin.textures.push_back(Blobs(8, 4, wide));  // width 8, height 4
  ScriptBuilder s;
  s.U8(14).U16(0).U16(0).U16(0).I16(4).I16(4);  // offset 0: the whole square
  // Offset 11: a = 0, c = 2 over the height 4 gives s 0..0.5; b = 0, d = 8 over the width 8 gives t 0..1.
  s.U8(14).U16(1).U16(0).U16(0).I16(2).I16(8);
  skin.script = s.Bytes();
  auto root = Build(skin);
  ASSERT_TRUE(root);
  Place(*root, 1, 16, 16, 4, 4, 0);
  Place(*root, 2, 40, 16, 4, 4, 11);
  Clear();
  root->DrawWindows(0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const auto want = Texel(x, y);
      EXPECT_EQ(PixelAt(16 + x, 16 + y)[0], want[0]) << x << "," << y;
      EXPECT_EQ(PixelAt(16 + x, 16 + y)[1], want[1]) << x << "," << y;
      EXPECT_EQ(PixelAt(16 + x, 16 + y)[2], want[2]) << x << "," << y;
      // s runs over the picture's columns 0..3 of 8 (half), t over its 4 rows: texel (x, y).
      const auto wideWant = Texel(x % 4, y);
      EXPECT_EQ(PixelAt(40 + x, 16 + y)[0], wideWant[0]) << x << "," << y;
      EXPECT_EQ(PixelAt(40 + x, 16 + y)[1], wideWant[1]) << x << "," << y;
    }
  EXPECT_FALSE(Lit(15, 15));
  EXPECT_FALSE(Lit(20, 20));
}

TEST_F(LiveRoot, AlphaMovesResizesAndAnimationsFollowTheClock) {
  SkinFile skin = BaseSkin(6);
  skin.textures.push_back(Plain(2, 2, 255, 255, 255));
  skin.textures.push_back(Plain(2, 2, 255, 0, 0));
  skin.textures.push_back(Plain(2, 2, 0, 255, 0));
  ScriptBuilder s;
  s.U8(14).U16(0).U16(0).U16(0).I16(2).I16(2);                        // 0: white
  s.U8(10).U32(1000).I16(0).I16(100).I16(160).I16(100);               // 11: eased move
  s.U8(12).U32(1000).U16(0).U16(0).U16(40).U16(40);                   // 24: linear resize
  s.U8(16).U32(200).U16(2);                                           // 37: looping, two frames
  s.U32(100).U16(1).U16(0).U16(0).I16(2).I16(2);
  s.U32(200).U16(2).U16(0).U16(0).I16(2).I16(2);
  s.U8(15).U32(200).U16(2);                                           // 72: once
  s.U32(100).U16(1).U16(0).U16(0).I16(2).I16(2);
  s.U32(200).U16(2).U16(0).U16(0).I16(2).I16(2);
  s.U8(14).U16(7).U16(0).U16(0).I16(2).I16(2);                        // 107: texture beyond the table
  skin.script = s.Bytes();
  ASSERT_EQ(skin.script.size(), 118u);
  auto root = Build(skin);
  ASSERT_TRUE(root);
  Place(*root, 1, 200, 200, 20, 20, 0);
  root->Window(1).storedFloat = 0.5f;
  Place(*root, 2, 0, 100, 8, 8, 0);
  root->Window(2).positionAnimation = 11;
  root->Window(2).positionAnimationStartMs = 0;
  Place(*root, 3, 100, 150, 0, 0, 0);
  root->Window(3).sizeAnimation = 24;
  root->Window(3).sizeAnimationStartMs = 0;
  Place(*root, 4, 10, 200, 10, 10, 37);
  Place(*root, 5, 30, 200, 10, 10, 72);
  Place(*root, 6, 60, 200, 10, 10, 107);

  Clear();
  root->DrawWindows(250);
  // Alpha 0.5 of white over black.
  EXPECT_NEAR(PixelAt(210, 210)[0], 128, 1);
  // Eased: 0.25^2 x (3 - 0.5) = 15.625 % of 160 = 25.
  EXPECT_FALSE(Lit(24, 104));
  EXPECT_TRUE(Lit(25, 104));
  EXPECT_TRUE(Lit(32, 104));
  EXPECT_FALSE(Lit(33, 104));
  // Resize at a quarter: 10 x 10.
  EXPECT_TRUE(Lit(109, 159));
  EXPECT_FALSE(Lit(110, 155));
  // Looping at 250 mod 200 = 50: the first frame (red); once past its end: the last (green).
  EXPECT_EQ(PixelAt(15, 205)[0], 255);
  EXPECT_EQ(PixelAt(15, 205)[1], 0);
  EXPECT_EQ(PixelAt(35, 205)[1], 255);
  EXPECT_FALSE(Lit(65, 205));

  Clear();
  root->DrawWindows(150);
  EXPECT_EQ(PixelAt(15, 205)[1], 255);  // second frame
  EXPECT_EQ(PixelAt(35, 205)[1], 255);
  EXPECT_TRUE(Lit(105, 155));  // 150 ms of 1,000: 6 x 6
  EXPECT_FALSE(Lit(106, 153));

  // A clock before the animation's start counts as its start, never negative.
  root->Window(2).positionAnimationStartMs = 5000;
  Clear();
  root->DrawWindows(4000);
  EXPECT_TRUE(Lit(0, 104));
  EXPECT_FALSE(Lit(9, 104));
}

TEST_F(LiveRoot, TextsStayInsideTheirWindowAndNeedAFont) {
  SkinFile skin = BaseSkin(3);
  skin.fonts.push_back({20, "DejaVu Sans"});
  skin.windowTextColour = {255, 255, 255, 255};
  ScriptBuilder s;
  s.U8(19).U8(0).Text16("WWWW WWWW WWWW WWWW WWWW");  // 0
  const size_t second = s.Bytes().size();
  s.U8(19).U8(3).Text16("WWWW");  // a font beyond the table
  skin.script = s.Bytes();
  auto root = Build(skin);
  ASSERT_TRUE(root);
  Place(*root, 1, 100, 100, 40, 30, 0);
  Place(*root, 2, 20, 20, 60, 30, static_cast<uint32_t>(second));
  Clear();
  root->DrawWindows(0);
  const std::vector<uint8_t> pixels = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  size_t inside = 0, outside = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const size_t at = (static_cast<size_t>(kSide - 1 - y) * kSide + x) * 4;
      if (pixels[at] + pixels[at + 1] + pixels[at + 2] == 0) continue;
      const bool in = x >= 100 && x < 140 && y >= 100 && y < 130;
      (in ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 20u);
  EXPECT_EQ(outside, 0u);
}

// A wrapped text in a window that holds one and a half of its rows shows its first row only:
// the second is not drawn cut in half by the window's bottom. Two rows fit a window of two.
TEST_F(LiveRoot, AWrappedTextShowsOnlyTheRowsThatFitWhole) {
  SkinFile skin = BaseSkin(2);
  skin.fonts.push_back({20, "DejaVu Sans"});
  skin.windowTextColour = {255, 255, 255, 255};
  ScriptBuilder s;
  s.U8(19).U8(0).Text16("WWW WWW");
  skin.script = s.Bytes();
  auto root = Build(skin);
  ASSERT_TRUE(root);
  const render::Font* font = root->FontAt(0);
  ASSERT_NE(font, nullptr);
  const float size = font->Size();
  const float width = std::ceil(font->TextWidth("WWW")) + 4.0f;
  ASSERT_GT(font->TextWidth("WWW WWW"), width);
  ASSERT_LT(2.0f * size, 120.0f);
  const auto litRows = [&](int top, int bottom) {
    const std::vector<uint8_t> pixels = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
    int lit = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < kSide; ++x) {
        const size_t at = (static_cast<size_t>(kSide - 1 - y) * kSide + x) * 4;
        if (pixels[at] + pixels[at + 1] + pixels[at + 2] > 60) ++lit;
      }
    return lit;
  };
  const int y = 40;
  const int firstBottom = y + static_cast<int>(std::ceil(size));
  struct Case {
    float rows;  // the window's height in rows
    bool secondShown;
  };
  for (const Case& c : {Case{1.6f, false}, Case{2.0f, true}}) {
    SCOPED_TRACE(c.rows);
    Place(*root, 1, 20, static_cast<float>(y), width, c.rows * size, 0);
    Clear();
    root->DrawWindows(0);
    EXPECT_GT(litRows(y, firstBottom), 20);
    const int below = litRows(firstBottom + 1, kSide);
    if (c.secondShown)
      EXPECT_GT(below, 20);
    else
      EXPECT_EQ(below, 0);
  }
}

// A text longer than its one-row window shows that it is cut: a value of one word (a path, a
// host) shows "..." and the end that fits, as a typed line shows its end; a sentence shows its
// start and "..."; a text that fits is drawn as it is. Each is compared, pixel for pixel, with
// the font drawing the expected text by itself, the expected text found from the font's own
// widths.
TEST_F(LiveRoot, ATextCutToItsWindowShowsAnEllipsis) {
  SkinFile skin = BaseSkin(2);
  skin.fonts.push_back({16, "DejaVu Sans"});
  skin.secondWindowTextColour = {255, 255, 255, 255};
  ScriptBuilder s;
  s.U8(25).U8(0).U16(500);
  skin.script = s.Bytes();
  auto root = Build(skin);
  ASSERT_TRUE(root);
  const render::Font* font = root->FontAt(0);
  ASSERT_NE(font, nullptr);
  const float size = font->Size();
  const auto widthFor = [&](std::string_view shown) { return std::ceil(font->TextWidth(shown)) + 1.0f; };
  const std::string value = "/home/player/abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string sentence = "the quick brown fox jumps over the lazy dog";
  struct Case {
    std::string text;
    float width;
    std::string shown;
  };
  const Case cases[] = {
      {value, widthFor("...uvwxyz0123456789"), "...uvwxyz0123456789"},
      {sentence, widthFor("the quick brown fox..."), "the quick brown fox..."},
      {"short", widthFor("short"), "short"},
  };
  ASSERT_GT(font->TextWidth("...tuvwxyz0123456789"), cases[0].width);
  ASSERT_GT(font->TextWidth("the quick brown fox jumps"), cases[1].width);
  const float x = 20.0f, y = 40.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    root->SetSettingString(500, c.text);
    Place(*root, 1, x, y, c.width, 1.5f * size, 0);
    Clear();
    root->DrawWindows(0);
    // The window's pixels (a glyph's edge past the window is cut by it, not by the text).
    const int left = static_cast<int>(x), top = static_cast<int>(y);
    const int w = static_cast<int>(std::floor(x + c.width)) - left;
    const int h = static_cast<int>(std::floor(y + 1.5f * size)) - top;
    const auto window = [&] { return gltest::ReadPixelsRGBA(left, kSide - top - h, w, h); };
    const std::vector<uint8_t> drawn = window();
    Clear();
    root->designCamera.ApplyWhole(true);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    font->BeginText();
    font->DrawWrappedText(x, y + size, c.shown, size, c.width, true);
    const std::vector<uint8_t> expected = window();
    size_t lit = 0;
    for (size_t i = 0; i + 3 < expected.size(); i += 4) lit += expected[i] > 128 ? 1 : 0;
    EXPECT_GT(lit, 20u);
    EXPECT_TRUE(drawn == expected);
  }
}

// --- Routing

class Probe : public UI_BuiltInWindowBase {
 public:
  explicit Probe(std::vector<std::string>& calls) : calls_(calls) {}
  void OnMouseMove() override { calls_.push_back("move"); }
  void OnLeftButtonDown(bool doubleClick) override { calls_.push_back(doubleClick ? "down double" : "down"); }
  void OnLeftButtonUp() override { calls_.push_back("up"); }
  void OnRightButtonDown() override { calls_.push_back("right down"); }
  void OnMouseWheel(float amount) override { calls_.push_back("wheel " + std::to_string(static_cast<int>(amount))); }

 private:
  std::vector<std::string>& calls_;
};

// GL-free roots: design 400 x 300 over 400 x 300 pixels; definition kind 17 at 0, the
// built-in window 50 at 3, the game view at 5.
std::unique_ptr<InterfaceRoot> RoutingRoot(uint16_t windows) {
  SkinFile skin;
  skin.designWidth = 400;
  skin.designHeight = 300;
  skin.windowCount = windows;
  skin.parents.assign(windows, 0);
  skin.script = {17, 0, 0, 18, 50, 18, 1};
  auto root = std::make_unique<InterfaceRoot>(400, 300, "t.skn", 0, 0, 1.0f);
  root->BuildFromSkin(skin, nullptr);
  return root;
}

void PlaceWindow(InterfaceRoot& root, size_t i, float x, float y, float w, float h, uint32_t definition) {
  WindowRecord& r = root.Window(i);
  r.x = x;
  r.y = y;
  r.width = w;
  r.height = h;
  r.definition = definition;
}

TEST(Routing, HitTestCases) {
  struct Case {
    const char* label;
    std::function<void(InterfaceRoot&)> setUp;
    int32_t mouseX, mouseY;
    uint16_t expected;
  };
  const Case cases[] = {
      {"mouse on the left edge", [](InterfaceRoot& r) { PlaceWindow(r, 1, 10, 10, 100, 100, 0); }, 10, 50, 0},
      {"just inside", [](InterfaceRoot& r) { PlaceWindow(r, 1, 10, 10, 100, 100, 0); }, 11, 50, 1},
      {"on the bottom edge", [](InterfaceRoot& r) { PlaceWindow(r, 1, 10, 10, 100, 100, 0); }, 50, 110, 0},
      {"stored flag",
       [](InterfaceRoot& r) {
         PlaceWindow(r, 1, 10, 10, 100, 100, 0);
         r.Window(1).storedFlag = 1;
       },
       50, 50, 0},
      {"width 0", [](InterfaceRoot& r) { PlaceWindow(r, 1, 10, 10, 0, 100, 0); }, 10, 50, 0},
      {"width 0 with a resize pending",
       [](InterfaceRoot& r) {
         PlaceWindow(r, 1, 10, 10, 0, 100, 0);
         r.Window(1).sizeAnimation = 0;
       },
       10, 50, 0},
      {"no definition", [](InterfaceRoot& r) { PlaceWindow(r, 1, 10, 10, 100, 100, WindowRecord::kNone); }, 50, 50, 0},
      {"overlapping: the later wins",
       [](InterfaceRoot& r) {
         PlaceWindow(r, 1, 10, 10, 100, 100, 0);
         PlaceWindow(r, 2, 50, 50, 100, 100, 0);
       },
       60, 60, 2},
  };
  for (const Case& c : cases) {
    auto root = RoutingRoot(2);
    c.setUp(*root);
    root->UpdateMousePosition(c.mouseX, c.mouseY);
    EXPECT_EQ(root->HitTestWindows(), c.expected) << c.label;
  }
}

TEST(Routing, AChildOfWidthMinusOneReachesItsParentsEdge) {
  auto root = RoutingRoot(2);
  PlaceWindow(*root, 1, 10, 0, 100, 50, 0);
  PlaceWindow(*root, 2, 20, 0, -1, 10, 0);
  root->Window(2).parent = 1;
  EXPECT_FLOAT_EQ(root->GetWindowRect(2).width, 80.0f);
  EXPECT_FLOAT_EQ(root->GetWindowRect(2).x, 30.0f);
}

TEST(Routing, ABuiltInWindowTakesItsButtonsAndThePulsesAreSet) {
  auto root = RoutingRoot(1);
  std::vector<std::string> calls;
  ASSERT_TRUE(root->SetBuiltInWindow(50, std::make_unique<Probe>(calls)));
  EXPECT_FALSE(root->SetBuiltInWindow(2, std::make_unique<Probe>(calls)));  // an in-game window
  EXPECT_EQ(root->GetBuiltInWindow(2), nullptr);
  EXPECT_EQ(root->GetBuiltInWindow(1), nullptr);
  EXPECT_EQ(root->GetBuiltInWindow(70), nullptr);
  PlaceWindow(*root, 1, 100, 100, 100, 100, 3);
  root->UpdateMousePosition(150, 150);
  root->OnLeftButtonDown(true);
  root->OnMouseWheel(2.0f);
  EXPECT_EQ(calls, (std::vector<std::string>{"move", "down double", "wheel 2"}));
  EXPECT_TRUE(root->SettingBool(9));
  EXPECT_TRUE(root->SettingBool(10));
  EXPECT_FALSE(root->SettingBool(13));
  root->OnLeftButtonUp();
  EXPECT_EQ(calls.back(), "up");
  EXPECT_TRUE(root->SettingBool(13));
}

TEST(Routing, AReleaseWithoutAPressOnlyPulses) {
  auto root = RoutingRoot(1);
  std::vector<std::string> calls;
  ASSERT_TRUE(root->SetBuiltInWindow(50, std::make_unique<Probe>(calls)));
  PlaceWindow(*root, 1, 100, 100, 100, 100, 3);
  root->mouseX = root->mouseY = 150;
  root->OnLeftButtonUp();
  EXPECT_TRUE(calls.empty());
  for (size_t pulse = 9; pulse <= 15; ++pulse) EXPECT_EQ(root->SettingBool(pulse), pulse == 13) << pulse;
}

TEST(Routing, AReleaseThreePixelsAwayIsADragBox) {
  for (auto [dx, dy, drag] : {std::tuple{2, 0, false}, std::tuple{3, 0, true}, std::tuple{3, 1, true},
                              std::tuple{1, 1, false}}) {
    auto root = RoutingRoot(0);
    root->inGame = true;
    std::vector<std::string> notes;
    root->observer = [&](const std::string& call) { notes.push_back(call); };
    root->UpdateMousePosition(100, 100);
    root->OnLeftButtonDown(false);
    root->UpdateMousePosition(100 + dx, 100 + dy);
    root->OnLeftButtonUp();
    EXPECT_EQ(notes.back(), drag ? "drag box ends" : "game view click") << dx << "," << dy;
  }
}

TEST(Routing, MousePositionsAreClampedToTheScreen) {
  auto root = RoutingRoot(0);
  root->UpdateMousePosition(-50, 100000);
  EXPECT_EQ(root->mouseX, 0);
  EXPECT_EQ(root->mouseY, 299);
}

// --- Release

TEST_F(LiveRoot, HundredRebuildsOfTheGameSkinLeaveNothingBehind) {
  sound::SoundSystem sounds;
  ASSERT_EQ(sounds.Init(), 0);
  const std::string path = std::string(VORLEN_BUILT_SKINS) + "/game.skn";
  std::vector<GLuint> textures;
  std::vector<GLuint> lists;
  uint16_t soundCount = 0;
  for (int i = 0; i < 100; ++i) {
    std::string error;
    auto root = InterfaceRoot::Create(640, 480, path, 0, 0, 1.0f, nullptr, &sounds, false, error);
    ASSERT_TRUE(root) << error;
    for (const SkinTexture& t : root->Textures()) textures.push_back(t.name);
    for (size_t f = 0; f < root->FontCount(); ++f) lists.push_back(root->FontAt(f)->ListBase());
    soundCount = root->SkinSoundCount();
    root->DrawWindows(static_cast<uint32_t>(i) * 16);
  }
  for (GLuint t : textures) EXPECT_FALSE(glIsTexture(t)) << t;
  for (GLuint l : lists) EXPECT_FALSE(glIsList(l)) << l;
  for (int id = 0; id <= soundCount + 1; ++id) EXPECT_EQ(sounds.SoundAt(id), nullptr) << id;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LiveRoot, DestroyingARootWhileItsMusicAndSoundsPlayStopsThem) {
  sound::SoundSystem sounds;
  ASSERT_EQ(sounds.Init(), 0);
  const std::vector<uint8_t> ogg = content::EncodeOggVorbis(content::MakeTone(22050, 44100, 330.0, {0.5}));
  const std::string music = Folder() + "/music.ogg";
  ASSERT_TRUE(content::SaveBytes(music, ogg));
  SkinFile skin = BaseSkin(0);
  skin.musicName = music;
  skin.sounds.push_back({1, ogg});
  skin.sounds.push_back({1, ogg});
  {
    auto root = Build(skin, &sounds);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->SkinMusicPresent());
    ASSERT_NE(sounds.SoundAt(0), nullptr);
    ASSERT_NE(sounds.SoundAt(2), nullptr);
    sounds.PlaySound(sound::kMusicChannel, 0, 0, true, {}, {});
    root->musicPlaying = true;
    sounds.PlayInterfaceSound(2, true, {}, {});
    ASSERT_GE(sounds.VoiceOnChannel(sound::kMusicChannel), 0);
    ASSERT_GE(sounds.VoiceOnChannel(sound::kInterfaceChannelBase + 2), 0);
    for (int frame = 0; frame < 3; ++frame) root->UpdateCamera();  // streams refill
  }
  EXPECT_LT(sounds.VoiceOnChannel(sound::kMusicChannel), 0);
  EXPECT_LT(sounds.VoiceOnChannel(sound::kInterfaceChannelBase + 2), 0);
  for (int id = 0; id <= 3; ++id) EXPECT_EQ(sounds.SoundAt(id), nullptr) << id;
}

TEST_F(LiveRoot, SkinSoundIdsStopAtTheLastSlot) {
  sound::SoundSystem sounds;
  ASSERT_EQ(sounds.Init(), 0);
  const std::vector<uint8_t> ogg = content::EncodeOggVorbis(content::MakeTone(22050, 2205, 330.0, {0.5}));
  SkinFile skin = BaseSkin(0);
  std::string error;
  auto root = std::make_unique<InterfaceRoot>(kSide, kSide, "t.skn", 0, 0, 1.0f);
  root->inGame = true;
  root->sounds = &sounds;
  root->firstSkinSoundId = 1998;
  for (int i = 0; i < 4; ++i) skin.sounds.push_back({1, ogg});
  root->BuildFromSkin(skin, nullptr);
  ASSERT_TRUE(root->BuildGraphics(skin, error)) << error;
  EXPECT_EQ(root->SkinSoundCount(), 2);
  EXPECT_NE(sounds.SoundAt(1999), nullptr);
  root.reset();
  EXPECT_EQ(sounds.SoundAt(1998), nullptr);
  EXPECT_EQ(sounds.SoundAt(1999), nullptr);
}

}  // namespace
