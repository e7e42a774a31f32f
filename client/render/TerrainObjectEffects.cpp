// The terrain-object programs.
#include "render/TerrainObjectEffects.h"

#include "platform/GLExtensions.h"
#include "render/Camera.h"
#include "render/ShadingModel.h"
#include "render/UnitEffects.h"

namespace render {
namespace {

// main has no closing brace here: the constructor appends kKeyFrameLitVertexEnd right after this
// text. The key-frame attributes and the varyings shadowTexCoord and fogIntensity come from the
// texts put before it. shadowMat takes the eye-space position into shadow-map space.
constexpr char kVertex[] = R"GLSL(
uniform mat4 shadowMat;
void main() {
  vec4 p = BlendKeyFramePosition(vertex1, vertex2, posInterpolation);
  vec3 n = BlendKeyFrameDirection(normal1, normal2, posInterpolation);
  gl_Position = gl_ModelViewProjectionMatrix * p;
  shadowTexCoord = shadowMat * gl_ModelViewMatrix * p;
  fogIntensity = FogIntensityOf(gl_Position);
)GLSL";

// perPixelLighting works in levels. 1 builds the tangent frame, 2 also maps the normal, and 3 also
// offsets the texture coordinate. With 0, T stays the identity. Alpha at or below 0.4 is
// discarded. Above it, 3 * sqrt(a - 0.4) gives 0.95 at 0.5 and reaches 1 from about 0.511 up. The
// signs (-1, -1) flip the x and y of the mapped normal.
constexpr char kFragment[] = R"GLSL(
uniform vec4 renderParameters2;
uniform vec4 renderParameters3;
uniform sampler2D mainTexture;
uniform sampler2D alphaTexture;
uniform sampler2D surfaceTexture;
uniform sampler2D specularTexture;
uniform sampler2D glossTexture;
uniform sampler2DShadow shadowMapTexture;
void main() {
  vec2 uv = gl_TexCoord[0].xy;
  vec3 normal = normalize(vNormal);
  mat3 T = mat3(1.0);
  if (perPixelLighting >= 1) T = TangentFrame(vNormal, vBitangent);
  if (perPixelLighting >= 3) uv = OffsetTexCoord(surfaceTexture, uv, T, position, 1.0);
  float a = texture2D(alphaTexture, uv).a;
  if (a <= 0.4) discard;
  a = min(1.0, 3.0 * sqrt(a - 0.4));
  vec4 color = vec4(texture2D(mainTexture, uv).rgb, 1.0);
  if (perPixelLighting >= 2) normal = MappedNormal(texture2D(surfaceTexture, uv), T, normal, vec2(-1.0, -1.0));
)GLSL";

// lighting and otherLight are declared in neither kFragment nor this text, so a text put between
// them provides them. Darkening works like this: renderParameters3.y = 0.25 halves the colour, and
// 0.5 or more makes it black. This is done after exposure and before the time tint.
constexpr char kFragmentEnd[] = R"GLSL(  color.rgb *= lighting.rgb + otherLight.rgb;
  color.a = a;
  color.rgb = ApplyFog(color.rgb, fogIntensity, true);
  color.rgb = ApplyExposure(color.rgb);
  color.rgb = mix(color.rgb, vec3(0.0), clamp(2.0 * renderParameters3.y, 0.0, 1.0));
  color.rgb = ApplyTimeEffect(color.rgb, renderParameters2.w, 0.5);
  gl_FragColor = color;
}
)GLSL";

// This is the depth pass, with only a version line in front. A posInterpolation of 0 gives
// vertex1.
constexpr char kDepthVertex[] = R"GLSL(
attribute vec3 vertex1;
attribute vec3 vertex2;
attribute vec2 texcoord;
uniform float posInterpolation;
void main() {
  gl_Position = gl_ModelViewProjectionMatrix * vec4(mix(vertex1, vertex2, posInterpolation), 1.0);
  gl_TexCoord[0] = vec4(texcoord, 0.0, 1.0);
}
)GLSL";

