// Hosting and joining lobbies over loopback: seats, readiness, leaving, kicks, bans,
// passwords, chat, remote scenario paths and the join's connect limit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../net/NetTestSupport.h"
#include "LobbySupport.h"
#include "TestSupport.h"
#include "host/ScenarioEntryFile.h"
#include "session/ScenarioFiles.h"
#include "net/MessageClient.h"
#include "session/PendingRequest.h"

using lobbytest::EntryOf;
using lobbytest::Peer;
using lobbytest::PumpFor;
using lobbytest::PumpUntil;

namespace {

// A path relative to the binary folder that SetUp makes the working directory, so every test that
// hosts, joins or checks the demo finds it the same way.
const char* kDemo = "levels/demo.tsc";

// Moves the working directory to the build's binary folder for the length of each test, so that
// relative level paths resolve. It also offers helpers to host the demo and to connect a joiner to
// it.
class Lobby : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(VORLEN_BIN_FOLDER);
  }
  // Puts back the directory saved in SetUp, so suites that run later start where they began.
  void TearDown() override { std::filesystem::current_path(previous); }

  // Hosts the demo and returns its player records.
  std::vector<int> HostDemo(Peer& host, const std::string& password = "") {
    // This is EXPECT rather than ASSERT because the helper returns a value. If hosting fails, it
    // is reported and the scan still runs; callers then check the size of the records.
    EXPECT_TRUE(host->HostGame(password, kDemo, "Test game", false));
    std::vector<int> records;
    // Scans all 15 player records in order, so the records come out ascending. The first test's
    // display-line check expects the host itself to hold records[0], and the first joiner to get
    // records[1].
    for (int p = 0; p < 15; ++p)
      if (host->Scenario().players[static_cast<size_t>(p)].present != 0) records.push_back(p);
    return records;
  }
  bool Join(Peer& joiner, Peer& host, std::vector<Peer*> all) {
    // If JoinGame fails, nothing is pumped and the caller sees false at once.
    if (!joiner->JoinGame(EntryOf(host, kDemo))) return false;
    const int before = std::count_if(host->connectionPlayer.begin(), host->connectionPlayer.end(), [](int p) { return p >= 0; });
    (void)before;
    // Pumps every peer in `all` until the joiner has a signature whose first entry is named and a
    // name for player 0. Callers still wait on connectionPlayer before relying on a seat.
    return PumpUntil(all, [&] { return joiner->Signature().entries[0].name.size() > 0 && !joiner->PlayerNames()[0].empty(); });
  }

  // The working directory as it was at SetUp, restored in TearDown.
  std::filesystem::path previous;
};

// The host's display line is its record's label, a colon, two spaces and its name. Ann gets
// records[1], the lowest free seat, and sees the host's name, the scenario file and the game name
// under text 178.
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
  // The full-lobby part runs only when the demo has exactly two seats. With more seats, Bob would
  // simply be seated.
  if (records.size() == 2) {
    // The demo's slots are full: a third connection finds no slot and is closed before the
    // host greets it; the joiner is told the game may be full, and Ann keeps her seat.
    ASSERT_TRUE(bob->JoinGame(EntryOf(host, kDemo)));
    // Bob's JoinGame returns true because the connection itself succeeds. The refusal shows only
    // when the host closes it, so the test waits for Bob's client to close.
    ASSERT_TRUE(PumpUntil({&host, &ann, &bob}, [&] { return !bob->LobbyClientOpen(); }));
    // Connection 2 is the third connection, Bob's; -1 means it holds no player record.
    EXPECT_EQ(host->connectionPlayer[2], -1);
    EXPECT_EQ(bob.numbers[53], 1);
    EXPECT_EQ(bob.texts[54], "Disconnected from server before joining: the game may be full or already started");
    EXPECT_EQ(host->connectionPlayer[1], records[1]);
    EXPECT_TRUE(ann->LobbyClientOpen());
  }
}

// Join pressed again by a player already in a full lobby (to take it up anew, or under a new
// profile name) leaves and connects at once: the host takes the new connection into the slot
// the old one left, instead of refusing it as full and then giving the seat to the AI.
TEST_F(Lobby, JoiningAgainFromAFullLobbyTakesTheSeatAgain) {
  Peer host("Host"), ann("Ann");
  const std::vector<int> records = HostDemo(host);
  // The test needs Ann to fill the lobby, so the demo must have exactly two seats.
  ASSERT_EQ(records.size(), 2u) << "the demo's one joiner fills its lobby";
  const size_t seat = static_cast<size_t>(records[1]);
  ASSERT_TRUE(Join(ann, host, {&host, &ann}));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann->PlayerNames()[seat] == "Ann"; }));
  // A new profile name tells the second connection apart from the first by the name it brings to
  // the seat.
  ann->profileName = "Annie";
  ASSERT_TRUE(ann->JoinGame(EntryOf(host, kDemo)));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann->PlayerNames()[seat] == "Annie"; }))
      << "lobby open " << ann->LobbyClientOpen() << ": " << ann.texts[54];
  EXPECT_TRUE(ann->LobbyClientOpen());
  // In these tests, number 53 is set to 1 along with each refusal text under 54; here it must not
  // be.
  EXPECT_NE(ann.numbers[53], 1);
  // The new connection lands in connection 1 again, on the same record the old one held.
  EXPECT_EQ(host->connectionPlayer[1], records[1]);
  EXPECT_EQ(host->PlayerNames()[seat], "Annie");
}

