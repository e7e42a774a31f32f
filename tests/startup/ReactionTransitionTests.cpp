// The skin's transition requests against a real engine: playing a file alone starts a
// Tidewarden on it, stopping and restarting leave no process behind, pause and resume stop
// and run the engine's ticks, and the way back to the main menu ends the engine.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <tuple>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../host/SavedDemo.h"
#include "CampaignTestLevels.h"
#include "DemoScenario.h"
#include "EngineHarness.h"
#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "config/Configuration.h"
#include "host/ObjectLayout.h"
#include "host/ReplayFile.h"
#include "net/Sockets.h"
#include "interface/BuiltInReactions.h"
#include "interface/ConsoleWindows.h"
#include "platform/startup/ClientProgram.h"
#include "session/CampaignFlow.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"
#include "sys/Files.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "writers/CampaignWriter.h"
#include "writers/ScriptAssemblyText.h"

namespace {

const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

bool NoChildren() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

bool ProcessGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0; }

// The TCP sockets of this process whose peer has closed while this end stays open.
int HalfClosedSockets() { return testing_support::OwnTcpSockets("08"); }

class ReactionTransitions : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingRequest = RequestCode::kNone;
    sys::MakeDirectories(work.Path() + "/Vorlen_LocalUserData/profiles");
    testing_support::UseProgramHome(home.Path());
    previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(work.Path());
    configuration = Configuration::ReadFromFolder(work.Path());
    program = std::make_unique<ClientProgram>(configuration, 0);
    GameSessionSettings settings;
    settings.enginePath = VORLEN_TIDEWARDEN;
    settings.localServerPort = 0;
    settings.engineServerPort = testing_support::FreePort();
    // The folder where the engine, with this home, reads its configuration and records.
    settings.userDataFolder = UserFolder();
    program->session = std::make_unique<GameSession>(settings, 0);
    // The profiles where the engine, with this home, keeps its saves.
    program->profiles = std::make_unique<ProfileManager>(UserFolder(), ".");
    program->windowGeometry = [] { return WindowGeometry{800, 600, 0, 0}; };
    program->OpenFirstScreen(nullptr, false);
  }
  void TearDown() override {
    program.reset();
    PendingRequest = RequestCode::kNone;
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f;
    std::filesystem::current_path(previousFolder);
  }
  // The skin's writes, then the frame's script run and reactions.
  void Frame(const std::function<void(InterfaceRoot&)>& writes) {
    writes(*program->root);
    frameMs += 16;
    program->root->ApplySettingChanges(frameMs);
  }
  // Plays the demo alone the way a skin asks for it: 184 names the file, 185 starts it.
  void PlayDemo() {
    Frame([](InterfaceRoot& root) {
      root.SetSettingString(184, kDemo);
      root.SetSettingBool(185, 1);
    });
    ASSERT_EQ(PendingRequest, RequestCode::kScenario);
    program->RunPendingRequest();
    ASSERT_TRUE(program->game);
    program->root->inGame = true;  // as the live root of a game is built
    ASSERT_TRUE(program->session->EngineRunning());
    ASSERT_EQ(program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetInt(), 0);
  }

  // Pumps the game's engine messages until `done` holds (true) or 20 s pass (a liveness
  // limit: longer in the sanitizer build).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(20000));
    while (std::chrono::steady_clock::now() < end) {
      program->game->Update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  std::string UserFolder() const { return home.Path() + "/Documents/Vorlen"; }

  // A host's session of its own, with the real engine and a port of its own.
  static GameSessionSettings HostSettings() {
    GameSessionSettings settings;
    settings.enginePath = VORLEN_TIDEWARDEN;
    settings.localServerPort = 0;
    settings.engineServerPort = testing_support::FreePort();
    return settings;
  }
  // The host starts its engine for the demo's two players; this program joins it as the
  // second, with the key handed over as the host's lobby hands it (kind 9).
  void JoinHostsEngine(GameSession& host) {
    ASSERT_TRUE(host.HostGame("", kDemo, "", false));
    host.connectionPlayer[1] = 1;
    ASSERT_EQ(host.LaunchEngine(true), std::nullopt);
    GameSession& joiner = *program->session;
    joiner.SetScenarioFile(kDemo);
    ByteWriter keys;
    keys.U32(host.Keys()[1]).U16(host.EngineServerPort()).U8(1);
    joiner.HandleLobbyMessage(9, keys.Bytes());
    PendingRequest = RequestCode::kJoinedGame;
    program->RunPendingRequest();
    ASSERT_TRUE(program->game);
    ASSERT_TRUE(program->game->IsNetwork());
    ASSERT_FALSE(joiner.EngineRunning());
    program->root->inGame = true;
    EnsureConsoleWindows(*program->root);
    MessageClient& link = *program->networkClient;
    ASSERT_TRUE(PumpUntil([&] { return link.State() == ClientJoined; }));
  }
  std::string LastConsoleLine() const {
    const UI_ConsolePlayerTaggedOutput* output = ConsoleOutput(*program->root);
    if (!output || output->ring.CurrentLine() == 0) return {};
    return std::string(output->ring.Line(output->ring.CurrentLine() - 1));
  }

  testing_support::TempDir home;
  testing_support::TempDir work;
  std::filesystem::path previousFolder;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
  uint32_t frameMs = 1000;
};

TEST_F(ReactionTransitions, PlayingAFileStartsTheEngineOnItAndTheMenuEndsIt) {
  program->profiles->SetCurrent(1, 2);
  PlayDemo();
  EXPECT_EQ(program->profiles->CurrentCampaign(), -1);
  EXPECT_EQ(program->profiles->CurrentLevel(), -1);
  const pid_t engine = program->session->EnginePid();
  const std::vector<std::string> args = testing_support::ProcessArguments(engine);
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], VORLEN_TIDEWARDEN);
  EXPECT_TRUE(args[1] == kDemo || args[1] == "\"" + kDemo + "\"") << args[1];

  // 58 outside a campaign: the main menu, and no engine left.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(58, 1); });
  EXPECT_EQ(PendingRequest, RequestCode::kMainMenu);
  program->RunPendingRequest();
  EXPECT_FALSE(program->game);
  EXPECT_TRUE(ProcessGone(engine));
  EXPECT_TRUE(NoChildren());
}

