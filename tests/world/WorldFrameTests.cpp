// The world frame's own values: the time distance, the levels drawn, the streak width and
// when the after-image ends.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "WorldUpdateItems.h"
#include "sim/UnitFields.h"
#include "world/UnitTable.h"
#include "world/WorldFrame.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(WorldFrame, TimeDistance) {
  struct Case {
    uint32_t span, viewed, present;
    float expected;
  } cases[] = {
      {0, 100, 50, 0.0f},                          // no span
      {100, 0x0FFFFFFF, 50, 0.0f},                 // the viewed player has no time
      {100, 150, 100, 0.5f},
      {100, 50, 100, -0.5f},
      {100, 100, 100, 0.0f},
      {100, 400, 100, 1.0f},                       // beyond one span: clamped
      {100, 0, 300, -1.0f},
      {1, 0xFFFFFFFEu, 0, 1.0f},                   // unsigned values, not wrapped negative
      {0xFFFFFFFFu, 0xFFFFFFFEu, 0, 0xFFFFFFFEu / static_cast<float>(0xFFFFFFFFu)},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(world::TimeDistance(c.span, c.viewed, c.present), c.expected)
        << c.span << " " << c.viewed << " " << c.present;
}

TEST(WorldFrame, LevelsDrawn) {
  struct Case {
    uint32_t count;
    float camera, levelHeight;
    bool all;
    uint32_t expected;
  } cases[] = {
      {4, 1.0f, 2.0f, false, 1},     // below the first level's top: level 0 only
      {4, 2.0f, 2.0f, false, 2},
      {4, 5.9f, 2.0f, false, 3},
      {4, 100.0f, 2.0f, false, 4},
      {4, 1.0f, 2.0f, true, 4},      // the all-levels flag
      {4, -3.0f, 2.0f, false, 1},    // under the ground still draws level 0
      {4, kNaN, 2.0f, false, 1},     // a camera height that is not a number: level 0 only
      {4, kInf, 2.0f, false, 1},
      {4, 10.0f, 0.0f, false, 1},    // no level height
      {40, 1e9f, 2.0f, false, 31},   // never past the 31 draw lists
      {40, 0.0f, 2.0f, true, 31},
      {0, 10.0f, 2.0f, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(world::LevelsDrawn(c.count, c.camera, c.levelHeight, c.all), c.expected)
        << c.count << " " << c.camera << " " << c.levelHeight << " " << c.all;
}

TEST(WorldFrame, StreakWidth) {
  EXPECT_EQ(world::ParticleLineWidth(1.0f, 2.9f), 2.0f);
  EXPECT_EQ(world::ParticleLineWidth(2.0f, 2.0f), 3.0f);
  EXPECT_EQ(world::ParticleLineWidth(0.1f, 0.1f), 1.0f);
  EXPECT_EQ(world::ParticleLineWidth(-4.0f, 1.0f), 1.0f);
  EXPECT_EQ(world::ParticleLineWidth(kNaN, 1.0f), 1.0f);
  EXPECT_EQ(world::ParticleLineWidth(kInf, 0.0f), 1.0f);
  EXPECT_EQ(world::ParticleLineWidth(kInf, 1.0f), 1.0f);
}

TEST(WorldFrame, AfterImageEnds) {
  EXPECT_FALSE(world::AfterImageStops(110, 100, 1.0, 1.0));
  EXPECT_FALSE(world::AfterImageStops(110, 110, 1.0, 1.0));
  EXPECT_TRUE(world::AfterImageStops(110, 111, 1.0, 1.0));  // its end lies below the last message
  EXPECT_TRUE(world::AfterImageStops(110, 100, 0.0, 1.0));  // stopped
  EXPECT_TRUE(world::AfterImageStops(110, 100, 1.0, 0.0));
  EXPECT_FALSE(world::AfterImageStops(110, 100, 0.5, 2.0));
}

struct OneType : world::UnitTypeSource {
  bool Known(uint32_t type) const override { return type == 4; }
  uint16_t SightRadius(uint32_t) const override { return 0; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
};

// With shadows on the frame asks the table twice (shadow pass and main pass); the view still
// follows a selected leaving unit with one time-jump command per unit and target tick.
TEST(WorldFrame, ALeavingUnitAskedTwiceAFrameSendsOneJump) {
  namespace u = sim::unit;
  OneType types;
  LocalPlayerState player{1, 0};
  world::UnitTable table{24, 24, 3, 1, &types, &player, ScenarioSetupBlock{}};
  sim::TimelineRecord v = world_items::UnitVersion(5, 4);
  u::action.Write(v, world::kActionLeaving);
  u::ai_service_time.Write(v, 10);
  u::service_timeout.Write(v, 10);
  u::action_target.Write(v, 500);
  table.ApplyWorldUpdate(world_items::Message().Unit(v).Bytes(), false, 0.0, 100);
  player.AddToSelection(5);
  for (double t : {4.0, 6.0, 6.5, 7.0, 8.0}) {
    EXPECT_EQ(world::MarkDrawnUnits(table, t, true, 0.0, 1000.0), 1u) << t;
    EXPECT_EQ(world::MarkDrawnUnits(table, t, true, 0.0, 1000.0), 1u) << t;
  }
  ASSERT_EQ(player.SentCommands().size(), 1u);
  EXPECT_EQ(player.SentCommands()[0].value, 500u);
  // Past its fade it is gone: no longer drawn, no more commands.
  EXPECT_EQ(world::MarkDrawnUnits(table, 10.0, true, 0.0, 1000.0), 0u);
  EXPECT_FALSE(table.Record(5).present);
  EXPECT_EQ(player.SentCommands().size(), 1u);
}

}  // namespace
