// One frame's overlay work with 5,000 units and every overlay setting on: the computation from
// the records, DrawGroundMarkers on every level and the lines and gauges after the world
// frame, beside the same quads and triangles (recorded from that frame) drawn in one textured
// vertex-array call with a plain shader, in the same run. The ratio is the counter x_plain
// (target: at most 4); RenderWorldFrame of the same scene is reported beside both
// (world_frame_ms, plain_ms, overlays as the measured time).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "PlainBaseline.h"
#include "GLTestSupport.h"
#include "config/Configuration.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "render/Camera.h"
#include "render/EffectsObjects.h"
#include "render/RenderEffects.h"
#include "render/SharedEffectTextures.h"
#include "session/LocalPlayerState.h"
#include "session/ParticleField.h"
#include "world/GameMap.h"
#include "world/ModelDrawing.h"
#include "world/Overlays.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "world/WorldFrame.h"

namespace {

using bench_world::PlainEffects;
using bench_world::AddBox;
using bench_world::DrawPlainArray;

// The window's size is also the game camera's aspect ratio (800 / 600) and the screen camera's
// extent, so all three stay in step.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Count of unit records placed in consecutive slots from the table's first unit slot; the
// selection below takes the first 256 of them.
constexpr size_t kUnits = 5000;
const std::string kLevels = VORLEN_DEMO_FOLDER;
const std::string kGameSkin = VORLEN_GAME_SKIN;

// Setup has nothing to measure once a load fails, so the reason goes to stderr and the process
// exits with status 1.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "overlays bench: %s\n", what.c_str());
  std::exit(1);
}

// The overlays' view of the demo's types: every order code 1 names a point command.
class BenchTypes : public world::OverlayTypes {
 public:
  explicit BenchTypes(const UnitModelSet& models) : models_(models) {}
  // Returns false for a type with no ObjectType, so the overlays skip it. The footprint is clamped
  // to fit a uint8_t (a side of 300 gives 255). With maxHealth at least 100, a record's health of
  // 60 fills at most 60% of its bar; energy 20 of 50 and ammo 5 of 10 leave those bars part full
  // too.
  bool Describe(uint32_t type, world::OverlayType& out) const override {
    const ObjectType* t = models_.Type(type);
    if (t == nullptr) return false;
    out.footprint = static_cast<uint8_t>(std::min<uint32_t>(models_.types.GetSide(type), 255));
    out.flags = static_cast<uint16_t>(t->typeFlags | 0x200);  // every unit shows its ring
    out.ringRadius = 2;
    out.maxHealth = std::max<int16_t>(t->maxHp, 100);
    out.maxEnergy = 50;
    out.maxAmmo = 10;
    return true;
  }
  // True for every type and state pair, so every unit gets a progress gauge.
  bool ShowsProgress(uint32_t, uint32_t) const override { return true; }
  // kind and built are written whatever the code, but only code 1 reports a command; every record
  // below uses order code 1.
  bool OrderCommand(uint32_t, uint32_t code, uint32_t& kind, uint32_t& built) const override {
    kind = 4;
    built = 0;
    return code == 1;
  }

 private:
  // Held by reference, not owned: the UnitModelSet must outlive this object, which Bench
  // guarantees by owning both.
  const UnitModelSet& models_;
};

// All of the run's state, built once by TheBench. It is allocated with new and never deleted, so
// only the atexit hook tears down GL.
struct Bench {
  std::unique_ptr<gltest::ScopedGLWindow> window;
  render::EffectsResources effects;
  std::unique_ptr<PlainEffects> plain;
  std::unique_ptr<GameMap> map;
  std::unique_ptr<UnitModelSet> models;
  std::unique_ptr<world::ModelSetUnitTypes> types;
  std::unique_ptr<BenchTypes> overlayTypes;
  std::unique_ptr<LocalPlayerState> player;
  std::unique_ptr<world::UnitTable> table;
  // Made once and reused by every DrawWorld call.
  std::unique_ptr<world::WorldQueue> queue = world::MakeWorldQueue();
  std::unique_ptr<InterfaceRoot> root;
  ParticleField particles;
  Camera game, shadow, screen;
  // Filled once in TheBench; ComputeOverlays reads it again in each measured frame.
  world::OverlayInput input;
  // Six vertices of five floats for each recorded quad.
  std::vector<float> plainTriangles;  // x, y, z, s, t
};

