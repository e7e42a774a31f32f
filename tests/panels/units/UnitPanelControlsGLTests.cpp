// The orders window drawn in a real GL context and read back: each shown button sits in its
// grid cell with its icon's resting quarter, the hovered one with its hovered quarter; a
// click presses the button under the mouse unless its flags say it ignores clicks. Cell
// places are computed here from the grid rule.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "panels/UnitPanelControls.h"
#include "session/LocalPlayerState.h"
#include "world/UnitTable.h"
#include "writers/ImageWriter.h"

namespace {

constexpr int kSide = 256;
constexpr float kX = 16, kY = 16, kW = 160, kH = 128, kFont = 16;
using Colour = std::array<uint8_t, 3>;
constexpr std::array<Colour, 4> kQuarters{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}};
// The busy overlay's texture: its left half (animation 14's one frame) magenta, the rest cyan.
constexpr Colour kBusy{255, 0, 255};

SkinTextureBlobs BusyTexture() {
  std::vector<uint8_t> rgb, alpha(32 * 16, 255);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const Colour c = x < 16 ? kBusy : Colour{0, 255, 255};
      rgb.insert(rgb.end(), c.begin(), c.end());
    }
  SkinTextureBlobs blobs;
  blobs.colour = content::MakeImageBlob(content::BlobFormat::Png, 32, 16, 3, rgb);
  blobs.alpha = content::MakeImageBlob(content::BlobFormat::Png, 32, 16, 1, alpha);
  return blobs;
}

Colour PixelAt(int x, int y) {
  const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, kSide - 1 - y, 1, 1);
  return {p[0], p[1], p[2]};
}

class UnitControlsLive : public gltest::GLTest {
 protected:
  UnitControlsLive() : GLTest(kSide, kSide) {}
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    SkinFile skin;
    skin.designWidth = kSide;
    skin.designHeight = kSide;
    skin.windowCount = 1;
    skin.parents.assign(1, 0);
    skin.settingCount = 600;
    skin.fonts.push_back(SkinFont{static_cast<uint16_t>(kFont), "DejaVu Sans"});
    skin.script = {18, 10};
    skin.textures.push_back(BusyTexture());
    skin.animations[14].periodMs = 1000;
    skin.animations[14].frameCount = 1;
    skin.animations[14].frames.push_back(SkinSpriteFrame{0, 0, 0, 0, 16, 16});
    std::string error;
    root = InterfaceRoot::CreateFromSkin(kSide, kSide, "orders.skn", skin, 0, 0, 1.0f, nullptr, nullptr, true, error);
    ASSERT_TRUE(root) << error;
    WindowRecord& w = root->Window(1);
    w.x = kX;
    w.y = kY;
    w.width = kW;
    w.height = kH;
    w.definition = 0;
    panels::BuildUnitPanels(*root);
    ASSERT_NE(root->GetBuiltInWindow(10), nullptr);
    // A 64 x 16 icon of four coloured quarters.
    std::vector<uint8_t> texels(64 * 16 * 4, 255);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x)
        for (int k = 0; k < 3; ++k) texels[(y * 64 + x) * 4 + k] = kQuarters[static_cast<size_t>(x / 16)][k];
    glGenTextures(1, &icon);
    glBindTexture(GL_TEXTURE_2D, icon);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Buttons 1-4: 1 shown, 2 no cell, 3 ignores clicks, 4 a page button (sets setting 31).
    root->commandSet.buttons.resize(5);
    for (size_t b = 1; b < 5; ++b) {
      commands::CommandButton& button = root->commandSet.buttons[b];
      button.available = 1;
      button.fourState = 1;
      button.iconTexture = icon;
    }
    root->commandSet.buttons[2].flags = panels::kFlagNoCell;
    root->commandSet.buttons[3].flags = panels::kFlagNoClick | commands::kFlagPage;
    root->commandSet.buttons[3].parameter = 7;
    root->commandSet.buttons[4].flags = commands::kFlagPage;
    root->commandSet.buttons[4].parameter = 5;
    // The grid rule: 48 cells in the area under 2.5 font heights.
    const double areaH = kH - 2.5 * kFont;
    const double longer = std::max<double>(kW, areaH), shorter = std::min<double>(kW, areaH);
    const double n = std::floor(longer / std::sqrt(longer * shorter / 48.0));
    cell = static_cast<float>(shorter / std::ceil(48.0 / n));
  }
  void TearDown() override {
    if (root) root->commandSet.buttons.clear();
    root.reset();
    if (icon != 0) glDeleteTextures(1, &icon);
    GLTest::TearDown();
  }
  // The centre of the k-th shown cell in pixels (design units equal pixels here).
  std::array<int, 2> CellCentre(int k) const {
    return {static_cast<int>(kX + (k + 0.5f) * cell), static_cast<int>(kY + 2.5f * kFont + 0.5f * cell)};
  }
  void Draw() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    root->DrawWindows(1000);
    glFinish();
  }
  std::unique_ptr<InterfaceRoot> root;
  GLuint icon = 0;
  float cell = 0;
};

