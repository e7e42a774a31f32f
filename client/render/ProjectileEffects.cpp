// The projectile program.
#include "render/ProjectileEffects.h"

#include "platform/GLExtensions.h"
#include "render/Camera.h"
#include "render/ShadingModel.h"
#include "render/SharedEffectTextures.h"
#include "render/UnitEffects.h"

namespace render {
namespace {

// The vertex stage blends two key frames by posInterpolation. It passes the clip position on so
// the fragment stage can look up the scene depth. With perPixelLighting above 0 it outputs a
// bitangent and leaves vertex lighting at zero; otherwise it computes vertex lighting and leaves
// the bitangent zero. The helpers it calls come from the shading pieces the constructor puts in
// front of this text.
constexpr char kVertex[] = R"GLSL(
uniform mat4 shadowMat;
varying vec4 screenPosition;
void main() {
  vec4 p = BlendKeyFramePosition(vertex1, vertex2, posInterpolation);
  vec3 n = mix(normal1, normal2, posInterpolation);
  gl_Position = gl_ModelViewProjectionMatrix * p;
  screenPosition = gl_Position;
  shadowTexCoord = shadowMat * gl_ModelViewMatrix * p;
  fogIntensity = FogIntensityOf(gl_Position);
  gl_TexCoord[0] = vec4(texcoord, 0.0, 1.0);
  position = (gl_ModelViewMatrix * p).xyz;
  vNormal = SafeNormalize(gl_NormalMatrix * SafeNormalize(n));
  vBitangent = vec3(0.0);
  mainLighting = vec4(0.0);
  lightingColor = vec4(0.0);
  if (perPixelLighting > 0) {
    vec3 tangent = BlendKeyFrameDirection(tangent1, tangent2, posInterpolation);
    vBitangent = gl_NormalMatrix * cross(SafeNormalize(n), tangent);
  } else {
    VertexLighting(position, vNormal, mainLighting, lightingColor);
  }
}
)GLSL";

// Texture coordinates are shifted by textureTranslation and, when textureDistortion.z is positive,
// by noise scaled by that z. Lighting level 1 adds the tangent frame and per-fragment lighting,
// level 2 normal mapping and level 3 offset coordinates. With alphaTextureFullColor at 0 or less,
// alpha is the alpha texture's alpha channel. Otherwise it is the red channel at the shifted
// coordinate times the green channel at the plain one. Emission is either the emission colour or
// the main colour scaled by emission alpha.
constexpr char kFragment[] = R"GLSL(
uniform sampler2D mainTexture;
uniform sampler2D alphaTexture;
uniform sampler2D emissionTexture;
uniform sampler2D surfaceTexture;
uniform sampler2D specularTexture;
uniform sampler2D glossTexture;
uniform sampler2DShadow shadowMapTexture;
uniform sampler2D depthMap;
uniform sampler2D distortionNoiseTexture;
uniform float softParticleScale;
uniform vec3 cameraDepthScales;
uniform float timeEffect;
uniform float alphaScale;
uniform float alphaTextureFullColor;
uniform float emissionTextureFullColor;
uniform float emissionGlowFactor;
uniform vec2 textureTranslation;
uniform vec3 textureDistortion;
varying vec4 screenPosition;
float LinearDepth(float d) {
  return cameraDepthScales.x / (cameraDepthScales.y - d * cameraDepthScales.z);
}
void main() {
  vec2 tc = gl_TexCoord[0].xy;
  vec2 uv0 = tc + textureTranslation;
  if (textureDistortion.z > 0.0)
    uv0 += texture2D(distortionNoiseTexture, tc + textureDistortion.xy).rg * textureDistortion.z;
  vec2 uv = uv0;
  vec3 normal = normalize(vNormal);
  mat3 T = mat3(1.0);
  if (perPixelLighting >= 1) T = TangentFrame(vNormal, vBitangent);
  if (perPixelLighting >= 3) uv = OffsetTexCoord(surfaceTexture, uv0, T, position, -1.0);
  vec3 rgb = texture2D(mainTexture, uv).rgb;
  float alpha = alphaTextureFullColor <= 0.0 ? texture2D(alphaTexture, uv).a
                                             : texture2D(alphaTexture, uv).r * texture2D(alphaTexture, tc).g;
  vec4 result = vec4(rgb, alpha * alphaScale);
  if (perPixelLighting >= 2) normal = MappedNormal(texture2D(surfaceTexture, uv), T, normal, vec2(1.0, 1.0));
  vec4 shadowable = mainLighting;
  vec4 otherLight = lightingColor;
  if (perPixelLighting >= 1) {
    FragmentLighting(position, normal, clamp(texture2D(specularTexture, uv).a, 0.0, 1.0),
                     texture2D(glossTexture, uv).a, shadowable, otherLight);
  }
  vec4 lighting = ShadowedLight(shadowMapTexture, shadowTexCoord, shadowable);
  result.rgb *= lighting.rgb + otherLight.rgb;
  vec4 emission = texture2D(emissionTexture, uv);
  vec3 e = emissionTextureFullColor > 0.0 ? emission.rgb : rgb * emission.a;
  result.rgb += emissionGlowFactor * e;
  result.rgb = ApplyFog(result.rgb, fogIntensity, false);
  if (softParticles && softParticleScale > 0.0) {
    vec3 ndc = screenPosition.xyz / screenPosition.w;
    float scene = texture2D(depthMap, ndc.xy * 0.5 + 0.5).r;
    float fragment = ndc.z * 0.5 + 0.5;
    float z = (LinearDepth(scene) - LinearDepth(fragment)) * softParticleScale;
    float k = clamp(2.0 * (z > 0.5 ? 1.0 - z : z), 0.0, 1.0);
    float f = 0.5 * pow(k, 3.5);
    if (z > 0.5) f = 1.0 - f;
    result.a *= f * smoothstep(0.0, 0.2, abs(dot(vNormal, SafeNormalize(-position))));
  }
  result.rgb = ApplyExposure(result.rgb);
  if (result.a <= 0.005) discard;
  result.rgb = ApplyTimeEffect(result.rgb, timeEffect, 0.4);
  gl_FragColor = result;
}
)GLSL";

}  // namespace

