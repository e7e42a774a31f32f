// Cloud overlay and post-process programs.
#include "render/ScreenEffects.h"

#include <algorithm>

#include "platform/GLExtensions.h"
#include "render/EffectsBinding.h"
#include "render/SharedEffectTextures.h"

namespace render {
namespace {

// screenPosition carries the texture coordinates (0 to 1 over the quad), and yPosition carries the
// vertex y in pixels, so the fragment stage can choose fragments by row.
constexpr char kCloudVertex[] = R"GLSL(#version 120
varying vec2 screenPosition;
varying float yPosition;
void main() {
  screenPosition = gl_MultiTexCoord0.xy;
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  yPosition = gl_Vertex.y;
}
)GLSL";

// The five octaves weigh 1, 0.25, 0.20, 0.10 and 0.05, times 0.35, so noise is at most 0.56. d is
// 0 at the centre, 1 at the middle of each edge and about 1.52 in the corners, so both the discard
// and the alpha 0.6 * d * |timeDistance| grow outwards, and the alpha is 0 at timeDistance 0. The
// discard cuts only rows whose y mod 4 lies between 2 and 4. White has intensity 1, so
// timeDistance -0.5 gives the colour (0.95, 0.85, 0.8).
constexpr char kCloudFragment[] = R"GLSL(#version 120
uniform float timeOffset;
uniform float timeDistance;
uniform sampler2D mainTexture;
uniform sampler3D noiseTexture;
varying vec2 screenPosition;
varying float yPosition;
float N(vec3 x) { return texture3D(noiseTexture, x).a; }
void main() {
  vec3 c = vec3(screenPosition, timeOffset / 300.0);
  float noise = 0.35 * (N(0.1 * c) + 0.25 * N(vec3(2.0 * c.xy, 0.25 * c.z)) + 0.20 * N(vec3(4.0 * c.xy, 1.5 * c.z)) +
                        0.10 * N(vec3(8.0 * c.xy, 0.9 * c.z)) + 0.05 * N(vec3(16.0 * c.xy, 0.3 * c.z)));
  float d = pow(2.0 * distance(screenPosition, vec2(0.5, 0.5)), 1.2);
  if (d * noise > 0.35 && fract(yPosition * 0.25) > 0.5) discard;
  vec3 color = vec3(1.0);
  float intensity = dot(color, vec3(0.2125, 0.7154, 0.0721));
  vec3 tint = mix(vec3(intensity), vec3(0.8, 0.4, 0.2), clamp(-timeDistance, -0.5, 0.5));
  color = mix(color, tint, -timeDistance);
  gl_FragColor = vec4(noise * color, 0.6 * d * abs(timeDistance));
}
)GLSL";

constexpr char kPostVertex[] = R"GLSL(#version 120
varying vec2 screenPosition;
void main() {
  screenPosition = gl_MultiTexCoord0.xy;
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)GLSL";

// Each of the nine texels adds k times its colour to the centre, which starts with weight 1. A
// white centre with dark neighbours gives (1 + 1) / 2, which is unchanged. A black centre next to
// one white texel becomes 0.5 grey, so the glow spreads into dark texels. When no texel is above
// 0.80, the output is the centre texel.
constexpr char kPostFragment[] = R"GLSL(#version 120
uniform sampler2D mainTexture;
uniform float screenWidth;
uniform float screenHeight;
varying vec2 screenPosition;
void main() {
  vec4 centre = texture2D(mainTexture, screenPosition);
  vec4 result = centre;
  float weight = 1.0;
  vec2 texel = vec2(1.0 / screenWidth, 1.0 / screenHeight);
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      // The centre texel is read once and used twice.
      vec4 v = (x == 0 && y == 0) ? centre : texture2D(mainTexture, screenPosition + vec2(float(x), float(y)) * texel);
      // k is 0 up to 0.80, so adding it unconditionally changes nothing there and keeps
      // the loop free of branches.
      float k = max(max(v.r, max(v.g, v.b)) - 0.80, 0.0) / 0.20;
      result.rgb += k * v.rgb;
      weight += k;
    }
  }
  result.rgb /= weight;
  gl_FragColor = result;
}
)GLSL";

}  // namespace

