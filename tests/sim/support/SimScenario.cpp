// Builds small test worlds laid out as the game loader lays them out.
#include "SimScenario.h"

#include <gtest/gtest.h>

namespace simtest {

using sim::kNoSlot;
using sim::RecordKind;
using sim::SlotRef;
using sim::TimelineRecord;

// A version with only its tick, kind and empty next link set; every other word is zero.
static TimelineRecord Blank(uint32_t tick, RecordKind kind) {
  TimelineRecord v{};
  v.SetStamp(tick, kind);
  v.SetNext(kNoSlot);
  return v;
}

// --- TestWorld

SlotRef TestWorld::AddVersion(uint32_t object, uint32_t tick, RecordKind kind,
                              const std::function<void(TimelineRecord&)>& edit) {
  // Finds the version in force at `tick`, then walks forward over any later versions with the same
  // tick. The new version is linked after all of them, so versions with equal ticks keep the order
  // they were added in.
  SlotRef previous = world.VersionInForce(object, tick);
  if (previous == kNoSlot) {
    ADD_FAILURE() << "object " << object << " has no version at or before tick " << tick;
    return kNoSlot;
  }
  while (world.Next(previous) != kNoSlot && world.Version(world.Next(previous)).Tick() <= tick) {
    previous = world.Next(previous);
  }
  // The new version starts as a copy of the one before it, so every field not stamped or edited is
  // inherited.
  const SlotRef added = pool.AllocCopy(previous);
  V(added).SetStamp(tick, kind);
  world.LinkAfter(previous, added);
  if (edit) edit(V(added));
  return added;
}

SlotRef TestWorld::AddUnitCommand(uint32_t player, uint32_t tick, uint32_t object, uint32_t order, uint32_t value,
                                  bool generated) {
  // Word 2 takes the object in bits 0–15, the order in bits 16–21 and the generated flag in bit
  // 24. Bits 25–31 are kept from the copied version and bits 22–23 are cleared; for example,
  // object 7, order 3, generated gives 0x01030007 in the low 25 bits. Word 3 takes the value in
  // bits 0–28, keeps bits 30–31 and clears bit 29.
  return AddVersion(world.CommandObject(player), tick, RecordKind::UnitCommand, [&](TimelineRecord& v) {
    v.words[2] = (v.words[2] & 0xFE000000u) | (object & 0xFFFFu) | ((order & 63u) << 16) | (generated ? 1u << 24 : 0u);
    v.words[3] = (v.words[3] & 0xC0000000u) | (value & 0x1FFFFFFFu);
  });
}

SlotRef TestWorld::AddRelationCommand(uint32_t player, uint32_t tick, uint32_t other, bool on, bool second,
                                      uint32_t word2Low) {
  const RecordKind kind = second ? RecordKind::SecondRelationCommand : RecordKind::RelationCommand;
  return AddVersion(world.CommandObject(player), tick, kind, [&](TimelineRecord& v) {
    // The mask keeps bits 23 and 25–31 but clears bit 24, so a generated flag copied from an
    // earlier unit command does not carry over. The low 16 bits take word2Low and bit 16 the on
    // flag; word 3 keeps bits 29–31 and takes `other` in bits 0–28.
    v.words[2] = (v.words[2] & 0xFF800000u & ~(1u << 24)) | (word2Low & 0xFFFFu) | (on ? 1u << 16 : 0u);
    v.words[3] = (v.words[3] & 0xE0000000u) | (other & 0x1FFFFFFFu);
  });
}

std::vector<uint32_t> TestWorld::Spawn(uint32_t source, uint32_t tick, uint32_t count, uint32_t type) {
  std::vector<uint32_t> spawned;
  // If the source has no version in force at `tick`, nothing is spawned and the list is empty.
  if (AddVersion(source, tick, RecordKind::Spawned) == kNoSlot) return spawned;
  // The version in force at `tick` is the Spawned version just added, a copy of the one before, so
  // the owner read here is the source's current owner.
  const SlotRef sourceVersion = world.VersionInForce(source, tick);
  const uint32_t owner = static_cast<uint32_t>(sim::unit::owner.Read(V(sourceVersion)));
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t created = world.CreateObject(source, tick, tick, false, 0);
    // A failed creation stops the loop, so fewer than `count` objects can come back.
    if (created < 0) break;
    const uint32_t object = static_cast<uint32_t>(created);
    // An existing head means CreateObject handed back a discarded spawn. Its chain is kept and
    // only the head is restamped.
    if (world.Head(object) != kNoSlot) {
      Head(object).SetStamp(tick, RecordKind::Pending);  // the spawn simulated again
    } else {
      const SlotRef first = pool.Alloc();
      V(first) = UnitVersion({.type = type, .owner = owner, .tick = tick});
      world.SetHead(object, first);
      // A new object gets repeats only when the world was built with a positive repeat rate.
      if (repeatRate > 0.0) world.InsertRepeats(first, repeatRate);
    }
    spawned.push_back(object);
  }
  return spawned;
}

