// Terrain drawing read back from a real GL context (Xvfb, Mesa): tile textures loaded from
// pictures in the folder, a camera straight down over 2 x 2 blocks of red and blue tiles,
// an animated tile's frame, the sky above the horizon; shaders on and off.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "DemoScenario.h"
#include "GLTestSupport.h"
#include "TerrainRecipe.h"
#include "sys/Files.h"
#include "config/Configuration.h"
#include "platform/GLExtensions.h"
#include "render/Camera.h"
#include "render/EffectsObjects.h"
#include "render/SharedEffectTextures.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "writers/FootprintModelWriter.h"
#include "writers/ImageWriter.h"
#include "writers/MapFileWriter.h"
#include "writers/TileSetWriter.h"

namespace {

constexpr int kSide = 256;

// 1 - exp(-2.2 c) as a byte: the map program's exposure of a fully lit colour channel.
double Exposed(double c) { return 255.0 * (1.0 - std::exp(-2.2 * c)); }

void SetFloat(std::array<uint8_t, 52>& tile, size_t offset, float value) { std::memcpy(&tile[offset], &value, 4); }

// A GL context with the effects made for one light, without precise lighting or filtered
// shadows: `shadowMapSize` 0 draws no shadows. The map a test builds goes before the effects.
class TerrainFixture : public gltest::GLTest {
 protected:
  TerrainFixture() : GLTest(kSide, kSide) {}

  void StartEffects(int shadowMapSize) {
    Configuration c;
    c.NumLightSources = 1;
    c.PreciseLighting = 0;
    c.ShadowMapSize = shadowMapSize;
    c.PCFShadows = 0;
    resources_.Create(c, [](void* buffer, size_t size) {
      std::memset(buffer, 128, size);
      return true;
    });
    ASSERT_NE(render::Effects(), nullptr);
  }

  void TearDown() override {
    map_.reset();
    resources_.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLTest::TearDown();
  }

  render::EffectsResources resources_;
  std::unique_ptr<GameMap> map_;
};

class TerrainGL : public TerrainFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    platform::ShadersEnabled = GetParam();
    StartEffects(0);
  }

  // A solid picture "<name>-<frame>-rgb.png" in the test's folder.
  void WritePicture(const std::string& name, int frame, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 8 * 8; ++i) pixels.insert(pixels.end(), {r, g, b});
    ASSERT_TRUE(content::WritePng(Folder() + "/" + name + "-" + std::to_string(frame) + "-rgb.png", 8, 8, 3, pixels));
  }

  // A 4 x 4 map in an 8 x 8 stored grid (border 2) whose tiles come from `tileAt` over
  // playable cells (the border repeats the nearest one), and a tile set with `sets`.
  void MakeMap(const std::function<uint8_t(int, int)>& tileAt, content::TileSetContent tileSet,
               float heightScale = 10.0f) {
    content::MapFileContent m;
    m.width = m.height = 4;
    m.storedWidth = m.storedHeight = 8;
    m.columnOffset = m.rowOffset = 2;
    m.layerCount = 1;
    m.heightScale = heightScale;
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        m.tiles.push_back(tileAt(std::clamp(column - 2, 0, 3), std::clamp(row - 2, 0, 3)));
        m.heights.push_back(0);
      }
    }
    testing_support::WriteFile(Folder() + "/t.cmap", content::WriteMapFile(m));
    testing_support::WriteFile(Folder() + "/t.til", content::WriteTileSet(tileSet));
    std::string error;
    map_ = GameMap::LoadScenarioMap(Folder(), "t.cmap", "t.til", true, error);
    ASSERT_TRUE(map_) << error;
  }

  // Looks straight down on the map's middle: the window spans world x and z from -0.5 to
  // 4.5, screen right = +x, screen up = -z.
  void TopDownCamera(Camera& camera) {
    camera.SetUpTwoDimensional(-2.5f, 2.5f, -2.5f, 2.5f, 1.0f, 100.0f, kSide, kSide, 0, 0);
    camera.SetPosition(2.0f, 50.0f, 2.0f);
    camera.SetAngles(90.0f, 0.0f);
    camera.ApplyWhole();
  }

  // A white light from `towards` (eye space: straight along the ground's normal for the
  // camera looking down), no ambient light, no fog; the window cleared to (r, g, b).
  void PlainLight(float r, float g, float b, std::array<float, 3> towards = {0, 0, 1}) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const float white[4] = {1, 1, 1, 1};
    const float none[4] = {0, 0, 0, 1};
    const float towardsViewer[4] = {towards[0], towards[1], towards[2], 0};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_POSITION, towardsViewer);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glPopMatrix();
    glFogf(GL_FOG_DENSITY, 0.0f);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // The window pixel of a world ground point under TopDownCamera.
  static std::array<int, 2> PixelOf(double worldX, double worldZ) {
    return {static_cast<int>((worldX + 0.5) / 5.0 * kSide), static_cast<int>((2.0 - worldZ + 2.5) / 5.0 * kSide)};
  }

  static std::array<int, 3> ReadPixel(int x, int y) {
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, y, 1, 1);
    return {p[0], p[1], p[2]};
  }

  // The byte a fully lit texture channel gives on the path under test.
  static double Lit(uint8_t channel) {
    return GetParam() ? Exposed(channel / 255.0) : static_cast<double>(channel);
  }

  void ExpectColour(const std::array<int, 3>& got, double r, double g, double b, const std::string& what) {
    EXPECT_NEAR(got[0], r, 2.0) << what;
    EXPECT_NEAR(got[1], g, 2.0) << what;
    EXPECT_NEAR(got[2], b, 2.0) << what;
  }
};

