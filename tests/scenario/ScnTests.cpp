// The scenario settings file: writer and reader agree, the byte layout is fixed, and every
// value the loader computes with is checked before use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "SampleContent.h"
#include "TestSupport.h"
#include "host/ScenarioSettings.h"

using testing_support::TempDir;

namespace {

// Compares each writer field with the reader field of the same meaning. The writer's three setup
// arrays map to setup.e, setup.values and setup.s.
void ExpectSame(const content::ScnFile& w, const ScenarioSettings& r) {
  EXPECT_EQ(r.version, w.version);
  EXPECT_EQ(r.headerValue1, w.headerValue1);
  EXPECT_EQ(r.jumpCooldown, w.jumpCooldown);
  EXPECT_EQ(r.ticksPerSecond, w.ticksPerSecond);
  EXPECT_EQ(r.scriptTableSize1, w.scriptTableSize1);
  EXPECT_EQ(r.scriptTableSize2, w.scriptTableSize2);
  EXPECT_EQ(r.extraUpdaterCount, w.extraUpdaterCount);
  EXPECT_EQ(r.updaterFactor, w.updaterFactor);
  EXPECT_EQ(r.timelineLength, w.timelineLength);
  EXPECT_EQ(r.horizon, w.horizon);
  EXPECT_EQ(r.headerValue10, w.headerValue10);
  EXPECT_EQ(r.headerValue11, w.headerValue11);
  EXPECT_EQ(r.newObjectMarkingTime, w.newObjectMarkingTime);
  EXPECT_EQ(r.window, w.window);
  EXPECT_EQ(r.typeTableValue, w.typeTableValue);
  EXPECT_EQ(r.scenarioFileName, w.scenarioFileName);
  EXPECT_EQ(r.globalScriptFileName, w.globalScriptFileName);
  EXPECT_EQ(r.headerValue12, w.headerValue12);
  for (size_t i = 0; i < 15; ++i) {
    // SCOPED_TRACE tags any mismatch inside the loop with the player index.
    SCOPED_TRACE(i);
    const content::ScnPlayer& a = w.players[i];
    const ScenarioPlayerRecord& b = r.players[i];
    EXPECT_EQ(b.present, a.present);
    EXPECT_EQ(b.playerBytes, a.playerBytes);
    EXPECT_EQ(b.label, a.label);
    EXPECT_EQ(b.description, a.description);
    EXPECT_EQ(b.fileName, a.fileName);
    EXPECT_EQ(b.power, a.power);
    EXPECT_EQ(b.materials, a.materials);
    EXPECT_EQ(b.reserveSoldiers, a.reserveSoldiers);
    EXPECT_EQ(b.rareMaterials, a.rareMaterials);
    EXPECT_EQ(b.allyMask, a.allyMask);
    EXPECT_EQ(b.resourceValueB, a.resourceValueB);
    EXPECT_EQ(b.cust1, a.cust1);
    EXPECT_EQ(b.cust2, a.cust2);
    EXPECT_EQ(b.cust3to7, a.cust3to7);
    EXPECT_EQ(b.resourceFlags, a.resourceFlags);
    EXPECT_EQ(b.viewValue, a.viewValue);
    EXPECT_EQ(b.energyStart, a.energyStart);
    EXPECT_EQ(b.energyRate, a.energyRate);
    EXPECT_EQ(b.energyMaximum, a.energyMaximum);
    EXPECT_EQ(b.playerValues, a.playerValues);
  }
  EXPECT_EQ(r.environment, w.environment);
  EXPECT_EQ(r.environmentValue, w.environmentValue);
  EXPECT_EQ(r.flagBytes, w.flagBytes);
  EXPECT_EQ(r.setup.e, w.setupBytes);
  EXPECT_EQ(r.setup.values, w.setupValues);
  EXPECT_EQ(r.setup.s, w.setupSignedBytes);
}

// Little-endian stores into a prebuilt image, least significant byte first.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Gets the bit pattern of a float by memcpy, the form in which the image holds floats.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace

TEST(ScnFile, WriterOutputReadsBackField_ForField) {
  TempDir dir;
  content::ScnFile written = samples::Settings();
  ASSERT_TRUE(content::WriteScnFile(dir / "s.scn", written));
  ScenarioSettings read;
  std::string error;
  ASSERT_TRUE(LoadScenarioSettings(dir / "s.scn", read, error)) << error;
  ExpectSame(written, read);
  EXPECT_EQ(read.PlayerCount(), 3);  // records 0 and 2 present, 1 absent but counted
  // Period 80 × 12.5 = 1000 ticks, horizon 20 × 12.5 = 250, and pool 1000 × 250 = 250000.
  EXPECT_EQ(read.PeriodTicks(), 1000u);
  EXPECT_EQ(read.HorizonTicks(), 250u);
  EXPECT_EQ(read.ClockRate(), 25u);
  EXPECT_EQ(read.PoolCapacity(), 250000u);
}

// Each field at the offset the level editor writes it; the image is built byte by byte.
TEST(ScnFile, GoldenByteLayout) {
  // The version is left at its default and is expected as 1 at offset 5. Every field not set here
  // must encode as zero bytes, since the expected image starts all zero.
  content::ScnFile f;
  f.headerValue1 = 0x01020304;
  f.jumpCooldown = 0x0A0B0C0D;
  f.ticksPerSecond = 20.0f;
  f.scriptTableSize1 = 11;
  f.scriptTableSize2 = 0x77;
  f.extraUpdaterCount = 2;
  f.updaterFactor = 0.5f;
  f.timelineLength = 30;
  f.horizon = 5;
  f.headerValue10 = 0x10;
  f.headerValue11 = 0x11;
  f.newObjectMarkingTime = 0x14;
  f.window = 99;
  f.typeTableValue = 0xABCD;
  f.scenarioFileName = "a.scn";
  f.globalScriptFileName = "g";
  f.headerValue12 = 0x5566;
  f.players[0].present = 1;
  f.players[0].playerBytes = {7, 8, 9};
  f.players[0].label = "L";
  f.players[0].description = "xy";
  f.players[0].fileName = "F";
  f.players[0].power = 0x100;
  f.players[0].materials = 0x200;
  f.players[0].reserveSoldiers = 0x300;
  f.players[0].rareMaterials = 0x400;
  f.players[0].allyMask = 0x0005;
  f.players[0].resourceValueB = 0x0006;
  f.players[0].cust1 = 0x700;
  f.players[0].cust2 = 0x800;
  f.players[0].cust3to7 = {0x31, 0x41, 0x51, 0x61, 0x71};
  f.players[0].resourceFlags = 0x0F;
  f.players[0].viewValue = 0x1234;
  f.players[0].energyStart = 0x900;
  f.players[0].energyRate = 1.5f;
  f.players[0].energyMaximum = 0xA00;
  f.players[0].playerValues = {0xB1, 0xB2, 0xB3};
  f.players[14].present = 1;
  f.environment = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
  f.environmentValue = 0x0102;
  f.flagBytes = {1, 2, 3};
  for (size_t i = 0; i < 12; ++i) f.setupBytes[i] = static_cast<uint8_t>(0xE1 + i);
  f.setupValues = {0xC1, 0xC2, 0xC3, 0xC4};
  for (size_t i = 0; i < 11; ++i) f.setupSignedBytes[i] = static_cast<int8_t>(-1 - static_cast<int>(i));

  // The 5-byte magic is followed by a 32-bit version at 5, 13 header words at 9 to 60, a 16-bit
  // value at 61, two 256-byte names at 63 and 319, a 16-bit value at 575, and the player records
  // from 577.
  const size_t recordBase = 577;
  // A record with an empty description is 386 bytes; record 0's two-character description adds 2.
  const size_t recordZero = 386 + 2;
  // 577 + 388 + 14 × 386 = 6369.
  const size_t tail = recordBase + recordZero + 14 * 386;
  // After the records come five floats (20 bytes), a 16-bit value (2), three flag bytes (3), then
  // 12 setup bytes, four setup words and 11 signed bytes (39).
  std::vector<uint8_t> expected(tail + 20 + 2 + 3 + 39, 0);
  std::memcpy(expected.data(), "CHSCN", 5);
  Put32(expected, 5, 1);
  const uint32_t header[13] = {0x01020304, 0x0A0B0C0D, Bits(20.0f), 11, 0x77, 2, Bits(0.5f), 30, 5, 0x10, 0x11, 0x14, 99};
  for (size_t i = 0; i < 13; ++i) Put32(expected, 9 + 4 * i, header[i]);
  Put16(expected, 61, 0xABCD);
  std::memcpy(&expected[63], "a.scn", 5);
  expected[319] = 'g';
  Put16(expected, 575, 0x5566);
  size_t p = recordBase;
  expected[p] = 1;
  expected[p + 1] = 7;
  expected[p + 2] = 8;
  expected[p + 3] = 9;
  expected[p + 4] = 'L';
  // A record holds a present byte, three player bytes, a 64-byte label at +4, the description
  // length at +68 and the description bytes from +70.
  Put16(expected, p + 68, 2);
  expected[p + 70] = 'x';
  expected[p + 71] = 'y';
  p += 2;  // the rest of record 0 moves by the description's length
  // A 256-byte file name starts at +70 after the shift, and the numeric fields run from +326 to
  // the record's end at +386.
  expected[p + 70] = 'F';
  Put32(expected, p + 326, 0x100);
  Put32(expected, p + 330, 0x200);
  Put32(expected, p + 334, 0x300);
  Put32(expected, p + 338, 0x400);
  Put16(expected, p + 342, 5);
  Put16(expected, p + 344, 6);
  Put32(expected, p + 346, 0x700);
  Put32(expected, p + 350, 0x800);
  for (size_t i = 0; i < 5; ++i) Put16(expected, p + 354 + 2 * i, static_cast<uint16_t>(0x31 + 0x10 * i));
  Put16(expected, p + 364, 0x0F);
  Put16(expected, p + 366, 0x1234);
  Put32(expected, p + 368, 0x900);
  Put32(expected, p + 372, Bits(1.5f));
  Put32(expected, p + 376, 0xA00);
  Put16(expected, p + 380, 0xB1);
  Put16(expected, p + 382, 0xB2);
  Put16(expected, p + 384, 0xB3);
  // Records 1 to 13 take 386 bytes each, so record 14 starts 13 such records after record 0 ends.
  expected[recordBase + recordZero + 13 * 386] = 1;  // record 14 present
  const float env[5] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
  for (size_t i = 0; i < 5; ++i) Put32(expected, tail + 4 * i, Bits(env[i]));
  Put16(expected, tail + 20, 0x0102);
  expected[tail + 22] = 1;
  expected[tail + 23] = 2;
  expected[tail + 24] = 3;
  for (size_t i = 0; i < 12; ++i) expected[tail + 25 + i] = static_cast<uint8_t>(0xE1 + i);
  for (size_t i = 0; i < 4; ++i) Put32(expected, tail + 37 + 4 * i, 0xC1 + static_cast<uint32_t>(i));
  // The signed bytes -1 - i appear as two's-complement bytes, 0xFF down to 0xF5.
  for (size_t i = 0; i < 11; ++i) expected[tail + 53 + i] = static_cast<uint8_t>(0xFF - i);

  std::vector<uint8_t> encoded = content::EncodeScn(f);
  ASSERT_EQ(encoded.size(), expected.size());
  // ASSERT stops at the first differing byte and reports its offset.
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(encoded[i], expected[i]) << "byte " << i;

  ScenarioSettings read;
  std::string error;
  // The hand-built image also goes through the reader, so reader and writer are each checked
  // against the same bytes, not only against each other.
  ASSERT_TRUE(ReadScenarioSettings(expected, read, error)) << error;
  ExpectSame(f, read);
  // With records 0 and 14 present the count is 15, just as 0 and 2 give 3: one past the highest
  // present record.
  EXPECT_EQ(read.PlayerCount(), 15);
}

TEST(ScnFile, VersionOtherThanOneIsRefusedEvenWhenTheRestIsValid) {
  content::ScnFile f = samples::Settings();
  // Only the version changes, so the refusal can come only from the version check.
  f.version = 2;
  ScenarioSettings read;
  std::string error;
  EXPECT_FALSE(ReadScenarioSettings(content::EncodeScn(f), read, error));
  EXPECT_NE(error.find("version 2"), std::string::npos) << error;
}

TEST(ScnFile, WrongMagicIsRefused) {
  std::vector<uint8_t> bytes = content::EncodeScn(samples::Settings());
  // Byte 4 is the last of the five magic characters.
  bytes[4] = 'M';
  ScenarioSettings read;
  std::string error;
  EXPECT_FALSE(ReadScenarioSettings(bytes, read, error));
  EXPECT_NE(error.find("CHSCN"), std::string::npos) << error;
}

TEST(ScnFile, MissingFileIsAClearError) {
  TempDir dir;
  ScenarioSettings read;
  std::string error;
  EXPECT_FALSE(LoadScenarioSettings(dir / "none.scn", read, error));
  // The error must name the file that was not found.
  EXPECT_NE(error.find("none.scn"), std::string::npos);
}

struct BadSettingsCase {
  const char* name;
  void (*spoil)(content::ScnFile&);
  // spoil changes one value of the valid sample, and errorWords must appear in the error.
  const char* errorWords;
};

class ScnBadValue : public ::testing::TestWithParam<BadSettingsCase> {};

TEST_P(ScnBadValue, IsRefusedAndLeavesTheDestinationAlone) {
  content::ScnFile f = samples::Settings();
  GetParam().spoil(f);
  ScenarioSettings read;
  // Markers in the destination; comparing the whole struct after the failed read catches any
  // partial fill.
  read.headerValue1 = 0xDEAD;
  read.players[3].label = "kept";
  const ScenarioSettings before = read;
  std::string error;
  EXPECT_FALSE(ReadScenarioSettings(content::EncodeScn(f), read, error));
  EXPECT_NE(error.find(GetParam().errorWords), std::string::npos) << error;
  EXPECT_EQ(read, before);
}

// Each case spoils one value of the valid sample. The window case uses 1000, equal to the sample's
// 80 × 12.5 period. 3e38 ticks per second is finite, so it passes that check and is refused at the
// pool ceiling. Player 4, spoiled in the last case, is absent in the sample, yet its energy rate
// is still checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScnBadValue,
    ::testing::Values(
        BadSettingsCase{"ZeroTicksPerSecond", [](content::ScnFile& f) { f.ticksPerSecond = 0.0f; }, "ticks per second"},
        BadSettingsCase{"NegativeTicksPerSecond", [](content::ScnFile& f) { f.ticksPerSecond = -10.0f; }, "ticks per second"},
        BadSettingsCase{"NaNTicksPerSecond",
                        [](content::ScnFile& f) { f.ticksPerSecond = std::numeric_limits<float>::quiet_NaN(); },
                        "ticks per second"},
        BadSettingsCase{"InfiniteTicksPerSecond",
                        [](content::ScnFile& f) { f.ticksPerSecond = std::numeric_limits<float>::infinity(); },
                        "ticks per second"},
        BadSettingsCase{"ZeroWindow", [](content::ScnFile& f) { f.window = 0; }, "window"},
        BadSettingsCase{"WindowEqualToPeriod", [](content::ScnFile& f) { f.window = 1000; }, "window"},
        BadSettingsCase{"PeriodBelowEight",
                        [](content::ScnFile& f) {
                          // The period is 1 × 7 = 7 ticks. The window drops to 1 so it stays below
                          // the period, and only the below-8 check fails.
                          f.ticksPerSecond = 1.0f;
                          f.timelineLength = 7;
                          f.window = 1;
                        },
                        "below 8"},
        BadSettingsCase{"ScriptTableSize1Ten", [](content::ScnFile& f) { f.scriptTableSize1 = 10; }, "script table size 1"},
        BadSettingsCase{"ScriptTableSize1Huge", [](content::ScnFile& f) { f.scriptTableSize1 = 0xFFFFFFFF; },
                        "script table size 1"},
        BadSettingsCase{"EnvironmentValueZero", [](content::ScnFile& f) { f.environmentValue = 0; }, "environment value"},
        BadSettingsCase{"TooManyExtraUpdaters",
                        [](content::ScnFile& f) { f.extraUpdaterCount = ScenarioSettings::MaxExtraUpdaters(3) + 1; },
                        "extra-updater"},
        BadSettingsCase{"ExtraUpdaterCountHuge", [](content::ScnFile& f) { f.extraUpdaterCount = 0xFFFFFFFF; },
                        "extra-updater"},
        // T x 250 wraps in 32 bits to 204, which would look like a tiny pool.
        BadSettingsCase{"PoolCapacityOverflowsThirtyTwoBits",
                        [](content::ScnFile& f) {
                          f.timelineLength = 17179870;
                          f.ticksPerSecond = 10.0f;
                        },
                        "pool ceiling"},
        BadSettingsCase{"PoolCapacityAboveCeiling",
                        [](content::ScnFile& f) {
                          // 100000 × 1000 gives a 1e8-tick period, far above the ceiling once
                          // multiplied by 250.
                          f.timelineLength = 100000;
                          f.ticksPerSecond = 1000.0f;
                        },
                        "pool ceiling"},
        BadSettingsCase{"HugeTicksPerSecond", [](content::ScnFile& f) { f.ticksPerSecond = 3.0e38f; }, "pool ceiling"},
        BadSettingsCase{"NaNUpdaterFactor",
                        [](content::ScnFile& f) { f.updaterFactor = std::numeric_limits<float>::quiet_NaN(); },
                        "updater factor"},
        BadSettingsCase{"InfiniteEnergyCost",
                        [](content::ScnFile& f) { f.environment[2] = std::numeric_limits<float>::infinity(); },
                        "environment values"},
        BadSettingsCase{"NaNEnergyRate",
                        [](content::ScnFile& f) { f.players[4].energyRate = std::numeric_limits<float>::quiet_NaN(); },
                        "energy rates"}),
    [](const ::testing::TestParamInfo<BadSettingsCase>& info) { return std::string(info.param.name); });

