// DrawCommandButton under Xvfb: an icon of four coloured quarters, loaded as a colour and
// alpha pair beside the command file, shows the quarter of each state; the demo's icons
// load as four-state icons.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <memory>

#include "CommandTestWorld.h"
#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "writers/AIScriptWriter.h"
#include "writers/ImageWriter.h"

namespace {

using Colour = std::array<uint8_t, 3>;
// Stripe colours in order. A four-state icon shows stripe 0 when normal, 1 when pressed, 2 when
// hovered and 3 while awaiting a target; a two-state icon uses only the first two.
constexpr std::array<Colour, 4> kQuarters{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}};

class CommandButtonDrawing : public gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    // Built only after the base set-up has succeeded, with the test window's size, so that drawing
    // goes to that window.
    root = std::make_unique<InterfaceRoot>(Width(), Height(), "probe.skn", 0, 0, 1.0f);
  }
  void TearDown() override {
    // The root is destroyed before the base tear-down runs, while everything the base set up is
    // still in place.
    root.reset();
    GLTest::TearDown();
  }
  // Writes a W x H picture whose `parts` vertical stripes have the first colours.
  void WriteIcon(const std::string& base, int width, int height, int parts) {
    // Alpha is 255 everywhere, so every pixel of the icon is opaque.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3), alpha(static_cast<size_t>(width) * height, 255);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // x * parts / width picks the stripe. For width 256 and 4 parts, x 0..63 gives 0 and x
        // 192..255 gives 3.
        const Colour& c = kQuarters[static_cast<size_t>(x * parts / width)];
        for (int k = 0; k < 3; ++k) rgb[(static_cast<size_t>(y) * width + x) * 3 + k] = c[static_cast<size_t>(k)];
      }
    // Both pictures are named from the base, as base-rgb.png and base-a.png, and written into the
    // test folder that the command file is loaded from.
    ASSERT_TRUE(content::WritePng(Folder() + "/" + base + "-rgb.png", width, height, 3, rgb));
    ASSERT_TRUE(content::WritePng(Folder() + "/" + base + "-a.png", width, height, 1, alpha));
  }
  // The colour at the centre of a 32-pixel button drawn at (64, 64) in pixels, y down.
  Colour DrawAndRead(uint32_t button, bool hovered) {
    glViewport(0, 0, Width(), Height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top-left origin with y growing down, so the button's position and size are window pixels.
    glOrtho(0, Width(), Height(), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // Blending is off and the texture replaces the fragment colour, so the read pixel equals the
    // stripe colour exactly.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    root->DrawCommandButton(button, 64.0f, 64.0f, 32.0f, hovered);
    glFinish();
    // The centre of a 32-pixel button at 64 is 64 + 16 = 80. Rows are read from the bottom, so row
    // 80 from the top is Height() - 80.
    const std::vector<uint8_t> pixel = gltest::ReadPixelsRGBA(80, Height() - 80, 1, 1);
    return {pixel[0], pixel[1], pixel[2]};
  }
  std::unique_ptr<InterfaceRoot> root;
};

}  // namespace

TEST_F(CommandButtonDrawing, FourStateIconShowsTheQuarterOfEachState) {
  // "quad" has four stripes of 64 pixels and "pair" has two stripes of 64.
  WriteIcon("quad", 256, 64, 4);
  WriteIcon("pair", 128, 64, 2);
  content::UiaFile file;
  // Each entry less its last four characters names an icon. "none" has no picture, and "no.b"
  // leaves nothing.
  file.scripts = {"none.bin", "quad.bin", "pair.bin", "no.b"};
  std::string error;
  ASSERT_TRUE(root->LoadCommandFile(content::EncodeAIScriptFile(file), Folder(), 1, true, error)) << error;
  const commands::CommandButton& quad = root->commandSet.buttons[1];
  ASSERT_NE(quad.iconTexture, 0u);
  EXPECT_EQ(quad.fourState, 1);
  EXPECT_EQ(quad.twoState, 0);
  EXPECT_EQ(root->commandSet.buttons[2].twoState, 1);
  EXPECT_EQ(root->commandSet.buttons[0].iconTexture, 0u) << "no picture of that name";
  EXPECT_EQ(root->commandSet.buttons[3].iconTexture, 0u) << "a name of four characters loads no icon";

  EXPECT_EQ(DrawAndRead(1, false), kQuarters[0]) << "normal";
  // Pressed needs both the held left button and the hover.
  root->leftButtonDown = true;
  EXPECT_EQ(DrawAndRead(1, true), kQuarters[1]) << "pressed";
  root->leftButtonDown = false;
  EXPECT_EQ(DrawAndRead(1, true), kQuarters[2]) << "hovered";
  // Awaiting-target needs targeting on, this button pending and a pending kind that shows the
  // state.
  root->targeting = true;
  root->pendingCommandButton = 1;
  root->pendingCommandKind = 6;
  EXPECT_EQ(DrawAndRead(1, true), kQuarters[3]) << "targeting";
  root->pendingCommandKind = 8;  // kind 8 never shows the awaiting-target state
  EXPECT_EQ(DrawAndRead(1, false), kQuarters[0]);
  root->targeting = false;

  // Two-state: halves; the second half only while pressed.
  EXPECT_EQ(DrawAndRead(2, true), kQuarters[0]);
  root->leftButtonDown = true;
  EXPECT_EQ(DrawAndRead(2, true), kQuarters[1]);
  root->leftButtonDown = false;

  // Releasing empties the button list.
  root->ReleaseCommandButtons();
  EXPECT_TRUE(root->commandSet.buttons.empty());
}

TEST_F(CommandButtonDrawing, TheDemosIconsAreFourStateIcons) {
  const std::string levels = VORLEN_LEVELS_FOLDER;
  std::string error;
  ASSERT_TRUE(root->LoadCommandFilePath(levels + "/demo.uia", levels, 4, true, error)) << error;
  // The demo file is loaded with four types and must give exactly five buttons, each with an icon.
  ASSERT_EQ(root->commandSet.buttons.size(), 5u);
  for (size_t b = 0; b < 5; ++b) {
    SCOPED_TRACE(b);
    EXPECT_NE(root->commandSet.buttons[b].iconTexture, 0u);
    EXPECT_EQ(root->commandSet.buttons[b].fourState, 1);
  }
}
