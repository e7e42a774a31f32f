// MessageClient: connecting, the join handshake (client side), sending, batching and
// reassembly of the server's messages.
#include "net/MessageClient.h"

#include <algorithm>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"

namespace {
// One Poll serves at most this many receives so that a streaming server cannot hold the
// main loop.
constexpr int kMaxReceivesPerPoll = 4096;
}  // namespace

// A function-local static is one text for the whole program, made on first use, and every client's
// SetError writes into it.
std::string& NetworkErrorText() {
  static std::string text;
  return text;
}

void MessageClient::SetError(std::string_view text) {
  errorText_ = std::string(text.substr(0, kMaxErrorText));
  NetworkErrorText() = errorText_;
}

bool MessageClient::Connect(std::string_view host, uint16_t port, size_t sendBufferSize, std::string_view name,
                            const GameFilesDescription* description, const RejoinToken* token,
                            uint32_t playerNumber, uint32_t playerKey) {
  // Drops any earlier link, send queue, open batch and held messages; the hold capacity survives.
  Close();
  if (!TcpConnect(tcp_, host, port, sendBufferSize > kMinSendBuffer)) {
    SetError(kConnectFailedText);
    return false;
  }
  Prepare(sendBufferSize, name, description, token, playerNumber, playerKey);
  return true;
}

// Starts a connection's state: a fresh send queue of the requested size, the join data, session 0
// and an emptied assembler. A null token keeps token_, so a rejoin can reuse the token the last
// server gave.
void MessageClient::Prepare(size_t sendBufferSize, std::string_view name, const GameFilesDescription* description,
                            const RejoinToken* token, uint32_t playerNumber, uint32_t playerKey) {
  send_.emplace(sendBufferSize);
  name_ = std::string(name.substr(0, JoinRequest::kNameWidth - 1));
  description_ = description ? *description : GameFilesDescription{};
  if (token) token_ = *token;
  playerNumber_ = playerNumber;
  playerKey_ = playerKey;
  state_ = ClientConnected;
  sessionId_ = 0;
  receive_.Reset(true);
  batchLength_ = 0;
  batchCount_ = 0;
}

int MessageClient::BeginConnect(std::string_view host, uint16_t port, size_t sendBufferSize, std::string_view name,
                                const GameFilesDescription* description, const RejoinToken* token,
                                uint32_t playerNumber, uint32_t playerKey) {
  Close();
  const int result = TcpConnectStart(tcp_, host, port, sendBufferSize > kMinSendBuffer);
  if (result == ConnectFailed) {
    SetError(kConnectFailedText);
    return result;
  }
  // Kept now; the state says connected only once the connect finished.
  Prepare(sendBufferSize, name, description, token, playerNumber, playerKey);
  // A pending connect stays Idle until ContinueConnect sees it done; an immediate success keeps
  // the Connected state that Prepare set.
  if (result == ConnectPending) state_ = ClientIdle;
  return result;
}

int MessageClient::ContinueConnect(int waitMs) {
  const int result = TcpConnectPoll(tcp_, waitMs);
  // Checking send_ keeps a client closed in the meantime (Close resets send_) from being marked
  // connected.
  if (result == ConnectDone && state_ == ClientIdle && send_) state_ = ClientConnected;
  if (result == ConnectFailed) {
    Close();
    SetError(kConnectFailedText);
  }
  return result;
}

void MessageClient::Close() {
  tcp_.Close();
  state_ = ClientIdle;
  send_.reset();
  batchLength_ = 0;
  batchCount_ = 0;
  held_.clear();
}

int MessageClient::Disconnect(int event) {
  Close();
  SetError(kDisconnectedText);
  return event;
}

// Gives the socket as much of the queue as it takes; a send result of zero or less consumes
// nothing, so the rest waits for the next Send, Flush or Poll.
void MessageClient::SendPending() {
  if (!send_ || !tcp_.IsConnected() || send_->Pending() == 0) return;
  std::span<const uint8_t> bytes = send_->Bytes();
  long sent = tcp_.Send(bytes.data(), bytes.size());
  send_->Consume(sent > 0 ? static_cast<size_t>(sent) : 0);
}

