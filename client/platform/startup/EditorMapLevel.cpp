// The level editor's new level: a game over the named scenario, an empty map of the
// descriptor's numbers painted with the tile set's tile 1, the named object classes and an
// empty unit table.
#include <filesystem>

#include "host/ScenarioSettings.h"
#include "platform/startup/ClientProgram.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"

namespace {

// A name with no folder part gives ".", so the tile set and class files named without a folder are
// looked up in the current directory.
std::string FolderOf(const std::string& name) {
  const std::string parent = std::filesystem::path(name).parent_path().string();
  return parent.empty() ? std::string(".") : parent;
}

}  // namespace

// Returns null on any failure, with `error` handed to the step that failed; the returned game is
// created only after the scenario and the sizes pass.
std::unique_ptr<ClientGame> ClientProgram::OpenNewLevel(const LevelDescriptor& level, std::string& error) {
  Note("CreateNewLevel " + std::to_string(level.width) + " x " + std::to_string(level.height));
  GameFilesDescription files;
  files.entries[GameFilesDescription::MapFile].name = level.names[LevelDescriptor::kMap];
  files.entries[GameFilesDescription::TileSet].name = level.names[LevelDescriptor::kTileSet];
  files.entries[GameFilesDescription::ObjectClassFile].name = level.names[LevelDescriptor::kClasses];
  files.entries[GameFilesDescription::ObjectLayoutFile].name = level.names[LevelDescriptor::kObjects];
  files.entries[GameFilesDescription::AIScriptFile].name = level.names[LevelDescriptor::kCommands];
  files.entries[GameFilesDescription::ScenarioSettingsFile].name = level.names[LevelDescriptor::kScenario];
  ScenarioSettings scenario;
  // The scenario is read before the sizes are checked, so a bad scenario file is reported even
  // when the sizes are bad as well.
  if (!LoadScenarioSettings(level.names[LevelDescriptor::kScenario], scenario, error)) return nullptr;
  // Width and height must be at least 1; margin and level count may be 0.
  if (level.width <= 0 || level.height <= 0 || level.margin < 0 || level.levels < 0) {
    error = "the new map's size is not positive";
    return nullptr;
  }
  std::unique_ptr<ClientGame> opened = ClientGame::CreateNewLevel(files);
  opened->SetScenario(scenario, 0);
  FreeWorld();
  const std::string& tileSet = level.names[LevelDescriptor::kTileSet];
  const uint32_t width = static_cast<uint32_t>(level.width), height = static_cast<uint32_t>(level.height);
  const uint32_t margin = static_cast<uint32_t>(level.margin);
  // The two wider sizes add the margin on both sides: width 64 with margin 8 gives 72 + 8 = 80.
  std::unique_ptr<GameMap> created =
      GameMap::CreateEmpty(width, height, static_cast<uint32_t>(level.levels), width + 2 * margin, height + 2 * margin,
                           level.levelHeight, level.heightScale, tileSet, FolderOf(tileSet), error);
  if (!created) return nullptr;
  // Tile textures load only for a live root; the same flag decides the model set's uploads just
  // below.
  if (buildLiveRoot && !created->LoadTileTextures(FolderOf(tileSet), error)) return nullptr;
  UnitModelSetOptions options;
  options.uploads = buildLiveRoot;
  options.sound = sounds;
  // Filled in by GetOrLoad and not read here.
  uint32_t revision = 0;
  const std::string& classes = level.names[LevelDescriptor::kClasses];
  UnitModelSet* models = UnitModelSet::GetOrLoad(classes, FolderOf(classes), created.get(), scenario.typeTableValue,
                                                 options, revision, error);
  if (!models) return nullptr;
  // The map and model set are stored only once every load succeeded, and before the unit table is
  // built for the new game.
  map = std::move(created);
  unitModels = models;
  BuildUnitTable(*opened);
  return opened;
}
