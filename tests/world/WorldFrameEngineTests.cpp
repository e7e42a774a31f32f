// The world frame of a real game: the program plays the demo (a real Tidewarden started by
// the client's own launch and link code on loopback), and after the first world updates
// frames are drawn under Xvfb and read back: the terrain fills the ground, units change
// pixels only around where the test's own projection puts them, the shadow pass writes depth
// under the units, the after-image blends 247/255 of the last picture, and stopping the game
// ends the after-image. One screenshot is kept in build/pictures.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "GLTestSupport.h"
#include "ProgramTestHome.h"
#include "TestSupport.h"
#include "config/Configuration.h"
#include "host/GameLoader.h"
#include "host/SavedStateFile.h"
#include "platform/GLWindow.h"
#include "platform/startup/ClientProgram.h"
#include "platform/startup/MessageLoop.h"
#include "render/SharedEffectTextures.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"
#include "sim/UnitFields.h"
#include "sys/Clock.h"
#include "sys/Files.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "world/WorldFrame.h"
#include "writers/ImageWriter.h"

namespace {

const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";
constexpr int kW = 320;
constexpr int kH = 240;
constexpr double kDeg = M_PI / 180.0;

using Pixels = std::vector<uint8_t>;

// Liveness limits (longer in the sanitizer build), never speed checks.
const uint32_t kLiveness10s = static_cast<uint32_t>(testing_support::LimitMs(10000));
const uint32_t kLiveness30s = static_cast<uint32_t>(testing_support::LimitMs(30000));

class WorldFrameEngine : public gltest::GLTest {
 protected:
  explicit WorldFrameEngine(int32_t shadowMapSize = 0) : GLTest(kW, kH), shadowMapSize_(shadowMapSize) {}
  int32_t ShadowSize() const { return shadowMapSize_; }

  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    PendingRequest = RequestCode::kNone;
    // The GL fixture's folder is the current one: the skins and the per-user folders go there.
    const std::string work = Folder();
    std::filesystem::create_symlink(std::string(VORLEN_BIN_FOLDER) + "/skins", work + "/skins");
    sys::MakeDirectories(work + "/home/Documents/Vorlen/profiles");
    sys::MakeDirectories(work + "/Vorlen_LocalUserData/profiles");
    // Fog of war off: every unit is drawn.
    testing_support::WriteFile(work + "/home/Documents/Vorlen/configuration.ini", "EnableFogOfWar=0\n");
    configuration = testing_support::ProgramTestConfiguration(work, shadowMapSize_);
    resources.Create(configuration, [](void* buffer, size_t size) {
      std::memset(buffer, 128, size);
      return true;
    });
    program = std::make_unique<ClientProgram>(configuration, 0);
    GameSessionSettings settings;
    settings.enginePath = VORLEN_TIDEWARDEN;
    settings.localServerPort = 0;
    settings.engineServerPort = testing_support::FreePort();
    program->session = std::make_unique<GameSession>(settings, 0);
    program->profiles = std::make_unique<ProfileManager>(work + "/home/Documents/Vorlen", ".");
    program->buildLiveRoot = true;
    program->windowGeometry = [] { return WindowGeometry{kW, kH, 0, 0}; };
    SetLoadingScreenOutput(LoadingScreenOutput{kW, kH, [] {}});
    program->OpenFirstScreen(nullptr, false);
    ASSERT_TRUE(program->root);
  }

  void TearDown() override {
    program.reset();
    resources.Release();
    SetLoadingScreenOutput(LoadingScreenOutput{});
    PendingRequest = RequestCode::kNone;
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f;
    GLTest::TearDown();
  }

  // Plays the demo the way the menu's button asks for it, then runs frames until the first
  // whole world has come (the game stays paused, so every later frame is the same).
  void PlayDemoUntilUnits() {
    program->root->SetSettingString(184, kDemo);
    program->root->SetSettingBool(185, 1);
    program->root->ApplySettingChanges(1000);
    ASSERT_EQ(PendingRequest, RequestCode::kScenario);
    FrameServices services;
    services.now = sys::MonotonicMs;
    services.sleep = [](uint32_t) {};
    RunFrame(*program, services);
    ASSERT_TRUE(program->game);
    ASSERT_TRUE(program->map);
    ASSERT_TRUE(program->units);
    // A launch that failed still opens the board: its reason is the game's error line.
    const std::string* launchError = program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString();
    ASSERT_TRUE(program->session->EngineRunning()) << "the launch says: " << (launchError ? *launchError : "");
    const uint32_t start = sys::MonotonicMs();
    while (PresentUnits().size() < 16) {
      ASSERT_LT(sys::MonotonicMs() - start, kLiveness30s) << "no whole world came";
      RunFrame(*program, services);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(program->game->paused);
    // The world updates started the after-image; the frames compared here are plain ones.
    program->game->firstUpdate66 = false;
    program->game->firstUpdate68 = true;
  }

  std::vector<uint16_t> PresentUnits() const {
    std::vector<uint16_t> ids;
    if (!program->units) return ids;
    for (int32_t s = static_cast<int32_t>(program->units->FirstUnitSlot()); s < program->units->EndIndex(); ++s)
      if (program->units->Record(static_cast<uint16_t>(s)).present) ids.push_back(static_cast<uint16_t>(s));
    return ids;
  }

  void Pose(float x, float y, float z, float pitch, float heading) {
    Camera& c = program->root->gameCamera;
    c.SetPosition(x, y, z);
    c.SetAngles(pitch, heading);
  }

  // One world frame, read back before any swap.
  Pixels Frame(const std::function<void(world::WorldFrame&)>& tweak = {}) {
    program->worldFrameHook = tweak;
    report = program->DrawGameWorld();
    program->worldFrameHook = nullptr;
    glFinish();
    return gltest::ReadPixelsRGBA(0, 0, kW, kH);
  }

  // The window pixel (x from the left, y from the bottom) of a world point, by the test's
  // own perspective from the camera's pose: 55 degrees vertical, the window's aspect.
  std::array<double, 3> Project(const std::array<double, 3>& p) const {
    const Camera& c = program->root->gameCamera;
    const double pitch = c.pitch * kDeg, heading = c.yaw * kDeg;
    const std::array<double, 3> f = {std::sin(heading) * std::cos(pitch), -std::sin(pitch),
                                     -std::cos(heading) * std::cos(pitch)};
    const std::array<double, 3> r = {std::cos(heading), 0.0, std::sin(heading)};
    const std::array<double, 3> u = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                                     r[0] * f[1] - r[1] * f[0]};
    const std::array<double, 3> d = {p[0] - c.x, p[1] - c.y, p[2] - c.z};
    const auto dot = [&](const std::array<double, 3>& a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
    const double t = std::tan(27.5 * kDeg);
    const double depth = dot(f);
    return {(dot(r) / (depth * t * kW / kH) + 1.0) / 2.0 * kW, (dot(u) / (depth * t) + 1.0) / 2.0 * kH, depth};
  }

  // The screen rectangle (x0, y0, x1, y1) of a unit's box, or nothing when it is behind.
  std::optional<std::array<double, 4>> UnitRectangle(uint16_t id) const {
    const world::UnitRecord& r = program->units->Record(id);
    const UnitModelSet& set = *program->unitModels;
    const ObjectType* type = set.Type(r.type);
    float side = 1.0f, height = 1.0f;
    if (type && type->footprintModel >= 0 && static_cast<size_t>(type->footprintModel) < set.models.size()) {
      side = set.models[static_cast<size_t>(type->footprintModel)].footprint.side;
      height = set.models[static_cast<size_t>(type->footprintModel)].footprint.height;
    }
    // A billboard stands up to twice its width tall, whatever the footprint's height says.
    height = std::max(height, 2.0f * side);
    const GameMap& map = *program->map;
    const double base = std::max<double>(r.level * map.LevelHeight(),
                                         r.level == 0 ? map.GroundHeight(r.x + static_cast<int>(side / 2),
                                                                         r.y + static_cast<int>(side / 2))
                                                      : 0.0);
    std::array<double, 4> box = {1e9, 1e9, -1e9, -1e9};
    for (int i = 0; i < 8; ++i) {
      const std::array<double, 3> corner = {r.x + ((i & 1) ? side : 0.0), base + ((i & 2) ? height : 0.0),
                                            r.y + ((i & 4) ? side : 0.0)};
      const std::array<double, 3> s = Project(corner);
      if (s[2] <= 0.0) return std::nullopt;
      box = {std::min(box[0], s[0]), std::min(box[1], s[1]), std::max(box[2], s[0]), std::max(box[3], s[1])};
    }
    return box;
  }

  // With VORLEN_WORLD_FRAME_DUMP naming a folder, a frame goes there as a picture.
  static void Dump(const Pixels& p, const std::string& name) {
    const char* folder = std::getenv("VORLEN_WORLD_FRAME_DUMP");
    if (!folder) return;
    Pixels flipped(p.size());
    for (int y = 0; y < kH; ++y)
      std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(y) * kW * 4, kW * 4,
                  flipped.begin() + static_cast<std::ptrdiff_t>(kH - 1 - y) * kW * 4);
    content::WritePng(std::string(folder) + "/" + name + ".png", kW, kH, 4, flipped);
  }

