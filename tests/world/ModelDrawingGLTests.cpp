// The model drawers in a real GL context, read back against positions this test projects with
// its own orthographic matrix (the camera looks down -z from the origin, x right, y up).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "EffectClassesSupport.h"
#include "render/LightSet.h"
#include "session/LocalPlayerState.h"
#include "world/GameMap.h"
#include "world/ModelDrawing.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "writers/FootprintModelWriter.h"
#include "writers/ObjectClassWriter.h"

namespace world {
namespace {

using namespace effects_test;

constexpr int kSide = 128;
constexpr float kHalfView = 4.0f;  // the view spans -4..4 on x and y
const float kClear[4] = {0.0f, 0.25f, 0.0f, 1.0f};

// Window pixel of a world point under the test's matrix.
std::array<int, 2> Project(float x, float y) {
  const float scale = static_cast<float>(kSide) / (2.0f * kHalfView);
  return {static_cast<int>(std::floor((x + kHalfView) * scale)), static_cast<int>(std::floor((y + kHalfView) * scale))};
}

void LoadTestView() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-kHalfView, kHalfView, -kHalfView, kHalfView, -50.0, 50.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

class ModelDrawing : public gltest::GLTest {
 protected:
  ModelDrawing() : GLTest(kSide, kSide) {}
  void SetUp() override {
    GLTest::SetUp();
    ASSERT_TRUE(platform::ShadersEnabled);
    resources_.Create(EffectsConfiguration(1, 0, 0, 0, false), ConstantNoise(128));
    ASSERT_NE(render::Effects(), nullptr);
    ctx.camera = &camera_;
    ctx.effects = render::Effects();
    for (auto& c : ctx.playerColours) c = {255, 255, 255, 255};
  }
  void TearDown() override {
    model.Release();
    table.Release();
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    resources_.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLTest::TearDown();
  }
  void Scene() {
    PlainScene(0, 0, 1, kClear);
    LoadTestView();
  }
  GLuint Texture(int w, int h, const std::vector<uint8_t>& rgba) {
    textures_.push_back(MakeTexture(w, h, rgba));
    return textures_.back();
  }
  static render::AnimationKey Key(float time, uint16_t frame, uint32_t mask = 0) {
    render::AnimationKey k;
    k.time = time;
    k.frame = frame;
    k.mask = mask;
    return k;
  }
  // A mesh frame of the given model-space triangles (x, y, z per vertex), normals (0, -1, 0).
  static render::GLMeshFrame Frame(const std::vector<float>& positions) {
    render::GLMeshFrame f;
    f.positions = MakeBuffer(positions);
    std::vector<float> normals, tangents;
    for (size_t i = 0; i < positions.size() / 3; ++i) {
      normals.insert(normals.end(), {0.0f, -1.0f, 0.0f});
      tangents.insert(tangents.end(), {1.0f, 0.0f, 0.0f});
    }
    f.normals = MakeBuffer(normals);
    f.tangents = MakeBuffer(tangents);
    return f;
  }
  // Two triangles over x0..x1, z0..z1 in the model's x-z plane (y = 0).
  static std::vector<float> SquareXZ(float x0, float x1, float z0, float z1) {
    return {x0, 0, z0, x1, 0, z0, x1, 0, z1, x0, 0, z0, x1, 0, z1, x0, 0, z1};
  }

  DrawContext ctx;
  render::ModelRecord model;
  render::TextureTable table;

