// The engine link seen from the client's side: a real engine process (the link test engine)
// started by the harness over loopback, plus the key block's encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "EngineHarness.h"
#include "LinkTestDescription.h"
#include "TestSupport.h"
#include "host/EngineLink.h"

using engine_harness::EngineHarness;
using engine_harness::EngineLaunch;
using engine_harness::ExitedWith;

namespace {

// Builds a launch of the link test engine whose player count reaches it through the
// LINK_TEST_PLAYERS environment variable, so the default of 4 yields keys for players 0 to 3 only.
EngineLaunch TestEngine(int players = 4) {
  EngineLaunch launch;
  launch.engine = LINK_TEST_ENGINE;
  launch.env["LINK_TEST_PLAYERS"] = std::to_string(players);
  return launch;
}

// A loopback port on which nobody listens.
uint16_t ClosedPort() {
  // Held bound for the whole run: a port just freed could be taken by another program.
  static const testing_support::RefusingPort refusing;
  // The static is built on the first call, so every test in the run gets the same refusing port.
  return refusing.port;
}

// Each test gets a fresh harness; keys stays all zero until StartEngine decodes the engine's key
// block.
struct LinkFixture : ::testing::Test {
  EngineHarness harness;
  PlayerKeyTable keys{};

  // Launches the test engine and reads the whole handshake.
  void StartEngine(int players = 4) {
    // An ASSERT in a void helper only returns from the helper, so a failed launch also leaves keys
    // zero for the calling test.
    ASSERT_TRUE(harness.Launch(TestEngine(players)));
    ASSERT_TRUE(harness.AcceptLink()) << harness.EngineOutput();
    // The engine sends its progress words before the key block, so they have to be read and
    // checked first or the block would be read out of step.
    std::vector<uint16_t> words = harness.ReadProgressWords();
    ASSERT_EQ(words, std::vector<uint16_t>(kScenarioProgressWords.begin(), kScenarioProgressWords.end()));
    std::vector<uint8_t> block;
    ASSERT_TRUE(harness.ReadKeyBlock(block));
    // The span takes the first kKeyBlockSize bytes of the block just read.
    keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));
  }
};

// Each key is 0xA0B0C0D0 plus its index, so every byte of the block shows which key and which byte
// it came from.
TEST(KeyBlock, KeysAtOrAbovePlayerCountAreZero) {
  PlayerKeyTable keys{};
  for (size_t n = 0; n < keys.size(); ++n) keys[n] = 0xA0B0C0D0u + static_cast<uint32_t>(n);
  KeyBlock block = EncodeKeyBlock(keys, 4);
  // Key 0 is written low byte first (0xA0B0C0D0 becomes D0 C0 B0 A0).
  EXPECT_EQ((std::vector<uint8_t>(block.begin(), block.begin() + 4)), (std::vector<uint8_t>{0xD0, 0xC0, 0xB0, 0xA0}));
  // Key 3 is 0xA0B0C0D3, and its low byte at offset 12 shows that key n starts at byte 4n.
  EXPECT_EQ(block[12], 0xD3);
  // With a count of 4, the slots from key 4 on (byte 16 onwards) stay zero.
  EXPECT_TRUE(std::all_of(block.begin() + 16, block.end(), [](uint8_t b) { return b == 0; }));
  PlayerKeyTable decoded = DecodeKeyBlock(block);
  EXPECT_EQ(decoded[3], keys[3]);
  EXPECT_EQ(decoded[4], 0u);
  // A negative or zero player count encodes no key at all.
  for (int count : {-3, 0}) {
    KeyBlock none = EncodeKeyBlock(keys, count);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint8_t b) { return b == 0; }));
  }
  // A count above the table size is treated as the whole table, so the round trip returns every
  // key.
  EXPECT_EQ(DecodeKeyBlock(EncodeKeyBlock(keys, 99)), keys);
}

TEST(KeyBlock, FreshKeysDiffer) {
  PlayerKeyTable a{}, b{};
  ASSERT_TRUE(MakePlayerKeys(a));
  ASSERT_TRUE(MakePlayerKeys(b));
  EXPECT_NE(a, b);
}

