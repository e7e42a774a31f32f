// The entry-point loader: the required chain, the optional groups, the GLSL groups and the
// texture-format choice.
#include "GLExtensions.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "Environment.h"
#include "sys/FatalError.h"

namespace gl {
// Defines every entry-point pointer the header declares, each null until its group's loader runs.
#define VORLEN_GL_DEFINE(type, name) type name = nullptr;
VORLEN_GL_MULTITEXTURE(VORLEN_GL_DEFINE)
VORLEN_GL_VERTEX_BUFFER(VORLEN_GL_DEFINE)
VORLEN_GL_TEXTURE3D(VORLEN_GL_DEFINE)
VORLEN_GL_FRAMEBUFFER(VORLEN_GL_DEFINE)
VORLEN_GL_DRAW_BUFFERS(VORLEN_GL_DEFINE)
VORLEN_GL_MULTISAMPLE_RENDERBUFFER(VORLEN_GL_DEFINE)
VORLEN_GL_BLIT_FRAMEBUFFER(VORLEN_GL_DEFINE)
VORLEN_GL_VERTEX_PROGRAM(VORLEN_GL_DEFINE)
VORLEN_GL_VERTEX_SHADER(VORLEN_GL_DEFINE)
VORLEN_GL_SHADER_OBJECTS(VORLEN_GL_DEFINE)
#undef VORLEN_GL_DEFINE
}  // namespace gl

namespace platform {

// Capability values the renderer reads; they start as plain formats with shaders off, and
// ResetGLExtensions returns them there.
bool ShadersEnabled = false;
GLenum TextureFormatRGBA = GL_RGBA;
GLenum TextureFormatRGB = GL_RGB;
GLenum TextureFormatAlpha = GL_ALPHA;

namespace {

// Order matters: LoadGLExtensions pairs each name with the loader at the same index in
// chainLoaders and stops at the first one missing.
const char* const kRequiredChain[] = {"GL_ARB_multitexture", "GL_ARB_vertex_buffer_object", "GL_EXT_texture3D",
                                      "GL_EXT_framebuffer_object"};

// The required extension the last LoadGLExtensions found missing, kept for
// MissingRequiredGLExtension and the fatal report.
std::string& MissingRequired() {
  static std::string missing;
  return missing;
}

template <typename Pointer>
bool LoadOne(Pointer& pointer, const char* name) {
  // The address is cast straight to the pointer's own type; a null address makes this load count
  // as failed.
  pointer = reinterpret_cast<Pointer>(SDL_GL_GetProcAddress(name));
  return pointer != nullptr;
}

const char* ExtensionList() { return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)); }

