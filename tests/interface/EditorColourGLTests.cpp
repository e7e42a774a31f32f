// A player's colour set in the level editor's settings, read back under Xvfb: the program
// opens the demo in the editor (as "Vorlen levels/demo.tsc -1" does), the world frame and the
// unit selector's icon are drawn, the first player's colour is changed through the settings
// the level settings panel writes, and both are drawn again. The same editor takes real SDL
// mouse events for the brush preview, which shows only while the mouse is on the game view.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "GLTestSupport.h"
#include "ProgramTestHome.h"
#include "TestSupport.h"
#include "config/Configuration.h"
#include "interface/BuiltInReactions.h"
#include "interface/EditorSelectors.h"
#include "panels/Minimap.h"
#include "platform/startup/ClientProgram.h"
#include "platform/startup/MessageLoop.h"
#include "render/SharedEffectTextures.h"
#include "session/ClientGame.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"
#include "sys/Files.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 240;

using Pixels = std::vector<uint8_t>;

class EditorColourGL : public gltest::GLTest {
 protected:
  EditorColourGL() : GLTest(kW, kH) {}

  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    PendingRequest = RequestCode::kNone;
    const std::string work = Folder();
    std::filesystem::create_symlink(std::string(VORLEN_BIN_FOLDER) + "/skins", work + "/skins");
    std::filesystem::create_symlink(std::string(VORLEN_BIN_FOLDER) + "/levels", work + "/levels");
    sys::MakeDirectories(work + "/home/Documents/Vorlen/profiles");
    sys::MakeDirectories(work + "/Vorlen_LocalUserData/profiles");
    configuration = testing_support::ProgramTestConfiguration(work, 0);
    resources.Create(configuration, [](void* buffer, size_t size) {
      std::memset(buffer, 128, size);
      return true;
    });
    program = std::make_unique<ClientProgram>(configuration, 0);
    program->buildLiveRoot = true;
    program->windowGeometry = [] { return WindowGeometry{kW, kH, 0, 0}; };
    SetLoadingScreenOutput(LoadingScreenOutput{kW, kH, [] {}});
    program->OpenFirstScreen(nullptr, false);
    EditorLevelFile = "levels/demo.tsc";
    PendingRequest = RequestCode::kLevelEditor;
    program->RunPendingRequest();
    ASSERT_TRUE(program->game && program->map && program->editor && program->root);
    // One instant for every frame: the frames differ only by what the test changes.
    const uint32_t instant = program->game->Now();
    program->game->SetTimeSource([instant] { return instant; });
    program->root->clock = [instant] { return instant; };
  }

  void TearDown() override {
    program.reset();
    resources.Release();
    SetLoadingScreenOutput(LoadingScreenOutput{});
    PendingRequest = RequestCode::kNone;
    EditorLevelFile.reset();
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f;
    GLTest::TearDown();
  }

  Pixels World() {
    program->DrawGameWorld();
    glFinish();
    return gltest::ReadPixelsRGBA(0, 0, kW, kH);
  }

  // The unit selector's icon of the first rifleman type in the shown player's colour, alone on
  // black.
  Pixels Icon() {
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, kH, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto* units = dynamic_cast<UI_EditorUnitSelect*>(program->root->GetBuiltInWindow(EditorSelectorId::kUnit));
    EXPECT_NE(units, nullptr);
    if (units) units->DrawEntry(0, 16, 16, 200, 200);
    glFinish();
    return gltest::ReadPixelsRGBA(0, 0, kW, kH);
  }

  // The first player's colour as the level settings panel writes it: the shown player's
  // fields on the input line, then the editor's reactions.
  void SetFirstPlayersColour(int r, int g, int b) {
    InterfaceRoot& root = *program->root;
    root.SetSettingInt(328, 0);
    root.SetSettingInt(332, r);
    root.SetSettingInt(333, g);
    root.SetSettingInt(334, b);
    BuiltInReactions::Run(root);
  }

  render::EffectsResources resources;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
};

bool RedLed(const uint8_t* p) { return p[0] > p[1] + 60 && p[0] > p[2] + 60; }
bool BlueLed(const uint8_t* p) { return p[2] > p[0] + 60 && p[2] > p[1] + 60; }
// Yellow: red and green both well above blue, near each other.
bool YellowLed(const uint8_t* p) { return p[0] > p[2] + 60 && p[1] > p[2] + 60 && std::abs(p[0] - p[1]) < 60; }

