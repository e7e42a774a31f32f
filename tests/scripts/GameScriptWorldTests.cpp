// The game's script world over a real updater: query privacy, the extended instruction's
// sub-codes and setters (value, state, cost, version written or not), random draws, error
// visibility, searches and the script hooks.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "GameWorldFixture.h"

namespace scripts_test {
namespace {

using sim::ScriptError;

// The message shown for an error, used to look for it in the texts shown by a run.
std::string ErrorText(ScriptError e) { return std::string(sim::ScriptErrorMessage(static_cast<int32_t>(e))); }

// ---------------------------------------------------------------- class values

// A player number's class value 17 is that player's view value from the scenario (other q
// give 0); the class float of a unit's class and of a class number is the turn time.
TEST(ClassValues, PlayersViewValueAndTheClassTurnTime) {
  GameWorld game;
  // Player 1's view value, which class value 17 of player number 1 must return.
  game.tables.viewValues[1] = 7;
  // The class's turn time, stored as the bit pattern of the float 2.0.
  game.types.Find(0)->value8 = std::bit_cast<uint32_t>(2.0f);
  game.RunUnit(
      "    set 1, r1\n    classvalue r1, 17, r10\n    classvalue r1, 3, r11\n"
      "    classfloat r0, 16, r12\n    typefloat 0, 16, r13\n    typefloat 5, 16, r14\n");
  EXPECT_EQ(game.R().Int(10), 7) << game.Shown();
  EXPECT_EQ(game.R().Int(11), 0);
  EXPECT_EQ(game.R().Float(12), 2.0f);
  EXPECT_EQ(game.R().Float(13), 2.0f);
  EXPECT_EQ(game.R().Float(14), -1.0f);  // no class 5
}

// Queries 55 to 61 read the running unit's profile (its class's profile for its weapon
// slot), whichever unit is asked about.
TEST(ProfileQueries, ReadTheRunningUnitsProfile) {
  GameWorld game;
  TypeProfile rifle;
  rifle.value4 = 0x03;
  rifle.value8 = 14;   // range
  rifle.value9 = 0xFC; // vertical reach, read signed: -4
  rifle.value10 = 2;
  rifle.value11 = 5;
  game.types.profiles = {TypeProfile{}, rifle};
  // Weapon slot 0 of class 0 uses profile 1, the rifle.
  game.types.Find(0)->weaponProfiles = {1, 0, 0, 0};
  game.RunUnit(
      "    set 7, r2\n    query r0, 55, r10\n    query r0, 56, r11\n    query r0, 57, r12\n"
      "    query r0, 58, r13\n    query r0, 59, r14\n    query r0, 60, r15\n    query r0, 61, r16\n");
  EXPECT_EQ(game.R().Int(10), -4) << game.Shown();
  EXPECT_EQ(game.R().Int(11), 16);
  EXPECT_EQ(game.R().Int(12), 14);
  // 196 is the profile's range of 14, squared.
  EXPECT_EQ(game.R().Int(13), 196);
  EXPECT_EQ(game.R().Int(14), 2);
  EXPECT_EQ(game.R().Int(15), 5);
  EXPECT_EQ(game.R().Int(16), 1);
}

// ---------------------------------------------------------------- privacy of queries

struct PrivacyCase {
  const char* name;
  bool global;      // run as the global script (else unit 0, owned by player 0)
  size_t asked;     // which unit is asked about
  int32_t ap;       // expected query 7 (private): the stored 77, or 0
  int32_t energy;   // expected query 26 (private)
};

// Runs one check over every PrivacyCase listed below.
class QueryPrivacy : public ::testing::TestWithParam<PrivacyCase> {};

// Each of the three units is given ap 77 and energy 33 in a writable version. The expected value
// then shows whether the asker may see them.
TEST_P(QueryPrivacy, HidesPrivateValuesOfEnemiesOnly) {
  const PrivacyCase& c = GetParam();
  GameWorld game;
  for (size_t i = 0; i < 3; ++i) {
    sim::TimelineRecord* w = game.updater->MakeWritable(sim::kNoSlot, game.Unit(i));
    sim::unit::ap.Write(*w, 77);
    sim::unit::energy.Write(*w, 33);
  }
  // r30 holds the number of the unit asked about. Queries 7 and 26 are the private ones; query 25
  // is hp, checked as never hidden.
  const std::string source = "set " + std::to_string(game.Unit(c.asked)) +
                             ", r30\nquery r30, 7, r20\nquery r30, 26, r21\nquery r30, 25, r22\n";
  if (c.global) {
    game.RunGlobal(source);
  } else {
    game.RunUnit(source);
  }
  EXPECT_EQ(game.R().Int(20), c.ap) << game.Shown();
  EXPECT_EQ(game.R().Int(21), c.energy);
  EXPECT_EQ(game.R().Int(22), 100) << "hp is never private";
}

// Unit 0 asks about itself, about allied unit 1 and about enemy unit 2, and the global script asks
// about unit 2. Only the enemy case hides both values.
INSTANTIATE_TEST_SUITE_P(
    Owners, QueryPrivacy,
    ::testing::Values(PrivacyCase{"own", false, 0, 77, 33}, PrivacyCase{"allied", false, 1, 77, 33},
                      PrivacyCase{"enemy", false, 2, 0, 0}, PrivacyCase{"global_sees_enemy", true, 2, 77, 33}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueryPrivacyOfPlayers, AUnitScriptMayReadOnlyItsOwner) {
  GameWorld game;
  // Player 0's own materials read; player 1's fail with error 7 (the run ends there).
  game.RunUnit("set 0, r30\nset 1, r31\nquery r30, 131, r20\nset 1, r25\nquery r31, 131, r21\nset 1, r26\n");
  EXPECT_EQ(game.R().Int(20), 0);
  EXPECT_EQ(game.R().Int(25), 1);
  EXPECT_EQ(game.R().Int(26), 0) << "the run ended at the forbidden query";
  // Code 63 of another player is -1, not an error.
  game.RunUnit("set 2, r30\nquery r30, 63, r20\nset 1, r26\n");
  EXPECT_EQ(game.R().Int(20), -1);
  EXPECT_EQ(game.R().Int(26), 1);
  // The global script reads the player of r1 whatever number it names.
  game.RunGlobal("set 2, r1\nset 0, r30\nquery r30, 134, r20\n");
  EXPECT_EQ(game.R().Int(20), 0);
  game.RunGlobal("set 1, r1\nset 0, r30\nquery r30, 134, r20\n");
  EXPECT_EQ(game.R().Int(20), 0b001);
}

// Unit 1 is allied with unit 0's owner, so query 71 gives 1. Unit 2 is not, so query 72 gives 0.
TEST(QueryAlliance, Codes71And72FollowTheAllianceTable) {
  GameWorld game;
  game.RunUnit("set " + std::to_string(game.Unit(1)) + ", r30\nquery r30, 71, r20\nset " +
               std::to_string(game.Unit(2)) + ", r31\nquery r31, 72, r21\n");
  EXPECT_EQ(game.R().Int(20), 1);
  EXPECT_EQ(game.R().Int(21), 0);
}

// Codes 64 to 67 and 70: whether and where the running unit (0, at (1, 5), class range 6,
// height span 2) can act on a unit; 73: whether a unit stands on a blocking tile.
TEST(QueryTargetCells, FollowTheRangesAndTheSight) {
  GameWorld game;
  TypeProfile rifle;
  rifle.value4 = 0x01;  // not only visible units
  rifle.value8 = 14;    // range
  rifle.value9 = 3;     // vertical reach
  game.types.profiles = {TypeProfile{}, rifle};
  game.types.Find(0)->weaponProfiles = {1, 0, 0, 0};
  const std::string near = std::to_string(game.Unit(1)), far = std::to_string(game.Unit(2));
  game.RunUnit("set " + near + ", r30\nset " + far + ", r31\n"
               "query r30, 66, r10\nquery r30, 67, r11\nquery r31, 66, r12\nquery r31, 67, r13\n"
               "query r31, 64, r14\nquery r31, 65, r15\nquery r31, 70, r16\nquery r0, 73, r17\n");
  // Packs x into bits 0-11, y into bits 12-23 and the layer from bit 24. For example, (3, 3, 0)
  // gives 3 | 0x3000 = 0x3003.
  const auto packed = [](int32_t x, int32_t y, int32_t layer) { return x | (y << 12) | (layer << 24); };
  EXPECT_EQ(game.R().Int(10), 1) << "2.8 cells away, within the class's 6" << game.Shown();
  EXPECT_EQ(game.R().Int(11), packed(3, 3, 0));
  EXPECT_EQ(game.R().Int(12), 0) << "7.6 cells away";
  // 0x1FFFFFFF is the answer when no cell is found.
  EXPECT_EQ(game.R().Int(13), 0x1FFFFFFF);
  EXPECT_EQ(game.R().Int(14), 1) << "within the profile's 14";
  EXPECT_EQ(game.R().Int(15), packed(8, 8, 0));
  EXPECT_EQ(game.R().Int(16), packed(8, 8, 0)) << "any distance in sight";
  EXPECT_EQ(game.R().Int(17), 0) << "no tile of the map blocks";

  // A blocking tile (flag 0x40) under unit 0.
  content::MapFileContent file;
  file.width = file.storedWidth = 12;
  file.height = file.storedHeight = 12;
  file.tiles.assign(144, 0);
  file.tiles[5 * 12 + 1] = 1;
  file.heights.assign(144, 0);
  content::TileSetContent tiles;
  // 0xBF has the 0x40 blocking flag clear and 0xFF has it set, so only tile 1 blocks.
  tiles.tiles[0][0] = 0xBF;
  tiles.tiles[1][0] = 0xFF;
  std::string error;
  ASSERT_TRUE(game.map.ReadMapBytes(content::WriteMapFile(file), error)) << error;
  // The model loader finds nothing; the tile set is read without models.
  ASSERT_TRUE(game.map.ReadTileSetBytes(content::WriteTileSet(tiles), [](const std::string&) {
    return std::optional<std::vector<uint8_t>>();
  }, error)) << error;
  game.RunUnit("query r0, 73, r17\n");
  EXPECT_EQ(game.R().Int(17), 1);
  // Unit 1 at (3, 3) stands on tile 0, which does not block.
  game.RunUnit("set " + near + ", r30\nquery r30, 73, r18\n");
  EXPECT_EQ(game.R().Int(18), 0);
}

// ---------------------------------------------------------------- sub-codes

struct SubCodeCase {
  const char* name;
  bool global;
  std::string source;     // ends by writing r20 with the result it checks
  int32_t expected;       // r20
  bool ranOn;             // r29 = 1 was reached after the instruction
  // Compared against the count of versions each unit had before the run.
  int written;            // which unit got a new version: -1 none, else its index
};

class SubCodes : public ::testing::TestWithParam<SubCodeCase> {};

// U0 to U2 and WORLD in a case's source are replaced by real object numbers. A trailing set 1, r29
// shows whether the run got past the instruction, and each unit's version count shows which unit
// was written.
TEST_P(SubCodes, GiveTheirValueStateAndWrites) {
  const SubCodeCase& c = GetParam();
  GameWorld game;
  std::vector<uint32_t> before;
  for (size_t i = 0; i < 3; ++i) before.push_back(game.Versions(game.Unit(i)));
  std::string source = c.source;
  for (size_t i = 0; i < 3; ++i) {
    const std::string key = "U" + std::to_string(i);
    // Searches from the start after each replacement. This ends because the replacement digits
    // contain no U.
    for (size_t at = source.find(key); at != std::string::npos; at = source.find(key)) {
      source.replace(at, key.size(), std::to_string(game.Unit(i)));
    }
  }
  for (size_t at = source.find("WORLD"); at != std::string::npos; at = source.find("WORLD")) {
    source.replace(at, 5, std::to_string(game.GlobalObject()));
  }
  source += "\nset 1, r29\n";
  // Cleared first, so a 1 left by an earlier run cannot pass for a run that stopped.
  game.R().SetInt(29, 0);
  if (c.global) {
    game.RunGlobal(source);
  } else {
    game.RunUnit(source);
  }
  EXPECT_EQ(game.R().Int(20), c.expected) << game.Shown();
  EXPECT_EQ(game.R().Int(29), c.ranOn ? 1 : 0) << game.Shown();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(game.Versions(game.Unit(i)), before[i] + (c.written == static_cast<int>(i) ? 1u : 0u)) << "unit " << i;
  }
}

// A few of the numbers: ext 78 with 99 clamps x to 11, the last column of the 12-wide map.
// Variables run from 0 to 4095, so 4096 and -1 give -1. ext 141 turns 3 seconds into 30 ticks, and
// the tick of the run is 2.
INSTANTIATE_TEST_SUITE_P(
    Table, SubCodes,
    ::testing::Values(
        SubCodeCase{"own_ap_written", false, "ext 72, 5, r20", 1, true, 0},
        SubCodeCase{"own_ap_equal_not_written", false, "ext 72, 0, r20", 1, true, -1},
        SubCodeCase{"own_objective_read_back", false, "ext 76, 9, r21\nquery r0, 11, r20", 9, true, 0},
        SubCodeCase{"clamped_x_never_negative", false, "ext 78, -4, r21\nquery r0, 47, r20", 0, true, -1},
        SubCodeCase{"clamped_x_to_width", false, "ext 78, 99, r21\nquery r0, 47, r20", 11, true, 0},
        SubCodeCase{"allied_other_ap", false, "set U1, r4\nset 7, r20\next 81, 3", 7, true, 1},
        SubCodeCase{"enemy_other_ap_refused", false, "set U2, r4\nset 7, r20\next 81, 3", 7, true, -1},
        SubCodeCase{"world_object_is_no_unit", false, "set WORLD, r4\nset 7, r20\next 81, 3", 7, false, -1},
        SubCodeCase{"global_world_object_is_no_unit", true, "set WORLD, r4\nset 7, r20\next 81, 3", 7, false, -1},
        SubCodeCase{"world_object_equal_value_still_refused", true, "set WORLD, r4\nset 7, r20\next 81, 0", 7, false, -1},
        SubCodeCase{"other_number_too_large", true, "set 65536, r4\nset 7, r20\next 81, 3", 7, false, -1},
        SubCodeCase{"push_ends_the_run", false, "ext 84, 3, r20", 5, false, 0},
        SubCodeCase{"enemy_queue_refused", false, "set U2, r4\next 86, 3, r20", 1, true, -1},
        SubCodeCase{"allied_queue_pushed", false, "set U1, r4\next 86, 3, r20", 5, true, 1},
        SubCodeCase{"variable_last", true, "set 4095, r4\next 298, 12, r21\next 297, 4095, r20", 12, true, -1},
        SubCodeCase{"variable_past_end", true, "ext 297, 4096, r20", -1, true, -1},
        SubCodeCase{"variable_negative", true, "set -1, r4\next 298, 12, r20", -1, true, -1},
        SubCodeCase{"take_over_copies", true, "set U1, r4\next 296, 2, r20", 65536, true, -1},
        SubCodeCase{"take_over_then_query", true, "set U1, r4\next 296, 2, r21\nquery r21, 24, r20", 1, true, -1},
        SubCodeCase{"take_over_past_created", true, "set 60000, r4\next 296, 2, r20", 0, true, -1},
        SubCodeCase{"take_over_player_number", true, "set 1, r4\next 296, 2, r20", 0, true, -1},
        SubCodeCase{"owner_written", true, "set U2, r4\next 320, 1, r21\nset U2, r30\nquery r30, 24, r20", 1, true, 2},
        SubCodeCase{"global_code_from_unit", false, "set 7, r20\next 261, 0, r20", 7, false, -1},
        SubCodeCase{"player_mask", true, "ext 261, 0, r20", 7, true, -1},
        SubCodeCase{"alliance_groups", true, "ext 259, 0, r20", 2, true, -1},
        SubCodeCase{"ally_mask_player_past_count", true, "set 3, r1\nset 9, r20\next 321, 1, r20", 9, true, -1},
        SubCodeCase{"zero_time_rate_refused", true, "set 0.0, r11\next 270, 0, r20", -1, true, -1},
        SubCodeCase{"nan_time_rate_refused", true, "set 0x7FC00000, r11\next 270, 0, r20", -1, true, -1},
        SubCodeCase{"time_rate_taken", true, "set 2.5, r11\next 270, 0, r20", 0, true, -1},
        SubCodeCase{"infinite_speed_refused", true, "set 0x7F800000, r11\next 268, 0, r20", -1, true, -1},
        SubCodeCase{"time_rate_ends_run", true, "ext 269, 0, r21\ncopy r11, r20", 0, false, -1},
        SubCodeCase{"global_value_read", true, "set 2, r4\next 299, 44\next 148, 2, r20", 44, true, -1},
        SubCodeCase{"global_value_bad_index", true, "ext 148, 4, r20", -1, true, -1},
        SubCodeCase{"tick_of_run", false, "ext 139, 0, r20", 2, true, -1},
        SubCodeCase{"map_width", false, "ext 123, 0, r20", 12, true, -1},
        SubCodeCase{"global_own_setter_is_no_unit", true, "ext 72, 5, r20", 1, true, -1},
        SubCodeCase{"push_on_full_queue_ends_too", false,
                    "ext 88, 0, r21\nset 0, r22\nfull: ext 86, 1, r21\nset U0, r4\next 86, 1, r21\nadd r22, 1, r22\n"
                    "lt r22, 5, r23\njnz r23, full\nquery r0, 13, r24\nset 0, r20\next 84, 3, r20", 5, false, 0},
        SubCodeCase{"direction_towards_east", false, "ext 116, 0x5009, r20", 6, true, -1},
        SubCodeCase{"direction_towards_south", false, "ext 116, 0x9001, r20", 0, true, -1},
        SubCodeCase{"layer_above_ground", false, "ext 127, 0x5001, r20", 0x5001, true, -1},
        SubCodeCase{"position_outside_map", false, "ext 129, 0x5020, r20", 0, true, -1},
        SubCodeCase{"seconds_to_ticks", false, "ext 141, 3, r20", 30, true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Debugging is on and unit 0 is focused on a followed updater, so the unit script's permission
// error is shown. The global script's request reaches the host once and ends the run.
TEST(SubCodeHost, EndOfEngineOnlyFromTheGlobalScript) {
  GameWorldOptions debugging;
  debugging.aiDebugging = true;
  GameWorld game(debugging);
  game.tables.focused[0] = game.Unit(0);
  game.tables.followed[0] = game.updater.get();
  game.RunUnit("ext 257, 0\nset 1, r29");
  EXPECT_EQ(game.host.endRequests, 0u);
  EXPECT_EQ(game.R().Int(29), 0);
  EXPECT_NE(game.Texts().find(ErrorText(ScriptError::PermissionDenied)), std::string::npos) << game.Texts();
  game.RunGlobal("ext 257, 0\nset 1, r29");
  EXPECT_EQ(game.host.endRequests, 1u);
  EXPECT_EQ(game.R().Int(29), 0) << "the run ends with the engine";
}

// Each request the global script makes is recorded by the host: one autosave, one log request, a
// view jump, two view rates, one broadcast and the time rate 1.5 taken from r11.
TEST(SubCodeHost, RequestsReachTheHost) {
  GameWorld game;
  game.RunGlobal("ext 337, 0\next 336, 0\nset 1, r1\next 146, 40\next 147, 7\next 147, 2\next 256, 0\n"
                 "set 1.5, r11\next 270, 0, r20");
  EXPECT_EQ(game.host.autosaves, 1u);
  EXPECT_EQ(game.host.logRequests, 1u);
  EXPECT_EQ(game.host.jumps, (std::vector<sim::RecordingScriptHost::ViewJump>{{1, 40}}));
  EXPECT_EQ(game.host.viewRates, (std::vector<std::pair<uint32_t, double>>{{1, 1.0}, {1, 1.0}}));
  EXPECT_EQ(game.host.broadcasts, 1u);
  EXPECT_EQ(game.host.timeRate, 1.5);
}

// ---------------------------------------------------------------- said texts

// A unit's said text reaches its owner's text batch under the unit's number, and only from
// the step that brings the owner's view to its next tick; the global script's goes to player
// r1 under 0. Every run ends with a flush (the owner's, or every player's after the global
// script).
TEST(SaidText, ReachesTheOwnerFromTheViewsNextTickAndPlayerR1FromTheGlobalScript) {
  using Said = sim::RecordingScriptHost::Said;
  GameWorld game;
  const std::string say = "say \"hi \"\nset 5, r5\nsayi r5\nset 0.5, r6\nsayf r6\n";
  // Player 0's batch is flushed after each unit run even when no text reaches it.
  game.RunUnit(say);  // no view follows the updater
  game.tables.followed[0] = game.updater.get();
  game.RunUnit(say);  // the view stands at the run's tick, not the next one
  EXPECT_TRUE(game.host.texts.empty());
  EXPECT_EQ(game.host.flushes[0], 2u);
  EXPECT_EQ(game.host.flushes[1], 0u);

  // Advances at most eight times, until the target tick stands one past the current tick.
  for (int i = 0; i < 8 && game.updater->TargetTick() == game.updater->CurrentTick(); ++i) game.updater->Advance(1);
  ASSERT_EQ(game.updater->TargetTick(), game.updater->CurrentTick() + 1);
  game.RunUnit(say);
  const uint32_t u = game.Unit(0);
  // The texts arrive in the order said, each under the unit's number; the float is shown with six
  // decimals.
  EXPECT_EQ(game.host.texts, (std::vector<Said>{{0, u, "hi "}, {0, u, "5"}, {0, u, "0.500000"}})) << game.Shown();

  game.host.texts.clear();
  // Player 3 does not exist among the three players, so the text said to it is dropped and not
  // recorded.
  game.RunGlobal("set 2, r1\nsay \"two\"\nset 3, r1\nsay \"nobody\"\nset 1, r1\nstarttext \"one\"\n");
  EXPECT_EQ(game.host.texts,
            (std::vector<Said>{{2, 0, "two"}, {1, sim::RecordingScriptHost::kStarted, "one"}})) << game.Shown();
  // Player 0 was flushed after three unit runs and the global run; players 1 and 2 only after the
  // global run.
  EXPECT_EQ(game.host.flushes[0], 4u);
  EXPECT_EQ(game.host.flushes[1], 1u);
  EXPECT_EQ(game.host.flushes[2], 1u);
  EXPECT_EQ(game.host.flushes[3], 0u) << "three players";
}

// The owner's resources take the value -5 and 0x12345, which read back as -5 and 0x2345.
TEST(SubCodeOwner, ResourcesGoToTheOwnersState) {
  GameWorld game;
  game.RunUnit("ext 96, -5, r20\next 98, 0x12345, r21\nset 0, r30\nquery r30, 137, r22\nquery r30, 139, r23");
  EXPECT_EQ(game.R().Int(20), 1);
  EXPECT_EQ(game.R().Int(22), -5);
  EXPECT_EQ(game.R().Int(23), 0x2345);
}

// ---------------------------------------------------------------- random draws

TEST(RandomDraws, FollowTheGoldenSequence) {
  GameWorld game;
  // The game seed is one input of the draw's seed below.
  game.state.randomSeed = 1234;
  game.RunUnit("ext 105, 0, r20\next 105, 0, r21\next 105, 0, r22\next 105, 0, r23");
  // Seed from (x 1, y 5, layer 0), object, tick 2 and game seed 1234.
  uint32_t state = ((5u * 391624983u + 0u * 325891459u + 1u * 312017767u) * 839041956u) -
                   ((1234u + 2u) * 1740738345u) + game.Unit(0) * 2023301686u;
  std::vector<int32_t> golden;
  for (int i = 0; i < 4; ++i) {
    // Each draw steps state * 214013 + 2531011 and keeps bits 16 to 30, so every draw lies in 0 to
    // 32767.
    state = state * 214013u + 2531011u;
    golden.push_back(static_cast<int32_t>((state >> 16) & 32767u));
  }
  EXPECT_EQ((std::vector<int32_t>{game.R().Int(20), game.R().Int(21), game.R().Int(22), game.R().Int(23)}), golden);
  // The same unit at the same tick draws the same numbers in another run.
  game.RunUnit("ext 105, 0, r24");
  EXPECT_EQ(game.R().Int(24), golden[0]);
}

// ---------------------------------------------------------------- error visibility

TEST(ErrorVisibility, UnitErrorsOnlyForTheFocusedUnitWithDebugging) {
  // A unit's error is shown only when debugging is on, the unit is focused and the view follows
  // this updater. The four blocks drop one of these conditions at a time. The global script's
  // errors are shown regardless.
  const std::string bad = "div 1, 0, r20";
  {
    GameWorld game;
    game.tables.focused[0] = game.Unit(0);
    game.tables.followed[0] = game.updater.get();
    game.RunUnit(bad);
    EXPECT_EQ(game.Texts().find(ErrorText(ScriptError::DivideByZero)), std::string::npos) << "debugging off";
  }
  GameWorldOptions debugging;
  debugging.aiDebugging = true;
  {
    GameWorld game(debugging);
    game.tables.followed[0] = game.updater.get();
    game.RunUnit(bad);
    EXPECT_EQ(game.Texts().find(ErrorText(ScriptError::DivideByZero)), std::string::npos) << "not focused";
  }
  {
    GameWorld game(debugging);
    game.tables.focused[0] = game.Unit(0);
    game.RunUnit(bad);
    EXPECT_EQ(game.Texts().find(ErrorText(ScriptError::DivideByZero)), std::string::npos) << "view on another updater";
  }
  {
    GameWorld game(debugging);
    game.tables.focused[0] = game.Unit(0);
    game.tables.followed[0] = game.updater.get();
    game.RunUnit(bad);
    EXPECT_NE(game.Texts().find(ErrorText(ScriptError::DivideByZero)), std::string::npos);
  }
  {
    GameWorld game;
    game.RunGlobal(bad);
    EXPECT_NE(game.Texts().find(ErrorText(ScriptError::DivideByZero)), std::string::npos) << "global: always";
  }
}

// ---------------------------------------------------------------- searches

TEST(Searches, BlockOffsetsMustLieInsideTheScriptAfterTheInstruction) {
  GameWorld game;
  // The fold's blocks point before the instruction: error 1, shown for the global script.
  game.RunGlobal("start: set 0, r3\nfold " + std::to_string(game.Unit(0)) + ", r20, sum, start, done\ndone: set 1, r29");
  EXPECT_EQ(game.R().Int(29), 0);
  EXPECT_NE(game.Texts().find(ErrorText(ScriptError::InvalidInstruction)), std::string::npos);
}

TEST(Searches, AFoldCountsTheVisibleUnitsInRange) {
  GameWorld game;
  const std::string unit = std::to_string(game.Unit(0));
  // From unit 0 at (1, 5), unit 1 at (3, 3) is 2.8 cells away and unit 2 at (8, 8) is 7.6 cells
  // away. A range of 20 in r5 counts both, and a range of 3 counts only unit 1.
  game.RunUnit("set 20, r5\nfold " + unit + ", r20, sum, filter, done\nset 1, r3\nfilter: set 1, r3\ndone:");
  EXPECT_EQ(game.R().Int(20), 2) << game.Shown();
  game.RunUnit("set 3, r5\nfold " + unit + ", r20, sum, filter, done\nset 1, r3\nfilter: set 1, r3\ndone:");
  EXPECT_EQ(game.R().Int(20), 1) << "only the allied unit at (3, 3) is within 3 cells";
}

TEST(Searches, NestedSearchesKeepTheirOwnCandidates) {
  GameWorld game;
  const std::string unit = std::to_string(game.Unit(0));
  // For each outer candidate the value block runs an inner fold; the outer sum still sees
  // both candidates.
  game.RunUnit("set 20, r5\nfold " + unit + ", r20, sum, filter, done\n"
               "fold " + unit + ", r21, sum, f2, d2\nset 1, r3\nf2: set 1, r3\nd2: set 1, r3\n"
               "filter: set 1, r3\ndone:");
  EXPECT_EQ(game.R().Int(20), 2) << game.Shown();
  EXPECT_EQ(game.R().Int(21), 2);
}

// ---------------------------------------------------------------- the hooks

TEST(ScriptHooks, RunTheScriptsAndHandCustomActionsToTheInnerHooks) {
  GameWorld game;
  // The unit script sets its own ap to 41 and calls custom action 2. The global script increments
  // variable 0, so a nonzero variable shows it ran.
  const std::vector<uint8_t> unitScript = Assemble("ext 72, 41, r20\next 2, 0, r21\n");
  const std::vector<uint8_t> globalScript = Assemble("ext 297, 0, r20\nadd r20, 1, r20\nset 0, r4\next 298, r20, r21\n");
  // The stored size excludes the kCodePadding zero bytes appended to the code.
  auto script = [](const std::vector<uint8_t>& code) {
    AIScriptSet::Script s;
    s.size = static_cast<uint32_t>(code.size());
    s.code = code;
    s.code.resize(code.size() + AIScriptSet::kCodePadding, 0);
    return s;
  };
  game.scripts.scripts = {script(unitScript), script(globalScript)};
  game.scripts.typeCount = 1;
  game.scripts.commandTable.assign(AIScriptSet::kObjectives, 0);
  game.tables.scripts = &game.scripts;
  // Advances the target by 40 ticks, then steps until the updater has caught up with it.
  game.updater->Advance(40);
  while (game.updater->CurrentTick() < game.updater->TargetTick()) game.updater->Step();
  EXPECT_EQ(sim::unit::ap.Read(game.Now(game.Unit(0))), 41);
  EXPECT_NE(std::find(game.actions.performed.begin(), game.actions.performed.end(), 2u), game.actions.performed.end());
  EXPECT_GT(game.state.variables[0], 0) << "the global script ran";
}

// A script's custom action call hands the action its value, register 4 (target) and register
// 6 (minimum duration); the destination gets the action's own result, not whether it ran.
TEST(ScriptHooks, CustomActionCallsCarryTheScriptsInputsAndResult) {
  GameWorld game;
  sim::ObjectUpdateContext update;
  update.updater = game.updater.get();
  update.object = game.Unit(0);
  update.version = game.updater->Cursor(game.Unit(0));
  update.tick = game.updater->CurrentTick();
  game.actions.result = 0;
  // r4 carries the target 77, r6 the minimum duration 9, and r21 starts at 5 so the overwrite by
  // the action's result can be seen.
  std::vector<uint8_t> code = Assemble("set 77, r4\nset 9, r6\nset 5, r21\next 2, 12, r21\n");
  code.resize(code.size() + AIScriptSet::kCodePadding, 0);
  // The script's size is the code length without the padding appended above.
  game.scripts.scripts = {{static_cast<uint32_t>(code.size() - AIScriptSet::kCodePadding), code}};
  game.hooks->RunScript(update, 0);
  ASSERT_EQ(game.actions.calls.size(), 1u);
  EXPECT_EQ(game.actions.calls[0].parameter, 12u);
  EXPECT_EQ(game.actions.calls[0].target, 77u);
  EXPECT_EQ(game.actions.calls[0].minimumDuration, 9u);
  EXPECT_EQ(game.R().Int(21), 0) << "the action's result";
  // The update context holds no script call once the run is over.
  EXPECT_EQ(update.scriptCall, nullptr);
}

}  // namespace
}  // namespace scripts_test