// BuildProgram runs only with shaders on. Otherwise program stays 0 and every lookup below gives
// -1.
CloudOverlayEffects::CloudOverlayEffects() : RenderEffects("CloudOverlayEffects") {
  if (platform::ShadersEnabled) BuildProgram("", kCloudVertex, kCloudFragment);
  timeOffset = UniformLocation("timeOffset");
  timeDistance = UniformLocation("timeDistance");
  mainTexture = UniformLocation("mainTexture");
  noiseTexture = UniformLocation("noiseTexture");
}

// Without a program the pass sets no state. The samplers are tied to units 0 and 1, and unit 0
// holds texture 0 until SetParameters binds the screen.
void CloudOverlayEffects::BeginPass() {
  if (!UsesProgram()) return;
  BindTextureOnUnit(0, GL_TEXTURE_2D, 0, true);
  SetSampler(mainTexture, 0);
  // The noise comes from the registered owner's shared textures. It is 0 when no owner is
  // registered or glTexImage3D was not available.
  BindTextureOnUnit(1, GL_TEXTURE_3D, SharedTextures().noiseTexture3D, true);
  SetSampler(noiseTexture, 1);
  SelectTextureUnit(0);
}

void CloudOverlayEffects::EndPass() {
  if (!UsesProgram()) return;
  BindTextureOnUnit(1, GL_TEXTURE_3D, 0);
  // The units are cleared in descending order, so unit 0 is the last one touched.
  for (int32_t unit = 3; unit >= 0; --unit) BindTextureOnUnit(unit, GL_TEXTURE_2D, 0);
}

void CloudOverlayEffects::SetParameters(double offset, double distance, GLuint texture) {
  // glUniform writes to whichever program is bound, so calls made while another object is current
  // are ignored instead of changing that object's program.
  if (CurrentEffects() != this) return;
  if (!UsesProgram()) {
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  SetFloat(timeOffset, static_cast<float>(offset));
  SetFloat(timeDistance, static_cast<float>(distance));
  // This replaces the texture 0 that BeginPass left on unit 0.
  BindTextureOnUnit(0, GL_TEXTURE_2D, texture);
}

// It is built like the cloud object, and with shaders off all three locations stay -1.
PostProcessEffects::PostProcessEffects() : RenderEffects("PostProcessEffects") {
  if (platform::ShadersEnabled) BuildProgram("", kPostVertex, kPostFragment);
  mainTexture = UniformLocation("mainTexture");
  screenWidth = UniformLocation("screenWidth");
  screenHeight = UniformLocation("screenHeight");
}

void PostProcessEffects::BeginPass() {
  if (!UsesProgram()) return;
  BindTextureOnUnit(0, GL_TEXTURE_2D, 0, true);
  SetSampler(mainTexture, 0);
}

// Only unit 0 was used, so only unit 0 is cleared.
void PostProcessEffects::EndPass() {
  if (!UsesProgram()) return;
  BindTextureOnUnit(0, GL_TEXTURE_2D, 0);
}

void PostProcessEffects::SetScreen(GLuint texture, int32_t width, int32_t height) {
  if (CurrentEffects() != this) return;
  if (!UsesProgram()) {
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  // Clamping to at least 1 keeps 1.0 / screenWidth and 1.0 / screenHeight in the fragment stage
  // finite; a width of 1920 gives a step of about 0.00052.
  SetFloat(screenWidth, static_cast<float>(std::max(width, 1)));
  SetFloat(screenHeight, static_cast<float>(std::max(height, 1)));
  BindTextureOnUnit(0, GL_TEXTURE_2D, texture);
}

}  // namespace render
