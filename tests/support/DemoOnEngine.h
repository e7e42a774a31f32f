#pragma once
// The opening of the client tests that play against a real Tidewarden: the engine started on a
// scenario for player 0 with a configuration, its link taken with the players' keys, and the
// client's side of the same game opened (scenario, session, player count). Header-only: the
// tests that use it already link the harness and the session.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "EngineHarness.h"
#include "TestSupport.h"
#include "host/EngineLink.h"
#include "net/MessageClient.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "sys/Clock.h"

struct DemoOnEngine {
  engine_harness::EngineHarness harness;
  PlayerKeyTable keys{};
  std::unique_ptr<ClientGame> game;
  GameSession session{0};
  uint32_t playerCount = 0;
};

// Starts the engine as `launch` says and opens its game as the client does (a campaign
// level's with `campaign`). Fails the calling test fatally when a step fails: call it
// through ASSERT_NO_FATAL_FAILURE.
inline void StartGameOnEngine(DemoOnEngine& demo, const engine_harness::EngineLaunch& launch,
                              const std::string& configuration, bool campaign) {
  const std::string& scenario = launch.scenarioPath;
  demo.harness.WriteConfiguration(configuration);
  ASSERT_TRUE(demo.harness.Launch(launch));
  ASSERT_TRUE(demo.harness.AcceptLink()) << demo.harness.EngineOutput();
  ASSERT_FALSE(demo.harness.ReadProgressWords().empty());
  std::vector<uint8_t> block;
  ASSERT_TRUE(demo.harness.ReadKeyBlock(block)) << demo.harness.EngineOutput();
  ASSERT_EQ(block.size(), kKeyBlockSize);
  demo.keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));

  std::string error;
  demo.game = ClientGame::Open(scenario, campaign, false, error);
  ASSERT_TRUE(demo.game) << error;
  demo.session.SetScenarioFile(scenario);
  demo.game->SetScenario(demo.session.Scenario(), 0);
  demo.playerCount = static_cast<uint32_t>(demo.session.Scenario().PlayerCount());
}

// Links `client` to the demo's engine as player 0 and hands it to the demo's game; false when
// the connection does not open.
inline bool LinkFirstPlayer(DemoOnEngine& demo, MessageClient& client) {
  if (!client.Connect("127.0.0.1", demo.harness.EnginePort(), 0, "anna", &demo.game->Files(), nullptr, 0,
                      demo.keys[0]))
    return false;
  demo.game->SetEngine(&client);
  return true;
}

// The scenario played alone by player 0.
inline void StartDemoOnEngine(DemoOnEngine& demo, const std::string& scenario, const std::string& configuration) {
  engine_harness::EngineLaunch launch;
  launch.scenarioPath = scenario;
  launch.playerMask = 1;
  StartGameOnEngine(demo, launch, configuration, false);
}

// Runs the client's side of the game (its messages, then `everyFrame`) until `done`; false when
// the link is lost or the liveness limit passes (longer in the sanitizer build).
template <class EveryFrame>
bool PumpGameUntil(ClientGame& game, const std::function<bool()>& done, uint32_t limitMs, EveryFrame&& everyFrame) {
  const auto liveness = static_cast<uint32_t>(testing_support::LimitMs(static_cast<int>(limitMs)));
  const uint32_t start = sys::MonotonicMs();
  while (!done()) {
    if (sys::MonotonicMs() - start > liveness || game.ConnectionLost()) return false;
    game.Update();
    everyFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
