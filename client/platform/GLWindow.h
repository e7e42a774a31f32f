// The main window and its OpenGL 2.1 context on SDL2: video start-up, creation, the
// multisample re-creation, geometry, buffer swaps, and the orderly shut-down.
//
// Program-wide: one main window and one context, kept here; everything runs on the thread
// of the message loop.
//
// The client's start-up calls, in this order: InstallMessageBoxReporter (MessageBoxes.h),
// RegisterMainWindowClass, InstallQuitSignals (Gamma.h), SetFullscreenMode when full
// screen (DisplayModes.h), CreateGLWindow, LoadGLExtensionsOrDie (GLExtensions.h),
// RecreateWindowMultisample when samples are asked for, ApplyAnisotropy, ShowMainWindow,
// ShowSystemCursor (Cursor.h), SetGammaRamp, SetSwapInterval, GetWindowGeometry and
// WarpCursor to the centre.
// Each frame: ConfineCursor first; QuitSignalReceived becomes the quit request. At the end
// (loop end, quit request): ShutdownPlatform.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>

namespace platform {

// Failure texts of the window start-up, all under the title "Error", in start-up order.
inline constexpr char kErrorTitle[] = "Error";
inline constexpr char kRegisterClassFailedText[] = "RegisterClass() failed:  Cannot register window class.";
inline constexpr char kCannotCreateWindowText[] = "Cannot create a window.";
inline constexpr char kNoSuitablePixelFormatText[] = "Cannot find a suitable pixel format.";
inline constexpr char kCannotSetPixelFormatText[] = "Cannot set pixel format.";

// Starts SDL's video (the window class of the program). Without a display (no driver, or
// SDL's offscreen or dummy driver that SDL_VIDEODRIVER did not name) reports the
// RegisterClass text, SDL's reason on stderr, and ends the process with exit code 1.
// Also keeps the GL library loaded until ShutdownPlatform and turns the screen saver off.
// Safe to call again.
void RegisterMainWindowClass();

// True when SDL's video runs on a real display (see RegisterMainWindowClass). Before SDL's
// video is started: true when DISPLAY or WAYLAND_DISPLAY is set.
bool HasDisplay();

// The default pixel format: RGBA 8888, depth 24, no stencil, double-buffered, no multisample.
inline constexpr int kDefaultPixelFormat = -1;

// The least size the client opens a window that is not full screen at: smaller, no page's
// controls can be read or reached, not even the Options page that would mend the size (a
// hand-edited configuration's size of a few pixels).
inline constexpr int kLeastWindowWidth = 640;
inline constexpr int kLeastWindowHeight = 480;

// Raises a configured window size to the least one on each side. Full screen, and a side of 0
// or below (the desktop's size), are left as they are.
void KeepLeastWindowSize(int& width, int& height, bool fullScreen);

// Creates the main window "Vorlen" at 0,0 (not resizable) with a GL 2.1 context (no profile)
// and makes the context current. `pixelFormat` is kDefaultPixelFormat or a sample count for a
// multisample format. Full screen takes the mode chosen by SetFullscreenMode (DisplayModes.h),
// or the desktop's size when none was chosen; a window that is not full screen is no wider
// and no taller than the display's usable room. Enables GL_MULTISAMPLE when GL_ARB_multisample
// is listed. A failure reports one of the texts above under "Error" and exits with code 1.
void CreateGLWindow(int width, int height, int pixelFormat, bool fullScreen);

// The same, without the report: the failure text, empty on success. The earlier main window
// (if any) stays untouched and current on failure.
std::string TryCreateGLWindow(int width, int height, int pixelFormat, bool fullScreen);

// Only when GL_ARB_multisample is listed: makes a new window and context with `samples`
// samples first; only when both exist is the old pair dropped and the entry points (when
// they were loaded) loaded again. Otherwise the first window stays. True when re-created.
bool RecreateWindowMultisample(int samples, int width, int height, bool fullScreen);

// Drops the context and the window (nothing when there is none).
void DestroyGLWindow();

SDL_Window* MainWindow();
SDL_GLContext MainGLContext();
Uint32 MainWindowId();

// The drawable's size at origin 0,0 (full screen on a larger screen gives the screen's size).
void GetWindowGeometry(int& width, int& height, int& left, int& top);

// The window keeps the size it was made with: when something else resized it (a desktop
// tool, a screen change), it gets that size back, since everything is laid out and drawn
// for it. Called by the window procedure on every size change; nothing when the size is
// its own.
void KeepMainWindowSize();

void ShowMainWindow();
void SwapMainWindowBuffers();
// True while nobody can see the window: it is hidden (unmapped) or minimized. False without
// a window.
bool MainWindowShowsNothing();
// How often the window's screen shows a new picture, in whole milliseconds rounded down (so a
// frame paced to it never misses a refresh that the swap waits for): 16 at 60 Hz. A screen that
// does not say (a virtual one, no window) counts as 60 Hz.
uint32_t MainWindowRefreshPeriodMs();

// vsync -1 leaves the swap interval alone, 0 turns it off, anything else on; a refusal of
// the driver is silent.
void SetSwapInterval(int vsync);

// The end of the client: the saved gamma ramp back, the window and context dropped, under the
// sanitizers the leak check while the GL driver is still loaded, then SDL's shut-down.
void ShutdownPlatform();

// Runs the leak check of a sanitizer build now (nothing otherwise); later calls and the
// check at exit do nothing more.
void RunLeakCheckNow();

}  // namespace platform
