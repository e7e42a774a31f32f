// The server end of the message layer: a listening port with a fixed number of connection
// slots, the join handshake that admits players, buffered sends and the 45-second limit
// for joining. Polled from the program's main loop.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/GameFilesDescription.h"
#include "net/JoinRequest.h"
#include "net/MessageHeader.h"
#include "net/Sockets.h"

// One random key per player number; the engine's server checks every join against it.
using PlayerKeyTable = std::array<uint32_t, 15>;

// A millisecond clock wrapping at 2^32; tests set their own.
using MillisecondClock = std::function<uint32_t()>;

enum SlotState : int { SlotFree = 0, SlotWelcomed = 1, SlotChallenged = 2, SlotJoined = 4 };

struct ConnectionSlot {
  std::string name;
  int32_t playerNumber = -1;
  SlotState state = SlotFree;
  uint32_t lastActivity = 0;  // arrival time of the connection
  SendQueue send{5632};
  MessageAssembler receive{kClientHeaderSize};
  Challenge challenge{};
};

// What Poll hands out; `data` stays valid until the next Poll.
struct ServerMessage {
  int player = -1;
  uint8_t kind = 0;
  std::span<const uint8_t> data;
};

// How Open sets the server up beyond the defaults of the client program's servers.
struct ServerOptions {
  size_t sendBufferSize = 5632;     // per slot; within 5632 and 8 MiB (SendBufferCapacity)
  bool nonBlockingSockets = false;  // accepted connections never block a send
  bool loopbackOnly = false;        // listen on 127.0.0.1 and ::1 only
};

class MessageServer {
 public:
  static constexpr uint32_t kJoinTimeLimitMs = 45000;
  static constexpr size_t kMaxPassword = 255;

  // Results of Poll.
  enum Event : int { Nothing = 0, Message = 1, Joined = 2, Left = 4, ReadError = 5 };

  MessageServer();
  ~MessageServer() { Close(); }
  MessageServer(const MessageServer&) = delete;
  MessageServer& operator=(const MessageServer&) = delete;

  // Listens (blocking client sockets, backlog and record count = slot count). Port 0 picks
  // a free port (see Port()). The password is cut to 255 characters; empty means none.
  bool Open(uint16_t port, int slotCount, const GameFilesDescription* description, std::string_view password,
            const ServerOptions& options = {});
  void Close();

  // One step: join time-outs, flushes, then socket events until one message completes.
  // Call it repeatedly until it returns Nothing.
  int Poll(ServerMessage& out);

  // Queue one message (parameter 0) to every joined slot and flush each.
  int SendToAll(uint8_t kind, std::span<const uint8_t> payload);
  // 0 when queued and flushed (or dropped for a full send buffer); 1 when the player has
  // no joined slot or the payload cannot fit one message.
  int SendToSlot(int player, uint8_t kind, std::span<const uint8_t> payload, uint32_t parameter = 0);
  // Queues an already framed message (header included, at most 2816 bytes) to the player's
  // joined slot and flushes it: 0 when queued (or dropped for a full send buffer), 1 when the
  // player has no joined slot or the message is malformed.
  int SendFramedToSlot(int player, std::span<const uint8_t> message);
  // Queues an already framed message like SendFramedToSlot but sends nothing while the
  // queue has room for it: the queue is flushed first only when it is too full, so a run of
  // messages goes out in few sends (the caller ends the run with FlushSlot). The bytes sent
  // and the messages dropped are those of SendFramedToSlot. False when the player has no
  // joined slot, the message is malformed or the send buffer refused it.
  bool QueueFramedToSlot(int player, std::span<const uint8_t> message);
  bool IsPlayerJoined(int player) const;
  // Sends an Error with the reason (when given) and frees the slot. A joined slot's player
  // leaves the player map and is reported by the next Poll as Left.
  void Kick(int slot, const char* reason);
  // Sends the slot's pending bytes; the unsent rest stays first in line.
  void FlushSlot(int slot);

  // The engine's server: joins must name a player number and its key from this table.
  void SetPlayerKeyTable(const PlayerKeyTable& keys) { keys_ = keys; }
  void SetSessionId(uint32_t id) { sessionId_ = id; }
  void SetClock(MillisecondClock clock) { clock_ = std::move(clock); }

  bool IsOpen() const { return tcp_.IsOpen(); }
  uint16_t Port() const { return tcp_.Port(); }
  uint32_t SessionId() const { return sessionId_; }
  int SlotCount() const { return static_cast<int>(slots_.size()); }
  const ConnectionSlot& Slot(int slot) const { return slots_.at(static_cast<size_t>(slot)); }
  // The slot admitted under a player number, or -1.
  int SlotOfPlayer(int player) const;
  std::string SlotAddress(int slot) const { return tcp_.GetClientAddress(slot); }
  const RejoinToken& Token() const { return token_; }
  TcpServer& Tcp() { return tcp_; }

 private:
  bool ValidSlot(int slot) const { return slot >= 0 && static_cast<size_t>(slot) < slots_.size(); }
  bool Queue(int slot, uint8_t kind, std::span<const uint8_t> payload, uint32_t parameter = 0);
  void FreeSlot(int slot);
  // Frees a slot whose stream ended or broke: Left (with the player in `out`) when it had
  // joined, else Nothing.
  int DropConnection(int slot, ServerMessage& out);
  void StartHandshake(int slot);
  int Authenticate(int slot, ServerMessage& out);
  int MakeRoom();
  uint32_t Now() const { return clock_(); }

  TcpServer tcp_;
  std::vector<ConnectionSlot> slots_;
  std::vector<int> playerMap_;
  std::optional<PlayerKeyTable> keys_;
  RejoinToken token_{};
  GameFilesDescription description_;
  uint32_t sessionId_ = kClientProgramSessionId;
  std::string password_;
  MillisecondClock clock_;
  std::vector<int> departed_;  // players of kicked joined slots, reported by Poll
  std::vector<TcpServer::ReceiveWindow> windows_;  // Poll's receive windows, one per slot
};
