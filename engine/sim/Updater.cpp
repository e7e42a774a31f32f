// The updater: advancing and stepping along the timeline, copying and synchronising with
// other updaters, jumps, the unit tree, copy-on-write and recorded commands, and the order
// in which the game's updaters are stepped.
//
// Index: construction and state; Advance; Step; SyncWithAhead; CopyFrom and JumpTo; unit
// tree; copy-on-write; commands; version refresh; default hooks; UpdaterSet.
#include "sim/Updater.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sim/UnitFields.h"

namespace sim {

namespace {
constexpr uint32_t kValueMask = 0x1FFFFFFFu;
}  // namespace

// --- construction and state

Updater::Updater(WorldTimeline& world, const GameTables& game, ObjectUpdateHooks* hooks, double speed)
    : textRing_(128, 32),
      world_(world),
      game_(game),
      hooks_(hooks),
      speed_(std::isfinite(speed) && speed > 0.0 ? speed : 0.0),
      cursors_(world),
      noTypes_(game.types == nullptr ? std::make_unique<ObjectTypeTable>() : nullptr),
      noMap_(game.map == nullptr ? std::make_unique<TileMap>() : nullptr),
      items_(world, cursors_, game.types != nullptr ? *game.types : *noTypes_),
      tree_(std::make_unique<SpatialTree>(&items_)),
      geometry_{items_, *tree_, game.map != nullptr ? *game.map : *noMap_},
      changed_(kObjects, 0),
      alliances_(world.PlayerCount()),
      visibility_(world.PlayerCount()) {
  // Searches read positions and footprints from the tree, not from the versions;
  // UpdateTreeFor keeps what it holds in step.
  tree_->KeepItems();
  if (game.map != nullptr) {
    layers_ = static_cast<int32_t>(game.map->LayerCount());
    width_ = static_cast<int32_t>(game.map->Width());
    height_ = static_cast<int32_t>(game.map->Height());
  } else {
    layers_ = std::max(game.layers, 0);
    width_ = std::max(game.width, 0);
    height_ = std::max(game.height, 0);
  }
  ClearPlayerEntries();
}

Updater::~Updater() {
  StopWaiting();
  DropUnitCursors();
}

void Updater::SetSpeedFactor(double factor) {
  // A NaN or negative factor would turn into a huge unsigned tick count; it stops instead.
  if (!(factor >= 0.0)) factor = 0.0;
  factor_ = std::min(factor, kMaxSpeedFactor);
}

SlotRef Updater::PlayerState(uint32_t player) const {
  const int32_t object = world_.PlayerStateObject(player);
  return object < 0 ? kNoSlot : cursors_[static_cast<uint32_t>(object)];
}

void Updater::ClearPlayerEntries() {
  for (uint32_t i = 0; i <= P() && i < entries_.size(); ++i) entries_[i] = HistorySample{};
}

const ObjectType* Updater::TypeOf(const TimelineRecord& v) const {
  if (game_.types == nullptr) return nullptr;
  return game_.types->Find(static_cast<uint32_t>(unit::class_.Read(v)));
}

const FootprintModel* Updater::ModelOf(const TimelineRecord& v) const {
  if (game_.types == nullptr) return nullptr;
  return game_.types->ModelOf(static_cast<uint32_t>(unit::class_.Read(v)));
}

SlotRef Updater::InForceFrom(SlotRef start, uint32_t tick) const {
  if (start == kNoSlot || world_.Version(start).Tick() > tick) return start;
  for (SlotRef next = world_.Next(start); next != kNoSlot && world_.Pool().NextTick(start) < tick;
       next = world_.Next(start)) {
    start = next;
  }
  return start;
}

SlotRef Updater::InForceFrom(SlotRef start, uint32_t tick, SlotRef hint) const {
  if (start != kNoSlot && hint != kNoSlot && hint != start) {
    const uint32_t at = world_.Version(hint).Tick();
    if (at < tick && at > world_.Version(start).Tick()) start = hint;
  }
  return InForceFrom(start, tick);
}

// --- Advance

void Updater::Advance(uint32_t elapsed) {
  if (running_ == 0) return;
  advanceStart_ = current_;
  merged_ = false;
  jumped_ = false;
  const double ticks = static_cast<double>(elapsed) * (speed_ * factor_);
  const double whole = std::trunc(ticks);
  carried_ += ticks - whole;
  uint64_t due = whole >= static_cast<double>(kNoTick) ? kNoTick : static_cast<uint64_t>(whole);
  // A carried fraction of exactly 1.0 stays carried; only more than that becomes a tick.
  if (carried_ > 1.0) {
    carried_ -= 1.0;
    ++due;
  }
  // Never past the timeline's end (a bad factor cannot send it billions of ticks ahead).
  const uint64_t end = std::min<uint64_t>(uint64_t{world_.Start()} + world_.Period(), kNoTick - 1);
  const uint64_t target = uint64_t{target_} + due;
  if (target_ < end) target_ = static_cast<uint32_t>(std::min(target, end));
  std::fill(changed_.begin(), changed_.begin() + world_.HighWaterMark(), uint8_t{0});
}

// --- Step

void Updater::Step() {
  DeriveWaiting();
  const uint32_t c = current_;
  const uint32_t t = c + 1;
  SyncWithAhead(ahead_);
  RefreshCommandCursors();
  // Both walks below read each object's version in force, scattered over the pool, and the
  // tick of the next one in its chain from the pool's note beside it: the versions and notes
  // eight objects on are asked for while each is handled.
  const RecordPool& pool = world_.Pool();
  const std::span<const TimelineRecord> records = pool.Storage();
  const uint32_t end = world_.HighWaterMark();
  constexpr uint32_t kAhead = 8;
  const auto ask = [&](uint32_t object) {
    if (object + kAhead < end) {
      if (const SlotRef ahead = cursors_[object + kAhead]; ahead < records.size()) {
        __builtin_prefetch(&records[ahead]);
        pool.PrefetchNote(ahead);
      }
    }
  };
  for (uint32_t object = P() + 1; object < end; ++object) {
    ask(object);
    if (cursors_[object] != kNoSlot) world_.DiscardVersionsAt(t, object, cursors_[object]);
  }
  // The discards (and other updaters since the last step) may have moved cursors under the
  // tree, or rewritten the versions they point to.
  FollowWorldMoves();
  // Alliances and visibility are derived below whatever moved the cursors; the tree is
  // already in step with them (or stale, and rebuilt at its first use).
  treeDirty_ = false;
  Hooks().UpdateAlliances(*this);
  Hooks().UpdateVisibility(*this);

  ObjectUpdateContext context;
  context.updater = this;
  context.tick = c;
  const uint32_t window = world_.Window();
  const uint32_t firstUnit = world_.FirstUnitObject();
  for (uint32_t object = 0; object < world_.HighWaterMark(); ++object) {
    ask(object);
    if (cursors_[object] == kNoSlot) continue;
    context.object = object;
    context.workingCopy.fills = 0;
    // Once a unit's own update is over, searches later in the step read what it now is from
    // the entry kept beside its cursor.
    const bool unit = object >= firstUnit;
    if (UpdateObject(context)) {
      if (unit) cursors_.KeepAtCursor(object, pool);
      continue;
    }
    const SlotRef cursor = cursors_[object];
    if (cursor == kNoSlot) continue;
    if (uint64_t{world_.Version(cursor).Tick()} + window <= t) RefreshVersion(object);
    if (unit) cursors_.KeepAtCursor(object, pool);
    if (visibility_.Changed(object)) MarkChanged(object);
    const uint32_t arrival = world_.ArrivalTick(object);
    if (arrival != kNoTick && static_cast<double>(c - arrival) == game_.newObjectMarkTicks) MarkChanged(object);
  }
  UpdatePlayerHistory();
  current_ = t;
}

void Updater::RefreshCommandCursors() {
  if (advanceStart_ >= target_) return;
  const uint32_t t = current_ + 1;
  for (uint32_t object = 0; object <= P(); ++object) {
    world_.DiscardGeneratedAt(object, t);
    ResetCursorChain(object);
    const SlotRef head = world_.Head(object);
    if (head != kNoSlot) cursors_[object] = InForceFrom(head, t);
  }
}

void Updater::ResetCursorChain(uint32_t object) {
  const SlotRef head = world_.Head(object);
  for (Updater* u = this; u != nullptr; u = u->ahead_) u->cursors_[object] = head;
}

// --- SyncWithAhead

bool Updater::IsNearAlong(const Updater* first) const {
  for (const Updater* u = first; u != nullptr; u = u->ahead_) {
    if (uint64_t{u->target_} + world_.Window() + 2 >= current_) return true;
  }
  return false;
}

void Updater::SyncWithAhead(const Updater* ahead) {
  const uint32_t t = current_ + 1;
  if (IsNearAlong(ahead)) resync_ = true;
  if (running_ == 0) return;
  const Updater* source = nullptr;
  for (const Updater* u = ahead; u != nullptr; u = u->ahead_) {
    if (u->current_ < current_) {
      source = u;
      break;
    }
  }
  auto inForce = [&](uint32_t object) {
    SlotRef start = source != nullptr ? source->cursors_[object] : kNoSlot;
    if (start == kNoSlot) start = world_.Head(object);
    // The updater's own cursor usually lies just before T: a resync every step walks a
    // step or two instead of the chain from its head.
    return InForceFrom(start, t, cursors_[object]);
  };
  const uint32_t mark = world_.HighWaterMark();
  const uint32_t firstUnit = world_.FirstUnitObject();
  // Derived state waiting for its first use reads the cursors above the command objects: it
  // is derived first from them as they were, unless this leaves every one of them as it is
  // (the usual case: nothing before this tick changed since).
  const uint32_t read = std::min(P() + 1, mark);
  bool dirtied = false;
  if (resync_) {
    resync_ = false;
    const bool waiting = derivedWaiting_;
    if (waiting) syncScratch_.assign(cursors_.All().begin(), cursors_.All().begin() + mark);
    // From the heads, at the tick of the last such resync, with no change since that could
    // move a unit's version in force (UnitCursorsInForce): only the command and player-state
    // objects are taken again (other updaters' steps reset the command cursors).
    const bool unitsKept = source == nullptr && !game_.resyncEveryCursor && UnitCursorsInForce(mark);
    unitResyncsKept_ += unitsKept ? 1 : 0;
    const uint32_t end = unitsKept ? std::min(firstUnit, mark) : mark;
    for (uint32_t object = 0; object < end; ++object) cursors_[object] = inForce(object);
    if (waiting && !std::equal(syncScratch_.begin() + read, syncScratch_.end(), cursors_.All().begin() + read)) {
      std::swap_ranges(syncScratch_.begin(), syncScratch_.end(), cursors_.All().begin());
      RefreshDerivedState();
      std::copy(syncScratch_.begin(), syncScratch_.end(), cursors_.All().begin());
    }
    if (source != nullptr) {
      DropUnitCursors();
    } else if (!unitsKept) {
      KeepUnitCursors(mark);
    }
    // Every cursor taken again: before its next use the tree takes the units that differ
    // (or is rebuilt, when it was not in step anyway).
    treeDirty_ = true;
    dirtied = true;
    if (!treeStale_) treeRecheck_ = true;
    if (source != nullptr && current_ == source->target_) {
      entriesValid_ = false;
      if (source->entriesValid_) {
        std::copy_n(source->entries_.begin(), std::min<size_t>(P(), entries_.size()), entries_.begin());
        entriesValid_ = true;
      }
    }
  } else {
    if (derivedWaiting_) {
      bool same = true;
      for (uint32_t object = read; object < firstUnit && object < mark && same; ++object) {
        same = inForce(object) == cursors_[object];
      }
      for (uint32_t object = firstUnit; object < mark && same; ++object) {
        same = (world_.Head(object) != kNoSlot) == (cursors_[object] != kNoSlot);
      }
      if (!same) RefreshDerivedState();
    }
    for (uint32_t object = 0; object < firstUnit && object < mark; ++object) cursors_[object] = inForce(object);
    // Usually no unit gained or lost its chain: one pass that only looks tells.
    const SlotRef* heads = world_.Heads().data();
    const SlotRef* cursors = cursors_.All().data();
    uint32_t differs = 0;
    uint32_t object = firstUnit;
#if defined(__SSE2__)
    {
      // Four at a time: lanes where exactly one of head and cursor is kNoSlot.
      const __m128i none = _mm_set1_epi32(static_cast<int32_t>(kNoSlot));
      __m128i any = _mm_setzero_si128();
      for (; object + 4 <= mark; object += 4) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(heads + object));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cursors + object));
        any = _mm_or_si128(any, _mm_xor_si128(_mm_cmpeq_epi32(h, none), _mm_cmpeq_epi32(c, none)));
      }
      differs = static_cast<uint32_t>(_mm_movemask_epi8(any));
    }
