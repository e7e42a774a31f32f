// The engine's world: for every object number the chain of its versions, where the object
// came from, and the time frame of the match.
//
// Object numbers for a game of P players:
//   0                  a command object no player writes
//   1 .. P             command objects (player p writes into object p + 1)
//   P + 1 .. 2P        player state objects (player p's is P + 1 + p)
//   2P + 1             the global object
//   2P + 2 .. mark - 1 units (the high-water mark never exceeds 65,535)
//
// The world owns no moving state of the simulation: updaters keep their own cursors into the
// chains (RecordCursors, registered here so that a version the world frees never stays
// behind as a cursor) and write new versions into them through the pool.
//
// Index: RecordCursors; WorldTimeline (set-up, layout, chains, per-object tables, creation,
// repeats, discarding re-simulated versions, trimming and freeing).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/PlayerHistory.h"
#include "sim/RecordPool.h"
#include "sim/TimelineRecord.h"

namespace sim {

class WorldTimeline;

// Something worked out from the world that waits for its first use (an updater's alliances,
// visibility and tree after a resync): it is worked out before the world changes what it
// reads. Registered with WorldTimeline::Watch while it waits.
class WorldChangeWatcher {
 public:
  // The world is about to change versions of tick `from` or later, or the tables of objects
  // created there; 0: anything (cursors, chains and tables included).
  virtual void BeforeWorldChange(uint32_t from) = 0;

 protected:
  ~WorldChangeWatcher() = default;
};

// The chain heads and per-object tables of objects 0 to mark - 1, as a saved state holds them.
struct WorldObjectTables {
  uint32_t highWaterMark = 0;
  std::vector<SlotRef> heads;
  std::vector<uint32_t> ageOrigin;
  std::vector<uint32_t> arrivalTick;
  std::vector<uint32_t> creationTick;
  std::vector<uint16_t> unitNumber;
  std::vector<uint16_t> sourceObject;
};

// One updater's record cursors: per object number the version in force at its tick, or
// kNoSlot. While it exists it is registered with its world; when the world frees a version
// that a cursor points to, the cursor moves to the version before it (or to none). Not
// movable (the world holds its address); a table that outlives its world is merely detached.
class RecordCursors {
 public:
  explicit RecordCursors(WorldTimeline& world);
  ~RecordCursors();
  RecordCursors(const RecordCursors&) = delete;
  RecordCursors& operator=(const RecordCursors&) = delete;

  SlotRef& operator[](uint32_t object) { return refs_[object]; }
  SlotRef operator[](uint32_t object) const { return refs_[object]; }
  std::span<SlotRef> All() { return refs_; }
  std::span<const SlotRef> All() const { return refs_; }
  void Clear();

  // Unit objects (from the first unit object on) whose cursor here the world moved (a freed
  // version, a chain's head written anew, a chain freed) or whose version at the cursor it
  // rewrote (a discarded spawn), since the owner last cleared them; each listed once. What
  // the owner keeps about its units (its tree) follows them.
  std::span<const uint16_t> WorldMoved() const { return moved_; }
  void ClearWorldMoved();

