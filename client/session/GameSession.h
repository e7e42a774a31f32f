// The program-wide game session: the scenario file the next game or editor opens, and the
// engine process it starts for a game played here, with the TCP link the engine connects
// back on (loading progress, then the players' keys). Hosting, joining and the lobby come
// with their own work; their calls are only reported to the observer for now.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/ScenarioSettings.h"
#include "net/GameFilesDescription.h"
#include "net/Sockets.h"
#include "sys/Process.h"

class MessageClient;

// What a session is built with (the client passes its configuration; tests their own).
struct GameSessionSettings {
  // The engine program, started in the current folder.
  std::string enginePath = "./Tidewarden";
  // The port the engine link listens on (0: any free port; the engine is told the real one).
  uint16_t localServerPort = 7613;
  // The port of the engine's message server.
  uint16_t engineServerPort = 7614;
  int32_t sendBufferSize = 262144;
  // The whole launch, from the listen to the key block, ends by this many milliseconds.
  uint32_t launchDeadlineMs = 500000;
};

class GameSession {
 public:
  static constexpr int kConnections = 15;
  static constexpr int kPlayers = 15;
  // The launch's failure texts.
  static constexpr const char* kLaunchFailed = "Could not launch Tidewarden executable";
  static constexpr const char* kConnectFailed = "Tidewarden failed to connect to rendering client";
  static constexpr const char* kLoadFailed = "Tidewarden failed to load";
  static constexpr const char* kAuthenticateFailed = "Unable to authenticate to Tidewarden";

  // `console` receives the session's notes (may be empty); `pendingRequest` is the slot the
  // session may store a screen change in (may be null).
  GameSession(GameSessionSettings settings, int32_t localPlayer, std::function<void(const std::string&)> console = {},
               int32_t* pendingRequest = nullptr);
  explicit GameSession(int32_t localPlayer) : GameSession(GameSessionSettings{}, localPlayer) {}
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  int32_t LocalPlayer() const { return localPlayer_; }
  const std::string& ScenarioFile() const { return scenarioFile_; }
  // Keeps the path, then reads the game's files with the engine's readers: a replay (by its
  // magic) names its scenario; the scenario's index or a saved state's head gives the
  // signature, and the settings file it names (resolved where the engine resolves it) the
  // scenario's settings. What cannot be read is left empty (signature and settings
  // cleared), and `ScenarioReadError` says why.
  void SetScenarioFile(const std::string& file);
  const GameFilesDescription& Signature() const { return signature_; }
  const ScenarioSettings& Scenario() const { return scenario_; }
  const std::string& ScenarioReadError() const { return scenarioReadError_; }

  // Sets up a game on the file: the local player takes the scenario's first player, every
  // other present player is the AI. False for an empty path. With a game name the game
  // would be hosted over the network, which this session cannot do yet: false, nothing set
  // up beyond the players.
  bool HostGame(const std::string& password, const std::string& path, const std::string& gameName, bool isPublic);
  // Player p's seat goes to connection c (0 the local player; -1 the AI); p = -1 takes the
  // lowest present player no connection holds.
  void AssignPlayer(int32_t connection, int32_t player, bool updateWeb);
  void ClearPlayers();
  // The name the local player plays under: the profile's, else "default".
  std::string GetPlayerName() const { return profileName.empty() ? std::string("default") : profileName; }
  const std::array<std::string, kPlayers>& PlayerNames() const { return playerNames_; }
  const std::array<std::string, kPlayers>& DisplayLines() const { return displayLines_; }
  const GameSessionSettings& Settings() const { return settings_; }

  // Ends the engine (closing the link, then waiting up to 2 s before killing it) and
  // whatever else of the game runs. Harmless when nothing runs.
  void StopEngine();
  void CloseLobbyConnection();
  // Starts the engine on the scenario file, shows its loading progress and takes the keys.
  // None on success, else the text to show (everything started is stopped again).
  std::optional<std::string> LaunchEngine(bool network);
  // Joins the engine's message server as the local player with its key, under
  // GetPlayerName.
  bool ConnectToEngine(MessageClient& client, const GameFilesDescription& files);
  // Per-frame network work.
  void Update();
  // Removes the port mappings made for hosting.
  void RemovePortMappings();

  bool EngineRunning() const { return engineRunning_; }
  pid_t EnginePid() const { return engineProcess_.pid; }
  // The port the link listened on at the last launch.
  uint16_t LinkPort() const { return linkPort_; }
  const std::string& HostName() const { return hostName_; }
  uint16_t EngineServerPort() const { return settings_.engineServerPort; }
  const std::array<uint32_t, kPlayers>& Keys() const { return keys_; }

  // The player number of each connection (0: the local player; -1: none).
  std::array<int32_t, kConnections> connectionPlayer{};
  uint32_t localPlayer = 0;
  uint32_t localKey = 0;
  // The selected profile's name and its campaign and level (-1 outside a campaign).
  std::string profileName = "default";
  int16_t campaignIndex = -1;
  int16_t levelIndex = -1;

  // When set, stands in for the whole launch (tests of the screen changes, where no engine
  // may run).
  std::function<std::optional<std::string>(bool network)> launchStandIn;
  // Called between the short waits of a launch, so the window keeps answering.
  std::function<void()> pumpEvents;
  // Sees every call above by its name (tests follow the transitions with it).
  std::function<void(const std::string&)> observer;

 private:
  void Note(const char* call) {
    if (observer) observer(call);
  }
  std::optional<std::string> Fail(const char* text);
  void TerminateEngine();

  GameSessionSettings settings_;
  std::function<void(const std::string&)> console_;
  int32_t* pendingRequest_ = nullptr;
  int32_t localPlayer_;
  std::string scenarioFile_;

  bool engineRunning_ = false;
  TcpServer engineLink_;
  sys::ProcessInfo engineProcess_;
  uint16_t linkPort_ = 0;
  std::string hostName_;
  std::array<uint32_t, kPlayers> keys_{};

  GameFilesDescription signature_;
  ScenarioSettings scenario_;
  std::string scenarioReadError_;
  std::array<std::string, kPlayers> playerNames_;
  std::array<std::string, kPlayers> displayLines_;
  std::array<bool, kPlayers> ready_{};
  std::string gameName_;
  std::string password_;
};

// The seven engine arguments: the quoted path, the player mask, the two ports, campaign and
// level, the quoted profile. None when the path or profile holds a quote or control
// character (the engine could not read it back).
std::optional<std::vector<std::string>> EngineArguments(const std::string& scenarioPath, uint16_t playerMask,
                                                        uint16_t engineServerPort, uint16_t linkPort,
                                                        int16_t campaignIndex, int16_t levelIndex,
                                                        const std::string& profile);
// Bit p for each connection's player p (not -1), plus 0x8000 for a network game.
uint16_t EnginePlayerMask(const std::array<int32_t, GameSession::kConnections>& connectionPlayer, bool network);