TimelineRecord TestWorld::UnitVersion(const TestUnit& spec) const {
  namespace u = sim::unit;
  TimelineRecord v = Blank(spec.tick, RecordKind::Pending);
  const TestUnitType fallback;
  // A type index past the end of `types` falls back to a default TestUnitType.
  const TestUnitType& type = spec.type < types.size() ? types[spec.type] : fallback;
  u::class_.Write(v, spec.type);
  u::owner.Write(v, spec.owner);
  u::x.Write(v, spec.x);
  u::y.Write(v, spec.y);
  u::z.Write(v, spec.z);
  u::rotation.Write(v, spec.rotation);
  // A negative hp means the type's maximum hp.
  u::hp.Write(v, spec.hp < 0 ? int64_t{type.maxHp} : spec.hp);
  u::energy.Write(v, spec.energy);
  u::armor.Write(v, type.maxArmor);
  u::speed.Write(v, 2);
  u::second_owner.Write(v, 15);
  u::action_target.Write(v, u::kNoTarget);
  u::ai_service_time.Write(v, type.actionDuration);
  u::service_timeout.Write(v, type.actionDuration);
  return v;
}

// --- ScenarioBuilder

ScenarioBuilder& ScenarioBuilder::Players(uint32_t count) {
  playerCount_ = count;
  return *this;
}
ScenarioBuilder& ScenarioBuilder::Player(uint32_t index, const TestPlayer& player) {
  // Grows the list so any index can be set; players skipped in between get default resources.
  if (players_.size() <= index) players_.resize(index + 1);
  players_[index] = player;
  return *this;
}
ScenarioBuilder& ScenarioBuilder::PoolCapacity(uint32_t slots) {
  poolCapacity_ = slots;
  return *this;
}
ScenarioBuilder& ScenarioBuilder::Period(uint32_t ticks) {
  period_ = ticks;
  return *this;
}
ScenarioBuilder& ScenarioBuilder::Horizon(uint32_t ticks) {
  horizon_ = ticks;
  return *this;
}
ScenarioBuilder& ScenarioBuilder::Window(uint32_t ticks) {
  window_ = ticks;
  return *this;
}
ScenarioBuilder& ScenarioBuilder::RepeatRate(double rate) {
  repeatRate_ = rate;
  return *this;
}
ScenarioBuilder& ScenarioBuilder::Map(uint32_t layers, uint32_t width, uint32_t height, uint8_t heightValue) {
  map_.layers = layers;
  map_.width = width;
  map_.height = height;
  // Fills all width × height cells with the same height value.
  map_.heights.assign(size_t{width} * height, heightValue);
  return *this;
}
ScenarioBuilder& ScenarioBuilder::UnitType(const TestUnitType& type) {
  types_.push_back(type);
  return *this;
}
ScenarioBuilder& ScenarioBuilder::Unit(const TestUnit& unit) {
  units_.push_back(unit);
  return *this;
}

