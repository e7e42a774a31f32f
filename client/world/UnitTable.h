// The client's mirror of the world the engine lets the viewed player see: one record per
// unit id, the players' rows, the environment (sun, ambient light, fog) with its timed
// transition, and the fog grid. World updates (engine kinds 65-68) fill it; drawing, picking
// and the panels read it. It simulates nothing.
//
// Index: UnitRecord; EnvironmentState/EnvironmentBlock; UnitTypeSource (what the table asks
// of the unit types); UnitTable (decoding, frame step, fog, commander chains, object list).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <span>
#include <string>
#include <vector>

#include "host/ScenarioSettings.h"
#include "sim/ObjectTypeTable.h"
#include "sim/SpatialTree.h"
#include "session/LocalPlayerState.h"

class ClientGame;
class ParticleField;
namespace render {
class LightSet;
}
class ClientGameOutlet;
class UnitModelSet;
namespace sound {
class SoundSystem;
}

namespace world {

// Action and event marks.
inline constexpr uint8_t kActionIdle = 58;    // no action running
inline constexpr uint8_t kActionLeaving = 60; // the unit leaves the viewed time
inline constexpr uint8_t kEventRemoved = 61;
inline constexpr uint8_t kEventGone = 62;
inline constexpr uint8_t kCarriedLevel = 31;

struct UnitRecord {
  // Kept by updates; the world drawing keeps it.
  std::array<float, 3> worldPosition{};
  // Update time (f64 game clock), remaining, duration and action of the current action.
  UnitTransition motion;
  uint32_t actionStartTick = 0;
  uint32_t target = 0;  // 29 bits
  uint32_t age = 0;
  uint16_t nameNumber = 0;
  uint16_t x = 0;  // while carried: the carrier's id (0: none known)
  uint16_t y = 0;
  uint16_t type = 0;
  uint16_t health = 0;
  uint16_t status = 0;
  uint16_t commander = 0;
  uint16_t energy = 0;  // 9 bits
  uint8_t orderCode = 0;
  uint32_t orderTarget = 0;
  uint8_t queuedCount = 0;
  std::array<uint8_t, 5> queuedCodes{};
  std::array<uint32_t, 5> queuedTargets{};
  uint8_t event = 0;
  bool present = false;
  bool detailed = false;
  bool arrivedByJump = false;  // arrived by a time jump lately
  uint8_t level = 0;
  uint8_t rotation = 0;       // the facing the current action ends in
  uint8_t startRotation = 0;  // the facing at the start of the current action
  uint8_t secondPlayer = 0;
  uint8_t owner = 0;
  uint8_t armor = 0;
  uint8_t weapon = 0;
  uint8_t ammo = 0;
  uint8_t speedStep = 0;
  uint8_t moveMarker = 0;  // 3 bits
  uint8_t hitLayer = 0;    // 2 bits
  uint8_t experience = 0;

