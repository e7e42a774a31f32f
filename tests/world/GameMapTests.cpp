// The game map against the engine's tile map on the same files (the demo's and random
// ones): passability, slopes, terrain tops and the object found on a cell; the map file's
// run-length code and saving; refusals and the faults the map mends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include "DemoScenario.h"
#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "sim/RunLength.h"
#include "sim/TileMap.h"
#include "sys/Files.h"
#include "world/GameMap.h"
#include "writers/FootprintModelWriter.h"
#include "writers/ImageWriter.h"
#include "writers/MapFileWriter.h"
#include "writers/TileSetWriter.h"

using testing_support::TempDir;

namespace {

// Bundles one generated map's description so the same content can be written to bytes and read by
// both the engine's TileMap and the client's GameMap.
struct MapFiles {
  content::MapFileContent map;
  content::TileSetContent tileSet;
  std::vector<content::FootprintModelFile> models;  // model m is file "m<m>.mdl"
};

// Gives the file name under which tile-set model entry m is listed and later looked up, e.g. 2
// gives "m2.mdl".
std::string ModelName(size_t m) { return "m" + std::to_string(m) + ".mdl"; }

// The returned source captures the MapFiles by reference, so it must not outlive them. It
// re-encodes the matching footprint model on each call. Any name not of the form ModelName(m),
// such as the "." RandomMap sometimes lists, yields nullopt.
GameMap::FileSource ModelSource(const MapFiles& files) {
  return [&files](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    for (size_t m = 0; m < files.models.size(); ++m) {
      if (name == ModelName(m)) return content::EncodeFootprintModel(files.models[m]);
    }
    return std::nullopt;
  };
}

// A random map: sizes, border, levels, level height and height scale (0 and negative
// included), tiles, heights, tile flags and terrain objects of random footprints.
MapFiles RandomMap(std::mt19937& rng) {
  // Inclusive range: low plus rng modulo the span width, e.g. pick(1, 20) yields 1..20 and pick(0,
  // 0) always yields 0.
  const auto pick = [&rng](uint32_t low, uint32_t high) { return low + static_cast<uint32_t>(rng() % (high - low + 1)); };
  MapFiles f;
  content::MapFileContent& m = f.map;
  m.revision = pick(0, 1000);
  m.width = pick(1, 20);
  m.height = pick(1, 20);
  // The stored grid is up to five cells wider and taller than the playable area, so the border can
  // be empty or uneven.
  m.storedWidth = m.width + pick(0, 5);
  m.storedHeight = m.height + pick(0, 5);
  // Offsets stay within the slack, so the playable window fits inside the stored grid, e.g. width
  // 6 and stored width 9 give a column offset of 0..3.
  m.columnOffset = pick(0, m.storedWidth - m.width);
  m.rowOffset = pick(0, m.storedHeight - m.height);
  // Zero levels is allowed here so both readers meet the level-less case.
  m.layerCount = pick(0, 5);
  const float levelHeights[] = {1.0f, 0.75f, 2.5f, 13.1f, 0.3f};
  // Zero, negative and very large scales go to both readers unchanged, so the two must agree even
  // on degenerate height scaling.
  const float scales[] = {255.0f, 127.5f, 0.0f, -40.0f, 17.3f, 600.0f};
  m.layerHeight = levelHeights[rng() % 5];
  m.heightScale = scales[rng() % 6];
  // The product is taken in size_t and covers the whole stored grid, border included. The largest
  // case is 25 * 25 = 625 cells.
  const size_t cells = size_t{m.storedWidth} * m.storedHeight;
  const uint32_t roughness = pick(0, 255);
  for (size_t i = 0; i < cells; ++i) {
    // The low nibble picks tile 0..3 and the high nibble 0..2, so every cell names a tile the
    // random tile set defines.
    m.tiles.push_back(static_cast<uint8_t>(rng() % 4 | (rng() % 3) << 4));
    // Roughness bounds the height spread: 0 gives a flat map, 255 lets neighbouring heights differ
    // by the full byte range.
    m.heights.push_back(static_cast<uint8_t>(rng() % (roughness + 1)));
  }
  // Only the first byte of each of the 256 tile records is randomised. Tile 1 then always has 0x80
  // set in that byte.
  for (size_t t = 0; t < 256; ++t) f.tileSet.tiles[t][0] = static_cast<uint8_t>(rng());
  f.tileSet.tiles[1][0] |= 0x80;
  const size_t modelCount = pick(0, 4);
  for (size_t i = 0; i < modelCount; ++i) {
    content::FootprintModelFile model;
    model.size = static_cast<uint8_t>(pick(1, 4));
    // Model heights are multiples of 1/7 from 0 up to 40/7, about 5.71.
    model.height = static_cast<float>(pick(0, 40)) / 7.0f;
    model.mask.clear();
    // The footprint mask holds size * size entries, each 0..3.
    for (size_t c = 0; c < size_t{model.size} * model.size; ++c) model.mask.push_back(static_cast<uint8_t>(rng() % 4));
    f.models.push_back(model);
    // About one entry in five is named "." so the tile set lists a model that the source cannot
    // serve. The entry's second field is a random 16-bit value.
    f.tileSet.models.push_back({rng() % 5 == 0 ? std::string(".") : ModelName(i), static_cast<uint16_t>(rng())});
  }
  // Objects are generated only when a model exists, since each object's model index is picked from
  // 0..modelCount-1.
  if (modelCount > 0) {
    const size_t objects = pick(0, 30);
    for (size_t i = 0; i < objects; ++i) {
      content::MapTerrainObject o;
      // Positions run from 3 cells before the playable area to 3 past it, so objects land in the
      // border and beyond the stored grid too.
      o.x = static_cast<int16_t>(static_cast<int32_t>(pick(0, m.width + 6)) - 3);
      o.y = static_cast<int16_t>(static_cast<int32_t>(pick(0, m.height + 6)) - 3);
      // Levels run from 0 to one past the level count, and one object in eight is shifted down by
      // one, so level -1 also occurs.
      o.layer = static_cast<int16_t>(static_cast<int32_t>(pick(0, m.layerCount + 1)) - (rng() % 8 == 0 ? 1 : 0));
      o.rotation = static_cast<uint8_t>(pick(0, 7));
      o.model = static_cast<uint8_t>(pick(0, static_cast<uint32_t>(modelCount - 1)));
      m.objects.push_back(o);
    }
  }
  return f;
}

// Every playable cell and level: the client's answers equal the engine's.
void ExpectSameAsEngine(const GameMap& client, const TileMap& engine, const std::string& what) {
  // Sizes and level counts are asserted first, so the loops below index both maps within the same
  // bounds.
  ASSERT_EQ(client.Width(), engine.Width()) << what;
  ASSERT_EQ(client.Height(), engine.Height()) << what;
  ASSERT_EQ(client.LevelCount(), engine.LayerCount()) << what;
  const int32_t levels = static_cast<int32_t>(engine.LayerCount());
  for (int32_t y = 0; y < static_cast<int32_t>(engine.Height()); ++y) {
    for (int32_t x = 0; x < static_cast<int32_t>(engine.Width()); ++x) {
      // The slope is checked both in the raw stored grid, via StoredIndex, and through SlopeAt, so
      // a stale cache and a wrong accessor are told apart.
      ASSERT_EQ(client.grid.limitLayer[static_cast<size_t>(client.StoredIndex(x, y))], engine.Slope(x, y))
          << what << " slope at " << x << "," << y;
      ASSERT_EQ(client.SlopeAt(x, y), engine.Slope(x, y)) << what << " SlopeAt " << x << "," << y;
      // Levels -1 and LayerCount lie one outside the valid range on each side, so both readers'
      // out-of-range answers are compared as well.
      for (int32_t level = -1; level <= levels; ++level) {
        for (bool second : {false, true}) {
          // Limits -1 and 0 test the lower edge; 90 is the largest angle tried.
          for (int32_t limit : {-1, 0, 10, 45, 90}) {
            ASSERT_EQ(client.IsCellPassable(x, y, level, second, limit),
                      engine.IsCellPassable(x, y, level, second, limit))
                << what << " passability at " << x << "," << y << " level " << level << " limit " << limit;
          }
        }
        // Single-bit masks, their union and an all-bits mask check that the object search filters
        // by the same bits in both readers.
        for (uint8_t bits : {uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{0xFF}}) {
          ASSERT_EQ(client.FindObjectAt(x, y, level, bits), engine.TerrainTree().FindAt(x, y, level, bits))
              << what << " FindAt " << x << "," << y << " level " << level;
        }
      }
    }
  }
  const std::vector<TerrainObject>& engineObjects = engine.TerrainObjects();
  ASSERT_EQ(client.objects.size(), engineObjects.size()) << what;
  // Index 0 is skipped: both object lists start with a sentinel entry, which the saving tests show
  // is not written to the file.
  for (size_t i = 1; i < engineObjects.size(); ++i) {
    EXPECT_EQ(client.objects[i].top, engineObjects[i].topLayer) << what << " top of object " << i;
  }
}

// Writes the demo scenario to a temporary folder and loads it once through the client's scenario
// loader and once through the engine. Loading also registers the map as GameMap::Current.
TEST(GameMap, DemoMapAgreesWithTheEngine) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(demo::WriteDemoScenario(dir.Path(), error)) << error;
  std::unique_ptr<GameMap> map = GameMap::LoadScenarioMap(dir.Path(), "demo.cmap", "demo.til", false, error);
  ASSERT_TRUE(map) << error;
  TileMap engine;
  ASSERT_TRUE(engine.ReadMap(dir.Path() + "/demo.cmap", error)) << error;
  ASSERT_TRUE(engine.ReadTileSet(dir.Path() + "/demo.til", error, dir.Path())) << error;
  ExpectSameAsEngine(*map, engine, "demo");
  EXPECT_EQ(GameMap::Current(), map.get());
}

