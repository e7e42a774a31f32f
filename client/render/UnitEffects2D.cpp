// The flat unit program.
#include "render/UnitEffects2D.h"

#include "platform/GLExtensions.h"
#include "render/ShadingModel.h"
#include "sys/Rand15.h"

namespace render {
namespace {

// Side of the square random texture: 256 * 256 texels of 4 bytes is 262144 bytes.
constexpr int kRandomSide = 256;

// The per-pixel vertex text carries its own version line and fog term, because no header is put on
// it. At eye depth 0, fogIntensity is 1, meaning no fog.
constexpr char kPerPixelVertex[] = R"GLSL(#version 120
varying float fogIntensity;
varying vec3 position;
void main() {
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_Position = ftransform();
  position = (gl_ModelViewMatrix * gl_Vertex).xyz;
  fogIntensity = exp(-gl_Fog.density * gl_Position.z);
}
)GLSL";

// Lighting here uses a fixed normal (0, 0, 1). The sun and the other lights are summed into one
// vertex colour. The constructor puts the header and ShadingVertexPieces in front of this text.
constexpr char kPerVertexVertex[] = R"GLSL(
varying float fogIntensity;
varying vec4 vertexColor;
void main() {
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_Position = ftransform();
  vec3 eyePosition = (gl_ModelViewMatrix * gl_Vertex).xyz;
  fogIntensity = FogIntensityOf(gl_Position);
  vec4 sun;
  vec4 others;
  VertexLighting(eyePosition, vec3(0.0, 0.0, 1.0), sun, others);
  vertexColor = others + sun;
}
)GLSL";

// The fragment stage up to the lighting, then the rest; the two paths differ in between.
constexpr char kFragmentStart[] = R"GLSL(
uniform int renderParameters[4];
uniform vec4 teamColor;
uniform sampler2D teamTexture;
uniform sampler2D mainTexture;
uniform sampler2D randTexture;
uniform sampler2D bumpTexture;
uniform float portCompleted;
uniform float timeEffect;
varying float fogIntensity;
void main() {
  vec2 uv = (gl_TextureMatrix[0] * gl_TexCoord[0]).xy;
  vec4 color = texture2D(mainTexture, uv);
  if (renderParameters[1] != 0) color.r = sqrt(color.r);
  if (renderParameters[2] != 0) {
    color.b = sqrt(color.b);
    color.g = color.g * 0.5;
  }
  if (renderParameters[3] != 0) color.rg = sqrt(color.rg);
  color.a = color.a * teamColor.a;
  if (color.a == 0.0) discard;
)GLSL";

// The normal is the bump texture's rgb taken as it is, so the flat texture's (0, 0, 255) gives (0,
// 0, 1). Light 0 is the directional sun, and the loop starts at 1 for the point lights.
// Attenuation is 1 / (constant * d + quadratic * d * d), floored so it stays finite.
constexpr char kFragmentPerPixelLighting[] = R"GLSL(
  vec3 n = texture2D(bumpTexture, uv).rgb;
  vec3 sun = normalize(gl_LightSource[0].position.xyz);
  vec4 sum = gl_LightModel.ambient + gl_LightSource[0].diffuse * max(dot(n, sun), 0.0);
  for (int i = 1; i < numLights; ++i) {
    vec3 toLight = gl_LightSource[i].position.xyz - position;
    float d = length(toLight);
    float attenuation = 1.0 / max(gl_LightSource[i].constantAttenuation * d +
                                  gl_LightSource[i].quadraticAttenuation * d * d, 0.000001);
    vec3 l = d > 0.000001 ? toLight / d : vec3(0.0);
    sum += max(dot(n, l), 0.0) * gl_LightSource[i].diffuse * attenuation;
  }
  color.rgb *= gl_LightModel.ambient.rgb + sum.rgb;
)GLSL";

// Per-vertex path: the interpolated vertexColor stands in for the per-pixel sum.
constexpr char kFragmentPerVertexLighting[] = R"GLSL(
  color.rgb *= vertexColor.rgb;
)GLSL";