  // What searches keep of the units' versions at the cursors (their tally of the units they
  // find): per object 0, or KeptEntry(slot, version) of the version at `slot` when it was
  // the cursor, so that a search reads one word beside the cursors instead of a version
  // anywhere in the pool. An entry is used only while the cursor still names its slot, and
  // it always holds what that slot holds: whoever rewrites a version in place or frees it
  // forgets the object's entries in every table first (WorldTimeline::ForgetKept), searches
  // keep only versions up to their updater's tick (which it no longer writes in place), and
  // a unit's version of the next tick is kept only once the unit's own update in the step is
  // over (KeepAtCursor). A cache beside the cursors: it changes through a const table too.
  // Empty until a search first keeps an entry.
  static constexpr uint32_t kKeptBits = 5;
  // Active bit (4) and owner (bits 0-3) of a version above its slot + 1 (slots number below
  // 2^26, so the entry fits 31 bits; 0 is no entry).
  static uint32_t KeptEntry(SlotRef slot, const TimelineRecord& version);
  uint32_t* KeptEntries() const {
    if (kept_.empty()) kept_.assign(refs_.size(), 0);
    return kept_.data();
  }
  void ForgetKept(uint32_t object) {
    if (!kept_.empty()) kept_[object] = 0;
  }
  // Keeps the entry of the version at the object's cursor, once searches keep entries at
  // all. For the updater's step after the object's own update, which leaves no version of it
  // written through a reference taken before: a later write in place (another unit's update
  // hitting it) forgets the entry first, as every writer does.
  void KeepAtCursor(uint32_t object, const RecordPool& pool) const {
    if (kept_.empty() || refs_[object] == kNoSlot) return;
    kept_[object] = KeptEntry(refs_[object], pool.At(refs_[object]));
  }
  // True when every entry kept names a slot in use whose version gives that entry (tests);
  // `held` (when given) counts the entries.
  bool KeptAgree(const RecordPool& pool, std::string& error, uint32_t* held = nullptr) const;

 private:
  friend class WorldTimeline;
  void NoteWorldMoved(uint32_t object);

  WorldTimeline* world_;
  std::vector<SlotRef> refs_;
  mutable std::vector<uint32_t> kept_;
  std::vector<uint16_t> moved_;
  std::vector<uint8_t> listed_;  // per object: in moved_
};

class WorldTimeline {
 public:
  static constexpr uint32_t kObjectNumbers = 65536;  // object and unit numbers are 16-bit
  static constexpr uint32_t kMaxHighWaterMark = 65535;
  static constexpr uint32_t kMaxPlayers = 15;

  WorldTimeline() = default;
  ~WorldTimeline();
  WorldTimeline(const WorldTimeline&) = delete;
  WorldTimeline& operator=(const WorldTimeline&) = delete;

  // Empties the world for a game: stores period, window, pool and player count; horizon =
  // min(horizon, period - 4) (0 for periods below 4); start 0; high-water mark 2P + 1; a
  // window of 0 counts as 1. Allocates the per-object tables and P + 1 player histories.
  // False when the player count is above 15 or memory cannot be had.
  bool Setup(uint32_t period, uint32_t horizon, RecordPool& pool, uint32_t playerCount, uint32_t window);

  // --- layout
  uint32_t PlayerCount() const { return playerCount_; }
  uint32_t HighWaterMark() const { return highWaterMark_; }
  uint32_t CommandObject(uint32_t player) const { return player + 1; }
  // P + 1 + player for a player below P; -1 otherwise.
  int32_t PlayerStateObject(uint32_t player) const;
  uint32_t GlobalObject() const { return 2 * playerCount_ + 1; }
  uint32_t FirstUnitObject() const { return 2 * playerCount_ + 2; }
  bool IsUnit(uint32_t object) const { return object >= FirstUnitObject() && object < kObjectNumbers; }
  // Raises the mark (the loader's global object and initial units take fixed numbers).
  void RaiseHighWaterMark(uint32_t mark);

  // --- time frame
  uint32_t Period() const { return period_; }
  uint32_t Start() const { return start_; }
  // Nothing an updater derives from its cursors reads the start: no watcher is told.
  void SetStart(uint32_t start) { start_ = start; }
  uint32_t Horizon() const { return horizon_; }
  uint32_t Window() const { return window_; }

