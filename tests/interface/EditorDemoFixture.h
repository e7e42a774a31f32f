// The demo copied into a temporary current folder and opened as the level editor opens it:
// its map, unit model set (no GL uploads), placed units and a GL-free root with the three
// selectors, in the editor's mode. Its parts serve the editor's other tests on the demo.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "interface/EditorReactions.h"
#include "interface/EditorSelectors.h"
#include "interface/GameSettingsView.h"
#include "interface/InterfaceRoot.h"
#include "session/ClientGame.h"
#include "session/EditorMapDescriptor.h"
#include "session/GameSession.h"
#include "session/LevelEditorState.h"
#include "session/PendingRequest.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

// A message or name; an unset setting (integer 0) reads as none.
inline std::string EditorText(InterfaceRoot& root, uint16_t n) {
  Setting* s = root.SettingAt(n);
  if (s->Type() != Setting::kString) return {};
  const std::string* text = s->GetString();
  return text ? *text : std::string();
}

// The demo's levels copied into a temporary folder that is the current one during the test;
// the editor's pending request and levels cleared before and after.
// "Save level as" under `base` as the skin asks it in one frame: the map, object list,
// scenario and level names (504, 507, 510, 513) with their extensions.
inline void AskSaveLevelAs(InterfaceRoot& root, const std::string& base) {
  root.SetSettingString(504, base + ".cmap");
  root.SetSettingString(507, base + ".olo");
  root.SetSettingString(510, base + ".scn");
  root.SetSettingString(513, base + ".tsc");
}

class EditorDemoFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearEditorRequests();
    start = std::filesystem::current_path();
    std::filesystem::copy(VORLEN_LEVELS_FOLDER, folder / "levels", std::filesystem::copy_options::recursive);
    std::filesystem::current_path(folder.Path());
  }
  void TearDown() override {
    std::filesystem::current_path(start);
    ClearEditorRequests();
  }
  static void ClearEditorRequests() {
    PendingRequest = RequestCode::kNone;
    EditorLevelFile.reset();
    EditorNewLevel.reset();
  }

  std::filesystem::path start;
  testing_support::TempDir folder;
};

// The demo opened as the editor opens it, and a GL-free 800 x 600 root.
class EditorDemoLevel : public EditorDemoFolder {
 protected:
  // The game, its map, the unit models (no GL uploads) and the placed units.
  void OpenDemoLevel() {
    std::string error;
    game = ClientGame::Open("levels/demo.tsc", false, false, error, true);
    ASSERT_TRUE(game) << error;
    session.SetScenarioFile("levels/demo.tsc");
    game->SetScenario(session.Scenario(), 0);
    const auto& entries = game->Files().entries;
    map = GameMap::LoadScenarioMap(game->Folder(), entries[GameFilesDescription::MapFile].name,
                                   entries[GameFilesDescription::TileSet].name, false, error);
    ASSERT_TRUE(map) << error;
    UnitModelSetOptions options;
    options.uploads = false;
    models = UnitModelSet::Load("levels/demo.ocs", "levels", 0, options, error);
    ASSERT_TRUE(models) << error;
    types = std::make_unique<world::ModelSetUnitTypes>(*models);
    table = std::make_unique<world::UnitTable>(map->Width(), map->Height(), map->LevelCount(),
                                               static_cast<uint32_t>(session.Scenario().PlayerCount()), types.get(),
                                               &game->LocalPlayer(), session.Scenario().setup);
    ASSERT_TRUE(table->LoadPlacedUnitsFile("levels/demo.olo", models->types, error)) << error;
  }
  void BuildRoot() {
    SkinFile skin;
    skin.designWidth = 800;
    skin.designHeight = 600;
    skin.settingCount = 700;
    root = std::make_unique<InterfaceRoot>(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
    root->BuildFromSkin(skin, nullptr);
  }
  // The root in the game and the editor's mode over the opened level, showing its names.
  void ShowDemoLevel() {
    root->inGame = true;
    root->localPlayer = &game->LocalPlayer();
    root->gameMap = map.get();
    root->unitTable = table.get();
    root->reactionLinks.game = game.get();
    root->reactionLinks.levelEditor = true;
    root->reactionLinks.editorMap = map.get();
    ShowOpenedGame(*root, *game, session);
    EditorReactions::ShowLevelFileNames(*root, *game);
    EditorReactions::ShowMapParameters(*root, *map);
  }

  GameSession session{0};
  std::unique_ptr<ClientGame> game;
  std::unique_ptr<GameMap> map;
  std::unique_ptr<UnitModelSet> models;
  std::unique_ptr<world::ModelSetUnitTypes> types;
  std::unique_ptr<world::UnitTable> table;
  std::unique_ptr<InterfaceRoot> root;
};

class EditorDemo : public EditorDemoLevel {
 protected:
  void SetUp() override {
    EditorDemoLevel::SetUp();
    OpenDemoLevel();
    if (HasFatalFailure()) return;
    BuildRoot();
    root->levelEditor = &editorState;
    root->commandLinks.units = table.get();
    root->commandLinks.models = models.get();
    ShowDemoLevel();
    EditorSelectors::Build(*root);
  }

  template <class T>
  T& Selector(uint32_t id) {
    return *dynamic_cast<T*>(root->GetBuiltInWindow(id));
  }
  std::string Text(uint16_t n) { return EditorText(*root, n); }

  LevelEditorState editorState;
};
