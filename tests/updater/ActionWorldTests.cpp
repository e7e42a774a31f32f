// Custom actions performed in a small world: busy periods, attribute stores, every effect kind
// as a field difference, firing, spawning, carrying, destruction and time jumps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "ActionsFixture.h"
#include "FlatMap.h"
#include "sim/GameScriptWorld.h"
#include "sim/LineOfSight.h"
#include "sim/UnitFields.h"
#include "writers/ScriptAssemblyText.h"

namespace {

using actiontest::ActionGame;
using actiontest::Effect;
using actiontest::FloatBits;
using actiontest::Packed;
namespace unit = sim::unit;

constexpr uint32_t kProfile = 1;

// Two players, a 32 x 32 map, class 0 (side 1, capacity 4) and class 1 (side 3), the units given.
std::unique_ptr<ActionGame> MakeGame(const std::vector<simtest::TestUnit>& units, uint32_t pool = 4096) {
  simtest::ScenarioBuilder b;
  b.Players(2).PoolCapacity(pool).Map(1, 32, 32);
  b.UnitType({.name = "small", .maxHp = 100, .footprintSide = 1, .actionDuration = 0});
  b.UnitType({.name = "large", .maxHp = 200, .footprintSide = 3, .actionDuration = 0});
  for (const auto& u : units) b.Unit(u);
  auto game = std::make_unique<ActionGame>(b.Build());
  ObjectType small = actiontest::MakeType(100, 1, 4);
  small.weaponProfiles = {kProfile, kProfile, kProfile, kProfile};
  game->AddType(small, 1);
  game->AddType(actiontest::MakeType(200, 3, 10), 3);
  TypeProfile gun;
  gun.value1 = 30;   // base damage
  gun.value4 = 0x01; // no line test
  gun.value5 = 1.0f; // always hits
  gun.value8 = 20;   // range
  gun.value9 = 10;   // vertical reach
  gun.value11 = 6;   // splash
  gun.value12 = 3;   // falloff
  game->types.profiles.push_back(gun);
  game->hooks.settings.longestJump = 1000;
  game->hooks.settings.transitionTime = 4;
  return game;
}

TEST(CustomAction, InstantActionsRepeatButOnlyOneActionWithDuration) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  ObjectType& t = *game->types.Find(0);
  CustomAction timed;
  timed.baseDuration = 5;
  timed.reach = 0xFFFF;
  t.actions.push_back(timed);
  game->Start();
  const uint32_t u = game->world->units[0];
  sim::ActionRun run;
  run.fromScript = true;
  EXPECT_EQ(game->Perform(u, 0, run), 2);
  EXPECT_FALSE(run.actionStarted);
  EXPECT_EQ(game->Perform(u, 0, run), 2);
  EXPECT_EQ(run.result, 1u);
  EXPECT_EQ(game->Perform(u, 1, run), 2);
  EXPECT_TRUE(run.actionStarted);
  EXPECT_EQ(unit::action.Read(game->Now(u)), 1);
  EXPECT_EQ(unit::ai_service_time.Read(game->Now(u)), 5);  // speed 2: factor 1
  EXPECT_EQ(game->Perform(u, 1, run), sim::kErrorActionStarted);
  EXPECT_EQ(game->Perform(u, 7, run), sim::kErrorBadAction);
}

TEST(CustomAction, MinimumDurationLengthensTheAction) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  CustomAction timed;
  timed.baseDuration = 5;
  timed.reach = 0xFFFF;
  game->types.Find(0)->actions.push_back(timed);
  game->Start();
  const uint32_t u = game->world->units[0];
  sim::ActionRun run;
  run.minimumDuration = 12;
  game->Perform(u, 1, run);
  EXPECT_EQ(unit::ai_service_time.Read(game->Now(u)), 12);
}

TEST(CustomAction, FailingConditionDoesNothing) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  CustomAction a;
  a.baseDuration = 5;
  a.reach = 0xFFFF;
  a.conditions = {{18, 2, 500}};  // hp > 500
  game->types.Find(0)->actions.push_back(a);
  game->Start();
  const uint32_t u = game->world->units[0];
  const sim::TimelineRecord before = game->Now(u);
  sim::ActionRun run;
  EXPECT_EQ(game->Perform(u, 1, run), 2);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(game->Now(u).words, before.words);
}

struct WorldCompareCase {
  const char* name;
  ActionCondition condition;
  uint32_t parameter;
  bool holds;
};

class WorldComparisons : public testing::TestWithParam<WorldCompareCase> {};

