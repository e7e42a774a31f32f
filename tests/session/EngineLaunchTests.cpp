// The engine launch against a scripted fake engine: every failure text, the arguments the
// engine gets, keys assembled from single bytes, and nothing left behind (no child, no
// zombie, no listener, no descriptor).
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FakeEngineKeys.h"
#include "NonLoopbackAddress.h"
#include "TestSupport.h"
#include "net/Sockets.h"
#include "session/GameSession.h"
#include "session/LoadingScreen.h"

namespace {

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// True when this process has no child at all, not even an unreaped one.
bool NoChildren() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}


std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct LaunchCase {
  const char* name;
  const char* mode;
  std::optional<std::string> expected;  // none: success
  std::vector<float> fractions;         // the loading screen's fractions, in order
  std::string enginePath;               // empty: the fake engine
  std::string scenario;
  uint32_t deadlineMs;
  int takePort;  // 0: none; 1: the link's port; 2: the engine's port, held by another program
  int32_t localPlayer;
};

class EngineLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    argvFile = folder / "argv.txt";
    setenv("VORLEN_FAKE_ENGINE_ARGV", argvFile.c_str(), 1);
    SetLoadingScreenHook([this](float f) { fractions.push_back(f); });
    descriptorsBefore = OpenDescriptorCount();
  }
  void TearDown() override {
    SetLoadingScreenHook({});
    unsetenv("VORLEN_FAKE_ENGINE");
    unsetenv("VORLEN_FAKE_ENGINE_ARGV");
  }
  GameSessionSettings Settings(uint32_t deadlineMs = 500000) {
    GameSessionSettings settings;
    settings.enginePath = VORLEN_FAKE_ENGINE;
    settings.localServerPort = 0;
    // A free port: the launch refuses one another program (another client's engine) holds.
    settings.engineServerPort = testing_support::FreePort();
    settings.launchDeadlineMs = deadlineMs;
    return settings;
  }
  // Everything the launch made is gone.
  void ExpectNothingLeft(const GameSession& session) {
    EXPECT_FALSE(session.EngineRunning());
    EXPECT_TRUE(NoChildren());
    if (session.LinkPort() != 0) {
      EXPECT_FALSE(testing_support::ThisProcessListensOn(session.LinkPort()));
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
  }

  testing_support::TempDir folder;
  std::string argvFile;
  std::vector<float> fractions;
  int descriptorsBefore = 0;
};

TEST_F(EngineLaunch, FailuresAndSuccessAgainstTheFakeEngine) {
  const float w1 = 0x1999 / 65535.0f, w2 = 0x3333 / 65535.0f, w3 = 0x4CCC / 65535.0f, half = 0x8000 / 65535.0f;
  const std::string fake;  // empty: the fake engine
  const std::string level = "level.tsc";
  const uint32_t longWait = 500000;
  // name, mode, result, fractions, engine, scenario, deadline, port taken, local player
  const std::vector<LaunchCase> cases = {
      {"missing", "bytewise", GameSession::kLaunchFailed, {}, "/nonexistent/Tidewarden", level, longWait, false, 0},
      {"quote in path", "bytewise", GameSession::kLaunchFailed, {}, fake, "level\"x.tsc", longWait, false, 0},
      {"control character in path", "bytewise", GameSession::kLaunchFailed, {}, fake, "level\n.tsc", longWait, false, 0},
      {"exits unconnected", "exit", GameSession::kConnectFailed, {}, fake, level, longWait, false, 0},
      {"never connects", "never", GameSession::kConnectFailed, {}, fake, level, 2000, false, 0},
      {"link port taken", "bytewise", GameSession::kConnectFailed, {}, fake, level, longWait, 1, 0},
      {"engine port taken", "bytewise", GameSession::kLoadFailed, {}, fake, level, longWait, 2, 0},
      {"closes after three words", "close3", GameSession::kLoadFailed, {w1, w2, w3}, fake, level, longWait, false, 0},
      {"sends 0", "zero", GameSession::kLoadFailed, {w1}, fake, level, longWait, false, 0},
      {"closes in the key block", "keyclose", GameSession::kAuthenticateFailed, {}, fake, level, longWait, false, 0},
      {"no local player", "bytewise", GameSession::kAuthenticateFailed, {w1, half}, fake, level, longWait, false, -1},
      {"one byte per send", "bytewise", std::nullopt, {w1, half}, fake, level, longWait, false, 0},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    fractions.clear();
    std::remove(argvFile.c_str());
    setenv("VORLEN_FAKE_ENGINE", c.mode, 1);
    GameSessionSettings settings = Settings(c.deadlineMs);
    if (!c.enginePath.empty()) settings.enginePath = c.enginePath;
    TcpServer blocker;
    if (c.takePort != 0) {
      ASSERT_TRUE(blocker.Listen(false, 0, 1, true));
      (c.takePort == 1 ? settings.localServerPort : settings.engineServerPort) = blocker.Port();
    }
    {
      GameSession session(settings, c.localPlayer);
      session.SetScenarioFile(c.scenario);
      const auto start = std::chrono::steady_clock::now();
      const std::optional<std::string> result = session.LaunchEngine(false);
      const auto took = std::chrono::steady_clock::now() - start;
      if (c.takePort != 0) {
        // The failure names the port and the key that moves it.
        const std::string key = c.takePort == 1 ? "LocalServerPort" : "EngineServerPort";
        EXPECT_EQ(result, *c.expected + ": port " + std::to_string(blocker.Port()) +
                              " is held by another program (set another " + key + " in configuration.ini)");
        // No later join reaches the other program in the engine's stead.
        MessageClient link;
        EXPECT_FALSE(session.ConnectToEngine(link, GameFilesDescription{}));
        EXPECT_EQ(NetworkErrorText(), *result);
        EXPECT_FALSE(link.IsConnected());
      } else {
        EXPECT_EQ(result, c.expected);
      }
      EXPECT_EQ(fractions, c.fractions);
      // Only the deadline case waits (then up to 2 s more for the engine to end); an engine
      // that ended is noticed at once, not at the 500 s deadline. The upper bounds are
      // liveness limits (longer in the sanitizer build), not speed checks: a launch that
      // starts a process and talks to it over loopback on a loaded machine can take seconds.
      if (c.deadlineMs == 2000) {
        EXPECT_GE(took, std::chrono::milliseconds(2000));
        EXPECT_LT(took, std::chrono::milliseconds(2000 + testing_support::LimitMs(3000)));
      } else {
        EXPECT_LT(took, std::chrono::milliseconds(testing_support::LimitMs(20000)));
      }
      if (c.takePort != 0 || c.scenario != level) {
        EXPECT_TRUE(ReadLines(argvFile).empty()) << "nothing started";
      }
      if (!c.expected) {
        for (uint32_t p = 0; p < 15; ++p) EXPECT_EQ(session.Keys()[p], FakeEngineKey(p));
        EXPECT_EQ(session.localPlayer, 0u);
        EXPECT_EQ(session.localKey, FakeEngineKey(0));
        EXPECT_TRUE(session.EngineRunning());
        EXPECT_EQ(session.HostName(), "localhost");
      }
      session.StopEngine();
      // The listener check sees a listener this process holds.
      if (c.takePort != 0) {
        EXPECT_TRUE(testing_support::ThisProcessListensOn(blocker.Port()));
      }
      blocker.CloseAll();
      ExpectNothingLeft(session);
    }
    EXPECT_TRUE(NoChildren());
  }
}

