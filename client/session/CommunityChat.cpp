// Index: line reader and parser; cleaning; connection and sending; the server's lines.
#include "session/CommunityChat.h"

#include <algorithm>

#include "sys/Clock.h"
#include "sys/Random.h"

namespace CommunityChatText {

// Splits the byte stream on LF and drops every CR. A line that is cut across calls stays in
// partial_ until its LF arrives. When a line already holds kMaxLine bytes and one more byte comes,
// the line is thrown away, and dropping_ skips everything up to the next LF, so a line of exactly
// kMaxLine bytes is kept.
void LineReader::Feed(std::string_view bytes, std::vector<std::string>& lines) {
  for (const char c : bytes) {
    if (c == '\n') {
      // An overlong line is never emitted, and its LF ends the dropping.
      if (!dropping_) lines.push_back(partial_);
      partial_.clear();
      dropping_ = false;
    } else if (c == '\r' || dropping_) {
      continue;
    } else if (partial_.size() >= kMaxLine) {
      partial_.clear();
      dropping_ = true;
    } else {
      partial_ += c;
    }
  }
}

// Parses a line of the form `:prefix COMMAND p1 p2 :trailing`. For example, ":ann!u@h PRIVMSG #c
// :hi there" gives prefix "ann!u@h", nick "ann", command "PRIVMSG" and params {"#c", "hi there"}.
// A blank line, or one that holds only a prefix, has no command and gives nullopt.
std::optional<Message> ParseLine(std::string_view line) {
  Message message;
  auto word = [&]() {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const size_t end = line.find(' ');
    const std::string_view taken = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return std::string(taken);
  };
  if (!line.empty() && line.front() == ':') {
    line.remove_prefix(1);
    message.prefix = word();
    // With no '!' in it, the whole prefix (such as a server name) becomes the nick.
    message.nick = message.prefix.substr(0, message.prefix.find('!'));
  }
  message.command = word();
  if (message.command.empty()) return std::nullopt;
  for (;;) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) break;
    if (line.front() == ':') {
      // A trailing parameter keeps its spaces and ends the parse.
      message.params.emplace_back(line.substr(1));
      break;
    }
    message.params.push_back(word());
  }
  return message;
}

// Each disallowed byte becomes '_', and an empty result becomes "Player". A leading digit or '-'
// gets '_' put in front before the cut to kMaxNick, so "9 lives" becomes "_9_lives".
std::string CleanNick(std::string_view nick) {
  std::string out;
  for (const char c : nick) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         std::string_view("_-[]\\^{|}").find(c) != std::string_view::npos;
    out += allowed ? c : '_';
  }
  if (out.empty()) out = "Player";
  if ((out[0] >= '0' && out[0] <= '9') || out[0] == '-') out.insert(out.begin(), '_');
  if (out.size() > kMaxNick) out.resize(kMaxNick);
  return out;
}

// Removing CR, LF and NUL keeps a text from ending the command line early and starting a second
// command.
std::string CleanText(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

// Only bytes below 0x20 and DEL are dropped, so bytes of 0x80 and above, such as UTF-8, pass
// through.
std::string Displayable(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  return out;
}

}  // namespace CommunityChatText

using namespace CommunityChatText;

// Either callable may be empty; Now and NextRandomByte then fall back to the system clock and
// random source.
CommunityChat::CommunityChat(Clock clock, RandomByte randomByte)
    : clock_(std::move(clock)), randomByte_(std::move(randomByte)) {}

CommunityChat::~CommunityChat() {
  if (on_) Quit();
}

uint32_t CommunityChat::Now() const { return clock_ ? clock_() : sys::MonotonicMs(); }

uint8_t CommunityChat::NextRandomByte() {
  if (randomByte_) return randomByte_();
  uint8_t b = 0;
  sys::RandomBytes(&b, 1);
  return b;
}

// --- Connection and sending

