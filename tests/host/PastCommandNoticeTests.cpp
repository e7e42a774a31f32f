// The notice that a player gave a command in the past (kind 36 to every joined client): it
// shows where the commanded unit stands, or for a carried unit where its outermost carrier
// stands.
#include <gtest/gtest.h>

#include "ViewedWorld.h"
#include "bytes/ByteReader.h"
#include "sim/ObjectTypeTable.h"
#include "sim/UnitFields.h"

namespace {

TEST(PastCommandNotice, ACarriedUnitIsShownAtItsCarrier) {
  engine_harness::ViewedWorld w;
  simtest::ScenarioBuilder builder;
  builder.Players(2).Window(10).Period(1000).Horizon(500).Map(1, 64, 64).UnitType({});
  // Units on a line; the one numbered 300 stands apart at (40, 50).
  constexpr uint32_t kCarrier = 300;
  for (uint32_t object = 6; object <= kCarrier; ++object) {
    if (object == kCarrier)
      builder.Unit({.owner = 1, .x = 40, .y = 50});
    else
      builder.Unit({.owner = 0, .x = (object - 6) % 60, .y = (object - 6) / 60});
  }
  ASSERT_EQ(w.Open(builder.Build(), 2, 0, 0x2000, "anna"), "");
  ASSERT_EQ(w.world->units.back(), kCarrier);
  const uint32_t carried = w.world->units[0];
  // Carried by 300: layer 31 with the carrier's number in x and y; its action target names
  // another unit.
  sim::TimelineRecord& head = w.world->Head(carried);
  sim::unit::z.Write(head, sim::unit::kCarriedLayer);
  sim::unit::x.Write(head, kCarrier & 0xFFF);
  sim::unit::y.Write(head, kCarrier >> 12);
  sim::unit::action_target.Write(head, w.world->units[1]);
  ASSERT_EQ(head.Holder(), kCarrier);

  // Player 0's view stays behind while the present runs on.
  sim::Updater& past = *w.game.playerUpdaters[0];
  past.SetSpeedFactor(0.0);
  w.views[0].Follow(w.game, &past);
  w.updaters.AdvanceAll(20);
  w.updaters.OrderUpdaters();
  w.updaters.StepAll();
  ASSERT_LT(past.TargetTick(), w.present->TargetTick());
  ASSERT_NE(past.CursorVersion(carried), nullptr);

  // Every unit is of class 0, whose footprint is 3 x 3 cells: its centre lies one cell in.
  ObjectTypeTable types;
  FootprintModel model;
  const std::vector<uint8_t> mask(9, 1);
  model.SetBaseMask(3, mask);
  model.used = true;
  types.footprintModels.push_back(model);
  ObjectType type;
  type.footprintModel = 0;
  types.types.emplace_back(type);
  types.definedTypes = 1;
  w.game.types = &types;
  w.game.displayCommandsInPast = true;
  w.game.displayCommandsInPastOnMap = true;
  ClientView& view = w.views[0];
  view.energy = 1000.0;
  view.energyMaximum = 1.0;  // a command in the past costs at most twice this
  const std::vector<uint8_t> batch = {1, 3, static_cast<uint8_t>(carried), static_cast<uint8_t>(carried >> 8), 9};
  view.ApplyCommandBatch(w.game, batch);

  std::optional<engine_harness::ReceivedMessage> notice;
  while (auto m = w.harness.ReadMessage(w.client, 2000)) {
    if (m->kind == client_kind::kPastCommand) {
      notice = m;
      break;
    }
  }
  ASSERT_TRUE(notice.has_value()) << "no past-command notice";
  ByteReader in(notice->data);
  EXPECT_EQ(in.U8(), 0);
  // The carrier's centre: its cell plus half of its three cells.
  EXPECT_EQ(in.U16(), 41);
  EXPECT_EQ(in.U16(), 51);
  EXPECT_TRUE(in.Ok());
}

}  // namespace
