// The shipped campaign played to its ends against a real Tidewarden: a profile starts a
// level from the campaign as the campaign page does, the engine runs it as that campaign
// level (fog of war on), the client's game takes the engine's messages into its unit table,
// and the player's orders decide the level. A won level reaches the client as the engine's
// level-end signal with the enemy removed, and the next level is unlocked in the profile.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "DemoOnEngine.h"
#include "EngineHarness.h"
#include "TestSupport.h"
#include "net/MessageClient.h"
#include "session/CampaignFlow.h"
#include "session/ClientGame.h"
#include "session/ProfileManager.h"
#include "sys/Clock.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

const std::string kBin = VORLEN_BIN_FOLDER;
// The levels' orders: 1 Hunt, 2 Stop, 4 Attack.
constexpr uint8_t kHunt = 1, kStop = 2, kAttack = 4;
constexpr uint8_t kCommandBatch = 16;
constexpr uint16_t kLevelEndSetting = 57;
constexpr uint16_t kDefeatSetting = 56;

// The program's outlet as far as a played level needs it: the settings the level's end
// sets, the unit table, and the profile's progress.
struct PlayOutlet : ClientGameOutlet {
  world::UnitTable* table = nullptr;
  ProfileManager* profiles = nullptr;
  std::map<uint16_t, int32_t> settings;
  int completeEnds = 0;
  void SetSettingInt(uint16_t index, int32_t value) override { settings[index] = value; }
  int32_t SettingInt(uint16_t index) override { return settings.count(index) ? settings[index] : 0; }
  void SaveCampaignProgress() override { profiles->SaveCampaignProgress(); }
  void ApplyWorldUpdate(uint8_t, int mode, uint32_t tick, std::span<const uint8_t> data, double clock) override {
    table->ApplyWorldUpdate(data, mode == 1, clock, tick);
    if (mode == 1 && table->CompleteCursor() == 0 && table->EndIndex() > 0) ++completeEnds;
  }
  void EndWorldFrame() override { table->EndFrame(false); }
};

// A command batch of one item: `unit` takes `order`, which names no target.
std::vector<uint8_t> UnitBatch(uint16_t unit, uint8_t order) {
  return {1, 3, static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8), order};
}

// A command batch of one item: `unit` attacks `target`.
std::vector<uint8_t> AttackBatch(uint16_t unit, uint32_t target) {
  std::vector<uint8_t> batch = {1, 2, static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8), kAttack};
  for (int shift = 0; shift < 32; shift += 8) batch.push_back(static_cast<uint8_t>(target >> shift));
  return batch;
}

struct CampaignPlay : ::testing::Test {
  testing_support::TempDir home;
  std::string userFolder = home.Path() + "/Documents/Vorlen";
  ProfileManager profiles{userFolder, kBin};

  void SetUp() override {
    ASSERT_TRUE(profiles.CreateProfile("ann"));
    ASSERT_TRUE(profiles.SelectProfileByName("ann"));
    ASSERT_TRUE(profiles.HasCampaign());
  }
};

// How a played level ended.
struct Outcome {
  bool ended = false;     // the level-end signal or the local player's defeat arrived
  bool levelEnd = false;  // setting 57: the level was won
  bool defeated = false;  // setting 56: red was taken out of the game
  uint16_t defeatMask = 0;
  uint32_t tick = 0;  // the engine's last tick
};

