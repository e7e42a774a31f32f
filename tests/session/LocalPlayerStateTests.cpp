// The local player's command queue and its wire form on a real loopback link, the selection
// and control groups against a small unit table, the player block and the relation tests.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "MessageTestFixture.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "session/LocalPlayerState.h"

namespace {

// A few units: present or not, owner, carrier, sort key and a current action.
class SmallUnitTable : public UnitLookup {
 public:
  // One table entry. A default entry made through `operator[]` is present, owned by player 0, not
  // carried, has sort key 0 and a default action.
  struct Unit {
    bool present = true;
    uint32_t owner = 0;
    uint16_t carrier = 0;
    uint16_t sortKey = 0;
    UnitTransition action;
  };
  // An id counts as present only when it has an entry and that entry's `present` flag is set.
  // Removing the entry and clearing the flag both read as absent.
  bool IsPresent(uint16_t id) const override { return units.count(id) != 0 && units.at(id).present; }
  uint16_t OutermostCarrier(uint16_t id) const override {
    // Follows carrier links outward until a unit with carrier 0, an unknown id or 16 hops. A
    // carrier loop therefore ends instead of spinning. For example, unit 6 carried by 20 returns
    // 20.
    for (int hops = 0; hops < 16 && units.count(id) != 0 && units.at(id).carrier != 0; ++hops) id = units.at(id).carrier;
    return id;
  }
  // Selectable means owned by the given player. Presence is not checked here; `IsPresent` answers
  // that separately.
  bool IsSelectable(uint16_t id, uint32_t player) const override {
    return units.count(id) != 0 && units.at(id).owner == player;
  }
  // An unknown id sorts with key 0.
  uint16_t SortKey(uint16_t id) const override { return units.count(id) != 0 ? units.at(id).sortKey : 0; }
  // The `count` check comes first, so `operator[]` never inserts here. The returned pointer aims
  // into the map node, which `std::map` keeps in place while the entry exists.
  UnitTransition* Transition(uint16_t id) override { return units.count(id) != 0 ? &units[id].action : nullptr; }
  std::map<uint16_t, Unit> units;
};

// Encodes into a buffer of the largest wire size and keeps only the `n` bytes the encoder reports.
// A kind with no wire form therefore compares as an empty vector, as the last two golden cases
// expect.
std::vector<uint8_t> Wire(const PlayerCommand& command) {
  std::array<uint8_t, kMaxCommandWireSize> out{};
  const size_t n = EncodePlayerCommand(command, out);
  return std::vector<uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(PlayerCommandWire, GoldenBytesOfEveryKind) {
  struct Case {
    PlayerCommand command;
    std::vector<uint8_t> bytes;
  };
  // kind, value, target, small value, flag A, flag B
  const Case cases[] = {
      {{0, 0x01020304, 9, 9, 1, 1}, {0, 0x04, 0x03, 0x02, 0x01}},
      {{1, 0xA0B0C0D0, 0, 0, 0, 0}, {1, 0xD0, 0xC0, 0xB0, 0xA0}},
      {{2, 0x11223344, 0x5566, 5, 0, 0}, {2, 0x66, 0x55, 0x05, 0x44, 0x33, 0x22, 0x11}},
      {{2, 7, 0x0102, 0x3F, 1, 0}, {2, 0x02, 0x01, 0xBF, 7, 0, 0, 0}},
      {{2, 7, 0x0102, 0x21, 0, 1}, {2, 0x02, 0x01, 0x61, 7, 0, 0, 0}},
      // A small value beyond 6 bits never reaches the flag bits.
      {{2, 0, 1, 0xFF, 0, 0}, {2, 0x01, 0x00, 0x3F, 0, 0, 0, 0}},
      {{3, 99, 0xBEEF, 12, 1, 1}, {3, 0xEF, 0xBE, 0xCC}},
      {{4, 0x00054321, 3, 0, 0, 0}, {4, 0x21, 0x43}},
      {{5, 0x0A0B0C0D, 0x1234, 0, 0, 0}, {5, 0x34, 0x12, 0x0D, 0x0C, 0x0B, 0x0A}},
      {{6, 0x1FF, 0, 0, 0, 0}, {6, 0xFF}},
      {{7, 3, 0, 0, 0, 0}, {7, 3}},
      {{8, 77, 0x0104, 0, 0, 0}, {8, 4}},
      {{9, 0, 2, 0, 0, 0}, {9, 2}},
      {{10, 0, 14, 0, 0, 0}, {10, 14}},
      {{11, 0, 1, 0, 0, 0}, {11, 1}},
      {{12, 5, 5, 5, 1, 1}, {12}},
      {{13, 0, 0, 0, 0, 0}, {13}},
      {{14, 0, 0, 0, 0, 0}, {14}},
      {{15, 0, 0, 0, 0, 0}, {15}},
      {{16, 1, 1, 1, 1, 1}, {}},
      {{0xFFFFFFFF, 0, 0, 0, 0, 0}, {}},
  };
  // Every case runs even after a mismatch. The trace names the kind in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.kind);
    EXPECT_EQ(Wire(c.command), c.bytes);
  }
}

// Fills the queue to its 2,048 records, then checks what an extra `AddCommand` does when there is
// no room.
TEST(LocalPlayerState, AFullQueueReusesItsLastRecord) {
  LocalPlayerState player;
  // The kinds cycle through 0 to 15. Each value is written through the reference `AddCommand`
  // returns.
  for (uint32_t i = 0; i < 2048; ++i) player.AddCommand(i % 16, 1, 2).value = i;
  ASSERT_EQ(player.CommandCount(), 2048);
  PlayerCommand& last = player.AddCommand(3, 0, 1);  // the 2,049th
  last.value = 77;
  // The count stays at 2,048. The overflowing add hands back the last record, reset to the new
  // kind and flags with target and small value zero, so value 2047 is lost.
  EXPECT_EQ(player.CommandCount(), 2048);
  EXPECT_EQ(player.Command(2047), (PlayerCommand{3, 77, 0, 0, 0, 1}));
  // Records before the last are untouched by the overflow.
  EXPECT_EQ(player.Command(2046).value, 2046u);
  // No engine is set in this test. Sending still empties the queue and records all 2,048 in
  // `SentCommands`, including the overwritten last one.
  player.SendQueuedCommands();
  EXPECT_EQ(player.CommandCount(), 0);
  ASSERT_EQ(player.SentCommands().size(), 2048u);
  EXPECT_EQ(player.SentCommands().back().value, 77u);
}

// The queue sent on a real link to a message server on loopback.
class CommandLink : public nettest::MessageLayerTest {
 protected:
  // The order matters: the server is opened, the client joined, and only then is the client handed
  // to the player. An `ASSERT` failure here ends the test before its body.
  void SetUp() override {
    MessageLayerTest::SetUp();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(JoinClient(client, "Player"));
    player.SetEngine(&client);
  }
  // The command batches the server received, waiting until `items` items arrived.
  std::vector<std::vector<uint8_t>> Batches(size_t items) {
    // The first byte of each batch is its item count. The pump stops once the counts sum to
    // `items`, then every batch message is collected, empty ones included. For example, 300 items
    // split as 255 plus 45 stop after the second batch.
    std::vector<std::vector<uint8_t>> batches;
    PumpServer([&] {
      size_t seen = 0;
      for (const Recorded& e : events)
        if (e.event == MessageServer::Message && e.kind == KindCommandBatch && !e.data.empty()) seen += e.data[0];
      return seen >= items;
    });
    for (const Recorded& e : events)
      if (e.event == MessageServer::Message && e.kind == KindCommandBatch) batches.push_back(e.data);
    return batches;
  }
  // `client` is declared before `player`, so `player` is destroyed first and never outlives the
  // engine it points to.
  MessageClient client;
  LocalPlayerState player;
};

TEST_F(CommandLink, OneBatchCarriesTheQueueInOrderAndDropsUnknownKinds) {
  // The reference stays usable until the next add, so the fields are set before any further
  // `AddCommand`.
  PlayerCommand& a = player.AddCommand(2, 1, 0);
  a.target = 0x0203;
  a.smallValue = 4;
  a.value = 0x01020304;
  // Kind 99 has no wire form. It is dropped, which is why the batch's leading count below is 3 for
  // four adds.
  player.AddCommand(99, 0, 0);
  player.AddCommand(14, 0, 0);
  player.AddCommand(8, 0, 0).target = 3;
  player.SendQueuedCommands();
  // The queue empties at once, even though delivery to the server happens later.
  EXPECT_EQ(player.CommandCount(), 0);
  const auto batches = Batches(3);
  ASSERT_EQ(batches.size(), 1u);
  // The first record is kind 2: its target 0x0203 little-endian, then the small value 4 with flag
  // A as 0x84, then the value little-endian. Kind 14 is a single byte, and kind 8 carries one
  // target byte.
  EXPECT_EQ(batches[0], (std::vector<uint8_t>{3, 2, 0x03, 0x02, 0x84, 0x04, 0x03, 0x02, 0x01, 14, 8, 3}));
  // An empty queue sends nothing.
  player.SendQueuedCommands();
  // Gives any stray message a chance to arrive. `Batches(3)` is already satisfied, so it returns
  // at once and still finds only one batch.
  PollServer();
  EXPECT_EQ(Batches(3).size(), 1u);
}

// A batch's count is one byte, so 300 kind-2 records must span at least two batches.
TEST_F(CommandLink, ThreeHundredOrdersGoOutInBatchesOfAtMost255) {
  for (uint16_t i = 0; i < 300; ++i) {
    PlayerCommand& c = player.AddCommand(2, 0, 0);
    c.target = static_cast<uint16_t>(i + 1);
    c.value = i;
  }
  player.SendQueuedCommands();
  const auto batches = Batches(300);
  ASSERT_GE(batches.size(), 2u);
  // `next` runs across batch boundaries. The targets and values therefore prove that order holds
  // over the split as well as within a batch.
  uint32_t next = 0;
  for (const auto& batch : batches) {
    ASSERT_FALSE(batch.empty());
    EXPECT_LE(batch[0], 255);
    // Each kind-2 record reads as kind byte, 16-bit target, small-value/flag byte, then 32-bit
    // value. `Ok` and zero remaining show no batch is cut short or padded.
    ByteReader in(batch);
    const uint32_t count = in.U8();
    for (uint32_t k = 0; k < count; ++k, ++next) {
      EXPECT_EQ(in.U8(), 2);
      EXPECT_EQ(in.U16(), next + 1);
      EXPECT_EQ(in.U8(), 0);
      EXPECT_EQ(in.U32(), next);
    }
    EXPECT_TRUE(in.Ok());
    EXPECT_EQ(in.Remaining(), 0u);
  }
  EXPECT_EQ(next, 300u);
}

TEST_F(CommandLink, ChatLinesEndWithOneLineFeed) {
  // Target -1 goes out as kind 33 with no target byte, and the sender adds the line feed.
  ASSERT_TRUE(player.SendInGameChat("hello", -1));
  // A named target (3) goes out as kind 32 with that byte first. The line feed already present is
  // not doubled.
  ASSERT_TRUE(player.SendInGameChat("two\n", 3));
  // Target 15 is refused and sends nothing, which is why only three messages are awaited.
  EXPECT_FALSE(player.SendInGameChat("nobody", 15));
  // A 2,000-character line arrives as 1,024 bytes that still end in a line feed.
  ASSERT_TRUE(player.SendInGameChat(std::string(2000, 'x'), -1));
  PumpServer([&] { return CountEvents(MessageServer::Message) >= 3; });
  std::vector<Recorded> chat;
  for (const Recorded& e : events)
    if (e.event == MessageServer::Message) chat.push_back(e);
  ASSERT_EQ(chat.size(), 3u);
  EXPECT_EQ(chat[0].kind, 33);
  EXPECT_EQ(chat[0].data, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}));
  EXPECT_EQ(chat[1].kind, 32);
  EXPECT_EQ(chat[1].data, (std::vector<uint8_t>{3, 't', 'w', 'o', '\n'}));
  ASSERT_EQ(chat[2].data.size(), 1024u);
  EXPECT_EQ(chat[2].data.back(), '\n');
}

