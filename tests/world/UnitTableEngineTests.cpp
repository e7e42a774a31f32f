// The unit table fed by a real Tidewarden on the demo level (fog of war off): after the join
// it holds exactly the layout's units; once the game runs they move; its object list reads
// back through the engine's reader as the demo's layout; the first environment item is the
// scenario's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "EngineHarness.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "host/EngineLink.h"
#include "host/GameLoader.h"
#include "host/ObjectLayout.h"
#include "net/MessageClient.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "sys/Clock.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

using engine_harness::EngineHarness;
using engine_harness::EngineLaunch;

const std::string kLevels = VORLEN_LEVELS_FOLDER;
const std::string kDemo = kLevels + "/demo.tsc";

// Hands the game's world updates to the table; counts the whole-world ends and keeps the
// first environment the engine sent.
struct TableOutlet : ClientGameOutlet {
  world::UnitTable* table = nullptr;
  int completeEnds = 0;
  bool environmentSeen = false;
  world::EnvironmentBlock firstEnvironment;
  void ApplyWorldUpdate(uint8_t, int mode, uint32_t tick, std::span<const uint8_t> data, double clock) override {
    table->ApplyWorldUpdate(data, mode == 1, clock, tick);
    // An environment item (sub-kind 2) comes right after the player rows.
    if (!environmentSeen && mode == 1 && data.size() > 1) {
      size_t at = 1;
      while (at < data.size() && data[at] == 1) at += 22;
      if (at < data.size() && data[at] == 2) {
        environmentSeen = true;
        firstEnvironment = table->Environment();
      }
    }
    if (mode == 1 && table->CompleteCursor() == 0 && table->EndIndex() > 0) ++completeEnds;
  }
  void EndWorldFrame() override { table->EndFrame(false); }
};

struct Pumped {
  std::unique_ptr<ClientGame> game;
  MessageClient client;
  TableOutlet outlet;

