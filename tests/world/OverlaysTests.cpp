// Overlay computation without GL: sprite animation frames by the wall clock, gauge colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "WorldUpdateItems.h"
#include "world/Overlays.h"

namespace {

// Animations: 0 one frame; 1 three frames at 0/100/200 ms (textures 0, 1, 2), period 300;
// 2 looping with period 0; 3 a frame on texture 9 (beyond the table); 4 left empty.
InterfaceRoot& AnimationRoot() {
  static InterfaceRoot root(800, 600, "t", 0, 0, 1.0f);
  static const bool built = [] {
    SkinFile skin;
    skin.textures.resize(3);
    skin.animations[0] = {0, 1, {{0, 2, 0, 0, 4, 4}}};
    skin.animations[1] = {300, 3, {{0, 0, 0, 0, 4, 4}, {100, 1, 0, 0, 4, 4}, {200, 2, 0, 0, 4, 4}}};
    skin.animations[2] = {0, 2, {{0, 0, 0, 0, 4, 4}, {10, 1, 0, 0, 4, 4}}};
    skin.animations[3] = {100, 1, {{0, 9, 0, 0, 4, 4}}};
    skin.animations[4] = {100, -3, {}};
    root.BuildFromSkin(skin, nullptr);
    return true;
  }();
  (void)built;
  return root;
}

struct FrameCase {
  const char* what;
  size_t animation;
  uint32_t startMs;
  bool looping;
  uint32_t nowMs;
  int texture;  // -1: nothing shown
};

TEST(OverlayAnimations, FrameByTheWallClock) {
  const FrameCase cases[] = {
      {"one frame, early", 0, 0, true, 0, 2},
      {"one frame, late", 0, 0, false, 987654, 2},
      {"non-looping, past its last start", 1, 1000, false, 5000, 2},
      {"looping, wraps to the first frame", 1, 1000, true, 1000 + 300 * 7 + 50, 0},
      {"frames at 0/100/200, time 150", 1, 1000, false, 1150, 1},
      {"a frame starting at the time is not shown yet", 1, 0, false, 100, 0},
      {"start after now: unsigned difference, no wrap trouble", 1, 10, true, 5, 1},
      {"looping with period 0: frame 0", 2, 0, true, 50, 0},
      {"not looping, period 0: by elapsed", 2, 0, false, 50, 1},
      {"texture index out of range", 3, 0, true, 10, -1},
      {"an animation the skin left empty", 4, 0, true, 10, -1},
      {"beyond the twenty animations", 20, 0, true, 10, -1},
  };
  for (const FrameCase& c : cases) {
    const SkinSpriteFrame* frame =
        world::AnimatedTextureFrame(AnimationRoot(), c.animation, c.nowMs, {c.startMs, c.looping});
    if (c.texture < 0) {
      EXPECT_EQ(frame, nullptr) << c.what;
    } else {
      ASSERT_NE(frame, nullptr) << c.what;
      EXPECT_EQ(frame->texture, c.texture) << c.what;
    }
  }
}

TEST(OverlayAnimations, BindingNeedsAnUploadedTexture) {
  // The GL-free root has no uploaded textures: nothing is bound, nothing drawn.
  EXPECT_FALSE(world::BindAnimatedTextureFrame(AnimationRoot(), 0, 0));
}

TEST(OverlayGauges, ColourBands) {
  struct {
    float fraction;
    world::GaugeRgb rgb;
  } const cases[] = {
      {-1.0f, {255, 0, 0}},  {0.0f, {255, 0, 0}},     {0.29f, {255, 0, 0}},  {0.3f, {255, 0, 0}},
      {0.4f, {255, 127, 0}}, {0.5f, {255, 255, 0}},   {0.6f, {127, 255, 0}}, {0.7f, {0, 255, 0}},
      {1.0f, {0, 255, 0}},   {5.0f, {0, 255, 0}},     {std::numeric_limits<float>::quiet_NaN(), {255, 0, 0}},
      {std::numeric_limits<float>::infinity(), {0, 255, 0}},
  };
  for (const auto& c : cases) {
    const world::GaugeRgb got = world::GaugeColour(c.fraction);
    EXPECT_EQ(got, c.rgb) << c.fraction << " gave " << int(got.r) << "," << int(got.g) << "," << int(got.b);
  }
}

}  // namespace

