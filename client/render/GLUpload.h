// Uploads of pictures and vertex data: mipmapped textures with the clamp and filter settings
// every model and font texture uses, and static vertex buffers.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <span>

#include "render/Image.h"

namespace render {

// The external format of a channel count: 1 alpha, 2 luminance-alpha, 3 RGB, 4 RGBA; 0 for
// any other count.
GLenum ExternalFormat(int32_t channels);

// GL_MAX_TEXTURE_SIZE of the current context.
uint32_t MaxTextureSize();

// A new texture of width x height texels (rows packed, no padding): clamped to the edge,
// linear magnification, trilinear minification, mipmaps generated. 0 (nothing made) for an
// empty picture, a size above the largest texture or an unknown channel count.
GLuint UploadTexture(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, int32_t channels,
                     GLenum internalFormat);
GLuint UploadImage(const Image& image, GLenum internalFormat);

// A new static GL_ARRAY_BUFFER holding the floats; 0 for none.
GLuint UploadStaticBuffer(std::span<const float> values);

void DeleteTexture(GLuint& texture);
void DeleteBuffer(GLuint& buffer);

}  // namespace render
