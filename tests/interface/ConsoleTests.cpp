// The console without a display: the text ring, the typing rules, and one table of typed lines
// run in a game (against a loopback stand-in engine that records the exact messages), in a
// lobby and as the lobby's host, checking the console's answers, the engine's bytes and the
// session's state.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../net/MessageTestFixture.h"
#include "SkinWindows.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "host/ReplayFile.h"
#include "interface/ConsoleCommands.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "session/ClientGame.h"
#include "session/CommunityChat.h"
#include "session/GameSession.h"
#include "session/PendingRequest.h"

namespace {

// The demo scenario opens the client game, names the engine session's scenario and is the level
// the host session offers.
const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

// Each call builds a separate root, so a test that needs two consoles (or a fresh one per case)
// calls it again.
std::unique_ptr<InterfaceRoot> ProbeRoot() {
  auto root = skin_windows::EmptyRoot();
  return root;
}

// The ring's lines before the one being written, oldest first, each with its line feed.
std::string Written(const TextRing& ring) {
  // Only lines before CurrentLine are taken, so the line still being written is left out; an empty
  // ring gives "" and each finished line ends in "\n", the form of every Row's `console` text.
  std::string out;
  for (size_t i = 0; i < ring.CurrentLine(); ++i) out += std::string(ring.Line(i)) + "\n";
  return out;
}

// --- TextRing

TEST(TextRingTest, LinesWrapBreakAndKeepTheirTags) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, uint8_t>> appends;
    std::vector<std::string> lines;  // lines 0.. after the appends
    std::vector<uint8_t> tags;
    size_t position;
  };
  const std::string long1100(1100, 'a');
  const std::string full1024(1024, 'b');
  const std::vector<Case> cases = {
      {"1,100 characters continue on the next line", {{long1100, 3}}, {std::string(1024, 'a'), std::string(76, 'a')},
       {3, 3}, 1100},
      {"a line feed at column 1023 lands at the next line's start",
       {{std::string(1023, 'c') + "\nnext\n", 255}},
       {std::string(1023, 'c'), "next", ""},
       {255, 255, 255},
       2048},
      {"a full line is read within its bound", {{full1024, 1}, {"x\n", 2}}, {full1024, "x", ""}, {1, 2, 255}, 2048},
      {"tags follow their lines", {{"one\n", 0}, {"two\n", 14}, {"three\n", 200}}, {"one", "two", "three", ""},
       {0, 14, 200, 255}, 3072},
      {"carriage returns break lines too", {{"a\rb\n", 4}}, {"a", "b", ""}, {4, 4, 255}, 2048},
  };
  // Each case gets its own ring, so no case sees another's lines.
  for (const Case& c : cases) {
    TextRing ring;
    for (const auto& [text, tag] : c.appends) ring.Append(text, tag);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(ring.Line(i), c.lines[i]) << c.name << " line " << i;
      EXPECT_EQ(ring.Tag(i), c.tags[i]) << c.name << " tag " << i;
    }
    EXPECT_EQ(ring.WritePosition(), c.position) << c.name;
  }
}

TEST(TextRingTest, ThirtyThreeLinesWrapRoundAndClearEmptiesAll) {
  TextRing ring;
  for (int i = 0; i < 33; ++i) ring.Append("line " + std::to_string(i) + "\n", static_cast<uint8_t>(i % 15));
  EXPECT_EQ(ring.CurrentLine(), 1u);
  EXPECT_EQ(ring.Line(0), "line 32");
  EXPECT_EQ(ring.Tag(0), 32 % 15);
  EXPECT_EQ(ring.Line(1), "");  // the next line to write is terminated
  EXPECT_EQ(ring.Line(2), "line 2");
  EXPECT_EQ(ring.Line(31), "line 31");
  // Indexes up to twice kLineCount are read too, and each still yields no more than kLineWidth
  // characters.
  for (size_t i = 0; i < TextRing::kLineCount * 2; ++i) EXPECT_LE(ring.Line(i).size(), TextRing::kLineWidth);
  ring.Clear();
  EXPECT_EQ(ring.WritePosition(), 0u);
  for (size_t i = 0; i < TextRing::kLineCount; ++i) {
    EXPECT_EQ(ring.Line(i), "");
    EXPECT_EQ(ring.Tag(i), TextRing::kNoTag);
  }
}

