// World updates to one joined loopback client from a built world of 300 units: a full update
// spans several batched messages and only the last ends the update; an unchanged world sends
// nothing; a unit leaving sight goes once as a not-visible item; a full update refused by a
// full send buffer is sent again on the next pass. The player information carries the
// player's history graph: the changed samples, once each, in the room the message has left.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "ViewedWorld.h"
#include "bytes/ByteWriter.h"
#include "net/MessageClient.h"
#include "sim/PlayerTotals.h"

namespace {

constexpr uint32_t kUnits = 300;

size_t ItemLength(uint8_t subKind) {
  switch (subKind) {
    case 0: return 1;
    case 1: return 22;
    case 2: return 33;
    case 3: return 63;
    case 4: return 39;
    case 5: return 21;
    default: return 0;
  }
}

// The sub-kinds of a world update message's items, in order; empty when malformed.
std::vector<uint8_t> SubKinds(const engine_harness::ReceivedMessage& m) {
  std::vector<uint8_t> kinds;
  if (m.data.empty()) return kinds;
  const size_t count = m.data[0];
  size_t at = 1;
  while (at < m.data.size()) {
    const size_t length = ItemLength(m.data[at]);
    if (length == 0 || at + length > m.data.size()) return {};
    kinds.push_back(m.data[at]);
    at += length;
  }
  if (kinds.size() != count) return {};
  return kinds;
}

struct WorldUpdateFixture : ::testing::Test, engine_harness::ViewedWorld {
  void SetUp() override {
    simtest::ScenarioBuilder builder;
    builder.Players(2).Window(10).Period(1000).Horizon(500).Map(1, 64, 64).UnitType({});
    for (uint32_t i = 0; i + 1 < kUnits; ++i) builder.Unit({.owner = 0, .x = i % 20 * 2, .y = i / 20 * 2});
    builder.Unit({.owner = 0, .x = 62, .y = 62});  // far from the others
    // The smallest send buffer: 5632 bytes.
    ASSERT_EQ(Open(builder.Build(), 2, 0, 0x1000, "first"), "");
    Show(kUnits);
  }

  // What a new tick without changes brings: the changed marks cleared, the sight rolled
  // and set to the first `seen` units, and the views' last sent tick behind.
  void NextTick(uint32_t seen) {
    present->Advance(0);
    Show(seen);
    for (ClientView& view : views) view.lastSentTick = ClientView::kNothingSent;
  }

  // The present updater's sight: the first `seen` units are visible to everybody.
  void Show(uint32_t seen) {
    sim::VisibilityState& visibility = present->Visibility();
    visibility.Roll(world->world.HighWaterMark());
    for (uint32_t i = 0; i < seen; ++i) visibility.See(0x7FFF, world->units[i]);
  }

  // The next player information message (world updates in between are skipped).
  std::optional<engine_harness::ReceivedMessage> NextPlayerInformation() {
    while (auto m = harness.ReadMessage(client, 2000)) {
      if (m->kind == client_kind::kPlayerInformation) return m;
    }
    return std::nullopt;
  }

  // Every world update message the client gets within a short time.
  std::vector<engine_harness::ReceivedMessage> Drain() {
    std::vector<engine_harness::ReceivedMessage> out;
    while (auto m = harness.ReadMessage(client, 300)) {
      if (m->kind >= 65 && m->kind <= 68) out.push_back(*m);
    }
    return out;
  }
};

TEST_F(WorldUpdateFixture, FullUpdateSpansSeveralMessagesAndOnlyTheLastEndsIt) {
  ClientView& view = views[0];
  ASSERT_TRUE(view.SendWorldUpdate(game));
  const auto messages = Drain();
  ASSERT_GE(messages.size(), 5u);
  size_t units = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].kind, messages[0].kind);
    EXPECT_TRUE(messages[i].kind == 67 || messages[i].kind == 68);
    EXPECT_EQ(messages[i].parameter, present->TargetTick());
    EXPECT_LE(messages[i].data.size() + 11, 2816u);
    const auto kinds = SubKinds(messages[i]);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back() == 0, i + 1 == messages.size());
    for (uint8_t k : kinds) units += (k == 3 || k == 4) ? 1 : 0;
  }
  EXPECT_EQ(units, kUnits);
  EXPECT_FALSE(view.sendFull);
  EXPECT_EQ(view.lastSentTick, present->TargetTick());

  // Nothing changed: nothing is sent.
  NextTick(kUnits);
  EXPECT_FALSE(view.SendWorldUpdate(game));
  EXPECT_TRUE(Drain().empty());
}