Bench& TheBench() {
  // A function-local static runs this lambda only on the first call, so every benchmark run shares
  // one setup.
  static Bench* b = [] {
    auto* s = new Bench;
    // The window comes first: the effects, model uploads and render targets below all need its GL
    // context.
    s->window = std::make_unique<gltest::ScopedGLWindow>(kWidth, kHeight);
    if (!s->window->Failure().empty()) Fail("no GL window: " + s->window->Failure());
    Configuration c;
    c.ShadowMapSize = 0;
    c.DepthBlending = false;
    // Fills the buffer with bytes that depend only on their index, so every run gets the same
    // content; it always reports success.
    s->effects.Create(c, [](void* buffer, size_t size) {
      auto* bytes = static_cast<uint8_t*>(buffer);
      for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
      return true;
    });
    s->plain = std::make_unique<PlainEffects>();
    std::string error;
    s->map = GameMap::LoadScenarioMap(kLevels, "demo.cmap", "demo.til", true, error);
    if (!s->map) Fail(error);
    UnitModelSetOptions options;
    options.uploads = true;
    s->models = UnitModelSet::Load(kLevels + "/demo.ocs", kLevels, 0, options, error);
    if (!s->models) Fail(error);
    // The model set keeps a raw pointer to the map, so the map must stay alive as long as the
    // models.
    s->models->map = s->map.get();
    s->types = std::make_unique<world::ModelSetUnitTypes>(*s->models);
    s->overlayTypes = std::make_unique<BenchTypes>(*s->models);
    s->player = std::make_unique<LocalPlayerState>(2, 0);
    const GameMap& map = *s->map;
    s->table = std::make_unique<world::UnitTable>(map.Width(), map.Height(), map.LevelCount(), 2, s->types.get(),
                                                  s->player.get(), ScenarioSetupBlock{});
    const GameMap* ground = s->map.get();
    // The lambda captures the raw map pointer, which stays valid for as long as the Bench lives.
    s->table->SetTerrain([ground](int32_t x, int32_t y) { return ground->GroundHeight(x, y); }, map.LevelHeight());
    // 5,000 units of the demo's first type over the map: each with an action, a commander
    // (the unit before it), an order to a cell and the same name number as its neighbour;
    // owners 0 and 1 in turn; the first 256 selected.
    const uint16_t first = static_cast<uint16_t>(s->table->FirstUnitSlot());
    // Stops at the first index that has an ObjectType; with none it ends at the type list's size.
    uint32_t type = 0;
    while (type < s->models->types.types.size() && s->models->Type(type) == nullptr) ++type;
    for (size_t i = 0; i < kUnits; ++i) {
      world::UnitRecord r;
      r.present = r.detailed = true;
      r.type = static_cast<uint16_t>(type);
      r.owner = static_cast<uint8_t>(i % 2);
      r.health = 60;
      r.energy = 20;
      r.ammo = 5;
      // Integer arithmetic: with a width and height of 64, unit 10 goes to x = 70 % 64 = 6 and y =
      // (130 / 3) % 64 = 43. The division happens before the modulo.
      r.x = static_cast<uint16_t>((i * 7) % map.Width());
      r.y = static_cast<uint16_t>((i * 13 / 3) % map.Height());
      r.motion.state = 3;
      r.motion.duration = 100;
      r.motion.remaining = 50;
      // Unit 0 has no unit before it, so its commander is 0.
      r.commander = i > 0 ? static_cast<uint16_t>(first + i - 1) : 0;
      // Units 0 and 1 share name number 0, units 2 and 3 share 1, and so on.
      r.nameNumber = static_cast<uint16_t>(i / 2);
      r.age = static_cast<uint32_t>(i % 2);
      r.orderCode = 1;
      // Packed as x | y << 12: with r.x = 6, r.y = 43 and a width of 64, this is 9 | 176128 =
      // 176137.
      r.orderTarget = static_cast<uint32_t>((r.x + 3) % map.Width()) | (static_cast<uint32_t>(r.y) << 12);
      // Ground below zero is clamped, so no unit stands under height 0.
      const float h = std::max(0.0f, map.GroundHeight(r.x, r.y));
      // The first component comes from the record's y and the third from its x, each moved to its
      // cell's centre.
      r.worldPosition = {r.y + 0.5f, h, r.x + 0.5f};
      s->table->PlaceRecord(static_cast<uint16_t>(first + i), r);
    }
    // Runs once after every record is placed, so the tree covers all 5,000 before any overlay
    // query.
    s->table->RebuildTree();
    for (size_t i = 0; i < 256; ++i) s->player->AddToSelection(static_cast<uint16_t>(first + i));

    SkinFile skin;
    if (!LoadSkinFile(kGameSkin, skin, error)) Fail(error);
    s->root = InterfaceRoot::CreateFromSkin(kWidth, kHeight, "game.skn", skin, 0, 0, 1.0f, nullptr, nullptr, false,
                                            error);
    if (!s->root) Fail(error);

    // With 3 levels of height 10, top = 3.4 × 10 + max(10, 20) = 54. The far distance below is
    // derived from it.
    const float top =
        (static_cast<float>(map.LevelCount()) + 0.4f) * map.LevelHeight() + std::max(map.LevelHeight(), 20.0f);
    s->game.SetUpPerspective(static_cast<float>(kWidth) / kHeight, 1.5f,
                             static_cast<float>(top / std::cos(1.35263) * 1.01), kWidth, kHeight, 0, 0);
    const float mid = static_cast<float>(map.Width()) / 2.0f + 0.5f;
    // The horizontal offset that a 52-degree slope covers from height 30: 30 / tan 52° ≈ 23.4.
    const float along = 30.0f / static_cast<float>(std::tan(52.0 * M_PI / 180.0));
    s->game.SetPosition(mid, 30.0f, mid + along);
    s->game.SetAngles(52.0f, 0.0f);
    s->game.CreateRenderTargets(0, 1);
    s->screen.SetUpTwoDimensional(0.0f, kWidth, kHeight, 0.0f, -1.0f, 1.0f, kWidth, kHeight, 0, 0);
    // The game camera is applied before the scene below is computed, because that computation uses
    // this camera's visibility test.
    s->game.ApplyWhole();

    // Every overlay setting on (not 262, which hides them all).
    world::OverlayInput& in = s->input;
    in.units = s->table.get();
    in.player = s->player.get();
    in.types = s->overlayTypes.get();
    const GameMap* m = s->map.get();
    // Level 0 takes the higher of its floor and the terrain, so terrain at −2 gives 0. Upper
    // levels are flat: level 2 with a level height of 10 gives 20.
    in.groundHeight = [m](int32_t x, int32_t y, uint32_t level) {
      const float floor = static_cast<float>(level) * m->LevelHeight();
      return level == 0 ? std::max(floor, m->GroundHeight(x, y)) : floor;
    };
    in.mapWidth = map.Width();
    in.mapHeight = map.Height();
    in.levelCount = map.LevelCount();
    // True only for numbers 240–249 and 132; every other setting reads as off.
    in.setting = [](size_t n) { return (n >= 240 && n <= 249) || n == 132; };
    in.hoveredCommandRange = 3;
    in.showCursorCell = true;
    in.cursorX = 4;
    in.cursorY = 4;
    // Overlays are culled against the game camera, so the baseline records only what this pose
    // sees.
    in.sphereVisible = [s](float radius, double x, double y, double z) {
      return s->game.IsSphereVisible(radius, x, y, z);
    };

    // The baseline's geometry: the frame's squares, ribbons and bars as textured triangles.
    const world::OverlayScene scene = world::ComputeOverlays(in);
    // Two triangles, (0,1,2) and (0,2,3), spanning s and t from 0 to 1. The third corner takes x1
    // together with y1 and z1, which lets one helper make both ground squares and upright bars.
    auto quad = [&](float x0, float y0, float z0, float x1, float y1, float z1) {
      const float v[6][5] = {{x0, y0, z0, 0, 0}, {x1, y0, z0, 1, 0}, {x1, y1, z1, 1, 1},
                             {x0, y0, z0, 0, 0}, {x1, y1, z1, 1, 1}, {x0, y1, z1, 0, 1}};
      for (const auto& p : v) s->plainTriangles.insert(s->plainTriangles.end(), p, p + 5);
    };
    for (const auto* list : {&scene.ringCells, &scene.markers})
      for (const world::GroundQuad& q : *list)
        quad(q.x - q.side / 2, q.height, q.z - q.side / 2, q.x + q.side / 2, q.height, q.z + q.side / 2);
    // b's x is moved by 0.5, so a line running along z still gives a quad with area.
    for (const world::OverlayLine& l : scene.lines) quad(l.a[0], l.a[1], l.a[2], l.b[0] + 0.5f, l.b[1], l.b[2]);
    for (const world::UnitGauge& g : scene.gauges) {
      // The bound on bars.size() stops a gauge whose range runs past the list at the list's end.
      for (uint32_t k = g.firstBar; k < g.firstBar + g.barCount && k < scene.bars.size(); ++k) {
        const world::GaugeBar& bar = scene.bars[k];
        quad(g.anchor[0] + bar.x0, g.anchor[1] - bar.y0, g.anchor[2], g.anchor[0] + bar.x1, g.anchor[1] - bar.y1,
             g.anchor[2]);
      }
      // A gauge with any icon adds one 0.4-wide square at its anchor.
      if (g.icons != 0) quad(g.anchor[0], g.anchor[1], g.anchor[2], g.anchor[0] + 0.4f, g.anchor[1] - 0.4f, g.anchor[2]);
    }
    // Registered only after setup succeeds; a Fail above exits before the hook exists.
    std::atexit([] { gltest::ShutdownGLTests(); });
    return s;
  }();
  return *b;
}

