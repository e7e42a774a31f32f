// The tile map: map files and tile sets written by the content writers and read back from
// real files, refusal of damaged and cut files, the run-length grids, terrain tops and tree,
// and the passability and step tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "sim/RunLength.h"
#include "sim/TileMap.h"
#include "writers/MapFileWriter.h"
#include "writers/FootprintModelWriter.h"
#include "writers/TileSetWriter.h"

using testing_support::TempDir;

namespace {

// A uniform map of `width` x `height`: every tile of kind `kind`, heights from `heightAt`.
content::MapFileContent PlainMap(uint32_t width, uint32_t height, uint32_t layers,
                                 const std::function<uint8_t(uint32_t, uint32_t)>& heightAt = {}, uint8_t kind = 0) {
  content::MapFileContent map;
  map.revision = 3;
  // The stored grid is the same size as the map, so there is no crop window; the offsets keep
  // whatever values the content type starts with.
  map.width = map.storedWidth = width;
  map.height = map.storedHeight = height;
  map.layerCount = layers;
  map.layerHeight = 1.0f;
  map.heightScale = 127.5f;  // ground height = byte / 2
  // Tiles and heights are row-major with index y * width + x. The product is taken in size_t so it
  // is not computed in uint32_t.
  map.tiles.assign(size_t{width} * height, kind);
  map.heights.assign(size_t{width} * height, 0);
  // An empty heightAt leaves every height byte 0, which gives flat ground at height 0.
  if (heightAt) {
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) map.heights[size_t{y} * width + x] = heightAt(x, y);
    }
  }
  return map;
}

// Tile kind k has flags `flags[k]`; the rest are impassable.
content::TileSetContent TileSet(std::initializer_list<uint8_t> flags) {
  content::TileSetContent set;
  // The round-trip test reads this value back through TileSetValue().
  set.value = 0x51;
  size_t k = 0;
  for (uint8_t f : flags) {
    // Byte 0 of a record holds its flags. Kinds past the end of the list keep the byte 0 that the
    // content type starts them with.
    set.tiles[k][0] = f;
    ++k;
  }
  // Every one of the 256 records gets a name, and bytes 1 through 51 get i + b; for example, kind
  // 3 byte 5 is 8. Records therefore differ from each other, so the round trip would catch a
  // shifted or swapped record.
  for (size_t i = 0; i < 256; ++i) {
    set.tileNames[i] = "tile" + std::to_string(i);
    for (size_t b = 1; b < 52; ++b) set.tiles[i][b] = static_cast<uint8_t>(i + b);
  }
  return set;
}

constexpr uint8_t kOpen = 0xBF;  // passable, every direction, climb and descend

// Both files go through the writers and are read back from bytes. The tile set gets an empty model
// source, so no footprint model files are read. It stops at the first failing read, and error
// holds that read's message.
bool Load(TileMap& map, const content::MapFileContent& content, const content::TileSetContent& tiles,
          std::string& error) {
  if (!map.ReadMapBytes(content::WriteMapFile(content), error)) return false;
  return map.ReadTileSetBytes(content::WriteTileSet(tiles), {}, error);
}

// ---- Run-length grids ------------------------------------------------------------------

TEST(RunLength, EncoderAndDecoderRoundTrip) {
  std::mt19937 rng(3);
  // The test data show the format: a header below 0x80 is a run count followed by one value byte,
  // and a header of 0x80 or more is a literal of (header - 0x80) bytes. A count therefore tops out
  // at 127, and these sizes sit on both sides of that limit.
  for (size_t size : {0u, 1u, 2u, 3u, 126u, 127u, 128u, 129u, 300u, 5000u}) {
    std::vector<uint8_t> grid(size);
    // Runs of random lengths between literal stretches.
    for (size_t i = 0; i < size;) {
      // Runs up to 300 long are more than one header can count, so the encoder has to split them.
      const size_t run = 1 + rng() % 300;
      const uint8_t v = static_cast<uint8_t>(rng() % 4);
      // About two thirds of the bytes take the run value and the rest are random. This mixes
      // repeated stretches with literal stretches.
      for (size_t j = 0; j < run && i < size; ++j, ++i) grid[i] = rng() % 3 ? v : static_cast<uint8_t>(rng());
    }
    const std::vector<uint8_t> coded = content::EncodeRunLength(grid);
    // The grid is filled with 0xAA first, so any cell the decoder failed to write would show up in
    // the comparison.
    std::vector<uint8_t> decoded(size, 0xAA);
    ByteReader r(coded);
    ASSERT_TRUE(RunLength::Decode(r, decoded)) << size;
    // The decoder must use exactly the encoded bytes, neither stopping early nor reading past
    // them.
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(decoded, grid);
  }
}

// Trace: 0x80 uses one byte, 0x00 0x55 use two bytes and write nothing, and 0x02 0x07 write 7, 7.
// That is five bytes in total, so the reader ends at the end.
TEST(RunLength, ZeroLengthRunsStillConsumeTheirBytes) {
  // 0x80: no literal; 0x00 then a value byte: repeated 0 times; then 2 x 7.
  const std::vector<uint8_t> coded = {0x80, 0x00, 0x55, 0x02, 0x07};
  std::vector<uint8_t> grid(2);
  ByteReader r(coded);
  ASSERT_TRUE(RunLength::Decode(r, grid));
  EXPECT_EQ(grid, (std::vector<uint8_t>{7, 7}));
  EXPECT_TRUE(r.AtEnd());
}

