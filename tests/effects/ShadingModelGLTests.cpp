// A program built from the shared shading pieces, drawn over the window and read back
// against values computed here from the shading model's formulas.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "GLTestSupport.h"
#include "platform/GLExtensions.h"
#include "render/RenderEffects.h"
#include "render/ShadingModel.h"

namespace {

// Vertex main appended after the shared vertex pieces, which supply BlendKeyFramePosition,
// FogIntensityOf, VertexLighting and the rest; it passes the same vertex and normal as both key
// frames, and the bitangent is the normal crossed with +x, so for the quad's +z normal it points
// along +y.
constexpr char kVertexMain[] = R"GLSL(
uniform mat4 shadowMat;
varying float fogIntensity;
varying vec4 shadowTexCoord;
varying vec4 lightingColor;
varying vec4 mainLighting;
varying vec3 position;
varying vec3 vNormal;
varying vec3 vBitangent;
void main() {
  vec4 p = BlendKeyFramePosition(gl_Vertex.xyz, gl_Vertex.xyz, 0.5);
  vec3 n = BlendKeyFrameDirection(gl_Normal, gl_Normal, 0.5);
  gl_Position = gl_ModelViewProjectionMatrix * p;
  position = (gl_ModelViewMatrix * p).xyz;
  vNormal = gl_NormalMatrix * n;
  vBitangent = gl_NormalMatrix * cross(n, vec3(1.0, 0.0, 0.0));
  shadowTexCoord = shadowMat * gl_ModelViewMatrix * p;
  fogIntensity = FogIntensityOf(gl_Position);
  gl_TexCoord[0] = gl_MultiTexCoord0;
  VertexLighting(position, vNormal, mainLighting, lightingColor);
}
)GLSL";

// Texel times light, with only the shadowable part passed through ShadowedLight and the other
// lights added after it, then fog, exposure and the time effect, the order Expected repeats on the
// CPU; with perPixelLighting above 0 the vertex lighting is recomputed here, and from 2 the normal
// is first bent by surfaceTexel.
constexpr char kFragmentMain[] = R"GLSL(
uniform sampler2D mainTexture;
uniform sampler2DShadow shadowMapTexture;
uniform float timeEffect;
uniform vec4 surfaceTexel;
uniform vec2 normalSigns;
varying float fogIntensity;
varying vec4 shadowTexCoord;
varying vec4 lightingColor;
varying vec4 mainLighting;
varying vec3 position;
varying vec3 vNormal;
varying vec3 vBitangent;
void main() {
  vec4 color = texture2D(mainTexture, gl_TexCoord[0].xy);
  vec4 shadowable = mainLighting;
  vec4 otherLight = lightingColor;
  if (perPixelLighting > 0) {
    mat3 T = TangentFrame(vNormal, vBitangent);
    vec3 n = normalize(vNormal);
    if (perPixelLighting >= 2) n = MappedNormal(surfaceTexel, T, n, normalSigns);
    FragmentLighting(position, n, 0.0, 0.0, shadowable, otherLight);
  }
  vec4 lighting = ShadowedLight(shadowMapTexture, shadowTexCoord, shadowable);
  vec3 rgb = color.rgb * (lighting.rgb + otherLight.rgb);
  rgb = ApplyFog(rgb, fogIntensity, true);
  rgb = ApplyExposure(rgb);
  rgb = ApplyTimeEffect(rgb, timeEffect, 0.5);
  gl_FragColor = vec4(rgb, 1.0);
}
)GLSL";

// Builds the program from the given header, the shared pieces and the mains above when
// constructed, and records whether it linked and each uniform's location; the test must call
// MakeCurrent before setting those uniforms.
class ShadingProbe : public render::RenderEffects {
 public:
  explicit ShadingProbe(const std::string& header) : RenderEffects("ShadingProbe") {
    linked = BuildProgram(header, render::ShadingVertexPieces() + kVertexMain,
                          render::ShadingFragmentPieces() + kFragmentMain);
    shadowMat = UniformLocation("shadowMat");
    mainTexture = UniformLocation("mainTexture");
    shadowMapTexture = UniformLocation("shadowMapTexture");
    timeEffect = UniformLocation("timeEffect");
    surfaceTexel = UniformLocation("surfaceTexel");
    normalSigns = UniformLocation("normalSigns");
  }
  bool linked = false;
  // Start at -1; GL ignores glUniform calls at location -1, so a location left unset does nothing.
  GLint shadowMat = -1, mainTexture = -1, shadowMapTexture = -1, timeEffect = -1, surfaceTexel = -1, normalSigns = -1;
};

