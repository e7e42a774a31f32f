// The join handshake on loopback: admission with and without a password or a key table,
// every refusal text, the join time limit on an injected clock, bans and making room.
#include <gtest/gtest.h>

#include "MessageTestFixture.h"

using namespace nettest;

namespace {

using JoinTest = MessageLayerTest;

// Baseline admission with no password and no key table. The first client joins into player 0, its
// name travels as the Joined event's data, and messages then flow both ways.
TEST_F(JoinTest, NoPasswordJoinsAndExchangesMessages) {
  ASSERT_TRUE(Open());
  MessageClient client;
  ASSERT_TRUE(JoinClient(client, "Alice"));
  ASSERT_EQ(CountEvents(MessageServer::Joined), 1);
  EXPECT_EQ(events.back().player, 0);
  EXPECT_EQ(std::string(events.back().data.begin(), events.back().data.end()), "Alice");
  EXPECT_EQ(server.Slot(0).name, "Alice");
  // Without SetSessionId, the client ends up with kClientProgramSessionId, the same identifier the
  // raw peers below stamp on their handshake messages.
  EXPECT_EQ(client.SessionId(), kClientProgramSessionId);
  EXPECT_TRUE(server.IsPlayerJoined(0));
  EXPECT_EQ(server.SlotAddress(0), "127.0.0.1");

  std::vector<uint8_t> chat = Text("hello all");
  ASSERT_TRUE(client.Send(33, chat));
  ASSERT_TRUE(Pump(client, [&] { return CountEvents(MessageServer::Message) == 1; }));
  EXPECT_EQ(events.back().kind, 33);
  EXPECT_EQ(events.back().data, chat);

  // SendToSlot returns 0 when it sends and 1 when the slot has no player. With one client, both 1
  // and -1 are refused.
  EXPECT_EQ(server.SendToSlot(0, 50, chat, 77), 0);
  EXPECT_EQ(server.SendToSlot(1, 50, chat), 1) << "no slot for player 1";
  EXPECT_EQ(server.SendToSlot(-1, 50, chat), 1);
  ASSERT_TRUE(Pump(client, [&] { return !clientEvents.empty(); }));
  EXPECT_EQ(clientEvents.back().event, MessageClient::Message);
  EXPECT_EQ(clientEvents.back().kind, 50);
  EXPECT_EQ(clientEvents.back().data, chat);

  // An empty payload sent to everyone still arrives as a message of kind 51, with no data.
  server.SendToAll(51, {});
  ASSERT_TRUE(Pump(client, [&] { return clientEvents.size() == 2; }));
  EXPECT_EQ(clientEvents.back().kind, 51);
  EXPECT_TRUE(clientEvents.back().data.empty());

  // A close on the client side reaches the server as Left for the same player number, and after it
  // the player is no longer joined.
  client.Close();
  ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Left) == 1; }));
  EXPECT_EQ(events.back().player, 0);
  EXPECT_FALSE(server.IsPlayerJoined(0));
}

// An identifier set on the server before Open reaches the client through the handshake, in place
// of the default one.
TEST_F(JoinTest, EngineSessionIdentifierIsLearnt) {
  server.SetSessionId(0x7E1D0001);
  ASSERT_TRUE(Open());
  MessageClient client;
  ASSERT_TRUE(JoinClient(client, "Bob"));
  EXPECT_EQ(client.SessionId(), 0x7E1D0001u);
}

// With a password, admission waits. The client surfaces a KindPasswordChallenge message and stays
// in ClientChallenged until the program calls SendJoin.
TEST_F(JoinTest, RightPasswordJoinsThroughTheProgram) {
  ASSERT_TRUE(Open(4, "tide"));
  MessageClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "Carol", &description, nullptr, 0, 0));
  ASSERT_TRUE(Pump(client, [&] { return !clientEvents.empty(); }));
  EXPECT_EQ(clientEvents.back().kind, KindPasswordChallenge) << "the program is asked for the password";
  EXPECT_EQ(client.State(), ClientChallenged);
  client.SendJoin("tide");
  ASSERT_TRUE(Pump(client, [&] { return client.State() == ClientJoined; }));
  EXPECT_EQ(CountEvents(MessageServer::Joined), 1);
}

