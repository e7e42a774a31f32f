// The client end of the message layer: connects to a MessageServer, joins it (answering a
// password challenge through the program), sends buffered messages and command batches,
// and reassembles the server's messages. Polled from the program's main loop.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/GameFilesDescription.h"
#include "net/JoinRequest.h"
#include "net/MessageHeader.h"
#include "net/Sockets.h"

// The program-wide text of the last MessageClient failure, which the interface shows
// ("Could not connect to host", "Disconnected from server" or a server's Error text).
// Each client also keeps its own copy (MessageClient::ErrorText).
std::string& NetworkErrorText();

enum ClientJoinState : int { ClientIdle = 0, ClientConnected = 1, ClientChallenged = 2, ClientJoinSent = 3, ClientJoined = 4 };

// What Poll hands out; `data` stays valid until the next Poll.
struct ClientMessage {
  uint8_t kind = 0;
  std::span<const uint8_t> data;
  uint32_t parameter = 0;
};

class MessageClient {
 public:
  static constexpr size_t kMinSendBuffer = ::kMinSendBuffer;
  static constexpr size_t kMaxErrorText = 255;
  // The error texts of the layer itself: a connect that failed, a link that closed or broke
  // without the server's word.
  static constexpr const char* kConnectFailedText = "Could not connect to host";
  static constexpr const char* kDisconnectedText = "Disconnected from server";
  // A batch: the 7-byte client header, a u8 item count, then the items.
  static constexpr size_t kBatchHeaderSize = kClientHeaderSize + 1;
  static constexpr size_t kMaxBatchItems = 255;
  static constexpr size_t kMaxBatchItem = kMaxMessageSize - kBatchHeaderSize;

  // Results of Poll.
  enum Event : int { Nothing = 0, Message = 1, Closed = 4, ReadError = 5 };

  MessageClient() = default;
  ~MessageClient() { Close(); }
  MessageClient(const MessageClient&) = delete;
  MessageClient& operator=(const MessageClient&) = delete;

  // Connects (non-blocking exactly when the send buffer asked for is above 5632 bytes) and
  // keeps what the Join will carry. A failure sets "Could not connect to host".
  bool Connect(std::string_view host, uint16_t port, size_t sendBufferSize, std::string_view name,
               const GameFilesDescription* description, const RejoinToken* token, uint32_t playerNumber,
               uint32_t playerKey);
  // The same connect without waiting, for callers that poll it while their window runs:
  // a ConnectProgress (Sockets.h). ContinueConnect waits up to `waitMs` for the pending
  // connect. A failure sets "Could not connect to host".
  int BeginConnect(std::string_view host, uint16_t port, size_t sendBufferSize, std::string_view name,
                   const GameFilesDescription* description, const RejoinToken* token, uint32_t playerNumber,
                   uint32_t playerKey);
  int ContinueConnect(int waitMs);
  void Close();

  int Poll(ClientMessage& out);

  // One message with the 7-byte header, flushed at once. False when not connected, when the
  // payload cannot fit one message (nothing is sent), or before the join (the join itself
  // excepted) unless the message is held (see HoldUntilJoined).
  bool Send(uint8_t kind, std::span<const uint8_t> payload);
  // Sends the pending bytes. A `newLength` equal to the open batch's length sends that
  // batch first (and empties it; before the join it is held, or dropped without a hold);
  // the batch may not count when the buffer is too full.
  void Flush(size_t newLength = 0);

  // Before the server admits the client only the join may go: a message sent earlier would
  // carry no session identifier, and the server closes the connection on it. With a hold of
  // `capacity` messages (the engine's link sets one, so that what a player does in a game's
  // first frames is not lost) the messages and batches given before the join wait, in
  // order, and go once the server admits the client, stamped with the session identifier it
  // gave; one beyond the capacity is dropped and counted. Closing the client (a refusal, a
  // lost link, the game's end) drops what waits, unsent. Without a hold (0, the default)
  // such messages are refused. Kept across Connect and Close.
  void HoldUntilJoined(size_t capacity) { holdCapacity_ = capacity; }
  size_t HoldCapacity() const { return holdCapacity_; }
  size_t HeldCount() const { return held_.size(); }
  // The messages dropped since the last call (the hold full, or no room left in the send
  // buffer as they went), and the count set back to 0.
  size_t TakeDroppedBeforeJoin() { return std::exchange(droppedBeforeJoin_, 0); }
  // Answers a password challenge with the proof of `password`.
  void SendJoin(std::string_view password);

  // Batching of command items (kind 16 for the engine's client).
  void BeginBatch();
  void ResetBatch();
  // False (nothing added) for an item larger than an empty batch holds, when closed or
  // before the join without a hold.
  bool AppendToBatch(std::span<const uint8_t> item);
  size_t BatchLength() const { return batchLength_; }
  size_t BatchItemCount() const { return batchCount_; }

  bool IsConnected() const { return tcp_.IsConnected(); }
  ClientJoinState State() const { return state_; }
  uint32_t SessionId() const { return sessionId_; }
  const RejoinToken& Token() const { return token_; }
  const std::string& ErrorText() const { return errorText_; }
  size_t PendingBytes() const { return send_ ? send_->Pending() : 0; }
  TcpConnection& Tcp() { return tcp_; }

 private:
  void SetError(std::string_view text);
  void Prepare(size_t sendBufferSize, std::string_view name, const GameFilesDescription* description,
               const RejoinToken* token, uint32_t playerNumber, uint32_t playerKey);
  // Closes with "Disconnected from server" and returns `event`.
  int Disconnect(int event);
  void SendJoinRequest(std::optional<Sha512Hash> proof);
  int HandleLayerMessage(ClientMessage& out);
  void SendPending();
  // Admitted: the state becomes joined and what was held goes, in order.
  void Admitted();
  // Keeps a message given before the join; false (counted) when the hold is full.
  bool Hold(uint8_t kind, std::span<const uint8_t> payload);

  TcpConnection tcp_;
  ClientJoinState state_ = ClientIdle;
  std::string name_;
  RejoinToken token_{};
  uint32_t playerKey_ = 0;
  uint32_t playerNumber_ = 0;
  GameFilesDescription description_;
  uint32_t sessionId_ = 0;
  std::optional<SendQueue> send_;
  MessageAssembler receive_{kServerHeaderSize};
  uint8_t batchKind_ = KindCommandBatch;
  std::array<uint8_t, kMaxMessageSize> batch_{};
  size_t batchLength_ = 0;  // 0: no batch open
  size_t batchCount_ = 0;
  Challenge challenge_{};
  std::string errorText_;
  struct HeldMessage {
    uint8_t kind = 0;
    std::vector<uint8_t> payload;
  };
  size_t holdCapacity_ = 0;
  std::vector<HeldMessage> held_;
  size_t droppedBeforeJoin_ = 0;
};