TEST(RunLength, RunsCrossingTheGridEndAreClippedAndReadWhole) {
  struct Case {
    std::vector<uint8_t> coded;
    size_t gridSize;
    std::vector<uint8_t> expected;
    size_t consumed;
  };
  // First case: a run of 127 nines is cut to the 5 cells, and the header and value use 2 bytes,
  // leaving 0xEE unread. Second case: a literal of 5 fills 3 cells, but all 5 literal bytes are
  // still read, so 6 bytes are used.
  const Case cases[] = {
      {{0x7F, 0x09, 0xEE}, 5, {9, 9, 9, 9, 9}, 2},
      {{0x85, 1, 2, 3, 4, 5, 0xEE}, 3, {1, 2, 3}, 6},
      {{0x02, 4, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4, {4, 4, 1, 2}, 0},  // literal of 127 runs out: fails
  };
  for (const Case& c : cases) {
    // Guard bytes on both sides show that nothing lands outside the grid.
    std::vector<uint8_t> buffer(c.gridSize + 8, 0xCC);
    // The grid is a span 4 bytes into the buffer, so 4 guard bytes sit on each side of it.
    std::span<uint8_t> grid(buffer.data() + 4, c.gridSize);
    ByteReader r(c.coded);
    const bool ok = RunLength::Decode(r, grid);
    // A consumed count of 0 marks a case that is expected to fail.
    EXPECT_EQ(ok, c.consumed != 0);
    if (ok) {
      EXPECT_EQ(std::vector<uint8_t>(grid.begin(), grid.end()), c.expected);
      EXPECT_EQ(r.Position(), c.consumed);
    }
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(buffer[i], 0xCC);
      EXPECT_EQ(buffer[buffer.size() - 1 - i], 0xCC);
    }
  }
}

TEST(RunLength, EndOfInputFailsInsteadOfLooping) {
  std::vector<uint8_t> grid(100);
  // These inputs are: empty; a run header with no value; a run of 3 followed by the end of input
  // with 97 cells left; literals of length zero; runs of length zero; and a literal of 3 with only
  // 2 bytes. The zero-length cases make no progress, so only the end of input stops them.
  for (const std::vector<uint8_t>& coded : std::vector<std::vector<uint8_t>>{
           {}, {0x03}, {0x03, 0x01}, {0x80, 0x80, 0x80}, {0x00, 0x01, 0x00, 0x01}, {0x83, 1, 2}}) {
    ByteReader r(coded);
    EXPECT_FALSE(RunLength::Decode(r, grid)) << coded.size();
  }
}

// ---- Round trip through real files -----------------------------------------------------

class TileMapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // An 8 x 6 map inside an 11 x 9 stored grid at column 2, row 1.
    content_.revision = 42;
    content_.width = 8;
    content_.height = 6;
    content_.storedWidth = 11;
    content_.storedHeight = 9;
    content_.columnOffset = 2;
    content_.rowOffset = 1;
    content_.layerCount = 6;
    content_.layerHeight = 1.0f;
    content_.heightScale = 127.5f;
    // 99 cells is the 11 x 9 stored grid. The border stays 0xEE, so any read of the border would
    // stand out.
    content_.tiles.assign(99, 0xEE);
    content_.heights.assign(99, 0xEE);
    for (uint32_t y = 0; y < 6; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        // A map cell maps to a stored index by (y + rowOffset) * storedWidth + x + columnOffset.
        // For example, map cell (0, 0) is stored index 13.
        const size_t at = (y + 1) * 11 + x + 2;
        content_.tiles[at] = static_cast<uint8_t>((x + y) % 3 == 0 ? 1 : 0);
        content_.heights[at] = 0;
      }
    }
    content_.heights[(0 + 1) * 11 + 0 + 2] = 2;  // ground 1.0 at (0, 0)
    content_.heights[(4 + 1) * 11 + 6 + 2] = 7;  // ground 3.5 at (6, 4)
    // Going by the comments, the five values are x, y, layer, rotation and model index. Model 2 is
    // the "." entry.
    content_.objects = {
        {-1, -1, 0, 0, 0},   // rock reaching into the map from outside
        {-20, 3, 0, 1, 0},   // rock wholly outside
        {3, 2, 1, 3, 1},     // tower on layer 1, turned
        {5, 0, 0, 0, 2},     // names the unused model
    };
    // Kind 0 is fully open. Kinds 1 and 2 carry other flags, and the map places kind 1 wherever (x
    // + y) % 3 is 0.
    tiles_ = TileSet({kOpen, 0x80 | 0x40 | 0x0F, 0x0F});
    // Models 0 and 1 name files that WriteAll creates. The round-trip test shows that the "." and
    // empty names end up unused.
    tiles_.models = {{"rock.mdl", 11}, {"tower.mdl", 12}, {".", 13}, {"", 0}};
    rock_.height = 2.5f;
    rock_.size = 2;
    rock_.mask = {1, 1, 1, 1};
    tower_.height = 3.0f;
    tower_.size = 3;
    // Masks are side x side and row-major. The tower's third column is all zero, so its turned
    // footprint is uneven.
    tower_.mask = {1, 2, 0, 1, 3, 0, 1, 1, 0};
  }

  // Each file goes under the name the tile set refers to. A failed ASSERT inside this helper
  // returns only from the helper, not from the calling test.
  void WriteAll() {
    ASSERT_TRUE(content::SaveMapFile(dir_ / "land.map", content_));
    ASSERT_TRUE(content::SaveTileSet(dir_ / "land.til", tiles_));
    ASSERT_TRUE(content::WriteFootprintModelFile(dir_ / "rock.mdl", rock_));
    ASSERT_TRUE(content::WriteFootprintModelFile(dir_ / "tower.mdl", tower_));
  }

  TempDir dir_;
  content::MapFileContent content_;
  content::TileSetContent tiles_;
  content::FootprintModelFile rock_;
  content::FootprintModelFile tower_;
};