// A program that sends before the join (a key pressed in a game's first frames) is refused
// at the client, whether the greeting has not come yet or the password is still asked for:
// before the greeting the message would carry no session identifier and the server would
// close the connection on it. The join goes on, and messages flow once joined.
TEST_F(JoinTest, MessagesBeforeTheJoinAreRefusedAndTheJoinGoesOn) {
  for (const char* password : {"", "tide"}) {
    SCOPED_TRACE(std::string("password \"") + password + "\"");
    ASSERT_TRUE(Reopen(4, password));
    MessageClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "Early", &description, nullptr, 0, 0));
    // Every way of sending is tried: a single message, and a batch that is appended to and
    // flushed. None may queue any bytes, which PendingBytes shows.
    const auto sendsNothing = [&] {
      EXPECT_FALSE(client.Send(38, {}));
      client.BeginBatch();
      EXPECT_FALSE(client.AppendToBatch(Text("move")));
      client.Flush(client.BatchLength());
      EXPECT_EQ(client.PendingBytes(), 0u);
    };
    sendsNothing();  // not greeted yet
    // With the empty password there is no challenge step. With "tide", the refusal is checked
    // again in the challenged state.
    if (*password) {
      ASSERT_TRUE(Pump(client, [&] { return client.State() == ClientChallenged; }));
      sendsNothing();  // greeted, the password not yet given
      client.SendJoin(password);
    }
    // Also stopping on a lost connection lets the ASSERT_EQ below report a refused join, instead
    // of Pump running on.
    ASSERT_TRUE(Pump(client, [&] { return client.State() == ClientJoined || !client.IsConnected(); }));
    ASSERT_EQ(client.State(), ClientJoined);
    // Zero here shows that the refused early sends never reached the server, even once the join
    // was done.
    EXPECT_EQ(CountEvents(MessageServer::Message), 0);
    ASSERT_TRUE(client.Send(33, Text("late")));
    ASSERT_TRUE(Pump(client, [&] { return CountEvents(MessageServer::Message) == 1; }));
    EXPECT_EQ(events.back().data, Text("late"));
    EXPECT_TRUE(client.IsConnected());
  }
}

// With a hold (the engine's link has one) what the program sends before the join waits: the
// messages and batches go once the server admits the client, in the order given, stamped
// with the identifier the server gave (the server drops any other), each batch as it was
// made; after them comes what is sent later. One beyond the hold is dropped and counted.
// Greeted or not, challenged for a password or not, it is the same.
TEST_F(JoinTest, HeldMessagesGoInOrderOnceAdmitted) {
  // Player 1 is keyed and the server uses a session identifier of its own, so held messages only
  // count if they carry 0x7E1D0001 once admitted.
  PlayerKeyTable keys{};
  keys[1] = 0x51DE;
  server.SetPlayerKeyTable(keys);
  server.SetSessionId(0x7E1D0001);
  for (const char* password : {"", "tide"}) {
    SCOPED_TRACE(std::string("password \"") + password + "\"");
    ASSERT_TRUE(Reopen(4, password));
    MessageClient client;
    // A hold of 3 is filled by the single send, the batch and "early", which is why the kind 37
    // send is refused.
    client.HoldUntilJoined(3);
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "Early", &description, nullptr, 1, keys[1]));
    EXPECT_TRUE(client.Send(38, {}));
    // With a password, the batch is built after the challenge arrives, so the hold mixes entries
    // from before and after the greeting.
    if (*password) {
      ASSERT_TRUE(Pump(client, [&] { return client.State() == ClientChallenged; }));
    }
    client.BeginBatch();
    ASSERT_TRUE(client.AppendToBatch(Text("move")));
    ASSERT_TRUE(client.AppendToBatch(Text("stop")));
    client.Flush(client.BatchLength());
    EXPECT_TRUE(client.Send(33, Text("early")));
    EXPECT_FALSE(client.Send(37, {})) << "the hold is full";
    EXPECT_EQ(client.HeldCount(), 3u);
    // Taking the count clears it: 1 the first time, 0 right after.
    EXPECT_EQ(client.TakeDroppedBeforeJoin(), 1u);
    EXPECT_EQ(client.TakeDroppedBeforeJoin(), 0u);
    if (*password) client.SendJoin(password);
    ASSERT_TRUE(Pump(client, [&] { return client.State() == ClientJoined || !client.IsConnected(); }));
    ASSERT_EQ(client.State(), ClientJoined);
    ASSERT_TRUE(client.Send(33, Text("late")));
    ASSERT_TRUE(Pump(client, [&] { return CountEvents(MessageServer::Message) == 4; }));
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> received;
    for (const auto& e : events)
      if (e.event == MessageServer::Message) received.emplace_back(e.kind, e.data);
    // The batch arrives as one message of kind 16. Its payload is a leading byte 2 for the two
    // items, then "move" and "stop", 9 bytes in all.
    std::vector<uint8_t> batch{2};
    for (const char* item : {"move", "stop"}) batch.insert(batch.end(), item, item + 4);
    // The held send, the batch, the held "early", then "late" sent after the join: four messages,
    // which is the count Pump waited for.
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected{
        {38, {}}, {16, batch}, {33, Text("early")}, {33, Text("late")}};
    EXPECT_EQ(received, expected);
    EXPECT_EQ(client.HeldCount(), 0u);
    EXPECT_EQ(client.TakeDroppedBeforeJoin(), 0u);
    EXPECT_TRUE(client.IsConnected());
  }
}

