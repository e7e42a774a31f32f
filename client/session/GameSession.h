// The program-wide game session: the scenario file the next game or editor opens, the
// engine process it starts for a game played here, with the TCP link the engine connects
// back on (loading progress, then the players' keys), and the lobby of a network game:
// hosting it (a message server), joining one (a message client), seats, readiness, chat,
// and the game-query datagrams that measure the ping of listed games.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "host/ScenarioSettings.h"
#include "net/GameFilesDescription.h"
#include "net/MessageClient.h"
#include "net/MessageServer.h"
#include "net/Sockets.h"
#include "session/CommunityChat.h"
#include "session/GameList.h"
#include "session/PortMapping.h"
#include "session/ReplayRecordingCheck.h"
#include "session/SaveWatch.h"
#include "session/WebServiceClient.h"
#include "sys/Process.h"

class Configuration;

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
  // The hosted lobby's port and the game-query datagrams' port (0: any free port).
  uint16_t gameServerPort = 7014;
  uint16_t gameQueryPort = 7013;
  // The web service's host, named in its failure texts.
  std::string webServiceHost = "localhost";
  // The per-user data folder the engine records its replays in; empty: a launch does not
  // check that its game is recorded.
  std::string userDataFolder;
};

// The web service as the session calls it (the web service client implements it). Without
// one every call counts as not sent.
class SessionWebService {
 public:
  virtual ~SessionWebService() = default;
  // True when the registration was sent.
  virtual bool RegisterGame(const std::string& scenarioPath, const std::string& address, int32_t players,
                            const std::string& gameName, bool isPrivate) = 0;
  virtual void JoinGame(const GameListEntry& entry) = 0;
  virtual void UpdatePlayers() = 0;
  virtual void UpdateGame(bool hosting, bool engineRunning) = 0;
};

// What the session reaches beyond itself, all given at construction (tests build several
// sessions side by side). Every member may be empty.
struct SessionLinks {
  // The session's notes.
  std::function<void(const std::string&)> console;
  // Where the session stores a screen change.
  int32_t* pendingRequest = nullptr;
  // Interface settings by number.
  std::function<void(uint16_t, int32_t)> setNumber;
  std::function<void(uint16_t, const std::string&)> setText;
  // A line for the console window (lobby chat).
  std::function<void(const std::string&)> chatLine;
  // Milliseconds, wrapping; the monotonic clock when empty.
  std::function<uint32_t()> clock;
  SessionWebService* web = nullptr;
  // The program's configuration: with it the session runs its own game-list service client
  // (the key `WebServiceHost`, used when `web` is empty) and maps ports within its free
  // port pool, writing mapped ports back into it.
  Configuration* configuration = nullptr;
};

// A scenario path a remote peer names: "\" is read as "/"; refused (an error text naming
// it) when empty, absolute, with a ".." part, over 255 bytes or not a ".tsc", ".sts" or
// ".rrp" file.
std::optional<std::string> CheckRemoteScenarioPath(std::string& path);

class GameSession {
 public:
  static constexpr int kConnections = 15;
  static constexpr int kPlayers = 15;
  // The launch's failure texts.
  static constexpr const char* kLaunchFailed = "Could not launch Tidewarden executable";
  static constexpr const char* kConnectFailed = "Tidewarden failed to connect to rendering client";
  static constexpr const char* kLoadFailed = "Tidewarden failed to load";
  static constexpr const char* kAuthenticateFailed = "Unable to authenticate to Tidewarden";
  // The player asked to quit while the launch waited for the engine (see quitWanted).
  static constexpr const char* kLaunchAbandoned = "Loading abandoned: the game is closing";

