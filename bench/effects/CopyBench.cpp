// Render-target copies at 640 x 480 under llvmpipe, each beside one textured full-screen quad
// of the same size drawn in the same run (the baseline). Every figure also carries
// "x_quad": its time over the quad's, the two timed in turn in every iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "GLTestSupport.h"
#include "platform/GLExtensions.h"
#include "platform/GLWindow.h"
#include "render/Camera.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Scene {
  std::unique_ptr<gltest::ScopedGLWindow> window;
  GLuint texture = 0;
  Camera plain;        // no multisampling: copies from the window
  Camera multisample;  // 4 samples: resolves
};

void DrawTexturedQuad(const Scene& scene) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, scene.texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

Scene& TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    s->window = std::make_unique<gltest::ScopedGLWindow>(kWidth, kHeight);
    if (!s->window->Failure().empty()) {
      std::fprintf(stderr, "no GL window: %s\n", s->window->Failure().c_str());
      std::exit(1);
    }
    std::vector<uint8_t> texels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 31 + 7);
    glGenTextures(1, &s->texture);
    glBindTexture(GL_TEXTURE_2D, s->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (Camera* cam : {&s->plain, &s->multisample}) {
      cam->SetUpTwoDimensional(0.0f, float(kWidth), 0.0f, float(kHeight), -1.0f, 1.0f, kWidth, kHeight, 0, 0);
    }
    s->plain.CreateRenderTargets(0, 1);
    s->multisample.CreateRenderTargets(4, 1);
    s->plain.ApplyWhole();
    DrawTexturedQuad(*s);
    std::atexit([] { gltest::ShutdownGLTests(); });
    return s;
  }();
  return *scene;
}

// Each iteration times the work and then one textured quad, both finished, so that the
// two share the machine's load of that moment; the reported time is the work's alone.
template <typename Work>
void Measure(benchmark::State& state, Work work) {
  Scene& scene = TheScene();
  double workTotal = 0.0;
  double quadTotal = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    work(scene);
    glFinish();
    const double workSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(workSeconds);
    workTotal += workSeconds;
    start = std::chrono::steady_clock::now();
    scene.plain.ApplyWhole();
    DrawTexturedQuad(scene);
    glFinish();
    quadTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["x_quad"] = quadTotal > 0.0 ? workTotal / quadTotal : 0.0;
}

void BM_TexturedQuadBaseline(benchmark::State& state) {
  Measure(state, [](Scene& s) {
    s.plain.ApplyWhole();
    DrawTexturedQuad(s);
  });
}
BENCHMARK(BM_TexturedQuadBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ColourCopy(benchmark::State& state) {
  TheScene().plain.ApplyWhole();
  DrawTexturedQuad(TheScene());
  Measure(state, [](Scene& s) { CopyFrameBufferToTexture(s.plain, true, false); });
}
BENCHMARK(BM_ColourCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DepthCopy(benchmark::State& state) {
  Measure(state, [](Scene& s) { CopyFrameBufferToTexture(s.plain, false, true); });
}
BENCHMARK(BM_DepthCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MultisampleClearAndResolve(benchmark::State& state) {
  Measure(state, [](Scene& s) {
    s.multisample.ApplyWhole();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    CopyFrameBufferToTexture(s.multisample, true, false);
  });
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}
BENCHMARK(BM_MultisampleClearAndResolve)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
