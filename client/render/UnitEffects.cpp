// Unit programs: the lit unit program and its depth-only twin.
#include "render/UnitEffects.h"

#include "platform/GLExtensions.h"
#include "render/Camera.h"
#include "render/ShadingModel.h"
#include "render/SharedEffectTextures.h"

namespace render {

// Besides the attributes of the two key frames and their shared texture coordinate, this declares
// posInterpolation, the blend factor between the frames. Both constructors look its location up by
// name and keep it with the attribute locations.
const char kKeyFrameDeclarations[] = R"GLSL(
attribute vec3 vertex1;
attribute vec3 normal1;
attribute vec3 tangent1;
attribute vec3 vertex2;
attribute vec3 normal2;
attribute vec3 tangent2;
attribute vec2 texcoord;
uniform float posInterpolation;
)GLSL";

// Varyings written by the lit vertex text and read by the lit fragment text. Both stages paste
// this same text, so the names and types always match.
const char kLitVaryings[] = R"GLSL(
varying float fogIntensity;
varying vec4 shadowTexCoord;
varying vec4 lightingColor;
varying vec4 mainLighting;
varying vec3 position;
varying vec3 vNormal;
varying vec3 vBitangent;
)GLSL";

// With perPixelLighting above 0, the eye-space normal and bitangent go to the fragment stage and
// the vertex lighting stays zero. At 0 or below, VertexLighting fills both lighting terms here and
// the bitangent stays zero. The tangent is blended like the normal. The bitangent is cross(n,
// tangent), taken in model space before the normal matrix.
const char kKeyFrameLitVertexEnd[] = R"GLSL(  gl_TexCoord[0] = vec4(texcoord, 0.0, 1.0);
  position = (gl_ModelViewMatrix * p).xyz;
  vNormal = gl_NormalMatrix * n;
  vBitangent = vec3(0.0);
  mainLighting = vec4(0.0);
  lightingColor = vec4(0.0);
  if (perPixelLighting > 0) {
    vec3 tangent = BlendKeyFrameDirection(tangent1, tangent2, posInterpolation);
    vBitangent = gl_NormalMatrix * cross(n, tangent);
  } else {
    VertexLighting(position, vNormal, mainLighting, lightingColor);
  }
}
)GLSL";

// Starts from the vertex lighting terms. At perPixelLighting 1 or more, FragmentLighting replaces
// both, using the alpha of the specular and gloss textures. Only the main term goes through the
// shadow lookup; otherLight is added unshadowed by kUnitFragmentEnd.
const char kLitFragmentLighting[] = R"GLSL(  vec4 shadowable = mainLighting;
  vec4 otherLight = lightingColor;
  if (perPixelLighting >= 1) {
    FragmentLighting(position, normal, texture2D(specularTexture, uv).a, texture2D(glossTexture, uv).a,
                     shadowable, otherLight);
  }
  vec4 lighting = ShadowedLight(shadowMapTexture, shadowTexCoord, shadowable);
)GLSL";

namespace {

// Offset mapping that also gives the final height h2 (z), the offset of uv in xy.
constexpr char kOffsetWithHeight[] = R"GLSL(
vec3 OffsetAndHeight(sampler2D surface, vec2 uv, mat3 T, vec3 eyePosition, float ySign) {
  vec2 v = SafeNormalize(T * -eyePosition).xy;
  v.y *= ySign;
  float h0 = texture2D(surface, uv).a * 0.05 - 0.025;
  float h1 = (h0 + texture2D(surface, uv + v * h0).a * 0.05 - 0.025) * 0.5;
  float h2 = (h1 + texture2D(surface, uv + v * h1).a * 0.05 - 0.025) * 0.5;
  return vec3(v * h2, h2);
}
)GLSL";

