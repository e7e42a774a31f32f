// The unit table: decoding of the engine's world updates into records, player rows and the
// environment; the per-frame fog fill; commander chains; the object list.
#include "world/UnitTable.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bytes/ByteReader.h"
#include "host/GameLoader.h"
#include "render/LightSet.h"
#include "session/ClientGame.h"
#include "session/ParticleField.h"
#include "sim/TimelineRecord.h"
#include "sim/UnitFields.h"
#include "sound/SoundSystem.h"
#include "writers/ObjectLayoutWriter.h"
#include "world/ModelQueues.h"
#include "world/UnitModelSet.h"
#include "writers/WriterFiles.h"

namespace world {

namespace {

// Returns `width` bits of `w` starting at bit `first`. A width of 32 or more takes the whole mask,
// because shifting 1u by 32 is undefined. Example: Bits(0xABCD, 4, 8) shifts to 0xABC, then masks
// with 0xFF to give 0xBC.
constexpr uint32_t Bits(uint32_t w, int first, int width) {
  return (w >> first) & (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u));
}

// Interface settings the viewed player's row drives.
constexpr uint16_t kSettingRowFlag0 = 257;
constexpr uint16_t kSettingRowFlag1 = 258;
constexpr uint16_t kSettingRowState = 259;
constexpr uint16_t kSettingRowValue4 = 260;

// The longest commander chain walked.
constexpr int kChainSteps = 256;

}  // namespace

// Both bytes are read on a 0..63 scale. The azimuth spans a full turn, so 63 and 0 give the same
// heading. The elevation spans -90 to +90 degrees. The middle component is cos(el), so elevations
// near 31.5 point almost straight along it: elevation 32 gives el of about 0.025 rad, nearly (0,
// 1, 0). Elevations 0 and 63 both give a vector with no middle component.
std::array<float, 3> DecodePackedDirection(uint8_t azimuth, uint8_t elevation) {
  const double az = 2.0 * std::numbers::pi * azimuth / 63.0;
  const double el = std::numbers::pi * elevation / 63.0 - std::numbers::pi / 2.0;
  return {static_cast<float>(std::cos(az) * std::sin(el)), static_cast<float>(std::cos(el)),
          static_cast<float>(std::sin(az) * std::sin(el))};
}

// Known is true when the model set holds a type record for the id. The getters below pass the id
// straight to the set, so for unknown ids they return whatever the set returns.
bool ModelSetUnitTypes::Known(uint32_t type) const { return models_.Type(type) != nullptr; }
uint16_t ModelSetUnitTypes::SightRadius(uint32_t type) const { return models_.Sight(type); }
int32_t ModelSetUnitTypes::HalfExtent(uint32_t type) const { return models_.GetObjectTypeRadius(type); }
float ModelSetUnitTypes::EyeHeight(uint32_t type) const { return models_.GetObjectTypeWord(type); }
float ModelSetUnitTypes::SightDepth(uint32_t type) const { return models_.SightHeight(type); }
bool ModelSetUnitTypes::SeesOverTerrain(uint32_t type) const { return models_.SeesOverTerrain(type); }
// Writes the mask's side length into `side` and returns the mask for the type at `rotation`.
// Callers check that the span holds at least side * side bytes before indexing it.
std::span<const uint8_t> ModelSetUnitTypes::Footprint(uint32_t type, uint32_t rotation, uint32_t& side) const {
  return models_.types.GetDirectionalValue(type, rotation, side);
}
float ModelSetUnitTypes::Height(uint32_t type) const { return models_.GetObjectTypeWord(type); }
bool ModelSetUnitTypes::HasName(uint32_t type) const { return !models_.Name(type).empty(); }
// An action's sound is its second trailing value (the first is its animation track): a sound id
// of the set, 1 to its sound count; 0, or an id the set does not hold, plays nothing.
int ModelSetUnitTypes::ActionSound(uint32_t type, uint32_t action) const {
  const ObjectType* t = models_.Type(type);
  if (!t || action >= t->actions.size()) return 0;
  // value10 is read as a signed id and range-checked below. With a set of 12 sounds, id 12 plays
  // while 13 and 0 give 0.
  const int id = t->actions[action].value10;
  return id >= 1 && id <= models_.SoundCount() ? id : 0;
}
// An unknown type yields no flags, so flag tests on it all fail.
uint16_t ModelSetUnitTypes::TypeFlags(uint32_t type) const {
  const ObjectType* t = models_.Type(type);
  return t ? t->typeFlags : 0;
}
// On an unknown type the outputs are left as the caller had them, and false is returned.
bool ModelSetUnitTypes::TypeIdentity(uint32_t type, uint16_t& first, uint32_t& second) const {
  const ObjectType* t = models_.Type(type);
  if (!t) return false;
  first = t->value2;
  second = t->value3;
  return true;
}
// maxEnergy is truncated to 16 bits for the key. Unknown types sort with key 0.
uint16_t ModelSetUnitTypes::SortKey(uint32_t type) const {
  const ObjectType* t = models_.Type(type);
  return t ? static_cast<uint16_t>(t->maxEnergy) : 0;
}
// The state count is the type's action count, which is 0 for an unknown type.
uint32_t ModelSetUnitTypes::StateCount(uint32_t type) const {
  const ObjectType* t = models_.Type(type);
  return t ? static_cast<uint32_t>(t->actions.size()) : 0;
}
// A state's flag byte: its action's first flag, "shows progress" (a unit under construction,
// say). Not the chain byte: that marks the automatic actions (firing, marching), which units
// are in most of the time, and a box would then drop nearly every busy unit.
bool ModelSetUnitTypes::StateFlagged(uint32_t type, uint32_t state) const {
  return models_.GetObjectSubRecordFlag(type, state);
}
// The images the unit's animation keys show (its projectile keys are the shots' pictures);
// of those, the tallest for its width, so the picked area holds every pose.
bool ModelSetUnitTypes::Picture(uint32_t type, UprightPicture& picture) const {
  const ObjectType* t = models_.Type(type);
  // Returns false without a usable footprint model: a negative index, or one past the model list.
  if (!t || t->footprintModel < 0 || static_cast<size_t>(t->footprintModel) >= models_.models.size()) return false;
  const render::ModelRecord& model = models_.models[static_cast<size_t>(t->footprintModel)];
  // Only loaded models of kind 0 with a nonzero footprint side are used. Other models have no
  // upright picture here.
  if (!model.loaded || model.kind != 0 || model.footprint.side == 0) return false;
  bool found = false;
  for (const render::AnimationTrack& track : model.tracks)
    for (const render::AnimationKey& key : track.keys) {
      // Keys naming a frame outside the billboard list, or an image with no area, are skipped.
      if (key.frame >= model.billboards.size()) continue;
      const render::BillboardImage& image = model.billboards[key.frame];
      if (image.height <= 0 || image.width <= 0) continue;
      // a / b > c / d, in wide integers.
      if (found && int64_t{image.height} * picture.imageWidth <= int64_t{picture.imageHeight} * image.width) continue;
      picture.imageHeight = image.height;
      picture.imageWidth = image.width;
      found = true;
    }
  // With no image found, `picture`'s side and origin are not written.
  if (!found) return false;
  picture.side = static_cast<float>(model.footprint.side);
  picture.origin = model.originOffset;
  return true;
}

