// Close requests sent through Xlib.
#include "XWindowClose.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>
#include <vector>

namespace xclose {

namespace {

// Windows of other programs come and go while the tree is walked: a window that vanished
// gives a BadWindow error, which must not end the test (Xlib's default handler exits).
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// A server busy drawing for a loaded machine can refuse a connection for a moment: tried
// again for up to five seconds.
Display* Open() {
  XSetErrorHandler(IgnoreXErrors);
  for (int attempt = 0;; ++attempt) {
    if (Display* display = XOpenDisplay(nullptr)) return display;
    if (attempt == 50) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool NameIs(Display* display, Window window, const std::string& name) {
  char* text = nullptr;
  bool match = false;
  if (XFetchName(display, window, &text) && text) {
    match = name == text;
    XFree(text);
  }
  return match;
}

bool PidIs(Display* display, Window window, long pid) {
  const Atom property = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool match = false;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    match = format == 32 && count == 1 && *reinterpret_cast<long*>(data) == pid;
    XFree(data);
  }
  return match;
}

// Every window in the tree below `root` whose name matches (SDL names its own window, which
// a window manager would reparent).
void Collect(Display* display, Window window, const std::string& name, long pid, bool mappedOnly,
             std::vector<Window>& found) {
  if (NameIs(display, window, name) && PidIs(display, window, pid)) {
    XWindowAttributes attributes;
    if (!mappedOnly || (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable))
      found.push_back(window);
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) Collect(display, children[i], name, pid, mappedOnly, found);
  if (children) XFree(children);
}

std::vector<Window> Find(Display* display, const std::string& name, long pid, bool mappedOnly) {
  std::vector<Window> found;
  Collect(display, DefaultRootWindow(display), name, pid, mappedOnly, found);
  return found;
}

}  // namespace

bool WaitForWindow(const std::string& name, long pid, int timeoutMs) {
  Display* display = Open();
  if (!display) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < end) {
    shown = !Find(display, name, pid, true).empty();
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(display);
  return shown;
}

namespace {
// The whole of a window's contents and its size; null when it cannot be read (a window gone).
XImage* WholeImage(Display* display, Window window, int& width, int& height) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 1 || attributes.height < 1)
    return nullptr;
  width = attributes.width;
  height = attributes.height;
  return XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                   ZPixmap);
}

// True when any pixel of the window is other than black: the loop has drawn a frame.
bool ShowsAnything(Display* display, Window window) {
  int width = 0, height = 0;
  XImage* image = WholeImage(display, window, width, height);
  if (!image) return false;
  bool drawn = false;
  for (int y = 0; y < height && !drawn; y += 4)
    for (int x = 0; x < width && !drawn; x += 4) drawn = XGetPixel(image, x, y) != 0;
  XDestroyImage(image);
  return drawn;
}
}  // namespace

bool WaitForDrawnWindow(const std::string& name, long pid, int timeoutMs) {
  Display* display = Open();
  if (!display) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool drawn = false;
  while (!drawn && std::chrono::steady_clock::now() < end) {
    for (Window window : Find(display, name, pid, true)) drawn = drawn || ShowsAnything(display, window);
    if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(display);
  return drawn;
}

bool SendDeleteWindow(const std::string& name, long pid) {
  Display* display = Open();
  if (!display) return false;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const std::vector<Window> windows = Find(display, name, pid, false);
  for (Window window : windows) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  }
  XFlush(display);
  XCloseDisplay(display);
  return !windows.empty();
}

ScreenPixels::ScreenPixels() : display_(Open()) {}

ScreenPixels::~ScreenPixels() {
  if (display_) XCloseDisplay(display_);
}

namespace {
// A pixel value scaled from its masks to 0xRRGGBB (Xvfb at depth 24: already 8 bits each).
uint32_t Rgb(const XImage& image, unsigned long pixel) {
  const auto channel = [pixel](unsigned long mask) -> uint32_t {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / top);
  };
  return channel(image.red_mask) << 16 | channel(image.green_mask) << 8 | channel(image.blue_mask);
}

std::optional<uint32_t> OnePixel(Display* display, Window window, int x, int y) {
  if (!display || x < 0 || y < 0) return std::nullopt;
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const uint32_t rgb = Rgb(*image, XGetPixel(image, 0, 0));
  XDestroyImage(image);
  return rgb;
}
}  // namespace

std::optional<uint32_t> ScreenPixels::At(int x, int y) {
  if (!display_) return std::nullopt;
  return OnePixel(display_, DefaultRootWindow(display_), x, y);
}

std::optional<uint32_t> ScreenPixels::InWindow(unsigned long window, int x, int y) {
  return OnePixel(display_, static_cast<Window>(window), x, y);
}

bool ScreenPixels::Whole(int& width, int& height, std::vector<uint8_t>& rgb) {
  if (!display_) return false;
  XImage* image = WholeImage(display_, DefaultRootWindow(display_), width, height);
  if (!image) return false;
  rgb.resize(static_cast<size_t>(width) * height * 3);
  size_t i = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = Rgb(*image, XGetPixel(image, x, y));
      rgb[i++] = static_cast<uint8_t>(c >> 16);
      rgb[i++] = static_cast<uint8_t>(c >> 8);
      rgb[i++] = static_cast<uint8_t>(c);
    }
  XDestroyImage(image);
  return true;
}

}  // namespace xclose
