// The effects base, the light set and the shared textures under a real GL context.
#include <gtest/gtest.h>

#include <cfloat>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "GLTestSupport.h"
#include "platform/GLExtensions.h"
#include "render/LightSet.h"
#include "render/RenderEffects.h"
#include "render/SharedEffectTextures.h"
#include "sys/Files.h"
#include "writers/ImageWriter.h"

namespace {

using testing_support::ReadFile;

constexpr char kVertex[] = "void main() { gl_Position = ftransform(); }\n";
constexpr char kFragment[] = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
constexpr char kBrokenVertex[] = "void main() { gl_Position = undeclaredThing; }\n";

// A small effects class: counts its passes; on the fixed-function path it draws green.
class ProbeEffects : public render::RenderEffects {
 public:
  // Builds the program from the header followed by each text, and keeps BuildProgram's result in
  // linked. The tests compare linked with UsesProgram and with the colour of the drawn pixel.
  ProbeEffects(const std::string& header, const std::string& vertex, const std::string& fragment)
      : RenderEffects("ProbeEffects") {
    linked = BuildProgram(header, vertex, fragment);
  }
  bool linked = false;
  // Counts of BeginPass and EndPass calls, so a test can check exactly when MakeCurrent and
  // EndCurrentEffects switch objects.
  int begins = 0;
  int ends = 0;

