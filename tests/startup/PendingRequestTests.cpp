// The screen changes of the client, followed step by step on the demo scenario.
#include <algorithm>
#include <functional>
#include <utility>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../host/SavedDemo.h"
#include "DemoCampaign.h"
#include "TestSupport.h"
#include "config/Configuration.h"
#include "interface/BuiltInReactions.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"
#include "interface/SkinFile.h"
#include "platform/startup/ClientProgram.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"

namespace {

using Trace = std::vector<std::string>;

const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

class PendingRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingRequest = 0;
    EditorLevelFile.reset();
    Start();
  }
  // The program as a start in the fixture's home makes it: the configuration read from the
  // folder's file, then the first screen.
  void Start() {
    program.reset();
    configuration = Configuration::ReadFromFolder(folder.Path());
    program = std::make_unique<ClientProgram>(configuration, 0);
    // No engine runs in these tests: the launch reports the failure a test sets, if any.
    program->session->launchStandIn = [this](bool) { return std::exchange(nextLaunchFailure, std::nullopt); };
    program->windowGeometry = [] { return WindowGeometry{800, 600, 0, 0}; };
    program->OpenFirstScreen(nullptr, false);  // the main menu
    program->observer = [this](const std::string& step) { trace.push_back(step); };
  }
  void TearDown() override {
    PendingRequest = 0;
    EditorLevelFile.reset();
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f;
  }
  Trace Run(int32_t code) {
    trace.clear();
    PendingRequest = code;
    program->RunPendingRequest();
    return trace;
  }

  testing_support::TempDir folder;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
  std::optional<std::string> nextLaunchFailure;
  Trace trace;
};

