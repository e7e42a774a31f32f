// The whole road of a network game with the real engine: two players ready in a lobby, the
// host launches the engine and hands the joiner its key, both join the engine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "SkinWindows.h"
#include "LobbySupport.h"
#include "RecordingOutlet.h"
#include "TestSupport.h"
#include "sys/Files.h"
#include "bytes/ByteReader.h"
#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "session/ClientGame.h"
#include "session/PendingRequest.h"

using lobbytest::EntryOf;
using lobbytest::HostJoinAndLaunch;
using lobbytest::Peer;
using lobbytest::PumpUntil;

namespace {

struct EngineView {
  bool joined = false;
  bool unpaused = false;
  std::vector<std::string> roster;
  std::string error;
};

// Reads what the engine sends: the join's answer, full rosters (kind 26) and pause states
// (kind 39, 0 = running).
void Drain(MessageClient& client, EngineView& view) {
  for (int i = 0; i < 256; ++i) {
    ClientMessage message;
    const int event = client.Poll(message);
    if (client.State() == ClientJoined) view.joined = true;
    if (event == MessageClient::Closed || event == MessageClient::ReadError) {
      view.error = client.ErrorText();
      return;
    }
    if (event == MessageClient::Nothing) return;
    if (message.kind == 39 && message.data.size() == 1 && message.data[0] == 0) view.unpaused = true;
    if (message.kind == 26 && message.data.size() > 2) {
      view.roster.clear();
      ByteReader in(message.data);
      in.U16();
      while (in.Ok() && in.Remaining() > 0) {
        in.U8();
        const size_t length = in.U8();
        const std::span<const uint8_t> name = in.Take(length);
        if (in.Failed()) break;
        view.roster.emplace_back(name.begin(), name.end());
      }
    }
  }
}

bool Wait(const std::function<void()>& step, const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Whether the process `pid` has ended (a zombie not yet reaped, or gone): by then every
// socket it held is closed, its listening port included.
bool ProcessEnded(pid_t pid) {
  std::string stat;
  {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return true;
    std::getline(in, stat);
  }
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

TEST(LobbyEngine, TwoReadyPlayersJoinTheHostsEngine) {
  // The engine's profile folders in a home of the test's own.
  testing_support::TempDir home;
  testing_support::UseProgramHome(home.Path());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(VORLEN_BIN_FOLDER);
  {
    Peer host("Hosting", testing_support::FreePort()), ann("Joining");
    host.session = std::make_unique<GameSession>(
        [&] {
          GameSessionSettings s = host->Settings();
          s.enginePath = VORLEN_TIDEWARDEN;
          return s;
        }(),
        0,
        SessionLinks{{}, &host.pending, [&](uint16_t n, int32_t v) { host.numbers[n] = v; },
                     [&](uint16_t n, const std::string& t) { host.texts[n] = t; }, {}, {}, nullptr});
    host->profileName = "Hosting";
    ASSERT_TRUE(host->HostGame("", "levels/demo.tsc", "Road", false));
    ASSERT_TRUE(ann->JoinGame(EntryOf(host, "levels/demo.tsc")));
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] >= 0; }));
    const int32_t annSeat = host->connectionPlayer[1];
    host->ToggleReady();
    ann->ToggleReady();
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->AllPlayersReady(); }));

    ASSERT_EQ(host->LaunchEngine(true), std::nullopt);
    EXPECT_FALSE(host->Hosting());
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann.pending == RequestCode::kJoinedGame; }));
    EXPECT_FALSE(ann->LobbyClientOpen());
    EXPECT_EQ(ann->localPlayer, static_cast<uint32_t>(annSeat));
    EXPECT_EQ(ann->localKey, host->Keys()[static_cast<size_t>(annSeat)]);
    EXPECT_EQ(ann->EngineServerPort(), host->EngineServerPort());

    MessageClient hostLink, annLink;
    EngineView hostView, annView;
    ASSERT_TRUE(host->ConnectToEngine(hostLink, host->Signature()));
    ASSERT_TRUE(Wait([&] { Drain(hostLink, hostView); }, [&] { return hostView.joined; }, testing_support::LimitMs(10000)))
        << hostView.error;
    // Alone in a network game the engine waits for the other player.
    Wait([&] { Drain(hostLink, hostView); }, [] { return false; }, 300);
    EXPECT_FALSE(hostView.unpaused);
    ASSERT_TRUE(ann->ConnectToEngine(annLink, ann->Signature()));
    ASSERT_TRUE(Wait(
        [&] {
          Drain(hostLink, hostView);
          Drain(annLink, annView);
          host->Update();
        },
        [&] { return annView.joined && hostView.unpaused && hostView.roster.size() == 2 && annView.roster.size() == 2; },
        testing_support::LimitMs(10000)))
        << annView.error;
    for (const EngineView* view : {&hostView, &annView}) {
      EXPECT_NE(std::find(view->roster.begin(), view->roster.end(), "Hosting"), view->roster.end());
      EXPECT_NE(std::find(view->roster.begin(), view->roster.end(), "Joining"), view->roster.end());
    }
    // The host leaves: the joiner is told so, not only that its connection went.
    hostLink.Close();
    host->StopEngine();
    ASSERT_TRUE(Wait([&] { Drain(annLink, annView); }, [&] { return !annView.error.empty(); },
                     testing_support::LimitMs(10000)));
    EXPECT_EQ(annView.error, "The host has left: the game is over. Press Menu to return.");
    EXPECT_EQ(NetworkErrorText(), annView.error);
  }
  std::filesystem::current_path(previous);
}

