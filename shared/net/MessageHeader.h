// The framing shared by both ends of the message layer: `MessageHeader`, `MessageKind`,
// the reassembly of received bytes into messages and the buffered sending.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ByteReader;
class ByteWriter;

// Kinds the layer itself uses; every other kind belongs to the program.
enum MessageKind : uint8_t {
  KindWelcome = 1,
  KindPasswordChallenge = 2,
  KindJoin = 3,
  KindJoinWithPassword = 4,
  KindJoinAccepted = 5,
  KindJoinAcceptedWithToken = 6,
  KindCommandBatch = 16,
  KindError = 255,
};

// Messages from a server carry a u32 parameter after the kind; those from a client do not.
constexpr size_t kServerHeaderSize = 11;
constexpr size_t kClientHeaderSize = 7;
constexpr size_t kMaxMessageSize = 2816;
// The session identifier that the client program's servers stamp.
constexpr uint32_t kClientProgramSessionId = 0x0000BDC3;

struct MessageHeader {
  uint32_t sessionId = 0;
  uint16_t totalLength = 0;
  uint8_t kind = 0;
  uint32_t parameter = 0;  // only from a server

  // Writes 11 bytes (fromServer) or 7.
  void Write(ByteWriter& out, bool fromServer) const;
  bool Read(ByteReader& in, bool fromServer);
};

// Reassembles one side's stream of messages. The socket receives into `Window()`; each
// received count is handed to `Advance`, which answers whether a message is complete or
// the stream is broken (a total length below the header size or above 2816).
class MessageAssembler {
 public:
  enum Step { Incomplete, Complete, Broken };

  explicit MessageAssembler(size_t headerSize) : headerSize_(headerSize), target_(headerSize) {}

  // Where the next receive may write: never empty.
  uint8_t* WritePointer() { return buffer_.data() + count_; }
  size_t WriteRoom() const { return (discarding_ ? std::min(discardLeft_, buffer_.size()) : target_) - count_; }

  // `expectedId` is checked when `idKnown`: a message of another session is dropped
  // whole, header and payload.
  Step Advance(size_t received, bool idKnown, uint32_t expectedId);

  // The complete message (valid until the next Advance or Reset).
  const MessageHeader& Header() const { return header_; }
  std::span<const uint8_t> Payload() const { return {buffer_.data() + headerSize_, header_.totalLength - headerSize_}; }

  // Ready for a new header; `clear` also wipes the buffer and forgets foreign headers (a
  // reused connection slot).
  void Reset(bool clear = false);
  size_t Received() const { return count_; }
  // True once a header of another session has arrived (its message was skipped).
  bool SawForeignHeader() const { return sawForeign_; }

 private:
  size_t headerSize_;
  size_t count_ = 0;
  size_t target_;
  bool discarding_ = false;
  size_t discardLeft_ = 0;
  bool sawForeign_ = false;
  MessageHeader header_;
  std::array<uint8_t, kMaxMessageSize> buffer_{};
};

// The buffered sending of one connection. A message is checked for room before a byte of
// it is written: it counts only while fewer than capacity - 2816 bytes are pending, so it
// never runs past the buffer's end; otherwise it is dropped.
class SendQueue {
 public:
  explicit SendQueue(size_t capacity = 5632) : buffer_(capacity) {}

  size_t Capacity() const { return buffer_.size(); }
  size_t Pending() const { return pending_; }
  bool HasRoom() const { return pending_ + kMaxMessageSize < buffer_.size(); }

  // Appends one message (header and payload). False (nothing written) when the payload
  // cannot fit a message or when the buffer has no room for a new message.
  bool Append(const MessageHeader& header, bool fromServer, std::span<const uint8_t> payload);
  // Appends an already framed message (at most 2816 bytes); false when refused.
  bool AppendFramed(std::span<const uint8_t> message);
  // The pending bytes, to send from the front.
  std::span<const uint8_t> Bytes() const { return {buffer_.data(), pending_}; }
  // Drops the first `sent` bytes and moves the rest to the front.
  void Consume(size_t sent);
  void Clear() { pending_ = 0; }

 private:
  std::vector<uint8_t> buffer_;
  size_t pending_ = 0;
};
