// The level editor's reactions on a GL-free root over the demo copied into a temporary
// current folder: opening a level (519), the saves of map, object list, ".scn" and ".tsc"
// read back by the engine's own loader, and the messages of failed saves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "EditorDemoFixture.h"
#include "TestSupport.h"
#include "host/GameLoader.h"
#include "host/ScenarioEntryFile.h"
#include "host/ScenarioSettings.h"
#include "interface/BuiltInReactions.h"
#include "interface/EditorReactions.h"
#include "interface/GameSettingsView.h"
#include "interface/InterfaceRoot.h"
#include "session/ClientGame.h"
#include "session/EditorMapDescriptor.h"
#include "session/GameSession.h"
#include "session/PendingRequest.h"
#include "sys/Files.h"
#include "interface/EditorBrushes.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  sys::ReadWholeFile(path, bytes);
  return bytes;
}

class EditorSave : public EditorDemoLevel {
 protected:
  // The demo opened in the editor as the program opens it, with its root.
  void OpenDemo() {
    OpenDemoLevel();
    if (HasFatalFailure()) return;
    BuildRoot();
    ShowDemoLevel();
  }
};

TEST_F(EditorSave, AnUneditedLevelSavesUnchangedButForItsRevisions) {
  OpenDemo();
  ASSERT_EQ(EditorText(*root, 512), "levels/demo.tsc");
  // "Save level as": the four names in one frame.
  AskSaveLevelAs(*root, "levels/edited");
  BuiltInReactions::Run(*root);
  for (uint16_t message : {505, 508, 511, 514}) EXPECT_EQ(EditorText(*root, message), "") << message;
  for (uint16_t event : {504, 507, 510, 513}) EXPECT_FALSE(root->SettingBool(event)) << event;
  EXPECT_EQ(EditorText(*root, 496), "levels/edited.cmap");
  EXPECT_EQ(EditorText(*root, 506), "levels/edited.olo");
  EXPECT_EQ(EditorText(*root, 509), "levels/edited.scn");
  EXPECT_EQ(EditorText(*root, 512), "levels/edited.tsc");

  EXPECT_EQ(Bytes("levels/edited.olo"), Bytes("levels/demo.olo"));
  // The map differs only in its revision's four bytes.
  const std::vector<uint8_t> before = Bytes("levels/demo.cmap"), after = Bytes("levels/edited.cmap");
  ASSERT_EQ(before.size(), after.size());
  std::vector<size_t> differing;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) differing.push_back(i);
  ASSERT_FALSE(differing.empty());
  EXPECT_LE(differing.back() - differing.front(), 3u);
  ScenarioSettings oldScn, newScn;
  std::string error;
  ASSERT_TRUE(LoadScenarioSettings("levels/demo.scn", oldScn, error)) << error;
  ASSERT_TRUE(LoadScenarioSettings("levels/edited.scn", newScn, error)) << error;
  EXPECT_EQ(newScn.headerValue1, oldScn.headerValue1 + 1);
  newScn.headerValue1 = oldScn.headerValue1;
  // The new ".scn" names itself, beside its ".tsc", and the level settings show that name
  // (both used to keep "demo.scn").
  EXPECT_EQ(oldScn.scenarioFileName, "demo.scn");
  EXPECT_EQ(newScn.scenarioFileName, "edited.scn");
  EXPECT_EQ(EditorText(*root, 320), "edited.scn");
  EXPECT_EQ(game->Scenario().scenarioFileName, "edited.scn");
  newScn.scenarioFileName = oldScn.scenarioFileName;
  EXPECT_EQ(newScn, oldScn);

  // The engine loads the saved level from its ".tsc": the new files, the demo's 16 units.
  GameFilesDescription files;
  ASSERT_TRUE(LoadScenarioEntryFile("levels/edited.tsc", files, error)) << error;
  EXPECT_EQ(files.entries[GameFilesDescription::MapFile].name, "edited.cmap");
  EXPECT_EQ(files.entries[GameFilesDescription::ObjectLayoutFile].name, "edited.olo");
  EXPECT_EQ(files.entries[GameFilesDescription::ScenarioSettingsFile].name, "edited.scn");
  EXPECT_EQ(files.entries[GameFilesDescription::TileSet].name, "demo.til");
  LoadOptions options;
  const LoadResult loaded = LoadGameFromEntryFile("levels/edited.tsc", options);
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  EXPECT_EQ(loaded.game->unitObjects.size(), 16u);
  EXPECT_EQ(loaded.game->tileMap->Revision(), map->revision);
  const LoadResult original = LoadGameFromEntryFile("levels/demo.tsc", options);
  ASSERT_TRUE(original.Loaded()) << original.error;
  EXPECT_EQ(loaded.game->tileMap->Revision(), original.game->tileMap->Revision() + 1);
  EXPECT_EQ(loaded.game->unitObjects, original.game->unitObjects);
}