// --- Typing

TEST(ConsoleTypingTest, TypingRules) {
  // Tabs are dropped, line feeds and carriage returns count only while setting 147 is on, a
  // character typed after a trailing line feed takes its place, and the input holds at most 510
  // characters.
  auto root = ProbeRoot();
  auto type = [&](std::string_view keys) {
    for (char c : keys) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
  };
  type("a\tb");
  EXPECT_EQ(root->ConsoleInputLine(), "ab");
  // With 147 off both Enter characters are ignored and the line stays "ab".
  type("\r\n");  // Enter while the console takes none
  EXPECT_EQ(root->ConsoleInputLine(), "ab");
  root->SetSettingBool(147, 1);
  type("\n");
  EXPECT_EQ(root->ConsoleInputLine(), "ab\n");
  type("c");  // replaces the final line feed
  EXPECT_EQ(root->ConsoleInputLine(), "abc");
  root->ConsoleDeleteLastCharacter();
  EXPECT_EQ(root->ConsoleInputLine(), "ab");
  // The hint text is emptied before the long typing, as the table's typed rows also do.
  root->SetHintText("");
  type(std::string(511, 'x'));
  EXPECT_EQ(root->ConsoleInputLine(), std::string(510, 'x'));  // the 511th dropped
  // Deleting more characters than the line holds leaves it empty.
  for (int i = 0; i < 600; ++i) root->ConsoleDeleteLastCharacter();
  EXPECT_EQ(root->ConsoleInputLine(), "");
}

// The second argument bounds the rows searched: "kick" is row 10, so it is found with 11 but not
// with 6, and -1 finds nothing. Matching is by case-sensitive prefix: a prefix shared by two rows
// is ambiguous, and a word longer than the name matches nothing.
TEST(ConsoleCommandTest, FindCommandByPrefix) {
  EXPECT_EQ(Console::FindCommand("p", 6), Console::kAmbiguous);
  EXPECT_EQ(Console::FindCommand("pa", 6), 1);
  EXPECT_EQ(Console::FindCommand("he", 6), 0);
  EXPECT_EQ(Console::FindCommand("kick", 6), Console::kNoCommand);
  EXPECT_EQ(Console::FindCommand("kick", 11), 10);
  EXPECT_EQ(Console::FindCommand("helpme", 11), Console::kNoCommand);
  EXPECT_EQ(Console::FindCommand("Help", 11), Console::kNoCommand);
  EXPECT_EQ(Console::FindCommand("help", -1), Console::kNoCommand);
  // An empty word matches every row searched: unique when only row 0 is searched, ambiguous with
  // rows 0..6.
  EXPECT_EQ(Console::FindCommand("", 0), 0);
  EXPECT_EQ(Console::FindCommand("", 6), Console::kAmbiguous);
}

// --- The table

enum class Mode { Game, Lobby, Host };

// The state Run sets up before each line: which mode the root is in, the game's display names by
// seat, the alliance bits, the paused flag, the bits of connected players, and the bans the host
// holds.
struct Situation {
  Mode mode = Mode::Game;
  std::map<int, std::string> names = {{0, "ann"}, {1, "bob"}};
  uint16_t mutualAllies = 0;  // players whose alliance is offered and received
  bool paused = false;
  // One bit per seat; 0xFFFF marks every seat connected, while 1 marks only seat 0, so /who
  // reports seat 2 as disconnected.
  uint16_t connected = 0xFFFF;
  std::vector<std::string> bans;  // host: banned before the line
};

using Received = std::vector<std::pair<int, std::vector<uint8_t>>>;

// A message body: the head bytes, then the text; Bytes({2}, "hi\n") is seat byte 2 followed by
// 'h', 'i', '\n'.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head, std::string_view text) {
  std::vector<uint8_t> out(head);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// One table row. The optional fields are checked only when set: bansAfter against the host's ban