  static bool Differs(const Pixels& a, const Pixels& b, size_t pixel, int tolerance = 2) {
    for (size_t k = 0; k < 3; ++k)
      if (std::abs(int{a[pixel * 4 + k]} - int{b[pixel * 4 + k]}) > tolerance) return true;
    return false;
  }

  render::EffectsResources resources;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
  world::WorldFrameReport report;

 private:
  int32_t shadowMapSize_ = 0;
};

class WorldFrameShadows : public WorldFrameEngine, public ::testing::WithParamInterface<int32_t> {
 protected:
  WorldFrameShadows() : WorldFrameEngine(GetParam()) {}
};

TEST_P(WorldFrameShadows, TerrainAndUnitsOfTheDemo) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  const GameMap& map = *program->map;
  const float mid = static_cast<float>(map.Width()) / 2.0f;

  // Close over the middle of the map, looking steeply down: every pixel is below the horizon
  // (pitch 70 > the half angle 27.5) and on the ground.
  Pose(mid, 14.0f, mid + 4.0f, 70.0f, 0.0f);
  const Pixels ground = Frame();
  EXPECT_EQ(report.shadowPass, GetParam() > 0);
  const Pixels bare = Frame([](world::WorldFrame& f) { f.drawTerrain = false; });
  Dump(ground, "ground");
  Dump(bare, "bare");
  size_t changed = 0;
  for (size_t i = 0; i < size_t{kW} * kH; ++i) changed += Differs(ground, bare, i) ? 1 : 0;
  EXPECT_GE(changed, size_t{kW} * kH * 99 / 100) << changed;

  // From the program's start pose over the whole map: units against the same frame drawn
  // with the unit table emptied.
  program->PrepareGameView();
  const Pixels withUnits = Frame();
  std::vector<std::pair<uint16_t, world::UnitRecord>> kept;
  for (uint16_t id : PresentUnits()) {
    kept.emplace_back(id, program->units->Record(id));
    program->units->Record(id).present = false;
  }
  const Pixels withoutUnits = Frame();
  for (const auto& [id, record] : kept) program->units->Record(id) = record;

  Dump(withUnits, "with-units");
  Dump(withoutUnits, "without-units");
  constexpr double kFew = 6.0;  // pixels around a unit's box: its blob shadow, filtering
  std::vector<std::array<double, 4>> boxes;
  std::vector<uint16_t> onScreen;
  for (const auto& [id, record] : kept) {
    const auto box = UnitRectangle(id);
    if (!box || (*box)[2] < 0 || (*box)[0] >= kW || (*box)[3] < 0 || (*box)[1] >= kH) continue;
    boxes.push_back(*box);
    onScreen.push_back(id);
  }
  ASSERT_GE(onScreen.size(), 8u) << "the start pose shows the demo's units";
  std::vector<size_t> changedIn(boxes.size(), 0);
  size_t stray = 0, unitPixels = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const size_t i = static_cast<size_t>(y) * kW + static_cast<size_t>(x);
      if (!Differs(withUnits, withoutUnits, i)) continue;
      ++unitPixels;
      bool near = false;
      for (size_t b = 0; b < boxes.size(); ++b) {
        const auto& r = boxes[b];
        if (x >= r[0] - kFew && x <= r[2] + kFew && y >= r[1] - kFew && y <= r[3] + kFew) {
          near = true;
          ++changedIn[b];
        }
      }
      stray += near ? 0 : 1;
    }
  }
  // With a shadow map a unit's shadow falls along the light, away from the unit; without one
  // its blob shadow lies under it.
  if (GetParam() == 0) {
    EXPECT_EQ(stray, 0u) << "of " << unitPixels << " changed pixels";
  }
  for (size_t b = 0; b < boxes.size(); ++b) EXPECT_GT(changedIn[b], 0u) << "unit " << onScreen[b];

  // The picture people look at: the start pose with its units.
  if (GetParam() == 0) {
    Pixels flipped(withUnits.size());
    for (int y = 0; y < kH; ++y)
      std::copy_n(withUnits.begin() + static_cast<std::ptrdiff_t>(y) * kW * 4, kW * 4,
                  flipped.begin() + static_cast<std::ptrdiff_t>(kH - 1 - y) * kW * 4);
    std::filesystem::create_directories(VORLEN_PICTURES);
    EXPECT_TRUE(content::WritePng(std::string(VORLEN_PICTURES) + "/world-frame.png", kW, kH, 4, flipped));
  }

  // Shadows: with a shadow map, its depth under the units lies below the far plane.
  if (GetParam() > 0) {
    const Camera& shadow = program->root->shadowCamera;
    ASSERT_NE(shadow.depthTexture, 0u);
    const int32_t side = shadow.targetWidth;
    std::vector<float> depth(static_cast<size_t>(side) * side);
    glBindTexture(GL_TEXTURE_2D, shadow.depthTexture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    size_t below = 0, underUnits = 0, unitsSeen = 0;
    for (float d : depth) below += d < 1.0f ? 1 : 0;
    EXPECT_GT(below, 0u);
    // Each unit's centre through the shadow camera's own matrices.
    for (const auto& [id, record] : kept) {
      const Vec3d c = {record.x + 0.5, record.level * map.LevelHeight() + 0.5, record.y + 0.5};
      Matrix4d m{};
      for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
          double v = 0.0;
          for (int k = 0; k < 4; ++k) v += shadow.projection[k * 4 + row] * shadow.modelview[col * 4 + k];
          m[col * 4 + row] = v;
        }
      const Vec3d s = TransformPointProjective(m, c);
      const int sx = static_cast<int>((s[0] + 1.0) / 2.0 * side), sy = static_cast<int>((s[1] + 1.0) / 2.0 * side);
      if (sx < 0 || sy < 0 || sx >= side || sy >= side) continue;
      ++unitsSeen;
      underUnits += depth[static_cast<size_t>(sy) * side + static_cast<size_t>(sx)] < 1.0f ? 1 : 0;
    }
    EXPECT_GT(unitsSeen, 0u);
    EXPECT_EQ(underUnits, unitsSeen);
  } else {
    EXPECT_EQ(program->root->shadowCamera.textureFrameBuffer, 0u);
  }
}

