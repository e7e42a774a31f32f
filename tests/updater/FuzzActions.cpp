// Fuzz target: a custom action whose every number comes from the input (target rules,
// conditions, effects, parameter and target), performed by a unit of a small world, then
// the world stepped with the action hooks and one unit destroyed. Nothing may crash or read
// out of bounds, whatever the numbers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FlatMap.h"
#include "SimScenario.h"
#include "sim/CustomActions.h"
#include "sim/UnitFields.h"

namespace {

// Hands out the input's bytes in order as fixed-size values. Once fewer bytes remain than a value
// needs, it returns zero and consumes the rest, so every later Take also gives zero and Empty
// turns true.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  template <typename T>
  T Take() {
    T value{};
    // For example, with 3 bytes left, Take<uint32_t> returns 0 and moves to the end instead of
    // reading past it.
    if (size_ - at_ >= sizeof(T)) {
      std::memcpy(&value, data_ + at_, sizeof(T));
      at_ += sizeof(T);
    } else {
      at_ = size_;
    }
    return value;
  }
  bool Empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The map is loaded on the first call and kept for every later run of the target, since the
// statics outlive each run.
const TileMap& Map() {
  static TileMap map;
  static bool loaded = false;
  if (!loaded) {
    std::string error;
    updatertest::LoadFlatMap(map, 16, 16, 2, error);
    loaded = true;
  }
  return map;
}

// Reads the fields in a fixed order. onSelf keeps only the low bit, and a probability byte below
// 200 gives 1.0 while 200-255 give 0.5.
ActionEffect TakeEffect(Input& in) {
  ActionEffect e;
  e.kind = in.Take<int8_t>();
  e.onSelf = in.Take<uint8_t>() & 1u;
  e.parameter = in.Take<int16_t>();
  e.probability = in.Take<uint8_t>() < 200 ? 1.0f : 0.5f;
  e.value = in.Take<uint32_t>();
  e.op = in.Take<int16_t>();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  simtest::ScenarioBuilder b;
  b.Players(2).PoolCapacity(2048).Map(2, 16, 16);
  b.UnitType({.name = "a", .maxHp = 100, .footprintSide = 1, .actionDuration = 0});
  b.UnitType({.name = "b", .maxHp = 50, .footprintSide = 2, .actionDuration = 0});
  b.Unit({.type = 0, .owner = 0, .x = 3, .y = 3});
  b.Unit({.type = 1, .owner = 1, .x = 6, .y = 3});
  b.Unit({.type = 0, .owner = 1, .x = 6, .y = 0, .z = 31});  // carried by the first unit
  b.Unit({.type = 0, .owner = 0, .x = 10, .y = 10, .z = 1});
  std::unique_ptr<simtest::TestWorld> world = b.Build();
  // When the builder returns no world, the input is skipped.
  if (!world) return 0;

  ObjectTypeTable types;
  // Model 0 is a 1x1 square and model 1 a 2x2 square, matching footprintModel = cls for the two
  // types below.
  for (uint8_t side : {1, 2}) {
    FootprintModel model;
    const std::vector<uint8_t> mask(size_t{side} * side, 1);
    model.SetBaseMask(side, mask);
    model.used = true;
    types.footprintModels.push_back(model);
  }
  TypeProfile gun;
  gun.value1 = in.Take<uint16_t>();
  gun.value2 = in.Take<uint16_t>();
  gun.value3 = in.Take<uint8_t>();
  gun.value4 = in.Take<uint8_t>();
  gun.value5 = 0.7f;
  gun.value6 = 1.0f;
  gun.value8 = in.Take<uint8_t>();
  gun.value9 = in.Take<uint8_t>();
  gun.value10 = in.Take<uint8_t>();
  gun.value11 = in.Take<uint8_t>() & 15u;
  gun.value12 = in.Take<uint8_t>();
  types.profiles.push_back(gun);

  CustomAction action;
  action.baseDuration = in.Take<int16_t>();
  action.reach = in.Take<uint16_t>();
  action.verticalReach = in.Take<int8_t>();
  // Only the low nine flag bits and the low chain bit are kept.
  action.flags = in.Take<uint16_t>() & 0x1FFu;
  action.chain = in.Take<uint8_t>() & 1u;
  for (auto& range : action.classRanges) range = {in.Take<int16_t>(), in.Take<int16_t>()};
  // Between zero and three conditions are taken, and below between zero and five effects.
  const uint32_t conditions = in.Take<uint8_t>() % 4;
  for (uint32_t i = 0; i < conditions; ++i) {
    ActionCondition c;
    c.attribute = in.Take<int16_t>();
    c.comparison = in.Take<uint16_t>();
    c.value = in.Take<uint32_t>();
    action.conditions.push_back(c);
  }
  const uint32_t effects = in.Take<uint8_t>() % 6;
  for (uint32_t i = 0; i < effects; ++i) action.effects.push_back(TakeEffect(in));
  std::vector<ActionEffect> destruction;
  // Two destruction effects are read whatever the counts above.
  for (uint32_t i = 0; i < 2; ++i) destruction.push_back(TakeEffect(in));

  for (int16_t cls = 0; cls < 2; ++cls) {
    ObjectType t;
    t.footprintModel = cls;
    t.maxHp = cls == 0 ? 100 : 50;
    t.maxEnergy = 30;
    t.maxAmmo = 20;
    t.maxArmor = 3;
    t.maxSlope = 255;
    t.value7 = 8;
    t.weaponProfiles = {1, 0, 1, 7};
    // Each class in turn takes its own flags, time-jump effect and stop effect from the input,
    // class 0 first.
    t.typeFlags = in.Take<uint16_t>();
    CustomAction idle;
    CustomAction fall;
    fall.effects = destruction;
    // Both types hold the same three actions: 0 is idle, 1 is fall with the destruction effects,
    // and 2 is the input's action.
    t.actions = {idle, fall, action};
    t.timeJumpEffects = {TakeEffect(in)};
    t.stopEffects = {TakeEffect(in)};
    types.types.emplace_back(std::move(t));
  }
  types.definedTypes = 2;

  sim::GameTables tables;
  tables.types = &types;
  tables.map = &Map();
  tables.layers = 2;
  tables.width = 16;
  tables.height = 16;
  sim::ActionHooks hooks;
  hooks.settings.longestJump = in.Take<uint16_t>();
  hooks.settings.jumpRecovery = in.Take<uint8_t>();
  hooks.settings.transitionTime = in.Take<uint16_t>();
  sim::Updater updater(world->world, tables, &hooks);
  updater.SetSpeedFactor(1.0);
  updater.SetRunning(1);
  // Two steps run before any action is performed.
  updater.Step();
  updater.Step();

  while (!in.Empty()) {
    // Each iteration reads at least an actor byte, so the loop runs until the input is used up; a
    // short last read yields zeros and ends it.
    const uint32_t actor = world->units[in.Take<uint8_t>() % world->units.size()];
    const sim::TimelineRecord* v = updater.CursorVersion(actor);
    // An actor with no version at the cursor, or whose class has no type, stops the run.
    if (v == nullptr) break;
    const ObjectType* type = types.Find(static_cast<uint32_t>(sim::unit::class_.Read(*v)));
    if (type == nullptr) break;
    sim::ObjectUpdateContext context;
    context.updater = &updater;
    context.object = actor;
    context.version = updater.Cursor(actor);
    context.tick = updater.CurrentTick();
    sim::ActionRun run;
    run.settings = &hooks.settings;
    run.parameter = in.Take<uint32_t>();
    run.target = in.Take<uint32_t>();
    run.fromScript = (in.Take<uint8_t>() & 1u) != 0;
    run.minimumDuration = in.Take<uint16_t>();
    // The index is taken modulo 4, so it runs from 0 to 3 against the three actions each type
    // holds.
    sim::PerformCustomAction(context, *type, in.Take<uint8_t>() % 4, run);
    const uint8_t next = in.Take<uint8_t>();
    // For example, with next = 10 and four units, 10 % 5 is 0 and unit 10 % 4 = 2 is destroyed at
    // once; any other byte not divisible by 5 destroys nothing.
    if (next % 5 == 0) sim::DestroyUnitNow(context, world->units[next % world->units.size()], true, run);
    // Each performed action is followed by one step, so its effects and any destruction are
    // simulated before the next actor acts.
    updater.Step();
  }
  return 0;
}
