// The window start-up as its own process: failures without a display or without a required
// extension, the loader under Mesa's extension overrides, and the gamma ramp's way back.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "sys/Clock.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RunProcess;

// Shared settings for every probe run; the tests read the probe's reports from its output, and the
// 20 s timeout ends a probe that hangs.
ProcessOptions Options() {
  ProcessOptions options;
  options.env["VORLEN_NO_MESSAGE_BOXES"] = "1";
  options.env["VORLEN_PLAIN_TEXTURE_FORMATS"] = "0";
  options.timeoutMs = 20000;
  return options;
}

// Runs the probe program with the given arguments and returns its exit code and output.
ProcessResult Probe(const std::vector<std::string>& args, const ProcessOptions& options) {
  return RunProcess(PLATFORM_PROBE_PATH, args, options);
}

// Formats a value the same way as the probe's printf ("0x%X"), so the expected strings match the
// printed ones byte for byte.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

TEST(Startup, WithoutADisplayReportsTheWindowClassAndExitsOne) {
  ProcessOptions options = Options();
  // With all three variables gone, SDL has no video backend to choose, so start-up must fail at
  // the window class.
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  uint32_t start = sys::MonotonicMs();
  ProcessResult result = Probe({"startup"}, options);
  uint32_t elapsed = sys::MonotonicMs() - start;
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Error: RegisterClass() failed:  Cannot register window class.\n"), std::string::npos)
      << result.output;
  // No "shaders=" line means start-up stopped before the loader's result was printed.
  EXPECT_EQ(result.output.find("shaders="), std::string::npos);
  // It ends at once; the bound only catches a hang, not a slow machine.
  EXPECT_LT(elapsed, 10000u);
}

// A named display that refuses connections at first (its server still starting, or too busy to
// take one) is asked again: the window opens once the server is there.
TEST(Startup, ADisplayThatComesUpAMomentLaterIsUsed) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  // A display number from 700 to 899 taken from the pid keeps parallel test processes apart;
  // numbers whose socket or lock file exists are skipped as already in use.
  int number = 700 + static_cast<int>(getpid() % 200);
  while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0 ||
         access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
    ++number;
  const std::string display = ":" + std::to_string(number);
  ProcessOptions options = Options();
  // DISPLAY stays set while the Wayland and driver overrides are removed, so SDL has to use this X
  // display.
  options.unsetEnv = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  options.env["DISPLAY"] = display;
  pid_t server = -1;
  // Xvfb starts on another thread 600 ms after the probe is launched, so the probe's first
  // connection attempts fail and it has to ask again.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::vector<std::string> args = {"Xvfb", display, "-screen", "0", "640x480x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // On a failed spawn server is set to -1, and the ASSERT below catches it; server is read only
    // after join, which orders the thread's write before that read.
    if (posix_spawn(&server, "/usr/bin/Xvfb", nullptr, nullptr, argv.data(), environ) != 0) server = -1;
  });
  ProcessResult result = Probe({"startup"}, options);
  later.join();
  ASSERT_GT(server, 0) << "Xvfb did not start";
  // The server is stopped and reaped before the checks on the probe's result.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("shaders=1"), std::string::npos) << result.output;
}

TEST(Startup, ANamedDummyDriverCountsAsADisplayButGivesNoWindow) {
  ProcessOptions options = Options();
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  // The dummy driver gets start-up past the display check, so the failure comes at window creation
  // with a different report.
  options.env["SDL_VIDEODRIVER"] = "dummy";
  ProcessResult result = Probe({"startup"}, options);
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Error: Cannot create a window.\n"), std::string::npos) << result.output;
}

TEST(Startup, LlvmpipeLoadsEverythingWithCompressedSrgbFormats) {
  ProcessResult result = Probe({"startup"}, Options());
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("shaders=1 rgba=" + Hex(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT) +
                               " rgb=" + Hex(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT) + " alpha=" +
                               Hex(GL_COMPRESSED_ALPHA_ARB)),
            std::string::npos)
      << result.output;
}

