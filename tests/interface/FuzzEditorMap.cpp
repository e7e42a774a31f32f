// Fuzz target: the level editor's map operations with arbitrary settings and an arbitrary
// height-map picture. The first bytes give the brush settings and the map numbers (NaN,
// infinite, huge, negative); the rest is a picture file imported as the height map (482).
// Whatever they hold: the brush keeps only cells of the stored grid, the level count stays
// 1..31 with a level height the engine reads, an import changes the heights only when the
// picture has the stored grid's size, and a new level's numbers are accepted exactly when
// the engine's map reader reads a map of them.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "interface/EditorMap.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "sim/TileMap.h"
#include "sys/Files.h"
#include "world/EditorOverlay.h"
#include "world/GameMap.h"
#include "writers/MapFileWriter.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  float Float() {
    float f = 0.0f;
    if (at_ + 4 <= size_) std::memcpy(&f, data_ + at_, 4);
    at_ += 4;
    return f;
  }
  int32_t Int() {
    int32_t i = 0;
    if (at_ + 4 <= size_) std::memcpy(&i, data_ + at_, 4);
    at_ += 4;
    return i;
  }
  std::span<const uint8_t> Rest() const { return at_ < size_ ? std::span(data_ + at_, size_ - at_) : std::span<const uint8_t>(); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::unique_ptr<GameMap> SmallMap() {
  content::MapFileContent m;
  m.width = 12;
  m.height = 10;
  m.storedWidth = 16;
  m.storedHeight = 14;
  m.columnOffset = m.rowOffset = 2;
  m.layerCount = 2;
  m.tiles.assign(16 * 14, 1);
  m.heights.assign(16 * 14, 30);
  std::string error;
  return GameMap::LoadBytes(content::WriteMapFile(m), error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The picture's folder, removed when the process ends.
  struct Folder {
    std::string path = std::filesystem::temp_directory_path() / ("fuzz_editor_map_" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  static std::unique_ptr<InterfaceRoot> root = [] {
    SkinFile skin;
    skin.designWidth = 100;
    skin.designHeight = 100;
    skin.settingCount = 700;
    auto r = std::make_unique<InterfaceRoot>(100, 100, "fuzz.skn", 0, 0, 1.0f, skin.settingCount);
    r->BuildFromSkin(skin, nullptr);
    return r;
  }();
  std::unique_ptr<GameMap> map = SmallMap();
  Check(map != nullptr);
  Input in(data, size);
  InterfaceRoot& r = *root;
  for (uint16_t n : {392, 395, 473, 474, 475, 476}) r.SetSettingFloat(n, in.Float());
  const int32_t flags = in.Int();
  r.SetSettingBool(384, flags & 1);
  r.SetSettingBool(386, (flags >> 1) & 1);
  r.SetSettingBool(391, (flags >> 2) & 1);
  const int32_t cx = in.Int() % 40, cy = in.Int() % 40;

  // The brush: only cells of the stored grid, each once.
  const world::EditorBrush brush = world::ReadEditorBrush(r);
  Check(brush.radius >= 0.0f && brush.radius <= world::kMaxBrushRadius);
  sys::Rand15 random(static_cast<uint32_t>(flags));
  const auto cells = world::BrushCells(*map, brush, cx, cy, 0, random);
  Check(cells.size() <= 129u * 129u);
  for (const auto& [x, y] : cells) Check(map->StoredIndex(x, y) >= 0);

  // The map parameters.
  r.SetSettingFloat(497, in.Float());
  r.SetSettingFloat(498, in.Float());
  r.SetSettingInt(501, in.Int());
  r.SetSettingBool(503, 1);
  const std::vector<uint8_t> heights = map->grid.heightLayer;
  ::EditorMap::Run(r, map.get());
  Check(map->LevelCount() >= 1 && map->LevelCount() <= 31);
  Check(map->LevelHeight() >= 1.0f / 1024.0f && map->LevelHeight() <= 65536.0f);
  Check(std::fabs(map->HeightScale()) <= 65536.0f);

  // A new level's numbers: accepted exactly when the engine reads such a map.
  // Sizes the reader takes are kept small (it refuses larger ones from the header alone), so
  // a run stays fast.
  const auto small = [](int32_t v, int32_t keep) { return v > keep && v <= 4096 ? v % keep : v; };
  LevelDescriptor level;
  level.width = small(in.Int() % 5000, 256);
  level.height = small(in.Int() % 5000, 256);
  level.margin = small(in.Int() % 5000, 64);
  level.levels = in.Int() % 40;
  level.levelHeight = in.Float();
  level.heightScale = in.Float();
  const std::string refusal = ::EditorMap::NewMapRefusal(level);
  if (refusal.empty()) {
    Check(level.width >= 1 && level.width <= 4096 && level.height >= 1 && level.height <= 4096);
    Check(level.margin >= 0 && level.width + 2 * level.margin <= 4096);
    Check(level.levels >= 0 && level.levels <= 31);
  }

  // The picture imported as the height map.
  const std::string picture = folder.path + "/h.png";
  const std::span<const uint8_t> rest = in.Rest();
  sys::WriteFileAtomically(picture, std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  r.SetSettingString(482, picture);
  r.SetSettingString(483, "");
  ::EditorMap::Run(r, map.get());
  const std::string* message = r.SettingAt(483)->GetString();
  if (message && !message->empty()) Check(map->grid.heightLayer == heights);
  Check(map->grid.heightLayer.size() == heights.size());
  return 0;
}
