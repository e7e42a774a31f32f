// The level editor's map operations over the root's settings: the new level's descriptor
// (`CopyFileNameSettings` and the new-map numbers, checked by the engine's map reader), the
// map parameters (503), the kept slopes (477) and the height map's export (480) and import
// (482) with their messages.
#pragma once
#include <cstdint>
#include <string>

#include "session/EditorMapDescriptor.h"

class GameMap;
class InterfaceRoot;

namespace EditorMap {

inline constexpr char kHeightmapNotExported[] = "Could not export heightmap\n";
inline constexpr char kHeightmapNotOpened[] = "Could not open file to import heightmap\n";
inline constexpr char kHeightmapWrongSize[] = "Heightmap is of incorrect size\n";
// The largest level count a map holds.
inline constexpr int32_t kMaxLevels = 31;

// Slots 0 to 6 of a descriptor from the texts of settings 512, 496, 516, 517, 506, 518 and
// 509, at most 255 bytes each (a number reads as its text, an unset setting as empty).
LevelDescriptor CopyFileNameSettings(InterfaceRoot& root);

// A new level's descriptor: the names as CopyFileNameSettings gives them without the level
// file, turned into the paths of the files they name (sys::PathWithTypedName), and the numbers of settings 502, 500, 499, 501 (whole numbers) and 497, 498.
LevelDescriptor NewLevelDescriptor(InterfaceRoot& root);

// Why the engine's map reader would refuse a map of these numbers (its own text, naming the
// value), or empty when it reads it. The stored grid is width + 2 x margin by height + 2 x
// margin.
std::string NewMapRefusal(const LevelDescriptor& level);

// 477, 503, 480 and 482 on the open level's map (none: the events are only reset).
void Run(InterfaceRoot& root, GameMap* map);

}  // namespace EditorMap