// list, ownSeatAfter against the host's connectionPlayer[0].
struct Row {
  Row(const char* n, Situation s, std::string l, bool t = false, std::string c = "", Received e = {},
      std::optional<std::vector<std::string>> b = std::nullopt, std::optional<int32_t> seat = std::nullopt)
      : name(n), situation(std::move(s)), line(std::move(l)), typed(t), console(std::move(c)), engine(std::move(e)),
        bansAfter(std::move(b)), ownSeatAfter(seat) {}
  const char* name;
  Situation situation;
  // Typed through the input line and reaction 148 when `typed`, else run by ExecuteLine.
  std::string line;
  bool typed = false;
  std::string console;  // what the console output shows afterwards
  Received engine;      // what the stand-in engine received
  std::optional<std::vector<std::string>> bansAfter;
  std::optional<int32_t> ownSeatAfter;
};

// The /help answer for rows 0..last: a heading line, then each name followed by three spaces, then
// a line feed; HelpList(6) is what a player who is not the lobby's host sees.
std::string HelpList(int last) {
  std::string list = "help is available for the following commands:\n";
  for (int i = 0; i <= last; ++i) list += std::string(Console::CommandRow(i).name) + "   ";
  return list + "\n";
}

class ConsoleTableTest : public nettest::MessageLayerTest {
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
    ASSERT_TRUE(session->ConnectToEngine(link, game->Files()));
    // Stops as soon as the link is joined or has dropped, so a refused connection ends the wait
    // and the next assertion reports it.
    ASSERT_TRUE(Pump(link, [&] { return link.State() == ClientJoined || !link.IsConnected(); }));
    ASSERT_EQ(link.State(), ClientJoined);
    game->SetScenario(session->Scenario(), 0);
    game->SetEngine(&link);

    GameSessionSettings hostSettings;
    hostSettings.gameServerPort = 0;
    hostSettings.gameQueryPort = 0;
    SessionLinks links;
    links.chatLine = [this](const std::string& line) { lobbyChat.push_back(line); };
    host = std::make_unique<GameSession>(hostSettings, 0, links);
    ASSERT_TRUE(host->HostGame("", kDemo, "Console game", false));
    ASSERT_TRUE(host->Hosting());
  }
  void TearDown() override { PendingRequest = RequestCode::kNone; }

  // Runs the row; the engine's messages that arrived meanwhile.
  Received Run(const Row& row, InterfaceRoot& root) {
    const Situation& s = row.situation;
    // Links are reset first so a game, session or engine link from the previous row cannot answer
    // this one.
    root.reactionLinks = ReactionLinks{};
    root.inGame = s.mode == Mode::Game;
    if (s.mode == Mode::Game) {
      root.reactionLinks.game = game.get();
      root.reactionLinks.session = session.get();
      root.reactionLinks.engineLink = &link;
      LocalPlayerState& players = game->LocalPlayer();
      players.displayNames = {};
      for (const auto& [p, name] : s.names) players.displayNames[p] = name;
      // Both alliance fields receive the same bits, which makes each marked player an alliance
      // both offered and received.
      players.rows[0].value6 = s.mutualAllies;
      players.rows[0].allianceMask1 = s.mutualAllies;
      players.rosterWord = s.connected;
      game->paused = s.paused;
      root.SettingAt(48)->SetFloatRaw(game->rate);  // as the program builds a game's root
    } else {
      root.reactionLinks.session = s.mode == Mode::Host ? host.get() : session.get();
    }
    // Every ban is lifted by removing entry 0 until none are left, then the row's bans are added,
    // so the ban list holds exactly the row's addresses.
    TcpServer& tcp = host->LobbyServer().Tcp();
    while (tcp.GetBanCount() > 0) tcp.Unban(tcp.GetBanEntry(0));
    for (const std::string& ban : s.bans) host->BanAddress(ban);
    ConsoleOutput(root)->Clear();

    // Events from earlier rows are dropped so only this row's messages are collected.
    events.clear();
    if (row.typed) {
      root.SetHintText("");
      // 147 must be on for the typed carriage returns to reach the input; 148 is then raised and
      // applied on a frame 16 ms later.
      root.SetSettingBool(147, 1);
      for (char c : row.line) root.ConsoleTypeCharacter(static_cast<uint8_t>(c));
      root.SetSettingBool(148, 1);
      frameMs += 16;
      root.ApplySettingChanges(frameMs);
    } else {
      Console::ExecuteLine(root, row.line);
    }
    // A marker of kind 200 is sent after the line has run; waiting until it is seen gives the wait
    // an end without a fixed delay, and it is filtered out of what the row reports.
    const std::array<uint8_t, 1> marker{0xEE};
    link.Send(200, marker);
    Received received;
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
  std::unique_ptr<GameSession> host;
  std::vector<std::string> lobbyChat;
  MessageClient link;
  // Advanced by 16 for each typed row so every ApplySettingChanges call sees a later time.
  uint32_t frameMs = 1000;
};

