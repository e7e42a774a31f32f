// Key-framed projectile and effect models: lit like units, with scrolling and distorted
// texture coordinates, an alpha texture in two modes, emission, an alpha scale and, with
// depth blending on, soft particles that fade close to the scene behind them.
#pragma once
#include <cstdint>

#include "render/EffectsBinding.h"
#include "render/RenderEffects.h"

class Camera;

namespace render {

class ProjectileEffects : public RenderEffects {
 public:
  ProjectileEffects(int32_t numLights, int32_t perPixelLighting, int32_t shadowMapSize, int32_t pcfShadowsSetting,
                    bool softParticles);

  // Acts only while this object is current; with shaders off only the main texture is
  // bound on the active unit.
  void SetMaterial(const Camera* camera, GLuint mainTexture, GLuint alphaTexture, bool alphaFullColor,
                   GLuint emissionTexture, bool emissionFullColor, float emissionGlowFactor, GLuint surfaceTexture,
                   GLuint specularTexture, GLuint glossTexture, float timeEffect, float alphaScale,
                   float softParticleScale, GLuint sceneDepthTexture, float translationU, float translationV,
                   float distortionX, float distortionY, float distortionStrength);
  void DrawKeyFrames(GLuint vertices1, GLuint normals1, GLuint tangents1, GLuint vertices2, GLuint normals2,
                     GLuint tangents2, GLuint texcoords, float interpolation, int32_t count);

  KeyFrameLocations attributes;
  GLint mainTexture = -1, alphaTexture = -1, emissionTexture = -1, surfaceTexture = -1, specularTexture = -1,
        glossTexture = -1, shadowMapTexture = -1, depthMap = -1, distortionNoiseTexture = -1,
        softParticleScale = -1, cameraDepthScales = -1, timeEffect = -1, alphaScale = -1,
        alphaTextureFullColor = -1, emissionTextureFullColor = -1, emissionGlowFactor = -1,
        textureTranslation = -1, textureDistortion = -1, shadowMat = -1;

 protected:
  void BeginPass() override;
  void EndPass() override;
};

}  // namespace render