// "Save as" under the name of another level that exists: the first save writes none of the
// four files and says so; the same save again replaces that level, and once it is the open
// level its name saves at once. (The other level used to be replaced without a word.)
TEST_F(EditorSave, SavingAsAnotherLevelsNameAsksFirst) {
  OpenDemo();
  fs::copy_file("levels/demo.tsc", "levels/other.tsc");
  ASSERT_TRUE(sys::WriteFileAtomically("levels/other.olo", "keep"));
  const std::vector<uint8_t> otherLevel = Bytes("levels/other.tsc");
  auto saveAsOther = [&] {
    for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
    AskSaveLevelAs(*root, "levels/other");
    BuiltInReactions::Run(*root);
    for (uint16_t event : {504, 507, 510, 513}) EXPECT_FALSE(root->SettingBool(event)) << event;
  };

  saveAsOther();
  EXPECT_EQ(EditorText(*root, 514),
            std::string(EditorReactions::kTscNotWritten) + EditorReactions::kAnotherLevelHasTheName);
  for (uint16_t message : {505, 508, 511}) EXPECT_EQ(EditorText(*root, message), "") << message;
  EXPECT_EQ(Bytes("levels/other.tsc"), otherLevel);
  EXPECT_EQ(Bytes("levels/other.olo"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::exists("levels/other.cmap"));
  EXPECT_FALSE(fs::exists("levels/other.scn"));
  EXPECT_EQ(EditorText(*root, 512), "levels/demo.tsc");
  EXPECT_EQ(EditorText(*root, 496), "levels/demo.cmap");
  EXPECT_EQ(EditorText(*root, 506), "levels/demo.olo");
  EXPECT_EQ(EditorText(*root, 509), "levels/demo.scn");

  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time == 0 ? "the same save again" : "the open level's own name");
    saveAsOther();
    for (uint16_t message : {505, 508, 511, 514}) EXPECT_EQ(EditorText(*root, message), "") << message;
    EXPECT_EQ(EditorText(*root, 512), "levels/other.tsc");
    EXPECT_EQ(Bytes("levels/other.olo"), Bytes("levels/demo.olo"));
    const LoadResult loaded = LoadGameFromEntryFile("levels/other.tsc", LoadOptions{});
    ASSERT_TRUE(loaded.Loaded()) << loaded.error;
    EXPECT_EQ(loaded.game->unitObjects.size(), 16u);
  }
}

// "Save as" under a name typed with letters beyond ASCII ("\xd6dland", Windows-1252 inside
// the game): the four files reach the disk under UTF-8 names, the editor shows the name as
// typed, and the engine loads the level from its ".tsc". A level an earlier build saved
// under a Windows-1252 name is saved over under that name, not doubled.
TEST_F(EditorSave, SavingAsANameBeyondAsciiWritesUtf8FileNames) {
  OpenDemo();
  ASSERT_TRUE(sys::WriteFileAtomically("levels/alt K\xf6ln.olo", "keep"));
  for (const char* name : {"\xd6" "dland", "alt K\xf6ln"}) {
    SCOPED_TRACE(name);
    const std::string level = std::string("levels/") + name;
    AskSaveLevelAs(*root, level);
    BuiltInReactions::Run(*root);
    for (uint16_t message : {505, 508, 511, 514}) EXPECT_EQ(EditorText(*root, message), "") << message;
    EXPECT_EQ(EditorText(*root, 512), level + ".tsc");
  }
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator("levels")) {
    const std::string file = entry.path().filename().string();
    if (file.find("dland") != std::string::npos || file.find("K") != std::string::npos) written.push_back(file);
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"alt K\xc3\xb6ln.cmap", "alt K\xc3\xb6ln.scn", "alt K\xc3\xb6ln.tsc",
                                               "alt K\xf6ln.olo", "\xc3\x96" "dland.cmap", "\xc3\x96" "dland.olo",
                                               "\xc3\x96" "dland.scn", "\xc3\x96" "dland.tsc"}));
  EXPECT_EQ(Bytes("levels/alt K\xf6ln.olo"), Bytes("levels/demo.olo"));
  const LoadResult loaded = LoadGameFromEntryFile("levels/\xc3\x96" "dland.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  EXPECT_EQ(loaded.game->unitObjects.size(), 16u);
}

// The skin's "Save": every file under the name it was read from.
TEST_F(EditorSave, SavingUnderTheShownNamesRewritesTheLevelInPlace) {
  OpenDemo();
  EXPECT_EQ(EditorText(*root, 496), "levels/demo.cmap");
  EXPECT_EQ(EditorText(*root, 516), "levels/demo.til");
  const std::vector<uint8_t> objects = Bytes("levels/demo.olo");
  for (auto [event, name] : {std::pair<uint16_t, uint16_t>{504, 496}, {507, 506}, {510, 509}, {513, 512}})
    root->SetSettingString(event, EditorText(*root, name));
  BuiltInReactions::Run(*root);
  for (uint16_t message : {505, 508, 511, 514}) EXPECT_EQ(EditorText(*root, message), "") << message;
  EXPECT_EQ(Bytes("levels/demo.olo"), objects);
  GameFilesDescription files;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile("levels/demo.tsc", files, error)) << error;
  EXPECT_EQ(files.entries[GameFilesDescription::MapFile].name, "demo.cmap");
  EXPECT_EQ(files.entries[GameFilesDescription::AIScriptFile].name, "demo.uia");
  const LoadResult loaded = LoadGameFromEntryFile("levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  EXPECT_EQ(loaded.game->unitObjects.size(), 16u);
}

