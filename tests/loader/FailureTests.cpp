// Files the loader refuses: a missing tile set (a message and exit code 0), every other
// missing, cut or bad file (exit code 1), and scenarios whose objects do not fit the pool.
// Every refusal leaves the process running and reports a text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "LoaderScenario.h"
#include "TestSupport.h"
#include "sys/Files.h"

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

void ExpectFailed(const LoadResult& result, const std::string& what) {
  EXPECT_EQ(result.outcome, LoadResult::Outcome::Failed) << what;
  EXPECT_EQ(result.ExitCode(), 1) << what;
  EXPECT_FALSE(result.error.empty()) << what;
  EXPECT_EQ(result.game, nullptr) << what;
}

// 1 tick per second over 8 seconds: period 8 and a pool of 2,000 versions; window 1 gives
// every object 8 repeats. Units 1 .. `units` all stand at (0, 0).
loadertest::LoaderScenario SmallPoolScenario(uint16_t units) {
  loadertest::LoaderScenario scenario;
  scenario.settings.ticksPerSecond = 1.0f;
  scenario.settings.timelineLength = 8;
  scenario.settings.window = 1;
  scenario.settings.updaterFactor = 1.0f;
  for (uint16_t i = 0; i < units; ++i) scenario.layout.push_back(loadertest::Unit(static_cast<uint16_t>(i + 1), 0, 0));
  return scenario;
}

}  // namespace

TEST(LoaderFailures, MissingTileSetShowsItsMessageAndEndsWithCodeZero) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  ASSERT_TRUE(scenario.Write(dir.Path()));
  std::remove((dir / loadertest::kTileSet).c_str());
  LoadResult result = loadertest::Load(dir.Path());
  EXPECT_EQ(result.outcome, LoadResult::Outcome::MissingTileSet);
  EXPECT_EQ(result.ExitCode(), 0);
  EXPECT_EQ(result.error, "Could not load tile set (.til).");
  EXPECT_STREQ(LoadResult::kMessageTitle, "Error Loading Scenario");
  EXPECT_EQ(result.game, nullptr);
}

TEST(LoaderFailures, EveryOtherMissingFileFailsWithCodeOne) {
  for (const char* name : {loadertest::kEntry, loadertest::kSettings, loadertest::kMap, loadertest::kClasses,
                           loadertest::kLayout, loadertest::kScripts}) {
    TempDir dir;
    loadertest::LoaderScenario scenario;
    ASSERT_TRUE(scenario.Write(dir.Path()));
    std::remove((dir / name).c_str());
    ExpectFailed(loadertest::Load(dir.Path()), name);
  }
}

// A refusal names the file by its letters as the game's text: a level saved in UTF-8 as
// "K\xc3\xb6ln.tsc" reads "K\xf6ln.tsc" in the text the client shows, which its message box
// then hands over as UTF-8 once, not as two broken letters for the "\xf6".
TEST(LoaderFailures, AMissingFileNamedBeyondAsciiIsNamedByItsLetters) {
  TempDir dir;
  LoadOptions options;
  options.playerMask = 1;
  const LoadResult result = LoadGameFromEntryFile(dir / "K\xc3\xb6ln.tsc", options);
  ExpectFailed(result, "K\xc3\xb6ln.tsc");
  EXPECT_NE(result.error.find("K\xf6ln.tsc"), std::string::npos) << result.error;
  EXPECT_EQ(result.error.find("\xc3"), std::string::npos) << result.error;
}

TEST(LoaderFailures, MissingModelAndScriptFilesLeaveThemEmpty) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  scenario.layout = {loadertest::Unit(1, 2, 2)};
  ASSERT_TRUE(scenario.Write(dir.Path()));
  std::remove((dir / loadertest::kModel).c_str());
  std::remove((dir / loadertest::kScript).c_str());
  LoadResult result = loadertest::Load(dir.Path());
  ASSERT_TRUE(result.Loaded()) << result.error;
  EXPECT_EQ(result.game->types->ModelOf(0), nullptr);
  ASSERT_EQ(result.game->scripts->scripts.size(), 2u);
  EXPECT_EQ(result.game->scripts->scripts[0].size, 0u);
}

struct SettingsCase {
  const char* name;
  std::function<void(content::ScnFile&)> spoil;
};

TEST(LoaderFailures, EachBadSettingIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const SettingsCase cases[] = {
      {"version 2", [](content::ScnFile& s) { s.version = 2; }},
      {"ticks per second 0", [](content::ScnFile& s) { s.ticksPerSecond = 0.0f; }},
      {"ticks per second negative", [](content::ScnFile& s) { s.ticksPerSecond = -10.0f; }},
      {"ticks per second NaN", [nan](content::ScnFile& s) { s.ticksPerSecond = nan; }},
      {"ticks per second infinite", [inf](content::ScnFile& s) { s.ticksPerSecond = inf; }},
      {"window 0", [](content::ScnFile& s) { s.window = 0; }},
      {"window equal to the period", [](content::ScnFile& s) { s.window = 1000; }},
      {"period below 8", [](content::ScnFile& s) { s.timelineLength = 0; }},
      {"script table size 1 below 11", [](content::ScnFile& s) { s.scriptTableSize1 = 10; }},
      {"environment value 0", [](content::ScnFile& s) { s.environmentValue = 0; }},
      {"too many extra updaters", [](content::ScnFile& s) { s.extraUpdaterCount = 100000; }},
      {"pool beyond its ceiling", [](content::ScnFile& s) { s.timelineLength = 0xFFFFFFFF; }},
      {"updater factor NaN", [nan](content::ScnFile& s) { s.updaterFactor = nan; }},
  };
  for (const SettingsCase& c : cases) {
    TempDir dir;
    loadertest::LoaderScenario scenario;
    c.spoil(scenario.settings);
    ASSERT_TRUE(scenario.Write(dir.Path())) << c.name;
    ExpectFailed(loadertest::Load(dir.Path()), c.name);
  }
}

