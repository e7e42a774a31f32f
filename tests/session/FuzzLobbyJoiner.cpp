// Fuzz target: the joiner's handling of the host's lobby messages. The input is a list of
// messages, each a kind byte, a length byte and up to that many payload bytes, handled in
// order by a session that joined a lobby on the demo level.
#include <cstddef>
#include <cstdint>
#include <span>

#include "session/GameSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t pending = 0;
  SessionLinks links;
  links.pendingRequest = &pending;
  GameSession session(GameSessionSettings{}, 0, links);
  session.SetScenarioFile(VORLEN_DEMO_FOLDER "/demo.tsc");
  std::span<const uint8_t> rest(data, size);
  while (rest.size() >= 2) {
    const uint8_t kind = rest[0];
    const size_t length = std::min<size_t>(rest[1], rest.size() - 2);
    session.HandleLobbyMessage(kind, rest.subspan(2, length));
    rest = rest.subspan(2 + length);
  }
  return 0;
}
