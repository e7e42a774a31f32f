// The loading picture description: what it draws, and the errors it names by line.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "LoadingPicture.h"
#include "TestSupport.h"

namespace {

using loadingpicture::DrawPicture;
using loadingpicture::Picture;

// Pixels are stored row by row from the top, three bytes each. For example, (3, 1) in a 4-wide
// picture starts at (1*4+3)*3 = 21.
std::array<uint8_t, 3> At(const Picture& p, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 3;
  return {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]};
}

// The gradient runs over the three rows, with row 1 halfway: 200/2, 100/2, 50/2 gives 100, 50, 25.
// The rectangle's numbers reach past the 4 x 3 picture. The checks show it clipped to columns 2
// and 3 of row 0, while row 1 keeps the gradient.
TEST(LoadingPicture, GradientThenClippedRectangles) {
  Picture p;
  std::string error;
  ASSERT_TRUE(DrawPicture("# a comment\nsize 4 3\ngradient 0 0 0 200 100 50  # top to bottom\n"
                          "rect 2 -5 9 1 1 2 3\n",
                          p, error))
      << error;
  ASSERT_EQ(p.width, 4);
  ASSERT_EQ(p.height, 3);
  EXPECT_EQ(At(p, 0, 0), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(At(p, 1, 1), (std::array<uint8_t, 3>{100, 50, 25}));
  EXPECT_EQ(At(p, 0, 2), (std::array<uint8_t, 3>{200, 100, 50}));
  EXPECT_EQ(At(p, 2, 0), (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(At(p, 3, 0), (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(At(p, 3, 1), (std::array<uint8_t, 3>{100, 50, 25}));
}

TEST(LoadingPicture, ErrorsNameTheLineAndKeepThePicture) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "no \"size\" line"},
      {"rect 0 0 1 1 0 0 0\n", "line 1: \"size\" comes first"},
      {"size 0 4\n", "line 1: a size is 1 to 4096"},
      {"size 4097 4\n", "line 1: a size is 1 to 4096"},
      {"size 4 4\nsize 4 4\n", "line 2: a second \"size\""},
      {"size 4 4\n\ncircle 1 2 3\n", "line 3: unknown word \"circle\""},
      {"size 4 4\nrect 0 0 1 1 0 0 256\n", "line 2: a colour value is 0 to 255"},
      {"size 4 4\nrect 0 0 1 0 0 0\n", "line 2: \"rect\" takes 7 numbers"},
      {"size 4 4\ngradient 1 2 3 4 5 x\n", "line 2: a colour value is 0 to 255"},
      {"size 4 4\nrect 0 0 99999 1 0 0 0\n", "line 2: bad coordinate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Picture p;
    // Width 7 marks a picture no description produces, so any failed draw that touches p would
    // change it.
    p.width = 7;
    std::string error;
    EXPECT_FALSE(DrawPicture(c.text, p, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(p.width, 7);
  }
}

// The shipped description must draw, filling rgb with exactly width*height*3 bytes.
TEST(LoadingPicture, TheShippedDescriptionDraws) {
  Picture p;
  std::string error;
  std::string text = testing_support::ReadFile(VORLEN_LOADING_DESCRIPTION);
  ASSERT_TRUE(DrawPicture(text, p, error)) << error;
  EXPECT_EQ(p.rgb.size(), static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
}

}  // namespace