struct Case {
  const char* name;
  render::HeaderKind kind;
  // Lights the program loops over; light 1 is the red point light, so with 1 no red may appear.
  int32_t numLights;
  // Lighting level handed to the header; the normal-map cases use 2 and 3.
  int32_t level;
  int32_t shadowMapSize;  // 0 off; 8 matches the depth texture below
  // PCF setting; both five-sample cases at column 34 expect 0.8 of the sun, four of five samples
  // lit.
  int32_t pcf;
  // Expected blends by -time, so 0 leaves the colour unchanged.
  float time;
  // GL fog density; Expected fogs by exp(-density * kQuadZ).
  float fogDensity;
  bool pointLightOn;
  int column;        // pixel column read
  double litShare;   // share of the sun reaching the fragment (shadow test, normal)
  std::array<float, 3> surface{};  // surface texel rgb (normal map), levels 2 and up
  float signX = -1.0f;             // sign change of the mapped normal's x
  // Sun direction in eye space, sent with w 0; the default +z points from the quad toward the
  // viewer, along its normal.
  std::array<float, 3> sun{0.0f, 0.0f, 1.0f};
};

// Lets gtest print a failing parameter by its name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Side of the window and viewport; reads use row kSide / 2 = 32.
constexpr int kSide = 64;
// Depth of the quad under the identity matrices, and the distance Expected feeds to the fog.
constexpr float kQuadZ = 0.5f;

// The shading model at a fragment: white texel, sun 0.5 head-on, ambient 0.1.
std::array<double, 3> Expected(const Case& c) {
  // Trace for "sun and ambient": lit 0.5 * 1 + 0.1 = 0.6, fog factor exp(0) = 1 leaves it,
  // exposure 1 - exp(-1.32) ≈ 0.733, time 0 leaves it, and 0.733 * 255 ≈ 187, the value pinned in
  // the test.
  const double lit = 0.5 * c.litShare + 0.1;
  std::array<double, 3> rgb{lit, lit, lit};
  const std::array<double, 3> fogColor{0.0, 0.0, 1.0};
  const double fog = std::max(0.0, std::exp(-double(c.fogDensity) * kQuadZ));
  // Mixes toward the blue fog colour, keeping the share fog of the lit colour; density 1 keeps
  // exp(-0.5) ≈ 0.61.
  for (int i = 0; i < 3; ++i) rgb[i] = fogColor[i] + (rgb[i] - fogColor[i]) * fog;
  for (double& v : rgb) v = 1.0 - std::exp(-2.2 * v);
  const double t = c.time;
  // Luminance weights the time effect tints from.
  const double intensity = rgb[0] * 0.2125 + rgb[1] * 0.7154 + rgb[2] * 0.0721;
  // a is -t clamped to ±0.5: t = -1 gives 0.5, so tint lies halfway from grey to sepia and the
  // step with factor 1 replaces the colour by it; t = 0.3 gives a = -0.3 and factor -0.3, pushing
  // away from sepia and from the tint.
  const double a = std::clamp(-t, -0.5, 0.5);
  const std::array<double, 3> sepia{0.8, 0.4, 0.2};
  for (int i = 0; i < 3; ++i) {
    const double tint = intensity + (sepia[i] - intensity) * a;
    rgb[i] = rgb[i] + (tint - rgb[i]) * -t;
  }
  // Clamped to [0, 1] and scaled to byte units to compare with the read back.
  for (double& v : rgb) v = std::clamp(v, 0.0, 1.0) * 255.0;
  return rgb;
}

// Parameterized fixture whose GLTest base is built with a kSide by kSide surface.
class ShadingModelGL : public gltest::GLTest, public testing::WithParamInterface<Case> {
 protected:
  ShadingModelGL() : GLTest(kSide, kSide) {}
};