TEST_F(ReactionTransitions, StopAndRestartLeaveNoProcess) {
  PlayDemo();
  const pid_t first = program->session->EnginePid();
  // 59: the engine stops in this frame, the scenario starts again in the next.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(59, 1); });
  EXPECT_TRUE(ProcessGone(first));
  EXPECT_TRUE(NoChildren());
  EXPECT_FALSE(program->session->EngineRunning());
  EXPECT_EQ(PendingRequest, RequestCode::kScenario);
  program->RunPendingRequest();
  ASSERT_TRUE(program->session->EngineRunning());
  const pid_t second = program->session->EnginePid();
  EXPECT_NE(second, first);

  // 187 stops it where it is.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(187, 1); });
  EXPECT_TRUE(ProcessGone(second));
  EXPECT_TRUE(NoChildren());
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  EXPECT_TRUE(program->game);

  // 49 goes back to the main menu.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(49, 1); });
  EXPECT_EQ(PendingRequest, RequestCode::kMainMenu);
  program->RunPendingRequest();
  EXPECT_FALSE(program->game);
  EXPECT_TRUE(NoChildren());
}

// A game named on the command line joins an engine started for it beforehand (client port 0).
// Without one on the engine port, or with a number that names no player of the scenario, the
// player is left on the main menu, which says why, instead of in an empty paused game that
// only says it could not connect; with one, the game stays and its link is up.
TEST_F(ReactionTransitions, AGameOnTheCommandLineJoinsItsEngineOrLeavesTheMenuSayingWhy) {
  const uint16_t port = testing_support::FreePort();
  const std::string portText = std::to_string(port);
  struct Case {
    int32_t player;
    bool engine;
    std::string shown;  // the menu's text; empty: the game stays
  };
  const std::vector<Case> cases = {
      {0, false, "No engine on port " + portText + " for demo.tsc: start it from this menu."},
      {7, false, "demo.tsc has no player 7: its players are 0 to 1."},
      {7, true, "demo.tsc has no player 7: its players are 0 to 1."},
      {0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("player " + std::to_string(c.player) + (c.engine ? " with" : " without") + " an engine");
    engine_harness::EngineHarness harness;
    if (c.engine) {
      engine_harness::EngineLaunch launch;
      launch.engine = VORLEN_TIDEWARDEN;
      launch.scenarioPath = kDemo;
      launch.clientPort = 0;
      harness.UseEnginePort(port);
      ASSERT_TRUE(harness.Launch(launch));
      // The engine answers once it has loaded the game.
      bool listening = false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(20000));
      while (!listening && std::chrono::steady_clock::now() < end) {
        TcpConnection probe;
        listening = TcpConnect(probe, "127.0.0.1", port, false);
        if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_TRUE(listening) << harness.EngineOutput();
    }
    program = std::make_unique<ClientProgram>(configuration, c.player);
    GameSessionSettings settings;
    settings.enginePath = VORLEN_TIDEWARDEN;
    settings.localServerPort = 0;
    settings.engineServerPort = port;
    program->session = std::make_unique<GameSession>(settings, c.player);
    program->profiles = std::make_unique<ProfileManager>(UserFolder(), ".");
    program->windowGeometry = [] { return WindowGeometry{800, 600, 0, 0}; };
    program->OpenFirstScreen(&kDemo, false);
    ASSERT_TRUE(program->game);
    EXPECT_EQ(program->KeepFirstGameOrShowMenu(), c.shown.empty());
    ASSERT_TRUE(program->root);
    if (c.shown.empty()) {
      EXPECT_TRUE(program->game);
      ASSERT_TRUE(program->networkClient);
      EXPECT_TRUE(program->networkClient->IsConnected());
    } else {
      EXPECT_FALSE(program->game);
      EXPECT_EQ(program->root->SkinFile(), "skins/menu.skn");
      ASSERT_NE(program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString(), nullptr);
      EXPECT_EQ(*program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString(), c.shown);
    }
    program.reset();
    harness.Kill();
  }
}

// A save asked for by 170 is watched: the engine's file landing tells that it saved; a
// profiles folder that cannot hold it tells at once that it did not.
TEST_F(ReactionTransitions, ASavesOutcomeIsToldFromTheFileTheEngineWrites) {
  PlayDemo();
  MessageClient& link = *program->networkClient;
  ASSERT_TRUE(PumpUntil([&] { return link.State() == ClientJoined; }));
  SaveWatch& watch = program->session->saveWatch;
  const std::string folder = UserFolder() + "/profiles";
  Frame([](InterfaceRoot& root) { root.SetSettingString(170, "mine"); });
  ASSERT_TRUE(watch.Watching());
  EXPECT_EQ(watch.Path(), folder + "/mine.default.sts");
  SaveWatch::Outcome outcome = SaveWatch::Outcome::Waiting;
  EXPECT_TRUE(PumpUntil([&] {
    outcome = watch.Check(frameMs);
    return outcome != SaveWatch::Outcome::Waiting;
  }));
  EXPECT_EQ(outcome, SaveWatch::Outcome::Saved);
  EXPECT_EQ(watch.Message(), "Game saved: mine.default.sts");
  EXPECT_TRUE(sys::FileExists(folder + "/mine.default.sts"));

  // The profiles folder turned into a file: the save cannot land, and the player is told.
  std::filesystem::rename(folder, folder + ".away");
  testing_support::WriteFile(folder, "not a folder");
  Frame([](InterfaceRoot& root) { root.SetSettingString(170, "again"); });
  EXPECT_EQ(watch.Check(frameMs), SaveWatch::Outcome::Failed);
  EXPECT_EQ(watch.Message(), "The game was not saved: " + folder + " is not a folder.");
}

// A game the configuration asks to record whose replays folder cannot take a file: its
// engine records nothing and says so only on its error output, so the game's console tells
// the player why. A game that is recorded, or not asked to be, says nothing.
TEST_F(ReactionTransitions, AGameItsEngineCannotRecordIsSaidOnTheConsole) {
  const std::string replays = UserFolder() + "/replays";
  const auto recordingNote = [this] {
    EnsureConsoleWindows(*program->root);
    const std::string before = LastConsoleLine();
    BuiltInReactions::PumpRecordingNote(*program->root);
    const std::string after = LastConsoleLine();
    return after == before ? std::string() : after;
  };
  const auto replayCount = [&] {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it(replays, error), end; !error && it != end; it.increment(error))
      count += it->path().extension() == ".rrp" ? 1 : 0;
    return count;
  };
  sys::MakeDirectories(UserFolder());
  testing_support::WriteFile(UserFolder() + "/configuration.ini", "LogGameReplayData=1\n");
  std::filesystem::remove_all(replays);
  testing_support::WriteFile(replays, "not a folder");
  PlayDemo();
  EXPECT_EQ(recordingNote(), "This game is not recorded as a replay: " + replays + " is not a folder.");
  EXPECT_EQ(recordingNote(), "") << "said once";

  // A folder it can write to: the replay is there, and nothing is said.
  std::filesystem::remove(replays);
  sys::MakeDirectories(replays);
  PlayDemo();
  EXPECT_EQ(replayCount(), 1);
  EXPECT_EQ(recordingNote(), "");

  // Not asked to record: nothing is recorded, and nothing said.
  testing_support::WriteFile(UserFolder() + "/configuration.ini", "LogGameReplayData=0\n");
  PlayDemo();
  EXPECT_EQ(replayCount(), 1);
  EXPECT_EQ(recordingNote(), "");
}

