// The level editor's map operations on the demo copied into a temporary current folder: the
// level descriptor from the settings, a new level (its numbers checked by the engine's map
// reader, made by the program, painted, a unit per side, saved and loaded by the engine),
// the map parameters (503), slopes (477) and the height map's export and import (480, 482).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "DemoOnEngine.h"
#include "EditorDemoFixture.h"
#include "TestSupport.h"
#include "config/Configuration.h"
#include "host/FileText.h"
#include "host/GameLoader.h"
#include "host/ScenarioEntryFile.h"
#include "interface/BuiltInReactions.h"
#include "interface/EditorMap.h"
#include "interface/InterfaceRoot.h"
#include "platform/startup/ClientProgram.h"
#include "session/EditorMapDescriptor.h"
#include "session/PendingRequest.h"
#include "session/ScenarioFiles.h"
#include "sim/TileMap.h"
#include "sys/Files.h"
#include "sys/Text1252.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "writers/ImageWriter.h"

namespace {

namespace fs = std::filesystem;

// A program (no window) in a temporary folder holding a copy of the demo.
class EditorMap : public EditorDemoFolder {
 protected:
  void SetUp() override {
    EditorDemoFolder::SetUp();
    configuration = Configuration::ReadFromFolder(home.Path());
    program = std::make_unique<ClientProgram>(configuration, 0);
    program->windowGeometry = [] { return WindowGeometry{800, 600, 0, 0}; };
    program->OpenFirstScreen(nullptr, false);
  }
  void TearDown() override {
    program.reset();
    EditorDemoFolder::TearDown();
  }
  // The demo in the editor, as "Vorlen levels/demo.tsc -1" opens it.
  void OpenDemo() {
    EditorLevelFile = "levels/demo.tsc";
    PendingRequest = RequestCode::kLevelEditor;
    program->RunPendingRequest();
    ASSERT_TRUE(program->game && program->map && program->editor);
  }
  // The new level's names and numbers on the shown root, then 519 and the request.
  void AskNewLevel(const std::vector<std::pair<uint16_t, std::string>>& numbers) {
    InterfaceRoot& root = *program->root;
    root.SetSettingString(509, "levels/demo.scn");
    root.SetSettingString(516, "levels/demo.til");
    root.SetSettingString(517, "levels/demo.ocs");
    root.SetSettingString(518, "levels/demo.uia");
    for (const auto& [n, text] : numbers) root.SetSettingString(n, text);
    root.SetSettingBool(519, 1);
    BuiltInReactions::Run(root);
  }
  static std::vector<std::pair<uint16_t, std::string>> NewMapNumbers() {
    return {{499, "100"}, {500, "80"}, {501, "3"}, {502, "2"}, {497, "1"}, {498, "2"}};
  }
  void Save(const std::string& base) {
    InterfaceRoot& root = *program->root;
    AskSaveLevelAs(root, base);
    BuiltInReactions::Run(root);
    for (uint16_t message : {505, 508, 511, 514}) EXPECT_EQ(EditorText(root, message), "") << message;
  }

  testing_support::TempDir home;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
};

// A level saved under a name beyond ASCII (UTF-8 on disk) and opened again shows its name's
// letters on the editor's top line, and "Open level" on that shown name opens it again.
TEST_F(EditorMap, ALevelNamedBeyondAsciiIsShownByItsLettersAndOpensAgain) {
  OpenDemo();
  Save("levels/\xd6" "dland");
  EditorLevelFile = "levels/\xc3\x96" "dland.tsc";
  PendingRequest = RequestCode::kLevelEditor;
  program->RunPendingRequest();
  ASSERT_TRUE(program->game && program->editor);
  InterfaceRoot& root = *program->root;
  const std::string shown = EditorText(root, 512);
  const std::string tail = "levels/\xd6" "dland.tsc";
  ASSERT_GE(shown.size(), tail.size());
  EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail) << shown;
  root.SetSettingBool(519, 1);
  BuiltInReactions::Run(root);
  EXPECT_EQ(EditorText(root, 520), "");
  EXPECT_EQ(PendingRequest, RequestCode::kLevelEditor);
  const std::string opened = EditorLevelFile.value_or("");
  const std::string onDisk = "levels/\xc3\x96" "dland.tsc";
  ASSERT_GE(opened.size(), onDisk.size());
  EXPECT_EQ(opened.substr(opened.size() - onDisk.size()), onDisk) << opened;
  program->RunPendingRequest();
  EXPECT_TRUE(program->game && program->editor);
}

