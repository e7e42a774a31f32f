// Fuzz target: brush strokes with arbitrary settings (NaN, huge, negative radii, strengths,
// densities, tiles, types, rotations, clone offsets, cursor cells and levels) on a small map
// with a margin, two terrain object types and a unit table of three unit types. After every
// stroke: the grids keep their sizes, every tile nibble is a tile of 0..15, every object and
// unit is one the map and table can hold (known type, rotation 0..7, level below the count,
// units inside the map in unit slots with an owner of the scenario and values within their
// type's maxima), and the painted slopes are the map's own.
#include <cstdint>
#include <cstdlib>

#include "bytes/ByteReader.h"
#include "interface/EditorBrushes.h"
#include "session/LocalPlayerState.h"
#include "sim/ObjectTypeTable.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace {

constexpr int32_t kWidth = 20, kHeight = 16, kBorder = 2, kLevels = 3;
constexpr uint32_t kPlayers = 2;

void Check(bool condition) {
  if (!condition) std::abort();
}

ObjectTypeTable MakeTypes() {
  ObjectTypeTable table;
  for (uint8_t side = 1; side <= 3; ++side) {
    FootprintModel model;
    std::vector<uint8_t> mask(size_t{side} * side, 1);
    model.SetBaseMask(side, mask);
    model.height = 1.0f;
    model.used = true;
    table.footprintModels.push_back(model);
  }
  table.types.resize(5);
  for (int16_t i = 1; i < 4; ++i) {
    ObjectType type;
    type.footprintModel = static_cast<int16_t>(i - 1);
    type.maxHp = static_cast<int16_t>(100 * i);
    type.maxEnergy = 50;
    type.maxArmor = static_cast<int16_t>(i == 3 ? 400 : 10);  // above a byte: the byte's top
    type.maxAmmo = static_cast<int16_t>(i == 2 ? -1 : 20);
    table.types[static_cast<size_t>(i)] = type;
  }
  return table;
}

// The unit table's view of the same types.
struct FuzzTypes : world::UnitTypeSource {
  explicit FuzzTypes(const ObjectTypeTable& t) : types(t) {}
  bool Known(uint32_t type) const override { return types.Find(type) != nullptr; }
  uint16_t SightRadius(uint32_t type) const override { return static_cast<uint16_t>(type * 2); }
  int32_t HalfExtent(uint32_t type) const override { return types.HalfExtent(type); }
  std::span<const uint8_t> Footprint(uint32_t type, uint32_t rotation, uint32_t& side) const override {
    return types.GetDirectionalValue(type, rotation, side);
  }
  const ObjectTypeTable& types;
};

std::unique_ptr<GameMap> MakeMap() {
  auto map = std::make_unique<GameMap>();
  MapGrid& g = map->grid;
  g.levelCount = kLevels;
  g.width = kWidth;
  g.height = kHeight;
  g.stride = kWidth + 2 * kBorder;
  g.totalRows = kHeight + 2 * kBorder;
  g.columnOrigin = kBorder;
  g.rowOrigin = kBorder;
  g.levelHeight = 2.0f;
  g.heightScale = 8.0f;
  g.AllocateLayers();
  g.tiles.resize(256);
  for (size_t i = 0; i < g.heightLayer.size(); ++i) {
    g.heightLayer[i] = static_cast<uint8_t>((i * 37) & 0xFF);
    g.nibbleLayer[i] = static_cast<uint8_t>(i % 4);
  }
  map->objectTypes.resize(2);
  for (uint8_t t = 0; t < 2; ++t) {
    std::vector<uint8_t> mask(size_t{t + 1u} * (t + 1u), 1);
    map->objectTypes[t].footprint.SetBaseMask(static_cast<uint8_t>(t + 1), mask);
    map->objectTypes[t].footprint.height = 1.5f;
    map->objectTypes[t].footprint.used = true;
  }
  map->ComputeSlopes();
  map->SettleTerrainObjects();
  return map;
}