TEST_F(PendingRequests, GamesTable) {
  struct Case {
    int32_t code;
    Trace expected;
  };
  const std::string game = "ClientGame " + kDemo;
  const Case cases[] = {
      {1,
       {"RunPendingRequest 1", "StopEngine", "ReturnToMenuReset", "DrawLoadingScreen base 0 span 2 at 0", "LaunchEngine",
        game + " at 0.333333", "InterfaceRoot skins/game.skn at 0.666667", "StartClocks", "ConnectToEngine"}},
      {3,
       {"RunPendingRequest 3", "StopEngine", "ReturnToMenuReset", "DrawLoadingScreen base 0 span 2 at 0", "LaunchEngine",
        game + " at 0.333333", "InterfaceRoot skins/game.skn at 0.666667", "StartClocks", "ConnectToEngine"}},
      {4,
       {"RunPendingRequest 4", "CloseLobbyConnection", "ReturnToMenuReset", "DrawLoadingScreen base 0 span 2 at 0",
        "LaunchEngine network", game + " network at 0.333333", "InterfaceRoot skins/game.skn at 0.666667", "StartClocks",
        "ConnectToEngine"}},
      // A joined game uses the host's engine: nothing is launched, the bar still goes in thirds.
      {5,
       {"RunPendingRequest 5", "CloseLobbyConnection", "ReturnToMenuReset", "DrawLoadingScreen base 0 span 2 at 0",
        game + " network at 0.333333", "InterfaceRoot skins/game.skn at 0.666667", "StartClocks", "ConnectToEngine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    program->ShowMainMenu();
    program->session->SetScenarioFile(kDemo);
    EXPECT_EQ(Run(c.code), c.expected);
    EXPECT_EQ(PendingRequest, 0);
    ASSERT_TRUE(program->game && program->root && program->networkClient);
    EXPECT_FALSE(program->editor);
    EXPECT_EQ(program->root->localPlayer, &program->game->LocalPlayer());
    EXPECT_EQ(program->game->IsNetwork(), c.code >= 4);
    EXPECT_EQ(program->root->ScreenWidth(), 800);
    EXPECT_EQ(program->root->ScreenHeight(), 600);
    EXPECT_EQ(program->root->ViewportX(), 0);
    EXPECT_EQ(program->root->Scale(), 1.0f);
    EXPECT_EQ(program->root->smoothedFrameRate, 30.0);  // the limiter of a new screen
    EXPECT_EQ(program->root->SettingCount(), InterfaceRoot::kMinimumSettingCount);
    // The demo's command file: one button per script, read beside the scenario.
    EXPECT_EQ(program->root->commandSet.buttons.size(), 5u);
    EXPECT_EQ(program->root->commandLinks.scenario, &program->game->Scenario());
  }
}

TEST_F(PendingRequests, SavedStateOpensWithItsScenario) {
  std::string savePath, error;
  ASSERT_TRUE(WriteDemoSavedState(VORLEN_DEMO_FOLDER, folder / "saved", 1000, savePath, error)) << error;
  program->session->SetScenarioFile(savePath);
  Run(1);
  ASSERT_TRUE(program->game);
  EXPECT_EQ(program->game->FilePath(), savePath);
  EXPECT_EQ(program->game->Files().entries[0].name.empty(), false);
}

TEST_F(PendingRequests, CampaignLevel) {
  ASSERT_NO_FATAL_FAILURE(
      testing_support::GiveDemoCampaign(*program, folder.Path(), {{"unused.tsc"}, {"unused.tsc", "levels/demo.tsc"}}));
  program->profiles->SetCurrent(1, 1);
  const Trace trace = Run(2);
  EXPECT_EQ(trace.at(1), "StopEngine");
  EXPECT_EQ(trace.at(5), "ClientGame " + testing_support::CampaignDemoPath(folder.Path()) + " campaign at 0.333333");
  ASSERT_TRUE(program->game);
  EXPECT_TRUE(program->game->IsCampaign());
  // The launch carried the profile's campaign, level and name.
  EXPECT_EQ(program->session->campaignIndex, 1);
  EXPECT_EQ(program->session->levelIndex, 1);
  EXPECT_EQ(program->session->profileName, "tester");
}

TEST_F(PendingRequests, CampaignLevelOutsideTheListsGoesToTheMainMenu) {
  ASSERT_NO_FATAL_FAILURE(testing_support::GiveDemoCampaign(*program, folder.Path(), {{"levels/demo.tsc"}}));
  for (auto [campaign, level] : {std::pair<int16_t, int16_t>{-1, 0}, {0, -1}, {1, 0}, {0, 1}}) {
    SCOPED_TRACE(std::to_string(campaign) + "/" + std::to_string(level));
    program->profiles->SetCurrent(campaign, level);
    const Trace trace = Run(2);
    EXPECT_EQ(trace.back(), "InterfaceRoot skins/menu.skn at 0");
    EXPECT_EQ(PendingRequest, 0);
    EXPECT_FALSE(program->game);
    ASSERT_TRUE(program->root);
    EXPECT_EQ(program->root->SkinFile(), "skins/menu.skn");
  }
}

TEST_F(PendingRequests, TwoRequestsInAFrameRunTheLastOnly) {
  program->session->SetScenarioFile(kDemo);
  PendingRequest = 3;
  const Trace trace = Run(6);
  EXPECT_EQ(trace, (Trace{"RunPendingRequest 6", "StopEngine", "ReturnToMenuReset",
                          "DrawLoadingScreen base 0 span 2 at 0", "InterfaceRoot skins/menu.skn at 0"}));
  EXPECT_FALSE(program->game);
}

TEST_F(PendingRequests, UnknownCodeIsOnlyReset) {
  InterfaceRoot* before = program->root.get();
  for (int32_t code : {9, -1, 1000}) {
    EXPECT_EQ(Run(code), (Trace{"RunPendingRequest " + std::to_string(code)}));
    EXPECT_EQ(PendingRequest, 0);
    EXPECT_EQ(program->root.get(), before);
  }
  EXPECT_EQ(Run(0), Trace{});
}

TEST_F(PendingRequests, EditorWithoutAFileOpensANewLevel) {
  for (std::optional<std::string> file : {std::optional<std::string>(), std::optional<std::string>("")}) {
    EditorLevelFile = file;
    const Trace trace = Run(7);
    EXPECT_EQ(trace, (Trace{"RunPendingRequest 7", "StopEngine", "ReturnToMenuReset", "CreateEmptyLevel",
                            "InterfaceRoot skins/LevelEditor.skn at 0.5", "StartClocks editor"}));
    ASSERT_TRUE(program->game && program->editor && program->root);
    EXPECT_TRUE(program->game->IsEmptyLevel());
    EXPECT_FALSE(program->game->paused);  // the editor's clock runs
    EXPECT_FALSE(program->networkClient);
    EXPECT_FALSE(EditorLevelFile);
    EXPECT_EQ(PendingRequest, 0);
  }
}

// A level whose scenario reads but whose map is not beside it: the editor does not open, the
// main menu names the level and why, and the program goes on.
TEST_F(PendingRequests, EditorOnALevelWhoseFilesAreGoneLeavesTheMainMenu) {
  const std::string level = folder / "alone.tsc";
  std::filesystem::copy_file(kDemo, level);
  EditorLevelFile = level;
  Run(7);
  EXPECT_FALSE(program->editor && program->game);
  EXPECT_FALSE(program->game);
  ASSERT_TRUE(program->root);
  EXPECT_EQ(program->root->SkinFile(), "skins/menu.skn");
  const std::string* text = program->root->SettingAt(520)->GetString();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->rfind("alone.tsc cannot be opened: ", 0), 0u) << *text;
  EXPECT_EQ(PendingRequest, 0);
}

TEST_F(PendingRequests, EditorOnAFileThenBackToTheMenu) {
  EditorLevelFile = kDemo;
  const Trace trace = Run(7);
  EXPECT_EQ(trace.at(3), "ClientGame " + kDemo + " at 0");
  EXPECT_EQ(program->session->ScenarioFile(), kDemo);
  EXPECT_FALSE(EditorLevelFile);
  ASSERT_TRUE(program->editor);

  Run(6);
  EXPECT_FALSE(program->editor);
  EXPECT_FALSE(program->game);
  EXPECT_TRUE(program->networkClient);
  EXPECT_EQ(program->root->SkinFile(), "skins/menu.skn");
}

// Back on the main menu no lobby is open: the last game's seats are gone, so the console's
// /who (which lists the session's names outside a game) shows nobody and the online page's
// seat list is empty.
TEST_F(PendingRequests, TheMainMenuKeepsNoSeatsOfTheLastGame) {
  program->session->profileName = "ann";
  ASSERT_TRUE(program->session->HostGame("", kDemo, "", false));
  ASSERT_EQ(program->session->PlayerNames()[0], "ann");
  ASSERT_EQ(program->session->PlayerNames()[1], "\\AI/");
  Run(3);
  ASSERT_TRUE(program->game);
  Run(6);
  ASSERT_TRUE(program->root);
  for (int p = 0; p < GameSession::kPlayers; ++p) {
    EXPECT_EQ(program->session->PlayerNames()[static_cast<size_t>(p)], "") << p;
    EXPECT_EQ(program->session->DisplayLines()[static_cast<size_t>(p)], "") << p;
    EXPECT_FALSE(program->session->Ready()[static_cast<size_t>(p)]) << p;
  }
}

TEST_F(PendingRequests, QuitStopsTheEngineAndEndsTheLoop) {
  EXPECT_EQ(Run(8), (Trace{"RunPendingRequest 8", "StopEngine", "RemovePortMappings"}));
  EXPECT_TRUE(program->quitRequested);
}

TEST_F(PendingRequests, AFailedEngineLaunchStillOpensTheGameAndShowsItsText) {
  program->session->SetScenarioFile(kDemo);
  nextLaunchFailure = "The engine did not start";
  Run(3);
  ASSERT_TRUE(program->game && program->root);
  const std::string* text = program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "The engine did not start");
  EXPECT_TRUE(program->root->settingsChanged);
}

