// The engine's message server over real loopback sockets: set-up, joins by key, batches,
// send buffers and a stalled player.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <optional>
#include <thread>
#include <vector>

#include "LinkTestDescription.h"
#include "NonLoopbackAddress.h"
#include "TestSupport.h"
#include "host/EngineServer.h"
#include "net/MessageClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::NonLoopbackAddress;

// Keys are 0x1000 + n for player n, so a join passes only with its own player's key. For example,
// player 2 with 0x1003 is refused.
struct ServerFixture : ::testing::Test {
  MessageServer server;
  GameFilesDescription description = LinkTestDescription();
  PlayerKeyTable keys{};

  void SetUp() override {
    for (size_t n = 0; n < keys.size(); ++n) keys[n] = 0x1000u + static_cast<uint32_t>(n);
  }

  // Port 0 lets the system pick a free port, which tests read back through server.Port(). The
  // default buffer size is 262144 and the default is a local game.
  bool Open(int players, int32_t sendBuffer = 262144, bool network = false) {
    EngineServerSetup setup;
    setup.port = 0;
    setup.playerCount = players;
    setup.description = &description;
    setup.keys = keys;
    setup.sendBufferSize = sendBuffer;
    setup.networkGame = network;
    return OpenEngineServer(server, setup);
  }

  // Polls both ends until the client joined or failed; returns the server's text on failure.
  std::optional<std::string> Join(MessageClient& client, uint32_t player, uint32_t key, const std::string& name = "p") {
    if (!client.Connect("127.0.0.1", server.Port(), 5632, name, &description, nullptr, player, key))
      return client.ErrorText();
    auto deadline = Clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
    while (Clock::now() < deadline) {
      ServerMessage message;
      while (server.Poll(message) != MessageServer::Nothing) {
      }
      ClientMessage received;
      int event = client.Poll(received);
      if (client.State() == ClientJoined) return std::nullopt;
      if (event == MessageClient::Closed) return client.ErrorText();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::string("timed out");
  }

  // The loop sleeps only when no message arrived, so a burst drains quickly. It returns fewer than
  // wanted at the timeout, which tests use with a short timeout to show that nothing more arrives.
  std::vector<std::pair<ClientMessage, std::vector<uint8_t>>> Drain(MessageClient& client, size_t wanted,
                                                              int timeoutMs = 10000) {
    std::vector<std::pair<ClientMessage, std::vector<uint8_t>>> got;
    auto deadline = Clock::now() + std::chrono::milliseconds(testing_support::LimitMs(timeoutMs));
    while (got.size() < wanted && Clock::now() < deadline) {
      ServerMessage message;
      while (server.Poll(message) != MessageServer::Nothing) {
      }
      ClientMessage received;
      if (client.Poll(received) == MessageClient::Message)
        got.push_back({received, {received.data.begin(), received.data.end()}});
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
  }

  // Player 1 joins and gets a chat line sent to its slot.
  void ExpectPlayerOneJoinsAndIsServed() {
    MessageClient other;
    ASSERT_EQ(Join(other, 1, keys[1]), std::nullopt);
    const uint8_t text[2] = {'h', 'i'};
    EXPECT_EQ(server.SendToSlot(1, 34, text, 0), 0);
    auto got = Drain(other, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first.kind, 34);
  }
};

// Sizes below 5632 become 5632, including 0 and negative ones. 262144 is kept. From 8388608 upward
// the size becomes kMaxSendBuffer. A server with 0 or 16 players does not open.
TEST_F(ServerFixture, SendBuffersAndSessionIdentifier) {
  struct Case {
    int32_t configured;
    size_t expected;
  } cases[] = {{4096, 5632},           {5632, 5632},           {0, 5632},
               {-7, 5632},             {262144, 262144},       {8388608, kMaxSendBuffer},
               {67108864, kMaxSendBuffer}, {INT32_MAX, kMaxSendBuffer}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Open(3, c.configured));
    EXPECT_EQ(server.Slot(2).send.Capacity(), c.expected) << c.configured;
    EXPECT_EQ(server.SessionId(), kEngineSessionId);
    server.Close();
  }
  EXPECT_FALSE(Open(0));
  EXPECT_FALSE(Open(16));
}

TEST_F(ServerFixture, AcceptedSocketsAreNonBlockingWhateverTheBufferSize) {
  for (int32_t configured : {4096, 262144}) {
    ASSERT_TRUE(Open(2, configured));
    MessageClient client;
    ASSERT_EQ(Join(client, 1, keys[1]), std::nullopt);
    int slot = server.SlotOfPlayer(1);
    ASSERT_GE(slot, 0);
    // fcntl's F_GETFL reads the accepted socket's flags, which must include O_NONBLOCK for both
    // buffer sizes.
    int flags = fcntl(server.Tcp().Client(slot).socket, F_GETFL, 0);
    EXPECT_NE(flags & O_NONBLOCK, 0) << configured;
    client.Close();
    server.Close();
  }
}

// With 4 players only 0 to 3 exist. Player 2 with player 3's key, players 4 and 14, and 0xFFFFFFFF
// are all refused with the same text.
TEST_F(ServerFixture, JoinsAreCheckedAgainstTheKeys) {
  ASSERT_TRUE(Open(4));
  struct Case {
    uint32_t player;
    uint32_t key;
    const char* error;  // null: accepted
  } cases[] = {
      {0, 0x1000, nullptr}, {3, 0x1003, nullptr}, {2, 0x1003, "Invalid authentication"},
      {4, 0x1004, "Invalid authentication"}, {14, 0x100E, "Invalid authentication"},
      {0xFFFFFFFF, 0, "Invalid authentication"},
  };
  for (const Case& c : cases) {
    MessageClient client;
    std::optional<std::string> result = Join(client, c.player, c.key);
    if (c.error)
      EXPECT_EQ(result, std::string(c.error)) << c.player;
    else
      EXPECT_EQ(result, std::nullopt) << c.player;
  }
}

TEST_F(ServerFixture, WithoutLinkEveryKeyIsZero) {
  keys.fill(0);
  ASSERT_TRUE(Open(2));
  MessageClient client;
  EXPECT_EQ(Join(client, 1, 0), std::nullopt);
}

// The loop polls by hand, unlike Join, to see the server's Joined event. The event carries player
// 0 and empty data for the empty name.
TEST_F(ServerFixture, EmptyNameJoinIsAdmittedAndReported) {
  ASSERT_TRUE(Open(2));
  MessageClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 5632, "", &description, nullptr, 0, keys[0]));
  bool joined = false;
  auto deadline = Clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
  while (!joined && Clock::now() < deadline) {
    ServerMessage message;
    for (int event; (event = server.Poll(message)) != MessageServer::Nothing;)
      if (event == MessageServer::Joined) {
        joined = true;
        EXPECT_EQ(message.player, 0);
        EXPECT_TRUE(message.data.empty());
      }
    ClientMessage received;
    client.Poll(received);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(joined);
  EXPECT_TRUE(server.IsPlayerJoined(0));
}