TEST_F(ConsoleTableTest, LinesAnswerSendAndAct) {
  const Situation game;
  // Seats 0 and 2 named, so "/3" names cat at seat 2 while twoNamed has no player 3.
  Situation gaps;
  gaps.names = {{0, "ann"}, {2, "cat"}};
  Situation twoNamed;
  twoNamed.names = {{0, "ann"}, {1, "bob"}};
  Situation allies;
  allies.names = {{0, "ann"}, {1, "bob"}, {2, "cat"}, {3, "dan"}};
  // Bit 2 makes cat the one mutual ally; /allies then sends to seat 2 and seat 0.
  allies.mutualAllies = 1u << 2;
  Situation paused;
  paused.paused = true;
  Situation who;
  who.names = {{0, "ann"}, {2, "cat"}};
  who.connected = 1;
  Situation lobby;
  lobby.mode = Mode::Lobby;
  Situation hostSituation;
  hostSituation.mode = Mode::Host;
  Situation threeBans = hostSituation;
  threeBans.bans = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
  Situation hostWithBan = hostSituation;
  hostWithBan.bans = {"10.1.1.1"};
  Situation fullBans = hostSituation;
  // TcpServer::kMaxBans addresses fill the list, so the next /ban is refused.
  for (int i = 0; i < TcpServer::kMaxBans; ++i) fullBans.bans.push_back("10.0." + std::to_string(i) + ".1");
  // The help text of one command row with its line feed, the answer when a command lacks its
  // arguments.
  const auto Help = [](int row) { return std::string(Console::CommandRow(row).help) + "\n"; };
  // Answer lines are cut at 510 characters: "> ban " plus 504 'z' is 510, as is "Banned " plus 503
  // 'z'.
  const std::string long510(510, 'y');
  const std::string banned510 = "Banned " + std::string(503, 'z') + "\n";

  // Rows without `typed` run through ExecuteLine; the last five type into the input, where 511
  // characters keep 510, "\r" is sent as "\n", blanks alone send and show nothing, and two lines
  // typed before one submit both run in order. Extra blanks between a player and the text are not
  // sent, and a name's start picks its player.
  const std::vector<Row> rows = {
      {"ambiguous word", game, "/p hello\n", false, "> p hello\ncommand p is ambiguous\n", {}},
      {"invalid word", game, "/frobnicate\n", false, "> frobnicate\ncommand frobnicate is invalid\n", {}},
      {"/he lists the open commands", game, "/he\n", false, "> he\n" + HelpList(6), {}},
      {"/help kick, not a lobby host", game, "/help kick\n", false, "> help kick\n" + HelpList(6), {}},
      {"/help kick, lobby host", hostSituation, "/help kick  \n", false,
       "> help kick  \n" + std::string(Console::CommandRow(10).help) + "\n", {}},
      {"/kick by a player who is no host", lobby, "/kick bob\n", false, "> kick bob\ncommand kick is invalid\n", {}},
      {"chat in a game", game, "hello\n", false, "", {{33, Bytes({}, "hello\n")}}},
      {"/everyone in a game", game, "/everyone all of you\n", false, "> everyone all of you\n",
       {{33, Bytes({}, "all of you\n")}}},
      {"/player /3 hi, players 0 and 2 named", gaps, "/player /3 hi\n", false, "> player /3 hi\n",
       {{32, Bytes({2}, "hi\n")}}},
      {"/player /3 hi, players 0 and 1 named", twoNamed, "/player /3 hi\n", false,
       "> player /3 hi\nInvalid player specified.\n", {}},
      {"/player /99999999999999999999 x", game, "/player /99999999999999999999 x\n", false,
       "> player /99999999999999999999 x\nInvalid player specified.\n", {}},
      {"/player by name", game, "/player bob  hi there\n", false, "> player bob  hi there\n",
       {{32, Bytes({1}, "hi there\n")}}},
      {"/player by a name's start", game, "/player bo hi\n", false, "> player bo hi\n", {{32, Bytes({1}, "hi\n")}}},
      {"/player nobody", game, "/player zed hi\n", false, "> player zed hi\nInvalid player specified.\n", {}},
      {"/allies hi, one mutual ally", allies, "/allies hi\n", false, "> allies hi\n",
       {{32, Bytes({2}, "hi\n")}, {32, Bytes({0}, "hi\n")}}},
      {"/player /a hi", allies, "/player /a hi\n", false, "> player /a hi\n",
       {{32, Bytes({2}, "hi\n")}, {32, Bytes({0}, "hi\n")}}},
      {"chat with no game or lobby", lobby, "hello\n", false,
       "No game or lobby to chat in: host or join one on the Online page.\nA command begins with /, as /help.\n", {}},
      {"a command typed without its /, no game or lobby", lobby, "help\n", false,
       "No game or lobby to chat in: host or join one on the Online page.\nA command begins with /, as /help.\n", {}},
      {"/everyone with no game or lobby", lobby, "/everyone hello\n", false,
       "> everyone hello\nNo game or lobby to chat in: host or join one on the Online page.\n", {}},
      {"/allies outside a game", lobby, "/allies hi\n", false,
       "> allies hi\nPrivate communication only available when game in progress.\n", {}},
      {"/pause", game, "/pause\n", false, "> pause\nGame Paused.\n", {{38, {}}}},
      {"/pause, paused", paused, "/pause\n", false, "> pause\nGame was already Paused.\n", {}},
      {"/pause outside a game", lobby, "/pause\n", false, "> pause\nCannot Pause: No game in progress.\n", {}},
      {"/unpause, paused", paused, "/unpause\n", false, "> unpause\nGame Unpaused.\n", {{37, {}}}},
      {"/unpause, running", game, "/unpause\n", false, "> unpause\nGame is not Paused.\n", {}},
      {"/unpause outside a game", lobby, "/unpause\n", false, "> unpause\nCannot Unpause: No game in progress.\n",
       {}},
      {"/who in a game", who, "/who\n", false, "> who\n/1 : ann\n/3 (disconnected): cat\n", {}},
      {"/who with no game or lobby", lobby, "/who\n", false, "> who\nNo game or lobby: nobody to list.\n", {}},
      {"/who as the host", hostSituation, "/who\n", false, "> who\n/1 : default\n/2 : \\AI/\n", {}},
      {"/kick <own name> x (host)", hostSituation, "/kick default x\n", false,
       "> kick default x\nInvalid player specified.\n", {}, std::nullopt, 0},
      {"/kick /2 x, the AI's seat (host)", hostSituation, "/kick /2 x\n", false,
       "> kick /2 x\nInvalid player specified.\n", {}},
      {"/listbanned, 3 bans", threeBans, "/listbanned\n", false,
       "> listbanned\nBanned addresses:\n10.0.0.1\n10.0.0.2\n10.0.0.3\n", {}},
      {"/ban", hostSituation, "/ban 10.9.9.9  \n", false, "> ban 10.9.9.9  \nBanned 10.9.9.9\n", {},
       std::vector<std::string>{"10.9.9.9"}},
      {"/unban", hostWithBan, "/unban 10.1.1.1\n", false, "> unban 10.1.1.1\nUnbanned 10.1.1.1\n", {},
       std::vector<std::string>{}},
      {"/ban with a 510-character address", hostSituation, "/ban " + std::string(510, 'z') + "\n", false,
       "> ban " + std::string(504, 'z') + "\n" + banned510, {}},
      {"/everyone with no text", game, "/everyone  \n", false, "> everyone  \n" + Help(3), {}},
      {"/allies with no text", allies, "/allies\n", false, "> allies\n" + Help(4), {}},
      {"/player with no player", game, "/player\n", false, "> player\n" + Help(5), {}},
      {"/player bob with no text", game, "/player bob \n", false, "> player bob \n" + Help(5), {}},
      {"/ban with no address", hostWithBan, "/ban \n", false, "> ban \n" + Help(8), {},
       std::vector<std::string>{"10.1.1.1"}},
      {"/unban with no address", hostWithBan, "/unban\n", false, "> unban\n" + Help(11), {},
       std::vector<std::string>{"10.1.1.1"}},
      {"/unban of an address not banned", hostWithBan, "/unban 10.2.2.2\n", false,
       "> unban 10.2.2.2\n10.2.2.2 was not banned.\n", {}, std::vector<std::string>{"10.1.1.1"}},
      {"/ban with the list full", fullBans, "/ban 10.9.9.9\n", false,
       "> ban 10.9.9.9\nCould not ban 10.9.9.9: the list of banned addresses is full.\n", {}},
      {"/connections", hostSituation, "/connections\n", false,
       "> connections\naddress : player # : name\n127.0.0.1 : /1 : default\n : /2 : \\AI/\n", {}},
      {"510 characters typed, then one more", game, long510 + "y", true, "", {{33, Bytes({}, long510 + "\n")}}},
      {"Enter's carriage return", game, "hi\r", true, "", {{33, Bytes({}, "hi\n")}}},
      {"blanks and Enter", game, "   \t \r", true, "", {}},
      {"two lines typed before one submit", game, "hi\r/pause\r", true, "> pause\nGame Paused.\n",
       {{33, Bytes({}, "hi\n")}, {38, {}}}},
      {"a typed command", paused, "/unpause\r", true, "> unpause\nGame Unpaused.\n", {{37, {}}}},
  };
  // One root serves every row; Run resets its links, the host's bans and the console output for
  // each.
  auto root = ProbeRoot();
  for (const Row& row : rows) {
    const Received received = Run(row, *root);
    EXPECT_EQ(Written(ConsoleOutput(*root)->ring), row.console) << row.name;
    EXPECT_EQ(received, row.engine) << row.name;
    if (row.bansAfter) {
      std::vector<std::string> bans;
      for (int i = 0; i < host->LobbyServer().Tcp().GetBanCount(); ++i)
        bans.push_back(host->LobbyServer().Tcp().GetBanEntry(i));
      EXPECT_EQ(bans, *row.bansAfter) << row.name;
    }
    if (row.ownSeatAfter) {
      EXPECT_EQ(host->connectionPlayer[0], *row.ownSeatAfter) << row.name;
    }
    // A submitted typed line leaves the input empty.
    if (row.typed) {
      EXPECT_EQ(root->ConsoleInputLine(), "") << row.name;
    }
  }
}

