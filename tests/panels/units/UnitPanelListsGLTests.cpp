// The selected units list drawn in a real GL context and read back: each cell's health bar
// at f = 0.8, 0.6, 0.4 and 0.2 has the gauge colour of f over the cell's owner tint and the
// bar's dark ground, and ends at f of the bar's length. Expected colours come from the gauge
// rule and the blending equation, computed here.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "panels/UnitPanelControls.h"
#include "panels/UnitPanelLists.h"
#include "session/LocalPlayerState.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

constexpr int kSide = 256;
constexpr int kCell = 40;
constexpr float kX = 16, kY = 16;
const std::string kLevels = VORLEN_LEVELS_FOLDER;

std::array<int, 3> PixelAt(int x, int y) {
  const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, kSide - 1 - y, 1, 1);
  return {p[0], p[1], p[2]};
}

// The gauge rule: green from 0.7; red rising below it; below 0.5 full red, green falling to 0 at 0.3.
std::array<double, 3> Gauge(double f) {
  if (f >= 0.7) return {0, 255, 0};
  if (f >= 0.5) return {std::floor(255 - (f - 0.5) * 5 * 255), 255, 0};
  if (f >= 0.3) return {255, std::floor((f - 0.3) * 5 * 255), 0};
  return {255, 0, 0};
}

// The list's scroll indicator keeps this strip (design units) along its right edge; the cells
// share the rest of the width.
constexpr float kIndicatorStrip = 4.0f;

class UnitListLive : public gltest::GLTest {
 protected:
  UnitListLive() : GLTest(kSide, kSide) {}

  // A root whose only window is the selected units list at (kX, kY), `width` wide and one
  // cell high, four columns of kCell, its panel text colour `indicator`; the demo's unit
  // model set gives the types' maxima (nothing uploaded, so no icon is drawn).
  void Build(float width, SkinColour indicator = {}) {
    std::string error;
    UnitModelSetOptions options;
    options.uploads = false;
    models = UnitModelSet::Load(kLevels + "/demo.ocs", kLevels, 0, options, error);
    ASSERT_TRUE(models) << error;
    SkinFile skin;
    skin.designWidth = kSide;
    skin.designHeight = kSide;
    skin.windowCount = 1;
    skin.parents.assign(1, 0);
    skin.settingCount = 700;
    skin.unitListFirst = kCell;
    skin.unitListSecond = 4;
    skin.panelTextColour = indicator;
    skin.fonts.push_back(SkinFont{16, "DejaVu Sans"});
    skin.script = {18, 7};
    root = InterfaceRoot::CreateFromSkin(kSide, kSide, "list.skn", skin, 0, 0, 1.0f, nullptr, nullptr, true, error);
    ASSERT_TRUE(root) << error;
    WindowRecord& w = root->Window(1);
    w.x = kX;
    w.y = kY;
    w.width = width;
    w.height = kCell;
    w.definition = 0;
    root->localPlayer = &player;
    root->commandLinks.units = &units;
    root->commandLinks.models = models.get();
    panels::BuildUnitPanels(*root);
  }

  // Selects a unit of type 0 and player 0 at slot id with the given health.
  void Select(uint16_t id, uint16_t health) {
    world::UnitRecord r;
    r.present = true;
    r.detailed = true;
    r.type = 0;
    r.owner = 0;
    r.secondPlayer = 15;
    r.health = health;
    units.PlaceRecord(id, r);
    player.AddToSelection(id);
  }

  void Draw() {
    root->mouseX = root->mouseY = 250;  // away from the list
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    root->DrawWindows(1000);
    glFinish();
  }

  std::unique_ptr<UnitModelSet> models;
  std::unique_ptr<InterfaceRoot> root;
  LocalPlayerState player{2, 0};
  world::UnitTable units{16, 16, 1, 2, nullptr, nullptr, ScenarioSetupBlock{}};
};

TEST_F(UnitListLive, HealthBarsHaveTheGaugeColourAndLength) {
  // Four cells of kCell beside the indicator's strip.
  ASSERT_NO_FATAL_FAILURE(Build(4 * kCell + kIndicatorStrip));
  const ObjectType* type = models->Type(0);
  ASSERT_NE(type, nullptr);
  const int maximum = type->maxHp;
  ASSERT_GE(maximum, 5);

  const std::array<double, 4> fractions{0.8, 0.6, 0.4, 0.2};
  std::array<double, 4> f{};
  for (size_t i = 0; i < 4; ++i) {
    const auto health = static_cast<uint16_t>(std::lround(fractions[i] * maximum));
    f[i] = static_cast<double>(health) / maximum;
    Select(static_cast<uint16_t>(10 + i), health);
  }
  Draw();

  const std::array<uint8_t, 4> owner = world::DefaultPlayerColours()[0];  // a root without a game
  for (size_t i = 0; i < 4; ++i) {
    // Over the clear black: the owner tint at alpha 64, the dark ground at 128, the bar at 128.
    const std::array<double, 3> g = Gauge(f[i]);
    const double a = 128.0 / 255.0;
    const float left = kX + static_cast<float>(i) * kCell + 2, length = (kCell - 4) * static_cast<float>(f[i]);
    const int y = static_cast<int>(kY + kCell - 4);
    const auto inside = PixelAt(static_cast<int>(left + length / 2), y);
    const auto beyond = PixelAt(static_cast<int>(left + length + 2), y);
    for (size_t c = 0; c < 3; ++c) {
      const double tint = owner[c] * 64.0 / 255.0;
      const double ground = tint * (1 - a);
      EXPECT_NEAR(inside[c], g[c] * a + ground * (1 - a), 3.0) << "f " << f[i] << " channel " << c;
      EXPECT_NEAR(beyond[c], ground, 3.0) << "f " << f[i] << " channel " << c;
    }
  }
}

