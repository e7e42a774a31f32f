// Platform base: random bytes, the wrapping clock, documents folder, files and fatal errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "TestSupport.h"
#include "sys/Clock.h"
#include "sys/FatalError.h"
#include "sys/Files.h"
#include "sys/Folders.h"
#include "sys/Random.h"

using testing_support::TempDir;

TEST(Random, FillsLargeBuffersAndDiffers) {
  std::vector<uint8_t> a(1 << 20), b(1 << 20);
  ASSERT_TRUE(sys::RandomBytes(a.data(), a.size()));
  ASSERT_TRUE(sys::RandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  // Every byte value turns up in a megabyte of random data.
  std::set<uint8_t> seen(a.begin(), a.end());
  EXPECT_EQ(seen.size(), 256u);
}

TEST(Clock, ComparesAcrossTheWrap) {
  EXPECT_TRUE(sys::NotBefore(5u, 0xFFFFFFF0u));
  EXPECT_FALSE(sys::NotBefore(0xFFFFFFF0u, 5u));
  EXPECT_TRUE(sys::NotBefore(100u, 100u));
  EXPECT_EQ(static_cast<uint32_t>(5u - 0xFFFFFFF0u), 21u);
}

TEST(Clock, SleepWaitsAtLeastTheTime) {
  uint32_t start = sys::MonotonicMs();
  sys::SleepMs(30);
  EXPECT_GE(sys::MonotonicMs() - start, 30u);
}

class DocumentsFolderTest : public ::testing::Test {
 protected:
  TempDir home_;
  testing_support::ScopedHome scopedHome_{home_.Path()};
};

TEST_F(DocumentsFolderTest, FallsBackToHomeDocumentsAndCreatesIt) {
  auto folder = sys::DocumentsFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, home_ / "Documents");
  EXPECT_TRUE(sys::IsDirectory(*folder));
}

TEST_F(DocumentsFolderTest, ReadsTheUserDirsFile) {
  ASSERT_TRUE(sys::MakeDirectories(home_ / ".config"));
  testing_support::WriteFile(home_ / ".config/user-dirs.dirs",
                             "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n");
  auto folder = sys::DocumentsFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, home_ / "Papiers");
}

TEST_F(DocumentsFolderTest, EnvironmentWinsAndLongPathsWork) {
  std::string deep = home_.Path();
  for (int i = 0; i < 40; ++i) deep += "/a_rather_long_folder_name";
  setenv("XDG_DOCUMENTS_DIR", (deep + "/").c_str(), 1);
  auto folder = sys::DocumentsFolder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, deep);
  EXPECT_GT(folder->size(), 260u);
}

TEST_F(DocumentsFolderTest, NoHomeNoFolder) {
  unsetenv("HOME");
  EXPECT_FALSE(sys::DocumentsFolder());
}

