// The ground markers, lines and gauges drawn under Xvfb with skins of solid sprite
// animations, read back through a straight-down orthographic view: world (x, z) in 0..16
// fills the 256 x 256 window. The line and gauge tests use the skin that vorlen-skinc
// compiles from data/test-skins/overlays.txt, and a unit table of placed records.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "render/Camera.h"
#include "session/LocalPlayerState.h"
#include "world/UnitTable.h"
#include "world/Overlays.h"
#include "writers/ImageWriter.h"

namespace {

constexpr int kSide = 256;

SkinTextureBlobs Solid(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb, alpha;
  for (int i = 0; i < 16; ++i) {
    rgb.insert(rgb.end(), {r, g, b});
    alpha.push_back(255);
  }
  SkinTextureBlobs blobs;
  blobs.colour = content::MakeImageBlob(content::BlobFormat::Png, 4, 4, 3, rgb);
  blobs.alpha = content::MakeImageBlob(content::BlobFormat::Png, 4, 4, 1, alpha);
  return blobs;
}

class OverlaysGL : public gltest::GLTest {
 protected:
  OverlaysGL() : GLTest(kSide, kSide) {}

  std::unique_ptr<InterfaceRoot> Root() {
    SkinFile skin;
    skin.designWidth = kSide;
    skin.designHeight = kSide;
    skin.settingCount = 600;
    skin.textures = {Solid(255, 0, 0), Solid(0, 255, 0), Solid(0, 0, 255), Solid(255, 255, 0)};
    skin.animations[5] = {0, 1, {{0, 0, 0, 0, 4, 4}}};
    skin.animations[6] = {0, 1, {{0, 1, 0, 0, 4, 4}}};
    skin.animations[7] = {0, 1, {{0, 2, 0, 0, 4, 4}}};
    skin.animations[12] = {0, 1, {{0, 3, 0, 0, 4, 4}}};
    skin.animations[8] = {0, 1, {{0, 9, 0, 0, 4, 4}}};  // texture beyond the table: nothing
    std::string error;
    auto root = InterfaceRoot::CreateFromSkin(kSide, kSide, "test.skn", skin, 0, 0, 1.0f, nullptr, nullptr, false, error);
    EXPECT_TRUE(root) << error;
    return root;
  }