// The unit at (4, 4) acts; its target stands at (10, 4); a unit at (5, 4) blocks +x.
TEST_P(WorldComparisons, Hold) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 1, .x = 10, .y = 4}, {.owner = 0, .x = 5, .y = 4}});
  game->tables.viewValues[0] = 3;
  CustomAction a;
  a.reach = 0xFFFF;
  a.conditions = {GetParam().condition};
  game->types.Find(0)->actions.push_back(a);
  game->Start();
  const uint32_t actor = game->world->units[0];
  sim::ActionRun run;
  run.target = game->world->units[1];
  run.parameter = GetParam().parameter;
  run.settings = &game->hooks.settings;
  sim::ObjectUpdateContext c = game->Context(actor);
  EXPECT_EQ(sim::CheckActionConditions(c, *game->types.Find(0), 1, run), GetParam().holds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorldComparisons,
    testing::Values(WorldCompareCase{"NearWithin", {37, 8, 2}, Packed(11, 5), true},
                    WorldCompareCase{"NearOutside", {37, 8, 1}, Packed(11, 5), false},
                    WorldCompareCase{"NearNoPosition", {37, 8, 100}, 0x1FFFFFFF, false},
                    WorldCompareCase{"NearOffMap", {37, 8, 100}, Packed(40, 5), false},
                    WorldCompareCase{"NearHugeValue", {37, 8, 0xFFFFFFFF}, Packed(0, 0), true},
                    WorldCompareCase{"FarBeyond", {37, 9, 1}, Packed(11, 5), true},
                    WorldCompareCase{"FarNot", {37, 9, 2}, Packed(11, 5), false},
                    WorldCompareCase{"OwnNumberShifted", {37, 11, 8}, 6u << 8, true},
                    WorldCompareCase{"OwnNumberShiftMasked", {37, 11, 40}, 6u << 8, true},
                    WorldCompareCase{"OtherNumber", {37, 11, 0}, 7, false},
                    WorldCompareCase{"StepWestFree", {37, 12, 0}, 1, true},
                    WorldCompareCase{"StepEastBlocked", {37, 12, 0}, 2, false},
                    WorldCompareCase{"StepOffMap", {37, 12, 0}, 4 | 1u << 8, true},
                    WorldCompareCase{"TargetHp", {41, 0, 100}, 0, true},
                    WorldCompareCase{"TargetOwnerAllied", {51, 0, 0}, 0, true},
                    WorldCompareCase{"Tick", {38, 0, 2}, 0, true},
                    WorldCompareCase{"Age", {34, 0, 2}, 0, true},
                    WorldCompareCase{"PlayerPower", {0, 0, 0}, 0, true},
                    WorldCompareCase{"ViewField", {60, 0, 3}, 3, true},
                    WorldCompareCase{"UnknownCode", {61, 0, 0}, 0, false},
                    WorldCompareCase{"NegativeCode", {-1, 0, 0}, 0, false}),
    [](const testing::TestParamInfo<WorldCompareCase>& info) { return std::string(info.param.name); });

TEST(Conditions, TargetCodesFailWithoutTarget) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  CustomAction a;
  a.reach = 0xFFFF;
  a.conditions = {{41, 4, 0}};
  game->types.Find(0)->actions.push_back(a);
  game->Start();
  sim::ObjectUpdateContext c = game->Context(game->world->units[0]);
  sim::ActionRun run;
  EXPECT_FALSE(sim::CheckActionConditions(c, *game->types.Find(0), 1, run));
  run.target = 70000;
  EXPECT_FALSE(sim::CheckActionConditions(c, *game->types.Find(0), 1, run));
}

// Attribute 60 is the owner's view value from the scenario; a unit of nobody (owner 15) has
// none, so a condition on it never holds.
TEST(Conditions, ViewValueIsTheOwnersScenarioValue) {
  struct Case {
    uint32_t owner;
    uint16_t viewValue;
    bool holds;
  };
  for (const Case& k : {Case{1, 7, true}, Case{1, 6, false}, Case{15, 7, false}}) {
    SCOPED_TRACE(testing::Message() << "owner " << k.owner << ", view value " << k.viewValue);
    auto game = MakeGame({{.owner = k.owner, .x = 4, .y = 4}});
    game->tables.viewValues.fill(k.viewValue);
    CustomAction a;
    a.reach = 0xFFFF;
    a.conditions = {{60, 0, 7}};
    game->types.Find(0)->actions.push_back(a);
    game->Start();
    sim::ObjectUpdateContext c = game->Context(game->world->units[0]);
    sim::ActionRun run;
    EXPECT_EQ(sim::CheckActionConditions(c, *game->types.Find(0), 1, run), k.holds);
  }
}

// A chained action reads the unit's stored target: the hook's check and the performance
// both take it only while it names an active unit.
TEST(Conditions, ChainedActionTakesOnlyAnActiveStoredTarget) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 1, .x = 8, .y = 4}});
  CustomAction a;
  a.reach = 0xFFFF;
  a.chain = CustomAction::kNoChain;
  a.conditions = {{41, 4, 0}};  // the target's hit points are at least 0
  game->types.Find(0)->actions.push_back(a);
  game->Start();
  const uint32_t u = game->world->units[0], other = game->world->units[1];
  unit::action_target.Write(game->world->world.Version(game->updater->Cursor(u)), other);
  sim::ObjectUpdateContext c = game->Context(u);
  EXPECT_TRUE(game->hooks.CheckConditions(c, *game->types.Find(0), 1));
  game->hooks.DestroyUnit(*game->updater, other);
  c = game->Context(u);
  EXPECT_FALSE(game->hooks.CheckConditions(c, *game->types.Find(0), 1));
  EXPECT_FALSE(game->hooks.Perform(c, *game->types.Find(0), 1).performed);
}

TEST(AttributeChange, StoresClampToClassMaximumAndFieldWidth) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4, .hp = 10}});
  game->Start();
  const uint32_t u = game->world->units[0];
  // Player resources saturate at their field's width.
  game->PerformEffect(u, Effect(0, true, 1, 0x7FFFFFFF, 22));
  const sim::TimelineRecord& state = game->world->world.Version(game->updater->PlayerState(0));
  EXPECT_EQ(sim::player::materials.Read(state), 524287);
  game->PerformEffect(u, Effect(0, true, 0, static_cast<uint32_t>(-5000000), 22));
  EXPECT_EQ(sim::player::power.Read(game->world->world.Version(game->updater->PlayerState(0))), -2097152);
  struct Case {
    int16_t code;
    uint32_t value;
    const sim::FieldSpec* field;
    int64_t expected;
  } cases[] = {
      {18, 500, &unit::hp, 100},          // class maximum
      {26, 99, &unit::experience, 63},    // 6 bits
      {21, 9, &unit::speed, 3},           // 2 bits, saturated rather than wrapped
      {17, 9, &unit::owner, 2},           // at most P
      {25, 0x12345, &unit::commander, 0xFFFF},
      {24, 70, &unit::ammo, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(game->PerformEffect(u, Effect(0, true, c.code, c.value, 22)), 7) << c.code;
    EXPECT_EQ(c.field->Read(game->Now(u)), c.expected) << c.code;
  }
}