// The player count is capped at 15. The record vector always holds kSlots entries, indexed by unit
// id. The fog grid has one byte per map cell, starting hidden.
UnitTable::UnitTable(uint32_t width, uint32_t height, uint32_t levels, uint32_t playerCount,
                     const UnitTypeSource* types, LocalPlayerState* player, const ScenarioSetupBlock& setup)
    : width_(width),
      height_(height),
      levels_(levels),
      playerCount_(std::min<uint32_t>(playerCount, 15)),
      types_(types),
      player_(player),
      records_(kSlots),
      fog_(static_cast<size_t>(width) * height, kFogHidden) {
  // The environment starts from the scenario's settings, so lighting is defined before the first
  // world update arrives.
  SetColoursFromScenario(setup);
}

// The texture is only deleted while a GL context is current. Without one, the name is not released
// here.
UnitTable::~UnitTable() {
  if (fogTexture_ != 0 && SDL_GL_GetCurrentContext() != nullptr) {
    const GLuint texture = fogTexture_;
    glDeleteTextures(1, &texture);
  }
}

// The first call creates an alpha texture of width_ x height_ with linear filtering and edge
// clamping. Later calls only replace its contents, which relies on the grid size never changing.
void UnitTable::UploadGridTexture() {
  if (fog_.empty() || SDL_GL_GetCurrentContext() == nullptr) return;
  // Each row is width_ bytes, which need not be a multiple of 4, so unpacking uses byte alignment.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (fogTexture_ == 0) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // If no texture name is produced, nothing is stored and the next call tries again.
    if (texture == 0) return;
    fogTexture_ = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, fog_.data());
    // Creation already uploaded the data, so no sub-image update follows.
    return;
  }
  glBindTexture(GL_TEXTURE_2D, fogTexture_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_ALPHA,
                  GL_UNSIGNED_BYTE, fog_.data());
}

// A carried unit (level kCarriedLevel, whose x holds its carrier's id) is never on the map,
// whatever its coordinates say.
bool UnitTable::OnMap(const UnitRecord& r) const {
  return r.level != kCarriedLevel && r.level < levels_ && r.x < width_ && r.y < height_;
}

// Picks the cell nearest, by squared x/y distance, to the mean x and y of all cells. Levels are
// ignored in the mean, and on a tie the earlier cell wins. Example: (0,0), (2,0), (10,0) have mean
// x 4 and distances 16, 4, 36, so (2,0) is chosen. An empty list returns false and leaves the
// outputs unchanged.
bool NearestToMeanCell(std::span<const std::array<int32_t, 3>> cells, int32_t& x, int32_t& y, int32_t& level) {
  if (cells.empty()) return false;
  double sumX = 0.0, sumY = 0.0;
  for (const std::array<int32_t, 3>& c : cells) {
    sumX += c[0];
    sumY += c[1];
  }
  const double meanX = sumX / static_cast<double>(cells.size()), meanY = sumY / static_cast<double>(cells.size());
  double best = 0.0;
  bool found = false;
  for (const std::array<int32_t, 3>& c : cells) {
    const double d = (c[0] - meanX) * (c[0] - meanX) + (c[1] - meanY) * (c[1] - meanY);
    if (found && d >= best) continue;
    found = true;
    best = d;
    x = c[0];
    y = c[1];
    level = c[2];
  }
  return found;
}

// Only present, on-map units in the used slots count. Carried units are left out because OnMap
// rejects them.
bool UnitTable::OwnerStartCell(uint32_t owner, int32_t& x, int32_t& y, int32_t& level) const {
  std::vector<std::array<int32_t, 3>> cells;
  for (int32_t s = static_cast<int32_t>(FirstUnitSlot()); s < endIndex_; ++s) {
    const UnitRecord& r = records_[static_cast<size_t>(s)];
    if (r.present && r.owner == owner && OnMap(r)) cells.push_back({r.x, r.y, r.level});
  }
  return NearestToMeanCell(cells, x, y, level);
}

// Ids at or past kSlots are ignored. Only the present flag is cleared, so the rest of the record
// stays for later reads. The slot number doubles as its sound channel.
void UnitTable::ClearSlot(uint32_t slot) {
  if (slot >= kSlots) return;
  records_[slot].present = false;
  if (sounds_ != nullptr) sounds_->StopChannel(static_cast<int>(slot));
}

// For each used slot, both the channel numbered by the slot and the one 0x10000 above it are
// stopped.
void UnitTable::StopUnitSounds() {
  if (sounds_ == nullptr) return;
  for (int32_t s = 1; s < endIndex_; ++s) {
    sounds_->StopChannel(s);
    sounds_->StopChannel(s + 0x10000);
  }
}

void UnitTable::UnitSound(uint16_t id, const UnitRecord& r, bool complete, bool smoothed) {
  if (sounds_ == nullptr) return;
  // A unit the viewed player does not see comes without its details; as it is not drawn,
  // it is not heard either: its sound would tell where it stands.
  if (!r.detailed) {
    sounds_->StopChannel(id);
    return;
  }
  // The sound position is (x, level height, y), matching the (x, height, y) order of the sound
  // system's vector.
  const sound::Vec3 at{static_cast<float>(r.x), static_cast<float>(r.level * levelHeight_), static_cast<float>(r.y)};
  const UnitTransition& m = r.motion;
  // p is the fraction of the action already run: (duration - remaining) / duration, never below 0,
  // with a zero duration treated as 1. Example: duration 20, remaining 5 gives 0.75.
  const double p = std::max(0.0, (static_cast<double>(m.duration) - m.remaining) / std::max<double>(m.duration, 1));
  // A sound is only started or stopped when an action begins (remaining equals duration) or on a
  // complete update. Between those, the channel just follows the unit.
  if (m.duration == m.remaining || complete) {
    const int soundId = TypeKnown(r.type) ? types_->ActionSound(r.type, r.Action()) : 0;
    const bool allowed = soundId > 0 && types_->HasName(r.type) && r.Action() < 57 && p <= 1.0 && !r.Carried() &&
                         !smoothed && r.present;
    // Sounds only start while the game advances: a nonzero rate times speed factor, and not
    // paused.
    const bool running = game_ != nullptr && game_->rate * game_->speedFactor != 0.0 && !game_->paused;
    if (allowed && running) {
      // The sound starts as far in as the action has run. Example: p 0.5, duration 40, multiplier
      // 20 gives 10 ticks per second and an offset of 0.5*1000*40/10 = 2000 ms.
      const double ticksPerSecond = std::max(1.0, game_->multiplier / 2.0);
      const int offsetMs = static_cast<int>(p * 1000.0 * m.duration / ticksPerSecond);
      const bool own = player_ != nullptr && r.owner == player_->LocalPlayer();
      sounds_->PlaySound(id, soundId, offsetMs, own, at, {});
    } else if (complete) {
      sounds_->StopChannel(id);
    }
    return;
  }
  sounds_->SetChannelPosition(id, at, {});
}

// --- decoding

void UnitTable::ApplyWorldUpdate(std::span<const uint8_t> data, bool complete, double updateTime, uint32_t tick) {
  // framePending_ tells EndFrame that records changed, so it rebuilds the tree, fog and texture
  // once per frame rather than per message.
  if (data.empty()) return;
  framePending_ = true;
  // The first byte counts the items. Each item starts with its kind byte, and kItemLength gives
  // its full length including that byte, so the item's payload is length - 1 bytes.
  const size_t count = data[0];
  size_t at = 1;
  bool firstUnit = true;
  bool anyUnit = false;
  uint32_t lastId = 0;
  for (size_t n = 0; n < count && at < data.size(); ++n) {
    const uint8_t kind = data[at];
    // An unknown kind has no known length: the rest of the message cannot be read.
    if (kind >= std::size(kItemLength)) break;
    const size_t length = kItemLength[kind];
    // A truncated item ends the message. Items already applied stay applied.
    if (length > data.size() - at) break;
    const std::span<const uint8_t> item = data.subspan(at + 1, length - 1);
    at += length;
    // Kind 0 ends the message. In a complete update every slot after the last id listed is
    // cleared, so units the engine no longer sends disappear. The cursor then restarts for the
    // next pass.
    if (kind == 0) {
      if (complete) {
        for (int32_t s = completeCursor_ + 1; s < endIndex_; ++s) ClearSlot(static_cast<uint32_t>(s));
        completeCursor_ = 0;
      }
      break;
    }
    if (kind == 1) ApplyPlayerItem(item);
    else if (kind == 2) ApplyEnvironmentItem(item, updateTime, tick);
    else ApplyUnitItem(kind, item, complete, updateTime, tick, firstUnit, lastId, anyUnit);
  }
  // endIndex_ only grows. Loops over the used slots stop there, so slots never filled are not
  // visited.
  if (anyUnit) endIndex_ = std::max<int32_t>(endIndex_, static_cast<int32_t>(lastId) + 1);
}

