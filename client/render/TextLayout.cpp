#include "render/TextLayout.h"

#include <algorithm>

namespace render {

std::vector<TextLine> WrapText(std::string_view text, const std::function<float(uint8_t)>& advance, float maxWidth) {
  std::vector<TextLine> lines;
  const size_t length = text.size();
  const auto isBreak = [&](size_t i) { return text[i] == '\r' || text[i] == '\n'; };
  size_t s = 0;
  while (s < length) {
    size_t e = s;
    while (e < length && !isBreak(e)) ++e;
    size_t lineEnd = e;
    size_t next = e;
    bool wrapped = false;
    if (maxWidth != 0.0f) {
      float sum = 0.0f;
      for (size_t k = s; k < e; ++k) {
        sum += advance(static_cast<uint8_t>(text[k]));
        if (sum <= maxWidth) continue;
        // Byte k overflows: break at the last blank, "-" or "_" after the first byte.
        size_t j = k;
        while (j > s && text[j] != ' ' && text[j] != '-' && text[j] != '_') --j;
        if (j == s) {
          lineEnd = std::max(k, s + 1);  // a line takes at least one byte
        } else {
          lineEnd = j;
          while (lineEnd < e && text[lineEnd] == ' ') ++lineEnd;
        }
        next = lineEnd;
        wrapped = true;
        break;
      }
    }
    lines.push_back({s, lineEnd});
    if (wrapped) {
      s = next;
    } else {
      s = e;
      if (s < length) {
        ++s;  // past the CR or LF; a second one directly after it belongs to the same break
        if (s < length && isBreak(s)) ++s;
      }
    }
  }
  return lines;
}

}  // namespace render
