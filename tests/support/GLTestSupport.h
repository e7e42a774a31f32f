// The shared GL fixture: a real window with an OpenGL 2.1 context on $DISPLAY (Xvfb with
// Mesa's llvmpipe in the tests), its entry points loaded, plain texture formats, message
// boxes off, and a temporary current folder. Under the sanitizers the leak check runs once
// after the last test, while the GL driver is still loaded.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/GLExtensions.h"
#include "platform/GLWindow.h"

namespace gltest {

// Opens the main window (platform::TryCreateGLWindow) and loads the entry points; the
// window is dropped on destruction. SDL's video stays up for the next one until
// ShutdownGLTests. Failure() is empty when the window and context exist.
class ScopedGLWindow {
 public:
  ScopedGLWindow(int width, int height, int pixelFormat = platform::kDefaultPixelFormat, bool fullScreen = false);
  ~ScopedGLWindow();
  ScopedGLWindow(const ScopedGLWindow&) = delete;
  ScopedGLWindow& operator=(const ScopedGLWindow&) = delete;
  const std::string& Failure() const { return failure_; }

 private:
  std::string failure_;
};

// Leak check (sanitizer builds) while the driver is loaded, then SDL's shut-down. The test
// environment calls it after the last test; other users (benchmarks) call it themselves.
void ShutdownGLTests();

// SDL events for the main window, pushed onto SDL's queue: a move of the mouse to (x, y); a
// press or release (`type`) of `button` at (x, y), its `clicks`-th in a series; the close button;
// a key pressed and released; typed text (cut to what one event holds). `which` names the mouse
// the pointer events come from (a test's own mark tells them from a shared display's real ones).
void PushMouseMove(int x, int y, Uint32 which = 0);
void PushMouseButton(Uint32 type, Uint8 button, Uint8 clicks, int x, int y, Uint32 which = 0);
void PushWindowClose();
// One key event (SDL_KEYDOWN or SDL_KEYUP) for the main window.
void PushKeyEvent(Uint32 type, SDL_Keycode key, SDL_Scancode scancode);
void PushKey(SDL_Keycode key, SDL_Scancode scancode);
void PushText(const std::string& text);

// The bytes of the read buffer's rectangle, RGBA, rows bottom-up as GL gives them.
std::vector<uint8_t> ReadPixelsRGBA(int x, int y, int width, int height);

// The whole `width` x `height` frame read back, looked up in a skin's design units (y down,
// `scale` pixels a unit): a design point is the pixel its coordinates times the scale fall
// in, clamped to the frame. Each lookup gives that pixel's RGBA bytes.
class DesignFrame {
 public:
  DesignFrame(int width, int height, double scale)
      : width_(width), height_(height), scale_(scale), pixels_(ReadPixelsRGBA(0, 0, width, height)) {}
  const uint8_t* At(double dx, double dy) const {
    const int px = std::clamp(static_cast<int>(std::floor(dx * scale_)), 0, width_ - 1);
    const int py = std::clamp(static_cast<int>(std::floor(dy * scale_)), 0, height_ - 1);
    return &pixels_[(static_cast<size_t>(height_ - 1 - py) * static_cast<size_t>(width_) + static_cast<size_t>(px)) * 4];
  }

 private:
  int width_, height_;
  double scale_;
  std::vector<uint8_t> pixels_;
};

// An RGBA8 off-screen framebuffer of the given size (a screen larger than the test window),
// bound while it lives; the default framebuffer is bound again at its end. Complete() is
// false when the entry points are missing or GL refused it.
class OffscreenTarget {
 public:
  OffscreenTarget(int width, int height);
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;
  bool Complete() const { return complete_; }

 private:
  GLuint colour_ = 0;
  GLuint frame_ = 0;
  bool complete_ = false;
};

// A test with a window of the given size (default 256 x 256) made current in SetUp.
class GLTest : public ::testing::Test {
 protected:
  explicit GLTest(int width = 256, int height = 256) : width_(width), height_(height) {}
  void SetUp() override;
  void TearDown() override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The temporary current folder of the test.
  const std::string& Folder() const { return folder_.Path(); }

 private:
  int width_;
  int height_;
  testing_support::TempDir folder_;
  std::string previousFolder_;
  std::unique_ptr<ScopedGLWindow> window_;
};

}  // namespace gltest
