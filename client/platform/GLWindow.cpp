// Window and context creation over SDL2, in the order the start-up reports its failures.
#include "GLWindow.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DisplayModes.h"
#include "Environment.h"
#include "GLExtensions.h"
#include "Gamma.h"
#include "sys/FatalError.h"

// Present in sanitizer builds only.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace platform {
namespace {

struct MainWindowState {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool multisampleListed = false;  // GL_ARB_multisample: multisample formats can be asked for
  // The size the window was made with: the interface and the cameras are laid out for it.
  int width = 0;
  int height = 0;
};

MainWindowState& Main() {
  static MainWindowState state;
  return state;
}

bool glLibraryHeld = false;

void PrintSdlReason(const char* what) {
  std::fprintf(stderr, "Vorlen: %s: %s\n", what, SDL_GetError());
  std::fflush(stderr);
}

bool IsNoDisplayDriver(const char* driver) {
  if (!driver) return true;
  for (const char* offscreen : {"offscreen", "dummy"})
    if (std::strcmp(driver, offscreen) == 0 && !VideoDriverRequested(offscreen)) return true;
  return false;
}

void SetFormatAttributes(int pixelFormat) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  bool multisample = pixelFormat > 0;
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisample ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisample ? pixelFormat : 0);
}

// SDL reports a missing GLX visual or pixel format through its error text.
bool IsPixelFormatFailure(const char* reason) {
  return reason && (std::strstr(reason, "visual") || std::strstr(reason, "pixel format") ||
                    std::strstr(reason, "FBConfig"));
}

// The environment names a display to connect to.
bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

void RegisterMainWindowClass() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return;
  // Our own handlers turn the signals into the quit request (Gamma.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The close box arrives once, as the window's close event: with the quit SDL adds when the
  // last window closes it would come twice in one pump, and a question the first one asks
  // (leaving a network game others play) would be answered by the second.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    PrintSdlReason("cannot start the video");
    sys::Fatal(kErrorTitle, kRegisterClassFailedText, 1);
  }
  // A display that is named but refuses the connection for a moment (a busy X server's full
  // queue) makes SDL fall back to a driver without a display; it is asked again for up to 2 s
  // before the game gives up.
  for (int attempt = 0; attempt < 10 && IsNoDisplayDriver(SDL_GetCurrentVideoDriver()) && DisplayNamed(); ++attempt) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Delay(200);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      PrintSdlReason("cannot start the video");
      sys::Fatal(kErrorTitle, kRegisterClassFailedText, 1);
    }
  }
  if (IsNoDisplayDriver(SDL_GetCurrentVideoDriver())) {
    std::fprintf(stderr, "Vorlen: no display (SDL video driver \"%s\")\n", SDL_GetCurrentVideoDriver());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sys::Fatal(kErrorTitle, kRegisterClassFailedText, 1);
  }
  // Held until ShutdownPlatform, so that the driver stays loaded across window re-creation
  // and for the leak check after the last window is gone.
  if (!glLibraryHeld) {
    glLibraryHeld = SDL_GL_LoadLibrary(nullptr) == 0;
    if (!glLibraryHeld) PrintSdlReason("cannot load the OpenGL library");
  }
  SDL_DisableScreenSaver();
}

bool HasDisplay() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return !IsNoDisplayDriver(SDL_GetCurrentVideoDriver());
  return DisplayNamed();
}

std::string TryCreateGLWindow(int width, int height, int pixelFormat, bool fullScreen) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return kCannotCreateWindowText;
  SetFormatAttributes(pixelFormat);
  std::optional<SDL_DisplayMode> mode = ChosenFullscreenMode();
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
  if (fullScreen) flags |= mode ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (width <= 0 || height <= 0) {
    // The desktop's size (a full-screen window at width or height 0 takes it anyway).
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
      width = desktop.w;
      height = desktop.h;
    }
  }
  if (!fullScreen) {
    // A window larger than the screen hides part of every page (the menu's lower buttons, the
    // game's panels) where nothing can reach it: each side stays within the display's room.
    SDL_Rect room{};
    if (SDL_GetDisplayUsableBounds(0, &room) == 0 && room.w > 0 && room.h > 0) {
      width = std::min(width, room.w);
      height = std::min(height, room.h);
    }
  }
  SDL_GLContext previous = SDL_GL_GetCurrentContext();
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  auto keepPrevious = [&] {
    if (previous) SDL_GL_MakeCurrent(previousWindow, previous);
  };

  // A full-screen window is made full screen from its creation, so the X window has the
  // screen's size at once (a later switch races with the window's mapping). With a chosen
  // mode the window asks for that mode's size, which SDL then picks; the mode itself is
  // set afterwards for its frequency and format.
  if (fullScreen && mode) {
    width = mode->w;
    height = mode->h;
  }
  SDL_Window* window = SDL_CreateWindow("Vorlen", 0, 0, width, height, flags);
  if (!window && !IsPixelFormatFailure(SDL_GetError())) {
    // A size no window can have (a configuration's resolution far beyond any screen) takes
    // the desktop's size instead of leaving the player without a game.
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && (desktop.w != width || desktop.h != height)) {
      PrintSdlReason("cannot create the window at the configured size; the desktop's size is used");
      window = SDL_CreateWindow("Vorlen", 0, 0, desktop.w, desktop.h, flags);
    }
  }
  if (!window) {
    std::string reason = SDL_GetError();
    PrintSdlReason("cannot create the window");
    keepPrevious();
    return IsPixelFormatFailure(reason.c_str()) ? kNoSuitablePixelFormatText : kCannotCreateWindowText;
  }
  if (fullScreen && mode && SDL_SetWindowDisplayMode(window, &*mode) != 0)
    PrintSdlReason("cannot set the full-screen mode");
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    PrintSdlReason("cannot create the OpenGL context");
    SDL_DestroyWindow(window);
    keepPrevious();
    return kCannotSetPixelFormatText;
  }
  if (SDL_GL_MakeCurrent(window, context) != 0) {
    PrintSdlReason("cannot make the OpenGL context current");
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    keepPrevious();
    return kCannotSetPixelFormatText;
  }
  // The new pair replaces the old one only now that both exist.
  MainWindowState& state = Main();
  if (state.context) SDL_GL_DeleteContext(state.context);
  if (state.window) SDL_DestroyWindow(state.window);
  state.window = window;
  state.context = context;
  SDL_GetWindowSize(window, &state.width, &state.height);
  SDL_GL_MakeCurrent(window, context);
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  state.multisampleListed = HasGLExtension("GL_ARB_multisample", extensions);
  if (state.multisampleListed) glEnable(GL_MULTISAMPLE_ARB);
  return {};
}

