// Sample games, saved states and replays for the saved-file tests.
#include "SaveSamples.h"

#include "bytes/ByteWriter.h"
#include "sim/UnitFields.h"

namespace savesamples {

// Each of the six slots gets a file name and a three-value check offset by its index. For example,
// slot 2 gets 0x1002, 0x2002 and 0x3002, so no two slots share a check.
GameFilesDescription Files() {
  GameFilesDescription files;
  files.path = "maps/Level1.tsc";
  const char* names[GameFilesDescription::kSlotCount] = {"Level1.map", "grass.til", "units.ocs",
                                                          "Level1.olo", "ai.ais",    "Level1.scn"};
  for (int slot = 0; slot < GameFilesDescription::kSlotCount; ++slot) {
    files.entries[slot].name = names[slot];
    files.entries[slot].check = {0x1000u + slot, 0x2000u + slot, 0x3000u + slot};
  }
  return files;
}

namespace {

// One scenario serves both FreshWorld and World, so a saved state of World() has a world of the
// same shape to be read into.
simtest::ScenarioBuilder Builder() {
  return simtest::ScenarioBuilder()
      .Players(kPlayers)
      .Player(0, {.power = -5, .materials = 300})
      .Player(1, {.power = 70, .materials = 12})
      .PoolCapacity(kPoolCapacity)
      .Period(1000)
      .Window(10)
      .Unit({.owner = 0, .x = 3, .y = 4})
      .Unit({.owner = 1, .x = 9, .y = 2, .tick = 5})
      .Unit({.owner = 0, .x = 1, .y = 1});
}

}  // namespace

std::unique_ptr<simtest::TestWorld> FreshWorld() { return Builder().Build(); }

std::unique_ptr<simtest::TestWorld> World() {
  auto game = Builder().Build();
  // Returns null when the scenario cannot be built; SavedStateBytes checks for this.
  if (!game) return nullptr;
  using sim::RecordKind;
  for (uint32_t tick = 10; tick <= 60; tick += 10) {
    for (const uint32_t unit : game->units) {
      // Every unit gets versions at ticks 10 to 60 in steps of 10, with hp 100 - tick, e.g. 40 at
      // tick 60.
      game->AddVersion(unit, tick, RecordKind::Written, [tick](sim::TimelineRecord& v) {
        sim::unit::hp.Write(v, 100 - tick);
      });
    }
  }
  game->AddUnitCommand(0, 12, game->units[0], 3, 77);
  game->AddUnitCommand(1, 14, game->units[1], 4, 88);
  game->Spawn(game->units[2], 30, 2);
  // Holes in the pool: drop the versions of tick 20 of the first unit and a whole unit.
  sim::SlotRef cursor = game->world.VersionInForce(game->units[0], 19);
  game->world.DiscardVersionsAt(20, game->units[0], cursor);
  game->world.FreeObject(game->units[1]);
  game->world.SetStart(3);
  uint32_t n = 1;
  for (sim::PlayerHistory& history : game->world.PlayerHistories()) {
    for (sim::HistorySample& sample : history.samples) {
      // The running count times an odd constant wraps in 32-bit arithmetic to distinct values
      // spread over the whole int32 range, negatives included.
      for (int32_t& value : sample.f) value = static_cast<int32_t>(n++ * 2654435761u);
    }
  }
  return game;
}

SavedGameState GameState() {
  SavedGameState game;
  game.campaignIndex = 2;
  game.levelIndex = 7;
  game.randomSeed = 0xC0FFEE;
  int32_t n = 1;
  // The lambda shares one counter n across all updaters, so no value in the present, player or
  // extra updaters repeats another. Each updater has kPlayers + 1 entries.
  const auto updater = [&n](uint32_t tick, double speed) {
    SavedUpdater u;
    u.tick = tick;
    u.speedFactor = speed;
    u.entries.resize(kPlayers + 1);
    for (sim::HistorySample& entry : u.entries) {
      for (int32_t& value : entry.f) value = n++;
    }
    return u;
  };
  game.present = updater(60, 1.0);
  for (uint32_t p = 0; p < kPlayers; ++p) game.playerUpdaters.push_back(updater(40 + p, 0.5 + p));
  // The extra updaters run at ticks 100, 200 and 300 with speed factors 2, 3 and 4.
  for (uint32_t e = 0; e < kExtraUpdaters; ++e) game.extraUpdaters.push_back(updater(100 * (e + 1), 2.0 + e));
  for (uint32_t p = 0; p < kPlayers; ++p) {
    SavedView view;
    // Bookmark b of player p is 1000 * p + b, e.g. 1001 for player 1's second bookmark.
    for (uint32_t b = 0; b < kBookmarkCount; ++b) view.bookmarks[b] = 1000 * p + b;
    view.inGame = p == 0;
    view.name = p == 0 ? "alice" : "bob";
    view.energy = 12.5 + p;
    view.energySpent = 3.25 * p;
    game.views.push_back(view);
  }
  game.elapsedMs = 123456;
  // Script variable i holds 7 * i - 100, so the first is -100 and the second is -93.
  for (uint32_t i = 0; i < kScriptVariableCount; ++i) game.scriptVariables[i] = static_cast<int32_t>(i * 7) - 100;
  return game;
}

std::vector<uint8_t> SavedStateBytes() {
  auto world = World();
  std::vector<uint8_t> bytes;
  std::string error;
  // When World() cannot be built, no encode runs and the returned bytes stay empty.
  if (world) EncodeSavedState(Files(), GameState(), world->world, bytes, error);
  return bytes;
}

ReplayFile Replay() {
  ReplayFile replay;
  replay.header = {"maps/Level1.tsc", 0xDEADBEEF, 0x0003};
  // The records are two at tick 0, two at tick 12 and a leave at tick 15, the order the playback
  // tests step through. The fourth field is 1 on the last two.
  replay.records.push_back({0, kReplayEventJoined, 0, 0, {'a', 'l', 'i', 'c', 'e'}});
  replay.records.push_back({0, kReplayEventMessage, 37, 0, {}});
  replay.records.push_back({12, kReplayEventMessage, 16, 0, {1, 2, 3, 4, 5, 6, 7, 8}});
  replay.records.push_back({12, kReplayEventMessage, 33, 1, {'h', 'i'}});
  replay.records.push_back({15, kReplayEventLeft, 0, 1, {}});
  return replay;
}

std::vector<uint8_t> ReplayBytes(const ReplayFile& replay) {
  ByteWriter out;
  EncodeReplayHeader(replay.header, out);
  // The record encodings follow the header back to back, the same byte stream ReplayWriter is
  // checked to produce.
  for (const ReplayRecord& record : replay.records) EncodeReplayRecord(record, out);
  return out.Take();
}

}  // namespace savesamples
