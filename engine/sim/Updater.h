// An updater: a cursor that moves along the world timeline at its own tick and speed and
// re-simulates every tick it passes, writing each change as a new version stamped with its
// tick + 1 (copy-on-write). Several updaters run at once; an UpdaterSet steps them in one
// order, merging an updater into a lower one that has just re-simulated its tick.
//
// Index: GameTables (what the game gives every updater); ObjectUpdateContext; ObjectUpdateHooks
// (where custom actions, scripts, visibility and alliances plug in); Updater (advance and
// step, copy and jump, copy-on-write and commands, the per-tick object update, player totals);
// UpdaterSet (ordering and the order of stepping).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/AIScriptSet.h"
#include "sim/LineOfSight.h"
#include "sim/ObjectTypeTable.h"
#include "sim/PlayerHistory.h"
#include "sim/SpatialTree.h"
#include "sim/TextRing.h"
#include "sim/TileMap.h"
#include "sim/UnitTree.h"
#include "sim/Visibility.h"
#include "sim/WorldTimeline.h"

namespace sim {

class Updater;

// What the game hands every updater at construction. The game owns it and may change the
// follower table while the game runs.
struct GameTables {
  const ObjectTypeTable* types = nullptr;  // null: no object has a class
  const TileMap* map = nullptr;            // terrain obstacles for placement; null: none
  const AIScriptSet* scripts = nullptr;    // script selection; null: no scripts are chosen
  // Map size; taken from `map` when one is given.
  int32_t layers = 1;
  int32_t width = 0;
  int32_t height = 0;
  // The scenario's new-object marking time x ticks per second: an arrived object is marked
  // changed when it has been present this many ticks.
  double newObjectMarkTicks = 0.0;
  // The delay (ticks, 10 bits) that a copy arriving from another tick waits.
  uint32_t arrivalDelay = 0;
  // Fog of war: players see only what their units (and their allies' with shared vision)
  // see; off, everybody sees every unit.
  bool fogOfWar = false;
  // The game's one kept list of visible units, shared by all its updaters (null: none).
  VisibleUnitsCache* visibleUnits = nullptr;
  // The updater that each player's client follows (null: none).
  std::array<const Updater*, WorldTimeline::kMaxPlayers> followed{};
  // The unit each player's view has focused (0: none); script errors of that unit are shown
  // when AI debugging is on.
  std::array<uint32_t, WorldTimeline::kMaxPlayers> focused{};
  // Each player's view value from the scenario (it never changes): read by the actions'
  // attribute 60 and by the scripts' class value 17 of a player.
  std::array<uint16_t, WorldTimeline::kMaxPlayers> viewValues{};
  // Alliances and visibility of an updater brought in step with others outside its own step
  // are derived at once, not at their first use (tests compare both ways).
  bool deriveEagerly = false;
  // A resync from the chains' heads takes every unit's cursor again, even when nothing since
  // the last one at the same tick could have moved them (tests compare both ways).
  bool resyncEveryCursor = false;
};

// The working copy of one object update (the chained actions and the script run of one unit
// at one tick): a look-ahead (action effect kind 23) fills it, and the same update's script
// reads it at 65,536. It never carries over into another unit's update.
struct UpdateWorkingCopy {
  TimelineRecord version{};
  uint32_t object = 0;  // the object the version was taken from
  uint32_t fills = 0;   // look-aheads in this update so far (0: empty)
};

// What a script hands a custom action it calls (its value, register 4's target and register
// 6's minimum duration), and the action result it gets back.
struct ScriptActionCall {
  uint32_t parameter = 0;
  uint32_t target = 0;
  uint32_t minimumDuration = 0;
  uint32_t result = 0;
};

// The per-object state of one run of the object update, filled before each object.
struct ObjectUpdateContext {
  Updater* updater = nullptr;
  uint32_t object = 0;
  SlotRef version = kNoSlot;  // the object's current version (its cursor)
  uint32_t tick = 0;          // c: the tick the updater holds; writes go to c + 1
  bool modified = false;
  bool instant = false;
  UpdateWorkingCopy workingCopy{};
  // Set while a script's custom action call runs; null for the automatic actions.
  ScriptActionCall* scriptCall = nullptr;
};

// Where the parts of the per-tick update that live elsewhere plug in. Every default does
// nothing (or the least a game without that part needs), so a world without custom actions,
// scripts or line of sight still steps.
class ObjectUpdateHooks {
 public:
  struct ActionOutcome {
    bool performed = false;
    bool unitGone = false;  // the unit no longer exists after the action
  };

