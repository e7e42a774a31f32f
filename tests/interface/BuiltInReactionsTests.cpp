// The built-in reactions on a GL-free root: their order within one frame, requests that act
// in the next frame, resets that mark nothing, the mouse modes, and the engine-link messages
// a loopback message server receives.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../net/MessageTestFixture.h"
#include "ScriptBuilder.h"
#include "ReplayOfDemo.h"
#include "TestSupport.h"
#include "interface/BuiltInReactions.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "session/PendingRequest.h"
#include "session/ProfileManager.h"
#include "sys/Files.h"
#include "writers/CampaignWriter.h"

namespace {

using Trace = std::vector<std::string>;
const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";
constexpr uint16_t kFirstRunDone = 600;

// A probe skin of 800 x 600 pixels over the same design area running `script`.
std::unique_ptr<InterfaceRoot> ProbeRoot(const ScriptBuilder& script) {
  SkinFile skin;
  skin.designWidth = 800;
  skin.designHeight = 600;
  skin.settingCount = 700;
  skin.script = script.Bytes();
  auto root = std::make_unique<InterfaceRoot>(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
  root->BuildFromSkin(skin, nullptr);
  root->setCursorPosition = [](int32_t, int32_t) {};
  return root;
}

// The reactions that acted, in order.
Trace Reactions(const Trace& calls) {
  Trace acted;
  for (const std::string& call : calls)
    if (call.rfind("reaction ", 0) == 0) acted.push_back(call);
  return acted;
}

class BuiltInReactionsTest : public ::testing::Test {
 protected:
  void SetUp() override { PendingRequest = RequestCode::kNone; }
  void TearDown() override { PendingRequest = RequestCode::kNone; }

  // Builds the root and links it to a game of the empty level and a session.
  void Build(const ScriptBuilder& script, bool withGame = true) {
    root = ProbeRoot(script);
    if (withGame) {
      game = ClientGame::CreateEmptyLevel();
      root->inGame = true;
      root->localPlayer = &game->LocalPlayer();
      root->reactionLinks.game = game.get();
      root->SettingAt(48)->SetFloatRaw(game->rate);  // as the program builds a game's root
    }
    root->reactionLinks.session = &session;
    root->reactionLinks.profiles = &profiles;
    root->observer = [this](const std::string& call) { calls.push_back(call); };
  }
  // One frame's run: the script, then the reactions.
  Trace Frame() {
    calls.clear();
    now += 16;
    root->ApplySettingChanges(now);
    return Reactions(calls);
  }
  void Raise(std::initializer_list<uint16_t> events) {
    for (uint16_t n : events) root->SettingAt(n)->SetIntRaw(1);
  }

  // A campaign of one campaign whose second level is the demo (reached through "levels"
  // in the folder), profile "tester" selected, and a campaign level of the demo opened.
  void UseDemoCampaign() {
    std::error_code error;
    std::filesystem::create_directory_symlink(VORLEN_DEMO_FOLDER, folder.Path() + "/levels", error);
    std::vector<content::CampaignEntry> campaigns(1);
    campaigns[0].levels = {{"first", "first.tsc", 0, 0}, {"demo", "levels/demo.tsc", 0, 0}};
    ASSERT_TRUE(content::WriteCampaignFile(folder.Path() + "/campaign.cpg", campaigns));
    ASSERT_TRUE(CreateProfileFromInput(profiles, "tester").selected);
    ASSERT_TRUE(profiles.HasCampaign()) << profiles.LastError();
    std::string reason;
    game = ClientGame::Open(kDemo, true, false, reason);
    ASSERT_TRUE(game) << reason;
    root->reactionLinks.game = game.get();
    if (root->localPlayer != nullptr) root->localPlayer = &game->LocalPlayer();  // the old game's is gone
  }

  testing_support::TempDir folder;
  ProfileManager profiles{folder.Path(), folder.Path()};
  GameSession session{GameSessionSettings{}, 0};
  std::unique_ptr<ClientGame> game;
  std::unique_ptr<InterfaceRoot> root;
  Trace calls;
  uint32_t now = 1000;
};

TEST(BuiltInReactionsOrder, IsTheListsOrderWithEveryNumberOnce) {
  const std::vector<uint16_t>& order = BuiltInReactions::Order();
  std::vector<uint16_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  ASSERT_GE(order.size(), 6u);
  EXPECT_EQ(order.front(), 20);
  // The tail: hint, console, hot keys, then back to the present.
  EXPECT_EQ(std::vector<uint16_t>(order.end() - 4, order.end()), (std::vector<uint16_t>{182, 183, 32, 40}));
  // 209 runs before the console and 181 before 168, as the list has them.
  auto at = [&](uint16_t n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
  EXPECT_LT(at(136), at(209));
  EXPECT_LT(at(209), at(148));
  EXPECT_LT(at(181), at(168));
  EXPECT_LT(at(168), at(184));
  EXPECT_LT(at(239), at(224));
}

// The probe skin raises its events in another order than the list's; the effects follow the
// list. 49 and 50 both set the request: the later one (quit) stays.
TEST_F(BuiltInReactionsTest, ProbeSkinEventsActInTheListsOrder) {
  ScriptBuilder script;
  for (uint16_t n : {182, 50, 232, 233, 41, 187, 49, 20}) script.Op(32, {0x8000 | kFirstRunDone}).U16(n);
  script.Op(32).U16(kFirstRunDone);
  Build(script);
  root->SetHintText("a hint");
  EXPECT_EQ(Frame(), (Trace{"reaction 20", "reaction 41", "reaction 49", "reaction 50", "reaction 187",
                            "reaction 232", "reaction 182"}));
  EXPECT_EQ(PendingRequest, RequestCode::kQuit);
  // 20 ran before 41: the time targeting is on at the end of the frame.
  EXPECT_TRUE(root->targeting);
  EXPECT_EQ(root->pendingCommandKind, 8);
  EXPECT_EQ(root->captureMode, 1);
  EXPECT_EQ(root->HintText(), "");
  for (uint16_t n : {182, 50, 232, 41, 187, 49, 20}) EXPECT_EQ(root->SettingAt(n)->GetInt(), 0) << n;
  // 233 stays and chooses in the next frame in which a setting changed (the script's own
  // writes marked this one).
  EXPECT_TRUE(root->SettingBool(233));
  EXPECT_TRUE(root->settingsChanged);
  EXPECT_EQ(Frame(), (Trace{"reaction 233"}));
  EXPECT_FALSE(root->SettingBool(233));
  EXPECT_FALSE(root->settingsChanged);
}

// 42 jumps to the game's time and sets 20, which acts in the next frame only.
TEST_F(BuiltInReactionsTest, TimeJumpCancelsTargetingInTheNextFrame) {
  Build(ScriptBuilder{});
  game->LocalPlayer().AddToSelection(5);
  game->LocalPlayer().AddToSelection(9);
  root->reactionLinks.gameTimeFields = [] { return std::array<int32_t, 3>{100, 20, 3}; };
  Raise({20, 41});
  root->settingsChanged = true;
  Frame();
  EXPECT_TRUE(root->targeting);
  Raise({42});
  root->settingsChanged = true;
  EXPECT_EQ(Frame(), (Trace{"reaction 42"}));
  EXPECT_FALSE(root->targeting);
  EXPECT_EQ(root->captureMode, 1);
  EXPECT_TRUE(root->SettingBool(20));
  const std::vector<PlayerCommand> expected{{5, 123, 5, 0, 0}, {5, 123, 9, 0, 0}};
  EXPECT_EQ(game->LocalPlayer().SentCommands(), expected);
  EXPECT_TRUE(root->settingsChanged);
  EXPECT_EQ(Frame(), (Trace{"reaction 20"}));
  EXPECT_EQ(root->captureMode, 0);
  EXPECT_FALSE(root->SettingBool(20));
}

TEST_F(BuiltInReactionsTest, TimeJumpSendsOnlyATimeBelowNoTime) {
  struct Case {
    std::array<int32_t, 3> fields;
    bool sent;
  };
  const int32_t max = std::numeric_limits<int32_t>::max();
  const Case cases[] = {
      {{0x0FFFFFFE, 0, 0}, true},
      {{0x0FFFFFFF, 0, 0}, false},  // no time
      {{0x08000000, 0x08000000, 0}, false},
      {{max, max, max}, false},  // wraps to a small number in 32 bits
      {{-5, 2, 0}, false},
  };
  for (const Case& c : cases) {
    Build(ScriptBuilder{});
    game->LocalPlayer().AddToSelection(7);
    root->reactionLinks.gameTimeFields = [&] { return c.fields; };
    Raise({42});
    root->settingsChanged = true;
    Frame();
    EXPECT_EQ(game->LocalPlayer().SentCommands().size(), c.sent ? 1u : 0u) << c.fields[0] << " " << c.fields[1];
    EXPECT_FALSE(root->SettingBool(42));
    EXPECT_TRUE(root->SettingBool(20));  // the targeting still ends
  }
}

// Requests whose objects are missing only reset: the frame marks nothing.
TEST_F(BuiltInReactionsTest, ResetsAloneLeaveTheSettingsChangedFlagClear) {
  struct Case {
    const char* label;
    bool withGame;
    std::vector<uint16_t> events;
    bool withProfiles = true;
  };
  const Case cases[] = {
      {"no engine link", true, {43, 44, 51, 34, 35, 36, 37, 40, 276, 277, 278, 279, 170}},
      {"objects not built", true, {186, 204, 232, 181, 168, 169, 156, 197, 101, 115, 120, 32, 148, 183}},
      {"no game", false, {34, 40, 42, 48, 55, 276, 279, 170}},
      {"no profiles", true, {154, 155, 170, 172}, false},
  };
  for (const Case& c : cases) {
    Build(ScriptBuilder{}, c.withGame);
    if (!c.withProfiles) root->reactionLinks.profiles = nullptr;
    for (uint16_t n : c.events) root->SettingAt(n)->SetIntRaw(1);
    root->settingsChanged = true;
    Frame();
    for (uint16_t n : c.events) EXPECT_EQ(root->SettingAt(n)->GetInt(), 0) << c.label << " " << n;
    EXPECT_FALSE(root->settingsChanged) << c.label;
    EXPECT_EQ(PendingRequest, RequestCode::kNone) << c.label;
    EXPECT_TRUE(game == nullptr || game->LocalPlayer().SentCommands().empty()) << c.label;
  }
}

TEST_F(BuiltInReactionsTest, TransitionRequests) {
  struct Case {
    uint16_t event;
    int32_t request;
  };
  for (const Case& c : {Case{49, RequestCode::kMainMenu}, Case{50, RequestCode::kQuit},
                        Case{58, RequestCode::kMainMenu}, Case{59, RequestCode::kScenario},
                        Case{185, RequestCode::kScenario}}) {
    Build(ScriptBuilder{});
    session.SetScenarioFile(kDemo);
    PendingRequest = RequestCode::kNone;
    profiles.SetCurrent(0, 0);
    Raise({c.event});
    root->settingsChanged = true;
    Frame();
    EXPECT_EQ(PendingRequest, c.request) << c.event;
    EXPECT_FALSE(root->SettingBool(c.event)) << c.event;
    EXPECT_EQ(profiles.CurrentLevel(), c.event == 185 ? -1 : 0) << c.event;
  }
  // Without a chosen scenario 185 has nothing to start: it only resets.
  Build(ScriptBuilder{});
  session.SetScenarioFile("");
  PendingRequest = RequestCode::kNone;
  Raise({185});
  root->settingsChanged = true;
  EXPECT_EQ(Frame(), Trace{});
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  EXPECT_FALSE(root->SettingBool(185));
  EXPECT_FALSE(root->settingsChanged);
  // 59 is reset through the setter: the script runs again.
  Build(ScriptBuilder{});
  Raise({59});
  root->settingsChanged = true;
  Frame();
  EXPECT_TRUE(root->settingsChanged);
}

// 58 and 59 in a campaign level play the profile's current level (58 the next one after a
// win, 59 the same again); without a current level they act as outside a campaign; a level
// outside the profile's tables only resets the request.
TEST_F(BuiltInReactionsTest, CampaignLevelsFollowTheProfile) {
  struct Case {
    uint16_t event;
    int16_t level;
    int32_t request;
    bool hosted;
  };
  for (const Case& c : {Case{58, 1, RequestCode::kCampaignLevel, true}, Case{59, 1, RequestCode::kCampaignLevel, true},
                        Case{58, -1, RequestCode::kMainMenu, false}, Case{59, -1, RequestCode::kScenario, false},
                        Case{58, 2, RequestCode::kNone, false}, Case{59, 2, RequestCode::kNone, false}}) {
    SCOPED_TRACE(std::to_string(c.event) + " at level " + std::to_string(c.level));
    Build(ScriptBuilder{});
    ASSERT_NO_FATAL_FAILURE(UseDemoCampaign());
    session.SetScenarioFile("");
    PendingRequest = RequestCode::kNone;
    profiles.SetCurrent(0, c.level);
    Raise({c.event});
    Frame();
    EXPECT_EQ(PendingRequest, c.request);
    EXPECT_EQ(session.ScenarioFile(), c.hosted ? folder.Path() + "/levels/demo.tsc" : "");
    EXPECT_FALSE(root->SettingBool(c.event));
  }
}

// Profiles from typed names: 154 without 159 makes and selects one (157 and 158 show it);
// a refused name makes nothing and keeps the profile in use; 154 with 159 is the profile list's and only resets here; 155
// makes a profile and keeps the selection.
TEST_F(BuiltInReactionsTest, ProfilesFromTypedNames) {
  Build(ScriptBuilder{});
  int uploads = 0;
  root->reactionLinks.profileSelected = [&] { ++uploads; };
  root->SetSettingString(154, "ann");
  Frame();
  EXPECT_EQ(root->SettingAt(157)->GetInt(), 1);
  EXPECT_EQ(*root->SettingAt(158)->GetString(), "ann");
  EXPECT_EQ(profiles.SelectedName(), "ann");
  EXPECT_EQ(uploads, 1);
  EXPECT_TRUE(sys::FileExists(folder.Path() + "/profiles/ann.plr"));

  // A refused name leaves "ann" in use: 157 and 158 still show it.
  root->SetSettingString(154, "a/b");
  Frame();
  EXPECT_EQ(root->SettingAt(157)->GetInt(), 1);
  EXPECT_EQ(*root->SettingAt(158)->GetString(), "ann");
  EXPECT_EQ(profiles.Profiles().Count(), 1u);
  EXPECT_EQ(uploads, 1);

  root->SetSettingBool(159, 1);
  root->SetSettingString(154, "bob");
  Frame();
  EXPECT_FALSE(sys::FileExists(folder.Path() + "/profiles/bob.plr"));
  EXPECT_EQ(root->SettingAt(154)->GetInt(), 0);

  root->SetSettingString(155, "cy");
  Frame();
  EXPECT_TRUE(sys::FileExists(folder.Path() + "/profiles/cy.plr"));
  EXPECT_EQ(profiles.Profiles().Count(), 2u);
  EXPECT_EQ(root->SettingAt(155)->GetInt(), 0);
}

// 172 rescans the selected profile's saved games.
TEST_F(BuiltInReactionsTest, SavedGamesRescan) {
  Build(ScriptBuilder{});
  ASSERT_TRUE(profiles.CreateProfile("ann"));
  ASSERT_TRUE(profiles.SelectProfileByName("ann"));
  EXPECT_EQ(profiles.SavedStates().List().Count(), 0u);
  testing_support::WriteFile(folder.Path() + "/profiles/one.ann.sts", "x");
  root->SetSettingBool(172, 1);
  EXPECT_EQ(Frame(), Trace{"reaction 172"});
  ASSERT_EQ(profiles.SavedStates().List().Count(), 1u);
  EXPECT_EQ(profiles.SavedStates().List().Entries()[0].name, "one");
}

TEST_F(BuiltInReactionsTest, PlayFileHostsTheTextsFile) {
  Build(ScriptBuilder{});
  profiles.SetCurrent(1, 2);
  root->SetSettingString(184, kDemo);
  Frame();
  EXPECT_EQ(profiles.CurrentCampaign(), -1);
  EXPECT_EQ(profiles.CurrentLevel(), -1);
  EXPECT_EQ(session.ScenarioFile(), kDemo);
  EXPECT_EQ(root->SettingAt(184)->GetInt(), 0);
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  // A text beginning with "0" is no request.
  root->SetSettingString(184, "0other.tsc");
  Frame();
  EXPECT_EQ(session.ScenarioFile(), kDemo);
}

TEST_F(BuiltInReactionsTest, MouseLookModesFollowTheirStateSettings) {
  Build(ScriptBuilder{});
  std::vector<std::pair<int32_t, int32_t>> warps;
  root->setCursorPosition = [&](int32_t x, int32_t y) { warps.emplace_back(x, y); };
  root->UpdateMousePosition(100, 50);
  root->SetSettingBool(94, 1);
  Frame();
  EXPECT_EQ(root->captureMode, 3);
  EXPECT_TRUE(root->SettingBool(94));  // a state setting stays
  Frame();                              // kept true: no second warp
  root->SetSettingBool(94, 0);
  Frame();
  EXPECT_EQ(root->captureMode, 0);
  // Orbit: heading 180 of 360 is the middle of the band W/8 .. 7W/8; pitch 60 of 40 .. 80
  // is half the height.
  root->targetHeading = 180.0f;
  root->targetPitch = 60.0f;
  root->SetSettingBool(100, 1);
  Frame();
  EXPECT_EQ(root->captureMode, 2);
  root->SetSettingBool(100, 0);
  Frame();
  EXPECT_EQ(root->captureMode, 0);
  const std::vector<std::pair<int32_t, int32_t>> expected{{400, 300}, {100, 50}, {100 + 300, 300}, {100, 50}};
  EXPECT_EQ(warps, expected);
}

TEST_F(BuiltInReactionsTest, CommandModifiersEndTargetingWhenTurnedOff) {
  Build(ScriptBuilder{});
  root->SetSettingBool(135, 1);
  Frame();
  EXPECT_TRUE(root->commandModifiers[0]);
  root->targeting = true;
  root->SetSettingBool(136, 1);
  Frame();
  EXPECT_TRUE(root->targeting);
  root->SetSettingBool(135, 0);
  Frame();
  EXPECT_FALSE(root->commandModifiers[0]);
  EXPECT_TRUE(root->commandModifiers[1]);
  EXPECT_FALSE(root->targeting);
}

// --- The engine link: a loopback message server that the client joins as it joins the engine.

class ReactionMessagesTest : public nettest::MessageLayerTest {
 protected:
  void SetUp() override {
    MessageLayerTest::SetUp();
    PendingRequest = RequestCode::kNone;
    std::string error;
    game = ClientGame::Open(kDemo, false, false, error);
    ASSERT_TRUE(game) << error;
    ASSERT_TRUE(server.Open(0, 4, &game->Files(), ""));
    GameSessionSettings settings;
    settings.engineServerPort = server.Port();
    settings.sendBufferSize = 0;
    session = std::make_unique<GameSession>(settings, 0);
    session->SetScenarioFile(kDemo);
    ASSERT_GE(session->Scenario().PlayerCount(), 2);
    ASSERT_TRUE(session->ConnectToEngine(link, game->Files()));
    ASSERT_TRUE(Pump(link, [&] { return link.State() == ClientJoined || !link.IsConnected(); }));
    ASSERT_EQ(link.State(), ClientJoined);
    root = ProbeRoot(ScriptBuilder{});
    root->inGame = true;
    root->reactionLinks = ReactionLinks{};
    root->reactionLinks.session = session.get();
    root->reactionLinks.engineLink = &link;
    root->reactionLinks.game = game.get();
    root->SettingAt(48)->SetFloatRaw(game->rate);
    events.clear();
  }
  void TearDown() override { PendingRequest = RequestCode::kNone; }

  // Raises the setting (or sets its value) in a frame of its own; the messages the server
  // received meanwhile.
  // `raise` false: the caller has set the setting already.
  std::vector<std::pair<int, std::vector<uint8_t>>> Run(uint16_t n, std::optional<float> value = std::nullopt,
                                                        bool raise = true) {
    events.clear();
    if (value)
      root->SetSettingFloat(n, *value);
    else if (raise)
      root->SetSettingBool(n, 1);
    frameMs += 16;
    root->ApplySettingChanges(frameMs);
    // A marker message behind whatever the frame sent: everything before it has arrived.
    const std::array<uint8_t, 1> marker{0xEE};
    link.Send(200, marker);
    std::vector<std::pair<int, std::vector<uint8_t>>> received;
    Pump(link, [&] {
      for (const auto& e : events)
        if (e.kind == 200) return true;
      return false;
    });
    for (const auto& e : events)
      if (e.event == MessageServer::Message && e.kind != 200) received.emplace_back(e.kind, e.data);
    return received;
  }

  std::unique_ptr<ClientGame> game;
  std::unique_ptr<GameSession> session;
  MessageClient link;
  std::unique_ptr<InterfaceRoot> root;
  uint32_t frameMs = 1000;
};

using Received = std::vector<std::pair<int, std::vector<uint8_t>>>;

TEST_F(ReactionMessagesTest, GoldenBytes) {
  EXPECT_EQ(Run(43), (Received{{38, {}}}));
  EXPECT_EQ(Run(44), (Received{{37, {}}}));
  EXPECT_EQ(Run(51), (Received{{41, {}}}));
  // Command batches: count 1, then the engine's command code and its fields.
  root->reactionLinks.chosenPlayer = 1;
  EXPECT_EQ(Run(34), (Received{{16, {1, 8, 1}}}));
  EXPECT_EQ(Run(35), (Received{{16, {1, 9, 1}}}));
  EXPECT_EQ(Run(36), (Received{{16, {1, 10, 1}}}));
  EXPECT_EQ(Run(37), (Received{{16, {1, 11, 1}}}));
  EXPECT_EQ(Run(40), (Received{{16, {1, 7, 8}}}));
  EXPECT_EQ(Run(276), (Received{{16, {1, 12}}}));
  EXPECT_EQ(Run(277), (Received{{16, {1, 13}}}));
  EXPECT_EQ(Run(278), (Received{{16, {1, 14}}}));
  EXPECT_EQ(Run(279), (Received{{16, {1, 15}}}));
  for (uint16_t n : {43, 34, 40, 276}) EXPECT_EQ(root->SettingAt(n)->GetInt(), 0) << n;
}

// In a replay the engine plays the recorded player's view back and takes no command batch of
// the watcher: To present, the view's speeds and the time marks' keys send nothing and say so
// in the replay's note.
TEST_F(ReactionMessagesTest, ViewCommandsInAReplaySendNothingAndSayWhy) {
  testing_support::TempDir folder;
  std::string error;
  std::unique_ptr<ClientGame> replay = OpenDemoReplay(folder, error);
  ASSERT_TRUE(replay) << error;
  root->reactionLinks.game = replay.get();
  for (uint16_t n : {40, 276, 277, 278, 279}) {
    root->SettingAt(SettingIndex::kReplayNote)->SetStringRaw("");
    EXPECT_EQ(Run(n), Received{}) << n;
    EXPECT_EQ(root->SettingAt(n)->GetInt(), 0) << n;
    ASSERT_NE(root->SettingAt(SettingIndex::kReplayNote)->GetString(), nullptr);
    EXPECT_EQ(*root->SettingAt(SettingIndex::kReplayNote)->GetString(), kReplayViewNote) << n;
  }
  // F1 (to time mark 1) and Ctrl+F1 (set it) likewise: the engine plays the recorded marks.
  game->SetEngine(&link);
  root->localPlayer = &game->LocalPlayer();
  for (bool store : {false, true}) {
    root->SettingAt(SettingIndex::kReplayNote)->SetStringRaw("");
    root->SendFunctionKeyCommand(0, store);
    EXPECT_EQ(Run(0, std::nullopt, false), Received{}) << store;
    ASSERT_NE(root->SettingAt(SettingIndex::kReplayNote)->GetString(), nullptr);
    EXPECT_EQ(*root->SettingAt(SettingIndex::kReplayNote)->GetString(), kReplayViewNote) << store;
  }
  // The replay's pace is the game's time rate, which the engine takes in a replay.
  EXPECT_EQ(Run(48, 2.0f).size(), 1u);
  root->reactionLinks.game = game.get();
  // Outside a replay F1 goes out as command 7 with the mark's number.
  root->SendFunctionKeyCommand(0, false);
  EXPECT_EQ(Run(0, std::nullopt, false), (Received{{16, {1, 7, 0}}}));
  root->localPlayer = nullptr;
  game->SetEngine(nullptr);
}

// Once the engine took the local player out of the game it drops the player's batches: To
// present and the view's speeds send nothing and the console says why; the pause request,
// which the engine takes from anyone, still goes.
TEST_F(ReactionMessagesTest, ViewCommandsOfAPlayerOutOfTheGameSendNothingAndSayWhy) {
  EnsureConsoleWindows(*root);
  ASSERT_NE(ConsoleOutput(*root), nullptr);
  const TextRing& console = ConsoleOutput(*root)->ring;
  LocalPlayerState& player = game->LocalPlayer();
  root->localPlayer = &player;
  player.defeatMask = static_cast<uint16_t>(1u << player.LocalPlayer());
  for (uint16_t n : {40, 276, 277, 278, 279}) {
    const size_t lines = console.CurrentLine();
    EXPECT_EQ(Run(n), Received{}) << n;
    EXPECT_EQ(root->SettingAt(n)->GetInt(), 0) << n;
    ASSERT_EQ(console.CurrentLine(), lines + 1) << n;
    EXPECT_EQ(console.Line(lines), InterfaceRoot::kOutOfTheGameText) << n;
  }
  EXPECT_EQ(Run(43), (Received{{38, {}}}));
  player.defeatMask = 0;
  EXPECT_EQ(Run(40), (Received{{16, {1, 7, 8}}}));
  root->localPlayer = nullptr;
}

// 170: the engine saves only while paused, so a running game's save request follows a pause
// request on the same link; the typed name is made safe and the profile's name added.
TEST_F(ReactionMessagesTest, SaveRequestWhilePausedAndWhileRunning) {
  testing_support::TempDir user;
  ProfileManager profiles(user.Path(), user.Path());
  ASSERT_TRUE(profiles.CreateProfile("ann"));
  ASSERT_TRUE(profiles.SelectProfileByName("ann"));
  root->reactionLinks.profiles = &profiles;
  const std::string path = user.Path() + "/profiles/first try_.ann.sts";
  std::vector<uint8_t> payload(path.begin(), path.end());
  payload.push_back(0);
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    game->paused = paused;
    root->SetSettingString(170, "first try!");
    EXPECT_EQ(Run(170, std::nullopt, false), paused ? (Received{{40, payload}}) : (Received{{38, {}}, {40, payload}}));
    EXPECT_EQ(root->SettingAt(170)->GetInt(), 0);
  }
}

// The game skin's root, joined to this test's link and game, with `profiles` for its saves.
class GameSkinSaveTest : public ReactionMessagesTest {
 protected:
  static constexpr uint16_t kSaveOpen = 680, kConsoleOpen = 690, kConsoleEnterKey = 691, kConsoleEscKey = 692,
                            kConsoleTakesLines = 147;

  void SetUp() override {
    ReactionMessagesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(profiles.CreateProfile("ann"));
    ASSERT_TRUE(profiles.SelectProfileByName("ann"));
    auto skinned = std::make_unique<InterfaceRoot>(1024, 768, std::string(VORLEN_BUILT_SKINS) + "/game.skn", 0, 0, 1.0f);
    std::string error;
    ASSERT_TRUE(skinned->BuildFromSkinFile(nullptr, error)) << error;
    skinned->setCursorPosition = [](int32_t, int32_t) {};
    skinned->inGame = true;
    skinned->reactionLinks = root->reactionLinks;
    skinned->reactionLinks.profiles = &profiles;
    skinned->SettingAt(48)->SetFloatRaw(game->rate);
    root = std::move(skinned);
    game->paused = true;
    root->settingsChanged = true;
    EXPECT_EQ(Run(0, std::nullopt, false), Received{}) << "the skin's first run";
  }

  // As a player saves: Save opens the name line (and the console's input line), what a
  // refused name left in it is deleted, the name is typed and Enter confirms it. The messages
  // the engine received.
  Received SaveThroughTheNameLine(const std::string& name) {
    root->SetSettingBool(kSaveOpen, 1);
    root->SetSettingBool(kConsoleOpen, 1);
    EXPECT_EQ(Run(0, std::nullopt, false), Received{});
    EXPECT_TRUE(root->SettingBool(kConsoleTakesLines));
    while (!root->HintText().empty()) root->ConsoleDeleteLastCharacter();
    for (char c : name) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
    return ConfirmTheNameLine(name);
  }

  // Enter in the open name line (its character, then its key's bound setting). A save sent
  // closes the line and empties it; a refused one leaves `name` in it, and the next frame
  // opens the line again.
  Received ConfirmTheNameLine(const std::string& name) {
    root->ConsoleTypeCharacter('\r');
    root->SetSettingBool(kConsoleEnterKey, 1);
    Received received = Run(0, std::nullopt, false);
    if (!received.empty()) {
      EXPECT_FALSE(root->SettingBool(kSaveOpen));
      EXPECT_EQ(root->HintText(), "");
      return received;
    }
    EXPECT_EQ(Run(0, std::nullopt, false), Received{});
    EXPECT_TRUE(root->SettingBool(kSaveOpen)) << "the name line is open again";
    EXPECT_TRUE(root->SettingBool(kConsoleOpen));
    EXPECT_EQ(root->HintText(), name) << "the refused name is in it";
    return received;
  }

  std::string SavePath(const std::string& name) const { return user.Path() + "/profiles/" + name + ".ann.sts"; }
  static Received SaveRequest(const std::string& path) {
    std::vector<uint8_t> payload(path.begin(), path.end());
    payload.push_back(0);
    return Received{{40, payload}};
  }
  // The console output's last written line.
  std::string LastConsoleLine() const {
    const UI_ConsolePlayerTaggedOutput* output = ConsoleOutput(*root);
    if (!output || output->ring.CurrentLine() == 0) return {};
    return std::string(output->ring.Line(output->ring.CurrentLine() - 1));
  }

  testing_support::TempDir user;
  ProfileManager profiles{user.Path(), user.Path()};
};

// Enter's line end reaches the typed line too; the request names the file of the name alone.
TEST_F(GameSkinSaveTest, TheNameLineConfirmedWithEnterSavesUnderTheTypedName) {
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE("save " + std::to_string(save + 1));
    EXPECT_EQ(SaveThroughTheNameLine("Zweite"), SaveRequest(SavePath("Zweite")));
  }
}

// A name whose saved game is on disk asks before replacing it: the first save under it sends
// nothing and says so, the same name once more replaces it; another name in between, or a
// name without a save, saves at once.
TEST_F(GameSkinSaveTest, SavingUnderTheNameOfAnExistingSaveAsksFirst) {
  testing_support::WriteFile(SavePath("mine"), "the first save");
  EXPECT_EQ(SaveThroughTheNameLine("mine"), Received{});
  EXPECT_EQ(LastConsoleLine(), "A saved game named \"mine\" exists already: save under that name again to replace it.");
  EXPECT_EQ(SaveThroughTheNameLine("mine"), SaveRequest(SavePath("mine")));

  EXPECT_EQ(SaveThroughTheNameLine("mine"), Received{}) << "asked again after it was replaced";
  EXPECT_EQ(SaveThroughTheNameLine("other"), SaveRequest(SavePath("other")));
  EXPECT_EQ(SaveThroughTheNameLine("mine"), Received{}) << "another save in between: asked again";
  EXPECT_EQ(SaveThroughTheNameLine("mine"), SaveRequest(SavePath("mine")));
  EXPECT_EQ(testing_support::ReadFile(SavePath("mine")), "the first save") << "the file is the engine's to replace";
}

// A save name longer than the 63 characters a save's name may have is refused and said so,
// instead of being saved unseen under its first 63; a name of 63 saves under it whole.
TEST_F(GameSkinSaveTest, ASaveNameTooLongIsRefusedNotCut) {
  const struct {
    size_t length;
    bool saved;
  } cases[] = {{63, true}, {64, false}, {100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string name;
    for (size_t i = 0; i < c.length; ++i) name.push_back(static_cast<char>('a' + i % 26));
    const Received received = SaveThroughTheNameLine(name);
    if (c.saved) {
      EXPECT_EQ(received, SaveRequest(SavePath(name)));
    } else {
      EXPECT_EQ(received, Received{});
      EXPECT_EQ(LastConsoleLine(), "A save name has at most 63 characters; this one has " + std::to_string(c.length) +
                                       ": the game was not saved.");
    }
  }
}

// A save name within its 63 characters still makes a file name longer than the 255 bytes the
// disk takes beside a long profile name whose letters take three bytes each there ("\x80" is
// the euro sign): it is refused at once and said why, and stays in the line to be shortened;
// the longest name that fits saves.
TEST_F(GameSkinSaveTest, ASaveWhoseFileNameWouldBeTooLongIsRefusedAtOnce) {
  const std::string euros(63, '\x80');
  ASSERT_TRUE(profiles.CreateProfile(euros));
  ASSERT_TRUE(profiles.SelectProfileByName(euros));
  // 189 bytes of the profile's name, the two points and "sts": 61 bytes are left.
  EXPECT_EQ(SaveThroughTheNameLine(std::string(62, 'a')), Received{});
  EXPECT_EQ(LastConsoleLine(),
            "The save's file name would be 256 bytes long beside the profile's name, and a file name holds at most 255: "
            "shorten the name; the game was not saved.");
  EXPECT_EQ(root->HintText(), std::string(62, 'a'));
  root->ConsoleDeleteLastCharacter();
  const std::string path = profiles.SavedStates().SavePath(std::string(61, 'a'));
  EXPECT_EQ(path.size() - path.rfind('/') - 1, 255u);
  EXPECT_EQ(ConfirmTheNameLine(std::string(61, 'a')), SaveRequest(path));
}

// A refused name is not typed again: the line opens again holding it, so a name too long is
// shortened with Backspace and saved, and the name of an existing save is confirmed with
// Enter alone to replace that save.
TEST_F(GameSkinSaveTest, ARefusedNameStaysInTheLineToBeShortenedOrConfirmed) {
  const std::string tooLong(70, 'k');
  EXPECT_EQ(SaveThroughTheNameLine(tooLong), Received{});
  for (int i = 0; i < 7; ++i) root->ConsoleDeleteLastCharacter();
  EXPECT_EQ(ConfirmTheNameLine(std::string(63, 'k')), SaveRequest(SavePath(std::string(63, 'k'))));

  testing_support::WriteFile(SavePath("mine"), "the first save");
  EXPECT_EQ(SaveThroughTheNameLine("mine"), Received{});
  EXPECT_EQ(ConfirmTheNameLine("mine"), SaveRequest(SavePath("mine")));

  // Escape closes the line the refusal opened and empties it.
  EXPECT_EQ(SaveThroughTheNameLine(tooLong), Received{});
  root->SetSettingBool(kConsoleEscKey, 1);
  EXPECT_EQ(Run(0, std::nullopt, false), Received{});
  EXPECT_FALSE(root->SettingBool(kSaveOpen));
  EXPECT_EQ(root->HintText(), "");
}

TEST_F(ReactionMessagesTest, SpeedIsAskedOnceAndShowsTheGamesValueAgain) {
  EXPECT_EQ(Run(48, 2.5f), (Received{{71, {0x00, 0x00, 0x20, 0x40}}}));
  EXPECT_EQ(root->SettingAt(48)->GetFloat(), game->rate);
  // The shown value equals the game's: the next frame sends nothing.
  root->settingsChanged = true;
  EXPECT_EQ(Run(49), Received{});
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), -1.0f, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(Run(48, bad), Received{}) << bad;
    EXPECT_EQ(root->SettingAt(48)->GetFloat(), game->rate) << bad;
  }
}