TEST(GameMap, RandomMapsAgreeWithTheEngine) {
  // A fixed seed makes each of the 100 generated maps reproducible when a case fails.
  std::mt19937 rng(28);
  for (int i = 0; i < 100; ++i) {
    const MapFiles files = RandomMap(rng);
    const std::vector<uint8_t> mapBytes = content::WriteMapFile(files.map);
    const std::vector<uint8_t> tileBytes = content::WriteTileSet(files.tileSet);
    std::string engineError, clientError;
    TileMap engine;
    const bool engineRead = engine.ReadMapBytes(mapBytes, engineError) &&
                            engine.ReadTileSetBytes(tileBytes, ModelSource(files), engineError);
    std::unique_ptr<GameMap> client = GameMap::LoadBytes(mapBytes, clientError);
    const bool clientRead = client && client->LoadTileSetBytes(tileBytes, ModelSource(files), clientError);
    // Acceptance must match: both accept or both refuse. Both error texts are printed so a
    // disagreement shows which reader objected.
    ASSERT_EQ(clientRead, engineRead) << "map " << i << ": " << engineError << " / " << clientError;
    if (!engineRead) continue;
    ExpectSameAsEngine(*client, engine, "map " + std::to_string(i));
    // ExpectSameAsEngine's ASSERTs only leave the helper, so the test stops here rather than
    // checking later maps after a fatal mismatch.
    if (::testing::Test::HasFatalFailure()) return;
    // The stored grids come through whole, border included.
    EXPECT_EQ(client->grid.nibbleLayer, files.map.tiles);
    EXPECT_EQ(client->grid.heightLayer, files.map.heights);
    // The border offsets read back as the stored column and row offsets.
    EXPECT_EQ(client->BorderX(), static_cast<int32_t>(files.map.columnOffset));
    EXPECT_EQ(client->BorderY(), static_cast<int32_t>(files.map.rowOffset));
  }
}

