/*
 * Builds the default loader test scenario as content structures and turns it into files, either
 * written into a folder or encoded as bytes keyed by file name. The constructor fills every
 * structure; a test edits fields and then calls Write or Files, which encode the same content.
 * This way the fuzz target and seed corpus see the same scenario that the folder tests load. Unit
 * makes layout records with fixed stats, and Load opens a written folder through its entry file.
 */
#include "LoaderScenario.h"

#include <array>

#include "writers/TscWriter.h"

namespace loadertest {

LoaderScenario::LoaderScenario() {
  settings.ticksPerSecond = 10.0f;
  settings.timelineLength = 100;
  settings.horizon = 20;
  settings.window = 50;
  settings.updaterFactor = 0.0f;
  settings.globalScriptFileName = kScript;
  // Player records 0 and 1 are marked present, so the loader counts two players.
  for (int i = 0; i < 2; ++i) {
    settings.players[static_cast<size_t>(i)].present = 1;
    settings.players[static_cast<size_t>(i)].label = "Player";
  }

  // Stored and visible sizes are equal, 16 cells a side, with one tile and one height per cell.
  map.width = map.height = map.storedWidth = map.storedHeight = 16;
  map.layerCount = 3;
  map.layerHeight = 1.0f;
  map.heightScale = 1.0f;
  map.tiles.assign(16 * 16, 0);
  map.heights.assign(16 * 16, 0);

  tileSet.tileNames[0] = "ground";
  tileSet.tiles[0][0] = 0xBF;  // passable, every direction, climb and descend

  classes.models = {{0, kModel}, {0, "."}};
  content::OcsType soldier;
  soldier.name = "soldier";
  soldier.footprintModel = 0;
  soldier.maxHp = 100;
  soldier.maxEnergy = 50;
  soldier.maxArmor = 3;
  soldier.maxAmmo = 20;
  soldier.maxSlope = 90;
  soldier.lastAction = 0;
  content::OcsType empty;
  // The marker starts as a copy of the soldier, so only the fields set after this line differ.
  content::OcsType marker = soldier;
  marker.name = "marker";
  marker.footprintModel = 1;  // the unused model: the type covers no cell
  marker.maxHp = 0xFFFF;       // a negative maximum caps nothing
  marker.maxEnergy = 0xFFFF;
  marker.maxArmor = 0xFFFF;
  marker.maxAmmo = 0xFFFF;
  // The order of this list sets the class numbers: soldier is 0, empty is 1 and marker is 2.
  classes.types = {soldier, empty, marker};

  // A 3 by 3 mask with every cell set, so class 0's footprint covers nine cells.
  model.size = 3;
  model.mask.assign(9, 1);

  scripts.scripts = {kScript};
}

bool LoaderScenario::Write(const std::string& folder) const {
  const auto in = [&folder](const char* name) { return folder + "/" + name; };
  // Each writer runs only while all earlier ones have succeeded; the && chain stops at the first
  // failure.
  bool ok = content::WriteScnFile(in(kSettings), settings);
  ok = ok && content::SaveMapFile(in(kMap), map);
  ok = ok && content::SaveTileSet(in(kTileSet), tileSet);
  ok = ok && content::WriteObjectClassFile(in(kClasses), classes);
  ok = ok && content::WriteFootprintModelFile(in(kModel), model);
  ok = ok && content::WriteObjectLayoutFile(in(kLayout), layout);
  ok = ok && content::WriteAIScriptFile(in(kScripts), scripts);
  ok = ok && content::WriteBytecodeFile(in(kScript), content::StopScriptBytecode());
  // The entry file lists six files by name. The model and script files are reached through the
  // classes and settings files, which name them.
  const std::array<std::string, 6> names = {kMap, kTileSet, kClasses, kLayout, kScripts, kSettings};
  return ok && content::WriteTscFile(in(kEntry), names);
}

std::map<std::string, std::vector<uint8_t>> LoaderScenario::Files() const {
  std::map<std::string, std::vector<uint8_t>> files;
  files[kSettings] = content::EncodeScn(settings);
  files[kMap] = content::WriteMapFile(map);
  files[kTileSet] = content::WriteTileSet(tileSet);
  files[kClasses] = content::EncodeObjectClassFile(classes);
  files[kModel] = content::EncodeFootprintModel(model);
  files[kLayout] = content::EncodeObjectLayout(layout);
  files[kScripts] = content::EncodeAIScriptFile(scripts);
  files[kScript] = content::StopScriptBytecode();
  content::TscEntries entries;
  const char* names[6] = {kMap, kTileSet, kClasses, kLayout, kScripts, kSettings};
  // The names go in the same order as Write's list, so both paths produce the same entry file
  // apart from its check values.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].name = names[i];
  files[kEntry] = content::EncodeTsc(entries);
  return files;
}

content::ColoRecord Unit(uint16_t number, uint16_t x, uint16_t y) {
  content::ColoRecord r;
  r.number = number;
  r.x = x;
  r.y = y;
  r.hp = 80;
  r.energy = 40;
  r.speed = 2;
  r.armor = 1;
  r.ammo = 10;
  return r;
}

// Only the entry file's path is given. The loader resolves the other file names against that
// file's folder.
LoadResult Load(const std::string& folder, uint16_t playerMask, LoaderConfiguration config) {
  LoadOptions options;
  options.playerMask = playerMask;
  options.configuration = config;
  return LoadGameFromEntryFile(folder + "/" + kEntry, options);
}

}  // namespace loadertest
