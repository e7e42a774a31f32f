// The shared GLSL pieces of the lit programs.
#include "render/ShadingModel.h"

namespace render {
namespace {

// Both stages. Denominators stay above 1e-6: a light at zero distance or with zero
// attenuation terms gives a large but finite factor.
constexpr char kCommon[] = R"GLSL(
vec3 SafeNormalize(vec3 v) {
  float len = length(v);
  return len > 0.000001 ? v / len : vec3(0.0);
}
float PointLightAttenuation(int light, float distance) {
  float denominator = gl_LightSource[light].constantAttenuation * distance +
                      gl_LightSource[light].quadraticAttenuation * distance * distance;
  return 1.0 / max(denominator, 0.000001);
}
)GLSL";

// Light 0 is treated as a direction: its position is only normalised, and it gets no attenuation.
// It goes into mainLighting alone. Lights 1 to numLights - 1 are point lights added onto the
// ambient colour in lightingColor. numLights comes from the header, so the header must come before
// these pieces. Fog example: density 0.01 at clip z 100 gives exp(-1), about 0.37. The blends give
// vertex1 at t 0 and vertex2 at t 1.
constexpr char kVertex[] = R"GLSL(
vec4 BlendKeyFramePosition(vec3 vertex1, vec3 vertex2, float t) {
  return vec4(mix(vertex1, vertex2, t), 1.0);
}
vec3 BlendKeyFrameDirection(vec3 a, vec3 b, float t) {
  return SafeNormalize(mix(a, b, t));
}
float FogIntensityOf(vec4 clipPosition) {
  return exp(-gl_Fog.density * clipPosition.z);
}
void VertexLighting(vec3 eyePosition, vec3 eyeNormal, out vec4 mainLighting, out vec4 lightingColor) {
  vec3 sun = SafeNormalize(gl_LightSource[0].position.xyz);
  mainLighting = max(dot(eyeNormal, sun), 0.0) * gl_LightSource[0].diffuse;
  lightingColor = gl_LightModel.ambient;
  for (int i = 1; i < numLights; ++i) {
    vec3 toLight = gl_LightSource[i].position.xyz - eyePosition;
    float d = length(toLight);
    vec3 l = SafeNormalize(toLight);
    lightingColor += max(dot(eyeNormal, l), 0.0) * gl_LightSource[i].diffuse * PointLightAttenuation(i, d);
  }
}
)GLSL";

