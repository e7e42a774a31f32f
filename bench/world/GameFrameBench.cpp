// The demo's whole game frame at 1280 x 1024 (a real Tidewarden feeding the world; the
// program's own frame: world, overlays, command buttons, windows; the default configuration,
// so the default shadow map) beside RenderWorldFrame of the same view and beside the same
// terrain and units drawn once with one plain textured shader plus one textured full-screen
// quad, all in one run with glFinish after each. Counters: x_world = whole frame / world
// frame (target: at most 1.5), world_x_plain = world frame / plain baseline (the world
// frame's own target: within 20x); whole frame as the measured time. With
// VORLEN_GAME_FRAME_DUMP naming a folder, the last whole frame goes there as game-frame.png.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "PlainBaseline.h"
#include "GLTestSupport.h"
#include "TestSupport.h"
#include "config/Configuration.h"
#include "platform/startup/ClientProgram.h"
#include "platform/startup/MessageLoop.h"
#include "render/RenderEffects.h"
#include "render/SharedEffectTextures.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"
#include "sys/Clock.h"
#include "sys/Files.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "writers/ImageWriter.h"

namespace {

using bench_world::PlainEffects;
using bench_world::AddBox;
using bench_world::DrawPlainArray;

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kFrames = 20;
const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "game frame bench: %s\n", what.c_str());
  std::exit(1);
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program playing the demo in a temporary current folder with a temporary home, the
// default configuration, until the whole world has come and the camera stands at the local
// player's units.
struct Game {
  testing_support::TempDir folder;
  std::string previousFolder;
  std::unique_ptr<gltest::ScopedGLWindow> window;
  render::EffectsResources resources;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
  std::unique_ptr<PlainEffects> plain;
  FrameServices services;
  std::vector<float> plainGround;  // x, y, z, s, t
  std::vector<float> plainUnits;
  GLuint plainTexture = 0;

