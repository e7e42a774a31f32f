// Unit sounds through openal-soft's loopback device: an action sound is placed at the
// drawing's (x, height, y) and starts as far into the sound as the action has run.
#include <gtest/gtest.h>

#include <cmath>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "WorldUpdateItems.h"
#include "session/ClientGame.h"
#include "sound/SoundSystem.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "writers/ObjectClassWriter.h"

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

// A unit of a class file's type sounds the sound that its running action names, as the
// program's own types answer from the file; an action naming no sound, or one the file does
// not hold, is silent.
TEST_F(UnitSound, AClassFilesActionPlaysTheSoundItNames) {
  sound_test::Save(dir / "shot.ogg", sound_test::ToneOgg(44100, {0.5}));
  content::OcsFile file;
  file.models = {{0, "."}};
  file.namedEntries = {{"shot.ogg", 0, 1, content::FloatBits(1.0f)}};
  content::OcsType empty;
  content::OcsType rifleman;
  rifleman.name = "Rifleman";
  rifleman.lastAction = 5;
  // Slot 3 names sound 1, slot 4 no sound, slot 5 a sound past the file's one.
  for (const auto& [slot, soundId] : {std::pair<uint16_t, uint16_t>{3, 1}, {4, 0}, {5, 2}}) {
    content::OcsAction action;
    action.slot = slot;
    action.name = "action " + std::to_string(slot);
    action.value10 = soundId;
    rifleman.actions.push_back(action);
  }
  file.types = {empty, rifleman};
  testing_support::WriteFile(dir / "units.ocs", content::EncodeObjectClassFile(file));
  UnitModelSetOptions options;
  options.uploads = false;
  options.sound = &system;
  std::string error;
  std::unique_ptr<UnitModelSet> set = UnitModelSet::Load(dir / "units.ocs", dir.Path(), 0, options, error);
  ASSERT_TRUE(set) << error;
  ASSERT_EQ(set->SoundCount(), 1);
  const world::ModelSetUnitTypes types(*set);
  world::UnitTable units{32, 32, 2, 1, &types, &player, ScenarioSetupBlock{}};
  units.SetSound(&system, game.get());

  struct Case {
    uint8_t action;
    bool heard;
  };
  for (const Case& c : {Case{3, true}, Case{4, false}, Case{5, false}}) {
    SCOPED_TRACE(static_cast<int>(c.action));
    sim::TimelineRecord v = UnitVersion(5, 1, 0, 16, 16);
    u::action.Write(v, c.action);
    u::ai_service_time.Write(v, 20);
    u::service_timeout.Write(v, 20);
    units.ApplyWorldUpdate(Message().Unit(v).Bytes(), true, 0.0, 100);
    EXPECT_EQ(system.VoiceOnChannel(5) != -1, c.heard);
    const auto [left, right] = ChannelRms(loopback.Render(4096), 0, 4096);
    if (c.heard)
      EXPECT_GT(left + right, 0.1);
    else
      EXPECT_LT(left + right, 0.001);
    system.StopChannel(5);
  }
}

}  // namespace
