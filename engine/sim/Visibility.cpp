// Alliances and fog of war of one updater, and the unit lists built on them.
//
// Index: SightOf; AllianceTable; VisibilityState (roll, direct sight, line of sight);
// LayerWindow; VisibleUnitsCache; CollectInDisc.
#include "sim/Visibility.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "sim/UnitFields.h"

namespace sim {

namespace {

// Player state word 2 bit 26: the player sees every unit.
constexpr uint32_t kSeesEverything = 1u << 26;
// Type flag that lets a type see without the line-of-sight test.
constexpr uint16_t kSightWithoutRay = 0x400;
// `status` flag of a hidden unit.
constexpr int64_t kHidden = 0x01;
// Highest layer a unit can stand on (31 means carried).
constexpr int32_t kTopLayer = 30;

uint32_t PlayerBits(uint32_t playerCount) { return (1u << playerCount) - 1u; }

const TimelineRecord* PlayerState(const WorldTimeline& world, const RecordCursors& cursors, uint32_t player) {
  const int32_t object = world.PlayerStateObject(player);
  if (object < 0) return nullptr;
  const SlotRef slot = cursors[static_cast<uint32_t>(object)];
  return slot == kNoSlot ? nullptr : &world.Version(slot);
}

}  // namespace

ClassSight SightOf(const ObjectTypeTable& types, uint32_t cls) {
  ClassSight sight;
  const ObjectType* type = types.Find(cls);
  if (!type) return sight;
  sight.radius = static_cast<int16_t>(type->value3 & 0xFFFFu);
  sight.height = static_cast<int16_t>(type->value3 >> 16);
  sight.detection = static_cast<uint8_t>(type->value6 & 0xFFu);
  sight.detectability = static_cast<uint8_t>((type->value6 >> 8) & 0xFFu);
  sight.withoutLineOfSight = (type->typeFlags & kSightWithoutRay) != 0;
  return sight;
}

// ---- AllianceTable ---------------------------------------------------------------------

AllianceTable::AllianceTable(uint32_t playerCount) : playerCount_(std::min(playerCount, WorldTimeline::kMaxPlayers)) {}

void AllianceTable::Update(const WorldTimeline& world, const RecordCursors& cursors) {
  playerCount_ = std::min(world.PlayerCount(), WorldTimeline::kMaxPlayers);
  for (auto& row : matrix_) row.fill(0);
  for (uint32_t a = 0; a < playerCount_; ++a) {
    const TimelineRecord* state = PlayerState(world, cursors, a);
    if (!state) continue;
    const uint32_t offers = static_cast<uint32_t>(player::ally_mask.Read(*state));
    for (uint32_t b = 0; b < playerCount_; ++b) matrix_[a][b] = (offers >> b) & 1u;
  }
  // An alliance holds only when both sides offer it.
  for (uint32_t a = 0; a < playerCount_; ++a) {
    matrix_[a][a] = 1;
    for (uint32_t b = a + 1; b < playerCount_; ++b) {
      const uint8_t both = matrix_[a][b] && matrix_[b][a] ? 1 : 0;
      matrix_[a][b] = both;
      matrix_[b][a] = both;
    }
  }
}

bool AllianceTable::IsAllied(uint32_t a, uint32_t b) const {
  if (a >= playerCount_ || b >= playerCount_) return false;
  return a == b || matrix_[a][b] != 0;
}

// ---- VisibilityState -------------------------------------------------------------------

VisibilityState::VisibilityState(uint32_t playerCount)
    : playerCount_(std::min(playerCount, WorldTimeline::kMaxPlayers)),
      current_(size_t{kPlayerSlots} * kBitmapBytes, 0),
      previous_(size_t{kPlayerSlots} * kBitmapBytes, 0) {
  static std::atomic<uint64_t> nextSerial{1};
  serial_ = nextSerial.fetch_add(1);
  // Nobody's view sees everything.
  std::memset(&current_[size_t{kNobody} * kBitmapBytes], 0xFF, kBitmapBytes);
  std::memset(&previous_[size_t{kNobody} * kBitmapBytes], 0xFF, kBitmapBytes);
}

void VisibilityState::Roll(uint32_t highWaterMark) {
  const size_t used = (size_t{std::min(highWaterMark, WorldTimeline::kObjectNumbers)} + 7) / 8;
  for (uint32_t p = 0; p < playerCount_; ++p) {
    uint8_t* now = &current_[size_t{p} * kBitmapBytes];
    std::memcpy(&previous_[size_t{p} * kBitmapBytes], now, used);
    std::memset(now, 0, used);
  }
  NoteSetsChanged();
  ++generation_;
}

void VisibilityState::Repeat(uint32_t highWaterMark, uint32_t tick) {
  const size_t used = (size_t{std::min(highWaterMark, WorldTimeline::kObjectNumbers)} + 7) / 8;
  for (uint32_t p = 0; p < playerCount_; ++p) {
    std::memcpy(&previous_[size_t{p} * kBitmapBytes], &current_[size_t{p} * kBitmapBytes], used);
  }
  NoteSetsChanged();
  TakeDiffer(used);
  ++generation_;
  tick_ = tick;
}

void VisibilityState::CopyFrom(const VisibilityState& other) {
  if (&other == this) return;
  if (other.playerCount_ == playerCount_) {
    // Only the players' rows ever change (Roll, Repeat and See write no other); the rest
    // hold what construction gave both states: nothing seen, and nobody's row seeing all.
    const size_t rows = size_t{playerCount_} * kBitmapBytes;
    std::copy_n(other.current_.begin(), rows, current_.begin());
    std::copy_n(other.previous_.begin(), rows, previous_.begin());
  } else {
    current_ = other.current_;
    previous_ = other.previous_;
  }
  tick_ = other.tick_;
  NoteSetsChanged();
  ++generation_;
}

void VisibilityState::TakeDiffer(size_t used) {
  used = std::min<size_t>(used, kBitmapBytes);
  if (differ_.size() < used) differ_.resize(used);
  std::fill_n(differ_.begin(), used, uint8_t{0});
  for (uint32_t p = 0; p < playerCount_; ++p) {
    const uint8_t* now = &current_[size_t{p} * kBitmapBytes];
    const uint8_t* before = &previous_[size_t{p} * kBitmapBytes];
    for (size_t i = 0; i < used; ++i) differ_[i] |= now[i] ^ before[i];
  }
  differBytes_ = used;
}

bool VisibilityState::ChangedInRows(uint32_t object) const {
  if (object >= WorldTimeline::kObjectNumbers) return false;
  const size_t byte = object / 8;
  // The object's byte of every player's row at once: the bits that differ, then its bit.
  uint32_t differ = 0;
  for (uint32_t p = 0; p < playerCount_; ++p) {
    const size_t at = size_t{p} * kBitmapBytes + byte;
    differ |= current_[at] ^ previous_[at];
  }
  return ((differ >> (object % 8)) & 1u) != 0;
}

void VisibilityState::See(uint32_t players, uint32_t object) {
  if (object >= WorldTimeline::kObjectNumbers) return;
  players &= PlayerBits(playerCount_);
  NoteSetsChanged();
  const uint8_t bit = static_cast<uint8_t>(1u << (object % 8));
  for (uint32_t p = 0; players != 0; ++p, players >>= 1) {
    if (players & 1u) current_[size_t{p} * kBitmapBytes + object / 8] |= bit;
  }
}

uint32_t VisibilityState::Seers(const WorldTimeline& world, const RecordCursors& cursors, uint32_t owner,
                                uint32_t secondOwner) const {
  uint32_t seers = 0;
  if (owner < playerCount_) {
    if (const TimelineRecord* state = PlayerState(world, cursors, owner)) {
      seers |= (1u << owner) | static_cast<uint32_t>(player::vision_mask.Read(*state));
    }
  }
  if (secondOwner < playerCount_) seers |= 1u << secondOwner;
  return seers & PlayerBits(playerCount_);
}

// The key keeps the fields' stored bits: these are the places it reads them from.
static_assert(unit::x.word == 4 && unit::x.firstBit == 0 && unit::x.width == 12 && !unit::x.isSigned &&
              unit::x.bias == 0);
static_assert(unit::y.word == 4 && unit::y.firstBit == 12 && unit::y.width == 12 && !unit::y.isSigned &&
              unit::y.bias == 0);
static_assert(unit::z.word == 4 && unit::z.firstBit == 24 && unit::z.width == 5);
static_assert(unit::rotation.word == 4 && unit::rotation.firstBit == 29 && unit::rotation.width == 3 &&
              !unit::rotation.isSigned && unit::rotation.bias == 0);
static_assert(unit::class_.width == 12 && !unit::class_.isSigned && unit::class_.bias == 0);
static_assert(unit::owner.width == 4 && !unit::owner.isSigned && unit::owner.bias == 0);
static_assert(unit::second_owner.width == 4 && !unit::second_owner.isSigned && unit::second_owner.bias == 0);

inline VisibilityState::SightKey VisibilityState::KeyOf(const WorldTimeline& world, uint32_t object,
                                                 const TimelineRecord* v) const {
  SightKey key;
  if (v == nullptr) return key;
  const bool pending = v->Kind() == RecordKind::Pending;
  const uint32_t kind = pending ? kPendingKind : v->Present() ? kPresentKind : kAbsentKind;
  if (pending) {
    key.tick = v->Tick();
    key.creationTick = world.CreationTick(object);
  }
  key.place = v->words[4];
  const uint32_t hidden = (unit::status.Read(*v) & kHidden) != 0 ? 1u : 0u;
  key.traits = unit::class_.Bits(*v) | unit::second_owner.Bits(*v) << 12 | hidden << 16 | kind << 17 | 1u << 19 |
               unit::owner.Bits(*v) << 28;
  return key;
}

void VisibilityState::Look(const UpdaterGeometry& geometry, uint32_t o, const TimelineRecord& v,
                           std::vector<uint16_t>& out) {
  out.clear();
  const ObjectTypeTable& types = geometry.Types();
  const uint32_t owner = static_cast<uint32_t>(unit::owner.Read(v));
  const int32_t layer = static_cast<int32_t>(unit::z.Read(v));
  if (!v.Present() || owner == kNobody || static_cast<uint32_t>(layer) == unit::kCarriedLayer) return;
  const uint32_t cls = static_cast<uint32_t>(unit::class_.Read(v));
  const ClassSight sight = SightOf(types, cls);
  if (sight.radius < 0) return;
  const int32_t half = static_cast<int32_t>(types.GetHalfExtent(cls));
  const int32_t eyeX = static_cast<int32_t>(unit::x.Read(v)) + half;
  const int32_t eyeY = static_cast<int32_t>(unit::y.Read(v)) + half;
  int32_t low = 0;
  int32_t high = 0;
  if (!LayerWindow(geometry.map, eyeX, eyeY, layer, sight.height, low, high)) return;
  found_.clear();
  // The tree lists each unit once; the list is only ever marked seen whole, so the order
  // the tree finds the units in will do.
  geometry.tree.CollectInRadiusAsSet(eyeX, eyeY, sight.radius, low, high, found_);
  const int64_t secondOwner = unit::second_owner.Read(v);
  for (const uint16_t u : found_) {
    const TimelineRecord* uv = geometry.VersionOf(u);
    if (!uv) continue;
    // A unit of the same owner (and second owner, if this one has one) is seen directly by
    // every player this unit's sight goes to, whatever else changes: no need to look.
    if (static_cast<uint32_t>(unit::owner.Read(*uv)) == owner &&
        (static_cast<uint32_t>(secondOwner) == kNobody || unit::second_owner.Read(*uv) == secondOwner))
      continue;
    if ((unit::status.Read(*uv) & kHidden) &&
        !(SightOf(types, static_cast<uint32_t>(unit::class_.Read(*uv))).detectability & sight.detection))
      continue;
    const bool seen = static_cast<uint32_t>(unit::owner.Read(*uv)) == kNobody ||
                      FindTargetCell(geometry, o, u, static_cast<float>(sight.radius),
                                     static_cast<float>(sight.height), false, !sight.withoutLineOfSight, nullptr)
                          .has_value();
    if (seen) out.push_back(u);
  }
}

void VisibilityState::Update(const UpdaterGeometry& geometry, uint32_t tick, bool fogOfWar) {
  const WorldTimeline& world = geometry.World();
  const RecordCursors& cursors = geometry.units.Cursors();
  const ObjectTypeTable& types = geometry.Types();
  const TileMap& map = geometry.map;
  const uint32_t end = std::min(world.HighWaterMark(), WorldTimeline::kObjectNumbers);
  const uint32_t first = std::min(world.FirstUnitObject(), end);
  Roll(end);
  tick_ = tick;

  // Players whose view shows every unit that does not hide.
  uint32_t seeEverything = 0;
  for (uint32_t p = 0; p < playerCount_; ++p) {
    const TimelineRecord* state = PlayerState(world, cursors, p);
    if (!fogOfWar || (state && (state->words[2] & kSeesEverything))) seeEverything |= 1u << p;
  }

  // The players that see what a unit sees, per owner and second owner: the player states
  // they come from stay as they are through the update.
  std::array<int32_t, kPlayerSlots * kPlayerSlots> seersOf;
  seersOf.fill(-1);
  const auto seersFor = [&](uint32_t owner, uint32_t secondOwner) {
    if (owner >= kPlayerSlots || secondOwner >= kPlayerSlots) return Seers(world, cursors, owner, secondOwner);
    int32_t& seers = seersOf[owner * kPlayerSlots + secondOwner];
    if (seers < 0) seers = static_cast<int32_t>(Seers(world, cursors, owner, secondOwner));
    return static_cast<uint32_t>(seers);
  };

  // The walk over every unit below reads each one's version in force, scattered over the
  // pool: the versions a few units on are asked for while each is read.
  const TimelineRecord* const records = world.Pool().Storage().data();
  constexpr uint32_t kAhead = 8;
  const auto ask = [&](uint32_t o) {
    if (o < end) {
      if (const SlotRef slot = cursors[o]; slot != kNoSlot) __builtin_prefetch(records + slot);
    }
  };

  // Direct sight (owners, shared vision, players who see every unit), and which kept sight
  // lists still hold, in one walk over the units' keys. A unit's list depends only on the
  // units and terrain its radius query and its rays can reach: a ray starts at a seen cell
  // within the radius (plus the unit's side) of the eye and runs at most the radius and a
  // cell on, so twice the radius plus the side and a few cells of rounding bound it. A unit
  // that changed its place, its kind, class, owner or hiding (or appeared or vanished) marks
  // the blocks of 8 x 8 cells around its old and its new footprint; every unit whose reach
  // meets a marked block looks again. Pending units stand in the tree only around their
  // tick, so they count as changed every time.
  const void* keptFor[4] = {&geometry.tree, &map, &world, &types};
  const bool lookAll = !keptValid_ || !std::equal(std::begin(keptFor), std::end(keptFor), std::begin(keptFor_));
  const int64_t width = std::max<int64_t>(map.Width(), 1);
  const int64_t height = std::max<int64_t>(map.Height(), 1);
  const int64_t blocksX = (width + 7) / 8;
  const int64_t blocksY = (height + 7) / 8;
  touched_.assign(static_cast<size_t>(blocksX * blocksY), 0);
  bool anyTouched = false;
  auto touch = [&](const SightKey& key) {
    if (!key.Present()) return;
    uint32_t side = 0;
    (void)types.GetDirectionalValue(key.Class(), key.Rotation(), side);
    const int64_t extent = std::max<int64_t>(side, 1);
    const int64_t x0 = std::clamp<int64_t>(key.X(), 0, width - 1) / 8;
    const int64_t y0 = std::clamp<int64_t>(key.Y(), 0, height - 1) / 8;
    const int64_t x1 = std::clamp<int64_t>(key.X() + extent - 1, 0, width - 1) / 8;
    const int64_t y1 = std::clamp<int64_t>(key.Y() + extent - 1, 0, height - 1) / 8;
    for (int64_t by = y0; by <= y1; ++by) {
      for (int64_t bx = x0; bx <= x1; ++bx) touched_[static_cast<size_t>(by * blocksX + bx)] = 1;
    }
    anyTouched = true;
  };
  if (keys_.size() < end) keys_.resize(end);
  if (sees_.size() < end) sees_.resize(end);
  for (uint32_t o = first; o < end; ++o) {
    ask(o + kAhead);
    const SightKey key = KeyOf(world, o, geometry.VersionOf(o));
    // Direct sight, from the same key.
    if (key.InPlace()) {
      if (!key.Hidden()) See(seeEverything, o);
      if (key.Owner() != kNobody) See(seersFor(key.Owner(), key.SecondOwner()), o);
    }
    const bool pending = key.Present() && key.Kind() == kPendingKind;
    if (lookAll) {
      keys_[o] = key;
      continue;
    }
    if (key == keys_[o] && !pending) continue;
    touch(keys_[o]);
    touch(key);
    keys_[o] = key;
  }
  // Units above the mark are gone from the lists' world: forget what they held.
  for (size_t o = end; o < keys_.size(); ++o) {
    if (!lookAll && keys_[o].Present()) touch(keys_[o]);
    keys_[o] = SightKey{};
    sees_[o].clear();
  }

  // Counts of marked blocks summed from the map's corner, so that whether a unit's reach
  // meets a marked block is four reads whatever the reach.
  if (!lookAll && anyTouched) {
    const size_t rowLength = static_cast<size_t>(blocksX) + 1;
    markedSums_.assign(rowLength * static_cast<size_t>(blocksY + 1), 0);
    for (int64_t by = 0; by < blocksY; ++by) {
      uint32_t row = 0;
      for (int64_t bx = 0; bx < blocksX; ++bx) {
        row += touched_[static_cast<size_t>(by * blocksX + bx)];
        markedSums_[static_cast<size_t>(by + 1) * rowLength + static_cast<size_t>(bx + 1)] =
            markedSums_[static_cast<size_t>(by) * rowLength + static_cast<size_t>(bx + 1)] + row;
      }
    }
  }
  // Per class: how far from a unit's eye a change can reach its kept list (-1: not yet known).
  classReach_.clear();
  const auto reachOf = [&](uint32_t cls) {
    if (cls >= classReach_.size()) classReach_.resize(cls + 1, -1);
    int64_t& reach = classReach_[cls];
    if (reach < 0) {
      uint32_t side = 0;
      (void)types.GetDirectionalValue(cls, 0, side);
      reach = 2 * int64_t{std::max(SightOf(types, cls).radius, 0)} + int64_t{side} +
              std::abs(int64_t{types.GetHalfExtent(cls)}) + 4;
    }
    return reach;
  };

  // Line of sight of every owned unit on the map, from the keys just taken (the versions
  // are read again only by the units that look again).
  lastLookers_ = 0;
  for (uint32_t o = first; o < end; ++o) {
    const SightKey& key = keys_[o];
    if (!key.InPlace()) {
      sees_[o].clear();
      continue;
    }
    bool look = lookAll;
    if (!look && anyTouched) {
      const uint32_t cls = key.Class();
      const int64_t half = types.GetHalfExtent(cls);
      const int64_t reach = reachOf(cls);
      const int64_t eyeX = key.X() + half;
      const int64_t eyeY = key.Y() + half;
      const size_t bx0 = static_cast<size_t>(std::clamp<int64_t>(eyeX - reach, 0, width - 1) / 8);
      const size_t by0 = static_cast<size_t>(std::clamp<int64_t>(eyeY - reach, 0, height - 1) / 8);
      const size_t bx1 = static_cast<size_t>(std::clamp<int64_t>(eyeX + reach, 0, width - 1) / 8) + 1;
      const size_t by1 = static_cast<size_t>(std::clamp<int64_t>(eyeY + reach, 0, height - 1) / 8) + 1;
      const size_t rowLength = static_cast<size_t>(blocksX) + 1;
      look = markedSums_[by1 * rowLength + bx1] - markedSums_[by0 * rowLength + bx1] -
                 markedSums_[by1 * rowLength + bx0] + markedSums_[by0 * rowLength + bx0] !=
             0;
    }
    if (look) {
      Look(geometry, o, *geometry.VersionOf(o), sees_[o]);
      ++lastLookers_;
    }
    if (sees_[o].empty()) continue;
    const uint32_t seers = seersFor(key.Owner(), key.SecondOwner());
    for (const uint16_t u : sees_[o]) See(seers, u);
  }
  std::copy(std::begin(keptFor), std::end(keptFor), std::begin(keptFor_));
  keptValid_ = true;
  TakeDiffer((size_t{end} + 7) / 8);
}

// ---- Layer window ----------------------------------------------------------------------

bool LayerWindow(const TileMap& map, int32_t x, int32_t y, int32_t layer, int32_t span, int32_t& low,
                 int32_t& high) {
  if (!map.InMap(x, y)) return false;
  const float layerHeight = map.LayerHeight();
  const float ground = map.GroundHeight(x, y);
  const float eye = map.CellHeight(x, y, layer);
  const float bottom = eye - static_cast<float>(span);
  low = ground >= bottom ? 0 : static_cast<int32_t>(std::clamp(bottom / layerHeight, 0.0f, 64.0f));
  high = static_cast<int32_t>(std::clamp((eye + static_cast<float>(span)) / layerHeight, -1.0f, 64.0f));
  low = std::min(low, kTopLayer + 1);
  high = std::min(high, kTopLayer);
  return true;
}

// ---- VisibleUnitsCache -----------------------------------------------------------------

namespace {

// What a summary takes from the units it found: how many are active (the asker left out),
// their owners as bits, whether one is numbered below the first unit's, and the highest
// one's number << 8 | its owner (0: none).
struct FoundTally {
  uint32_t count = 0;
  uint64_t owners = 0;
  uint32_t below = 0;
  uint32_t best = 0;
};

// An owner is a field of at most 4 bits from 0 on: always below 16, so its bit fits a 32-bit
// lane, and a unit ends a summary only by a number below the first unit's or an owner in the
// stop set (the owners found tell the latter once the tally is done).
static_assert(!unit::owner.isSigned && unit::owner.bias == 0 && unit::owner.width <= 4);

// Where a tally keeps what it reads of the versions (RecordCursors::KeptEntries): the
// searching updater's entries, and the last tick whose versions it may keep (those its
// updater no longer writes in place). No entries: nothing kept, every version read.
struct TallyKeeping {
  uint32_t* entries = nullptr;
  uint32_t upTo = 0;
};

constexpr uint32_t kKeptBits = RecordCursors::kKeptBits;

// Units `from` to `to` - 1 of `found`, one at a time.
void TallyOneByOne(const uint16_t* found, size_t from, size_t to, const SlotRef* cursors,
                   const TimelineRecord* records, uint32_t asker, uint32_t firstUnit, TallyKeeping keep,
                   FoundTally& t) {
  uint32_t* const kept = keep.entries;
  // A version to read, not one whose active bit and owner are kept beside its cursor.
  const auto read = [&](uint32_t o, SlotRef slot) { return kept == nullptr || (kept[o] >> kKeptBits) != slot + 1; };
  // The versions a few places on are asked for while each is read.
  constexpr size_t kAhead = 8;
  for (size_t i = from; i < std::min(to, from + kAhead); ++i) {
    if (const SlotRef slot = cursors[found[i]]; slot != kNoSlot && read(found[i], slot)) __builtin_prefetch(records + slot);
  }
  for (size_t i = from; i < to; ++i) {
    if (i + kAhead < to) {
      const uint32_t ahead = found[i + kAhead];
      if (const SlotRef slot = cursors[ahead]; slot != kNoSlot && read(ahead, slot)) __builtin_prefetch(records + slot);
    }
    const uint32_t o = found[i];
    const SlotRef slot = cursors[o];
    if (slot == kNoSlot) continue;
    uint32_t facts = 0;
    if (read(o, slot)) {
      const TimelineRecord& v = records[slot];
      const uint32_t entry = RecordCursors::KeptEntry(slot, v);
      if (kept != nullptr && v.Tick() <= keep.upTo) kept[o] = entry;
      facts = entry;
    } else {
      facts = kept[o];
    }
    const uint32_t active = ((facts >> 4) & 1u) & static_cast<uint32_t>(o != asker);
    const uint32_t owner = facts & 15u;
    t.count += active;
    t.owners |= uint64_t{active} << owner;
    t.below |= active & static_cast<uint32_t>(o < firstUnit);
    t.best = std::max(t.best, ((o << 8) | owner) & (0u - active));
  }
}

#if defined(__x86_64__)
// The same, eight units at a time: their cursors and kept entries, then, for the units whose
// entry is not kept for their cursor's slot, the two words of each version that hold its kind
// and its owner, gathered at once. The records' word indices must fit 31 bits.
[[gnu::target("avx2")]] void TallyEightByEight(const uint16_t* found, size_t total, const SlotRef* cursors,
                                               const TimelineRecord* records, uint32_t asker, uint32_t firstUnit,
                                               TallyKeeping keep, FoundTally& t) {
  constexpr int kWords = static_cast<int>(sizeof(TimelineRecord) / sizeof(uint32_t));
  static_assert(kWords == 16 && unit::owner.word < kWords);
  const int* const cursorWords = reinterpret_cast<const int*>(cursors);
  const int* const recordWords = reinterpret_cast<const int*>(records);
  const int* const keptWords = reinterpret_cast<const int*>(keep.entries);
  const __m256i noSlot = _mm256_set1_epi32(static_cast<int>(kNoSlot));
  const __m256i askerLanes = _mm256_set1_epi32(static_cast<int>(asker));
  const __m256i firstLanes = _mm256_set1_epi32(static_cast<int>(firstUnit));
  const __m256i codes = _mm256_set1_epi32(static_cast<int>(TimelineRecord::ActiveKindCodes()));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i ownerLow = _mm256_set1_epi32(static_cast<int>(unit::owner.LowMask()));
  const __m256i tickMask = _mm256_set1_epi32(static_cast<int>(kTickMask));
  const __m256i keepUpTo = _mm256_set1_epi32(static_cast<int>(keep.upTo));
  const __m256i factBits = _mm256_set1_epi32(31);
  __m256i owners = _mm256_setzero_si256();
  __m256i below = _mm256_setzero_si256();
  __m256i best = _mm256_setzero_si256();
  uint32_t count = 0;
  size_t i = 0;
  for (; i + 8 <= total; i += 8) {
    const __m256i objects =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(found + i)));
    const __m256i slots = _mm256_i32gather_epi32(cursorWords, objects, 4);
    // Lanes with a version, and not the asker.
    const __m256i taken = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi32(slots, noSlot), _mm256_cmpeq_epi32(objects, askerLanes)),
        _mm256_set1_epi32(-1));
    const __m256i zero = _mm256_setzero_si256();
    // Lanes whose entry is kept for the cursor's slot take it; the others read the version.
    __m256i entries = zero;
    __m256i kept = zero;
    if (keptWords != nullptr) {
      // Every lane's entry (the table spans every object number), not waiting on the cursors.
      entries = _mm256_i32gather_epi32(keptWords, objects, 4);
      kept = _mm256_and_si256(
          _mm256_cmpeq_epi32(_mm256_srli_epi32(entries, kKeptBits), _mm256_add_epi32(slots, one)), taken);
    }
    const __m256i read = _mm256_andnot_si256(kept, taken);
    __m256i facts = _mm256_and_si256(entries, factBits);
    if (!_mm256_testz_si256(read, read)) {
      const __m256i words = _mm256_slli_epi32(slots, 4);
      const __m256i word0 = _mm256_mask_i32gather_epi32(zero, recordWords, words, read, 4);
      const __m256i wordOwner = _mm256_mask_i32gather_epi32(
          zero, recordWords, _mm256_add_epi32(words, _mm256_set1_epi32(unit::owner.word)), read, 4);
      const __m256i activeBit = _mm256_and_si256(_mm256_srlv_epi32(codes, _mm256_srli_epi32(word0, 28)), one);
      const __m256i owner = _mm256_and_si256(_mm256_srli_epi32(wordOwner, unit::owner.firstBit), ownerLow);
      const __m256i readFacts = _mm256_or_si256(_mm256_slli_epi32(activeBit, 4), owner);
      facts = _mm256_blendv_epi8(facts, readFacts, read);
      if (keptWords != nullptr) {
        // Versions up to the keeping tick are kept for the next search, one store a lane.
        const __m256i tick = _mm256_and_si256(word0, tickMask);
        const __m256i keepable = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(tick, keepUpTo), keepUpTo), read);
        if (uint32_t lanes = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(keepable))); lanes != 0) {
          alignas(32) uint32_t objectLanes[8];
          alignas(32) uint32_t entryLanes[8];
          _mm256_store_si256(reinterpret_cast<__m256i*>(objectLanes), objects);
          _mm256_store_si256(reinterpret_cast<__m256i*>(entryLanes),
                             _mm256_or_si256(_mm256_slli_epi32(_mm256_add_epi32(slots, one), kKeptBits), readFacts));
          for (; lanes != 0; lanes &= lanes - 1) {
            const int lane = std::countr_zero(lanes);
            keep.entries[objectLanes[lane]] = entryLanes[lane];
          }
        }
      }
    }
    const __m256i activeBit = _mm256_and_si256(_mm256_srli_epi32(facts, 4), one);
    const __m256i active = _mm256_and_si256(_mm256_cmpeq_epi32(activeBit, one), taken);
    const __m256i owner = _mm256_and_si256(facts, ownerLow);
    count += static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(active)))));
    owners = _mm256_or_si256(owners, _mm256_and_si256(_mm256_sllv_epi32(one, owner), active));
    below = _mm256_or_si256(below, _mm256_and_si256(_mm256_cmpgt_epi32(firstLanes, objects), active));
    best = _mm256_max_epu32(best, _mm256_and_si256(_mm256_or_si256(_mm256_slli_epi32(objects, 8), owner), active));
  }
  alignas(32) uint32_t ownerLanes[8];
  alignas(32) uint32_t belowLanes[8];
  alignas(32) uint32_t bestLanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(ownerLanes), owners);
  _mm256_store_si256(reinterpret_cast<__m256i*>(belowLanes), below);
  _mm256_store_si256(reinterpret_cast<__m256i*>(bestLanes), best);
  for (int lane = 0; lane < 8; ++lane) {
    t.owners |= ownerLanes[lane];
    t.below |= belowLanes[lane] & 1u;
    t.best = std::max(t.best, bestLanes[lane]);
  }
  t.count += count;
  TallyOneByOne(found, i, total, cursors, records, asker, firstUnit, keep, t);
}

