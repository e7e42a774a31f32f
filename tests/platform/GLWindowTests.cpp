// The main window and its context on Xvfb with llvmpipe: pixel format, read-back, sizes,
// full screen, multisample re-creation, a resize by another program.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>

#include "GLTestSupport.h"
#include "platform/DisplayModes.h"
#include "platform/GLWindow.h"
// Last: Xlib's macros stay out of the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

using gltest::ScopedGLWindow;

int GetInt(GLenum name) {
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

class GLWindowTest : public gltest::GLTest {
 protected:
  GLWindowTest() : GLTest(64, 48) {}
};

TEST_F(GLWindowTest, FormatIs8888WithDepthAndClearedColourReadsBackExactly) {
  EXPECT_EQ(GetInt(GL_RED_BITS), 8);
  EXPECT_EQ(GetInt(GL_GREEN_BITS), 8);
  EXPECT_EQ(GetInt(GL_BLUE_BITS), 8);
  EXPECT_EQ(GetInt(GL_ALPHA_BITS), 8);
  EXPECT_GE(GetInt(GL_DEPTH_BITS), 24);
  EXPECT_EQ(GetInt(GL_STENCIL_BITS), 0);
  GLboolean doubleBuffered = GL_FALSE;
  glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
  EXPECT_TRUE(doubleBuffered);

  const uint8_t colour[4] = {12, 200, 77, 255};
  glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<uint8_t> pixels = gltest::ReadPixelsRGBA(0, 0, Width(), Height());
  ASSERT_EQ(pixels.size(), size_t{64} * 48 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_EQ(pixels[i], colour[0]) << i;
    ASSERT_EQ(pixels[i + 1], colour[1]) << i;
    ASSERT_EQ(pixels[i + 2], colour[2]) << i;
    ASSERT_EQ(pixels[i + 3], colour[3]) << i;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLWindowTest, WindowIsTitledVorlenAtTheOriginAndNotResizable) {
  SDL_Window* window = platform::MainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Vorlen");
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL, 0u);
  EXPECT_EQ(platform::MainWindowId(), SDL_GetWindowID(window));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  int major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(version, "%d.%d", &major, &minor), 2);
  EXPECT_GE(major * 10 + minor, 21);
}