TEST(Files, AtomicWriteReplacesWholeFile) {
  TempDir dir;
  std::string path = dir / "f.txt";
  ASSERT_TRUE(sys::WriteFileAtomically(path, "first version"));
  ASSERT_TRUE(sys::WriteFileAtomically(path, "2nd"));
  EXPECT_EQ(testing_support::ReadFile(path), "2nd");
  // No temporary file is left beside it.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

// A file whose name is as long as a folder entry's may be (255 bytes) is written, and
// written again, whole, with nothing left beside it; so is a folder copied under such a
// name. (The temporary beside it took the whole name and a suffix, which no file system
// takes past 255 bytes: a level or profile with a name of some 235 characters or more
// could not be saved.)
TEST(Files, NamesUpToTheLongestAnEntryTakesAreWritten) {
  for (size_t length : {size_t{100}, size_t{236}, size_t{250}, size_t{255}}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string name = std::string(length - 4, 'n') + ".txt";
    ASSERT_TRUE(sys::WriteFileAtomically(dir / name, "first"));
    ASSERT_TRUE(sys::WriteFileAtomically(dir / name, "second"));
    EXPECT_EQ(testing_support::ReadFile(dir / name), "second");
    ASSERT_TRUE(sys::MakeDirectories(dir / "src"));
    testing_support::WriteFile(dir / "src/a.txt", "A");
    const std::string folder(length, 'f');
    ASSERT_TRUE(sys::CopyFolderAtomically(dir / "src", dir / folder));
    EXPECT_EQ(testing_support::ReadFile(dir / folder + "/a.txt"), "A");
    std::set<std::string> entries;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{name, folder, "src"}));
  }
  // One byte more is no name at all: refused, and nothing is left.
  TempDir dir;
  EXPECT_FALSE(sys::WriteFileAtomically(dir / std::string(256, 'n'), "x"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(Files, AtomicWriteIntoMissingFolderFailsAndKeepsNothing) {
  TempDir dir;
  EXPECT_FALSE(sys::WriteFileAtomically(dir / "missing/f.txt", "x"));
}

// A whole-file write the disk cannot take (every writer of the player's files goes through
// it: settings, profiles, the editor's single files) says so and leaves the file it would
// have replaced as it was, with nothing beside it.
TEST(Files, AnAtomicWriteThatFailsKeepsTheOldFile) {
  struct Case {
    const char* name;
    uint64_t sizeLimit;  // 0: none
    bool folderInPlace;
  };
  for (const Case& c : {Case{"disk full", 1000, false}, Case{"a folder in its place", 0, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "configuration.ini";
    if (c.folderInPlace) {
      ASSERT_TRUE(sys::MakeDirectories(path + "/inside"));
    } else {
      testing_support::WriteFile(path, "Volume=7\r\n");
    }
    bool written = true;
    {
      std::optional<testing_support::FileSizeLimit> full;
      if (c.sizeLimit) full.emplace(c.sizeLimit);
      written = sys::WriteFileAtomically(path, std::string(4096, 'x'));
    }
    EXPECT_FALSE(written);
    if (c.folderInPlace) {
      EXPECT_TRUE(sys::IsDirectory(path + "/inside"));
    } else {
      EXPECT_EQ(testing_support::ReadFile(path), "Volume=7\r\n");
    }
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1u);
  }
}

// A set of files written together: all take their places, or, whatever fails (the disk full
// as a file is written, a folder where the last should go, a missing folder), every path
// holds what it held before (the file already renamed put back, the new one removed) and no
// temporary is left; the failing file and errno are said.
TEST(Files, FilesWrittenTogetherAllTakeTheirPlacesOrNone) {
  struct Case {
    const char* name;
    const char* last;        // the third file's name
    uint64_t sizeLimit;      // 0: none
    size_t failed;           // SIZE_MAX: all written
    int error;
  };
  const std::string big(4096, 'b');
  for (const Case& c : {Case{"written", "c.txt", 0, SIZE_MAX, 0}, Case{"disk full", "c.txt", 1000, 1, EFBIG},
                        Case{"a folder in the last one's place", "dir", 0, 2, EISDIR},
                        Case{"a missing folder", "none/c.txt", 0, 2, ENOENT}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing_support::WriteFile(dir / "a.txt", "old a");
    ASSERT_TRUE(sys::MakeDirectories(dir / "dir/inside"));
    const std::set<std::string> before = {"a.txt", "dir"};
    std::vector<sys::FileToWrite> files = {{dir / "a.txt", "new a"}, {dir / "b.txt", big}, {dir / c.last, "new c"}};
    size_t failed = SIZE_MAX;
    bool written = false;
    int error = 0;
    {
      std::optional<testing_support::FileSizeLimit> full;
      if (c.sizeLimit) full.emplace(c.sizeLimit);
      written = sys::WriteFilesTogether(files, failed);
      error = errno;
    }
    std::set<std::string> entries;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) entries.insert(e.path().filename().string());
    if (c.failed == SIZE_MAX) {
      EXPECT_TRUE(written);
      EXPECT_EQ(testing_support::ReadFile(dir / "a.txt"), "new a");
      EXPECT_EQ(testing_support::ReadFile(dir / "b.txt"), big);
      EXPECT_EQ(testing_support::ReadFile(dir / "c.txt"), "new c");
      EXPECT_EQ(entries, (std::set<std::string>{"a.txt", "b.txt", "c.txt", "dir"}));
      continue;
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(testing_support::ReadFile(dir / "a.txt"), "old a");
    EXPECT_EQ(entries, before);
    EXPECT_TRUE(sys::IsDirectory(dir / "dir/inside"));
  }
}

TEST(Files, CopyFolderAtomically) {
  TempDir dir;
  ASSERT_TRUE(sys::MakeDirectories(dir / "src/sub"));
  testing_support::WriteFile(dir / "src/a.txt", "A");
  testing_support::WriteFile(dir / "src/sub/b.txt", "B");
  ASSERT_TRUE(sys::CopyFolderAtomically(dir / "src", dir / "dst"));
  EXPECT_EQ(testing_support::ReadFile(dir / "dst/a.txt"), "A");
  EXPECT_EQ(testing_support::ReadFile(dir / "dst/sub/b.txt"), "B");
  EXPECT_FALSE(sys::CopyFolderAtomically(dir / "nothing", dir / "dst2"));
  EXPECT_FALSE(sys::FileExists(dir / "dst2"));
}

// The default reporter (the engine's) writes the game's text to stderr as UTF-8, so a
// terminal shows the letters of a level's or player's name; ASCII stays as it is.
TEST(FatalError, TheDefaultReporterWritesUtf8ToStderr) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"K\xf6ln.tsc", "K\xc3\xb6ln.tsc"},
      {"Zo\xeb \x80 \x9c", "Zo\xc3\xab \xe2\x82\xac \xc5\x93"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string captured = dir / "stderr";
    std::fflush(stderr);
    const int kept = ::dup(2);
    ASSERT_GE(kept, 0);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    sys::Report("Fehler \xe4", c.text);
    std::fflush(stderr);
    ::dup2(kept, 2);
    ::close(kept);
    EXPECT_EQ(testing_support::ReadFile(captured), std::string("Fehler \xc3\xa4: ") + c.written + "\n") << c.text;
  }
}

TEST(FatalError, ReportsThroughReplaceableReporterAndExitsNonZero) {
  EXPECT_EXIT(
      {
        sys::SetFatalReporter([](const std::string& title, const std::string& text) {
          std::fprintf(stderr, "[%s|%s]", title.c_str(), text.c_str());
        });
        sys::Fatal("Invalid Configuration", "broken", 0);
      },
      ::testing::ExitedWithCode(1), "\\[Invalid Configuration\\|broken\\]");
  EXPECT_EXIT(sys::Fatal("Error", "x", 3), ::testing::ExitedWithCode(3), "Error: x");
}
