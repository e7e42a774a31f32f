// Saved state files (".sts", magic "CSTS"): the whole timeline of a running game, from which
// the engine can later go on. The head names the scenario's files (the same entries as a
// scenario entry file); then come the updaters' positions, the players' histories and views,
// the clock, the world's chains as the record pool block, the per-object tables and the
// script variables.
//
// The game keeps the updater, view and clock parts in its own objects; here they travel as
// the plain data of SavedGameState, which the game fills before writing and takes over after
// reading. The world's parts (histories, timeline start, chains, pool, per-object tables) are
// read from and restored into the WorldTimeline and its RecordPool directly.
//
// Index: the data; writing; reading (head, then body); clock and file-name helpers.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "net/GameFilesDescription.h"
#include "sim/PlayerHistory.h"

namespace sim {
class WorldTimeline;
}

inline constexpr char kSavedStateMagic[] = "CSTS";  // stored with its zero byte: 5 bytes
inline constexpr uint32_t kSavedStateVersion = 1;
inline constexpr uint32_t kScriptVariableCount = 4096;
inline constexpr uint32_t kBookmarkCount = 8;
inline constexpr size_t kSavedViewNameWidth = 64;
// Chain heads and links are stored as byte offsets into the pool; this one means none.
inline constexpr uint32_t kNoStoredOffset = 0xFFFFFFFFu;

// One updater: its target tick, speed factor and P + 1 per-player running entries (eight
// counters each; the changed byte is not stored and reads back as set).
struct SavedUpdater {
  uint32_t tick = 0;
  double speedFactor = 1.0;
  std::vector<sim::HistorySample> entries;
  // Compares what is stored (not the changed bytes).
  bool operator==(const SavedUpdater& other) const {
    if (tick != other.tick || speedFactor != other.speedFactor || entries.size() != other.entries.size()) return false;
    for (size_t e = 0; e < entries.size(); ++e) {
      if (entries[e].f != other.entries[e].f) return false;
    }
    return true;
  }
};

// One player's view.
struct SavedView {
  std::array<uint32_t, kBookmarkCount> bookmarks{};
  bool inGame = false;
  std::string name;  // at most 63 bytes are stored
  double energy = 0.0;
  double energySpent = 0.0;
  bool operator==(const SavedView&) const = default;
};

// What the game's own objects hold of a saved state. For a game of P players and E extra
// updaters: P player updaters, E extra updaters, P views, 4,096 script variables.
struct SavedGameState {
  uint16_t campaignIndex = 0xFFFF;
  uint16_t levelIndex = 0xFFFF;
  uint32_t randomSeed = 0;
  SavedUpdater present;
  std::vector<SavedUpdater> playerUpdaters;
  std::vector<SavedUpdater> extraUpdaters;
  std::vector<SavedView> views;
  uint32_t elapsedMs = 0;  // game time at the save (SavedElapsedMs)
  std::vector<int32_t> scriptVariables = std::vector<int32_t>(kScriptVariableCount, 0);
  bool operator==(const SavedGameState&) const = default;
};

// --- writing

// The whole file image. The world gives the histories, the timeline start, the chains, the
// pool and the per-object tables. False with a text when the game state does not fit the
// world (counts of updaters, entries, views or script variables) or a file name is longer
// than 255 bytes.
bool EncodeSavedState(const GameFilesDescription& files, const SavedGameState& game, const sim::WorldTimeline& world,
                      std::vector<uint8_t>& out, std::string& error);
// Encodes and writes through a temporary file renamed over `path`, so a failed save leaves
// the previous file as it was. False with a text on failure.
bool WriteSavedState(const std::string& path, const GameFilesDescription& files, const SavedGameState& game,
                     const sim::WorldTimeline& world, std::string& error);

// --- reading

// The head: magic "CSTS", version (not checked) and the six file entries, read before the
// scenario is loaded. `path` becomes the description's path.
bool ReadSavedStateHead(std::span<const uint8_t> bytes, const std::string& path, GameFilesDescription& out,
                        std::string& error);

// The head and the campaign and level indexes after it (65535: none), for the client
// that opens a saved state. On failure `out` and the indexes are unchanged.
bool ReadSavedStateHead(std::span<const uint8_t> bytes, const std::string& path, GameFilesDescription& out,
                        uint16_t& campaignIndex, uint16_t& levelIndex, std::string& error);

// The rest, once the world is set up from the scenario (same player count and pool
// capacity as the game that was saved) and the game knows its extra updater count.
// Everything read is checked before anything is changed: finite speed factors and energies;
// a high-water mark from 2P + 1 to 65,536; chain heads and links that are none or multiples
// of 64 inside the pool naming used slots, with chains that end and share no version; a pool
// block of this pool's sizes; nothing after the script variables. On success the world
// holds the saved histories, timeline start, chains, pool and tables (unit number use
// counts rebuilt, cursors cleared) and `out` the rest. On failure nothing is changed.
// `afterChainHeads`, when given, runs once the chain heads have been read (the loading
// progress report).
bool ReadSavedStateBody(std::span<const uint8_t> bytes, uint32_t extraUpdaterCount, sim::WorldTimeline& world,
                        SavedGameState& out, std::string& error,
                        const std::function<void()>& afterChainHeads = {});

// A saved state's file, opened once: its head and then its body are read from the same open
// file, so a save renamed over the path between the two reads cannot mix two games.
class SavedStateSource {
 public:
  explicit SavedStateSource(std::string path);
  ~SavedStateSource();
  SavedStateSource(const SavedStateSource&) = delete;
  SavedStateSource& operator=(const SavedStateSource&) = delete;
  const std::string& Path() const { return path_; }
  int Descriptor() const { return fd_; }
  // The size of a regular file, or -1 (not opened, not a regular file).
  int64_t Size() const;

 private:
  std::string path_;
  int fd_ = -1;
};

// The same from the file at `path`, read without a copy of the whole file: everything but
// the pool's slots is read into memory, the slots a run at a time through the pool's small
// staging buffer into its storage.
// The same checks and texts, plus "cannot read the saved state <path>" when the file cannot
// be read.
bool ReadSavedStateFile(const SavedStateSource& file, uint32_t extraUpdaterCount, sim::WorldTimeline& world,
                        SavedGameState& out, std::string& error, const std::function<void()>& afterChainHeads = {});
bool ReadSavedStateFile(const std::string& path, uint32_t extraUpdaterCount, sim::WorldTimeline& world,
                        SavedGameState& out, std::string& error, const std::function<void()>& afterChainHeads = {});
// ReadSavedStateHead on the head of the file (the first bytes only).
bool ReadSavedStateHeadFromFile(const SavedStateSource& file, GameFilesDescription& out, std::string& error);
bool ReadSavedStateHeadFromFile(const std::string& path, GameFilesDescription& out, std::string& error);

// --- helpers

// The elapsed game time a save stores: while paused the pause start minus the clock base,
// otherwise the current time minus the clock base (millisecond clocks wrap).
inline uint32_t SavedElapsedMs(bool paused, uint32_t pauseStartMs, uint32_t nowMs, uint32_t clockBaseMs) {
  return (paused ? pauseStartMs : nowMs) - clockBaseMs;
}
