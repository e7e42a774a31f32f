// The world timeline: chains of versions per object, object creation, repeats, discarding
// what a re-simulated tick rewrites, and trimming old history.
//
// Index: RecordCursors; set-up and layout; chain operations; creation and repeats;
// re-simulation; trimming and freeing; unit numbers.
#include "sim/WorldTimeline.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>

#include "sim/UnitFields.h"

namespace sim {

// --- RecordCursors

RecordCursors::RecordCursors(WorldTimeline& world)
    : world_(&world), refs_(WorldTimeline::kObjectNumbers, kNoSlot) {
  // Registering hands the world this table's address, so it can redirect or clear refs_ when it
  // frees versions and null world_ if it dies first. refs_ starts with kObjectNumbers entries of
  // kNoSlot, so any 16-bit object number indexes it.
  world.Attach(this);
}

RecordCursors::~RecordCursors() {
  // world_ is null once the world's destructor has run, so a table that outlives its world skips
  // Detach.
  if (world_ != nullptr) world_->Detach(this);
}

void RecordCursors::Clear() {
  std::fill(refs_.begin(), refs_.end(), kNoSlot);
  // Filling an empty kept_ does nothing, so a table whose searches never kept an entry stays
  // unallocated.
  std::fill(kept_.begin(), kept_.end(), 0u);
  ClearWorldMoved();
}

uint32_t RecordCursors::KeptEntry(SlotRef slot, const TimelineRecord& version) {
  // slot + 1 shifted left by kKeptBits must fit in 32 bits, and the owner field must fit the four
  // bits below the active bit.
  static_assert(RecordPool::kMaxCapacity < (1u << (32 - kKeptBits)));
  static_assert(!unit::owner.isSigned && unit::owner.bias == 0 && unit::owner.width <= 4);
  // slot + 1 keeps every real entry nonzero, since 0 means no entry. Example: slot 7, active bit
  // 1, owner 3 gives (8 << 5) | (1 << 4) | 3 = 275.
  return ((slot + 1) << kKeptBits) | (TimelineRecord::ActiveBit(version) << 4) | unit::owner.Bits(version);
}

bool RecordCursors::KeptAgree(const RecordPool& pool, std::string& error, uint32_t* held) const {
  for (size_t object = 0; object < kept_.size(); ++object) {
    const uint32_t entry = kept_[object];
    if (entry == 0) continue;
    if (held != nullptr) ++*held;
    // Undoes the slot + 1 encoding: entry 275 gives 275 >> 5 = 8, so slot 7.
    const SlotRef slot = (entry >> kKeptBits) - 1;
    if (!pool.IsUsed(slot)) {
      error = "object " + std::to_string(object) + " keeps slot " + std::to_string(slot) + ", which is free";
      return false;
    }
    // Re-encoding the slot's current version must give the kept word; the message shows only the
    // low five bits, the active bit and owner.
    if (KeptEntry(slot, pool.At(slot)) != entry) {
      error = "object " + std::to_string(object) + " keeps " + std::to_string(entry & 31u) + " of slot " +
              std::to_string(slot) + ", which now gives " + std::to_string(KeptEntry(slot, pool.At(slot)) & 31u);
      return false;
    }
  }
  return true;
}

void RecordCursors::NoteWorldMoved(uint32_t object) {
  // Numbers past the table are ignored, and listed_ is allocated on the first note, so the flag
  // test below always has an entry to read.
  if (object >= WorldTimeline::kObjectNumbers) return;
  if (listed_.empty()) listed_.assign(WorldTimeline::kObjectNumbers, 0);
  if (listed_[object] != 0) return;
  listed_[object] = 1;
  moved_.push_back(static_cast<uint16_t>(object));
}

void RecordCursors::ClearWorldMoved() {
  // Resets only the flags that moved_ names, so clearing costs the moved count rather than a pass
  // over 65,536 flags; when listed_ was never allocated, moved_ is empty too.
  for (const uint16_t object : moved_) listed_[object] = 0;
  moved_.clear();
}

// --- set-up and layout

WorldTimeline::~WorldTimeline() {
  // Nulling world_ keeps each surviving table from calling Detach on this world from its own
  // destructor later.
  for (RecordCursors* table : cursorTables_) table->world_ = nullptr;
}

void WorldTimeline::Attach(RecordCursors* cursors) { cursorTables_.push_back(cursors); }

void WorldTimeline::Detach(RecordCursors* cursors) {
  cursorTables_.erase(std::remove(cursorTables_.begin(), cursorTables_.end(), cursors), cursorTables_.end());
}

void WorldTimeline::Watch(WorldChangeWatcher* watcher) {
  // Watching the same watcher twice leaves one entry, so it is told once per change.
  if (std::find(watchers_.begin(), watchers_.end(), watcher) == watchers_.end()) watchers_.push_back(watcher);
}

void WorldTimeline::Unwatch(WorldChangeWatcher* watcher) {
  watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), watcher), watchers_.end());
}

