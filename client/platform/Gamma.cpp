#include "Gamma.h"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "GLWindow.h"

namespace platform {
namespace {

struct SavedRamps {
  GammaRamp red{}, green{}, blue{};
};

std::optional<SavedRamps>& Saved() {
  static std::optional<SavedRamps> saved;
  return saved;
}

GammaObserver& Observer() {
  static GammaObserver observer;
  return observer;
}

volatile std::sig_atomic_t quitSignal = 0;

extern "C" void OnQuitSignal(int) { quitSignal = 1; }

extern "C" void RestoreGammaAtExit() { RestoreGammaRamp(); }

}  // namespace

GammaRamp BuildGammaRamp(float gamma) {
  double value = std::isfinite(gamma) ? gamma : 1.0;
  // Truncated toward zero like the integer conversion it replaces; kept within a range whose
  // products with 255 cannot overflow.
  double stepWide = std::trunc(value * 255.0 * 0.5 + 128.0);
  // A ramp that would show nothing, every entry black (step 0 or below: a gamma of -1 or
  // less) or every entry past the first white (a gamma of 513 or more), leaves no picture to
  // mend the brightness on: such a gamma, only ever hand-edited, counts as 1.0 too.
  if (stepWide <= 0.0 || stepWide >= 65535.0) stepWide = 255.0;
  int64_t step = static_cast<int64_t>(stepWide);
  GammaRamp ramp{};
  for (int64_t i = 0; i < 256; ++i) {
    int64_t entry = i * step;
    ramp[static_cast<size_t>(i)] = static_cast<uint16_t>(entry < 0 ? 0 : entry > 65535 ? 65535 : entry);
  }
  return ramp;
}

void SetGammaRamp(float gamma) {
  SDL_Window* window = MainWindow();
  GammaRamp ramp = BuildGammaRamp(gamma);
  if (!Saved() && window) {
    SavedRamps saved;
    if (SDL_GetWindowGammaRamp(window, saved.red.data(), saved.green.data(), saved.blue.data()) == 0) {
      Saved() = saved;
      static bool hooked = false;
      if (!hooked) hooked = std::atexit(RestoreGammaAtExit) == 0;
    }
  }
  bool accepted = window && SDL_SetWindowGammaRamp(window, ramp.data(), ramp.data(), ramp.data()) == 0;
  if (Observer()) Observer()(ramp, false, accepted);
}

void RestoreGammaRamp() {
  if (!Saved()) return;
  SavedRamps saved = *Saved();
  Saved().reset();
  SDL_Window* window = MainWindow();
  bool accepted = window && SDL_SetWindowGammaRamp(window, saved.red.data(), saved.green.data(), saved.blue.data()) == 0;
  if (Observer()) Observer()(saved.red, true, accepted);
}

void SetGammaObserver(GammaObserver observer) { Observer() = std::move(observer); }

void InstallQuitSignals() {
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool QuitSignalReceived() { return quitSignal != 0; }

void ClearQuitSignal() { quitSignal = 0; }

}  // namespace platform