// The camera's start position: once the world shows the local player's (Red's) units, the
// view centre meets the ground on Red's side, nearer Red's units than the other players', and
// the pose becomes the published pose, the home position and the target.
TEST_F(WorldFrameEngine, CameraStartsOverTheLocalPlayersUnits) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  EXPECT_TRUE(program->cameraAtOwnUnits);
  const uint32_t local = program->game->LocalPlayer().LocalPlayer();
  ASSERT_EQ(local, 0u);
  const GameMap& map = *program->map;
  double own[2] = {0, 0}, other[2] = {0, 0};
  int ownCount = 0, otherCount = 0;
  for (uint16_t id : PresentUnits()) {
    const world::UnitRecord& r = program->units->Record(id);
    if (!program->units->OnMap(r)) continue;
    if (r.owner == local) {
      own[0] += r.x;
      own[1] += r.y;
      ++ownCount;
    } else if (r.owner < 15) {
      other[0] += r.x;
      other[1] += r.y;
      ++otherCount;
    }
  }
  ASSERT_GT(ownCount, 0);
  ASSERT_GT(otherCount, 0);
  for (double& v : own) v /= ownCount;
  for (double& v : other) v /= otherCount;

  int32_t sx = 0, sy = 0, slevel = 0;
  ASSERT_TRUE(program->units->OwnerStartCell(local, sx, sy, slevel));
  InterfaceRoot& root = *program->root;
  const Camera& c = root.gameCamera;
  // Where the view's centre ray meets the plane of the start cell's ground.
  const double ground = std::max<double>(slevel * map.LevelHeight(), slevel == 0 ? map.GroundHeight(sx, sy) : 0.0);
  const double p = c.pitch * kDeg, h = c.yaw * kDeg;
  ASSERT_GT(c.y, ground);
  const double along = (c.y - ground) / std::sin(p);
  const double aimX = c.x + std::sin(h) * std::cos(p) * along, aimY = c.z - std::cos(h) * std::cos(p) * along;
  // The start cell lies on Red's side; the view aims at it unless the map's bound holds the
  // camera back: on the demo's small map the view is wider than the map, and the bound centres
  // it, so the aim is only required to stay on the map with the start cell in view.
  EXPECT_LT(std::hypot(sx + 0.5 - own[0], sy + 0.5 - own[1]), std::hypot(sx + 0.5 - other[0], sy + 0.5 - other[1]));
  EXPECT_GE(aimX, 0.0) << "aim (" << aimX << ", " << aimY << ")";
  EXPECT_LE(aimX, static_cast<double>(map.Width()));
  EXPECT_GE(aimY, 0.0);
  EXPECT_LE(aimY, static_cast<double>(map.Height()));
  const std::array<double, 3> cell = Project({sx + 0.5, ground, sy + 0.5});
  EXPECT_GT(cell[2], 0.0);
  EXPECT_GE(cell[0], 0.0);
  EXPECT_LT(cell[0], kW);
  EXPECT_GE(cell[1], 0.0);
  EXPECT_LT(cell[1], kH);

  // Placed once: a moved camera is not pulled back by later frames.
  EXPECT_FALSE(program->PlaceCameraAtOwnUnits());
  // Placing it again (as a new game would): the applied pose is published and becomes the
  // home position and the target.
  program->cameraAtOwnUnits = false;
  ASSERT_TRUE(program->PlaceCameraAtOwnUnits());
  EXPECT_FLOAT_EQ(root.SettingAt(121)->GetFloat(), c.x);
  EXPECT_FLOAT_EQ(root.SettingAt(122)->GetFloat(), c.y);
  EXPECT_FLOAT_EQ(root.SettingAt(123)->GetFloat(), c.z);
  EXPECT_NEAR(root.targetX, c.x, 1e-3);
  EXPECT_NEAR(root.targetY, c.z, 1e-3);
  EXPECT_NEAR(root.targetHeight, c.y, 1e-3);
  EXPECT_NEAR(root.homePosition[0], c.x, 1e-3);
  EXPECT_NEAR(root.homePosition[2], c.z, 1e-3);
}

// A saved game of a campaign level at its start in which player 0 has no unit left (all fell
// before the save), its files named from the root as the engine's saves name them; the number
// of units the level places and the number the save keeps.
void WriteLevelSaveWithoutPlayerZero(const std::string& folder, const std::string& level, std::string& path,
                                     size_t& placed, size_t& kept) {
  std::filesystem::copy(std::string(VORLEN_BIN_FOLDER) + "/campaign", folder, std::filesystem::copy_options::recursive);
  LoadResult result = LoadGameFromEntryFile(folder + "/" + level, LoadOptions{});
  ASSERT_TRUE(result.Loaded()) << result.error;
  LoadedGame& game = *result.game;
  sim::WorldTimeline& world = *game.world;
  placed = kept = 0;
  for (uint32_t object = world.FirstUnitObject(); object < world.HighWaterMark(); ++object) {
    const sim::SlotRef head = world.Head(object);
    if (head == sim::kNoSlot) continue;
    ++placed;
    if (sim::unit::owner.Read(world.Version(head)) == 0) world.FreeObject(object);
    else ++kept;
  }
  const uint32_t p = game.playerCount;
  SavedUpdater updater;
  updater.entries.resize(p + 1);
  SavedGameState state;
  state.present = updater;
  state.playerUpdaters.assign(p, updater);
  state.extraUpdaters.assign(game.extraUpdaterCount, updater);
  state.views.resize(p);
  for (SavedView& view : state.views) view.inGame = true;
  path = folder + "/lost.sts";
  std::string error;
  ASSERT_TRUE(WriteSavedState(path, WithAbsoluteFileNames(game.files, folder), state, world, error)) << error;
}

