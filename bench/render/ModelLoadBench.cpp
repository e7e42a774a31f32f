// Loading a 20,000-vertex, 4-frame model without pictures, beside the baseline of reading
// the same file and uploading its bytes as one buffer, in one GL context (Xvfb in CI).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "GLTestSupport.h"
#include "TestSupport.h"
#include "platform/GLExtensions.h"
#include "render/ModelRecord.h"
#include "sys/Files.h"
#include "writers/ModelFileWriter.h"

namespace {

struct Fixture {
  testing_support::TempDir dir;
  std::string path;
  std::unique_ptr<gltest::ScopedGLWindow> window;
  // The GL window is made before the model file is written, and the one fixture serves both
  // benchmarks.
  Fixture() {
    window = std::make_unique<gltest::ScopedGLWindow>(64, 64);
    content::ModelFileSource s;
    s.mesh = true;
    constexpr size_t kVertices = 20000;
    // There are 20,000 texture pairs, with values v % 7 / 7 and v % 5 / 5, both in [0, 1).
    for (size_t v = 0; v < kVertices; ++v) s.frames.uv.insert(s.frames.uv.end(), {float(v % 7) / 7, float(v % 5) / 5});
    for (int f = 0; f < 4; ++f) {
      content::ModelMesh::Frame frame;
      for (size_t v = 0; v < kVertices; ++v) {
        // Positions lie on a circle of radius 3 with z from 0 to 10; each frame shifts the angle
        // by f radians.
        const float a = float(v) * 0.01f + float(f);
        frame.normals.insert(frame.normals.end(), {std::cos(a), std::sin(a), 0.0f});
        frame.positions.insert(frame.positions.end(), {std::cos(a) * 3, std::sin(a) * 3, float(v % 11)});
      }
      s.frames.frames.push_back(std::move(frame));
    }
    path = dir / "bench.mdl";
    content::WriteModelFile(path, s);
  }
};

Fixture& Shared() {
  // The fixture is made with new and never deleted, so its window and directory are not torn down
  // during static destruction.
  static Fixture* fixture = new Fixture();
  return *fixture;
}

void BM_ReadFileAndUploadOneBuffer(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.window->Failure().empty()) {
    state.SkipWithError("no GL window");
    return;
  }
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    sys::ReadWholeFile(f.path, bytes);
    GLuint buffer = 0;
    gl::glGenBuffersARB(1, &buffer);
    // The whole file goes up as one static array buffer, which is deleted again at the end of the
    // iteration, so GPU memory does not grow.
    gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    gl::glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(bytes.size()), bytes.data(), GL_STATIC_DRAW_ARB);
    gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    // glFinish waits for the upload to complete, so it falls inside the timed iteration.
    glFinish();
    gl::glDeleteBuffersARB(1, &buffer);
  }
}
BENCHMARK(BM_ReadFileAndUploadOneBuffer)->Unit(benchmark::kMillisecond);

void BM_LoadModelFile(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.window->Failure().empty()) {
    state.SkipWithError("no GL window");
    return;
  }
  render::TextureTable table;
  for (auto _ : state) {
    render::ModelRecord record;
    // LoadModelFile returns an error text, which is empty on success; a non-empty text or an unset
    // loaded flag skips the benchmark. The texture table is shared across iterations.
    if (!render::LoadModelFile(record, f.path, table).empty() || !record.loaded) state.SkipWithError("load failed");
    glFinish();
    // Releasing the record each iteration keeps GL resources from piling up over the run.
    record.Release();
  }
}
BENCHMARK(BM_LoadModelFile)->Unit(benchmark::kMillisecond);

}  // namespace