void UnitTable::ApplyPlayerItem(std::span<const uint8_t> item) {
  // The layout is a player byte, two words, two halves and two words: 21 bytes. If any read runs
  // short, Ok() fails and nothing is applied.
  ByteReader in(item);
  const uint8_t p = in.U8();
  const uint32_t w1 = in.U32();
  const uint32_t w2 = in.U32();
  const uint16_t h3 = in.U16();
  const uint16_t h4 = in.U16();
  const uint32_t w5 = in.U32();
  const uint32_t w6 = in.U32();
  if (!in.Ok() || p >= LocalPlayerState::kPlayers || player_ == nullptr) return;
  PlayerRow& row = player_->rows[p];
  // The old row is kept so that only real changes mark the command buttons for refresh.
  const PlayerRow before = row;
  row.state = Bits(w1, 0, 4);
  const uint32_t r1 = Bits(w1, 4, 22);
  // resource1 is a signed 22-bit field. Shifting left by 10 puts its top bit in bit 31, and the
  // arithmetic shift back extends the sign. Example: 0x3FFFFF becomes -1.
  row.resource1 = static_cast<int32_t>(r1 << 10) >> 10;
  row.flags = Bits(w1, 26, 6);
  row.value1 = w6;
  row.resource2 = Bits(w2, 0, 19);
  row.resource3 = Bits(w2, 19, 13);
  row.value4 = h3;
  row.resource4 = Bits(w5, 15, 17);
  row.value6 = static_cast<uint16_t>(Bits(w5, 0, 15));
  row.value7 = h4;
  // value6 and value7 are not compared, so a change in them alone does not refresh the buttons.
  if (row.state != before.state || row.resource1 != before.resource1 || row.flags != before.flags ||
      row.value1 != before.value1 || row.resource2 != before.resource2 || row.resource3 != before.resource3 ||
      row.value4 != before.value4 || row.resource4 != before.resource4)
    buttonsDirty_ = true;
  // Only the viewed player's row drives the interface settings: flag bits 0 and 1, the state, and
  // value4.
  if (p == player_->LocalPlayer() && outlet_ != nullptr) {
    outlet_->SetSettingInt(kSettingRowFlag0, static_cast<int32_t>(row.flags & 1));
    outlet_->SetSettingInt(kSettingRowFlag1, static_cast<int32_t>((row.flags >> 1) & 1));
    outlet_->SetSettingInt(kSettingRowState, static_cast<int32_t>(row.state));
    outlet_->SetSettingInt(kSettingRowValue4, static_cast<int32_t>(row.value4));
  }
}

// Fills both the target and the previous state. EnvironmentAt blends from previous to target over
// the transition. Colour channels are 5 bits, 0..31, and are later divided by 31.
void UnitTable::DecodeEnvironmentWords(std::span<const uint32_t, 8> v) {
  EnvironmentState& t = environment_.target;
  EnvironmentState& p = environment_.previous;
  const auto u8 = [](uint32_t b) { return static_cast<uint8_t>(b); };
  // s8 maps a 5-bit field 0..31 onto -15..16.
  const auto s8 = [](uint32_t b) { return static_cast<int8_t>(static_cast<int32_t>(b) - 15); };
  t.ambient = {u8(Bits(v[2], 27, 5)), u8(Bits(v[1], 12, 5)), u8(Bits(v[1], 17, 5))};
  p.ambient = {u8(Bits(v[4], 27, 5)), u8(Bits(v[1], 22, 5)), u8(Bits(v[1], 27, 5))};
  t.sunColour = {u8(Bits(v[2], 12, 5)), u8(Bits(v[2], 17, 5)), u8(Bits(v[2], 22, 5))};
  p.sunColour = {u8(Bits(v[4], 12, 5)), u8(Bits(v[4], 17, 5)), u8(Bits(v[4], 22, 5))};
  t.azimuth = u8(Bits(v[2], 0, 6));
  t.elevation = u8(Bits(v[2], 6, 6));
  p.azimuth = u8(Bits(v[4], 0, 6));
  p.elevation = u8(Bits(v[4], 6, 6));
  t.fogColour = {u8(Bits(v[7], 0, 5)), u8(Bits(v[7], 5, 5)), u8(Bits(v[7], 10, 5))};
  p.fogColour = {u8(Bits(v[7], 15, 5)), u8(Bits(v[7], 20, 5)), u8(Bits(v[7], 25, 5))};
  // Fog densities are 7-bit fields, 0..127.
  t.fogDensity = static_cast<uint16_t>(Bits(v[6], 18, 7));
  p.fogDensity = static_cast<uint16_t>(Bits(v[6], 25, 7));
  t.levelByte = u8(Bits(v[5], 0, 8));
  p.levelByte = u8(Bits(v[6], 0, 8));
  t.vector = {s8(Bits(v[5], 8, 5)), s8(Bits(v[5], 13, 5)), s8(Bits(v[5], 18, 5))};
  p.vector = {s8(Bits(v[6], 8, 5)), s8(Bits(v[6], 13, 5)), s8(Bits(v[5], 23, 5))};
  // Sun directions are derived once here rather than from the bytes on every frame.
  t.sunDirection = DecodePackedDirection(t.azimuth, t.elevation);
  p.sunDirection = DecodePackedDirection(p.azimuth, p.elevation);
}

void UnitTable::ApplyEnvironmentItem(std::span<const uint8_t> item, double updateTime, uint32_t tick) {
  ByteReader in(item);
  // The item is eight words. Word 0 carries the transition's timing, and the rest feed
  // DecodeEnvironmentWords, which does not read word 0.
  std::array<uint32_t, 8> v{};
  for (uint32_t& w : v) w = in.U32();
  if (!in.Ok()) return;
  DecodeEnvironmentWords(v);
  environment_.remaining = static_cast<uint16_t>(Bits(v[0], 6, 10));
  environment_.duration = static_cast<uint16_t>(Bits(v[0], 16, 10));
  environment_.time = updateTime;
  // Computed as tick - duration + remaining, the same form as a unit's actionStartTick. Example:
  // tick 100, duration 30, remaining 10 gives 80. The unsigned sum wraps when tick is smaller than
  // duration - remaining.
  environment_.endTick = tick - environment_.duration + environment_.remaining;
}

void UnitTable::SetColoursFromScenario(const ScenarioSetupBlock& setup) {
  // The engine's own conversion into a world object, then the words its first item carries.
  sim::TimelineRecord record{};
  // Words 2..9 of the record are the eight words an environment item carries. Timing is left at
  // EnvironmentBlock's defaults, as the reset below shows.
  WriteWorldObjectSettings(record, setup);
  environment_ = EnvironmentBlock{};
  std::array<uint32_t, 8> v{};
  for (size_t i = 0; i < v.size(); ++i) v[i] = record.words[i + 2];
  DecodeEnvironmentWords(v);
}

