// Footprint model files and the eight facings built from the stored mask.
#include <gtest/gtest.h>

#include <algorithm>

#include "SampleContent.h"
#include "TestSupport.h"
#include "host/FootprintModelFile.h"

using testing_support::TempDir;

TEST(FootprintModelFile, WriterOutputLoadsWithItsMask) {
  TempDir dir;
  content::FootprintModelFile written = samples::Footprint();
  ASSERT_TRUE(content::WriteFootprintModelFile(dir / "foot.mdl", written));
  FootprintModel model;
  std::string error;
  ASSERT_TRUE(LoadFootprintModel(dir.Path(), "foot.mdl", model, error)) << error;
  EXPECT_TRUE(model.used);
  EXPECT_EQ(model.height, 2.5f);
  EXPECT_EQ(model.side, 3);
  EXPECT_TRUE(std::ranges::equal(model.Mask(0), written.mask));
  EXPECT_EQ(model.cellCount, 4);
  for (uint32_t d = 0; d < 8; ++d) EXPECT_EQ(model.Mask(d).size(), 9u);
}

TEST(FootprintModelFile, DotAndMissingFileGiveAnUnusedModel) {
  TempDir dir;
  FootprintModel model;
  model.used = true;
  std::string error;
  EXPECT_TRUE(LoadFootprintModel(dir.Path(), ".", model, error));
  EXPECT_FALSE(model.used);
  model.used = true;
  EXPECT_TRUE(LoadFootprintModel(dir.Path(), "missing.mdl", model, error));
  EXPECT_FALSE(model.used);
  EXPECT_EQ(model.Cell(0, 0, 0), 0);
}

TEST(FootprintModelFile, ShortMaskIsRefused) {
  std::vector<uint8_t> bytes = content::EncodeFootprintModel(samples::Footprint());
  bytes.resize(5 + 4 + 4 + 1 + 8);  // one mask byte missing
  FootprintModel model;
  std::string error;
  EXPECT_FALSE(ReadFootprintModel(bytes, model, error));
  EXPECT_FALSE(model.used);
  EXPECT_NE(error.find("too short"), std::string::npos);
}

TEST(FootprintModel, HalfAndQuarterTurnsMoveEachCell) {
  const int n = 4;
  std::vector<uint8_t> mask(n * n, 0);
  mask[0 * n + 0] = 1;  // an L: (0,0), (0,1), (0,2), (1,2)
  mask[1 * n + 0] = 1;
  mask[2 * n + 0] = 1;
  mask[2 * n + 1] = 2;
  FootprintModel model;
  model.used = true;
  model.SetBaseMask(n, mask);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // A half turn maps (x, y) to (n-1-x, n-1-y).
      EXPECT_EQ(model.Cell(4, x, y), mask[(n - 1 - y) * n + (n - 1 - x)]);
      // A quarter turn in the file's sense: destination (x, y) takes source (y, n-1-x).
      EXPECT_EQ(model.Cell(2, x, y), mask[(n - 1 - x) * n + y]);
    }
  }
  EXPECT_EQ(model.cellCount, 4);
}

TEST(FootprintModel, FullSquareStaysFullAtEveryFacingAndDiagonalsKeepTheirCells) {
  FootprintModel full;
  full.used = true;
  full.SetBaseMask(3, std::vector<uint8_t>(9, 3));
  for (int d = 0; d < 8; d += 2)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(full.Mask(d)[i], 3) << d;
  // At eighth turns a rotated square loses corners; the finer rotation keeps more cells.
  for (int d = 1; d < 8; d += 2) {
    int cells = 0;
    for (uint8_t c : full.Mask(d)) cells += c != 0;
    EXPECT_GE(cells, 5) << d;
  }
}
