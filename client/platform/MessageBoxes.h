// The client's reporter of fatal errors and other titled messages (sys::Fatal, sys::Report).
#pragma once
#include <string>

namespace platform {

// Whether a report also shows a message box: only on a display (HasDisplay) and when
// VORLEN_NO_MESSAGE_BOXES is not "1". Nobody clicks a box under Xvfb or in a test.
bool MessageBoxesShown();

// Shows an error box with a UTF-8 title and text over the main window and waits for its
// button; 0 when it was shown (SDL_ShowSimpleMessageBox's contract).
using ShowErrorBox = int (*)(const std::string& titleUtf8, const std::string& textUtf8);

// Installs the reporter: always one line "title: text" on stderr; then, when
// MessageBoxesShown, an error box that waits for its button. Reports are the game's
// Windows-1252 text (a file named "K\xf6ln.sts"); the line and the box get them as UTF-8,
// which the terminal and SDL read. `show` replaces SDL's box (nullptr: SDL's).
void InstallMessageBoxReporter(ShowErrorBox show = nullptr);

}  // namespace platform
