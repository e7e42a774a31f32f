// A random world that churns: units of three square sizes move, turn, change layer, spawn
// units and end, each drawing from (seed, salt, object, tick) so that a tick simulated again
// draws the same until the test changes the salt (as a command in the past would).
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "SimScenario.h"
#include "UpdaterFixture.h"
#include "sim/ActionInternal.h"
#include "sim/UnitFields.h"

namespace churn {

using namespace sim;

inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const uint32_t v : {a, b, c, d}) {
    h ^= v;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return static_cast<uint32_t>(h >> 16);
}

// Each unit's script run draws from (seed, salt, object, tick): the same tick simulated again
// draws the same, until the test changes the salt (as a command in the past would change it).
class ChurnHooks : public updatertest::TestHooks {
 public:
  uint32_t seed = 0;
  uint32_t salt = 0;
  uint32_t spawns = 0;
  uint32_t ends = 0;
  uint32_t moves = 0;

  // Called now and then while a step runs (where the step's searches read the tree).
  std::function<void(Updater&)> check;

  void RunScript(ObjectUpdateContext& context, uint32_t) override {
    Updater& u = *context.updater;
    WorldTimeline& world = u.World();
    if (!world.IsUnit(context.object) || context.object == world.GlobalObject()) return;
    const TimelineRecord now = world.Version(context.version);
    if (unit::z.Read(now) == unit::kCarriedLayer) return;
    const uint32_t roll = Mix(seed, salt, context.object, context.tick);
    if (check && (roll >> 24) % 64 == 0) check(u);
    const uint32_t what = roll % 24;
    const int32_t width = u.Game().width;
    const int32_t height = u.Game().height;
    const int32_t x = static_cast<int32_t>(unit::x.Read(now));
    const int32_t y = static_cast<int32_t>(unit::y.Read(now));
    const auto clampX = [&](int32_t v) { return std::clamp(v, 0, width - 3); };
    const auto clampY = [&](int32_t v) { return std::clamp(v, 0, height - 3); };
    // Units go only where nothing stands (the footprints are full squares, side = class + 1):
    // an arrival on an occupied cell would end units in the middle of a tick.
    const uint16_t self[] = {static_cast<uint16_t>(context.object)};
    const auto freeFor = [&](int32_t px, int32_t py, int32_t layer, uint32_t cls) {
      return u.CanPlace(px, py, cls + 1, layer, 8, {}, self, false);
    };
    if (what == 0) {
      const int32_t px = clampX(x + static_cast<int32_t>(roll >> 8) % 5 - 2);
      const int32_t py = clampY(y + static_cast<int32_t>(roll >> 12) % 5 - 2);
      const uint32_t cls = (roll >> 16) % 3;
      if (freeFor(px, py, static_cast<int32_t>(unit::z.Read(now)), cls) &&
          u.CanPlace(px, py, cls + 1, static_cast<int32_t>(unit::z.Read(now)), 8, {}, {}, false)) {
        Spawn(context, now, px, py, roll >> 16);
      }
    } else if (what == 1) {
      DestroyUnit(u, context.object);
      context.modified = true;
      ++ends;
    } else if (what < 14) {
      const int32_t px = clampX(x + static_cast<int32_t>(roll >> 8) % 3 - 1);
      const int32_t py = clampY(y + static_cast<int32_t>(roll >> 10) % 3 - 1);
      const int32_t layer = (roll >> 12) % 5 == 0 ? static_cast<int32_t>((roll >> 14) % static_cast<uint32_t>(u.Game().layers))
                                                  : static_cast<int32_t>(unit::z.Read(now));
      if (!freeFor(px, py, layer, static_cast<uint32_t>(unit::class_.Read(now)))) return;
      TimelineRecord* w = u.MakeSelfWritable(context, 1 + (roll >> 20) % 3);
      if (w == nullptr) return;
      unit::x.Write(*w, px);
      unit::y.Write(*w, py);
      unit::z.Write(*w, layer);
      unit::rotation.Write(*w, (roll >> 17) % 8);
      unit::move_marker.Write(*w, 1);
      u.UpdateTreeFor(context.object, &now);
      ++moves;
    } else if (what < 17) {
      // A turn where it stands: only the mask the tree keeps changes.
      TimelineRecord* w = u.MakeSelfWritable(context, 1);
      if (w == nullptr) return;
      unit::rotation.Write(*w, (roll >> 8) % 8);
      u.UpdateTreeFor(context.object, &now);
    }
  }

 private:
  // As a spawning action: a new object (or the one a re-simulated spawn made before) with a
  // pending head at tick + 1, and the spawner's version marked as the spawn event.
  void Spawn(ObjectUpdateContext& context, const TimelineRecord& source, int32_t x, int32_t y, uint32_t bits) {
    Updater& u = *context.updater;
    WorldTimeline& world = u.World();
    const uint32_t t = context.tick + 1;
    const int32_t made = world.CreateObject(context.object, t, t, false, 0);
    if (made < 0) return;
    const uint32_t object = static_cast<uint32_t>(made);
    TimelineRecord first{};
    first.SetStamp(t, RecordKind::Pending);
    first.SetNext(kNoSlot);
    unit::class_.Write(first, bits % 3);  // as the caller checked
    unit::owner.Write(first, unit::owner.Read(source));
    unit::hp.Write(first, 100);
    unit::speed.Write(first, 2);
    unit::second_owner.Write(first, 15);
    unit::action_target.Write(first, unit::kNoTarget);
    unit::ai_service_time.Write(first, 4);
    unit::service_timeout.Write(first, 4);
    unit::x.Write(first, x);
    unit::y.Write(first, y);
    unit::z.Write(first, unit::z.Read(source));
    unit::rotation.Write(first, (bits >> 2) % 8);
    if (!act::WriteFirstVersion(u, object, first)) return;
    u.UpdateTreeFor(object, nullptr);
    if (TimelineRecord* w = u.MakeSelfWritable(context, 0)) w->SetKind(RecordKind::Spawned);
    ++spawns;
  }
};

inline std::unique_ptr<simtest::TestWorld> RandomWorld(uint32_t seed) {
  simtest::ScenarioBuilder builder;
  builder.Players(3).Period(400).Horizon(200).Window(10).RepeatRate(1.0).PoolCapacity(1 << 17).Map(2, 24, 24);
  builder.UnitType({.footprintSide = 1, .actionDuration = 3});
  builder.UnitType({.footprintSide = 2, .actionDuration = 4});
  builder.UnitType({.footprintSide = 3, .actionDuration = 5});
  for (uint32_t i = 0; i < 50; ++i) {
    const uint32_t roll = Mix(seed, 77, i, 0);
    builder.Unit({.type = roll % 3,
                  .owner = (roll >> 2) % 3,
                  .x = (roll >> 4) % 21,
                  .y = (roll >> 9) % 21,
                  .z = (roll >> 14) % 2,
                  .rotation = (roll >> 16) % 8});
  }
  return builder.Build();
}

}  // namespace churn