TEST(AttributeChange, NegativeValueEndsTheRunExceptPowerAndParameter) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4, .hp = 10}});
  game->Start();
  const uint32_t u = game->world->units[0];
  sim::ActionRun run;
  EXPECT_EQ(game->PerformEffect(u, Effect(0, true, 18, FloatBits(20.0f), 0), 0, 0, &run), 0);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(unit::hp.Read(game->Now(u)), 10);
  EXPECT_EQ(game->PerformEffect(u, Effect(0, true, 37, FloatBits(20.0f), 0), 0, 0, &run), 7);
  EXPECT_EQ(static_cast<int32_t>(run.parameter), -20);
}

TEST(AttributeChange, ClassChangeMovesTheUnitInTheTree) {
  auto game = MakeGame({{.type = 0, .owner = 0, .x = 10, .y = 10}});
  game->Start();
  const uint32_t u = game->world->units[0];
  EXPECT_EQ(sim::UnitAt(game->updater->Geometry(), 12, 12, 0, 0), 0);
  game->PerformEffect(u, Effect(0, true, 16, 1, 22));
  EXPECT_EQ(unit::class_.Read(game->Now(u)), 1);
  EXPECT_EQ(sim::UnitAt(game->updater->Geometry(), 12, 12, 0, 0), u);
}

struct KindCase {
  const char* name;
  ActionEffect effect;
  uint32_t parameter;
  const sim::FieldSpec* field;
  int64_t expected;
};

class EffectKinds : public testing::TestWithParam<KindCase> {};

TEST_P(EffectKinds, ChangeTheirField) {
  const KindCase& c = GetParam();
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4, .hp = 60}});
  game->Start();
  const uint32_t u = game->world->units[0];
  sim::TimelineRecord* head = &game->world->world.Version(game->updater->Cursor(u));
  unit::hit_layer.Write(*head, 2);
  unit::hit_direction.Write(*head, 5);
  unit::experience.Write(*head, 9);
  unit::status.Write(*head, 0x10);
  EXPECT_GT(game->PerformEffect(u, c.effect, 0, c.parameter), 0);
  EXPECT_EQ(c.field->Read(game->Now(u)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EffectKinds,
    testing::Values(KindCase{"AddressHp", Effect(1, true), 0, &unit::hp, 60},
                    KindCase{"AddressArmor", Effect(7, true), 0, &unit::armor, 2},
                    KindCase{"AddressEnergy", Effect(8, true), 0, &unit::energy, 0},
                    KindCase{"AddressAmmo", Effect(9, true), 0, &unit::ammo, 0},
                    KindCase{"SetStatus", Effect(4, true, 2), 0, &unit::status, 0x50},
                    KindCase{"ClearStatus", Effect(5, true, 4), 0, &unit::status, 0},
                    KindCase{"StatusOutOfRange", Effect(4, true, 9), 0, &unit::status, 0x10},
                    KindCase{"SpeedUp", Effect(6, true, 0, FloatBits(1.0f)), 0, &unit::speed, 3},
                    KindCase{"SpeedCapped", Effect(6, true, 0, FloatBits(5.0f)), 0, &unit::speed, 3},
                    KindCase{"SpeedFloor", Effect(6, true, 0, FloatBits(-9.0f)), 0, &unit::speed, 0},
                    KindCase{"SpeedNaN", Effect(6, true, 0, 0x7FC00000u), 0, &unit::speed, 0},
                    KindCase{"Owner", Effect(16, true), 1, &unit::owner, 1},
                    KindCase{"OwnerOutsideGame", Effect(16, true), 99, &unit::owner, 15},
                    KindCase{"Commander", Effect(17, true), 0x1234, &unit::commander, 0x1234},
                    KindCase{"Weapon", Effect(22, true, 0, 7), 0, &unit::weapon, 3},
                    KindCase{"SecondOwnerActor", Effect(24, true), 0, &unit::second_owner, 0},
                    KindCase{"SecondOwnerNone", Effect(25, true), 0, &unit::second_owner, 15},
                    KindCase{"Experience", Effect(26, true, 0, FloatBits(5.0f)), 0, &unit::experience, 14},
                    KindCase{"ExperienceCapped", Effect(26, true, 0, FloatBits(100.0f)), 0, &unit::experience, 63},
                    KindCase{"ExperienceCleared", Effect(27, true), 0, &unit::experience, 0},
                    KindCase{"HitFieldsCleared", Effect(34, true), 0, &unit::hit_layer, 0},
                    KindCase{"HitDirectionCleared", Effect(34, true), 0, &unit::hit_direction, 0},
                    KindCase{"ActionTargetFromResult", Effect(36, true), 0, &unit::action_target, 1},
                    KindCase{"TurnTo", Effect(12, true), 3, &unit::rotation, 3},
                    KindCase{"StepEast", Effect(10, true), 2, &unit::x, 5},
                    KindCase{"StepNorthKeepsX", Effect(10, true), 4, &unit::y, 3},
                    KindCase{"StepMarker", Effect(10, true), 2, &unit::move_marker, 5},
                    KindCase{"PlaceAt", Effect(13, true), Packed(20, 21), &unit::x, 20},
                    KindCase{"ClassChange", Effect(18, true, 0, 1), 0, &unit::class_, 1},
                    KindCase{"ClassChangeRescalesHp", Effect(18, true, 0, 1), 0, &unit::hp, 120},
                    KindCase{"ClassChangeMissingClass", Effect(18, true, 0, 77), 0, &unit::class_, 0}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(EffectKinds, LookAheadCopiesALaterVersionIntoTheWorkingCopy) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 1, .x = 9, .y = 9}});
  const uint32_t other = game->world->units[1];
  game->world->AddVersion(other, 20, sim::RecordKind::Written, [](sim::TimelineRecord& v) { unit::hp.Write(v, 33); });
  game->world->AddVersion(other, 40, sim::RecordKind::Written, [](sim::TimelineRecord& v) { unit::hp.Write(v, 22); });
  game->Start();
  const uint32_t u = game->world->units[0];
  sim::UpdateWorkingCopy working;
  CustomAction look;
  look.reach = 0xFFFF;
  look.classRanges[0] = {0, 10};
  look.effects = {Effect(23, false)};
  game->types.Find(0)->actions.push_back(look);
  sim::ActionRun run;
  run.target = other;
  run.parameter = 30;  // tick 2 + 30: the version of tick 20
  run.workingCopy = &working;
  game->Perform(u, 1, run);
  EXPECT_EQ(run.result, sim::kWorkingCopyReference);
  EXPECT_EQ(working.object, other);
  EXPECT_EQ(working.fills, 1u);
  EXPECT_EQ(unit::hp.Read(working.version), 33);
  run = {};
  run.target = other;
  run.parameter = 38;  // tick 40 ends the chain: taken
  run.workingCopy = &working;
  game->Perform(u, 1, run);
  EXPECT_EQ(unit::hp.Read(working.version), 22);
  run = {};
  run.target = other;
  game->Perform(u, 1, run);  // no working copy
  EXPECT_EQ(run.result, 0u);
}