// "noshaders" in the current folder, openable for reading and writing, turns the GLSL path off.
bool NoShadersFilePresent() {
  int fd = open("noshaders", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

// LoadOne runs before found is tested, so every pointer of a group is loaded even after one comes
// back null.
#define VORLEN_GL_LOAD(type, name) found = LoadOne(gl::name, #name) && found;
#define VORLEN_GL_LOADER(function, group) \
  bool function() {                      \
    bool found = true;                   \
    group(VORLEN_GL_LOAD)                \
    return found;                        \
  }
VORLEN_GL_LOADER(LoadMultitextureEntryPoints, VORLEN_GL_MULTITEXTURE)
VORLEN_GL_LOADER(LoadVertexBufferEntryPoints, VORLEN_GL_VERTEX_BUFFER)
VORLEN_GL_LOADER(LoadTexture3DEntryPoint, VORLEN_GL_TEXTURE3D)
VORLEN_GL_LOADER(LoadFramebufferEntryPoints, VORLEN_GL_FRAMEBUFFER)
VORLEN_GL_LOADER(LoadDrawBuffersEntryPoint, VORLEN_GL_DRAW_BUFFERS)
VORLEN_GL_LOADER(LoadMultisampleRenderbufferEntryPoint, VORLEN_GL_MULTISAMPLE_RENDERBUFFER)
VORLEN_GL_LOADER(LoadBlitFramebufferEntryPoint, VORLEN_GL_BLIT_FRAMEBUFFER)
VORLEN_GL_LOADER(LoadVertexProgramEntryPoints, VORLEN_GL_VERTEX_PROGRAM)
VORLEN_GL_LOADER(LoadVertexShaderEntryPoints, VORLEN_GL_VERTEX_SHADER)
VORLEN_GL_LOADER(LoadShaderObjectEntryPoints, VORLEN_GL_SHADER_OBJECTS)
#undef VORLEN_GL_LOADER
#undef VORLEN_GL_LOAD

bool HasGLExtension(const char* name, const char* extensions) {
  // An empty name gives false, since strstr would match it at the start of any list.
  if (!extensions || !name || !*name) return false;
  size_t length = std::strlen(name);
  const char* at = extensions;
  while ((at = std::strstr(at, name)) != nullptr) {
    char after = at[length];
    // E.g. searching "GL_ARB_texture" in a list holding "GL_ARB_texture_compression" finds '_'
    // after the match, so the search moves on past it.
    if (after == ' ' || after == '\0') return true;
    at += length;
  }
  return false;
}

std::string FirstMissingRequiredExtension(const char* extensions) {
  for (const char* name : kRequiredChain)
    if (!HasGLExtension(name, extensions)) return name;
  return {};
}

TextureFormats ChooseTextureFormats(const char* extensions, bool plainFormats) {
  TextureFormats formats;
  // sRGB support gates everything: without GL_EXT_texture_sRGB the plain formats stay, even when
  // compression is listed.
  if (plainFormats || !HasGLExtension("GL_EXT_texture_sRGB", extensions)) return formats;
  // S3TC is preferred over generic ARB compression; the alpha format is uncompressed GL_ALPHA only
  // when neither is listed.
  if (HasGLExtension("GL_EXT_texture_compression_s3tc", extensions)) {
    formats = {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_ALPHA_ARB};
  } else if (HasGLExtension("GL_ARB_texture_compression", extensions)) {
    formats = {GL_COMPRESSED_SRGB_ALPHA_EXT, GL_COMPRESSED_SRGB_EXT, GL_COMPRESSED_ALPHA_ARB};
  } else {
    formats = {GL_SRGB_ALPHA_EXT, GL_SRGB_EXT, GL_ALPHA};
  }
  return formats;
}

bool LoadGLExtensions() {
  const char* extensions = ExtensionList();
  MissingRequired().clear();
  // Cleared first so a failing or shader-less call keeps no value from an earlier context.
  ShadersEnabled = false;

  // The required chain: the first missing extension ends the call, nothing after it loads.
  using Loader = bool (*)();
  const Loader chainLoaders[] = {LoadMultitextureEntryPoints, LoadVertexBufferEntryPoints, LoadTexture3DEntryPoint,
                                 LoadFramebufferEntryPoints};
  for (size_t i = 0; i < std::size(kRequiredChain); ++i) {
    if (!HasGLExtension(kRequiredChain[i], extensions)) {
      MissingRequired() = kRequiredChain[i];
      return false;
    }
    // The loader's own result is not checked here; the extension list alone decides.
    chainLoaders[i]();
  }

  if (HasGLExtension("GL_ARB_draw_buffers", extensions)) LoadDrawBuffersEntryPoint();
  if (HasGLExtension("GL_EXT_framebuffer_multisample", extensions)) LoadMultisampleRenderbufferEntryPoint();
  if (HasGLExtension("EXT_framebuffer_blit", extensions)) LoadBlitFramebufferEntryPoint();

  // Formats are set before the noshaders check, so they hold even when that check makes the call
  // return false.
  TextureFormats formats = ChooseTextureFormats(extensions, PlainTextureFormats());
  TextureFormatRGBA = formats.rgba;
  TextureFormatRGB = formats.rgb;
  TextureFormatAlpha = formats.alpha;

  if (NoShadersFilePresent()) return false;

  // All four shader extensions must be listed; with any one absent the GLSL path stays off and the
  // call still returns true.
  if (HasGLExtension("GL_ARB_shader_objects", extensions) && HasGLExtension("GL_ARB_vertex_shader", extensions) &&
      HasGLExtension("GL_ARB_fragment_shader", extensions) &&
      HasGLExtension("GL_ARB_shading_language_100", extensions)) {
    ShadersEnabled = true;
    LoadVertexProgramEntryPoints();
    LoadVertexShaderEntryPoints();
    LoadVertexBufferEntryPoints();
    LoadShaderObjectEntryPoints();
  }
  return true;
}

const std::string& MissingRequiredGLExtension() { return MissingRequired(); }

void LoadGLExtensionsOrDie() {
  // Only a missing required extension is fatal: the noshaders return of false leaves
  // MissingRequired empty and passes.
  if (LoadGLExtensions() || MissingRequired().empty()) return;
  sys::Fatal("OpenGL Initialization Error",
             "The graphics driver lacks the OpenGL extension " + MissingRequired() + ", which Vorlen needs.", 1);
}

// Clears everything LoadGLExtensions sets, so a later context starts from the same state as
// program start.
void ResetGLExtensions() {
#define VORLEN_GL_CLEAR(type, name) gl::name = nullptr;
  VORLEN_GL_MULTITEXTURE(VORLEN_GL_CLEAR)
  VORLEN_GL_VERTEX_BUFFER(VORLEN_GL_CLEAR)
  VORLEN_GL_TEXTURE3D(VORLEN_GL_CLEAR)
  VORLEN_GL_FRAMEBUFFER(VORLEN_GL_CLEAR)
  VORLEN_GL_DRAW_BUFFERS(VORLEN_GL_CLEAR)
  VORLEN_GL_MULTISAMPLE_RENDERBUFFER(VORLEN_GL_CLEAR)
  VORLEN_GL_BLIT_FRAMEBUFFER(VORLEN_GL_CLEAR)
  VORLEN_GL_VERTEX_PROGRAM(VORLEN_GL_CLEAR)
  VORLEN_GL_VERTEX_SHADER(VORLEN_GL_CLEAR)
  VORLEN_GL_SHADER_OBJECTS(VORLEN_GL_CLEAR)
#undef VORLEN_GL_CLEAR
  ShadersEnabled = false;
  TextureFormatRGBA = GL_RGBA;
  TextureFormatRGB = GL_RGB;
  TextureFormatAlpha = GL_ALPHA;
  MissingRequired().clear();
}

float ClampAnisotropy(float requested, float maximum) {
  // A maximum of 0 or 0.5 becomes 1, so every request then gives 1.
  if (!(maximum >= 1.0f)) maximum = 1.0f;  // also NaN
  // Requests below 1, and NaN, give 1; e.g. requested 16 with maximum 8 gives 8, requested 4 gives
  // 4.
  if (!(requested >= 1.0f)) return 1.0f;
  return requested < maximum ? requested : maximum;
}

float ApplyAnisotropy(int level) {
  // Level 0 means no anisotropic filtering: nothing is queried or set and 0 is returned.
  if (level == 0) return 0.0f;
  // Without the extension the maximum is 1 and there is nothing to set.
  GLfloat maximum = 1.0f;
  bool listed = HasGLExtension("GL_EXT_texture_filter_anisotropic", ExtensionList());
  if (listed) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
  float value = ClampAnisotropy(static_cast<float>(level), maximum);
  // glTexParameterf acts on the texture bound to GL_TEXTURE_2D at call time, so that texture must
  // be bound first.
  if (listed) glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, value);
  return value;
}

}  // namespace platform
