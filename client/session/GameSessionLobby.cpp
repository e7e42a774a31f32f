// The game session's lobby: hosting a network game, joining one, seats, readiness, chat and
// the game-query datagrams. Hosts and joiners are remote and untrusted: every message is
// checked before it is used.
//
// Index: helpers; seats (AssignPlayer, ChoosePlayer, ready, kicks); hosting (HostGame);
// joining (JoinGame); chat and console services; Update (host lobby, joined lobby, queries).
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <filesystem>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "session/GameSession.h"
#include "session/PendingRequest.h"
#include "session/StatusText.h"
#include "sys/Clock.h"
#include "sys/Text1252.h"

namespace {

// Lobby message kinds.
constexpr uint8_t kScenarioPath = 8;
constexpr uint8_t kKeys = 9;
constexpr uint8_t kPlayerLine = 20;
constexpr uint8_t kSeatToAi = 21;
constexpr uint8_t kChooseSeat = 22;
constexpr uint8_t kToggleReady = 23;
constexpr uint8_t kChat = 33;

constexpr size_t kMaxName = 63;
constexpr size_t kMaxGameName = 63;
constexpr size_t kMaxPassword = 255;
constexpr size_t kMaxHostName = 255;
constexpr size_t kMaxChat = 512;
constexpr size_t kMaxRemotePath = 255;
// Bounded work per frame, so that a flooding peer cannot hold the frame.
constexpr int kMaxLobbyEventsPerFrame = 64;
constexpr int kMaxDatagramsPerFrame = 64;
constexpr uint32_t kJoinConnectLimitMs = 10000;
constexpr int kConnectSliceMs = 10;

constexpr const char* kAiName = "\\AI/";
constexpr const char* kRemoteAiName = "\\  AI  /";
constexpr const char* kServerStartFailed = "Could not start Tidewarden Engine server";
constexpr const char* kNoServiceNamed = "Not listed: no game-list service is set (WebServiceHost)";
constexpr const char* kDisconnected = "Disconnected from server";
constexpr const char* kStartedGameRefused =
    "Could not connect to host: the game has started and takes no more players";
constexpr const char* kClosedBeforeJoining = "Disconnected from server before joining: the game may be full or already started";

// The game-query datagram's first 11 bytes.
constexpr std::array<uint8_t, 11> kQueryTemplate = {'V', 'O', 'R', 'L', 'E', 'N', ' ', 0x01, 0x01, 0x00, 0x00};

std::string WithoutControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) out.push_back(c);
  }
  return out;
}

// A name from the wire: up to its first zero byte, without control characters, cut.
std::string WireName(std::span<const uint8_t> bytes, size_t limit) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text = text.substr(0, text.find('\0'));
  return WithoutControls(text).substr(0, limit);
}

std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The first non-loopback IPv4 address of this machine, else "127.0.0.1".
std::string LocalAddress() {
  ifaddrs* list = nullptr;
  std::string found = "127.0.0.1";
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
      found = text;
      break;
    }
  }
  freeifaddrs(list);
  return found;
}

std::array<uint8_t, DatagramSocket::kDatagramSize> QueryDatagram(bool answer, uint32_t stamp) {
  std::array<uint8_t, DatagramSocket::kDatagramSize> bytes{};
  std::copy(kQueryTemplate.begin(), kQueryTemplate.end(), bytes.begin());
  bytes[11] = answer ? 1 : 0;
  for (int i = 0; i < 4; ++i) bytes[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(stamp >> (8 * i));
  return bytes;
}

// The host's level is missing here: it is named by its letters (the path is the host's file
// name, UTF-8 where this build wrote it).
std::string MissingScenarioText(const std::string& path) {
  return "Cannot play the host's scenario \"" + sys::TextFromFileName(path) + "\": you do not have it";
}

}  // namespace