  virtual ~ObjectUpdateHooks() = default;

  // Custom action `action` of the unit's class: its conditions, then its effects. The
  // context's version is the unit's cursor; effects write through Updater::MakeWritable or
  // Updater::MakeSelfWritable and set the context's modified flag.
  virtual bool CheckConditions(ObjectUpdateContext&, const ObjectType&, uint32_t /*action*/) { return false; }
  virtual ActionOutcome Perform(ObjectUpdateContext&, const ObjectType&, uint32_t /*action*/) { return {}; }
  // Runs script `script` (an index of the AIScriptSet, its code not empty) for the object.
  virtual void RunScript(ObjectUpdateContext&, uint32_t /*script*/) {}
  // Ends a unit (a collision loser, a carried unit whose holder is gone). The default writes
  // it as ended (kind 62) at c + 1 and takes it out of the tree, as a vanishing unit.
  virtual void DestroyUnit(Updater& updater, uint32_t object);
  // Before the objects of a step: the alliance table (Updater::Alliances) and the
  // visibility sets (Updater::Visibility) of the updater at its tick. The defaults update
  // both from the versions in force: alliances from the player states, visibility (rolled
  // into the previous sets, then filled again) from the units' sight, with the game's fog
  // of war flag.
  virtual void UpdateAlliances(Updater& updater);
  virtual void UpdateVisibility(Updater& updater);
  // Rebuilds the updater's whole unit tree from its cursors. The default rebuilds it over
  // every unit standing on the map at the updater's tick (SpatialTree::Rebuild).
  virtual void RebuildTree(Updater& updater);
};

class Updater {
 public:
  static constexpr uint32_t kObjects = WorldTimeline::kObjectNumbers;
  static constexpr uint32_t kPlayerSlots = 16;
  // The largest speed factor accepted; larger (or infinite) factors are taken as this.
  static constexpr double kMaxSpeedFactor = 1024.0;
  // The most distinct units a footprint collects (the game's scratch table).
  static constexpr uint32_t kMaxOccupants = 256;

  // `hooks` may be null (every hook then does its default). The world must outlive the
  // updater; the updater registers its cursors with it, so it is not movable.
  Updater(WorldTimeline& world, const GameTables& game, ObjectUpdateHooks* hooks = nullptr, double speed = 0.5);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;
  ~Updater();

  // --- moving along the timeline
  // One frame's advance by `elapsed` time units: the target moves by elapsed x speed x factor
  // ticks, the fraction carried to the next frame; never past the timeline's end.
  void Advance(uint32_t elapsed);
  // Simulates tick + 1 and moves the current tick there.
  void Step();
  // Becomes a copy of `source` at its tick; target, speed, factor, carried fraction and
  // running count stay this updater's own.
  void CopyFrom(const Updater& source);
  // Brings the cursors in step with the chains (others may have rewritten them).
  void SyncWithAhead(const Updater* ahead);
  // True when some updater along the ahead chain has its target within window + 2 ticks.
  bool IsNearNext() const { return IsNearAlong(ahead_); }
  // Moves to tick `t`, kept within the timeline (before its start: start + window; past its
  // end: end - window).
  void JumpTo(uint32_t t);

