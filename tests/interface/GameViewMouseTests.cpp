// Clicks on the game view through the root's real mouse handlers, over a unit table filled
// from engine-layout world updates and a camera looking almost straight down: click, additive
// and box selection with its pruning, double clicks, target clicks and right-click orders.
#include <gtest/gtest.h>

#include <cmath>

#include "GameViewFixture.h"
#include "PastOrderScenario.h"
#include "ReplayOfDemo.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "host/ScenarioSettings.h"
#include "interface/ConsoleWindows.h"
#include "interface/EditorBrushes.h"
#include "session/LevelEditorState.h"

namespace {

using gameview_test::GameViewTest;
using gameview_test::kDegrees;
using gameview_test::kHeight;
using gameview_test::kWidth;
using gameview_test::Unit;
using Ids = std::vector<uint16_t>;

constexpr double kCameraHeight = 20.0;
constexpr double kCentreX = 32.5, kCentreY = 40.5;

// The window pixel over a cell's centre, from the view geometry alone: the camera looks down
// on (kCentreX, kCentreY) from kCameraHeight with a vertical field of 55 degrees, +x to the
// right and +y downward on the screen (heading 0).
std::pair<int, int> Pixel(double cellX, double cellY) {
  const double perCell = (kHeight / 2.0) / (kCameraHeight * std::tan(27.5 * kDegrees));
  return {static_cast<int>(std::lround(kWidth / 2.0 + (cellX + 0.5 - kCentreX) * perCell)),
          static_cast<int>(std::lround(kHeight / 2.0 + (cellY + 0.5 - kCentreY) * perCell))};
}

class MouseTest : public GameViewTest {
 protected:
  void SetUp() override {
    GameViewTest::SetUp();
    root->inGame = true;
    root->SetSettingInt(114, 0);
    LookDownAt(kCentreX, kCentreY, kCameraHeight);
  }
  // Own A, B at the centre and 4 cells left; foreign C 4 right; own low-priority D 4 below;
  // own E far off screen; neutral N up left.
  void Scene() {
    Fill({{6, 1, 0, 32, 40}, {7, 1, 0, 28, 40}, {8, 1, 1, 36, 40}, {9, 2, 0, 32, 44}, {10, 1, 0, 32, 5},
          {11, 1, 15, 26, 36}});
  }
  void ClickCell(double x, double y, bool doubleClick = false) {
    const auto [px, py] = Pixel(x, y);
    Click(px, py, doubleClick);
  }
  void RightClickCell(double x, double y) {
    const auto [px, py] = Pixel(x, y);
    RightClick(px, py);
  }
  void BoxCells(double x0, double y0, double x1, double y1) {
    const auto [ax, ay] = Pixel(x0, y0);
    const auto [bx, by] = Pixel(x1, y1);
    Box(ax, ay, bx, by);
  }
  // A slanted camera `height` above the ground that looks at map point (x, y) at `pitch`
  // degrees down, turned by `heading` degrees, within pitch limits that allow it.
  void SlantCamera(double x, double y, double height, float pitch, float heading) {
    root->SetSettingInt(112, 1);
    root->SetSettingInt(113, 89);
    const double back = height / std::tan(pitch * kDegrees);
    const double a = heading * kDegrees;
    root->SetCameraPose(static_cast<float>(x - std::sin(a) * back), static_cast<float>(height),
                        static_cast<float>(y + std::cos(a) * back), pitch, heading);
  }
};

TEST_F(MouseTest, HoverFindsTheCellAndTheUnitUnderTheMouse) {
  Scene();
  const auto [px, py] = Pixel(36, 40);
  root->UpdateMousePosition(px, py);
  EXPECT_EQ(root->SettingAt(22)->GetInt(), 36);
  EXPECT_EQ(root->SettingAt(23)->GetInt(), 40);
  EXPECT_EQ(player.hoveredUnit, 8);
  EXPECT_TRUE(root->SettingBool(6));
  EXPECT_TRUE(root->SettingBool(7));  // an enemy
  EXPECT_FALSE(root->SettingBool(8));
}

TEST_F(MouseTest, ClicksSelectAndEmptyGroundClears) {
  Scene();
  ClickCell(32, 40);
  EXPECT_EQ(Selection(), Ids{6});
  ClickCell(40, 42);  // empty ground, not additive
  EXPECT_EQ(Selection(), Ids{});
}

TEST_F(MouseTest, AdditiveClickTogglesAndAnAdditiveBoxNeverRemoves) {
  Scene();
  ClickCell(32, 40);
  root->SetSettingBool(134, 1);
  ClickCell(28, 40);
  EXPECT_EQ(Selection(), (Ids{6, 7}));
  ClickCell(32, 40);
  EXPECT_EQ(Selection(), Ids{7});
  BoxCells(27, 39, 33, 41);  // around A and B, B selected
  EXPECT_EQ(Selection(), (Ids{6, 7}));
}

TEST_F(MouseTest, BoxesKeepTheOwnThenTheNormalPriorityUnits) {
  Scene();
  struct Case {
    double x0, y0, x1, y1;
    Ids expected;
  };
  for (const Case& c : {Case{27, 39, 37, 41, {6, 7}},  // own and foreign: own only
                        Case{35, 39, 37, 41, {8}},      // foreign only: kept
                        Case{31, 39, 33, 45, {6}},      // low priority and other: the other
                        Case{31, 43, 33, 45, {9}},      // low priority only: kept
                        Case{33, 45, 31, 43, {9}},      // dragged up and left: the same box
                        Case{24, 30, 40, 50, {6, 7}}}) {
    root->SetSettingBool(134, 0);
    BoxCells(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(Selection(), c.expected) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
  }
  // A vertical drag is a box one pixel wide.
  const auto [px, py] = Pixel(32, 38);
  const auto [qx, qy] = Pixel(32, 42);
  Box(px, py, px, qy);
  EXPECT_EQ(Selection(), Ids{6});
  (void)qx;
}

TEST_F(MouseTest, DoubleClickGroupsByTypeInViewOrUnderTheTopCommander) {
  // A (6) and B (7) under commander F (12, type 3); G (13), H (14) free; E (10) free but off
  // screen; J (15) free but of another type.
  Fill({{6, 1, 0, 32, 40, 12}, {7, 1, 0, 28, 40, 12}, {10, 1, 0, 32, 5}, {12, 3, 0, 30, 42}, {13, 1, 0, 34, 38},
        {14, 1, 0, 30, 38}, {15, 3, 0, 35, 42}, {16, 1, 1, 36, 41}});
  ClickCell(32, 40);
  ClickCell(32, 40, true);
  EXPECT_EQ(Selection(), (Ids{6, 7}));
  ClickCell(34, 38);
  ClickCell(34, 38, true);
  EXPECT_EQ(Selection(), (Ids{13, 14}));
  // A double click on another unit than the last clicked one is a plain click.
  ClickCell(30, 38, true);
  EXPECT_EQ(Selection(), Ids{14});
}

TEST_F(MouseTest, TargetClicksGiveTheUnitOrThePackedCell) {
  Scene();
  root->targeting = true;
  root->pendingCommandKind = 7;
  ClickCell(36, 40);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].target, 8u | 0x1F000000u);
  EXPECT_FALSE(root->targeting);  // the targeting ends; the release only ends the capture
  EXPECT_EQ(root->captureMode, 0);
  root->targeting = true;
  ClickCell(40, 44);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[1].target, 40u | (44u << 12));
  EXPECT_TRUE(orders[1].add);  // not queued: setting 132 is off
  EXPECT_TRUE(root->orderMarkerShown);
  EXPECT_EQ(Selection(), Ids{});  // a target click changes no selection
}