TEST(LocalPlayerState, SelectionHoldsEachSelectableUnitOnceUpTo256) {
  SmallUnitTable table;
  // Unit 7 belongs to player 2. All other units belong to player 0, whose units this state may
  // select.
  for (uint16_t id = 1; id <= 300; ++id) table.units[id].owner = id == 7 ? 2 : 0;
  LocalPlayerState player(3, 0);
  player.SetUnitLookup(&table);
  // With nothing selected, the first selected unit reads as 0.
  EXPECT_EQ(player.FirstSelectedUnit(), 0);
  player.AddToSelection(7);  // another player's
  player.AddToSelection(9999);  // no such unit
  EXPECT_EQ(player.SelectionCount(), 0);
  // Covers ids 1 to 280 and then repeats 1 to 20. Repeats are ignored and unit 7 is refused,
  // leaving 279 candidates, capped at 256.
  for (int i = 0; i < 300; ++i) player.AddToSelection(static_cast<uint16_t>(i % 280 + 1));
  EXPECT_EQ(player.SelectionCount(), 256);
  player.AddToSelection(299);  // the 257th
  EXPECT_EQ(player.SelectionCount(), 256);
  // `Deselect` reports whether the unit was selected, so a second call on 1 is false. The
  // remaining order is kept, making 2 the first.
  EXPECT_TRUE(player.Deselect(1));
  EXPECT_FALSE(player.Deselect(1));
  EXPECT_EQ(player.FirstSelectedUnit(), 2);
  // `SelectOne` empties the selection list and sets the focus unit instead.
  player.SelectOne(40);
  EXPECT_EQ(player.SelectionCount(), 0);
  EXPECT_EQ(player.FocusUnit(), 40);
}