  // --- state
  uint32_t CurrentTick() const { return current_; }
  uint32_t TargetTick() const { return target_; }
  uint32_t AdvanceStart() const { return advanceStart_; }
  double Speed() const { return speed_; }
  double SpeedFactor() const { return factor_; }
  // Clamped to [0, kMaxSpeedFactor]; NaN and negative factors stop the updater's advance.
  void SetSpeedFactor(double factor);
  double CarriedFraction() const { return carried_; }
  int32_t Running() const { return running_; }
  void SetRunning(int32_t running) { running_ = running; }
  bool IsRunning() const { return running_ != 0; }
  bool ReachedTarget() const { return current_ >= target_; }
  bool Resync() const { return resync_; }
  void SetResync() { resync_ = true; }
  bool Merged() const { return merged_; }
  void SetMerged() { merged_ = true; }
  bool Jumped() const { return jumped_; }
  bool EntriesValid() const { return entriesValid_; }
  Updater* Ahead() const { return ahead_; }
  Updater* Behind() const { return behind_; }
  void SetLinks(Updater* ahead, Updater* behind) {
    ahead_ = ahead;
    behind_ = behind;
  }

  WorldTimeline& World() { return world_; }
  const WorldTimeline& World() const { return world_; }
  const GameTables& Game() const { return game_; }
  TextRing& Texts() { return textRing_; }
  SlotRef Cursor(uint32_t object) const { return cursors_[object]; }
  const TimelineRecord* CursorVersion(uint32_t object) const { return world_.Pool().Find(cursors_[object]); }
  void SetCursor(uint32_t object, SlotRef slot) {
    DeriveWaiting();
    cursors_[object] = slot;
  }
  // The cursor of player p's state object; kNoSlot for p >= P.
  SlotRef PlayerState(uint32_t player) const;
  bool IsChanged(uint32_t object) const { return changed_[object] != 0; }
  void MarkChanged(uint32_t object) { changed_[object] = 1; }
  std::span<const HistorySample> PlayerEntries() const { return entries_; }
  HistorySample& PlayerEntry(uint32_t index) { return entries_[index]; }
  void ClearPlayerEntries();
  // Who sees which unit at the current tick (player 15: everybody), and at the tick before.
  // These readers (and the tree's) first derive what waits for its first use.
  VisibilityState& Visibility() {
    DeriveWaiting();
    return visibility_;
  }
  const VisibilityState& Visibility() const {
    DeriveWaiting();
    return visibility_;
  }
  bool IsVisible(uint32_t slot, uint32_t object) const {
    DeriveWaiting();
    return visibility_.IsVisible(slot, object);
  }
  bool WasVisible(uint32_t slot, uint32_t object) const {
    DeriveWaiting();
    return visibility_.WasVisible(slot, object);
  }
  AllianceTable& Alliances() {
    DeriveWaiting();
    return alliances_;
  }
  const AllianceTable& Alliances() const {
    DeriveWaiting();
    return alliances_;
  }
  // The sets as they stand, waiting or not (tests: what a reader that skipped deriving would
  // see).
  const VisibilityState& VisibilityAsKept() const { return visibility_; }
  // The record cursors and the unit items read through them.
  const RecordCursors& Cursors() const { return cursors_; }
  const UnitItems& Items() const { return items_; }
  // What line of sight, visibility and target queries read: the unit items, the tree
  // (rebuilt first when stale) and the map (an empty one when the game has none).
  const UpdaterGeometry& Geometry() {
    Tree();
    return geometry_;
  }
  // The game's kept list of visible units; null when the game gave none.
  VisibleUnitsCache* VisibleUnits() const { return game_.visibleUnits; }