void WorldTimeline::TellWatchers(uint32_t from) {
  // A watcher told usually works its state out and leaves the list: walk from the end.
  for (size_t i = watchers_.size(); i-- > 0;) {
    // The size check skips an index the list no longer holds when a call shrank it by more than
    // one entry.
    if (i < watchers_.size()) watchers_[i]->BeforeWorldChange(from);
  }
}

bool WorldTimeline::Setup(uint32_t period, uint32_t horizon, RecordPool& pool, uint32_t playerCount,
                          uint32_t window) {
  if (playerCount > kMaxPlayers) return false;
  // Watchers are told before any table is reassigned, while what they read is still the old world.
  BeforeChange(0);
  try {
    spawnIndex_.clear();
    heads_.assign(kObjectNumbers, kNoSlot);
    ageOrigin_.assign(kObjectNumbers, 0);
    arrivalTick_.assign(kObjectNumbers, 0);
    creationTick_.assign(kObjectNumbers, 0);
    unitNumber_.assign(kObjectNumbers, 0);
    sourceObject_.assign(kObjectNumbers, 0);
    unitNumberUses_.assign(kObjectNumbers, 0);
    marks_.assign(kObjectNumbers, 0);
    histories_.assign(playerCount + 1, PlayerHistory{});
  } catch (const std::bad_alloc&) {
    // On failure the pool, player count and time frame keep their old values; only tables already
    // assigned have changed.
    return false;
  }
  for (PlayerHistory& history : histories_) history.Init();
  pool_ = &pool;
  playerCount_ = playerCount;
  period_ = period;
  // The updaters' window is the step of every repeat and trim; 0 would never advance.
  window_ = std::max<uint32_t>(window, 1);
  // Example: period 100 with horizon 200 gives 96; a period of 3 gives 0, and the check avoids the
  // unsigned wrap of period - 4.
  horizon_ = period >= 4 ? std::min(horizon, period - 4) : 0;
  start_ = 0;
  // With P = 2 the mark 5 covers objects 0 to 4, the command and player state objects; the global
  // object 5 is then the first number at the mark.
  highWaterMark_ = 2 * playerCount + 1;
  freeObjectHint_ = FirstUnitObject();
  freeUnitNumberHint_ = 1;
  // Every head is now empty, so every registered table drops its cursors, kept entries and moved
  // list.
  for (RecordCursors* table : cursorTables_) table->Clear();
  return true;
}

int32_t WorldTimeline::PlayerStateObject(uint32_t player) const {
  // Example: with P = 3, player 1 maps to object 5 and player 3 to -1.
  return player < playerCount_ ? static_cast<int32_t>(playerCount_ + 1 + player) : -1;
}

void WorldTimeline::RaiseHighWaterMark(uint32_t mark) {
  // Watchers are told only when the mark actually rises; the new mark is clamped, so 70,000 gives
  // 65,535.
  if (mark > highWaterMark_) BeforeChange(0);
  highWaterMark_ = std::max(highWaterMark_, std::min(mark, kMaxHighWaterMark));
}