// Players are told apart by name: a joiner under the name of a player in the lobby (the host
// here) is refused with a text that says so and how to join, and takes no seat; under
// another name it joins. Two new players who never made a profile both come as "default".
TEST_F(Lobby, AJoinerUnderANameTakenInTheLobbyIsRefused) {
  // Each case is a name that both host and joiner use. The 40-character name is shown in the
  // refusal cut to 21 characters plus "...", while the host's seat keeps the full name.
  const struct {
    std::string name, shown;
  } cases[] = {{"Ann", "Ann"}, {"default", "default"}, {std::string(40, 'n'), std::string(21, 'n') + "..."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh peers for each case, so each iteration binds new ports and starts from an empty lobby.
    Peer host(c.name), ann(c.name);
    const std::vector<int> records = HostDemo(host);
    ASSERT_GE(records.size(), 2u);
    const size_t seat = static_cast<size_t>(records[1]);
    ASSERT_TRUE(ann->JoinGame(EntryOf(host, kDemo)));
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
    EXPECT_EQ(ann.numbers[53], 1);
    EXPECT_EQ(ann.texts[54], "A player named \"" + c.shown +
                                 "\" is already in this game: make another profile on the Profiles page and join "
                                 "with it");
    EXPECT_EQ(host->connectionPlayer[1], -1);
    // The joiner's record stays with the AI, under the host-side name "\\AI/".
    EXPECT_EQ(host->PlayerNames()[seat], "\\AI/");
    EXPECT_EQ(host->PlayerNames()[static_cast<size_t>(records[0])], c.name);

    // Once renamed, the same peer joins the same seat; Join waits for the greeting and the next
    // wait waits for the name.
    ann->profileName = "Annie";
    ASSERT_TRUE(Join(ann, host, {&host, &ann}));
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->PlayerNames()[seat] == "Annie"; }));
    EXPECT_TRUE(ann->LobbyClientOpen());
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
  // The host alone being ready is not enough while Ann, seated on records[1], is not ready.
  EXPECT_FALSE(host->AllPlayersReady());
  // Waits until the host's ready flag reaches Ann, so that her request is judged against it at the
  // host.
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann->Ready()[static_cast<size_t>(mine)]; }));
  ann->RequestPlayerNumber(mine);
  // A fixed wait: a refused swap sends nothing that could be waited on.
  PumpFor({&host, &ann}, 200);
  EXPECT_EQ(host->connectionPlayer[1], theirs);
  // Not ready: the seats swap at both ends.
  host->ToggleReady();
  // No pump between the two lines: the host's flag is its own state, already cleared when Ann's
  // request reaches it.
  ann->RequestPlayerNumber(mine);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] == mine; }));
  // The swap moves the host's connection 0 onto Ann's old record.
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
  // Bob joins only when the demo has a third seat, so that a second joiner can watch the leave.
  if (records.size() > 2) {
    ASSERT_TRUE(Join(bob, host, {&host, &ann, &bob}));
  }
  ann->CloseLobbyConnection();
  // Only host and Bob are pumped, since Ann has closed her lobby connection.
  ASSERT_TRUE(PumpUntil({&host, &bob}, [&] { return host->PlayerNames()[seat] == "\\AI/"; }));
  EXPECT_EQ(host->connectionPlayer[1], -1);
  if (records.size() > 2) {
    ASSERT_TRUE(PumpUntil({&host, &bob}, [&] { return bob->PlayerNames()[seat] == "\\  AI  /"; }));
    EXPECT_EQ(bob->DisplayLines()[seat], "\\  AI  /");
  }
  // The seat is free again for the next joiner.
  Peer carl("Carl");
  // Carl is seated on records[1] again, the lowest free record.
  ASSERT_TRUE(Join(carl, host, {&host, &carl}));
  ASSERT_TRUE(PumpUntil({&host, &carl}, [&] { return host->PlayerNames()[seat] == "Carl"; }));
}