// The same, sixteen units at a time where the processor has 512-bit lanes; the rest (fewer
// than sixteen) eight at a time. Entries are kept by a scatter.
[[gnu::target("avx2,avx512f,avx512bw,avx512vl")]] void TallySixteenBySixteen(
    const uint16_t* found, size_t total, const SlotRef* cursors, const TimelineRecord* records, uint32_t asker,
    uint32_t firstUnit, TallyKeeping keep, FoundTally& t) {
  constexpr int kWords = static_cast<int>(sizeof(TimelineRecord) / sizeof(uint32_t));
  static_assert(kWords == 16 && unit::owner.word < kWords);
  const int* const cursorWords = reinterpret_cast<const int*>(cursors);
  const int* const recordWords = reinterpret_cast<const int*>(records);
  int* const keptWords = reinterpret_cast<int*>(keep.entries);
  const __m512i noSlot = _mm512_set1_epi32(static_cast<int>(kNoSlot));
  const __m512i askerLanes = _mm512_set1_epi32(static_cast<int>(asker));
  const __m512i firstLanes = _mm512_set1_epi32(static_cast<int>(firstUnit));
  const __m512i codes = _mm512_set1_epi32(static_cast<int>(TimelineRecord::ActiveKindCodes()));
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i activeFact = _mm512_set1_epi32(16);
  const __m512i ownerLow = _mm512_set1_epi32(static_cast<int>(unit::owner.LowMask()));
  const __m512i tickMask = _mm512_set1_epi32(static_cast<int>(kTickMask));
  const __m512i keepUpTo = _mm512_set1_epi32(static_cast<int>(keep.upTo));
  const __m512i factBits = _mm512_set1_epi32(31);
  const __m512i zero = _mm512_setzero_si512();
  __m512i owners = zero;
  __m512i best = zero;
  uint32_t below = 0;
  uint32_t count = 0;
  size_t i = 0;
  // (The zero-masked forms over every lane: the plain ones start from an undefined value.)
  for (; i + 16 <= total; i += 16) {
    const __m512i objects = _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(found + i)));
    const __m512i slots = _mm512_mask_i32gather_epi32(zero, 0xFFFF, objects, cursorWords, 4);
    // Lanes with a version, and not the asker.
    const __mmask16 taken =
        _mm512_cmpneq_epi32_mask(slots, noSlot) & _mm512_cmpneq_epi32_mask(objects, askerLanes);
    // Lanes whose entry is kept for the cursor's slot take it; the others read the version.
    __m512i facts = zero;
    __mmask16 read = taken;
    if (keptWords != nullptr) {
      const __m512i entries = _mm512_mask_i32gather_epi32(zero, 0xFFFF, objects, keptWords, 4);
      read = _mm512_mask_cmpneq_epi32_mask(taken, _mm512_maskz_srli_epi32(0xFFFF, entries, kKeptBits), _mm512_add_epi32(slots, one));
      facts = _mm512_and_si512(entries, factBits);
    }
    if (read != 0) {
      const __m512i words = _mm512_maskz_slli_epi32(0xFFFF, slots, 4);
      const __m512i word0 = _mm512_mask_i32gather_epi32(zero, read, words, recordWords, 4);
      const __m512i wordOwner = _mm512_mask_i32gather_epi32(
          zero, read, _mm512_add_epi32(words, _mm512_set1_epi32(unit::owner.word)), recordWords, 4);
      const __m512i activeBit = _mm512_and_si512(_mm512_maskz_srlv_epi32(0xFFFF, codes, _mm512_maskz_srli_epi32(0xFFFF, word0, 28)), one);
      const __m512i owner = _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, wordOwner, unit::owner.firstBit), ownerLow);
      const __m512i readFacts = _mm512_or_si512(_mm512_maskz_slli_epi32(0xFFFF, activeBit, 4), owner);
      facts = _mm512_mask_mov_epi32(facts, read, readFacts);
      if (keptWords != nullptr) {
        // Versions up to the keeping tick are kept for the next search.
        const __mmask16 keepable = _mm512_mask_cmple_epu32_mask(read, _mm512_and_si512(word0, tickMask), keepUpTo);
        if (keepable != 0) {
          _mm512_mask_i32scatter_epi32(
              keptWords, keepable, objects,
              _mm512_or_si512(_mm512_maskz_slli_epi32(0xFFFF, _mm512_add_epi32(slots, one), kKeptBits), readFacts), 4);
        }
      }
    }
    const __mmask16 active = _mm512_mask_test_epi32_mask(taken, facts, activeFact);
    const __m512i owner = _mm512_and_si512(facts, ownerLow);
    count += static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(active)));
    owners = _mm512_mask_or_epi32(owners, active, owners, _mm512_maskz_sllv_epi32(0xFFFF, one, owner));
    below |= static_cast<uint32_t>(_mm512_mask_cmplt_epu32_mask(active, objects, firstLanes));
    best = _mm512_mask_max_epu32(best, active, best, _mm512_or_si512(_mm512_maskz_slli_epi32(0xFFFF, objects, 8), owner));
  }
  alignas(64) uint32_t ownerLanes[16];
  alignas(64) uint32_t bestLanes[16];
  _mm512_store_si512(ownerLanes, owners);
  _mm512_store_si512(bestLanes, best);
  for (int lane = 0; lane < 16; ++lane) {
    t.owners |= ownerLanes[lane];
    t.best = std::max(t.best, bestLanes[lane]);
  }
  t.below |= below != 0 ? 1u : 0u;
  t.count += count;
  TallyEightByEight(found + i, total - i, cursors, records, asker, firstUnit, keep, t);
}
#endif

