// Index: ChunkDecoder; HttpReplyReader; the game list's lines and columns.
#include "session/WebServiceReply.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace WebService {

namespace {

// Gives a hex digit's value and -1 for any other character, so ChunkDecoder can tell a size digit
// from what follows it: 'B' gives 11 and ';' gives -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares ASCII letters without regard to case, so header names and the "chunked" value match
// however the server capitalises them. Strings of different lengths fail at once.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Strips spaces and tabs at the front, and also CR at the back, so a value read as " chunked\r"
// compares equal to "chunked".
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Longer chunk-size lines than this are no chunk size (16 hex digits already exceed the cap).
constexpr size_t kMaxSizeDigits = 16;
// kMaxTrailerLine bounds a chunk-size extension and each trailer line. kMaxHeader bounds what is
// buffered before the blank line that ends the header turns up.
constexpr size_t kMaxTrailerLine = 8192;
constexpr size_t kMaxHeader = 65536;

}  // namespace

// A byte-by-byte state machine whose step survives between calls, so a size line or a CR LF split
// across two pieces resumes where it stopped. Data bytes are appended to `body` in one block. Once
// result_ is kDone or kFailed, the loop no longer runs and that result is returned again. Trace of
// "5\r\nhello\r\n0\r\n\r\n": size 5, LF, "hello", CR LF, size 0, LF, then an empty trailer line
// gives kDone.
ChunkDecoder::Result ChunkDecoder::Feed(std::string_view bytes, std::string& body) {
  size_t i = 0;
  while (i < bytes.size() && result_ == Result::kMore) {
    const char c = bytes[i];
    switch (step_) {
      case Step::kSize: {
        const int digit = HexValue(c);
        if (digit >= 0) {
          // Leading zeros never raise size_, so this digit count is what bounds a size line of any
          // length.
          if (++sizeDigits_ > kMaxSizeDigits) return result_ = Result::kFailed;
          size_ = size_ * 16 + static_cast<uint64_t>(digit);
          // size_ is checked after every digit, so it stays below 16 * kMaxReplyBytes + 16 and
          // cannot overflow.
          if (size_ > kMaxReplyBytes) return result_ = Result::kFailed;
        } else if (sizeDigits_ == 0) {
          // A size line that does not start with a hex digit fails, and so does an empty one.
          return result_ = Result::kFailed;
        } else if (c == ';' || c == ' ' || c == '\t') {
          step_ = Step::kSizeExtension;
        } else if (c == '\r') {
          step_ = Step::kSizeLf;
        } else {
          return result_ = Result::kFailed;
        }
        ++i;
        break;
      }
      // Extension bytes are only counted against kMaxTrailerLine and otherwise ignored. A bare LF
      // without its CR fails.
      case Step::kSizeExtension:
        if (c == '\r') step_ = Step::kSizeLf;
        else if (c == '\n') return result_ = Result::kFailed;
        else if (++trailerLine_ > kMaxTrailerLine) return result_ = Result::kFailed;
        ++i;
        break;
      case Step::kSizeLf:
        if (c != '\n') return result_ = Result::kFailed;
        ++i;
        // Clears the extension's byte count so that the trailer's first line starts from zero; in
        // kTrailer a count of 0 at LF means an empty line.
        trailerLine_ = 0;
        // A zero-size chunk is the last one; only trailer lines up to an empty line may follow it.
        if (size_ == 0) {
          step_ = Step::kTrailer;
        } else {
          // The running total is checked before any data is taken. For example, a body of
          // 1,048,000 bytes plus a chunk of 1,000 gives 1,049,000, which is over 1,048,576 and
          // fails.
          if (body.size() + size_ > kMaxReplyBytes) return result_ = Result::kFailed;
          left_ = size_;
          step_ = Step::kData;
        }
        break;
      case Step::kData: {
        // Takes whatever is left of the chunk or of this piece, whichever is smaller; a chunk that
        // runs past the piece continues in the next Feed through left_.
        const size_t take = static_cast<size_t>(std::min<uint64_t>(left_, bytes.size() - i));
        body.append(bytes.substr(i, take));
        i += take;
        left_ -= take;
        if (left_ == 0) step_ = Step::kDataCr;
        break;
      }
      case Step::kDataCr:
        if (c != '\r') return result_ = Result::kFailed;
        step_ = Step::kDataLf;
        ++i;
        break;
      case Step::kDataLf:
        if (c != '\n') return result_ = Result::kFailed;
        // size_ and sizeDigits_ are reset here because the next size line accumulates into them
        // from zero.
        step_ = Step::kSize;
        size_ = 0;
        sizeDigits_ = 0;
        ++i;
        break;
      case Step::kTrailer:
        // Trailer lines up to an empty line end the body.
        ++i;
        // A CR only marks the line as ending. The LF then decides: if no byte came before it, this
        // was the empty line that ends the body.
        if (c == '\r') {
          trailerCr_ = true;
        } else if (c == '\n') {
          if (!trailerCr_) return result_ = Result::kFailed;
          if (trailerLine_ == 0) return result_ = Result::kDone;
          trailerLine_ = 0;
          trailerCr_ = false;
        } else {
          // Any byte after a CR other than LF fails.
          if (trailerCr_) return result_ = Result::kFailed;
          if (++trailerLine_ > kMaxTrailerLine) return result_ = Result::kFailed;
        }
        break;
    }
  }
  // kMore means the piece ran out first. On kDone the loop returned early, so any bytes after the
  // final CR LF were left unread.
  return result_;
}

