// The engine's message server: the shared MessageServer set up with the engine's session
// identifier, the player keys and its send buffers, plus the batched messages (world
// updates) that the engine assembles for one player at a time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/GameFilesDescription.h"
#include "net/MessageServer.h"

constexpr uint32_t kEngineSessionId = 0x00FAFCBC;
constexpr size_t kMinEngineSendBuffer = kMinSendBuffer;

// The send buffer of each slot: the configured size, but never below 5632 bytes nor above
// 8 MiB (SendBufferCapacity).
size_t EngineSendBufferSize(int32_t configured);

struct EngineServerSetup {
  uint16_t port = 7614;
  int playerCount = 0;  // the slot count P
  const GameFilesDescription* description = nullptr;
  PlayerKeyTable keys{};
  int32_t sendBufferSize = 262144;  // the configuration's SendBufferSize
  bool networkGame = false;         // 0x8000 in the player mask; otherwise loopback only
};

// Opens the server: no password, joins checked against the key table (player below P, its
// key), non-blocking sockets, session identifier 0x00FAFCBC. False when it cannot listen.
bool OpenEngineServer(MessageServer& server, const EngineServerSetup& setup);

// One batched message to one player: the 11-byte server header, a u8 item count and the
// items. A batch holds at most 255 items and 2816 bytes; a full batch is sent and a new one
// with the same kind and parameter begun. The batch is kept here until it is sent whole, so
// a message sent to the player in between goes out before it instead of over it.
class SlotBatch {
 public:
  static constexpr size_t kHeaderSize = 12;  // server header + item count
  static constexpr size_t kMaxItems = 255;
  static constexpr size_t kMaxItem = 2816 - kHeaderSize;

  explicit SlotBatch(MessageServer& server) : server_(server) {}
  // Sends what full batches left queued when Finish was not reached.
  ~SlotBatch();
  SlotBatch(const SlotBatch&) = delete;
  SlotBatch& operator=(const SlotBatch&) = delete;

  // Selects the player when the number is in range and the player has joined; otherwise
  // no player is selected and the batch collects nothing.
  void Start(int player, uint8_t kind, uint32_t parameter);
  // Appends one item; sends the batch first when the item would overfill it. False (nothing
  // added) with no player selected or an item larger than an empty batch holds.
  bool Append(std::span<const uint8_t> item);
  // Sends the batch when it holds items and begins a new empty one. Full batches wait in
  // the player's send queue until here (or until the queue needs room), so a long update
  // goes out in few sends.
  void Finish();

  int Player() const { return player_; }
  size_t TotalLength() const { return length_; }
  size_t ItemCount() const { return items_; }
  // Messages handed to the server since Start.
  size_t MessagesSent() const { return sent_; }
  // True when the player's send buffer refused a message of this batch since Start.
  bool Dropped() const { return dropped_; }

 private:
  void Begin();
  void Send();
  void Flush();

  MessageServer& server_;
  int player_ = -1;
  uint8_t kind_ = 0;
  uint32_t parameter_ = 0;
  std::array<uint8_t, 2816> bytes_{};
  size_t length_ = 0;
  size_t items_ = 0;
  size_t sent_ = 0;
  bool dropped_ = false;
  bool unflushed_ = false;  // messages queued since the last flush
};
