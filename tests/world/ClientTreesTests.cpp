// The client's point and area queries against a brute-force scan over thousands of random
// units and terrain objects: ignore lists, time ticks, mask bits, rotations, levels and the
// ignored unit's bit rule; empty trees; slot 1 never found.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "world/ClientTrees.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"
#include "writers/MapFileWriter.h"

namespace {

using world::AreaQuery;
using world::PointQuery;
using world::UnitRecord;
using world::UnitTable;

// Each map side in cells, and also the range units and objects are placed in. The random queries
// draw coordinates from -2 to kSide + 1, so some fall two cells off each edge.
constexpr int kSide = 64;
// RandomPoint draws levels up to kLevels inclusive, so some point queries ask for a level no unit
// can be on.
constexpr int kLevels = 4;

// Types 1..4 of sides 1..4, each with eight masks of random bytes (about a third 0).
struct RandomTypes : world::UnitTypeSource {
  // Eight masks per type, one per rotation, each side * side bytes in row-major order.
  // TheIgnoredUnitTakesEitherLowBit rewrites masks[1][0] in place, so whatever Footprint returns
  // comes from this map at the time it is called.
  std::map<uint32_t, std::array<std::vector<uint8_t>, 8>> masks;
  explicit RandomTypes(std::mt19937& random) {
    for (uint32_t type = 1; type <= 4; ++type)
      for (auto& mask : masks[type]) {
        // The side equals the type number: type 3 has a 3 x 3 mask of 9 bytes.
        mask.resize(type * type);
        // The other two thirds draw 0..255, so they can give 0 as well.
        for (uint8_t& b : mask) b = random() % 3 == 0 ? 0 : static_cast<uint8_t>(random() % 256);
      }
  }
  // Only types 1..4 are known; PlaceRandomUnits also draws type 5 to test records of an unknown
  // type.
  bool Known(uint32_t type) const override { return masks.count(type) != 0; }
  uint16_t SightRadius(uint32_t) const override { return 0; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
  // Gives an empty span for an unknown type and leaves side untouched; any rotation is folded into
  // the eight masks by % 8.
  std::span<const uint8_t> Footprint(uint32_t type, uint32_t rotation, uint32_t& side) const override {
    if (!Known(type)) return {};
    side = type;
    return masks.at(type)[rotation % 8];
  }
};

struct ClientTrees : ::testing::Test {
  // The fixed seed makes every random table and query the same on each run, so a failing case can
  // be repeated.
  std::mt19937 random{20261212};
  // Declared after random on purpose: members are built in declaration order, and the constructor
  // draws from random.
  RandomTypes types{random};
  std::unique_ptr<UnitTable> table;
  static constexpr uint32_t kPlayers = 2;  // units from slot 6

  void SetUp() override {
    table = std::make_unique<UnitTable>(kSide, kSide, kLevels, kPlayers, &types, nullptr, ScenarioSetupBlock{});
  }

  // Fills consecutive slots from FirstUnitSlot on. About one record in ten is absent, about one in
  // five has the unknown type 5, and half carry event 3, so the time-tick rule is exercised.
  void PlaceRandomUnits(int count) {
    for (int i = 0; i < count; ++i) {
      UnitRecord r;
      r.present = random() % 10 != 0;
      r.x = static_cast<uint16_t>(random() % kSide);
      r.y = static_cast<uint16_t>(random() % kSide);
      r.level = static_cast<uint8_t>(random() % kLevels);
      r.rotation = static_cast<uint8_t>(random() % 8);
      r.type = static_cast<uint16_t>(1 + random() % 5);  // 5: unknown
      r.event = random() % 2 ? 3 : 0;
      r.motion.updateTime = static_cast<double>(random() % 400);
      r.motion.duration = static_cast<uint16_t>(random() % 40);
      r.motion.remaining = static_cast<uint16_t>(random() % 40);
      table->PlaceRecord(static_cast<uint16_t>(table->FirstUnitSlot() + i), r);
    }
    // The queries go through the tree, so it has to be rebuilt once all records are placed.
    table->RebuildTree();
  }

