// Queueing the unit table's records against a real model set read from a definition file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "WorldUpdateItems.h"
#include "render/Camera.h"
#include "session/LocalPlayerState.h"
#include "world/GameMap.h"
#include "world/ModelDrawing.h"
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
    r.detailed = true;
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
  Fog()[10 * 16 + 10] = 61;  // hidden centre cell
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
  EXPECT_FLOAT_EQ(out.lights[0].position[1], 1.5f);  // three quarters of the model's height 2
}

// Fog of war in a game: the engine sends a unit the viewed player does not see as a short
// item (where it stands, without its details). The grid is clear in a game (no sight preview),
// so that unit is hidden by not being seen, not by the grid; the own unit beside it is drawn.
TEST_F(UnitQueueTest, AUnitSentWithoutItsDetailsIsNotDrawn) {
  const uint32_t first = table->FirstUnitSlot();
  world_items::Message message;
  message.Unit(world_items::UnitVersion(first, 1, 0, 2, 2));
  message.Short(world_items::UnitVersion(first + 1, 1, 1, 9, 9));
  message.End();
  table->ApplyWorldUpdate(message.Bytes(), true, 10.0, 100);
  table->EndFrame(false);
  ASSERT_TRUE(table->Record(static_cast<uint16_t>(first + 1)).present);
  ASSERT_FALSE(table->Record(static_cast<uint16_t>(first + 1)).detailed);
  ASSERT_TRUE(std::all_of(table->FogGrid().begin(), table->FogGrid().end(), [](uint8_t v) { return v == 0; }));
  UnitQueue out;
  EXPECT_EQ(QueueUnits(*batch, *table, *set, frame, out), 1u);
  ASSERT_EQ(out.units.size(), 1u);
  EXPECT_EQ(out.units[0].slot, first);
}

// A map of 16 x 16 flat cells and three levels half a unit apart.
void FlatMap(GameMap& map, int32_t levels = 3) {
  map.grid.levelCount = levels;
  map.grid.width = 16;
  map.grid.height = 16;
  map.grid.levelHeight = 0.5f;
}

render::AnimationKey TimedKey(float time) {
  render::AnimationKey k;
  k.time = time;
  return k;
}

TEST_F(UnitQueueTest, MovingUnitsStartFromTheirLastCellOrLevel) {
  GameMap map;
  FlatMap(map);
  frame.grid = &map.grid;
  render::AnimationTrack track;
  track.keys = {TimedKey(0.0f), TimedKey(1.0f)};
  track.moveStartKey = 0;
  track.moveEndKey = 1;
  set->models[1].tracks = {track};
  const uint32_t first = table->FirstUnitSlot();
  UnitRecord& walking = Unit(first, 3, 4, 0, 1);  // progress 0.5
  walking.moveMarker = 5;                          // one cell along its direction
  walking.rotation = walking.startRotation = 2;    // direction (1, 0)
  UnitRecord& climbing = Unit(first + 1, 8, 8, 2, 1);
  climbing.moveMarker = 1;  // from the level below
  UnitRecord& standing = Unit(first + 2, 12, 12, 0, 1);
  UnitQueue out;
  ASSERT_EQ(QueueUnits(*batch, *table, *set, frame, out), 3u);
  // Centre (5, 0, 4); start one cell further along x: halfway at x 4.5.
  EXPECT_FLOAT_EQ(walking.worldPosition[0], 5.0f);
  EXPECT_FLOAT_EQ(walking.worldPosition[2], 4.5f);
  // Level 2 (height 1.0) from level 1 (height 0.5): halfway at 0.75.
  EXPECT_FLOAT_EQ(climbing.worldPosition[1], 0.75f);
  EXPECT_FLOAT_EQ(climbing.worldPosition[2], 9.0f);
  EXPECT_FLOAT_EQ(standing.worldPosition[2], 13.0f);
}

TEST_F(UnitQueueTest, UnitsOutsideTheViewAreNotQueued) {
  Camera camera;  // one side plane: x above 6 lies outside
  camera.planeNormals[0] = {1.0, 0.0, 0.0};
  camera.corners[0] = {6.0, 0.0, 0.0};
  frame.camera = &camera;
  const uint32_t first = table->FirstUnitSlot();
  Unit(first, 3, 4, 0, 1);       // centre x 4: inside
  Unit(first + 1, 7, 4, 0, 1);   // centre x 8, radius sqrt(2 x 2 + 1): its sphere reaches in
  Unit(first + 2, 10, 4, 0, 1);  // centre x 11: outside
  UnitQueue out;
  EXPECT_EQ(QueueUnits(*batch, *table, *set, frame, out), 2u);
  for (const UnitInstance& u : out.units) EXPECT_NE(u.slot, first + 2);
}

