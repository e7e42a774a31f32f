// The effects classes at 640 x 480 under llvmpipe, each timed in turn with a comparable pass
// in every iteration: the screen-space programs beside one textured full-screen quad
// ("x_quad"), the geometry passes beside the same terrain and units drawn once with one
// plain textured shader ("x_plain").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "GLTestSupport.h"
#include "config/Configuration.h"
#include "platform/GLExtensions.h"
#include "render/Camera.h"
#include "render/EffectsObjects.h"
#include "render/SharedEffectTextures.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// 64 vertices per side make 63 x 63 cells of two triangles each: 7938 triangles, or 23814 indices.
constexpr int kGrid = 64;       // terrain vertices per side
// Laid out by ForEachUnit as a 10 x 10 block.
constexpr int kUnits = 100;
constexpr int kUnitTriangles = 200;
// Side of the shadow depth texture; also given to the Configuration as ShadowMapSize, and
// ShadowPass sets its viewport to it.
constexpr int kShadowSide = 1024;

// The baseline program: fixed-function transform and the texture of unit 0's coordinates, with no
// lighting, so the geometry passes can be weighed against plain texturing of the same vertices.
constexpr char kPlainVertex[] =
    "void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }\n";
constexpr char kPlainFragment[] =
    "uniform sampler2D mainTexture;\nvoid main() { gl_FragColor = texture2D(mainTexture, gl_TexCoord[0].xy); }\n";

class PlainEffects : public render::RenderEffects {
 public:
  // Compiles the program in the constructor; PlainGeometry brackets its draws with MakeCurrent and
  // End.
  PlainEffects() : RenderEffects("PlainEffects") { BuildProgram("", kPlainVertex, kPlainFragment); }
};

// Uploads the floats into a new static vertex buffer and unbinds it. Callers later pass a null
// offset to the gl*Pointer calls, which then read from whichever buffer is bound at that moment.
GLuint Buffer(const std::vector<float>& v) {
  GLuint name = 0;
  gl::glGenBuffersARB(1, &name);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
  gl::glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW_ARB);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  return name;
}

