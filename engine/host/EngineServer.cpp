// The engine's server set-up and its per-player batches.
#include "host/EngineServer.h"

#include <algorithm>
#include <cstring>

#include "bytes/ByteWriter.h"

size_t EngineSendBufferSize(int32_t configured) { return SendBufferCapacity(configured); }

bool OpenEngineServer(MessageServer& server, const EngineServerSetup& setup) {
  if (setup.playerCount <= 0 || setup.playerCount > 15) return false;
  ServerOptions options;
  options.sendBufferSize = EngineSendBufferSize(setup.sendBufferSize);
  // Always non-blocking: one stalled remote player must not hold the engine's loop. What a
  // socket does not take waits in the slot's buffer.
  options.nonBlockingSockets = true;
  options.loopbackOnly = !setup.networkGame;
  server.SetSessionId(kEngineSessionId);
  server.SetPlayerKeyTable(setup.keys);
  return server.Open(setup.port, setup.playerCount, setup.description, "", options);
}

void SlotBatch::Start(int player, uint8_t kind, uint32_t parameter) {
  Flush();
  player_ = server_.IsPlayerJoined(player) ? player : -1;
  kind_ = kind;
  parameter_ = parameter;
  sent_ = 0;
  dropped_ = false;
  Begin();
}

void SlotBatch::Begin() {
  length_ = kHeaderSize;
  items_ = 0;
}

void SlotBatch::Send() {
  ByteWriter header(bytes_.data(), kHeaderSize);
  header.U32(server_.SessionId()).U16(static_cast<uint16_t>(length_)).U8(kind_).U32(parameter_).U8(
      static_cast<uint8_t>(items_));
  // The server drops a message its send buffer has no room for; that is noted here.
  if (!server_.QueueFramedToSlot(player_, std::span<const uint8_t>(bytes_.data(), length_))) dropped_ = true;
  unflushed_ = true;
  ++sent_;
}

void SlotBatch::Flush() {
  if (!unflushed_) return;
  unflushed_ = false;
  const int slot = server_.SlotOfPlayer(player_);
  if (slot >= 0) server_.FlushSlot(slot);
}

SlotBatch::~SlotBatch() { Flush(); }

bool SlotBatch::Append(std::span<const uint8_t> item) {
  if (player_ < 0 || item.size() > kMaxItem) return false;
  if (length_ + item.size() > bytes_.size() || items_ >= kMaxItems) {
    if (items_ > 0) Send();
    Begin();
  }
  std::memcpy(bytes_.data() + length_, item.data(), item.size());
  length_ += item.size();
  ++items_;
  return true;
}

void SlotBatch::Finish() {
  if (player_ >= 0 && items_ > 0) Send();
  Flush();
  Begin();
}
