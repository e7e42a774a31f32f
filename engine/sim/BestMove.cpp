// The best-move query (0xE3): a cost-ordered search from a unit over the cells it can step
// to, each reached cell scored by the script's value block, over a preallocated node pool, a
// one-node-per-bucket hash table and a pairing heap.
//
// Index: BestMoveSearch (pool, hash, heap); GameScriptWorld::BestMove (checks, start, loop,
// steps, result).
#include <algorithm>
#include <cmath>

#include "sim/GameScriptWorld.h"
#include "sim/LineOfSight.h"
#include "sim/UnitFields.h"

namespace sim {

// ---------------------------------------------------------------- pool, hash, heap

BestMoveSearch::BestMoveSearch(uint32_t poolSize) : nodes_(poolSize), buckets_(kBuckets, kNone) {
  pairs_.reserve(64);
}

void BestMoveSearch::Clear() {
  std::fill(buckets_.begin(), buckets_.end(), kNone);
  count_ = 0;
  root_ = kNone;
}

uint32_t BestMoveSearch::NewNode() {
  if (count_ >= nodes_.size()) return kNone;
  nodes_[count_] = Node{};
  nodes_[count_].children.fill(kNone);
  return count_++;
}

uint32_t& BestMoveSearch::Bucket(int32_t x, int32_t y, int32_t layer) {
  const int64_t key = (int64_t{x} + 7) * (int64_t{y} + 3) * (int64_t{layer} + 2);
  int64_t index = key % kBuckets;
  if (index < 0) index += kBuckets;
  return buckets_[static_cast<size_t>(index)];
}

uint32_t BestMoveSearch::Meld(uint32_t a, uint32_t b) {
  // The larger key becomes the first child of the other; on a tie `a`, already in the
  // heap, does.
  if (nodes_[b].f <= nodes_[a].f) std::swap(a, b);
  nodes_[b].heapSibling = nodes_[a].heapChild;
  nodes_[a].heapChild = b;
  return a;
}

void BestMoveSearch::PopRoot() {
  if (root_ == kNone) return;
  pairs_.clear();
  uint32_t child = nodes_[root_].heapChild;
  nodes_[root_].heapChild = kNone;
  // Pair the children left to right...
  while (child != kNone) {
    const uint32_t first = child;
    const uint32_t second = nodes_[first].heapSibling;
    nodes_[first].heapSibling = kNone;
    if (second == kNone) {
      pairs_.push_back(first);
      break;
    }
    child = nodes_[second].heapSibling;
    nodes_[second].heapSibling = kNone;
    pairs_.push_back(Meld(first, second));
  }
  // ...then meld the pairs right to left.
  uint32_t root = kNone;
  for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it) root = root == kNone ? *it : Meld(*it, root);
  root_ = root;
}

// ---------------------------------------------------------------- the query

namespace {

constexpr int64_t kCostCap = INT32_MAX;
int64_t Saturated(int64_t v) { return std::clamp<int64_t>(v, -kCostCap, kCostCap); }

// Rotation code -> direction bits, and the step codes tried in order.
constexpr uint8_t kDirectionOfCode[8] = {8, 9, 1, 5, 4, 6, 2, 10};
int CodeOfDirection(uint8_t bits) {
  for (int code = 0; code < 8; ++code) {
    if (kDirectionOfCode[code] == bits) return code;
  }
  return -1;
}
uint8_t Reverse(uint8_t bits) {
  switch (bits) {
    case 1: return 2;
    case 2: return 1;
    case 4: return 8;
    case 8: return 4;
    case 9: return 6;
    case 6: return 9;
    case 5: return 10;
    case 10: return 5;
    default: return 0;
  }
}

}  // namespace

int32_t GameScriptWorld::AscentLayer(const TileMap& map, int32_t x, int32_t y, int32_t layer) {
  const double ground = map.GroundHeight(x, y);
  const double layerHeight = map.LayerHeight();
  if (layerHeight <= 0.0 || layer * layerHeight >= ground) {
    return std::min<int32_t>(layer + 1, static_cast<int32_t>(map.LayerCount()) - 1);
  }
  const double above = std::ceil(ground / layerHeight) + 1.0;
  return above < 64.0 ? static_cast<int32_t>(above) : 64;
}