EnvironmentFrame UnitTable::EnvironmentAt(double gameTime) const {
  const EnvironmentBlock& e = environment_;
  // The transition began at e.time - (duration - remaining), and t is the time since then divided
  // by duration, with a zero duration treated as 1. Example: time 100, duration 20, remaining 5
  // gives a start of 85, so game time 95 gives t = 0.5.
  double t = (gameTime - (e.time - (static_cast<double>(e.duration) - e.remaining))) / std::max<double>(e.duration, 1);
  // Written as !(t >= 0) so that a NaN also becomes 0.
  if (!(t >= 0.0)) t = 0.0;
  t = std::min(t, 1.0);
  // mix weights the target by t and the previous state by 1 - t.
  const auto mix = [t](double a, double b) { return static_cast<float>(a * t + b * (1.0 - t)); };
  EnvironmentFrame f;
  for (size_t i = 0; i < 3; ++i) {
    f.ambient[i] = mix(e.target.ambient[i], e.previous.ambient[i]) / 31.0f;
    f.sunColour[i] = mix(e.target.sunColour[i], e.previous.sunColour[i]) / 31.0f;
    f.sunDirection[i] = mix(e.target.sunDirection[i], e.previous.sunDirection[i]);
    const float fog = mix(e.target.fogColour[i], e.previous.fogColour[i]) / 31.0f;
    // Fog colour is scaled by ambient plus sun light, so fog darkens along with the scene.
    f.fogColour[i] = fog * (f.ambient[i] + f.sunColour[i]);
    // Drift lies in -1..16/15, from the -15..16 range of s8.
    f.drift[i] = mix(e.target.vector[i], e.previous.vector[i]) / 15.0f;
  }
  f.fogDensity = mix(e.target.fogDensity, e.previous.fogDensity) * 0.08f * 0.0078125f;
  const float level = mix(e.target.levelByte, e.previous.levelByte);
  // The parameter grows with the square of the blended level byte. Example: level 10 gives int(100
  // * 2.015) = 201.
  f.particleParameter = static_cast<int>(level * level * 2.015f);
  return f;
}

void UnitTable::ApplyEnvironment(double g, render::LightSet& lights, ParticleField& particles) const {
  const EnvironmentFrame f = EnvironmentAt(g);
  render::Light sun{};
  for (size_t i = 0; i < 3; ++i) {
    sun.diffuse[i] = f.sunColour[i];
    sun.position[i] = f.sunDirection[i];
  }
  sun.diffuse[3] = 1.0f;
  // A fourth position component of 0 makes the sun a directional light, in GL's convention, with
  // its direction as the position.
  sun.position[3] = 0.0f;
  sun.radius = 99999.0f;
  sun.secondRadius = 1.0f;
  lights.SetSun(sun, f.ambient[0], f.ambient[1], f.ambient[2]);
  const EnvironmentBlock& e = environment_;
  // The same blend fraction as EnvironmentAt, except that any non-finite value (not just NaN)
  // becomes 0 before clamping.
  double t = (g - (e.time - (static_cast<double>(e.duration) - e.remaining))) / std::max<double>(e.duration, 1);
  t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
  particles.SetDensity(static_cast<float>(e.target.levelByte * t + e.previous.levelByte * (1.0 - t)));
  // Drift is scaled back to its -15..16 range for the particle tint.
  particles.SetTint(f.drift[0] * 15.0f, f.drift[1] * 15.0f, f.drift[2] * 15.0f);
  // Lights and particles are set even without a GL context. Only the fixed-function fog needs one.
  if (SDL_GL_GetCurrentContext() == nullptr) return;
  glFogf(GL_FOG_DENSITY, f.fogDensity);
  const GLfloat colour[4] = {f.fogColour[0], f.fogColour[1], f.fogColour[2], 1.0f};
  glFogfv(GL_FOG_COLOR, colour);
}