// ---- The computation over a small table: 16 x 16 map, two players (units from id 6).
#include "session/LocalPlayerState.h"
#include "world/UnitTable.h"

namespace {

struct TableTypes : world::OverlayTypes {
  bool Describe(uint32_t type, world::OverlayType& out) const override {
    if (type == 9) return false;  // unknown
    out = {};
    out.footprint = 1;
    out.flags = type == 2 ? 0x200 : 0;
    out.ringRadius = type == 2 ? 3 : 0;
    out.maxHealth = 200;
    out.maxEnergy = type == 3 ? 0 : 50;
    out.maxAmmo = 10;
    return true;
  }
  bool ShowsProgress(uint32_t, uint32_t action) const override { return action == 7; }
  bool OrderCommand(uint32_t, uint32_t code, uint32_t& kind, uint32_t& built) const override {
    kind = code == 5 ? 5 : code == 3 ? 2 : 4;  // code 5 builds type 4; code 3 aims at a unit
    built = code == 5 ? 4 : 0;
    return code == 1 || code == 3 || code == 5;
  }
  // Type 4: a 3 x 3 footprint without its centre, movement class 7.
  bool Footprint(uint32_t type, world::OverlayFootprint& out) const override {
    if (type != 4) return false;
    out.side = 3;
    out.mask = {1, 1, 1, 1, 0, 1, 1, 1, 1};
    out.movementClass = 7;
    return true;
  }
};

struct NoUnitTypes : world::UnitTypeSource {
  bool Known(uint32_t type) const override { return type != 9; }
  uint16_t SightRadius(uint32_t) const override { return 0; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
};

class OverlayTable : public ::testing::Test {
 protected:
  OverlayTable() : player(2, 0), table(16, 16, 3, 2, &unitTypes, &player, ScenarioSetupBlock{}) {
    input.units = &table;
    input.player = &player;
    input.types = &types;
    input.mapWidth = 16;
    input.mapHeight = 16;
    input.levelCount = 3;
    input.groundHeight = [](int32_t, int32_t, uint32_t level) { return static_cast<float>(level) * 2.0f; };
    input.setting = [this](size_t n) { return settings.count(n) != 0; };
  }
  world::UnitRecord& Place(uint16_t id, uint16_t x, uint16_t y, uint8_t owner, uint16_t type = 1, uint8_t level = 0) {
    world::UnitRecord r;
    r.present = true;
    r.detailed = true;
    r.x = x;
    r.y = y;
    r.level = level;
    r.owner = owner;
    r.type = type;
    r.health = 100;
    r.motion.state = 3;
    r.worldPosition = {static_cast<float>(y) + 0.5f, level * 2.0f, static_cast<float>(x) + 0.5f};
    table.PlaceRecord(id, r);
    return table.Record(id);
  }
  std::vector<const world::GroundQuad*> MarkersOf(const world::OverlayScene& s, uint8_t animation) {
    std::vector<const world::GroundQuad*> out;
    for (const world::GroundQuad& q : s.markers)
      if (q.animation == animation) out.push_back(&q);
    return out;
  }

