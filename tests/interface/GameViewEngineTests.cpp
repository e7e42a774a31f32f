// The game view against a real Tidewarden on the demo: the camera starts over an own unit, the
// test projects units and cells to window pixels from the pose published in settings 121-125
// with its own view geometry, and drives the root's mouse handlers there: a click selects the
// unit, a box over the screen keeps the own units, a right click on open ground makes the
// engine walk the unit toward that cell, and a held move key moves the published pose.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "DemoOnEngine.h"
#include "DemoWorldOnEngine.h"
#include "EngineHarness.h"
#include "GLTestSupport.h"
#include "host/EngineLink.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "net/MessageClient.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "session/LocalPlayerState.h"
#include "sys/Clock.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

using engine_harness::EngineHarness;
using engine_harness::EngineLaunch;

const std::string kLevels = VORLEN_LEVELS_FOLDER;
const std::string kDemo = kLevels + "/demo.tsc";
constexpr int kWidth = 640, kHeight = 480;
constexpr double kDegrees = std::numbers::pi / 180.0;

using TableOutlet = DemoTableOutlet;

// Window pixel of a map point (x, y, height) seen from the pose in settings 121-125: a
// perspective of 55 degrees vertically, heading 0 looking toward -y, pitch tilting down.
bool Project(InterfaceRoot& root, double x, double y, double h, int& px, int& py) {
  const double cx = root.SettingAt(121)->GetFloat(), ch = root.SettingAt(122)->GetFloat();
  const double cy = root.SettingAt(123)->GetFloat();
  const double p = root.SettingAt(124)->GetFloat() * kDegrees, a = root.SettingAt(125)->GetFloat() * kDegrees;
  // (x, up, y) axes: forward, right and up of the view.
  const double f[3] = {std::cos(p) * std::sin(a), -std::sin(p), -std::cos(p) * std::cos(a)};
  const double r[3] = {std::cos(a), 0.0, std::sin(a)};
  const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  const double v[3] = {x - cx, h - ch, y - cy};
  const double depth = v[0] * f[0] + v[1] * f[1] + v[2] * f[2];
  if (depth <= 1.5) return false;
  const double t = std::tan(27.5 * kDegrees);
  const double sx = kWidth / 2.0 + (v[0] * r[0] + v[1] * r[1] + v[2] * r[2]) / (depth * t) * (kHeight / 2.0);
  const double sy = kHeight / 2.0 - (v[0] * u[0] + v[1] * u[1] + v[2] * u[2]) / (depth * t) * (kHeight / 2.0);
  px = static_cast<int>(std::lround(sx));
  py = static_cast<int>(std::lround(sy));
  return px >= 0 && py >= 0 && px < kWidth && py < kHeight;
}

class GameViewEngine : public gltest::GLTest {
 protected:
  GameViewEngine() : GLTest(kWidth, kHeight) {}
};

