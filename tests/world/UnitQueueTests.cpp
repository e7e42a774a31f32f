// Queueing the unit table's records against a real model set read from a definition file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "session/LocalPlayerState.h"
#include "world/UnitModelSet.h"
#include "world/UnitQueue.h"
#include "world/UnitTable.h"
#include "writers/FootprintModelWriter.h"
#include "writers/ObjectClassWriter.h"

namespace world {
namespace {

content::OcsFile Definitions() {
  content::OcsFile f;
  f.names = {{"stone", "stone.tex"}};
  f.models = {{0, "."}, {0, "walker.mdl"}};
  content::OcsProfile gun;
  gun.name = "Gun";
  f.profiles = {gun};
  content::OcsType empty;
  content::OcsType walker;
  walker.name = "Walker";
  walker.footprintModel = 1;
  walker.maxHp = 10;
  walker.trailing = {3, 0, 4};  // idle track 3, loop period 4
  walker.lastAction = 2;
  for (uint16_t slot : {1, 2}) {
    content::OcsAction a;
    a.slot = slot;
    a.name = "Act";
    a.value9 = slot == 1 ? 5 : 0xFFFF;  // action 2 has no track: not drawn
    walker.actions.push_back(a);
  }
  content::OcsType noModel = walker;
  noModel.name = "Ghost";
  noModel.footprintModel = 0;
  f.types = {empty, walker, noModel};
  return f;
}

struct UnitQueueTest : ::testing::Test {
  void SetUp() override {
    content::FootprintModelFile m;
    m.height = 2.0f;
    m.size = 2;
    m.mask = {1, 1, 1, 1};
    const std::vector<uint8_t> model = content::EncodeFootprintModel(m);
    UnitModelSetOptions options;
    options.uploads = false;
    std::string error;
    set = UnitModelSet::LoadBytes(content::EncodeObjectClassFile(Definitions()), "f", 0, options, error,
                                  [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
                                    if (path == "f/walker.mdl") return model;
                                    return std::nullopt;
                                  });
    ASSERT_TRUE(set) << error;
    types = std::make_unique<ModelSetUnitTypes>(*set);
    table = std::make_unique<UnitTable>(16, 16, 3, 1, types.get(), &player, ScenarioSetupBlock{});
    batch = std::make_unique<DrawBatch>();
    // A new table's grid is all hidden; these tests see everything unless they hide a cell.
    std::fill(Fog().begin(), Fog().end(), uint8_t{0});
  }
  std::vector<uint8_t>& Fog() { return const_cast<std::vector<uint8_t>&>(table->FogGrid()); }
  UnitRecord& Unit(uint16_t slot, uint16_t x, uint16_t y, uint8_t level, uint8_t action) {
    UnitRecord& r = table->Record(slot);
    r.present = true;
    r.type = 1;
    r.x = x;
    r.y = y;
    r.level = level;
    r.motion.state = action;
    r.motion.updateTime = 10.0;
    r.motion.duration = 4;
    r.motion.remaining = 4;
    return r;
  }

  std::unique_ptr<UnitModelSet> set;
  std::unique_ptr<ModelSetUnitTypes> types;
  LocalPlayerState player{1, 0};
  std::unique_ptr<UnitTable> table;
  std::unique_ptr<DrawBatch> batch;
  UnitFrame frame{12.0, 0.5f, 3};
};

TEST_F(UnitQueueTest, QueuesDrawableUnitsAndSkipsBrokenRecords) {
  const uint32_t first = table->FirstUnitSlot();
  UnitRecord& good = Unit(first, 3, 4, 1, 1);          // action 1: track 5, progress 0.5
  good.startRotation = 7;
  good.rotation = 1;
  Unit(first + 1, 5, 5, 0, kActionIdle);                // idle: track 3, looping phase
  Unit(first + 2, 5, 5, 0, 2);                          // action without a track
  Unit(first + 3, 5, 5, 0, 40);                         // action past the type's: idle track
  Unit(first + 4, 5, 5, 3, 1);                          // level past the map's
  Unit(first + 5, 5, 5, kCarriedLevel, 1);              // carried
  Unit(first + 6, 5, 5, 0, 1).type = 2;                 // type without a model
  Unit(first + 7, 5, 5, 0, 1).type = 900;               // no such type
  Unit(first + 8, 5, 5, 0, 1).event = kEventGone;
  Unit(first + 9, 16, 5, 0, 1);                         // outside the grid

  UnitQueue out;
  EXPECT_EQ(QueueUnits(*batch, *table, *set, frame, out), 3u);
  ASSERT_EQ(out.units.size(), 3u);
  EXPECT_EQ(batch->Count(1), 1u);
  EXPECT_EQ(batch->Count(0), 2u);
  const UnitInstance& a = out.units[batch->At(1, 0).index];
  EXPECT_EQ(a.slot, first);
  EXPECT_EQ(a.track, 5);
  EXPECT_FLOAT_EQ(a.progress, 0.5f);  // started at 10 - (4 - 4) = 10, frame 12, duration 4
  EXPECT_FLOAT_EQ(a.phase, 0.5f);
  EXPECT_FLOAT_EQ(a.facing, 0.0f);  // from 7 to 1 the short way, halfway
  // Drawing position: (y + N / 2, level x level height, x + N / 2) with N = 2.
  EXPECT_FLOAT_EQ(good.worldPosition[0], 5.0f);
  EXPECT_FLOAT_EQ(good.worldPosition[1], 0.5f);
  EXPECT_FLOAT_EQ(good.worldPosition[2], 4.0f);
  const UnitInstance& idle = out.units[batch->At(0, 0).index];
  EXPECT_EQ(idle.track, 3);
  EXPECT_FLOAT_EQ(idle.phase, UnitLoopPhase(12.0, first + 1, 4.0f));
  EXPECT_EQ(out.units[batch->At(0, 1).index].track, 3);  // the unknown action falls back to idle
}

TEST_F(UnitQueueTest, FogHidesAndLightsFollowTheQueue) {
  ASSERT_EQ(table->FogGrid().size(), 16u * 16u);
  const uint32_t first = table->FirstUnitSlot();
  Unit(first, 2, 2, 0, 1);
  Unit(first + 1, 9, 9, 0, 1);
  Fog()[9 * 16 + 9] = 61;  // hidden cell
  // Track 5 lights the unit with a colour key.
  auto& tracks = set->models[1].tracks;
  tracks.resize(6);
  render::AnimationKey key;
  key.mask = 1u << 1;
  key.values = {0.25f, 0.5f, 0.75f};
  tracks[5].keys = {key};
  UnitQueue out;
  EXPECT_EQ(QueueUnits(*batch, *table, *set, frame, out), 1u);
  ASSERT_EQ(out.lights.size(), 1u);
  EXPECT_FLOAT_EQ(out.lights[0].diffuse[1], 0.5f);
  EXPECT_FLOAT_EQ(out.lights[0].position[0], 3.0f);  // x + N / 2
}

}  // namespace
}  // namespace world
