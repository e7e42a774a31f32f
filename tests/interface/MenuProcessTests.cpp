// Vorlen over broken skins: a skin or font failure is reported and ends the program with 1.
// The options' music slider dragged with xdotool keeps its value in configuration.ini, and
// the next Vorlen starts with it. The Quit button clicked with xdotool ends Vorlen with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "TestSupport.h"
#include "XWindowClose.h"
#include "sys/Files.h"
#include "writers/WriterFiles.h"

namespace {

const std::string kVorlen = VORLEN_PROGRAM;
const std::string kSkins = VORLEN_BUILT_SKINS;

class MenuProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    std::filesystem::create_directories(home / "Documents/Vorlen");
    testing_support::WriteFile(home / "Documents/Vorlen/configuration.ini",
                               "DisplayFullScreen=0\nDisplayXResolution=320\nDisplayYResolution=240\n");
    std::filesystem::create_directories(folder / "skins");
  }
  testing_support::ProcessResult Run() {
    testing_support::ProcessOptions options;
    options.workingDirectory = folder.Path();
    options.env["VORLEN_NO_MESSAGE_BOXES"] = "1";
    options.env["HOME"] = home.Path();
    options.unsetEnv = {"XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"};
    // Three seconds on a machine at a load of 50 when run alone, near twenty beside the
    // on-screen cases: the run ends when the program does; the limit only ends a hang.
    options.timeoutMs = 60000;
    return testing_support::RunProcess(kVorlen, {}, options);
  }
  testing_support::TempDir home;
  testing_support::TempDir folder;
};

TEST_F(MenuProcess, ACutMenuSkinEndsWithOne) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(sys::ReadWholeFile(kSkins + "/menu.skn", bytes));
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(content::SaveBytes(folder / "skins/menu.skn", bytes));
  const testing_support::ProcessResult result = Run();
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Error loading skin file"), std::string::npos) << result.output;
}

TEST_F(MenuProcess, AMissingMenuSkinEndsWithOneAndNamesTheFile) {
  const testing_support::ProcessResult result = Run();
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Could not load skin file skins/menu.skn."), std::string::npos) << result.output;
}

// The output of a shell command (bounded by `timeout`).
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// At 1280 x 1024 the design area is 960 x 768 at 4/3 pixels per unit, its centre at x 480.
// "Options" is the eighth page button: design 30..260 x 506..546, pixels 40..346 x 675..728.
constexpr int kOptionsX = 193, kOptionsY = 701;

class MenuOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (Shell("command -v xdotool").empty() || Shell("command -v import").empty())
      GTEST_SKIP() << "xdotool or ImageMagick missing";
    std::filesystem::create_directories(home / "Documents/Vorlen");
    testing_support::WriteFile(home / "Documents/Vorlen/configuration.ini",
                               "DisplayFullScreen=0\nDisplayXResolution=1280\nDisplayYResolution=1024\n");
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  // Starts Vorlen from the program's folder; the id of its window, or empty.
  std::string Start() {
    const pid_t pid = testing_support::SpawnClient(kVorlen, std::filesystem::path(kVorlen).parent_path().string(), home.Path());
    if (pid < 0) return {};
    child = pid;
    // A search that meets a window going away meanwhile fails (BadWindow): it is asked again.
    // The waits below end as soon as the window and then the menu show; their limit is for a
    // busy machine, where a new client's start-up and first menu frames take half a minute.
    std::string id;
    const auto shown = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(60000));
    while (id.empty() && std::chrono::steady_clock::now() < shown) {
      id = Shell("timeout 5 xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null | head -1");
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    }
    if (id.empty()) return id;
    // Input during the loading screen is dropped: wait until the menu shows its first button,
    // with the pointer away from every button (the edge colour 3 px inside its top-left corner:
    // design 30, 170 at 4/3 pixels per unit).
    Shell("timeout 10 xdotool mousemove --window " + id + " 640 1000");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(60000));
    while (std::chrono::steady_clock::now() < end) {
      int r = -1, g = -1, b = -1;
      if (Pixel(id, 43, 229, r, g, b) && std::abs(r - 150) <= 3 && std::abs(g - 180) <= 3 && std::abs(b - 240) <= 3)
        return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }
  // Pauses for the program's frames to take a mouse event (longer in the sanitizer build,
  // whose frames take longer).
  static void PauseForFrames(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(testing_support::LimitMs(ms)));
  }
  // A click at a pixel of the window.
  static void Click(const std::string& window, int x, int y) {
    Shell("timeout 10 xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    PauseForFrames(150);
    Shell("timeout 10 xdotool click 1");
    PauseForFrames(300);
  }
  // One pixel of the window (its id as xdotool prints it), read through Xlib.
  static bool Pixel(const std::string& window, int x, int y, int& r, int& g, int& b) {
    const std::optional<uint32_t> rgb = xclose::ScreenPixels().InWindow(std::strtoul(window.c_str(), nullptr, 10), x, y);
    if (!rgb) return false;
    r = static_cast<int>(*rgb >> 16);
    g = static_cast<int>((*rgb >> 8) & 0xFF);
    b = static_cast<int>(*rgb & 0xFF);
    return true;
  }
  // Waits (bounded) until a pixel of the window shows a colour.
  static bool WaitForColour(const std::string& window, int x, int y, int r0, int g0, int b0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(15000));
    while (std::chrono::steady_clock::now() < end) {
      int r = -1, g = -1, b = -1;
      if (Pixel(window, x, y, r, g, b) && std::abs(r - r0) <= 3 && std::abs(g - g0) <= 3 && std::abs(b - b0) <= 3)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Opens the options page and waits until the music track's edge shows ("texture track-edge 4 4",
  // "fill 90 120 180 255"; design 520, 234 is pixel 694, 312).
  static bool OpenOptions(const std::string& window) {
    Click(window, kOptionsX, kOptionsY);
    return WaitForColour(window, 694, 312, 90, 120, 180);
  }
  // SIGTERM and a bounded wait; true when it exited with 0.
  bool Stop() {
    kill(child, SIGTERM);
    return EndsByItself();
  }
  // A bounded wait for the program to end by itself; true when it exited with 0.
  bool EndsByItself() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(20000));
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
  std::string Configuration() {
    std::string text;
    sys::ReadWholeFile(home / "Documents/Vorlen/configuration.ini", text);
    return text;
  }
  testing_support::TempDir home;
  pid_t child = -1;
};

