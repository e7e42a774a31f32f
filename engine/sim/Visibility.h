// Alliances and fog of war of one updater: who is allied with whom, and which units each
// player sees, derived from the versions in force at the updater's tick; plus the unit lists
// that scripts and shots ask for (units a player sees within a range, units within a disc).
//
// How an updater uses it. It owns one `AllianceTable` and one `VisibilityState` (built with
// the game's player count); the game owns one `VisibleUnitsCache` shared by all updaters.
// In every step, after its tree is rebuilt when the tree-dirty flag was set (UnitTree.h):
//     alliances.Update(world, cursors);
//     visibility.Update(geometry, currentTick, fogOfWar);   // rolls, then rebuilds
// then, in the per-object pass, `visibility.Changed(object)` says whether the object must be
// marked changed for some player's view. An updater that has reached its target and is
// synchronised again with its tree dirty does the same rebuild, Update and Update. A copy of
// another updater takes `alliances = other.alliances` and `visibility.CopyFrom(other
// .visibility)`. Queries: `alliances.IsAllied(a, b)`, `visibility.IsVisible(player, object)`,
// `cache.CollectVisibleInRange(geometry, visibility, query, allowReuse)` and
// `CollectInDisc(geometry, ...)`.
//
// Where an object type keeps its sight (see SightOf): the sight radius and sight height are
// the low and high signed halves of type value 3, the detection bits and the detectability
// bits bytes 0 and 1 of type value 6, and type flag 0x400 lets the type see without the
// line-of-sight test.
//
// Contents: ClassSight/SightOf, AllianceTable, VisibilityState, VisibleUnitsQuery,
// VisibleUnitsCache, DiscHits/CollectInDisc.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/KeptCandidates.h"
#include "sim/LineOfSight.h"
#include "sim/ObjectTypeTable.h"
#include "sim/WorldTimeline.h"

namespace sim {

struct ClassSight {
  int32_t radius = 0;            // cells
  int32_t height = 0;            // height span of the sight, also the line-of-sight tolerance
  uint8_t detection = 0;         // hidden classes this class detects
  uint8_t detectability = 0;     // what detects this class when it hides
  bool withoutLineOfSight = false;  // sees everything within its radius
};
// The sight of class `cls`; all zero for an unknown class.
ClassSight SightOf(const ObjectTypeTable& types, uint32_t cls);

// Number of player slots of the tables (player numbers 0-14, 15 = nobody).
inline constexpr uint32_t kPlayerSlots = 16;
inline constexpr uint32_t kNobody = 15;

class AllianceTable {
 public:
  explicit AllianceTable(uint32_t playerCount = 0);

  // Row a column b = 1 when both a offers alliance to b and b to a (and on the diagonal);
  // a player without a state version in force offers nothing.
  void Update(const WorldTimeline& world, const RecordCursors& cursors);
  // False when a or b is not a player of the game; true for a = b; else the matrix entry.
  bool IsAllied(uint32_t a, uint32_t b) const;
  uint8_t Entry(uint32_t a, uint32_t b) const { return a < kPlayerSlots && b < kPlayerSlots ? matrix_[a][b] : 0; }
  uint32_t PlayerCount() const { return playerCount_; }

 private:
  uint32_t playerCount_ = 0;
  std::array<std::array<uint8_t, kPlayerSlots>, kPlayerSlots> matrix_{};
};

class VisibilityState {
 public:
  static constexpr uint32_t kBitmapBytes = WorldTimeline::kObjectNumbers / 8;

  explicit VisibilityState(uint32_t playerCount);
  VisibilityState(const VisibilityState&) = delete;
  VisibilityState& operator=(const VisibilityState&) = delete;

  // Rolls the current set into the previous one, then fills the current set again: direct
  // sight (owners, shared vision, second owners, players who see every unit, no fog of war)
  // and each owned unit's line of sight within its sight radius. The units each unit sees
  // are kept between updates; only the units near a unit whose place or sight-related
  // fields changed since the last update look again, which gives the same sets as looking
  // from every unit.
  void Update(const UpdaterGeometry& geometry, uint32_t tick, bool fogOfWar);
  // How many units looked again in the last Update (for tests and measurements).
  uint32_t LastLookers() const { return lastLookers_; }
  // For each player of the game, copies the used part of the current bitmap into the
  // previous set and clears it.
  void Roll(uint32_t highWaterMark);
  // What Update does when what it reads is unchanged since the sets were filled: the
  // current sets rolled into the previous ones and kept, stamped with `tick`.
  void Repeat(uint32_t highWaterMark, uint32_t tick);
  // Takes another updater's sets (as CopyFrom of the updater does).
  void CopyFrom(const VisibilityState& other);