TEST(ScnFile, ExtraUpdaterBoundFollowsThePlayerInformationMessage) {
  // 2816-byte messages; 868 bytes besides the ticks of P players and E extra updaters.
  EXPECT_EQ(ScenarioSettings::MaxExtraUpdaters(15), 472u);
  // Both expectations equal 487 − P, and 487 = (2816 − 868) / 4, which fits 4 bytes per player or
  // updater tick.
  EXPECT_EQ(ScenarioSettings::MaxExtraUpdaters(0), 487u);
  content::ScnFile f = samples::Settings();
  // With P = 3 the bound is 484. Exactly the bound is accepted, while one more is refused in the
  // cases above.
  f.extraUpdaterCount = ScenarioSettings::MaxExtraUpdaters(3);
  ScenarioSettings read;
  std::string error;
  EXPECT_TRUE(ReadScenarioSettings(content::EncodeScn(f), read, error)) << error;
}

TEST(ScnFile, SmallestValidValuesPass) {
  content::ScnFile f = samples::Settings();
  // Each value is the lowest accepted: a period of 1 × 8 = 8 ticks, window 7 just below it, and
  // table size 11 and environment value 1, one above the refused 10 and 0.
  f.ticksPerSecond = 1.0f;
  f.timelineLength = 8;
  f.window = 7;
  f.scriptTableSize1 = 11;
  f.environmentValue = 1;
  ScenarioSettings read;
  std::string error;
  EXPECT_TRUE(ReadScenarioSettings(content::EncodeScn(f), read, error)) << error;
  EXPECT_EQ(read.PeriodTicks(), 8u);
}