int32_t GameScriptWorld::BestMove(ScriptMachine& m, const ScriptBestMove& request, int32_t& result) {
  GameScriptContext& c = Ctx(m);
  Updater& u = *c.updater;
  ScriptRegisters& r = m.Registers();
  const WorldTimeline& world = u.World();

  // The blocks must lie inside the script, after the instruction; and a value block may
  // not start a search of its own (the pool and heap are in use).
  if (request.valueStart > request.filterStart || request.filterStart > request.end || request.end > m.CodeEnd()) {
    return Fail(ScriptError::InvalidInstruction);
  }
  if (c.inBestMove) return Fail(ScriptError::InvalidInstruction);

  if (auto busy = ConfigurationValue("TimeTicksConsumedByBestmoveQuery", false)) {
    const long ticks = std::strtol(std::string(*busy).c_str(), nullptr, 10);
    if (ticks > 0 && c.update != nullptr && world.IsUnit(c.objectNumber)) {
      if (TimelineRecord* w = u.MakeSelfWritable(*c.update, static_cast<uint32_t>(std::min<long>(ticks, 0x3FF)))) {
        unit::action.Write(*w, 59);
        unit::move_marker.Write(*w, 0);
        unit::start_rotation.Write(*w, unit::rotation.Read(*w));
      }
    }
  }

  const uint32_t object = request.unit;
  const TimelineRecord* v = u.CursorVersion(object);
  if (!TimelineRecord::IsActive(v)) {
    result = 0;
    return 15;
  }
  if (!m.IsGlobalScript()) {
    if (object == world.GlobalObject()) return Fail(ScriptError::PermissionDenied);
    if (!u.Alliances().IsAllied(static_cast<uint32_t>(unit::owner.Read(*v)), c.owner)) {
      return Fail(ScriptError::PermissionDenied);
    }
  }
  const ObjectTypeTable* types = u.Game().types;
  const uint32_t cls = static_cast<uint32_t>(unit::class_.Read(*v));
  const ObjectType* type = types != nullptr ? types->Find(cls) : nullptr;
  if (type == nullptr || request.action < 0 || static_cast<size_t>(request.action) >= type->actions.size()) {
    return Fail(ScriptError::InvalidUnitNumber);
  }
  c.workingCopy = *v;
  c.workingObject = object;
  c.haveWorkingCopy = true;
  r.SetInt(2, static_cast<int32_t>(ScriptContext::kWorkingCopy));

  // A pool of ten nodes or fewer leaves no room to search.
  if (search_.PoolSize() <= 10) {
    result = 0;
    return 15;
  }

  const int64_t duration =
      std::max<int64_t>(type->actions[static_cast<size_t>(request.action)].baseDuration, r.Int(6));
  const int64_t goal = Saturated(int64_t{r.Int(8)} * duration);
  const int64_t horizon = Saturated(int64_t{r.Int(7)} * duration);
  // The class's turn time; one that is not a finite number adds nothing.
  const double turnCost = std::isfinite(type->TurnTime()) ? static_cast<double>(type->TurnTime()) : 0.0;
  const bool layered = (type->typeFlags & 1u) != 0;
  const uint32_t poolLimit = search_.PoolSize() - 10;
  uint32_t side = 0;
  const std::array<uint16_t, 3> exclusions{static_cast<uint16_t>(c.objectNumber & 0xFFFF),
                                           static_cast<uint16_t>(r.Bits(9) & 0xFFFF),
                                           static_cast<uint16_t>(object & 0xFFFF)};
  const TileMap* map = u.Game().map;
  const int32_t maxSlope = type->maxSlope;

  c.inBestMove = true;
  auto score = [&](uint32_t index) {
    BestMoveSearch::Node& n = search_.At(index);
    unit::x.Write(c.workingCopy, n.x);
    unit::y.Write(c.workingCopy, n.y);
    unit::z.Write(c.workingCopy, n.layer);
    r.SetInt(2, static_cast<int32_t>(ScriptContext::kWorkingCopy));
    // A block that stops or fails scores the node as the worst; the search goes on.
    if (m.RunRange(request.valueStart, request.filterStart)) {
      n.h = BestMoveSearch::kFailedScore;
    } else {
      const int32_t value = std::max(r.Int(3), 0);
      n.h = Saturated(static_cast<int64_t>(std::sqrt(static_cast<double>(value)) * static_cast<double>(duration)));
    }
    n.f = Saturated(n.g + n.h);
  };

  search_.Clear();
  const uint32_t start = search_.NewNode();
  {
    BestMoveSearch::Node& s = search_.At(start);
    s.x = static_cast<int16_t>(unit::x.Read(*v));
    s.y = static_cast<int16_t>(unit::y.Read(*v));
    s.layer = static_cast<int8_t>(unit::z.Read(*v));
    s.direction = kDirectionOfCode[unit::rotation.Read(*v)];
    search_.Bucket(s.x, s.y, s.layer) = start;
  }
  score(start);
  search_.Insert(start);

  uint32_t endNode = BestMoveSearch::kNone;
  std::array<uint32_t, BestMoveSearch::kStepCodes> created{};
  size_t createdCount = 0;
  // Adds the node that step `code` (direction bits `bits`) reaches from `current`, files it
  // in its hash bucket and scores it; false when the pool is full.
  auto addChild = [&](uint32_t current, int32_t x, int32_t y, int32_t layer, int64_t g, uint8_t bits, int code,
                      uint32_t& bucket) {
    const uint32_t child = search_.NewNode();
    if (child == BestMoveSearch::kNone) return false;
    BestMoveSearch::Node& n = search_.At(child);
    n.x = static_cast<int16_t>(x);
    n.y = static_cast<int16_t>(y);
    n.layer = static_cast<int8_t>(layer);
    n.g = g;
    n.direction = bits;
    n.arrivedBy = static_cast<uint8_t>(code);
    n.parent = current;
    bucket = child;
    search_.At(current).children[static_cast<size_t>(code)] = child;
    score(child);
    created[createdCount++] = child;
    return true;
  };
  while (search_.Count() < poolLimit && m.CycleCount() < m.CycleLimit()) {
    const uint32_t current = search_.Root();
    if (current == BestMoveSearch::kNone) break;
    if (search_.At(current).h <= goal) {
      endNode = current;
      break;
    }
    const BestMoveSearch::Node parent = search_.At(current);
    createdCount = 0;
    bool passed[16] = {};
    static constexpr uint8_t kSteps[8] = {1, 2, 4, 8, 9, 5, 6, 10};
    for (const uint8_t bits : kSteps) {
      if (search_.Count() >= search_.PoolSize()) break;
      const bool diagonal = (bits & 3) != 0 && (bits & 12) != 0;
      if (diagonal && !(passed[bits & 3] && passed[bits & 12])) continue;
      if (current != start && bits == Reverse(parent.direction)) continue;
      const int32_t nx = parent.x + ((bits & 1) ? -1 : (bits & 2) ? 1 : 0);
      const int32_t ny = parent.y + ((bits & 4) ? -1 : (bits & 8) ? 1 : 0);
      const int code = CodeOfDirection(bits);
      int64_t cost = diagonal ? static_cast<int64_t>(static_cast<double>(duration) * 1.4142135623730951 + 0.98)
                              : duration;
      const int from = CodeOfDirection(parent.direction);
      if (from >= 0 && parent.arrivedBy < 8) {
        const int turns = std::min(std::abs(code - from), 8 - std::abs(code - from));
        cost += static_cast<int64_t>(std::clamp(std::trunc(turnCost * turns), double{-kCostCap}, double{kCostCap}));
      }
      const int64_t g = Saturated(parent.g + cost);
      uint32_t& bucket = search_.Bucket(nx, ny, parent.layer);
      if (bucket != BestMoveSearch::kNone) {
        const BestMoveSearch::Node& there = search_.At(bucket);
        if (there.x == nx && there.y == ny && there.layer == parent.layer && there.g <= g) {
          passed[bits] = true;
          continue;
        }
      }
      const std::span<const uint8_t> mask = types->GetDirectionalValue(cls, static_cast<uint32_t>(code), side);
      if (!u.CanPlace(nx, ny, side, parent.layer, static_cast<uint32_t>(code), mask, exclusions, parent.g > horizon)) {
        continue;
      }
      if (map != nullptr) {
        const bool ok = layered ? map->CanStepLayered(parent.x, parent.y, parent.layer, bits, side, mask, maxSlope)
                                : map->CanStep(parent.x, parent.y, parent.layer, bits, side, mask, false, maxSlope);
        if (!ok) continue;
      }
      passed[bits] = true;
      if (!addChild(current, nx, ny, parent.layer, g, bits, code, bucket)) break;
    }
    // Layer changes of classes that may change layers: down (code 9) unless the node came
    // up, then up (code 8) unless it came down; cost from the cells' height difference.
    // Only a cell of the map has heights: a unit placed off the map changes no layer.
    if (layered && map != nullptr && map->InMap(parent.x, parent.y)) {
      for (const int code : {9, 8}) {
        if (search_.Count() >= search_.PoolSize()) break;
        if ((code == 9 && parent.arrivedBy == 8) || (code == 8 && parent.arrivedBy == 9)) continue;
        const uint8_t bits = code == 9 ? 32 : 16;
        const int32_t layer = code == 9 ? map->HeightLayer(parent.x, parent.y, parent.layer)
                                        : AscentLayer(*map, parent.x, parent.y, parent.layer);
        if (layer == parent.layer || layer < 0 || layer >= static_cast<int32_t>(map->LayerCount())) continue;
        const int32_t back = code == 9 ? AscentLayer(*map, parent.x, parent.y, layer)
                                       : map->HeightLayer(parent.x, parent.y, layer);
        const double rise = std::fabs(static_cast<double>(map->CellHeight(parent.x, parent.y, layer)) -
                                      static_cast<double>(map->CellHeight(parent.x, parent.y, back)));
        const int64_t g = Saturated(parent.g + static_cast<int64_t>(std::min(rise * static_cast<double>(duration), 1e15)));
        uint32_t& bucket = search_.Bucket(parent.x, parent.y, layer);
        if (bucket != BestMoveSearch::kNone) {
          const BestMoveSearch::Node& there = search_.At(bucket);
          if (there.x == parent.x && there.y == parent.y && there.layer == layer && there.g <= g) continue;
        }
        const uint32_t rotation = static_cast<uint32_t>(std::max(CodeOfDirection(parent.direction), 0));
        const std::span<const uint8_t> mask = types->GetDirectionalValue(cls, rotation, side);
        if (!u.CanPlace(parent.x, parent.y, side, layer, 9, mask, exclusions, parent.g > horizon)) continue;
        if (!map->CanStepLayered(parent.x, parent.y, parent.layer, bits, side, mask, maxSlope)) continue;
        if (!addChild(current, parent.x, parent.y, layer, g, bits, code, bucket)) break;
      }
    }
    search_.PopRoot();
    for (size_t i = 0; i < createdCount; ++i) search_.Insert(created[i]);
  }
  c.inBestMove = false;

  uint32_t failed = 0;
  if (endNode == BestMoveSearch::kNone) {
    failed = 0x80000000u;
    // The node with the least g / 64 + 16 h, first found in bucket order.
    int64_t best = INT64_MAX;
    for (uint32_t b = 0; b < BestMoveSearch::kBuckets; ++b) {
      const uint32_t i = search_.BucketEntry(b);
      if (i == BestMoveSearch::kNone) continue;
      const BestMoveSearch::Node& n = search_.At(i);
      const int64_t key = n.g / 64 + 16 * n.h;
      if (key < best) {
        best = key;
        endNode = i;
      }
    }
    if (endNode == BestMoveSearch::kNone) endNode = start;
  }
  const BestMoveSearch::Node& end = search_.At(endNode);
  r.SetInt(10, static_cast<int32_t>((static_cast<uint32_t>(end.x) & 0xFFF) | ((static_cast<uint32_t>(end.y) & 0xFFF) << 12) |
                                    ((static_cast<uint32_t>(end.layer) & 31) << 24)));
  if (endNode == start) {
    result = static_cast<int32_t>(failed);
    return 15;
  }
  // Walk back to the start: the first step, then how many further steps go the same way.
  uint32_t first = endNode;
  uint32_t steps = 0;
  while (search_.At(first).parent != start && search_.At(first).parent != BestMoveSearch::kNone && steps < poolLimit) {
    first = search_.At(first).parent;
    ++steps;
  }
  const uint8_t direction = search_.At(first).direction;
  // How many further steps go the same way: the run of that direction which starts right
  // after the first step, measured walking back from the end.
  uint32_t run = 0;
  for (uint32_t walker = endNode; walker != first && walker != BestMoveSearch::kNone;
       walker = search_.At(walker).parent) {
    run = search_.At(walker).direction == direction ? run + 1 : 0;
  }
  const uint32_t same = std::min<uint32_t>(run, 255);
  result = static_cast<int32_t>(direction | (same << 16) | failed);
  return 15;
}

}  // namespace sim