// Chat without a / while hosting goes to the lobby's chat under the host's name, "default", and
// reaches no engine.
TEST_F(ConsoleTableTest, LobbyHostChatGoesToTheLobbyWithTheName) {
  auto root = ProbeRoot();
  // The default situation with only the mode changed to Host.
  Row row{"host chat", Situation{}, "hello lobby\n"};
  row.situation.mode = Mode::Host;
  EXPECT_EQ(Run(row, *root), Received{});
  ASSERT_EQ(lobbyChat.size(), 1u);
  EXPECT_EQ(lobbyChat[0], "default: hello lobby");
}

// A replay that the engine stopped at the recorded game's end (paused by no player) stays
// paused: /unpause says so and sends nothing. Paused by the watcher, it unpauses as a game does.
TEST_F(ConsoleTableTest, UnpauseAfterTheReplayEndedSaysItCannot) {
  // A replay file holding only a header that names the demo scenario is written and reopened as a
  // game for each case.
  testing_support::TempDir folder;
  ByteWriter out;
  ReplayHeader header;
  header.scenarioPath = kDemo;
  ASSERT_TRUE(EncodeReplayHeader(header, out));
  testing_support::WriteFile(folder / "game.rrp", out.Bytes());
  struct Case {
    uint8_t pausing;
    std::string console;
    Received engine;
  };
  // Pausing player 255 is the replay's end: the answer says it cannot unpause and nothing is sent.
  // Pausing player 0 unpauses and sends message 37.
  const Case cases[] = {{255, "> unpause\nCannot Unpause: the replay has ended.\n", {}},
                        {0, "> unpause\nGame Unpaused.\n", {{37, {}}}}};
  auto root = ProbeRoot();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.pausing));
    std::string error;
    // Replaces the fixture's game, so Run's Game mode links this replay.
    game = ClientGame::Open(folder / "game.rrp", false, false, error);
    ASSERT_TRUE(game) << error;
    ASSERT_TRUE(game->IsReplay());
    game->SetScenario(session->Scenario(), 0);
    game->SetEngine(&link);
    // Engine message 39 with pausing player c.pausing puts the replay in the paused state the case
    // needs.
    game->HandleEngineMessage(39, 0, std::vector<uint8_t>{1, c.pausing, 0});
    ASSERT_TRUE(game->paused);
    Situation paused;
    paused.paused = true;
    EXPECT_EQ(Run(Row{"/unpause", paused, "/unpause\n"}, *root), c.engine);
    EXPECT_EQ(Written(ConsoleOutput(*root)->ring), c.console);
  }
}

