// The community chat's line reader, parser and cleaning, and the client against a scripted
// loopback chat server driven step by step from the test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ChatTestServer.h"
#include "TestSupport.h"
#include "session/CommunityChat.h"

using namespace CommunityChatText;

namespace {

// A line is handed out only at its newline, and bytes wait across Feed calls. A lone carriage
// return is dropped wherever it stands, so "x\ry" gives "xy". The 700-byte run of z spans two
// feeds and is thrown away whole rather than cut, yet "after" still comes through.
TEST(ChatLineReaderTest, LinesCarriageReturnsAndOverlongLines) {
  LineReader reader;
  std::vector<std::string> lines;
  reader.Feed("PING :a\r", lines);
  EXPECT_TRUE(lines.empty());
  reader.Feed("\nx\ry\n" + std::string(600, 'z'), lines);
  reader.Feed(std::string(100, 'z') + "\nafter\n", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"PING :a", "xy", "after"}));
  // 512 bytes exactly still fit.
  lines.clear();
  // 512 bytes before the newline are still kept whole, so the limit lies at or above this length.
  reader.Feed(std::string(512, 'q') + "\n", lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 512u);
}

TEST(ChatParseTest, PrefixCommandAndParameters) {
  // The prefix is cut at "!" for the nick. The last parameter, after " :", keeps its blanks and
  // its inner colons.
  const auto m = ParseLine(":bob!user@host PRIVMSG #room :hello there :)");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->nick, "bob");
  EXPECT_EQ(m->command, "PRIVMSG");
  EXPECT_EQ(m->params, (std::vector<std::string>{"#room", "hello there :)"}));
  // A server prefix without "!" is kept whole as the nick.
  const auto server = ParseLine(":irc.local 353 me = #room :a b c");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->nick, "irc.local");
  EXPECT_EQ(server->params.back(), "a b c");
  EXPECT_EQ(ParseLine("PING tok")->params, std::vector<std::string>{"tok"});
  // Empty, prefix-only and blank lines have no command, and each parses to nothing.
  EXPECT_FALSE(ParseLine(""));
  EXPECT_FALSE(ParseLine(":prefixonly"));
  EXPECT_FALSE(ParseLine("   "));
}

