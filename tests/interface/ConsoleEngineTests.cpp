// The console against a real Tidewarden on the demo, with replays recorded: the game skin's
// Enter key opens the console, lines arrive as SDL text events through the window procedure,
// Enter sends them (reaction 148), and what comes back reaches the console output and the
// settings. The engine's replay then holds the console's messages byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "EngineHarness.h"
#include "GLTestSupport.h"
#include "config/Configuration.h"
#include "host/EngineLink.h"
#include "host/ReplayFile.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "platform/GLWindow.h"
#include "platform/startup/ClientProgram.h"
#include "platform/startup/GameOutlet.h"
#include "platform/startup/MessageLoop.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "session/PendingRequest.h"
#include "sys/Clock.h"

namespace {

// The one replay an engine wrote under `userDataFolder`, loaded.
void LoadTheOnlyReplay(const std::string& userDataFolder, ReplayFile& replay) {
  std::vector<std::string> replays;
  for (const auto& entry : std::filesystem::directory_iterator(userDataFolder + "/replays"))
    if (entry.path().extension() == ".rrp") replays.push_back(entry.path().string());
  ASSERT_EQ(replays.size(), 1u);
  std::string error;
  ASSERT_TRUE(LoadReplay(replays[0], replay, error)) << error;
}

using engine_harness::EngineHarness;
using engine_harness::EngineLaunch;

const std::string kDemo = std::string(VORLEN_LEVELS_FOLDER) + "/demo.tsc";
constexpr uint16_t kPaused = 45;

class ConsoleEngine : public gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    PendingRequest = RequestCode::kNone;
    harness.WriteConfiguration("LogGameReplayData=1\n");
    EngineLaunch launch;
    launch.scenarioPath = kDemo;
    launch.playerMask = PlayerMask();
    ASSERT_TRUE(harness.Launch(launch));
    ASSERT_TRUE(harness.AcceptLink()) << harness.EngineOutput();
    ASSERT_FALSE(harness.ReadProgressWords().empty());
    std::vector<uint8_t> block;
    ASSERT_TRUE(harness.ReadKeyBlock(block)) << harness.EngineOutput();
    keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));

    configuration = Configuration::ReadFromFolder(Folder());
    program = std::make_unique<ClientProgram>(configuration, 0);
    program->session->SetScenarioFile(kDemo);
    std::string error;
    program->game = ClientGame::Open(kDemo, false, (PlayerMask() & 0x8000) != 0, error);
    ASSERT_TRUE(program->game) << error;
    ClientGame& game = *program->game;
    game.SetScenario(program->session->Scenario(), 0);

    // The game skin without its pictures: its script and keys are what the test drives.
    auto root = std::make_unique<InterfaceRoot>(1024, 768, std::string(VORLEN_BUILT_SKINS) + "/game.skn", 0, 0, 1.0f);
    root->inGame = true;
    ASSERT_TRUE(root->BuildFromSkinFile(nullptr, error)) << error;
    program->root = std::move(root);
    InterfaceRoot& r = *program->root;
    r.localPlayer = &game.LocalPlayer();
    r.setCursorPosition = [](int32_t, int32_t) {};
    program->gameOutlet = std::make_unique<ProgramGameOutlet>(r, nullptr);
    game.SetOutlet(program->gameOutlet.get());
    program->networkClient = std::make_unique<MessageClient>();
    ASSERT_TRUE(program->networkClient->Connect("127.0.0.1", harness.EnginePort(), 0, "anna", &game.Files(), nullptr,
                                                0, keys[0]));
    game.SetEngine(program->networkClient.get());
    r.reactionLinks.session = program->session.get();
    r.reactionLinks.game = &game;
    r.reactionLinks.engineLink = program->networkClient.get();
    r.SettingAt(48)->SetFloatRaw(game.rate);
    r.SetSettingBool(kPaused, 1);  // a new game shows paused until the engine says otherwise
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    ASSERT_TRUE(FramesUntil([&] { return game.LocalPlayer().displayNames[0] == "anna"; })) << harness.EngineOutput();
  }
  void TearDown() override {
    harness.Kill();
    program.reset();
    PendingRequest = RequestCode::kNone;
    GLTest::TearDown();
  }

  // One frame of the program: the window's events, the engine's messages, the script and
  // the reactions, the command queue.
  void Frame() {
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event)) MainWindowProc(*program, event);
    program->game->Update();
    nowMs += 16;
    program->root->ApplySettingChanges(nowMs);
    program->game->LocalPlayer().SendQueuedCommands();
  }
  bool FramesUntil(const std::function<bool()>& done, uint32_t limitMs = 20000) {
    // A liveness limit: longer in the sanitizer build.
    const auto liveness = static_cast<uint32_t>(testing_support::LimitMs(static_cast<int>(limitMs)));
    const uint32_t start = sys::MonotonicMs();
    while (!done()) {
      if (sys::MonotonicMs() - start > liveness || program->game->ConnectionLost()) return false;
      Frame();
      SDL_Delay(1);
    }
    return true;
  }
  // Enter opens the console, the text is typed, Enter sends it and closes the console.
  void TypeLine(const std::string& text) {
    gltest::PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    Frame();
    ASSERT_TRUE(program->root->SettingBool(145)) << "Enter opens the console";
    gltest::PushText(text);
    Frame();
    EXPECT_EQ(program->root->ConsoleInputLine(), text);
    gltest::PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    Frame();
    Frame();
    EXPECT_FALSE(program->root->SettingBool(145)) << "Enter closes the console";
    EXPECT_EQ(program->root->ConsoleInputLine(), "");
  }
  // True while the console output holds the line, with that tag.
  bool Shows(const std::string& line, uint8_t tag) const {
    const TextRing& ring = ConsoleOutput(*program->root)->ring;
    for (size_t i = 0; i < TextRing::kLineCount; ++i)
      if (ring.Line(i) == line && ring.Tag(i) == tag) return true;
    return false;
  }

  // The engine's human players: anna alone by default.
  virtual uint16_t PlayerMask() const { return 1; }

  EngineHarness harness;
  PlayerKeyTable keys{};
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
  uint32_t nowMs = 1000;
};

