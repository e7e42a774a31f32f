// Fuzz target: the client's engine link reader. The input is a list of pieces, each a
// length byte and up to that many bytes of the stream; fed piece by piece, the reader must
// reach the same outcome as when fed the whole stream at once, and every fraction it reports
// lies strictly between 0 and 1.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "session/EngineLinkReader.h"

namespace {

struct Outcome {
  EngineLinkReader::Step step;
  std::vector<float> fractions;
  size_t used = 0;
  std::array<uint32_t, 15> keys{};
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream;
  std::vector<size_t> pieces;
  for (size_t at = 0; at < size;) {
    const size_t wanted = data[at];
    ++at;
    const size_t length = std::min(wanted, size - at);
    stream.insert(stream.end(), data + at, data + at + length);
    pieces.push_back(length);
    at += length;
  }

  Outcome split{};
  EngineLinkReader bySplits;
  const auto recordSplit = [&](float f) { split.fractions.push_back(f); };
  size_t offset = 0;
  for (size_t length : pieces) {
    const size_t used = bySplits.Feed(std::span<const uint8_t>(stream.data() + offset, length), recordSplit);
    Check(used <= length);
    split.used += used;
    offset += length;
    if (used < length) break;
  }
  split.step = bySplits.CurrentStep();
  split.keys = bySplits.Keys();

  Outcome whole{};
  EngineLinkReader atOnce;
  whole.used = atOnce.Feed(stream, [&](float f) { whole.fractions.push_back(f); });
  whole.step = atOnce.CurrentStep();
  whole.keys = atOnce.Keys();

  Check(split.step == whole.step && split.fractions == whole.fractions && split.used == whole.used &&
        split.keys == whole.keys);
  for (float f : whole.fractions) Check(f > 0.0f && f < 1.0f);
  const bool finished = whole.step == EngineLinkReader::Step::Done || whole.step == EngineLinkReader::Step::Failed;
  Check(finished ? atOnce.Wanted() == 0 : atOnce.Wanted() > 0);
  return 0;
}
