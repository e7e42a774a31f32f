// The generated 1,000-unit scenario played for 600 ticks by two joined players whose
// command batches include commands given from the past: the timeline, a saved state written
// at tick 600 and the world updates a joined client received must keep the values recorded
// here. Changes made for speed must never change what the engine computes or sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoScenario.h"
#include "EngineHarness.h"
#include "PlayHelpers.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "host/ClientView.h"
#include "host/EngineGame.h"
#include "host/ReplayFile.h"
#include "net/Sha512.h"
#include "sim/TimelineDump.h"

namespace {

namespace fs = std::filesystem;
using play_helpers::FakeTime;
using play_helpers::UnitOf;

// Recorded on the code before any of the speed changes.
constexpr uint64_t kGoldenTimelineHash = 0xe581aefb1209887dull;
constexpr char kGoldenSavedState[] =
    "633c9df77013cfdb115cf9c04c2049863aee2bbd526f5e85fbbe036681a9442576507bbf116975652344dda8caad9c65d308cedcd345f49e47295aa5345b685f";
constexpr char kGoldenWorldUpdates[] =
    "ccfc74536ae5f28e517193bcbd0855981cef671fddd7bc8a27897298092db69754e1c2f2d673546842ff67815a04926e6c19b2afb8d1f87ec646ab379e9fee24";

std::string Hex(const Sha512Hash& hash) {
  std::string out;
  char pair[3];
  for (uint8_t b : hash) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    out += pair;
  }
  return out;
}

class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

bool IsWorldUpdate(uint8_t kind) {
  return kind == client_kind::kChanges || kind == client_kind::kChangesCatchingUp || kind == client_kind::kFull ||
         kind == client_kind::kFullAfterJump;
}

struct GoldenRun {
  uint64_t timelineHash = 0;
  std::string savedState;
  std::string worldUpdates;
  uint32_t updateMessages = 0;
  uint32_t afterJump = 0;
  bool jumpedBack = false;
  // Passes after which an updater's tree held a unit otherwise than its version reads.
  uint32_t treeMismatches = 0;
  // Checks that found a chain of versions out of tick order.
  uint32_t unorderedChains = 0;
  // Passes after which a slot's note of its linked version's tick was wrong, and the first.
  uint32_t wrongNotes = 0;
  std::string firstWrongNote;
  // Passes after which some updater kept beside its cursors what a version no longer holds,
  // and the first; the most entries kept after a pass (searches keep them).
  uint32_t wrongKept = 0;
  std::string firstWrongKept;
  uint32_t mostKept = 0;
  // The same over passes of the game restored from the saved state.
  uint32_t restoredPasses = 0;
  uint32_t restoredWrongKept = 0;
  std::string restoredFirstWrongKept;
  uint32_t restoredMostKept = 0;
};

// Checks what every updater keeps beside its cursors against the pool after a pass: counts
// a pass with a wrong entry (keeping the first text) and the most entries held.
void CheckKept(EngineGame& game, uint32_t& wrong, std::string& first, uint32_t& most) {
  std::string error;
  bool agree = true;
  for (sim::Updater* u : game.Updaters().Ordered()) {
    uint32_t held = 0;
    if (agree && !u->Cursors().KeptAgree(game.World().Pool(), error, &held)) agree = false;
    most = std::max(most, held);
  }
  if (!agree && wrong++ == 0) first = error;
}

// True when every object's chain of versions is in tick order (resyncs walk on from a
// cursor on that ground).
bool ChainsInTickOrder(const sim::WorldTimeline& world) {
  for (uint32_t object = 0; object < world.HighWaterMark(); ++object) {
    uint32_t last = 0;
    for (sim::SlotRef at = world.Head(object); at != sim::kNoSlot; at = world.Next(at)) {
      if (world.Version(at).Tick() < last) return false;
      last = world.Version(at).Tick();
    }
  }
  return true;
}

