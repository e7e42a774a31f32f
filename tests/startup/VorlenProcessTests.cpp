// The Vorlen program under Xvfb, windowed, with a temporary home: clean quits on SIGTERM and
// on the close button, and the error exits of its start-up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <thread>

#include "TestSupport.h"
#include "XWindowClose.h"
#include "writers/TscWriter.h"

namespace {

const std::string kBin = VORLEN_BIN_FOLDER;
const std::string kVorlen = kBin + "/Vorlen";
const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

// Well under a second when run alone; the bound is for a machine loaded by other work (these
// cases run beside the other tests), where it only tells a quit from a hang: the waits end as
// soon as the program has ended. The sanitizer build's shut-down (leak check over the GL
// driver) takes longer: LimitMs stretches it there.
const int kQuitBoundMs = testing_support::LimitMs(30000);

class VorlenProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    std::filesystem::create_directories(home / "Documents/Vorlen");
    testing_support::WriteFile(home / "Documents/Vorlen/configuration.ini",
                               "DisplayFullScreen=0\nDisplayXResolution=320\nDisplayYResolution=240\n");
  }
  testing_support::ProcessResult Run(const std::vector<std::string>& args, bool withHome = true,
                                     const std::map<std::string, std::string>& extraEnv = {},
                                     const std::vector<std::string>& extraUnset = {}) {
    testing_support::ProcessOptions options;
    options.workingDirectory = kBin;
    options.env["VORLEN_NO_MESSAGE_BOXES"] = "1";
    if (withHome) options.env["HOME"] = home.Path();
    for (const auto& [name, value] : extraEnv) options.env[name] = value;
    options.unsetEnv = {"XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"};
    if (!withHome) options.unsetEnv.push_back("HOME");
    for (const std::string& name : extraUnset) options.unsetEnv.push_back(name);
    // The start-up up to its error (a GL window for some) runs for seconds on a busy machine:
    // the run ends when the program does; the limit only ends a hang.
    options.timeoutMs = 30000;
    return testing_support::RunProcess(kVorlen, args, options);
  }
  // Starts Vorlen on the main menu and waits until its window shows the menu.
  pid_t Start() {
    const pid_t pid = testing_support::SpawnClient(kVorlen, kBin, home.Path());
    if (pid < 0) return -1;
    child = pid;
    // Start-up (shader programs, the skin) takes a while under load: the quit bound counts from
    // the first drawn menu frame.
    if (!xclose::WaitForDrawnWindow("Vorlen", pid, testing_support::LimitMs(60000))) return -1;
    return pid;
  }
  // Waits up to `timeoutMs` for the child; its wait status, or -1 (TearDown kills it).
  int WaitFor(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        child = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  void TearDown() override {
    // A test that failed half-way leaves no client running.
    if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

  testing_support::TempDir home;
  pid_t child = -1;
};

TEST_F(VorlenProcess, SigtermQuitsWithExitZero) {
  const pid_t pid = Start();
  ASSERT_GT(pid, 0) << "no window";
  kill(pid, SIGTERM);
  const int status = WaitFor(pid, kQuitBoundMs);
  ASSERT_NE(status, -1) << "still running long after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(VorlenProcess, TheCloseButtonQuitsWithExitZero) {
  const pid_t pid = Start();
  ASSERT_GT(pid, 0) << "no window";
  ASSERT_TRUE(xclose::SendDeleteWindow("Vorlen", pid));
  const int status = WaitFor(pid, kQuitBoundMs);
  ASSERT_NE(status, -1) << "still running long after the close request";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(VorlenProcess, ErrorExits) {
  struct Case {
    std::vector<std::string> args;
    bool withHome;
    const char* text;
    std::map<std::string, std::string> env = {};
    std::vector<std::string> unset = {};
  };
  const Case cases[] = {
      {{"missing.tsc", "0"}, true, "Error Loading Scenario"},
      // The same message names the file and why it could not be read.
      {{"missing.tsc", "0"}, true, "(.tsc or .sts)\nmissing.tsc: No such file or directory"},
      {{kDemo, "15"}, true, "Invalid player number"},
      {{kDemo, "-2"}, true, "Invalid player number"},
      {{}, false, "Invalid Configuration"},
      // No display at all: the window class cannot be registered.
      {{}, true, "RegisterClass", {}, {"DISPLAY", "WAYLAND_DISPLAY"}},
      // A driver without the frame-buffer chain (Mesa drops others with it; the first missing
      // one of the chain is named).
      {{}, true, "OpenGL Initialization Error", {{"MESA_EXTENSION_OVERRIDE", "-GL_EXT_framebuffer_object"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const testing_support::ProcessResult result = Run(c.args, c.withHome, c.env, c.unset);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(c.text), std::string::npos) << result.output;
  }
}

TEST_F(VorlenProcess, AMissingTileSetEndsTheProgramWithTheScenarioError) {
  // The demo's files in a folder of their own, with an index naming a tile set that is not
  // there (its check values are those of a missing file, so only the world load fails).
  testing_support::TempDir level;
  std::filesystem::copy(VORLEN_DEMO_FOLDER, level.Path(), std::filesystem::copy_options::recursive);
  std::filesystem::remove(level / "demo.til");
  const std::string scenario = level / "broken.tsc";
  ASSERT_TRUE(content::WriteTscFile(scenario, {"demo.cmap", "missing.til", "demo.ocs", "demo.olo", "demo.uia",
                                               "demo.scn"}));
  const testing_support::ProcessResult result = Run({scenario, "0"});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Error Loading Scenario"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Could not load tile set (.til)."), std::string::npos) << result.output;
}

}  // namespace