void UnitTable::ApplyUnitItem(uint8_t kind, std::span<const uint8_t> item, bool complete, double updateTime,
                              uint32_t tick, bool& firstUnit, uint32_t& lastId, bool& anyUnit) {
  ByteReader in(item);
  uint32_t id = 0;
  // Fields common to both forms, then the form's own.
  uint32_t actionWord = 0;  // action, remaining, duration in bits 0-25
  uint32_t placeWord = 0;   // x, y, level, rotation
  uint32_t targetWord = 0;  // target, start facing
  uint32_t type = 0, owner = 0, secondPlayer = 0, health = 0, status = 0, weapon = 0, event = 0, moveMarker = 0;
  std::array<uint32_t, 16> w{};
  uint16_t number = 0;
  uint32_t age = 0;
  // Kind 5 is the short form: five words without the unit's details.
  if (kind == 5) {
    const uint32_t s0 = in.U32(), s1 = in.U32(), s2 = in.U32(), s3 = in.U32(), s4 = in.U32();
    if (!in.Ok()) return;
    actionWord = s0;
    weapon = Bits(s0, 26, 2);
    owner = Bits(s0, 28, 4);
    type = Bits(s1, 0, 12);
    id = Bits(s1, 12, 16);
    secondPlayer = Bits(s1, 28, 4);
    placeWord = s2;
    health = Bits(s3, 0, 16);
    status = Bits(s3, 16, 9);
    const uint32_t code = Bits(s3, 25, 4);
    // Codes 0 and 1 are kept, and codes 2..15 are shifted up by 55. Example: code 3 becomes event
    // 58.
    event = code >= 2 ? code + 55 : code;
    moveMarker = Bits(s3, 29, 3);
    targetWord = s4;
  } else {
    number = in.U16();
    age = in.U32();
    // Kind 3 reads words 2..15, which include the order queue. The other full kinds read words
    // 2..9.
    const int last = kind == 3 ? 15 : 9;
    for (int i = 2; i <= last; ++i) w[static_cast<size_t>(i)] = in.U32();
    if (!in.Ok()) return;
    actionWord = w[2];
    type = Bits(w[3], 0, 12);
    owner = Bits(w[3], 28, 4);
    placeWord = w[4];
    id = Bits(w[5], 0, 16);
    event = Bits(w[5], 16, 6);
    health = Bits(w[6], 0, 16);
    status = Bits(w[6], 16, 9);
    weapon = Bits(w[6], 25, 2);
    moveMarker = Bits(w[7], 29, 3);
    secondPlayer = Bits(w[8], 28, 4);
    targetWord = w[9];
  }
  // The players' own slots are never units.
  if (id < FirstUnitSlot()) return;

  // In a complete update, a first unit at or below the cursor means the engine began a new pass,
  // so the cursor restarts at 0 before gaps are cleared.
  if (complete && firstUnit && static_cast<int32_t>(id) <= completeCursor_) completeCursor_ = 0;
  firstUnit = false;
  anyUnit = true;
  lastId = std::max(lastId, id);

  UnitRecord& r = records_[id];
  // What smoothing compares with.
  const bool oldPresent = r.present;
  const uint32_t oldStartTick = r.actionStartTick;
  const uint16_t oldType = r.type;
  const UnitTransition oldMotion = r.motion;

  uint8_t action = static_cast<uint8_t>(Bits(actionWord, 0, 6));
  const uint16_t remaining = static_cast<uint16_t>(Bits(actionWord, 6, 10));
  // Duration is only read while the action has time left. An action with remaining 0 is treated as
  // idle below.
  uint16_t duration = remaining != 0 ? static_cast<uint16_t>(Bits(actionWord, 16, 10)) : 0;
  r.type = static_cast<uint16_t>(type);
  r.owner = static_cast<uint8_t>(owner);
  r.secondPlayer = static_cast<uint8_t>(secondPlayer);
  r.health = static_cast<uint16_t>(health);
  r.status = static_cast<uint16_t>(status);
  r.weapon = static_cast<uint8_t>(weapon);
  r.event = static_cast<uint8_t>(event);
  r.level = static_cast<uint8_t>(Bits(placeWord, 24, 5));
  r.rotation = static_cast<uint8_t>(Bits(placeWord, 29, 3));
  // A carried unit's x holds its carrier's id, and y keeps whatever it held before.
  if (r.level == kCarriedLevel) {
    // The carrier's id; one beyond the unit ids counts as none.
    const uint32_t carrier = Bits(placeWord, 0, 24);
    r.x = carrier < kSlots ? static_cast<uint16_t>(carrier) : 0;
  } else {
    r.x = static_cast<uint16_t>(Bits(placeWord, 0, 12));
    r.y = static_cast<uint16_t>(Bits(placeWord, 12, 12));
  }
  r.target = Bits(targetWord, 0, 29);
  if (remaining != 0) {
    r.moveMarker = static_cast<uint8_t>(moveMarker);
    r.startRotation = static_cast<uint8_t>(Bits(targetWord, 29, 3));
  } else {
    // With no time left the unit is idle. It has no move marker, and it starts facing its final
    // rotation.
    action = kActionIdle;
    r.moveMarker = 0;
    r.startRotation = r.rotation;
  }
  if (kind == 5) {
    // The short form has no details. Only these are reset; fields such as energy, ammo and the
    // order queue keep their older values, while detailed = false hides the unit from the fog and
    // picking.
    r.nameNumber = 0;
    r.commander = 0;
    r.age = 0;
    r.detailed = false;
  } else {
    r.nameNumber = number;
    r.age = age;
    r.commander = static_cast<uint16_t>(Bits(w[3], 12, 16));
    r.orderCode = static_cast<uint8_t>(Bits(w[2], 26, 6));
    r.orderTarget = Bits(w[7], 0, 29);
    r.arrivedByJump = (w[5] >> 31) != 0;
    r.hitLayer = static_cast<uint8_t>(Bits(w[6], 30, 2));
    r.energy = static_cast<uint16_t>(Bits(w[8], 0, 9));
    r.ammo = static_cast<uint8_t>(Bits(w[8], 9, 8));
    r.experience = static_cast<uint8_t>(Bits(w[8], 17, 6));
    r.speedStep = static_cast<uint8_t>(Bits(w[8], 23, 2));
    r.armor = static_cast<uint8_t>(Bits(w[8], 25, 3));
    r.detailed = true;
    // The order queue behind the current order (full form with queue only), front first.
    r.queuedCount = 0;
    // The queue is read through the engine's own field readers on a record built from the words.
    // It stops when the length reads 0, a pop fails, or 5 entries are stored.
    if (kind == 3) {
      sim::TimelineRecord q{};
      q.words = w;
      while (sim::unit::queue_length.Read(q) != 0 && r.queuedCount < 5) {
        if (!sim::unit::PopObjective(q)) break;
        r.queuedCodes[r.queuedCount] = static_cast<uint8_t>(sim::unit::objective.Read(q));
        r.queuedTargets[r.queuedCount] = static_cast<uint32_t>(sim::unit::objparams.Read(q));
        ++r.queuedCount;
      }
    }
  }
  r.motion.state = action;
  r.motion.remaining = remaining;
  r.motion.duration = duration;
  r.motion.updateTime = updateTime;
  // The tick the action started. Example: tick 500, duration 40, remaining 30 gives 490, 10 ticks
  // ago.
  r.actionStartTick = tick - duration + remaining;
  r.present = true;
  // A full-form unit of an unknown type is dropped. A short-form unit stays present whatever its
  // type.
  if (kind != 5 && !TypeKnown(type)) r.present = false;

  // A change to a selected unit can change the commands offered, so the buttons are marked for
  // refresh.
  if (player_ != nullptr)
    for (int32_t i = 0; i < player_->SelectionCount(); ++i)
      if (player_->SelectedUnit(i) == id) buttonsDirty_ = true;

  // Slots between the cursor and this id were skipped by a complete update, which means they no
  // longer exist.
  if (complete)
    for (int32_t s = completeCursor_ + 1; s < static_cast<int32_t>(id); ++s) ClearSlot(static_cast<uint32_t>(s));

  bool smoothed = false;
  // Smoothing: an update that would step the animation back by less than a tick keeps the
  // old timing.
  // With the same duration D on both sides, progress x duration / k is the ticks run / k, so
  // the test needs no division: the new count of ticks run lies below the old by under k.
  if (duration > 0 && oldPresent && oldStartTick == r.actionStartTick && oldType == r.type &&
      oldMotion.state == action && oldMotion.duration == duration && smoothing > 0.0) {
    // oldRun is how many ticks the old timing says have run by this update. newRun is what the new
    // update says. Example: duration 40 and an old update at time 100 with remaining 30 put the
    // old start at 90, so at 112 oldRun is 22. A new remaining of 19 gives newRun 21, and with
    // smoothing 2 the old timing is kept.
    const double oldRun =
        std::max(0.0, updateTime - (oldMotion.updateTime - (static_cast<double>(duration) - oldMotion.remaining)));
    const double newRun = std::max(0.0, static_cast<double>(duration) - remaining);
    if (oldRun > newRun && oldRun - newRun < smoothing) {
      smoothed = true;
      r.motion.updateTime = oldMotion.updateTime;
      r.motion.duration = oldMotion.duration;
      r.motion.remaining = oldMotion.remaining;
    }
  }

  // A removed unit gets no sound update and does not advance the cursor.
  if (r.event == kEventRemoved || r.event == kEventGone) {
    r.present = false;
    return;
  }
  if (r.event == kActionLeaving) r.motion.state = kActionLeaving;
  // An idle unit carries no event.
  if (r.motion.state == 0) r.event = 0;
  if (r.event >= kEventRemoved || r.motion.state == kEventGone) r.present = false;
  // Sound: a start only when smoothing kept nothing back.
  UnitSound(static_cast<uint16_t>(id), r, complete, smoothed);

  // The cursor records the highest id this complete update has listed, for clearing gaps and the
  // tail.
  if (complete) completeCursor_ = std::max(completeCursor_, static_cast<int32_t>(id));
}

// --- frame

void UnitTable::EndFrame(bool fogActive) {
  // Work is skipped unless an update arrived since the last call.
  if (!framePending_) return;
  framePending_ = false;
  fogActive_ = fogActive;
  // The tree is rebuilt first, so that picking and the fog see the same set of units.
  RebuildTree();
  if (fogActive) FillFog();
  else std::fill(fog_.begin(), fog_.end(), kFogClear);
  UploadGridTexture();
  if (buttonsDirty_) {
    buttonsDirty_ = false;
    if (outlet_ != nullptr) outlet_->UpdateCommandButtons();
  }
}