// The squash and swell of both unit programs.
constexpr char kUnitVertexShape[] = R"GLSL(
uniform vec4 renderParameters2;
varying vec3 camoCoords;
void ShapeUnit(inout vec4 p, inout vec3 n) {
  vec4 s = renderParameters2;
  if (p.z > s.x) {
    p.z = (p.z - s.x) * s.y + s.x;
    n = vec3(0.0, 0.0, 1.0);
  }
  if (abs(p.x) > s.x) p.x = sign(p.x) * ((abs(p.x) - s.x) * s.y + s.x);
  if (abs(p.y) > s.x) p.y = sign(p.y) * ((abs(p.y) - s.x) * s.y + s.x);
  p.xyz += s.z * n;
}
)GLSL";

// Vertex main of the lit unit program, left open for kKeyFrameLitVertexEnd to close. ShapeUnit
// runs before every transform, so the clip position, shadow coordinate, fog and camouflage
// coordinates all follow the squashed shape. With squashStart 1 and squashScale 0.5, a vertex at z
// 3 moves to (3 - 1) * 0.5 + 1 = 2, while one at z 0.8 stays. The destroyed value then pushes each
// vertex out along its normal. The shadow coordinate stays zero unless shadowMapSampleOffset is
// above 0.
constexpr char kUnitVertex[] = R"GLSL(
uniform mat4 shadowMat;
varying float depthRelativeToCamera;
void main() {
  vec4 p = BlendKeyFramePosition(vertex1, vertex2, posInterpolation);
  vec3 n = BlendKeyFrameDirection(normal1, normal2, posInterpolation);
  ShapeUnit(p, n);
  gl_Position = gl_ModelViewProjectionMatrix * p;
  depthRelativeToCamera = gl_Position.z;
  shadowTexCoord = vec4(0.0);
  if (shadowMapSampleOffset > 0.0) shadowTexCoord = shadowMat * gl_ModelViewMatrix * p;
  fogIntensity = FogIntensityOf(gl_Position);
  camoCoords = (gl_TextureMatrix[0] * p).xyz;
)GLSL";

// Head of the lit fragment main. At perPixelLighting 3, offset mapping turns each height sample's
// alpha 0..1 into -0.025..0.025, so alpha 0.5 gives no shift, and the camouflage point moves by
// the same height. The averaged noise c picks the palette: c 0.25 lands halfway between color1 and
// color2. A rim threshold above 1 clears team. With destroyed 0.3, texels whose noise is 0.7 or
// more are discarded. The red and blue shifts bend channels toward their square root, and both
// together square green.
constexpr char kUnitFragment[] = R"GLSL(
uniform vec3 color1;
uniform vec3 color2;
uniform vec3 color3;
uniform vec4 renderParameters;
uniform vec4 renderParameters2;
uniform vec4 renderParameters3;
uniform vec4 teamColor;
uniform sampler2D mainTexture;
uniform sampler2D teamColorTexture;
uniform sampler2D camoTexture;
uniform sampler2D alphaTexture;
uniform sampler2D surfaceTexture;
uniform sampler2D specularTexture;
uniform sampler2D glossTexture;
uniform sampler3D noiseTexture;
uniform sampler2DShadow shadowMapTexture;
varying vec3 camoCoords;
varying float depthRelativeToCamera;
float N(vec3 x) { return texture3D(noiseTexture, x).a; }
void main() {
  vec2 uv = gl_TexCoord[0].xy;
  vec3 u = camoCoords;
  vec3 normal = normalize(vNormal);
  mat3 T = mat3(1.0);
  if (perPixelLighting >= 1) T = TangentFrame(vNormal, vBitangent);
  if (perPixelLighting >= 3) {
    vec3 o = OffsetAndHeight(surfaceTexture, uv, T, position, 1.0);
    uv += o.xy;
    u += normal * o.z;
  }
  float a = texture2D(alphaTexture, uv).a;
  if (a <= 0.2) discard;
  vec4 color = vec4(texture2D(mainTexture, uv).rgb, 1.0);
  float team = texture2D(teamColorTexture, uv).a;
  if (perPixelLighting >= 2) normal = MappedNormal(texture2D(surfaceTexture, uv), T, normal, vec2(-1.0, -1.0));
  float facing = dot(normal, SafeNormalize(-position));
  float camo = renderParameters2.y * smoothstep(renderParameters3.w, 1.0, facing) * texture2D(camoTexture, uv).a;
  if (camo > 0.0 && renderParameters3.w <= 1.0) {
    float c = (N(u / 32.0) + N(u / 16.0) + N(u / 8.0)) / 3.0;
    vec3 camoColor = c < 0.5 ? mix(color1, color2, 2.0 * c) : mix(color2, color3, 2.0 * (c - 0.5));
    color.rgb = mix(color.rgb, camoColor, camo);
  }
  if (renderParameters3.z <= 1.0) {
    team = max(team, 0.5 * smoothstep(renderParameters3.z, 1.0, 1.0 - facing));
  } else {
    team = 0.0;
  }
  float destroyedFactor = 1.0 - renderParameters2.z;
  if (renderParameters2.z > 0.0 && N(vec3(uv, 0.0)) >= destroyedFactor) discard;
  color.rgb = mix(color.rgb, teamColor.rgb, team);
  color.r = mix(color.r, sqrt(color.r), renderParameters.x);
  color.b = mix(color.b, sqrt(color.b), renderParameters.y);
  color.g = mix(color.g, color.g * color.g, renderParameters.x * renderParameters.y);
  color.rg = mix(color.rg, sqrt(color.rg), renderParameters3.x);
)GLSL";

