// Effects base: building programs, the current object, header lines.
#include "render/RenderEffects.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/GLExtensions.h"
#include "sys/Files.h"

namespace render {
namespace {

// This is the single current effects object, shared by all instances. Begin sets it, and End and
// the destructor clear it only when it is that object.
RenderEffects* current = nullptr;

// The info log of a shader or program object.
std::string InfoLog(GLhandleARB object) {
  GLint length = 0;
  gl::glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  if (length <= 0) return {};
  // One extra zeroed byte is allocated, and the reported count is clamped to [0, length], so a
  // driver count past the buffer is never read.
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  GLsizei written = 0;
  gl::glGetInfoLogARB(object, length, &written, buffer.data());
  written = std::clamp<GLsizei>(written, 0, length);
  return std::string(buffer.data(), static_cast<size_t>(written));
}

void WriteErrorFile(const char* name, const std::string& text) {
  // A failed write is only reported on stderr and does not stop program building.
  if (!sys::WriteFileAtomically(name, text)) std::fprintf(stderr, "Vorlen: cannot write %s\n", name);
}

bool ShaderEntryPointsLoaded() {
  // All eleven entry points must be present. The attribute and uniform lookups are checked
  // separately at their call sites.
  return gl::glCreateProgramObjectARB && gl::glCreateShaderObjectARB && gl::glShaderSourceARB &&
         gl::glCompileShaderARB && gl::glAttachObjectARB && gl::glLinkProgramARB &&
         gl::glGetObjectParameterivARB && gl::glGetInfoLogARB && gl::glDeleteObjectARB &&
         gl::glDetachObjectARB && gl::glUseProgramObjectARB;
}

}  // namespace

float ShadowMapSampleOffset(int32_t shadowMapSize) {
  if (shadowMapSize <= 0) return 0.0f;
  // One texel step: a size of 2048 gives 0.00048828125, which FormatFixed6 writes as "0.000488". A
  // size of 0 or less gives 0.
  return static_cast<float>(1.0 / static_cast<double>(shadowMapSize));
}

std::string FormatFixed6(double value) {
  char text[64];
  // std::to_chars does not depend on the locale, so the decimal point is always '.'. If the value
  // does not fit, the text falls back to "0.000000".
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return "0.000000";
  return std::string(text, result.ptr);
}

const char* PcfShadowsText(HeaderKind kind, int32_t pcfShadows) {
  // Map headers enable PCF from setting 1 upward and other kinds from 2 upward. For example,
  // setting 1 gives "true" for Map and "false" for Unit.
  const int32_t threshold = kind == HeaderKind::Map ? 0 : 1;
  return pcfShadows > threshold ? "true" : "false";
}

int32_t ClampLightCount(int32_t numLights, int32_t maxLights) {
  // The range is [1, max(maxLights, 1)]. For example, 0 becomes 1, 12 with a maximum of 8 becomes
  // 8, and any count becomes 1 when maxLights is 0 or less.
  return std::clamp(numLights, 1, std::max(maxLights, 1));
}

int32_t MaxLights() {
  GLint value = 0;
  glGetIntegerv(GL_MAX_LIGHTS, &value);
  // A driver that reports 0 or less is treated as allowing 8 lights.
  return value > 0 ? value : 8;
}

int32_t MaxTextureUnits() {
  GLint value = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &value);
  return value > 0 ? value : 1;
}

std::string BuildHeader(HeaderKind kind, const ProgramArguments& arguments, int32_t maxLights) {
  const std::string lights = std::to_string(ClampLightCount(arguments.numLights, maxLights));
  const std::string level = std::to_string(arguments.perPixelLighting);
  const std::string offset = FormatFixed6(ShadowMapSampleOffset(arguments.shadowMapSize));
  const std::string pcf = PcfShadowsText(kind, arguments.pcfShadows);
  const std::string version = "#version 120\t\n";
  const std::string defines = "#define numLights " + lights + "\n#define perPixelLighting " + level +
                              "\n#define shadowMapSampleOffset " + offset + "\n#define pcfShadows " + pcf + "\n";
  // Kinds differ in what they declare: Map gets the defines without a version line, terrain
  // objects get constants instead of defines, and the depth-only and 2D kinds keep only the values
  // they need.
  switch (kind) {
    case HeaderKind::Unit: return version + defines;
    case HeaderKind::Projectile:
      return version + defines + "#define softParticles " + (arguments.softParticles ? "true" : "false") + "\n";
    case HeaderKind::Map: return defines;
    case HeaderKind::TerrainObject:
      return version + "const int numLights = " + lights + ";\nconst int perPixelLighting = " + level +
             ";\nconst float shadowMapSampleOffset = " + offset + ";\nconst bool pcfShadows = " + pcf + ";\n";
    case HeaderKind::UnitDepthOnly: return version + "const int perPixelLighting = " + level + ";\n";
    case HeaderKind::TerrainObjectDepthOnly: return version;
    case HeaderKind::Unit2D: return version + "const int numLights = " + lights + ";\n";
    case HeaderKind::None: return {};
  }
  return {};
}

// A null class name falls back to "RenderEffects" in the error messages.
RenderEffects::RenderEffects(const char* className) : className_(className ? className : "RenderEffects") {}

RenderEffects::~RenderEffects() {
  if (current == this) current = nullptr;
  DropProgram();
}