  Game() {
    previousFolder = std::filesystem::current_path().string();
    if (chdir(folder.Path().c_str()) != 0) Fail("no temporary folder");
    window = std::make_unique<gltest::ScopedGLWindow>(kWidth, kHeight);
    if (!window->Failure().empty()) Fail("no GL window: " + window->Failure());
    const std::string work = folder.Path();
    std::filesystem::create_symlink(std::string(VORLEN_BIN_FOLDER) + "/skins", work + "/skins");
    sys::MakeDirectories(work + "/home/Documents/Vorlen/profiles");
    sys::MakeDirectories(work + "/Vorlen_LocalUserData/profiles");
    setenv("HOME", (work + "/home").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (work + "/home/Documents").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    PendingRequest = RequestCode::kNone;
    configuration = Configuration::ReadFromFolder(work);
    resources.Create(configuration, [](void* buffer, size_t size) {
      auto* bytes = static_cast<uint8_t*>(buffer);
      for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
      return true;
    });
    plain = std::make_unique<PlainEffects>();
    program = std::make_unique<ClientProgram>(configuration, 0);
    GameSessionSettings settings;
    settings.enginePath = VORLEN_TIDEWARDEN;
    settings.localServerPort = 0;
    settings.engineServerPort = testing_support::FreePort();
    program->session = std::make_unique<GameSession>(settings, 0);
    program->profiles = std::make_unique<ProfileManager>(work + "/home/Documents/Vorlen", ".");
    program->buildLiveRoot = true;
    program->windowGeometry = [] { return WindowGeometry{kWidth, kHeight, 0, 0}; };
    SetLoadingScreenOutput(LoadingScreenOutput{kWidth, kHeight, [] {}});
    program->OpenFirstScreen(nullptr, false);
    if (!program->root) Fail("no main menu");

    // The demo as the scenario list's start asks for it.
    program->root->SetSettingString(184, kDemo);
    program->root->SetSettingBool(185, 1);
    program->root->ApplySettingChanges(1000);
    services.now = sys::MonotonicMs;
    services.sleep = [](uint32_t) {};
    RunFrame(*program, services);
    if (!program->game || !program->map || !program->units) Fail("the demo did not open");
    const uint32_t start = sys::MonotonicMs();
    while (!program->cameraAtOwnUnits || PresentUnits() < 16) {
      if (sys::MonotonicMs() - start > 60000u) Fail("no whole world came");
      RunFrame(*program, services);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    BuildPlain();
  }

  ~Game() {
    program.reset();  // the engine's link closes and it ends
    plain.reset();
    resources.Release();
    SetLoadingScreenOutput(LoadingScreenOutput{});
    PendingRequest = RequestCode::kNone;
    window.reset();
    gltest::ShutdownGLTests();
    if (chdir(previousFolder.c_str()) != 0) std::fprintf(stderr, "game frame bench: cannot return\n");
  }

  size_t PresentUnits() const {
    size_t n = 0;
    for (int32_t s = static_cast<int32_t>(program->units->FirstUnitSlot()); s < program->units->EndIndex(); ++s)
      n += program->units->Record(static_cast<uint16_t>(s)).present ? 1 : 0;
    return n;
  }

  // The baseline's geometry: the game's ground cells and a box per present unit.
  void BuildPlain() {
    const GameMap& map = *program->map;
    for (int32_t y = -map.BorderY(); y + 1 < static_cast<int32_t>(map.Height() + map.BorderY()); ++y)
      for (int32_t x = -map.BorderX(); x + 1 < static_cast<int32_t>(map.Width() + map.BorderX()); ++x) {
        const float h00 = map.GroundHeight(x, y), h10 = map.GroundHeight(x + 1, y);
        const float h01 = map.GroundHeight(x, y + 1), h11 = map.GroundHeight(x + 1, y + 1);
        const float fx = x + 0.5f, fz = y + 0.5f;
        const float quad[6][5] = {{fx, h00, fz, 0, 0},     {fx, h01, fz + 1, 0, 1}, {fx + 1, h10, fz, 1, 0},
                                  {fx + 1, h10, fz, 1, 0}, {fx, h01, fz + 1, 0, 1}, {fx + 1, h11, fz + 1, 1, 1}};
        for (const auto& v : quad) plainGround.insert(plainGround.end(), v, v + 5);
      }
    const world::UnitTable& table = *program->units;
    const UnitModelSet& models = *program->unitModels;
    for (int32_t s = static_cast<int32_t>(table.FirstUnitSlot()); s < table.EndIndex(); ++s) {
      const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
      if (!r.present) continue;
      const float side = static_cast<float>(std::max<int32_t>(1, 2 * models.GetObjectTypeRadius(r.type) + 1));
      const float height = std::max(0.5f, models.GetObjectTypeWord(r.type));
      const float base = map.GroundHeight(r.x, r.y);
      AddBox(plainUnits, r.x, base, r.y, r.x + side, base + height, r.y + side);
    }
    const TileTextureSet& set = map.textureSets[1];
    plainTexture = set.frameCount > 0 ? set.colour[0] : 0;
  }

  // The frames compared are plain ones: the paused game's after-image is over.
  void NoAfterImage() {
    program->game->firstUpdate66 = false;
    program->game->firstUpdate68 = true;
  }

  // The program's whole frame, without the swap.
  void DrawWhole() {
    NoAfterImage();
    RunFrame(*program, services);
  }

  // The world frame alone, as the program's frame begins it.
  void DrawWorld() {
    NoAfterImage();
    program->root->gameCamera.ApplyWhole();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    program->DrawGameWorld();
  }

  // The baseline: the same ground and units with one plain textured shader through the game
  // camera, then one textured full-screen quad of the frame's copy.
  void DrawPlain() {
    Camera& game = program->root->gameCamera;
    game.ApplyWhole();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    plain->MakeCurrent();
    glBindTexture(GL_TEXTURE_2D, plainTexture);
    DrawPlainArray(plainGround);
    DrawPlainArray(plainUnits);
    plain->End();
    glDisable(GL_DEPTH_TEST);
    program->root->screenCamera.ApplyWhole();
    plain->MakeCurrent();
    glBindTexture(GL_TEXTURE_2D, game.colorTextures.empty() ? 0 : game.colorTextures[0]);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(0, 0);
    glTexCoord2f(0, 0);
    glVertex2f(0, kHeight);
    glTexCoord2f(1, 0);
    glVertex2f(kWidth, kHeight);
    glTexCoord2f(1, 1);
    glVertex2f(kWidth, 0);
    glEnd();
    plain->End();
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_DEPTH_TEST);
  }
};

void BM_DemoGameFrame(benchmark::State& state) {
  Game g;
  for (int i = 0; i < 2; ++i) {  // warm-up: the driver builds its code for each new state
    g.DrawWhole();
    g.DrawWorld();
    g.DrawPlain();
  }
  glFinish();
  if (const char* folder = std::getenv("VORLEN_GAME_FRAME_DUMP")) {
    g.DrawWhole();
    glFinish();
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(0, 0, kWidth, kHeight);
    std::vector<uint8_t> flipped(p.size());
    for (int y = 0; y < kHeight; ++y)
      std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(y) * kWidth * 4, kWidth * 4,
                  flipped.begin() + static_cast<std::ptrdiff_t>(kHeight - 1 - y) * kWidth * 4);
    content::WritePng(std::string(folder) + "/game-frame.png", kWidth, kHeight, 4, flipped);
  }
  double whole = 0.0, worldOnly = 0.0, plain = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    g.DrawWhole();
    glFinish();
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    whole += seconds;
    start = std::chrono::steady_clock::now();
    g.DrawWorld();
    glFinish();
    worldOnly += Seconds(start);
    start = std::chrono::steady_clock::now();
    g.DrawPlain();
    glFinish();
    plain += Seconds(start);
  }
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["x_world"] = worldOnly > 0.0 ? whole / worldOnly : 0.0;
  state.counters["world_x_plain"] = plain > 0.0 ? worldOnly / plain : 0.0;
  state.counters["world_ms"] = worldOnly / n * 1000.0;
  state.counters["plain_ms"] = plain / n * 1000.0;
  state.counters["shadow_map"] = static_cast<double>(g.configuration.ShadowMapSize);
  state.counters["units"] = static_cast<double>(g.PresentUnits());
}
// A fixed count: each run starts its own game and engine.
BENCHMARK(BM_DemoGameFrame)->UseManualTime()->Iterations(kFrames)->Unit(benchmark::kMillisecond);

}  // namespace