  NoUnitTypes unitTypes;
  TableTypes types;
  LocalPlayerState player;
  world::UnitTable table;
  world::OverlayInput input;
  std::set<size_t> settings;
};

TEST_F(OverlayTable, SelectionMarkersByOwnerWithTheFaintCopyOnLevelZero) {
  Place(6, 2, 3, 0);
  Place(7, 5, 5, 1);
  Place(8, 9, 9, 15);
  Place(9, 12, 4, 0, 1, 1);
  Place(10, 1, 1, 0).level = world::kCarriedLevel;
  for (uint16_t id : {6, 7, 8, 9, 10}) player.AddToSelection(id);
  const world::OverlayScene s = world::ComputeOverlays(input);
  const auto own = MarkersOf(s, 5), other = MarkersOf(s, 6), nobody = MarkersOf(s, 7);
  ASSERT_EQ(own.size(), 3u) << "unit 6, unit 9 and its faint copy; the carried unit 10 gets none";
  EXPECT_FLOAT_EQ(own[0]->x, 2.5f);
  EXPECT_FLOAT_EQ(own[0]->z, 3.5f);
  EXPECT_FLOAT_EQ(own[0]->side, 1.2f);
  EXPECT_EQ(own[1]->level, 1);
  EXPECT_EQ(own[1]->alpha, 255);
  EXPECT_FLOAT_EQ(own[1]->height, 2.0f);
  EXPECT_EQ(own[2]->level, 0);
  EXPECT_EQ(own[2]->alpha, 100);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_FLOAT_EQ(other[0]->x, 5.5f);
  ASSERT_EQ(nobody.size(), 1u);
  EXPECT_FLOAT_EQ(nobody[0]->x, 9.5f);
}

TEST_F(OverlayTable, RingCellsAreTheLatticeDiscClippedToTheMap) {
  Place(6, 1, 2, 0, 2);  // type 2: ring radius 3, always shown
  const world::OverlayScene s = world::ComputeOverlays(input);
  size_t expected = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if ((x - 1) * (x - 1) + (y - 2) * (y - 2) <= 9) ++expected;
  EXPECT_EQ(s.ringCells.size(), expected);
  for (const world::GroundQuad& q : s.ringCells) EXPECT_EQ(q.animation, 12);
}

TEST_F(OverlayTable, CommandRangeRingOnlyForARealRange) {
  Place(6, 8, 8, 0);
  player.AddToSelection(6);
  input.hoveredCommandRange = 255;
  EXPECT_TRUE(world::ComputeOverlays(input).ringCells.empty()) << "255 is none";
  input.hoveredCommandRange = 2;
  EXPECT_EQ(world::ComputeOverlays(input).ringCells.size(), 13u);
  input.hoveredCommandRange = 255;
  input.targeting = true;
  input.pendingKind = 5;
  input.pendingRange = 1;
  EXPECT_EQ(world::ComputeOverlays(input).ringCells.size(), 5u);
  input.hoveredCommandRange = 100000;  // clamped to 255 and clipped: the whole map
  EXPECT_EQ(world::ComputeOverlays(input).ringCells.size(), 256u);
}

TEST_F(OverlayTable, LinesNeedKnownTypesOnBothEnds) {
  settings = {240, 245};
  Place(6, 2, 2, 0);
  Place(7, 6, 2, 0).commander = 6;
  Place(8, 9, 9, 0, 9).commander = 6;  // unknown type: no line
  world::UnitRecord& r = Place(9, 4, 4, 0);
  r.orderCode = 1;
  r.orderTarget = 10 | (12 << 12);
  r.queuedCount = 2;
  r.queuedCodes = {1, 2};
  r.queuedTargets = {0x1F000006, 0x1F000007};
  const world::OverlayScene s = world::ComputeOverlays(input);
  // One hierarchy line (7 to 6; 8's type is unknown), then the orders: unit to the cell, the
  // cell to unit 6; code 2 names no command and ends the chain before unit 7.
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[0].animation, 2);
  EXPECT_FLOAT_EQ(s.lines[0].a[0], 6.5f);
  EXPECT_FLOAT_EQ(s.lines[0].b[0], 2.5f);
  EXPECT_EQ(s.lines[0].alpha, 128) << "neither end selected";
  EXPECT_EQ(s.lines[1].animation, 19);
  EXPECT_FLOAT_EQ(s.lines[1].b[0], 10.5f);
  EXPECT_FLOAT_EQ(s.lines[1].b[2], 12.5f);
  EXPECT_FLOAT_EQ(s.lines[2].b[0], 2.5f);
  settings = {245};
  r.queuedCount = 1;
  const world::OverlayScene t = world::ComputeOverlays(input);
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_FLOAT_EQ(t.lines[1].a[0], 10.5f);
  EXPECT_FLOAT_EQ(t.lines[1].b[0], 2.5f);
}

// A unit-target order holds the bare unit id (an attack given by a right click on an enemy):
// its line ends at that unit, not at the cell (id, 0) on the map's edge; a cell order still
// ends at its cell.
TEST_F(OverlayTable, UnitTargetOrderLineEndsAtTheUnit) {
  settings = {245};
  Place(6, 9, 7, 1);
  world::UnitRecord& r = Place(9, 4, 4, 0);
  r.orderCode = 3;
  r.orderTarget = 6;
  r.queuedCount = 1;
  r.queuedCodes = {1};
  r.queuedTargets = {10 | (12 << 12)};
  const world::OverlayScene s = world::ComputeOverlays(input);
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_FLOAT_EQ(s.lines[0].b[0], 9.5f);
  EXPECT_FLOAT_EQ(s.lines[0].b[2], 7.5f);
  EXPECT_FLOAT_EQ(s.lines[1].b[0], 10.5f);
  EXPECT_FLOAT_EQ(s.lines[1].b[2], 12.5f);
  // A unit-target order whose unit is gone draws nothing and the chain goes on from the unit.
  r.orderTarget = 12;
  const world::OverlayScene t = world::ComputeOverlays(input);
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_FLOAT_EQ(t.lines[0].b[0], 10.5f);
}

TEST_F(OverlayTable, GaugesFullForTheSelectionReducedOnlyWithProgress) {
  settings = {247};
  Place(6, 2, 2, 0);
  Place(7, 4, 4, 0).motion.state = 7;  // progress flag
  world::UnitRecord& busy = table.Record(7);
  busy.motion.duration = 10;
  busy.motion.remaining = 5;
  Place(8, 6, 6, 0);
  player.AddToSelection(6);
  const world::OverlayScene s = world::ComputeOverlays(input);
  ASSERT_EQ(s.gauges.size(), 3u);
  const float w = world::GaugeHalfWidth(200);
  // Unit 6: backing, health (100 / 200); no energy or ammo held, no progress.
  ASSERT_EQ(s.gauges[0].barCount, 2u);
  const world::GaugeBar& health = s.bars[s.gauges[0].firstBar + 1];
  EXPECT_NEAR(health.x1 - health.x0, (2 * w - 0.0744f) * 0.5f, 1e-5);
  EXPECT_EQ(health.rgba, (std::array<uint8_t, 4>{255, 255, 0, 170}));
  EXPECT_EQ(s.gauges[1].barCount, 2u) << "reduced gauge: backing and progress";
  EXPECT_EQ(s.gauges[2].barCount, 0u) << "no progress: no reduced gauge";
}

TEST(OverlayGauges, HalfWidthAndLinePhaseEdges) {
  EXPECT_FLOAT_EQ(world::GaugeHalfWidth(1), 0.06f);
  EXPECT_FLOAT_EQ(world::GaugeHalfWidth(0), 0.06f);
  EXPECT_FLOAT_EQ(world::GaugeHalfWidth(-5), 0.06f);
  EXPECT_NEAR(world::GaugeHalfWidth(65535), 5.06f, 1e-5);
  EXPECT_DOUBLE_EQ(world::LinePhase(1000, 1.5f), 0.5);
  EXPECT_DOUBLE_EQ(world::LinePhase(1234, 1.0f), 0.234);
  EXPECT_DOUBLE_EQ(world::LinePhase(5, std::numeric_limits<float>::infinity()), 0.0);
  EXPECT_DOUBLE_EQ(world::LinePhase(5, std::numeric_limits<float>::quiet_NaN()), 0.0);
  EXPECT_DOUBLE_EQ(world::LinePhase(4000000000u, 3e30f), 0.0);
}

TEST_F(OverlayTable, CommanderAndSecondCopyMarkersFromOneIndex) {
  settings = {242, 243};
  Place(6, 2, 2, 0);                   // commander of 7
  Place(7, 4, 4, 0).commander = 6;     // a subordinate only
  Place(8, 6, 6, 0).nameNumber = 5;    // age 0: an older copy follows
  world::UnitRecord& later = Place(9, 8, 8, 0);
  later.nameNumber = 5;
  later.age = 10;
  Place(10, 10, 10, 0).commander = 11;  // 10 and 11 command each other: a loop
  Place(11, 12, 12, 0).commander = 10;
  const world::OverlayScene s = world::ComputeOverlays(input);
  std::vector<float> commanders, copies;
  for (const world::GroundQuad& q : s.markers) (q.animation == 1 ? commanders : copies).push_back(q.x);
  EXPECT_EQ(commanders, (std::vector<float>{2.5f, 10.5f, 12.5f}));
  // Every unit shares name number 0 except 8 and 9; among those with 0, all have age 0.
  EXPECT_EQ(copies, (std::vector<float>{6.5f}));
}

TEST_F(OverlayTable, SettingHideOverlaysLeavesNothing) {
  settings = {240, 245, 247, world::kSettingHideOverlays};
  Place(6, 2, 2, 0, 2);
  player.AddToSelection(6);
  const world::OverlayScene s = world::ComputeOverlays(input);
  EXPECT_TRUE(s.markers.empty() && s.ringCells.empty() && s.lines.empty() && s.gauges.empty());
}

// The cursor cell: faint (118) on each level below the cursor's; on the
// cursor's own level only while the mouse is over the view and either setting 132 holds or a
// point target (kinds 4..7) is awaited.
TEST_F(OverlayTable, CursorCellOnItsLevelAndFaintBelow) {
  struct Case {
    const char* what;
    bool over;
    bool setting132;
    bool targeting;
    uint32_t kind;
    int32_t level;
    size_t faint;
    bool onLevel;
  };
  const Case cases[] = {
      {"level 0, nothing held", true, false, false, 0, 0, 0, false},
      {"level 2: faint on 0 and 1", true, false, false, 0, 2, 2, false},
      {"setting 132", true, true, false, 0, 1, 1, true},
      {"awaiting a point target", true, false, true, 6, 0, 0, true},
      {"awaiting a kind-8 target", true, false, true, 8, 0, 0, false},
      {"mouse off the view", false, true, true, 5, 2, 2, false},
      {"level beyond the map's", true, true, false, 0, 3, 0, false},
  };
  for (const Case& c : cases) {
    settings.clear();
    if (c.setting132) settings.insert(132);
    input.showCursorCell = c.over;
    input.targeting = c.targeting;
    input.pendingKind = c.kind;
    input.cursorX = 4;
    input.cursorY = 5;
    input.cursorLevel = c.level;
    const world::OverlayScene s = world::ComputeOverlays(input);
    size_t faint = 0, onLevel = 0;
    for (const world::GroundQuad* q : MarkersOf(s, 0)) {
      EXPECT_FLOAT_EQ(q->x, 4.5f) << c.what;
      EXPECT_FLOAT_EQ(q->z, 5.5f) << c.what;
      EXPECT_FLOAT_EQ(q->height, static_cast<float>(q->level) * 2.0f) << c.what;
      if (q->alpha == 118) {
        EXPECT_LT(q->level, c.level) << c.what;
        ++faint;
      } else {
        EXPECT_EQ(q->level, c.level) << c.what;
        ++onLevel;
      }
    }
    EXPECT_EQ(faint, c.faint) << c.what;
    EXPECT_EQ(onLevel, c.onLevel ? 1u : 0u) << c.what;
  }
}

// The order marker at the order's cell, with the order's clock for its animation.
TEST_F(OverlayTable, OrderMarkerOnItsCellWithItsClock) {
  input.hoveredCell = true;
  input.hoveredX = 7;
  input.hoveredY = 3;
  input.hoveredLevel = 1;
  input.orderMarker = {12345, false};
  const world::OverlayScene s = world::ComputeOverlays(input);
  const auto marker = MarkersOf(s, 9);
  ASSERT_EQ(marker.size(), 1u);
  EXPECT_FLOAT_EQ(marker[0]->x, 7.5f);
  EXPECT_FLOAT_EQ(marker[0]->z, 3.5f);
  EXPECT_EQ(marker[0]->level, 1);
  EXPECT_FLOAT_EQ(marker[0]->height, 2.0f);
  EXPECT_EQ(s.orderMarker.startMs, 12345u);
  EXPECT_FALSE(s.orderMarker.looping);
  input.hoveredX = 16;  // off the map
  EXPECT_TRUE(MarkersOf(world::ComputeOverlays(input), 9).empty());
  input.hoveredX = 7;
  input.hoveredCell = false;
  EXPECT_TRUE(MarkersOf(world::ComputeOverlays(input), 9).empty());
}

// A ring is asked of the view with its radius + 0.5 around the unit, and left out when the
// sphere is not in view.
TEST_F(OverlayTable, RingsOutsideTheViewAreLeftOut) {
  Place(6, 1, 2, 0, 2);  // type 2: ring radius 3, always shown
  Place(7, 10, 10, 0, 2);
  std::vector<std::array<double, 4>> asked;
  input.sphereVisible = [&](float radius, double x, double y, double z) {
    asked.push_back({radius, x, y, z});
    return x < 5.0;
  };
  const world::OverlayScene s = world::ComputeOverlays(input);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], (std::array<double, 4>{3.5, 1.5, 0.0, 2.5}));
  size_t expected = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if ((x - 1) * (x - 1) + (y - 2) * (y - 2) <= 9) ++expected;
  EXPECT_EQ(s.ringCells.size(), expected) << "only unit 6's ring";
}