TEST_F(MouseTest, RightClicksOrderByWhatLiesUnderTheMouse) {
  Scene();
  RightClickCell(40, 44);
  EXPECT_TRUE(orders.empty()) << "nothing selected";
  ClickCell(28, 40);
  RightClickCell(26, 36);
  RightClickCell(36, 40);
  RightClickCell(40, 44);
  RightClickCell(32, 40);
  ASSERT_EQ(orders.size(), 4u);
  EXPECT_EQ(orders[0].kind, 5);  // neutral
  EXPECT_EQ(orders[0].target, 11u);
  EXPECT_EQ(orders[1].kind, 7);  // enemy
  EXPECT_EQ(orders[1].target, 8u);
  EXPECT_EQ(orders[2].kind, 6);  // ground: the packed cell
  EXPECT_EQ(orders[2].target, 40u | (44u << 12));
  EXPECT_EQ(orders[3].kind, 8);  // own: and that unit selected
  EXPECT_EQ(orders[3].target, 6u);
  EXPECT_EQ(Selection(), Ids{6});
}

// A replay takes no order of its watcher: a right click on open ground shows no order marker
// and gives no order, and the replay's note says why; selecting still works.
TEST_F(MouseTest, ARightClickOnTheGroundOfAReplayGivesNoOrderAndNoMarker) {
  Scene();
  testing_support::TempDir folder;
  std::string error;
  std::unique_ptr<ClientGame> replay = OpenDemoReplay(folder, error);
  ASSERT_TRUE(replay) << error;
  root->reactionLinks.game = replay.get();
  ClickCell(28, 40);
  ASSERT_FALSE(Selection().empty());
  RightClickCell(40, 44);
  EXPECT_TRUE(orders.empty());
  EXPECT_FALSE(root->orderMarkerShown);
  ASSERT_NE(root->SettingAt(SettingIndex::kReplayNote)->GetString(), nullptr);
  EXPECT_EQ(*root->SettingAt(SettingIndex::kReplayNote)->GetString(), kReplayViewNote);
  root->reactionLinks.game = game.get();
  RightClickCell(40, 44);
  EXPECT_EQ(orders.size(), 1u);
  EXPECT_TRUE(root->orderMarkerShown);
}

