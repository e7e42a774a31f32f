// The visibility sets kept between updates (only units near a change look again) against
// the sets of a fresh state, which looks from every unit, on random worlds changed at
// random between ticks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "GeometryTestWorlds.h"
#include "sim/UnitFields.h"
#include "sim/Visibility.h"

using namespace geotest;
using sim::VisibilityState;

namespace {

constexpr uint32_t kMapSide = 48;
constexpr uint32_t kPlayers = 3;

struct Random {
  std::mt19937 engine;
  uint32_t operator()() { return static_cast<uint32_t>(engine()); }
};

// Rolling ground with hills, a few walls of terrain model 0.
MapSpec RandomMap(Random& random) {
  MapSpec spec = HillMap();
  spec.width = spec.height = kMapSide;
  spec.layers = 4;
  const uint32_t hillX = random() % kMapSide;
  const uint32_t hillY = random() % kMapSide;
  spec.ground = [hillX, hillY](uint32_t x, uint32_t y) -> uint8_t {
    const uint32_t dx = x > hillX ? x - hillX : hillX - x;
    const uint32_t dy = y > hillY ? y - hillY : hillY - y;
    return dx + dy < 6 ? static_cast<uint8_t>(6 - (dx + dy)) : 0;
  };
  spec.tile = nullptr;
  spec.objects.clear();
  for (int i = 0; i < 12; ++i) {
    spec.objects.push_back({static_cast<int16_t>(random() % kMapSide), static_cast<int16_t>(random() % kMapSide), 0,
                            0, 0});
  }
  return spec;
}

// The standard types and two that see far beyond a block of the kept lists.
constexpr uint32_t kFarScout = kTypeCount;
constexpr uint32_t kFarFreeSight = kTypeCount + 1;
std::vector<TypeSpec> Types() {
  std::vector<TypeSpec> types = StandardTypes();
  types.push_back(MakeType(1, 1.0f, 14, 3));
  types.push_back(MakeType(2, 1.0f, 12, 2, 0x02, 0, 0x400));
  return types;
}
const uint32_t kTypes[] = {kScout, kTower,    kBig,   kLow,      kLevel,        kHigh,
                           kWideTall, kDetector, kHider, kFreeSight, kBlind, kFarScout, kFarFreeSight, kFarScout};

struct Changes {
  bool moves = true;
  bool kinds = true;    // units leaving, coming in and pending
  bool owners = true;   // owners, second owners, hiding, classes, layers
  bool players = true;  // shared vision and the right to see every unit
  bool fog = true;      // fog of war switched
  bool crowd = false;   // many changes every tick
  bool tenth = false;   // a tenth of the units changed every tick
};

void ExpectSame(const VisibilityState& kept, const VisibilityState& fresh, uint32_t end, const std::string& where) {
  for (uint32_t p = 0; p <= 16; ++p) {
    for (uint32_t o = 0; o < end; ++o) {
      ASSERT_EQ(kept.IsVisible(p, o), fresh.IsVisible(p, o)) << where << " player " << p << " object " << o;
    }
  }
}

void RunRandomWorld(uint32_t seed, const Changes& changes, uint32_t& incrementalLooks) {
  Random random{std::mt19937(seed)};
  simtest::ScenarioBuilder builder;
  builder.Players(kPlayers);
  for (uint32_t p = 0; p < kPlayers; ++p) {
    builder.Player(p, {.allyMask = random() & 7u, .visionMask = random() % 3 == 0 ? (random() & 7u) : 0u});
  }
  const uint32_t count = 40 + random() % 40;
  for (uint32_t i = 0; i < count; ++i) {
    builder.Unit({.type = kTypes[random() % std::size(kTypes)],
                  .owner = random() % 8 == 0 ? 15u : random() % kPlayers,
                  .x = random() % kMapSide,
                  .y = random() % kMapSide,
                  .z = random() % 6 == 0 ? 1u : 0u});
  }
  GeometryWorld world(RandomMap(random), Types(), builder.Build());
  ASSERT_TRUE(world.loaded) << world.loadError;
  sim::WorldTimeline& timeline = world.game->world;
  const uint32_t end = timeline.HighWaterMark();

  VisibilityState kept(kPlayers);
  bool fog = true;
  std::vector<uint8_t> lastSeen;
  for (uint32_t tick = 0; tick < 40; ++tick) {
    if (tick > 0) {
      const uint32_t edits = changes.crowd ? count : changes.tenth ? count / 10 + 1 : 1 + random() % 4;
      for (uint32_t e = 0; e < edits; ++e) {
        const uint32_t object = world.Unit(random() % count);
        sim::TimelineRecord& v = world.game->Head(object);
        switch (random() % 10) {
          case 0:
          case 1:
          case 2:
            if (!changes.moves) break;
            sim::unit::x.Write(v, std::clamp<int64_t>(sim::unit::x.Read(v) + int64_t(random() % 5) - 2, 0, kMapSide - 1));
            sim::unit::y.Write(v, std::clamp<int64_t>(sim::unit::y.Read(v) + int64_t(random() % 5) - 2, 0, kMapSide - 1));
            break;
          case 3:
            if (!changes.moves) break;
            sim::unit::x.Write(v, random() % kMapSide);  // a long jump
            sim::unit::y.Write(v, random() % kMapSide);
            sim::unit::rotation.Write(v, random() % 8);
            break;
          case 4: {
            if (!changes.kinds) break;
            // Present kinds among themselves (written, refreshed, spawned, leaving) change
            // nothing the kept lists hold; a unit that stops being present does.
            static const sim::RecordKind kinds[] = {sim::RecordKind::Written,   sim::RecordKind::Written,
                                                    sim::RecordKind::Removed,   sim::RecordKind::Ended,
                                                    sim::RecordKind::Pending,   sim::RecordKind::TimeJump,
                                                    sim::RecordKind::Vanishing, sim::RecordKind::Refreshed,
                                                    sim::RecordKind::Spawned,   sim::RecordKind::Repeat};
            v.SetKind(kinds[random() % std::size(kinds)]);
            break;
          }
          case 5:
            if (!changes.owners) break;
            sim::unit::owner.Write(v, random() % 5 == 0 ? 15u : random() % (kPlayers + 1));
            sim::unit::second_owner.Write(v, random() % 3 == 0 ? random() % kPlayers : 15u);
            break;
          case 6:
            if (!changes.owners) break;
            sim::unit::status.Write(v, sim::unit::status.Read(v) ^ 1);
            break;
          case 7:
            if (!changes.owners) break;
            sim::unit::class_.Write(v, kTypes[random() % std::size(kTypes)]);
            break;
          case 8:
            if (!changes.owners) break;
            // Up a layer, down to the ground, or carried.
            sim::unit::z.Write(v, random() % 3 == 0 ? sim::unit::kCarriedLayer : random() % 3);
            break;
          default:
            if (!changes.players) break;
            for (uint32_t p = 0; p < kPlayers; ++p) {
              if (random() % 2) continue;
              sim::TimelineRecord& state = world.game->Head(static_cast<uint32_t>(timeline.PlayerStateObject(p)));
              sim::player::vision_mask.Write(state, random() & 7u);
              sim::player::ally_mask.Write(state, random() & 7u);
              if (random() % 4 == 0) state.words[2] ^= 1u << 26;
            }
            break;
        }
      }
      if (changes.fog && random() % 8 == 0) fog = !fog;
    }
    world.TakeCursors(tick);
    kept.Update(world.Geometry(), tick, fog);
    VisibilityState fresh(kPlayers);
    fresh.Update(world.Geometry(), tick, fog);
    const std::string where = "seed " + std::to_string(seed) + " tick " + std::to_string(tick);
    ExpectSame(kept, fresh, end, where);
    if (::testing::Test::HasFatalFailure()) return;
    // The previous sets are the last tick's current ones, as after a whole update.
    if (!lastSeen.empty()) {
      for (uint32_t p = 0; p < kPlayers; ++p) {
        for (uint32_t o = 0; o < end; ++o) {
          ASSERT_EQ(kept.WasVisible(p, o), lastSeen[size_t{p} * end + o] != 0) << where << " player " << p;
        }
      }
    }
    // Changed: some player's bit differs between the two sets.
    for (uint32_t o = 0; o < end; ++o) {
      bool differs = false;
      for (uint32_t p = 0; p < kPlayers; ++p) differs = differs || kept.IsVisible(p, o) != kept.WasVisible(p, o);
      ASSERT_EQ(kept.Changed(o), differs) << where << " object " << o;
    }
    lastSeen.assign(size_t{kPlayers} * end, 0);
    for (uint32_t p = 0; p < kPlayers; ++p) {
      for (uint32_t o = 0; o < end; ++o) lastSeen[size_t{p} * end + o] = kept.IsVisible(p, o) ? 1 : 0;
    }
    if (tick > 0 && kept.LastLookers() < fresh.LastLookers()) ++incrementalLooks;
  }
}

struct RandomCase {
  std::string name;
  Changes changes;
};

class KeptSight : public testing::TestWithParam<RandomCase> {};

TEST_P(KeptSight, EqualsLookingFromEveryUnitAfterEveryTick) {
  uint32_t incrementalLooks = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    RunRandomWorld(seed, GetParam().changes, incrementalLooks);
    if (HasFatalFailure()) return;
  }
  // The comparison means something only if kept lists were used.
  if (!GetParam().changes.crowd && !GetParam().changes.tenth) {
    EXPECT_GT(incrementalLooks, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RandomWorlds, KeptSight,
    testing::Values(RandomCase{"everything", {}}, RandomCase{"moves only", {.kinds = false, .owners = false, .players = false, .fog = false}},
                    RandomCase{"comings and goings", {.moves = false, .owners = false, .players = false}},
                    RandomCase{"owners classes layers hiding", {.moves = false, .kinds = false}},
                    RandomCase{"crowd", {.crowd = true}},
                    RandomCase{"a tenth moving", {.kinds = false, .owners = false, .players = false, .fog = false, .tenth = true}}),
    CaseName{});

// A copy of another state's sets in between keeps the kept lists true to this state's units.
TEST(KeptSightCopy, CopyFromAnotherStateInBetween) {
  auto world = MakeWorld({{kScout, 2, 12, 0, 0}, {kBlind, 5, 12, 0, 1}, {kScout, 14, 14, 0, 1}});
  VisibilityState kept(2);
  VisibilityState other(2);
  kept.Update(world->Geometry(), 0, true);
  sim::unit::x.Write(world->game->Head(world->Unit(1)), 14);
  world->TakeCursors(0);
  other.Update(world->Geometry(), 0, true);
  kept.CopyFrom(other);
  kept.Update(world->Geometry(), 1, true);
  VisibilityState fresh(2);
  fresh.Update(world->Geometry(), 1, true);
  ExpectSame(kept, fresh, world->game->world.HighWaterMark(), "after copy");
}

}  // namespace