#endif
    for (; object < mark; ++object) differs |= static_cast<uint32_t>(heads[object] == kNoSlot) ^ (cursors[object] == kNoSlot);
    for (object = differs != 0 ? firstUnit : mark; object < mark; ++object) {
      const bool hasChain = world_.Head(object) != kNoSlot;
      // A chain another updater made or discarded: the tree takes that one unit in or out.
      if (!hasChain && cursors_[object] != kNoSlot) {
        cursors_[object] = kNoSlot;
        treeDirty_ = true;
        dirtied = true;
        // Its versions are gone (their slots may hold others' now): taken out unread.
        if (!treeStale_ && !treeRecheck_) tree_->Remove(static_cast<uint16_t>(object));
      } else if (hasChain && cursors_[object] == kNoSlot) {
        cursors_[object] = inForce(object);
        treeDirty_ = true;
        dirtied = true;
        UpdateTreeFor(object, nullptr);
      }
    }
  }
  // Still waiting: the cursors it reads are as they were. Brought in step now, they would have
  // been derived already (the dirty mark cleared) and would be derived again, from the same.
  if (derivedWaiting_ && dirtied) derivedAgain_ = true;
  if (dirtied || (treeDirty_ && !derivedWaiting_)) jumped_ = true;
}

bool Updater::UnitCursorsInForce(uint32_t mark) const {
  const UnitCursorsKept& k = unitsInForce_;
  if (!k.valid || k.tick != current_ || k.mark != mark) return false;
  const uint32_t first = std::min(world_.FirstUnitObject(), mark);
  return std::equal(k.heads.begin(), k.heads.end(), world_.Heads().begin() + first) &&
         std::equal(k.cursors.begin(), k.cursors.end(), cursors_.All().begin() + first);
}

