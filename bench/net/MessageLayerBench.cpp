// Message throughput over loopback (client to server, framing, reassembly and polling)
// beside a raw send/recv loop moving the same bytes over a plain TCP connection.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <vector>

#include "net/MessageClient.h"
#include "net/MessageServer.h"
#include "net/Sockets.h"

namespace {

constexpr int kBurst = 32;  // messages in flight before the receiver drains them

void MessageLayer(benchmark::State& state) {
  // state.range(0) is the whole message size with the client header included, so the payload is
  // that size less kClientHeaderSize, and SetBytesProcessed can count messageSize per message.
  const size_t messageSize = static_cast<size_t>(state.range(0));
  MessageServer server;
  if (!server.Open(0, 1, nullptr, "")) {
    state.SkipWithError("cannot listen");
    return;
  }
  MessageClient client;
  client.Connect("127.0.0.1", server.Port(), 0, "bench", nullptr, nullptr, 0, 0);
  ServerMessage got;
  ClientMessage ignored;
  // Client and server run in one thread, so both must be polled in turn until the join completes
  // or the connection drops.
  while (client.State() != ClientJoined && client.IsConnected()) {
    server.Poll(got);
    client.Poll(ignored);
  }
  std::vector<uint8_t> payload(messageSize - kClientHeaderSize, 0x5A);
  for (auto _ : state) {
    // All 32 messages are sent before the server polls at all, so the socket buffers must hold a
    // whole burst.
    for (int i = 0; i < kBurst; ++i) client.Send(40, payload);
    int received = 0;
    // Only Message results count toward the 32; other poll results are polled past, with no time
    // limit.
    while (received < kBurst)
      if (server.Poll(got) == MessageServer::Message) ++received;
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  state.SetBytesProcessed(state.iterations() * kBurst * static_cast<int64_t>(messageSize));
}

void RawSendRecv(benchmark::State& state) {
  const size_t messageSize = static_cast<size_t>(state.range(0));
  TcpServer listener;
  if (!listener.Listen(false, 0, 1)) {
    state.SkipWithError("cannot listen");
    return;
  }
  TcpConnection sender;
  TcpConnect(sender, "127.0.0.1", listener.Port(), false);
  std::vector<TcpServer::ReceiveWindow> windows(1);
  size_t length = 0;
  int index = -1;
  // The test spins until the connection is accepted; index then names its slot in the listener.
  while (listener.Poll(windows, length, index) != SocketAccepted) {
  }
  // The benchmark receives with recv directly on the accepted socket, bypassing the listener's
  // polling.
  int receiver = listener.Client(index).socket;
  std::vector<uint8_t> message(messageSize, 0x5A);
  // The buffer holds one whole burst, for example 32 × 2816 = 90,112 bytes, and the loop reads
  // until it is full or recv reports an error or a close.
  std::vector<uint8_t> buffer(kBurst * messageSize);
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) sender.Send(message.data(), message.size());
    size_t received = 0;
    while (received < buffer.size()) {
      ssize_t n = recv(receiver, buffer.data() + received, buffer.size() - received, 0);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  state.SetBytesProcessed(state.iterations() * kBurst * static_cast<int64_t>(messageSize));
}

}  // namespace

// Both benchmarks run at the same two sizes, so their rates compare directly.
BENCHMARK(MessageLayer)->Arg(64)->Arg(2816);
BENCHMARK(RawSendRecv)->Arg(64)->Arg(2816);
