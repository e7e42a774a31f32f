// Sessions side by side in one process for the lobby tests: each with its own settings
// record, chat lines and pending request, all on loopback ports of their own.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "session/GameSession.h"
#include "session/PendingRequest.h"

namespace lobbytest {

struct Peer {
  explicit Peer(const std::string& name, uint16_t engineServerPort = 7614, Configuration* configuration = nullptr) {
    GameSessionSettings settings;
    settings.gameServerPort = 0;
    settings.gameQueryPort = 0;
    settings.engineServerPort = engineServerPort;
    settings.localServerPort = 0;
    SessionLinks links;
    links.pendingRequest = &pending;
    links.setNumber = [this](uint16_t n, int32_t v) { numbers[n] = v; };
    links.setText = [this](uint16_t n, const std::string& t) {
      texts[n] = t;
      if (onText) onText(n, t);
    };
    links.chatLine = [this](const std::string& line) { chat.push_back(line); };
    links.configuration = configuration;
    links.clock = [this]() -> uint32_t { return clock ? clock() : static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count()); };
    session = std::make_unique<GameSession>(settings, 0, links);
    session->profileName = name;
  }
  GameSession& operator*() { return *session; }
  GameSession* operator->() { return session.get(); }

  int32_t pending = 0;
  std::map<uint16_t, int32_t> numbers;
  std::map<uint16_t, std::string> texts;
  std::vector<std::string> chat;
  std::function<uint32_t()> clock;
  // Also given each text, as the program gives them to the interface's settings.
  std::function<void(uint16_t, const std::string&)> onText;
  std::unique_ptr<GameSession> session;
};

// Runs every session's frame until the condition holds or `ms` passed; by default 5 s, a
// liveness limit (longer in the sanitizer build). A given `ms` is kept as it is: for
// "nothing comes within" checks.
inline bool PumpUntil(const std::vector<Peer*>& peers, const std::function<bool()>& done, int ms = -1) {
  if (ms < 0) ms = testing_support::LimitMs(5000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    for (Peer* peer : peers) (*peer)->Update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A few frames, for "nothing happens" checks.
inline void PumpFor(const std::vector<Peer*>& peers, int ms) {
  PumpUntil(peers, [] { return false; }, ms);
}

inline GameListEntry EntryOf(Peer& host, const std::string& scenario) {
  GameListEntry entry;
  entry.host = "127.0.0.1";
  entry.port = host->LobbyServer().Port();
  entry.queryPort = host->QueryPort();
  entry.scenarioPath = scenario;
  entry.gameName = "Test game";
  return entry;
}

// The host hosts `scenario` as `gameName`, the joiner takes a seat, both say they are ready
// and the host's engine starts, the joiner told to join it. Fails the calling test fatally
// when a step fails: call it through ASSERT_NO_FATAL_FAILURE.
inline void HostJoinAndLaunch(Peer& host, Peer& joiner, const std::string& scenario, const std::string& gameName) {
  ASSERT_TRUE(host->HostGame("", scenario, gameName, false));
  ASSERT_TRUE(joiner->JoinGame(EntryOf(host, scenario)));
  ASSERT_TRUE(PumpUntil({&host, &joiner}, [&] { return host->connectionPlayer[1] >= 0; }));
  host->ToggleReady();
  joiner->ToggleReady();
  ASSERT_TRUE(PumpUntil({&host, &joiner}, [&] { return host->AllPlayersReady(); }));
  ASSERT_EQ(host->LaunchEngine(true), std::nullopt);
  ASSERT_TRUE(PumpUntil({&host, &joiner}, [&] { return joiner.pending == RequestCode::kJoinedGame; }));
}

}  // namespace lobbytest