// What waits is dropped, never sent, when the join fails (the server refuses it) or the
// program closes the link first (the game ends before the engine admitted it): a later
// join on the same client sends only what is given after.
TEST_F(JoinTest, HeldMessagesAreDroppedWhenTheLinkEndsBeforeTheJoin) {
  // Only player 0 has a key, 0xCAFE. The first connection offers 0xBAD and is refused.
  PlayerKeyTable keys{};
  keys[0] = 0xCAFE;
  server.SetPlayerKeyTable(keys);
  ASSERT_TRUE(Open(4));
  MessageClient client;
  client.HoldUntilJoined(8);
  ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "Wrong", &description, nullptr, 0, 0xBAD));
  ASSERT_TRUE(client.Send(38, {}));
  // The refusal ends the link and empties the hold, so the held kind 38 message is never sent.
  ASSERT_TRUE(Pump(client, [&] { return !client.IsConnected(); }));
  EXPECT_EQ(client.ErrorText(), "Invalid authentication");
  EXPECT_EQ(client.HeldCount(), 0u);

  // The same client object connects again. Closing it before the join empties the hold once more.
  ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "Gone", &description, nullptr, 0, keys[0]));
  ASSERT_TRUE(client.Send(33, Text("never")));
  client.Close();
  EXPECT_EQ(client.HeldCount(), 0u);

  ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "Right", &description, nullptr, 0, keys[0]));
  // The capacity given to HoldUntilJoined survives the closes and reconnects.
  EXPECT_EQ(client.HoldCapacity(), 8u);
  ASSERT_TRUE(client.Send(33, Text("now")));
  ASSERT_TRUE(Pump(client, [&] { return CountEvents(MessageServer::Message) >= 1; }));
  // One more server poll after the first message gives any message left from the earlier links a
  // chance to arrive, so a count of exactly 1 means none did.
  PollServer();
  ASSERT_EQ(CountEvents(MessageServer::Message), 1);
  EXPECT_EQ(events.back().data, Text("now"));
  EXPECT_EQ(client.TakeDroppedBeforeJoin(), 0u);
}

// "time" is not "tide". The refusal text reaches both the client and the global NetworkErrorText,
// and the server frees the slot.
TEST_F(JoinTest, WrongPasswordIsRefused) {
  ASSERT_TRUE(Open(4, "tide"));
  MessageClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "Carol", &description, nullptr, 0, 0));
  ASSERT_TRUE(Pump(client, [&] { return !clientEvents.empty(); }));
  client.SendJoin("time");
  ASSERT_TRUE(Pump(client, [&] { return !client.IsConnected(); }));
  EXPECT_EQ(client.ErrorText(), "Incorrect password");
  EXPECT_EQ(NetworkErrorText(), "Incorrect password");
  EXPECT_EQ(clientEvents.back().event, MessageClient::Closed);
  EXPECT_EQ(BusySlots(), 0);
}

// The protocol is driven by hand with a raw peer. The 68-byte challenge payload is 4 leading
// bytes, then 64 bytes copied into c.
TEST_F(JoinTest, EmptyPasswordStillNeedsTheProofOfTheChallenge) {
  ASSERT_TRUE(Open(4, "x"));
  RawPeer peer;
  RawMessage challenge = RawWelcome(peer);
  ASSERT_TRUE(challenge.ok);
  ASSERT_EQ(challenge.header.kind, KindPasswordChallenge);
  ASSERT_EQ(challenge.payload.size(), 68u);
  Challenge c;
  std::copy(challenge.payload.begin() + 4, challenge.payload.end(), c.begin());
  // The digest of the challenge alone is the empty password's proof, not the host's.
  JoinRequest join = GoodJoin();
  join.proof = PasswordProof("", c);
  ASSERT_TRUE(peer.SendMessage(kClientProgramSessionId, KindJoinWithPassword, JoinPayload(join)));
  RawMessage error;
  // Waiting until the slot is freed makes sure the server has handled the join before the error is
  // read.
  ASSERT_TRUE(PumpServer([&] { return BusySlots() == 0; }));
  error = Read(peer);
  EXPECT_EQ(error.header.kind, KindError);
  EXPECT_EQ(error.Text(), "Incorrect password");
  join.proof = PasswordProof("x", c);
  // The proof for "x" differs from the empty password's proof, so the refused proof above was not
  // the host's.
  EXPECT_NE(*join.proof, PasswordProof("", c));
}

