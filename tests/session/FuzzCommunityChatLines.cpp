// Fuzz target: the community chat's line reader and parser, and the cleaning of what it
// sends. The first byte picks a piece size; pieces and the whole must give the same lines,
// each at most 512 bytes without CR or LF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/CommunityChat.h"

using namespace CommunityChatText;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = std::max<size_t>(1, data[0]);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  LineReader inPieces, whole;
  std::vector<std::string> a, b;
  for (size_t at = 0; at < bytes.size(); at += piece) inPieces.Feed(bytes.substr(at, piece), a);
  whole.Feed(bytes, b);
  Check(a == b);
  for (const std::string& line : b) {
    Check(line.size() <= kMaxLine && line.find_first_of("\r\n") == std::string::npos);
    if (const auto message = ParseLine(line)) {
      Check(!message->command.empty());
      Check(message->nick.size() <= message->prefix.size());
    }
    const std::string nick = CleanNick(line);
    Check(!nick.empty() && nick.size() <= kMaxNick && !(nick[0] >= '0' && nick[0] <= '9') && nick[0] != '-');
    Check(CleanText(line).find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    for (const char c : Displayable(line)) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  }
  return 0;
}
