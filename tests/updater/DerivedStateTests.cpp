// Alliances, visibility and the tree of an updater brought in step with others outside its own
// step wait for their first use. Two copies of the same churning world with fog of war, one
// deriving at once and one deriving at first use, played by the same updaters with the same
// resyncs, jumps back, commands and changes of the simulated future (the first also keeps its
// units' cursors through resyncs where nothing could have moved them, the second takes every
// cursor again): after every frame the
// world and every updater's cursors and marks are the same, and whenever they are read the
// visibility sets (now and before), alliances and tree answers are too. A reader that skipped
// deriving first is told apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChurnWorld.h"
#include "UpdaterFixture.h"
#include "sim/TimelineDump.h"
#include "sim/UnitFields.h"

using namespace sim;
using updatertest::Game;
using namespace churn;

namespace {

struct Play {
  Game game;
  ChurnHooks hooks;
  std::vector<Updater*> updaters;

  Play(uint32_t seed, bool eager) : game(RandomWorld(seed)) {
    game.tables.deriveEagerly = eager;
    // The eager copy also takes every cursor again at each resync.
    game.tables.resyncEveryCursor = eager;
    game.tables.fogOfWar = true;
    // Sight radius 3 to 5 cells, height span 2: units see each other, and block each other's
    // line of sight, as they move.
    for (size_t i = 0; i < game.types.types.size(); ++i) {
      game.types.types[i]->value3 = static_cast<uint32_t>(3 + i) | (2u << 16);
    }
    hooks.seed = seed;
    // Two at the same pace from the same tick: the second is copied from the first after
    // each of its steps. The others run ahead, merge and are sent back.
    for (const double factor : {1.0, 1.0, 1.5, 3.0}) {
      auto u = std::make_unique<Updater>(game.world->world, game.tables, &hooks);
      u->SetSpeedFactor(factor);
      u->SetRunning(1);
      updaters.push_back(&game.set.Add(std::move(u)));
    }
  }
};

// What a reader of derived state finds, as text; `skipDeriving` reads the visibility sets as
// they stand (a reader that forgot to derive first).
std::string DerivedView(Updater& u, bool skipDeriving) {
  std::ostringstream out;
  const WorldTimeline& world = u.World();
  const uint32_t players = world.PlayerCount();
  const VisibilityState& sets = skipDeriving ? u.VisibilityAsKept() : u.Visibility();
  for (uint32_t p = 0; p < players; ++p) {
    out << "p" << p << ":";
    for (uint32_t object = world.FirstUnitObject(); object < world.HighWaterMark(); ++object) {
      const int now = sets.IsVisible(p, object) ? 1 : 0;
      const int before = sets.WasVisible(p, object) ? 2 : 0;
      if (now + before != 0) out << " " << object << "/" << now + before;
    }
    out << "\n";
  }
  if (skipDeriving) return out.str();
  for (uint32_t a = 0; a < players; ++a) {
    for (uint32_t b = 0; b < players; ++b) out << int{u.Alliances().Entry(a, b)};
  }
  out << "\n";
  const SpatialTree& tree = u.Tree();
  for (uint32_t object = world.FirstUnitObject(); object < world.HighWaterMark(); ++object) {
    if (tree.Contains(static_cast<uint16_t>(object))) out << object << " ";
  }
  out << "\n";
  for (int32_t layer = 0; layer < u.Game().layers; ++layer) {
    for (int32_t y = 0; y < u.Game().height; y += 3) {
      for (int32_t x = 0; x < u.Game().width; x += 3) {
        std::vector<uint16_t> found;
        tree.CollectInRadius(x, y, 2 + (x + y) % 4, layer, layer, found);
        out << found.size();
        for (const uint16_t o : found) out << "," << o;
        out << " " << tree.FindAt(x, y, layer, 0xFF) << ";";
      }
    }
  }
  return out.str();
}

// What every frame leaves, read without deriving anything.
std::string PlainView(Play& play) {
  std::ostringstream out;
  const WorldTimeline& world = play.game.world->world;
  out << std::hex << TimelineHash(world) << std::dec << "\n";
  for (Updater* u : play.updaters) {
    out << u->CurrentTick() << " " << u->TargetTick() << " " << u->Jumped() << u->Merged() << u->Resync()
        << u->EntriesValid() << ":";
    for (uint32_t object = 0; object < world.HighWaterMark(); ++object) {
      out << " " << u->Cursor(object) << (u->IsChanged(object) ? "*" : "");
    }
    out << "\n";
  }
  return out.str();
}

struct Outcome {
  uint32_t frames = 0;
  uint32_t reads = 0;            // frames whose derived state was read and compared
  uint32_t readsWhileWaiting = 0;  // of those, updaters read while their derived state waited
  uint32_t waitingAtFrameEnd = 0;
  uint32_t skippedDiffer = 0;    // reads without deriving that found other sets
  uint64_t unitResyncsKept = 0;  // resyncs of the first copy that kept its units' cursors
};

// Plays both copies side by side. With `skipDeriving` the deferred copy's sets are read as
// they stand; the differences are counted instead of failing.
Outcome PlayBoth(uint32_t seed, bool skipDeriving) {
  Play lazy(seed, false);
  Play eager(seed, true);
  Outcome outcome;
  for (uint32_t frame = 0; frame < 120; ++frame) {
    const uint32_t elapsed = 2 + Mix(seed, 5, frame, 0) % 6;
    lazy.game.Frame(elapsed);
    eager.game.Frame(elapsed);
    ++outcome.frames;
    for (Updater* u : lazy.updaters) outcome.waitingAtFrameEnd += u->DerivedStateWaiting() ? 1 : 0;
    EXPECT_EQ(PlainView(lazy), PlainView(eager)) << "frame " << frame;
    if (::testing::Test::HasFailure()) return outcome;

    const uint32_t roll = Mix(seed, 9, frame, 1);
    // Derived state read on some frames only: on the others it may wait across frames.
    if (roll % 4 != 0) {
      ++outcome.reads;
      for (size_t i = 0; i < lazy.updaters.size(); ++i) {
        outcome.readsWhileWaiting += lazy.updaters[i]->DerivedStateWaiting() ? 1 : 0;
        const std::string read = DerivedView(*lazy.updaters[i], skipDeriving);
        const std::string expected = DerivedView(*eager.updaters[i], false);
        if (skipDeriving) {
          // Only the visibility part: the faulty reader reads no more.
          outcome.skippedDiffer += expected.compare(0, read.size(), read) != 0 ? 1 : 0;
        } else {
          EXPECT_EQ(read, expected) << "frame " << frame << " updater " << i;
        }
      }
      if (::testing::Test::HasFailure()) return outcome;
    }
    for (Play* play : {&lazy, &eager}) {
      std::vector<Updater*>& us = play->updaters;
      // A resync where nothing forces one.
      if (roll % 3 == 0) us[roll / 3 % 4]->SetResync();
      if (roll % 11 == 0) {
        // An extra updater goes back in time and simulates again what others have passed.
        Updater& back = *us[2 + roll / 11 % 2];
        back.JumpTo(back.CurrentTick() > 30 ? back.CurrentTick() - 10 - roll / 32 % 20 : 0);
      }
      if (roll % 5 == 0) {
        // A command given from an updater that may be behind the others.
        Updater& from = *us[roll / 5 % 4];
        const WorldTimeline& world = from.World();
        for (uint32_t object = world.FirstUnitObject() + roll / 64 % 40; object < world.HighWaterMark(); ++object) {
          const TimelineRecord* v = from.CursorVersion(object);
          if (v == nullptr || !TimelineRecord::IsActive(v)) continue;
          from.RecordUnitCommand(static_cast<uint32_t>(unit::owner.Read(*v)), object, 2, 0, false, false, false);
          break;
        }
      }
      if (roll % 7 == 0) ++play->hooks.salt;  // the simulated future changes from here on
    }
  }
  for (Updater* u : lazy.updaters) outcome.unitResyncsKept += u->UnitResyncsKept();
  for (Updater* u : eager.updaters) EXPECT_EQ(u->UnitResyncsKept(), 0u);
  EXPECT_GT(lazy.hooks.spawns, 10u);
  EXPECT_GT(lazy.hooks.ends, 10u);
  return outcome;
}

class DerivedStateAtFirstUse : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DerivedStateAtFirstUse, ReadsFindWhatDerivingAtOnceGives) {
  const Outcome outcome = PlayBoth(GetParam(), false);
  EXPECT_EQ(outcome.frames, 120u);
  EXPECT_GT(outcome.reads, 60u);
  // The waiting is real: state waited at the ends of frames and was read while it waited.
  EXPECT_GT(outcome.waitingAtFrameEnd, 40u);
  EXPECT_GT(outcome.readsWhileWaiting, 20u);
  // Resyncs that kept the units' cursors happened, and left them as taking them again does.
  EXPECT_GT(outcome.unitResyncsKept, 20u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DerivedStateAtFirstUse, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

TEST(DerivedStateAtFirstUse, AReaderThatSkipsDerivingIsCaught) {
  const Outcome outcome = PlayBoth(3, true);
  EXPECT_GT(outcome.readsWhileWaiting, 20u);
  EXPECT_GT(outcome.skippedDiffer, 0u);
}

}  // namespace