// Feeds the whole text once. A text that stops before the closing empty line stays at kMore and
// counts as no body.
std::optional<std::string> DecodeChunks(std::string_view chunked) {
  ChunkDecoder decoder;
  std::string body;
  if (decoder.Feed(chunked, body) != ChunkDecoder::Result::kDone) return std::nullopt;
  return body;
}

// Drops any partial body, so a failed reply never shows half a body. It returns kFailed, so
// callers can return it directly.
HttpReplyReader::State HttpReplyReader::Fail(std::string text) {
  error_ = std::move(text);
  body_.clear();
  return state_ = State::kFailed;
}

HttpReplyReader::State HttpReplyReader::Feed(std::string_view bytes) {
  if (state_ == State::kHeader) {
    // Only as much as can still belong to the header: the rest is body.
    const size_t before = header_.size();
    header_.append(bytes);
    // The search starts 3 bytes before the new data, so a terminator split across pieces is still
    // found: "\r\n\r" in one piece and "\n" in the next.
    const size_t end = header_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
    if (end == std::string::npos) {
      // The length is only checked while no terminator has been seen, so a header over 64 KiB
      // fails.
      if (header_.size() > kMaxHeader) return Fail("reply header too long");
      return state_;
    }
    const size_t bodyStart = end + 4;
    // Bytes after the blank line arrived together with the header but belong to the body. They are
    // copied out because ParseHeader clears header_.
    const std::string rest = header_.substr(bodyStart);
    header_.resize(end);
    // ParseHeader has already set state_ through Fail.
    if (ParseHeader() == State::kFailed) return state_;
    state_ = State::kBody;
    // Content-Length was already capped at kMaxReplyBytes in ParseHeader, so this reserve is
    // bounded.
    if (contentLength_) body_.reserve(static_cast<size_t>(*contentLength_));
    // A zero length without chunking completes the reply at once; any bytes that follow are
    // ignored.
    if (contentLength_ && *contentLength_ == 0 && !chunked_) return state_ = State::kComplete;
    return rest.empty() ? state_ : TakeBody(rest);
  }
  // In kComplete or kFailed, more bytes change nothing.
  if (state_ == State::kBody) return TakeBody(bytes);
  return state_;
}