// The engine's player information: the viewed player (0) at `own`, player 1 at the present.
std::vector<uint8_t> PlayerInformation(double energy, uint32_t present, uint32_t own) {
  ByteWriter out;
  out.U8(0).F64(energy).U32(present).U32(own).U32(present);
  for (uint32_t b = 0; b < 8; ++b) out.U32(0xFFFFFFFFu);
  out.Raw(std::vector<uint8_t>{3, 1, 7, 0x21, 0x04, 0x42, 0x84});
  out.U16(0).U16(0).U16(3).U8(255);
  out.F32(0.0f);
  return out.Take();
}

// In the past an order costs energy; one the viewed player cannot pay for goes nowhere: a
// right click on the ground or a target click of a pending command then shows no order marker
// (which stands for an order given) and sends nothing, and the console says why. With the
// energy to pay, the same clicks order and mark the cell.
TEST_F(MouseTest, AnOrderInThePastThatEnergyCannotPayForShowsNoMarker) {
  Scene();
  ScenarioSettings scenario = PastOrderScenario(10);
  root->commandLinks.scenario = &scenario;
  ClickCell(28, 40);
  ASSERT_EQ(Selection(), Ids{7});
  // 100 ticks behind the present in a changeable window of 500: f = 500 / 400 = 1.25, so one
  // unit's order costs 12.5.
  bool paused = false;
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerInformation(12.0, 500, 400), 0.0, paused));
  const UI_ConsolePlayerTaggedOutput* console = ConsoleOutput(*root);
  ASSERT_NE(console, nullptr);
  const size_t linesBefore = console->ring.CurrentLine();

  RightClickCell(40, 44);
  root->targeting = true;
  root->pendingCommandKind = 6;
  ClickCell(40, 44);
  EXPECT_TRUE(orders.empty());
  EXPECT_FALSE(root->orderMarkerShown);
  EXPECT_FALSE(root->targeting) << "the target click still ends the targeting";
  ASSERT_EQ(console->ring.CurrentLine(), linesBefore + 2);
  EXPECT_EQ(console->ring.Line(linesBefore), InterfaceRoot::kNotEnoughEnergy);
  EXPECT_EQ(console->ring.Line(linesBefore + 1), InterfaceRoot::kNotEnoughEnergy);

  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerInformation(13.0, 500, 400), 0.0, paused));
  root->captureMode = 0;
  RightClickCell(40, 44);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].kind, 6);
  EXPECT_TRUE(root->orderMarkerShown);
  root->orderMarkerShown = false;
  root->targeting = true;
  root->pendingCommandKind = 6;
  ClickCell(40, 44);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[1].target, 40u | (44u << 12));
  EXPECT_TRUE(root->orderMarkerShown);
  EXPECT_EQ(console->ring.CurrentLine(), linesBefore + 2) << "an order paid for says nothing";
  root->commandLinks.scenario = nullptr;
}