TEST_F(WorldUpdateFixture, UnitLeavingSightIsSentOnceAsNotVisible) {
  ClientView& view = views[0];
  ASSERT_TRUE(view.SendWorldUpdate(game));
  Drain();
  const uint32_t far = world->units.back();
  NextTick(kUnits - 1);  // the far unit leaves everybody's sight
  ASSERT_FALSE(present->IsVisible(0, far));
  ASSERT_TRUE(sim::TimelineRecord::IsPresent(present->CursorVersion(far)));
  ASSERT_TRUE(view.SendWorldUpdate(game));
  auto messages = Drain();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, 65);
  ASSERT_EQ(SubKinds(messages[0]), std::vector<uint8_t>{5});
  // e2 carries the object number above the class (class 0), second owner on top (none).
  const uint32_t e2 = messages[0].data[1 + 5] | messages[0].data[1 + 6] << 8 | messages[0].data[1 + 7] << 16 |
                      static_cast<uint32_t>(messages[0].data[1 + 8]) << 24;
  EXPECT_EQ(e2, 0xF0000000u | far << 12);

  NextTick(kUnits - 1);  // still out of sight: not sent again
  EXPECT_FALSE(view.SendWorldUpdate(game));
  EXPECT_TRUE(Drain().empty());

  NextTick(kUnits);  // seen again: a visible item
  ASSERT_TRUE(view.SendWorldUpdate(game));
  messages = Drain();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(SubKinds(messages[0]), std::vector<uint8_t>{4});
}

TEST_F(WorldUpdateFixture, FullUpdateDroppedByAFullSendBufferIsSentAgain) {
  ClientView& view = views[0];
  // Nobody reads: the 5632-byte buffer takes only part of the update (the socket takes
  // what it can first, so several passes may be needed to fill it).
  bool refused = false;
  for (int pass = 0; pass < 2000 && !refused; ++pass) {
    view.sendFull = true;
    view.SendWorldUpdate(game);
    refused = view.sendFull;
  }
  ASSERT_TRUE(refused) << "the send buffer never filled";
  // Once the client reads, the next pass sends the whole update again.
  Drain();
  ASSERT_TRUE(view.SendWorldUpdate(game));
  for (int pass = 0; pass < 20 && view.sendFull; ++pass) {
    Drain();
    view.SendWorldUpdate(game);
  }
  EXPECT_FALSE(view.sendFull);
  EXPECT_EQ(view.lastSentTick, present->TargetTick());
}

// The graph sits after the eight bookmarks: flags, energy, present tick, a tick per player
// (two here) and per extra updater, then the bookmarks.
constexpr size_t GraphOffset(size_t extraUpdaters) { return 1 + 8 + 4 + 2 * 4 + extraUpdaters * 4 + 8 * 4; }
// Allies, sharing, timeouts, the pausing player (none) and the pool's fill.
constexpr size_t kTailSize = 2 + 2 + 2 + 1 + 4;

// The bytes AppendGraph writes for a copy of `history`, and the copy as it is afterwards.
std::vector<uint8_t> ExpectedGraph(sim::PlayerHistory& copy, uint32_t tick, uint32_t period) {
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  EXPECT_TRUE(sim::AppendGraph(copy, tick, out, period));
  return bytes;
}

