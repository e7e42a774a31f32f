// A small client start-up for tests that need a process of its own: the window start-up in
// the client's order with its failure reports, the loader's result, and the gamma ramp's
// way back on the three ways out (quit, fatal report, SIGTERM).
//
//   platform_probe startup [samples]  window, context, entry points (then a multisample window);
//                                     prints what was chosen
//   platform_probe gamma quit|fatal|sigterm
#include <GL/gl.h>
#include <GL/glext.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/GLExtensions.h"
#include "platform/GLWindow.h"
#include "platform/Gamma.h"
#include "platform/MessageBoxes.h"
#include "sys/FatalError.h"

namespace {

void StartWindow() {
  platform::InstallMessageBoxReporter();
  platform::RegisterMainWindowClass();
  platform::InstallQuitSignals();
  platform::CreateGLWindow(64, 64, platform::kDefaultPixelFormat, false);
  platform::LoadGLExtensionsOrDie();
}

int Startup(int samples) {
  StartWindow();
  if (samples > 0) {
    bool recreated = platform::RecreateWindowMultisample(samples, 64, 64, false);
    GLint got = -1;
    glGetIntegerv(GL_SAMPLES, &got);
    std::printf("recreated=%d samples=%d\n", recreated ? 1 : 0, got);
  }
  std::printf("shaders=%d rgba=0x%X rgb=0x%X alpha=0x%X\n", platform::ShadersEnabled ? 1 : 0,
              platform::TextureFormatRGBA, platform::TextureFormatRGB, platform::TextureFormatAlpha);
  platform::ShutdownPlatform();
  return 0;
}

int Gamma(const char* way) {
  StartWindow();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  platform::GammaRamp red{}, green{}, blue{};
  if (SDL_GetWindowGammaRamp(platform::MainWindow(), red.data(), green.data(), blue.data()) == 0)
    std::printf("found %u %u\n", red[1], red[255]);
  platform::SetGammaObserver([](const platform::GammaRamp& ramp, bool restoring, bool) {
    std::printf("%s %u %u %u\n", restoring ? "restore" : "set", ramp[1], ramp[171], ramp[172]);
  });
  platform::SetGammaRamp(2.0f);
  if (std::strcmp(way, "quit") == 0) {
    platform::ShutdownPlatform();
    std::printf("ended\n");
    return 0;
  }
  if (std::strcmp(way, "fatal") == 0) sys::Fatal("Error", "the probe stops here", 1);
  if (std::strcmp(way, "sigterm") == 0) {
    kill(getpid(), SIGTERM);
    for (int waited = 0; waited < 5000 && !platform::QuitSignalReceived(); waited += 5) SDL_Delay(5);
    if (!platform::QuitSignalReceived()) return 2;
    std::printf("quit request\n");
    platform::ShutdownPlatform();
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "startup") == 0) return Startup(argc >= 3 ? std::atoi(argv[2]) : 0);
  if (argc >= 3 && std::strcmp(argv[1], "gamma") == 0) return Gamma(argv[2]);
  std::fprintf(stderr, "usage: platform_probe startup | gamma quit|fatal|sigterm\n");
  return 2;
}
