// Vorlen opened on a copy of the demo in the level editor ("levels/demo.tsc" -1), driven
// with xdotool: the grid display (on at the start, the Grid button turns it off) tints open
// ground green at alpha 70; "Save as" with the typed name "edited" and Enter writes the
// level's four files under that name in one frame, and the engine's loader reads the level
// (the demo's 16 units, the map one revision up, the object list byte-equal). The screen
// with the grid and the name input is kept as build/pictures/editor-save-as.png.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "host/GameLoader.h"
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

class EditorMapOnScreen : public ::testing::Test {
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
    std::vector<std::string> env = {"HOME=" + home.Path(), "VORLEN_NO_MESSAGE_BOXES=1", "VORLEN_PLAIN_TEXTURE_FORMATS=1"};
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
  static void Click(const std::string& window, int x, int y) {
    Shell("timeout 10 xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Shell("timeout 10 xdotool click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  static bool Pixel(const std::string& window, int x, int y, std::array<int, 3>& rgb) {
    const std::string text = Shell("timeout 20 import -window " + window + " -crop 1x1+" + std::to_string(x) + "+" +
                                   std::to_string(y) + " txt:- 2>/dev/null");
    const size_t at = text.find("srgb(");
    return at != std::string::npos && std::sscanf(text.c_str() + at, "srgb(%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) == 3;
  }
  // Waits (a minute at most: a sanitizer build loads slowly) until `test` accepts the pixel.
  template <typename Test>
  static bool WaitForPixel(const std::string& window, int x, int y, Test test, std::array<int, 3>& rgb) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (Pixel(window, x, y, rgb) && test(rgb)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Clicks (x, y) until the pixel at (px, py) takes `colour` (a slow frame may miss a click):
  // three tries of 20 seconds.
  static bool ClickUntil(const std::string& window, int x, int y, int px, int py, std::array<int, 3> colour) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Click(window, x, y);
      Shell("timeout 10 xdotool mousemove --window " + window + " 700 1000");
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      std::array<int, 3> rgb{};
      while (std::chrono::steady_clock::now() < end) {
        if (Pixel(window, px, py, rgb) && std::abs(rgb[0] - colour[0]) <= 3 && std::abs(rgb[1] - colour[1]) <= 3 &&
            std::abs(rgb[2] - colour[2]) <= 3)
          return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return false;
  }

  testing_support::TempDir home;
  testing_support::TempDir folder;
  pid_t child = -1;
};

bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

TEST_F(EditorMapOnScreen, GridAndSaveAs) {
  const std::vector<uint8_t> objects = Bytes(folder / "levels/demo.olo");
  const std::string window = Start();
  ASSERT_FALSE(window.empty()) << "no window";
  // At 1280 x 1024 the design is 960 x 768 at 4/3 pixels per unit. "Grid" spans design
  // 644..714 by 5..31; while the grid shows, its edge is the lit colour (255, 210, 90).
  Shell("timeout 10 xdotool mousemove --window " + window + " 700 1000");
  std::array<int, 3> rgb{};
  ASSERT_TRUE(WaitForPixel(window, 644 * 4 / 3 + 3, 5 * 4 / 3 + 3,
                           [](const std::array<int, 3>& p) { return Near(p, {255, 210, 90}, 3); }, rgb));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Open ground in the view's middle: with the grid, green at alpha 70 over the ground.
  const int gx = 730, gy = 330;
  std::array<int, 3> withGrid{}, ground{};
  ASSERT_TRUE(Pixel(window, gx, gy, withGrid));
  ASSERT_TRUE(ClickUntil(window, 679 * 4 / 3, 18 * 4 / 3, 644 * 4 / 3 + 3, 5 * 4 / 3 + 3, {150, 180, 240}))
      << "the Grid button shows the grid off";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(Pixel(window, gx, gy, ground));
  const std::array<int, 3> expected{ground[0] * 185 / 255, 70 + ground[1] * 185 / 255, ground[2] * 185 / 255};
  EXPECT_TRUE(Near(withGrid, expected, 4)) << withGrid[0] << "," << withGrid[1] << "," << withGrid[2] << " over "
                                           << ground[0] << "," << ground[1] << "," << ground[2];
  // The grid on again for the picture.
  ASSERT_TRUE(ClickUntil(window, 679 * 4 / 3, 18 * 4 / 3, 644 * 4 / 3 + 3, 5 * 4 / 3 + 3, {255, 210, 90}));

  // "Save as" (design 538..638 by 5..31): the name input opens prefilled "levels/".
  // Typed keys reach it once it shows: its Save button's edge (design 640.., 768 - 42..).
  ASSERT_TRUE(ClickUntil(window, 588 * 4 / 3, 18 * 4 / 3, 640 * 4 / 3 + 3, (768 - 42) * 4 / 3 + 3, {150, 180, 240}));
  Shell("timeout 10 xdotool type --delay 50 --window " + window + " edited");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  fs::create_directories(VORLEN_PICTURES);
  Shell("timeout 20 import -window " + window + " " + VORLEN_PICTURES + "/editor-save-as.png");
  Shell("timeout 10 xdotool key --window " + window + " Return");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(folder / "levels/edited.tsc") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(folder / "levels/edited.tsc"));
  for (const char* name : {"levels/edited.cmap", "levels/edited.olo", "levels/edited.scn"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_EQ(Bytes(folder / "levels/edited.olo"), objects);

  const LoadResult loaded = LoadGameFromEntryFile(folder / "levels/edited.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  EXPECT_EQ(loaded.game->unitObjects.size(), 16u);
  const LoadResult original = LoadGameFromEntryFile(folder / "levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(original.Loaded()) << original.error;
  EXPECT_EQ(loaded.game->tileMap->Revision(), original.game->tileMap->Revision() + 1);
}

}  // namespace
