#include "world/ModelQueues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace world {

BillboardFrame BillboardStripFrame(uint32_t facing, uint8_t mask) {
  const uint32_t f = facing % 8;
  const uint32_t pair = f / 2;  // facings 0-1, 2-3, 4-5, 6-7
  BillboardFrame out;
  auto set = [&](float scale, int frame, bool stored) {
    out.scale = scale;
    out.frame = frame;
    out.offset = static_cast<float>(frame) * scale;
    out.stored = stored;
  };
  switch (mask) {
    case 0:
      set(1.0f, 0, true);
      break;
    case 10: {
      static constexpr int kFrame[4] = {0, 1, 1, 0};
      set(0.5f, kFrame[pair], pair < 2);
      break;
    }
    case 21: {
      static constexpr int kFrame[4] = {0, 1, 2, 1};
      set(0.25f, kFrame[pair], pair < 3);
      break;
    }
    case 42: {
      static constexpr int kFrame[4] = {0, 1, 2, 0};
      set(0.25f, kFrame[pair], pair < 3);
      break;
    }
    case 85:
    case 170:
      set(0.25f, static_cast<int>(pair), true);
      break;
    case 255:
      set(0.125f, static_cast<int>(f), true);
      break;
    default:
      set(1.0f, 0, true);
      break;
  }
  return out;
}

namespace {

bool HasArc(float t, float d) { return std::isfinite(t) && std::isfinite(d) && t > 0.0f && d > 0.0f; }

// Launch angle and speed of the arc.
void Arc(float a, float b, float t, float h0, float h1, float d, double& theta, double& v, double& g) {
  g = static_cast<double>(a) * b;
  theta = std::atan((2.0 * (static_cast<double>(h1) - h0) + g * t * t) / (2.0 * d));
  v = d / (t * std::cos(theta));
}

}  // namespace

float ProjectileHeight(float a, float b, float t, float h0, float h1, float d, float s) {
  if (!HasArc(t, d)) {
    // No arc: linear in the elapsed share of the flight (all at once without a flight time).
    const float share = (std::isfinite(t) && t > 0.0f) ? std::clamp(s / t, 0.0f, 1.0f) : 1.0f;
    return h0 + (h1 - h0) * (std::isfinite(share) ? share : 1.0f);
  }
  double theta, v, g;
  Arc(a, b, t, h0, h1, d, theta, v, g);
  return static_cast<float>(h0 + v * std::sin(theta) * s - 0.5 * g * s * s);
}

float ProjectilePitch(float a, float b, float t, float h0, float h1, float d, float s) {
  if (!HasArc(t, d)) return 0.0f;
  double theta, v, g;
  Arc(a, b, t, h0, h1, d, theta, v, g);
  return static_cast<float>(std::atan((v * std::sin(theta) - g * s) / (v * std::cos(theta))));
}

float TerrainObjectPhase(int32_t x, int32_t y, int32_t level, double time, float timeOffset, float period) {
  if (!(std::isfinite(period) && period != 0.0f)) return 0.0f;
  // The hash wraps in 32 bits; computed unsigned and read back as signed (two's complement), so
  // the remainders keep the sign of a wrapped negative value without signed overflow.
  const uint32_t hu = 31u * static_cast<uint32_t>(level) + 97u * static_cast<uint32_t>(y) +
                      2097151u * static_cast<uint32_t>(x);
  const int32_t h = static_cast<int32_t>(hu);
  const int64_t k = (static_cast<int64_t>(h % 101) * 4194301) % 203;
  const double v = (static_cast<double>(k) + time + timeOffset) / period;
  if (!std::isfinite(v)) return 0.0f;
  return static_cast<float>(v - std::trunc(v));
}

float UnitLoopPhase(double time, uint32_t slot, float period) {
  if (!(std::isfinite(period) && period != 0.0f) || !std::isfinite(time)) return 0.0f;
  double phase = (time - static_cast<double>(slot % 13)) / period;
  phase -= std::trunc(phase);
  if (phase < 0.0) phase += 1.0;
  return std::min(static_cast<float>(phase), std::nextafter(1.0f, 0.0f));
}

BuildFade BuildFading(float v, float r) {
  BuildFade out;
  if (!std::isfinite(v) || v > 3.0f) {
    out.revealedHeight = r;
    out.second = 1.0f;
  } else if (v <= 1.0f) {
    const float a = (v + 0.0625f) / 1.0625f;
    out.revealedHeight = r * a;
    out.second = a * a;
  } else {
    const float a = v <= 2.0f ? 2.0f - v : v - 2.0f;
    out.revealedHeight = r * a;
    out.second = a;
  }
  return out;
}

