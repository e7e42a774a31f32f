// Display names, start dates, and replay and autosave file names.
#include <gtest/gtest.h>

#include "host/SaveFileNames.h"

TEST(SaveFileNames, DisplayNameFromTheOpenedFile) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"Autosave_2024.01.02_03.04.05_Level1.alice.sts", "Level1"},
      {"/home/a/profiles/Autosave_2024.01.02_03.04.05_Level1.alice.sts", "Level1"},
      {"maps/Level1.scn", "Level1"},
      {"maps\\Level1.tsc", "Level1"},
      {"maps/Level1.ab", "Level1.ab"},
      {"maps/Level1", "Level1"},
      {"a.b.tsc", "a.b"},
      {"Autosave_x.sts", "Autosave_x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GameDisplayName(c.path), c.name) << c.path;
}

// A game played back from a replay is named as the game that was recorded: the replay's name
// without its date, also where the replay names the copy of a saved state kept beside it.
TEST(SaveFileNames, DisplayNameOfAPlayback) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/d/replays/2024.01.02_03.04.05-Level1.rrp", "Level1"},
      {"/d/replays/2024.01.02_03.04.05-road.newbie.rrp", "road.newbie"},
      {"2024.01.02_03.04.05-2024.01.02_03.04.00-x.rrp", "2024.01.02_03.04.00-x"},
      {"/d/replays/best.rrp", "best"},
      {"2024.01.02_03.04.05-.rrp", "2024.01.02_03.04.05-"},
      {"2024.01.02-03.04.05-Level1.rrp", "2024.01.02-03.04.05-Level1"},
      {"20x4.01.02_03.04.05-Level1.rrp", "20x4.01.02_03.04.05-Level1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplayDisplayName(c.path), c.name) << c.path;
}

TEST(SaveFileNames, ReplayAndAutosaveNames) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = 3;
  when.tm_min = 4;
  when.tm_sec = 5;
  const std::string date = StartDateText(when);
  EXPECT_EQ(date, "2024.01.02_03.04.05");
  EXPECT_EQ(ReplayFileName("/d", date, "Level1"), "/d/replays/2024.01.02_03.04.05-Level1.rrp");
  EXPECT_EQ(ReplayFileName("/d", date, "Level1", 3), "/d/replays/2024.01.02_03.04.05-Level1-3.rrp");
  const std::string autosave = AutosaveFileName("/d", date, "Level1", "alice");
  EXPECT_EQ(autosave, "/d/profiles/Autosave_2024.01.02_03.04.05_Level1.alice.sts");
  EXPECT_EQ(GameDisplayName(autosave), "Level1");
  EXPECT_EQ(AutosaveFileName("/d", date, "Level1", ""), "");
}

// The display name is the game's text whichever way the level's file name was written; the
// engine's replays and autosaves carry it and the profile's name in UTF-8 file names, under
// a data folder kept as it is (one from HOME may hold letters Windows-1252 lacks).
TEST(SaveFileNames, NamesBeyondAsciiAreWrittenInUtf8) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"levels/\xc3\x96" "dland.tsc", "\xd6" "dland"},  // Ödland as this build writes it
      {"levels/\xd6" "dland.tsc", "\xd6" "dland"},       // as an earlier build wrote it
      {"/p/Autosave_2024.01.02_03.04.05_K\xc3\xb6ln.Zo\xc3\xab.sts", "K\xf6ln"},
  };
  for (const Case& c : cases) EXPECT_EQ(GameDisplayName(c.path), c.name) << c.path;
  EXPECT_EQ(ReplayDisplayName("/d/replays/2024.01.02_03.04.05-K\xc3\xb6ln.rrp"), "K\xf6ln");

  const std::string home = "/home/\xc5\x81ukasz/Documents/Vorlen";  // Ł: no Windows-1252 byte
  const std::string date = "2024.01.02_03.04.05";
  EXPECT_EQ(ReplayFileName(home, date, "\xd6" "dland", 2), home + "/replays/" + date + "-\xc3\x96" "dland-2.rrp");
  EXPECT_EQ(AutosaveFileName(home, date, "\xd6" "dland", "Zo\xeb"),
            home + "/profiles/Autosave_" + date + "_\xc3\x96" "dland.Zo\xc3\xab.sts");
}

// A long display name is cut so that the file's own name keeps within the file systems' 255
// bytes, between two letters of its UTF-8 form: a letter beyond ASCII, two bytes on disk, is
// never cut in half. The date and the ending are always whole.
TEST(SaveFileNames, ALongDisplayNameIsCutBetweenLettersToFitAFileName) {
  const std::string date = "2024.01.02_03.04.05";
  const auto fileName = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
  const std::string ascii(300, 'a');
  const std::string accented(300, '\xE9');  // "é" as the game's text; two bytes on disk
  std::string accentedOnDisk;
  for (int i = 0; i < 150; ++i) accentedOnDisk += "\xC3\xA9";

  struct Case {
    std::string name;
    unsigned attempt;
    std::string kept;  // the name as the replay's file keeps it
    std::string shown;  // the display name read back from that file
  };
  const Case cases[] = {
      {ascii.substr(0, 231), 1, ascii.substr(0, 231), ascii.substr(0, 231)},  // "<date>-" and ".rrp" leave 231
      {ascii.substr(0, 232), 1, ascii.substr(0, 231), ascii.substr(0, 231)},
      {ascii, 1, ascii.substr(0, 231), ascii.substr(0, 231)},
      {ascii, 12, ascii.substr(0, 228), ascii.substr(0, 228) + "-12"},  // "-12" takes three more
      // 231 bytes would cut the 116th letter in two.
      {accented, 1, accentedOnDisk.substr(0, 230), accented.substr(0, 115)},
      {"Level1", 1, "Level1", "Level1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name.size() << " letters, attempt " << c.attempt);
    const std::string replay = ReplayFileName("/d", date, c.name, c.attempt);
    ASSERT_FALSE(replay.empty());
    const std::string own = fileName(replay);
    EXPECT_LE(own.size(), kMaxFileNameBytes);
    const std::string suffix = (c.attempt > 1 ? "-" + std::to_string(c.attempt) : std::string()) + ".rrp";
    EXPECT_EQ(own, date + "-" + c.kept + suffix);
    EXPECT_EQ(ReplayDisplayName(replay), c.shown);
  }

  // An autosave's name holds the profile's too: "Autosave_<date>_" and ".alice.sts" leave 216.
  const std::string autosave = AutosaveFileName("/d", date, accented, "alice");
  EXPECT_EQ(fileName(autosave), "Autosave_" + date + "_" + accentedOnDisk.substr(0, 216) + ".alice.sts");
  EXPECT_EQ(GameDisplayName(autosave), accented.substr(0, 108));
  EXPECT_EQ(fileName(AutosaveFileName("/d", date, ascii, "alice")).size(), kMaxFileNameBytes);
  // A profile whose name alone leaves no room for any file name: no autosave name at all.
  EXPECT_EQ(AutosaveFileName("/d", date, "Level1", std::string(230, 'p')), "");
  EXPECT_EQ(fileName(AutosaveFileName("/d", date, "Level1", std::string(221, 'p'))),
            "Autosave_" + date + "_." + std::string(221, 'p') + ".sts");
}