// It discards at the same 0.4 alpha threshold as the lit fragment stage, so the cut-out shapes
// agree between the two passes.
constexpr char kDepthFragment[] = R"GLSL(
uniform sampler2D alphaTexture;
void main() {
  float a = texture2D(alphaTexture, gl_TexCoord[0].xy).a;
  if (a <= 0.4) discard;
  gl_FragColor = vec4(0.0, 0.0, 0.0, a);
}
)GLSL";

}  // namespace

TerrainObjectEffects::TerrainObjectEffects(int32_t numLights, int32_t perPixelLighting, int32_t shadowMapSize,
                                           int32_t pcfShadowsSetting)
    : RenderEffects("TerrainObjectEffects") {
  // Soft particles are always false for terrain objects.
  ProgramArguments arguments{numLights, perPixelLighting, shadowMapSize, pcfShadowsSetting, false};
  if (platform::ShadersEnabled) {
    // BuildHeader clamps numLights to MaxLights(). The order of the texts is fixed: pieces,
    // declarations, varyings, the class's main, then the text that finishes main.
    BuildProgram(BuildHeader(HeaderKind::TerrainObject, arguments, MaxLights()),
                 ShadingVertexPieces() + kKeyFrameDeclarations + kLitVaryings + kVertex + kKeyFrameLitVertexEnd,
                 ShadingFragmentPieces() + kLitVaryings + kFragment + kLitFragmentLighting + kFragmentEnd);
  }
  // This wraps the protected AttribLocation so the shared key-frame lookup can query this object's
  // program.
  auto attribute = [this](const char* name) { return AttribLocation(name); };
  attributes = LookUpKeyFrameAttributes(attribute);
  mainTexture = UniformLocation("mainTexture");
  renderParameters2 = UniformLocation("renderParameters2");
  renderParameters3 = UniformLocation("renderParameters3");
  alphaTexture = UniformLocation("alphaTexture");
  surfaceTexture = UniformLocation("surfaceTexture");
  specularTexture = UniformLocation("specularTexture");
  glossTexture = UniformLocation("glossTexture");
  shadowMapTexture = UniformLocation("shadowMapTexture");
  // posInterpolation is a uniform, stored in the attribute set. It is assigned after
  // LookUpKeyFrameAttributes, so this location is the value the set holds.
  attributes.posInterpolation = UniformLocation("posInterpolation");
  shadowMat = UniformLocation("shadowMat");
}

