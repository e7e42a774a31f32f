// Feeds arbitrary bytes, as one client's stream, to the engine's message server over
// loopback. Every message of a joined player is answered with batches built from its
// payload, so joins, key checks and batch assembly all see hostile input.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/EngineServer.h"
#include "net/Sockets.h"

namespace {

constexpr size_t kMaxInput = 32768;

PlayerKeyTable FuzzKeys() {
  PlayerKeyTable keys{};
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = 0x01010101u * (i + 1);
  return keys;
}

struct Servers {
  Servers() {
    for (MessageServer* s : {&small, &large}) {
      s->SetClock([] { return 1000u; });
      EngineServerSetup setup;
      setup.port = 0;
      setup.playerCount = 3;
      setup.keys = FuzzKeys();
      setup.sendBufferSize = s == &small ? 4096 : 262144;
      if (!OpenEngineServer(*s, setup)) __builtin_trap();
    }
  }
  MessageServer small, large;
};

int BusySlots(const MessageServer& server) {
  int busy = 0;
  for (int i = 0; i < server.SlotCount(); ++i) busy += server.Slot(i).state != SlotFree;
  return busy;
}

void Answer(MessageServer& server, const ServerMessage& message) {
  SlotBatch batch(server);
  batch.Start(message.player, 66, message.kind);
  batch.Append(message.data);
  // Items of growing length taken from the payload, until it is used up.
  std::span<const uint8_t> rest = message.data;
  for (size_t length = 0; !rest.empty(); ++length) {
    size_t take = std::min(length, rest.size());
    batch.Append(rest.first(take));
    rest = rest.subspan(take);
  }
  batch.Finish();
  if (server.Slot(server.SlotOfPlayer(message.player)).send.Pending() >
      server.Slot(server.SlotOfPlayer(message.player)).send.Capacity())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Servers servers;
  if (size == 0 || size > kMaxInput) return 0;
  MessageServer& server = data[0] & 1 ? servers.large : servers.small;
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
  // End of stream; keep polling so the replies do not turn the close into a reset.
  shutdown(peer.NativeSocket(), SHUT_WR);
  for (int i = 0; i < 100000 && BusySlots(server) > 0; ++i) {
    int event = server.Poll(message);
    if (event == MessageServer::Message) Answer(server, message);
  }
  for (int slot = 0; slot < server.SlotCount(); ++slot) server.Kick(slot, nullptr);
  while (server.Poll(message) != MessageServer::Nothing) {
  }
  return 0;
}
