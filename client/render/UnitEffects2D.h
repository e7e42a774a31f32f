// Flat unit images: a main texture lit through a bump texture, with team colour, colour
// shifts, the time effect and a completion dissolve driven by a random texture.
#pragma once
#include <cstdint>
#include <vector>

#include "render/EffectsBinding.h"
#include "render/RenderEffects.h"

namespace render {

class UnitEffects2D : public RenderEffects {
 public:
  UnitEffects2D(int32_t numLights, int32_t perPixelLighting);
  ~UnitEffects2D() override;

  // Acts only while this object is current. A bump texture of 0 uses the flat bump texture
  // (normal (0, 0, 1)); `teamColour` null gives (1, 1, 1, 1). With shaders off only the main
  // texture is bound on the active unit.
  void SetDrawParameters(GLuint mainTexture, GLuint teamTexture, GLuint bumpTexture, const TeamColour* teamColour,
                         bool redShift, bool blueShift, bool redGreenShift, float portCompleted, float timeEffect);

  GLuint randomTexture = 0;    // 256 x 256 RGBA from the 15-bit generator seeded 1
  GLuint flatBumpTexture = 0;  // 2 x 2 RGBA (0, 0, 255, 0)
  GLint renderParameters = -1, teamColor = -1, teamTexture = -1, mainTexture = -1, randTexture = -1,
        bumpTexture = -1, portCompleted = -1, timeEffect = -1;

  // The random texture's bytes: each the low byte of the exclusive or of two successive
  // values of the 15-bit generator seeded 1.
  static std::vector<uint8_t> RandomTextureBytes();

 protected:
  void BeginPass() override;
  void EndPass() override;
};

}  // namespace render
