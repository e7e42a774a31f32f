// The fog's particle field: a block of points drawn anew from the client's one 15-bit
// generator, with two colours, a tint and a density that the world's fog drawing reads.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sys/Rand15.h"

class ParticleField {
 public:
  static constexpr size_t kPoints = 131072;
  struct Point {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::array<uint8_t, 4> colourA{};
    std::array<uint8_t, 4> colourB{};
  };

  ParticleField() : points_(kPoints) {}

  // Keeps a, the width and width / depth (a depth of 0 counts as 1), then scatters.
  void Configure(float a, float width, float depth);
  // Each point := (r x s1 / 32768, r x s0 / 32768, r x s1 / 32768), r a fresh 15-bit value,
  // s0 the width and s1 width / depth.
  void Scatter();
  void SetColours(std::array<uint8_t, 4> colourA, std::array<uint8_t, 4> colourB, float p, float q, float r);
  // Each of r, g, b times the kept a, divided by 15.
  void SetTint(float r, float g, float b);
  // v x v x 2.015.
  void SetDensity(float v) { density_ = v * v * 2.015f; }

  // Moves every point by the drift (the tint's three values, per unit of clock time) times
  // the time since the last call, wrapped into the box [0, s1) x [0, s0) x [0, s1). The first
  // call, a time that is not finite and a drift that is not finite only keep the time.
  void Advance(double t);
  // Where streak `i` starts: its point less one unit of time's drift, held inside the box.
  std::array<float, 3> TailOf(size_t i) const;

  const std::vector<Point>& Points() const { return points_; }
  std::vector<Point>& Points() { return points_; }
  float A() const { return a_; }
  float Scale0() const { return scale0_; }
  float Scale1() const { return scale1_; }
  const std::array<float, 3>& Tint() const { return tint_; }
  const std::array<float, 3>& ColourValues() const { return values_; }
  float Density() const { return density_; }
  uint32_t Scatters() const { return scatters_; }
  sys::Rand15& Random() { return random_; }

 private:
  std::vector<Point> points_;
  sys::Rand15 random_;
  float a_ = 0.0f;
  float scale0_ = 0.0f;
  float scale1_ = 0.0f;
  std::array<float, 3> tint_{};
  std::array<float, 3> values_{};
  float density_ = 0.0f;
  uint32_t scatters_ = 0;
  double lastTime_ = 0.0;
  bool timeKnown_ = false;
};
