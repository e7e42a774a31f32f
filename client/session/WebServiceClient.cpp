// Index: host and encoding helpers; the operations (request bytes); the request on the
// wire; the login's two steps; results.
#include "session/WebServiceClient.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>

#include "config/Configuration.h"
#include "net/Sha512.h"
#include "sys/Clock.h"

namespace WebService {

namespace {

constexpr std::string_view kFixedDigits = "00000000010000000002000006";
constexpr std::string_view kLoginDigits = "00012050000000001000000000200024";
// 128 '0' characters, the same width as the hex form of a SHA-512 digest; a session record uses
// them when it is given no digest.
constexpr std::string_view kZeros128 =
    "0000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000";

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<uint16_t> PortOf(std::string_view text) {
  // At most five digits, so stoi cannot overflow; the range test then refuses 0 and anything over
  // 65535, such as "70000".
  if (!AllDigits(text) || text.size() > 5) return std::nullopt;
  const int value = std::stoi(std::string(text));
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::string_view WithoutBlanks(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

// Accepts "[host]", "[host]:port", "host", "host:port", or a bare IPv6 address; with no port in
// the text, the port stays as ServiceAddress leaves it.
std::optional<ServiceAddress> ParseServiceHost(std::string_view value) {
  value = WithoutBlanks(value);
  if (value.empty()) return std::nullopt;
  ServiceAddress address;
  if (value.front() == '[') {
    const size_t close = value.find(']');
    // A missing "]" or empty brackets "[]" are refused.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    address.host.assign(value.substr(1, close - 1));
    const std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      const auto port = PortOf(rest.substr(1));
      if (!port) return std::nullopt;
      address.port = *port;
    }
    return address;
  }
  const size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    // A second colon means the text cannot be host:port, so it is taken whole as a host, with no
    // port and no byte check.
    if (value.find(':', colon + 1) != std::string_view::npos) {
      address.host.assign(value);  // a bare IPv6 address
      return address;
    }
    const auto port = PortOf(value.substr(colon + 1));
    // A port with no host before it, such as ":80", is refused.
    if (!port || colon == 0) return std::nullopt;
    address.port = *port;
    value = value.substr(0, colon);
  }
  for (const char c : value)
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\') return std::nullopt;
  address.host.assign(value);
  return address;
}

std::string LocalAddress() {
  ifaddrs* list = nullptr;
  // The loopback address is the answer when the interface list cannot be read or has no IPv4
  // address that is up and not loopback; otherwise the first such address in list order wins.
  std::string found = "127.0.0.1";
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK) ||
        !(entry->ifa_flags & IFF_UP))
      continue;
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
      found = text;
      break;
    }
  }
  // Reached only after getifaddrs succeeded; the early return above has no list to free.
  freeifaddrs(list);
  return found;
}

// Unreserved URI characters pass unchanged; every other byte becomes %XX in upper-case hex, so a
// space gives "%20" and byte 0xC3 gives "%C3".
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
        byte == '_' || byte == '.' || byte == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

}  // namespace WebService

using namespace WebService;