// One refusal case: the name used for the generated test name, an edit applied to a good join, and
// the error text expected.
struct RefusalCase {
  const char* name;
  std::function<void(JoinRequest&)> change;
  const char* reason;  // nullptr: accepted
};

class JoinRefusals : public MessageLayerTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each case edits GoodJoin's request and sends it raw. It then checks either admission, with
// KindJoinAccepted, or the error text followed by the server closing the connection.
TEST_P(JoinRefusals, ReasonReachesTheClient) {
  ASSERT_TRUE(Open());
  RawPeer peer;
  ASSERT_TRUE(RawWelcome(peer).ok);
  JoinRequest join = GoodJoin();
  GetParam().change(join);
  ASSERT_TRUE(peer.SendMessage(kClientProgramSessionId, KindJoin, JoinPayload(join)));
  if (!GetParam().reason) {
    ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Joined) == 1; }));
    EXPECT_EQ(Read(peer).header.kind, KindJoinAccepted);
    return;
  }
  RawMessage error = Read(peer);
  // Polling after the read lets the server report any Joined event; the count must stay at zero.
  PollServer();
  EXPECT_EQ(error.header.kind, KindError);
  EXPECT_EQ(error.Text(), GetParam().reason);
  EXPECT_TRUE(SeesClose(peer));
  EXPECT_EQ(CountEvents(MessageServer::Joined), 0);
}

const char kMapMismatch[] = "Your map files do not match the server's.";
const char kGameMismatch[] = "Your game files do not match (either a different game version or someone is using a mod).";

// These cases address description entries by index. Changes to entries 0, 1 and 5 give the map
// text, changes to entries 2 and 4 give the game files text, and changes to entry 3 or to the path
// are ignored. When a map entry and a game entry both differ, the map text wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRefusals,
    ::testing::Values(
        RefusalCase{"Accepted", [](JoinRequest&) {}, nullptr},
        RefusalCase{"VersionTwo", [](JoinRequest& j) { j.version = 2; }, "Version mismatch"},
        RefusalCase{"MapName", [](JoinRequest& j) { j.description.entries[0].name = "other.map"; }, kMapMismatch},
        RefusalCase{"TileSetCheck", [](JoinRequest& j) { j.description.entries[1].check[2] ^= 1; }, kMapMismatch},
        RefusalCase{"SettingsCheck", [](JoinRequest& j) { j.description.entries[5].check[0] ^= 1; }, kMapMismatch},
        RefusalCase{"ClassFile", [](JoinRequest& j) { j.description.entries[2].name = "mod.cls"; }, kGameMismatch},
        RefusalCase{"AIScripts", [](JoinRequest& j) { j.description.entries[4].check[1] ^= 1; }, kGameMismatch},
        RefusalCase{"MapBeforeGameFiles",
                    [](JoinRequest& j) {
                      j.description.entries[2].name = "mod.cls";
                      j.description.entries[5].name = "mod.scn";
                    },
                    kMapMismatch},
        RefusalCase{"PathAndLayoutIgnored",
                    [](JoinRequest& j) {
                      j.description.path = "elsewhere.tsc";
                      j.description.entries[3].name = "other.olo";
                      j.description.entries[3].check = {9, 9, 9};
                    },
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The host's name is 255 'm' characters and the client's is 300. The join is accepted, so only the
// first 255 characters are compared.
TEST_F(JoinTest, LongNamesCompareOnTheirFirst255Characters) {
  GameFilesDescription host = SampleDescription();
  host.entries[0].name = std::string(255, 'm');
  ASSERT_TRUE(server.Open(0, 4, &host, ""));
  description = host;
  RawPeer peer;
  ASSERT_TRUE(RawWelcome(peer).ok);
  JoinRequest join = GoodJoin();
  join.description.entries[0].name = std::string(300, 'm');  // cut on the wire
  ASSERT_TRUE(peer.SendMessage(kClientProgramSessionId, KindJoin, JoinPayload(join)));
  ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Joined) == 1; }));
}

