// What the built skins offer, driven through the root's mouse entry points without drawing:
// the menu's pages show their built-in windows and hide the others, the replays page points the
// file chooser at the user folder's replays, the options are kept in configuration.ini under the
// client's keys; the game skin's keys, first run, victory and defeat texts and sprite animations;
// the editor's selectors, choosers and save.
#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SkinWindows.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "config/Configuration.h"
#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"
#include "interface/SkinFile.h"
#include "net/MessageHeader.h"
#include "panels/PlayerPanels.h"
#include "panels/UnitPanelControls.h"
#include "panels/UnitPanelDrawList.h"
#include "panels/UnitPanelLists.h"
#include "render/Image.h"
#include "platform/Keys.h"
#include "session/ClientGame.h"
#include "session/EditorMapDescriptor.h"
#include "session/LocalPlayerState.h"
#include "session/PendingRequest.h"
#include "session/ProfileManager.h"
#include "sound/Sound.h"
#include "sound/SoundSystem.h"
#include "sys/Files.h"
#include "sys/Folders.h"
#include "writers/CampaignWriter.h"
#include "writers/OggVorbisWriter.h"

namespace {

// Sound runs on openal-soft's null backend, named before any thread starts.
[[maybe_unused]] const bool nullSound = testing_support::NameNullSoundBackend();

const std::string kBuiltSkins = VORLEN_BUILT_SKINS;

using skin_windows::BuiltInWindowIndex;

using skin_windows::TextWindowIndex;

// The windows that show setting `n` as coloured text (the setting-text-coloured statement:
// opcode 26, a four-byte colour, a font byte, then the setting number).
std::vector<size_t> ColouredTextWindowsOf(const InterfaceRoot& root, uint16_t n) {
  std::vector<size_t> found;
  const std::vector<uint8_t>& script = root.Script();
  for (size_t i = 1; i < root.WindowCount(); ++i) {
    const uint32_t at = root.Window(i).definition;
    if (at == WindowRecord::kNone || size_t{at} + 8 > script.size() || script[at] != 26) continue;
    if ((script[at + 6] | script[at + 7] << 8) == n) found.push_back(i);
  }
  return found;
}

// The windows that show setting `n` as text (the setting-text statement: opcode 24, a font
// byte, then the setting number).
std::vector<size_t> SettingTextWindowsOf(const InterfaceRoot& root, uint16_t n) {
  std::vector<size_t> found;
  const std::vector<uint8_t>& script = root.Script();
  for (size_t i = 1; i < root.WindowCount(); ++i) {
    const uint32_t at = root.Window(i).definition;
    if (at == WindowRecord::kNone || size_t{at} + 4 > script.size() || script[at] != 24) continue;
    if ((script[at + 2] | script[at + 3] << 8) == n) found.push_back(i);
  }
  return found;
}

// A home of the test's own with the documents folder made: `ini` is where configuration.ini
// goes (empty when the folder could not be made).
struct FreshHome {
  testing_support::TempDir home;
  testing_support::ScopedHome scoped{home.Path()};
  std::string ini;
  FreshHome() {
    const std::optional<std::string> documents = sys::DocumentsFolder();
    if (documents && sys::MakeDirectories(*documents + "/Vorlen")) ini = *documents + "/Vorlen/configuration.ini";
  }
};

bool Shown(const InterfaceRoot& root, size_t i) {
  const WindowRect r = root.GetWindowRect(i);
  return r.width > 0 && r.height > 0;
}

class SkinContent : public ::testing::Test {
 protected:
  // A root over a built skin on a 1024 x 768 screen: the design area is the screen.
  std::unique_ptr<InterfaceRoot> Build(const std::string& name, Configuration* store = nullptr) {
    return BuildOn(name, 1024, 768, store);
  }
  // The same on a screen of another shape: the skins' design area is 768 units high and as wide
  // as the screen's shape makes it.
  std::unique_ptr<InterfaceRoot> BuildOn(const std::string& name, int32_t width, int32_t height,
                                         Configuration* store = nullptr) {
    auto root = std::make_unique<InterfaceRoot>(width, height, kBuiltSkins + "/" + name, 0, 0, 1.0f);
    std::string error;
    EXPECT_TRUE(root->BuildFromSkinFile(store, error)) << error;
    Settle(*root);
    return root;
  }
  // Runs the script until no setting changes (bounded).
  void Settle(InterfaceRoot& root) {
    for (int i = 0; i < 8 && root.settingsChanged; ++i) root.ApplySettingChanges(now_ += 33);
  }
  void Click(InterfaceRoot& root, int x, int y) {
    root.UpdateMousePosition(x, y);
    Settle(root);
    root.OnLeftButtonDown(false);
    root.OnLeftButtonUp();
    Settle(root);
  }
  uint32_t now_ = 1000;
};

// The menu's page buttons: a column at x 62..292, from y 170 every 48 units.
constexpr int kPageX = 177;
int PageY(int row) { return 170 + 48 * row + 20; }

TEST_F(SkinContent, EachMenuPageShowsItsBuiltInWindowsAndHidesTheOthers) {
  auto root = Build("menu.skn");
  const std::set<uint8_t> menuIds = {32, 33, 35, 48, 49, 50, 51, 52, 53, 64, 65, 69};
  for (uint8_t id : menuIds) ASSERT_NE(BuiltInWindowIndex(*root, id), 0u) << int{id};
  struct Case {
    int row;
    std::set<uint8_t> shown;
  };
  const Case cases[] = {
      {-1, {}},            // the welcome page, before any click
      {0, {53}},           // start a scenario
      {1, {35, 32}},       // profiles, with the input line for a new name
      {2, {48, 49}},       // campaign
      {3, {50}},           // saved games
      {4, {65}},           // replays
      {6, {51, 52, 32}},   // online, with the input line for a password
      {7, {32}},           // options, with the input line for texts
      {8, {33, 69, 32}},   // console
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page row " + std::to_string(c.row));
    if (c.row >= 0) Click(*root, kPageX, PageY(c.row));
    for (uint8_t id : menuIds) {
      EXPECT_EQ(Shown(*root, BuiltInWindowIndex(*root, id)), c.shown.count(id) == 1) << "built-in " << int{id};
    }
    EXPECT_EQ(root->SettingBool(147), c.row == 8) << "Enter reaches the console only on its page";
  }
}

// The line under the input says what Enter does only where Enter sends it (the console
// page); on the profiles and options pages only a button takes what was typed, and Enter
// there does nothing.
TEST_F(SkinContent, TheInputLinesHintPromisesEnterWhereEnterTakesTheLine) {
  auto root = Build("menu.skn");
  const size_t enterHint = TextWindowIndex(*root, "Type here, then press the button; Enter sends a console line.");
  const size_t buttonHint = TextWindowIndex(*root, "Type here, then press the button.");
  const size_t profileHint = TextWindowIndex(*root, "Type a new profile's name here, then press Create or Enter.");
  ASSERT_NE(enterHint, 0u);
  ASSERT_NE(buttonHint, 0u);
  ASSERT_NE(profileHint, 0u);
  struct Case {
    int row;
    bool enterShown, buttonShown, profileShown;
  };
  const Case cases[] = {
      {0, false, false, false},  // start a scenario: no input line
      {1, false, false, true},   // profiles: Create or Enter
      {6, false, false, false},  // online: the password line has its own label
      {7, false, true, false},   // options: a Set button for each text
      {8, true, false, false},   // console: Enter or Send to chat
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page row " + std::to_string(c.row));
    Click(*root, kPageX, PageY(c.row));
    EXPECT_EQ(Shown(*root, enterHint), c.enterShown);
    EXPECT_EQ(Shown(*root, buttonHint), c.buttonShown);
    EXPECT_EQ(Shown(*root, profileHint), c.profileShown);
    EXPECT_EQ(root->SettingBool(147), c.enterShown) << "Enter reaches the console where the hint says so";
  }
}

// Without a profile the campaign page's lists are empty: it says where to choose one, and
// only while none is chosen.
TEST_F(SkinContent, TheCampaignPageAsksForAProfileWhileNoneIsChosen) {
  auto root = Build("menu.skn");
  const size_t hint = TextWindowIndex(*root, "Choose a profile on the Profiles page first.");
  ASSERT_NE(hint, 0u);
  EXPECT_FALSE(Shown(*root, hint)) << "the welcome page";
  Click(*root, kPageX, PageY(2));
  EXPECT_TRUE(Shown(*root, hint)) << "the campaign page without a profile";
  root->SetSettingBool(157, 1);
  Settle(*root);
  EXPECT_FALSE(Shown(*root, hint)) << "the campaign page with a profile";
  root->SetSettingBool(157, 0);
  Click(*root, kPageX, PageY(1));
  EXPECT_FALSE(Shown(*root, hint)) << "the profiles page";
}

// A profile whose campaign file cannot be read (gone, or misnamed in a damaged profile) has
// no campaigns to show: once chosen, the Campaign page says why instead of showing two empty
// frames, and Play level's hint gives way to it; a profile whose campaign reads shows none.
TEST_F(SkinContent, TheCampaignPageSaysWhyAProfilesCampaignCannotBeShown) {
  testing_support::TempDir user;
  std::vector<content::CampaignEntry> campaigns(1);
  campaigns[0].levels = {{"first", "first.tsc", 0, 0}};
  ASSERT_TRUE(content::WriteCampaignFile(user.Path() + "/campaign.cpg", campaigns));
  ProfileManager profiles(user.Path(), user.Path());
  ASSERT_TRUE(profiles.CreateProfile("ann"));
  const std::string named = "gone.cpg";
  std::string dan(1, static_cast<char>(named.size()));
  dan += named + std::string(ProfileFile::kRecords * ProfileFile::kRecordBytes, '\0');
  testing_support::WriteFile(user.Path() + "/profiles/dan.plr", dan);
  auto root = Build("menu.skn");
  root->reactionLinks.profiles = &profiles;
  const std::vector<size_t> reason = ColouredTextWindowsOf(*root, SettingIndex::kCampaignError);
  ASSERT_EQ(reason.size(), 1u);
  const size_t levelHint = TextWindowIndex(*root, "Choose a campaign and one of its levels first.");
  ASSERT_NE(levelHint, 0u);
  const auto use = [&](const char* name) {
    root->SetSettingString(154, name);
    Settle(*root);
    Click(*root, kPageX, PageY(2));
  };

  use("dan");
  ASSERT_EQ(profiles.SelectedName(), "dan");
  EXPECT_FALSE(profiles.HasCampaign());
  EXPECT_TRUE(Shown(*root, reason[0])) << "a profile whose campaign cannot be read";
  EXPECT_EQ(*root->SettingAt(SettingIndex::kCampaignError)->GetString(),
            "The campaign of dan cannot be shown: cannot read " + user.Path() + "/gone.cpg.");
  Click(*root, 400, 608);
  EXPECT_FALSE(Shown(*root, levelHint)) << "the reason stays in its place";
  EXPECT_TRUE(Shown(*root, reason[0]));
  Click(*root, kPageX, PageY(1));
  EXPECT_FALSE(Shown(*root, reason[0])) << "the profiles page";

  use("ann");
  ASSERT_TRUE(profiles.HasCampaign());
  EXPECT_FALSE(Shown(*root, reason[0])) << "a profile whose campaign reads";
  EXPECT_EQ(*root->SettingAt(SettingIndex::kCampaignError)->GetString(), "");
}

// The menu pages' buttons that act on a chosen row (y 590..626; Start, Use, Play level, Load
// and Watch at x 332..472, Delete on the saved games page at x 482..622 and on the profiles
// page at x 632..772) do nothing without one but say what to choose, until a row is chosen or
// the page is left; with one chosen they ask for it. Enter does the same as each page's first
// button.
TEST_F(SkinContent, TheMenuPagesAskForARowBeforeTheButtonsThatNeedOne) {
  testing_support::TempDir user;
  // The profiles' campaign, so that the Campaign page has levels to choose from.
  std::vector<content::CampaignEntry> campaigns(1);
  campaigns[0].levels = {{"first", "first.tsc", 0, 0}};
  ASSERT_TRUE(content::WriteCampaignFile(user.Path() + "/campaign.cpg", campaigns));
  ProfileManager profiles(user.Path(), user.Path());
  ASSERT_TRUE(profiles.CreateProfile("ann"));
  ASSERT_TRUE(profiles.CreateProfile("bob"));
  std::vector<std::string> calls;
  auto root = Build("menu.skn");
  root->reactionLinks.profiles = &profiles;
  root->observer = [&calls](const std::string& call) { calls.push_back(call); };
  BuildListWindows(*root);
  UI_List* const profileList = ListWindow(*root, 35);
  ASSERT_NE(profileList, nullptr);
  // How a row gets chosen: the scenario list's selection, the profile list's first row, the
  // campaign's level (with a profile in use), the saved games' selection, the replays' file.
  enum class Row { kScenario, kProfile, kLevel, kSaved, kReplay };
  const struct {
    const char* button;
    int page;
    int x;
    Row row;
    const char* hint;
    const char* reaction;
  } cases[] = {
      {"Start", 0, 400, Row::kScenario, "Choose a scenario in the list first.", "reaction 188"},
      {"Use", 1, 400, Row::kProfile, "Choose a profile in the list first.", "reaction 154"},
      {"Delete", 1, 700, Row::kProfile, "Choose a profile in the list first.", "reaction 156"},
      {"Play level", 2, 400, Row::kLevel, "Choose a campaign and one of its levels first.", "reaction 204"},
      {"Load", 3, 400, Row::kSaved, "Choose a saved game in the list first.", "reaction 168"},
      {"Delete", 3, 550, Row::kSaved, "Choose a saved game in the list first.", "reaction 171"},
      {"Watch", 4, 400, Row::kReplay, "Choose a replay in the list first.", "reaction 184"},
  };
  const auto choose = [&](Row row, bool chosen) {
    switch (row) {
      case Row::kScenario: root->SetSettingBool(189, chosen ? 1 : 0); break;
      case Row::kProfile: profileList->SelectItem(chosen ? 0 : -1); break;
      case Row::kLevel: root->SetSettingBool(203, chosen ? 1 : 0); break;
      case Row::kSaved: root->SetSettingBool(173, chosen ? 1 : 0); break;
      case Row::kReplay: root->SetSettingString(364, chosen ? "a.rpl" : ""); break;
    }
    Settle(*root);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " on page " + std::to_string(c.page));
    const size_t hint = TextWindowIndex(*root, c.hint);
    ASSERT_NE(hint, 0u);
    choose(c.row, false);
    // The campaign's levels show with a profile in use (setting 157); the profiles page is
    // driven by its list alone.
    root->SetSettingBool(157, c.row == Row::kLevel ? 1 : 0);
    Click(*root, kPageX, PageY(c.page));
    EXPECT_FALSE(Shown(*root, hint)) << "before the button";
    Click(*root, c.x, 608);
    EXPECT_TRUE(Shown(*root, hint)) << "the button without a row";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c.reaction), 0);
    Click(*root, kPageX, PageY(c.page == 1 ? 0 : 1));
    Click(*root, kPageX, PageY(c.page));
    EXPECT_FALSE(Shown(*root, hint)) << "the page left and opened again";
    Click(*root, c.x, 608);
    EXPECT_TRUE(Shown(*root, hint));
    choose(c.row, true);
    EXPECT_FALSE(Shown(*root, hint)) << "a row chosen";
    Click(*root, c.x, 608);
    EXPECT_FALSE(Shown(*root, hint));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c.reaction), 1) << "the chosen row is asked for";
    choose(c.row, false);
  }
  EXPECT_EQ(profiles.Profiles().Entries().size(), 2u) << "one Delete only asks";

  // Enter is each page's first button: without a row it says what to choose, with one it asks
  // for it (the profiles page with nothing typed in its line: Use).
  const uint16_t enterKey = root->keyTables[InterfaceRoot::kPressTable][platform::ParseKeyName("enter")][0];
  ASSERT_NE(enterKey, 0);
  for (const auto& c : cases) {
    if (std::string_view(c.button) == "Delete") continue;
    SCOPED_TRACE(std::string("Enter as ") + c.button + " on page " + std::to_string(c.page));
    const size_t hint = TextWindowIndex(*root, c.hint);
    choose(c.row, false);
    root->SetSettingBool(157, c.row == Row::kLevel ? 1 : 0);
    Click(*root, kPageX, PageY(c.page));
    calls.clear();
    root->SetSettingBool(enterKey, 1);
    Settle(*root);
    EXPECT_TRUE(Shown(*root, hint)) << "Enter without a row";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c.reaction), 0);
    choose(c.row, true);
    root->SetSettingBool(enterKey, 1);
    Settle(*root);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c.reaction), 1) << "Enter with a row";
    choose(c.row, false);
  }
}

