// Header lines of the programs, the light set's bookkeeping, the camera's geometry helpers
// and the noise tool: everything that needs no GL context.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "render/Camera.h"
#include "render/LightSet.h"
#include "render/RenderEffects.h"

namespace {

using render::BuildHeader;
using render::HeaderKind;
using render::ProgramArguments;

// Switches LC_ALL (and the C library's numeric locale) for the object's lifetime.
class ScopedLocale {
 public:
  // Keeps a copy of the old locale name, because the pointer setlocale returns can be overwritten
  // by its next call. A null result falls back to "C", and Active reports whether the requested
  // locale was accepted.
  explicit ScopedLocale(const char* name) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    previous_ = old ? old : "C";
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  bool Active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

std::string UnitHeader(int32_t shadowMapSize, int32_t pcf) {
  // The expected Unit header: the offset is 0 when the map size is 0, otherwise 1/2048 printed
  // with six decimals as 0.000488. pcfShadows is true only when the pcf value is above 1.
  return "#version 120\t\n#define numLights 4\n#define perPixelLighting 2\n#define shadowMapSampleOffset " +
         std::string(shadowMapSize == 0 ? "0.000000" : "0.000488") + "\n#define pcfShadows " +
         (pcf > 1 ? "true" : "false") + "\n";
}

TEST(EffectsHeader, GoldenTextsUnderEveryLocale) {
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    ScopedLocale scoped(locale);
    ASSERT_TRUE(scoped.Active()) << locale;
    if (std::string(locale) != "C") {
      char probe[32];
      // Under de_DE, printf prints 0,500000; the header must still use a point, which is the
      // reason for checking the probe first.
      std::snprintf(probe, sizeof probe, "%f", 0.5);
      ASSERT_STREQ(probe, "0,500000") << "the locale must change printf's decimal point for this test to mean something";
    }
    ProgramArguments args{4, 2, 0, 1, false};
    EXPECT_EQ(BuildHeader(HeaderKind::Unit, args, 8), UnitHeader(0, 1)) << locale;
    args.shadowMapSize = 2048;
    EXPECT_EQ(BuildHeader(HeaderKind::Unit, args, 8), UnitHeader(2048, 1)) << locale;
    // TerrainObject gets the same values as typed const declarations rather than #define lines.
    EXPECT_EQ(BuildHeader(HeaderKind::TerrainObject, args, 8),
              "#version 120\t\nconst int numLights = 4;\nconst int perPixelLighting = 2;\n"
              "const float shadowMapSampleOffset = 0.000488;\nconst bool pcfShadows = false;\n")
        << locale;
  }
}

TEST(EffectsHeader, PcfOneFiltersOnlyTheMap) {
  // A pcf value of 1 enables filtering only for Map; 2 enables it for Unit too. The Map header has
  // no leading #version, and Projectile with depth blending on gets softParticles.
  ProgramArguments args{1, 0, 1024, 1, true};
  const auto pcfLine = [&](HeaderKind kind) {
    const std::string header = BuildHeader(kind, args, 8);
    const auto at = header.find("pcfShadows");
    return header.substr(at, header.find('\n', at) - at);
  };
  EXPECT_EQ(pcfLine(HeaderKind::Map), "pcfShadows true");
  EXPECT_EQ(pcfLine(HeaderKind::Unit), "pcfShadows false");
  EXPECT_EQ(pcfLine(HeaderKind::Projectile), "pcfShadows false");
  EXPECT_EQ(pcfLine(HeaderKind::TerrainObject), "pcfShadows = false;");
  args.pcfShadows = 2;
  EXPECT_EQ(pcfLine(HeaderKind::Unit), "pcfShadows true");
  EXPECT_EQ(BuildHeader(HeaderKind::Map, args, 8).rfind("#version", 0), std::string::npos);
  EXPECT_NE(BuildHeader(HeaderKind::Projectile, args, 8).find("#define softParticles true\n"), std::string::npos);
}

TEST(EffectsHeader, LightCountClampedToTheAdapter) {
  struct Case {
    int32_t asked, max, expected;
  } cases[] = {{0, 8, 1}, {-5, 8, 1}, {3, 8, 3}, {40, 8, 8}, {3, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(render::ClampLightCount(c.asked, c.max), c.expected) << c.asked << " of " << c.max;
    ProgramArguments args{c.asked, 0, 0, 0, false};
    EXPECT_NE(BuildHeader(HeaderKind::Unit2D, args, c.max).find("numLights = " + std::to_string(c.expected) + ";"),
              std::string::npos);
  }
}

render::Light PointLight(float radius, float secondRadius) {
  render::Light light{};
  light.diffuse[0] = 1.0f;
  light.position[3] = 1.0f;
  light.radius = radius;
  light.secondRadius = secondRadius;
  return light;
}

// Asking for 0 or 1 lights still gives two records: the sun plus one. count starts at 1, and the
// sun record has radius 99999 and secondRadius 1.
TEST(LightSetRecords, NoneOrOneLightStillGivesTwoRecords) {
  for (int32_t asked : {0, 1}) {
    render::LightSet set(asked, 8);
    EXPECT_EQ(set.maximum, 2);
    ASSERT_EQ(set.lights.size(), 2u);
    EXPECT_EQ(set.count, 1);
    EXPECT_EQ(set.lights[0].radius, 99999.0f);
    EXPECT_EQ(set.lights[0].secondRadius, 1.0f);
  }
  EXPECT_EQ(render::LightSet(20, 8).maximum, 8);
}

TEST(LightSetRecords, FullSetReplacesEqualDropsLowerAndSizeless) {
  render::LightSet set(3, 8);  // sun and two dynamic lights
  // The priorities in the comments follow 1 / radius²: radius 2 gives 0.25 and radius 1 gives 1,
  // so record 1 is the lowest.
  set.AddLight(PointLight(2.0f, 0.0f));  // priority 1/4
  set.AddLight(PointLight(1.0f, 0.0f));  // priority 1
  ASSERT_EQ(set.count, 3);
  EXPECT_EQ(set.lowestPriorityIndex, 1);
  EXPECT_FLOAT_EQ(set.lowestPriority, 0.25f);

  render::Light weaker = PointLight(4.0f, 0.0f);  // 1/16: dropped
  weaker.diffuse[1] = 0.5f;
  set.AddLight(weaker);
  EXPECT_EQ(set.lights[1].radius, 2.0f);

  render::Light equal = PointLight(2.0f, 0.0f);  // 1/4: replaces record 1
  equal.diffuse[2] = 0.75f;
  set.AddLight(equal);
  EXPECT_EQ(set.lights[1].diffuse[2], 0.75f);

  set.AddLight(PointLight(0.0f, 0.0f));  // no size: dropped when full
  EXPECT_EQ(set.lights[1].radius, 2.0f);
  EXPECT_EQ(set.lights[2].radius, 1.0f);

  set.Clear();
  set.AddLight(PointLight(0.0f, 0.0f));  // stored while there is room
  EXPECT_EQ(set.count, 2);
  EXPECT_EQ(set.lights[1].radius, 0.0f);
}

TEST(CameraGeometry, CutAndProjectiveTransform) {
  // From height 10 to 0, height 5 is halfway, giving x 2 and z 4; the cut returns only those two
  // coordinates.
  const auto cut = CutSegmentAtHeight({0.0, 10.0, 0.0}, {4.0, 0.0, 8.0}, 5.0);
  EXPECT_FLOAT_EQ(cut[0], 2.0f);
  EXPECT_FLOAT_EQ(cut[1], 4.0f);
  // Parallel to the plane: the far end, never a division by zero.
  const auto flat = CutSegmentAtHeight({0.0, 3.0, 0.0}, {7.0, 3.0, -2.0}, 0.0);
  EXPECT_FLOAT_EQ(flat[0], 7.0f);
  EXPECT_FLOAT_EQ(flat[1], -2.0f);

  // The matrix is column-major: m[12] adds 1 to x and m[11] makes w equal z. The point (1, 1, 2)
  // becomes (3, 3, 8) with w 2, so (1.5, 1.5, 4).
  Matrix4d m{};
  m[0] = 2.0;
  m[5] = 3.0;
  m[10] = 4.0;
  m[11] = 1.0;  // w = z
  m[12] = 1.0;
  const Vec3d p = TransformPointProjective(m, {1.0, 1.0, 2.0});
  EXPECT_DOUBLE_EQ(p[0], 3.0 / 2.0);
  EXPECT_DOUBLE_EQ(p[1], 3.0 / 2.0);
  EXPECT_DOUBLE_EQ(p[2], 8.0 / 2.0);
}

TEST(CameraGeometry, ConstructedAndSetUpForms) {
  Camera camera;
  EXPECT_EQ(camera.mode, 1u);
  EXPECT_EQ(camera.shadowCamera, nullptr);
  EXPECT_EQ(camera.allLevels, 0);
  camera.SetUpPerspective(2.0f, 1.0f, 100.0f, 320, 160, 0, 0);
  EXPECT_EQ(camera.perspective, 1);
  EXPECT_NEAR(camera.halfAngleTangent, 0.5206, 1e-4);
  // For a 320 x 160 viewport, right and left are ±2 × top, the width-to-height ratio.
  EXPECT_FLOAT_EQ(camera.right, camera.top * 2.0f);
  EXPECT_FLOAT_EQ(camera.left, -camera.top * 2.0f);
  // Setting up a shadow map switches the camera to mode 0, shadow on and perspective off, and
  // takes the map size as the viewport.
  camera.SetUpShadowMap(-50.0f, 50.0f, 3.0f, 512, 512);
  EXPECT_EQ(camera.mode, 0u);
  EXPECT_EQ(camera.shadow, 1);
  EXPECT_EQ(camera.perspective, 0);
  EXPECT_EQ(camera.viewportWidth, 512);
  EXPECT_EQ(camera.allLevels, 0);
}

// The noise tool writes the same picture from the same recipe and refuses a broken one.
TEST(NoiseTool, SeededRecipe) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "r.recipe", "# test\nwidth 16\nheight 8\nseed 42\n");
  // Two runs of the same seeded recipe must write byte-identical files. A value that is not a
  // number must exit with 1 and name the file and line.
  const auto first = testing_support::RunProcess(VORLEN_MAKE_NOISE, {dir / "r.recipe", dir / "a.png"});
  const auto second = testing_support::RunProcess(VORLEN_MAKE_NOISE, {dir / "r.recipe", dir / "b.png"});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(testing_support::ReadBytes(dir / "a.png"), testing_support::ReadBytes(dir / "b.png"));
  testing_support::WriteFile(dir / "bad.recipe", "width sixteen\n");
  const auto bad = testing_support::RunProcess(VORLEN_MAKE_NOISE, {dir / "bad.recipe", dir / "c.png"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.output.find("bad.recipe: line 1"), std::string::npos) << bad.output;
}

}  // namespace
