// Unit sounds through openal-soft's loopback device: an action sound is placed at the
// drawing's (x, height, y) and starts as far into the sound as the action has run.
#include <gtest/gtest.h>

#include <cmath>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "WorldUpdateItems.h"
#include "session/ClientGame.h"
#include "sound/SoundSystem.h"
#include "world/UnitTable.h"

namespace {

using world_items::Message;
using world_items::UnitVersion;
namespace u = sim::unit;

// Type 4's action 3 plays sound 1.
struct SoundTypes : world::UnitTypeSource {
  bool Known(uint32_t type) const override { return type == 4; }
  uint16_t SightRadius(uint32_t) const override { return 0; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
  int ActionSound(uint32_t type, uint32_t action) const override { return type == 4 && action == 3 ? 1 : 0; }
};

struct UnitSound : ::testing::Test {
  void SetUp() override {
    sound_test::Loopback made;
    ASSERT_NE(made.device, nullptr);
    ASSERT_EQ(system.Init(made.device, made.attributes.data()), 0);
    loopback = made;
    game = ClientGame::CreateEmptyLevel();
    game->multiplier = 20;  // 10 ticks per second
    game->rate = 1.0f;
    game->speedFactor = 1.0;
    game->paused = false;
    table.SetSound(&system, game.get());
    // The listener at (16, 1, 16) looks along +x: +z (the map's +y) is on its right.
    system.SetListener({16, 1, 16}, {}, {1, 0, 0}, {0, 1, 0});
  }
  void TearDown() override { system.Shutdown(); }

  // An item of unit 5 at cell (x, y) running action 3 with `remaining` of `duration` ticks;
  // `seen` false sends it as the engine sends a unit out of the player's sight, without its
  // details.
  void Play(uint32_t x, uint32_t y, uint32_t remaining, uint32_t duration, bool seen = true, bool complete = true) {
    sim::TimelineRecord v = UnitVersion(5, 4, 0, x, y);
    u::action.Write(v, 3);
    u::ai_service_time.Write(v, remaining);
    u::service_timeout.Write(v, duration);
    const auto bytes = seen ? Message().Unit(v).Bytes() : Message().Short(v).Bytes();
    table.ApplyWorldUpdate(bytes, complete, 0.0, 100);
  }
  static std::pair<double, double> ChannelRms(const std::vector<float>& stereo, size_t from, size_t to) {
    double left = 0, right = 0;
    for (size_t i = from; i < to; ++i) {
      left += static_cast<double>(stereo[2 * i]) * stereo[2 * i];
      right += static_cast<double>(stereo[2 * i + 1]) * stereo[2 * i + 1];
    }
    const double n = static_cast<double>(to - from);
    return {std::sqrt(left / n), std::sqrt(right / n)};
  }

  sound::SoundSystem system;
  sound_test::Loopback loopback;
  std::unique_ptr<ClientGame> game;
  SoundTypes types;
  LocalPlayerState player{1, 0};
  world::UnitTable table{32, 32, 2, 1, &types, &player, ScenarioSetupBlock{}};
  testing_support::TempDir dir;
};

TEST_F(UnitSound, AnActionSoundIsLouderOnTheSideOfTheUnit) {
  sound_test::Save(dir / "tone.ogg", sound_test::ToneOgg(44100, {0.5}));
  ASSERT_EQ(system.LoadSound(1, 0, dir / "tone.ogg", 1.0f, true), 1);
  struct Case {
    uint32_t x, y;
    bool rightLouder;
  };
  for (const Case& c : {Case{20, 26, true}, Case{20, 6, false}}) {
    SCOPED_TRACE(c.y);
    Play(c.x, c.y, 20, 20);
    const auto [left, right] = ChannelRms(loopback.Render(8192), 0, 8192);
    EXPECT_GT(c.rightLouder ? right : left, 2 * (c.rightLouder ? left : right));
    system.StopChannel(5);
  }
}

TEST_F(UnitSound, HalfOfATwentyTickActionStartsOneSecondIn) {
  // 1.5 s of tone: started 1,000 ms in, it ends after half a second.
  sound_test::Save(dir / "long.ogg", sound_test::ToneOgg(66150, {0.5}));
  ASSERT_EQ(system.LoadSound(1, 0, dir / "long.ogg", 1.0f, true), 1);
  Play(16, 16, 10, 20);
  const std::vector<float> out = loopback.Render(44100);
  const auto [l1, r1] = ChannelRms(out, 2000, 20000);
  const auto [l2, r2] = ChannelRms(out, 24000, 44100);
  EXPECT_GT(l1 + r1, 0.1);
  EXPECT_LT(l2 + r2, 0.01);

  // Paused: nothing starts, and a complete update stops the channel.
  game->paused = true;
  Play(16, 16, 20, 20);
  EXPECT_EQ(system.VoiceOnChannel(5), -1);
}

// A unit out of sight is not heard: its action starting gives no sound, and one that goes
// out of sight while its sound plays falls silent, on a complete update or a partial one.
TEST_F(UnitSound, AUnitOutOfSightIsNotHeard) {
  sound_test::Save(dir / "long.ogg", sound_test::ToneOgg(66150, {0.5}));
  ASSERT_EQ(system.LoadSound(1, 0, dir / "long.ogg", 1.0f, true), 1);
  for (const bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    Play(16, 16, 20, 20, false, complete);
    EXPECT_EQ(system.VoiceOnChannel(5), -1);
    const auto [l0, r0] = ChannelRms(loopback.Render(4096), 0, 4096);
    EXPECT_LT(l0 + r0, 0.001);

    Play(16, 16, 20, 20, true, complete);
    EXPECT_NE(system.VoiceOnChannel(5), -1);
    Play(16, 16, 18, 20, false, complete);
    EXPECT_EQ(system.VoiceOnChannel(5), -1);
    const auto [l1, r1] = ChannelRms(loopback.Render(4096), 0, 4096);
    EXPECT_LT(l1 + r1, 0.001);
  }
}

}  // namespace