// Enter on the welcome page hosts the demo to play it, as its one button does.
TEST_F(SkinContent, EnterOnTheWelcomePagePlaysTheDemo) {
  auto root = Build("menu.skn");
  ASSERT_EQ(root->SettingAt(600)->GetInt(), 0) << "the welcome page";
  const uint16_t enterKey = root->keyTables[InterfaceRoot::kPressTable][platform::ParseKeyName("enter")][0];
  std::vector<std::string> hosted;
  root->observer = [&](const std::string& call) {
    if (call == "reaction 184") hosted.push_back(*root->SettingAt(184)->GetString());
  };
  root->SetSettingBool(enterKey, 1);
  Settle(*root);
  EXPECT_EQ(hosted, std::vector<std::string>{"levels/demo.tsc"});
}

// Delete on the profiles page (x 632..772) and on the saved games page (x 482..622) asks
// first, in its page's coloured line; the second press deletes. Leaving the page takes the
// question away, so that coming back a press asks again.
TEST_F(SkinContent, DeleteOnTheProfilesAndSavedGamesPagesAsksBeforeDeleting) {
  testing_support::TempDir user;
  ProfileManager profiles(user.Path(), user.Path());
  ASSERT_TRUE(profiles.CreateProfile("ann"));
  ASSERT_TRUE(profiles.CreateProfile("bob"));
  ASSERT_TRUE(profiles.SelectProfileByName("bob"));
  testing_support::WriteFile(profiles.ProfilesFolder() + "/one.bob.sts", "x");
  profiles.SavedStates().Refresh();
  auto root = Build("menu.skn");
  root->reactionLinks.profiles = &profiles;
  BuildListWindows(*root);
  const struct {
    int page, x;
    uint32_t list;
    uint16_t question;
    const char* row;
    std::string file;
  } cases[] = {
      {1, 700, 35, 214, "ann", profiles.ProfilesFolder() + "/ann.plr"},
      {3, 550, 50, 215, "one", profiles.ProfilesFolder() + "/one.bob.sts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const std::vector<size_t> windows = ColouredTextWindowsOf(*root, c.question);
    ASSERT_EQ(windows.size(), 1u);
    const auto asked = [&] { return *root->SettingAt(c.question)->GetString(); };
    const auto choose = [&] {
      UI_List* list = ListWindow(*root, c.list);
      const FileList& rows = c.list == 35 ? profiles.Profiles() : profiles.SavedStates().List();
      list->SelectItem(rows.Find(c.row));
      root->settingsChanged = true;
      Settle(*root);
    };
    Click(*root, kPageX, PageY(c.page));
    choose();
    Click(*root, c.x, 608);
    EXPECT_TRUE(Shown(*root, windows[0]));
    EXPECT_NE(asked().find(std::string("\"") + c.row + "\""), std::string::npos) << asked();
    EXPECT_TRUE(std::filesystem::exists(c.file)) << "asked only";

    Click(*root, kPageX, PageY(0));
    EXPECT_FALSE(Shown(*root, windows[0]));
    EXPECT_EQ(asked(), "") << "the page left";
    Click(*root, kPageX, PageY(c.page));
    choose();
    Click(*root, c.x, 608);
    EXPECT_TRUE(std::filesystem::exists(c.file)) << "back on the page: asked again";
    EXPECT_NE(asked(), "");
    Click(*root, c.x, 608);
    EXPECT_FALSE(std::filesystem::exists(c.file)) << "the second press deletes";
    EXPECT_EQ(asked(), "");
  }
}

// The community chat's connection error (setting 68) shows on the console page, and a new
// try with "Chat on / off" (x 332..472, y 590..626 on this 1024-wide screen) clears the old one.
TEST_F(SkinContent, TheConsolePageShowsWhyTheChatDidNotConnect) {
  auto root = Build("menu.skn");
  const std::vector<size_t> messages = ColouredTextWindowsOf(*root, 68);
  ASSERT_EQ(messages.size(), 1u);
  const size_t message = messages[0];
  root->SetSettingString(68, "Could not connect to server");
  Settle(*root);
  EXPECT_FALSE(Shown(*root, message)) << "the welcome page";
  Click(*root, kPageX, PageY(8));
  EXPECT_TRUE(Shown(*root, message)) << "the console page";
  Click(*root, 370, 608);
  const std::string* text = root->SettingAt(68)->GetString();
  EXPECT_TRUE(text && text->empty()) << "a new try starts without the old error";
  EXPECT_TRUE(root->SettingBool(64)) << "the chat is asked for";
}

TEST_F(SkinContent, TheReplaysPagePointsTheFileChooserAtTheUserFoldersReplays) {
  auto root = Build("menu.skn");
  root->SetSettingString(377, "/home/player/Vorlen");
  Click(*root, kPageX, PageY(4));
  EXPECT_EQ(*root->SettingAt(361)->GetString(), "/home/player/Vorlen/replays");
  EXPECT_EQ(*root->SettingAt(362)->GetString(), "rrp");
}

TEST_F(SkinContent, TheMenuQuitsAndOpensTheEditor) {
  auto root = Build("menu.skn");
  // Escape on the first page quits (its key sets the setting bound to it).
  const uint16_t esc = root->keyTables[InterfaceRoot::kPressTable][platform::ParseKeyName("esc")][0];
  ASSERT_NE(esc, 0);
  PendingRequest = RequestCode::kNone;
  root->SetSettingBool(esc, 1);
  Settle(*root);
  EXPECT_EQ(PendingRequest, RequestCode::kQuit) << "Escape";
  PendingRequest = RequestCode::kNone;
  EditorNewLevel.reset();
  Click(*root, kPageX, PageY(5));
  // "Level editor" names the demo in 512 and raises 519; the test's folder holds no
  // "./levels/", so the reaction opens nothing and says so.
  EXPECT_FALSE(root->SettingBool(519)) << "level editor";
  EXPECT_EQ(*root->SettingAt(512)->GetString(), "./levels/demo.tsc");
  EXPECT_EQ(*root->SettingAt(520)->GetString(), "Could not open level");
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  // Quit's reaction turns the request into the program's quit and resets it.
  Click(*root, kPageX, PageY(9));
  EXPECT_EQ(PendingRequest, RequestCode::kQuit) << "quit";
  EXPECT_FALSE(root->SettingBool(50));
  PendingRequest = RequestCode::kNone;
}

// The online page hosts under a game name, starts the hosted game and says why the game list
// or the hosting failed; the scenario page's "Host online" shows the lobby.
TEST_F(SkinContent, TheOnlinePageHostsStartsAndSaysWhatFailed) {
  auto root = Build("menu.skn");
  std::vector<std::string> calls;
  root->observer = [&calls](const std::string& call) { calls.push_back(call); };
  const auto acted = [&](int n) { return std::count(calls.begin(), calls.end(), "reaction " + std::to_string(n)); };

  // The launch error's window, shown on every page: the check below finds what it should.
  const std::vector<size_t> launch = ColouredTextWindowsOf(*root, 211);
  ASSERT_EQ(launch.size(), 1u);
  EXPECT_TRUE(Shown(*root, launch[0]));

  Click(*root, kPageX, PageY(6));
  for (uint16_t n : {196, 199}) {
    SCOPED_TRACE(n);
    const std::vector<size_t> windows = ColouredTextWindowsOf(*root, n);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(Shown(*root, windows[0]));
  }

  // "Start game" (x 632..772, y 506..538) asks for the hosted game's start.
  Click(*root, 700, 522);
  EXPECT_EQ(acted(194), 1);

  // "Host" (x 782..922, y 602..638) hosts under the profile's name when no game name is set,
  // and keeps a name that is set.
  struct Case {
    const char* set;
    const char* profile;
    const char* expected;
  };
  for (const Case& c : {Case{"", "Ann", "Ann"}, Case{"", "", "Vorlen game"}, Case{"Friday match", "Ann", "Friday match"}}) {
    SCOPED_TRACE(c.expected);
    root->SetSettingString(178, c.set);
    root->SetSettingString(158, c.profile);
    Settle(*root);
    calls.clear();
    root->SetSettingBool(208, 0);
    Click(*root, 850, 620);
    EXPECT_EQ(acted(186), 1);
    EXPECT_EQ(*root->SettingAt(178)->GetString(), c.expected);
    // Hosted as a public game, it answers the pings of the players who list it.
    EXPECT_TRUE(root->SettingBool(208));
  }

  // The scenario page's "Host online" (x 482..622, y 590..626) hosts and shows the online page.
  root->SetSettingString(178, "");
  Click(*root, kPageX, PageY(0));
  calls.clear();
  root->SetSettingBool(208, 0);
  Click(*root, 550, 608);
  EXPECT_EQ(acted(186), 1);
  EXPECT_TRUE(root->SettingBool(208));
  EXPECT_EQ(root->SettingAt(600)->GetInt(), 6);
  EXPECT_EQ(*root->SettingAt(178)->GetString(), "Ann");

  // Elsewhere the online texts are hidden (the console page's chat text has its own test).
  Click(*root, kPageX, PageY(8));
  for (uint16_t n : {196, 199}) EXPECT_FALSE(Shown(*root, ColouredTextWindowsOf(*root, n)[0])) << n;
}

// The Online page names the level of the lobby hosted or joined (setting 190, the level's
// file name without its folder and extension) between "Take seat" (x 332..472) and "Start
// game" (x 632..772); with no lobby's level it shows neither the label nor a name.
TEST_F(SkinContent, TheOnlinePageNamesTheLevelOfItsLobby) {
  auto root = Build("menu.skn");
  const size_t label = TextWindowIndex(*root, "Level");
  const std::vector<size_t> names = SettingTextWindowsOf(*root, 190);
  ASSERT_NE(label, 0u);
  ASSERT_EQ(names.size(), 1u);
  Click(*root, kPageX, PageY(6));
  EXPECT_FALSE(Shown(*root, label));

  root->SetSettingString(190, "my duel");
  Settle(*root);
  for (size_t window : {label, names[0]}) {
    SCOPED_TRACE(window);
    EXPECT_TRUE(Shown(*root, window));
    const WindowRect r = root->GetWindowRect(window);
    EXPECT_GE(r.x, 472.0f);
    EXPECT_LE(r.x + r.width, 632.0f);
    EXPECT_GE(r.y, 502.0f);
    EXPECT_LE(r.y + r.height, 540.0f);
  }

  // The other pages do not show it.
  Click(*root, kPageX, PageY(0));
  EXPECT_FALSE(Shown(*root, label));
  EXPECT_FALSE(Shown(*root, names[0]));
}

// The Online page's Up and Down (x 808..874 and 880..946, y 506..538) page the games' list
// (x 332..942, y 232..362) at first and after a click in it, and the seat list (y 378..498)
// after a click in that, so the seats below the list's height can be reached.
TEST_F(SkinContent, TheOnlinePagesUpAndDownPageTheListClickedLast) {
  auto root = Build("menu.skn");
  Click(*root, kPageX, PageY(6));
  struct Case {
    int clickY;  // 0: no click in a list
    int buttonX;
    uint32_t paged;
  };
  const Case cases[] = {{0, 840, 51}, {430, 840, 52}, {430, 910, 52}, {300, 910, 51}, {0, 840, 51}, {450, 840, 52}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.clickY << " " << c.buttonX);
    if (c.clickY != 0) Click(*root, 600, c.clickY);
    root->activeList = 0;
    Click(*root, c.buttonX, 522);
    EXPECT_EQ(root->activeList, c.paged);
  }
}

// The text line is one for every page that shows it: what was typed on one page goes when the
// page is left, so a profile's name typed on the Profiles page does not stand as the Online
// page's password (where "Set password" would take it). Staying on a page keeps it.
TEST_F(SkinContent, WhatWasTypedOnAPageGoesWhenThePageIsLeft) {
  auto root = Build("menu.skn");
  Click(*root, kPageX, PageY(1));
  ASSERT_EQ(root->SettingAt(600)->GetInt(), 2) << "the profiles page";
  root->SetHintText("zed");
  Settle(*root);
  Click(*root, kPageX, PageY(1));
  EXPECT_EQ(root->HintText(), "zed") << "the same page again";
  // The button's row, the page it opens.
  const struct {
    int row;
    int page;
  } steps[] = {{6, 6}, {7, 7}, {8, 8}, {1, 2}, {0, 1}, {6, 6}};
  for (const auto& step : steps) {
    SCOPED_TRACE("to page " + std::to_string(step.page));
    root->SetHintText("zed");
    Settle(*root);
    Click(*root, kPageX, PageY(step.row));
    ASSERT_EQ(root->SettingAt(600)->GetInt(), step.page);
    EXPECT_TRUE(root->HintText().empty());
  }
}

