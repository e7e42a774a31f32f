// The time line's draw list drawn under Xvfb and read back: the present band's column, group
// markers sliced in player colours, and activity columns' heights. Expected pixels come from
// the inputs (places on a 160 x 100 bar, alpha blending over black).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "PanelListDrawing.h"
#include "SkinWindows.h"
#include "host/ScenarioSettings.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "panels/Timeline.h"
#include "session/LocalPlayerState.h"
#include "writers/ImageWriter.h"

namespace {

using panel_drawing::Pixel;

class TimelineDrawing : public panel_drawing::PanelListDrawing {
 protected:
  void SetUp() override {
    PanelListDrawing::SetUp();
    if (HasFatalFailure()) return;
    in.x = 0;
    in.y = 0;
    in.width = 160;
    in.height = 100;
    in.span = 160;
    in.present = 80;
    in.textScale = 8.0f;
    in.showCursors = false;
    in.playerTimes = {0x0FFFFFFFu};
    // Labels and clock ticks beyond the bar: their lines stay out of the read pixels.
    in.labelStep = 1000;
    in.tickStep = 1000;
  }
  void Draw() { DrawList(panels::ComputeTimelineDrawList(in)); }
  static void ExpectNear(const Pixel& got, const Pixel& want) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2) << "channel " << k;
  }
  panels::TimelineInputs in;
};

}  // namespace

TEST_F(TimelineDrawing, PresentBandCoversItsColumnOnly) {
  Draw();
  // Blue at alpha 92 over black, S / 4 = 2 units each side of x = 80.
  ExpectNear(At(80, 50), {0, 0, 92});
  ExpectNear(At(78, 50), {0, 0, 92});
  ExpectNear(At(84, 50), {0, 0, 0});
  ExpectNear(At(75, 50), {0, 0, 0});
}

TEST_F(TimelineDrawing, PlayersSharingATimeShareOneSlicedMarker) {
  in.playerCount = 2;
  in.playerTimes = {40, 40};
  Draw();
  const panels::Rgba a = panels::PlayerRgba(0), b = panels::PlayerRgba(1);
  ExpectNear(At(40, 25), {a.r, a.g, a.b});
  ExpectNear(At(40, 75), {b.r, b.g, b.b});
}

TEST_F(TimelineDrawing, ActivityColumnsRiseToTheirValues) {
  render::FiveBitFieldTable graph;
  graph.value = 0;
  graph.entries[10][0] = 31;  // row 4 (rows of 20 units: 60..80), full height
  graph.entries[20][3] = 15;  // row 5 (80..100), 15 / 31 of its height
  in.graph = &graph;
  in.present = 159;
  Draw();
  // Green: 255 x alpha; the alpha fades from 255 at the top to 128 at the bottom.
  const Pixel top = At(10, 61), bottom = At(10, 79);
  EXPECT_NEAR(top[1], 255 * (255 - 127 * 1 / 20) / 255, 8);
  EXPECT_NEAR(bottom[1], 128 + 127 * 1 / 20, 8);
  ExpectNear(At(10, 59), {0, 0, 0});
  // 15 / 31 of 20 units: about 9.7 units above y = 100.
  EXPECT_GT(At(20, 95)[0], 60);
  ExpectNear(At(20, 88), {0, 0, 0});
  ExpectNear(At(30, 95), {0, 0, 0});
}

namespace {

SkinTextureBlobs Solid(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb, alpha;
  for (int i = 0; i < 16; ++i) {
    rgb.insert(rgb.end(), {r, g, b});
    alpha.push_back(255);
  }
  SkinTextureBlobs blobs;
  blobs.colour = content::MakeImageBlob(content::BlobFormat::Png, 4, 4, 3, rgb);
  blobs.alpha = content::MakeImageBlob(content::BlobFormat::Png, 4, 4, 1, alpha);
  return blobs;
}

// The same bar with a skin whose sprite animation 17 (the unchangeable region) is solid red.
class TimelineRegionDrawing : public TimelineDrawing {
 protected:
  void SetUp() override {
    TimelineDrawing::SetUp();
    if (HasFatalFailure()) return;
    SkinFile skin;
    skin.designWidth = Width();
    skin.designHeight = Height();
    skin.settingCount = 700;
    skin.textures = {Solid(255, 0, 0)};
    skin.animations[17] = {0, 1, {{0, 0, 0, 0, 4, 4}}};
    std::string error;
    root = InterfaceRoot::CreateFromSkin(Width(), Height(), "region.skn", skin, 0, 0, 1.0f, nullptr, nullptr, false,
                                         error);
    ASSERT_TRUE(root) << error;
  }
};

}  // namespace