TEST(ScnFile, UnterminatedFixedTextFieldsAreCutToTheirWidthLessOne) {
  content::ScnFile f = samples::Settings();
  std::vector<uint8_t> bytes = content::EncodeScn(f);
  // The fields are filled to full width with no zero byte, and the reader keeps width − 1
  // characters: 255 of 256 and 63 of 64.
  std::memset(&bytes[63], 'A', 256);   // scenario file name field, no zero byte
  std::memset(&bytes[319], 'B', 256);  // global script name field
  // 577 + 4 is player 0's label inside the first record.
  std::memset(&bytes[577 + 4], 'C', 64);  // player 0's label
  ScenarioSettings read;
  std::string error;
  ASSERT_TRUE(ReadScenarioSettings(bytes, read, error)) << error;
  EXPECT_EQ(read.scenarioFileName, std::string(255, 'A'));
  EXPECT_EQ(read.globalScriptFileName, std::string(255, 'B'));
  EXPECT_EQ(read.players[0].label, std::string(63, 'C'));
}

TEST(ScnFile, EmptyDescriptionIsAnEmptyText) {
  content::ScnFile f = samples::Settings();
  ScenarioSettings read;
  // Stale text shows that a zero-length description overwrites the destination rather than
  // skipping it.
  read.players[1].description = "left from an earlier read";
  std::string error;
  ASSERT_TRUE(ReadScenarioSettings(content::EncodeScn(f), read, error)) << error;
  EXPECT_EQ(read.players[1].description, "");
}

TEST(ScnFile, ShortFileInsideThePlayerRecordsFailsAndChangesNothing) {
  std::vector<uint8_t> bytes = content::EncodeScn(samples::Settings());
  // Record 0 is 386 + 23 description bytes and record 1 is 386, so record 2 starts at 1372, and a
  // cut at 1577 falls inside it.
  bytes.resize(577 + 1000);
  ScenarioSettings read;
  read.players[14].label = "before";
  read.setup.e[0] = 42;
  const ScenarioSettings before = read;
  std::string error;
  EXPECT_FALSE(ReadScenarioSettings(bytes, read, error));
  EXPECT_NE(error.find("too short"), std::string::npos);
  EXPECT_EQ(read, before);
}
