// What the loader builds around the first versions: units from the object layout, the
// player count and views, the human-player mask, timeouts, updater placement, progress.
#include <gtest/gtest.h>

#include <array>

#include "LoaderScenario.h"
#include "host/GameUpdaters.h"
#include "TestSupport.h"
#include "sim/UnitFields.h"

using testing_support::TempDir;

namespace {

// The four fill bytes of an untouched pool slot, as in the first-version tests.
constexpr uint32_t F = 0xEFEFEFEFu;

// Writes and loads in one step. A failed write is recorded, but the load still runs, so its error
// message helps explain the failure.
LoadResult WriteAndLoad(const loadertest::LoaderScenario& scenario, TempDir& dir, uint16_t mask = 0x0001,
                        LoaderConfiguration config = {}) {
  EXPECT_TRUE(scenario.Write(dir.Path()));
  return loadertest::Load(dir.Path(), mask, config);
}

}  // namespace

// --- units

TEST(LoaderUnits, LayoutRecordsLandAsUnits) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  content::ColoRecord a = loadertest::Unit(1, 5, 6);  // object 1 + 2P + 1 = 6
  a.rotation = 3;
  a.owner = 1;
  a.hp = 150;      // above the maximum of 100
  a.energy = 40;
  a.status = 0x1FF;
  a.speed = 2;
  a.armor = 7;     // above 3
  a.weapon = 1;
  a.ammo = 30;     // above 20
  a.commander = 2; // object 7
  content::ColoRecord b = loadertest::Unit(2, 9, 9);
  b.cls = 2;       // no footprint, negative maxima: nothing capped
  b.hp = 0xFFFF;
  scenario.layout = {a, b};
  LoadResult result = WriteAndLoad(scenario, dir);
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  // Objects are numbered 1 + 2P + unit number, so units 1 and 2 with two players become objects 6
  // and 7.
  ASSERT_EQ(game.unitObjects, (std::vector<uint32_t>{6, 7}));

  // Values above the class maxima appear capped. For example, the low half of word 6 is 0x0064, hp
  // capped at 100.
  const std::array<uint32_t, 16> expected = {0x30000000, 0,          0x0001007A, 0x10007000, 0x60006005, 0,
                                             0x03FF0064, 0x1FFFFFFF, 0xF7002828, 0x7FFFFFFF, 0x0FEFEFEF, F,
                                             0x0FEFEFEF, 0x0FEFEFEF, 0x0FEFEFEF, F};
  const sim::TimelineRecord& v = game.world->Version(game.world->Head(6));
  for (size_t w = 0; w < 16; ++w) {
    if (w != 1) {
      EXPECT_EQ(v.words[w], expected[w]) << "word " << w << std::hex << " got 0x" << v.words[w];
    }
  }
  EXPECT_EQ(v.Next(), sim::kNoSlot);
  // Class 2's maxima cap nothing, so hp 0xFFFF reads back unchanged.
  EXPECT_EQ(sim::unit::hp.Read(game.world->Version(game.world->Head(7))), 0xFFFF);

  // Units from the layout exist from tick 0, with age origin 0, no arrival tick and no source
  // object.
  for (uint32_t object : {6u, 7u}) {
    EXPECT_EQ(game.world->AgeOrigin(object), 0u);
    EXPECT_EQ(game.world->ArrivalTick(object), sim::kNoTick);
    EXPECT_EQ(game.world->CreationTick(object), 0u);
    EXPECT_EQ(game.world->SourceObject(object), 0u);
  }
  EXPECT_EQ(game.world->UnitNumber(6), 1u);
  EXPECT_EQ(game.world->UnitNumber(7), 2u);
  // The high-water mark is one past the highest object, 7.
  EXPECT_EQ(game.world->HighWaterMark(), 8u);
}