std::optional<std::string> CheckRemoteScenarioPath(std::string& path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::string shown = WithoutControls(path).substr(0, kMaxRemotePath);
  const auto refuse = [&](const char* why) {
    return std::optional<std::string>("Cannot play the host's scenario \"" + sys::TextFromFileName(shown) + "\": " + why);
  };
  if (path.empty()) return refuse("no file named");
  if (path.size() > kMaxRemotePath) return refuse("the name is too long");
  if (path.find('\0') != std::string::npos || shown.size() != path.size()) return refuse("the name is not valid");
  if (path.front() == '/' || (path.size() > 1 && path[1] == ':')) return refuse("not inside the game's folders");
  for (const auto& part : std::filesystem::path(path)) {
    if (part == "..") return refuse("not inside the game's folders");
  }
  if (!EndsWith(path, ".tsc") && !EndsWith(path, ".sts") && !EndsWith(path, ".rrp"))
    return refuse("not a scenario, saved game or replay");
  return std::nullopt;
}

uint32_t GameSession::Now() const { return links_.clock ? links_.clock() : sys::MonotonicMs(); }

bool GameSession::RecordExists(int32_t player) const {
  return player >= 0 && player < kPlayers && scenario_.players[static_cast<size_t>(player)].present != 0;
}

void GameSession::WebUpdateGame() {
  if (links_.web) links_.web->UpdateGame(hosting_, engineRunning_);
}

// ---- Seats

void GameSession::AssignPlayer(int32_t connection, int32_t player, bool updateWeb) {
  if (player == -1) {
    for (int32_t p = 0; p < kPlayers && player == -1; ++p) {
      const bool held = std::find(connectionPlayer.begin(), connectionPlayer.end(), p) != connectionPlayer.end();
      if (RecordExists(p) && !held) player = p;
    }
  }
  if (player < 0 || player >= kPlayers || connection < -1 || connection >= kConnections) return;
  const size_t p = static_cast<size_t>(player);
  displayLines_[p] = scenario_.players[p].label + ":  ";
  if (connection == -1) {
    if (!playerNames_[p].empty() && updateWeb && links_.web) links_.web->UpdatePlayers();
    playerNames_[p] = kAiName;
  } else if (connection == 0) {
    playerNames_[p] = WithoutControls(GetPlayerName()).substr(0, kMaxName);
  } else {
    const int slot = connection - 1;
    playerNames_[p] = slot < lobbyServer_.SlotCount() ? WithoutControls(lobbyServer_.Slot(slot).name).substr(0, kMaxName)
                                                      : std::string();
  }
  displayLines_[p] += playerNames_[p];
  if (connection != -1) {
    connectionPlayer[static_cast<size_t>(connection)] = player;
  } else {
    for (int32_t& held : connectionPlayer) {
      if (held == player) held = -1;
    }
  }
}

void GameSession::ClearPlayers() {
  for (std::string& name : playerNames_) name.clear();
  for (std::string& line : displayLines_) line.clear();
  ready_.fill(false);
}

void GameSession::ChoosePlayer(int32_t connection, int32_t player) {
  if (connection < 0 || connection >= kConnections || !RecordExists(player)) return;
  const int32_t former = connectionPlayer[static_cast<size_t>(connection)];
  if (former == player) return;
  const bool formerSeated = former >= 0 && former < kPlayers;
  if ((formerSeated && ready_[static_cast<size_t>(former)]) || ready_[static_cast<size_t>(player)]) return;
  int32_t holder = -1;
  for (int32_t c = 0; c < kConnections; ++c) {
    if (c != connection && connectionPlayer[static_cast<size_t>(c)] == player) holder = c;
  }
  AssignPlayer(connection, player, false);
  if (formerSeated) {
    AssignPlayer(holder, former, false);
  } else if (holder >= 0) {
    // The chooser had no seat to give back: the former holder is left without one.
    connectionPlayer[static_cast<size_t>(holder)] = -1;
  }
  SendPlayerLine(player);
  if (formerSeated) SendPlayerLine(former);
}