  // Straight down: world x to the right, world z down the window.
  static void LookDown() {
    glViewport(0, 0, kSide, kSide);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 16.0, -16.0, 0.0, -50.0, 50.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // The pixel over world point (x, z), computed from the view alone.
  static std::array<uint8_t, 4> At(float x, float z) {
    const int column = static_cast<int>(x * kSide / 16.0f), row = static_cast<int>((16.0f - z) * kSide / 16.0f);
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(column, row, 1, 1);
    return {p[0], p[1], p[2], p[3]};
  }
};

world::GroundQuad Marker(uint8_t animation, float x, float z, uint8_t alpha = 255, uint8_t level = 0) {
  world::GroundQuad q;
  q.animation = animation;
  q.x = x;
  q.z = z;
  q.side = 1.2f;
  q.alpha = alpha;
  q.level = level;
  return q;
}

TEST_F(OverlaysGL, SelectionMarkersInTheirColoursAndTheFaintCopy) {
  auto root = Root();
  ASSERT_TRUE(root);
  world::OverlayScene scene;
  scene.markers = {Marker(5, 2.5f, 3.5f), Marker(6, 8.5f, 8.5f), Marker(7, 12.5f, 4.5f), Marker(5, 4.5f, 12.5f, 100),
                   Marker(5, 10.5f, 12.5f, 255, 1), Marker(8, 14.5f, 14.5f)};
  LookDown();
  world::DrawGroundMarkers(scene, *root, 0, 0);
  EXPECT_EQ(At(2.5f, 3.5f), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(At(8.5f, 8.5f), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(At(12.5f, 4.5f), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  const auto faint = At(4.5f, 12.5f);
  EXPECT_NEAR(faint[0], 100, 2) << "alpha 100 over black";
  EXPECT_EQ(At(10.5f, 12.5f)[0], 0) << "a level-1 marker is not drawn on level 0";
  EXPECT_EQ(At(14.5f, 14.5f)[0] + At(14.5f, 14.5f)[1] + At(14.5f, 14.5f)[2], 0) << "texture out of range: nothing";
  // The marker's side: 1.2 cells = 19.2 pixels around (2.5, 3.5) -> lit 0.55 in, dark 0.65 out.
  EXPECT_EQ(At(2.5f + 0.55f, 3.5f)[0], 255);
  EXPECT_EQ(At(2.5f + 0.65f, 3.5f)[0], 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OverlaysGL, RingCellsCoverTheLatticeDisc) {
  auto root = Root();
  ASSERT_TRUE(root);
  world::OverlayScene scene;
  world::OverlayInput in;
  world::AppendRingCells(scene.ringCells, 6, 7, 3, 16, 16, 0, 12, in);
  for (world::GroundQuad& q : scene.ringCells) q.side = 1.0f;
  LookDown();
  world::DrawGroundMarkers(scene, *root, 0, 0);
  size_t lit = 0, expected = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool inside = (x - 6) * (x - 6) + (y - 7) * (y - 7) <= 9;
      expected += inside;
      const auto p = At(x + 0.5f, y + 0.5f);
      const bool yellow = p[0] == 255 && p[1] == 255 && p[2] == 0;
      lit += yellow;
      EXPECT_EQ(yellow, inside) << x << "," << y;
    }
  }
  EXPECT_EQ(lit, expected);
}

// --- Lines and gauges with the compiled test skin

struct TableTypes : world::OverlayTypes {
  bool Describe(uint32_t type, world::OverlayType& out) const override {
    if (type == 9) return false;  // unknown
    out = {};
    out.footprint = 1;
    out.maxHealth = 2000;
    if (type == 2) {  // always shows its ring of radius 2
      out.flags = 0x200;
      out.ringRadius = 2;
    }
    return true;
  }
  bool ShowsProgress(uint32_t, uint32_t action) const override { return action == 7; }
  bool OrderCommand(uint32_t, uint32_t code, uint32_t& kind, uint32_t& built) const override {
    kind = 4;
    built = 0;
    return code == 1;
  }
};

struct KnownTypes : world::UnitTypeSource {
  bool Known(uint32_t type) const override { return type != 9; }
  uint16_t SightRadius(uint32_t) const override { return 0; }
  int32_t HalfExtent(uint32_t) const override { return 0; }
};

using Rgb = std::array<uint8_t, 3>;

class OverlaysCompiledSkin : public OverlaysGL {
 protected:
  OverlaysCompiledSkin() : player(2, 0), table(16, 16, 2, 2, &unitTypes, &player, ScenarioSetupBlock{}) {
    input.units = &table;
    input.player = &player;
    input.types = &types;
    input.mapWidth = 16;
    input.mapHeight = 16;
    input.levelCount = 2;
    input.setting = [this](size_t n) { return settings.count(n) != 0; };
  }

  void SetUp() override {
    OverlaysGL::SetUp();
    if (HasFatalFailure()) return;
    SkinFile skin;
    std::string error;
    ASSERT_TRUE(LoadSkinFile(VORLEN_OVERLAY_TEST_SKIN, skin, error)) << error;
    root = InterfaceRoot::CreateFromSkin(kSide, kSide, "overlays.skn", skin, 0, 0, 1.0f, nullptr, nullptr, false, error);
    ASSERT_TRUE(root) << error;
    // The game camera the ribbons face: straight down over the same square as LookDown.
    camera.SetUpTwoDimensional(0.0f, 16.0f, -16.0f, 0.0f, -50.0f, 50.0f, kSide, kSide, 0, 0);
    camera.SetAngles(90.0f, 0.0f);
    camera.SetPosition(0.0f, 0.0f, 0.0f);
    camera.ApplyWhole(true);
    const Vec3d view = camera.ViewDirection();
    ASSERT_NEAR(view[1], -1.0, 1e-6) << view[0] << " " << view[2];
  }

  world::UnitRecord& Place(uint16_t id, float x, float z, uint16_t type = 1, uint8_t level = 0) {
    world::UnitRecord r;
    r.level = level;
    r.present = true;
    r.detailed = true;
    r.x = static_cast<uint16_t>(x);
    r.y = static_cast<uint16_t>(z);
    r.type = type;
    r.health = 1500;
    r.motion.state = 3;
    r.worldPosition = {z, 0.0f, x};
    table.PlaceRecord(id, r);
    return table.Record(id);
  }

  // The overlay pass over black, read back whole.
  std::vector<uint8_t> Draw() {
    const world::OverlayScene scene = world::ComputeOverlays(input);
    LookDown();
    world::DrawOverlayLinesAndGauges(scene, *root, camera, 0, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  }

  // The pixel over world point (x, z) in a read-back.
  static Rgb Pixel(const std::vector<uint8_t>& p, float x, float z) {
    const int column = static_cast<int>(x * kSide / 16.0f), row = static_cast<int>((16.0f - z) * kSide / 16.0f);
    const size_t i = (static_cast<size_t>(row) * kSide + static_cast<size_t>(column)) * 4;
    return {p[i], p[i + 1], p[i + 2]};
  }

  std::unique_ptr<InterfaceRoot> root;
  Camera camera;
  KnownTypes unitTypes;
  TableTypes types;
  LocalPlayerState player;
  world::UnitTable table;
  world::OverlayInput input;
  std::set<size_t> settings;
};

// The skin's colours: hierarchy lines magenta, order lines sky blue.
constexpr Rgb kMagenta = {255, 0, 255}, kSky = {64, 192, 255}, kBlack = {0, 0, 0};

TEST_F(OverlaysCompiledSkin, LinesLieAlongTheirSegments) {
  settings = {240, 245};
  // A subordinate (selected) and its commander: a hierarchy line from (2.5, 3) to (13.5, 3).
  Place(6, 13.5f, 3.0f);
  Place(7, 2.5f, 3.0f).commander = 6;
  player.AddToSelection(7);
  // An order from (3, 8) to the centre of cell (12, 12): (12.5, 12.5).
  world::UnitRecord& mover = Place(8, 3.0f, 8.0f);
  mover.orderCode = 1;
  mover.orderTarget = 12u | (12u << 12);
  player.AddToSelection(8);  // unselected units' lines would be drawn at half alpha
  // Two units at one position: no width, nothing drawn.
  Place(9, 8.5f, 14.5f);
  Place(10, 8.5f, 14.5f).commander = 9;
  // A commander of an unknown type: no line.
  Place(11, 14.5f, 10.5f, 9);
  Place(12, 14.5f, 14.5f).commander = 11;
  const std::vector<uint8_t> p = Draw();

  struct Segment {
    float ax, az, bx, bz;
    Rgb colour;
  };
  const Segment segments[] = {{2.5f, 3.0f, 13.5f, 3.0f, kMagenta}, {3.0f, 8.0f, 12.5f, 12.5f, kSky}};
  // Along each segment's middle the line's colour, opaque over black.
  for (const Segment& s : segments)
    for (float t = 0.05f; t < 1.0f; t += 0.1f)
      EXPECT_EQ(Pixel(p, s.ax + t * (s.bx - s.ax), s.az + t * (s.bz - s.az)), s.colour) << t;
  // Every lit pixel lies within half the ribbon's width (0.5) of one of the two segments, in
  // its colour; nothing near the degenerate pair or the unknown type's.
  size_t lit = 0;
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) {
      const size_t i = (static_cast<size_t>(row) * kSide + static_cast<size_t>(column)) * 4;
      const Rgb c = {p[i], p[i + 1], p[i + 2]};
      if (c == kBlack) continue;
      ++lit;
      const float x = (column + 0.5f) * 16.0f / kSide, z = 16.0f - (row + 0.5f) * 16.0f / kSide;
      bool near = false;
      for (const Segment& s : segments) {
        const float dx = s.bx - s.ax, dz = s.bz - s.az;
        const float t = std::clamp(((x - s.ax) * dx + (z - s.az) * dz) / (dx * dx + dz * dz), 0.0f, 1.0f);
        const float d = std::hypot(x - s.ax - t * dx, z - s.az - t * dz);
        if (d <= 0.5f + 1.5f * 16.0f / kSide && c == s.colour) near = true;
      }
      EXPECT_TRUE(near) << column << "," << row;
    }
  }
  EXPECT_GT(lit, 300u);
}

// The full gauge's health bar over its backing is health / maximum of the bar's full length
// (2w - 0.0744 world units, w the half width for the type's maximum health) within a pixel;
// the reduced gauge shows only for a unit whose action has the progress flag.
TEST_F(OverlaysCompiledSkin, GaugeLengthsAndTheReducedGauge) {
  settings = {247};
  Place(6, 8.0f, 2.0f).health = 1500;  // selected: the full gauge
  player.AddToSelection(6);
  world::UnitRecord& busy = Place(7, 4.0f, 9.0f);  // an action with the progress flag
  busy.motion.state = 7;
  busy.motion.duration = 10;
  busy.motion.remaining = 5;
  Place(8, 12.0f, 9.0f);  // an action without it: nothing
  const std::vector<uint8_t> p = Draw();
  const double w = 5.0 * std::pow(std::log(2000.0) / std::log(65535.0), 2.6) + 0.06;
  const double pixelsPerUnit = kSide / 16.0;
  // The bars hang from the unit's anchor, 0.6 x half the footprint (0.3) further down the
  // window; health without a progress bar: 0.0496 to 0.2356 below that.
  const float healthZ = 2.0f + 0.3f + (0.0496f + 0.2356f) / 2.0f;
  // Health 0.75: GaugeColour gives (0, 255, 0) at alpha 170 over the black backing.
  size_t healthPixels = 0;
  const int row = static_cast<int>((16.0f - healthZ) * kSide / 16.0f);
  for (int column = 0; column < kSide; ++column) {
    const size_t i = (static_cast<size_t>(row) * kSide + static_cast<size_t>(column)) * 4;
    if (p[i] == 0 && p[i + 1] >= 165 && p[i + 1] <= 175 && p[i + 2] == 0) ++healthPixels;
  }
  const double expected = (2.0 * w - 0.0744) * 0.75 * pixelsPerUnit;
  EXPECT_NEAR(static_cast<double>(healthPixels), expected, 1.0);
  // The reduced gauge: its progress bar (210, 210, 210) at alpha 170 in the band 0.048..0.152.
  const Rgb grey = {140, 140, 140};
  const float progressZ = 9.0f + 0.3f + 0.1f;
  EXPECT_EQ(Pixel(p, 4.0f - static_cast<float>(w) + 0.1f, progressZ), grey);
  EXPECT_EQ(Pixel(p, 12.0f - static_cast<float>(w) + 0.1f, progressZ), kBlack) << "no progress flag: no gauge";
  EXPECT_EQ(Pixel(p, 12.0f, 9.0f + 0.3f + 0.05f), kBlack);
}

// Ground markers computed from the records: the selection markers in their colours under own,
// other players' and nobody's selected units, the faint copy (alpha 100) on level 0 of a
// level-1 unit, nothing for a carried unit, and a type's ring over exactly the lattice disc.
TEST_F(OverlaysCompiledSkin, MarkersAndRingFromTheRecords) {
  Place(6, 2.5f, 3.5f);                      // own
  Place(7, 8.5f, 8.5f).owner = 1;            // another player's
  Place(8, 12.5f, 4.5f).owner = 15;          // nobody's
  Place(9, 4.5f, 12.5f, 1, 1);               // own, on level 1
  Place(10, 10.5f, 12.5f).level = world::kCarriedLevel;
  for (uint16_t id : {6, 7, 8, 9, 10}) player.AddToSelection(id);
  Place(11, 13.5f, 13.5f, 2);                // type 2: a ring of radius 2 around cell (13, 13)
  const world::OverlayScene scene = world::ComputeOverlays(input);
  LookDown();
  world::DrawGroundMarkers(scene, *root, 0, 0);
  std::vector<uint8_t> p = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  EXPECT_EQ(Pixel(p, 2.5f, 3.5f), (Rgb{255, 0, 0}));
  EXPECT_EQ(Pixel(p, 8.5f, 8.5f), (Rgb{0, 255, 0}));
  EXPECT_EQ(Pixel(p, 12.5f, 4.5f), (Rgb{0, 0, 255}));
  const Rgb faint = Pixel(p, 4.5f, 12.5f);
  EXPECT_NEAR(faint[0], 100, 2) << "alpha 100 over black";
  EXPECT_EQ(faint[1] + faint[2], 0);
  EXPECT_EQ(Pixel(p, 10.5f, 12.5f), kBlack) << "a carried unit has no marker";
  // The marker's side: 1.2 cells around the unit -> lit 0.55 from its centre, dark at 0.65.
  EXPECT_EQ(Pixel(p, 2.5f + 0.55f, 3.5f), (Rgb{255, 0, 0}));
  EXPECT_EQ(Pixel(p, 2.5f + 0.65f, 3.5f), kBlack);
  // The ring: yellow exactly on the cells with d^2 <= 4 around (13, 13), clipped to the map;
  // the markers elsewhere are not yellow.
  size_t yellow = 0, expected = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = (x - 13) * (x - 13) + (y - 13) * (y - 13) <= 4;
      expected += inside ? 1 : 0;
      const bool lit = Pixel(p, x + 0.5f, y + 0.5f) == Rgb{255, 255, 0};
      yellow += lit ? 1 : 0;
      EXPECT_EQ(lit, inside) << x << "," << y;
    }
  EXPECT_EQ(yellow, expected);
  // Level 1 holds the level-1 unit's own marker only.
  LookDown();
  world::DrawGroundMarkers(scene, *root, 1, 0);
  p = gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  EXPECT_EQ(Pixel(p, 4.5f, 12.5f), (Rgb{255, 0, 0}));
  EXPECT_EQ(Pixel(p, 2.5f, 3.5f), kBlack);
}

// A carried unit gets no gauge and no line.
TEST_F(OverlaysCompiledSkin, CarriedUnitsGetNoGaugeOrLine) {
  settings = {240, 245, 247, 248};
  Place(6, 3.0f, 3.0f);
  world::UnitRecord& carried = Place(7, 12.0f, 12.0f);
  carried.level = world::kCarriedLevel;
  carried.commander = 6;
  carried.orderCode = 1;
  carried.orderTarget = 3u | (12u << 12);
  player.AddToSelection(7);
  const std::vector<uint8_t> p = Draw();
  size_t lit = 0;
  for (int row = 0; row < kSide; ++row)
    for (int column = 0; column < kSide; ++column) {
      const size_t i = (static_cast<size_t>(row) * kSide + static_cast<size_t>(column)) * 4;
      if (p[i] + p[i + 1] + p[i + 2] == 0) continue;
      ++lit;
      // Only unit 6's own gauge, around (3, 3).
      const float x = (column + 0.5f) * 16.0f / kSide, z = 16.0f - (row + 0.5f) * 16.0f / kSide;
      EXPECT_TRUE(std::fabs(x - 3.0f) < 2.5f && z > 3.0f && z < 4.5f) << x << "," << z;
    }
  EXPECT_GT(lit, 0u) << "unit 6's gauge";
}

}  // namespace
