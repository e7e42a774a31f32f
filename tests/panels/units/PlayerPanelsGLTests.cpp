// The chrono-energy gauge drawn in a real GL context and read back: the fill (the energy
// texture's first band) ends at e x W, the part about to be spent (second band) lies from
// (e - c) x W to e x W, and a cost beyond the energy shows the missing part (third band) from
// e x W to c x W. Places come from the inputs: energy over the cost value, the selection times
// the time-lag factor.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <memory>

#include "GLTestSupport.h"
#include "SkinWindows.h"
#include "bytes/ByteWriter.h"
#include "host/ScenarioSettings.h"
#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "panels/UnitPanelControls.h"
#include "session/LocalPlayerState.h"
#include "writers/ImageWriter.h"

namespace {

constexpr int kSide = 256;
constexpr float kX = 20, kY = 40, kW = 200, kH = 24, kInset = 1;
using Colour = std::array<uint8_t, 3>;
// The energy texture's four bands, top to bottom: fill, about to be spent, missing, unused.
constexpr std::array<Colour, 4> kBands{{{0, 200, 0}, {230, 230, 0}, {220, 0, 0}, {0, 0, 255}}};
constexpr Colour kBlack{0, 0, 0};

Colour PixelAt(int x, int y) {
  const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, kSide - 1 - y, 1, 1);
  return {p[0], p[1], p[2]};
}

SkinTextureBlobs Texture(int width, int height, const std::function<Colour(int, int)>& at) {
  std::vector<uint8_t> rgb, alpha(static_cast<size_t>(width * height), 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Colour c = at(x, y);
      rgb.insert(rgb.end(), c.begin(), c.end());
    }
  SkinTextureBlobs blobs;
  blobs.colour = content::MakeImageBlob(content::BlobFormat::Png, width, height, 3, rgb);
  blobs.alpha = content::MakeImageBlob(content::BlobFormat::Png, width, height, 1, alpha);
  return blobs;
}

std::vector<uint8_t> PlayerBlock(double energy) {
  ByteWriter out;
  out.U8(0).F64(energy).U32(500).U32(400).U32(500);  // players 0 and 1
  for (uint32_t b = 0; b < 8; ++b) out.U32(0xFFFFFFFFu);
  out.Raw(std::vector<uint8_t>{3, 1, 7, 0x21, 0x04, 0x42, 0x84});
  out.U16(0).U16(0).U16(3).U8(255);
  out.F32(0.0f);
  return out.Take();
}

class ChronoGaugeLive : public gltest::GLTest {
 protected:
  ChronoGaugeLive() : GLTest(kSide, kSide) {}
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    SkinFile skin;
    skin.designWidth = kSide;
    skin.designHeight = kSide;
    skin.windowCount = 1;
    skin.parents.assign(1, 0);
    skin.settingCount = 600;
    skin.textFactor = kInset;
    skin.fonts.push_back(SkinFont{16, "DejaVu Sans"});
    skin.script = {18, 20};
    const auto plain = [](int, int) { return Colour{128, 128, 128}; };
    skin.textures.push_back(Texture(4, 4, plain));
    skin.textures.push_back(Texture(4, 4, plain));
    skin.textures.push_back(Texture(8, 16, [](int, int y) { return kBands[static_cast<size_t>(y / 4)]; }));
    std::string error;
    root = InterfaceRoot::CreateFromSkin(kSide, kSide, "chrono.skn", skin, 0, 0, 1.0f, nullptr, nullptr, true, error);
    ASSERT_TRUE(root) << error;
    WindowRecord& w = root->Window(1);
    w.x = kX;
    w.y = kY;
    w.width = kW;
    w.height = kH;
    w.definition = 0;
    panels::BuildUnitPanels(*root);
    scenario.horizon = 60;
    scenario.headerValue10 = 10;
    scenario.ticksPerSecond = 10.0f;
    scenario.environmentValue = 4;  // the time rate divides the lag factor
    scenario.players[0].present = 1;
    scenario.players[1].present = 1;
    scenario.players[0].energyMaximum = 10;
    root->localPlayer = &player;
    root->commandLinks.scenario = &scenario;
  }
  void TearDown() override {
    root.reset();
    GLTest::TearDown();
  }
  void Draw(double energy) {
    bool paused = false;
    ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlock(energy), 0.0, paused));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    root->DrawWindows(1000);
    glFinish();
  }
  // The colour at fraction u of the inner width, in the gauge's middle row.
  Colour At(double u) const {
    return PixelAt(static_cast<int>(std::floor(kX + kInset + u * (kW - 2 * kInset))), static_cast<int>(kY + kH / 2));
  }
  ScenarioSettings scenario;
  LocalPlayerState player{2, 0};
  std::unique_ptr<InterfaceRoot> root;
};