HttpReplyReader::State HttpReplyReader::ParseHeader() {
  // Status line: "HTTP/1.x 200 ..."
  const size_t lineEnd = header_.find("\r\n");
  // Without a CR LF, the whole header is taken as the status line.
  const std::string_view statusLine = std::string_view(header_).substr(0, lineEnd);
  if (statusLine.substr(0, 5) != "HTTP/") return Fail("no HTTP status line");
  const size_t blank = statusLine.find(' ');
  // Needs three characters after the first space. For "HTTP/1.1 200 OK" the space is at 8, and the
  // digits at 9 to 11 give 200.
  if (blank == std::string_view::npos || statusLine.size() < blank + 4) return Fail("no HTTP status");
  int status = 0;
  for (size_t i = blank + 1; i < blank + 4; ++i) {
    if (statusLine[i] < '0' || statusLine[i] > '9') return Fail("no HTTP status");
    status = status * 10 + (statusLine[i] - '0');
  }
  status_ = status;
  // status_ is stored first, so a caller can read the code even though every status other than 200
  // fails.
  if (status != 200) return Fail("HTTP status " + std::to_string(status));
  size_t position = lineEnd == std::string::npos ? header_.size() : lineEnd + 2;
  while (position < header_.size()) {
    size_t next = header_.find("\r\n", position);
    if (next == std::string::npos) next = header_.size();
    const std::string_view line = std::string_view(header_).substr(position, next - position);
    position = next + 2;
    const size_t colon = line.find(':');
    // Lines without a colon are skipped.
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualNoCase(name, "Transfer-Encoding")) {
      // Only the exact value "chunked" (in any case) sets chunked_; a list such as "gzip, chunked"
      // leaves it false.
      if (EqualNoCase(value, "chunked")) chunked_ = true;
    } else if (EqualNoCase(name, "Content-Length")) {
      uint64_t length = 0;
      // At most 10 digits keeps the value below 10^10, so the loop cannot overflow before the 1
      // MiB cap is applied.
      if (value.empty() || value.size() > 10) return Fail("bad Content-Length");
      for (const char c : value) {
        if (c < '0' || c > '9') return Fail("bad Content-Length");
        length = length * 10 + static_cast<uint64_t>(c - '0');
      }
      if (length > kMaxReplyBytes) return Fail("reply over 1 MiB");
      // A repeated Content-Length with the same value is accepted; differing values fail.
      if (contentLength_ && *contentLength_ != length) return Fail("two Content-Lengths");
      contentLength_ = length;
    }
  }
  // The header text is no longer needed and its memory is released.
  header_.clear();
  header_.shrink_to_fit();
  return state_;
}

HttpReplyReader::State HttpReplyReader::TakeBody(std::string_view bytes) {
  // Chunking is checked first, so it wins over a Content-Length sent together with it.
  if (chunked_) {
    const ChunkDecoder::Result result = chunks_.Feed(bytes, body_);
    if (result == ChunkDecoder::Result::kFailed) return Fail("bad chunk");
    if (result == ChunkDecoder::Result::kDone) state_ = State::kComplete;
    return state_;
  }
  if (contentLength_) {
    // body_ never grows past the length, so the subtraction cannot wrap. Bytes beyond the length
    // are dropped.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(*contentLength_ - body_.size(), bytes.size()));
    body_.append(bytes.substr(0, take));
    if (body_.size() == *contentLength_) state_ = State::kComplete;
    return state_;
  }
  // A body that ends at the close is capped at kMaxReplyBytes; going over it fails the whole
  // reply.
  if (body_.size() + bytes.size() > kMaxReplyBytes) return Fail("reply over 1 MiB");
  body_.append(bytes);
  return state_;
}

// kComplete and kFailed are returned unchanged; a header with no blank line yet, or a sized or
// chunked body that is still open, fails.
HttpReplyReader::State HttpReplyReader::Finish() {
  if (state_ == State::kBody && !chunked_ && !contentLength_) return state_ = State::kComplete;
  if (state_ == State::kHeader || state_ == State::kBody) return Fail("reply cut short");
  return state_;
}

// --- The game list

namespace {

// A decimal field saturated to the i32 range; anything after the digits is ignored.
int64_t Decimal(std::string_view text, int64_t low, int64_t high) {
  // Skips leading blanks, reads an optional sign, then digits up to the first non-digit. An empty
  // text gives 0, and "-5x" gives -5.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits saturate at 2^40; since 2^40 * 10 + 9 still fits in int64, a long digit string cannot
    // overflow.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 40);
  }
  if (negative) value = -value;
  return std::clamp(value, low, high);
}

