// What the client knows about a scenario's kinds of units: the object class file read with
// the engine's reader (types, actions, weapons, footprint models), what that reader hands
// out beyond the engine's needs (names, labels, sounds, texture list, drawing values), the
// unit models and their textures, and the scenario's sounds. One set is cached for the run
// and reused while the same definition file is opened again.
//
// Contents: UnitModelSetOptions, UnitModelSet (loading, cache, per-type look-ups).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/ObjectClassFile.h"
#include "render/ModelRecord.h"
#include "sim/ObjectTypeTable.h"

class GameMap;
namespace sound {
class SoundSystem;
}

struct UnitModelSetOptions {
  // Model files and texture sets go to GL (needs a current context); off, they are read and
  // checked only (tests and fuzzing).
  bool uploads = true;
  // Sounds of the set are registered here (ids 1..count); null leaves sound alone.
  sound::SoundSystem* sound = nullptr;
};

class UnitModelSet {
 public:
  // Sound ids the sound system holds: entries whose id (index + 1) lies above are skipped.
  static constexpr int kHighestSoundId = 1999;

  using FileSource = std::function<std::optional<std::vector<uint8_t>>(const std::string& path)>;

  ~UnitModelSet();
  UnitModelSet(const UnitModelSet&) = delete;
  UnitModelSet& operator=(const UnitModelSet&) = delete;

  // Reads a definition file image. Names inside resolve against `folder`. Null with `error`
  // set when the engine's reader refuses the file or a model or texture set is damaged.
  static std::unique_ptr<UnitModelSet> LoadBytes(std::span<const uint8_t> bytes, const std::string& folder,
                                                 uint16_t gameValue, const UnitModelSetOptions& options,
                                                 std::string& error, const FileSource& files = {});
  static std::unique_ptr<UnitModelSet> Load(const std::string& path, const std::string& folder, uint16_t gameValue,
                                            const UnitModelSetOptions& options, std::string& error);

  // What a game opening a scenario calls: the cached set when it was read from the same
  // resolved path with the same contents, else a new one (the old one is freed). The set's
  // map becomes `map`; `revision` gets the file's revision. Null with `error` set.
  static UnitModelSet* GetOrLoad(const std::string& path, const std::string& folder, GameMap* map,
                                 uint16_t gameValue, const UnitModelSetOptions& options, uint32_t& revision,
                                 std::string& error);
  static UnitModelSet* Cached();
  // Frees the cached set (its GL objects deleted, its sounds released): the program calls it
  // while the GL context and the sound system still exist.
  static void FreeCached();
  // A map that dies is no longer anyone's map.
  static void ForgetMap(const GameMap* map);

  GameMap* map = nullptr;
  uint32_t revision = 0;
  uint16_t gameValue = 0;
  ObjectTypeTable types;
  ObjectClassExtras extras;
  // Per model slot (list position): loaded flag and footprint (as the engine reads them); the
  // GL record when uploads are on.
  std::vector<render::ModelRecord> models;
  render::TextureTable textures;

  // --- Look-ups by type slot; an empty or unknown slot gives the empty answer.
  const ObjectType* Type(uint32_t slot) const { return types.Find(slot); }
  std::string Name(uint32_t slot) const;
  std::string Description(uint32_t slot) const;
  int16_t Rank(uint32_t slot) const;
  uint16_t Sight(uint32_t slot) const;
  // The sight height: the high 16 bits of the sight value, signed (the engine's reach in height).
  int16_t SightHeight(uint32_t slot) const;
  // Type flag 0x400: the type sees without a free line over the terrain.
  bool SeesOverTerrain(uint32_t slot) const;
  uint16_t Capacity(uint32_t slot) const;
  uint16_t IdleTrack(uint32_t slot) const;
  int16_t RingRadius(uint32_t slot) const;
  uint16_t LoopPeriod(uint32_t slot) const;
  std::string EnergyLabel(uint32_t slot) const;
  std::string AmmunitionLabel(uint32_t slot) const;
  std::string ActionName(uint32_t slot, uint32_t action) const;
  // A carried unit's carry size: its model's cell count.
  uint32_t CarrySize(uint32_t slot) const;
  // (footprint size - 1) / 2; 0 without a model.
  int32_t GetObjectTypeRadius(uint32_t slot) const;
  // The model's height; 0 without a model.
  float GetObjectTypeWord(uint32_t slot) const;
  // "Shows progress": flag bit 0 of the action; false for an action the type lacks.
  bool GetObjectSubRecordFlag(uint32_t slot, uint32_t action) const;
  // The weapon's name ("none" for the entry a file without weapons gets).
  std::string WeaponName(uint32_t weapon) const;
  // Sounds registered: ids 1..SoundCount() (entries above kHighestSoundId left out).
  int SoundCount() const;

 private:
  UnitModelSet() = default;
  const ObjectClassExtras::TypeExtras* Extras(uint32_t slot) const;

  // Loads the set's sound files into their ids (entry index + 1) of `system`.
  void RegisterSounds(sound::SoundSystem& system, const std::string& folder);

  sound::SoundSystem* sound_ = nullptr;
  int soundCount_ = 0;
};
