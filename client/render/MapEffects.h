// The terrain: MapEffects (lit, shadowed, faded and fogged by values carried in the vertex
// normal's x) and MapEffectsDepthOnly (a fixed transform and a white colour).
#pragma once
#include <cstdint>

#include "render/RenderEffects.h"

class Camera;

namespace render {

class MapEffects : public RenderEffects {
 public:
  MapEffects(int32_t numLights, int32_t perPixelLighting, int32_t shadowMapSize, int32_t pcfShadowsSetting);

  // `effects` names the map instance the caller means; acts only while it is current. A
  // camera without shadow camera binds the white texture on unit 4. timeEffect is the
  // frame's time distance.
  static void SetMaterial(MapEffects* effects, const Camera* camera, GLuint mainTexture, GLuint surfaceTexture,
                          GLuint specularTexture, GLuint glossTexture, float timeEffect, float yNormal);

  GLint mainTexture = -1, surfaceTexture = -1, specularTexture = -1, glossTexture = -1, shadowMapTexture = -1,
        timeEffect = -1, yNormal = -1, shadowMat = -1;

 protected:
  void BeginPass() override;
  void EndPass() override;
};

class MapEffectsDepthOnly : public RenderEffects {
 public:
  MapEffectsDepthOnly();
};

}  // namespace render