// The alpha is the cut-out alpha times the team alpha. Where the noise q exceeds the noise
// threshold, colour darkens by pow(q - threshold, 0.38), and destroyed greys colour toward q. A
// completion above 0 dissolves the model: colour is full where completion reaches the local noise
// r and fades toward transparent white below it. Darkening 0.5 reaches black. Team fog is 1 -
// exp(-0.005 * depth), about 0.63 at depth 200, scaled by 1 - destroyed. The alpha is raised to
// team, so team-coloured parts stay visible.
constexpr char kUnitFragmentEnd[] = R"GLSL(  color.rgb *= lighting.rgb + otherLight.rgb;
  color.a = a * teamColor.a;
  if (renderParameters.z < 1.0 || renderParameters2.z > 0.0) {
    vec3 st = vec3(uv, 0.0);
    float q = pow((3.0 * N(0.2 * st) + 2.0 * N(0.5 * st) + N(2.0 * st)) / 6.0, 1.6);
    if (renderParameters.z < q) color.rgb = mix(color.rgb, vec3(0.0), pow(q - renderParameters.z, 0.38));
    color.rgb = mix(color.rgb, vec3(q), renderParameters2.z);
  }
  if (renderParameters.w > 0.0) {
    float r = N(u / 16.0 + vec3(0.0, renderParameters.w / 8.0, 0.0));
    color = mix(vec4(1.0, 1.0, 1.0, 0.0), color, smoothstep(0.0, r, renderParameters.w));
  }
  if (color.a <= 0.2) discard;
  color.rgb = ApplyFog(color.rgb, fogIntensity, true);
  color.rgb = ApplyExposure(color.rgb);
  color.rgb = mix(color.rgb, vec3(0.0), 2.0 * renderParameters3.y);
  color.rgb = ApplyTimeEffect(color.rgb, renderParameters2.w, 0.5);
  float teamFog = (1.0 - exp(-0.005 * depthRelativeToCamera)) * destroyedFactor * team;
  gl_FragColor = vec4(mix(color.rgb, teamColor.rgb, teamFog), max(color.a, team));
}
)GLSL";