// What a failed try left on the main menu (a damaged replay's Watch, a level the editor could not
// open) answers the page it was tried from: it stands there, and goes once another page opens
// instead of staying beside every page visited afterwards.
TEST_F(SkinContent, AFailedTrysMessageGoesWhenThePageIsLeft) {
  const struct {
    uint16_t setting;
    const char* text;
  } messages[] = {{SettingIndex::kEngineLaunchError, "damaged.rrp cannot be opened: not a replay file"},
                  {520, "Could not open level"}};
  for (const auto& m : messages) {
    SCOPED_TRACE(m.setting);
    // The menu is built anew after the failure, on its first page, and shows the text there.
    auto root = Build("menu.skn");
    ASSERT_EQ(root->SettingAt(600)->GetInt(), 0);
    root->SetSettingString(m.setting, m.text);
    Settle(*root);
    const std::string* shown = root->SettingAt(m.setting)->GetString();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(*shown, m.text) << "it stands on the page it was shown on";
    Click(*root, kPageX, PageY(4));
    ASSERT_EQ(root->SettingAt(600)->GetInt(), 5) << "the replays page";
    shown = root->SettingAt(m.setting)->GetString();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(*shown, "");
    // Set again on the replays page (a second failed Watch), it stays while the page does.
    root->SetSettingString(m.setting, m.text);
    Settle(*root);
    Click(*root, kPageX, PageY(4));
    EXPECT_EQ(*root->SettingAt(m.setting)->GetString(), m.text);
    Click(*root, kPageX, PageY(1));
    EXPECT_EQ(*root->SettingAt(m.setting)->GetString(), "");
  }
}

// The Online page takes a password in its input line, shown as stars: "Set password" (x
// 808..948, y 546..576) or Enter makes it the hosted game's (179); once a host asks for one
// (180) the same button sends it (181) and the question ends. Other pages show the line plain.
TEST_F(SkinContent, TheOnlinePageSetsAndSendsThePassword) {
  auto root = Build("menu.skn");
  std::vector<std::string> calls;
  root->observer = [&calls](const std::string& call) { calls.push_back(call); };
  const auto acted = [&](int n) { return std::count(calls.begin(), calls.end(), "reaction " + std::to_string(n)); };
  const uint16_t enterKey = root->keyTables[InterfaceRoot::kPressTable][platform::ParseKeyName("enter")][0];
  ASSERT_NE(enterKey, 0);
  const auto enter = [&] {
    root->SetSettingBool(enterKey, 1);
    Settle(*root);
  };
  Click(*root, kPageX, PageY(6));
  EXPECT_TRUE(root->SettingBool(146)) << "the line shows stars";
  EXPECT_NE(TextWindowIndex(*root, "Password"), 0u);

  root->SetHintText("letmein");
  Click(*root, 870, 561);
  EXPECT_EQ(*root->SettingAt(179)->GetString(), "letmein");
  EXPECT_TRUE(root->HintText().empty()) << "the typed password is not left in the line";
  EXPECT_EQ(acted(181), 0);
  root->SetHintText("other");
  enter();
  EXPECT_EQ(*root->SettingAt(179)->GetString(), "other");

  // A host asks: the typed answer goes to 181, once.
  root->SetSettingBool(180, 1);
  Settle(*root);
  calls.clear();
  root->SetHintText("secret");
  Click(*root, 870, 561);
  EXPECT_EQ(acted(181), 1);
  EXPECT_FALSE(root->SettingBool(180));
  EXPECT_EQ(*root->SettingAt(179)->GetString(), "other");

  Click(*root, kPageX, PageY(8));
  EXPECT_FALSE(root->SettingBool(146)) << "the console's line is plain";
}

// Why a join failed or a lobby was lost (53 shown, 54 the text) shows under the pages, and
// goes away when a later join clears 53 instead of staying drawn over a lobby that works.
TEST_F(SkinContent, TheLobbyErrorGoesWhenItIsCleared) {
  auto root = Build("menu.skn");
  Click(*root, kPageX, PageY(6));
  root->SetSettingString(54, "Disconnected from server");
  root->SetSettingBool(53, 1);
  Settle(*root);
  const std::vector<size_t> windows = ColouredTextWindowsOf(*root, 54);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(Shown(*root, windows[0])) << "the failure";
  root->SetSettingBool(53, 0);
  Settle(*root);
  EXPECT_FALSE(Shown(*root, windows[0])) << "after a join that worked";
  root->SetSettingBool(53, 1);
  Settle(*root);
  EXPECT_TRUE(Shown(*root, windows[0])) << "a new failure";
}

// The options live under the configuration keys the client and the other screens read.
TEST_F(SkinContent, OptionsAreKeptUnderTheirConfigurationKeys) {
  const FreshHome fresh;
  ASSERT_FALSE(fresh.ini.empty());
  const std::string& ini = fresh.ini;
  testing_support::WriteFile(ini, "DisplayFullScreen=1\r\nLogGameReplayData=0\r\nMusicVolume=0.25\r\n");
  Configuration store = Configuration::Read();
  auto root = Build("menu.skn", &store);
  const std::pair<int, const char*> keys[] = {
      {73, "MusicVolume"},         {75, "EffectsVolume"},        {77, "CinematicVolume"},
      {65, "CommunityChatServer"}, {66, "CommunityChatPort"},    {67, "CommunityChatChannel"},
  };
  for (auto [number, key] : keys) {
    Setting* s = root->SettingAt(static_cast<size_t>(number));
    ASSERT_TRUE(s && s->Name()) << number;
    EXPECT_EQ(*s->Name(), key);
  }
  EXPECT_FLOAT_EQ(root->SettingAt(73)->GetFloat(), 0.25f);
  std::string text;
  ASSERT_TRUE(sys::ReadWholeFile(ini, text));
  for (const char* key : {"WebServiceHost=", "CommunityChatServer=", "CommunityChatPort=", "CommunityChatChannel="})
    EXPECT_NE(text.find(key), std::string::npos) << key;

  // The options page: the two check boxes at x 332, y 330 and 358 (20 x 20).
  Click(*root, kPageX, PageY(7));
  Click(*root, 342, 340);
  Click(*root, 342, 368);
  ASSERT_TRUE(sys::ReadWholeFile(ini, text));
  EXPECT_NE(text.find("DisplayFullScreen=0"), std::string::npos) << text;
  EXPECT_NE(text.find("LogGameReplayData=1"), std::string::npos) << text;

  // A text typed into the input line goes to the game list service's key by its "Set" button
  // (x 802..942, y 391..415).
  root->SetHintText("games.example.test");
  Click(*root, 870, 403);
  ASSERT_TRUE(sys::ReadWholeFile(ini, text));
  EXPECT_NE(text.find("WebServiceHost=games.example.test"), std::string::npos) << text;
}

// The screen's size and brightness on the options page are kept under the keys the start-up
// reads: each size button (y 585..609 on this screen) writes its width and height, a press on
// the brightness track (x 462..702, y 616..632) writes the gamma from 0.5 to 2 along it, and a
// configuration read afresh, as at the next start, holds them. The knob shows the kept gamma.
TEST_F(SkinContent, TheScreenSizeAndBrightnessAreKeptForTheNextStart) {
  const FreshHome fresh;
  ASSERT_FALSE(fresh.ini.empty());
  testing_support::WriteFile(fresh.ini, "DisplayXResolution=1024\r\nDisplayYResolution=768\r\nGamma=1.0\r\n");
  Configuration store = Configuration::Read();
  auto root = Build("menu.skn", &store);
  Click(*root, kPageX, PageY(7));
  size_t knob = 0;
  for (size_t i = 1; i < root->WindowCount(); ++i) {
    const WindowRect r = root->GetWindowRect(i);
    if (r.y == 616.0f && r.width == 12.0f && r.height == 16.0f) knob = i;
  }
  ASSERT_NE(knob, 0u) << "the brightness knob";
  // Gamma 1.0 lies a third along the 240-unit track; the knob is centred on it.
  EXPECT_FLOAT_EQ(root->GetWindowRect(knob).x, 462.0f + 80.0f - 6.0f);

  const struct {
    int x;  // a point on the button
    int width, height;
  } sizes[] = {{900, 1920, 1080}, {500, 0, 0}, {700, 1280, 1024}, {600, 1024, 768}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.width);
    Click(*root, c.x, 597);
    const Configuration next = Configuration::Read();
    EXPECT_EQ(next.DisplayXResolution, c.width);
    EXPECT_EQ(next.DisplayYResolution, c.height);
  }
  const struct {
    int x;
    float gamma;
  } presses[] = {{462 + 180, 1.625f}, {462, 0.5f}, {462 + 80, 1.0f}, {702 - 1, 1.99375f}};
  for (const auto& c : presses) {
    SCOPED_TRACE(c.x);
    // A slider reads the mouse while the button is held: a run between press and release.
    root->UpdateMousePosition(c.x, 624);
    Settle(*root);
    root->OnLeftButtonDown(false);
    Settle(*root);
    root->OnLeftButtonUp();
    Settle(*root);
    EXPECT_NEAR(Configuration::Read().Gamma, c.gamma, 1e-5f);
    EXPECT_NEAR(root->GetWindowRect(knob).x, 462.0f + (c.gamma - 0.5f) / 1.5f * 240.0f - 6.0f, 1e-3f);
  }
  // The other pages leave the screen's rows out.
  Click(*root, kPageX, PageY(8));
  EXPECT_EQ(root->GetWindowRect(knob).width, 0.0f);
}

