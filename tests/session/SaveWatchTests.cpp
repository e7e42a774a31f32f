// Watching for the saved state a save request asked for: written whole under another name
// and renamed into place (as the engine writes it), it counts as saved; nothing by the
// deadline, or a folder that cannot take it, counts as not saved.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "session/SaveWatch.h"
#include "sys/Files.h"

namespace {

using Outcome = SaveWatch::Outcome;

TEST(SaveWatch, AFileWrittenIntoPlaceIsSaved) {
  testing_support::TempDir folder;
  const std::string path = folder / "first.default.sts";
  struct Case {
    const char* name;
    bool before;     // a file of that name is there when the save is asked for
    bool written;    // the engine writes it
  };
  const Case cases[] = {
      {"a new save", false, true},
      {"over an older save with the same bytes", true, true},
      {"nothing written", false, false},
      {"an older save left as it was", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    if (c.before) {
      ASSERT_TRUE(sys::WriteFileAtomically(path, "CSTS state"));
    }
    SaveWatch watch;
    EXPECT_EQ(watch.Check(100), Outcome::None);
    watch.Start(path);
    EXPECT_EQ(watch.Check(100), Outcome::Waiting);  // the deadline runs from here
    EXPECT_EQ(watch.Check(150), Outcome::Waiting);
    if (c.written) {
      ASSERT_TRUE(sys::WriteFileAtomically(path, "CSTS state"));
      EXPECT_EQ(watch.Check(200), Outcome::Saved);
      EXPECT_EQ(watch.Message(), "Game saved: first.default.sts");
    } else {
      EXPECT_EQ(watch.Check(100 + SaveWatch::kDeadlineMs - 1), Outcome::Waiting);
      EXPECT_EQ(watch.Check(100 + SaveWatch::kDeadlineMs), Outcome::Failed);
      EXPECT_EQ(watch.Message(), "The game was not saved: " + path +
                                     " was not written (is the disk full, or the folder not writable?).");
    }
    // Told once: the watch has ended.
    EXPECT_FALSE(watch.Watching());
    EXPECT_EQ(watch.Check(100 + 2 * SaveWatch::kDeadlineMs), Outcome::None);
  }
}

TEST(SaveWatch, TheDeadlineHoldsAcrossTheClocksWrap) {
  testing_support::TempDir folder;
  SaveWatch watch;
  const uint32_t start = 0xFFFFFF00u;
  watch.Start(folder / "x.default.sts");
  EXPECT_EQ(watch.Check(start), Outcome::Waiting);
  EXPECT_EQ(watch.Check(start + 0x200u), Outcome::Waiting);  // past zero, 512 ms on
  EXPECT_EQ(watch.Check(start + SaveWatch::kDeadlineMs), Outcome::Failed);
}

// Saves and folders are named by their letters: a save typed "K\xf6ln" is the file
// "K\xc3\xb6ln..." on the disk (UTF-8), as is a home named beyond ASCII.
TEST(SaveWatch, NamesBeyondAsciiAreSaidByTheirLetters) {
  testing_support::TempDir folder;
  std::filesystem::create_directory(folder / "Zo\xc3\xab");
  const std::string save = folder / "Zo\xc3\xab/K\xc3\xb6ln.Zo\xc3\xab.sts";
  SaveWatch watch;
  watch.Start(save);
  ASSERT_TRUE(sys::WriteFileAtomically(save, "CSTS state"));
  EXPECT_EQ(watch.Check(200), Outcome::Saved);
  EXPECT_EQ(watch.Message(), "Game saved: K\xf6ln.Zo\xeb.sts");

  watch.Start(save);
  EXPECT_EQ(watch.Check(100), Outcome::Waiting);
  EXPECT_EQ(watch.Check(100 + SaveWatch::kDeadlineMs), Outcome::Failed);
  EXPECT_EQ(watch.Message(), "The game was not saved: " + (folder / "Zo\xeb/K\xf6ln.Zo\xeb.sts") +
                                 " was not written (is the disk full, or the folder not writable?).");

  testing_support::WriteFile(folder / "Zo\xc3\xab/profiles", "a file, not a folder");
  watch.Start(folder / "Zo\xc3\xab/profiles/x.default.sts");
  EXPECT_EQ(watch.Check(100), Outcome::Failed);
  EXPECT_EQ(watch.Message(), "The game was not saved: " + (folder / "Zo\xeb/profiles") + " is not a folder.");
}

TEST(SaveWatch, AFolderThatCannotTakeTheSaveFailsAtOnce) {
  testing_support::TempDir folder;
  testing_support::WriteFile(folder / "profiles", "a file, not a folder");
  SaveWatch watch;
  watch.Start(folder / "profiles/x.default.sts");
  EXPECT_EQ(watch.Check(100), Outcome::Failed);
  EXPECT_EQ(watch.Message(), "The game was not saved: " + (folder / "profiles") + " is not a folder.");

  // A folder not there yet is made by the engine: the watch waits for the file.
  watch.Start(folder / "later/x.default.sts");
  EXPECT_EQ(watch.Check(100), Outcome::Waiting);
  sys::MakeDirectories(folder / "later");
  ASSERT_TRUE(sys::WriteFileAtomically(folder / "later/x.default.sts", "CSTS"));
  EXPECT_EQ(watch.Check(120), Outcome::Saved);
}

TEST(SaveWatch, AFolderWithoutWritePermissionFailsAtOnce) {
  testing_support::TempDir folder;
  const std::string saves = folder / "saves";
  sys::MakeDirectories(saves);
  ASSERT_EQ(::chmod(saves.c_str(), 0555), 0);
  const bool writable = ::access(saves.c_str(), W_OK) == 0;
  SaveWatch watch;
  watch.Start(saves + "/x.default.sts");
  const Outcome outcome = watch.Check(100);
  ::chmod(saves.c_str(), 0755);
  if (writable) GTEST_SKIP() << "this user may write into a folder without write permission";
  EXPECT_EQ(outcome, Outcome::Failed);
  EXPECT_EQ(watch.Message(), "The game was not saved: the folder " + saves +
                                 " cannot be written to (Permission denied).");
}

}  // namespace