  uint8_t Action() const { return motion.state; }
  bool Carried() const { return level == kCarriedLevel; }
};

struct EnvironmentState {
  std::array<uint8_t, 3> ambient{};  // 0..31 each
  std::array<uint8_t, 3> sunColour{};
  uint8_t azimuth = 0;    // 6 bits: 2 pi a / 63
  uint8_t elevation = 0;  // 6 bits: pi e / 63 - pi / 2
  std::array<float, 3> sunDirection{};
  std::array<uint8_t, 3> fogColour{};
  uint16_t fogDensity = 0;  // 7 bits
  uint8_t levelByte = 0;
  std::array<int8_t, 3> vector{};  // -15..16
  bool operator==(const EnvironmentState&) const = default;
};

struct EnvironmentBlock {
  EnvironmentState target;
  EnvironmentState previous;
  double time = 0.0;
  uint32_t endTick = 0;
  uint16_t remaining = 0;
  uint16_t duration = 0;
};

// The interpolated environment of one game time (colours 0..1).
struct EnvironmentFrame {
  std::array<float, 3> ambient{};
  std::array<float, 3> sunColour{};
  std::array<float, 3> sunDirection{};
  std::array<float, 3> fogColour{};
  float fogDensity = 0.0f;  // as GL takes it
  int particleParameter = 0;
  std::array<float, 3> drift{};  // the signed vector / 15
};

// Unit direction from packed angles: (cos(az) sin(el), cos(el), sin(az) sin(el)).
std::array<float, 3> DecodePackedDirection(uint8_t azimuth, uint8_t elevation);

// What the table asks of the unit types (the program's unit model set answers).
class UnitTypeSource {
 public:
  virtual ~UnitTypeSource() = default;
  virtual bool Known(uint32_t type) const = 0;
  virtual uint16_t SightRadius(uint32_t type) const = 0;
  // (footprint size - 1) / 2; 0 without a footprint.
  virtual int32_t HalfExtent(uint32_t type) const = 0;
  // The eye above the unit's base (the type's model height).
  virtual float EyeHeight(uint32_t /*type*/) const { return 0.0f; }
  // How far below its base a unit still sees terrain (the type's sight height).
  virtual float SightDepth(uint32_t /*type*/) const { return 0.0f; }
  // Type flag 0x400: sight needs no free line, terrain hides nothing.
  virtual bool SeesOverTerrain(uint32_t /*type*/) const { return true; }
  // The footprint mask turned to `rotation` and its side (default: one covered cell).
  virtual std::span<const uint8_t> Footprint(uint32_t /*type*/, uint32_t /*rotation*/, uint32_t& side) const {
    static const uint8_t kOne = 0xFF;
    side = 1;
    return {&kOne, 1};
  }
  // The type's height above its base (default: one level).
  virtual float Height(uint32_t /*type*/) const { return 1.0f; }
  // Whether the type's definition has a name (units without one make no sound).
  virtual bool HasName(uint32_t /*type*/) const { return true; }
  // The sound id an action of the type plays; 0 for none.
  virtual int ActionSound(uint32_t /*type*/, uint32_t /*action*/) const { return 0; }
  // What the selection reads of a type: its flags word, its two identity fields (false when
  // the type is unknown), its state count and whether a state's flag byte (its action's
  // "shows progress" flag) is set.
  virtual uint16_t TypeFlags(uint32_t /*type*/) const { return 0; }
  virtual bool TypeIdentity(uint32_t /*type*/, uint16_t& /*first*/, uint32_t& /*second*/) const { return false; }
  virtual uint32_t StateCount(uint32_t /*type*/) const { return 0; }
  // The key a selection is listed in, before the unit id: the type record's fourth 16-bit
  // field (its maximum energy), so units of a kind stay together; 0 when the type is unknown.
  virtual uint16_t SortKey(uint32_t /*type*/) const { return 0; }
  virtual bool StateFlagged(uint32_t /*type*/, uint32_t /*state*/) const { return false; }
  // A type drawn as an upright picture (a billboard): the footprint side it is drawn across,
  // its tallest image's height and width in pixels and the model's origin offset, as the
  // model pass draws it. False for a type drawn as a mesh or without a picture.
  struct UprightPicture {
    float side = 1.0f;
    int32_t imageHeight = 0;
    int32_t imageWidth = 0;
    std::array<float, 3> origin{};
  };
  virtual bool Picture(uint32_t /*type*/, UprightPicture& /*picture*/) const { return false; }
};

// The program's answers: the unit model set's types, their sight and footprints.
class ModelSetUnitTypes : public UnitTypeSource {
 public:
  explicit ModelSetUnitTypes(const UnitModelSet& models) : models_(models) {}
  bool Known(uint32_t type) const override;
  uint16_t SightRadius(uint32_t type) const override;
  int32_t HalfExtent(uint32_t type) const override;
  float EyeHeight(uint32_t type) const override;
  float SightDepth(uint32_t type) const override;
  bool SeesOverTerrain(uint32_t type) const override;
  std::span<const uint8_t> Footprint(uint32_t type, uint32_t rotation, uint32_t& side) const override;
  float Height(uint32_t type) const override;
  bool HasName(uint32_t type) const override;
  int ActionSound(uint32_t type, uint32_t action) const override;
  uint16_t TypeFlags(uint32_t type) const override;
  bool TypeIdentity(uint32_t type, uint16_t& first, uint32_t& second) const override;
  uint32_t StateCount(uint32_t type) const override;
  uint16_t SortKey(uint32_t type) const override;
  bool StateFlagged(uint32_t type, uint32_t state) const override;
  bool Picture(uint32_t type, UprightPicture& picture) const override;