TEST(ChatCleanTest, NicksAndTexts) {
  // Blanks and quotes become underscores, and a leading digit or dash gets an underscore in front.
  // Each high byte becomes an underscore, an empty name becomes "Player", and the 36-character
  // name is cut to 31.
  const std::pair<const char*, const char*> nicks[] = {
      {"Hans Wurst", "Hans_Wurst"}, {"o'neil\"x", "o_neil_x"}, {"9lives", "_9lives"}, {"-dash", "_-dash"},
      {"[a]\\^{|}_-", "[a]\\^{|}_-"}, {"\xe4\xf6", "__"}, {"", "Player"},
      {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz01234"}};
  for (const auto& [in, out] : nicks) EXPECT_EQ(CleanNick(in), out) << in;
  // CR, LF and NUL are removed, so a text cannot split into a second command line.
  EXPECT_EQ(CleanText(std::string("a\rb\nc\0d", 7)), "abcd");
  // The control bytes \x01, \x7f and tab are dropped, while the high byte \xe9 is kept.
  EXPECT_EQ(Displayable("a\x01" "b\x7f\tc\xe9"), "abc\xe9");
}

class CommunityChatTest : public ::testing::Test {
 protected:
  template <typename Condition>
  bool Until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(5000));
    while (std::chrono::steady_clock::now() < deadline) {
      for (std::string& line : chat.Poll()) shown.push_back(std::move(line));
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool Receives(const std::string& line) {
    return Until([&] {
      const auto lines = server.Lines();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  // The registration and join are queued before the server accepts, so the JOIN arrives as the
  // third recorded line.
  void ConnectAndRegister() {
    ASSERT_TRUE(chat.Connect("127.0.0.1", server.port));
    chat.Register("Hans Wurst", "Hans \"the\" player\n");
    chat.JoinChannel("#vorlen");
    ASSERT_TRUE(Until([&] { return chat.IsEstablished(); }));
    ASSERT_TRUE(Until([&] { return server.Accept(); }));
    ASSERT_TRUE(Receives("JOIN #vorlen\r\n"));
  }

  ChatServer server;
  uint32_t now = 5;
  uint8_t nextByte = 37;
  // The chat reads its clock and its random bytes from these fields, so a test can fix both.
  CommunityChat chat{[this] { return now; }, [this] { return nextByte; }};
  std::vector<std::string> shown;
};

TEST_F(CommunityChatTest, RegistersJoinsAndShowsTheServersLines) {
  ConnectAndRegister();
  EXPECT_EQ(server.Lines(), (std::vector<std::string>{"NICK Hans_Wurst\r\n", "USER Hans_Wurst 0 * :Hans \"the\" player\r\n",
                                                       "JOIN #vorlen\r\n"}));
  // The PING gets a PONG. The end of MOTD (376) makes the chat send JOIN again, which is why five
  // lines are recorded.
  server.Send("PING :irc.local\r\n:irc.local 376 Hans_Wurst :End of MOTD\r\n");
  ASSERT_TRUE(Receives("PONG :irc.local\r\n"));
  ASSERT_TRUE(Until([&] { return server.Lines().size() == 5; }));
  EXPECT_EQ(server.Lines()[4], "JOIN #vorlen\r\n");
  // The \x01 and \x02 bytes are stripped from the text. The 600-byte line after "note" is overlong
  // and dropped, and the 999 numeric shows nothing, so exactly seven lines appear.
  server.Send(":bob!b@h JOIN #vorlen\r\n:irc.local 353 Hans_Wurst = #vorlen :Hans_Wurst bob\r\n"
              ":irc.local 366 Hans_Wurst #vorlen :End\r\n:bob!b@h PRIVMSG #vorlen :hi\x01 there\x02\r\n"
              ":bob!b@h NOTICE #vorlen :note\n" + std::string(600, 'x') + "\r\n:bob!b@h NICK :bobby\r\n"
              ":bobby!b@h PART #vorlen :bye\r\n:carl!c@h QUIT :gone\r\n:x!y@z 999 unknown\r\n");
  ASSERT_TRUE(Until([&] { return shown.size() >= 7; }));
  EXPECT_EQ(shown, (std::vector<std::string>{"bob joined", "Users: Hans_Wurst bob", "bob: hi there", "bob: note",
                                             "bob is now bobby", "bobby left", "carl quit"}));
  EXPECT_EQ(chat.DisplayLines().size(), 7u);
}

TEST_F(CommunityChatTest, SentTextsAreOneCommandEach) {
  ConnectAndRegister();
  // The literal ends at its \0, so "x" is never passed, and CR and LF are cleaned out of the text.
  chat.SendPrivmsg("#vorlen", "line one\nQUIT :ha\r\0x");
  // The 700-character text goes out as one line cut to 512 bytes, CRLF included.
  chat.SendPrivmsg("#vorlen", std::string(700, 'a'));
  chat.SetAway("out\nfor lunch");
  chat.SetAway("");
  chat.Quit();
  EXPECT_FALSE(chat.IsConnected());
  ASSERT_TRUE(Receives("QUIT :Exited\r\n"));
  const std::vector<std::string> lines = server.Lines();
  // Eight lines are recorded: three from registration, two PRIVMSG, two AWAY and the QUIT.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[3], "PRIVMSG #vorlen :line oneQUIT :ha\r\n");
  EXPECT_EQ(lines[4].size(), 512u);
  EXPECT_EQ(lines[4].substr(0, 18), "PRIVMSG #vorlen :a");
  EXPECT_EQ(lines[5], "AWAY :outfor lunch\r\n");
  EXPECT_EQ(lines[6], "AWAY\r\n");
}

TEST_F(CommunityChatTest, TakenAndRefusedNicks) {
  ConnectAndRegister();
  // An empty channel sends nothing, so the count stays at 3 + 2 before the retries.
  chat.JoinChannel("");
  const std::string longNick(40, 'n');
  chat.Register(longNick, "n");
  // Twelve 433 replies arrive but only ten retries follow. Each retry is 29 n's plus two
  // characters, which keeps the nick at 31.
  for (int i = 0; i < 12; ++i) server.Send(":irc.local 433 * " + std::string(31, 'n') + " :in use\r\n");
  ASSERT_TRUE(Until([&] { return server.Lines().size() == 5 + 10; }));
  for (int i = 0; i < 30; ++i) chat.Poll();
  const std::vector<std::string> lines = server.Lines();
  ASSERT_EQ(lines.size(), 15u);  // ten retries at most
  EXPECT_EQ(lines[5], "NICK " + std::string(29, 'n') + "73\r\n");
  // A 432 for a nick other than the current one makes the chat fall back to Player73. A 432 for
  // Player73 itself only shows the refusal, and no further line is sent.
  server.Send(":irc.local 432 * bad :Erroneous\r\n");
  ASSERT_TRUE(Receives("NICK Player73\r\n"));
  server.Send(":irc.local 432 * Player73 :Erroneous\r\n");
  ASSERT_TRUE(Until([&] { return !shown.empty(); }));
  EXPECT_EQ(shown[0], "The chat server refused the nick name Player73");
  EXPECT_EQ(server.Lines().size(), 16u);
}

TEST_F(CommunityChatTest, RefusedConnectAndLostConnection) {
  // The server is destroyed, so its port refuses. Connect still returns true because the refusal
  // is reported later, and TakeConnectFailed reports it once, then clears it.
  uint16_t closed;
  {
    ChatServer gone;
    closed = gone.port;
  }
  ASSERT_TRUE(chat.Connect("127.0.0.1", closed));
  ASSERT_TRUE(Until([&] { return !chat.IsConnected(); }));
  EXPECT_TRUE(chat.TakeConnectFailed());
  EXPECT_FALSE(chat.TakeConnectFailed());
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(chat.Connect("127.0.0.1", 0));
  EXPECT_FALSE(chat.Connect("", 6667));

  ConnectAndRegister();
  // A server ERROR followed by a close shows one disconnect line and is not counted as a failed
  // connect.
  server.Send("ERROR :Closing link\r\n");
  server.CloseClient();
  ASSERT_TRUE(Until([&] { return !chat.IsConnected(); }));
  EXPECT_FALSE(chat.TakeConnectFailed());
  EXPECT_EQ(shown, std::vector<std::string>{"Disconnected from server"});
}

}  // namespace