// The one slot is first used by a full join and then freed. A 12-byte join on the same slot must
// then be refused, not filled in from the earlier player's fields.
TEST_F(JoinTest, ShortJoinIsAVersionMismatchEvenAfterAFullJoinOnTheSameSlot) {
  ASSERT_TRUE(Open(1));
  {
    RawPeer first;
    ASSERT_TRUE(RawJoin(first, GoodJoin()));
    first.tcp.Close();
    ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Left) == 1; }));
  }
  RawPeer second;
  ASSERT_TRUE(RawWelcome(second).ok);
  std::vector<uint8_t> full = JoinPayload(GoodJoin());
  // Only the version and player fields: the rest must not come from the earlier player.
  ASSERT_TRUE(second.SendMessage(kClientProgramSessionId, KindJoin, std::span(full).first(12)));
  RawMessage error = Read(second);
  EXPECT_EQ(error.Text(), "Version mismatch");
  // Joins cut to 0 bytes and to 2051 bytes are version mismatches too. Only the first peer's full
  // join is ever counted as Joined.
  for (size_t cut : {size_t{0}, size_t{2051}}) {
    RawPeer third;
    ASSERT_TRUE(RawWelcome(third).ok);
    ASSERT_TRUE(third.SendMessage(kClientProgramSessionId, KindJoin, std::span(full).first(cut)));
    EXPECT_EQ(Read(third).Text(), "Version mismatch") << cut;
  }
  EXPECT_EQ(CountEvents(MessageServer::Joined), 1);
}

// A second join on a joined slot kicks the player, and the server reports Left for player 0. The
// text depends on the message. A plain Join gives "No password given". A password join on a server
// without a password gives "Password not required". Version 3 gives the version mismatch.
TEST_F(JoinTest, SecondJoinOnAJoinedSlotIsRefused) {
  struct Case {
    uint8_t kind;
    uint32_t version;
    const char* reason;
  };
  for (Case c : {Case{KindJoin, 1, "No password given"}, Case{KindJoinWithPassword, 1, "Password not required"},
                 Case{KindJoin, 3, "Version mismatch"}}) {
    events.clear();
    ASSERT_TRUE(Open(2));
    RawPeer peer;
    ASSERT_TRUE(RawJoin(peer, GoodJoin()));
    JoinRequest again = GoodJoin();
    again.version = c.version;
    if (c.kind == KindJoinWithPassword) again.proof = Sha512Hash{};
    ASSERT_TRUE(peer.SendMessage(sessionId, c.kind, JoinPayload(again)));
    ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Left) == 1; }));
    EXPECT_EQ(events.back().player, 0) << "a kicked joined player is reported as gone";
    EXPECT_EQ(Read(peer).Text(), c.reason);
    EXPECT_FALSE(server.IsPlayerJoined(0));
    // Closing at the end of each pass lets the next Open start again with free slots.
    server.Close();
  }
}

// While the slot waits for the password, a plain Join and an ordinary game message are both
// dropped, with no event and no close. The right password join afterwards is still admitted.
TEST_F(JoinTest, WrongKindsDuringTheHandshakeAreIgnored) {
  ASSERT_TRUE(Open(2, "pw"));
  RawPeer peer;
  RawMessage challenge = RawWelcome(peer);
  ASSERT_EQ(challenge.header.kind, KindPasswordChallenge);
  // A Join while the password is awaited, and a game message: both ignored, not refused.
  ASSERT_TRUE(peer.SendMessage(kClientProgramSessionId, KindJoin, JoinPayload(GoodJoin())));
  ASSERT_TRUE(peer.SendMessage(kClientProgramSessionId, 40, Text("early")));
  // After twenty polls there are still no events and the slot is still SlotChallenged, which shows
  // both messages were ignored.
  for (int i = 0; i < 20; ++i) PollServer();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server.Slot(0).state, SlotChallenged);
  Challenge c;
  std::copy(challenge.payload.begin() + 4, challenge.payload.end(), c.begin());
  JoinRequest join = GoodJoin();
  join.proof = PasswordProof("pw", c);
  ASSERT_TRUE(peer.SendMessage(kClientProgramSessionId, KindJoinWithPassword, JoinPayload(join)));
  ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Joined) == 1; }));
}

// The test moves the clock `now` by hand. The silent peer is still there exactly kJoinTimeLimitMs
// after its welcome, and is closed with the timeout text one millisecond later.
TEST_F(JoinTest, SilentConnectionTimesOutAt45SecondsAndJoinedOneNever) {
  ASSERT_TRUE(Open(3));
  MessageClient joined;
  ASSERT_TRUE(JoinClient(joined, "Stays"));
  RawPeer silent;
  ASSERT_TRUE(RawWelcome(silent).ok);
  // Without a password a JoinWithPassword is ignored; only the clock ends the connection.
  JoinRequest join = GoodJoin();
  join.proof = Sha512Hash{};
  ASSERT_TRUE(silent.SendMessage(kClientProgramSessionId, KindJoinWithPassword, JoinPayload(join)));
  PollServer();
  // The check allows elapsed time equal to the limit, so adding exactly the limit keeps the slot.
  now += MessageServer::kJoinTimeLimitMs;
  PollServer();
  EXPECT_EQ(BusySlots(), 2) << "45000 ms exactly is still in time";
  now += 1;
  PollServer();
  EXPECT_EQ(BusySlots(), 1);
  RawMessage error = Read(silent);
  EXPECT_EQ(error.header.kind, KindError);
  EXPECT_EQ(error.Text(), "Connection timed out");
  EXPECT_TRUE(SeesClose(silent));

  // Ten limits later the joined player is still there: the limit only applies to connections that
  // have not joined.
  now += 10 * MessageServer::kJoinTimeLimitMs;
  PollServer();
  EXPECT_TRUE(server.IsPlayerJoined(0));
  EXPECT_TRUE(joined.IsConnected());
  EXPECT_EQ(CountEvents(MessageServer::Left), 0);
}

