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
// The error an engine sends its joined players when the hosting client leaves: their clients
// tell the game's end from a link that broke (which they may join again).
inline constexpr char kHostLeftText[] = "The host has left: the game is over. Press Menu to return.";
// What a joiner's client reads when its link to the host's engine closed without that word
// and nothing listens on the engine's port any more: the engine was killed or crashed, so
// joining it again cannot work. It ends the game as the host's leaving does.
inline constexpr char kHostGameStoppedText[] =
    "The host's game has stopped: its engine is gone. Press Menu to return.";

struct MessageHeader {
  uint32_t sessionId = 0;
  uint16_t totalLength = 0;
  uint8_t kind = 0;
  uint32_t parameter = 0;  // only from a server

  // Writes 11 bytes (fromServer) or 7.
  void Write(ByteWriter& out, bool fromServer) const;
  bool Read(ByteReader& in, bool fromServer);
};

// Reassembles one side's stream of messages. One buffer per connection takes as many bytes
// as one receive brings, so a burst of messages costs one receive: the socket receives into
// `WritePointer()`/`WriteRoom()`, each received count is handed to `Advance`, and `Next`
// hands out the further whole messages already received. Each answers whether a message is
// complete or the stream is broken (a total length below the header size or above 2816).
class MessageAssembler {
 public:
  enum Step { Incomplete, Complete, Broken };
  // Room for many messages; at least two whole ones, so a receive always has room.
  static constexpr size_t kBufferSize = 65536;

  explicit MessageAssembler(size_t headerSize) : headerSize_(headerSize), buffer_(kBufferSize) {}

  // Where the next receive may write: never empty.
  uint8_t* WritePointer() { return buffer_.data() + end_; }
  size_t WriteRoom() const { return buffer_.size() - end_; }

  // Takes `received` more bytes at WritePointer(), then answers as Next.
  Step Advance(size_t received, bool idKnown, uint32_t expectedId);
  // The next whole message among the bytes received: Complete, Broken, or Incomplete when
  // they hold no whole message (the next receive is then needed). `expectedId` is checked
  // when `idKnown`: a message of another session is dropped whole, header and payload.
  Step Next(bool idKnown, uint32_t expectedId);
  // True while Next may find a message without a receive (it has not answered Incomplete
  // since the last bytes arrived).
  bool MayHoldMessage() const { return !waiting_; }

  // The complete message (valid until the next Advance, Next or Reset).
  const MessageHeader& Header() const { return header_; }
  std::span<const uint8_t> Payload() const {
    return {buffer_.data() + message_ + headerSize_, header_.totalLength - headerSize_};
  }

  // Forgets the bytes received; `clear` also wipes the buffer and forgets foreign headers
  // (a reused connection slot).
  void Reset(bool clear = false);
  // Bytes received and not yet handed out.
  size_t Received() const { return end_ - start_; }
  // True once a header of another session has arrived (its message was skipped).
  bool SawForeignHeader() const { return sawForeign_; }

 private:
  size_t headerSize_;
  size_t start_ = 0;    // first byte not yet handed out
  size_t end_ = 0;      // end of the received bytes
  size_t message_ = 0;  // where the complete message starts
  size_t discardLeft_ = 0;  // payload bytes of a foreign message still to skip
  bool waiting_ = true;
  bool sawForeign_ = false;
  MessageHeader header_;
  std::vector<uint8_t> buffer_;
};

// The send buffer of a connection holds at least 5632 bytes and at most 8 MiB, whatever
// SendBufferSize asks: the whole world of the largest game fits about twice, and a peer
// that reads nothing holds no more than that of the program's memory per connection (more
// is not sent anyway: what finds no room is dropped, and a full update goes again).
constexpr size_t kMinSendBuffer = 5632;
constexpr size_t kMaxSendBuffer = size_t{8} << 20;
// The buffer a connection gets for `asked` bytes (SendBufferSize; 0 or less means none asked).
constexpr size_t SendBufferCapacity(long long asked) {
  if (asked <= static_cast<long long>(kMinSendBuffer)) return kMinSendBuffer;
  if (static_cast<unsigned long long>(asked) >= kMaxSendBuffer) return kMaxSendBuffer;
  return static_cast<size_t>(asked);
}

// The buffered sending of one connection. A message is checked for room before a byte of
// it is written: it counts only while fewer than capacity - 2816 bytes are pending, so it
// never runs past the buffer's end; otherwise it is dropped. The capacity is kept within
// SendBufferCapacity's bounds.
class SendQueue {
 public:
  explicit SendQueue(size_t capacity = kMinSendBuffer)
      : buffer_(std::clamp(capacity, kMinSendBuffer, kMaxSendBuffer)) {}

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