// TangentFrame's rows are t, b and n. T * v takes an eye-space vector into tangent space, and m *
// T takes a tangent-space normal back. A surface texel of all zeros keeps the interpolated normal,
// and (128, 128, 255) decodes to about (0, 0, 1). The parallax height a * 0.05 - 0.025 lies in
// -0.025 to 0.025 and is refined twice by averaging. The exponent runs from 0.01 to 255.01, so
// gloss 0.5 gives 127.51. An offset of 0 or less, as with shadow map size 0, skips shadows. With
// PCF, three lit taps out of five give 0.6 * shadowable. Exposure maps 1 to about 0.889.
constexpr char kFragment[] = R"GLSL(
mat3 TangentFrame(vec3 vNormal, vec3 vBitangent) {
  vec3 b = normalize(vBitangent);
  vec3 n = normalize(vNormal);
  vec3 t = cross(b, n);
  return mat3(vec3(t.x, b.x, n.x), vec3(t.y, b.y, n.y), vec3(t.z, b.z, n.z));
}
vec3 MappedNormal(vec4 surfaceTexel, mat3 T, vec3 normal, vec2 signs) {
  if (length(surfaceTexel.rgb) > 0.0) {
    vec3 m = surfaceTexel.rgb * 2.0 - 1.0;
    m.xy *= signs;
    return SafeNormalize(m * T);
  }
  return normal;
}
vec2 OffsetTexCoord(sampler2D surface, vec2 uv, mat3 T, vec3 position, float ySign) {
  vec2 v = SafeNormalize(T * -position).xy;
  v.y *= ySign;
  float h0 = texture2D(surface, uv).a * 0.05 - 0.025;
  float h1 = (h0 + texture2D(surface, uv + v * h0).a * 0.05 - 0.025) * 0.5;
  float h2 = (h1 + texture2D(surface, uv + v * h1).a * 0.05 - 0.025) * 0.5;
  return uv + v * h2;
}
void FragmentLighting(vec3 position, vec3 n, float specular, float gloss, out vec4 shadowable,
                      out vec4 otherLight) {
  vec3 view = SafeNormalize(-position);
  float exponent = 0.01 + 255.0 * gloss;
  vec3 sun = SafeNormalize(gl_LightSource[0].position.xyz);
  vec3 sunHalf = SafeNormalize(sun + view);
  vec4 sunDiffuse = gl_LightSource[0].diffuse;
  shadowable = sunDiffuse * max(dot(n, sun), 0.0) +
               specular * sunDiffuse * pow(max(dot(n, sunHalf), 0.0), exponent);
  otherLight = vec4(0.0);
  for (int i = 1; i < numLights; ++i) {
    vec3 toLight = gl_LightSource[i].position.xyz - position;
    float attenuation = PointLightAttenuation(i, length(toLight));
    vec3 l = SafeNormalize(toLight);
    vec3 h = SafeNormalize(l + view);
    vec4 diffuse = gl_LightSource[i].diffuse;
    otherLight += max(dot(n, l), 0.0) * diffuse * attenuation +
                  specular * diffuse * pow(max(dot(n, h), 0.0), exponent) * attenuation;
  }
  otherLight += gl_LightModel.ambient;
}
vec4 ShadowedLight(sampler2DShadow shadowMap, vec4 shadowTexCoord, vec4 shadowable) {
  if (shadowMapSampleOffset <= 0.0) return shadowable;
  vec4 lit = shadow2DProj(shadowMap, shadowTexCoord).r > 0.0 ? shadowable : vec4(0.0);
  if (pcfShadows) {
    float o = shadowMapSampleOffset;
    if (shadow2DProj(shadowMap, shadowTexCoord + vec4(o, 0.0, 0.0, 0.0)).r > 0.0) lit += shadowable;
    if (shadow2DProj(shadowMap, shadowTexCoord - vec4(o, 0.0, 0.0, 0.0)).r > 0.0) lit += shadowable;
    if (shadow2DProj(shadowMap, shadowTexCoord + vec4(0.0, o, 0.0, 0.0)).r > 0.0) lit += shadowable;
    if (shadow2DProj(shadowMap, shadowTexCoord - vec4(0.0, o, 0.0, 0.0)).r > 0.0) lit += shadowable;
    lit /= 5.0;
  }
  return lit;
}
vec3 ApplyFog(vec3 rgb, float fogIntensity, bool clampIntensity) {
  float f = clampIntensity ? max(0.0, fogIntensity) : fogIntensity;
  return mix(gl_Fog.color.rgb, rgb, f);
}
vec3 ApplyExposure(vec3 rgb) {
  return vec3(1.0) - exp(-2.2 * rgb);
}
vec3 ApplyTimeEffect(vec3 rgb, float t, float limit) {
  float intensity = dot(rgb, vec3(0.2125, 0.7154, 0.0721));
  vec3 tint = mix(vec3(intensity), vec3(0.8, 0.4, 0.2), clamp(-t, -limit, limit));
  return mix(rgb, tint, -t);
}
)GLSL";

}  // namespace

// The function-local static is built once, on the first call, and the reference stays valid until
// exit. kCommon comes first, so SafeNormalize and PointLightAttenuation exist before the stage
// functions use them.
const std::string& ShadingVertexPieces() {
  static const std::string text = std::string(kCommon) + kVertex;
  return text;
}

// This is the same as the vertex pieces, with the fragment functions after the common ones.
const std::string& ShadingFragmentPieces() {
  static const std::string text = std::string(kCommon) + kFragment;
  return text;
}

}  // namespace render
