// The text ring: wrapping of ordinary characters and of line ends.
#include <gtest/gtest.h>

#include <string>

#include "sim/TextRing.h"

using sim::TextRing;

// A default ring is 32 lines of 128 characters, a 4096-byte buffer starting at position 0, and its
// first line reads as empty.
TEST(TextRing, StartsZeroedAtPositionZero) {
  TextRing ring;
  EXPECT_EQ(ring.LineLength(), 128u);
  EXPECT_EQ(ring.LineCount(), 32u);
  EXPECT_EQ(ring.Buffer().size(), 4096u);
  EXPECT_EQ(ring.Position(), 0u);
  EXPECT_EQ(ring.Line(0), "");
}

TEST(TextRing, FourThousandNinetySixCharactersWrapToZero) {
  TextRing ring;
  ring.Append(std::string(4096, 'a'));
  EXPECT_EQ(ring.Position(), 0u);
  EXPECT_EQ(ring.Buffer()[0], '\0');  // the final NUL lands at the wrapped position
  EXPECT_EQ(ring.Buffer()[1], 'a');
  ring.Append("bc");
  EXPECT_EQ(ring.Line(0).substr(0, 3), "bc");
}

// From the cases, a return writes a NUL where it stands, steps one place and goes on to the start
// of the following line: 127 goes through 128 to 256, 4095 wraps through 0 to 128, and 3968 goes
// past the last line to 0.
TEST(TextRing, CarriageReturnMovesToAFollowingLine) {
  struct Case {
    uint32_t from, to;
  };
  for (const Case& c : {Case{127, 256}, Case{140, 256}, Case{0, 128}, Case{128, 256}, Case{4095, 128}, Case{3968, 0}}) {
    TextRing ring;
    if (c.from != 0) ring.Append(std::string(c.from, 'x'));
    ASSERT_EQ(ring.Position(), c.from);
    ring.Append("\r");
    EXPECT_EQ(ring.Position(), c.to) << c.from;
    EXPECT_EQ(ring.Buffer()[c.from], '\0');
  }
}

// An empty append, even a zero-length view of real characters, only writes the NUL at position 5.
TEST(TextRing, AppendingNothingOnlyTerminates) {
  TextRing ring;
  ring.Append("hello");
  ring.Append("");
  EXPECT_EQ(ring.Position(), 5u);
  EXPECT_EQ(ring.Line(0), "hello");
  ring.Append(std::string_view("xy", 0));
  EXPECT_EQ(ring.Line(0), "hello");
}

TEST(TextRing, LinesReadBackAndOddSizesRoundUp) {
  TextRing ring;
  ring.Append("ERROR ---Invalid Instruction---\rsecond\r");
  EXPECT_EQ(ring.Line(0), "ERROR ---Invalid Instruction---");
  EXPECT_EQ(ring.Line(1), "second");
  EXPECT_EQ(ring.Position(), 256u);
  EXPECT_EQ(ring.Line(32), "");  // past the last line

  // Odd sizes round up, 100 to 128 and 3 to 4; a (0, 0) ring has one byte, and every character and
  // return leaves it at 0.
  TextRing odd(100, 3);
  EXPECT_EQ(odd.LineLength(), 128u);
  EXPECT_EQ(odd.LineCount(), 4u);
  TextRing tiny(0, 0);
  tiny.Append("abc\rd");
  EXPECT_EQ(tiny.Position(), 0u);
  EXPECT_EQ(tiny.Buffer().size(), 1u);
}
