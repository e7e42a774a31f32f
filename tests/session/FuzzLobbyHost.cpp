// Fuzz target: the host's handling of its lobby slots' events. The input is a list of
// events, each an event byte (2 joined, 4 left, else a message), a slot byte, a kind byte,
// a length byte and up to that many payload bytes, handled in order by a session that
// seats the demo level's players.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/MessageServer.h"
#include "session/GameSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GameSession session(GameSessionSettings{}, 0, SessionLinks{});
  session.HostGame("", VORLEN_DEMO_FOLDER "/demo.tsc", "", false);
  std::span<const uint8_t> rest(data, size);
  while (rest.size() >= 4) {
    const int event = rest[0] == 2 ? MessageServer::Joined : rest[0] == 4 ? MessageServer::Left : MessageServer::Message;
    const int32_t slot = static_cast<int8_t>(rest[1]);
    const uint8_t kind = rest[2];
    const size_t length = std::min<size_t>(rest[3], rest.size() - 4);
    session.HandleSlotEvent(event, slot, kind, rest.subspan(4, length));
    rest = rest.subspan(4 + length);
  }
  // The seats stay consistent: a player number is held by at most one connection.
  for (int32_t p = 0; p < GameSession::kPlayers; ++p) {
    int holders = 0;
    for (int32_t held : session.connectionPlayer) holders += held == p ? 1 : 0;
    if (holders > 1) __builtin_trap();
  }
  return 0;
}
