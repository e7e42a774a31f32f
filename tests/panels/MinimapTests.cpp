// The minimap: the map's place in the window (margins for a 2:1 map), the cell under a point,
// dots and fog in the draw list, and clicks that centre the view.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "../world/WorldUpdateItems.h"
#include "SkinWindows.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "panels/Minimap.h"
#include "session/LocalPlayerState.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace {

panels::MinimapInputs TwoToOne() {
  panels::MinimapInputs in;
  in.x = 10;
  in.y = 20;
  in.width = 100;
  in.height = 100;
  in.mapWidth = 20;
  in.mapHeight = 10;
  return in;
}

}  // namespace

TEST(MinimapArea, WideMapsGetMarginsAboveAndBelow) {
  panels::MinimapArea a;
  ASSERT_TRUE(panels::ComputeMinimapArea(TwoToOne(), a));
  EXPECT_FLOAT_EQ(a.cell, 5.0f);
  EXPECT_FLOAT_EQ(a.left, 10.0f);
  EXPECT_FLOAT_EQ(a.top, 20.0f + 25.0f);
  panels::MinimapInputs empty = TwoToOne();
  empty.mapHeight = 0;
  EXPECT_FALSE(panels::ComputeMinimapArea(empty, a));
  EXPECT_TRUE(panels::ComputeMinimapDrawList(empty).quads.empty());
  empty = TwoToOne();
  empty.width = 0;
  EXPECT_FALSE(panels::ComputeMinimapArea(empty, a));
}

TEST(MinimapArea, CellsUnderPointsStayOnTheMap) {
  const panels::MinimapInputs in = TwoToOne();
  struct Case {
    double x, y;
    bool hit;
    uint32_t cx, cy;
  } cases[] = {{10, 45, true, 0, 0},      {109.999, 94.999, true, 19, 9}, {60, 30, false, 0, 0},
               {60, 100, false, 0, 0},    {9, 50, false, 0, 0},           {std::nan(""), 50, false, 0, 0}};
  for (const Case& c : cases) {
    uint32_t cx = 99, cy = 99;
    EXPECT_EQ(panels::MinimapCellAt(in, c.x, c.y, cx, cy), c.hit) << c.x << "," << c.y;
    if (c.hit) {
      EXPECT_EQ(cx, c.cx);
      EXPECT_EQ(cy, c.cy);
    }
  }
}

TEST(MinimapList, DotsInOwnerColoursAtTheirCellsAndFogRuns) {
  panels::MinimapInputs in = TwoToOne();
  in.dots = {{3, 4, 1}, {25, 1, 0}};  // the second lies off the map
  std::vector<uint8_t> fog(200, 0);
  for (int c = 5; c < 9; ++c) fog[20 * 2 + c] = 61;  // one run in row 2
  in.fog = &fog;
  const panels::DrawList list = panels::ComputeMinimapDrawList(in);
  // Margins, ground, one fog run, one dot.
  ASSERT_EQ(list.quads.size(), 4u);
  const panels::DrawQuad& run = list.quads[2];
  EXPECT_FLOAT_EQ(run.x0, 10 + 25.0f);
  EXPECT_FLOAT_EQ(run.x1, 10 + 45.0f);
  EXPECT_FLOAT_EQ(run.y0, 45 + 10.0f);
  const panels::DrawQuad& dot = list.quads[3];
  EXPECT_EQ(dot.top, panels::PlayerRgba(1));
  EXPECT_FLOAT_EQ((dot.x0 + dot.x1) / 2, 10 + 17.5f);
  EXPECT_FLOAT_EQ((dot.y0 + dot.y1) / 2, 45 + 22.5f);
}

TEST(MinimapList, AFarViewIsMarkedOnTheBorder) {
  panels::MinimapInputs in = TwoToOne();
  in.hasView = true;
  in.viewX = 500;
  in.viewY = -40;
  const panels::DrawList list = panels::ComputeMinimapDrawList(in);
  ASSERT_EQ(list.lines.size(), 2u);
  EXPECT_FLOAT_EQ(list.lines[1].x0, 110.0f);
  EXPECT_FLOAT_EQ(list.lines[0].y0, 45.0f);
}