// A saved game whose player has no unit left opens with the camera where the level itself
// starts it (over that player's starting units), not over the map's middle, which on a
// campaign level's board shows its far half without the player's side.
TEST_F(WorldFrameEngine, ASavedGameWithoutThePlayersUnitsOpensTheCameraAtTheLevelsStart) {
  const std::string folder = Folder() + "/levels";
  std::string save;
  size_t placed = 0, kept = 0;
  ASSERT_NO_FATAL_FAILURE(WriteLevelSaveWithoutPlayerZero(folder, "ridge2.tsc", save, placed, kept));
  ASSERT_GT(kept, 0u);
  ASSERT_GT(placed, kept);
  FrameServices services;
  services.now = sys::MonotonicMs;
  services.sleep = [](uint32_t) {};
  // Opens the file as the menu does and runs frames until its whole world has come.
  auto open = [&](const std::string& path, size_t units) {
    program->root->SetSettingString(184, path);
    program->root->SetSettingBool(185, 1);
    program->root->ApplySettingChanges(1000);
    RunFrame(*program, services);
    ASSERT_TRUE(program->game);
    ASSERT_TRUE(program->units);
    const uint32_t start = sys::MonotonicMs();
    while (PresentUnits().size() < units) {
      ASSERT_LT(sys::MonotonicMs() - start, kLiveness30s) << "no whole world came";
      RunFrame(*program, services);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  ASSERT_NO_FATAL_FAILURE(open(save, kept));
  for (uint16_t id : PresentUnits()) ASSERT_NE(program->units->Record(id).owner, 0u);
  const Camera& camera = program->root->gameCamera;
  const std::array<float, 5> saved{camera.x, camera.y, camera.z, camera.pitch, camera.yaw};

  // The level itself, opened from the menu, places the camera over player 0's units.
  program->ShowMainMenu();
  ASSERT_NO_FATAL_FAILURE(open(folder + "/ridge2.tsc", placed));
  const Camera& level = program->root->gameCamera;
  const std::array<float, 5> started{level.x, level.y, level.z, level.pitch, level.yaw};
  for (size_t i = 0; i < saved.size(); ++i) EXPECT_NEAR(saved[i], started[i], 1e-3) << "pose value " << i;
}

// The frame measures the time distance in the scenario's time-line span (its length in
// ticks, as the engine's), not in a span of 0 that would always give 0.
TEST_F(WorldFrameEngine, TimeDistanceUsesTheScenariosTimelineSpan) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  const ClientGame& game = *program->game;
  const uint32_t span = game.Scenario().PeriodTicks();
  ASSERT_GT(span, 0u);
  uint32_t seen = 0;
  Frame([&](world::WorldFrame& f) { seen = f.timelineSpan; });
  EXPECT_EQ(seen, span);
  const PlayerBlock& block = game.LocalPlayer().Block();
  ASSERT_FALSE(block.playerTimes.empty());
  const uint32_t viewed = block.playerTimes[0];
  double expected = 0.0;
  if (viewed != 0x0FFFFFFFu)
    expected = std::clamp((static_cast<double>(viewed) - block.presentTime) / span, -1.0, 1.0);
  EXPECT_NEAR(report.timeDistance, expected, 1e-6);
}

TEST_F(WorldFrameEngine, AfterImageBlendsAndStopsWithTheGame) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  ClientGame& game = *program->game;
  program->PrepareGameView();
  // A running game (the after-image ends with a paused one) on a still clock: every frame
  // of the same record is the same picture.
  game.SetTimeSource([] { return 50000u; });
  game.paused = false;
  const auto frameA = [](world::WorldFrame&) {};
  const auto frameB = [](world::WorldFrame& f) { f.drawTerrain = false; };
  game.firstUpdate66 = false;
  const Pixels a = Frame(frameA);
  const Pixels b = Frame(frameB);
  ASSERT_NE(a, b);

  // Running, a capture pending: the first frame shows A as it is and only captures it.
  game.firstUpdate66 = true;
  game.firstUpdate68 = true;
  game.afterImageEnd = 0xFFFFFFFFu;  // no end in sight
  game.rate = 1.0f;
  game.speedFactor = 1.0;
  const Pixels first = Frame(frameA);
  EXPECT_FALSE(report.afterImageDrawn);
  EXPECT_EQ(first, a);
  EXPECT_FALSE(game.firstUpdate68);
  // The second keeps 247/255 of A over B.
  const Pixels second = Frame(frameB);
  EXPECT_TRUE(report.afterImageDrawn);
  size_t off = 0;
  for (size_t i = 0; i < second.size(); i += 4)
    for (size_t k = 0; k < 3; ++k) {
      const double expected = a[i + k] * 247.0 / 255.0 + b[i + k] * 8.0 / 255.0;
      off += std::fabs(second[i + k] - expected) > 1.0 ? 1 : 0;
    }
  EXPECT_EQ(off, 0u);
  EXPECT_TRUE(game.firstUpdate66);

  // Stopped (rate x speed = 0): the next frame ends it and clears setting 286.
  program->root->SetSettingBool(286, 1);
  game.speedFactor = 0.0;
  Frame(frameA);
  EXPECT_FALSE(game.firstUpdate66);
  EXPECT_TRUE(game.firstUpdate68);
  EXPECT_FALSE(program->root->SettingBool(286));
  const Pixels after = Frame(frameA);
  EXPECT_FALSE(report.afterImageDrawn);
  EXPECT_EQ(after, a);

  // Paused, a running after-image ends too: the paused clock would never pass its end.
  game.speedFactor = 1.0;
  game.firstUpdate66 = true;
  game.firstUpdate68 = true;
  Frame(frameA);
  EXPECT_TRUE(game.firstUpdate66);
  game.paused = true;
  Frame(frameA);
  EXPECT_FALSE(game.firstUpdate66);
}