// The volume knobs stay on their tracks (x 552..852 on this screen, the knob 12 wide centred
// on the value) whatever the stored volume: one outside 0..1, as a hand-edited configuration
// gives, shows at the end it is played at.
// The chat port's "Set from line" (x 802..942, y 447..471) takes a whole number from 1 to
// 65535 and keeps it under its configuration key; anything else is refused in red above the
// line, the typed text stays in the line, and the port keeps the value it had.
TEST_F(SkinContent, TheChatPortTakesOnlyAPortNumber) {
  const FreshHome fresh;
  ASSERT_FALSE(fresh.ini.empty());
  testing_support::WriteFile(fresh.ini, "CommunityChatPort=6667\r\n");
  Configuration store = Configuration::Read();
  auto root = Build("menu.skn", &store);
  const std::vector<size_t> messages = ColouredTextWindowsOf(*root, 217);
  ASSERT_EQ(messages.size(), 1u);
  Click(*root, kPageX, PageY(7));
  const struct {
    const char* typed;
    int port;  // the port afterwards
    bool refused;
  } cases[] = {
      {"abc", 6667, true},  {"7000", 7000, false}, {"0", 7000, true},     {"65536", 7000, true},
      {"12ab", 7000, true}, {"-5", 7000, true},    {"", 7000, true},      {" 6697 ", 6697, false},
      {"1", 1, false},      {"99999999999", 1, true}, {"65535", 65535, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    root->SetHintText(c.typed);
    Click(*root, 870, 459);
    EXPECT_EQ(root->SettingAt(66)->GetInt(), c.port);
    EXPECT_EQ(!root->SettingAt(217)->GetString()->empty(), c.refused);
    // A refused port stays in the line to be mended; a taken one empties it.
    EXPECT_EQ(root->HintText(), c.refused ? std::string(c.typed) : std::string());
    EXPECT_TRUE(Shown(*root, messages[0])) << "the message's place on the options page";
    std::string text;
    ASSERT_TRUE(sys::ReadWholeFile(fresh.ini, text));
    EXPECT_NE(text.find("CommunityChatPort=" + std::to_string(c.port) + "\r"), std::string::npos) << text;
  }
  // The refusal is told on the options page only.
  root->SetHintText("abc");
  Click(*root, 870, 459);
  ASSERT_FALSE(root->SettingAt(217)->GetString()->empty());
  Click(*root, kPageX, PageY(8));
  EXPECT_TRUE(root->SettingAt(217)->GetString()->empty());
}

// Options changed, or a profile chosen, while configuration.ini cannot be written hold only
// until the program ends: the Options and Profiles pages say so beside their headings (and no
// other page does), until a save works again.
TEST_F(SkinContent, TheOptionsAndProfilesPagesSayWhenTheSettingsCannotBeSaved) {
  const testing_support::TempDir folder;
  const std::string gone = folder / "gone";
  const std::string ini = gone + "/configuration.ini";
  Configuration store;
  store.Load(ini);
  // The menu adds its missing keys at once: a first save, which fails.
  auto root = Build("menu.skn", &store);
  const std::vector<size_t> messages = ColouredTextWindowsOf(*root, SettingIndex::kSettingsNotSaved);
  ASSERT_EQ(messages.size(), 2u);
  const std::string* said = root->SettingAt(SettingIndex::kSettingsNotSaved)->GetString();
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(*said, "Settings could not be saved to " + ini + "; they hold until Vorlen ends");
  const auto shownOnes = [&] {
    size_t n = 0;
    for (size_t window : messages) n += Shown(*root, window) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(shownOnes(), 0u) << "the welcome page";
  for (const int row : {7, 1}) {  // Options, Profiles
    SCOPED_TRACE("button row " + std::to_string(row));
    Click(*root, kPageX, PageY(row));
    ASSERT_EQ(shownOnes(), 1u);
    // Beside the page's heading (x 332..), clear of its word and inside the page (x ..962).
    for (size_t window : messages) {
      if (!Shown(*root, window)) continue;
      const WindowRect at = root->GetWindowRect(window);
      EXPECT_GE(at.x, 332.0f + 110.0f);
      EXPECT_LE(at.x + at.width, 962.0f);
    }
  }
  Click(*root, kPageX, PageY(7));
  Click(*root, 342, 368);  // "Record replays": a change that cannot be kept
  EXPECT_FALSE(root->SettingAt(SettingIndex::kSettingsNotSaved)->GetString()->empty());
  Click(*root, kPageX, PageY(8));
  EXPECT_EQ(shownOnes(), 0u) << "the console page";

  std::filesystem::create_directory(gone);
  Click(*root, kPageX, PageY(7));
  Click(*root, 342, 368);
  EXPECT_TRUE(root->SettingAt(SettingIndex::kSettingsNotSaved)->GetString()->empty()) << "saved now";
  std::string text;
  ASSERT_TRUE(sys::ReadWholeFile(ini, text));
  EXPECT_NE(text.find("LogGameReplayData=0"), std::string::npos) << text;
}

TEST_F(SkinContent, TheVolumeKnobsStayOnTheirTracks) {
  auto root = Build("menu.skn");
  Click(*root, kPageX, PageY(7));
  struct Case {
    float volume;
    float knobX;
  };
  const Case cases[] = {{-0.5f, 546.0f}, {0.0f, 546.0f}, {0.25f, 621.0f}, {1.0f, 846.0f}, {1.5f, 846.0f}};
  const std::pair<uint16_t, float> sliders[] = {{73, 234.0f}, {75, 268.0f}, {77, 302.0f}};
  for (auto [setting, trackY] : sliders) {
    size_t track = 0, knob = 0;
    for (size_t i = 1; i < root->WindowCount(); ++i) {
      const WindowRect r = root->GetWindowRect(i);
      if (r.x == 552.0f && r.y == trackY && r.width == 300.0f && r.height == 16.0f) track = i;
    }
    ASSERT_NE(track, 0u) << setting;
    for (size_t i = 1; i < root->WindowCount(); ++i)
      if (root->Window(i).parent == track && root->GetWindowRect(i).width == 12.0f) knob = i;
    ASSERT_NE(knob, 0u) << setting;
    for (const Case& c : cases) {
      root->SetSettingFloat(setting, c.volume);
      Settle(*root);
      EXPECT_FLOAT_EQ(root->GetWindowRect(knob).x, c.knobX) << setting << " at " << c.volume;
      EXPECT_FLOAT_EQ(root->GetWindowRect(knob).y, trackY) << setting;
    }
  }
}

// The skins' clicks are interface sounds that follow the effects volume, not the cinematic
// one, even when no game sounds come before the skin's (the menu always; a game or the editor
// on a scenario without sounds): the click that a button plays is heard at the effects volume.
TEST_F(SkinContent, ButtonClicksFollowTheEffectsVolume) {
  sound::SoundSystem sounds;
  ASSERT_EQ(sounds.Init(), 0);
  constexpr float kEffects = 0.25f;
  sounds.SetEffectsVolume(kEffects);
  sounds.SetMusicVolume(0.5f);
  sounds.SetCinematicVolume(1.0f);
  struct Case {
    const char* skin;
    int x, y;  // a button that clicks (design units of a 1024 x 768 screen)
  };
  const Case cases[] = {
      {"menu.skn", kPageX, PageY(7)},  // the Options page button
      {"game.skn", 185, 20},           // the bar's "Slower" (150..220, 6..34)
      {"LevelEditor.skn", 154, 71},    // the terrain list's "Up" (136..172, 58..84)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skin);
    auto root = Build(c.skin);
    ::SkinFile skin;
    std::string error;
    ASSERT_TRUE(LoadSkinFile(kBuiltSkins + "/" + c.skin, skin, error)) << error;
    ASSERT_FALSE(skin.sounds.empty());
    // The skin's sounds as the live root stores them: from id 1 on, the lowest first id.
    const std::vector<uint8_t> tone = content::EncodeOggVorbis(content::MakeTone(22050, 2205, 660.0, {0.5}));
    for (size_t i = 0; i < skin.sounds.size(); ++i)
      ASSERT_TRUE(sounds.StoreSound(static_cast<int>(1 + i), sound::CreateSoundFromMemory(tone, sound::kMemoryOggVorbis, 1.0f)));
    root->sounds = &sounds;
    root->firstSkinSoundId = 1;
    Click(*root, c.x, c.y);
    std::vector<int> playing;
    for (size_t i = 0; i < skin.sounds.size(); ++i)
      if (sounds.VoiceOnChannel(sound::kInterfaceChannelBase + 1 + static_cast<int>(i)) >= 0)
        playing.push_back(sound::kInterfaceChannelBase + 1 + static_cast<int>(i));
    ASSERT_EQ(playing.size(), 1u) << "one click";
    EXPECT_NE(playing[0], sound::kInterfaceCinematicChannel);
    ALfloat gain = -1.0f;
    alGetSourcef(sounds.VoiceAt(sounds.VoiceOnChannel(playing[0])).source, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, kEffects);
    root->sounds = nullptr;
    for (size_t i = 0; i < skin.sounds.size(); ++i) sounds.StopChannel(sound::kInterfaceChannelBase + 1 + static_cast<int>(i));
  }
}

TEST_F(SkinContent, TheGameSkinsKeysFirstRunAndEndTexts) {
  // The request to resolve the command hot keys reaches the reactions after the first run only.
  std::vector<std::string> calls;
  auto root = std::make_unique<InterfaceRoot>(1024, 768, kBuiltSkins + "/game.skn", 0, 0, 1.0f);
  root->observer = [&calls](const std::string& call) { calls.push_back(call); };
  std::string error;
  ASSERT_TRUE(root->BuildFromSkinFile(nullptr, error)) << error;
  Settle(*root);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "reaction 32"), 1) << "the first run resolves the hot keys";
  calls.clear();
  root->SetSettingInt(32, 0);
  Settle(*root);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "reaction 32"), 0) << "only the first run";
  const auto& press = root->keyTables[InterfaceRoot::kPressTable];
  const auto& hold = root->keyTables[InterfaceRoot::kHoldTable];
  EXPECT_EQ(press[platform::ParseKeyName("f9")][0], 40);
  EXPECT_EQ(press[platform::ParseKeyName("esc")][0], 49);
  std::set<uint16_t> held;
  for (const auto& key : hold)
    for (uint16_t s : key) held.insert(s);
  for (uint16_t s : {88, 89, 90, 91, 92, 93, 96, 97, 98, 99}) EXPECT_TRUE(held.count(s)) << s;
  // Control groups: Ctrl holds the store flag (137), Shift the additive one (134).
  EXPECT_EQ(hold[platform::ParseKeyName("ctrl")][0], 137);
  EXPECT_EQ(hold[platform::ParseKeyName("shift")][0], 134);

  // The victory and defeat texts show only when their settings say so.
  auto textWindowOf = [&](const std::string& text) -> size_t {
    for (size_t i = 1; i < root->WindowCount(); ++i) {
      const uint32_t at = root->Window(i).definition;
      if (at == WindowRecord::kNone || root->Script()[at] != 19) continue;
      const std::string_view script(reinterpret_cast<const char*>(root->Script().data()), root->Script().size());
      if (script.substr(at + 4, text.size()) == text) return i;
    }
    return 0;
  };
  const size_t victory = textWindowOf("Victory"), defeat = textWindowOf("Defeat");
  ASSERT_NE(victory, 0u);
  ASSERT_NE(defeat, 0u);
  EXPECT_FALSE(Shown(*root, victory));
  EXPECT_FALSE(Shown(*root, defeat));
  // Under the victory text, the last level of a campaign says the campaign is won.
  const size_t campaignWon = TextWindowIndex(*root, "The campaign is won: every level of it stays open.");
  ASSERT_NE(campaignWon, 0u);
  root->SetSettingBool(57, 1);
  Settle(*root);
  EXPECT_TRUE(Shown(*root, victory));
  EXPECT_FALSE(Shown(*root, defeat));
  EXPECT_FALSE(Shown(*root, campaignWon)) << "a level before a campaign's last";
  root->SetSettingBool(SettingIndex::kCampaignWon, 1);
  Settle(*root);
  EXPECT_TRUE(Shown(*root, campaignWon)) << "a campaign's last level";
  const WindowRect text = root->GetWindowRect(victory), below = root->GetWindowRect(campaignWon);
  EXPECT_GE(below.y, text.y + 36.0f) << "below the victory line";
  root->SetSettingBool(SettingIndex::kCampaignWon, 0);
  // A win the profile could not keep says why, in red, under Continue (y 340..372).
  const std::vector<size_t> progress = ColouredTextWindowsOf(*root, SettingIndex::kCampaignProgressError);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_FALSE(Shown(*root, progress[0])) << "nothing to say";
  root->SetSettingString(SettingIndex::kCampaignProgressError, "This win could not be kept.");
  Settle(*root);
  ASSERT_TRUE(Shown(*root, progress[0]));
  EXPECT_GE(root->GetWindowRect(progress[0]).y, 372.0f) << "below Continue";
  root->SetSettingString(SettingIndex::kCampaignProgressError, "");
  Settle(*root);
  EXPECT_FALSE(Shown(*root, progress[0]));
  root->SetSettingBool(57, 0);
  root->SetSettingBool(56, 1);
  Settle(*root);
  EXPECT_FALSE(Shown(*root, victory));
  EXPECT_TRUE(Shown(*root, defeat));
  EXPECT_FALSE(Shown(*root, campaignWon));
}

// Under the end texts, one button each (x 442..582, y 340..372 on this screen): after a win
// "Continue" asks for the next level (58), after a defeat "Try again" for the same one (59).
// Outside a campaign the reactions lead to the main menu and to the scenario once more.
TEST_F(SkinContent, TheGameSkinsEndButtonsLeadOnOrPlayTheLevelAgain) {
  std::vector<std::string> calls;
  auto root = Build("game.skn");
  root->observer = [&calls](const std::string& call) { calls.push_back(call); };
  PendingRequest = RequestCode::kNone;
  Click(*root, 512, 356);
  EXPECT_EQ(PendingRequest, RequestCode::kNone) << "no button while the game goes on";
  struct Case {
    uint16_t end;      // the setting that ends the game
    int reaction;      // the reaction the button asks for
    int32_t request;   // what it leads to outside a campaign
  };
  // A player who resigned (52) gave the game up: it is offered the level again, as after a defeat.
  for (const Case& c : {Case{57, 58, RequestCode::kMainMenu}, Case{52, 59, RequestCode::kScenario},
                        Case{56, 59, RequestCode::kScenario}}) {
    SCOPED_TRACE(c.end);
    root->SetSettingBool(c.end, 1);
    Settle(*root);
    calls.clear();
    Click(*root, 300, 356);
    EXPECT_EQ(PendingRequest, RequestCode::kNone) << "beside the button";
    Click(*root, 512, 356);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "reaction " + std::to_string(c.reaction)), 1);
    EXPECT_EQ(PendingRequest, c.request);
    PendingRequest = RequestCode::kNone;
    root->SetSettingBool(c.end, 0);
    Settle(*root);
  }
}

// A network game runs on its host's engine: a defeated host who played it again would stop
// it under the players still in it, and a defeated joiner would start a second engine on the
// host's port. A watched replay's defeat is the recorded player's: playing the file again
// would only start the replay over. Neither defeat offers "Try again"; Menu and Escape still
// lead back.
TEST_F(SkinContent, TheGameSkinsDefeatInANetworkGameOrAReplayOffersNoTryAgain) {
  std::vector<std::string> calls;
  auto root = Build("game.skn");
  root->observer = [&calls](const std::string& call) { calls.push_back(call); };
  const size_t label = TextWindowIndex(*root, "Try again");
  ASSERT_NE(label, 0u);
  constexpr uint16_t kNetworkGame = 206, kReplayShown = 207, kDefeat = 56, kResigned = 52;
  struct Case {
    bool network;
    bool replay;
    bool offered;
  };
  for (const uint16_t end : {kDefeat, kResigned}) {
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true}}) {
      SCOPED_TRACE(std::string(c.network ? "network game" : "alone") + (c.replay ? ", replay" : "") + ", " +
                   std::to_string(end));
      PendingRequest = RequestCode::kNone;
      root->SetSettingBool(kNetworkGame, c.network ? 1 : 0);
      root->SetSettingBool(kReplayShown, c.replay ? 1 : 0);
      root->SetSettingBool(end, 1);
      Settle(*root);
      EXPECT_EQ(Shown(*root, label), c.offered);
      calls.clear();
      Click(*root, 512, 356);
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "reaction 59"), c.offered ? 1 : 0);
      EXPECT_EQ(PendingRequest, c.offered ? RequestCode::kScenario : RequestCode::kNone);
      root->SetSettingBool(end, 0);
      Settle(*root);
    }
  }
  PendingRequest = RequestCode::kNone;
}

// A player who resigned reads that it resigned, over the game view where the other end texts
// stand: never "Victory!" (the engine's answer to a resignation, message 25, sets 52).
TEST_F(SkinContent, TheGameSkinsResignationReadsAsOneAndNotAsAVictory) {
  auto root = Build("game.skn");
  const size_t resigned = TextWindowIndex(*root, "You resigned. Menu or Escape leads back.");
  const size_t victory = TextWindowIndex(*root, "Victory! Menu or Escape leads back.");
  const size_t defeat = TextWindowIndex(*root, "Defeat. Menu or Escape leads back.");
  ASSERT_NE(resigned, 0u);
  ASSERT_NE(victory, 0u);
  ASSERT_NE(defeat, 0u);
  EXPECT_FALSE(Shown(*root, resigned));
  root->SetSettingBool(52, 1);
  Settle(*root);
  EXPECT_TRUE(Shown(*root, resigned));
  EXPECT_FALSE(Shown(*root, victory));
  EXPECT_FALSE(Shown(*root, defeat));
  const size_t next = TextWindowIndex(*root, "Continue");
  ASSERT_NE(next, 0u);
  EXPECT_FALSE(Shown(*root, next)) << "no next level for a game given up";
  // The engine removes no player who resigned; should both come, the defeat alone is told.
  root->SetSettingBool(56, 1);
  Settle(*root);
  EXPECT_FALSE(Shown(*root, resigned));
  EXPECT_TRUE(Shown(*root, defeat));
}