class GoldenScale : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  engine_harness::EngineHarness harness;

  GoldenRun Play() {
    GoldenRun out;
    // Relative paths, so the saved state names the scenario the same wherever the test runs.
    WorkingFolder folder(dir.Path());
    const demo::GeneratedSizes sizes = demo::SizeScenario(1000, 4, 600);
    std::string error;
    EXPECT_TRUE(demo::WriteGeneratedScenario("scale", sizes, error)) << error;
    fs::create_directories("data");
    Configuration configuration;
    configuration.userDataFolder = (fs::path(dir.Path()) / "data").string();
    configuration.AIDebugging = 4242;  // the game's random seed
    EngineCommandLine line;
    line.scenarioPath = std::string("scale/") + demo::kEntryFile;
    line.playerMask = 3;
    line.enginePort = harness.EnginePort();
    line.clientPort = 0;
    FakeTime time;
    EngineGame game(line, configuration, time.Clock(), [](int) {});
    EXPECT_TRUE(game.Ready());
    if (!game.Ready()) return out;
    for (ClientView& view : game.Views()) view.energy = view.energyMaximum = 1e9;
    game.StartClock();
    game.Pause();

    MessageClient clients[2];
    const GameFilesDescription files = game.Game().files;
    for (uint32_t p = 0; p < 2; ++p) {
      const std::string joinError = harness.JoinWhileServing(clients[p], p, game.Keys()[p], files,
                                                             p == 0 ? "anna" : "bert", [&] { game.Pass(); });
      EXPECT_EQ(joinError, "");
      if (!joinError.empty()) return out;
    }
    for (int n = 0; n < 5; ++n) game.Pass();

    Sha512 updates;
    auto take = [&](uint8_t kind, uint32_t parameter, std::span<const uint8_t> data) {
      if (!IsWorldUpdate(kind)) return;
      ByteWriter header;
      header.U8(kind);
      header.U32(parameter);
      header.U32(static_cast<uint32_t>(data.size()));
      updates.Update(header.Bytes().data(), header.Bytes().size());
      updates.Update(data.data(), data.size());
      ++out.updateMessages;
      if (kind == client_kind::kFullAfterJump) ++out.afterJump;
    };
    // Everything the engine sent so far (the kernel's loopback buffers hold a pass's sends).
    auto drain = [&](int quietMs) {
      while (auto m = harness.ReadMessage(clients[0], 0)) take(m->kind, m->parameter, m->data);
      for (int quiet = 0; quiet <= quietMs;) {
        ClientMessage message;
        const int event = clients[0].Poll(message);
        if (event == MessageClient::Message) {
          take(message.kind, message.parameter, message.data);
          quiet = 0;
          continue;
        }
        if (quietMs == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++quiet;
      }
      ClientMessage ignored;
      while (clients[1].Poll(ignored) == MessageClient::Message) {
      }
    };
    auto receive = [&](int player, uint8_t kind, const std::vector<uint8_t>& data) {
      ServerMessage message;
      message.player = player;
      message.kind = kind;
      message.data = data;
      game.Receive(MessageServer::Message, message);
    };
    auto order = [](uint32_t unit, uint8_t code) {
      return std::vector<uint8_t>{1, 3, static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8), code};
    };
    receive(0, 37, {});
    receive(1, 37, {});
    EXPECT_FALSE(game.Paused());

    const uint32_t period = game.Clock().TickPeriod();
    uint32_t redFirst = 0, redSecond = 0, blueFirst = 0, blueSecond = 0;
    for (int pass = 0; pass < 100000 && game.Clock().presentTick < 600; ++pass) {
      time.now += period;
      game.Pass();
      drain(0);
      // Searches answer from the positions and footprints the trees keep: they must be what
      // the versions in force say.
      for (sim::Updater* u : game.Updaters().Ordered()) {
        if (!u->TreeStale() && !u->TreeStorage().KeptItemsMatchSource()) ++out.treeMismatches;
      }
      if (pass % 20 == 0 && !ChainsInTickOrder(game.World())) ++out.unorderedChains;
      // Walks read linked versions' ticks from the notes beside the pool.
      if (std::string error; !game.World().Pool().NotesAgree(error)) {
        if (out.wrongNotes++ == 0) out.firstWrongNote = error;
      }
      // Searches read the active bit and owner of versions from entries kept beside the
      // cursors: they must be what the versions hold.
      CheckKept(game, out.wrongKept, out.firstWrongKept, out.mostKept);
      const uint32_t tick = game.Clock().presentTick;
      if (tick == 10 && redFirst == 0) {
        redFirst = UnitOf(game.PresentUpdater(), 0);
        redSecond = UnitOf(game.PresentUpdater(), 0, redFirst + 50);
        blueFirst = UnitOf(game.PresentUpdater(), 1);
        blueSecond = UnitOf(game.PresentUpdater(), 1, blueFirst + 50);
        receive(0, kCommandBatchKind, order(redFirst, 2));    // stop
        receive(1, kCommandBatchKind, order(blueFirst, 1));   // hunt
        receive(1, kCommandBatchKind, order(blueSecond, 2));  // stop
      }
      if (tick == 400 && !out.jumpedBack) {
        // Player 0 travels to half the present updater's tick and commands units there, then
        // comes back at double speed; player 1 commands from the present meanwhile.
        const uint32_t past = game.PresentUpdater().TargetTick() / 2;
        receive(0, kCommandBatchKind, {1, 1, static_cast<uint8_t>(past), static_cast<uint8_t>(past >> 8),
                                       static_cast<uint8_t>(past >> 16), 0});
        out.jumpedBack = game.Views()[0].followed != &game.PresentUpdater();
      }
      if (tick == 404 && out.jumpedBack) {
        receive(0, kCommandBatchKind, order(redSecond, 2));
        receive(0, kCommandBatchKind, order(redFirst, 1));
        receive(1, kCommandBatchKind, order(blueFirst, 2));
        receive(0, kCommandBatchKind, {1, 12});
      }
    }
    EXPECT_EQ(game.Clock().presentTick, 600u);
    game.Pause();
    const std::string savePath = game.ProfilesFolder() + "/golden.sts";
    std::vector<uint8_t> saveBytes(savePath.begin(), savePath.end());
    saveBytes.push_back(0);
    receive(0, 40, saveBytes);
    EXPECT_EQ(game.LastSavePath(), savePath);
    // The file names the scenario's files by their full paths: the test's folder is replaced
    // by "@" so the value holds wherever the test runs.
    std::vector<uint8_t> saved = testing_support::ReadBytes(savePath);
    const std::string folderPath = fs::canonical(dir.Path()).string();
    for (auto at = std::search(saved.begin(), saved.end(), folderPath.begin(), folderPath.end()); at != saved.end();
         at = std::search(at, saved.end(), folderPath.begin(), folderPath.end())) {
      at = saved.erase(at, at + static_cast<std::ptrdiff_t>(folderPath.size()));
      at = saved.insert(at, '@') + 1;
    }
    out.savedState = Hex(Sha512Digest(saved));
    out.timelineHash = sim::TimelineHash(game.World());
    drain(200);
    Sha512Hash digest;
    updates.Final(digest);
    out.worldUpdates = Hex(digest);

    // The game restored from that saved state plays on with entries kept anew.
    EngineCommandLine restoredLine;
    restoredLine.scenarioPath = savePath;
    restoredLine.enginePort = 0;
    FakeTime restoredTime;
    EngineGame restored(restoredLine, configuration, restoredTime.Clock(), [](int) {});
    EXPECT_TRUE(restored.Ready());
    if (!restored.Ready()) return out;
    restored.StartClock();
    for (; out.restoredPasses < 40; ++out.restoredPasses) {
      restoredTime.now += period;
      restored.Pass();
      CheckKept(restored, out.restoredWrongKept, out.restoredFirstWrongKept, out.restoredMostKept);
    }
    return out;
  }
};

