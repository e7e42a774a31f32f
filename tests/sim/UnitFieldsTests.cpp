// The bit fields of unit, player-state and global versions: every field round-trips without
// touching any other, values that do not fit saturate, and the objective queue's edges.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "sim/UnitFields.h"

using namespace sim;

namespace {

bool Overlaps(const FieldSpec& a, const FieldSpec& b) { return a.word == b.word && (a.Mask() & b.Mask()) != 0; }

// A version whose words are all a recognisable pattern.
TimelineRecord Patterned(uint32_t seed) {
  TimelineRecord v{};
  uint32_t x = seed;
  for (uint32_t& w : v.words) {
    x = x * 2654435761u + 0x9E3779B9u;
    w = x;
  }
  return v;
}

void CheckRoundTrips(std::span<const FieldSpec> fields) {
  for (const FieldSpec& field : fields) {
    for (const int64_t value : {field.Min(), field.Max(), field.Min() + 1, field.Max() - 1, (field.Min() + field.Max()) / 2,
                                int64_t{0}, int64_t{1}}) {
      if (value < field.Min() || value > field.Max()) continue;
      for (const uint32_t seed : {1u, 2u, 3u}) {
        TimelineRecord v = Patterned(seed);
        const TimelineRecord before = v;
        EXPECT_EQ(field.Write(v, value), value) << field.name;
        EXPECT_EQ(field.Read(v), value) << field.name << " = " << value;
        EXPECT_EQ(v.words[0], before.words[0]) << field.name;  // the stamp is never touched
        EXPECT_EQ(v.words[1], before.words[1]) << field.name;  // nor the link
        for (const FieldSpec& other : fields) {
          if (Overlaps(field, other)) continue;
          EXPECT_EQ(other.Read(v), other.Read(before)) << "writing " << field.name << " changed " << other.name;
        }
        // Bits outside the field in its own word are kept too.
        EXPECT_EQ(v.words[field.word] & ~field.Mask(), before.words[field.word] & ~field.Mask()) << field.name;
      }
    }
  }
}

void CheckSaturation(std::span<const FieldSpec> fields) {
  for (const FieldSpec& field : fields) {
    TimelineRecord v = Patterned(9);
    EXPECT_EQ(field.Write(v, field.Max() + 1), field.Max()) << field.name;
    EXPECT_EQ(field.Read(v), field.Max()) << field.name;
    EXPECT_EQ(field.Write(v, int64_t{1} << 40), field.Max()) << field.name;
    EXPECT_EQ(field.Read(v), field.Max()) << field.name;
    EXPECT_EQ(field.Write(v, field.Min() - 1), field.Min()) << field.name;
    EXPECT_EQ(field.Read(v), field.Min()) << field.name;
    EXPECT_EQ(field.Write(v, -(int64_t{1} << 40)), field.Min()) << field.name;
    EXPECT_EQ(field.Read(v), field.Min()) << field.name;
  }
}

}  // namespace

TEST(UnitFields, EveryUnitFieldRoundTripsAlone) { CheckRoundTrips(unit::kFields); }
TEST(UnitFields, EveryPlayerFieldRoundTripsAlone) { CheckRoundTrips(player::kFields); }
TEST(UnitFields, EveryGlobalFieldRoundTripsAlone) { CheckRoundTrips(global::kFields); }

TEST(UnitFields, ValuesThatDoNotFitSaturate) {
  CheckSaturation(unit::kFields);
  CheckSaturation(player::kFields);
  CheckSaturation(global::kFields);
}

TEST(UnitFields, TablesCoverTheirWordsWithoutUnintendedOverlap) {
  // Only `holder` overlaps other unit fields (it is x and y, and the low bits of z, read
  // together for a carried unit); every other pair of fields is disjoint.
  auto check = [](std::span<const FieldSpec> fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_GE(fields[i].width, 1);
      EXPECT_LE(fields[i].firstBit + fields[i].width, 32) << fields[i].name;
      EXPECT_GE(fields[i].word, 2) << fields[i].name;
      EXPECT_LE(fields[i].word, 15) << fields[i].name;
      for (size_t j = i + 1; j < fields.size(); ++j) {
        if (std::string(fields[i].name) == "holder" || std::string(fields[j].name) == "holder") continue;
        EXPECT_FALSE(Overlaps(fields[i], fields[j])) << fields[i].name << " / " << fields[j].name;
      }
    }
  };
  check(unit::kFields);
  check(player::kFields);
  check(global::kFields);
}