void Updater::KeepUnitCursors(uint32_t mark) {
  // Each unit's cursor is now the version in force at T (the last before T), or its head
  // when the chain starts at T or later. That stays so while no version at or before T is
  // added, removed or rewritten (every such change tells the watchers a tick not above T),
  // and while the heads and cursors stay as they are (compared when the next resync comes).
  // Not kept at the last ticks, where the watch's "at or before the next tick" has no room.
  if (current_ >= kNoTick - 1) {
    DropUnitCursors();
    return;
  }
  UnitCursorsKept& k = unitsInForce_;
  const uint32_t first = std::min(world_.FirstUnitObject(), mark);
  k.tick = current_;
  k.mark = mark;
  k.heads.assign(world_.Heads().begin() + first, world_.Heads().begin() + mark);
  k.cursors.assign(cursors_.All().begin() + first, cursors_.All().begin() + mark);
  k.valid = true;
  world_.Watch(&unitsWatch_);
}

void Updater::DropUnitCursors() {
  if (!unitsInForce_.valid) return;
  unitsInForce_.valid = false;
  world_.Unwatch(&unitsWatch_);
}

// --- CopyFrom and JumpTo

void Updater::CopyFrom(const Updater& source) {
  source.DeriveWaiting();
  // What waited here is replaced unread: the copy below takes the cursors, alliances and
  // visibility sets, and the tree is compared with the new cursors before its next use.
  StopWaiting();
  resync_ = source.resync_;
  merged_ = source.merged_;
  const uint32_t mark = world_.HighWaterMark();
  std::copy_n(source.cursors_.All().begin(), mark, cursors_.All().begin());
  std::copy_n(source.changed_.begin(), mark, changed_.begin());
  // Before its next use the tree takes the units whose copied cursors differ from its own
  // (or is rebuilt from them): the same answers as the source's tree, without copying
  // 65,536 nodes.
  if (!treeStale_) treeRecheck_ = true;
  treeDirty_ = source.treeDirty_;
  current_ = source.current_;
  std::copy_n(source.entries_.begin(), std::min<size_t>(P() + 1, entries_.size()), entries_.begin());
  entriesValid_ = source.entriesValid_;
  alliances_ = source.alliances_;
  visibility_.CopyFrom(source.visibility_);
}

