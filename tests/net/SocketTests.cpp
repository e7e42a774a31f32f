// The socket families on loopback over IPv4 and IPv6: accepting, refusing when full, the
// ban list, waits, broken peers and datagrams.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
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

// A probe tells a port that something listens on from one the host refuses, and leaves
// the listener nothing but a connection that closes again.
TEST_P(TcpLoopback, AProbeTellsAListeningPortFromARefusedOne) {
  ASSERT_TRUE(Listen(1));
  const uint16_t port = server.Port();
  EXPECT_EQ(ProbeTcpPort(host, port, 2000), PortProbe::Listening);
  EXPECT_EQ(PollEvent(), SocketAccepted);
  EXPECT_EQ(PollEvent(), SocketClosed);
  server.CloseAll();
  EXPECT_EQ(ProbeTcpPort(host, port, 2000), PortProbe::Refused);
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
  // Upper bounds here tell a return from a hang (longer in the sanitizer build).
  EXPECT_LT(sys::MonotonicMs() - start, static_cast<uint32_t>(testing_support::LimitMs(500)))
      << "time-out 0 never waits";
  server.timeoutSeconds = 1;
  start = sys::MonotonicMs();
  EXPECT_EQ(server.Poll(windows, length, index), SocketNothing);
  uint32_t waited = sys::MonotonicMs() - start;
  EXPECT_GE(waited, 950u);
  EXPECT_LT(waited, static_cast<uint32_t>(testing_support::LimitMs(5000)));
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
  EXPECT_LT(sys::MonotonicMs() - start, static_cast<uint32_t>(testing_support::LimitMs(5000)));
}

TEST(TcpConnectTest, RefusedPortAndUnknownHostFail) {
  const nettest::RefusingPort refusing;
  const uint16_t port = refusing.port;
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
  nettest::SilentListener full;
  ASSERT_TRUE(full.listening);
  TcpConnection connection;
  const uint32_t start = sys::MonotonicMs();
  EXPECT_FALSE(TcpConnect(connection, "127.0.0.1", full.Port(), false, 300));
  const uint32_t spent = sys::MonotonicMs() - start;
  EXPECT_GE(spent, 290u);
  EXPECT_LT(spent, static_cast<uint32_t>(testing_support::LimitMs(3000)));
  EXPECT_FALSE(connection.IsConnected());
  // A refused one fails at once, in either form. The refusing port stays bound: a port just
  // freed could be given to another program, or be picked as the probe's own source port, so
  // that the probe connects to itself.
  full.CloseAll();
  const nettest::RefusingPort refusing;
  const uint16_t port = refusing.port;
  ASSERT_NE(port, 0);
  EXPECT_FALSE(TcpConnect(connection, "127.0.0.1", port, false, 5000));
  int progress = TcpConnectStart(connection, "127.0.0.1", port, false);
  for (int i = 0; i < 100 && progress == ConnectPending; ++i) progress = TcpConnectPoll(connection, 10);
  EXPECT_EQ(progress, ConnectFailed);
}

