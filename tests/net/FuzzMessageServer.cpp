// Feeds arbitrary bytes, as one client's stream, to a real MessageServer over loopback.
// The first byte chooses the server: plain, with a password, or with a player key table.
#include <cstddef>
#include <cstdint>

#include "ServerStreamFeed.h"
#include "net/MessageServer.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Servers servers;
  if (size == 0 || size > kMaxInput) return 0;
  MessageServer* choices[] = {&servers.plain, &servers.password, &servers.keyed};
  MessageServer& server = *choices[data[0] % 3];
  nettest::FeedServerStream(server, {data + 1, size - 1});
  return 0;
}