uint32_t WorldTimeline::TicksSinceArrival(uint32_t object, uint32_t tick) const {
  const uint32_t arrival = arrivalTick_[object];
  // Example: arrival 40 at tick 55 gives 15.
  return arrival == kNoTick ? kNoTick : tick - arrival;
}

// --- chain operations

void WorldTimeline::SetHead(uint32_t object, SlotRef first) {
  // Precondition, checked only in debug builds: the number is below kMaxHighWaterMark and has no
  // chain yet.
  assert(object < kMaxHighWaterMark && heads_[object] == kNoSlot);
  // An empty `first` tells watchers from tick 0, since there is no version tick to give.
  BeforeChange(first != kNoSlot ? Version(first).Tick() : 0);
  heads_[object] = first;
  // Raising the mark to object + 1 brings the new chain into every loop that runs up to the mark.
  RaiseHighWaterMark(object + 1);
}

void WorldTimeline::LinkAfter(SlotRef previous, SlotRef added) {
  // The link word of `previous` changes too; nothing derived from versions reads links.
  BeforeChange(Version(added).Tick());
  TimelineRecord& before = Version(previous);
  // `added` takes over the old successor before `previous` points at it; the other order would
  // lose the rest of the chain.
  Version(added).SetNext(before.Next());
  pool_->TakeNote(added, previous);
  before.SetNext(added);
  pool_->NoteLink(previous);
}

void WorldTimeline::UnlinkAfter(uint32_t object, SlotRef previous) {
  TimelineRecord& before = Version(previous);
  const SlotRef victim = before.Next();
  assert(victim != kNoSlot);
  // Cursors on the victim move to `previous`: a watcher with a cursor there is told.
  BeforeChange(Version(victim).Tick());
  before.SetNext(Version(victim).Next());
  pool_->TakeNote(previous, victim);
  // Cursors and kept entries leave the victim before its slot goes back to the pool, so no table
  // names a freed slot.
  RedirectCursors(object, victim, previous);
  ForgetKept(object);
  pool_->Free(victim);
}

void WorldTimeline::RedirectCursors(uint32_t object, SlotRef from, SlotRef to) {
  // Only unit objects enter the moved lists, which the owners' unit state follows.
  const bool unit = object >= FirstUnitObject();
  for (RecordCursors* table : cursorTables_) {
    if (table->refs_[object] != from) continue;
    table->refs_[object] = to;
    if (unit) table->NoteWorldMoved(object);
  }
}

void WorldTimeline::ResetCursorsToHead(uint32_t object) {
  // Every table's cursor changes, whatever it held, so watchers are told from tick 0.
  BeforeChange(0);
  ForgetKept(object);
  const bool unit = object >= FirstUnitObject();
  for (RecordCursors* table : cursorTables_) {
    table->refs_[object] = heads_[object];
    if (unit) table->NoteWorldMoved(object);
  }
}

SlotRef WorldTimeline::VersionInForce(uint32_t object, uint32_t tick) const {
  // The walk relies on chains ascending by tick. Example: ticks 0, 10, 20 and tick 15 give the
  // version of 10, as does tick 10; a chain whose head is at 3 gives kNoSlot for tick 2.
  SlotRef found = kNoSlot;
  for (SlotRef at = heads_[object]; at != kNoSlot; at = Next(at)) {
    if (Version(at).Tick() > tick) break;
    found = at;
  }
  return found;
}

SlotRef WorldTimeline::LastVersion(uint32_t object) const {
  SlotRef last = heads_[object];
  if (last == kNoSlot) return kNoSlot;
  while (Next(last) != kNoSlot) last = Next(last);
  return last;
}

uint32_t WorldTimeline::ChainLength(uint32_t object) const {
  uint32_t length = 0;
  for (SlotRef at = heads_[object]; at != kNoSlot; at = Next(at)) ++length;
  return length;
}

