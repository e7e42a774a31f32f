// The unit model set: the definition file through the engine's object class reader, the
// unit models and texture sets, the sounds, the run-wide cache and the per-type look-ups.
#include "world/UnitModelSet.h"

#include <cstdio>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "host/FileText.h"
#include "host/FootprintModelFile.h"
#include "sound/SoundSystem.h"
#include "sys/Files.h"
#include "sys/Text1252.h"
#include "world/GameMap.h"

namespace {

// The one cached set and the key it was read under. Reuse needs the resolved path, the byte count
// and the hash all to match.
struct CacheEntry {
  std::unique_ptr<UnitModelSet> set;
  std::string path;
  uint64_t size = 0;
  uint64_t hash = 0;
};

// Never destroyed at exit: by then the GL context and the sound system are gone, and the
// set's release would call into both. The program frees it with FreeCached before that.
CacheEntry& Cache() {
  // The entry is created on first use from any of the cache functions, so no static initialisation
  // order matters.
  static CacheEntry* entry = new CacheEntry;
  return *entry;
}

// FNV-1a over the file: the cache's check value beside the resolved path and the size.
uint64_t HashBytes(std::span<const uint8_t> bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

}  // namespace

// Each model's and the texture table's GL objects are released. Sound ids 1..soundCount_ are
// released only if RegisterSounds stored a system, so a set loaded without options.sound releases
// no sounds.
UnitModelSet::~UnitModelSet() {
  for (render::ModelRecord& model : models) model.Release();
  textures.Release();
  if (sound_ && soundCount_ > 0) sound_->ReleaseSounds(1, soundCount_);
}

// A read failure gets its own message. A LoadBytes failure keeps LoadBytes's message and has the
// path added by WithPath.
std::unique_ptr<UnitModelSet> UnitModelSet::Load(const std::string& path, const std::string& folder,
                                                 uint16_t gameValue, const UnitModelSetOptions& options,
                                                 std::string& error) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) {
    error = "Could not load the unit definition file " + sys::TextFromFileName(path) + ".";
    return nullptr;
  }
  std::unique_ptr<UnitModelSet> set = LoadBytes(bytes, folder, gameValue, options, error);
  if (!set) error = filetext::WithPath(path, error);
  return set;
}

std::unique_ptr<UnitModelSet> UnitModelSet::LoadBytes(std::span<const uint8_t> bytes, const std::string& folder,
                                                      uint16_t gameValue, const UnitModelSetOptions& options,
                                                      std::string& error, const FileSource& files) {
  // Without a FileSource, files come from disk. With one, a nullopt answer counts as a file that
  // cannot be read, which lets callers serve files from memory.
  const filetext::BytesReader read = [&files](const std::string& path, std::vector<uint8_t>& out) {
    if (!files) return sys::ReadWholeFile(path, out);
    std::optional<std::vector<uint8_t>> file = files(path);
    if (!file) return false;
    out = std::move(*file);
    return true;
  };
  // Footprint models named in the class file resolve against `folder` through the same `read` as
  // everything else.
  const FootprintModelLoader loader = [&](const std::string& name, FootprintModel& model, std::string& why) {
    return LoadFootprintModel(folder, name, model, why, read);
  };
  // The constructor is private, so the set is built with new rather than make_unique.
  std::unique_ptr<UnitModelSet> set(new UnitModelSet);
  set->gameValue = gameValue;
  // The engine's reader fills both the type table and the extras. When it refuses the file, its
  // own `error` is returned as is.
  if (!ReadObjectTypeTable(bytes, loader, gameValue, set->types, error, &set->extras)) return nullptr;
  set->revision = set->extras.revision;

  // Textures first: the models look their projectile meshes up in the table.
  if (options.uploads) {
    // The list is rebuilt in the layout LoadModelTextures reads: a U16 count, then a name and a
    // file per entry. It must be loaded before the models, which look textures up in the table.
    ByteWriter list;
    list.U16(static_cast<uint16_t>(set->extras.textures.size()));
    for (const ObjectClassExtras::TextureEntry& entry : set->extras.textures) {
      list.Text8(entry.name).Text8(entry.file);
    }
    const std::vector<uint8_t> listBytes = list.Take();
    ByteReader listReader(listBytes);
    error = render::LoadModelTextures(listReader, set->textures, folder);
    if (!error.empty()) return nullptr;
  } else {
    // Without uploads, each texture set is only parsed as a check. A file that cannot be read or
    // is empty is passed over, and only a parse failure fails the load.
    for (const ObjectClassExtras::TextureEntry& entry : set->extras.textures) {
      if (entry.file.empty()) continue;
      std::vector<uint8_t> file;
      render::TextureSetData data;
      if (read(filetext::Resolve(folder, entry.file), file) && !file.empty() &&
          !render::ParseTextureSet(file, data, error)) {
        error = filetext::Resolve(folder, entry.file) + ": " + error;
        return nullptr;
      }
    }
  }

  // Model slot = list position; the footprint and loaded flag are the engine's.
  set->models.resize(set->types.footprintModels.size());
  // Every slot reads extras.modelNames[m], so the reader must hand out a name per footprint model.
  for (size_t m = 0; m < set->models.size(); ++m) {
    render::ModelRecord& record = set->models[m];
    const std::string& name = set->extras.modelNames[m];
    const std::string path = filetext::Resolve(folder, name);
    // A slot named kNoModelName, or one whose footprint is unused, loads no file but still gets
    // its footprint below.
    if (name != kNoModelName && set->types.footprintModels[m].used) {
      if (options.uploads) {
        error = render::LoadModelFile(record, path, set->textures);
        if (!error.empty()) return nullptr;
      } else {
        std::vector<uint8_t> file;
        render::ModelFileData data;
        // Unlike texture sets, a model file that was read but is empty still goes to the parser.
        if (read(path, file) && !render::ParseModelFile(file, data, render::ModelLimits{}, error)) {
          error = sys::TextFromFileName(path) + ": " + error;
          return nullptr;
        }
      }
    }
    // `loaded` follows the engine's `used` flag rather than whether a GL upload happened, so it
    // means the same with uploads off.
    record.footprint = set->types.footprintModels[m];
    record.loaded = record.footprint.used;
  }

  if (options.sound) set->RegisterSounds(*options.sound, folder);
  // The count is kept even without a sound system and is capped at the highest id. For example,
  // 2500 entries give 1999.
  set->soundCount_ = static_cast<int>(std::min<size_t>(set->extras.sounds.size(), kHighestSoundId));
  return set;
}

