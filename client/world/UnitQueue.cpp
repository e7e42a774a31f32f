/*
 * Turns the unit table into draw instances for one frame. Each present unit passes fog, type,
 * model and level checks, then gets an animation track and phase, a facing, and a drawn position
 * that can slide from a move start toward its footprint centre. A camera sphere test culls it, the
 * level batch takes it, and its world position is written back into the record. A light sampled
 * from the track's animation keys can also be appended. Positions are held as {y cell, height, x
 * cell}.
 */
#include "world/UnitQueue.h"

#include <algorithm>
#include <cmath>

#include "render/Camera.h"
#include "world/MapGrid.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace world {

namespace {

// These action states, like an unknown type or action, take the type's idle track and a loop phase
// instead of the action's own track.
bool LoopingState(uint8_t state) { return state == 58 || state == 59 || state == 60 || state == 63; }

}  // namespace

std::array<float, 3> MoveStartPosition(const std::array<float, 3>& centre, uint8_t kind, uint8_t direction,
                                       int32_t x, int32_t y, int32_t level, const MapGrid* grid, float levelHeight) {
  std::array<float, 3> start = centre;
  if (kind >= 4 && kind <= 7) {
    // Both offsets apply in the {y, height, x} order of the position: d[0] moves the x component
    // (index 2) and d[1] moves the y component (index 0).
    const std::array<int32_t, 2> d = MoveStartOffset(kind, direction);
    start[2] += static_cast<float>(d[0]);
    start[0] += static_cast<float>(d[1]);
  } else if ((kind == 1 || kind == 2) && grid != nullptr) {
    // Kind 1 starts from the level below, kind 2 from the level above. A non-finite height keeps
    // the centre's height.
    const int32_t from = kind == 1 ? grid->GetLevelBelow(x, y, level) : grid->GetLevelAbove(x, y, level);
    const float h = grid->GetHeightAt(x, y, from);
    if (std::isfinite(h)) start[1] = h;
  }
  (void)levelHeight;
  return start;
}

std::array<float, 3> DrawnPosition(const std::array<float, 3>& centre, const std::array<float, 3>& start, float u) {
  // A non-finite fraction draws the unit at its centre. For example, start x 4, centre x 6 and u
  // 0.25 give x 4.5.
  if (!std::isfinite(u)) u = 1.0f;
  u = std::clamp(u, 0.0f, 1.0f);
  return {start[0] + (centre[0] - start[0]) * u, start[1] + (centre[1] - start[1]) * u,
          start[2] + (centre[2] - start[2]) * u};
}

void UnitTrackAndPhase(const UnitRecord& record, uint32_t slot, const UnitModelSet& set, double gameTime,
                       uint16_t& track, float& phase, float& progress) {
  const ObjectType* type = set.Type(record.type);
  const uint8_t action = record.Action();
  progress = ActionProgress(gameTime, record.motion.updateTime, record.motion.duration, record.motion.remaining);
  // An unknown type, or an action index beyond the type's actions, also takes the idle track, so
  // value9 is read only from an existing action.
  if (LoopingState(action) || type == nullptr || action >= type->actions.size()) {
    track = set.IdleTrack(record.type);
    phase = UnitLoopPhase(gameTime, slot, static_cast<float>(set.LoopPeriod(record.type)));
    return;
  }
  track = type->actions[action].value9;
  phase = progress;
}

