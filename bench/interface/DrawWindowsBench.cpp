// DrawWindows of the menu and game skins (no game) at 1280 x 1024 under llvmpipe, each beside
// a plain loop drawing the same frame in the same run: every drawn window's rectangle as one
// textured quad with its texture and its text through Font::DrawWrappedText, without the
// script, animations or hit tests. "x_plain" is DrawWindows' time over the plain loop's, the
// two timed in turn in every iteration; "allocations" counts heap allocations per frame.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "bytes/ByteReader.h"
#include "interface/InterfaceRoot.h"

namespace {
// Counts every operator new call in the process. Relaxed ordering is enough because only the
// totals read before and after a frame are compared.
std::atomic<uint64_t> allocations{0};
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request is raised to one byte because malloc(0) may return null, and a null result
  // here would throw bad_alloc.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

// One window of the plain loop.
struct PlainWindow {
  WindowRect rect;
  GLuint texture = 0;
  // Load never sets these, so every plain quad maps its whole texture, 0 to 1 on both axes.
  float s1 = 0, s2 = 1, t1 = 0, t2 = 1;
  const render::Font* font = nullptr;
  std::string text;
};

struct Skin {
  std::unique_ptr<InterfaceRoot> root;
  std::vector<PlainWindow> plain;
};

struct Scene {
  std::unique_ptr<gltest::ScopedGLWindow> window;
  Skin menu, game;
};

Skin Load(const std::string& name) {
  Skin skin;
  std::string error;
  skin.root = InterfaceRoot::Create(kWidth, kHeight, std::string(VORLEN_BUILT_SKINS) + "/" + name, 0, 0, 1.0f,
                                    nullptr, nullptr, false, error);
  if (!skin.root) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    std::exit(1);
  }
  InterfaceRoot& root = *skin.root;
  root.UpdateMousePosition(5, 5);
  root.settingsChanged = true;
  // Settings are marked changed and applied once, at time 1000, before any window's rectangle is
  // read.
  root.ApplySettingChanges(1000);
  const std::vector<uint8_t>& script = root.Script();
  for (size_t i = 0; i < root.WindowCount(); ++i) {
    const WindowRecord& w = root.Window(i);
    // Skips windows that have no definition, whose definition offset lies past the script's end,
    // or whose size is zero.
    if (w.definition == WindowRecord::kNone || w.definition >= script.size() || w.width == 0 || w.height == 0)
      continue;
    ByteReader r(script.data() + w.definition, script.size() - w.definition);
    // The definition's first byte picks how the rest is read, and any kind not handled below is
    // skipped. One kind holds a 16-bit texture index straight after it. Two kinds hold ten bytes
    // before that index. The text kinds start with a font byte, which kinds 21 and 26 put after
    // four more bytes.
    const uint8_t kind = r.U8();
    PlainWindow plain;
    plain.rect = root.GetWindowRect(i);
    if (kind == 14) {
      const uint16_t texture = r.U16();
      plain.texture = root.TextureName(texture);
    } else if (kind == 15 || kind == 16) {
      r.U32();
      r.U16();
      r.U32();
      plain.texture = root.TextureName(r.U16());
    } else if (kind >= 19 && kind <= 26 && kind != 22 && kind != 23) {
      if (kind == 21 || kind == 26) r.U32();
      const uint8_t font = r.U8();
      plain.font = root.FontAt(font);
      if (kind <= 21) {
        const uint16_t n = r.U16();
        // Inline text is copied only if its length fits in the bytes that remain. r.Position()
        // counts from the definition's start, so w.definition is added to it.
        if (r.Remaining() >= n)
          plain.text.assign(reinterpret_cast<const char*>(script.data() + w.definition + r.Position()), n);
      } else if (const std::string* text = root.SettingAt(r.U16())->GetString()) {
        plain.text = *text;
      }
    } else {
      continue;
    }
    skin.plain.push_back(plain);
  }
  return skin;
}

Scene& TheScene() {
  // The scene is built once, on first use, and never freed. The process exits if no GL window
  // opens, and GL shutdown is registered to run at exit.
  static Scene* scene = [] {
    auto* s = new Scene;
    s->window = std::make_unique<gltest::ScopedGLWindow>(kWidth, kHeight);
    if (!s->window->Failure().empty()) {
      std::fprintf(stderr, "no GL window: %s\n", s->window->Failure().c_str());
      std::exit(1);
    }
    s->menu = Load("menu.skn");
    s->game = Load("game.skn");
    std::atexit([] { gltest::ShutdownGLTests(); });
    return s;
  }();
  return *scene;
}

void DrawPlain(const Skin& skin) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Sets an orthographic projection in the skin's design coordinates with y pointing down: the top
  // edge is 0 and the bottom edge is DesignHeight.
  glOrtho(0, skin.root->DesignWidth(), skin.root->DesignHeight(), 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  for (const PlainWindow& w : skin.plain) {
    // A window with a font draws only its wrapped text, with the baseline one font size below its
    // top, and no quad.
    if (w.font) {
      w.font->BeginText();
      w.font->DrawWrappedText(w.rect.x, w.rect.y + w.font->Size(), w.text, w.font->Size(), w.rect.width, true);
      continue;
    }
    glBindTexture(GL_TEXTURE_2D, w.texture);
    glBegin(GL_QUADS);
    glTexCoord2f(w.s1, w.t1);
    glVertex2f(w.rect.x, w.rect.y);
    glTexCoord2f(w.s1, w.t2);
    glVertex2f(w.rect.x, w.rect.y + w.rect.height);
    glTexCoord2f(w.s2, w.t2);
    glVertex2f(w.rect.x + w.rect.width, w.rect.y + w.rect.height);
    glTexCoord2f(w.s2, w.t1);
    glVertex2f(w.rect.x + w.rect.width, w.rect.y);
    glEnd();
  }
}

void Measure(benchmark::State& state, Skin& skin) {
  double workTotal = 0.0, plainTotal = 0.0;
  uint64_t frames = 0, allocated = 0;
  uint32_t now = 1000;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    const uint64_t before = allocations.load();
    auto start = std::chrono::steady_clock::now();
    skin.root->DrawWindows(now += 16);
    // glFinish waits until the queued GL work is done, so the time includes the rendering, not
    // just the submitted calls.
    glFinish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    allocated += allocations.load() - before;
    ++frames;
    // Only DrawWindows' time is reported as the iteration time. The plain loop's time is used only
    // for the ratio, and allocations are counted only around DrawWindows.
    state.SetIterationTime(seconds);
    workTotal += seconds;
    glClear(GL_COLOR_BUFFER_BIT);
    start = std::chrono::steady_clock::now();
    DrawPlain(skin);
    glFinish();
    plainTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // For example, 2.0 ms of DrawWindows against 0.5 ms of the plain loop gives x_plain 4. The
  // counter is 0 if the plain loop was never timed.
  state.counters["x_plain"] = plainTotal > 0.0 ? workTotal / plainTotal : 0.0;
  state.counters["allocations"] = frames ? static_cast<double>(allocated) / static_cast<double>(frames) : 0.0;
  state.counters["windows"] = static_cast<double>(skin.plain.size());
}

void BM_DrawWindowsMenu(benchmark::State& state) { Measure(state, TheScene().menu); }
BENCHMARK(BM_DrawWindowsMenu)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DrawWindowsGame(benchmark::State& state) { Measure(state, TheScene().game); }
BENCHMARK(BM_DrawWindowsGame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