TEST(EngineLinkInProcess, SendOnClosedLinkTakesTheExitPath) {
  TcpServer listener;
  ASSERT_TRUE(listener.Listen(false, 0, 1, true));
  EngineLink link;
  std::vector<int> exits;
  link.SetExitFunction([&](int code) { exits.push_back(code); });
  ASSERT_TRUE(link.ConnectLocal(listener.Port()));
  std::vector<uint8_t> scratch(8);
  TcpServer::ReceiveWindow window{scratch.data(), 0, scratch.size()};
  size_t length = 0;
  int index = -1;
  // Polls until the listener reports the accepted connection, giving up after 1000 tries.
  for (int tries = 0; tries < 1000 && listener.Poll({&window, 1}, length, index) != SocketAccepted; ++tries) {
  }
  listener.CloseAll();  // the client goes away
  // Sending is repeated because the first writes after the peer closes can still succeed; only a
  // later send sees the closed link.
  for (int word = 0; word < 200 && link.IsOpen(); ++word) link.SendProgress(ProgressLoader1);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(exits, std::vector<int>{1});
  // Once the link is closed, later sends do not call the exit function again.
  link.SendProgress(ProgressLoaded);  // nothing more happens
  EXPECT_EQ(exits.size(), 1u);
}

TEST(EngineLinkInProcess, NobodyListeningFailsToConnect) {
  EngineLink link;
  EXPECT_FALSE(link.ConnectLocal(ClosedPort()));
  EXPECT_FALSE(link.IsOpen());

  std::vector<int> exits;
  link.SetExitFunction([&](int code) { exits.push_back(code); });
  PlayerKeyTable keys{};
  keys.fill(5);
  EXPECT_FALSE(link.Start(ClosedPort(), keys));
  EXPECT_EQ(exits, std::vector<int>{1});
  // A failed Start leaves the caller's keys all zero instead of the 5s filled in above.
  EXPECT_EQ(keys, PlayerKeyTable{});
  link.SendLoaded(keys, 4);  // no link: nothing is sent, no second exit
  EXPECT_EQ(exits.size(), 1u);
}

TEST(EngineLinkInProcess, WithoutClientPortThereIsNoLinkAndNoKeys) {
  EngineLink link;
  std::vector<int> exits;
  link.SetExitFunction([&](int code) { exits.push_back(code); });
  PlayerKeyTable keys{};
  keys.fill(9);
  // Port 0 means there is no client: Start succeeds, zeroes the keys and opens no link.
  EXPECT_TRUE(link.Start(0, keys));
  EXPECT_EQ(keys, PlayerKeyTable{});
  EXPECT_FALSE(link.IsOpen());
  link.SendLoaded(keys, 4);
  EXPECT_EQ(link.ReceiveAndDiscard(), SocketNothing);
  EXPECT_TRUE(exits.empty());
}

TEST_F(LinkFixture, ScenarioSendsItsProgressWordsThenTheKeys) {
  StartEngine(4);
  for (size_t n = 4; n < keys.size(); ++n) EXPECT_EQ(keys[n], 0u) << n;
  EXPECT_TRUE(std::any_of(keys.begin(), keys.begin() + 4, [](uint32_t k) { return k != 0; }));
  // The engine was started with seven arguments: the quoted scenario path first and the quoted
  // profile "default" last.
  EXPECT_EQ(harness.Arguments().size(), 7u);
  EXPECT_EQ(harness.Arguments()[0], "\"maps/test.tsc\"");
  EXPECT_EQ(harness.Arguments()[6], "\"default\"");
  EXPECT_EQ(harness.UnreadLinkBytes(), 0u);
}

TEST_F(LinkFixture, NoListenerEndsWithExitCodeOneAndNothingSent) {
  EngineLaunch launch = TestEngine();
  launch.clientPort = ClosedPort();
  ASSERT_TRUE(harness.Launch(launch));
  EXPECT_EQ(harness.WaitExit(), ExitedWith(1));
  EXPECT_FALSE(harness.AcceptLink(100));
}

