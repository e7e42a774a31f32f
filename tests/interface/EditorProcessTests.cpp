// Vorlen opened on a copy of the demo in the level editor ("levels/demo.tsc" -1), driven
// with xdotool: the editor draws its bar and the level, "Save" rewrites the level's files
// (the object list byte-equal, the map with its revision raised) and the engine's loader
// reads the saved level back; "Menu" returns to the main menu and its Quit ends Vorlen
// with 0. The screen is kept as build/pictures/editor.png.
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

class EditorOnScreen : public ::testing::Test {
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
  // Starts Vorlen in the temporary folder with the editor's command line; its window id.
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
  static void Click(const std::string& window, int x, int y) {
    Shell("timeout 10 xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Shell("timeout 10 xdotool click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  static bool Pixel(const std::string& window, int x, int y, int& r, int& g, int& b) {
    const std::string text = Shell("timeout 20 import -window " + window + " -crop 1x1+" + std::to_string(x) + "+" +
                                   std::to_string(y) + " txt:- 2>/dev/null");
    const size_t at = text.find("srgb(");
    return at != std::string::npos && std::sscanf(text.c_str() + at, "srgb(%d,%d,%d", &r, &g, &b) == 3;
  }
  // Bounded by a minute: a sanitizer build loads the level slowly.
  static bool WaitForColour(const std::string& window, int x, int y, int r0, int g0, int b0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      int r = -1, g = -1, b = -1;
      if (Pixel(window, x, y, r, g, b) && std::abs(r - r0) <= 3 && std::abs(g - g0) <= 3 && std::abs(b - b0) <= 3)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool EndsByItself() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  testing_support::TempDir home;
  testing_support::TempDir folder;
  pid_t child = -1;
};

TEST_F(EditorOnScreen, SavesTheDemoUnchangedAndReturnsToTheMenu) {
  const std::vector<uint8_t> objects = Bytes(folder / "levels/demo.olo");
  const std::vector<uint8_t> mapBefore = Bytes(folder / "levels/demo.cmap");
  const std::string window = Start();
  ASSERT_FALSE(window.empty()) << "no window";
  // At 1280 x 1024 the design is 960 x 768 at 4/3 pixels per unit. The bar's "Save" button
  // spans design 230..320 by 5..31: its edge ("fill 150 180 240 255") 3 px inside the corner.
  Shell("timeout 10 xdotool mousemove --window " + window + " 700 1000");
  ASSERT_TRUE(WaitForColour(window, 230 * 4 / 3 + 3, 5 * 4 / 3 + 3, 150, 180, 240));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  fs::create_directories(VORLEN_PICTURES);
  Shell("timeout 20 import -window " + window + " " + VORLEN_PICTURES + "/editor.png");

  Click(window, 275 * 4 / 3, 18 * 4 / 3);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Bytes(folder / "levels/demo.cmap") == mapBefore && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<uint8_t> mapAfter = Bytes(folder / "levels/demo.cmap");
  ASSERT_EQ(mapAfter.size(), mapBefore.size());
  EXPECT_NE(mapAfter, mapBefore);
  EXPECT_EQ(Bytes(folder / "levels/demo.olo"), objects);

  // "Menu" (design 728..838 by 5..31) opens the main menu: its first page button's edge.
  Click(window, 783 * 4 / 3, 18 * 4 / 3);
  Shell("timeout 10 xdotool mousemove --window " + window + " 640 1000");
  EXPECT_TRUE(WaitForColour(window, 43, 229, 150, 180, 240));
  // The menu's Quit (design 30..260 by 602..642) ends Vorlen with 0.
  Click(window, 193, 830);
  EXPECT_TRUE(EndsByItself());

  const LoadResult loaded = LoadGameFromEntryFile(folder / "levels/demo.tsc", LoadOptions{});
  ASSERT_TRUE(loaded.Loaded()) << loaded.error;
  EXPECT_EQ(loaded.game->unitObjects.size(), 16u);
}

}  // namespace
