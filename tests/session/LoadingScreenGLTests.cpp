// The loading screen read back from a real window: the picture above the bar with its row 0
// on top, the bar's extent per base, span and fraction, and black with the bar when there
// is no picture.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "GLTestSupport.h"
#include "session/LoadingScreen.h"
#include "writers/ImageWriter.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kBarRows = 12;  // 5 % of 240

using Rgb = std::array<uint8_t, 3>;
// The test picture's bands from its row 0 down.
constexpr std::array<Rgb, 4> kBands = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}};

// A 4 x 16 picture of four bands, four rows each.
void WriteBandPicture(const std::string& path) {
  std::vector<uint8_t> pixels;
  for (int row = 0; row < 16; ++row) {
    for (int x = 0; x < 4; ++x) {
      const Rgb& c = kBands[static_cast<size_t>(row / 4)];
      pixels.insert(pixels.end(), {c[0], c[1], c[2], 255});
    }
  }
  ASSERT_TRUE(content::WritePng(path, 4, 16, 4, pixels));
}

Rgb PixelAt(int x, int yFromBottom) {
  const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, yFromBottom, 1, 1);
  return {p[0], p[1], p[2]};
}

class LoadingScreenGL : public gltest::GLTest {
 protected:
  LoadingScreenGL() : GLTest(kWidth, kHeight) {}
  void SetUp() override {
    GLTest::SetUp();
    SetLoadingScreenOutput(LoadingScreenOutput{kWidth, kHeight, nullptr});  // no swap: read back
  }
  void TearDown() override {
    ReleaseLoadingScreenImage();
    SetLoadingScreenOutput(LoadingScreenOutput{});
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f;
    GLTest::TearDown();
  }
  void Draw(float base, float span, float fraction) {
    LoadingProgressBase = base;
    LoadingProgressSpan = span;
    DrawLoadingScreen(fraction);
  }
  // The bar's width in pixels along its middle row; rows above the bar must not be white.
  int BarWidth() {
    const std::vector<uint8_t> row = gltest::ReadPixelsRGBA(0, kBarRows / 2, kWidth, 1);
    int width = 0;
    while (width < kWidth && row[static_cast<size_t>(width) * 4] == 255 && row[static_cast<size_t>(width) * 4 + 2] == 255)
      ++width;
    for (int x = width; x < kWidth; ++x) EXPECT_EQ(row[static_cast<size_t>(x) * 4], 0) << "x " << x;
    return width;
  }
};

TEST_F(LoadingScreenGL, PictureAboveTheBarWithItsFirstRowOnTop) {
  std::filesystem::create_directories("skins");
  WriteBandPicture("skins/Loading.png");
  ASSERT_TRUE(LoadLoadingScreenImage());
  Draw(0.0f, 1.0f, 0.0f);
  EXPECT_EQ(BarWidth(), 0) << "no bar at 0 from base 0";
  // The picture spans rows 12..239 from the bottom: each band 57 rows, the first on top.
  const double bandRows = (kHeight - kBarRows) / 4.0;
  for (size_t band = 0; band < kBands.size(); ++band) {
    SCOPED_TRACE(band);
    const int middle = kHeight - 1 - static_cast<int>(std::lround(bandRows * (static_cast<double>(band) + 0.5)));
    EXPECT_EQ(PixelAt(kWidth / 2, middle), kBands[band]);
  }
  // The bar strip itself is black where there is no bar.
  EXPECT_EQ(PixelAt(kWidth / 2, kBarRows / 2), (Rgb{0, 0, 0}));
}

TEST_F(LoadingScreenGL, BarExtentPerBaseSpanAndFraction) {
  struct Case {
    const char* name;
    float base, span, fraction;
    int width;
  };
  const Case cases[] = {
      {"zero", 0.0f, 1.0f, 0.0f, 0},
      {"full strip", 2.0f / 3.0f, 1.0f / 3.0f, 1.0f, kWidth},
      {"half", 0.0f, 1.0f, 0.5f, kWidth / 2},
      {"NaN counts as 0", 0.25f, 1.0f, std::numeric_limits<float>::quiet_NaN(), kWidth / 4},
      {"past the end is clamped", 0.5f, 1.0f, 7.0f, kWidth},
      {"below 0 is clamped", 0.0f, 1.0f, -3.0f, 0},
  };
  std::filesystem::create_directories("skins");
  WriteBandPicture("skins/Loading.png");
  ASSERT_TRUE(LoadLoadingScreenImage());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Draw(c.base, c.span, c.fraction);
    EXPECT_EQ(BarWidth(), c.width);
  }
}

TEST_F(LoadingScreenGL, WithoutAPictureTheScreenIsBlackWithTheBar) {
  EXPECT_FALSE(LoadLoadingScreenImage());
  Draw(0.0f, 1.0f, 0.5f);
  EXPECT_EQ(BarWidth(), kWidth / 2);
  const std::vector<uint8_t> above = gltest::ReadPixelsRGBA(0, kBarRows, kWidth, kHeight - kBarRows);
  size_t lit = 0;
  for (size_t i = 0; i < above.size(); i += 4) lit += (above[i] | above[i + 1] | above[i + 2]) != 0;
  EXPECT_EQ(lit, 0u);
}

}  // namespace
