// The world update's encoder against the item-by-item encoding it replaced (kept here as the
// reference, framing its messages as `SlotBatch` does): on random worlds (random version
// words and kinds, unit types with and without target actions, changes, sight flips, several
// views, playback) the full and the change updates are byte-equal, and what a joined client
// receives is exactly what was encoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ViewedWorld.h"
#include "bytes/ByteWriter.h"
#include "sim/UnitFields.h"

namespace {

using sim::TimelineRecord;

// --- the reference: the former encoder, word by word through ByteWriter

struct ReferenceBatch {
  uint32_t session = 0;
  uint8_t kind = 0;
  uint32_t parameter = 0;
  std::array<uint8_t, 2816> bytes{};
  size_t length = 12;
  size_t items = 0;
  size_t total = 0;
  std::vector<std::vector<uint8_t>> messages;

  void Send() {
    ByteWriter header(bytes.data(), 12);
    header.U32(session).U16(static_cast<uint16_t>(length)).U8(kind).U32(parameter).U8(static_cast<uint8_t>(items));
    messages.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  }
  void Append(std::span<const uint8_t> item) {
    if (length + item.size() > bytes.size() || items >= 255) {
      if (items > 0) Send();
      length = 12;
      items = 0;
    }
    std::copy(item.begin(), item.end(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    length += item.size();
    ++items;
    ++total;
  }
  void Finish() {
    if (items > 0) Send();
    length = 12;
    items = 0;
  }
};

uint32_t Bits(uint32_t word, unsigned first, unsigned width) {
  return (word >> first) & ((width >= 32 ? 0u : (1u << width)) - 1u);
}

std::array<uint32_t, 16> ReferenceTransform(const ViewGame& game, const sim::Updater& u, uint32_t object,
                                            const TimelineRecord& v, uint32_t T) {
  namespace unit = sim::unit;
  const sim::WorldTimeline& world = *game.world;
  TimelineRecord t = v;
  const unsigned kind = v.KindNumber();
  uint32_t ap = (static_cast<uint32_t>(kind) << 16) | (object & 0xFFFF);
  const uint32_t arrival = world.ArrivalTick(object);
  if (arrival != sim::kNoTick) {
    const uint32_t since = T - arrival;
    if (since != sim::kNoTick && static_cast<double>(since) < game.markTicks) ap |= 0x80000000u;
  }
  t.words[5] = ap;
  const uint32_t stamp = v.Tick();
  const auto busyUntil = [](const TimelineRecord& r) { return uint64_t{r.Tick()} + unit::ai_service_time.Read(r); };
  const uint64_t busyEnd = busyUntil(v);
  unit::ai_service_time.Write(t, busyEnd > T ? static_cast<int64_t>(busyEnd - T) : 0);
  const uint32_t action = unit::action.Read(v);
  const ObjectType* type = game.types != nullptr ? game.types->Find(unit::class_.Read(v)) : nullptr;
  if (type != nullptr && action < type->actions.size() && !type->actions[action].HasFlag(4)) {
    uint32_t target = sim::unit::kNoTarget;
    const uint32_t other = v.words[9] & 0xFFFF;
    const TimelineRecord* o = other < sim::Updater::kObjects ? u.CursorVersion(other) : nullptr;
    if (o != nullptr) {
      const unsigned k = o->KindNumber();
      const bool standing = (k >= 1 && k <= 60) || (unit::action.Read(*o) == 1 && busyUntil(*o) > T);
      if (standing) {
        const int half = game.types->GetHalfExtent(unit::class_.Read(*o));
        const uint32_t x = static_cast<uint32_t>(unit::x.Read(*o) + half) & 0xFFF;
        const uint32_t y = static_cast<uint32_t>(unit::y.Read(*o) + half) & 0xFFF;
        target = x | (y << 12) | (o->words[4] & 0x1F000000u);
      }
    }
    t.words[9] = (t.words[9] & 0xE0000000u) | target;
  }
  if (kind < 61) {
    if (stamp != T) t.SetKind(sim::RecordKind::Refreshed);
    if (busyEnd <= T && action != 1) {
      unit::move_marker.Write(t, 0);
      unit::action.Write(t, 58);
      unit::start_rotation.Write(t, unit::rotation.Read(v));
    }
  }
  return t.words;
}

void PutWords(ByteWriter& out, const std::array<uint32_t, 16>& w, int first, int last) {
  for (int i = first; i <= last; ++i) out.U32(w[static_cast<size_t>(i)]);
}

void ReferencePlayerItem(ReferenceBatch& batch, uint32_t p, const TimelineRecord& s) {
  std::array<uint8_t, 22> item{};
  ByteWriter out(item.data(), item.size());
  out.U8(1).U8(static_cast<uint8_t>(p)).U32(s.words[2]).U32(s.words[3]);
  out.U32((s.words[4] & 0xFFFF) | ((s.words[10] & 0x7FFF) << 16)).U32(s.words[5]).U32(s.words[9] >> 16);
  batch.Append(item);
}

void ReferenceWorldItem(ReferenceBatch& batch, const TimelineRecord& g) {
  std::array<uint8_t, 33> item{};
  ByteWriter out(item.data(), item.size());
  out.U8(2);
  PutWords(out, g.words, 2, 9);
  batch.Append(item);
}

void ReferenceUnitItem(ReferenceBatch& batch, const ViewGame& game, const sim::Updater& u, uint32_t object,
                       const TimelineRecord* v, uint32_t T, uint32_t p) {
  const sim::WorldTimeline& world = *game.world;
  const uint16_t number = world.UnitNumber(object);
  if (v == nullptr || !v->Present()) {
    std::array<uint8_t, 39> item{};
    ByteWriter out(item.data(), item.size());
    std::array<uint32_t, 16> blank{};
    blank[5] = (61u << 16) | (object & 0xFFFF);
    out.U8(4).U16(number).U32(0);
    PutWords(out, blank, 2, 9);
    return batch.Append(item);
  }
  const std::array<uint32_t, 16> w = ReferenceTransform(game, u, object, *v, T);
  if (!game.playback && !u.IsVisible(p, object)) {
    std::array<uint8_t, 21> item{};
    ByteWriter out(item.data(), item.size());
    const uint32_t e1 = Bits(w[2], 0, 26) | (Bits(w[6], 25, 2) << 26) | (w[3] & 0xF0000000u);
    const uint32_t e2 = ((object & 0xFFFF) << 12) | Bits(w[3], 0, 12) | (w[8] & 0xF0000000u);
    const uint32_t e4 = Bits(w[6], 0, 25) | (Bits(w[0], 28, 4) << 25) | (w[7] & 0xE0000000u);
    out.U8(5).U32(e1).U32(e2).U32(w[4]).U32(e4).U32(w[9]);
    return batch.Append(item);
  }
  const uint32_t age = T - world.AgeOrigin(object);
  if (sim::unit::owner.Read(*v) == p && Bits(w[10], 29, 3) != 0) {
    std::array<uint8_t, 63> item{};
    ByteWriter out(item.data(), item.size());
    out.U8(3).U16(number).U32(age);
    PutWords(out, w, 2, 15);
    return batch.Append(item);
  }
  std::array<uint8_t, 39> item{};
  ByteWriter out(item.data(), item.size());
  out.U8(4).U16(number).U32(age);
  PutWords(out, w, 2, 9);
  batch.Append(item);
}

// The former update of `view`: its framed messages (empty when it held no item).
std::vector<std::vector<uint8_t>> ReferenceUpdate(const ViewGame& game, const ClientView& view) {
  const sim::Updater& u = *view.followed;
  const sim::WorldTimeline& world = *game.world;
  const uint32_t T = u.TargetTick();
  const uint32_t p = static_cast<uint32_t>(view.player);
  const uint32_t mark = std::min(world.HighWaterMark(), sim::Updater::kObjects);
  const sim::RecordPool& pool = world.Pool();
  ReferenceBatch batch;
  batch.session = game.server->SessionId();
  batch.parameter = T;
  if (view.sendFull || u.Merged() || u.Resync() || u.Jumped()) {
    batch.kind = u.Merged() || view.jumped ? client_kind::kFullAfterJump : client_kind::kFull;
    for (uint32_t q = 0; q < game.P(); ++q)
      if (const TimelineRecord* s = pool.Find(u.PlayerState(q))) ReferencePlayerItem(batch, q, *s);
    if (const TimelineRecord* g = u.CursorVersion(world.GlobalObject())) ReferenceWorldItem(batch, *g);
    for (uint32_t object = world.FirstUnitObject(); object < mark; ++object)
      ReferenceUnitItem(batch, game, u, object, u.CursorVersion(object), T, p);
    const uint8_t end = 0;
    batch.Append(std::span<const uint8_t>(&end, 1));
  } else {
    batch.kind = u.IsNearNext() || view.jumped ? client_kind::kChangesCatchingUp : client_kind::kChanges;
    for (uint32_t q = 0; q < game.P(); ++q) {
      const int32_t object = world.PlayerStateObject(q);
      if (object < 0 || !u.IsChanged(static_cast<uint32_t>(object))) continue;
      if (const TimelineRecord* s = pool.Find(u.PlayerState(q))) ReferencePlayerItem(batch, q, *s);
    }
    if (u.IsChanged(world.GlobalObject()))
      if (const TimelineRecord* g = u.CursorVersion(world.GlobalObject())) ReferenceWorldItem(batch, *g);
    for (uint32_t object = world.FirstUnitObject(); object < mark; ++object) {
      const TimelineRecord* v = u.CursorVersion(object);
      if (v == nullptr) continue;
      bool send = u.IsChanged(object) || u.IsVisible(p, object) != u.WasVisible(p, object);
      const uint32_t arrival = world.ArrivalTick(object);
      if (!send && arrival != sim::kNoTick && static_cast<double>(T - arrival) == game.markTicks) send = true;
      if (send) ReferenceUnitItem(batch, game, u, object, v, T, p);
    }
  }
  batch.Finish();
  return batch.messages;
}

// --- random worlds

// Three unit types: one whose actions all aim (target words), one whose actions carry flag 4
// (no target), one with a 3 x 3 footprint; classes 3 and above have no type.
ObjectTypeTable RandomTypes() {
  ObjectTypeTable table;
  FootprintModel model;
  model.used = true;
  const std::vector<uint8_t> mask(9, 1);
  model.SetBaseMask(3, mask);
  table.footprintModels.push_back(model);
  table.footprintModels.push_back(FootprintModel{});
  for (int t = 0; t < 3; ++t) {
    ObjectType type;
    type.footprintModel = static_cast<int16_t>(t == 2 ? 0 : 1);
    for (int a = 0; a < 40; ++a) {
      CustomAction action;
      action.flags = static_cast<uint16_t>(t == 1 || a % 7 == 3 ? 0x10 : 0);
      type.actions.push_back(action);
    }
    table.types.emplace_back(type);
  }
  return table;
}

// Actions that may aim in the many-type tables below; every other action of theirs aims at
// nothing, so that units in the other actions aim at nothing whatever their class.
constexpr std::array<uint32_t, 8> kMayAim = {2, 7, 12, 31, 32, 33, 47, 63};
// Actions of no aim in any many-type table, some beyond every action list.
constexpr std::array<uint32_t, 6> kNeverAim = {0, 3, 5, 30, 34, 50};

// `count` unit types of 0 to 64 actions each; an action of kMayAim aims in about two types of
// three that have it.
template <typename Random>
ObjectTypeTable ManyTypes(uint32_t count, Random& random) {
  ObjectTypeTable table;
  table.footprintModels.push_back(FootprintModel{});
  for (uint32_t t = 0; t < count; ++t) {
    ObjectType type;
    type.footprintModel = 0;
    const uint32_t actions = random() % 65;
    for (uint32_t a = 0; a < actions; ++a) {
      CustomAction action;
      const bool mayAim = std::find(kMayAim.begin(), kMayAim.end(), a) != kMayAim.end();
      action.flags = static_cast<uint16_t>(mayAim && random() % 3 != 0 ? 0 : 0x10);
      type.actions.push_back(action);
    }
    table.types.emplace_back(type);
  }
  return table;
}

struct EncodingWorld : engine_harness::ViewedWorld {
  ObjectTypeTable types = RandomTypes();
  std::mt19937 random;

  explicit EncodingWorld(uint32_t seed) : random(seed) {}

  uint32_t Next() { return static_cast<uint32_t>(random()); }

  // Every version of every object gets random words (its tick, link and, for units, an
  // object number in word 9 that is often a real object); kinds are random storable kinds.
  void Scramble() {
    sim::WorldTimeline& w = world->world;
    const uint32_t mark = w.HighWaterMark();
    for (uint32_t object = 0; object < mark; ++object) {
      for (sim::SlotRef s = w.Head(object); s != sim::kNoSlot; s = w.Next(s)) {
        TimelineRecord& v = w.Version(s);
        const uint32_t tick = v.Tick() + (Next() % 3 == 0 ? Next() % 40 : 0);
        v.words[0] = (Next() & 0xF0000000u) | tick;
        for (size_t i = 2; i < 16; ++i) v.words[i] = Next();
        v.words[3] = (v.words[3] & ~0xFFFu) | (Next() % 5);  // class 0-4
        v.words[2] = (v.words[2] & ~0x3Fu) | (Next() % 48);  // action, some beyond the list
        if (Next() % 4 != 0) v.words[9] = (v.words[9] & ~0xFFFFu) | (Next() % (mark + 8));
      }
    }
  }

  // Random changes and a random sight, rolled once so that some units flip.
  void Shake(uint32_t players) {
    sim::VisibilityState& visibility = present->Visibility();
    for (int roll = 0; roll < 2; ++roll) {
      visibility.Roll(world->world.HighWaterMark());
      for (uint32_t object : world->units) visibility.See(Next() & ((1u << players) - 1), object);
    }
    for (uint32_t object = 0; object < world->world.HighWaterMark(); ++object)
      if (Next() % 5 == 0) present->MarkChanged(object);
  }
};

// Objects that arrived by a time jump at ticks 0-7 (their arrival marks them new for a
// while), each a copy of a unit's first version; built before the updaters bring them in.
void AddArrivals(simtest::TestWorld& built, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t source = built.units[k];
    const int32_t n = built.world.CreateObject(source, 0, k % 8, true, k);
    ASSERT_GE(n, 0);
    const sim::SlotRef slot = built.pool.AllocCopy(built.world.Head(source));
    built.world.Version(slot).SetNext(sim::kNoSlot);
    built.world.SetHead(static_cast<uint32_t>(n), slot);
  }
}

std::vector<std::vector<uint8_t>> Encoded(const WorldUpdateEncoder& encoder) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < encoder.MessageCount(); ++i) {
    const auto m = encoder.Message(i);
    out.emplace_back(m.begin(), m.end());
  }
  return out;
}

