// Key-framed scenery on the terrain: TerrainObjectEffects (lit, shadowed, cut out by an
// alpha texture with a soft edge, darkening and the time effect) and
// TerrainObjectEffectsDepthOnly (the alpha cut-out only, for depth passes).
#pragma once
#include <cstdint>

#include "render/EffectsBinding.h"
#include "render/RenderEffects.h"

class Camera;

namespace render {

class TerrainObjectEffects : public RenderEffects {
 public:
  TerrainObjectEffects(int32_t numLights, int32_t perPixelLighting, int32_t shadowMapSize, int32_t pcfShadowsSetting);

  void SetMaterial(const Camera* camera, GLuint mainTexture, GLuint alphaTexture, GLuint surfaceTexture,
                   GLuint specularTexture, GLuint glossTexture, float timeEffect, float darkening);
  void DrawKeyFrames(GLuint vertices1, GLuint normals1, GLuint tangents1, GLuint vertices2, GLuint normals2,
                     GLuint tangents2, GLuint texcoords, float interpolation, int32_t count);

  KeyFrameLocations attributes;
  GLint renderParameters2 = -1, renderParameters3 = -1, mainTexture = -1, alphaTexture = -1, surfaceTexture = -1,
        specularTexture = -1, glossTexture = -1, shadowMapTexture = -1, shadowMat = -1;

 protected:
  void BeginPass() override;
  void EndPass() override;
};

class TerrainObjectEffectsDepthOnly : public RenderEffects {
 public:
  TerrainObjectEffectsDepthOnly();

  void SetMaterial(GLuint alphaTexture);
  // normals1 is read on the fixed-function path only.
  void DrawKeyFrames(GLuint vertices1, GLuint normals1, GLuint vertices2, GLuint texcoords, float interpolation,
                     int32_t count);

  KeyFrameLocations attributes;  // vertex1, vertex2, texcoord only
  GLint alphaTexture = -1;

 protected:
  void BeginPass() override;
  void EndPass() override;
};

}  // namespace render
