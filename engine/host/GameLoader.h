// The game loader: turns the six files of a scenario into the starting world of a game.
//
// It reads the settings, the map and tile set, the object classes, the AI scripts and the
// object layout (every file is read and checked before the world is built), then sets up
// the record pool and the world timeline, writes the first versions of the command objects,
// player states, the global object and every unit, and decides where the updaters start.
// The result is a LoadedGame, which the engine's game owns; the updaters themselves are
// built from its plain placement data.
//
// Index: LoadProgress; LoaderConfiguration; LoadedGame and its parts; LoadResult;
// LoadGame / LoadGameFromEntryFile; the first-version writers (also used when a saved
// state restarts from the scenario's objects).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/FileText.h"
#include "host/ObjectLayout.h"
#include "host/ScenarioSettings.h"
#include "net/GameFilesDescription.h"
#include "sim/AIScriptSet.h"
#include "sim/ObjectTypeTable.h"
#include "sim/RecordPool.h"
#include "sim/TileMap.h"
#include "sim/WorldTimeline.h"

class Configuration;

// The progress words the loader reports, in the order sent (fractions of 65535).
namespace load_progress {
inline constexpr uint16_t kSettingsRead = 0x3333;
inline constexpr uint16_t kMapRead = 0x4CCC;
inline constexpr uint16_t kClassesRead = 0x6666;
inline constexpr uint16_t kScriptsRead = 0x7FFF;
inline constexpr uint16_t kWorldCreated = 0x9999;
inline constexpr uint16_t kFixedObjectsWritten = 0xA665;
inline constexpr uint16_t kUpdatersPlaced = 0xB332;
}  // namespace load_progress

using LoadProgressCallback = std::function<void(uint16_t word)>;

// The configuration values the loader reads. The four timeout values are 16-bit and
// compared as signed numbers.
struct LoaderConfiguration {
  uint16_t PlayerInitialTimeouts = 3;
  uint16_t TimeoutAccumulationDelay = 60;
  uint16_t MaxReserveTimeouts = 3;
  uint16_t TimeoutDuration = 3;
  int32_t AIDebugging = 0;

  static LoaderConfiguration From(const Configuration& configuration);
};

// Reads a whole file; false when it cannot be opened or read.
using LoaderFileReader = filetext::BytesReader;

struct LoadOptions {
  uint16_t playerMask = 0;  // bit n: player n is human; bit 15: network game
  LoaderConfiguration configuration;
  // Folder the six file names (and the model and script files they name) are resolved
  // against; when absent, the folder of the entry file (the description's path).
  std::optional<std::string> fileFolder;
  LoadProgressCallback progress;  // may be empty
  // How files are read; empty: from the file system.
  LoaderFileReader readFile;
};

// What a player's view starts with.
struct ViewStart {
  uint32_t player = 0;
  bool inGame = false;          // the scenario record's present byte is nonzero
  uint32_t cooldownEnd = 0;     // the jump cooldown
  uint16_t viewValue = 0;
  double energyStart = 0.0;
  double energyRate = 0.0;
  double energyMaximum = 0.0;
  int32_t timeoutsLeft = -1;    // -1: no timeouts
  bool followsPresentUpdater = true;
};

struct TimeoutState {
  uint32_t accumulationInterval = 0;  // ticks
  uint32_t nextAccumulationTick = 0;
  uint32_t durationMs = 0;
  uint32_t startMs = 0;
  uint16_t maximumReserve = 0;
  uint8_t pausingPlayer = 255;  // none
  uint8_t inProgress = 0;
};

// The energy settings: the scenario's environment floats 1, 2, 3 and 5.
struct EnergySettings {
  float gainInPresent = 0.0f;
  float costInFuture = 0.0f;
  float costInPast = 0.0f;
  float costWhileStopped = 0.0f;
};

// Where one updater starts. The list is in the game's order: the present updater, the E
// extra updaters, then one updater per player.
struct UpdaterPlacement {
  enum class Role : uint8_t { Present, Extra, Player };
  Role role = Role::Present;
  uint32_t index = 0;          // extra updater k or player i; 0 for the present updater
  double speed = 0.5;          // ticks per unit of elapsed time, the same for every updater
  double speedFactor = 1.0;
  uint32_t tick = 0;           // current tick, target tick and advance start
  int32_t runningCount = 0;    // followers that keep it moving (0: stopped)
  bool resync = true;          // cursors are taken from the chains before the first step
  // Every updater's player entries start cleared (zero counters, changed byte set).
};

struct LoadedGame {
  GameFilesDescription files;
  ScenarioSettings settings;
  std::unique_ptr<TileMap> tileMap;
  std::unique_ptr<ObjectTypeTable> types;
  std::unique_ptr<AIScriptSet> scripts;
  // The pool before the world: the world refers to it and goes first.
  std::unique_ptr<sim::RecordPool> pool;
  std::unique_ptr<sim::WorldTimeline> world;

