// The community chat against Debian's ngircd, started on a free loopback port: two players
// of one name, a channel message from one to the other, away, and a quit the other sees.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "IrcServer.h"
#include "TestSupport.h"
#include "session/CommunityChat.h"
#include "sys/Process.h"

namespace {

class CommunityChatServerTest : public ::testing::Test {
 protected:
  template <typename Condition>
  bool Until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
    while (std::chrono::steady_clock::now() < deadline) {
      for (auto* chat : {&a, &b}) {
        auto& shown = chat == &a ? shownA : shownB;
        for (std::string& line : chat->Poll()) shown.push_back(std::move(line));
      }
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  testing_support::TempDir folder;
  CommunityChat a, b;
  std::vector<std::string> shownA, shownB;
};

TEST_F(CommunityChatServerTest, TwoPlayersTalkAwayAndQuit) {
  IrcServer server(folder);
  ASSERT_TRUE(server.ready);
  ASSERT_TRUE(a.Connect("127.0.0.1", server.port));
  a.Register("Player One", "Player One");
  a.JoinChannel("#vorlen");
  ASSERT_TRUE(Until([&] { return Has(shownA, "Player_One joined"); }));
  ASSERT_TRUE(b.Connect("127.0.0.1", server.port));
  b.Register("Player One", "Player One");
  b.JoinChannel("#vorlen");
  ASSERT_TRUE(Until([&] { return Has(shownA, b.Nick() + " joined") && b.Nick() != "Player_One"; }));
  EXPECT_EQ(b.Nick().substr(0, 10), "Player_One");
  EXPECT_EQ(b.Nick().size(), 12u);
  EXPECT_TRUE(Has(shownB, b.Nick() + " joined"));

  a.SendPrivmsg("#vorlen", "hello\nQUIT :not really");
  ASSERT_TRUE(Until([&] { return Has(shownB, "Player_One: helloQUIT :not really"); }));

  // Away: a raw observer asks the server about A. The server takes A's away line in its own
  // time (it spaces a client's commands), so the observer asks again until the answer names
  // it, within a liveness limit.
  a.SetAway("at lunch");
  const int observer = ConnectTo(server.port);
  ASSERT_GE(observer, 0);
  const std::string hello = "NICK watcher\r\nUSER watcher 0 * :w\r\n";
  send(observer, hello.data(), hello.size(), MSG_NOSIGNAL);
  timeval wait{5, 0};
  setsockopt(observer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string whois = "WHOIS Player_One\r\n";
  const std::string awayLine = " 301 watcher Player_One :at lunch";
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
  do {
    a.Poll();
    // One whole answer: from the request to its end (318).
    const size_t from = answer.size();
    send(observer, whois.data(), whois.size(), MSG_NOSIGNAL);
    char buffer[4096];
    while (answer.find(" 318 ", from) == std::string::npos) {
      const ssize_t got = recv(observer, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      answer.append(buffer, static_cast<size_t>(got));
    }
    if (answer.find(awayLine) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  close(observer);
  EXPECT_NE(answer.find(awayLine), std::string::npos) << answer;

  a.Quit();
  EXPECT_FALSE(a.IsConnected());
  ASSERT_TRUE(Until([&] { return Has(shownB, "Player_One quit"); }));
  EXPECT_TRUE(b.IsConnected());
}

}  // namespace
