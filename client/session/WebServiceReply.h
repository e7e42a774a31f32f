// The readers of the game-list service's replies: the HTTP reply (status, headers, a body
// by chunks, by Content-Length or up to the close) fed in pieces of any size, and the game
// list's entries. Everything is bounded: a reply holds at most 1 MiB, a list 4,096 entries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WebService {

constexpr size_t kMaxReplyBytes = 1u << 20;
constexpr size_t kMaxListEntries = 4096;
constexpr size_t kMaxListText = 255;

// Turns a chunked body (hexadecimal lengths, CR LF line ends) into the plain body, fed in
// pieces. A malformed length, a missing CR LF or a body over the cap fails it.
class ChunkDecoder {
 public:
  enum class Result { kMore, kDone, kFailed };
  Result Feed(std::string_view bytes, std::string& body);
  Result Current() const { return result_; }

 private:
  enum class Step { kSize, kSizeExtension, kSizeLf, kData, kDataCr, kDataLf, kTrailer };
  Step step_ = Step::kSize;
  Result result_ = Result::kMore;
  uint64_t size_ = 0;
  size_t sizeDigits_ = 0;
  uint64_t left_ = 0;
  size_t trailerLine_ = 0;  // bytes of the current trailer line
  bool trailerCr_ = false;
};

// The whole of a chunked body at once; none when it is malformed or not finished.
std::optional<std::string> DecodeChunks(std::string_view chunked);

// One HTTP reply, fed as it arrives. Complete when a body by chunks reached the zero chunk,
// a sized body its Content-Length, or another body the close (Finish).
class HttpReplyReader {
 public:
  enum class State { kHeader, kBody, kComplete, kFailed };

  State Feed(std::string_view bytes);
  // The peer closed: a body without length is complete, anything else unfinished fails.
  State Finish();
  State GetState() const { return state_; }
  int Status() const { return status_; }
  bool Chunked() const { return chunked_; }
  const std::string& Body() const { return body_; }
  std::string& Body() { return body_; }
  // Why a reply failed, for the log.
  const std::string& Error() const { return error_; }

 private:
  State Fail(std::string text);
  State ParseHeader();
  State TakeBody(std::string_view bytes);

  State state_ = State::kHeader;
  std::string header_;
  std::string body_;
  int status_ = 0;
  bool chunked_ = false;
  std::optional<uint64_t> contentLength_;
  ChunkDecoder chunks_;
  std::string error_;
};

// One game of the list: the 13 fields of its line, then what the client adds.
struct GameListEntry {
  std::string gameId;
  int32_t players = 0;
  int32_t seats = 0;
  std::string scenarioFile;
  std::string hostAddress;
  std::string gameName;
  int32_t privateFlag = 0;
  uint16_t gamePort = 0;
  uint16_t queryPort = 0;
  std::string extra1;
  int32_t inProgress = 0;
  std::string extra2;
  std::string rest;
  int32_t pingMs = -1;
  uint32_t querySentMs = 0;
};

// The next complete entry of `body` from `position` (advanced past it); none at the end of
// the list. A line cut short ends the list and empties the body.
std::optional<GameListEntry> ParseGameListEntry(std::string& body, size_t& position);
// Every entry, at most kMaxListEntries (the body is the reader's buffer: a line cut short
// empties it).
std::vector<GameListEntry> ParseGameList(std::string& body);
// The same into `entries`, whose storage a caller that lists again and again keeps.
void ParseGameList(std::string& body, std::vector<GameListEntry>& entries);

// The game list's columns: the ping ("-", "%d", either with " (private)"; "in-progress"
// for a game in progress), the scenario without folder and extension cut with "..." beyond
// 38 characters, the game name cut to 31.
std::string PingText(const GameListEntry& entry);
std::string ScenarioText(const GameListEntry& entry);
std::string GameNameText(const GameListEntry& entry);

}  // namespace WebService
