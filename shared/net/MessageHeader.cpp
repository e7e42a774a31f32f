// Message headers, reassembly of received bytes and the send buffer.
#include "net/MessageHeader.h"

#include <cassert>
#include <cstring>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"

// The fields go out in a fixed order: the 4-byte sessionId, the 2-byte totalLength and the 1-byte
// kind, then the 4-byte parameter only for a server header.
void MessageHeader::Write(ByteWriter& out, bool fromServer) const {
  out.U32(sessionId).U16(totalLength).U8(kind);
  if (fromServer) out.U32(parameter);
}

bool MessageHeader::Read(ByteReader& in, bool fromServer) {
  sessionId = in.U32();
  totalLength = in.U16();
  kind = in.U8();
  // A client header carries no parameter, so it is set to 0 rather than left from an earlier read.
  parameter = fromServer ? in.U32() : 0;
  return in.Ok();
}

MessageAssembler::Step MessageAssembler::Advance(size_t received, bool idKnown, uint32_t expectedId) {
  assert(received <= WriteRoom());
  // The min keeps end_ inside the buffer even when the assert is compiled out.
  end_ += std::min(received, WriteRoom());
  return Next(idKnown, expectedId);
}

MessageAssembler::Step MessageAssembler::Next(bool idKnown, uint32_t expectedId) {
  for (;;) {
    if (discardLeft_ > 0) {
      // Skipping can span receives. A foreign payload of 100 bytes with 40 received skips 40 now
      // and keeps 60 in discardLeft_.
      const size_t skipped = std::min(discardLeft_, end_ - start_);
      start_ += skipped;
      discardLeft_ -= skipped;
    }
    const size_t available = end_ - start_;
    if (discardLeft_ > 0 || available < headerSize_) break;
    ByteReader in(buffer_.data() + start_, headerSize_);
    MessageHeader header;
    // The header size chooses the form: the 11-byte size reads the server header with its
    // parameter.
    header.Read(in, headerSize_ == kServerHeaderSize);
    const size_t length = header.totalLength;
    // Reset drops every buffered byte, since no later header position can be found.
    if (length < headerSize_ || length > kMaxMessageSize) {
      Reset();
      return Broken;
    }
    if (idKnown && header.sessionId != expectedId) {
      // Skip the payload too, so that it is not read as the next header.
      sawForeign_ = true;
      start_ += headerSize_;
      discardLeft_ = length - headerSize_;
      continue;
    }
    // The header is whole but the payload is not; start_ stays on the header so it is read again.
    if (available < length) break;
    header_ = header;
    message_ = start_;
    start_ += length;
    waiting_ = false;
    return Complete;
  }
  // No whole message: what is left (less than one message) moves to the front when the
  // room behind it could not take a whole message.
  waiting_ = true;
  if (start_ == end_) {
    start_ = end_ = 0;
  } else if (buffer_.size() - end_ < kMaxMessageSize) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  return Incomplete;
}

void MessageAssembler::Reset(bool clear) {
  start_ = end_ = message_ = 0;
  discardLeft_ = 0;
  waiting_ = true;
  if (clear) {
    sawForeign_ = false;
    std::fill(buffer_.begin(), buffer_.end(), uint8_t{0});
    header_ = MessageHeader{};
  }
}

bool SendQueue::Append(const MessageHeader& header, bool fromServer, std::span<const uint8_t> payload) {
  size_t headerSize = fromServer ? kServerHeaderSize : kClientHeaderSize;
  if (payload.size() > kMaxMessageSize - headerSize || !HasRoom()) return false;
  MessageHeader framed = header;
  // At most 2816 bytes, so the length fits in 16 bits.
  framed.totalLength = static_cast<uint16_t>(headerSize + payload.size());
  ByteWriter out(buffer_.data() + pending_, buffer_.size() - pending_);
  framed.Write(out, fromServer);
  out.Raw(payload);
  assert(out.Ok());
  // HasRoom kept pending_ plus 2816 below the capacity, so the whole message fit.
  pending_ += out.Size();
  return true;
}

bool SendQueue::AppendFramed(std::span<const uint8_t> message) {
  if (message.size() > kMaxMessageSize || !HasRoom()) return false;
  ByteWriter out(buffer_.data() + pending_, buffer_.size() - pending_);
  out.Raw(message);
  pending_ += out.Size();
  return true;
}

void SendQueue::Consume(size_t sent) {
  sent = std::min(sent, pending_);
  if (sent == 0) return;
  // The unsent rest moves to offset 0, where Bytes starts.
  std::memmove(buffer_.data(), buffer_.data() + sent, pending_ - sent);
  pending_ -= sent;
}
