// Player totals: the running entries of an updater, the history samples, the graph bytes of
// an update message, and the saved state's sample and file tables.
#include <gtest/gtest.h>

#include <vector>

#include "host/SavedPlayerTable.h"
#include "UpdaterFixture.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "sim/PlayerTotals.h"

using namespace sim;
using updatertest::Game;

namespace {

TEST(SampleIndex, ComputedWideAndBoundariesEveryTenTicksAtPeriod1600) {
  EXPECT_EQ(SampleIndex(0, 1600), 0u);
  EXPECT_EQ(SampleIndex(9, 1600), 0u);
  EXPECT_EQ(SampleIndex(10, 1600), 1u);
  EXPECT_EQ(SampleIndex(1599, 1600), 159u);
  // t x 160 does not fit in 32 bits here.
  EXPECT_EQ(SampleIndex(100000000, 200000000), 80u);
  EXPECT_EQ(SampleIndex(5, 0), 0u);
  int opened = 0;
  for (uint32_t t = 1; t <= 100; ++t) opened += OpensSample(t, 1600) ? 1 : 0;
  EXPECT_EQ(opened, 10);
  EXPECT_TRUE(OpensSample(30, 1600));
  EXPECT_FALSE(OpensSample(31, 1600));
}

TEST(ResourceValue, ZeroResourcesAddZeroAndHugeOnesDoNotOverflow) {
  EXPECT_EQ(ResourceValue(0, 0, 0, 0), 0);
  EXPECT_EQ(ResourceValue(-500, 0, 0, 0), 0);
  EXPECT_EQ(ResourceValue(15, 0, 0, 0), 1);  // 16 - 1 = 15 -> 1.97
  EXPECT_EQ(ResourceValue(15, 0, 0, 1), 2);  // 32 - 1 = 31 -> 2.36
  EXPECT_EQ(ResourceValue(1, 1, 1, 1), 1);   // 16 - 1 = 15
  EXPECT_EQ(ResourceValue(2, 2, 2, 2), 2);   // 81 - 1 = 80 -> 2.99
  // Every field at its largest: the product holds about 70 bits.
  const int32_t top = ResourceValue((1 << 21) - 1, (1 << 19) - 1, (1 << 17) - 1, (1 << 13) - 1);
  EXPECT_GT(top, 180000);
  EXPECT_LT(top, 190000);
}

TEST(MergeSample, RaisesFieldsAndFollowerCount) {
  HistorySample sample;
  sample.changed = 0;
  sample.f = {5, 5, 0, 5, 5, 5, 5, 5};
  HistorySample entry;
  entry.f = {4, 9, 100, 4, 4, 4, 4, 4};
  MergeSample(sample, entry, false);
  EXPECT_EQ(sample.f, (std::array<int32_t, 8>{5, 9, 0, 5, 5, 5, 5, 5}));
  EXPECT_EQ(sample.changed, 1);
  sample.changed = 0;
  MergeSample(sample, entry, true);
  EXPECT_EQ(sample.f[2], 9);
  EXPECT_EQ(sample.changed, 1);
}

// The golden bytes of a graph, worked out by hand.
TEST(AppendGraph, GoldenBytes) {
  PlayerHistory history;
  history.Init();
  history.samples[3].f = {4, 10, 5, 6, 2, 90, 8, 3};
  std::vector<uint8_t> bytes;
  {
    ByteWriter out(bytes);
    ASSERT_TRUE(AppendGraph(history, 35, out, 1600));
  }
  // New maxima (A 30, B 8, C 10, D 6, E 4): all 160 samples, no index bytes.
  ASSERT_EQ(bytes.size(), 2u + 160 * 4);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 160);
  const std::vector<uint8_t> sample3(bytes.begin() + 2 + 3 * 4, bytes.begin() + 2 + 4 * 4);
  EXPECT_EQ(sample3, (std::vector<uint8_t>{0xE8, 0x7F, 0x7F, 0xFE}));
  for (size_t at = 2; at < bytes.size(); ++at) {
    if (at < 2 + 3 * 4 || at >= 2 + 4 * 4) {
      ASSERT_EQ(bytes[at], 0) << at;
    }
  }
  EXPECT_EQ(history.sentMaxima, (std::array<int32_t, 5>{30, 8, 10, 6, 4}));

  // One changed sample under the same maxima: only it, with its index byte.
  history.samples[7].f = {2, 5, 0, 3, 4, 10, 0, 1};
  history.samples[7].changed = 1;
  bytes.clear();
  {
    ByteWriter out(bytes);
    ASSERT_TRUE(AppendGraph(history, 75, out, 1600));
  }
  EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 1, 7, 0x10, 0x28, 0x50, 0xC1}));

  // Nothing changed: the index and a count of 0.
  bytes.clear();
  {
    ByteWriter out(bytes);
    ASSERT_TRUE(AppendGraph(history, 75, out, 1600));
  }
  EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 0}));
}

TEST(AppendGraph, AllZeroPlayerStillSendsZeros) {
  PlayerHistory history;
  history.Init();
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  ASSERT_TRUE(AppendGraph(history, 0, out, 1600));
  ASSERT_EQ(bytes.size(), 2u + 160 * 4);
  for (size_t at = 2; at < bytes.size(); ++at) ASSERT_EQ(bytes[at], 0);
}

