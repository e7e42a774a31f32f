// The per-user data folder: where it is, its first-use copy, and Read on a fresh home.
#include <gtest/gtest.h>

#include <string>

#include "ConfigTestSupport.h"
#include "config/Configuration.h"
#include "sys/FatalError.h"
#include "sys/Files.h"

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

using UserDataFolderTest = FreshHomeTest;

// The first call copies the installed defaults into UserFolder(). The second finds the folder
// already there and must not copy again, which the edited README proves.
TEST_F(UserDataFolderTest, FirstUseCopiesTheInstalledDefaults) {
  InstallDefaults();
  std::optional<std::string> folder = GetUserDataFolder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, UserFolder());
  EXPECT_EQ(ReadFile(UserFolder() + "/profiles/README.txt"), "profiles\r\n");
  EXPECT_EQ(ReadFile(UserFolder() + "/replays/README.txt"), "replays\r\n");
  // The second call finds it and changes nothing.
  WriteFile(UserFolder() + "/profiles/README.txt", "edited");
  EXPECT_EQ(GetUserDataFolder(), UserFolder());
  EXPECT_EQ(ReadFile(UserFolder() + "/profiles/README.txt"), "edited");
}

// An existing folder counts as set up even when it is empty. Nothing is copied into it, so
// profiles stays absent.
TEST_F(UserDataFolderTest, ExistingEmptyFolderIsUsedUnchanged) {
  InstallDefaults();
  ASSERT_TRUE(sys::MakeDirectories(UserFolder()));
  EXPECT_EQ(GetUserDataFolder(), UserFolder());
  EXPECT_FALSE(sys::FileExists(UserFolder() + "/profiles"));
}

// Without InstallDefaults the start folder has no default folder. The lookup then yields nullopt
// and must not create the user folder.
TEST_F(UserDataFolderTest, MissingInstalledFolderGivesNone) {
  EXPECT_EQ(GetUserDataFolder(), std::nullopt);
  EXPECT_FALSE(sys::FileExists(UserFolder()));
}

TEST_F(UserDataFolderTest, InterruptedCopyIsRedone) {
  InstallDefaults();
  // What a copy stopped half-way leaves: a partly filled temporary sibling, no Vorlen folder.
  ASSERT_TRUE(sys::MakeDirectories(home_ / "Documents/Vorlen.tmp4242.0badc0de/profiles"));
  // The leftover temporary sibling must not count as the user folder: a full copy with both README
  // files still ends up in Vorlen.
  EXPECT_EQ(GetUserDataFolder(), UserFolder());
  EXPECT_EQ(ReadFile(UserFolder() + "/profiles/README.txt"), "profiles\r\n");
  EXPECT_EQ(ReadFile(UserFolder() + "/replays/README.txt"), "replays\r\n");
}

TEST_F(UserDataFolderTest, DocumentsFolderFromTheEnvironment) {
  InstallDefaults();
  // This value replaces home/Documents as the parent of the Vorlen folder.
  setenv("XDG_DOCUMENTS_DIR", (home_ / "Papers").c_str(), 1);
  EXPECT_EQ(GetUserDataFolder(), home_ / "Papers/Vorlen");
}

TEST_F(UserDataFolderTest, LongHomePathIsNoProblem) {
  InstallDefaults();
  std::string longHome = home_.Path();
  // Twelve segments of about 45 characters each take the home path past 520 characters, well
  // beyond a short fixed path buffer.
  for (int i = 0; i < 12; ++i) longHome += "/a-rather-long-folder-name-for-a-home-path-" + std::to_string(i);
  ASSERT_GT(longHome.size(), 520u);
  ASSERT_TRUE(sys::MakeDirectories(longHome));
  setenv("HOME", longHome.c_str(), 1);
  // Read must build the user folder under the long HOME and write the golden configuration there.
  Configuration c = Configuration::Read();
  EXPECT_EQ(c.userDataFolder, longHome + "/Documents/Vorlen");
  EXPECT_EQ(ReadFile(c.userDataFolder + "/configuration.ini"), GoldenFile());
}

TEST_F(UserDataFolderTest, ReadOnAFreshHomeWritesTheGoldenFile) {
  InstallDefaults();
  // On a fresh home, Read both copies the defaults into the user folder and writes the golden
  // configuration into it.
  Configuration c = Configuration::Read();
  EXPECT_EQ(c.userDataFolder, UserFolder());
  EXPECT_EQ(ReadFile(UserFolder() + "/configuration.ini"), GoldenFile());
  EXPECT_TRUE(sys::FileExists(UserFolder() + "/profiles/README.txt"));
}

TEST_F(UserDataFolderTest, ReadWithoutAUserDataFolderIsFatal) {
  // No defaults are installed, so the folder lookup fails inside Read. The reporter prints the
  // title and text, joined by a bar and wrapped in brackets, to stderr, where the death test's
  // pattern matches both; the child must exit with code 1.
  EXPECT_EXIT(
      {
        sys::SetFatalReporter([](const std::string& title, const std::string& text) {
          std::fprintf(stderr, "[%s|%s]\n", title.c_str(), text.c_str());
        });
        Configuration::Read();
      },
      ::testing::ExitedWithCode(1),
      "\\[Invalid Configuration\\|The Vorlen directory within the current user's home directory is "
      "corrupt or the home directory is unwritable\\.\\]");
}

}  // namespace