// A level whose six files are named beyond ASCII (UTF-8 on disk, as this game and the
// system's other programs write them) shows each file's name by its letters, Save writes
// over those same files without making others, and "New" beside it opens its tile set,
// classes, commands and scenario by the shown names.
TEST_F(EditorMap, TheLevelsFileNamesAreShownByTheirLettersAndStillNameTheSameFiles) {
  GameFilesDescription demo;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile("levels/demo.tsc", demo, error)) << error;
  GameFilesDescription accented = demo;
  for (GameFilesDescription::Entry& entry : accented.entries) {
    const fs::path from = filetext::Resolve("levels", entry.name);
    const fs::path to = fs::path("levels") / ("\xc3\x96" "dland" + from.extension().string());
    fs::copy_file(from, to);
    entry.name = fs::absolute(to).string();
  }
  ASSERT_TRUE(WriteTscFile(accented, "levels/\xc3\x96" "dland.tsc"));
  EditorLevelFile = "levels/\xc3\x96" "dland.tsc";
  PendingRequest = RequestCode::kLevelEditor;
  program->RunPendingRequest();
  ASSERT_TRUE(program->game && program->editor);
  InterfaceRoot& root = *program->root;

  EXPECT_EQ(EditorText(root, 190), "\xd6" "dland");
  // Map, tile set, classes, object list, commands and scenario, in the ".tsc"'s order.
  const std::array<uint16_t, GameFilesDescription::kSlotCount> shownIn{496, 516, 517, 506, 518, 509};
  for (size_t slot = 0; slot < shownIn.size(); ++slot) {
    const std::string shown = EditorText(root, shownIn[slot]);
    const std::string letters = "/\xd6" "dland" + fs::path(accented.entries[slot].name).extension().string();
    ASSERT_GE(shown.size(), letters.size()) << shownIn[slot];
    EXPECT_EQ(shown.substr(shown.size() - letters.size()), letters) << shownIn[slot] << ": " << shown;
    EXPECT_EQ(shown.find('\xc3'), std::string::npos) << shownIn[slot] << ": " << shown;
  }

  // "Save" as the skin asks it: the shown names go back as the names to write.
  root.SetSettingString(504, EditorText(root, 496));
  root.SetSettingString(507, EditorText(root, 506));
  root.SetSettingString(510, EditorText(root, 509));
  root.SetSettingString(513, EditorText(root, 512));
  BuiltInReactions::Run(root);
  for (uint16_t message : {505, 508, 511, 514}) EXPECT_EQ(EditorText(root, message), "") << message;
  size_t named = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("levels")) {
    const std::string name = entry.path().filename().string();
    if (name.find("dland") == std::string::npos) continue;
    ++named;
    EXPECT_TRUE(sys::IsWellFormedUtf8(name)) << name;
  }
  EXPECT_EQ(named, 7u);  // the six files and the ".tsc", written over
  const LoadResult saved = LoadGameFromEntryFile("levels/\xc3\x96" "dland.tsc", LoadOptions{});
  EXPECT_TRUE(saved.Loaded()) << saved.error;

  // "New" beside it: the map's and object list's names emptied, the others as shown.
  root.SetSettingString(512, "");
  root.SetSettingString(496, "");
  root.SetSettingString(506, "");
  for (const auto& [n, text] : NewMapNumbers()) root.SetSettingString(n, text);
  root.SetSettingBool(519, 1);
  BuiltInReactions::Run(root);
  ASSERT_EQ(PendingRequest, RequestCode::kLevelEditor) << EditorText(root, 520);
  program->RunPendingRequest();
  ASSERT_TRUE(program->game && program->map && program->editor);
  const std::string tileSet = program->game->Files().entries[GameFilesDescription::TileSet].name;
  EXPECT_TRUE(fs::is_regular_file(tileSet)) << tileSet;
  EXPECT_EQ(EditorText(*program->root, 520), "");
}

