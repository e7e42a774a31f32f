// The strided form of the run-length decoder (planes of interleaved pictures) and the model
// file head read from a reader that goes on reading.
#include <gtest/gtest.h>

#include "bytes/ByteReader.h"
#include "sim/FootprintModel.h"
#include "sim/RunLength.h"
#include "writers/FootprintModelWriter.h"

namespace {

TEST(RunLength, StridedDecodeTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    size_t stride;
    size_t total;
    size_t destination;
    bool ok;
    std::vector<uint8_t> expected;  // the destination afterwards (0xAA untouched)
    size_t consumed;
  };
  const uint8_t u = 0xAA;
  const std::vector<Case> cases = {
      {"run every second byte", {3, 7}, 2, 3, 6, true, {7, u, 7, u, 7, u}, 2},
      {"literals every fourth", {0x82, 1, 2}, 4, 2, 5, true, {1, u, u, u, 2}, 3},
      {"run cut at the total", {5, 9, 0x81, 4}, 3, 2, 4, true, {9, u, u, 9}, 2},
      {"literal cut at the total, read whole", {0x83, 1, 2, 3, 1, 6}, 2, 2, 3, true, {1, u, 2}, 4},
      {"runs of 0 write nothing", {0, 5, 2, 8}, 1, 2, 2, true, {8, 8}, 4},
      {"stride 1 is the plain decoder", {2, 4, 0x81, 5}, 1, 3, 3, true, {4, 4, 5}, 4},
      {"total 0 reads nothing", {1, 1}, 3, 0, 0, true, {}, 0},
      {"stride 0 is refused", {1, 1}, 0, 1, 1, false, {u}, 0},
      {"destination too small", {4, 1}, 2, 4, 6, false, {u, u, u, u, u, u}, 0},
      {"end of input inside a run", {4}, 1, 4, 4, false, {u, u, u, u}, 1},
      {"end of input inside literals", {0x84, 1, 2}, 1, 4, 4, false, {u, u, u, u}, 1},
      {"end of input before the total", {1, 3}, 2, 2, 3, false, {3, u, u}, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> destination(c.destination, u);
    ByteReader r(c.input);
    // Failures may keep earlier writes: the last case writes its 3 before input runs out, while
    // stride 0 or a too-small destination fails before reading or writing anything.
    EXPECT_EQ(RunLength::ReadRunLengthBytes(r, destination, c.stride, c.total), c.ok) << c.what;
    EXPECT_EQ(destination, c.expected) << c.what;
    // A literal group cut short by the total is still read to its end (the case consuming 4), so
    // the next read starts after it.
    EXPECT_EQ(r.Position(), c.consumed) << c.what;
  }
}

TEST(FootprintModel, ReaderFormChecksTheMagicAndStopsAfterMaskZero) {
  content::FootprintModelFile f;
  f.size = 2;
  f.mask = {1, 1, 0, 1};
  std::vector<uint8_t> bytes = content::EncodeFootprintModel(f);
  FootprintModel m;
  std::string error;
  ByteReader r(bytes);
  ASSERT_TRUE(m.Read(r, error)) << error;
  // The model's bytes end here (5 + 4 + 4 + 1 + 4 = 18); the reader must stop at that point rather
  // than consume the rest of the buffer.
  EXPECT_EQ(r.Position(), 5u + 4 + 4 + 1 + 4);
  // Three of the four mask entries are nonzero, giving 3.
  EXPECT_EQ(m.cellCount, 3);

  // Overwriting a byte of the magic must make both read forms refuse.
  bytes[3] = 'X';
  ByteReader bad(bytes);
  FootprintModel refused;
  EXPECT_FALSE(refused.Read(bad, error));
  // A refused read also leaves the reader in its failed state and names the magic in the error.
  EXPECT_TRUE(bad.Failed());
  EXPECT_NE(error.find("magic"), std::string::npos) << error;
  EXPECT_FALSE(refused.Read(std::span<const uint8_t>(bytes), error)) << "the span form refuses it too";
  // After a refusal by either form the model stays unused.
  EXPECT_FALSE(refused.used);
}

}  // namespace