 protected:
  void BeginPass() override {
    ++begins;
    // Green is set only when no program is bound, so a fixed-function draw reads (0, 255, 0, 255)
    // while kFragment's program reads red.
    if (!UsesProgram()) glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
  }
  void EndPass() override { ++ends; }
};

class EffectsGL : public gltest::GLTest {
 protected:
  // The window is 64 x 64, so DrawThrough's pixel (32, 32) lies inside any quad covering the whole
  // viewport.
  EffectsGL() : GLTest(64, 64) {}
  void TearDown() override {
    // Ends whatever effects are still current before the base class tears the context down.
    render::EndCurrentEffects();
    GLTest::TearDown();
  }
  // Clears to black and draws a full-screen quad through the object; the centre pixel.
  std::vector<uint8_t> DrawThrough(render::RenderEffects& effects) {
    // Clears to black so a draw that did not happen would read (0, 0, 0, 255). Identity matrices
    // map the quad's corners (-1, -1) to (1, 1) onto the whole window.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    effects.MakeCurrent();
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    // Ending the effects runs EndPass. Resetting the colour to white stops the probe's green from
    // tinting later draws in the same test.
    render::EndCurrentEffects();
    glColor4f(1, 1, 1, 1);
    return gltest::ReadPixelsRGBA(32, 32, 1, 1);
  }
};

TEST_F(EffectsGL, BuiltProgramDraws) {
  ASSERT_TRUE(platform::ShadersEnabled);
  // A Unit header with default arguments and the adapter's light count must compile and link with
  // the trivial texts. The centre pixel then shows kFragment's red, and no vertex error file is
  // written.
  ProbeEffects effects(render::BuildHeader(render::HeaderKind::Unit, {}, render::MaxLights()), kVertex, kFragment);
  EXPECT_TRUE(effects.linked);
  EXPECT_TRUE(effects.UsesProgram());
  EXPECT_EQ(DrawThrough(effects), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_FALSE(sys::FileExists("vert_shader_error.txt"));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(EffectsGL, BrokenTextWritesErrorFilesAndDrawsByFixedFunction) {
  ASSERT_TRUE(platform::ShadersEnabled);
  const std::string header = render::BuildHeader(render::HeaderKind::Unit, {}, render::MaxLights());
  // Stderr is captured around construction: the failure report must name the class and be exactly
  // one line.
  testing::internal::CaptureStderr();
  ProbeEffects effects(header, kBrokenVertex, kFragment);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(effects.linked);
  EXPECT_FALSE(effects.UsesProgram());
  EXPECT_EQ(effects.program, 0u);
  EXPECT_NE(errors.find("ProbeEffects"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;

  const std::string vertexFile = ReadFile("vert_shader_error.txt");
  // The vertex error file holds the compiler log, then a blank line, then the full source. A split
  // above 0 means the log is not empty.
  const auto split = vertexFile.find("\n\n");
  ASSERT_NE(split, std::string::npos);
  EXPECT_GT(split, 0u) << "the log comes first";
  // The tail of the file must be exactly the header followed by the broken vertex text, the same
  // text the compiler was given.
  EXPECT_EQ(vertexFile.substr(vertexFile.size() - (header.size() + std::strlen(kBrokenVertex))),
            header + kBrokenVertex);
  const std::string linkFile = ReadFile("linking_shader_error.txt");
  ASSERT_GE(linkFile.size(), 2u);
  // The link error file ends with the blank-line separator and has no source after it. No fragment
  // file is written, because the fragment text compiled.
  EXPECT_EQ(linkFile.substr(linkFile.size() - 2), "\n\n");
  EXPECT_FALSE(sys::FileExists("frag_shader_error.txt"));

  // With no program the probe falls back to fixed function, so the quad draws green and
  // GL_CURRENT_PROGRAM stays 0.
  EXPECT_EQ(DrawThrough(effects), (std::vector<uint8_t>{0, 255, 0, 255}));
  GLint used = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &used);
  EXPECT_EQ(used, 0);
}

TEST_F(EffectsGL, ShadersOffMakesNoProgram) {
  // With shaders switched off before construction, no shader or program object is made. Begin and
  // End still set and clear the current effects, and drawing takes the fixed-function green.
  platform::ShadersEnabled = false;
  ProbeEffects effects(render::BuildHeader(render::HeaderKind::Unit, {}, render::MaxLights()), kVertex, kFragment);
  EXPECT_EQ(effects.program, 0u);
  EXPECT_EQ(effects.vertexShader, 0u);
  EXPECT_EQ(effects.fragmentShader, 0u);
  effects.Begin();
  EXPECT_EQ(render::CurrentEffects(), &effects);
  effects.End();
  EXPECT_EQ(render::CurrentEffects(), nullptr);
  EXPECT_EQ(DrawThrough(effects), (std::vector<uint8_t>{0, 255, 0, 255}));
  // Shader and program names start at 1 in a new context: had the object made one, the
  // next would not be the first.
  const GLhandleARB next = gl::glCreateProgramObjectARB();
  EXPECT_EQ(next, 1u);
  gl::glDeleteObjectARB(next);
}

TEST_F(EffectsGL, MakeCurrentOnCurrentRunsNeitherEndNorBegin) {
  ProbeEffects a("", kVertex, kFragment);
  ProbeEffects b("", kVertex, kFragment);
  // A second MakeCurrent on the current object runs neither EndPass nor BeginPass. Switching to b
  // ends a first, then begins b.
  a.MakeCurrent();
  a.MakeCurrent();
  EXPECT_EQ(a.begins, 1);
  EXPECT_EQ(a.ends, 0);
  b.MakeCurrent();
  EXPECT_EQ(a.ends, 1);
  EXPECT_EQ(b.begins, 1);
  EXPECT_EQ(render::CurrentEffects(), &b);
  render::EndCurrentEffects();
  EXPECT_EQ(b.ends, 1);
  EXPECT_EQ(render::CurrentEffects(), nullptr);
}

TEST_F(EffectsGL, FixedFunctionEnablesSkipMissingUnits) {
  // Units from MaxTextureUnits upward do not exist. Enabling them must be skipped without a GL
  // error, while the last real unit, units - 1, is really enabled.
  const int units = render::MaxTextureUnits();
  render::EnableTexture2DOnUnit(units, true);
  render::EnableTexture2DOnUnit(units + 5, true);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  render::EnableTexture2DOnUnit(units - 1, true);
  gl::glActiveTextureARB(GL_TEXTURE0_ARB + units - 1);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  // Disables the texture on that unit and returns to unit 0 so the state does not leak into
  // TearDown.
  glDisable(GL_TEXTURE_2D);
  gl::glActiveTextureARB(GL_TEXTURE0_ARB);
}

// Corner (x1, y1) takes (s1, t1) and so on: a mirrored s range mirrors the picture.
TEST_F(EffectsGL, TexturedQuadCornersTakeTheirCoordinates) {
  // Rows go bottom to top, 8 bytes each, which fits the default unpack alignment of 4.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  for (bool mirrored : {false, true}) {
    glBegin(GL_QUADS);
    // Mirrored swaps s0 and s1 to 1 and 0. Bottom-left pixel (0, 0) then samples s near 1, t near
    // 0, giving the green texel; top-right samples s near 0, t near 1, giving blue.
    render::DrawTexturedQuad2D(-1.0f, 1.0f, -1.0f, 1.0f, mirrored ? 1.0f : 0.0f, mirrored ? 0.0f : 1.0f, 0.0f, 1.0f);
    glEnd();
    const auto bottomLeft = gltest::ReadPixelsRGBA(0, 0, 1, 1);
    const auto topRight = gltest::ReadPixelsRGBA(63, 63, 1, 1);
    // Texel (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) white.
    EXPECT_EQ(bottomLeft, mirrored ? (std::vector<uint8_t>{0, 255, 0, 255}) : (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(topRight, mirrored ? (std::vector<uint8_t>{0, 0, 255, 255}) : (std::vector<uint8_t>{255, 255, 255, 255}));
  }
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &texture);
}

// Builds a point light (position w 1) that is red only, at x along the x axis, with the two radii
// that drive its attenuation.
render::Light MakeLight(float r, float x, float radius, float secondRadius) {
  render::Light light{};
  light.diffuse[0] = r;
  light.diffuse[3] = 1.0f;
  light.position[0] = x;
  light.position[3] = 1.0f;
  light.radius = radius;
  light.secondRadius = secondRadius;
  return light;
}

TEST_F(EffectsGL, LightSetApplyAfterClearLeavesOnlyTheSun) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  render::LightSet set(8);
  render::Light sun{};
  sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = 0.5f;
  sun.position[2] = 1.0f;
  // The sun is directional: position w stays 0 and diffuse alpha stays 0 from value
  // initialisation. The three values after it become the ambient colour.
  set.SetSun(sun, 0.1f, 0.2f, 0.3f);
  set.AddLight(MakeLight(1.0f, 5.0f, 2.0f, 4.0f));
  set.AddLight(MakeLight(0.5f, 6.0f, 0.0f, 0.0f));
  set.Apply();
  EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
  GLfloat value = 0.0f;
  glGetLightfv(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, &value);
  // The light with radius 2 and secondRadius 4 gives quadratic 1 / 2² = 0.25 and constant 1 / 4² =
  // 1/16.
  EXPECT_FLOAT_EQ(value, 0.25f);
  glGetLightfv(GL_LIGHT1, GL_CONSTANT_ATTENUATION, &value);
  EXPECT_FLOAT_EQ(value, 1.0f / 16.0f);
  glGetLightfv(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, &value);
  EXPECT_EQ(value, FLT_MAX) << "a radius of 0 gives the largest float, not inf";

  // After Clear and Apply only the sun survives in light 0. Every other light up to maximum is
  // disabled, with zero colour and position, and the ambient keeps its blue 0.3 with alpha 1.
  set.Clear();
  set.Apply();
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  GLfloat colour[4] = {};
  glGetLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
  EXPECT_FLOAT_EQ(colour[0], 0.5f);
  EXPECT_FLOAT_EQ(colour[3], 0.0f);
  GLfloat position[4] = {};
  glGetLightfv(GL_LIGHT0, GL_POSITION, position);
  EXPECT_FLOAT_EQ(position[2], 1.0f);
  EXPECT_FLOAT_EQ(position[3], 0.0f);
  for (int i = 1; i < set.maximum; ++i) {
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i)) << i;
    glGetLightfv(GL_LIGHT0 + i, GL_DIFFUSE, colour);
    glGetLightfv(GL_LIGHT0 + i, GL_POSITION, position);
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(colour[c], 0.0f) << i;
      EXPECT_EQ(position[c], 0.0f) << i;
    }
  }
  GLfloat ambient[4] = {};
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
  EXPECT_FLOAT_EQ(ambient[2], 0.3f);
  EXPECT_FLOAT_EQ(ambient[3], 1.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

std::vector<uint8_t> TexelsOf(GLenum target, GLuint texture, GLenum format, size_t bytes) {
  // Pre-filled with 0x5A so that bytes GL did not write stand out. Pack alignment 1 keeps rows
  // tight, so a 16-texel RGB row reads as 48 bytes.
  std::vector<uint8_t> texels(bytes, 0x5A);
  glBindTexture(target, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(target, 0, format, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(target, 0);
  return texels;
}

TEST_F(EffectsGL, SharedTexturesFromAKnownNoise) {
  std::vector<uint8_t> picture(16 * 8 * 3);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + 1);
  // Writes a 16 x 8 RGB picture where EffectsResources loads the distortion noise. mkdir must
  // succeed, so skins must not exist beforehand.
  ASSERT_EQ(mkdir("skins", 0755), 0);
  ASSERT_TRUE(content::WritePng("skins/DistortionNoise.png", 16, 8, 3, picture));

  render::EffectsResources resources;
  // Four lights is the count Lights()->maximum reports below. The noise generator's pattern is
  // checked again at chosen indices; at 4097, i >> 9 is 8, so the XOR term matters.
  resources.Create(4, [](void* buffer, size_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 13) ^ (i >> 9));
    return true;
  });
  const render::SharedEffectTextures& t = render::SharedTextures();
  ASSERT_NE(t.noiseTexture3D, 0u);
  const auto noise = TexelsOf(GL_TEXTURE_3D, t.noiseTexture3D, GL_ALPHA, render::kNoiseTextureBytes);
  for (size_t i : {size_t{0}, size_t{1}, size_t{4097}, render::kNoiseTextureBytes - 1})
    EXPECT_EQ(noise[i], static_cast<uint8_t>((i * 13) ^ (i >> 9))) << i;
  ASSERT_NE(t.distortionNoiseTexture, 0u);
  EXPECT_EQ(TexelsOf(GL_TEXTURE_2D, t.distortionNoiseTexture, GL_RGB, picture.size()), picture);
  EXPECT_EQ(TexelsOf(GL_TEXTURE_2D, t.blackTexture, GL_RGBA, 64), std::vector<uint8_t>(64, 0));
  EXPECT_EQ(TexelsOf(GL_TEXTURE_2D, t.whiteTexture, GL_RGBA, 64), std::vector<uint8_t>(64, 255));
  ASSERT_NE(render::Lights(), nullptr);
  EXPECT_EQ(render::Lights()->maximum, 4);
  // Release zeroes the shared texture names and drops the light set.
  resources.Release();
  EXPECT_EQ(render::SharedTextures().whiteTexture, 0u);
  EXPECT_EQ(render::Lights(), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(EffectsGL, MissingDistortionNoiseLeavesOnlyThatTexture) {
  testing::internal::CaptureStderr();
  // Without skins/DistortionNoise.png only the distortion texture is missing, and the error names
  // that path. The 3D noise and the black and white textures are still made.
  render::SharedEffectTextures t = render::CreateSharedEffectTextures([](void* buffer, size_t size) {
    std::memset(buffer, 7, size);
    return true;
  });
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.distortionNoiseTexture, 0u);
  EXPECT_NE(errors.find("skins/DistortionNoise"), std::string::npos) << errors;
  EXPECT_NE(t.noiseTexture3D, 0u);
  EXPECT_EQ(TexelsOf(GL_TEXTURE_2D, t.blackTexture, GL_RGBA, 64), std::vector<uint8_t>(64, 0));
  EXPECT_EQ(TexelsOf(GL_TEXTURE_2D, t.whiteTexture, GL_RGBA, 64), std::vector<uint8_t>(64, 255));
  // Releasing zeroes the names held in the struct it is given.
  render::ReleaseSharedEffectTextures(t);
  EXPECT_EQ(t.blackTexture, 0u);
}

}  // namespace