// The depth vertex stage uses the same blend and ShapeUnit as the lit one, so depth passes see the
// same silhouette. Eye-space position, normal and bitangent feed only the offset mapping. At
// perPixelLighting 0 they get fixed values: an upward normal and a y bitangent.
constexpr char kDepthVertex[] = R"GLSL(
void main() {
  vec4 p = BlendKeyFramePosition(vertex1, vertex2, posInterpolation);
  vec3 n = BlendKeyFrameDirection(normal1, normal2, posInterpolation);
  ShapeUnit(p, n);
  gl_Position = gl_ModelViewProjectionMatrix * p;
  camoCoords = (gl_TextureMatrix[0] * p).xyz;
  gl_TexCoord[0] = vec4(texcoord, 0.0, 1.0);
  position = vec3(0.0);
  vNormal = vec3(0.0, 0.0, 1.0);
  vBitangent = vec3(0.0, 1.0, 0.0);
  if (perPixelLighting > 0) {
    vec3 tangent = BlendKeyFrameDirection(tangent1, tangent2, posInterpolation);
    position = (gl_ModelViewMatrix * p).xyz;
    vNormal = gl_NormalMatrix * n;
    vBitangent = gl_NormalMatrix * cross(n, tangent);
  }
}
)GLSL";

// Uses the same offset mapping and destroyed discard as the lit fragment stage, but cuts alpha at
// 0.4 rather than 0.2. The completion dissolve can lower alpha, so the 0.4 cut is tested again
// afterwards. Surviving fragments write black at the cut-out alpha.
constexpr char kDepthFragment[] = R"GLSL(
uniform vec4 renderParameters;
uniform vec4 renderParameters2;
uniform sampler2D alphaTexture;
uniform sampler2D surfaceTexture;
uniform sampler3D noiseTexture;
varying vec3 camoCoords;
varying vec3 position;
varying vec3 vNormal;
varying vec3 vBitangent;
float N(vec3 x) { return texture3D(noiseTexture, x).a; }
void main() {
  vec2 uv = gl_TexCoord[0].xy;
  vec3 u = camoCoords;
  if (perPixelLighting >= 3) {
    mat3 T = TangentFrame(vNormal, vBitangent);
    vec3 o = OffsetAndHeight(surfaceTexture, uv, T, position, 1.0);
    uv += o.xy;
    u += normalize(vNormal) * o.z;
  }
  float a = texture2D(alphaTexture, uv).a;
  if (a <= 0.4) discard;
  if (renderParameters2.z > 0.0 && N(vec3(uv, 0.0)) >= 1.0 - renderParameters2.z) discard;
  vec4 color = vec4(0.0, 0.0, 0.0, a);
  if (renderParameters.w > 0.0) {
    float r = N(u / 16.0 + vec3(0.0, renderParameters.w / 8.0, 0.0));
    color = mix(vec4(1.0, 1.0, 1.0, 0.0), color, smoothstep(0.0, r, renderParameters.w));
  }
  if (color.a <= 0.4) discard;
  gl_FragColor = color;
}
)GLSL";

// The depth program's fragment stage needs only these pieces of the shading model.
constexpr char kDepthPieces[] = R"GLSL(
vec3 SafeNormalize(vec3 v) {
  float len = length(v);
  return len > 0.000001 ? v / len : vec3(0.0);
}
mat3 TangentFrame(vec3 vNormal, vec3 vBitangent) {
  vec3 b = normalize(vBitangent);
  vec3 n = normalize(vNormal);
  vec3 t = cross(b, n);
  return mat3(vec3(t.x, b.x, n.x), vec3(t.y, b.y, n.y), vec3(t.z, b.z, n.z));
}
)GLSL";

// Vertex helpers of the depth program. Positions get w 1. Directions are renormalised after
// blending, and a zero-length blend gives a zero vector.
constexpr char kDepthVertexPieces[] = R"GLSL(
vec3 SafeNormalize(vec3 v) {
  float len = length(v);
  return len > 0.000001 ? v / len : vec3(0.0);
}
vec4 BlendKeyFramePosition(vec3 a, vec3 b, float t) { return vec4(mix(a, b, t), 1.0); }
vec3 BlendKeyFrameDirection(vec3 a, vec3 b, float t) { return SafeNormalize(mix(a, b, t)); }
)GLSL";

// The eye-space varyings that kDepthVertex writes and kDepthFragment reads.
constexpr char kDepthVertexVaryings[] = R"GLSL(
varying vec3 position;
varying vec3 vNormal;
varying vec3 vBitangent;
)GLSL";

}  // namespace