// The running demo: its world updates come in step, one after another, and must not keep the
// after-image going, which would lay 247/255 of old pictures over every frame. After 3 s of
// play the after-image is off and the ground is as bright as in a paused frame of the same view.
TEST_F(WorldFrameEngine, RunningDemoIsNotDarkenedByTheAfterImage) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  ClientGame& game = *program->game;
  program->PrepareGameView();
  FrameServices services;
  services.now = sys::MonotonicMs;
  services.sleep = [](uint32_t) {};
  // The ground in the middle of the start view (the sky and the map's edge lie outside it).
  const auto groundBrightness = [](const Pixels& p) {
    double sum = 0.0;
    size_t n = 0;
    for (int y = kH / 4; y < kH * 3 / 4; ++y)
      for (int x = kW / 3; x < kW * 2 / 3; ++x) {
        const size_t i = (static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4;
        sum += p[i] + p[i + 1] + p[i + 2];
        ++n;
      }
    return sum / (3.0 * static_cast<double>(n));
  };
  for (int i = 0; i < 3; ++i) RunFrame(*program, services);
  ASSERT_TRUE(game.paused);
  const Pixels paused = Frame();
  EXPECT_FALSE(report.afterImageDrawn);
  Dump(paused, "running-paused");

  ASSERT_NE(game.Engine(), nullptr);
  ASSERT_TRUE(game.Engine()->Send(37, {}));
  const uint32_t firstTick = game.lastEngineTick;
  // World updates of every form: changes (65, 66) or whole worlds (67, 68). The demo's extra
  // updaters run ahead of the present, so most are changes.
  uint32_t updates = 0, starts = 0;
  game.messageObserver = [&](uint8_t kind, uint32_t, std::span<const uint8_t>) {
    updates += kind >= 65 && kind <= 68 ? 1 : 0;
  };
  const uint32_t start = sys::MonotonicMs();
  bool wasOn = game.firstUpdate66;
  // At least 3 s, and until the game has run and updates came (30 s, longer in the sanitizer
  // build, only as a liveness limit).
  const auto ran = [&] { return updates > 10 && game.lastEngineTick > firstTick + 10; };
  while (sys::MonotonicMs() - start < 3000 || (!ran() && sys::MonotonicMs() - start < kLiveness30s)) {
    RunFrame(*program, services);
    if (game.firstUpdate66 && !wasOn) ++starts;
    wasOn = game.firstUpdate66;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  game.messageObserver = nullptr;
  ASSERT_FALSE(game.paused);
  ASSERT_GT(game.lastEngineTick, firstTick + 10) << "the game ran";
  EXPECT_GT(updates, 10u) << "the demo's world updates come one after another";
  const Pixels running = Frame();
  Dump(running, "running");
  EXPECT_FALSE(report.afterImageDrawn);
  EXPECT_FALSE(game.firstUpdate66);
  EXPECT_FALSE(program->root->SettingBool(286));
  EXPECT_LE(starts, 1u) << "in-step updates restart the after-image";

  // Paused again, the same view with the same light: the after-image ends with the pause.
  ASSERT_TRUE(game.Engine()->Send(38, {}));
  const uint32_t pausing = sys::MonotonicMs();
  while (!game.paused) {
    ASSERT_LT(sys::MonotonicMs() - pausing, kLiveness10s) << "the game did not pause";
    RunFrame(*program, services);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Frame();
  const Pixels still = Frame();
  EXPECT_FALSE(report.afterImageDrawn);
  Dump(still, "running-paused-again");
  // Moving units change a few pixels of the region; a kept after-image darkens it by a
  // twentieth. Allowed: a fiftieth of the paused frame's brightness.
  const double bStill = groundBrightness(still), bRunning = groundBrightness(running);
  EXPECT_GT(bRunning, bStill - bStill / 50.0) << "paused " << bStill << ", running " << bRunning << " before "
                                              << groundBrightness(paused);
}

// The command buttons of the running demo with own units selected: the world updates change
// the selected units every few frames, and still each frame rebuilds the buttons once (the
// unit table's request and the frame's own rebuild are one).
TEST_F(WorldFrameEngine, CommandButtonsAreRebuiltOncePerFrame) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  ClientGame& game = *program->game;
  LocalPlayerState& player = game.LocalPlayer();
  for (uint16_t id : PresentUnits())
    if (program->units->Record(id).owner == player.LocalPlayer()) player.AddToSelection(id);
  ASSERT_GT(player.SelectionCount(), 0);
  FrameServices services;
  services.now = sys::MonotonicMs;
  services.sleep = [](uint32_t) {};
  int rebuilds = 0;
  program->root->observer = [&rebuilds](const std::string& call) { rebuilds += call == "UpdateCommandButtons"; };
  ASSERT_TRUE(game.Engine()->Send(37, {}));
  int frames = 0, updateFrames = 0, wrong = 0;
  uint32_t updates = 0;
  game.messageObserver = [&](uint8_t kind, uint32_t, std::span<const uint8_t>) { updates += kind >= 65 && kind <= 68; };
  // At least 2 s and six frames with world updates; 30 s (longer in the sanitizer build) is
  // only a liveness limit (a loaded machine or the sanitizer build may bring fewer updates in
  // the first seconds).
  const uint32_t start = sys::MonotonicMs();
  while (sys::MonotonicMs() - start < 2000 || (updateFrames <= 5 && sys::MonotonicMs() - start < kLiveness30s)) {
    rebuilds = 0;
    const uint32_t before = updates;
    RunFrame(*program, services);
    ++frames;
    updateFrames += updates != before ? 1 : 0;
    wrong += rebuilds != 1 ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  program->root->observer = nullptr;
  game.messageObserver = nullptr;
  EXPECT_GT(updateFrames, 5) << "frames with world updates";
  EXPECT_EQ(wrong, 0) << "of " << frames << " frames";
}

// The particle field of a live game: the game that opened the scenario gave it its box and
// colours, so once the environment asks for particles (the level of the scenario's setup), the
// streaks show over the ground, and they go again with a clear environment.
TEST_F(WorldFrameEngine, ParticleFieldOfALiveGameShowsItsStreaks) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  const ParticleField& field = program->game->particles;
  EXPECT_GT(field.A(), 0.0f);
  EXPECT_GT(field.Scale0(), 0.0f);
  EXPECT_GT(field.Scale1(), 0.0f);
  ASSERT_FALSE(field.Points().empty());
  EXPECT_GT(field.Points().front().colourA[3], 0) << "the heads are seen";
  const GameMap& map = *program->map;
  const float mid = static_cast<float>(map.Width()) / 2.0f;
  Pose(mid, 14.0f, mid + 4.0f, 70.0f, 0.0f);
  const ScenarioSetupBlock clear = program->game->Scenario().setup;
  program->units->SetColoursFromScenario(clear);
  const Pixels plain = Frame();
  EXPECT_EQ(field.Density(), 0.0f) << "the demo's own environment has no particles";

  ScenarioSetupBlock weather = clear;
  weather.values[0] = 2;  // the particle level
  weather.s = {4, -8, 2};  // and a wind: a still streak has no length
  program->units->SetColoursFromScenario(weather);
  const Pixels streaks = Frame();
  EXPECT_GT(field.Density(), 0.0f);
  Dump(streaks, "particles");
  // The streaks are pale (their colours lit by the sun, not GL's material): where they lie
  // the picture grows brighter than the green ground under it.
  size_t changed = 0;
  double streakSum = 0.0, groundSum = 0.0;
  for (size_t i = 0; i < size_t{kW} * kH; ++i) {
    if (!Differs(streaks, plain, i)) continue;
    ++changed;
    for (size_t k = 0; k < 3; ++k) {
      streakSum += streaks[i * 4 + k];
      groundSum += plain[i * 4 + k];
    }
  }
  EXPECT_GT(changed, size_t{kW} * kH / 100) << "streaks over the ground";
  EXPECT_GT(streakSum, groundSum * 1.2) << "the streaks' own colours";

  program->units->SetColoursFromScenario(clear);
  const Pixels again = Frame();
  size_t left = 0;
  for (size_t i = 0; i < size_t{kW} * kH; ++i) left += Differs(again, plain, i) ? 1 : 0;
  EXPECT_EQ(left, 0u);
}

TEST_F(WorldFrameEngine, LevelsBelowTheCameraUnlessAllAreAsked) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  const GameMap& map = *program->map;
  ASSERT_GT(map.LevelCount(), 1u);
  Pose(10.0f, map.LevelHeight() * 0.5f, 10.0f, 30.0f, 0.0f);
  Frame();
  EXPECT_EQ(report.levelsDrawn, 1u);
  program->root->gameCamera.allLevels = 1;
  Frame();
  EXPECT_EQ(report.levelsDrawn, std::min<uint32_t>(map.LevelCount(), 31));
  program->root->gameCamera.allLevels = 0;
  Pose(10.0f, map.LevelHeight() * 1.5f, 10.0f, 30.0f, 0.0f);
  Frame();
  EXPECT_EQ(report.levelsDrawn, std::min<uint32_t>(map.LevelCount(), 2));

  // A level-1 unit over flat ground, seen from below the first level's top: absent, unless
  // the all-levels flag is set.
  int32_t cx = -1, cy = -1;
  for (int32_t y = 2; y + 4 < static_cast<int32_t>(map.Height()) && cx < 0; ++y)
    for (int32_t x = 8; x + 4 < static_cast<int32_t>(map.Width()) && cx < 0; ++x) {
      bool flat = true;
      for (int32_t dy = -2; dy <= 4 && flat; ++dy)
        for (int32_t dx = -8; dx <= 4 && flat; ++dx) flat = map.GroundHeight(x + dx, y + dy) == 0.0f;
      if (flat) {
        cx = x;
        cy = y;
      }
    }
  ASSERT_GE(cx, 0) << "the demo has flat ground";
  const std::vector<uint16_t> units = PresentUnits();
  ASSERT_FALSE(units.empty());
  world::UnitRecord raised = program->units->Record(units.front());
  raised.x = static_cast<uint16_t>(cx);
  raised.y = static_cast<uint16_t>(cy);
  raised.level = 1;
  raised.motion = {};
  raised.moveMarker = 0;
  const auto slot = static_cast<uint16_t>(program->units->EndIndex());
  // Looking along +x from below level 1's floor, slightly up, at the unit 4 cells ahead.
  Pose(static_cast<float>(cx) - 4.0f, map.LevelHeight() * 0.6f, static_cast<float>(cy) + 0.5f, -8.0f, 90.0f);
  const auto pictures = [&](bool all) {
    program->root->gameCamera.allLevels = all ? 1 : 0;
    program->units->PlaceRecord(slot, raised);
    const Pixels with = Frame();
    program->units->Record(slot).present = false;
    const Pixels without = Frame();
    program->root->gameCamera.allLevels = 0;
    size_t changed = 0;
    for (size_t i = 0; i < size_t{kW} * kH; ++i) changed += Differs(with, without, i) ? 1 : 0;
    return changed;
  };
  EXPECT_EQ(pictures(false), 0u);
  EXPECT_GT(pictures(true), 0u);
}

