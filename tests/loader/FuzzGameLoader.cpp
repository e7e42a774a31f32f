// Fuzz target: the whole game loader over a small scenario held in memory, one of whose
// files is replaced by the input (its first byte picks the file). Whatever loads must be a
// consistent world.
#include <cstddef>
#include <cstdint>
#include <span>

#include "LoaderScenario.h"
#include "bytes/ByteReader.h"
#include "sim/UnitFields.h"

namespace {

// The input's first byte modulo 8 picks one of these names. The order matches the seed corpus's
// selectors, so seed k replaces file k. For example, a first byte of 9 picks index 1, the map.
constexpr const char* kReplaceable[] = {loadertest::kSettings, loadertest::kMap,    loadertest::kTileSet,
                                        loadertest::kClasses,  loadertest::kLayout, loadertest::kScripts,
                                        loadertest::kModel,    loadertest::kEntry};

// Keeps each run small: no map above 256 cells a side, no pool above 2^18 versions.
bool SmallEnough(const std::string& name, std::span<const uint8_t> bytes) {
  // Reads the map header's stored height and width after skipping 5 bytes and three 32-bit words.
  // A header too short to read is let through, so the loader's own error path gets exercised.
  if (name == loadertest::kMap) {
    ByteReader in(bytes);
    in.Skip(5);
    for (int i = 0; i < 3; ++i) in.U32();
    const uint32_t storedHeight = in.U32();
    const uint32_t storedWidth = in.U32();
    return in.Failed() || (storedHeight <= 256 && storedWidth <= 256);
  }
  if (name == loadertest::kSettings) {
    ScenarioSettings settings;
    std::string error;
    // Settings that fail to parse are passed on for the loader to reject. Only parsed settings
    // with a pool above 2^18 versions are skipped.
    return !ReadScenarioSettings(bytes, settings, error) || settings.PoolCapacity() <= (1u << 18);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Built once per process: the unmodified scenario's files keyed by name, with two units, the
  // second on layer 1.
  static const auto base = [] {
    loadertest::LoaderScenario scenario;
    scenario.settings.timelineLength = 10;  // period 100
    scenario.settings.window = 10;
    scenario.settings.updaterFactor = 1.0f;
    scenario.settings.extraUpdaterCount = 2;
    scenario.layout = {loadertest::Unit(1, 2, 2), loadertest::Unit(2, 8, 8)};
    scenario.layout[1].layer = 1;
    return scenario.Files();
  }();
  const std::string replaced = kReplaceable[data[0] % std::size(kReplaceable)];
  const std::span<const uint8_t> input(data + 1, size - 1);
  if (!SmallEnough(replaced, input)) return 0;

  LoadOptions options;
  options.playerMask = 0x8003;
  options.fileFolder = "";
  // Every read is served from memory. The replaced name gets the input bytes, any other known name
  // gets its base bytes, and an unknown name fails the read.
  options.readFile = [&](const std::string& path, std::vector<uint8_t>& bytes) {
    if (path == replaced) {
      bytes.assign(input.begin(), input.end());
      return true;
    }
    auto found = base.find(path);
    if (found == base.end()) return false;
    bytes = found->second;
    return true;
  };
  LoadResult result = LoadGameFromEntryFile(loadertest::kEntry, options);
  if (!result.Loaded()) {
    // A failed load must carry an error message and no game. Anything else traps, which the fuzzer
    // reports as a crash.
    if (result.error.empty() || result.game) __builtin_trap();
    return 0;
  }
  const LoadedGame& game = *result.game;
  const sim::WorldTimeline& world = *game.world;
  if (world.HighWaterMark() > sim::WorldTimeline::kMaxHighWaterMark) __builtin_trap();
  // There must be one view per player, and one updater for the present plus one for each extra
  // updater and each player.
  if (game.views.size() != game.playerCount || game.updaters.size() != 1 + game.extraUpdaterCount + game.playerCount)
    __builtin_trap();
  for (uint32_t object : game.unitObjects) {
    if (world.Head(object) == sim::kNoSlot) __builtin_trap();
    const sim::TimelineRecord& v = world.Version(world.Head(object));
    // Every unit's head must lie on an existing layer, belong to a counted player and name a class
    // that the type table knows.
    if (sim::unit::z.Bits(v) >= game.tileMap->LayerCount() || sim::unit::owner.Bits(v) >= game.playerCount)
      __builtin_trap();
    if (!game.types->Find(sim::unit::class_.Bits(v))) __builtin_trap();
  }
  for (const UpdaterPlacement& u : game.updaters)
    if (u.tick > world.Start() + world.Period()) __builtin_trap();
  // The pool must have used exactly the start-up count for the loaded players and units, the same
  // rule the first-version tests check.
  if (game.pool->UsedCount() != VersionsNeededAtStart(game.playerCount, game.unitObjects.size(), world.Period(),
                                                      world.Window(), game.updaterFactor))
    __builtin_trap();
  return 0;
}
