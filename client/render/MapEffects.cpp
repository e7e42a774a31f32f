// The map programs. Their texts carry no version line.
#include "render/MapEffects.h"

#include "platform/GLExtensions.h"
#include "render/Camera.h"
#include "render/EffectsBinding.h"
#include "render/ShadingModel.h"
#include "render/SharedEffectTextures.h"
#include "render/UnitEffects.h"

namespace render {
namespace {

// Follows kLitVaryings.
constexpr char kMapVaryings[] = R"GLSL(varying float fade;
varying float fogOfWar;
)GLSL";

constexpr char kVertex[] = R"GLSL(
uniform float yNormal;
uniform mat4 shadowMat;
void main() {
  gl_TexCoord[0] = vec4((gl_TextureMatrix[0] * vec4(gl_Vertex.x, gl_Vertex.z, 0.0, 1.0)).xy, 0.0, 1.0);
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  shadowTexCoord = shadowMat * gl_ModelViewMatrix * gl_Vertex;
  fogIntensity = FogIntensityOf(gl_Position);
  float v = gl_Normal.x;
  if (v >= 2.0) {
    fade = 1.0;
    if (v >= 3.0) {
      v = v - 1.0;
      fade = 0.5;
    }
    fogOfWar = v - 2.0;
  } else {
    fade = 0.0;
    fogOfWar = v;
  }
  vec3 baseNormal = SafeNormalize(vec3(gl_Normal.y, yNormal, gl_Normal.z));
  position = (gl_ModelViewMatrix * gl_Vertex).xyz;
  vNormal = gl_NormalMatrix * baseNormal;
  vBitangent = vec3(0.0);
  mainLighting = vec4(0.0);
  lightingColor = vec4(0.0);
  if (perPixelLighting >= 1) {
    vBitangent = gl_NormalMatrix * cross(baseNormal, vec3(1.0, 0.0, 0.0));
  } else {
    VertexLighting(position, vNormal, mainLighting, lightingColor);
  }
}
)GLSL";

// The main body is left open: the constructor appends kLitFragmentLighting and then kFragmentEnd
// to close it. The levels stack. Level 1 builds the tangent frame, level 3 shifts uv by the
// surface texture before the colour is sampled, and level 2 takes the normal from the surface
// texture.
constexpr char kFragment[] = R"GLSL(
uniform sampler2D mainTexture;
uniform sampler2D surfaceTexture;
uniform sampler2D specularTexture;
uniform sampler2D glossTexture;
uniform sampler2DShadow shadowMapTexture;
uniform float timeEffect;
void main() {
  vec2 uv = gl_TexCoord[0].xy;
  vec3 normal = normalize(vNormal);
  mat3 T = mat3(1.0);
  if (perPixelLighting >= 1) T = TangentFrame(vNormal, vBitangent);
  if (perPixelLighting >= 3) uv = OffsetTexCoord(surfaceTexture, uv, T, position, -1.0);
  vec3 rgb = texture2D(mainTexture, uv).rgb;
  if (perPixelLighting >= 2) normal = MappedNormal(texture2D(surfaceTexture, uv), T, normal, vec2(-1.0, 1.0));
)GLSL";

// Darkening uses 2 * fogOfWar, clamped. A fogOfWar of 0.25 halves the colour, and 0.5 or more
// gives black. Alpha is smoothstep of fade, so fade 0, 0.5 and 1 give alpha 0, 0.5 and 1.
constexpr char kFragmentEnd[] = R"GLSL(  rgb *= lighting.rgb + otherLight.rgb;
  rgb = ApplyFog(rgb, fogIntensity, true);
  rgb = ApplyExposure(rgb);
  rgb = mix(rgb, vec3(0.0), clamp(2.0 * fogOfWar, 0.0, 1.0));
  rgb = ApplyTimeEffect(rgb, timeEffect, 0.5);
  gl_FragColor = vec4(rgb, smoothstep(0.0, 1.0, fade));
}
)GLSL";

// The depth-only programs use no lighting pieces, so they are built with an empty header.
constexpr char kDepthVertex[] = "void main() { gl_Position = gl_ProjectionMatrix * gl_ModelViewMatrix * gl_Vertex; }\n";
constexpr char kDepthFragment[] = "void main() { gl_FragColor = vec4(1.0); }\n";

}  // namespace

