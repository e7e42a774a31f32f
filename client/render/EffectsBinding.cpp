// Shared GL helpers of the effects classes.
#include "render/EffectsBinding.h"

#include <array>

#include "platform/GLExtensions.h"
#include "render/Camera.h"
#include "render/RenderEffects.h"

namespace render {
namespace {

// Asks GL how many texture units shaders can reach in all; an answer of 0 or below (the value
// stays 0 if the query sets nothing) falls back to MaxTextureUnits.
int32_t CombinedUnits() {
  GLint value = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB, &value);
  if (value <= 0) return MaxTextureUnits();
  return value;
}

// A location below 0 means the program has no such attribute, so nothing is bound or enabled. The
// array buffer is left bound; DrawKeyFramesWith unbinds it after the last attribute.
void PointAttribute(GLint location, GLuint buffer, GLint size) {
  if (location < 0) return;
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
  gl::glEnableVertexAttribArrayARB(static_cast<GLuint>(location));
  gl::glVertexAttribPointerARB(static_cast<GLuint>(location), size, GL_FLOAT, GL_FALSE, 0, nullptr);
}

}  // namespace

// Without the glActiveTextureARB entry point only unit 0 exists, and it is reported selected
// without any call. Negative units and units at or past the combined count return false, leaving
// the active unit unchanged.
bool SelectTextureUnit(int32_t unit) {
  if (unit < 0) return false;
  if (!gl::glActiveTextureARB) return unit == 0;
  if (unit >= CombinedUnits()) return false;
  gl::glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
  return true;
}

void BindTextureOnUnit(int32_t unit, GLenum target, GLuint texture, bool enable2D) {
  if (!SelectTextureUnit(unit)) return;
  // The GL_TEXTURE_2D enable is fixed-function state, so it is set only below MaxTextureUnits;
  // higher units are only bound for shaders.
  if (enable2D && unit < MaxTextureUnits()) glEnable(GL_TEXTURE_2D);
  glBindTexture(target, texture);
}

// Acts on the 2D texture bound on the active unit, so bind it first. With comparison on, each
// lookup returns the result of the r coordinate <= stored depth test instead of the depth value.
void SetShadowComparison(bool compare) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE_ARB, compare ? GL_COMPARE_R_TO_TEXTURE_ARB : GL_NONE);
  if (compare) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC_ARB, GL_LEQUAL);
}

// These setters skip a location below 0, the value GL gives for a uniform the program lacks.
void SetSampler(GLint location, int32_t unit) {
  if (location >= 0) gl::glUniform1iARB(location, unit);
}

void SetFloat(GLint location, float value) {
  if (location >= 0) gl::glUniform1fARB(location, value);
}

void SetVec2(GLint location, float x, float y) {
  if (location >= 0) gl::glUniform2fARB(location, x, y);
}

void SetVec3(GLint location, float x, float y, float z) {
  if (location >= 0) gl::glUniform3fARB(location, x, y, z);
}

void SetVec4(GLint location, float x, float y, float z, float w) {
  if (location >= 0) gl::glUniform4fARB(location, x, y, z, w);
}

// With no camera a zero matrix is still sent. The camera's matrix is held in doubles and narrowed
// to float for the uniform.
void SetShadowMatrix(GLint location, const Camera* camera) {
  if (location < 0) return;
  std::array<float, 16> m{};
  if (camera) {
    for (size_t i = 0; i < 16; ++i) m[i] = static_cast<float>(camera->shadowTextureMatrix[i]);
  }
  gl::glUniformMatrix4fvARB(location, 1, GL_FALSE, m.data());
}

// Returns 0, no texture, when the camera or its shadow camera is absent.
GLuint ShadowDepthTexture(const Camera* camera) {
  if (!camera || !camera->shadowCamera) return 0;
  return camera->shadowCamera->depthTexture;
}

void DrawKeyFramesWith(bool usesProgram, const KeyFrameLocations& at, const KeyFrameBuffers& b, float interpolation,
                       int32_t count) {
  // Fewer than 3 vertices cannot form one triangle, so nothing is drawn.
  if (count < 3) return;
  if (usesProgram) {
    // Every attribute the program reads needs a real buffer: buffer 0 would make the driver
    // read client memory at address 0.
    const std::array<std::pair<GLint, GLuint>, 7> used{{{at.vertex1, b.vertices1},
                                                          {at.normal1, b.normals1},
                                                          {at.tangent1, b.tangents1},
                                                          {at.vertex2, b.vertices2},
                                                          {at.normal2, b.normals2},
                                                          {at.tangent2, b.tangents2},
                                                          {at.texcoord, b.texcoords}}};
    // Checked before any attribute is pointed, so a missing buffer leaves all GL attribute state
    // untouched.
    for (const auto& [location, buffer] : used)
      if (location >= 0 && buffer == 0) return;
    PointAttribute(at.vertex1, b.vertices1, 3);
    PointAttribute(at.normal1, b.normals1, 3);
    PointAttribute(at.tangent1, b.tangents1, 3);
    PointAttribute(at.vertex2, b.vertices2, 3);
    PointAttribute(at.normal2, b.normals2, 3);
    PointAttribute(at.tangent2, b.tangents2, 3);
    PointAttribute(at.texcoord, b.texcoords, 2);
    // The attribute pointers keep the buffers they were set with, so unbinding here only keeps
    // later client-array calls from being read as buffer offsets.
    gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    SetFloat(at.posInterpolation, interpolation);
    glDrawArrays(GL_TRIANGLES, 0, count);
    return;
  }
  // The fixed-function path draws the first frame only, without tangents or interpolation, and its
  // client arrays must already be on (SetFixedKeyFrameArrays).
  if (b.vertices1 == 0 || b.normals1 == 0 || b.texcoords == 0) return;
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, b.vertices1);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, b.normals1);
  glNormalPointer(GL_FLOAT, 0, nullptr);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, b.texcoords);
  glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
  glDrawArrays(GL_TRIANGLES, 0, count);
}

void SetFixedKeyFrameArrays(bool enable) {
  for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY}) {
    if (enable) {
      glEnableClientState(array);
    } else {
      glDisableClientState(array);
    }
  }
}

void DisableKeyFrameArrays(const KeyFrameLocations& at) {
  for (GLint location : {at.vertex1, at.normal1, at.tangent1, at.vertex2, at.normal2, at.tangent2, at.texcoord})
    if (location >= 0) gl::glDisableVertexAttribArrayARB(static_cast<GLuint>(location));
}

// Unbinds the array buffer, turns off the arrays the chosen path used and returns whether the
// program path was taken.
bool EndKeyFramePass(bool usesProgram, const KeyFrameLocations& at) {
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  if (!usesProgram) {
    SetFixedKeyFrameArrays(false);
    return false;
  }
  DisableKeyFrameArrays(at);
  glDisableClientState(GL_VERTEX_ARRAY);
  return true;
}

}  // namespace render