// An engine that dies with a save asked of it writes none: the player is told at once that
// the engine stopped, instead of waiting out the save's deadline for a guess at the disk.
TEST_F(ReactionTransitions, ASaveWhoseEngineDiesIsToldAtOnce) {
  PlayDemo();
  ASSERT_TRUE(PumpUntil([&] { return program->networkClient->State() == ClientJoined; }));
  EnsureConsoleWindows(*program->root);
  const pid_t engine = program->session->EnginePid();
  ASSERT_GT(engine, 0);
  // Stopped, the engine cannot take the request before it is killed.
  ASSERT_EQ(kill(engine, SIGSTOP), 0);
  Frame([](InterfaceRoot& root) { root.SetSettingString(170, "lost"); });
  SaveWatch& watch = program->session->saveWatch;
  ASSERT_TRUE(watch.Watching());
  ASSERT_EQ(kill(engine, SIGKILL), 0);
  // The frame's order: the session's work, then the save's watch, on a clock that stands.
  ASSERT_TRUE(PumpUntil([&] {
    program->session->Update();
    BuiltInReactions::PumpSaveWatch(*program->root, frameMs);
    return !watch.Watching();
  }));
  EXPECT_EQ(LastConsoleLine(), "The game was not saved: the game's engine stopped before it wrote lost.default.sts.");
  EXPECT_FALSE(sys::FileExists(UserFolder() + "/profiles/lost.default.sts"));
}

// A joiner's Save: the host's engine writes saves only on its own machine, so the joined game
// is not paused for a file that would never reach the joiner; the console says who saves.
TEST_F(ReactionTransitions, AJoinersSaveSendsNothingAndSaysTheHostSaves) {
  GameSession host(HostSettings(), 0);
  JoinHostsEngine(host);
  MessageClient& link = *program->networkClient;
  GameSession& joiner = *program->session;

  Frame([](InterfaceRoot& root) { root.SetSettingString(170, "mine"); });
  EXPECT_EQ(program->root->SettingAt(170)->GetInt(), 0);
  EXPECT_FALSE(joiner.saveWatch.Watching());
  EXPECT_EQ(LastConsoleLine(), BuiltInReactions::kJoinedSaveRefused);
  // A save of the link's own behind the frame's messages (the engine, waiting for the host,
  // is paused and saves): once its file is there, whatever the Save sent has been handled.
  const std::string marker = UserFolder() + "/profiles/marker.default.sts";
  std::vector<uint8_t> request(marker.begin(), marker.end());
  request.push_back(0);
  ASSERT_TRUE(link.Send(40, request));
  ASSERT_TRUE(PumpUntil([&] { return sys::FileExists(marker); }));
  EXPECT_FALSE(sys::FileExists(UserFolder() + "/profiles/mine.default.sts"));
  host.StopEngine();
}

// While the host's timeout runs (its pause, or the pause its save asked for) the engine takes
// no resume from the joiner: Resume says whose timeout it is instead of doing nothing.
TEST_F(ReactionTransitions, AJoinersResumeDuringTheHostsTimeoutSaysWhoseItIs) {
  GameSession host(HostSettings(), 0);
  JoinHostsEngine(host);
  MessageClient hostLink;
  ASSERT_TRUE(host.ConnectToEngine(hostLink, host.Signature()));
  const auto drainHost = [&] {
    ClientMessage message;
    for (int i = 0; i < 256 && hostLink.Poll(message) != MessageClient::Nothing; ++i) {
    }
  };
  ASSERT_TRUE(PumpUntil([&] {
    drainHost();
    return hostLink.State() == ClientJoined && !program->game->paused;
  }));
  ASSERT_TRUE(hostLink.Send(38, {}));
  const PlayerBlock& block = program->game->LocalPlayer().Block();
  ASSERT_TRUE(PumpUntil([&] {
    drainHost();
    return program->game->paused && block.pausingPlayer == 0 && block.timeoutRemainingMs != 0xFFFFFFFFu;
  }));

  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });
  const std::string line = LastConsoleLine();
  EXPECT_EQ(line.rfind("Cannot resume: default's timeout runs for ", 0), 0u) << line;
  EXPECT_NE(line.find(" more; until it ends only they can resume."), std::string::npos) << line;
  EXPECT_TRUE(program->game->paused);
  hostLink.Close();
  host.StopEngine();
}

// An engine that stops answering without closing its link (a host whose machine or connection
// went away) leaves a running game frozen: after ten seconds without a message the player is
// told, and the note goes once the engine is heard again. The game's clock is the test's.
TEST_F(ReactionTransitions, ARunningGamesSilentEngineIsToldAndItsReturnClearsTheNote) {
  PlayDemo();
  ClientGame& game = *program->game;
  MessageClient& link = *program->networkClient;
  ASSERT_TRUE(PumpUntil([&] { return link.State() == ClientJoined; }));
  uint32_t now = 5000;
  game.SetTimeSource([&] { return now; });
  size_t taken = 0;
  game.messageObserver = [&](uint8_t, uint32_t, std::span<const uint8_t>) { ++taken; };
  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });  // resume
  ASSERT_TRUE(PumpUntil([&] { return !game.paused && taken > 0; }));
  const pid_t engine = program->session->EnginePid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(kill(engine, SIGSTOP), 0);
  // What the engine sent before it stopped: frames until one takes nothing.
  for (size_t before = SIZE_MAX; before != taken;) {
    before = taken;
    game.Update();
  }
  const auto lost = [&] { return program->root->SettingAt(53)->GetInt(); };
  now += ClientGame::kEngineSilenceMs - 1;
  game.Update();
  EXPECT_EQ(lost(), 0) << "not yet ten seconds";
  now += 1;
  game.Update();
  EXPECT_EQ(lost(), 1);
  ASSERT_NE(program->root->SettingAt(54)->GetString(), nullptr);
  EXPECT_EQ(*program->root->SettingAt(54)->GetString(), ClientGame::kEngineSilentText);

  ASSERT_EQ(kill(engine, SIGCONT), 0);
  EXPECT_TRUE(PumpUntil([&] { return lost() == 0; }));
  EXPECT_EQ(*program->root->SettingAt(54)->GetString(), "");
}