// Context and frame are locals: the hooks capture them by reference, so they are valid only during
// RenderWorldFrame. No shadow camera is set up here.
void DrawWorld(Bench& b) {
  world::DrawContext context;
  context.effects = render::Effects();
  context.set = b.models.get();
  context.map = b.map.get();
  context.table = b.table.get();
  context.lights = render::Lights();
  world::WorldFrame frame;
  frame.width = kWidth;
  frame.height = kHeight;
  frame.gameCamera = &b.game;
  frame.shadowCamera = &b.shadow;
  frame.screenCamera = &b.screen;
  frame.skyValue = 30.0f;
  frame.map = b.map.get();
  frame.units = b.table.get();
  frame.lights = render::Lights();
  frame.particles = &b.particles;
  world::WorldQueue& queue = *b.queue;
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
  world::RenderWorldFrame(frame);
}

// The overlay work of one frame through the game camera.
size_t DrawOverlays(Bench& b, uint32_t nowMs) {
  b.game.ApplyWhole(true);
  const world::OverlayScene scene = world::ComputeOverlays(b.input);
  // Ground markers are drawn once per level, from 0 to LevelCount − 1.
  for (uint32_t level = 0; level < b.map->LevelCount(); ++level) world::DrawGroundMarkers(scene, *b.root, level, nowMs);
  world::DrawOverlayLinesAndGauges(scene, *b.root, b.game, nowMs, 1.0f, 1.0f, 1.0f);
  // Gauges are counted through their bars, not one per gauge.
  return scene.markers.size() + scene.ringCells.size() + scene.lines.size() + scene.bars.size();
}

