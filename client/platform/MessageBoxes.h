// The client's reporter of fatal errors and other titled messages (sys::Fatal, sys::Report).
#pragma once
#include <string>

namespace platform {

// Whether a report also shows a message box: only on a display (HasDisplay) and when
// VORLEN_NO_MESSAGE_BOXES is not "1". Nobody clicks a box under Xvfb or in a test.
bool MessageBoxesShown();

// Installs the reporter: always one line "title: text" on stderr; then, when
// MessageBoxesShown, an error box over the main window that waits for its button.
void InstallMessageBoxReporter();

}  // namespace platform