// An engine that dies mid-game (killed, or crashed) leaves nothing of itself open: the game
// reports the lost link, the process is reaped, and the client's end of the engine's link is
// closed instead of staying half-closed until the player leaves the game.
TEST_F(ReactionTransitions, AnEngineKilledMidGameLeavesNoHalfClosedSocket) {
  PlayDemo();
  ClientGame& game = *program->game;
  ASSERT_TRUE(PumpUntil([&] { return program->networkClient->State() == ClientJoined; }));
  EXPECT_EQ(HalfClosedSockets(), 0);
  const pid_t engine = program->session->EnginePid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(kill(engine, SIGKILL), 0);
  ASSERT_TRUE(PumpUntil([&] {
    program->session->Update();
    return game.ConnectionLost() && program->session->EnginePid() == 0;
  }));
  EXPECT_EQ(program->root->SettingAt(53)->GetInt(), 1);
  EXPECT_TRUE(NoChildren());
  EXPECT_EQ(HalfClosedSockets(), 0);
}

// The player whose own engine died under the game reads that the game's engine stopped and
// how, not a lost server, even when the game's pump sees the closed link before the session
// reaps the engine; Menu then leads back to the main menu with nothing left running.
TEST_F(ReactionTransitions, AnEngineKilledUnderItsOwnGameIsNamedAndMenuLeaves) {
  PlayDemo();
  ClientGame& game = *program->game;
  ASSERT_TRUE(PumpUntil([&] { return program->networkClient->State() == ClientJoined; }));
  const pid_t engine = program->session->EnginePid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(kill(engine, SIGKILL), 0);
  ASSERT_TRUE(PumpUntil([&] { return game.ConnectionLost(); }));
  EXPECT_EQ(program->root->SettingAt(53)->GetInt(), 1);
  ASSERT_NE(program->root->SettingAt(54)->GetString(), nullptr);
  EXPECT_EQ(*program->root->SettingAt(54)->GetString(),
            "The game's engine stopped: killed by signal 9 (Killed). Press Menu to return.");
  EXPECT_EQ(program->root->SettingAt(221)->GetInt(), 0) << "not the host's leaving";
  EXPECT_TRUE(NoChildren());

  Frame([](InterfaceRoot& root) { root.SetSettingBool(58, 1); });
  EXPECT_EQ(PendingRequest, RequestCode::kMainMenu);
  program->RunPendingRequest();
  EXPECT_FALSE(program->game);
  EXPECT_FALSE(program->session->EngineRunning());
  EXPECT_TRUE(NoChildren());
}

TEST_F(ReactionTransitions, QuitStopsTheEngineAndEndsTheLoop) {
  PlayDemo();
  const pid_t engine = program->session->EnginePid();
  Frame([](InterfaceRoot& root) { root.SetSettingBool(50, 1); });
  EXPECT_EQ(PendingRequest, RequestCode::kQuit);
  program->RunPendingRequest();
  EXPECT_TRUE(program->quitRequested);
  EXPECT_TRUE(ProcessGone(engine));
  EXPECT_TRUE(NoChildren());
}

// A saved game the engine refuses (here cut in half), opened from the saved games or through
// a replay that starts from it, leaves the player on the main menu, which names the file and
// the reader's reason instead of opening the scenario's bare board; the file stays as it was
// and no engine is left. The whole file still opens as a game.
TEST_F(ReactionTransitions, ASavedGameTheEngineRefusesIsNamedOnTheMainMenu) {
  std::string savePath, error;
  ASSERT_TRUE(WriteDemoSavedState(VORLEN_DEMO_FOLDER, work.Path() + "/saved", 1000, savePath, error)) << error;
  std::vector<uint8_t> whole;
  ASSERT_TRUE(sys::ReadWholeFile(savePath, whole));
  const std::string cutPath = work.Path() + "/saved/cut.sts";
  const std::string half(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  testing_support::WriteFile(cutPath, half);
  ReplayHeader header;
  header.scenarioPath = cutPath;
  header.humanPlayerMask = 1;
  ByteWriter replay;
  ASSERT_TRUE(EncodeReplayHeader(header, replay));
  const std::string replayPath = work.Path() + "/from-cut.rrp";
  testing_support::WriteFile(replayPath, std::string(replay.Bytes().begin(), replay.Bytes().end()));

  const struct {
    std::string file;
    int32_t request;
  } cases[] = {{cutPath, RequestCode::kSavedGame}, {replayPath, RequestCode::kScenario}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    program->session->SetScenarioFile(c.file);
    PendingRequest = c.request;
    program->RunPendingRequest();
    EXPECT_FALSE(program->game);
    ASSERT_TRUE(program->root);
    EXPECT_EQ(program->root->SkinFile(), "skins/menu.skn");
    const std::string* text = program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "The saved game cut.sts cannot be loaded: record pool block cut short");
    EXPECT_FALSE(program->session->EngineRunning());
    EXPECT_TRUE(NoChildren());
    std::vector<uint8_t> after;
    ASSERT_TRUE(sys::ReadWholeFile(cutPath, after));
    EXPECT_EQ(std::string(after.begin(), after.end()), half);
  }

  program->session->SetScenarioFile(savePath);
  PendingRequest = RequestCode::kSavedGame;
  program->RunPendingRequest();
  ASSERT_TRUE(program->game);
  EXPECT_TRUE(program->session->EngineRunning());
  EXPECT_EQ(program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetInt(), 0);
}

// A saved state's header with the map file named by 255 bytes of folders; `zeroChecks` gives
// it the check values of a file that is not there.
void LongMapPath(std::vector<uint8_t>& bytes, bool zeroChecks) {
  constexpr size_t kFirstName = 9;  // after "CSTS", a zero byte and the version
  std::string path;
  while (path.size() < 255) path += "/very/deep/folder";
  path.resize(255);
  const size_t n = bytes[kFirstName];
  bytes.erase(bytes.begin() + kFirstName + 1, bytes.begin() + static_cast<std::ptrdiff_t>(kFirstName + 1 + n));
  bytes.insert(bytes.begin() + kFirstName + 1, path.begin(), path.end());
  bytes[kFirstName] = 255;
  if (zeroChecks) std::fill_n(bytes.begin() + kFirstName + 1 + 255, 8, uint8_t{0});
}