void RenderEffects::DropProgram() {
  if (program == 0 && vertexShader == 0 && fragmentShader == 0) return;
  // Shaders are detached before anything is deleted. Without these entry points, the handles are
  // only zeroed.
  if (gl::glDeleteObjectARB && gl::glDetachObjectARB) {
    if (program != 0 && vertexShader != 0) gl::glDetachObjectARB(program, vertexShader);
    if (program != 0 && fragmentShader != 0) gl::glDetachObjectARB(program, fragmentShader);
    if (vertexShader != 0) gl::glDeleteObjectARB(vertexShader);
    if (fragmentShader != 0) gl::glDeleteObjectARB(fragmentShader);
    if (program != 0) gl::glDeleteObjectARB(program);
  }
  program = vertexShader = fragmentShader = 0;
}

void RenderEffects::Begin() {
  // The object becomes current and its program is bound before BeginPass, so the sampler values
  // set there go to this program.
  current = this;
  if (UsesProgram()) gl::glUseProgramObjectARB(program);
  BeginPass();
}

void RenderEffects::End() {
  EndPass();
  if (UsesProgram()) gl::glUseProgramObjectARB(0);
  if (current == this) current = nullptr;
}

void RenderEffects::MakeCurrent() {
  if (current == this) return;
  // Any other current object is ended first, so its pass state is undone before this one's begins.
  if (current) current->End();
  Begin();
}

bool RenderEffects::CompileShader(GLenum kind, const std::string& text, GLhandleARB& shader) {
  shader = gl::glCreateShaderObjectARB(kind);
  const GLcharARB* source = text.c_str();
  gl::glShaderSourceARB(shader, 1, &source, nullptr);
  gl::glCompileShaderARB(shader);
  GLint status = 0;
  gl::glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
  if (status == 0) {
    WriteErrorFile(kind == GL_VERTEX_SHADER_ARB ? "vert_shader_error.txt" : "frag_shader_error.txt",
                   InfoLog(shader) + "\n\n" + text);
  }
  // The shader is attached even after a failed compile, so DropProgram later finds and deletes it
  // through the program.
  gl::glAttachObjectARB(program, shader);
  return status != 0;
}

bool RenderEffects::CompileVertexShader(const std::string& text) {
  return CompileShader(GL_VERTEX_SHADER_ARB, text, vertexShader);
}

bool RenderEffects::CompileFragmentShader(const std::string& text) {
  return CompileShader(GL_FRAGMENT_SHADER_ARB, text, fragmentShader);
}

bool RenderEffects::LinkProgram() {
  gl::glLinkProgramARB(program);
  GLint status = 0;
  gl::glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &status);
  if (status == 0) WriteErrorFile("linking_shader_error.txt", InfoLog(program) + "\n\n");
  return status != 0;
}

bool RenderEffects::BuildProgram(const std::string& header, const std::string& vertexSource,
                                 const std::string& fragmentSource) {
  // When shaders are off or entry points are missing, the existing program is left untouched.
  if (!platform::ShadersEnabled || !ShaderEntryPointsLoaded()) return false;
  DropProgram();
  program = gl::glCreateProgramObjectARB();
  if (program == 0) {
    std::fprintf(stderr, "Vorlen: %s: no program object; drawing without shaders\n", className_);
    return false;
  }
  // Both stages are compiled and the link is attempted even after an earlier failure, so every
  // error file that applies gets written.
  const bool fragmentOk = CompileFragmentShader(header + fragmentSource);
  const bool vertexOk = CompileVertexShader(header + vertexSource);
  const bool linked = LinkProgram();
  if (fragmentOk && vertexOk && linked) return true;
  std::fprintf(stderr, "Vorlen: %s: shader program did not %s; drawing without shaders\n", className_,
               fragmentOk && vertexOk ? "link" : "compile");
  std::fflush(stderr);
  // Never draw with an unlinked program: the object takes its fixed-function path.
  DropProgram();
  return false;
}

GLint RenderEffects::AttribLocation(const char* name) const {
  // -1 means the attribute is not available, either because there is no program or because the
  // lookup entry point is missing.
  if (!UsesProgram() || !gl::glGetAttribLocationARB) return -1;
  return gl::glGetAttribLocationARB(program, name);
}

GLint RenderEffects::UniformLocation(const char* name) const {
  if (!UsesProgram() || !gl::glGetUniformLocationARB) return -1;
  return gl::glGetUniformLocationARB(program, name);
}

RenderEffects* CurrentEffects() { return current; }

void EndCurrentEffects() {
  if (current) current->End();
}

void EnableTexture2DOnUnit(int32_t unit, bool enable) {
  // Units outside the adapter's range are ignored. Without glActiveTextureARB only unit 0 can be
  // changed. Unit 0 is made active again afterwards.
  if (unit < 0 || unit >= MaxTextureUnits()) return;
  if (gl::glActiveTextureARB) {
    gl::glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
  } else if (unit != 0) {
    return;
  }
  if (enable) {
    glEnable(GL_TEXTURE_2D);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  if (gl::glActiveTextureARB) gl::glActiveTextureARB(GL_TEXTURE0_ARB);
}

// The four corners go out as (x1,y1), (x1,y2), (x2,y2), (x2,y1), each with its texture coordinate.
// The caller must supply glBegin and glEnd.
void DrawTexturedQuad2D(float x1, float x2, float y1, float y2, float s1, float s2, float t1, float t2) {
  glTexCoord2f(s1, t1);
  glVertex2f(x1, y1);
  glTexCoord2f(s1, t2);
  glVertex2f(x1, y2);
  glTexCoord2f(s2, t2);
  glVertex2f(x2, y2);
  glTexCoord2f(s2, t1);
  glVertex2f(x2, y1);
}

}  // namespace render