// The region's end stands at the limit's fraction, computed here from the formulas: without
// setting 282, P - (A - B) x F x (1 - 1 / D); with it, P - (A x F - r), r = (A - B) x F /
// ((e / n) x D) + F x B, e = energy / cost value.
TEST_F(TimelineRegionDrawing, TheUnchangeableRegionEndsAtTheLimit) {
  in.valueA = 6;
  in.valueB = 2;
  in.valueF = 10.0;
  in.valueD = 2;
  in.energy = 200.0;
  in.costValue = 100;
  in.selectedUnits = 1;
  const struct {
    bool byEnergy;
    double limit;
  } cases[] = {{false, 80 - (6 - 2) * 10 * (1 - 1 / 2.0)},
               {true, 80 - (6 * 10 - ((6 - 2) * 10 / ((200.0 / 100 / 1) * 2) + 10 * 2))}};
  for (const auto& c : cases) {
    in.limitByEnergy = c.byEnergy;
    Draw();
    const int end = static_cast<int>(c.limit);  // 160 units on 160 pixels: one tick a pixel
    ExpectNear(At(end - 2, 50), {255, 0, 0});
    ExpectNear(At(2, 50), {255, 0, 0});
    ExpectNear(At(end + 2, 50), {0, 0, 0});
  }
}

// The game skin's time line over the demo's two minutes at each screen size the Options page
// offers: every clock tick has its time written under it. The ticks' places come from the
// window's rectangle and the demo's tick step; a time is found as text-coloured pixels in the
// row under the bar, within a third of the ticks' spacing of its tick.
class GameSkinTimelineLive : public gltest::GLTest {};

TEST_F(GameSkinTimelineLive, EveryClockTickIsWrittenAtEveryScreenSize) {
  ScenarioSettings demo;
  std::string error;
  ASSERT_TRUE(LoadScenarioSettings(std::string(VORLEN_DEMO_FOLDER) + "/demo.scn", demo, error)) << error;
  for (const auto& [width, height] : {std::pair{1024, 768}, {1280, 1024}, {1920, 1080}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    gltest::OffscreenTarget screen(width, height);
    ASSERT_TRUE(screen.Complete());
    auto root = InterfaceRoot::Create(width, height, std::string(VORLEN_BUILT_SKINS) + "/game.skn", 0, 0, 1.0f,
                                      nullptr, nullptr, true, error);
    ASSERT_TRUE(root) << error;
    LocalPlayerState player{2, 0};
    root->localPlayer = &player;
    root->inGame = true;
    root->commandLinks.scenario = &demo;
    panels::BuildTimelineWindow(*root, 2000);
    for (uint32_t now = 1000; now < 1264 && root->settingsChanged; now += 33) root->ApplySettingChanges(now);
    const size_t index = skin_windows::BuiltInWindowIndex(*root, panels::UI_Timeline::kId);
    ASSERT_NE(index, 0u);
    const WindowRect r = root->GetWindowRect(index);
    ASSERT_NE(root->FontAt(0), nullptr);
    const double line = root->FontAt(0)->Size();

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    root->DrawWindows(1000);
    glFinish();
    const double scale = static_cast<double>(height) / root->DesignHeight();
    const gltest::DesignFrame frame(width, height, scale);
    auto isText = [&](double dx, double dy) {
      const uint8_t* p = frame.At(dx, dy);
      // Near the window text colour (235, 235, 225).
      return p[0] > 150 && p[1] > 150 && p[2] > 150;
    };
    // The demo's ticks: every 15 seconds of its two minutes, 1 to 7.
    const double tps = static_cast<int>(demo.ClockRate() / 2), span = static_cast<double>(demo.PeriodTicks());
    ASSERT_EQ(span, 120 * tps);
    const double spacing = r.width * 15 * tps / span;
    for (int k = 1; k <= 7; ++k) {
      const double tick = r.x + spacing * k;
      int text = 0;
      for (double dx = tick - spacing / 3; dx < tick + spacing / 3; dx += 1.0 / scale)
        for (double dy = r.y + r.height + 0.3 * line; dy < r.y + r.height + line; dy += 1.0 / scale)
          text += isText(dx, dy) ? 1 : 0;
      EXPECT_GT(text, 0) << "no time under tick " << k;
    }
  }
}
