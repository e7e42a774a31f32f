// The eleven effects objects of the client, one of each program, made from the
// configuration by EffectsResources::Create and released by its Release.
#pragma once
#include <array>
#include <memory>

#include "render/MapEffects.h"
#include "render/ProjectileEffects.h"
#include "render/ScreenEffects.h"
#include "render/TerrainObjectEffects.h"
#include "render/UnitEffects.h"
#include "render/UnitEffects2D.h"

class Configuration;

namespace render {

struct EffectsObjects {
  std::unique_ptr<MapEffects> map;
  std::unique_ptr<MapEffectsDepthOnly> mapDepth;
  std::unique_ptr<MapEffects> minimapMap;
  std::unique_ptr<UnitEffects2D> flatUnit;
  std::unique_ptr<UnitEffects> unit;
  std::unique_ptr<UnitEffectsDepthOnly> unitDepth;
  std::unique_ptr<ProjectileEffects> projectile;
  std::unique_ptr<TerrainObjectEffects> terrainObject;
  std::unique_ptr<TerrainObjectEffectsDepthOnly> terrainObjectDepth;
  std::unique_ptr<CloudOverlayEffects> cloud;
  std::unique_ptr<PostProcessEffects> postProcess;

  // The eleven in the order they are built (each may be null).
  std::array<RenderEffects*, 11> All() const;
};

// Builds the eleven objects in their fixed order from the configuration (needs the context
// current; the shared textures must exist already, the noise texture is read by Begin).
std::unique_ptr<EffectsObjects> BuildEffectsObjects(const Configuration& configuration);

// The objects of the registered owner; null when none.
const EffectsObjects* Effects();

}  // namespace render