TEST_F(EditorSave, FailedSavesNameTheirFiles) {
  OpenDemo();
  const std::string unwritable = "no-such-folder/level.cmap";
  root->SetSettingString(504, unwritable);
  root->SetSettingString(507, "no-such-folder/level.olo");
  root->SetSettingString(510, "no-such-folder/level.scn");
  BuiltInReactions::Run(*root);
  EXPECT_EQ(EditorText(*root, 505), EditorReactions::kMapNotWritten);
  // The map's name is recorded even so; the others keep their names.
  EXPECT_EQ(EditorText(*root, 496), unwritable);
  EXPECT_EQ(EditorText(*root, 508), EditorReactions::kObjectListNotWritten);
  EXPECT_EQ(EditorText(*root, 506), "levels/demo.olo");
  EXPECT_EQ(EditorText(*root, 511), EditorReactions::kScnNotWritten);
  EXPECT_EQ(EditorText(*root, 509), "levels/demo.scn");

  // A ".tsc" naming the missing map is not written; the message names the file.
  root->SetSettingString(513, "levels/broken.tsc");
  BuiltInReactions::Run(*root);
  EXPECT_FALSE(fs::exists("levels/broken.tsc"));
  EXPECT_NE(EditorText(*root, 514).find(unwritable), std::string::npos) << EditorText(*root, 514);
}