  // `console` receives the session's notes (may be empty); `pendingRequest` is the slot the
  // session may store a screen change in (may be null).
  GameSession(GameSessionSettings settings, int32_t localPlayer, std::function<void(const std::string&)> console = {},
               int32_t* pendingRequest = nullptr);
  GameSession(GameSessionSettings settings, int32_t localPlayer, SessionLinks links);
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
  // other present player is the AI. False for an empty path. With a game name the game is
  // hosted: a lobby server with a slot per further player (none for a one-player
  // scenario), game queries answered when public. False (setting 199) for a scenario
  // without players or a lobby port that cannot be opened.
  bool HostGame(const std::string& password, const std::string& path, const std::string& gameName, bool isPublic);
  // Connects to the entry's lobby (at most 10 s, the window pumped meanwhile). False with
  // the message layer's error text set when it cannot.
  bool JoinGame(const GameListEntry& entry);
  // Seat changes: connection c takes player p, the holder of p takes c's former seat.
  void ChoosePlayer(int32_t connection, int32_t player);
  void RequestPlayerNumber(int32_t player);
  void ToggleReady();
  void SendPlayerLine(int32_t player);
  bool AllPlayersReady() const;
  // Why the host's Start game started nothing (interface setting 199); the text goes again
  // as soon as every seated player is ready.
  static constexpr const char* kNotAllReady = "Not every player is ready: each one presses Ready first";
  void SayNotAllReady();
  void KickPlayer(int32_t player, const std::string& reason);
  // Hosting: "sender: text" (or "*** text") to the console and to all; joined: to the host.
  void SendChatLine(const std::string& text, const std::string* sender);
  void SendPassword(const std::string& password);
  std::string GetPlayerAddress(int32_t player) const;
  std::string CopyConnectionName(int32_t slot) const;
  void BanAddress(const std::string& address);
  void UnbanAddress(const std::string& address);
  // Appends a listed game and sends it a query (its ping comes with the answer).
  void AddGameListEntry(GameListEntry entry);
  // Binds the game-query socket when not bound; false when it cannot.
  bool BindQueries();
  // What the frame does with one event of the hosted lobby (a MessageServer event of a
  // slot) and with one message of the joined lobby; public for the fuzzers.
  void HandleSlotEvent(int event, int32_t slot, uint8_t kind, std::span<const uint8_t> data);
  void HandleLobbyMessage(uint8_t kind, std::span<const uint8_t> data);
  // One game-query datagram from a sender, as the frame takes it.
  void HandleQueryDatagram(std::span<const uint8_t> data, const PeerAddress& sender);
  // Player p's seat goes to connection c (0 the local player; -1 the AI); p = -1 takes the
  // lowest present player no connection holds.
  void AssignPlayer(int32_t connection, int32_t player, bool updateWeb);
  void ClearPlayers();
  // The name the local player plays under: the one logged in to the game-list service, else
  // the profile's, else "default".
  std::string GetPlayerName() const;
  const std::array<std::string, kPlayers>& PlayerNames() const { return playerNames_; }
  const std::array<std::string, kPlayers>& DisplayLines() const { return displayLines_; }
  const GameSessionSettings& Settings() const { return settings_; }
  const std::array<bool, kPlayers>& Ready() const { return ready_; }
  bool Hosting() const { return hosting_; }
  bool LobbyClientOpen() const { return lobbyClientOpen_; }
  MessageServer& LobbyServer() { return lobbyServer_; }
  MessageClient& LobbyClient() { return lobbyClient_; }
  uint16_t QueryPort() const { return queries_.Port(); }
  bool QueriesBound() const { return queriesBound_; }
  GameList& Games() { return gameList_; }
  const std::string& GameName() const { return gameName_; }

