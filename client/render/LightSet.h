// The lights of the current frame: record 0 is the sun (a direction) with the ambient colour
// beside it, the others are point lights; uploaded into the fixed-function light state that
// the lit programs and the fixed-function path read.
#pragma once
#include <cstdint>
#include <vector>

namespace render {

// A plain record that callers fill.
struct Light {
  float diffuse[4];   // RGBA
  float position[4];  // x, y, z, w (w 0 for the sun: a direction)
  float radius;       // quadratic attenuation 1 / radius^2
  float secondRadius; // constant attenuation 1 / secondRadius^2 (the programs multiply it by the distance)
};
static_assert(sizeof(Light) == 40, "Light is a 40-byte record");

// 1 / (radius^2 + secondRadius), the square taken in single precision.
float LightPriority(const Light& light);

class LightSet {
 public:
  // The number of records is min(lightCount, GL_MAX_LIGHTS) and at least 2 (reads
  // GL_MAX_LIGHTS of the current context).
  explicit LightSet(int32_t lightCount);
  // The same with the adapter's limit given (no GL needed).
  LightSet(int32_t lightCount, int32_t maxLights);

  // Drops the dynamic lights.
  void Clear();
  // Record 0's colour and direction from the light; the ambient colour.
  void SetSun(const Light& light, float ambientR, float ambientG, float ambientB);
  // Copies the light in, or, with the set full, over the weakest light when it is not
  // weaker itself; a light of no size (radius^2 + second radius 0 or not a number) is then
  // dropped.
  void AddLight(const Light& light);
  // Uploads the set into GL_LIGHT0.. under the current modelview matrix.
  void Apply() const;

  float lowestPriority = 99999.0f;
  int32_t lowestPriorityIndex = 1;
  int32_t maximum = 0;
  int32_t count = 1;
  std::vector<Light> lights;
  float ambient[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace render
