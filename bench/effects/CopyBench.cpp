// Render-target copies at 640 x 480 under llvmpipe, each beside one textured full-screen quad
// of the same size drawn in the same run (the baseline). Every figure also carries
// "x_quad": its time per iteration over the quad's, both measured in this run.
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
  double quadSeconds = 0.0;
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

template <typename Work>
double SecondsPerRun(Work work, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    work();
    glFinish();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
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
    s->quadSeconds = SecondsPerRun([s] { DrawTexturedQuad(*s); }, 50);
    std::atexit([] { gltest::ShutdownGLTests(); });
    return s;
  }();
  return *scene;
}

template <typename Work>
void Measure(benchmark::State& state, Work work) {
  Scene& scene = TheScene();
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work(scene);
    glFinish();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double perRun = total / double(state.iterations());
  // The quad again, now, so that both figures share the machine's current load.
  const double quad = SecondsPerRun([&scene] { DrawTexturedQuad(scene); }, 30);
  state.counters["x_quad"] = perRun / quad;
}

void BM_TexturedQuadBaseline(benchmark::State& state) {
  Measure(state, [](Scene& s) {
    s.plain.ApplyWhole();
    DrawTexturedQuad(s);
  });
}
BENCHMARK(BM_TexturedQuadBaseline)->Unit(benchmark::kMicrosecond);

void BM_ColourCopy(benchmark::State& state) {
  TheScene().plain.ApplyWhole();
  DrawTexturedQuad(TheScene());
  Measure(state, [](Scene& s) { CopyFrameBufferToTexture(s.plain, true, false); });
}
BENCHMARK(BM_ColourCopy)->Unit(benchmark::kMicrosecond);

void BM_DepthCopy(benchmark::State& state) {
  Measure(state, [](Scene& s) { CopyFrameBufferToTexture(s.plain, false, true); });
}
BENCHMARK(BM_DepthCopy)->Unit(benchmark::kMicrosecond);

void BM_MultisampleClearAndResolve(benchmark::State& state) {
  Measure(state, [](Scene& s) {
    s.multisample.ApplyWhole();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    CopyFrameBufferToTexture(s.multisample, true, false);
  });
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}
BENCHMARK(BM_MultisampleClearAndResolve)->Unit(benchmark::kMicrosecond);

}  // namespace