// A message holds at most 255 items behind a count byte, and each item here starts with its own
// index. The 256th Append sends the first 255 items, leaving ItemCount at 1. So the first message
// is 1 + 255 × 2 bytes with item 254 at offset 1 + 254 × 2, and the second is {1, 255, 0x5A}.
TEST_F(ServerFixture, TwoHundredFiftySixthItemStartsASecondMessage) {
  ASSERT_TRUE(Open(2));
  MessageClient client;
  ASSERT_EQ(Join(client, 1, keys[1]), std::nullopt);
  SlotBatch batch(server);
  batch.Start(1, 66, 4321);
  for (int item = 0; item < 256; ++item) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(item), 0x5A};
    ASSERT_TRUE(batch.Append(bytes));
  }
  EXPECT_EQ(batch.ItemCount(), 1u);
  batch.Finish();
  auto got = Drain(client, 2);
  ASSERT_EQ(got.size(), 2u);
  for (auto& [message, data] : got) {
    EXPECT_EQ(message.kind, 66);
    EXPECT_EQ(message.parameter, 4321u);
  }
  ASSERT_EQ(got[0].second.size(), 1u + 255 * 2);
  EXPECT_EQ(got[0].second[0], 255);
  EXPECT_EQ(got[0].second[1 + 254 * 2], 254);
  EXPECT_EQ(got[1].second, (std::vector<uint8_t>{1, 255, 0x5A}));
}