TEST(LoaderUnits, RecordsThatMustNotBePlacedAreDroppedAndTakeNoUnitNumber) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  content::ColoRecord worldObject = loadertest::Unit(0, 1, 1);  // would overwrite the global object
  content::ColoRecord unknownClass = loadertest::Unit(3, 2, 2);
  unknownClass.cls = 1;  // an empty slot
  content::ColoRecord noPlayer = loadertest::Unit(4, 3, 3);
  noPlayer.owner = 2;    // P = 2
  content::ColoRecord aboveMap = loadertest::Unit(5, 4, 4);
  aboveMap.layer = 3;    // three layers
  content::ColoRecord tooHigh = loadertest::Unit(65530, 4, 4);  // object 65,535
  content::ColoRecord first = loadertest::Unit(7, 6, 6);
  content::ColoRecord duplicate = loadertest::Unit(7, 8, 8);
  scenario.layout = {worldObject, unknownClass, noPlayer, aboveMap, tooHigh, first, duplicate};
  LoadResult result = WriteAndLoad(scenario, dir);
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  // Only the first record numbered 7 survives, as object 1 + 2·2 + 7 = 12. The duplicate and the
  // five invalid records are dropped, six in all.
  EXPECT_EQ(game.unitObjects, (std::vector<uint32_t>{12}));
  EXPECT_EQ(game.world->UnitNumber(12), 1u);  // the dropped records took no number before it
  EXPECT_EQ(sim::unit::x.Read(game.world->Version(game.world->Head(12))), 6);
  EXPECT_EQ(game.world->Version(game.world->Head(5)).words[0], 0x40000000u);  // global object intact
  // Objects 8 to 11 would have held unit numbers 3 to 6, and all of those records were dropped.
  for (uint32_t object : {8u, 9u, 10u, 11u}) EXPECT_EQ(game.world->Head(object), sim::kNoSlot) << object;
  EXPECT_EQ(game.world->HighWaterMark(), 13u);
  EXPECT_EQ(game.dropped.size(), 6u);
}

TEST(LoaderUnits, UnitsAboveTheGroundAreRaisedUntilTheyFit) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  // Layer height 1. Ground of about 0.98 under (4..6, 4..6): layer 1 (floor 0) lies below
  // it, layer 2 (floor 1) fits. Ground of 10 under (10..12, 10..12): no layer fits.
  scenario.map.heightScale = 10.0f;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      if (x >= 4 && x <= 6 && y >= 4 && y <= 6) scenario.map.heights[y * 16 + x] = 25;
      if (x >= 10 && x <= 12 && y >= 10 && y <= 12) scenario.map.heights[y * 16 + x] = 255;
    }
  content::ColoRecord raised = loadertest::Unit(1, 4, 4);
  raised.layer = 1;
  content::ColoRecord held = loadertest::Unit(2, 10, 10);
  held.layer = 1;
  content::ColoRecord fits = loadertest::Unit(3, 1, 1);
  fits.layer = 1;
  content::ColoRecord noFootprint = loadertest::Unit(4, 4, 4);
  noFootprint.layer = 1;
  noFootprint.cls = 2;
  scenario.layout = {raised, held, fits, noFootprint};
  ASSERT_TRUE(scenario.Write(dir.Path()));
  LoadResult result = loadertest::Load(dir.Path());
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  const auto layerOf = [&game](uint32_t object) { return sim::unit::z.Read(game.world->Version(game.world->Head(object))); };
  EXPECT_EQ(layerOf(6), 2);  // raised from 1 to 2
  EXPECT_EQ(layerOf(7), 2);  // never beyond the map's highest layer
  EXPECT_EQ(layerOf(8), 1);  // fits where it was placed
  EXPECT_EQ(layerOf(9), 1);  // covers no cell
}

// --- players and views

