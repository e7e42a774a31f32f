// The fog's particle field.
#include "session/ParticleField.h"

void ParticleField::Configure(float a, float width, float depth) {
  a_ = a;
  scale0_ = width;
  scale1_ = depth != 0.0f ? width / depth : width;
  Scatter();
}

void ParticleField::Scatter() {
  for (Point& point : points_) {
    point.x = static_cast<float>(random_.Next()) * scale1_ / 32768.0f;
    point.y = static_cast<float>(random_.Next()) * scale0_ / 32768.0f;
    point.z = static_cast<float>(random_.Next()) * scale1_ / 32768.0f;
  }
  ++scatters_;
}

void ParticleField::SetColours(std::array<uint8_t, 4> colourA, std::array<uint8_t, 4> colourB, float p, float q,
                               float r) {
  values_ = {p, q, r};
  for (Point& point : points_) {
    point.colourA = colourA;
    point.colourB = colourB;
  }
}

void ParticleField::SetTint(float r, float g, float b) { tint_ = {r * a_ / 15.0f, g * a_ / 15.0f, b * a_ / 15.0f}; }
