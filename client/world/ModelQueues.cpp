/*
 * Computes per-instance drawing values as pure functions: billboard strip frames and quads,
 * projectile arc height and pitch, looping phases, build and unit fades, material parameters,
 * turning, move and action fractions, jittered key searches and key-driven lights. It also fills
 * DrawBatch, a fixed-capacity per-frame store of per-level reference lists plus projectile and
 * terrain-object entry arrays. QueueProjectileCopies ties these together: it derives the copy
 * count, spacing and arc of a shot, then hands each copy to AddProjectile, which stores the entry
 * and a reference pointing at it. Only ResetDrawBatch lowers the counts, so it has to run before
 * each frame's queuing.
 */
#include "world/ModelQueues.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/Camera.h"

namespace world {

// The facing is taken modulo 8 and paired (pair = f / 2). The mask picks the band height and a
// frame per pair, and bands marked not stored are drawn mirrored. Example: mask 21, facing 5 gives
// pair 2, frame 2, scale 0.25, offset 0.5, stored. Mask 10, facing 6 gives pair 3, frame 0, not
// stored. Unlisted masks behave like 0: one full band.
BillboardFrame BillboardStripFrame(uint32_t facing, uint8_t mask) {
  const uint32_t f = facing % 8;
  const uint32_t pair = f / 2;  // facings 0-1, 2-3, 4-5, 6-7
  BillboardFrame out;
  // The band's start along t is always frame times its height.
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

// Both the flight time and the distance must be finite and positive, or the callers fall back to
// no arc.
bool HasArc(float t, float d) { return std::isfinite(t) && std::isfinite(d) && t > 0.0f && d > 0.0f; }

// Launch angle and speed of the arc.
void Arc(float a, float b, float t, float h0, float h1, float d, double& theta, double& v, double& g) {
  g = static_cast<double>(a) * b;
  // From requiring v·cosθ·t = d and h0 + v·sinθ·t − g·t²/2 = h1, which gives tanθ = (2(h1 − h0) +
  // g·t²) / (2d). Example: h0 = h1, g = 2, t = 1, d = 1 gives θ = 45°.
  theta = std::atan((2.0 * (static_cast<double>(h1) - h0) + g * t * t) / (2.0 * d));
  // Sets the horizontal speed so the distance d is covered exactly in t. In the example this gives
  // v = √2.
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
  // Vertical motion under constant gravity, so s = t lands on h1. With the numbers above, s = 0.5
  // gives 1 − 0.25 = 0.25 above h0.
  return static_cast<float>(h0 + v * std::sin(theta) * s - 0.5 * g * s * s);
}

float ProjectilePitch(float a, float b, float t, float h0, float h1, float d, float s) {
  if (!HasArc(t, d)) return 0.0f;
  double theta, v, g;
  Arc(a, b, t, h0, h1, d, theta, v, g);
  // The angle of the velocity: vertical speed at s over the constant horizontal speed. At s = 0
  // this equals θ.
  return static_cast<float>(std::atan((v * std::sin(theta) - g * s) / (v * std::cos(theta))));
}

float TerrainObjectPhase(int32_t x, int32_t y, int32_t level, double time, float timeOffset, float period) {
  if (!(std::isfinite(period) && period != 0.0f)) return 0.0f;
  // The hash wraps in 32 bits; computed unsigned and read back as signed (two's complement), so
  // the remainders keep the sign of a wrapped negative value without signed overflow.
  const uint32_t hu = 31u * static_cast<uint32_t>(level) + 97u * static_cast<uint32_t>(y) +
                      2097151u * static_cast<uint32_t>(x);
  const int32_t h = static_cast<int32_t>(hu);
  // h % 101 lies in −100..100, so the product stays far inside int64. The result lies in −202..202
  // and takes the sign of h.
  const int64_t k = (static_cast<int64_t>(h % 101) * 4194301) % 203;
  const double v = (static_cast<double>(k) + time + timeOffset) / period;
  if (!std::isfinite(v)) return 0.0f;
  // The fractional part toward zero. Example: v = 2.75 gives 0.75.
  return static_cast<float>(v - std::trunc(v));
}

float UnitLoopPhase(double time, uint32_t slot, float period) {
  if (!(std::isfinite(period) && period != 0.0f) || !std::isfinite(time)) return 0.0f;
  // Each slot shifts its loop by slot mod 13 time units. Example: time 10, slot 15, period 3 gives
  // (10 − 2) / 3 ≈ 2.667, so the phase is 0.667.
  double phase = (time - static_cast<double>(slot % 13)) / period;
  phase -= std::trunc(phase);
  // trunc leaves a negative remainder for negative phases, and this moves it into 0..1.
  if (phase < 0.0) phase += 1.0;
  // A double just below 1 can round to 1.0f, so the result is held under 1.
  return std::min(static_cast<float>(phase), std::nextafter(1.0f, 0.0f));
}

// Three ramps of the build value. For v up to 1, a runs from 1/17 at v = 0 to 1 at v = 1, and the
// second value is a². Between 1 and 2, a falls from 1 to 0. Between 2 and 3, a rises from 0 to 1.
// Example: v = 1.5 gives a = 0.5. Above 3 or non-finite, the model is fully revealed.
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

UnitFade UnitFadeValues(uint8_t actionCode, float p, uint8_t extra, bool morphing) {
  UnitFade out;
  // A non-finite progress counts as complete. p is otherwise not clamped, except in the morph
  // value.
  if (!std::isfinite(p)) p = 1.0f;
  // Code 60 is tested first, so it takes the fade even when extra is 3.
  if (actionCode == 60) out.fade = 1.0f - p;
  else if (actionCode == 63 || extra == 3) out.fade = p;
  if (actionCode == 0) out.build = p;
  if (actionCode == 1) out.secondBuild = p;
  // Set last, so a morph overrides the code-0 build value. p = 0.4 gives 2.4.
  if (morphing) out.build = std::min(p, 1.0f) + 2.0f;
  return out;
}

RenderParameters MaterialParameters(const MaterialInputs& in) {
  RenderParameters r;
  const float k = static_cast<float>(in.k);
  // The instance's integer value shifts each pulse's phase, so instances do not pulse in step. The
  // pulse period is 10π time units.
  r.p1 = {(in.status & 8) != 0 ? std::fabs(std::sin(in.time / 5.0f + k)) : 0.0f,
          (in.status & 4) != 0 ? std::fabs(std::cos(in.time / 5.0f + k)) : 0.0f, in.health, in.secondBuild};
  r.p2 = {in.build.revealedHeight, in.build.second, 1.0f - in.fade, in.timeDistance};
  r.p3 = {in.flag != 0 ? std::fabs(std::cos(in.time * 0.25f + k)) : 0.0f, in.fog, in.band0, in.band1};
  return r;
}

BillboardQuad BillboardQuadFor(const std::array<float, 3>& p, const std::array<float, 3>& o, float n,
                               int32_t imageHeight, int32_t imageWidth, const BillboardFrame& frame, float lift) {
  BillboardQuad q;
  if (imageHeight <= 0 || imageWidth <= 0) return q;
  constexpr float kRoot2 = 1.4142135f;
  // The height keeps the image's aspect at width n. Example: n = 2 with an image 64 high and 32
  // wide gives h = 4.
  const float h = n * static_cast<float>(imageHeight) / static_cast<float>(imageWidth);
  const float qx = p[2] + o[0];
  // The y and z of the rotated frame, divided and multiplied by √2 for the 45° turn about x.
  const float qz = (p[0] - n / 2.0f + lift + o[1] + p[1]) / kRoot2;
  const float qy = p[1] * kRoot2 - o[2] - qz;
  // Corners run bottom right, top right, top left, bottom left around the column at qx.
  q.corners = {{{qx + n / 2, qy, qz}, {qx + n / 2, qy + h, qz}, {qx - n / 2, qy + h, qz}, {qx - n / 2, qy, qz}}};
  const float s0 = frame.stored ? 1.0f : 0.0f;
  const float s1 = 1.0f - s0;
  // A mirrored band swaps s between the right and left corners. t spans 0..scale.
  q.texcoords = {{{s0, frame.scale}, {s0, 0.0f}, {s1, 0.0f}, {s1, frame.scale}}};
  // The corners are already filled, but a non-finite one leaves draw false.
  for (const auto& c : q.corners)
    for (float v : c)
      if (!std::isfinite(v)) return q;
  q.draw = true;
  return q;
}

float TurnFacing(uint8_t from, uint8_t to, float p) {
  const int start = from % 8;
  int delta = (to % 8) - start;
  // Wraps the step to −4..4 so the turn goes the short way. A difference of exactly 4 stays +4, or
  // −4 when it starts as −4.
  if (delta > 4) delta -= 8;
  if (delta < -4) delta += 8;
  if (!std::isfinite(p)) p = 1.0f;
  p = std::clamp(p, 0.0f, 1.0f);
  float f = static_cast<float>(start) + static_cast<float>(delta) * p;
  // Example: from 7 to 1 gives delta +2. At p = 0.5, 7 + 1 = 8, which wraps to 0.
  if (f < 0.0f) f += 8.0f;
  if (f >= 8.0f) f -= 8.0f;
  return f;
}

float KeyFraction(float phase, float start, float end) {
  const float span = end - start;
  // Equal or non-finite key times give 1, so the move counts as done.
  if (!(std::isfinite(span) && span != 0.0f)) return 1.0f;
  const float u = (phase - start) / span;
  if (!std::isfinite(u)) return 1.0f;
  return std::clamp(u, 0.0f, 1.0f);
}

float MoveFraction(const render::AnimationTrack& track, float phase) {
  const auto& keys = track.keys;
  // Indices outside the key list fall back to the whole 0..1 range.
  const float start = track.moveStartKey < keys.size() ? keys[track.moveStartKey].time : 0.0f;
  const float end = track.moveEndKey < keys.size() ? keys[track.moveEndKey].time : 1.0f;
  return KeyFraction(phase, start, end);
}

std::array<int32_t, 2> MoveStartOffset(uint8_t kind, uint8_t direction) {
  static constexpr int32_t kDir[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
  static constexpr int32_t kSteps[4] = {-1, 1, 2, 3};
  // Only kinds 4..7 move a cell. Example: kind 6, direction 2 gives m = 2 and the offset (2, 0).
  // Kind 4 steps against the direction.
  if (kind < 4 || kind > 7 || direction > 7) return {0, 0};
  const int32_t m = kSteps[kind - 4];
  return {m * kDir[direction][0], m * kDir[direction][1]};
}

float ActionProgress(double frameTime, double updateTime, uint16_t duration, uint16_t remaining) {
  // The action started duration − remaining time units before the update. Example: duration 10,
  // remaining 4, update 100 gives a start of 94. A frame time of 97 then gives 0.3.
  const double start = updateTime - (static_cast<double>(duration) - static_cast<double>(remaining));
  const double p = (frameTime - start) / std::max<double>(duration, 1.0);
  if (!std::isfinite(p)) return 1.0f;
  return static_cast<float>(std::clamp(p, 0.0, 1.0));
}

float HealthFraction(float health, float maximum) {
  if (!(std::isfinite(maximum) && maximum > 0.0f) || !std::isfinite(health)) return 1.0f;
  // Not clamped: health above the maximum gives more than 1.
  return health / maximum;
}

size_t ProjectileCopyCount(float u, float d, float density, size_t room) {
  if (room == 0) return 0;
  // Example: u = 0.5, d = 10, density 0.6 gives n = 3, so 4 copies, bounded by the room.
  const double n = static_cast<double>(u) * d * density;
  if (!std::isfinite(n) || n < 0.0 || n >= 2147483647.0) {
    // A broken product, or one past any count, gives one copy; the room bounds the rest.
    return 1;
  }
  return std::min(static_cast<size_t>(n) + 1, room);
}

int32_t SaturatedTrunc(double v) {
  // Converting an out-of-range double to int32 is undefined behaviour in C++, so both ends
  // saturate before the cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

uint32_t InstanceSeed(double updateTime, uint32_t slot) {
  // A negative time wraps through the unsigned cast. The slot term wraps modulo 2³².
  return static_cast<uint32_t>(SaturatedTrunc(updateTime)) ^ (32769u * slot);
}

namespace {

KeySearch FindKey(std::span<const render::AnimationKey> keys, float t, uint32_t state) {
  KeySearch out;
  // Fewer than two keys gives index 0 with fraction 1.
  if (keys.size() < 2) return out;
  for (size_t i = 1; i < keys.size(); ++i) {
    float jitter = 0.0f;
    const std::span<const float> amplitude = KeyField(keys[i], 0);
    // The generator advances only at keys with mask bit 0, so the sequence depends on which keys
    // carry jitter.
    if ((keys[i].mask & 1u) != 0) {
      state = state * 214013u + 2531011u;
      // Bits 16..30 centred on zero give −16384..16383. Scaled by 1/32768, that is −0.5 to just
      // under 0.5 of the amplitude.
      const int32_t r = static_cast<int32_t>((state >> 16) & 0x7FFFu) - 0x4000;
      if (!amplitude.empty()) jitter = static_cast<float>(r) * (1.0f / 32768.0f) * amplitude[0];
    }
    // The first key whose shifted time reaches t closes the interval. A t before key 1 can leave
    // the fraction negative, since it is not clamped.
    if (keys[i].time + jitter >= t) {
      out.index = i - 1;
      // The interval's start is moved by the same jitter as the key that closed it.
      const float start = keys[i - 1].time + jitter;
      const float span = keys[i].time - start;
      const float f = (t - start) / span;
      out.fraction = (span != 0.0f && std::isfinite(f)) ? f : 1.0f;
      return out;
    }
  }
  // A t past every key holds the last key fully.
  out.index = keys.size() - 1;
  out.fraction = 1.0f;
  return out;
}

float Lerp(float a, float b, float t) { return a * (1.0f - t) + b * t; }

}  // namespace

KeySearch FindJitteredKey(std::span<const render::AnimationKey> keys, float t, uint32_t seed) {
  // Mixes the seed into the starting state, so one seed always gives the same jitter.
  return FindKey(keys, t, 0x1E278E7Au - seed * 0x560397F7u);
}

KeySearch FindJitteredKeyAlt(std::span<const render::AnimationKey> keys, float t) { return FindKey(keys, t, 0u); }

std::span<const float> KeyField(const render::AnimationKey& key, uint32_t bit) {
  if (bit >= 16 || (key.mask & (1u << bit)) == 0) return {};
  // Values are packed in ascending bit order. The field starts after the values of all set bits
  // below it.
  const uint32_t first = render::KeyValueCount(key.mask & ((1u << bit) - 1u));
  const uint32_t width = render::KeyValueCount(1u << bit);
  // The 64-bit sum cannot wrap, so a short value list always gives an empty span.
  if (width == 0 || uint64_t{first} + width > key.values.size()) return {};
  return std::span<const float>(key.values).subspan(first, width);
}

uint32_t SampleKeyTrack(float x, float y, float z, std::span<const render::AnimationKey> keys, float time,
                        render::Light& out) {
  if (keys.empty()) return kNoLight;
  const KeySearch found = FindJitteredKeyAlt(keys, time);
  // index is at most size − 1, and found is non-empty here.
  const render::AnimationKey& key = keys[found.index];
  const render::AnimationKey* next = found.index + 1 < keys.size() ? &keys[found.index + 1] : nullptr;
  constexpr uint32_t kColour = 1, kRadii = 2, kOffset = 9;
  // A key with frame 0xFFFF, or with none of the three fields, gives no light, and out is left
  // untouched.
  if (key.frame == 0xFFFF || (key.mask & ((1u << kColour) | (1u << kRadii) | (1u << kOffset))) == 0)
    return kNoLight;
  // The field of the key, lerped with the successor's when it has the same field.
  auto sample = [&](uint32_t bit, float* dest, size_t n) {
    const std::span<const float> own = KeyField(key, bit);
    if (own.size() < n) return;
    const std::span<const float> succ = next ? KeyField(*next, bit) : std::span<const float>{};
    // Lerps only when the successor's field is long enough. Otherwise the key's own values are
    // held. A missing own field leaves zeros.
    for (size_t i = 0; i < n; ++i) dest[i] = succ.size() >= n ? Lerp(own[i], succ[i], found.fraction) : own[i];
  };
  render::Light light{};
  float colour[3] = {0, 0, 0};
  float radii[2] = {0, 0};
  float offset[3] = {0, 0, 0};
  sample(kColour, colour, 3);
  sample(kRadii, radii, 2);
  sample(kOffset, offset, 3);
  for (int i = 0; i < 3; ++i) light.diffuse[i] = colour[i];
  light.diffuse[3] = 1.0f;
  light.position[0] = x + offset[0];
  light.position[1] = y + offset[1];
  light.position[2] = z + offset[2];
  light.position[3] = 1.0f;
  // The radius field's first value is the second radius, its second value the radius.
  light.secondRadius = radii[0];
  light.radius = radii[1];
  const float values[] = {light.diffuse[0],  light.diffuse[1],  light.diffuse[2], light.position[0],
                          light.position[1], light.position[2], light.radius,     light.secondRadius};
  // All checks run before out is written, so a failed sample never changes out.
  for (float v : values)
    if (!std::isfinite(v)) return kNoLight;
  out = light;
  return kLightFilled;
}

uint32_t SampleAnimationKeyLight(std::span<const render::AnimationKey> keys, float time, uint32_t seed,
                                 render::Light& out) {
  if (keys.empty()) return kNoLight;
  const KeySearch found = FindJitteredKey(keys, time, seed);
  // Keeps the index inside the list whatever the search returns.
  const size_t k = std::min(found.index, keys.size() - 1);
  const render::AnimationKey& key = keys[k];
  const render::AnimationKey* next = k + 1 < keys.size() ? &keys[k + 1] : nullptr;
  constexpr uint32_t kColour = 1, kRadii = 2;
  if (key.frame == 0xFFFF || (key.mask & ((1u << kColour) | (1u << kRadii))) == 0) return kNoLight;
  const float t = std::isfinite(found.fraction) ? found.fraction : 1.0f;
  auto sample = [&](uint32_t bit, float* dest, size_t n) {
    const std::span<const float> own = KeyField(key, bit);
    if (own.size() < n) return;
    const std::span<const float> succ = next ? KeyField(*next, bit) : std::span<const float>{};
    for (size_t i = 0; i < n; ++i) dest[i] = succ.size() >= n ? Lerp(own[i], succ[i], t) : own[i];
  };
  float colour[3] = {0, 0, 0};
  float radii[2] = {0, 0};
  sample(kColour, colour, 3);
  sample(kRadii, radii, 2);
  // The position stays zeroed, for the caller to set.
  render::Light light{};
  for (int i = 0; i < 3; ++i) light.diffuse[i] = colour[i];
  light.diffuse[3] = 1.0f;
  light.secondRadius = radii[0];
  light.radius = radii[1];
  for (float v : {colour[0], colour[1], colour[2], radii[0], radii[1]})
    if (!std::isfinite(v)) return kNoLight;
  out = light;
  return kLightFilled;
}

UnitQueueCheck CheckUnitQueue(const UnitQueueFacts& f) {
  // The order of checks decides the reason. A fogged unit at level 31 reports Fogged, and level 31
  // reports Carried before any bounds check.
  if (!f.present) return UnitQueueCheck::Absent;
  if (f.fog >= kFogHidden) return UnitQueueCheck::Fogged;
  if (f.event == 62) return UnitQueueCheck::Gone;
  if (f.level == 31) return UnitQueueCheck::Carried;
  if (f.level >= f.levelCount || f.level >= kQueueLevels) return UnitQueueCheck::BadLevel;
  if (!f.typeKnown) return UnitQueueCheck::BadType;
  if (!f.modelKnown) return UnitQueueCheck::NoModel;
  return UnitQueueCheck::Queued;
}

size_t QueueProjectileCopies(DrawBatch& batch, uint32_t level, const ProjectileFlight& flight, const Camera* camera) {
  // Positions are (y, height, x), so index 0 is y and index 2 is x. d is the horizontal distance.
  const float dy = flight.end[0] - flight.start[0];
  const float dx = flight.end[2] - flight.start[2];
  const float d = std::sqrt(dx * dx + dy * dy);
  const float u = std::isfinite(flight.u) ? std::clamp(flight.u, 0.0f, 1.0f) : 1.0f;
  // The min keeps the unsigned subtraction from wrapping if the count ever exceeds capacity.
  const size_t room = kProjectileCapacity - std::min(batch.ProjectileCount(), kProjectileCapacity);
  const bool spread = flight.hasDensity && std::isfinite(flight.density) && flight.density > 0.0f && d > 0.0f;
  const size_t copies = spread ? ProjectileCopyCount(u, d, flight.density, room) : std::min<size_t>(1, room);
  // Copies sit 1 / (d·density) apart along the path. Example: d = 10, density 0.6, u = 0.5 gives 4
  // copies at fractions 0, 1/6, 1/3 and 0.5.
  const double step = spread ? 1.0 / (static_cast<double>(d) * flight.density) : 0.0;
  size_t queued = 0;
  for (size_t i = 0; i < copies; ++i) {
    // A single copy, or an unspread shot, sits at the shot's own progress u.
    const float fraction = spread && copies > 1 ? static_cast<float>(std::min(1.0, static_cast<double>(i) * step)) : u;
    ProjectileEntry e;
    e.shooter = flight.shooter;
    e.position[0] = flight.start[0] + dy * fraction;
    e.position[2] = flight.start[2] + dx * fraction;
    const float t = flight.flightTime;
    if (flight.arcing && std::isfinite(t) && t > 0.0f) {
      // The arc's elapsed time is the copy's share of the flight time.
      e.position[1] = ProjectileHeight(147, 2, t, flight.start[1], flight.end[1], d, fraction * t);
      e.pitch = ProjectilePitch(147, 2, t, flight.start[1], flight.end[1], d, fraction * t);
      e.hasPitch = true;
    } else {
      e.position[1] = flight.start[1] + (flight.end[1] - flight.start[1]) * fraction;
    }
    // The sphere's centre is passed as x, height, y.
    if (camera != nullptr && !camera->IsSphereVisible(8.0f, e.position[2], e.position[1], e.position[0])) continue;
    if (!batch.AddProjectile(level, e)) {
      // A full frame or level stops the shot; a non-finite copy is only left out.
      if (batch.ProjectileCount() >= kProjectileCapacity || batch.LevelFull(level)) break;
      continue;
    }
    ++queued;
  }
  return queued;
}

void DrawBatch::ResetDrawBatch() {
  // Only counts are zeroed. Old entries and references stay in memory and are overwritten as new
  // ones are added.
  counts_.fill(0);
  projectileCount_ = 0;
  objectCount_ = 0;
}

bool DrawBatch::LevelFull(uint32_t level) const {
  // Also rejects an out-of-range level, so no caller indexes past the lists.
  return level >= kQueueLevels || counts_[level] >= kLevelCapacity;
}

bool DrawBatch::Add(uint32_t level, QueueRef ref) {
  if (LevelFull(level)) return false;
  lists_[level][counts_[level]++] = ref;
  return true;
}

bool DrawBatch::AddProjectile(uint32_t level, const ProjectileEntry& entry) {
  // All checks run before storing, so an entry is never kept without its reference. Add cannot
  // fail after LevelFull has passed.
  if (projectileCount_ >= kProjectileCapacity || LevelFull(level)) return false;
  for (float p : entry.position)
    if (!std::isfinite(p)) return false;
  projectiles_[projectileCount_] = entry;
  // The reference's index is the entry's slot, valid until the next reset.
  Add(level, {QueueKind::Projectile, static_cast<uint32_t>(projectileCount_)});
  ++projectileCount_;
  return true;
}

bool DrawBatch::AddTerrainObject(uint32_t level, const TerrainObjectEntry& entry) {
  if (objectCount_ >= kTerrainObjectCapacity || LevelFull(level)) return false;
  // Only the position fields are checked. The object number is stored as given.
  if (!std::isfinite(entry.y) || !std::isfinite(entry.x) || !std::isfinite(entry.baseHeight)) return false;
  objects_[objectCount_] = entry;
  Add(level, {QueueKind::TerrainObject, static_cast<uint32_t>(objectCount_)});
  ++objectCount_;
  return true;
}

}  // namespace world