  // The unit's own footprint byte at a cell on its level, computed from the record.
  uint8_t UnitByte(uint16_t id, int32_t x, int32_t y) const {
    // The unit's mask covers a side x side square whose top-left cell is (r.x, r.y). For example,
    // type 2 at (10, 10) read at (11, 10) gives dx 1, dy 0, which is byte index 1.
    const UnitRecord& r = table->Record(id);
    if (!types.Known(r.type)) return 0;
    const int32_t side = r.type;
    const int32_t dx = x - r.x, dy = y - r.y;
    if (dx < 0 || dy < 0 || dx >= side || dy >= side) return 0;
    return types.masks.at(r.type)[r.rotation % 8][static_cast<size_t>(dy * side + dx)];
  }
  // Slots below FirstUnitSlot, absent records, levels outside the map and unknown types never
  // count. This is also the rule ARecordInSlotOneIsNeverFound depends on.
  bool Counts(uint16_t id) const {
    const UnitRecord& r = table->Record(id);
    return id >= table->FirstUnitSlot() && r.present && r.level < kLevels && types.Known(r.type);
  }

  // Scans ids upward and returns the first match, so the tree query must also give the lowest
  // matching id, or 0 when nothing matches.
  uint16_t BruteFindUnit(const PointQuery& p) const {
    for (int32_t id = 1; id < table->EndIndex(); ++id) {
      const auto u = static_cast<uint16_t>(id);
      if (!Counts(u) || table->Record(u).level != p.level) continue;
      const uint8_t b = UnitByte(u, p.x, p.y);
      // The ignored unit matches on either of the two low bits of its byte, not on the query's
      // mask.
      if (u == p.ignoredUnit ? (b & 3) != 0 : (b & p.mask) != 0) return u;
    }
    return 0;
  }

  // A rectangle is free when no counted, non-ignored unit on the level has a byte sharing a bit
  // with the mask in the half-open cells [x0, x1) x [y0, y1). When x1 == x0 or y1 == y0 there are
  // no cells, so the area is free.
  bool BruteAreaFree(const AreaQuery& q) const {
    for (int32_t id = 1; id < table->EndIndex(); ++id) {
      const auto u = static_cast<uint16_t>(id);
      if (!Counts(u) || table->Record(u).level != q.level) continue;
      if (std::find(q.ignore.begin(), q.ignore.end(), u) != q.ignore.end()) continue;
      const UnitRecord& r = table->Record(u);
      if (q.timeTick != world::kNoTimeTick && r.event != 0) {
        // Progress from the action's start, by hand.
        const double start = r.motion.updateTime - (static_cast<double>(r.motion.duration) - r.motion.remaining);
        // A unit whose action is still under way at the tick is skipped: with start 94 and
        // duration 10, tick 103 gives 0.9 and is skipped, while tick 104 gives 1.0 and counts.
        // max(1, ...) keeps a duration of 0 from dividing by zero.
        if ((q.timeTick - start) / std::max(1.0, static_cast<double>(r.motion.duration)) < 1.0) continue;
      }
      for (int32_t y = q.y0; y < q.y1; ++y)
        for (int32_t x = q.x0; x < q.x1; ++x)
          if (UnitByte(u, x, y) & q.mask) return false;
    }
    return true;
  }

