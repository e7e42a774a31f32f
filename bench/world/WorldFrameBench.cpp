// RenderWorldFrame on the demo map (800 x 600, glFinish in each) beside the same frame's
// terrain and units drawn once with one plain textured shader plus one textured full-screen
// quad: with shadows off (the target: within 20x), with a 1024 shadow map, and with 5,000
// units. The ratio is the counter x_plain.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "PlainBaseline.h"
#include "GLTestSupport.h"
#include "config/Configuration.h"
#include "host/ObjectLayout.h"
#include "platform/GLExtensions.h"
#include "render/Camera.h"
#include "render/EffectsObjects.h"
#include "render/RenderEffects.h"
#include "render/SharedEffectTextures.h"
#include "session/ParticleField.h"
#include "world/GameMap.h"
#include "world/ModelDrawing.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "world/WorldFrame.h"

namespace {

using bench_world::PlainEffects;
using bench_world::AddBox;
using bench_world::DrawPlainArray;

// Used for the window, the game camera's aspect ratio, the screen camera and the baseline's
// full-screen quad.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
const std::string kLevels = VORLEN_DEMO_FOLDER;

// Setup failures print their reason and exit with status 1.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "world frame bench: %s\n", what.c_str());
  std::exit(1);
}

// One world: the demo's map and models, a unit table with `units` units (the demo's layout,
// repeated over random cells beyond its 16), the cameras and the plain baseline's buffers.
struct World {
  std::unique_ptr<GameMap> map;
  std::unique_ptr<UnitModelSet> models;
  std::unique_ptr<world::ModelSetUnitTypes> types;
  std::unique_ptr<world::UnitTable> table;
  std::unique_ptr<world::WorldQueue> queue = world::MakeWorldQueue();
  ParticleField particles;
  Camera game, shadow, screen;
  // Six vertices per ground cell.
  std::vector<float> plainGround;  // x, y, z, s, t
  // Thirty-six vertices per unit: the twelve triangles of AddBox.
  std::vector<float> plainUnits;
  // 0 when the tile set has no frames, which binds no texture.
  GLuint plainTexture = 0;
};

// Built once and shared by all three benchmarks; each World uses the GL context it holds.
struct Scene {
  std::unique_ptr<gltest::ScopedGLWindow> window;
  render::EffectsResources effects;
  std::unique_ptr<PlainEffects> plain;
};

Scene& TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    s->window = std::make_unique<gltest::ScopedGLWindow>(kWidth, kHeight);
    if (!s->window->Failure().empty()) Fail("no GL window: " + s->window->Failure());
    Configuration c;
    c.ShadowMapSize = 1024;  // the shadow programs exist; each frame says whether it draws shadows
    c.DepthBlending = false;
    s->effects.Create(c, [](void* buffer, size_t size) {
      auto* bytes = static_cast<uint8_t*>(buffer);
      for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
      return true;
    });
    s->plain = std::make_unique<PlainEffects>();
    std::atexit([] { gltest::ShutdownGLTests(); });
    return s;
  }();
  return *scene;
}

