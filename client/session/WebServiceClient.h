// The client of the game-list service: login, hosting registration and its keep-alive,
// player updates, the game list, joins and game ends. Every request is one HTTP GET to
// "/vorlen_games.php" on the host of the configuration key `WebServiceHost`; one request is
// on the wire at a time, the others wait in order, and Poll (once per frame) never blocks.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/WebServiceConnection.h"
#include "session/WebServiceHash.h"
#include "session/WebServiceReply.h"

class Configuration;

namespace WebService {

constexpr std::string_view kPath = "/vorlen_games.php";
constexpr uint32_t kRequestTimeoutMs = 15000;
constexpr uint32_t kCryptTimeoutMs = 15000;
constexpr uint32_t kKeepAliveMs = 238000;
// MD5 rounds of the login hash per Poll: a few milliseconds of a frame.
constexpr uint64_t kCryptRoundsPerPoll = 1u << 15;

// Host and port of `WebServiceHost` ("host", "host:port" or "[v6]:port"); none when the
// key is empty, absent or malformed.
struct ServiceAddress {
  std::string host;
  uint16_t port = 80;
};
// The value without the blanks (spaces and tabs) before and after it.
std::string_view WithoutBlanks(std::string_view value);
std::optional<ServiceAddress> ParseServiceHost(std::string_view value);

// This machine's first IPv4 address that is not a loopback one (getifaddrs), else
// "127.0.0.1".
std::string LocalAddress();

// Query values: letters, digits and "-_.~" as they are, every other byte "%XX".
std::string PercentEncode(std::string_view text);

// What `GameSession::HostGame` passes to the registration.
struct Registration {
  std::string scenarioPath;
  std::string localAddress;
  bool isPrivate = false;
  std::string gameName;
  uint16_t gamePort = 0;
  int32_t seats = 0;
  uint16_t queryPort = 0;
};

}  // namespace WebService

class WebServiceClient {
 public:
  using Clock = std::function<uint32_t()>;

  // Login states.
  static constexpr int32_t kNoConnection = -1;
  static constexpr int32_t kLoggedOut = 0;
  static constexpr int32_t kFirstReplyAwaited = 1;
  static constexpr int32_t kSecondReplyAwaited = 2;
  static constexpr int32_t kLoggedIn = 3;

  // The configuration is read for `WebServiceHost` on every request; the clock (ms) times
  // requests, the login hash and the keep-alive.
  explicit WebServiceClient(const Configuration& configuration, Clock clock = {});
  ~WebServiceClient();

  // Each sending operation returns whether its request could be queued (a service host is
  // configured and the operation applies).
  bool BeginLogin(std::string_view user, std::string_view password, std::optional<std::string> nickname,
                  std::optional<std::string> fourth, std::string_view localAddress);
  bool RequestGameList();
  bool RegisterGame(const WebService::Registration& registration);
  // With a game id: the joined humans and whether the engine runs; without: a keep-alive
  // of the session.
  bool UpdateGame(int32_t humans, bool engineRunning);
  bool UpdatePlayers(std::string_view playerName);
  bool JoinGame(std::string_view gameId);
  // Only for a registered game; ends the registration. Names empty: the short form.
  bool EndGame(const std::vector<std::string>& names, uint32_t resultWord);
  // The keep-alive: an update once more than 238,000 ms passed since the last one, while
  // logged in or while a game is registered. True when one was queued.
  bool KeepAliveIfDue(int32_t humans, bool engineRunning);

  // Advances the request on the wire, the login and the queue.
  void Poll();

  int32_t LoginState() const { return loginState_; }
  int32_t LoginStatus() const { return loginStatus_; }
  static std::string StatusText(int32_t status);
  std::string StatusText() const { return StatusText(loginStatus_); }
  // The nickname when it was given, else the user name.
  std::string GetPlayerName() const;
  const std::optional<std::string>& ServiceMessage() const { return serviceMessage_; }
  const std::optional<std::string>& GameId() const { return gameId_; }
  bool Busy() const { return active_ != nullptr || !queue_.empty(); }

  // Results handed out once: a finished game list, a finished registration (true: the id
  // came). Updates never produce a registration result.
  bool TakeGameList(std::vector<WebService::GameListEntry>& entries);
  std::optional<bool> TakeRegistrationResult();

 private:
  enum class Kind { kLogin1, kLogin2, kGameList, kRegister, kUpdate, kKeepAlive, kPlayers, kJoin, kEnd };
  struct Request {
    Kind kind;
    WebService::ServiceAddress address;
    std::string bytes;
    size_t sent = 0;
    uint32_t start = 0;
    bool started = false;
    WebServiceConnection connection;
    WebService::HttpReplyReader reader;
  };

  uint32_t Now() const;
  // The session record of "OxO04O": 128 zeros (or a digest), the session text, the fixed
  // digits and the operation code.
  std::string SessionRecord(std::string_view code, std::string_view digest = {}) const;
  bool Queue(Kind kind, std::string_view query);
  void StartNext();
  void Advance(Request& request);
  void Finish(Request& request, bool reached);
  void OnLoginReply1(bool reached, const WebService::HttpReplyReader& reader);
  void OnLoginReply2(bool reached, const WebService::HttpReplyReader& reader);
  void SendSecondLogin();
  void FailLogin(int32_t status);

  const Configuration& configuration_;
  Clock clock_;
  std::deque<std::unique_ptr<Request>> queue_;
  std::unique_ptr<Request> active_;

  int32_t loginState_ = kLoggedOut;
  int32_t loginStatus_ = 0;
  std::string user_;
  std::string password_;
  std::optional<std::string> nickname_;
  std::optional<std::string> fourth_;
  std::string localAddress_;
  std::string session_;
  std::unique_ptr<PortableHash::CryptJob> crypt_;
  uint32_t cryptStart_ = 0;
  std::optional<std::string> serviceMessage_;

  std::optional<std::string> gameId_;
  uint32_t lastUpdate_ = 0;
  bool gameListReady_ = false;
  std::vector<WebService::GameListEntry> gameList_;
  std::optional<bool> registrationResult_;
};
