// The layout of text into lines for drawing with a font.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace render {

// One line of wrapped text: bytes [start, end) are drawn.
struct TextLine {
  size_t start = 0;
  size_t end = 0;
};

// Splits text at CR and LF (CR LF, LF CR and LF LF count as one break) and, when maxWidth is
// not 0, where the advances would pass it: at the last blank, "-" or "_" after the line's
// first byte (blanks stay at the line's end, "-" and "_" go to the next line), else at the
// byte that overflows. A line always takes at least one byte.
std::vector<TextLine> WrapText(std::string_view text, const std::function<float(uint8_t)>& advance, float maxWidth);

}  // namespace render
