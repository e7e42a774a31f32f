// TimelineHash, folded line by line, gives the hash of the whole dump's text on every world.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "SimScenario.h"
#include "sim/TimelineDump.h"

using namespace sim;
using simtest::ScenarioBuilder;

namespace {

// One world to check: its player and unit counts, the rate given to RepeatRate, and whether four
// rounds of changes follow the first check.
struct Case {
  std::string name;
  uint32_t players;
  uint32_t units;
  double repeatRate;
  bool churn;  // random words, spawns, freed objects, a later start
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TimelineHashOfWorlds : public ::testing::TestWithParam<Case> {};

// The folded hash must equal the hash of the full dump text on the built world and again after
// each round.
TEST_P(TimelineHashOfWorlds, EqualsTheHashOfTheDumpText) {
  const Case& c = GetParam();
  ScenarioBuilder builder;
  builder.Players(c.players).Window(9).Period(200).RepeatRate(c.repeatRate).PoolCapacity(c.units * 200 + 20000);
  builder.Player(0, {.power = -7, .materials = 4000000000u});
  // Owners cycle through 0 to players, so with no players every unit belongs to owner 0; creation
  // ticks cycle through 0 to 6.
  for (uint32_t i = 0; i < c.units; ++i) builder.Unit({.owner = i % (c.players + 1), .x = i, .tick = i % 7});
  auto game = builder.Build();
  ASSERT_TRUE(game);
  WorldTimeline& world = game->world;
  EXPECT_EQ(TimelineHash(world), HashText(DumpTimeline(world)));
  if (!c.churn) return;
  std::mt19937 random(c.units);
  for (int round = 0; round < 4; ++round) {
    for (const uint32_t unit : game->units) {
      // Objects freed in earlier rounds have no head and are skipped.
      if (world.Head(unit) == kNoSlot) continue;
      for (SlotRef at = world.Head(unit); at != kNoSlot; at = world.Next(at)) {
        // Any payload; small values and values with every bit set (all digit counts).
        for (int word = 2; word < 16; ++word) {
          const uint32_t r = random();
          // Words 0 and 1 are left alone, so the stamp and the Next links keep every chain
          // walkable while its payload changes.
          world.Version(at).words[word] = r % 3 == 0 ? r % 17 : r % 3 == 1 ? ~r : r;
        }
      }
    }
    // Each churn case has at least 12 units, so units[round + 1] and units[c.units - 1 - round]
    // stay in range for rounds 0 to 3; start then moves to 0, 7, 14 and 21.
    game->Spawn(game->units[round], 20 + round, 2);
    game->AddVersion(game->units[round + 1], 250, RecordKind::Ended);  // beyond the period
    world.FreeObject(game->units[c.units - 1 - round]);
    world.SetStart(round * 7);
    EXPECT_EQ(TimelineHash(world), HashText(DumpTimeline(world))) << "round " << round;
  }
}

// NoUnits never churns, so it returns after the first check.
INSTANTIATE_TEST_SUITE_P(Worlds, TimelineHashOfWorlds,
                         ::testing::Values(Case{"NoUnits", 2, 0, 0.0, false}, Case{"NoPlayers", 0, 12, 0.0, true},
                                           Case{"Repeats", 3, 30, 1.0, true},
                                           Case{"FifteenPlayers", 15, 300, 0.0, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