// Sounds: entry i is sound id i + 1, as far as the sound system's table reaches.
void UnitModelSet::RegisterSounds(sound::SoundSystem& system, const std::string& folder) {
  // The system is remembered so the destructor releases these ids from it.
  sound_ = &system;
  // The bound stops at id kHighestSoundId: index 1998 is the last one loaded, as id 1999.
  for (size_t i = 0; i < extras.sounds.size() && i + 1 <= kHighestSoundId; ++i) {
    const ObjectClassExtras::SoundEntry& entry = extras.sounds[i];
    if (entry.file.empty()) continue;
    const std::string path = filetext::Resolve(folder, entry.file);
    const int id = static_cast<int>(i + 1);
    // A load counts as successful when LoadSound returns the requested id. A system with zero
    // capacity prints no warning for each sound it cannot hold.
    if (system.LoadSound(id, entry.loop, path, entry.referenceDistance, entry.positional != 0) == id ||
        system.Capacity() == 0)
      continue;
    // The sound stays silent wherever it is played: said once here, where the file is named.
    std::fprintf(stderr, "Vorlen: sound %d (%s) does not load (missing, or not Ogg Vorbis); it stays silent\n", id,
                 sys::WithoutControlBytes(path).c_str());
    std::fflush(stderr);
  }
}

// ---- Cache ------------------------------------------------------------------------------

UnitModelSet* UnitModelSet::GetOrLoad(const std::string& path, const std::string& folder, GameMap* map,
                                      uint16_t gameValue, const UnitModelSetOptions& options, uint32_t& revision,
                                      std::string& error) {
  // The file is read on every call, even on a cache hit, because its contents decide whether the
  // cache is reused.
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) {
    error = "Could not load the unit definition file " + sys::TextFromFileName(path) + ".";
    return nullptr;
  }
  CacheEntry& cache = Cache();
  const uint64_t hash = HashBytes(bytes);
  // A hit compares only path, size and hash. The gameValue and uploads flag of this call play no
  // part, and the cached set keeps the ones it was loaded with.
  if (cache.set && cache.path == path && cache.size == bytes.size() && cache.hash == hash) {
    cache.set->map = map;
    // The menu between two games gives its own sounds the ids from 1 up and frees them as it
    // goes, so the set's ids no longer hold its sounds: they are registered again.
    if (options.sound) cache.set->RegisterSounds(*options.sound, folder);
    revision = cache.set->revision;
    return cache.set.get();
  }
  // The old set is destroyed before loading, so its GL objects and sounds go first. A failed load
  // leaves the cache empty.
  cache = CacheEntry{};
  std::unique_ptr<UnitModelSet> set = LoadBytes(bytes, folder, gameValue, options, error);
  if (!set) {
    error = filetext::WithPath(path, error);
    return nullptr;
  }
  set->map = map;
  revision = set->revision;
  // The key is stored only after a successful load, together with the set it describes.
  cache.set = std::move(set);
  cache.path = path;
  cache.size = bytes.size();
  cache.hash = hash;
  return cache.set.get();
}

