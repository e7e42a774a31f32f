// The demo scenario's description, as tables, and the code that turns them into files.
//
// Index: file names; players; weapon profiles; unit types; placed units; map; orders; the
// writers.
#include "DemoScenario.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <cstdint>
#include <vector>

#include "sys/Files.h"
#include "writers/AIScriptWriter.h"
#include "writers/FootprintModelWriter.h"
#include "writers/MapFileWriter.h"
#include "writers/ObjectClassWriter.h"
#include "writers/ObjectLayoutWriter.h"
#include "writers/ScnWriter.h"
#include "writers/TileSetWriter.h"
#include "writers/TscWriter.h"

// The AI scripts, assembled from scripts/*.vas by the build.
#include "DemoScripts/attack.h"
#include "DemoScripts/global.h"
#include "DemoScripts/globalend.h"
#include "DemoScripts/hunt.h"
#include "DemoScripts/huntfire.h"
#include "DemoScripts/huntwide.h"
#include "DemoScripts/move.h"
#include "DemoScripts/stop.h"

namespace demo {
namespace {

// --- file names (all in the scenario's folder)
constexpr char kMapFile[] = "demo.cmap";
constexpr char kTileSetFile[] = "demo.til";
constexpr char kClassFile[] = "demo.ocs";
constexpr char kLayoutFile[] = "demo.olo";
constexpr char kScriptFile[] = "demo.uia";
constexpr char kSettingsFile[] = "demo.scn";
constexpr char kGlobalScriptFile[] = "global.bin";

// --- players
// Energy starts at the maximum, so a jump back and an order there are affordable at once;
// the three player bytes are the colour the side is drawn in.
struct DemoPlayer {
  const char* label;
  std::array<uint8_t, 3> colour;
  uint32_t power, materials, reserveSoldiers, rareMaterials;
  uint32_t energyStart;
  float energyRate;
  uint32_t energyMaximum;
};
constexpr std::array<DemoPlayer, 2> kPlayers{{
    // label   colour         power  materials reserve rare  energy start, rate, maximum
    {"Red",    {255, 0, 0},   1000,  500,      20,     10,   1000, 1.0f, 1000},
    {"Blue",   {0, 0, 255},   1000,  500,      20,     10,   1000, 1.0f, 1000},
}};

// --- weapon profiles (one per type; the same profile times its steps)
struct DemoProfile {
  const char* name;
  uint16_t baseDamage, randomRange, rollCount;
  uint8_t flags;            // 0x01: no line-of-sight test
  float hitChance, moveTimeFactor;
  uint16_t reloadTime, range;
  uint8_t verticalReach, layerSpan, splashRadius, falloff;
};
constexpr std::array<DemoProfile, 4> kProfiles{{
    //  name          dmg rnd rolls flags hit   move  reload range vreach span splash falloff
    {"red rifle",     12,  6,  1,   0x01, 0.6f, 1.0f, 6,     14,   4,     1,   3,     6},
    {"blue rifle",    12,  6,  1,   0x01, 0.6f, 1.0f, 6,     14,   4,     1,   3,     6},
    {"red cannon",    40, 10,  1,   0x01, 0.5f, 2.0f, 16,    18,   6,     2,   5,     8},
    {"blue cannon",   40, 10,  1,   0x01, 0.5f, 2.0f, 16,    18,   6,     2,   5,     8},
}};

// --- unit types
// Every type has ten actions: 0 stand (the action a unit starts with), 1 fall (its
// destruction action: chained, taken once hp is 0, the unit vanishes), 2 fire (chained,
// every `fireInterval` ticks while it has ammunition: a shot at the type's aim point, one
// round spent) and 3 march (chained, only while the unit hunts, objectives 0 and 1: one step
// in `marchDirection`, which fails quietly when the way is blocked), 4 to 7 one step towards
// -x, +x, -y and +y, 8 attack (a shot at the target the script gives, within the profile's
// range, one round spent) and 9 turn (to the rotation the script gives); the scripts take
// 4 to 9 (not chained). A side's profiles do not hurt its own types.
struct DemoType {
  const char* name;
  const char* text;
  const char* model;        // footprint model file
  uint8_t side;             // the side whose profiles do not hurt it
  uint16_t maxHp, maxEnergy, maxArmor, maxAmmo;
  uint16_t profile;         // weapon slot 0
  uint16_t stepTicks;       // base duration of a march step
  uint16_t fireInterval;    // ticks between shots
  uint8_t marchDirection;   // step direction bits: 1 -x, 2 +x, 4 -y, 8 +y
  uint16_t aimX, aimY;      // where its shots go (layer 0)
};
constexpr std::array<DemoType, 4> kTypes{{
    // name            text                          model          side  hp  en arm ammo prof step fire dir aim
    {"Red Rifleman",  "Infantry of the red side",   "small.mdl",    0,   100, 50, 2,  60,  0,   4,   8,   2,  18, 16},
    {"Blue Rifleman", "Infantry of the blue side",  "small.mdl",    1,   100, 50, 2,  60,  1,   4,   8,   1,  13, 16},
    {"Red Walker",    "Heavy walker of the red side",  "large.mdl", 0,   300, 80, 5,  20,  2,   8,  24,   2,  20, 16},
    {"Blue Walker",   "Heavy walker of the blue side", "large.mdl", 1,   300, 80, 5,  20,  3,   8,  24,   1,  11, 16},
}};

struct DemoModel {
  const char* file;
  float height;
  uint8_t side;
};
constexpr std::array<DemoModel, 2> kModels{{
    {"small.mdl", 1.0f, 1},
    {"large.mdl", 2.0f, 3},
}};
// The demo's own footprints are written this much lower than a generated scenario's.
constexpr float kDemoUnitHeightScale = 0.3f;

// --- placed units: type, owner, x, y (layer 0, full hit points)
struct DemoUnit {
  uint16_t type;
  uint8_t owner;
  uint16_t x, y;
};
constexpr std::array<DemoUnit, 16> kUnits{{
    {0, 0, 3, 8},  {0, 0, 3, 12}, {0, 0, 3, 16}, {0, 0, 3, 20}, {0, 0, 3, 24}, {2, 0, 0, 9}, {2, 0, 0, 17},
    {0, 0, 5, 14},
    {1, 1, 28, 8}, {1, 1, 28, 12}, {1, 1, 28, 16}, {1, 1, 28, 20}, {1, 1, 28, 24}, {3, 1, 28, 3}, {3, 1, 28, 27},
    {1, 1, 26, 18},
}};

// --- map: 32 x 32 cells, two layers; tile 0 open ground, tile 1 water (two ponds); a low
// ridge along the middle raises the ground there. (The demo itself is drawn from the
// bordered form below, with the same flags, heights and slopes inside.)
constexpr uint32_t kMapSide = 32;
constexpr uint32_t kLayers = 2;
constexpr uint8_t kGround = 0;
constexpr uint8_t kWater = 1;

// A larger map keeps the same features around its middle column and near its top and bottom
// edges.
uint8_t TileAt(uint32_t side, uint32_t x, uint32_t y) {
  const uint32_t mid = side / 2;
  const bool pond = (x + 2 >= mid && x <= mid + 1) && ((y >= 1 && y <= 3) || (y + 4 >= side && y + 2 <= side));
  return pond ? kWater : kGround;
}
uint8_t HeightAt(uint32_t side, uint32_t x, uint32_t) { return (x + 1 == side / 2 || x == side / 2) ? 40 : 0; }

// --- action encoding
constexpr int16_t kAttrOwner = 17, kAttrHp = 18, kAttrAmmo = 24, kAttrObjective = 29, kAttrParameter = 37,
                kAttrTick = 38;
constexpr uint16_t kGreater = 2, kLess = 3, kAtMost = 5, kModuloZero = 10;
constexpr int8_t kChangeAttribute = 0, kAttack = 2, kFire = 3, kStep = 10, kTurn = 12, kVanish = 15;
constexpr int16_t kSubtract = 0, kAssign = 22;
constexpr uint16_t kTargetRequired = 1u << 3, kMayRunWhileStopped = 1u << 8;
constexpr uint8_t kHunt = 0;  // the highest objective the march runs for is 1 (hunt)

uint32_t PackedPosition(uint32_t x, uint32_t y, uint32_t layer) { return x | (y << 12) | (layer << 24); }

content::OcsEffect OnSelf(int8_t kind, int16_t parameter = 0, uint32_t value = 0, int16_t op = 0) {
  content::OcsEffect e;
  e.kind = kind;
  e.onSelf = 1;
  e.parameter = parameter;
  e.probability = 1.0f;
  e.value = value;
  e.op = op;
  return e;
}

content::OcsEffect OnTarget(int8_t kind) {
  content::OcsEffect e = OnSelf(kind);
  e.onSelf = 0;
  return e;
}

// The models' animation tracks (data/models) that the actions play, and the idle loop's
// period in ticks; the engine keeps these numbers for the client and plays nothing by them.
constexpr uint16_t kIdleTrack = 0, kFireTrack = 1, kWalkTrack = 2;
constexpr uint16_t kLoopTicks = 20;

content::OcsAction Action(uint16_t slot, const char* name, uint16_t duration, bool chained) {
  content::OcsAction a;
  a.slot = slot;
  a.name = name;
  a.values = {duration, 0, static_cast<uint16_t>(kTypes.size() - 1), 0, 0, 0, 0, 0xFFFF};
  a.byte1 = 127;
  a.chain = chained ? 1 : 0;
  return a;
}

// `standing`: the units neither fire nor march on their own (the conditions of both can
// never hold), so they only stand and run their default order.
// `playersOnly`: fall, fire and march also ask that the actor belongs to a player. The
// engine runs the automatic actions of class 0 (the Red Rifleman) on the world object too,
// whose bits are the world's settings, not a unit's: read as a unit, its owner is the top
// four bits of the second setting's previous value (7 for the demo's grey fog), never a
// player's, so the world object takes none of them and its settings stay as written.
constexpr uint16_t kFireSlot = 2;   // the automatic fire at the type's aim cell
constexpr uint16_t kMarchSlot = 3;  // the automatic march along x
// The demo's sound ids, in the order of the class file's sound entries.
constexpr uint16_t kRifleShotSound = 1, kWalkerStepSound = 2, kUnitDownSound = 3;
// An order's answer: the game skin's third sound (its order tone), whose id follows the
// level's sounds (the skin's sounds take the ids after them). A command slot names the id
// less one; left at 0 it would name the rifle shot, and every order would sound like one.
constexpr uint16_t kSkinOrderSound = kUnitDownSound + 3;
constexpr uint16_t kOrderSlotSound = kSkinOrderSound - 1;

content::OcsType TypeOf(const DemoType& t, bool standing = false, bool playersOnly = false) {
  content::OcsType type;
  type.name = t.name;
  type.text = t.text;
  // The client's labels of the two gauges, and its idle track, ring radius and loop period.
  type.shortTextA = "Energy";
  type.shortTextB = "Ammunition";
  type.trailing = {kIdleTrack, static_cast<uint16_t>(std::string(t.model) == "large.mdl" ? 2 : 1), kLoopTicks};
  for (size_t m = 0; m < kModels.size(); ++m)
    if (std::string(kModels[m].file) == t.model) type.footprintModel = static_cast<int16_t>(m);
  type.value2 = 1;                              // experience award
  type.value6 = content::FloatBits(0.3f);       // hit chance against it
  type.maxHp = t.maxHp;
  type.maxEnergy = t.maxEnergy;
  type.maxArmor = t.maxArmor;
  type.maxAmmo = t.maxAmmo;
  type.maxSlope = 60;
  type.viewConeAngle = 180;
  type.value8 = content::FloatBits(1.0f);       // turn time
  type.weaponProfiles = {t.profile, t.profile, t.profile, t.profile};
  for (uint16_t p = 0; p < kProfiles.size(); ++p)
    if (p % 2 == t.side) type.damage.push_back({p, static_cast<uint16_t>(kSubtract), 0.0f});
  type.typeFlags = 0x04;  // experience for a destroyed enemy
  type.lastAction = 9;

  content::OcsAction stand = Action(0, "stand", 4, false);

  content::OcsAction fall = Action(1, "fall", 10, true);
  fall.flags = kMayRunWhileStopped;
  fall.conditions = {{kAttrHp, kAtMost, 0}};
  fall.effects = {OnSelf(kVanish)};

  content::OcsAction fire = Action(kFireSlot, "fire", 0, true);
  fire.value9 = kFireTrack;
  fire.conditions = {{kAttrHp, kGreater, 0}, {kAttrAmmo, kGreater, 0}, {kAttrTick, kModuloZero, t.fireInterval}};
  fire.effects = {OnSelf(kChangeAttribute, kAttrParameter, PackedPosition(t.aimX, t.aimY, 0), kAssign),
                  OnSelf(kFire),
                  OnSelf(kChangeAttribute, kAttrAmmo, content::FloatBits(1.0f), kSubtract)};

  content::OcsAction march = Action(kMarchSlot, "march", t.stepTicks, true);
  march.value9 = kWalkTrack;
  march.conditions = {{kAttrHp, kGreater, 0}, {kAttrObjective, kAtMost, kHunt + 1}};
  march.effects = {OnSelf(kChangeAttribute, kAttrParameter, t.marchDirection, kAssign), OnSelf(kStep)};
  if (standing) {
    fire.conditions.push_back({kAttrHp, kAtMost, 0});
    march.conditions.push_back({kAttrHp, kAtMost, 0});
  }
  if (playersOnly) {
    const content::OcsCondition player{kAttrOwner, kLess, static_cast<uint32_t>(kPlayers.size())};
    for (content::OcsAction* chained : {&fall, &fire, &march}) chained->conditions.push_back(player);
  }

  type.actions = {stand, fall, fire, march};
  static constexpr std::array<const char*, 4> kStepNames = {"step west", "step east", "step north", "step south"};
  for (uint8_t d = 0; d < kStepNames.size(); ++d) {
    content::OcsAction step = Action(static_cast<uint16_t>(4 + d), kStepNames[d], t.stepTicks, false);
    step.value9 = kWalkTrack;
    step.conditions = {{kAttrHp, kGreater, 0}};
    step.effects = {OnSelf(kChangeAttribute, kAttrParameter, 1u << d, kAssign), OnSelf(kStep)};
    type.actions.push_back(step);
  }

  content::OcsAction attack = Action(8, "attack", t.fireInterval, false);
  attack.value9 = kFireTrack;
  attack.flags = kTargetRequired;
  attack.values[7] = kProfiles[t.profile].range;  // reach
  attack.effects = {OnTarget(kAttack), OnSelf(kChangeAttribute, kAttrAmmo, content::FloatBits(1.0f), kSubtract)};
  type.actions.push_back(attack);

  content::OcsAction turn = Action(9, "turn", 1, false);
  turn.effects = {OnSelf(kTurn)};
  type.actions.push_back(turn);
  return type;
}

// `clientFields`: the demo's own sounds, gauge labels and drawing values, which the engine
// reads past; a generated scenario leaves them out, so its files (and their check values)
// stay as they were.
content::OcsFile ClassFile(bool clientFields, bool standing = false) {
  content::OcsFile file;
  for (const DemoType& t : kTypes) file.names.push_back({t.name, ""});
  // The client's texture list: the shot's texture set (written by vorlen-make-models).
  file.names.push_back({"shot", "projectile.tex"});
  for (size_t m = 0; m < kModels.size(); ++m) file.models.push_back({static_cast<uint16_t>(m), kModels[m].file});
  if (clientFields) {
    // The units' sounds (ids 1..3, written by vorlen-make-sounds): file, loop count,
    // positional, reference distance.
    file.namedEntries.push_back({"rifle-shot.ogg", 0, 1, content::FloatBits(6.0f)});
    file.namedEntries.push_back({"walker-step.ogg", 0, 1, content::FloatBits(4.0f)});
    file.namedEntries.push_back({"unit-down.ogg", 0, 1, content::FloatBits(6.0f)});
  }
  for (const DemoProfile& p : kProfiles) {
    content::OcsProfile profile;
    profile.name = p.name;
    profile.value1 = p.baseDamage;
    profile.value2 = p.randomRange;
    profile.value3 = p.rollCount;
    profile.value4 = p.flags;
    profile.value5 = p.hitChance;
    profile.value6 = p.moveTimeFactor;
    profile.value7 = p.reloadTime;
    profile.value8 = p.range;
    profile.value9 = p.verticalReach;
    profile.value10 = p.layerSpan;
    profile.value11 = p.splashRadius;
    profile.value12 = p.falloff;
    file.profiles.push_back(profile);
  }
  // Only the demo's own files: a generated scenario's class file stays byte for byte as it was.
  for (const DemoType& t : kTypes) file.types.push_back(TypeOf(t, standing, clientFields));
  if (clientFields) {
    // Sight: a radius of 12 cells from an eye 2 above the ground, so that under the fog each
    // side sees the other before it is in reach, and orders can name a seen enemy.
    for (content::OcsType& type : file.types) {
      type.value3 = 12u | 2u << 16;
      for (content::OcsAction& action : type.actions) {
        // The demo's units neither fire at a fixed cell nor march on their own: their hunt
        // shoots at the enemies it sees and leads them to the enemy, so no ammunition goes to
        // empty ground, the sides meet, and a side can be destroyed.
        if (action.slot == kFireSlot || action.slot == kMarchSlot) action.conditions.push_back({kAttrHp, kAtMost, 0});
        // The sound each action plays in the client (the ids of the sounds above; 0 plays
        // none): a shot for firing and attacking, a step for every step, the fall for a unit
        // going down.
        if (action.slot == 1) action.value10 = kUnitDownSound;
        if (action.slot == kFireSlot || action.slot == 8) action.value10 = kRifleShotSound;
        if (action.slot == kMarchSlot || (action.slot >= 4 && action.slot <= 7)) action.value10 = kWalkerStepSound;
      }
    }
  }
  return file;
}

std::vector<content::ColoRecord> Layout(std::span<const DemoUnit> units) {
  std::vector<content::ColoRecord> records;
  for (size_t i = 0; i < units.size(); ++i) {
    const DemoUnit& u = units[i];
    const DemoType& t = kTypes[u.type];
    content::ColoRecord r;
    r.number = static_cast<uint16_t>(i + 1);  // stored relative to the first unit object
    r.x = u.x;
    r.y = u.y;
    r.layer = 0;
    r.rotation = t.marchDirection == 2 ? 6 : 2;  // facing the enemy: +x is 6, -x is 2
    r.cls = u.type;
    r.owner = u.owner;
    r.hp = t.maxHp;
    r.energy = static_cast<uint8_t>(t.maxEnergy);
    r.speed = 2;
    r.armor = static_cast<uint8_t>(t.maxArmor);
    r.ammo = static_cast<uint8_t>(t.maxAmmo);
    records.push_back(r);
  }
  return records;
}

content::MapFileContent Map(uint32_t side) {
  content::MapFileContent map;
  map.height = map.width = map.storedHeight = map.storedWidth = side;
  map.layerCount = kLayers;
  map.layerHeight = 1.0f;
  map.heightScale = 2.0f;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      map.tiles.push_back(TileAt(side, x, y));
      map.heights.push_back(HeightAt(side, x, y));
    }
  }
  return map;
}

