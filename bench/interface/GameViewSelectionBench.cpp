// Box and double-click selection over 20,000 units (a 256 x 256 map, two players, chains of
// commanders), each beside one plain pass over the same units reading their centres, timed
// in turn in every iteration. "x_plain" is the selection's time over the plain pass's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "../../tests/world/WorldUpdateItems.h"
#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "session/ClientGame.h"
#include "session/LocalPlayerState.h"
#include "sim/UnitFields.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kUnits = 20000;
constexpr uint16_t kFirst = 6;  // two players

struct Types : world::UnitTypeSource {
  bool Known(uint32_t type) const override { return type == 1; }
  uint16_t SightRadius(uint32_t) const override { return 2; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
  bool TypeIdentity(uint32_t type, uint16_t& first, uint32_t& second) const override {
    first = 1;
    second = type;
    return type == 1;
  }
};

struct Scene {
  std::unique_ptr<gltest::ScopedGLWindow> window = std::make_unique<gltest::ScopedGLWindow>(kWidth, kHeight);
  Types types;
  GameMap map;
  std::unique_ptr<ClientGame> game = ClientGame::CreateEmptyLevel();
  LocalPlayerState player{2, 0};
  std::unique_ptr<world::UnitTable> table;
  std::unique_ptr<InterfaceRoot> root;

  Scene() {
    map.grid.levelCount = 3;
    map.grid.width = map.grid.height = 256;
    map.grid.stride = map.grid.totalRows = 272;
    map.grid.columnOrigin = map.grid.rowOrigin = 8;
    map.grid.levelHeight = 4.0f;
    map.grid.heightScale = 10.0f;
    map.grid.AllocateLayers();
    map.SettleTerrainObjects();
    table = std::make_unique<world::UnitTable>(256, 256, 3, 2, &types, &player, ScenarioSetupBlock{});
    table->SetTerrain([this](int32_t x, int32_t y) { return map.GroundHeight(x, y); }, 4.0f);
    player.SetUnitLookup(table.get());
    // Groups of ten, by group number modulo 3: a leader commanding nine, ten free units, ten
    // units of the other player.
    for (uint32_t from = 0; from < kUnits; from += 250) {
      world_items::Message message;
      for (uint32_t i = from; i < std::min(from + 250, kUnits); ++i) {
        const uint32_t id = kFirst + i;
        const uint32_t leader = kFirst + i / 10 * 10;
        const uint32_t group = (i / 10) % 3;
        sim::TimelineRecord v = world_items::UnitVersion(id, 1, group == 2 ? 1 : 0, 8 + (i % 240), 8 + i / 240 * 2);
        sim::unit::commander.Write(v, group == 0 && id != leader ? leader : 0);
        message.Unit(v);
      }
      const std::vector<uint8_t> bytes = message.Bytes();
      table->ApplyWorldUpdate(bytes, false, 0.0, 100);
    }
    table->RebuildTree();
    root = std::make_unique<InterfaceRoot>(kWidth, kHeight, "", 0, 0, 1.0f);
    root->BuildFromSkin(SkinFile{}, nullptr);
    root->reactionLinks.game = game.get();
    root->gameMap = &map;
    root->unitTable = table.get();
    root->localPlayer = &player;
    root->ResetGameCamera();
    root->SetSettingInt(114, 0);
    root->SetSettingInt(113, 89);
    root->maxCameraHeight = 200.0f;
    root->SetCameraPose(128.0f, 120.0f, 100.0f, 89.0f, 0.0f);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The plain pass: every unit slot's record read and its centre summed.
double PlainPass(const world::UnitTable& table) {
  double sum = 0.0;
  for (int32_t s = kFirst; s < table.EndIndex(); ++s) {
    const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
    if (!r.present || !r.detailed || r.Carried()) continue;
    const std::array<double, 3> c = table.GetUnitCenter(static_cast<uint16_t>(s));
    sum += c[0] + c[1] + c[2];
  }
  return sum;
}

template <typename Select>
void Measure(benchmark::State& state, Select select) {
  Scene& scene = TheScene();
  double workTotal = 0.0, plainTotal = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    select(scene);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    workTotal += seconds;
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PlainPass(*scene.table));
    plainTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["x_plain"] = plainTotal > 0.0 ? workTotal / plainTotal : 0.0;
  state.counters["selected"] = scene.player.SelectionCount();
}

void BM_BoxSelection(benchmark::State& state) {
  Measure(state, [](Scene& s) {
    InterfaceRoot& root = *s.root;
    root.pressX = 10, root.pressY = 10;
    root.mouseX = kWidth - 10, root.mouseY = kHeight - 10;
    root.doubleClick = false;
    root.GameViewLeftButtonUp(0);
  });
}
BENCHMARK(BM_BoxSelection)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A double click on a free unit of the type: every free unit of it in view.
void BM_DoubleClickInView(benchmark::State& state) {
  Measure(state, [](Scene& s) {
    InterfaceRoot& root = *s.root;
    root.pressX = root.mouseX = kWidth / 2;
    root.pressY = root.mouseY = kHeight / 2;
    root.doubleClick = true;
    root.lastClickedUnit = kFirst + 5023;  // a free unit
    root.GameViewLeftButtonUp(kFirst + 5023);
  });
}
BENCHMARK(BM_DoubleClickInView)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A double click on a unit with a commander: the units under its top commander.
void BM_DoubleClickUnderCommander(benchmark::State& state) {
  Measure(state, [](Scene& s) {
    InterfaceRoot& root = *s.root;
    root.pressX = root.mouseX = kWidth / 2;
    root.pressY = root.mouseY = kHeight / 2;
    root.doubleClick = true;
    root.lastClickedUnit = kFirst + 5013;  // under the leader kFirst + 5010
    root.GameViewLeftButtonUp(kFirst + 5013);
  });
}
BENCHMARK(BM_DoubleClickUnderCommander)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
