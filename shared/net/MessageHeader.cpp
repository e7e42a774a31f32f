// Message headers, reassembly of received bytes and the send buffer.
#include "net/MessageHeader.h"

#include <cassert>
#include <cstring>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"

void MessageHeader::Write(ByteWriter& out, bool fromServer) const {
  out.U32(sessionId).U16(totalLength).U8(kind);
  if (fromServer) out.U32(parameter);
}

bool MessageHeader::Read(ByteReader& in, bool fromServer) {
  sessionId = in.U32();
  totalLength = in.U16();
  kind = in.U8();
  parameter = fromServer ? in.U32() : 0;
  return in.Ok();
}

MessageAssembler::Step MessageAssembler::Advance(size_t received, bool idKnown, uint32_t expectedId) {
  assert(received <= WriteRoom());
  if (discarding_) {
    discardLeft_ -= std::min(received, discardLeft_);
    discarding_ = discardLeft_ > 0;
    return Incomplete;
  }
  count_ += received;
  if (count_ < target_) return Incomplete;
  if (target_ == headerSize_) {
    ByteReader in(buffer_.data(), headerSize_);
    header_.Read(in, headerSize_ == kServerHeaderSize);
    size_t length = header_.totalLength;
    if (length < headerSize_ || length > kMaxMessageSize) {
      Reset();
      return Broken;
    }
    if (idKnown && header_.sessionId != expectedId) {
      // Skip the payload too, so that it is not read as the next header.
      Reset();
      sawForeign_ = true;
      discardLeft_ = length - headerSize_;
      discarding_ = discardLeft_ > 0;
      return Incomplete;
    }
    target_ = length;
    if (count_ < target_) return Incomplete;
  }
  // Complete: the bytes stay in the buffer until the next receive writes over them.
  count_ = 0;
  target_ = headerSize_;
  return Complete;
}

void MessageAssembler::Reset(bool clear) {
  count_ = 0;
  target_ = headerSize_;
  discarding_ = false;
  discardLeft_ = 0;
  if (clear) {
    sawForeign_ = false;
    buffer_.fill(0);
    header_ = MessageHeader{};
  }
}

bool SendQueue::Append(const MessageHeader& header, bool fromServer, std::span<const uint8_t> payload) {
  size_t headerSize = fromServer ? kServerHeaderSize : kClientHeaderSize;
  if (payload.size() > kMaxMessageSize - headerSize || !HasRoom()) return false;
  MessageHeader framed = header;
  framed.totalLength = static_cast<uint16_t>(headerSize + payload.size());
  ByteWriter out(buffer_.data() + pending_, buffer_.size() - pending_);
  framed.Write(out, fromServer);
  out.Raw(payload);
  assert(out.Ok());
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
  std::memmove(buffer_.data(), buffer_.data() + sent, pending_ - sent);
  pending_ -= sent;
}
