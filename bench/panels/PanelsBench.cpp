// The time line (a full activity graph, 15 players, labels and clock ticks) and the minimap
// (5,000 unit dots on a 256 x 256 map with fog), each computing and drawing its list, beside
// drawing the same list captured once, timed in turn in every iteration (needs a display).
// "x_replay" is the full work's time over the replay's.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "panels/Minimap.h"
#include "panels/Timeline.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// Sets a pixel projection with y growing downward and clears the frame. It runs untimed before
// each half, so both halves start from the same GL state.
void Frame() {
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, kHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClear(GL_COLOR_BUFFER_BIT);
}

void Compare(benchmark::State& state, const std::function<panels::DrawList()>& compute) {
  gltest::ScopedGLWindow window(kWidth, kHeight);
  if (!window.Failure().empty()) {
    state.SkipWithError(window.Failure().c_str());
    return;
  }
  // Both benchmarks draw their lists through DrawTimelineList with this root.
  InterfaceRoot root(kWidth, kHeight, "bench.skn", 0, 0, 1.0f);
  // compute is called once here for the replay list and again inside every timed iteration.
  const panels::DrawList captured = compute();
  double workTotal = 0.0, replayTotal = 0.0;
  for (auto _ : state) {
    Frame();
    auto start = std::chrono::steady_clock::now();
    panels::DrawTimelineList(root, compute());
    // glFinish inside the timed span makes the time include the GPU finishing the draw, not just
    // the queueing of commands.
    glFinish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The manual iteration time is the compute-and-draw half only; the replay half goes into
    // replayTotal alone.
    state.SetIterationTime(seconds);
    workTotal += seconds;
    Frame();
    start = std::chrono::steady_clock::now();
    panels::DrawTimelineList(root, captured);
    glFinish();
    replayTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // A zero replay total yields 0 instead of a division by zero.
  state.counters["x_replay"] = replayTotal > 0.0 ? workTotal / replayTotal : 0.0;
  state.counters["quads"] = static_cast<double>(captured.quads.size());
}

void BM_Timeline(benchmark::State& state) {
  render::FiveBitFieldTable graph;
  for (size_t c = 0; c < graph.entries.size(); ++c)
    for (size_t k = 0; k < 6; ++k) graph.entries[c][k] = static_cast<uint8_t>((c * 7 + k * 5) % 32);
  panels::TimelineInputs in;
  in.x = 20;
  in.y = 20;
  in.width = 600;
  in.height = 40;
  in.ticksPerSecond = 10;
  in.span = 12000;
  in.present = 6000;
  in.playerCount = 15;
  // Player times cycle through 4000, 4500 and so on up to 6000, repeating every five players.
  for (uint32_t p = 0; p < 15; ++p) in.playerTimes.push_back(4000 + p % 5 * 500);
  in.cursorTimes = {1000, 5000, 9000};
  in.cursorPalette = panels::CursorPalette(3);
  in.graph = &graph;
  in.labelStep = 60;
  in.labelCount = 20;
  in.tickStep = 60;
  in.mouseFractionX = in.mouseFractionY = 0.5f;
  Compare(state, [&] { return panels::ComputeTimelineDrawList(in); });
}

void BM_Minimap(benchmark::State& state) {
  panels::MinimapInputs in;
  in.x = 20;
  in.y = 20;
  in.width = 400;
  in.height = 400;
  in.mapWidth = in.mapHeight = 256;
  std::vector<uint8_t> fog(256 * 256, 0);
  // A cell is marked when its row plus its 32-wide column block is divisible by 3: row 3, column
  // 40 gives (3 + 1) % 3 = 1, so that cell stays 0.
  for (size_t i = 0; i < fog.size(); ++i) fog[i] = (i / 256 + i % 256 / 32) % 3 == 0 ? 61 : 0;
  in.fog = &fog;
  // Dot positions scatter by multiplying by 37 and 91 modulo 256; the third value cycles from 0 to
  // 14.
  for (uint32_t u = 0; u < 5000; ++u)
    in.dots.push_back({static_cast<uint16_t>(u * 37 % 256), static_cast<uint16_t>(u * 91 % 256),
                       static_cast<uint8_t>(u % 15)});
  for (size_t u = 0; u < in.dots.size(); u += 50) in.dots[u].blinks = true;  // a selection of 100
  in.hasView = true;
  in.viewX = in.viewY = 128;
  in.hasOutline = true;
  in.outline = {{{100, 90}, {160, 90}, {300, 200}, {-40, 200}}};
  in.showPings = true;
  // Pings number 127, with the first value cycling from 0 to 14 and positions spread along the
  // map.
  for (uint32_t p = 0; p < 127; ++p)
    in.pings.push_back({static_cast<uint8_t>(p % 15), static_cast<uint16_t>(p * 2), static_cast<uint16_t>(p), 0.5f});
  in.nowMs = 1234;
  Compare(state, [&] { return panels::ComputeMinimapDrawList(in); });
}

}  // namespace

BENCHMARK(BM_Timeline)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Minimap)->UseManualTime()->Unit(benchmark::kMicrosecond);