// One object update: a chained action's look-ahead fills the update's working copy, which the
// same update's script then reads at 65,536; an update without a look-ahead has none there.
TEST(EffectKinds, ChainedLookAheadIsWhatTheScriptOfTheSameUpdateReads) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 1, .x = 9, .y = 9}});
  const uint32_t other = game->world->units[1];
  game->world->AddVersion(other, 20, sim::RecordKind::Written, [](sim::TimelineRecord& v) { unit::hp.Write(v, 33); });
  CustomAction look;
  look.reach = 0xFFFF;
  look.chain = CustomAction::kNoChain;
  look.classRanges[0] = {0, 10};
  // Parameter := 30, then the target's version of tick 2 + 30 (the one of tick 20).
  look.effects = {Effect(0, true, 37, 30, 22), Effect(23, false)};
  game->types.Find(0)->actions.push_back(look);
  game->Start();
  const uint32_t u = game->world->units[0];
  unit::action_target.Write(game->world->world.Version(game->updater->Cursor(u)), other);

  // The script reads the hit points at 65,536 into register 10 (-1: no unit there).
  std::vector<uint8_t> code;
  std::string error;
  ASSERT_TRUE(content::AssembleScriptText("    set 65536, r2\n    query r2, 25, r10\n",
                                          code, error))
      << error;
  AIScriptSet scripts;
  scripts.scripts.push_back({static_cast<uint32_t>(code.size()), code});
  scripts.scripts.back().code.resize(code.size() + AIScriptSet::kCodePadding, 0);
  scripts.nodePoolSize = 100;
  scripts.cycleLimit = 1000;
  sim::ScriptGameState state;
  sim::RecordingScriptHost host;
  sim::ScriptHooks hooks(game->hooks, state, host, scripts);

  sim::ObjectUpdateContext plain = game->Context(u);
  hooks.RunScript(plain, 0);
  EXPECT_EQ(hooks.Machine().Registers().Int(10), -1);

  sim::ObjectUpdateContext update = game->Context(u);
  ASSERT_TRUE(hooks.Perform(update, *game->types.Find(0), 1).performed);
  EXPECT_EQ(update.workingCopy.object, other);
  hooks.RunScript(update, 0);
  EXPECT_EQ(hooks.Machine().Registers().Int(10), 33);
}

// Steps and turns take F = the profile's movement time factor times the cost factor of the
// tile under the unit (bytes 4-7 of its tile record), unless the class has type flag 0x02; a
// cost factor that is not a number above 0 counts as 1.0.
struct TileCostCase {
  const char* name;
  float cost;
  uint16_t typeFlags;
  double tileFactor;  // the factor the tile should count as
};
class TileCost : public testing::TestWithParam<TileCostCase> {
 protected:
  static constexpr float kProfileFactor = 1.5f;
  // The unit at (4, 4), facing rotation 0, performs action 1: `effects` after a duration of
  // `duration`; returns its busy period afterwards.
  int64_t BusyAfter(uint16_t duration, std::vector<ActionEffect> effects, float turnTime = 0.0f) {
    auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
    TileMap costly;
    std::string error;
    EXPECT_TRUE(updatertest::LoadFlatMap(costly, 32, 32, 2, error, GetParam().cost)) << error;
    game->tables.map = &costly;
    game->types.profiles[kProfile].value6 = kProfileFactor;
    ObjectType& t = *game->types.Find(0);
    t.typeFlags = GetParam().typeFlags;
    t.value8 = std::bit_cast<uint32_t>(turnTime);
    CustomAction a;
    a.reach = 0xFFFF;
    a.baseDuration = duration;
    a.effects = std::move(effects);
    t.actions.push_back(a);
    game->Start();
    const uint32_t u = game->world->units[0];
    EXPECT_EQ(unit::speed.Read(game->Now(u)), 2);  // speed 2: the duration as given
    EXPECT_EQ(unit::rotation.Read(game->Now(u)), 0);
    sim::ActionRun run;
    game->Perform(u, 1, run);
    EXPECT_EQ(run.result, 1u);
    return unit::ai_service_time.Read(game->Now(u));
  }
  double F() const { return static_cast<double>(kProfileFactor) * GetParam().tileFactor; }
};

TEST_P(TileCost, ScalesAStepsBusyPeriod) {
  // One cell along +y keeps rotation 0: D x F x length 1 x share 1, rounded to single
  // precision, then up.
  const int64_t busy = BusyAfter(7, {Effect(0, true, 37, 8, 22), Effect(10, true)});
  EXPECT_EQ(busy, static_cast<int64_t>(std::ceil(static_cast<float>(7.0 * F()))));
}