void Updater::JumpTo(uint32_t t) {
  DeriveWaiting();
  const uint64_t start = world_.Start();
  const uint64_t window = world_.Window();
  const uint64_t end = start + world_.Period();
  uint64_t tick = t;
  if (tick < start) tick = std::min(start + window, end);
  if (tick > end) tick = end >= start + window ? end - window : start;
  tick = std::min<uint64_t>(tick, kNoTick - 1);
  if (tick != current_) {
    entriesValid_ = false;
    ClearPlayerEntries();
  }
  target_ = current_ = advanceStart_ = static_cast<uint32_t>(tick);
  merged_ = false;
  resync_ = true;
}

// --- unit tree

bool Updater::IsPlaced(uint32_t object, const TimelineRecord* v) const {
  if (v == nullptr || !world_.IsUnit(object)) return false;
  const bool standing =
      v->Present() || (v->Kind() == RecordKind::Pending && (v->Tick() == current_ || v->Tick() == current_ + 1) &&
                       v->Tick() == world_.CreationTick(object));
  if (!standing || unit::z.Read(*v) == unit::kCarriedLayer) return false;
  const FootprintModel* model = ModelOf(*v);
  return model != nullptr && model->side > 0;
}

const SpatialTree& Updater::Tree() {
  DeriveWaiting();
  if (treeStale_) {
    RebuildTreeNow();
  } else if (treeRecheck_) {
    RecheckTree();
  } else {
    FollowWorldMoves();
  }
  return *tree_;
}