TEST_F(EditorColourGL, APlayersColourChangedInTheLevelSettingsRecoloursItsUnitsAndIcons) {
  // The demo's first player is red and the second blue in the level's own records.
  ASSERT_EQ(program->game->Scenario().players[0].playerBytes, (std::array<uint8_t, 3>{255, 0, 0}));
  const Pixels before = World();
  const Pixels iconBefore = Icon();
  SetFirstPlayersColour(255, 255, 0);
  EXPECT_EQ(program->game->Scenario().players[0].playerBytes, (std::array<uint8_t, 3>{255, 255, 0}));
  const Pixels after = World();
  const Pixels iconAfter = Icon();

  // Red to yellow adds green only: every pixel that changed gained green and kept its red and
  // blue (within blending at the edges); the first player's bands were red-led and are now
  // yellow, and the second player's stay blue.
  const auto count = [](const Pixels& pixels, bool (*test)(const uint8_t*)) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) n += test(&pixels[i]) ? 1 : 0;
    return n;
  };
  size_t changed = 0, otherwise = 0;
  for (size_t i = 0; i + 3 < before.size(); i += 4) {
    if (std::memcmp(&before[i], &after[i], 3) == 0) continue;
    ++changed;
    const int red = after[i] - before[i], green = after[i + 1] - before[i + 1], blue = after[i + 2] - before[i + 2];
    if (!(green > 0 && std::abs(red) <= 12 && std::abs(blue) <= 12)) ++otherwise;
  }
  EXPECT_GT(changed, 200u);
  EXPECT_EQ(otherwise, 0u);
  EXPECT_GT(count(before, RedLed), 100u);
  EXPECT_EQ(count(after, RedLed), 0u);
  EXPECT_GT(count(after, YellowLed), 100u);
  EXPECT_EQ(count(after, BlueLed), count(before, BlueLed));
  EXPECT_GT(count(after, BlueLed), 20u);

  // So does the minimap's dot of every unit of the first player.
  auto* minimap = dynamic_cast<panels::UI_Map*>(program->root->GetBuiltInWindow(panels::UI_Map::kId));
  ASSERT_NE(minimap, nullptr);
  const panels::MinimapInputs dots = minimap->Inputs(0, 0, 100, 100);
  const panels::DrawList drawn = panels::ComputeMinimapDrawList(dots);
  size_t yellowDots = 0, redDots = 0;
  for (const panels::DrawQuad& quad : drawn.quads) {
    yellowDots += quad.top == panels::Rgba{255, 255, 0, 255} ? 1 : 0;
    redDots += quad.top == panels::Rgba{255, 0, 0, 255} || quad.top == panels::Rgba{220, 40, 40, 255} ? 1 : 0;
  }
  EXPECT_EQ(redDots, 0u);
  EXPECT_GE(yellowDots, 5u);

  // The selector's icon follows the same colour.
  EXPECT_GT(count(iconBefore, RedLed), 100u);
  EXPECT_EQ(count(iconAfter, RedLed), 0u);
  EXPECT_GT(count(iconAfter, YellowLed), 100u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Mouse motions go through SDL's queue and the window procedure as the program's loop takes
// them. With the heights brush on, the world frame differs from the same frame with every tool
// off only by the brush preview: it stands at the game-view cell under the mouse, and while
// the mouse rests on the editor's top bar (a skin window over the view) no cell is under it,
// so nothing is previewed there.
TEST_F(EditorColourGL, TheBrushPreviewShowsOnlyWhileTheMouseIsOnTheGameView) {
  InterfaceRoot& root = *program->root;
  const uint32_t now = program->game->Now();
  root.ApplySettingChanges(now);  // the editor skin's first run sets its defaults
  for (size_t tool : {384, 385, 387, 388, 391}) root.SetSettingBool(tool, 0);
  root.SetSettingBool(608, 0);  // no passability grid
  root.SetSettingFloat(392, 2.0f);
  root.SetSettingFloat(395, 1.0f);
  root.SetSettingFloat(473, 1e6f);
  root.SetSettingFloat(474, -1e6f);
  root.SetSettingFloat(475, 1e6f);
  root.SetSettingFloat(476, -1e6f);

  const auto moveTo = [&](int x, int y) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = x;
    motion.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    // Up to this motion only: the display is shared, and the pointer moved by another program
    // on it may reach the window after it.
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      MainWindowProc(*program, event);
      if (event.type == SDL_MOUSEMOTION && event.motion.x == x && event.motion.y == y) break;
    }
    ASSERT_EQ(root.mouseX, x);
    ASSERT_EQ(root.mouseY, y);
  };
  // The pixels that the preview adds to the world frame, and their mean window column.
  const auto preview = [&](size_t& pixels, double& column) {
    root.SetSettingBool(386, 0);
    const Pixels plain = World();
    root.SetSettingBool(386, 1);
    const Pixels brushed = World();
    pixels = 0;
    column = 0.0;
    for (size_t i = 0; i < plain.size() / 4; ++i) {
      bool differs = false;
      for (size_t c = 0; c < 3; ++c) differs = differs || std::abs(int{plain[i * 4 + c]} - int{brushed[i * 4 + c]}) > 8;
      if (!differs) continue;
      ++pixels;
      column += static_cast<double>(i % kW);
    }
    if (pixels > 0) column /= static_cast<double>(pixels);
  };

  size_t pixels = 0;
  double column = 0.0;
  // Left of the middle (the root starts with the mouse in the middle, where a motion to it
  // would move nothing).
  ASSERT_NO_FATAL_FAILURE(moveTo(kW * 3 / 8, kH / 2));
  preview(pixels, column);
  EXPECT_GT(pixels, 30u) << "the preview left of the middle of the view";
  EXPECT_NEAR(column, kW * 3 / 8.0, kW / 8.0);

  // The top bar, right of the tools: design (600, 20) on a design of 1024 x 768.
  ASSERT_NO_FATAL_FAILURE(moveTo(600 * kW / 1024, 20 * kH / 768));
  preview(pixels, column);
  EXPECT_EQ(pixels, 0u) << "a preview while the mouse is on the top bar, around window column " << column;

  ASSERT_NO_FATAL_FAILURE(moveTo(kW * 3 / 4, kH / 2));
  preview(pixels, column);
  EXPECT_GT(pixels, 30u) << "the preview back on the view";
  EXPECT_NEAR(column, kW * 3 / 4.0, kW / 8.0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
