// A small game for action tests: a test world, object types made here (footprints, limits,
// profiles, actions), an updater with ActionHooks, and helpers that perform an action for a
// unit at the updater's tick.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "SimScenario.h"
#include "sim/CustomActions.h"
#include "sim/ObjectTypeTable.h"
#include "sim/TileMap.h"
#include "sim/Updater.h"

namespace actiontest {

// An effect with probability 1.
ActionEffect Effect(int8_t kind, bool onSelf, int16_t parameter = 0, uint32_t value = 0, int16_t op = 0);
uint32_t FloatBits(float f);
uint32_t Packed(uint32_t x, uint32_t y, uint32_t layer = 0);

// A type with a square footprint of `side`, the given maxima, hit chance 0 against it,
// capacity `capacity`, view cone of the whole half plane, and `actions` (action 0 when
// none is given: an instant action without effects).
ObjectType MakeType(int16_t maxHp, uint8_t side, uint16_t capacity = 0);

struct ActionGame {
  std::unique_ptr<simtest::TestWorld> world;
  TileMap map;  // flat open ground of the world's map size, two layers
  ObjectTypeTable types;
  sim::GameTables tables;
  sim::ActionHooks hooks;
  std::unique_ptr<sim::Updater> updater;

  // `types` must be filled before Start (footprint model i is the one of side i + 1).
  explicit ActionGame(std::unique_ptr<simtest::TestWorld> built);
  // Adds a type (its footprint model made for its side); returns its class.
  uint32_t AddType(ObjectType type, uint8_t side);
  // Makes the updater and steps it to `tick` (units present).
  void Start(uint32_t tick = 2);

  sim::ObjectUpdateContext Context(uint32_t object);
  const sim::TimelineRecord& Now(uint32_t object) const { return *updater->CursorVersion(object); }
  // Performs action `action` of the unit's class at the updater's tick.
  int32_t Perform(uint32_t object, uint32_t action, sim::ActionRun& run);
  int32_t Perform(uint32_t object, uint32_t action, uint32_t target = 0, uint32_t parameter = 0);
  // Performs one effect as the only effect of a fresh instant action of the unit's class.
  int32_t PerformEffect(uint32_t object, const ActionEffect& effect, uint32_t target = 0, uint32_t parameter = 0,
                        sim::ActionRun* runOut = nullptr);
};

}  // namespace actiontest