// Reaction 183 empties the console output and clears 149 (the output holds lines); the outputs
// set 149 and 151 when text arrives.
TEST(ConsoleOutputTest, ClearAndChangeSettings) {
  auto root = ProbeRoot();
  UI_ConsolePlayerTaggedOutput* output = ConsoleOutput(*root);
  ASSERT_NE(output, nullptr);
  // Cleared first so the check after AppendText shows that appending raised it.
  root->settingsChanged = false;
  output->AppendText("a line\n", 3);
  EXPECT_TRUE(root->SettingBool(149));
  EXPECT_TRUE(root->settingsChanged);
  // Reaction 183 acts when settings are applied: the ring is emptied, its write position returns
  // to 0, and both 183 and 149 are turned off.
  root->SetSettingBool(183, 1);
  root->ApplySettingChanges(100);
  EXPECT_EQ(output->ring.Line(0), "");
  EXPECT_EQ(output->ring.WritePosition(), 0u);
  EXPECT_FALSE(root->SettingBool(183));
  EXPECT_FALSE(root->SettingBool(149));
  UI_CommunityChatOutput* chat = CommunityChatOutput(*root);
  ASSERT_NE(chat, nullptr);
  chat->AppendText("> hi\n");
  EXPECT_TRUE(root->SettingBool(151));
}

