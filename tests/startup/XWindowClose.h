// A desktop's close button, as it reaches a client: finds a top-level window by its name
// and sends it the WM_DELETE_WINDOW client message (xdotool's windowclose destroys the
// window instead, which no desktop does). Also the screen read back a pixel at a time.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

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

// The screen of $DISPLAY as shown (the root window with every window over it), read a pixel
// at a time or whole through a connection of its own kept open while the object lives: far
// quicker than a screenshot by an external program (ImageMagick's import takes most of a
// second of processor time for each grab, even of one pixel), for a look that may last only
// a moment.
class ScreenPixels {
 public:
  ScreenPixels();
  ~ScreenPixels();
  ScreenPixels(const ScreenPixels&) = delete;
  ScreenPixels& operator=(const ScreenPixels&) = delete;
  // The pixel at (x, y) as 0xRRGGBB; nothing when the display could not be opened or the
  // point lies off the screen.
  std::optional<uint32_t> At(int x, int y);
  // The pixel at (x, y) of the window with the X id `window` (what `import -window` reads);
  // nothing when the window is gone or the point lies outside it.
  std::optional<uint32_t> InWindow(unsigned long window, int x, int y);
  // The whole screen as RGB rows from the top (3 bytes a pixel); false when it cannot be read.
  bool Whole(int& width, int& height, std::vector<uint8_t>& rgb);

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace xclose