TEST_P(TileCost, ScalesATurnsExtraTime) {
  // Three eighths turned with turn time 2.0: the busy period grows by trunc(6 x F).
  const int64_t busy = BusyAfter(5, {Effect(0, true, 37, 3, 22), Effect(12, true)}, 2.0f);
  EXPECT_EQ(busy, 5 + static_cast<int64_t>(std::trunc(6.0 * F())));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TileCost,
    testing::Values(TileCostCase{"Double", 2.0f, 0, 2.0}, TileCostCase{"Plain", 1.0f, 0, 1.0},
                    TileCostCase{"ZeroCountsAsOne", 0.0f, 0, 1.0},
                    TileCostCase{"NaNCountsAsOne", std::numeric_limits<float>::quiet_NaN(), 0, 1.0},
                    TileCostCase{"NegativeCountsAsOne", -1.0f, 0, 1.0},
                    TileCostCase{"InfinityCountsAsOne", std::numeric_limits<float>::infinity(), 0, 1.0},
                    TileCostCase{"FlagTwoIgnoresTheTile", 2.0f, 0x02, 1.0}),
    [](const testing::TestParamInfo<TileCostCase>& info) { return std::string(info.param.name); });

TEST(EffectKinds, VanishMakesKindOne) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  game->Start();
  const uint32_t u = game->world->units[0];
  game->PerformEffect(u, Effect(15, true));
  EXPECT_EQ(game->Now(u).KindNumber(), 1u);
  EXPECT_EQ(unit::action_target.Read(game->Now(u)), u);
}

// Kind 35 adds its value to counter 0 of the owner's running entry; a class file's large
// values saturate the counter instead of wrapping it to the other sign.
TEST(EffectKinds, CountAddsToTheOwnersEntryAndSaturates) {
  auto game = MakeGame({{.owner = 1, .x = 4, .y = 4}});
  game->Start();
  const uint32_t u = game->world->units[0];
  auto counted = [&] { return game->updater->PlayerEntries()[1].f[0]; };
  const int32_t before = counted();
  EXPECT_EQ(game->PerformEffect(u, Effect(35, true, 0, 3)), 3);
  EXPECT_EQ(counted(), before + 3);
  game->PerformEffect(u, Effect(35, true, 0, INT32_MAX));
  game->PerformEffect(u, Effect(35, true, 0, INT32_MAX));
  EXPECT_EQ(counted(), INT32_MAX);
  for (int i = 0; i < 3; ++i) game->PerformEffect(u, Effect(35, true, 0, 0x80000000u));
  EXPECT_EQ(counted(), INT32_MIN);
}

// A class file may give a negative maximum: the changed unit then has no hit points, energy
// or armor, never a negative or wrapped value.
TEST(EffectKinds, ClassChangeToNegativeMaximaLeavesZero) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4, .hp = 60}});
  ObjectType broken = actiontest::MakeType(-5, 1);
  broken.maxEnergy = -5;
  broken.maxArmor = -5;
  const uint32_t cls = game->AddType(broken, 1);
  game->Start();
  const uint32_t u = game->world->units[0];
  game->PerformEffect(u, Effect(18, true, 0, cls));
  EXPECT_EQ(unit::class_.Read(game->Now(u)), cls);
  EXPECT_EQ(unit::hp.Read(game->Now(u)), 0);
  EXPECT_EQ(unit::energy.Read(game->Now(u)), 0);
  EXPECT_EQ(unit::armor.Read(game->Now(u)), 0);
}

// A stop list that stops the unit again (directly, or through a class whose own stop list
// stops it) runs once; the nested stop sets the status without starting a list again.
TEST(EffectKinds, StopListThatStopsAgainRunsOnce) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  const ActionEffect count = Effect(0, true, 37, FloatBits(-1.0f), 0);  // parameter + 1
  game->types.Find(0)->stopEffects = {count, Effect(4, true, 5)};
  game->Start();
  const uint32_t u = game->world->units[0];
  sim::ActionRun run;
  EXPECT_GT(game->PerformEffect(u, Effect(4, true, 5), 0, 0, &run), 0);
  EXPECT_EQ(run.parameter, 1u);
  EXPECT_EQ(unit::status.Read(game->Now(u)) & 0x08, 0x08);
  EXPECT_EQ(unit::action.Read(game->Now(u)), 59);
}

TEST(EffectKinds, StopListsOfTwoClassesNamingEachOtherEnd) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  const ActionEffect count = Effect(0, true, 37, FloatBits(-1.0f), 0);
  game->types.Find(0)->stopEffects = {count, Effect(18, true, 0, 1), Effect(4, true, 5)};
  game->types.Find(1)->stopEffects = {count, Effect(18, true, 0, 0), Effect(4, true, 5)};
  game->Start();
  const uint32_t u = game->world->units[0];
  sim::ActionRun run;
  EXPECT_GT(game->PerformEffect(u, Effect(4, true, 5), 0, 0, &run), 0);
  EXPECT_EQ(run.parameter, 1u);
  EXPECT_EQ(unit::class_.Read(game->Now(u)), 1);
}

// --- firing

struct Range {
  std::unique_ptr<ActionGame> game;
  uint32_t firer, centre, edge, beyond;
};

Range MakeRange(uint8_t falloff, float hitChance = 1.0f) {
  Range r;
  r.game = MakeGame({{.owner = 0, .x = 2, .y = 8, .rotation = 6},
                     {.owner = 1, .x = 10, .y = 8, .hp = 50},
                     {.owner = 1, .x = 13, .y = 8, .hp = 50},
                     {.owner = 1, .x = 15, .y = 8, .hp = 50}});
  r.game->types.profiles[kProfile].value12 = falloff;
  r.game->types.profiles[kProfile].value5 = hitChance;
  r.game->Start();
  r.firer = r.game->world->units[0];
  r.centre = r.game->world->units[1];
  r.edge = r.game->world->units[2];
  r.beyond = r.game->world->units[3];
  return r;
}