INSTANTIATE_TEST_SUITE_P(ShadowMapSize, WorldFrameShadows, ::testing::Values(0, 512));

}  // namespace

// Frame overlays on the demo: two of Red's units selected get their selection markers (sprite
// animation 5) under exactly them, at the positions the test projects; a right click on open
// ground gives one of them a Move, whose order line (setting 245) runs from the unit to the
// clicked cell, and whose order marker lies on that cell. The picture is kept.
TEST_F(WorldFrameEngine, SelectionMarkersAndAnOrderLineOnTheDemo) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  InterfaceRoot& root = *program->root;
  LocalPlayerState& player = program->game->LocalPlayer();
  const GameMap& map = *program->map;
  world::UnitTable& table = *program->units;
  // Only the overlays under test: no commander or copy markers, no rings by setting, no
  // gauges; order lines for the selected units only.
  for (size_t n : {240, 242, 243, 244, 247, 249, 262}) root.SetSettingBool(n, 0);
  root.SetSettingBool(245, 1);
  root.SetSettingBool(246, 1);
  // Frames without the after-image (the running game's updates restart it).
  const auto PlainFrame = [&] {
    program->game->firstUpdate66 = false;
    program->game->firstUpdate68 = true;
    return Frame();
  };

  const float mid = static_cast<float>(map.Width()) / 2.0f;
  Pose(mid, 22.0f, mid + 10.0f, 60.0f, 0.0f);
  const auto ground = [&](double x, double y) {
    const int cx = std::clamp(static_cast<int>(x), 0, static_cast<int>(map.Width()) - 1);
    const int cy = std::clamp(static_cast<int>(y), 0, static_cast<int>(map.Height()) - 1);
    return std::max(0.0, static_cast<double>(map.GroundHeight(cx, cy)));
  };
  // Two of Red's units on level 0, in view and apart on screen.
  std::vector<uint16_t> own;
  for (uint16_t id : PresentUnits()) {
    const world::UnitRecord& r = table.Record(id);
    if (r.owner != 0 || !r.detailed || r.level != 0 || !table.OnMap(r)) continue;
    const std::array<double, 3> c = table.GetUnitCenter(id);
    const std::array<double, 3> s = Project({c[0], ground(c[0], c[1]), c[1]});
    if (s[2] <= 0.0 || s[0] < 20 || s[0] > kW - 20 || s[1] < 20 || s[1] > kH - 20) continue;
    bool apart = true;
    for (uint16_t o : own) {
      const std::array<double, 3> oc = table.GetUnitCenter(o);
      apart &= std::hypot(oc[0] - c[0], oc[1] - c[1]) > 3.0;
    }
    if (apart) own.push_back(id);
    if (own.size() == 2) break;
  }
  ASSERT_EQ(own.size(), 2u);

  // The screen box of a unit's marker: its footprint x 1.2 (and `extra` cells) around the
  // unit's centre, on the ground, and a few pixels for filtering.
  const auto markerBox = [&](uint16_t id, double extra) {
    const std::array<double, 3> c = table.GetUnitCenter(id);
    const ObjectType* type = program->unitModels->Type(table.Record(id).type);
    const double half = (type ? program->unitModels->types.GetSide(table.Record(id).type) * 0.6 : 0.6) + extra;
    std::array<double, 4> box = {1e9, 1e9, -1e9, -1e9};
    for (int i = 0; i < 4; ++i) {
      const double x = c[0] + ((i & 1) ? half : -half), y = c[1] + ((i & 2) ? half : -half);
      const std::array<double, 3> s = Project({x, ground(x, y), y});
      box = {std::min(box[0], s[0]), std::min(box[1], s[1]), std::max(box[2], s[0]), std::max(box[3], s[1])};
    }
    return std::array<double, 4>{box[0] - 3, box[1] - 3, box[2] + 3, box[3] + 3};
  };

  player.ClearSelection();
  player.hoveredUnit = 0;
  const Pixels none = PlainFrame();
  for (uint16_t id : own) player.AddToSelection(id);
  ASSERT_EQ(player.SelectionCount(), 2);
  player.hoveredUnit = 0;
  const Pixels selected = PlainFrame();
  Dump(selected, "selected");
  const std::array<std::array<double, 4>, 2> boxes = {markerBox(own[0], 0.0), markerBox(own[1], 0.0)};
  std::array<size_t, 2> changedIn{}, greenIn{};
  size_t stray = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const size_t i = static_cast<size_t>(y) * kW + static_cast<size_t>(x);
      if (!Differs(selected, none, i)) continue;
      bool near = false;
      for (size_t b = 0; b < 2; ++b) {
        const auto& r = boxes[b];
        if (x < r[0] || x > r[2] || y < r[1] || y > r[3]) continue;
        near = true;
        ++changedIn[b];
        // The marker's ring: (90, 255, 120) at alpha 220 over the ground.
        const uint8_t* p = &selected[i * 4];
        if (p[1] >= 200 && p[1] > p[0] + 40 && p[1] > p[2] + 40) ++greenIn[b];
      }
      stray += near ? 0 : 1;
    }
  }
  EXPECT_EQ(stray, 0u);
  for (size_t b = 0; b < 2; ++b) {
    EXPECT_GT(changedIn[b], 10u) << "unit " << own[b];
    EXPECT_GT(greenIn[b], 0u) << "unit " << own[b];
  }

  // The game runs; one unit alone selected, a right click on open ground four cells away.
  root.SetSettingBool(44, 1);
  root.ApplySettingChanges(sys::MonotonicMs());
  FrameServices services;
  services.now = sys::MonotonicMs;
  services.sleep = [](uint32_t) {};
  const uint16_t mover = own[0];
  const world::UnitRecord& m = table.Record(mover);
  int32_t cellX = std::clamp<int32_t>(m.x + (m.x + 6 < static_cast<int32_t>(map.Width()) ? 4 : -4), 0,
                                      static_cast<int32_t>(map.Width()) - 1);
  int32_t cellY = m.y;
  {
    const std::array<double, 3> s = Project({cellX + 0.5, ground(cellX + 0.5, cellY + 0.5), cellY + 0.5});
    ASSERT_GT(s[2], 0.0);
    player.ClearSelection();
    player.AddToSelection(mover);
    root.UpdateCommandButtons();  // as each frame does: the Move button is offered
    root.UpdateMousePosition(static_cast<int32_t>(std::lround(s[0])), static_cast<int32_t>(std::lround(kH - s[1])));
    // The cell the mouse hovers is the one ordered.
    cellX = root.SettingAt(22)->GetInt();
    cellY = root.SettingAt(23)->GetInt();
    root.OnRightButtonDown();
    root.OnRightButtonUp();
  }
  EXPECT_TRUE(root.orderMarkerShown);
  EXPECT_EQ(root.orderCellX, cellX);
  EXPECT_EQ(root.orderCellY, cellY);
  const uint32_t packed = static_cast<uint32_t>(cellX) | (static_cast<uint32_t>(cellY) << 12);
  const uint32_t start = sys::MonotonicMs();
  while ((table.Record(mover).orderTarget & 0x1FFFFFFF) != packed) {
    ASSERT_LT(sys::MonotonicMs() - start, kLiveness10s)
        << "the Move never reached the unit's record: code " << int{table.Record(mover).orderCode} << " target "
        << std::hex << table.Record(mover).orderTarget << " wanted " << packed << std::dec << " at "
        << table.Record(mover).x << "," << table.Record(mover).y << " paused " << program->game->paused;
    RunFrame(*program, services);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(player.SelectionCount(), 1);
  player.hoveredUnit = 0;

  // The order marker (sprite animation 9, a green ring): the world frame with and without it
  // differs in marker-green pixels only around the cell (the water's and the figures' own
  // animations change other pixels from frame to frame).
  const Pixels marked = PlainFrame();
  root.orderMarkerShown = false;
  const Pixels unmarked = PlainFrame();
  root.orderMarkerShown = true;
  Dump(marked, "marked");
  {
    std::array<double, 4> box = {1e9, 1e9, -1e9, -1e9};
    for (int i = 0; i < 4; ++i) {
      const double x = cellX + 0.5 + ((i & 1) ? 0.6 : -0.6), y = cellY + 0.5 + ((i & 2) ? 0.6 : -0.6);
      const std::array<double, 3> s = Project({x, ground(x, y), y});
      box = {std::min(box[0], s[0] - 3), std::min(box[1], s[1] - 3), std::max(box[2], s[0] + 3),
             std::max(box[3], s[1] + 3)};
    }
    // It walks between cells: its drawn place lies within a cell of its record's.
    const std::array<double, 4> moverBox = markerBox(mover, 1.0);
    const auto green = [](const Pixels& p, size_t i) {
      return p[i * 4 + 1] >= 200 && p[i * 4 + 1] > p[i * 4] + 40 && p[i * 4 + 1] > p[i * 4 + 2] + 40;
    };
    size_t inside = 0, outside = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t i = static_cast<size_t>(y) * kW + static_cast<size_t>(x);
        if (green(marked, i) == green(unmarked, i)) continue;
        const bool in = x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
        // The walking mover's own selection marker is in both frames, under its animated figure.
        const bool underMover = x >= moverBox[0] && x <= moverBox[2] && y >= moverBox[1] && y <= moverBox[3];
        if (!in && underMover) continue;
        (in ? inside : outside) += 1;
      }
    EXPECT_GT(inside, 0u);
    EXPECT_EQ(outside, 0u);
  }

  // The order line: after the world frame, over black, the overlay pass with and without
  // setting 245. Its ribbon (width 1) runs from the unit's centre to the cell's centre.
  const auto linePass = [&](bool on) {
    root.SetSettingBool(245, on ? 1 : 0);
    PlainFrame();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    program->DrawFrameOverlays(sys::MonotonicMs());
    glFinish();
    return gltest::ReadPixelsRGBA(0, 0, kW, kH);
  };
  const Pixels withLine = linePass(true);
  const Pixels withoutLine = linePass(false);
  root.SetSettingBool(245, 1);
  const std::array<double, 3> c = table.GetUnitCenter(mover);
  const std::array<double, 3> a = Project({c[0], ground(c[0], c[1]), c[1]});
  const std::array<double, 3> b = Project({cellX + 0.5, ground(cellX + 0.5, cellY + 0.5), cellY + 0.5});
  ASSERT_GT(a[2], 0.0);
  ASSERT_GT(b[2], 0.0);
  // Half the ribbon's width on screen at the nearer end, and the unit's height above ground.
  const double halfWidth = 0.5 / (std::min(a[2], b[2]) * std::tan(27.5 * kDeg)) * kH / 2.0 + 4.0;
  const double lift = (c[2] - ground(c[0], c[1])) / (a[2] * std::tan(27.5 * kDeg)) * kH / 2.0;
  const double cell = 1.0 / (a[2] * std::tan(27.5 * kDeg)) * kH / 2.0;
  size_t onLine = 0, offLine = 0;
  std::array<bool, 4> quarters{};
  const double dx = b[0] - a[0], dy = b[1] - a[1], length2 = dx * dx + dy * dy;
  ASSERT_GT(length2, 25.0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!Differs(withLine, withoutLine, static_cast<size_t>(y) * kW + static_cast<size_t>(x))) continue;
      const double t = std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / length2, 0.0, 1.0);
      const double d = std::hypot(x - (a[0] + t * dx), y - (a[1] + t * dy));
      // The walking unit is drawn up to a cell from its record's cell: the line's start with it.
      if (d <= halfWidth + std::abs(lift) + cell * (1.0 - t)) {
        ++onLine;
        quarters[std::min<size_t>(3, static_cast<size_t>(t * 4.0))] = true;
      } else {
        ++offLine;
      }
    }
  EXPECT_GT(onLine, 20u);
  EXPECT_EQ(offLine, 0u);
  for (size_t q = 0; q < 4; ++q) EXPECT_TRUE(quarters[q]) << "quarter " << q << " of the line";

  // The picture people look at: closer, both units selected again, the order line over the
  // world, the gauges on.
  const std::array<double, 3> near = table.GetUnitCenter(mover);
  Pose(static_cast<float>(near[0]) + 2.0f, 9.0f, static_cast<float>(near[1]) + 7.0f, 50.0f, 0.0f);
  player.AddToSelection(own[1]);
  root.SetSettingBool(247, 1);
  PlainFrame();
  program->DrawFrameOverlays(sys::MonotonicMs());
  glFinish();
  const Pixels picture = gltest::ReadPixelsRGBA(0, 0, kW, kH);
  Pixels flipped(picture.size());
  for (int y = 0; y < kH; ++y)
    std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>(y) * kW * 4, kW * 4,
                flipped.begin() + static_cast<std::ptrdiff_t>(kH - 1 - y) * kW * 4);
  std::filesystem::create_directories(VORLEN_PICTURES);
  EXPECT_TRUE(content::WritePng(std::string(VORLEN_PICTURES) + "/overlays-demo.png", kW, kH, 4, flipped));
}

