// A small scenario for the loader's tests, kept as the content writers' structures so a
// test can change any field before writing the files into a folder.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "host/GameLoader.h"
#include "writers/AIScriptWriter.h"
#include "writers/FootprintModelWriter.h"
#include "writers/MapFileWriter.h"
#include "writers/ObjectClassWriter.h"
#include "writers/ObjectLayoutWriter.h"
#include "writers/ScnWriter.h"
#include "writers/TileSetWriter.h"

namespace loadertest {

// File names inside the scenario's folder.
inline constexpr char kEntry[] = "game.tsc";
inline constexpr char kMap[] = "map.cmap";
inline constexpr char kTileSet[] = "tiles.til";
inline constexpr char kClasses[] = "classes.ocs";
inline constexpr char kLayout[] = "layout.olo";
inline constexpr char kScripts[] = "scripts.uia";
inline constexpr char kSettings[] = "settings.scn";
inline constexpr char kModel[] = "unit.mdl";
inline constexpr char kScript[] = "stop.bin";

struct LoaderScenario {
  // Two players, 10 ticks per second, period 1,000 ticks, window 50, no repeats
  // (updater factor 0) so heads stand alone; a 16 x 16 map with three layers; classes 0
  // (3 x 3 footprint, maxima 100/50/3/20) and 2 (no footprint), 1 empty; no units.
  LoaderScenario();

  content::ScnFile settings;
  content::MapFileContent map;
  content::TileSetContent tileSet;
  content::OcsFile classes;
  content::FootprintModelFile model;
  std::vector<content::ColoRecord> layout;
  content::UiaFile scripts;

  // Writes every file and the entry file; false when any cannot be written.
  bool Write(const std::string& folder) const;
  // The same files as bytes by name (the entry file's check values are 0).
  std::map<std::string, std::vector<uint8_t>> Files() const;
};

// A unit record of class 0 owned by player 0 at (x, y), layer 0.
content::ColoRecord Unit(uint16_t number, uint16_t x, uint16_t y);

// Loads the scenario written into `folder`.
LoadResult Load(const std::string& folder, uint16_t playerMask = 0x0001, LoaderConfiguration config = {});

}  // namespace loadertest
