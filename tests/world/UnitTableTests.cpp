// The unit table taking world updates laid out as the engine writes them: complete and
// partial updates, short items, carried units, removals, the fog grid, commander chains, the
// player rows, the environment and the object list.
#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <map>
#include <random>

#include "WorldUpdateItems.h"
#include "host/GameLoader.h"
#include "host/ObjectLayout.h"
#include "session/ClientGame.h"
#include "sim/UnitFields.h"
#include "world/UnitTable.h"

namespace {

using world::UnitTable;
using world_items::Message;
using world_items::UnitVersion;
namespace u = sim::unit;

struct TestTypes : world::UnitTypeSource {
  std::map<uint32_t, uint16_t> sight{{1, 0}, {2, 2}, {3, 1}, {4, 5}};
  bool Known(uint32_t type) const override { return sight.count(type) != 0; }
  uint16_t SightRadius(uint32_t type) const override { return Known(type) ? sight.at(type) : 0; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
};

struct CountingOutlet : ClientGameOutlet {
  std::map<uint16_t, int32_t> settings;
  int buttons = 0;
  void SetSettingInt(uint16_t index, int32_t value) override { settings[index] = value; }
  void UpdateCommandButtons() override { ++buttons; }
};

// One player: slots 0-3 belong to it, units start at 4.
struct UnitTableTest : ::testing::Test {
  TestTypes types;
  LocalPlayerState player{1, 0};
  UnitTable table{32, 32, 2, 1, &types, &player, ScenarioSetupBlock{}};
  CountingOutlet outlet;

