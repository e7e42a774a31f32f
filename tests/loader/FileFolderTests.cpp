// Where a game's file names lead: relative names resolve against the entry file's folder,
// a saved state names them absolutely so that it opens from any folder, and a saved state
// written beside its scenario's files still opens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "host/GameLoader.h"

namespace {

GameFilesDescription Named(const std::string& path, const std::string& name) {
  GameFilesDescription files;
  files.path = path;
  for (GameFilesDescription::Entry& entry : files.entries) entry.name = name;
  return files;
}

TEST(GameFileNames, RelativeNamesBecomeAbsoluteAndOthersStay) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string folder, name, expected;
  };
  const std::string longFolder = "/" + std::string(240, 'f');
  const Case cases[] = {
      {"/games/demo", "demo.cmap", "/games/demo/demo.cmap"},
      {"/games/demo/", "maps/x.cmap", "/games/demo/maps/x.cmap"},
      {"/games/demo", "../shared/x.til", "/games/shared/x.til"},
      {"/games/demo", "/elsewhere/x.ocs", "/elsewhere/x.ocs"},  // absolute: unchanged
      {"/games/demo", "", ""},                                  // no name: unchanged
      {"relative/demo", "a.scn", cwd + "/relative/demo/a.scn"},
      {"", "a.scn", cwd + "/a.scn"},
      {longFolder, "abcdefgh.cmap", longFolder + "/abcdefgh.cmap"},  // 255 bytes: fits
      {longFolder, "abcdefghi.cmap", "abcdefghi.cmap"},              // 256: stays relative
  };
  for (const Case& c : cases) {
    const GameFilesDescription out = WithAbsoluteFileNames(Named("/x/game.tsc", c.name), c.folder);
    for (const GameFilesDescription::Entry& entry : out.entries) EXPECT_EQ(entry.name, c.expected) << c.folder << " " << c.name;
    EXPECT_EQ(out.path, "/x/game.tsc");
  }
}

TEST(GameFileNames, SavedStateFolderIsItsScenarioSettingsFolderWhenNamedAbsolutely) {
  GameFilesDescription files = Named("/home/u/Vorlen/profiles/a.sts", "demo.scn");
  EXPECT_EQ(SavedStateFileFolder(files), "/home/u/Vorlen/profiles");  // beside its files
  files.entries[GameFilesDescription::ScenarioSettingsFile].name = "/games/demo/demo.scn";
  EXPECT_EQ(SavedStateFileFolder(files), "/games/demo");
  EXPECT_EQ(GameFileFolder(files), "/home/u/Vorlen/profiles");
  files.path = "game.tsc";
  EXPECT_EQ(GameFileFolder(files), "");
}

}  // namespace