// With the default state, units owned by 0 are selectable. The expected order is ascending key,
// with ties by ascending id: 9 (key 1), 3 and 5 (key 2), 1 (key 3).
TEST(LocalPlayerState, SortsByTypeKeyThenId) {
  SmallUnitTable table;
  table.units[5].sortKey = 2;
  table.units[3].sortKey = 2;
  table.units[9].sortKey = 1;
  table.units[1].sortKey = 3;
  LocalPlayerState player;
  player.SetUnitLookup(&table);
  for (uint16_t id : {5, 1, 9, 3}) player.AddToSelection(id);
  player.SortSelection();
  std::vector<uint16_t> order;
  for (int32_t i = 0; i < player.SelectionCount(); ++i) order.push_back(player.SelectedUnit(i));
  EXPECT_EQ(order, (std::vector<uint16_t>{9, 3, 5, 1}));
}

TEST(LocalPlayerState, ControlGroups) {
  SmallUnitTable table;
  // `operator[]` creates each unit with defaults, so all four are present and owned by 0.
  for (uint16_t id : {5, 6, 9, 20}) table.units[id];
  table.units[6].carrier = 20;
  LocalPlayerState player;
  player.SetUnitLookup(&table);
  player.AddToSelection(5);
  player.AddToSelection(6);
  player.StoreControlGroup(3);
  player.ClearSelection();
  // `RecallControlGroup` returns false when it changed the selection. It returns true when the
  // selection already equals the group.
  EXPECT_FALSE(player.RecallControlGroup(3, false, false));  // recalled
  EXPECT_EQ(player.SelectionCount(), 2);
  EXPECT_TRUE(player.RecallControlGroup(3, false, false));  // already the group
  // Outermost: the carried unit 6 comes as its carrier 20.
  EXPECT_FALSE(player.RecallControlGroup(3, true, false));
  EXPECT_EQ(player.SelectionCount(), 2);
  EXPECT_EQ(player.SelectedUnit(1), 20);
  player.ClearSelection();
  player.AddToSelection(9);
  // In add mode the group's two units join the selected 9, making three.
  EXPECT_FALSE(player.RecallControlGroup(3, false, true));  // added to the selection
  EXPECT_EQ(player.SelectionCount(), 3);
  // Every member dead: the selection is emptied and nothing selected.
  table.units[5].present = false;
  table.units[6].present = false;
  EXPECT_FALSE(player.RecallControlGroup(3, false, false));
  EXPECT_EQ(player.SelectionCount(), 0);
  // A store with no present unit selected empties the group instead of keeping stale ids.
  player.StoreControlGroup(3);  // no present unit selected: the group is emptied
  EXPECT_TRUE(player.Group(3).empty());
  // The indices -1, 10 and 12 are rejected without effect on either call.
  for (int32_t n : {-1, 10, 12}) {
    EXPECT_FALSE(player.RecallControlGroup(n, false, false));
    player.StoreControlGroup(n);
  }
}