TEST_F(Lobby, AKickShowsItsReasonAndABannedAddressCannotJoinAgain) {
  Peer host("Host"), ann("Ann");
  const std::vector<int> records = HostDemo(host);
  ASSERT_TRUE(Join(ann, host, {&host, &ann}));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] == records[1]; }));
  EXPECT_EQ(host->GetPlayerAddress(records[1]), "127.0.0.1");
  // Index 0 gives Ann here, while her record sits in connectionPlayer[1]. The two calls therefore
  // number connections differently.
  EXPECT_EQ(host->CopyConnectionName(0), "Ann");
  // The ban comes before the kick, so the reconnect below meets it.
  host->BanAddress("127.0.0.1");
  host->KickPlayer(records[1], "Go away");
  // The kick frees the seat at the host at once, before any pump.
  EXPECT_EQ(host->PlayerNames()[static_cast<size_t>(records[1])], "\\AI/");
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
  EXPECT_EQ(ann.numbers[53], 1);
  EXPECT_EQ(ann.texts[54], "Go away");
  // Cleared so that the next text seen under 54 comes from the second refusal and not from the
  // kick.
  ann.texts.clear();
  ann.numbers.clear();
  ASSERT_TRUE(ann->JoinGame(EntryOf(host, kDemo)));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
  EXPECT_EQ(ann.texts[54], "Your network address has been banned by the game host");
  EXPECT_EQ(host->connectionPlayer[1], -1);
}

// A joiner that loses its lobby says why and shows no seat of it any more: the host leaves,
// or kicks it.
TEST_F(Lobby, AJoinerThatLosesItsLobbyKeepsNoSeats) {
  struct Case {
    const char* how;
    const char* text;
  };
  // Each case pairs a way of losing the lobby with the text Ann must show.
  for (const Case& c : {Case{"host leaves", "Disconnected from server"}, Case{"kicked", "Go away"}}) {
    SCOPED_TRACE(c.how);
    Peer host("Host"), ann("Ann");
    const std::vector<int> records = HostDemo(host);
    ASSERT_TRUE(Join(ann, host, {&host, &ann}));
    const size_t seat = static_cast<size_t>(records[1]);
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann->PlayerNames()[seat] == "Ann"; }));
    // The host readies and Ann waits to see it, so Ann holds some remote ready state that the loss
    // must wipe.
    host->ToggleReady();
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann->Ready()[static_cast<size_t>(records[0])]; }));
    if (std::string(c.how) == "kicked") {
      host->KickPlayer(records[1], "Go away");
    } else {
      // Stopping the host's engine closes its lobby; this is the "host leaves" case.
      host->StopEngine();
    }
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
    EXPECT_EQ(ann.numbers[53], 1);
    EXPECT_EQ(ann.texts[54], c.text);
    // All 15 records are checked on Ann's side, not just the two that were in use.
    for (size_t p = 0; p < 15; ++p) {
      EXPECT_EQ(ann->PlayerNames()[p], "") << p;
      EXPECT_EQ(ann->DisplayLines()[p], "") << p;
      EXPECT_FALSE(ann->Ready()[p]) << p;
      EXPECT_EQ(ann->connectionPlayer[p], -1) << p;
      // No seat is in use, so the seats list draws no colour mark either.
      EXPECT_EQ(ann->Scenario().players[p].present, 0) << p;
    }
  }
}

TEST_F(Lobby, PasswordsThroughTheChallenge) {
  struct Case {
    const char* given;
    bool joins;
  };
  // The host's password is "secret" in both cases; only the joiner's answer differs.
  for (const Case& c : {Case{"secret", true}, Case{"wrong", false}}) {
    SCOPED_TRACE(c.given);
    Peer host("Host"), ann("Ann");
    const std::vector<int> records = HostDemo(host, "secret");
    ASSERT_TRUE(ann->JoinGame(EntryOf(host, kDemo)));
    // Waits for number 180 to become 1 at Ann before she answers with a password.
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann.numbers[180] == 1; }));
    ann->SendPassword(c.given);
    if (c.joins) {
      ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] == records[1]; }));
    } else {
      // The wrong answer closes Ann's client instead of seating her.
      ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
      EXPECT_EQ(ann.texts[54], "Incorrect password");
    }
  }
}

TEST_F(Lobby, ChatGoesBothWaysCutAt512) {
  Peer host("Host"), ann("Ann");
  HostDemo(host);
  ASSERT_TRUE(Join(ann, host, {&host, &ann}));
  // The control byte \x01 is dropped, so "hello there" arrives.
  ann->SendChatLine("hello\x01 there", nullptr);
  // Ann's own line also reaches her own chat, under her name.
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !host.chat.empty() && !ann.chat.empty(); }));
  EXPECT_EQ(host.chat[0], "Ann: hello there");
  EXPECT_EQ(ann.chat[0], "Ann: hello there");
  const std::string hostName = "Host";
  // The 700-character line arrives as 512 characters after the sender prefix "Host: ", so the
  // prefix is not counted against the cut.
  host->SendChatLine(std::string(700, 'x'), &hostName);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann.chat.size() == 2; }));
  EXPECT_EQ(ann.chat[1], "Host: " + std::string(512, 'x'));
  // With no sender, the line is shown with a "*** " prefix instead of a name.
  host->SendChatLine("server note", nullptr);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann.chat.size() == 3; }));
  EXPECT_EQ(ann.chat[2], "*** server note");
}

