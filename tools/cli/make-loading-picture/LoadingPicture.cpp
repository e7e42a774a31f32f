// Reading a loading picture description and drawing it.
#include "LoadingPicture.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace loadingpicture {

namespace {

// Splits on spaces, tabs and carriage returns, so CRLF text reads like LF. Runs of separators give
// no empty words: "rect  1\t2\r" gives "rect", "1", "2".
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// The whole word must be a base-10 long within [low, high]; "12px", "+5" (from_chars takes no plus
// sign) and out-of-range values fail.
bool Number(std::string_view word, long low, long high, long& out) {
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc() && end == word.data() + word.size() && out >= low && out <= high;
}

// No bounds check: callers keep x in [0, width) and y in [0, height). Pixel (2, 1) of a 10-wide
// picture starts at byte (1 * 10 + 2) * 3 = 36.
void Put(Picture& picture, long x, long y, const long colour[3]) {
  uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) * 3];
  for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(colour[c]);
}

}  // namespace

bool DrawPicture(std::string_view text, Picture& picture, std::string& error) {
  // Drawing goes into a local picture that replaces `picture` only on success, so a failure leaves
  // the caller's picture untouched.
  Picture out;
  int lineNumber = 0;
  size_t at = 0;
  // The `<=` also reads a last line that lacks '\n'; text ending in '\n' yields one more, empty
  // line, which is skipped.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      return false;
    };
    const std::string_view key = words[0];
    size_t expected = key == "size" ? 3 : key == "gradient" ? 7 : key == "rect" ? 8 : 0;
    if (expected == 0) return fail("unknown word \"" + std::string(key) + "\"");
    if (words.size() != expected) return fail("\"" + std::string(key) + "\" takes " + std::to_string(expected - 1) + " numbers");
    std::vector<long> n(words.size() - 1);
    if (key == "size") {
      if (out.width != 0) return fail("a second \"size\"");
      for (size_t i = 0; i < 2; ++i) {
        if (!Number(words[i + 1], 1, kMaxSide, n[i])) return fail("a size is 1 to " + std::to_string(kMaxSide));
      }
      out.width = static_cast<int>(n[0]);
      out.height = static_cast<int>(n[1]);
      out.rgb.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3, 0);
      continue;
    }
    if (out.width == 0) return fail("\"size\" comes first");
    const size_t colours = 3 * (key == "gradient" ? 2 : 1);
    // The colours are the last 3 (rect) or 6 (gradient) numbers and the rest are coordinates, so a
    // gradient has none and a rect four.
    const size_t first = n.size() - colours;
    for (size_t i = 0; i < first; ++i) {
      if (!Number(words[i + 1], -kMaxSide, 2 * kMaxSide, n[i])) return fail("bad coordinate");
    }
    for (size_t i = first; i < n.size(); ++i) {
      if (!Number(words[i + 1], 0, 255, n[i])) return fail("a colour value is 0 to 255");
    }
    if (key == "gradient") {
      for (long y = 0; y < out.height; ++y) {
        // t runs from 0 on the top row to 1 on the bottom, and a one-row picture takes the top
        // colour without dividing by zero. Height 3 blending 0 to 255 gives lround(127.5) = 128 in
        // the middle row.
        const double t = out.height > 1 ? static_cast<double>(y) / (out.height - 1) : 0.0;
        long colour[3];
        for (int c = 0; c < 3; ++c)
          colour[c] = std::lround(static_cast<double>(n[static_cast<size_t>(c)]) * (1.0 - t) +
                                  static_cast<double>(n[static_cast<size_t>(c) + 3]) * t);
        for (long x = 0; x < out.width; ++x) Put(out, x, y, colour);
      }
    } else {
      // Coordinates outside the picture are clipped here: rect -5 2 20 4 on a 10-wide picture
      // fills x 0..9 and rows 2..3. When x0 >= x1 or y0 >= y1 nothing is drawn.
      const long x0 = std::max(0L, n[0]), y0 = std::max(0L, n[1]);
      const long x1 = std::min<long>(out.width, n[2]), y1 = std::min<long>(out.height, n[3]);
      for (long y = y0; y < y1; ++y)
        for (long x = x0; x < x1; ++x) Put(out, x, y, &n[4]);
    }
  }
  if (out.width == 0) {
    error = "no \"size\" line";
    return false;
  }
  picture = std::move(out);
  return true;
}

}  // namespace loadingpicture