// An EngineServerPort of 0 (what configuration.ini's "EngineServerPort=abc" reads as) is
// refused before any engine starts, with a text naming the key, and a later join repeats that
// text instead of a bare "Could not connect to host".
TEST_F(EngineLaunch, AnEngineServerPortOfZeroIsNamedAndNothingStarts) {
  setenv("VORLEN_FAKE_ENGINE", "bytewise", 1);
  std::remove(argvFile.c_str());
  GameSessionSettings settings = Settings();
  settings.engineServerPort = 0;
  {
    GameSession session(settings, 0);
    session.SetScenarioFile("level.tsc");
    const std::optional<std::string> result = session.LaunchEngine(false);
    EXPECT_EQ(result, std::string(GameSession::kLoadFailed) +
                          ": EngineServerPort in configuration.ini is no port (set one from 1 to 65535)");
    EXPECT_TRUE(ReadLines(argvFile).empty()) << "nothing started";
    MessageClient link;
    EXPECT_FALSE(session.ConnectToEngine(link, GameFilesDescription{}));
    EXPECT_EQ(NetworkErrorText(), result.value_or("(the launch succeeded)"));
    session.StopEngine();
    ExpectNothingLeft(session);
  }
  EXPECT_TRUE(NoChildren());
}

// A player who closes the window while the engine never connects, or stops answering half-way
// through its load, is not kept waiting for the launch's deadline: the launch gives up at the
// next pump of the window, and the engine, its link and its listener are gone.
TEST_F(EngineLaunch, AQuitWantedDuringTheWaitAbandonsTheLaunch) {
  struct QuitCase {
    const char* name;
    const char* mode;
    std::vector<float> fractions;
  };
  const std::vector<QuitCase> cases = {
      {"engine never connects", "never", {}},
      {"engine stalls while loading", "stall", {0x1999 / 65535.0f}},
  };
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.name);
    fractions.clear();
    setenv("VORLEN_FAKE_ENGINE", c.mode, 1);
    GameSession session(Settings(), 0);
    session.SetScenarioFile("level.tsc");
    // The close request comes once the engine's first word was drawn (or, for an engine that
    // never connects, after a few pumps of waiting).
    int pumps = 0;
    session.pumpEvents = [&] { ++pumps; };
    session.quitWanted = [&] { return fractions.size() == c.fractions.size() && pumps >= 3; };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.LaunchEngine(false), std::string(GameSession::kLaunchAbandoned));
    const auto took = std::chrono::steady_clock::now() - start;
    // The engine gets the usual 2 s to end by itself once its link closed; the rest is a
    // liveness limit, far below the launch's deadline.
    EXPECT_LT(took, std::chrono::milliseconds(2000 + testing_support::LimitMs(3000)));
    EXPECT_EQ(fractions, c.fractions);
    EXPECT_GE(pumps, 3);
    session.pumpEvents = nullptr;
    session.quitWanted = nullptr;
    ExpectNothingLeft(session);
  }
}