TEST_F(Lobby, RemoteScenarioPathsAreChecked) {
  struct Case {
    std::string path;
    bool accepted;
  };
  // A path is accepted with either slash. It is refused when empty, absolute, climbing out with
  // "..", longer than 250 characters, ending in another extension or holding a control byte.
  const std::vector<Case> cases = {
      {"levels/demo.tsc", true},  {"levels\\demo.tsc", true},  {"", false},
      {"/etc/passwd.tsc", false}, {"../levels/demo.tsc", false}, {"levels/../../x.tsc", false},
      {std::string(250, 'a') + "/b.tsc", false}, {"levels/demo.scn", false}, {"levels/de\x01mo.tsc", false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, since the function takes a non-const string.
    std::string path = c.path;
    EXPECT_EQ(!CheckRemoteScenarioPath(path).has_value(), c.accepted) << c.path;
  }
  // A join on an entry naming a bad or missing file is refused with the file named by its
  // letters (a name the host wrote in UTF-8 as the game's text).
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"../secret.tsc", "../secret.tsc"},
      {"levels/missing.tsc", "levels/missing.tsc"},
      {"levels/\xc3\x96" "dland.tsc", "levels/\xd6" "dland.tsc"},
      {"../\xc3\x96" "dland.tsc", "../\xd6" "dland.tsc"},
  };
  // Fresh peers for each refusal. JoinGame itself returns false, and text 54 quotes the file name
  // in the form given beside it.
  for (const auto& [bad, shown] : refusals) {
    Peer host("Host"), ann("Ann");
    HostDemo(host);
    GameListEntry entry = EntryOf(host, bad);
    EXPECT_FALSE(ann->JoinGame(entry));
    EXPECT_EQ(ann.numbers[53], 1);
    EXPECT_NE(ann.texts[54].find("\"" + shown + "\""), std::string::npos) << ann.texts[54];
  }
}

TEST_F(Lobby, HostingRefusesWhatCannotBeHosted) {
  Peer host("Host");
  // An empty scenario path is refused before anything is opened.
  EXPECT_FALSE(host->HostGame("", "", "Name", false));
  // A taken lobby port.
  Peer first("First");
  ASSERT_TRUE(first->HostGame("", kDemo, "A", false));
  // A second session with only setText linked, asked to host on the port the first one's lobby
  // already holds.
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
  // Peer links set no web service. HostGame still succeeds, while text 199 then holds this
  // message.
  EXPECT_EQ(host.texts[199], "Could not connect to localhost to register game");
}

TEST_F(Lobby, AJoinThatNeverConnectsGivesUpAfterTenSecondsAndARefusedOneAtOnce) {
  // A listener that never accepts, its backlog filled: further handshakes get no answer.
  nettest::SilentListener full;
  ASSERT_TRUE(full.listening);
  Peer ann("Ann");
  uint32_t now = 1000;
  // The session clock reads `now` in milliseconds, and each pumpEvents call adds 100. The
  // ten-second limit is therefore 100 pumps, and 99 to 101 allows for where the count starts and
  // stops.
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
  // Real time stays under 5 s, which shows that the limit runs on the session clock and not on the
  // wall clock.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Nobody listens: refused at once. The port stays bound meanwhile, so that no other program
  // takes it and the join cannot connect to itself from it.
  full.CloseAll();
  // A refused connect ends within two pumps, far short of the ten-second limit.
  const nettest::RefusingPort refusing;
  ASSERT_NE(refusing.port, 0);
  pumps = 0;
  entry.port = refusing.port;
  EXPECT_FALSE(ann->JoinGame(entry));
  EXPECT_LE(pumps, 2);
}

// A game listed as in progress has closed its lobby as it started: a join is refused, and
// the player is told why rather than that the host cannot be reached.
TEST_F(Lobby, JoiningAGameThatHasStartedSaysItTakesNoMorePlayers) {
  Peer host("Host"), ann("Ann");
  ASSERT_TRUE(host->HostGame("", kDemo, "Started", false));
  GameListEntry entry = EntryOf(host, kDemo);
  // Stopping frees the lobby port, so the saved entry now points at a port where nothing listens.
  host->StopEngine();
  ASSERT_FALSE(host->Hosting());
  // The same entry is tried twice; only inProgress differs, and it picks which text follows "Could
  // not connect to host".
  for (const bool inProgress : {false, true}) {
    entry.inProgress = inProgress;
    EXPECT_FALSE(ann->JoinGame(entry));
    EXPECT_EQ(NetworkErrorText(), inProgress ? "Could not connect to host: the game has started and takes no more players"
                                             : "Could not connect to host");
    EXPECT_FALSE(ann->LobbyClientOpen());
  }
}

}  // namespace

// ---- Game queries over real UDP