TEST(Firing, DamageAtTheCentreAtTheFalloffAndBeyond) {
  Range r = MakeRange(3);
  EXPECT_EQ(r.game->PerformEffect(r.firer, Effect(3, true), 0, Packed(10, 8)), 12);
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.centre)), 20);
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.edge)), 50);
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.beyond)), 70);  // negative damage heals
  EXPECT_EQ(unit::hit_layer.Read(r.game->Now(r.centre)), 2);
  EXPECT_EQ(unit::hit_direction.Read(r.game->Now(r.centre)), 2u);  // towards -x
  // The firer is busy for the reload time.
  EXPECT_GE(unit::ai_service_time.Read(r.game->Now(r.firer)), 1);
}

// The struck class's damage table entry for the firer's weapon profile applies its operator
// to the damage scaled by its factor; entries of other profiles do not apply.
TEST(Firing, DamageTableEntryOfTheFirersProfileScalesTheDamage) {
  Range r = MakeRange(3);
  r.game->types.Find(0)->damage = {{0, 0, 2.0f}, {kProfile, 0, 0.5f}};
  r.game->PerformEffect(r.firer, Effect(3, true), 0, Packed(10, 8));
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.centre)), 35);
}

TEST(Firing, FalloffZeroDoesFullDamageEverywhere) {
  Range r = MakeRange(0);
  r.game->PerformEffect(r.firer, Effect(3, true), 0, Packed(10, 8));
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.centre)), 20);
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.edge)), 20);
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.beyond)), 20);
}

TEST(Firing, NoHitChanceMissesEveryone) {
  Range r = MakeRange(3, 0.0f);  // profile 0 and type 0: p + q - pq = 0
  r.game->PerformEffect(r.firer, Effect(3, true), 0, Packed(10, 8));
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.centre)), 50);
}

TEST(Firing, OutOfRangeFailsAndClearsTheTarget) {
  Range r = MakeRange(3);
  r.game->types.profiles[kProfile].value8 = 4;
  sim::ActionRun run;
  r.game->PerformEffect(r.firer, Effect(3, true), 0, Packed(10, 8), &run);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.centre)), 50);
  EXPECT_EQ(unit::action_target.Read(r.game->Now(r.firer)), unit::kNoTarget);
}

TEST(Firing, AttackOnTheTargetStrikesIt) {
  Range r = MakeRange(3);
  r.game->PerformEffect(r.firer, Effect(2, false), r.centre);
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.centre)), 20);
}

TEST(Firing, TargetBehindTheViewConeIsRefused) {
  Range r = MakeRange(3);
  r.game->types.Find(0)->viewConeCosine = 0.9f;
  sim::TimelineRecord& v = r.game->world->world.Version(r.game->updater->Cursor(r.firer));
  unit::rotation.Write(v, 2);  // facing -x
  sim::ActionRun run;
  r.game->PerformEffect(r.firer, Effect(2, false), r.centre, 0, &run);
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(unit::hp.Read(r.game->Now(r.centre)), 50);
}

struct LayerCase {
  int8_t span;
  int64_t upperHp;
};

class SplashOverLayers : public testing::TestWithParam<LayerCase> {};

TEST_P(SplashOverLayers, ReachesTheLayersOfItsSpan) {
  auto game = MakeGame({{.owner = 0, .x = 2, .y = 8, .rotation = 6},
                        {.owner = 1, .x = 10, .y = 8, .hp = 50},
                        {.owner = 1, .x = 10, .y = 9, .z = 1, .hp = 50}});
  game->types.profiles[kProfile].value10 = static_cast<uint8_t>(GetParam().span);
  game->Start();
  game->PerformEffect(game->world->units[0], Effect(3, true), 0, Packed(10, 8));
  EXPECT_EQ(unit::hp.Read(game->Now(game->world->units[1])), 20);
  EXPECT_EQ(unit::hp.Read(game->Now(game->world->units[2])), GetParam().upperHp);
}

// Layers are 2 high: a span of 0 stays on the impact's layer, 4 reaches the one above.
INSTANTIATE_TEST_SUITE_P(Spans, SplashOverLayers, testing::Values(LayerCase{0, 50}, LayerCase{4, 30}));

// Gives class 0 action 1: an effect on the target under distance rules (`reach`), for
// targets of classes 0 to `highestClass`.
void AddHitAction(ActionGame& game, uint16_t reach, int16_t highestClass) {
  CustomAction hit;
  hit.reach = reach;
  hit.verticalReach = 100;
  hit.classRanges[0] = {0, highestClass};
  hit.effects = {Effect(1, false)};
  game.types.Find(0)->actions.push_back(hit);
}

TEST(TargetRules, CarriedTargetUnderDistanceRulesEndsQuietly) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 0, .x = 8, .y = 4}, {.owner = 1, .x = 7, .y = 0, .z = 31}});
  AddHitAction(*game, 5, 10);
  game->Start();
  const uint32_t a = game->world->units[0], carried = game->world->units[2];
  unit::action_target.Write(game->world->world.Version(game->updater->Cursor(a)), 1234);
  sim::ActionRun run;
  run.target = carried;
  EXPECT_EQ(game->Perform(a, 1, run), 2);
  EXPECT_EQ(run.result, 1u);
  EXPECT_EQ(unit::action_target.Read(game->Now(a)), 1234);
}

TEST(TargetRules, TargetOutOfReachOrClassEndsWithResultZero) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 1, .x = 20, .y = 4}, {.type = 1, .owner = 1, .x = 6, .y = 4}});
  AddHitAction(*game, 3, 0);
  game->Start();
  const uint32_t a = game->world->units[0];
  for (uint32_t target : {game->world->units[1], game->world->units[2]}) {
    sim::ActionRun run;
    run.target = target;
    EXPECT_EQ(game->Perform(a, 1, run), 2);
    EXPECT_EQ(run.result, 0u);
    EXPECT_EQ(unit::action_target.Read(game->Now(a)), unit::kNoTarget);
  }
}

// --- spawning