// The footprint preview: cells of the mask, blocked (11) by passability (only when checking),
// a terrain object or a detailed unit, free (10) otherwise; a checked square reaching outside
// the map is blocked whole; only cells of the stored grid (the map and its border of 1).
TEST_F(OverlayTable, FootprintPreviewCells) {
  input.borderX = input.borderY = 1;
  std::vector<int32_t> classes;
  input.cellPassable = [&](int32_t x, int32_t y, uint32_t, int32_t movementClass) {
    classes.push_back(movementClass);
    return !(x == 4 && y == 5);
  };
  input.objectOnCell = [](int32_t x, int32_t y, uint32_t) { return x == 6 && y == 4; };
  Place(6, 4, 6, 1);           // detailed: blocks
  Place(7, 6, 6, 1).detailed = false;  // neither detailed, nobody's nor flagged: free
  table.RebuildTree();
  struct Case {
    const char* what;
    int32_t x, y, level;
    bool check;
    std::set<std::pair<int, int>> blocked;
    size_t free;
  };
  const Case cases[] = {
      {"checked: passability, object, unit", 4, 4, 0, true, {{4, 5}, {6, 4}, {4, 6}}, 5},
      {"unchecked: object and unit only", 4, 4, 0, false, {{6, 4}, {4, 6}}, 6},
      {"checked, reaching outside: all nine blocked", 14, 14, 0, true,
       {{14, 14}, {15, 14}, {16, 14}, {14, 15}, {15, 15}, {16, 15}, {14, 16}, {15, 16}, {16, 16}}, 0},
      {"unchecked beyond the stored grid: cut", 15, 15, 0, false, {}, 3},
      {"a level the map lacks", 4, 4, 3, true, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<world::GroundQuad> cells;
    world::AppendFootprintPreview(cells, input, 4, c.x, c.y, c.level, c.check);
    std::set<std::pair<int, int>> blocked;
    size_t free = 0;
    for (const world::GroundQuad& q : cells) {
      EXPECT_EQ(q.level, c.level) << c.what;
      const std::pair<int, int> cell = {static_cast<int>(q.x - 0.5f), static_cast<int>(q.z - 0.5f)};
      if (q.animation == 11) blocked.insert(cell);
      else if (q.animation == 10) ++free;
    }
    EXPECT_EQ(blocked, c.blocked) << c.what;
    EXPECT_EQ(free, c.free) << c.what;
  }
  ASSERT_FALSE(classes.empty());
  EXPECT_EQ(classes.front(), 7);
}

// The placement preview centres the pending build's footprint on the cursor cell; a build order shows its
// footprint at its target with the order lines.
TEST_F(OverlayTable, PlacementAndBuildOrderPreviews) {
  input.targeting = true;
  input.pendingKind = 5;
  input.placedType = 4;
  input.cursorX = 5;
  input.cursorY = 5;
  const world::OverlayScene s = world::ComputeOverlays(input);
  std::set<std::pair<int, int>> cells;
  for (const world::GroundQuad& q : s.markers)
    if (q.animation == 10) cells.insert({static_cast<int>(q.x - 0.5f), static_cast<int>(q.z - 0.5f)});
  EXPECT_EQ(cells.size(), 8u);
  EXPECT_TRUE(cells.count({4, 4}) && cells.count({6, 6}) && !cells.count({5, 5}));
  input.pendingKind = 4;
  EXPECT_TRUE(MarkersOf(world::ComputeOverlays(input), 10).empty()) << "not a build";

  settings = {245};
  world::UnitRecord& builder = Place(6, 2, 2, 0);
  builder.orderCode = 5;
  builder.orderTarget = 10u | (11u << 12);
  player.AddToSelection(6);
  const world::OverlayScene t = world::ComputeOverlays(input);
  ASSERT_EQ(t.lines.size(), 1u);
  ASSERT_EQ(t.orderPreviewCells.size(), 8u);
  float minX = 99, minZ = 99;
  for (const world::GroundQuad& q : t.orderPreviewCells) {
    minX = std::min(minX, q.x);
    minZ = std::min(minZ, q.z);
  }
  EXPECT_FLOAT_EQ(minX, 9.5f);
  EXPECT_FLOAT_EQ(minZ, 10.5f);
}

// Records as the engine's world updates lay them out, never drawn (no drawn position): the
// markers and lines stand at the footprints' centres on the ground of their cells.
TEST_F(OverlayTable, RecordsFromEngineWorldUpdatesStandAtTheirCells) {
  namespace u = sim::unit;
  sim::TimelineRecord commander = world_items::UnitVersion(6, 1, 0, 9, 7);
  u::action.Write(commander, 3);
  sim::TimelineRecord subordinate = world_items::UnitVersion(7, 1, 0, 3, 3);
  u::action.Write(subordinate, 3);
  u::commander.Write(subordinate, 6);
  u::objective.Write(subordinate, 1);
  u::objparams.Write(subordinate, 12u | (2u << 12));
  const std::vector<uint8_t> bytes =
      world_items::Message().Unit(commander, 1).Unit(subordinate, 2).End().Bytes();
  table.ApplyWorldUpdate(bytes, true, 1.0, 100);
  ASSERT_TRUE(table.Record(7).present && table.Record(7).detailed);
  ASSERT_EQ(table.Record(7).orderCode, 1);
  player.AddToSelection(7);
  settings = {240, 245};
  input.groundHeight = [](int32_t x, int32_t y, uint32_t) { return static_cast<float>(x + y) / 10.0f; };
  const world::OverlayScene s = world::ComputeOverlays(input);
  const auto own = MarkersOf(s, 5);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_FLOAT_EQ(own[0]->x, 3.5f);
  EXPECT_FLOAT_EQ(own[0]->z, 3.5f);
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0].a, (std::array<float, 3>{3.5f, 0.6f, 3.5f}));
  EXPECT_EQ(s.lines[0].b, (std::array<float, 3>{9.5f, 1.6f, 7.5f}));
  EXPECT_EQ(s.lines[1].b, (std::array<float, 3>{12.5f, 1.4f, 2.5f}));
}

}  // namespace
