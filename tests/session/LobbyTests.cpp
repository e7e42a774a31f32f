// Hosting and joining lobbies over loopback: seats, readiness, leaving, kicks, bans,
// passwords, chat, remote scenario paths and the join's connect limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "LobbySupport.h"
#include "net/MessageClient.h"
#include "session/PendingRequest.h"

using lobbytest::EntryOf;
using lobbytest::Peer;
using lobbytest::PumpFor;
using lobbytest::PumpUntil;

namespace {

const char* kDemo = "levels/demo.tsc";

class Lobby : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(VORLEN_BIN_FOLDER);
  }
  void TearDown() override { std::filesystem::current_path(previous); }

  // Hosts the demo and returns its player records.
  std::vector<int> HostDemo(Peer& host, const std::string& password = "") {
    EXPECT_TRUE(host->HostGame(password, kDemo, "Test game", false));
    std::vector<int> records;
    for (int p = 0; p < 15; ++p)
      if (host->Scenario().players[static_cast<size_t>(p)].present != 0) records.push_back(p);
    return records;
  }
  bool Join(Peer& joiner, Peer& host, std::vector<Peer*> all) {
    if (!joiner->JoinGame(EntryOf(host, kDemo))) return false;
    const int before = std::count_if(host->connectionPlayer.begin(), host->connectionPlayer.end(), [](int p) { return p >= 0; });
    (void)before;
    return PumpUntil(all, [&] { return joiner->Signature().entries[0].name.size() > 0 && !joiner->PlayerNames()[0].empty(); });
  }

  std::filesystem::path previous;
};

TEST_F(Lobby, JoinersTakeTheLowestFreeSeatsAndAFullScenarioLeavesOneSeatless) {
  Peer host("Host"), ann("Ann"), bob("Bob");
  const std::vector<int> records = HostDemo(host);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(host->DisplayLines()[static_cast<size_t>(records[0])],
            host->Scenario().players[static_cast<size_t>(records[0])].label + ":  Host");
  ASSERT_TRUE(Join(ann, host, {&host, &ann}));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] == records[1]; }));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann->PlayerNames()[static_cast<size_t>(records[1])] == "Ann"; }));
  EXPECT_EQ(ann->PlayerNames()[static_cast<size_t>(records[0])], "Host");
  EXPECT_EQ(ann->ScenarioFile(), kDemo);
  EXPECT_EQ(ann.texts[178], "Test game");
  if (records.size() == 2) {
    // The demo's slots are full: a third connection finds no slot and is refused.
    EXPECT_FALSE(bob->JoinGame(EntryOf(host, kDemo)) &&
                 PumpUntil({&host, &ann, &bob}, [&] { return host->connectionPlayer[2] >= 0; }, 500));
  }
}

TEST_F(Lobby, ChoosingSwapsSeatsButNotAReadyOneAndReadinessFollows) {
  Peer host("Host"), ann("Ann");
  const std::vector<int> records = HostDemo(host);
  ASSERT_TRUE(Join(ann, host, {&host, &ann}));
  const int mine = records[0], theirs = records[1];
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] == theirs; }));
  // The host marks ready: Ann cannot take its seat.
  host->ToggleReady();
  EXPECT_FALSE(host->AllPlayersReady());
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann->Ready()[static_cast<size_t>(mine)]; }));
  ann->RequestPlayerNumber(mine);
  PumpFor({&host, &ann}, 200);
  EXPECT_EQ(host->connectionPlayer[1], theirs);
  // Not ready: the seats swap at both ends.
  host->ToggleReady();
  ann->RequestPlayerNumber(mine);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] == mine; }));
  EXPECT_EQ(host->connectionPlayer[0], theirs);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] {
    return ann->PlayerNames()[static_cast<size_t>(mine)] == "Ann" &&
           ann->PlayerNames()[static_cast<size_t>(theirs)] == "Host";
  }));
  // Both ready: all are ready at the host; a joiner always counts as ready.
  EXPECT_TRUE(ann->AllPlayersReady());
  host->ToggleReady();
  ann->ToggleReady();
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->AllPlayersReady(); }));
}