// Every way the unit writer can work this processor runs: one item at a time, four and
// eight ordinary units at a time.
std::vector<unsigned> LaneChoices() {
  std::vector<unsigned> lanes;
  for (unsigned l : {1u, 4u, 8u})
    if (l <= WorldUpdateEncoder::WidestUnitLanes()) lanes.push_back(l);
  return lanes;
}

// One encoder per way of writing, each kept across every update as a view keeps its own: what
// it remembers of the unit types must follow their changes.
std::vector<WorldUpdateEncoder> KeptEncoders() {
  const std::vector<unsigned> lanes = LaneChoices();
  std::vector<WorldUpdateEncoder> kept(lanes.size());
  for (size_t i = 0; i < lanes.size(); ++i) kept[i].SetUnitLanes(lanes[i]);
  return kept;
}

// The view's update encoded every way, each by a new encoder and by the one kept for that
// way, every time equal to the reference. Whether the first new encoder had anything to send,
// and its items.
struct EveryWay {
  bool any = false;
  size_t items = 0;
};
EveryWay EncodeEveryWay(const ViewGame& game, ClientView& view, std::vector<WorldUpdateEncoder>& kept,
                        const std::vector<std::vector<uint8_t>>& reference, const std::string& where) {
  EveryWay first;
  for (size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(kept[i].UnitLanes());
    WorldUpdateEncoder encoder;
    encoder.SetUnitLanes(kept[i].UnitLanes());
    const bool any = view.EncodeWorldUpdate(game, encoder);
    EXPECT_EQ(Encoded(encoder), reference) << where;
    EXPECT_EQ(view.EncodeWorldUpdate(game, kept[i]), any);
    EXPECT_EQ(Encoded(kept[i]), reference) << "kept encoder, " << where;
    if (i == 0) first = {any, encoder.ItemCount()};
  }
  return first;
}