// ---- Run-length code --------------------------------------------------------------------

TEST(GameMapRunLength, CodesAsTheMapFileRules) {
  // Each case gives a grid and its exact code. A count below 0x80 is followed by one repeated
  // byte; 0x80 | n is followed by n bytes copied as they are.
  struct Case {
    std::vector<uint8_t> grid;
    std::vector<uint8_t> coded;
  };
  // 300 equal bytes need three runs, since one count byte holds at most 127: 127 + 127 + 46 = 300.
  std::vector<uint8_t> same300(300, 7);
  const Case cases[] = {
      {same300, {127, 7, 127, 7, 46, 7}},
      {{1, 2, 3, 3, 3, 4}, {0x82, 1, 2, 3, 3, 0x81, 4}},
      {{1, 2, 2, 2}, {0x84, 1, 2, 2, 2}},  // the last four bytes: one literal
      {{9, 9, 9, 1, 2, 2, 5}, {3, 9, 0x84, 1, 2, 2, 5}},
      {{1, 2, 3, 4, 5, 6, 6, 6, 6}, {0x85, 1, 2, 3, 4, 5, 4, 6}},
      {{}, {}},
      {{5}, {0x81, 5}},
  };
  for (const Case& c : cases) {
    // The grid size is streamed so a failing case can be told apart.
    EXPECT_EQ(content::EncodeRunLength(c.grid), c.coded) << c.grid.size();
    // The decoder fills a buffer sized in advance to the grid, so the expected cell count comes
    // from the buffer, not from the code.
    std::vector<uint8_t> decoded(c.grid.size());
    ByteReader r(c.coded);
    ASSERT_TRUE(RunLength::Decode(r, decoded));
    EXPECT_EQ(decoded, c.grid);
  }
  // A long literal stretch stops at 127 bytes.
  std::vector<uint8_t> counting(200);
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
  // 200 distinct bytes give one literal of 127 (header 0xFF) and one of 73 (header at index 128):
  // 1 + 127 + 1 + 73 = 202 bytes.
  const std::vector<uint8_t> coded = content::EncodeRunLength(counting);
  ASSERT_EQ(coded.size(), 202u);
  EXPECT_EQ(coded[0], 0xFF);
  EXPECT_EQ(coded[128], 0x80 | 73);
}