  PointQuery RandomPoint() {
    PointQuery p;
    // The off-by-two range produces queries outside the map, which must find nothing there.
    p.x = static_cast<int32_t>(random() % (kSide + 4)) - 2;
    p.y = static_cast<int32_t>(random() % (kSide + 4)) - 2;
    p.level = static_cast<int32_t>(random() % (kLevels + 1));
    p.mask = static_cast<uint8_t>(random() % 256);
    // Half the queries name an ignored unit among the first 3000 unit slots, which
    // PlaceRandomUnits(3000) fills.
    p.ignoredUnit = random() % 2 ? static_cast<uint16_t>(table->FirstUnitSlot() + random() % 3000) : 0;
    return p;
  }
};

TEST_F(ClientTrees, EmptyTreesAnswerNothingAndFree) {
  table->RebuildTree();
  EXPECT_EQ(world::FindNodeAtAlt(*table, 3, 3, 0), 0);
  EXPECT_EQ(world::FindUnitAtPoint(*table, PointQuery{3, 3, 0, 0xFF, 0}), 0);
  EXPECT_EQ(world::FindNodeAt(table->Tree(), 3, 3, 0), 0);
  EXPECT_TRUE(world::IsAreaFreeOfUnits(*table, AreaQuery{{}, 0, 0, 0, kSide, kSide}));
}

// Slot 1 comes before FirstUnitSlot, so it must stay invisible to every query, even when it is
// named as the ignored unit.
TEST_F(ClientTrees, ARecordInSlotOneIsNeverFound) {
  UnitRecord r;
  r.present = true;
  r.x = r.y = 5;
  r.type = 1;
  table->PlaceRecord(1, r);
  table->RebuildTree();
  // The mask comes from the seeded generator, so this guards against the cell's byte being zero,
  // which would make the test pass trivially.
  ASSERT_NE(UnitByte(1, 5, 5), 0) << "the fixture's mask must cover the cell";
  EXPECT_EQ(world::FindNodeAtAlt(*table, 5, 5, 0), 0);
  EXPECT_EQ(world::FindUnitAtPoint(*table, PointQuery{5, 5, 0, 0xFF, 1}), 0);
  EXPECT_TRUE(world::IsAreaFreeOfUnits(*table, AreaQuery{{}, 0, 0, 0, kSide, kSide}));
}

TEST_F(ClientTrees, PointQueriesEqualABruteForceScan) {
  PlaceRandomUnits(3000);
  int found = 0;
  for (int i = 0; i < 20000; ++i) {
    const PointQuery p = RandomPoint();
    const uint16_t expected = BruteFindUnit(p);
    ASSERT_EQ(world::FindUnitAtPoint(*table, p), expected)
        << p.x << "," << p.y << " level " << p.level << " mask " << int{p.mask} << " ignored " << p.ignoredUnit;
    found += expected != 0;
    if (i % 4 == 0) {
      // Checked on every fourth query against the brute scan with mask 3 and no ignored unit.
      ASSERT_EQ(world::FindNodeAtAlt(*table, p.x, p.y, p.level), BruteFindUnit(PointQuery{p.x, p.y, p.level, 3, 0}));
    }
  }
  EXPECT_GT(found, 1000);  // the table is dense enough for the comparison to mean something
}

// One 1 x 1 unit whose only byte is set by hand, to check both sides of the ignored-unit rule.
TEST_F(ClientTrees, TheIgnoredUnitTakesEitherLowBit) {
  UnitRecord r;
  r.present = true;
  r.x = r.y = 7;
  r.type = 1;
  types.masks[1][0] = {0x02};
  const uint16_t id = static_cast<uint16_t>(table->FirstUnitSlot());
  table->PlaceRecord(id, r);
  table->RebuildTree();
  EXPECT_EQ(world::FindUnitAtPoint(*table, PointQuery{7, 7, 0, 0x04, 0}), 0);  // no shared bit
  EXPECT_EQ(world::FindUnitAtPoint(*table, PointQuery{7, 7, 0, 0x04, id}), id);  // bit 1 for the ignored unit
  // The tree is not rebuilt here, so this step relies on the byte being read from the type source
  // at query time. With 0x04 the low bits are clear: the unit is missed as the ignored unit but
  // hit by the plain mask.
  types.masks[1][0] = {0x04};
  EXPECT_EQ(world::FindUnitAtPoint(*table, PointQuery{7, 7, 0, 0x04, id}), 0);
  EXPECT_EQ(world::FindUnitAtPoint(*table, PointQuery{7, 7, 0, 0x04, 0}), id);
}

TEST_F(ClientTrees, AreaQueriesEqualABruteForceScan) {
  PlaceRandomUnits(3000);
  int busy = 0;
  for (int i = 0; i < 4000; ++i) {
    std::vector<uint16_t> ignore;
    for (int k = random() % 6; k > 0; --k) ignore.push_back(static_cast<uint16_t>(table->FirstUnitSlot() + random() % 3000));
    AreaQuery q;
    q.ignore = ignore;
    q.x0 = static_cast<int32_t>(random() % (kSide + 4)) - 2;
    q.y0 = static_cast<int32_t>(random() % (kSide + 4)) - 2;
    // Widths and heights run from 0 to 4, so empty rectangles are part of the comparison.
    q.x1 = q.x0 + static_cast<int32_t>(random() % 5);
    q.y1 = q.y0 + static_cast<int32_t>(random() % 5);
    q.level = static_cast<int32_t>(random() % kLevels);
    q.mask = static_cast<uint8_t>(random() % 256);
    // Ticks up to 499 against update times up to 399 produce both finished and unfinished actions.
    q.timeTick = random() % 2 ? world::kNoTimeTick : static_cast<uint32_t>(random() % 500);
    const bool expected = BruteAreaFree(q);
    ASSERT_EQ(world::IsAreaFreeOfUnits(*table, q), expected)
        << q.x0 << "," << q.y0 << "-" << q.x1 << "," << q.y1 << " level " << q.level << " tick " << q.timeTick;
    busy += !expected;
  }
  EXPECT_GT(busy, 500);
}

// An action is complete once (tick - start) / max(1, duration) reaches 1, with start = updateTime
// - (duration - remaining).
TEST(TransitionComplete, ProgressFromTheActionsStartOverItsDuration) {
  struct Case {
    double updateTime;
    uint16_t duration, remaining;
    uint32_t tick;
    bool complete;
  } cases[] = {
      {100.0, 10, 10, 109, false},  // started at 100, ends at 110
      {100.0, 10, 10, 110, true},
      {100.0, 10, 4, 103, false},   // started at 94, ends at 104
      {100.0, 10, 4, 104, true},
      {100.0, 0, 0, 100, false},    // duration 0 divides by 1: done one tick on
      {100.0, 0, 0, 101, true},
      {5.0, 20, 0, 0, false},       // the action began at -15: tick 0 is its 15th tick
      {5.0, 20, 0, 5, true},
  };
  for (const Case& c : cases) {
    UnitRecord r;
    r.motion.updateTime = c.updateTime;
    r.motion.duration = c.duration;
    r.motion.remaining = c.remaining;
    EXPECT_EQ(world::IsTransitionComplete(r, c.tick), c.complete)
        << c.updateTime << " " << c.duration << " " << c.remaining << " @" << c.tick;
  }
}

// Terrain objects: a 64 x 64 map of four levels with three object types of random masks.
struct TerrainTrees : ::testing::Test {
  std::mt19937 random{77};
  std::unique_ptr<GameMap> map;