// TotalLength is 12 plus the item bytes: 2012 for two items of 1000, then 1012 once the third
// pushes the first two out. The largest item also pushes out the pending 1000-byte item. So three
// messages arrive, of 2001, 1001 and 1 + kMaxItem bytes, each led by its count byte.
TEST_F(ServerFixture, FullLengthStartsASecondMessage) {
  ASSERT_TRUE(Open(1));
  MessageClient client;
  ASSERT_EQ(Join(client, 0, keys[0]), std::nullopt);
  SlotBatch batch(server);
  batch.Start(0, 67, 9);
  std::vector<uint8_t> item(1000, 0x11);
  EXPECT_TRUE(batch.Append(item));
  EXPECT_TRUE(batch.Append(item));
  EXPECT_EQ(batch.TotalLength(), 2012u);
  EXPECT_TRUE(batch.Append(item));  // 3012 > 2816: the first two go out
  EXPECT_EQ(batch.TotalLength(), 1012u);
  std::vector<uint8_t> tooLarge(SlotBatch::kMaxItem + 1);
  EXPECT_FALSE(batch.Append(tooLarge));
  std::vector<uint8_t> largest(SlotBatch::kMaxItem, 0x22);
  EXPECT_TRUE(batch.Append(largest));
  batch.Finish();
  batch.Finish();  // an empty batch sends nothing
  auto got = Drain(client, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].second.size(), 2001u);
  EXPECT_EQ(got[1].second.size(), 1001u);
  EXPECT_EQ(got[2].second.size(), 1 + SlotBatch::kMaxItem);
  EXPECT_TRUE(Drain(client, 1, 200).empty());
}

// Players 1 and 2 have not joined, 3 and 15 are beyond the three slots, and -1 is no player. Each
// Start leaves Player() at -1, refuses the Append and sends nothing.
TEST_F(ServerFixture, BatchForPlayerWhoHasNotJoinedCollectsNothing) {
  ASSERT_TRUE(Open(3));
  MessageClient client;
  ASSERT_EQ(Join(client, 0, keys[0]), std::nullopt);
  SlotBatch batch(server);
  for (int player : {1, 2, 3, -1, 15}) {
    batch.Start(player, 66, 1);
    EXPECT_EQ(batch.Player(), -1);
    const uint8_t bytes[1] = {1};
    EXPECT_FALSE(batch.Append(bytes));
    batch.Finish();
  }
  EXPECT_EQ(server.Slot(server.SlotOfPlayer(0)).send.Pending(), 0u);
  EXPECT_TRUE(Drain(client, 1, 200).empty());
}

// A message sent to the slot while a batch is open arrives before the batch. The batch's data is
// count byte 1 followed by the item.
TEST_F(ServerFixture, MessageSentDuringABatchGoesBeforeIt) {
  ASSERT_TRUE(Open(1));
  MessageClient client;
  ASSERT_EQ(Join(client, 0, keys[0]), std::nullopt);
  SlotBatch batch(server);
  batch.Start(0, 66, 5);
  const uint8_t item[3] = {1, 2, 3};
  batch.Append(item);
  const uint8_t paused[1] = {1};
  EXPECT_EQ(server.SendToSlot(0, 39, paused, 5), 0);
  batch.Finish();
  auto got = Drain(client, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first.kind, 39);
  EXPECT_EQ(got[1].first.kind, 66);
  EXPECT_EQ(got[1].second, (std::vector<uint8_t>{1, 1, 2, 3}));
}

// A requested 4096 gives a capacity of 5632. The loop ends after 200 rounds with bytes still
// pending, or after 100000 rounds. Pending must never exceed capacity.
TEST_F(ServerFixture, StalledPlayerNeitherBlocksNorOverfillsTheBuffer) {
  ASSERT_TRUE(Open(2, 4096));
  MessageClient stalled;
  ASSERT_EQ(Join(stalled, 0, keys[0]), std::nullopt);
  int slot = server.SlotOfPlayer(0);
  SlotBatch batch(server);
  std::vector<uint8_t> item(2000, 0x77);
  // The client never reads: keep sending until the kernel's socket buffers (several MB on
  // loopback) are full and the slot's own buffer holds what is left, then a while longer.
  int roundsWhileStalled = 0;
  for (int round = 0; round < 100000 && roundsWhileStalled < 200; ++round) {
    batch.Start(0, 66, static_cast<uint32_t>(round));
    batch.Append(item);
    batch.Finish();
    ASSERT_LE(server.Slot(slot).send.Pending(), server.Slot(slot).send.Capacity());
    if (server.Slot(slot).send.Pending() > 0) ++roundsWhileStalled;
  }
  EXPECT_EQ(roundsWhileStalled, 200) << "the stalled connection never filled up";
  EXPECT_GT(server.Slot(slot).send.Pending(), 0u);

  // Another player still joins and is served.
  ASSERT_NO_FATAL_FAILURE(ExpectPlayerOneJoinsAndIsServed());
}