void UnitTable::FillFog() {
  // Every cell starts hidden, and each unit can only lower a cell's value, so overlapping sights
  // keep the clearest view.
  std::fill(fog_.begin(), fog_.end(), kFogHidden);
  if (types_ == nullptr || width_ == 0 || height_ == 0) return;
  const uint32_t viewer = player_ != nullptr ? player_->LocalPlayer() : 0;
  // allianceMask2 has one bit per owner. A viewer outside the row range has no allies.
  const uint16_t allies = player_ != nullptr && viewer < LocalPlayerState::kPlayers ? player_->rows[viewer].allianceMask2 : 0;
  const auto terrain = [this](int32_t x, int32_t y) { return terrainHeight_ ? terrainHeight_(x, y) : 0.0f; };
  for (int32_t slot = static_cast<int32_t>(FirstUnitSlot()); slot < endIndex_; ++slot) {
    const UnitRecord& u = records_[static_cast<size_t>(slot)];
    if (!u.present || !u.detailed || !OnMap(u)) continue;
    // Units the viewer owns, is allied with, or is the second player of give sight.
    if (u.owner != viewer && ((allies >> u.owner) & 1) == 0 && u.secondPlayer != viewer) continue;
    if (!TypeKnown(u.type)) continue;
    const int64_t r = types_->SightRadius(u.type);
    if (r <= 0) continue;
    const int32_t h = std::max(0, types_->HalfExtent(u.type));
    // Sight is centred on the footprint's middle, half an extent in from the unit's corner cell.
    const int64_t cx = int64_t{u.x} + h;
    const int64_t cy = int64_t{u.y} + h;
    const float ground = u.level == 0 ? terrain(static_cast<int32_t>(cx), static_cast<int32_t>(cy)) : 0.0f;
    const float base = std::max(u.level * levelHeight_, ground);
    const float eye = base + types_->EyeHeight(u.type);
    const bool overTerrain = types_->SeesOverTerrain(u.type);
    const float depth = types_->SightDepth(u.type);
    // Cells inside radius r - 2 are fully clear, and the ring out to r shades linearly to hidden.
    // Example: r = 10 gives inner 64 and ring 36, so a cell at d2 = 82 gets 18/36, half of
    // kFogHidden.
    const int64_t inner = (r - 2) * (r - 2);
    const int64_t ring = r * r - inner;
    const int64_t x0 = std::max<int64_t>(0, cx - r), x1 = std::min<int64_t>(width_ - 1, cx + r);
    const int64_t y0 = std::max<int64_t>(0, cy - r), y1 = std::min<int64_t>(height_ - 1, cy + r);
    for (int64_t y = y0; y <= y1; ++y) {
      for (int64_t x = x0; x <= x1; ++x) {
        const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (d2 > r * r) continue;
        // Radius 1 has no ring to spread over: its edge is hidden.
        int64_t v = d2 < inner ? 0 : ring > 0 ? (d2 - inner) * kFogHidden / ring : kFogHidden;
        v = std::min<int64_t>(v, kFogHidden);
        if (!overTerrain) {
          const float t = terrain(static_cast<int32_t>(x), static_cast<int32_t>(y));
          if (t > eye) {
            // Terrain above the eye darkens the cell toward hidden over two height units. Example:
            // ground 1 unit above the eye blends halfway.
            const float m = std::min(1.0f, (t - eye) * 0.5f);
            v = static_cast<int64_t>((1.0f - m) * static_cast<float>(v) + m * kFogHidden);
          }
          // Ground lying more than the sight depth below the unit's base is not revealed at all.
          if (base > t + depth) continue;
        }
        uint8_t& cell = fog_[static_cast<size_t>(y) * width_ + static_cast<size_t>(x)];
        cell = std::min<uint8_t>(cell, static_cast<uint8_t>(v));
      }
    }
  }
}

// Averages fog over the footprint cells set in the n x n mask, scaled to 0..1. A cell outside the
// map counts as 0.3. Example: one cell outside and one at 255 give (0.3 + 1.0) / 2 = 0.65. No set
// cells gives 0.
float UnitTable::MeanFogUnderFootprint(std::span<const uint8_t> mask, int32_t x0, int32_t y0, uint32_t n) const {
  // A grid not in use (the level editor without its sight preview) hides nothing, inside the
  // map or outside it: the terrain is then drawn without fog too.
  if (!fogActive_) return 0.0f;
  double sum = 0.0;
  uint64_t cells = 0;
  for (uint32_t j = 0; j < n; ++j)
    for (uint32_t i = 0; i < n; ++i) {
      const size_t k = static_cast<size_t>(j) * n + i;
      if (k >= mask.size() || mask[k] == 0) continue;
      const int64_t x = int64_t{x0} + i, y = int64_t{y0} + j;
      ++cells;
      if (x < 0 || y < 0 || x >= width_ || y >= height_) sum += 0.3;
      else sum += fog_[static_cast<size_t>(y) * width_ + static_cast<size_t>(x)] / 255.0;
    }
  return cells == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(cells));
}

// --- drawing and picking

bool UnitTable::IsUnitDrawn(uint16_t id, double g, bool followLeaving, double timelineStart, double timelineSpan) {
  // A unit of unknown type is never drawn.
  UnitRecord& r = records_[id];
  if (!TypeKnown(r.type)) return false;
  // A unit whose event is kEventGone is removed here, not only when the next update arrives.
  if (r.event == kEventGone) {
    r.present = false;
    return false;
  }
  if (r.Action() != kActionLeaving) return true;
  const UnitTransition& m = r.motion;
  // p is the fraction of the leaving action run at time g. The unit stays drawn until the halfway
  // point.
  const double p = (g - (m.updateTime - (static_cast<double>(m.duration) - m.remaining))) / std::max<double>(m.duration, 1);
  if (!(p > 0.5)) return true;
  // Only targets strictly inside the shown timeline range are followed.
  if (followLeaving && player_ != nullptr && r.target > timelineStart && r.target < timelineStart + timelineSpan) {
    const int32_t n = player_->SelectionCount();
    // The view follows a single selected unit, or a selection of two or more that is all leaving
    // for the same target.
    bool follow = n == 1 && player_->SelectedUnit(0) == id;
    if (n >= 2) {
      follow = true;
      for (int32_t i = 0; i < n && follow; ++i) {
        const UnitRecord& s = records_[player_->SelectedUnit(i)];
        follow = s.Action() == kActionLeaving && s.target == r.target;
      }
    }
    // Once per unit and target tick: the view follows, it need not be told every frame.
    auto sent = followSent_.find(id);
    if (follow && (sent == followSent_.end() || sent->second != r.target)) {
      followSent_[id] = r.target;
      // Command kind 1 carries the target as its value and is sent at once.
      player_->AddCommand(1, 0, 0).value = r.target;
      player_->SendQueuedCommands();
    }
  }
  // Once leaving has finished, the unit is marked absent.
  if (p >= 1.0) {
    r.present = false;
    return false;
  }
  return true;
}

bool UnitTable::TreeItems::GetItem(uint16_t object, SpatialItem& item) const {
  const UnitRecord& r = table_.records_[object];
  // A tree item covers one layer, from the unit's level to the next, and the footprint is the mask
  // at the unit's rotation.
  if (object < table_.FirstUnitSlot() || !r.present || !table_.OnMap(r) || !table_.TypeKnown(r.type)) return false;
  uint32_t side = 0;
  const std::span<const uint8_t> mask = table_.types_->Footprint(r.type, r.rotation, side);
  // A footprint whose mask is smaller than side * side is left out of the tree.
  if (side == 0 || mask.size() < static_cast<size_t>(side) * side) return false;
  item.x = r.x;
  item.y = r.y;
  item.lowLayer = r.level;
  item.topLayer = r.level + 1;
  item.side = side;
  item.mask = mask.data();
  return true;
}

void UnitTable::RebuildTree() {
  // treeObjects_ also serves as the candidate list for the picture test in PickUnitAlongRay.
  treeObjects_.clear();
  for (int32_t s = static_cast<int32_t>(FirstUnitSlot()); s < endIndex_; ++s) {
    SpatialItem item;
    if (treeItems_.GetItem(static_cast<uint16_t>(s), item)) treeObjects_.push_back(static_cast<uint16_t>(s));
  }
  tree_.Build(treeObjects_);
}

