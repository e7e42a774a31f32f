// The fog's particle field.
#include "session/ParticleField.h"

#include <algorithm>
#include <cmath>

namespace {

// x wrapped into [0, size); a box side that is not positive keeps 0.
float Wrap(double x, float size) {
  if (!(size > 0.0f) || !std::isfinite(size)) return 0.0f;
  double w = std::fmod(x, static_cast<double>(size));
  if (w < 0.0) w += size;
  // fmod of a value just below 0 can round up to the side itself.
  const float f = static_cast<float>(w);
  return f >= size ? 0.0f : f;
}

bool Finite3(const std::array<float, 3>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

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

void ParticleField::Advance(double t) {
  if (!std::isfinite(t)) return;
  const double dt = timeKnown_ ? t - lastTime_ : 0.0;
  lastTime_ = t;
  timeKnown_ = true;
  if (dt == 0.0 || !Finite3(tint_)) return;
  const double dx = tint_[0] * dt, dy = tint_[1] * dt, dz = tint_[2] * dt;
  if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz)) return;
  for (Point& point : points_) {
    point.x = Wrap(point.x + dx, scale1_);
    point.y = Wrap(point.y + dy, scale0_);
    point.z = Wrap(point.z + dz, scale1_);
  }
}

std::array<float, 3> ParticleField::TailOf(size_t i) const {
  if (i >= points_.size()) return {};
  const Point& p = points_[i];
  if (!Finite3(tint_)) return {p.x, p.y, p.z};
  // A streak that would reach across a face is cut there: it always stays in the box.
  const auto inside = [](float v, float size) { return std::clamp(v, 0.0f, std::max(size, 0.0f)); };
  return {inside(p.x - tint_[0], scale1_), inside(p.y - tint_[1], scale0_), inside(p.z - tint_[2], scale1_)};
}