// --- creation and repeats

void WorldTimeline::IndexSpawn(uint32_t object) {
  // The key comes from the tables as they stand now, so IndexSpawn must run after they are
  // written.
  std::vector<uint16_t>& objects =
      spawnIndex_[SpawnKey(sourceObject_[object], creationTick_[object], arrivalTick_[object] != kNoTick)];
  const auto at = std::lower_bound(objects.begin(), objects.end(), static_cast<uint16_t>(object));
  // Binary insertion keeps each bucket ascending and free of duplicates, which lets the look-up
  // take its first match as the lowest.
  if (at == objects.end() || *at != object) objects.insert(at, static_cast<uint16_t>(object));
}

void WorldTimeline::RebuildSpawnIndex() {
  spawnIndex_.clear();
  for (uint32_t n = FirstUnitObject(); n < highWaterMark_; ++n) IndexSpawn(n);
}

uint32_t WorldTimeline::FindDiscardedSpawn(uint32_t source, uint32_t creationTick, bool jumped) const {
  const auto matches = [&](uint32_t n) {
    // A match needs a chain whose head is a discarded spawn, plus the same source, creation tick
    // and jumped flag.
    const SlotRef head = heads_[n];
    return head != kNoSlot && Version(head).Kind() == RecordKind::Removed && sourceObject_[n] == source &&
           creationTick_[n] == creationTick && (arrivalTick_[n] != kNoTick) == jumped;
  };
  // The tables' starting values (source 0, tick 0, an arrival tick) are never indexed: walk.
  if (SpawnKey(source, creationTick, jumped) == SpawnKey(0, 0, true)) {
    for (uint32_t n = FirstUnitObject(); n < highWaterMark_; ++n) {
      if (matches(n)) return n;
    }
    return 0;
  }
  // The index is mutable, so this const look-up prunes stale entries as it meets them and erases a
  // bucket left empty.
  const auto bucket = spawnIndex_.find(SpawnKey(source, creationTick, jumped));
  if (bucket == spawnIndex_.end()) return 0;
  std::vector<uint16_t>& objects = bucket->second;
  uint32_t found = 0;
  size_t keep = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    const uint32_t n = objects[i];
    // sourceObject_ holds 16 bits, so the source is masked before comparing, as the key does.
    const bool stillKeyed = n < highWaterMark_ && sourceObject_[n] == (source & 0xFFFFu) &&
                            creationTick_[n] == creationTick && (arrivalTick_[n] != kNoTick) == jumped;
    if (!stillKeyed) continue;  // its tables took another key since: dropped
    objects[keep++] = static_cast<uint16_t>(n);
    // Buckets are ascending, so the first match is the lowest number, the same one the full walk
    // would give.
    if (found == 0 && n >= FirstUnitObject() && matches(n)) found = n;
  }
  objects.resize(keep);
  if (objects.empty()) spawnIndex_.erase(bucket);
  return found;
}

