// The engine program reads its configuration first: a fresh home gets the full file, and a
// missing installed default folder stops it with "Invalid Configuration".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ConfigTestSupport.h"
#include "TestSupport.h"
#include "sys/Files.h"

using testing_support::ProcessOptions;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;

namespace {

// Builds the options for the child process. It runs in the given start folder with HOME set to the
// temporary home and both XDG variables removed, so the program places Documents/Vorlen under that
// home and the caller's own environment cannot move it elsewhere.
ProcessOptions FreshHome(const TempDir& home, const std::string& startFolder) {
  ProcessOptions options;
  options.workingDirectory = startFolder;
  options.env["HOME"] = home.Path();
  options.unsetEnv = {"XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"};
  return options;
}

// The start folder is empty, so there is no Vorlen_LocalUserData to copy. The program must exit
// non-zero without a signal, print the fatal title and the end of its message, and leave no Vorlen
// folder in the home.
TEST(TidewardenStart, MissingInstalledFolderReportsInvalidConfiguration) {
  TempDir home, start;
  auto result = RunProcess(TIDEWARDEN_PATH, {}, FreshHome(home, start.Path()));
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_NE(result.output.find("Invalid Configuration"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("home directory is unwritable."), std::string::npos) << result.output;
  EXPECT_FALSE(sys::FileExists(home / "Documents/Vorlen"));
}

// Only the profiles subfolder of the defaults is created. That is enough for the run to get past
// configuration and write a configuration.ini that matches the golden file byte for byte.
TEST(TidewardenStart, FreshHomeGetsTheFullConfigurationFile) {
  TempDir home, start;
  ASSERT_TRUE(sys::MakeDirectories(start / "Vorlen_LocalUserData/profiles"));
  auto result = RunProcess(TIDEWARDEN_PATH, {}, FreshHome(home, start.Path()));
  EXPECT_EQ(result.output.find("Invalid Configuration"), std::string::npos) << result.output;
  EXPECT_EQ(result.exitCode, 0);  // no quoted scenario path: nothing to run
  EXPECT_EQ(ReadFile(home / "Documents/Vorlen/configuration.ini"), GoldenFile());
  EXPECT_TRUE(sys::IsDirectory(home / "Documents/Vorlen/profiles"));
}

// Runs from the folder that holds the binary, where the default user files must already have been
// copied. Both README files must then arrive in the user folder.
TEST(TidewardenStart, StartedFromItsBuildFolderUsesTheInstalledDefaults) {
  TempDir home;
  std::string binFolder = std::filesystem::path(TIDEWARDEN_PATH).parent_path().string();
  ASSERT_TRUE(sys::IsDirectory(binFolder + "/Vorlen_LocalUserData")) << "default user files not copied";
  auto result = RunProcess(TIDEWARDEN_PATH, {}, FreshHome(home, binFolder));
  EXPECT_EQ(ReadFile(home / "Documents/Vorlen/configuration.ini"), GoldenFile());
  EXPECT_TRUE(sys::FileExists(home / "Documents/Vorlen/profiles/README.txt"));
  EXPECT_TRUE(sys::FileExists(home / "Documents/Vorlen/replays/README.txt"));
  // The configuration file has been written, and no temporary file may remain beside it.
  EXPECT_FALSE(sys::FileExists(home / "Documents/Vorlen/configuration.ini.tmp"));
}

}  // namespace