  // --- the unit tree
  // The tree, rebuilt first when a move left it out of step.
  const SpatialTree& Tree();
  // True when the version stands on the map for the tree: present (or pending at c or c + 1
  // and at the object's creation tick), with a footprint, not carried.
  bool IsPlaced(uint32_t object, const TimelineRecord* version) const;
  // Keeps the tree in step with a unit whose cursor moved from `before` (a copy of its old
  // version, or null) to its current cursor.
  void UpdateTreeFor(uint32_t object, const TimelineRecord* before);
  // The tree itself, for the hook that rebuilds it.
  SpatialTree& TreeStorage() {
    DeriveWaiting();
    return *tree_;
  }
  // True when the tree is to be rebuilt, or compared unit by unit with the cursors, before
  // its next use.
  bool TreeStale() const {
    DeriveWaiting();
    return treeStale_ || treeRecheck_;
  }
  // Whole rebuilds of the tree so far: at the start, and after a resync, a jump or a copy
  // that changed many units (or when an insert failed); a step otherwise keeps the tree by
  // single updates.
  uint64_t TreeRebuilds() const {
    DeriveWaiting();
    return treeRebuilds_;
  }
  // Resyncs and copies whose tree followed only the units that differ, without a rebuild,
  // and the units those took out, in or to their new place.
  uint64_t TreeRechecks() const {
    DeriveWaiting();
    return treeRechecks_;
  }
  uint64_t TreeRecheckedUnits() const {
    DeriveWaiting();
    return treeRecheckedUnits_;
  }
  // When cursors moved outside a step: updates alliances and visibility (an updater that has
  // reached its target but was brought in step with others).
  void RefreshDerivedState();
  // The same, at the first use of what it derives: every reader of alliances, visibility and
  // the tree, the updater's own moves (a step, a resync, a jump, a write, being copied) and
  // any change of the world that could alter what the derivation reads derive first. A copy
  // of another updater taken before that replaces it unread. Derives at once when the game
  // asks for it (GameTables::deriveEagerly).
  void DeferDerivedState();
  // Resyncs whose units' cursors were known to be in force still and were not taken again.
  uint64_t UnitResyncsKept() const { return unitResyncsKept_; }
  // True while alliances and visibility wait for their first use.
  bool DerivedStateWaiting() const { return derivedWaiting_; }

  // --- copy-on-write and commands
  // The object's version of tick + 1 that may be written, made from `version` when needed;
  // it becomes the object's cursor. Null when the object has nothing to copy.
  TimelineRecord* MakeWritable(SlotRef version, uint32_t object);
  // The copy-on-write of the object a script or action runs for, with its busy delay set.
  TimelineRecord* MakeSelfWritable(ObjectUpdateContext& context, uint32_t delay);
  // Who recorded a unit command. Script commands are rewritten each time the script runs
  // again, so every pass replaces them (see ApplyCommands).
  enum class CommandSource : uint8_t { Player, Script };
  // Word 2 of a command version: bit 24 marks commands that unit code generated (removed
  // before a pass applies its tick); bit 25, otherwise unused by command readers, marks
  // commands a script recorded (removed once a pass has applied them, see ApplyCommands).
  static constexpr uint32_t kScriptCommandBit = 1u << 25;
  // A unit command into player p's command object at tick + 1. False (nothing written) for a
  // player outside the game, an object that is not a unit, or a unit not active now.
  bool RecordUnitCommand(uint32_t player, uint32_t object, uint32_t order, uint32_t value, bool valueFlag,
                         bool firstFlag, bool secondFlag, CommandSource source = CommandSource::Player);
  // Relation commands (alliance: kind 57; shared vision: kind 58). False for a player outside
  // the game or another player above 15.
  bool RecordRelationCommand(uint32_t player, uint32_t other, bool on);
  bool RecordSecondRelationCommand(uint32_t player, uint32_t other, bool on);
  void RefreshVersion(uint32_t object);
  void RefreshCommandCursors();
  void ResetCursorChain(uint32_t object);

  // --- the per-tick object update
  // True when the object was brought in, vanished or was removed.
  bool UpdateObject(ObjectUpdateContext& context);
  // Distinct units covering the footprint's cells (besides none excluded), each with its
  // number of covered cells; at most kMaxOccupants.
  struct Occupant {
    uint16_t object;
    uint32_t cells;
  };
  void CollectOccupants(int32_t x, int32_t y, int32_t layer, uint32_t side, std::span<const uint8_t> mask,
                        std::vector<Occupant>& out);
  // True when the square lies inside the map and is free of units (other than `exclusions`)
  // and terrain. With `movingMayPass`, a unit that is moving in a direction the mover does
  // not face head-on does not block.
  bool CanPlace(int32_t x, int32_t y, uint32_t side, int32_t layer, uint32_t direction, std::span<const uint8_t> mask,
                std::span<const uint16_t> exclusions, bool movingMayPass);
  // The objective queue of a unit version.
  static bool PushOrder(TimelineRecord& v, uint32_t code, uint32_t parameter, bool takeParameter);
  static bool PopOrder(TimelineRecord& v);

  // --- player totals
  void UpdatePlayerHistory();