void GameSession::RequestPlayerNumber(int32_t player) {
  if (!RecordExists(player)) return;
  if (hosting_) {
    ChoosePlayer(0, player);
  } else if (lobbyClientOpen_) {
    const uint8_t p = static_cast<uint8_t>(player);
    lobbyClient_.Send(kChooseSeat, std::span<const uint8_t>(&p, 1));
  }
}

void GameSession::ToggleReady() {
  if (hosting_) {
    const int32_t p = connectionPlayer[0];
    if (p < 0 || p >= kPlayers) return;
    ready_[static_cast<size_t>(p)] = !ready_[static_cast<size_t>(p)];
    SendPlayerLine(p);
  } else if (lobbyClientOpen_) {
    lobbyClient_.Send(kToggleReady, {});
  }
}

void GameSession::SendPlayerLine(int32_t player) {
  if (player < 0 || player >= kPlayers || !lobbyServer_.IsOpen()) return;
  const size_t p = static_cast<size_t>(player);
  std::string payload = playerNames_[p].substr(0, kMaxName);
  payload.push_back(static_cast<char>(player | (ready_[p] ? 0x80 : 0)));
  lobbyServer_.SendToAll(kPlayerLine, AsBytes(payload));
}

bool GameSession::AllPlayersReady() const {
  if (!hosting_) return true;
  for (int32_t p : connectionPlayer) {
    if (RecordExists(p) && !ready_[static_cast<size_t>(p)]) return false;
  }
  return true;
}

void GameSession::SayNotAllReady() {
  SetText(kHostTextSetting, kNotAllReady);
  notAllReadyShown_ = true;
}

void GameSession::KickPlayer(int32_t player, const std::string& reason) {
  if (player < 0 || player >= kPlayers) return;
  int32_t connection = -1;
  for (int32_t c = 0; c < kConnections && connection < 0; ++c) {
    if (connectionPlayer[static_cast<size_t>(c)] == player) connection = c;
  }
  if (connection < 0) return;
  if (connection > 0) lobbyServer_.Kick(connection - 1, reason.c_str());
  ready_[static_cast<size_t>(player)] = false;
  AssignPlayer(-1, player, true);
  const uint8_t p = static_cast<uint8_t>(player);
  lobbyServer_.SendToAll(kSeatToAi, std::span<const uint8_t>(&p, 1));
}

// ---- Hosting

bool GameSession::HostGame(const std::string& password, const std::string& path, const std::string& gameName,
                           bool isPublic) {
  // 1.
  ClearPlayers();
  connectionPlayer.fill(-1);
  connectionPlayer[0] = 0;
  if (path.empty()) return false;
  // 2.
  SetScenarioFile(path);
  // 3. The first present player is the local one, the others the AI.
  int32_t players = 0;
  for (int32_t p = 0; p < kPlayers; ++p) {
    if (!RecordExists(p)) continue;
    AssignPlayer(players == 0 ? 0 : -1, p, true);
    ++players;
  }
  // 4. A game played alone.
  if (gameName.empty()) {
    gameName_.clear();
    hostName_.clear();
    password_.clear();
    return true;
  }
  // 5. The lobby: a slot for each further player. Without players nobody could play.
  gameName_ = WithoutControls(gameName).substr(0, kMaxGameName);
  password_ = password.substr(0, kMaxPassword);
  if (players == 0) {
    SetText(kHostTextSetting, kServerStartFailed);
    return false;
  }
  lobbyServer_.Close();
  lobbyClosing_ = false;
  if (players > 1) {
    ServerOptions options;
    options.nonBlockingSockets = true;
    options.sendBufferSize = settings_.sendBufferSize > 0 ? static_cast<size_t>(settings_.sendBufferSize) : 5632;
    if (!lobbyServer_.Open(settings_.gameServerPort, players - 1, &signature_, password_, options)) {
      SetText(kHostTextSetting, kServerStartFailed);
      return false;
    }
  }
  // (A one-player scenario opens no lobby server: nobody could join it.)
  hosting_ = true;
  // The lobby is open: a refusal left beside the page's heading (no scenario chosen, no game
  // to be ready in, an earlier failed start) no longer holds and would read as this one's.
  SetText(kHostTextSetting, "");
  // 6.
  if (isPublic) {
    BindQueries();
  } else if (queriesBound_) {
    queries_.Close();
    queriesBound_ = false;
  }
  // 7.
  const bool sent = links_.web && links_.web->RegisterGame(scenarioFile_, LocalAddress(), players, gameName_,
                                                          !password_.empty());
  if (!sent) {
    // With no service named there was nothing to connect to: say what is missing instead.
    const std::string host = WebServiceHostName();
    SetText(kHostTextSetting, host.empty() ? kNoServiceNamed : "Could not connect to " + host + " to register game");
  }
  return true;
}

