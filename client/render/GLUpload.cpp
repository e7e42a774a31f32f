/*
 * Creates and deletes GL textures and vertex buffers. UploadTexture checks the channel count, both
 * sides and the pixel length against GL_MAX_TEXTURE_SIZE before making anything. It then uploads
 * level 0 with byte-packed rows and generates mipmaps when the extension entry point is loaded;
 * UploadImage just forwards an Image's fields to it. Both uploads unbind their target afterwards,
 * so whatever the caller had bound there becomes 0. The delete helpers zero the handle, so a
 * second call, or a call on 0, does nothing.
 */
#include "render/GLUpload.h"

#include "platform/GLExtensions.h"

namespace render {

GLenum ExternalFormat(int32_t channels) {
  switch (channels) {
    case 1: return GL_ALPHA;
    case 2: return GL_LUMINANCE_ALPHA;
    case 3: return GL_RGB;
    case 4: return GL_RGBA;
    default: return 0;
  }
}

uint32_t MaxTextureSize() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  // A query result of 0 or less gives 0, and UploadTexture then rejects every size.
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

GLuint UploadTexture(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, int32_t channels,
                     GLenum internalFormat) {
  const GLenum format = ExternalFormat(channels);
  const uint32_t largest = MaxTextureSize();
  // For example, a 3x2 RGB picture needs at least 18 bytes; any bytes beyond that are ignored.
  if (format == 0 || width == 0 || height == 0 || width > largest || height > largest ||
      pixels.size() < size_t(width) * height * size_t(channels))
    return 0;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  // The caller's unpack alignment is saved here and restored after the upload, so other uploads
  // keep their setting.
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // Rows are packed: a width of 3 RGB texels is 9 bytes, not 12.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, format, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  if (gl::glGenerateMipmapEXT) gl::glGenerateMipmapEXT(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

GLuint UploadImage(const Image& image, GLenum internalFormat) {
  if (image.Empty()) return 0;
  return UploadTexture(image.pixels, static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                       image.channels, internalFormat);
}

GLuint UploadStaticBuffer(std::span<const float> values) {
  // Gives 0 when the buffer extension's entry points are not loaded.
  if (values.empty() || !gl::glGenBuffersARB) return 0;
  GLuint buffer = 0;
  gl::glGenBuffersARB(1, &buffer);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
  gl::glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(values.size_bytes()), values.data(),
                      GL_STATIC_DRAW_ARB);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  return buffer;
}

void DeleteTexture(GLuint& texture) {
  if (texture != 0) glDeleteTextures(1, &texture);
  texture = 0;
}

void DeleteBuffer(GLuint& buffer) {
  if (buffer != 0 && gl::glDeleteBuffersARB) gl::glDeleteBuffersARB(1, &buffer);
  buffer = 0;
}

}  // namespace render
