// The standard small world of the geometry tests: a 16 x 16 map of four layers (layer
// height 2) with a hill of height 5 at x 8-9, y 0-3 and a wall (terrain model 0, height 3)
// at (5, 10); and a set of unit types with footprints and sight.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GeometryWorld.h"

namespace geotest {

enum StandardType : uint32_t {
  kScout,      // sees 5 cells, height 1
  kTower,      // height 4
  kBig,        // 2 x 2, height 1
  kLow,        // height 0.5
  kLevel,      // height 1
  kHigh,       // height 1.5
  kWideTall,   // 2 x 2, height 4
  kDetector,   // a scout that detects hidden class bit 0x02
  kHider,      // detectable by bit 0x02, no sight
  kFreeSight,  // a scout that needs no line of sight
  kBlind,      // no sight
  kHuge,       // side 130, above the load limit
  kTypeCount
};

struct Placed {
  uint32_t type = kScout;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t z = 0;
  uint32_t owner = 0;
  uint32_t secondOwner = 15;
  bool hidden = false;
};

MapSpec HillMap();
std::vector<TypeSpec> StandardTypes();
// The standard map and types with these units (present from tick 0), cursors at tick 0.
std::unique_ptr<GeometryWorld> MakeWorld(const std::vector<Placed>& units, uint32_t players = 2,
                                         const std::vector<simtest::TestPlayer>& playerSpecs = {});
// Cursors on the versions in force at `tick` (a chain that starts later: its head).
void TakeCursorsAt(const sim::WorldTimeline& world, sim::RecordCursors& cursors, uint32_t tick);

// The random-world tests' small deterministic draw: a number below `below`.
struct Draw {
  uint32_t state = 0;
  uint32_t operator()(uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  }
};

// `count` units of mixed types (2 x 2 footprints, hidden units, units on upper layers) on
// cells below `side`, owners below `owners`.
inline std::vector<Placed> RandomMixedUnits(Draw& next, int count, uint32_t side, uint32_t owners) {
  const uint32_t types[] = {kScout, kBig, kBlind, kHider, kDetector, kWideTall, kLow};
  std::vector<Placed> placed;
  for (int n = 0; n < count; ++n) {
    Placed unit;
    unit.type = types[next(std::size(types))];
    unit.x = next(side);
    unit.y = next(side);
    unit.z = next(4) == 0 ? 1 : 0;
    unit.owner = next(owners);
    unit.hidden = unit.type == kHider && next(2) == 0;
    placed.push_back(unit);
  }
  return placed;
}

// Test names of a table of cases: the case's `name` with every character other than a
// letter or a digit turned into '_'.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    std::string name = info.param.name;
    for (char& ch : name) {
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
  }
};

}  // namespace geotest