TEST(LoaderPlayers, PlayerCountIsOneMoreThanTheLastPresentRecord) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  // Record 1 is absent and record 2 is present. The player count becomes 3, one more than the last
  // present index, even with the gap.
  scenario.settings.players[1].present = 0;
  scenario.settings.players[2].present = 1;
  scenario.settings.players[2].viewValue = 77;
  scenario.settings.players[2].energyStart = 10;
  scenario.settings.players[2].energyRate = 0.5f;
  scenario.settings.players[2].energyMaximum = 99;
  scenario.settings.jumpCooldown = 40;
  LoadResult result = WriteAndLoad(scenario, dir, 0x8007);
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  EXPECT_EQ(game.playerCount, 3u);
  EXPECT_EQ(game.world->PlayerCount(), 3u);
  // With P = 3 the global object is 2·3 + 1 = 7, and objects 1 to 6 are the command objects and
  // player states.
  EXPECT_EQ(game.world->GlobalObject(), 7u);
  for (uint32_t object = 1; object <= 7; ++object) EXPECT_NE(game.world->Head(object), sim::kNoSlot) << object;
  ASSERT_EQ(game.views.size(), 3u);
  EXPECT_TRUE(game.views[0].inGame);
  EXPECT_FALSE(game.views[1].inGame);
  EXPECT_TRUE(game.views[2].inGame);
  EXPECT_EQ(game.views[2].player, 2u);
  EXPECT_EQ(game.views[2].viewValue, 77);
  EXPECT_EQ(game.views[2].energyStart, 10.0);
  EXPECT_EQ(game.views[2].energyRate, 0.5);
  EXPECT_EQ(game.views[2].energyMaximum, 99.0);
  // The view's cooldown end is the scenario's jump cooldown, 40.
  EXPECT_EQ(game.views[2].cooldownEnd, 40u);
  // The view values are the game's table that the actions and scripts read.
  const sim::GameTables tables = MakeGameTables(game, GameUpdaterOptions{}, nullptr);
  EXPECT_EQ(tables.viewValues[2], 77);
  EXPECT_EQ(tables.viewValues[1], 0);
  // Player 1 is absent: no join can come for it, so the game does not wait for one.
  EXPECT_EQ(game.humanPlayerMask, 0x0005);
  EXPECT_EQ(game.humanPlayerCount, 2u);
  EXPECT_TRUE(game.networkGame);
}

TEST(LoaderPlayers, HumanMaskKeepsOnlyPlayersOfTheScenario) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  LoadResult result = WriteAndLoad(scenario, dir, 0x7FFF);
  ASSERT_TRUE(result.Loaded()) << result.error;
  // Mask 0x7FFF asks for fifteen players, but only the scenario's two are kept, giving 0x0003.
  EXPECT_EQ(result.game->humanPlayerMask, 0x0003);
  EXPECT_FALSE(result.game->networkGame);
}

// --- timeouts

TEST(LoaderTimeouts, OneHumanPlayerHasNone) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  // Mask 0x0002 leaves one human player, so every timeout value stays zero or unset.
  LoadResult result = WriteAndLoad(scenario, dir, 0x0002);
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  EXPECT_EQ(game.timeouts.accumulationInterval, 0u);
  EXPECT_EQ(game.timeouts.nextAccumulationTick, 0u);
  EXPECT_EQ(game.timeouts.durationMs, 0u);
  EXPECT_EQ(game.timeouts.maximumReserve, 0u);
  EXPECT_EQ(game.timeouts.pausingPlayer, 255);
  for (const ViewStart& view : game.views) EXPECT_EQ(view.timeoutsLeft, -1);
  EXPECT_TRUE(game.configurationWrites.empty());
}

TEST(LoaderTimeouts, SeveralHumanPlayersTakeTheConfiguredTimeouts) {
  TempDir dir;
  loadertest::LoaderScenario scenario;  // clock rate 20
  LoaderConfiguration config;           // 3 initial, delay 60, reserve 3, duration 3
  // Each view starts with 3 timeouts rather than 5, matching the reserve of 3.
  config.PlayerInitialTimeouts = 5;
  LoadResult result = WriteAndLoad(scenario, dir, 0x0003, config);
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  EXPECT_EQ(game.clockRate, 20u);
  // Delay 60 × 60 × clock rate 20 gives 72,000 ticks between grants, and the first grant falls at
  // tick 72,000.
  EXPECT_EQ(game.timeouts.accumulationInterval, 20u * 60u * 60u);
  EXPECT_EQ(game.timeouts.nextAccumulationTick, 20u * 60u * 60u);
  // Duration 3 becomes 180,000 ms, which is 3 × 60,000.
  EXPECT_EQ(game.timeouts.durationMs, 180000u);
  EXPECT_EQ(game.timeouts.maximumReserve, 3u);
  EXPECT_EQ(game.timeouts.inProgress, 0u);
  for (const ViewStart& view : game.views) EXPECT_EQ(view.timeoutsLeft, 3);
  // Values within their limits are not written back to the configuration.
  EXPECT_TRUE(game.configurationWrites.empty());
}