TEST_F(MouseTest, RightClickWhileTargetingOnlyCancelsAndACaptureBlocksIt) {
  Scene();
  ClickCell(28, 40);
  root->targeting = true;
  root->pendingCommandKind = 6;
  RightClickCell(40, 44);
  EXPECT_TRUE(orders.empty());
  EXPECT_FALSE(root->targeting);
  EXPECT_TRUE(root->SettingBool(20));
  root->captureMode = 3;
  root->GameViewRightButtonDown(0);
  EXPECT_TRUE(orders.empty());
}

TEST_F(MouseTest, GameViewOffAndTheLevelWheel) {
  Scene();
  root->SetSettingBool(261, 1);
  ClickCell(32, 40);
  EXPECT_EQ(Selection(), Ids{});
  root->SetSettingBool(261, 0);
  root->SetSettingBool(132, 1);
  const float height = root->targetHeight;
  const auto [px, py] = Pixel(40, 44);
  root->UpdateMousePosition(px, py);
  root->OnMouseWheel(1.0f);
  EXPECT_EQ(root->hoveredLevel, 1);
  EXPECT_EQ(root->SettingAt(24)->GetInt(), 1);
  EXPECT_EQ(root->targetHeight, height);  // no zoom
  root->OnMouseWheel(-1.0f);
  EXPECT_EQ(root->hoveredLevel, 0);
}

TEST_F(MouseTest, PlayerSlotsFromPanelsCountAsNone) {
  Scene();
  ClickCell(32, 40);
  root->GameViewRightButtonDown(3);  // a player slot: the ground order
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].kind, 6);
}

}  // namespace

namespace {

// Type 4's idle state is flagged: its units count as low priority until the state's progress
// reaches 1 on the game's clock.
TEST_F(MouseTest, AFlaggedStateIsLowPriorityUntilItsProgressEnds) {
  Fill({{6, 1, 0, 32, 40}, {7, 4, 0, 32, 42}});
  game->frameClock = 0.0;
  BoxCells(31, 39, 33, 43);
  EXPECT_EQ(Selection(), Ids{6});
  EXPECT_TRUE(root->HasLowSelectionPriority(7));
  game->frameClock = 1e6;
  EXPECT_FALSE(root->HasLowSelectionPriority(7));
  BoxCells(31, 39, 33, 43);
  EXPECT_EQ(Selection(), (Ids{6, 7}));
}

// Setting 16 (show the cursor's cell and level) follows the queue-and-keep-level modifier 132
// or a point target awaited; the command-hierarchy mode 133 and additive selection 134 leave
// it alone.
TEST_F(MouseTest, CursorCellSettingFollowsTheKeepLevelModifierOnly) {
  struct Case {
    int keepLevel, hierarchy, additive, pendingKind;
    bool expected;
  };
  const Case cases[] = {{0, 0, 0, 0, false}, {1, 0, 0, 0, true},  {0, 1, 0, 0, false}, {0, 0, 1, 0, false},
                        {0, 1, 1, 0, false}, {0, 0, 0, 4, true},  {0, 0, 0, 7, true},  {0, 1, 0, 3, false}};
  for (const Case& c : cases) {
    root->SetSettingBool(132, c.keepLevel);
    root->SetSettingBool(133, c.hierarchy);
    root->SetSettingBool(134, c.additive);
    root->targeting = c.pendingKind != 0;
    root->pendingCommandKind = c.pendingKind;
    root->settingsChanged = true;
    root->ApplySettingChanges(0);
    EXPECT_EQ(root->SettingBool(16), c.expected)
        << c.keepLevel << " " << c.hierarchy << " " << c.additive << " " << c.pendingKind;
  }
}

}  // namespace