// A level save whose scenario settings the engine refuses (a time of 0 ticks a second, a
// time line of 0 seconds) writes none of the four files, each save says so and the level's
// message says why; the level keeps its names, and the demo's ".scn" stays as it was after a
// "Save" too. (The map, object list and ".tsc" used to be written, the ".tsc" naming the
// demo's ".scn", and a "Save" of that level then wrote its settings over the demo's.)
TEST_F(EditorSave, ALevelWhoseSettingsAreRefusedWritesNoneOfItsFiles) {
  OpenDemo();
  const std::vector<uint8_t> demoScn = Bytes("levels/demo.scn");
  const ScenarioSettings demo = game->Scenario();
  struct Case {
    const char* name;
    uint16_t setting;
  };
  for (const Case& c : {Case{"ticks per second", 309}, Case{"time line", 314}}) {
    SCOPED_TRACE(c.name);
    ShowGameSettings(*root, demo);
    root->SetSettingFloat(c.setting, 0.0f);
    const std::string why = [&] {
      ScenarioSettings changed = demo;
      ApplyGameSettings(*root, changed);
      return changed.Validate();
    }();
    ASSERT_NE(why, "");
    for (const std::string base : {"levels/mine", "levels/demo"}) {
      for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
      AskSaveLevelAs(*root, base);
      BuiltInReactions::Run(*root);
      for (uint16_t event : {504, 507, 510, 513}) EXPECT_FALSE(root->SettingBool(event)) << event;
      EXPECT_EQ(EditorText(*root, 505), EditorReactions::kMapNotWritten);
      EXPECT_EQ(EditorText(*root, 508), EditorReactions::kObjectListNotWritten);
      EXPECT_EQ(EditorText(*root, 511), EditorReactions::kScnNotWritten + why);
      EXPECT_EQ(EditorText(*root, 514),
                std::string(EditorReactions::kTscNotWritten) + EditorReactions::kLevelSettingsRefused + why);
      EXPECT_EQ(EditorText(*root, 512), "levels/demo.tsc");
      EXPECT_EQ(EditorText(*root, 509), "levels/demo.scn");
    }
    for (const char* ext : {".cmap", ".olo", ".scn", ".tsc"}) EXPECT_FALSE(fs::exists(std::string("levels/mine") + ext));
    EXPECT_EQ(Bytes("levels/demo.scn"), demoScn);
  }
  // Settings the engine takes save whole again.
  ShowGameSettings(*root, demo);
  for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
  AskSaveLevelAs(*root, "levels/mine");
  BuiltInReactions::Run(*root);
  for (uint16_t message : {505, 508, 511, 514}) EXPECT_EQ(EditorText(*root, message), "") << message;
  const LoadResult loaded = LoadGameFromEntryFile("levels/mine.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
}

// A level save ("Save level as": the four files in one frame) whose ".tsc" is not written
// leaves the level's names as they were: the level shown stays the demo, and the "Save" that
// follows rewrites the demo whole, which the engine still loads. (The level used to take the
// failed name, and that "Save" wrote the demo's objects and scenario but not its map.)
TEST_F(EditorSave, ALevelSaveThatFailsKeepsTheLevelsNames) {
  OpenDemo();
  fs::create_directories("levels/taken.tsc");  // a folder where the ".tsc" would go
  struct Case {
    const char* name;
    std::string base;
  };
  for (const Case& c : {Case{"missing folder", "no-such-folder/mine"}, Case{"level file not writable", "levels/taken"}}) {
    root->SetSettingString(514, "");  // the skin empties the messages as a save starts
    AskSaveLevelAs(*root, c.base);
    BuiltInReactions::Run(*root);
    EXPECT_NE(EditorText(*root, 514), "") << c.name;
    EXPECT_EQ(EditorText(*root, 512), "levels/demo.tsc") << c.name;
    EXPECT_EQ(EditorText(*root, 496), "levels/demo.cmap") << c.name;
    EXPECT_EQ(EditorText(*root, 506), "levels/demo.olo") << c.name;
    EXPECT_EQ(EditorText(*root, 509), "levels/demo.scn") << c.name;
    EXPECT_EQ(EditorText(*root, 320), "demo.scn") << c.name;
    EXPECT_EQ(game->Scenario().scenarioFileName, "demo.scn") << c.name;
  }
  const std::vector<uint8_t> map = Bytes("levels/demo.cmap");
  root->SetSettingString(514, "");
  for (auto [event, name] : {std::pair<uint16_t, uint16_t>{504, 496}, {507, 506}, {510, 509}, {513, 512}})
    root->SetSettingString(event, EditorText(*root, name));
  BuiltInReactions::Run(*root);
  EXPECT_EQ(EditorText(*root, 514), "");
  EXPECT_NE(Bytes("levels/demo.cmap"), map);  // the map was written too (its revision)
  ScenarioSettings saved;
  std::string error;
  ASSERT_TRUE(LoadScenarioSettings("levels/demo.scn", saved, error)) << error;
  EXPECT_EQ(saved.scenarioFileName, "demo.scn");
  const LoadResult loaded = LoadGameFromEntryFile("levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
}

// The names in a folder.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A level save that cannot be written whole (the disk full as its map is written, a folder
// where its ".scn" should go, a folder that takes no new file) writes none of it, under a
// new name or over the open level: the old level's files keep their bytes, no file of the
// new name and no temporary is left, each save says it was not written and the level's
// message names the file and why; the level keeps its names and revisions. With the cause
// gone the same save writes the level whole. (The files that could be written were written,
// and the ".tsc" too where it found files under the names it keeps: a level naming the
// ".scn" or object list of the level it was made from, or one whose map is older than its
// scenario.)
TEST_F(EditorSave, ALevelSaveThatCannotBeWrittenWholeChangesNothing) {
  OpenDemo();
  fs::create_directories("ro");
  // The disk fills up as the ".scn", the largest file, is written: after the map and the
  // object list.
  const uint64_t scnSize = fs::file_size("levels/demo.scn");
  for (const char* ext : {".cmap", ".olo", ".tsc"}) ASSERT_LT(fs::file_size(std::string("levels/demo") + ext), scnSize);
  const auto currentLevel = [&] {
    const std::string tsc = EditorText(*root, 512);
    return tsc.substr(0, tsc.size() - 4);
  };
  struct Case {
    const char* name;
    std::string base;  // empty: the open level's own
    const char* failing;  // the extension of the file named
    const char* why;
    std::function<void(const std::string& base)> block, unblock;
    bool heldByDisk = false;  // the cause lasts while the save runs
  };
  const auto nothing = [](const std::string&) {};
  const auto scnFolder = [](const std::string& base) {
    if (fs::exists(base + ".scn")) fs::rename(base + ".scn", base + ".scn-kept");
    fs::create_directory(base + ".scn");
  };
  const auto scnFile = [](const std::string& base) {
    fs::remove(base + ".scn");
    if (fs::exists(base + ".scn-kept")) fs::rename(base + ".scn-kept", base + ".scn");
  };
  const std::vector<Case> cases = {
      {"disk full, new name", "levels/full", ".scn", "the file would be larger than the disk takes", nothing, nothing, true},
      {"disk full, the level's own name", "", ".scn", "the file would be larger than the disk takes", nothing, nothing,
       true},
      {"a folder where the .scn goes, new name", "levels/blocked", ".scn", "a folder stands in its place", scnFolder,
       scnFile, false},
      // The map and the object list are renamed into place before the ".scn" fails: they are
      // put back.
      {"a folder where the .scn goes, the level's own name", "", ".scn", "a folder stands in its place", scnFolder,
       scnFile, false},
      {"a folder that takes no file", "ro/mine", ".cmap", "its folder may not be changed",
       [](const std::string&) { fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec); },
       [](const std::string&) { fs::permissions("ro", fs::perms::owner_all); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = c.base.empty() ? currentLevel() : c.base;
    const std::string folder = fs::path(base).parent_path().string();
    c.block(base);
    if (folder == "ro" && access("ro", W_OK) == 0) {  // a superuser writes anyway
      c.unblock(base);
      continue;
    }
    const std::set<std::string> levelsBefore = Listing("levels"), roBefore = Listing("ro");
    std::map<std::string, std::vector<uint8_t>> before;
    for (const std::string& name : levelsBefore) before[name] = Bytes("levels/" + name);
    std::array<std::string, 5> names;
    const std::array<uint16_t, 5> kNames{496, 506, 509, 512, 320};
    for (size_t i = 0; i < names.size(); ++i) names[i] = EditorText(*root, kNames[i]);
    const uint32_t mapRevision = map->revision, scnRevision = game->Scenario().headerValue1;

    for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
    AskSaveLevelAs(*root, base);
    {
      std::optional<testing_support::FileSizeLimit> full;
      if (c.heldByDisk) full.emplace(scnSize - 1);
      BuiltInReactions::Run(*root);
    }
    EXPECT_EQ(EditorText(*root, 505), EditorReactions::kMapNotWritten);
    EXPECT_EQ(EditorText(*root, 508), EditorReactions::kObjectListNotWritten);
    EXPECT_EQ(EditorText(*root, 511), EditorReactions::kScnNotWritten);
    EXPECT_EQ(EditorText(*root, 514), std::string(EditorReactions::kTscNotWritten) + base + c.failing + ": " + c.why);
    EXPECT_EQ(Listing("levels"), levelsBefore);
    EXPECT_EQ(Listing("ro"), roBefore);
    for (const auto& [name, bytes] : before) EXPECT_EQ(Bytes("levels/" + name), bytes) << name;
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(EditorText(*root, kNames[i]), names[i]) << kNames[i];
    EXPECT_EQ(map->revision, mapRevision);
    EXPECT_EQ(game->Scenario().headerValue1, scnRevision);

    c.unblock(base);
    for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
    AskSaveLevelAs(*root, base);
    BuiltInReactions::Run(*root);
    for (uint16_t message : {505, 508, 511, 514}) EXPECT_EQ(EditorText(*root, message), "") << message;
    EXPECT_EQ(EditorText(*root, 512), base + ".tsc");
    EXPECT_EQ(map->revision, mapRevision + 1);
    const LoadResult loaded = LoadGameFromEntryFile(base + ".tsc", LoadOptions{});
    ASSERT_TRUE(loaded.Loaded()) << loaded.error;
    EXPECT_EQ(loaded.game->unitObjects.size(), 16u);
  }
}

// "Save as" with the name line left at "levels/" asks for the four files
// "levels/.cmap" ... "levels/.tsc": none is written, each save says so (the level's message
// why), and the level keeps its names. (They used to be written as hidden files without a name, and the level took them.)
TEST_F(EditorSave, ALevelSaveWithoutANameWritesNothing) {
  OpenDemo();
  // The line emptied too: the files would be hidden ones in the current folder.
  for (const std::string stem : {"levels/", ""}) {
    SCOPED_TRACE(stem);
    for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
    AskSaveLevelAs(*root, stem);
    BuiltInReactions::Run(*root);
    for (const char* ext : {".cmap", ".olo", ".scn", ".tsc"}) EXPECT_FALSE(fs::exists(stem + ext)) << ext;
    EXPECT_EQ(EditorText(*root, 505), EditorReactions::kMapNotWritten);
    EXPECT_EQ(EditorText(*root, 508), EditorReactions::kObjectListNotWritten);
    EXPECT_EQ(EditorText(*root, 511), EditorReactions::kScnNotWritten);
    EXPECT_EQ(EditorText(*root, 514), std::string(EditorReactions::kTscNotWritten) +
                                          "no name before the extension: " + stem + ".tsc");
    EXPECT_EQ(EditorText(*root, 512), "levels/demo.tsc");
    EXPECT_EQ(EditorText(*root, 496), "levels/demo.cmap");
    EXPECT_EQ(EditorText(*root, 506), "levels/demo.olo");
    EXPECT_EQ(EditorText(*root, 509), "levels/demo.scn");
  }
}

// "Save as" under a name longer than a level's may be writes none of the four files: each
// save says it was not written and the level's message says why, and the level keeps its
// names. A name of the longest length saves whole, and the engine loads it. (A name of some
// 230 characters or more used to fail with "Could not write ..." and nothing more, the map,
// object list and ".scn" of shorter ones being written under it all the same.)
TEST_F(EditorSave, ALevelNameTooLongIsRefusedBeforeAnythingIsWritten) {
  OpenDemo();
  const size_t longest = EditorReactions::kLongestLevelName;
  for (size_t length : {longest + 1, size_t{240}, size_t{300}}) {
    SCOPED_TRACE(length);
    const std::string base = "levels/" + std::string(length, 'x');
    for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
    AskSaveLevelAs(*root, base);
    BuiltInReactions::Run(*root);
    for (uint16_t event : {504, 507, 510, 513}) EXPECT_FALSE(root->SettingBool(event)) << event;
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator("levels"))
      if (entry.path().filename().string().rfind("xxx", 0) == 0) written.push_back(entry.path().filename().string());
    EXPECT_TRUE(written.empty()) << written.front().size();
    EXPECT_EQ(EditorText(*root, 505), EditorReactions::kMapNotWritten);
    EXPECT_EQ(EditorText(*root, 508), EditorReactions::kObjectListNotWritten);
    EXPECT_EQ(EditorText(*root, 511), EditorReactions::kScnNotWritten);
    EXPECT_EQ(EditorText(*root, 514),
              std::string(EditorReactions::kTscNotWritten) + EditorReactions::kLevelNameTooLong);
    EXPECT_EQ(EditorText(*root, 512), "levels/demo.tsc");
    EXPECT_EQ(EditorText(*root, 496), "levels/demo.cmap");
    EXPECT_EQ(EditorText(*root, 506), "levels/demo.olo");
    EXPECT_EQ(EditorText(*root, 509), "levels/demo.scn");
  }
  // The text names the same bound the editor keeps.
  EXPECT_NE(std::string(EditorReactions::kLevelNameTooLong).find(std::to_string(longest)), std::string::npos);

  const std::string base = "levels/" + std::string(longest, 'y');
  for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
  AskSaveLevelAs(*root, base);
  BuiltInReactions::Run(*root);
  for (uint16_t message : {505, 508, 511, 514}) EXPECT_EQ(EditorText(*root, message), "") << message;
  EXPECT_EQ(EditorText(*root, 512), base + ".tsc");
  const LoadResult loaded = LoadGameFromEntryFile(base + ".tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  EXPECT_EQ(loaded.game->unitObjects.size(), 16u);
}

// A level's name is measured as its files are named: in UTF-8, where an accented letter
// takes two bytes. A name of 101 of them (202 bytes) is refused before anything is written,
// as one of 201 ASCII letters is, instead of failing with "Could not write ..." and nothing
// more once the file names pass 255 bytes; one of 100 saves whole.
TEST_F(EditorSave, ALevelNameOfAccentedLettersIsMeasuredAsItsFilesAreNamed) {
  OpenDemo();
  for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
  AskSaveLevelAs(*root, "levels/" + std::string(128, '\xe9'));
  BuiltInReactions::Run(*root);
  EXPECT_EQ(EditorText(*root, 514), std::string(EditorReactions::kTscNotWritten) + EditorReactions::kLevelNameTooLong);
  AskSaveLevelAs(*root, "levels/" + std::string(101, '\xe9'));
  BuiltInReactions::Run(*root);
  EXPECT_EQ(EditorText(*root, 505), EditorReactions::kMapNotWritten);
  EXPECT_EQ(EditorText(*root, 514), std::string(EditorReactions::kTscNotWritten) + EditorReactions::kLevelNameTooLong);
  for (const auto& entry : fs::directory_iterator("levels"))
    EXPECT_EQ(entry.path().filename().string().rfind("\xc3\xa9", 0), std::string::npos) << entry.path();
  EXPECT_EQ(EditorText(*root, 512), "levels/demo.tsc");

  for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
  const std::string longest(100, '\xe9');
  AskSaveLevelAs(*root, "levels/" + longest);
  BuiltInReactions::Run(*root);
  for (uint16_t message : {505, 508, 511, 514}) EXPECT_EQ(EditorText(*root, message), "") << message;
  std::string onDisk;
  for (int i = 0; i < 100; ++i) onDisk += "\xc3\xa9";
  const LoadResult loaded = LoadGameFromEntryFile("levels/" + onDisk + ".tsc", LoadOptions{});
  EXPECT_TRUE(loaded.Loaded()) << loaded.error;
}

// An opened level shows its map's numbers in the map parameters, and "Apply map" from them
// keeps the map as it is (it used to find zeros there and refuse with a message).
TEST_F(EditorSave, TheOpenMapsNumbersShowAndApplyUnchanged) {
  OpenDemo();
  EXPECT_FLOAT_EQ(root->SettingAt(497)->GetFloat(), map->LevelHeight());
  EXPECT_FLOAT_EQ(root->SettingAt(498)->GetFloat(), map->HeightScale());
  EXPECT_EQ(root->SettingAt(499)->GetInt(), static_cast<int32_t>(map->Width()));
  EXPECT_EQ(root->SettingAt(500)->GetInt(), static_cast<int32_t>(map->Height()));
  EXPECT_EQ(root->SettingAt(501)->GetInt(), static_cast<int32_t>(map->LevelCount()));
  EXPECT_EQ(root->SettingAt(502)->GetInt(), map->BorderX());
  const float levelHeight = map->LevelHeight(), heightScale = map->HeightScale();
  const uint32_t levels = map->LevelCount();
  root->SetSettingString(520, "");
  root->SetSettingBool(503, 1);
  BuiltInReactions::Run(*root);
  EXPECT_FALSE(root->SettingBool(503));
  EXPECT_EQ(EditorText(*root, 520), "");
  EXPECT_EQ(map->LevelHeight(), levelHeight);
  EXPECT_EQ(map->HeightScale(), heightScale);
  EXPECT_EQ(map->LevelCount(), levels);
}

// A level that does not open leaves the editor naming the level it holds, so that "Save"
// writes that level's ".tsc" and not over the file that failed (or a file named "0").
TEST_F(EditorSave, ALevelThatDoesNotOpenLeavesTheHeldLevelsName) {
  OpenDemo();
  BuiltInReactions::Run(*root);
  fs::copy_file("levels/demo.tsc", "levels/damaged.tsc");
  fs::resize_file("levels/damaged.tsc", 50);
  fs::create_directories("elsewhere");
  fs::copy_file("levels/demo.tsc", "elsewhere/demo.tsc");
  const std::vector<uint8_t> damaged = Bytes("levels/damaged.tsc");
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, std::string>> texts;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing level", {{512, "levels/none.tsc"}}, EditorReactions::kCouldNotOpenLevel},
      {"no file chosen", {{512, "0"}}, EditorReactions::kCouldNotOpenLevel},
      {"new level without a uia", {{512, ""}, {518, ""}}, "Could not open uia file"},
      {"new map refused", {{512, ""}, {499, "0"}, {500, "0"}}, ""},
      // As the skin's "New" asks: no map or object list named.
      {"new level refused", {{512, ""}, {496, ""}, {506, ""}, {499, "0"}}, ""},
      // A level file without the files it names beside it: the first is named.
      {"level whose files are gone",
       {{512, "elsewhere/demo.tsc"}},
       std::string(EditorReactions::kCouldNotOpenLevel) + ": elsewhere/demo.cmap is missing"},
      // Last: the save below follows it.
      {"damaged level", {{512, "levels/damaged.tsc"}}, EditorReactions::kCouldNotOpenLevel},
  };
  for (const Case& c : cases) {
    PendingRequest = RequestCode::kNone;
    EditorLevelFile.reset();
    root->SetSettingString(520, "");
    ShowDemoLevel();
    for (const auto& [n, text] : c.texts) root->SetSettingString(n, text);
    root->SetSettingBool(519, 1);
    BuiltInReactions::Run(*root);
    EXPECT_EQ(PendingRequest, RequestCode::kNone) << c.name;
    if (c.message.empty())
      EXPECT_NE(EditorText(*root, 520), "") << c.name;
    else
      EXPECT_EQ(EditorText(*root, 520), c.message) << c.name;
    EXPECT_EQ(EditorText(*root, 512), "levels/demo.tsc") << c.name;
    EXPECT_EQ(EditorText(*root, 496), "levels/demo.cmap") << c.name;
    EXPECT_EQ(EditorText(*root, 506), "levels/demo.olo") << c.name;
  }

  // "Save" then writes the held level under its own names; the damaged file stays as it was.
  for (auto [event, name] : {std::pair<uint16_t, uint16_t>{504, 496}, {507, 506}, {510, 509}, {513, 512}})
    root->SetSettingString(event, EditorText(*root, name));
  BuiltInReactions::Run(*root);
  EXPECT_EQ(EditorText(*root, 514), "");
  EXPECT_EQ(Bytes("levels/damaged.tsc"), damaged);
  EXPECT_FALSE(fs::exists("0"));
  GameFilesDescription files;
  std::string error;
  EXPECT_TRUE(LoadScenarioEntryFile("levels/demo.tsc", files, error)) << error;
}

// 329 only shows the shown player again; without it the settings are written back.
TEST_F(EditorSave, ShownPlayerReloadsOrWritesBack) {
  OpenDemo();
  const std::string label = game->Scenario().players[1].label;
  root->SetSettingInt(328, 1);
  root->SetSettingBool(329, 1);
  BuiltInReactions::Run(*root);
  EXPECT_FALSE(root->SettingBool(329));
  EXPECT_EQ(EditorText(*root, 331), label);
  EXPECT_EQ(game->LocalPlayer().LocalPlayer(), 1u);

  root->SetSettingString(331, "Renamed");
  root->SetSettingBool(329, 1);
  BuiltInReactions::Run(*root);
  EXPECT_EQ(game->Scenario().players[1].label, label);
  EXPECT_EQ(EditorText(*root, 331), label);

  root->SetSettingString(331, std::string(100, 'x'));
  root->SetSettingInt(336, 300);
  BuiltInReactions::Run(*root);
  EXPECT_EQ(game->Scenario().players[1].label, std::string(63, 'x'));
  EXPECT_EQ(game->Scenario().players[1].power, 300u);
}

TEST_F(EditorSave, OpeningALevel) {
  BuildRoot();
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, std::string>> texts;
    bool opens;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"existing level", {{512, "levels/demo.tsc"}}, true, ""},
      {"name beginning with 0", {{512, "0.tsc"}}, true, ""},
      {"unreadable level", {{512, "levels/none.tsc"}}, false, EditorReactions::kCouldNotOpenLevel},
      {"new level without names", {}, false, "Could not open uia file"},
      {"new level, tile set and uia empty",
       {{509, "levels/demo.scn"}, {517, "levels/demo.ocs"}},
       false,
       "Could not open uia file"},
      {"new level, scn missing",
       {{516, "levels/demo.til"}, {517, "levels/demo.ocs"}, {518, "levels/demo.uia"}},
       false,
       "Could not open scn file"},
      {"new level with all names",
       {{509, "levels/demo.scn"},
        {516, "levels/demo.til"},
        {517, "levels/demo.ocs"},
        {518, "levels/demo.uia"},
        {499, "100"},
        {500, "80"},
        {501, "3"},
        {502, "2"},
        {497, "1"},
        {498, "2"}},
       true,
       ""},
  };
  // "0.tsc" with the files it names beside it, so that it opens.
  fs::copy_file("levels/demo.tsc", "0.tsc");
  for (const char* ext : {".cmap", ".til", ".ocs", ".olo", ".uia", ".scn"})
    fs::copy_file(std::string("levels/demo") + ext, std::string("demo") + ext);
  for (const Case& c : cases) {
    BuildRoot();
    PendingRequest = RequestCode::kNone;
    EditorLevelFile.reset();
    for (const auto& [n, text] : c.texts) root->SetSettingString(n, text);
    root->SetSettingBool(519, 1);
    BuiltInReactions::Run(*root);
    EXPECT_FALSE(root->SettingBool(519)) << c.name;
    EXPECT_EQ(PendingRequest == RequestCode::kLevelEditor, c.opens) << c.name;
    EXPECT_EQ(EditorText(*root, 520), c.message) << c.name;
    if (c.opens && !c.texts.empty() && c.texts[0].first == 512) {
      EXPECT_EQ(EditorLevelFile, c.texts[0].second) << c.name;
    }
  }
}