void Updater::RebuildTreeNow() {
  Hooks().RebuildTree(*this);
  treeStale_ = false;
  treeRecheck_ = false;
  treeMark_ = std::min(world_.HighWaterMark(), kObjects);
  ++treeRebuilds_;
  cursors_.ClearWorldMoved();  // the rebuild read every cursor as it is now
}

void Updater::RecheckTree() {
  // What a rebuild at this tick would hold (SpatialTree::Rebuild): units standing now whose
  // item fits. Units above the mark (a restored world may have fewer) are out.
  const uint32_t mark = std::min(world_.HighWaterMark(), kObjects);
  const uint32_t end = std::max(mark, treeMark_);
  const auto standing = [&](uint32_t object, SpatialItem& item) {
    return object < mark && items_.StandsAt(object, current_) &&
           items_.GetItem(static_cast<uint16_t>(object), item) && SpatialTree::FitsCoordinates(item);
  };
  treeDiffers_.clear();
  uint32_t held = 0;
  for (uint32_t object = world_.FirstUnitObject(); object < end; ++object) {
    const uint16_t o = static_cast<uint16_t>(object);
    SpatialItem item;
    const bool stands = standing(object, item);
    held += stands ? 1u : 0u;
    if (stands ? tree_->HoldsAsKept(o, item) : !tree_->Contains(o)) continue;
    treeDiffers_.push_back(o);
  }
  // Taking many units out and in again costs more than building the tree once.
  if (treeDiffers_.size() * 4 > held) {
    RebuildTreeNow();
    return;
  }
  treeRecheck_ = false;
  treeMark_ = mark;
  ++treeRechecks_;
  treeRecheckedUnits_ += treeDiffers_.size();
  cursors_.ClearWorldMoved();  // every cursor was read as it is now
  // Each as FollowWorldMoves takes a moved unit. A subtree rebuilt around a unit taken out
  // reads its other units as they stand now; a differing one among them is checked against
  // every node above it when its turn comes.
  for (const uint16_t object : treeDiffers_) {
    SpatialItem item;
    const bool stands = standing(object, item);
    if (tree_->Contains(object)) {
      if (stands && tree_->MoveInPlace(object)) continue;
      tree_->Remove(object);
    }
    if (stands && !tree_->Insert(object)) {
      RebuildTreeNow();
      return;
    }
  }
}

void Updater::FollowWorldMoves() {
  if (cursors_.WorldMoved().empty()) return;
  if (!treeStale_ && !treeRecheck_) {
    // The kept items say where each unit stood; the versions it stood by may be gone.
    for (const uint16_t object : cursors_.WorldMoved()) {
      if (!world_.IsUnit(object)) continue;
      const bool placed = IsPlaced(object, CursorVersion(object));
      if (tree_->Contains(object)) {
        if (placed && tree_->MoveInPlace(object)) continue;
        tree_->Remove(object);
      }
      if (placed && !tree_->Insert(object)) treeStale_ = true;
      treeMark_ = std::max<uint32_t>(treeMark_, object + 1u);
    }
  }
  cursors_.ClearWorldMoved();
}

void Updater::RefreshDerivedState() {
  const bool again = derivedWaiting_ && derivedAgain_;
  StopWaiting();
  DeriveNow();
  if (again) {
    // A resync while it waited, which derived again from the same cursors.
    treeDirty_ = true;
    DeriveNow();
  }
}

void Updater::DeriveNow() {
  if (!treeDirty_) return;
  treeDirty_ = false;
  if (SameDerivedInputs()) {
    // Alliances and the current visibility sets are what deriving them again would give; a
    // derivation would also roll the current sets into the previous ones.
    visibility_.Repeat(derivedFrom_.mark, current_);
    derivedFrom_.visibilityGeneration = visibility_.Generation();
    return;
  }
  Hooks().UpdateAlliances(*this);
  Hooks().UpdateVisibility(*this);
  KeepDerivedInputs();
}

void Updater::DeferDerivedState() {
  if (derivedWaiting_) return;  // a resync since counted what this would derive
  if (!treeDirty_ || game_.deriveEagerly) {
    RefreshDerivedState();
    return;
  }
  // The derivation reads the versions at the cursors of the player states and units (with
  // their creation ticks, the mark and this updater's own state). The world tells the watch
  // the lowest tick each change touches, and any move of cursors or rise of the mark as 0:
  // a change from above every such version leaves what the derivation reads as it is now.
  uint32_t top = 0;
  const uint32_t mark = std::min(world_.HighWaterMark(), kObjects);
  for (uint32_t object = P() + 1; object < mark; ++object) {
    const SlotRef slot = cursors_[object];
    if (slot != kNoSlot) top = std::max(top, world_.Version(slot).Tick());
  }
  if (top >= kNoTick - 1) {
    RefreshDerivedState();
    return;
  }
  derivedSafeFrom_ = top + 1;
  derivedWaiting_ = true;
  derivedAgain_ = false;
  world_.Watch(&derivedWatch_);
}