  void SetUp() override { table.SetOutlet(&outlet); }
  void Apply(const Message& m, bool complete, double time = 1.0, uint32_t tick = 100) {
    const auto bytes = m.Bytes();
    table.ApplyWorldUpdate(bytes, complete, time, tick);
  }
  std::vector<uint16_t> Present() const {
    std::vector<uint16_t> out;
    for (int32_t s = 0; s < table.EndIndex(); ++s)
      if (table.Record(static_cast<uint16_t>(s)).present) out.push_back(static_cast<uint16_t>(s));
    return out;
  }
  void FillAll(uint32_t from, uint32_t to) {
    Message m;
    for (uint32_t s = from; s <= to; ++s) m.Unit(UnitVersion(s));
    m.End();
    Apply(m, true);
  }
};

TEST_F(UnitTableTest, CompleteUpdateClearsSlotsBetweenAndAfterItsUnits) {
  FillAll(4, 30);
  ASSERT_EQ(Present().size(), 27u);
  Apply(Message().Unit(UnitVersion(10)).Unit(UnitVersion(20)).End(), true);
  EXPECT_EQ(Present(), (std::vector<uint16_t>{10, 20}));
  EXPECT_EQ(table.CompleteCursor(), 0);
  EXPECT_EQ(table.EndIndex(), 31);
}

TEST_F(UnitTableTest, CompleteUpdateOverSeveralMessagesClearsOnlyAtItsEnd) {
  FillAll(4, 30);
  Apply(Message().Unit(UnitVersion(10)), true);
  EXPECT_EQ(table.CompleteCursor(), 10);
  EXPECT_TRUE(table.Record(25).present);
  Apply(Message().Unit(UnitVersion(20)).End(), true);
  EXPECT_EQ(Present(), (std::vector<uint16_t>{10, 20}));
}

TEST_F(UnitTableTest, LostEndItemStartsTheNextCompleteUpdateAfresh) {
  FillAll(4, 30);
  Apply(Message().Unit(UnitVersion(4)).Unit(UnitVersion(25)), true);  // its end item is lost
  EXPECT_EQ(table.CompleteCursor(), 25);
  Apply(Message().Unit(UnitVersion(12)).End(), true);
  EXPECT_EQ(Present(), (std::vector<uint16_t>{12}));
}

TEST_F(UnitTableTest, PartialUpdateClearsNothing) {
  FillAll(4, 8);
  Apply(Message().Unit(UnitVersion(6)).End(), false);
  EXPECT_EQ(Present().size(), 5u);
}

TEST_F(UnitTableTest, ShortItemAfterFullKeepsDetailsAndClearsCommanderAndName) {
  sim::TimelineRecord v = UnitVersion(9, 4);
  u::energy.Write(v, 300);  // nine bits
  u::ammo.Write(v, 17);
  u::experience.Write(v, 33);
  u::commander.Write(v, 12);
  u::hit_layer.Write(v, 2);
  u::objective.Write(v, 5);
  u::objparams.Write(v, 0x12345);
  u::PushObjective(v, {7, 0x222, true});
  u::PushObjective(v, {8, 0x333, true});
  Apply(Message().Unit(v, 44, 900, true), false);
  const world::UnitRecord& r = table.Record(9);
  EXPECT_EQ(r.energy, 300);
  EXPECT_EQ(r.commander, 12);
  EXPECT_EQ(r.nameNumber, 44);
  EXPECT_EQ(r.age, 900u);
  EXPECT_EQ(r.orderCode, 5);
  EXPECT_EQ(r.orderTarget, 0x12345u);
  ASSERT_EQ(r.queuedCount, 2);
  EXPECT_EQ(r.queuedCodes[0], 7);
  EXPECT_EQ(r.queuedTargets[0], 0x222u);
  EXPECT_EQ(r.queuedCodes[1], 8);
  EXPECT_EQ(r.queuedTargets[1], 0x333u);
  EXPECT_TRUE(r.detailed);

  u::hp.Write(v, 7);
  u::x.Write(v, 11);
  Apply(Message().Short(v), false);
  EXPECT_EQ(r.health, 7);
  EXPECT_EQ(r.x, 11);
  EXPECT_EQ(r.energy, 300);
  EXPECT_EQ(r.ammo, 17);
  EXPECT_EQ(r.experience, 33);
  EXPECT_EQ(r.hitLayer, 2);
  EXPECT_EQ(r.queuedCount, 2);
  EXPECT_EQ(r.orderCode, 5);
  EXPECT_EQ(r.commander, 0);
  EXPECT_EQ(r.nameNumber, 0);
  EXPECT_EQ(r.age, 0u);
  EXPECT_TRUE(r.present);
  EXPECT_FALSE(r.detailed);
}

TEST_F(UnitTableTest, ActionFieldsFollowRemaining) {
  struct Case {
    uint32_t action, remaining, duration, marker, startFacing, facing;
    uint8_t wantAction;
    uint16_t wantDuration;
    uint8_t wantMarker, wantStartFacing;
    uint32_t wantStartTick;
  };
  const Case cases[] = {
      // Idle: whatever the bits say, ":" with duration 0 and the start facing the facing.
      {12, 0, 20, 3, 5, 2, world::kActionIdle, 0, 0, 2, 100},
      // Running: start tick = message tick - duration + remaining.
      {12, 8, 20, 3, 5, 2, 12, 20, 3, 5, 88},
  };
  for (const Case& c : cases) {
    sim::TimelineRecord v = UnitVersion(5);
    u::action.Write(v, c.action);
    u::ai_service_time.Write(v, c.remaining);
    u::service_timeout.Write(v, c.duration);
    u::move_marker.Write(v, c.marker);
    u::start_rotation.Write(v, c.startFacing);
    u::rotation.Write(v, c.facing);
    for (int shortForm = 0; shortForm < 2; ++shortForm) {
      SCOPED_TRACE(testing::Message() << c.remaining << " short " << shortForm);
      Message m;
      if (shortForm != 0) m.Short(v);
      else m.Unit(v);
      Apply(m, false, 1.0, 100);
      const world::UnitRecord& r = table.Record(5);
      EXPECT_EQ(r.Action(), c.wantAction);
      EXPECT_EQ(r.motion.duration, c.wantDuration);
      EXPECT_EQ(r.moveMarker, c.wantMarker);
      EXPECT_EQ(r.startRotation, c.wantStartFacing);
      EXPECT_EQ(r.rotation, c.facing);
      EXPECT_EQ(r.actionStartTick, c.wantStartTick);
    }
  }
}

TEST_F(UnitTableTest, CarriedUnitHoldsItsCarrierKeepsYAndIsNotInTheFog) {
  player.rows[0].allianceMask2 = 0;
  sim::TimelineRecord v = UnitVersion(6, 4, 0, 9, 13);
  Apply(Message().Unit(v), false);
  ASSERT_EQ(table.Record(6).y, 13);
  u::SetCarried(v, 5);
  Apply(Message().Unit(v), false);
  const world::UnitRecord& r = table.Record(6);
  EXPECT_TRUE(r.Carried());
  EXPECT_EQ(r.x, 5);
  EXPECT_EQ(r.y, 13);
  EXPECT_EQ(table.ResolveOutermostUnit(6), 5);
  table.EndFrame(true);
  for (uint8_t cell : table.FogGrid()) ASSERT_EQ(cell, UnitTable::kFogHidden);

  // A carrier beyond the unit ids is none.
  u::holder.Write(v, 70000);
  Apply(Message().Unit(v), false);
  EXPECT_EQ(table.Record(6).x, 0);
  EXPECT_EQ(table.ResolveOutermostUnit(6), 6);
}

TEST_F(UnitTableTest, RemovedUnitAndUnknownTypesAndPlayerSlots) {
  FillAll(4, 8);
  Apply(Message().Removed(6), false);
  EXPECT_FALSE(table.Record(6).present);
  // A full item of an unknown type is kept but not present; a short one stays present.
  Apply(Message().Unit(UnitVersion(7, 99)), false);
  EXPECT_FALSE(table.Record(7).present);
  EXPECT_EQ(table.Record(7).type, 99);
  Apply(Message().Short(UnitVersion(8, 99)), false);
  EXPECT_TRUE(table.Record(8).present);
  // Slots of the players (below 2P + 2 = 4) are never units.
  Apply(Message().Unit(UnitVersion(3)).Unit(UnitVersion(2)), false);
  EXPECT_FALSE(table.Record(3).present);
  EXPECT_FALSE(table.Record(2).present);
}

TEST_F(UnitTableTest, ItemsAreBoundedByTheMessage) {
  // An unknown sub-kind ends the message: the unit after it is not read.
  Message m;
  m.Unit(UnitVersion(5));
  m.items.push_back(9);
  m.count++;
  m.Unit(UnitVersion(6));
  Apply(m, false);
  EXPECT_TRUE(table.Record(5).present);
  EXPECT_FALSE(table.Record(6).present);
  EXPECT_EQ(table.EndIndex(), 6);
  // A cut item is not read; a count larger than the items stops at the end.
  Message cut;
  cut.Unit(UnitVersion(7)).Unit(UnitVersion(8));
  cut.count = 200;
  auto bytes = cut.Bytes();
  bytes.resize(bytes.size() - 1);
  table.ApplyWorldUpdate(bytes, true, 1.0, 100);
  EXPECT_TRUE(table.Record(7).present);
  EXPECT_FALSE(table.Record(8).present);
  // The end index is the largest unit id of the message, not the last.
  Apply(Message().Unit(UnitVersion(40)).Unit(UnitVersion(20)), false);
  EXPECT_EQ(table.EndIndex(), 41);
}

TEST_F(UnitTableTest, UnitOffTheMapIsKeptButNotInTheFog) {
  sim::TimelineRecord v = UnitVersion(5, 4, 0, 40, 3);  // x beyond the 32-cell map
  Apply(Message().Unit(v), false);
  EXPECT_TRUE(table.Record(5).present);
  EXPECT_FALSE(table.OnMap(table.Record(5)));
  sim::TimelineRecord high = UnitVersion(6, 4, 0, 3, 3);
  u::z.Write(high, 2);  // the map has levels 0 and 1
  Apply(Message().Unit(high), false);
  EXPECT_FALSE(table.OnMap(table.Record(6)));
  table.EndFrame(true);
  for (uint8_t cell : table.FogGrid()) ASSERT_EQ(cell, UnitTable::kFogHidden);
}

TEST_F(UnitTableTest, FogRampsAndClearsWithoutFogOfWar) {
  struct Case {
    uint32_t type;  // sight radius: 2 -> 2, 3 -> 1
    std::vector<std::pair<int, int>> cells;  // (squared distance, value)
  };
  const Case cases[] = {
      {2, {{0, 0}, {1, 15}, {2, 30}, {4, 61}, {5, 61}}},
      {3, {{0, 0}, {1, 61}, {2, 61}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    UnitTable t{32, 32, 2, 1, &types, &player, ScenarioSetupBlock{}};
    const auto bytes = Message().Unit(UnitVersion(4, c.type, 0, 10, 10)).End().Bytes();
    t.ApplyWorldUpdate(bytes, true, 1.0, 100);
    t.EndFrame(true);
    const auto at = [&](int dx, int dy) { return t.FogGrid()[static_cast<size_t>(10 + dy) * 32 + 10 + dx]; };
    for (auto [d2, want] : c.cells) {
      const int dx = d2 == 5 ? 2 : d2 == 4 ? 2 : d2 >= 1 ? 1 : 0;
      const int dy = d2 == 2 ? 1 : d2 == 5 ? 1 : 0;
      EXPECT_EQ(at(dx, dy), want) << d2;
    }
    // Without fog of war everything is in sight.
    t.ApplyWorldUpdate(bytes, true, 1.0, 100);
    t.EndFrame(false);
    for (uint8_t cell : t.FogGrid()) ASSERT_EQ(cell, 0);
  }
}

TEST_F(UnitTableTest, FogCountsOwnAlliedAndSharedUnitsOnlyAndClipsToTheMap) {
  // A foreign unit is not seen through; at the map's corner the square is clipped.
  sim::TimelineRecord foreign = UnitVersion(4, 4, 1, 20, 20);
  sim::TimelineRecord own = UnitVersion(5, 4, 0, 0, 0);
  Apply(Message().Unit(foreign).Unit(own), false);
  table.EndFrame(true);
  EXPECT_EQ(table.FogGrid()[20 * 32 + 20], UnitTable::kFogHidden);
  EXPECT_EQ(table.FogGrid()[0], 0);
  player.rows[0].allianceMask2 = 1u << 1;
  Apply(Message().Unit(foreign), false);
  table.EndFrame(true);
  EXPECT_EQ(table.FogGrid()[20 * 32 + 20], 0);
  EXPECT_FLOAT_EQ(table.MeanFogUnderFootprint(std::vector<uint8_t>{1}, 20, 20, 1), 0.0f);
  EXPECT_FLOAT_EQ(table.MeanFogUnderFootprint(std::vector<uint8_t>{1}, -3, 0, 1), 0.3f);
}

// Terrain hides what lies above a unit's eye and, below it, what lies deeper than its sight
// depth; a type with flag 0x400 sees over it. The expected grid is worked out here from the
// ring and the terrain of a 16 x 16 map with a ridge, a wall and a low strip.
TEST(UnitTableFog, TerrainOccludesUnlessTheTypeSeesOverIt) {
  struct OcclusionTypes : world::UnitTypeSource {
    struct Type {
      float eye, depth;
      bool over;
    };
    std::map<uint32_t, Type> kinds{{5, {1.0f, 0.0f, false}}, {6, {1.0f, 0.0f, true}}, {7, {1.0f, 0.5f, false}},
                                   {8, {1.0f, 5.0f, false}}};
    bool Known(uint32_t type) const override { return kinds.count(type) != 0; }
    uint16_t SightRadius(uint32_t) const override { return 6; }
    int32_t HalfExtent(uint32_t) const override { return 0; }
    float EyeHeight(uint32_t type) const override { return kinds.at(type).eye; }
    float SightDepth(uint32_t type) const override { return kinds.at(type).depth; }
    bool SeesOverTerrain(uint32_t type) const override { return kinds.at(type).over; }
  } types;
  constexpr int kSide = 16;
  constexpr float kLevelHeight = 2.0f;
  // x 12 on: a wall of 3.0; x 11: a ridge of 2.0; rows 0-3 elsewhere: 0.4; the rest flat 0.
  const auto terrain = [](int32_t x, int32_t y) -> float {
    if (x >= 12) return 3.0f;
    if (x == 11) return 2.0f;
    return y <= 3 ? 0.4f : 0.0f;
  };
  struct Case {
    uint32_t type, level;
    const char* what;
  };
  const Case cases[] = {
      {5, 0, "eye 1 on the ground: the ridge half hidden, the wall hidden"},
      {6, 0, "flag 0x400: the plain ring"},
      {7, 1, "on level 1, depth 0.5: ground below 1.5 unseen, ridge and wall seen"},
      {8, 1, "on level 1, depth 5: everything in reach seen, nothing above the eye of 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalPlayerState player{1, 0};
    UnitTable t{kSide, kSide, 4, 1, &types, &player, ScenarioSetupBlock{}};
    t.SetTerrain(terrain, kLevelHeight);
    sim::TimelineRecord v = UnitVersion(4, c.type, 0, 8, 8);
    u::z.Write(v, c.level);
    t.ApplyWorldUpdate(Message().Unit(v).End().Bytes(), true, 1.0, 100);
    t.EndFrame(true);

    const auto& k = types.kinds.at(c.type);
    const double base = std::max<double>(c.level * kLevelHeight, c.level == 0 ? terrain(8, 8) : 0.0);
    const double eye = base + k.eye;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const int d2 = (x - 8) * (x - 8) + (y - 8) * (y - 8);
        int want = 61;
        if (d2 <= 36) {
          int v0 = d2 < 16 ? 0 : (d2 - 16) * 61 / 20;  // ring from 16 to 36
          bool seen = true;
          if (!k.over) {
            const double h = terrain(x, y);
            if (h > eye) {
              const double m = std::min(1.0, (h - eye) / 2.0);
              v0 = static_cast<int>((1.0 - m) * v0 + m * 61.0);
            }
            seen = !(base > h + k.depth);
          }
          if (seen) want = v0;
        }
        ASSERT_EQ(t.FogGrid()[static_cast<size_t>(y) * kSide + x], want) << x << "," << y;
      }
    }
  }
  // Spot values of the first case, by hand: inside the clear disc the ridge (2.0, one over the
  // eye) mixes half way to hidden, the wall (two over) hides fully.
  LocalPlayerState player{1, 0};
  UnitTable t{kSide, kSide, 4, 1, &types, &player, ScenarioSetupBlock{}};
  t.SetTerrain(terrain, kLevelHeight);
  t.ApplyWorldUpdate(Message().Unit(UnitVersion(4, 5, 0, 8, 8)).End().Bytes(), true, 1.0, 100);
  t.EndFrame(true);
  const auto at = [&](int x, int y) { return t.FogGrid()[static_cast<size_t>(y) * kSide + x]; };
  EXPECT_EQ(at(10, 8), 0);   // flat, d2 4
  EXPECT_EQ(at(11, 8), 30);  // ridge, d2 9: 0 mixed half way to 61
  EXPECT_EQ(at(12, 8), 61);  // wall, d2 16
  EXPECT_EQ(at(8, 3), 27);   // the low strip lies under the eye: its ring value, (25 - 16) x 61 / 20
}

TEST_F(UnitTableTest, FrameWorkRunsOncePerFrame) {
  player.AddToSelection(5);
  Apply(Message().Unit(UnitVersion(5)), false);
  Apply(Message().Unit(UnitVersion(5)), false);
  EXPECT_EQ(outlet.buttons, 0);
  EXPECT_TRUE(table.FramePending());
  table.EndFrame(true);
  EXPECT_EQ(outlet.buttons, 1);
  table.EndFrame(true);
  EXPECT_EQ(outlet.buttons, 1);
}

TEST_F(UnitTableTest, CommanderChains) {
  struct Unit {
    uint16_t id, commander;
  };
  struct Case {
    const char* name;
    std::vector<Unit> units;
    uint16_t asked, top;
    bool loop, subordinates;
  };
  const Case cases[] = {
      {"none", {{5, 0}}, 5, 5, false, false},
      {"chain", {{5, 6}, {6, 7}, {7, 0}}, 5, 7, false, false},
      {"top of a chain has subordinates", {{5, 6}, {6, 7}, {7, 0}}, 7, 7, false, true},
      {"A -> B -> A", {{5, 6}, {6, 5}}, 5, 5, true, true},
      {"own commander", {{5, 5}}, 5, 5, false, false},
      {"commander not present", {{5, 9}}, 5, 5, false, false},
      {"loop behind", {{5, 6}, {6, 7}, {7, 6}}, 5, 6, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitTable t{32, 32, 2, 1, &types, &player, ScenarioSetupBlock{}};
    Message m;
    for (const Unit& unit : c.units) {
      sim::TimelineRecord v = UnitVersion(unit.id);
      u::commander.Write(v, unit.commander);
      m.Unit(v);
    }
    const auto bytes = m.Bytes();
    t.ApplyWorldUpdate(bytes, false, 1.0, 100);
    EXPECT_EQ(t.FindTopCommander(c.asked), c.top);
    EXPECT_EQ(t.IsInCommandLoop(c.asked), c.loop);
    EXPECT_EQ(t.HasSubordinates(c.asked), c.subordinates);
  }
  EXPECT_EQ(table.FindTopCommander(0), 0);
}

TEST_F(UnitTableTest, PlayerRowsAndTheViewedPlayersSettings) {
  namespace pf = sim::player;
  sim::TimelineRecord s{};
  pf::field_f.Write(s, 9);
  pf::power.Write(s, -1234);
  pf::field_g.Write(s, 3);
  pf::materials.Write(s, 400000);
  pf::reserve_soldiers.Write(s, 8000);
  pf::field_e.Write(s, 777);
  pf::ally_mask.Write(s, 0x1234);
  pf::rare_materials.Write(s, 100000);
  pf::cust7.Write(s, 4321);
  pf::vision_mask.Write(s, 0x55);
  Apply(Message().Player(0, s).Player(20, s), false);
  const PlayerRow& row = player.rows[0];
  EXPECT_EQ(row.state, 9u);
  EXPECT_EQ(row.resource1, -1234);
  EXPECT_EQ(row.flags, 3u);
  EXPECT_EQ(row.resource2, 400000u);
  EXPECT_EQ(row.resource3, 8000u);
  EXPECT_EQ(row.value4, 777u);
  EXPECT_EQ(row.value6, 0x1234);
  EXPECT_EQ(row.resource4, 100000u);
  EXPECT_EQ(row.value7, 0x55);
  EXPECT_EQ(row.value1, 4321u);
  EXPECT_EQ(outlet.settings[257], 1);
  EXPECT_EQ(outlet.settings[258], 1);
  EXPECT_EQ(outlet.settings[259], 9);
  EXPECT_EQ(outlet.settings[260], 777);
  table.EndFrame(false);
  EXPECT_EQ(outlet.buttons, 1);
}

TEST_F(UnitTableTest, EnvironmentFromTheScenarioAndFromItsItem) {
  ScenarioSetupBlock setup;
  setup.e = {255, 128, 0, 255, 255, 255, 180, 90, 10, 20, 30, 200};
  setup.values[0] = 0x1234;
  setup.s = {-20, 5, 40};
  table.SetColoursFromScenario(setup);
  const world::EnvironmentState& t = table.Environment().target;
  EXPECT_EQ(t.ambient, (std::array<uint8_t, 3>{31, 128 * 31 / 255, 0}));
  EXPECT_EQ(t.sunColour, (std::array<uint8_t, 3>{31, 31, 31}));
  EXPECT_EQ(t.azimuth, 63);
  EXPECT_EQ(t.elevation, 31);
  EXPECT_EQ(t.fogColour, (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(t.fogDensity, 200 & 0x7F);
  EXPECT_EQ(t.levelByte, 0x34);
  EXPECT_EQ(t.vector, (std::array<int8_t, 3>{-15, 5, 16}));
  EXPECT_EQ(table.Environment().previous, t);
  EXPECT_EQ(table.Environment().duration, 0);

  // The world object's first item carries the same state.
  sim::TimelineRecord g{};
  WriteWorldObjectSettings(g, setup);
  UnitTable other{32, 32, 2, 1, &types, &player, ScenarioSetupBlock{}};
  const auto bytes = Message().World(g).Bytes();
  other.ApplyWorldUpdate(bytes, false, 3.0, 50);
  EXPECT_EQ(other.Environment().target, t);
  EXPECT_EQ(other.Environment().previous, t);

  // A transition: halfway from the previous to the target state.
  sim::global::WriteSetting(g, 12, 100);  // S13, the fog density
  g.words[2] = (10u << 6) | (20u << 16);  // 10 of 20 ticks left
  const auto changed = Message().World(g).Bytes();
  other.ApplyWorldUpdate(changed, false, 30.0, 50);
  EXPECT_EQ(other.Environment().endTick, 40u);
  EXPECT_EQ(other.Environment().target.fogDensity, 100);
  EXPECT_EQ(other.Environment().previous.fogDensity, 200 & 0x7F);
  const world::EnvironmentFrame half = other.EnvironmentAt(30.0);
  EXPECT_NEAR(half.fogDensity, (100 + 72) / 2.0 * 0.08 * 0.0078125, 1e-6);
  EXPECT_NEAR(other.EnvironmentAt(1000.0).fogDensity, 100 * 0.08 * 0.0078125, 1e-6);
}

TEST_F(UnitTableTest, ObjectList) {
  // An empty table: the header and a count of 0.
  EXPECT_EQ(table.ObjectListBytes().size(), 15u);
  sim::TimelineRecord a = UnitVersion(4, 4, 0, 3, 4, 90);
  u::energy.Write(a, 300);
  sim::TimelineRecord b = UnitVersion(5, 4, 0, 6, 7);
  u::commander.Write(b, 4);
  sim::TimelineRecord c = UnitVersion(6, 4, 0, 8, 8);
  u::commander.Write(c, 2);  // a player's slot: none
  Apply(Message().Unit(a).Unit(b).Unit(c), false);
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "unit_table_object_list.olo";
  ASSERT_TRUE(table.SaveObjectList(path.string()));
  std::vector<ObjectLayoutRecord> records;
  std::string error;
  ASSERT_TRUE(LoadObjectLayout(path.string(), records, error)) << error;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].number, 1);  // slot 4 = 2P + 2
  EXPECT_EQ(records[0].energy, 255);
  EXPECT_EQ(records[0].hp, 90);
  EXPECT_EQ(records[1].commander, 1);
  EXPECT_EQ(records[2].commander, 0);
  std::filesystem::remove(path);
  EXPECT_FALSE(table.SaveObjectList("/nonexistent-folder/x.olo"));
}

}  // namespace

namespace {

// The march done by hand: every unit record is asked instead of the tree.
uint16_t BruteForcePick(const UnitTable& table, const std::array<double, 3>& s, const std::array<double, 3>& e,
                        uint32_t width, uint32_t height, uint32_t levels) {
  const std::array<double, 3> d = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(length > 0)) return 0;
  uint16_t first = 0;
  for (int i = 0; i < 100000; ++i) {
    const double t = i / (4 * length);
    const double x = s[0] + d[0] * t, y = s[1] + d[1] * t, z = s[2] + d[2] * t;
    if (x < 0 || y < 0 || x >= width || y >= height || z <= 0) break;
    const int32_t l = static_cast<int32_t>(z);
    if (l >= static_cast<int32_t>(levels)) break;
    for (int32_t id = static_cast<int32_t>(table.FirstUnitSlot()); id < table.EndIndex(); ++id) {
      const world::UnitRecord& r = table.Record(static_cast<uint16_t>(id));
      if (!r.present || !r.detailed || r.x != static_cast<int32_t>(x) || r.y != static_cast<int32_t>(y) || r.level != l ||
          z >= r.level + 1.0 || id == first)
        continue;
      if (first == 0) {
        first = static_cast<uint16_t>(id);
        break;
      }
      const auto distance = [&](uint16_t u) {
        const std::array<double, 3> c = {table.Record(u).x + 0.5, table.Record(u).y + 0.5, table.Record(u).level + 0.5};
        const std::array<double, 3> v = {c[0] - s[0], c[1] - s[1], c[2] - s[2]};
        const double cx = v[1] * d[2] - v[2] * d[1], cy = v[2] * d[0] - v[0] * d[2], cz = v[0] * d[1] - v[1] * d[0];
        return std::sqrt(cx * cx + cy * cy + cz * cz);
      };
      return distance(static_cast<uint16_t>(id)) < distance(first) ? static_cast<uint16_t>(id) : first;
    }
  }
  return first;
}

TEST(UnitTablePick, AgreesWithAMarchOverEveryRecord) {
  TestTypes types;
  LocalPlayerState player{1, 0};
  UnitTable table{24, 24, 3, 1, &types, &player, ScenarioSetupBlock{}};
  std::mt19937 random(29);
  Message m;
  for (uint32_t id = 4; id < 60; ++id) {
    sim::TimelineRecord v = UnitVersion(id, 4, 0, random() % 24, random() % 24);
    u::z.Write(v, random() % 3);
    m.Unit(v);
  }
  const auto bytes = m.Bytes();
  table.ApplyWorldUpdate(bytes, false, 1.0, 100);
  table.EndFrame(false);
  std::uniform_real_distribution<double> cell(0.0, 24.0), high(0.0, 6.0);
  int picked = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::array<double, 3> s = {cell(random), cell(random), high(random) + 2.5};
    const std::array<double, 3> e = {cell(random), cell(random), high(random) - 3.0};
    int32_t x = -1, y = -1, level = -1;
    const uint16_t got = table.PickUnitAlongRay(s, e, true, 0, x, y, level);
    ASSERT_EQ(got, BruteForcePick(table, s, e, 24, 24, 3)) << i;
    picked += got != 0 ? 1 : 0;
  }
  EXPECT_GT(picked, 20);
  // Rays that pick nothing: zero length, not finite.
  int32_t x = 0, y = 0, level = 0;
  EXPECT_EQ(table.PickUnitAlongRay({3, 3, 2}, {3, 3, 2}, true, 0, x, y, level), 0);
  EXPECT_EQ(table.PickUnitAlongRay({3, 3, 2}, {NAN, 3, 0}, true, 0, x, y, level), 0);
  EXPECT_EQ(table.PickUnitAlongRay({INFINITY, 3, 2}, {3, 3, 0}, true, 0, x, y, level), 0);
}

TEST(UnitTableDrawn, ALeavingUnitFadesAndTheViewFollowsItOnce) {
  TestTypes types;
  LocalPlayerState player{1, 0};
  UnitTable table{24, 24, 3, 1, &types, &player, ScenarioSetupBlock{}};
  sim::TimelineRecord v = UnitVersion(5, 4);
  u::action.Write(v, world::kActionLeaving);
  u::ai_service_time.Write(v, 10);  // 10 of 10 ticks left at time 0
  u::service_timeout.Write(v, 10);
  u::action_target.Write(v, 500);  // the tick it leaves to
  const auto bytes = Message().Unit(v).Bytes();
  table.ApplyWorldUpdate(bytes, false, 0.0, 100);
  player.AddToSelection(5);
  EXPECT_TRUE(table.IsUnitDrawn(5, 4.0, true, 0.0, 1000.0));
  EXPECT_EQ(player.SentCommands().size(), 0u);
  for (double g : {6.0, 7.0, 8.0}) EXPECT_TRUE(table.IsUnitDrawn(5, g, true, 0.0, 1000.0));
  ASSERT_EQ(player.SentCommands().size(), 1u);
  EXPECT_EQ(player.SentCommands()[0].kind, 1u);
  EXPECT_EQ(player.SentCommands()[0].value, 500u);
  EXPECT_FALSE(table.IsUnitDrawn(5, 10.0, true, 0.0, 1000.0));
  EXPECT_FALSE(table.Record(5).present);
  EXPECT_EQ(player.SentCommands().size(), 1u);
  // An unknown type is never drawn.
  table.Record(5).type = 99;
  EXPECT_FALSE(table.IsUnitDrawn(5, 0.0));
}

}  // namespace

namespace {

TEST_F(UnitTableTest, SmoothingKeepsTheOldTimingWhenTheAnimationWouldStepBackByLessThanATick) {
  struct Case {
    double time;
    uint32_t tick, remaining;
    bool kept;
  };
  // The first item: 10 of 20 ticks left at time 0, tick 100 (start tick 90).
  const Case cases[] = {
      {5.5, 105, 5, true},    // 15.5 ticks run by the old timing, 15 by the new: kept
      {5.0, 105, 5, false},   // the same: the new one
      {7.0, 105, 5, false},   // two ticks back: the new one
      {5.5, 106, 4, false},   // 16 ticks run by the new timing, ahead of the old: the new one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    sim::TimelineRecord v = UnitVersion(5);
    u::action.Write(v, 12);
    u::ai_service_time.Write(v, 10);
    u::service_timeout.Write(v, 20);
    Apply(Message().Unit(v), false, 0.0, 100);
    u::ai_service_time.Write(v, c.remaining);
    Apply(Message().Unit(v), false, c.time, c.tick);
    const world::UnitRecord& r = table.Record(5);
    EXPECT_EQ(r.motion.remaining, c.kept ? 10 : c.remaining);
    EXPECT_EQ(r.motion.updateTime, c.kept ? 0.0 : c.time);
  }
}

}  // namespace

namespace {

// The start cell: the own unit on the map nearest the mean of the own units' cells; other
// owners, absent and carried units and player slots do not count.
TEST_F(UnitTableTest, OwnerStartCellIsTheOwnUnitNearestTheirMiddle) {
  int32_t x = -1, y = -1, level = -1;
  EXPECT_FALSE(table.OwnerStartCell(0, x, y, level));
  auto place = [&](uint16_t id, uint8_t owner, uint16_t cx, uint16_t cy, uint8_t lv, bool present = true) {
    world::UnitRecord r;
    r.present = present;
    r.owner = owner;
    r.x = cx;
    r.y = cy;
    r.level = lv;
    table.PlaceRecord(id, r);
  };
  place(2, 0, 16, 16, 0);                       // a player slot
  place(5, 1, 15, 15, 0);                       // another owner's unit at the middle
  place(6, 0, 2, 2, 0);
  place(7, 0, 10, 4, 1);                        // nearest the mean (8, 4)
  place(8, 0, 12, 6, 0);
  place(9, 0, 8, 4, 0, false);                  // absent, right on the mean
  place(10, 0, 8, 4, world::kCarriedLevel);     // carried
  place(11, 0, 40, 4, 0);                       // off the map: left out
  ASSERT_TRUE(table.OwnerStartCell(0, x, y, level));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 4);
  EXPECT_EQ(level, 1);
  ASSERT_TRUE(table.OwnerStartCell(1, x, y, level));
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 15);
  EXPECT_FALSE(table.OwnerStartCell(2, x, y, level));
}

}  // namespace