namespace {

// The window pixel of a world point (map x, height, map y) under the camera pose, from the
// pose alone: world to eye by the heading turn about the up axis then the pitch turn about
// the eye's x, and a vertical field of 55 degrees with the window's aspect.
std::pair<int, int> Project(const Camera& c, double mx, double h, double my) {
  const double dx = mx - c.x, dy = h - c.y, dz = my - c.z;
  const double yaw = c.yaw * kDegrees, pitch = c.pitch * kDegrees;
  const double x1 = dx * std::cos(yaw) + dz * std::sin(yaw);
  const double z1 = -dx * std::sin(yaw) + dz * std::cos(yaw);
  const double y2 = dy * std::cos(pitch) - z1 * std::sin(pitch);
  const double z2 = dy * std::sin(pitch) + z1 * std::cos(pitch);
  const double perUnit = (kHeight / 2.0) / std::tan(27.5 * kDegrees);
  return {static_cast<int>(std::lround(kWidth / 2.0 + x1 / -z2 * perUnit)),
          static_cast<int>(std::lround(kHeight / 2.0 - y2 / -z2 * perUnit))};
}

}  // namespace

// A slanted view as the game starts it: the pixel over a unit's drawn centre (the middle of
// its cell, half its height up) hovers, clicks and boxes that unit, whatever the heading.
TEST_F(MouseTest, ASlantedViewPicksTheUnitDrawnUnderTheCursor) {
  Fill({{6, 1, 0, 26, 36}, {7, 1, 0, 38, 36}, {8, 1, 0, 32, 44}, {9, 1, 0, 26, 50}, {10, 1, 0, 38, 50}});
  struct Pose {
    float pitch, heading;
  };
  for (const Pose pose : {Pose{52, 0}, Pose{60, 30}, Pose{45, 300}, Pose{70, 180}}) {
    SlantCamera(32.5, 43.0, 30.0, pose.pitch, pose.heading);
    ASSERT_FLOAT_EQ(root->gameCamera.pitch, pose.pitch);
    for (const uint16_t id : {6, 7, 8, 9, 10}) {
      const world::UnitRecord& r = table->Record(id);
      const auto [px, py] = Project(root->gameCamera, r.x + 0.5, 0.5, r.y + 0.5);
      ASSERT_TRUE(px > 2 && px < kWidth - 2 && py > 2 && py < kHeight - 2) << px << " " << py;
      root->UpdateMousePosition(px, py);
      EXPECT_EQ(player.hoveredUnit, id) << "heading " << pose.heading << " at " << px << "," << py;
      Click(px, py);
      EXPECT_EQ(Selection(), Ids{id}) << "heading " << pose.heading;
      Box(px - 3, py - 3, px + 3, py + 3);
      EXPECT_EQ(Selection(), Ids{id}) << "box, heading " << pose.heading;
    }
  }
}

// A unit on raised ground stands on it when drawn, so the pick meets it there, not only
// below its height over the level's floor (where the ground would stop the ray first).
TEST_F(MouseTest, AUnitOnRaisedGroundIsPickedWhereItIsDrawn) {
  for (int32_t y = 41; y <= 47; ++y)
    for (int32_t x = 29; x <= 35; ++x)
      map.grid.heightLayer[static_cast<size_t>((y + 8) * 80 + x + 8)] = 76;  // 76 * 10 / 255: about 3
  const double ground = map.GroundHeight(32, 44);
  ASSERT_NEAR(ground, 2.98, 0.01);
  Fill({{8, 1, 0, 32, 44}, {6, 1, 0, 32, 36}});
  SlantCamera(32.5, 44.5, 30.0, 52.0f, 0.0f);
  const auto [px, py] = Project(root->gameCamera, 32.5, ground + 0.5, 44.5);
  Click(px, py);
  EXPECT_EQ(Selection(), Ids{8});
  EXPECT_EQ(player.hoveredUnit, 8);
}