uint16_t UnitTable::FindUnitAtPoint(int32_t x, int32_t y, int32_t level) const {
  // Returns the tree's answer. Callers treat 0 as no unit.
  return tree_.FindAt(x, y, level, 0xFF);
}

std::array<double, 3> UnitTable::GetUnitCenter(uint16_t id) const {
  const UnitRecord& r = records_[id];
  // An unknown type counts as one cell wide with no height.
  uint32_t side = 1;
  float height = 0.0f;
  if (TypeKnown(r.type)) {
    types_->Footprint(r.type, r.rotation, side);
    height = types_->Height(r.type);
  }
  const double half = side / 2.0;
  // Half the footprint's side is added to both axes. Example: side 3 at x 10 gives a centre x of
  // 11.5.
  return {r.x + half, r.y + half, DrawnBase(r, side) + height / 2.0};
}

double UnitTable::DrawnBase(const UnitRecord& r, uint32_t side) const {
  // As drawn: on the ground of the footprint's middle cell when that lies above the level's floor.
  const double floor = r.level * static_cast<double>(levelHeight_);
  // Only level-0 units stand on the terrain. Higher levels, or a table with no terrain callback,
  // use the level's floor.
  if (r.level != 0 || !terrainHeight_) return floor;
  const uint32_t half = side / 2;
  const double ground = terrainHeight_(static_cast<int32_t>(r.x + half), static_cast<int32_t>(r.y + half));
  // A non-finite terrain height is ignored and the floor is used.
  return std::isfinite(ground) ? std::max(floor, ground) : floor;
}

uint16_t UnitTable::PickUnitAlongRay(const std::array<double, 3>& start, const std::array<double, 3>& end,
                                     bool pickUnits, int32_t lowestLevel, int32_t& cellX, int32_t& cellY,
                                     int32_t& level) const {
  const std::array<double, 3> d = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A non-finite start or a zero-length ray picks nothing and leaves the cell outputs unchanged.
  for (double v : start)
    if (!std::isfinite(v)) return 0;
  if (!std::isfinite(length) || length <= 0.0) return 0;
  // A level height of 0 would put every height on one level and divide by nothing.
  const double levelHeight = levelHeight_ > 0.0f && std::isfinite(levelHeight_) ? levelHeight_ : 1.0;
  // Each step is a quarter of a world unit along the ray, so marched (i / 4) is the distance from
  // the start.
  const std::array<double, 3> step = {d[0] / (4 * length), d[1] / (4 * length), d[2] / (4 * length)};
  const auto terrain = [this](int32_t x, int32_t y) { return terrainHeight_ ? terrainHeight_(x, y) : 0.0f; };
  const double floor = std::max(0, lowestLevel) * levelHeight;
  // A quarter of a unit per step, and the march stays inside the map's box: its size bounds it.
  const int64_t bound = 4 * (int64_t{width_} + height_ + static_cast<int64_t>(levels_ * levelHeight) + 2);
  std::array<double, 3> at = start;
  uint16_t first = 0;
  uint16_t second = 0;
  // How far the march went: to the ground, the map's edge or the second unit met.
  double marched = 0.0, firstAt = 0.0;
  for (int64_t i = 0; i < bound; ++i, at[0] += step[0], at[1] += step[1], at[2] += step[2]) {
    marched = static_cast<double>(i) / 4.0;
    if (at[0] < 0 || at[1] < 0 || at[0] >= width_ || at[1] >= height_) break;
    const int32_t x = static_cast<int32_t>(at[0]);
    const int32_t y = static_cast<int32_t>(at[1]);
    const double ground = terrain(x, y);
    // The march ends where it meets the ground or drops below the lowest level wanted.
    if (at[2] <= ground || at[2] < floor) break;
    int32_t l = at[2] > 0 ? static_cast<int32_t>(at[2] / levelHeight) : 0;
    if (l >= static_cast<int32_t>(levels_)) break;
    if (l * levelHeight <= ground) l = 0;  // that level does not stand free above the ground here
    // Until a unit is met, the cell outputs follow the march, so they end on the last free point
    // before it stopped.
    if (first == 0) {
      cellX = x;
      cellY = y;
      level = l;
    }
    if (!pickUnits) continue;
    const uint16_t unit = FindUnitAtPoint(x, y, l);
    if (unit == 0 || unit == first) continue;
    const UnitRecord& r = records_[unit];
    if (!r.present || !r.detailed) continue;
    uint32_t side = 1;
    float height = 0.0f;
    if (TypeKnown(r.type)) {
      types_->Footprint(r.type, r.rotation, side);
      height = types_->Height(r.type);
    }
    // The ray passes over a unit once it is above the unit's drawn top: its base plus its height.
    const double top = std::max(r.level * levelHeight, DrawnBase(r, side)) + height;
    if (at[2] >= top) continue;
    if (first == 0) {
      first = unit;
      firstAt = marched;
      cellX = x;
      cellY = y;
      level = l;
      continue;
    }
    // A second distinct unit ends the march, since only the two first met are compared.
    second = unit;
    break;
  }
  uint16_t met = first;
  if (second != 0) {
    // Of two units met, the one whose centre lies nearer the ray.
    const auto distance = [&](uint16_t id) {
      const std::array<double, 3> c = GetUnitCenter(id);
      const std::array<double, 3> v = {c[0] - start[0], c[1] - start[1], c[2] - start[2]};
      const std::array<double, 3> x3 = {v[1] * d[2] - v[2] * d[1], v[2] * d[0] - v[0] * d[2], v[0] * d[1] - v[1] * d[0]};
      return std::sqrt(x3[0] * x3[0] + x3[1] * x3[1] + x3[2] * x3[2]) / length;
    };
    met = distance(second) < distance(first) ? second : first;
  }
  if (!pickUnits || types_ == nullptr) return met;

  // A picture stands taller than its footprint and leans over the cells behind it, so the
  // ray through its upper part passes above the footprint: the crossing itself counts.
  const std::array<double, 3> unit = {d[0] / length, d[1] / length, d[2] / length};
  uint16_t seen = 0;
  // Only pictures crossed before the first unit's footprint, or before where the march ended, can
  // take the pick.
  double seenAt = first != 0 ? firstAt : marched;
  for (const uint16_t id : treeObjects_) {
    const UnitRecord& r = records_[id];
    if (!r.present || !r.detailed || r.level < lowestLevel) continue;
    const double at2 = PictureCrossing(id, start, unit);
    // The nearest crossing wins, and a tie keeps the unit found first.
    if (at2 >= 0.0 && at2 <= seenAt) {
      seen = id;
      seenAt = at2;
    }
  }
  if (seen == 0) return met;
  // The hovered cell is one the unit stands on, so the unit is found there again.
  const UnitRecord& r = records_[seen];
  uint32_t side = 0;
  const std::span<const uint8_t> mask = types_->Footprint(r.type, r.rotation, side);
  cellX = r.x + static_cast<int32_t>(side / 2);
  cellY = r.y + static_cast<int32_t>(side / 2);
  level = r.level;
  // If the middle cell falls on a hole in the mask, the first set mask cell is used, so that
  // FindUnitAtPoint finds the unit again.
  if (FindUnitAtPoint(cellX, cellY, level) != seen && mask.size() >= size_t{side} * side) {
    for (uint32_t k = 0; k < side * side; ++k) {
      if (mask[k] == 0) continue;
      cellX = r.x + static_cast<int32_t>(k % side);
      cellY = r.y + static_cast<int32_t>(k / side);
      break;
    }
  }
  return seen;
}

