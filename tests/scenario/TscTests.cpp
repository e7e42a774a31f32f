// The scenario entry file: names and check values written from real files read back into
// the game's GameFilesDescription.
#include <gtest/gtest.h>

#include <cstring>

#include "SampleContent.h"
#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "host/ScenarioEntryFile.h"

using testing_support::TempDir;
using testing_support::WriteFile;

// The first value is the sum of little-endian 32-bit words, with the last partial word
// zero-padded; the second is the length. {1, 2, 3} gives the word 0x030201. In the six-byte case,
// 0xFFFFFFFF + 0x0002 = 0x100000001, which is kept to 32 bits as 1.
TEST(TscFile, CheckValuesAreTheWordSumAndTheLength) {
  const std::vector<uint8_t> three = {1, 2, 3};
  EXPECT_EQ(content::ComputeFileCheckValues(three), (content::FileCheckValues{0x030201, 3}));
  const std::vector<uint8_t> six = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00};
  EXPECT_EQ(content::ComputeFileCheckValues(six), (content::FileCheckValues{0x00000001, 6}));  // the sum wraps
  EXPECT_EQ(content::ComputeFileCheckValues(std::vector<uint8_t>{}), (content::FileCheckValues{0, 0}));
}

TEST(TscFile, WrittenFromRealFilesReadsBackWithTheirCheckValues) {
  TempDir dir;
  const std::array<std::string, 6> names = {"map.cmap", "tiles.til", "classes.ocs", "layout.olo", "scripts.uia", "absent.scn"};
  // i + 1 < size skips the last name, so absent.scn is named in the entry file but never created.
  // File i holds 10 + i copies of the letter 'a' + i.
  for (size_t i = 0; i + 1 < names.size(); ++i) WriteFile(dir / names[i], std::string(10 + i, static_cast<char>('a' + i)));
  // The third check value of each entry is taken from this list, 0 to 5, which the loop below
  // expects as check[2] == i.
  ASSERT_TRUE(content::WriteTscFile(dir / "game.tsc", names, {0, 1, 2, 3, 4, 5}));

  GameFilesDescription description;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile(dir / "game.tsc", description, error)) << error;
  // The description records the path the entry file was loaded from.
  EXPECT_EQ(description.path, dir / "game.tsc");
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(description.entries[i].name, names[i]);
    content::FileCheckValues values = content::ComputeFileCheckValues(dir / names[i]);
    EXPECT_EQ(description.entries[i].check[0], values.sum);
    EXPECT_EQ(description.entries[i].check[1], values.length);
    EXPECT_EQ(description.entries[i].check[2], i);
  }
  // The first file holds 10 bytes of 'a'.
  EXPECT_EQ(description.entries[0].check[1], 10u);
  // A named file that does not exist gives 0 and 0.
  EXPECT_EQ(description.entries[5].check[0], 0u);
  EXPECT_EQ(description.entries[5].check[1], 0u);
}

// 255 bytes is the longest name a one-byte length can hold, and 0xFFFFFFFF is the largest sum.
// Both must come back unchanged.
TEST(TscFile, LongestNameAndEveryValueRoundTrip) {
  content::TscEntries entries = samples::Entries();
  entries[2].name = std::string(255, 'n');
  entries[4].sum = 0xFFFFFFFF;
  std::vector<uint8_t> bytes = content::EncodeTsc(entries);
  GameFilesDescription description;
  std::string error;
  ASSERT_TRUE(ReadScenarioEntryFile(bytes, "x.tsc", description, error)) << error;
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(description.entries[i].name, entries[i].name);
    EXPECT_EQ(description.entries[i].check, (std::array<uint32_t, 3>{entries[i].sum, entries[i].length, entries[i].extra}));
  }
  // A name of 256 bytes does not fit its length byte: nothing is written.
  entries[0].name = std::string(256, 'n');
  // An empty result is how the encoder refuses.
  EXPECT_TRUE(content::EncodeTsc(entries).empty());
}

TEST(TscFile, SavedStateFieldsReadThroughTheSharedEntryReader) {
  std::vector<uint8_t> bytes = content::EncodeTsc(samples::Entries());
  // Copies five bytes, the four letters and the terminating zero, over the five-byte head.
  std::memcpy(bytes.data(), "CSTS", 5);
  GameFilesDescription description;
  std::string error;
  // The whole-file reader refuses the head, and its message names the expected CTSC head.
  EXPECT_FALSE(ReadScenarioEntryFile(bytes, "s.sts", description, error));
  EXPECT_NE(error.find("CTSC"), std::string::npos);
  ByteReader in(bytes);
  in.Skip(5);
  // The entry reader alone, started after the five-byte head, reads the six entries and consumes
  // the rest of the image.
  ASSERT_TRUE(ReadGameFilesEntries(in, "s.sts", description, error)) << error;
  EXPECT_EQ(description.entries[5].name, "settings.scn");
  EXPECT_TRUE(in.AtEnd());
}

// A zero inside a stored name ends the name read back. The reader still moves past the name's full
// stored length, because the entry's check values after it read correctly.
TEST(TscFile, NameWithAZeroByteIsCutThere) {
  content::TscEntries entries = samples::Entries();
  entries[1].name = std::string("ab\0cd", 5);
  GameFilesDescription description;
  std::string error;
  ASSERT_TRUE(ReadScenarioEntryFile(content::EncodeTsc(entries), "x", description, error));
  EXPECT_EQ(description.entries[1].name, "ab");
  EXPECT_EQ(description.entries[1].check[0], entries[1].sum);
}
