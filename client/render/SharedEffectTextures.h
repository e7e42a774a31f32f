// The textures several programs sample, and the one owner of the effects' GL state: shared
// textures and the light set are made in one call with the context current and released in
// one call before the context goes (never by static destructors).
#pragma once
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "render/LightSet.h"

class Configuration;

namespace render {

struct EffectsObjects;

struct SharedEffectTextures {
  GLuint noiseTexture3D = 0;          // 128^3 alpha noise, repeating, mipmapped
  GLuint distortionNoiseTexture = 0;  // "skins/DistortionNoise" as RGB, repeating, mipmapped
  GLuint blackTexture = 0;            // 4 x 4 RGBA, every byte 0
  GLuint whiteTexture = 0;            // 4 x 4 RGBA, every byte 255
  GLuint flatNormalTexture = 0;       // 4 x 4 RGBA (128, 128, 255, 255): a surface without relief
};

// Fills the buffer with noise bytes; false when it cannot.
using NoiseSource = std::function<bool(void* buffer, size_t size)>;
// The system's random bytes.
NoiseSource SystemNoiseSource();

inline constexpr int kNoiseTextureSide = 128;
inline constexpr size_t kNoiseTextureBytes = size_t(kNoiseTextureSide) * kNoiseTextureSide * kNoiseTextureSide;

// Makes the four textures (needs a current context). The black and white textures always
// exist; a missing "skins/DistortionNoise" picture leaves only that texture 0 and says so on
// stderr; a noise source that fails gives a zero noise texture and a line on stderr.
SharedEffectTextures CreateSharedEffectTextures(const NoiseSource& noise);
void ReleaseSharedEffectTextures(SharedEffectTextures& textures);

// The one owner. Create and Release need the context current; the destructor releases
// nothing of GL (a forgotten Release leaks names rather than calling GL without a context).
class EffectsResources {
 public:
  EffectsResources();
  ~EffectsResources();
  EffectsResources(const EffectsResources&) = delete;
  EffectsResources& operator=(const EffectsResources&) = delete;

  // Shared textures, then the light set of `numLightSources` lights; registers this owner
  // as the one SharedTextures() and Lights() read.
  void Create(int32_t numLightSources, const NoiseSource& noise);
  // Start-up's one call: the shared textures, the eleven effects objects from the
  // configuration in their fixed order, then the light set of NumLightSources lights.
  void Create(const Configuration& configuration, const NoiseSource& noise);
  // Ends the current effects object, then releases the objects, the textures and the lights.
  void Release();

  SharedEffectTextures textures;
  std::unique_ptr<EffectsObjects> objects;
  std::unique_ptr<LightSet> lightSet;
};

// The textures of the registered owner (all 0 when none).
const SharedEffectTextures& SharedTextures();
// The light set of the registered owner; null when none.
LightSet* Lights();

}  // namespace render
