// Helpers of the effects-class tests: plain textures and buffers, identity transforms, one
// head-on white sun, and the eleven objects made from a configuration.
#pragma once
#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

#include "GLTestSupport.h"
#include "config/Configuration.h"
#include "platform/GLExtensions.h"
#include "render/EffectsObjects.h"
#include "render/Camera.h"
#include "render/SharedEffectTextures.h"

namespace effects_test {

// A texture of RGBA bytes, nearest filtering, clamped.
inline GLuint MakeTexture(int width, int height, const std::vector<uint8_t>& rgba) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

// A 1 x 1 texture of one colour.
inline GLuint SolidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return MakeTexture(1, 1, {r, g, b, a}); }

inline GLuint MakeBuffer(const std::vector<float>& values) {
  GLuint name = 0;
  gl::glGenBuffersARB(1, &name);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
  gl::glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(values.size() * sizeof(float)),
                      values.data(), GL_STATIC_DRAW_ARB);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  return name;
}

// Identity transforms (clip = object coordinates), no fog, a white sun along `sun`, no
// ambient light, the window cleared to `clear`.
inline void PlainScene(float sunX, float sunY, float sunZ, const float clear[4]) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glFogf(GL_FOG_DENSITY, 0.0f);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float sun[4] = {sunX, sunY, sunZ, 0.0f};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// 1 - exp(-2.2 c) as a byte.
inline double Exposed(double c) { return 255.0 * (1.0 - std::exp(-2.2 * c)); }

// The RGBA bytes of one pixel.
inline std::array<int, 4> Pixel(int x, int y) {
  const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, y, 1, 1);
  return {p[0], p[1], p[2], p[3]};
}

// A configuration with the effects keys set.
inline Configuration EffectsConfiguration(int32_t lights, int32_t precise, int32_t shadowMapSize, int32_t pcf,
                                          bool depthBlending) {
  Configuration c;
  c.NumLightSources = lights;
  c.PreciseLighting = precise;
  c.ShadowMapSize = shadowMapSize;
  c.PCFShadows = pcf;
  c.DepthBlending = depthBlending;
  return c;
}

// Noise bytes all of one value.
inline render::NoiseSource ConstantNoise(uint8_t value) {
  return [value](void* buffer, size_t size) {
    std::memset(buffer, value, size);
    return true;
  };
}

// One triangle strip of two triangles covering the square (x0, y0)-(x1, y1) at z 0 with
// normal (0, 0, 1) and texture coordinates 0..1: six vertices.
struct Mesh {
  GLuint vertices = 0, normals = 0, tangents = 0, texcoords = 0;
  int32_t count = 0;
  void Release() {
    for (GLuint* b : {&vertices, &normals, &tangents, &texcoords})
      if (*b != 0) gl::glDeleteBuffersARB(1, b);
  }
};

inline Mesh SquareMesh(float x0, float y0, float x1, float y1, float z = 0.0f) {
  Mesh m;
  m.vertices = MakeBuffer({x0, y0, z, x1, y0, z, x1, y1, z, x0, y0, z, x1, y1, z, x0, y1, z});
  m.normals = MakeBuffer({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
  m.tangents = MakeBuffer({1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0});
  m.texcoords = MakeBuffer({0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1});
  m.count = 6;
  return m;
}

}  // namespace effects_test