int32_t WorldTimeline::CreateObject(uint32_t source, uint32_t creationTick, uint32_t tick, bool jumped,
                                    uint32_t age) {
  // The same event simulated again gets back the object it made before.
  if (const uint32_t again = FindDiscardedSpawn(source, creationTick, jumped); again != 0) {
    return static_cast<int32_t>(again);
  }
  // The hint is a lower bound on the lowest free number; taking the max keeps the scan off
  // command, player state and global objects.
  uint32_t n = std::max(freeObjectHint_, FirstUnitObject());
  while (n < highWaterMark_ && heads_[n] != kNoSlot) ++n;
  if (n >= highWaterMark_) {
    // No free number below the mark: the mark itself (on a world without its global object
    // yet, that is 2P + 1).
    n = highWaterMark_;
    // Object numbers are 16-bit and every per-object table has 65,536 entries: the mark
    // stops at 65,535 rather than growing past the tables.
    if (highWaterMark_ >= kMaxHighWaterMark) {
      freeObjectHint_ = highWaterMark_;
      return -1;
    }
    BeforeChange(0);  // a higher mark
    ++highWaterMark_;
  }
  // The hint stays at n, not n + 1: n has no head until the caller calls SetHead, so a second call
  // before that gets n again.
  freeObjectHint_ = n;  // its head stays empty until the caller writes the first version
  // Watchers hear the earlier of the creation and presence ticks, the lowest tick the new tables
  // touch.
  BeforeChange(std::min(creationTick, tick));

  // Example: present from tick 100 with age 30 gives age origin 70.
  ageOrigin_[n] = tick - age;
  sourceObject_[n] = static_cast<uint16_t>(source);
  creationTick_[n] = creationTick;
  ReleaseUnitNumber(n);  // a number handed out earlier but never given a version
  if (jumped) {
    // A jumped object shares its source's unit number and raises its use count, capped at 0xFFFF;
    // when the source has none, it takes a fresh one.
    const uint16_t shared = unitNumber_[source & 0xFFFFu];
    if (shared != 0) {
      if (unitNumberUses_[shared] < 0xFFFF) ++unitNumberUses_[shared];
      unitNumber_[n] = shared;
    } else {
      unitNumber_[n] = TakeUnitNumber();
    }
    arrivalTick_[n] = tick;
  } else {
    unitNumber_[n] = TakeUnitNumber();
    // kNoTick sets the jumped flag false in the spawn key and makes TicksSinceArrival return
    // kNoTick.
    arrivalTick_[n] = kNoTick;
  }
  IndexSpawn(n);
  return static_cast<int32_t>(n);
}

bool WorldTimeline::PlaceInitialObject(uint32_t object, SlotRef first) {
  // Any failed check returns before watchers are told or a table changes.
  if (object < FirstUnitObject() || object >= kMaxHighWaterMark || heads_[object] != kNoSlot) return false;
  BeforeChange(0);
  heads_[object] = first;
  ageOrigin_[object] = 0;
  arrivalTick_[object] = kNoTick;
  creationTick_[object] = 0;
  sourceObject_[object] = 0;
  IndexSpawn(object);
  // A number left from an earlier use of this object is released before a new one is taken, so its
  // use count drops first.
  ReleaseUnitNumber(object);
  unitNumber_[object] = TakeUnitNumber();
  RaiseHighWaterMark(object + 1);
  return true;
}

void WorldTimeline::InsertRepeats(SlotRef version, double rate) {
  const uint32_t tick = Version(version).Tick();
  // The end is computed in 64 bits, so start + period cannot wrap.
  const uint64_t end = uint64_t{start_} + period_;
  if (tick > end || rate == 0.0 || std::isnan(rate)) return;
  assert(Version(version).Next() == kNoSlot && "repeats go behind the last version of a chain");
  if (Version(version).Next() != kNoSlot) return;
  BeforeChange(tick);
  // Copies at every window step up to the end of the timeline, so every updater between the
  // version and the end finds a version within window ticks. Ticks stay below kNoTick.
  const uint64_t last = std::min<uint64_t>(end, kNoTick - 1);
  SlotRef previous = version;
  // Example: tick 10, window 4, start 0, period 25 give copies at 14, 18 and 22; 26 passes the
  // end. The 64-bit counter cannot wrap.
  for (uint64_t at = uint64_t{tick} + window_; at <= last; at += window_) {
    // Each copy is made from the one before, then restamped with its own tick and the repeat kind.
    const SlotRef copy = pool_->AllocCopy(previous);
    Version(copy).SetStamp(static_cast<uint32_t>(at), RecordKind::Repeat);
    Version(previous).SetNext(copy);
    pool_->NoteLink(previous);
    previous = copy;
  }
}

// --- re-simulation

