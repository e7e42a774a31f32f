// Commands carried out by a real Tidewarden on the demo: the S key stops an own unit, a
// right-click move walks it toward the cell, an attack names the enemy; the engine's replay
// holds each batch once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "DemoOnEngine.h"
#include "DemoWorldOnEngine.h"
#include "EngineHarness.h"
#include "SkinWindows.h"
#include "TestSupport.h"
#include "host/EngineLink.h"
#include "host/ReplayFile.h"
#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "platform/Keys.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "sys/Clock.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

using engine_harness::EngineHarness;
using engine_harness::EngineLaunch;

// Runs the demo on a real engine and checks that Stop, Move and Attack orders issued through the
// interface reach it. The test builds a unit table and a GL-free interface root over the client
// game and connects a message client. It waits for the world data, finds one of its own units and
// an enemy, starts the game, then sends Stop by hotkey, Move by kind 6 and Attack by kind 7.
// Afterwards it reads the command batches back from the engine's replay files and compares them
// with batches built by Le16, Le32 and Join.
const std::string kLevels = VORLEN_LEVELS_FOLDER;
const std::string kDemo = kLevels + "/demo.tsc";
// The demo's orders: 2 Stop, 3 Move, 4 Attack.
constexpr uint8_t kStop = 2, kMove = 3, kAttack = 4;

using TableOutlet = DemoTableOutlet;

// Skips files that are not .rrp or fail to load, and keeps only message records of the command
// batch kind. Passing an error_code means a missing folder yields an empty list instead of
// throwing.
std::vector<std::vector<uint8_t>> CommandBatches(const std::string& folder) {
  std::vector<std::vector<uint8_t>> batches;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".rrp") continue;
    ReplayFile file;
    std::string why;
    if (!LoadReplay(entry.path().string(), file, why)) continue;
    for (const ReplayRecord& r : file.records)
      if (r.event == kReplayEventMessage && r.kind == kCommandBatchKind) batches.push_back(r.data);
  }
  return batches;
}

