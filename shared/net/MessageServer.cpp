// MessageServer: slots, the join handshake (server side), polling and buffered sends.
//
// Index: Open/Close, sending (Queue, FlushSlot, SendToAll, SendToSlot), Kick and slot
// freeing, Poll, StartHandshake, Authenticate, MakeRoom.
#include "net/MessageServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <cassert>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "sys/Clock.h"
#include "sys/Random.h"

namespace {

// One Poll serves at most this many socket events, so a peer that streams without pause
// cannot hold the main loop.
constexpr int kMaxEventsPerPoll = 4096;

bool SameEntry(const GameFilesDescription::Entry& a, const GameFilesDescription::Entry& b) {
  constexpr size_t kComparedName = GameFilesDescription::kTextWidth - 1;
  return a.name.substr(0, kComparedName) == b.name.substr(0, kComparedName) && a.check == b.check;
}

}  // namespace

MessageServer::MessageServer() : clock_(sys::MonotonicMs) {}

bool MessageServer::Open(uint16_t port, int slotCount, const GameFilesDescription* description,
                         std::string_view password, const ServerOptions& options) {
  Close();
  // The kernel queues a whole flood of connections instead of dropping them for a second or
  // more; each poll takes every pending one off the queue.
  if (slotCount <= 0 || !tcp_.Listen(options.nonBlockingSockets, port, slotCount, options.loopbackOnly, SOMAXCONN))
    return false;
  tcp_.makeRoom = [](void* self) { return static_cast<MessageServer*>(self)->MakeRoom(); };
  tcp_.makeRoomContext = this;
  description_ = description ? *description : GameFilesDescription{};
  password_ = std::string(password.substr(0, kMaxPassword));
  slots_ = std::vector<ConnectionSlot>(static_cast<size_t>(slotCount));
  for (ConnectionSlot& slot : slots_) slot.send = SendQueue(options.sendBufferSize);
  playerMap_.assign(static_cast<size_t>(slotCount), -1);
  departed_.clear();
  if (!sys::RandomBytes(token_.data(), token_.size())) {
    Close();
    return false;
  }
  return true;
}

void MessageServer::Close() {
  tcp_.CloseAll();
  slots_.clear();
  playerMap_.clear();
  departed_.clear();
}

bool MessageServer::Queue(int slot, uint8_t kind, std::span<const uint8_t> payload, uint32_t parameter) {
  MessageHeader header;
  header.sessionId = sessionId_;
  header.kind = kind;
  header.parameter = parameter;
  return slots_[static_cast<size_t>(slot)].send.Append(header, true, payload);
}

void MessageServer::FlushSlot(int slot) {
  if (!ValidSlot(slot) || !tcp_.IsOpen()) return;
  SendQueue& queue = slots_[static_cast<size_t>(slot)].send;
  if (queue.Pending() == 0) return;
  if (!tcp_.Client(slot).inUse) {
    queue.Clear();
    return;
  }
  std::span<const uint8_t> bytes = queue.Bytes();
  long sent = tcp_.SendToClient(slot, bytes.data(), bytes.size());
  queue.Consume(sent > 0 ? static_cast<size_t>(sent) : 0);
}

int MessageServer::SendToAll(uint8_t kind, std::span<const uint8_t> payload) {
  for (int slot = 0; slot < SlotCount(); ++slot) {
    if (slots_[static_cast<size_t>(slot)].state != SlotJoined) continue;
    Queue(slot, kind, payload);
    FlushSlot(slot);
  }
  return 0;
}

int MessageServer::SlotOfPlayer(int player) const {
  if (player < 0 || static_cast<size_t>(player) >= playerMap_.size()) return -1;
  return playerMap_[static_cast<size_t>(player)];
}

bool MessageServer::IsPlayerJoined(int player) const {
  int slot = SlotOfPlayer(player);
  return ValidSlot(slot) && slots_[static_cast<size_t>(slot)].state == SlotJoined;
}

int MessageServer::SendToSlot(int player, uint8_t kind, std::span<const uint8_t> payload, uint32_t parameter) {
  if (!IsPlayerJoined(player) || payload.size() > kMaxMessageSize - kServerHeaderSize) return 1;
  int slot = SlotOfPlayer(player);
  Queue(slot, kind, payload, parameter);  // a full buffer drops the message silently
  FlushSlot(slot);
  return 0;
}

int MessageServer::SendFramedToSlot(int player, std::span<const uint8_t> message) {
  if (!IsPlayerJoined(player) || message.size() < kServerHeaderSize || message.size() > kMaxMessageSize) return 1;
  int slot = SlotOfPlayer(player);
  slots_[static_cast<size_t>(slot)].send.AppendFramed(message);  // a full buffer drops it
  FlushSlot(slot);
  return 0;
}