TEST_F(EditorMap, CopyFileNameSettingsFillsTheSevenSlotsCut) {
  InterfaceRoot& root = *program->root;
  const std::array<uint16_t, 7> settings{512, 496, 516, 517, 506, 518, 509};
  for (size_t slot = 0; slot < settings.size(); ++slot)
    root.SetSettingString(settings[slot], "name" + std::to_string(slot));
  root.SetSettingString(506, std::string(300, 'o'));
  root.SetSettingNull(518);
  const LevelDescriptor d = ::EditorMap::CopyFileNameSettings(root);
  EXPECT_EQ(d.names[0], "name0");
  EXPECT_EQ(d.names[1], "name1");
  EXPECT_EQ(d.names[2], "name2");
  EXPECT_EQ(d.names[3], "name3");
  EXPECT_EQ(d.names[4], std::string(255, 'o'));
  EXPECT_EQ(d.names[5], "");
  EXPECT_EQ(d.names[6], "name6");
}

// Values the engine's map reader refuses stop the opening; 520 names the value.
TEST_F(EditorMap, NewLevelNumbersTheEngineRefuses) {
  struct Case {
    const char* name;
    uint16_t setting;
    std::string value;
    std::string named;  // a part of the message
  } const cases[] = {
      {"width 0", 499, "0", "0 x 80"},
      {"height above 4096", 500, "5000", "100 x 5000"},
      {"32 levels", 501, "32", "32 layers"},
      {"level height 0", 497, "0", "layer height"},
      {"level height not a number", 497, "nan", "layer height"},
      {"height scale too large", 498, "1e9", "height scale"},
      {"negative margin", 502, "-1", "margin -1"},
      {"margin past 4096", 502, "3000", "margin 3000 leaves no room"},
      {"4096 wide with a margin of 2", 499, "4096", "not between 1 and 4092 on each side with a margin of 2"},
  };
  for (const Case& c : cases) {
    PendingRequest = RequestCode::kNone;
    EditorNewLevel.reset();
    program->root->SetSettingString(520, "");
    auto numbers = NewMapNumbers();
    for (auto& [n, text] : numbers)
      if (n == c.setting) text = c.value;
    AskNewLevel(numbers);
    EXPECT_EQ(PendingRequest, RequestCode::kNone) << c.name;
    EXPECT_FALSE(EditorNewLevel) << c.name;
    EXPECT_NE(EditorText(*program->root, 520).find(c.named), std::string::npos) << c.name << ": " << EditorText(*program->root, 520);
  }
}