TEST_F(ConsoleEngine, TypedLinesPauseChatWhisperAndAreRecorded) {
  InterfaceRoot& root = *program->root;
  ASSERT_NO_FATAL_FAILURE(TypeLine("/unpause"));
  EXPECT_TRUE(Shows("Game Unpaused.", 255));
  ASSERT_TRUE(FramesUntil([&] { return !root.SettingBool(kPaused); })) << "kind 39 (0) clears 45";
  EXPECT_FALSE(program->game->paused);

  ASSERT_NO_FATAL_FAILURE(TypeLine("/pause"));
  EXPECT_TRUE(Shows("Game Paused.", 255));
  ASSERT_TRUE(FramesUntil([&] { return root.SettingBool(kPaused); }));

  ASSERT_NO_FATAL_FAILURE(TypeLine("hello"));
  ASSERT_TRUE(FramesUntil([&] { return Shows("anna: hello", 0); }));
  ASSERT_NO_FATAL_FAILURE(TypeLine("/player /1 hi"));
  ASSERT_TRUE(FramesUntil([&] { return Shows("anna: hi", 0); }));
  EXPECT_TRUE(Shows("> player /1 hi", 255));

  // The replay holds the four messages as they were sent.
  ReplayFile replay;
  ASSERT_NO_FATAL_FAILURE(LoadTheOnlyReplay(harness.UserDataFolder(), replay));
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
  for (const ReplayRecord& record : replay.records)
    if (record.event == 1 && record.kind >= 32 && record.kind <= 38 && record.player == 0)
      sent.emplace_back(record.kind, record.data);
  const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected = {
      {37, {}}, {38, {}}, {33, {'h', 'e', 'l', 'l', 'o', '\n'}}, {32, {0, 'h', 'i', '\n'}}};
  EXPECT_EQ(sent, expected);
}

// A network game of anna and bert: bert pauses, taking a timeout. While it runs the engine
// ignores anna's unpause, so her console says so instead of "Game Unpaused.".
class ConsoleEngineTwoPlayers : public ConsoleEngine {
 protected:
  uint16_t PlayerMask() const override { return 0x8003; }
};

