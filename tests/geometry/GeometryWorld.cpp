// Shared test worlds of the geometry tests.
#include "GeometryTestWorlds.h"

namespace geotest {

// Both lambdas pick the same hill cells, so tile byte and ground height change together there; the
// single object places the one one-cell model, the wall.
MapSpec HillMap() {
  MapSpec spec;
  spec.ground = [](uint32_t x, uint32_t y) -> uint8_t { return (x == 8 || x == 9) && y <= 3 ? 5 : 0; };
  spec.tile = [](uint32_t x, uint32_t y) -> uint8_t { return (x == 8 || x == 9) && y <= 3 ? 0x13 : 0; };
  content::FootprintModelFile wall;
  wall.height = 3.0f;
  wall.size = 1;
  wall.mask = {3};
  spec.models = {wall};
  spec.objects = {{5, 10, 0, 0, 0}};  // model 0: the wall
  return spec;
}

std::vector<TypeSpec> StandardTypes() {
  // Sized by kTypeCount so each StandardType value indexes its spec; MakeType's arguments run
  // side, height, sight radius, sight height, detection, detectability, flags.
  std::vector<TypeSpec> types(kTypeCount);
  types[kScout] = MakeType(1, 1.0f, 5, 2);
  types[kTower] = MakeType(1, 4.0f);
  types[kBig] = MakeType(2, 1.0f);
  types[kLow] = MakeType(1, 0.5f);
  types[kLevel] = MakeType(1, 1.0f);
  types[kHigh] = MakeType(1, 1.5f);
  types[kWideTall] = MakeType(2, 4.0f);
  types[kDetector] = MakeType(1, 1.0f, 5, 2, 0x02);
  types[kHider] = MakeType(1, 1.0f, -1, 0, 0, 0x02);
  types[kFreeSight] = MakeType(1, 1.0f, 5, 2, 0, 0, 0x400);
  types[kBlind] = MakeType(1, 1.0f, -1);
  types[kHuge] = MakeType(130, 1.0f);
  return types;
}

std::unique_ptr<GeometryWorld> MakeWorld(const std::vector<Placed>& units, uint32_t players,
                                         const std::vector<simtest::TestPlayer>& playerSpecs) {
  simtest::ScenarioBuilder builder;
  builder.Players(players);
  for (size_t p = 0; p < playerSpecs.size(); ++p) builder.Player(static_cast<uint32_t>(p), playerSpecs[p]);
  // Units are added in the order given, so world->Unit(i) below is units[i].
  for (const Placed& u : units) builder.Unit({.type = u.type, .owner = u.owner, .x = u.x, .y = u.y, .z = u.z});
  auto world = std::make_unique<GeometryWorld>(HillMap(), StandardTypes(), builder.Build());
  // After building, each unit's head record gets its second owner, and hidden units get status 1.
  for (size_t i = 0; i < units.size(); ++i) {
    sim::TimelineRecord& head = world->game->Head(world->Unit(i));
    sim::unit::second_owner.Write(head, units[i].secondOwner);
    if (units[i].hidden) sim::unit::status.Write(head, 1);
  }
  return world;
}

// The same cursor taking as GeometryWorld::TakeCursors, on any timeline and without rebuilding a
// tree; an object with no version in force at the tick gets its head.
void TakeCursorsAt(const sim::WorldTimeline& world, sim::RecordCursors& cursors, uint32_t tick) {
  for (uint32_t o = 0; o < world.HighWaterMark(); ++o) {
    sim::SlotRef slot = world.VersionInForce(o, tick);
    if (slot == sim::kNoSlot) slot = world.Head(o);
    cursors[o] = slot;
  }
}

}  // namespace geotest
