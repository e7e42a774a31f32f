// The status text buffer.
#include "session/StatusText.h"

namespace {
std::string& Text() {
  // A function-local static is built on first use, so the text exists before any caller sets it.
  static std::string text;
  return text;
}
}  // namespace

void SetStatusText(std::string_view text) { Text().assign(text.substr(0, kStatusTextLength)); }
const std::string& StatusText() { return Text(); }

std::string Shortened(std::string text, size_t limit, size_t keep) {
  if (text.size() > limit) {
    text.resize(keep);
    text += "...";
  }
  return text;
}
