// Profiles: the profile file's bytes, selection with the campaign's check values, progress,
// deletion, names, and the campaign steps of the reactions.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "platform/PlatformFiles.h"
#include "session/CampaignFlow.h"
#include "session/ProfileManager.h"
#include "sys/Files.h"

namespace {

using testing_support::ReadBytes;
using testing_support::WriteFile;

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    sys::MakeDirectories(user.Path() + "/profiles");
    WriteFile(start / "campaign.cpg", profiletest::TwoCampaigns());
  }
  std::string ProfileFile(const std::string& name) const { return user.Path() + "/profiles/" + name; }
  // A profile file with the default campaign and the given records.
  void WriteProfile(const std::string& name, const std::vector<ProfileProgress>& records,
                    const std::string& campaign = "campaign.cpg") {
    ::ProfileFile profile;
    profile.campaignFile = campaign;
    for (size_t i = 0; i < records.size(); ++i) profile.progress[i] = records[i];
    WriteFile(ProfileFile(name + ".plr"), EncodeProfileFile(profile));
  }

  testing_support::TempDir user;
  testing_support::TempDir start;
};

std::vector<uint8_t> NewProfileBytes() {
  std::vector<uint8_t> bytes{0x0C};
  for (char c : std::string("campaign.cpg")) bytes.push_back(static_cast<uint8_t>(c));
  bytes.resize(bytes.size() + 80, 0);
  return bytes;
}

TEST_F(Profiles, GoldenBytesOfANewProfileAndOfItsFirstWonLevel) {
  ProfileManager profiles(user.Path(), start.Path());
  const ProfileActionResult made = CreateProfileFromInput(profiles, "ann");
  ASSERT_TRUE(made.selected);
  EXPECT_EQ(made.shownName, "ann");
  const std::vector<uint8_t> fresh = ReadBytes(ProfileFile("ann.plr"));
  EXPECT_EQ(fresh, NewProfileBytes());

  ASSERT_TRUE(profiles.HasCampaign());
  ASSERT_EQ(StartCampaignLevel(profiles, 1, 0), start.Path() + "/campaign/c1l0.tsc");
  // Campaign 1 has one level: winning it finishes the campaign, and the profile keeps that.
  EXPECT_TRUE(TakeLevelEndSignal(profiles, true, false, false));
  std::vector<uint8_t> won = fresh;
  ByteWriter patch(won.data() + 23, 10);
  patch.U16(1).U32(1000).U32(2000);  // campaign 1: one level, level 0's check values
  EXPECT_EQ(ReadBytes(ProfileFile("ann.plr")), won);
  EXPECT_EQ(profiles.CurrentLevel(), -1);
  EXPECT_EQ(profiles.Progress(1), 1);
  ProfileManager again(user.Path(), start.Path());
  ASSERT_TRUE(again.SelectProfileByName("ann"));
  EXPECT_EQ(again.Progress(1), 1);
}

TEST_F(Profiles, WinningLevelZeroOfCampaignOnePatchesBytes23To32) {
  // Campaign 1 with two levels, so its level 0 is not its last.
  const std::vector<content::CampaignEntry> campaigns = {profiletest::Campaign(0, 3), profiletest::Campaign(1, 2)};
  WriteFile(start / "campaign.cpg", content::EncodeCampaignFile(campaigns));
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_TRUE(CreateProfileFromInput(profiles, "ann").selected);
  ASSERT_TRUE(StartCampaignLevel(profiles, 1, 0));
  EXPECT_TRUE(TakeLevelEndSignal(profiles, true, false, false));

  std::vector<uint8_t> expected = NewProfileBytes();
  ByteWriter patch(expected.data() + 23, 10);
  patch.U16(1).U32(1000).U32(2000);  // campaign 1, level 0's check values
  EXPECT_EQ(ReadBytes(ProfileFile("ann.plr")), expected);
  EXPECT_EQ(profiles.Progress(1), 1);
  EXPECT_EQ(profiles.CurrentLevel(), 1);
  // The rewrite left no temporary file behind.
  EXPECT_EQ(profiles.Profiles().Count(), 1u);
  std::vector<std::string> left = platform::ListDirectory("*", user.Path() + "/profiles", false);
  EXPECT_EQ(left, std::vector<std::string>{"ann.plr"});

  // Selected again, the record's check values match: the progress stands.
  ProfileManager again(user.Path(), start.Path());
  ASSERT_TRUE(again.SelectProfileByName("ann"));
  EXPECT_EQ(again.Progress(1), 1);
}