TEST(LoaderTimeouts, TooLongTimeoutsAreShortenedAndWrittenBack) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  LoaderConfiguration config;
  config.TimeoutAccumulationDelay = 0;  // taken as 1
  config.MaxReserveTimeouts = 2;
  config.TimeoutDuration = 1;           // 1 x (90 + 2) > 30: becomes floor(30 / 92) = 0
  LoadResult result = WriteAndLoad(scenario, dir, 0x0003, config);
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  // The delay of 0 counts as 1, giving 20 × 1 × 60 = 1,200 ticks.
  EXPECT_EQ(game.timeouts.accumulationInterval, 20u * 1u * 60u);
  EXPECT_EQ(game.timeouts.durationMs, 0u);
  using Write = std::pair<std::string, int32_t>;
  // Each changed value is written back as a name and its new value, in this order; the reserve of
  // 2 is left alone.
  EXPECT_EQ(game.configurationWrites, (std::vector<Write>{{"TimeoutAccumulationDelay", 1}, {"TimeoutDuration", 0}}));
}

// --- updaters

TEST(LoaderUpdaters, ExtraUpdatersSpreadOverThePeriod) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  scenario.settings.extraUpdaterCount = 4;
  scenario.settings.updaterFactor = 1.25f;
  LoadResult result = WriteAndLoad(scenario, dir);
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  // timelineLength 100 at 10 ticks per second gives a period of 1,000.
  ASSERT_EQ(game.world->Period(), 1000u);
  using Role = UpdaterPlacement::Role;
  ASSERT_EQ(game.updaters.size(), 1u + 4u + 2u);
  const UpdaterPlacement& present = game.updaters[0];
  EXPECT_EQ(present.role, Role::Present);
  EXPECT_EQ(present.tick, 0u);
  EXPECT_EQ(present.runningCount, 1 + 2);  // its own, and each view follows it
  EXPECT_EQ(present.speedFactor, 1.0);
  // Four extras split the 1,000-tick period evenly, 1000 / 4 = 250 apart, starting at 0.
  const uint32_t expectedTicks[] = {0, 250, 500, 750};
  for (uint32_t k = 0; k < 4; ++k) {
    const UpdaterPlacement& extra = game.updaters[1 + k];
    EXPECT_EQ(extra.role, Role::Extra);
    EXPECT_EQ(extra.index, k);
    EXPECT_EQ(extra.tick, expectedTicks[k]);
    EXPECT_EQ(extra.runningCount, 1);
    EXPECT_EQ(extra.speedFactor, 1.25);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    const UpdaterPlacement& player = game.updaters[5 + i];
    EXPECT_EQ(player.role, Role::Player);
    EXPECT_EQ(player.index, i);
    EXPECT_EQ(player.tick, 0u);
    // Player updaters run none of their own; the present updater's count includes them.
    EXPECT_EQ(player.runningCount, 0);
  }
  for (const UpdaterPlacement& u : game.updaters) {
    EXPECT_EQ(u.speed, 0.5);
    EXPECT_TRUE(u.resync);
  }
}

// PlacementTick keeps a tick inside [start, start + period]. A tick outside that range moves a
// window inside the nearer end, and a window wider than the period falls back to the start.
TEST(LoaderUpdaters, PlacementStaysInsideTheTimeline) {
  // start 100, period 1000, window 50
  EXPECT_EQ(PlacementTick(0, 100, 1000, 50), 150u);     // before the start: start + window
  EXPECT_EQ(PlacementTick(100, 100, 1000, 50), 100u);
  EXPECT_EQ(PlacementTick(1100, 100, 1000, 50), 1100u); // the end itself
  EXPECT_EQ(PlacementTick(1101, 100, 1000, 50), 1050u); // beyond it: end - window
  EXPECT_EQ(PlacementTick(5000, 0, 1000, 2000), 0u);    // a window wider than the period
}

// --- progress

TEST(LoaderProgress, WordsInOrder) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  ASSERT_TRUE(scenario.Write(dir.Path()));
  std::vector<uint16_t> words;
  LoadOptions options;
  // The callback records each progress word in the order the loader reports it.
  options.progress = [&words](uint16_t word) { words.push_back(word); };
  LoadResult result = LoadGameFromEntryFile(dir / loadertest::kEntry, options);
  ASSERT_TRUE(result.Loaded()) << result.error;
  // Seven words in strictly rising order, one per loading step.
  EXPECT_EQ(words, (std::vector<uint16_t>{0x3333, 0x4CCC, 0x6666, 0x7FFF, 0x9999, 0xA665, 0xB332}));
}
