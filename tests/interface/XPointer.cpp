/*
 * Opens the default display for a single query, reads the pointer's root-window coordinates
 * through XQueryPointer, then closes the display before returning.
 */
#include "XPointer.h"

#include <X11/Xlib.h>

bool QueryPointerOnScreen(int& x, int& y) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  Window rootWindow = 0, child = 0;
  int windowX = 0, windowY = 0;
  unsigned int mask = 0;
  const bool ok = XQueryPointer(display, DefaultRootWindow(display), &rootWindow, &child, &x, &y, &windowX, &windowY,
                                &mask) != 0;
  XCloseDisplay(display);
  return ok;
}
