// The world frame's own values: the time distance, the levels drawn, the streak width and
// when the after-image ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "WorldUpdateItems.h"
#include "sim/UnitFields.h"
#include "world/UnitTable.h"
#include "session/ParticleField.h"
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

TEST(WorldFrame, SepiaTintByTimeDistance) {
  struct Case {
    std::array<uint8_t, 3> in;
    float amount;
    std::array<uint8_t, 3> expected;
  } cases[] = {
      {{100, 150, 200}, 0.0f, {100, 150, 200}},  // the present: unchanged
      {{100, 100, 100}, 0.5f, {126, 100, 87}},   // toward sepia, then halfway to grey
      {{255, 0, 0}, 1.0f, {54, 54, 54}},         // one span away: its luminance
      {{100, 100, 100}, -1.0f, {0, 98, 148}},    // the other way, clamped to bytes
      {{100, 150, 200}, kNaN, {100, 150, 200}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(world::ApplySepiaTint(c.in, c.amount), c.expected) << c.amount;
}

// The field drifts by its velocity times the elapsed time and wraps: every head stays in
// [0, side) and every streak inside the box, whichever way and however far time moves.
TEST(WorldFrame, ParticleFieldDriftsAndWraps) {
  ParticleField field;
  field.Configure(1.5f, 12.0f, 2.0f);  // height 12, sides 6
  field.SetDensity(1.0f);
  field.SetTint(4.0f, -30.0f, 11.0f);  // drift (0.4, -3, 1.1) per unit of time
  const std::array<float, 3> drift = field.Tint();
  const ParticleField::Point first = field.Points()[0];
  field.Advance(10.0);  // the first time only is kept
  EXPECT_EQ(field.Points()[0].x, first.x);
  field.Advance(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(field.Points()[0].x, first.x);
  field.Advance(10.5);
  const auto near = [](float got, double want, double side) {
    double w = std::fmod(want, side);
    if (w < 0) w += side;
    const double d = std::fabs(got - w);
    return std::min(d, side - d) < 1e-3;
  };
  EXPECT_TRUE(near(field.Points()[0].x, first.x + drift[0] * 0.5, 6.0));
  EXPECT_TRUE(near(field.Points()[0].y, first.y + drift[1] * 0.5, 12.0));
  EXPECT_TRUE(near(field.Points()[0].z, first.z + drift[2] * 0.5, 6.0));
  std::mt19937 random(7);
  std::uniform_real_distribution<double> step(-40.0, 40.0);
  double t = 10.5;
  for (int k = 0; k < 20; ++k) {
    t += step(random);
    field.Advance(t);
    for (size_t i = 0; i < field.Points().size(); i += 97) {
      const ParticleField::Point& p = field.Points()[i];
      ASSERT_TRUE(p.x >= 0.0f && p.x < 6.0f && p.y >= 0.0f && p.y < 12.0f && p.z >= 0.0f && p.z < 6.0f) << i;
      const std::array<float, 3> tail = field.TailOf(i);
      ASSERT_TRUE(tail[0] >= 0.0f && tail[0] <= 6.0f && tail[1] >= 0.0f && tail[1] <= 12.0f && tail[2] >= 0.0f &&
                  tail[2] <= 6.0f)
          << i;
    }
  }
  // A drift that is not finite moves nothing.
  const ParticleField::Point before = field.Points()[5];
  field.SetTint(kInf, 0.0f, 0.0f);
  field.Advance(t + 1.0);
  EXPECT_EQ(field.Points()[5].x, before.x);
}

}  // namespace
