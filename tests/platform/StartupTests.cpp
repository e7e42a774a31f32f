// The window start-up as its own process: failures without a display or without a required
// extension, the loader under Mesa's extension overrides, and the gamma ramp's way back.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>

#include "TestSupport.h"
#include "sys/Clock.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RunProcess;

ProcessOptions Options() {
  ProcessOptions options;
  options.env["VORLEN_NO_MESSAGE_BOXES"] = "1";
  options.env["VORLEN_PLAIN_TEXTURE_FORMATS"] = "0";
  options.timeoutMs = 20000;
  return options;
}

ProcessResult Probe(const std::vector<std::string>& args, const ProcessOptions& options) {
  return RunProcess(PLATFORM_PROBE_PATH, args, options);
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

TEST(Startup, WithoutADisplayReportsTheWindowClassAndExitsOne) {
  ProcessOptions options = Options();
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  uint32_t start = sys::MonotonicMs();
  ProcessResult result = Probe({"startup"}, options);
  uint32_t elapsed = sys::MonotonicMs() - start;
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Error: RegisterClass() failed:  Cannot register window class.\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("shaders="), std::string::npos);
  // It ends at once; the bound only catches a hang, not a slow machine.
  EXPECT_LT(elapsed, 10000u);
}

TEST(Startup, ANamedDummyDriverCountsAsADisplayButGivesNoWindow) {
  ProcessOptions options = Options();
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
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
  options.env["MESA_EXTENSION_OVERRIDE"] = "-GL_EXT_texture_compression_s3tc";
  ProcessResult result = Probe({"startup"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("shaders=1 rgba=" + Hex(GL_COMPRESSED_SRGB_ALPHA_EXT) +
                               " rgb=" + Hex(GL_COMPRESSED_SRGB_EXT) + " alpha=" + Hex(GL_COMPRESSED_ALPHA_ARB)),
            std::string::npos)
      << result.output;
}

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
  ASSERT_EQ(std::sscanf(result.output.c_str() + at, "found %u %u", &found1, &found255), 2);
  size_t set = result.output.find("set 383 65493 65535\n");
  ASSERT_NE(set, std::string::npos) << result.output;
  char restore[64];
  std::snprintf(restore, sizeof restore, "restore %u", found1);
  size_t restored = result.output.find(restore, set);
  EXPECT_NE(restored, std::string::npos) << way << ":\n" << result.output;
  // Once only.
  EXPECT_EQ(result.output.find("restore", restored + 1), std::string::npos) << result.output;
}

TEST(Gamma, SavedRampComesBackAfterQuit) { ExpectGammaRestored("quit", 0); }
TEST(Gamma, SavedRampComesBackAfterAFatalReport) { ExpectGammaRestored("fatal", 1); }
TEST(Gamma, SavedRampComesBackAfterSigterm) { ExpectGammaRestored("sigterm", 0); }

}  // namespace
