// The light set.
#include "render/LightSet.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace render {
namespace {

// 1 / r^2 for GL's attenuation terms, in double precision; a radius of 0 (or one whose
// square overflows to inf) gives the largest float instead of inf.
float InverseSquare(float radius) {
  // Widening to double keeps r * r finite for every float radius, so only a radius of 0 gives inf
  // here. A NaN radius also falls to FLT_MAX through the isfinite test.
  const double r = radius;
  const double value = 1.0 / (r * r);
  if (!std::isfinite(value) || value > FLT_MAX) return FLT_MAX;
  return static_cast<float>(value);
}

}  // namespace

float LightPriority(const Light& light) {
  // The square is taken in float. For example, radius 2 and second radius 1 give 1 / (4 + 1) =
  // 0.2, and a larger light gives a smaller priority.
  const float square = light.radius * light.radius;
  return 1.0f / (square + light.secondRadius);
}

// The lambda runs before the delegated constructor. A query that leaves 0 or a negative value
// gives a limit of 8.
LightSet::LightSet(int32_t lightCount) : LightSet(lightCount, [] {
  GLint value = 0;
  glGetIntegerv(GL_MAX_LIGHTS, &value);
  return value > 0 ? value : 8;
}()) {}

LightSet::LightSet(int32_t lightCount, int32_t maxLights) {
  // For example, lightCount 16 with a limit of 8 gives 8 records, and lightCount 1 gives 2. The
  // floor of 2 keeps one slot beside the sun in record 0.
  maximum = std::max(std::min(lightCount, maxLights), 2);
  lights.assign(static_cast<size_t>(maximum), Light{});
  Light& sun = lights[0];
  // Light{} leaves the sun's position w at 0, so it is a direction. Its quadratic term 1 / 99999^2
  // is close to 0 and its constant term is 1.
  sun.radius = 99999.0f;
  sun.secondRadius = 1.0f;
}

void LightSet::Clear() {
  // Record 0, the sun, is kept. While count is below maximum, AddLight never reads lowestPriority.
  count = 1;
  lowestPriorityIndex = 1;
  lowestPriority = 99999.0f;
}

void LightSet::SetSun(const Light& light, float ambientR, float ambientG, float ambientB) {
  Light& sun = lights[0];
  for (int i = 0; i < 3; ++i) {
    sun.diffuse[i] = light.diffuse[i];
    sun.position[i] = light.position[i];
  }
  // The sun's own attenuation is reset whatever the given light carries. Only the first three
  // components were copied, so the w and alpha of record 0 are left as they were.
  sun.radius = 99999.0f;
  sun.secondRadius = 1.0f;
  ambient[0] = ambientR;
  ambient[1] = ambientG;
  ambient[2] = ambientB;
}

void LightSet::AddLight(const Light& light) {
  int32_t target = 0;
  if (count < maximum) {
    target = count;
    ++count;
  } else {
    const float size = light.radius * light.radius + light.secondRadius;
    // A zero size would give an infinite priority.
    if (size == 0.0f || std::isnan(size)) return;
    const float priority = LightPriority(light);
    // A light whose priority equals the lowest one still replaces it.
    if (lowestPriority > priority) return;
    target = lowestPriorityIndex;
  }
  std::memcpy(&lights[static_cast<size_t>(target)], &light, sizeof(Light));
  // The weakest light is searched again after every add, over records 1 to count - 1. Record 0 is
  // never in the search, so the sun is never replaced.
  lowestPriority = LightPriority(lights[1]);
  lowestPriorityIndex = 1;
  for (int32_t i = 2; i < count; ++i) {
    const float priority = LightPriority(lights[static_cast<size_t>(i)]);
    if (priority < lowestPriority) {
      lowestPriority = priority;
      lowestPriorityIndex = i;
    }
  }
}

void LightSet::Apply() const {
  const GLfloat ambientColor[4] = {ambient[0], ambient[1], ambient[2], 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambientColor);
  for (int32_t i = 0; i < count; ++i) {
    const Light& light = lights[static_cast<size_t>(i)];
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(i);
    glEnable(id);
    glLightfv(id, GL_POSITION, light.position);
    glLightfv(id, GL_DIFFUSE, light.diffuse);
    glLightf(id, GL_QUADRATIC_ATTENUATION, InverseSquare(light.radius));
    glLightf(id, GL_CONSTANT_ATTENUATION, InverseSquare(light.secondRadius));
  }
  const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Records above count are switched off and zeroed, so lights from an earlier, fuller set do not
  // stay lit.
  for (int32_t i = count; i < maximum; ++i) {
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(i);
    glDisable(id);
    glLightfv(id, GL_POSITION, zero);
    glLightfv(id, GL_DIFFUSE, zero);
  }
}

}  // namespace render
