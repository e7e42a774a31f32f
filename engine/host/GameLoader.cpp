// The game loader: reading the scenario's files, then building the world from them.
//
// Index: configuration values; helpers; first versions (command objects, player states,
// global object, units); timeouts and updater placement; LoadGame.
#include "host/GameLoader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>

#include "config/Configuration.h"
#include "host/AIScriptFile.h"
#include "host/FootprintModelFile.h"
#include "host/FileText.h"
#include "host/ObjectClassFile.h"
#include "host/ScenarioEntryFile.h"
#include "sim/UnitFields.h"
#include "sys/Files.h"
#include "sys/Text1252.h"

using sim::kNoSlot;
using sim::SlotRef;
using sim::TimelineRecord;
using sim::WorldTimeline;

// --- configuration values

LoaderConfiguration LoaderConfiguration::From(const Configuration& configuration) {
  // Copies the five values the loader uses, field by field. The four timeout values stay 16-bit
  // here; SetTimeouts reads them as signed numbers, so a stored 0xFFFF counts there as -1.
  LoaderConfiguration values;
  values.PlayerInitialTimeouts = configuration.PlayerInitialTimeouts;
  values.TimeoutAccumulationDelay = configuration.TimeoutAccumulationDelay;
  values.MaxReserveTimeouts = configuration.MaxReserveTimeouts;
  values.TimeoutDuration = configuration.TimeoutDuration;
  values.AIDebugging = configuration.AIDebugging;
  return values;
}

// --- helpers

namespace {

// Written whole into word 2 of each command object's first version. For a unit, it is ORed into
// word 2 after two 9-bit fields of that word are cleared.
constexpr uint32_t kCommandHeadWord2 = 0x10040;  // ai_service_time 1, service_timeout 1
constexpr uint32_t kTopThreeBits = 0xE0000000u;
// LoadGame drops any layout unit whose class is above this, so the unit's 12-bit class field never
// truncates a class.
constexpr uint32_t kLastClass = 0xFFF;            // `class` holds 12 bits

// Keeps everything before the last '/', so "maps/a/x.tsc" gives "maps/a". A name with no slash, or
// with its only slash first (as in "/x"), gives an empty folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Adapts the whole-file read to the LoaderFileReader shape; LoadGame uses it when the options give
// no reader.
bool ReadFromDisk(const std::string& path, std::vector<uint8_t>& bytes) { return sys::ReadWholeFile(path, bytes); }

// Clamps a wide product to 32 bits, so an overflowing tick or millisecond count becomes UINT32_MAX
// instead of wrapping.
uint32_t Saturate32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

// The number of repeats InsertRepeats writes behind a version of tick 0 in a fresh world.
uint64_t RepeatsFromTickZero(uint32_t period, uint32_t window, double rate) {
  // A factor of zero or NaN gives no repeats; any other factor gives the same count, whatever its
  // size.
  if (rate == 0.0 || std::isnan(rate)) return 0;
  // The period is capped one below kNoTick, and a window of 0 counts as 1. With period 100 and
  // window 10 this gives 10 repeats.
  const uint64_t last = std::min<uint64_t>(period, sim::kNoTick - 1);
  return last / std::max<uint32_t>(window, 1);
}

// Byte scaled to 5 bits; angle byte (0-180) scaled to 6 bits, larger bytes kept at the top
// of the field rather than spilling into the next one.
uint32_t Scaled5(uint8_t b) { return b * 31u / 255u; }
// Scales 0-180 onto 0-63: 90 gives 31 and 180 gives 63. A byte such as 200 would give 70, so it is
// held at 63.
uint32_t Angle6(uint8_t b) { return std::min(b * 63u / 180u, 63u); }
// A signed setting of -15 to 16, stored + 15; values outside that range are held at its ends.
uint32_t Offset5(int8_t s) { return static_cast<uint32_t>(std::clamp<int>(s, -15, 16) + 15); }

}  // namespace

// --- first versions

