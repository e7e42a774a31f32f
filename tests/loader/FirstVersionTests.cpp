// The first versions the loader writes: command objects, player states and the global
// object, word for word. Words the loader does not write keep the pool's fill bytes.
#include <gtest/gtest.h>

#include <array>

#include "LoaderScenario.h"
#include "TestSupport.h"
#include "sim/UnitFields.h"

using testing_support::TempDir;
using Words = std::array<uint32_t, 16>;

namespace {

constexpr uint32_t F = 0xEFEFEFEFu;  // a pool slot's fill bytes
// F is four copies of the pool's fill byte, so this assert ties every expected F word below to the
// pool: if the fill byte changes, the build fails here instead of every word comparison failing at
// run time.
static_assert(sim::RecordPool::kFillByte == 0xEF);

// Returns the sixteen words of the object's head version. When the object has no head, it records
// a failure and returns value-initialised zero words, so the caller still reports word mismatches
// instead of reading through kNoSlot.
Words HeadWords(const LoadedGame& game, uint32_t object) {
  const sim::SlotRef head = game.world->Head(object);
  EXPECT_NE(head, sim::kNoSlot) << "object " << object;
  if (head == sim::kNoSlot) return {};
  return game.world->Version(head).words;
}

// Compares the words one at a time so that each failure names the object and the word and prints
// both values in hex. A single array comparison would only report that the arrays differ.
void ExpectWords(const Words& actual, const Words& expected, uint32_t object) {
  for (size_t w = 0; w < 16; ++w) {
    if (w == 1) continue;  // the link, checked on its own
    EXPECT_EQ(actual[w], expected[w]) << "object " << object << " word " << w << std::hex << " got 0x" << actual[w]
                                      << " expected 0x" << expected[w];
  }
}

}  // namespace

// Objects 1 and 2 are the two players' command objects. The loop index i is shifted into word 3,
// so object 2 (i = 1) expects 0x1000 there and object 1 expects 0.
TEST(LoaderFirstVersions, CommandObjects) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  ASSERT_TRUE(scenario.Write(dir.Path()));
  LoadResult result = loadertest::Load(dir.Path());
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  for (uint32_t i = 0; i < 2; ++i) {
    const Words expected = {0, 0, 0x10040, i << 12, 0, F, 0, F, 0x1000000, 0, 0x0FEFEFEF, F, F, F, F, F};
    ExpectWords(HeadWords(game, i + 1), expected, i + 1);
    // The default scenario's updater factor of 0 adds no repeats, so each command object's head is
    // also its last version.
    EXPECT_EQ(game.world->Next(game.world->Head(i + 1)), sim::kNoSlot);
  }
  EXPECT_EQ(game.world->Head(0), sim::kNoSlot);  // the command object no player writes
}

// Objects 3 and 4 follow the two command objects and hold the states of players 0 and 1, built
// from the scenario's player records.
TEST(LoaderFirstVersions, PlayerStatesFromTheScenarioRecords) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  content::ScnPlayer& a = scenario.settings.players[0];
  a.power = 1000;
  a.resourceFlags = 9;
  a.materials = 2000;
  a.reserveSoldiers = 30;
  a.resourceValueB = 5;
  a.cust3to7 = {3, 4, 5, 6, 7};
  a.allyMask = 0x8003;  // bit 15 is no player
  a.rareMaterials = 40;
  a.cust1 = 0x11111111;
  a.cust2 = 0x22222222;
  // Every field at or beyond its largest value: resources are held at the field's top,
  // masks and flags keep their low bits.
  content::ScnPlayer& b = scenario.settings.players[1];
  b.power = 5000000;
  b.resourceFlags = 0xFFFF;
  b.materials = 1000000;
  b.reserveSoldiers = 10000;
  b.resourceValueB = 0xFFFF;
  b.cust3to7 = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  b.allyMask = 0xFFFF;
  b.rareMaterials = 200000;
  b.cust1 = b.cust2 = 0xFFFFFFFF;
  ASSERT_TRUE(scenario.Write(dir.Path()));
  LoadResult result = loadertest::Load(dir.Path());
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;

  // Several of player 0's values can be traced in the words. cust1 and cust2 land whole in words 6
  // and 7. Materials 2000 is 0x07D0 in the low half of word 3. The custom values 4 to 7 pair up as
  // 16-bit halves of words 8 and 9. The upper half of word 10 keeps the fill bytes.
  const Words first = {0x30000000, 0,          0x00003E89, 0x00F007D0, 0x00030005, 0x00140003, 0x11111111, 0x22222222,
                       0x00050004, 0x00070006, 0xEFEF8000, F,          F,          F,          F,          F};
  // Player 1's oversized values saturate. Word 2 tops out at 0x01FFFFFF and words 3 to 9 are all
  // ones, while word 10 and the untouched words match player 0's.
  const Words second = {0x30000000, 0,          0x01FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                        0xFFFFFFFF, 0xFFFFFFFF, 0xEFEF8000, F,          F,          F,          F,          F};
  ExpectWords(HeadWords(game, 3), first, 3);
  ExpectWords(HeadWords(game, 4), second, 4);
  // Power 5,000,000 does not fit its field, so reading it back gives the field's largest value,
  // 2,097,151, which is 2^21 − 1.
  EXPECT_EQ(sim::player::power.Read(game.world->Version(game.world->Head(4))), 2097151);
  EXPECT_EQ(game.world->Next(game.world->Head(3)), sim::kNoSlot);  // no repeats at factor 0
}