// The peer's session again, as before but starting the real engine.
void UseTheRealEngine(Peer& peer) {
  GameSessionSettings s = peer->Settings();
  s.enginePath = VORLEN_TIDEWARDEN;
  const std::string name = peer->profileName;
  Peer* const p = &peer;
  peer.session = std::make_unique<GameSession>(
      s, 0,
      SessionLinks{{}, &peer.pending, [p](uint16_t n, int32_t v) { p->numbers[n] = v; },
                   [p](uint16_t n, const std::string& t) { p->texts[n] = t; }, {}, {}, nullptr});
  peer->profileName = name;
}

// A joiner takes the host's engine port for the joined game only: its own game afterwards
// serves on its own port. On a machine that runs the host too, the host's port is taken by
// the host's engine, and the joiner's own game failed to load ("port ... is held").
TEST(LobbyEngine, AJoinersOwnGameAfterwardsServesOnItsOwnPort) {
  testing_support::TempDir home;
  testing_support::UseProgramHome(home.Path());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(VORLEN_BIN_FOLDER);
  {
    Peer host("Hosting", testing_support::FreePort()), ann("Joining", testing_support::FreePort());
    for (Peer* peer : {&host, &ann}) UseTheRealEngine(*peer);
    const uint16_t annsOwn = ann->EngineServerPort();
    ASSERT_NE(annsOwn, host->EngineServerPort());
    ASSERT_NO_FATAL_FAILURE(HostJoinAndLaunch(host, ann, "levels/demo.tsc", "Ports"));
    EXPECT_EQ(ann->EngineServerPort(), host->EngineServerPort()) << "the joined game's engine is the host's";
    // Back on the menu, the joiner plays the demo alone while the host's engine still runs.
    ann->StopEngine();
    ASSERT_TRUE(ann->HostGame("", "levels/demo.tsc", "", false));
    EXPECT_EQ(ann->LaunchEngine(false), std::nullopt);
    EXPECT_EQ(ann->EngineServerPort(), annsOwn);
    ann->StopEngine();
    host->StopEngine();
  }
  std::filesystem::current_path(previous);
}

// A host and a joiner whose sessions start the real engine, in a home and the levels' folder
// of the test's own.
class LobbyEngineGame : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::UseProgramHome(home.Path());
    previous = std::filesystem::current_path();
    std::filesystem::current_path(VORLEN_BIN_FOLDER);
    for (Peer* peer : {&host, &ann}) UseTheRealEngine(*peer);
  }
  void TearDown() override {
    ann->StopEngine();
    host->StopEngine();
    std::filesystem::current_path(previous);
  }

  testing_support::TempDir home;
  std::filesystem::path previous;
  Peer host{"Hosting", testing_support::FreePort()};
  Peer ann{"Joining", testing_support::FreePort()};
};