TEST_F(PendingRequests, CustomSkinReplacesTheGameSkin) {
  configuration.SetString("CustomSkinFile", "skins/custom.skn");
  program->session->SetScenarioFile(kDemo);
  Run(3);
  EXPECT_EQ(program->root->SkinFile(), "skins/custom.skn");
}

TEST_F(PendingRequests, TheStartFolderComesBack) {
  const std::string start = std::filesystem::current_path().string();
  program->session->SetScenarioFile(kDemo);
  std::filesystem::current_path(folder.Path());
  program->startFolder = start;
  Run(3);
  EXPECT_EQ(std::filesystem::current_path().string(), start);
}

// The file the program was started on has no menu to go back to: it cannot be read, the
// program ends. (One chosen on the menu leaves the player there, naming it.)
using PendingRequestsDeathTest = PendingRequests;
TEST_F(PendingRequestsDeathTest, AGameOnTheCommandLineThatCannotBeReadEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string missing = folder / "missing.tsc";
  EXPECT_EXIT(program->OpenFirstScreen(&missing, false), ::testing::ExitedWithCode(1), "Error Loading Scenario");
}

TEST_F(PendingRequests, AGameChosenOnTheMenuThatCannotBeReadLeavesTheMainMenu) {
  program->session->SetScenarioFile(folder / "missing.tsc");
  Run(3);
  EXPECT_FALSE(program->game);
  ASSERT_TRUE(program->root);
  EXPECT_EQ(program->root->SkinFile(), "skins/menu.skn");
  EXPECT_EQ(*program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString(),
            "missing.tsc cannot be opened: No such file or directory");
}

