// The level descriptor the editor's request 7 opens a new level from: the seven file names
// (slot 0 the level, 1 the map, 2 the tile set, 3 the object classes, 4 the object list, 5 the
// command ("uia") file, 6 the scenario) and the new map's six numbers. A value: the request
// takes it and leaves none.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct LevelDescriptor {
  static constexpr size_t kSlots = 7;
  static constexpr size_t kMaxName = 255;
  enum Slot : size_t { kLevel = 0, kMap, kTileSet, kClasses, kObjects, kCommands, kScenario };
  std::array<std::string, kSlots> names;
  // New-map numbers: margin (on both axes), height, width, level count, level height and
  // height scale (settings 502, 500, 499, 501, 497, 498).
  int32_t margin = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t levels = 0;
  float levelHeight = 0.0f;
  float heightScale = 0.0f;
};

// The new level request 7 opens when no level file is named; none after the request.
extern std::optional<LevelDescriptor> EditorNewLevel;
