// Fuzz target: the game-list service's reply readers. The first byte picks a piece size;
// the rest is a reply fed in pieces of that size, then whole: both must end alike. A
// complete body goes through the game list reader, whose bounds must hold; the bytes also
// go through the chunk decoder fed whole and byte by byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "session/WebServiceReply.h"

using namespace WebService;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = std::max<size_t>(1, data[0]);
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool close = (data[0] & 1) != 0;

  HttpReplyReader inPieces;
  for (size_t at = 0; at < reply.size(); at += piece) inPieces.Feed(reply.substr(at, piece));
  if (close) inPieces.Finish();
  HttpReplyReader whole;
  whole.Feed(reply);
  if (close) whole.Finish();
  Check(inPieces.GetState() == whole.GetState());
  Check(inPieces.Body() == whole.Body());
  Check(whole.Body().size() <= kMaxReplyBytes);

  if (whole.GetState() == HttpReplyReader::State::kComplete) {
    std::string body = whole.Body();
    const std::vector<GameListEntry> list = ParseGameList(body);
    Check(list.size() <= kMaxListEntries);
    for (const GameListEntry& entry : list) {
      Check(entry.gameId.size() <= kMaxListText && entry.gameName.size() <= kMaxListText &&
            entry.rest.size() <= kMaxListText);
      Check(ScenarioText(entry).size() <= 41 && GameNameText(entry).size() <= 31);
    }
  }

  const auto decoded = DecodeChunks(reply);
  ChunkDecoder bytewise;
  std::string body;
  for (const char c : reply) bytewise.Feed(std::string_view(&c, 1), body);
  Check(decoded.has_value() == (bytewise.Current() == ChunkDecoder::Result::kDone));
  if (decoded) Check(*decoded == body);
  return 0;
}