void Updater::StopWaiting() {
  if (!derivedWaiting_) return;
  derivedWaiting_ = false;
  derivedAgain_ = false;
  world_.Unwatch(&derivedWatch_);
}

bool Updater::SameDerivedInputs() const {
  const DerivedInputs& d = derivedFrom_;
  const uint32_t mark = std::min(world_.HighWaterMark(), kObjects);
  if (!d.valid || d.tick != current_ || d.mark != mark || d.players != P() || d.fogOfWar != game_.fogOfWar ||
      d.visibilityGeneration != visibility_.Generation()) {
    return false;
  }
  if (!std::equal(d.cursors.begin(), d.cursors.end(), cursors_.All().begin())) return false;
  for (uint32_t object = 0; object < mark; ++object) {
    if (d.creationTicks[object] != world_.CreationTick(object)) return false;
    const SlotRef slot = cursors_[object];
    if (slot != kNoSlot && std::memcmp(d.versions[object].words.data(), world_.Version(slot).words.data(),
                                       sizeof d.versions[object].words) != 0) {
      return false;
    }
  }
  return true;
}

void Updater::KeepDerivedInputs() {
  DerivedInputs& d = derivedFrom_;
  const uint32_t mark = std::min(world_.HighWaterMark(), kObjects);
  d.tick = current_;
  d.mark = mark;
  d.players = P();
  d.fogOfWar = game_.fogOfWar;
  d.visibilityGeneration = visibility_.Generation();
  d.cursors.assign(cursors_.All().begin(), cursors_.All().begin() + mark);
  d.versions.resize(mark);
  d.creationTicks.resize(mark);
  for (uint32_t object = 0; object < mark; ++object) {
    const SlotRef slot = cursors_[object];
    d.versions[object] = slot != kNoSlot ? world_.Version(slot) : TimelineRecord{};
    d.creationTicks[object] = world_.CreationTick(object);
  }
  d.valid = true;
}

void Updater::UpdateTreeFor(uint32_t object, const TimelineRecord* before) {
  DeriveWaiting();
  if (treeStale_ || treeRecheck_) return;  // rebuilt or rechecked before its next use anyway
  const TimelineRecord* after = CursorVersion(object);
  // What the tree holds decides (a unit made ahead in time by another updater is placed by
  // its version from the tick before its creation on, but held only once brought in).
  const bool wasPlaced = IsPlaced(object, before) && tree_->Contains(static_cast<uint16_t>(object));
  const bool nowPlaced = IsPlaced(object, after);
  if (wasPlaced && nowPlaced && unit::x.Bits(*before) == unit::x.Bits(*after) &&
      unit::y.Bits(*before) == unit::y.Bits(*after) && unit::z.Bits(*before) == unit::z.Bits(*after) &&
      ModelOf(*before) == ModelOf(*after)) {
    // Same place and footprint size; a turn changes the mask the tree keeps.
    tree_->RefreshItem(static_cast<uint16_t>(object));
    return;
  }
  // Taken out and put back where it now stands; the tree answers by object number, so this
  // gives the same answers as rebuilding it.
  const uint16_t node = static_cast<uint16_t>(object);
  if (wasPlaced && nowPlaced && tree_->MoveInPlace(node)) return;
  tree_->Remove(node);
  if (nowPlaced && !tree_->Insert(node)) treeStale_ = true;
  treeMark_ = std::max(treeMark_, object + 1);
}

// --- copy-on-write