// Damaged saved games in the profiles folder all show in the saved games' list, and Load on
// each leaves the player on the main menu with one line that names the file by its own name
// (no folder, no byte the screen cannot show, a name at the file system's length limit cut)
// and says why; the file stays as it was and no engine is left.
TEST_F(ReactionTransitions, ADamagedSavedGameIsNamedOnOneClearLine) {
  std::string savePath, error;
  ASSERT_TRUE(WriteDemoSavedState(VORLEN_DEMO_FOLDER, work.Path() + "/saved", 1000, savePath, error, true)) << error;
  std::vector<uint8_t> whole;
  ASSERT_TRUE(sys::ReadWholeFile(savePath, whole));
  // The header: "CSTS", a zero byte, the version, then six entries of a counted name and
  // three check values.
  const auto changed = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> bytes = whole;
    change(bytes);
    return std::string(bytes.begin(), bytes.end());
  };
  constexpr size_t kFirstName = 9;
  const std::string longName(251 - std::string(".default").size(), 'L');
  const struct {
    std::string name;  // before ".default.sts"
    std::string bytes;
    std::string shown;  // the name the line begins with
    std::string reason = {};  // the line's end, where a case checks it
  } cases[] = {
      {"cut", changed([](std::vector<uint8_t>& b) { b.resize(20); }), "cut"},
      {"magic", changed([](std::vector<uint8_t>& b) { b[2] = 'X'; }), "magic",
       "cannot be opened: not a saved game (it does not begin with \"CSTS\")"},
      {"huge", changed([](std::vector<uint8_t>& b) { b[kFirstName] = 0xFF; }), "huge"},
      // The map file's name becomes 255 bytes of folders: with its check values, the file
      // differs; with zeros (those of a file that is not there), it cannot be loaded.
      {"folders", changed([](std::vector<uint8_t>& b) { LongMapPath(b, false); }), "folders"},
      {"nomap", changed([](std::vector<uint8_t>& b) { LongMapPath(b, true); }), "nomap"},
      {longName, changed([](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }), longName.substr(0, 37) + "..."},
      {"bad\xFF\xFE" "bytes", changed([](std::vector<uint8_t>& b) { b.resize(30); }), "bad\xFF\xFE" "bytes"},
      {"ctrl\x01\x1B" "[2Jname", changed([](std::vector<uint8_t>& b) { b.resize(30); }), "ctrl??[2Jname"},
  };
  const std::string profiles = UserFolder() + "/profiles";
  sys::MakeDirectories(profiles);
  for (const auto& c : cases) testing_support::WriteFile(profiles + "/" + c.name + ".default.sts", c.bytes);
  SavedStateList& saves = program->profiles->SavedStates();
  saves.Refresh();
  ASSERT_EQ(saves.List().Entries().size(), std::size(cases)) << "every damaged save is listed";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const int32_t row = saves.List().Find(c.name);
    ASSERT_GE(row, 0);
    saves.SelectPath(row);
    ASSERT_TRUE(program->session->HostGame("", saves.SelectedPath(), "", false));
    PendingRequest = RequestCode::kSavedGame;
    program->RunPendingRequest();
    EXPECT_FALSE(program->game);
    ASSERT_TRUE(program->root);
    EXPECT_EQ(program->root->SkinFile(), "skins/menu.skn");
    const std::string* text = program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->starts_with("The saved game " + c.shown + ".default.sts cannot be ") ||
                text->starts_with(c.shown + ".default.sts cannot be ") ||
                (c.shown.ends_with("...") && text->starts_with("The saved game " + c.shown + " cannot be ")))
        << *text;
    EXPECT_EQ(text->find('/'), std::string::npos) << *text;
    EXPECT_TRUE(std::none_of(text->begin(), text->end(), [](char ch) {
      return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
    })) << *text;
    // The reason follows the name: the line is no longer than a name, the words around it
    // and a reason of a few cut words.
    EXPECT_LT(text->size(), 160u) << *text;
    EXPECT_TRUE(text->ends_with(c.reason)) << *text;
    EXPECT_TRUE(NoChildren());
    std::string after;
    ASSERT_TRUE(sys::ReadWholeFile(profiles + "/" + c.name + ".default.sts", after));
    EXPECT_EQ(after, c.bytes);
  }
}

// A file chosen on the menu that is gone by the time it is played (a saved game, a level, a
// replay) leaves the player on the main menu, which names it and why, instead of ending the
// program; no engine is left.
TEST_F(ReactionTransitions, AChosenFileThatIsGoneIsNamedOnTheMainMenu) {
  const struct {
    std::string file;
    int32_t request;
  } cases[] = {{work.Path() + "/gone.sts", RequestCode::kSavedGame},
               {work.Path() + "/gone.tsc", RequestCode::kScenario},
               {work.Path() + "/gone.rrp", RequestCode::kScenario}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    program->session->SetScenarioFile(c.file);
    PendingRequest = c.request;
    program->RunPendingRequest();
    EXPECT_FALSE(program->quitRequested);
    EXPECT_FALSE(program->game);
    ASSERT_TRUE(program->root);
    EXPECT_EQ(program->root->SkinFile(), "skins/menu.skn");
    const std::string* text = program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, std::filesystem::path(c.file).filename().string() +
                         " cannot be opened: No such file or directory");
    EXPECT_EQ(PendingRequest, RequestCode::kNone);
    EXPECT_FALSE(program->session->EngineRunning());
    EXPECT_TRUE(NoChildren());
  }
}

// Reads the engine's messages until `done` holds after one of them, the link closes or
// `ms` pass; the highest tick in the headers of the world updates read goes to `latest`.
// True when `done` held.
bool ReadUpdatesUntil(MessageClient& link, uint32_t& latest, uint32_t ms,
                      const std::function<bool(const ClientMessage&)>& done = {}) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    ClientMessage message;
    const int event = link.Poll(message);
    if (event == MessageClient::Message) {
      if (message.kind >= 65 && message.kind <= 68) latest = std::max(latest, message.parameter);
      if (done && done(message)) return true;
    }
    if (event == MessageClient::Closed || event == MessageClient::ReadError) break;
    if (event == MessageClient::Nothing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The highest world update tick within `ms` (0 when none arrives).
uint32_t LatestUpdateTick(MessageClient& link, uint32_t ms) {
  uint32_t latest = 0;
  ReadUpdatesUntil(link, latest, ms);
  return latest;
}

// Reads until a world update of a tick above `above` arrives (a liveness limit of 20 s,
// longer in the sanitizer build); its tick, or the highest seen.
uint32_t UpdateTickAbove(MessageClient& link, uint32_t above) {
  uint32_t latest = 0;
  ReadUpdatesUntil(link, latest, static_cast<uint32_t>(testing_support::LimitMs(20000)),
                   [&](const ClientMessage&) { return latest > above; });
  return latest;
}

TEST_F(ReactionTransitions, PauseStopsTheEnginesTicksAndResumeLetsThemRun) {
  PlayDemo();
  MessageClient& link = *program->networkClient;
  const auto joinEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
  while (link.State() != ClientJoined && link.IsConnected() && std::chrono::steady_clock::now() < joinEnd) {
    ClientMessage message;
    if (link.Poll(message) == MessageClient::Nothing) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(link.State(), ClientJoined);

  // Running: the ticks of the world updates go on rising.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });  // resume
  const uint32_t early = UpdateTickAbove(link, 0);
  const uint32_t running = UpdateTickAbove(link, early);
  EXPECT_GT(running, early);

  // Paused: once the engine says so (kind 39, first byte 1), no later tick comes.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(43, 1); });  // pause
  uint32_t paused = running;
  const auto pauseSaid = [](const ClientMessage& m) { return m.kind == 39 && !m.data.empty() && m.data[0] == 1; };
  ASSERT_TRUE(ReadUpdatesUntil(link, paused, static_cast<uint32_t>(testing_support::LimitMs(20000)), pauseSaid))
      << "the engine never said it paused";
  const uint32_t later = LatestUpdateTick(link, 800);
  EXPECT_LE(later, paused);

  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });
  EXPECT_GT(UpdateTickAbove(link, paused), paused);

  // Back to the menu: the menu's root, and no engine left.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(49, 1); });
  program->RunPendingRequest();
  EXPECT_FALSE(program->game);
  ASSERT_TRUE(program->root);
  EXPECT_EQ(program->root->SkinFile(), "skins/menu.skn");
  EXPECT_TRUE(NoChildren());
}