// Texel bytes are (i * 31 + seed) mod 256, e.g. seed 7 gives 7, 38, 69, 100 for the first texel,
// before its alpha is overwritten.
GLuint Texture(int w, int h, uint8_t seed, GLenum minFilter) {
  std::vector<uint8_t> texels(size_t(w) * h * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 31 + seed);
  // Every fourth byte is alpha; forcing it to 255 makes every texel opaque.
  for (size_t i = 3; i < texels.size(); i += 4) texels[i] = 255;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Set before the upload so the mip levels are built from it; the mipmapped minification filters
  // would otherwise sample incomplete textures.
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

// Built once by TheScene and kept until the process exits; every benchmark shares it and its GL
// objects.
struct Scene {
  std::unique_ptr<gltest::ScopedGLWindow> window;
  render::EffectsResources effects;
  std::unique_ptr<PlainEffects> plain;
  GLuint screenTexture = 0, groundTexture = 0, unitTexture = 0;
  GLuint groundVertices = 0, groundNormals = 0;
  std::vector<GLuint> groundIndices;
  GLuint unitVertices = 0, unitNormals = 0, unitTangents = 0, unitTexcoords = 0;
  GLuint shadowDepth = 0, shadowFrameBuffer = 0;
  Camera shadowCamera;
  Camera camera;
};

// The static initialiser runs on the first benchmark only. The window comes first because every
// later GL call needs its context; without one the process exits with 1.
Scene& TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    s->window = std::make_unique<gltest::ScopedGLWindow>(kWidth, kHeight);
    if (!s->window->Failure().empty()) {
      std::fprintf(stderr, "no GL window: %s\n", s->window->Failure().c_str());
      std::exit(1);
    }
    Configuration c;
    // Eight sources, matching the eight GL lights set up below.
    c.NumLightSources = 8;
    c.PreciseLighting = 3;
    c.ShadowMapSize = kShadowSide;
    c.PCFShadows = 2;
    c.DepthBlending = false;
    // Fills each buffer Create asks for with a fixed byte pattern and reports success, so every
    // run gets the same contents.
    s->effects.Create(c, [](void* buffer, size_t size) {
      auto* bytes = static_cast<uint8_t*>(buffer);
      for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
      return true;
    });
    s->plain = std::make_unique<PlainEffects>();
    s->screenTexture = Texture(kWidth, kHeight, 7, GL_LINEAR);
    s->groundTexture = Texture(256, 256, 11, GL_LINEAR_MIPMAP_LINEAR);
    s->unitTexture = Texture(128, 128, 13, GL_LINEAR_MIPMAP_LINEAR);

    // The ground: a 64 x 64 grid in x-z, its normal as the map program reads it.
    std::vector<float> positions, normals;
    for (int z = 0; z < kGrid; ++z)
      for (int x = 0; x < kGrid; ++x) {
        positions.insert(positions.end(), {float(x), 0.2f * std::sin(x * 0.3f + z * 0.2f), float(z)});
        normals.insert(normals.end(), {2.0f, 0.0f, 0.0f});
      }
    // Each cell gives triangles (a, c2, b) and (b, c2, d); for the first cell a = 0, b = 1, c2 =
    // 64, d = 65.
    for (int z = 0; z + 1 < kGrid; ++z)
      for (int x = 0; x + 1 < kGrid; ++x) {
        const GLuint a = GLuint(z * kGrid + x), b = a + 1, c2 = a + kGrid, d = c2 + 1;
        s->groundIndices.insert(s->groundIndices.end(), {a, c2, b, b, c2, d});
      }
    s->groundVertices = Buffer(positions);
    s->groundNormals = Buffer(normals);

    // One unit mesh of 200 triangles: a small faceted dome.
    std::vector<float> uv, up, vertices, tangents;
    // Each triangle joins an apex at height 0.8 to two rim points 0.6 radians apart; a0 grows by
    // 0.0628 per triangle, to about 12.5 at t = 199, and the radius cycles through 0.4 to 1.0 with
    // t % 7.
    for (int t = 0; t < kUnitTriangles; ++t) {
      const float a0 = t * 0.0314f * 2, a1 = a0 + 0.6f;
      const float r = 0.4f + 0.1f * float(t % 7);
      const float tri[9] = {0, 0, 0.8f, r * std::cos(a0), r * std::sin(a0), 0.1f, r * std::cos(a1), r * std::sin(a1), 0.3f};
      vertices.insert(vertices.end(), tri, tri + 9);
      for (int k = 0; k < 3; ++k) {
        up.insert(up.end(), {0.0f, 0.0f, 1.0f});
        tangents.insert(tangents.end(), {1.0f, 0.0f, 0.0f});
        uv.insert(uv.end(), {float(k) * 0.5f, float(t % 10) * 0.1f});
      }
    }
    s->unitVertices = Buffer(vertices);
    s->unitNormals = Buffer(up);
    s->unitTangents = Buffer(tangents);
    s->unitTexcoords = Buffer(uv);

    // The shadow map.
    glGenTextures(1, &s->shadowDepth);
    glBindTexture(GL_TEXTURE_2D, s->shadowDepth);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSide, kShadowSide, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl::glGenFramebuffersEXT(1, &s->shadowFrameBuffer);
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, s->shadowFrameBuffer);
    gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, s->shadowDepth, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // After unbinding, the window's draw and read buffers are set back to the back buffer.
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    s->shadowCamera.depthTexture = s->shadowDepth;
    s->camera.shadowCamera = &s->shadowCamera;
    // Scales x and y by 1/80 and z by 1/40, then adds 0.5: x = -40 maps to 0 and x = 40 to 1.
    s->camera.shadowTextureMatrix = {0.5 / 40, 0, 0, 0, 0, 0.5 / 40, 0, 0, 0, 0, 0.5 / 20, 0, 0.5, 0.5, 0.5, 1};

    // Lights: the sun and seven point lights over the ground.
    glEnable(GL_LIGHTING);
    const float sun[4] = {0.3f, 1.0f, 0.4f, 0.0f}, white[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    for (int i = 1; i < 8; ++i) {
      const float p[4] = {float(i * 8), 2.0f, float(i * 7), 1.0f};
      glLightfv(GL_LIGHT0 + i, GL_POSITION, p);
      glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, white);
      glLightf(GL_LIGHT0 + i, GL_QUADRATIC_ATTENUATION, 0.01f);
    }
    glDisable(GL_LIGHTING);
    // Registered after the scene is built; the scene itself is never deleted.
    std::atexit([] { gltest::ShutdownGLTests(); });
    return s;
  }();
  return *scene;
}

// The view of the whole ground from above: x to the right, z up the screen.
void GroundView(int width, int height) {
  // Only the viewport depends on the arguments, so the shadow pass covers the same ground in a
  // 1024 x 1024 target. The rotation turns vertex height into eye depth, which the -10 to 10 depth
  // range holds.
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kGrid - 1, -(kGrid - 1), 0, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glRotatef(90, 1, 0, 0);
}