bool MessageServer::QueueFramedToSlot(int player, std::span<const uint8_t> message) {
  if (!IsPlayerJoined(player) || message.size() < kServerHeaderSize || message.size() > kMaxMessageSize) return false;
  const int slot = SlotOfPlayer(player);
  SendQueue& queue = slots_[static_cast<size_t>(slot)].send;
  if (!queue.HasRoom()) FlushSlot(slot);
  return queue.AppendFramed(message);
}

void MessageServer::FreeSlot(int slot) {
  ConnectionSlot& s = slots_[static_cast<size_t>(slot)];
  if (s.playerNumber >= 0 && SlotOfPlayer(s.playerNumber) == slot)
    playerMap_[static_cast<size_t>(s.playerNumber)] = -1;
  tcp_.CloseClient(slot);
  s.state = SlotFree;
  s.playerNumber = -1;
  s.name.clear();
  s.send.Clear();
  s.receive.Reset(true);
}

int MessageServer::DropConnection(int slot, ServerMessage& out) {
  const ConnectionSlot& s = slots_[static_cast<size_t>(slot)];
  bool joined = s.state == SlotJoined;
  int player = s.playerNumber;
  FreeSlot(slot);
  if (!joined) return Nothing;
  out.player = player;
  return Left;
}

void MessageServer::Kick(int slot, const char* reason) {
  if (!ValidSlot(slot)) return;
  ConnectionSlot& s = slots_[static_cast<size_t>(slot)];
  if (reason) {
    std::string_view text(reason);
    Queue(slot, KindError, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    FlushSlot(slot);
  }
  if (s.state == SlotJoined && s.playerNumber >= 0) departed_.push_back(s.playerNumber);
  FreeSlot(slot);
}

void MessageServer::StartHandshake(int slot) {
  ConnectionSlot& s = slots_[static_cast<size_t>(slot)];
  s.state = SlotWelcomed;
  s.playerNumber = -1;
  s.name.clear();
  s.send.Clear();
  s.receive.Reset(true);  // nothing of an earlier connection may count for this one
  ByteWriter payload;
  payload.U32(sessionId_);
  uint8_t kind = KindWelcome;
  if (!password_.empty()) {
    sys::RandomBytes(s.challenge.data(), s.challenge.size());
    payload.Raw(s.challenge);
    kind = KindPasswordChallenge;
    s.state = SlotChallenged;
  }
  Queue(slot, kind, payload.Bytes());
  FlushSlot(slot);
  s.lastActivity = Now();
}

int MessageServer::Poll(ServerMessage& out) {
  out = ServerMessage{};
  if (!tcp_.IsOpen()) return Nothing;
  auto reportDeparture = [&] {
    out.player = departed_.front();
    departed_.erase(departed_.begin());
    return Left;
  };
  if (!departed_.empty()) return reportDeparture();

  uint32_t now = Now();
  for (int slot = 0; slot < SlotCount(); ++slot) {
    const ConnectionSlot& s = slots_[static_cast<size_t>(slot)];
    if ((s.state == SlotWelcomed || s.state == SlotChallenged) &&
        static_cast<uint32_t>(now - s.lastActivity) > kJoinTimeLimitMs)
      Kick(slot, "Connection timed out");
  }
  for (int slot = 0; slot < SlotCount(); ++slot) FlushSlot(slot);

  std::vector<TcpServer::ReceiveWindow>& windows = windows_;
  windows.resize(slots_.size());
  for (int events = 0; events < kMaxEventsPerPoll; ++events) {
    // Messages already received come first: one receive may have brought many.
    int slot = -1;
    MessageAssembler::Step step = MessageAssembler::Incomplete;
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].state == SlotFree || !slots_[i].receive.MayHoldMessage()) continue;
      slot = static_cast<int>(i);
      step = slots_[i].receive.Next(true, sessionId_);
      break;
    }
    if (slot < 0) {
      for (size_t i = 0; i < slots_.size(); ++i)
        windows[i] = {slots_[i].receive.WritePointer(), 0, slots_[i].receive.WriteRoom()};
      size_t length = 0;
      switch (tcp_.Poll(windows, length, slot)) {
        case SocketNothing:
          return Nothing;
        case SocketAccepted:
          StartHandshake(slot);
          // A slot freed for the newcomer (MakeRoom) is reported gone before anything of
          // the newcomer's is.
          if (!departed_.empty()) return reportDeparture();
          continue;
        case SocketAcceptedBanned:
          // Refused at once; the connections queued behind it are still served in this poll.
          Kick(slot, "Your network address has been banned by the game host");
          continue;
        case SocketError:
          // A failed poll names no connection; nobody is kicked.
          return ReadError;
        case SocketClosed:
          if (DropConnection(slot, out) == Left) return Left;
          continue;
        case SocketData:
          break;
      }
      step = slots_[static_cast<size_t>(slot)].receive.Advance(length, true, sessionId_);
    }
    ConnectionSlot& s = slots_[static_cast<size_t>(slot)];
    if (s.state != SlotJoined && s.receive.SawForeignHeader()) {
      // Before joining a client sends only what answers our Welcome, stamped with our
      // identifier: anything else fails the handshake, and the connection goes at once.
      if (DropConnection(slot, out) == Left) return Left;
      continue;
    }
    if (step == MessageAssembler::Incomplete) continue;
    if (step == MessageAssembler::Broken) {
      // A length the layer never sends: the stream cannot be trusted any further.
      if (DropConnection(slot, out) == Left) return Left;
      continue;
    }
    int result = Authenticate(slot, out);
    if (result != Nothing) return result;
    if (!departed_.empty()) return reportDeparture();
  }
  return Nothing;
}