uint64_t VersionsNeededAtStart(uint32_t playerCount, uint64_t unitCount, uint32_t period, uint32_t window,
                               double updaterFactor) {
  // Each object that has repeats takes its head version plus the repeats counted for tick 0.
  const uint64_t perObject = 1 + RepeatsFromTickZero(period, window, updaterFactor);
  // Command objects take one version each. Player states, the global object and the units take
  // perObject each. Example: 2 players, 3 units, period 100, window 10 and a nonzero factor give 2
  // + 6 x 11 = 68 versions.
  return uint64_t{playerCount} + (uint64_t{playerCount} + 1 + unitCount) * perObject;
}

// Writes one tick-0 version per player with no repeats. The caller must have set up the world and
// left room in the pool, since Alloc is not checked here.
void CreateCommandObjects(WorldTimeline& world) {
  for (uint32_t i = 0; i < world.PlayerCount(); ++i) {
    const SlotRef slot = world.Pool().Alloc();
    TimelineRecord& v = world.Version(slot);
    v.words[0] = 0;  // tick 0, kind 0
    v.words[1] = kNoSlot;
    v.words[2] = kCommandHeadWord2;
    // The player index goes into word 3 from bit 12 upward; the low 12 bits stay zero.
    v.words[3] = i << 12;
    v.words[4] = 0;
    v.words[6] = 0;
    v.words[8] = 0x1000000;
    v.words[9] = 0;
    v.words[10] &= ~kTopThreeBits;
    // The new version becomes the head of player i's command object.
    world.SetHead(world.CommandObject(i), slot);
  }
}

void CreatePlayerStateObjects(WorldTimeline& world, const ScenarioSettings& settings, double updaterFactor) {
  namespace pf = sim::player;
  // Both bounds are checked, so players beyond the records array get no state object.
  for (uint32_t i = 0; i < world.PlayerCount() && i < ScenarioSettings::kPlayerRecords; ++i) {
    const ScenarioPlayerRecord& p = settings.players[i];
    const SlotRef slot = world.Pool().Alloc();
    TimelineRecord& v = world.Version(slot);
    v.words[0] = 0x30000000;  // kind code 3 at tick 0
    v.words[1] = kNoSlot;
    // Only the low four flag bits are kept.
    pf::field_f.SetBits(v, p.resourceFlags & 0xFu);
    // Resources too large for their fields are held at the fields' largest values.
    pf::power.Write(v, p.power);
    pf::field_g.SetBits(v, 0);
    pf::materials.Write(v, p.materials);
    pf::reserve_soldiers.Write(v, p.reserveSoldiers);
    pf::field_e.SetBits(v, p.resourceValueB);
    pf::cust3.SetBits(v, p.cust3to7[0]);
    // Only 15 ally bits are kept, one for each of players 0 to 14, the same range as the human
    // player mask.
    pf::ally_mask.SetBits(v, p.allyMask & 0x7FFFu);
    pf::rare_materials.Write(v, p.rareMaterials);
    pf::cust1.SetBits(v, p.cust1);
    pf::cust2.SetBits(v, p.cust2);
    pf::cust4.SetBits(v, p.cust3to7[1]);
    pf::cust5.SetBits(v, p.cust3to7[2]);
    pf::cust6.SetBits(v, p.cust3to7[3]);
    pf::cust7.SetBits(v, p.cust3to7[4]);
    pf::vision_mask.SetBits(v, 0);
    const uint32_t object = static_cast<uint32_t>(world.PlayerStateObject(i));
    // The head is set before repeats are inserted, so the repeats follow a version the world
    // already knows as the object's head.
    world.SetHead(object, slot);
    world.InsertRepeats(slot, updaterFactor);
  }
}