// The baseline: the recorded triangles in one textured vertex-array call.
void DrawPlain(Bench& b) {
  b.game.ApplyWhole(true);
  // Depth testing is off, so every recorded triangle is drawn whatever the world frame left in the
  // depth buffer; the state is restored at the end.
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  b.plain->MakeCurrent();
  // Texture name 3 comes from the skin's interface root.
  glBindTexture(GL_TEXTURE_2D, b.root->TextureName(3));
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // The stride is five floats: positions start at element 0, texture coordinates at element 3, and
  // the vertex count is size / 5.
  glVertexPointer(3, GL_FLOAT, 5 * sizeof(float), b.plainTriangles.data());
  glTexCoordPointer(2, GL_FLOAT, 5 * sizeof(float), b.plainTriangles.data() + 3);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(b.plainTriangles.size() / 5));
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  b.plain->End();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
}

// Wall time since start, in seconds.
double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Overlays5000Units(benchmark::State& state) {
  Bench& b = TheBench();
  for (int i = 0; i < 2; ++i) {  // warm-up: the driver builds its code for each new state
    DrawWorld(b);
    DrawOverlays(b, 0);
    DrawPlain(b);
  }
  // Warm-up work is finished here so it does not land in the first measured frame.
  glFinish();
  double work = 0.0, plain = 0.0, frame = 0.0;
  size_t items = 0;
  uint32_t now = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    DrawWorld(b);
    // GL calls only queue work; waiting for it to finish makes each interval include the GPU's
    // time.
    glFinish();
    frame += Seconds(start);
    start = std::chrono::steady_clock::now();
    // Time advances 16 ms per iteration, so the first measured frame sees 16.
    items = DrawOverlays(b, now += 16);
    glFinish();
    const double seconds = Seconds(start);
    // Only the overlay time is reported as the iteration time; the world frame and the baseline go
    // to counters.
    state.SetIterationTime(seconds);
    work += seconds;
    start = std::chrono::steady_clock::now();
    DrawPlain(b);
    glFinish();
    plain += Seconds(start);
  }
  // At least 1 iteration, so the averages never divide by zero.
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  // For example, 8 ms of overlays against 2 ms of baseline gives 4, exactly the target.
  state.counters["x_plain"] = plain > 0.0 ? work / plain : 0.0;
  state.counters["plain_ms"] = plain / n * 1000.0;
  state.counters["world_frame_ms"] = frame / n * 1000.0;
  // Taken from the last iteration; the scene is the same in each.
  state.counters["items"] = static_cast<double>(items);
}
// UseManualTime makes the reported time the SetIterationTime values.
BENCHMARK(BM_Overlays5000Units)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