ProjectileEffects::ProjectileEffects(int32_t numLights, int32_t perPixelLighting, int32_t shadowMapSize,
                                     int32_t pcfShadowsSetting, bool softParticles)
    : RenderEffects("ProjectileEffects") {
  // The soft-particle switch only reaches the shader through the Projectile header's define.
  ProgramArguments arguments{numLights, perPixelLighting, shadowMapSize, pcfShadowsSetting, softParticles};
  // With shaders off, no program exists. Every AttribLocation and UniformLocation call below then
  // returns -1 and the object draws through the fixed-function path.
  if (platform::ShadersEnabled) {
    BuildProgram(BuildHeader(HeaderKind::Projectile, arguments, MaxLights()),
                 ShadingVertexPieces() + kKeyFrameDeclarations + kLitVaryings + kVertex,
                 ShadingFragmentPieces() + kLitVaryings + kFragment);
  }
  auto attribute = [this](const char* name) { return AttribLocation(name); };
  attributes = LookUpKeyFrameAttributes(attribute);
  mainTexture = UniformLocation("mainTexture");
  alphaTexture = UniformLocation("alphaTexture");
  emissionTexture = UniformLocation("emissionTexture");
  surfaceTexture = UniformLocation("surfaceTexture");
  specularTexture = UniformLocation("specularTexture");
  glossTexture = UniformLocation("glossTexture");
  shadowMapTexture = UniformLocation("shadowMapTexture");
  depthMap = UniformLocation("depthMap");
  distortionNoiseTexture = UniformLocation("distortionNoiseTexture");
  softParticleScale = UniformLocation("softParticleScale");
  cameraDepthScales = UniformLocation("cameraDepthScales");
  // posInterpolation is a uniform in this program, so its location comes from UniformLocation even
  // though it is kept with the attributes.
  attributes.posInterpolation = UniformLocation("posInterpolation");
  timeEffect = UniformLocation("timeEffect");
  alphaScale = UniformLocation("alphaScale");
  alphaTextureFullColor = UniformLocation("alphaTextureFullColor");
  emissionTextureFullColor = UniformLocation("emissionTextureFullColor");
  emissionGlowFactor = UniformLocation("emissionGlowFactor");
  textureTranslation = UniformLocation("textureTranslation");
  textureDistortion = UniformLocation("textureDistortion");
  shadowMat = UniformLocation("shadowMat");
}