TEST_F(JoinTest, TimeLimitHoldsAcrossTheClockWrap) {
  // The clock starts 256 ms before the 32-bit wrap. Adding 1000 wraps it to 744, with 1000 ms
  // elapsed. A further kJoinTimeLimitMs makes 46000 ms, past the limit, so elapsed time is
  // measured correctly across the wrap.
  now = 0xFFFFFF00u;
  ASSERT_TRUE(Open(1));
  RawPeer silent;
  ASSERT_TRUE(RawWelcome(silent).ok);
  now += 1000;  // wrapped
  PollServer();
  EXPECT_EQ(BusySlots(), 1);
  now += MessageServer::kJoinTimeLimitMs;
  PollServer();
  EXPECT_EQ(BusySlots(), 0);
}

// A ban set on the server's TCP layer closes the connection before any join, and the client side
// leaves the ban text in NetworkErrorText.
TEST_F(JoinTest, BannedAddressGetsTheTextAndIsClosed) {
  ASSERT_TRUE(Open());
  server.Tcp().Ban("127.0.0.1");
  MessageClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "Eve", &description, nullptr, 0, 0));
  ASSERT_TRUE(Pump(client, [&] { return !client.IsConnected(); }));
  EXPECT_EQ(NetworkErrorText(), "Your network address has been banned by the game host");
  EXPECT_EQ(BusySlots(), 0);
  EXPECT_EQ(CountEvents(MessageServer::Joined), 0);
}

TEST_F(JoinTest, KeyTableAdmitsByKeyAndHandsOutTheRejoinToken) {
  PlayerKeyTable keys;
  // Keys are 0x1000 + i * 77, so player 3's key is 0x10E7 and player 4's is 0x1134. Player 3 with
  // player 4's key is refused, and so is player number 15 with any key.
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = 0x1000 + i * 77;
  server.SetPlayerKeyTable(keys);
  ASSERT_TRUE(Open(15));

  MessageClient wrongKey;
  ASSERT_TRUE(wrongKey.Connect("127.0.0.1", server.Port(), 0, "W", &description, nullptr, 3, keys[4]));
  ASSERT_TRUE(Pump(wrongKey, [&] { return !wrongKey.IsConnected(); }));
  EXPECT_EQ(wrongKey.ErrorText(), "Invalid authentication");
  MessageClient outOfRange;
  ASSERT_TRUE(outOfRange.Connect("127.0.0.1", server.Port(), 0, "O", &description, nullptr, 15, keys[0]));
  ASSERT_TRUE(Pump(outOfRange, [&] { return !outOfRange.IsConnected(); }));
  EXPECT_EQ(outOfRange.ErrorText(), "Invalid authentication");

  MessageClient first;
  ASSERT_TRUE(JoinClient(first, "Dana", 3, keys[3]));
  EXPECT_EQ(events.back().player, 3);
  // The joined client receives the server's token, which it hands back on a later join.
  EXPECT_EQ(first.Token(), server.Token());
  int firstSlot = server.SlotOfPlayer(3);

  // A rejoin under the same number closes the earlier connection; the player never left.
  MessageClient second;
  RejoinToken token = first.Token();
  ASSERT_TRUE(JoinClient(second, "Dana", 3, keys[3], &token));
  EXPECT_EQ(CountEvents(MessageServer::Joined), 2);
  // The rejoin takes a different slot and frees the old one at once. Even after ten more polls no
  // Left is reported, because player 3 stays joined throughout.
  EXPECT_NE(server.SlotOfPlayer(3), firstSlot);
  EXPECT_EQ(server.Slot(firstSlot).state, SlotFree);
  ASSERT_TRUE(Pump(first, [&] { return !first.IsConnected(); }));
  EXPECT_EQ(first.ErrorText(), "Disconnected from server");
  for (int i = 0; i < 10; ++i) PollServer();
  EXPECT_EQ(CountEvents(MessageServer::Left), 0);
  EXPECT_TRUE(server.IsPlayerJoined(3));

  // Kicking the new slot reports the player as gone and frees the map entry.
  server.Kick(server.SlotOfPlayer(3), "Kicked by the host");
  // One poll after Kick is enough for the Left event, and the player map goes back to -1 for
  // player 3.
  PollServer();
  ASSERT_EQ(CountEvents(MessageServer::Left), 1);
  EXPECT_EQ(events.back().player, 3);
  EXPECT_EQ(server.SlotOfPlayer(3), -1);
  ASSERT_TRUE(Pump(second, [&] { return !second.IsConnected(); }));
  EXPECT_EQ(second.ErrorText(), "Kicked by the host");
}

