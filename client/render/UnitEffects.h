// The key-framed unit models: UnitEffects (lit, shadowed, team colour, camouflage and the
// state effects) and UnitEffectsDepthOnly (the same geometry and cut-outs into depth
// passes). Both draw through DrawKeyFrames.
#pragma once
#include <cstdint>

#include "render/EffectsBinding.h"
#include "render/RenderEffects.h"

class Camera;

namespace render {

class UnitEffects : public RenderEffects {
 public:
  UnitEffects(int32_t numLights, int32_t perPixelLighting, int32_t shadowMapSize, int32_t pcfShadowsSetting);

  // Acts only while this object is current. `teamColour` null: (1, 1, 1, 1). A team-colour
  // texture of 0 binds the black texture and switches the team rim off (rim threshold 2).
  void SetMaterial(const Camera* camera, GLuint mainTexture, GLuint teamColorTexture, GLuint camoTexture,
                   GLuint alphaTexture, GLuint surfaceTexture, GLuint specularTexture, GLuint glossTexture,
                   const TeamColour* teamColour, float redShift, float blueShift, float redGreenShift,
                   float noiseThreshold, float completion, float timeEffect, float rimThreshold,
                   float camoThreshold, float squashStart, float squashScale, float destroyed, float darkening);
  // The camouflage palette; nothing with shaders off.
  void SetColors(const float color1[3], const float color2[3], const float color3[3]);
  void DrawKeyFrames(GLuint vertices1, GLuint normals1, GLuint tangents1, GLuint vertices2, GLuint normals2,
                     GLuint tangents2, GLuint texcoords, float interpolation, int32_t count);

  KeyFrameLocations attributes;
  GLint color1 = -1, color2 = -1, color3 = -1, renderParameters = -1, renderParameters2 = -1,
        renderParameters3 = -1, teamColor = -1, mainTexture = -1, teamColorTexture = -1, camoTexture = -1,
        alphaTexture = -1, surfaceTexture = -1, specularTexture = -1, glossTexture = -1, noiseTexture = -1,
        shadowMapTexture = -1, shadowMat = -1;

 protected:
  void BeginPass() override;
  void EndPass() override;
};

class UnitEffectsDepthOnly : public RenderEffects {
 public:
  explicit UnitEffectsDepthOnly(int32_t perPixelLighting);

  void SetMaterial(GLuint alphaTexture, GLuint surfaceTexture, float completion, float squashStart,
                   float squashScale, float destroyed);
  void DrawKeyFrames(GLuint vertices1, GLuint normals1, GLuint tangents1, GLuint vertices2, GLuint normals2,
                     GLuint tangents2, GLuint texcoords, float interpolation, int32_t count);

  KeyFrameLocations attributes;
  GLint renderParameters = -1, renderParameters2 = -1, alphaTexture = -1, surfaceTexture = -1, noiseTexture = -1;

 protected:
  void BeginPass() override;
  void EndPass() override;
};

// GLSL texts of the key-framed programs, shared with the projectile and terrain-object
// programs: the attribute and varying declarations.
extern const char kKeyFrameDeclarations[];
extern const char kLitVaryings[];
// The end of a lit key-framed vertex main, after `p` and `n` are blended and
// gl_Position, shadowTexCoord and fogIntensity set: texture coordinate, eye-space
// frame, and vertex lighting when lighting is per vertex. Closes main.
extern const char kKeyFrameLitVertexEnd[];
// Inside a lit fragment main with `normal`, `uv` and `color`: per-pixel lighting when
// asked, and the shadowed light: `lighting` and `otherLight`.
extern const char kLitFragmentLighting[];

}  // namespace render