TEST_F(TileMapFiles, MapAndTileSetRoundTrip) {
  WriteAll();
  TileMap map;
  std::string error;
  ASSERT_TRUE(map.ReadMap(dir_ / "land.map", error)) << error;
  // The map is read first. The temp directory is passed as the place where the model files named
  // by the tile set are found.
  ASSERT_TRUE(map.ReadTileSet(dir_ / "land.til", error, dir_.Path())) << error;
  EXPECT_EQ(map.Revision(), 42u);
  EXPECT_EQ(map.Width(), 8u);
  EXPECT_EQ(map.Height(), 6u);
  EXPECT_EQ(map.LayerCount(), 6u);
  EXPECT_EQ(map.LayerHeight(), 1.0f);
  EXPECT_EQ(map.HeightScale(), 127.5f);
  EXPECT_EQ(map.TileSetValue(), 0x51u);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const size_t at = static_cast<size_t>((y + 1) * 11 + x + 2);
      EXPECT_EQ(map.TileByte(x, y), content_.tiles[at]);
      EXPECT_EQ(map.HeightByte(x, y), content_.heights[at]);
    }
  }
  // Ground is byte * scale / 255: 2 * 127.5 / 255 = 1.0, and 7 * 127.5 / 255 = 3.5.
  EXPECT_FLOAT_EQ(map.GroundHeight(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(map.GroundHeight(6, 4), 3.5f);
  EXPECT_EQ(map.Slope(1, 0), 45);  // one unit up over one cell
  // The 3.5 cell at (6, 4) is two columns away and does not tilt (4, 4).
  EXPECT_EQ(map.Slope(4, 4), 0);
  // All 256 records are compared byte for byte, including kinds the test never set.
  for (size_t k = 0; k < 256; ++k) {
    for (size_t b = 0; b < TileMap::kTileRecordSize; ++b) ASSERT_EQ(map.TileRecord(static_cast<uint8_t>(k))[b], tiles_.tiles[k][b]);
  }

  ASSERT_EQ(map.TerrainModels().size(), 4u);
  EXPECT_TRUE(map.TerrainModels()[0].used);
  // The side comes from the tower file's size of 3.
  EXPECT_EQ(map.TerrainModels()[1].side, 3);
  EXPECT_FALSE(map.TerrainModels()[2].used);
  EXPECT_FALSE(map.TerrainModels()[3].used);

  const auto& objects = map.TerrainObjects();
  // Five objects come back for four written. Written object i sits at index i + 1, and index 0 is
  // an extra entry.
  ASSERT_EQ(objects.size(), 5u);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(objects[i].x, content_.objects[i - 1].x);
    EXPECT_EQ(objects[i].y, content_.objects[i - 1].y);
    EXPECT_EQ(objects[i].layer, content_.objects[i - 1].layer);
    EXPECT_EQ(objects[i].rotation, content_.objects[i - 1].rotation);
    EXPECT_EQ(objects[i].model, content_.objects[i - 1].model);
  }
  // Tops: rock at (-1, -1) stands on ground 1.0 at (0, 0): ceil(2.5 + 1) = 4; the rock
  // outside keeps layer + 1; the tower on layer 1: ceil(3 + 1) = 4; the object of the
  // unused model (size 0, height 0) on flat ground: ceil(0) = 0.
  EXPECT_EQ(objects[1].topLayer, 4);
  EXPECT_EQ(objects[2].topLayer, 1);
  EXPECT_EQ(objects[3].topLayer, 4);
  EXPECT_EQ(objects[4].topLayer, 0);

  // The terrain tree: negative corners, turned masks, the unused model left out.
  const SpatialTree& tree = map.TerrainTree();
  // FindAt gives an object's index. The 2 x 2 rock at (-1, -1) covers cells -1 to 0 in both
  // directions, so it is found outside the map and inside it.
  EXPECT_EQ(tree.FindAt(-1, -1, 0, 1), 1);
  EXPECT_EQ(tree.FindAt(0, 0, 0, 1), 1);
  // The rock at (-20, 3) covers columns -20 to -19 and rows 3 to 4.
  EXPECT_EQ(tree.FindAt(-19, 4, 0, 1), 2);
  // Cell (5, 0) holds only object 4, whose model is unused, so nothing is found there and the
  // result is 0.
  EXPECT_EQ(tree.FindAt(5, 0, 0, 0xFF), 0);
  EXPECT_FALSE(tree.Contains(4));
  EXPECT_FALSE(tree.IsSquareFree(0, 0, 1, 3, {}));  // the rock spans layers 0-3
  EXPECT_TRUE(tree.IsSquareFree(0, 0, 1, 4, {}));
  // Mask(3) gives the mask as turned for rotation 3. Each cell where that mask is nonzero must
  // find the tower (index 3) on layer 1, and every other cell must find nothing.
  std::span<const uint8_t> towerMask = map.TerrainModels()[1].Mask(3);
  for (int32_t dy = 0; dy < 3; ++dy) {
    for (int32_t dx = 0; dx < 3; ++dx) {
      const uint8_t bits = towerMask[static_cast<size_t>(dy * 3 + dx)];
      EXPECT_EQ(tree.FindAt(3 + dx, 2 + dy, 1, 0xFF), bits ? 3 : 0) << dx << "," << dy;
    }
  }
}

