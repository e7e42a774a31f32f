// EngineLink: connecting back to the client, progress words, the key block, and the
// client's close.
#include "host/EngineLink.h"

#include <algorithm>
#include <cstdlib>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "sys/Random.h"

// Draws 60 random bytes and reads them through DecodeKeyBlock, so the keys have the same byte
// order the key block later sends. When the random source fails, `keys` is left as it was.
bool MakePlayerKeys(PlayerKeyTable& keys) {
  KeyBlock random{};
  if (!sys::RandomBytes(random.data(), random.size())) return false;
  keys = DecodeKeyBlock(random);
  return true;
}

// The player count is clamped first, so a negative count sends all zeros and a count above 15
// sends every key. For example, a count of 4 writes keys 0 to 3 into bytes 0 to 15, and the other
// 11 words (bytes 16 to 59) stay zero.
KeyBlock EncodeKeyBlock(const PlayerKeyTable& keys, int playerCount) {
  int sent = std::clamp(playerCount, 0, kPlayerNumbers);
  KeyBlock block{};
  ByteWriter out(block.data(), block.size());
  for (int n = 0; n < kPlayerNumbers; ++n) out.U32(n < sent ? keys[static_cast<size_t>(n)] : 0u);
  return block;
}

// Reads the 15 words back in the same order that EncodeKeyBlock writes them.
PlayerKeyTable DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize> block) {
  PlayerKeyTable keys{};
  ByteReader in(block);
  for (uint32_t& key : keys) key = in.U32();
  return keys;
}

EngineLink::EngineLink() : exit_([](int code) { std::exit(code); }) {}

bool EngineLink::ConnectLocal(uint16_t port) {
  // Closing first drops any earlier connection, so a failed connect leaves the link closed and not
  // open to the old peer.
  Close();
  if (!TcpConnect(connection_, "localhost", port, false)) return false;
  open_ = true;
  return true;
}

bool EngineLink::Start(uint16_t clientPort, PlayerKeyTable& keys) {
  // The keys are zeroed first, so port 0 and every failure return with all-zero keys. On failure
  // LinkLost closes the link and exits with 1, and the method returns false only if an injected
  // exit returns.
  keys.fill(0);
  if (clientPort == 0) return true;
  if (!ConnectLocal(clientPort) || !MakePlayerKeys(keys)) {
    keys.fill(0);
    LinkLost();
    return false;
  }
  return true;
}

void EngineLink::SendLoaded(const PlayerKeyTable& keys, int playerCount) {
  SendProgress(ProgressLoaded);
  SendKeyBlock(keys, playerCount);
}

void EngineLink::Close() {
  connection_.Close();
  open_ = false;
}

void EngineLink::LinkLost() {
  // Closing before the exit means an injected exit that returns leaves open_ false, which stops
  // every later send.
  Close();
  exit_(1);
}

void EngineLink::SendBytes(std::span<const uint8_t> bytes) {
  while (open_ && !bytes.empty()) {
    long sent = connection_.Send(bytes.data(), bytes.size());
    // On a send error LinkLost clears open_, so the loop ends even when the exit returns.
    if (sent < 0) return LinkLost();
    // A blocking socket takes at least one byte; 0 only after an interruption.
    bytes = bytes.subspan(static_cast<size_t>(sent));
  }
}

void EngineLink::SendProgress(uint16_t word) {
  std::array<uint8_t, 2> bytes{};
  ByteWriter out(bytes.data(), bytes.size());
  out.U16(word);
  SendBytes(bytes);
}

void EngineLink::SendKeyBlock(const PlayerKeyTable& keys, int playerCount) {
  KeyBlock block = EncodeKeyBlock(keys, playerCount);
  SendBytes(block);
}

SocketEvent EngineLink::ReceiveAndDiscard() {
  if (!open_) return SocketNothing;
  std::array<uint8_t, 4> discarded{};
  size_t length = 0;
  SocketEvent event = connection_.Receive(discarded, length);
  // Only a closed socket ends the engine. Data and other events are passed back to the caller
  // unchanged.
  if (event == SocketClosed) LinkLost();
  return event;
}