// A new encoder takes the widest way this processor runs, so the comparisons below run every
// way where the processor has it.
TEST(WorldUpdateEncoding, TakesTheWidestLanesTheProcessorRuns) {
  EXPECT_EQ(WorldUpdateEncoder().UnitLanes(), WorldUpdateEncoder::WidestUnitLanes());
#if defined(__x86_64__) && defined(__SSE2__)
  EXPECT_EQ(WorldUpdateEncoder::WidestUnitLanes(), __builtin_cpu_supports("avx2") ? 8u : 4u);
#endif
}

TEST(WorldUpdateEncoding, EqualsTheItemByItemEncodingOnRandomWorlds) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    const uint32_t players = 2 + seed % 3;
    const uint32_t units = 500 + 150 * seed;
    EncodingWorld w(seed);
    simtest::ScenarioBuilder builder;
    builder.Players(players).Window(10).Period(1000).Horizon(500).Map(1, 128, 128).UnitType({});
    builder.PoolCapacity(units * 4 + 4096);
    for (uint32_t i = 0; i < units; ++i)
      builder.Unit({.owner = w.Next() % (players + 1), .x = i % 100, .y = i / 100, .tick = w.Next() % 4});
    auto built = builder.Build();
    AddArrivals(*built, 40);
    ASSERT_EQ(w.Open(std::move(built), players, 8 << 20, 0x3000, "encoder"), "");
    w.game.types = &w.types;
    w.Scramble();

    std::vector<WorldUpdateEncoder> kept = KeptEncoders();
    size_t fullItems = 0;
    size_t changeItems = 0;
    for (int round = 0; round < 8; ++round) {
      w.Shake(players);
      // Marking times around the units' age, so some are marked new and some just stop being;
      // between whole ticks, none, beyond any tick, and not a number.
      const double around = static_cast<double>(w.Next() % (2 * w.present->TargetTick() + 3));
      const std::array<double, 8> marks = {around, around + 0.5, 0.0, 1e12, std::nan(""), -2.5, around, around + 0.25};
      w.game.markTicks = marks[static_cast<size_t>(round)];
      w.game.playback = round == 7;
      // Some actions stop aiming and others start.
      for (auto& type : w.types.types)
        for (CustomAction& action : type->actions)
          if (w.Next() % 6 == 0) action.flags ^= 0x10;
      for (ClientView& view : w.views) {
        for (bool full : {true, false}) {
          view.sendFull = full;
          view.jumped = (w.Next() & 1) != 0;
          const auto reference = ReferenceUpdate(w.game, view);
          const EveryWay encoded = EncodeEveryWay(
              w.game, view, kept, reference,
              "player " + std::to_string(view.player) + (full ? " full" : " changes") + ", round " + std::to_string(round));
          ASSERT_FALSE(::testing::Test::HasFailure());
          EXPECT_EQ(encoded.any, !reference.empty());
          (full ? fullItems : changeItems) += encoded.items;
        }
      }
    }
    // Every item form and both update forms were met.
    EXPECT_GT(fullItems, 8u * players * units);
    EXPECT_GT(changeItems, 0u);
  }
}