TEST_F(JoinTest, KeyedPlayerNumberBeyondTheSlotsIsRefused) {
  // The key table has 15 entries; a server with 4 slots must still refuse player 10, who
  // holds a right key but has no place in the player map.
  PlayerKeyTable keys;
  // Player 10's key (0x200A) is right, so the refusal can only come from the player number and the
  // 4 slots.
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = 0x2000 + i;
  server.SetPlayerKeyTable(keys);
  ASSERT_TRUE(Open(4));
  MessageClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "Far", &description, nullptr, 10, keys[10]));
  ASSERT_TRUE(Pump(client, [&] { return !client.IsConnected(); }));
  EXPECT_EQ(client.ErrorText(), "Invalid authentication");
  EXPECT_EQ(server.SlotOfPlayer(10), -1);
  EXPECT_EQ(CountEvents(MessageServer::Joined), 0);
}

// A welcomed stranger without a key shares the server with player 2. When the stranger closes, its
// own slot is freed, but player 2 keeps the same slot and no Left is reported.
TEST_F(JoinTest, ClosingAnUnmappedSlotLeavesTheMapAlone) {
  PlayerKeyTable keys{};
  keys[2] = 99;
  server.SetPlayerKeyTable(keys);
  ASSERT_TRUE(Open(4));
  MessageClient player;
  ASSERT_TRUE(JoinClient(player, "P", 2, 99));
  int mapped = server.SlotOfPlayer(2);
  RawPeer stranger;
  ASSERT_TRUE(RawWelcome(stranger).ok);
  stranger.tcp.Close();
  ASSERT_TRUE(PumpServer([&] { return BusySlots() == 1; }));
  EXPECT_EQ(server.SlotOfPlayer(2), mapped);
  EXPECT_EQ(CountEvents(MessageServer::Left), 0);
}

// On a full two-slot server, the older welcomed peer is 20 ms old and the newer one 10 ms old when
// a client joins. The older one is closed to make room; the newer one keeps slot 1.
TEST_F(JoinTest, OldestUnjoinedConnectionMakesRoomForANewcomer) {
  ASSERT_TRUE(Open(2));
  RawPeer older, newer;
  ASSERT_TRUE(RawWelcome(older).ok);
  now += 10;
  ASSERT_TRUE(RawWelcome(newer).ok);
  now += 10;
  MessageClient player;
  ASSERT_TRUE(JoinClient(player, "Late"));
  EXPECT_TRUE(SeesClose(older));
  EXPECT_EQ(server.Slot(1).state, SlotWelcomed) << "the newer idle connection stays";

  // With every slot joined, a newcomer is turned away.
  ASSERT_TRUE(newer.SendMessage(kClientProgramSessionId, KindJoin, JoinPayload(GoodJoin())));
  // Once the newer peer joins as well, both slots hold joined players, and a fresh connection is
  // closed without taking either slot.
  ASSERT_TRUE(PumpServer([&] { return CountEvents(MessageServer::Joined) == 2; }));
  RawPeer turnedAway;
  ASSERT_TRUE(turnedAway.Connect(server.Port()));
  PollServer();
  EXPECT_TRUE(SeesClose(turnedAway));
  EXPECT_TRUE(server.IsPlayerJoined(0));
  EXPECT_TRUE(server.IsPlayerJoined(1));
}