TEST(Startup, WithoutS3tcTheCompressedSrgbRow) {
  ProcessOptions options = Options();
  // A minus before the name makes Mesa leave that extension out; without S3TC the loader has to
  // choose the uncompressed-block sRGB formats.
  options.env["MESA_EXTENSION_OVERRIDE"] = "-GL_EXT_texture_compression_s3tc";
  ProcessResult result = Probe({"startup"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("shaders=1 rgba=" + Hex(GL_COMPRESSED_SRGB_ALPHA_EXT) +
                               " rgb=" + Hex(GL_COMPRESSED_SRGB_EXT) + " alpha=" + Hex(GL_COMPRESSED_ALPHA_ARB)),
            std::string::npos)
      << result.output;
}

// Two runs: the extension removed, then a "noshaders" file in the probe's working directory; each
// must turn shaders off.
TEST(Startup, WithoutFragmentShadersOrWithTheNoShadersFileShadersAreOff) {
  ProcessOptions options = Options();
  options.env["MESA_EXTENSION_OVERRIDE"] = "-GL_ARB_fragment_shader";
  ProcessResult result = Probe({"startup"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("shaders=0"), std::string::npos) << result.output;

  testing_support::TempDir folder;
  testing_support::WriteFile(folder / "noshaders", "");
  options = Options();
  options.workingDirectory = folder.Path();
  result = Probe({"startup"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("shaders=0"), std::string::npos) << result.output;
}

TEST(Startup, AMissingRequiredExtensionIsReportedAndExitsOne) {
  ProcessOptions options = Options();
  options.env["MESA_EXTENSION_OVERRIDE"] = "-GL_EXT_framebuffer_object";
  ProcessResult result = Probe({"startup"}, options);
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_EQ(result.output.find("shaders="), std::string::npos) << result.output;
  // Mesa drops more than the one extension with it: any of the chain may be the first missing.
  size_t report = result.output.find("OpenGL Initialization Error: ");
  ASSERT_NE(report, std::string::npos) << result.output;
  // Keeps only the report's own line; when no newline follows, find returns npos and substr clamps
  // the length to the end of the output.
  std::string line = result.output.substr(report, result.output.find('\n', report) - report);
  bool named = false;
  for (const char* name : {"GL_ARB_multitexture", "GL_ARB_vertex_buffer_object", "GL_EXT_texture3D",
                           "GL_EXT_framebuffer_object"})
    named = named || line.find(name) != std::string::npos;
  EXPECT_TRUE(named) << line;
}

// A multisample window replaces the first one; the end of the client then leaves no leak
// (a sanitizer build checks before the GL driver is unloaded) and exits 0.
TEST(Startup, AMultisampleWindowEndsCleanly) {
  // The extra argument makes the probe recreate the window with 4 samples and print what
  // GL_SAMPLES reports.
  ProcessResult result = Probe({"startup", "4"}, Options());
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("recreated=1 samples=4\n"), std::string::npos) << result.output;
}

// The ramp found before the change is what goes back, on each way out.
void ExpectGammaRestored(const std::string& way, int exitCode) {
  ProcessResult result = Probe({"gamma", way}, Options());
  EXPECT_EQ(result.exitCode, exitCode) << result.output;
  unsigned found1 = 0, found255 = 0;
  size_t at = result.output.find("found ");
  ASSERT_NE(at, std::string::npos) << result.output;
  // The ramp entries 1 and 255 the probe read before changing anything.
  ASSERT_EQ(std::sscanf(result.output.c_str() + at, "found %u %u", &found1, &found255), 2);
  // The observer prints ramp entries 1, 171 and 172; these are the values expected after
  // SetGammaRamp(2.0f).
  size_t set = result.output.find("set 383 65493 65535\n");
  ASSERT_NE(set, std::string::npos) << result.output;
  char restore[64];
  std::snprintf(restore, sizeof restore, "restore %u", found1);
  // The restore is searched for only after the set line, so it must come after the change; it is
  // matched by entry 1 alone.
  size_t restored = result.output.find(restore, set);
  EXPECT_NE(restored, std::string::npos) << way << ":\n" << result.output;
  // Once only.
  EXPECT_EQ(result.output.find("restore", restored + 1), std::string::npos) << result.output;
}

TEST(Gamma, SavedRampComesBackAfterQuit) { ExpectGammaRestored("quit", 0); }
// A fatal report ends the probe with the code passed to sys::Fatal, 1; SIGTERM becomes a quit
// request, so that way ends with 0.
TEST(Gamma, SavedRampComesBackAfterAFatalReport) { ExpectGammaRestored("fatal", 1); }
TEST(Gamma, SavedRampComesBackAfterSigterm) { ExpectGammaRestored("sigterm", 0); }

}  // namespace
