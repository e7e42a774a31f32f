// The unit and resource logs, byte for byte for a small fixed world.
#include <gtest/gtest.h>

#include "SimScenario.h"
#include "TestSupport.h"
#include "host/SimulationLogs.h"
#include "sim/WorldTimeline.h"

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Two players, three units (objects 6, 7 and 8; unit 8 appears only at tick 50), every
// logged word set by hand.
struct LogWorld {
  // Built before the constructor body runs, so the body can overwrite the records the builder
  // made.
  std::unique_ptr<simtest::TestWorld> game = simtest::ScenarioBuilder()
                                                 .Players(2)
                                                 .Unit({.owner = 0})
                                                 .Unit({.owner = 1})
                                                 .Unit({.owner = 0, .tick = 50})
                                                 .Build();

  LogWorld() {
    sim::WorldTimeline& world = game->world;
    // Adds a Refreshed version of object 6 stamped at tick 20, with several fields packed into
    // each word. words[5] is all ones, so the log must print it unsigned as 4294967295.
    game->AddVersion(6, 20, sim::RecordKind::Refreshed, [](sim::TimelineRecord& v) {
      v.words[2] = 5 | (7u << 6) | (9u << 16) | (3u << 26);
      v.words[3] = 12 | (345u << 12) | (1u << 28);
      v.words[4] = 100 | (200u << 12) | (4u << 24) | (6u << 29);
      v.words[5] = 0xFFFFFFFFu;
      v.words[6] = 1234 | (77u << 16) | (2u << 25);
      v.words[7] = 4242 | (7u << 29);
      v.words[8] = 300 | (200u << 9) | (50u << 17) | (3u << 23) | (5u << 25) | (15u << 28);
    });
    // Object 7's head record is cleared and rebuilt by hand, with kNoSlot in word 1.
    sim::TimelineRecord& u7 = game->Head(7);
    u7.words = {};
    u7.words[0] = (1u << 28) | 25;  // kind 1, tick 25
    u7.words[1] = sim::kNoSlot;
    u7.words[3] = 15u << 28;
    u7.words[4] = 1;

    // Word 1 is saved and put back around the clear so the record keeps that link. Both resource
    // records, objects 3 and 4, are rebuilt this way.
    sim::TimelineRecord& p0 = game->Head(3);
    const sim::SlotRef keep = p0.words[1];
    p0.words = {};
    p0.words[1] = keep;
    p0.words[2] = (static_cast<uint32_t>(-5) & 0x3FFFFFu) << 4;  // bit 25 set: negative
    p0.words[3] = 300 | (17u << 19);
    p0.words[4] = 1 | (0xBEEFu << 16);
    p0.words[5] = 3 | (70000u << 15);
    p0.words[6] = 4000000000u;
    p0.words[7] = 5;
    p0.words[8] = 1 | (2u << 16);
    p0.words[9] = 3 | (4u << 16);
    sim::TimelineRecord& p1 = game->Head(4);
    const sim::SlotRef keep1 = p1.words[1];
    p1.words = {};
    p1.words[0] = 7;
    p1.words[1] = keep1;
    (void)world;
  }
};

// One line for each object with a version in force at tick 30. Object 8 has none yet, so only 6
// and 7 appear. The first three columns come from the updater: tick 30, its address in hex, and
// 1.5 with three decimals.
constexpr char kUnitLines[] =
    "30,0x1234,1.500,6,1,12,20,58,5,3,4242,4294967295,1234,7,9,100,200,4,6,345,300,5,200,77,3,50,2,15\n"
    "30,0x1234,1.500,7,15,0,25,1,0,0,0,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0\n";
// 0xBEEF is printed as 48879 and 4000000000 stays unsigned, while the field packed from -5 comes
// back signed.
constexpr char kResourceLines[] =
    "30,0x1234,1.500,3,0,-5,300,17,70000,4000000000,5,48879,1,2,3,4\n"
    "30,0x1234,1.500,4,7,0,0,0,0,0,0,0,0,0,0,0\n";

}  // namespace

TEST(SimulationLogs, HeadersAndLinesAreByteExact) {
  LogWorld fixture;
  ASSERT_TRUE(fixture.game);
  sim::WorldTimeline& world = fixture.game->world;
  // Nine objects, numbered 0 to 8.
  ASSERT_EQ(world.HighWaterMark(), 9u);
  sim::RecordCursors cursors(world);
  // Each cursor is set to the version in force at tick 30, as an updater at that tick would see
  // it.
  for (uint32_t object = 0; object < world.HighWaterMark(); ++object) cursors[object] = world.VersionInForce(object, 30);
  ASSERT_EQ(cursors[8], sim::kNoSlot);

  TempDir dir;
  {
    SimulationLogs logs(dir.Path());
    const LoggedUpdater updater{30, reinterpret_cast<const void*>(uintptr_t{0x1234}), 1.5, &cursors};
    logs.Write(world, updater);
    // Flushed at once: the files are complete while the engine runs.
    EXPECT_EQ(ReadFile(dir / "unit_log.csv"), std::string(kUnitLogHeader) + kUnitLines);
    EXPECT_EQ(ReadFile(dir / "resource_log.csv"), std::string(kResourceLogHeader) + kResourceLines);
    // A second Write on the same object appends lines only, so each SimulationLogs writes the
    // header once.
    logs.Write(world, updater);
  }
  // Checked after the scope closes, so the second batch must also be on disk once logs is
  // destroyed.
  EXPECT_EQ(ReadFile(dir / "unit_log.csv"), std::string(kUnitLogHeader) + kUnitLines + kUnitLines);
  EXPECT_EQ(ReadFile(dir / "resource_log.csv"), std::string(kResourceLogHeader) + kResourceLines + kResourceLines);
}

TEST(SimulationLogs, FirstDumpWritesBothHeadersAndTruncatesOldLogs) {
  LogWorld fixture;
  sim::WorldTimeline& world = fixture.game->world;
  sim::RecordCursors cursors(world);  // no version in force anywhere
  TempDir dir;
  // A unit log from an earlier run already exists, and the first Write must replace it.
  testing_support::WriteFile(dir / "unit_log.csv", std::string("old run\n"));
  SimulationLogs logs(dir.Path());
  // Default cursors hold no version, so both files get their header and no lines.
  logs.Write(world, {0, nullptr, 1.0, &cursors});
  EXPECT_EQ(ReadFile(dir / "unit_log.csv"), kUnitLogHeader);
  EXPECT_EQ(ReadFile(dir / "resource_log.csv"), kResourceLogHeader);
}

TEST(SimulationLogs, UnwritableFolderLosesLinesQuietly) {
  LogWorld fixture;
  sim::RecordCursors cursors(fixture.game->world);
  // Files cannot be opened in a folder that does not exist. Write must still return without
  // throwing, which is all this test checks.
  SimulationLogs logs("/nonexistent-folder-for-logs");
  logs.Write(fixture.game->world, {0, nullptr, 1.0, &cursors});
  SUCCEED();
}