TEST_P(ShadingModelGL, ReadBackMatchesTheModel) {
  const Case& c = GetParam();
  // Stops the case when shaders are not enabled, before any program is built.
  ASSERT_TRUE(platform::ShadersEnabled);
  render::ProgramArguments args{c.numLights, c.level, c.shadowMapSize, c.pcf, false};
  ShadingProbe probe(render::BuildHeader(c.kind, args, render::MaxLights()));
  // On a failed link, prints the vertex and fragment error files with the failure.
  ASSERT_TRUE(probe.linked) << testing_support::ReadFile("vert_shader_error.txt")
                            << testing_support::ReadFile("frag_shader_error.txt");

  // Identity projection and modelview make vertex coordinates the clip coordinates, so the quad
  // from -1 to 1 covers the whole viewport.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glViewport(0, 0, kSide, kSide);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);

  // Lights under the identity modelview: sun straight at the viewer, a strong point light.
  const GLfloat ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  const GLfloat sunDirection[4] = {c.sun[0], c.sun[1], c.sun[2], 0.0f};
  const GLfloat sunColour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  // GL transforms a light's position by the modelview current at this call, so it must follow the
  // identity load for both lights to sit in eye space as written.
  glLightfv(GL_LIGHT0, GL_POSITION, sunDirection);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, sunColour);
  const GLfloat pointPosition[4] = {0.0f, 0.0f, 2.0f, 1.0f};
  // Red only when pointLightOn; the numLights 1 cases still expect no red, so light 1 must stay
  // unread.
  const GLfloat pointColour[4] = {c.pointLightOn ? 3.0f : 0.0f, 0.0f, 0.0f, 1.0f};
  glLightfv(GL_LIGHT1, GL_POSITION, pointPosition);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, pointColour);
  // Constant 0 and quadratic 0.25 give an attenuation of 1 / (0.25 d²); d = 1.5 from z 2 to the
  // quad gives about 1.78.
  glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 0.0f);
  glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.25f);
  const GLfloat fogColour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  // Blue, the same fog colour Expected mixes toward.
  glFogfv(GL_FOG_COLOR, fogColour);
  glFogf(GL_FOG_DENSITY, c.fogDensity);

  // Main texture white; shadow map 8 x 1 depths, the left half 0 (shadowed), the right 1.
  GLuint textures[2];
  glGenTextures(2, textures);
  const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  // Nearest min filter: the default filter needs mipmaps, and with only level 0 the texture would
  // be incomplete and sample black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The shadow map goes on unit 1, the unit the shadowMapTexture sampler is set to; switching back
  // afterwards keeps the white texture and later binds on unit 0.
  gl::glActiveTextureARB(GL_TEXTURE1_ARB);
  const float depths[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 8, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Compare mode makes the shadow sampler return 1 where the fragment depth r is at most the
  // stored depth and 0 otherwise; with r = 0.5 the left half (depth 0) is shadowed and the right
  // half (1) lit.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  gl::glActiveTextureARB(GL_TEXTURE0_ARB);

  // Uniforms apply to the current program, so it is made current first.
  probe.MakeCurrent();
  // Window x and y in [-1, 1] to texture coordinates in [0, 1]; depth 0.5 everywhere.
  const GLfloat bias[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1.0f};
  // Column-major with no transpose: the last four values are the translation and the third column
  // is zero, so r is 0.5 whatever z is. Column 34: x = 34.5 / 32 - 1 ≈ 0.078, s ≈ 0.54, texel 4,
  // depth 1, lit; column 10: s ≈ 0.16, texel 1, shadowed.
  gl::glUniformMatrix4fvARB(probe.shadowMat, 1, GL_FALSE, bias);
  gl::glUniform1iARB(probe.mainTexture, 0);
  // Unit 1, where the depth texture was bound.
  gl::glUniform1iARB(probe.shadowMapTexture, 1);
  gl::glUniform1fARB(probe.timeEffect, c.time);
  // Read by the fragment main only when perPixelLighting is 2 or more.
  gl::glUniform4fARB(probe.surfaceTexel, c.surface[0], c.surface[1], c.surface[2], 1.0f);
  // x sign from the case; the y sign is -1 in every case.
  gl::glUniform2fARB(probe.normalSigns, c.signX, -1.0f);
  glBegin(GL_QUADS);
  // One +z normal for the whole quad, facing the default sun.
  glNormal3f(0, 0, 1);
  glTexCoord2f(0, 0);
  glVertex3f(-1, -1, kQuadZ);
  glTexCoord2f(1, 0);
  glVertex3f(1, -1, kQuadZ);
  glTexCoord2f(1, 1);
  glVertex3f(1, 1, kQuadZ);
  glTexCoord2f(0, 1);
  glVertex3f(-1, 1, kQuadZ);
  glEnd();
  render::EndCurrentEffects();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // One pixel at the case's column in the middle row.
  const auto pixel = gltest::ReadPixelsRGBA(c.column, kSide / 2, 1, 1);
  const auto expected = Expected(c);
  // Tolerance just above one byte step, for rounding between the GPU and the doubles here.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel[i], expected[i], 1.01) << c.name << " channel " << i;
  // The base case is also pinned exactly to 187, the value traced through Expected.
  if (std::string(c.name) == "sun and ambient") {
    EXPECT_EQ(pixel[0], 187);
  }
  glDeleteTextures(2, textures);
}

