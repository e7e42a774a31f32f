// Helpers for the network tests: waiting on loopback, raw peers and framed messages.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "net/MessageHeader.h"
#include "net/Sockets.h"
#include "sys/Clock.h"

namespace nettest {

// Repeats `step` until it returns true or `limitMs` of real time pass. Loopback delivers
// at once in practice; the limit only guards against a hang (longer in the sanitizer build).
inline bool WaitFor(const std::function<bool()>& step, uint32_t limitMs = 5000) {
  const auto liveness = static_cast<uint32_t>(testing_support::LimitMs(static_cast<int>(limitMs)));
  uint32_t start = sys::MonotonicMs();
  while (!step()) {
    if (sys::MonotonicMs() - start > liveness) return false;
    sys::SleepMs(1);
  }
  return true;
}

inline bool Ipv6LoopbackAvailable() {
  int s = socket(AF_INET6, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

using testing_support::RefusingPort;

// A listener on 127.0.0.1 that never accepts, its backlog filled while the object lives:
// further handshakes to its port get no answer at all.
struct SilentListener {
  SilentListener() {
    if (!server.Listen(false, 0, 1, true, 1)) return;
    listening = true;
    for (int i = 0; i < 8; ++i) {
      auto filler = std::make_unique<TcpConnection>();
      if (TcpConnectStart(*filler, "127.0.0.1", server.Port(), true) == ConnectFailed) break;
      fillers.push_back(std::move(filler));
    }
  }
  uint16_t Port() const { return server.Port(); }
  void CloseAll() {
    fillers.clear();
    server.CloseAll();
  }

  TcpServer server;
  bool listening = false;
  std::vector<std::unique_ptr<TcpConnection>> fillers;
};

// A bare listening socket standing in for a server, so that a test writes the server's
// bytes itself. One client record.
struct FakeServer {
  bool Listen() { return tcp.Listen(false, 0, 1); }
  uint16_t Port() const { return tcp.Port(); }
  // Waits until the client's connection is accepted.
  bool Accept() {
    size_t length = 0;
    return WaitFor([&] { return tcp.Poll(windows, length, client) == SocketAccepted; });
  }
  // Sends every byte to the accepted client in one send.
  bool Send(std::span<const uint8_t> bytes) {
    return tcp.SendToClient(client, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
  }

  TcpServer tcp;
  std::array<uint8_t, 64> buffer{};
  std::vector<TcpServer::ReceiveWindow> windows{{buffer.data(), 0, buffer.size()}};
  int client = -1;
};

// A framed message as a client (7-byte header) or a server (11-byte header) sends it.
inline std::vector<uint8_t> Frame(uint32_t sessionId, uint8_t kind, std::span<const uint8_t> payload,
                                  bool fromServer = false, uint32_t parameter = 0) {
  ByteWriter out;
  MessageHeader header;
  header.sessionId = sessionId;
  header.kind = kind;
  header.parameter = parameter;
  header.totalLength = static_cast<uint16_t>((fromServer ? kServerHeaderSize : kClientHeaderSize) + payload.size());
  header.Write(out, fromServer);
  out.Raw(payload);
  return out.Take();
}

// A header with an arbitrary total length (for broken streams).
inline std::vector<uint8_t> RawHeader(uint32_t sessionId, uint16_t totalLength, uint8_t kind, bool fromServer = false) {
  ByteWriter out;
  MessageHeader header{sessionId, totalLength, kind, 0};
  header.Write(out, fromServer);
  return out.Take();
}

inline std::vector<uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

// Sends every byte on a blocking connection.
inline bool SendAll(TcpConnection& connection, std::span<const uint8_t> bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    long sent = connection.Send(bytes.data() + at, bytes.size() - at);
    if (sent <= 0) return false;
    at += static_cast<size_t>(sent);
  }
  return true;
}

// Reads what arrives until `count` bytes are there or the peer closes.
inline std::vector<uint8_t> ReceiveBytes(TcpConnection& connection, size_t count, uint32_t limitMs = 5000) {
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  WaitFor(
      [&] {
        size_t length = 0;
        SocketEvent event = connection.Receive({buffer, std::min(sizeof buffer, count - bytes.size())}, length);
        bytes.insert(bytes.end(), buffer, buffer + length);
        return bytes.size() >= count || event == SocketClosed || event == SocketError;
      },
      limitMs);
  return bytes;
}

}  // namespace nettest
