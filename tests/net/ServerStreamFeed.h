// Feeds bytes, as one client's stream, to a real MessageServer over loopback: for fuzz
// targets that drive a server with arbitrary input.
#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "net/MessageServer.h"
#include "net/Sockets.h"

namespace nettest {

inline int BusySlots(const MessageServer& server) {
  int busy = 0;
  for (int i = 0; i < server.SlotCount(); ++i) busy += server.Slot(i).state != SlotFree;
  return busy;
}

// Connects, sends `bytes`, ends the stream and polls the server until the connection is
// gone, handing each program message to `onMessage`; then every slot is freed and the
// departures are polled away, so the server is ready for the next input.
inline void FeedServerStream(MessageServer& server, std::span<const uint8_t> bytes,
                             const std::function<void(ServerMessage&)>& onMessage = {}) {
  ServerMessage message;
  TcpConnection peer;
  if (!TcpConnect(peer, "127.0.0.1", server.Port(), false)) return;
  for (int i = 0; i < 1000 && BusySlots(server) == 0; ++i) server.Poll(message);
  size_t at = 0;
  while (at < bytes.size()) {
    long sent = peer.Send(bytes.data() + at, bytes.size() - at);
    if (sent <= 0) break;
    at += static_cast<size_t>(sent);
  }
  // End of stream, but keep reading so the server's replies do not turn the close into a reset.
  shutdown(peer.NativeSocket(), SHUT_WR);
  for (int i = 0; i < 100000 && BusySlots(server) > 0; ++i) {
    if (server.Poll(message) == MessageServer::Message && onMessage) onMessage(message);
  }
  for (int slot = 0; slot < server.SlotCount(); ++slot) server.Kick(slot, nullptr);
  while (server.Poll(message) != MessageServer::Nothing) {
  }
}

}  // namespace nettest