TEST(Spawning, NewUnitStartsWithClearedWordsAndItsClassValues) {
  auto game = MakeGame({{.owner = 1, .x = 5, .y = 5}});
  game->Start();
  const uint32_t actor = game->world->units[0];
  sim::TimelineRecord* v = &game->world->world.Version(game->updater->Cursor(actor));
  for (uint32_t w = 2; w < 16; ++w) v->words[w] |= 0x00400000u;  // stray bits a copy would keep
  sim::ActionRun run;
  game->PerformEffect(actor, Effect(21, true, 0, 1), 0, Packed(8, 8), &run);
  ASSERT_NE(run.result, 0u);
  const sim::TimelineRecord& made = game->Now(run.result);
  EXPECT_EQ(unit::class_.Read(made), 1);
  EXPECT_EQ(unit::owner.Read(made), 1);
  EXPECT_EQ(unit::hp.Read(made), 200);
  EXPECT_EQ(unit::speed.Read(made), 2);
  EXPECT_EQ(unit::ap.Read(made), 0);
  EXPECT_EQ(unit::experience.Read(made), 0);
  EXPECT_EQ(unit::queue_length.Read(made), 0);
  EXPECT_EQ(made.words[10] | made.words[11] | made.words[12] | made.words[13] | made.words[14] | made.words[15], 0u);
  EXPECT_EQ(game->Now(actor).KindNumber(), 57u);
}

TEST(Spawning, ResimulatedSpawnReusesItsObjectNumber) {
  auto game = MakeGame({{.owner = 0, .x = 5, .y = 5}});
  game->Start();
  const uint32_t actor = game->world->units[0];
  sim::ActionRun run;
  game->PerformEffect(actor, Effect(19, true, 0, 0), 0, 0, &run);
  const uint32_t first = run.result;
  ASSERT_NE(first, 0u);
  const uint32_t mark = game->world->world.HighWaterMark();
  sim::SlotRef cursor = game->world->world.VersionInForce(actor, game->updater->CurrentTick());
  game->world->world.DiscardVersionsAt(game->updater->CurrentTick() + 1, actor, cursor);
  game->updater->SetCursor(actor, cursor);
  game->PerformEffect(actor, Effect(19, true, 0, 0), 0, 0, &run);
  EXPECT_EQ(run.result, first);
  EXPECT_EQ(game->world->world.HighWaterMark(), mark);
}

TEST(Spawning, RingPlacesNextToTheSubject) {
  auto game = MakeGame({{.owner = 0, .x = 5, .y = 5}});
  game->Start();
  sim::ActionRun run;
  game->PerformEffect(game->world->units[0], Effect(19, true, 0, 0), 0, 0, &run);
  ASSERT_NE(run.result, 0u);
  EXPECT_EQ(unit::y.Read(game->Now(run.result)), 6);  // the row past the +y edge first
  EXPECT_EQ(unit::x.Read(game->Now(run.result)), 4);
}

// --- carrying

TEST(Carrying, IntoItselfOrIntoWhatItCarriesIsRefused) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 0, .x = 6, .y = 4}});
  game->Start();
  const uint32_t a = game->world->units[0], b = game->world->units[1];
  sim::ActionRun run;
  game->PerformEffect(a, Effect(30, true), 0, 0, &run);  // a into a
  EXPECT_EQ(run.result, 0u);
  EXPECT_NE(unit::z.Read(game->Now(a)), 31);
  game->PerformEffect(a, Effect(30, false), b, 0, &run);  // b into a
  EXPECT_EQ(run.result, 1u);
  EXPECT_EQ(game->Now(b).Holder(), a);
  game->PerformEffect(b, Effect(30, false), a, 0, &run);  // a into b, which a carries
  EXPECT_EQ(run.result, 0u);
  EXPECT_NE(unit::z.Read(game->Now(a)), 31);
  EXPECT_TRUE(sim::CarriesAtAnyDepth(*game->updater, a, b));
}

TEST(Carrying, UnitNumberFromTheParameterIsChecked) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  game->Start();
  sim::ActionRun run;
  for (uint32_t bad : {70000u, 0xFFFFFFFFu, 3u, 65535u}) {
    EXPECT_EQ(game->PerformEffect(game->world->units[0], Effect(29, true), 0, bad, &run), 5);
    EXPECT_EQ(run.result, 0u);
  }
}

TEST(Carrying, PutOutOntoTheRing) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 0, .x = 6, .y = 0, .z = 31}});
  game->Start();
  const uint32_t a = game->world->units[0], b = game->world->units[1];
  ASSERT_EQ(game->Now(b).Holder(), a);  // x holds a's number
  sim::ActionRun run;
  game->PerformEffect(a, Effect(31, false), b, 0, &run);
  EXPECT_EQ(run.result, 1u);
  EXPECT_EQ(unit::z.Read(game->Now(b)), 0);
  EXPECT_EQ(unit::move_marker.Read(game->Now(b)), 3);
  EXPECT_GE(unit::ai_service_time.Read(game->Now(b)), 4);
}

// --- destruction

TEST(Destruction, KindEighteenListsRunAtMostTwentyTimes) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  for (uint32_t cls : {0u, 1u}) {
    CustomAction fall;
    // Class 0's list names class 1, whose list names itself: never back to class 0.
    fall.effects = {Effect(0, true, 37, FloatBits(-1.0f), 0), Effect(18, true, 0, 1)};
    game->types.Find(cls)->actions.resize(1);
    game->types.Find(cls)->actions.push_back(fall);
  }
  game->Start();
  const uint32_t u = game->world->units[0];
  sim::ObjectUpdateContext c = game->Context(u);
  sim::ActionRun run;
  run.settings = &game->hooks.settings;
  sim::DestroyUnitNow(c, u, true, run);
  EXPECT_EQ(run.parameter, 20u);
  EXPECT_EQ(game->Now(u).KindNumber(), 62u);
  EXPECT_EQ(unit::hp.Read(game->Now(u)), 0);
}