// Exposure maps 1 to 1 - exp(-2.2), about 0.889. A timeEffect of -0.4 makes the tint 40% warm over
// grey and moves the colour 40% toward it; 0 changes nothing. The team texture is sampled only
// when renderParameters[0] is set. For completion, the random red channel r, scrolled by
// portCompleted / 8, gives smoothstep(0, r, completed): with r 0.5 and completed 0.25 that is 0.5,
// halfway to transparent team colour.
constexpr char kFragmentEnd[] = R"GLSL(
  color.rgb = mix(gl_Fog.color.rgb, color.rgb, fogIntensity);
  color.rgb = vec3(1.0) - exp(-2.2 * color.rgb);
  float intensity = dot(color.rgb, vec3(0.2125, 0.7154, 0.0721));
  vec3 tint = mix(vec3(intensity), vec3(0.8, 0.4, 0.2), clamp(-timeEffect, -0.5, 0.5));
  color.rgb = mix(color.rgb, tint, -timeEffect);
  if (renderParameters[0] != 0) {
    float k = texture2D(teamTexture, uv).a;
    color.rgb = mix(color.rgb, teamColor.rgb, k);
    color.a = max(color.a, k);
  }
  vec4 r = texture2D(randTexture, 0.5 * uv + vec2(0.0, portCompleted / 8.0));
  color = mix(vec4(teamColor.rgb, 0.0), color, smoothstep(0.0, r.r, portCompleted));
  gl_FragColor = color;
}
)GLSL";

// Builds a repeating, trilinear-filtered RGBA texture. The unpack alignment is set to 1 for the
// upload and restored afterwards. The texture is left bound, and the constructor unbinds it.
void MakeMipmappedTexture(GLuint& name, int side, const uint8_t* bytes) {
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  GLint unpack = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
  if (gl::glGenerateMipmapEXT) gl::glGenerateMipmapEXT(GL_TEXTURE_2D);
}

}  // namespace

// The seed is 1, so the bytes are the same on every run. Each byte is the low 8 bits of two draws
// XORed together.
std::vector<uint8_t> UnitEffects2D::RandomTextureBytes() {
  std::vector<uint8_t> bytes(size_t(kRandomSide) * kRandomSide * 4);
  sys::Rand15 random(1);
  for (uint8_t& byte : bytes) {
    const int32_t first = random.Next();
    const int32_t second = random.Next();
    byte = static_cast<uint8_t>((first ^ second) & 0xFF);
  }
  return bytes;
}

// Without shaders, no program or texture is made, and the destructor skips names left at 0.
UnitEffects2D::UnitEffects2D(int32_t numLights, int32_t perPixelLighting) : RenderEffects("UnitEffects2D") {
  if (!platform::ShadersEnabled) return;
  ProgramArguments arguments;
  arguments.numLights = numLights;
  const std::string header = BuildHeader(HeaderKind::Unit2D, arguments, MaxLights());
  // The header goes on one text only: the fragment text per pixel, the vertex text per
  // vertex. BuildProgram puts a header on both, so each text carries its own here.
  if (perPixelLighting != 0) {
    // Per-pixel path: the vertex text gets no header, and the fragment text gets the header plus
    // the position varying it reads.
    BuildProgram("", kPerPixelVertex,
                 header + "varying vec3 position;\n" + kFragmentStart + kFragmentPerPixelLighting + kFragmentEnd);
  } else {
    // Per-vertex path: the header and shading pieces go on the vertex text, and the fragment text
    // declares its own version and vertexColor.
    BuildProgram("", header + ShadingVertexPieces() + kPerVertexVertex,
                 std::string("#version 120\nvarying vec4 vertexColor;\n") + kFragmentStart +
                     kFragmentPerVertexLighting + kFragmentEnd);
  }
  renderParameters = UniformLocation("renderParameters");
  teamColor = UniformLocation("teamColor");
  teamTexture = UniformLocation("teamTexture");
  mainTexture = UniformLocation("mainTexture");
  randTexture = UniformLocation("randTexture");
  bumpTexture = UniformLocation("bumpTexture");
  portCompleted = UniformLocation("portCompleted");
  timeEffect = UniformLocation("timeEffect");

  const std::vector<uint8_t> random = RandomTextureBytes();
  MakeMipmappedTexture(randomTexture, kRandomSide, random.data());
  // Four texels of (0, 0, 255, 0), a flat upward normal. SetDrawParameters binds this texture when
  // no bump texture is given.
  const uint8_t flat[16] = {0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0};
  MakeMipmappedTexture(flatBumpTexture, 2, flat);
  glBindTexture(GL_TEXTURE_2D, 0);
}

