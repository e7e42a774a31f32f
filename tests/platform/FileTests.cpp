// Relative paths, folder listings and deletion on real folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/PlatformFiles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFile;

// Target and base are written relative to the temp root, and the root's path is prefixed before
// the call. `expected` is the relative path the call should return.
struct RelativeCase {
  const char* target;
  const char* base;
  const char* expected;
};

TEST(MakeRelativePath, Table) {
  TempDir root;
  // Only the folders and a/file.txt are created. No target file such as b/c.map ever exists, so
  // the expected results do not rely on the target being on disk.
  fs::create_directories(root / "a/sub");
  fs::create_directories(root / "b");
  WriteFile(root / "a/file.txt", "x");
  // Each case is appended to this text as it stands, so a leading "/" or "\" in a case becomes the
  // separator after the root.
  const std::string r = root.Path();
  const RelativeCase cases[] = {
      {"/b/c.map", "/a", "../b/c.map"},
      {"/a/b/c.map", "/a", "./b/c.map"},
      {"/a/b/c.map", "/a/file.txt", "./b/c.map"},  // a file as the base: its folder
      {"/b/c.map", "/a/sub", "../../b/c.map"},
      {"/a/sub", "/a", "./sub"},
      {"/a", "/a", "."},
      {"\\b\\c.map", "\\a\\", "../b/c.map"},  // "\" is a separator
      {"/a/./sub/../b/c.map", "/a/", "./b/c.map"},
  };
  for (const RelativeCase& c : cases) {
    auto rooted = [&](const char* path) {
      std::string text = path;
      // Plain concatenation with no separator added, which keeps the "\" cases' backslashes as
      // written.
      return r + text;
    };
    EXPECT_EQ(platform::MakeRelativePath(rooted(c.target), rooted(c.base)), c.expected) << c.target << " from " << c.base;
  }
  // An empty target gives an empty result.
  EXPECT_EQ(platform::MakeRelativePath("", r), "");
  // An empty base gives back the target unchanged.
  EXPECT_EQ(platform::MakeRelativePath("x.map", ""), "x.map");
}

TEST(MakeRelativePath, RelativeInputsAreTakenFromTheCurrentFolder) {
  TempDir root;
  fs::create_directories(root / "levels");
  std::string previous = fs::current_path().string();
  // The current folder is process-wide, so the previous one is saved and restored at the end.
  // Otherwise later tests would resolve relative paths inside this temp root.
  ASSERT_EQ(chdir(root.Path().c_str()), 0);
  // A backslash-separated relative target with "." as the base is still written out with "/" and a
  // leading "./".
  EXPECT_EQ(platform::MakeRelativePath("levels\\demo.tsc", "."), "./levels/demo.tsc");
  // An absolute target measured from a relative base. "levels" resolves against the temp root, and
  // maps/m.map never exists.
  EXPECT_EQ(platform::MakeRelativePath(root / "maps/m.map", "levels"), "../maps/m.map");
  ASSERT_EQ(chdir(previous.c_str()), 0);
}

TEST(ListDirectory, FilesByExtensionIgnoringCase) {
  TempDir root;
  // "map" has no dot and ".map" is nothing but the extension. The expected list keeps ".map" but
  // leaves out "map" and "e.mapx", and matches "A.MAP" and "c.Map" whatever their case.
  for (const char* name : {"b.map", "A.MAP", "c.Map", "d.tsc", "map", "e.mapx", ".map"}) WriteFile(root / name, "x");
  fs::create_directories(root / "folder.map");
  // The expected order is byte order: '.' sorts before 'A', which sorts before 'b'. The folder
  // "folder.map" is left out of a file listing.
  EXPECT_EQ(platform::ListDirectory("map", root.Path(), false),
            (std::vector<std::string>{".map", "A.MAP", "b.map", "c.Map"}));
  EXPECT_EQ(platform::ListDirectory("*", root.Path(), false),
            (std::vector<std::string>{".map", "A.MAP", "b.map", "c.Map", "d.tsc", "e.mapx", "map"}));
  // With the folder flag set, only folders are matched, so the one folder with the extension is
  // the whole result.
  EXPECT_EQ(platform::ListDirectory("map", root.Path(), true), (std::vector<std::string>{"folder.map"}));
}

TEST(ListDirectory, FolderListsKeepDotAndDotDot) {
  TempDir root;
  fs::create_directories(root / "zeta");
  fs::create_directories(root / "alpha");
  WriteFile(root / "file.txt", "x");
  // Folder listings keep "." and ".." ahead of the sorted names and leave file.txt out.
  EXPECT_EQ(platform::ListDirectory("*", root.Path(), true),
            (std::vector<std::string>{".", "..", "alpha", "zeta"}));
  // A folder that does not exist, or a file named as the folder, gives an empty list.
  EXPECT_TRUE(platform::ListDirectory("*", root / "missing", true).empty());
  EXPECT_TRUE(platform::ListDirectory("*", root / "file.txt", false).empty());
}

TEST(DeletePath, DeletesFilesAndTrees) {
  TempDir root;
  fs::create_directories(root / "tree/inner/deeper");
  WriteFile(root / "tree/inner/deeper/x.txt", "x");
  WriteFile(root / "single.txt", "x");
  EXPECT_TRUE(platform::DeletePath(root / "single.txt"));
  EXPECT_FALSE(fs::exists(root / "single.txt"));
  // A path with backslashes and a trailing separator removes the whole tree, down to the deepest
  // file.
  EXPECT_TRUE(platform::DeletePath(root.Path() + "\\tree\\"));
  EXPECT_FALSE(fs::exists(root / "tree"));
  EXPECT_FALSE(platform::DeletePath(root / "tree"));  // nothing there any more
}

TEST(DeletePath, RefusesEmptyRootAndDotPaths) {
  TempDir root;
  WriteFile(root / "keep.txt", "x");
  std::string previous = fs::current_path().string();
  ASSERT_EQ(chdir(root.Path().c_str()), 0);
  // Each of these names the root, the current folder or a parent. The "sub" and "keep.txt" forms
  // are refused too, even though sub does not exist and keep.txt is a file. The chdir makes "."
  // mean the temp root, so the surviving keep.txt shows nothing there was removed.
  for (const char* path : {"", "/", "//", "\\", "/.", ".", "..", "./", "sub/..", "keep.txt/.."})
    EXPECT_FALSE(platform::DeletePath(path)) << '"' << path << '"';
  ASSERT_EQ(chdir(previous.c_str()), 0);
  EXPECT_TRUE(fs::exists(root / "keep.txt"));
}

TEST(DeletePath, FollowsNoSymbolicLink) {
  TempDir root;
  fs::create_directories(root / "outside");
  WriteFile(root / "outside/precious.txt", "x");
  fs::create_directories(root / "tree");
  fs::create_directory_symlink(root / "outside", root / "tree/link");
  fs::create_directory_symlink(root / "outside", root / "toplink");
  // A link named directly: the link goes, what it points at stays.
  EXPECT_TRUE(platform::DeletePath(root / "toplink/"));
  // symlink_status looks at the link and not its target, since fs::exists on a plain path would
  // follow the link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "toplink")));
  // A link inside a deleted tree: the same.
  EXPECT_TRUE(platform::DeletePath(root / "tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "tree")));
  // The file the links point at survives both deletions.
  EXPECT_TRUE(fs::exists(root / "outside/precious.txt"));
}

}  // namespace