// The menu's line for a file that would not open has one row: a file the reason names goes
// by its name, not by the folders it lies in, so that the reason shows whole.
TEST_F(PendingRequests, AGameChosenOnTheMenuWhoseFilesAreGoneNamesTheFileWithoutItsFolders) {
  const std::filesystem::path deep = std::filesystem::path(folder.Path()) / "a folder named at some length" / "and one more";
  std::filesystem::create_directories(deep);
  std::filesystem::copy_file(kDemo, deep / "alone.tsc");
  program->session->SetScenarioFile((deep / "alone.tsc").string());
  Run(3);
  EXPECT_FALSE(program->game);
  ASSERT_TRUE(program->root);
  EXPECT_EQ(*program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString(),
            "alone.tsc cannot be opened: demo.cmap: No such file or directory");
}

// A level named beyond ASCII (UTF-8 on disk) that would not open is named on that line by
// its letters, once.
TEST_F(PendingRequests, AGameThatCannotBeOpenedIsNamedByTheLettersOfItsFileName) {
  std::filesystem::copy_file(kDemo, folder / "\xc3\x96" "dland.tsc");
  program->session->SetScenarioFile(folder / "\xc3\x96" "dland.tsc");
  Run(3);
  EXPECT_FALSE(program->game);
  ASSERT_TRUE(program->root);
  EXPECT_EQ(*program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString(),
            "\xd6" "dland.tsc cannot be opened: demo.cmap: No such file or directory");
}

