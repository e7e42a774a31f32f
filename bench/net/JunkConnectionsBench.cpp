// Junk connections taken off a port per second: the message server (accept, Welcome,
// receive, refuse and close) beside a bare accept/close loop on the same port, under the
// same mix: a third reset at once, a third half-open (a partial header, then the end of
// the stream), a third with 1 B to 20 KB of random bytes. A connection counts once the
// server has closed it: the junk client sees the end of its stream (resets cannot see
// it, but the server takes connections in order, so the last one's end covers them).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <random>
#include <vector>

#include "net/MessageServer.h"
#include "net/Sockets.h"

namespace {

constexpr int kConnections = 96;  // per iteration, all queued before the server runs

// One free loopback port for both benchmarks of the run.
uint16_t BenchPort() {
  static const uint16_t port = [] {
    TcpServer probe;
    return probe.Listen(false, 0, 1, true) ? probe.Port() : uint16_t{0};
  }();
  return port;
}

int ConnectLoopback(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0) return -1;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    close(s);
    return -1;
  }
  pollfd p{s, POLLOUT, 0};
  if (poll(&p, 1, 1000) != 1 || (p.revents & (POLLERR | POLLHUP))) {
    close(s);
    return -1;
  }
  return s;
}

// The junk clients of one iteration, made before the server runs and then watched until
// the server has closed every one it can be seen to close.
class JunkMix {
 public:
  explicit JunkMix(uint32_t seed) : random_(seed), bytes_(20 * 1024) {}

  bool Make(uint16_t port) {
    watched_.clear();
    for (int n = 0; n < kConnections; ++n) {
      int s = ConnectLoopback(port);
      if (s < 0) return false;
      if (n % 3 == 0) {
        linger hard{1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(s);
        continue;
      }
      const size_t length = n % 3 == 1 ? std::uniform_int_distribution<size_t>(0, 6)(random_)
                                       : std::uniform_int_distribution<size_t>(1, bytes_.size())(random_);
      for (size_t i = 0; i < length; ++i) bytes_[i] = static_cast<uint8_t>(random_());
      if (length > 0) send(s, bytes_.data(), length, MSG_NOSIGNAL);
      shutdown(s, SHUT_WR);
      watched_.push_back({s, POLLIN, 0});
    }
    return true;
  }

  // Reads what the server sent; true once every watched connection has ended.
  bool Ended() {
    if (watched_.empty()) return true;
    if (poll(watched_.data(), watched_.size(), 0) <= 0) return false;
    uint8_t sink[4096];
    for (size_t i = 0; i < watched_.size();) {
      pollfd& p = watched_[i];
      ssize_t got = p.revents ? recv(p.fd, sink, sizeof sink, 0) : 1;
      if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) {
        ++i;
        continue;
      }
      close(p.fd);
      p = watched_.back();
      watched_.pop_back();
    }
    return watched_.empty();
  }

  void CloseAll() {
    for (const pollfd& p : watched_) close(p.fd);
    watched_.clear();
  }

 private:
  std::mt19937 random_;
  std::vector<uint8_t> bytes_;
  std::vector<pollfd> watched_;
};

void Run(benchmark::State& state, const std::function<void()>& serve) {
  JunkMix junk(47);
  for (auto _ : state) {
    if (!junk.Make(BenchPort())) {
      state.SkipWithError("cannot connect");
      break;
    }
    while (!junk.Ended()) serve();
  }
  junk.CloseAll();
  state.SetItemsProcessed(state.iterations() * kConnections);
}

// The message server as the engine opens it: two slots, non-blocking sockets.
void JunkMessageServer(benchmark::State& state) {
  MessageServer server;
  ServerOptions options;
  options.nonBlockingSockets = true;
  options.loopbackOnly = true;
  if (!server.Open(BenchPort(), 2, nullptr, "", options)) {
    state.SkipWithError("cannot listen");
    return;
  }
  ServerMessage message;
  Run(state, [&] {
    while (server.Poll(message) != MessageServer::Nothing) {
    }
  });
}

// The baseline: accept whatever is pending and close it at once.
void JunkBareAcceptClose(benchmark::State& state) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(BenchPort());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, SOMAXCONN) != 0) {
    close(listener);
    state.SkipWithError("cannot listen");
    return;
  }
  Run(state, [&] {
    for (int s; (s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) close(s);
  });
  close(listener);
}

}  // namespace

BENCHMARK(JunkMessageServer)->UseRealTime();
BENCHMARK(JunkBareAcceptClose)->UseRealTime();
