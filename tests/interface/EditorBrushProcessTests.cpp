// Vorlen opened on a copy of the demo in the level editor ("levels/demo.tsc" -1), driven with
// xdotool: a click in the unit selector chooses the blue rifleman, the tool toggles switch
// tiles, heights and objects on, a click in the terrain selector chooses the path, clicks in
// the game view place a unit on a painted, raised cell and a rock elsewhere; "Save" writes the
// level and the engine's loader reads all of it back. The screen is kept as
// build/pictures/editor-brushes.png.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "host/GameLoader.h"
#include "sim/TileMap.h"
#include "sys/Files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
const std::string kVorlen = VORLEN_PROGRAM;
const std::string kBin = fs::path(VORLEN_PROGRAM).parent_path().string();

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  sys::ReadWholeFile(path, bytes);
  return bytes;
}

class EditorBrushOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (Shell("command -v xdotool").empty() || Shell("command -v import").empty())
      GTEST_SKIP() << "xdotool or ImageMagick missing";
    fs::create_directories(home / "Documents/Vorlen");
    testing_support::WriteFile(home / "Documents/Vorlen/configuration.ini",
                               "DisplayFullScreen=0\nDisplayXResolution=1280\nDisplayYResolution=1024\n");
    fs::copy(kBin + "/levels", folder / "levels", fs::copy_options::recursive);
    fs::copy(kBin + "/skins", folder / "skins", fs::copy_options::recursive);
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  std::string Start() {
    std::vector<std::string> env = {"HOME=" + home.Path(), "VORLEN_NO_MESSAGE_BOXES=1"};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 && entry.rfind("VORLEN_", 0) != 0)
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = kVorlen, level = "levels/demo.tsc", flag = "-1";
    char* argv[] = {program.data(), level.data(), flag.data(), nullptr};
    const fs::path start = fs::current_path();
    fs::current_path(folder.Path());
    const int spawned = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data());
    fs::current_path(start);
    if (spawned != 0) {
      child = -1;
      return {};
    }
    std::string id = Shell("timeout 20 xdotool search --sync --onlyvisible --pid " + std::to_string(child) + " | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
  // A click at a design point (960 x 768 at 4/3 pixels per unit).
  void Click(double x, double y) {
    Shell("timeout 10 xdotool mousemove --window " + window + " " + std::to_string(static_cast<int>(x * 4 / 3)) + " " +
          std::to_string(static_cast<int>(y * 4 / 3)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Shell("timeout 10 xdotool click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  bool Pixel(int x, int y, int& r, int& g, int& b) {
    const std::string text = Shell("timeout 20 import -window " + window + " -crop 1x1+" + std::to_string(x) + "+" +
                                   std::to_string(y) + " txt:- 2>/dev/null");
    const size_t at = text.find("srgb(");
    return at != std::string::npos && std::sscanf(text.c_str() + at, "srgb(%d,%d,%d", &r, &g, &b) == 3;
  }
  bool WaitForColour(int x, int y, int r0, int g0, int b0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      int r = -1, g = -1, b = -1;
      if (Pixel(x, y, r, g, b) && std::abs(r - r0) <= 3 && std::abs(g - g0) <= 3 && std::abs(b - b0) <= 3) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  testing_support::TempDir home;
  testing_support::TempDir folder;
  pid_t child = -1;
  std::string window;
};

TEST_F(EditorBrushOnScreen, APlacedUnitPaintedGroundAndAnObjectAreSavedAndReadByTheEngine) {
  const std::vector<uint8_t> mapBefore = Bytes(folder / "levels/demo.cmap");
  const LoadResult before = LoadGameFromEntryFile(folder / "levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(before.Loaded()) << before.error;
  std::set<std::pair<uint32_t, uint32_t>> demoCells;
  for (const InitialObject& o : before.game->initialObjects) demoCells.insert({o.record.x, o.record.y});
  size_t rocksBefore = 0;
  for (const TerrainObject& o : before.game->tileMap->TerrainObjects()) rocksBefore += o.model == 1 ? 1 : 0;

  window = Start();
  ASSERT_FALSE(window.empty()) << "no window";
  Shell("timeout 10 xdotool mousemove --window " + window + " 700 1000");
  // The bar's "Save" button edge: the editor is up.
  ASSERT_TRUE(WaitForColour(230 * 4 / 3 + 3, 5 * 4 / 3 + 3, 150, 180, 240));
  // The Tiles toggle off: its face (design 10..57 by 508..528) in the skin's "tool-off" colour.
  EXPECT_TRUE(WaitForColour(12 * 4 / 3, 510 * 4 / 3, 45, 65, 105));

  // Unit selector (design 10, 386; cells of 40): the second icon is unit type 1.
  Click(70, 406);
  // Tiles and heights on (units start on); the path, fourth in the terrain selector.
  Click(33, 518);
  Click(84, 518);
  EXPECT_TRUE(WaitForColour(12 * 4 / 3, 510 * 4 / 3, 175, 105, 25));
  Click(150, 106);
  // One click in the open field below the path: unit, tile and height on the cell.
  Click(480, 400);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::create_directories(VORLEN_PICTURES);
  Shell("timeout 20 import -window " + window + " " + VORLEN_PICTURES + "/editor-brushes.png");
  // Then only objects: the rock (second entry of the object selector, design 10, 236), away
  // from the unit.
  Click(33, 518);
  Click(84, 518);
  Click(186, 518);
  Click(135, 518);
  Click(70, 256);
  Click(560, 250);

  Click(275, 18);  // Save
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Bytes(folder / "levels/demo.cmap") == mapBefore && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(child, SIGTERM);

  const LoadResult loaded = LoadGameFromEntryFile(folder / "levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  ASSERT_EQ(loaded.game->initialObjects.size(), 17u);
  const InitialObject* placed = nullptr;
  for (const InitialObject& o : loaded.game->initialObjects)
    if (!demoCells.count({o.record.x, o.record.y})) placed = &o;
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->record.cls, 1);
  EXPECT_EQ(placed->record.owner, 0);  // the shown player
  const TileMap& tiles = *loaded.game->tileMap;
  const auto x = static_cast<int32_t>(placed->record.x), y = static_cast<int32_t>(placed->record.y);
  EXPECT_EQ(tiles.TileKind(x, y, 0), 3);
  EXPECT_FLOAT_EQ(tiles.GroundHeight(x, y), 128.0f * tiles.HeightScale() / 255.0f);
  size_t rocks = 0;
  for (const TerrainObject& o : tiles.TerrainObjects()) rocks += o.model == 1 ? 1 : 0;
  EXPECT_EQ(rocks, rocksBefore + 1);
}

}  // namespace