 private:
  uint32_t P() const { return world_.PlayerCount(); }
  // True when some updater from `first` along the ahead chain has its target within
  // window + 2 ticks of this one's tick.
  bool IsNearAlong(const Updater* first) const;
  ObjectUpdateHooks& Hooks() { return hooks_ != nullptr ? *hooks_ : defaultHooks_; }
  const ObjectType* TypeOf(const TimelineRecord& v) const;
  const FootprintModel* ModelOf(const TimelineRecord& v) const;
  // The version in force at T starting from `start` (a cursor or a chain head).
  SlotRef InForceFrom(SlotRef start, uint32_t tick) const;
  // The same, walking from `hint` instead when the walk from `start` would pass through it:
  // a version of the same chain (a cursor: cursors only ever point into their object's
  // chain) later than `start` and before T. Chains are in tick order, so every version
  // between the two is before T too.
  SlotRef InForceFrom(SlotRef start, uint32_t tick, SlotRef hint) const;
  void ApplyCommands(ObjectUpdateContext& context);
  bool BringIn(ObjectUpdateContext& context);
  void Vanish(ObjectUpdateContext& context);
  bool RecordCommand(uint32_t player, RecordKind kind, uint32_t word2Bits, uint32_t word2Mask, uint32_t word3Value);
  void RebuildTreeNow();
  // After every cursor was taken again: compares each unit's item with what the tree holds
  // and updates the tree for the units that differ, as a rebuild at the current tick would
  // place them; rebuilds it instead when many differ.
  void RecheckTree();
  // Takes into the tree, out of it or to their new place the units whose cursors the world
  // moved or whose versions it rewrote (RecordCursors::WorldMoved).
  void FollowWorldMoves();
  // True when the last derivation of RefreshDerivedState read exactly what a derivation now
  // would: the same tick, player and object counts, fog of war, cursors, version contents
  // and creation ticks, with the visibility sets untouched since.
  bool SameDerivedInputs() const;
  void KeepDerivedInputs();
  bool FollowsThis(uint32_t player) const { return player < game_.followed.size() && game_.followed[player] == this; }
  // The unit cursors of the last resync from the chains' heads (no source updater), kept while
  // it holds: no version at or before its tick has changed since (the watch below), and every
  // unit's head and cursor is still what it was. Then each unit's cursor is still the version
  // in force at that tick, and a resync at the same tick leaves it as it is.
  bool UnitCursorsInForce(uint32_t mark) const;
  void KeepUnitCursors(uint32_t mark);
  void DropUnitCursors();
  struct UnitCursorsWatch final : WorldChangeWatcher {
    explicit UnitCursorsWatch(Updater& u) : updater(u) {}
    void BeforeWorldChange(uint32_t from) override {
      if (from <= uint64_t{updater.unitsInForce_.tick} + 1) updater.DropUnitCursors();
    }
    Updater& updater;
  };
  // Derives what waits for its first use (DeferDerivedState). The derived state is a cache
  // of the cursors and versions: readers through const references derive it too.
  void DeriveWaiting() const {
    if (derivedWaiting_) const_cast<Updater*>(this)->RefreshDerivedState();
  }
  void StopWaiting();
  // RefreshDerivedState's derivation, once.
  void DeriveNow();
  // Told by the world before it changes: derives first when the change could reach a
  // version the waiting derivation reads.
  struct DerivedStateWatch final : WorldChangeWatcher {
    explicit DerivedStateWatch(Updater& u) : updater(u) {}
    void BeforeWorldChange(uint32_t from) override {
      if (from < updater.derivedSafeFrom_) updater.RefreshDerivedState();
    }
    Updater& updater;
  };