// SendBufferSize as large as configuration.ini takes: a player whose client reads nothing
// holds at most the 8 MiB cap of the engine's memory, the messages past it are dropped, the
// other player is served meanwhile, and once the stalled one reads it gets whole messages.
TEST_F(ServerFixture, AStalledPlayerHoldsNoMoreThanTheCappedBuffer) {
  // INT32_MAX is capped to kMaxSendBuffer. Sending goes on until the batch reports a drop. By then
  // pending lies within two maximum messages of the cap, so drops start only when the buffer is
  // nearly full.
  ASSERT_TRUE(Open(2, INT32_MAX));
  MessageClient stalled;
  ASSERT_EQ(Join(stalled, 0, keys[0]), std::nullopt);
  const int slot = server.SlotOfPlayer(0);
  ASSERT_EQ(server.Slot(slot).send.Capacity(), kMaxSendBuffer);
  SlotBatch batch(server);
  std::vector<uint8_t> item(2000, 0x77);
  bool dropped = false;
  // The kernel's loopback buffers take some MB first; then the slot's buffer fills.
  for (int round = 0; round < 200000 && !dropped; ++round) {
    batch.Start(0, 66, static_cast<uint32_t>(round));
    batch.Append(item);
    batch.Finish();
    dropped = batch.Dropped();
    ASSERT_LE(server.Slot(slot).send.Pending(), kMaxSendBuffer);
  }
  ASSERT_TRUE(dropped) << "the stalled connection never filled up";
  EXPECT_GT(server.Slot(slot).send.Pending(), kMaxSendBuffer - 2 * kMaxMessageSize);

  ASSERT_NO_FATAL_FAILURE(ExpectPlayerOneJoinsAndIsServed());

  // The stalled player reads again: what was kept arrives as whole batches of its item.
  auto late = Drain(stalled, 50);
  // Each batch here held one 2000-byte item, so every message arriving late is count byte 1 plus
  // that item.
  ASSERT_EQ(late.size(), 50u);
  for (const auto& [message, bytes] : late) {
    EXPECT_EQ(message.kind, 66);
    ASSERT_EQ(bytes.size(), 1 + item.size());
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes.back(), 0x77);
  }
}

// A client program asking for a huge send buffer gets the capped one.
TEST_F(ServerFixture, AClientsSendBufferIsCappedToo) {
  ASSERT_TRUE(Open(1));
  MessageClient client;
  // The third argument asks for 2^40 bytes of send buffer. Sending stops once Send fails or after
  // 10000 messages, and pending bytes must stay within kMaxSendBuffer throughout.
  ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), size_t{1} << 40, "p", &description, nullptr, 0, keys[0]));
  for (int i = 0; i < 10000 && client.Send(34, std::vector<uint8_t>(2000, 1)); ++i)
    ASSERT_LE(client.PendingBytes(), kMaxSendBuffer);
  EXPECT_LE(client.PendingBytes(), kMaxSendBuffer);
}

TEST_F(ServerFixture, OnlyANetworkGameListensBeyondLoopback) {
  std::optional<std::string> address = NonLoopbackAddress();
  // Without a non-loopback IPv4 address the test cannot tell the two modes apart, so it is
  // skipped.
  if (!address) GTEST_SKIP() << "no non-loopback IPv4 address";
  for (bool network : {false, true}) {
    ASSERT_TRUE(Open(3, 262144, network));
    TcpConnection viaLoopback, viaNetwork;
    EXPECT_TRUE(TcpConnect(viaLoopback, "127.0.0.1", server.Port(), false));
    // Loopback is reached in both modes, but the machine's other address is reached only when
    // networkGame is set.
    EXPECT_EQ(TcpConnect(viaNetwork, *address, server.Port(), false), network) << *address;
    server.Close();
  }
}

}  // namespace