// A figure drawn as an upright picture stands taller than its footprint and leans back over
// the cells behind it: the pixels of its body hover and select it, not only those of its
// feet, and the pixel just above its head does not.
TEST_F(MouseTest, APictureIsPickedByItsBodyNotOnlyItsFeet) {
  Fill({{6, 5, 0, 32, 44}});
  // The picture: its bottom edge across the cell on the row 0.5 below the cell's middle row
  // plus the model's half-cell origin, i.e. at y = 44.5; two cells long, turned back by 45
  // degrees, so a point at fraction f of its height stands at f * sqrt(2) over y = 44.5 - f * sqrt(2).
  const auto onPicture = [](double f) { return std::array<double, 3>{32.5, f * std::sqrt(2.0), 44.5 - f * std::sqrt(2.0)}; };
  struct Pose {
    float pitch, heading;
  };
  for (const Pose pose : {Pose{52, 0}, Pose{45, 20}, Pose{65, 340}}) {
    SlantCamera(32.5, 43.5, 20.0, pose.pitch, pose.heading);
    for (const double f : {0.1, 0.4, 0.7, 0.95}) {
      const std::array<double, 3> p = onPicture(f);
      const auto [px, py] = Project(root->gameCamera, p[0], p[1], p[2]);
      ASSERT_TRUE(px > 2 && px < kWidth - 2 && py > 2 && py < kHeight - 2) << px << " " << py;
      root->UpdateMousePosition(px, py);
      EXPECT_EQ(player.hoveredUnit, 6) << "heading " << pose.heading << " at " << f << " of its height";
      Click(px, py);
      EXPECT_EQ(Selection(), Ids{6}) << "heading " << pose.heading << " at " << f << " of its height";
    }
    const std::array<double, 3> above = onPicture(1.15);
    const auto [px, py] = Project(root->gameCamera, above[0], above[1], above[2]);
    root->UpdateMousePosition(px, py);
    EXPECT_EQ(player.hoveredUnit, 0) << "heading " << pose.heading;
  }
}

// In the level editor a press over the sky beyond the map's edge paints nothing: the hovered
// cell is the one the mouse last met on the map, which lies elsewhere, and neither the cursor
// cell nor the brush preview shows it. Back over the map the same press paints there.
TEST_F(MouseTest, AnEditorPressOverTheSkyPaintsNoCell) {
  LevelEditorState editorState;
  root->levelEditor = &editorState;
  root->reactionLinks.editorMap = &map;
  root->SetSettingBool(384, 1);  // tiles, tile 2, the cursor cell only, every cell eligible
  root->SetSettingInt(416, 2);
  root->SetSettingFloat(392, 0.0f);
  root->SetSettingFloat(395, 1.0f);
  root->SetSettingFloat(473, 1e6f);
  root->SetSettingFloat(474, -1e6f);
  root->SetSettingFloat(475, 255.0f);
  root->SetSettingFloat(476, 0.0f);
  root->SetSettingBool(390, 1);
  // 30 degrees down: the top rows look past the map's far edge into the sky.
  SlantCamera(32.5, 40.5, 20.0, 30.0f, 0.0f);
  const auto [cx, cy] = Project(root->gameCamera, 32.5, 0.0, 40.5);
  const int skyX = kWidth / 2, skyY = 2;

  root->UpdateMousePosition(cx + 1, cy);  // the root's mouse may start where the cell's pixel is
  root->UpdateMousePosition(cx, cy);
  EXPECT_TRUE(root->HoveredCellUnderMouse());
  EXPECT_EQ(root->hoveredCellX, 32);
  EXPECT_EQ(root->hoveredCellY, 40);
  const uint8_t before = map.grid.GetLowNibble(32, 40, 0);
  ASSERT_NE(before, 2);
  root->UpdateMousePosition(skyX, skyY);
  EXPECT_FALSE(root->HoveredCellUnderMouse());
  root->OnLeftButtonDown(false);
  root->UpdateMousePosition(skyX + 4, skyY);  // dragged along the sky
  root->OnLeftButtonUp();
  EXPECT_EQ(map.grid.GetLowNibble(32, 40, 0), before);

  root->UpdateMousePosition(cx, cy);
  EXPECT_TRUE(root->HoveredCellUnderMouse());
  root->OnLeftButtonDown(false);
  root->OnLeftButtonUp();
  EXPECT_EQ(map.grid.GetLowNibble(32, 40, 0), 2);
  root->levelEditor = nullptr;
}