bool MessageClient::Send(uint8_t kind, std::span<const uint8_t> payload) {
  if (!tcp_.IsConnected() || !send_) return false;
  if (payload.size() > kMaxMessageSize - kClientHeaderSize) return false;
  // Until the server admits the client only the join itself may go: a message sent before
  // the greeting carries no session identifier, and the server closes the connection on it.
  if (state_ != ClientJoined && kind != KindJoin && kind != KindJoinWithPassword) return Hold(kind, payload);
  MessageHeader header;
  header.sessionId = sessionId_;
  header.kind = kind;
  send_->Append(header, false, payload);  // a full buffer drops the message silently
  SendPending();
  return true;
}

void MessageClient::Flush(size_t newLength) {
  if (!tcp_.IsConnected() || !send_) return;
  // The batch goes only when newLength equals batchLength_ and it holds at least one item; any
  // other value only pushes pending bytes.
  if (newLength > 0 && newLength == batchLength_ && batchCount_ > 0 && state_ != ClientJoined) {
    // Before the join the batch waits as a message of its own: its count, then its items.
    batch_[kClientHeaderSize] = static_cast<uint8_t>(batchCount_);
    // The held payload starts at the count byte, so Admitted later puts it behind a new header
    // that carries the session identifier.
    Hold(batchKind_, {batch_.data() + kClientHeaderSize, batchLength_ - kClientHeaderSize});
    ResetBatch();
  } else if (newLength > 0 && newLength == batchLength_ && batchCount_ > 0) {
    // Writes the header and the count into the bytes kept free at the start of batch_, so the
    // batch goes as one framed message.
    ByteWriter patch(batch_.data(), kBatchHeaderSize);
    MessageHeader header;
    header.sessionId = sessionId_;
    header.totalLength = static_cast<uint16_t>(batchLength_);
    header.kind = batchKind_;
    header.Write(patch, false);
    patch.U8(static_cast<uint8_t>(batchCount_));
    send_->AppendFramed({batch_.data(), batchLength_});
    ResetBatch();
  }
  SendPending();
}

void MessageClient::BeginBatch() {
  batchKind_ = KindCommandBatch;
  ResetBatch();
}

void MessageClient::ResetBatch() {
  if (!tcp_.IsConnected()) return;
  batchLength_ = kBatchHeaderSize;
  batchCount_ = 0;
}

bool MessageClient::AppendToBatch(std::span<const uint8_t> item) {
  if (!tcp_.IsConnected() || item.size() > kMaxBatchItem) return false;
  // Before the join a batch can only be held, so without a hold nothing is accepted.
  if (state_ != ClientJoined && holdCapacity_ == 0) return false;
  // A length of 0 means no batch is open; ResetBatch first reserves the header and count bytes.
  if (batchLength_ == 0) ResetBatch();
  // A full batch, by bytes or at 255 items, goes before the new item: with 255 items in it, the
  // 256th starts a new batch.
  if (batchLength_ + item.size() > kMaxMessageSize || batchCount_ >= kMaxBatchItems) {
    if (batchCount_ > 0)
      Flush(batchLength_);
    else
      ResetBatch();
    if (!tcp_.IsConnected()) return false;
  }
  std::copy(item.begin(), item.end(), batch_.begin() + static_cast<std::ptrdiff_t>(batchLength_));
  batchLength_ += item.size();
  ++batchCount_;
  return true;
}

bool MessageClient::Hold(uint8_t kind, std::span<const uint8_t> payload) {
  if (holdCapacity_ == 0) return false;
  // The capacity counts messages, not bytes; a held batch counts as one.
  if (held_.size() >= holdCapacity_) {
    ++droppedBeforeJoin_;
    return false;
  }
  held_.push_back(HeldMessage{kind, std::vector<uint8_t>(payload.begin(), payload.end())});
  return true;
}

// held_ is swapped out before the loop. Each message then gets the session identifier just given;
// one that finds the link closed or no room in the queue is counted as dropped, and the rest still
// go in order.
void MessageClient::Admitted() {
  state_ = ClientJoined;
  std::vector<HeldMessage> held;
  held.swap(held_);
  for (const HeldMessage& message : held) {
    MessageHeader header;
    header.sessionId = sessionId_;
    header.kind = message.kind;
    if (!send_ || !tcp_.IsConnected() || !send_->Append(header, false, message.payload)) {
      ++droppedBeforeJoin_;
      continue;
    }
    SendPending();
  }
}