TEST(AppendGraph, ValuesAreClampedToFiveBits) {
  PlayerHistory history;
  history.Init();
  // Negative counters and one sample far above the others under stale maxima.
  history.samples[0].f = {-7, -3, 0, -1, -2, -50, -9, 0};
  history.sentMaxima = {1, 1, 1, 1, 1};
  for (HistorySample& s : history.samples) s.changed = 0;
  history.samples[0].changed = 1;
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  ASSERT_TRUE(AppendGraph(history, 0, out, 1600));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0}));
}

TEST(AppendGraph, NoRoomWritesNothingAndKeepsChangedBytes) {
  PlayerHistory history;
  history.Init();
  std::vector<uint8_t> buffer(100);
  ByteWriter out(buffer.data(), buffer.size());
  EXPECT_FALSE(AppendGraph(history, 0, out, 1600));
  EXPECT_EQ(out.Size(), 0u);
  for (const HistorySample& s : history.samples) ASSERT_EQ(s.changed, 1);
  EXPECT_EQ(history.sentMaxima[0], -1);
}

TEST(UpdatePlayerHistory, SamplesAreWrittenAfterTheFirstPartialOne) {
  Game game(simtest::ScenarioBuilder()
                .Players(2)
                .Period(1600)
                .Horizon(800)
                .Window(10)
                .RepeatRate(1.0)
                .Player(0, {.power = 1, .materials = 1, .reserveSoldiers = 1, .rareMaterials = 1})
                .Build());
  Updater& u = game.AddUpdater();
  game.tables.followed[0] = &u;
  game.RunTo(u, 35);
  std::span<PlayerHistory> histories = game.world->world.PlayerHistories();
  // Ticks 0-9 were a partial sample (merged into sample 0 as they went, but never written
  // whole); 10-19 and 20-29 are whole ones: f5 adds 1 a tick for player 0 (fourth root of
  // 15) and 0 for player 1, f7 counts the ticks.
  EXPECT_EQ(histories[0].samples[1].f[7], 10);
  EXPECT_EQ(histories[0].samples[1].f[5], 10);
  EXPECT_EQ(histories[0].samples[2].f[5], 10);
  EXPECT_EQ(histories[1].samples[2].f[5], 0);
  EXPECT_EQ(histories[1].samples[2].f[7], 10);
  EXPECT_EQ(histories[0].samples[0].f[7], 9);
  // The open sample holds the running maxima so far.
  EXPECT_EQ(histories[0].samples[3].f[7], 5);
  EXPECT_TRUE(u.EntriesValid());
}

TEST(PlayerResources, ReadsTheStoredOrderAndRefusesShortInput) {
  HistorySample sample;
  sample.f = {0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<uint8_t> bytes;
  {
    ByteWriter out(bytes);
    PlayerResources::Write(out, sample);
  }
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(bytes[16], 6);  // f6 is stored fifth
  HistorySample read;
  ByteReader in(bytes);
  ASSERT_TRUE(PlayerResources::Read(in, read));
  EXPECT_EQ(read.f, sample.f);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    HistorySample kept;
    kept.f = {9, 9, 9, 9, 9, 9, 9, 9};
    ByteReader shortIn(bytes.data(), cut);
    EXPECT_FALSE(PlayerResources::Read(shortIn, kept));
    EXPECT_EQ(kept.f[0], 9);
  }
}

std::vector<uint8_t> PlayerTableBytes() {
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  out.U32(7);
  const char* names[] = {"map.cmap", "tiles.til", "classes.dat", "layout.colo", "ai.txt", "level.scn"};
  uint32_t check = 1;
  for (const char* name : names) {
    out.Text8(name);
    for (int i = 0; i < 3; ++i) out.U32(check++);
  }
  return bytes;
}

TEST(ReadPlayerTable, ReadsEntriesAndFailsOnEveryCut) {
  const std::vector<uint8_t> bytes = PlayerTableBytes();
  GameFilesDescription description;
  ByteReader in(bytes);
  ASSERT_TRUE(ReadPlayerTable(description, "saves/game.sts", in));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(description.path, "saves/game.sts");
  EXPECT_EQ(description.entries[GameFilesDescription::TileSet].name, "tiles.til");
  EXPECT_EQ(description.entries[GameFilesDescription::ScenarioSettingsFile].check,
            (std::array<uint32_t, 3>{16, 17, 18}));
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    GameFilesDescription kept;
    kept.path = "unchanged";
    ByteReader shortIn(bytes.data(), cut);
    EXPECT_FALSE(ReadPlayerTable(kept, "x", shortIn)) << cut;
    EXPECT_EQ(kept.path, "unchanged");
  }
}

TEST(ReadPlayerTable, LongFileNameIsCut) {
  const std::vector<uint8_t> bytes = PlayerTableBytes();
  GameFilesDescription description;
  ByteReader in(bytes);
  ASSERT_TRUE(ReadPlayerTable(description, std::string(400, 'a'), in));
  EXPECT_EQ(description.path.size(), 255u);
}

}  // namespace
