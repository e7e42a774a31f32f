// A desktop's close button, as it reaches a client: finds a top-level window by its name
// and sends it the WM_DELETE_WINDOW client message (xdotool's windowclose destroys the
// window instead, which no desktop does).
#pragma once
#include <string>


namespace xclose {

// Windows are those of one process (their _NET_WM_PID), so that other programs' windows on
// the same display are left alone.
// Waits up to `timeoutMs` for a mapped window of process `pid` named `name` on $DISPLAY.
bool WaitForWindow(const std::string& name, long pid, int timeoutMs);
// Waits up to `timeoutMs` until such a window shows a pixel other than black (its program has
// finished starting and drawn a frame).
bool WaitForDrawnWindow(const std::string& name, long pid, int timeoutMs);
// Sends WM_PROTOCOLS / WM_DELETE_WINDOW to the windows of `pid` named `name`; true when one
// got it.
bool SendDeleteWindow(const std::string& name, long pid);

}  // namespace xclose
