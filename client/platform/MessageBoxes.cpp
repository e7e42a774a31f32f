#include "MessageBoxes.h"

#include <SDL.h>

#include <cstdio>

#include "Environment.h"
#include "GLWindow.h"
#include "sys/FatalError.h"

namespace platform {

bool MessageBoxesShown() { return !MessageBoxesDisabled() && HasDisplay(); }

void InstallMessageBoxReporter() {
  sys::SetFatalReporter([](const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    if (!MessageBoxesShown()) return;
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), MainWindow()) != 0) {
      std::fprintf(stderr, "Vorlen: cannot show a message box: %s\n", SDL_GetError());
    }
  });
}

}  // namespace platform