MapEffects::MapEffects(int32_t numLights, int32_t perPixelLighting, int32_t shadowMapSize, int32_t pcfShadowsSetting)
    : RenderEffects("MapEffects") {
  ProgramArguments arguments{numLights, perPixelLighting, shadowMapSize, pcfShadowsSetting, false};
  // The pieces go in this order so that the varyings are declared before the main bodies that
  // write them.
  if (platform::ShadersEnabled) {
    BuildProgram(BuildHeader(HeaderKind::Map, arguments, MaxLights()),
                 ShadingVertexPieces() + kLitVaryings + kMapVaryings + kVertex,
                 ShadingFragmentPieces() + kLitVaryings + kMapVaryings + kFragment + kLitFragmentLighting +
                     kFragmentEnd);
  }
  // The locations are looked up whether or not a program was built.
  mainTexture = UniformLocation("mainTexture");
  surfaceTexture = UniformLocation("surfaceTexture");
  specularTexture = UniformLocation("specularTexture");
  glossTexture = UniformLocation("glossTexture");
  shadowMapTexture = UniformLocation("shadowMapTexture");
  timeEffect = UniformLocation("timeEffect");
  yNormal = UniformLocation("yNormal");
  shadowMat = UniformLocation("shadowMat");
}

void MapEffects::BeginPass() {
  // On the fixed-function path, lighting is on and blending is off for the pass. EndPass turns
  // blending back on.
  if (!UsesProgram()) {
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
    return;
  }
  // The units are cleared from 4 down to 0, the layout the samplers get next: main 0, surface 1,
  // specular 2, gloss 3, shadow 4.
  for (int32_t unit = 4; unit >= 0; --unit) BindTextureOnUnit(unit, GL_TEXTURE_2D, 0, true);
  // The samplers get their units here as well, so that a draw before SetMaterial never has
  // a shadow and a colour sampler on one unit.
  const GLint samplers[5] = {mainTexture, surfaceTexture, specularTexture, glossTexture, shadowMapTexture};
  for (int32_t unit = 0; unit < 5; ++unit) SetSampler(samplers[unit], unit);
}

void MapEffects::EndPass() {
  if (!UsesProgram()) {
    glEnable(GL_BLEND);
    return;
  }
  // Comparison is switched off on the shadow unit before it is unbound, so a later plain texture
  // on unit 4 is not sampled as a shadow map.
  if (SelectTextureUnit(4)) {
    SetShadowComparison(false);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  for (int32_t unit = 3; unit >= 0; --unit) BindTextureOnUnit(unit, GL_TEXTURE_2D, 0);
}

void MapEffects::SetMaterial(MapEffects* effects, const Camera* camera, GLuint main, GLuint surface,
                             GLuint specular, GLuint gloss, float time, float normalY) {
  // A null pointer, or a map instance other than the current effects, makes the call do nothing.
  if (!effects || CurrentEffects() != effects) return;
  if (!effects->UsesProgram()) {
    glEnable(GL_LIGHTING);
    const GLubyte white[4] = {255, 255, 255, 255};
    // White leaves the main texture untinted under fixed-function lighting. Only the main texture
    // is bound, on the active unit.
    glColor4ubv(white);
    glBindTexture(GL_TEXTURE_2D, main);
    return;
  }
  // The shadow matrix and depth texture both come from the camera and are set before the other
  // units.
  SetShadowMatrix(effects->shadowMat, camera);
  const GLuint depth = ShadowDepthTexture(camera);
  BindTextureOnUnit(4, GL_TEXTURE_2D, depth != 0 ? depth : SharedTextures().whiteTexture);
  SetShadowComparison(true);
  SetSampler(effects->shadowMapTexture, 4);
  // Each unit is bound with its sampler pointed at it, from 4 down to 0, matching BeginPass.
  BindTextureOnUnit(3, GL_TEXTURE_2D, gloss);
  SetSampler(effects->glossTexture, 3);
  BindTextureOnUnit(2, GL_TEXTURE_2D, specular);
  SetSampler(effects->specularTexture, 2);
  BindTextureOnUnit(1, GL_TEXTURE_2D, surface);
  SetSampler(effects->surfaceTexture, 1);
  BindTextureOnUnit(0, GL_TEXTURE_2D, main);
  SetSampler(effects->mainTexture, 0);
  // timeEffect and yNormal go to the uniforms that kFragmentEnd and kVertex read.
  SetFloat(effects->timeEffect, time);
  SetFloat(effects->yNormal, normalY);
}

MapEffectsDepthOnly::MapEffectsDepthOnly() : RenderEffects("MapEffectsDepthOnly") {
  if (platform::ShadersEnabled) BuildProgram("", kDepthVertex, kDepthFragment);
}

}  // namespace render