void ScreenView() {
  // One unit per pixel, so ScreenQuad covers the window exactly.
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void ScreenQuad() {
  // Texture coordinates run 0 to 1 across the window, one texel per pixel for the 640 x 480 screen
  // texture.
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(1, 0);
  glVertex2f(kWidth, 0);
  glTexCoord2f(1, 1);
  glVertex2f(kWidth, kHeight);
  glTexCoord2f(0, 1);
  glVertex2f(0, kHeight);
  glEnd();
}

void TexturedQuad(Scene& s) {
  ScreenView();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, s.screenTexture);
  ScreenQuad();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

void DrawGroundElements(Scene& s, bool normals, bool texcoords) {
  // Order matters: the texture-coordinate pointer is taken while the position buffer is bound,
  // before the normals buffer replaces it. A stride of 12 bytes steps over whole positions.
  glEnableClientState(GL_VERTEX_ARRAY);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, s.groundVertices);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  if (texcoords) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 12, nullptr);  // x and y of the position: enough for a plain texture
  }
  if (normals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, s.groundNormals);
    glNormalPointer(GL_FLOAT, 0, nullptr);
  }
  // The indices are read from client memory.
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glDrawElements(GL_TRIANGLES, GLsizei(s.groundIndices.size()), GL_UNSIGNED_INT, s.groundIndices.data());
  // All three arrays are disabled whatever was enabled, leaving no client state for the next pass.
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

template <typename Draw>
void ForEachUnit(Draw draw) {
  // Unit i stands at x = 3 + 6 (i % 10), z = 3 + 6 (i / 10): i = 0 at (3, 3), i = 99 at (57, 57),
  // inside the 63 x 63 ground.
  for (int i = 0; i < kUnits; ++i) {
    glPushMatrix();
    glTranslatef(3.0f + float(i % 10) * 6.0f, 0.5f, 3.0f + float(i / 10) * 6.0f);
    // Turns the mesh's z axis, where its apex lies, into world up; the scale doubles it.
    glRotatef(-90, 1, 0, 0);
    glScalef(2.0f, 2.0f, 2.0f);
    draw();
    glPopMatrix();
  }
}

// The baseline of the geometry passes: the ground and the units with one plain textured shader.
void PlainGeometry(Scene& s) {
  GroundView(kWidth, kHeight);
  glEnable(GL_DEPTH_TEST);
  // Only depth is cleared; the colour left by the previous pass stays.
  glClear(GL_DEPTH_BUFFER_BIT);
  s.plain->MakeCurrent();
  glBindTexture(GL_TEXTURE_2D, s.groundTexture);
  DrawGroundElements(s, false, true);
  glBindTexture(GL_TEXTURE_2D, s.unitTexture);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  ForEachUnit([&] {
    gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, s.unitVertices);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, s.unitTexcoords);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, kUnitTriangles * 3);
  });
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindTexture(GL_TEXTURE_2D, 0);
  s.plain->End();
  glDisable(GL_DEPTH_TEST);
}

void TerrainPass(Scene& s) {
  // The passes share the global effects objects made by EffectsResources::Create; each program is
  // made current before its material is set and ended after drawing.
  const render::EffectsObjects& e = *render::Effects();
  GroundView(kWidth, kHeight);
  glEnable(GL_DEPTH_TEST);
  glClear(GL_DEPTH_BUFFER_BIT);
  e.map->MakeCurrent();
  render::MapEffects::SetMaterial(e.map.get(), &s.camera, s.groundTexture, s.groundTexture, s.groundTexture,
                                  s.groundTexture, 0.0f, 1.0f);
  // Normals but no texture coordinates are sent for this program.
  DrawGroundElements(s, true, false);
  e.map->End();
  glDisable(GL_DEPTH_TEST);
}

void UnitPass(Scene& s) {
  const render::EffectsObjects& e = *render::Effects();
  // Sets neither view nor depth: the caller does. In BM_WholeScene it follows TerrainPass, so
  // units are depth-tested against the ground.
  glEnable(GL_DEPTH_TEST);
  e.unit->MakeCurrent();
  const render::TeamColour team{{200, 40, 40, 255}};
  e.unit->SetMaterial(&s.camera, s.unitTexture, s.unitTexture, 0, s.unitTexture, s.unitTexture, s.unitTexture,
                      s.unitTexture, &team, 0, 0, 0, 1, 0, 0, 0.5f, 2, 1000, 1, 0, 0);
  ForEachUnit([&] {
    // Both key frames are the same buffers, so blending them at 0.5 gives the same mesh.
    e.unit->DrawKeyFrames(s.unitVertices, s.unitNormals, s.unitTangents, s.unitVertices, s.unitNormals,
                          s.unitTangents, s.unitTexcoords, 0.5f, kUnitTriangles * 3);
  });
  e.unit->End();
  glDisable(GL_DEPTH_TEST);
}