// The scroll indicator stands in its own strip at the list's right edge: the last column's
// cell ends before it with its own colour and full health bar, and the indicator shows the
// panel text colour, undimmed by any cell over it, down the whole list.
TEST_F(UnitListLive, TheScrollIndicatorRunsBesideTheLastColumnNotThroughIt) {
  const float width = 4 * kCell + kIndicatorStrip;
  ASSERT_NO_FATAL_FAILURE(Build(width, SkinColour{255, 255, 0, 255}));
  for (uint16_t i = 0; i < 4; ++i) Select(static_cast<uint16_t>(10 + i), 0xFFFF);
  Draw();

  const std::array<uint8_t, 4> owner = world::DefaultPlayerColours()[0];
  const double a = 128.0 / 255.0;
  const int right = static_cast<int>(kX + width);  // one past the list's last pixel column
  const int lastCellRight = static_cast<int>(kX) + 4 * kCell - 1;
  for (int y : {static_cast<int>(kY) + 1, static_cast<int>(kY) + kCell / 2, static_cast<int>(kY) + kCell - 2}) {
    const auto indicator = PixelAt(right - 1, y);
    EXPECT_EQ(indicator, (std::array<int, 3>{255, 255, 0})) << "indicator at row " << y;
    const auto gap = PixelAt(lastCellRight + 1, y);
    EXPECT_EQ(gap, (std::array<int, 3>{0, 0, 0})) << "gap at row " << y;
  }
  // The last cell's right edge: its owner tint, and on the bar's row the full green bar over it.
  const auto edge = PixelAt(lastCellRight, static_cast<int>(kY) + kCell / 2);
  const auto barEnd = PixelAt(lastCellRight - 3, static_cast<int>(kY + kCell - 4));
  for (size_t c = 0; c < 3; ++c) {
    const double tint = owner[c] * 64.0 / 255.0;
    EXPECT_NEAR(edge[c], tint, 3.0) << "channel " << c;
    const double ground = tint * (1 - a);
    EXPECT_NEAR(barEnd[c], Gauge(1.0)[c] * a + ground * (1 - a), 3.0) << "channel " << c;
  }
}

// With more rows than the list shows, the indicator covers only the visible share of the list's
// height: twelve units in four columns are three rows, one shown, so the first row shows the
// top third and the second row the middle third; the rest of the strip stays dark.
TEST_F(UnitListLive, TheScrollIndicatorCoversTheVisibleShareOfTheRows) {
  const float width = 4 * kCell + kIndicatorStrip;
  ASSERT_NO_FATAL_FAILURE(Build(width, SkinColour{255, 255, 0, 255}));
  for (uint16_t i = 0; i < 12; ++i) Select(static_cast<uint16_t>(10 + i), 0xFFFF);
  auto* list = dynamic_cast<panels::UI_UnitList*>(root->GetBuiltInWindow(7));
  ASSERT_NE(list, nullptr);
  const int column = static_cast<int>(kX + width) - 1;
  const std::array<int, 3> yellow{255, 255, 0}, dark{0, 0, 0};
  for (int first : {0, 1}) {
    list->firstRow = first;
    Draw();
    ASSERT_EQ(list->rowCount, 3);
    ASSERT_EQ(list->visibleRows, 1);
    // A third of the list's height (kCell) per row; a pixel kept off each end of the share.
    const float top = kY + first * kCell / 3.0f, bottom = kY + (first + 1) * kCell / 3.0f;
    for (float y = kY + 1; y < kY + kCell - 1; y += 1.0f) {
      const bool inShare = y > top + 1 && y < bottom - 1, outside = y < top - 1 || y > bottom + 1;
      if (inShare) {
        EXPECT_EQ(PixelAt(column, static_cast<int>(y)), yellow) << "first row " << first << ", y " << y;
      } else if (outside) {
        EXPECT_EQ(PixelAt(column, static_cast<int>(y)), dark) << "first row " << first << ", y " << y;
      }
    }
  }
}

}  // namespace