// In the game a right click over the sky beyond the map's edge orders nothing and shows no
// order marker, and a pending command's target click there gives it no target: no cell lies
// under the mouse, only the one it last left on the map. Back over the map the same clicks
// order a move to the cell under the mouse.
TEST_F(MouseTest, AClickOverTheSkyOrdersNoMoveToTheCellLastLeft) {
  Scene();
  ClickCell(28, 40);
  ASSERT_EQ(Selection(), Ids{7});
  // 30 degrees down: the top rows look past the map's far edge into the sky.
  SlantCamera(32.5, 40.5, 20.0, 30.0f, 0.0f);
  const auto [cx, cy] = Project(root->gameCamera, 40.5, 0.0, 40.5);
  const int skyX = kWidth / 2, skyY = 2;
  root->UpdateMousePosition(cx + 1, cy);
  root->UpdateMousePosition(cx, cy);
  ASSERT_TRUE(root->HoveredCellUnderMouse());
  ASSERT_EQ(root->hoveredCellX, 40);
  ASSERT_EQ(root->hoveredCellY, 40);

  root->UpdateMousePosition(skyX, skyY);
  ASSERT_FALSE(root->HoveredCellUnderMouse());
  root->OnRightButtonDown();
  root->OnRightButtonUp();
  EXPECT_TRUE(orders.empty()) << "a right click on the sky ordered kind " << orders.front().kind;
  EXPECT_FALSE(root->orderMarkerShown);
  for (const int32_t kind : {4, 6, 7}) {
    root->captureMode = 0;
    root->targeting = true;
    root->pendingCommandKind = kind;
    root->OnLeftButtonDown(false);
    root->OnLeftButtonUp();
    EXPECT_TRUE(orders.empty()) << "a target click of kind " << kind << " on the sky";
    EXPECT_FALSE(root->orderMarkerShown) << kind;
  }
  EXPECT_EQ(Selection(), Ids{7});

  root->captureMode = 0;
  root->UpdateMousePosition(cx, cy);
  ASSERT_TRUE(root->HoveredCellUnderMouse());
  root->OnRightButtonDown();
  root->OnRightButtonUp();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0], (Order{6, 40u | (40u << 12), false}));
  EXPECT_TRUE(root->orderMarkerShown);
  root->targeting = true;
  root->pendingCommandKind = 6;
  root->OnLeftButtonDown(false);
  root->OnLeftButtonUp();
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[1].target, 40u | (40u << 12));
}

// The order marker goes with the units it was given to: while one of them is in the game it
// stands on its cell; once the engine reports the last of them gone, it is no longer drawn,
// and a new order to living units marks its cell again.
TEST_F(MouseTest, TheOrderMarkerGoesWhenTheUnitsOrderedAreGone) {
  Scene();
  BoxCells(27, 39, 33, 41);  // A and B
  ASSERT_EQ(Selection(), (Ids{6, 7}));
  RightClickCell(40, 44);
  ASSERT_EQ(orders.size(), 1u);
  ASSERT_TRUE(root->orderMarkerShown);
  EXPECT_TRUE(root->OrderMarkerStands());
  auto remove = [&](uint16_t id) {
    world_items::Message gone;
    gone.Removed(id).End();
    table->ApplyWorldUpdate(gone.Bytes(), false, 0.0, 101);
    table->RebuildTree();
    player.PruneSelection();
  };
  remove(7);
  ASSERT_EQ(Selection(), Ids{6});
  EXPECT_TRUE(root->OrderMarkerStands()) << "one of the ordered units still lives";
  remove(6);
  ASSERT_EQ(Selection(), Ids{});
  EXPECT_FALSE(root->OrderMarkerStands());
  EXPECT_FALSE(root->orderMarkerShown);

  ClickCell(32, 44);  // D
  ASSERT_EQ(Selection(), Ids{9});
  RightClickCell(40, 44);
  EXPECT_TRUE(root->OrderMarkerStands());
  EXPECT_EQ(root->orderCellX, 40);
  EXPECT_EQ(root->orderCellY, 44);
}