// The tally of `found` (object numbers, each with a cursor in `cursors`), sixteen or eight at
// a time where the processor and the pool's size allow it and `lanes` asks for it.
FoundTally TallyFound(const uint16_t* found, size_t total, const SlotRef* cursors,
                      std::span<const TimelineRecord> records, uint32_t asker, uint32_t firstUnit, unsigned lanes,
                      TallyKeeping keep) {
  FoundTally t;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool wide = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vl");
  constexpr size_t kGatherable = size_t{INT32_MAX} / (sizeof(TimelineRecord) / sizeof(uint32_t));
  if (lanes >= 16 && wide && records.size() <= kGatherable) {
    TallySixteenBySixteen(found, total, cursors, records.data(), asker, firstUnit, keep, t);
    return t;
  }
  if (lanes >= 8 && avx2 && records.size() <= kGatherable) {
    TallyEightByEight(found, total, cursors, records.data(), asker, firstUnit, keep, t);
    return t;
  }
#endif
  TallyOneByOne(found, 0, total, cursors, records.data(), asker, firstUnit, keep, t);
  return t;
}

}  // namespace


inline void VisibleUnitsCache::NoteOwner(const WorldTimeline& world, uint32_t object, const TimelineRecord& version) {
  const int64_t owner = unit::owner.Read(version);
  if (!world.IsUnit(object) || owner < 0 || owner >= 64) {
    ownersKnown_ = false;
    return;
  }
  owners_ |= uint64_t{1} << owner;
  if (object >= highest_) {
    highest_ = object;
    lastOwner_ = static_cast<int32_t>(owner);
  }
}

