// The real engine under a flood of junk connections on its port: resets, half-open
// connections and random bytes come and go while a joined player plays. The player's world
// updates keep coming, the engine's descriptors come back to their count, and a second
// player still joins.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DemoGame.h"
#include "EngineHarness.h"
#include "TestSupport.h"
#include "host/EngineLink.h"
#include "host/GameLoader.h"
#include "net/MessageClient.h"

using engine_harness::DemoGame;
using engine_harness::EngineHarness;
using engine_harness::EngineLaunch;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

int OpenDescriptors(pid_t pid) {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
       it.increment(error))
    ++count;
  return error ? -1 : count;
}

// A loopback connection to the port within a second (a liveness limit: longer in the
// sanitizer build), or -1.
int ConnectWithin(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    close(s);
    return -1;
  }
  pollfd p{s, POLLOUT, 0};
  int error = 0;
  socklen_t size = sizeof error;
  if (poll(&p, 1, testing_support::LimitMs(1000)) != 1 || getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
      error != 0) {
    close(s);
    return -1;
  }
  return s;
}

void Reset(int s) {
  linger hard{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(s);
}

// What the flood did, for the failure messages.
struct FloodCounts {
  int resets = 0;
  int halfOpen = 0;
  int junk = 0;
  int refused = 0;  // connections that could not be made within a second
  double seconds = 0;
};

// 300 junk connections over about three seconds: a third reset at once, a third half-open
// (silent, or a partial header) for up to a second (longer in the sanitizer build), a third
// sending 1 B to 20 KB of random bytes and leaving.
FloodCounts Flood(uint16_t port, uint32_t seed) {
  std::mt19937 random(seed);
  FloodCounts counts;
  struct Held {
    int socket;
    Clock::time_point until;
  };
  std::deque<Held> held;
  auto closeDue = [&](bool all) {
    while (!held.empty() && (all || held.front().until <= Clock::now())) {
      close(held.front().socket);
      held.pop_front();
    }
  };
  const auto start = Clock::now();
  std::vector<uint8_t> bytes(20 * 1024);
  for (int n = 0; n < 300; ++n) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * n));
    closeDue(false);
    int s = ConnectWithin(port);
    if (s < 0) {
      ++counts.refused;
      continue;
    }
    switch (n % 3) {
      case 0:
        Reset(s);
        ++counts.resets;
        break;
      case 1: {
        const size_t partial = std::uniform_int_distribution<size_t>(0, 6)(random);
        for (size_t i = 0; i < partial; ++i) bytes[i] = static_cast<uint8_t>(random());
        if (partial > 0) send(s, bytes.data(), partial, MSG_NOSIGNAL);
        // Held as long as the gap the test allows, which grows with it in the sanitizer build.
        const int holdMs = std::uniform_int_distribution<int>(0, testing_support::LimitMs(1000))(random);
        held.push_back({s, Clock::now() + std::chrono::milliseconds(holdMs)});
        ++counts.halfOpen;
        break;
      }
      default: {
        const size_t length = std::uniform_int_distribution<size_t>(1, bytes.size())(random);
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(random());
        send(s, bytes.data(), length, MSG_NOSIGNAL);  // what the socket takes at once
        if (random() & 1)
          close(s);
        else
          Reset(s);
        ++counts.junk;
        break;
      }
    }
  }
  closeDue(true);
  counts.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return counts;
}

DemoGame LoadDemo() { return engine_harness::LoadDemo(kDemo); }

bool IsWorldUpdate(uint8_t kind) { return kind >= 65 && kind <= 68; }

TEST(EngineFlood, PlayerKeepsItsUpdatesDescriptorsComeBackAndASecondPlayerJoins) {
  DemoGame demo = LoadDemo();
  ASSERT_GE(demo.playerCount, 2u) << "the demo scenario did not load";
  EngineHarness harness;
  EngineLaunch launch;
  launch.scenarioPath = kDemo;
  launch.playerMask = 1;  // player 0 plays; the game runs as soon as it has joined
  ASSERT_TRUE(harness.Launch(launch));
  ASSERT_TRUE(harness.AcceptLink()) << harness.EngineOutput();
  harness.ReadProgressWords();
  std::vector<uint8_t> block;
  ASSERT_TRUE(harness.ReadKeyBlock(block)) << harness.EngineOutput();
  const PlayerKeyTable keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));

  MessageClient player;
  ASSERT_EQ(harness.Join(player, 0, keys[0], demo.files, "anna"), "");
  // The game is running: world updates arrive.
  Clock::time_point lastUpdate{};
  auto readFor = [&](std::chrono::milliseconds span, std::chrono::milliseconds& longestGap) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
      auto m = harness.ReadMessage(player, 100);
      const auto now = Clock::now();
      if (!m) {
        if (!player.IsConnected()) return false;
      } else if (IsWorldUpdate(m->kind)) {
        if (lastUpdate != Clock::time_point{})
          longestGap = std::max(longestGap, std::chrono::duration_cast<std::chrono::milliseconds>(now - lastUpdate));
        lastUpdate = now;
      }
    }
    return true;
  };
  std::chrono::milliseconds gapBefore{0};
  ASSERT_TRUE(readFor(std::chrono::milliseconds(1500), gapBefore));
  ASSERT_NE(lastUpdate, Clock::time_point{}) << "no world update before the flood";
  const int descriptorsBefore = OpenDescriptors(harness.Pid());
  ASSERT_GT(descriptorsBefore, 0);

  std::atomic<bool> flooding{true};
  FloodCounts counts;
  std::thread flooder([&] {
    counts = Flood(harness.EnginePort(), 47);
    flooding = false;
  });
  std::chrono::milliseconds longestGap{0};
  bool connected = true;
  while (flooding && connected) connected = readFor(std::chrono::milliseconds(200), longestGap);
  flooder.join();
  ASSERT_TRUE(connected) << "the player lost its connection during the flood";
  // A last update after the flood closes the gap that was open when it ended.
  ASSERT_TRUE(readFor(std::chrono::milliseconds(300), longestGap));
  const std::string summary = std::to_string(counts.resets) + " resets, " + std::to_string(counts.halfOpen) +
                              " half-open, " + std::to_string(counts.junk) + " junk, " +
                              std::to_string(counts.refused) + " not connected within 1 s, in " +
                              std::to_string(counts.seconds) + " s";
  RecordProperty("flood", summary);
  EXPECT_EQ(counts.refused, 0) << summary;
  EXPECT_LE(longestGap.count(), testing_support::LimitMs(1000))
      << "world updates stopped for " << longestGap.count() << " ms; " << summary;

  // The engine closes what the flood left: its descriptors return to their count.
  int descriptorsAfter = -1;
  for (int i = 0; i < 100 && descriptorsAfter != descriptorsBefore; ++i) {
    std::chrono::milliseconds ignored{0};
    readFor(std::chrono::milliseconds(50), ignored);
    descriptorsAfter = OpenDescriptors(harness.Pid());
  }
  EXPECT_EQ(descriptorsAfter, descriptorsBefore);

  MessageClient second;
  EXPECT_EQ(harness.Join(second, 1, keys[1], demo.files, "bert"), "");
  EXPECT_TRUE(player.IsConnected());
  harness.Kill();
}

}  // namespace
