// The packed table of five-bit fields: sizes of the three forms, bounds, and the engine's bytes.
#include <gtest/gtest.h>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "render/FiveBitFieldTable.h"
#include "sim/PlayerTotals.h"

using render::DecodeFiveBitFieldTable;
using render::FiveBitFieldTable;

namespace {

using Fields = std::array<uint8_t, 7>;

// Entry words whose fields are easy to tell apart: f0..f6 = 1, 2, 3, 4, 5, 6, 1.
constexpr uint16_t kW1 = (4 << 10) | (6 << 5) | 5;
constexpr uint16_t kW2 = 0x8000 | (2 << 10) | (3 << 5) | 1;
const Fields kDistinct{1, 2, 3, 4, 5, 6, 1};
const Fields kOld{9, 9, 9, 9, 9, 9, 0};

FiveBitFieldTable Filled() {
  FiveBitFieldTable t;
  t.value = 77;
  for (Fields& e : t.entries) e = kOld;
  return t;
}

TEST(FiveBitFieldTable, ReadsTwoSeventeenOr642BytesForTheThreeForms) {
  struct Case {
    uint8_t count;
    size_t expectedBytes;
  };
  for (const Case& c : {Case{0, 2}, Case{3, 17}, Case{160, 642}}) {
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.U8(5).U8(c.count);
    for (uint32_t k = 0; k < c.count; ++k) {
      if (c.count != 160) w.U8(static_cast<uint8_t>(10 + k));
      w.U16(kW1).U16(kW2);
    }
    w.U8(0xEE);  // the message goes on
    FiveBitFieldTable t = Filled();
    ByteReader r(bytes);
    ASSERT_TRUE(DecodeFiveBitFieldTable(t, r)) << int(c.count);
    EXPECT_EQ(r.Position(), c.expectedBytes) << int(c.count);
    EXPECT_EQ(t.value, 5u);
    for (uint32_t i = 0; i < FiveBitFieldTable::kEntryCount; ++i) {
      const bool named = c.count == 160 || (c.count == 3 && i >= 10 && i < 13);
      ASSERT_EQ(t.entries[i], named ? kDistinct : kOld) << "count " << int(c.count) << " entry " << i;
    }
  }
}

TEST(FiveBitFieldTable, TableThatDoesNotFitChangesNothingAndFailsTheReader) {
  std::vector<uint8_t> bytes{5, 3, 1, 0, 0, 0, 0, 2, 0, 0, 0};  // three entries announced, two short
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    FiveBitFieldTable t = Filled();
    ByteReader r(bytes.data(), cut);
    EXPECT_FALSE(DecodeFiveBitFieldTable(t, r)) << cut;
    EXPECT_TRUE(r.Failed()) << cut;
    EXPECT_EQ(t.value, 77u) << cut;
    for (const Fields& e : t.entries) ASSERT_EQ(e, kOld) << cut;
  }
}

TEST(FiveBitFieldTable, IndexOf160OrMoreSkipsItsFourBytes) {
  std::vector<uint8_t> bytes;
  ByteWriter w(bytes);
  w.U8(1).U8(3);
  w.U8(160).U16(kW1).U16(kW2);
  w.U8(255).U16(kW1).U16(kW2);
  w.U8(159).U16(kW1).U16(kW2);
  FiveBitFieldTable t = Filled();
  ByteReader r(bytes);
  ASSERT_TRUE(DecodeFiveBitFieldTable(t, r));
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(t.entries[159], kDistinct);
  for (uint32_t i = 0; i < 159; ++i) ASSERT_EQ(t.entries[i], kOld) << i;
}

// The engine's activity graph, full and partial, comes out as the fields it encoded. The
// expected fields are worked out by hand from the samples and the maxima.
TEST(FiveBitFieldTable, DecodesTheEnginesGraphBytes) {
  sim::PlayerHistory history;
  history.Init();
  history.samples[3].f = {4, 10, 5, 6, 2, 90, 8, 3};
  std::vector<uint8_t> bytes;
  {
    ByteWriter out(bytes);
    ASSERT_TRUE(sim::AppendGraph(history, 35, out, 1600));
  }
  FiveBitFieldTable t = Filled();
  ByteReader r(bytes);
  ASSERT_TRUE(DecodeFiveBitFieldTable(t, r));
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(t.value, 3u);
  // Maxima: A = 90 / 3 = 30, B = 8, C and D = 10, E = 4.
  EXPECT_EQ(t.entries[3], (Fields{31, 31, 19, 31, 8, 31, 1}));
  EXPECT_EQ(t.entries[4], (Fields{0, 0, 0, 0, 0, 0, 0}));

  history.samples[7].f = {2, 5, 0, 3, 4, 10, 0, 1};
  history.samples[7].changed = 1;
  bytes.clear();
  {
    ByteWriter out(bytes);
    ASSERT_TRUE(sim::AppendGraph(history, 75, out, 1600));
  }
  ByteReader partial(bytes);
  ASSERT_TRUE(DecodeFiveBitFieldTable(t, partial));
  EXPECT_TRUE(partial.AtEnd());
  EXPECT_EQ(t.value, 7u);
  EXPECT_EQ(t.entries[7], (Fields{16, 16, 10, 10, 16, 0, 1}));
  EXPECT_EQ(t.entries[3], (Fields{31, 31, 19, 31, 8, 31, 1})) << "not named, kept";
}

}  // namespace