const std::vector<uint16_t>& VisibleUnitsCache::CollectVisibleInRange(const UpdaterGeometry& geometry,
                                                                      const VisibilityState& visibility,
                                                                      const VisibleUnitsQuery& query,
                                                                      bool allowReuse) {
  const Key key{visibility.Serial(), visibility.Generation(), visibility.Tick(), &geometry.tree, query};
  if (allowReuse && valid_ && key == key_) return list_;
  key_ = key;
  valid_ = true;
  list_.clear();
  ownersKnown_ = false;
  owners_ = 0;
  lastOwner_ = -1;
  highest_ = 0;
  const WorldTimeline& world = geometry.World();
  const uint32_t end = std::min(world.HighWaterMark(), WorldTimeline::kObjectNumbers);
  if (query.unit == world.GlobalObject()) {
    for (uint32_t o = world.FirstUnitObject(); o < end; ++o) {
      if (TimelineRecord::IsPresent(geometry.VersionOf(o))) list_.push_back(static_cast<uint16_t>(o));
    }
    return list_;
  }
  ownersKnown_ = true;
  ForEachVisibleInRange(geometry, visibility, query, [&](uint32_t o, const TimelineRecord& v) {
    list_.push_back(static_cast<uint16_t>(o));
    NoteOwner(world, o, v);
    return true;
  });
  return list_;
}

