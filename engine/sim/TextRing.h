// A fixed character buffer organised as a ring of lines: text is appended without ever
// allocating, and the oldest lines are overwritten when the ring wraps. Each updater keeps
// one for the error reports of the AI scripts.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace sim {

class TextRing {
 public:
  // Line length and line count are powers of two (others are rounded up to one, at least 1).
  // The buffer starts zeroed with the position at 0.
  TextRing(uint32_t lineLength = 128, uint32_t lineCount = 32);

  // Appends the characters. A carriage return (13) ends the line: a NUL is stored and the
  // position moves to the start of a following line. A NUL is always stored at the final
  // position, which does not move past it.
  void Append(std::string_view text);

  uint32_t Position() const { return position_; }
  uint32_t LineLength() const { return lineLength_; }
  uint32_t LineCount() const { return lineCount_; }
  const std::vector<char>& Buffer() const { return buffer_; }
  // Line `index` up to its first NUL (or its end).
  std::string_view Line(uint32_t index) const;

 private:
  std::vector<char> buffer_;
  uint32_t position_ = 0;
  uint32_t lineLength_;
  uint32_t lineCount_;
};

}  // namespace sim