TimelineRecord* Updater::MakeWritable(SlotRef version, uint32_t object) {
  if (object >= kObjects) return nullptr;
  DeriveWaiting();
  if (version == kNoSlot) version = cursors_[object];
  if (version == kNoSlot) return nullptr;
  const uint32_t t = current_ + 1;
  const uint32_t players = P();
  TimelineRecord& source = world_.Version(version);
  const RecordKind kind = source.Kind();
  if (source.Tick() == t && object > players && kind != RecordKind::Pending && kind != RecordKind::Spawned &&
      kind != RecordKind::TimeJump) {
    world_.BeforeChange(t);  // written in place
    world_.ForgetKept(object);
    cursors_[object] = version;
    return &source;
  }
  // Where the copy goes: behind every version of the chain whose tick is not above T.
  SlotRef at = cursors_[object];
  if (at == kNoSlot || world_.Version(at).Tick() > t) at = world_.VersionInForce(object, t);
  if (at == kNoSlot) return nullptr;  // the chain starts later: nothing to write behind
  while (world_.Next(at) != kNoSlot && world_.Pool().NextTick(at) <= t) at = world_.Next(at);

  const SlotRef copy = world_.Pool().AllocCopy(version);
  TimelineRecord& written = world_.Version(copy);
  if (object >= world_.GlobalObject()) written.Restamp(t);
  written.SetStamp(t, RecordKind::Written);
  world_.LinkAfter(at, copy);
  cursors_[object] = copy;
  return &written;
}

TimelineRecord* Updater::MakeSelfWritable(ObjectUpdateContext& context, uint32_t delay) {
  TimelineRecord* v = MakeWritable(context.version, context.object);
  if (v == nullptr) return nullptr;
  const uint32_t t = context.tick + 1;
  const uint32_t d = std::min<uint32_t>(delay, 0x3FF);
  if (!context.instant && v->DelayOverAt(t)) {
    unit::ai_service_time.Write(*v, d);
    unit::service_timeout.Write(*v, d);
    if (context.object != world_.GlobalObject()) {
      unit::move_marker.Write(*v, 0);
      unit::start_rotation.Write(*v, unit::rotation.Read(*v));
    }
  }
  context.version = cursors_[context.object];
  context.modified = true;
  if (d != 0) {
    if (static_cast<uint32_t>(unit::ai_service_time.Read(*v)) < d) {
      unit::ai_service_time.Write(*v, d);
      unit::service_timeout.Write(*v, d);
    }
    unit::action.Write(*v, 59);
  }
  return v;
}

// --- commands

bool Updater::RecordCommand(uint32_t player, RecordKind kind, uint32_t word2Bits, uint32_t word2Mask,
                            uint32_t word3Value) {
  if (player >= P()) return false;
  const uint32_t object = world_.CommandObject(player);
  SlotRef base = cursors_[object];
  if (base == kNoSlot) base = world_.Head(object);
  TimelineRecord* v = MakeWritable(base, object);
  if (v == nullptr) return false;
  v->SetKind(kind);
  v->words[2] = (v->words[2] & ~word2Mask) | (word2Bits & word2Mask);
  v->words[3] = (v->words[3] & 0xC0000000u) | (word3Value & 0x3FFFFFFFu);
  // The next command of the same tick is linked behind this one.
  cursors_[object] = world_.Head(object);
  return true;
}

bool Updater::RecordUnitCommand(uint32_t player, uint32_t object, uint32_t order, uint32_t value, bool valueFlag,
                                bool firstFlag, bool secondFlag, CommandSource source) {
  // Only a unit may be commanded: a command naming a command or player-state object would
  // let a client rewrite another player's state.
  if (!world_.IsUnit(object) || object >= world_.HighWaterMark()) return false;
  if (!TimelineRecord::IsActive(CursorVersion(object))) return false;
  const uint32_t word2 = object | ((order & 63u) << 16) | (firstFlag ? 1u << 22 : 0u) | (secondFlag ? 1u << 23 : 0u) |
                         (source == CommandSource::Script ? kScriptCommandBit : 0u);
  const uint32_t word3 = (value & kValueMask) | (valueFlag ? 1u << 29 : 0u);
  return RecordCommand(player, RecordKind::UnitCommand, word2, 0x03FFFFFFu, word3);
}

bool Updater::RecordRelationCommand(uint32_t player, uint32_t other, bool on) {
  if (other > 15) return false;
  // Bit 16 on/off; bits 17-22, 24 (generated) and 25 (script) cleared; the rest kept.
  return RecordCommand(player, RecordKind::RelationCommand, on ? 1u << 16 : 0u, 0x037F0000u, other);
}

bool Updater::RecordSecondRelationCommand(uint32_t player, uint32_t other, bool on) {
  if (other > 15) return false;
  return RecordCommand(player, RecordKind::SecondRelationCommand, on ? 1u << 16 : 0u, 0x037F0000u, other);
}

// --- version refresh

