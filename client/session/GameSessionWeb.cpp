// The game session's ties to the game-list service (login results, registration, the game
// list, keep-alive, the end of a game) and to the gateway's port mapping.
#include <algorithm>

#include "config/Configuration.h"
#include "session/GameSession.h"
#include "sys/Random.h"

namespace {

// The quit's wait for a mapping job still talking to the gateway.
constexpr uint32_t kPortMappingQuitWaitMs = 5000;
constexpr int32_t kDefaultPoolStart = 7700;
constexpr int32_t kDefaultPoolEnd = 8700;

GameListEntry ToSessionEntry(const WebService::GameListEntry& listed) {
  GameListEntry entry;
  entry.id = listed.gameId;
  entry.host = listed.hostAddress;
  entry.port = listed.gamePort;
  entry.queryPort = listed.queryPort;
  entry.scenarioPath = listed.scenarioFile;
  entry.gameName = listed.gameName;
  entry.players = listed.players;
  entry.seats = listed.seats;
  entry.inProgress = listed.inProgress != 0;
  entry.isPrivate = listed.privateFlag != 0;
  return entry;
}

}  // namespace

// Fills the registration from the caller's values and the session's live ports; `players` becomes
// the seat count, and the service client's own return value is passed back.
bool GameSession::WebLink::RegisterGame(const std::string& scenarioPath, const std::string& address, int32_t players,
                                        const std::string& gameName, bool isPrivate) {
  WebService::Registration registration;
  registration.scenarioPath = scenarioPath;
  registration.localAddress = address;
  registration.isPrivate = isPrivate;
  registration.gameName = gameName;
  // The ports others reach: the lobby's and the queries' as bound (a configured port of 0
  // binds any free one).
  registration.gamePort =
      session_.lobbyServer_.IsOpen() ? session_.lobbyServer_.Port() : session_.settings_.gameServerPort;
  registration.seats = players;
  // Uses the bound query port only once the query socket is bound; before that, the configured one
  // is used.
  registration.queryPort = session_.queriesBound_ ? session_.queries_.Port() : session_.settings_.gameQueryPort;
  return web_.RegisterGame(registration);
}

void GameSession::WebLink::JoinGame(const GameListEntry& entry) { web_.JoinGame(entry.id); }

void GameSession::WebLink::UpdatePlayers() { web_.UpdatePlayers(session_.GetPlayerName()); }

// The hosting flag is not used: the service only gets the joined-human count and whether the
// engine runs.
void GameSession::WebLink::UpdateGame(bool /*hosting*/, bool engineRunning) {
  web_.UpdateGame(session_.JoinedHumans(), engineRunning);
}

// A logged-in service account name wins; otherwise the profile name, and "default" when that is
// empty too, so the name is never empty.
std::string GameSession::GetPlayerName() const {
  if (web_ && web_->LoginState() == WebServiceClient::kLoggedIn) {
    std::string name = web_->GetPlayerName();
    if (!name.empty()) return name;
  }
  return profileName.empty() ? std::string("default") : profileName;
}

// Counts the connections that have a player assigned (index 0 or more); negative entries are slots
// with no player.
int32_t GameSession::JoinedHumans() const {
  return static_cast<int32_t>(std::count_if(connectionPlayer.begin(), connectionPlayer.end(),
                                            [](int32_t p) { return p >= 0; }));
}

// With a configuration the host is read from its WebServiceHost value each time; without one, the
// value stored in the settings is used.
std::string GameSession::WebServiceHostName() const {
  if (links_.configuration) {
    const std::string value = links_.configuration->Find("WebServiceHost").value_or("");
    if (auto address = WebService::ParseServiceHost(value)) return address->host;
    // Empty when none is set; a value that names no host is shown as it is written.
    return std::string(WebService::WithoutBlanks(value));
  }
  return settings_.webServiceHost;
}