struct WorldCase {
  const char* name;
  std::array<uint8_t, 12> e;
  uint32_t firstValue;
  std::array<int8_t, 3> s;
  Words expected;
};

// gtest calls this to print a parameter, so failure messages and listings show the case's name
// rather than its raw bytes.
void PrintTo(const WorldCase& c, std::ostream* os) { *os << c.name; }

class LoaderWorldObject : public ::testing::TestWithParam<WorldCase> {};

TEST_P(LoaderWorldObject, WordsFromTheSetupBlock) {
  const WorldCase& c = GetParam();
  TempDir dir;
  loadertest::LoaderScenario scenario;
  // Only the case's bytes, first value and first three signed bytes vary between instances. The
  // other three setup values and the remaining eight signed bytes are fixed.
  scenario.settings.setupBytes = c.e;
  scenario.settings.setupValues = {c.firstValue, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC};
  scenario.settings.setupSignedBytes = {c.s[0], c.s[1], c.s[2], 9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(scenario.Write(dir.Path()));
  LoadResult result = loadertest::Load(dir.Path());
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  // With P = 2 players, objects 1 and 2 are command objects and 3 and 4 are player states, so the
  // global object is 2P + 1 = 5.
  ASSERT_EQ(game.world->GlobalObject(), 5u);
  ExpectWords(HeadWords(game, 5), c.expected, 5);
  EXPECT_EQ(game.world->Next(game.world->Head(5)), sim::kNoSlot);
  // The high-water mark is one past the highest object in use, so it must be at least 6 once
  // object 5 exists.
  EXPECT_GE(game.world->HighWaterMark(), 6u);
  // Type 0 exists, so its direction value is set.
  EXPECT_EQ(game.types->Find(0)->directionValue, 255);
}

// The last argument names each instance after its case, for example
// SetupValues/LoaderWorldObject.WordsFromTheSetupBlock/Rotated.
INSTANTIATE_TEST_SUITE_P(
    SetupValues, LoaderWorldObject,
    ::testing::Values(
        WorldCase{"Low_Middle_High",
                  {0, 128, 255, 0, 128, 255, 0, 180, 128, 255, 0, 0xFF},
                  0x1234567F,
                  {-15, 0, 16},
                  {0x40000000, 0, 0x0001007B, 0xFBFEF000, 0x07DE0FC0, 0, 0x07DE0FC0, 0xEFFDE07F, 0xFFFDE07F, 0xC1F783EF, 0,
                   0, 0, 0, F, F}},
        WorldCase{"Rotated",
                  {255, 0, 128, 255, 0, 128, 180, 255, 0, 128, 255, 0x80},
                  0x00000100,
                  {16, -15, 0},
                  {0x40000000, 0, 0x0001007B, 0x781E0000, 0xFBC1FFFF, 0, 0xFBC1FFFF, 0xE7BC1F00, 0x00001F00, 0xFEF07DE0, 0,
                   0, 0, 0, F, F}},
        // Angles above 180 and offsets outside -15..16 stay at the ends of their fields
        // instead of spilling into the neighbouring ones.
        WorldCase{"OutOfRange",
                  {0, 0, 0, 0, 0, 0, 255, 200, 0, 0, 0, 0},
                  0,
                  {17, -16, 127},
                  {0x40000000, 0, 0x0001007B, 0, 0x00000FFF, 0, 0x00000FFF, 0xEFFC1F00, 0x00001F00, 0xC0000000, 0, 0, 0, 0,
                   F, F}}),
    [](const ::testing::TestParamInfo<WorldCase>& info) { return std::string(info.param.name); });

TEST(LoaderFirstVersions, RepeatsFollowPlayerStatesAndTheGlobalObject) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  scenario.settings.updaterFactor = 1.5f;  // period 1,000, window 50: 20 repeats each
  // Unit number 1 with two players becomes object 1 + 2·2 + 1 = 6.
  scenario.layout = {loadertest::Unit(1, 5, 5)};
  ASSERT_TRUE(scenario.Write(dir.Path()));
  LoadResult result = loadertest::Load(dir.Path());
  ASSERT_TRUE(result.Loaded()) << result.error;
  const LoadedGame& game = *result.game;
  EXPECT_EQ(game.updaterFactor, 1.5);
  EXPECT_EQ(game.world->ChainLength(1), 1u);  // command objects get none
  // Objects 3 to 6 are the two player states, the global object and the one unit. A chain length
  // of 21 is the head plus 20 repeats.
  for (uint32_t object : {3u, 4u, 5u, 6u}) EXPECT_EQ(game.world->ChainLength(object), 21u) << object;
  const sim::SlotRef last = game.world->LastVersion(5);
  // The last repeat of the global object falls at tick 1,000, the end of the period.
  EXPECT_EQ(game.world->Version(last).Tick(), 1000u);
  EXPECT_EQ(game.world->Version(last).Kind(), sim::RecordKind::Repeat);
  // The pool's used slots must match exactly the start-up count for 2 players and 1 unit, so a
  // missing or extra version anywhere fails here.
  EXPECT_EQ(game.pool->UsedCount(),
            VersionsNeededAtStart(2, 1, game.world->Period(), game.world->Window(), game.updaterFactor));
}
