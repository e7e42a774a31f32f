// A game view on a real GL context: an in-memory map (64 x 64 cells, margins of 8, three
// levels of height 4, flat ground), a unit table filled from world updates laid out as the
// engine writes them, two players (units from slot 6), and a GL-free interface root whose
// game camera, frame rate and cursor warps the tests drive.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../world/WorldUpdateItems.h"
#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "session/ClientGame.h"
#include "session/LocalPlayerState.h"
#include "sim/UnitFields.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace gameview_test {

// Type 1 plain, type 2 of low selection priority (flag 0x10), type 3 plain with a second
// identity, type 4 with a flagged state 58 (the idle action) whose progress counts, type 5
// drawn as an upright picture twice as high as wide across its one cell (as a rifleman).
struct TestTypes : world::UnitTypeSource {
  bool Known(uint32_t type) const override { return type >= 1 && type <= 5; }
  bool Picture(uint32_t type, UprightPicture& picture) const override {
    if (type != 5) return false;
    picture.side = 1.0f;
    picture.imageHeight = 16;
    picture.imageWidth = 8;
    picture.origin = {0.0f, 0.5f, 0.0f};
    return true;
  }
  uint16_t SightRadius(uint32_t) const override { return 3; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
  uint16_t TypeFlags(uint32_t type) const override { return type == 2 ? 0x10 : 0; }
  bool TypeIdentity(uint32_t type, uint16_t& first, uint32_t& second) const override {
    if (!Known(type)) return false;
    first = static_cast<uint16_t>(type == 3 ? 9 : 1);
    second = type;
    return true;
  }
  uint32_t StateCount(uint32_t type) const override { return type == 4 ? 64 : 0; }
  bool StateFlagged(uint32_t type, uint32_t state) const override { return type == 4 && state == 58; }
};

struct Unit {
  uint16_t id;
  uint32_t type = 1;
  uint32_t owner = 0;
  uint32_t x = 0, y = 0;
  uint16_t commander = 0;
  uint16_t carrier = 0;
};

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kDegrees = std::numbers::pi / 180.0;

class GameViewTest : public gltest::GLTest {
 protected:
  GameViewTest() : GLTest(kWidth, kHeight) {}

  void SetUp() override {
    GLTest::SetUp();
    map.grid.levelCount = 3;
    map.grid.width = map.grid.height = 64;
    map.grid.stride = map.grid.totalRows = 80;
    map.grid.columnOrigin = map.grid.rowOrigin = 8;
    map.grid.levelHeight = 4.0f;
    map.grid.heightScale = 10.0f;
    map.grid.AllocateLayers();
    map.SettleTerrainObjects();
    game = ClientGame::CreateEmptyLevel();
    table = std::make_unique<world::UnitTable>(64, 64, 3, 2, &types, &player, ScenarioSetupBlock{});
    table->SetTerrain([this](int32_t x, int32_t y) { return map.GroundHeight(x, y); }, map.LevelHeight());
    player.SetUnitLookup(table.get());
    root = std::make_unique<InterfaceRoot>(kWidth, kHeight, "", 0, 0, 1.0f);
    root->BuildFromSkin(SkinFile{}, nullptr);
    root->reactionLinks.game = game.get();
    root->gameMap = &map;
    root->unitTable = table.get();
    root->localPlayer = &player;
    root->smoothedFrameRate = 30.0;
    root->setCursorPosition = [this](int32_t x, int32_t y) { warps.emplace_back(x, y); };
    // Orders are read from the calls the root reports: "IssueCommandByKind kind target" and,
    // for a pending command, "IssueCommand button target hasTarget add" (no command file is
    // loaded, so IssueCommandByKind finds no button and calls nothing further).
    root->observer = [this](const std::string& call) {
      std::istringstream in(call);
      std::string name;
      in >> name;
      Order order{};
      if (name == "IssueCommandByKind") {
        in >> order.kind >> order.target;
        orders.push_back(order);
      } else if (name == "IssueCommand") {
        int button = 0, hasTarget = 0, add = 0;
        in >> button >> order.target >> hasTarget >> add;
        order.kind = -1;
        order.add = add != 0;
        orders.push_back(order);
      }
    };
    root->ResetGameCamera();
  }

  // The units of one complete world update; the unit tree follows.
  void Fill(const std::vector<Unit>& units) {
    namespace u = sim::unit;
    world_items::Message message;
    for (const Unit& unit : units) {
      sim::TimelineRecord v = world_items::UnitVersion(unit.id, unit.type, unit.owner, unit.x, unit.y);
      u::commander.Write(v, unit.commander);
      if (unit.carrier != 0) u::SetCarried(v, unit.carrier);
      message.Unit(v);
    }
    message.End();
    const std::vector<uint8_t> bytes = message.Bytes();
    table->ApplyWorldUpdate(bytes, true, 0.0, 100);
    table->RebuildTree();
  }

  // The camera straight over a ground point: the centre ray meets (gx, gy) at height 0.
  void LookDownAt(double gx, double gy, double height, float pitch = 89.0f) {
    root->SetSettingInt(113, 89);
    const double back = height / std::tan(pitch * kDegrees);
    root->SetCameraPose(static_cast<float>(gx), static_cast<float>(height), static_cast<float>(gy + back), pitch, 0.0f);
    root->targetX = root->gameCamera.x;
    root->targetHeight = root->gameCamera.y;
    root->targetY = root->gameCamera.z;
    root->targetPitch = root->gameCamera.pitch;
    root->targetHeading = root->gameCamera.yaw;
  }

  std::vector<uint16_t> Selection() const {
    std::vector<uint16_t> out;
    for (int32_t i = 0; i < player.SelectionCount(); ++i) out.push_back(player.SelectedUnit(i));
    return out;
  }

  void Click(int x, int y, bool doubleClick = false) {
    root->UpdateMousePosition(x, y);
    root->OnLeftButtonDown(doubleClick);
    root->OnLeftButtonUp();
  }
  void Box(int x0, int y0, int x1, int y1) {
    root->UpdateMousePosition(x0, y0);
    root->OnLeftButtonDown(false);
    root->UpdateMousePosition(x1, y1);
    root->OnLeftButtonUp();
  }
  void RightClick(int x, int y) {
    root->UpdateMousePosition(x, y);
    root->OnRightButtonDown();
    root->OnRightButtonUp();
  }

  struct Order {
    int32_t kind;
    uint32_t target;
    bool add;
    bool operator==(const Order&) const = default;
  };

  TestTypes types;
  GameMap map;
  std::unique_ptr<ClientGame> game;
  LocalPlayerState player{2, 0};
  std::unique_ptr<world::UnitTable> table;
  std::unique_ptr<InterfaceRoot> root;
  std::vector<std::pair<int32_t, int32_t>> warps;
  std::vector<Order> orders;
};

}  // namespace gameview_test
