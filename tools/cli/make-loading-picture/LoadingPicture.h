// Loading picture descriptions: readable text that draws the loading screen's picture.
// Lines ('#' starts a comment):
//   size W H                             the picture's width and height (1..4096)
//   gradient R G B R G B                 a vertical blend from the top colour to the bottom one
//   rect X0 Y0 X1 Y1 R G B               a filled rectangle, X1 and Y1 excluded, y from the top
// "size" comes first; drawing runs in the order of the lines, clipped to the picture.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loadingpicture {

inline constexpr int kMaxSide = 4096;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, rows from the top
};

// False with a message naming the line on bad input: an unknown word, a missing, extra or
// bad number, a size outside 1..kMaxSide, a colour above 255, drawing before "size" or a
// second "size".
bool DrawPicture(std::string_view text, Picture& picture, std::string& error);

}  // namespace loadingpicture
