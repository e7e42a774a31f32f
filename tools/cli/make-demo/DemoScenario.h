// The demo scenario: two players (red and blue), a 32 x 32 map with two layers, riflemen and
// walkers of both sides that fall when their hit points are gone; every unit's hunt leads it
// towards the nearest enemy it sees and shoots at that enemy in reach, or with none in sight
// takes it to the ridge in the middle of the map. (A generated scenario's units march and
// fire at fixed cells through automatic actions instead, and its hunt only lines them up.)
// Players give four orders (hunt, stop, move to a cell, attack a unit), each run by a script
// of its own; the global script takes a side without units out of the game and signals the
// clients once one side is left.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// The entry file's name inside the folder.
inline constexpr char kEntryFile[] = "demo.tsc";

// Writes every file of the scenario into `folder` (made when missing). False with a reason
// in `error` when a file cannot be written.
bool WriteDemoScenario(const std::string& folder, std::string& error);

// A level on the demo's rules and map with its own units and, when given, its own global
// script: files "<name>.tsc", "<name>.cmap", ..., "<name>-global.bin" in `folder`, beside
// the order scripts and footprint models every such level shares.
struct VariantUnit {
  uint16_t type;  // 0 red rifleman, 1 blue rifleman, 2 red walker, 3 blue walker
  uint8_t owner;  // 0 red, 1 blue
  uint16_t x, y;
};
struct LevelVariant {
  std::string name;
  std::vector<VariantUnit> units;
  std::vector<uint8_t> globalScript;  // byte code; empty: the demo's
};
bool WriteLevelVariant(const std::string& folder, const LevelVariant& variant, std::string& error);

// Armies of a side for ArmyLayout: red riflemen in column 4, red walkers in columns 0-2,
// blue riflemen in column 27, blue walkers in columns 29-31.
inline constexpr uint32_t kMaxRiflemen = 8;
inline constexpr uint32_t kMaxWalkers = 3;
struct ArmySizes {
  uint32_t riflemen = 0;  // at most kMaxRiflemen
  uint32_t walkers = 0;   // at most kMaxWalkers
};
std::vector<VariantUnit> ArmyLayout(const ArmySizes& red, const ArmySizes& blue);

// A generated scenario: `units` units of the demo's types, actions and scripts, half red on
// the left, half blue on the right, on a square map sized to them, with the demo's players,
// orders and global script. Its timeline and window are sized so that the record pool holds
// every unit writing a version on every tick of a run of `measuredTicks`.
inline constexpr uint32_t kMaxGeneratedUnits = 20000;
struct GeneratedSizes {
  uint32_t units = 0;
  uint32_t extraUpdaters = 4;
  uint32_t measuredTicks = 600;
  uint32_t mapSide = 0;      // cells per side
  uint32_t window = 0;       // ticks
  uint32_t periodTicks = 0;  // the timeline's period
  uint64_t poolVersions = 0;
  // The units only stand (they neither hunt, march nor fire): the baseline beside combat.
  bool standing = false;
  // 0: the armies in columns from their own edges; otherwise placed at random from this seed,
  // red in the left and blue in the right three fifths of the map (they overlap in the middle).
  uint32_t layoutSeed = 0;
  // The hunt searches the whole map in one search instead of near first: the reference
  // against which the demo's hunt must give the same game.
  bool wholeMapHunt = false;
};
GeneratedSizes SizeScenario(uint32_t units, uint32_t extraUpdaters = 4, uint32_t measuredTicks = 600);
// Writes the scenario `sizes` describes (from SizeScenario) into `folder`.
bool WriteGeneratedScenario(const std::string& folder, const GeneratedSizes& sizes, std::string& error);

}  // namespace demo