TEST(LocalPlayerState, PruneDropsAbsentUnitsAndEndsFinishedActions) {
  SmallUnitTable table;
  table.units[1].action = {100.0, 2, 10, 'w'};  // ends at 100 + 2 = 102
  table.units[2].action = {100.0, 5, 0, 'w'};   // a duration of 0 divides as 1
  table.units[3];
  LocalPlayerState player;
  player.SetUnitLookup(&table);
  for (uint16_t id : {1, 2, 3}) player.AddToSelection(id);
  // Before the actions end nothing is pruned: the call returns false and both states stay 'w'.
  EXPECT_FALSE(player.PruneSelection(101.0));
  EXPECT_EQ(table.units[1].action.state, 'w');
  EXPECT_EQ(table.units[2].action.state, 'w');
  table.units[3].present = false;
  // Unit 3 is now absent and is dropped. The call returns true, and unit 1's finished action is
  // set to ':' with duration 0.
  EXPECT_TRUE(player.PruneSelection(103.5));
  EXPECT_EQ(player.SelectionCount(), 2);
  EXPECT_EQ(table.units[1].action.state, ':');
  EXPECT_EQ(table.units[1].action.duration, 0);
  EXPECT_EQ(table.units[2].action.state, 'w');  // (103.5 - 104) / 1 is below 0
}