content::TileSetContent TileSet() {
  content::TileSetContent tiles;
  tiles.tileNames[kGround] = "ground";
  tiles.tileNames[kWater] = "water";
  // Open ground: passable, may be left in every direction, climbed and descended.
  tiles.tiles[kGround][0] = 0x80 | 0x0F | 0x10 | 0x20;
  tiles.tiles[kWater][0] = 0x00;
  return tiles;
}

// --- the demo's own look: the same playable map inside a border of two cells, the ground
// painted with tile 1 (tile 0 is the sky, whose flags still serve the layers above ground),
// water animated and scrolling, a path across the field, trees and rocks on the border.
// The engine reads the same tiles' flags, heights and slopes inside the border, so it plays
// the same game as on the plain map.
constexpr uint32_t kBorder = 2;
constexpr uint8_t kSkyTile = 0;
constexpr uint8_t kGroundTile = 1;
constexpr uint8_t kWaterTile = 2;
constexpr uint8_t kPathTile = 3;
constexpr uint8_t kOpenFlags = 0x80 | 0x0F | 0x10 | 0x20;

struct DemoTerrainModel {
  const char* file;
  float height;
  uint8_t side;
  uint16_t period;  // animation period of its model
};
constexpr std::array<DemoTerrainModel, 2> kTerrainModels{{
    {"tree.mdl", 3.0f, 1, 40},  // sways once in 40 ticks
    {"rock.mdl", 1.0f, 2, 0},
}};
// Terrain object type 0 names no model: it stands for "none" (the level editor's eraser), so
// the models above are types 1 and 2.
constexpr uint8_t kTreeType = 1;
constexpr uint8_t kRockType = 2;