// ---- Saving -----------------------------------------------------------------------------

content::MapFileContent SmallMap() {
  // A 2 x 1 playable area inside a 4 x 3 stored grid with a one-cell border, two levels, all tiles
  // 1 and flat heights; its single object lies at x -2, outside the playable columns.
  content::MapFileContent m;
  m.revision = 41;
  m.width = 2;
  m.height = 1;
  m.storedWidth = 4;
  m.storedHeight = 3;
  m.columnOffset = 1;
  m.rowOffset = 1;
  m.layerCount = 2;
  m.layerHeight = 1.0f;
  m.heightScale = 255.0f;
  m.tiles.assign(12, 1);
  m.heights.assign(12, 0);
  m.objects.push_back({-2, 3, 1, 5, 0});
  return m;
}

// Save writes revision + 1 and keeps it, so saving twice goes 41, 42, 43. The object list is
// written without its sentinel.
TEST(GameMapSave, WritesRevisionsOneAndTwoUpAndOneObject) {
  TempDir dir;
  const std::string path = dir.Path() + "/small.cmap";
  std::string error;
  std::unique_ptr<GameMap> map = GameMap::LoadBytes(content::WriteMapFile(SmallMap()), error);
  ASSERT_TRUE(map) << error;
  ASSERT_TRUE(map->Save(path, error)) << error;
  std::vector<uint8_t> first;
  ASSERT_TRUE(sys::ReadWholeFile(path, first));
  const std::vector<uint8_t> expected = {
      'C', 'M', 'A', 'P', 0,  42, 0, 0, 0,  // tag, revision 42
      1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,   // height 1, width 2, levels 2
      3, 0, 0, 0, 4, 0, 0, 0,               // padded height 3, width 4
      1, 0, 0, 0, 1, 0, 0, 0,               // borders
      0x00, 0x00, 0x80, 0x3F,               // level height 1.0
      0x00, 0x00, 0x7F, 0x43,               // height scale 255.0
      12, 1,                                // tile grid: one run
      12, 0,                                // height grid
      1, 0,                                 // one object, no sentinel
      0xFE, 0xFF, 3, 0, 1, 0, 5, 0,         // x -2, y 3, level 1, rotation 5, type 0
  };
  EXPECT_EQ(first, expected);
  ASSERT_TRUE(map->Save(path, error)) << error;
  std::vector<uint8_t> second;
  ASSERT_TRUE(sys::ReadWholeFile(path, second));
  // Byte 5 is the revision's low byte, right after the five-byte tag.
  EXPECT_EQ(second[5], 43);
  EXPECT_EQ(map->revision, 43u);
  // The engine reads what was saved.
  TileMap engine;
  ASSERT_TRUE(engine.ReadMapBytes(second, error)) << error;
  EXPECT_EQ(engine.Revision(), 43u);
  // Two objects: the reader adds the sentinel back in front of the one saved object.
  ASSERT_EQ(engine.TerrainObjects().size(), 2u);
  EXPECT_EQ(engine.TerrainObjects()[1].x, -2);
}