void Updater::RefreshVersion(uint32_t object) {
  DeriveWaiting();
  const SlotRef cursor = cursors_[object];
  if (cursor == kNoSlot) return;
  const uint32_t players = P();
  const uint32_t t = current_ + 1;
  if (object <= players) return;
  if (object <= 2 * players) {
    const SlotRef copy = world_.Pool().AllocCopy(cursor);
    world_.Version(copy).SetTick(t);
    world_.LinkAfter(cursor, copy);
    cursors_[object] = copy;
    return;
  }
  const TimelineRecord old = world_.Version(cursor);
  const unsigned kind = old.KindNumber();
  if (kind == 0) return;
  TimelineRecord* v = MakeWritable(cursor, object);
  if (v == nullptr) return;
  if (kind < 61) {
    v->SetKind(kind == 1 ? RecordKind::Vanishing : RecordKind::Refreshed);
    const uint32_t action = old.Action();
    if (action != 60 && action >= 2 && v->DelayOverAt(t) && object != world_.GlobalObject()) {
      unit::move_marker.Write(*v, 0);
      unit::start_rotation.Write(*v, unit::rotation.Read(*v));
      unit::action.Write(*v, 59);
    }
  } else {
    v->SetKind(RecordKind::Repeat);
  }
}

// --- default hooks

void ObjectUpdateHooks::DestroyUnit(Updater& updater, uint32_t object) {
  const TimelineRecord* cursor = updater.CursorVersion(object);
  if (cursor == nullptr) return;
  const TimelineRecord before = *cursor;
  TimelineRecord* v = updater.MakeWritable(kNoSlot, object);
  if (v == nullptr) return;
  v->SetKind(RecordKind::Ended);
  unit::action.Write(*v, 62);
  updater.MarkChanged(object);
  updater.UpdateTreeFor(object, &before);
}

void ObjectUpdateHooks::RebuildTree(Updater& updater) {
  updater.TreeStorage().Rebuild(updater.Items(), updater.CurrentTick());
}

void ObjectUpdateHooks::UpdateAlliances(Updater& updater) {
  updater.Alliances().Update(updater.World(), updater.Cursors());
}

void ObjectUpdateHooks::UpdateVisibility(Updater& updater) {
  updater.Visibility().Update(updater.Geometry(), updater.CurrentTick(), updater.Game().fogOfWar);
}

// --- UpdaterSet

Updater& UpdaterSet::Add(std::unique_ptr<Updater> updater) {
  updaters_.push_back(std::move(updater));
  order_.push_back(updaters_.back().get());
  return *updaters_.back();
}

void UpdaterSet::OrderUpdaters() {
  auto before = [](const Updater* a, const Updater* b) {
    return a->CurrentTick() < b->CurrentTick() ||
           (a->CurrentTick() == b->CurrentTick() && a->TargetTick() > b->TargetTick());
  };
  // Exchange sort of neighbours from the end to the start until a pass swaps nothing: the
  // order of equal updaters stays as it was.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = order_.size(); i-- > 1;) {
      if (before(order_[i], order_[i - 1])) {
        std::swap(order_[i], order_[i - 1]);
        swapped = true;
      }
    }
  }
  for (size_t i = 0; i < order_.size(); ++i) {
    order_[i]->SetLinks(nullptr, i + 1 < order_.size() ? order_[i + 1] : nullptr);
  }
  Updater* previous = nullptr;
  for (Updater* u : order_) {
    if (!u->IsRunning()) continue;
    u->SetLinks(previous, nullptr);
    if (previous != nullptr) previous->SetLinks(previous->Ahead(), u);
    previous = u;
  }
}

Updater* UpdaterSet::FirstRunning() const {
  for (Updater* u : order_) {
    if (u->IsRunning()) return u;
  }
  return nullptr;
}

void UpdaterSet::AdvanceAll(uint32_t elapsed) {
  for (auto& u : updaters_) u->Advance(elapsed);
}

void UpdaterSet::StepAll() {
  OrderUpdaters();
  Updater* u = FirstRunning();
  while (u != nullptr) {
    if (!u->ReachedTarget()) {
      u->Step();
      // The updaters right behind it at its old or new tick: one at the same tick, or one
      // still on its way, becomes a copy of it; one that has reached its target reads the
      // chains anew.
      for (Updater* follower = u->Behind(); follower != nullptr;) {
        Updater* next = follower->Behind();
        if (follower->CurrentTick() > u->CurrentTick()) break;
        if (follower->CurrentTick() == u->CurrentTick() || !follower->ReachedTarget()) {
          follower->CopyFrom(*u);
          u->SetMerged();
        } else {
          follower->SetResync();
          follower->SetMerged();
          follower->SyncWithAhead(u->Ahead());
        }
        follower = next;
      }
      OrderUpdaters();
      u = FirstRunning();
    } else {
      u->SyncWithAhead(u->Ahead());
      // Often a copy made again after the next step before anything reads what this derives.
      u->DeferDerivedState();
      u = u->Behind();
    }
  }
}

}  // namespace sim