void WriteWorldObjectSettings(TimelineRecord& v, const ScenarioSetupBlock& setup) {
  namespace gf = sim::global;
  const auto& e = setup.e;
  // Words 2, 3 (its low 12 bits), 5 and 10 to 13 are set as a new world object has them; each
  // setting field is then written on top of them.
  v.words[2] = 0x1007B;
  v.words[3] &= ~0xFFFu;
  v.words[5] = 0;
  for (int w = 10; w <= 13; ++w) v.words[static_cast<size_t>(w)] = 0;
  // Each setting is stored as its current and its previous value, both equal at the start.
  const auto both = [&v](uint32_t setting, uint32_t bits) {
    gf::kSettingCurrent[setting].SetBits(v, bits);
    gf::kSettingPrevious[setting].SetBits(v, bits);
  };
  both(0, Scaled5(e[1]));   // S1 from e2
  both(1, Scaled5(e[2]));   // S2 from e3
  both(2, Angle6(e[6]));    // S3 from e7
  both(3, Angle6(e[7]));    // S4 from e8
  both(4, Scaled5(e[3]));   // S5 to S7 from e4 to e6
  both(5, Scaled5(e[4]));
  both(6, Scaled5(e[5]));
  both(7, Scaled5(e[0]));   // S8 from e1
  // Only the low byte of the first value is kept.
  both(8, setup.values[0] & 0xFFu);
  // Offset5 maps -20 to 0, 0 to 15 and 16 to 31.
  both(9, Offset5(setup.s[0]));
  both(10, Offset5(setup.s[1]));
  both(11, Offset5(setup.s[2]));
  both(12, e[11] & 0x7Fu);  // S13 from e12
  both(13, Scaled5(e[8]));  // S14 to S16 from e9 to e11
  both(14, Scaled5(e[9]));
  both(15, Scaled5(e[10]));
}

void CreateWorldObject(WorldTimeline& world, const ScenarioSettings& settings, ObjectTypeTable& types,
                       double updaterFactor) {
  const SlotRef slot = world.Pool().Alloc();
  TimelineRecord& v = world.Version(slot);
  v.words[0] = 0x40000000;  // kind code 4 at tick 0
  v.words[1] = kNoSlot;
  WriteWorldObjectSettings(v, settings.setup);
  const uint32_t object = world.GlobalObject();
  world.SetHead(object, slot);
  // Raises the high-water mark past the global object, so the world counts it as in use before any
  // unit is placed.
  world.RaiseHighWaterMark(object + 1);
  world.InsertRepeats(slot, updaterFactor);
  // Type 0 is looked up and changed only when it exists; a missing type 0 is skipped without
  // error.
  if (ObjectType* first = types.Find(0)) first->directionValue = 255;
}