// The path: the row across the middle of the field, where it is open ground.
bool OnPath(uint32_t side, uint32_t x, uint32_t y) { return y == side / 2 + 6 && TileAt(side, x, y) == kGround; }

content::MapFileContent BorderedMap(uint32_t side) {
  const content::MapFileContent inner = Map(side);
  content::MapFileContent map = inner;
  map.storedWidth = map.storedHeight = side + 2 * kBorder;
  map.columnOffset = map.rowOffset = kBorder;
  map.tiles.clear();
  map.heights.clear();
  for (uint32_t row = 0; row < map.storedHeight; ++row) {
    for (uint32_t column = 0; column < map.storedWidth; ++column) {
      // The border repeats the nearest inner cell's height, on plain ground.
      const uint32_t x = std::clamp<uint32_t>(column, kBorder, kBorder + side - 1) - kBorder;
      const uint32_t y = std::clamp<uint32_t>(row, kBorder, kBorder + side - 1) - kBorder;
      const bool inside = column >= kBorder && row >= kBorder && column < kBorder + side && row < kBorder + side;
      uint8_t tile = kGroundTile;
      if (inside && inner.tiles[size_t{y} * side + x] == kWater) tile = kWaterTile;
      if (inside && OnPath(side, x, y)) tile = kPathTile;
      map.tiles.push_back(tile);
      map.heights.push_back(inner.heights[size_t{y} * side + x]);
    }
  }
  // Trees along the border's top and bottom, rocks at its corners: outside the field.
  for (int32_t x = -2; x < static_cast<int32_t>(side) + 2; x += 3) {
    map.objects.push_back({static_cast<int16_t>(x), -2, 0, static_cast<uint8_t>(x & 7), kTreeType});
    map.objects.push_back(
        {static_cast<int16_t>(x), static_cast<int16_t>(side + 1), 0, static_cast<uint8_t>((x + 3) & 7), kTreeType});
  }
  const int16_t far = static_cast<int16_t>(side);
  for (const auto& [x, y] : std::array<std::pair<int16_t, int16_t>, 4>{{{-2, 5}, {far, 5}, {-2, 20}, {far, 20}}}) {
    map.objects.push_back({x, y, 0, 0, kRockType});
  }
  return map;
}

