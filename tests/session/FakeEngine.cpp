// A stand-in engine for the client's launch tests: started by the client with the engine's
// seven arguments, it does what VORLEN_FAKE_ENGINE says and writes its arguments, one per
// line, to the file VORLEN_FAKE_ENGINE_ARGV names.
//   exit       ends at once without connecting
//   never      never connects (sleeps until killed, at most 30 s)
//   close3     sends three progress words, then closes the link
//   zero       sends one progress word, then the failure word 0
//   stall      sends one progress word, then says nothing more (sleeps, at most 30 s)
//   keyclose   sends "loaded" and 20 bytes of the key block, then closes
//   bytewise   sends two words, "loaded" and the key block one byte per send
// Keys: key p is FakeEngineKey(p). After a complete handshake it waits for the client to
// close the link and exits with 1, as the engine does.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeEngineKeys.h"
#include "net/Sockets.h"

namespace {

void Send(TcpConnection& link, const std::vector<uint8_t>& bytes, bool bytewise) {
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t piece = bytewise ? 1 : bytes.size() - at;
    const long sent = link.Send(bytes.data() + at, piece);
    if (sent < 0) std::exit(1);
    at += static_cast<size_t>(sent);
    if (bytewise) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Word(std::vector<uint8_t>& out, uint16_t word) {
  out.push_back(static_cast<uint8_t>(word & 0xFF));
  out.push_back(static_cast<uint8_t>(word >> 8));
}

std::vector<uint8_t> KeyBlock() {
  std::vector<uint8_t> out;
  for (uint32_t p = 0; p < 15; ++p) {
    const uint32_t key = FakeEngineKey(p);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(key >> (8 * b)));
  }
  return out;
}

void WaitForClose(TcpConnection& link) {
  link.timeoutSeconds = 30;
  std::vector<uint8_t> buffer(16);
  for (;;) {
    size_t length = 0;
    const SocketEvent event = link.Receive(buffer, length);
    if (event == SocketClosed || event == SocketError || event == SocketNothing) std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* file = std::getenv("VORLEN_FAKE_ENGINE_ARGV")) {
    std::ofstream out(file);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  const std::string mode = std::getenv("VORLEN_FAKE_ENGINE") ? std::getenv("VORLEN_FAKE_ENGINE") : "bytewise";
  if (mode == "exit") return 3;
  if (mode == "never") {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
  }
  if (argc < 5) return 2;
  const long port = std::strtol(argv[4], nullptr, 10);
  TcpConnection link;
  if (port <= 0 || port > 65535 || !TcpConnect(link, "localhost", static_cast<uint16_t>(port), false)) return 1;

  std::vector<uint8_t> bytes;
  if (mode == "close3") {
    Word(bytes, 0x1999);
    Word(bytes, 0x3333);
    Word(bytes, 0x4CCC);
    Send(link, bytes, false);
    return 1;
  }
  if (mode == "stall") {
    // Stops answering half-way through its load, as a hung engine does.
    Word(bytes, 0x1999);
    Send(link, bytes, false);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
  }
  if (mode == "zero") {
    Word(bytes, 0x1999);
    Word(bytes, 0);
    Send(link, bytes, false);
    WaitForClose(link);
  }
  if (mode == "keyclose") {
    Word(bytes, 0xFFFF);
    const std::vector<uint8_t> keys = KeyBlock();
    bytes.insert(bytes.end(), keys.begin(), keys.begin() + 20);
    Send(link, bytes, false);
    return 1;
  }
  Word(bytes, 0x1999);
  Word(bytes, 0x8000);
  Word(bytes, 0xFFFF);
  const std::vector<uint8_t> keys = KeyBlock();
  bytes.insert(bytes.end(), keys.begin(), keys.end());
  Send(link, bytes, mode == "bytewise");
  WaitForClose(link);
}