std::vector<uint32_t> CreateInitialObjects(WorldTimeline& world, const std::vector<InitialObject>& objects,
                                           const ObjectTypeTable& types, const TileMap& map, double updaterFactor) {
  namespace uf = sim::unit;
  std::vector<uint32_t> placed;
  placed.reserve(objects.size());
  for (const InitialObject& o : objects) {
    const ObjectLayoutRecord& r = o.record;
    // Skips object numbers below the first unit object, at or past the largest allowed number, and
    // any number that already has a head. When the layout repeats a number, the first record wins.
    if (o.object < world.FirstUnitObject() || o.object >= WorldTimeline::kMaxHighWaterMark ||
        world.Head(o.object) != kNoSlot)
      continue;
    const SlotRef slot = world.Pool().Alloc();
    TimelineRecord& v = world.Version(slot);
    v.words[0] = 0;
    v.words[7] &= ~kTopThreeBits;
    // Clears the two 9-bit fields at bits 7 and 17 of word 2 before ORing in the command head
    // constant, so stale bits in those fields cannot mix with it.
    v.words[2] = (v.words[2] & ~((0x1FFu << 7) | (0x1FFu << 17))) | kCommandHeadWord2;
    uf::x.SetBits(v, r.x);
    uf::y.SetBits(v, r.y);
    uf::z.SetBits(v, r.layer);
    uf::rotation.SetBits(v, r.rotation);
    uf::class_.SetBits(v, r.cls);
    uf::owner.SetBits(v, r.owner);
    uf::hp.SetBits(v, r.hp);
    uf::energy.SetBits(v, r.energy);
    uf::status.SetBits(v, r.status);
    uf::speed.SetBits(v, r.speed);
    uf::armor.SetBits(v, r.armor);
    uf::weapon.SetBits(v, r.weapon);
    uf::ammo.SetBits(v, r.ammo);
    uf::commander.SetBits(v, o.commander);

    // Word 0 is written again after the layout fields, so the version ends with kind code 3 at
    // tick 0.
    v.words[0] = 0x30000000;  // kind code 3 at tick 0
    v.words[6] &= ~(0x1Fu << 27);
    uf::experience.SetBits(v, 0);
    uf::second_owner.SetBits(v, 15);
    // Only the top three bits of these words are cleared.
    for (size_t w : {10u, 12u, 13u, 14u}) v.words[w] &= ~kTopThreeBits;
    uf::action.SetBits(v, 58);
    uf::objective.SetBits(v, 0);
    uf::objparams.SetBits(v, 0x1FFFFFFFu);
    // Word 9 is set whole. The low three bits of the rotation go into its top three bits, and all
    // its lower bits are set.
    v.words[9] = ((r.rotation & 7u) << 29) | 0x1FFFFFFFu;
    v.words[5] = 0;
    v.words[1] = kNoSlot;

    // A unit above the ground is raised until its footprint may stand there, never above the
    // map's highest layer. A type without a footprint covers no cell and stays where it is.
    uint32_t layer = uf::z.Bits(v);
    const ObjectType* type = types.Find(r.cls);
    const FootprintModel* model = types.ModelOf(r.cls);
    if (layer != 0 && type != nullptr && model != nullptr) {
      const std::span<const uint8_t> mask = model->Mask(uf::rotation.Bits(v));
      const int32_t x = static_cast<int32_t>(uf::x.Bits(v));
      const int32_t y = static_cast<int32_t>(uf::y.Bits(v));
      // Tries each higher layer while the footprint cannot stand. Example: starting at layer 1
      // with 4 layers, a unit that fails at 1 and 2 rises to 3, then stops because 3 + 1 is not
      // below 4, whether or not it can stand there.
      while (!map.CanStepLayered(x, y, static_cast<int32_t>(layer), 0, model->side, mask, type->maxSlope) &&
             layer + 1 < map.LayerCount())
        ++layer;
      uf::z.SetBits(v, layer);
    }

    // The object is placed first and then given repeats, in the same order as the fixed objects.
    world.PlaceInitialObject(o.object, slot);
    world.InsertRepeats(slot, updaterFactor);
    // Only placed objects are recorded, so skipped records leave no gap and the list keeps layout
    // order.
    placed.push_back(o.object);
  }
  return placed;
}

// --- timeouts and updater placement

uint32_t PlacementTick(uint32_t tick, uint32_t start, uint32_t period, uint32_t window) {
  // A tick before the start moves to start + window; a tick past start + period is pulled back by
  // the window. Example: start 100, period 50, window 10 turns tick 50 into 110 and tick 170 into
  // 140, and keeps tick 120.
  uint64_t placed = tick >= start ? tick : uint64_t{start} + window;
  // The window is capped at the period, so when the window is larger the tick falls back to the
  // start.
  if (placed > uint64_t{start} + period) placed = uint64_t{start} + period - std::min(window, period);
  return Saturate32(placed);
}