TEST_F(UnitControlsLive, HoveredCellShowsTheHoveredQuarter) {
  // Shown cells in order: buttons 1, 3, 4. The mouse on the third cell (button 4).
  const auto hover = CellCentre(2);
  root->mouseX = hover[0];
  root->mouseY = hover[1];
  Draw();
  const auto first = CellCentre(0), second = CellCentre(1);
  EXPECT_EQ(PixelAt(first[0], first[1]), kQuarters[0]);
  EXPECT_EQ(PixelAt(second[0], second[1]), kQuarters[0]);
  EXPECT_EQ(PixelAt(hover[0], hover[1]), kQuarters[2]);
  // Nothing in a fourth cell, nor in the title space.
  const auto fourth = CellCentre(3);
  EXPECT_EQ(PixelAt(fourth[0], fourth[1]), (Colour{0, 0, 0}));
  EXPECT_EQ(PixelAt(first[0], static_cast<int>(kY + kFont)), (Colour{0, 0, 0}));
  auto* window = dynamic_cast<panels::UI_UnitControls*>(root->GetBuiltInWindow(10));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->hoveredButton, 4);
  // The frame's update names it the hovered command.
  root->ApplySettingChanges(1000);
  EXPECT_EQ(root->hoveredCommandButton, 4);
}

TEST_F(UnitControlsLive, ClickPressesUnlessTheButtonIgnoresClicks) {
  Draw();
  const auto ignoring = CellCentre(1), page = CellCentre(2);
  root->mouseX = ignoring[0];
  root->mouseY = ignoring[1];
  root->OnLeftButtonDown(false);
  root->OnLeftButtonUp();
  EXPECT_EQ(root->SettingAt(SettingIndex::kCommandPage)->GetInt(), 0);
  root->mouseX = page[0];
  root->mouseY = page[1];
  root->OnLeftButtonDown(false);
  root->OnLeftButtonUp();
  EXPECT_EQ(root->SettingAt(SettingIndex::kCommandPage)->GetInt(), 5);
}

TEST_F(UnitControlsLive, ButtonOfARunningOrderShowsTheBusyOverlay) {
  // A selected unit of type 0 carrying out order 3, which leads to button 1.
  LocalPlayerState player(2, 0);
  world::UnitTable units(16, 16, 1, 2, nullptr, nullptr, ScenarioSetupBlock{});
  world::UnitRecord r;
  r.present = true;
  r.detailed = true;
  r.orderCode = 3;
  units.PlaceRecord(10, r);
  player.AddToSelection(10);
  root->localPlayer = &player;
  root->commandLinks.units = &units;
  root->commandSet.types.resize(1);
  root->commandSet.types[0] = std::make_unique<TypeCommandTable>();
  root->commandSet.types[0]->definitions[3].button = 1;
  const std::vector<bool> busy = panels::BusyButtons(*root);
  EXPECT_EQ(busy, (std::vector<bool>{false, true, false, false, false}));
  root->mouseX = root->mouseY = -100;
  Draw();
  const auto first = CellCentre(0), second = CellCentre(1);
  EXPECT_EQ(PixelAt(first[0], first[1]), kBusy);
  EXPECT_EQ(PixelAt(second[0], second[1]), kQuarters[0]);
  // An order code beyond the definitions, or an absent unit, makes no button busy.
  units.PlaceRecord(10, world::UnitRecord{});
  EXPECT_EQ(panels::BusyButtons(*root), std::vector<bool>(5, false));
  r.orderCode = 200;
  units.PlaceRecord(10, r);
  EXPECT_EQ(panels::BusyButtons(*root), std::vector<bool>(5, false));
  root->localPlayer = nullptr;
  root->commandLinks.units = nullptr;
}

}  // namespace