// The joiner's game root as the program wires it for the reconnect reaction (55): GL-free,
// its settings read back by number.
std::unique_ptr<InterfaceRoot> JoinerRoot(GameSession& session, MessageClient& link, ClientGame& game) {
  auto root = skin_windows::EmptyRoot();
  root->reactionLinks.session = &session;
  root->reactionLinks.engineLink = &link;
  root->reactionLinks.game = &game;
  return root;
}

std::string TextOf(InterfaceRoot& root, uint16_t n) {
  const std::string* text = root.SettingAt(n) ? root.SettingAt(n)->GetString() : nullptr;
  return text ? *text : std::string();
}

// A joiner's link that breaks while the host's engine runs keeps "Disconnected from server"
// and Reconnect joins again; once the host's engine is killed the joiner reads that the host's
// game has stopped, the game is over (setting 221, which takes Reconnect off the screen), and a
// Reconnect pressed anyway says the same at once instead of "Could not connect to host".
TEST_F(LobbyEngineGame, AJoinerTellsAKilledHostEngineFromABrokenLink) {
  ASSERT_NO_FATAL_FAILURE(HostJoinAndLaunch(host, ann, "levels/demo.tsc", "Stops"));
  MessageClient hostLink, annLink;
  EngineView hostView;
  ASSERT_TRUE(host->ConnectToEngine(hostLink, host->Signature()));
  ASSERT_TRUE(ann->ConnectToEngine(annLink, ann->Signature()));
  std::string error;
  std::unique_ptr<ClientGame> game = ClientGame::Open("levels/demo.tsc", false, true, error);
  ASSERT_TRUE(game) << error;
  RecordingOutlet outlet;
  game->SetScenario(ann->Scenario(), ann->localPlayer);
  game->SetOutlet(&outlet);
  game->SetEngine(&annLink);
  // As the program wires its game.
  game->linkEndText = [&](const std::string& linkError) { return ann->LinkEndText(linkError); };
  auto root = JoinerRoot(*ann, annLink, *game);
  const auto pump = [&] {
    Drain(hostLink, hostView);
    game->Update();
  };
  const int limit = testing_support::LimitMs(10000);
  ASSERT_TRUE(Wait(pump, [&] { return annLink.State() == ClientJoined && hostView.joined; }, limit));

  // The link breaks under the joiner; the engine still runs.
  ASSERT_EQ(shutdown(annLink.Tcp().NativeSocket(), SHUT_RD), 0);
  ASSERT_TRUE(Wait(pump, [&] { return game->ConnectionLost(); }, limit));
  EXPECT_EQ(outlet.strings[54], MessageClient::kDisconnectedText);
  EXPECT_EQ(outlet.Int(221), 0);
  root->SetSettingInt(55, 1);
  root->ApplySettingChanges(16);
  EXPECT_EQ(root->SettingAt(53)->GetInt(), 0) << TextOf(*root, 54);
  ASSERT_TRUE(Wait(pump, [&] { return annLink.State() == ClientJoined; }, limit));
  EXPECT_FALSE(game->ConnectionLost());

  const pid_t engine = host->EnginePid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(kill(engine, SIGKILL), 0);
  // The joiner looks at its link once the engine has ended: a loaded machine can leave a
  // killed process accepting on its port for a while, which is not what this test is about.
  ASSERT_TRUE(Wait([] {}, [&] { return ProcessEnded(engine); }, limit)) << "the killed engine ends";
  ASSERT_TRUE(Wait(pump, [&] { return game->ConnectionLost(); }, limit));
  EXPECT_EQ(outlet.Int(53), 1);
  EXPECT_EQ(outlet.strings[54], kHostGameStoppedText);
  EXPECT_EQ(outlet.Int(221), 1);

  root->SetSettingInt(55, 1);
  root->ApplySettingChanges(32);
  EXPECT_EQ(root->SettingAt(53)->GetInt(), 1);
  EXPECT_EQ(TextOf(*root, 54), kHostGameStoppedText);
  EXPECT_EQ(root->SettingAt(221)->GetInt(), 1);
  EXPECT_FALSE(annLink.IsConnected());
}

}  // namespace
