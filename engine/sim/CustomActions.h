// Units act: custom actions of an object type (conditions, then effects), the attribute
// table that conditions and attribute changes share, unit destruction and time jumps.
//
// How it plugs in: `ActionHooks` is the ObjectUpdateHooks of a game with actions; the
// per-tick object update calls its CheckConditions/Perform for the chained actions and its
// DestroyUnit for collision losers and orphaned carried units. A script runner that wraps
// ActionHooks calls `PerformCustomAction` with an `ActionRun` that carries the script's
// parameter, target and minimum duration, and reads the action result back from it.
//
// Index: ActionSettings, ActionRun; arithmetic (operators, comparisons, saturation);
// attributes; PerformCustomAction/CheckActionConditions; destruction and time jumps;
// ActionHooks.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "sim/ObjectType.h"
#include "sim/Updater.h"

namespace sim {

// Game-wide values the actions read.
struct ActionSettings {
  uint32_t longestJump = 0;     // ticks between the present and a jump's target, at most
  uint32_t jumpRecovery = 0;    // ticks an arrived unit waits before it may jump again
  uint32_t transitionTime = 0;  // busy period of a departing or unloaded unit (ticks)
};

// One performance of a custom action: what the caller hands in and what it gets back.
struct ActionRun {
  uint32_t parameter = 0;        // a position, direction, tick or value; kind 0 on code 37 changes it
  uint32_t target = 0;           // target object (0: none)
  bool fromScript = false;
  uint32_t minimumDuration = 0;  // register 6 of a script
  uint32_t result = 0;           // the action result handed back to a script
  bool actionStarted = false;    // an action with a duration has started in this script run
  uint32_t draws = 0;            // pseudo-random draws so far (part of the draw's seed)
  const ActionSettings* settings = nullptr;
  // The object update's working copy that a look-ahead (kind 23) fills; null outside an
  // object update (the look-ahead then does nothing, result 0).
  UpdateWorkingCopy* workingCopy = nullptr;
};

// The action result that names the working copy.
inline constexpr uint32_t kWorkingCopyReference = 0x10000;

// Script errors that an action hands back (negative results of PerformCustomAction).
inline constexpr int32_t kErrorActionStarted = -8;
inline constexpr int32_t kErrorBadAction = -9;

// --- arithmetic on values from files and scripts (always defined)
// Truncation towards zero, saturated to the int32 range; NaN gives 0.
int32_t SaturateToInt32(double value);
// What an operator reads of the subject besides the current value.
struct OperatorSubject {
  int32_t hp = 0, energy = 0, ammo = 0, armor = 0;
  int32_t maxHp = 0, maxEnergy = 0, maxAmmo = 0, maxArmor = 0;
  int32_t carried = 0;  // number of units the subject carries
  uint32_t object = 0;  // the subject's object number
};
// Attribute operator `op` (0-22, others give 0) of the current value and the effect value
// (its 32 bits: an f32 for arithmetic, an integer for 1, 2, 21, 22). `random` is 0-32767.
int32_t ApplyAttributeOperator(int32_t op, int32_t current, uint32_t valueBits, const OperatorSubject& subject,
                               uint32_t random);
// Comparisons 0-7 and 10 of a condition (8, 9, 11 and 12 read the world; see
// CheckActionConditions). Unknown codes never hold.
bool CompareValues(uint32_t comparison, int32_t a, uint32_t v);
// ceiling(speed factor x base), the factor 4, 2, 1 or 0.4 by `speed` 0-3, then at least
// `minimum`; kept within the busy period's 10 bits.
uint32_t ActionDuration(int32_t baseDuration, uint32_t speed, uint32_t minimum);

// --- attributes by UnitAttribute code (0-60)
// Reads attribute `code` of `subject` (for codes 39-59: of the run's target). Nothing when the
// attribute cannot be read (a target code without a target, an unknown code, the view value
// of an owner that is no player).
std::optional<int32_t> ReadUnitAttribute(ObjectUpdateContext& context, int32_t code, uint32_t subject,
                                         const ActionRun& run);
// Stores `value` into attribute `code` of `subject` (and its owner's state for 0-15) at
// tick + 1, clamped to the field and the class maximum. False when the store is refused
// (negative value outside codes 0 and 37, no valid owner for 0-15, no version).
bool WriteUnitAttribute(ObjectUpdateContext& context, int32_t code, uint32_t subject, int64_t value, ActionRun& run);

// --- custom actions
// Performs custom action `action` of `type` for the context's object: the summed cycle
// cost (at least 2), 0 to end the script run, or a negative script error.
int32_t PerformCustomAction(ObjectUpdateContext& context, const ObjectType& type, uint32_t action, ActionRun& run);
// True when every condition of the action holds for the context's object.
bool CheckActionConditions(ObjectUpdateContext& context, const ObjectType& type, uint32_t action,
                           const ActionRun& run);
// Runs the on-self effects of a stop or time-jump list on `object`; true when all ran.
bool ApplyEffectList(ObjectUpdateContext& context, uint32_t object, std::span<const ActionEffect> effects,
                     ActionRun& run);

// --- destruction and time jumps
// Destroys the unit and, recursively, every unit it carries; with `runDestruction` the on-self
// effects of the class's destruction action (action 1) run first.
void DestroyUnitNow(ObjectUpdateContext& context, uint32_t object, bool runDestruction, ActionRun& run);
bool CanTimeJump(ObjectUpdateContext& context, uint32_t object, const ActionRun& run);
// Sends the unit (and what it carries) to `targetTick`; `carrier` is the object its copy
// arrives in (0: on the map).
void TimeJump(ObjectUpdateContext& context, uint32_t object, uint32_t targetTick, uint32_t carrier, ActionRun& run);
// True when `carrier` is `unit` or carried by it at any depth (putting `unit` into `carrier`
// would close a cycle).
bool CarriesAtAnyDepth(const Updater& updater, uint32_t unit, uint32_t carrier);

// The hooks of a game with custom actions.
class ActionHooks : public ObjectUpdateHooks {
 public:
  ActionSettings settings;

  bool CheckConditions(ObjectUpdateContext& context, const ObjectType& type, uint32_t action) override;
  ActionOutcome Perform(ObjectUpdateContext& context, const ObjectType& type, uint32_t action) override;
  void DestroyUnit(Updater& updater, uint32_t object) override;
};

}  // namespace sim
