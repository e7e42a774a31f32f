// The key/value table: line parsing, saving back, find and set.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "TestSupport.h"
#include "config/Configuration.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// key is nullopt for comments and keyless lines, and next is the offset where the following line
// starts.
struct ParseCase {
  const char* name;
  std::string text;
  std::optional<std::string> key;
  std::string value;
  size_t next;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLineTest, SplitsKeyValueAndFindsNextLine) {
  const ParseCase& c = GetParam();
  // Presetting both fields to "stale" shows that ParseLine overwrites them, including resetting
  // key to nullopt.
  ConfigEntry entry{std::string("stale"), "stale"};
  size_t next = Configuration::ParseLine(entry, c.text, 0);
  EXPECT_EQ(entry.key, c.key);
  EXPECT_EQ(entry.value, c.value);
  EXPECT_EQ(next, c.next);
}

// The key runs to the first '=', a run of '=' is skipped, and the value runs to the line end,
// untrimmed. A CR stays in a key that has no '='. A '#' line is kept whole as a keyless value.
// After a line, every following CR and LF is skipped: "k=v" plus four ending characters gives 7.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLineTest,
    ::testing::Values(
        ParseCase{"CrLf", "Gamma=1.5\r\nX=1", "Gamma", "1.5", 11},
        ParseCase{"LfOnly", "Gamma=1.5\nX=1", "Gamma", "1.5", 10},
        ParseCase{"RunOfEquals", "Gamma==1.5\r\n", "Gamma", "1.5", 12},
        ParseCase{"BlanksKept", "Gamma = 1.5\r\n", "Gamma ", " 1.5", 13},
        ParseCase{"EqualsInValue", "a=b=c\n", "a", "b=c", 6},
        ParseCase{"EmptyKey", "=v\n", "", "v", 3},
        ParseCase{"NoEqualsKeepsCr", "NoEquals\r\nA=1", "NoEquals\r", "", 10},
        ParseCase{"NoEqualsAtEnd", "NoEquals", "NoEquals", "", 8},
        ParseCase{"Comment", "#comment = 1\r\nA=1", std::nullopt, "#comment = 1", 14},
        ParseCase{"EmptyLinesSkipped", "\r\n\r\n\nA=1", std::nullopt, "", 5},
        ParseCase{"EmptyText", "", std::nullopt, "", 0},
        ParseCase{"LineEndsAfterLineSkipped", "k=v\r\r\n\nnext", "k", "v", 7},
        ParseCase{"LoneCrEndsValue", "a=1\rb=2", "a", "1", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// SaveText skips keyless empty entries and ends each kept line with CRLF.
TEST(ConfigTable, TrailingLineEndsGiveEmptyEntriesThatAreNotWritten) {
  Configuration table;
  table.LoadText("A=1\n\nB=2\n");
  // Three LFs: four entries, the last two empty and keyless.
  ASSERT_EQ(table.Entries().size(), 4u);
  EXPECT_EQ(table.Entries()[0].key, "A");
  EXPECT_EQ(table.Entries()[1].key, "B");
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_FALSE(table.Entries()[i].key.has_value());
    EXPECT_EQ(table.Entries()[i].value, "");
  }
  EXPECT_EQ(table.SaveText(), "A=1\r\nB=2\r\n");
}

// Set saves at once. Empty lines vanish, while comments and unknown keys stay. A line with no '='
// is written back as "NoEquals=", which is stable from then on.
TEST(ConfigTable, CommentsAndUnknownLinesSurviveASaveAndEmptyLinesVanish) {
  TempDir dir;
  std::string path = dir / "configuration.ini";
  WriteFile(path, "# head comment\n\nUnknownKey=some value\n#  indented = comment\r\n\r\nGamma=1.2\nNoEquals\n");
  Configuration table;
  table.Load(path);
  table.Set("Gamma", "2.000000");
  EXPECT_EQ(ReadFile(path),
            "# head comment\r\nUnknownKey=some value\r\n#  indented = comment\r\nGamma=2.000000\r\n"
            "NoEquals=\r\n");
  // A second load and save changes nothing more.
  Configuration again;
  again.Load(path);
  ASSERT_TRUE(again.Save());
  EXPECT_EQ(ReadFile(path),
            "# head comment\r\nUnknownKey=some value\r\n#  indented = comment\r\nGamma=2.000000\r\n"
            "NoEquals=\r\n");
}

// Reads and sets act on the first matching key, and the later duplicate is kept unchanged.
TEST(ConfigTable, DuplicateKeyReadsAndSetsTheFirstOnly) {
  TempDir dir;
  std::string path = dir / "configuration.ini";
  WriteFile(path, "vsync=0\r\nvsync=1\r\n");
  Configuration table;
  table.Load(path);
  EXPECT_EQ(table.GetInt("vsync", -1), 0);
  table.SetInt("vsync", 5);
  EXPECT_EQ(ReadFile(path), "vsync=5\r\nvsync=1\r\n");
}

// A lone CR separates lines. Saving turns every ending into CRLF, and a new key is appended last.
TEST(ConfigTable, LinesSeparatedByALoneCrAreKept) {
  TempDir dir;
  std::string path = dir / "configuration.ini";
  WriteFile(path, "A=1\r#note\rB=2\rC=3");
  Configuration table;
  table.Load(path);
  EXPECT_EQ(table.Find("B"), "2");
  EXPECT_EQ(table.Find("C"), "3");
  table.Set("D", "4");
  EXPECT_EQ(ReadFile(path), "A=1\r\n#note\r\nB=2\r\nC=3\r\nD=4\r\n");
}

// A missing or empty file gives an empty table. GetString on an absent key adds it with an empty
// value and saves, which creates the file.
TEST(ConfigTable, MissingOrEmptyFileGivesAnEmptyTableThatTheFirstSetCreates) {
  TempDir dir;
  std::string path = dir / "configuration.ini";
  Configuration table;
  table.Load(path);
  EXPECT_TRUE(table.Entries().empty());
  EXPECT_EQ(table.GetString("CustomSkinFile"), "");
  EXPECT_EQ(ReadFile(path), "CustomSkinFile=\r\n");

  WriteFile(path, "");
  table.Load(path);
  EXPECT_TRUE(table.Entries().empty());
}

// After five saves, the folder holds only configuration.ini, with the last value.
TEST(ConfigTable, SaveReplacesTheFileAndLeavesNoTemporaryFileBehind) {
  TempDir dir;
  std::string path = dir / "configuration.ini";
  WriteFile(path, "A=1\n");
  Configuration table;
  table.Load(path);
  for (int i = 0; i < 5; ++i) table.SetInt("A", i);
  EXPECT_EQ(ReadFile(path), "A=4\r\n");
  size_t files = 0;
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1u);
}