// The client lets an order in the past go only when the engine will pay for it: the engine
// prices each unit's command at energy maximum x lag factor rounded to a float, pays them in
// turn, and refuses one whose cost is not below the energy left. An order the client let
// through the engine would drop without a word; one it held back the engine would have taken.
TEST_F(MouseTest, OrdersInThePastGoExactlyWhenTheEnginePaysForThem) {
  Scene();
  ScenarioSettings scenario = PastOrderScenario(0);  // a changeable window of 500 ticks
  root->commandLinks.scenario = &scenario;
  struct Case {
    double energy;
    uint32_t maximum, lag;
    size_t commands;
    bool paid;
  };
  // f = 500 / (500 - lag); lag 150 gives a cost of 14.2857142857... that rounds to the float
  // 14.2857141494751.
  const Case cases[] = {
      {12.5, 10, 100, 1, false},       {12.5001, 10, 100, 1, true},   {25.0, 10, 100, 2, false},
      {25.0001, 10, 100, 2, true},     {37.4999, 10, 100, 3, false},  {14.2857142, 10, 150, 1, true},
      {14.2857141, 10, 150, 1, false}, {0.0, 10, 0, 3, true},         {0.0, 0, 100, 1, false},
      {19.9, 10, 500, 1, false},       {20.0, 10, 600, 1, false},     {100.0, 10, 600, 4, true},
  };
  bool paused = false;
  for (const Case& c : cases) {
    scenario.players[0].energyMaximum = c.maximum;
    ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerInformation(c.energy, 1000, 1000 - c.lag), 0.0, paused));
    EXPECT_EQ(root->CommandCostAllowed(c.commands), c.paid)
        << "energy " << c.energy << ", maximum " << c.maximum << ", " << c.lag << " ticks back, " << c.commands
        << " commands";
  }

  // A right click whose cost equals the energy gives no order and says so.
  scenario.players[0].energyMaximum = 10;
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerInformation(12.5, 1000, 900), 0.0, paused));
  ClickCell(28, 40);
  ASSERT_EQ(Selection(), Ids{7});
  const UI_ConsolePlayerTaggedOutput* console = ConsoleOutput(*root);
  ASSERT_NE(console, nullptr);
  const size_t linesBefore = console->ring.CurrentLine();
  RightClickCell(40, 44);
  EXPECT_TRUE(orders.empty());
  EXPECT_FALSE(root->orderMarkerShown);
  ASSERT_EQ(console->ring.CurrentLine(), linesBefore + 1);
  EXPECT_EQ(console->ring.Line(linesBefore), InterfaceRoot::kNotEnoughEnergy);

  // A time command is paid at the earlier of the viewed tick and its time: from the present,
  // one 100 ticks back costs 12.5 and 12.6 pays for it, one 200 back costs 12.5 x 400 / 300.
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerInformation(12.6, 1000, 1000), 0.0, paused));
  root->SendTimeCommand(900);
  EXPECT_EQ(console->ring.CurrentLine(), linesBefore + 1);
  root->SendTimeCommand(800);
  ASSERT_EQ(console->ring.CurrentLine(), linesBefore + 2);
  EXPECT_EQ(console->ring.Line(linesBefore + 1), InterfaceRoot::kNotEnoughEnergy);
  root->commandLinks.scenario = nullptr;
}