bool CommunityChat::Connect(std::string_view host, uint16_t port) {
  // Reconnecting first quits the old link, then resets all per-connection retry and failure state.
  // If Begin fails, on_ stays false and nothing is queued.
  if (on_) Quit();
  host_ = CleanText(host);
  port_ = port;
  outbox_.clear();
  reader_ = LineReader();
  nickRetries_ = 0;
  fallbackTried_ = false;
  connectFailed_ = false;
  if (!connection_.Begin(host_, port_, Now(), kConnectTimeoutMs)) return false;
  on_ = true;
  return true;
}

// Lines are queued even before the link is established; Flush holds them until Poll sees the
// connection come up.
void CommunityChat::SendLine(std::string line) {
  if (!on_) return;
  // The command and its CR LF within 512 bytes.
  if (line.size() > kMaxLine - 2) line.resize(kMaxLine - 2);
  outbox_ += line;
  outbox_ += "\r\n";
  Flush();
}

void CommunityChat::Flush() {
  if (!IsEstablished()) return;
  while (!outbox_.empty()) {
    const long sent = connection_.Send(outbox_);
    if (sent <= 0) return;  // a broken connection shows at the next receive
    // A partial send drops only the bytes that went out, and the rest stays queued for the next
    // Flush.
    outbox_.erase(0, static_cast<size_t>(sent));
  }
}

void CommunityChat::Register(std::string_view nick, std::string_view name) {
  nick_ = CleanNick(nick);
  // nick_ stays the base for the collision retries, while sentNick_ follows the nick last asked
  // for.
  sentNick_ = nick_;
  SendLine("NICK " + sentNick_);
  SendLine("USER " + sentNick_ + " 0 * :" + CleanText(name));
}

void CommunityChat::JoinChannel(std::string_view channel) {
  channel_ = CleanText(channel);
  // A channel name ends at a blank or comma; more would join other channels.
  channel_ = channel_.substr(0, channel_.find_first_of(" ,"));
  // The channel is kept so that the end of the welcome (376/422) joins it again.
  if (!channel_.empty()) SendLine("JOIN " + channel_);
}

void CommunityChat::SetAway(std::string_view text) {
  std::string clean = CleanText(text);
  if (clean.size() > kMaxAway) clean.resize(kMaxAway);
  if (clean.empty()) {
    away_.reset();
    SendLine("AWAY");
  } else {
    away_ = clean;
    SendLine("AWAY :" + clean);
  }
}

void CommunityChat::SendPrivmsg(std::string_view target, std::string_view text) {
  std::string cleanTarget = CleanText(target);
  // The target is cut at its first blank, so text cannot spill into extra parameters.
  cleanTarget = cleanTarget.substr(0, cleanTarget.find(' '));
  if (cleanTarget.empty()) return;
  SendLine("PRIVMSG " + cleanTarget + " :" + CleanText(text));
}

void CommunityChat::Quit() {
  if (on_ && IsEstablished()) {
    // QUIT goes straight into the outbox and is sent only on an established link; clearing
    // channel_ afterward stops any later rejoin.
    outbox_ += "QUIT :Exited\r\n";
    Flush();
  }
  connection_.Close();
  on_ = false;
  outbox_.clear();
  host_.clear();
  nick_.clear();
  sentNick_.clear();
  channel_.clear();
  away_.reset();
}

bool CommunityChat::TakeConnectFailed() {
  // Read-and-clear, so each failed connect is reported once.
  const bool failed = connectFailed_;
  connectFailed_ = false;
  return failed;
}

// --- The server's lines

void CommunityChat::Show(std::string line, std::vector<std::string>& out) {
  line = Displayable(line);
  display_.push_back(line);
  while (display_.size() > kMaxDisplayLines) display_.pop_front();
  out.push_back(std::move(line));
}

void CommunityChat::Lost(std::vector<std::string>& out) {
  connection_.Close();
  on_ = false;
  outbox_.clear();
  Show("Disconnected from server", out);
}