UnitEffects2D::~UnitEffects2D() {
  if (randomTexture != 0) glDeleteTextures(1, &randomTexture);
  if (flatBumpTexture != 0) glDeleteTextures(1, &flatBumpTexture);
}

// Unit 2 holds the random texture for the whole pass, and units 0, 1 and 3 are cleared for
// SetDrawParameters. Culling is off so faces draw whichever way they wind; EndPass turns it back
// on.
void UnitEffects2D::BeginPass() {
  if (!UsesProgram()) return;
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  BindTextureOnUnit(0, GL_TEXTURE_2D, 0, true);
  BindTextureOnUnit(1, GL_TEXTURE_2D, 0, true);
  BindTextureOnUnit(2, GL_TEXTURE_2D, randomTexture);
  SetSampler(randTexture, 2);
  BindTextureOnUnit(3, GL_TEXTURE_2D, 0, true);
  SelectTextureUnit(0);
  glDisable(GL_CULL_FACE);
}

// Unbinds units 3 down to 0, the random texture on unit 2 included.
void UnitEffects2D::EndPass() {
  if (!UsesProgram()) return;
  for (int32_t unit = 3; unit >= 0; --unit) BindTextureOnUnit(unit, GL_TEXTURE_2D, 0);
  glEnable(GL_CULL_FACE);
}

// Acts only while this object is current. The fixed path binds only the main texture.
void UnitEffects2D::SetDrawParameters(GLuint main, GLuint team, GLuint bump, const TeamColour* teamColour,
                                      bool redShift, bool blueShift, bool redGreenShift, float completed,
                                      float time) {
  if (CurrentEffects() != this) return;
  if (!UsesProgram()) {
    glBindTexture(GL_TEXTURE_2D, main);
    return;
  }
  if (teamColour) {
    SetVec4(teamColor, teamColour->rgba[0] / 255.0f, teamColour->rgba[1] / 255.0f, teamColour->rgba[2] / 255.0f,
            teamColour->rgba[3] / 255.0f);
  } else {
    SetVec4(teamColor, 1.0f, 1.0f, 1.0f, 1.0f);
  }
  // The upload goes straight to glUniform1ivARB, so it is guarded against a missing location.
  if (renderParameters >= 0) {
    // Team texture names fit an int as GL hands them out; a switch only needs non-zero.
    const GLint values[4] = {team != 0 ? 1 : 0, redShift ? 1 : 0, blueShift ? 1 : 0, redGreenShift ? 1 : 0};
    gl::glUniform1ivARB(renderParameters, 4, values);
  }
  SetFloat(portCompleted, completed);
  // A missing bump texture falls back to the flat one, which keeps the per-pixel normal at (0, 0,
  // 1).
  BindTextureOnUnit(3, GL_TEXTURE_2D, bump != 0 ? bump : flatBumpTexture);
  SetSampler(bumpTexture, 3);
  // The team texture is bound even when it is 0; flag 0 then keeps the shader from sampling it.
  BindTextureOnUnit(1, GL_TEXTURE_2D, team);
  SetSampler(teamTexture, 1);
  BindTextureOnUnit(0, GL_TEXTURE_2D, main);
  SetSampler(mainTexture, 0);
  SetFloat(timeEffect, time);
}

}  // namespace render
