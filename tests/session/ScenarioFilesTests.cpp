// The level editor's ".tsc" and ".scn" writers, read back with the engine's readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "host/ScenarioEntryFile.h"
#include "host/ScenarioSettings.h"
#include "session/ScenarioFiles.h"

namespace {

namespace fs = std::filesystem;

// The demo level ships in the folder that the build passes as VORLEN_LEVELS_FOLDER.
const std::string kDemoScn = std::string(VORLEN_LEVELS_FOLDER) + "/demo.scn";

// Runs with the current folder set to `folder`, restored afterwards.
class InFolder {
 public:
  // The previous folder is taken before switching. The destructor restores it even when an ASSERT
  // leaves the test early, so later tests still run from the right folder.
  explicit InFolder(const std::string& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(ScenarioFiles, TscCheckValuesOfShortAndMissingFiles) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "empty", std::vector<uint8_t>{});
  testing_support::WriteFile(dir / "three", std::vector<uint8_t>{0x01, 0x02, 0x03});
  testing_support::WriteFile(dir / "five", std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05});
  GameFilesDescription signature;
  // Names repeat, and one file does not exist, to show that duplicates and missing files are
  // written like any other entry.
  const char* names[6] = {"empty", "three", "five", "missing", "empty", "three"};
  for (int i = 0; i < 6; ++i) {
    signature.entries[static_cast<size_t>(i)].name = dir / names[i];
    // The first two check values are not kept: the writer replaces them with each file's sum and
    // length. Only the third, 100+i, passes through.
    signature.entries[static_cast<size_t>(i)].check = {0xDEAD, 0xBEEF, static_cast<uint32_t>(100 + i)};
  }
  ASSERT_TRUE(WriteTscFile(signature, dir / "level.tsc"));

  GameFilesDescription read;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile(dir / "level.tsc", read, error)) << error;
  // name, sum, length: a last piece under four bytes is padded with zero bytes.
  const struct {
    const char* name;
    uint32_t sum, length;
  } expected[6] = {{"empty", 0, 0},         {"three", 0x030201, 3}, {"five", 0x04030201u + 5, 5},
                   {"missing", 0, 0},       {"empty", 0, 0},        {"three", 0x030201, 3}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(expected[i].name);
    // Names given as dir/<name> come back as the bare name, because dir is the folder of
    // level.tsc.
    EXPECT_EQ(read.entries[i].name, expected[i].name) << "stored relative to the index's folder";
    EXPECT_EQ(read.entries[i].check, (std::array<uint32_t, 3>{expected[i].sum, expected[i].length,
                                                              static_cast<uint32_t>(100 + i)}));
  }
}

TEST(ScenarioFiles, TscRefusesANameOver255BytesAndWritesNothing) {
  testing_support::TempDir dir;
  GameFilesDescription signature;
  for (auto& entry : signature.entries) entry.name = dir / "a.bin";
  // dir plus 256 letters makes a stored name of 256 bytes, which is refused with no file left
  // behind. 255 letters are accepted.
  signature.entries[2].name = dir / std::string(256, 'n');
  EXPECT_FALSE(WriteTscFile(signature, dir / "level.tsc"));
  EXPECT_FALSE(fs::exists(dir / "level.tsc"));
  signature.entries[2].name = dir / std::string(255, 'n');
  EXPECT_TRUE(WriteTscFile(signature, dir / "level.tsc"));
}