TEST_F(UnitQueueTest, QueuedUnitsFireTheirShotsAndFoggedOnesDoNot) {
  GameMap map;
  FlatMap(map);
  Camera camera;
  render::LightSet lights(8, 8);
  auto queue = MakeWorldQueue();
  DrawContext ctx;
  ctx.camera = &camera;
  ctx.set = set.get();
  ctx.map = &map;
  ctx.table = table.get();
  ctx.lights = &lights;
  ctx.gameTime = 12.0;
  ctx.ticksPerSecond = 2;
  render::AnimationTrack track;
  render::AnimationKey lit = TimedKey(0.0f);
  lit.mask = 1u << 1;
  lit.values = {1.0f, 1.0f, 1.0f};
  track.keys = {lit, TimedKey(1.0f)};
  track.projectileKeys = {TimedKey(0.25f), TimedKey(0.75f)};
  track.launchKey = 0;
  track.impactKey = 1;
  set->models[1].tracks.assign(6, track);  // action 1 plays track 5
  const uint32_t target = 9u | (4u << 12);  // cell (9, 4) on level 0
  const uint32_t first = table->FirstUnitSlot();
  Unit(first, 3, 4, 0, 1).target = target;      // phase 0.5: halfway between the keys
  Unit(first + 1, 3, 9, 0, 1).target = target;  // fogged
  Fog()[10 * 16 + 4] = 61;
  Unit(first + 2, 12, 12, 0, 1).target = 9u | (4u << 12) | (7u << 24);  // level 7: no such cell
  Unit(first + 3, 12, 1, 0, 1).target = 0x1FFFFFFF;                     // no target
  EXPECT_EQ(QueueWorld(*queue, ctx), 3u + 1u);
  ASSERT_EQ(queue->batch.ProjectileCount(), 1u);
  const ProjectileEntry& shot = queue->batch.Projectile(0);
  EXPECT_EQ(shot.shooter, first);
  // From the drawn centre (5, 0, 4) to the target's centre (4.5, 0, 9.5), half way.
  EXPECT_FLOAT_EQ(shot.position[0], 4.75f);
  EXPECT_FLOAT_EQ(shot.position[2], 6.75f);
  EXPECT_FALSE(shot.hasPitch);  // the demo gun does not arc
  // The three units in sight light up; the fogged one does not.
  EXPECT_EQ(lights.count, 1 + 3);
  // A new frame starts empty.
  for (uint32_t slot = first; slot < first + 4; ++slot) table->Record(static_cast<uint16_t>(slot)).present = false;
  EXPECT_EQ(QueueWorld(*queue, ctx), 0u);
  EXPECT_EQ(queue->batch.ProjectileCount(), 0u);
}

TEST(CollectTerrainObjects, StopsAtAFullLevelAndCulls) {
  GameMap map;
  FlatMap(map, 31);
  TerrainObjectType type;
  type.footprint.used = true;
  type.footprint.side = 2;
  type.footprint.height = 1.0f;
  map.objectTypes = {type, TerrainObjectType{}};
  std::vector<GameMapObject> objects(1);
  auto place = [&](int16_t x, int16_t y, int16_t level, uint8_t kind) {
    GameMapObject o;
    o.x = x;
    o.y = y;
    o.level = level;
    o.type = kind;
    objects.push_back(o);
  };
  place(1, 1, 30, 0);  // the top level queues
  place(1, 1, 0, 1);   // a type without a model
  place(1, 1, 0, 7);   // no such type
  place(1, 1, 31, 0);  // past the map's levels
  for (int i = 0; i < 5000; ++i) place(static_cast<int16_t>(i % 16), static_cast<int16_t>(i / 16 % 16), 0, 0);
  map.objects = objects;
  Camera all;
  auto batch = std::make_unique<DrawBatch>();
  EXPECT_EQ(CollectTerrainObjects(*batch, map, all), 1u + 4096u);
  EXPECT_EQ(batch->Count(30), 1u);
  EXPECT_EQ(batch->Count(0), 4096u);
  const TerrainObjectEntry& top = batch->TerrainObject(0);
  EXPECT_FLOAT_EQ(top.x, 2.0f);
  EXPECT_FLOAT_EQ(top.y, 2.0f);
  EXPECT_FLOAT_EQ(top.baseHeight, 15.0f);
  EXPECT_EQ(top.object, 1);

  // Spheres (radius sqrt(1 + 1)) beyond x = 6 are not seen.
  Camera camera;
  camera.planeNormals[0] = {1.0, 0.0, 0.0};
  camera.corners[0] = {6.0, 0.0, 0.0};
  map.objects.resize(1);
  map.objects.push_back(objects[1]);
  GameMapObject far = objects[1];
  far.x = 9;
  far.level = 0;
  map.objects.push_back(far);
  batch->ResetDrawBatch();
  EXPECT_EQ(CollectTerrainObjects(*batch, map, camera), 1u);
}

TEST(GroundColours, BlendedFromTheFourCellsAndTileZeroOutside) {
  GameMap map;
  map.grid.levelCount = 1;
  map.grid.width = map.grid.height = 4;
  map.grid.stride = map.grid.totalRows = 4;
  map.grid.AllocateLayers();
  map.grid.tiles.resize(256);
  map.grid.tiles[1].bytes[GameMap::kTileSetIndexOffset] = 1;  // tile 1 draws with set 1
  map.grid.tiles[0].bytes[GameMap::kTileSetIndexOffset] = 0;
  map.textureSets[1].darkest = {1.0f, 1.0f, 1.0f};
  map.textureSets[1].brightest = {0.0f, 0.5f, 0.0f};
  map.textureSets[0].mean = {0.0f, 0.0f, 1.0f};
  map.grid.nibbleLayer[0] = 0x21;  // cell (0, 0): ground tile 1 (the high nibble is the second tile)
  const GroundColours c = GroundColoursAt(map, 0.25f, 0.5f);
  const float w = 0.75f * 0.5f;  // the weight of cell (0, 0)
  EXPECT_FLOAT_EQ(c[0][0], w);
  EXPECT_FLOAT_EQ(c[2][1], 0.5f * w);
  EXPECT_FLOAT_EQ(c[1][2], 1.0f - w);  // the other three cells are tile 0
  // Far outside the stored grid every cell counts as tile 0; nothing non-finite.
  const GroundColours outside = GroundColoursAt(map, -50.0f, 1e9f);
  EXPECT_FLOAT_EQ(outside[0][0], 0.0f);
  EXPECT_FLOAT_EQ(outside[1][2], 1.0f);
  const GroundColours broken = GroundColoursAt(map, std::nanf(""), 0.0f);
  EXPECT_FLOAT_EQ(broken[1][2], 0.0f);
}

}  // namespace
}  // namespace world