size_t QueueUnits(DrawBatch& batch, UnitTable& table, const UnitModelSet& set, const UnitFrame& frame,
                  UnitQueue& out) {
  const uint32_t width = table.GridWidth();
  const uint32_t height = table.GridHeight();
  const std::vector<uint8_t>& fog = table.FogGrid();
  // Levels are bounded by both the frame and the table.
  const size_t levelCount = std::min<size_t>(frame.levelCount, table.LevelCount());
  size_t queued = 0;
  for (uint32_t slot = table.FirstUnitSlot(); slot < UnitTable::kSlots; ++slot) {
    UnitRecord& r = table.Record(static_cast<uint16_t>(slot));
    if (!r.present) continue;
    const ObjectType* type = set.Type(r.type);
    const int32_t modelIndex = type ? type->footprintModel : -1;
    // A model counts as known only when its index lies within the set's models and that slot is
    // loaded.
    const bool modelKnown = modelIndex >= 0 && static_cast<size_t>(modelIndex) < set.models.size() &&
                            set.models[static_cast<size_t>(modelIndex)].loaded;
    const bool onGrid = r.x < width && r.y < height;
    // The fog at the centre cell (the footprint's middle; the corner cell without a model).
    const uint32_t middle = modelKnown ? set.models[static_cast<size_t>(modelIndex)].footprint.side / 2u : 0u;
    // For a side-3 footprint at (10, 5), middle is 1 and the fog cell is (11, 6), clamped to the
    // grid's last row and column.
    const uint32_t fx = std::min<uint32_t>(r.x + middle, width - 1), fy = std::min<uint32_t>(r.y + middle, height - 1);
    const size_t cell = size_t{fy} * width + fx;
    UnitQueueFacts facts;
    facts.present = true;
    // An off-grid unit, or a cell past the fog grid, reads fog 0.
    facts.fog = (onGrid && cell < fog.size()) ? fog[cell] : 0;
    // A unit the viewed player does not see comes without its details (the engine's short
    // item): it stands under the fog whatever the grid holds, which is clear in a game.
    if (!r.detailed) facts.fog = kFogHidden;
    facts.event = r.event;
    facts.level = r.level;
    facts.levelCount = levelCount;
    facts.typeKnown = type != nullptr;
    facts.modelKnown = modelKnown;
    if (!onGrid || CheckUnitQueue(facts) != UnitQueueCheck::Queued) continue;
    // A full level drops the unit before any work is done for it.
    if (batch.LevelFull(r.level)) continue;

    UnitInstance inst;
    inst.slot = slot;
    inst.model = static_cast<uint32_t>(modelIndex);
    UnitTrackAndPhase(r, slot, set, frame.gameTime, inst.track, inst.phase, inst.progress);
    if (inst.track == kNoTrack) continue;
    // The facing turns from the start rotation toward the current rotation as the action
    // progresses.
    inst.facing = TurnFacing(r.startRotation, r.rotation, inst.progress);

    const render::ModelRecord& model = set.models[inst.model];
    const float side = static_cast<float>(model.footprint.side);
    const float half = side / 2.0f;
    // The centre is the footprint's middle: x 10 with side 3 gives cx 11.5 and cellX 11.
    const float cy = static_cast<float>(r.y) + half, cx = static_cast<float>(r.x) + half;
    const int32_t cellX = static_cast<int32_t>(cx), cellY = static_cast<int32_t>(cy);
    float base = static_cast<float>(r.level) * frame.levelHeight;
    // With a grid, the base height comes from the centre cell. Otherwise it is the level times the
    // frame's level height.
    if (frame.grid != nullptr) base = frame.grid->GetHeightAt(cellX, cellY, r.level);
    const std::array<float, 3> centre = {cy, base, cx};
    if (!std::isfinite(centre[1])) continue;
    // A track beyond the model's tracks falls back to the first one. A model with no tracks gets
    // no move interpolation.
    const render::AnimationTrack* moveTrack =
        inst.track < model.tracks.size() ? &model.tracks[inst.track]
                                         : (model.tracks.empty() ? nullptr : &model.tracks.front());
    std::array<float, 3> position = centre;
    if (r.moveMarker != 0 && moveTrack != nullptr) {
      const std::array<float, 3> start = MoveStartPosition(centre, r.moveMarker, r.rotation, cellX, cellY, r.level,
                                                           frame.grid, frame.levelHeight);
      position = DrawnPosition(centre, start, MoveFraction(*moveTrack, inst.phase));
    }
    // The bounding sphere at the base plus half the model's height.
    if (frame.camera != nullptr) {
      const float h = std::isfinite(model.footprint.height) ? model.footprint.height : 0.0f;
      // For h = 4 and half = 1.5, the radius is √18.25 ≈ 4.27. The camera takes the position back
      // in x, height, y order.
      const float radius = std::sqrt(h * h + half * half);
      if (!frame.camera->IsSphereVisible(radius, position[2], position[1] + h / 2.0f, position[0])) continue;
    }
    // The instance's index is the size of `out.units` before the push. When the batch refuses the
    // unit, neither the record's worldPosition nor the output changes.
    if (!batch.Add(r.level, {QueueKind::Unit, static_cast<uint32_t>(out.units.size())})) continue;
    r.worldPosition = position;
    out.units.push_back(inst);
    ++queued;

    // The light of the track's animation keys at the unit's phase, at three quarters of the
    // model's height above its drawn base.
    const uint16_t track = inst.track < model.tracks.size() ? inst.track : uint16_t{0};
    if (track < model.tracks.size()) {
      render::Light light{};
      // The seed mixes the unit's motion update time with its slot.
      const uint32_t seed = InstanceSeed(r.motion.updateTime, slot);
      if (SampleAnimationKeyLight(model.tracks[track].keys, inst.phase, seed, light) == kLightFilled) {
        const float h = std::isfinite(model.footprint.height) ? model.footprint.height : 0.0f;
        light.position[0] = position[2];
        light.position[1] = position[1] + 0.75f * h;
        light.position[2] = position[0];
        light.position[3] = 1.0f;
        // A light is kept only when its height is finite.
        if (std::isfinite(light.position[1])) out.lights.push_back(light);
      }
    }
  }
  // The count equals the units appended to `out` by this call.
  return queued;
}

}  // namespace world
