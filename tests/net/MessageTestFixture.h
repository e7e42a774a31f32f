// A message server on loopback with an injected clock, clients that join it, and raw peers
// that speak the wire format byte by byte.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "ServerStreamFeed.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "net/JoinRequest.h"
#include "net/MessageClient.h"
#include "net/MessageServer.h"

namespace nettest {

inline GameFilesDescription SampleDescription() {
  GameFilesDescription d;
  d.path = "scenarios/Harbour.tsc";
  const char* names[] = {"harbour.map", "coast.til", "units.cls", "harbour.olo", "ai.txt", "harbour.scn"};
  for (size_t i = 0; i < 6; ++i) {
    d.entries[i].name = names[i];
    d.entries[i].check = {static_cast<uint32_t>(i * 3 + 1), static_cast<uint32_t>(i * 3 + 2), static_cast<uint32_t>(i * 3 + 3)};
  }
  return d;
}

// A received server message as a raw peer sees it.
struct RawMessage {
  MessageHeader header;
  std::vector<uint8_t> payload;
  bool ok = false;
  std::string Text() const { return {payload.begin(), payload.end()}; }
};

// A client that writes the wire format itself.
class RawPeer {
 public:
  bool Connect(uint16_t port, const char* host = "127.0.0.1") { return TcpConnect(tcp, host, port, false); }

  // Takes in what has arrived; true with `m` once a whole server message is there.
  bool TryRead(RawMessage& m) {
    uint8_t buffer[4096];
    size_t length = 0;
    SocketEvent event = tcp.Receive(buffer, length);
    received.insert(received.end(), buffer, buffer + length);
    if (received.size() >= kServerHeaderSize) {
      ByteReader in(received);
      m.header.Read(in, true);
      size_t total = std::max<size_t>(m.header.totalLength, kServerHeaderSize);
      if (received.size() >= total) {
        m.payload.assign(received.begin() + kServerHeaderSize, received.begin() + static_cast<long>(total));
        received.erase(received.begin(), received.begin() + static_cast<long>(total));
        m.ok = true;
        return true;
      }
    }
    closed = closed || event == SocketClosed || event == SocketError;
    return false;
  }

  bool Send(std::span<const uint8_t> bytes) { return SendAll(tcp, bytes); }
  bool SendMessage(uint32_t id, uint8_t kind, std::span<const uint8_t> payload) { return Send(Frame(id, kind, payload)); }

  TcpConnection tcp;
  std::vector<uint8_t> received;
  bool closed = false;
};

inline std::vector<uint8_t> JoinPayload(const JoinRequest& join) {
  ByteWriter out;
  join.Write(out);
  return out.Take();
}

class MessageLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetworkErrorText().clear();
    server.SetClock([this] { return now; });
  }

  bool Open(int slots = 4, std::string_view password = "", const GameFilesDescription* d = nullptr) {
    description = SampleDescription();
    return server.Open(0, slots, d ? d : &description, password);
  }

  // Closes the server and opens it again with no event kept: each case of a table starts anew.
  bool Reopen(int slots, std::string_view password) {
    server.Close();
    events.clear();
    clientEvents.clear();
    return Open(slots, password);
  }

  // Polls the server once (until it has nothing), recording what it returned.
  void PollServer() {
    ServerMessage m;
    int event;
    while ((event = server.Poll(m)) != MessageServer::Nothing) {
      events.push_back({event, m.player, m.kind, std::vector<uint8_t>(m.data.begin(), m.data.end())});
      if (event == MessageServer::ReadError) break;
    }
  }

  // Polls server and client until `done` holds. Client results other than Nothing are kept.
  bool Pump(MessageClient& client, const std::function<bool()>& done) {
    return WaitFor([&] {
      PollServer();
      ClientMessage m;
      int event = client.Poll(m);
      if (event != MessageClient::Nothing)
        clientEvents.push_back({event, -1, m.kind, std::vector<uint8_t>(m.data.begin(), m.data.end())});
      return done();
    });
  }

  bool PumpServer(const std::function<bool()>& done) {
    return WaitFor([&] {
      PollServer();
      return done();
    });
  }

  bool JoinClient(MessageClient& client, std::string_view name, uint32_t player = 0, uint32_t key = 0,
                  const RejoinToken* token = nullptr) {
    if (!client.Connect("127.0.0.1", server.Port(), 0, name, &description, token, player, key)) return false;
    return Pump(client, [&] { return client.State() == ClientJoined || !client.IsConnected(); }) &&
           client.State() == ClientJoined;
  }

  // The next server message to `peer`, polling the server meanwhile.
  RawMessage Read(RawPeer& peer) {
    RawMessage m;
    WaitFor([&] {
      PollServer();
      return peer.TryRead(m) || peer.closed;
    });
    return m;
  }

  // True once the server has closed `peer` (what arrives first is dropped).
  bool SeesClose(RawPeer& peer) {
    return WaitFor([&] {
      PollServer();
      RawMessage ignored;
      peer.TryRead(ignored);
      return peer.closed;
    });
  }

  int BusySlots() const { return nettest::BusySlots(server); }

  // A raw peer that the server has greeted; the greeting is returned.
  RawMessage RawWelcome(RawPeer& peer) {
    int before = BusySlots();
    if (!peer.Connect(server.Port())) return {};
    if (!PumpServer([&] { return BusySlots() > before; })) return {};
    return Read(peer);
  }

  // A raw peer that has joined with `join`.
  bool RawJoin(RawPeer& peer, const JoinRequest& join) {
    RawMessage welcome = RawWelcome(peer);
    if (!welcome.ok) return false;
    ByteReader in(welcome.payload);
    sessionId = in.U32();
    if (!peer.SendMessage(sessionId, KindJoin, JoinPayload(join))) return false;
    size_t joinedBefore = static_cast<size_t>(CountEvents(MessageServer::Joined));
    if (!PumpServer([&] { return static_cast<size_t>(CountEvents(MessageServer::Joined)) > joinedBefore; })) return false;
    RawMessage accepted = Read(peer);
    return accepted.ok && (accepted.header.kind == KindJoinAccepted || accepted.header.kind == KindJoinAcceptedWithToken);
  }

  JoinRequest GoodJoin(uint32_t player = 0, uint32_t key = 0) const {
    JoinRequest join;
    join.playerNumber = player;
    join.playerKey = key;
    join.name = "Raw";
    join.description = description;
    return join;
  }

  int CountEvents(int event) const {
    int n = 0;
    for (const auto& e : events) n += e.event == event;
    return n;
  }

  struct Recorded {
    int event;
    int player;
    uint8_t kind;
    std::vector<uint8_t> data;
  };

  uint32_t now = 1000;
  uint32_t sessionId = 0;
  MessageServer server;
  GameFilesDescription description;
  std::vector<Recorded> events;
  std::vector<Recorded> clientEvents;
};

}  // namespace nettest