TEST(MinimapClicks, ALeftClickCentresTheViewAndAMarginDoesNothing) {
  const std::unique_ptr<InterfaceRoot> rootHolder = skin_windows::EmptyGameRoot();
  InterfaceRoot& root = *rootHolder;
  panels::UI_Map map(root);
  std::vector<std::pair<int32_t, int32_t>> centred;
  map.centreView = [&](int32_t x, int32_t y) { centred.emplace_back(x, y); };
  map.Draw(10, 20, 100, 100);
  // Without a map nothing is hit.
  root.mouseX = 60;
  root.mouseY = 70;
  map.OnLeftButtonDown(false);
  EXPECT_TRUE(centred.empty());
  EXPECT_EQ(root.captureMode, 0) << "a press off the map does nothing";

  // The demo's map: the window's centre is the map's centre cell; a margin hits nothing.
  std::string error;
  const std::unique_ptr<GameMap> demo = GameMap::Load(std::string(VORLEN_DEMO_FOLDER) + "/demo.cmap", error);
  ASSERT_TRUE(demo) << error;
  root.gameMap = demo.get();
  const uint32_t w = demo->Width(), h = demo->Height();
  ASSERT_GT(w, 0u);
  ASSERT_GT(h, 0u);
  map.OnLeftButtonDown(false);
  ASSERT_EQ(centred.size(), 1u);
  EXPECT_EQ(centred[0], (std::pair<int32_t, int32_t>(static_cast<int32_t>(w / 2), static_cast<int32_t>(h / 2))));
  EXPECT_EQ(root.captureMode, 1) << "the press captures the mouse";
  // Dragging with the button held follows the mouse.
  root.leftButtonDown = true;
  root.mouseX = 35;
  map.OnMouseMove();
  ASSERT_EQ(centred.size(), 2u);
  EXPECT_LT(centred[1].first, centred[0].first);
  map.OnLeftButtonUp();
  EXPECT_EQ(root.captureMode, 0);
  map.OnMouseMove();
  EXPECT_EQ(centred.size(), 2u) << "no drag after the release";
  root.leftButtonDown = false;

  // A build command (kind 5) waiting for its target: the click centres the view instead.
  root.mouseX = 60;
  root.targeting = true;
  root.pendingCommandKind = 5;
  root.pendingCommandButton = 0;
  map.OnLeftButtonDown(false);
  EXPECT_EQ(centred.size(), 3u);
  EXPECT_TRUE(root.targeting);
  root.targeting = false;
  map.OnLeftButtonUp();

  // The wheel centres the view on the cell under the mouse first.
  map.OnMouseWheel(1.0f);
  ASSERT_EQ(centred.size(), 4u);
  EXPECT_EQ(centred[3], centred[2]);

  root.mouseX = 5;  // left of the window and its map
  map.OnLeftButtonDown(false);
  map.OnMouseWheel(1.0f);
  map.OnRightButtonDown();
  EXPECT_EQ(centred.size(), 4u);
  EXPECT_EQ(root.captureMode, 0);
}