// A port handed to a test stays its own until its process ends, though nothing binds it yet:
// another test process asking meanwhile is handed other ports. (A child made by fork even
// starts from the same random picks as its parent.)
TEST(FreePortTest, NoTwoLiveProcessesAreHandedTheSamePort) {
  constexpr int kPorts = 300;
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(toParent[0]);
    close(toChild[1]);
    std::array<uint16_t, kPorts> ports{};
    for (uint16_t& port : ports) port = testing_support::FreePort();
    const ssize_t sent = write(toParent[1], ports.data(), sizeof ports);
    // The ports stay the child's until the parent has asked for its own.
    char done = 0;
    const ssize_t got = read(toChild[0], &done, 1);
    _exit(sent == static_cast<ssize_t>(sizeof ports) && got >= 0 ? 0 : 1);
  }
  close(toParent[1]);
  close(toChild[0]);
  std::array<uint16_t, kPorts> childPorts{};
  size_t received = 0;
  while (received < sizeof childPorts) {
    const ssize_t n = read(toParent[0], reinterpret_cast<char*>(childPorts.data()) + received, sizeof childPorts - received);
    if (n <= 0) break;
    received += static_cast<size_t>(n);
  }
  std::vector<uint16_t> shared;
  if (received == sizeof childPorts) {
    const std::set<uint16_t> taken(childPorts.begin(), childPorts.end());
    for (int i = 0; i < kPorts; ++i)
      if (const uint16_t port = testing_support::FreePort(); port == 0 || taken.count(port)) shared.push_back(port);
  }
  close(toChild[1]);
  close(toParent[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(received, sizeof childPorts);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(std::count(childPorts.begin(), childPorts.end(), uint16_t{0}), 0);
  EXPECT_TRUE(shared.empty()) << shared.size() << " ports handed to both processes, the first " << shared[0];
}

// Only a host's own refusal counts as refused: a name that does not resolve, or a host that
// does not answer within the wait, may still have the program listening.
TEST(TcpProbe, AnUnknownHostOrASilentOneIsNoAnswer) {
  const nettest::RefusingPort refusing;
  ASSERT_NE(refusing.port, 0);
  EXPECT_EQ(ProbeTcpPort("no-such-host.invalid", refusing.port, 2000), PortProbe::NoAnswer);
  // A listener that never accepts, its backlog filled: further handshakes get no answer.
  const nettest::SilentListener full;
  ASSERT_TRUE(full.listening);
  EXPECT_EQ(ProbeTcpPort("127.0.0.1", full.Port(), 100), PortProbe::NoAnswer);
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

// ---- a port picked by the system, in a network namespace of our own

// Outcomes of the picking child, as its exit code.
enum PickOutcome : int {
  kPickedOnBoth = 0,
  kNoListen = 1,
  kNoIpv4 = 2,
  kNoIpv6 = 3,
  kWrongPort = 4,
  kNoNamespace = 77,  // namespaces, the loopback device or IPv6 are not to be had here
};

sockaddr_storage LoopbackAddress(int family, uint16_t port, socklen_t& size) {
  sockaddr_storage address{};
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
    size = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(port);
    size = sizeof *v6;
  }
  return address;
}

// A socket bound to the loopback address of `family` on `port`; -1 on failure.
int BoundSocket(int family, uint16_t port) {
  int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  int on = 1;
  if (family == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  socklen_t size = 0;
  sockaddr_storage address = LoopbackAddress(family, port, size);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Connects from a fixed local port outside the system's pick range (every port in that
// range is taken or is the server's). True when the connection is made.
bool ConnectsFrom(int family, uint16_t localPort, uint16_t port) {
  const int s = BoundSocket(family, localPort);
  if (s < 0) return false;
  socklen_t size = 0;
  sockaddr_storage address = LoopbackAddress(family, port, size);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), size) == 0;
  close(s);
  return connected;
}

// In a fresh network namespace the system may pick only ports 40000-40009 (for both
// families), and another program holds 127.0.0.1 on 40000-40008. A loopback server on port 0
// is picked its port on ::1 first; it must end on 40009, the one port both addresses can have.
int PickWithNineHeldPorts() {
  if (unshare(CLONE_NEWNET) != 0) return kNoNamespace;
  const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq loopback{};
  std::snprintf(loopback.ifr_name, sizeof loopback.ifr_name, "lo");
  if (control < 0 || ioctl(control, SIOCGIFFLAGS, &loopback) != 0) return kNoNamespace;
  loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
  if (ioctl(control, SIOCSIFFLAGS, &loopback) != 0) return kNoNamespace;
  close(control);
  FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "w");
  if (!range) return kNoNamespace;
  const bool written = std::fputs("40000 40009\n", range) >= 0;
  if (std::fclose(range) != 0 || !written) return kNoNamespace;
  const int probe = BoundSocket(AF_INET6, 0);
  if (probe < 0) return kNoNamespace;
  close(probe);
  std::vector<int> held;
  for (uint16_t port = 40000; port <= 40008; ++port) {
    const int s = BoundSocket(AF_INET, port);
    if (s < 0 || listen(s, 4) != 0) return kNoNamespace;
    held.push_back(s);
  }
  for (uint16_t round = 0; round < 3; ++round) {
    TcpServer server;
    if (!server.Listen(false, 0, 1, true)) return kNoListen;
    if (server.Port() != 40009) return kWrongPort;
    if (!ConnectsFrom(AF_INET, static_cast<uint16_t>(50000 + round), server.Port())) return kNoIpv4;
    if (!ConnectsFrom(AF_INET6, static_cast<uint16_t>(50000 + round), server.Port())) return kNoIpv6;
  }
  for (int s : held) close(s);
  return kPickedOnBoth;
}

// A server on a given port that another program holds on one of the loopback addresses
// opens on none: left open on the other address, a peer of the held one (the engine calling
// back 127.0.0.1, say) would meet the other program instead.
TEST(GivenPort, AServerDoesNotOpenWhereAnotherProgramHoldsThePortOnOneAddress) {
  if (!nettest::Ipv6LoopbackAvailable()) GTEST_SKIP() << "no IPv6 loopback: only one address to hold";
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "127.0.0.1 held" : "::1 held");
    const int held = BoundSocket(family, 0);
    ASSERT_GE(held, 0);
    ASSERT_EQ(listen(held, 4), 0);
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const uint16_t port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                                  : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    TcpServer server;
    EXPECT_FALSE(server.Listen(false, port, 1, true)) << "opened on the address left free";
    EXPECT_FALSE(server.IsOpen());
    close(held);
    // Once the other program lets go, the port is the server's on both addresses.
    ASSERT_TRUE(server.Listen(false, port, 1, true));
    EXPECT_EQ(server.Port(), port);
    EXPECT_TRUE(ConnectsFrom(AF_INET, 0, port));
    EXPECT_TRUE(ConnectsFrom(AF_INET6, 0, port));
  }
}

TEST(PickedPort, ALoopbackServerOnPortZeroGetsAPortThatBothFamiliesHave) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(PickWithNineHeldPorts());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the picking child ended by a signal";
  const int outcome = WEXITSTATUS(status);
  if (outcome == kNoNamespace) GTEST_SKIP() << "no network namespace with loopback and IPv6 here";
  EXPECT_NE(outcome, kNoListen) << "the server did not open";
  EXPECT_NE(outcome, kWrongPort) << "the server's port is not the one both families have free";
  EXPECT_NE(outcome, kNoIpv4) << "the server took a port that 127.0.0.1 does not answer on";
  EXPECT_NE(outcome, kNoIpv6) << "the server took a port that ::1 does not answer on";
  EXPECT_EQ(outcome, kPickedOnBoth);
}

}  // namespace