// Save reports false when the folder does not exist, but the value stays in memory and is still
// read by Find and GetFloat.
TEST(ConfigTable, UnwritableFileFailsQuietlyAndKeepsTheValues) {
  TempDir dir;
  Configuration table;
  table.Load(dir / "no/such/folder/configuration.ini");
  table.Set("Gamma", "1.5");
  EXPECT_FALSE(table.Save());
  EXPECT_EQ(table.Find("Gamma"), "1.5");
  EXPECT_FLOAT_EQ(table.GetFloat("Gamma", 1.0f), 1.5f);
}

// Find needs the whole key, exactly and case-sensitively. Comment lines carry no key, so "#Gamma"
// is never found.
TEST(ConfigTable, FindIsExactAndCaseSensitive) {
  Configuration table;
  table.LoadText("#Gamma=3\r\nGamma =2\r\ngamma=1\r\nGamma=1.5\r\n");
  EXPECT_EQ(table.Find("Gamma"), "1.5");
  EXPECT_EQ(table.Find("Gamma "), "2");
  EXPECT_EQ(table.Find("GAMMA"), std::nullopt);
  EXPECT_EQ(table.Find("#Gamma"), std::nullopt);
}

// FindN matches the first keyed entry whose first n characters agree, using strncmp. In the golden
// order, "Display" with n 7 hits DisplayXResolution. With n 17, "DisplayFullScreenXYZ" compares
// only "DisplayFullScreen".
TEST(ConfigTable, FindNComparesTheFirstNCharacters) {
  Configuration table;
  table.LoadText(ReadFile(CONFIG_GOLDEN_FILE));
  EXPECT_EQ(table.FindN("Display", 7), "0");  // DisplayXResolution
  table.Set("DisplayXResolution", "1920");
  EXPECT_EQ(table.FindN("Display", 7), "1920");
  EXPECT_EQ(table.FindN("DisplayFullScreenXYZ", 17), "1");
  EXPECT_EQ(table.FindN("Nothing", 7), std::nullopt);

  Configuration small;
  small.LoadText("# Gamma comment\r\nGammaX=2\r\nGamma=1\r\n");
  // Past the end of both texts strncmp stops, so a longer n asks for the whole key.
  EXPECT_EQ(small.FindN("Gamma", 10), "1");
  EXPECT_EQ(small.FindN("Gamma", 5), "2");
  // With n 0, every key matches, so the first keyed entry is returned.
  EXPECT_EQ(small.FindN("", 0), "2");  // keyless lines are skipped
}

// SetInt writes the "%d" form, SetFloat the "%f" form, and SetString the text as given. New keys
// are added in the order they were first set.
TEST(ConfigTable, TypedSettersPrintTheirForms) {
  Configuration table;
  table.SetInt("I", -42);
  table.SetFloat("F", 0.85f);
  table.SetFloat("Big", 1e10f);
  table.SetString("S", "skins/a b.skn");
  EXPECT_EQ(table.SaveText(), "I=-42\r\nF=0.850000\r\nBig=10000000000.000000\r\nS=skins/a b.skn\r\n");
}

}  // namespace