TEST(ScenarioFiles, ScnReadsBackFieldEqualWithTheRevisionRaisedPerSave) {
  ScenarioSettings demo;
  std::string error;
  ASSERT_TRUE(LoadScenarioSettings(kDemoScn, demo, error)) << error;
  testing_support::TempDir dir;
  // Names as the client holds them (absolute here) are stored relative to the folder.
  ScenarioSettings header = demo;
  header.scenarioFileName = dir / "sub/global.bin";
  header.globalScriptFileName = dir / "other.bin";
  header.players[3].description = "A longer text, kept whole.";
  ASSERT_TRUE(WriteScnFile(header, dir.Path(), dir / "one.scn"));
  ASSERT_TRUE(WriteScnFile(header, dir.Path(), dir / "two.scn"));
  // Each successful WriteScnFile raises headerValue1 in the caller's header by one, so two saves
  // give +2.
  EXPECT_EQ(header.headerValue1, demo.headerValue1 + 2);

  ScenarioSettings read;
  ASSERT_TRUE(LoadScenarioSettings(dir / "two.scn", read, error)) << error;
  ScenarioSettings expected = demo;
  expected.headerValue1 = demo.headerValue1 + 2;
  expected.scenarioFileName = "sub/global.bin";
  expected.globalScriptFileName = "other.bin";
  expected.players[3].description = "A longer text, kept whole.";
  EXPECT_EQ(read.scenarioFileName, expected.scenarioFileName);
  EXPECT_EQ(read.globalScriptFileName, expected.globalScriptFileName);
  EXPECT_EQ(read, expected);
  // The caller's header is also rewritten: its absolute names now hold the relative form that was
  // written.
  EXPECT_EQ(header, expected);
}

TEST(ScenarioFiles, ScnRefusesTextsTooLongForTheirFieldsAndAShortFileFails) {
  ScenarioSettings header;
  std::string error;
  ASSERT_TRUE(LoadScenarioSettings(kDemoScn, header, error)) << error;
  const ScenarioSettings before = header;
  testing_support::TempDir dir;
  // A 64-byte label is too long for its field. The save fails, writes no file and leaves
  // headerValue1 unraised.
  header.players[0].label = std::string(64, 'l');
  EXPECT_FALSE(WriteScnFile(header, dir.Path(), dir / "x.scn"));
  EXPECT_FALSE(fs::exists(dir / "x.scn"));
  EXPECT_EQ(header.headerValue1, before.headerValue1) << "a refused save changes nothing";

  // Cut anywhere, the file is refused.
  const std::string whole = testing_support::ReadFile(kDemoScn);
  // Cut at the start, inside the first fields, at the middle or one byte short, the demo file is
  // refused every time.
  for (size_t cut : {size_t{0}, size_t{4}, size_t{9}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    testing_support::WriteFile(dir / "short.scn", whole.substr(0, cut));
    ScenarioSettings read;
    EXPECT_FALSE(LoadScenarioSettings(dir / "short.scn", read, error));
  }
}

TEST(ScenarioFiles, NamesAreStoredRelativeToTheIndexFolder) {
  testing_support::TempDir dir;
  fs::create_directories(dir / "levels/sub");
  fs::create_directories(dir / "work");
  InFolder here(dir / "work");
  // Relative names are relative to the folder already (the engine resolves them there).
  EXPECT_EQ(MakeRelativePath("sub/a.map", "../levels"), "sub/a.map");
  EXPECT_EQ(MakeRelativePath("sub/../b.map", "../levels"), "b.map");
  EXPECT_EQ(MakeRelativePath(dir / "levels/b.map", dir / "levels"), "b.map");
  EXPECT_EQ(MakeRelativePath(dir / "work/c.map", "../levels"), "../work/c.map");
  EXPECT_EQ(MakeRelativePath(dir / "levels/sub/d.map", "../levels"), "sub/d.map");
  EXPECT_EQ(MakeRelativePath("", "../levels"), "");
}

TEST(ScenarioFiles, SeatsCountPresentRecordsWhileThePlayerCountEndsAtTheLast) {
  ScenarioSettings header;
  EXPECT_EQ(CountScenarioPlayers(header), 0);
  header.players[1].present = 1;
  header.players[4].present = 9;
  // Records with a nonzero present count as seats, 9 the same as 1, which gives 2. PlayerCount is
  // one past the highest present record: 4 + 1 = 5.
  EXPECT_EQ(CountScenarioPlayers(header), 2);
  EXPECT_EQ(header.PlayerCount(), 5);
}

}  // namespace