// The game's first frames run before its engine has admitted the link: a Resume, a speed,
// an order and a Pause given then (keys pressed as the game appears) wait, and reach the
// engine in that order once it has, stamped so that it keeps the link open (sent at once
// they would carry no session identifier and the engine would close the link over them).
TEST_F(ReactionTransitions, ControlsUsedBeforeTheEngineAdmitsTheLinkReachItOnceItHas) {
  sys::MakeDirectories(UserFolder());
  testing_support::WriteFile(UserFolder() + "/configuration.ini", "LogGameReplayData=1\n");
  PlayDemo();
  MessageClient& link = *program->networkClient;
  ASSERT_NE(link.State(), ClientJoined);
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> heard;
  program->game->messageObserver = [&](uint8_t kind, uint32_t, std::span<const uint8_t> data) {
    if (kind == 39 || kind == 70) heard.emplace_back(kind, std::vector<uint8_t>(data.begin(), data.end()));
  };
  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });   // resume
  Frame([](InterfaceRoot& root) { root.SetSettingBool(276, 1); });  // double speed
  PlayerCommand& order = program->game->LocalPlayer().AddCommand(3, 0, 0);
  order.target = 0x0123;
  order.smallValue = 9;
  program->game->LocalPlayer().SendQueuedCommands();
  Frame([](InterfaceRoot& root) { root.SetSettingBool(43, 1); });  // pause
  EXPECT_EQ(link.HeldCount(), 4u);

  // Admitted: the engine runs the game, doubles the view's speed, and pauses it again.
  std::vector<uint8_t> doubled(8);
  ByteWriter(doubled.data(), doubled.size()).F64(2.0);
  // The pause states in order (their first byte), and whether the speed came back doubled.
  const auto pauses = [&] {
    std::vector<uint8_t> states;
    for (const auto& [kind, data] : heard)
      if (kind == 39 && !data.empty()) states.push_back(data[0]);
    return states;
  };
  const auto spedUp = [&] { return std::find(heard.begin(), heard.end(), std::make_pair(uint8_t{70}, doubled)) != heard.end(); };
  ASSERT_TRUE(PumpUntil([&] { return program->game->ConnectionLost() || (pauses().size() >= 2 && spedUp()); }))
      << "the engine never acted on what was held";
  EXPECT_EQ(link.State(), ClientJoined);
  EXPECT_FALSE(program->game->ConnectionLost());
  EXPECT_EQ(pauses(), (std::vector<uint8_t>{0, 1}));
  EXPECT_TRUE(program->game->paused);

  // What the engine received, as its replay keeps it: the join, then the four in order.
  std::vector<std::string> replays;
  for (const auto& entry : std::filesystem::directory_iterator(UserFolder() + "/replays"))
    if (entry.path().extension() == ".rrp") replays.push_back(entry.path().string());
  ASSERT_EQ(replays.size(), 1u);
  ReplayFile replay;
  std::string error;
  ASSERT_TRUE(LoadReplay(replays[0], replay, error)) << error;
  std::vector<std::tuple<uint8_t, uint8_t, std::vector<uint8_t>>> received;
  for (const ReplayRecord& record : replay.records)
    if (record.player == 0 && record.event == kReplayEventMessage) received.emplace_back(record.event, record.kind, record.data);
  const std::vector<std::tuple<uint8_t, uint8_t, std::vector<uint8_t>>> expected{
      {kReplayEventMessage, 37, {}},
      {kReplayEventMessage, 16, {1, 12}},
      {kReplayEventMessage, 16, {1, 3, 0x23, 0x01, 9}},
      {kReplayEventMessage, 38, {}}};
  EXPECT_EQ(received, expected);
  ASSERT_FALSE(replay.records.empty());
  EXPECT_EQ(replay.records.front().event, kReplayEventJoined);
}

// Held controls go nowhere when the game ends before the engine has admitted its link: the
// next game's engine receives none of them.
TEST_F(ReactionTransitions, ControlsHeldWhenTheGameEndsBeforeTheEngineAdmitsItAreDropped) {
  sys::MakeDirectories(UserFolder());
  testing_support::WriteFile(UserFolder() + "/configuration.ini", "LogGameReplayData=1\n");
  PlayDemo();
  ASSERT_NE(program->networkClient->State(), ClientJoined);
  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });  // resume
  EXPECT_EQ(program->networkClient->HeldCount(), 1u);
  PlayDemo();  // another game before the first one's engine admitted its link
  MessageClient& link = *program->networkClient;
  EXPECT_EQ(link.HeldCount(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return link.State() == ClientJoined || !link.IsConnected(); }));
  ASSERT_EQ(link.State(), ClientJoined);
  // A line said once admitted: what the engines received before it is all there is.
  const std::vector<uint8_t> marker{'m', 'a', 'r', 'k', '\n'};
  ASSERT_TRUE(link.Send(33, marker));
  std::vector<ReplayRecord> records;
  const auto allRecords = [&] {
    records.clear();
    for (const auto& entry : std::filesystem::directory_iterator(UserFolder() + "/replays")) {
      ReplayFile replay;
      std::string error;
      if (entry.path().extension() == ".rrp" && LoadReplay(entry.path().string(), replay, error))
        records.insert(records.end(), replay.records.begin(), replay.records.end());
    }
    return std::any_of(records.begin(), records.end(), [&](const ReplayRecord& r) { return r.data == marker; });
  };
  ASSERT_TRUE(PumpUntil(allRecords));
  EXPECT_FALSE(std::any_of(records.begin(), records.end(), [](const ReplayRecord& r) {
    return r.event == kReplayEventMessage && r.kind == 37;
  })) << "a Resume held for the first game reached an engine";
  EXPECT_TRUE(program->game->paused);
}

