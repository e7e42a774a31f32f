// Small GL helpers the effects classes share: texture units, sampler and matrix uniforms,
// the shadow comparison, and the key-frame draw. Every attribute call skips a location of
// -1 (names the linker dropped), and fixed-function texture enables are made only on the
// units the fixed-function pipe has, so that no pass leaves a GL error.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

class Camera;

namespace render {

// Makes the unit active (units the adapter lacks are skipped: false).
bool SelectTextureUnit(int32_t unit);
// On `unit`: binds `texture` to `target`, and enables GL_TEXTURE_2D when `enable2D` and the
// unit is a fixed-function one. The unit stays active.
void BindTextureOnUnit(int32_t unit, GLenum target, GLuint texture, bool enable2D = false);
// The comparison state of the texture bound to the active unit's 2D target.
void SetShadowComparison(bool compare);
void SetSampler(GLint location, int32_t unit);
void SetFloat(GLint location, float value);
void SetVec2(GLint location, float x, float y);
void SetVec3(GLint location, float x, float y, float z);
void SetVec4(GLint location, float x, float y, float z, float w);
// The camera's shadow texture matrix (doubles, stored order) as floats; a zero matrix
// when there is no camera.
void SetShadowMatrix(GLint location, const Camera* camera);
// The depth texture of the camera's shadow camera; 0 when it has none.
GLuint ShadowDepthTexture(const Camera* camera);

// The attribute locations a key-framed program reads, and its posInterpolation uniform.
struct KeyFrameLocations {
  GLint vertex1 = -1, normal1 = -1, tangent1 = -1, vertex2 = -1, normal2 = -1, tangent2 = -1, texcoord = -1;
  GLint posInterpolation = -1;
};
// The buffers of one mesh: vertex buffer object names, `count` vertices (triangles).
struct KeyFrameBuffers {
  GLuint vertices1 = 0, normals1 = 0, tangents1 = 0, vertices2 = 0, normals2 = 0, tangents2 = 0, texcoords = 0;
};
// Draws GL_TRIANGLES from the buffers: with the program, every found attribute from its
// buffer; without, frame 1 through the fixed-function pointers. A count below 3, or a
// buffer name of 0 that the path would read, draws nothing.
void DrawKeyFramesWith(bool usesProgram, const KeyFrameLocations& at, const KeyFrameBuffers& buffers,
                       float interpolation, int32_t count);
// The fixed-function arrays a key-framed pass draws from without a program: vertex, normal
// and texture coordinate, enabled or disabled in that order.
void SetFixedKeyFrameArrays(bool enable);
// Disables the found attribute arrays.
void DisableKeyFrameArrays(const KeyFrameLocations& at);
// The start of a key-framed pass's end: unbinds the array buffer; without a program disables
// the fixed-function arrays (false: nothing more to undo); with one, the found attribute
// arrays and the vertex array (true: the program's texture units remain).
bool EndKeyFramePass(bool usesProgram, const KeyFrameLocations& at);
// Looks the seven attributes up, in order, through the object's lookups.
template <typename Lookup>
KeyFrameLocations LookUpKeyFrameAttributes(Lookup&& lookup) {
  KeyFrameLocations at;
  at.vertex1 = lookup("vertex1");
  at.normal1 = lookup("normal1");
  at.tangent1 = lookup("tangent1");
  at.vertex2 = lookup("vertex2");
  at.normal2 = lookup("normal2");
  at.tangent2 = lookup("tangent2");
  at.texcoord = lookup("texcoord");
  return at;
}

// The team colour argument: four RGBA bytes or none.
struct TeamColour {
  uint8_t rgba[4] = {255, 255, 255, 255};
};

}  // namespace render