// --- Leaving with changes not saved

class EditorLeaving : public EditorSave {
 protected:
  // The demo opened, its first reactions run (the level as opened).
  void Open() {
    OpenDemo();
    if (HasFatalFailure()) return;
    BuiltInReactions::Run(*root);
    ClearEditorRequests();
    fs::copy_file("levels/demo.tsc", "levels/other.tsc", fs::copy_options::overwrite_existing);
  }
  // Menu (49), Quit (50) or Open level (519, of another level); the request made.
  int32_t Ask(uint16_t request) {
    ClearEditorRequests();
    if (request == 519) root->SetSettingString(512, "levels/other.tsc");
    root->SetSettingBool(request, 1);
    BuiltInReactions::Run(*root);
    const int32_t made = PendingRequest;
    ClearEditorRequests();
    return made;
  }
  // One change of the level.
  void Change(const std::string& what) {
    if (what == "ground tile") {
      map->grid.nibbleLayer[static_cast<size_t>(map->grid.stride) * 10 + 10] ^= 0x01;
    } else if (what == "rock") {
      ASSERT_TRUE(editor::AddTerrainObject(*map, 12, 12, 0, 0, 2));
    } else if (what == "unit erased") {
      ASSERT_TRUE(editor::RemoveUnit(*table, FirstUnit()));
    } else if (what == "jump cooldown") {
      root->SetSettingInt(308, 77);
    }
  }
  uint16_t FirstUnit() {
    for (int32_t id = 1; id < table->EndIndex(); ++id)
      if (table->Record(static_cast<uint16_t>(id)).present) return static_cast<uint16_t>(id);
    return 0;
  }
};

