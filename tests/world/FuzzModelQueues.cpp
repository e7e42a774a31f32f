// Feeds arbitrary bytes through the model drawers' queueing and per-instance values: the bytes
// are read both as a model file (whose tracks are searched and sampled) and, from their start,
// as the fields of a unit record and the frame's times; the parsed tracks then drive a whole
// frame's queueing (units of a real model set in a unit table, their moves, lights and shots).
// No GL.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bytes/ByteReader.h"
#include "render/ModelFile.h"
#include "render/Camera.h"
#include "session/LocalPlayerState.h"
#include "world/GameMap.h"
#include "world/ModelDrawing.h"
#include "world/ModelQueues.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "writers/FootprintModelWriter.h"
#include "writers/ObjectClassWriter.h"

namespace {

// Traps instead of returning, so the fuzzer records a crash at the first failed check.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every colour component, position component and both radii of a light must be finite.
void CheckLight(const render::Light& l) {
  for (float v : {l.diffuse[0], l.diffuse[1], l.diffuse[2], l.position[0], l.position[1], l.position[2], l.radius,
                  l.secondRadius})
    Check(std::isfinite(v));
}

// One model set (a two-cell walker with an arcing gun), map, unit table and camera for every
// input.
struct Frame {
  std::unique_ptr<UnitModelSet> set;
  std::unique_ptr<world::ModelSetUnitTypes> types;
  // The unit table below keeps a pointer to this player, so it must live as long as the table.
  LocalPlayerState player{1, 0};
  std::unique_ptr<world::UnitTable> table;
  GameMap map;
  Camera camera;
  // Shared by every queued frame; it is cleared before each queueing so lights never pile up
  // across inputs.
  render::LightSet lights{8, 8};
  // Created once with the frame and reused; each QueueWorld call refills its batch and unit
  // lights.
  std::unique_ptr<world::WorldQueue> queue = world::MakeWorldQueue();

