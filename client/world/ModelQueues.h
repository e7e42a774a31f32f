#pragma once
// Per-frame draw queues of the unit model set and the pure per-instance values the drawers use:
// billboard strip frames, the projectile arc, terrain-object phases, build fading, turning and
// the move/flight fractions. No GL here, so every value can be checked on its own.

#include <algorithm>
#include <array>
#include <compare>
#include <span>
#include <cstddef>
#include <cstdint>

#include "render/LightSet.h"
#include "render/ModelFile.h"

class Camera;

namespace world {

inline constexpr size_t kQueueLevels = 31;            // levels 0..30; 31 = carried, never queued
inline constexpr size_t kLevelCapacity = 4096;        // references per level list
inline constexpr size_t kProjectileCapacity = 2048;   // projectile entries per frame
inline constexpr size_t kTerrainObjectCapacity = 16384;
inline constexpr uint8_t kFogHidden = 61;             // fog byte at or above: not drawn

// One band of a billboard strip: its height and start along t, and whether it is stored as seen
// (false: draw it mirrored left to right).
struct BillboardFrame {
  float scale = 1.0f;
  float offset = 0.0f;
  bool stored = true;
  int frame = 0;
};

// The frame of a strip for a facing 0..7 (taken modulo 8) under a rotation mask.
BillboardFrame BillboardStripFrame(uint32_t facing, uint8_t mask);

// Height and pitch on the arc from h0 to h1 over the horizontal distance d in the flight time t,
// gravity a * b, at the elapsed time s. With d or t not positive (or not finite) there is no arc:
// the height is linear in s / t and the pitch 0.
float ProjectileHeight(float a, float b, float t, float h0, float h1, float d, float s);
float ProjectilePitch(float a, float b, float t, float h0, float h1, float d, float s);

// Animation phase 0..1 of a terrain object at (x, y, level); a period of 0 (or not finite) gives 0.
float TerrainObjectPhase(int32_t x, int32_t y, int32_t level, double time, float timeOffset, float period);

// Looping phase of a unit: frac((time - slot mod 13) / period), 0 for a period of 0.
float UnitLoopPhase(double time, uint32_t slot, float period);

// Build and morph fading: revealed height and the second value from the build value v and
// the base height r.
struct BuildFade {
  float revealedHeight = 0.0f;
  float second = 1.0f;
};
BuildFade BuildFading(float v, float r);

// A unit's fade, build and second build values from its action code and progress p: fade p
// for codes 63 and 60 (1 - p for 60) and while its extra value is 3, else 1; build p for code
// 0, else 1 (a morph: min(p, 1) + 2); second build p for code 1, else 0.
struct UnitFade {
  float fade = 1.0f;
  float build = 1.0f;
  float secondBuild = 0.0f;
};
UnitFade UnitFadeValues(uint8_t actionCode, float p, uint8_t extra, bool morphing);

// The material's render parameters of one mesh instance.
struct MaterialInputs {
  uint16_t status = 0;
  uint8_t flag = 0;
  float time = 0.0f;
  int32_t k = 0;  // the instance's integer value
  float health = 1.0f;
  float secondBuild = 0.0f;
  BuildFade build;
  float fade = 1.0f;
  float timeDistance = 0.0f;
  float fog = 0.0f;
  float band0 = -1.0f;
  float band1 = 2.0f;
};
struct RenderParameters {
  std::array<float, 4> p1{};  // pulse (status bit 3), pulse (status bit 2), health, second build
  std::array<float, 4> p2{};  // revealed height, second value, 1 - fade, time distance
  std::array<float, 4> p3{};  // pulse (flag), fog, band values
};
RenderParameters MaterialParameters(const MaterialInputs& in);

// The quad of a billboard image in the frame rotated by -45 degrees about x: four corners and
// their texture coordinates, from the drawing position p (y, height, x), the model's origin
// offset o, the width n in cells and the image's pixel sides. `draw` is false for an image
// side of 0 or less or a non-finite corner.
struct BillboardQuad {
  bool draw = false;
  std::array<std::array<float, 3>, 4> corners{};
  std::array<std::array<float, 2>, 4> texcoords{};
};
BillboardQuad BillboardQuadFor(const std::array<float, 3>& p, const std::array<float, 3>& o, float n,
                               int32_t imageHeight, int32_t imageWidth, const BillboardFrame& frame,
                               float lift = 0.0f);

// The facing (eighths of a turn, 0..8) while turning from `from` to `to` by progress p, the
// short way round.
float TurnFacing(uint8_t from, uint8_t to, float p);

// (phase - start) / (end - start) clamped to 0..1; equal times give 1.
float KeyFraction(float phase, float start, float end);

// The move fraction of a track at a phase: (phase - move-start key time) / (move-end key time -
// move-start key time), clamped to 0..1. A move-start index beyond the list gives time 0, a
// move-end index not below the key count time 1; equal times give 1.
float MoveFraction(const render::AnimationTrack& track, float phase);

// Start cell offset of a cell-changing move: kinds 4..7 move by m x dir(direction) with
// m = -1, 1, 2, 3; other kinds (and directions past 7) start where they are.
std::array<int32_t, 2> MoveStartOffset(uint8_t kind, uint8_t direction);

// Action progress clamped to 0..1; a duration of 0 divides by 1.
float ActionProgress(double frameTime, double updateTime, uint16_t duration, uint16_t remaining);

// Health / maximum health; a maximum of 0 or less gives 1.
float HealthFraction(float health, float maximum);

// Copies of a projectile along its path: trunc(u * d * density) + 1, bounded by `room` (the
// entries left this frame); a product that is not finite, negative or past 32-bit counts gives one.
size_t ProjectileCopyCount(float u, float d, float density, size_t room);

// Saturating float to 32-bit conversions for seeds: NaN gives 0.
int32_t SaturatedTrunc(double v);

// The per-update seed: trunc(update time) XOR (32,769 * slot), in unsigned arithmetic.
uint32_t InstanceSeed(double updateTime, uint32_t slot);

// The key interval that holds time t: the index of its first key and the fraction within it.
struct KeySearch {
  size_t index = 0;
  float fraction = 1.0f;
};
// Key times moved by a pseudo-random share of each key's jitter amplitude (mask bit 0); the
// animation keys' generator starts from the seed, the projectile keys' (Alt) from 0. A list of
// fewer than two keys gives key 0; equal times give the fraction 1.
KeySearch FindJitteredKey(std::span<const render::AnimationKey> keys, float t, uint32_t seed);
KeySearch FindJitteredKeyAlt(std::span<const render::AnimationKey> keys, float t);

// The packed floats of one mask bit of a key; empty when the key lacks the bit or its values
// are short.
std::span<const float> KeyField(const render::AnimationKey& key, uint32_t bit);

inline constexpr uint32_t kNoLight = 0xFF00;
inline constexpr uint32_t kLightFilled = 0xFF01;
// The light of a key list at a time: colour (bit 1), radii (bit 2) and offset (bit 9) of the
// key found by FindJitteredKeyAlt, each lerped with the successor's when it has the field.
// kNoLight for a missing key, a key without any of the three, or a non-finite result.
uint32_t SampleKeyTrack(float x, float y, float z, std::span<const render::AnimationKey> keys, float time,
                        render::Light& out);

// The light of a model's own animation keys at a time: the key FindJitteredKey finds with the
// seed; colour (bit 1) and radii (bit 2), each lerped with the successor's when it has the
// field. Fills only the colour (alpha 1) and the radii; the caller places it. kNoLight for a
// missing key, a key with neither field, or a non-finite value.
uint32_t SampleAnimationKeyLight(std::span<const render::AnimationKey> keys, float time, uint32_t seed,
                                 render::Light& out);

// Why a unit record is or is not queued, from its fields checked against the tables it names.
enum class UnitQueueCheck : uint8_t { Queued, Absent, Fogged, Gone, Carried, BadLevel, BadType, NoModel };
struct UnitQueueFacts {
  bool present = false;
  uint8_t fog = 0;        // fog grid value at the centre cell
  uint8_t event = 0;      // the record's state byte
  uint8_t level = 0;
  size_t levelCount = 0;  // the map's levels
  bool typeKnown = false; // slot below the slot count and not empty
  bool modelKnown = false;  // model number below the model count and the model has a mesh
};
UnitQueueCheck CheckUnitQueue(const UnitQueueFacts& facts);

// References to draw, per height level. A reference's kind and index name a unit record slot,
// a projectile entry or a terrain-object entry.
enum class QueueKind : uint8_t { Unit, Projectile, TerrainObject };
struct QueueRef {
  QueueKind kind = QueueKind::Unit;
  uint32_t index = 0;
};

struct ProjectileEntry {
  std::array<float, 3> position{};  // y, height, x as a unit record's drawing position
  bool hasPitch = false;
  float pitch = 0.0f;
  uint32_t shooter = 0;
};

struct TerrainObjectEntry {
  float y = 0.0f;
  float baseHeight = 0.0f;
  float x = 0.0f;
  uint16_t object = 0;
};

class DrawBatch;

// One shot's flight: start and end as drawing positions (y, height, x), its progress u, the
// flight time t and the key's projectile density (NaN or absent: one copy at u).
struct ProjectileFlight {
  std::array<float, 3> start{};
  std::array<float, 3> end{};
  float u = 0.0f;
  float flightTime = 0.0f;
  float density = 0.0f;
  bool hasDensity = false;
  bool arcing = false;
  uint32_t shooter = 0;
};

// Queues the copies of a shot on a level: one at u without a density, else copies at
// i / (D x density) for i = 0..trunc(u x D x density), each checked against the frame's room.
// An arcing shot with a flight time takes the arc's height and pitch. Returns the copies queued.
// With a camera, a copy is queued only when it sees a sphere of radius 8 around it.
size_t QueueProjectileCopies(DrawBatch& batch, uint32_t level, const ProjectileFlight& flight,
                             const Camera* camera = nullptr);

class DrawBatch {
 public:
  // Zeroes the level counts and the entry counts.
  void ResetDrawBatch();
  // Appends a reference to a level's list; false when the level is out of range or its list full.
  bool Add(uint32_t level, QueueRef ref);
  bool LevelFull(uint32_t level) const;
  // Sorts a level's list by the y of each reference (`yOf`) ascending, in a total order (NaN last).
  template <typename YOf>
  void SortLevel(uint32_t level, YOf yOf);
  size_t Count(uint32_t level) const { return level < kQueueLevels ? counts_[level] : 0; }
  QueueRef At(uint32_t level, size_t i) const { return lists_[level][i]; }