// Worlds of mostly ordinary units (present, seen by every player, not drawn with all words,
// not aiming), the rest anything, so that the encoder's runs of four and of eight ordinary
// units meet every mix: none, one or several other units in a group, groups cut by a message's
// end, unit counts that leave 0 to 7 units after the last group, and a world that fills the
// object numbers up to their limit. Each way of writing (one item, four and eight units at a
// time) is compared with the reference. Busy times, stances, arrival marks and marking times (between
// whole ticks, none, beyond any tick, not a number) vary as in a game and beyond.
// Worlds of many unit types mix their classes (some without a type, some far beyond the last)
// in every group, their units mostly in actions no type aims with and the rest in actions that
// aim in some types only (below and above 32); types gain and lose aiming actions between
// updates; and the types outnumber the groups of eight in some.
TEST(WorldUpdateEncoding, OrdinaryUnitsFourAtATimeEqualTheItemByItemEncoding) {
  struct Case {
    uint32_t units;
    uint32_t rarePerMille;  // units that are not ordinary
    uint32_t manyTypes = 0;  // 0: the three types of the random worlds
  };
  // With 2 players and 40 arrivals after the units, the last object number is the limit's.
  const uint32_t kFull = sim::WorldTimeline::kMaxHighWaterMark - 6 - 40;
  const std::array<Case, 21> cases = {{{0, 0},
                                       {1, 0},
                                       {3, 0},
                                       {4, 0},
                                       {5, 500},
                                       {7, 0},
                                       {8, 0},
                                       {9, 200},
                                       {15, 0},
                                       {16, 100},
                                       {17, 0},
                                       {23, 50},
                                       {301, 0},
                                       {1202, 20},
                                       {1203, 300},
                                       {2000, 5},
                                       {kFull, 10},
                                       {40, 0, 60},
                                       {2003, 10, 40},
                                       {4000, 50, 300},
                                       {9001, 5, 1100}}};
  uint32_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    ++seed;
    const uint32_t players = c.units == kFull ? 2 : 2 + seed % 3;
    EncodingWorld w(seed);
    const auto rare = [&] { return w.Next() % 1000 < c.rarePerMille; };
    simtest::ScenarioBuilder builder;
    builder.Players(players).Window(10).Period(1000).Horizon(500).Map(1, 256, 256).UnitType({});
    builder.PoolCapacity(c.units * 2 + 4096);
    for (uint32_t i = 0; i < c.units; ++i)
      builder.Unit({.owner = w.Next() % (players + 1), .x = i % 256, .y = i / 256, .tick = w.Next() % 4});
    auto built = builder.Build();
    AddArrivals(*built, std::min(c.units, 40u));
    ASSERT_EQ(w.Open(std::move(built), players, 8 << 20, 0x3200, "ordinary"), "");
    if (c.units == kFull) {
      ASSERT_EQ(w.world->world.HighWaterMark(), sim::WorldTimeline::kMaxHighWaterMark);
    }
    if (c.manyTypes != 0) w.types = ManyTypes(c.manyTypes, w.random);
    w.game.types = &w.types;
    const uint32_t T = w.present->TargetTick();
    sim::WorldTimeline& world = w.world->world;
    for (uint32_t object = world.FirstUnitObject(); object < world.HighWaterMark(); ++object) {
      for (sim::SlotRef s = world.Head(object); s != sim::kNoSlot; s = world.Next(s)) {
        TimelineRecord& v = world.Version(s);
        for (size_t i = 2; i < 16; ++i) v.words[i] = w.Next();
        const uint32_t code = rare() ? w.Next() % 16 : 1 + w.Next() % 5;
        const uint32_t tick = rare() ? w.Next() % (T + 3) : T - w.Next() % 3;
        v.words[0] = (code << 28) | tick;
        // Busy times that end before, at and after T, some beyond the field; action 1 at times.
        v.words[2] = (v.words[2] & ~0xFFC0u) | ((w.Next() % 4 == 0 ? w.Next() % 1024 : w.Next() % 6) << 6);
        if (w.Next() % 5 == 0) v.words[2] = (v.words[2] & ~0x3Fu) | 1;
        // Classes 1 (no action aims) and 3-4 (no type) are ordinary; 0 and 2 have aiming actions.
        uint32_t cls = rare() ? w.Next() % 5 : std::array<uint32_t, 3>{1, 3, 4}[w.Next() % 3];
        if (c.manyTypes != 0) {
          // Any class, a few without a type; mostly an action no type aims with.
          cls = w.Next() % 64 == 0 ? 4095 - w.Next() % 8 : w.Next() % (c.manyTypes + 3);
          const uint32_t action = w.Next() % 5 == 0 ? kMayAim[w.Next() % kMayAim.size()]
                                                    : kNeverAim[w.Next() % kNeverAim.size()];
          if ((v.words[2] & 0x3Fu) != 1 || w.Next() % 2 == 0) v.words[2] = (v.words[2] & ~0x3Fu) | action;
        }
        v.words[3] = (v.words[3] & ~0xFFFu) | cls;
        if (!rare()) v.words[10] &= 0x1FFFFFFFu;  // no build queue: drawn with all words only when rare
        if (w.Next() % 4 != 0) v.words[9] = (v.words[9] & ~0xFFFFu) | (w.Next() % (world.HighWaterMark() + 8));
      }
    }
    sim::VisibilityState& visibility = w.present->Visibility();
    visibility.Roll(world.HighWaterMark());
    for (uint32_t object : w.world->units) visibility.See(rare() ? w.Next() & ((1u << players) - 1) : 0x7FFF, object);

    std::vector<WorldUpdateEncoder> kept = KeptEncoders();
    // The world at the limit is large: one view, one narrow and one wide marking time.
    const bool large = c.units == kFull;
    for (int round = 0; round < 6; ++round) {
      if (large && round != 0 && round != 3) continue;
      const double around = static_cast<double>(w.Next() % (2 * T + 3));
      const std::array<double, 6> marks = {around, around + 0.5, 0.0, 1e12, std::nan(""), 3.0};
      w.game.markTicks = marks[static_cast<size_t>(round)];
      w.game.playback = round == 5;
      if (round == 4) w.game.types = nullptr;
      // Some actions that may aim stop aiming and others start.
      for (auto& type : w.types.types)
        for (uint32_t a : kMayAim)
          if (c.manyTypes != 0 && a < type->actions.size() && w.Next() % 8 == 0) type->actions[a].flags ^= 0x10;
      for (ClientView& view : w.views) {
        if (large && view.player != 0) continue;
        view.sendFull = true;
        view.jumped = false;
        const auto reference = ReferenceUpdate(w.game, view);
        const EveryWay encoded = EncodeEveryWay(
            w.game, view, kept, reference, "player " + std::to_string(view.player) + ", round " + std::to_string(round));
        ASSERT_FALSE(::testing::Test::HasFailure());
        EXPECT_TRUE(encoded.any);
      }
      w.game.types = &w.types;
    }
  }
}