namespace {

// Two lower-case hex characters per byte, so a 64-byte digest gives 128 characters.
std::string Hex(const Sha512Hash& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string Sha512Hex(std::string_view text) {
  Sha512Hash digest;
  Sha512Digest(text.data(), text.size(), digest);
  return Hex(digest);
}

bool LettersAndDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// The body without the line ends a service may add.
std::string_view Stripped(std::string_view body) {
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ')) body.remove_suffix(1);
  return body;
}

// Zero-padded to width, but never cut: Digits(7, 5) gives "00007", and a value with more digits
// than width keeps all of them.
std::string Digits(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

}  // namespace

WebServiceClient::WebServiceClient(const Configuration& configuration, Clock clock)
    : configuration_(configuration), clock_(std::move(clock)) {
  // lastUpdate_ starts at construction, so the first keep-alive waits a full kKeepAliveMs.
  lastUpdate_ = Now();
}

WebServiceClient::~WebServiceClient() = default;

// An injected clock replaces the monotonic clock for every timer here: keep-alive, request timeout
// and hash timeout.
uint32_t WebServiceClient::Now() const { return clock_ ? clock_() : sys::MonotonicMs(); }

// nickname_ is never empty, because BeginLogin resets an empty one, so the user name stands in
// when no nickname is given.
std::string WebServiceClient::GetPlayerName() const { return nickname_ ? *nickname_ : user_; }

// Layout: 128 digest characters (zeros when none is given), the session from the first login
// reply, kFixedDigits, then the operation code.
std::string WebServiceClient::SessionRecord(std::string_view code, std::string_view digest) const {
  std::string record(digest.empty() ? kZeros128 : digest);
  record += session_;
  record += kFixedDigits;
  record += code;
  return record;
}

// --- The operations

bool WebServiceClient::Queue(Kind kind, std::string_view query) {
  // The host is read from the configuration on each request, so a changed setting applies to the
  // next one; a missing or unparsable setting queues nothing.
  const std::optional<std::string> value = configuration_.Find("WebServiceHost");
  const std::optional<ServiceAddress> address = value ? ParseServiceHost(*value) : std::nullopt;
  if (!address) return false;
  auto request = std::make_unique<Request>();
  request->kind = kind;
  request->address = *address;
  // Lines end in a bare "\n", and a blank line ends the header; a GET sends no body.
  request->bytes = "GET " + std::string(kPath) + "?" + std::string(query) + " HTTP/1.1\nHost: " + address->host + ":" +
                   std::to_string(address->port) +
                   "\nAccept-language: en\nuser_agent: Vorlen/1.1.0.0 (Linux) HTTP Raw\n\n";
  queue_.push_back(std::move(request));
  // Only one request is on the wire at a time; the rest wait in queue_ in order, and Finish starts
  // the next one.
  if (!active_) StartNext();
  return true;
}

bool WebServiceClient::BeginLogin(std::string_view user, std::string_view password, std::optional<std::string> nickname,
                                  std::optional<std::string> fourth, std::string_view localAddress) {
  // The earlier login's session, hash job and message are dropped first, so the first reply starts
  // from an empty session.
  user_.assign(user);
  password_.assign(password);
  nickname_ = std::move(nickname);
  if (nickname_ && nickname_->empty()) nickname_.reset();
  fourth_ = std::move(fourth);
  localAddress_.assign(localAddress);
  session_.clear();
  crypt_.reset();
  serviceMessage_.reset();
  loginStatus_ = 0;
  const std::string query = "OxO02O=" + PercentEncode(user_) + "&OxO02a=" + PercentEncode(GetPlayerName());
  // A missing host setting fails the login as unreachable, with status -1.
  if (!Queue(Kind::kLogin1, query)) {
    FailLogin(-1);
    return false;
  }
  loginState_ = kFirstReplyAwaited;
  return true;
}

bool WebServiceClient::RequestGameList() {
  return Queue(Kind::kGameList, "OxO04O=" + PercentEncode(SessionRecord("76ba5e")));
}

bool WebServiceClient::RegisterGame(const Registration& r) {
  // Seats are clamped to 0..99 to fit two digits, so 120 seats are sent as "99".
  const std::string record = SessionRecord("bb3171") + Digits(r.gamePort, 5) +
                             Digits(std::clamp(r.seats, 0, 99), 2) + "00000000010000000002" +
                             Digits(r.queryPort, 5) + GetPlayerName() + "0";
  const std::string query = "OxO181=" + PercentEncode(r.scenarioPath) + "&OxO2O1=" + PercentEncode(r.localAddress) +
                            "&OxO21O=" + (r.isPrivate ? "1" : "0") + "&&OxO39O=" + PercentEncode(r.gameName) +
                            "&OxO04O=" + PercentEncode(record);
  if (!Queue(Kind::kRegister, query)) return false;
  // A registration counts as an update and delays the next keep-alive.
  lastUpdate_ = Now();
  return true;
}

bool WebServiceClient::UpdateGame(int32_t humans, bool engineRunning) {
  bool queued;
  // With a registered game, the update carries the human count and the engine state; without one,
  // only the session is renewed.
  if (gameId_) {
    const std::string record = SessionRecord("18abdd") + std::string(kLoginDigits) +
                               Digits(std::clamp(humans, 0, 99), 2) + (engineRunning ? "1" : "0");
    queued = Queue(Kind::kUpdate, "Ox910O=" + PercentEncode(*gameId_) + "&OxO04O=" + PercentEncode(record));
  } else {
    queued = Queue(Kind::kKeepAlive, "OxO04O=" + PercentEncode(SessionRecord("232e22")));
  }
  // A request that could not be queued leaves lastUpdate_ unchanged, so KeepAliveIfDue tries again
  // on its next call.
  if (queued) lastUpdate_ = Now();
  return queued;
}

bool WebServiceClient::UpdatePlayers(std::string_view playerName) {
  // Only for a registered game; otherwise nothing is queued and the result is false.
  if (!gameId_) return false;
  return Queue(Kind::kPlayers, "OxO02a=" + PercentEncode(playerName) + "&Ox910O=" + PercentEncode(*gameId_) +
                                   "&OxO04O=" + PercentEncode(SessionRecord("57b2cf")));
}

bool WebServiceClient::JoinGame(std::string_view gameId) {
  return Queue(Kind::kJoin, "Ox910O=" + PercentEncode(gameId) + "&OxO04O=" + PercentEncode(SessionRecord("2f9d01")));
}

bool WebServiceClient::EndGame(const std::vector<std::string>& names, uint32_t resultWord) {
  if (!gameId_) return false;
  std::string query = "Ox910O=" + PercentEncode(*gameId_);
  if (!names.empty()) {
    std::string joined;
    // Names are joined with commas before encoding: {"a","b"} becomes "a,b" and is sent as
    // "a%2Cb".
    for (size_t i = 0; i < names.size(); ++i) joined += (i ? "," : "") + names[i];
    query += "&Ox411c=" + PercentEncode(joined) + "&Ox50fa=" + std::to_string(resultWord);
  }
  query += "&OxO04O=" + PercentEncode(SessionRecord("2a870b"));
  if (!Queue(Kind::kEnd, query)) return false;
  // The game id is dropped once the end is queued, so later updates fall back to the session-only
  // keep-alive.
  gameId_.reset();
  return true;
}

bool WebServiceClient::KeepAliveIfDue(int32_t humans, bool engineRunning) {
  // A registered game is kept alive even without a login (a service may take registrations
  // without one): a service drops a listing its host stops renewing.
  if (loginState_ != kLoggedIn && !gameId_) return false;
  // The unsigned difference survives a clock wrap; exactly kKeepAliveMs after the last update is
  // not yet due.
  if (static_cast<uint32_t>(Now() - lastUpdate_) <= kKeepAliveMs) return false;
  return UpdateGame(humans, engineRunning);
}

// --- The request on the wire

void WebServiceClient::StartNext() {
  // start is taken when the request goes on the wire, not when it is queued, so time spent waiting
  // in the queue does not count toward its timeout.
  if (active_ || queue_.empty()) return;
  active_ = std::move(queue_.front());
  queue_.pop_front();
  active_->start = Now();
  // A false result from Begin is kept in started; the next Advance then finishes the request as
  // unreached.
  active_->started = active_->connection.Begin(active_->address.host, active_->address.port, active_->start,
                                               kRequestTimeoutMs);
}

void WebServiceClient::Poll() {
  // The login hash runs in slices; a hash unfinished after 15 s fails the login.
  if (crypt_) {
    // Each Poll runs at most kCryptRoundsPerPoll rounds, keeping frames short; a true result means
    // the hash is done and its result can be sent.
    if (crypt_->Step(kCryptRoundsPerPoll)) {
      SendSecondLogin();
    } else if (static_cast<uint32_t>(Now() - cryptStart_) >= kCryptTimeoutMs) {
      crypt_.reset();
      FailLogin(1);
    }
  }
  // Requests that end at once (unreachable hosts) let the next one start in the same frame.
  for (int i = 0; i < 4 && active_; ++i) {
    Request* request = active_.get();
    Advance(*request);
    if (active_.get() == request) break;
  }
}

void WebServiceClient::Advance(Request& request) {
  const uint32_t now = Now();
  // A connection that never began is finished as unreached; for a login, that means status -1.
  if (!request.started) return Finish(request, false);
  const WebServiceConnection::State state = request.connection.Poll(now);
  if (state == WebServiceConnection::State::kFailed) return Finish(request, false);
  if (static_cast<uint32_t>(now - request.start) >= kRequestTimeoutMs) {
    // Timed out: unreachable when nothing came back.
    return Finish(request, state == WebServiceConnection::State::kConnected && request.sent > 0);
  }
  if (state != WebServiceConnection::State::kConnected) return;
  // Sends as much as the connection takes; a zero return waits for the next Poll, and request.sent
  // keeps the position.
  while (request.sent < request.bytes.size()) {
    const long sent = request.connection.Send(std::string_view(request.bytes).substr(request.sent));
    if (sent < 0) return Finish(request, false);
    if (sent == 0) return;
    request.sent += static_cast<size_t>(sent);
  }
  char buffer[2047];
  for (;;) {
    const long got = request.connection.Receive(buffer, sizeof buffer);
    // Zero means no data yet. A negative result is taken as the end of the stream: the reader is
    // told so, and the request finishes as reached.
    if (got == 0) return;
    if (got < 0) {
      request.reader.Finish();
      return Finish(request, true);
    }
    if (request.reader.Feed(std::string_view(buffer, static_cast<size_t>(got))) != HttpReplyReader::State::kBody &&
        request.reader.GetState() != HttpReplyReader::State::kHeader) {
      return Finish(request, true);
    }
  }
}

// `reached`: the service answered something (a reply, complete or not).
void WebServiceClient::Finish(Request& request, bool reached) {
  // active_ is moved out first so that StartNext at the end can start the next request; request
  // still refers to the object done owns until return.
  std::unique_ptr<Request> done = std::move(active_);
  done->connection.Close();
  const HttpReplyReader& reader = request.reader;
  const bool complete = reader.GetState() == HttpReplyReader::State::kComplete;
  // An incomplete reply gives an empty body for the checks below.
  const std::string_view body = complete ? Stripped(reader.Body()) : std::string_view();
  switch (request.kind) {
    case Kind::kLogin1: OnLoginReply1(reached, reader); break;
    case Kind::kLogin2: OnLoginReply2(reached, reader); break;
    case Kind::kGameList:
      if (complete) {
        // The list is parsed from the unstripped body.
        ParseGameList(request.reader.Body(), gameList_);
      } else {
        // A failed list still sets gameListReady_, so TakeGameList hands out an empty list as the
        // result.
        gameList_.clear();
      }
      gameListReady_ = true;
      break;
    case Kind::kRegister: {
      const bool printable = std::all_of(body.begin(), body.end(), [](char c) {
        return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 127 && c != '\\';
      });
      // "ERROR " alone loses its blank to the strip: still a refusal, never the game id.
      const bool refused = body == "ERROR" || body.find("ERROR ") != std::string_view::npos;
      // Only a complete, unrefused body of 1 to 63 printable bytes with no backslash becomes the
      // game id; "ERROR 12" or an empty body gives false.
      if (complete && !refused && !body.empty() && body.size() <= 63 &&
          printable) {
        gameId_.emplace(body);
        registrationResult_ = true;
      } else {
        registrationResult_ = false;
      }
      break;
    }
    default:
      // Updates, joins and ends: their replies change nothing here.
      break;
  }
  // Runs for every kind, so a failed request does not stall the queue.
  StartNext();
}

// --- The login

void WebServiceClient::FailLogin(int32_t status) {
  // -1 marks an unreachable service; any other status is a refusal that leaves the client logged
  // out.
  loginState_ = status == -1 ? kNoConnection : kLoggedOut;
  loginStatus_ = status;
  // Drops any hash in progress and the session, so later session records carry no stale session.
  crypt_.reset();
  session_.clear();
}

void WebServiceClient::OnLoginReply1(bool reached, const HttpReplyReader& reader) {
  if (!reached) return FailLogin(-1);
  if (reader.GetState() != HttpReplyReader::State::kComplete)
    return FailLogin(reader.Status() > 0 && reader.Status() != 200 ? reader.Status() : 1);
  // session "\" setting
  const std::string_view body = Stripped(reader.Body());
  if (body.starts_with("ERROR ")) {
    // Up to six leading digits after "ERROR " give the status, and none or 0 becomes 1: "ERROR
    // 101" gives 101, and "ERROR x" gives 1.
    const std::string_view number = body.substr(6);
    int32_t status = 0;
    for (size_t i = 0; i < number.size() && i < 6 && number[i] >= '0' && number[i] <= '9'; ++i)
      status = status * 10 + (number[i] - '0');
    return FailLogin(status > 0 ? status : 1);
  }
  const size_t split = body.find('\\');
  if (split == std::string_view::npos) return FailLogin(1);
  const std::string_view session = body.substr(0, split);
  const std::string_view setting = body.substr(split + 1);
  // The session must be 1 to 256 ASCII letters or digits; anything else fails with status 1.
  if (!LettersAndDigits(session) || session.size() > 256) return FailLogin(1);
  session_.assign(session);
  // The hash then runs in slices from Poll, and cryptStart_ times it.
  crypt_ = std::make_unique<PortableHash::CryptJob>(password_, setting);
  cryptStart_ = Now();
  if (crypt_->Done()) FailLogin(1);  // "*": a setting the hash refuses
}

void WebServiceClient::SendSecondLogin() {
  const std::string h = crypt_->Result();
  crypt_.reset();
  // Two SHA-512 digests of the hash result: the one of the result alone fills the record's digest
  // slot, and the one with the session appended follows the login digits.
  const std::string first = Sha512Hex(h);
  const std::string second = Sha512Hex(h + session_);
  const std::string record = SessionRecord("3c4109", first) + std::string(kLoginDigits) + second + "1";
  const std::string query =
      "OxO02O=" + PercentEncode(user_) + "&OxO02a=" + PercentEncode(GetPlayerName()) + "&OxO04O=" + PercentEncode(record);
  // Failing to queue the second request counts as unreachable.
  if (!Queue(Kind::kLogin2, query)) return FailLogin(-1);
  loginState_ = kSecondReplyAwaited;
}

void WebServiceClient::OnLoginReply2(bool reached, const HttpReplyReader& reader) {
  if (!reached) return FailLogin(-1);
  if (reader.GetState() != HttpReplyReader::State::kComplete)
    return FailLogin(reader.Status() > 0 && reader.Status() != 200 ? reader.Status() : 1);
  const std::string_view body = Stripped(reader.Body());
  // Anything after "OK\" is the service's message, up to 1024 bytes: "OK\Welcome" gives "Welcome",
  // and "OK\" alone gives none.
  if (body == "OK" || body.starts_with("OK\\")) {
    loginState_ = kLoggedIn;
    loginStatus_ = 0;
    if (body.size() > 3) serviceMessage_.emplace(body.substr(3, 1024));
    // A login resets the keep-alive clock.
    lastUpdate_ = Now();
    return;
  }
  int32_t status = 0;
  if (body.starts_with("ERROR ")) {
    const std::string_view number = body.substr(6);
    for (size_t i = 0; i < number.size() && i < 6 && number[i] >= '0' && number[i] <= '9'; ++i)
      status = status * 10 + (number[i] - '0');
  }
  FailLogin(status > 0 ? status : 1);
}

// --- Results

std::string WebServiceClient::StatusText(int32_t status) {
  // Only -1 and 101 have their own text; every other status shares one.
  if (status == -1) return "Could not connect to Vorlen server";
  if (status == 101) return "Username and password combination invalid";
  return "Error authenticating";
}

bool WebServiceClient::TakeGameList(std::vector<GameListEntry>& entries) {
  if (!gameListReady_) return false;
  gameListReady_ = false;
  entries.swap(gameList_);  // the caller's old storage serves the next list
  // Cleared after the swap, because gameList_ now holds the caller's old entries.
  gameList_.clear();
  return true;
}

std::optional<bool> WebServiceClient::TakeRegistrationResult() {
  // Each result is handed out once: a second call before another registration finishes gives none.
  std::optional<bool> result = registrationResult_;
  registrationResult_.reset();
  return result;
}