void WorldTimeline::DiscardVersionsAt(uint32_t tick, uint32_t object, SlotRef& cursor) {
  if (cursor == kNoSlot) return;
  {
    const TimelineRecord& at = Version(cursor);
    // A Pending cursor more than one tick before `tick` ends the call: a cursor at 5 returns for
    // tick 7 and goes on for tick 6.
    if (at.Kind() == RecordKind::Pending && uint64_t{at.Tick()} + 1 < tick) return;
  }
  // Moves the cursor forward while the pool's NextTick for it stays below `tick`, leaving it on
  // the last version before `tick`.
  for (SlotRef next = Next(cursor); next != kNoSlot && pool_->NextTick(cursor) < tick; next = Next(cursor)) cursor = next;

  for (SlotRef next = Next(cursor); next != kNoSlot && pool_->NextTick(cursor) == tick; next = Next(cursor)) {
    const RecordKind kind = Version(next).Kind();
    // Pending and Removed versions at this tick are stepped over, not freed; the cursor moves onto
    // them.
    if (kind == RecordKind::Pending || kind == RecordKind::Removed) {
      cursor = next;
      continue;
    }
    if (kind == RecordKind::Spawned || kind == RecordKind::TimeJump) {
      // Every object this event created (an action may spawn several) is marked discarded,
      // so the event simulated again gets each of them back instead of making new ones.
      const bool jump = kind == RecordKind::TimeJump;
      // Each spawn or jump version scans every unit object below the mark, since the created
      // objects are found through their tables, not through the version.
      for (uint32_t n = FirstUnitObject(); n < highWaterMark_; ++n) {
        const SlotRef head = heads_[n];
        if (head == kNoSlot) continue;
        TimelineRecord& first = Version(head);
        if (first.Kind() == RecordKind::Pending && first.Action() == (jump ? 60u : 0u) && sourceObject_[n] == object &&
            creationTick_[n] == tick && (arrivalTick_[n] != kNoTick) == jump) {
          BeforeChange(first.Tick());  // a jump's head lies at its arrival, maybe earlier
          ForgetKept(n);
          // The head is rewritten in place, so kept entries were forgotten first; afterwards
          // FindDiscardedSpawn can return this object.
          first.SetKind(RecordKind::Removed);
          for (RecordCursors* table : cursorTables_) {
            // Only tables whose cursor is on the rewritten head list the object as moved.
            if (table->refs_[n] == head) table->NoteWorldMoved(n);
          }
        }
      }
    }
    // The cursor stays put, so the loop rereads its new successor.
    UnlinkAfter(object, cursor);
  }
}

void WorldTimeline::DiscardGeneratedAt(uint32_t object, uint32_t tick) {
  SlotRef previous = heads_[object];
  if (previous == kNoSlot) return;
  for (SlotRef next = Next(previous); next != kNoSlot; next = Next(previous)) {
    const TimelineRecord& v = Version(next);
    if (v.Tick() > tick) break;
    const RecordKind kind = v.Kind();
    // Bit 24 of word 2 flags a version generated by unit code.
    const bool generated = ((v.words[2] >> 24) & 1u) != 0;
    if (v.Tick() == tick && generated && kind != RecordKind::Pending && kind != RecordKind::Removed) {
      // previous stays, so the next pass reads the successor the unlink brought up; the head is
      // never removed.
      UnlinkAfter(object, previous);
    } else {
      previous = next;
    }
  }
}

// --- trimming and freeing

bool WorldTimeline::IsOld(SlotRef slot, uint32_t trimTick) const {
  // Example: window 4, trim tick 20: tick 14 is old (14 + 4 + 1 = 19 < 20), tick 15 is not. The
  // sum is 64-bit.
  return uint64_t{Version(slot).Tick()} + window_ + 1 < trimTick;
}

void WorldTimeline::FreeOldAfterHead(uint32_t object, uint32_t trimTick) {
  const SlotRef head = heads_[object];
  if (head == kNoSlot) return;
  for (SlotRef next = Next(head); next != kNoSlot && IsOld(next, trimTick); next = Next(head)) {
    UnlinkAfter(object, head);  // cursors on it fall back to the head, which is kept
  }
}

