// Line breaking with hand-counted advances.
#include <gtest/gtest.h>

#include "render/TextLayout.h"

namespace {

// Every byte advances 1.0, so the width counts bytes; each line is cut from the text by its start
// and end.
std::vector<std::string> Lines(const std::string& text, float width) {
  std::vector<std::string> out;
  for (const render::TextLine& l : render::WrapText(text, [](uint8_t) { return 1.0f; }, width))
    out.push_back(text.substr(l.start, l.end - l.start));
  return out;
}

TEST(WrapText, BreaksWhereCounted) {
  struct Case {
    const char* text;
    float width;
    std::vector<std::string> lines;
  };
  // Breaks come before '-' and '_' and after blanks, which stay on their line. Width 0 leaves
  // lines unwrapped, while 0.5 still gives one byte per line. Both "\r\n" and "\n\r" count as a
  // single break. A trailing newline adds no empty line, and only a third newline in a row yields
  // an empty one.
  const std::vector<Case> cases = {
      {"hello world", 8, {"hello ", "world"}},
      {"hello  world", 8, {"hello  ", "world"}},
      {"one-two", 5, {"one", "-two"}},
      {"snake_case", 7, {"snake", "_case"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"abc", 0.5f, {"a", "b", "c"}},
      {" abc", 2, {" a", "bc"}},  // a blank at the line's first byte is no break point
      {"ab cd\nef", 0, {"ab cd", "ef"}},
      {"ab\r\ncd", 0, {"ab", "cd"}},
      {"ab\n\rcd", 0, {"ab", "cd"}},
      {"ab\n\ncd", 0, {"ab", "cd"}},
      {"ab\n\n\ncd", 0, {"ab", "", "cd"}},
      {"ab\n", 0, {"ab"}},
      {"\n", 0, {""}},
      {"", 5, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.text, c.width), c.lines) << "\"" << c.text << "\" " << c.width;
}

}  // namespace