  void SetUp() override {
    content::MapFileContent m;
    m.width = m.height = kSide;
    m.storedWidth = m.storedHeight = kSide + 4;
    m.columnOffset = m.rowOffset = 2;
    m.layerCount = kLevels;
    m.layerHeight = 2.0f;
    // A height scale of 0 keeps the ground flat, so only objects matter.
    m.heightScale = 0.0f;
    m.tiles.assign(static_cast<size_t>(m.storedWidth) * m.storedHeight, 1);
    m.heights.assign(m.tiles.size(), 0);
    std::string error;
    map = GameMap::LoadBytes(content::WriteMapFile(m), error);
    ASSERT_TRUE(map) << error;
    // Four types, but only types 0..2 get a footprint below; type 3 stays as constructed.
    map->objectTypes.resize(4);
    for (uint8_t t = 0; t < 3; ++t) {  // type 3 has no model: never in the tree
      const uint8_t n = static_cast<uint8_t>(t + 1);
      std::vector<uint8_t> mask(size_t{n} * n);
      // Unlike the unit masks, the nonzero draw here is 1..255, so about two thirds of the cells
      // are set.
      for (uint8_t& b : mask) b = random() % 3 == 0 ? 0 : static_cast<uint8_t>(1 + random() % 255);
      map->objectTypes[t].footprint.SetBaseMask(n, mask);
      map->objectTypes[t].footprint.used = true;
      map->objectTypes[t].footprint.height = 1.5f;
    }
  }

  void PlaceRandomObjects(int count) {
    // Index 0 holds a default placeholder, so real objects are numbered from 1 and a result of 0
    // can mean no object.
    std::vector<GameMapObject> objects(1);
    for (int i = 0; i < count; ++i) {
      GameMapObject o;
      o.x = static_cast<int16_t>(random() % kSide);
      o.y = static_cast<int16_t>(random() % kSide);
      o.level = static_cast<int16_t>(random() % kLevels);
      o.rotation = static_cast<uint8_t>(random() % 8);
      // Draws 0..3, so about a quarter of the objects are type 3, which queries must never return.
      o.type = static_cast<uint8_t>(random() % 4);
      objects.push_back(o);
    }
    map->SetObjects(std::move(objects));
  }

