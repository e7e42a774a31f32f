// The game session: launching the engine, its link and loading progress, the keys, joining
// the engine's server, and stopping it all again.
#include "session/GameSession.h"

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "bytes/ByteWriter.h"
#include "host/FileText.h"
#include "host/GameLoader.h"
#include "host/ReplayFile.h"
#include "host/SavedStateFile.h"
#include "host/ScenarioEntryFile.h"
#include "net/MessageClient.h"
#include "net/Sockets.h"
#include "platform/Keys.h"
#include "session/EngineLinkReader.h"
#include "session/FileList.h"
#include "session/LoadingScreen.h"
#include "sys/Files.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kLobbyKeys = 9;
constexpr uint32_t kLobbyCloseGraceMs = 2000;

// Each wait of the launch lasts at most this long before the window's events are pumped
// and the engine and the deadline are checked again.
constexpr int kSliceMs = 10;
// How long a closed link gives the engine to end by itself before it is killed.
constexpr auto kEngineExitWait = std::chrono::seconds(2);
// How long the program's end waits for the game-list service's last requests.
constexpr uint32_t kQuitWebWaitMs = 1500;

// The file's magic: the text and its zero byte.
bool StartsWith(const std::vector<uint8_t>& bytes, const char* magic) {
  const size_t length = std::strlen(magic) + 1;
  return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

bool PrintableArgument(const std::string& text) {
  for (unsigned char c : text) {
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// True when a program accepts TCP connections on the loopback port (127.0.0.1 or ::1). A
// loopback connect is answered at once, accepted or refused.
bool LoopbackPortAnswers(uint16_t port) {
  if (port == 0) return false;
  for (const char* address : {"127.0.0.1", "::1"}) {
    TcpConnection probe;  // closed again when it goes
    if (TcpConnect(probe, address, port, false)) return true;
  }
  return false;
}

// A launch failure that names the port another program holds, and where to change it.
std::string PortHeldText(const char* failure, uint16_t port, const char* key) {
  return std::string(failure) + ": port " + std::to_string(port) + " is held by another program (set another " + key +
         " in configuration.ini)";
}

}  // namespace

uint16_t EnginePlayerMask(const std::array<int32_t, GameSession::kConnections>& connectionPlayer, bool network) {
  uint16_t mask = network ? 0x8000 : 0;
  for (int32_t player : connectionPlayer) {
    if (player >= 0 && player < GameSession::kPlayers) mask = static_cast<uint16_t>(mask | (1u << player));
  }
  return mask;
}

std::optional<std::vector<std::string>> EngineArguments(const std::string& scenarioPath, uint16_t playerMask,
                                                        uint16_t engineServerPort, uint16_t linkPort,
                                                        int16_t campaignIndex, int16_t levelIndex,
                                                        const std::string& profile) {
  if (!PrintableArgument(scenarioPath) || !PrintableArgument(profile)) return std::nullopt;
  return std::vector<std::string>{"\"" + scenarioPath + "\"",       std::to_string(playerMask),
                                  std::to_string(engineServerPort), std::to_string(linkPort),
                                  std::to_string(campaignIndex),    std::to_string(levelIndex),
                                  "\"" + profile + "\""};
}

GameSession::GameSession(GameSessionSettings settings, int32_t localPlayer,
                         std::function<void(const std::string&)> console, int32_t* pendingRequest)
    : GameSession(std::move(settings), localPlayer, SessionLinks{std::move(console), pendingRequest, {}, {}, {}, {}, nullptr}) {}

GameSession::GameSession(GameSessionSettings settings, int32_t localPlayer, SessionLinks links)
    : settings_(std::move(settings)),
      links_(std::move(links)),
      console_(links_.console),
      pendingRequest_(links_.pendingRequest),
      localPlayer_(localPlayer),
      chat_(links_.clock) {
  ownEngineServerPort_ = settings_.engineServerPort;
  if (links_.configuration) {
    web_ = std::make_unique<WebServiceClient>(*links_.configuration, links_.clock);
    if (!links_.web) {
      webLink_ = std::make_unique<WebLink>(*this, *web_);
      links_.web = webLink_.get();
    }
  }
  connectionPlayer.fill(-1);
  connectionPlayer[0] = localPlayer;
}

GameSession::~GameSession() {
  observer = nullptr;
  StopEngine();
  // The program is going: what StopEngine queued for the game-list service (the hosted game's
  // end) is sent now, or the game would stay listed after its host quit.
  FinishWebRequests(kQuitWebWaitMs);
}

void GameSession::FinishWebRequests(uint32_t limitMs) {
  if (!web_) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (web_->Busy() && std::chrono::steady_clock::now() < deadline) {
    web_->Poll();
    if (web_->Busy()) std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
  }
}

std::optional<std::string> GameSession::Fail(const std::string& text) {
  StopEngine();
  if (console_) console_(text);
  launchFailure_ = text;
  return text;
}

std::optional<std::string> GameSession::LaunchEngine(bool network) {
  Note(network ? "LaunchEngine network" : "LaunchEngine");
  if (launchStandIn) return launchStandIn(network);
  // An engine of an earlier game goes; the lobby stays, its players are about to join.
  StopEngineProcess();
  keys_.fill(0);
  launchFailure_.clear();
  // An engine of one's own serves on one's own port, not on the host's of a game joined
  // before: on a machine that runs that host too the port is taken.
  settings_.engineServerPort = ownEngineServerPort_;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings_.launchDeadlineMs);

  // 1. The link: loopback only (127.0.0.1, and ::1 where the machine has it).
  // A port another program holds is named: the engine would otherwise meet that program.
  if (!engineLink_.Listen(false, settings_.localServerPort, 1, true)) {
    if (LoopbackPortAnswers(settings_.localServerPort))
      return Fail(PortHeldText(kConnectFailed, settings_.localServerPort, "LocalServerPort"));
    return Fail(kConnectFailed);
  }
  linkPort_ = engineLink_.Port();
  // Port 0 (the key's value unreadable as a number, or 0) would let the engine's server take
  // any free port, which no join could then find: said as such instead of a failed connect.
  if (settings_.engineServerPort == 0)
    return Fail(std::string(kLoadFailed) +
                ": EngineServerPort in configuration.ini is no port (set one from 1 to 65535)");
  // The engine could not open its server there and would only report a failed load.
  if (LoopbackPortAnswers(settings_.engineServerPort))
    return Fail(PortHeldText(kLoadFailed, settings_.engineServerPort, "EngineServerPort"));

  // 2-3. The command line, and the engine.
  const uint16_t mask = EnginePlayerMask(connectionPlayer, network);
  std::optional<std::vector<std::string>> arguments = EngineArguments(
      scenarioFile_, mask, settings_.engineServerPort, linkPort_, campaignIndex, levelIndex, profileName);
  recordingCheck_.Start(settings_.userDataFolder);
  if (!arguments || !sys::StartProcess(settings_.enginePath, *arguments, engineProcess_)) return Fail(kLaunchFailed);

  // 4.
  engineRunning_ = true;
  hostName_ = "localhost";
  if (links_.web) links_.web->UpdateGame(true, true);

  // 5. The engine's connection, in short slices up to the deadline; an engine that ended
  // will never connect.
  for (;;) {
    size_t length = 0;
    int index = -1;
    engineLink_.timeoutSeconds = 0;
    const SocketEvent event = engineLink_.Poll({}, length, index);
    if (event == SocketAccepted) break;
    if (event != SocketNothing || !sys::ProcessRunning(engineProcess_) || Clock::now() >= deadline)
      return Fail(kConnectFailed);
    if (pumpEvents) pumpEvents();
    if (quitWanted && quitWanted()) return Fail(kLaunchAbandoned);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
  }

  // 6-7. Progress words, then the key block, each read asking only for what is missing.
  EngineLinkReader reader;
  std::array<uint8_t, EngineLinkReader::kKeyBlockBytes> buffer{};
  const auto draw = [](float fraction) { DrawLoadingScreen(fraction); };
  while (reader.CurrentStep() == EngineLinkReader::Step::Progress ||
         reader.CurrentStep() == EngineLinkReader::Step::Keys) {
    const bool inKeys = reader.CurrentStep() == EngineLinkReader::Step::Keys;
    const char* failure = inKeys ? kAuthenticateFailed : kLoadFailed;
    if (Clock::now() >= deadline || !engineLink_.IsOpen() || !engineLink_.Client(0).inUse) return Fail(failure);
    // Each progress word redraws the loading screen, which pumps the window's events too.
    if (quitWanted && quitWanted()) return Fail(kLaunchAbandoned);
    pollfd waiting{engineLink_.Client(0).socket, POLLIN, 0};
    const int ready = poll(&waiting, 1, kSliceMs);
    if (ready == 0) {
      if (pumpEvents) pumpEvents();
      continue;
    }
    size_t length = 0;
    engineLink_.timeoutSeconds = 0;
    const SocketEvent event = engineLink_.Receive(std::span(buffer.data(), reader.Wanted()), length);
    if (event == SocketNothing) continue;
    if (event != SocketData) return Fail(failure);
    reader.Feed(std::span<const uint8_t>(buffer.data(), length), draw);
  }
  if (reader.CurrentStep() == EngineLinkReader::Step::Failed) return Fail(kLoadFailed);
  keys_ = reader.Keys();

  // 8. Each remote player's key, the engine's port and its player number.
  for (int32_t c = 1; c < kConnections; ++c) {
    const int32_t p = connectionPlayer[static_cast<size_t>(c)];
    if (!RecordExists(p)) continue;
    ByteWriter message;
    message.U32(keys_[static_cast<size_t>(p)]);
    message.U16(settings_.engineServerPort);
    message.U8(static_cast<uint8_t>(p));
    lobbyServer_.SendToSlot(c - 1, kLobbyKeys, message.Bytes());
  }
  // 9. The local player's key.
  const int32_t local = connectionPlayer[0];
  if (local < 0 || local >= kPlayers) return Fail(kAuthenticateFailed);
  localPlayer = static_cast<uint32_t>(local);
  localKey = keys_[static_cast<size_t>(local)];
  // The engine made its replay file, when it could, before it reported itself loaded.
  recordingNote_ = recordingCheck_.Finish();
  // 10. The lobby ends. Closing a socket with unread bytes resets it, which could swallow
  // the keys just sent: the server stays until every joiner closed or a grace time passed.
  if (hosting_) {
    hosting_ = false;
    lobbyClosing_ = lobbyServer_.IsOpen();
    lobbyCloseBy_ = Now() + kLobbyCloseGraceMs;
  }
  if (lobbyClientOpen_) CloseLobbyConnection();
  return std::nullopt;
}

void GameSession::TerminateEngine() {
  if (engineProcess_.pid <= 0) return;
  // The engine ends by itself once its link is closed; it gets a moment for that.
  const Clock::time_point until = Clock::now() + kEngineExitWait;
  while (sys::ProcessRunning(engineProcess_)) {
    if (Clock::now() >= until) {
      sys::StopProcess(engineProcess_);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  engineProcess_.pid = 0;
}

void GameSession::ReapEndedEngine() {
  int status = 0;
  if (engineProcess_.pid <= 0 || sys::ProcessRunning(engineProcess_, &status)) return;
  engineEndStatus_ = status;
  Note("engine ended by itself");
  // Its end of the link went with it: ours is closed too, instead of staying half-closed
  // until the player leaves the game.
  engineLink_.CloseAll();
}

std::string GameSession::OwnEngineEndText(uint32_t waitMs) {
  if (!engineRunning_) return {};
  // The link closes as the process ends: a moment more and it can be reaped.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    ReapEndedEngine();
    if (engineEndStatus_ || engineProcess_.pid <= 0 || Clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!engineEndStatus_) return {};
  const int status = *engineEndStatus_;
  std::string how;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = sigdescr_np(signal);
    how = "killed by signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    how = "it failed with exit code " + std::to_string(WEXITSTATUS(status));
  } else {
    // A script that ends the game ends its engine too.
    return "The game's engine has ended the game. Press Menu to return.";
  }
  return "The game's engine stopped: " + how + ". Press Menu to return.";
}

std::string GameSession::LinkEndText(const std::string& linkError, uint32_t waitMs) {
  if (engineRunning_) return OwnEngineEndText(waitMs);
  if (hostName_.empty() || !launchFailure_.empty()) return {};
  // The server's own word (the host left, a kick) says more than any guess.
  if (linkError != MessageClient::kDisconnectedText && linkError != MessageClient::kConnectFailedText) return {};
  const int wait = static_cast<int>(std::min<uint32_t>(waitMs, INT32_MAX));
  if (ProbeTcpPort(hostName_, settings_.engineServerPort, wait) != PortProbe::Refused) return {};
  return kHostGameStoppedText;
}

void GameSession::StopEngine() {
  Note("StopEngine");
  ReportGameEnd();
  if (queriesBound_) {
    queries_.Close();
    queriesBound_ = false;
  }
  if (lobbyClientOpen_) CloseLobbyConnection();
  if (hosting_ || lobbyClosing_) {
    lobbyServer_.Close();
    lobbyClosing_ = false;
    if (hosting_) SetNumber(205, 0);
    hosting_ = false;
  }
  StopEngineProcess();
}

void GameSession::StopEngineProcess() {
  engineLink_.CloseAll();
  engineEndStatus_.reset();
  recordingNote_.clear();  // it was about that engine's game
  if (engineRunning_ || engineProcess_.pid > 0) {
    TerminateEngine();
    engineRunning_ = false;
  }
}

void GameSession::SetScenarioFile(const std::string& file) {
  scenarioFile_ = file;
  if (links_.setText) {
    std::string shown = file;
    StripScenarioFileName(shown);
    links_.setText(190, platform::FileNameAsInterfaceText(shown));
  }
  signature_ = GameFilesDescription{};
  scenario_ = ScenarioSettings{};
  scenarioReadError_.clear();
  std::string path = file;
  std::vector<uint8_t> bytes;
  const auto fail = [this](const std::string& why) {
    signature_ = GameFilesDescription{};
    scenario_ = ScenarioSettings{};
    scenarioReadError_ = why;
  };
  if (!sys::ReadWholeFile(path, bytes)) return fail("cannot read " + path);
  std::string error;
  if (StartsWith(bytes, kReplayMagic)) {
    ReplayFile replay;
    if (!ReadReplay(bytes, replay, error)) return fail(error);
    path = replay.header.scenarioPath;
    if (!sys::ReadWholeFile(path, bytes)) return fail("cannot read " + path);
  }
  std::string folder;
  if (StartsWith(bytes, kSavedStateMagic)) {
    uint16_t campaign = 0, level = 0;
    if (!ReadSavedStateHead(bytes, path, signature_, campaign, level, error)) return fail(error);
    folder = SavedStateFileFolder(signature_);
  } else {
    if (!ReadScenarioEntryFile(bytes, path, signature_, error)) return fail(error);
    const std::string parent = std::filesystem::path(path).parent_path().string();
    folder = parent.empty() ? std::string(".") : parent;
  }
  const std::string settings =
      filetext::Resolve(folder, signature_.entries[GameFilesDescription::ScenarioSettingsFile].name);
  if (!LoadScenarioSettings(settings, scenario_, error)) {
    scenario_ = ScenarioSettings{};
    scenarioReadError_ = error;
  }
}


bool GameSession::ConnectToEngine(MessageClient& client, const GameFilesDescription& files) {
  Note("ConnectToEngine");
  // After a failed launch no engine of ours listens on the port; whatever does (another
  // client's engine) would refuse the join with a misleading text, or worse accept it.
  if (!launchFailure_.empty()) {
    NetworkErrorText() = launchFailure_;
    return false;
  }
  const size_t sendBuffer = settings_.sendBufferSize > 0 ? static_cast<size_t>(settings_.sendBufferSize) : 0;
  client.HoldUntilJoined(kHeldBeforeJoin);
  return client.Connect(hostName_.empty() ? std::string("localhost") : hostName_, settings_.engineServerPort,
                        sendBuffer, GetPlayerName(), &files, nullptr, localPlayer, localKey);
}