// The engine keeps each cell's tile, height and slope together: every cell of the map
// window gives its own three bytes, none of a neighbour's or of the border outside the window.
TEST_F(TileMapFiles, EveryCellGivesItsOwnTileHeightAndSlope) {
  // Every stored cell, the border included, gets its own mix of tile and height. A read from a
  // neighbour or from the border would therefore give a different value.
  for (uint32_t y = 0; y < 9; ++y) {
    for (uint32_t x = 0; x < 11; ++x) {
      const size_t at = y * 11 + x;
      content_.tiles[at] = static_cast<uint8_t>(x * 7 + y * 31 + 3);
      // Some cells jump to 200 to make steep slopes. The others vary with position.
      content_.heights[at] = static_cast<uint8_t>((x * 13 + y * 29) % 5 == 0 ? 200 : x * 11 + y * 17);
    }
  }
  WriteAll();
  TileMap map;
  std::string error;
  ASSERT_TRUE(map.ReadMap(dir_ / "land.map", error)) << error;
  // The slope rule over the map window of the stored grid (its corner at column 2, row 1).
  std::vector<uint8_t> slopes(content_.heights.size(), 0);
  // The class's own slope rule runs over the stored grid with stride 11, corner (2, 1) and an 8 x
  // 6 window. Its results land at the stored indices that the loop below reads.
  TileMap::ComputeSlopeWindow(content_.heights, 11, 2, 1, 8, 6, content_.heightScale, slopes);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
      const size_t at = static_cast<size_t>((y + 1) * 11 + x + 2);
      EXPECT_EQ(map.TileByte(x, y), content_.tiles[at]);
      EXPECT_EQ(map.HeightByte(x, y), content_.heights[at]);
      EXPECT_EQ(map.Slope(x, y), slopes[at]);
      // Exact equality holds the ground height to byte * scale / 255 with no other rounding.
      EXPECT_EQ(map.GroundHeight(x, y), static_cast<float>(content_.heights[at]) * content_.heightScale / 255.0f);
      // On layer 0 the tile kind is the low four bits of the tile byte.
      EXPECT_EQ(map.TileKind(x, y, 0), content_.tiles[at] & 0x0F);
    }
  }
  // Off the map nothing is read.
  for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{-1, 0}, {0, -1}, {8, 0}, {0, 6}}) {
    EXPECT_EQ(map.GroundHeight(x, y), 0.0f);
    EXPECT_EQ(map.TileKind(x, y, 0), 0);
  }
}

// Every height byte, under height scales of either sign and at the bounds, gives the ground
// height byte x scale / 255 to the last bit.
TEST_F(TileMapFiles, EveryHeightByteGivesItsGroundHeightUnderEachScale) {
  // 16 x 16 gives 256 cells, so each height byte b appears exactly once, at (b % 16, b / 16).
  content_ = PlainMap(16, 16, 6, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(y * 16 + x); });
  for (const float scale : {127.5f, -3.25f, 0.0f, 1.0f / 3.0f, 65536.0f, -65536.0f}) {
    SCOPED_TRACE(scale);
    content_.heightScale = scale;
    // The files are written again for each scale, and a fresh map reads them.
    WriteAll();
    TileMap map;
    std::string error;
    ASSERT_TRUE(map.ReadMap(dir_ / "land.map", error)) << error;
    for (int32_t b = 0; b < 256; ++b) {
      const float expected = static_cast<float>(b) * scale / 255.0f;
      const float ground = map.GroundHeight(b % 16, b / 16);
      // memcmp compares bits. For example, byte 0 under scale -3.25 gives -0.0f, which must come
      // back as -0.0f and not as +0.0f.
      ASSERT_EQ(std::memcmp(&ground, &expected, sizeof ground), 0) << "byte " << b;
    }
  }
}

TEST_F(TileMapFiles, EveryCutOfTheMapFileIsRefusedAndChangesNothing) {
  const std::vector<uint8_t> bytes = content::WriteMapFile(content_);
  TileMap map;
  std::string error;
  // A 3 x 2 map is loaded first, so a failed read can be seen to leave it in place: the width
  // stays 3.
  ASSERT_TRUE(map.ReadMapBytes(content::WriteMapFile(PlainMap(3, 2, 1)), error)) << error;
  // Every prefix from empty up to one byte short is tried.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(map.ReadMapBytes(std::span<const uint8_t>(bytes).first(cut), error)) << "cut at " << cut;
    EXPECT_FALSE(error.empty());
    ASSERT_EQ(map.Width(), 3u);
  }
  // The full bytes still load after all the refusals, so no failure left a state that blocks a
  // later read.
  EXPECT_TRUE(map.ReadMapBytes(bytes, error)) << error;
  // The same through real files: the last cut and the whole file.
  testing_support::WriteFile(dir_ / "cut.map", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
  EXPECT_FALSE(map.ReadMap(dir_ / "cut.map", error));
  // The error message names the file that failed.
  EXPECT_NE(error.find("cut.map"), std::string::npos);
}

