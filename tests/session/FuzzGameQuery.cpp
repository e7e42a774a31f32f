// Fuzz target: game-query datagrams. The input is a list of datagrams, each a sender byte
// (its low bit picks one of two hosts, the rest the port), a length byte and up to that many
// bytes, handled by a session that listed one game.
#include <cstddef>
#include <cstdint>
#include <span>

#include "session/GameSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GameSession session(GameSessionSettings{}, 0, SessionLinks{});
  GameListEntry entry;
  entry.host = "127.0.0.1";
  entry.queryPort = 9;
  session.Games().Add(entry);
  std::span<const uint8_t> rest(data, size);
  while (rest.size() >= 2) {
    PeerAddress sender;
    sender.host = (rest[0] & 1) ? "127.0.0.2" : "127.0.0.1";
    sender.port = static_cast<uint16_t>(rest[0] >> 1);
    const size_t length = std::min<size_t>(rest[1], rest.size() - 2);
    session.HandleQueryDatagram(rest.subspan(2, length), sender);
    rest = rest.subspan(2 + length);
  }
  return 0;
}