  TextRing textRing_;
  WorldTimeline& world_;
  const GameTables& game_;
  ObjectUpdateHooks* hooks_;
  ObjectUpdateHooks defaultHooks_;
  uint32_t target_ = 0;
  uint32_t advanceStart_ = 0;
  uint32_t current_ = 0;
  double speed_;
  double factor_ = 1.0;
  double carried_ = 0.0;
  RecordCursors cursors_;
  // Stand-ins for a game without a class table or a map.
  std::unique_ptr<ObjectTypeTable> noTypes_;
  std::unique_ptr<TileMap> noMap_;
  UnitItems items_;
  std::unique_ptr<SpatialTree> tree_;
  UpdaterGeometry geometry_;
  std::vector<uint8_t> changed_;
  AllianceTable alliances_;
  VisibilityState visibility_;
  int32_t layers_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t running_ = 0;
  std::array<HistorySample, kPlayerSlots> entries_{};
  bool entriesValid_ = false;
  bool resync_ = true;
  bool merged_ = true;
  // Cursors moved outside a step (a resync, a chain made or discarded by another updater):
  // alliances and visibility are derived again before they are next read.
  bool treeDirty_ = true;
  bool jumped_ = true;
  // The tree no longer matches the cursors (a move it could not follow, a copy): rebuilt
  // before its next use.
  bool treeStale_ = true;
  // Every cursor was taken again (a resync, a copy) under a tree that was in step: the tree
  // is compared with them unit by unit before its next use (RecheckTree).
  bool treeRecheck_ = false;
  // The high-water mark when the tree last read every cursor: no unit above it is in it.
  uint32_t treeMark_ = 0;
  uint64_t treeRebuilds_ = 0;
  uint64_t treeRechecks_ = 0;
  uint64_t treeRecheckedUnits_ = 0;
  std::vector<uint16_t> treeDiffers_;  // scratch of RecheckTree
  Updater* ahead_ = nullptr;
  Updater* behind_ = nullptr;
  std::vector<Occupant> occupants_;
  // What RefreshDerivedState last derived alliances and visibility from (see
  // SameDerivedInputs); deriving again from the same would give the same sets.
  struct DerivedInputs {
    bool valid = false;
    uint32_t tick = 0;
    uint32_t mark = 0;
    uint32_t players = 0;
    bool fogOfWar = false;
    uint64_t visibilityGeneration = 0;
    std::vector<SlotRef> cursors;
    std::vector<TimelineRecord> versions;  // a zero record where the cursor is empty
    std::vector<uint32_t> creationTicks;
  };
  DerivedInputs derivedFrom_;
  // Alliances and visibility wait for their first use (DeferDerivedState); the world is
  // watched meanwhile. Every version at a cursor lies below the safe tick: the world may
  // change versions from there on without changing what the derivation will read.
  bool derivedWaiting_ = false;
  // A resync while waiting would have derived a second time (rolling the sets once more).
  bool derivedAgain_ = false;
  uint32_t derivedSafeFrom_ = 0;
  std::vector<SlotRef> syncScratch_;  // the cursors before a resync, while derived state waits
  DerivedStateWatch derivedWatch_{*this};
  // See UnitCursorsInForce: the tick, mark, heads and unit cursors of the last resync from the
  // heads, valid while watched.
  struct UnitCursorsKept {
    bool valid = false;
    uint32_t tick = 0;
    uint32_t mark = 0;
    std::vector<SlotRef> heads;
    std::vector<SlotRef> cursors;
  };
  UnitCursorsKept unitsInForce_;
  uint64_t unitResyncsKept_ = 0;
  UnitCursorsWatch unitsWatch_{*this};
};

// The game's updaters and the one order in which they are stepped: sorted by current tick
// (ties: larger target first), each running updater stepped one tick at a time up to its
// target; after each step the updaters right behind it become copies of it or are brought
// in step with it.
class UpdaterSet {
 public:
  // Takes ownership; the first updater added is the present updater.
  Updater& Add(std::unique_ptr<Updater> updater);
  size_t Size() const { return updaters_.size(); }
  Updater& At(size_t index) { return *updaters_[index]; }
  // The list in its current order.
  std::span<Updater* const> Ordered() const { return order_; }

  // Sorts the list and links the running updaters (ahead: the nearest running updater with
  // a lower or equal tick before it; behind: the next running one).
  void OrderUpdaters();
  void AdvanceAll(uint32_t elapsed);
  // Steps every running updater to its target in the order of stepping.
  void StepAll();

 private:
  Updater* FirstRunning() const;
  std::vector<std::unique_ptr<Updater>> updaters_;
  std::vector<Updater*> order_;
};

}  // namespace sim