void WorldTimeline::TrimHistory(uint32_t trimTick) {
  BeforeChange(0);
  // Command objects 1 to P are only trimmed, never freed; object 0 is not touched.
  for (uint32_t object = 1; object <= playerCount_; ++object) FreeOldAfterHead(object, trimTick);

  // Objects freed here lose their unit commands in one pass over the command chains at the
  // end (the same result as dropping them object by object, without a pass per object).
  std::vector<uint8_t> freed;

  for (uint32_t object = playerCount_ + 1; object < highWaterMark_; ++object) {
    const SlotRef head = heads_[object];
    if (head == kNoSlot) continue;
    FreeOldAfterHead(object, trimTick);
    const bool single = Next(head) == kNoSlot;
    bool gone = false;
    // An unmarked object with more than one version is gone when no version at or after the trim
    // tick has a kind number below 61 and its head is old.
    if (!IsMarked(object) && !single) {
      bool presentLater = false;
      for (SlotRef at = head; at != kNoSlot && !presentLater; at = Next(at)) {
        const TimelineRecord& v = Version(at);
        presentLater = v.Tick() >= trimTick && v.KindNumber() < 61;
      }
      gone = !presentLater && IsOld(head, trimTick);
    } else if (object >= GlobalObject() && single) {
      gone = IsOld(head, trimTick);
    }
    if (gone) {
      FreeObject(object);
      // The freed flags are allocated only when something is freed, so a trim that frees nothing
      // skips the command pass.
      if (freed.empty()) freed.assign(kObjectNumbers, 0);
      freed[object] = 1;
    }
  }
  if (!freed.empty()) DropUnitCommands([&freed](uint32_t named) { return freed[named] != 0; });
  // Marks last one trim: every mark below the high-water mark is cleared for the next.
  std::fill(marks_.begin(), marks_.begin() + highWaterMark_, uint8_t{0});
}

void WorldTimeline::FreeObject(uint32_t object) {
  BeforeChange(0);
  ForgetKept(object);
  SlotRef at = heads_[object];
  while (at != kNoSlot) {
    const SlotRef next = Next(at);
    pool_->Free(at);
    at = next;
  }
  heads_[object] = kNoSlot;
  // Cursors are cleared only in tables that held one, and only unit objects are listed as moved.
  for (RecordCursors* table : cursorTables_) {
    if (table->refs_[object] == kNoSlot) continue;
    table->refs_[object] = kNoSlot;
    if (object >= FirstUnitObject()) table->NoteWorldMoved(object);
  }
  ReleaseUnitNumber(object);
  if (object >= FirstUnitObject()) freeObjectHint_ = std::min(freeObjectHint_, object);
}

void WorldTimeline::DropCommandsFor(uint32_t object) {
  DropUnitCommands([object](uint32_t named) { return named == object; });
}

template <typename Names>
void WorldTimeline::DropUnitCommands(const Names& names) {
  // Each command chain's head stays, since removal starts behind it; object 0's chain is not
  // walked.
  for (uint32_t commandObject = 1; commandObject <= playerCount_; ++commandObject) {
    SlotRef previous = heads_[commandObject];
    if (previous == kNoSlot) continue;
    for (SlotRef next = Next(previous); next != kNoSlot; next = Next(previous)) {
      const TimelineRecord& v = Version(next);
      // Only a unit command names an object in word 2; a relation command's word 2 holds
      // whatever the version it was copied from held.
      if (v.Kind() == RecordKind::UnitCommand && names(v.words[2] & 0xFFFFu)) {
        UnlinkAfter(commandObject, previous);
      } else {
        previous = next;
      }
    }
  }
}

// --- saved states