TEST_F(ConsoleEngineTwoPlayers, UnpauseDuringAnotherPlayersTimeoutSaysItCannot) {
  MessageClient bert;
  ASSERT_EQ(harness.Join(bert, 1, keys[1], program->game->Files(), "bert"), "") << harness.EngineOutput();
  ClientGame& game = *program->game;
  ASSERT_TRUE(FramesUntil([&] { return !game.paused; })) << "the game runs once both have joined";
  ASSERT_TRUE(bert.Send(38, {}));
  ASSERT_TRUE(FramesUntil([&] {
    const PlayerBlock& block = game.LocalPlayer().Block();
    return game.paused && block.pausingPlayer == 1 && block.timeoutRemainingMs != 0xFFFFFFFFu;
  })) << harness.EngineOutput();
  ASSERT_NO_FATAL_FAILURE(TypeLine("/unpause"));
  EXPECT_TRUE(Shows("Cannot Unpause: another player's timeout is running; until it ends only they can unpause.", 255));
  EXPECT_FALSE(Shows("Game Unpaused.", 255));
}

// A network game waits, paused, until both its players have joined, and takes no resume
// before: anna's Resume while bert has not joined yet says whom the game waits for, and once
// he joins the game runs by itself.
TEST_F(ConsoleEngineTwoPlayers, ResumeBeforeEveryPlayerJoinedSaysWhomTheGameWaitsFor) {
  ClientGame& game = *program->game;
  InterfaceRoot& root = *program->root;
  ASSERT_TRUE(FramesUntil([&] {
    const std::vector<uint32_t>& times = game.LocalPlayer().Block().playerTimes;
    return times.size() == 2 && times[1] != PlayerBlock::kNoPlayerTime;
  })) << "anna hears of bert as a player of the game";
  ASSERT_TRUE(game.paused);
  root.SetSettingBool(44, 1);  // Resume
  Frame();
  EXPECT_TRUE(Shows("Cannot resume: the game waits for player 2 to join; it starts by itself once every player has "
                    "joined (Menu leaves it)",
                    255));
  for (int frame = 0; frame < 20; ++frame) Frame();
  EXPECT_TRUE(game.paused);

  MessageClient bert;
  ASSERT_EQ(harness.Join(bert, 1, keys[1], game.Files(), "bert"), "") << harness.EngineOutput();
  ASSERT_TRUE(FramesUntil([&] { return !game.paused; })) << "the game runs once both have joined";
  // Paused later by anna herself, her Resume goes to the engine again.
  ASSERT_TRUE(program->networkClient->Send(38, {}));
  ASSERT_TRUE(FramesUntil([&] { return game.paused; }));
  bert.Close();  // bert leaves: the game no longer waits for anybody
  root.SetSettingBool(44, 1);
  ASSERT_TRUE(FramesUntil([&] { return !game.paused; })) << "anna's own Resume";
}

// In a game of two human players the engine keeps the game's speed as it is: Faster says so
// on the console, and the request is not sent (the engine's replay holds none).
TEST_F(ConsoleEngineTwoPlayers, FasterSaysTheSpeedOfAGameOfSeveralPlayersStays) {
  MessageClient bert;
  ASSERT_EQ(harness.Join(bert, 1, keys[1], program->game->Files(), "bert"), "") << harness.EngineOutput();
  ClientGame& game = *program->game;
  InterfaceRoot& root = *program->root;
  ASSERT_TRUE(FramesUntil([&] {
    const std::vector<uint32_t>& times = game.LocalPlayer().Block().playerTimes;
    return !game.paused && times.size() == 2 && times[1] != PlayerBlock::kNoPlayerTime;
  })) << "the game runs once both have joined, and anna hears of bert";
  const float rate = game.rate;
  root.SetSettingFloat(48, rate * 2.0f);  // as the skin's Faster does
  Frame();
  EXPECT_TRUE(Shows(InterfaceRoot::kGameSpeedFixedText, 255));
  EXPECT_EQ(root.SettingAt(48)->GetFloat(), rate);
  // A pause sent after it on the same link: once the game shows it paused, the engine has
  // taken (and recorded) whatever came before it.
  ASSERT_TRUE(program->networkClient->Send(38, {}));
  ASSERT_TRUE(FramesUntil([&] { return game.paused; })) << harness.EngineOutput();
  EXPECT_EQ(game.rate, rate);
  ReplayFile replay;
  ASSERT_NO_FATAL_FAILURE(LoadTheOnlyReplay(harness.UserDataFolder(), replay));
  for (const ReplayRecord& record : replay.records) EXPECT_NE(record.kind, 71) << "a speed request was sent";
}

}  // namespace