int32_t Int(std::string_view text) {
  return static_cast<int32_t>(
      Decimal(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
// Clamping makes the cast exact: "70000" gives 65535 and "-1" gives 0.
uint16_t Port(std::string_view text) { return static_cast<uint16_t>(Decimal(text, 0, 65535)); }
// Keeps at most kMaxListText (255) bytes.
void Text(std::string& out, std::string_view text) { out.assign(text.substr(0, kMaxListText)); }

}  // namespace

namespace {

// Fills `entry` from the next complete line; false at the end of the list.
bool ParseInto(std::string& body, size_t& position, GameListEntry& entry) {
  // Empty lines between entries are skipped.
  while (position < body.size() && (body[position] == '\n' || body[position] == '\r')) ++position;
  // Reaching the end after blank lines ends the list and keeps the body.
  if (position >= body.size()) return false;
  const std::string_view all(body);
  size_t lineEnd = all.find('\n', position);
  if (lineEnd == std::string_view::npos) lineEnd = all.size();
  const std::string_view line = all.substr(position, lineEnd - position);
  // One pass over the line: fields are short, a byte loop beats a search call per field.
  std::string_view fields[13];
  // The first 12 backslashes split off fields 0 to 11; the rest of the line, further backslashes
  // included, becomes field 12.
  int count = 0;
  size_t at = 0;
  for (size_t i = 0; i < line.size() && count < 12; ++i) {
    if (line[i] == '\\') {
      fields[count++] = line.substr(at, i - at);
      at = i + 1;
    }
  }
  // A line that ends (or a body that stops) before its twelfth separator is cut short.
  if (count < 12) {
    body.clear();
    // With the body now empty, position 0 makes the next call return false at once.
    position = 0;
    return false;
  }
  fields[12] = line.substr(at);
  // With CR LF line ends, the CR sits only at the end of the last field, so it is stripped there.
  if (!fields[12].empty() && fields[12].back() == '\r') fields[12].remove_suffix(1);

  Text(entry.gameId, fields[0]);
  entry.players = Int(fields[1]);
  entry.seats = Int(fields[2]);
  Text(entry.scenarioFile, fields[3]);
  Text(entry.hostAddress, fields[4]);
  Text(entry.gameName, fields[5]);
  entry.privateFlag = Int(fields[6]);
  entry.gamePort = Port(fields[7]);
  entry.queryPort = Port(fields[8]);
  Text(entry.extra1, fields[9]);
  entry.inProgress = Int(fields[10]);
  Text(entry.extra2, fields[11]);
  Text(entry.rest, fields[12]);
  // Moves past the LF; min keeps the position at body.size() when the last line has no LF.
  position = std::min(lineEnd + 1, body.size());
  return true;
}

}  // namespace

std::optional<GameListEntry> ParseGameListEntry(std::string& body, size_t& position) {
  GameListEntry entry;
  if (!ParseInto(body, position, entry)) return std::nullopt;
  return entry;
}

std::vector<GameListEntry> ParseGameList(std::string& body) {
  std::vector<GameListEntry> entries;
  ParseGameList(body, entries);
  return entries;
}

void ParseGameList(std::string& body, std::vector<GameListEntry>& entries) {
  entries.clear();
  // One allocation for the list: an entry takes at least 13 bytes (12 separators, a line feed).
  entries.reserve(std::min(body.size() / 13 + 1, kMaxListEntries));
  size_t position = 0;
  // Stops at kMaxListEntries and leaves any further lines unread.
  while (entries.size() < kMaxListEntries) {
    // Each entry is filled in place, and the slot is removed again when no line is left.
    entries.emplace_back();
    if (!ParseInto(body, position, entries.back())) {
      entries.pop_back();
      break;
    }
  }
}

std::string PingText(const GameListEntry& entry) {
  // An entry in progress shows only "in-progress". Otherwise a pingMs of 42 with the private flag
  // set gives "42 (private)", and the default -1 gives "-".
  if (entry.inProgress != 0) return "in-progress";
  std::string text = entry.pingMs < 0 ? "-" : std::to_string(entry.pingMs);
  if (entry.privateFlag != 0) text += " (private)";
  return text;
}

std::string ScenarioText(const GameListEntry& entry) {
  std::string_view name = entry.scenarioFile;
  // "maps/big.island.scn" gives "big.island". The check dot > 0 keeps a name such as ".scn" whole.
  // A name over 38 characters becomes 38 plus "...", 41 characters in all.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  if (name.size() > 38) return std::string(name.substr(0, 38)) + "...";
  return std::string(name);
}

// Cuts at 31 bytes without an ellipsis.
std::string GameNameText(const GameListEntry& entry) { return entry.gameName.substr(0, 31); }

}  // namespace WebService