// Send lets the two join kinds through in any state. The state becomes JoinSent even when Send
// refused the message.
void MessageClient::SendJoinRequest(std::optional<Sha512Hash> proof) {
  JoinRequest join;
  join.playerNumber = playerNumber_;
  join.playerKey = playerKey_;
  join.name = name_;
  join.proof = proof;
  join.description = description_;
  join.token = token_;
  ByteWriter payload;
  join.Write(payload);
  Send(proof ? KindJoinWithPassword : KindJoin, payload.Bytes());
  state_ = ClientJoinSent;
}

void MessageClient::SendJoin(std::string_view password) {
  if (!tcp_.IsConnected()) return;
  SendJoinRequest(PasswordProof(password, challenge_));
}

int MessageClient::Poll(ClientMessage& out) {
  // Cleared first, so every result except Message leaves kind 0 and empty data.
  out = ClientMessage{};
  if (!tcp_.IsConnected()) return Closed;
  SendPending();
  for (int receives = 0; receives < kMaxReceivesPerPoll; ++receives) {
    // Messages already received come first: one receive may have brought many.
    MessageAssembler::Step step = MessageAssembler::Incomplete;
    // The session check is asked for only once a Welcome or challenge has set a non-zero
    // sessionId_.
    if (receive_.MayHoldMessage()) step = receive_.Next(sessionId_ != 0, sessionId_);
    if (step == MessageAssembler::Incomplete) {
      size_t length = 0;
      SocketEvent event = tcp_.Receive({receive_.WritePointer(), receive_.WriteRoom()}, length);
      if (event == SocketNothing) return Nothing;
      if (event == SocketClosed) return Disconnect(Closed);
      if (event == SocketError) return Disconnect(ReadError);
      step = receive_.Advance(length, sessionId_ != 0, sessionId_);
    }
    // A receive that completed no message uses up one of the 4096 rounds.
    if (step == MessageAssembler::Incomplete) continue;
    if (step == MessageAssembler::Broken) {
      // A length the layer never sends: the stream cannot be trusted any further.
      return Disconnect(Closed);
    }
    // A Welcome and the accept kinds are consumed here, and the loop goes on; any other kind ends
    // the Poll.
    int result = HandleLayerMessage(out);
    if (result != Nothing) return result;
  }
  return Nothing;
}

int MessageClient::HandleLayerMessage(ClientMessage& out) {
  const MessageHeader& header = receive_.Header();
  std::span<const uint8_t> payload = receive_.Payload();
  ByteReader in(payload);
  switch (header.kind) {
    case KindWelcome:
      // A Welcome too short for its 4-byte session identifier closes without setting the
      // disconnect text.
      if (payload.size() < 4) {
        Close();
        return Closed;
      }
      sessionId_ = in.U32();
      SendJoinRequest(std::nullopt);
      return Nothing;
    case KindPasswordChallenge: {
      if (payload.size() < 4) {
        Close();
        return Closed;
      }
      sessionId_ = in.U32();
      // Zero-filled, so a short challenge leaves zeros in the unused tail; bytes beyond 64 are
      // ignored.
      challenge_.fill(0);
      std::span<const uint8_t> given = in.Take(std::min(in.Remaining(), challenge_.size()));
      std::copy(given.begin(), given.end(), challenge_.begin());
      state_ = ClientChallenged;
      // Break rather than return: the challenge also reaches the caller as a Message, and the
      // caller must answer it with SendJoin.
      break;
    }
    case KindJoinAccepted:
      Admitted();
      return Nothing;
    case KindJoinAcceptedWithToken: {
      // The same zero-fill, for the 112-byte rejoin token.
      token_.fill(0);
      std::span<const uint8_t> given = in.Take(std::min(in.Remaining(), token_.size()));
      std::copy(given.begin(), given.end(), token_.begin());
      Admitted();
      return Nothing;
    }
    case KindError: {
      std::string text(reinterpret_cast<const char*>(payload.data()), payload.size());
      // The server's text ends at its first NUL, or at the payload's end when there is none.
      SetError(text.substr(0, text.find('\0')));
      Close();
      return Closed;
    }
    default:
      break;
  }
  out.kind = header.kind;
  out.data = payload;
  out.parameter = header.parameter;
  return Message;
}
