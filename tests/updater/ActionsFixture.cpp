/*
 * Builds a small game for action tests. Free helpers make effects, float bit patterns, packed
 * positions and object types. ActionGame loads a flat map sized from the test world, gives every
 * added type its own square footprint model, then creates an updater and steps it forward. Types
 * go in before Start, because the updater is made from the tables there; Context, Now and Perform
 * dereference that updater, so they need Start to have run.
 */
#include "ActionsFixture.h"

#include <algorithm>
#include <bit>
#include <string>

#include <gtest/gtest.h>

#include "FlatMap.h"

namespace actiontest {

// Probability is set to 1 for every effect made here, and onSelf is stored as 1 or 0.
ActionEffect Effect(int8_t kind, bool onSelf, int16_t parameter, uint32_t value, int16_t op) {
  ActionEffect e;
  e.kind = kind;
  e.onSelf = onSelf ? 1 : 0;
  e.parameter = parameter;
  e.probability = 1.0f;
  e.value = value;
  e.op = op;
  return e;
}

// Gives the float's bit pattern as an integer; for example 1.0f gives 0x3F800000.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }
// x takes bits 0-11, y bits 12-23 and layer bits 24 up. So x=3, y=5, layer=1 gives 3 + 20480 +
// 16777216 = 16797699, and an x or y of 4096 or more spills into the next field.
uint32_t Packed(uint32_t x, uint32_t y, uint32_t layer) { return x | (y << 12) | (layer << 24); }

ObjectType MakeType(int16_t maxHp, uint8_t, uint16_t capacity) {
  ObjectType t;
  t.maxHp = maxHp;
  t.maxEnergy = 50;
  t.maxArmor = 4;
  t.maxAmmo = 20;
  t.value7 = capacity;
  t.viewConeCosine = 0.0f;
  t.maxSlope = 255;
  CustomAction idle;
  // This idle action is index 0 of every type made here; actions added later follow it.
  idle.reach = 0xFFFF;
  t.actions.push_back(idle);
  return t;
}

ActionGame::ActionGame(std::unique_ptr<simtest::TestWorld> built) : world(std::move(built)) {
  std::string error;
  // The map gets at least two layers even when the world has one, while tables.layers keeps the
  // world's own count. A failed load marks the test failed, but construction goes on.
  EXPECT_TRUE(updatertest::LoadFlatMap(map, world->map.width, world->map.height,
                                       std::max<uint32_t>(world->map.layers, 2), error))
      << error;
  tables.map = &map;
  tables.types = &types;
  tables.layers = static_cast<int32_t>(world->map.layers);
  tables.width = static_cast<int32_t>(world->map.width);
  tables.height = static_cast<int32_t>(world->map.height);
}

uint32_t ActionGame::AddType(ObjectType type, uint8_t side) {
  FootprintModel model;
  // Every cell of the side by side square is set, so the footprint is full.
  std::vector<uint8_t> mask(size_t{side} * side, 1);
  model.SetBaseMask(side, mask);
  model.used = true;
  // The index is taken before the push, so a type and its model share an index: the first call
  // gives model 0 and returns class 0.
  type.footprintModel = static_cast<int16_t>(types.footprintModels.size());
  types.footprintModels.push_back(model);
  types.types.emplace_back(std::move(type));
  types.definedTypes = static_cast<uint16_t>(types.types.size());
  return static_cast<uint32_t>(types.types.size() - 1);
}

void ActionGame::Start(uint32_t tick) {
  // The updater is made here from the world, the tables and the hooks, so types must already be
  // added.
  updater = std::make_unique<sim::Updater>(world->world, tables, &hooks);
  updater->SetSpeedFactor(1.0);
  updater->SetRunning(1);
  while (updater->CurrentTick() < tick) updater->Step();
}

sim::ObjectUpdateContext ActionGame::Context(uint32_t object) {
  sim::ObjectUpdateContext c;
  c.updater = updater.get();
  c.object = object;
  // The cursor ties the context to the version of the object that the updater currently holds.
  c.version = updater->Cursor(object);
  c.tick = updater->CurrentTick();
  return c;
}

int32_t ActionGame::Perform(uint32_t object, uint32_t action, sim::ActionRun& run) {
  sim::ObjectUpdateContext c = Context(object);
  // The type comes from the class field of the unit's version at the cursor.
  const ObjectType* type = types.Find(static_cast<uint32_t>(sim::unit::class_.Read(Now(object))));
  // A run without settings falls back to the hooks' settings.
  if (run.settings == nullptr) run.settings = &hooks.settings;
  return sim::PerformCustomAction(c, *type, action, run);
}

int32_t ActionGame::Perform(uint32_t object, uint32_t action, uint32_t target, uint32_t parameter) {
  sim::ActionRun run;
  run.target = target;
  run.parameter = parameter;
  return Perform(object, action, run);
}

int32_t ActionGame::PerformEffect(uint32_t object, const ActionEffect& effect, uint32_t target, uint32_t parameter,
                                  sim::ActionRun* runOut) {
  ObjectType* type = types.Find(static_cast<uint32_t>(sim::unit::class_.Read(Now(object))));
  CustomAction a;
  a.reach = 0xFFFF;
  a.classRanges[0] = {0, 4095};
  a.effects = {effect};
  // The action goes on the type shared by the whole class, so its index is the last one. It is
  // popped after the run so that later Perform calls see the type's own actions unchanged.
  type->actions.push_back(a);
  sim::ActionRun run;
  run.target = target;
  run.parameter = parameter;
  const int32_t cost = Perform(object, static_cast<uint32_t>(type->actions.size() - 1), run);
  type->actions.pop_back();
  // The run is copied out after Perform, so it holds whatever Perform left in it.
  if (runOut != nullptr) *runOut = run;
  return cost;
}

}  // namespace actiontest