// A new level of 100 x 80 with a margin of 2 and 3 levels, painted, a unit per side, saved:
// the engine's loader reads it and a real Tidewarden starts a game on it.
TEST_F(EditorMap, ANewLevelIsPaintedSavedAndLoadedByTheEngine) {
  AskNewLevel(NewMapNumbers());
  ASSERT_EQ(PendingRequest, RequestCode::kLevelEditor) << EditorText(*program->root, 520);
  ASSERT_TRUE(EditorNewLevel);
  EXPECT_EQ(EditorNewLevel->width, 100);
  EXPECT_EQ(EditorNewLevel->names[LevelDescriptor::kTileSet], "levels/demo.til");
  program->RunPendingRequest();
  ASSERT_TRUE(program->game && program->map && program->units && program->editor);
  EXPECT_FALSE(EditorNewLevel);
  GameMap& map = *program->map;
  EXPECT_EQ(map.Width(), 100u);
  EXPECT_EQ(map.Height(), 80u);
  EXPECT_EQ(map.PaddedWidth(), 104u);
  EXPECT_EQ(map.PaddedHeight(), 84u);
  EXPECT_EQ(map.LevelCount(), 3u);
  EXPECT_EQ(map.grid.GetLowNibble(50, 40, 0), 1);
  InterfaceRoot& root = *program->root;
  EXPECT_EQ(EditorText(root, 516), "levels/demo.til");
  EXPECT_EQ(EditorText(root, 509), "levels/demo.scn");

  // Paint: tile 2 and height 40 on a 3 x 3 block; a unit for each of the two sides.
  for (int y = 10; y < 13; ++y)
    for (int x = 20; x < 23; ++x) {
      NibbleGrid::SetLowNibble(map.grid, x, y, 2);
      map.grid.heightLayer[static_cast<size_t>(map.StoredIndex(x, y))] = 40;
    }
  world::UnitTable& units = *program->units;
  uint16_t type = 0;
  for (uint32_t t = 1; t < program->unitModels->types.types.size() && type == 0; ++t)
    if (program->unitModels->Type(t) && program->unitModels->types.GetSide(t) == 1) type = static_cast<uint16_t>(t);
  ASSERT_NE(type, 0);
  for (uint8_t owner : {0, 1}) {
    world::UnitRecord r;
    r.x = static_cast<uint16_t>(owner == 0 ? 10 : 90);
    r.y = 40;
    r.type = type;
    r.owner = owner;
    r.secondPlayer = 15;
    r.health = static_cast<uint16_t>(program->unitModels->Type(type)->maxHp);
    r.speedStep = 2;
    r.present = r.detailed = true;
    units.PlaceRecord(static_cast<uint16_t>(units.FirstUnitSlot() + owner), r);
  }
  Save("levels/fresh");

  const LoadResult loaded = LoadGameFromEntryFile("levels/fresh.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  const TileMap& engineMap = *loaded.game->tileMap;
  EXPECT_EQ(engineMap.Width(), 100u);
  EXPECT_EQ(engineMap.Height(), 80u);
  EXPECT_EQ(engineMap.LayerCount(), 3u);
  EXPECT_EQ(engineMap.TileByte(21, 11) & 0x0F, 2);
  EXPECT_EQ(engineMap.HeightByte(21, 11), 40);
  EXPECT_EQ(engineMap.TileByte(50, 50) & 0x0F, 1);
  ASSERT_EQ(loaded.game->initialObjects.size(), 2u);
  EXPECT_EQ(loaded.game->initialObjects[0].record.owner, 0);
  EXPECT_EQ(loaded.game->initialObjects[1].record.owner, 1);
  EXPECT_EQ(loaded.game->initialObjects[1].record.x, 90);
  EXPECT_EQ(loaded.game->initialObjects[1].record.cls, type);

  // The real engine starts a game on it and hands out the players' keys.
  DemoOnEngine engine;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(engine, fs::absolute("levels/fresh.tsc").string(), "EnableFogOfWar=0\n"));
  EXPECT_EQ(engine.playerCount, static_cast<uint32_t>(program->game->Scenario().PlayerCount()));
}

// A new level whose object classes cannot be read goes back to the menu with the reason.
TEST_F(EditorMap, ANewLevelThatCannotBeMadeShowsWhyOnTheMenu) {
  fs::remove("levels/demo.ocs");
  AskNewLevel(NewMapNumbers());
  ASSERT_EQ(PendingRequest, RequestCode::kLevelEditor);
  program->RunPendingRequest();
  EXPECT_FALSE(program->game);
  EXPECT_FALSE(program->editor);
  EXPECT_NE(EditorText(*program->root, 520), "");
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
}

