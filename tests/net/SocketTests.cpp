// The socket families on loopback over IPv4 and IPv6: accepting, refusing when full, the
// ban list, waits, broken peers and datagrams.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fcntl.h>

#include <array>
#include <memory>
#include <vector>
#include <string>

#include "NetTestSupport.h"
#include "net/Sockets.h"
#include "sys/Clock.h"

using nettest::WaitFor;

namespace {

class TcpLoopback : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    host = GetParam();
    if (host == "::1" && !nettest::Ipv6LoopbackAvailable()) GTEST_SKIP() << "no IPv6 loopback";
  }

  // Listens with `capacity` client records, each with a 64-byte receive window.
  bool Listen(int capacity) {
    buffers.assign(static_cast<size_t>(capacity), std::array<uint8_t, 64>{});
    windows.clear();
    for (auto& b : buffers) windows.push_back({b.data(), 0, b.size()});
    return server.Listen(false, 0, capacity);
  }

  bool Connect(TcpConnection& connection, bool nonBlocking = false) {
    return TcpConnect(connection, host, server.Port(), nonBlocking);
  }

  // Connects and polls until the server has accepted the connection.
  bool ConnectAccepted(TcpConnection& connection, bool nonBlocking = false) {
    return Connect(connection, nonBlocking) && PollEvent() == SocketAccepted;
  }

  // Polls until an event other than Nothing arrives (into `length` and `index`).
  SocketEvent PollEvent() {
    SocketEvent event = SocketNothing;
    WaitFor([&] {
      event = server.Poll(windows, length, index);
      return event != SocketNothing;
    });
    return event;
  }

  std::string host;
  TcpServer server;
  std::vector<std::array<uint8_t, 64>> buffers;
  std::vector<TcpServer::ReceiveWindow> windows;
  size_t length = 0;
  int index = -1;
};

TEST_P(TcpLoopback, AcceptsReceivesAndSeesClose) {
  ASSERT_TRUE(Listen(2));
  ASSERT_NE(server.Port(), 0);
  TcpConnection client;
  ASSERT_TRUE(ConnectAccepted(client));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(server.GetClientAddress(0), host);

  ASSERT_EQ(client.Send("hello", 5), 5);
  ASSERT_EQ(PollEvent(), SocketData);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(std::string(buffers[0].begin(), buffers[0].begin() + static_cast<long>(length)), "hello");

  ASSERT_EQ(server.SendToClient(0, "back", 4), 4);
  std::vector<uint8_t> reply = nettest::ReceiveBytes(client, 4);
  EXPECT_EQ(std::string(reply.begin(), reply.end()), "back");

  client.Close();
  ASSERT_EQ(PollEvent(), SocketClosed);
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(server.Client(0).inUse);
  EXPECT_EQ(server.GetClientAddress(0), "");
  EXPECT_EQ(server.Client(0).peerAddress, host) << "the address text stays until the record is reused";
}

TEST_P(TcpLoopback, FullServerClosesTheNewcomer) {
  ASSERT_TRUE(Listen(1));
  TcpConnection first, second;
  ASSERT_TRUE(ConnectAccepted(first));
  ASSERT_TRUE(Connect(second));
  // The newcomer is accepted and closed at once: Nothing, and the record stays with the first.
  ASSERT_TRUE(WaitFor([&] {
    uint8_t byte;
    size_t got = 0;
    server.Poll(windows, length, index);
    return second.Receive({&byte, 1}, got) == SocketClosed;
  }));
  EXPECT_TRUE(server.Client(0).inUse);
  ASSERT_EQ(first.Send("x", 1), 1);
  ASSERT_EQ(PollEvent(), SocketData);
  EXPECT_EQ(index, 0);
}

TEST_P(TcpLoopback, BannedPeerStillGetsARecord) {
  ASSERT_TRUE(Listen(2));
  server.Ban(host);
  TcpConnection client;
  ASSERT_TRUE(Connect(client));
  EXPECT_EQ(PollEvent(), SocketAcceptedBanned);
  EXPECT_EQ(index, 0);
  server.Unban(host);
  TcpConnection again;
  ASSERT_TRUE(Connect(again));
  EXPECT_EQ(PollEvent(), SocketAccepted);
  EXPECT_EQ(index, 1);
}