TEST_F(WorldUpdateFixture, PlayerInformationCarriesTheChangedSamplesOfTheGraphOnce) {
  ClientView& view = views[0];
  sim::WorldTimeline& timeline = world->world;
  timeline.SetStart(130);  // the graph begins at sample 130 x 160 / 1000 = 20
  sim::PlayerHistory& history = timeline.PlayerHistories()[0];

  // Every sample starts changed and no maxima were sent yet: all 160 go.
  history.samples[3].f[0] = 7;
  history.samples[9].f[1] = 4;
  history.samples[9].f[2] = 2;
  history.samples[40].f[5] = 90;
  history.samples[40].f[7] = 3;
  // Then one sample changes within the sent maxima: only it goes, with its index byte.
  // Then a sample raises a maximum: every sample goes again, scaled anew.
  // Then nothing changed: an empty graph.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"first graph", [] {}},
      {"one sample changed", [&] {
         history.samples[77].f[0] = 3;
         history.samples[77].changed = 1;
       }},
      {"a maximum raised", [&] {
         history.samples[100].f[4] = 50;
         history.samples[100].changed = 1;
       }},
      {"nothing changed", [] {}},
  };
  const std::vector<size_t> expectedCounts = {160, 1, 160, 0};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].first);
    steps[i].second();
    sim::PlayerHistory copy = history;
    const std::vector<uint8_t> expected = ExpectedGraph(copy, timeline.Start(), timeline.Period());
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(expected[0], 20);
    EXPECT_EQ(expected[1], expectedCounts[i] % 256);

    view.SendPlayerInformation(game);
    const auto m = NextPlayerInformation();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->parameter, present->TargetTick());
    ASSERT_EQ(m->data.size(), GraphOffset(0) + expected.size() + kTailSize);
    EXPECT_EQ(std::vector<uint8_t>(m->data.begin() + GraphOffset(0), m->data.end() - kTailSize), expected);
    // The samples sent lost their changed bytes, as AppendGraph leaves them.
    for (uint32_t s = 0; s < sim::PlayerHistory::kSampleCount; ++s) {
      ASSERT_EQ(history.samples[s].changed, 0) << "sample " << s;
    }
    EXPECT_EQ(history.sentMaxima, copy.sentMaxima);
  }
  // Only the view's own player's graph was sent.
  EXPECT_EQ(timeline.PlayerHistories()[1].sentMaxima[0], -1);
}

TEST_F(WorldUpdateFixture, GraphWithoutRoomGoesEmptyAndKeepsItsChangedSamples) {
  ClientView& view = views[0];
  sim::WorldTimeline& timeline = world->world;
  sim::PlayerHistory& history = timeline.PlayerHistories()[0];
  // 600 extra updater ticks leave 2805 - 2453 - 11 = 341 bytes: less than a whole graph.
  constexpr size_t kExtras = 600;
  game.extra.assign(kExtras, present);
  view.SendPlayerInformation(game);
  auto m = NextPlayerInformation();
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->data.size(), GraphOffset(kExtras) + 2 + kTailSize);
  EXPECT_LE(m->data.size() + 11, 2816u);
  EXPECT_EQ(m->data[GraphOffset(kExtras)], 0);      // sample index of the start
  EXPECT_EQ(m->data[GraphOffset(kExtras) + 1], 0);  // no samples
  for (const sim::HistorySample& s : history.samples) ASSERT_EQ(s.changed, 1);
  EXPECT_EQ(history.sentMaxima[0], -1);

  // With room again the whole graph goes.
  game.extra.clear();
  sim::PlayerHistory copy = history;
  const std::vector<uint8_t> expected = ExpectedGraph(copy, timeline.Start(), timeline.Period());
  view.SendPlayerInformation(game);
  m = NextPlayerInformation();
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->data.size(), GraphOffset(0) + expected.size() + kTailSize);
  EXPECT_EQ(std::vector<uint8_t>(m->data.begin() + GraphOffset(0), m->data.end() - kTailSize), expected);
  EXPECT_EQ(expected[1], 160);
  for (const sim::HistorySample& s : history.samples) ASSERT_EQ(s.changed, 0);
}

}  // namespace