// Under the bar: the view's own speeds at the left (Stop, 1/2, 1x, 2x) and Resign under Quit.
// On every screen shape, 5:4 (the narrowest, 960 units) included, they lie on the screen, clear
// of each other, of the bar's buttons, of the time line with its labels and clock times and of
// the chrono energy gauge.
TEST_F(SkinContent, TheGameSkinsViewSpeedsAndResignStandClearUnderTheBar) {
  // The clock times are drawn below the time line in the small font, with a little room; the
  // marks' labels ("present", "+30 sec") above it, centred on their marks, so that "present"
  // runs over the time line's left end at the start of a game.
  constexpr float kClockLabels = 20.0f, kMarkLabels = 16.0f, kHalfPresentLabel = 30.0f;
  const auto apart = [](const WindowRect& a, const WindowRect& b) {
    return a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
  };
  const std::pair<int32_t, int32_t> screens[] = {{1280, 1024}, {1024, 768}, {1920, 1080}};
  for (const auto& [width, height] : screens) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    auto root = BuildOn("game.skn", width, height);
    root->inGame = true;
    root->settingsChanged = true;
    Settle(*root);
    std::vector<WindowRect> controls;
    for (const char* label : {"Stop", "1/2", "1x", "2x", "Resign"}) {
      const size_t i = TextWindowIndex(*root, label);
      ASSERT_NE(i, 0u) << label;
      ASSERT_TRUE(Shown(*root, i)) << label;
      controls.push_back(root->GetWindowRect(i));
    }
    std::vector<WindowRect> others;
    for (const char* label : {"Speed", "Slower", "Normal", "Faster", "Pause", "To present", "Save", "Menu", "Quit"}) {
      const size_t i = TextWindowIndex(*root, label);
      ASSERT_NE(i, 0u) << label;
      others.push_back(root->GetWindowRect(i));
    }
    for (uint32_t id : {16u, 20u}) {
      const size_t i = BuiltInWindowIndex(*root, id);
      ASSERT_NE(i, 0u) << id;
      WindowRect r = root->GetWindowRect(i);
      if (id == 16) {
        r.x -= kHalfPresentLabel;
        r.width += 2 * kHalfPresentLabel;
        r.y -= kMarkLabels;
        r.height += kMarkLabels + kClockLabels;
      }
      others.push_back(r);
    }
    for (size_t a = 0; a < controls.size(); ++a) {
      const WindowRect& r = controls[a];
      EXPECT_GE(r.x, 0.0f) << a;
      EXPECT_LE(r.x + r.width, static_cast<float>(root->DesignWidth())) << a;
      for (size_t b = a + 1; b < controls.size(); ++b) EXPECT_TRUE(apart(r, controls[b])) << a << " " << b;
      for (size_t b = 0; b < others.size(); ++b)
        EXPECT_TRUE(apart(r, others[b])) << "control " << a << " at " << r.x << "," << r.y << " over window " << b
                                         << " at " << others[b].x << "," << others[b].y;
    }
  }
}

// Resign asks first: a press shows the question in the leave question's place and lights the
// button, the mouse leaving the button takes the question back, and a second press while it
// stands gives the game up (the question goes). Once the game is over for the player (resigned,
// beaten or won) or in a watched replay, Resign is not offered; the host's leave question takes
// the place of the resign question.
TEST_F(SkinContent, TheGameSkinsResignAsksFirstAndGoesWithTheGame) {
  auto root = Build("game.skn");
  root->inGame = true;
  constexpr uint16_t kAsked = 609;
  const size_t label = TextWindowIndex(*root, "Resign");
  ASSERT_NE(label, 0u);
  // The button: 110 x 24, 124 left of the right edge, 43 down.
  const int x = 1024 - 124 + 55, y = 55;
  const auto question = [&] {
    for (size_t i = 1; i < root->WindowCount(); ++i) {
      const WindowRect r = root->GetWindowRect(i);
      if (r.x == 1024 - 330.0f && r.y == 160.0f && r.width == 320.0f && r.height == 44.0f) return true;
    }
    return false;
  };
  ASSERT_TRUE(Shown(*root, label));
  EXPECT_FALSE(question());
  Click(*root, x, y);
  EXPECT_TRUE(root->SettingBool(kAsked));
  EXPECT_TRUE(question());
  root->UpdateMousePosition(x - 200, y + 300);
  Settle(*root);
  EXPECT_FALSE(root->SettingBool(kAsked)) << "the mouse left the button";
  EXPECT_FALSE(question());
  Click(*root, x, y);
  ASSERT_TRUE(root->SettingBool(kAsked));
  Click(*root, x, y);
  EXPECT_FALSE(root->SettingBool(kAsked)) << "the second press gives the game up";
  EXPECT_FALSE(question());
  // The leave question, when it comes, stands alone in the place.
  Click(*root, x, y);
  ASSERT_TRUE(root->SettingBool(kAsked));
  root->SetSettingString(SettingIndex::kLeaveQuestion, BuiltInReactions::kLeaveQuestionText);
  Settle(*root);
  EXPECT_FALSE(root->SettingBool(kAsked));
  root->SetSettingString(SettingIndex::kLeaveQuestion, "");
  Settle(*root);
  for (uint16_t over : {52, 56, 57, 207}) {
    SCOPED_TRACE(over);
    Click(*root, x, y);
    ASSERT_TRUE(root->SettingBool(kAsked));
    root->SetSettingBool(over, 1);
    Settle(*root);
    EXPECT_FALSE(Shown(*root, label));
    EXPECT_FALSE(root->SettingBool(kAsked));
    EXPECT_FALSE(question());
    Click(*root, x, y);
    EXPECT_FALSE(root->SettingBool(kAsked)) << "nothing to press";
    root->SetSettingBool(over, 0);
    Settle(*root);
    EXPECT_TRUE(Shown(*root, label));
  }
}

// Reconnect stands under the engine's error only for a joiner whose link broke: after the
// host has left the game is over, and the host's own engine is gone with its link.
TEST_F(SkinContent, TheGameSkinsReconnectIsOfferedOnlyToAJoinerWhoseLinkBroke) {
  std::vector<std::string> calls;
  auto root = Build("game.skn");
  root->observer = [&calls](const std::string& call) { calls.push_back(call); };
  // A game the reaction answers for (without a session it joins nothing).
  const std::unique_ptr<ClientGame> game = ClientGame::CreateEmptyLevel();
  root->reactionLinks.game = game.get();
  const size_t label = TextWindowIndex(*root, "Reconnect");
  ASSERT_NE(label, 0u);
  constexpr uint16_t kEngineErrorShown = 53, kEngineErrorText = 54, kNetworkGame = 206, kOwnEngine = 220,
                     kHostLeft = 221;
  struct Case {
    const char* what;
    bool ownEngine;
    bool hostLeft;
    const char* error;
    bool offered;
  };
  const Case cases[] = {
      {"joiner, link lost", false, false, "Connection lost", true},
      {"joiner, the host has left", false, true, kHostLeftText, false},
      {"host, its own engine died", true, false, "Connection lost", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root->SetSettingBool(kNetworkGame, 1);
    root->SetSettingBool(kOwnEngine, c.ownEngine ? 1 : 0);
    root->SetSettingBool(kHostLeft, c.hostLeft ? 1 : 0);
    root->SetSettingString(kEngineErrorText, c.error);
    root->SetSettingBool(kEngineErrorShown, 1);
    Settle(*root);
    EXPECT_EQ(Shown(*root, label), c.offered);
    calls.clear();
    Click(*root, 512, 428);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "reaction 55"), c.offered ? 1 : 0);
    root->SetSettingBool(kEngineErrorShown, 0);
    Settle(*root);
  }
}

// The engine's error (the host's leaving, a lost link) shown after the game has ended lies
// clear of the end text and of its button: a joiner whose host left after the win read that
// across Continue. Before the end it keeps its place under the middle of the view.
TEST_F(SkinContent, TheGameSkinsEngineErrorLiesClearOfTheEndTextAndItsButton) {
  auto root = Build("game.skn");
  constexpr uint16_t kEngineErrorShown = 53, kEngineErrorText = 54, kNetworkGame = 206, kHostLeft = 221;
  const auto overlaps = [](const WindowRect& a, const WindowRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
  };
  // The button around a label: the label lies in the button's face.
  const auto buttonOf = [&](const char* label) {
    const size_t text = TextWindowIndex(*root, label);
    EXPECT_NE(text, 0u) << label;
    return text == 0 ? size_t{0} : size_t{root->Window(root->Window(text).parent).parent};
  };
  const size_t continueButton = buttonOf("Continue"), tryAgainButton = buttonOf("Try again");
  const size_t victory = TextWindowIndex(*root, "Victory! Menu or Escape leads back.");
  const size_t defeat = TextWindowIndex(*root, "Defeat. Menu or Escape leads back.");
  const size_t resigned = TextWindowIndex(*root, "You resigned. Menu or Escape leads back.");
  ASSERT_NE(victory, 0u);
  ASSERT_NE(defeat, 0u);
  ASSERT_NE(resigned, 0u);
  struct Case {
    const char* what;
    uint16_t end;  // 0: the game goes on
    bool network;
    size_t endText, button;
  };
  const Case cases[] = {
      {"a joiner's win, then the host leaves", 57, true, victory, continueButton},
      {"a win alone, then the engine dies", 57, false, victory, continueButton},
      {"a resignation alone, then the engine dies", 52, false, resigned, tryAgainButton},
      {"a defeat alone, then the engine dies", 56, false, defeat, tryAgainButton},
      {"a joiner's defeat, then the host leaves", 56, true, defeat, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root->SetSettingBool(kNetworkGame, c.network ? 1 : 0);
    root->SetSettingBool(kHostLeft, c.network ? 1 : 0);
    root->SetSettingBool(c.end, 1);
    Settle(*root);
    std::vector<bool> before(root->WindowCount());
    for (size_t i = 1; i < root->WindowCount(); ++i) before[i] = Shown(*root, i);
    root->SetSettingString(kEngineErrorText, kHostLeftText);
    root->SetSettingBool(kEngineErrorShown, 1);
    Settle(*root);
    std::vector<size_t> appeared;
    for (size_t i = 1; i < root->WindowCount(); ++i)
      if (Shown(*root, i) && !before[i]) appeared.push_back(i);
    ASSERT_FALSE(appeared.empty()) << "the error shows";
    ASSERT_TRUE(Shown(*root, c.endText));
    if (c.button != 0) {
      ASSERT_TRUE(Shown(*root, c.button));
    }
    for (size_t i : appeared) {
      EXPECT_FALSE(overlaps(root->GetWindowRect(i), root->GetWindowRect(c.endText))) << "window " << i;
      if (c.button != 0) {
        EXPECT_FALSE(overlaps(root->GetWindowRect(i), root->GetWindowRect(c.button))) << "window " << i;
      }
    }
    root->SetSettingBool(kEngineErrorShown, 0);
    root->SetSettingBool(c.end, 0);
    Settle(*root);
  }
  // While the game goes on the error stands where it always did, under the middle.
  root->SetSettingBool(kNetworkGame, 0);
  root->SetSettingBool(kHostLeft, 0);
  Settle(*root);
  std::vector<bool> before(root->WindowCount());
  for (size_t i = 1; i < root->WindowCount(); ++i) before[i] = Shown(*root, i);
  root->SetSettingBool(kEngineErrorShown, 1);
  Settle(*root);
  size_t shownAt = 0;
  for (size_t i = 1; i < root->WindowCount(); ++i)
    if (Shown(*root, i) && !before[i] && root->GetWindowRect(i).width == 600.0f) shownAt = i;
  ASSERT_NE(shownAt, 0u);
  EXPECT_FLOAT_EQ(root->GetWindowRect(shownAt).y, 340.0f);
  root->SetSettingBool(kEngineErrorShown, 0);
  Settle(*root);
}

// With a unit selected, unit messages on show, the console open with lines and the save line
// open, the console's windows and the save line lie clear of the unit messages and details:
// their texts would otherwise be drawn over each other.
TEST_F(SkinContent, TheGameSkinsConsoleLiesClearOfTheUnitWindows) {
  auto root = Build("game.skn");
  constexpr uint16_t kOneUnitSelected = 264, kMessagesShown = 153, kConsoleText = 149, kConsoleOpen = 690,
                     kSaveOpen = 680;
  for (uint16_t n : {kOneUnitSelected, kMessagesShown, kConsoleText, kConsoleOpen, kSaveOpen})
    root->SetSettingBool(n, 1);
  root->settingsChanged = true;
  Settle(*root);
  const size_t saveLabel = TextWindowIndex(*root, "Save as:");
  ASSERT_NE(saveLabel, 0u);
  const std::vector<size_t> console = {BuiltInWindowIndex(*root, 33), BuiltInWindowIndex(*root, 32), saveLabel};
  const std::vector<size_t> units = {BuiltInWindowIndex(*root, 5), BuiltInWindowIndex(*root, 34)};
  for (size_t c : console) {
    ASSERT_NE(c, 0u);
    ASSERT_TRUE(Shown(*root, c)) << c;
    const WindowRect a = root->GetWindowRect(c);
    for (size_t u : units) {
      ASSERT_NE(u, 0u);
      ASSERT_TRUE(Shown(*root, u)) << u;
      const WindowRect b = root->GetWindowRect(u);
      const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
      EXPECT_TRUE(apart) << "window " << c << " at " << a.x << "," << a.y << " " << a.width << "x" << a.height
                         << " lies over window " << u << " at " << b.x << "," << b.y << " " << b.width << "x"
                         << b.height;
    }
  }
}

// The allies panel lists a row per other player, then the timeouts left and the timeout
// taken: in a game of four, during another player's timeout, all of it stands clear of the
// resources and the chrono energy gauge above it (it used to run down over the gauge, which
// hid "Timeouts Left").
TEST_F(SkinContent, TheGameSkinsAlliesOfAFourPlayerGameStandClearOfTheEnergyGauge) {
  auto root = Build("game.skn");
  LocalPlayerState player(4, 0, 0);
  player.displayNames = {"Anna", "Bert", "Cleo", "Dana"};
  ByteWriter block;
  block.U8(0).F64(100.0).U32(500);
  for (int p = 0; p < 4; ++p) block.U32(400);
  for (int b = 0; b < 8; ++b) block.U32(0xFFFFFFFFu);
  block.U8(0).U8(0);  // an empty activity history
  block.U16(0).U16(0).U16(3).U8(2).U32(90000).F32(0.0f);
  bool paused = false;
  ASSERT_TRUE(player.ApplyPlayerUpdate(block.Take(), 1.0, paused));
  ASSERT_EQ(player.Block().timeoutsLeft, 3);
  ASSERT_EQ(player.Block().pausingPlayer, 2);
  root->localPlayer = &player;
  root->inGame = true;
  root->settingsChanged = true;
  Settle(*root);
  const size_t alliesWindow = BuiltInWindowIndex(*root, 19);
  ASSERT_NE(alliesWindow, 0u);
  ASSERT_TRUE(Shown(*root, alliesWindow));
  const WindowRect a = root->GetWindowRect(alliesWindow);
  panels::UI_Allies allies(*root);
  allies.fixedLineHeight = 16.0f;  // the skin's body font
  panels::PanelDrawList list;
  allies.BuildDrawList(a.x, a.y, a.width, a.height, list);
  ASSERT_EQ(list.texts.size(), 5u) << "three players, the timeouts left and the timeout taken";
  float bottom = a.y;
  for (const panels::PanelQuad& q : list.quads) bottom = std::max({bottom, q.y0, q.y1});
  // A text's baseline is its foot.
  for (const auto& t : list.texts) bottom = std::max(bottom, t.y);
  for (uint8_t id : {18, 20}) {
    const size_t w = BuiltInWindowIndex(*root, id);
    ASSERT_NE(w, 0u);
    const WindowRect b = root->GetWindowRect(w);
    const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || bottom <= b.y || b.y + b.height <= a.y;
    EXPECT_TRUE(apart) << "the allies panel's lines (" << a.y << " to " << bottom << ") run over built-in " << int{id}
                       << " at " << b.y << " to " << b.y + b.height;
  }
  root->localPlayer = nullptr;
}

// F11's frame rate and memory lines stand clear of the time line and of the clock times under
// it on every screen shape, 5:4 (the narrowest, 960 units) included: there they ran over the
// bar's right end.
TEST_F(SkinContent, TheGameSkinsGeneralInfoStandsClearOfTheTimeLine) {
  constexpr uint16_t kInfoShown = 693;
  // The clock times are drawn below the bar in the small font (13 units), with a little room.
  constexpr float kClockLabels = 20.0f;
  const std::pair<int32_t, int32_t> screens[] = {{1280, 1024}, {1024, 768}, {1920, 1080}};
  for (const auto& [width, height] : screens) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    auto root = BuildOn("game.skn", width, height);
    root->inGame = true;
    root->SetSettingBool(kInfoShown, 1);
    root->settingsChanged = true;
    Settle(*root);
    const size_t info = BuiltInWindowIndex(*root, 17), timeline = BuiltInWindowIndex(*root, 16);
    ASSERT_NE(info, 0u);
    ASSERT_NE(timeline, 0u);
    ASSERT_TRUE(Shown(*root, info));
    ASSERT_TRUE(Shown(*root, timeline));
    const WindowRect a = root->GetWindowRect(info);
    WindowRect b = root->GetWindowRect(timeline);
    b.height += kClockLabels;
    const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
    EXPECT_TRUE(apart) << "the general information at " << a.x << "," << a.y << " " << a.width << "x" << a.height
                       << " lies over the time line and its clock times at " << b.x << "," << b.y << " " << b.width
                       << "x" << b.height;
    EXPECT_LE(a.x + a.width, static_cast<float>(root->DesignWidth())) << "on the screen";
  }
}