VisibleUnitsSummary VisibleUnitsCache::SummarizeVisibleInRange(const UpdaterGeometry& geometry,
                                                               const VisibilityState& visibility,
                                                               const VisibleUnitsQuery& query, uint64_t stopOwners,
                                                               std::optional<uint32_t> keepUpTo) {
  const WorldTimeline& world = geometry.World();
  if (query.unit == world.GlobalObject()) return VisibleUnitsSummary{};
  if (!SummaryByNumbers(geometry, query)) return SummarizeByTree(geometry, visibility, query, stopOwners, keepUpTo);
  // Kept in locals (not in the result) so that the walk can hold them in registers.
  const uint32_t firstUnit = world.FirstUnitObject();
  uint32_t count = 0;
  uint32_t last = 0;
  uint64_t owners = 0;
  int32_t lastOwner = -1;
  bool known = true;
  ForEachVisibleInRange(geometry, visibility, query, [&](uint32_t o, const TimelineRecord& v) {
    const int64_t owner = unit::owner.Read(v);
    if (o < firstUnit || o >= WorldTimeline::kObjectNumbers || owner < 0 || owner >= 64 ||
        ((stopOwners >> owner) & 1u) != 0) {
      known = false;
      return false;
    }
    ++count;
    owners |= uint64_t{1} << owner;
    last = o;
    lastOwner = static_cast<int32_t>(owner);
    return true;
  });
  return VisibleUnitsSummary{count, last, owners, lastOwner, known};
}