// A press on the map drags the view until its release, wherever that lands: let go over the
// panel around the map or over the game view, the drag ends there. (Held on, the game view
// stopped hovering and took its next click as the drag's release, selecting nothing.)
TEST(MinimapClicks, ADragLetGoOffTheMapEndsWhereverItLands) {
  SkinFile skin;
  skin.designWidth = 800;
  skin.designHeight = 600;
  skin.settingCount = 700;
  skin.windowCount = 2;
  skin.parents.assign(2, 0);
  // Window 1 a plain picture (the panel), window 2 the minimap over it.
  skin.script = {14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18, 2};
  auto root = std::make_unique<InterfaceRoot>(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
  root->BuildFromSkin(skin, nullptr);
  root->setCursorPosition = [](int32_t, int32_t) {};
  root->inGame = true;
  WindowRecord& panel = root->Window(1);
  panel.x = 0, panel.y = 400, panel.width = 800, panel.height = 200, panel.definition = 0;
  WindowRecord& minimap = root->Window(2);
  minimap.x = 10, minimap.y = 410, minimap.width = 180, minimap.height = 180, minimap.definition = 11;
  std::string error;
  const std::unique_ptr<GameMap> demo = GameMap::Load(std::string(VORLEN_DEMO_FOLDER) + "/demo.cmap", error);
  ASSERT_TRUE(demo) << error;
  root->gameMap = demo.get();
  auto owned = std::make_unique<panels::UI_Map>(*root);
  panels::UI_Map& map = *owned;
  int centred = 0;
  map.centreView = [&](int32_t, int32_t) { ++centred; };
  root->SetBuiltInWindow(panels::UI_Map::kId, std::move(owned));
  map.Draw(10, 410, 180, 180);

  struct Case {
    int x, y;
    const char* over;
  };
  for (const Case& c : {Case{100, 500, "the map"}, Case{400, 500, "the panel"}, Case{400, 100, "the game view"}}) {
    root->UpdateMousePosition(100, 500);
    root->OnLeftButtonDown(false);
    ASSERT_EQ(root->captureMode, 1) << "the press on the map drags the view";
    root->UpdateMousePosition(150, 450);
    root->UpdateMousePosition(c.x, c.y);
    root->OnLeftButtonUp();
    EXPECT_EQ(root->captureMode, 0) << "let go over " << c.over;
  }
  EXPECT_GE(centred, 6) << "each press and its drag over the map centred the view";
}

TEST(MinimapPings, TheRingKeepsTheNewest127AndIgnoresPlayersFrom15) {
  const std::unique_ptr<InterfaceRoot> rootHolder = skin_windows::EmptyGameRoot();
  InterfaceRoot& root = *rootHolder;
  uint32_t now = 5000;
  panels::UI_Map map(root, nullptr, nullptr, 1000);
  map.clock = [&] { return now; };
  for (uint16_t k = 0; k < 127; ++k) map.AddPing(static_cast<uint8_t>(k % 15), k, 0);
  EXPECT_EQ(map.PingCount(), 127u);
  map.AddPing(3, 500, 1);  // the 128th: the oldest goes
  EXPECT_EQ(map.PingCount(), 127u);
  map.AddPing(200, 1, 1);
  map.AddPing(15, 1, 1);
  EXPECT_EQ(map.PingCount(), 127u);
  const panels::MinimapInputs in = map.Inputs(0, 0, 100, 100);
  ASSERT_EQ(in.pings.size(), 127u);
  EXPECT_EQ(in.pings.front().x, 1u) << "ping 0 was dropped";
  EXPECT_EQ(in.pings.back().x, 500u);
  // Older than the display time: gone at the next draw.
  now += 1001;
  map.Draw(0, 0, 100, 100);
  EXPECT_EQ(map.PingCount(), 0u);
}

TEST(MinimapPings, DiamondsGrowAndFadeWithTheirAgeWhenShown) {
  panels::MinimapInputs in;
  in.width = in.height = 120;
  in.mapWidth = in.mapHeight = 12;  // 10 units a cell
  in.pings = {{2, 5, 6, 0.5f}, {20, 1, 1, 0.1f}, {1, 40, 1, 0.2f}};
  EXPECT_TRUE(panels::ComputeMinimapDrawList(in).lines.empty()) << "setting 255 off";
  in.showPings = true;
  const panels::DrawList list = panels::ComputeMinimapDrawList(in);
  // Player 20 and the point off the map draw nothing; the diamond: radius 12 / 6 x 0.5 cells.
  ASSERT_EQ(list.lines.size(), 4u);
  const panels::DrawLine& top = list.lines[0];
  EXPECT_FLOAT_EQ(top.x0, 55.0f);
  EXPECT_FLOAT_EQ(top.y0, 65.0f - 10.0f);
  EXPECT_FLOAT_EQ(top.x1, 65.0f);
  EXPECT_FLOAT_EQ(top.y1, 65.0f);
  panels::Rgba c = panels::PlayerRgba(2);
  c.a = 127;
  EXPECT_EQ(top.colour, c);
}

TEST(MinimapDots, SelectedDotsBlinkWithAlphaHeldToTheByteRange) {
  const struct {
    uint32_t now;
    float phase;
    uint8_t alpha;
  } cases[] = {{0, 0.0f, 63}, {125, 0.5f, 159}, {250, 1.0f, 255}, {400, 1.6f, 255}, {499, 1.996f, 255}, {500, 0.0f, 63}};
  for (const auto& c : cases) {
    const panels::MinimapBlink b = panels::BlinkAt(0, c.now, 128);
    EXPECT_FLOAT_EQ(b.phase, c.phase) << c.now;
    EXPECT_EQ(b.alpha, c.alpha) << c.now;
    EXPECT_FLOAT_EQ(b.growth, c.phase) << c.now;  // M = 128: M x p / 128
  }
  // Slots blink out of step.
  EXPECT_NE(panels::BlinkAt(1, 0, 128).phase, panels::BlinkAt(2, 0, 128).phase);
  panels::MinimapInputs in;
  in.width = in.height = 100;
  in.mapWidth = in.mapHeight = 10;
  in.dots = {{4, 4, 0, true, 0}};
  in.nowMs = 125;
  const panels::DrawList list = panels::ComputeMinimapDrawList(in);
  const panels::DrawQuad& dot = list.quads.back();
  EXPECT_EQ(dot.top.a, 159);
  EXPECT_FLOAT_EQ(dot.x1 - dot.x0, 10.0f + 2.0f * (10.0f * 0.5f / 128.0f) * 10.0f);
}

TEST(MinimapOutline, TheViewIsClippedToTheMapAndRunsAlongTheBorderBeyondIt) {
  using Corners = std::array<std::array<float, 2>, 4>;
  using Points = std::vector<std::array<double, 2>>;
  // A 20 x 10 map; views given by their ground corners around the view, the wanted outline
  // worked out by hand from where the view's edges cross the borders.
  struct Case {
    const char* what;
    Corners view;
    Points want;
  } cases[] = {
      {"inside: the view itself", {{{2, 2}, {8, 2}, {9, 6}, {1, 6}}}, {{2, 2}, {8, 2}, {9, 6}, {1, 6}}},
      // A view reaching past the south border (its near edge beyond row 10): the sides end on
      // the border and the border closes the outline between them.
      {"past the south border",
       {{{4, 4}, {16, 4}, {18, 14}, {2, 14}}},
       {{4, 4}, {16, 4}, {17.2, 10}, {2.8, 10}}},
      // Wider and taller than the map: every edge lies outside, the outline is the map's border.
      {"around the whole map", {{{-5, -5}, {25, -5}, {40, 30}, {-20, 30}}}, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
      // Past the west and south borders at once: the corner beyond both is cut to the map's
      // corner by the two borders it crosses.
      {"past the south-west corner",
       {{{-4, 6}, {6, 6}, {6, 16}, {-4, 16}}},
       {{0, 6}, {6, 6}, {6, 10}, {0, 10}}},
      // A far corner out to the south-east: its two edges cross the east and the south border,
      // the border's corner joins them.
      {"a far corner",
       {{{10, 2}, {14, 2}, {500, 400}, {10, 8}}},
       {{10, 2}, {14, 2}, {20, 2 + 398 * 6.0 / 486.0}, {20, 10}, {12.5, 10}, {10, 8}}},
      {"beyond the map", {{{30, 2}, {40, 2}, {40, 8}, {30, 8}}}, {}},
      {"a corner not a number", {{{2, 2}, {8, 2}, {std::nanf(""), 6}, {1, 6}}}, {}},
  };
  for (const Case& c : cases) {
    const Points got = panels::ClipViewOutline(20, 10, c.view);
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    if (got.empty()) continue;
    // The same closed outline, from whichever point it starts.
    auto same = [](const std::array<double, 2>& p, const std::array<double, 2>& q) {
      return std::fabs(p[0] - q[0]) < 1e-4 && std::fabs(p[1] - q[1]) < 1e-4;
    };
    size_t start = 0;
    while (start < got.size() && !same(got[start], c.want[0])) ++start;
    ASSERT_LT(start, got.size()) << c.what;
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_TRUE(same(got[(start + k) % got.size()], c.want[k])) << c.what << " point " << k;
  }
  EXPECT_TRUE(panels::ClipViewOutline(0, 10, cases[0].view).empty());
}

TEST(MinimapList, AViewPastTheSouthBorderIsClosedAlongIt) {
  panels::MinimapInputs in = TwoToOne();  // 5 design units a cell, the map from y 45 to 95
  in.hasOutline = true;
  in.outline = {{{4, 4}, {16, 4}, {18, 14}, {2, 14}}};
  const panels::DrawList list = panels::ComputeMinimapDrawList(in);
  ASSERT_EQ(list.lines.size(), 4u);
  // The third edge is the border's piece between the sides' crossings, on the map's last row.
  const panels::DrawLine& south = list.lines[2];
  EXPECT_FLOAT_EQ(south.y0, 95.0f);
  EXPECT_FLOAT_EQ(south.y1, 95.0f);
  EXPECT_NEAR(south.x0, 10 + 17.2f * 5, 1e-3);
  EXPECT_NEAR(south.x1, 10 + 2.8f * 5, 1e-3);
}

TEST(MinimapDots, TheHoveredUnitsDiamondShrinksAndGrowsOpaque) {
  panels::MinimapInputs in;
  in.width = in.height = 160;
  in.mapWidth = in.mapHeight = 16;  // 10 units a cell
  in.hasHovered = true;
  in.hoveredX = 4.5f;
  in.hoveredY = 6.5f;
  in.hoveredOwner = 1;
  const struct {
    uint32_t now;
    float radiusCells;
    uint8_t alpha;
  } cases[] = {{0, 2.0f, 63}, {250, 1.0f, 159}, {1375, 0.5f, 207}};
  for (const auto& c : cases) {
    in.nowMs = c.now;
    const panels::DrawList list = panels::ComputeMinimapDrawList(in);
    ASSERT_EQ(list.lines.size(), 4u);
    EXPECT_FLOAT_EQ(list.lines[0].x0, 45.0f) << c.now;
    EXPECT_FLOAT_EQ(list.lines[0].y0, 65.0f - c.radiusCells * 10.0f) << c.now;
    EXPECT_EQ(list.lines[0].colour.a, c.alpha) << c.now;
  }
  in.hoveredX = std::nanf("");
  EXPECT_TRUE(panels::ComputeMinimapDrawList(in).lines.empty());
}

// Fog of war in a game: a unit the engine sends as a short item (the viewed player does not
// see it) has no dot, while the own unit sent in full has one.
TEST(MinimapDots, AUnitSentWithoutItsDetailsHasNoDot) {
  const std::unique_ptr<InterfaceRoot> rootHolder = skin_windows::EmptyGameRoot();
  InterfaceRoot& root = *rootHolder;
  struct OneType : world::UnitTypeSource {
    bool Known(uint32_t type) const override { return type == 1; }
    uint16_t SightRadius(uint32_t) const override { return 2; }
    int32_t HalfExtent(uint32_t) const override { return 0; }
  } types;
  LocalPlayerState player{2, 0};
  world::UnitTable table{16, 16, 1, 2, &types, &player, ScenarioSetupBlock{}};
  const uint32_t first = table.FirstUnitSlot();
  world_items::Message message;
  message.Unit(world_items::UnitVersion(first, 1, 0, 2, 3));
  message.Short(world_items::UnitVersion(first + 1, 1, 1, 9, 9));
  message.End();
  table.ApplyWorldUpdate(message.Bytes(), true, 1.0, 100);
  table.EndFrame(false);
  ASSERT_TRUE(table.Record(static_cast<uint16_t>(first + 1)).present);
  root.unitTable = &table;
  root.localPlayer = &player;
  panels::UI_Map map(root, nullptr, nullptr, 1000);
  const panels::MinimapInputs in = map.Inputs(0, 0, 100, 100);
  ASSERT_EQ(in.dots.size(), 1u);
  EXPECT_EQ(in.dots[0].slot, first);
  EXPECT_EQ(in.dots[0].x, 2u);
  EXPECT_EQ(in.dots[0].y, 3u);
}