bool GameSession::BindQueries() {
  if (queriesBound_) return true;
  queriesBound_ = queries_.Bind(settings_.gameQueryPort);
  return queriesBound_;
}

// ---- Joining

void GameSession::RefuseScenario(const std::string& path, const std::string& why) {
  (void)path;
  LobbyLost(why);
}

bool GameSession::JoinGame(const GameListEntry& entry) {
  // 1.
  if (entry.host.empty()) return false;
  const uint16_t port = entry.port != 0 ? entry.port : settings_.gameServerPort;
  // 2.
  ClearPlayers();
  connectionPlayer.fill(-1);
  CloseLobbyConnection();
  std::string path = entry.scenarioPath;
  if (std::optional<std::string> refused = CheckRemoteScenarioPath(path)) {
    RefuseScenario(path, *refused);
    return false;
  }
  SetScenarioFile(path);
  if (!scenarioReadError_.empty() && signature_.entries[0].name.empty()) {
    RefuseScenario(path, MissingScenarioText(path));
    return false;
  }
  // 3. The connect, polled with the window pumped, for at most 10 s.
  const std::string name = GetPlayerName().substr(0, kMaxName);
  int progress = lobbyClient_.BeginConnect(entry.host, port, MessageClient::kMinSendBuffer, name, &signature_,
                                           nullptr, 0, 0);
  const uint32_t start = Now();
  while (progress == ConnectPending) {
    if (static_cast<uint32_t>(Now() - start) >= kJoinConnectLimitMs) break;
    if (pumpEvents) pumpEvents();
    progress = lobbyClient_.ContinueConnect(kConnectSliceMs);
  }
  if (progress != ConnectDone) {
    lobbyClient_.Close();
    ForgetScenario();
    // A listed game in progress has closed its lobby as it started: that, not the host, is
    // why nobody answers.
    NetworkErrorText() = entry.inProgress ? kStartedGameRefused : "Could not connect to host";
    return false;
  }
  // 4.
  SetText(178, WithoutControls(entry.gameName).substr(0, kMaxGameName));
  hostName_ = entry.host.substr(0, kMaxHostName);
  if (links_.web) links_.web->JoinGame(entry);
  lobbyClientOpen_ = true;
  // In a lobby now: a refusal left beside the page's heading ("Host or join a game first", a
  // failed hosting) would read as this join's.
  SetText(kHostTextSetting, "");
  return true;
}

void GameSession::CloseLobbyConnection() {
  Note("CloseLobbyConnection");
  if (!lobbyClientOpen_ && !lobbyClient_.IsConnected()) return;
  lobbyClient_.Close();
  lobbyClientOpen_ = false;
  // A host's question for a password ends with its lobby: the page would otherwise go on
  // asking, and send the next typed password to no one.
  SetNumber(180, 0);
}

// A joiner that loses its lobby keeps none of it: the seats it showed, and the host's
// scenario that gave them their colours, belong to a lobby that is gone.
void GameSession::LobbyLost(const std::string& text) {
  SetNumber(53, 1);
  SetText(54, text);
  CloseLobbyConnection();
  ClearPlayers();
  connectionPlayer.fill(-1);
  ForgetScenario();
}