std::unique_ptr<World> MakeWorld(size_t unitCount, int32_t shadowSize) {
  // Makes sure the GL context exists before the model uploads below.
  TheScene();
  auto w = std::make_unique<World>();
  std::string error;
  w->map = GameMap::LoadScenarioMap(kLevels, "demo.cmap", "demo.til", true, error);
  if (!w->map) Fail(error);
  UnitModelSetOptions options;
  options.uploads = true;
  w->models = UnitModelSet::Load(kLevels + "/demo.ocs", kLevels, 0, options, error);
  if (!w->models) Fail(error);
  w->models->map = w->map.get();
  w->types = std::make_unique<world::ModelSetUnitTypes>(*w->models);
  const GameMap& map = *w->map;
  // No local player is given, unlike the overlay bench.
  w->table = std::make_unique<world::UnitTable>(map.Width(), map.Height(), map.LevelCount(), 2, w->types.get(),
                                                nullptr, ScenarioSetupBlock{});
  const GameMap* ground = w->map.get();
  w->table->SetTerrain([ground](int32_t x, int32_t y) { return ground->GroundHeight(x, y); }, map.LevelHeight());

  std::vector<ObjectLayoutRecord> records;
  if (!LoadObjectLayout(kLevels + "/demo.olo", records, error)) Fail(error);
  const std::vector<InitialObject> layout =
      ValidateObjectLayout(records, w->models->types, ObjectLayoutCheck{2, 31});
  // The loop below takes i % layout.size(), which needs a layout of at least one record.
  if (layout.empty()) Fail("the demo has no units");
  // A fixed seed gives the same random cells on every run.
  std::mt19937 random(5);
  for (size_t i = 0; i < unitCount; ++i) {
    // The layout repeats: with 16 records, unit 17 copies record 1.
    const InitialObject& o = layout[i % layout.size()];
    world::UnitRecord r;
    r.present = r.detailed = true;
    r.type = static_cast<uint16_t>(o.record.cls);
    r.owner = static_cast<uint8_t>(o.record.owner);
    r.health = static_cast<uint16_t>(o.record.hp);
    r.level = 0;
    // The first layout.size() units keep their layout cells; later ones draw x and then y from the
    // generator, so reordering these two calls changes every position.
    r.x = static_cast<uint16_t>(i < layout.size() ? o.record.x : random() % map.Width());
    r.y = static_cast<uint16_t>(i < layout.size() ? o.record.y : random() % map.Height());
    w->table->PlaceRecord(static_cast<uint16_t>(w->table->FirstUnitSlot() + i), r);
  }
  w->table->RebuildTree();

  // The cameras as a game's root makes them: the start pose over the map's middle.
  const float top = (static_cast<float>(map.LevelCount()) + 0.4f) * map.LevelHeight() + std::max(map.LevelHeight(), 20.0f);
  w->game.SetUpPerspective(static_cast<float>(kWidth) / kHeight, 1.5f,
                           static_cast<float>(top / std::cos(1.35263) * 1.01), kWidth, kHeight, 0, 0);
  const float mid = static_cast<float>(map.Width()) / 2.0f + 0.5f;
  const float along = 30.0f / static_cast<float>(std::tan(52.0 * M_PI / 180.0));
  w->game.SetPosition(mid, 30.0f, mid + along);
  w->game.SetAngles(52.0f, 0.0f);
  w->game.CreateRenderTargets(0, 1);
  // The shadow camera is set up only for a shadow map size above 0; otherwise it stays
  // default-constructed.
  if (shadowSize > 0) {
    w->shadow.SetUpShadowMap(-100.0f, 100.0f, map.HeightScale() * 1.41421f, shadowSize, shadowSize);
    w->shadow.CreateRenderTargets(0, 0);
  }
  w->screen.SetUpTwoDimensional(0.0f, kWidth, kHeight, 0.0f, -1.0f, 1.0f, kWidth, kHeight, 0, 0);

  // The baseline's geometry: the same ground cells and a box per unit.
  for (int32_t y = -map.BorderY(); y + 1 < static_cast<int32_t>(map.Height() + map.BorderY()); ++y)
    for (int32_t x = -map.BorderX(); x + 1 < static_cast<int32_t>(map.Width() + map.BorderX()); ++x) {
      const float h00 = map.GroundHeight(x, y), h10 = map.GroundHeight(x + 1, y);
      const float h01 = map.GroundHeight(x, y + 1), h11 = map.GroundHeight(x + 1, y + 1);
      const float fx = x + 0.5f, fz = y + 0.5f;
      // Two triangles per cell, (x,y), (x,y+1), (x+1,y) and (x+1,y), (x,y+1), (x+1,y+1), each
      // corner at its own ground height.
      const float quad[6][5] = {{fx, h00, fz, 0, 0},         {fx, h01, fz + 1, 0, 1}, {fx + 1, h10, fz, 1, 0},
                                {fx + 1, h10, fz, 1, 0},     {fx, h01, fz + 1, 0, 1}, {fx + 1, h11, fz + 1, 1, 1}};
      for (const auto& v : quad) w->plainGround.insert(w->plainGround.end(), v, v + 5);
    }
  // Covers every slot from the first unit slot up to EndIndex.
  for (int32_t s = static_cast<int32_t>(w->table->FirstUnitSlot()); s < w->table->EndIndex(); ++s) {
    const world::UnitRecord& r = w->table->Record(static_cast<uint16_t>(s));
    // The side is 2 × radius + 1 and at least 1 (a radius of 2 gives 5). The height is at least
    // 0.5.
    const float side = static_cast<float>(std::max<int32_t>(1, 2 * w->models->GetObjectTypeRadius(r.type) + 1));
    const float height = std::max(0.5f, w->models->GetObjectTypeWord(r.type));
    const float base = map.GroundHeight(r.x, r.y);
    // The box's corner sits at the unit's cell, with the record's y used as the box's z.
    AddBox(w->plainUnits, r.x, base, r.y, r.x + side, base + height, r.y + side);
  }
  const TileTextureSet& set = map.textureSets[1];
  w->plainTexture = set.frameCount > 0 ? set.colour[0] : 0;
  return w;
}