void ShadowPass(Scene& s) {
  const render::EffectsObjects& e = *render::Effects();
  // Draws into the shadow framebuffer; binding the window's framebuffer and its 640 x 480 viewport
  // again afterwards keeps the later passes on screen.
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, s.shadowFrameBuffer);
  GroundView(kShadowSide, kShadowSide);
  glEnable(GL_DEPTH_TEST);
  glClear(GL_DEPTH_BUFFER_BIT);
  e.mapDepth->MakeCurrent();
  DrawGroundElements(s, false, false);
  e.unitDepth->MakeCurrent();
  e.unitDepth->SetMaterial(s.unitTexture, s.unitTexture, 0, 1000, 1, 0);
  ForEachUnit([&] {
    e.unitDepth->DrawKeyFrames(s.unitVertices, s.unitNormals, s.unitTangents, s.unitVertices, s.unitNormals,
                               s.unitTangents, s.unitTexcoords, 0.5f, kUnitTriangles * 3);
  });
  e.unitDepth->End();
  glDisable(GL_DEPTH_TEST);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  glViewport(0, 0, kWidth, kHeight);
}

void Glow(Scene& s) {
  const render::EffectsObjects& e = *render::Effects();
  ScreenView();
  e.postProcess->MakeCurrent();
  e.postProcess->SetScreen(s.screenTexture, kWidth, kHeight);
  ScreenQuad();
  e.postProcess->End();
}

void Cloud(Scene& s) {
  const render::EffectsObjects& e = *render::Effects();
  ScreenView();
  // Blends over whatever is already drawn; blending is switched off again so later passes are
  // unaffected.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  e.cloud->MakeCurrent();
  e.cloud->SetParameters(12.0, -0.6, s.screenTexture);
  ScreenQuad();
  e.cloud->End();
  glDisable(GL_BLEND);
}

// Times the work and then the comparable pass in every iteration, both finished; reports the
// work's time and the ratio under `counter`.
template <typename Work, typename Baseline>
void Measure(benchmark::State& state, const char* counter, Work work, Baseline baseline) {
  Scene& scene = TheScene();
  // Warm-up: the driver builds its code for each new state on first use.
  for (int i = 0; i < 2; ++i) {
    work(scene);
    baseline(scene);
  }
  glFinish();
  double workTotal = 0.0, baseTotal = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    work(scene);
    glFinish();
    const double workSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With UseManualTime only the work's time is reported; the baseline is timed just for the
    // ratio.
    state.SetIterationTime(workSeconds);
    workTotal += workSeconds;
    start = std::chrono::steady_clock::now();
    baseline(scene);
    glFinish();
    baseTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // E.g. 300 microseconds of work over 150 of baseline gives 2.0. Zero only when no baseline time
  // was measured.
  state.counters[counter] = baseTotal > 0.0 ? workTotal / baseTotal : 0.0;
}

// A pass against itself: its ratio shows how far two timings of the same work differ.
void BM_TexturedQuadBaseline(benchmark::State& state) { Measure(state, "x_quad", TexturedQuad, TexturedQuad); }
BENCHMARK(BM_TexturedQuadBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Glow(benchmark::State& state) { Measure(state, "x_quad", Glow, TexturedQuad); }
BENCHMARK(BM_Glow)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Cloud(benchmark::State& state) { Measure(state, "x_quad", Cloud, TexturedQuad); }
BENCHMARK(BM_Cloud)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PlainGeometryBaseline(benchmark::State& state) { Measure(state, "x_plain", PlainGeometry, PlainGeometry); }
BENCHMARK(BM_PlainGeometryBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TerrainPass64(benchmark::State& state) { Measure(state, "x_plain", TerrainPass, PlainGeometry); }
BENCHMARK(BM_TerrainPass64)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Units100x200(benchmark::State& state) {
  // The ground is not drawn; only depth is cleared before the units.
  Measure(state, "x_plain", [](Scene& s) {
    GroundView(kWidth, kHeight);
    glClear(GL_DEPTH_BUFFER_BIT);
    UnitPass(s);
  }, PlainGeometry);
}
BENCHMARK(BM_Units100x200)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ShadowPass1024(benchmark::State& state) { Measure(state, "x_plain", ShadowPass, PlainGeometry); }
BENCHMARK(BM_ShadowPass1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WholeScene(benchmark::State& state) {
  Measure(state, "x_plain", [](Scene& s) {
    // The shadow pass runs first so the depth texture is filled before the terrain and units are
    // drawn.
    ShadowPass(s);
    TerrainPass(s);
    UnitPass(s);
    Glow(s);
    Cloud(s);
  }, PlainGeometry);
}
BENCHMARK(BM_WholeScene)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