editor::BrushSettings ReadSettings(ByteReader& in) {
  editor::BrushSettings s;
  const uint16_t flags = in.U16();
  s.tiles = flags & 1;
  s.secondLayer = flags & 2;
  s.heights = flags & 4;
  s.objects = flags & 8;
  s.units = flags & 16;
  s.square = flags & 32;
  s.clone = flags & 64;
  s.mirrorColumns = flags & 128;
  s.mirrorRows = flags & 256;
  s.fogPreview = flags & 512;
  s.radius = in.F32();
  s.centreStrength = in.F32();
  s.rimStrength = in.F32();
  s.density = in.F32();
  s.heightValue = in.I32();
  s.tile = in.I8();
  s.objectType = in.I8();
  s.unitType = in.I8();
  s.rotation = in.I8();
  s.highestGround = in.F32();
  s.lowestGround = in.F32();
  s.highestSlope = in.F32();
  s.lowestSlope = in.F32();
  s.cloneX = in.I16();
  s.cloneY = in.I16();
  s.anchorX = in.I16();
  s.anchorY = in.I16();
  s.health = in.I32();
  s.energy = in.I32();
  s.armor = in.I32();
  s.ammo = in.I32();
  s.status = in.I32();
  s.owner = in.I8();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ObjectTypeTable types = MakeTypes();
  static const FuzzTypes source(types);
  std::unique_ptr<GameMap> map = MakeMap();
  LocalPlayerState player(kPlayers, 0);
  world::UnitTable table(kWidth, kHeight, kLevels, kPlayers, &source, &player, ScenarioSetupBlock{});
  editor::BrushWorld world{*map, &table, &types};
  const size_t layer = map->grid.heightLayer.size();
  ByteReader in(std::span<const uint8_t>(data, size));
  sys::Rand15 draws(in.U32());
  for (int stroke = 0; stroke < 16 && in.Ok() && !in.AtEnd(); ++stroke) {
    const editor::BrushSettings s = ReadSettings(in);
    const int32_t cx = in.I16(), cy = in.I16(), level = in.I8();
    if (in.Failed()) break;
    editor::PaintTerrain(world, s, cx, cy, level, draws);

    Check(map->grid.heightLayer.size() == layer && map->grid.nibbleLayer.size() == layer &&
          map->grid.limitLayer.size() == layer);
    Check(map->objects.size() <= 0xFFFF);
    for (size_t i = 1; i < map->objects.size(); ++i) {
      const GameMapObject& o = map->objects[i];
      Check(o.type < map->objectTypes.size() && o.rotation < 8 && o.level >= 0 && o.level < kLevels);
      Check(o.x >= -kBorder && o.y >= -kBorder);
    }
    for (int32_t id = 1; id < table.EndIndex(); ++id) {
      const world::UnitRecord& r = table.Record(static_cast<uint16_t>(id));
      if (!r.present) continue;
      const ObjectType* t = types.Find(r.type);
      Check(static_cast<uint32_t>(id) >= table.FirstUnitSlot() && t != nullptr && r.owner < kPlayers);
      Check(r.x < kWidth && r.y < kHeight && r.level < kLevels && r.rotation < 8);
      Check(r.health <= std::max<int32_t>(t->maxHp, 0) && r.energy <= std::max<int32_t>(t->maxEnergy, 0));
      Check(r.ammo <= std::max<int32_t>(t->maxAmmo, 0));
    }
    // Painted heights leave every slope the map's own (the brush recomputes one more ring).
    for (int32_t y = -kBorder; y < kHeight + kBorder; ++y)
      for (int32_t x = -kBorder; x < kWidth + kBorder; ++x)
        Check(map->grid.limitLayer[static_cast<size_t>(map->StoredIndex(x, y))] == map->SlopeAt(x, y));
  }
  return 0;
}