void TerrainObjectEffects::BeginPass() {
  if (!UsesProgram()) {
    // The fixed-function path only sets up client arrays and binds no samplers.
    SetFixedKeyFrameArrays(true);
    return;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  // The unit numbers are fixed: 0 main, 3 alpha, 4 surface, 5 specular, 6 gloss, 7 shadow. Each
  // unit holds texture 0 until SetMaterial.
  const std::pair<int32_t, GLint> units[6] = {{0, mainTexture},     {3, alphaTexture}, {4, surfaceTexture},
                                              {5, specularTexture}, {6, glossTexture}, {7, shadowMapTexture}};
  for (const auto& [unit, sampler] : units) {
    BindTextureOnUnit(unit, GL_TEXTURE_2D, 0, true);
    SetSampler(sampler, unit);
    // The shadow unit needs comparison on for the sampler2DShadow lookups.
    if (unit == 7) SetShadowComparison(true);
  }
}

void TerrainObjectEffects::EndPass() {
  // The texture units are reset only when EndKeyFramePass returns true.
  if (!EndKeyFramePass(UsesProgram(), attributes)) return;
  // This is skipped when unit 7 cannot be selected. Comparison is switched off before the depth
  // texture is unbound.
  if (SelectTextureUnit(7)) {
    SetShadowComparison(false);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // The units are cleared in descending order, ending on unit 0.
  for (int32_t unit : {6, 5, 4, 3, 0}) BindTextureOnUnit(unit, GL_TEXTURE_2D, 0);
}

void TerrainObjectEffects::SetMaterial(const Camera* camera, GLuint main, GLuint alpha, GLuint surface,
                                       GLuint specular, GLuint gloss, float time, float darkening) {
  if (CurrentEffects() != this) return;
  if (!UsesProgram()) {
    // The fixed-function path uses only the main texture, on the active unit.
    glBindTexture(GL_TEXTURE_2D, main);
    return;
  }
  SetVec4(renderParameters2, 0.0f, 0.0f, 0.0f, time);
  SetVec4(renderParameters3, 0.0f, darkening, 0.0f, 0.0f);
  // The shadow matrix and depth texture both come from the camera.
  SetShadowMatrix(shadowMat, camera);
  BindTextureOnUnit(7, GL_TEXTURE_2D, ShadowDepthTexture(camera));
  // Compare mode is a parameter of the texture object, so it is set again on the depth texture
  // that was just bound.
  SetShadowComparison(true);
  // The units are bound in descending order, so unit 0 and the main texture end up active.
  BindTextureOnUnit(6, GL_TEXTURE_2D, gloss);
  BindTextureOnUnit(5, GL_TEXTURE_2D, specular);
  BindTextureOnUnit(4, GL_TEXTURE_2D, surface);
  BindTextureOnUnit(3, GL_TEXTURE_2D, alpha);
  BindTextureOnUnit(0, GL_TEXTURE_2D, main);
}

void TerrainObjectEffects::DrawKeyFrames(GLuint vertices1, GLuint normals1, GLuint tangents1, GLuint vertices2,
                                         GLuint normals2, GLuint tangents2, GLuint texcoords, float interpolation,
                                         int32_t count) {
  // All seven buffers are passed, in the order DrawKeyFramesWith expects them.
  DrawKeyFramesWith(UsesProgram(), attributes,
                    {vertices1, normals1, tangents1, vertices2, normals2, tangents2, texcoords}, interpolation, count);
}

TerrainObjectEffectsDepthOnly::TerrainObjectEffectsDepthOnly() : RenderEffects("TerrainObjectEffectsDepthOnly") {
  if (platform::ShadersEnabled) {
    // Default arguments are used: this header kind writes only the version line.
    BuildProgram(BuildHeader(HeaderKind::TerrainObjectDepthOnly, ProgramArguments{}, MaxLights()), kDepthVertex,
                 kDepthFragment);
  }
  // Only the three attributes the depth program declares are looked up.
  attributes.vertex1 = AttribLocation("vertex1");
  attributes.vertex2 = AttribLocation("vertex2");
  attributes.texcoord = AttribLocation("texcoord");
  alphaTexture = UniformLocation("alphaTexture");
  attributes.posInterpolation = UniformLocation("posInterpolation");
}

void TerrainObjectEffectsDepthOnly::BeginPass() {
  // The vertex array is enabled on both paths. The fixed path also enables texture coordinates.
  glEnableClientState(GL_VERTEX_ARRAY);
  if (!UsesProgram()) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    return;
  }
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  // Unlike the lit pass, alpha goes on unit 2 here. Unit 0 is then made active again.
  BindTextureOnUnit(2, GL_TEXTURE_2D, 0, true);
  SetSampler(alphaTexture, 2);
  SelectTextureUnit(0);
}

void TerrainObjectEffectsDepthOnly::EndPass() {
  if (!UsesProgram()) {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    return;
  }
  // The order is: the buffer unbound, the key-frame arrays off, the vertex array off, then units 2
  // and 0 cleared.
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  DisableKeyFrameArrays(attributes);
  glDisableClientState(GL_VERTEX_ARRAY);
  BindTextureOnUnit(2, GL_TEXTURE_2D, 0);
  BindTextureOnUnit(0, GL_TEXTURE_2D, 0);
}

void TerrainObjectEffectsDepthOnly::SetMaterial(GLuint alpha) {
  if (CurrentEffects() != this) return;
  if (!UsesProgram()) {
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  // Unit 0 is made active again after the alpha texture is bound.
  BindTextureOnUnit(2, GL_TEXTURE_2D, alpha);
  SelectTextureUnit(0);
}

void TerrainObjectEffectsDepthOnly::DrawKeyFrames(GLuint vertices1, GLuint normals1, GLuint vertices2,
                                                  GLuint texcoords, float interpolation, int32_t count) {
  // Only four buffers are set. The rest keep the defaults of KeyFrameBuffers.
  KeyFrameBuffers buffers;
  buffers.vertices1 = vertices1;
  buffers.normals1 = normals1;
  buffers.vertices2 = vertices2;
  buffers.texcoords = texcoords;
  DrawKeyFramesWith(UsesProgram(), attributes, buffers, interpolation, count);
}

}  // namespace render
