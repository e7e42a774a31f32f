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