void SetTileFloat(std::array<uint8_t, 52>& tile, size_t offset, float value) {
  const uint32_t bits = content::FloatBits(value);
  for (size_t i = 0; i < 4; ++i) tile[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// A drawn tile: its texture set (index = the tile's own), one repeat per `repeat` cells, a
// scroll, an animation period and the name the level editor offers it under.
void DrawnTile(content::TileSetContent& tiles, uint8_t tile, const char* set, float repeat, float scrollS,
               float scrollT, float period, const char* name) {
  tiles.tileNames[tile] = set;
  SetTileFloat(tiles.tiles[tile], 8, 1.0f / repeat);
  tiles.tiles[tile][12] = tile;
  SetTileFloat(tiles.tiles[tile], 16, scrollS);
  SetTileFloat(tiles.tiles[tile], 20, scrollT);
  SetTileFloat(tiles.tiles[tile], 24, period);
  for (size_t i = 0; name[i] != 0 && i < 23; ++i) tiles.tiles[tile][28 + i] = static_cast<uint8_t>(name[i]);
}

content::TileSetContent DemoTileSet() {
  content::TileSetContent tiles;
  tiles.value = 1;
  DrawnTile(tiles, kSkyTile, "sky", 1.0f, 0.002f, 0.0f, 0.0f, "");
  DrawnTile(tiles, kGroundTile, "ground", 4.0f, 0.0f, 0.0f, 0.0f, "Ground");
  DrawnTile(tiles, kWaterTile, "water", 3.0f, 0.05f, 0.02f, 1.2f, "Water");
  DrawnTile(tiles, kPathTile, "path", 2.0f, 0.0f, 0.0f, 0.0f, "Path");
  tiles.tiles[kSkyTile][0] = kOpenFlags;  // the layers above ground
  tiles.tiles[kGroundTile][0] = kOpenFlags;
  tiles.tiles[kWaterTile][0] = 0x00;
  tiles.tiles[kPathTile][0] = kOpenFlags;
  tiles.models.push_back({"", 0});  // type 0: none
  for (const DemoTerrainModel& m : kTerrainModels) tiles.models.push_back({m.file, m.period});
  return tiles;
}

content::ScnFile Settings(const GeneratedSizes* sizes, const std::string& settingsFile = kSettingsFile,
                          const std::string& globalScriptFile = kGlobalScriptFile) {
  content::ScnFile s;
  s.jumpCooldown = 50;
  s.ticksPerSecond = 10.0f;
  s.scriptTableSize1 = 1000;
  s.scriptTableSize2 = 10000;
  s.extraUpdaterCount = 2;
  s.updaterFactor = 1.0f;
  s.timelineLength = 120;  // 1,200 ticks
  s.horizon = 30;
  s.headerValue10 = 10;
  s.newObjectMarkingTime = 2;
  s.window = 20;
  if (sizes) {
    s.extraUpdaterCount = sizes->extraUpdaters;
    s.timelineLength = sizes->periodTicks / 10;
    s.window = sizes->window;
  } else {
    // The demo's levels: a command may be given anywhere the time line reaches back. The
    // changeable window (horizon - value 10) spans the whole horizon, and the rate divides the
    // cost of a command there (energy maximum x window / ((window - lag) x rate) per unit) so
    // far that eight units still pay for an order one update window (20 ticks) short of the
    // horizon's end: 8 x 1000 x 300 / (20 x 200) = 600 of the 1,000 energy. Only the
    // horizon's last few ticks stay out of reach.
    s.headerValue10 = 0;
    // The two extra updaters run three times as fast as the present and sweep the time line
    // (1,200 ticks in a minute each, half a minute apart), so a command given in the past
    // reaches the present with the next of them, within about half a minute; at the
    // present's own pace they would never overtake it.
    s.updaterFactor = 3.0f;
  }
  s.scenarioFileName = settingsFile;
  s.globalScriptFileName = globalScriptFile;
  for (size_t i = 0; i < kPlayers.size(); ++i) {
    const DemoPlayer& p = kPlayers[i];
    content::ScnPlayer& record = s.players[i];
    record.present = 1;
    record.playerBytes = p.colour;
    record.label = p.label;
    record.description = std::string("The ") + p.label + " side";
    record.power = p.power;
    record.materials = p.materials;
    record.reserveSoldiers = p.reserveSoldiers;
    record.rareMaterials = p.rareMaterials;
    record.energyStart = p.energyStart;
    record.energyRate = p.energyRate;
    record.energyMaximum = p.energyMaximum;
  }
  s.environment = {1.0f, 1.0f, 2.0f, 0.0f, 0.5f};
  s.environmentValue = sizes ? 4 : 200;
  s.setupBytes = {128, 128, 128, 128, 128, 128, 90, 45, 100, 100, 100, 10};
  return s;
}

// --- orders: order code = definition = button = script. Slots 0-3 of every type offer
// codes 1-4 (no conditions, no delay, the step ticks per cell); code 0 is the default.
struct DemoOrder {
  const char* script;  // byte-code file (the command icon is its name without ".bin")
  const char* name;
  const char* label;
  const char* hotKey;  // none: never shown
  uint8_t slotKind, kindBit;
  uint8_t targetMode;  // 2: a map position, 3: a unit
};
constexpr std::array<DemoOrder, 5> kOrders{{
    {"hunt.bin", "default", "Hunt the nearest enemy", nullptr, 0, 0, 0},
    {"hunt.bin", "Hunt", "Hunt the nearest enemy", "H", 1, 0, 0},
    {"stop.bin", "Stop", "Stay where you are", "S", 1, 1, 0},
    {"move.bin", "Move", "Walk to a cell", "M", 6, 6, 2},
    {"attack.bin", "Attack", "Shoot at a unit", "A", 2, 7, 3},
}};
constexpr uint32_t kAttackOrder = 4;

// `standing`: the default order stays where it is instead of hunting. `orderSound`: the
// slots answer with the skin's order tone (a level with the demo's sounds only; generated
// scenarios keep their slots as they were).
content::UiaFile Scripts(bool standing = false, bool orderSound = false) {
  content::UiaFile file;
  for (const DemoOrder& order : kOrders) file.scripts.push_back(order.script);
  if (standing) file.scripts[0] = "stop.bin";
  for (uint16_t t = 0; t < kTypes.size(); ++t) {
    content::UiaTypeBlock block;
    block.type = t;
    for (uint32_t code = 0; code < kOrders.size(); ++code) {
      const DemoOrder& order = kOrders[code];
      content::UiaCommand& command = block.commands[code];
      command.script = code;
      command.name = order.name;
      command.label = order.label;
      // The attack's level is its reach (the ring the client draws); the others have none.
      command.level = code == kAttackOrder ? static_cast<uint8_t>(kProfiles[kTypes[t].profile].range) : 255;
      command.targetMode = order.targetMode;
      if (order.hotKey == nullptr) continue;
      const uint32_t slot = code - 1;
      command.slotLink = static_cast<int8_t>(slot);
      content::UiaSlot& s = block.slots[slot];
      s.definition = static_cast<uint8_t>(code);
      s.kind = order.slotKind;
      s.kindBit = order.kindBit;
      s.hotKey = order.hotKey;
      s.travelCost = kTypes[t].stepTicks;
      if (orderSound) s.sound = kOrderSlotSound;
    }
    file.types.push_back(block);
  }
  return file;
}

std::string In(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Writes every file of a scenario with the given units on a square map of `mapSide` cells;
// `sizes` (null: the demo's own settings) sets the updaters, the timeline and the window.
// The scenario's own files (the order scripts and models are shared by every scenario
// written into one folder).
struct ScenarioNames {
  std::string entry = kEntryFile;
  std::string map = kMapFile;
  std::string tileSet = kTileSetFile;
  std::string classes = kClassFile;
  std::string layout = kLayoutFile;
  std::string scripts = kScriptFile;
  std::string settings = kSettingsFile;
  std::string globalScript = kGlobalScriptFile;
};

ScenarioNames NamesFor(const std::string& base) {
  return ScenarioNames{base + ".tsc", base + ".cmap", base + ".til", base + ".ocs", base + ".olo",
                       base + ".uia", base + ".scn", base + "-global.bin"};
}

bool WriteScenario(const std::string& folder, std::span<const DemoUnit> units, uint32_t mapSide,
                   const GeneratedSizes* sizes, std::string& error, const ScenarioNames& names = {},
                   std::span<const uint8_t> globalScript = {}) {
  if (!sys::MakeDirectories(folder)) {
    error = "cannot make the folder " + folder;
    return false;
  }
  const auto check = [&error](bool written, const std::string& path) {
    if (!written) error = "cannot write " + path;
    return written;
  };
  // A generated scenario keeps the plain map, so its games (and golden values) stay as they are.
  const bool demoLook = sizes == nullptr;
  for (const DemoModel& m : kModels) {
    content::FootprintModelFile model;
    // The demo's units stand lower than one map layer (1.0 high), so a sight or shot ray
    // from their height stays on the layer they stand on.
    model.height = demoLook ? m.height * kDemoUnitHeightScale : m.height;
    model.size = m.side;
    model.mask.assign(size_t{m.side} * m.side, 1);
    if (!check(content::WriteFootprintModelFile(In(folder, m.file), model), In(folder, m.file))) return false;
  }
  if (demoLook) {
    for (const DemoTerrainModel& m : kTerrainModels) {
      content::FootprintModelFile model;
      model.height = m.height;
      model.size = m.side;
      model.mask.assign(size_t{m.side} * m.side, 1);
      if (!check(content::WriteFootprintModelFile(In(folder, m.file), model), In(folder, m.file))) return false;
    }
  }
  const content::MapFileContent map = demoLook ? BorderedMap(mapSide) : Map(mapSide);
  const content::TileSetContent tileSet = demoLook ? DemoTileSet() : TileSet();
  if (!check(content::SaveMapFile(In(folder, names.map), map), In(folder, names.map))) return false;
  if (!check(content::SaveTileSet(In(folder, names.tileSet), tileSet), In(folder, names.tileSet))) return false;
  const bool standing = sizes != nullptr && sizes->standing;
  content::OcsFile classFile = ClassFile(demoLook, standing);
  if (!demoLook) {
    for (content::OcsType& type : classFile.types) {
      type.shortTextA.clear();
      type.shortTextB.clear();
      type.trailing = {};
      for (content::OcsAction& action : type.actions) action.value9 = 0;
    }
  }
  if (!check(content::WriteObjectClassFile(In(folder, names.classes), classFile), In(folder, names.classes))) return false;
  if (!check(content::WriteObjectLayoutFile(In(folder, names.layout), Layout(units)), In(folder, names.layout)))
    return false;
  struct Bytecode {
    const char* file;
    const uint8_t* code;
    unsigned size;
  };
  // The reference hunt searches the whole map at once (the comparison's other side). The demo's
  // own hunt, which also shoots at the enemies it finds (its units have no other fire), keeps
  // the hunt's file name: the orders and their command icons are keyed by it.
  const bool wholeMapHunt = sizes != nullptr && sizes->wholeMapHunt;
  const Bytecode hunt = demoLook       ? Bytecode{"hunt.bin", kHuntFireScript, kHuntFireScriptSize}
                        : wholeMapHunt ? Bytecode{"hunt.bin", kHuntWholeMapScript, kHuntWholeMapScriptSize}
                                       : Bytecode{"hunt.bin", kHuntScript, kHuntScriptSize};
  const std::array<Bytecode, 5> bytecode{{hunt,
                                          {"stop.bin", kStopScript, kStopScriptSize},
                                          {"move.bin", kMoveScript, kMoveScriptSize},
                                          {"attack.bin", kAttackScript, kAttackScriptSize},
                                          demoLook ? Bytecode{names.globalScript.c_str(), kDemoGlobalScript,
                                                              kDemoGlobalScriptSize}
                                                   : Bytecode{names.globalScript.c_str(), ::kGlobalScript,
                                                              kGlobalScriptSize}}};
  for (const Bytecode& b : bytecode) {
    std::vector<uint8_t> code(b.code, b.code + b.size);
    if (&b == &bytecode.back() && !globalScript.empty()) code.assign(globalScript.begin(), globalScript.end());
    if (!check(content::WriteBytecodeFile(In(folder, b.file), code), In(folder, b.file))) return false;
  }
  if (!check(content::WriteAIScriptFile(In(folder, names.scripts), Scripts(standing, demoLook)),
             In(folder, names.scripts)))
    return false;
  const content::ScnFile settings = Settings(sizes, names.settings, names.globalScript);
  if (!check(content::WriteScnFile(In(folder, names.settings), settings), In(folder, names.settings)))
    return false;
  // The entry file last: its check values are taken from the files written above.
  const std::array<std::string, 6> files = {names.map,    names.tileSet, names.classes,
                                            names.layout, names.scripts, names.settings};
  return check(content::WriteTscFile(In(folder, names.entry), files), In(folder, names.entry));
}

// The generated armies: each side in columns three cells apart from its own edge, rows three
// cells apart, every eighth unit a walker (3 x 3), so no two footprints overlap.
std::vector<DemoUnit> GeneratedUnits(uint32_t count, uint32_t side) {
  std::vector<DemoUnit> units;
  units.reserve(count);
  const uint32_t rows = (side - 4) / 3;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t owner = static_cast<uint8_t>(i % 2);
    const uint32_t place = i / 2;
    const uint32_t column = place / rows;
    const uint32_t row = place % rows;
    const bool walker = place % 8 == 7;
    const uint16_t type = static_cast<uint16_t>((walker ? 2 : 0) + owner);
    const uint32_t x = owner == 0 ? 1 + column * 3 : side - 4 - column * 3;
    const uint32_t y = 2 + row * 3;
    units.push_back({type, owner, static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
  }
  return units;
}

// Armies placed at random (a given seed, the same armies on every machine): red in the left
// three fifths of the map, blue in the right three fifths, so that some units meet enemies
// close by and others see them only far away; rows and columns of the unit's corner from 1
// to side - 4, no two footprints sharing a cell. A unit with no free place left is dropped.
std::vector<DemoUnit> RandomUnits(uint32_t count, uint32_t side, uint32_t seed) {
  std::vector<DemoUnit> units;
  units.reserve(count);
  std::vector<uint8_t> taken(size_t{side} * side, 0);
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  const auto next = [&state](uint32_t below) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % below);
  };
  const uint32_t span = std::max<uint32_t>(1, (side - 4) * 3 / 5);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t owner = static_cast<uint8_t>(i % 2);
    const bool walker = next(8) == 7;
    const uint32_t cells = walker ? 3 : 1;
    for (int attempt = 0; attempt < 64; ++attempt) {
      const uint32_t x = owner == 0 ? 1 + next(span) : side - 4 - next(span);
      const uint32_t y = 1 + next(side - 4);
      bool free = true;
      for (uint32_t dy = 0; dy < cells && free; ++dy) {
        for (uint32_t dx = 0; dx < cells && free; ++dx) free = taken[size_t{y + dy} * side + x + dx] == 0;
      }
      if (!free) continue;
      for (uint32_t dy = 0; dy < cells; ++dy) {
        for (uint32_t dx = 0; dx < cells; ++dx) taken[size_t{y + dy} * side + x + dx] = 1;
      }
      const uint16_t type = static_cast<uint16_t>((walker ? 2 : 0) + owner);
      units.push_back({type, owner, static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
      break;
    }
  }
  return units;
}

}  // namespace

bool WriteDemoScenario(const std::string& folder, std::string& error) {
  return WriteScenario(folder, kUnits, kMapSide, nullptr, error);
}

GeneratedSizes SizeScenario(uint32_t units, uint32_t extraUpdaters, uint32_t measuredTicks) {
  GeneratedSizes sizes;
  sizes.units = units;
  sizes.extraUpdaters = extraUpdaters;
  sizes.measuredTicks = measuredTicks;
  // About sixteen cells per unit, in steps of 16 cells, never below the demo's 32.
  const uint32_t side = static_cast<uint32_t>(std::ceil(std::sqrt(16.0 * units) / 16.0)) * 16;
  sizes.mapSide = std::max<uint32_t>(kMapSide, side);
  // Every unit writes one version per tick of the measured run and, at the start, one per
  // window of the period as repeats; the pool holds 250 versions per tick of the period:
  //   250 P >= units (ticks + 1) + units P / window  (+ a twentieth for the fixed objects).
  // A window of units / 25 ticks (at least the demo's 20) keeps the repeats at a tenth of
  // the pool.
  sizes.window = std::max<uint32_t>(20, (units + 24) / 25);
  const double perTick = 250.0 - static_cast<double>(units) / sizes.window;
  const double period = 1.05 * static_cast<double>(units) * (measuredTicks + 1) / perTick + 200.0;
  sizes.periodTicks = static_cast<uint32_t>(std::ceil(period / 10.0)) * 10;  // whole seconds at 10 ticks/s
  sizes.poolVersions = uint64_t{sizes.periodTicks} * 250;
  return sizes;
}

bool WriteLevelVariant(const std::string& folder, const LevelVariant& variant, std::string& error) {
  if (variant.name.empty() || variant.name.find('/') != std::string::npos) {
    error = "a level's name is a file name without a folder";
    return false;
  }
  std::vector<DemoUnit> units;
  for (const VariantUnit& u : variant.units) {
    if (u.type >= kTypes.size() || u.owner >= kPlayers.size() || u.x >= kMapSide || u.y >= kMapSide) {
      error = "level " + variant.name + ": a unit of an unknown type or owner, or off the map";
      return false;
    }
    units.push_back({u.type, u.owner, u.x, u.y});
  }
  return WriteScenario(folder, units, kMapSide, nullptr, error, NamesFor(variant.name), variant.globalScript);
}

std::vector<VariantUnit> ArmyLayout(const ArmySizes& red, const ArmySizes& blue) {
  std::vector<VariantUnit> units;
  // Riflemen in a column three cells apart, walkers (3 x 3) in a column of their own behind
  // them, nine cells apart: no footprints overlap.
  const auto place = [&units](const ArmySizes& army, uint8_t owner, uint16_t rifleX, uint16_t walkerX) {
    for (uint32_t i = 0; i < std::min<uint32_t>(army.riflemen, kMaxRiflemen); ++i)
      units.push_back({static_cast<uint16_t>(owner), owner, rifleX, static_cast<uint16_t>(4 + 3 * i)});
    for (uint32_t i = 0; i < std::min<uint32_t>(army.walkers, kMaxWalkers); ++i)
      units.push_back({static_cast<uint16_t>(2 + owner), owner, walkerX, static_cast<uint16_t>(4 + 9 * i)});
  };
  place(red, 0, 4, 0);
  place(blue, 1, 27, 29);
  return units;
}

bool WriteGeneratedScenario(const std::string& folder, const GeneratedSizes& sizes, std::string& error) {
  if (sizes.units == 0 || sizes.units > kMaxGeneratedUnits) {
    error = "a generated scenario holds 1 to " + std::to_string(kMaxGeneratedUnits) + " units";
    return false;
  }
  const std::vector<DemoUnit> units = sizes.layoutSeed == 0 ? GeneratedUnits(sizes.units, sizes.mapSide)
                                                            : RandomUnits(sizes.units, sizes.mapSide, sizes.layoutSeed);
  return WriteScenario(folder, units, sizes.mapSide, &sizes, error);
}

}  // namespace demo