TEST(LoaderFailures, PoolBoundaryLeavesTheLastFreeSlotsUnused) {
  // 9 versions per object, 2 players: 218 units need 1,991 versions and load; 219 need
  // 2,000, which a pool never hands out in full.
  for (uint16_t units : {218, 219}) {
    TempDir dir;
    loadertest::LoaderScenario scenario = SmallPoolScenario(units);
    ASSERT_TRUE(scenario.Write(dir.Path()));
    LoadResult result = loadertest::Load(dir.Path());
    if (units == 218) {
      ASSERT_TRUE(result.Loaded()) << result.error;
      EXPECT_EQ(result.game->pool->UsedCount(), 1991u);
    } else {
      ExpectFailed(result, "219 units");
    }
  }
}

TEST(LoaderFailures, ObjectsThatDoNotFitThePoolAreRefused) {
  TempDir dir;
  // 300 units with 8 repeats each need 2,700 versions.
  loadertest::LoaderScenario scenario = SmallPoolScenario(300);
  ASSERT_TRUE(scenario.Write(dir.Path()));
  ExpectFailed(loadertest::Load(dir.Path()), "pool");
  // The same units without repeats fit.
  scenario.settings.updaterFactor = 0.0f;
  ASSERT_TRUE(scenario.Write(dir.Path()));
  LoadResult result = loadertest::Load(dir.Path());
  ASSERT_TRUE(result.Loaded()) << result.error;
  EXPECT_EQ(result.game->unitObjects.size(), 300u);
}

// Each file of the scenario cut at every offset: the whole load refuses it. The files are
// written once; the cuts are served from memory in their place.
TEST(LoaderFailures, EveryFileCutAtEveryOffsetIsRefused) {
  TempDir dir;
  loadertest::LoaderScenario scenario;
  scenario.layout = {loadertest::Unit(1, 2, 2), loadertest::Unit(2, 8, 8)};
  scenario.map.objects = {{4, 4, 0, 0, 1}};
  scenario.tileSet.models = {{"."}, {loadertest::kModel, 7}};
  ASSERT_TRUE(scenario.Write(dir.Path()));
  ASSERT_TRUE(loadertest::Load(dir.Path()).Loaded());

  struct Cut {
    const char* name;
    size_t required;  // cuts shorter than this must fail; 0: the whole file
  };
  const size_t modelHead = 5 + 4 + 4 + 1 + 9;  // the engine reads a model only to its mask
  const Cut files[] = {{loadertest::kEntry, 0},   {loadertest::kSettings, 0}, {loadertest::kMap, 0},
                       {loadertest::kTileSet, 0}, {loadertest::kClasses, 0},  {loadertest::kLayout, 0},
                       {loadertest::kScripts, 0}, {loadertest::kModel, modelHead}};
  // The tile set's 256 fixed-size tile records are cut at each record's start, either side
  // of its kept part and at its end (the tile map's own tests cut every byte of them); every
  // other byte of every file is a cut of its own. Each load builds a tile map, which is
  // slow under the sanitizers, so this keeps the test within a few seconds there.
  const size_t recordsStart = 5 + 4 + (1 + 6) + 255;  // magic, value, names ("ground", 255 empty)
  const size_t recordSize = 52;
  const size_t recordsEnd = recordsStart + 256 * recordSize;
  const auto worthCutting = [&](const char* name, size_t length) {
    if (std::string(name) != loadertest::kTileSet) return true;
    if (length < recordsStart + 2 * recordSize || length >= recordsEnd - recordSize) return true;
    const size_t inRecord = (length - recordsStart) % recordSize;
    return inRecord == 0 || inRecord == 1 || inRecord == 27 || inRecord == 28 || inRecord == recordSize - 1;
  };
  for (const Cut& file : files) {
    const std::string cutPath = dir / file.name;
    const std::vector<uint8_t> whole = ReadBytes(cutPath);
    const size_t required = file.required == 0 ? whole.size() : file.required;
    size_t length = 0;
    LoadOptions options;
    options.playerMask = 1;
    // A copy of exactly `length` bytes, so a read past the cut is a sanitizer report.
    options.readFile = [&](const std::string& path, std::vector<uint8_t>& bytes) {
      if (path != cutPath) return sys::ReadWholeFile(path, bytes);
      bytes.assign(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
      return true;
    };
    size_t loadedCuts = 0;
    for (length = 0; length < required && loadedCuts < 3; ++length) {
      if (!worthCutting(file.name, length)) continue;
      LoadResult result = LoadGameFromEntryFile(dir / loadertest::kEntry, options);
      if (result.Loaded()) ++loadedCuts;
      EXPECT_EQ(result.outcome, LoadResult::Outcome::Failed) << file.name << " cut at " << length;
      EXPECT_FALSE(result.error.empty()) << file.name << " cut at " << length;
    }
    length = whole.size();
    EXPECT_TRUE(LoadGameFromEntryFile(dir / loadertest::kEntry, options).Loaded()) << file.name;
  }
}