TEST(Destruction, ListNamingAMissingClassStops) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  CustomAction fall;
  fall.effects = {Effect(0, true, 37, FloatBits(-1.0f), 0), Effect(18, true, 0, 999)};
  game->types.Find(0)->actions.push_back(fall);
  game->Start();
  const uint32_t u = game->world->units[0];
  sim::ObjectUpdateContext c = game->Context(u);
  sim::ActionRun run;
  sim::DestroyUnitNow(c, u, true, run);
  EXPECT_EQ(run.parameter, 1u);
  EXPECT_EQ(game->Now(u).KindNumber(), 62u);
}

TEST(Destruction, TakesTheCarriedUnits) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 0, .x = 6, .y = 0, .z = 31}});
  game->Start();
  const uint32_t a = game->world->units[0], b = game->world->units[1];
  game->hooks.DestroyUnit(*game->updater, a);
  EXPECT_EQ(game->Now(a).KindNumber(), 62u);
  EXPECT_EQ(game->Now(b).KindNumber(), 62u);
}

// --- time jumps

TEST(TimeJump, CopyAppearsAtTheTargetTickAndResimulationReusesIt) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  game->Start();
  const uint32_t u = game->world->units[0];
  const uint32_t mark = game->world->world.HighWaterMark();
  game->PerformEffect(u, Effect(14, true), 0, 50);
  EXPECT_EQ(game->Now(u).KindNumber(), 60u);
  ASSERT_EQ(game->world->world.HighWaterMark(), mark + 1);
  const uint32_t copy = mark;
  const sim::TimelineRecord& head = game->world->world.Version(game->world->world.Head(copy));
  EXPECT_EQ(head.Tick(), 51u);
  EXPECT_EQ(unit::action.Read(head), 60);
  EXPECT_EQ(game->world->world.UnitNumber(copy), game->world->world.UnitNumber(u));

  sim::SlotRef cursor = game->world->world.VersionInForce(u, game->updater->CurrentTick());
  game->world->world.DiscardVersionsAt(game->updater->CurrentTick() + 1, u, cursor);
  game->updater->SetCursor(u, cursor);
  game->PerformEffect(u, Effect(14, true), 0, 50);
  EXPECT_EQ(game->world->world.HighWaterMark(), mark + 1);
  EXPECT_EQ(game->world->world.Version(game->world->world.Head(copy)).KindNumber(), 0u);
}

TEST(TimeJump, TooFarOrCarriedIsRefused) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  game->hooks.settings.longestJump = 10;
  game->Start();
  const uint32_t u = game->world->units[0];
  sim::ActionRun run;
  EXPECT_EQ(game->PerformEffect(u, Effect(14, true), 0, 50, &run), 14);
  EXPECT_EQ(run.result, 0u);
  EXPECT_NE(game->Now(u).KindNumber(), 60u);
}

TEST(TimeJump, BeforeTheStartTheUnitVanishesWithoutCopy) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  game->Start(5);
  const uint32_t u = game->world->units[0];
  const uint32_t mark = game->world->world.HighWaterMark();
  game->PerformEffect(u, Effect(14, true), 0, 0);
  EXPECT_EQ(game->Now(u).KindNumber(), 60u);
  EXPECT_EQ(game->world->world.HighWaterMark(), mark);
}

TEST(TimeJump, CarrierTakesItsLoadIntoItsCopy) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 0, .x = 6, .y = 0, .z = 31}});
  game->Start();
  const uint32_t a = game->world->units[0], b = game->world->units[1];
  const uint32_t mark = game->world->world.HighWaterMark();
  game->PerformEffect(a, Effect(14, true), 0, 40);
  EXPECT_EQ(game->Now(a).KindNumber(), 60u);
  EXPECT_EQ(game->Now(b).KindNumber(), 60u);
  ASSERT_EQ(game->world->world.HighWaterMark(), mark + 2);
  const sim::TimelineRecord& carriedCopy = game->world->world.Version(game->world->world.Head(mark + 1));
  EXPECT_EQ(carriedCopy.Holder(), mark);
}

TEST(TimeJump, RecoveringUnitIsDestroyedInstead) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}});
  game->hooks.settings.jumpRecovery = 100;
  game->Start();
  const uint32_t u = game->world->units[0];
  game->PerformEffect(u, Effect(14, true), 0, 3);
  const uint32_t copy = game->world->world.HighWaterMark() - 1;
  // Step on until the copy is present, then let it jump again.
  while (game->updater->CurrentTick() < 6) game->updater->Step();
  ASSERT_TRUE(sim::TimelineRecord::IsActive(game->updater->CursorVersion(copy)));
  EXPECT_EQ(game->PerformEffect(copy, Effect(14, true), 0, 20), 0);
  EXPECT_EQ(game->Now(copy).KindNumber(), 62u);
}

TEST(TimeJump, CarrierJumpWithObjectNumbersExhaustedRunsClean) {
  auto game = MakeGame({{.owner = 0, .x = 4, .y = 4}, {.owner = 0, .x = 6, .y = 0, .z = 31}}, 70000);
  game->Start();
  const uint32_t a = game->world->units[0], b = game->world->units[1];
  sim::WorldTimeline& w = game->world->world;
  for (uint32_t n = w.HighWaterMark(); n < sim::WorldTimeline::kMaxHighWaterMark; ++n) {
    const sim::SlotRef s = w.Pool().Alloc();
    ASSERT_NE(s, sim::kNoSlot);
    sim::TimelineRecord& r = w.Version(s);
    r.words.fill(0);
    r.SetStamp(0, sim::RecordKind::Removed);
    r.SetNext(sim::kNoSlot);
    w.SetHead(n, s);
  }
  const uint32_t mark = w.HighWaterMark();
  game->PerformEffect(a, Effect(14, true), 0, 40);
  EXPECT_EQ(w.HighWaterMark(), mark);
  EXPECT_EQ(game->Now(a).KindNumber(), 60u);
  EXPECT_EQ(game->Now(b).KindNumber(), 60u);
  // The carried unit's own version still names its old carrier, never a made-up one.
  EXPECT_EQ(game->Now(b).Holder(), a);
}

}  // namespace
