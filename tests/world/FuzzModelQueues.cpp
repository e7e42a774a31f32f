// Feeds arbitrary bytes through the model drawers' queueing and per-instance values: the bytes
// are read both as a model file (whose tracks are searched and sampled) and, from their start,
// as the fields of a unit record and the frame's times. No GL.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bytes/ByteReader.h"
#include "render/ModelFile.h"
#include "world/ModelQueues.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckLight(const render::Light& l) {
  for (float v : {l.diffuse[0], l.diffuse[1], l.diffuse[2], l.position[0], l.position[1], l.position[2], l.radius,
                  l.secondRadius})
    Check(std::isfinite(v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto batch = std::make_unique<world::DrawBatch>();
  batch->ResetDrawBatch();

  ByteReader in(data, size);
  const float time = in.F32();
  const float a = in.F32(), b = in.F32(), t = in.F32(), h0 = in.F32(), h1 = in.F32(), d = in.F32();
  const float density = in.F32();
  const double updateTime = static_cast<double>(in.F32()) * 1e30;
  const uint16_t duration = in.U16(), remaining = in.U16();
  const uint8_t facing = in.U8(), from = in.U8(), to = in.U8(), mask = in.U8(), level = in.U8(), fog = in.U8();
  const uint32_t slot = in.U32();

  const world::BillboardFrame f = world::BillboardStripFrame(facing, mask);
  Check(f.frame >= 0 && f.frame < 8 && f.offset >= 0.0f && f.offset < 1.0f);
  (void)world::ProjectileHeight(a, b, t, h0, h1, d, time);
  (void)world::ProjectilePitch(a, b, t, h0, h1, d, time);
  const float turn = world::TurnFacing(from, to, time);
  Check(turn >= 0.0f && turn < 8.0f);
  const float p = world::ActionProgress(time, updateTime, duration, remaining);
  Check(p >= 0.0f && p <= 1.0f);
  (void)world::InstanceSeed(updateTime, slot);
  (void)world::TerrainObjectPhase(static_cast<int32_t>(slot), static_cast<int32_t>(slot >> 7), level, updateTime,
                                  a, b);
  (void)world::BuildFading(a, b);
  const float u = world::KeyFraction(time, a, b);
  Check(u >= 0.0f && u <= 1.0f);
  const size_t copies = world::ProjectileCopyCount(u, d, density, world::kProjectileCapacity);
  Check(copies >= 1 && copies <= world::kProjectileCapacity);
  for (size_t i = 0; i < copies; ++i) {
    world::ProjectileEntry e;
    e.position = {h0, h1, d};
    if (!batch->AddProjectile(level, e)) break;
  }
  Check(batch->ProjectileCount() <= world::kProjectileCapacity);

  world::UnitQueueFacts facts{true, fog, static_cast<uint8_t>(slot), level, size_t{level % 40u}, true, true};
  const world::UnitQueueCheck check = world::CheckUnitQueue(facts);
  if (check == world::UnitQueueCheck::Queued) Check(batch->Add(level, {world::QueueKind::Unit, slot}));

  render::ModelFileData model;
  render::ModelLimits limits;
  limits.maxTextureSize = 1024;
  std::string error;
  if (render::ParseModelFile({data, size}, model, limits, error)) {
    for (const render::AnimationTrack& track : model.tracks) {
      for (const auto* keys : {&track.keys, &track.projectileKeys}) {
        const world::KeySearch k = world::FindJitteredKey(*keys, time, slot);
        const world::KeySearch alt = world::FindJitteredKeyAlt(*keys, time);
        Check(keys->empty() ? k.index == 0 : k.index < keys->size());
        Check(keys->empty() ? alt.index == 0 : alt.index < keys->size());
        for (const render::AnimationKey& key : *keys)
          for (uint32_t bit = 0; bit < 16; ++bit) {
            const auto field = world::KeyField(key, bit);
            Check(field.empty() || field.data() + field.size() <= key.values.data() + key.values.size());
          }
        render::Light light{};
        if (world::SampleKeyTrack(h0, h1, d, *keys, time, light) == world::kLightFilled) CheckLight(light);
      }
    }
  }
  return 0;
}