TEST_F(MenuOnScreen, ADraggedMusicSliderKeepsItsValueForTheNextStart) {
  // The music track is 300 units wide from x 520, at y 234..250: pixels 693..1093 by 312..333.
  const std::string window = Start();
  ASSERT_FALSE(window.empty()) << "no window";
  ASSERT_TRUE(OpenOptions(window));
  const std::string xdo = "timeout 10 xdotool ";
  // Each step of the drag waits until a frame shows the knob under the pointer, so the drag
  // keeps its shape however slowly a loaded machine runs the program's frames.
  Shell(xdo + "mousemove --window " + window + " 750 323");
  PauseForFrames(200);
  Shell(xdo + "mousedown 1");
  ASSERT_TRUE(WaitForColour(window, 750, 323, 255, 210, 90));
  Shell(xdo + "mousemove --window " + window + " 850 323");
  ASSERT_TRUE(WaitForColour(window, 850, 323, 255, 210, 90));
  Shell(xdo + "mousemove --window " + window + " 1000 323");  // design 750: (750 - 520) / 300
  ASSERT_TRUE(WaitForColour(window, 1000, 323, 255, 210, 90));
  Shell(xdo + "mouseup 1");
  // The program has taken the release once the knob still shows there with the pointer away.
  Shell(xdo + "mousemove --window " + window + " 640 1000");
  PauseForFrames(200);
  ASSERT_TRUE(WaitForColour(window, 1000, 323, 255, 210, 90));
  ASSERT_TRUE(Stop());
  EXPECT_NE(Configuration().find("MusicVolume=0.766667"), std::string::npos) << Configuration();

  // The second start draws the knob there (x 520 - 6 + 0.766667 x 300 = 744 .. 756 units).
  const std::string again = Start();
  ASSERT_FALSE(again.empty()) << "no window";
  ASSERT_TRUE(OpenOptions(again));
  Shell(xdo + "mousemove --window " + again + " 640 1000");
  // The knob picture: "fill 255 210 90 255".
  EXPECT_TRUE(WaitForColour(again, 1000, 323, 255, 210, 90));
  ASSERT_TRUE(Stop());
  EXPECT_NE(Configuration().find("MusicVolume=0.766667"), std::string::npos) << Configuration();
}

// Vorlen without arguments: 3 px inside the top-left corner of each button of the first page, the
// colour of the buttons' edge picture in the source ("texture edge 4 4", "fill 150 180 240 255"),
// read back from the X screen. The screen is kept as build/pictures/menu.png.
TEST_F(MenuOnScreen, TheMenuShowsEachButtonsEdgeColour) {
  const std::string window = Start();
  ASSERT_FALSE(window.empty()) << "no window";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::filesystem::create_directories(VORLEN_PICTURES);
  Shell("timeout 20 import -window " + window + " " + VORLEN_PICTURES + "/menu.png");
  // The ten page buttons at design x 30, y 170 + 48 i; "Play the demo" at 300, 290.
  std::vector<std::pair<int, int>> corners;
  for (int i = 0; i < 10; ++i) corners.emplace_back(30, 170 + 48 * i);
  corners.emplace_back(300, 290);
  for (auto [x, y] : corners) {
    const int px = x * 4 / 3 + 3, py = y * 4 / 3 + 3;
    int r = -1, g = -1, b = -1;
    ASSERT_TRUE(Pixel(window, px, py, r, g, b)) << x << ", " << y;
    EXPECT_NEAR(r, 150, 3) << x << ", " << y;
    EXPECT_NEAR(g, 180, 3) << x << ", " << y;
    EXPECT_NEAR(b, 240, 3) << x << ", " << y;
  }
  ASSERT_TRUE(Stop());
}

TEST_F(MenuOnScreen, TheQuitButtonEndsVorlenWithZero) {
  // The Quit button is the tenth page button, design 30..260 by 602..642: at 4/3 pixels per
  // unit its middle is pixel 193, 830.
  const std::string window = Start();
  ASSERT_FALSE(window.empty()) << "no window";
  Click(window, 193, 830);
  EXPECT_TRUE(EndsByItself());
}

}  // namespace
