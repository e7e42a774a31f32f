// Feeds arbitrary bytes, as a server's stream, to a real MessageClient over loopback.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/MessageClient.h"
#include "net/Sockets.h"

namespace {
constexpr size_t kMaxInput = 32768;
}  // namespace

// A single fake server is made on the first call and kept for the whole run; if Listen fails, the
// run traps instead of going on with no server to connect to.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TcpServer* fake = [] {
    auto* server = new TcpServer;
    if (!server->Listen(false, 0, 1)) __builtin_trap();
    return server;
  }();
  if (size > kMaxInput) return 0;

  MessageClient client;
  if (!client.Connect("127.0.0.1", fake->Port(), 0, "fuzz", nullptr, nullptr, 1, 2)) return 0;
  std::array<uint8_t, 4096> sink{};
  std::vector<TcpServer::ReceiveWindow> windows{{sink.data(), 0, sink.size()}};
  size_t length = 0;
  int index = -1;
  // Up to 1000 polls wait for the accept. Any other event resets index, so only SocketAccepted
  // ends the wait early.
  for (int i = 0; i < 1000 && index < 0; ++i)
    if (fake->Poll(windows, length, index) != SocketAccepted) index = -1;
  if (index < 0) return 0;

  size_t at = 0;
  // Partial sends move `at` forward until the whole input is written or a send returns 0 or less.
  while (at < size) {
    long sent = fake->SendToClient(index, data + at, size - at);
    if (sent <= 0) break;
    at += static_cast<size_t>(sent);
  }
  ClientMessage message;
  for (int i = 0; i < 100000; ++i) {
    int event = client.Poll(message);
    if (event == MessageClient::Nothing || event == MessageClient::Closed || event == MessageClient::ReadError) break;
    // Answering each challenge lets inputs reach the path after the password is given.
    if (message.kind == KindPasswordChallenge) client.SendJoin("pw");
  }
  // The batch length is size % 64, from 0 to 63; for example, an input of 130 bytes appends 2
  // bytes.
  client.AppendToBatch(std::vector<uint8_t>(size % 64, 1));
  client.Flush(client.BatchLength());
  client.Close();
  fake->CloseClient(index);
  return 0;
}