 private:
  const UnitModelSet& models_;
};

// Of the cells (x, y, level), the one nearest their mean cell (the first on a tie) gives a
// start cell; false when there are none.
bool NearestToMeanCell(std::span<const std::array<int32_t, 3>> cells, int32_t& x, int32_t& y, int32_t& level);

class UnitTable : public UnitLookup {
 public:
  static constexpr size_t kSlots = 65536;
  static constexpr uint8_t kFogClear = 0;
  static constexpr uint8_t kFogHidden = 61;
  static constexpr size_t kItemLength[6] = {1, 22, 33, 63, 39, 21};

  // `types` and `player` are not owned (null: no types known / no local player).
  UnitTable(uint32_t width, uint32_t height, uint32_t levels, uint32_t playerCount, const UnitTypeSource* types,
            LocalPlayerState* player, const ScenarioSetupBlock& setup);
  // Deletes the fog texture when a GL context is current.
  ~UnitTable() override;
  UnitTable(const UnitTable&) = delete;
  UnitTable& operator=(const UnitTable&) = delete;

  void SetOutlet(ClientGameOutlet* outlet) { outlet_ = outlet; }
  // Unit sounds: channel = unit id, played at the drawing's (x, height, y). The game gives the
  // clock (rate, speed, pause, ticks per second = max(1, clock rate / 2)). Not owned; null: silent.
  void SetSound(sound::SoundSystem* sounds, const ClientGame* game) {
    sounds_ = sounds;
    game_ = game;
  }
  // Stops both channels of every unit slot below the end index.
  void StopUnitSounds();
  // Terrain height of a cell (none: flat ground at 0) and the height of one level.
  void SetTerrain(std::function<float(int32_t, int32_t)> height, float levelHeight) {
    terrainHeight_ = std::move(height);
    levelHeight_ = levelHeight;
  }

  // One world-update message (kinds 65/66: complete false; 67/68: true). `tick` is the
  // engine message's tick, `updateTime` the frame clock. Items that do not fit end it.
  void ApplyWorldUpdate(std::span<const uint8_t> data, bool complete, double updateTime, uint32_t tick);
  // After the frame's messages: the fog grid (filled when `fogActive`, else all clear) and the
  // command buttons when a player row or a selected unit changed. Nothing when no message came.
  void EndFrame(bool fogActive);
  bool FramePending() const { return framePending_; }

  void SetColoursFromScenario(const ScenarioSetupBlock& setup);
  const EnvironmentBlock& Environment() const { return environment_; }
  EnvironmentFrame EnvironmentAt(double gameTime) const;
  // The frame's lighting and fog at game time `g`: the sun (record 0) and ambient colour of
  // the light set, the particle field's density and drift, and, with a GL context current,
  // GL_FOG_DENSITY and GL_FOG_COLOR.
  void ApplyEnvironment(double g, render::LightSet& lights, ParticleField& particles) const;