// The quick cross draws its four buttons as squares a third of its width on a side and takes
// the mouse over thirds of its width and height: on a window that is not square only part of a
// button answered the mouse (the top third of the big Stop), and the lower buttons ran over the
// order details. Its window is square and stands clear of the other order windows.
TEST_F(SkinContent, TheGameSkinsQuickCrossIsSquareAndClearOfTheOrderWindows) {
  auto root = Build("game.skn");
  root->inGame = true;
  root->settingsChanged = true;
  Settle(*root);
  const size_t quick = BuiltInWindowIndex(*root, 9);
  ASSERT_NE(quick, 0u);
  const WindowRect q = root->GetWindowRect(quick);
  ASSERT_GT(q.width, 0.0f);
  EXPECT_FLOAT_EQ(q.width, q.height);
  for (uint8_t id : {10, 11, 12}) {
    const size_t w = BuiltInWindowIndex(*root, id);
    ASSERT_NE(w, 0u);
    const WindowRect b = root->GetWindowRect(w);
    const bool apart = q.x + q.width <= b.x || b.x + b.width <= q.x || q.y + q.height <= b.y || b.y + b.height <= q.y;
    EXPECT_TRUE(apart) << "the quick cross (" << q.x << ", " << q.y << ", " << q.width << " x " << q.height
                       << ") runs over built-in " << int{id} << " at (" << b.x << ", " << b.y << ")";
  }
}

// A box around an army selects far more units than the list's two rows of six show: Down and
// Up beside the list page through them (there used to be no way to reach the thirteenth unit),
// stand clear of the list and the order windows, and show only while two or more are selected.
TEST_F(SkinContent, TheGameSkinsSelectedUnitsPageUpAndDown) {
  auto root = std::make_unique<InterfaceRoot>(1024, 768, kBuiltSkins + "/game.skn", 0, 0, 1.0f);
  root->inGame = true;
  std::string error;
  ASSERT_TRUE(root->BuildFromSkinFile(nullptr, error)) << error;
  panels::BuildUnitPanels(*root);
  LocalPlayerState player(2, 0);
  root->localPlayer = &player;
  Settle(*root);
  auto* list = dynamic_cast<panels::UI_SelectedUnits*>(root->GetBuiltInWindow(7));
  ASSERT_NE(list, nullptr);
  const size_t listWindow = BuiltInWindowIndex(*root, 7);
  const size_t up = TextWindowIndex(*root, "Up"), down = TextWindowIndex(*root, "Down");
  ASSERT_NE(up, 0u);
  ASSERT_NE(down, 0u);
  EXPECT_FALSE(Shown(*root, up)) << "nothing selected";
  EXPECT_FALSE(Shown(*root, down)) << "nothing selected";
  // A frame's drawing of the two unit lists, in the skin's window order: each lays itself out
  // and sets the lists' shared scroll settings, which the script reads at its next run.
  panels::PanelDrawList quads;
  const auto drawLists = [&] {
    std::vector<std::pair<size_t, panels::UI_UnitList*>> lists;
    for (uint8_t id : {7, 8})
      lists.emplace_back(BuiltInWindowIndex(*root, id), dynamic_cast<panels::UI_UnitList*>(root->GetBuiltInWindow(id)));
    std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [window, unitList] : lists) {
      ASSERT_NE(unitList, nullptr);
      const WindowRect r = root->GetWindowRect(window);
      if (r.width > 0 && r.height > 0) unitList->BuildDrawList(r.x, r.y, r.width, r.height, quads);
    }
    root->settingsChanged = true;
    Settle(*root);
  };
  constexpr uint16_t kUnitsSelected = 266;

  // Up to two rows of six all show at once: nothing to page.
  for (uint16_t id = 1; id <= 12; ++id) {
    player.AddToSelection(id);
    root->SetSettingBool(kUnitsSelected, id >= 2 ? 1 : 0);
    drawLists();
    EXPECT_FALSE(Shown(*root, up)) << id << " selected";
    EXPECT_FALSE(Shown(*root, down)) << id << " selected";
  }

  constexpr int32_t kSelected = 40;  // seven rows of six
  for (uint16_t id = 13; id <= kSelected; ++id) player.AddToSelection(id);
  drawLists();
  ASSERT_TRUE(Shown(*root, up));
  ASSERT_TRUE(Shown(*root, down));
  // The list lays itself out as it draws: its rows and the rows in view.
  const WindowRect l = root->GetWindowRect(listWindow);
  list->BuildDrawList(l.x, l.y, l.width, l.height, quads);
  ASSERT_EQ(list->rowCount, 7);
  ASSERT_EQ(list->visibleRows, 2);
  for (size_t b : {up, down}) {
    const WindowRect r = root->GetWindowRect(b);
    for (uint8_t id : {7, 9, 10, 11, 12}) {
      const WindowRect o = root->GetWindowRect(BuiltInWindowIndex(*root, id));
      const bool apart = r.x + r.width <= o.x || o.x + o.width <= r.x || r.y + r.height <= o.y || o.y + o.height <= r.y;
      EXPECT_TRUE(apart) << "button " << b << " at (" << r.x << ", " << r.y << ") runs over built-in " << int{id};
    }
  }
  const auto press = [&](size_t b) {
    const WindowRect r = root->GetWindowRect(b);
    Click(*root, static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
    drawLists();
  };
  struct Step {
    bool down;
    int32_t firstRow;
  };
  // A page down stops where the last row comes into view (row 5 of 0..6).
  for (const Step s : {Step{true, 2}, Step{true, 4}, Step{true, 5}, Step{true, 5}, Step{false, 3}, Step{false, 1},
                       Step{false, 0}, Step{false, 0}}) {
    press(s.down ? down : up);
    EXPECT_EQ(list->firstRow, s.firstRow) << (s.down ? "Down" : "Up");
  }
  // The last page shows the last units: unit 40 is in view.
  press(down);
  press(down);
  press(down);
  const int32_t lastInView = (list->firstRow + list->visibleRows) * list->columns;
  EXPECT_GE(lastInView, kSelected);
}

// The hint line at the panel's foot shows the root's hint text, which holds the console's
// typed line while the console is open: the line then shows only in the console's input line.
TEST_F(SkinContent, TheGameSkinsHintLineGivesWayWhileTheConsoleIsOpen) {
  auto root = Build("game.skn");
  constexpr uint16_t kConsoleOpen = 690, kHintShown = 640;
  size_t line = 0;
  for (size_t i = 1; i < root->WindowCount(); ++i) {
    const uint32_t at = root->Window(i).definition;
    // The setting-text statement (opcode 24: a font byte, then the setting number).
    if (at != WindowRecord::kNone && size_t{at} + 4 <= root->Script().size() && root->Script()[at] == 24 &&
        (root->Script()[at + 2] | root->Script()[at + 3] << 8) == kHintShown)
      line = i;
  }
  ASSERT_NE(line, 0u) << "the game skin shows setting 640 in a window";
  EXPECT_TRUE(Shown(*root, line)) << "closed console: the hint line shows";
  root->SetSettingBool(kConsoleOpen, 1);
  for (char c : std::string("a line typed for the others")) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
  root->settingsChanged = true;
  Settle(*root);
  EXPECT_FALSE(Shown(*root, line)) << "open console: the typed line is not shown a second time";
  EXPECT_TRUE(Shown(*root, BuiltInWindowIndex(*root, 32)));
  root->SetSettingBool(kConsoleOpen, 0);
  root->settingsChanged = true;
  Settle(*root);
  EXPECT_TRUE(Shown(*root, line));
}

// The hint line names what the mouse is over (the bar's buttons, the map, the energy gauge)
// and empties when the mouse goes on to the game view; a hint never replaces the console's
// typed line, which shares the root's hint text.
TEST_F(SkinContent, TheGameSkinsHoverHintsFollowTheMouseAndSpareTheTypedLine) {
  auto root = Build("game.skn");
  constexpr uint16_t kConsoleOpen = 690, kHintShown = 640;
  const auto hintLine = [&root]() -> std::string {
    const std::string* text = root->SettingAt(kHintShown)->GetString();
    return text ? *text : std::string();
  };
  const auto hover = [&](int x, int y) {
    root->UpdateMousePosition(x, y);
    Settle(*root);
  };
  // Places on this 1024 x 768 screen: the bar's buttons along y 6..34, the map at the
  // panel's bottom left, the energy gauge under the time line.
  struct Place {
    int x, y;
    const char* hint;
  };
  for (const Place& p : {Place{100, 20, "Game speed"}, Place{185, 20, "Halve the game speed"},
                         Place{259, 20, "Game speed back to 1"}, Place{333, 20, "Double the game speed"},
                         Place{529, 20, "Back to the present (F9)"}, Place{728, 20, "Save the game"},
                         Place{839, 20, "Main menu (Esc, F10)"}, Place{955, 20, "Quit Vorlen (F12)"},
                         Place{100, 768 - 100, "Map: click to look there"}, Place{100, 84, "Chrono energy"},
                         Place{512, 400, ""}, Place{100, 20, "Game speed"}, Place{600, 300, ""}}) {
    hover(p.x, p.y);
    EXPECT_EQ(hintLine(), p.hint) << "at (" << p.x << ", " << p.y << ")";
  }
  // Pause and Resume share their place on the bar, each shown in its state.
  constexpr uint16_t kPaused = 45;
  for (const bool paused : {false, true, false}) {
    root->SetSettingBool(kPaused, paused ? 1 : 0);
    Settle(*root);
    hover(425, 21);
    EXPECT_EQ(hintLine(), paused ? "Resume the game" : "Pause the game");
    hover(425, 20);
  }

  root->SetSettingBool(kConsoleOpen, 1);
  for (char c : std::string("meet at the ford")) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
  root->settingsChanged = true;
  Settle(*root);
  for (const Place& p : {Place{100, 20, ""}, Place{955, 20, ""}, Place{100, 768 - 100, ""}, Place{512, 400, ""}}) {
    hover(p.x, p.y);
    EXPECT_EQ(root->ConsoleInputLine(), "meet at the ford") << "hovered at (" << p.x << ", " << p.y << ")";
  }
}

// Save opens the name line empty, even over a chat line typed and not sent; pressed again
// while the line is open it keeps the name typed there.
TEST_F(SkinContent, TheGameSkinsSaveOpensAnEmptyNameLine) {
  auto root = Build("game.skn");
  constexpr uint16_t kConsoleOpen = 690, kSaveOpen = 680;
  // Save: anchored to the right edge, x 678..778, y 6..34 on this screen.
  constexpr int kSaveX = 1024 - 346 + 50, kSaveY = 20;
  const auto type = [&root](const std::string& text) {
    for (char c : text) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
    root->settingsChanged = true;
  };
  root->SetSettingBool(kConsoleOpen, 1);
  type("see you at the ridge");
  Settle(*root);
  ASSERT_EQ(root->ConsoleInputLine(), "see you at the ridge");
  Click(*root, kSaveX, kSaveY);
  EXPECT_TRUE(root->SettingBool(kSaveOpen));
  EXPECT_TRUE(root->SettingBool(kConsoleOpen));
  EXPECT_EQ(root->ConsoleInputLine(), "") << "the chat line is no save name";
  type("ridge");
  Settle(*root);
  Click(*root, kSaveX, kSaveY);
  EXPECT_TRUE(root->SettingBool(kSaveOpen));
  EXPECT_EQ(root->ConsoleInputLine(), "ridge") << "a second press keeps the typed name";
}

// The Online page's seat list marks each seat with skin texture 0 tinted in the seat's
// colour: in the menu that texture is white inside its frame, so Red shows red; the page's
// dark background as texture 0 made every mark near black.
TEST_F(SkinContent, TheMenusSeatMarkIsWhiteSoTheSeatsColourShows) {
  SkinFile skin;
  std::string error;
  ASSERT_TRUE(LoadSkinFile(kBuiltSkins + "/menu.skn", skin, error)) << error;
  ASSERT_FALSE(skin.textures.empty());
  render::Image mark;
  ASSERT_TRUE(mark.LoadFromMemory(skin.textures[0].colour, 4));
  ASSERT_GE(mark.width, 4);
  ASSERT_GE(mark.height, 4);
  int white = 0;
  for (int y = 2; y < mark.height - 2; ++y)
    for (int x = 2; x < mark.width - 2; ++x) {
      const uint8_t* p = &mark.pixels[(static_cast<size_t>(y) * static_cast<size_t>(mark.width) + static_cast<size_t>(x)) * 4];
      white += p[0] == 255 && p[1] == 255 && p[2] == 255 ? 1 : 0;
    }
  EXPECT_EQ(white, (mark.width - 4) * (mark.height - 4));
}