TEST_F(Profiles, RecordsThatDoNotMatchTheCampaignShowItAsNotStarted) {
  struct Case {
    const char* what;
    ProfileProgress record;
    uint16_t expected;
  };
  const Case cases[] = {
      {"matching record", {2, 1, 2001}, 2},
      {"edited by hand: wrong check values", {2, 1, 2000}, 0},
      {"value above the level count", {4, 3, 2003}, 0},
      {"all three levels with the last's values", {3, 2, 2002}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProfile("p", {c.record});
    ProfileManager profiles(user.Path(), start.Path());
    ASSERT_TRUE(profiles.SelectProfileByName("p"));
    EXPECT_EQ(profiles.Progress(0), c.expected);
  }
}

TEST_F(Profiles, ACampaignFileThatCannotBeUsedGivesNoCampaignAndNoProgress) {
  for (const std::string campaign : {"missing.cpg", "/etc/campaign.cpg", "../campaign.cpg", "a/../../campaign.cpg",
                                     "a\\..\\campaign.cpg", ""}) {
    SCOPED_TRACE(campaign);
    WriteProfile("p", {{1, 0, 2000}}, campaign);
    ProfileManager profiles(user.Path(), start.Path());
    ASSERT_TRUE(profiles.SelectProfileByName("p"));
    EXPECT_FALSE(profiles.HasCampaign());
    EXPECT_EQ(profiles.Progress(0), 0);
    EXPECT_EQ(profiles.SelectedName(), "p");
    EXPECT_FALSE(StartCampaignLevel(profiles, 0, 0));
  }
}

// A campaign file named beyond ASCII (UTF-8 on the disk) that cannot be read is named by
// its letters where the profiles page says why the campaign cannot be shown.
TEST_F(Profiles, ACampaignThatCannotBeReadIsNamedByTheLettersOfItsFile) {
  WriteProfile("p", {}, "K\xc3\xa4mpfe.cpg");
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_TRUE(profiles.SelectProfileByName("p"));
  EXPECT_FALSE(profiles.HasCampaign());
  EXPECT_EQ(profiles.CampaignError(), "The campaign of p cannot be shown: cannot read " + start.Path() + "/K\xe4mpfe.cpg.");
}

TEST_F(Profiles, AShortProfileFileGivesZeroForTheMissingRecords) {
  std::vector<uint8_t> bytes = EncodeProfileFile(::ProfileFile{});
  ByteWriter patch(bytes.data() + 13, 10);
  patch.U16(1).U32(0).U32(2000);
  bytes.resize(13 + 10 + 4);  // record 0 whole, record 1 cut
  WriteFile(ProfileFile("p.plr"), bytes);
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_TRUE(profiles.SelectProfileByName("p"));
  EXPECT_EQ(profiles.Progress(0), 1);
  EXPECT_EQ(profiles.Progress(1), 0);

  // Winning level 1 of campaign 0 writes the file out whole.
  ASSERT_TRUE(StartCampaignLevel(profiles, 0, 1));
  profiles.SaveCampaignProgress();
  std::vector<uint8_t> expected = EncodeProfileFile(::ProfileFile{});
  ByteWriter full(expected.data() + 13, 10);
  full.U16(2).U32(1).U32(2001);
  EXPECT_EQ(ReadBytes(ProfileFile("p.plr")), expected);
}

TEST_F(Profiles, AFailedSelectionKeepsThePreviousProfileAndCampaign) {
  WriteProfile("ann", {{1, 0, 2000}});
  WriteProfile("bob", {});
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_TRUE(profiles.SelectProfileByName("ann"));
  const int32_t bob = profiles.Profiles().Find("bob");
  ASSERT_GE(bob, 0);
  // An empty file has not even its campaign file name, nor has one cut inside that name:
  // refused, named as listed on one line without the folder.
  for (const std::string& bytes : {std::string(), std::string("\xFF" "cam", 4)}) {
    WriteFile(ProfileFile("bob.plr"), bytes);
    EXPECT_FALSE(profiles.SelectProfile(bob));
    EXPECT_EQ(profiles.SelectedName(), "ann");
    EXPECT_EQ(profiles.LastError(),
              "The profile bob cannot be used: the profile file ends before its campaign file name.");
  }
  // A file that cannot be read (a folder in its place).
  ASSERT_EQ(::unlink(ProfileFile("bob.plr").c_str()), 0);
  std::filesystem::create_directory(ProfileFile("bob.plr"));
  EXPECT_FALSE(profiles.SelectProfile(bob));
  EXPECT_EQ(profiles.LastError(), "The profile bob cannot be used: its file cannot be read.");
  std::filesystem::remove(ProfileFile("bob.plr"));
  WriteFile(ProfileFile("bob.plr"), std::string());
  // Listed, but gone: refused too, and the list no longer holds it.
  ASSERT_EQ(::unlink(ProfileFile("bob.plr").c_str()), 0);
  EXPECT_FALSE(SelectProfileFromList(profiles, bob).selected);
  EXPECT_EQ(profiles.SelectedName(), "ann");
  EXPECT_TRUE(profiles.HasCampaign());
  EXPECT_EQ(profiles.Progress(0), 1);
  EXPECT_EQ(profiles.LastError(), "The profile bob is no longer in " + user.Path() + "/profiles.");
  EXPECT_EQ(profiles.Profiles().Find("bob"), -1);
}

// A user folder named beyond ASCII (the system's UTF-8, from HOME) is named by its letters
// where the profiles page says a profile is gone or cannot be written.
TEST_F(Profiles, AUserFolderNamedBeyondAsciiIsNamedByItsLetters) {
  const std::string folder = user.Path() + "/Zo\xc3\xab";
  sys::MakeDirectories(folder + "/profiles");
  ProfileManager profiles(folder, start.Path());
  ASSERT_TRUE(CreateProfileFromInput(profiles, "ann").selected);
  ASSERT_TRUE(CreateProfileFromInput(profiles, "bob").selected);
  ASSERT_EQ(::unlink((folder + "/profiles/bob.plr").c_str()), 0);
  EXPECT_FALSE(SelectProfileFromList(profiles, profiles.Profiles().Find("bob")).selected);
  EXPECT_EQ(profiles.LastError(), "The profile bob is no longer in " + user.Path() + "/Zo\xeb/profiles.");
  // A folder where the new profile's file would go.
  std::filesystem::create_directory(folder + "/profiles/G\xc3\xbcl.plr");
  EXPECT_FALSE(profiles.CreateProfile("G\xfcl"));
  EXPECT_EQ(profiles.LastError(), "The profile could not be written to " + user.Path() + "/Zo\xeb/profiles/G\xfcl.plr.");
}

// Two profiles named by hand with letters the game cannot show read alike ("???"); the one
// chosen stays chosen when the list is read again (a new profile made), and its campaign
// win is written into its own file, not into the other's.
TEST_F(Profiles, OfTwoProfilesThatReadAlikeTheChosenOneKeepsItsProgress) {
  const std::vector<content::CampaignEntry> campaigns = {profiletest::Campaign(0, 3), profiletest::Campaign(1, 2)};
  WriteFile(start / "campaign.cpg", content::EncodeCampaignFile(campaigns));
  const std::string mir = "\xd0\x9c\xd0\xb8\xd1\x80.plr", dom = "\xd0\x94\xd0\xbe\xd0\xbc.plr";
  WriteProfile("\xd0\x9c\xd0\xb8\xd1\x80", {});
  WriteProfile("\xd0\x94\xd0\xbe\xd0\xbc", {});
  const std::vector<uint8_t> untouched = ReadBytes(ProfileFile(dom));
  ProfileManager profiles(user.Path(), start.Path());
  // Listed alike, by their files' bytes: the chosen one is the second.
  ASSERT_EQ(profiles.Profiles().Count(), 2u);
  ASSERT_EQ(profiles.Profiles().Entries()[1].FileName(), mir);
  ASSERT_TRUE(profiles.SelectProfile(1));
  EXPECT_EQ(profiles.SelectedName(), "???");
  ASSERT_TRUE(profiles.CreateProfile("ann"));
  EXPECT_EQ(profiles.Profiles().Entries()[static_cast<size_t>(profiles.SelectedIndex())].FileName(), mir);
  ASSERT_TRUE(StartCampaignLevel(profiles, 1, 0));
  EXPECT_TRUE(TakeLevelEndSignal(profiles, true, false, false));
  EXPECT_EQ(ReadBytes(ProfileFile(dom)), untouched);
  EXPECT_NE(ReadBytes(ProfileFile(mir)), untouched);
}

TEST_F(Profiles, CreatingAnExistingProfileSelectsItAndKeepsItsProgress) {
  WriteProfile("ann", {{2, 1, 2001}});
  ProfileManager profiles(user.Path(), start.Path());
  const ProfileActionResult result = CreateProfileFromInput(profiles, "ann");
  EXPECT_TRUE(result.selected);
  EXPECT_EQ(profiles.Progress(0), 2);
  EXPECT_EQ(ReadBytes(ProfileFile("ann.plr")).size(), 93u);
  EXPECT_NE(ReadBytes(ProfileFile("ann.plr")), NewProfileBytes());
}

// Spaces typed around a name are not kept: "ann " is ann with her progress, not a second
// profile that lists as "ann" and has none.
TEST_F(Profiles, SpacesAroundATypedNameAreNoPartOfIt) {
  WriteProfile("ann", {{2, 1, 2001}});
  ProfileManager profiles(user.Path(), start.Path());
  for (const std::string typed : {"ann ", " ann", "  ann  "}) {
    SCOPED_TRACE("\"" + typed + "\"");
    const ProfileActionResult result = CreateProfileFromInput(profiles, typed);
    EXPECT_TRUE(result.selected);
    EXPECT_EQ(result.shownName, "ann");
    EXPECT_EQ(profiles.Progress(0), 2);
    EXPECT_TRUE(profiles.CreateProfile(typed));
  }
  EXPECT_EQ(platform::ListDirectory("plr", user.Path() + "/profiles", false), std::vector<std::string>{"ann.plr"});
  // A new name is made without them; a line of spaces names nothing.
  EXPECT_TRUE(CreateProfileFromInput(profiles, " bo b ").selected);
  EXPECT_EQ(profiles.SelectedName(), "bo b");
  EXPECT_TRUE(sys::FileExists(ProfileFile("bo b.plr")));
  EXPECT_FALSE(CreateProfileFromInput(profiles, "   ").selected);
  EXPECT_EQ(profiles.LastError(), "Type a name for the profile first.");
  EXPECT_EQ(profiles.Profiles().Count(), 2u);
}

// A typed name beyond ASCII (Windows-1252 inside the game) becomes a UTF-8 file name; the
// profile's name taken back from any file name, one renamed by hand in UTF-8 or one an
// earlier build wrote in Windows-1252, is the same Windows-1252 text in the list, as the
// current profile and as the name the game sends, and its saves go with it.
TEST_F(Profiles, NamesBeyondAsciiAreUtf8FileNamesAndTheSameTextEverywhere) {
  WriteProfile("J\xfcrgen", {{2, 1, 2001}});       // an earlier build's file name
  WriteProfile("\xc3\x89mile", {});                // renamed by hand in UTF-8
  for (const char* save : {"alt.J\xfcrgen.sts", "neu.J\xc3\xbcrgen.sts", "x.\xc3\x89mile.sts"})
    WriteFile(ProfileFile(save), std::string("save"));
  ProfileManager profiles(user.Path(), start.Path());

  const ProfileActionResult zoe = CreateProfileFromInput(profiles, "Zo\xeb");
  EXPECT_TRUE(zoe.selected);
  EXPECT_EQ(zoe.shownName, "Zo\xeb");
  EXPECT_EQ(profiles.SelectedName(), "Zo\xeb");
  EXPECT_EQ(ReadBytes(ProfileFile("Zo\xc3\xab.plr")), NewProfileBytes());
  EXPECT_EQ(profiles.SavedStates().SavePath("erste"), ProfileFile("erste.Zo\xc3\xab.sts"));

  const ProfileActionResult emile = SelectProfileFromList(profiles, profiles.Profiles().Find("\xc9mile"));
  EXPECT_TRUE(emile.selected);
  EXPECT_EQ(emile.shownName, "\xc9mile");
  EXPECT_EQ(profiles.SavedStates().List().Count(), 1u);

  // Typing the name of the earlier build's profile selects it with its progress.
  const ProfileActionResult juergen = CreateProfileFromInput(profiles, "J\xfcrgen");
  EXPECT_TRUE(juergen.selected);
  EXPECT_EQ(juergen.shownName, "J\xfcrgen");
  EXPECT_EQ(profiles.Progress(0), 2);
  EXPECT_EQ(profiles.SavedStates().List().Count(), 2u);
  EXPECT_FALSE(sys::FileExists(ProfileFile("J\xc3\xbcrgen.plr")));

  std::vector<std::string> shown;
  for (const FileListEntry& e : profiles.Profiles().Entries()) shown.push_back(e.name);
  EXPECT_EQ(shown, (std::vector<std::string>{"\xc9mile", "J\xfcrgen", "Zo\xeb"}));

  // Deleting it takes its saves under either kind of name.
  EXPECT_TRUE(profiles.DeleteProfile(profiles.Profiles().Find("J\xfcrgen")));
  EXPECT_EQ(platform::ListDirectory("*", user.Path() + "/profiles", false),
            (std::vector<std::string>{"Zo\xc3\xab.plr", "x.\xc3\x89mile.sts", "\xc3\x89mile.plr"}));
}

TEST_F(Profiles, RefusedNamesMakeNoProfileAndSayWhy) {
  ProfileManager profiles(user.Path(), start.Path());
  const struct {
    std::string name;
    std::string why;
  } cases[] = {
      {"", "Type a name for the profile first."},
      {".", "\".\" cannot name a profile."},
      {"..", "\"..\" cannot name a profile."},
      {"a/b", "A profile name cannot hold the character /."},
      {"a\\b", "A profile name cannot hold the character \\."},
      {"x\"y", "A profile name cannot hold the character \"."},
      {std::string(64, 'n'), "A profile name has at most 63 characters; this one has 64."},
      {"t\tab", "A profile name cannot hold control characters."},
      {std::string("nul\0l", 5), "A profile name cannot hold control characters."},
      {"del\x7F", "A profile name cannot hold control characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfileActionResult result = CreateProfileFromInput(profiles, c.name);
    EXPECT_FALSE(result.selected);
    EXPECT_EQ(result.shownName, "default");
    EXPECT_EQ(profiles.LastError(), c.why);
    EXPECT_EQ(ProfileManager::ProfileNameProblem(c.name), c.why);
  }
  EXPECT_EQ(platform::ListDirectory("*", user.Path() + "/profiles", false), std::vector<std::string>{});
  EXPECT_EQ(ProfileManager::ProfileNameProblem(std::string(63, 'n')), "");
  EXPECT_EQ(ProfileManager::ProfileNameProblem("J. Smith \xE9"), "");
  EXPECT_TRUE(profiles.CreateProfile(std::string(63, 'n')));
  EXPECT_EQ(profiles.Profiles().Count(), 1u);
}

TEST_F(Profiles, DeleteRemovesOnlyTheProfilesOwnSaves) {
  WriteProfile("a", {});
  WriteProfile("b", {});
  for (const char* file : {"x.a.sts", "x.ba.sts", "a.sts", "Autosave_2026.01.01_10.00.00_demo.a.sts"})
    WriteFile(ProfileFile(file), std::string("save"));
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_TRUE(profiles.SelectProfileByName("b"));
  EXPECT_TRUE(profiles.DeleteProfile(profiles.Profiles().Find("a")));
  std::vector<std::string> left = platform::ListDirectory("*", user.Path() + "/profiles", false);
  EXPECT_EQ(left, (std::vector<std::string>{"a.sts", "b.plr", "x.ba.sts"}));
  EXPECT_EQ(profiles.SelectedName(), "b");  // another profile stays selected
  EXPECT_EQ(profiles.Profiles().Count(), 1u);
}

// A profile made or removed outside the client (another client, a file copied in) shows after
// a rescan; the selected one stays selected under its new row, and one whose file went is
// dropped with its campaign, as after a delete.
TEST_F(Profiles, ARescanShowsProfilesMadeOrRemovedOutsideAndKeepsTheSelection) {
  WriteProfile("b", {ProfileProgress{2, 1, 2001}});
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_TRUE(profiles.SelectProfileByName("b"));
  WriteFile(ProfileFile("x.b.sts"), std::string("save"));
  WriteProfile("a", {});
  ASSERT_EQ(profiles.Profiles().Count(), 1u) << "not seen before the rescan";
  profiles.Rescan();
  ASSERT_EQ(profiles.Profiles().Count(), 2u);
  EXPECT_EQ(profiles.Profiles().Find("a"), 0);
  EXPECT_EQ(profiles.SelectedIndex(), 1) << "b, one row down";
  EXPECT_EQ(profiles.SelectedName(), "b");
  EXPECT_TRUE(profiles.HasCampaign());
  EXPECT_EQ(profiles.Progress(0), 2);
  EXPECT_EQ(profiles.SavedStates().List().Count(), 1u) << "b's saved game";

  ASSERT_EQ(::unlink(ProfileFile("b.plr").c_str()), 0);
  profiles.Rescan();
  EXPECT_EQ(profiles.Profiles().Count(), 1u);
  EXPECT_EQ(profiles.SelectedIndex(), -1);
  EXPECT_EQ(profiles.SelectedName(), "default");
  EXPECT_FALSE(profiles.HasCampaign());
  EXPECT_EQ(profiles.Progress(0), 0);
  EXPECT_EQ(profiles.SavedStates().List().Count(), 0u) << "no profile: the saves of play without one";
}

// Two profiles whose names read alike ("???") save under the same names: deleting one leaves
// those saves to the other, which lists them still.
TEST_F(Profiles, DeletingOneOfTwoProfilesThatReadAlikeKeepsTheSavesTheyShare) {
  WriteProfile("\xd0\x9c\xd0\xb8\xd1\x80", {});
  WriteProfile("\xd0\x94\xd0\xbe\xd0\xbc", {});
  WriteFile(ProfileFile("x.???.sts"), std::string("save"));
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_EQ(profiles.Profiles().Count(), 2u);
  EXPECT_TRUE(profiles.DeleteProfile(0));
  ASSERT_EQ(profiles.Profiles().Count(), 1u);
  EXPECT_TRUE(sys::FileExists(ProfileFile("x.???.sts")));
  ASSERT_TRUE(profiles.SelectProfile(0));
  EXPECT_EQ(profiles.SavedStates().List().Count(), 1u);
  // The last of them takes its saves along.
  EXPECT_TRUE(profiles.DeleteProfile(0));
  EXPECT_EQ(platform::ListDirectory("*", user.Path() + "/profiles", false), std::vector<std::string>{});
}

// "y.J.Smith.sts" ends in ".Smith.sts" too, but it is a save of the profile "J.Smith".
TEST_F(Profiles, DeleteKeepsTheSavesOfAProfileWhoseNameEndsInTheDeletedOne) {
  WriteProfile("Smith", {});
  WriteProfile("J.Smith", {});
  for (const char* file : {"x.Smith.sts", "y.J.Smith.sts", "z.A.Smith.sts"}) WriteFile(ProfileFile(file), std::string("save"));
  ProfileManager profiles(user.Path(), start.Path());
  EXPECT_TRUE(profiles.DeleteProfile(profiles.Profiles().Find("Smith")));
  // "z.A.Smith.sts" has no profile "A.Smith": it was Smith's save "z.A".
  EXPECT_EQ(platform::ListDirectory("*", user.Path() + "/profiles", false),
            (std::vector<std::string>{"J.Smith.plr", "y.J.Smith.sts"}));
  ASSERT_TRUE(profiles.SelectProfileByName("J.Smith"));
  EXPECT_EQ(profiles.SavedStates().List().Count(), 1u);
  EXPECT_TRUE(profiles.DeleteProfile(profiles.Profiles().Find("J.Smith")));
  EXPECT_EQ(platform::ListDirectory("*", user.Path() + "/profiles", false), std::vector<std::string>{});
}

// Saves made under no profile are named "<name>.default.sts", as are those of a profile the
// player named "default": deleting that profile must not take the saves of play without one.
TEST_F(Profiles, DeletingAProfileNamedDefaultKeepsTheSavesOfPlayWithoutAProfile) {
  for (const char* file : {"x.default.sts", "Autosave_2026.01.01_10.00.00_demo.default.sts"})
    WriteFile(ProfileFile(file), std::string("save"));
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_EQ(profiles.SavedStates().List().Count(), 2u);  // no profile: both listed
  const ProfileActionResult made = CreateProfileFromInput(profiles, "default");
  ASSERT_TRUE(made.selected);
  const int32_t row = profiles.Profiles().Find("default");
  EXPECT_EQ(profiles.SavedGameCount(row), 0u);  // the question names no saved games
  EXPECT_TRUE(profiles.DeleteProfile(row));
  EXPECT_EQ(platform::ListDirectory("*", user.Path() + "/profiles", false),
            (std::vector<std::string>{"Autosave_2026.01.01_10.00.00_demo.default.sts", "x.default.sts"}));
  EXPECT_EQ(profiles.SelectedIndex(), -1);
  EXPECT_EQ(profiles.SavedStates().List().Count(), 2u);
}

TEST_F(Profiles, ProgressOfALevelAlreadyReachedWritesNothing) {
  WriteProfile("p", {{2, 1, 2001}});
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_TRUE(profiles.SelectProfileByName("p"));
  const std::vector<uint8_t> before = ReadBytes(ProfileFile("p.plr"));
  struct stat first{};
  ASSERT_EQ(::stat(ProfileFile("p.plr").c_str(), &first), 0);

  ASSERT_TRUE(StartCampaignLevel(profiles, 0, 0));  // level 0 again: 1 is not above 2
  EXPECT_FALSE(profiles.SaveCampaignProgress());
  EXPECT_EQ(profiles.CurrentLevel(), 1);
  EXPECT_FALSE(profiles.SaveCampaignProgress());  // level 1 won: 2 is not above 2
  EXPECT_EQ(profiles.CurrentLevel(), 2);
  EXPECT_EQ(ReadBytes(ProfileFile("p.plr")), before);
  struct stat second{};
  ASSERT_EQ(::stat(ProfileFile("p.plr").c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);  // never rewritten
}

TEST_F(Profiles, WinningTheLastLevelRecordsTheFinishedCampaign) {
  WriteProfile("p", {{2, 1, 2001}});
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_TRUE(profiles.SelectProfileByName("p"));
  ASSERT_TRUE(StartCampaignLevel(profiles, 0, 2));  // the last of three levels
  EXPECT_TRUE(profiles.SaveCampaignProgress()) << "the campaign is won";
  EXPECT_EQ(profiles.CurrentLevel(), -1);
  EXPECT_EQ(profiles.Progress(0), 3);
  std::vector<uint8_t> expected = EncodeProfileFile(::ProfileFile{});
  ByteWriter patch(expected.data() + 13, 10);
  patch.U16(3).U32(2).U32(2002);
  EXPECT_EQ(ReadBytes(ProfileFile("p.plr")), expected);

  // Read back, the campaign stands finished; winning its last level again writes nothing.
  ProfileManager again(user.Path(), start.Path());
  ASSERT_TRUE(again.SelectProfileByName("p"));
  EXPECT_EQ(again.Progress(0), 3);
  ASSERT_TRUE(StartCampaignLevel(again, 0, 2));
  EXPECT_TRUE(again.SaveCampaignProgress()) << "won once more, the campaign is won again";
  EXPECT_EQ(again.CurrentLevel(), -1);
  EXPECT_EQ(ReadBytes(ProfileFile("p.plr")), expected);
}

TEST_F(Profiles, ProgressOutsideTheLoadedCampaignsDoesNothing) {
  WriteProfile("p", {});
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_TRUE(profiles.SelectProfileByName("p"));
  const std::vector<uint8_t> before = ReadBytes(ProfileFile("p.plr"));
  for (const auto& [c, l] : {std::pair{2, 0}, std::pair{7, 0}, std::pair{0, 3}, std::pair{0, -1}, std::pair{-1, 0}}) {
    profiles.SetCurrent(static_cast<int16_t>(c), static_cast<int16_t>(l));
    EXPECT_FALSE(profiles.SaveCampaignProgress());
    EXPECT_EQ(profiles.CurrentCampaign(), c);
    EXPECT_EQ(profiles.CurrentLevel(), l);
  }
  EXPECT_EQ(ReadBytes(ProfileFile("p.plr")), before);
  EXPECT_FALSE(StartCampaignLevel(profiles, 0, 1));  // not reached yet
}

TEST_F(Profiles, NextLevelAndRestartSteps) {
  WriteProfile("p", {{1, 0, 2000}});
  ProfileManager profiles(user.Path(), start.Path());
  ASSERT_TRUE(profiles.SelectProfileByName("p"));
  EXPECT_EQ(NextCampaignLevel(profiles, false).kind, NextLevelStep::LeaveToMenu);
  EXPECT_EQ(NextCampaignLevel(profiles, true).kind, NextLevelStep::LeaveToMenu);  // no current level
  profiles.SetCurrent(0, 1);
  const NextLevelStep next = NextCampaignLevel(profiles, true);
  EXPECT_EQ(next.kind, NextLevelStep::HostLevel);
  EXPECT_EQ(next.path, start.Path() + "/campaign/c0l1.tsc");
  for (const auto& [c, l] : {std::pair{0, 3}, std::pair{5, 0}, std::pair{-1, 0}}) {
    profiles.SetCurrent(static_cast<int16_t>(c), static_cast<int16_t>(l));
    EXPECT_EQ(NextCampaignLevel(profiles, true).kind, NextLevelStep::ResetOnly);
  }
  LeaveCampaign(profiles);
  EXPECT_EQ(profiles.CurrentCampaign(), -1);
  EXPECT_EQ(profiles.CurrentLevel(), -1);
}

TEST_F(Profiles, ASavedStatesCampaignBecomesCurrentUnlessOpenedAsACampaignLevel) {
  ProfileManager profiles(user.Path(), start.Path());
  EXPECT_TRUE(TakeSavedStateCampaign(profiles, 0, 1, false));
  EXPECT_EQ(profiles.CurrentCampaign(), 0);
  EXPECT_EQ(profiles.CurrentLevel(), 1);
  EXPECT_FALSE(TakeSavedStateCampaign(profiles, 0xFFFF, 0xFFFF, false));
  EXPECT_EQ(profiles.CurrentCampaign(), -1);
  profiles.SetCurrent(1, 0);
  EXPECT_TRUE(TakeSavedStateCampaign(profiles, 0xFFFF, 0xFFFF, true));
  EXPECT_EQ(profiles.CurrentCampaign(), 1);
  // The end signal: only once, only while the local player is in neither mask.
  EXPECT_FALSE(TakeLevelEndSignal(profiles, true, true, false));
  EXPECT_FALSE(TakeLevelEndSignal(profiles, true, false, true));
  EXPECT_TRUE(TakeLevelEndSignal(profiles, false, false, false));
}

}  // namespace