  // Appends a projectile entry and its reference; false when either is full.
  bool AddProjectile(uint32_t level, const ProjectileEntry& entry);
  size_t ProjectileCount() const { return projectileCount_; }
  const ProjectileEntry& Projectile(size_t i) const { return projectiles_[i]; }

  // Appends a terrain-object entry and its reference; false when either is full.
  bool AddTerrainObject(uint32_t level, const TerrainObjectEntry& entry);
  size_t TerrainObjectCount() const { return objectCount_; }
  const TerrainObjectEntry& TerrainObject(size_t i) const { return objects_[i]; }

 private:
  std::array<std::array<QueueRef, kLevelCapacity>, kQueueLevels> lists_{};
  std::array<size_t, kQueueLevels> counts_{};
  std::array<ProjectileEntry, kProjectileCapacity> projectiles_{};
  size_t projectileCount_ = 0;
  std::array<TerrainObjectEntry, kTerrainObjectCapacity> objects_{};
  size_t objectCount_ = 0;
};

template <typename YOf>
void DrawBatch::SortLevel(uint32_t level, YOf yOf) {
  if (level >= kQueueLevels) return;
  auto begin = lists_[level].begin();
  // A total order (y, then kind and index) sorts in place: no buffer per frame, the same
  // result every time.
  std::sort(begin, begin + static_cast<std::ptrdiff_t>(counts_[level]), [&](const QueueRef& a, const QueueRef& b) {
    const auto byY = std::strong_order(static_cast<float>(yOf(a)), static_cast<float>(yOf(b)));
    if (byY != 0) return byY < 0;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.index < b.index;
  });
}

}  // namespace world