std::vector<std::string> CommunityChat::Poll() {
  std::vector<std::string> out;
  if (!on_) return out;
  const bool wasEstablished = IsEstablished();
  // The connection is polled before any read, so a timed-out or refused connect ends the session
  // with connectFailed_ set, and nothing is shown.
  const WebServiceConnection::State state = connection_.Poll(Now());
  if (state == WebServiceConnection::State::kFailed) {
    connection_.Close();
    on_ = false;
    connectFailed_ = true;
    outbox_.clear();
    return out;
  }
  if (state != WebServiceConnection::State::kConnected) return out;
  // On the first poll that finds the link up, whatever SendLine queued before is sent.
  if (!wasEstablished) Flush();
  std::vector<std::string> lines;
  char buffer[2048];
  for (;;) {
    const long got = connection_.Receive(buffer, sizeof buffer);
    if (got == 0) break;
    // On a read error, the lines already read are still handled before the disconnect is shown.
    if (got < 0) {
      for (const std::string& line : lines)
        if (auto message = ParseLine(line)) Handle(*message, out);
      Lost(out);
      return out;
    }
    reader_.Feed(std::string_view(buffer, static_cast<size_t>(got)), lines);
    // The check runs after Feed, so one batch may go a little over 4096 lines; bytes not yet read
    // stay in the connection.
    if (lines.size() > 4096) break;  // the rest waits for the next frame
  }
  for (const std::string& line : lines) {
    if (!on_) break;
    if (auto message = ParseLine(line)) Handle(*message, out);
  }
  return out;
}

void CommunityChat::Handle(const Message& m, std::vector<std::string>& out) {
  const auto param = [&](size_t i) -> std::string { return i < m.params.size() ? m.params[i] : std::string(); };
  const std::string& c = m.command;
  if (c == "PING") {
    SendLine("PONG :" + CleanText(param(0)));
  } else if (c == "PRIVMSG" || c == "NOTICE") {
    // The text is the second parameter, and a message without a prefix shows "*" as its sender.
    Show((m.nick.empty() ? std::string("*") : m.nick) + ": " + param(1), out);
  } else if (c == "QUIT") {
    Show(m.nick + " quit", out);
  } else if (c == "JOIN") {
    Show(m.nick + " joined", out);
  } else if (c == "PART") {
    Show(m.nick + " left", out);
  } else if (c == "NICK") {
    // Only a change of the nick last sent is followed, and nick_ keeps the base name.
    if (m.nick == sentNick_) sentNick_ = CleanNick(param(0));
    Show(m.nick + " is now " + param(0), out);
  } else if (c == "353") {
    // The last parameter of reply 353 holds the list of names.
    Show("Users: " + (m.params.empty() ? std::string() : m.params.back()), out);
  } else if (c == "376" || c == "422") {
    // The welcome ended (422: without a message of the day): join the kept channel.
    if (!channel_.empty()) SendLine("JOIN " + channel_);
  } else if (c == "433" || c == "436") {
    if (nickRetries_ >= kMaxNickRetries || nick_.empty()) return;
    ++nickRetries_;
    const uint8_t b = NextRandomByte();
    // Two random digits go at the end of the base nick, cut to leave room for them. With b = 47
    // the suffix is "74".
    sentNick_ = nick_.substr(0, kMaxNick - 2) + static_cast<char>('0' + b % 10) + static_cast<char>('0' + (b / 10) % 10);
    SendLine("NICK " + sentNick_);
  } else if (c == "432") {
    // Reply 432 falls back to "Player" plus two digits once; a second refusal is only shown.
    if (fallbackTried_) {
      Show("The chat server refused the nick name " + sentNick_, out);
      return;
    }
    fallbackTried_ = true;
    const uint8_t b = NextRandomByte();
    nick_ = "Player";
    sentNick_ = nick_ + static_cast<char>('0' + b % 10) + static_cast<char>('0' + (b / 10) % 10);
    SendLine("NICK " + sentNick_);
  }
}
