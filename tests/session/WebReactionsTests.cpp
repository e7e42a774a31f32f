// The reactions of the community chat (64, 70) and the game-list service (164, 195) on a
// GL-free root, against loopback servers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ChatTestServer.h"
#include "TestSupport.h"
#include "WebServiceTestServer.h"
#include "config/Configuration.h"
#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "session/CommunityChat.h"
#include "session/WebServiceClient.h"

namespace {

// Builds an 800 by 600 InterfaceRoot from an otherwise empty SkinFile and points its reaction
// links at this fixture's web client and chat, so that BuiltInReactions::Run acts on real objects
// that the tests can inspect.
class WebReactionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinFile skin;
    skin.designWidth = 800;
    skin.designHeight = 600;
    // 400 leaves room for every setting index the tests touch, the highest being 196.
    skin.settingCount = 400;
    root = std::make_unique<InterfaceRoot>(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
    root->BuildFromSkin(skin, nullptr);
    // The links are set after BuildFromSkin, so the built root already exists when they are
    // stored. root is declared last, so it is destroyed before the chat and web client it points
    // to.
    root->reactionLinks.webService = &web;
    root->reactionLinks.communityChat = &chat;
  }
  // Pumps both the chat and the web client on each turn, because the effects of connecting,
  // sending and receiving arrive only as they are pumped. A reaction alone does not finish them.
  template <typename Condition>
  bool Until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(5000));
    while (std::chrono::steady_clock::now() < deadline) {
      BuiltInReactions::PumpCommunityChat(*root);
      web.Poll();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Compares whole lines as the server received them, CRLF included, so the expected text must
  // carry "\r\n".
  bool Receives(ChatServer& server, const std::string& line) {
    return Until([&] {
      const auto lines = server.Lines();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  // Gives "" when the setting holds no string, so checks for a cleared message read the same
  // whether it was emptied or never set.
  std::string Text(uint16_t n) {
    const std::string* text = root->SettingAt(n)->GetString();
    return text ? *text : std::string();
  }
  // Gives 65, 66, 67 and 160 the address, port, channel and nick that the ChatServer expects. The
  // test then overrides any of them before setting 64.
  void ChatSettings(uint16_t port) {
    root->SetSettingString(65, "127.0.0.1");
    root->SetSettingInt(66, port);
    root->SetSettingString(67, "#lobby");
    root->SetSettingString(160, "Hans");
  }

  Configuration configuration;
  WebServiceClient web{configuration};
  CommunityChat chat;
  std::unique_ptr<InterfaceRoot> root;
};

TEST_F(WebReactionsTest, ChatOnAwayAndOff) {
  ChatServer server;
  ChatSettings(server.port);
  root->SetSettingBool(64, 1);
  BuiltInReactions::Run(*root);
  ASSERT_TRUE(chat.IsConnected());
  // The connection is made at Run, but the server must still accept it. NICK arrives before JOIN,
  // which the check on the first line relies on.
  ASSERT_TRUE(Until([&] { return server.Accept(); }));
  ASSERT_TRUE(Receives(server, "JOIN #lobby\r\n"));
  EXPECT_EQ(server.Lines()[0], "NICK Hans\r\n");
  // 64 kept on: no second connection.
  BuiltInReactions::Run(*root);
  EXPECT_FALSE(server.Accept());
  root->SetSettingString(69, "at lunch");
  root->SetSettingBool(70, 1);
  BuiltInReactions::Run(*root);
  // 70 is a one-shot request: Run turns it back off after sending the away message.
  EXPECT_FALSE(root->SettingBool(70));
  ASSERT_TRUE(Receives(server, "AWAY :at lunch\r\n"));
  server.Send(":bob!b@h PRIVMSG #lobby :hello\r\n");
  // 151 is cleared first, so the wait sees it set by the PRIVMSG that follows and not by an
  // earlier line.
  root->SetSettingBool(151, 0);
  ASSERT_TRUE(Until([&] { return root->SettingBool(151); }));
  EXPECT_EQ(chat.DisplayLines().back(), "bob: hello");
  root->SetSettingBool(64, 0);
  BuiltInReactions::Run(*root);
  EXPECT_FALSE(chat.IsConnected());
  ASSERT_TRUE(Receives(server, "QUIT :Exited\r\n"));
}

TEST_F(WebReactionsTest, ChatPortOutOfRangeOrRefused) {
  for (const int32_t port : {0, -1, 65536}) {
    ChatSettings(0);
    root->SetSettingInt(66, port);
    // 68 is emptied each round, so the text checked below can only have been written by this Run.
    root->SetSettingString(68, "");
    root->SetSettingBool(64, 1);
    BuiltInReactions::Run(*root);
    EXPECT_FALSE(chat.IsConnected()) << port;
    EXPECT_EQ(Text(68), "Could not connect to server") << port;
    EXPECT_FALSE(root->SettingBool(64)) << port;
  }
  // The ChatServer is destroyed at the end of its block, so its port refuses the connection.
  // Unlike the bad ports above, the refusal is found only while pumping, hence the Until at 222.
  uint16_t closed;
  {
    ChatServer gone;
    closed = gone.port;
  }
  ChatSettings(closed);
  root->SetSettingString(68, "");
  root->SetSettingBool(64, 1);
  BuiltInReactions::Run(*root);
  ASSERT_TRUE(Until([&] { return !root->SettingBool(64); }));
  EXPECT_EQ(Text(68), "Could not connect to server");
  EXPECT_FALSE(chat.IsConnected());
}

// Refresh on the Online page asks for a new list: the failure of an earlier join (53, 54) and
// of an earlier refresh (196) go, and only a refresh that fails again says so.
TEST_F(WebReactionsTest, RefreshClearsTheFailuresOfEarlierJoinsAndRefreshes) {
  // As a join to a host that is gone leaves them.
  root->SetSettingBool(53, 1);
  root->SetSettingString(54, "Could not connect to host");
  root->SetSettingBool(195, 1);
  BuiltInReactions::Run(*root);
  EXPECT_FALSE(root->SettingBool(53));
  EXPECT_EQ(Text(54), "");
  // No WebServiceHost is configured yet, so the refresh fails at once with its text in 196.
  EXPECT_EQ(Text(196), "Could not connect to game server");  // no service host

  ScriptedServer server;
  configuration.SetWithoutSaving("WebServiceHost", "127.0.0.1:" + std::to_string(server.Port()));
  // One empty reply is queued for the single list request that the refresh sends.
  server.Add(ScriptedServer::Ok(""));
  root->SetSettingBool(195, 1);
  BuiltInReactions::Run(*root);
  // 196 is already cleared by Run, before any reply comes.
  EXPECT_EQ(Text(196), "");
  ASSERT_TRUE(Until([&] { return !web.Busy(); }));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].find("76ba5e"), std::string::npos);
}

// Without a host both the login (164) and the list (195) fail at Run. Then, with a server, the
// login's reply "ERROR 101" ends the login after its first request, so exactly two requests
// arrive: the login's and the list's.
TEST_F(WebReactionsTest, LoginAndGameList) {
  root->SetSettingString(160, "alice");
  root->SetSettingString(161, "pw");
  root->SetSettingBool(164, 1);
  BuiltInReactions::Run(*root);
  EXPECT_EQ(Text(166), "Could not connect to Vorlen server");  // no service host
  EXPECT_FALSE(root->SettingBool(164));
  root->SetSettingBool(195, 1);
  BuiltInReactions::Run(*root);
  EXPECT_EQ(Text(196), "Could not connect to game server");  // the list cannot be asked for

  ScriptedServer server;
  configuration.SetWithoutSaving("WebServiceHost", "127.0.0.1:" + std::to_string(server.Port()));
  server.Add(ScriptedServer::Ok("ERROR 101"));
  server.Add(ScriptedServer::Ok(""));
  root->SetSettingString(162, "Ally");
  root->SetSettingString(163, "x");
  root->SetSettingBool(164, 1);
  root->SetSettingBool(195, 1);
  BuiltInReactions::Run(*root);
  ASSERT_TRUE(Until([&] { return !web.Busy(); }));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // 48 characters reach through the "H" of " HTTP", so the query must be exactly these two names
  // and nothing more.
  EXPECT_EQ(requests[0].substr(0, 48), "GET /vorlen_games.php?OxO02O=alice&OxO02a=Ally H");
  EXPECT_NE(requests[1].find("76ba5e"), std::string::npos);
  EXPECT_EQ(web.LoginStatus(), 101);
}

}  // namespace
