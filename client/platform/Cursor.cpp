/*
 * Each call acts on MainWindow() and does nothing while there is none; the confinement rectangle
 * comes from GetWindowGeometry, which always reports left and top as 0.
 */
#include "Cursor.h"

#include <SDL.h>

#include "GLWindow.h"

namespace platform {

void ConfineCursor() {
  SDL_Window* window = MainWindow();
  if (!window) return;
  int width = 0, height = 0, left = 0, top = 0;
  GetWindowGeometry(width, height, left, top);
  // A zero or negative drawable size leaves the current confinement unchanged.
  if (width <= 0 || height <= 0) return;
  SDL_Rect rect{left, top, width, height};
  SDL_SetWindowMouseRect(window, &rect);
}

void ReleaseCursor() {
  if (SDL_Window* window = MainWindow()) SDL_SetWindowMouseRect(window, nullptr);
}

void WarpCursor(int x, int y) {
  if (SDL_Window* window = MainWindow()) SDL_WarpMouseInWindow(window, x, y);
}

void ShowSystemCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

}  // namespace platform