  // Stores a record as an editor places it (the end index grows to hold it); slot 0 is
  // never stored.
  void PlaceRecord(uint16_t id, const UnitRecord& record) {
    if (id == 0) return;
    records_[id] = record;
    endIndex_ = std::max<int32_t>(endIndex_, static_cast<int32_t>(id) + 1);
  }
  // Puts a stored record into the unit tree at once (the editor rebuilds the tree after a stroke).
  void InsertIntoTree(uint16_t id) { tree_.Insert(id); }
  const UnitRecord& Record(uint16_t id) const { return records_[id]; }
  UnitRecord& Record(uint16_t id) { return records_[id]; }
  int32_t EndIndex() const { return endIndex_; }
  int32_t CompleteCursor() const { return completeCursor_; }
  uint32_t FirstUnitSlot() const { return 2 * playerCount_ + 2; }
  uint32_t PlayerCount() const { return playerCount_; }
  uint32_t GridWidth() const { return width_; }
  uint32_t GridHeight() const { return height_; }
  uint32_t LevelCount() const { return levels_; }
  // On the map: not carried, level below the map's, cell inside it.
  bool OnMap(const UnitRecord& r) const;
  // A player's start cell as the world shows it: of the player's units present on the map,
  // the one nearest their mean cell (the lowest id on a tie) gives x, y and level. False
  // while the player has no unit on the map.
  bool OwnerStartCell(uint32_t owner, int32_t& x, int32_t& y, int32_t& level) const;
  // The same start cell as the level's object list places the player's units (before any
  // world update: a saved game whose player has no unit left starts the view there too).
  // False when the list cannot be read or places none of the player's units on the map.
  bool LevelStartCell(const std::string& objectListPath, const ObjectTypeTable& types, uint32_t owner, int32_t& x,
                      int32_t& y, int32_t& level) const;

  // --- Fog grid (row-major, width x height): 0 in sight, 61 hidden.
  const std::vector<uint8_t>& FogGrid() const { return fog_; }
  bool FogActive() const { return fogActive_; }
  void FillFog();
  // Every cell in sight (tools and benchmarks that place units by hand).
  void ClearFog() { std::fill(fog_.begin(), fog_.end(), kFogClear); }
  // The level editor's sight preview (setting 251): on fills the grid from the units and marks
  // it active (drawn over the terrain and the minimap), off clears it and marks it inactive.
  void ShowSightPreview(bool on) {
    if (on) FillFog();
    else ClearFog();
    fogActive_ = on;
  }
  // Uploads the grid into the fog texture (GL_ALPHA, 8 bits, linear, clamped to the edge),
  // making it first; nothing without a current GL context. EndFrame calls it.
  void UploadGridTexture();
  uint32_t FogTexture() const { return fogTexture_; }
  // The mean fog under a footprint's cells, 0.3 for cells outside the grid; 0 while the grid
  // is not in use.
  float MeanFogUnderFootprint(std::span<const uint8_t> mask, int32_t x0, int32_t y0, uint32_t n) const;

  // --- Drawing and picking.
  // Whether the unit is drawn at game time `g`; a unit fading out of the viewed time past
  // its end is no longer present. Past half of its fade, with `followLeaving` (setting 127)
  // and the selection being that unit (or only units leaving to the same tick), the view
  // follows it: one jump command per unit and target tick, when the tick lies inside
  // (timelineStart, timelineStart + timelineSpan).
  bool IsUnitDrawn(uint16_t id, double g, bool followLeaving = false, double timelineStart = 0.0,
                   double timelineSpan = 0.0);
  // The unit tree over the table's units on the map (rebuilt by EndFrame).
  void RebuildTree();
  const SpatialTree& Tree() const { return tree_; }
  // The unit whose footprint covers (x, y) on `level`; 0 when none.
  uint16_t FindUnitAtPoint(int32_t x, int32_t y, int32_t level) const;
  // The centre of the unit's footprint at its base height plus half its height.
  std::array<double, 3> GetUnitCenter(uint16_t id) const;
  // The height a unit is drawn standing at (its level's floor, or the ground above it).
  double DrawnBase(const UnitRecord& r, uint32_t side) const;
  // Marches the ray (map coordinates x, y and height) from `start` toward `end` a quarter of
  // a cell per step; the last cell passed goes to the outputs. With `pickUnits`, the unit
  // met (of two, the one whose centre lies nearer the ray). A unit drawn as an upright
  // picture is also met where the ray crosses its picture before the ground; the nearest
  // such crossing wins over footprints met later, and the outputs get a cell of its
  // footprint. 0 for none, for a zero-length or non-finite ray; the march is bounded.
  uint16_t PickUnitAlongRay(const std::array<double, 3>& start, const std::array<double, 3>& end, bool pickUnits,
                            int32_t lowestLevel, int32_t& cellX, int32_t& cellY, int32_t& level) const;
  // How far along the ray (from `start`, in the units of `direction`, which has length 1) it
  // crosses the unit's upright picture where it stands drawn; negative when it does not.
  double PictureCrossing(uint16_t id, const std::array<double, 3>& start, const std::array<double, 3>& direction) const;