void CreateGLWindow(int width, int height, int pixelFormat, bool fullScreen) {
  std::string failure = TryCreateGLWindow(width, height, pixelFormat, fullScreen);
  if (!failure.empty()) sys::Fatal(kErrorTitle, failure, 1);
}

void KeepLeastWindowSize(int& width, int& height, bool fullScreen) {
  if (fullScreen || width <= 0 || height <= 0) return;
  width = std::max(width, kLeastWindowWidth);
  height = std::max(height, kLeastWindowHeight);
}

bool RecreateWindowMultisample(int samples, int width, int height, bool fullScreen) {
  if (!Main().window || !Main().multisampleListed || samples <= 0) return false;
  bool entryPointsLoaded = gl::glActiveTextureARB != nullptr;
  if (!TryCreateGLWindow(width, height, samples, fullScreen).empty()) return false;
  if (entryPointsLoaded) LoadGLExtensions();
  return true;
}

void DestroyGLWindow() {
  MainWindowState& state = Main();
  if (state.context) {
    SDL_GL_MakeCurrent(state.window, nullptr);
    SDL_GL_DeleteContext(state.context);
  }
  if (state.window) SDL_DestroyWindow(state.window);
  state = {};
}

SDL_Window* MainWindow() { return Main().window; }
SDL_GLContext MainGLContext() { return Main().context; }
Uint32 MainWindowId() { return Main().window ? SDL_GetWindowID(Main().window) : 0; }

void GetWindowGeometry(int& width, int& height, int& left, int& top) {
  width = height = left = top = 0;
  if (Main().window) SDL_GL_GetDrawableSize(Main().window, &width, &height);
}

void KeepMainWindowSize() {
  MainWindowState& state = Main();
  if (!state.window || state.width <= 0 || state.height <= 0) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(state.window, &width, &height);
  if (width == state.width && height == state.height) return;
  const Uint32 fullScreen = SDL_GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (fullScreen != 0) {
    // A full-screen window that has its screen's (or mode's) size is left alone: the screen
    // itself changed, and taking full screen again would give the same size once more.
    SDL_DisplayMode screen{};
    const int display = SDL_GetWindowDisplayIndex(state.window);
    const bool known = fullScreen == SDL_WINDOW_FULLSCREEN_DESKTOP
                           ? display >= 0 && SDL_GetDesktopDisplayMode(display, &screen) == 0
                           : SDL_GetWindowDisplayMode(state.window, &screen) == 0;
    if (known && width == screen.w && height == screen.h) return;
    // SDL leaves a full-screen window's size alone, and without a window manager taking
    // full screen again sizes nothing: the size is set while the window is out of it.
    SDL_SetWindowFullscreen(state.window, 0);
    SDL_SetWindowSize(state.window, state.width, state.height);
    SDL_SetWindowFullscreen(state.window, fullScreen);
  } else {
    SDL_SetWindowSize(state.window, state.width, state.height);
  }
}

void ShowMainWindow() {
  if (Main().window) SDL_ShowWindow(Main().window);
}

void SwapMainWindowBuffers() {
  if (Main().window) SDL_GL_SwapWindow(Main().window);
}

bool MainWindowShowsNothing() {
  if (!Main().window) return false;
  return (SDL_GetWindowFlags(Main().window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}

uint32_t MainWindowRefreshPeriodMs() {
  constexpr int kUnknownRefreshHz = 60;
  SDL_DisplayMode mode{};
  int hz = kUnknownRefreshHz;
  if (Main().window && SDL_GetWindowDisplayMode(Main().window, &mode) == 0 && mode.refresh_rate > 0)
    hz = mode.refresh_rate;
  return static_cast<uint32_t>(1000 / hz);
}

void SetSwapInterval(int vsync) {
  if (vsync == -1 || !Main().context) return;
  SDL_GL_SetSwapInterval(vsync != 0 ? 1 : 0);
}

void RunLeakCheckNow() {
  if (__lsan_do_leak_check) __lsan_do_leak_check();
}

void ShutdownPlatform() {
  RestoreGammaRamp();
  DestroyGLWindow();
  ResetGLExtensions();
  ResetDisplayModes();
  // Driver memory is only reachable while the driver is loaded: check before unloading it.
  RunLeakCheckNow();
  if (glLibraryHeld) {
    SDL_GL_UnloadLibrary();
    glLibraryHeld = false;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

}  // namespace platform