void WorldTimeline::RestoreObjectTables(WorldObjectTables&& tables) {
  // The asserts are the only checks here: the caller must have checked the mark, the lengths and
  // the heads.
  const uint32_t mark = tables.highWaterMark;
  assert(mark >= 2 * playerCount_ + 1 && mark <= kObjectNumbers);
  assert(tables.heads.size() == mark && tables.ageOrigin.size() == mark && tables.arrivalTick.size() == mark &&
         tables.creationTick.size() == mark && tables.unitNumber.size() == mark && tables.sourceObject.size() == mark);
  BeforeChange(0);
  // Tables are filled whole, then their first mark entries are overwritten, so objects from the
  // mark on end with no chain and zero tables.
  std::fill(heads_.begin(), heads_.end(), kNoSlot);
  std::fill(ageOrigin_.begin(), ageOrigin_.end(), 0u);
  std::fill(arrivalTick_.begin(), arrivalTick_.end(), 0u);
  std::fill(creationTick_.begin(), creationTick_.end(), 0u);
  std::fill(unitNumber_.begin(), unitNumber_.end(), uint16_t{0});
  std::fill(sourceObject_.begin(), sourceObject_.end(), uint16_t{0});
  std::copy(tables.heads.begin(), tables.heads.end(), heads_.begin());
  std::copy(tables.ageOrigin.begin(), tables.ageOrigin.end(), ageOrigin_.begin());
  std::copy(tables.arrivalTick.begin(), tables.arrivalTick.end(), arrivalTick_.begin());
  std::copy(tables.creationTick.begin(), tables.creationTick.end(), creationTick_.begin());
  std::copy(tables.unitNumber.begin(), tables.unitNumber.end(), unitNumber_.begin());
  std::copy(tables.sourceObject.begin(), tables.sourceObject.end(), sourceObject_.begin());
  highWaterMark_ = mark;
  // The spawn index is rebuilt from the restored tables, since its buckets named the old ones.
  RebuildSpawnIndex();

  std::fill(unitNumberUses_.begin(), unitNumberUses_.end(), uint16_t{0});
  // Each object holding a number adds one use, so a number shared by jumped objects counts once
  // per holder, capped at 0xFFFF.
  for (uint32_t object = 0; object < mark; ++object) {
    const uint16_t number = unitNumber_[object];
    if (number != 0 && unitNumberUses_[number] < 0xFFFF) ++unitNumberUses_[number];
  }
  std::fill(marks_.begin(), marks_.end(), uint8_t{0});
  freeObjectHint_ = FirstUnitObject();
  freeUnitNumberHint_ = 1;
  // Cursors may name slots of the replaced chains, so every table is emptied.
  for (RecordCursors* table : cursorTables_) table->Clear();
}

// --- unit numbers

uint16_t WorldTimeline::TakeUnitNumber() {
  // Number 0 means none and is never handed out. Example: hint 1, number 1 in use, number 2 free:
  // returns 2 and sets the hint to 3.
  for (uint32_t number = std::max<uint32_t>(freeUnitNumberHint_, 1); number < kObjectNumbers; ++number) {
    if (unitNumberUses_[number] == 0) {
      unitNumberUses_[number] = 1;
      freeUnitNumberHint_ = number + 1;
      return static_cast<uint16_t>(number);
    }
  }
  // With every number from 1 to 65,535 in use, the hint is parked at the end, so later searches
  // return 0 at once until a release lowers it.
  freeUnitNumberHint_ = kObjectNumbers;
  return 0;  // every number is in use
}

void WorldTimeline::ReleaseUnitNumber(uint32_t object) {
  const uint16_t number = unitNumber_[object];
  if (number == 0) return;
  // A count already at 0 is not decremented; a count reaching 0 lowers the hint so the number is
  // found again.
  if (unitNumberUses_[number] > 0 && --unitNumberUses_[number] == 0) {
    freeUnitNumberHint_ = std::min<uint32_t>(freeUnitNumberHint_, number);
  }
  // The object's number is cleared whether or not its count reached 0.
  unitNumber_[object] = 0;
}

}  // namespace sim