TEST_F(ChronoGaugeLive, FillEndsAtTheEnergyFraction) {
  Draw(6.0);  // e = 0.6, nothing selected: no cost part
  EXPECT_EQ(At(0.02), kBands[0]);
  EXPECT_EQ(At(0.58), kBands[0]);
  EXPECT_EQ(At(0.62), kBlack);
  EXPECT_EQ(At(0.98), kBlack);
  EXPECT_FALSE(root->SettingBool(280));
}

TEST_F(ChronoGaugeLive, CostPartLiesBelowTheEnergyOrBeyondIt) {
  player.AddToSelection(40);
  Draw(8.0);
  const double c = player.GetTimeLagFactor(-1.0, scenario.horizon, scenario.headerValue10, scenario.ticksPerSecond,
                                           scenario.environmentValue);
  ASSERT_GT(c, 0.05);
  ASSERT_LT(c, 0.5);
  // Affordable: the last c of the fill is the part about to be spent.
  const double e = 0.8;
  EXPECT_EQ(At(e - c - 0.02), kBands[0]);
  EXPECT_EQ(At(e - c + 0.02), kBands[1]);
  EXPECT_EQ(At(e - 0.02), kBands[1]);
  EXPECT_EQ(At(e + 0.02), kBlack);
  EXPECT_FALSE(root->SettingBool(280));
  // Not affordable: the fill to e, then the missing part to c.
  const double low = c / 2;
  Draw(low * 10.0);
  EXPECT_EQ(At(low - 0.02), kBands[0]);
  EXPECT_EQ(At(low + 0.02), kBands[2]);
  EXPECT_EQ(At(c - 0.02), kBands[2]);
  EXPECT_EQ(At(c + 0.02), kBlack);
  EXPECT_TRUE(root->SettingBool(280));
  EXPECT_FALSE(root->SettingBool(281));
}

}  // namespace

// The game skin's resource icons, drawn by the resources window from the built skin: each icon
// is a square of 2 L (L the font's line) cut from the strip of eight, and the skin's icons are
// round marks filling the middle three quarters of their square. A strip taller than one icon
// squashed each mark into a dash along the icon's middle row.
class ResourceIconsLive : public gltest::GLTest {
 protected:
  ResourceIconsLive() : GLTest(kSide, kSide) {}
  void TearDown() override {
    root.reset();
    GLTest::TearDown();
  }
  std::unique_ptr<InterfaceRoot> root;
  LocalPlayerState player{2, 0};
};

TEST_F(ResourceIconsLive, TheGameSkinsIconsAreRoundMarksNotDashes) {
  SkinFile game;
  std::string error;
  ASSERT_TRUE(LoadSkinFile(std::string(VORLEN_BUILT_SKINS) + "/game.skn", game, error)) << error;
  ASSERT_GE(game.textures.size(), 5u);
  SkinFile skin;
  skin.designWidth = kSide;
  skin.designHeight = kSide;
  skin.windowCount = 1;
  skin.parents.assign(1, 0);
  skin.settingCount = 600;
  skin.fonts.push_back(SkinFont{16, "DejaVu Sans"});
  skin.script = {18, 18};
  skin.textures.assign(game.textures.begin(), game.textures.begin() + 5);
  root = InterfaceRoot::CreateFromSkin(kSide, kSide, "resources.skn", skin, 0, 0, 1.0f, nullptr, nullptr, true, error);
  ASSERT_TRUE(root) << error;
  WindowRecord& w = root->Window(1);
  w.x = kX;
  w.y = kY;
  w.width = kW;
  w.height = kH;
  w.definition = 0;
  panels::BuildUnitPanels(*root);
  root->localPlayer = &player;
  player.rows[0].resource1 = 1000;  // the first icon only
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  root->DrawWindows(1000);
  glFinish();

  ASSERT_NE(root->FontAt(0), nullptr);
  const float icon = 2 * root->FontAt(0)->Size();
  ASSERT_GE(icon, 16.0f);
  auto at = [&](double u, double v) {
    return PixelAt(static_cast<int>(std::floor(kX + u * icon)), static_cast<int>(std::floor(kY + v * icon)));
  };
  const Colour gold{230, 190, 60};  // the first icon's colour in the game skin
  auto near = [](const Colour& got, const Colour& want) {
    for (size_t k = 0; k < 3; ++k)
      if (std::abs(got[k] - want[k]) > 8) return false;
    return true;
  };
  // The mark's middle and points a quarter of the icon above, below, left and right of it.
  for (const auto& [u, v] : {std::pair{0.5, 0.5}, {0.5, 0.25}, {0.5, 0.75}, {0.25, 0.5}, {0.75, 0.5}})
    EXPECT_TRUE(near(at(u, v), gold)) << "at " << u << "," << v;
  // The icon's corners lie outside the round mark.
  for (const auto& [u, v] : {std::pair{0.04, 0.04}, {0.96, 0.96}}) EXPECT_EQ(at(u, v), kBlack) << "at " << u << "," << v;
}

