// Map, tile-set, definition and model bytes through the client's loads, uploads off. The
// first byte picks the reader; the rest is the file. Model and texture files named inside a
// tile set or definition file are served the same bytes, so they are fuzzed too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render/ModelFile.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "writers/MapFileWriter.h"

namespace {

// A 6 x 5 map with a border and three terrain objects, for the tile sets to settle.
const std::vector<uint8_t>& SmallMap() {
  static const std::vector<uint8_t> bytes = [] {
    content::MapFileContent m;
    m.width = 6;
    m.height = 5;
    m.storedWidth = 8;
    m.storedHeight = 9;
    m.columnOffset = 1;
    m.rowOffset = 2;
    m.layerCount = 3;
    m.tiles.assign(72, 0x21);
    m.heights.assign(72, 0);
    for (size_t i = 0; i < 72; ++i) m.heights[i] = static_cast<uint8_t>(i * 37);
    m.objects = {{0, 0, 0, 1, 0}, {3, 2, 1, 5, 1}, {-2, 4, 0, 7, 2}};
    return content::WriteMapFile(m);
  }();
  return bytes;
}

void Exercise(const GameMap& map) {
  const int32_t w = static_cast<int32_t>(map.Width()), h = static_cast<int32_t>(map.Height());
  for (int32_t y = -1; y <= h && y < 64; ++y) {
    for (int32_t x = -1; x <= w && x < 64; ++x) {
      for (int32_t level = 0; level <= static_cast<int32_t>(map.LevelCount()) && level < 4; ++level) {
        (void)map.IsCellPassable(x, y, level, false, 30);
        (void)map.FindObjectAt(x, y, level, 3);
      }
      (void)map.SlopeAt(x, y);
      (void)map.SurfaceHeightAt(x, y);
      (void)map.IsCellFree(x, y, true, 45);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> file(data + 1, size - 1);
  const auto sameBytes = [file](const std::string&) -> std::optional<std::vector<uint8_t>> {
    return std::vector<uint8_t>(file.begin(), file.end());
  };
  std::string error;
  switch (data[0] % 4) {
    case 0: {
      std::unique_ptr<GameMap> map = GameMap::LoadBytes(file, error);
      if (!map || map->Width() * map->Height() > 1u << 16) return 0;
      Exercise(*map);
      const std::vector<uint8_t> saved = map->FileBytes(map->revision + 1);
      if (!saved.empty() && !GameMap::LoadBytes(saved, error)) __builtin_trap();  // a saved map reads back
      break;
    }
    case 1: {
      std::unique_ptr<GameMap> map = GameMap::LoadBytes(SmallMap(), error);
      if (map && map->LoadTileSetBytes(file, sameBytes, error)) Exercise(*map);
      break;
    }
    case 2: {
      UnitModelSetOptions options;
      options.uploads = false;
      std::unique_ptr<UnitModelSet> set = UnitModelSet::LoadBytes(file, "f", 0, options, error, sameBytes);
      if (set) {
        for (uint32_t slot = 0; slot < set->types.types.size() && slot < 64; ++slot) {
          (void)set->Name(slot);
          (void)set->CarrySize(slot);
          (void)set->GetObjectTypeRadius(slot);
          (void)set->GetObjectSubRecordFlag(slot, 0);
          (void)set->ActionName(slot, 1);
        }
      }
      break;
    }
    default: {
      render::ModelFileData model;
      (void)render::ParseModelFile(file, model, render::ModelLimits{}, error);
      break;
    }
  }
  return 0;
}