// The program is built only with shaders enabled; the locations are looked up either way.
UnitEffects::UnitEffects(int32_t numLights, int32_t perPixelLighting, int32_t shadowMapSize,
                         int32_t pcfShadowsSetting)
    : RenderEffects("UnitEffects") {
  ProgramArguments arguments{numLights, perPixelLighting, shadowMapSize, pcfShadowsSetting, false};
  if (platform::ShadersEnabled) {
    // The order of the pasted texts matters. The shading pieces come first so the helpers exist
    // before the texts that call them. kKeyFrameLitVertexEnd comes last because it closes the main
    // that kUnitVertex opens. kLitFragmentLighting sits between kUnitFragment and kUnitFragmentEnd
    // because it is the middle of that main.
    BuildProgram(BuildHeader(HeaderKind::Unit, arguments, MaxLights()),
                 ShadingVertexPieces() + kKeyFrameDeclarations + kLitVaryings + kUnitVertexShape + kUnitVertex +
                     kKeyFrameLitVertexEnd,
                 ShadingFragmentPieces() + kLitVaryings + kOffsetWithHeight + kUnitFragment +
                     kLitFragmentLighting + kUnitFragmentEnd);
  }
  auto attribute = [this](const char* name) { return AttribLocation(name); };
  attributes = LookUpKeyFrameAttributes(attribute);
  color1 = UniformLocation("color1");
  color2 = UniformLocation("color2");
  color3 = UniformLocation("color3");
  renderParameters = UniformLocation("renderParameters");
  renderParameters2 = UniformLocation("renderParameters2");
  renderParameters3 = UniformLocation("renderParameters3");
  teamColor = UniformLocation("teamColor");
  mainTexture = UniformLocation("mainTexture");
  teamColorTexture = UniformLocation("teamColorTexture");
  camoTexture = UniformLocation("camoTexture");
  alphaTexture = UniformLocation("alphaTexture");
  surfaceTexture = UniformLocation("surfaceTexture");
  specularTexture = UniformLocation("specularTexture");
  glossTexture = UniformLocation("glossTexture");
  noiseTexture = UniformLocation("noiseTexture");
  shadowMapTexture = UniformLocation("shadowMapTexture");
  // posInterpolation is a uniform, stored with the attribute locations because DrawKeyFrames hands
  // that one struct to DrawKeyFramesWith along with the interpolation value.
  attributes.posInterpolation = UniformLocation("posInterpolation");
  shadowMat = UniformLocation("shadowMat");
}

