// The base of every effects object: one GLSL program with its vertex and fragment shader,
// the pass brackets Begin and End, and the one current object. Also the header lines the
// programs are built with and the small fixed-function helpers the effects classes share.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>

namespace render {

// The arguments the lit programs are built with (from the configuration).
struct ProgramArguments {
  int32_t numLights = 1;
  int32_t perPixelLighting = 0;
  int32_t shadowMapSize = 0;
  int32_t pcfShadows = 0;
  bool softParticles = false;
};

// Which header lines a program's texts begin with.
enum class HeaderKind {
  Unit,                     // "#version 120" and four #define lines
  Projectile,               // as Unit, plus "#define softParticles"
  Map,                      // the four #define lines, no version line
  TerrainObject,            // "#version 120" and four const lines
  UnitDepthOnly,            // "#version 120" and the const perPixelLighting line
  TerrainObjectDepthOnly,   // "#version 120" only
  Unit2D,                   // "#version 120" and the const numLights line
  None,                     // no header
};

// 1 / shadowMapSize as a 32-bit float, 0 for a size of 0 or less.
float ShadowMapSampleOffset(int32_t shadowMapSize);
// A float with six decimals, the same under every locale.
std::string FormatFixed6(double value);
// "true" or "false": the map program filters with PCFShadows > 0, the others with > 1.
const char* PcfShadowsText(HeaderKind kind, int32_t pcfShadows);
// numLights clamped to 1..maxLights (maxLights below 1 counts as 1).
int32_t ClampLightCount(int32_t numLights, int32_t maxLights);
// GL_MAX_LIGHTS of the current context (8 when it gives nothing).
int32_t MaxLights();
// GL_MAX_TEXTURE_UNITS of the current context (1 when it gives nothing).
int32_t MaxTextureUnits();

// The header text of a kind, every line ending with a line feed. numLights is clamped to
// 1..maxLights first.
std::string BuildHeader(HeaderKind kind, const ProgramArguments& arguments, int32_t maxLights);

class RenderEffects {
 public:
  // `className` names the object in the one stderr line of a failed build.
  explicit RenderEffects(const char* className);
  virtual ~RenderEffects();
  RenderEffects(const RenderEffects&) = delete;
  RenderEffects& operator=(const RenderEffects&) = delete;

  // Begin a pass: makes this object current and sets its state (program or fixed function).
  void Begin();
  // End the pass: undoes the state and leaves no object current.
  void End();
  // Nothing when this object is current; otherwise ends the current one and begins this one.
  void MakeCurrent();

  // True when the object draws with its linked program; false on the fixed-function path
  // (shaders off, or the build failed).
  bool UsesProgram() const { return program != 0; }
  const char* ClassName() const { return className_; }

  GLhandleARB program = 0;
  GLhandleARB vertexShader = 0;
  GLhandleARB fragmentShader = 0;

 protected:
  // The state of a pass, both paths; UsesProgram tells which one.
  virtual void BeginPass() {}
  virtual void EndPass() {}

  // Builds the program from header + each source. With shaders off, nothing. A compile or
  // link failure writes its error file, prints one line naming the class and drops the
  // program objects, so that the object draws by fixed function. True when linked.
  bool BuildProgram(const std::string& header, const std::string& vertexSource, const std::string& fragmentSource);
  // Compile one complete text into the shader of that kind and attach it; false when it did
  // not compile ("vert_shader_error.txt" / "frag_shader_error.txt" then hold the log).
  bool CompileVertexShader(const std::string& text);
  bool CompileFragmentShader(const std::string& text);
  // Link; false when it did not link ("linking_shader_error.txt" holds the log).
  bool LinkProgram();

  // Locations in the linked program; -1 for unused names and on the fixed-function path.
  GLint AttribLocation(const char* name) const;
  GLint UniformLocation(const char* name) const;

 private:
  bool CompileShader(GLenum kind, const std::string& text, GLhandleARB& shader);
  void DropProgram();

  const char* className_;
};

// The object whose Begin ran last and whose End has not run since; null when none.
RenderEffects* CurrentEffects();
// Ends the current object when there is one.
void EndCurrentEffects();

// Fixed-function 2D texturing on a texture unit; units the adapter does not have are
// skipped. Leaves unit 0 active.
void EnableTexture2DOnUnit(int32_t unit, bool enable);

// One textured quad inside the caller's glBegin(GL_QUADS): (x1, y1) at (s1, t1), (x1, y2) at
// (s1, t2), (x2, y2) at (s2, t2), (x2, y1) at (s2, t1).
void DrawTexturedQuad2D(float x1, float x2, float y1, float y2, float s1, float s2, float t1, float t2);

}  // namespace render