// The level of a game this player could not reach, or no longer reaches, is not shown on the
// page as if a lobby still held it.
void GameSession::ForgetScenario() {
  scenario_ = ScenarioSettings{};
  SetText(190, "");
}

// ---- Chat and console services

void GameSession::SendChatLine(const std::string& text, const std::string* sender) {
  const std::string cut = WithoutControls(text.substr(0, kMaxChat));
  if (hosting_) {
    const std::string line = sender ? WithoutControls(*sender).substr(0, kMaxName) + ": " + cut : "*** " + cut;
    if (links_.chatLine) links_.chatLine(line);
    lobbyServer_.SendToAll(kChat, AsBytes(line));
  } else if (lobbyClientOpen_) {
    lobbyClient_.Send(kChat, AsBytes(cut));
  }
}

void GameSession::SendPassword(const std::string& password) {
  if (lobbyClientOpen_ && lobbyClient_.IsConnected()) lobbyClient_.SendJoin(password);
}

std::string GameSession::GetPlayerAddress(int32_t player) const {
  if (player < 0 || player >= kPlayers) return {};
  for (int32_t c = 0; c < kConnections; ++c) {
    if (connectionPlayer[static_cast<size_t>(c)] != player) continue;
    if (c == 0) return "127.0.0.1";
    return lobbyServer_.SlotAddress(c - 1).substr(0, 47);
  }
  return {};
}

std::string GameSession::CopyConnectionName(int32_t slot) const {
  if (slot < 0 || slot >= lobbyServer_.SlotCount()) return {};
  return lobbyServer_.Slot(slot).name.substr(0, 511);
}

void GameSession::BanAddress(const std::string& address) { lobbyServer_.Tcp().Ban(address); }
void GameSession::UnbanAddress(const std::string& address) { lobbyServer_.Tcp().Unban(address); }

void GameSession::AddGameListEntry(GameListEntry entry) {
  entry.queryTime = Now();
  entry.ping = 0;
  entry.answered = false;
  const std::string host = entry.host;
  const uint16_t queryPort = entry.queryPort;
  const uint32_t stamp = entry.queryTime;
  if (!gameList_.Add(std::move(entry))) return;
  if (!BindQueries()) return;
  const auto datagram = QueryDatagram(false, stamp);
  queries_.SendTo(host, datagram, queryPort);
}

// ---- Update

void GameSession::Update() {
  // (2, the community chat's pump, runs in the program's frame: it writes interface
  // settings the session does not own.)
  ReapEndedEngine();
  if (web_) web_->KeepAliveIfDue(JoinedHumans(), engineRunning_);
  UpdateHostedLobby();
  UpdateJoinedLobby();
  UpdateQueries();
  UpdateWeb();
  UpdatePortMapping();
}

void GameSession::UpdateHostedLobby() {
  // The last player got ready (or left, or the hosting ended): the refusal no longer holds.
  if (notAllReadyShown_ && AllPlayersReady()) SetText(kHostTextSetting, "");
  if (lobbyClosing_) {
    // The keys are out: the joiners close on their own; nothing they send counts now.
    ServerMessage message;
    for (int i = 0; i < kMaxLobbyEventsPerFrame && lobbyServer_.Poll(message) != MessageServer::Nothing; ++i) {
    }
    bool anyone = false;
    for (int slot = 0; slot < lobbyServer_.SlotCount(); ++slot) anyone |= lobbyServer_.Tcp().Client(slot).inUse;
    if (!anyone || sys::NotBefore(Now(), lobbyCloseBy_)) {
      lobbyServer_.Close();
      lobbyClosing_ = false;
    }
    return;
  }
  if (!hosting_ || !lobbyServer_.IsOpen()) return;
  for (int i = 0; i < kMaxLobbyEventsPerFrame; ++i) {
    ServerMessage message;
    const int event = lobbyServer_.Poll(message);
    if (event == MessageServer::Nothing || event == MessageServer::ReadError) return;
    const int slot = message.player;
    if (slot < 0 || slot >= kConnections - 1) return;
    HandleSlotEvent(event, slot, message.kind, message.data);
  }
}