TEST_F(EditorMap, MapParametersChangeTheMapAndItsSave) {
  OpenDemo();
  InterfaceRoot& root = *program->root;
  GameMap& map = *program->map;
  const float levelHeight = map.LevelHeight();
  struct Case {
    std::string levels, levelHeight, heightScale;
    uint32_t expectedLevels;
    float expectedLevelHeight, expectedScale;
    bool refused;
  } const cases[] = {
      {"4", "2.5", "3", 4, 2.5f, 3.0f, false},
      {"0", "2.5", "3", 1, 2.5f, 3.0f, false},   // at least one level
      {"99", "2.5", "3", 31, 2.5f, 3.0f, false},  // at most 31
      {"4", "0", "3", 31, 2.5f, 3.0f, true},     // refused: nothing changes
      {"4", "nan", "3", 31, 2.5f, 3.0f, true},
      {"4", "2", "1e9", 31, 2.5f, 3.0f, true},
  };
  for (const Case& c : cases) {
    root.SetSettingString(520, "");
    root.SetSettingString(501, c.levels);
    root.SetSettingString(497, c.levelHeight);
    root.SetSettingString(498, c.heightScale);
    root.SetSettingBool(503, 1);
    BuiltInReactions::Run(root);
    EXPECT_FALSE(root.SettingBool(503));
    EXPECT_EQ(map.LevelCount(), c.expectedLevels) << c.levels;
    EXPECT_EQ(map.LevelHeight(), c.expectedLevelHeight) << c.levelHeight;
    EXPECT_EQ(map.HeightScale(), c.expectedScale) << c.heightScale;
    EXPECT_EQ(EditorText(root, 520).empty(), !c.refused) << c.levelHeight << " " << c.heightScale;
  }
  EXPECT_NE(levelHeight, map.LevelHeight());
  EXPECT_EQ(root.maxCameraHeight, InterfaceRoot::MaxCameraHeightFor(31, 2.5f));
  root.SetSettingString(504, "levels/params.cmap");
  BuiltInReactions::Run(root);
  TileMap engine;
  std::string error;
  ASSERT_TRUE(engine.ReadMap("levels/params.cmap", error)) << error;
  EXPECT_EQ(engine.LayerCount(), 31u);
  EXPECT_EQ(engine.LayerHeight(), 2.5f);
  EXPECT_EQ(engine.HeightScale(), 3.0f);
}

TEST_F(EditorMap, SlopesAreComputedWhenKept) {
  OpenDemo();
  InterfaceRoot& root = *program->root;
  GameMap& map = *program->map;
  // A raised cell changes its neighbours' slopes only once 477 asks for them.
  map.grid.heightLayer[static_cast<size_t>(map.StoredIndex(5, 5))] = 255;
  const size_t neighbour = static_cast<size_t>(map.StoredIndex(6, 5));
  const uint8_t before = map.grid.limitLayer[neighbour];
  root.SetSettingBool(477, 0);
  BuiltInReactions::Run(root);
  EXPECT_EQ(map.grid.limitLayer[neighbour], before);
  root.SetSettingBool(477, 1);
  BuiltInReactions::Run(root);
  EXPECT_TRUE(map.slopeFlag);
  EXPECT_EQ(map.grid.limitLayer[neighbour], map.SlopeAt(6, 5));
  EXPECT_NE(map.grid.limitLayer[neighbour], before);
}

