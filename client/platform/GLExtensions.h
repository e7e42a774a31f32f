// The OpenGL entry points beyond 1.1, loaded once a context is current, and the capability
// values the renderer reads: whether the GLSL path is on and which texture formats to use.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "GLEntryPointList.h"

// The pointers live in their own namespace: Mesa's gl.h already declares some of these names
// as functions. Callers write gl::glActiveTextureARB(...). Null until their group is loaded.
namespace gl {
#define VORLEN_GL_DECLARE(type, name) extern type name;
VORLEN_GL_MULTITEXTURE(VORLEN_GL_DECLARE)
VORLEN_GL_VERTEX_BUFFER(VORLEN_GL_DECLARE)
VORLEN_GL_TEXTURE3D(VORLEN_GL_DECLARE)
VORLEN_GL_FRAMEBUFFER(VORLEN_GL_DECLARE)
VORLEN_GL_DRAW_BUFFERS(VORLEN_GL_DECLARE)
VORLEN_GL_MULTISAMPLE_RENDERBUFFER(VORLEN_GL_DECLARE)
VORLEN_GL_BLIT_FRAMEBUFFER(VORLEN_GL_DECLARE)
VORLEN_GL_VERTEX_PROGRAM(VORLEN_GL_DECLARE)
VORLEN_GL_VERTEX_SHADER(VORLEN_GL_DECLARE)
VORLEN_GL_SHADER_OBJECTS(VORLEN_GL_DECLARE)
#undef VORLEN_GL_DECLARE
}  // namespace gl

namespace platform {

// True while the GLSL path is used (false at start, and with the "noshaders" file).
extern bool ShadersEnabled;
// Internal formats for texture uploads of images with alpha, without alpha, alpha only.
extern GLenum TextureFormatRGBA;
extern GLenum TextureFormatRGB;
extern GLenum TextureFormatAlpha;

// True when `name` occurs in the blank-separated `extensions` followed by a blank or the end.
// The character before a match is not looked at, so "EXT_framebuffer_blit" is found inside
// "GL_EXT_framebuffer_blit". A null list gives false.
bool HasGLExtension(const char* name, const char* extensions);

// The first extension of the required chain (multitexture, vertex buffers, 3D textures,
// frame buffers) that `extensions` lacks; empty when all are there.
std::string FirstMissingRequiredExtension(const char* extensions);

// The choice of texture formats by the extension list. `plainFormats` keeps GL_RGBA, GL_RGB
// and GL_ALPHA whatever is listed (exact pixel read-backs in tests).
struct TextureFormats {
  GLenum rgba = GL_RGBA;
  GLenum rgb = GL_RGB;
  GLenum alpha = GL_ALPHA;
};
TextureFormats ChooseTextureFormats(const char* extensions, bool plainFormats);

// Each stores its group's pointers; true when every one of them was found. Under GLX an
// address comes back for any name, so only the extension list tells what is really there.
bool LoadMultitextureEntryPoints();
bool LoadVertexBufferEntryPoints();
bool LoadTexture3DEntryPoint();
bool LoadFramebufferEntryPoints();
bool LoadDrawBuffersEntryPoint();
bool LoadMultisampleRenderbufferEntryPoint();
bool LoadBlitFramebufferEntryPoint();
bool LoadVertexProgramEntryPoints();
bool LoadVertexShaderEntryPoints();
bool LoadShaderObjectEntryPoints();

// Loads the required chain, the optional groups and (when all four shader extensions are
// listed and no "noshaders" file is in the current folder) the GLSL groups; sets the texture
// formats. False when a required extension is missing (see MissingRequiredGLExtension) or
// the "noshaders" file turned the shaders off. Needs a current context.
bool LoadGLExtensions();

// The required extension the last LoadGLExtensions found missing; empty when none.
const std::string& MissingRequiredGLExtension();

// LoadGLExtensions, then, when the required chain is incomplete, the fatal report
// "OpenGL Initialization Error" naming the missing extension, exit code 1.
void LoadGLExtensionsOrDie();

// Sets every entry point back to null, ShadersEnabled to false and the formats to plain.
void ResetGLExtensions();

// Anisotropic filtering for GL_TEXTURE_2D: a non-zero `level` is clamped to 1..the adapter's
// maximum (1 when the adapter reports none) and set. Returns the value set, 0 when none.
float ClampAnisotropy(float requested, float maximum);
float ApplyAnisotropy(int level);

}  // namespace platform
