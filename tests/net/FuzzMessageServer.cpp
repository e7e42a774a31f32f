// Feeds arbitrary bytes, as one client's stream, to a real MessageServer over loopback.
// The first byte chooses the server: plain, with a password, or with a player key table.
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/MessageServer.h"
#include "net/Sockets.h"

namespace {

constexpr size_t kMaxInput = 32768;

struct Servers {
  Servers() {
    PlayerKeyTable keys{};
    for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = 0x01010101u * (i + 1);
    keyed.SetPlayerKeyTable(keys);
    for (MessageServer* s : {&plain, &password, &keyed}) {
      s->SetClock([] { return 1000u; });
      if (!s->Open(0, 2, nullptr, s == &password ? "pw" : "")) __builtin_trap();
    }
  }
  MessageServer plain, password, keyed;
};

int BusySlots(const MessageServer& server) {
  int busy = 0;
  for (int i = 0; i < server.SlotCount(); ++i) busy += server.Slot(i).state != SlotFree;
  return busy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Servers servers;
  if (size == 0 || size > kMaxInput) return 0;
  MessageServer* choices[] = {&servers.plain, &servers.password, &servers.keyed};
  MessageServer& server = *choices[data[0] % 3];
  ServerMessage message;

  TcpConnection peer;
  if (!TcpConnect(peer, "127.0.0.1", server.Port(), false)) return 0;
  for (int i = 0; i < 1000 && BusySlots(server) == 0; ++i) server.Poll(message);
  size_t at = 1;
  while (at < size) {
    long sent = peer.Send(data + at, size - at);
    if (sent <= 0) break;
    at += static_cast<size_t>(sent);
  }
  // End of stream, but keep reading so the server's replies do not turn the close into a reset.
  shutdown(peer.NativeSocket(), SHUT_WR);
  for (int i = 0; i < 100000 && BusySlots(server) > 0; ++i) server.Poll(message);
  for (int slot = 0; slot < server.SlotCount(); ++slot) server.Kick(slot, nullptr);
  while (server.Poll(message) != MessageServer::Nothing) {
  }
  return 0;
}