void GameSession::HandleSlotEvent(int event, int32_t slot, uint8_t kind, std::span<const uint8_t> data) {
  if (slot < 0 || slot >= kConnections - 1) return;
  const int32_t connection = slot + 1;
  if (event == MessageServer::Joined) {
    // Players are told apart by name in the game's lists and chat: a joiner under a name that
    // a player in the lobby already has is refused, and told how to join under another (two
    // new players who never made a profile both play as "default"). A long name is cut so
    // that the way out stays on the error's one line.
    const std::string name = slot < lobbyServer_.SlotCount()
                                 ? WithoutControls(lobbyServer_.Slot(slot).name).substr(0, kMaxName)
                                 : std::string();
    for (int32_t c = 0; c < kConnections && !name.empty(); ++c) {
      const int32_t held = connectionPlayer[static_cast<size_t>(c)];
      if (c == connection || held < 0 || held >= kPlayers || playerNames_[static_cast<size_t>(held)] != name) continue;
      const std::string shown = Shortened(name, 24, 21);
      const std::string reason = "A player named \"" + shown +
                                 "\" is already in this game: make another profile on the Profiles page and join with it";
      lobbyServer_.Kick(slot, reason.c_str());
      return;
    }
    AssignPlayer(connection, -1, true);
    const std::string path = scenarioFile_.substr(0, 255);
    std::string payload(1, static_cast<char>(path.size()));
    payload += path;
    lobbyServer_.SendToSlot(slot, kScenarioPath, AsBytes(payload));
    SendPlayerLine(connectionPlayer[0]);
    for (int32_t p = 0; p < kPlayers; ++p) {
      if (RecordExists(p)) SendPlayerLine(p);
    }
    WebUpdateGame();
  } else if (event == MessageServer::Left) {
    const int32_t p = connectionPlayer[static_cast<size_t>(connection)];
    if (p >= 0 && p < kPlayers) {
      ready_[static_cast<size_t>(p)] = false;
      AssignPlayer(-1, p, true);
      const uint8_t seat = static_cast<uint8_t>(p);
      lobbyServer_.SendToAll(kSeatToAi, std::span<const uint8_t>(&seat, 1));
    }
    connectionPlayer[static_cast<size_t>(connection)] = -1;
    WebUpdateGame();
  } else if (event == MessageServer::Message) {
    HandleSlotMessage(slot, kind, data);
  }
}

void GameSession::HandleSlotMessage(int32_t slot, uint8_t kind, std::span<const uint8_t> data) {
  const int32_t connection = slot + 1;
  const int32_t held = connectionPlayer[static_cast<size_t>(connection)];
  switch (kind) {
    case kChooseSeat:
      if (data.size() == 1) ChoosePlayer(connection, data[0]);
      break;
    case kToggleReady:
      if (held >= 0 && held < kPlayers) {
        ready_[static_cast<size_t>(held)] = !ready_[static_cast<size_t>(held)];
        SendPlayerLine(held);
      }
      break;
    case kChat: {
      const size_t length = std::min(data.size(), kMaxChat);
      const std::string text(reinterpret_cast<const char*>(data.data()), length);
      const std::string sender = slot < lobbyServer_.SlotCount() ? lobbyServer_.Slot(slot).name : std::string();
      SendChatLine(text, &sender);
      break;
    }
    default:
      break;
  }
}

void GameSession::UpdateJoinedLobby() {
  if (!lobbyClientOpen_) return;
  for (int i = 0; i < kMaxLobbyEventsPerFrame; ++i) {
    ClientMessage message;
    const bool greeted = lobbyClient_.State() != ClientConnected;
    const int event = lobbyClient_.Poll(message);
    if (event == MessageClient::Closed || event == MessageClient::ReadError) {
      std::string text = lobbyClient_.ErrorText().empty() ? NetworkErrorText() : lobbyClient_.ErrorText();
      // A host whose every slot is taken, or whose lobby closed as its game started, closes a
      // new connection before greeting it, without a reason: say what that most likely means.
      if (!greeted && text == kDisconnected) text = kClosedBeforeJoining;
      LobbyLost(text);
      return;
    }
    if (event == MessageClient::Message) {
      HandleLobbyMessage(message.kind, message.data);
      return;
    }
    if (event == MessageClient::Nothing) return;
  }
}