TEST_F(JoinTest, OnePollTakesAWholeQueuedFloodOffAFullServer) {
  ASSERT_TRUE(Open(1));
  MessageClient player;
  ASSERT_TRUE(JoinClient(player, "Stays"));
  // Fifty connections wait in the kernel's queue; one poll accepts and closes them all.
  std::vector<RawPeer> flood(50);
  for (RawPeer& peer : flood) ASSERT_TRUE(peer.Connect(server.Port()));
  PollServer();
  // Only one PollServer ran, so WaitFor can succeed only if that single poll closed every queued
  // peer.
  EXPECT_TRUE(WaitFor([&] {
    bool all = true;
    for (RawPeer& peer : flood) {
      RawMessage ignored;
      peer.TryRead(ignored);
      all = all && peer.closed;
    }
    return all;
  })) << "connections were left waiting for later polls";
  EXPECT_TRUE(server.IsPlayerJoined(0));
  EXPECT_TRUE(player.IsConnected());
}

// Both connections are made before a single poll. Each must receive the ban text, and no slot
// stays busy.
TEST_F(JoinTest, BannedConnectionsAreAllRefusedInOnePoll) {
  ASSERT_TRUE(Open(2));
  server.Tcp().Ban("127.0.0.1");
  RawPeer first, second;
  ASSERT_TRUE(first.Connect(server.Port()));
  ASSERT_TRUE(second.Connect(server.Port()));
  PollServer();
  for (RawPeer* peer : {&first, &second}) {
    RawMessage error;
    ASSERT_TRUE(WaitFor([&] { return peer->TryRead(error) || peer->closed; }));
    EXPECT_EQ(error.Text(), "Your network address has been banned by the game host");
  }
  EXPECT_EQ(BusySlots(), 0);
}

TEST_F(JoinTest, ForeignIdentifierBeforeJoiningFailsTheHandshakeAtOnce) {
  ASSERT_TRUE(Open(2));
  RawPeer peer;
  RawMessage welcome = RawWelcome(peer);
  ASSERT_TRUE(welcome.ok);
  ByteReader in(welcome.payload);
  // The first four bytes of the welcome payload are the identifier this connection must use.
  const uint32_t id = in.U32();
  // Our identifier with a kind we do not expect is ignored; another identifier closes.
  ASSERT_TRUE(peer.SendMessage(id, 40, Text("early")));
  for (int i = 0; i < 10; ++i) PollServer();
  EXPECT_EQ(BusySlots(), 1);
  // One more than that identifier is a foreign one: the server closes the connection at once, with
  // no event of any kind.
  ASSERT_TRUE(peer.SendMessage(id + 1, KindJoin, JoinPayload(GoodJoin())));
  EXPECT_TRUE(SeesClose(peer));
  EXPECT_EQ(BusySlots(), 0);
  EXPECT_TRUE(events.empty());
}

// A fake server sends a welcome with only 3 bytes of payload. The client ends with Closed, and the
// error text is left unchanged.
TEST_F(JoinTest, ShortWelcomeEndsTheClientWithoutText) {
  FakeServer fake;
  ASSERT_TRUE(fake.Listen());
  MessageClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", fake.Port(), 0, "C", nullptr, nullptr, 0, 0));
  ASSERT_TRUE(fake.Accept());
  ASSERT_TRUE(fake.Send(Frame(5, KindWelcome, Text("abc"), true)));
  // Set just before polling, so any text the client wrote would replace "earlier".
  NetworkErrorText() = "earlier";
  int event = MessageClient::Nothing;
  ClientMessage m;
  ASSERT_TRUE(WaitFor([&] { return (event = client.Poll(m)) != MessageClient::Nothing; }));
  EXPECT_EQ(event, MessageClient::Closed);
  EXPECT_EQ(NetworkErrorText(), "earlier");
  EXPECT_FALSE(client.IsConnected());
}

// Connecting to the refusing port fails: Connect returns false and sets the text, and a later Poll
// reports Closed.
TEST_F(JoinTest, ConnectFailureSetsTheText) {
  const RefusingPort refusing;
  const uint16_t port = refusing.port;
  ASSERT_NE(port, 0);
  MessageClient client;
  EXPECT_FALSE(client.Connect("127.0.0.1", port, 0, "C", nullptr, nullptr, 0, 0));
  EXPECT_EQ(NetworkErrorText(), "Could not connect to host");
  ClientMessage m;
  EXPECT_EQ(client.Poll(m), MessageClient::Closed);
}

// This test is skipped where the host has no IPv6 loopback. The server reports the slot's address
// in the "::1" form.
TEST_F(JoinTest, JoinsOverIpv6) {
  if (!Ipv6LoopbackAvailable()) GTEST_SKIP() << "no IPv6 loopback";
  ASSERT_TRUE(Open());
  MessageClient client;
  ASSERT_TRUE(client.Connect("::1", server.Port(), 0, "Six", &description, nullptr, 0, 0));
  ASSERT_TRUE(Pump(client, [&] { return client.State() == ClientJoined; }));
  EXPECT_EQ(server.SlotAddress(0), "::1");
}

}  // namespace