bool VisibleUnitsCache::SummaryByNumbers(const UpdaterGeometry& geometry, const VisibleUnitsQuery& query) const {
  if (walk_ == Walk::Numbers || walk_ == Walk::Kept) return true;
  if (walk_ != Walk::Choose) return false;
  // A summary needs no order: for a tree that keeps its items, the player's kept candidates
  // filed by blocks serve every range (blocks wholly within the disc test no distance).
  if (geometry.tree.KeepsItems()) return false;
  // A range whose square covers a quarter of the map or more meets most of the tree: the
  // walk over the object numbers then visits fewer places.
  const int64_t span = 2 * int64_t{query.range} + 1;
  return 4 * span * span >= int64_t{geometry.map.Width()} * geometry.map.Height();
}

VisibleUnitsSummary VisibleUnitsCache::SummarizeByTree(const UpdaterGeometry& geometry,
                                                       const VisibilityState& visibility,
                                                       const VisibleUnitsQuery& query, uint64_t stopOwners,
                                                       std::optional<uint32_t> keepUpTo) {
  // What the summary tells (count, highest unit and its owner, the owners, whether a unit
  // ends it) does not depend on the order the units come in, so the tree's units are taken
  // as the radius walk finds them, with no ascending pass. The walk keeps the units the
  // player sees (the sight bit is the cheapest test); their versions are then read in one
  // tally (TallyFound).
  int32_t low = 0;
  int32_t high = 0;
  if (query.range < 0 || !LayerWindow(geometry.map, query.x, query.y, query.layer, query.heightSpan, low, high))
    return VisibleUnitsSummary{0, 0, 0, -1, true};
  const std::span<const uint8_t> sight = visibility.VisibleSet(query.player);
  if (sight.empty()) return VisibleUnitsSummary{0, 0, 0, -1, true};
  // The scratch grows as needed (each object is in the tree once, so at most one entry per
  // object number) and is kept for the next summary.
  if (seen_.size() < 64) seen_.resize(64);
  uint16_t* seen = seen_.data();
  size_t room = seen_.size();
  const uint8_t* const bits = sight.data();
  const uint32_t asker = query.unit;
  size_t n = 0;
  const WorldTimeline& world = geometry.World();
  // Makes room for `count` more units after the `n` written.
  const auto reserve = [&](size_t count) {
    if (room - n >= count) return;
    seen_.resize(std::max(2 * room, n + count));
    seen = seen_.data();
    room = seen_.size();
  };
  // Writes the unit at the end and keeps it (counts it) only when `keep` is 1: no branch on
  // what a walk meets in no order the branch predictor could learn. The asker may be kept:
  // the count below leaves it out.
  const auto add = [&](uint16_t o, unsigned keep) {
    reserve(1);
    seen[n] = o;
    n += keep;
  };
  if (geometry.tree.KeepsItems() && (walk_ == Walk::Choose || walk_ == Walk::KeptBlocks)) {
    // The player's kept candidates are the units it sees that stand in the tree, filed by
    // blocks: the blocks the disc meets hold every seen unit within range, and a block that
    // passes whole is copied at once.
    const uint32_t end = std::min(world.HighWaterMark(), WorldTimeline::kObjectNumbers);
    candidates_.ForEachWithin(
        geometry.tree, visibility, query.player, end, query.x, query.y, query.range, low, high,
        [&](uint16_t o, unsigned passes) { add(o, passes); },
        [&](const uint16_t* objects, size_t count) {
          reserve(count);
          std::memcpy(seen + n, objects, count * sizeof(uint16_t));
          n += count;
          ++wholeBlocks_;
        },
        [&](const uint16_t* objects, const uint32_t* places, const uint16_t* sides, size_t count, int32_t x,
            int32_t y, int64_t radiusSquared) {
          reserve(count);
          n += KeptCandidates::PackWithin(objects, places, sides, count, x, y, radiusSquared, seen + n, lanes_);
          ++nearBlocks_;
        });
  } else {
    // Seen and unseen units alternate: each is kept only when the player sees it.
    geometry.tree.ForEachInRadius(query.x, query.y, query.range, low, high, [&](uint16_t o) {
      add(o, ((bits[o / 8] >> (o % 8)) & 1u) & static_cast<unsigned>(o != asker));
    });
  }
  // Each unit's version through this updater's cursor, or what its cursor table keeps of
  // it; the tally takes every unit without a branch on what it finds (active or not, the
  // asker or not, higher or not).
  const RecordCursors& cursors = geometry.units.Cursors();
  const TallyKeeping keep = keepUpTo ? TallyKeeping{cursors.KeptEntries(), *keepUpTo} : TallyKeeping{};
  const FoundTally t = TallyFound(seen, n, cursors.All().data(), world.Pool().Storage(), asker,
                                  world.FirstUnitObject(), lanes_, keep);
  if (t.below != 0 || (t.owners & stopOwners) != 0) return VisibleUnitsSummary{};
  if (t.count == 0) return VisibleUnitsSummary{0, 0, 0, -1, true};
  return VisibleUnitsSummary{t.count, t.best >> 8, t.owners, static_cast<int32_t>(t.best & 0xFFu), true};
}