TEST_F(LinkFixture, ClosingTheLinkEndsTheEngineWithExitCodeOne) {
  StartEngine();
  // The engine must read and drop unexpected bytes from the client and keep running.
  harness.SendOnLink({1, 2, 3, 4, 5, 6, 7});  // read and discarded
  EXPECT_FALSE(harness.WaitExit(300).ended);
  harness.CloseLink();
  EXPECT_EQ(harness.WaitExit(), ExitedWith(1));
}

TEST_F(LinkFixture, LinkClosedWhileLoadingEndsWithExitCodeOneNotASignal) {
  EngineLaunch launch = TestEngine();
  // The delay keeps the engine loading while the link is closed under it.
  launch.env["LINK_TEST_DELAY_MS"] = "300";
  ASSERT_TRUE(harness.Launch(launch));
  ASSERT_TRUE(harness.AcceptLink());
  harness.CloseLink();
  EXPECT_EQ(harness.WaitExit(), ExitedWith(1));
}

TEST_F(LinkFixture, JoinsAreRefusedWithWrongKeyOrPlayerAndAcceptedWithTheirKey) {
  StartEngine(4);
  GameFilesDescription description = LinkTestDescription();
  struct Case {
    uint32_t player;
    uint32_t key;
    bool accepted;
  } cases[] = {{1, keys[1] + 1, false}, {4, keys[4], false}, {4, keys[1], false}, {0, keys[1], false},
               {2, keys[2], true},      {0, keys[0], true}};
  for (const Case& c : cases) {
    MessageClient client;
    std::string error = harness.Join(client, c.player, c.key, description);
    EXPECT_EQ(error, c.accepted ? "" : "Invalid authentication") << c.player;
  }
}

TEST_F(LinkFixture, JoinedClientReadsItsFirstMessages) {
  StartEngine(2);
  MessageClient client;
  ASSERT_EQ(harness.Join(client, 1, keys[1], LinkTestDescription()), "");
  EXPECT_EQ(client.SessionId(), 0x00FAFCBCu);
  auto pause = harness.ReadMessage(client);
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->kind, kLinkTestPauseKind);
  EXPECT_EQ(pause->parameter, kLinkTestTick);
  EXPECT_EQ(pause->data, std::vector<uint8_t>{0});
  size_t items = 0;
  for (int message = 0; message < 2; ++message) {
    auto batch = harness.ReadMessage(client);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->kind, kLinkTestBatchKind);
    EXPECT_EQ(batch->parameter, kLinkTestTick);
    ASSERT_FALSE(batch->data.empty());
    // data[0] counts the items and each item takes 3 bytes, so a batch of 3 items is 10 bytes
    // long.
    EXPECT_EQ(batch->data.size(), 1u + 3u * batch->data[0]);
    // The first item's index carries on from the earlier batch: if the first batch holds 3 items,
    // the second starts at index 3.
    EXPECT_EQ(batch->data[1], static_cast<uint8_t>(items));
    items += batch->data[0];
  }
  EXPECT_EQ(items, static_cast<size_t>(kLinkTestBatchItems));
}

TEST_F(LinkFixture, WithoutClientPortEveryKeyIsZero) {
  EngineLaunch launch = TestEngine(2);
  launch.clientPort = 0;
  ASSERT_TRUE(harness.Launch(launch));
  EXPECT_FALSE(harness.AcceptLink(200));
  // The server opens without a link to report it; retry until it listens.
  std::string error = "not tried";
  // Only a failed connection waits 20 ms before the next try; any other error is retried at once,
  // up to 200 attempts.
  for (int attempt = 0; attempt < 200 && !error.empty(); ++attempt) {
    MessageClient client;
    // Without a link no keys were handed out, so the join uses key 0.
    error = harness.Join(client, 1, 0, LinkTestDescription(), "solo", 2000);
    if (error == "Could not connect to host") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(error, "");
}

}  // namespace