  bool InTree(size_t i) const {
    const GameMapObject& o = map->objects[i];
    return o.type < 3;
  }
  uint8_t ObjectByte(size_t i, int32_t x, int32_t y) const {
    const GameMapObject& o = map->objects[i];
    const FootprintModel& f = map->objectTypes[o.type].footprint;
    // The cell is taken relative to the object's own (x, y), with the rotation folded into eight.
    return f.Cell(o.rotation % 8, x - o.x, y - o.y);
  }
};

TEST_F(TerrainTrees, EmptyMapAnswersNothingAndFree) {
  // Only the placeholder remains, so every query must return 0 and every area must be free.
  PlaceRandomObjects(0);
  EXPECT_EQ(world::FindItemAt(*map, 1, 1, 0), 0);
  EXPECT_EQ(world::FindNodeAt(map->ObjectTree(), 1, 1, 0), 0);
  EXPECT_TRUE(world::IsAreaFreeOfTerrainObjects(*map, AreaQuery{{}, 0, 0, 0, kSide, kSide}));
}

TEST_F(TerrainTrees, QueriesEqualABruteForceScan) {
  PlaceRandomObjects(2500);
  int hits = 0;
  for (int i = 0; i < 20000; ++i) {
    const int32_t x = static_cast<int32_t>(random() % (kSide + 4)) - 2;
    const int32_t y = static_cast<int32_t>(random() % (kSide + 4)) - 2;
    const int32_t level = static_cast<int32_t>(random() % kLevels);
    uint16_t expected = 0;
    // Stops at the lowest index whose byte shares one of the two low bits, the same order
    // FindNodeAt must follow.
    for (size_t o = 1; o < map->objects.size() && expected == 0; ++o)
      if (InTree(o) && map->objects[o].level == level && (ObjectByte(o, x, y) & 3)) expected = static_cast<uint16_t>(o);
    ASSERT_EQ(world::FindNodeAt(map->ObjectTree(), x, y, level), expected) << x << "," << y << " level " << level;
    ASSERT_EQ(world::FindItemAt(*map, x, y, level), expected ? map->objects[expected].type : 0);
    hits += expected != 0;
    // The contains-point test agrees with the byte at every object's own cell.
    const size_t o = 1 + random() % (map->objects.size() - 1);
    const uint8_t mask = static_cast<uint8_t>(random() % 256);
    EXPECT_EQ(world::TerrainObjectContainsPoint(*map, static_cast<uint16_t>(o), PointQuery{x, y, level, mask, 0}),
              map->objects[o].level == level && (ObjectByte(o, x, y) & mask) != 0);
  }
  EXPECT_GT(hits, 1000);
  // Index 0 is the placeholder and 65535 is beyond the list; both must answer false.
  EXPECT_FALSE(world::TerrainObjectContainsPoint(*map, 0, PointQuery{}));
  EXPECT_FALSE(world::TerrainObjectContainsPoint(*map, 65535, PointQuery{}));

  int busy = 0;
  for (int i = 0; i < 4000; ++i) {
    std::vector<uint16_t> ignore;
    for (int k = random() % 6; k > 0; --k) ignore.push_back(static_cast<uint16_t>(1 + random() % 2500));
    AreaQuery q;
    q.ignore = ignore;
    q.x0 = static_cast<int32_t>(random() % kSide) - 1;
    q.y0 = static_cast<int32_t>(random() % kSide) - 1;
    q.x1 = q.x0 + static_cast<int32_t>(random() % 4);
    q.y1 = q.y0 + static_cast<int32_t>(random() % 4);
    q.level = static_cast<int32_t>(random() % kLevels);
    q.mask = static_cast<uint8_t>(random() % 256);
    bool expected = true;
    for (size_t o = 1; o < map->objects.size() && expected; ++o) {
      const GameMapObject& g = map->objects[o];
      // An object spans its levels level .. top - 1.
      if (!InTree(o) || q.level < g.level || q.level >= g.top) continue;
      if (std::find(ignore.begin(), ignore.end(), o) != ignore.end()) continue;
      for (int32_t y = q.y0; y < q.y1 && expected; ++y)
        for (int32_t x = q.x0; x < q.x1 && expected; ++x)
          if (ObjectByte(o, x, y) & q.mask) expected = false;
    }
    ASSERT_EQ(world::IsAreaFreeOfTerrainObjects(*map, q), expected) << i;
    busy += !expected;
  }
  // Requires enough blocked areas for the comparison to mean something.
  EXPECT_GT(busy, 300);
}

}  // namespace