float TurnFacing(uint8_t from, uint8_t to, float p) {
  const int start = from % 8;
  int delta = (to % 8) - start;
  if (delta > 4) delta -= 8;
  if (delta < -4) delta += 8;
  if (!std::isfinite(p)) p = 1.0f;
  p = std::clamp(p, 0.0f, 1.0f);
  float f = static_cast<float>(start) + static_cast<float>(delta) * p;
  if (f < 0.0f) f += 8.0f;
  if (f >= 8.0f) f -= 8.0f;
  return f;
}

float KeyFraction(float phase, float start, float end) {
  const float span = end - start;
  if (!(std::isfinite(span) && span != 0.0f)) return 1.0f;
  const float u = (phase - start) / span;
  if (!std::isfinite(u)) return 1.0f;
  return std::clamp(u, 0.0f, 1.0f);
}

float ActionProgress(double frameTime, double updateTime, uint16_t duration, uint16_t remaining) {
  const double start = updateTime - (static_cast<double>(duration) - static_cast<double>(remaining));
  const double p = (frameTime - start) / std::max<double>(duration, 1.0);
  if (!std::isfinite(p)) return 1.0f;
  return static_cast<float>(std::clamp(p, 0.0, 1.0));
}

float HealthFraction(float health, float maximum) {
  if (!(std::isfinite(maximum) && maximum > 0.0f) || !std::isfinite(health)) return 1.0f;
  return health / maximum;
}

size_t ProjectileCopyCount(float u, float d, float density, size_t room) {
  if (room == 0) return 0;
  const double n = static_cast<double>(u) * d * density;
  if (!std::isfinite(n) || n < 0.0 || n >= 2147483647.0) {
    // A broken product, or one past any count, gives one copy; the room bounds the rest.
    return 1;
  }
  return std::min(static_cast<size_t>(n) + 1, room);
}

int32_t SaturatedTrunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

uint32_t InstanceSeed(double updateTime, uint32_t slot) {
  return static_cast<uint32_t>(SaturatedTrunc(updateTime)) ^ (32769u * slot);
}

UnitQueueCheck CheckUnitQueue(const UnitQueueFacts& f) {
  if (!f.present) return UnitQueueCheck::Absent;
  if (f.fog >= kFogHidden) return UnitQueueCheck::Fogged;
  if (f.event == 62) return UnitQueueCheck::Gone;
  if (f.level == 31) return UnitQueueCheck::Carried;
  if (f.level >= f.levelCount || f.level >= kQueueLevels) return UnitQueueCheck::BadLevel;
  if (!f.typeKnown) return UnitQueueCheck::BadType;
  if (!f.modelKnown) return UnitQueueCheck::NoModel;
  return UnitQueueCheck::Queued;
}

void DrawBatch::ResetDrawBatch() {
  counts_.fill(0);
  projectileCount_ = 0;
  objectCount_ = 0;
}

bool DrawBatch::LevelFull(uint32_t level) const {
  return level >= kQueueLevels || counts_[level] >= kLevelCapacity;
}

bool DrawBatch::Add(uint32_t level, QueueRef ref) {
  if (LevelFull(level)) return false;
  lists_[level][counts_[level]++] = ref;
  return true;
}

bool DrawBatch::AddProjectile(uint32_t level, const ProjectileEntry& entry) {
  if (projectileCount_ >= kProjectileCapacity || LevelFull(level)) return false;
  for (float p : entry.position)
    if (!std::isfinite(p)) return false;
  projectiles_[projectileCount_] = entry;
  Add(level, {QueueKind::Projectile, static_cast<uint32_t>(projectileCount_)});
  ++projectileCount_;
  return true;
}

bool DrawBatch::AddTerrainObject(uint32_t level, const TerrainObjectEntry& entry) {
  if (objectCount_ >= kTerrainObjectCapacity || LevelFull(level)) return false;
  if (!std::isfinite(entry.y) || !std::isfinite(entry.x) || !std::isfinite(entry.baseHeight)) return false;
  objects_[objectCount_] = entry;
  Add(level, {QueueKind::TerrainObject, static_cast<uint32_t>(objectCount_)});
  ++objectCount_;
  return true;
}

}  // namespace world
