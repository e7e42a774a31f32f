// The community chat: an IRC client on its own polled TCP connection that registers a nick
// name, joins one channel, sends channel messages and an away text, and turns the server's
// lines into display lines. Everything it sends is cleaned of CR, LF and NUL so a text can
// never start a second command; everything it reads is bounded.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/WebServiceConnection.h"

namespace CommunityChatText {

constexpr size_t kMaxLine = 512;      // an IRC line with its CR LF
constexpr size_t kMaxNick = 31;
constexpr size_t kMaxAway = 500;
constexpr uint32_t kConnectTimeoutMs = 10000;
constexpr int kMaxNickRetries = 10;
constexpr size_t kMaxDisplayLines = 256;

// Splits received bytes into lines: LF ends a line, CR is dropped, a line longer than 512
// bytes is dropped up to its LF.
class LineReader {
 public:
  void Feed(std::string_view bytes, std::vector<std::string>& lines);

 private:
  std::string partial_;
  bool dropping_ = false;
};

// One server line: optional prefix (its nick up to "!" or a blank), command, parameters
// (the last may be the trailing one after " :").
struct Message {
  std::string prefix;
  std::string nick;
  std::string command;
  std::vector<std::string> params;
};
std::optional<Message> ParseLine(std::string_view line);

// A nick as the server accepts it: letters, digits and "_-[]\^{|}" (other bytes "_"),
// no leading digit or "-" (a "_" goes first), at most 31 characters.
std::string CleanNick(std::string_view nick);
// A text without CR, LF and NUL.
std::string CleanText(std::string_view text);
// A display line without control bytes.
std::string Displayable(std::string_view text);

}  // namespace CommunityChatText

class CommunityChat {
 public:
  using Clock = std::function<uint32_t()>;
  using RandomByte = std::function<uint8_t()>;

  explicit CommunityChat(Clock clock = {}, RandomByte randomByte = {});
  ~CommunityChat();
  CommunityChat(const CommunityChat&) = delete;
  CommunityChat& operator=(const CommunityChat&) = delete;

  // Quits an old connection and starts connecting (10 s at most); lines sent meanwhile wait
  // for the connection. False when nothing could start (no host, port 0).
  bool Connect(std::string_view host, uint16_t port);
  void Register(std::string_view nick, std::string_view name);
  void JoinChannel(std::string_view channel);
  // A non-empty text marks the player away with it; an empty one ends the away state.
  void SetAway(std::string_view text);
  void SendPrivmsg(std::string_view target, std::string_view text);
  // On: connecting or connected.
  bool IsConnected() const { return on_; }
  bool IsEstablished() const { return connection_.GetState() == WebServiceConnection::State::kConnected; }
  void Quit();

  // Reads and handles what arrived; returns the display lines produced (also kept in the
  // bounded DisplayLines list).
  std::vector<std::string> Poll();
  // A connect that was refused, timed out or failed later, handed out once.
  bool TakeConnectFailed();

  const std::string& Nick() const { return sentNick_; }
  const std::string& Channel() const { return channel_; }
  const std::optional<std::string>& AwayText() const { return away_; }
  const std::deque<std::string>& DisplayLines() const { return display_; }

 private:
  uint32_t Now() const;
  uint8_t NextRandomByte();
  void SendLine(std::string line);
  void Flush();
  void Handle(const CommunityChatText::Message& message, std::vector<std::string>& out);
  void Show(std::string line, std::vector<std::string>& out);
  void Lost(std::vector<std::string>& out);

  Clock clock_;
  RandomByte randomByte_;
  WebServiceConnection connection_;
  bool on_ = false;
  bool connectFailed_ = false;
  std::string host_;
  uint16_t port_ = 0;
  std::string nick_;      // the kept nick, retries add digits to it
  std::string sentNick_;  // the nick last sent
  int nickRetries_ = 0;
  bool fallbackTried_ = false;
  std::string channel_;
  std::optional<std::string> away_;
  std::string outbox_;
  CommunityChatText::LineReader reader_;
  std::deque<std::string> display_;
};
