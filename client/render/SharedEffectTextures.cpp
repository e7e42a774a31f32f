// Shared effect textures and their owner.
#include "render/SharedEffectTextures.h"

#include <cstdio>
#include <vector>

#include "platform/GLExtensions.h"
#include "config/Configuration.h"
#include "render/EffectsObjects.h"
#include "render/Image.h"
#include "sys/Random.h"

namespace render {
namespace {

// There is one global owner, and the last Create wins. SharedTextures, Effects and Lights read
// through it.
EffectsResources* registered = nullptr;
// Returned when no owner is registered, so callers bind texture 0.
const SharedEffectTextures kNoTextures{};

void SetRepeatingMipmapped(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
  if (target == GL_TEXTURE_3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_REPEAT);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}

// It expects 64 bytes: 4 x 4 texels of four bytes each.
GLuint MakeSmallTexture(const uint8_t* bytes) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
  return texture;
}

}  // namespace

NoiseSource SystemNoiseSource() {
  return [](void* buffer, size_t size) { return sys::RandomBytes(buffer, size); };
}

SharedEffectTextures CreateSharedEffectTextures(const NoiseSource& noise) {
  SharedEffectTextures textures;
  // 128^3 alpha bytes, 2097152 in all. The buffer is later reused for the small textures.
  std::vector<uint8_t> work(kNoiseTextureBytes, 0);
  // A source that fails partway may have written some bytes, so the buffer is zeroed again.
  if (!noise || !noise(work.data(), work.size())) {
    std::fprintf(stderr, "Vorlen: no random bytes for the noise texture; it stays flat\n");
    std::fill(work.begin(), work.end(), uint8_t{0});
  }
  // The caller's unpack alignment is saved and restored at the end. Alignment 1 is needed because
  // RGB rows need not be multiples of 4: a width of 5 gives 15 bytes per row.
  GLint unpack = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  // Without the glTexImage3D entry point, noiseTexture3D stays 0.
  if (gl::glTexImage3D) {
    glGenTextures(1, &textures.noiseTexture3D);
    glBindTexture(GL_TEXTURE_3D, textures.noiseTexture3D);
    SetRepeatingMipmapped(GL_TEXTURE_3D);
    gl::glTexImage3D(GL_TEXTURE_3D, 0, GL_ALPHA, kNoiseTextureSide, kNoiseTextureSide, kNoiseTextureSide, 0,
                     GL_ALPHA, GL_UNSIGNED_BYTE, work.data());
    if (gl::glGenerateMipmapEXT) gl::glGenerateMipmapEXT(GL_TEXTURE_3D);
    glBindTexture(GL_TEXTURE_3D, 0);
  }

  Image image;
  // The image is uploaded only when its pixel buffer holds at least width * height * 3 bytes.
  if (image.LoadByBaseName("skins/DistortionNoise", 3) && image.channels == 3 && image.width > 0 &&
      image.height > 0 &&
      image.pixels.size() >= size_t(image.width) * size_t(image.height) * 3u) {
    glGenTextures(1, &textures.distortionNoiseTexture);
    glBindTexture(GL_TEXTURE_2D, textures.distortionNoiseTexture);
    SetRepeatingMipmapped(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, image.width, image.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    if (gl::glGenerateMipmapEXT) gl::glGenerateMipmapEXT(GL_TEXTURE_2D);
  } else {
    std::fprintf(stderr, "Vorlen: cannot load skins/DistortionNoise; the distortion noise texture is missing\n");
  }
  std::fflush(stderr);

  // Only the first 64 bytes of the noise buffer are overwritten for each small texture.
  std::fill(work.begin(), work.begin() + 64, uint8_t{0});
  textures.blackTexture = MakeSmallTexture(work.data());
  std::fill(work.begin(), work.begin() + 64, uint8_t{255});
  textures.whiteTexture = MakeSmallTexture(work.data());
  // Each texel becomes (128, 128, 255, 255), which MappedNormal decodes to about (0, 0, 1), the
  // unchanged normal.
  for (size_t i = 0; i < 64; i += 4) {
    work[i] = 128;
    work[i + 1] = 128;
    work[i + 2] = 255;
    work[i + 3] = 255;
  }
  textures.flatNormalTexture = MakeSmallTexture(work.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
  return textures;
}

// Every name is zeroed, so a second call deletes nothing, and later reads never see a deleted
// name.
void ReleaseSharedEffectTextures(SharedEffectTextures& textures) {
  for (GLuint* name : {&textures.noiseTexture3D, &textures.distortionNoiseTexture, &textures.blackTexture,
                       &textures.whiteTexture, &textures.flatNormalTexture}) {
    if (*name != 0) glDeleteTextures(1, name);
    *name = 0;
  }
}

EffectsResources::EffectsResources() = default;

EffectsResources::~EffectsResources() {
  if (registered == this) registered = nullptr;
  // Without Release the objects' GL names are leaked, never deleted without a context.
  if (objects) (void)objects.release();
}

// Release first, so a repeated Create ends the current object and frees the previous textures
// instead of leaking them.
void EffectsResources::Create(int32_t numLightSources, const NoiseSource& noise) {
  Release();
  textures = CreateSharedEffectTextures(noise);
  lightSet = std::make_unique<LightSet>(numLightSources);
  registered = this;
}

void EffectsResources::Create(const Configuration& configuration, const NoiseSource& noise) {
  Release();
  textures = CreateSharedEffectTextures(noise);
  registered = this;  // the objects' passes read the shared textures
  objects = BuildEffectsObjects(configuration);
  lightSet = std::make_unique<LightSet>(configuration.NumLightSources);
}

// The current object is ended before the objects are destroyed, so CurrentEffects cannot point
// into freed memory.
void EffectsResources::Release() {
  if (objects) {
    EndCurrentEffects();
    objects.reset();
  }
  ReleaseSharedEffectTextures(textures);
  lightSet.reset();
  // Releasing an owner that is not registered leaves the registered one readable.
  if (registered == this) registered = nullptr;
}

const SharedEffectTextures& SharedTextures() { return registered ? registered->textures : kNoTextures; }

const EffectsObjects* Effects() { return registered ? registered->objects.get() : nullptr; }

LightSet* Lights() { return registered ? registered->lightSet.get() : nullptr; }

}  // namespace render