  uint32_t playerCount = 0;      // P
  uint32_t clockRate = 0;        // ticks per second of the clock: 2 x the setting
  uint32_t jumpCooldown = 0;
  double updaterFactor = 0.0;
  EnergySettings energy;
  uint16_t humanPlayerMask = 0;  // the player mask's bits of players present in the scenario
  uint32_t humanPlayerCount = 0;
  bool networkGame = false;
  std::vector<ViewStart> views;  // P views
  TimeoutState timeouts;
  uint32_t extraUpdaterCount = 0;
  std::vector<UpdaterPlacement> updaters;
  std::vector<uint32_t> unitObjects;  // object numbers of the placed units, in file order
  // The validated units of the layout, kept so a saved state can restart from them.
  std::vector<InitialObject> initialObjects;
  // Why each dropped record or entry of the scenario files was dropped.
  std::vector<std::string> dropped;
  // Configuration keys the loader corrected, with the values to write back.
  std::vector<std::pair<std::string, int32_t>> configurationWrites;
};

struct LoadResult {
  enum class Outcome {
    Loaded,
    // The tile set cannot be opened: show the message box, then end with exit code 0.
    MissingTileSet,
    // Any other file missing or bad: end with exit code 1 (the text is for the log).
    Failed,
  };
  Outcome outcome = Outcome::Failed;
  std::string error;
  std::unique_ptr<LoadedGame> game;

  bool Loaded() const { return outcome == Outcome::Loaded; }
  int ExitCode() const { return outcome == Outcome::MissingTileSet ? 0 : 1; }
  static constexpr char kMessageTitle[] = "Error Loading Scenario";
  static constexpr char kMissingTileSetText[] = "Could not load tile set (.til).";
};

// Loads the game described by `files`. Never ends the process.
LoadResult LoadGame(const GameFilesDescription& files, const LoadOptions& options);
// Reads the ".tsc" entry file at `path`, then loads its game.
LoadResult LoadGameFromEntryFile(const std::string& path, const LoadOptions& options);

// The folder a description's relative names are resolved against when no folder is given:
// the folder of its path (the entry file or saved state).
std::string GameFileFolder(const GameFilesDescription& files);
// The description with every relative file name made absolute against `folder` (itself
// made absolute against the working folder), so that a saved state written anywhere still
// names the scenario's files. A name that would grow beyond 255 bytes stays as it is.
GameFilesDescription WithAbsoluteFileNames(const GameFilesDescription& files, const std::string& folder);
// The folder that a saved state's files are resolved against: that of its scenario settings
// file when the saved state names it absolutely (the scenario's own folder), else the saved
// state's own folder (a saved state that lies beside its scenario's files).
std::string SavedStateFileFolder(const GameFilesDescription& files);

// --- first versions (the world must be set up; the pool must have room)

// Command objects 1 .. P.
void CreateCommandObjects(sim::WorldTimeline& world);
// Player state objects P + 1 .. 2P from the scenario player records, with repeats.
void CreatePlayerStateObjects(sim::WorldTimeline& world, const ScenarioSettings& settings, double updaterFactor);
// The global object's settings words from the setup block: colours x 31 / 255, angles
// min(b x 63 / 180, 63), fog density e12 & 0x7F, level byte = low byte of the first value,
// vector = s1-s3 clamped to -15..16 (both current and previous); words 2, 3 low, 5 and 10-13
// as a new world object has them. The client reads its starting environment through it.
void WriteWorldObjectSettings(sim::TimelineRecord& v, const ScenarioSetupBlock& setup);
// The global object 2P + 1 from the setup block, with repeats; also sets the direction value
// of type 0 to 255 when that type exists.
void CreateWorldObject(sim::WorldTimeline& world, const ScenarioSettings& settings, ObjectTypeTable& types,
                       double updaterFactor);
// The units of the layout (already validated), with repeats; returns their object numbers.
std::vector<uint32_t> CreateInitialObjects(sim::WorldTimeline& world, const std::vector<InitialObject>& objects,
                                           const ObjectTypeTable& types, const TileMap& map, double updaterFactor);

// The versions the objects of a game take in the pool before any step: one per command
// object, and a head plus its repeats per player state, global object and unit.
uint64_t VersionsNeededAtStart(uint32_t playerCount, uint64_t unitCount, uint32_t period, uint32_t window,
                               double updaterFactor);

// The tick an updater placed at `tick` lands on: inside [start, start + period].
uint32_t PlacementTick(uint32_t tick, uint32_t start, uint32_t period, uint32_t window);