TEST_F(Lobby, ALeavingPlayerIsTheAIAtBothEnds) {
  Peer host("Host"), ann("Ann"), bob("Bob");
  const std::vector<int> records = HostDemo(host);
  ASSERT_TRUE(Join(ann, host, {&host, &ann}));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] == records[1]; }));
  const size_t seat = static_cast<size_t>(records[1]);
  if (records.size() > 2) {
    ASSERT_TRUE(Join(bob, host, {&host, &ann, &bob}));
  }
  ann->CloseLobbyConnection();
  ASSERT_TRUE(PumpUntil({&host, &bob}, [&] { return host->PlayerNames()[seat] == "\\AI/"; }));
  EXPECT_EQ(host->connectionPlayer[1], -1);
  if (records.size() > 2) {
    ASSERT_TRUE(PumpUntil({&host, &bob}, [&] { return bob->PlayerNames()[seat] == "\\  AI  /"; }));
    EXPECT_EQ(bob->DisplayLines()[seat], "\\  AI  /");
  }
  // The seat is free again for the next joiner.
  Peer carl("Carl");
  ASSERT_TRUE(Join(carl, host, {&host, &carl}));
  ASSERT_TRUE(PumpUntil({&host, &carl}, [&] { return host->PlayerNames()[seat] == "Carl"; }));
}

TEST_F(Lobby, AKickShowsItsReasonAndABannedAddressCannotJoinAgain) {
  Peer host("Host"), ann("Ann");
  const std::vector<int> records = HostDemo(host);
  ASSERT_TRUE(Join(ann, host, {&host, &ann}));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] == records[1]; }));
  EXPECT_EQ(host->GetPlayerAddress(records[1]), "127.0.0.1");
  EXPECT_EQ(host->CopyConnectionName(0), "Ann");
  host->BanAddress("127.0.0.1");
  host->KickPlayer(records[1], "Go away");
  EXPECT_EQ(host->PlayerNames()[static_cast<size_t>(records[1])], "\\AI/");
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
  EXPECT_EQ(ann.numbers[53], 1);
  EXPECT_EQ(ann.texts[54], "Go away");
  ann.texts.clear();
  ann.numbers.clear();
  ASSERT_TRUE(ann->JoinGame(EntryOf(host, kDemo)));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
  EXPECT_EQ(ann.texts[54], "Your network address has been banned by the game host");
  EXPECT_EQ(host->connectionPlayer[1], -1);
}

TEST_F(Lobby, PasswordsThroughTheChallenge) {
  struct Case {
    const char* given;
    bool joins;
  };
  for (const Case& c : {Case{"secret", true}, Case{"wrong", false}}) {
    SCOPED_TRACE(c.given);
    Peer host("Host"), ann("Ann");
    const std::vector<int> records = HostDemo(host, "secret");
    ASSERT_TRUE(ann->JoinGame(EntryOf(host, kDemo)));
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann.numbers[180] == 1; }));
    ann->SendPassword(c.given);
    if (c.joins) {
      ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] == records[1]; }));
    } else {
      ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
      EXPECT_EQ(ann.texts[54], "Incorrect password");
    }
  }
}

TEST_F(Lobby, ChatGoesBothWaysCutAt512) {
  Peer host("Host"), ann("Ann");
  HostDemo(host);
  ASSERT_TRUE(Join(ann, host, {&host, &ann}));
  ann->SendChatLine("hello\x01 there", nullptr);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !host.chat.empty() && !ann.chat.empty(); }));
  EXPECT_EQ(host.chat[0], "Ann: hello there");
  EXPECT_EQ(ann.chat[0], "Ann: hello there");
  const std::string hostName = "Host";
  host->SendChatLine(std::string(700, 'x'), &hostName);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann.chat.size() == 2; }));
  EXPECT_EQ(ann.chat[1], "Host: " + std::string(512, 'x'));
  host->SendChatLine("server note", nullptr);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann.chat.size() == 3; }));
  EXPECT_EQ(ann.chat[2], "*** server note");
}