TEST_F(TileMapFiles, EveryCutOfTheTileSetIsRefusedAndChangesNothing) {
  WriteAll();
  const std::vector<uint8_t> bytes = content::WriteTileSet(tiles_);
  TileMap map;
  std::string error;
  ASSERT_TRUE(map.ReadMap(dir_ / "land.map", error)) << error;
  // The model source reads the named model file from the temp directory. If it returns no value,
  // that model file is missing.
  const TileMap::ModelFileSource models = [this](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    return testing_support::ReadBytes(dir_ / name);
  };
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(map.ReadTileSetBytes(std::span<const uint8_t>(bytes).first(cut), models, error)) << "cut at " << cut;
    // No tile set was loaded before, so each refused cut must leave the model list empty.
    ASSERT_TRUE(map.TerrainModels().empty());
  }
  EXPECT_TRUE(map.ReadTileSetBytes(bytes, models, error)) << error;
  EXPECT_EQ(map.TerrainModels().size(), 4u);
}

TEST_F(TileMapFiles, EachBadHeaderFieldIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::function<void(content::MapFileContent&)> spoil;
  };
  // The stored grid is 11 x 9 and the map is 8 x 6. Column offset 4 gives 4 + 8 = 12 > 11, and row
  // offset 4 gives 4 + 6 = 10 > 9. 0xFFFFFFFF + 8 and 0xFFFFFFFA + 6 wrap in 32 bits to 7 and 0,
  // so the bound has to be checked without that wrap.
  const Case cases[] = {
      {"width 0", [](auto& m) { m.width = 0; }},
      {"width 4097", [](auto& m) { m.width = 4097; }},
      {"width huge", [](auto& m) { m.width = 0xFFFFFFFF; }},
      {"height 0", [](auto& m) { m.height = 0; }},
      {"height 4097", [](auto& m) { m.height = 4097; }},
      {"stored width 0", [](auto& m) { m.storedWidth = 0; }},
      {"stored width 4097", [](auto& m) { m.storedWidth = 4097; }},
      {"stored height 0", [](auto& m) { m.storedHeight = 0; }},
      {"stored height 4097", [](auto& m) { m.storedHeight = 4097; }},
      {"columns past the stored width", [](auto& m) { m.columnOffset = 4; }},
      {"rows past the stored height", [](auto& m) { m.rowOffset = 4; }},
      {"column offset wrapping in 32 bits", [](auto& m) { m.columnOffset = 0xFFFFFFFF; }},
      {"row offset wrapping in 32 bits", [](auto& m) { m.rowOffset = 0xFFFFFFFA; }},
      {"map wider than the stored grid", [](auto& m) { m.width = 12; }},
      {"32 layers", [](auto& m) { m.layerCount = 32; }},
      {"layers huge", [](auto& m) { m.layerCount = 0xFFFFFFFF; }},
      {"layer height 0", [](auto& m) { m.layerHeight = 0.0f; }},
      {"layer height negative", [](auto& m) { m.layerHeight = -1.0f; }},
      {"layer height NaN", [nan](auto& m) { m.layerHeight = nan; }},
      {"layer height infinite", [inf](auto& m) { m.layerHeight = inf; }},
      {"height scale NaN", [nan](auto& m) { m.heightScale = nan; }},
      {"height scale infinite", [inf](auto& m) { m.heightScale = -inf; }},
      // Heights over layer heights that would not fit an int.
      {"layer height tiny", [](auto& m) { m.layerHeight = 1e-30f; }},
      {"layer height below 1/1024", [](auto& m) { m.layerHeight = 0.0009f; }},
      {"layer height huge", [](auto& m) { m.layerHeight = 3e38f; }},
      {"height scale huge", [](auto& m) { m.heightScale = 1e30f; }},
      {"height scale huge negative", [](auto& m) { m.heightScale = -65537.0f; }},
      {"terrain object far left", [](auto& m) { m.objects[0].x = -9000; }},
      {"terrain object far down", [](auto& m) { m.objects[0].y = 30000; }},
      {"terrain object layer", [](auto& m) { m.objects[0].layer = -32768; }},
  };
  TileMap map;
  std::string error;
  ASSERT_TRUE(map.ReadMapBytes(content::WriteMapFile(content_), error)) << error;
  for (const Case& c : cases) {
    // A fresh copy for each case means exactly one field is spoiled at a time.
    content::MapFileContent spoilt = content_;
    c.spoil(spoilt);
    error.clear();
    EXPECT_FALSE(map.ReadMapBytes(content::WriteMapFile(spoilt), error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // Width 8 is the map loaded before the loop, so each refused read kept it.
    EXPECT_EQ(map.Width(), 8u) << c.what;
  }
  // The limits themselves are fine: 31 layers, a 4096-wide stored grid, the crop at the edge.
  content::MapFileContent edge = content_;
  edge.layerCount = 31;
  // The crop ends exactly at the stored edge: 3 + 8 = 11 columns and 3 + 6 = 9 rows.
  edge.columnOffset = 3;
  edge.rowOffset = 3;
  EXPECT_TRUE(map.ReadMapBytes(content::WriteMapFile(edge), error)) << error;
  content::MapFileContent extremes = content_;
  // Both ends of the layer height range are tried, each paired with an extreme height scale of
  // either sign.
  extremes.layerHeight = TileMap::kMinLayerHeight;
  extremes.heightScale = -TileMap::kMaxHeightScale;
  EXPECT_TRUE(map.ReadMapBytes(content::WriteMapFile(extremes), error)) << error;
  extremes.layerHeight = TileMap::kMaxLayerHeight;
  extremes.heightScale = TileMap::kMaxHeightScale;
  EXPECT_TRUE(map.ReadMapBytes(content::WriteMapFile(extremes), error)) << error;
  content::MapFileContent wide = PlainMap(4096, 1, 1);
  EXPECT_TRUE(map.ReadMapBytes(content::WriteMapFile(wide), error)) << error;
  EXPECT_EQ(map.Width(), 4096u);
}

TEST_F(TileMapFiles, ModelIndexOutOfRangeIsRefused) {
  WriteAll();
  TileMap map;
  std::string error;
  // Four models means valid indices 0 to 3, so 4 is out of range. This object becomes terrain
  // object 5 because of the leading entry. The map alone still reads; the refusal comes when the
  // tile set supplies the model count.
  content_.objects.push_back({1, 1, 0, 0, 4});  // four models: 0-3
  ASSERT_TRUE(content::SaveMapFile(dir_ / "land.map", content_));
  ASSERT_TRUE(map.ReadMap(dir_ / "land.map", error)) << error;
  EXPECT_FALSE(map.ReadTileSet(dir_ / "land.til", error, dir_.Path()));
  EXPECT_NE(error.find("terrain object 5"), std::string::npos) << error;
  // The refused tile set leaves no models behind.
  EXPECT_TRUE(map.TerrainModels().empty());
  // A fifth model makes index 4 valid, and the same map then loads.
  tiles_.models.push_back({"rock.mdl", 0});
  ASSERT_TRUE(content::SaveTileSet(dir_ / "land.til", tiles_));
  EXPECT_TRUE(map.ReadTileSet(dir_ / "land.til", error, dir_.Path())) << error;
}

TEST_F(TileMapFiles, FootprintSideAbove128IsRefusedAtLoad) {
  WriteAll();
  content::FootprintModelFile huge;
  // A side of 129 is one past the limit the test name states. Only the tower file is replaced, and
  // the error names it.
  huge.size = 129;
  huge.mask.assign(129 * 129, 1);
  ASSERT_TRUE(content::WriteFootprintModelFile(dir_ / "tower.mdl", huge));
  TileMap map;
  std::string error;
  ASSERT_TRUE(map.ReadMap(dir_ / "land.map", error)) << error;
  EXPECT_FALSE(map.ReadTileSet(dir_ / "land.til", error, dir_.Path()));
  EXPECT_NE(error.find("tower.mdl"), std::string::npos) << error;
}

TEST_F(TileMapFiles, TerrainObjectReachingPastTheCoordinateRangeIsRefused) {
  // The tower is 3 wide, so starting at 8190 it covers columns 8190 to 8192. The map reads, and
  // the tile set load refuses it.
  content_.objects.push_back({8190, 0, 0, 0, 1});  // 3 wide: reaches 8192
  WriteAll();
  TileMap map;
  std::string error;
  ASSERT_TRUE(map.ReadMap(dir_ / "land.map", error)) << error;
  EXPECT_FALSE(map.ReadTileSet(dir_ / "land.til", error, dir_.Path()));
}

TEST_F(TileMapFiles, MissingFilesGiveClearErrors) {
  TileMap map;
  std::string error;
  EXPECT_FALSE(map.ReadMap(dir_ / "none.map", error));
  EXPECT_FALSE(error.empty());
  // The tile set is read here without a model directory, so the default argument is used.
  EXPECT_FALSE(map.ReadTileSet(dir_ / "none.til", error));
  EXPECT_EQ(error, "Could not load tile set (.til).");
}

TEST_F(TileMapFiles, MissingModelFileLeavesTheModelUnused) {
  WriteAll();
  // With the rock file gone, model 0 is left unused rather than failing the load.
  ASSERT_EQ(std::remove((dir_ / "rock.mdl").c_str()), 0);
  TileMap map;
  std::string error;
  ASSERT_TRUE(map.ReadMap(dir_ / "land.map", error)) << error;
  ASSERT_TRUE(map.ReadTileSet(dir_ / "land.til", error, dir_.Path())) << error;
  EXPECT_FALSE(map.TerrainModels()[0].used);
  // The rock that covered (0, 0) is not in the tree.
  EXPECT_EQ(map.TerrainTree().FindAt(0, 0, 0, 0xFF), 0);
}

// ---- Passability and steps -------------------------------------------------------------

TEST(TileMapSteps, PlainStepMayTouchTheEdgeButALayeredStepMayNot) {
  TileMap map;
  std::string error;
  // A 10 x 10 map with 3 layers, with every tile open.
  ASSERT_TRUE(Load(map, PlainMap(10, 10, 3), TileSet({kOpen}), error)) << error;
  const std::vector<uint8_t> mask(4, 1);
  // The 2-wide footprint at x = 7 moves east to cover columns 8 and 9, the last column. CanStep
  // allows this, and CanStepLayered refuses it.
  EXPECT_TRUE(map.CanStep(7, 3, 0, TileMap::kLeaveEast, 2, mask, false, 90));
  EXPECT_FALSE(map.CanStepLayered(7, 3, 0, TileMap::kLeaveEast, 2, mask, 90));
  EXPECT_TRUE(map.CanStepLayered(6, 3, 0, TileMap::kLeaveEast, 2, mask, 90));
  // From x = 8 an eastward step would cover column 10, which is off the map. From x = 0 a westward
  // step reaches -1.
  EXPECT_FALSE(map.CanStep(8, 3, 0, TileMap::kLeaveEast, 2, mask, false, 90));
  EXPECT_FALSE(map.CanStep(0, 3, 0, TileMap::kLeaveWest, 2, mask, false, 90));
  // East and west together do not move.
  EXPECT_TRUE(map.CanStep(8, 3, 0, TileMap::kLeaveEast | TileMap::kLeaveWest, 2, mask, false, 90));
}

TEST(TileMapSteps, ClimbOverHighGroundJumpsToTheLayerAboveIt) {
  // Ground 3.5 everywhere, layer height 1: a climb from layer 2 reaches ceil(3.5) + 1 = 5.
  const auto high = [](uint32_t, uint32_t) -> uint8_t { return 7; };
  const std::vector<uint8_t> one = {1};
  TileMap six;
  std::string error;
  ASSERT_TRUE(Load(six, PlainMap(6, 6, 6, high), TileSet({kOpen}), error)) << error;
  // Six layers run 0 to 5, so layer 5 exists. With five layers, 5 is out of range and the climb
  // fails.
  EXPECT_TRUE(six.CanStepLayered(2, 2, 2, TileMap::kClimb, 1, one, 90));
  TileMap five;
  ASSERT_TRUE(Load(five, PlainMap(6, 6, 5, high), TileSet({kOpen}), error)) << error;
  EXPECT_FALSE(five.CanStepLayered(2, 2, 2, TileMap::kClimb, 1, one, 90));
  // Without the climb flag on the tile the step is refused.
  TileMap flat;
  ASSERT_TRUE(Load(flat, PlainMap(6, 6, 6, high), TileSet({kOpen & ~TileMap::kClimb}), error)) << error;
  EXPECT_FALSE(flat.CanStepLayered(2, 2, 2, TileMap::kClimb, 1, one, 90));
}

TEST(TileMapSteps, LayerAboveHigherGroundIsNotPassable) {
  const auto bump = [](uint32_t x, uint32_t) -> uint8_t { return x == 1 ? 1 : 0; };  // ground 0.5 at x = 1
  TileMap map;
  std::string error;
  ASSERT_TRUE(Load(map, PlainMap(4, 4, 3, bump), TileSet({kOpen}), error)) << error;
  // Layer 1 over the 0.5 bump is refused, but layer 1 over flat ground, layer 2 over the bump and
  // layer 0 over the bump all pass.
  EXPECT_FALSE(map.IsCellPassable(1, 0, 1, false, 90));
  EXPECT_TRUE(map.IsCellPassable(2, 0, 1, false, 90));
  EXPECT_TRUE(map.IsCellPassable(1, 0, 2, false, 90));
  EXPECT_TRUE(map.IsCellPassable(1, 0, 0, false, 90));
  // Slope: 0.5 up over one cell is 27 degrees on the ground; above it only the sign counts.
  EXPECT_EQ(map.Slope(0, 0), 27);
  // A limit of 26 is below the 27 degree slope at ground level, so the cell is refused.
  EXPECT_FALSE(map.IsCellPassable(0, 0, 0, false, 26));
  EXPECT_TRUE(map.IsCellPassable(2, 0, 1, false, 0));
  EXPECT_FALSE(map.IsCellPassable(2, 0, 1, false, -1));
  // Outside the map and its layers.
  EXPECT_FALSE(map.IsCellPassable(-1, 0, 0, false, 90));
  EXPECT_FALSE(map.IsCellPassable(4, 0, 0, false, 90));
  EXPECT_FALSE(map.IsCellPassable(0, 0, 3, false, 90));
  EXPECT_FALSE(map.IsCellPassable(0, 0, -1, false, 90));
}

TEST(TileMapSteps, SpecialCellsAndTileFlags) {
  content::MapFileContent content = PlainMap(5, 5, 2);
  // Index y * 5 + x puts kind 1 at (3, 2).
  content.tiles[2 * 5 + 3] = 1;  // a special tile at (3, 2)
  TileMap map;
  std::string error;
  ASSERT_TRUE(Load(map, content, TileSet({kOpen, kOpen | TileMap::kSpecial}), error)) << error;
  const std::vector<uint8_t> full(4, 1);
  const std::vector<uint8_t> corner = {1, 0, 0, 0};
  // The 2 x 2 footprint at (2, 1) covers (2..3, 1..2), which includes (3, 2). The corner mask
  // keeps only (2, 1), so the flag is not found.
  EXPECT_TRUE(map.FootprintHasTileFlag(2, 1, 0, 2, full));
  EXPECT_FALSE(map.FootprintHasTileFlag(2, 1, 0, 2, corner));
  EXPECT_FALSE(map.FootprintHasTileFlag(2, 1, 1, 2, full));
  // At (4, 1) the footprint would reach column 5, and the answer is false.
  EXPECT_FALSE(map.FootprintHasTileFlag(4, 1, 0, 2, full));  // reaches outside
  // With the last-but-one argument true, the special cell passes and the plain cell (2, 2) does
  // not.
  EXPECT_TRUE(map.IsCellPassable(3, 2, 0, true, 90));
  EXPECT_FALSE(map.IsCellPassable(2, 2, 0, true, 90));
}

TEST(TileMapSteps, StepNeedsTheLeavingCellsDirection) {
  content::MapFileContent content = PlainMap(6, 6, 2);
  content.tiles[2 * 6 + 2] = 1;  // (2, 2) may be left only westward
  TileMap map;
  std::string error;
  // Kind 1's flags carry only kLeaveWest among the directions.
  ASSERT_TRUE(Load(map, content, TileSet({kOpen, 0x80 | TileMap::kLeaveWest}), error)) << error;
  const std::vector<uint8_t> one = {1};
  EXPECT_FALSE(map.CanStep(2, 2, 0, TileMap::kLeaveEast, 1, one, false, 90));
  EXPECT_TRUE(map.CanStep(2, 2, 0, TileMap::kLeaveWest, 1, one, false, 90));
  // Entering (2, 2) from (3, 2) needs only the leaving cell's direction, not the target's.
  EXPECT_TRUE(map.CanStep(3, 2, 0, TileMap::kLeaveWest, 1, one, false, 90));  // into (2, 2)
  // The move from (2, 2) to (3, 2) goes east out of (2, 2), so it is refused. The reverse move and
  // the move into (2, 2) from (2, 1) leave open cells.
  EXPECT_FALSE(map.CanMoveTo(2, 2, 0, 3, 2, 0, 1, one, false, false, 90));
  EXPECT_TRUE(map.CanMoveTo(3, 2, 0, 2, 2, 0, 1, one, false, false, 90));
  EXPECT_TRUE(map.CanMoveTo(2, 1, 0, 2, 2, 0, 1, one, false, false, 90));
}

TEST(TileMapSteps, StepFromOutsideTheMapIsRefusedWithoutReadingThere) {
  TileMap map;
  std::string error;
  ASSERT_TRUE(Load(map, PlainMap(4, 4, 2), TileSet({kOpen}), error)) << error;
  const std::vector<uint8_t> one = {1};
  EXPECT_FALSE(map.CanStep(-1, 0, 0, TileMap::kLeaveEast, 1, one, false, 90));
  EXPECT_FALSE(map.CanStep(0, -1, 0, TileMap::kLeaveSouth, 1, one, false, 90));
  // Adding the climb flag does not get a step started from outside the map.
  EXPECT_FALSE(map.CanStepLayered(-1, 0, 0, TileMap::kLeaveEast | TileMap::kClimb, 1, one, 90));
  // A mask shorter than its side refuses instead of reading past it.
  EXPECT_FALSE(map.CanStep(1, 1, 0, TileMap::kLeaveEast, 2, one, false, 90));
}

TEST(TileMapHeights, CellsOffTheMapHaveNoGroundAndReadNoGrid) {
  TileMap map;
  std::string error;
  // Ground 100 everywhere (byte 200, scale 127.5), layer height 1.
  ASSERT_TRUE(Load(map, PlainMap(4, 4, 8, [](uint32_t, uint32_t) { return uint8_t{200}; }), TileSet({kOpen}), error))
      << error;
  EXPECT_FLOAT_EQ(map.GroundHeight(0, 0), 100.0f);
  // The extreme coordinates check that cells far off the map are still treated as off the map and
  // not read from the grid.
  for (const auto& [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 4}, {INT32_MAX, INT32_MAX}, {INT32_MIN, 2}}) {
    EXPECT_EQ(map.GroundHeight(x, y), 0.0f) << x << "," << y;
    // Off the map, layer 0 has height 0, and layer 3 has height 3 * layer height = 3.0.
    EXPECT_EQ(map.CellHeight(x, y, 0), 0.0f) << x << "," << y;
    EXPECT_FLOAT_EQ(map.CellHeight(x, y, 3), 3.0f) << x << "," << y;
    EXPECT_EQ(map.HeightLayer(x, y, 3), 2) << x << "," << y;
  }
  EXPECT_EQ(map.HeightLayer(0, 0, 3), 0);
  // The off-map end sits at 2.0 (layer 2 times layer height 1) and (0, 0) sits at ground 100. With
  // these flags the result is that gap of 98, squared.
  EXPECT_FLOAT_EQ(map.DistanceSquared(-1, 0, 2, 0, 0, 0, false, true, false, false), 98.0f * 98.0f);
}

TEST(TileMapSteps, DescendingMoveStartsFromTheClimbedLayer) {
  TileMap map;
  std::string error;
  ASSERT_TRUE(Load(map, PlainMap(6, 6, 4), TileSet({kOpen}), error)) << error;
  const std::vector<uint8_t> one = {1};
  // From layer 2 down to layer 1 over flat ground, and up again.
  EXPECT_TRUE(map.CanMoveTo(2, 2, 2, 2, 2, 1, 1, one, true, false, 90));
  EXPECT_TRUE(map.CanMoveTo(2, 2, 1, 2, 2, 2, 1, one, true, false, 90));
  // These match the off-map case above: layer 3 gives 2 and layer 1 gives 0.
  EXPECT_EQ(map.HeightLayer(2, 2, 3), 2);
  EXPECT_EQ(map.HeightLayer(2, 2, 1), 0);
}

}  // namespace