TEST(UnitFields, SignedAndOffsetFieldsKeepTheirRange) {
  TimelineRecord v{};
  player::power.Write(v, -5);
  EXPECT_EQ(player::power.Read(v), -5);
  EXPECT_EQ(player::power.Bits(v), (1u << 22) - 5);
  EXPECT_EQ(player::power.Min(), -(1 << 21));
  EXPECT_EQ(player::power.Max(), (1 << 21) - 1);
  player::power.Write(v, -3'000'000);  // a script's loss beyond the field: the most negative value
  EXPECT_EQ(player::power.Read(v), -(1 << 21));
  player::materials.Write(v, -1);  // unsigned resources never go below 0
  EXPECT_EQ(player::materials.Read(v), 0);

  EXPECT_EQ(global::s10.Min(), -15);
  EXPECT_EQ(global::s10.Max(), 16);
  global::s10.Write(v, -15);
  EXPECT_EQ(global::s10.Bits(v), 0u);
  global::s11.Write(v, 16);
  EXPECT_EQ(global::s11.Bits(v), 31u);
  global::s12.Write(v, 0);
  EXPECT_EQ(global::s12.Bits(v), 15u);
  EXPECT_EQ(global::s12.Read(v), 0);

  unit::ap.Write(v, -1);
  EXPECT_EQ(v.words[5], 0xFFFFFFFFu);
  EXPECT_EQ(unit::ap.Read(v), -1);
}

TEST(UnitFields, ClassMaximaAndPeriodsFromFilesAreClampedNotWrapped) {
  TimelineRecord v{};
  unit::hp.Write(v, 70000);  // a class maximum beyond 16 bits
  EXPECT_EQ(unit::hp.Read(v), 65535);
  unit::armor.Write(v, 9);  // armour is 3 bits
  EXPECT_EQ(unit::armor.Read(v), 7);
  unit::ai_service_time.Write(v, 1024);  // a period one past 10 bits would wrap to 0
  EXPECT_EQ(unit::ai_service_time.Read(v), 1023);
  unit::energy.Write(v, 512);
  EXPECT_EQ(unit::energy.Read(v), 511);
  EXPECT_EQ(unit::action.Read(v), 0);  // neighbours untouched
  EXPECT_EQ(unit::service_timeout.Read(v), 0);
}

TEST(UnitFields, WritingAGlobalSettingKeepsItsPreviousValue) {
  TimelineRecord v{};
  for (uint32_t k = 0; k < global::kSettingCount; ++k) {
    ASSERT_TRUE(global::WriteSetting(v, k, 3));
    ASSERT_TRUE(global::WriteSetting(v, k, 4));
    EXPECT_EQ(global::kSettingCurrent[k].Read(v), 4) << k;
    EXPECT_EQ(global::kSettingPrevious[k].Read(v), 3) << k;
  }
  global::WriteSetting(v, 9, -12);  // S10 holds -15 to 16
  EXPECT_EQ(global::s10.Read(v), -12);
  EXPECT_EQ(global::s10_previous.Read(v), 4);
  const TimelineRecord before = v;
  EXPECT_FALSE(global::WriteSetting(v, 16, 1));
  EXPECT_EQ(v.words, before.words);
}

TEST(ObjectiveQueue, PushPopAndClear) {
  TimelineRecord v{};
  unit::objective.Write(v, 9);
  unit::objparams.Write(v, 1234);
  EXPECT_FALSE(unit::PopObjective(v));  // empty: unchanged
  EXPECT_EQ(unit::objective.Read(v), 9);

  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(unit::PushObjective(v, {.code = 10 + i, .parameter = 0x1000000u + i, .takeParameter = i % 2 == 0}));
  }
  const TimelineRecord full = v;
  EXPECT_FALSE(unit::PushObjective(v, {.code = 1, .parameter = 1}));  // full: unchanged
  EXPECT_EQ(v.words, full.words);
  EXPECT_EQ(unit::QueueLength(v), 5u);

  EXPECT_TRUE(unit::PopObjective(v));  // entry 0 takes its parameter
  EXPECT_EQ(unit::objective.Read(v), 10);
  EXPECT_EQ(unit::objparams.Read(v), 0x1000000);
  EXPECT_EQ(unit::QueueLength(v), 4u);
  EXPECT_EQ(unit::QueueEntry(v, 0).code, 11u);
  EXPECT_EQ(unit::QueueEntry(v, 0).parameter, 0x1000001u);
  EXPECT_FALSE(unit::QueueEntry(v, 0).takeParameter);
  EXPECT_TRUE(unit::QueueEntry(v, 1).takeParameter);
  EXPECT_EQ(unit::QueueEntry(v, 3).code, 14u);

  EXPECT_TRUE(unit::PopObjective(v));  // entry without the flag leaves objparams
  EXPECT_EQ(unit::objective.Read(v), 11);
  EXPECT_EQ(unit::objparams.Read(v), 0x1000000);

  unit::ClearObjectives(v);
  EXPECT_EQ(unit::QueueLength(v), 0u);
  EXPECT_EQ(unit::QueueEntry(v, 0).code, 12u);  // entries stay as they were
  // The script fields sharing the queue words are never touched.
  EXPECT_EQ(unit::script_field1.Read(v), 0);
}

TEST(ObjectiveQueue, AnOverlongStoredLengthCountsAsFull) {
  TimelineRecord v{};
  unit::queue_length.Write(v, 7);
  EXPECT_EQ(unit::QueueLength(v), 5u);
  EXPECT_FALSE(unit::PushObjective(v, {.code = 1}));
  EXPECT_TRUE(unit::PopObjective(v));
  EXPECT_EQ(unit::QueueLength(v), 4u);
}