  // Ends the engine (closing the link, then waiting up to 2 s before killing it) and
  // whatever else of the game runs. Harmless when nothing runs.
  void StopEngine();
  // Sends the game-list service's queued requests, waiting for them at most `limitMs`.
  void FinishWebRequests(uint32_t limitMs);
  void CloseLobbyConnection();
  // Starts the engine on the scenario file, shows its loading progress and takes the keys.
  // None on success, else the text to show (everything started is stopped again).
  std::optional<std::string> LaunchEngine(bool network);
  // Joins the engine's message server as the local player with its key, under
  // GetPlayerName. False without trying after a failed launch (the error text is the
  // launch's): whatever listens on the port then is not this game's engine.
  // What the player does before the engine admits the link (orders, pause, speed, a save in
  // the game's first frames) waits, up to kHeldBeforeJoin messages, and goes once it does.
  bool ConnectToEngine(MessageClient& client, const GameFilesDescription& files);
  // A few seconds of a player's busiest clicking, one message each; more is dropped and said.
  static constexpr size_t kHeldBeforeJoin = 32;
  // Per-frame network work; an engine that ended by itself is reaped (ReapEndedEngine).
  void Update();
  // An engine process that ended on its own (it crashed or was killed) is reaped at once and
  // its pid forgotten and its link closed, so neither lingers (a finished process, a socket
  // in CLOSE-WAIT) until the player leaves the game; the session still counts the engine as
  // started until StopEngine. One non-blocking wait.
  void ReapEndedEngine();
  // When this session's own engine has ended by itself (its link to the game closed under
  // it), the text the player reads instead of the lost link's: that the game's engine
  // stopped, and how (the signal that killed it, or its exit code). Waits up to `waitMs` for
  // an engine whose link just closed to finish ending. Empty while no engine of this
  // session's has ended: a joined game's, or one still running.
  std::string OwnEngineEndText(uint32_t waitMs = kEngineEndWaitMs);
  static constexpr uint32_t kEngineEndWaitMs = 500;
  // The text the player reads when the game's link to its engine closed, or a connect to it
  // failed, with `linkError`, where the session knows better than the link: its own engine
  // ended (OwnEngineEndText); or, in a joined game, the link went without the host's word
  // and the host's machine refuses connections on the engine's port, so the engine is gone
  // and joining again cannot work (kHostGameStoppedText). Empty keeps the link's text: the
  // engine may still be there (or the host did not answer within `waitMs`).
  std::string LinkEndText(const std::string& linkError, uint32_t waitMs = kEngineEndWaitMs);
  // Removes the port mappings made for hosting: a mapping job still running gets a bounded
  // wait first.
  void RemovePortMappings();
  // Starts mapping the lobby, engine and query ports on the gateway (nothing while mapped or
  // mapping); the frame takes the result: the mapped ports, or setting 210 := the failure.
  void MapPortsUpnp();
  bool PortsMapped() const { return portsMapped_; }
  PortMapper& Ports() { return portMapper_; }
  // The session's own game-list service client (none without a configuration) and
  // community chat.
  WebServiceClient* Web() { return web_.get(); }
  CommunityChat& Chat() { return chat_; }

  bool EngineRunning() const { return engineRunning_; }
  // The engine this session started has ended by itself (reaped by ReapEndedEngine).
  bool EngineEnded() const { return engineEndStatus_.has_value(); }
  pid_t EnginePid() const { return engineProcess_.pid; }
  // The port the link listened on at the last launch.
  uint16_t LinkPort() const { return linkPort_; }
  const std::string& HostName() const { return hostName_; }
  uint16_t EngineServerPort() const { return settings_.engineServerPort; }
  const std::array<uint32_t, kPlayers>& Keys() const { return keys_; }

  // The save last asked of an engine this session started, until its outcome is known.
  SaveWatch saveWatch;
  // After a launch that worked: why its game is not recorded as the configuration asks,
  // for the player; empty when it is (or none was asked). Taking it empties it.
  std::string TakeRecordingNote() { return std::exchange(recordingNote_, std::string()); }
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
  // Asked after each pumpEvents of a launch: true when the player wants to quit (the window's
  // close box, a quit signal). The launch then stops the engine and returns kLaunchAbandoned
  // instead of waiting for an engine that may never answer.
  std::function<bool()> quitWanted;
  // Sees every call above by its name (tests follow the transitions with it).
  std::function<void(const std::string&)> observer;
  // While a game is open: its local player's (defeat, victory) masks, which StopEngine
  // reports to the game-list service as the game's result.
  std::function<std::optional<std::pair<uint16_t, uint16_t>>()> gameOutcome;