// The selection markers lie where this frame draws the units, not where the frame before drew
// them: each selected unit's drawn place is set a cell off before the frame, as a unit that has
// walked on since the last frame stands there, and its marker still comes under the model.
TEST_F(WorldFrameEngine, SelectionMarkersStandWhereThisFrameDrawsTheUnits) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  InterfaceRoot& root = *program->root;
  LocalPlayerState& player = program->game->LocalPlayer();
  world::UnitTable& table = *program->units;
  for (size_t n : {240, 242, 243, 244, 247, 249, 262}) root.SetSettingBool(n, 0);
  const float mid = static_cast<float>(program->map->Width()) / 2.0f;
  Pose(mid, 40.0f, mid + 20.0f, 60.0f, 0.0f);
  player.ClearSelection();
  for (uint16_t id : PresentUnits())
    if (table.Record(id).owner == 0 && table.Record(id).detailed) player.AddToSelection(id);
  // A unit this frame draws gets its place back; the others keep no place.
  for (uint16_t id : PresentUnits()) table.Record(id).worldPosition.fill(std::nanf(""));
  Frame();
  std::vector<uint16_t> drawn;
  for (uint16_t id : PresentUnits()) {
    world::UnitRecord& r = table.Record(id);
    if (r.owner != 0 || !r.detailed || !std::isfinite(r.worldPosition[0])) continue;
    drawn.push_back(id);
    r.worldPosition[0] += 1.0f;
  }
  ASSERT_GE(drawn.size(), 2u);
  Frame();
  size_t matched = 0;
  for (uint16_t id : drawn) {
    const std::array<float, 3>& w = table.Record(id).worldPosition;
    for (const world::GroundQuad& q : program->overlayScene.markers)
      if (q.animation == 5 && std::fabs(q.x - w[2]) < 1e-4f && std::fabs(q.z - w[0]) < 1e-4f) ++matched;
  }
  EXPECT_EQ(matched, drawn.size());
}