// Items written in runs that `Room` promises fit, straight at `Cursor`, frame exactly as the
// same items appended one by one: for items of every size up to the largest a run allows, with
// room made before some items for at most their size.
TEST(WorldUpdateEncoding, RunsWrittenInPlaceFrameAsItemByItem) {
  constexpr size_t kLargest = 63;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> items(1500 + 400 * seed);
    for (std::vector<uint8_t>& item : items) {
      // Mostly the unit items' sizes, some of any size, and a stretch of one-byte items that
      // meets the 255-item limit before the byte limit.
      const uint32_t pick = static_cast<uint32_t>(random() % 8);
      const size_t size = pick < 5 ? std::array<size_t, 5>{21, 39, 39, 63, 22}[pick] : 1 + random() % kLargest;
      item.resize(&item - items.data() < 600 && seed % 2 == 0 ? 1 : size);
      for (uint8_t& b : item) b = static_cast<uint8_t>(random());
    }
    ReferenceBatch reference;
    reference.session = seed;
    reference.kind = 67;
    reference.parameter = 1000 + seed;
    WorldUpdateEncoder encoder;
    encoder.Start(seed, 67, 1000 + seed);
    size_t next = 0;
    while (next < items.size()) {
      // Making room for no more than the next item's bytes closes a message only where that
      // item would.
      if (random() % 2 == 0) encoder.MakeRoom(1 + random() % items[next].size());
      const size_t room = std::min(encoder.Room(kLargest), items.size() - next);
      if (room == 0) {
        std::copy(items[next].begin(), items[next].end(), encoder.Item(items[next].size()));
        reference.Append(items[next++]);
        continue;
      }
      uint8_t* at = encoder.Cursor();
      for (size_t k = 0; k < room; ++k, ++next) {
        at = std::copy(items[next].begin(), items[next].end(), at);
        reference.Append(items[next]);
      }
      encoder.Commit(at, room);
    }
    encoder.Finish();
    reference.Finish();
    EXPECT_EQ(encoder.ItemCount(), items.size());
    EXPECT_EQ(Encoded(encoder), reference.messages);
  }
}