// Send to chat while the community chat is off (none, or one never switched on) sends the line
// nowhere: it stays in the input line and the chat's error text says why, instead of showing
// "> line" as if it had been sent.
TEST(ConsoleCommunityChatTest, ALineSentWhileTheChatIsOffStaysAndSaysWhy) {
  CommunityChat off;
  // Both a missing chat and one never connected must keep the line and explain why.
  for (CommunityChat* chat : {static_cast<CommunityChat*>(nullptr), &off}) {
    auto root = ProbeRoot();
    root->reactionLinks.communityChat = chat;
    root->SetSettingBool(147, 1);
    for (char c : std::string("hello room")) root->ConsoleTypeCharacter(static_cast<uint8_t>(c));
    root->SetSettingBool(150, 1);
    root->ApplySettingChanges(100);
    EXPECT_EQ(root->ConsoleInputLine(), "hello room");
    EXPECT_EQ(CommunityChatOutput(*root)->ring.Line(0), "");
    // Setting 68 carries the chat's error text; the chat output stays empty.
    const std::string* why = root->SettingAt(68)->GetString();
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(*why, "The chat is off: Chat on / off connects it.");
  }
}

// The frame rate line stays under 512 characters and begins "fps: " for NaN, infinity and 1e300,
// and a plain rate shows two decimals: 29.5 becomes "fps: 29.50".
TEST(ConsoleGeneralInfoTest, FiguresOfAnySizeAreShownWithoutHarm) {
  SkinFile skin;
  skin.designWidth = 800;
  skin.designHeight = 600;
  skin.settingCount = 700;
  // The root is built directly from a bare skin with 700 settings, and inGame is set before
  // BuildFromSkin.
  auto root = std::make_unique<InterfaceRoot>(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
  root->inGame = true;
  root->BuildFromSkin(skin, nullptr);
  auto* info = dynamic_cast<UI_GeneralInfo*>(root->GetBuiltInWindow(ConsoleWindowId::kGeneralInfo));
  ASSERT_NE(info, nullptr);
  // 1e300 written with two decimals would be about 300 digits long, which the length check bounds.
  for (double rate : {30.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    root->smoothedFrameRate = rate;
    const std::array<std::string, 3> lines = info->Lines();
    EXPECT_EQ(lines[0], "mem used: 0.000000%");
    EXPECT_EQ(lines[1].rfind("fps: ", 0), 0u);
    EXPECT_LT(lines[1].size(), 512u);
  }
  root->smoothedFrameRate = 29.5;
  EXPECT_EQ(info->Lines()[1], "fps: 29.50");
}

}  // namespace
