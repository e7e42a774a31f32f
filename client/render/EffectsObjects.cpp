// Building the eleven effects objects from the configuration.
#include "render/EffectsObjects.h"

#include "config/Configuration.h"

namespace render {

// The order matches BuildEffectsObjects, so code that walks the array meets the objects in build
// order; a member that was never set gives a null entry.
std::array<RenderEffects*, 11> EffectsObjects::All() const {
  return {map.get(),        mapDepth.get(),      minimapMap.get(),         flatUnit.get(),
          unit.get(),       unitDepth.get(),     projectile.get(),         terrainObject.get(),
          terrainObjectDepth.get(), cloud.get(), postProcess.get()};
}

std::unique_ptr<EffectsObjects> BuildEffectsObjects(const Configuration& c) {
  auto objects = std::make_unique<EffectsObjects>();
  objects->map = std::make_unique<MapEffects>(c.NumLightSources, c.PreciseLighting, c.ShadowMapSize, c.PCFShadows);
  objects->mapDepth = std::make_unique<MapEffectsDepthOnly>();
  // The minimap's map program gets 1, 0 and 0 in place of the light count and the two shadow
  // arguments, so only PreciseLighting comes from the configuration.
  objects->minimapMap = std::make_unique<MapEffects>(1, c.PreciseLighting, 0, 0);
  objects->flatUnit = std::make_unique<UnitEffects2D>(c.NumLightSources, c.PreciseLighting);
  objects->unit = std::make_unique<UnitEffects>(c.NumLightSources, c.PreciseLighting, c.ShadowMapSize, c.PCFShadows);
  // Of the settings, the unit depth program takes only PreciseLighting; the other depth, cloud and
  // post-process objects take none.
  objects->unitDepth = std::make_unique<UnitEffectsDepthOnly>(c.PreciseLighting);
  // Unlike the other lit programs, the projectile one also gets DepthBlending.
  objects->projectile = std::make_unique<ProjectileEffects>(c.NumLightSources, c.PreciseLighting, c.ShadowMapSize,
                                                            c.PCFShadows, c.DepthBlending);
  objects->terrainObject =
      std::make_unique<TerrainObjectEffects>(c.NumLightSources, c.PreciseLighting, c.ShadowMapSize, c.PCFShadows);
  objects->terrainObjectDepth = std::make_unique<TerrainObjectEffectsDepthOnly>();
  objects->cloud = std::make_unique<CloudOverlayEffects>();
  objects->postProcess = std::make_unique<PostProcessEffects>();
  return objects;
}

}  // namespace render