TEST_F(ReactionTransitions, TheProgramsUnitTableHoldsTheDemosUnits) {
  // Fog of war off: every unit comes whole.
  testing_support::WriteFile(home.Path() + "/Documents/Vorlen/configuration.ini", "EnableFogOfWar=0\n");
  PlayDemo();
  ASSERT_TRUE(program->units);
  ASSERT_TRUE(program->unitModels);
  ClientGame& game = *program->game;
  const world::UnitTable& table = *program->units;
  // Frames pump the engine's messages into the game and on to the program's table.
  const auto pumpUntil = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(20000));
    while (!done()) {
      if (std::chrono::steady_clock::now() > end || game.ConnectionLost()) return false;
      game.Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  };
  ASSERT_TRUE(pumpUntil([&] { return table.EndIndex() > 0 && table.CompleteCursor() == 0; }));
  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });  // resume
  const uint32_t joined = game.lastEngineTick;
  ASSERT_TRUE(pumpUntil([&] { return game.lastEngineTick > joined + 2 && table.CompleteCursor() == 0; }));

  // The layout's units, as the engine's reader and check give them.
  std::string error;
  std::vector<ObjectLayoutRecord> records;
  ASSERT_TRUE(LoadObjectLayout(std::string(VORLEN_DEMO_FOLDER) + "/demo.olo", records, error)) << error;
  const int players = game.Scenario().PlayerCount();
  const std::vector<InitialObject> layout =
      ValidateObjectLayout(records, program->unitModels->types, ObjectLayoutCheck{players, 31});
  ASSERT_EQ(layout.size(), 16u);
  std::vector<uint32_t> expected;
  for (const InitialObject& o : layout) {
    SCOPED_TRACE(o.object);
    expected.push_back(o.object);
    const world::UnitRecord& r = table.Record(static_cast<uint16_t>(o.object));
    EXPECT_TRUE(r.present);
    EXPECT_EQ(r.type, o.record.cls);
    EXPECT_EQ(r.owner, o.record.owner);
  }
  std::vector<uint32_t> present;
  for (uint32_t slot = 0; slot < world::UnitTable::kSlots; ++slot)
    if (table.Record(static_cast<uint16_t>(slot)).present) present.push_back(slot);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(present, expected);
  // The local player's look-ups are the table's: a present unit of its own selects.
  for (const InitialObject& o : layout)
    if (o.record.owner == 0) {
      game.LocalPlayer().AddToSelection(static_cast<uint16_t>(o.object));
      break;
    }
  EXPECT_EQ(game.LocalPlayer().SelectionCount(), 1);
}

// A campaign played through the program: the profile made by the profile reaction, levels
// started by the campaign-level list and by 58, the engine's level-end signal saving the
// progress, saves by 170 and the list by 172, a saved game reopened as its campaign level,
// and 184 and 185 leaving the campaign.
class CampaignTransitions : public ReactionTransitions {
 protected:
  void SetUp() override {
    ReactionTransitions::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    const std::vector<content::CampaignEntry> campaigns = testing_support::WriteQuickCampaign(work.Path(), error);
    ASSERT_FALSE(campaigns.empty()) << error;
    firstLevel = campaigns[0].levels[0];
    lastLevel = campaigns[0].levels.back();
  }

  // Runs the request the reactions set: a game, its engine, and the link joined.
  void StartRequestedGame(int32_t code) {
    ASSERT_EQ(PendingRequest, code);
    program->RunPendingRequest();
    ASSERT_TRUE(program->game);
    program->root->inGame = true;  // as the live root of a game is built
    ASSERT_TRUE(program->session->EngineRunning());
    ASSERT_EQ(program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetInt(), 0);
    program->game->messageObserver = [this](uint8_t kind, uint32_t, std::span<const uint8_t> data) {
      received.emplace_back(kind, std::vector<uint8_t>(data.begin(), data.end()));
    };
    received.clear();
    MessageClient& link = *program->networkClient;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
    while (link.State() != ClientJoined && link.IsConnected() && std::chrono::steady_clock::now() < end) {
      program->game->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(link.State(), ClientJoined);
  }
  bool LevelEnded() { return program->root->SettingAt(57)->GetInt() == 1; }
  bool Received(uint8_t kind, int32_t firstByte = -1) const {
    for (const auto& [k, data] : received)
      if (k == kind && (firstByte < 0 || (!data.empty() && data[0] == firstByte))) return true;
    return false;
  }

  content::CampaignLevelEntry firstLevel;
  content::CampaignLevelEntry lastLevel;
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> received;
};

// While it lives, files this process writes cannot grow past `bytes`, as on a full disk
// (a write beyond fails instead of raising SIGXFSZ). The engine, started before, is not held.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit held = previous;
    held.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &held);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
  }
  rlimit previous{};
  void (*previousHandler)(int) = SIG_DFL;
};

