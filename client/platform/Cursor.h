// The mouse cursor over the main window: confinement, placement, visibility.
#pragma once

namespace platform {

// Holds the cursor inside the main window's drawable rectangle (origin 0,0, the size of
// GetWindowGeometry). Called at the start of every frame and when the window gets the focus.
void ConfineCursor();

// Lets the cursor leave the window again.
void ReleaseCursor();

// Puts the cursor at x,y of the main window's drawable.
void WarpCursor(int x, int y);

// Shows or hides the system cursor (hidden while the interface draws its own).
void ShowSystemCursor(bool show);

}  // namespace platform