namespace {

// A plain UDP socket bound to an address of the test's choosing.
struct RawUdp {
  // Binds port 0 on the given address, so the system picks the port, which getsockname then reads
  // back.
  explicit RawUdp(const char* address) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    // False when the address cannot be bound, which tests check before use.
    bound = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    port = ntohs(local.sin_port);
  }
  ~RawUdp() { close(fd); }
  void SendTo(uint16_t to, const std::vector<uint8_t>& bytes) const {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(to);
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  }
  // One datagram within 2 s, or none.
  std::vector<uint8_t> Receive(const std::vector<Peer*>& peers) const {
    // A 64-byte buffer; a longer datagram would be cut to its first 64 bytes.
    std::vector<uint8_t> bytes(64);
    ssize_t got = -1;
    // The non-blocking read is polled inside PumpUntil, so the peers' frames, where the host
    // answers, run between reads.
    PumpUntil(peers, [&] {
      got = recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
      return got >= 0;
    }, 2000);
    // No datagram within 2 s gives an empty vector, as an empty datagram would.
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
  }
  int fd = -1;
  bool bound = false;
  uint16_t port = 0;
};

// Twelve fixed bytes, the last of them `kind`, then `stamp` in little-endian order. For example,
// 0x12345678 adds 78 56 34 12, for 16 bytes in all.
std::vector<uint8_t> Query(uint8_t kind, uint32_t stamp) {
  std::vector<uint8_t> bytes = {'V', 'O', 'R', 'L', 'E', 'N', ' ', 1, 1, 0, 0, kind};
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(stamp >> (8 * i)));
  return bytes;
}

}  // namespace

TEST_F(Lobby, AQueryIsAnsweredAndMeasuresThePing) {
  Peer host("Host"), ann("Ann");
  ASSERT_TRUE(host->HostGame("", kDemo, "Public", true));
  ASSERT_TRUE(host->QueriesBound());
  RawUdp raw("127.0.0.1");
  // A kind-0 query must come back as the same bytes with kind 1, the stamp echoed.
  raw.SendTo(host->QueryPort(), Query(0, 0x12345678));
  std::vector<uint8_t> expected = Query(1, 0x12345678);
  EXPECT_EQ(raw.Receive({&host}), expected);
  // Other lengths and other first bytes go unanswered.
  std::vector<uint8_t> shortOne = Query(0, 1);
  // 15 bytes, one short.
  shortOne.pop_back();
  std::vector<uint8_t> longOne = Query(0, 1);
  // 17 bytes, one over.
  longOne.push_back(0);
  std::vector<uint8_t> otherMagic = Query(0, 1);
  otherMagic[3] = 'X';
  std::vector<uint8_t> otherVersion = Query(0, 1);
  // Byte 8 changed from 1 to 2.
  otherVersion[8] = 2;
  for (const auto& bad : {shortOne, longOne, otherMagic, otherVersion}) {
    raw.SendTo(host->QueryPort(), bad);
    EXPECT_TRUE(raw.Receive({&host}).empty());
  }

  // The joiner's entry gets its ping from the host's answer.
  uint32_t now = 5000;
  ann.clock = [&] { return now; };
  ann->AddGameListEntry(EntryOf(host, kDemo));
  now += 37;
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann->Games().At(0).answered; }));
  EXPECT_EQ(ann->Games().At(0).ping, 37u);
}

// A host listed twice (its game now beside an older one the list still holds) answers each
// listing's query, and both listings show a ping.
TEST_F(Lobby, EachListingOfOneHostGetsItsOwnAnswer) {
  Peer host("Host"), ann("Ann");
  ASSERT_TRUE(host->HostGame("", kDemo, "Public", true));
  GameListEntry older = EntryOf(host, kDemo);
  // Both entries share the host's address and query port; only inProgress differs.
  older.inProgress = true;
  ann->AddGameListEntry(older);
  ann->AddGameListEntry(EntryOf(host, kDemo));
  ASSERT_EQ(ann->Games().Count(), 2u);
  EXPECT_TRUE(PumpUntil({&host, &ann}, [&] { return ann->Games().At(0).answered && ann->Games().At(1).answered; }));
}

TEST_F(Lobby, AnswersFromAnotherAddressOrPortAreIgnored) {
  Peer ann("Ann");
  RawUdp other("127.0.0.2"), sameAddress("127.0.0.1"), listed("127.0.0.1");
  ASSERT_TRUE(other.bound);
  GameListEntry entry;
  entry.host = "127.0.0.1";
  // The entry carries only the listed query port, so answers are matched on address and port.
  entry.queryPort = listed.port;
  ann->AddGameListEntry(entry);
  ASSERT_TRUE(ann->QueriesBound());
  other.SendTo(ann->QueryPort(), Query(1, 0));
  sameAddress.SendTo(ann->QueryPort(), Query(1, 0));
  // A fixed wait, since an ignored answer leaves nothing to wait for.
  PumpFor({&ann}, 200);
  EXPECT_FALSE(ann->Games().At(0).answered);
  listed.SendTo(ann->QueryPort(), Query(1, 0));
  EXPECT_TRUE(PumpUntil({&ann}, [&] { return ann->Games().At(0).answered; }));
}

// Fills the list to kMaxEntries with empty entries; one more Add is refused and the count stays at
// the bound.
TEST(GameList, HoldsAtMostItsBound) {
  GameList list;
  for (size_t i = 0; i < GameList::kMaxEntries; ++i) ASSERT_TRUE(list.Add(GameListEntry{}));
  EXPECT_FALSE(list.Add(GameListEntry{}));
  EXPECT_EQ(list.Count(), GameList::kMaxEntries);
}