 private:
  render::EffectsResources resources_;
  Camera camera_;
  std::vector<GLuint> textures_;
};

// Channel levels 0 (none), 1 (half) and 2 (full): each frame half gets its own triple, so a
// read-back pixel names the frame and the half it came from whatever the lighting's scale.
std::array<int, 3> Levels(int index) {
  static const std::array<std::array<int, 3>, 16> kLevels = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {2, 2, 0},
                                                              {2, 0, 2}, {0, 2, 2}, {2, 1, 0}, {1, 0, 2},
                                                              {0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {0, 2, 1},
                                                              {2, 2, 2}, {1, 1, 2}, {2, 1, 1}, {1, 2, 1}}};
  return kLevels[static_cast<size_t>(index)];
}
std::array<int, 3> LevelsOf(const std::array<int, 4>& p) {
  std::array<int, 3> out{};
  for (size_t i = 0; i < 3; ++i) out[i] = p[i] < 50 ? 0 : (p[i] < 200 ? 1 : 2);
  return out;
}

// The frame and mirroring each mask shows per facing, written out from the strip layout.
struct Expected {
  int frame;
  bool mirrored;
};
Expected ExpectedFrame(uint8_t mask, int facing) {
  const int pair = facing / 2;
  switch (mask) {
    case 10: {
      const Expected e[4] = {{0, false}, {1, false}, {1, true}, {0, true}};
      return e[pair];
    }
    case 21: {
      const Expected e[4] = {{0, false}, {1, false}, {2, false}, {1, true}};
      return e[pair];
    }
    case 42: {
      const Expected e[4] = {{0, false}, {1, false}, {2, false}, {0, true}};
      return e[pair];
    }
    case 85:
      return {pair, false};
    case 255:
      return {facing, false};
    default:
      return {0, false};
  }
}

int FramesOf(uint8_t mask) { return mask == 0 ? 1 : mask == 10 ? 2 : mask == 255 ? 8 : 4; }

TEST_F(ModelDrawing, BillboardShowsTheFrameAndMirroringOfEveryFacing) {
  constexpr uint8_t kLevel[3] = {0, 128, 255};
  model.kind = 0;
  model.footprint.side = 4;
  render::AnimationTrack track;
  track.keys = {Key(0.0f, 0)};
  model.tracks = {track};
  for (uint8_t mask : {uint8_t{0}, uint8_t{10}, uint8_t{21}, uint8_t{42}, uint8_t{85}, uint8_t{255}}) {
    SCOPED_TRACE(static_cast<int>(mask));
    const int frames = FramesOf(mask);
    // An 8 x 8 picture per frame, stacked along t: left half colour 2f, right half 2f + 1.
    std::vector<uint8_t> texels;
    for (int row = 0; row < 8 * frames; ++row)
      for (int column = 0; column < 8; ++column) {
        const std::array<int, 3> l = Levels(2 * (row / 8) + (column < 4 ? 0 : 1));
        texels.insert(texels.end(), {kLevel[l[0]], kLevel[l[1]], kLevel[l[2]], 255});
      }
    render::BillboardImage image;
    image.main = Texture(8, 8 * frames, texels);
    image.height = 8;
    image.width = 8;
    image.rotationMask = mask;
    model.billboards = {image};
    for (int facing = 0; facing < 8; ++facing) {
      SCOPED_TRACE(facing);
      Scene();
      InstanceValues in;
      in.position = {0.0f, -2.0f, 0.0f};  // y, height, x
      in.facing = static_cast<float>(facing);
      ASSERT_TRUE(DrawBillboardInstance(ctx, in, model, 0, 0, 1.0f, 0.0f));
      render::EndCurrentEffects();
      // The quad leans back by 45 degrees: 4 wide, its 4 high picture 4 / sqrt(2) tall on screen.
      const float middle = -2.0f + 4.0f / std::sqrt(2.0f) / 2.0f;
      const std::array<int, 2> left = Project(-1.0f, middle), right = Project(1.0f, middle);
      const Expected e = ExpectedFrame(mask, facing);
      const int leftColour = 2 * e.frame + (e.mirrored ? 1 : 0);
      const int rightColour = 2 * e.frame + (e.mirrored ? 0 : 1);
      EXPECT_EQ(LevelsOf(Pixel(left[0], left[1])), Levels(leftColour));
      EXPECT_EQ(LevelsOf(Pixel(right[0], right[1])), Levels(rightColour));
      // Nothing beyond the quad's sides.
      const std::array<int, 2> outside = Project(-2.5f, middle);
      EXPECT_EQ(Pixel(outside[0], outside[1]), (std::array<int, 4>{0, 64, 0, 255}));
    }
  }
}

TEST_F(ModelDrawing, TwoFrameMeshAtPhaseHalfLiesHalfway) {
  model.kind = 1;
  model.footprint.side = 2;
  model.footprint.height = 10.0f;
  model.material[render::kMaterialMain] = Texture(1, 1, {255, 255, 255, 255});
  model.mesh.vertexCount = 6;
  model.mesh.drawnVertexCount = 6;
  model.mesh.uv = MakeBuffer({0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1});
  // Frame 0 on x -3..-1, frame 1 on x 1..3; both z 0..2 (up once drawn).
  model.mesh.frames = {Frame(SquareXZ(-3, -1, 0, 2)), Frame(SquareXZ(1, 3, 0, 2))};
  render::AnimationTrack track;
  track.keys = {Key(0.0f, 0), Key(1.0f, 1)};
  model.tracks = {track};
  MeshInstanceDraw d;
  d.model = &model;
  d.build = 4.0f;  // fully built
  InstanceValues in;
  in.position = {0.0f, 1.0f, 0.0f};  // the base lifted by N / 2: the model's z 0 lands on y 0
  in.facing = 4.0f;                  // (360 - 180) + 180: no turn about the up axis
  auto drawnAt = [&](float x, float y) {
    const std::array<int, 2> p = Project(x, y);
    return Pixel(p[0], p[1]) != std::array<int, 4>{0, 64, 0, 255};
  };
  for (float phase : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(phase);
    Scene();
    in.phase = phase;
    ASSERT_TRUE(DrawMeshInstance(ctx, in, d));
    render::EndCurrentEffects();
    const float centre = -2.0f + 4.0f * phase;  // the square's centre moves from -2 to 2
    EXPECT_TRUE(drawnAt(centre, 1.0f));
    EXPECT_TRUE(drawnAt(centre - 0.8f, 1.8f));
    EXPECT_TRUE(drawnAt(centre + 0.8f, 0.2f));
    EXPECT_FALSE(drawnAt(centre - 1.3f, 1.0f));
    EXPECT_FALSE(drawnAt(centre + 1.3f, 1.0f));
    EXPECT_FALSE(drawnAt(centre, 2.3f));
  }
  // A key frame past the mesh's frames draws nothing.
  model.tracks[0].keys[1].frame = 2;
  Scene();
  in.phase = 0.5f;
  EXPECT_FALSE(DrawMeshInstance(ctx, in, d));
}

TEST_F(ModelDrawing, TransparentProjectileKeyLeavesTheOpaquePassUnchanged) {
  // The shooter's model names projectile mesh 0 of the table: squares in the three planes, so
  // one of them faces the camera whatever the flight turns.
  model.kind = 1;
  model.footprint.side = 1;
  model.projectileMeshes = {0};
  render::AnimationTrack track;
  track.keys = {Key(0.0f, 0)};
  track.projectileKeys = {Key(0.0f, 0, 32)};
  track.billboardSize = 2;
  track.impactKey = 0xFF;
  model.tracks = {track};
  render::TextureTableEntry entry;
  entry.main = Texture(1, 1, {255, 255, 255, 255});
  entry.mesh.vertexCount = 18;
  entry.mesh.drawnVertexCount = 18;
  std::vector<float> positions = SquareXZ(-1, 1, -1, 1);
  const std::vector<float> xy = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
  const std::vector<float> yz = {0, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1};
  positions.insert(positions.end(), xy.begin(), xy.end());
  positions.insert(positions.end(), yz.begin(), yz.end());
  std::vector<float> uv;
  for (int i = 0; i < 3; ++i) uv.insert(uv.end(), {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1});
  entry.mesh.uv = MakeBuffer(uv);
  entry.mesh.frames = {Frame(positions)};
  table.entries.push_back(entry);

  ProjectileDraw d;
  d.model = &model;
  d.textures = &table;
  d.position = {0.0f, 0.0f, 0.0f};
  d.shooterCell = {0.0f, 0.0f};
  d.targetCell = {3.0f, 1.0f};

  auto colour = [] { return gltest::ReadPixelsRGBA(0, 0, kSide, kSide); };
  auto depth = [] {
    std::vector<float> z(static_cast<size_t>(kSide) * kSide);
    glReadPixels(0, 0, kSide, kSide, GL_DEPTH_COMPONENT, GL_FLOAT, z.data());
    return z;
  };
  auto scene = [&] {
    Scene();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
  };

  // Opaque pass: the transparent key is left out; pixels and depth stay as cleared.
  scene();
  const std::vector<uint8_t> clearColour = colour();
  const std::vector<float> clearDepth = depth();
  d.opaquePass = true;
  EXPECT_FALSE(DrawProjectile(ctx, d));
  render::EndCurrentEffects();
  EXPECT_EQ(colour(), clearColour);
  EXPECT_EQ(depth(), clearDepth);

  // Transparent pass: drawn, yet the depth stays.
  scene();
  d.opaquePass = false;
  EXPECT_TRUE(DrawProjectile(ctx, d));
  render::EndCurrentEffects();
  EXPECT_NE(colour(), clearColour);
  EXPECT_EQ(depth(), clearDepth);
  GLboolean writes = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
  EXPECT_EQ(writes, GL_TRUE);  // restored

  // The same key without bit 5 draws in the opaque pass and writes depth, and not in pass 1.
  model.tracks[0].projectileKeys[0].mask = 0;
  scene();
  EXPECT_FALSE(DrawProjectile(ctx, d));
  scene();
  d.opaquePass = true;
  EXPECT_TRUE(DrawProjectile(ctx, d));
  render::EndCurrentEffects();
  EXPECT_NE(colour(), clearColour);
  EXPECT_NE(depth(), clearDepth);
  glDisable(GL_DEPTH_TEST);
}

// A projectile's tint follows the frame's time distance, not the clock: the same shot drawn at
// clock 0 and at clock 900 gives the same pixels, and a time distance changes them.
TEST_F(ModelDrawing, ProjectilesLookTheSameAtEveryClockTime) {
  model.kind = 1;
  model.footprint.side = 1;
  model.projectileMeshes = {0};
  render::AnimationTrack track;
  track.keys = {Key(0.0f, 0)};
  track.projectileKeys = {Key(0.0f, 0)};
  track.billboardSize = 2;
  track.impactKey = 0xFF;
  model.tracks = {track};
  render::TextureTableEntry entry;
  entry.main = Texture(1, 1, {60, 110, 50, 255});
  // Squares in the three planes, so one of them faces the camera whatever the flight turns.
  std::vector<float> positions = SquareXZ(-1, 1, -1, 1);
  for (const std::vector<float>& more : {std::vector<float>{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0},
                                         std::vector<float>{0, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1}})
    positions.insert(positions.end(), more.begin(), more.end());
  std::vector<float> uv;
  for (int i = 0; i < 3; ++i) uv.insert(uv.end(), {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1});
  entry.mesh.vertexCount = entry.mesh.drawnVertexCount = 18;
  entry.mesh.uv = MakeBuffer(uv);
  entry.mesh.frames = {Frame(positions)};
  table.entries.push_back(entry);
  ProjectileDraw d;
  d.model = &model;
  d.textures = &table;
  d.shooterCell = {0.0f, 0.0f};
  d.targetCell = {3.0f, 1.0f};
  d.opaquePass = true;
  const auto frame = [&](float clock, float timeDistance) {
    ctx.time = clock;
    ctx.timeDistance = timeDistance;
    Scene();
    EXPECT_TRUE(DrawProjectile(ctx, d));
    render::EndCurrentEffects();
    return gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  };
  const std::vector<uint8_t> atStart = frame(0.0f, 0.0f);
  EXPECT_EQ(frame(900.0f, 0.0f), atStart);
  EXPECT_NE(frame(0.0f, -1.0f), atStart);
}

// A model set of one type (slot 1) with a one-cell model, read without uploads.
std::unique_ptr<UnitModelSet> OneTypeSet() {
  content::OcsFile f;
  f.names = {{"stone", "stone.tex"}};
  f.models = {{0, "."}, {0, "one.mdl"}};
  content::OcsProfile gun;
  gun.name = "Gun";
  f.profiles = {gun};
  content::OcsType one;
  one.name = "One";
  one.footprintModel = 1;
  one.maxHp = 1;
  f.types = {content::OcsType{}, one};
  content::FootprintModelFile m;
  m.height = 1.0f;
  m.size = 1;
  m.mask = {1};
  const std::vector<uint8_t> bytes = content::EncodeFootprintModel(m);
  UnitModelSetOptions options;
  options.uploads = false;
  std::string error;
  auto set = UnitModelSet::LoadBytes(content::EncodeObjectClassFile(f), "f", 0, options, error,
                                     [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
                                       if (path == "f/one.mdl") return bytes;
                                       return std::nullopt;
                                     });
  EXPECT_TRUE(set) << error;
  return set;
}

TEST_F(ModelDrawing, FiveThousandUnitsQueueAFullLevelAndDraw) {
  std::unique_ptr<UnitModelSet> set = OneTypeSet();
  ASSERT_TRUE(set);
  // The model draws as a two-frame mesh of one square.
  render::ModelRecord& unitModel = set->models[1];
  unitModel.kind = 1;
  unitModel.mesh.vertexCount = unitModel.mesh.drawnVertexCount = 6;
  unitModel.mesh.uv = MakeBuffer({0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1});
  unitModel.mesh.frames = {Frame(SquareXZ(-0.4f, 0.4f, 0, 0.8f))};
  unitModel.material[render::kMaterialMain] = Texture(1, 1, {255, 255, 255, 255});
  render::AnimationTrack track;
  track.keys = {Key(0.0f, 0)};
  unitModel.tracks = {track};

  world::ModelSetUnitTypes types(*set);
  LocalPlayerState player{1, 0};
  UnitTable units(100, 100, 1, 1, &types, &player, ScenarioSetupBlock{});
  EXPECT_EQ(PlaceUnitCrowd(units, 1, 5000, 1), 5000u);
  GameMap map;
  map.grid.levelCount = 1;
  map.grid.width = 100;
  map.grid.height = 100;
  map.grid.levelHeight = 1.0f;
  render::LightSet lights(8, 8);
  auto queue = MakeWorldQueue();
  ctx.set = set.get();
  ctx.map = &map;
  ctx.table = &units;
  ctx.lights = &lights;
  Scene();
  glScalef(0.08f, 0.08f, 0.08f);
  glTranslatef(-50.0f, 0.0f, 0.0f);
  EXPECT_EQ(QueueAndDrawWorld(*queue, ctx), kLevelCapacity);
  EXPECT_EQ(queue->batch.Count(0), kLevelCapacity);
  EXPECT_EQ(render::CurrentEffects(), nullptr);
  // Unit 20 of a row: centre x 20.5; the model's base sinks by N / 2, so it spans heights
  // -0.5..0.3.
  const std::array<int, 2> p = Project(0.08f * (20.5f - 50.0f), 0.08f * -0.1f);
  EXPECT_NE(Pixel(p[0], p[1]), (std::array<int, 4>{0, 64, 0, 255}));
  unitModel.Release();
}

// A billboard unit's tint follows the frame's time distance, not the game clock: the same
// frame drawn at game time 0 and at game time 30 gives the same pixels.
TEST_F(ModelDrawing, BillboardUnitsLookTheSameAtEveryGameTime) {
  std::unique_ptr<UnitModelSet> set = OneTypeSet();
  ASSERT_TRUE(set);
  render::ModelRecord& unitModel = set->models[1];
  unitModel.kind = 0;
  render::BillboardImage image;
  image.main = Texture(2, 2, std::vector<uint8_t>(16, 160));
  image.height = image.width = 2;
  unitModel.billboards = {image};
  render::AnimationTrack track;
  track.keys = {Key(0.0f, 0)};
  unitModel.tracks = {track};
  world::ModelSetUnitTypes types(*set);
  LocalPlayerState player{1, 0};
  UnitTable units(8, 8, 1, 1, &types, &player, ScenarioSetupBlock{});
  ASSERT_EQ(PlaceUnitCrowd(units, 1, 1, 1), 1u);
  GameMap map;
  map.grid.levelCount = 1;
  map.grid.width = map.grid.height = 8;
  map.grid.levelHeight = 1.0f;
  ctx.set = set.get();
  ctx.map = &map;
  ctx.table = &units;
  ctx.timeDistance = 0.0f;
  const auto frame = [&](double time) {
    ctx.gameTime = time;
    ctx.time = static_cast<float>(time);
    auto queue = MakeWorldQueue();
    Scene();
    QueueAndDrawWorld(*queue, ctx);
    return gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  };
  const std::vector<uint8_t> atStart = frame(0.0);
  size_t drawn = 0;
  for (size_t i = 0; i + 3 < atStart.size(); i += 4) drawn += atStart[i + 1] != 64 ? 1 : 0;
  EXPECT_GT(drawn, 0u);
  EXPECT_EQ(frame(30.0), atStart);
  unitModel.Release();
}

// The colour the terrain-object program gives a texel facing the sun (diffuse 1, no ambient,
// no fog): exposure, then the darkening by fog f, then the time effect at time distance t.
std::array<double, 3> LitObjectColour(const std::array<uint8_t, 3>& texel, double f, double t) {
  std::array<double, 3> rgb{};
  for (size_t i = 0; i < 3; ++i) rgb[i] = (1.0 - std::exp(-2.2 * texel[i] / 255.0)) * (1.0 - std::clamp(2.0 * f, 0.0, 1.0));
  const double intensity = 0.2125 * rgb[0] + 0.7154 * rgb[1] + 0.0721 * rgb[2];
  const double sepia[3] = {0.8, 0.4, 0.2};
  const double toward = std::clamp(-t, -0.5, 0.5);
  for (size_t i = 0; i < 3; ++i) {
    const double tint = intensity + (sepia[i] - intensity) * toward;
    rgb[i] = std::clamp(rgb[i] + (tint - rgb[i]) * -t, 0.0, 1.0) * 255.0;
  }
  return rgb;
}

// Terrain objects keep their texture's colour at every game time: the time effect follows the
// viewed time's distance from the present, not the clock. One outside the fog grid (the map's
// border) is darkened by the fog 0.3 there while the grid is in use, as in a game, and not at
// all while it is not (the level editor).
TEST_F(ModelDrawing, TerrainObjectsTakeTheirTextureColourLitAndFogged) {
  const std::array<uint8_t, 3> green{60, 110, 50};
  GameMap map;
  map.grid.levelCount = 1;
  map.grid.width = map.grid.height = 8;
  map.grid.levelHeight = 4.0f;
  TerrainObjectType tree;
  tree.footprint.used = true;
  tree.footprint.height = 1.0f;
  tree.footprint.SetBaseMask(1, std::vector<uint8_t>{1});
  tree.period = 1;
  render::ModelRecord& m = tree.model;
  m.kind = 1;
  m.footprint = tree.footprint;
  m.mesh.vertexCount = m.mesh.drawnVertexCount = 6;
  m.mesh.uv = MakeBuffer({0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1});
  m.mesh.frames = {Frame(SquareXZ(-0.4f, 0.4f, 0, 0.8f))};
  m.material[render::kMaterialMain] = Texture(1, 1, {green[0], green[1], green[2], 255});
  render::AnimationTrack track;
  track.keys = {Key(0.0f, 0)};
  m.tracks = {track};
  map.objectTypes.resize(2);
  map.objectTypes[1] = std::move(tree);
  // Rotation 4 turns the square's normal to the viewer. One on the border at cell (-1, 3),
  // one inside at (2, 3).
  map.objects = {GameMapObject{}, GameMapObject{-1, 3, 0, 4, 1, 1}, GameMapObject{2, 3, 0, 4, 1, 1}};

  std::unique_ptr<UnitModelSet> set = OneTypeSet();
  ASSERT_TRUE(set);
  world::ModelSetUnitTypes types(*set);
  LocalPlayerState player{1, 0};
  UnitTable units(8, 8, 1, 1, &types, &player, ScenarioSetupBlock{});
  ctx.set = set.get();
  ctx.map = &map;
  ctx.table = &units;
  // Centres at x -0.5 and 2.5; the square stands from height -0.5 to 0.3.
  const std::array<int, 2> border = Project(-0.5f, -0.1f), inside = Project(2.5f, -0.1f);

  struct Case {
    bool fogInUse;
    float timeDistance;
    double borderFog;
  };
  for (const Case& c : {Case{false, 0.0f, 0.0}, Case{true, 0.0f, 0.3}, Case{true, -0.5f, 0.3}, Case{false, 0.6f, 0.0}}) {
    SCOPED_TRACE(testing::Message() << "fog in use " << c.fogInUse << ", time distance " << c.timeDistance);
    units.ShowSightPreview(c.fogInUse);
    const_cast<std::vector<uint8_t>&>(units.FogGrid())[3 * 8 + 2] = 0;  // the inner object in sight
    ctx.timeDistance = c.timeDistance;
    for (double clock : {0.0, 40.0, 900.0}) {
      SCOPED_TRACE(clock);
      ctx.gameTime = clock;
      ctx.time = static_cast<float>(clock);
      auto queue = MakeWorldQueue();
      Scene();
      EXPECT_EQ(QueueAndDrawWorld(*queue, ctx), 2u);
      for (const auto& [at, fog] : {std::pair{border, c.borderFog}, std::pair{inside, 0.0}}) {
        const std::array<int, 4> got = Pixel(at[0], at[1]);
        const std::array<double, 3> want = LitObjectColour(green, fog, c.timeDistance);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 3.0) << "channel " << i << " fog " << fog;
      }
    }
  }
  map.objectTypes[1].model.Release();
}