TEST_F(EditorMap, HeightMapsExportAndImport) {
  OpenDemo();
  InterfaceRoot& root = *program->root;
  GameMap& map = *program->map;
  for (size_t i = 0; i < map.grid.heightLayer.size(); ++i) map.grid.heightLayer[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> painted = map.grid.heightLayer;
  root.SetSettingString(480, "levels/heights.tga");
  BuiltInReactions::Run(root);
  EXPECT_EQ(EditorText(root, 481), "");
  ASSERT_TRUE(fs::exists("levels/heights.tga"));
  std::fill(map.grid.heightLayer.begin(), map.grid.heightLayer.end(), 0);
  root.SetSettingString(482, "levels/heights.tga");
  BuiltInReactions::Run(root);
  EXPECT_EQ(EditorText(root, 483), "");
  EXPECT_EQ(map.grid.heightLayer, painted);

  // Failures: an unwritable export, a missing picture, a picture of another size.
  root.SetSettingString(480, "no-such-folder/h.tga");
  root.SetSettingString(482, "levels/none.tga");
  BuiltInReactions::Run(root);
  EXPECT_EQ(EditorText(root, 481), ::EditorMap::kHeightmapNotExported);
  EXPECT_EQ(EditorText(root, 483), ::EditorMap::kHeightmapNotOpened);
  ASSERT_TRUE(content::WritePng("levels/small.png", 4, 4, 1, std::vector<uint8_t>(16, 9)));
  root.SetSettingString(482, "levels/small.png");
  BuiltInReactions::Run(root);
  EXPECT_EQ(EditorText(root, 483), ::EditorMap::kHeightmapWrongSize);
  EXPECT_EQ(map.grid.heightLayer, painted);
}

// A height map named beyond ASCII on the "Save as" line is exported under a UTF-8 file name
// and imported again by the same typed name; one an earlier build wrote under its
// Windows-1252 name is still imported by that name.
TEST_F(EditorMap, HeightMapsNamedBeyondAsciiUseUtf8FileNames) {
  OpenDemo();
  InterfaceRoot& root = *program->root;
  GameMap& map = *program->map;
  for (size_t i = 0; i < map.grid.heightLayer.size(); ++i) map.grid.heightLayer[i] = static_cast<uint8_t>(i * 3);
  const std::vector<uint8_t> painted = map.grid.heightLayer;
  root.SetSettingString(480, "levels/H\xf6hen.tga");
  BuiltInReactions::Run(root);
  EXPECT_EQ(EditorText(root, 481), "");
  EXPECT_TRUE(fs::is_regular_file("levels/H\xc3\xb6hen.tga"));
  EXPECT_FALSE(fs::exists("levels/H\xf6hen.tga"));
  std::fill(map.grid.heightLayer.begin(), map.grid.heightLayer.end(), 0);
  root.SetSettingString(482, "levels/H\xf6hen.tga");
  BuiltInReactions::Run(root);
  EXPECT_EQ(EditorText(root, 483), "");
  EXPECT_EQ(map.grid.heightLayer, painted);

  fs::rename("levels/H\xc3\xb6hen.tga", "levels/\xc4" "cker.tga");
  std::fill(map.grid.heightLayer.begin(), map.grid.heightLayer.end(), 0);
  root.SetSettingString(482, "levels/\xc4" "cker.tga");
  BuiltInReactions::Run(root);
  EXPECT_EQ(EditorText(root, 483), "");
  EXPECT_EQ(map.grid.heightLayer, painted);
}

// Ground brought in from a picture is ground like painted ground: the terrain objects stand on
// it (their top levels are settled again over the new heights, as after painting heights) and
// the minimap's terrain picture is drawn again (setting 252), as it is after "Apply map" too.
TEST_F(EditorMap, ImportedHeightsAndAppliedNumbersReachTheObjectsAndTheMinimap) {
  OpenDemo();
  InterfaceRoot& root = *program->root;
  GameMap& map = *program->map;
  ASSERT_GT(map.objects.size(), 1u);
  std::vector<int16_t> before;
  for (size_t i = 1; i < map.objects.size(); ++i) before.push_back(map.objects[i].top);
  const auto width = static_cast<int>(map.grid.stride), height = static_cast<int>(map.grid.totalRows);
  ASSERT_TRUE(content::WritePng("levels/high.png", width, height, 1,
                                std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height), 255)));
  root.SetSettingBool(252, 0);
  root.SetSettingString(482, "levels/high.png");
  BuiltInReactions::Run(root);
  ASSERT_EQ(EditorText(root, 483), "");
  EXPECT_TRUE(root.SettingBool(252)) << "the minimap keeps the old ground";
  std::vector<int16_t> imported;
  for (size_t i = 1; i < map.objects.size(); ++i) imported.push_back(map.objects[i].top);
  EXPECT_NE(imported, before) << "the demo's objects stand on ground raised by the whole height scale";
  map.SettleTerrainObjects();
  for (size_t i = 1; i < map.objects.size(); ++i) EXPECT_EQ(imported[i - 1], map.objects[i].top) << i;

  // A picture that is refused leaves the minimap alone.
  root.SetSettingBool(252, 0);
  BuiltInReactions::Run(root);
  root.SetSettingString(482, "levels/none.png");
  BuiltInReactions::Run(root);
  EXPECT_EQ(EditorText(root, 483), ::EditorMap::kHeightmapNotOpened);
  EXPECT_FALSE(root.SettingBool(252));

  root.SetSettingString(498, "5");
  root.SetSettingBool(503, 1);
  BuiltInReactions::Run(root);
  EXPECT_EQ(map.HeightScale(), 5.0f);
  EXPECT_TRUE(root.SettingBool(252)) << "the minimap keeps the old height scale";
}

}  // namespace