// The skin's next-level and restart requests against the profile's campaign: inside a
// campaign the profile's current level is played; a game outside one, or no current level,
// act as outside a campaign (58: main menu, 59: the scenario again); a level outside the
// tables only resets the request.
TEST_F(PendingRequests, RestartRequestsFollowTheCampaignTables) {
  struct Case {
    const char* label;
    bool campaign;
    int16_t level;  // of campaign 0
    uint16_t event;
    int32_t expected;
  };
  const Case cases[] = {
      {"campaign level, 58", true, 1, 58, RequestCode::kCampaignLevel},
      {"campaign level, 59", true, 1, 59, RequestCode::kCampaignLevel},
      {"level outside the tables, 58", true, 5, 58, RequestCode::kNone},
      {"level outside the tables, 59", true, 5, 59, RequestCode::kNone},
      {"no level, 58", true, -1, 58, RequestCode::kMainMenu},
      {"no campaign game, 58", false, 1, 58, RequestCode::kMainMenu},
      {"no campaign game, 59", false, 1, 59, RequestCode::kScenario},
  };
  ASSERT_NO_FATAL_FAILURE(
      testing_support::GiveDemoCampaign(*program, folder.Path(), {{"unused.tsc", "levels/demo.tsc"}}));
  const std::string demo = testing_support::CampaignDemoPath(folder.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    program->profiles->SetCurrent(0, 1);
    program->session->SetScenarioFile(kDemo);
    Run(c.campaign ? RequestCode::kCampaignLevel : RequestCode::kScenario);
    ASSERT_TRUE(program->game);
    ASSERT_EQ(program->game->IsCampaign(), c.campaign);
    program->profiles->SetCurrent(0, c.level);
    program->session->SetScenarioFile("elsewhere.tsc");
    program->root->inGame = true;
    program->root->SetSettingBool(c.event, 1);
    trace.clear();
    program->root->ApplySettingChanges(1000);
    EXPECT_EQ(PendingRequest, c.expected);
    EXPECT_EQ(program->session->ScenarioFile(), c.expected == RequestCode::kCampaignLevel ? demo : "elsewhere.tsc");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "StopEngine"), c.event == 59 ? 1 : 0);
    PendingRequest = RequestCode::kNone;
  }
}

// A game hosted from the menu seats the player under the profile in use (made with Create or
// chosen with Use), not as "default" until a first game was played; once the profile in use
// is deleted, as "default" again.
TEST_F(PendingRequests, AGameHostedFromTheMenuSeatsThePlayerUnderTheProfileInUse) {
  const auto react = [this](uint16_t n, const std::string& text) {
    program->root->SetSettingString(n, text);
    BuiltInReactions::Run(*program->root);
  };
  const auto hostedAs = [this] {
    EXPECT_TRUE(program->session->HostGame("", kDemo, "", false));
    const std::string name = program->session->PlayerNames()[0];
    program->session->StopEngine();
    return name;
  };
  const auto choose = [this](const std::string& name) {
    if (!ListWindow(*program->root, 35)) BuildListWindows(*program->root);
    ListWindow(*program->root, 35)->SelectItem(program->profiles->Profiles().Find(name));
  };
  EXPECT_EQ(hostedAs(), "default");
  react(154, "ann");
  EXPECT_EQ(hostedAs(), "ann") << "made with Create";
  react(154, "bob");
  choose("ann");
  react(154, "1");
  EXPECT_EQ(hostedAs(), "ann") << "chosen with Use";
  // ann deleted while in use (asked, then confirmed).
  choose("ann");
  react(156, "1");
  react(156, "1");
  ASSERT_EQ(program->profiles->Profiles().Find("ann"), -1);
  EXPECT_EQ(hostedAs(), "default") << "the profile in use deleted";
}