namespace {

void SetTimeouts(LoadedGame& game, const LoaderConfiguration& config) {
  TimeoutState& t = game.timeouts;
  t = TimeoutState{};
  // With exactly one human player every view gets -1 (no timeouts), and the timeout state stays at
  // its cleared defaults.
  if (game.humanPlayerCount == 1) {
    for (ViewStart& view : game.views) view.timeoutsLeft = -1;
    return;
  }
  // The casts read the 16-bit values as signed before any comparison.
  const int32_t initial = static_cast<int16_t>(config.PlayerInitialTimeouts);
  int32_t delay = static_cast<int16_t>(config.TimeoutAccumulationDelay);
  const int32_t reserve = static_cast<int16_t>(config.MaxReserveTimeouts);
  int32_t duration = static_cast<int16_t>(config.TimeoutDuration);
  // A delay of 1 or less counts as 1; a value that changes is written back.
  if (delay < 1) game.configurationWrites.emplace_back("TimeoutAccumulationDelay", 1);
  delay = std::max(delay, 1);
  // Example: delay 60 and reserve 3 give d = 4.5. Duration 3 gives 13.5 and is kept; duration 10
  // gives 45, above 30, so the duration becomes floor(30 / 4.5) = 6 and is written back.
  const double d = 90.0 / delay + reserve;
  if (static_cast<float>(duration * d) > 30.0f) {
    duration = static_cast<int32_t>(std::clamp(std::floor(30.0 / d), -32768.0, 32767.0));
    game.configurationWrites.emplace_back("TimeoutDuration", duration);
  }
  // Products of configured values are computed wide and held within 32 bits; a negative
  // duration counts as none.
  t.accumulationInterval = Saturate32(uint64_t{game.clockRate} * static_cast<uint64_t>(delay) * 60u);
  t.nextAccumulationTick = t.accumulationInterval;
  t.durationMs = duration > 0 ? Saturate32(static_cast<uint64_t>(duration) * 60000u) : 0;
  t.maximumReserve = static_cast<uint16_t>(reserve);
  // Each view starts with the smaller of the initial count and the reserve.
  for (ViewStart& view : game.views) view.timeoutsLeft = std::min(initial, reserve);
}

void PlaceUpdaters(LoadedGame& game) {
  const WorldTimeline& world = *game.world;
  // Every placement goes through PlacementTick and is marked for a resync before its first step.
  const auto place = [&world](UpdaterPlacement& u, uint32_t tick) {
    u.tick = PlacementTick(tick, world.Start(), world.Period(), world.Window());
    u.resync = true;
  };
  game.updaters.clear();
  UpdaterPlacement present;
  present.role = UpdaterPlacement::Role::Present;
  game.updaters.push_back(present);
  // Extras carry the game's updater factor as their speed factor; present and player updaters keep
  // the default of 1.0.
  for (uint32_t k = 0; k < game.extraUpdaterCount; ++k) {
    UpdaterPlacement extra;
    extra.role = UpdaterPlacement::Role::Extra;
    extra.index = k;
    extra.speedFactor = game.updaterFactor;
    game.updaters.push_back(extra);
  }
  for (uint32_t i = 0; i < game.playerCount; ++i) {
    UpdaterPlacement player;
    player.role = UpdaterPlacement::Role::Player;
    player.index = i;
    game.updaters.push_back(player);
  }

  // The reference is taken only after every push_back, so growing the vector cannot leave it
  // dangling.
  UpdaterPlacement& presentUpdater = game.updaters[0];
  // The present updater counts itself plus one follower per player view. Player updaters keep a
  // running count of 0.
  presentUpdater.runningCount += 1;
  place(presentUpdater, 0);
  for (uint32_t i = 0; i < game.playerCount; ++i) {
    presentUpdater.runningCount += 1;  // view i follows the present updater
    place(game.updaters[1 + game.extraUpdaterCount + i], 0);
  }
  for (uint32_t k = 0; k < game.extraUpdaterCount; ++k) {
    UpdaterPlacement& extra = game.updaters[1 + k];
    extra.runningCount += 1;
    // Extras are spread evenly over the period before clamping: period 120 with 3 extras gives
    // ticks 0, 40 and 80. The division runs only inside the loop, so a count of 0 never divides.
    place(extra, (world.Period() / game.extraUpdaterCount) * k);
  }
}

// Builds a result with no game and the Failed outcome, so its exit code is 1.
LoadResult Failure(std::string error) {
  LoadResult result;
  result.outcome = LoadResult::Outcome::Failed;
  result.error = std::move(error);
  return result;
}

}  // namespace