  // Builds, in memory, a class file with an empty type 0 and a walker type 1 whose footprint model
  // is entry 1, "walker.mdl": a 2 × 2 fully masked footprint of height 2. Uploads are off, so
  // loading needs no GL.
  Frame() {
    content::OcsFile f;
    f.names = {{"stone", "stone.tex"}};
    f.models = {{0, "."}, {0, "walker.mdl"}};
    content::OcsProfile gun;
    gun.name = "Gun";
    f.profiles = {gun};
    content::OcsType walker;
    walker.name = "Walker";
    walker.footprintModel = 1;
    walker.maxHp = 10;
    walker.trailing = {0, 0, 4};
    walker.lastAction = 2;
    // Two actions, in slots 1 and 2, with value9 set to 0 and 1.
    for (uint16_t slot : {1, 2}) {
      content::OcsAction a;
      a.slot = slot;
      a.name = "Act";
      a.value9 = slot - 1;
      walker.actions.push_back(a);
    }
    f.types = {content::OcsType{}, walker};
    content::FootprintModelFile m;
    m.height = 2.0f;
    m.size = 2;
    m.mask = {1, 1, 1, 1};
    const std::vector<uint8_t> model = content::EncodeFootprintModel(m);
    UnitModelSetOptions options;
    options.uploads = false;
    std::string error;
    // The loader's callback serves the encoded model only for "f/walker.mdl", the model name under
    // the directory "f"; any other path comes back empty.
    set = UnitModelSet::LoadBytes(content::EncodeObjectClassFile(f), "f", 0, options, error,
                                  [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
                                    if (path == "f/walker.mdl") return model;
                                    return std::nullopt;
                                  });
    Check(set != nullptr);
    types = std::make_unique<world::ModelSetUnitTypes>(*set);
    // The table spans 16 × 16 cells on 3 levels, the same size the map's grid is given below.
    table = std::make_unique<world::UnitTable>(16, 16, 3, 1, types.get(), &player, ScenarioSetupBlock{});
    map.grid.levelCount = 3;
    map.grid.width = 16;
    map.grid.height = 16;
    map.grid.levelHeight = 0.5f;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static and reset on each run, so a single batch serves every input.
  static auto batch = std::make_unique<world::DrawBatch>();
  batch->ResetDrawBatch();

  ByteReader in(data, size);
  const float time = in.F32();
  const float a = in.F32(), b = in.F32(), t = in.F32(), h0 = in.F32(), h1 = in.F32(), d = in.F32();
  const float density = in.F32();
  // Scaling the float by 1e30 in double reaches times far beyond any game clock while staying
  // finite.
  const double updateTime = static_cast<double>(in.F32()) * 1e30;
  const uint16_t duration = in.U16(), remaining = in.U16();
  const uint8_t facing = in.U8(), from = in.U8(), to = in.U8(), mask = in.U8(), level = in.U8(), fog = in.U8();
  const uint32_t slot = in.U32();

  // Whatever facing and mask come in, the strip frame must lie in 0..7 and its offset in [0, 1).
  const world::BillboardFrame f = world::BillboardStripFrame(facing, mask);
  Check(f.frame >= 0 && f.frame < 8 && f.offset >= 0.0f && f.offset < 1.0f);
  (void)world::ProjectileHeight(a, b, t, h0, h1, d, time);
  (void)world::ProjectilePitch(a, b, t, h0, h1, d, time);
  const float turn = world::TurnFacing(from, to, time);
  Check(turn >= 0.0f && turn < 8.0f);
  // Progress must stay in [0, 1] for any time, update time, duration and remaining count.
  const float p = world::ActionProgress(time, updateTime, duration, remaining);
  Check(p >= 0.0f && p <= 1.0f);
  (void)world::InstanceSeed(updateTime, slot);
  (void)world::TerrainObjectPhase(static_cast<int32_t>(slot), static_cast<int32_t>(slot >> 7), level, updateTime,
                                  a, b);
  (void)world::BuildFading(a, b);
  const float u = world::KeyFraction(time, a, b);
  Check(u >= 0.0f && u <= 1.0f);
  // At least one copy and never more than the batch's projectile capacity.
  const size_t copies = world::ProjectileCopyCount(u, d, density, world::kProjectileCapacity);
  Check(copies >= 1 && copies <= world::kProjectileCapacity);
  for (size_t i = 0; i < copies; ++i) {
    world::ProjectileEntry e;
    e.position = {h0, h1, d};
    // The batch may refuse once it is full; the loop stops at the first refusal.
    if (!batch->AddProjectile(level, e)) break;
  }
  Check(batch->ProjectileCount() <= world::kProjectileCapacity);

  // The level byte also gives the fact at position five as level % 40; only a Queued result adds
  // an entry, and that add must succeed.
  world::UnitQueueFacts facts{true, fog, static_cast<uint8_t>(slot), level, size_t{level % 40u}, true, true};
  const world::UnitQueueCheck check = world::CheckUnitQueue(facts);
  if (check == world::UnitQueueCheck::Queued) Check(batch->Add(level, {world::QueueKind::Unit, slot}));

  render::ModelFileData model;
  render::ModelLimits limits;
  limits.maxTextureSize = 1024;
  std::string error;
  // The same bytes are parsed again as a whole model file; only an accepted file goes on to key
  // searches and a frame.
  if (render::ParseModelFile({data, size}, model, limits, error)) {
    for (const render::AnimationTrack& track : model.tracks) {
      for (const auto* keys : {&track.keys, &track.projectileKeys}) {
        const world::KeySearch k = world::FindJitteredKey(*keys, time, slot);
        const world::KeySearch alt = world::FindJitteredKeyAlt(*keys, time);
        // An empty key list must give index 0; any other list must give an index inside it.
        Check(keys->empty() ? k.index == 0 : k.index < keys->size());
        Check(keys->empty() ? alt.index == 0 : alt.index < keys->size());
        for (const render::AnimationKey& key : *keys)
          for (uint32_t bit = 0; bit < 16; ++bit) {
            // Each of the 16 field bits must give either an empty view or one ending inside the
            // key's values.
            const auto field = world::KeyField(key, bit);
            Check(field.empty() || field.data() + field.size() <= key.values.data() + key.values.size());
          }
        render::Light light{};
        // Only a light the sampler reports as filled is checked.
        if (world::SampleKeyTrack(h0, h1, d, *keys, time, light) == world::kLightFilled) CheckLight(light);
      }
    }
    // A frame of arbitrary unit records playing these tracks.
    static Frame frame;
    // The parsed tracks replace model 1's, the walker's, and its footprint side becomes 1..4 from
    // the facing byte.
    frame.set->models[1].tracks = model.tracks;
    frame.set->models[1].footprint.side = static_cast<uint8_t>(1 + facing % 4);
    // Every fog cell gets the input's fog byte, written through a const_cast of the table's grid.
    std::vector<uint8_t>& fogGrid = const_cast<std::vector<uint8_t>&>(frame.table->FogGrid());
    std::fill(fogGrid.begin(), fogGrid.end(), fog);
    // A second reader restarts at the input's start, so the same bytes also become eight unit
    // records.
    ByteReader units(data, size);
    const uint32_t first = frame.table->FirstUnitSlot();
    for (uint32_t i = 0; i < 8; ++i) {
      world::UnitRecord& r = frame.table->Record(static_cast<uint16_t>(first + i));
      r = world::UnitRecord{};
      r.present = units.U8() != 0;
      // Types 0..2: type 2 has no entry in the two-type class file.
      r.type = static_cast<uint16_t>(units.U8() % 3);
      // Positions up to 19 and levels up to 32 reach past the 16 × 16 map and its 3 levels.
      r.x = static_cast<uint16_t>(units.U8() % 20);
      r.y = static_cast<uint16_t>(units.U8() % 20);
      r.level = static_cast<uint8_t>(units.U8() % 33);
      r.motion.state = units.U8();
      r.motion.updateTime = static_cast<double>(units.F32());
      r.motion.duration = units.U16();
      r.motion.remaining = units.U16();
      r.moveMarker = static_cast<uint8_t>(units.U8() & 7);
      r.rotation = static_cast<uint8_t>(units.U8() & 7);
      r.startRotation = static_cast<uint8_t>(units.U8() & 7);
      // Only the low 29 bits of the target are kept.
      r.target = units.U32() & 0x1FFFFFFFu;
      r.weapon = static_cast<uint8_t>(units.U8() & 3);
      r.event = units.U8();
    }
    world::DrawContext ctx;
    ctx.camera = &frame.camera;
    ctx.set = frame.set.get();
    ctx.map = &frame.map;
    ctx.table = frame.table.get();
    ctx.lights = &frame.lights;
    ctx.gameTime = static_cast<double>(time);
    // Ticks per second of 0..3, zero included.
    ctx.ticksPerSecond = slot % 4;
    frame.lights.Clear();
    (void)world::QueueWorld(*frame.queue, ctx);
    const world::DrawBatch& queued = frame.queue->batch;
    Check(queued.ProjectileCount() <= world::kProjectileCapacity);
    for (size_t i = 0; i < queued.ProjectileCount(); ++i)
      for (float v : queued.Projectile(i).position) Check(std::isfinite(v));
    // No queue level may hold more than kLevelCapacity entries.
    for (uint32_t l = 0; l < world::kQueueLevels; ++l) Check(queued.Count(l) <= world::kLevelCapacity);
    for (const render::Light& light : frame.queue->units.lights) CheckLight(light);
  }
  return 0;
}