  // --- chains
  RecordPool& Pool() { return *pool_; }
  const RecordPool& Pool() const { return *pool_; }
  TimelineRecord& Version(SlotRef slot) { return pool_->At(slot); }
  const TimelineRecord& Version(SlotRef slot) const { return pool_->At(slot); }
  SlotRef Next(SlotRef slot) const { return pool_->At(slot).Next(); }
  SlotRef Head(uint32_t object) const { return heads_[object]; }
  // Every object number's chain head (kNoSlot: no chain).
  std::span<const SlotRef> Heads() const { return heads_; }
  // Makes `first` (with whatever it links) the chain of an object that has none.
  void SetHead(uint32_t object, SlotRef first);
  // Links `added` right behind `previous` in the same chain.
  void LinkAfter(SlotRef previous, SlotRef added);
  // Frees the version right behind `previous` in `object`'s chain; cursors on it move to
  // `previous`.
  void UnlinkAfter(uint32_t object, SlotRef previous);
  // The last version whose tick is not greater than `tick`; kNoSlot when the chain starts later.
  SlotRef VersionInForce(uint32_t object, uint32_t tick) const;
  SlotRef LastVersion(uint32_t object) const;
  // Sets the object's cursor to its chain head in every registered cursor table (after a
  // rewrite of the chain that no cursor may survive, such as a jump in time, or of its head
  // in place), forgetting what the tables kept of its versions.
  void ResetCursorsToHead(uint32_t object);
  // Forgets what every cursor table keeps of the object's versions (RecordCursors::
  // KeptEntries): called by whoever rewrites one of its versions in place, before the
  // writes; the world's own rewrites and frees call it.
  void ForgetKept(uint32_t object) {
    for (RecordCursors* table : cursorTables_) table->ForgetKept(object);
  }
  uint32_t ChainLength(uint32_t object) const;

  // --- per-object tables
  uint32_t AgeOrigin(uint32_t object) const { return ageOrigin_[object]; }
  uint32_t ArrivalTick(uint32_t object) const { return arrivalTick_[object]; }
  uint32_t CreationTick(uint32_t object) const { return creationTick_[object]; }
  uint16_t UnitNumber(uint32_t object) const { return unitNumber_[object]; }
  uint16_t SourceObject(uint32_t object) const { return sourceObject_[object]; }
  uint16_t UnitNumberUses(uint32_t unitNumber) const { return unitNumberUses_[unitNumber]; }
  // The age origins, arrival ticks and unit numbers whole, indexed by object (kObjectNumbers
  // entries once set up), for readers that walk every object.
  std::span<const uint32_t> AgeOrigins() const { return ageOrigin_; }
  std::span<const uint32_t> ArrivalTicks() const { return arrivalTick_; }
  std::span<const uint16_t> UnitNumbers() const { return unitNumber_; }
  void Mark(uint32_t object) { marks_[object] = 1; }
  bool IsMarked(uint32_t object) const { return marks_[object] != 0; }
  // tick - arrival tick, or kNoTick for an object that did not jump in time.
  uint32_t TicksSinceArrival(uint32_t object, uint32_t tick) const;
  std::span<PlayerHistory> PlayerHistories() { return histories_; }
  std::span<const PlayerHistory> PlayerHistories() const { return histories_; }

  // --- creation
  // The first unit object whose head is a discarded spawn (kind 61) of `source` at
  // `creationTick`, with an arrival tick exactly when `jumped`; 0 when none.
  uint32_t FindDiscardedSpawn(uint32_t source, uint32_t creationTick, bool jumped) const;
  // An object number for an object that `source`'s event at `creationTick` creates, present
  // from `tick` with age `age`; the object a re-simulated event made before, when there is
  // one. -1 when no number is left (the high-water mark stays at most 65,535). The caller
  // writes the first version (SetHead).
  int32_t CreateObject(uint32_t source, uint32_t creationTick, uint32_t tick, bool jumped, uint32_t age);
  // Registers an object that the scenario places at a fixed number: `first` becomes its
  // chain head; it is present from tick 0 (age origin 0, creation tick 0, source 0, no
  // arrival) and takes the lowest free unit number. False, changing nothing, when the number
  // is not a unit object below 65,535 or already has a chain.
  bool PlaceInitialObject(uint32_t object, SlotRef first);
  // Behind `version`, which must end its chain, appends copies (kind 63) every window ticks up
  // to start + period. Nothing when the version lies beyond start + period or the rate is 0.
  void InsertRepeats(SlotRef version, double rate);

  // --- re-simulation
  // Throws away what an earlier pass wrote at `tick` into a unit chain, behind `cursor`
  // (which is moved to the last version before `tick`). Objects created by a discarded event
  // have their head turned into kind 61, so the event simulated again gets them back.
  void DiscardVersionsAt(uint32_t tick, uint32_t object, SlotRef& cursor);
  // In a command chain, removes the versions of `tick` that unit code generated (word 2 bit 24
  // set), except kinds 0 and 61; the head stays.
  void DiscardGeneratedAt(uint32_t object, uint32_t tick);