// Column 34 sits just right of the shadow edge: its -x sample falls into the shadowed half.
const Case kCases[] = {
    {"sun and ambient", render::HeaderKind::Unit, 4, 0, 0, 0, 0.0f, 0.0f, false, 34, 1.0},
    {"per fragment", render::HeaderKind::Unit, 4, 1, 0, 0, 0.0f, 0.0f, false, 34, 1.0},
    {"normal mapped, flat texel", render::HeaderKind::TerrainObject, 4, 3, 0, 0, 0.0f, 0.0f, false, 34, 1.0},
    {"map header (no version)", render::HeaderKind::Map, 4, 0, 0, 0, 0.0f, 0.0f, false, 34, 1.0},
    {"time effect -1", render::HeaderKind::Unit, 4, 0, 0, 0, -1.0f, 0.0f, false, 34, 1.0},
    {"time effect 0.3", render::HeaderKind::Unit, 4, 1, 0, 0, 0.3f, 0.0f, false, 34, 1.0},
    {"fog", render::HeaderKind::Unit, 4, 0, 0, 0, 0.0f, 1.0f, false, 34, 1.0},
    {"shadow off ignores the map", render::HeaderKind::Unit, 4, 0, 0, 0, 0.0f, 0.0f, false, 10, 1.0},
    {"one sample, shadowed", render::HeaderKind::Unit, 4, 0, 8, 0, 0.0f, 0.0f, false, 10, 0.0},
    {"one sample, lit", render::HeaderKind::Unit, 4, 0, 8, 0, 0.0f, 0.0f, false, 34, 1.0},
    {"five samples at the edge", render::HeaderKind::Unit, 4, 0, 8, 2, 0.0f, 0.0f, false, 34, 0.8},
    {"five samples, map with PCF 1", render::HeaderKind::Map, 4, 1, 8, 1, 0.0f, 0.0f, false, 34, 0.8},
    {"numLights 1 ignores light 1", render::HeaderKind::Unit, 1, 0, 0, 0, 0.0f, 0.0f, true, 34, 1.0},
    {"numLights 1 per fragment", render::HeaderKind::TerrainObject, 1, 2, 0, 0, 0.0f, 0.0f, true, 34, 1.0},
    // A texel whose normal leans along +x (0.6, 0, 0.8), the sun along the same line: the
    // unit and terrain programs negate x (0.28 of the sun), the projectile's keep it (all).
    {"normal map, x negated", render::HeaderKind::Unit, 1, 2, 0, 0, 0.0f, 0.0f, false, 34, 0.28,
     {0.8f, 0.5f, 0.9f}, -1.0f, {0.6f, 0.0f, 0.8f}},
    {"normal map, x kept", render::HeaderKind::Unit, 1, 2, 0, 0, 0.0f, 0.0f, false, 34, 1.0,
     {0.8f, 0.5f, 0.9f}, 1.0f, {0.6f, 0.0f, 0.8f}},
    {"black texel keeps the normal", render::HeaderKind::Unit, 1, 3, 0, 0, 0.0f, 0.0f, false, 34, 0.8,
     {0.0f, 0.0f, 0.0f}, 1.0f, {0.6f, 0.0f, 0.8f}},
};

// Cases are named by index, since their names hold spaces and parentheses that gtest does not
// allow in test names.
INSTANTIATE_TEST_SUITE_P(Cases, ShadingModelGL, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

// With two lights the point light adds red: the loop really reads light 1.
TEST_F(ShadingModelGL, SecondLightAddsWhenCounted) {
  // Two lights this time, so light 1 counts; no shadow map, level 0.
  render::ProgramArguments args{2, 0, 0, 0, false};
  ShadingProbe probe(render::BuildHeader(render::HeaderKind::Unit, args, render::MaxLights()));
  ASSERT_TRUE(probe.linked);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const GLfloat ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  const GLfloat sunColour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const GLfloat sunDirection[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, sunDirection);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, sunColour);
  const GLfloat pointPosition[4] = {0.0f, 0.0f, 2.0f, 1.0f};
  const GLfloat red[4] = {3.0f, 0.0f, 0.0f, 1.0f};
  glLightfv(GL_LIGHT1, GL_POSITION, pointPosition);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, red);
  glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 0.0f);
  glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.25f);
  // Density 0 keeps a fog factor of 1, so the fog colour does not matter.
  glFogf(GL_FOG_DENSITY, 0.0f);
  GLuint white = 0;
  glGenTextures(1, &white);
  const uint8_t texel[4] = {255, 255, 255, 255};
  glBindTexture(GL_TEXTURE_2D, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  probe.MakeCurrent();
  gl::glUniform1iARB(probe.mainTexture, 0);
  glBegin(GL_QUADS);
  glNormal3f(0, 0, 1);
  // No texture coordinates: the 1 x 1 white texture gives white at any coordinate.
  glVertex3f(-1, -1, kQuadZ);
  glVertex3f(1, -1, kQuadZ);
  glVertex3f(1, 1, kQuadZ);
  glVertex3f(-1, 1, kQuadZ);
  glEnd();
  render::EndCurrentEffects();
  const auto pixel = gltest::ReadPixelsRGBA(kSide / 2, kSide / 2, 1, 1);
  // Red above 200 shows light 1 added to the sun and ambient; green, untouched by the red light,
  // stays at the 187 of those two.
  EXPECT_GT(pixel[0], 200);
  EXPECT_NEAR(pixel[1], 187, 1);
  glDeleteTextures(1, &white);
}

}  // namespace