  // Player 15 (nobody) sees everything; numbers above 15 see nothing.
  bool IsVisible(uint32_t player, uint32_t object) const { return Bit(current_, player, object); }
  bool WasVisible(uint32_t player, uint32_t object) const { return Bit(previous_, player, object); }
  // The player's current set whole: bit object % 8 of byte object / 8, kBitmapBytes bytes;
  // empty for numbers of kPlayerSlots and above.
  std::span<const uint8_t> VisibleSet(uint32_t player) const {
    if (player >= kPlayerSlots) return {};
    return std::span<const uint8_t>(current_).subspan(size_t{player} * kBitmapBytes, kBitmapBytes);
  }
  // IsVisible of objects 64 word to 64 word + 63 at once (bit i: object 64 word + i).
  uint64_t VisibleWord(uint32_t player, uint32_t word) const {
    if (player >= kPlayerSlots || word >= kBitmapBytes / 8) return 0;
    const uint8_t* bytes = &current_[size_t{player} * kBitmapBytes + size_t{word} * 8];
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
    return bits;
  }
  // True when some player of the game gained or lost sight of the object since the roll.
  bool Changed(uint32_t object) const {
    const size_t byte = object / 8;
    if (byte < differBytes_) return ((differ_[byte] >> (object % 8)) & 1u) != 0;
    return ChangedInRows(object);
  }
  // Marks the object seen by every player whose bit is set in `players` (bits 0-14).
  void See(uint32_t players, uint32_t object);

  uint32_t PlayerCount() const { return playerCount_; }
  // Identity of this state and of its current contents: the serial is unique per state in
  // the process, the generation grows with every change of the sets. Kept lists are keyed
  // by both.
  uint64_t Serial() const { return serial_; }
  uint64_t Generation() const { return generation_; }
  uint32_t Tick() const { return tick_; }

 private:
  static bool Bit(const std::vector<uint8_t>& set, uint32_t player, uint32_t object) {
    if (player >= kPlayerSlots || object >= WorldTimeline::kObjectNumbers) return false;
    return (set[size_t{player} * kBitmapBytes + object / 8] >> (object % 8)) & 1u;
  }
  // The players that see what a unit of `owner` (and `secondOwner`) sees, as a bit set.
  uint32_t Seers(const WorldTimeline& world, const RecordCursors& cursors, uint32_t owner, uint32_t secondOwner) const;

  // What a unit's kept sight list and its place in the tree depend on, from its version.
  // Of the kind only whether it is pending, present or neither (KindClass): a refreshed
  // version after a written one changes nothing a unit sees or is seen by. The fields are
  // kept as their stored bits, so that two keys compare as two words and two ticks: `place`
  // is the version's word 4 whole (x, y, layer, rotation); `traits` holds the class (bits
  // 0-11), the second owner (12-15), hiding (16), the kind class (17-18), whether there is
  // a version at all (19) and the owner (28-31).
  enum KindClass : uint32_t { kPendingKind = 0, kPresentKind = 1, kAbsentKind = 2 };
  struct SightKey {
    uint32_t place = 0;
    uint32_t traits = 0;
    uint32_t tick = 0;          // pending versions only: they stand only around their tick
    uint32_t creationTick = 0;  // the same
    bool operator==(const SightKey&) const = default;

    bool Present() const { return (traits >> 19) & 1u; }
    uint32_t Kind() const { return (traits >> 17) & 3u; }
    // A version that is present (not pending, not absent).
    bool InPlace() const { return Present() && Kind() == kPresentKind; }
    bool Hidden() const { return (traits >> 16) & 1u; }
    int64_t X() const { return place & 0xFFFu; }
    int64_t Y() const { return (place >> 12) & 0xFFFu; }
    uint32_t Rotation() const { return place >> 29; }
    uint32_t Class() const { return traits & 0xFFFu; }
    uint32_t Owner() const { return traits >> 28; }
    uint32_t SecondOwner() const { return (traits >> 12) & 0xFu; }
  };
  SightKey KeyOf(const WorldTimeline& world, uint32_t object, const TimelineRecord* v) const;
  // The units `observer` sees by line of sight within its sight radius (each once, in no
  // promised order).
  void Look(const UpdaterGeometry& geometry, uint32_t observer, const TimelineRecord& v, std::vector<uint16_t>& out);