 private:
  class WebLink;
  void Note(const char* call) {
    if (observer) observer(call);
  }
  std::optional<std::string> Fail(const std::string& text);
  void TerminateEngine();
  void StopEngineProcess();
  uint32_t Now() const;
  void SetNumber(uint16_t index, int32_t value) {
    if (links_.setNumber) links_.setNumber(index, value);
  }
  void SetText(uint16_t index, const std::string& text) {
    if (index == kHostTextSetting) notAllReadyShown_ = false;
    if (links_.setText) links_.setText(index, text);
  }
  static constexpr uint16_t kHostTextSetting = 199;
  // 199 holds kNotAllReady, put there by SayNotAllReady and not replaced by the session since.
  bool notAllReadyShown_ = false;
  bool RecordExists(int32_t player) const;
  void UpdateHostedLobby();
  void UpdateJoinedLobby();
  void UpdateQueries();
  void HandleSlotMessage(int32_t slot, uint8_t kind, std::span<const uint8_t> data);
  void RefuseScenario(const std::string& path, const std::string& why);
  void LobbyLost(const std::string& text);
  void ForgetScenario();
  void WebUpdateGame();
  void UpdateWeb();
  void UpdatePortMapping();
  void ReportGameEnd();
  int32_t JoinedHumans() const;
  // The web service's host as its texts name it.
  std::string WebServiceHostName() const;

  GameSessionSettings settings_;
  SessionLinks links_;
  std::function<void(const std::string&)> console_;
  int32_t* pendingRequest_ = nullptr;
  int32_t localPlayer_;
  std::string scenarioFile_;

  bool engineRunning_ = false;
  TcpServer engineLink_;
  sys::ProcessInfo engineProcess_;
  // How the engine started last ended by itself (its wait status), once reaped.
  std::optional<int> engineEndStatus_;
  uint16_t linkPort_ = 0;
  // The port this player's own engines serve on: the configured one, or the one UPnP mapped.
  // A joined game's engine port (the host's, from its keys) replaces settings_'s for that
  // game only.
  uint16_t ownEngineServerPort_ = 0;
  std::string hostName_;
  std::array<uint32_t, kPlayers> keys_{};
  // Why the last launch failed (empty after one that worked, or a joined game's keys):
  // ConnectToEngine then joins nothing.
  std::string launchFailure_;
  ReplayRecordingCheck recordingCheck_;
  std::string recordingNote_;

  GameFilesDescription signature_;
  ScenarioSettings scenario_;
  std::string scenarioReadError_;
  std::array<std::string, kPlayers> playerNames_;
  std::array<std::string, kPlayers> displayLines_;
  std::array<bool, kPlayers> ready_{};
  std::string gameName_;
  std::string password_;

  bool hosting_ = false;
  MessageServer lobbyServer_;
  // After the keys went out the lobby stays open until every joiner closed or this time.
  bool lobbyClosing_ = false;
  uint32_t lobbyCloseBy_ = 0;
  MessageClient lobbyClient_;
  bool lobbyClientOpen_ = false;
  DatagramSocket queries_;
  bool queriesBound_ = false;
  GameList gameList_;

  std::unique_ptr<WebServiceClient> web_;
  std::unique_ptr<WebLink> webLink_;
  bool loginPending_ = false;
  CommunityChat chat_;
  PortMapper portMapper_;
  bool portsMapped_ = false;
};

// The session's calls into its own game-list service client.
class GameSession::WebLink : public SessionWebService {
 public:
  WebLink(GameSession& session, WebServiceClient& web) : session_(session), web_(web) {}
  bool RegisterGame(const std::string& scenarioPath, const std::string& address, int32_t players,
                    const std::string& gameName, bool isPrivate) override;
  void JoinGame(const GameListEntry& entry) override;
  void UpdatePlayers() override;
  void UpdateGame(bool hosting, bool engineRunning) override;

 private:
  GameSession& session_;
  WebServiceClient& web_;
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
