// The client's status text: one line the general information window shows as its third line.
#pragma once
#include <string>
#include <string_view>

// At most kStatusTextLength bytes are kept; a longer text is cut.
inline constexpr size_t kStatusTextLength = 255;
void SetStatusText(std::string_view text);
const std::string& StatusText();