TEST_F(SkinContent, TheGameSkinHasTheTwentySpriteAnimationsAndThePanelsTextures) {
  SkinFile skin;
  std::string error;
  ASSERT_TRUE(LoadSkinFile(kBuiltSkins + "/game.skn", skin, error)) << error;
  ASSERT_GE(skin.textures.size(), 7u);
  for (size_t i = 0; i < SkinFile::kAnimationCount; ++i) {
    SCOPED_TRACE("animation " + std::to_string(i));
    ASSERT_FALSE(skin.animations[i].frames.empty());
    EXPECT_GT(skin.animations[i].periodMs, 0u);
    for (const auto& f : skin.animations[i].frames) {
      EXPECT_LT(f.texture, skin.textures.size());
      EXPECT_GT(f.width, 0);
      EXPECT_GT(f.height, 0);
    }
  }
  // The ribbons and the time cursors run over textures that no other animation or picture
  // stretches, so that their repeat does not show elsewhere.
  for (size_t i : {2u, 4u, 13u, 19u}) EXPECT_GE(skin.animations[i].frames[0].texture, 7u) << i;
}

// The panels cut square icons from three strips of the game skin: the status marks (four),
// the resource icons (eight) and the cost icons (eight). Each strip is one icon high, or its
// marks are drawn squashed.
TEST_F(SkinContent, TheGameSkinsIconStripsAreOneSquareIconHigh) {
  SkinFile skin;
  std::string error;
  ASSERT_TRUE(LoadSkinFile(kBuiltSkins + "/game.skn", skin, error)) << error;
  ASSERT_GE(skin.textures.size(), 7u);
  for (const auto& [index, parts] : {std::pair{3, 4}, {4, 8}, {6, 8}}) {
    render::Image strip;
    ASSERT_TRUE(strip.LoadFromMemory(skin.textures[static_cast<size_t>(index)].colour, 4)) << index;
    EXPECT_EQ(strip.width, parts * strip.height) << "texture " << index;
  }
}

TEST_F(SkinContent, TheEditorShowsItsSelectorsAndChoosersAndSavesTheLevel) {
  auto root = Build("LevelEditor.skn");
  for (uint8_t id : {1, 2, 66, 67, 68, 33}) EXPECT_TRUE(Shown(*root, BuiltInWindowIndex(*root, id))) << int{id};
  // The input line (32) takes room only while a name is typed: "Save as" (x 538..638 of the
  // top bar) opens it, and a second click closes it.
  const size_t input = BuiltInWindowIndex(*root, 32);
  ASSERT_NE(input, 0u);
  EXPECT_FALSE(Shown(*root, input));
  Click(*root, 580, 18);
  EXPECT_TRUE(Shown(*root, input));
  Click(*root, 580, 18);
  EXPECT_FALSE(Shown(*root, input));
  const size_t files = BuiltInWindowIndex(*root, 65), folders = BuiltInWindowIndex(*root, 64);
  ASSERT_NE(files, 0u);
  ASSERT_NE(folders, 0u);
  EXPECT_FALSE(Shown(*root, files));
  // "Open" (x 326..416 of the top bar) shows both choosers over the levels folder's ".tsc" files.
  Click(*root, 370, 18);
  EXPECT_TRUE(Shown(*root, files));
  EXPECT_TRUE(Shown(*root, folders));
  EXPECT_EQ(*root->SettingAt(361)->GetString(), "levels");
  EXPECT_EQ(*root->SettingAt(362)->GetString(), "tsc");
  // "Save" (x 230..320) asks to save the level under its file name.
  root->SetSettingString(512, "levels/mine.tsc");
  Click(*root, 275, 18);
  EXPECT_EQ(*root->SettingAt(513)->GetString(), "levels/mine.tsc");
}

// "New" (x 158..212 by 4..28, beside the level's name) asks for an empty level beside the open one: its tile
// set, unit types, commands and scenario, the map size the level settings show. A level
// without a file then saves whole as "untitled", never over the scenario it was made from.
// The open panel's "Open level" (x 432..552, y 436..462) without a chosen file opens nothing
// (it used to ask for an empty name, and the player read that the level could not be opened):
// the panel stays and says what to choose, until a file is chosen or the panel closes.
TEST_F(SkinContent, TheEditorsOpenLevelAsksForAFileBeforeOpening) {
  std::vector<std::string> calls;
  auto root = Build("LevelEditor.skn");
  root->observer = [&calls](const std::string& call) { calls.push_back(call); };
  const size_t hint = TextWindowIndex(*root, "Choose a level file in the list first.");
  ASSERT_NE(hint, 0u);
  root->SetSettingString(512, "levels/demo.tsc");
  root->SetSettingString(364, "");
  Click(*root, 370, 18);
  ASSERT_TRUE(root->SettingBool(606)) << "the open panel";
  EXPECT_FALSE(Shown(*root, hint));
  Click(*root, 600, 449);
  EXPECT_TRUE(Shown(*root, hint)) << "Open level without a file";
  EXPECT_TRUE(root->SettingBool(606)) << "the panel stays";
  EXPECT_EQ(*root->SettingAt(512)->GetString(), "levels/demo.tsc") << "the open level's name is kept";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "reaction 519"), 0);
  Click(*root, 370, 18);
  Click(*root, 370, 18);
  EXPECT_FALSE(Shown(*root, hint)) << "the panel closed and opened again";
  Click(*root, 600, 449);
  root->SetSettingString(364, "./levels/other.tsc");
  Settle(*root);
  EXPECT_FALSE(Shown(*root, hint)) << "a file chosen";
  Click(*root, 600, 449);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "reaction 519"), 1) << "the chosen file is asked for";
  EXPECT_FALSE(root->SettingBool(606));
  PendingRequest = RequestCode::kNone;
}

// The open panel, its choosers and its buttons lie on the game view beside the tools panel and
// the bar on every screen shape: none lies over a window shown before it opened (the game view
// that fills the screen aside) or past the screen's right edge. Centred on the screen, a screen
// of 960 units (5:4) had the panel over the tools' paging buttons and lists.
TEST_F(SkinContent, TheEditorsOpenPanelLiesBesideTheTools) {
  for (const auto& [width, height] : {std::pair{640, 480}, {1280, 1024}, {1920, 1080}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    auto root = BuildOn("LevelEditor.skn", width, height);
    const float designWidth = root->DesignWidth(), designHeight = root->DesignHeight();
    std::vector<size_t> atRest;
    for (size_t i = 1; i < root->WindowCount(); ++i) {
      const WindowRect r = root->GetWindowRect(i);
      if (Shown(*root, i) && !(r.width >= designWidth && r.height >= designHeight)) atRest.push_back(i);
    }
    ASSERT_FALSE(atRest.empty());
    root->SetSettingBool(606, 1);
    root->settingsChanged = true;
    Settle(*root);
    int opened = 0;
    for (size_t i = 1; i < root->WindowCount(); ++i) {
      if (!Shown(*root, i) || std::find(atRest.begin(), atRest.end(), i) != atRest.end()) continue;
      const WindowRect a = root->GetWindowRect(i);
      if (a.width >= designWidth && a.height >= designHeight) continue;
      ++opened;
      EXPECT_LE(a.x + a.width, designWidth) << "window " << i << " reaches past the right edge";
      for (size_t j : atRest) {
        const WindowRect b = root->GetWindowRect(j);
        const bool apart =
            a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
        EXPECT_TRUE(apart) << "window " << i << " at " << a.x << "," << a.y << " " << a.width << "x" << a.height
                           << " lies over window " << j << " at " << b.x << "," << b.y << " " << b.width << "x"
                           << b.height;
      }
    }
    EXPECT_GE(opened, 6) << "the panel, two choosers and three buttons";
  }
}

// The editor's input line (a level's name for "Save as", a value of the level settings) stands
// on a panel picture drawn before it, shown only while a line is typed: the typed text reads
// over any ground of the map, and no panel is left over the game view (and its clicks) after.
TEST_F(SkinContent, TheEditorsInputLineStandsOnAPanelWhileItIsTyped) {
  auto root = Build("LevelEditor.skn");
  const size_t line = BuiltInWindowIndex(*root, 32);
  ASSERT_NE(line, 0u);
  EXPECT_FALSE(Shown(*root, line)) << "nothing typed: no input line";
  constexpr uint8_t kPicture = 14;
  constexpr uint16_t kSaveAsShown = 611, kSettingsShown = 607, kEditShown = 621;
  struct Opening {
    const char* name;
    std::vector<uint16_t> settings;
  };
  for (const Opening& opening : {Opening{"Save as", {kSaveAsShown}}, Opening{"a value", {kSettingsShown, kEditShown}}}) {
    SCOPED_TRACE(opening.name);
    std::vector<bool> atRest(root->WindowCount());
    for (size_t i = 1; i < root->WindowCount(); ++i) atRest[i] = Shown(*root, i);
    for (const uint16_t n : opening.settings) root->SetSettingBool(n, 1);
    root->settingsChanged = true;
    Settle(*root);
    ASSERT_TRUE(Shown(*root, line));
    const WindowRect typed = root->GetWindowRect(line);
    size_t ground = 0;
    for (size_t i = 1; i < line && ground == 0; ++i) {
      const uint32_t at = root->Window(i).definition;
      if (atRest[i] || !Shown(*root, i) || at == WindowRecord::kNone || at >= root->Script().size() ||
          root->Script()[at] != kPicture)
        continue;
      const WindowRect r = root->GetWindowRect(i);
      if (r.x <= typed.x && r.y <= typed.y && typed.x + typed.width <= r.x + r.width &&
          typed.y + typed.height <= r.y + r.height)
        ground = i;
    }
    ASSERT_NE(ground, 0u) << "no picture shown for the line lies under the whole of it";
    for (const uint16_t n : opening.settings) root->SetSettingBool(n, 0);
    root->settingsChanged = true;
    Settle(*root);
    EXPECT_FALSE(Shown(*root, line));
    EXPECT_FALSE(Shown(*root, ground)) << "the line's ground goes with it";
  }
}

TEST_F(SkinContent, TheEditorsNewMakesAnEmptyLevelWhoseFirstSaveAsksForItsName) {
  auto root = Build("LevelEditor.skn");
  EXPECT_EQ(root->SettingAt(448)->GetInt(), -1) << "the unit brush starts as the eraser";
  const std::pair<uint16_t, const char*> shown[] = {
      {512, "levels/demo.tsc"}, {496, "levels/demo.cmap"}, {506, "levels/demo.olo"}, {509, "levels/demo.scn"},
      {516, "levels/demo.til"}, {517, "levels/demo.ocs"},  {518, "levels/demo.uia"},
  };
  for (auto [n, text] : shown) root->SetSettingString(n, text);
  root->SetSettingFloat(497, 2.0f);
  root->SetSettingFloat(498, 8.0f);
  root->SetSettingInt(499, 40);
  root->SetSettingInt(500, 30);
  root->SetSettingInt(501, 2);
  root->SetSettingInt(502, 4);
  Settle(*root);
  PendingRequest = RequestCode::kNone;
  EditorNewLevel.reset();
  Click(*root, 185, 16);
  EXPECT_EQ(PendingRequest, RequestCode::kLevelEditor);
  ASSERT_TRUE(EditorNewLevel.has_value());
  EXPECT_EQ(EditorNewLevel->names[LevelDescriptor::kLevel], "");
  EXPECT_EQ(EditorNewLevel->names[LevelDescriptor::kTileSet], "levels/demo.til");
  EXPECT_EQ(EditorNewLevel->names[LevelDescriptor::kScenario], "levels/demo.scn");
  EXPECT_EQ(EditorNewLevel->width, 40);
  EXPECT_EQ(EditorNewLevel->height, 30);
  EXPECT_EQ(EditorNewLevel->margin, 4);
  PendingRequest = RequestCode::kNone;
  EditorNewLevel.reset();

  // "Save" of a level without a file writes nothing yet: it opens the "Save as" line (it used
  // to save as "levels/untitled", over the last new level saved); the name typed there, then
  // Enter, saves all four under it.
  root->SetSettingString(512, "");
  Settle(*root);
  for (uint16_t event : {504, 507, 510, 513}) root->SetSettingInt(event, 0);
  // (No editor's game here: the saves do not run, the events stay to be read.)
  Click(*root, 275, 18);
  for (uint16_t event : {504, 507, 510, 513}) EXPECT_FALSE(root->SettingBool(event)) << event;
  EXPECT_TRUE(root->SettingBool(611)) << "the Save as line is open";
  for (char c : std::string("mine")) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
  root->SetSettingBool(612, 1);
  Settle(*root);
  EXPECT_FALSE(root->SettingBool(611));
  EXPECT_EQ(*root->SettingAt(504)->GetString(), "levels/mine.cmap");
  EXPECT_EQ(*root->SettingAt(507)->GetString(), "levels/mine.olo");
  EXPECT_EQ(*root->SettingAt(510)->GetString(), "levels/mine.scn");
  EXPECT_EQ(*root->SettingAt(513)->GetString(), "levels/mine.tsc");
}

// The level settings' values are edited on the input line: a click on a value (the panel
// at the right edge, values at x -150..-20) puts it on the line, Enter sets what was typed,
// Escape leaves the value as it was and the editor open.
TEST_F(SkinContent, TheEditorsLevelSettingsAreEditedOnTheInputLine) {
  auto root = Build("LevelEditor.skn");
  const uint16_t esc = root->keyTables[InterfaceRoot::kPressTable][platform::ParseKeyName("esc")][0];
  const uint16_t enter = root->keyTables[InterfaceRoot::kPressTable][platform::ParseKeyName("enter")][0];
  ASSERT_NE(esc, 0);
  ASSERT_NE(enter, 0);
  root->SetSettingString(331, "Red");
  root->SetSettingInt(499, 40);
  root->SetSettingInt(330, 1);
  Settle(*root);
  Click(*root, 477, 18);  // "Level settings"
  struct Case {
    int y;  // the value's row
    uint16_t setting;
    const char* shown;
    const char* typed;
  };
  for (const Case& c : {Case{172, 331, "Red", "Crimson"}, Case{370, 499, "40", "64"}, Case{304, 330, "1", "0"}}) {
    Click(*root, 940, c.y);
    EXPECT_EQ(root->HintText(), c.shown) << c.setting;
    EXPECT_TRUE(root->SettingBool(SettingIndex::kConsoleHasKeyboard)) << c.setting;
    root->SetHintText(c.typed);
    root->SetSettingBool(enter, 1);
    Settle(*root);
    EXPECT_EQ(*root->SettingAt(c.setting)->GetString(), c.typed) << c.setting;
    EXPECT_EQ(root->HintText(), "") << c.setting;
    EXPECT_FALSE(root->SettingBool(SettingIndex::kConsoleHasKeyboard)) << c.setting;
  }
  // Escape: the value stays, the editor too.
  PendingRequest = RequestCode::kNone;
  Click(*root, 940, 172);
  root->SetHintText("Scarlet");
  root->SetSettingBool(esc, 1);
  Settle(*root);
  EXPECT_EQ(*root->SettingAt(331)->GetString(), "Crimson");
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  EXPECT_FALSE(root->SettingBool(SettingIndex::kConsoleHasKeyboard));
}

// Escape in the editor: with the "Save level as" line open it closes the line, the typed
// name going with it, and the level stays open; otherwise it goes back to the main menu.
TEST_F(SkinContent, EscapeInTheEditorClosesTheSaveAsLineBeforeLeaving) {
  auto root = Build("LevelEditor.skn");
  const uint16_t esc = root->keyTables[InterfaceRoot::kPressTable][platform::ParseKeyName("esc")][0];
  ASSERT_NE(esc, 0);
  constexpr uint16_t kSaveAsShown = 611;
  PendingRequest = RequestCode::kNone;
  root->SetSettingBool(kSaveAsShown, 1);
  Settle(*root);
  ASSERT_TRUE(root->SettingBool(SettingIndex::kConsoleHasKeyboard)) << "the line has the keyboard";
  root->SetHintText("levels/mine");
  root->SetSettingBool(esc, 1);
  Settle(*root);
  EXPECT_FALSE(root->SettingBool(kSaveAsShown));
  EXPECT_FALSE(root->SettingBool(SettingIndex::kConsoleHasKeyboard));
  EXPECT_EQ(root->HintText(), "");
  EXPECT_EQ(PendingRequest, RequestCode::kNone) << "the editor stays";
  root->SetSettingBool(esc, 1);
  Settle(*root);
  EXPECT_EQ(PendingRequest, RequestCode::kMainMenu);
  PendingRequest = RequestCode::kNone;
}

// The editor's brush size, kept in configuration.ini, shows as a whole number from 1 to 16
// whatever the file holds (none on a first run; the float text a size is written as), and
// the brush's radius is one less.
TEST_F(SkinContent, TheEditorsBrushSizeShowsAsAWholeNumberFromOneToSixteen) {
  const FreshHome fresh;
  ASSERT_FALSE(fresh.ini.empty());
  const std::string& ini = fresh.ini;
  const std::pair<const char*, const char*> cases[] = {
      {"", "1"}, {"EditorBrushSize=\r\n", "1"}, {"EditorBrushSize=3.000000\r\n", "3"},
      {"EditorBrushSize=40\r\n", "16"}, {"EditorBrushSize=-2\r\n", "1"}, {"EditorBrushSize=wide\r\n", "1"},
  };
  for (auto [stored, shown] : cases) {
    testing_support::WriteFile(ini, stored);
    Configuration store = Configuration::Read();
    auto root = Build("LevelEditor.skn", &store);
    Setting* size = root->SettingAt(601);
    ASSERT_TRUE(size && size->GetString()) << stored;
    EXPECT_EQ(*size->GetString(), shown) << stored;
    EXPECT_FLOAT_EQ(root->SettingAt(392)->GetFloat(), std::stof(shown) - 1.0f) << stored;
  }
}

// In a game the keypad's + zooms in as the wheel turned away from the player does (a step of
// +1, the camera comes down) and its - zooms out (a step of -1).
// The keypad's + and - zoom one wheel step a press; while the console has the keyboard they
// are letters of the typed line and the view stays.
TEST_F(SkinContent, TheGamesKeypadPlusZoomsInAndMinusOutUnlessTheConsoleTakesThem) {
  const FreshHome fresh;
  auto root = Build("game.skn");
  root->inGame = true;
  std::vector<std::string> calls;
  root->observer = [&calls](const std::string& call) { calls.push_back(call); };
  constexpr uint16_t kConsoleOpen = 690;
  struct Case {
    SDL_Scancode scancode;
    bool consoleOpen;
    const char* wheel;
    int steps;
  };
  for (const Case& c : {Case{SDL_SCANCODE_KP_PLUS, false, "OnMouseWheel 1.000000", 1},
                        Case{SDL_SCANCODE_KP_MINUS, false, "OnMouseWheel -1.000000", 1},
                        Case{SDL_SCANCODE_KP_PLUS, true, "OnMouseWheel 1.000000", 0},
                        Case{SDL_SCANCODE_KP_MINUS, true, "OnMouseWheel -1.000000", 0}}) {
    root->SetSettingBool(kConsoleOpen, c.consoleOpen ? 1 : 0);
    Settle(*root);
    ASSERT_EQ(root->SettingBool(145), c.consoleOpen) << "the console has the keyboard while it is open";
    calls.clear();
    SDL_Keysym key{};
    key.scancode = c.scancode;
    const uint8_t code = platform::TranslateVirtualKey(platform::VirtualKeyFromSdl(key));
    for (uint16_t index : root->keyTables[InterfaceRoot::kPressTable][code])
      if (index != 0) root->SetSettingBool(index, 1);
    Settle(*root);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c.wheel), c.steps)
        << SDL_GetScancodeName(c.scancode) << (c.consoleOpen ? " typed into the console: " : ": ")
        << ::testing::PrintToString(calls);
  }
}