  // --- history and freeing
  // Frees versions older than the trim tick and objects that are gone for good, then clears
  // the object marks.
  void TrimHistory(uint32_t trimTick);
  // Frees the whole chain and releases the object's unit number.
  void FreeObject(uint32_t object);
  // Removes from every player's command chain (after its head) the unit commands (kind 59)
  // that name `object`. Relation commands are kept whatever their word 2 holds.
  void DropCommandsFor(uint32_t object);

  // --- watchers
  // Waiting derived state (see WorldChangeWatcher). Every change below tells the watchers
  // first, with the lowest tick it touches; so does whoever writes a version in place
  // (Updater::MakeWritable) or fills the pool from outside (a saved state).
  void Watch(WorldChangeWatcher* watcher);
  void Unwatch(WorldChangeWatcher* watcher);
  void BeforeChange(uint32_t from) {
    if (!watchers_.empty()) TellWatchers(from);
  }

  // --- saved states
  // Replaces every chain head and per-object table with the saved ones (objects from the
  // mark on get none), rebuilds the unit number use counts from the unit numbers, clears
  // the object marks and every registered cursor. The heads must already be checked against
  // the pool (RecordPoolImage::ChainsAreSound), the mark at least 2P + 1 and at most 65,536,
  // and each table exactly mark entries long.
  void RestoreObjectTables(WorldObjectTables&& tables);

 private:
  friend class RecordCursors;
  void Attach(RecordCursors* cursors);
  void Detach(RecordCursors* cursors);
  void RedirectCursors(uint32_t object, SlotRef from, SlotRef to);
  // Frees every version behind the head that is old at `trimTick`, up to the first that is not.
  void FreeOldAfterHead(uint32_t object, uint32_t trimTick);
  // Removes, after each command chain's head, the unit commands whose object `names` accepts.
  template <typename Names>
  void DropUnitCommands(const Names& names);
  uint16_t TakeUnitNumber();
  void ReleaseUnitNumber(uint32_t object);
  bool IsOld(SlotRef slot, uint32_t trimTick) const;

  RecordPool* pool_ = nullptr;
  uint32_t playerCount_ = 0;
  uint32_t highWaterMark_ = 1;
  uint32_t period_ = 0;
  uint32_t start_ = 0;
  uint32_t horizon_ = 0;
  uint32_t window_ = 1;
  std::vector<SlotRef> heads_;
  std::vector<uint32_t> ageOrigin_;
  std::vector<uint32_t> arrivalTick_;
  std::vector<uint32_t> creationTick_;
  std::vector<uint16_t> unitNumber_;
  std::vector<uint16_t> sourceObject_;
  std::vector<uint16_t> unitNumberUses_;
  std::vector<uint8_t> marks_;
  std::vector<PlayerHistory> histories_;
  // Lower bounds for the searches of the lowest free object and unit number.
  uint32_t freeObjectHint_ = 0;
  uint32_t freeUnitNumberHint_ = 1;
  std::vector<RecordCursors*> cursorTables_;
  std::vector<WorldChangeWatcher*> watchers_;
  void TellWatchers(uint32_t from);

  // The discarded-spawn index: for each (source, creation tick, jumped) the object numbers,
  // ascending, whose tables last took that key. A superset of the objects that have it now
  // (entries whose tables changed since are dropped when met), so a look-up checks each
  // entry as the walk over every object would, and finds the same lowest number.
  static uint64_t SpawnKey(uint32_t source, uint32_t creationTick, bool jumped) {
    return (uint64_t{source & 0xFFFFu} << 33) | (uint64_t{creationTick} << 1) | (jumped ? 1u : 0u);
  }
  void IndexSpawn(uint32_t object);
  void RebuildSpawnIndex();
  mutable std::unordered_map<uint64_t, std::vector<uint16_t>> spawnIndex_;
};

}  // namespace sim