TEST_F(GoldenScale, ThousandUnitsForSixHundredTicksKeepTheirRecordedResults) {
  const GoldenRun run = Play();
  EXPECT_TRUE(run.jumpedBack) << "player 0 never reached the past";
  EXPECT_GT(run.updateMessages, 100u);
  EXPECT_GT(run.afterJump, 0u) << "the client never saw its jump";
  EXPECT_EQ(run.treeMismatches, 0u);
  EXPECT_EQ(run.unorderedChains, 0u);
  EXPECT_EQ(run.wrongNotes, 0u) << run.firstWrongNote;
  EXPECT_EQ(run.wrongKept, 0u) << run.firstWrongKept;
  EXPECT_GT(run.mostKept, 500u) << "the searches kept hardly any entries";
  EXPECT_EQ(run.restoredPasses, 40u);
  EXPECT_EQ(run.restoredWrongKept, 0u) << run.restoredFirstWrongKept;
  EXPECT_GT(run.restoredMostKept, 500u) << "the restored game's searches kept hardly any entries";
  std::printf("timeline %016llx\nsaved state %s\nworld updates %s (%u messages, %u after the jump)\n",
              static_cast<unsigned long long>(run.timelineHash), run.savedState.c_str(), run.worldUpdates.c_str(),
              run.updateMessages, run.afterJump);
  EXPECT_EQ(run.timelineHash, kGoldenTimelineHash);
  EXPECT_EQ(run.savedState, kGoldenSavedState);
  EXPECT_EQ(run.worldUpdates, kGoldenWorldUpdates);
}

