// The shading model the lit programs share, written once as GLSL functions that each class
// text includes after its header and before its own main(). Differences between the
// programs are arguments. The pieces read the header names numLights, perPixelLighting,
// shadowMapSampleOffset and pcfShadows, and use only what GLSL 1.10 allows too (the map
// programs carry no version line).
//
// Vertex stage:
//   vec4 BlendKeyFramePosition(vec3 vertex1, vec3 vertex2, float t)
//   vec3 BlendKeyFrameDirection(vec3 a, vec3 b, float t)          normalised
//   float FogIntensityOf(vec4 clipPosition)                       exp(-density * clip z)
//   void VertexLighting(vec3 eyePosition, vec3 eyeNormal, out vec4 mainLighting, out vec4 lightingColor)
// Fragment stage:
//   mat3 TangentFrame(vec3 vNormal, vec3 vBitangent)              rows tangent, bitangent, normal
//   vec3 MappedNormal(vec4 surfaceTexel, mat3 T, vec3 normal, vec2 signs)
//   vec2 OffsetTexCoord(sampler2D surface, vec2 uv, mat3 T, vec3 position, float ySign)
//   void FragmentLighting(vec3 position, vec3 n, float specular, float gloss,
//                         out vec4 shadowable, out vec4 otherLight)
//   vec4 ShadowedLight(sampler2DShadow shadowMap, vec4 shadowTexCoord, vec4 shadowable)
//   vec3 ApplyFog(vec3 rgb, float fogIntensity, bool clampIntensity)
//   vec3 ApplyExposure(vec3 rgb)                                  1 - exp(-2.2 rgb)
//   vec3 ApplyTimeEffect(vec3 rgb, float t, float limit)          limit 0.5, projectiles 0.4
// Both stages:
//   float PointLightAttenuation(int light, float distance)
#pragma once
#include <string>

namespace render {

const std::string& ShadingVertexPieces();
const std::string& ShadingFragmentPieces();

}  // namespace render