// A level won while the profile's file cannot be written (its disk full): the victory
// screen says the win was not kept and in which profile, the file keeps its bytes, and
// Continue still leads to the next level.
TEST_F(CampaignTransitions, AWinThatCannotBeWrittenIntoTheProfileIsSaid) {
  ProfileManager& profiles = *program->profiles;
  Frame([](InterfaceRoot& root) { root.SetSettingString(154, "ann"); });
  ASSERT_EQ(profiles.SelectedName(), "ann");
  ASSERT_TRUE(profiles.HasCampaign()) << profiles.LastError();
  const std::string profileFile = UserFolder() + "/profiles/ann.plr";
  const std::vector<uint8_t> before = testing_support::ReadBytes(profileFile);
  ASSERT_EQ(before.size(), 93u);

  const std::optional<std::string> first = StartCampaignLevel(profiles, 0, 0);
  ASSERT_TRUE(first);
  ASSERT_TRUE(program->session->HostGame("", *first, "", false));
  PendingRequest = RequestCode::kCampaignLevel;
  ASSERT_NO_FATAL_FAILURE(StartRequestedGame(RequestCode::kCampaignLevel));
  // A text, as the game skin defines it.
  program->root->SettingAt(SettingIndex::kCampaignProgressError)->SetStringRaw("");
  {
    const FileSizeLimit full(16);
    Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });
    ASSERT_TRUE(PumpUntil([&] { return LevelEnded(); }));
  }
  const std::string* said = program->root->SettingAt(SettingIndex::kCampaignProgressError)->GetString();
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(*said,
            "This win could not be kept in the profile ann: its file cannot be written.");
  EXPECT_EQ(testing_support::ReadBytes(profileFile), before);
  EXPECT_EQ(profiles.Progress(0), 0) << "the Campaign page shows what the file keeps";
  EXPECT_EQ(profiles.CurrentLevel(), 1) << "Continue leads to the next level";
  for (const auto& entry : std::filesystem::directory_iterator(UserFolder() + "/profiles"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(CampaignTransitions, ACampaignPlayedThroughTheProgram) {
  ProfileManager& profiles = *program->profiles;
  // 154 without 159: profile "ann" made from the typed name and selected.
  Frame([](InterfaceRoot& root) { root.SetSettingString(154, "ann"); });
  EXPECT_EQ(program->root->SettingAt(157)->GetInt(), 1);
  EXPECT_EQ(*program->root->SettingAt(158)->GetString(), "ann");
  ASSERT_EQ(profiles.SelectedName(), "ann");
  ASSERT_TRUE(profiles.HasCampaign()) << profiles.LastError();
  const std::string profileFile = UserFolder() + "/profiles/ann.plr";

  // Campaign 0's level 0 as the campaign-level list starts it.
  const std::optional<std::string> first = StartCampaignLevel(profiles, 0, 0);
  ASSERT_EQ(first, "./campaign/quick0.tsc");
  ASSERT_TRUE(program->session->HostGame("", *first, "", false));
  PendingRequest = RequestCode::kCampaignLevel;
  ASSERT_NO_FATAL_FAILURE(StartRequestedGame(RequestCode::kCampaignLevel));
  EXPECT_TRUE(program->game->IsCampaign());
  EXPECT_EQ(testing_support::CampaignArguments(program->session->EnginePid()), (std::vector<std::string>{"0", "0", "\"ann\""}));

  // A game played alone starts paused: the player's resume (44) lets it run to its end.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });
  ASSERT_TRUE(PumpUntil([&] { return LevelEnded(); }));
  EXPECT_TRUE(Received(39, 0)) << "the resume reached the engine";
  EXPECT_EQ(profiles.CurrentLevel(), 1);
  EXPECT_EQ(program->root->SettingAt(SettingIndex::kCampaignWon)->GetInt(), 0) << "a level before the last";
  const std::vector<uint8_t> bytes = testing_support::ReadBytes(profileFile);
  ASSERT_EQ(bytes.size(), 93u);
  ByteReader record(bytes.data() + 13, 10);
  EXPECT_EQ(record.U16(), 1);
  EXPECT_EQ(record.U32(), firstLevel.firstCheck);
  EXPECT_EQ(record.U32(), firstLevel.secondCheck);

  // 58: the next level, with the profile's campaign, level and name on the command line.
  const pid_t firstEngine = program->session->EnginePid();
  Frame([](InterfaceRoot& root) { root.SetSettingBool(58, 1); });
  EXPECT_EQ(program->session->ScenarioFile(), "./campaign/quick1.tsc");
  ASSERT_NO_FATAL_FAILURE(StartRequestedGame(RequestCode::kCampaignLevel));
  EXPECT_TRUE(ProcessGone(firstEngine));
  EXPECT_EQ(testing_support::CampaignArguments(program->session->EnginePid()), (std::vector<std::string>{"0", "1", "\"ann\""}));
  Frame([](InterfaceRoot& root) { root.SetSettingBool(44, 1); });
  ASSERT_TRUE(PumpUntil([&] { return LevelEnded(); }));
  // The last level won: no current level, the victory screen says the campaign is won, and
  // the profile keeps the campaign finished.
  EXPECT_EQ(profiles.CurrentLevel(), -1);
  EXPECT_EQ(program->root->SettingAt(SettingIndex::kCampaignWon)->GetInt(), 1);
  const std::vector<uint8_t> finished = testing_support::ReadBytes(profileFile);
  ASSERT_EQ(finished.size(), 93u);
  ByteReader lastRecord(finished.data() + 13, 10);
  EXPECT_EQ(lastRecord.U16(), 2);
  EXPECT_EQ(lastRecord.U32(), lastLevel.firstCheck);
  EXPECT_EQ(lastRecord.U32(), lastLevel.secondCheck);

  // 170 in the running game: the pause goes first, then the engine writes the save.
  ASSERT_FALSE(program->game->paused);
  const std::string savePath = UserFolder() + "/profiles/first try_.ann.sts";
  received.clear();
  Frame([](InterfaceRoot& root) { root.SetSettingString(170, "first try!"); });
  ASSERT_TRUE(PumpUntil([&] { return sys::FileExists(savePath); }));
  ASSERT_TRUE(PumpUntil([&] { return program->game->paused; }));
  EXPECT_TRUE(Received(39, 1));

  // 172: the saved games list shows it.
  Frame([](InterfaceRoot& root) { root.SetSettingBool(172, 1); });
  ASSERT_EQ(profiles.SavedStates().List().Count(), 1u);
  EXPECT_EQ(profiles.SavedStates().List().Entries()[0].name, "first try_");

  // Loaded (HostGame with it, request 1): the game takes campaign 0, level 1 from its head.
  ASSERT_TRUE(program->session->HostGame("", savePath, "", false));
  PendingRequest = RequestCode::kSavedGame;
  ASSERT_NO_FATAL_FAILURE(StartRequestedGame(RequestCode::kSavedGame));
  EXPECT_EQ(program->game->SavedCampaign(), 0);
  EXPECT_EQ(program->game->SavedLevel(), 1);
  EXPECT_TRUE(program->game->IsCampaign());
  EXPECT_EQ(profiles.CurrentCampaign(), 0);
  EXPECT_EQ(profiles.CurrentLevel(), 1);

  // 170 while paused (a game loaded alone waits paused): the save alone, and it stays paused.
  ASSERT_TRUE(program->game->paused);
  const std::string pausedSave = UserFolder() + "/profiles/while paused.ann.sts";
  Frame([](InterfaceRoot& root) { root.SetSettingString(170, "while paused"); });
  ASSERT_TRUE(PumpUntil([&] { return sys::FileExists(pausedSave); }));
  EXPECT_FALSE(Received(39));

  // 184 with a replay's path, then 185: out of the campaign, the engine on that file.
  const std::string replayPath = home.Path() + "/quick0.rrp";
  {
    ReplayWriter writer;
    ReplayHeader header;
    header.scenarioPath = *first;
    header.randomSeed = 7;
    header.humanPlayerMask = 1;
    ASSERT_TRUE(writer.CreateAt(replayPath, header));
  }
  Frame([&](InterfaceRoot& root) {
    root.SetSettingString(184, replayPath);
    root.SetSettingBool(185, 1);
  });
  EXPECT_EQ(profiles.CurrentCampaign(), -1);
  EXPECT_EQ(profiles.CurrentLevel(), -1);
  ASSERT_EQ(PendingRequest, RequestCode::kScenario);
  program->RunPendingRequest();
  ASSERT_TRUE(program->session->EngineRunning());
  const std::vector<std::string> arguments = testing_support::ProcessArguments(program->session->EnginePid());
  ASSERT_GE(arguments.size(), 2u);
  EXPECT_EQ(arguments[1], "\"" + replayPath + "\"");
  EXPECT_EQ(testing_support::CampaignArguments(program->session->EnginePid()), (std::vector<std::string>{"-1", "-1", "\"ann\""}));

  Frame([](InterfaceRoot& root) { root.SetSettingBool(49, 1); });
  program->RunPendingRequest();
  EXPECT_TRUE(NoChildren());
}

}  // namespace