  uint32_t playerCount_;
  uint64_t serial_;
  bool keptValid_ = false;
  uint32_t lastLookers_ = 0;
  const void* keptFor_[4] = {nullptr, nullptr, nullptr, nullptr};  // tree, map, world, types of the kept lists
  std::vector<SightKey> keys_;
  std::vector<std::vector<uint16_t>> sees_;
  std::vector<uint8_t> touched_;  // blocks of 8 x 8 cells near a changed unit
  std::vector<uint32_t> markedSums_;  // touched_ summed over rows and columns (one more of each)
  std::vector<int64_t> classReach_;
  uint64_t generation_ = 0;
  uint32_t tick_ = kNoTick;
  std::vector<uint8_t> current_;
  std::vector<uint8_t> previous_;
  // Per byte of the bitmaps below `differBytes_`, the bits in which some player's current
  // and previous sets differ (what Changed asks), taken when an update or a repeat ends;
  // any later change of the sets drops it (NoteSetsChanged).
  std::vector<uint8_t> differ_;
  size_t differBytes_ = 0;
  void NoteSetsChanged() { differBytes_ = 0; }
  // Changed read from every player's two rows.
  bool ChangedInRows(uint32_t object) const;
  void TakeDiffer(size_t used);
  std::vector<uint16_t> found_;  // scratch of the radius queries
};

// A request of CollectVisibleInRange: the units that `player` sees within `range` of
// (x, y) on the layers that `heightSpan` reaches from `layer`, without `unit` itself.
struct VisibleUnitsQuery {
  uint32_t unit = 0;
  uint32_t player = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t layer = 0;
  int32_t range = 0;
  int32_t heightSpan = 0;
  bool operator==(const VisibleUnitsQuery&) const = default;
};

// What CollectVisibleInRange would list, told only by how many, the last (highest) unit and
// the owners (bit per owner, as ListOwners gives them). `known` is false when some unit has
// no owner below 64 or an owner in the caller's stop set (the walk then ends there).
struct VisibleUnitsSummary {
  uint32_t count = 0;
  uint32_t last = 0;
  uint64_t owners = 0;
  int32_t lastOwner = -1;
  bool known = false;
};

// The game's kept list of CollectVisibleInRange. A kept list is handed out again only for
// the same query in the same updater's state (visibility serial and generation, tree and
// tick), so another updater or another tick always gets a list of its own.
class VisibleUnitsCache {
 public:
  // Active units (present, neither leaving by a time jump nor vanishing) matching `query`,
  // ascending by object number; for the global object, every present unit.
  const std::vector<uint16_t>& CollectVisibleInRange(const UpdaterGeometry& geometry,
                                                     const VisibilityState& visibility,
                                                     const VisibleUnitsQuery& query, bool allowReuse);
  void Forget() { valid_ = false; }
  // The summary of what CollectVisibleInRange would list, without listing it (the kept list
  // is left as it is). Never known for the global object. With `keepUpTo`, the tick of the
  // updater whose geometry it is, while nothing but that updater's step writes versions
  // (a search of its scripts): what the summary reads of the versions of that tick or
  // before, which the updater no longer writes in place, is kept beside its cursors for
  // the next summaries (RecordCursors::KeptEntries). The same summary either way.
  VisibleUnitsSummary SummarizeVisibleInRange(const UpdaterGeometry& geometry, const VisibilityState& visibility,
                                              const VisibleUnitsQuery& query, uint64_t stopOwners,
                                              std::optional<uint32_t> keepUpTo = std::nullopt);
  // The owners of the units of the last list handed out, as bits (owner 0 = bit 0), and the
  // owner of its last unit: true when every listed unit is a unit with an owner below 64
  // and the list is not empty.
  bool ListOwners(uint64_t& owners, int32_t& lastOwner) const {
    if (!valid_ || !ownersKnown_ || list_.empty()) return false;
    owners = owners_;
    lastOwner = lastOwner_;
    return true;
  }
  // How the units within range are found: through the tree, or by walking the object numbers
  // (already ascending; cheaper once the range covers much of the map), or, for a tree that
  // keeps its items, through the player's kept candidates (the number walk's units, kept
  // between searches). All give the same list; `Choose` takes the cheaper, the others are
  // for the tests that compare them. A summary reads, for a tree that keeps its items, the
  // player's kept candidates filed by blocks (`KeptBlocks`, what `Choose` takes there for
  // every range); `Tree` forces the tree's own walk.
  enum class Walk : uint8_t { Choose, Tree, Numbers, Kept, KeptBlocks };
  void ForceWalk(Walk walk) { walk_ = walk; }
  // How many found units a summary reads at once: 8 where the processor can, 1, or 16 (the
  // default: the rim blocks' squares are tested, and the found units' cursors, kept entries
  // and versions read, sixteen at once where the processor can). All give the same summary
  // (tests compare them).
  void ForceLanes(unsigned lanes) { lanes_ = lanes; }
  // The side of the blocks the kept candidates are filed by, as a power of two
  // (KeptCandidates::SetBlockShift); the same summaries with every side.
  void ForceBlockShift(int32_t shift) { candidates_.SetBlockShift(shift); }
  const KeptCandidates& Candidates() const { return candidates_; }
  // How many filed blocks summaries took whole, with no test of their entries (tests).
  uint64_t WholeBlocks() const { return wholeBlocks_; }
  // How many filed blocks of one-cell entries summaries tested together by their places (tests).
  uint64_t NearBlocks() const { return nearBlocks_; }