TEST_F(Lobby, RemoteScenarioPathsAreChecked) {
  struct Case {
    std::string path;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"levels/demo.tsc", true},  {"levels\\demo.tsc", true},  {"", false},
      {"/etc/passwd.tsc", false}, {"../levels/demo.tsc", false}, {"levels/../../x.tsc", false},
      {std::string(250, 'a') + "/b.tsc", false}, {"levels/demo.scn", false}, {"levels/de\x01mo.tsc", false},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(!CheckRemoteScenarioPath(path).has_value(), c.accepted) << c.path;
  }
  // A join on an entry naming a bad or missing file is refused with the file named.
  for (const char* bad : {"../secret.tsc", "levels/missing.tsc"}) {
    Peer host("Host"), ann("Ann");
    HostDemo(host);
    GameListEntry entry = EntryOf(host, bad);
    EXPECT_FALSE(ann->JoinGame(entry));
    EXPECT_EQ(ann.numbers[53], 1);
    EXPECT_NE(ann.texts[54].find(bad), std::string::npos) << ann.texts[54];
  }
}

TEST_F(Lobby, HostingRefusesWhatCannotBeHosted) {
  Peer host("Host");
  EXPECT_FALSE(host->HostGame("", "", "Name", false));
  // A taken lobby port.
  Peer first("First");
  ASSERT_TRUE(first->HostGame("", kDemo, "A", false));
  GameSessionSettings settings;
  settings.gameServerPort = first->LobbyServer().Port();
  SessionLinks links;
  std::map<uint16_t, std::string> texts;
  links.setText = [&](uint16_t n, const std::string& t) { texts[n] = t; };
  GameSession second(settings, 0, links);
  EXPECT_FALSE(second.HostGame("", kDemo, "B", false));
  EXPECT_EQ(texts[199], "Could not start Tidewarden Engine server");
  // The game name loses control characters and line ends.
  ASSERT_TRUE(host->HostGame("", kDemo, "My\r\ngame\x07\n", false));
  EXPECT_EQ(host->GameName(), "Mygame");
  EXPECT_EQ(host.texts[199], "Could not connect to localhost to register game");
}

TEST_F(Lobby, AJoinThatNeverConnectsGivesUpAfterTenSecondsAndARefusedOneAtOnce) {
  // A listener that never accepts, its backlog filled.
  TcpServer full;
  ASSERT_TRUE(full.Listen(false, 0, 1, true, 1));
  std::vector<std::unique_ptr<TcpConnection>> fillers;
  for (int i = 0; i < 8; ++i) {
    auto filler = std::make_unique<TcpConnection>();
    if (TcpConnectStart(*filler, "127.0.0.1", full.Port(), true) == ConnectFailed) break;
    fillers.push_back(std::move(filler));
  }
  Peer ann("Ann");
  uint32_t now = 1000;
  ann.clock = [&] { return now; };
  int pumps = 0;
  ann->pumpEvents = [&] {
    ++pumps;
    now += 100;
  };
  GameListEntry entry;
  entry.host = "127.0.0.1";
  entry.port = full.Port();
  entry.scenarioPath = kDemo;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ann->JoinGame(entry));
  EXPECT_EQ(NetworkErrorText(), "Could not connect to host");
  EXPECT_GE(pumps, 99);
  EXPECT_LE(pumps, 101);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Nobody listens: refused at once.
  const uint16_t closedPort = full.Port();
  full.CloseAll();
  fillers.clear();
  pumps = 0;
  entry.port = closedPort;
  EXPECT_FALSE(ann->JoinGame(entry));
  EXPECT_LE(pumps, 2);
}

}  // namespace
