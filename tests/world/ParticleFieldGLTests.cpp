// The particle streaks read back from a real GL context: every point of the field placed by
// hand, an orthographic view over the field's box, and the lit pixels and their colours
// compared with what the test computes from the drift, the light and the time distance.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "GLTestSupport.h"
#include "session/ParticleField.h"
#include "world/WorldFrame.h"

namespace {

constexpr int kSide = 100;  // pixels; the box is 10 x 10 units, 10 pixels a unit

class ParticleStreaks : public gltest::GLTest {
 protected:
  ParticleStreaks() : GLTest(kSide, kSide) {}

  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    field.Configure(0.4f, 10.0f, 1.0f);  // height 10, sides 10
    field.SetDensity(1.0f);              // width: trunc(0.4 x 2.015) held to 1
    field.SetTint(150.0f, 0.0f, 0.0f);   // drift (4, 0, 0) per unit of time
    field.SetColours(kHead, kTail, 0.0f, 0.0f, 0.0f);
    // Every streak alike: its head at (6.05, 2.05), in the middle of pixel row 20.
    for (ParticleField::Point& p : field.Points()) {
      p.x = 6.05f;
      p.y = 2.05f;
      p.z = 5.0f;
    }
  }

  // One frame from a camera at the box's centre (5, 5, 5) looking down -z, orthographically.
  std::vector<uint8_t> Draw(double t, float timeDistance) {
    glViewport(0, 0, kSide, kSide);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 10.0, 0.0, 10.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    world::DrawParticleField(field, 5.0f, 5.0f, 5.0f, kLight[0], kLight[1], kLight[2], timeDistance, t);
    glFinish();
    return gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  }

  // The test's own tone: lit, then toward sepia and grey by the time distance.
  static std::array<int, 3> Expected(const std::array<uint8_t, 4>& c, float d) {
    std::array<double, 3> lit{};
    for (int k = 0; k < 3; ++k) lit[k] = std::floor(std::clamp(c[k] * static_cast<double>(kLight[k]), 0.0, 255.0));
    const double l = 0.2125 * lit[0] + 0.7154 * lit[1] + 0.0721 * lit[2];
    const double a = std::clamp<double>(d, -0.5, 0.5);
    const double target[3] = {204.0, 102.0, 51.0};
    std::array<int, 3> out{};
    for (int k = 0; k < 3; ++k) {
      const double toned = std::floor(std::clamp(lit[k] * (1 - a) + a * target[k], 0.0, 255.0));
      out[k] = static_cast<int>(std::floor(std::clamp(toned * (1 - d) + l * d, 0.0, 255.0)));
    }
    return out;
  }

  // Columns lit on pixel row `row`; every lit pixel elsewhere counts as stray.
  static std::vector<int> LitColumns(const std::vector<uint8_t>& pixels, int row, int& stray) {
    std::vector<int> columns;
    stray = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const size_t i = (static_cast<size_t>(y) * kSide + x) * 4;
        if (pixels[i] + pixels[i + 1] + pixels[i + 2] == 0) continue;
        if (y == row)
          columns.push_back(x);
        else
          ++stray;
      }
    return columns;
  }

  static std::array<int, 3> At(const std::vector<uint8_t>& pixels, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * kSide + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }

  // The streak from x0 to x1 units on row 20: lit from its tail to its head, the colour
  // going from the tail's to the head's.
  void ExpectStreak(const std::vector<uint8_t>& pixels, double x0, double x1, float d) {
    int stray = 0;
    const std::vector<int> columns = LitColumns(pixels, 20, stray);
    EXPECT_EQ(stray, 0);
    ASSERT_FALSE(columns.empty());
    // The ends within a pixel and a half (pixel centres lie at .5, a line leaves out its last).
    EXPECT_NEAR(columns.front() + 0.5, x0 * 10.0, 1.5);
    EXPECT_NEAR(columns.back() + 0.5, x1 * 10.0, 1.5);
    const int first = columns.front(), last = columns.back();
    EXPECT_EQ(columns.size(), static_cast<size_t>(columns.back() - columns.front() + 1)) << "a gap in the streak";
    const std::array<int, 3> head = Expected(kHead, d), tail = Expected(kTail, d);
    const double span = x1 * 10.0 - x0 * 10.0;
    for (int x : {first + 1, (first + last) / 2, last - 1}) {
      const double u = std::clamp((x + 0.5 - x0 * 10.0) / span, 0.0, 1.0);
      const std::array<int, 3> got = At(pixels, x, 20);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], tail[k] + (head[k] - tail[k]) * u, 3.0 + std::abs(head[k] - tail[k]) / span)
            << "column " << x << " channel " << k;
    }
  }

  static constexpr std::array<uint8_t, 4> kHead = {200, 100, 50, 255};
  static constexpr std::array<uint8_t, 4> kTail = {20, 40, 200, 255};
  static constexpr std::array<float, 3> kLight = {0.5f, 1.0f, 1.0f};
  ParticleField field;
};

TEST_F(ParticleStreaks, StreaksFollowTheDriftAndWrapInsideTheBox) {
  // The first frame: one unit of time's drift back from each point, in the present's colours.
  ExpectStreak(Draw(0.0, 0.0f), 2.05, 6.05, 0.0f);
  // Half a unit later the points have moved by 2.
  ExpectStreak(Draw(0.5, 0.0f), 4.05, 8.05, 0.0f);
  // One more unit: past the box's face at 10 the points come back at 2.05; the streak is cut
  // at the face it came through instead of crossing the box.
  ExpectStreak(Draw(1.5, 0.0f), 0.0, 2.05, 0.0f);
}

TEST_F(ParticleStreaks, TimeDistanceTonesTheLitColours) {
  for (float d : {0.5f, -0.4f, 1.0f}) {
    SCOPED_TRACE(d);
    ExpectStreak(Draw(0.0, d), 2.05, 6.05, d);
  }
}

}  // namespace