// A failed save must leave both the existing file and the in-memory revision untouched, whether
// the final rename or the folder lookup fails.
TEST(GameMapSave, AFailedSaveKeepsTheOldFileAndTheRevision) {
  TempDir dir;
  std::string error;
  std::unique_ptr<GameMap> map = GameMap::LoadBytes(content::WriteMapFile(SmallMap()), error);
  ASSERT_TRUE(map);
  // A folder stands where the file should go: the rename over it fails.
  const std::string blocked = dir.Path() + "/blocked.cmap";
  std::filesystem::create_directories(blocked + "/inside");
  EXPECT_FALSE(map->Save(blocked, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(blocked + "/inside"));
  EXPECT_EQ(map->revision, 41u);
  EXPECT_FALSE(map->Save(dir.Path() + "/no/such/folder/x.cmap", error));
  EXPECT_EQ(map->revision, 41u);
}

// 65535 objects plus the sentinel load as 65536 entries. Adding one more makes 65536 real objects,
// which the file's two-byte count cannot hold, so Save refuses with an error naming the limit and
// writes no file.
TEST(GameMapSave, SixtyFiveThousandFiveHundredThirtyFiveObjectsLoadAndOneMoreIsRefused) {
  content::MapFileContent m = SmallMap();
  m.objects.assign(65535, content::MapTerrainObject{1, 1, 0, 0, 0});
  std::string error;
  std::unique_ptr<GameMap> map = GameMap::LoadBytes(content::WriteMapFile(m), error);
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(map->objects.size(), 65536u);  // the sentinel and every object, the count not wrapped
  std::vector<GameMapObject> more = map->objects;
  more.push_back(GameMapObject{1, 1, 0, 0, 0, 1});
  map->SetObjects(std::move(more));
  TempDir dir;
  EXPECT_FALSE(map->Save(dir.Path() + "/many.cmap", error));
  EXPECT_NE(error.find("65535"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/many.cmap"));
}

// ---- Refusals ---------------------------------------------------------------------------

TEST(GameMapLoad, RefusesWhatTheEngineRefuses) {
  // Every proper prefix of a valid file, the empty one included, must be refused by both readers,
  // and the engine must refuse each of them.
  const std::vector<uint8_t> good = content::WriteMapFile(SmallMap());
  std::string error;
  // Every cut.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
    TileMap engine;
    const bool engineRead = engine.ReadMapBytes(bytes, error);
    EXPECT_EQ(static_cast<bool>(GameMap::LoadBytes(bytes, error)), engineRead) << cut;
    EXPECT_FALSE(engineRead) << cut;
  }
  struct Case {
    const char* what;
    std::function<void(content::MapFileContent&)> change;
  };
  // Each change breaks one rule on an otherwise valid map. Column offset 3 plus width 2 exceeds
  // the stored width of 4.
  const Case cases[] = {
      {"offset beyond the stored grid", [](content::MapFileContent& m) { m.columnOffset = 3; }},
      {"32 levels", [](content::MapFileContent& m) { m.layerCount = 32; }},
      {"level height 0", [](content::MapFileContent& m) { m.layerHeight = 0.0f; }},
      {"level height NaN", [](content::MapFileContent& m) { m.layerHeight = std::numeric_limits<float>::quiet_NaN(); }},
      {"width 0", [](content::MapFileContent& m) { m.width = 0; }},
  };
  for (const Case& c : cases) {
    content::MapFileContent m = SmallMap();
    c.change(m);
    const std::vector<uint8_t> bytes = content::WriteMapFile(m);
    TileMap engine;
    EXPECT_FALSE(engine.ReadMapBytes(bytes, error)) << c.what;
    // The error is cleared first, so the check below proves the client itself reported a reason.
    error.clear();
    EXPECT_FALSE(GameMap::LoadBytes(bytes, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// The header fills bytes 0..44 (tag 5, revision 4, three sizes 12, padded sizes 8, borders 8, two
// floats 8), so byte 45 is the tile grid's run count.
TEST(GameMapLoad, ARunCrossingTheGridEndIsClipped) {
  content::MapFileContent m = SmallMap();
  std::vector<uint8_t> bytes = content::WriteMapFile(m);
  // The tile grid's run of 12 becomes 127: the engine reads the run whole and keeps 12.
  bytes[45] = 127;
  std::string error;
  std::unique_ptr<GameMap> map = GameMap::LoadBytes(bytes, error);
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(map->grid.nibbleLayer, std::vector<uint8_t>(12, 1));
  // The height grid and the object list still read correctly after the clipped run, so the
  // overlong run does not shift the following data.
  EXPECT_EQ(map->objects.size(), 2u);
}

// A missing map file's error names the path. A UTF-8 path is reported with its two-byte sequence
// as the single byte the test expects.
TEST(GameMapLoad, MissingFilesReportAClearErrorAndLeaveNoMap) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(GameMap::Load(dir.Path() + "/none.cmap", error));
  EXPECT_NE(error.find("none.cmap"), std::string::npos);
  // A map named beyond ASCII (UTF-8 on the disk) is named by its letters, the game's text.
  EXPECT_FALSE(GameMap::Load(dir.Path() + "/\xc3\x96" "dland.cmap", error));
  EXPECT_EQ(error, "Could not load map file: " + dir.Path() + "/\xd6" "dland.cmap");
  testing_support::WriteFile(dir.Path() + "/a.cmap", content::WriteMapFile(SmallMap()));
  EXPECT_FALSE(GameMap::LoadScenarioMap(dir.Path(), "a.cmap", "none.til", false, error));
  // A missing tile set gives a fixed message that does not name the file.
  EXPECT_EQ(error, "Could not load tile set (.til).");
  EXPECT_STREQ(GameMap::kLoadErrorTitle, "Error Loading Scenario");
}

// The only object names model 2 while the tile set lists just one model. The tile set load fails,
// and its error names the index.
TEST(GameMapLoad, AnObjectNamingAModelBeyondTheTileSetIsRefused) {
  MapFiles files;
  files.map = SmallMap();
  files.map.objects[0].model = 2;
  files.models.push_back({});
  files.tileSet.models.push_back({ModelName(0), 0});
  std::string error;
  std::unique_ptr<GameMap> map = GameMap::LoadBytes(content::WriteMapFile(files.map), error);
  ASSERT_TRUE(map);
  EXPECT_FALSE(map->LoadTileSetBytes(content::WriteTileSet(files.tileSet), ModelSource(files), error));
  EXPECT_NE(error.find("model 2"), std::string::npos);
}

// Tile record offsets as used here: byte 12 holds the texture set index, bytes 24..27 a float
// period and bytes 28 onward the tile's name. A tile with no name reads back as an empty string.
TEST(GameMapLoad, TileSetFieldsTheEngineSkipsAreKept) {
  MapFiles files;
  files.map = SmallMap();
  files.tileSet.value = 77;
  files.tileSet.tileNames[3] = "water";
  auto& tile = files.tileSet.tiles[3];
  tile[0] = 0x80;
  tile[12] = 44;  // texture set index
  const float period = 2.5f;
  std::memcpy(&tile[24], &period, 4);
  std::memcpy(&tile[28], "Shallow water", 13);
  files.models.push_back({});
  files.tileSet.models.push_back({ModelName(0), 1234});
  std::string error;
  std::unique_ptr<GameMap> map = GameMap::LoadBytes(content::WriteMapFile(files.map), error);
  ASSERT_TRUE(map);
  ASSERT_TRUE(map->LoadTileSetBytes(content::WriteTileSet(files.tileSet), ModelSource(files), error)) << error;
  EXPECT_EQ(map->tileSetRevision, 77u);
  EXPECT_EQ(map->textureSetNames[3], "water");
  EXPECT_EQ(map->TileTextureSetIndex(3), 44u);
  EXPECT_EQ(map->TileFloat(3, GameMap::kTilePeriodOffset), 2.5f);
  EXPECT_EQ(map->TileName(3), "Shallow water");
  EXPECT_EQ(map->TileName(4), "");
  ASSERT_EQ(map->objectTypes.size(), 1u);
  EXPECT_EQ(map->objectTypes[0].period, 1234);
  EXPECT_EQ(map->objectTypes[0].modelName, ModelName(0));
  EXPECT_TRUE(map->objectTypes[0].HasModel());
  // Tile bytes 1 mark tile 1 (ground) and tile 0 (second nibble) used, and nothing else.
  EXPECT_EQ(map->tileUsed[1], 1);
  EXPECT_EQ(map->tileUsed[0], 1);
  EXPECT_EQ(map->tileUsed[2], 0);
}

// A new map is filled with ground tile 1 across the whole stored grid. 15 x 9 stored around 10 x 6
// playable puts the border at 2 columns and 1 row. Save then gives revision 1, which the engine
// reads.
TEST(GameMap, ANewEmptyLevelIsGroundTileOneAndSavesForTheEngine) {
  TempDir dir;
  content::TileSetContent tiles;
  tiles.tiles[1][0] = 0x80;
  tiles.tiles[1][8] = 0x3F;  // a tiny scale, but not 0
  tiles.tiles[5][11] = 0x40;  // 2.0
  testing_support::WriteFile(dir.Path() + "/set.til", content::WriteTileSet(tiles));
  std::string error;
  std::unique_ptr<GameMap> map =
      GameMap::CreateEmpty(10, 6, 2, 15, 9, 1.5f, 20.0f, dir.Path() + "/set.til", dir.Path(), error);
  ASSERT_TRUE(map) << error;
  EXPECT_EQ(map->BorderX(), 2);
  EXPECT_EQ(map->BorderY(), 1);
  EXPECT_EQ(map->grid.nibbleLayer, std::vector<uint8_t>(15 * 9, 1));
  EXPECT_EQ(map->objects.size(), 1u);
  // Only tiles 1 and 5 are marked used, though every cell is tile 1.
  for (size_t t = 0; t < 256; ++t) EXPECT_EQ(map->tileUsed[t], t == 1 || t == 5 ? 1 : 0) << t;
  EXPECT_TRUE(map->IsCellPassable(9, 5, 0, false, 0));
  ASSERT_TRUE(map->Save(dir.Path() + "/new.cmap", error)) << error;
  TileMap engine;
  ASSERT_TRUE(engine.ReadMap(dir.Path() + "/new.cmap", error)) << error;
  EXPECT_EQ(engine.Width(), 10u);
  EXPECT_EQ(engine.Revision(), 1u);
  // A stored width of 8, narrower than the playable 10, is refused, as is a missing tile set.
  EXPECT_FALSE(GameMap::CreateEmpty(10, 6, 2, 8, 9, 1.5f, 20.0f, dir.Path() + "/set.til", dir.Path(), error));
  EXPECT_FALSE(GameMap::CreateEmpty(10, 6, 2, 15, 9, 1.5f, 20.0f, dir.Path() + "/none.til", dir.Path(), error));
}

// SettleTerrainObjects leaves the map registered as current, and destroying it clears the
// registration, so Current never points at a dead map.
TEST(GameMap, TheCurrentMapIsForgottenWhenItDies) {
  std::string error;
  std::unique_ptr<GameMap> map = GameMap::LoadBytes(content::WriteMapFile(SmallMap()), error);
  ASSERT_TRUE(map);
  map->SettleTerrainObjects();
  EXPECT_EQ(GameMap::Current(), map.get());
  map.reset();
  EXPECT_EQ(GameMap::Current(), nullptr);
}

// Heights i * 20 for the 12 stored cells stay within a byte (0..220). Export returns 0 on success
// and 1 when the folder is missing.
TEST(GameMap, HeightMapsExportAndImport) {
  TempDir dir;
  content::MapFileContent m = SmallMap();
  for (size_t i = 0; i < m.heights.size(); ++i) m.heights[i] = static_cast<uint8_t>(i * 20);
  std::string error;
  std::unique_ptr<GameMap> map = GameMap::LoadBytes(content::WriteMapFile(m), error);
  ASSERT_TRUE(map);
  const std::string path = dir.Path() + "/heights.tga";
  ASSERT_EQ(map->ExportHeightmap(path), 0);
  std::vector<uint8_t> tga;
  ASSERT_TRUE(sys::ReadWholeFile(path, tga));
  ASSERT_EQ(tga.size(), 18u + 12u * 3u);  // uncompressed: header and 3 bytes a pixel
  EXPECT_EQ(tga[2], 2);                   // true colour, no run-length coding
  EXPECT_EQ(tga[16], 24);
  EXPECT_EQ(map->ExportHeightmap(dir.Path() + "/no/such/folder/h.tga"), 1);

  std::unique_ptr<GameMap> other = GameMap::LoadBytes(content::WriteMapFile(SmallMap()), error);
  ASSERT_TRUE(other);
  std::string name = path;
  // Import returns 0 on success, 1 for a missing file and 2 for a 2 x 2 image that does not fit
  // the 4 x 3 grid. After a failure the heights are unchanged.
  ASSERT_EQ(other->ImportHeightmap(name), 0);
  EXPECT_EQ(name, dir.Path() + "/heights");  // the extension is cut off the caller's string
  EXPECT_EQ(other->grid.heightLayer, m.heights);
  EXPECT_EQ(other->grid.limitLayer, map->grid.limitLayer);  // slopes follow
  std::string missing = dir.Path() + "/none.png";
  EXPECT_EQ(other->ImportHeightmap(missing), 1);
  ASSERT_TRUE(content::WritePng(dir.Path() + "/small.png", 2, 2, 1, std::vector<uint8_t>(4, 9)));
  std::string small = dir.Path() + "/small.png";
  EXPECT_EQ(other->ImportHeightmap(small), 2);
  EXPECT_EQ(other->grid.heightLayer, m.heights);
}

// An empty image gives black for every entry. Otherwise c[0] is the darkest, c[1] the mean and
// c[2] the brightest colour, each in linear light. Channel 0 averages linear 1 and 0 to 0.5.
TEST(GameMap, ReferenceColoursInLinearLight) {
  render::Image empty;
  const auto none = GameMap::ReferenceColours(empty);
  for (const auto& colour : none) EXPECT_EQ(colour, (std::array<float, 3>{0, 0, 0}));
  render::Image two;
  two.width = 2;
  two.height = 1;
  two.channels = 3;
  two.pixels = {255, 255, 255, 0, 10, 188};
  const auto c = GameMap::ReferenceColours(two);
  const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  EXPECT_FLOAT_EQ(c[0][1], static_cast<float>(linear(10 / 255.0)));   // darkest
  EXPECT_FLOAT_EQ(c[0][2], static_cast<float>(linear(188 / 255.0)));
  EXPECT_FLOAT_EQ(c[1][0], 0.5f);                                     // mean
  EXPECT_FLOAT_EQ(c[2][0], 1.0f);                                     // brightest
}

TEST(GameMap, AnimationFrames) {
  struct Case {
    uint32_t frames;
    float period;
    double time;
    uint32_t expected;
  };
  // The frame is the floor of frames times the time's wrapped fraction of the period, e.g. 4 * 5/8
  // = 2.5 gives 2. A zero or NaN period, an infinite time, time 0 and zero frames all give frame
  // 0.
  const Case cases[] = {
      {4, 8.0f, 5.0, 2},  // 5/8 of the period
      {4, 8.0f, 13.0, 2},
      {4, 8.0f, -3.0, 2},  // -3/8 wraps to 5/8
      {4, 0.0f, 5.0, 0},
      {4, std::numeric_limits<float>::quiet_NaN(), 5.0, 0},
      {4, 8.0f, std::numeric_limits<double>::infinity(), 0},
      {4, 8.0f, 0.0, 0},
      {0, 8.0f, 5.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GameMap::AnimationFrame(c.frames, c.period, c.time), c.expected) << c.time;
}

// Stored cell 0 is the border corner (-1, -1). Its slope is atan(255), about 89.78 degrees, which
// rounds to 90. Cells outside the stored grid report 255.
TEST(GameMap, SlopesAndPlacementAtTheEdges) {
  content::MapFileContent m = SmallMap();
  m.heights[0] = 255;  // a border corner one unit above its neighbours
  std::string error;
  std::unique_ptr<GameMap> map = GameMap::LoadBytes(content::WriteMapFile(m), error);
  ASSERT_TRUE(map);
  // The corner's 3 neighbours lie 255 units below: atan(255) in degrees, rounded.
  const uint8_t steep = static_cast<uint8_t>(std::atan(255.0) * 180.0 / 3.14159265358979 + 0.5);
  EXPECT_EQ(map->grid.limitLayer[0], steep);
  EXPECT_EQ(map->SlopeAt(-1, -1), steep);
  EXPECT_EQ(map->SlopeAt(-2, 0), 255);  // outside the stored grid
  // Playable cells count playable neighbours only: the corner does not reach them.
  EXPECT_EQ(map->SlopeAt(0, 0), 0);
  const uint8_t one[1] = {1};
  // A footprint whose far edge touches the last column is rejected.
  EXPECT_FALSE(map->CanPlaceFootprint(1, 0, 0, 1, one, 90));
  EXPECT_FALSE(map->CanPlaceFootprint(0, 0, 0, 1, one, 90));  // the last row too: height 1
}

}  // namespace