UnitModelSet* UnitModelSet::Cached() { return Cache().set.get(); }

// Assigning an empty entry destroys the held set and runs the destructor's releases.
void UnitModelSet::FreeCached() { Cache() = CacheEntry{}; }

// Only the cached set is checked, by pointer identity with the dying map.
void UnitModelSet::ForgetMap(const GameMap* gone) {
  UnitModelSet* set = Cache().set.get();
  if (set && set->map == gone) set->map = nullptr;
}

// ---- Look-ups ---------------------------------------------------------------------------

const ObjectClassExtras::TypeExtras* UnitModelSet::Extras(uint32_t slot) const {
  // Both conditions are needed: the type table must know the slot, and the extras must reach that
  // index.
  if (!types.Find(slot) || slot >= extras.types.size()) return nullptr;
  return &extras.types[slot];
}

std::string UnitModelSet::Name(uint32_t slot) const {
  const auto* e = Extras(slot);
  return e ? e->name : std::string();
}

std::string UnitModelSet::Description(uint32_t slot) const {
  const ObjectType* t = Type(slot);
  return t ? t->text : std::string();
}

int16_t UnitModelSet::Rank(uint32_t slot) const {
  const ObjectType* t = Type(slot);
  // value2 is narrowed to 16 bits and read as signed.
  return t ? static_cast<int16_t>(t->value2) : int16_t{0};
}

uint16_t UnitModelSet::Sight(uint32_t slot) const {
  const ObjectType* t = Type(slot);
  // Sight and SightHeight split one value. For example, 0xFFFE0010 gives a sight of 16 and a sight
  // height of -2.
  return t ? static_cast<uint16_t>(t->value3 & 0xFFFF) : uint16_t{0};
}

int16_t UnitModelSet::SightHeight(uint32_t slot) const {
  const ObjectType* t = Type(slot);
  return t ? static_cast<int16_t>(t->value3 >> 16) : int16_t{0};
}

bool UnitModelSet::SeesOverTerrain(uint32_t slot) const {
  const ObjectType* t = Type(slot);
  return t != nullptr && (t->typeFlags & 0x400u) != 0;
}

uint16_t UnitModelSet::Capacity(uint32_t slot) const {
  const ObjectType* t = Type(slot);
  return t ? t->value7 : uint16_t{0};
}

uint16_t UnitModelSet::IdleTrack(uint32_t slot) const {
  const auto* e = Extras(slot);
  return e ? e->trailing[0] : uint16_t{0};
}

int16_t UnitModelSet::RingRadius(uint32_t slot) const {
  const auto* e = Extras(slot);
  return e ? static_cast<int16_t>(e->trailing[1]) : int16_t{0};
}

uint16_t UnitModelSet::LoopPeriod(uint32_t slot) const {
  const auto* e = Extras(slot);
  return e ? e->trailing[2] : uint16_t{0};
}

std::string UnitModelSet::EnergyLabel(uint32_t slot) const {
  const auto* e = Extras(slot);
  return e ? e->shortTextA : std::string();
}

std::string UnitModelSet::AmmunitionLabel(uint32_t slot) const {
  const auto* e = Extras(slot);
  return e ? e->shortTextB : std::string();
}

std::string UnitModelSet::ActionName(uint32_t slot, uint32_t action) const {
  const auto* e = Extras(slot);
  // An action index past the type's names gives an empty string.
  return e && action < e->actionNames.size() ? e->actionNames[action] : std::string();
}

uint32_t UnitModelSet::CarrySize(uint32_t slot) const { return types.GetCellCount(slot); }

int32_t UnitModelSet::GetObjectTypeRadius(uint32_t slot) const { return types.HalfExtent(slot); }

float UnitModelSet::GetObjectTypeWord(uint32_t slot) const { return types.GetHeight(slot); }

bool UnitModelSet::GetObjectSubRecordFlag(uint32_t slot, uint32_t action) const {
  const ObjectType* t = Type(slot);
  // An action index beyond the type's actions gives false rather than reading past the list.
  return t && action < t->actions.size() && t->actions[action].HasFlag(0);
}

std::string UnitModelSet::WeaponName(uint32_t weapon) const {
  // A file without weapon names has only weapon 0, named "none". Every other index gives an empty
  // string.
  if (extras.profileNames.empty()) return weapon == 0 ? "none" : std::string();
  return weapon < extras.profileNames.size() ? extras.profileNames[weapon] : std::string();
}

int UnitModelSet::SoundCount() const { return soundCount_; }