// Without a program, only the fixed key-frame arrays are switched on.
void UnitEffects::BeginPass() {
  if (!UsesProgram()) {
    SetFixedKeyFrameArrays(true);
    return;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  // This order fixes each texture's unit, main on 0 through shadow map on 7. SetMaterial binds
  // onto the same numbers, so the two lists must change together.
  const GLint samplers[8] = {mainTexture,  teamColorTexture, camoTexture, alphaTexture,
                             surfaceTexture, specularTexture, glossTexture, shadowMapTexture};
  for (int32_t unit = 0; unit < 8; ++unit) {
    BindTextureOnUnit(unit, GL_TEXTURE_2D, 0, true);
    SetSampler(samplers[unit], unit);
    // Only unit 7, the shadow map, compares depths.
    if (unit == 7) SetShadowComparison(true);
  }
  // Unit 8 is past the fixed-function units: bound only, never enabled.
  BindTextureOnUnit(8, GL_TEXTURE_3D, SharedTextures().noiseTexture3D);
  SetSampler(noiseTexture, 8);
}

void UnitEffects::EndPass() {
  // When EndKeyFramePass returns false, no texture unit is touched.
  if (!EndKeyFramePass(UsesProgram(), attributes)) return;
  BindTextureOnUnit(8, GL_TEXTURE_3D, 0);
  BindTextureOnUnit(8, GL_TEXTURE_2D, 0);
  // Shadow comparison is switched off only when unit 7 can be selected, and before its texture is
  // unbound.
  if (SelectTextureUnit(7)) {
    SetShadowComparison(false);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Unit 7 was handled above, so the loop starts at 6.
  for (int32_t unit = 6; unit >= 0; --unit) BindTextureOnUnit(unit, GL_TEXTURE_2D, 0);
}

void UnitEffects::SetMaterial(const Camera* camera, GLuint main, GLuint teamTexture, GLuint camo, GLuint alpha,
                              GLuint surface, GLuint specular, GLuint gloss, const TeamColour* teamColour,
                              float redShift, float blueShift, float redGreenShift, float noiseThreshold,
                              float completion, float timeEffect, float rimThreshold, float camoThreshold,
                              float squashStart, float squashScale, float destroyed, float darkening) {
  // Acts only while this object is current. The fixed path binds just the main texture on the
  // active unit.
  if (CurrentEffects() != this) return;
  if (!UsesProgram()) {
    glBindTexture(GL_TEXTURE_2D, main);
    return;
  }
  // The shadow matrix and the shadow depth texture both come from the same camera.
  SetShadowMatrix(shadowMat, camera);
  const GLuint black = SharedTextures().blackTexture;
  BindTextureOnUnit(7, GL_TEXTURE_2D, ShadowDepthTexture(camera));
  SetShadowComparison(true);
  BindTextureOnUnit(6, GL_TEXTURE_2D, gloss);
  BindTextureOnUnit(5, GL_TEXTURE_2D, specular);
  BindTextureOnUnit(4, GL_TEXTURE_2D, surface);
  BindTextureOnUnit(3, GL_TEXTURE_2D, alpha);
  // A camouflage or team-colour texture of 0 falls back to the shared black texture rather than
  // leaving the unit empty.
  BindTextureOnUnit(2, GL_TEXTURE_2D, camo != 0 ? camo : black);
  BindTextureOnUnit(1, GL_TEXTURE_2D, teamTexture != 0 ? teamTexture : black);
  BindTextureOnUnit(0, GL_TEXTURE_2D, main);
  if (teamColour) {
    // Bytes scale to 0..1: 255 gives 1, 128 about 0.502.
    SetVec4(teamColor, teamColour->rgba[0] / 255.0f, teamColour->rgba[1] / 255.0f, teamColour->rgba[2] / 255.0f,
            teamColour->rgba[3] / 255.0f);
  } else {
    SetVec4(teamColor, 1.0f, 1.0f, 1.0f, 1.0f);
  }
  // The lanes of renderParameters: x red shift, y blue shift, z noise threshold, w completion.
  SetVec4(renderParameters, redShift, blueShift, noiseThreshold, completion);
  // The lanes of renderParameters2: x squash start, y squash scale, z destroyed (vertex push,
  // discard and grey), w time effect.
  SetVec4(renderParameters2, squashStart, squashScale, destroyed, timeEffect);
  // The z lane is the rim threshold. It is forced to 2 without a team texture, and the fragment
  // text clears team whenever it is above 1.
  SetVec4(renderParameters3, redGreenShift, darkening, teamTexture == 0 ? 2.0f : rimThreshold, camoThreshold);
}

// Does nothing unless a program is in use and this object is current. The camouflage noise picks
// color1 at low values, color2 at the middle and color3 at high.
void UnitEffects::SetColors(const float c1[3], const float c2[3], const float c3[3]) {
  if (CurrentEffects() != this || !UsesProgram()) return;
  SetVec3(color1, c1[0], c1[1], c1[2]);
  SetVec3(color2, c2[0], c2[1], c2[2]);
  SetVec3(color3, c3[0], c3[1], c3[2]);
}

void UnitEffects::DrawKeyFrames(GLuint vertices1, GLuint normals1, GLuint tangents1, GLuint vertices2,
                                GLuint normals2, GLuint tangents2, GLuint texcoords, float interpolation,
                                int32_t count) {
  // All seven buffers and the blend factor go through DrawKeyFramesWith, which gets UsesProgram()
  // to pick the path.
  DrawKeyFramesWith(UsesProgram(), attributes,
                    {vertices1, normals1, tangents1, vertices2, normals2, tangents2, texcoords}, interpolation, count);
}

// Only perPixelLighting is set; the other arguments keep their ProgramArguments defaults.
UnitEffectsDepthOnly::UnitEffectsDepthOnly(int32_t perPixelLighting) : RenderEffects("UnitEffectsDepthOnly") {
  ProgramArguments arguments;
  arguments.perPixelLighting = perPixelLighting;
  if (platform::ShadersEnabled) {
    // The fragment text gets only kDepthPieces, not the full shading pieces.
    BuildProgram(BuildHeader(HeaderKind::UnitDepthOnly, arguments, MaxLights()),
                 std::string(kDepthVertexPieces) +
                     kKeyFrameDeclarations + kDepthVertexVaryings + kUnitVertexShape + kDepthVertex,
                 std::string(kDepthPieces) + kOffsetWithHeight + kDepthFragment);
  }
  auto attribute = [this](const char* name) { return AttribLocation(name); };
  attributes = LookUpKeyFrameAttributes(attribute);
  renderParameters = UniformLocation("renderParameters");
  renderParameters2 = UniformLocation("renderParameters2");
  alphaTexture = UniformLocation("alphaTexture");
  surfaceTexture = UniformLocation("surfaceTexture");
  noiseTexture = UniformLocation("noiseTexture");
  attributes.posInterpolation = UniformLocation("posInterpolation");
}

void UnitEffectsDepthOnly::BeginPass() {
  if (!UsesProgram()) {
    SetFixedKeyFrameArrays(true);
    return;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  // Alpha goes on unit 2, surface on 3 and noise on 5. SetMaterial binds alpha and surface onto
  // the same units 2 and 3.
  BindTextureOnUnit(2, GL_TEXTURE_2D, 0, true);
  SetSampler(alphaTexture, 2);
  BindTextureOnUnit(3, GL_TEXTURE_2D, 0, true);
  SetSampler(surfaceTexture, 3);
  BindTextureOnUnit(5, GL_TEXTURE_3D, SharedTextures().noiseTexture3D, true);
  SetSampler(noiseTexture, 5);
}

void UnitEffectsDepthOnly::EndPass() {
  if (!EndKeyFramePass(UsesProgram(), attributes)) return;
  BindTextureOnUnit(5, GL_TEXTURE_3D, 0);
  // The 2D loop covers units 5 down to 0.
  for (int32_t unit = 5; unit >= 0; --unit) BindTextureOnUnit(unit, GL_TEXTURE_2D, 0);
}

void UnitEffectsDepthOnly::SetMaterial(GLuint alpha, GLuint surface, float completion, float squashStart,
                                       float squashScale, float destroyed) {
  if (CurrentEffects() != this) return;
  if (!UsesProgram()) {
    // The fixed path binds texture 0, so depth is drawn untextured.
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  // Noise threshold 1 and zero shifts keep the unused lanes neutral. The depth fragment text reads
  // only completion (w) here, and destroyed in renderParameters2.z.
  SetVec4(renderParameters, 0.0f, 0.0f, 1.0f, completion);
  // Squash and destroyed take the values of the lit call, so the depth silhouette matches; the
  // time lane is 0.
  SetVec4(renderParameters2, squashStart, squashScale, destroyed, 0.0f);
  BindTextureOnUnit(3, GL_TEXTURE_2D, surface);
  BindTextureOnUnit(2, GL_TEXTURE_2D, alpha);
  // Unit 0 is selected again after units 3 and 2 are bound.
  SelectTextureUnit(0);
}

void UnitEffectsDepthOnly::DrawKeyFrames(GLuint vertices1, GLuint normals1, GLuint tangents1, GLuint vertices2,
                                         GLuint normals2, GLuint tangents2, GLuint texcoords, float interpolation,
                                         int32_t count) {
  DrawKeyFramesWith(UsesProgram(), attributes,
                    {vertices1, normals1, tangents1, vertices2, normals2, tangents2, texcoords}, interpolation, count);
}

}  // namespace render