// The profile chosen is the one in use after the next start, in the menu's name line and for
// games hosted; one deleted in the game (even if a file of its name comes back), or gone from
// the folder, or a name that could not be typed, leaves none in use.
TEST_F(PendingRequests, TheChosenProfileIsInUseAfterTheNextStart) {
  const auto react = [this](uint16_t n, const std::string& text) {
    program->root->SetSettingString(n, text);
    BuiltInReactions::Run(*program->root);
  };
  const auto choose = [this](const std::string& name) {
    if (!ListWindow(*program->root, 35)) BuildListWindows(*program->root);
    ListWindow(*program->root, 35)->SelectItem(program->profiles->Profiles().Find(name));
  };
  const std::string profiles = folder.Path() + "/profiles";
  struct Case {
    const char* what;
    std::function<void()> before;
    const char* inUse;
  };
  const std::vector<Case> cases = {
      {"made with Create", [&] { react(154, "Bert"); }, "Bert"},
      {"chosen with Use",
       [&] {
         react(154, "Bert");
         react(154, "ann");
         choose("Bert");
         react(154, "1");
       },
       "Bert"},
      {"deleted while in use",
       [&] {
         react(154, "Bert");
         choose("Bert");
         react(156, "1");
         react(156, "1");
         // A profile of that name put back by hand is not the player's choice.
         const std::vector<uint8_t> bytes = EncodeProfileFile(ProfileFile{});
         std::ofstream(profiles + "/Bert.plr", std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
       },
       "default"},
      {"its file gone before the start",
       [&] {
         react(154, "Bert");
         std::filesystem::remove(profiles + "/Bert.plr");
       },
       "default"},
      // A profile file put in the folder by hand under a name Create refuses.
      {"a name no player could type",
       [&] {
         react(154, "Bert");
         std::filesystem::rename(profiles + "/Bert.plr", profiles + "/Bert\".plr");
         configuration.Set(ClientProgram::kChosenProfileKey, "Bert\"");
       },
       "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(profiles);
    configuration.Set(ClientProgram::kChosenProfileKey, "");
    Start();
    c.before();
    Start();
    EXPECT_EQ(program->profiles->SelectedName(), c.inUse);
    EXPECT_EQ(program->root->SettingBool(157), std::string(c.inUse) != "default");
    EXPECT_EQ(*program->root->SettingAt(158)->GetString(), c.inUse);
    EXPECT_TRUE(program->session->HostGame("", kDemo, "", false));
    EXPECT_EQ(program->session->PlayerNames()[0], c.inUse);
    program->session->StopEngine();
  }
}

// The profile chosen while configuration.ini cannot be written is in use until the program
// ends, and the player reads so where the settings' failures are said (the message the menu's
// Profiles page shows, and the console); once the file can be written again the next choice
// is kept.
TEST_F(PendingRequests, AProfileChoiceTheConfigurationCannotKeepIsSaid) {
  const auto react = [this](uint16_t n, const std::string& text) {
    program->root->SetSettingString(n, text);
    BuiltInReactions::Run(*program->root);
  };
  // The menu's root keeps the configuration, as the program's own does (a skin of no
  // settings: the console and the message settings are there all the same).
  program->root->BuildFromSkin(SkinFile{}, &configuration);
  const std::string ini = folder.Path() + "/configuration.ini";
  const std::string said = "Settings could not be saved to " + ini + "; they hold until Vorlen ends";
  const auto message = [this] { return *program->root->SettingAt(SettingIndex::kSettingsNotSaved)->GetString(); };
  // A folder in the file's place: the file cannot be replaced.
  std::filesystem::remove(ini);
  std::filesystem::create_directories(ini + "/in-the-way");
  react(154, "Bert");
  EXPECT_EQ(program->profiles->SelectedName(), "Bert");
  EXPECT_EQ(message(), said);
  ASSERT_NE(ConsoleOutput(*program->root), nullptr);
  EXPECT_EQ(ConsoleOutput(*program->root)->ring.Line(0), said);

  std::filesystem::remove_all(ini);
  react(154, "ann");
  EXPECT_EQ(message(), "") << "saved now";
  Configuration reread = Configuration::ReadFromFolder(folder.Path());
  EXPECT_EQ(reread.Find(ClientProgram::kChosenProfileKey), "ann");
}

// A game's root shows the game's speed in setting 48 from the start: the first frame asks the
// engine for no change.
TEST_F(PendingRequests, TheSpeedSettingStartsAsTheGamesSpeed) {
  program->session->SetScenarioFile(kDemo);
  Run(RequestCode::kScenario);
  ASSERT_TRUE(program->game);
  EXPECT_EQ(program->root->SettingAt(48)->GetFloat(), program->game->rate);
  program->root->inGame = true;
  program->root->settingsChanged = true;
  program->root->observer = [this](const std::string& call) { trace.push_back(call); };
  trace.clear();
  program->root->ApplySettingChanges(1000);
  EXPECT_FALSE(program->root->settingsChanged);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "reaction 48"), 0);
}

}  // namespace