TEST_F(ReactionMessagesTest, RelationCommandsNeedAChosenPlayerOfTheGame) {
  const int32_t count = session->Scenario().PlayerCount();
  for (int32_t chosen : {-1, count, count + 1, 255, std::numeric_limits<int32_t>::max()}) {
    root->reactionLinks.chosenPlayer = chosen;
    for (uint16_t n : {34, 35, 36, 37}) {
      EXPECT_EQ(Run(n), Received{}) << chosen << " " << n;
      EXPECT_FALSE(root->SettingBool(n));
    }
  }
  root->reactionLinks.chosenPlayer = count - 1;
  EXPECT_EQ(Run(34), (Received{{16, {1, 8, static_cast<uint8_t>(count - 1)}}}));
}

TEST_F(ReactionMessagesTest, ReconnectJoinsAgain) {
  root->reactionLinks.focusedValue = [] { return 1; };
  root->SetSettingBool(207, 1);
  root->SetSettingBool(55, 1);
  root->ApplySettingChanges(2000);
  EXPECT_FALSE(root->SettingBool(55));
  ASSERT_TRUE(Pump(link, [&] { return link.State() == ClientJoined || !link.IsConnected(); }));
  EXPECT_EQ(link.State(), ClientJoined);
  EXPECT_EQ(session->localPlayer, 1u);
  EXPECT_FALSE(root->SettingBool(53));
  // Without a server to join: 53 and the link's text; a focused value that is no player of
  // the game leaves the viewed player.
  server.Close();
  root->reactionLinks.focusedValue = [] { return 99; };
  root->SetSettingBool(55, 1);
  root->ApplySettingChanges(2100);
  EXPECT_EQ(session->localPlayer, 1u);
  EXPECT_TRUE(root->SettingBool(53));
  EXPECT_EQ(*root->SettingAt(54)->GetString(), "Could not connect to host");
}

}  // namespace
