/*
 * Brings a real GL window up and down for tests and feeds it synthetic SDL input. ScopedGLWindow
 * starts the platform the first time it is used and makes the window. The window goes with the
 * object, but the platform stays up until ShutdownGLTests, which the registered environment calls
 * once after the last test. GLTest runs each test in a temporary current folder with a fresh
 * window. ReadPixelsRGBA reads the result back, and OffscreenTarget puts a larger framebuffer in
 * place while it lives.
 */
#include "GLTestSupport.h"

#include <cstdio>

#include <unistd.h>

#include <cstdlib>

#include "sys/Folders.h"

namespace gltest {
namespace {

// Runs the shut-down after the last test of the process.
class GLEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { ShutdownGLTests(); }
};

// Registered during static initialisation, so before any test runs; Google Test owns the
// environment from here on.
[[maybe_unused]] ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new GLEnvironment);

// Set once any window was attempted; lets ShutdownGLTests skip the platform shut-down when no
// window was tried, and run it at most once.
bool platformStarted = false;

}  // namespace

ScopedGLWindow::ScopedGLWindow(int width, int height, int pixelFormat, bool fullScreen) {
  // Both variables are set before the window class is registered and the window made, overwriting
  // any value the caller's environment had.
  setenv("VORLEN_NO_MESSAGE_BOXES", "1", 1);
  setenv("VORLEN_PLAIN_TEXTURE_FORMATS", "1", 1);
  platform::RegisterMainWindowClass();
  platformStarted = true;
  failure_ = platform::TryCreateGLWindow(width, height, pixelFormat, fullScreen);
  // Entry points are loaded only with a live window and context; on failure Failure() carries the
  // reason and nothing is loaded.
  if (failure_.empty()) platform::LoadGLExtensions();
}

ScopedGLWindow::~ScopedGLWindow() {
  // Only the window and the loaded entry points go; the platform stays started for the next
  // window.
  platform::DestroyGLWindow();
  platform::ResetGLExtensions();
}

void ShutdownGLTests() {
  if (!platformStarted) return;
  platformStarted = false;
  platform::ShutdownPlatform();
}

void PushMouseMove(int x, int y, Uint32 which) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = platform::MainWindowId();
  e.motion.which = which;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

void PushMouseButton(Uint32 type, Uint8 button, Uint8 clicks, int x, int y, Uint32 which) {
  SDL_Event e{};
  e.type = type;
  e.button.windowID = platform::MainWindowId();
  e.button.which = which;
  e.button.button = button;
  // The state follows the event type, so callers pass only SDL_MOUSEBUTTONDOWN or
  // SDL_MOUSEBUTTONUP.
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

void PushWindowClose() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = platform::MainWindowId();
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

void PushKeyEvent(Uint32 type, SDL_Keycode key, SDL_Scancode scancode) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = platform::MainWindowId();
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = scancode;
  SDL_PushEvent(&e);
}

void PushKey(SDL_Keycode key, SDL_Scancode scancode) {
  PushKeyEvent(SDL_KEYDOWN, key, scancode);
  PushKeyEvent(SDL_KEYUP, key, scancode);
}

void PushText(const std::string& text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = platform::MainWindowId();
  // snprintf cuts the text to the event's fixed buffer, terminator included, instead of running
  // past it.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
  SDL_PushEvent(&e);
}

std::vector<uint8_t> ReadPixelsRGBA(int x, int y, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
  // Rows come back packed at exactly width * 4 bytes, matching the buffer's size; a 3 x 2
  // rectangle fills 24 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

void GLTest::SetUp() {
  previousFolder_ = sys::CurrentDirectory();
  // The test's files then land in the temporary folder, which the fixture removes after TearDown
  // has moved back out of it.
  ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
  window_ = std::make_unique<ScopedGLWindow>(width_, height_);
  ASSERT_EQ(window_->Failure(), "") << "no GL window on DISPLAY=" << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
}

void GLTest::TearDown() {
  // The window goes first, then the current folder is restored when one was recorded.
  window_.reset();
  if (!previousFolder_.empty()) {
    EXPECT_EQ(chdir(previousFolder_.c_str()), 0);
  }
}

OffscreenTarget::OffscreenTarget(int width, int height) {
  // Without the framebuffer entry points nothing is generated, Complete() stays false and the
  // destructor does nothing.
  if (!platform::LoadFramebufferEntryPoints()) return;
  gl::glGenRenderbuffersEXT(1, &colour_);
  gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour_);
  gl::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
  gl::glGenFramebuffersEXT(1, &frame_);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frame_);
  gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour_);
  complete_ = gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT);
}

OffscreenTarget::~OffscreenTarget() {
  // Skips a target whose entry points never loaded, so no GL call goes through functions that were
  // not found.
  if (frame_ == 0 && colour_ == 0) return;
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  gl::glDeleteFramebuffersEXT(1, &frame_);
  gl::glDeleteRenderbuffersEXT(1, &colour_);
}

}  // namespace gltest