// Escape in a game while an order awaits its target (a command key such as M was pressed)
// cancels the order, as a right click does, and the game stays; with nothing awaiting a target
// it goes back to the main menu, and with the console open it closes the console alone.
TEST_F(SkinContent, EscapeInAGameCancelsAnOrderAwaitingItsTargetBeforeLeaving) {
  const FreshHome fresh;
  auto root = Build("game.skn");
  root->inGame = true;
  constexpr uint16_t kConsoleOpen = 690;
  const auto pressEscape = [&] {
    for (uint16_t index : root->keyTables[InterfaceRoot::kPressTable][platform::ParseKeyName("esc")])
      if (index != 0) root->SetSettingBool(index, 1);
    Settle(*root);
  };
  struct Case {
    int32_t kind;  // the order's command kind; -1: none awaits a target
    bool consoleOpen;
    bool leaves;
    bool stillTargeting;
  };
  for (const Case& c : {Case{6, false, false, false}, Case{2, false, false, false}, Case{3, false, false, false},
                        Case{7, false, false, false}, Case{-1, false, true, false}, Case{6, true, false, true}}) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << (c.consoleOpen ? ", console open" : ""));
    PendingRequest = RequestCode::kNone;
    root->SetSettingBool(kConsoleOpen, c.consoleOpen ? 1 : 0);
    root->targeting = c.kind >= 0;
    root->pendingCommandKind = std::max(c.kind, 0);
    root->settingsChanged = true;
    Settle(*root);
    pressEscape();
    EXPECT_EQ(PendingRequest == RequestCode::kMainMenu, c.leaves);
    EXPECT_EQ(root->targeting, c.stillTargeting);
    EXPECT_FALSE(root->SettingBool(kConsoleOpen)) << "Escape closes the console";
  }
  PendingRequest = RequestCode::kNone;
}

// The brush size follows the keypad's + and - and the main keyboard's (the = key is +),
// one step a press within 1..16; while "Save level as" takes a typed name none of them
// changes it.
TEST_F(SkinContent, TheEditorsBrushSizeFollowsBothKeyboardsPlusAndMinus) {
  const FreshHome fresh;
  auto root = Build("LevelEditor.skn");
  const auto size = [&root] { return std::string(*root->SettingAt(601)->GetString()); };
  const auto press = [&](SDL_Scancode scancode) {
    SDL_Keysym key{};
    key.scancode = scancode;
    const uint8_t code = platform::TranslateVirtualKey(platform::VirtualKeyFromSdl(key));
    for (uint16_t index : root->keyTables[InterfaceRoot::kPressTable][code])
      if (index != 0) root->SetSettingBool(index, 1);
    Settle(*root);
  };
  ASSERT_EQ(size(), "1");
  struct Case {
    SDL_Scancode key;
    const char* after;
  };
  for (const Case& c : {Case{SDL_SCANCODE_EQUALS, "2"}, Case{SDL_SCANCODE_KP_PLUS, "3"}, Case{SDL_SCANCODE_EQUALS, "4"},
                        Case{SDL_SCANCODE_MINUS, "3"}, Case{SDL_SCANCODE_KP_MINUS, "2"}, Case{SDL_SCANCODE_MINUS, "1"},
                        Case{SDL_SCANCODE_MINUS, "1"}}) {
    press(c.key);
    EXPECT_EQ(size(), c.after) << SDL_GetScancodeName(c.key);
    EXPECT_FLOAT_EQ(root->SettingAt(392)->GetFloat(), std::stof(c.after) - 1.0f);
  }
  for (int i = 0; i < 20; ++i) press(SDL_SCANCODE_EQUALS);
  EXPECT_EQ(size(), "16");
  // Typing a name: "-" and "+" are letters of it, not brush steps.
  root->SetSettingBool(611, 1);
  Settle(*root);
  for (SDL_Scancode key : {SDL_SCANCODE_MINUS, SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_MINUS}) press(key);
  EXPECT_EQ(size(), "16");
  root->SetSettingBool(611, 0);
  Settle(*root);
  press(SDL_SCANCODE_MINUS);
  EXPECT_EQ(size(), "15");
}

// The level settings panel names the header fields it shows: the two texts are the scenario
// and global script files, not a title and a description.
TEST_F(SkinContent, TheEditorsLevelSettingsNameWhatTheyShow) {
  auto root = Build("LevelEditor.skn");
  const std::vector<uint8_t>& script = root->Script();
  const auto holds = [&script](const std::string& text) {
    return std::search(script.begin(), script.end(), text.begin(), text.end()) != script.end();
  };
  for (const char* label : {"Scenario file", "Global script", "Time line (s)", "Jump cooldown", "Allies (mask)"})
    EXPECT_TRUE(holds(label)) << label;
  for (const char* label : {"Scenario title", "Description", "Players", "Start time", "Team"})
    EXPECT_FALSE(holds(label)) << label;
}

// Without a message to show, the editor's message windows give the game view back: a brush
// click on the ground under where a message would stand reached a message window instead.
TEST_F(SkinContent, TheEditorsEmptyMessagesLeaveTheGameViewItsClicks) {
  auto root = Build("LevelEditor.skn");
  const size_t view = BuiltInWindowIndex(*root, 1);
  ASSERT_NE(view, 0u);
  struct Case {
    uint16_t message;
    int x, y;  // a point inside the message's rectangle while it shows
  };
  for (const Case& c : {Case{514, 440, 60}, {505, 440, 97}, {508, 440, 119}, {511, 440, 141}, {481, 440, 163},
                        {483, 440, 185}, {520, 700, 736}}) {
    root->UpdateMousePosition(c.x, c.y);
    Settle(*root);
    EXPECT_EQ(root->HitTestWindows(), view) << c.message;
    root->SetSettingString(c.message, "Could not write\n");
    Settle(*root);
    const std::vector<size_t> windows = ColouredTextWindowsOf(*root, c.message);
    ASSERT_EQ(windows.size(), 1u) << c.message;
    EXPECT_EQ(root->HitTestWindows(), windows[0]) << c.message;
    root->SetSettingString(c.message, "");
    Settle(*root);
    EXPECT_EQ(root->HitTestWindows(), view) << c.message;
  }
}

// The editor's save and height-map messages show under the top bar (0..36), one under the
// other (the ".tsc"'s message has two lines), and a save or a height-map export or import
// that starts clears what the last of them reported (a failed export's message used to stay
// on screen through every save after it).
TEST_F(SkinContent, TheEditorsSaveMessagesShowUnderTheBarAndClearWhenASaveStarts) {
  auto root = Build("LevelEditor.skn");
  for (uint16_t message : {514, 505, 508, 511, 481, 483}) root->SetSettingString(message, "Could not write\n");
  Settle(*root);
  float below = 36.0f;
  for (uint16_t message : {514, 505, 508, 511, 481, 483}) {
    const std::vector<size_t> windows = ColouredTextWindowsOf(*root, message);
    ASSERT_EQ(windows.size(), 1u) << message;
    const size_t window = windows[0];
    const WindowRect r = root->GetWindowRect(window);
    EXPECT_GE(r.y, below) << message;
    EXPECT_GE(r.height, message == 514 ? 40.0f : 22.0f) << message;
    below = r.y + r.height;
  }

  const auto failed = [&root] {
    root->SetSettingString(514, "Could not write tsc file\nmissing: levels/x.cmap");
    root->SetSettingString(505, "Could not write map file\n");
    root->SetSettingString(508, "Could not write olo file\n");
    root->SetSettingString(511, "Could not write scn file\n");
    root->SetSettingString(481, "Could not export heightmap\n");
    root->SetSettingString(483, "Heightmap is of incorrect size\n");
  };
  const auto cleared = [&root](const char* how) {
    for (uint16_t message : {514, 505, 508, 511, 481, 483})
      EXPECT_EQ(*root->SettingAt(message)->GetString(), "") << how << ", " << message;
  };
  // "Save" (x 230..320 of the bar).
  failed();
  Settle(*root);
  root->SetSettingString(512, "levels/mine.tsc");
  Click(*root, 275, 18);
  EXPECT_EQ(*root->SettingAt(513)->GetString(), "levels/mine.tsc");
  cleared("Save");
  // "Save as": the name typed into its input line, then Enter (setting 612).
  failed();
  root->SetSettingBool(611, 1);
  Settle(*root);
  for (char c : std::string("levels/other")) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
  root->SetSettingBool(612, 1);
  Settle(*root);
  EXPECT_EQ(*root->SettingAt(513)->GetString(), "levels/other.tsc");
  cleared("Save as");
  // "Heights out" and "Heights in" beside the "Save as" line (y 696..722 from the bottom).
  struct HeightMap {
    const char* name;
    int x;
    uint16_t event;
  };
  for (const HeightMap& h : {HeightMap{"Heights out", 700, 480}, HeightMap{"Heights in", 808, 482}}) {
    failed();
    root->SetSettingBool(611, 1);
    Settle(*root);
    for (char c : std::string("levels/ground")) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
    Click(*root, h.x, 709);
    EXPECT_EQ(*root->SettingAt(h.event)->GetString(), "levels/ground.tga") << h.name;
    cleared(h.name);
  }
}

}  // namespace
