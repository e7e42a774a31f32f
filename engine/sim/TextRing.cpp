// The text ring: appends wrap inside a buffer of line length x line count characters.
#include "sim/TextRing.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace sim {

static uint32_t PowerOfTwoAtLeast(uint32_t value) {
  if (value <= 1) return 1;
  if (value > 0x80000000u) return 0x80000000u;
  return std::bit_ceil(value);
}

TextRing::TextRing(uint32_t lineLength, uint32_t lineCount)
    : lineLength_(PowerOfTwoAtLeast(lineLength)), lineCount_(PowerOfTwoAtLeast(lineCount)) {
  assert(uint64_t{lineLength_} * lineCount_ <= (uint64_t{1} << 30) && "text ring too large");
  buffer_.assign(size_t{lineLength_} * lineCount_, '\0');
}

void TextRing::Append(std::string_view text) {
  // Both masks keep the position inside the buffer: (line length - 1) x line count, or-ed
  // with line count - 1, is the buffer size - 1 for powers of two; (line count - 1) x line
  // length selects the start of a line.
  const uint32_t characterMask = ((lineLength_ - 1) * lineCount_) | (lineCount_ - 1);
  const uint32_t lineMask = (lineCount_ - 1) * lineLength_;
  for (const char c : text) {
    if (c == '\r') {
      buffer_[position_] = '\0';
      position_ = (position_ + lineLength_ + 1) & lineMask;
    } else {
      buffer_[position_] = c;
      position_ = (position_ + 1) & characterMask;
    }
  }
  buffer_[position_] = '\0';
}

std::string_view TextRing::Line(uint32_t index) const {
  if (index >= lineCount_) return {};
  const char* start = buffer_.data() + size_t{index} * lineLength_;
  const void* nul = std::memchr(start, '\0', lineLength_);
  return {start, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - start) : lineLength_};
}

}  // namespace sim
