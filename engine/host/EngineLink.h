// The engine's TCP link back to the client that started it: loading progress words, the
// player key block, and noticing that the client has gone (which ends the engine).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "net/MessageServer.h"
#include "net/Sockets.h"

// Loading progress as sent on the link: value / 65535 of the loading done; 0xFFFF is
// "loaded". The engine never sends 0 (a failure closes the link instead).
enum LoadProgressWord : uint16_t {
  ProgressKeysMade = 0x1999,        // keys made, before the file is opened
  ProgressLoader1 = 0x3333,         // the game loader's stages
  ProgressLoader2 = 0x4CCC,
  ProgressLoader3 = 0x6666,
  ProgressLoader4 = 0x7FFF,
  ProgressLoader5 = 0x9999,
  ProgressLoader6 = 0xA665,
  ProgressLoader7 = 0xB332,
  ProgressServerOpen = 0xCCCC,      // after the message server opened
  ProgressSavedStateHeads = 0xD998, // saved states only: chain heads read, pool next
  ProgressLoaded = 0xFFFF,
};

// The words a scenario (and a replay) sends in order; a saved state adds
// ProgressSavedStateHeads before ProgressLoaded.
inline constexpr std::array<uint16_t, 10> kScenarioProgressWords = {
    ProgressKeysMade, ProgressLoader1, ProgressLoader2, ProgressLoader3, ProgressLoader4,
    ProgressLoader5,  ProgressLoader6, ProgressLoader7, ProgressServerOpen, ProgressLoaded};

constexpr int kPlayerNumbers = 15;
constexpr size_t kKeyBlockSize = 4 * kPlayerNumbers;
using KeyBlock = std::array<uint8_t, kKeyBlockSize>;

// Fills the table with fresh random keys; false when the system has no random source.
bool MakePlayerKeys(PlayerKeyTable& keys);
// The 60 bytes sent on the link: key n at byte 4n, little-endian; players at or above
// `playerCount` (clamped to 0..15) get 0.
KeyBlock EncodeKeyBlock(const PlayerKeyTable& keys, int playerCount);
PlayerKeyTable DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize> block);

class EngineLink {
 public:
  // Ends the process; the default is std::exit. Tests may inject one that returns, after
  // which the link counts as closed and sends nothing more.
  using ExitFunction = std::function<void(int exitCode)>;

  EngineLink();
  ~EngineLink() { Close(); }
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;

  // Connects to "localhost" on the port (the first IPv4 or IPv6 address that accepts). The
  // socket stays blocking, with TCP_NODELAY. False when nobody listens or the name does not
  // resolve.
  bool ConnectLocal(uint16_t port);
  void Close();

  // The game's start: clears the keys; with a client port, connects back (failure ends the
  // process with exit code 1 before anything is sent) and makes fresh keys. Port 0: no link,
  // the keys stay zero. False only when an injected exit function returned.
  bool Start(uint16_t clientPort, PlayerKeyTable& keys);
  // The end of loading: the word 0xFFFF, then the key block (zero from `playerCount` on).
  void SendLoaded(const PlayerKeyTable& keys, int playerCount);

  // Each send is written whole before it returns, only while the link is open. A link the
  // client has closed ends the process with exit code 1 (never by SIGPIPE).
  void SendProgress(uint16_t word);
  void SendKeyBlock(const PlayerKeyTable& keys, int playerCount);
  void SendBytes(std::span<const uint8_t> bytes);

  // Reads up to 4 bytes the client sent and discards them, never waiting. A closed link ends
  // the process with exit code 1; data and errors are ignored. Returns the socket event.
  SocketEvent ReceiveAndDiscard();

  bool IsOpen() const { return open_; }
  void SetExitFunction(ExitFunction exit) { exit_ = std::move(exit); }

 private:
  void LinkLost();

  TcpConnection connection_;
  bool open_ = false;
  ExitFunction exit_;
};
