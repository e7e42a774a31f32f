// A Vorlen process opened in the level editor on a copy of the demo ("levels/demo.tsc" -1)
// with a temporary home at 1280 x 1024, driven with xdotool and read back through Xlib.
// At that size the design is 960 x 768 at 4/3 pixels per unit.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "XWindowClose.h"
#include "sys/Files.h"

namespace editor_on_screen {

inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

inline std::vector<uint8_t> Bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  sys::ReadWholeFile(path, bytes);
  return bytes;
}

inline bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// Waits until `done` holds, polling every 100 ms; false when `limit` passes first.
template <typename Done>
bool WaitUntil(Done done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// How long a save may take to reach the disk: the client takes the Save click only after
// every frame queued before it, and on a loaded machine a dozen clicks with their moves have
// been seen to hold it back for half a minute. The wait ends as soon as the file is there.
inline std::chrono::seconds SaveLimit() { return std::chrono::seconds(testing_support::LimitMs(90000) / 1000); }

class EditorProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (Shell("command -v xdotool").empty() || Shell("command -v import").empty())
      GTEST_SKIP() << "xdotool or ImageMagick missing";
    std::filesystem::create_directories(home / "Documents/Vorlen");
    testing_support::WriteFile(home / "Documents/Vorlen/configuration.ini",
                               "DisplayFullScreen=0\nDisplayXResolution=1280\nDisplayYResolution=1024\n");
    const std::string bin = std::filesystem::path(VORLEN_PROGRAM).parent_path().string();
    std::filesystem::copy(bin + "/levels", folder / "levels", std::filesystem::copy_options::recursive);
    std::filesystem::copy(bin + "/skins", folder / "skins", std::filesystem::copy_options::recursive);
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

  // Starts Vorlen in the temporary folder with the editor's command line, `extraEnvironment`
  // ("NAME=value") added to its environment; its window id.
  std::string Start(const std::vector<std::string>& extraEnvironment = {}) {
    child = testing_support::SpawnClient(VORLEN_PROGRAM, folder.Path(), home.Path(), {"levels/demo.tsc", "-1"},
                                         extraEnvironment);
    if (child < 0) return {};
    // A search that meets a window going away meanwhile fails (BadWindow): it is asked again.
    std::string id;
    const auto shown = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(20000));
    while (id.empty() && std::chrono::steady_clock::now() < shown) {
      id = Shell("timeout 5 xdotool search --sync --onlyvisible --pid " + std::to_string(child) +
                 " 2>/dev/null | head -1");
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    }
    return id;
  }

  static void MoveMouse(const std::string& window, int x, int y) {
    Shell("timeout 10 xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
  }
  // A click at window pixel (x, y), with pauses for the frames to take the move and the click
  // (longer in the sanitizer build, whose frames take longer).
  static void Click(const std::string& window, int x, int y,
                    std::chrono::milliseconds afterMove = std::chrono::milliseconds(150),
                    std::chrono::milliseconds afterClick = std::chrono::milliseconds(300)) {
    const auto pause = [](std::chrono::milliseconds ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(testing_support::LimitMs(static_cast<int>(ms.count()))));
    };
    MoveMouse(window, x, y);
    pause(afterMove);
    Shell("timeout 10 xdotool click 1");
    pause(afterClick);
  }
  // One pixel of the window (its id as xdotool prints it), read through Xlib.
  static bool Pixel(const std::string& window, int x, int y, std::array<int, 3>& rgb) {
    const std::optional<uint32_t> pixel =
        xclose::ScreenPixels().InWindow(std::strtoul(window.c_str(), nullptr, 10), x, y);
    if (!pixel) return false;
    rgb = {static_cast<int>(*pixel >> 16), static_cast<int>((*pixel >> 8) & 0xFF), static_cast<int>(*pixel & 0xFF)};
    return true;
  }
  // Waits (a minute at most by default: a sanitizer build loads slowly) until `test` accepts
  // the pixel, left in `rgb`.
  template <typename Test>
  static bool WaitForPixel(const std::string& window, int x, int y, Test test, std::array<int, 3>& rgb,
                           std::chrono::seconds limit = std::chrono::seconds(60)) {
    return WaitUntil([&] { return Pixel(window, x, y, rgb) && test(rgb); }, limit);
  }
  // Waits until the pixel is `colour`, within 3 per channel.
  static bool WaitForColour(const std::string& window, int x, int y, std::array<int, 3> colour,
                            std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::array<int, 3> rgb{};
    return WaitForPixel(window, x, y, [&](const std::array<int, 3>& p) { return Near(p, colour, 3); }, rgb, limit);
  }
  // Moves the pointer off the bar and waits until the editor shows: the bar's "Save" button
  // (design 230..320 by 5..31) with its edge ("fill 150 180 240 255") 3 px inside the corner.
  static bool EditorShown(const std::string& window) {
    MoveMouse(window, 700, 1000);
    return WaitForColour(window, 230 * 4 / 3 + 3, 5 * 4 / 3 + 3, {150, 180, 240});
  }
  // Keeps the window's picture as `name` in the pictures folder.
  static void KeepPicture(const std::string& window, const std::string& name) {
    std::filesystem::create_directories(VORLEN_PICTURES);
    Shell("timeout 20 import -window " + window + " " + VORLEN_PICTURES + "/" + name);
  }
  // True when Vorlen ends with 0 within 40 seconds (by itself, or on a quit request).
  bool EndsByItself() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(40000));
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

}  // namespace editor_on_screen
