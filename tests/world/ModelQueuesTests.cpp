// Draw queues and the per-instance values of the model drawers, without GL.
#include "world/ModelQueues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace world {
namespace {

// One row of the billboard table: a mask, the frame width it should give, and the frame and stored
// flag expected for each of the eight facings.
struct StripCase {
  uint8_t mask;
  float scale;
  int frames[8];
  bool stored[8];
};

// Runs each mask against all eight facings, checks the derived offset, and checks that facing f +
// 8 picks the same frame as f.
TEST(BillboardStripFrame, EveryMaskAndFacing) {
  // Masks 0, 1 and 77 all give one full-width frame; mask 255 gives eight frames of 0.125 each.
  // Mask 10 gives two half-width frames, with only facings 0 to 3 stored.
  const StripCase cases[] = {
      {0, 1.0f, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},
      {10, 0.5f, {0, 0, 1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0}},
      {21, 0.25f, {0, 0, 1, 1, 2, 2, 1, 1}, {1, 1, 1, 1, 1, 1, 0, 0}},
      {42, 0.25f, {0, 0, 1, 1, 2, 2, 0, 0}, {1, 1, 1, 1, 1, 1, 0, 0}},
      {85, 0.25f, {0, 0, 1, 1, 2, 2, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1}},
      {170, 0.25f, {0, 0, 1, 1, 2, 2, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1}},
      {255, 0.125f, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}},
      {1, 1.0f, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},
      {77, 1.0f, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const StripCase& c : cases) {
    for (uint32_t f = 0; f < 8; ++f) {
      // 72 mask and facing pairs run through one assertion block, so the trace names the failing
      // pair.
      SCOPED_TRACE(testing::Message() << "mask " << int(c.mask) << " facing " << f);
      const BillboardFrame b = BillboardStripFrame(f, c.mask);
      EXPECT_FLOAT_EQ(b.scale, c.scale);
      EXPECT_EQ(b.frame, c.frames[f]);
      // The offset is always frame times width. For example, mask 85 at facing 6 gives frame 3, so
      // the offset is 3 * 0.25 = 0.75.
      EXPECT_FLOAT_EQ(b.offset, c.frames[f] * c.scale);
      EXPECT_EQ(b.stored, c.stored[f]);
      // A facing from a remote record past 7 wraps instead of reading past the table.
      EXPECT_EQ(BillboardStripFrame(f + 8, c.mask).frame, b.frame);
    }
  }
}

// The arguments after the two leading constants read as flight time, start height, end height,
// distance and elapsed time, judging by how the assertions use them.
TEST(ProjectileArc, EqualEndsPeakHalfwayAndLandAtTheEnd) {
  const float t = 2.0f, h = 5.0f, d = 10.0f;
  const float mid = ProjectileHeight(147, 2, t, h, h, d, t / 2);
  // Samples every 0.05 s across the flight. No sample may rise above the midpoint by more than
  // 1e-3, which makes t / 2 the peak. Float accumulation may stop the loop just short of t.
  for (float s = 0.0f; s <= t; s += 0.05f) EXPECT_LE(ProjectileHeight(147, 2, t, h, h, d, s), mid + 1e-3f) << s;
  EXPECT_GT(mid, h);
  EXPECT_NEAR(ProjectileHeight(147, 2, t, h, h, d, 0.0f), h, 1e-3f);
  // The landing check uses a looser tolerance (1e-2) than the launch check.
  EXPECT_NEAR(ProjectileHeight(147, 2, t, h, h, d, t), h, 1e-2f);
  // Pitch is zero at the peak, positive on the way up and negative on the way down.
  EXPECT_NEAR(ProjectilePitch(147, 2, t, h, h, d, t / 2), 0.0f, 1e-5f);
  EXPECT_GT(ProjectilePitch(147, 2, t, h, h, d, 0.0f), 0.0f);
  EXPECT_LT(ProjectilePitch(147, 2, t, h, h, d, t), 0.0f);
  // Unequal ends still reach h1 at T.
  EXPECT_NEAR(ProjectileHeight(147, 2, t, 1.0f, 9.0f, d, t), 9.0f, 1e-2f);
}

// With zero distance, height is a straight lerp: 0 + (4 - 0) * 1 / 2 = 2 at half the flight time.
// With zero flight time, the end height 4 is returned, and pitch is 0 in both cases.
TEST(ProjectileArc, NoDistanceOrNoTimeIsLinear) {
  EXPECT_FLOAT_EQ(ProjectileHeight(147, 2, 2.0f, 0.0f, 4.0f, 0.0f, 1.0f), 2.0f);
  EXPECT_FLOAT_EQ(ProjectilePitch(147, 2, 2.0f, 0.0f, 4.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(ProjectileHeight(147, 2, 0.0f, 0.0f, 4.0f, 3.0f, 1.0f), 4.0f);
  EXPECT_FLOAT_EQ(ProjectilePitch(147, 2, 0.0f, 0.0f, 4.0f, 3.0f, 1.0f), 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN flight time must still give a finite height.
  EXPECT_TRUE(std::isfinite(ProjectileHeight(147, 2, nan, 0.0f, 4.0f, 3.0f, 1.0f)));
}

TEST(TerrainObjectPhase, OneCellOnePhaseAndNeighboursDiffer) {
  // k by hand: (3, 4, 0): h = 6,291,841, h mod 101 = 46, 46 * 4,194,301 mod 203 = 150.
  //            (4, 4, 0): h = 8,388,992, h mod 101 = 33, 33 * 4,194,301 mod 203 = 37.
  EXPECT_NEAR(TerrainObjectPhase(3, 4, 0, 0.0, 0.0f, 7.0f), 150.0 / 7.0 - 21.0, 1e-5);
  // At time 0 the phase is the fractional part of k over the last argument. For (4, 4, 0), 37 / 7
  // = 5.286 gives 0.286; for (3, 4, 0), 150 / 7 = 21.43 gives 0.43.
  EXPECT_NEAR(TerrainObjectPhase(4, 4, 0, 0.0, 0.0f, 7.0f), 37.0 / 7.0 - 5.0, 1e-5);
  // The same cell and time always give the same phase, while the next cell over differs.
  EXPECT_EQ(TerrainObjectPhase(3, 4, 0, 12.5, 0.0f, 7.0f), TerrainObjectPhase(3, 4, 0, 12.5, 0.0f, 7.0f));
  EXPECT_NE(TerrainObjectPhase(3, 4, 0, 12.5, 0.0f, 7.0f), TerrainObjectPhase(4, 4, 0, 12.5, 0.0f, 7.0f));
  // A zero last argument returns 0 instead of dividing by it.
  EXPECT_EQ(TerrainObjectPhase(3, 4, 0, 12.5, 0.0f, 0.0f), 0.0f);
  // A hash that wraps past 32 bits stays defined and in range.
  const float wrapped = TerrainObjectPhase(std::numeric_limits<int32_t>::max(), 65535, 30, 1e6, 0.0f, 3.0f);
  // Even with x at INT32_MAX, the result stays strictly inside (-1, 1).
  EXPECT_GT(wrapped, -1.0f);
  EXPECT_LT(wrapped, 1.0f);
}

TEST(UnitLoopPhase, SlotOffsetAndZeroPeriod) {
  // 10.5 / 4 = 2.625, so the phase is 0.625.
  EXPECT_FLOAT_EQ(UnitLoopPhase(10.5, 0, 4.0f), 0.625f);
  // Slot 13 lands on the same phase as slot 0.
  EXPECT_FLOAT_EQ(UnitLoopPhase(10.5, 13, 4.0f), 0.625f);  // slot mod 13
  EXPECT_FLOAT_EQ(UnitLoopPhase(0.5, 1, 4.0f), 0.875f);    // negative fraction + 1
  // A zero period returns 0 instead of dividing.
  EXPECT_EQ(UnitLoopPhase(10.5, 3, 0.0f), 0.0f);
}

TEST(BuildFading, BuildAndMorph) {
  const BuildFade start = BuildFading(0.0f, 8.0f);
  // At progress 0 the revealed height is 8 * 0.0625 / 1.0625, about 0.47, and the second value is
  // that ratio squared.
  EXPECT_FLOAT_EQ(start.revealedHeight, 8.0f * 0.0625f / 1.0625f);
  EXPECT_FLOAT_EQ(start.second, (0.0625f / 1.0625f) * (0.0625f / 1.0625f));
  EXPECT_FLOAT_EQ(BuildFading(1.0f, 8.0f).revealedHeight, 8.0f);
  // Morph at progress 0.25: the new shape at 2.25, the old one at 1.25.
  EXPECT_FLOAT_EQ(BuildFading(2.25f, 8.0f).second, 0.25f);
  // Progress above 1 is a morph. Of 2.25, the 0.25 past 2 gives the new shape 0.25, and 1.25 gives
  // the old shape 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(BuildFading(1.25f, 8.0f).second, 0.75f);
  // Beyond the morph range, both values clamp to full.
  EXPECT_FLOAT_EQ(BuildFading(3.5f, 8.0f).revealedHeight, 8.0f);
  EXPECT_FLOAT_EQ(BuildFading(3.5f, 8.0f).second, 1.0f);
}

TEST(TurnFacing, ShortWayRound) {
  // Facings wrap at 8, so turning from 7 to 1 goes through 0 (that is, 8): at a quarter it is 7.5,
  // at half it is 0, and at the end it is 1.
  EXPECT_FLOAT_EQ(TurnFacing(7, 1, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(TurnFacing(7, 1, 0.25f), 7.5f);
  EXPECT_FLOAT_EQ(TurnFacing(7, 1, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(TurnFacing(1, 7, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(TurnFacing(2, 4, 0.5f), 3.0f);
  // Equal facings stay put at any fraction.
  EXPECT_FLOAT_EQ(TurnFacing(3, 3, 0.7f), 3.0f);
}

TEST(Fractions, NoDivisionByZero) {
  // Equal key times give fraction 1, not a division by zero. A time before the interval clamps to
  // 0, and (0.5 - 0.25) / 0.5 = 0.5.
  EXPECT_EQ(KeyFraction(0.3f, 0.5f, 0.5f), 1.0f);
  EXPECT_FLOAT_EQ(KeyFraction(0.5f, 0.25f, 0.75f), 0.5f);
  EXPECT_EQ(KeyFraction(0.0f, 0.25f, 0.75f), 0.0f);
  // A zero or negative maximum counts as full health; 10 / 40 = 0.25.
  EXPECT_EQ(HealthFraction(10.0f, 0.0f), 1.0f);
  EXPECT_EQ(HealthFraction(10.0f, -3.0f), 1.0f);
  EXPECT_FLOAT_EQ(HealthFraction(10.0f, 40.0f), 0.25f);
  EXPECT_FLOAT_EQ(ActionProgress(105.0, 100.0, 0, 0), 1.0f);
  // The start is 100 - (8 - 4) = 96, so (102 - 96) / 8 = 0.75. With a zero duration the action
  // counts as done.
  EXPECT_FLOAT_EQ(ActionProgress(102.0, 100.0, 8, 4), 0.75f);  // started at 96
}

TEST(Seeds, SaturatedAndUnsigned) {
  // Truncation clamps to the int32 range, and NaN maps to 0.
  EXPECT_EQ(SaturatedTrunc(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(SaturatedTrunc(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(SaturatedTrunc(std::nan("")), 0);
  // The seed is the truncated value XOR 32769 * n: 7 ^ (32769 * 2) = 7 ^ 65538.
  EXPECT_EQ(InstanceSeed(7.9, 2), 7u ^ 65538u);
  // A huge value saturates to 0x7FFFFFFF, and the product wraps modulo 2^32.
  EXPECT_EQ(InstanceSeed(1e300, 0xFFFFFFFFu), 0x7FFFFFFFu ^ (32769u * 0xFFFFFFFFu));
}

TEST(UnitQueue, ChecksEveryField) {
  // A fact set that queues. Each case below changes one field, so the result shows which check
  // caught it.
  UnitQueueFacts ok{true, 0, 0, 2, 4, true, true};
  EXPECT_EQ(CheckUnitQueue(ok), UnitQueueCheck::Queued);
  struct Case {
    void (*edit)(UnitQueueFacts&);
    UnitQueueCheck want;
  } cases[] = {
      {[](UnitQueueFacts& f) { f.present = false; }, UnitQueueCheck::Absent},
      {[](UnitQueueFacts& f) { f.fog = 61; }, UnitQueueCheck::Fogged},
      {[](UnitQueueFacts& f) { f.event = 62; }, UnitQueueCheck::Gone},
      {[](UnitQueueFacts& f) { f.level = 31; }, UnitQueueCheck::Carried},
      {[](UnitQueueFacts& f) { f.level = 4; }, UnitQueueCheck::BadLevel},
      {[](UnitQueueFacts& f) { f.typeKnown = false; }, UnitQueueCheck::BadType},
      {[](UnitQueueFacts& f) { f.modelKnown = false; }, UnitQueueCheck::NoModel},
  };
  // Each case starts from a fresh copy of ok, so edits never stack.
  for (const Case& c : cases) {
    UnitQueueFacts f = ok;
    c.edit(f);
    EXPECT_EQ(CheckUnitQueue(f), c.want);
  }
  // Fog 60 still queues while 61 is fogged, which pins the boundary.
  UnitQueueFacts fog60 = ok;
  fog60.fog = 60;
  EXPECT_EQ(CheckUnitQueue(fog60), UnitQueueCheck::Queued);
  // Level 30 queues when there are 31 levels, yet level 4 with four levels is rejected and level
  // 31 reads as carried.
  UnitQueueFacts top = ok;
  top.level = 30;
  top.levelCount = 31;
  EXPECT_EQ(CheckUnitQueue(top), UnitQueueCheck::Queued);
}

TEST(DrawBatch, LevelListsStopAtCapacity) {
  auto batch = std::make_unique<DrawBatch>();
  size_t queued = 0;
  // 5000 adds into one level; only the first 4096 succeed.
  for (uint32_t i = 0; i < 5000; ++i) queued += batch->Add(0, {QueueKind::Unit, i}) ? 1 : 0;
  EXPECT_EQ(queued, 4096u);
  EXPECT_EQ(batch->Count(0), 4096u);
  // Level 30 accepts an entry while level 31 rejects it and stays empty.
  EXPECT_TRUE(batch->Add(30, {QueueKind::Unit, 1}));
  EXPECT_FALSE(batch->Add(31, {QueueKind::Unit, 1}));
  EXPECT_EQ(batch->Count(31), 0u);
  // Reset empties every level, not just the ones used.
  batch->ResetDrawBatch();
  for (uint32_t l = 0; l < kQueueLevels; ++l) EXPECT_EQ(batch->Count(l), 0u);
}

TEST(DrawBatch, DenseProjectilesStopAt2048) {
  auto batch = std::make_unique<DrawBatch>();
  // u * D * density = 1e9 copies wanted; every copy is checked against the frame's room.
  size_t wanted = ProjectileCopyCount(1.0f, 1.0f, 1e9f, kProjectileCapacity - batch->ProjectileCount());
  EXPECT_EQ(wanted, kProjectileCapacity);
  size_t added = 0;
  // The first argument cycles 0 to 4, and the loop stops at the first refusal. The total cap
  // therefore holds across levels, not per level.
  for (size_t i = 0; i < 1000000 && batch->AddProjectile(i % 5, ProjectileEntry{{1.0f, 2.0f, 3.0f}}); ++i) ++added;
  EXPECT_EQ(added, kProjectileCapacity);
  // An infinite density, a product past any count, or a NaN fraction each fall back to one copy.
  EXPECT_EQ(ProjectileCopyCount(1.0f, 10.0f, std::numeric_limits<float>::infinity(), 100), 1u);
  EXPECT_EQ(ProjectileCopyCount(1.0f, 1e30f, 1e30f, 100), 1u);
  EXPECT_EQ(ProjectileCopyCount(std::nanf(""), 3.0f, 1.0f, 100), 1u);
  // 0.5 * 4 * 2 = 4, plus 1 gives 5; with no room left the count is 0.
  EXPECT_EQ(ProjectileCopyCount(0.5f, 4.0f, 2.0f, 100), 5u);
  EXPECT_EQ(ProjectileCopyCount(0.5f, 4.0f, 2.0f, 0), 0u);
  // A non-finite position leaves the copy out.
  batch->ResetDrawBatch();
  // A NaN position is refused and nothing is counted.
  EXPECT_FALSE(batch->AddProjectile(0, ProjectileEntry{{std::nanf(""), 0.0f, 0.0f}}));
  EXPECT_EQ(batch->ProjectileCount(), 0u);
}

TEST(DrawBatch, TerrainObjectsAndSortWithNaN) {
  auto batch = std::make_unique<DrawBatch>();
  const float ys[] = {5.0f, 1.0f, 3.0f, 2.0f};
  // Terrain heights 5, 1, 3 and 2 go into level 1 as indices 0 to 3.
  for (uint16_t i = 0; i < 4; ++i) ASSERT_TRUE(batch->AddTerrainObject(1, {ys[i], 0.0f, 1.0f, i}));
  // An infinite height is refused, so only four terrain objects remain.
  EXPECT_FALSE(batch->AddTerrainObject(1, {std::numeric_limits<float>::infinity(), 0.0f, 1.0f, 9}));
  ASSERT_TRUE(batch->Add(1, {QueueKind::Unit, 0}));
  const float nan = std::nanf("");
  // Terrain objects sort by height, and the unit gets a NaN key.
  batch->SortLevel(1, [&](const QueueRef& r) {
    return r.kind == QueueKind::TerrainObject ? batch->TerrainObject(r.index).y : nan;
  });
  std::vector<uint32_t> order;
  for (size_t i = 0; i < batch->Count(1); ++i) order.push_back(batch->At(1, i).index);
  // Ascending heights give indices 1, 3, 2, 0, and the NaN-keyed unit lands last instead of
  // scrambling the order.
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 2, 0, 0}));
  EXPECT_EQ(batch->At(1, 4).kind, QueueKind::Unit);
}

}  // namespace
}  // namespace world

namespace world {
namespace {

// Builds a key from its time, frame, mask and packed values.
render::AnimationKey Key(float time, uint16_t frame, uint32_t mask, std::vector<float> values) {
  render::AnimationKey k;
  k.time = time;
  k.frame = frame;
  k.mask = mask;
  k.values = std::move(values);
  return k;
}

TEST(KeySearch, IntervalsFractionsAndEdges) {
  const std::vector<render::AnimationKey> keys = {Key(0.0f, 0, 0, {}), Key(0.5f, 1, 0, {}), Key(1.0f, 2, 0, {})};
  // 0.25 lies halfway between keys 0 and 1, giving index 0 and fraction 0.5.
  const KeySearch a = FindJitteredKey(keys, 0.25f, 7);
  EXPECT_EQ(a.index, 0u);
  EXPECT_FLOAT_EQ(a.fraction, 0.5f);
  const KeySearch b = FindJitteredKeyAlt(keys, 0.75f);
  EXPECT_EQ(b.index, 1u);
  EXPECT_FLOAT_EQ(b.fraction, 0.5f);
  // Past the last key the index stays on the last key, with fraction 1.
  const KeySearch past = FindJitteredKey(keys, 1.5f, 0);
  EXPECT_EQ(past.index, 2u);
  EXPECT_EQ(past.fraction, 1.0f);
  // A single key or no keys at all both give index 0.
  EXPECT_EQ(FindJitteredKey(std::span<const render::AnimationKey>(keys).first(1), 0.7f, 0).index, 0u);
  EXPECT_EQ(FindJitteredKey({}, 0.7f, 0).index, 0u);
  // Equal key times: fraction 1, not a division by zero.
  const std::vector<render::AnimationKey> same = {Key(0.5f, 0, 0, {}), Key(0.5f, 1, 0, {})};
  EXPECT_EQ(FindJitteredKey(same, 0.5f, 0).fraction, 1.0f);
  // Before the first key the fraction is negative.
  const std::vector<render::AnimationKey> late = {Key(0.5f, 0, 0, {}), Key(1.0f, 1, 0, {})};
  EXPECT_LT(FindJitteredKey(late, 0.25f, 0).fraction, 0.0f);
}

TEST(KeySearch, JitterFollowsTheGenerator) {
  // Key 1 carries amplitude 0.4; the first draw of the Alt generator (state 0) is computed here.
  const std::vector<render::AnimationKey> keys = {Key(0.0f, 0, 0, {}), Key(0.5f, 1, 1, {0.4f}), Key(1.0f, 2, 0, {})};
  // One step of the generator from state 0. Its top bits give (38 - 16384) / 32768 * 0.4, about
  // -0.1995, so key 1 effectively sits near 0.3005.
  const uint32_t state = 0u * 214013u + 2531011u;
  const float jitter = (static_cast<int32_t>((state >> 16) & 0x7FFF) - 0x4000) / 32768.0f * 0.4f;
  // A query 0.01 before and after the shifted time shows that the jitter moves the boundary.
  const KeySearch k = FindJitteredKeyAlt(keys, 0.5f + jitter - 0.01f);
  EXPECT_EQ(k.index, 0u);
  EXPECT_EQ(FindJitteredKeyAlt(keys, 0.5f + jitter + 0.01f).index, 1u);
  // A key that claims a jitter float but stores none has no jitter and reads nothing past its values.
  const std::vector<render::AnimationKey> shortKey = {Key(0.0f, 0, 0, {}), Key(0.5f, 1, 1, {})};
  // With no jitter, 0.49 still lies before key 1.
  EXPECT_EQ(FindJitteredKeyAlt(shortKey, 0.49f).index, 0u);
}

TEST(SampleKeyTrack, ColourRadiiOffsetAndSuccessors) {
  // Key 0: colour (1, 0, 0), radii (4, 6), offset (1, 2, 3); key 1: colour (0, 0, 1), no radii.
  const std::vector<render::AnimationKey> keys = {
      Key(0.0f, 0, (1u << 1) | (1u << 2) | (1u << 9), {1, 0, 0, 4, 6, 1, 2, 3}),
      Key(1.0f, 1, (1u << 1), {0, 0, 1})};
  render::Light light{};
  // At 0.25 the colour lerps from red to blue: 1 - 0.25 = 0.75 red and 0.25 blue, with alpha fixed
  // at 1.
  ASSERT_EQ(SampleKeyTrack(10, 20, 30, keys, 0.25f, light), kLightFilled);
  EXPECT_FLOAT_EQ(light.diffuse[0], 0.75f);
  EXPECT_FLOAT_EQ(light.diffuse[2], 0.25f);
  EXPECT_FLOAT_EQ(light.diffuse[3], 1.0f);
  // The first stored radius goes to secondRadius and the second to radius.
  EXPECT_FLOAT_EQ(light.secondRadius, 4.0f);  // first radius, kept: the successor has none
  EXPECT_FLOAT_EQ(light.radius, 6.0f);
  // Position is the base (10, 20, 30) plus the key's offset (1, 2, 3), with w set to 1.
  EXPECT_FLOAT_EQ(light.position[0], 11.0f);
  EXPECT_FLOAT_EQ(light.position[1], 22.0f);
  EXPECT_FLOAT_EQ(light.position[2], 33.0f);
  EXPECT_FLOAT_EQ(light.position[3], 1.0f);

  // A light key whose successor has no colour keeps its own.
  const std::vector<render::AnimationKey> dark = {Key(0.0f, 0, 1u << 1, {0.5f, 0.6f, 0.7f}), Key(1.0f, 1, 0, {})};
  ASSERT_EQ(SampleKeyTrack(0, 0, 0, dark, 0.5f, light), kLightFilled);
  EXPECT_FLOAT_EQ(light.diffuse[0], 0.5f);
  EXPECT_FLOAT_EQ(light.diffuse[1], 0.6f);
  EXPECT_FLOAT_EQ(light.diffuse[2], 0.7f);
}

TEST(SampleKeyTrack, NothingForMissingBrokenOrEmptyKeys) {
  render::Light light{};
  // An empty track gives no light.
  EXPECT_EQ(SampleKeyTrack(0, 0, 0, {}, 0.5f, light), kNoLight);
  const std::vector<render::AnimationKey> missing = {Key(0.0f, 0xFFFF, 1u << 1, {1, 1, 1})};
  // Frame 0xFFFF gives no light.
  EXPECT_EQ(SampleKeyTrack(0, 0, 0, missing, 0.5f, light), kNoLight);
  const std::vector<render::AnimationKey> bare = {Key(0.0f, 0, 1u << 7, {2.0f})};
  // A key with only mask bit 7 gives no light.
  EXPECT_EQ(SampleKeyTrack(0, 0, 0, bare, 0.5f, light), kNoLight);
  const std::vector<render::AnimationKey> nan = {Key(0.0f, 0, 1u << 2, {std::nanf(""), 1.0f})};
  // A NaN radius gives no light.
  EXPECT_EQ(SampleKeyTrack(0, 0, 0, nan, 0.5f, light), kNoLight);
  const std::vector<render::AnimationKey> shortValues = {Key(0.0f, 0, 1u << 1, {1.0f})};
  // Colour is flagged but only one float is stored, so the colour is left unread: the light is
  // filled, but black.
  ASSERT_EQ(SampleKeyTrack(0, 0, 0, shortValues, 0.5f, light), kLightFilled);  // colour unread: black
  EXPECT_EQ(light.diffuse[0], 0.0f);
}

}  // namespace
}  // namespace world

namespace world {
namespace {

TEST(MoveFraction, KeyIndicesAndEdges) {
  render::AnimationTrack track;
  track.keys.resize(4);
  const float times[] = {0.0f, 0.2f, 0.6f, 0.9f};
  for (size_t i = 0; i < 4; ++i) track.keys[i].time = times[i];
  track.moveStartKey = 1;
  track.moveEndKey = 2;
  // The move runs between key times 0.2 and 0.6, so 0.4 gives 0.5. Times outside the move clamp to
  // 0 and 1.
  EXPECT_FLOAT_EQ(MoveFraction(track, 0.4f), 0.5f);
  EXPECT_EQ(MoveFraction(track, 0.1f), 0.0f);
  EXPECT_EQ(MoveFraction(track, 0.8f), 1.0f);
  track.moveEndKey = 9;  // beyond the list: time 1
  // An end index past the list reads as time 1, so (0.6 - 0.2) / (1 - 0.2) = 0.5.
  EXPECT_FLOAT_EQ(MoveFraction(track, 0.6f), 0.5f);
  track.moveStartKey = 200;  // beyond the list: time 0
  // A start index past the list reads as time 0, so 0.25 / 1 = 0.25.
  EXPECT_FLOAT_EQ(MoveFraction(track, 0.25f), 0.25f);
  track.moveStartKey = 2;
  track.moveEndKey = 2;  // equal times
  // Equal start and end times give 1, not a division by zero.
  EXPECT_EQ(MoveFraction(track, 0.1f), 1.0f);
  // An empty track treats both ends as 0 and 1, so the time is returned as it stands.
  EXPECT_EQ(MoveFraction(render::AnimationTrack{}, 0.3f), 0.3f);
}

TEST(MoveStartOffset, KindsAndDirections) {
  EXPECT_EQ(MoveStartOffset(4, 0), (std::array<int32_t, 2>{0, 1}));
  EXPECT_EQ(MoveStartOffset(5, 3), (std::array<int32_t, 2>{1, 1}));
  EXPECT_EQ(MoveStartOffset(6, 6), (std::array<int32_t, 2>{-2, 0}));
  EXPECT_EQ(MoveStartOffset(7, 7), (std::array<int32_t, 2>{-3, -3}));
  // Kind 1 and direction 8 both yield no offset.
  EXPECT_EQ(MoveStartOffset(1, 2), (std::array<int32_t, 2>{0, 0}));
  EXPECT_EQ(MoveStartOffset(5, 8), (std::array<int32_t, 2>{0, 0}));
}

}  // namespace
}  // namespace world

namespace world {
namespace {

TEST(ProjectileCopies, OneCopyArcAndDensity) {
  auto batch = std::make_unique<DrawBatch>();
  ProjectileFlight f;
  f.start = {0.0f, 2.0f, 0.0f};
  f.end = {0.0f, 2.0f, 8.0f};
  f.u = 0.5f;
  f.flightTime = 2.0f;
  f.arcing = true;
  f.shooter = 77;
  // Start (0, 2, 0) to end (0, 2, 8) at u = 0.5 places the copy at z = 4. Its height matches the
  // arc at elapsed time u * T = 1.
  ASSERT_EQ(QueueProjectileCopies(*batch, 3, f), 1u);
  const ProjectileEntry& top = batch->Projectile(0);
  EXPECT_FLOAT_EQ(top.position[2], 4.0f);
  EXPECT_NEAR(top.position[1], ProjectileHeight(147, 2, 2.0f, 2.0f, 2.0f, 8.0f, 1.0f), 1e-4f);
  EXPECT_GT(top.position[1], 2.0f);
  EXPECT_TRUE(top.hasPitch);
  // On an arc with equal end heights, the midpoint copy is level, so its pitch is 0.
  EXPECT_NEAR(top.pitch, 0.0f, 1e-5f);
  EXPECT_EQ(top.shooter, 77u);
  EXPECT_EQ(batch->Count(3), 1u);

  // Without a flight time: linear height, no pitch.
  f.flightTime = 0.0f;
  f.end[1] = 6.0f;
  ASSERT_EQ(QueueProjectileCopies(*batch, 3, f), 1u);
  EXPECT_FLOAT_EQ(batch->Projectile(1).position[1], 4.0f);
  EXPECT_FALSE(batch->Projectile(1).hasPitch);

  // Density 0.5 over D = 8 at u = 0.5: copies at 0, 0.25 and 0.5.
  batch->ResetDrawBatch();
  f.hasDensity = true;
  f.density = 0.5f;
  // 0.5 * 8 * 0.5 = 2, plus 1 gives 3 copies. They are spaced 1 / density = 2 world units back
  // from the head, at z = 0, 2 and 4.
  ASSERT_EQ(QueueProjectileCopies(*batch, 0, f), 3u);
  EXPECT_FLOAT_EQ(batch->Projectile(0).position[2], 0.0f);
  EXPECT_FLOAT_EQ(batch->Projectile(1).position[2], 2.0f);
  EXPECT_FLOAT_EQ(batch->Projectile(2).position[2], 4.0f);

  // Density 1e9 over D = 1: stops at 2,048 entries; a further shot queues nothing.
  batch->ResetDrawBatch();
  f.end = {0.0f, 2.0f, 1.0f};
  f.u = 1.0f;
  f.density = 1e9f;
  // One shot fills the whole capacity, and the next shot finds no room.
  EXPECT_EQ(QueueProjectileCopies(*batch, 0, f), kProjectileCapacity);
  EXPECT_EQ(QueueProjectileCopies(*batch, 1, f), 0u);
  // D x density past any count: one copy.
  batch->ResetDrawBatch();
  f.end = {0.0f, 2.0f, 1e30f};
  f.density = 1e30f;
  // D * density overflows any count, which falls back to a single copy.
  EXPECT_EQ(QueueProjectileCopies(*batch, 0, f), 1u);
}

}  // namespace
}  // namespace world

namespace world {
namespace {

TEST(UnitFadeValues, ActionCodes) {
  struct Case {
    uint8_t code;
    uint8_t extra;
    bool morph;
    float fade, build, second;
  } cases[] = {
      {63, 0, false, 0.25f, 1.0f, 0.0f}, {60, 0, false, 0.75f, 1.0f, 0.0f}, {7, 3, false, 0.25f, 1.0f, 0.0f},
      {0, 0, false, 1.0f, 0.25f, 0.0f},  {1, 0, false, 1.0f, 1.0f, 0.25f},  {9, 0, true, 1.0f, 2.25f, 0.0f},
      {9, 0, false, 1.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    const UnitFade f = UnitFadeValues(c.code, 0.25f, c.extra, c.morph);
    EXPECT_FLOAT_EQ(f.fade, c.fade);
    EXPECT_FLOAT_EQ(f.build, c.build);
    EXPECT_FLOAT_EQ(f.secondBuild, c.second);
  }
}

TEST(MaterialParameters, Layout) {
  MaterialInputs in;
  in.status = 8 | 4;
  in.flag = 1;
  in.time = 10.0f;
  in.k = 3;
  in.health = 0.5f;
  in.secondBuild = 0.125f;
  in.build = BuildFading(0.0f, 4.0f);
  in.fade = 0.25f;
  in.timeDistance = 7.0f;
  in.fog = 0.3f;
  // Packs the inputs into three four-float slots.
  const RenderParameters r = MaterialParameters(in);
  EXPECT_FLOAT_EQ(r.p1[0], std::fabs(std::sin(2.0f + 3.0f)));
  EXPECT_FLOAT_EQ(r.p1[1], std::fabs(std::cos(2.0f + 3.0f)));
  EXPECT_FLOAT_EQ(r.p1[2], 0.5f);
  EXPECT_FLOAT_EQ(r.p1[3], 0.125f);
  // The revealed height from BuildFading(0, 4) goes into p2[0], 1 - fade = 0.75 into p2[2], and
  // the time distance into p2[3].
  EXPECT_FLOAT_EQ(r.p2[0], 4.0f * 0.0625f / 1.0625f);
  EXPECT_FLOAT_EQ(r.p2[2], 0.75f);
  EXPECT_FLOAT_EQ(r.p2[3], 7.0f);
  EXPECT_FLOAT_EQ(r.p3[0], std::fabs(std::cos(2.5f + 3.0f)));
  EXPECT_FLOAT_EQ(r.p3[1], 0.3f);
  EXPECT_FLOAT_EQ(r.p3[2], -1.0f);
  EXPECT_FLOAT_EQ(r.p3[3], 2.0f);
  // With status and flag both cleared, the three trigonometric slots drop to 0.
  in.status = 0;
  in.flag = 0;
  const RenderParameters off = MaterialParameters(in);
  EXPECT_EQ(off.p1[0], 0.0f);
  EXPECT_EQ(off.p1[1], 0.0f);
  EXPECT_EQ(off.p3[0], 0.0f);
}

}  // namespace
}  // namespace world

namespace world {
namespace {

TEST(BillboardQuad, CornersAndMirroring) {
  // p = (y 3, height 1, x 5), no offset, two cells wide, image 32 high, 64 wide: H = 1.
  const BillboardFrame plain = BillboardStripFrame(2, 10);
  // Mask 10 at facing 2 is frame 1 and stored. The quad spans x = 5 plus or minus 1, giving
  // corners at 6 and 4.
  const BillboardQuad q = BillboardQuadFor({3.0f, 1.0f, 5.0f}, {0, 0, 0}, 2.0f, 32, 64, plain);
  ASSERT_TRUE(q.draw);
  const float qz = (3.0f - 1.0f + 1.0f) / 1.4142135f;
  const float qy = 1.4142135f - qz;
  EXPECT_FLOAT_EQ(q.corners[0][0], 6.0f);
  EXPECT_FLOAT_EQ(q.corners[0][1], qy);
  EXPECT_FLOAT_EQ(q.corners[0][2], qz);
  EXPECT_FLOAT_EQ(q.corners[1][1], qy + 1.0f);
  EXPECT_FLOAT_EQ(q.corners[2][0], 4.0f);
  EXPECT_EQ(q.texcoords[0], (std::array<float, 2>{1.0f, 0.5f}));
  EXPECT_EQ(q.texcoords[2], (std::array<float, 2>{0.0f, 0.0f}));
  // Facing 4 under mask 10 has the same frame but is not stored, so u is flipped: corner 0 reads u
  // = 0 instead of 1.
  const BillboardQuad m = BillboardQuadFor({3.0f, 1.0f, 5.0f}, {0, 0, 0}, 2.0f, 32, 64, BillboardStripFrame(4, 10));
  EXPECT_EQ(m.texcoords[0], (std::array<float, 2>{0.0f, 0.5f}));
  EXPECT_EQ(m.texcoords[3], (std::array<float, 2>{1.0f, 0.5f}));
  // A zero-width image, a zero-height image or a NaN position each give draw = false.
  EXPECT_FALSE(BillboardQuadFor({3.0f, 1.0f, 5.0f}, {0, 0, 0}, 2.0f, 32, 0, plain).draw);
  EXPECT_FALSE(BillboardQuadFor({3.0f, 1.0f, 5.0f}, {0, 0, 0}, 2.0f, 0, 64, plain).draw);
  EXPECT_FALSE(BillboardQuadFor({std::nanf(""), 1.0f, 5.0f}, {0, 0, 0}, 2.0f, 32, 64, plain).draw);
}

}  // namespace
TEST(SampleAnimationKeyLight, OwnFieldsLerpedWithASuccessorThatHasThem) {
  // Like Key, but with the frame defaulting to 0. Mask value 2 marks colour and 4 marks radii.
  auto key = [](float time, uint32_t mask, std::vector<float> values, uint16_t frame = 0) {
    render::AnimationKey k;
    k.time = time;
    k.mask = mask;
    k.values = std::move(values);
    k.frame = frame;
    return k;
  };
  render::Light light{};
  // Successor without a colour: the key's own colour for the whole interval.
  std::vector<render::AnimationKey> keys = {key(0.0f, 2, {1.0f, 0.5f, 0.25f}), key(1.0f, 4, {3.0f, 4.0f})};
  // The successor has no colour, so the key's own (1, 0.5, 0.25) holds at 0.5. Its radius stays 0
  // even though the successor has radii.
  ASSERT_EQ(SampleAnimationKeyLight(keys, 0.5f, 7, light), kLightFilled);
  EXPECT_FLOAT_EQ(light.diffuse[0], 1.0f);
  EXPECT_FLOAT_EQ(light.diffuse[2], 0.25f);
  EXPECT_FLOAT_EQ(light.radius, 0.0f);  // the key itself has no radii
  // Both with radii: lerped; first into the second radius, second into the radius.
  keys = {key(0.0f, 4, {2.0f, 10.0f}), key(1.0f, 4, {4.0f, 20.0f})};
  // Both keys have radii, so at 0.25 they lerp: 2 + 0.25 * 2 = 2.5 and 10 + 0.25 * 10 = 12.5.
  ASSERT_EQ(SampleAnimationKeyLight(keys, 0.25f, 7, light), kLightFilled);
  EXPECT_FLOAT_EQ(light.secondRadius, 2.5f);
  EXPECT_FLOAT_EQ(light.radius, 12.5f);
  // Nothing: no fields, a missing frame, no keys, a non-finite value.
  keys = {key(0.0f, 0, {}), key(1.0f, 2, {1, 1, 1})};
  // A key with no fields gives no light, even though its successor has a colour.
  EXPECT_EQ(SampleAnimationKeyLight(keys, 0.5f, 7, light), kNoLight);
  keys = {key(0.0f, 2, {1, 1, 1}, 0xFFFF)};
  EXPECT_EQ(SampleAnimationKeyLight(keys, 0.5f, 7, light), kNoLight);
  EXPECT_EQ(SampleAnimationKeyLight({}, 0.5f, 7, light), kNoLight);
  keys = {key(0.0f, 2, {std::nanf(""), 1, 1})};
  EXPECT_EQ(SampleAnimationKeyLight(keys, 0.5f, 7, light), kNoLight);
}

}  // namespace world