// ---- Hostile peers

class HostileHost : public Lobby {
 protected:
  // Replaces the host with a bare MessageServer. The probe session only supplies the demo's
  // signature for it to present; Ann then joins it, and setup waits until the server reports her
  // as Joined.
  void SetUp() override {
    Lobby::SetUp();
    GameSession probe(0);
    probe.SetScenarioFile(kDemo);
    ASSERT_TRUE(server.Open(0, 1, &probe.Signature(), ""));
    GameListEntry entry;
    entry.host = "127.0.0.1";
    entry.port = server.Port();
    entry.scenarioPath = kDemo;
    ASSERT_TRUE(ann->JoinGame(entry));
    ServerMessage message;
    ASSERT_TRUE(PumpUntil({&ann}, [&] { return server.Poll(message) == MessageServer::Joined; }));
  }
  // Sends one raw message to slot 0, Ann's, and pumps her for 60 ms, so checks right after see its
  // effect.
  void Send(uint8_t kind, const std::string& payload) {
    server.SendToSlot(0, kind, std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    PumpFor({&ann}, 60);
  }
  MessageServer server;
  Peer ann{"Ann"};
};

TEST_F(HostileHost, BadScenarioPathsCloseTheLobbyNamingTheFile) {
  struct Case {
    std::string payload;
    std::string named;
  };
  // The first byte of each payload is the path's length: 0x0f is 15 for "../../etc/x.tsc", 0x12 is
  // 18 and 0x0c is 12. 0xff claims 255 bytes against an 11-byte path.
  const std::vector<Case> cases = {
      {std::string(1, '\x0f') + "../../etc/x.tsc", "../../etc/x.tsc"},
      {std::string(1, '\x0f') + "/etc/passwd.tsc", "/etc/passwd.tsc"},
      {std::string(1, '\x12') + "levels/missing.tsc", "levels/missing.tsc"},
      {std::string(1, '\x0c') + "levels/a.scn", "levels/a.scn"},
      {std::string(1, '\xff') + "levels/demo", "levels/demo"},  // length beyond the payload
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].named);
    // Each case closes the lobby, so from the second case on, SetUp opens a new server and joins
    // Ann again.
    if (i > 0) SetUp();
    Send(8, cases[i].payload);
    EXPECT_FALSE(ann->LobbyClientOpen());
    EXPECT_EQ(ann.numbers[53], 1);
    EXPECT_NE(ann.texts[54].find(cases[i].named), std::string::npos) << ann.texts[54];
    ann.numbers.clear();
    ann.texts.clear();
    // Closes this case's server before the next SetUp opens another.
    server.Close();
  }
}

// The Online page names a level another program named in UTF-8 with its letters.
TEST_F(Lobby, ALevelNamedInUtf8IsNamedWithItsLetters) {
  Peer ann("ann");
  // Text 190 shows the level without folder or extension. A UTF-8 name and its single-byte form
  // both come out in the single-byte form.
  ann->SetScenarioFile("levels/Schlacht bei K\xc3\xb6ln.tsc");
  EXPECT_EQ(ann.texts[190], "Schlacht bei K\xf6ln");
  ann->SetScenarioFile("levels/Schlacht bei K\xf6ln.tsc");  // as the level editor writes it
  EXPECT_EQ(ann.texts[190], "Schlacht bei K\xf6ln");
}