 private:
  struct Key {
    uint64_t serial = 0;
    uint64_t generation = 0;
    uint32_t tick = 0;
    const SpatialTree* tree = nullptr;
    VisibleUnitsQuery query;
    bool operator==(const Key&) const = default;
  };
  // The walk of both (not for the global object): `take(object, version)` for each unit
  // within range in ascending order, until it returns false.
  template <class Take>
  void ForEachVisibleInRange(const UpdaterGeometry& geometry, const VisibilityState& visibility,
                             const VisibleUnitsQuery& query, Take&& take);
  // Whether a summary walks the object numbers (else the tree).
  bool SummaryByNumbers(const UpdaterGeometry& geometry, const VisibleUnitsQuery& query) const;
  VisibleUnitsSummary SummarizeByTree(const UpdaterGeometry& geometry, const VisibilityState& visibility,
                                      const VisibleUnitsQuery& query, uint64_t stopOwners,
                                      std::optional<uint32_t> keepUpTo);
  // Notes a listed unit's owner (the list ascends: the highest unit's owner is the last's).
  void NoteOwner(const WorldTimeline& world, uint32_t object, const TimelineRecord& version);

  bool valid_ = false;
  bool ownersKnown_ = false;
  uint64_t owners_ = 0;
  int32_t lastOwner_ = -1;
  uint32_t highest_ = 0;
  Walk walk_ = Walk::Choose;
  unsigned lanes_ = 16;
  uint64_t nearBlocks_ = 0;
  Key key_;
  std::vector<uint16_t> list_;
  std::vector<uint64_t> marks_;  // one bit per object number; all clear between calls
  std::vector<uint16_t> seen_;  // scratch of a summary: the units seen within range
  uint64_t wholeBlocks_ = 0;
  KeptCandidates candidates_;
};

// Units with a footprint cell within a disc, for shots: each listed once, in the order
// first found, with its least distance from the centre in whole cells.
struct DiscHits {
  std::vector<uint16_t> objects;
  std::vector<uint16_t> distances;
  void Clear() {
    objects.clear();
    distances.clear();
  }
};
// The units of the updater's tree covering (blocking bits 3) a cell within `radius` of
// (cx, cy) on the layers that `heightSpan` reaches from `layer`. Replaces `out`'s lists.
void CollectInDisc(const UpdaterGeometry& geometry, int32_t cx, int32_t cy, int32_t layer, int32_t radius,
                   int32_t heightSpan, DiscHits& out);

// Layers reached from `layer` at (x, y) by a sight or search of height span `span`: from the
// eye's height minus the span (0 when the ground there already reaches it) up to the eye's
// height plus the span. False when (x, y) is outside the map.
bool LayerWindow(const TileMap& map, int32_t x, int32_t y, int32_t layer, int32_t span, int32_t& low, int32_t& high);

}  // namespace sim