std::unique_ptr<TestWorld> ScenarioBuilder::Build() const {
  auto game = std::make_unique<TestWorld>();
  // There is always at least one unit type, so type 0 resolves to a real entry.
  game->types = types_.empty() ? std::vector<TestUnitType>{TestUnitType{}} : types_;
  game->map = map_;
  // A heights table whose size does not match width × height is replaced by zeros of the right
  // size.
  if (game->map.heights.size() != size_t{game->map.width} * game->map.height) {
    game->map.heights.assign(size_t{game->map.width} * game->map.height, 0);
  }
  game->repeatRate = repeatRate_;
  // If either the pool or the world fails to set up, the test is failed and nullptr returned,
  // which the tests catch with ASSERT_TRUE.
  if (!game->pool.Init(poolCapacity_) ||
      !game->world.Setup(period_, horizon_, game->pool, playerCount_, window_)) {
    ADD_FAILURE() << "test world set-up failed";
    return nullptr;
  }
  sim::WorldTimeline& world = game->world;
  const uint32_t p = playerCount_;

  auto addHead = [&](uint32_t object, const TimelineRecord& first, bool repeats) {
    const SlotRef slot = game->pool.Alloc();
    game->pool.At(slot) = first;
    world.SetHead(object, slot);
    if (repeats && repeatRate_ > 0.0) world.InsertRepeats(slot, repeatRate_);
  };

  // Objects 0 through p get blank Pending heads at tick 0 with no repeats; in the tests, objects 1
  // to p hold the players' command chains.
  for (uint32_t object = 0; object <= p; ++object) addHead(object, Blank(0, RecordKind::Pending), false);
  for (uint32_t player = 0; player < p; ++player) {
    const TestPlayer resources = player < players_.size() ? players_[player] : TestPlayer{};
    // First versions as the game loader writes them: player states kind 58, the global
    // object kind 59, both present from tick 0.
    TimelineRecord v = Blank(0, RecordKind::Refreshed);
    sim::player::power.Write(v, resources.power);
    sim::player::materials.Write(v, resources.materials);
    sim::player::reserve_soldiers.Write(v, resources.reserveSoldiers);
    sim::player::rare_materials.Write(v, resources.rareMaterials);
    sim::player::ally_mask.Write(v, resources.allyMask);
    sim::player::vision_mask.Write(v, resources.visionMask);
    addHead(static_cast<uint32_t>(world.PlayerStateObject(player)), v, true);
  }
  addHead(world.GlobalObject(), Blank(0, RecordKind::Written), true);

  // The units take the numbers and tables that WorldTimeline::CreateObject(global object,
  // creation tick 0, the unit's tick, not jumped, age 0) gives them one after another on this
  // world: consecutive object numbers from the first unit object on, unit numbers 1, 2, ...,
  // age origin the unit's tick, source the global object, creation tick 0, no arrival. They
  // are written at once: the units all share one spawn key, so each CreateObject would walk
  // every unit before it looking for a re-simulated spawn, quadratic in large worlds. The
  // versions are allocated in the same order as unit by unit.
  const uint32_t first = world.FirstUnitObject();
  // The table layout below places units exactly at the mark, so this check must hold.
  if (world.HighWaterMark() != first) {
    ADD_FAILURE() << "the global object is not the last object before the units";
    return nullptr;
  }
  // Keeps the mark from passing kMaxHighWaterMark; otherwise later units would get numbers beyond
  // the limit.
  if (units_.size() > sim::WorldTimeline::kMaxHighWaterMark - first) {
    ADD_FAILURE() << "no object number left for a test unit";
    return nullptr;
  }
  const uint32_t mark = first + static_cast<uint32_t>(units_.size());
  sim::WorldObjectTables tables;
  tables.highWaterMark = mark;
  // The tables of the objects before the units are copied from the world unchanged.
  tables.heads.assign(world.Heads().begin(), world.Heads().begin() + first);
  for (uint32_t object = 0; object < first; ++object) {
    tables.ageOrigin.push_back(world.AgeOrigin(object));
    tables.arrivalTick.push_back(world.ArrivalTick(object));
    tables.creationTick.push_back(world.CreationTick(object));
    tables.unitNumber.push_back(world.UnitNumber(object));
    tables.sourceObject.push_back(world.SourceObject(object));
  }
  for (const TestUnit& spec : units_) {
    const SlotRef slot = game->pool.Alloc();
    game->pool.At(slot) = game->UnitVersion(spec);
    // Repeats are added from the slot before the object's head is in the world's tables.
    if (repeatRate_ > 0.0) world.InsertRepeats(slot, repeatRate_);
    // The object number is the next table index, first + i for the i-th unit, and its unit number
    // is object - first + 1. In a two-player world the first unit is object 6 with unit number 1.
    const uint32_t object = static_cast<uint32_t>(tables.heads.size());
    tables.heads.push_back(slot);
    tables.ageOrigin.push_back(spec.tick);
    tables.arrivalTick.push_back(sim::kNoTick);
    tables.creationTick.push_back(0);
    tables.unitNumber.push_back(static_cast<uint16_t>(object - first + 1));
    tables.sourceObject.push_back(static_cast<uint16_t>(world.GlobalObject()));
    game->units.push_back(object);
  }
  // Installs all tables in one call. The mark becomes first plus the number of units.
  world.RestoreObjectTables(std::move(tables));
  return game;
}

}  // namespace simtest