// Each kind of change (ground, terrain object, unit, level setting) makes the first Menu
// stay in the editor and say why; the same Menu again leaves. An unchanged level leaves at
// once. (Menu, Esc and Quit used to drop the changes without a word.)
TEST_F(EditorLeaving, AChangedLevelIsLeftOnlyAtTheSecondMenu) {
  for (const char* what : {"ground tile", "rock", "unit erased", "jump cooldown"}) {
    SCOPED_TRACE(what);
    Open();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Ask(49), RequestCode::kMainMenu);
    Change(what);
    EXPECT_EQ(Ask(49), RequestCode::kNone);
    EXPECT_EQ(EditorText(*root, 514), EditorReactions::kUnsavedLeaving);
    EXPECT_EQ(Ask(49), RequestCode::kMainMenu);
  }
}

// The window's close box leaves as Quit does: a changed level is asked about at the first
// close, which keeps the editor open, and left at the second. (It used to quit at once and
// drop the changes.)
TEST_F(EditorLeaving, TheCloseBoxAsksAsQuitDoes) {
  Open();
  if (HasFatalFailure()) return;
  const auto closeBox = [&] {
    ClearEditorRequests();
    BuiltInReactions::Quit(*root);
    const int32_t made = PendingRequest;
    ClearEditorRequests();
    return made;
  };
  EXPECT_EQ(closeBox(), RequestCode::kQuit) << "an unchanged level is left at once";
  Change("rock");
  EXPECT_EQ(closeBox(), RequestCode::kNone);
  EXPECT_EQ(EditorText(*root, 514), EditorReactions::kUnsavedLeaving);
  EXPECT_EQ(closeBox(), RequestCode::kQuit);
}