// Without a quit request the same waits go on: a stalled engine only ends at the deadline.
TEST_F(EngineLaunch, NoQuitWantedWaitsForTheStalledEngine) {
  setenv("VORLEN_FAKE_ENGINE", "stall", 1);
  GameSession session(Settings(1500), 0);
  session.SetScenarioFile("level.tsc");
  int asked = 0;
  session.quitWanted = [&] {
    ++asked;
    return false;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session.LaunchEngine(false), std::string(GameSession::kLoadFailed));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_GT(asked, 0);
  EXPECT_EQ(fractions, (std::vector<float>{0x1999 / 65535.0f}));
  session.quitWanted = nullptr;
  ExpectNothingLeft(session);
}

TEST_F(EngineLaunch, TheEngineGetsItsSevenArguments) {
  struct ArgvCase {
    const char* name;
    std::vector<int32_t> players;  // connection 0, 1, ...
    bool network;
    int16_t campaign, level;
    std::string scenario, profile;
    const char* mask;
  };
  const std::vector<ArgvCase> cases = {
      {"alone", {0}, false, -1, -1, "levels/demo.tsc", "default", "1"},
      {"network with player 2", {0, -1, 2}, true, -1, -1, "levels/demo.tsc", "default", "32773"},
      {"campaign", {0}, false, 3, 7, "levels/demo.tsc", "default", "1"},
      {"blanks", {0}, false, -1, -1, "my levels/a b.tsc", "Player One", "1"},
  };
  setenv("VORLEN_FAKE_ENGINE", "bytewise", 1);
  for (const ArgvCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameSession session(Settings(), 0);
    for (size_t i = 0; i < c.players.size(); ++i) session.connectionPlayer[i] = c.players[i];
    session.campaignIndex = c.campaign;
    session.levelIndex = c.level;
    session.profileName = c.profile;
    session.SetScenarioFile(c.scenario);
    ASSERT_EQ(session.LaunchEngine(c.network), std::nullopt);
    const std::vector<std::string> expected = {"\"" + c.scenario + "\"",
                                               c.mask,
                                               std::to_string(session.EngineServerPort()),
                                               std::to_string(session.LinkPort()),
                                               std::to_string(c.campaign),
                                               std::to_string(c.level),
                                               "\"" + c.profile + "\""};
    EXPECT_EQ(ReadLines(argvFile), expected);
    session.StopEngine();
    ExpectNothingLeft(session);
  }
}

TEST_F(EngineLaunch, TheLinkRefusesConnectionsFromOtherAddresses) {
  const std::optional<std::string> address = testing_support::NonLoopbackAddress();
  if (!address) GTEST_SKIP() << "the machine has no address besides loopback";
  setenv("VORLEN_FAKE_ENGINE", "never", 1);
  GameSession session(Settings(300), 0);
  session.SetScenarioFile("level.tsc");
  std::optional<bool> connected;
  session.pumpEvents = [&] {
    if (connected) return;
    TcpConnection outsider;
    connected = TcpConnect(outsider, *address, session.LinkPort(), false);
  };
  EXPECT_EQ(session.LaunchEngine(false), GameSession::kConnectFailed);
  ASSERT_TRUE(connected.has_value());
  EXPECT_FALSE(*connected);
  session.pumpEvents = nullptr;
  ExpectNothingLeft(session);
}

bool MachineHasIpv6Loopback() {
  const int s = socket(AF_INET6, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return bound;
}

TEST_F(EngineLaunch, TheLinkListensOnTheIpv6LoopbackToo) {
  if (!MachineHasIpv6Loopback()) GTEST_SKIP() << "the machine has no IPv6 loopback";
  // The started engine stays silent; the test itself speaks the engine's part over ::1.
  setenv("VORLEN_FAKE_ENGINE", "never", 1);
  GameSession session(Settings(5000), 0);
  session.SetScenarioFile("level.tsc");
  TcpConnection engineSide;
  session.pumpEvents = [&] {
    if (engineSide.IsConnected()) return;
    ASSERT_TRUE(TcpConnect(engineSide, "::1", session.LinkPort(), false));
    std::vector<uint8_t> bytes = {0x00, 0x80, 0xFF, 0xFF};
    for (uint32_t p = 0; p < 15; ++p) {
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(FakeEngineKey(p) >> (8 * b)));
    }
    EXPECT_EQ(engineSide.Send(bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  };
  EXPECT_EQ(session.LaunchEngine(false), std::nullopt);
  EXPECT_EQ(session.localKey, FakeEngineKey(0));
  EXPECT_EQ(fractions, (std::vector<float>{0x8000 / 65535.0f}));
  session.pumpEvents = nullptr;
  engineSide.Close();
  session.StopEngine();
  ExpectNothingLeft(session);
}

}  // namespace