// --- file folders

std::string GameFileFolder(const GameFilesDescription& files) { return FolderOf(files.path); }

GameFilesDescription WithAbsoluteFileNames(const GameFilesDescription& files, const std::string& folder) {
  GameFilesDescription out = files;
  std::error_code error;
  std::filesystem::path base = std::filesystem::absolute(folder.empty() ? std::string(".") : folder, error);
  // When the folder cannot be made absolute, the copy is returned with every name unchanged.
  if (error) return out;
  base = base.lexically_normal();
  for (GameFilesDescription::Entry& entry : out.entries) {
    // Empty names and names already starting with '/' are left as they are.
    if (entry.name.empty() || entry.name[0] == '/') continue;
    const std::string absolute = (base / entry.name).lexically_normal().string();
    // The new name must fit below the description's text width; otherwise the relative name stays.
    if (absolute.size() < GameFilesDescription::kTextWidth) entry.name = absolute;
  }
  return out;
}

std::string SavedStateFileFolder(const GameFilesDescription& files) {
  const std::string& settings = files.entries[GameFilesDescription::ScenarioSettingsFile].name;
  // The settings file's folder is used only when its name is absolute; otherwise the description's
  // own path decides.
  if (!settings.empty() && settings[0] == '/') return FolderOf(settings);
  return FolderOf(files.path);
}

// --- LoadGame

