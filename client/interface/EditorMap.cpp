// The level editor's map operations: descriptors from the settings, the map parameters,
// slopes and height maps.
#include "interface/EditorMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "interface/InterfaceRoot.h"
#include "sim/TileMap.h"
#include "sys/Text1252.h"
#include "world/GameMap.h"
#include "writers/MapFileWriter.h"

namespace EditorMap {
namespace {

// Draws the minimap's terrain picture again (a built-in reaction).
constexpr uint16_t kMinimapRedraw = 252;

std::string Text(InterfaceRoot& root, uint16_t n) {
  Setting* s = root.SettingAt(n);
  if (!s) return {};
  if (s->Type() != Setting::kString && s->GetInt() == 0) return {};
  const std::string* text = s->GetString();
  if (!text) return {};
  return text->substr(0, std::min(text->size(), LevelDescriptor::kMaxName));
}
int32_t Int(InterfaceRoot& root, uint16_t n) {
  const Setting* s = root.SettingAt(n);
  return s ? s->GetInt() : 0;
}
float Float(InterfaceRoot& root, uint16_t n) {
  const Setting* s = root.SettingAt(n);
  return s ? s->GetFloat() : 0.0f;
}
// Whether an event is raised (a non-empty text or a true value); its text is the name. The
// setting is reset.
bool Raised(InterfaceRoot& root, uint16_t n, std::string& name) {
  Setting* s = root.SettingAt(n);
  if (!s) return false;
  const bool text = s->Type() == Setting::kString;
  name = text ? Text(root, n) : std::string();
  if (text ? name.empty() : !s->GetBool()) return false;
  s->SetIntRaw(0);
  if (root.observer) root.observer("reaction " + std::to_string(n));
  return true;
}

}  // namespace

LevelDescriptor CopyFileNameSettings(InterfaceRoot& root) {
  static constexpr std::array<uint16_t, LevelDescriptor::kSlots> kSettings{512, 496, 516, 517, 506, 518, 509};
  LevelDescriptor d;
  for (size_t slot = 0; slot < kSettings.size(); ++slot) d.names[slot] = Text(root, kSettings[slot]);
  return d;
}

LevelDescriptor NewLevelDescriptor(InterfaceRoot& root) {
  LevelDescriptor d = CopyFileNameSettings(root);
  d.names[LevelDescriptor::kLevel].clear();
  // The settings show the names as the game's text; the new level opens the files they name.
  for (std::string& name : d.names)
    if (!name.empty()) name = sys::PathWithTypedName(name);
  d.margin = Int(root, 502);
  d.height = Int(root, 500);
  d.width = Int(root, 499);
  d.levels = Int(root, 501);
  d.levelHeight = Float(root, 497);
  d.heightScale = Float(root, 498);
  return d;
}

std::string NewMapRefusal(const LevelDescriptor& level) {
  // Negative numbers reach the reader as the unsigned values a file would hold.
  content::MapFileContent m;
  m.revision = 0;
  m.width = static_cast<uint32_t>(level.width);
  m.height = static_cast<uint32_t>(level.height);
  m.layerCount = static_cast<uint32_t>(level.levels);
  const int64_t storedWidth = int64_t{level.width} + 2 * int64_t{level.margin};
  const int64_t storedHeight = int64_t{level.height} + 2 * int64_t{level.margin};
  m.storedWidth = static_cast<uint32_t>(std::clamp<int64_t>(storedWidth, 0, std::numeric_limits<uint32_t>::max()));
  m.storedHeight = static_cast<uint32_t>(std::clamp<int64_t>(storedHeight, 0, std::numeric_limits<uint32_t>::max()));
  m.columnOffset = m.rowOffset = static_cast<uint32_t>(std::max(level.margin, 0));
  m.layerHeight = level.levelHeight;
  m.heightScale = level.heightScale;
  if (level.margin < 0) return "map margin " + std::to_string(level.margin) + " is negative";
  // The reader bounds the stored grid, margin included, while the designer types the size
  // without it: the refusal names the largest size this margin leaves, so the size it gives
  // is one that opens.
  const int64_t largest = int64_t{TileMap::kMaxSide} - 2 * int64_t{level.margin};
  const std::string margin = std::to_string(level.margin);
  if (largest < 1)
    return "map margin " + margin + " leaves no room for a map of at most " + std::to_string(TileMap::kMaxSide) +
           " cells on each side";
  if (level.width < 1 || level.width > largest || level.height < 1 || level.height > largest)
    return "map size " + std::to_string(level.width) + " x " + std::to_string(level.height) +
           " is not between 1 and " + std::to_string(largest) + " on each side with a margin of " + margin;
  // Grids only for sizes the reader could take (it refuses others from the header alone).
  if (m.storedWidth >= 1 && m.storedWidth <= TileMap::kMaxSide && m.storedHeight >= 1 &&
      m.storedHeight <= TileMap::kMaxSide) {
    m.tiles.assign(size_t{m.storedWidth} * m.storedHeight, 1);
    m.heights.assign(m.tiles.size(), 0);
  }
  TileMap reader;
  std::string error;
  if (!reader.ReadMapBytes(content::WriteMapFile(m), error)) return error;
  return {};
}

void Run(InterfaceRoot& root, GameMap* map) {
  // 477: the slopes are kept computed while it is true.
  const bool keepSlopes = root.SettingBool(477);
  if (map && keepSlopes && !map->slopeFlag) map->ComputeSlopes();
  if (map) map->slopeFlag = keepSlopes;

  // 503: level height 497, height scale 498, level count 501 (1..31). Values the engine's
  // map reader refuses change nothing; 520 names them.
  std::string name;
  if (Raised(root, 503, name) && map) {
    LevelDescriptor d;
    d.width = static_cast<int32_t>(map->Width());
    d.height = static_cast<int32_t>(map->Height());
    d.margin = 0;
    d.levels = std::clamp(Int(root, 501), 1, kMaxLevels);
    d.levelHeight = Float(root, 497);
    d.heightScale = Float(root, 498);
    const std::string refusal = !(std::isfinite(d.levelHeight) && d.levelHeight > 0.0f)
                                    ? "map layer height is not a number above 0"
                                    : NewMapRefusal(d);
    if (!refusal.empty()) {
      root.SetSettingString(520, refusal);
    } else {
      map->grid.levelHeight = d.levelHeight;
      map->grid.heightScale = d.heightScale;
      map->grid.levelCount = d.levels;
      map->ComputeSlopes();
      map->SettleTerrainObjects();
      root.maxCameraHeight = InterfaceRoot::MaxCameraHeightFor(map->LevelCount(), map->LevelHeight());
      // The minimap's terrain picture shades the ground by its height in world units.
      root.SetSettingBool(kMinimapRedraw, 1);
    }
  }

  // 480: export the height map; 482: import one of the stored grid's size. The name is the
  // game's text as typed; the file is named as every typed name is (sys::PathWithTypedName).
  if (Raised(root, 480, name) && (!map || name.empty() || map->ExportHeightmap(sys::PathWithTypedName(name)) != 0))
    root.SetSettingString(481, kHeightmapNotExported);
  if (Raised(root, 482, name)) {
    std::string file = sys::PathWithTypedName(name);
    const int result = map && !name.empty() ? map->ImportHeightmap(file) : 1;
    if (result == 1) root.SetSettingString(483, kHeightmapNotOpened);
    if (result == 2) root.SetSettingString(483, kHeightmapWrongSize);
    if (result == 0) {
      // New ground, as after painting heights: the objects stand on it and the minimap shows it.
      map->SettleTerrainObjects();
      root.SetSettingBool(kMinimapRedraw, 1);
    }
  }
}

}  // namespace EditorMap
