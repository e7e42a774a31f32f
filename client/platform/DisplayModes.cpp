/*
 * Picks and remembers the full-screen mode: SetFullscreenMode reads display 0's desktop mode and
 * mode list from SDL, converts them to DisplayMode for the pure ChooseDisplayMode, and keeps the
 * chosen SDL mode and the first saved desktop mode in two function-local optionals, read by their
 * getters and cleared by ResetDisplayModes.
 */
#include "DisplayModes.h"

#include <cstdint>

#include "GLWindow.h"

namespace platform {
namespace {

std::optional<SDL_DisplayMode>& Chosen() {
  static std::optional<SDL_DisplayMode> mode;
  return mode;
}

std::optional<DisplayMode>& Saved() {
  static std::optional<DisplayMode> mode;
  return mode;
}

int NormalDepth(int bits) { return bits == 24 ? 32 : bits; }

DisplayMode FromSdl(const SDL_DisplayMode& mode) {
  return {mode.w, mode.h, mode.refresh_rate, static_cast<int>(SDL_BITSPERPIXEL(mode.format))};
}

}  // namespace

DisplayModeChoice ChooseDisplayMode(const std::vector<DisplayMode>& modes, const DisplayMode& current, int width,
                                    int height, int frequency, int depth) {
  DisplayModeChoice choice;
  if (width == 0 || height == 0) {
    choice.keepDesktop = true;
    return choice;
  }
  int wantedDepth = NormalDepth(depth == 0 ? 32 : depth);
  int wantedFrequency = frequency == 0 ? current.refreshRate : frequency;
  int64_t best = -1;
  for (size_t i = 0; i < modes.size(); ++i) {
    const DisplayMode& mode = modes[i];
    if (NormalDepth(mode.bitsPerPixel) != wantedDepth) continue;
    // A rate of 0 on either side matches anything: wanting 60 skips a 75 Hz mode but keeps one
    // reporting 0.
    if (mode.refreshRate != 0 && wantedFrequency != 0 && mode.refreshRate != wantedFrequency) continue;
    int64_t dx = int64_t{mode.width} - width;
    int64_t dy = int64_t{mode.height} - height;
    // The int64_t arithmetic keeps the squared distance from overflowing; e.g. asking 1000x700, a
    // 1024x768 mode gives 24*24 + 68*68 = 5200.
    int64_t distance = dx * dx + dy * dy;
    if (best < 0 || distance <= best) {
      best = distance;
      choice.index = static_cast<int>(i);
    }
  }
  return choice;
}

void SetFullscreenMode(int width, int height, int frequency, int depth) {
  const int display = 0;
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return;
  // Saved only on the first call, so later calls keep the desktop mode from before any switch.
  if (!Saved()) Saved() = FromSdl(desktop);

  std::vector<SDL_DisplayMode> sdlModes;
  std::vector<DisplayMode> modes;
  int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode{};
    // A mode SDL fails to report is left out of both vectors, so their indices stay aligned for
    // sdlModes[choice.index].
    if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
    sdlModes.push_back(mode);
    modes.push_back(FromSdl(mode));
  }
  DisplayModeChoice choice = ChooseDisplayMode(modes, FromSdl(desktop), width, height, frequency, depth);
  if (choice.keepDesktop) {
    Chosen().reset();
    return;
  }
  Chosen() = choice.index < 0 ? desktop : sdlModes[static_cast<size_t>(choice.index)];
  SDL_Window* window = MainWindow();
  // Only an exclusive full-screen window passes this mask test; a desktop full-screen or windowed
  // one gets the mode when the window is created.
  if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowDisplayMode(window, &*Chosen());
  }
}

std::optional<SDL_DisplayMode> ChosenFullscreenMode() { return Chosen(); }

std::optional<DisplayMode> SavedDesktopMode() { return Saved(); }

void ResetDisplayModes() {
  Chosen().reset();
  Saved().reset();
}

}  // namespace platform