// Plays the profile's current campaign level (`path`) on the real engine at sixty times the
// normal pace: every own unit is ordered to attack the one seen enemy nearest to them all,
// and to hunt on when its target is gone and none is in sight, until one side is gone.
void PlayLevel(ProfileManager& profiles, const std::string& path, Outcome& outcome) {
  DemoOnEngine play;
  engine_harness::EngineLaunch launch;
  launch.scenarioPath = path;
  launch.playerMask = 1;
  launch.campaignIndex = profiles.CurrentCampaign();
  launch.levelIndex = profiles.CurrentLevel();
  launch.profile = "ann";
  ASSERT_NO_FATAL_FAILURE(StartGameOnEngine(play, launch, "DefaultGlobalTimeRate=60\n", true));
  ASSERT_TRUE(play.game->IsCampaign());
  const uint32_t players = play.playerCount;
  ClientGame& game = *play.game;
  std::string error;

  const std::string folder = path.substr(0, path.rfind('/'));
  UnitModelSetOptions options;
  options.uploads = false;
  std::unique_ptr<UnitModelSet> models =
      UnitModelSet::Load(folder + "/" + game.Files().entries[2].name, folder, 0, options, error);
  ASSERT_TRUE(models) << error;
  world::ModelSetUnitTypes types(*models);
  world::UnitTable table(64, 64, 31, players, &types, &game.LocalPlayer(), play.session.Scenario().setup);
  PlayOutlet outlet;
  outlet.table = &table;
  outlet.profiles = &profiles;
  game.SetOutlet(&outlet);
  MessageClient client;
  ASSERT_TRUE(
      client.Connect("127.0.0.1", play.harness.EnginePort(), 0, "ann", &game.Files(), nullptr, 0, play.keys[0]));
  game.SetEngine(&client);
  const auto until = [&](const std::function<bool()>& done, int limitMs, const std::function<void()>& each = {}) {
    const auto liveness = static_cast<uint32_t>(testing_support::LimitMs(limitMs));
    const uint32_t start = sys::MonotonicMs();
    while (!done()) {
      if (sys::MonotonicMs() - start > liveness || game.ConnectionLost()) return false;
      game.Update();
      if (each) each();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  ASSERT_TRUE(until([&] { return outlet.completeEnds > 0; }, 20000)) << play.harness.EngineOutput();
  ASSERT_TRUE(client.Send(37, {}));  // a game played alone starts paused

  // The own units attack an enemy their side sees: one within the units' sight of 12 cells
  // (the table holds unseen enemies too, and an attack at one ends as a stop). An order
  // is given again when the unit no longer carries it out; a unit left stopped with no enemy
  // in sight hunts on, as the enemy's last units may have marched out of sight.
  const uint32_t firstUnit = 2 * players + 2;
  const auto units = [&](uint8_t owner) {
    std::vector<uint16_t> out;
    for (uint32_t s = firstUnit; s < 256; ++s) {
      const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
      if (r.present && r.owner == owner && r.health > 0) out.push_back(static_cast<uint16_t>(s));
    }
    return out;
  };
  const auto distance = [&](uint16_t a, uint16_t b) {
    const world::UnitRecord &p = table.Record(a), &q = table.Record(b);
    const int dx = int{p.x} - int{q.x}, dy = int{p.y} - int{q.y};
    return dx * dx + dy * dy;
  };
  std::map<uint16_t, std::pair<uint16_t, uint32_t>> ordered;  // unit: target, tick ordered
  // An order not yet seen carried out is given again after this many ticks (a second of game
  // time): time enough for it to reach the engine and come back in the world's state.
  constexpr uint32_t kPatienceTicks = 10;
  const auto order = [&] {
    const std::vector<uint16_t> own = units(0), enemies = units(1);
    std::vector<uint16_t> seen;
    for (uint16_t e : enemies)
      for (uint16_t o : own)
        if (distance(e, o) <= 11 * 11) {
          seen.push_back(e);
          break;
        }
    // Patience is counted in the game's ticks, not in wall time: at sixty times the pace a
    // busy machine would otherwise let whole seconds of the fight pass between two orders.
    const uint32_t now = game.lastEngineTick;
    // Fire is focused, as a player leads a fight: every unit attacks the same seen enemy,
    // the one nearest to them all.
    uint16_t focus = 0;
    int64_t focusSum = 0;
    for (uint16_t e : seen) {
      int64_t sum = 0;
      for (uint16_t o : own) sum += distance(o, e);
      if (focus == 0 || sum < focusSum) {
        focus = e;
        focusSum = sum;
      }
    }
    for (uint16_t o : own) {
      const uint16_t nearest = focus;
      auto& [target, when] = ordered[o];
      if (nearest == 0) {
        // No enemy in sight: a unit whose target is gone (it stopped) hunts on towards them.
        if (table.Record(o).orderCode == kStop && now - when >= kPatienceTicks) {
          target = 0;
          when = now;
          ASSERT_TRUE(client.Send(kCommandBatch, UnitBatch(o, kHunt)));
        }
        continue;
      }
      const bool carried = table.Record(o).orderCode == kAttack && table.Record(o).orderTarget == target;
      if (target == nearest && (carried || now - when < kPatienceTicks)) continue;
      target = nearest;
      when = now;
      ASSERT_TRUE(client.Send(kCommandBatch, AttackBatch(o, nearest)));
    }
  };
  const auto decided = [&] {
    return outlet.SettingInt(kLevelEndSetting) != 0 || outlet.SettingInt(kDefeatSetting) != 0;
  };
  outcome.ended = until(decided, 60000, order);
  outcome.levelEnd = outlet.SettingInt(kLevelEndSetting) != 0;
  outcome.defeated = outlet.SettingInt(kDefeatSetting) != 0;
  outcome.defeatMask = game.LocalPlayer().defeatMask;
  outcome.tick = game.lastEngineTick;
  client.Close();
  play.harness.Kill();
}

// The first level of the first campaign, as a new player meets it: won by attack orders, it
// unlocks the next level, which the profile keeps when it is chosen again (as after a
// restart of the program).
TEST_F(CampaignPlay, TheFirstLevelIsWonByAttackOrdersAndUnlocksTheNext) {
  const std::optional<std::string> level = StartCampaignLevel(profiles, 0, 0);
  ASSERT_TRUE(level);
  Outcome outcome;
  ASSERT_NO_FATAL_FAILURE(PlayLevel(profiles, *level, outcome));
  ASSERT_TRUE(outcome.ended) << "the level never ended (tick " << outcome.tick << ")";
  EXPECT_TRUE(outcome.levelEnd);
  EXPECT_FALSE(outcome.defeated);
  EXPECT_EQ(outcome.defeatMask, 1u << 1) << "blue alone is out of the game";
  EXPECT_EQ(profiles.Progress(0), 1);
  EXPECT_EQ(profiles.CurrentLevel(), 1);
  ProfileManager again(userFolder, kBin);
  ASSERT_TRUE(again.SelectProfileByName("ann"));
  EXPECT_EQ(again.Progress(0), 1);
  EXPECT_TRUE(StartCampaignLevel(again, 0, 1));
  EXPECT_FALSE(StartCampaignLevel(again, 0, 2));
}

// Every shipped level can be won: each ends with blue out of the game and red in it.
TEST_F(CampaignPlay, EveryShippedLevelCanBeWon) {
  const CampaignData& campaign = profiles.Campaign();
  ASSERT_FALSE(campaign.campaigns.empty());
  for (size_t c = 0; c < campaign.campaigns.size(); ++c) {
    for (size_t l = 0; l < campaign.campaigns[c].levels.size(); ++l) {
      SCOPED_TRACE(campaign.campaigns[c].levels[l].file);
      profiles.SetCurrent(static_cast<int16_t>(c), static_cast<int16_t>(l));
      const std::optional<std::string> path = profiles.CurrentLevelPath();
      ASSERT_TRUE(path);
      Outcome outcome;
      ASSERT_NO_FATAL_FAILURE(PlayLevel(profiles, *path, outcome));
      ASSERT_TRUE(outcome.ended) << "the level never ended (tick " << outcome.tick << ")";
      EXPECT_TRUE(outcome.levelEnd);
      EXPECT_EQ(outcome.defeatMask, 1u << 1);
    }
  }
}

}  // namespace