TEST_F(ModelDrawing, UnitIconTakesItsOwnersColourAndTheGivenAlpha) {
  std::unique_ptr<UnitModelSet> set = OneTypeSet();
  ASSERT_TRUE(set);
  render::ModelRecord& m = set->models[1];
  m.kind = 1;
  m.iconTexture = Texture(32, 32, std::vector<uint8_t>(32 * 32 * 4, 255));
  m.iconTeamTexture = Texture(32, 32, std::vector<uint8_t>(32 * 32 * 4, 255));
  m.iconWidth = m.iconHeight = 32;
  ctx.set = set.get();
  ctx.playerColours[3] = {255, 0, 0, 255};
  ctx.playerColours[15] = {0, 0, 255, 255};
  auto iconAt = [&](uint16_t type, uint8_t owner, float alpha) {
    glViewport(0, 0, kSide, kSide);
    PlainScene(0, 0, 1, kClear);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, kSide, 0, kSide, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    UnitRecord r;
    r.type = type;
    r.owner = owner;
    DrawUnitIcon(ctx, r, 10, 10, 20, alpha);
    glDisable(GL_BLEND);
    return Pixel(20, 20);
  };
  // Team pass in the owner's colour at half alpha over the white icon at half alpha.
  const std::array<int, 4> red = iconAt(1, 3, 0.5f);
  // Red: the white pass leaves 0.5 x 255 over the clear 0; the red pass 0.5 x 255 + 0.5 x that.
  EXPECT_NEAR(red[0], 0.5 * 255 + 0.5 * (0.5 * 255), 3);
  EXPECT_LT(red[2], 80);
  // Owners past the table take the neutral entry; an unknown type draws nothing.
  const std::array<int, 4> neutral = iconAt(1, 200, 1.0f);
  EXPECT_EQ(neutral[2], 255);
  EXPECT_EQ(neutral[0], 0);
  EXPECT_EQ(iconAt(900, 3, 1.0f), (std::array<int, 4>{0, 64, 0, 255}));
  m.Release();
}

