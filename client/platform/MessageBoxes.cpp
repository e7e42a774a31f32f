/*
 * Routes every fatal report set through sys::SetFatalReporter to stderr and, when a display is
 * present and boxes are not disabled, to an SDL error box over the main window. The game's
 * Windows-1252 title and text are converted to UTF-8 once, and the same strings feed both outputs.
 */
#include "MessageBoxes.h"

#include <SDL.h>

#include <cstdio>

#include "Environment.h"
#include "GLWindow.h"
#include "sys/FatalError.h"
#include "sys/Text1252.h"

namespace platform {

namespace {

int ShowSdlErrorBox(const std::string& titleUtf8, const std::string& textUtf8) {
  // MainWindow() is null before CreateGLWindow, and SDL then shows the box without a parent
  // window.
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, titleUtf8.c_str(), textUtf8.c_str(), MainWindow());
}

}  // namespace

bool MessageBoxesShown() { return !MessageBoxesDisabled() && HasDisplay(); }

void InstallMessageBoxReporter(ShowErrorBox show) {
  if (show == nullptr) show = ShowSdlErrorBox;
  sys::SetFatalReporter([show](const std::string& title, const std::string& text) {
    // The one place a report leaves the game's text for the system's.
    const std::string titleUtf8 = sys::Utf8FromWindows1252(title);
    const std::string textUtf8 = sys::Utf8FromWindows1252(text);
    std::fprintf(stderr, "%s: %s\n", titleUtf8.c_str(), textUtf8.c_str());
    std::fflush(stderr);
    // The stderr line is already written, so the report survives even when no box can be shown.
    if (!MessageBoxesShown()) return;
    if (show(titleUtf8, textUtf8) != 0) {
      std::fprintf(stderr, "Vorlen: cannot show a message box: %s\n", SDL_GetError());
    }
  });
}

}  // namespace platform