// Called repeatedly: Poll runs first so the login state and the Take calls below see the newest
// replies.
void GameSession::UpdateWeb() {
  if (!web_) return;
  web_->Poll();
  // The login's outcome, shown once when it ends.
  const int32_t state = web_->LoginState();
  const bool pending = state == WebServiceClient::kFirstReplyAwaited || state == WebServiceClient::kSecondReplyAwaited;
  // loginPending_ holds the previous call's pending state, so the outcome is reported only on the
  // call where pending turns false, not on every later call.
  if (loginPending_ && !pending) {
    if (state == WebServiceClient::kLoggedIn) {
      SetNumber(165, 1);
      if (web_->ServiceMessage()) SetText(167, *web_->ServiceMessage());
    } else {
      SetText(166, web_->StatusText());
    }
  }
  loginPending_ = pending;
  // Only a registration's reply names the game (or fails it): updates never do.
  if (std::optional<bool> registered = web_->TakeRegistrationResult()) {
    if (*registered)
      SetNumber(198, 1);
    else
      SetText(kHostTextSetting, "Could not register multiplayer game with " + WebServiceHostName());
  }
  // A new list replaces the whole game list; when no list has arrived, the current one stays as it
  // is.
  std::vector<WebService::GameListEntry> listed;
  if (web_->TakeGameList(listed)) {
    gameList_.Clear();
    for (const WebService::GameListEntry& entry : listed) AddGameListEntry(ToSessionEntry(entry));
  }
}

// Reports only for a game the service gave an id to; without an outcome callback, or when it
// yields nothing, the end goes out with no names and a zero result.
void GameSession::ReportGameEnd() {
  if (!web_ || !web_->GameId()) return;
  std::optional<std::pair<uint16_t, uint16_t>> masks = gameOutcome ? gameOutcome() : std::nullopt;
  if (!masks) {
    web_->EndGame({}, 0);
    return;
  }
  // Only named slots are sent, but each result takes two bits at the slot's own index. Example:
  // masks 0b001 and 0b100 with slots 0-2 named give 1 + (3<<2) + (1<<4) = 29.
  std::vector<std::string> names;
  uint32_t result = 0;
  for (int32_t p = 0; p < kPlayers; ++p) {
    const std::string& name = playerNames_[static_cast<size_t>(p)];
    if (name.empty()) continue;
    names.push_back(name);
    // A slot counts as decided when its bit is set in either mask; decided slots get 1, the others
    // 3.
    const bool decided = ((masks->first | masks->second) >> p) & 1u;
    result |= (decided ? 1u : 3u) << (2 * p);
  }
  web_->EndGame(names, result);
}

void GameSession::MapPortsUpnp() {
  Note("MapPortsUpnp");
  // A finished mapping or a job still running makes this a no-op, so repeated calls never start a
  // second job.
  if (portsMapped_ || portMapper_.Running()) return;
  int32_t poolStart = kDefaultPoolStart;
  int32_t poolEnd = kDefaultPoolEnd;
  // The configuration's free-port pool replaces the 7700-8700 default whenever a configuration is
  // linked.
  if (links_.configuration) {
    poolStart = links_.configuration->FreePortPoolStart;
    poolEnd = links_.configuration->FreePortPoolEnd;
  }
  // The three ports are passed in game, engine, query order; UpdatePortMapping reads the results
  // back in that same order.
  portMapper_.Begin({settings_.gameServerPort, settings_.engineServerPort, settings_.gameQueryPort}, poolStart,
                    poolEnd, sys::RandomU32());
}

void GameSession::UpdatePortMapping() {
  std::array<uint16_t, 3> ports{};
  std::optional<std::string> failure;
  // Returns at once until the mapping job reports; a failure text goes to the UI, and the ports
  // stay unchanged.
  if (!portMapper_.Poll(ports, failure)) return;
  if (failure) {
    SetText(210, *failure);
    return;
  }
  // Mapped ports replace the configured ones everywhere, including the engine port this client
  // itself uses, so later registrations announce the mapped ports.
  settings_.gameServerPort = ports[0];
  settings_.engineServerPort = ports[1];
  ownEngineServerPort_ = ports[1];
  settings_.gameQueryPort = ports[2];
  portsMapped_ = true;
  if (Configuration* configuration = links_.configuration) {
    configuration->GameServerPort = ports[0];
    configuration->EngineServerPort = ports[1];
    configuration->GameQueryPort = ports[2];
    // Besides the typed fields, the values are also written as string settings so the stored
    // configuration holds the mapped ports.
    configuration->Set("GameServerPort", std::to_string(ports[0]));
    configuration->Set("EngineServerPort", std::to_string(ports[1]));
    configuration->Set("GameQueryPort", std::to_string(ports[2]));
  }
}

void GameSession::RemovePortMappings() {
  Note("RemovePortMappings");
  // Waits up to five seconds for a job that is still running, so the removal does not overlap with
  // it; the flag is cleared so a later MapPortsUpnp can map again.
  portMapper_.Wait(kPortMappingQuitWaitMs);
  portMapper_.RemoveMappings();
  portsMapped_ = false;
}