void GameSession::HandleLobbyMessage(uint8_t kind, std::span<const uint8_t> data) {
  switch (kind) {
    case KindPasswordChallenge:
      SetNumber(180, 1);
      break;
    case kScenarioPath: {
      if (data.empty()) return RefuseScenario("", "Cannot play the host's scenario: no file named");
      const size_t length = std::min<size_t>(data[0], data.size() - 1);
      std::string path(reinterpret_cast<const char*>(data.data() + 1), length);
      if (std::optional<std::string> refused = CheckRemoteScenarioPath(path)) return RefuseScenario(path, *refused);
      SetScenarioFile(path);
      if (!scenarioReadError_.empty() && signature_.entries[0].name.empty())
        return RefuseScenario(path, MissingScenarioText(path));
      break;
    }
    case kKeys: {
      if (data.size() != 7) return;
      ByteReader in(data);
      const uint32_t key = in.U32();
      const uint16_t port = in.U16();
      const uint8_t player = in.U8();
      if (player >= kPlayers || !RecordExists(player) || port == 0) return;
      localKey = key;
      launchFailure_.clear();
      settings_.engineServerPort = port;
      localPlayer = player;
      connectionPlayer[0] = player;
      if (pendingRequest_) *pendingRequest_ = RequestCode::kJoinedGame;
      CloseLobbyConnection();
      break;
    }
    case kPlayerLine: {
      if (data.empty()) return;
      const uint8_t seat = data.back();
      const int32_t p = seat & 0x0F;
      if (p >= kPlayers) return;
      ready_[static_cast<size_t>(p)] = (seat & 0x80) != 0;
      playerNames_[static_cast<size_t>(p)] = WireName(data.first(data.size() - 1), kMaxName);
      displayLines_[static_cast<size_t>(p)] =
          scenario_.players[static_cast<size_t>(p)].label + ":  " + playerNames_[static_cast<size_t>(p)];
      break;
    }
    case kSeatToAi: {
      if (data.empty() || data[0] >= kPlayers) return;
      playerNames_[data[0]] = kRemoteAiName;
      displayLines_[data[0]] = kRemoteAiName;
      break;
    }
    case kChat: {
      const std::string text = WireName(data.first(std::min(data.size(), kMaxChat + kMaxName + 2)), 4096);
      if (links_.chatLine) links_.chatLine(text);
      break;
    }
    default:
      break;
  }
}

void GameSession::UpdateQueries() {
  if (!queriesBound_) return;
  for (int i = 0; i < kMaxDatagramsPerFrame; ++i) {
    std::span<const uint8_t> data;
    PeerAddress sender;
    if (!queries_.Receive(data, sender) || data.empty()) return;
    HandleQueryDatagram(data, sender);
  }
}

void GameSession::HandleQueryDatagram(std::span<const uint8_t> data, const PeerAddress& sender) {
  if (data.size() != DatagramSocket::kDatagramSize ||
      !std::equal(kQueryTemplate.begin(), kQueryTemplate.end(), data.begin()))
    return;
  const uint32_t stamp = static_cast<uint32_t>(data[12]) | static_cast<uint32_t>(data[13]) << 8 |
                         static_cast<uint32_t>(data[14]) << 16 | static_cast<uint32_t>(data[15]) << 24;
  if (data[11] == 0) {
    if (queriesBound_) queries_.SendTo(sender.host, QueryDatagram(true, stamp), sender.port);
  } else if (data[11] == 1) {
    if (GameListEntry* entry = gameList_.FindQueried(sender.host, sender.port)) {
      entry->ping = Now() - entry->queryTime;
      entry->answered = true;
    }
  }
}