  bool Until(const std::function<bool()>& done, uint32_t limitMs = 20000) {
    // A liveness limit: longer in the sanitizer build.
    const auto liveness = static_cast<uint32_t>(testing_support::LimitMs(static_cast<int>(limitMs)));
    const uint32_t start = sys::MonotonicMs();
    while (!done()) {
      if (sys::MonotonicMs() - start > liveness || game->ConnectionLost()) return false;
      game->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

TEST(UnitTableEngine, TheTableMirrorsTheDemosUnits) {
  // Fog of war off: every unit comes as a full item.
  testing_support::TempDir home;
  std::filesystem::create_directories(home / "Documents/Vorlen");
  testing_support::WriteFile(home / "Documents/Vorlen/configuration.ini", "EnableFogOfWar=0\n");
  EngineHarness harness;
  EngineLaunch launch;
  launch.scenarioPath = kDemo;
  launch.playerMask = 1;
  launch.env = {{"HOME", home.Path()}, {"XDG_DOCUMENTS_DIR", home / "Documents"}};
  ASSERT_TRUE(harness.Launch(launch));
  ASSERT_TRUE(harness.AcceptLink()) << harness.EngineOutput();
  ASSERT_FALSE(harness.ReadProgressWords().empty());
  std::vector<uint8_t> block;
  ASSERT_TRUE(harness.ReadKeyBlock(block)) << harness.EngineOutput();
  const PlayerKeyTable keys = DecodeKeyBlock(std::span<const uint8_t, kKeyBlockSize>(block.data(), kKeyBlockSize));

  Pumped a;
  std::string error;
  a.game = ClientGame::Open(kDemo, false, false, error);
  ASSERT_TRUE(a.game) << error;
  GameSession session(0);
  session.SetScenarioFile(kDemo);
  ASSERT_EQ(session.ScenarioReadError(), "");
  a.game->SetScenario(session.Scenario(), 0);
  const uint32_t P = static_cast<uint32_t>(session.Scenario().PlayerCount());

  UnitModelSetOptions options;
  options.uploads = false;
  std::unique_ptr<UnitModelSet> models = UnitModelSet::Load(kLevels + "/demo.ocs", kLevels, 0, options, error);
  ASSERT_TRUE(models) << error;
  world::ModelSetUnitTypes types(*models);
  world::UnitTable table(64, 64, 31, P, &types, &a.game->LocalPlayer(), session.Scenario().setup);
  a.outlet.table = &table;
  a.game->SetOutlet(&a.outlet);
  ASSERT_TRUE(a.client.Connect("127.0.0.1", harness.EnginePort(), 0, "anna", &a.game->Files(), nullptr, 0, keys[0]));
  a.game->SetEngine(&a.client);
  // Every world update as the fuzz target reads it: kind, u32 tick, u16 length, bytes.
  std::vector<std::vector<uint8_t>> recorded;
  a.game->messageObserver = [&](uint8_t kind, uint32_t tick, std::span<const uint8_t> data) {
    if (kind < 65 || kind > 68) return;
    ByteWriter out;
    out.U8(kind).U32(tick).U16(static_cast<uint16_t>(data.size())).Raw(data);
    recorded.push_back(out.Take());
  };

  // The join: a whole world while paused.
  ASSERT_TRUE(a.Until([&] { return a.outlet.completeEnds > 0; })) << harness.EngineOutput();
  ASSERT_TRUE(a.game->paused);

  // Exactly the layout's units, as the engine places them.
  std::vector<ObjectLayoutRecord> records;
  ASSERT_TRUE(LoadObjectLayout(kLevels + "/demo.olo", records, error)) << error;
  const std::vector<InitialObject> layout =
      ValidateObjectLayout(records, models->types, ObjectLayoutCheck{static_cast<int>(P), 31});
  ASSERT_EQ(layout.size(), 16u);
  std::set<uint32_t> expected;
  for (const InitialObject& o : layout) {
    SCOPED_TRACE(o.object);
    expected.insert(o.object);
    const world::UnitRecord& r = table.Record(static_cast<uint16_t>(o.object));
    EXPECT_TRUE(r.present);
    EXPECT_TRUE(r.detailed);
    EXPECT_EQ(r.x, o.record.x);
    EXPECT_EQ(r.y, o.record.y);
    EXPECT_EQ(r.level, o.record.layer);
    EXPECT_EQ(r.type, o.record.cls);
    EXPECT_EQ(r.owner, o.record.owner);
    EXPECT_EQ(r.health, o.record.hp);
  }
  std::set<uint32_t> present;
  for (uint32_t s = 0; s < world::UnitTable::kSlots; ++s)
    if (table.Record(static_cast<uint16_t>(s)).present) present.insert(s);
  EXPECT_EQ(present, expected);
  EXPECT_GE(*present.begin(), 2 * P + 2);

  // The first environment item is the scenario's own.
  ASSERT_TRUE(a.outlet.environmentSeen);
  world::UnitTable fromScenario(64, 64, 31, P, &types, nullptr, session.Scenario().setup);
  EXPECT_EQ(a.outlet.firstEnvironment.target, fromScenario.Environment().target);
  EXPECT_EQ(a.outlet.firstEnvironment.previous, fromScenario.Environment().previous);

  // The object list reads back through the engine's reader as the demo's layout.
  std::vector<ObjectLayoutRecord> saved;
  ASSERT_TRUE(ReadObjectLayout(table.ObjectListBytes(), saved, error)) << error;
  const std::vector<InitialObject> again =
      ValidateObjectLayout(saved, models->types, ObjectLayoutCheck{static_cast<int>(P), 31});
  ASSERT_EQ(again.size(), layout.size());
  for (size_t i = 0; i < layout.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(again[i].object, layout[i].object);
    EXPECT_EQ(again[i].commander, layout[i].commander);
    EXPECT_EQ(again[i].record, layout[i].record);
  }

  // The engine loads the demo with the table's object list in place of its own.
  {
    testing_support::TempDir copy;
    std::filesystem::copy(kLevels, copy / "demo", std::filesystem::copy_options::recursive);
    ASSERT_TRUE(table.SaveObjectList(copy / "demo/demo.olo"));
    LoadOptions load;
    load.playerMask = 1;
    const LoadResult loaded = LoadGameFromEntryFile(copy / "demo/demo.tsc", load);
    ASSERT_TRUE(loaded.Loaded()) << loaded.error;
    EXPECT_EQ(loaded.game->initialObjects, layout);
  }

  // Running: some unit moves.
  ASSERT_TRUE(a.client.Send(37, {}));
  const bool moved = a.Until([&] {
    for (const InitialObject& o : layout) {
      const world::UnitRecord& r = table.Record(static_cast<uint16_t>(o.object));
      if (r.present && (r.x != o.record.x || r.y != o.record.y)) return true;
    }
    return false;
  }, 15000);
  EXPECT_TRUE(moved) << harness.EngineOutput();
  // The demo's sides meet: a destroyed unit is no longer present.
  const bool destroyed = a.Until([&] {
    for (const InitialObject& o : layout)
      if (!table.Record(static_cast<uint16_t>(o.object)).present) return true;
    return false;
  }, 30000);
  EXPECT_TRUE(destroyed);
  // With VORLEN_RECORD_WORLD_CORPUS naming a folder: the join's whole world, and the whole
  // session cut in runs of 40 updates, as seeds of the world-update fuzz target.
  if (const char* folder = std::getenv("VORLEN_RECORD_WORLD_CORPUS")) {
    for (size_t first = 0, n = 0; first < recorded.size(); first += 40, ++n) {
      std::vector<uint8_t> bytes;
      for (size_t i = first; i < recorded.size() && i < first + 40; ++i)
        bytes.insert(bytes.end(), recorded[i].begin(), recorded[i].end());
      testing_support::WriteFile(std::string(folder) + "/demo_" + std::to_string(n), bytes);
    }
  }
  for (uint32_t s = 0; s < 2 * P + 2; ++s) EXPECT_FALSE(table.Record(static_cast<uint16_t>(s)).present) << s;
  harness.Kill();
}

}  // namespace