TEST(LocalPlayerState, GetCountOrOne) {
  EXPECT_DOUBLE_EQ(GetCountOrOne(100.0, 10, 2, 107.0), 1.5);
  EXPECT_DOUBLE_EQ(GetCountOrOne(100.0, 0, 0, 100.5), 0.5);
  // A time before the start clamps the result to 0.
  EXPECT_DOUBLE_EQ(GetCountOrOne(100.0, 10, 2, 80.0), 0.0);
}

// A player block (kind 64) as the engine writes it.
std::vector<uint8_t> PlayerBlockBytes(uint32_t players, uint32_t extras, uint8_t flags, uint8_t pausing,
                                      std::vector<uint8_t> graph = {3, 1, 7, 0x21, 0x04, 0x42, 0x84}) {
  // The block is laid out as: flags byte, energy, present time, one time per player, one per
  // extra, eight bookmarks (index 2 is 50), the graph bytes, then the local row's two alliance
  // masks. Next come the time-outs left and the pausing player, a remaining-time word only when a
  // player is pausing, and the pool use.
  ByteWriter out;
  out.U8(flags).F64(12.5).U32(500);
  for (uint32_t q = 0; q < players; ++q) out.U32(400 + q);
  for (uint32_t e = 0; e < extras; ++e) out.U32(900 + e);
  for (uint32_t b = 0; b < 8; ++b) out.U32(b == 2 ? 50 : 0xFFFFFFFFu);
  out.Raw(graph);
  out.U16(0x0006).U16(0x0004).U16(3).U8(pausing);
  if (pausing != 255) out.U32(1500);
  out.F32(0.25f);
  return out.Take();
}

TEST(PlayerBlock, AppliedWhole) {
  // Two players, the local one at index 1, and one extra. The block's player and extra counts must
  // match these.
  LocalPlayerState player(2, 1, 1);
  bool paused = false;
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(2, 1, 0x0D, 1), 7.0, paused));
  EXPECT_TRUE(paused);
  EXPECT_EQ(player.playerFlags, (std::array<uint8_t, 3>{1, 0, 1}));
  const PlayerBlock& b = player.Block();
  EXPECT_EQ(b.energy, 12.5);
  EXPECT_EQ(b.presentTime, 500u);
  EXPECT_EQ(b.playerTimes, (std::vector<uint32_t>{400, 401}));
  EXPECT_EQ(b.extraTimes, (std::vector<uint32_t>{900}));
  EXPECT_EQ(b.bookmarks[2], 50u);
  EXPECT_EQ(b.graph.value, 3u);
  // Entry 7: w1 = 0x0421, w2 = 0x8442.
  EXPECT_EQ(b.graph.entries[7], (std::array<uint8_t, 7>{0x02, 0x01, 0x02, 0x01, 0x01, 0x01, 1}));
  EXPECT_EQ(player.rows[1].allianceMask1, 6);
  EXPECT_EQ(player.rows[1].allianceMask2, 4);
  EXPECT_EQ(b.timeoutsLeft, 3);
  EXPECT_EQ(b.pausingPlayer, 1);
  EXPECT_EQ(b.timeoutRemainingMs, 1500u);
  EXPECT_EQ(b.poolUse, 0.25f);
  // The stamp is the clock value passed to the update, not a value from the block.
  EXPECT_EQ(player.BlockStampClock(), 7.0);
  // Without a pausing player no time-out follows.
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(2, 1, 0, 255), 8.0, paused));
  EXPECT_FALSE(paused);
  EXPECT_EQ(player.Block().timeoutRemainingMs, 0xFFFFFFFFu);
}

