#include "world/UnitQueue.h"

#include <cmath>

#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace world {

namespace {

bool LoopingState(uint8_t state) { return state == 58 || state == 59 || state == 60 || state == 63; }

}  // namespace

void UnitTrackAndPhase(const UnitRecord& record, uint32_t slot, const UnitModelSet& set, double gameTime,
                       uint16_t& track, float& phase, float& progress) {
  const ObjectType* type = set.Type(record.type);
  const uint8_t action = record.Action();
  progress = ActionProgress(gameTime, record.motion.updateTime, record.motion.duration, record.motion.remaining);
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
  const size_t levelCount = std::min<size_t>(frame.levelCount, table.LevelCount());
  size_t queued = 0;
  for (uint32_t slot = table.FirstUnitSlot(); slot < UnitTable::kSlots; ++slot) {
    UnitRecord& r = table.Record(static_cast<uint16_t>(slot));
    if (!r.present) continue;
    const ObjectType* type = set.Type(r.type);
    const int32_t modelIndex = type ? type->footprintModel : -1;
    const bool modelKnown = modelIndex >= 0 && static_cast<size_t>(modelIndex) < set.models.size() &&
                            set.models[static_cast<size_t>(modelIndex)].loaded;
    const bool onGrid = r.x < width && r.y < height;
    const size_t cell = size_t{r.y} * width + r.x;
    UnitQueueFacts facts;
    facts.present = true;
    facts.fog = (onGrid && cell < fog.size()) ? fog[cell] : 0;
    facts.event = r.event;
    facts.level = r.level;
    facts.levelCount = levelCount;
    facts.typeKnown = type != nullptr;
    facts.modelKnown = modelKnown;
    if (!onGrid || CheckUnitQueue(facts) != UnitQueueCheck::Queued) continue;
    if (batch.LevelFull(r.level)) continue;

    UnitInstance inst;
    inst.slot = slot;
    inst.model = static_cast<uint32_t>(modelIndex);
    UnitTrackAndPhase(r, slot, set, frame.gameTime, inst.track, inst.phase, inst.progress);
    if (inst.track == kNoTrack) continue;
    inst.facing = TurnFacing(r.startRotation, r.rotation, inst.progress);

    const render::ModelRecord& model = set.models[inst.model];
    const float half = static_cast<float>(model.footprint.side) / 2.0f;
    const std::array<float, 3> position = {static_cast<float>(r.y) + half,
                                           static_cast<float>(r.level) * frame.levelHeight,
                                           static_cast<float>(r.x) + half};
    if (!std::isfinite(position[1])) continue;
    if (!batch.Add(r.level, {QueueKind::Unit, static_cast<uint32_t>(out.units.size())})) continue;
    r.worldPosition = position;
    out.units.push_back(inst);
    ++queued;

    // The light of the track's animation keys at the unit's phase.
    const uint16_t track = inst.track < model.tracks.size() ? inst.track : uint16_t{0};
    if (track < model.tracks.size()) {
      render::Light light{};
      if (SampleKeyTrack(position[2], position[1], position[0], model.tracks[track].keys, inst.phase, light) ==
          kLightFilled)
        out.lights.push_back(light);
    }
  }
  return queued;
}

}  // namespace world