// The soft-particle fade uses z, the linear scene depth minus the fragment depth, times
// softParticleScale. For z of 0 or less the fade is 0. At z = 0.25 it is about 0.044, at 0.5 it is
// 0.5, at 0.75 about 0.956, and from 1 up it is 1. The fade is further reduced where the surface
// is seen edge-on. Fragments are discarded at alpha 0.005 or less.
void ProjectileEffects::BeginPass() {
  if (!UsesProgram()) {
    SetFixedKeyFrameArrays(true);
    return;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  // The array index is the texture unit. Main through gloss take units 0 to 5 and the shadow map
  // takes unit 6, matching the units SetMaterial binds.
  const GLint samplers[7] = {mainTexture,     alphaTexture, emissionTexture, surfaceTexture,
                             specularTexture, glossTexture, shadowMapTexture};
  for (int32_t unit = 0; unit < 7; ++unit) {
    BindTextureOnUnit(unit, GL_TEXTURE_2D, 0, true);
    SetSampler(samplers[unit], unit);
  }
  // The depth map gets unit 7 only when the linked program uses that sampler.
  if (depthMap >= 0) {
    BindTextureOnUnit(7, GL_TEXTURE_2D, 0);
    SetSampler(depthMap, 7);
  }
  // Unit 8 is past the fixed-function units: bound only, never enabled.
  BindTextureOnUnit(8, GL_TEXTURE_2D, SharedTextures().distortionNoiseTexture);
  SetSampler(distortionNoiseTexture, 8);
}

void ProjectileEffects::EndPass() {
  // Units are cleared from 8 down to 0. On unit 6, shadow comparison is switched off before its
  // texture is unbound.
  if (!EndKeyFramePass(UsesProgram(), attributes)) return;
  BindTextureOnUnit(8, GL_TEXTURE_2D, 0);
  BindTextureOnUnit(7, GL_TEXTURE_2D, 0);
  if (SelectTextureUnit(6)) {
    SetShadowComparison(false);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  for (int32_t unit = 5; unit >= 0; --unit) BindTextureOnUnit(unit, GL_TEXTURE_2D, 0);
}

void ProjectileEffects::SetMaterial(const Camera* camera, GLuint main, GLuint alpha, bool alphaFullColor,
                                    GLuint emission, bool emissionFullColor, float glowFactor, GLuint surface,
                                    GLuint specular, GLuint gloss, float time, float scale, float particleScale,
                                    GLuint sceneDepth, float translationU, float translationV, float distortionX,
                                    float distortionY, float distortionStrength) {
  // The material is only set after Begin or MakeCurrent has made this object current; otherwise
  // the call does nothing.
  if (CurrentEffects() != this) return;
  if (!UsesProgram()) {
    glBindTexture(GL_TEXTURE_2D, main);
    return;
  }
  SetShadowMatrix(shadowMat, camera);
  BindTextureOnUnit(6, GL_TEXTURE_2D, ShadowDepthTexture(camera));
  SetShadowComparison(true);
  // A location of 0 or more means the linked program uses soft particles. In that case the camera
  // depth scales, the scale and the scene depth texture are set.
  if (softParticleScale >= 0) {
    const float nearDistance = camera ? camera->nearDistance : 0.0f;
    const float farDistance = camera ? camera->farDistance : 1.0f;
    // The scales are (far − near, far, far − near). With near 1 and far 101, LinearDepth gives
    // 100/101 at depth 0 and 100 at depth 1. Without a camera, near 0 and far 1 give (1, 1, 1).
    SetVec3(cameraDepthScales, farDistance - nearDistance, farDistance, farDistance - nearDistance);
    SetFloat(softParticleScale, particleScale);
    BindTextureOnUnit(7, GL_TEXTURE_2D, sceneDepth);
  }
  BindTextureOnUnit(5, GL_TEXTURE_2D, gloss);
  BindTextureOnUnit(4, GL_TEXTURE_2D, specular);
  BindTextureOnUnit(3, GL_TEXTURE_2D, surface);
  BindTextureOnUnit(2, GL_TEXTURE_2D, emission);
  BindTextureOnUnit(1, GL_TEXTURE_2D, alpha);
  BindTextureOnUnit(0, GL_TEXTURE_2D, main);
  // The shader compares these flags against 0, so true is sent as 1 and false as 0.
  SetFloat(alphaTextureFullColor, alphaFullColor ? 1.0f : 0.0f);
  SetFloat(emissionTextureFullColor, emissionFullColor ? 1.0f : 0.0f);
  SetFloat(emissionGlowFactor, glowFactor);
  SetFloat(timeEffect, time);
  SetFloat(alphaScale, scale);
  SetVec2(textureTranslation, translationU, translationV);
  SetVec3(textureDistortion, distortionX, distortionY, distortionStrength);
}

void ProjectileEffects::DrawKeyFrames(GLuint vertices1, GLuint normals1, GLuint tangents1, GLuint vertices2,
                                      GLuint normals2, GLuint tangents2, GLuint texcoords, float interpolation,
                                      int32_t count) {
  // Buffers and the blend factor go to the shared key-frame draw, which gets the program state and
  // this object's locations.
  DrawKeyFramesWith(UsesProgram(), attributes,
                    {vertices1, normals1, tangents1, vertices2, normals2, tangents2, texcoords}, interpolation, count);
}

}  // namespace render