TEST(PlayerBlock, AnyOtherShapeChangesNothing) {
  const std::vector<uint8_t> good = PlayerBlockBytes(2, 1, 1, 255);
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
  };
  // One trailing byte is rejected, so the block must be consumed exactly.
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<Case> cases = {
      {"three players", PlayerBlockBytes(3, 1, 1, 255)},
      {"no extra", PlayerBlockBytes(2, 0, 1, 255)},
      {"graph head 160", PlayerBlockBytes(2, 1, 1, 255, {160, 0})},
      {"graph count 161", PlayerBlockBytes(2, 1, 1, 255, {0, 161})},
      {"graph index 160", PlayerBlockBytes(2, 1, 1, 255, {0, 1, 160, 0, 0, 0, 0})},
      {"one byte more", longer},
  };
  // Every truncation of a valid block, from empty up to one byte short, must also fail.
  for (size_t cut = 0; cut < good.size(); ++cut)
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh state for each case. The checks show that a rejected block leaves the flags, the
    // present time and the graph untouched, not half-written.
    LocalPlayerState player(2, 0, 1);
    bool paused = false;
    EXPECT_FALSE(player.ApplyPlayerUpdate(c.bytes, 1.0, paused));
    EXPECT_EQ(player.Block().presentTime, 0u);
    EXPECT_EQ(player.playerFlags, (std::array<uint8_t, 3>{}));
    EXPECT_EQ(player.Block().graph.value, 0u);
  }
  // A whole table of 160 entries is taken.
  std::vector<uint8_t> graph = {159, 160};
  for (int k = 0; k < 160; ++k) graph.insert(graph.end(), {1, 0, 0, 0});
  LocalPlayerState player(2, 0, 1);
  bool paused = false;
  EXPECT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(2, 1, 1, 255, graph), 1.0, paused));
  EXPECT_EQ(player.Block().graph.entries[159][4], 1);
}

TEST(LocalPlayerState, TimeLagFactorTable) {
  // Present 500; the local player (1) at 401; window (h - v10) x tps.
  LocalPlayerState player(2, 1, 1);
  bool paused = false;
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(2, 1, 0, 255), 0.0, paused));
  struct Case {
    const char* label;
    double t;
    int64_t horizon, value10;
    double tps;
    uint16_t rate;
    double expected;
  };
  const Case cases[] = {
      {"own time, lag 99 of 200", -1.0, 30, 10, 10.0, 1, 200.0 / 101.0},
      {"rate 2", -1.0, 30, 10, 10.0, 2, 200.0 / 202.0},
      {"rate 0 divides as 1", -1.0, 30, 10, 10.0, 0, 200.0 / 101.0},
      {"an earlier time lags the whole window", 300.0, 30, 10, 10.0, 1, 2.0},
      {"an earlier time inside the window", 350.0, 40, 10, 10.0, 1, 300.0 / 150.0},
      {"a later time than its own counts as its own", 450.0, 30, 10, 10.0, 1, 200.0 / 101.0},
      {"lag at the window", -1.0, 20, 10, 9.9, 1, 2.0},
      {"negative window", -1.0, 10, 30, 10.0, 1, 2.0},
      {"zero window", -1.0, 10, 10, 10.0, 1, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_DOUBLE_EQ(player.GetTimeLagFactor(c.t, c.horizon, c.value10, c.tps, c.rate), c.expected);
  }
  // At or past the present: 0.
  LocalPlayerState ahead(1, 0, 0);
  ByteWriter out;
  out.U8(0).F64(0).U32(100).U32(100);
  for (int b = 0; b < 8; ++b) out.U32(0);
  out.U8(0).U8(0).U16(0).U16(0).U16(0).U8(255).F32(0);
  ASSERT_TRUE(ahead.ApplyPlayerUpdate(out.Bytes(), 0.0, paused));
  EXPECT_EQ(ahead.GetTimeLagFactor(-1.0, 30, 10, 10.0, 1), 0.0);
}

TEST(Relations, Table) {
  // Five players, the local one at 2. Only row 2 is read by the relation tests.
  LocalPlayerState players(5, 2);
  players.rows[2].value6 = 0b01010;        // offers alliance to 1 and 3
  players.rows[2].allianceMask1 = 0b00110; // receives from 1 and 2
  players.rows[2].allianceMask2 = 0b10001; // friendly: 0 and 4
  players.rows[0].allianceMask2 = 0xFFFF;  // another player's row is not read
  struct Case {
    uint32_t p;
    bool sameOrFlagged;
    bool mutual;
  };
  // Players 15 and 40 are outside the table and give false for both tests.
  const Case cases[] = {{2, true, true}, {0, true, false}, {1, false, true}, {3, false, false},
                        {4, true, false}, {15, false, false}, {40, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(IsSamePlayerOrFlagged(c.p, players), c.sameOrFlagged);
    EXPECT_EQ(IsMutualRelation(c.p, players), c.mutual);
  }
}

}  // namespace
