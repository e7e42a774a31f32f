// The minimap's terrain picture of the demo under Xvfb: N is the largest power of two within
// the window, map texels differ from the black margins, and drawing it leaves the window's
// back buffer, the GL state, the fog grid and the unit tree as they were; reaction 252 draws
// it again, and only resets without a minimap.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "GLTestSupport.h"
#include "config/Configuration.h"
#include "host/ScenarioSettings.h"
#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "panels/Minimap.h"
#include "panels/MinimapTerrain.h"
#include "render/SharedEffectTextures.h"
#include "session/LocalPlayerState.h"
#include "world/GameMap.h"
#include "world/ModelDrawing.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "writers/ImageWriter.h"

namespace {

// With this 512 by 384 window the terrain picture is 256 texels square: 256 is the largest power
// of two not above the shorter side, 384, which the first size case checks.
constexpr int kWidth = 512, kHeight = 384;

// Each test gets a GL context of kWidth by kHeight, the loaded demo map and unit models, and an
// in-game root built from an empty skin; the root's observer appends each reported call to calls.
class MinimapTerrain : public gltest::GLTest {
 protected:
  MinimapTerrain() : GLTest(kWidth, kHeight) {}

  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    // The default configuration: the programs read a shadow map.
    Configuration c;
    // The fill callback sets every byte of each requested buffer to 128 and returns true, so every
    // data request from Create succeeds with one uniform value.
    resources_.Create(c, [](void* buffer, size_t size) {
      std::memset(buffer, 128, size);
      return true;
    });
    const std::string folder = VORLEN_DEMO_FOLDER;
    std::string error;
    // A failed load returns null and leaves the reason in error, which the assertion prints.
    map = GameMap::LoadScenarioMap(folder, "demo.cmap", "demo.til", true, error);
    ASSERT_TRUE(map) << error;
    UnitModelSetOptions options;
    models = UnitModelSet::Load(folder + "/demo.ocs", folder, 0, options, error);
    ASSERT_TRUE(models) << error;
    SkinFile skin;
    skin.designWidth = kWidth;
    skin.designHeight = kHeight;
    // 700 settings leave room for setting 252, which the reaction test sets and reads back.
    skin.settingCount = 700;
    root = std::make_unique<InterfaceRoot>(kWidth, kHeight, "probe.skn", 0, 0, 1.0f, skin.settingCount);
    root->BuildFromSkin(skin, nullptr);
    root->inGame = true;
    root->gameMap = map.get();
    // The reaction test searches these strings for "reaction 252" and "reset 252".
    root->observer = [this](const std::string& call) { calls.push_back(call); };
  }

  void TearDown() override {
    // Teardown runs in the reverse order of setup: the root, which holds a raw pointer to the map,
    // goes before the map. The effect resources and the glGetError check come before
    // GLTest::TearDown, while the context still exists.
    root.reset();
    models.reset();
    map.reset();
    resources_.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLTest::TearDown();
  }