TEST_F(ModelDrawing, BlobShadowsLieUnderUnitsInSight) {
  std::unique_ptr<UnitModelSet> set = OneTypeSet();
  ASSERT_TRUE(set);
  world::ModelSetUnitTypes types(*set);
  LocalPlayerState player{1, 0};
  UnitTable units(16, 16, 1, 1, &types, &player, ScenarioSetupBlock{});
  GameMap map;
  map.grid.levelCount = 1;
  map.grid.width = map.grid.height = 16;
  map.grid.stride = map.grid.totalRows = 16;
  map.grid.levelHeight = 1.0f;
  map.grid.heightScale = 1.0f;
  map.grid.AllocateLayers();
  ASSERT_EQ(PlaceUnitCrowd(units, 1, 2, 7), 2u);  // cells (0, 0) and (7, 0)
  units.Record(static_cast<uint16_t>(units.FirstUnitSlot())).y = 4;
  units.Record(static_cast<uint16_t>(units.FirstUnitSlot())).x = 4;
  units.Record(static_cast<uint16_t>(units.FirstUnitSlot() + 1)).y = 11;
  units.Record(static_cast<uint16_t>(units.FirstUnitSlot() + 1)).x = 11;
  units.ShowSightPreview(true);  // the fog grid in use, as in a game
  std::vector<uint8_t>& fog = const_cast<std::vector<uint8_t>&>(units.FogGrid());
  fog[4 * 16 + 4] = 0;
  fog[11 * 16 + 11] = 40;  // 0.16: too dim for a shadow
  auto queue = MakeWorldQueue();
  ctx.set = set.get();
  ctx.map = &map;
  ctx.table = &units;
  ctx.blobShadowTexture = Texture(4, 4, std::vector<uint8_t>(4 * 4 * 4, 255));
  ASSERT_EQ(QueueWorld(*queue, ctx), 2u);
  // Seen from above: the ground's x to the right, its y (z) downwards, half a unit a cell.
  auto draw = [&] {
    Scene();
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glScalef(0.5f, 0.5f, 0.5f);
    glTranslatef(-8.0f, 0.0f, -8.0f);
    DrawShadowDecals(*queue, ctx);
    glDisable(GL_TEXTURE_2D);
  };
  auto ground = [](float x, float y) { return Project(0.5f * (x - 8.0f), -0.5f * (y - 8.0f)); };
  const std::array<int, 4> clear{0, 64, 0, 255};
  draw();
  // A one-cell patch runs between the cell centres around the unit's centre: 4.5..5.5.
  const std::array<int, 2> lit = ground(5.0f, 5.0f), dim = ground(12.0f, 12.0f), beside = ground(7.5f, 5.0f);
  EXPECT_NE(Pixel(lit[0], lit[1]), clear);
  EXPECT_EQ(Pixel(dim[0], dim[1]), clear);
  EXPECT_EQ(Pixel(beside[0], beside[1]), clear);
  // With a shadow map the blob gives way.
  ctx.shadowMapSize = 1024;
  draw();
  EXPECT_EQ(Pixel(lit[0], lit[1]), clear);
}

}  // namespace
}  // namespace world