// What a generated scenario's units did in 60 ticks: how many left their cell and how many
// rounds were spent, over every unit the present updater holds.
struct UnitsAfterPlay {
  uint32_t units = 0;
  uint32_t moved = 0;
  int64_t roundsSpent = 0;
};

UnitsAfterPlay PlayGenerated(bool standing) {
  UnitsAfterPlay out;
  testing_support::TempDir dir;
  demo::GeneratedSizes sizes = demo::SizeScenario(200, 4, 60);
  sizes.standing = standing;
  std::string error;
  EXPECT_TRUE(demo::WriteGeneratedScenario(dir / "scale", sizes, error)) << error;
  Configuration configuration;
  configuration.userDataFolder = dir.Path();
  configuration.AIDebugging = 4242;
  EngineCommandLine line;
  line.scenarioPath = dir / "scale" + "/" + demo::kEntryFile;
  line.enginePort = 0;
  FakeTime time;
  EngineGame game(line, configuration, time.Clock(), [](int) {});
  EXPECT_TRUE(game.Ready());
  if (!game.Ready()) return out;
  game.StartClock();
  struct Start {
    uint32_t object;
    int64_t x, y, ammo;
  };
  std::vector<Start> starts;
  const sim::Updater& present = game.PresentUpdater();
  for (uint32_t o = present.World().FirstUnitObject(); o < present.World().HighWaterMark(); ++o) {
    if (const sim::TimelineRecord* v = present.CursorVersion(o); sim::TimelineRecord::IsPresent(v)) {
      starts.push_back({o, sim::unit::x.Read(*v), sim::unit::y.Read(*v), sim::unit::ammo.Read(*v)});
    }
  }
  const uint32_t period = game.Clock().TickPeriod();
  for (int pass = 0; pass < 1000 && game.Clock().presentTick < 60; ++pass) {
    time.now += period;
    game.Pass();
  }
  for (const Start& start : starts) {
    const sim::TimelineRecord* v = present.CursorVersion(start.object);
    if (!sim::TimelineRecord::IsPresent(v)) continue;
    ++out.units;
    if (sim::unit::x.Read(*v) != start.x || sim::unit::y.Read(*v) != start.y) ++out.moved;
    out.roundsSpent += start.ammo - sim::unit::ammo.Read(*v);
  }
  return out;
}

// The combat benchmark's baseline: the same units, standing, neither move nor fire; in
// combat they march and shoot.
TEST(GeneratedScenario, StandingUnitsNeitherMoveNorFireWhereHuntingOnesDo) {
  const UnitsAfterPlay standing = PlayGenerated(true);
  EXPECT_EQ(standing.units, 200u);
  EXPECT_EQ(standing.moved, 0u);
  EXPECT_EQ(standing.roundsSpent, 0);
  const UnitsAfterPlay combat = PlayGenerated(false);
  EXPECT_GT(combat.moved, 0u);
  EXPECT_GT(combat.roundsSpent, 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define GOLDEN_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GOLDEN_TESTS_ASAN 1
#endif
#endif

// Filling a pool of 50,000 versions through play takes minutes under the sanitizers, where
// the pool's own exhaustion test (RecordPoolTests) runs instead.
#ifndef GOLDEN_TESTS_ASAN
// A generated scenario whose timeline was sized for a few ticks of play, played on: once
// every record slot is taken the engine stops with its error text instead of going on with
// a timeline it can no longer write.
TEST(ScalePool, APoolThatRunsDryInPlayStopsTheGameWithAClearError) {
  testing_support::TempDir dir;
  const demo::GeneratedSizes sizes = demo::SizeScenario(1000, 4, 1);
  std::string error;
  ASSERT_TRUE(demo::WriteGeneratedScenario(dir / "scale", sizes, error)) << error;
  const auto play = [&] {
    Configuration configuration;
    configuration.userDataFolder = dir.Path();
    configuration.AIDebugging = 4242;
    EngineCommandLine line;
    line.scenarioPath = dir / "scale" + "/" + demo::kEntryFile;
    line.enginePort = 0;
    FakeTime time;
    EngineGame game(line, configuration, time.Clock(), [](int) {});
    if (!game.Ready()) std::exit(3);
    game.StartClock();
    const uint32_t period = game.Clock().TickPeriod();
    for (int pass = 0; pass < 4000; ++pass) {
      time.now += period;
      game.Pass();
    }
    std::exit(0);  // never ran dry
  };
  EXPECT_EXIT(play(), ::testing::ExitedWithCode(1), "ran out of timeline record slots");
}
#endif

}  // namespace