int MessageServer::Authenticate(int slot, ServerMessage& out) {
  ConnectionSlot& s = slots_[static_cast<size_t>(slot)];
  uint8_t kind = s.receive.Header().kind;
  std::span<const uint8_t> payload = s.receive.Payload();
  if (s.state == SlotChallenged && kind != KindJoinWithPassword) return Nothing;
  if (s.state == SlotWelcomed && kind != KindJoin) return Nothing;
  if (s.state == SlotJoined && kind != KindJoin && kind != KindJoinWithPassword) {
    out.player = s.playerNumber;
    out.kind = kind;
    out.data = payload;
    return Message;
  }

  bool withPassword = kind == KindJoinWithPassword;
  JoinRequest join;
  ByteReader in(payload);
  if (!join.Read(in, withPassword) || join.version != JoinRequest::kVersion) {
    Kick(slot, "Version mismatch");
    return Nothing;
  }
  if (!withPassword && s.state != SlotWelcomed) {
    Kick(slot, "No password given");
    return Nothing;
  }
  if (withPassword && s.state != SlotChallenged) {
    Kick(slot, "Password not required");
    return Nothing;
  }
  if (keys_ && (join.playerNumber >= static_cast<uint32_t>(SlotCount()) || join.playerNumber >= keys_->size() ||
                join.playerKey != (*keys_)[join.playerNumber])) {
    Kick(slot, "Invalid authentication");
    return Nothing;
  }
  if (withPassword && *join.proof != PasswordProof(password_, s.challenge)) {
    Kick(slot, "Incorrect password");
    return Nothing;
  }
  for (int entry : {0, 1, 5, 2, 4}) {
    if (SameEntry(join.description.entries[static_cast<size_t>(entry)], description_.entries[static_cast<size_t>(entry)]))
      continue;
    Kick(slot, entry == 2 || entry == 4
                   ? "Your game files do not match (either a different game version or someone is using a mod)."
                   : "Your map files do not match the server's.");
    return Nothing;
  }

  s.name = join.name;
  s.state = SlotJoined;
  if (!keys_) {
    s.playerNumber = slot;
    playerMap_[static_cast<size_t>(slot)] = slot;
    Queue(slot, KindJoinAccepted, {});
  } else {
    s.playerNumber = static_cast<int32_t>(join.playerNumber);
    int& mapped = playerMap_[join.playerNumber];
    if (mapped < 0) {
      Queue(slot, KindJoinAcceptedWithToken, token_);
    } else {
      // A rejoin: the player's earlier connection is closed, not reported as gone.
      if (mapped != slot) FreeSlot(mapped);
      Queue(slot, KindJoinAccepted, {});
    }
    mapped = slot;
  }
  FlushSlot(slot);
  out.player = s.playerNumber;
  out.kind = kind;
  out.data = {reinterpret_cast<const uint8_t*>(s.name.data()), s.name.size()};
  return Joined;
}

int MessageServer::MakeRoom() {
  // A connection whose peer has already gone gives way first: a player who leaves and at
  // once connects again (joining the same game anew) finds the slot the leaving freed, not
  // a full server. A joined one's leaving is reported by the next Poll.
  for (int slot = 0; slot < SlotCount(); ++slot) {
    if (slots_[static_cast<size_t>(slot)].state == SlotFree || !tcp_.PeerHasClosed(slot)) continue;
    Kick(slot, nullptr);
    return slot;
  }
  // Then the oldest connection that has not joined, so that idle connections cannot lock a
  // player out.
  uint32_t now = Now();
  int oldest = -1;
  uint32_t oldestAge = 0;
  for (int slot = 0; slot < SlotCount(); ++slot) {
    const ConnectionSlot& s = slots_[static_cast<size_t>(slot)];
    if (s.state != SlotWelcomed && s.state != SlotChallenged) continue;
    uint32_t age = now - s.lastActivity;
    if (oldest < 0 || age > oldestAge) {
      oldest = slot;
      oldestAge = age;
    }
  }
  if (oldest >= 0) Kick(oldest, nullptr);
  return oldest;
}
