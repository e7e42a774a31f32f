// The saved state's head as the client reads it: the six file entries, then the campaign
// and level indexes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytes/ByteWriter.h"
#include "host/SavedStateFile.h"

namespace {

// Builds a head byte by byte: the 5 bytes of "CSTS" with its terminating zero, a U32 of 1, six
// entries of length-prefixed name plus three U32s, then campaign and level as U16s, and a trailing
// U32.
std::vector<uint8_t> Head(uint16_t campaign, uint16_t level) {
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  out.Raw("CSTS", 5).U32(1);
  // Entry i gets name "file<i>" and values 10+i, 20+i, 30+i. So entry 5 is "file5" with {15, 25,
  // 35}, as checked below.
  for (int i = 0; i < 6; ++i) {
    const std::string name = "file" + std::to_string(i);
    out.U8(static_cast<uint8_t>(name.size())).Raw(name.data(), name.size()).U32(10u + i).U32(20u + i).U32(30u + i);
  }
  out.U16(campaign).U16(level).U32(0xC0FFEE);  // the body goes on with the random seed
  return bytes;
}

TEST(SavedStateHead, GivesTheCampaignAndLevel) {
  const std::vector<uint8_t> bytes = Head(3, 7);
  GameFilesDescription files;
  uint16_t campaign = 0, level = 0;
  std::string error;
  ASSERT_TRUE(ReadSavedStateHead(bytes, "game.sts", files, campaign, level, error)) << error;
  EXPECT_EQ(campaign, 3);
  EXPECT_EQ(level, 7);
  EXPECT_EQ(files.path, "game.sts");
  EXPECT_EQ(files.entries[5].name, "file5");
  EXPECT_EQ(files.entries[5].check, (std::array<uint32_t, 3>{15, 25, 35}));

  // The largest U16 values come back unchanged, with no sign or range loss.
  ASSERT_TRUE(ReadSavedStateHead(Head(0xFFFF, 0xFFFF), "x.sts", files, campaign, level, error));
  EXPECT_EQ(campaign, 0xFFFF);
  EXPECT_EQ(level, 0xFFFF);
}

TEST(SavedStateHead, ACutHeadFailsAndChangesNothing) {
  const std::vector<uint8_t> bytes = Head(3, 7);
  // Each entry is 1+5+12 = 18 bytes, so the head ends at 9 + 6*18 + 4 = 121 of 125 bytes. The cuts
  // fall at 0, at 4 (inside the magic), at 117 (entries whole, both indexes missing) and at 120
  // (level one byte short).
  const size_t headEnd = bytes.size() - 4;  // before the seed
  for (size_t cut : {size_t{0}, size_t{4}, headEnd - 4, headEnd - 1}) {
    SCOPED_TRACE(cut);
    GameFilesDescription files;
    files.path = "kept";
    uint16_t campaign = 11, level = 12;
    std::string error;
    // A failed read must leave every output as it was and still fill error.
    EXPECT_FALSE(ReadSavedStateHead(std::span(bytes).first(cut), "x.sts", files, campaign, level, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(files.path, "kept");
    EXPECT_EQ(campaign, 11);
    EXPECT_EQ(level, 12);
  }
  GameFilesDescription files;
  uint16_t campaign = 0, level = 0;
  std::string error;
  // Exactly the head's bytes are enough: the reader does not need the seed that follows.
  EXPECT_TRUE(ReadSavedStateHead(std::span(bytes).first(headEnd), "x.sts", files, campaign, level, error)) << error;
}

}  // namespace