// Little-endian order, so Le16(0x0102) gives {0x02, 0x01} and Le32 writes four bytes the same way.
std::vector<uint8_t> Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
// Concatenates the parts in the order given, which fixes the byte layout of each expected batch.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(CommandEngine, StopMoveAndAttackReachTheEngine) {
  DemoOnEngine demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, kDemo, "LogGameReplayData=1\nEnableFogOfWar=0\n"));
  EngineHarness& harness = demo.harness;
  const PlayerKeyTable& keys = demo.keys;
  std::unique_ptr<ClientGame>& game = demo.game;
  GameSession& session = demo.session;
  const uint32_t P = demo.playerCount;
  std::string error;
  UnitModelSetOptions options;
  options.uploads = false;
  std::unique_ptr<UnitModelSet> models = UnitModelSet::Load(kLevels + "/demo.ocs", kLevels, 0, options, error);
  ASSERT_TRUE(models) << error;
  world::ModelSetUnitTypes types(*models);
  world::UnitTable table(64, 64, 31, P, &types, &game->LocalPlayer(), session.Scenario().setup);

  // A GL-free root over the game, its command file read as the program reads it.
  const std::unique_ptr<InterfaceRoot> rootHolder = skin_windows::EmptyGameRoot();
  InterfaceRoot& root = *rootHolder;
  root.localPlayer = &game->LocalPlayer();
  root.commandLinks = {&table, models.get(), nullptr, &game->Scenario(), game.get()};
  ASSERT_TRUE(root.LoadCommandFilePath(kLevels + "/demo.uia", kLevels,
                                       static_cast<uint32_t>(models->types.types.size()), false, error))
      << error;
  ASSERT_EQ(root.commandSet.buttons.size(), 5u);
  root.ResolveCommandHotkeys();

  TableOutlet outlet;
  outlet.table = &table;
  outlet.root = &root;
  game->SetOutlet(&outlet);
  MessageClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", harness.EnginePort(), 0, "anna", &game->Files(), nullptr, 0, keys[0]));
  game->SetEngine(&client);
  // Each pump prunes the selection and refreshes the command buttons, so button availability
  // follows the current selection while a test waits.
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) {
    return PumpGameUntil(*game, done, limitMs, [&] {
      game->LocalPlayer().PruneSelection(game->frameClock);
      root.UpdateCommandButtons();
    });
  };
  // The unit table is empty until the engine has sent a complete world, so units cannot be looked
  // up before this point.
  ASSERT_TRUE(until([&] { return outlet.completeEnds > 0; }, 20000)) << harness.EngineOutput();

  // An own infantry unit and an enemy.
  uint16_t own = 0, enemy = 0;
  // A zero id means "not found yet", and the loop ends once both ids are set. The own unit must be
  // owner 0 with type 0, while the enemy can be any present unit of owner 1.
  for (uint32_t s = 2 * P + 2; s < 64 && (own == 0 || enemy == 0); ++s) {
    const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
    if (!r.present) continue;
    if (r.owner == 0 && r.type == 0 && own == 0) own = static_cast<uint16_t>(s);
    if (r.owner == 1 && enemy == 0) enemy = static_cast<uint16_t>(s);
  }
  ASSERT_NE(own, 0);
  ASSERT_NE(enemy, 0);
  // The game stays paused until this run request arrives, and orders are only checked once it
  // reports unpaused.
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game->paused; }, 10000));
  game->LocalPlayer().AddToSelection(own);
  // A Stop button with nonzero availability shows that the selection has reached the buttons, so
  // the hotkey has something to act on.
  ASSERT_TRUE(until([&] { return root.commandSet.buttons[kStop].available != 0; }, 5000));

  // S: within 3 s the unit's order is Stop.
  ASSERT_TRUE(root.PressCommandHotkey(false, platform::ParseKeyName("S")));
  EXPECT_TRUE(until([&] { return table.Record(own).orderCode == kStop; }, 3000)) << int{table.Record(own).orderCode};

  // The right click's move to an open cell four cells along the row.
  const world::UnitRecord start = table.Record(own);
  const uint32_t cellX = start.x + 4u, cellY = start.y;
  // x takes the low 12 bits and y starts at bit 12, so x=10, y=7 packs to 28682. The expected Move
  // batch also adds the unit's level from bit 24.
  const uint32_t cell = cellX | (cellY << 12);
  ASSERT_TRUE(root.IssueCommandByKind(6, cell, true));
  auto distance = [&] {
    const world::UnitRecord& r = table.Record(own);
    return std::abs(static_cast<int>(r.x) - static_cast<int>(cellX)) + std::abs(static_cast<int>(r.y) - static_cast<int>(cellY));
  };
  // The distance is a Manhattan distance measured just after the order is issued, so the check
  // only needs the unit to get closer, not to arrive.
  const int before = distance();
  EXPECT_TRUE(until([&] { return distance() < before; }, 10000)) << harness.EngineOutput();

  // The attack names the enemy.
  ASSERT_TRUE(root.IssueCommandByKind(7, enemy, false));

  // The replay holds the three orders once the engine has recorded the last of them.
  const std::vector<std::vector<uint8_t>> expected{
      Join({{1, 3}, Le16(own), {kStop}}),
      Join({{1, 2}, Le16(own), {kMove}, Le32(cell | (uint32_t{start.level} << 24))}),
      Join({{1, 2}, Le16(own), {kAttack}, Le32(enemy)}),
  };
  // The wait's result is ignored on purpose: if too few batches appear in time, the EXPECT_EQ
  // below reports the mismatch with whatever was read last.
  std::vector<std::vector<uint8_t>> batches;
  until([&] {
    batches = CommandBatches(harness.UserDataFolder() + "/replays");
    return batches.size() >= expected.size();
  }, 10000);
  EXPECT_EQ(batches, expected);
  harness.Kill();
}

}  // namespace
