// The pointer position as the X server reports it (Xlib kept out of the test sources).
#pragma once

// Root-window coordinates of the pointer on the default display; false without a display.
bool QueryPointerOnScreen(int& x, int& y);