// Shadow size is passed to both the context and the frame; the caller receives RenderWorldFrame's
// report.
world::WorldFrameReport DrawWorld(World& w, int32_t shadowSize) {
  world::DrawContext context;
  context.effects = render::Effects();
  context.set = w.models.get();
  context.map = w.map.get();
  context.table = w.table.get();
  context.lights = render::Lights();
  context.shadowMapSize = shadowSize;
  world::WorldFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.gameCamera = &w.game;
  frame.shadowCamera = &w.shadow;
  frame.screenCamera = &w.screen;
  frame.skyValue = 30.0f;
  frame.shadowMapSize = shadowSize;
  frame.map = w.map.get();
  frame.units = w.table.get();
  frame.lights = render::Lights();
  frame.particles = &w.particles;
  world::WorldQueue& queue = *w.queue;
  frame.hooks.queueModels = [&](Camera& camera, double t, float b0, float b1) {
    context.BeginPass(camera, t, b0, b1);
    world::QueueWorld(queue, context);
  };
  frame.hooks.drawLevel = [&](uint32_t level, float timeDistance, int pass, GLuint depth) {
    context.timeDistance = timeDistance;
    context.sceneDepthTexture = depth;
    world::DrawLevel(queue, level, context, static_cast<uint32_t>(pass));
  };
  frame.hooks.drawShadowDecals = [&]() { world::DrawShadowDecals(queue, context); };
  return world::RenderWorldFrame(frame);
}

// The baseline: the same ground and units with one plain textured shader through the same
// camera, then one textured full-screen quad of the frame's copy.
void DrawPlain(World& w) {
  Scene& s = TheScene();
  w.game.ApplyWhole();
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  // Clearing makes the baseline start from empty colour and depth buffers, as a frame does.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  s.plain->MakeCurrent();
  glBindTexture(GL_TEXTURE_2D, w.plainTexture);
  DrawPlainArray(w.plainGround);
  DrawPlainArray(w.plainUnits);
  s.plain->End();
  glDisable(GL_DEPTH_TEST);
  w.screen.ApplyWhole();
  s.plain->MakeCurrent();
  // Falls back to texture 0 when the game camera has no colour target.
  glBindTexture(GL_TEXTURE_2D, w.game.colorTextures.empty() ? 0 : w.game.colorTextures[0]);
  glBegin(GL_QUADS);
  // The texture's t is flipped against the vertices: screen y 0 takes t = 1.
  glTexCoord2f(0, 1);
  glVertex2f(0, 0);
  glTexCoord2f(0, 0);
  glVertex2f(0, kHeight);
  glTexCoord2f(1, 0);
  glVertex2f(kWidth, kHeight);
  glTexCoord2f(1, 1);
  glVertex2f(kWidth, 0);
  glEnd();
  s.plain->End();
  glBindTexture(GL_TEXTURE_2D, 0);
  glEnable(GL_DEPTH_TEST);
}

void Measure(benchmark::State& state, size_t units, int32_t shadowSize) {
  // The world is built before any timing starts.
  std::unique_ptr<World> w = MakeWorld(units, shadowSize);
  for (int i = 0; i < 2; ++i) {  // warm-up: the driver builds its code for each new state
    DrawWorld(*w, shadowSize);
    DrawPlain(*w);
  }
  glFinish();
  double workTotal = 0.0, baseTotal = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    DrawWorld(*w, shadowSize);
    glFinish();
    const double workSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only the world frame's time is reported; the baseline's time goes into the ratio.
    state.SetIterationTime(workSeconds);
    workTotal += workSeconds;
    start = std::chrono::steady_clock::now();
    DrawPlain(*w);
    glFinish();
    baseTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Total world time over total baseline time; 0 if the baseline took no time.
  state.counters["x_plain"] = baseTotal > 0.0 ? workTotal / baseTotal : 0.0;
  state.counters["units"] = static_cast<double>(units);
}

// Each benchmark builds its own World, so the 5,000-unit table exists only while its own benchmark
// runs.
void BM_WorldFrameDemo(benchmark::State& state) { Measure(state, 16, 0); }
BENCHMARK(BM_WorldFrameDemo)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WorldFrameDemoShadow1024(benchmark::State& state) { Measure(state, 16, 1024); }
BENCHMARK(BM_WorldFrameDemoShadow1024)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WorldFrame5000Units(benchmark::State& state) { Measure(state, 5000, 0); }
BENCHMARK(BM_WorldFrame5000Units)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