double UnitTable::PictureCrossing(uint16_t id, const std::array<double, 3>& start,
                                  const std::array<double, 3>& direction) const {
  // -1 means the ray does not cross the unit's picture.
  const UnitRecord& r = records_[id];
  UnitTypeSource::UprightPicture picture;
  if (!TypeKnown(r.type) || !types_->Picture(r.type, picture)) return -1.0;
  // Where the model pass draws it: (map y, height, map x) of the footprint's middle at its
  // base, or the drawn place of a unit on the move (within the few cells a step covers).
  const double half = picture.side / 2.0;
  std::array<float, 3> p = {static_cast<float>(r.y + half),
                            static_cast<float>(DrawnBase(r, static_cast<uint32_t>(picture.side))),
                            static_cast<float>(r.x + half)};
  const std::array<float, 3>& w = r.worldPosition;
  // The drawn position is used when it is finite, within 4 cells of the footprint's middle on both
  // map axes, and not at 0 on both.
  if (std::isfinite(w[0]) && std::isfinite(w[1]) && std::isfinite(w[2]) && std::fabs(w[0] - p[0]) <= 4.0f &&
      std::fabs(w[2] - p[2]) <= 4.0f && (w[0] != 0.0f || w[2] != 0.0f))
    p = w;
  const BillboardQuad quad =
      BillboardQuadFor(p, picture.origin, picture.side, picture.imageHeight, picture.imageWidth, BillboardFrame{});
  if (!quad.draw) return -1.0;
  // The quad is drawn turned back by 45 degrees about the x axis; in map coordinates
  // (x, y, height) its corners are these.
  constexpr double kHalfRoot2 = 0.70710678118654752;
  std::array<std::array<double, 3>, 4> c{};
  for (size_t k = 0; k < 4; ++k) {
    const auto& q = quad.corners[k];
    // Each corner (q0, q1, q2) maps to (q0, (q2 - q1)/sqrt2, (q1 + q2)/sqrt2). Example: (0, 1, 0)
    // maps to (0, -0.707, 0.707).
    c[k] = {q[0], (q[2] - q[1]) * kHalfRoot2, (q[1] + q[2]) * kHalfRoot2};
  }
  const std::array<double, 3> up = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
  const std::array<double, 3> across = {c[3][0] - c[0][0], c[3][1] - c[0][1], c[3][2] - c[0][2]};
  const auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  const std::array<double, 3> normal = {up[1] * across[2] - up[2] * across[1], up[2] * across[0] - up[0] * across[2],
                                        up[0] * across[1] - up[1] * across[0]};
  const double facing = dot(normal, direction);
  if (!(std::fabs(facing) > 1e-12)) return -1.0;  // along the picture's plane
  const std::array<double, 3> toCorner = {c[0][0] - start[0], c[0][1] - start[1], c[0][2] - start[2]};
  const double along = dot(normal, toCorner) / facing;
  if (!(along >= 0.0) || !std::isfinite(along)) return -1.0;
  const std::array<double, 3> hit = {start[0] + direction[0] * along - c[0][0],
                                     start[1] + direction[1] * along - c[0][1],
                                     start[2] + direction[2] * along - c[0][2]};
  // The hit is projected onto the two edges from corner 0, which treats them as perpendicular. It
  // counts when both fractions lie in 0..1.
  const double u = dot(hit, up) / dot(up, up), v = dot(hit, across) / dot(across, across);
  return u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0 ? along : -1.0;
}

// --- commander chains

uint16_t UnitTable::FindTopCommander(uint16_t id) const {
  // Id 0 has no chain. The walk stops at an absent or carried commander, or after kChainSteps, and
  // returns the last unit reached. On a loop it returns the unit that closes it. Example: 5→7→9→7
  // returns 7.
  if (id == 0) return 0;
  std::vector<uint16_t> visited;
  uint16_t current = id;
  for (int step = 0; step < kChainSteps; ++step) {
    const uint16_t c = records_[current].commander;
    if (c == 0 || !records_[c].present || records_[c].Carried()) break;
    if (c == id || std::find(visited.begin(), visited.end(), c) != visited.end()) return c;
    visited.push_back(current);
    current = c;
  }
  return current;
}

bool UnitTable::IsInCommandLoop(uint16_t id) const {
  // A unit that commands itself, or has no commander, is not in a loop.
  uint16_t c = records_[id].commander;
  if (c == 0 || c == id) return false;
  std::vector<uint16_t> visited;
  for (int step = 0; step < kChainSteps; ++step) {
    // True only when the chain returns to id itself. A loop elsewhere, a break, an absent or
    // carried link, or kChainSteps steps all give false.
    if (!records_[c].present || records_[c].Carried()) return false;
    if (c == id) return true;
    if (std::find(visited.begin(), visited.end(), c) != visited.end()) return false;
    visited.push_back(c);
    c = records_[c].commander;
    if (c == 0) return false;
  }
  return false;
}

bool UnitTable::HasSubordinates(uint16_t id) const {
  // Present units whose commander is id count, but carried ones do not.
  for (int32_t s = static_cast<int32_t>(FirstUnitSlot()); s < endIndex_; ++s) {
    const UnitRecord& r = records_[static_cast<size_t>(s)];
    if (s != id && r.present && !r.Carried() && r.commander == id) return true;
  }
  return false;
}

uint16_t UnitTable::ResolveOutermostUnit(uint16_t id) const {
  uint16_t current = id;
  // A carried unit's x holds its carrier. The walk follows carriers to the outermost one, and
  // stops on 0, on a self-link, or after kChainSteps.
  for (int step = 0; step < kChainSteps && records_[current].Carried(); ++step) {
    const uint16_t carrier = records_[current].x;
    if (carrier == 0 || carrier == current) break;
    current = carrier;
  }
  return current;
}

// --- UnitLookup

bool UnitTable::IsPresent(uint16_t id) const { return records_[id].present && records_[id].detailed; }

bool UnitTable::IsSelectable(uint16_t id, uint32_t player) const {
  // True when the player owns the unit or the unit's type is known.
  const UnitRecord& r = records_[id];
  return r.owner == player || TypeKnown(r.type);
}

uint16_t UnitTable::SortKey(uint16_t id) const {
  // Without a type source, every unit sorts with key 0.
  return types_ != nullptr ? types_->SortKey(records_[id].type) : 0;
}

// --- object list

std::vector<uint8_t> UnitTable::ObjectListBytes() const {
  // Numbers and commanders relative to the world object 2P + 1; unit slots only.
  const uint32_t base = 2 * playerCount_ + 1;
  // Example: with 4 players the base is 9, so slot 12 is written as number 3.
  std::vector<content::ColoRecord> list;
  for (uint32_t s = FirstUnitSlot(); s < kSlots; ++s) {
    const UnitRecord& r = records_[s];
    if (!r.present) continue;
    content::ColoRecord c;
    c.number = static_cast<uint16_t>(s - base);
    c.x = r.x;
    c.y = r.y;
    c.layer = r.level;
    c.rotation = r.rotation;
    c.cls = r.type;
    c.owner = r.owner;
    c.hp = r.health;
    // Energy is capped at 255 to fit a byte.
    c.energy = static_cast<uint8_t>(std::min<uint16_t>(r.energy, 255));
    c.status = r.status;
    c.speed = r.speedStep;
    c.armor = r.armor;
    c.weapon = r.weapon;
    c.ammo = r.ammo;
    // A commander at or below the base is written as 0.
    c.commander = r.commander > base ? static_cast<uint16_t>(r.commander - base) : 0;
    list.push_back(c);
  }
  return content::EncodeObjectLayout(list);
}

bool UnitTable::SaveObjectList(const std::string& path) const {
  const std::vector<uint8_t> bytes = ObjectListBytes();
  // An empty encoding is reported as failure, and no file is written.
  if (bytes.empty()) return false;
  return content::SaveBytes(path, bytes);
}

}  // namespace world