// What the joined client receives of a sent update, message by message, is what the encoder
// built: kind, parameter and bytes after the header.
TEST(WorldUpdateEncoding, TheClientReceivesTheEncodedMessages) {
  EncodingWorld w(99);
  simtest::ScenarioBuilder builder;
  builder.Players(2).Window(10).Period(1000).Horizon(500).Map(1, 64, 64).UnitType({});
  for (uint32_t i = 0; i < 700; ++i) builder.Unit({.owner = i % 2, .x = i % 50, .y = i / 50});
  ASSERT_EQ(w.Open(builder.Build(), 2, 8 << 20, 0x3100, "receiver"), "");
  w.game.types = &w.types;
  w.Scramble();
  w.Shake(2);
  ClientView& view = w.views[0];
  for (bool full : {true, false}) {
    SCOPED_TRACE(full);
    view.sendFull = full;
    view.lastSentTick = ClientView::kNothingSent;
    const auto reference = ReferenceUpdate(w.game, view);
    ASSERT_FALSE(reference.empty());
    ASSERT_TRUE(view.SendWorldUpdate(w.game));
    for (const std::vector<uint8_t>& expected : reference) {
      const auto got = w.harness.ReadMessage(w.client, 5000);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->kind, expected[6]);
      EXPECT_EQ(got->parameter, w.present->TargetTick());
      EXPECT_EQ(got->data, std::vector<uint8_t>(expected.begin() + 11, expected.end()));
    }
    EXPECT_FALSE(w.harness.ReadMessage(w.client, 100).has_value());
  }
}

}  // namespace
