// Map and tile set writers refuse content whose counts or names do not fit their fields,
// rather than writing a file whose count disagrees with what follows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "TestSupport.h"
#include "writers/MapFileWriter.h"
#include "writers/TileSetWriter.h"

using testing_support::TempDir;

namespace {

// A 2 x 2 map with one tile and one height per cell, plus the given number of terrain objects.
content::MapFileContent SmallMap(size_t objects) {
  content::MapFileContent map;
  map.width = map.storedWidth = 2;
  map.height = map.storedHeight = 2;
  map.tiles.assign(4, 0);
  map.heights.assign(4, 0);
  map.objects.resize(objects);
  return map;
}

}  // namespace

// 0xFFFF objects is the largest count that writes; 0x10000 gives an empty image. Saving the larger
// map fails and leaves no file behind.
TEST(MapFileWriter, RefusesMoreTerrainObjectsThanItsCountHolds) {
  EXPECT_FALSE(content::WriteMapFile(SmallMap(0xFFFF)).empty());
  EXPECT_TRUE(content::WriteMapFile(SmallMap(0x10000)).empty());
  TempDir dir;
  EXPECT_FALSE(content::SaveMapFile(dir / "big.map", SmallMap(0x10000)));
  EXPECT_FALSE(std::filesystem::exists(dir / "big.map"));
}

TEST(TileSetWriter, RefusesWhatDoesNotFitItsFields) {
  struct Case {
    const char* what;
    std::function<void(content::TileSetContent&)> spoil;
  };
  // Each case overflows a one-byte field: the model count, a tile name's length or a model name's
  // length.
  const Case cases[] = {
      {"256 models", [](content::TileSetContent& t) { t.models.resize(256, {"m", 0}); }},
      {"tile name of 256 bytes", [](content::TileSetContent& t) { t.tileNames[3] = std::string(256, 'n'); }},
      {"model name of 256 bytes", [](content::TileSetContent& t) { t.models = {{std::string(256, 'm'), 0}}; }},
  };
  // The largest content that still fits: a 255-byte tile name and 255 models with 255-byte names.
  content::TileSetContent largest;
  largest.tileNames[0] = std::string(255, 'n');
  largest.models.resize(255, {std::string(255, 'm'), 1});
  EXPECT_FALSE(content::WriteTileSet(largest).empty());
  for (const Case& c : cases) {
    content::TileSetContent tiles;
    c.spoil(tiles);
    EXPECT_TRUE(content::WriteTileSet(tiles).empty()) << c.what;
    // A fresh folder for each case, so the exists check sees only that case's file.
    TempDir dir;
    EXPECT_FALSE(content::SaveTileSet(dir / "bad.til", tiles)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.til")) << c.what;
  }
}