// Quit and Open level are asked the same way; a refused open keeps the open level's names
// and leaves no level to open. A change made after the question asks again, and a whole
// save ends it: the saved level is left at once.
TEST_F(EditorLeaving, QuitAndOpenAskTooAndASaveEndsTheQuestion) {
  struct Case {
    uint16_t request;
    int32_t made;
    const char* message;
  };
  for (const Case& c : {Case{50, RequestCode::kQuit, EditorReactions::kUnsavedLeaving},
                        Case{519, RequestCode::kLevelEditor, EditorReactions::kUnsavedOpening}}) {
    SCOPED_TRACE(c.request);
    Open();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(editor::AddTerrainObject(*map, 12, 12, 0, 0, 2));
    EXPECT_EQ(Ask(c.request), RequestCode::kNone);
    EXPECT_EQ(EditorText(*root, 514), c.message);
    EXPECT_EQ(EditorText(*root, 512), "levels/demo.tsc");
    EXPECT_EQ(EditorText(*root, 496), "levels/demo.cmap");
    ASSERT_TRUE(editor::AddTerrainObject(*map, 16, 12, 0, 0, 2));
    EXPECT_EQ(Ask(c.request), RequestCode::kNone);
    EXPECT_EQ(Ask(c.request), c.made);
  }
  // Saved whole under a new name (the skin empties the messages first), the level leaves at
  // the first Menu.
  for (uint16_t message : {505, 508, 511, 514}) root->SetSettingString(message, "");
  AskSaveLevelAs(*root, "levels/kept");
  BuiltInReactions::Run(*root);
  ASSERT_EQ(EditorText(*root, 514), "");
  EXPECT_EQ(Ask(49), RequestCode::kMainMenu);
}

}  // namespace