  // The texture's level 0, RGB rows bottom first.
  static std::vector<uint8_t> TexturePixels(uint32_t texture, int n) {
    std::vector<uint8_t> rgb(static_cast<size_t>(n) * n * 3, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // An alignment of 1 packs rows as exactly n times 3 bytes; with the default 4, a size such as
    // 1 would pad each row past the buffer sized here.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    // This puts back GL's default alignment of 4, the value the state test expects rendering to
    // leave.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return rgb;
  }

  render::EffectsResources resources_;
  std::unique_ptr<GameMap> map;
  std::unique_ptr<UnitModelSet> models;
  std::unique_ptr<InterfaceRoot> root;
  std::vector<std::string> calls;
};

// The result is the largest power of two not above the smaller side or the limit: 1280 by 1024
// with limit 300 gives 256, and a side of zero or less gives 0.
TEST(MinimapTerrainSize, LargestPowerOfTwoWithinTheScreen) {
  const struct {
    int32_t w, h, limit, n;
  } cases[] = {{512, 384, 1 << 30, 256}, {1280, 1024, 1 << 30, 1024}, {1024, 1024, 1 << 30, 1024},
               {1, 1, 1 << 30, 1},       {0, 600, 1 << 30, 0},        {800, -5, 1 << 30, 0},
               {1280, 1024, 512, 512},   {1280, 1024, 300, 256}};
  for (const auto& c : cases)
    EXPECT_EQ(panels::TerrainTextureSize(c.w, c.h, c.limit), c.n) << c.w << " x " << c.h << " limit " << c.limit;
}

TEST(MinimapTerrainSize, FactorsAndTheMapsPartOfThePicture) {
  float wf = 0, hf = 0;
  // The factors give the share of the picture each side of the map covers: the longer side gets 1
  // and the shorter its ratio, so 64 by 32 gives 1 and 0.5. A zero side gives 1 and 1.
  panels::TerrainFactors(64, 64, wf, hf);
  EXPECT_EQ(wf, 1.0f);
  EXPECT_EQ(hf, 1.0f);
  panels::TerrainFactors(64, 32, wf, hf);
  EXPECT_EQ(wf, 1.0f);
  EXPECT_EQ(hf, 0.5f);
  panels::TerrainFactors(16, 64, wf, hf);
  EXPECT_EQ(wf, 0.25f);
  EXPECT_EQ(hf, 1.0f);
  panels::TerrainFactors(0, 64, wf, hf);
  EXPECT_EQ(wf, 1.0f);
  EXPECT_EQ(hf, 1.0f);
  // A 2:1 map fills the picture's width and its middle half of rows; cell row 0 is the upper
  // row, which GL keeps at the higher t.
  const panels::TerrainTexCoords c = panels::TerrainMapTexCoords(64, 32);
  EXPECT_EQ(c.s0, 0.0f);
  EXPECT_EQ(c.s1, 1.0f);
  // Half the rows, centred: 0.5 plus or minus a quarter gives t from 0.25 to 0.75.
  EXPECT_EQ(c.tTop, 0.75f);
  EXPECT_EQ(c.tBottom, 0.25f);
}

TEST_F(MinimapTerrain, TheDemoMapFillsItsPartOfThePictureAndTheMarginsStayBlack) {
  panels::UI_Map window(*root, map.get(), models.get());
  ASSERT_NE(window.TerrainTexture(), 0u);
  EXPECT_EQ(window.TerrainSize(), 256);
  const int n = window.TerrainSize();
  const std::vector<uint8_t> rgb = TexturePixels(window.TerrainTexture(), n);
  // The map is centred in a square of m cells. For a 64 by 32 map and n of 256, side is 4 texels a
  // cell, mx is 0 and my is 16 times 4, or 64 rows of margin above and below.
  const double m = std::max(map->Width(), map->Height());
  const double side = n / m;  // pixels per cell
  const double mx = (m - map->Width()) / 2 * side, my = (m - map->Height()) / 2 * side;
  size_t mapTexels = 0, litTexels = 0, marginTexels = 0, blackMargins = 0;
  for (int row = 0; row < n; ++row) {
    for (int column = 0; column < n; ++column) {
      const uint8_t* p = &rgb[(static_cast<size_t>(row) * n + column) * 3];
      const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
      // One pixel of slack at the map's edge.
      const bool inside = column >= mx + 1 && column < n - mx - 1 && row >= my + 1 && row < n - my - 1;
      // Texels within one pixel of the map's edge are neither inside nor outside and go uncounted,
      // so filtering at the edge cannot fail either check.
      const bool outside = column < mx - 1 || column >= n - mx + 1 || row < my - 1 || row >= n - my + 1;
      if (inside) {
        ++mapTexels;
        litTexels += black ? 0 : 1;
      } else if (outside) {
        ++marginTexels;
        blackMargins += black ? 1 : 0;
      }
    }
  }
  ASSERT_GT(mapTexels, 0u);
  EXPECT_EQ(litTexels, mapTexels) << "every map texel differs from the black margins";
  EXPECT_EQ(blackMargins, marginTexels);
  // The ground is not one flat colour: the tiles, the path and the trees show.
  size_t differing = 0;
  const uint8_t* centre = &rgb[(static_cast<size_t>(n / 2) * n + n / 2) * 3];
  for (size_t k = 0; k < rgb.size(); k += 3)
    differing += std::abs(rgb[k] - centre[0]) + std::abs(rgb[k + 1] - centre[1]) + std::abs(rgb[k + 2] - centre[2]) > 24;
  EXPECT_GT(differing, mapTexels / 20);
  // The picture for people, upright (GL keeps the bottom row first).
  std::vector<uint8_t> upright;
  // Copying the rows from last to first turns GL's bottom-first order into the top-first order the
  // PNG writer is given.
  for (int row = n - 1; row >= 0; --row)
    upright.insert(upright.end(), rgb.begin() + static_cast<std::ptrdiff_t>(row) * n * 3,
                   rgb.begin() + static_cast<std::ptrdiff_t>(row + 1) * n * 3);
  std::filesystem::create_directories(VORLEN_PICTURES);
  EXPECT_TRUE(content::WritePng(std::string(VORLEN_PICTURES) + "/minimap-terrain.png", n, n, 3, upright));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MinimapTerrain, DrawingThePictureLeavesTheWindowTheStateTheFogAndTheTree) {
  // A unit table with units standing on the demo map, its fog filled and its tree built.
  world::ModelSetUnitTypes types(*models);
  LocalPlayerState player{2, 0};
  world::UnitTable table(map->Width(), map->Height(), map->LevelCount(), 2, &types, &player, ScenarioSetupBlock{});
  // Twelve units alternate between types 0 and 1 and owners 0 and 1. They stand at x 2, 7, 12, 17,
  // 22 and 27, in rows 4 and 16.
  for (uint16_t k = 0; k < 12; ++k) {
    world::UnitRecord r;
    r.present = true;
    r.detailed = true;
    r.type = k % 2;
    r.owner = static_cast<uint8_t>(k % 2);
    r.x = static_cast<uint16_t>(2 + 5 * (k % 6));
    r.y = static_cast<uint16_t>(4 + 12 * (k / 6));
    r.health = 1;
    table.PlaceRecord(static_cast<uint16_t>(table.FirstUnitSlot() + k), r);
  }
  table.FillFog();
  table.RebuildTree();
  root->unitTable = &table;
  // The fog grid and the unit found at every cell are captured now so they can be compared after
  // the render.
  const std::vector<uint8_t> fog = table.FogGrid();
  std::vector<uint16_t> found;
  for (int32_t y = 0; y < static_cast<int32_t>(map->Height()); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(map->Width()); ++x) found.push_back(table.FindUnitAtPoint(x, y, 0));

  // The window's back buffer holds a picture of its own; the state the frame left.
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0.1f, 0.3f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, kHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  // A red rectangle on the blue clear colour makes the back buffer non-uniform, so any write by
  // the render would change the pixels read back.
  glColor4ub(250, 40, 10, 255);
  glRecti(20, 30, 200, 120);
  // glFinish makes sure the drawing has completed before the pixels are read back.
  glFinish();
  const std::vector<uint8_t> before = gltest::ReadPixelsRGBA(0, 0, kWidth, kHeight);
  GLdouble projection[16], modelview[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);

  // The alignment is set explicitly here so the later check of 4 shows that the render restored
  // it.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  panels::UI_Map window(*root, map.get(), models.get());
  ASSERT_NE(window.TerrainTexture(), 0u);
  ASSERT_TRUE(window.RenderTerrainTexture());

  GLint viewport[4], binding = -1, pack = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
  EXPECT_EQ(pack, 4);
  EXPECT_EQ(gltest::ReadPixelsRGBA(0, 0, kWidth, kHeight), before);
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], kWidth);
  EXPECT_EQ(viewport[3], kHeight);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
  // Binding 0 means the render left no framebuffer object bound after drawing.
  EXPECT_EQ(binding, 0);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  GLdouble projectionAfter[16], modelviewAfter[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projectionAfter);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelviewAfter);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(projectionAfter[k], projection[k]);
    EXPECT_EQ(modelviewAfter[k], modelview[k]);
  }
  EXPECT_EQ(table.FogGrid(), fog);
  std::vector<uint16_t> foundAfter;
  for (int32_t y = 0; y < static_cast<int32_t>(map->Height()); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(map->Width()); ++x)
      foundAfter.push_back(table.FindUnitAtPoint(x, y, 0));
  EXPECT_EQ(foundAfter, found);
  // These two checks keep the comparisons from passing trivially: at least one cell must find a
  // unit, and some fog must be hidden.
  EXPECT_NE(std::count(found.begin(), found.end(), 0), static_cast<std::ptrdiff_t>(found.size()));
  EXPECT_NE(std::count(fog.begin(), fog.end(), world::UnitTable::kFogHidden), 0);
  // The table is local to this test, but the root lives until TearDown, so the pointer is cleared
  // here.
  root->unitTable = nullptr;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MinimapTerrain, Reaction252DrawsThePictureAgainAndOnlyResetsWithoutAMinimap) {
  // MinimapWindow finds the minimap only through the root's built-in window slot, so the minimap
  // is installed there.
  root->SetBuiltInWindow(panels::UI_Map::kId, std::make_unique<panels::UI_Map>(*root, map.get(), models.get()));
  panels::UI_Map* window = panels::MinimapWindow(*root);
  ASSERT_NE(window, nullptr);
  const uint32_t first = window->TerrainTexture();
  ASSERT_NE(first, 0u);
  // Without a minimap the link returns false; the rest of the test expects that path to reset
  // setting 252 without reporting the reaction.
  root->reactionLinks.renderTerrainTexture = [this] {
    panels::UI_Map* minimap = panels::MinimapWindow(*root);
    return minimap != nullptr && minimap->RenderTerrainTexture();
  };
  // A new texture of the same size; the old name is given back.
  root->SetSettingBool(252, 1);
  BuiltInReactions::Run(*root);
  EXPECT_FALSE(root->SettingBool(252));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "reaction 252"), calls.end());
  EXPECT_NE(window->TerrainTexture(), 0u);
  EXPECT_EQ(window->TerrainSize(), 256);
  // The first texture name either was reused by the new texture or no longer names a texture.
  EXPECT_FALSE(glIsTexture(first) && first != window->TerrainTexture());

  // Without the minimap the request is only reset.
  root->SetBuiltInWindow(panels::UI_Map::kId, nullptr);
  calls.clear();
  root->SetSettingBool(252, 1);
  BuiltInReactions::Run(*root);
  EXPECT_FALSE(root->SettingBool(252));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "reset 252"), calls.end());
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "reaction 252"), calls.end());
}

TEST_F(MinimapTerrain, WithoutAMapOrAContextNothingIsDrawn) {
  // A minimap made with only the root has no map or models, so no terrain texture is created.
  panels::UI_Map window(*root);
  EXPECT_EQ(window.TerrainTexture(), 0u);
  EXPECT_FALSE(window.RenderTerrainTexture());
  std::vector<uint8_t> rgb{1, 2, 3};
  // A size of 0 draws nothing: the call returns false and empties the picture it was given.
  EXPECT_FALSE(panels::RenderTerrainPicture(*map, models.get(), 0, rgb));
  EXPECT_TRUE(rgb.empty());
  // A two-byte buffer for a picture of size 1 yields texture name 0.
  EXPECT_EQ(panels::MakeTerrainTexture({1, 2}, 1), 0u);
}

}  // namespace
