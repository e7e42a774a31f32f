// A small editor map for the overlay tests: 16 x 16 playable cells in an 18 x 18 stored grid
// (border 1), two levels, tile 1 passable and tile 2 not, one terrain object type (a 1-cell
// rock) and heights given per test.
#pragma once
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "world/GameMap.h"
#include "writers/FootprintModelWriter.h"
#include "writers/MapFileWriter.h"
#include "writers/TileSetWriter.h"

namespace editor_overlay_test {

inline constexpr int kMapSide = 16;
inline constexpr int kBorder = 1;

inline std::unique_ptr<GameMap> MakeMap(const std::function<uint8_t(int, int)>& heightAt = {},
                                        const std::function<uint8_t(int, int)>& tileAt = {}) {
  content::MapFileContent m;
  m.width = m.height = kMapSide;
  m.storedWidth = m.storedHeight = kMapSide + 2 * kBorder;
  m.columnOffset = m.rowOffset = kBorder;
  m.layerCount = 2;
  m.layerHeight = 10.0f;
  m.heightScale = 255.0f;  // a height byte is its height in world units
  for (int row = -kBorder; row < kMapSide + kBorder; ++row) {
    for (int column = -kBorder; column < kMapSide + kBorder; ++column) {
      m.tiles.push_back(tileAt ? tileAt(column, row) : uint8_t{1});
      m.heights.push_back(heightAt ? heightAt(column, row) : uint8_t{0});
    }
  }
  content::TileSetContent set;
  set.tileNames[1] = "ground";
  set.tileNames[2] = "water";
  for (uint8_t t : {0, 1, 2}) {
    set.tiles[t][0] = t == 1 ? 0x80 : 0x00;
    const float scale = 1.0f;
    std::memcpy(&set.tiles[t][GameMap::kTileScaleOffset], &scale, 4);
  }
  set.models.push_back({"rock.mdl", 0});  // type 0
  set.models.push_back({"rock.mdl", 0});  // type 1
  std::string error;
  std::unique_ptr<GameMap> map = GameMap::LoadBytes(content::WriteMapFile(m), error);
  if (!map) return nullptr;
  const auto models = [](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    if (name.find("rock.mdl") == std::string::npos) return std::nullopt;
    return content::EncodeFootprintModel(content::FootprintModelFile{});
  };
  if (!map->LoadTileSetBytes(content::WriteTileSet(set), models, error)) return nullptr;
  map->ComputeSlopes();
  return map;
}

}  // namespace editor_overlay_test
