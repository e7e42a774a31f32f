// The client's status text: one line the general information window shows as its third line.
#pragma once
#include <string>
#include <string_view>

// At most kStatusTextLength bytes are kept; a longer text is cut.
inline constexpr size_t kStatusTextLength = 255;
void SetStatusText(std::string_view text);
const std::string& StatusText();

// The first `keep` bytes of `text` and "..." when it is longer than `limit` bytes: a long
// name cut so that the one line it stands in keeps its end.
std::string Shortened(std::string text, size_t limit, size_t keep);