content::TileSetContent TwoTileSet() {
  content::TileSetContent set;
  set.tileNames[0] = "sky";
  set.tileNames[1] = "red";
  set.tileNames[2] = "blue";
  for (uint8_t t : {0, 1, 2}) {
    set.tiles[t][0] = 0x80;
    SetFloat(set.tiles[t], GameMap::kTileScaleOffset, 1.0f);
    set.tiles[t][GameMap::kTileSetIndexOffset] = t;
  }
  return set;
}

TEST_P(TerrainGL, BlocksOfRedAndBlueTilesReadBackBlockByBlock) {
  WritePicture("red", 0, 255, 0, 0);
  WritePicture("blue", 0, 0, 0, 255);
  // Blocks of 2 x 2 cells: red where the block indices add up to an even number.
  MakeMap([](int x, int y) { return static_cast<uint8_t>(((x / 2 + y / 2) % 2) == 0 ? 1 : 2); }, TwoTileSet());
  EXPECT_EQ(map_->textureSets[1].frameCount, 1u);
  EXPECT_EQ(map_->textureSets[2].frameCount, 1u);
  EXPECT_FLOAT_EQ(map_->textureSets[1].mean[0], 1.0f);  // reference colours in linear light
  EXPECT_FLOAT_EQ(map_->textureSets[1].mean[2], 0.0f);
  Camera camera;
  TopDownCamera(camera);
  PlainLight(0, 0, 0);
  map_->Draw(camera, render::Effects()->map.get(), render::Effects()->mapDepth.get(), 0.0);
  for (int by = 0; by < 2; ++by) {
    for (int bx = 0; bx < 2; ++bx) {
      // The quad between the block's four vertices lies wholly in the block: cells are drawn
      // centred, so vertex (x, y) sits at world (x + 0.5, y + 0.5).
      const auto p = PixelOf(2 * bx + 1.0, 2 * by + 1.0);
      const bool red = (bx + by) % 2 == 0;
      ExpectColour(ReadPixel(p[0], p[1]), red ? Lit(255) : 0, 0, red ? 0 : Lit(255),
                   "block " + std::to_string(bx) + "," + std::to_string(by));
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(TerrainGL, AnAnimatedTileAtFiveEighthsOfItsPeriodShowsFrameTwoOfFour) {
  const uint8_t frames[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  for (int f = 0; f < 4; ++f) WritePicture("water", f, frames[f][0], frames[f][1], frames[f][2]);
  content::TileSetContent set = TwoTileSet();
  set.tileNames[1] = "water";
  SetFloat(set.tiles[1], GameMap::kTilePeriodOffset, 8.0f);
  // Height scale 0 (the engine takes it): the ground is flat and its normal points up.
  MakeMap([](int, int) { return uint8_t{1}; }, set, 0.0f);
  ASSERT_EQ(map_->textureSets[1].frameCount, 4u);
  for (double time : {5.0, 13.0}) {
    Camera camera;
    TopDownCamera(camera);
    PlainLight(0, 0, 0);
    map_->Draw(camera, render::Effects()->map.get(), render::Effects()->mapDepth.get(), time);
    const auto p = PixelOf(2.0, 2.0);
    ExpectColour(ReadPixel(p[0], p[1]), 0, 0, Lit(255), "time " + std::to_string(time));
  }
}

TEST_P(TerrainGL, TheSkyShowsAboveTheHorizon) {
  WritePicture("red", 0, 255, 0, 0);
  WritePicture("sky", 0, 0, 255, 0);
  MakeMap([](int, int) { return uint8_t{1}; }, TwoTileSet());
  Camera camera;
  camera.SetUpPerspective(1.0f, 0.1f, 1000.0f, kSide, kSide, 0, 0);
  camera.SetPosition(2.0f, 0.5f, 4.0f);
  camera.SetAngles(0.0f, 0.0f);  // level, looking along -z over the map
  camera.ApplyWhole();
  PlainLight(0, 0, 0, {0, 1, 0});  // from above
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  map_->DrawSky(camera.x, camera.y, camera.z, 0.0, 100.0f);
  glDepthMask(GL_TRUE);
  EXPECT_EQ(map_->textureSets[0].frameCount, 1u);
  // Above the horizon: the sky's picture, unlit.
  ExpectColour(ReadPixel(kSide / 2, kSide - 20), 0, 255, 0, "above the horizon");
  // The ground in front hides the lower sphere.
  map_->Draw(camera, render::Effects()->map.get(), render::Effects()->mapDepth.get(), 0.0);
  const auto below = ReadPixel(kSide / 2, 20);
  EXPECT_GT(below[0], 100) << "ground below the horizon";
  EXPECT_LT(below[1], 30);
  ExpectColour(ReadPixel(kSide / 2, kSide - 20), 0, 255, 0, "sky after the ground");
}

TEST_P(TerrainGL, ATextureSetIndexOf256OrMoreDrawsNothing) {
  WritePicture("red", 0, 255, 0, 0);
  content::TileSetContent set = TwoTileSet();
  set.tiles[1][GameMap::kTileSetIndexOffset] = 0x2C;
  set.tiles[1][GameMap::kTileSetIndexOffset + 1] = 0x01;  // 300
  MakeMap([](int, int) { return uint8_t{1}; }, set);
  EXPECT_EQ(map_->TileTextureSetIndex(1), 300u);
  Camera camera;
  TopDownCamera(camera);
  PlainLight(0.0f, 0.0f, 1.0f);
  map_->Draw(camera, render::Effects()->map.get(), render::Effects()->mapDepth.get(), 0.0);
  const auto p = PixelOf(2.0, 2.0);
  ExpectColour(ReadPixel(p[0], p[1]), 0, 0, 255, "the clear colour");
}

TEST_P(TerrainGL, ThePassabilityGridIsGreenWhereAUnitMayStand) {
  content::TileSetContent set = TwoTileSet();
  set.tiles[2][0] = 0x00;  // tile 2 impassable
  set.models.push_back({"rock.mdl", 0});
  MakeMap([](int x, int y) { return static_cast<uint8_t>(x == 3 && y == 0 ? 2 : 1); }, set);
  // A rock standing on cell (1, 2).
  testing_support::WriteFile(Folder() + "/rock.mdl", content::EncodeFootprintModel(content::FootprintModelFile{}));
  std::string error;
  ASSERT_TRUE(map_->LoadTileSet(Folder() + "/t.til", Folder(), error)) << error;
  map_->SetObjects({GameMapObject{}, GameMapObject{1, 2, 0, 0, 0, 1}});
  Camera camera;
  TopDownCamera(camera);
  PlainLight(0, 0, 0);
  glDisable(GL_DEPTH_TEST);
  map_->DrawPassabilityGrid(camera, false, 90);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const double alpha = 70.0;
  // Vertex (x, y) sits at world (x + 0.5, y + 0.5): its colour is its cell's.
  const struct {
    int x, y;
    bool free;
    const char* what;
  } cells[] = {{0, 0, true, "open ground"}, {2, 1, true, "open ground"}, {1, 2, false, "under the rock"},
               {3, 0, false, "impassable tile"}, {-1, 1, false, "border"}, {2, 4, false, "border"}};
  for (const auto& c : cells) {
    const auto p = PixelOf(c.x + 0.5, c.y + 0.5);
    ExpectColour(ReadPixel(p[0], p[1]), c.free ? 0 : alpha, c.free ? alpha : 0, 0, c.what);
  }
}

TEST_P(TerrainGL, GroundPatchesFollowTheGroundAndStopAtTheStoredGrid) {
  MakeMap([](int, int) { return uint8_t{1}; }, TwoTileSet());
  Camera camera;
  TopDownCamera(camera);
  PlainLight(0, 0, 1);
  GLuint red = 0;
  glGenTextures(1, &red);
  glBindTexture(GL_TEXTURE_2D, red);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const uint8_t texel[4] = {255, 0, 0, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glColor4f(1, 1, 1, 1);
  // Two cells around (2, 2): vertices 1..3, world 1.5..3.5.
  map_->DrawGroundPatch(2.0f, 2.0f, 0, 2, 30.0f, 0);
  // Four cells around the stored grid's corner: only its part on the grid is drawn.
  map_->DrawGroundPatch(-2.0f, -2.0f, 0, 4, -1.0f, 0);
  // Nothing off the stored grid, on a level the map lacks, or of size 0.
  map_->DrawGroundPatch(40.0f, 2.0f, 0, 2, 0.0f, 0);
  map_->DrawGroundPatch(2.0f, 2.0f, 1, 2, 0.0f, 0);
  map_->DrawGroundPatch(1.0f, 1.0f, 0, 0, 0.0f, 0);
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &red);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const struct {
    double x, z;
    bool patch;
  } points[] = {{2.5, 2.5, true}, {1.7, 3.3, true}, {0.0, 0.0, true}, {1.0, 1.0, false}, {4.0, 1.0, false}};
  for (const auto& point : points) {
    const auto p = PixelOf(point.x, point.z);
    ExpectColour(ReadPixel(p[0], p[1]), point.patch ? 255 : 0, 0, point.patch ? 0 : 255,
                 std::to_string(point.x) + "," + std::to_string(point.z));
  }
}

// The demo's ground and sky with its own textures (rendered from data/terrain), seen from
// above one corner; the picture is kept in build/pictures for people.
TEST_P(TerrainGL, DemoScreenshot) {
  std::string error;
  ASSERT_TRUE(demo::WriteDemoScenario(Folder(), error)) << error;
  for (const auto& entry : std::filesystem::directory_iterator(VORLEN_DATA_TERRAIN)) {
    std::string text;
    terrain::Recipe recipe;
    ASSERT_TRUE(sys::ReadWholeFile(entry.path().string(), text));
    ASSERT_TRUE(terrain::ParseRecipe(text, recipe, error)) << error;
    ASSERT_TRUE(terrain::WritePictures(recipe, Folder(), error)) << error;
  }
  map_ = GameMap::LoadScenarioMap(Folder(), "demo.cmap", "demo.til", true, error);
  ASSERT_TRUE(map_) << error;
  EXPECT_EQ(map_->textureSets[2].frameCount, 4u);  // water
  EXPECT_EQ(map_->TileName(3), "Path");
  Camera camera;
  camera.SetUpPerspective(1.0f, 0.5f, 2000.0f, kSide, kSide, 0, 0);
  camera.SetPosition(-6.0f, 14.0f, 40.0f);
  camera.SetAngles(30.0f, 40.0f);  // down over the field, towards its middle
  camera.ApplyWhole();
  PlainLight(0, 0, 0, {0.3f, 0.9f, 0.3f});
  glDepthMask(GL_FALSE);
  map_->DrawSky(camera.x, camera.y, camera.z, 0.0, 400.0f);
  glDepthMask(GL_TRUE);
  map_->Draw(camera, render::Effects()->map.get(), render::Effects()->mapDepth.get(), 0.7);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::vector<uint8_t> pixels = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  // Sky at the top (blue above red), ground at the bottom (green above blue on the grass).
  const auto at = [&pixels](int x, int y) { return &pixels[(static_cast<size_t>(y) * kSide + x) * 4]; };
  EXPECT_GT(at(kSide / 2, kSide - 4)[2], at(kSide / 2, kSide - 4)[0]);
  EXPECT_GT(at(kSide / 2, 20)[1], at(kSide / 2, 20)[2]);
  if (GetParam()) {
    std::vector<uint8_t> topDown;
    for (int y = kSide - 1; y >= 0; --y) {
      for (int x = 0; x < kSide; ++x) topDown.insert(topDown.end(), at(x, y), at(x, y) + 3);
    }
    std::filesystem::create_directories(VORLEN_PICTURES);
    EXPECT_TRUE(content::WritePng(std::string(VORLEN_PICTURES) + "/demo-terrain.png", kSide, kSide, 3, topDown));
  }
}

// The demo's definitions with uploads on: the unit models (from data/models) and the shot's
// texture set become GL objects, and the terrain objects' models too.
TEST_P(TerrainGL, TheDemoModelsBecomeGLObjects) {
  const std::string folder = VORLEN_DEMO_LEVELS;
  std::string error;
  UnitModelSetOptions options;
  std::unique_ptr<UnitModelSet> set = UnitModelSet::Load(folder + "/demo.ocs", folder, 0, options, error);
  ASSERT_TRUE(set) << error;
  ASSERT_EQ(set->models.size(), 2u);
  // The rifleman is a billboard strip of eight facings (and its shot's picture), the walker a
  // key-frame mesh.
  const render::ModelRecord& rifleman = set->models[0];
  EXPECT_TRUE(rifleman.loaded);
  EXPECT_EQ(rifleman.kind, 0);
  ASSERT_EQ(rifleman.billboards.size(), 2u);
  EXPECT_NE(rifleman.billboards[0].main, 0u);
  EXPECT_NE(rifleman.billboards[0].team, 0u);
  EXPECT_EQ(rifleman.billboards[0].rotationMask, 255);
  const render::ModelRecord& walker = set->models[1];
  EXPECT_TRUE(walker.loaded);
  EXPECT_EQ(walker.kind, 1);
  EXPECT_NE(walker.mesh.uv, 0u);
  EXPECT_EQ(walker.mesh.frames.size(), 4u);
  const int32_t shot = set->textures.FindByName("shot");
  ASSERT_GE(shot, 0);
  EXPECT_NE(set->textures.entries[static_cast<size_t>(shot)].main, 0u);
  map_ = GameMap::LoadScenarioMap(folder, "demo.cmap", "demo.til", true, error);
  ASSERT_TRUE(map_) << error;
  ASSERT_EQ(map_->objectTypes.size(), 3u);
  EXPECT_FALSE(map_->objectTypes[0].model.loaded) << "type 0 is none";
  EXPECT_TRUE(map_->objectTypes[1].model.loaded);
  EXPECT_FLOAT_EQ(map_->objectTypes[1].model.footprint.height, 3.0f);  // the tree
  EXPECT_EQ(map_->objectTypes[1].model.kind, 1);  // a swaying mesh
  EXPECT_EQ(map_->objectTypes[1].model.mesh.frames.size(), 3u);
  EXPECT_EQ(map_->objectTypes[1].period, 40);
  EXPECT_TRUE(map_->objectTypes[2].model.loaded);
  EXPECT_FLOAT_EQ(map_->objectTypes[2].model.footprint.height, 1.0f);  // the rock
  EXPECT_EQ(map_->objectTypes[2].model.kind, 1);  // a still mesh
  EXPECT_FALSE(map_->objectTypes[2].model.mesh.frames.empty());
  set.reset();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A round hill under a high sun, drawn through the shadow pass as the world frame draws it:
// the light stands steeper than any slope of the hill, so no part of the ground can shade
// another and every pixel of it is lit. The hill's cells bend (its height is no sum of a
// column's and a row's part), so a depth pass that split them along other diagonals than the
// drawn ground would leave half-cell dark patches on it.
class TerrainShadowGL : public TerrainFixture {
 protected:
  static constexpr int kPlayable = 24;
  static constexpr int kBorder = 2;
  static constexpr int kStored = kPlayable + 2 * kBorder;
  static constexpr float kHeightScale = 12.0f;

  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    platform::ShadersEnabled = true;
    StartEffects(1024);
  }

  // Height byte of playable cell (x, y): a bell around the map's middle, 255 at its top.
  static int HillByte(int x, int y) {
    const double dx = x - kPlayable / 2.0, dy = y - kPlayable / 2.0;
    return static_cast<int>(std::lround(255.0 * std::exp(-(dx * dx + dy * dy) / 36.0)));
  }
  static double HillHeight(int x, int y) { return HillByte(x, y) * kHeightScale / 255.0; }

  // The steepest slope of any triangle the ground can be cut into: both legs of every
  // half-cell, either diagonal.
  static double SteepestSlope() {
    double steepest = 0.0;
    for (int y = 0; y + 1 < kPlayable; ++y) {
      for (int x = 0; x + 1 < kPlayable; ++x) {
        const double h00 = HillHeight(x, y), h10 = HillHeight(x + 1, y), h01 = HillHeight(x, y + 1),
                     h11 = HillHeight(x + 1, y + 1);
        for (const auto& [dx, dy] : {std::pair{h10 - h00, h01 - h00}, std::pair{h11 - h01, h11 - h10},
                                     std::pair{h11 - h01, h01 - h00}, std::pair{h10 - h00, h11 - h10}})
          steepest = std::max(steepest, std::hypot(dx, dy));
      }
    }
    return steepest;
  }

  void MakeHill() {
    content::MapFileContent m;
    m.width = m.height = kPlayable;
    m.storedWidth = m.storedHeight = kStored;
    m.columnOffset = m.rowOffset = kBorder;
    m.layerCount = 1;
    m.heightScale = kHeightScale;
    for (int row = 0; row < kStored; ++row) {
      for (int column = 0; column < kStored; ++column) {
        m.tiles.push_back(1);
        m.heights.push_back(static_cast<uint8_t>(HillByte(std::clamp(column - kBorder, 0, kPlayable - 1),
                                                          std::clamp(row - kBorder, 0, kPlayable - 1))));
      }
    }
    std::vector<uint8_t> white(8 * 8 * 3, 255);
    ASSERT_TRUE(content::WritePng(Folder() + "/white-0-rgb.png", 8, 8, 3, white));
    content::TileSetContent set = TwoTileSet();
    set.tileNames[1] = "white";
    testing_support::WriteFile(Folder() + "/h.cmap", content::WriteMapFile(m));
    testing_support::WriteFile(Folder() + "/h.til", content::WriteTileSet(set));
    std::string error;
    map_ = GameMap::LoadScenarioMap(Folder(), "h.cmap", "h.til", true, error);
    ASSERT_TRUE(map_) << error;
  }
};

TEST_F(TerrainShadowGL, AHillUnderASunSteeperThanItsSlopesHasNoDarkPatches) {
  ASSERT_NO_FATAL_FAILURE(MakeHill());
  // The sun 75 degrees high, from 30 degrees round from +x.
  const double elevation = 75.0 * M_PI / 180.0, azimuth = 30.0 * M_PI / 180.0;
  const Vec3d towardsSun = {std::cos(elevation) * std::cos(azimuth), std::sin(elevation),
                            std::cos(elevation) * std::sin(azimuth)};
  const double steepest = SteepestSlope();
  ASSERT_GT(steepest, 0.8) << "a hill, not a plain";
  ASSERT_LT(std::atan(steepest), elevation - 10.0 * M_PI / 180.0) << "the sun stands well above every slope";
  // No normal leans further than the steepest slope, so the light meets every vertex at least
  // at this angle above its surface: the dimmest lit value (exposure 2.2 of a white texture).
  const double dimmestLight = std::sin(elevation - std::atan(steepest));
  const double dimmestLit = 255.0 * (1.0 - std::exp(-2.2 * dimmestLight));

  // Straight down over the hill (world x and z 5.5 to 19.5; every pixel on the ground).
  Camera game;
  game.SetUpTwoDimensional(-7.0f, 7.0f, -7.0f, 7.0f, 1.0f, 100.0f, kSide, kSide, 0, 0);
  game.SetPosition(12.5f, 50.0f, 12.5f);
  game.SetAngles(90.0f, 0.0f);
  game.ApplyWhole();

  // The shadow pass of the world frame: the light's box fitted to the view, the ground's depth
  // with the pass's polygon offset.
  Camera shadow;
  shadow.SetUpShadowMap(-200.0f, 200.0f, kHeightScale * 1.41421f, 1024, 1024);
  shadow.CreateRenderTargets(0, 0);
  ASSERT_NE(shadow.depthTexture, 0u);
  Camera::SetUpShadowCamera(shadow, game, static_cast<float>(map_->LevelCount()) * map_->LevelHeight(),
                            {-towardsSun[0], -towardsSun[1], -towardsSun[2]});
  glEnable(GL_DEPTH_TEST);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(2.0f, 2.0f);
  map_->Draw(shadow, render::Effects()->map.get(), render::Effects()->mapDepth.get(), 0.0);
  glDisable(GL_POLYGON_OFFSET_FILL);

  // The main pass: the sun alone, no ambient light, no fog.
  game.ApplyWhole();
  const float white[4] = {1, 1, 1, 1};
  const float none[4] = {0, 0, 0, 1};
  const float sun[4] = {static_cast<float>(towardsSun[0]), static_cast<float>(towardsSun[1]),
                        static_cast<float>(towardsSun[2]), 0.0f};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_POSITION, sun);  // world direction: the camera's view is loaded
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  glFogf(GL_FOG_DENSITY, 0.0f);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  map_->Draw(game, render::Effects()->map.get(), render::Effects()->mapDepth.get(), 0.0);
  glFinish();
  const std::vector<uint8_t> pixels = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  size_t dark = 0, sky = 0;
  int firstX = -1, firstY = -1;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + static_cast<size_t>(x)) * 4];
      if (p[2] == 255 && p[0] == 0) ++sky;
      // The ground is grey: the darkest of its channels stands for it.
      if (std::min({p[0], p[1], p[2]}) < dimmestLit / 2.0) {
        if (dark++ == 0) firstX = x, firstY = y;
      }
    }
  }
  EXPECT_EQ(sky, 0u) << "the view lies wholly on the ground";
  EXPECT_EQ(dark, 0u) << "pixels below half of the dimmest lit value " << dimmestLit << ", the first at window ("
                      << firstX << ", " << firstY << ")";
}

INSTANTIATE_TEST_SUITE_P(Shaders, TerrainGL, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("On") : std::string("Off"); });

}  // namespace