TEST_F(HostileHost, BadKeysLinesAndChatAreIgnoredOrCleaned) {
  // A valid path first, so the lobby stays open for the bad messages that follow.
  Send(8, std::string(1, '\x0f') + kDemo);
  ASSERT_TRUE(ann->LobbyClientOpen());
  EXPECT_EQ(ann.texts[190], "demo");
  // The first record the demo lacks; 14 is used if every record is present.
  int absent = -1;
  for (int p = 0; p < 15 && absent < 0; ++p)
    if (ann->Scenario().players[static_cast<size_t>(p)].present == 0) absent = p;
  // Four key bytes, the port low byte first, then a player byte, then `extra` zero bytes. For 7000
  // the port bytes are 0x58 and 0x1B.
  const auto keys = [](uint16_t port, uint8_t player, size_t extra) {
    std::string bytes = {1, 2, 3, 4, static_cast<char>(port & 0xFF), static_cast<char>(port >> 8), static_cast<char>(player)};
    return bytes + std::string(extra, '\0');
  };
  // Cut to 6 bytes, one byte too many, player 15, port 0 and an absent player: none may start a
  // game or close the lobby.
  for (const std::string& bad : {keys(7000, 0, 0).substr(0, 6), keys(7000, 0, 1), keys(7000, 15, 0), keys(0, 0, 0),
                                 keys(7000, static_cast<uint8_t>(absent < 0 ? 14 : absent), 0)}) {
    Send(9, bad);
    EXPECT_EQ(ann.pending, 0);
    EXPECT_TRUE(ann->LobbyClientOpen());
  }
  // Player line 15 is ignored; a name stops at a zero byte and at 63 bytes, loses controls.
  Send(20, "Mallory" + std::string(1, '\x0f'));
  for (const auto& name : ann->PlayerNames()) EXPECT_NE(name, "Mallory");
  // The name stops at the zero byte and loses \x01, giving "Eve". The trailing 0x81 puts it on
  // player 1 and marks that player ready, as the next two checks expect.
  Send(20, std::string("Ev\x01" "e\0tail", 8) + std::string(1, '\x81'));
  EXPECT_EQ(ann->PlayerNames()[1], "Eve");
  EXPECT_TRUE(ann->Ready()[1]);
  // 100 bytes cut to 63, on player 2.
  Send(20, std::string(100, 'n') + std::string(1, '\x02'));
  EXPECT_EQ(ann->PlayerNames()[2], std::string(63, 'n'));
  // An out-of-range byte and two empty messages must change nothing. The next chat check counts
  // only one line.
  Send(21, std::string(1, '\x0f'));
  Send(21, "");
  Send(20, "");
  // The escape byte and the trailing \x7f are dropped; the printable "[2J" stays.
  Send(33, "a\x1b[2Jb\x7f");
  ASSERT_EQ(ann.chat.size(), 1u);
  EXPECT_EQ(ann.chat[0], "a[2Jb");
  // A well-formed key message starts the joined game.
  Send(9, keys(7000, 0, 0));
  EXPECT_EQ(ann.pending, RequestCode::kJoinedGame);
  EXPECT_EQ(ann->EngineServerPort(), 7000);
  // Key bytes 1, 2, 3, 4 read in little-endian order give 0x04030201.
  EXPECT_EQ(ann->localKey, 0x04030201u);
  // Starting the joined game closes Ann's lobby connection.
  EXPECT_FALSE(ann->LobbyClientOpen());
}