TEST_P(TcpLoopback, SendAfterPeerResetFailsWithoutKillingTheProcess) {
  ASSERT_TRUE(Listen(1));
  TcpConnection client;
  ASSERT_TRUE(ConnectAccepted(client));
  // A zero linger time makes close send a reset.
  linger hard{1, 0};
  ASSERT_EQ(setsockopt(client.NativeSocket(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
  client.Close();
  std::vector<uint8_t> block(4096, 7);
  EXPECT_TRUE(WaitFor([&] { return server.SendToClient(0, block.data(), block.size()) < 0; }));
  // The receive then reports the broken connection and frees the record.
  EXPECT_EQ(PollEvent(), SocketClosed);
  EXPECT_FALSE(server.Client(0).inUse);
}

TEST_P(TcpLoopback, ConnectionSendAfterServerResetFails) {
  ASSERT_TRUE(Listen(1));
  TcpConnection client;
  ASSERT_TRUE(ConnectAccepted(client, true));
  server.CloseAll();
  std::vector<uint8_t> block(4096, 7);
  EXPECT_TRUE(WaitFor([&] { return client.Send(block.data(), block.size()) < 0 || !client.IsConnected(); }));
  uint8_t byte;
  EXPECT_TRUE(WaitFor([&] { return client.Receive({&byte, 1}, length) == SocketClosed; }));
  EXPECT_FALSE(client.IsConnected());
}

TEST_P(TcpLoopback, EngineLinkReceiveClosesTheWholeServerWhenThePeerLeaves) {
  ASSERT_TRUE(Listen(1));
  TcpConnection engine;
  ASSERT_TRUE(ConnectAccepted(engine));
  uint8_t buffer[8];
  EXPECT_EQ(server.Receive(buffer, length), SocketNothing);
  EXPECT_EQ(length, 0u);
  ASSERT_EQ(engine.Send("\xff\xff", 2), 2);
  ASSERT_TRUE(WaitFor([&] { return server.Receive(buffer, length) == SocketData; }));
  EXPECT_EQ(length, 2u);
  engine.Close();
  ASSERT_TRUE(WaitFor([&] { return server.Receive(buffer, length) == SocketClosed; }));
  EXPECT_FALSE(server.IsOpen());
}

TEST_P(TcpLoopback, FullReceiveWindowIsNotMistakenForAClose) {
  ASSERT_TRUE(Listen(1));
  TcpConnection client;
  ASSERT_TRUE(ConnectAccepted(client));
  ASSERT_EQ(client.Send("abc", 3), 3);
  windows[0].used = windows[0].size;
  sys::SleepMs(20);
  EXPECT_EQ(server.Poll(windows, length, index), SocketNothing);
  EXPECT_TRUE(server.Client(0).inUse);
  windows[0].used = 0;
  EXPECT_EQ(PollEvent(), SocketData);
}

INSTANTIATE_TEST_SUITE_P(Families, TcpLoopback, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return std::string(info.param) == "::1" ? "IPv6" : "IPv4"; });

TEST(TcpServerTimeout, PollWaitsUpToTheServerTimeout) {
  TcpServer server;
  ASSERT_TRUE(server.Listen(false, 0, 1));
  std::vector<TcpServer::ReceiveWindow> windows(1);
  size_t length = 0;
  int index = -1;
  uint32_t start = sys::MonotonicMs();
  EXPECT_EQ(server.Poll(windows, length, index), SocketNothing);
  EXPECT_LT(sys::MonotonicMs() - start, 500u) << "time-out 0 never waits";
  server.timeoutSeconds = 1;
  start = sys::MonotonicMs();
  EXPECT_EQ(server.Poll(windows, length, index), SocketNothing);
  uint32_t waited = sys::MonotonicMs() - start;
  EXPECT_GE(waited, 950u);
  EXPECT_LT(waited, 5000u);
}

TEST(TcpServerTimeout, PollReturnsAsSoonAsAPeerArrives) {
  TcpServer server;
  ASSERT_TRUE(server.Listen(false, 0, 1));
  server.timeoutSeconds = 30;
  TcpConnection client;
  ASSERT_TRUE(TcpConnect(client, "127.0.0.1", server.Port(), false));
  std::vector<TcpServer::ReceiveWindow> windows(1);
  size_t length = 0;
  int index = -1;
  uint32_t start = sys::MonotonicMs();
  EXPECT_EQ(server.Poll(windows, length, index), SocketAccepted);
  EXPECT_LT(sys::MonotonicMs() - start, 5000u);
}

TEST(TcpConnectTest, RefusedPortAndUnknownHostFail) {
  uint16_t port = nettest::UnusedPort();
  ASSERT_NE(port, 0);
  TcpConnection connection;
  EXPECT_FALSE(TcpConnect(connection, "127.0.0.1", port, false));
  EXPECT_FALSE(TcpConnect(connection, "no-such-host.invalid", port, false));
  EXPECT_FALSE(connection.IsConnected());
  size_t length = 5;
  uint8_t byte;
  EXPECT_EQ(connection.Receive({&byte, 1}, length), SocketClosed);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(connection.Send("x", 1), 0);
}

TEST(TcpConnectTest, APolledConnectFinishesAndKeepsItsMode) {
  for (bool nonBlocking : {false, true}) {
    TcpServer server;
    ASSERT_TRUE(server.Listen(false, 0, 1, true));
    TcpConnection connection;
    int progress = TcpConnectStart(connection, "127.0.0.1", server.Port(), nonBlocking);
    for (int i = 0; i < 200 && progress == ConnectPending; ++i) progress = TcpConnectPoll(connection, 10);
    ASSERT_EQ(progress, ConnectDone);
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_EQ((fcntl(connection.NativeSocket(), F_GETFL) & O_NONBLOCK) != 0, nonBlocking);
    const char byte = 'x';
    EXPECT_EQ(connection.Send(&byte, 1), 1);
  }
}

TEST(TcpConnectTest, AConnectWithATimeLimitGivesUpOnAPeerThatNeverAnswers) {
  // A listener that never accepts, its backlog filled: further handshakes get no answer.
  TcpServer full;
  ASSERT_TRUE(full.Listen(false, 0, 1, true, 1));
  std::vector<std::unique_ptr<TcpConnection>> fillers;
  for (int i = 0; i < 8; ++i) {
    auto filler = std::make_unique<TcpConnection>();
    if (TcpConnectStart(*filler, "127.0.0.1", full.Port(), true) == ConnectFailed) break;
    fillers.push_back(std::move(filler));
  }
  TcpConnection connection;
  const uint32_t start = sys::MonotonicMs();
  EXPECT_FALSE(TcpConnect(connection, "127.0.0.1", full.Port(), false, 300));
  const uint32_t spent = sys::MonotonicMs() - start;
  EXPECT_GE(spent, 290u);
  EXPECT_LT(spent, 3000u);
  EXPECT_FALSE(connection.IsConnected());
  // A refused one fails at once, in either form.
  const uint16_t port = full.Port();
  full.CloseAll();
  fillers.clear();
  EXPECT_FALSE(TcpConnect(connection, "127.0.0.1", port, false, 5000));
  int progress = TcpConnectStart(connection, "127.0.0.1", port, false);
  for (int i = 0; i < 100 && progress == ConnectPending; ++i) progress = TcpConnectPoll(connection, 10);
  EXPECT_EQ(progress, ConnectFailed);
}

TEST(BanList, AddRemoveAndCap) {
  TcpServer server;
  server.Ban("10.0.0.1");
  server.Ban("10.0.0.2");
  server.Ban("10.0.0.1");  // moved to the end, kept once
  ASSERT_EQ(server.GetBanCount(), 2);
  EXPECT_EQ(server.GetBanEntry(0), "10.0.0.2");
  EXPECT_EQ(server.GetBanEntry(1), "10.0.0.1");
  EXPECT_TRUE(server.IsBanned("10.0.0.1"));
  EXPECT_FALSE(server.IsBanned("10.0.0.10"));
  EXPECT_EQ(server.GetBanEntry(2), "");
  EXPECT_EQ(server.GetBanEntry(-1), "");

  for (int i = 0; i < 1100; ++i) server.Ban("192.168." + std::to_string(i / 256) + "." + std::to_string(i % 256));
  EXPECT_EQ(server.GetBanCount(), TcpServer::kMaxBans);
  EXPECT_TRUE(server.IsBanned("192.168.3.253"));   // the 1022nd added
  EXPECT_FALSE(server.IsBanned("192.168.3.254"));  // past the cap: dropped silently
  server.Unban("10.0.0.2");
  EXPECT_EQ(server.GetBanCount(), TcpServer::kMaxBans - 1);
  EXPECT_EQ(server.GetBanEntry(0), "10.0.0.1");

  std::string longText(600, 'a');
  server.Ban(longText);
  EXPECT_EQ(server.GetBanEntry(server.GetBanCount() - 1).size(), TcpServer::kMaxBanText);
}

TEST(Datagrams, RoundTripOnLoopbackAndQuietWhenIdle) {
  DatagramSocket closed;
  std::span<const uint8_t> data;
  PeerAddress sender;
  EXPECT_TRUE(closed.Receive(data, sender));
  EXPECT_TRUE(data.empty());

  DatagramSocket a, b;
  ASSERT_TRUE(a.Bind(0));
  ASSERT_TRUE(b.Bind(0));
  EXPECT_TRUE(b.Receive(data, sender));
  EXPECT_TRUE(data.empty()) << "nothing waiting: true with length 0";

  std::array<uint8_t, 16> query{};
  for (size_t i = 0; i < query.size(); ++i) query[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(a.SendTo("127.0.0.1", query, b.Port()));
  ASSERT_TRUE(WaitFor([&] { return b.Receive(data, sender) && !data.empty(); }));
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), std::vector<uint8_t>(query.begin(), query.end()));
  EXPECT_EQ(sender.host, "127.0.0.1");
  EXPECT_EQ(sender.port, a.Port());

  if (nettest::Ipv6LoopbackAvailable()) {
    ASSERT_TRUE(a.SendTo("::1", query, b.Port()));
    ASSERT_TRUE(WaitFor([&] { return b.Receive(data, sender) && !data.empty(); }));
    EXPECT_EQ(sender.host, "::1");
  }
  a.Close();
  EXPECT_FALSE(a.SendTo("127.0.0.1", query, b.Port()));
}

}  // namespace