template <class Take>
void VisibleUnitsCache::ForEachVisibleInRange(const UpdaterGeometry& geometry, const VisibilityState& visibility,
                                              const VisibleUnitsQuery& query, Take&& take) {
  const WorldTimeline& world = geometry.World();
  const uint32_t end = std::min(world.HighWaterMark(), WorldTimeline::kObjectNumbers);
  int32_t low = 0;
  int32_t high = 0;
  if (query.range < 0 || !LayerWindow(geometry.map, query.x, query.y, query.layer, query.heightSpan, low, high))
    return;
  // A range whose square covers a quarter of the map or more meets most of the tree: the
  // walk over the object numbers then visits fewer places and needs no sort.
  const int64_t span = 2 * int64_t{query.range} + 1;
  const bool byNumbers =
      walk_ == Walk::Numbers || walk_ == Walk::Kept ||
      (walk_ == Walk::Choose && 4 * span * span >= int64_t{geometry.map.Width()} * geometry.map.Height());
  if (byNumbers && walk_ != Walk::Numbers && geometry.tree.KeepsItems()) {
    // The number walk over the player's kept candidates: the same units in the same order.
    const SpatialTree& tree = geometry.tree;
    const int64_t radiusSquared = int64_t{query.range} * query.range;
    const uint32_t unit = query.unit;
    const int32_t x = query.x;
    const int32_t y = query.y;
    const int32_t range = query.range;
    for (const KeptCandidates::Entry& e : candidates_.For(tree, visibility, query.player, end)) {
      if (e.object == unit || !KeptCandidates::Within(tree, e, x, y, radiusSquared, range, low, high)) continue;
      const TimelineRecord* v = geometry.VersionOf(e.object);
      if (TimelineRecord::IsActive(v) && !take(uint32_t{e.object}, *v)) return;
    }
    return;
  }
  if (byNumbers) {
    // Tree items are versions of objects below the high-water mark. The player's sight bits
    // are read 64 at a time, so the units it does not see cost nothing.
    const SpatialTree& tree = geometry.tree;
    const uint32_t words = (end + 63) / 64;
    for (uint32_t word = 0; word < words; ++word) {
      uint64_t bits = visibility.VisibleWord(query.player, word);
      if (word == 0) bits &= ~uint64_t{1};  // object 0 is never an item
      if (word == words - 1 && end % 64 != 0) bits &= (uint64_t{1} << (end % 64)) - 1;
      if (query.unit / 64 == word) bits &= ~(uint64_t{1} << (query.unit % 64));
      bool more = true;
      tree.ForEachWithinRadiusOf(word * 64, bits, query.x, query.y, query.range, low, high, [&](uint16_t o) {
        if (!more) return;
        const TimelineRecord* v = geometry.VersionOf(o);
        if (TimelineRecord::IsActive(v)) more = take(o, *v);
      });
      if (!more) return;
    }
    return;
  }
  // The walk marks each unit the player sees in a bitmap of object numbers (the sight bit
  // first: it is the cheapest test and fails for the units the player does not see); the
  // marked words are then read in ascending order, so the list needs no sort and holds each
  // unit once.
  if (marks_.empty()) marks_.assign(WorldTimeline::kObjectNumbers / 64, 0);
  uint32_t lowest = WorldTimeline::kObjectNumbers;
  uint32_t highest = 0;
  geometry.tree.ForEachInRadius(query.x, query.y, query.range, low, high, [&](uint16_t o) {
    if (o == query.unit || !visibility.IsVisible(query.player, o)) return;
    marks_[o / 64] |= uint64_t{1} << (o % 64);
    lowest = std::min<uint32_t>(lowest, o);
    highest = std::max<uint32_t>(highest, o);
  });
  if (lowest > highest) return;
  // Every marked word is cleared, also after `take` has stopped the walk.
  bool more = true;
  for (uint32_t word = lowest / 64; word <= highest / 64; ++word) {
    for (uint64_t bits = marks_[word]; bits != 0 && more; bits &= bits - 1) {
      const uint32_t o = word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
      const TimelineRecord* v = geometry.VersionOf(o);
      if (TimelineRecord::IsActive(v)) more = take(o, *v);
    }
    marks_[word] = 0;
  }
}

