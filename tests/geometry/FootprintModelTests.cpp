// Footprint models: reading a model file's head, the side limit, and the turned masks.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "sim/FootprintModel.h"
#include "writers/FootprintModelWriter.h"
#include "writers/TileSetWriter.h"

using testing_support::TempDir;

namespace {

// A model file of side by side cells, all filled, with the given height; the head value is
// arbitrary.
content::FootprintModelFile Model(uint8_t side, float height = 2.0f) {
  content::FootprintModelFile m;
  m.head = 7;
  m.height = height;
  m.size = side;
  m.mask.assign(size_t{side} * side, 1);
  return m;
}

TEST(FootprintModel, ReadsHeadAndBuildsEightMasks) {
  content::FootprintModelFile c = Model(3, 4.5f);
  // Row-major, index y * side + x: index 2 is (2, 0).
  c.mask = {0, 0, 1, 0, 0, 0, 0, 0, 0};  // one cell at (2, 0)
  std::vector<uint8_t> bytes = content::EncodeFootprintModel(c);
  // Bytes after the mask must not disturb the read.
  bytes.insert(bytes.end(), {9, 9, 9, 9});  // meshes and images follow; not read
  FootprintModel m;
  std::string error;
  ASSERT_TRUE(m.Read(bytes, error)) << error;
  EXPECT_TRUE(m.used);
  EXPECT_EQ(m.side, 3);
  EXPECT_FLOAT_EQ(m.height, 4.5f);
  // cellCount counts the filled mask cells.
  EXPECT_EQ(m.cellCount, 1);
  ASSERT_EQ(m.Mask(0).size(), 9u);
  EXPECT_EQ(m.Mask(0)[2], 1);
  EXPECT_EQ(m.Mask(8)[2], 1) << "rotation is taken mod 8";
  // A quarter turn: destination (x, y) takes source (y, n - 1 - x); (2, 0) lands on (2, 2).
  std::span<const uint8_t> quarter = m.Mask(2);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(quarter[i], i == 8 ? 1 : 0) << i;
  // A half turn: (0, 2).
  std::span<const uint8_t> half = m.Mask(4);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(half[i], i == 6 ? 1 : 0) << i;
}

// A full 4 x 4 square fills its mask at every quarter turn; diagonal turns cover fewer cells but
// at least 4.
TEST(FootprintModel, FullSquareStaysCoveredAtEveryTurn) {
  FootprintModel m;
  std::string error;
  ASSERT_TRUE(m.Read(content::EncodeFootprintModel(Model(4)), error)) << error;
  EXPECT_EQ(m.cellCount, 16);
  for (uint32_t d : {0u, 2u, 4u, 6u}) {
    for (uint8_t v : m.Mask(d)) EXPECT_EQ(v, 1) << "rotation " << d;
  }
  // Diagonal turns keep at least the middle.
  for (uint32_t d : {1u, 3u, 5u, 7u}) {
    size_t covered = 0;
    for (uint8_t v : m.Mask(d)) covered += v != 0;
    EXPECT_GE(covered, 4u) << "rotation " << d;
  }
}

// The limit is inclusive: 128 gives 16384 cells per mask, while 129 and 255 are refused with an
// error that names the limit.
TEST(FootprintModel, SideAbove128IsRefusedAndSide128Accepted) {
  FootprintModel m;
  std::string error;
  EXPECT_TRUE(m.Read(content::EncodeFootprintModel(Model(128)), error)) << error;
  EXPECT_EQ(m.Mask(7).size(), 128u * 128u);
  FootprintModel refused;
  EXPECT_FALSE(refused.Read(content::EncodeFootprintModel(Model(129)), error));
  EXPECT_NE(error.find("128"), std::string::npos) << error;
  EXPECT_FALSE(refused.used);
  // A refused read leaves an earlier model as it was.
  EXPECT_FALSE(m.Read(content::EncodeFootprintModel(Model(129)), error));
  EXPECT_EQ(m.side, 128);
  EXPECT_FALSE(m.Read(content::EncodeFootprintModel(Model(255)), error));
}

// NaN and infinite heights are both refused.
TEST(FootprintModel, HeightThatIsNotANumberIsRefused) {
  FootprintModel m;
  std::string error;
  EXPECT_FALSE(m.Read(content::EncodeFootprintModel(Model(2, std::numeric_limits<float>::quiet_NaN())), error));
  EXPECT_FALSE(m.Read(content::EncodeFootprintModel(Model(2, std::numeric_limits<float>::infinity())), error));
}

TEST(FootprintModel, EveryCutOfTheHeadIsRefused) {
  const std::vector<uint8_t> bytes = content::EncodeFootprintModel(Model(5));
  // 5 + 4 + 4 + 1 + 25 = 39 bytes for side 5; every prefix shorter than that must fail with a
  // message and leave used false.
  const size_t headSize = 5 + 4 + 4 + 1 + 5 * 5;  // what the engine reads; meshes follow
  ASSERT_GE(bytes.size(), headSize);
  for (size_t cut = 0; cut < headSize; ++cut) {
    FootprintModel m;
    std::string error;
    EXPECT_FALSE(m.Read(std::span<const uint8_t>(bytes).first(cut), error)) << "cut at " << cut;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(m.used);
  }
}

// Load treats "." and a missing file as no model, succeeding with used false; a damaged file fails
// and the error names it.
TEST(FootprintModel, DotAndMissingFilesLeaveTheModelUnusedWithoutFailing) {
  TempDir dir;
  FootprintModel m;
  std::string error;
  EXPECT_TRUE(m.Load(".", error));
  EXPECT_FALSE(m.used);
  EXPECT_TRUE(m.Load(dir / "absent.mdl", error));
  EXPECT_FALSE(m.used);
  ASSERT_TRUE(content::WriteFootprintModelFile(dir / "rock.mdl", Model(2)));
  EXPECT_TRUE(m.Load(dir / "rock.mdl", error)) << error;
  EXPECT_TRUE(m.used);
  // std::string("CMDL", 5) holds the four letters and the terminating zero, 5 bytes, far short of
  // a head.
  testing_support::WriteFile(dir / "short.mdl", std::string("CMDL", 5));
  EXPECT_FALSE(m.Load(dir / "short.mdl", error));
  EXPECT_NE(error.find("short.mdl"), std::string::npos) << error;
}

}  // namespace
