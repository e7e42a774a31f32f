// Test scenarios for the simulation, built in C++ without any file loader.
//
// A ScenarioBuilder describes a small game: players with their starting resources, unit types,
// a small map and the units on it. Build() gives a TestWorld that owns a RecordPool and a
// WorldTimeline laid out as the game loader lays them out:
//
//   objects 0 .. P        command objects, each a kind-0 head at tick 0 with a zero payload
//   objects P+1 .. 2P     player state objects, kind-0 head at tick 0 with the resources
//   object 2P+1           the global object, kind-0 head at tick 0
//   objects 2P+2 ...      the units, in the order given, each a kind-0 head at its tick,
//                         numbered as WorldTimeline::CreateObject numbers them (source: the global
//                         object, creation tick 0)
//
// With a repeat rate above 0, repeats (kind 63) follow every head of a player state, the
// global object and each unit, as the loader adds them. The TestWorld then offers small
// writers for hand-made chains: further versions of an object, player commands, spawn events.
//
// Example:
//   auto game = simtest::ScenarioBuilder().Players(2).Window(10).Period(1000)
//                   .UnitType({.maxHp = 100}).Unit({.owner = 0, .x = 3, .y = 4}).Build();
//   uint32_t u = game->units[0];
//   game->AddVersion(u, 20, sim::RecordKind::Written, [](sim::TimelineRecord& v) { sim::unit::hp.Write(v, 50); });
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/RecordPool.h"
#include "sim/TimelineRecord.h"
#include "sim/UnitFields.h"
#include "sim/WorldTimeline.h"

namespace simtest {

// What the simulation needs of an object type, without a class file.
struct TestUnitType {
  std::string name = "unit";
  uint32_t maxHp = 100;
  uint32_t maxEnergy = 50;
  uint32_t maxAmmo = 10;
  uint32_t maxArmor = 2;
  uint32_t footprintSide = 1;   // square footprint in cells
  uint32_t actionDuration = 8;  // base duration of the type's first action, in ticks
};

// A small map stand-in: layers of width x height cells with one height byte per cell.
struct TestMap {
  uint32_t layers = 1;
  uint32_t width = 16;
  uint32_t height = 16;
  std::vector<uint8_t> heights;  // width x height, row by row

  uint8_t HeightAt(uint32_t x, uint32_t y) const {
    return x < width && y < height ? heights[size_t{y} * width + x] : 0;
  }
};

// A player's starting resources (the player state object's first version).
struct TestPlayer {
  int32_t power = 0;
  uint32_t materials = 0;
  uint32_t reserveSoldiers = 0;
  uint32_t rareMaterials = 0;
  uint32_t allyMask = 0;
  uint32_t visionMask = 0;
};

// A unit placed at the start. Unset maxima come from the type.
struct TestUnit {
  uint32_t type = 0;
  uint32_t owner = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t z = 0;
  uint32_t rotation = 0;
  int64_t hp = -1;      // -1: the type's maximum
  uint32_t energy = 0;
  uint32_t tick = 0;    // tick of the head version
};

class TestWorld {
 public:
  TestWorld() = default;
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  sim::RecordPool pool;
  sim::WorldTimeline world;
  std::vector<TestUnitType> types;
  TestMap map;
  std::vector<uint32_t> units;  // object numbers of the units, in the order given
  double repeatRate = 0.0;

  uint32_t Players() const { return world.PlayerCount(); }
  sim::TimelineRecord& V(sim::SlotRef slot) { return world.Version(slot); }
  sim::TimelineRecord& Head(uint32_t object) { return world.Version(world.Head(object)); }

  // A new version of `object` at `tick`: a copy of the version in force at `tick` (the head
  // when the chain starts later), stamped `kind`, linked behind every version whose tick is
  // not above `tick`, then passed to `edit`.
  sim::SlotRef AddVersion(uint32_t object, uint32_t tick, sim::RecordKind kind,
                          const std::function<void(sim::TimelineRecord&)>& edit = {});

  // A unit command (kind 59) of `player` at `tick`: word 2 names the object and order, word 3
  // holds the value; `generated` sets word 2 bit 24 (commands the unit code made itself).
  sim::SlotRef AddUnitCommand(uint32_t player, uint32_t tick, uint32_t object, uint32_t order, uint32_t value,
                              bool generated = false);
  // A relation command (kind 57, or 58 with `second`) of `player` about `other` at `tick`.
  // `word2Low` is what its word 2 bits 0-15 happen to hold (kept from the copied version).
  sim::SlotRef AddRelationCommand(uint32_t player, uint32_t tick, uint32_t other, bool on, bool second = false,
                                  uint32_t word2Low = 0);

  // The event version (kind 57) of `source` at `tick` and the objects it spawns: each gets its
  // number from CreateObject (a re-simulated spawn gets its old number back and its head is
  // restamped to kind 0) and, when new, a kind-0 head of the given type. Returns the objects.
  std::vector<uint32_t> Spawn(uint32_t source, uint32_t tick, uint32_t count, uint32_t type = 0);

  // A unit's first version as the builder writes it (kind 0 at `spec.tick`).
  sim::TimelineRecord UnitVersion(const TestUnit& spec) const;
};

class ScenarioBuilder {
 public:
  ScenarioBuilder& Players(uint32_t count);
  ScenarioBuilder& Player(uint32_t index, const TestPlayer& player);
  ScenarioBuilder& PoolCapacity(uint32_t slots);
  ScenarioBuilder& Period(uint32_t ticks);
  ScenarioBuilder& Horizon(uint32_t ticks);
  ScenarioBuilder& Window(uint32_t ticks);
  ScenarioBuilder& RepeatRate(double rate);
  ScenarioBuilder& Map(uint32_t layers, uint32_t width, uint32_t height, uint8_t heightValue = 0);
  ScenarioBuilder& UnitType(const TestUnitType& type);
  ScenarioBuilder& Unit(const TestUnit& unit);

  // Builds the world. Fails the calling test (and returns null) when set-up fails.
  std::unique_ptr<TestWorld> Build() const;

 private:
  uint32_t playerCount_ = 2;
  std::vector<TestPlayer> players_;
  uint32_t poolCapacity_ = 4096;
  uint32_t period_ = 1000;
  uint32_t horizon_ = 500;
  uint32_t window_ = 10;
  double repeatRate_ = 0.0;
  TestMap map_;
  std::vector<TestUnitType> types_;
  std::vector<TestUnit> units_;
};

}  // namespace simtest