  // --- Commander chains.
  uint16_t FindTopCommander(uint16_t id) const;
  bool IsInCommandLoop(uint16_t id) const;
  bool HasSubordinates(uint16_t id) const;
  // The outermost carrier of a carried unit (itself when not carried), bounded.
  uint16_t ResolveOutermostUnit(uint16_t id) const;

  // --- The level editor's object list ("COLO"), written atomically.
  std::vector<uint8_t> ObjectListBytes() const;
  bool SaveObjectList(const std::string& path) const;
  // Replaces every unit with the object list's placed units (read and checked by the
  // engine's reader): each keeps the file's cell, level and values, idle, at slot n + 2P + 1.
  // The unit tree is rebuilt. A file the engine refuses changes nothing and says why.
  bool LoadPlacedUnits(std::span<const uint8_t> bytes, const ObjectTypeTable& types, std::string& error);
  bool LoadPlacedUnitsFile(const std::string& path, const ObjectTypeTable& types, std::string& error);

  // --- UnitLookup
  bool IsPresent(uint16_t id) const override;
  uint16_t OutermostCarrier(uint16_t id) const override { return ResolveOutermostUnit(id); }
  bool IsSelectable(uint16_t id, uint32_t player) const override;
  uint16_t SortKey(uint16_t id) const override;
  UnitTransition* Transition(uint16_t id) override { return &records_[id].motion; }

  // Smoothing time factor (the client game's k).
  double smoothing = 1.0;

 private:
  void ApplyPlayerItem(std::span<const uint8_t> item);
  void ApplyEnvironmentItem(std::span<const uint8_t> item, double updateTime, uint32_t tick);
  void ApplyUnitItem(uint8_t kind, std::span<const uint8_t> item, bool complete, double updateTime, uint32_t tick,
                     bool& firstUnit, uint32_t& lastId, bool& anyUnit);
  void DecodeEnvironmentWords(std::span<const uint32_t, 8> v);
  void ClearSlot(uint32_t slot);
  void UnitSound(uint16_t id, const UnitRecord& r, bool complete, bool smoothed);
  bool TypeKnown(uint32_t type) const { return types_ != nullptr && types_->Known(type); }
 public:
  const UnitTypeSource* Types() const { return types_; }

 private:

  uint32_t width_;
  uint32_t height_;
  uint32_t levels_;
  uint32_t playerCount_;
  const UnitTypeSource* types_;
  LocalPlayerState* player_;
  ClientGameOutlet* outlet_ = nullptr;
  sound::SoundSystem* sounds_ = nullptr;
  const ClientGame* game_ = nullptr;
  std::function<float(int32_t, int32_t)> terrainHeight_;
  float levelHeight_ = 1.0f;
  std::vector<UnitRecord> records_;
  std::vector<uint8_t> fog_;
  bool fogActive_ = false;
  uint32_t fogTexture_ = 0;
  int32_t endIndex_ = 0;
  int32_t completeCursor_ = 0;
  EnvironmentBlock environment_;
  bool framePending_ = false;
  bool buttonsDirty_ = false;

  class TreeItems : public SpatialItemSource {
   public:
    explicit TreeItems(const UnitTable& table) : table_(table) {}
    bool GetItem(uint16_t object, SpatialItem& item) const override;

   private:
    const UnitTable& table_;
  };
  TreeItems treeItems_{*this};
  SpatialTree tree_{&treeItems_};
  std::vector<uint16_t> treeObjects_;
  // The target tick each unit's follow jump was sent for.
  std::unordered_map<uint16_t, uint32_t> followSent_;
};

}  // namespace world
