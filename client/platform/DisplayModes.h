// The full-screen display mode: a pure choice over a list of modes, and its use with SDL.
#pragma once
#include <SDL.h>

#include <optional>
#include <vector>

namespace platform {

struct DisplayMode {
  int width = 0;
  int height = 0;
  int refreshRate = 0;   // Hz; 0 = unknown (Xvfb), matches any frequency
  int bitsPerPixel = 0;  // 24 and 32 count as the same depth
};

struct DisplayModeChoice {
  bool keepDesktop = false;  // width or height 0: the desktop mode stays
  int index = -1;            // into the list; -1: no candidate, the current mode again
};

// Depth 0 means 32; frequency 0 means the current mode's frequency. Among the modes of that
// depth and frequency the one nearest in squared distance wins; on equal distance the later.
DisplayModeChoice ChooseDisplayMode(const std::vector<DisplayMode>& modes, const DisplayMode& current, int width,
                                    int height, int frequency, int depth);

// Saves the desktop mode, then chooses among the display's modes (ChooseDisplayMode) the one
// a full-screen main window is to use; with width or height 0 the window takes the desktop's
// size. Applied to the main window at once when it is full screen, else at its creation.
void SetFullscreenMode(int width, int height, int frequency, int depth);

// The mode chosen by SetFullscreenMode; empty when the desktop's size is to be used.
std::optional<SDL_DisplayMode> ChosenFullscreenMode();

// The desktop mode saved by the first SetFullscreenMode; empty before.
std::optional<DisplayMode> SavedDesktopMode();

// Forgets the choice and the saved mode (the client's shut-down, tests).
void ResetDisplayModes();

}  // namespace platform