// ---- CollectInDisc ---------------------------------------------------------------------

void CollectInDisc(const UpdaterGeometry& geometry, int32_t cx, int32_t cy, int32_t layer, int32_t radius,
                   int32_t heightSpan, DiscHits& out) {
  out.Clear();
  const TileMap& map = geometry.map;
  if (!map.InMap(cx, cy)) return;
  const float layerHeight = map.LayerHeight();
  const float ground = map.GroundHeight(cx, cy);
  int64_t n = static_cast<int64_t>(static_cast<float>(heightSpan) / layerHeight);
  // The layer walks below settle (or alternate, at the top) within a few dozen rounds; keep
  // the parity so that the result is the one of the whole count.
  if (n > 64) n = 64 + (n & 1);
  int32_t lowest = layer;
  int32_t highest = layer;
  const int32_t topLayer = static_cast<int32_t>(map.LayerCount()) - 1;
  for (int64_t i = 0; i < n; ++i) {
    lowest = static_cast<float>(lowest - 2) * layerHeight >= ground ? lowest - 1 : 0;
    if (static_cast<float>(highest) * layerHeight >= ground) {
      highest = std::min(highest + 1, topLayer);
    } else {
      highest = static_cast<int32_t>(std::clamp(std::ceil(ground / layerHeight) + 1.0f, 0.0f, 64.0f));
    }
  }
  lowest = std::max(lowest, 0);
  highest = std::min(highest, kTopLayer);
  if (lowest > highest) return;
  const int64_t r = std::clamp<int64_t>(radius, -1, 8192);
  const int64_t r2 = r * r;
  const int64_t rowFirst = std::max<int64_t>(0, cy - r);
  const int64_t rowLast = std::min<int64_t>(cy + r + 1, int64_t{map.Height()} - 1);
  const int64_t colFirst = std::max<int64_t>(0, cx - r);
  const int64_t colLast = std::min<int64_t>(cx + r + 1, int64_t{map.Width()} - 1);
  for (int32_t z = lowest; z <= highest; ++z) {
    for (int64_t y = rowFirst; y <= rowLast; ++y) {
      for (int64_t x = colFirst; x <= colLast; ++x) {
        const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d2 > r2) continue;
        const int32_t cellX = static_cast<int32_t>(x);
        const int32_t cellY = static_cast<int32_t>(y);
        if (z > 0 && map.GroundHeight(cellX, cellY) > static_cast<float>(z - 1) * layerHeight) continue;
        const uint16_t object = geometry.tree.FindAt(cellX, cellY, z, 3);
        if (object == 0) continue;
        const uint16_t distance = static_cast<uint16_t>(std::sqrt(static_cast<float>(d2)));
        const auto known = std::find(out.objects.begin(), out.objects.end(), object);
        if (known == out.objects.end()) {
          out.objects.push_back(object);
          out.distances.push_back(distance);
        } else {
          uint16_t& kept = out.distances[static_cast<size_t>(known - out.objects.begin())];
          kept = std::min(kept, distance);
        }
      }
    }
  }
}

}  // namespace sim