LoadResult LoadGame(const GameFilesDescription& files, const LoadOptions& options) {
  using Slot = GameFilesDescription::Slot;
  const auto progress = [&options](uint16_t word) {
    if (options.progress) options.progress(word);
  };
  // A given folder wins; otherwise names resolve against the folder of the description's path.
  const std::string folder = options.fileFolder ? *options.fileFolder : FolderOf(files.path);
  // A supplied reader replaces disk reads for every file, including the models and scripts that
  // other files name.
  const LoaderFileReader read = options.readFile ? options.readFile : LoaderFileReader(ReadFromDisk);
  const auto pathOf = [&](Slot slot) { return filetext::Resolve(folder, files.entries[slot].name); };
  // Reads a slot's file into `bytes`; the path of a file that cannot be read is the error.
  const auto readSlot = [&](Slot slot, const char* what, std::vector<uint8_t>& bytes, std::string& error) {
    return filetext::ReadFile(pathOf(slot), what, bytes, error, read);
  };
  const auto withPath = [&](Slot slot, const std::string& error) { return filetext::WithPath(pathOf(slot), error); };
  auto game = std::make_unique<LoadedGame>();
  game->files = files;
  std::string error;
  std::vector<uint8_t> bytes;

  // Every file is read and checked before anything large is allocated.
  if (!readSlot(Slot::ScenarioSettingsFile, "scenario settings", bytes, error)) return Failure(error);
  // Parse errors are prefixed with the file's path; read errors already carry it.
  if (!ReadScenarioSettings(bytes, game->settings, error)) return Failure(withPath(Slot::ScenarioSettingsFile, error));
  const ScenarioSettings& settings = game->settings;
  game->jumpCooldown = settings.jumpCooldown;
  game->extraUpdaterCount = settings.extraUpdaterCount;
  game->clockRate = settings.ClockRate();
  game->updaterFactor = static_cast<double>(settings.updaterFactor);
  progress(load_progress::kSettingsRead);
  game->energy = {settings.environment[0], settings.environment[1], settings.environment[2], settings.environment[4]};

  game->tileMap = std::make_unique<TileMap>();
  if (!readSlot(Slot::MapFile, "map file", bytes, error)) return Failure(error);
  if (!game->tileMap->ReadMapBytes(bytes, error)) return Failure(withPath(Slot::MapFile, error));
  // The tile set is read with the raw reader, so its absence gives the MissingTileSet outcome and
  // fixed text (exit code 0) rather than a Failed result.
  if (!read(pathOf(Slot::TileSet), bytes)) {
    LoadResult missing;
    missing.outcome = LoadResult::Outcome::MissingTileSet;
    missing.error = LoadResult::kMissingTileSetText;
    return missing;
  }
  // An unreadable terrain model gives nullopt, and ReadTileSetBytes decides what that means.
  const TileMap::ModelFileSource terrainModels = [&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    std::vector<uint8_t> model;
    if (!read(filetext::Resolve(folder, name), model)) return std::nullopt;
    return model;
  };
  if (!game->tileMap->ReadTileSetBytes(bytes, terrainModels, error)) return Failure(withPath(Slot::TileSet, error));
  progress(load_progress::kMapRead);

  // A model named "." or a model file that cannot be opened leaves the model unused.
  const FootprintModelLoader unitModels = [&](const std::string& name, FootprintModel& model, std::string& why) {
    return LoadFootprintModel(folder, name, model, why, read);
  };
  game->types = std::make_unique<ObjectTypeTable>();
  if (!readSlot(Slot::ObjectClassFile, "object class file", bytes, error)) return Failure(error);
  if (!ReadObjectTypeTable(bytes, unitModels, settings.typeTableValue, *game->types, error))
    return Failure(withPath(Slot::ObjectClassFile, error));
  progress(load_progress::kClassesRead);

  AIScriptSetParameters scriptParameters;
  // The script set is told how many types the class file gave, so the class file must be read
  // first.
  scriptParameters.typeCount = static_cast<uint32_t>(game->types->types.size());
  scriptParameters.nodePoolSize = settings.scriptTableSize1;
  scriptParameters.cycleLimit = settings.scriptTableSize2;
  scriptParameters.globalScriptFileName = settings.globalScriptFileName;
  scriptParameters.aiDebugging = options.configuration.AIDebugging != 0;
  const ScriptFileReader scriptFiles = [&](const std::string& name, std::vector<uint8_t>& code) {
    return read(filetext::Resolve(folder, name), code);
  };
  game->scripts = std::make_unique<AIScriptSet>();
  if (!readSlot(Slot::AIScriptFile, "AI script file", bytes, error)) return Failure(error);
  if (!ReadAIScriptSet(bytes, scriptFiles, scriptParameters, *game->scripts, error))
    return Failure(withPath(Slot::AIScriptFile, error));
  std::vector<ObjectLayoutRecord> layout;
  if (!readSlot(Slot::ObjectLayoutFile, "object layout file", bytes, error)) return Failure(error);
  if (!ReadObjectLayout(bytes, layout, error)) return Failure(withPath(Slot::ObjectLayoutFile, error));
  progress(load_progress::kScriptsRead);

  // Players and their views.
  const uint32_t playerCount = static_cast<uint32_t>(settings.PlayerCount());
  game->playerCount = playerCount;
  // Bit i is set for each scenario player whose present byte is nonzero.
  uint16_t presentMask = 0;
  for (uint32_t i = 0; i < playerCount; ++i)
    if (settings.players[i].present != 0) presentMask = static_cast<uint16_t>(presentMask | (1u << i));
  // Only players the scenario has can join; waiting for any other would never end.
  game->humanPlayerMask = static_cast<uint16_t>(options.playerMask & 0x7FFFu & presentMask);
  game->humanPlayerCount = static_cast<uint32_t>(std::popcount(game->humanPlayerMask));
  game->networkGame = (options.playerMask & 0x8000u) != 0;
  for (uint32_t i = 0; i < playerCount; ++i) {
    const ScenarioPlayerRecord& record = settings.players[i];
    ViewStart view;
    view.player = i;
    view.inGame = record.present != 0;
    view.cooldownEnd = settings.jumpCooldown;
    view.viewValue = record.viewValue;
    view.energyStart = static_cast<double>(record.energyStart);
    view.energyRate = static_cast<double>(record.energyRate);
    view.energyMaximum = static_cast<double>(record.energyMaximum);
    game->views.push_back(view);
  }
  // SetTimeouts writes into the views and reads the human count, so it must run after both are
  // filled.
  SetTimeouts(*game, options.configuration);

  // The units that may be placed.
  const ObjectLayoutCheck check{static_cast<int>(playerCount), game->tileMap->LayerCount()};
  // Reasons for layout records the validation rejects are collected in the dropped list first.
  std::vector<InitialObject> units = ValidateObjectLayout(layout, *game->types, check, &game->dropped);
  // Removes units past the last object number or with a class too wide for the unit field, and
  // records the reason for each.
  std::erase_if(units, [&](const InitialObject& unit) {
    if (unit.object >= WorldTimeline::kMaxHighWaterMark) {
      game->dropped.push_back("object " + std::to_string(unit.object) + ": beyond the last object number");
      return true;
    }
    if (unit.record.cls > kLastClass) {
      game->dropped.push_back("object " + std::to_string(unit.object) + ": class " + std::to_string(unit.record.cls) +
                              " does not fit a unit's class field");
      return true;
    }
    return false;
  });
  // The dropped list ends in this order: layout records, removed units, type entries, then script
  // entries.
  game->dropped.insert(game->dropped.end(), game->types->dropped.begin(), game->types->dropped.end());
  game->dropped.insert(game->dropped.end(), game->scripts->dropped.begin(), game->scripts->dropped.end());

  // The world. Its first versions must fit the pool, with room left to run.
  const uint32_t period = settings.PeriodTicks();
  const uint64_t capacity = settings.PoolCapacity();
  // The window is counted as at least 1 here, matching how RepeatsFromTickZero reads it.
  const uint64_t needed = VersionsNeededAtStart(playerCount, units.size(), period, std::max<uint32_t>(settings.window, 1),
                                                game->updaterFactor);
  // Rejects capacities above the pool's maximum, which also keeps the uint32_t cast below exact.
  // The start versions plus the cache length must fit.
  if (capacity > sim::RecordPool::kMaxCapacity || needed + sim::RecordPool::kCacheLength > capacity)
    return Failure("the scenario's objects need " + std::to_string(needed) + " versions at the start; its timeline holds " +
                   std::to_string(capacity));
  game->pool = std::make_unique<sim::RecordPool>();
  if (!game->pool->Init(static_cast<uint32_t>(capacity)))
    return Failure("cannot allocate a record pool of " + std::to_string(capacity) + " versions");
  game->world = std::make_unique<WorldTimeline>();
  // Setup receives the raw window setting, not the one raised to at least 1.
  if (!game->world->Setup(period, settings.HorizonTicks(), *game->pool, playerCount, settings.window))
    return Failure("cannot set up the world timeline");
  progress(load_progress::kWorldCreated);

  // Fixed objects are written in this order, before any unit, on the pool room checked above.
  CreateCommandObjects(*game->world);
  CreatePlayerStateObjects(*game->world, settings, game->updaterFactor);
  CreateWorldObject(*game->world, settings, *game->types, game->updaterFactor);
  progress(load_progress::kFixedObjectsWritten);
  game->unitObjects = CreateInitialObjects(*game->world, units, *game->types, *game->tileMap, game->updaterFactor);
  // The units are moved out only after CreateInitialObjects has used them.
  game->initialObjects = std::move(units);

  // Updaters are placed last, because placement reads the world's start, period and window.
  PlaceUpdaters(*game);
  progress(load_progress::kUpdatersPlaced);

  LoadResult result;
  result.outcome = LoadResult::Outcome::Loaded;
  result.game = std::move(game);
  return result;
}

LoadResult LoadGameFromEntryFile(const std::string& path, const LoadOptions& options) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!filetext::ReadFile(path, "scenario entry file", bytes, error, options.readFile)) return Failure(error);
  GameFilesDescription files;
  // Parse errors are prefixed with the entry file's name; the description then loads with the same
  // options.
  if (!ReadScenarioEntryFile(bytes, path, files, error)) return Failure(sys::TextFromFileName(path) + ": " + error);
  return LoadGame(files, options);
}