// Sizes, as the client asks for them (KeepLeastWindowSize first): windowed gives its own size,
// each side at least 640 x 480 and cut to the screen's room where it would run past it; full
// screen takes the screen, whether the asked mode does not exist (Xvfb lists only its own) or
// no size was asked.
struct SizeCase {
  const char* name;
  int width, height;
  bool fullScreen;
  bool screenSize;  // the drawable is the screen's size (otherwise the asked size within the room)
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class WindowSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WindowSizeTest, DrawableSize) {
  const SizeCase& c = GetParam();
  platform::RegisterMainWindowClass();
  platform::ResetDisplayModes();
  if (c.fullScreen) platform::SetFullscreenMode(c.width, c.height, 0, 32);
  int askedWidth = c.width, askedHeight = c.height;
  platform::KeepLeastWindowSize(askedWidth, askedHeight, c.fullScreen);
  ScopedGLWindow window(askedWidth, askedHeight, platform::kDefaultPixelFormat, c.fullScreen);
  ASSERT_EQ(window.Failure(), "");
  SDL_DisplayMode desktop{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  SDL_Rect room{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &room), 0);
  int expectedWidth = c.screenSize ? desktop.w : std::min(std::max(c.width, 640), room.w);
  int expectedHeight = c.screenSize ? desktop.h : std::min(std::max(c.height, 480), room.h);
  // The X server applies sizes asynchronously: pump events for a bounded while (the loop
  // ends as soon as the size is there; the bound is for a loaded machine).
  int width = 0, height = 0, left = -1, top = -1;
  for (int tries = 0; tries < 500; ++tries) {
    SDL_PumpEvents();
    platform::GetWindowGeometry(width, height, left, top);
    if (width == expectedWidth && height == expectedHeight) break;
    SDL_Delay(10);
  }
  EXPECT_EQ(width, expectedWidth);
  EXPECT_EQ(height, expectedHeight);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
  platform::ResetDisplayModes();
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowSizeTest,
                         ::testing::Values(SizeCase{"Windowed800x600", 800, 600, false, false},
                                           SizeCase{"WindowedWiderThanTheScreen", 1600, 600, false, false},
                                           SizeCase{"WindowedTallerThanTheScreen", 640, 1200, false, false},
                                           SizeCase{"WindowedBeyondTheScreen", 1920, 1200, false, false},
                                           SizeCase{"WindowedBeyondAnyScreen", 100000, 100000, false, true},
                                           SizeCase{"WindowedOfAFewPixels", 40, 30, false, false},
                                           SizeCase{"WindowedNarrow", 100, 600, false, false},
                                           SizeCase{"WindowedLow", 800, 2, false, false},
                                           SizeCase{"FullScreen800x600", 800, 600, true, true},
                                           SizeCase{"FullScreenDesktop", 0, 0, true, true}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(MultisampleWindow, FourSamplesGiveAMultisampleContextAndTooManyKeepTheFirstWindow) {
  ScopedGLWindow window(64, 64);
  ASSERT_EQ(window.Failure(), "");
  ASSERT_NE(gl::glActiveTextureARB, nullptr);
  EXPECT_EQ(GetInt(GL_SAMPLES_ARB), 0);

  SDL_Window* first = platform::MainWindow();
  // No format has 64 samples: the failure is the pixel format's, and nothing changes.
  EXPECT_EQ(platform::TryCreateGLWindow(64, 64, 64, false), platform::kNoSuitablePixelFormatText);
  EXPECT_EQ(platform::MainWindow(), first);
  EXPECT_FALSE(platform::RecreateWindowMultisample(64, 64, 64, false));
  EXPECT_EQ(platform::MainWindow(), first);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), platform::MainGLContext());
  EXPECT_EQ(GetInt(GL_SAMPLES_ARB), 0);

  ASSERT_TRUE(platform::RecreateWindowMultisample(4, 64, 64, false));
  EXPECT_NE(platform::MainWindow(), nullptr);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), platform::MainGLContext());
  EXPECT_EQ(GetInt(GL_SAMPLES_ARB), 4);
  EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE_ARB));
  EXPECT_NE(gl::glBindFramebufferEXT, nullptr);  // entry points loaded again
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<uint8_t> pixel = gltest::ReadPixelsRGBA(10, 10, 1, 1);
  EXPECT_EQ(pixel, (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(MultisampleWindow, NothingIsRecreatedWithoutAWindow) {
  platform::RegisterMainWindowClass();
  EXPECT_FALSE(platform::RecreateWindowMultisample(4, 64, 64, false));
  EXPECT_EQ(platform::MainWindow(), nullptr);
}

}  // namespace

namespace {

TEST_F(GLWindowTest, SwapIntervalFollowsVsyncAndMinusOneLeavesIt) {
  platform::SetSwapInterval(0);
  EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
  platform::SetSwapInterval(-1);
  EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
  platform::SetSwapInterval(5);  // any other value turns it on, if the driver lets it
  int interval = SDL_GL_GetSwapInterval();
  EXPECT_TRUE(interval == 1 || interval == 0) << interval;
  platform::SetSwapInterval(0);
  platform::SwapMainWindowBuffers();
}

}  // namespace

namespace {

// Another program resizes the window (as a desktop tool can, whatever the window's hints):
// the window takes its own size back, windowed or full screen, since everything is laid out
// and drawn for that size.
struct ResizeCase {
  const char* name;
  int width, height;  // asked at creation (0: the desktop's size)
  bool fullScreen;
};

void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

class WindowResizeTest : public ::testing::TestWithParam<ResizeCase> {};

// Pumps the window's events (waiting for the next one, not for a time) until its size is
// `width` x `height`; each size change goes to the window procedure's handling. True when
// that size came.
bool PumpUntilSize(int width, int height, bool keepSize) {
  for (int events = 0; events < 400; ++events) {
    int w = 0, h = 0;
    SDL_GetWindowSize(platform::MainWindow(), &w, &h);
    if (w == width && h == height) return true;
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, 50)) continue;
    if (keepSize && event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      platform::KeepMainWindowSize();
  }
  return false;
}

TEST_P(WindowResizeTest, TheWindowTakesItsOwnSizeBack) {
  const ResizeCase& c = GetParam();
  platform::RegisterMainWindowClass();
  platform::ResetDisplayModes();
  ScopedGLWindow window(c.width, c.height, platform::kDefaultPixelFormat, c.fullScreen);
  ASSERT_EQ(window.Failure(), "");
  SDL_DisplayMode desktop{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  const int width = c.fullScreen ? desktop.w : c.width;
  const int height = c.fullScreen ? desktop.h : c.height;
  ASSERT_TRUE(PumpUntilSize(width, height, false));

  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(platform::MainWindow(), &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  XResizeWindow(info.info.x11.display, info.info.x11.window, 40, 30);
  XFlush(info.info.x11.display);
  // The resize arrives first, then the window procedure puts the size back.
  int seen = 0;
  for (int events = 0; events < 400 && seen == 0; ++events) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 50) && event.type == SDL_WINDOWEVENT &&
        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && event.window.data1 == 40) {
      seen = event.window.data1;
      platform::KeepMainWindowSize();
    }
  }
  ASSERT_EQ(seen, 40);
  EXPECT_TRUE(PumpUntilSize(width, height, true));
  int drawableWidth = 0, drawableHeight = 0, left = -1, top = -1;
  platform::GetWindowGeometry(drawableWidth, drawableHeight, left, top);
  EXPECT_EQ(drawableWidth, width);
  EXPECT_EQ(drawableHeight, height);
  // The X window itself, not only SDL's idea of it (nothing else here redirects its sizes).
  XSync(info.info.x11.display, False);
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes), 0);
  EXPECT_EQ(attributes.width, width);
  EXPECT_EQ(attributes.height, height);
  // A size change to its own size leaves the window as it is.
  platform::KeepMainWindowSize();
  EXPECT_TRUE(PumpUntilSize(width, height, true));
  platform::ResetDisplayModes();
}

INSTANTIATE_TEST_SUITE_P(Resizes, WindowResizeTest,
                         ::testing::Values(ResizeCase{"Windowed", 800, 600, false},
                                           ResizeCase{"FullScreenDesktop", 0, 0, true}),
                         [](const ::testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

}  // namespace