TEST_F(GameViewEngine, ClickBoxAndRightClickMoveOnTheDemo) {
  DemoOnEngine demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, kDemo, "EnableFogOfWar=0\n"));
  EngineHarness& harness = demo.harness;
  const PlayerKeyTable& keys = demo.keys;
  std::unique_ptr<ClientGame>& game = demo.game;
  const uint32_t P = demo.playerCount;
  DemoWorld demoWorld;
  ASSERT_NO_FATAL_FAILURE(LoadDemoWorld(demo, kLevels, demoWorld));
  const std::unique_ptr<GameMap>& map = demoWorld.map;
  const std::unique_ptr<UnitModelSet>& models = demoWorld.models;
  world::UnitTable& table = *demoWorld.table;
  const GameMap* ground = map.get();
  table.SetTerrain([ground](int32_t x, int32_t y) { return ground->GroundHeight(x, y); }, map->LevelHeight());
  game->LocalPlayer().SetUnitLookup(&table);

  InterfaceRoot root(kWidth, kHeight, "probe.skn", 0, 0, 1.0f);
  root.BuildFromSkin(SkinFile{}, nullptr);
  ASSERT_NO_FATAL_FAILURE(LinkRootToDemo(root, demo, demoWorld, kLevels));
  root.maxCameraHeight = InterfaceRoot::MaxCameraHeightFor(map->LevelCount(), map->LevelHeight());
  root.ResetGameCamera();
  root.SetSettingInt(114, 0);

  TableOutlet outlet;
  outlet.table = &table;
  game->SetOutlet(&outlet);
  MessageClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", harness.EnginePort(), 0, "anna", &game->Files(), nullptr, 0, keys[0]));
  game->SetEngine(&client);
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) {
    return PumpGameUntil(*game, done, limitMs, [&] {
      game->LocalPlayer().PruneSelection(game->frameClock);
      root.UpdateCommandButtons();
      root.UpdateCamera();
    });
  };
  ASSERT_TRUE(until([&] { return outlet.completeEnds > 0; }, 20000)) << harness.EngineOutput();
  table.RebuildTree();

  uint16_t own = 0;
  for (int32_t s = static_cast<int32_t>(2 * P + 2); s < table.EndIndex() && own == 0; ++s) {
    const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
    if (r.present && r.detailed && r.owner == 0 && r.type == 0 && !r.Carried()) own = static_cast<uint16_t>(s);
  }
  ASSERT_NE(own, 0);
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game->paused; }, 10000));

  // The start position over the unit.
  const world::UnitRecord& unit = table.Record(own);
  root.PlaceCameraAtStart(unit.x, unit.y, unit.level);
  // 30 above the ground there, under the demo's ceiling.
  ASSERT_FLOAT_EQ(root.SettingAt(122)->GetFloat(),
                  std::min(30.0f + std::max(0.0f, map->GroundHeight(unit.x, unit.y)), root.maxCameraHeight));

  // A click on the unit's centre selects it.
  const std::array<double, 3> centre = table.GetUnitCenter(own);
  int px = 0, py = 0;
  ASSERT_TRUE(Project(root, centre[0], centre[1], centre[2], px, py));
  root.UpdateMousePosition(px, py);
  root.OnLeftButtonDown(false);
  root.OnLeftButtonUp();
  ASSERT_EQ(root.localPlayer->SelectionCount(), 1);
  EXPECT_EQ(root.localPlayer->SelectedUnit(0), own);

  // A box over the whole view keeps only own units, the clicked one among them.
  root.UpdateMousePosition(2, 2);
  root.OnLeftButtonDown(false);
  root.UpdateMousePosition(kWidth - 3, kHeight - 3);
  root.OnLeftButtonUp();
  ASSERT_GE(root.localPlayer->SelectionCount(), 1);
  bool clickedKept = false;
  for (int32_t i = 0; i < root.localPlayer->SelectionCount(); ++i) {
    const uint16_t id = root.localPlayer->SelectedUnit(i);
    EXPECT_EQ(table.Record(id).owner, 0) << id;
    clickedKept |= id == own;
  }
  EXPECT_TRUE(clickedKept);

  // Only the unit again, then a right click on open ground four cells along its row.
  root.UpdateMousePosition(px, py);
  root.OnLeftButtonDown(false);
  root.OnLeftButtonUp();
  const uint32_t cellX = unit.x + 4u, cellY = unit.y;
  ASSERT_TRUE(Project(root, cellX + 0.5, cellY + 0.5, std::max(0.0f, map->GroundHeight(cellX, cellY)), px, py));
  root.UpdateMousePosition(px, py);
  EXPECT_EQ(root.SettingAt(22)->GetInt(), static_cast<int32_t>(cellX));
  EXPECT_EQ(root.SettingAt(23)->GetInt(), static_cast<int32_t>(cellY));
  auto distance = [&] {
    const world::UnitRecord& r = table.Record(own);
    return std::abs(static_cast<int>(r.x) - static_cast<int>(cellX)) +
           std::abs(static_cast<int>(r.y) - static_cast<int>(cellY));
  };
  const int before = distance();
  ASSERT_GT(before, 0);
  root.OnRightButtonDown();
  root.OnRightButtonUp();
  EXPECT_TRUE(until([&] { return distance() < before; }, 10000)) << harness.EngineOutput();

  // A held move key moves the published pose.
  const float x0 = root.SettingAt(121)->GetFloat(), y0 = root.SettingAt(123)->GetFloat();
  root.SetSettingBool(93, 1);
  until([&] { return root.SettingAt(121)->GetFloat() != x0; }, 10000);
  root.SetSettingBool(93, 0);
  EXPECT_NE(root.SettingAt(121)->GetFloat(), x0);
  EXPECT_NEAR(root.SettingAt(123)->GetFloat(), y0, 1e-3);

  // A box keeps every own unit well inside it, whether it stands or is busy firing or marching:
  // it waits for a moment with both in view, a unit amid one of its automatic actions and one
  // that is not.
  auto wellInView = [&](uint16_t id, int& ux, int& uy) {
    const std::array<double, 3> c = table.GetUnitCenter(id);
    return Project(root, c[0], c[1], c[2], ux, uy) && ux >= 12 && uy >= 12 && ux <= kWidth - 13 &&
           uy <= kHeight - 13;
  };
  auto busyAndIdleInView = [&] {
    bool busy = false, idle = false;
    for (int32_t s = static_cast<int32_t>(2 * P + 2); s < table.EndIndex(); ++s) {
      const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
      int ux = 0, uy = 0;
      if (!r.present || !r.detailed || r.owner != 0 || r.Carried() || !wellInView(static_cast<uint16_t>(s), ux, uy))
        continue;
      const ObjectType* type = models->Type(r.type);
      const bool chained = type != nullptr && r.Action() < type->actions.size() && type->actions[r.Action()].chain != 0;
      const double progress = GetCountOrOne(r.motion.updateTime, r.motion.remaining, r.motion.duration, game->frameClock);
      (chained && progress < 1.0 ? busy : idle) = true;
    }
    return busy && idle;
  };
  // The first such moment is an own unit opening fire near tick 99, some 9.9 seconds of game
  // time after the run began: the limit leaves room for a game clock that a loaded machine holds
  // back, and the wait ends at that moment anyway.
  ASSERT_TRUE(until(busyAndIdleInView, 30000)) << "no moment with a busy and an idle unit in view";
  root.UpdateMousePosition(2, 2);
  root.OnLeftButtonDown(false);
  root.UpdateMousePosition(kWidth - 3, kHeight - 3);
  root.OnLeftButtonUp();
  for (int32_t s = static_cast<int32_t>(2 * P + 2); s < table.EndIndex(); ++s) {
    const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
    if (!r.present || !r.detailed || r.owner != 0 || r.Carried()) continue;
    int ux = 0, uy = 0;
    if (!wellInView(static_cast<uint16_t>(s), ux, uy)) continue;
    bool kept = false;
    for (int32_t i = 0; i < root.localPlayer->SelectionCount(); ++i) kept |= root.localPlayer->SelectedUnit(i) == s;
    EXPECT_TRUE(kept) << "own unit " << s << " at pixel " << ux << "," << uy << " in action " << static_cast<int>(r.Action());
  }
  harness.Kill();
}

}  // namespace