TEST_F(Lobby, AHostileJoinerCannotReachBeyondTheSeats) {
  Peer host("Host");
  const std::vector<int> records = HostDemo(host);
  MessageClient mallory;
  // A raw client named "Mallory" that presents the host's own signature, so the host seats it like
  // any joiner.
  ASSERT_TRUE(mallory.Connect("127.0.0.1", host->LobbyServer().Port(), 5632, "Mallory", &host->Signature(), nullptr, 0, 0));
  // Polls Mallory's client in each frame while waiting for the host to seat it.
  ASSERT_TRUE(PumpUntil({&host}, [&] {
    ClientMessage message;
    mallory.Poll(message);
    return host->connectionPlayer[1] == records[1];
  }));
  const auto send = [&](uint8_t kind, std::string payload) {
    mallory.Send(kind, std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
    PumpFor({&host}, 60);
  };
  int absent = -1;
  for (int p = 0; p < 15 && absent < 0; ++p)
    if (host->Scenario().players[static_cast<size_t>(p)].present == 0) absent = p;
  // Seat requests for record 15, for 255, with two bytes, empty, and for an absent record: none
  // may move either connection.
  for (const std::string& bad : {std::string(1, '\x0f'), std::string(1, '\xff'), std::string(2, '\0'), std::string(),
                                 std::string(1, static_cast<char>(absent < 0 ? 14 : absent))}) {
    send(22, bad);
    EXPECT_EQ(host->connectionPlayer[0], records[0]);
    EXPECT_EQ(host->connectionPlayer[1], records[1]);
  }
  // 2000 bytes plus a line end reach the host's chat as 512 bytes after "Mallory: ".
  send(33, std::string(2000, 'z') + "\n");
  ASSERT_EQ(host.chat.size(), 1u);
  EXPECT_EQ(host.chat[0], "Mallory: " + std::string(512, 'z'));
  // A seatless connection's ready and leave touch no seat.
  host->HandleSlotEvent(MessageServer::Message, 5, 23, {});
  host->HandleSlotEvent(MessageServer::Left, 5, 0, {});
  host->HandleSlotEvent(MessageServer::Message, 13, 33, {});
  EXPECT_EQ(host->connectionPlayer[1], records[1]);
  for (bool ready : host->Ready()) EXPECT_FALSE(ready);
}

TEST_F(Lobby, AOneSeatScenarioHostsWithoutALobbyAndOneWithoutSeatsIsRefused) {
  GameFilesDescription signature;
  ScenarioSettings header;
  std::string error;
  ASSERT_TRUE(LoadScenarioEntryFile(kDemo, signature, error)) << error;
  ASSERT_TRUE(LoadScenarioSettings("levels/demo.scn", header, error)) << error;
  struct Case {
    int seats;
    bool hosted;
  };
  for (const Case& c : {Case{1, true}, Case{0, false}}) {
    SCOPED_TRACE(c.seats);
    testing_support::TempDir folder;
    ScenarioSettings changed = header;
    int kept = 0;
    // With seats 1, the first present record is kept (kept is 0 there), and each later one is
    // cleared; with seats 0, every record is cleared.
    for (auto& record : changed.players) {
      if (record.present != 0 && kept++ >= c.seats) record.present = 0;
    }
    // The settings file is written under the name the demo's signature gives it, beside the new
    // .tsc in the temporary folder.
    const std::string scn = signature.entries[GameFilesDescription::ScenarioSettingsFile].name;
    ASSERT_TRUE(WriteScnFile(changed, folder.Path(), folder.Path() + "/" + scn));
    ASSERT_TRUE(WriteTscFile(signature, folder.Path() + "/seats.tsc"));
    Peer host("Host");
    EXPECT_EQ(host->HostGame("", folder.Path() + "/seats.tsc", "Seats", false), c.hosted);
    EXPECT_EQ(host->Hosting(), c.hosted);
    // Neither case opens a lobby: one seat hosts straight away and no seat is refused.
    EXPECT_FALSE(host->LobbyServer().IsOpen());
    if (!c.hosted) {
      EXPECT_EQ(host.texts[199], "Could not start Tidewarden Engine server");
    }
  }
}

namespace {

// Records each web-service call as a line of text, so tests can compare the order of calls.
// Registration always succeeds and checks that an address was given.
struct RecordingWeb : SessionWebService {
  bool RegisterGame(const std::string& scenario, const std::string& address, int32_t players, const std::string& name,
                    bool isPrivate) override {
    calls.push_back("register " + scenario + " " + std::to_string(players) + " " + name + (isPrivate ? " private" : ""));
    EXPECT_FALSE(address.empty());
    return true;
  }
  void JoinGame(const GameListEntry& entry) override { calls.push_back("join " + entry.gameName); }
  void UpdatePlayers() override { calls.push_back("players"); }
  void UpdateGame(bool hosting, bool running) override {
    calls.push_back(std::string("game") + (hosting ? " hosting" : "") + (running ? " running" : ""));
  }
  std::vector<std::string> calls;
};

// A join the host's port refuses (its host gone, the game still listed) leaves nothing of
// that game on the page: the level the join read ahead of connecting is shown no more.
TEST_F(Lobby, ARefusedJoinLeavesNoLevelOfTheGameShown) {
  Peer ann("Ann");
  const nettest::RefusingPort refusing;
  ASSERT_NE(refusing.port, 0);
  GameListEntry entry;
  entry.host = "127.0.0.1";
  entry.port = refusing.port;
  entry.scenarioPath = kDemo;
  EXPECT_FALSE(ann->JoinGame(entry));
  EXPECT_EQ(NetworkErrorText(), "Could not connect to host");
  // count is checked before operator[], which would otherwise insert an empty text and hide
  // whether text 190 was ever set.
  ASSERT_EQ(ann.texts.count(190), 1u);
  EXPECT_EQ(ann.texts[190], "");
  // The scenario read ahead of connecting is cleared along with its name.
  EXPECT_EQ(ann->Scenario().PlayerCount(), 0);
  EXPECT_FALSE(ann->LobbyClientOpen());
}

}  // namespace

// The host is a plain GameSession, so each wait calls host.Update inside its condition; PumpUntil
// pumps only Peers.
TEST_F(Lobby, TheWebServiceHearsOfRegistrationsJoinsAndLeaves) {
  RecordingWeb web;
  GameSessionSettings settings;
  settings.gameServerPort = 0;
  settings.gameQueryPort = 0;
  std::map<uint16_t, std::string> texts;
  SessionLinks links;
  links.setText = [&](uint16_t n, const std::string& t) { texts[n] = t; };
  links.web = &web;
  GameSession host(settings, 0, links);
  // The password "pw" makes the registration end in " private".
  ASSERT_TRUE(host.HostGame("pw", kDemo, "Listed", false));
  EXPECT_EQ(texts[199], "");
  ASSERT_FALSE(web.calls.empty());
  EXPECT_EQ(web.calls.back().rfind("register levels/demo.tsc ", 0), 0u) << web.calls.back();
  EXPECT_NE(web.calls.back().find(" Listed private"), std::string::npos);
  web.calls.clear();
  Peer ann("Ann");
  GameListEntry entry;
  entry.host = "127.0.0.1";
  entry.port = host.LobbyServer().Port();
  entry.scenarioPath = kDemo;
  ASSERT_TRUE(ann->JoinGame(entry));
  ASSERT_TRUE(PumpUntil({&ann}, [&] {
    host.Update();
    return ann.numbers[180] == 1;
  }));
  ann->SendPassword("pw");
  ASSERT_TRUE(PumpUntil({&ann}, [&] {
    host.Update();
    return host.connectionPlayer[1] >= 0;
  }));
  // Seating Ann brings exactly one "game hosting" call.
  EXPECT_EQ(web.calls, std::vector<std::string>{"game hosting"});
  ann->CloseLobbyConnection();
  ASSERT_TRUE(PumpUntil({&ann}, [&] {
    host.Update();
    return host.connectionPlayer[1] < 0;
  }));
  // Ann's leave adds "players" and then "game hosting".
  EXPECT_EQ(web.calls, (std::vector<std::string>{"game hosting", "players", "game hosting"}));
}