// Setting 262 hides the overlays and the interface windows, yet the interface script still
// runs: a whole program frame then shows exactly the world picture, and the game skin's
// first-run statement has set its setting again. Without 262 the same frame differs (the
// windows, the selected unit's gauge). The ground is left out so that the water's animation
// does not change the pictures between draws.
TEST_F(WorldFrameEngine, SettingHideOverlaysDrawsOnlyTheWorldYetTheScriptRuns) {
  ASSERT_NO_FATAL_FAILURE(PlayDemoUntilUnits());
  InterfaceRoot& root = *program->root;
  constexpr size_t kStarted = 600;  // the game skin's "started", set by every script run
  for (uint16_t id : PresentUnits()) {
    const world::UnitRecord& r = program->units->Record(id);
    if (r.owner == 0 && r.detailed && program->units->OnMap(r)) {
      program->game->LocalPlayer().AddToSelection(id);
      break;
    }
  }
  ASSERT_EQ(program->game->LocalPlayer().SelectionCount(), 1);
  program->worldFrameHook = [](world::WorldFrame& f) { f.drawTerrain = false; };
  Pixels shown;
  FrameServices services;
  services.now = sys::MonotonicMs;
  services.sleep = [](uint32_t) {};
  services.swap = [&] {
    glFinish();
    shown = gltest::ReadPixelsRGBA(0, 0, kW, kH);
  };
  const auto frames = [&](bool hide) {
    root.SetSettingBool(262, hide ? 1 : 0);
    root.SetSettingBool(kStarted, 0);
    program->game->firstUpdate66 = false;
    program->game->firstUpdate68 = true;
    RunFrame(*program, services);
    EXPECT_TRUE(root.SettingBool(kStarted)) << "the script ran";
    program->game->firstUpdate66 = false;
    program->game->firstUpdate68 = true;
    program->DrawGameWorld();
    glFinish();
    const Pixels world = gltest::ReadPixelsRGBA(0, 0, kW, kH);
    size_t differ = 0;
    for (size_t i = 0; i < size_t{kW} * kH; ++i) differ += Differs(shown, world, i) ? 1 : 0;
    return differ;
  };
  ASSERT_EQ(frames(true), 0u);
  EXPECT_GT(frames(false), size_t{kW} * kH / 50) << "the windows and the gauge show without 262";
  EXPECT_EQ(frames(true), 0u);
  program->worldFrameHook = nullptr;
}
