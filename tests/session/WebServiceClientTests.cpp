// The game-list service's client against scripted loopback servers (exact request bytes,
// every reply form and failure) and against the stand-in service game_list_service.py.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "StandInProcess.h"
#include "TestSupport.h"
#include "WebServiceTestServer.h"
#include "config/Configuration.h"
#include "net/Sha512.h"
#include "session/WebServiceClient.h"

namespace {

// The fixed end of every request, with the port filled in by Request. The lines end in a bare
// "\n", and the whole request is compared byte for byte.
constexpr const char* kTail = " HTTP/1.1\nHost: 127.0.0.1:%d\nAccept-language: en\nuser_agent: Vorlen/1.1.0.0 (Linux) HTTP Raw\n\n";
// 128 characters, the same length as Hex's output for a 64-byte digest. It fills that position in
// the record of every request made after the login.
const std::string kZeros(128, '0');
// Appears unchanged after the session in every request's OxO04O value and is taken as it stands.
const std::string kFixed = "00000000010000000002000006";

// Lowercase hex of the SHA-512 digest of text. snprintf into the 3-byte buffer writes two digits
// plus the terminating NUL, and 64 bytes give 128 characters.
std::string Hex(std::string_view text) {
  Sha512Hash digest;
  Sha512Digest(text.data(), text.size(), digest);
  std::string out;
  char pair[3];
  for (const uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    out += pair;
  }
  return out;
}

// The client reads its clock from now through the lambda, so the tests move time only by adding to
// now. configuration is declared before client because the client is built from it.
class WebServiceClientTest : public ::testing::Test {
 protected:
  // Sets WebServiceHost without saving. Because the host is read per operation, a later BeginLogin
  // or RequestGameList uses the new value.
  void UseHost(const std::string& value) { configuration.SetWithoutSaving("WebServiceHost", value); }
  void UsePort(uint16_t port) { UseHost("127.0.0.1:" + std::to_string(port)); }
  // Builds the exact expected request: path, query, then kTail with the port. 256 bytes hold the
  // tail with a five-digit port.
  std::string Request(const std::string& query, uint16_t port) {
    char tail[256];
    std::snprintf(tail, sizeof tail, kTail, port);
    return "GET /vorlen_games.php?" + query + tail;
  }
  // Polls until the condition holds or 5 s of real time passed.
  template <typename Condition>
  bool PollUntil(Condition condition) {
    // The limit is in real time, unlike the client's own timeouts, which follow now and so never
    // run out while the tests leave now alone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(5000));
    while (std::chrono::steady_clock::now() < deadline) {
      client.Poll();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // True once the login has left both waiting states, whatever it ended in.
  bool LoginEnds() {
    return PollUntil([&] {
      return client.LoginState() != WebServiceClient::kFirstReplyAwaited &&
             client.LoginState() != WebServiceClient::kSecondReplyAwaited;
    });
  }
  bool Idle() {
    return PollUntil([&] { return !client.Busy(); });
  }
  // Queues the two replies of a successful login. The session "s3ss10n" then appears in the record
  // of every later request, before kFixed.
  void Login(ScriptedServer& server) {
    server.Add(ScriptedServer::Ok("s3ss10n\\$H$7abcdefgh"));
    server.Add(ScriptedServer::Ok("OK"));
    ASSERT_TRUE(client.BeginLogin("alice", "pw", std::nullopt, std::nullopt, "127.0.0.1"));
    ASSERT_TRUE(LoginEnds());
    ASSERT_EQ(client.LoginState(), WebServiceClient::kLoggedIn);
  }

  Configuration configuration;
  uint32_t now = 1000;
  WebServiceClient client{configuration, [this] { return now; }};
};

// A space in the user becomes %20 and the & in the alias becomes %26. The text after the backslash
// in the second reply becomes ServiceMessage, and the alias becomes the player name.
TEST_F(WebServiceClientTest, LoginSendsTheTwoRequestsByteForByte) {
  ScriptedServer server;
  UsePort(server.Port());
  server.Add(ScriptedServer::Ok("Ab12\\$H$7saltsalt"));
  server.Add(ScriptedServer::Ok("OK\\Welcome back"));
  ASSERT_TRUE(client.BeginLogin("al ice", "p\xe4ss", std::string("N&ck"), std::string("x"), "127.0.0.1"));
  ASSERT_TRUE(LoginEnds());
  EXPECT_EQ(client.LoginState(), WebServiceClient::kLoggedIn);
  EXPECT_EQ(client.ServiceMessage(), "Welcome back");
  EXPECT_EQ(client.GetPlayerName(), "N&ck");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], Request("OxO02O=al%20ice&OxO02a=N%26ck", server.Port()));
  // The setting is the first reply's text after its backslash, and "Ab12", the text before it, is
  // the session. Both hashes go into the second request as 128 hex characters each.
  const std::string h = PortableHash::Crypt("p\xe4ss", "$H$7saltsalt");
  EXPECT_EQ(requests[1], Request("OxO02O=al%20ice&OxO02a=N%26ck&OxO04O=" + Hex(h) + "Ab12" + kFixed + "3c4109" +
                                     "00012050000000001000000000200024" + Hex(h + "Ab12") + "1",
                                 server.Port()));
}

// The replies are consumed in the order the requests are sent. Login uses the first two, so the
// expected list is compared from index 2, and the total is 2 + 7 = 9.
TEST_F(WebServiceClientTest, EveryOperationByteForByte) {
  ScriptedServer server;
  UsePort(server.Port());
  Login(server);
  const std::string session = "s3ss10n";
  const std::string record = kZeros + session + kFixed;
  server.Add(ScriptedServer::Ok("OK"));         // keep-alive without a game
  server.Add(ScriptedServer::Ok("game-7"));     // registration
  server.Add(ScriptedServer::Ok("OK"));         // update
  server.Add(ScriptedServer::Ok("OK"));         // players
  server.Add(ScriptedServer::Ok(""));           // list
  server.Add(ScriptedServer::Ok("OK"));         // join
  server.Add(ScriptedServer::Ok("OK"));         // end with names
  // No game is registered yet, so this keep-alive carries no Ox910O.
  ASSERT_TRUE(client.UpdateGame(2, true));
  ASSERT_TRUE(Idle());
  // The ports and the seat count appear zero-padded in the request: 7014 as "07014", 4 as "04" and
  // 7013 as "07013". The true flag gives OxO21O=1.
  WebService::Registration registration{"levels/demo.tsc", "192.168.1.5", true, "Big game", 7014, 4, 7013};
  ASSERT_TRUE(client.RegisterGame(registration));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(client.GameId(), "game-7");
  EXPECT_EQ(client.TakeRegistrationResult(), true);
  // Five operations are started without waiting between them. Each call still returns true, and
  // their requests reach the server in call order.
  ASSERT_TRUE(client.UpdateGame(3, true));
  ASSERT_TRUE(client.UpdatePlayers("Bob"));
  ASSERT_TRUE(client.RequestGameList());
  ASSERT_TRUE(client.JoinGame("g 9"));
  // The names are joined with a comma, sent as %2C. Ending the game clears GameId, as checked at
  // 401.
  ASSERT_TRUE(client.EndGame({"alice", "Bob"}, 6));
  ASSERT_TRUE(Idle());
  EXPECT_FALSE(client.GameId());
  const uint16_t port = server.Port();
  const std::vector<std::string> expected = {
      Request("OxO04O=" + record + "232e22", port),
      Request("OxO181=levels%2Fdemo.tsc&OxO2O1=192.168.1.5&OxO21O=1&&OxO39O=Big%20game&OxO04O=" + record +
                  "bb3171" + "07014" + "04" + "00000000010000000002" + "07013" + "alice" + "0",
              port),
      Request("Ox910O=game-7&OxO04O=" + record + "18abdd" + "00012050000000001000000000200024" + "03" + "1", port),
      Request("OxO02a=Bob&Ox910O=game-7&OxO04O=" + record + "57b2cf", port),
      Request("OxO04O=" + record + "76ba5e", port),
      Request("Ox910O=g%209&OxO04O=" + record + "2f9d01", port),
      Request("Ox910O=game-7&Ox411c=alice%2CBob&Ox50fa=6&OxO04O=" + record + "2a870b", port),
  };
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2 + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(requests[i + 2], expected[i]) << i;
  // Without a registered game there is nothing to end.
  EXPECT_FALSE(client.EndGame({}, 0));
}

// With no names and 0, the end request leaves out Ox411c and Ox50fa and keeps only the game id and
// the record.
TEST_F(WebServiceClientTest, EndGameWithoutNames) {
  ScriptedServer server;
  UsePort(server.Port());
  Login(server);
  server.Add(ScriptedServer::Ok("id1"));
  server.Add(ScriptedServer::Ok("OK"));
  ASSERT_TRUE(client.RegisterGame({"a.tsc", "1.2.3.4", false, "n", 1, 2, 3}));
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(client.EndGame({}, 0));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(server.Requests().back(), Request("Ox910O=id1&OxO04O=" + kZeros + "s3ss10n" + kFixed + "2a870b", server.Port()));
}

// One login scenario: the server's replies in order, then the expected LoginState, LoginStatus
// and, for states other than 3, StatusText.
struct LoginCase {
  const char* name;
  std::vector<ScriptedServer::Reply> replies;
  int32_t state;
  int32_t status;
  const char* text;
};

TEST_F(WebServiceClientTest, LoginOutcomes) {
  // The chunk sizes are hex: 4 for "Ab12" and D, that is 13, for "\$H$7saltsalt" (a backslash plus
  // 12 characters). chunked2 carries 2 bytes, "OK".
  const std::string chunked1 = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nAb12\r\nD\r\n\\$H$7saltsalt\r\n0\r\n\r\n";
  const std::string chunked2 = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nOK\r\n0\r\n\r\n";
  // "to the close" sends HTTP/1.0 with no length, so the body ends when the connection closes.
  // "unknown user" needs only one reply because ERROR 101 ends the login at the first request.
  // "cut short" promises 50 bytes but closes after 4.
  const LoginCase cases[] = {
      {"right, chunked byte by byte", {{chunked1, 1}, {chunked2, 1}}, 3, 0, "Error authenticating"},
      {"right, sized byte by byte", {{ScriptedServer::Ok("Ab12\\$H$7saltsalt"), 1}, {ScriptedServer::Ok("OK"), 1}}, 3, 0,
       "Error authenticating"},
      {"right, to the close", {{"HTTP/1.0 200 OK\r\n\r\nAb12\\$H$7saltsalt"}, {"HTTP/1.0 200 OK\r\n\r\nOK\r\n"}}, 3, 0,
       "Error authenticating"},
      {"wrong password", {{ScriptedServer::Ok("Ab12\\$H$7saltsalt")}, {ScriptedServer::Ok("ERROR 101")}}, 0, 101,
       "Username and password combination invalid"},
      {"unknown user", {{ScriptedServer::Ok("ERROR 101")}}, 0, 101, "Username and password combination invalid"},
      {"status 500", {{"HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nOK"}}, 0, 500, "Error authenticating"},
      {"session not alphanumeric", {{ScriptedServer::Ok("a&b\\$H$7saltsalt")}}, 0, 1, "Error authenticating"},
      {"refused setting", {{ScriptedServer::Ok("Ab12\\$H$4saltsalt")}}, 0, 1, "Error authenticating"},
      {"bad chunk", {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nQ\r\n"}}, 0, 1, "Error authenticating"},
      {"cut short", {{"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nAb12"}}, 0, 1, "Error authenticating"},
  };
  // Each case gets a new server and port, but the same client, so BeginLogin must start over after
  // any earlier outcome.
  for (const LoginCase& c : cases) {
    ScriptedServer server;
    UsePort(server.Port());
    for (const auto& reply : c.replies) server.Add(reply);
    ASSERT_TRUE(client.BeginLogin("u", "p", std::nullopt, std::nullopt, "127.0.0.1"));
    ASSERT_TRUE(LoginEnds()) << c.name;
    EXPECT_EQ(client.LoginState(), c.state) << c.name;
    EXPECT_EQ(client.LoginStatus(), c.status) << c.name;
    if (c.state != 3) {
      EXPECT_EQ(client.StatusText(), c.text) << c.name;
    }
  }
}

TEST_F(WebServiceClientTest, UnreachableOrUnconfiguredServiceGivesTheConnectText) {
  // A port bound with nothing listening, held so that no other program takes it meanwhile.
  const testing_support::RefusingPort refusing;
  ASSERT_NE(refusing.port, 0);
  UsePort(refusing.port);
  ASSERT_TRUE(client.BeginLogin("u", "p", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(LoginEnds());
  EXPECT_EQ(client.LoginState(), WebServiceClient::kNoConnection);
  EXPECT_EQ(client.StatusText(), "Could not connect to Vorlen server");

  // These are an empty host, blanks, port 0, a port above 65535, a port that is not a number, an
  // empty host before the port, and a blank inside the host. Each fails at once, so nothing is
  // left pending and the state stays kNoConnection.
  for (const char* value : {"", "  ", "host:0", "host:99999", "host:x", ":80", "a b"}) {
    UseHost(value);
    EXPECT_FALSE(client.BeginLogin("u", "p", std::nullopt, std::nullopt, "127.0.0.1")) << value;
    EXPECT_EQ(client.LoginState(), WebServiceClient::kNoConnection) << value;
    EXPECT_FALSE(client.RequestGameList()) << value;
  }
}

// A name is resolved without blocking the polling. The Host header keeps the name as configured,
// not the resolved address.
TEST_F(WebServiceClientTest, NamesResolveWithoutBlocking) {
  ScriptedServer server;
  UseHost("localhost:" + std::to_string(server.Port()));
  server.Add(ScriptedServer::Ok("ERROR 101"));
  ASSERT_TRUE(client.BeginLogin("u", "p", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(LoginEnds());
  EXPECT_EQ(client.LoginStatus(), 101);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].find("\nHost: localhost:"), std::string::npos);
}

// With no port the default is 80. A bracketed IPv6 address may carry a port, a bare one is taken
// whole as the host, and an unclosed bracket gives no value.
TEST_F(WebServiceClientTest, ServiceHostForms) {
  using WebService::ParseServiceHost;
  EXPECT_EQ(ParseServiceHost("games.example")->port, 80);
  EXPECT_EQ(ParseServiceHost("games.example:8080")->port, 8080);
  EXPECT_EQ(ParseServiceHost("[::1]:81")->host, "::1");
  EXPECT_EQ(ParseServiceHost("[::1]:81")->port, 81);
  EXPECT_EQ(ParseServiceHost("::1")->host, "::1");
  EXPECT_FALSE(ParseServiceHost("[::1"));
}

TEST_F(WebServiceClientTest, SilentServiceTimesOutAfter15Seconds) {
  ScriptedServer server;
  UsePort(server.Port());
  // This reply makes the server answer nothing, so only the client's timeout can end the login.
  server.Add(ScriptedServer::Reply{"", 0, true});
  ASSERT_TRUE(client.BeginLogin("u", "p", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(PollUntil([&] { return server.Requests().size() == 1; }));
  // Polling alone does not time out, since now has not moved.
  for (int i = 0; i < 20; ++i) client.Poll();
  EXPECT_EQ(client.LoginState(), WebServiceClient::kFirstReplyAwaited);
  // now goes from 1000 to 15999, 14999 ms after the start: the login still waits. At 16000, a full
  // 15000 ms, it fails with the authenticating text.
  now += 14999;
  client.Poll();
  EXPECT_EQ(client.LoginState(), WebServiceClient::kFirstReplyAwaited);
  now += 1;
  client.Poll();
  EXPECT_NE(client.LoginState(), WebServiceClient::kFirstReplyAwaited);
  EXPECT_EQ(client.StatusText(), "Error authenticating");
}

TEST_F(WebServiceClientTest, SlowLoginHashFailsAfter15Seconds) {
  ScriptedServer server;
  UsePort(server.Port());
  // The reply is complete, so Busy turns false, but the hash runs in slices across polls and the
  // login keeps waiting.
  server.Add(ScriptedServer::Ok("Ab12\\$H$Ssaltsalt"));  // 2^30 rounds: minutes of hashing
  ASSERT_TRUE(client.BeginLogin("u", "p", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(PollUntil([&] { return !client.Busy(); }));
  EXPECT_EQ(client.LoginState(), WebServiceClient::kFirstReplyAwaited);
  // A frame runs one slice: the hash is still unfinished, the login still waits.
  client.Poll();
  EXPECT_EQ(client.LoginState(), WebServiceClient::kFirstReplyAwaited);
  // After 15000 ms the unfinished hash is dropped. The login ends in kLoggedOut and the second
  // request is never sent.
  now += 15000;
  client.Poll();
  EXPECT_EQ(client.LoginState(), WebServiceClient::kLoggedOut);
  EXPECT_EQ(client.StatusText(), "Error authenticating");
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Only a registration's reply can set GameId. EXPECT_FALSE on TakeRegistrationResult means no
// result is waiting, while EXPECT_EQ with false means a refusal was reported.
TEST_F(WebServiceClientTest, OnlyARegistrationGivesTheGameIdAndItsResult) {
  ScriptedServer server;
  UsePort(server.Port());
  Login(server);
  server.Add(ScriptedServer::Ok("not-an-id"));  // keep-alive reply
  server.Add(ScriptedServer::Ok("ERROR 3"));
  // "ERROR 3", "ERROR ", an id with a backslash and an id of 64 characters are each refused.
  // "good\r\n" is then accepted without its CRLF.
  server.Add(ScriptedServer::Ok("ERROR "));  // the bare refusal, its blank stripped
  server.Add(ScriptedServer::Ok("bad\\id"));
  server.Add(ScriptedServer::Ok(std::string(64, 'i')));
  server.Add(ScriptedServer::Ok("good\r\n"));
  server.Add(ScriptedServer::Ok("other"));  // update reply
  ASSERT_TRUE(client.UpdateGame(1, true));
  ASSERT_TRUE(Idle());
  EXPECT_FALSE(client.GameId());
  EXPECT_FALSE(client.TakeRegistrationResult());
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(client.RegisterGame({"a.tsc", "1.2.3.4", false, "n", 1, 2, 3}));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(client.TakeRegistrationResult(), false) << i;
    EXPECT_FALSE(client.GameId());
  }
  ASSERT_TRUE(client.RegisterGame({"a.tsc", "1.2.3.4", false, "n", 1, 2, 3}));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(client.TakeRegistrationResult(), true);
  EXPECT_EQ(client.GameId(), "good");
  // An update reply leaves the id at "good" and gives no new registration result.
  ASSERT_TRUE(client.UpdateGame(2, true));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(client.GameId(), "good");
  EXPECT_FALSE(client.TakeRegistrationResult());
}

TEST_F(WebServiceClientTest, KeepAliveAfter238000MsOnlyWhileLoggedIn) {
  ScriptedServer server;
  UsePort(server.Port());
  // Even 300000 ms past the start, nothing is sent while logged out.
  now += 300000;
  EXPECT_FALSE(client.KeepAliveIfDue(1, true));  // not logged in
  Login(server);
  server.Add(ScriptedServer::Ok("OK"));
  server.Add(ScriptedServer::Ok("OK"));
  // Login ran at now 301000, and the interval counts from there: 539000 is too early and 539001 is
  // due. The call right after returns false because the interval starts again.
  now += 238000;
  EXPECT_FALSE(client.KeepAliveIfDue(1, true));
  now += 1;
  EXPECT_TRUE(client.KeepAliveIfDue(1, true));
  EXPECT_FALSE(client.KeepAliveIfDue(1, true));
  ASSERT_TRUE(Idle());
  now += 238001;
  EXPECT_TRUE(client.KeepAliveIfDue(1, true));
  ASSERT_TRUE(Idle());
  // Two login requests plus two keep-alives.
  EXPECT_EQ(server.Requests().size(), 4u);
}

// A game registered without a login (a LAN host on the stand-in service) is kept alive as
// well: the service drops a listing whose host stops renewing it.
TEST_F(WebServiceClientTest, ARegisteredGameIsKeptAliveWithoutALogin) {
  ScriptedServer server;
  UsePort(server.Port());
  server.Add(ScriptedServer::Ok("g7"));
  server.Add(ScriptedServer::Ok("OK"));
  ASSERT_TRUE(client.RegisterGame({"a.tsc", "1.2.3.4", false, "n", 1, 2, 3}));
  ASSERT_TRUE(Idle());
  ASSERT_EQ(client.GameId(), "g7");
  ASSERT_NE(client.LoginState(), WebServiceClient::kLoggedIn);
  now += 238000;
  // The game id alone makes the keep-alive due after 238001 ms. The request carries the same tag
  // and Ox910O as the update in EveryOperationByteForByte.
  EXPECT_FALSE(client.KeepAliveIfDue(1, false));
  now += 1;
  EXPECT_TRUE(client.KeepAliveIfDue(1, false));
  ASSERT_TRUE(Idle());
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_NE(server.Requests()[1].find("18abdd"), std::string::npos) << server.Requests()[1];
  EXPECT_NE(server.Requests()[1].find("Ox910O=g7"), std::string::npos) << server.Requests()[1];
}

TEST_F(WebServiceClientTest, GameListReply) {
  ScriptedServer server;
  UsePort(server.Port());
  // 1b is 27, the length of the chunk: 25 characters of backslash-separated fields plus CRLF. The
  // first field, g1, becomes gameId.
  server.Add("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1b\r\ng1\\1\\2\\s\\h\\n\\0\\0\\0\\a\\0\\b\\r\n\r\n0\r\n\r\n",
             3);
  ASSERT_TRUE(client.RequestGameList());
  std::vector<WebService::GameListEntry> list;
  ASSERT_TRUE(PollUntil([&] { return client.TakeGameList(list); }));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].gameId, "g1");
}

// --- Against the stand-in service

// The stand-in service with two users, its port file in `folder`.
class StandInService : public testing_support::StandInProcess {
 public:
  // Runs game_list_service.py through python3 with the users alice/secret and bob/hunter2. The
  // process writes its port to the file named by --port-file, and options are appended after these
  // arguments.
  explicit StandInService(const testing_support::TempDir& folder, const std::vector<std::string>& options = {})
      : StandInProcess("python3", Arguments(folder / "port", options), folder / "port") {}

 private:
  static std::vector<std::string> Arguments(const std::string& portFile, const std::vector<std::string>& options) {
    std::vector<std::string> args = {VORLEN_GAME_LIST_SERVICE, "--user", "alice:secret", "--user", "bob:hunter2",
                                     "--port-file", portFile};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }
};

// A stand-in that ends before it listens ends the wait at once, however long the limit, and
// the test is told what it wrote.
TEST(StandInProcessTest, AStandInThatEndsIsToldAtOnceWithItsOutput) {
  testing_support::TempDir folder;
  // "many" is not an integer for --rounds, so the process exits with status 2 before writing its
  // port. port stays 0 and failure carries both the exit status and the process's message, without
  // waiting the hour-long limit.
  testing_support::StandInProcess service(
      "python3", {VORLEN_GAME_LIST_SERVICE, "--port-file", folder / "port", "--rounds", "many"}, folder / "port",
      3600 * 1000);
  EXPECT_EQ(service.port, 0);
  EXPECT_NE(service.failure.find("ended before it wrote its port (exit status 2)"), std::string::npos)
      << service.failure;
  EXPECT_NE(service.failure.find("--rounds: invalid int value: 'many'"), std::string::npos) << service.failure;
}

// Runs a full session on one service: a refused login, a login with an alias, a second client
// listing the first one's game, and the game's removal after EndGame.
TEST_F(WebServiceClientTest, StandInServiceLoginHostListAndEnd) {
  testing_support::TempDir folder;
  StandInService service(folder);
  ASSERT_NE(service.port, 0) << service.failure;
  UsePort(static_cast<uint16_t>(service.port));
  ASSERT_TRUE(client.BeginLogin("alice", "wrong", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(LoginEnds());
  EXPECT_EQ(client.StatusText(), "Username and password combination invalid");

  ASSERT_TRUE(client.BeginLogin("alice", "secret", std::string("Ally"), std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(LoginEnds());
  ASSERT_EQ(client.LoginState(), WebServiceClient::kLoggedIn);
  EXPECT_EQ(client.ServiceMessage(), "Welcome, Ally");

  // The joiner shares the configuration and clock. PollUntil polls only client, so each wait below
  // also calls joiner.Poll.
  WebServiceClient joiner(configuration, [this] { return now; });
  ASSERT_TRUE(joiner.BeginLogin("bob", "hunter2", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(PollUntil([&] {
    joiner.Poll();
    return joiner.LoginState() == WebServiceClient::kLoggedIn;
  }));

  ASSERT_TRUE(client.RegisterGame({"levels/demo.tsc", "127.0.0.1", false, "Demo night", 7014, 4, 7013}));
  ASSERT_TRUE(Idle());
  ASSERT_EQ(client.TakeRegistrationResult(), true);
  // The update sets the player count that the list reports as players 2, while 4 from the
  // registration stays as seats.
  ASSERT_TRUE(client.UpdateGame(2, false));
  ASSERT_TRUE(Idle());

  std::vector<WebService::GameListEntry> list;
  ASSERT_TRUE(joiner.RequestGameList());
  ASSERT_TRUE(PollUntil([&] {
    joiner.Poll();
    return joiner.TakeGameList(list);
  }));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].gameId, *client.GameId());
  EXPECT_EQ(list[0].players, 2);
  EXPECT_EQ(list[0].seats, 4);
  EXPECT_EQ(list[0].scenarioFile, "levels/demo.tsc");
  EXPECT_EQ(list[0].hostAddress, "127.0.0.1");
  EXPECT_EQ(list[0].gameName, "Demo night");
  EXPECT_EQ(list[0].gamePort, 7014);
  EXPECT_EQ(list[0].queryPort, 7013);
  // extra1 holds the host's alias, given at its login.
  EXPECT_EQ(list[0].extra1, "Ally");

  ASSERT_TRUE(client.EndGame({"Ally", "bob"}, 1));
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(joiner.RequestGameList());
  ASSERT_TRUE(PollUntil([&] {
    joiner.Poll();
    return joiner.TakeGameList(list);
  }));
  EXPECT_TRUE(list.empty());
}

// A host that ends without ending its game (killed, cut off) sends no more keep-alives: its
// listing goes once 300 s passed since its registration or last update, while a host that
// keeps it alive stays listed. The service's clock is a file the test sets.
TEST_F(WebServiceClientTest, StandInServiceDropsAListingNoLongerKeptAlive) {
  testing_support::TempDir folder;
  // The service reads its time in seconds from this file, so the test moves the service's time by
  // rewriting the file.
  const std::string clockFile = folder / "clock";
  auto setClock = [&](int seconds) { testing_support::WriteFile(clockFile, std::to_string(seconds) + "\n"); };
  setClock(1000);
  StandInService service(folder, {"--clock-file", clockFile});
  ASSERT_NE(service.port, 0) << service.failure;
  UsePort(static_cast<uint16_t>(service.port));
  ASSERT_TRUE(client.BeginLogin("alice", "secret", std::nullopt, std::nullopt, "127.0.0.1"));
  ASSERT_TRUE(LoginEnds());
  ASSERT_EQ(client.LoginState(), WebServiceClient::kLoggedIn);
  ASSERT_TRUE(client.RegisterGame({"levels/demo.tsc", "127.0.0.1", false, "Demo night", 7014, 4, 7013}));
  ASSERT_TRUE(Idle());
  ASSERT_EQ(client.TakeRegistrationResult(), true);

  // Uses EXPECT rather than ASSERT because ASSERT macros return from the enclosing function, which
  // is not possible in a lambda that returns a count.
  auto listed = [&] {
    std::vector<WebService::GameListEntry> list;
    EXPECT_TRUE(client.RequestGameList());
    EXPECT_TRUE(PollUntil([&] {
      client.Poll();
      return client.TakeGameList(list);
    }));
    return list.size();
  };
  struct Step {
    int clock;
    bool keepAlive;  // the host's update, sent after the list is read
    size_t listed;
  };
  // Each step reads the list before its keep-alive. The game is registered at 1000 and updated at
  // 1299, so it is listed at 1598, 299 s later, and gone at 1600, 301 s later.
  const std::vector<Step> steps = {
      {1000, false, 1}, {1299, true, 1},  // the update at 1299 keeps it for 300 s more
      {1598, false, 1}, {1600, false, 0},  // 301 s without one: gone
      {1601, false, 0},
  };
  for (const Step& step : steps) {
    // Adds the service clock to any failure message from this step.
    SCOPED_TRACE("at " + std::to_string(step.clock) + " s");
    setClock(step.clock);
    EXPECT_EQ(listed(), step.listed);
    if (step.keepAlive) {
      ASSERT_TRUE(client.UpdateGame(1, true));
      ASSERT_TRUE(Idle());
    }
  }
}

}  // namespace