// The game skin's resources window at each screen size the Options page offers, every amount
// five digits: each amount is drawn clear of the next icon (no text pixel inside it, its
// middle keeps the icon's colour), the icons lie within the window's height and the window
// stands clear of the time line and its labels.
class GameSkinResourcesLive : public gltest::GLTest {};

TEST_F(GameSkinResourcesLive, EachAmountEndsBeforeTheNextIconAtEveryScreenSize) {
  const std::array<Colour, 4> icons{{{230, 190, 60}, {120, 200, 255}, {150, 230, 120}, {230, 120, 230}}};
  for (const auto& [width, height] : {std::pair{1024, 768}, {1280, 1024}, {1920, 1080}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    gltest::OffscreenTarget screen(width, height);
    ASSERT_TRUE(screen.Complete());
    std::string error;
    auto root = InterfaceRoot::Create(width, height, std::string(VORLEN_BUILT_SKINS) + "/game.skn", 0, 0, 1.0f,
                                      nullptr, nullptr, true, error);
    ASSERT_TRUE(root) << error;
    LocalPlayerState player{2, 0};
    player.rows[0].resource1 = 10000;
    player.rows[0].resource2 = player.rows[0].resource3 = player.rows[0].resource4 = 10000;
    root->localPlayer = &player;
    root->inGame = true;
    panels::BuildUnitPanels(*root);
    for (uint32_t now = 1000; now < 1264 && root->settingsChanged; now += 33) root->ApplySettingChanges(now);
    const size_t index = skin_windows::BuiltInWindowIndex(*root, 18);
    ASSERT_NE(index, 0u);
    const WindowRect r = root->GetWindowRect(index);
    ASSERT_NE(root->FontAt(0), nullptr);
    const float line = root->FontAt(0)->Size(), icon = 2 * line;
    EXPECT_GE(r.height, icon) << "the icons run out of the window";
    // Clear of the time line and of the row of time labels under its bar.
    const size_t timeline = skin_windows::BuiltInWindowIndex(*root, 16);
    ASSERT_NE(timeline, 0u);
    const WindowRect t = root->GetWindowRect(timeline);
    EXPECT_TRUE(r.x + r.width <= t.x || r.y >= t.y + t.height + line || r.y + r.height <= t.y)
        << "the resources at " << r.x << "," << r.y << " run into the time line at " << t.x << "," << t.y;

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    root->DrawWindows(1000);
    glFinish();
    // Design units to pixels (y down).
    const double scale = static_cast<double>(height) / root->DesignHeight();
    const gltest::DesignFrame frame(width, height, scale);
    auto at = [&](double dx, double dy) {
      const uint8_t* p = frame.At(dx, dy);
      return Colour{p[0], p[1], p[2]};
    };
    // Text is near the window text colour (235, 235, 225), which no icon comes close to.
    auto isText = [](const Colour& c) { return c[0] > 150 && c[1] > 150 && c[2] > 150 && std::abs(c[0] - c[2]) < 40; };
    for (size_t k = 0; k < 4; ++k) {
      const double left = r.x + static_cast<double>(k) * r.width / 4;
      const Colour middle = at(left + icon / 2, r.y + icon / 2);
      for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(middle[c], icons[k][c], 8) << "icon " << k;
      if (k == 0) continue;
      // Across the next icon's square, on the digits' rows: no text of the amount before it.
      int text = 0;
      for (double dx = left; dx < left + icon; dx += 1.0 / scale)
        for (double dy = r.y + 0.8 * line; dy < r.y + 1.4 * line; dy += 1.0 / scale) text += isText(at(dx, dy)) ? 1 : 0;
      EXPECT_EQ(text, 0) << "amount " << k - 1 << " runs into icon " << k;
    }
  }
}

// The game skin's question to the host of a network game who leaves, at each screen size the
// Options page offers, beside an allies panel of three players with long lines: the question
// and the allies lines are drawn apart and read back, and no pixel of the question's text lies
// on or beside a pixel of the allies' text. Both of the question's lines are written. At
// 1280 x 1024 a frame with both goes to the pictures.
class GameSkinLeaveQuestionLive : public gltest::GLTest {};

TEST_F(GameSkinLeaveQuestionLive, TheQuestionStandsClearOfTheAlliesLinesAtEveryScreenSize) {
  const std::string question = BuiltInReactions::kLeaveQuestionText;
  for (const auto& size : {std::pair{1024, 768}, {1280, 1024}, {1920, 1080}}) {
    // Plain copies: the lambda below takes them, which a structured binding may not be.
    const int width = size.first, height = size.second;
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    gltest::OffscreenTarget screen(width, height);
    ASSERT_TRUE(screen.Complete());
    std::string error;
    auto root = InterfaceRoot::Create(width, height, std::string(VORLEN_BUILT_SKINS) + "/game.skn", 0, 0, 1.0f,
                                      nullptr, nullptr, true, error);
    ASSERT_TRUE(root) << error;
    LocalPlayerState player{4, 0};
    root->localPlayer = &player;
    root->inGame = true;
    panels::BuildUnitPanels(*root);
    // Text pixels (near white: the allies' text colour and the question's pale orange) of one
    // frame with the allies lines or the question alone.
    auto textPixels = [&](bool allies, bool asking) {
      player.displayNames = {};
      if (allies) player.displayNames = {"Host", "Annabel Lee", "Bartholomew", "Cordelia"};
      root->SetSettingString(SettingIndex::kLeaveQuestion, asking ? question : "");
      root->settingsChanged = true;
      for (uint32_t now = 1000; now < 1264 && root->settingsChanged; now += 33) root->ApplySettingChanges(now);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      root->DrawWindows(1000);
      glFinish();
      const std::vector<uint8_t> pixels = gltest::ReadPixelsRGBA(0, 0, width, height);
      std::vector<uint8_t> text(static_cast<size_t>(width) * static_cast<size_t>(height));
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = pixels[i * 4] > 150 && pixels[i * 4 + 1] > 150 && pixels[i * 4 + 2] > 90 ? 1 : 0;
      return text;
    };
    const std::vector<uint8_t> blank = textPixels(false, false);
    const std::vector<uint8_t> allies = textPixels(true, false);
    const std::vector<uint8_t> asked = textPixels(false, true);
    size_t alliesText = 0, questionText = 0, meeting = 0;
    int top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        if (allies[i] && !blank[i]) ++alliesText;
        if (!asked[i] || blank[i]) continue;
        ++questionText;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        // Within two pixels of an allies text pixel.
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            const int ax = x + dx, ay = y + dy;
            if (ax < 0 || ay < 0 || ax >= width || ay >= height) continue;
            const size_t j = static_cast<size_t>(ay) * static_cast<size_t>(width) + static_cast<size_t>(ax);
            if (allies[j] && !blank[j]) ++meeting;
          }
      }
    EXPECT_GT(alliesText, 0u) << "the allies lines are not drawn";
    EXPECT_GT(questionText, 0u) << "the question is not drawn";
    EXPECT_EQ(meeting, 0u) << "the question runs into the allies lines";
    // Two lines of the body font: the text's rows span more than one line's height.
    const double line = root->FontAt(0)->Size() * static_cast<double>(height) / root->DesignHeight();
    EXPECT_GT(bottom - top, line) << "the question's second line is missing";
    if (width != 1280) continue;
    // For people: the question beside the allies lines, upright.
    textPixels(true, true);
    const std::vector<uint8_t> rgba = gltest::ReadPixelsRGBA(0, 0, width, height);
    std::vector<uint8_t> upright;
    upright.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = height - 1; y >= 0; --y)
      for (int x = 0; x < width; ++x) {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        upright.insert(upright.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
      }
    std::filesystem::create_directories(VORLEN_PICTURES);
    EXPECT_TRUE(content::WritePng(std::string(VORLEN_PICTURES) + "/leave-question-1280x1024.png", width, height, 3,
                                  upright));
  }
}
