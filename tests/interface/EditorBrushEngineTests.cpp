// A level edited with the brush and saved is played by a real Tidewarden: its first full
// update holds the demo's 16 units and the placed one (cell, type, owner), and a Move order
// from the demo's command file walks the placed unit toward its cell.
#include <gtest/gtest.h>

#include <thread>

#include "DemoOnEngine.h"
#include "DemoWorldOnEngine.h"
#include "EditorDemoFixture.h"
#include "EngineHarness.h"
#include "TestSupport.h"
#include "interface/EditorBrushes.h"
#include "net/MessageClient.h"
#include "sys/Clock.h"

namespace {

using TableOutlet = DemoTableOutlet;

// Adds no members: the test runs on the demo that EditorDemo opens in the editor, with its map,
// unit table and models.
class EditorBrushEngine : public EditorDemo {};

TEST_F(EditorBrushEngine, ThePlacedUnitIsInTheEnginesWorldAndObeysAMoveOrder) {
  // A blue rifleman (type 1) for player 0 at (9, 12), on tile 1 painted under it.
  constexpr int32_t kX = 9, kY = 12;
  editor::BrushSettings s;
  s.tiles = true;
  s.tile = 1;
  s.units = true;
  s.unitType = 1;
  s.owner = 0;
  s.rotation = 6;
  s.density = 1.0f;
  // The ground and slope limits are set wide enough that the painted cell passes the brush's
  // height and slope filters whatever the demo's terrain is there.
  s.highestGround = 1e9f;
  s.lowestGround = -1e9f;
  s.highestSlope = 255.0f;
  editor::BrushWorld world{*map, table.get(), &models->types};
  sys::Rand15 draws(1);
  // Radius is left at its default, so only the cursor cell is painted, and exactly one unit must
  // land on it.
  ASSERT_EQ(editor::PaintTerrain(world, s, kX, kY, 0, draws).unitsPlaced, 1u);
  // Saved as the editor's Save does: map, object list and the ".tsc" naming them.
  root->SetSettingString(504, "levels/demo.cmap");
  root->SetSettingString(507, "levels/demo.olo");
  root->SetSettingString(513, "levels/demo.tsc");
  EditorReactions::Run(*root);
  // Concatenating the three texts yields "" only if each one is empty.
  ASSERT_EQ(Text(505) + Text(508) + Text(514), "");
  std::string error;

  DemoOnEngine demo;
  const std::string scenario = folder / "levels/demo.tsc";
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, scenario, "EnableFogOfWar=0\n"));
  ClientGame& played = *demo.game;
  const uint32_t P = demo.playerCount;
  world::UnitTable seen(64, 64, 31, P, types.get(), &played.LocalPlayer(), demo.session.Scenario().setup);

  SkinFile skin;
  skin.settingCount = 700;
  InterfaceRoot commands(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
  commands.BuildFromSkin(skin, nullptr);
  commands.inGame = true;
  commands.localPlayer = &played.LocalPlayer();
  commands.commandLinks = {&seen, models.get(), nullptr, &played.Scenario(), &played};
  ASSERT_TRUE(commands.LoadCommandFilePath("levels/demo.uia", "levels",
                                           static_cast<uint32_t>(models->types.types.size()), false, error))
      << error;
  TableOutlet outlet;
  outlet.table = &seen;
  outlet.root = &commands;
  played.SetOutlet(&outlet);
  MessageClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", demo.harness.EnginePort(), 0, "anna", &played.Files(), nullptr, 0,
                             demo.keys[0]));
  played.SetEngine(&client);
  // Each pump prunes the local selection and refreshes the command buttons before `done` is
  // checked, so the selection and buttons are current when later checks and commands run.
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) {
    return PumpGameUntil(played, done, limitMs, [&] {
      played.LocalPlayer().PruneSelection(played.frameClock);
      commands.UpdateCommandButtons();
    });
  };
  // Waits up to 20 s for the first complete update from the engine. On timeout, the engine's
  // output is printed to help diagnose the failure.
  ASSERT_TRUE(until([&] { return outlet.completeEnds > 0; }, 20000)) << demo.harness.EngineOutput();

  uint32_t present = 0;
  uint16_t placed = 0;
  // Only present units that are not carried are counted. The expected 17 is the demo's 16 plus the
  // painted one.
  for (uint32_t id = seen.FirstUnitSlot(); id < static_cast<uint32_t>(seen.EndIndex()); ++id) {
    const world::UnitRecord& r = seen.Record(static_cast<uint16_t>(id));
    if (!r.present || r.Carried()) continue;
    ++present;
    if (r.x == kX && r.y == kY) placed = static_cast<uint16_t>(id);
  }
  EXPECT_EQ(present, 17u);
  // `placed` stays 0 unless some unit stands exactly on (9, 12).
  ASSERT_NE(placed, 0);
  EXPECT_EQ(seen.Record(placed).type, 1);
  EXPECT_EQ(seen.Record(placed).owner, 0);

  ASSERT_TRUE(client.Send(37, {}));  // run
  // The order is only issued once the game reports it is no longer paused.
  ASSERT_TRUE(until([&] { return !played.paused; }, 10000));
  played.LocalPlayer().AddToSelection(placed);
  const uint32_t cellX = kX + 4, cellY = kY;
  // This is a Manhattan distance. At the start, (9, 12) to (13, 12) gives 4 + 0 = 4.
  auto distance = [&] {
    const world::UnitRecord& r = seen.Record(placed);
    return std::abs(static_cast<int>(r.x) - static_cast<int>(cellX)) + std::abs(static_cast<int>(r.y) - static_cast<int>(cellY));
  };
  const int before = distance();
  // The target packs x into the low 12 bits and y above them: 13 | (12 << 12) = 49165. The command
  // is retried on each pump until it is accepted, for up to 5 s.
  ASSERT_TRUE(until([&] { return commands.IssueCommandByKind(6, cellX | (cellY << 12), true); }, 5000));
  // A single step closer is enough to pass.
  EXPECT_TRUE(until([&] { return distance() < before; }, 10000)) << demo.harness.EngineOutput();
  demo.harness.Kill();
}

}  // namespace
